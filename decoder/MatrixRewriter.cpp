#include "decoder/MatrixRewriter.h"

#include <algorithm>
#include <cstring>

namespace kova {

namespace {

// Start codes (the byte after 00 00 01).
constexpr uint8_t kPictureCode = 0x00;
constexpr uint8_t kFirstSliceCode = 0x01;
constexpr uint8_t kLastSliceCode = 0xAF;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kExtensionCode = 0xB5;
constexpr uint8_t kSequenceEndCode = 0xB7;
constexpr uint8_t kGroupCode = 0xB8;
// Extension identifiers (the first four bits after an extension start code).
constexpr uint32_t kSequenceExtension = 1;
constexpr uint32_t kQuantMatrixExtension = 3;

// The sequence header's fields before its load_intra_quantiser_matrix flag: sizes, aspect, frame
// rate, bit rate, marker, buffer size and the constrained-parameters flag.
constexpr std::size_t kSequenceHeaderBitsBeforeMatrices = 12 + 12 + 4 + 4 + 18 + 1 + 10 + 1;

// Reads bits most significant first, never beyond its bytes.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // Up to 32 bits; nothing when the bytes end first.
    std::optional<uint32_t> read(std::size_t count) {
        if (position_ + count > bytes_.size() * 8) return std::nullopt;
        uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i, ++position_)
            value = (value << 1) | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u);
        return value;
    }
    bool skip(std::size_t count) {
        if (position_ + count > bytes_.size() * 8) return false;
        position_ += count;
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    std::size_t position_ = 0;
};

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    void write(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used_ == 0) out_.push_back(0);
            if ((value >> i) & 1u) out_.back() |= static_cast<uint8_t>(0x80u >> used_);
            used_ = (used_ + 1) % 8;
        }
    }

private:
    std::vector<uint8_t>& out_;
    int used_ = 0;  // bits used in the last byte
};

// A matrix in zigzag order; nothing when the bytes end first or a value is 0 (a damaged matrix: a
// decoder would not take it as it stands either).
std::optional<QuantiserMatrix> readMatrix(BitReader& reader) {
    QuantiserMatrix matrix{};
    for (const uint8_t natural : kZigzagScan) {
        const std::optional<uint32_t> value = reader.read(8);
        if (!value || *value == 0) return std::nullopt;
        matrix[natural] = static_cast<uint8_t>(*value);
    }
    return matrix;
}

// The loads of a sequence header: its matrices or the standard's, for luma and chroma alike.
std::optional<QuantiserMatrices> readSequenceHeader(std::span<const uint8_t> payload) {
    BitReader reader(payload);
    if (!reader.skip(kSequenceHeaderBitsBeforeMatrices)) return std::nullopt;
    QuantiserMatrices matrices;
    for (QuantiserMatrix* luma : {&matrices.intra, &matrices.nonIntra}) {
        const std::optional<uint32_t> load = reader.read(1);
        if (!load) return std::nullopt;
        if (*load) {
            const std::optional<QuantiserMatrix> matrix = readMatrix(reader);
            if (!matrix) return std::nullopt;
            *luma = *matrix;
        }
    }
    matrices.chromaIntra = matrices.intra;
    matrices.chromaNonIntra = matrices.nonIntra;
    return matrices;
}

// A quantiser-matrix extension applied to the matrices in force; its identifier already checked.
// A luma matrix loaded sets chroma too, unless chroma is loaded after it.
std::optional<QuantiserMatrices> readMatrixExtension(std::span<const uint8_t> payload, QuantiserMatrices matrices) {
    BitReader reader(payload);
    reader.skip(4);
    QuantiserMatrix* const targets[] = {&matrices.intra, &matrices.nonIntra, &matrices.chromaIntra,
                                        &matrices.chromaNonIntra};
    for (int i = 0; i < 4; ++i) {
        const std::optional<uint32_t> load = reader.read(1);
        if (!load) return std::nullopt;
        if (!*load) continue;
        const std::optional<QuantiserMatrix> matrix = readMatrix(reader);
        if (!matrix) return std::nullopt;
        *targets[i] = *matrix;
        if (i < 2) *targets[i + 2] = *matrix;
    }
    return matrices;
}

void writeMatrix(BitWriter& writer, const QuantiserMatrix& matrix) {
    for (const uint8_t natural : kZigzagScan) writer.write(matrix[natural], 8);
}

// Where the next start code (00 00 01) begins at or after `from`; the packet's size when none.
std::size_t findStartCode(std::span<const uint8_t> bytes, std::size_t from) {
    const uint8_t* const data = bytes.data();
    const std::size_t size = bytes.size();
    // Looks for each 1 and then at the two bytes before it: the 1s are rare in coded data.
    for (std::size_t one = from + 2; one < size;) {
        const void* found = std::memchr(data + one, 1, size - one);
        if (!found) break;
        one = static_cast<std::size_t>(static_cast<const uint8_t*>(found) - data);
        if (data[one - 1] == 0 && data[one - 2] == 0) return one - 2;
        ++one;
    }
    return size;
}

