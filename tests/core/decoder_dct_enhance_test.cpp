#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "decoder/DctEnhance.h"
#include "core/publish/Weights.h"

namespace kova {
namespace {

const double kPi = std::acos(-1.0);

// The orthonormal 2-D basis function of coefficient (u, v) at pixel (x, y).
double basis(int u, int v, int x, int y) {
    const double au = u == 0 ? std::sqrt(0.125) : 0.5;
    const double av = v == 0 ? std::sqrt(0.125) : 0.5;
    return au * av * std::cos((2 * x + 1) * u * kPi / 16) * std::cos((2 * y + 1) * v * kPi / 16);
}

// A plane of w x h whose sample at (x, y) is f(x, y), rounded and clamped.
template <typename F>
Plane makePlane(int w, int h, F f) {
    Plane plane;
    plane.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            plane.samples[static_cast<std::size_t>(y * w + x)] =
                static_cast<uint8_t>(std::clamp(std::lround(f(x, y)), 0L, 255L));
    return plane;
}

// Coefficients of the block of plane at (bx, by).
std::array<float, 64> coefficientsOf(const Plane& plane, int bx, int by) {
    std::array<float, 64> block{}, coefficients{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) block[static_cast<std::size_t>(8 * y + x)] = plane.at(bx + x, by + y);
    forwardDct8x8(block.data(), coefficients.data());
    return coefficients;
}

int maxDifference(const Plane& a, const Plane& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.samples.size(); ++i)
        worst = std::max(worst, std::abs(int(a.samples[i]) - int(b.samples[i])));
    return worst;
}

BlockGains uniformGains(float value) {
    BlockGains gains;
    gains.fill(value);
    return gains;
}

// A textured plane with structure at every frequency.
Plane noisyPlane(int w, int h) {
    unsigned seed = 12345;
    return makePlane(w, h, [&](int, int) {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 16) % 256);
    });
}

TEST(DctEnhance, TransformIsOrthonormalAndInvertible) {
    // A basis function transforms to one coefficient of value 1; flat c gives DC 8c.
    for (const auto& [u, v] : {std::pair{0, 0}, {1, 0}, {0, 1}, {3, 5}, {7, 7}}) {
        std::array<float, 64> block{}, coefficients{};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) block[static_cast<std::size_t>(8 * y + x)] = float(basis(u, v, x, y));
        forwardDct8x8(block.data(), coefficients.data());
        for (int i = 0; i < 64; ++i)
            EXPECT_NEAR(coefficients[static_cast<std::size_t>(i)], i == 8 * v + u ? 1.0 : 0.0, 1e-5)
                << "u " << u << " v " << v << " coefficient " << i;
    }
    std::array<float, 64> flat{}, coefficients{}, back{};
    flat.fill(100.0f);
    forwardDct8x8(flat.data(), coefficients.data());
    EXPECT_NEAR(coefficients[0], 800.0, 1e-3);
    for (int i = 0; i < 64; ++i) flat[static_cast<std::size_t>(i)] = float((i * 37) % 256);
    forwardDct8x8(flat.data(), coefficients.data());
    inverseDct8x8(coefficients.data(), back.data());
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(back[static_cast<std::size_t>(i)], flat[static_cast<std::size_t>(i)], 1e-3);
}

TEST(DctEnhance, UnitWeightsGiveThePictureBack) {
    const Plane source = noisyPlane(40, 24);
    Plane out;
    enhancePlane(source, uniformGains(1.0f), out);  // skipped: an exact copy
    EXPECT_EQ(out.samples, source.samples);
    // The smallest gain above 1 forces the full transform path: it must be exact within rounding.
    BlockGains almostUnit = uniformGains(1.0f);
    almostUnit[63] = std::nextafter(1.0f, 2.0f);
    enhancePlane(source, almostUnit, out);
    EXPECT_LE(maxDifference(out, source), 1);
}

