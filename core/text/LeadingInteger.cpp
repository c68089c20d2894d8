/*
 * Reads sign and magnitude separately, with the magnitude stopping at a cap. Each parser sets its
 * cap one above its type's largest value, so that a number too large stays recognisable, and then
 * saturates or wraps it.
 */
#include "core/text/LeadingInteger.h"

#include <algorithm>
#include <limits>

namespace kova {

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

LeadingInteger readLeadingInteger(std::string_view text, uint64_t cap) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    LeadingInteger number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
    // cap is far below 2^64 / 10, so one more digit before the cut never overflows.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        number.magnitude = std::min(cap, number.magnitude * 10 + static_cast<uint64_t>(text[i] - '0'));
    return number;
}

int32_t parseSaturatedInt32(std::string_view text) {
    // 2^31 is also the magnitude of the minimum: "-2147483648" comes out exact, while "2147483648"
    // is clamped to 2147483647.
    constexpr int64_t kBeyond = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    const LeadingInteger number = readLeadingInteger(text, kBeyond);
    const int64_t value = number.negative ? -static_cast<int64_t>(number.magnitude) : static_cast<int64_t>(number.magnitude);
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t parseWrappedUint32(std::string_view text) {
    constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
    const LeadingInteger number = readLeadingInteger(text, kMax32 + 1);
    // Too large a number gives -1 whatever its sign. Below that the sign counts: "-1" wraps to
    // 4294967295, read as -1, and "-4294967295" gives 1.
    if (number.magnitude > kMax32) return static_cast<int32_t>(static_cast<uint32_t>(kMax32));
    const uint32_t value = static_cast<uint32_t>(number.magnitude);
    return static_cast<int32_t>(number.negative ? 0u - value : value);
}

}  // namespace kova
