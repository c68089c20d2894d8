// The coefficient route's stream rewriter on streams made here bit by bit: where the extension goes,
// what it loads (read back by a second rewriter, as a decoder reads it), how the matrices in force
// are followed, what is said of the weights the matrices cannot carry, and that nothing it cannot
// parse is changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/publish/Weights.h"
#include "decoder/DctEnhance.h"
#include "decoder/MatrixRewriter.h"

namespace kova {
namespace {

using Bytes = std::vector<uint8_t>;

class Bits {
public:
    Bits& put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1u) bytes_.back() |= static_cast<uint8_t>(0x80u >> used_);
            used_ = (used_ + 1) % 8;
        }
        return *this;
    }
    Bytes bytes() const { return bytes_; }

private:
    Bytes bytes_;
    int used_ = 0;
};

Bytes startCode(uint8_t code) { return {0, 0, 1, code}; }

void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

void putMatrix(Bits& bits, const QuantiserMatrix& matrix) {
    for (const uint8_t natural : kZigzagScan) bits.put(matrix[natural], 8);
}

// A 352 x 288, 25 fps sequence header loading the matrices given.
Bytes sequenceHeader(const QuantiserMatrix* intra = nullptr, const QuantiserMatrix* nonIntra = nullptr) {
    Bits bits;
    bits.put(352, 12).put(288, 12).put(1, 4).put(3, 4).put(20000, 18).put(1, 1).put(112, 10).put(0, 1);
    bits.put(intra ? 1 : 0, 1);
    if (intra) putMatrix(bits, *intra);
    bits.put(nonIntra ? 1 : 0, 1);
    if (nonIntra) putMatrix(bits, *nonIntra);
    Bytes out = startCode(0xB3);
    append(out, bits.bytes());
    return out;
}

Bytes sequenceExtension() { return {0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00}; }

// A picture header of the type given (1 I, 2 P, 3 B), its coding extension and two slices.
Bytes picture(int type, int temporalReference, int structure = 3) {
    Bytes out = startCode(0x00);
    Bits header;
    header.put(uint32_t(temporalReference), 10).put(uint32_t(type), 3).put(0xFFFF, 16).put(0x7, 3 + 5);
    append(out, header.bytes());
    append(out, startCode(0xB5));
    Bits coding;
    coding.put(8, 4).put(0xFFFF, 16).put(0, 2).put(uint32_t(structure), 2).put(0x44, 8).put(0x80, 8);
    append(out, coding.bytes());
    for (uint8_t slice : {uint8_t(1), uint8_t(2)}) {
        append(out, startCode(slice));
        append(out, {0x13, 0xF8, 0x7D, 0x29, 0x88});
    }
    return out;
}

// A quantiser-matrix extension of the stream's own, loading any of the four matrices.
Bytes streamMatrixExtension(const QuantiserMatrix* matrices[4]) {
    Bits bits;
    bits.put(3, 4);
    for (int i = 0; i < 4; ++i) {
        bits.put(matrices[i] ? 1 : 0, 1);
        if (matrices[i]) putMatrix(bits, *matrices[i]);
    }
    Bytes out = startCode(0xB5);
    append(out, bits.bytes());
    return out;
}

BlockGains flatGains(float value) {
    BlockGains gains;
    gains.fill(value);
    gains[0] = 1.0f;  // the intra DC, which no matrix carries
    return gains;
}

QuantiserMatrix ramp(int first) {
    QuantiserMatrix matrix;
    for (int i = 0; i < 64; ++i) matrix[static_cast<std::size_t>(i)] = static_cast<uint8_t>(first + i);
    matrix[0] = 8;
    return matrix;
}

// The matrices a decoder holds after the bytes: read back by a rewriter of its own.
QuantiserMatrices decodedMatrices(const Bytes& stream) {
    MatrixRewriter reader;
    Bytes ignored;
    reader.rewrite(stream, ignored);
    EXPECT_TRUE(reader.matricesKnown());
    return reader.inForce();
}