TEST(DctEnhance, ZeroDcWeightRemovesTheBlockMean) {
    // No level shift: a flat block goes to 0; a textured one keeps its variation around 0, clamped.
    BlockGains noDc = uniformGains(1.0f);
    noDc[0] = 0.0f;
    Plane out;
    enhancePlane(makePlane(16, 8, [](int, int) { return 200.0; }), noDc, out);
    EXPECT_TRUE(std::all_of(out.samples.begin(), out.samples.end(), [](uint8_t s) { return s == 0; }));

    // Mean 100 in every block; x = 100 + 30 cos(...) along x.
    const Plane textured = makePlane(16, 8, [](int x, int) { return 100.0 + 60.0 * basis(1, 0, x % 8, 0) * 4; });
    enhancePlane(textured, noDc, out);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_NEAR(out.at(x, y), std::max(0, textured.at(x, y) - 100), 1) << x << "," << y;
}

TEST(DctEnhance, SingleWeightScalesExactlyThatFrequency) {
    // Table of cells: a block of mean 128 plus one basis function of amplitude 100; the weight of
    // that cell is 2. The output is the block with amplitude 200, and in the output's DCT only
    // coefficient (u, v) has changed, doubled, up to the rounding of the output samples to integers
    // (which for a pattern constant along rows or columns adds up to about 3 in one coefficient).
    for (const auto& [u, v] : {std::pair{1, 0}, {0, 1}, {2, 5}, {6, 2}, {7, 7}}) {
        const Plane source = makePlane(8, 8, [u = u, v = v](int x, int y) { return 128.0 + 100.0 * basis(u, v, x, y); });
        std::array<double, 64> half;
        half.fill(1.0);
        half[static_cast<std::size_t>(CoefficientOrder[static_cast<std::size_t>(8 * u + v)])] = 2.0;
        Plane out;
        enhancePlane(source, gainsFromPublished(half.data()), out);
        const Plane expected = makePlane(8, 8, [u = u, v = v](int x, int y) { return 128.0 + 200.0 * basis(u, v, x, y); });
        EXPECT_LE(maxDifference(out, expected), 1) << "cell (" << u << ", " << v << ")";
        const auto before = coefficientsOf(source, 0, 0);
        const auto after = coefficientsOf(out, 0, 0);
        for (std::size_t i = 0; i < 64; ++i) {
            const double expected = i == std::size_t(8 * v + u) ? 2.0 * before[i] : before[i];
            EXPECT_NEAR(after[i], expected, 4.0) << "cell (" << u << ", " << v << ") coefficient " << i;
        }
        EXPECT_NEAR(after[std::size_t(8 * v + u)], 200.0, 4.0);
    }
}

TEST(DctEnhance, WeightSlotsFollowTheCoefficientOrder) {
    // The slot of cell (u=1, v=0) is 4: zeroing it removes vertical stripes of period 16
    // (horizontal frequency 1) and leaves horizontal stripes alone.
    ASSERT_EQ(CoefficientOrder[8 * 1 + 0], 4);
    std::array<double, 64> half;
    half.fill(1.0);
    half[4] = 0.0;
    const BlockGains gains = gainsFromPublished(half.data());
    const Plane verticalStripes = makePlane(16, 16, [](int x, int) { return 128.0 + 200.0 * basis(1, 0, x % 8, 0); });
    const Plane horizontalStripes = makePlane(16, 16, [](int, int y) { return 128.0 + 200.0 * basis(0, 1, 0, y % 8); });
    Plane out;
    enhancePlane(verticalStripes, gains, out);
    EXPECT_LE(maxDifference(out, makePlane(16, 16, [](int, int) { return 128.0; })), 1);
    enhancePlane(horizontalStripes, gains, out);
    EXPECT_LE(maxDifference(out, horizontalStripes), 1);

    // Every cell: its slot's weight lands on coefficient (u, v) and nowhere else.
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            std::array<double, 64> one{};
            one[static_cast<std::size_t>(CoefficientOrder[static_cast<std::size_t>(8 * u + v)])] = 3.0;
            const BlockGains g = gainsFromPublished(one.data());
            for (int i = 0; i < 64; ++i) ASSERT_EQ(g[static_cast<std::size_t>(i)], i == 8 * v + u ? 3.0f : 0.0f);
        }
}

