// kova-block-check: checks blocks as the decoder-side reader reads them. FILE holds raw blocks,
// each followed by a zero byte (as kova-monitor --watch --raw writes them). Every block must be
// well formed: the 12-byte HEADER (default the start-up header, corner mode 0), at least 652
// bytes, 127 five-byte slots that each hold one weight text ("d.dd\n", "dd.dd" or "ddd.d") and a
// last slot that starts with a whole weight text (bytes after it are left from longer earlier
// texts). The weights are those the reader takes from the slots.
//   kova-block-check FILE [HEADER]
// Prints "<blocks> <lowest weight> <highest weight>"; exits 1 naming the first malformed block.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

#include "core/publish/BlockLayout.h"
#include "decoder/BlockReader.h"

namespace {

using kova::kBlockHeaderLength;
using kova::kLastSlotOffset;
using kova::kSlotCount;
using kova::kSlotLength;

bool digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One of the three shapes a weight text takes in a five-byte slot.
bool slotHoldsWeight(std::string_view slot) {
    static_assert(kSlotLength == 5, "the shapes below are those of five bytes");
    if (slot.size() != kSlotLength) return false;
    const std::size_t point = slot.find('.');
    if (point == std::string_view::npos || !digits(slot.substr(0, point))) return false;
    if (point == 1) return digits(slot.substr(2, 2)) && slot[4] == '\n';
    return (point == 2 || point == 3) && digits(slot.substr(point + 1));
}

// A whole weight text: digits, a point, two digits and a line feed.
bool startsWithWholeWeight(std::string_view text) {
    const std::size_t point = text.find('.');
    return point != std::string_view::npos && digits(text.substr(0, point)) && text.size() >= point + 4 &&
           digits(text.substr(point + 1, 2)) && text[point + 3] == '\n';
}

// The bytes as quoted text, for the message: printable ASCII as it is, any other byte in hex.
std::string shown(std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string text = "\"";
    for (const unsigned char c : bytes) {
        const bool plain = c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
        text += plain ? std::string(1, static_cast<char>(c)) : std::string{'<', kHex[c >> 4], kHex[c & 15], '>'};
    }
    return text + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: kova-block-check FILE [HEADER]\n", stderr);
        return 2;
    }
    const std::string header = argc == 3 ? argv[2] : "0\n000\n000\n0\n";
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kova-block-check: cannot read %s\n", argv[1]);
        return 2;
    }
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    std::size_t count = 0;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = std::min(all.find('\0', start), all.size());
        const std::string_view text(all.data() + start, end - start);
        start = end + 1;
        ++count;
        const auto fail = [count](const std::string& what) {
            std::fprintf(stderr, "block %zu: %s\n", count, what.c_str());
            return 1;
        };
        if (text.substr(0, kBlockHeaderLength) != header)
            return fail("header " + shown(text.substr(0, kBlockHeaderLength)));
        if (text.size() < kova::kBlockTextLength) return fail("only " + std::to_string(text.size()) + " bytes");
        for (std::size_t k = 0; k + 1 < kSlotCount; ++k) {
            const std::string_view slot = text.substr(kova::slotOffset(k), kSlotLength);
            if (!slotHoldsWeight(slot)) return fail("slot " + std::to_string(k) + " holds " + shown(slot));
        }
        if (!startsWithWholeWeight(text.substr(kLastSlotOffset)))
            return fail("slot " + std::to_string(kSlotCount - 1) + " holds " + shown(text.substr(kLastSlotOffset)));

        // What the decoder takes from the block: the section's bytes up to the text's zero.
        char block[kova::kSectionSize] = {};
        std::memcpy(block, text.data(), std::min(text.size(), sizeof block));
        for (const double weight : kova::parseSharedBlock(block).weights) {
            low = std::min(low, weight);
            high = std::max(high, weight);
        }
    }
    if (count == 0) {
        std::fputs("no block at all\n", stderr);
        return 1;
    }
    std::printf("%zu %.15g %.15g\n", count, low, high);
    return 0;
}