// Every place the extension was put: offsets of 00 00 01 B5 3x in out that are not in in.
std::size_t countExtensions(const Bytes& bytes) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 4 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB5 && (bytes[i + 4] >> 4) == 3)
            ++count;
    return count;
}

TEST(MatrixExtension, LoadsLumaAloneUnlessChromaDiffersAndHoldsNoStartCode) {
    QuantiserMatrices same;
    EXPECT_EQ(matrixExtension(same).size(), 133u);  // start code and 1032 bits
    QuantiserMatrices chroma = same;
    chroma.chromaNonIntra = ramp(20);
    EXPECT_EQ(matrixExtension(chroma).size(), 4u + (4 + 4 + 3 * 512 + 7) / 8);
    // No 16 zero bits in a row after the start code, whatever the values: the worst patterns and
    // random ones.
    std::mt19937 random(7);
    std::vector<QuantiserMatrices> cases;
    for (uint8_t pattern : {uint8_t(1), uint8_t(0x80), uint8_t(0x81), uint8_t(255)}) {
        QuantiserMatrices m;
        for (QuantiserMatrix* matrix : {&m.intra, &m.nonIntra, &m.chromaIntra, &m.chromaNonIntra}) matrix->fill(pattern);
        m.chromaIntra[5] = 2;
        cases.push_back(m);
    }
    for (int i = 0; i < 200; ++i) {
        QuantiserMatrices m;
        for (QuantiserMatrix* matrix : {&m.intra, &m.nonIntra, &m.chromaIntra, &m.chromaNonIntra})
            for (uint8_t& value : *matrix) value = static_cast<uint8_t>(1 + random() % 255);
        cases.push_back(m);
    }
    for (const QuantiserMatrices& m : cases) {
        const Bytes extension = matrixExtension(m);
        for (std::size_t i = 4; i + 1 < extension.size(); ++i)
            ASSERT_FALSE(extension[i] == 0 && extension[i + 1] == 0) << "two zero bytes at " << i;
        Bytes stream = sequenceHeader();
        append(stream, extension);
        EXPECT_EQ(decodedMatrices(stream), m);
    }
}

TEST(MatrixRewriter, InsertsTheWeightedMatricesBeforeTheFirstSliceOfEveryPicture) {
    Bytes stream = sequenceHeader();
    append(stream, sequenceExtension());
    const std::size_t firstPicture = stream.size();
    append(stream, picture(1, 0));
    append(stream, picture(3, 1));

    MatrixRewriter rewriter;
    rewriter.setWeights(flatGains(2.0f), flatGains(1.5f), true);
    Bytes out;
    const MatrixRewriter::Result result = rewriter.rewrite(stream, out);
    EXPECT_EQ(result.pictures, 2);
    EXPECT_EQ(result.weighted, 2);
    EXPECT_EQ(result.type, 'B');
    EXPECT_EQ(result.temporalReference, 1);
    EXPECT_EQ(countExtensions(out), 2u);

    QuantiserMatrices expected;
    for (std::size_t n = 1; n < 64; ++n) expected.intra[n] = static_cast<uint8_t>(kDefaultIntraMatrix[n] * 2);
    expected.nonIntra.fill(24);
    expected.nonIntra[0] = 16;  // flatGains leaves every DC at 1
    expected.chromaIntra = expected.intra;
    expected.chromaNonIntra = expected.nonIntra;
    EXPECT_EQ(decodedMatrices(out), expected);

    // The extension stands right before the first slice: after the picture coding extension.
    const Bytes pictureBytes = picture(1, 0);
    const std::size_t firstSlice = firstPicture + 4 + 4 + 4 + 6;  // header, coding extension
    ASSERT_EQ(Bytes(stream.begin() + firstSlice, stream.begin() + firstSlice + 4), startCode(1));
    const Bytes extension = matrixExtension(expected);
    EXPECT_EQ(Bytes(out.begin() + firstSlice, out.begin() + firstSlice + extension.size()), extension);
    // Removing the extensions gives the stream back.
    Bytes back = out;
    for (int i = 0; i < 2; ++i) {
        const auto at = std::search(back.begin(), back.end(), extension.begin(), extension.end());
        ASSERT_NE(at, back.end());
        back.erase(at, at + static_cast<std::ptrdiff_t>(extension.size()));
    }
    EXPECT_EQ(back, stream);
}