TEST(DctEnhance, PartialEdgeBlocksReplicateTheEdge) {
    // 13 x 11: the right and bottom blocks are partial. A flat plane stays flat under any AC gain
    // (zero padding would ring at the edge), and the DC gain applies to the edge pixels too.
    const Plane flat = makePlane(13, 11, [](int, int) { return 200.0; });
    BlockGains gains = uniformGains(3.0f);
    gains[0] = 0.5f;
    Plane out;
    enhancePlane(flat, gains, out);
    ASSERT_EQ(out.width, 13);
    ASSERT_EQ(out.height, 11);
    EXPECT_LE(maxDifference(out, makePlane(13, 11, [](int, int) { return 100.0; })), 1);

    BlockGains almostUnit = uniformGains(1.0f);
    almostUnit[9] = std::nextafter(1.0f, 2.0f);
    const Plane noisy = noisyPlane(13, 11);
    enhancePlane(noisy, almostUnit, out);
    EXPECT_LE(maxDifference(out, noisy), 1);
}

// The exact enhancement in double precision: each block (edge-replicated) to its orthonormal DCT,
// times the gains, back, rounded and clamped.
Plane referenceEnhance(const Plane& src, const BlockGains& gains) {
    Plane out;
    out.resize(src.width, src.height);
    for (int by = 0; by < src.height; by += 8)
        for (int bx = 0; bx < src.width; bx += 8) {
            double block[64], coefficients[64];
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    block[8 * y + x] = src.at(std::min(bx + x, src.width - 1), std::min(by + y, src.height - 1));
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    double sum = 0;
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x) sum += basis(u, v, x, y) * block[8 * y + x];
                    coefficients[8 * v + u] = sum * double(gains[static_cast<std::size_t>(8 * v + u)]);
                }
            for (int y = 0; y < 8 && by + y < src.height; ++y)
                for (int x = 0; x < 8 && bx + x < src.width; ++x) {
                    double sum = 0;
                    for (int i = 0; i < 64; ++i) sum += basis(i % 8, i / 8, x, y) * coefficients[i];
                    out.samples[static_cast<std::size_t>((by + y) * src.width + bx + x)] =
                        static_cast<uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
                }
        }
    return out;
}

TEST(BlockEnhance, WithinOneOfTheDoubleReferenceOnEveryPixel) {
    unsigned seed = 99;
    const auto random = [&](float low, float high) {
        seed = seed * 1103515245u + 12345u;
        return low + (high - low) * float((seed >> 8) % 65536) / 65535.0f;
    };
    const auto randomGains = [&](float low, float high) {
        BlockGains gains;
        for (float& g : gains) g = random(low, high);
        return gains;
    };
    BlockGains noDc = uniformGains(1.5f);
    noDc[0] = 0.0f;
    BlockGains oneHigh = uniformGains(1.0f);
    oneHigh[8 * 3 + 5] = 300.0f;  // the largest weight an editor can publish: L 200 times k 1.5
    const struct {
        const char* name;
        BlockGains gains;
    } cases[] = {
        {"near unit", randomGains(0.99f, 1.01f)},
        {"moderate", randomGains(0.0f, 4.0f)},
        {"large", randomGains(0.0f, 300.0f)},
        {"no DC", noDc},
        {"one coefficient at 300", oneHigh},
        {"all 0.5", uniformGains(0.5f)},
    };
    // Whole blocks, partial blocks at both edges, and a band thinner than a block.
    const std::pair<int, int> sizes[] = {{64, 48}, {37, 29}, {9, 3}};
    for (const auto& c : cases)
        for (const auto& [w, h] : sizes) {
            const Plane source = noisyPlane(w, h);
            const Plane expected = referenceEnhance(source, c.gains);
            Plane out;
            enhancePlane(source, c.gains, out);
            EXPECT_LE(maxDifference(out, expected), 1) << c.name << " " << w << "x" << h;
            // In place, with rows further apart than the width (as in a decoded frame).
            const int stride = w + 13;
            std::vector<uint8_t> padded(static_cast<std::size_t>(stride * h), 77);
            for (int y = 0; y < h; ++y)
                std::copy_n(&source.samples[static_cast<std::size_t>(y * w)], w, &padded[static_cast<std::size_t>(y * stride)]);
            enhancePlane(padded.data(), stride, padded.data(), stride, w, h, FoldedGains(c.gains));
            int worst = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x)
                    worst = std::max(worst, std::abs(int(padded[static_cast<std::size_t>(y * stride + x)]) - int(expected.at(x, y))));
                for (int x = w; x < stride; ++x) ASSERT_EQ(padded[static_cast<std::size_t>(y * stride + x)], 77) << "padding written";
            }
            EXPECT_LE(worst, 1) << c.name << " " << w << "x" << h << " in place";
        }
}