char pictureTypeLetter(uint32_t codingType) {
    switch (codingType) {
        case 1: return 'I';
        case 2: return 'P';
        case 3: return 'B';
        case 4: return 'D';
        default: return '?';
    }
}

}  // namespace

std::vector<uint8_t> matrixExtension(const QuantiserMatrices& matrices) {
    std::vector<uint8_t> out = {0x00, 0x00, 0x01, kExtensionCode};
    BitWriter writer(out);
    writer.write(kQuantMatrixExtension, 4);
    writer.write(1, 1);
    writeMatrix(writer, matrices.intra);
    writer.write(1, 1);
    writeMatrix(writer, matrices.nonIntra);
    for (const auto& [chroma, luma] : {std::pair{&matrices.chromaIntra, &matrices.intra},
                                       std::pair{&matrices.chromaNonIntra, &matrices.nonIntra}}) {
        const bool load = *chroma != *luma;
        writer.write(load ? 1 : 0, 1);
        if (load) writeMatrix(writer, *chroma);
    }
    // next_start_code(): zero bits to the byte boundary, written with the last byte.
    return out;
}

void MatrixRewriter::setWeights(const BlockGains& intraGains, const BlockGains& interGains, bool enhanceChroma) {
    weights_ = Weights{intraGains, interGains, enhanceChroma};
    stale_ = true;
}

void MatrixRewriter::setInForce(const QuantiserMatrices& matrices) {
    if (known_ && matrices == inForce_) return;
    inForce_ = matrices;
    known_ = true;
    stale_ = true;
}

void MatrixRewriter::refresh() const {
    if (!stale_) return;
    stale_ = false;
    extension_.clear();
    limits_ = CarryLimits{};
    if (!weights_ || !known_) return;
    const WeightedMatrices weighted = weightMatrices(inForce_, weights_->intra, weights_->inter, weights_->chroma);
    extension_ = matrixExtension(weighted.matrices);
    limits_ = weighted.limits;
    // An MPEG-1 decoder dequantizes chroma with the luma matrices.
    limits_.chromaWeighted = !mpeg2_ && !weights_->chroma;
}

const CarryLimits& MatrixRewriter::limits() const {
    refresh();
    return limits_;
}

void MatrixRewriter::readHeaders(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> ignored;
    const bool wasOpen = pictureOpen_;
    rewrite(bytes, ignored);
    pictureOpen_ = wasOpen;
}

void MatrixRewriter::readUnit(uint8_t code, std::span<const uint8_t> payload, Result& result) {
    switch (code) {
        case kSequenceHeaderCode:
            pictureOpen_ = false;
            if (mpeg2_) stale_ = true;
            mpeg2_ = false;
            if (const std::optional<QuantiserMatrices> matrices = readSequenceHeader(payload)) {
                setInForce(*matrices);
            } else {
                known_ = false;
                stale_ = true;
            }
            break;
        case kExtensionCode: {
            BitReader reader(payload);
            const std::optional<uint32_t> identifier = reader.read(4);
            if (identifier == kSequenceExtension && !mpeg2_) {
                mpeg2_ = true;
                stale_ = true;
            }
            if (identifier != kQuantMatrixExtension || !known_) break;
            if (const std::optional<QuantiserMatrices> matrices = readMatrixExtension(payload, inForce_)) {
                setInForce(*matrices);
            } else {
                known_ = false;
                stale_ = true;
            }
            break;
        }
        case kPictureCode: {
            pictureOpen_ = true;
            ++result.pictures;
            BitReader reader(payload);
            const std::optional<uint32_t> reference = reader.read(10);
            const std::optional<uint32_t> type = reader.read(3);
            result.temporalReference = reference ? int(*reference) : -1;
            result.type = type ? pictureTypeLetter(*type) : '?';
            break;
        }
        case kGroupCode:
        case kSequenceEndCode: pictureOpen_ = false; break;
        default: break;
    }
}

MatrixRewriter::Result MatrixRewriter::rewrite(std::span<const uint8_t> packet, std::vector<uint8_t>& out) {
    Result result;
    out.clear();
    std::size_t copied = 0;
    for (std::size_t at = findStartCode(packet, 0); at + 4 <= packet.size();) {
        const uint8_t code = packet[at + 3];
        const std::size_t next = findStartCode(packet, at + 4);
        if (code >= kFirstSliceCode && code <= kLastSliceCode) {
            if (pictureOpen_) {
                pictureOpen_ = false;
                refresh();
                if (!extension_.empty()) {
                    out.insert(out.end(), packet.begin() + copied, packet.begin() + at);
                    out.insert(out.end(), extension_.begin(), extension_.end());
                    copied = at;
                    ++result.weighted;
                }
            }
        } else {
            readUnit(code, packet.subspan(at + 4, next - (at + 4)), result);
        }
        at = next;
    }
    out.insert(out.end(), packet.begin() + copied, packet.end());
    return result;
}

}  // namespace kova