TEST(MatrixRewriter, PublishedPositionsReachTheFrequenciesThePictureMethodGivesThem) {
    // Window cell (u, v) = (2, 1) of the intra matrix: horizontal frequency 2, vertical 1.
    std::array<double, 64> published;
    published.fill(1.0);
    published[static_cast<std::size_t>(CoefficientOrder[8 * 2 + 1])] = 2.0;
    const BlockGains gains = gainsFromPublished(published.data());
    MatrixRewriter rewriter;
    rewriter.setWeights(gains, flatGains(1.0f), true);
    Bytes stream = sequenceHeader();
    append(stream, picture(1, 0));
    Bytes out;
    rewriter.rewrite(stream, out);
    const QuantiserMatrices loaded = decodedMatrices(out);
    for (std::size_t n = 0; n < 64; ++n)
        EXPECT_EQ(loaded.intra[n], n == 8 * 1 + 2 ? 2 * kDefaultIntraMatrix[n] : kDefaultIntraMatrix[n]) << n;
}

TEST(MatrixRewriter, FollowsTheMatricesInForce) {
    const QuantiserMatrix intra = ramp(10), nonIntra = ramp(30), chromaIntra = ramp(50), chromaNonIntra = ramp(70);
    MatrixRewriter rewriter;
    rewriter.setWeights(flatGains(1.0f), flatGains(1.0f), true);
    Bytes out;
    // Nothing known before a sequence header: the picture passes.
    const Bytes early = picture(1, 0);
    EXPECT_EQ(rewriter.rewrite(early, out).weighted, 0);
    EXPECT_EQ(out, early);
    EXPECT_FALSE(rewriter.matricesKnown());
    // A sequence header's own matrices, for chroma too.
    rewriter.rewrite(sequenceHeader(&intra, &nonIntra), out);
    EXPECT_EQ(rewriter.inForce().intra, intra);
    EXPECT_EQ(rewriter.inForce().chromaNonIntra, nonIntra);
    // The stream's extension: luma loaded sets chroma, chroma loaded after it stands alone.
    const QuantiserMatrix* lumaOnly[4] = {&chromaIntra, nullptr, nullptr, nullptr};
    rewriter.rewrite(streamMatrixExtension(lumaOnly), out);
    EXPECT_EQ(rewriter.inForce().intra, chromaIntra);
    EXPECT_EQ(rewriter.inForce().chromaIntra, chromaIntra);
    const QuantiserMatrix* chromaOnly[4] = {nullptr, nullptr, nullptr, &chromaNonIntra};
    rewriter.rewrite(streamMatrixExtension(chromaOnly), out);
    EXPECT_EQ(rewriter.inForce().nonIntra, nonIntra);
    EXPECT_EQ(rewriter.inForce().chromaNonIntra, chromaNonIntra);
    // All-ones weights restate them, chroma included where it differs.
    Bytes pictureStream = picture(2, 3);
    rewriter.rewrite(pictureStream, out);
    Bytes decoded = sequenceHeader();
    append(decoded, out);
    EXPECT_EQ(decodedMatrices(decoded), rewriter.inForce());
    // A new sequence header without matrices: the standard's again.
    rewriter.rewrite(sequenceHeader(), out);
    EXPECT_EQ(rewriter.inForce(), QuantiserMatrices());
    // Container headers count too.
    MatrixRewriter primed;
    primed.readHeaders(sequenceHeader(&intra, nullptr));
    EXPECT_TRUE(primed.matricesKnown());
    EXPECT_EQ(primed.inForce().intra, intra);
}