TEST(BlockEnhance, ExtremeBlocksStayWithinOneOfTheDoubleReference) {
    // The samples and weights at their limits, where rounding and the clamp at 0 and 255 meet the
    // largest intermediate values.
    const struct {
        const char* name;
        Plane plane;
    } planes[] = {
        {"all 0", makePlane(24, 16, [](int, int) { return 0.0; })},
        {"all 255", makePlane(24, 16, [](int, int) { return 255.0; })},
        {"checkerboard", makePlane(24, 16, [](int x, int y) { return (x + y) % 2 ? 255.0 : 0.0; })},
        {"stripes", makePlane(24, 16, [](int x, int) { return x % 2 ? 255.0 : 0.0; })},
        {"one bright pixel", makePlane(24, 16, [](int x, int y) { return x % 8 == 3 && y % 8 == 5 ? 255.0 : 0.0; })},
        {"edge cut 21x13", makePlane(21, 13, [](int x, int y) { return (x / 3 + y) % 2 ? 255.0 : 0.0; })},
    };
    constexpr float kMax = 300.0f;  // L 200 times k 1.5
    BlockGains alternating{}, dcOnly{}, allButDc = uniformGains(kMax), highest{};
    for (int i = 0; i < 64; ++i) alternating[static_cast<std::size_t>(i)] = i % 2 ? kMax : 0.0f;
    dcOnly[0] = kMax;
    allButDc[0] = 0.0f;
    highest[63] = kMax;
    const struct {
        const char* name;
        BlockGains gains;
    } weights[] = {
        {"all 0", uniformGains(0.0f)},         {"all max", uniformGains(kMax)}, {"0 and max alternating", alternating},
        {"DC only at max", dcOnly},            {"all but DC at max", allButDc}, {"highest frequency only", highest},
        {"smallest step from 1", [] {
             BlockGains g = uniformGains(1.0f);
             g[27] = std::nextafter(1.0f, 0.0f);
             return g;
         }()},
    };
    for (const auto& p : planes)
        for (const auto& w : weights) {
            Plane out;
            enhancePlane(p.plane, w.gains, out);
            EXPECT_LE(maxDifference(out, referenceEnhance(p.plane, w.gains)), 1) << p.name << " with " << w.name;
        }
}