TEST(MatrixRewriter, ChromaKeepsItsMatricesWhileTheChromaSwitchIsOff) {
    MatrixRewriter rewriter;
    rewriter.setWeights(flatGains(2.0f), flatGains(2.0f), false);
    Bytes stream = sequenceHeader();
    // MPEG-1 (no sequence extension) dequantizes chroma with the luma matrices: said as a limit.
    Bytes out;
    rewriter.rewrite(stream, out);
    EXPECT_TRUE(rewriter.limits().chromaWeighted);
    EXPECT_NE(rewriter.limits().sentence(2.0).find("MPEG-1 has one matrix"), std::string::npos);
    append(stream, sequenceExtension());
    append(stream, picture(1, 0));
    rewriter.rewrite(stream, out);
    EXPECT_FALSE(rewriter.limits().chromaWeighted);
    const QuantiserMatrices loaded = decodedMatrices(out);
    EXPECT_EQ(loaded.chromaIntra, kDefaultIntraMatrix);
    EXPECT_EQ(loaded.chromaNonIntra, kDefaultNonIntraMatrix);
    EXPECT_EQ(loaded.nonIntra[1], 32);
}

TEST(MatrixRewriter, EachFieldAndAPictureCutAcrossPacketsGetTheirExtension) {
    MatrixRewriter rewriter;
    rewriter.setWeights(flatGains(1.2f), flatGains(1.2f), true);
    Bytes out;
    rewriter.rewrite(sequenceHeader(), out);
    // Two fields in one packet.
    Bytes fields = picture(1, 0, 1);
    append(fields, picture(2, 0, 2));
    EXPECT_EQ(rewriter.rewrite(fields, out).weighted, 2);
    EXPECT_EQ(countExtensions(out), 2u);
    // The header in one packet, the slices in the next.
    const Bytes whole = picture(3, 1);
    const std::size_t cut = 4 + 4 + 4 + 6;
    const Bytes head(whole.begin(), whole.begin() + cut), tail(whole.begin() + cut, whole.end());
    EXPECT_EQ(rewriter.rewrite(head, out).weighted, 0);
    EXPECT_EQ(out, head);
    EXPECT_EQ(rewriter.rewrite(tail, out).weighted, 1);
    EXPECT_EQ(countExtensions(out), 1u);
    EXPECT_EQ(Bytes(out.end() - static_cast<std::ptrdiff_t>(tail.size()), out.end()), tail);
}

TEST(MatrixRewriter, PassesOnWhatItCannotParse) {
    MatrixRewriter rewriter;
    Bytes out;
    Bytes stream = sequenceHeader();
    append(stream, picture(1, 0));
    // No weights yet.
    EXPECT_EQ(rewriter.rewrite(stream, out).weighted, 0);
    EXPECT_EQ(out, stream);
    rewriter.setWeights(flatGains(2.0f), flatGains(2.0f), true);
    // A sequence header cut inside its matrix: the matrices are unknown until the next whole one.
    const QuantiserMatrix intra = ramp(10);
    const Bytes header = sequenceHeader(&intra);
    Bytes cut(header.begin(), header.begin() + 40);
    EXPECT_EQ(rewriter.rewrite(cut, out).weighted, 0);
    EXPECT_FALSE(rewriter.matricesKnown());
    const Bytes pictureBytes = picture(1, 0);
    EXPECT_EQ(rewriter.rewrite(pictureBytes, out).weighted, 0);
    EXPECT_EQ(out, pictureBytes);
    // A matrix with a 0 in it is damaged: not taken either.
    QuantiserMatrix damaged = ramp(10);
    damaged[20] = 0;
    rewriter.rewrite(sequenceHeader(&damaged), out);
    EXPECT_FALSE(rewriter.matricesKnown());
    rewriter.rewrite(sequenceHeader(), out);
    EXPECT_TRUE(rewriter.matricesKnown());
    // Bytes with no start code, and start codes at the very end.
    for (const Bytes& odd : {Bytes{}, Bytes{1, 2, 3}, Bytes{0, 0, 1}, Bytes{9, 0, 0, 1}, Bytes{0, 0, 1, 1}}) {
        rewriter.rewrite(odd, out);
        EXPECT_EQ(out, odd);
    }
}