TEST(BlockEnhance, EveryInstructionSetGivesTheSameBytes) {
    // The portable path runs everywhere; the vector paths where the processor has them. A frame
    // must look the same on every machine of a lab.
    BlockGains varied;
    for (int i = 0; i < 64; ++i) varied[static_cast<std::size_t>(i)] = float((i * 37) % 23) * 0.7f;
    varied[0] = 1.25f;
    for (const BlockGains& gains : {varied, uniformGains(300.0f), uniformGains(0.5f)})
        for (const auto& [w, h] : {std::pair{64, 48}, {37, 29}, {9, 3}}) {
            const Plane source = noisyPlane(w, h);
            const FoldedGains folded(gains);
            std::vector<uint8_t> portable(source.samples.size());
            ASSERT_TRUE(enhancePlaneUsing(EnhancePath::portable, source.samples.data(), w, portable.data(), w, w, h, folded));
            Plane chosen;
            enhancePlane(source, gains, chosen);
            EXPECT_EQ(chosen.samples, portable) << w << "x" << h;
            for (EnhancePath path : {EnhancePath::sse2, EnhancePath::avx2}) {
                std::vector<uint8_t> out(source.samples.size());
                if (enhancePlaneUsing(path, source.samples.data(), w, out.data(), w, w, h, folded)) {
                    EXPECT_EQ(out, portable) << "path " << int(path) << ", " << w << "x" << h;
                }
            }
        }
}

TEST(DctEnhance, NonFiniteWeightGivesDefinedSamples) {
    BlockGains gains = uniformGains(1.0f);
    gains[5] = std::numeric_limits<float>::quiet_NaN();
    Plane out;
    enhancePlane(noisyPlane(8, 8), gains, out);
    EXPECT_TRUE(std::all_of(out.samples.begin(), out.samples.end(), [](uint8_t s) { return s == 0; }));
}

class PictureEnhancerTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 24, kHeight = 16;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(kWidth * kHeight * 3);
    PictureEnhancer enhancer;

    void SetUp() override {
        // Colour stripes of period 2 and a ramp, so that luma and both chroma planes carry AC.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = &rgb[static_cast<std::size_t>(3 * (y * kWidth + x))];
                p[0] = x % 2 ? 220 : 40;
                p[1] = static_cast<uint8_t>(10 * y);
                p[2] = y % 2 ? 200 : 60;
            }
        enhancer.setPicture(rgb.data(), kWidth, kHeight);
    }
};

TEST_F(PictureEnhancerTest, UnitWeightsGiveTheSourceBytes) {
    EXPECT_EQ(enhancer.render(uniformGains(1.0f), true), rgb);
    EXPECT_EQ(enhancer.render(uniformGains(1.0f), false), rgb);
}

TEST_F(PictureEnhancerTest, ChromaIsEnhancedOnlyWhenSwitchedOn) {
    const BlockGains gains = uniformGains(2.0f);
    enhancer.render(gains, false);
    const YCbCrPlanes& source = enhancer.sourcePlanes();
    EXPECT_EQ(enhancer.enhancedPlanes().cb.samples, source.cb.samples);
    EXPECT_EQ(enhancer.enhancedPlanes().cr.samples, source.cr.samples);
    EXPECT_NE(enhancer.enhancedPlanes().y.samples, source.y.samples);

    enhancer.render(gains, true);
    EXPECT_NE(enhancer.enhancedPlanes().cb.samples, source.cb.samples);
    EXPECT_NE(enhancer.enhancedPlanes().cr.samples, source.cr.samples);
}

TEST(ColourConversion, GreysHaveNeutralChromaAndColoursSurviveTheRoundTrip) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 256; i += 17) rgb.insert(rgb.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    const std::size_t greys = rgb.size() / 3;
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 51)
            for (int b = 0; b < 256; b += 51) rgb.insert(rgb.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
    const int count = static_cast<int>(rgb.size() / 3);
    YCbCrPlanes planes;
    rgbToYCbCr(rgb.data(), count, 1, planes);
    for (std::size_t i = 0; i < greys; ++i) {
        EXPECT_EQ(planes.y.samples[i], rgb[3 * i]);
        EXPECT_EQ(planes.cb.samples[i], 128);
        EXPECT_EQ(planes.cr.samples[i], 128);
    }
    std::vector<uint8_t> back(rgb.size());
    yCbCrToRgb(planes, back.data());
    for (std::size_t i = 0; i < rgb.size(); ++i) EXPECT_NEAR(back[i], rgb[i], 2) << "byte " << i;
}

}  // namespace
}  // namespace kova