TEST(CarryLimits, EachLimitIsCountedAndSaid) {
    const struct {
        const char* name;
        BlockGains intra, inter;
        int heldAt255, heldIntra, zeros;
        double dc;
        const char* sentence;
        const char* brief;
    } cases[] = {
        {"all carried", flatGains(3.0f), flatGains(3.0f), 0, 0, 0, 1.0, "", ""},
        {"intra DC", [] { BlockGains g = flatGains(1.0f); g[0] = 2.0f; return g; }(), flatGains(1.0f), 0, 0, 0, 2.0,
         "the decoder's matrices cannot carry: the intra DC weight 2.00 (the intra DC takes no matrix: applied as 1)",
         "not carried: intra DC 2.00"},
        // 83 * 3.8 and 69 * 3.8 pass 255 (positions 63, 55 and 62 of the default intra matrix).
        {"held at 255", flatGains(3.8f), flatGains(3.8f), 3, 3, 0, 1.0,
         "the decoder's matrices cannot carry: 3 weights held at 255 at L 3.80 (3 intra, 0 inter)",
         "not carried: 3 held at 255"},
        {"zeros", flatGains(1.0f), [] { BlockGains g = flatGains(1.0f); g[9] = 0.0f; g[10] = 0.01f; return g; }(), 0,
         0, 2, 1.0, "the decoder's matrices cannot carry: 2 weights of 0 or near it leave 1/16 of the coefficient",
         "not carried: 2 zero weights held at 1"},
        {"one zero", flatGains(1.0f), [] { BlockGains g = flatGains(1.0f); g[9] = 0.0f; return g; }(), 0, 0, 1, 1.0,
         "the decoder's matrices cannot carry: 1 weight of 0 or near it leaves 1/16 of the coefficient",
         "not carried: 1 zero weight held at 1"},
    };
    for (const auto& c : cases) {
        const WeightedMatrices weighted = weightMatrices(QuantiserMatrices(), c.intra, c.inter, true);
        EXPECT_EQ(weighted.limits.heldAt255, c.heldAt255) << c.name;
        EXPECT_EQ(weighted.limits.heldAt255Intra, c.heldIntra) << c.name;
        EXPECT_EQ(weighted.limits.zeros, c.zeros) << c.name;
        EXPECT_EQ(weighted.limits.intraDcWeight, c.dc) << c.name;
        EXPECT_EQ(weighted.limits.sentence(3.8), c.sentence) << c.name;
        EXPECT_EQ(weighted.limits.brief(), c.brief) << c.name;
        EXPECT_EQ(weighted.matrices.intra[0], 8) << c.name;
    }
    // A weight of 0 on matrix values from 16 to 83 leaves 1/16 to 1/83; NaN counts as 0.
    BlockGains zeroIntra = flatGains(0.0f);
    zeroIntra[0] = std::numeric_limits<float>::quiet_NaN();
    const CarryLimits limits = weightMatrices(QuantiserMatrices(), zeroIntra, flatGains(1.0f), false).limits;
    EXPECT_EQ(limits.zeros, 63);
    EXPECT_EQ(limits.brief(), "not carried: intra DC 0.00, 63 zero weights held at 1");
    EXPECT_EQ(limits.sentence(0.0),
              "the decoder's matrices cannot carry: the intra DC weight 0.00 (the intra DC takes no matrix: applied as "
              "1); 63 weights of 0 or near it leave 1/16 to 1/83 of the coefficient");
    // The rewriter says it for the matrices in force only.
    MatrixRewriter rewriter;
    rewriter.setWeights(flatGains(3.8f), flatGains(1.0f), true);
    EXPECT_FALSE(rewriter.limits().any());
    Bytes out;
    rewriter.rewrite(sequenceHeader(), out);
    EXPECT_EQ(rewriter.limits().heldAt255, 3);
}

}  // namespace
}  // namespace kova
