// The coefficient route against the exact reference (ExactReference.h): clips from two encoders, the
// decoder's weighting through the rewritten matrices (kova-player's decoder, in process) compared
// frame by frame with libmpeg2 weighting every dequantized coefficient before an exact transform.
// The picture method is measured beside it, for the record. Prints the table of differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ClipDecoder.h"
#include "CoefficientRoute.h"
#include "ExactReference.h"
#include "core/publish/Weights.h"
#include "core/state/DefaultPattern.h"
#include "core/state/EnhancementState.h"
#include "decoder/DctEnhance.h"
#include "decoder/MatrixRewriter.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;
using player::VideoFrame;

// The coefficient route with weights fixed for the whole clip (none: a plain decode, with the same
// float transform).
class FixedWeights : public player::PacketRewriter {
public:
    explicit FixedWeights(const ReferenceWeights* weights) {
        if (weights) rewriter_.setWeights(weights->intra, weights->inter, weights->chroma);
    }
    void headers(std::span<const uint8_t> bytes) override { rewriter_.readHeaders(bytes); }
    const CarryLimits& limits() const { return rewriter_.limits(); }
    bool rewrite(std::span<const uint8_t> packet, std::vector<uint8_t>& out, long long& tag) override {
        tag = 0;
        return rewriter_.rewrite(packet, out).weighted > 0;
    }

private:
    MatrixRewriter rewriter_;
};

std::vector<VideoFrame> decodeClip(const std::string& path, player::PacketRewriter* rewriter);

// The decoder with its float transform and no weights: the plain decode to compare with.
std::vector<VideoFrame> plainDecode(const std::string& path) {
    FixedWeights none(nullptr);
    return decodeClip(path, &none);
}

std::vector<VideoFrame> decodeClip(const std::string& path, player::PacketRewriter* rewriter) {
    std::error_code error;
    std::unique_ptr<player::ClipDecoder> clip = player::ClipDecoder::open(path, error, rewriter);
    EXPECT_TRUE(clip) << error.message();
    std::vector<VideoFrame> frames;
    if (!clip) return frames;
    EXPECT_EQ(clip->coefficientRoute(), rewriter != nullptr);
    VideoFrame frame;
    while (clip->next(frame, error)) frames.push_back(frame);
    EXPECT_FALSE(error) << error.message();
    return frames;
}

// The picture method: every decoded frame's blocks transformed again, one table per picture type.
std::vector<VideoFrame> pictureMethod(std::vector<VideoFrame> frames, const ReferenceWeights& weights) {
    for (VideoFrame& frame : frames) {
        const BlockGains& gains = frame.intra() ? weights.intra : weights.inter;
        for (Plane* plane : {&frame.y, &frame.cb, &frame.cr}) {
            if (plane != &frame.y && !weights.chroma) continue;
            Plane enhanced;
            enhancePlane(*plane, gains, enhanced);
            *plane = enhanced;
        }
    }
    return frames;
}

struct Difference {
    double mean = 0.0;
    int max = 0;
};

// Per plane (Y, Cb, Cr) over all frames; frames in display order on both sides.
std::array<Difference, 3> difference(const std::vector<VideoFrame>& a, const std::vector<VideoFrame>& b) {
    std::array<Difference, 3> result{};
    EXPECT_EQ(a.size(), b.size());
    for (int p = 0; p < 3; ++p) {
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t f = 0; f < std::min(a.size(), b.size()); ++f) {
            const Plane& pa = p == 0 ? a[f].y : p == 1 ? a[f].cb : a[f].cr;
            const Plane& pb = p == 0 ? b[f].y : p == 1 ? b[f].cb : b[f].cr;
            EXPECT_EQ(pa.samples.size(), pb.samples.size());
            for (std::size_t i = 0; i < std::min(pa.samples.size(), pb.samples.size()); ++i) {
                const int d = std::abs(int(pa.samples[i]) - int(pb.samples[i]));
                sum += d;
                result[std::size_t(p)].max = std::max(result[std::size_t(p)].max, d);
            }
            count += pa.samples.size();
        }
        result[std::size_t(p)].mean = count ? sum / double(count) : 0.0;
    }
    return result;
}

ReferenceWeights fromPublished(const WeightTable& published, bool chroma) {
    return {gainsFromPublished(published.data()), gainsFromPublished(published.data() + 64), chroma};
}

WeightTable defaultPatternAt(double level) {
    EnhancementState state;
    setStartupDefaults(state);
    applyDefaultPattern(state);
    state.levelL = level;
    return computeWeights(state);
}

// The default pattern at the level on the intra table only; the inter weights 1.
WeightTable intraPatternAt(double level) {
    WeightTable table = defaultPatternAt(level);
    std::fill(table.begin() + 64, table.end(), 1.0);
    return table;
}

WeightTable randomWeights(double low, double high, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> draw(low, high);
    WeightTable table;
    for (double& weight : table) weight = std::round(draw(random) * 100.0) / 100.0;
    table[0] = 1.0;
    return table;
}

// A fine quantiser: many coefficients in every block, the hardest case for integer coefficients.
std::string quality() { return "-qscale:v 4"; }

struct Clip {
    const char* name;
    std::string file;
};

// Clips made once for every test here: 2 s at 352 x 288.
class CoefficientRouteTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
        std::string pattern = (fs::temp_directory_path() / "kova_coefficients_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        work = pattern;
        const std::string source = "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=352x288:rate=";
        const std::string intra =
            "8,16,18,20,22,24,26,28,16,18,20,22,24,26,28,30,18,20,22,24,26,28,30,34,20,22,24,26,28,30,34,38,"
            "22,24,26,28,30,34,38,42,24,26,28,30,34,38,42,48,26,28,30,34,38,42,48,56,28,30,34,38,42,48,56,64";
        const std::string inter =
            "16,17,18,19,20,21,22,23,17,18,19,20,21,22,23,24,18,19,20,21,22,23,24,25,19,20,21,22,23,24,25,27,"
            "20,21,22,23,24,25,27,28,21,22,23,24,25,27,28,30,22,23,24,25,27,28,30,31,23,24,25,27,28,30,31,33";
        const std::vector<std::pair<std::string, std::string>> commands = {
            {"progressive.vob", source + "25 -t 2 -c:v mpeg2video -g 12 -bf 2 " + quality() + " -f vob -y "},
            {"interlaced.vob", source + "50 -t 2 -vf tinterlace=mode=interleave_top -c:v mpeg2video -g 12 -bf 2 " +
                                        quality() + " -flags +ilme+ildct -top 1 -alternate_scan 1 -intra_matrix " +
                                            intra + " -inter_matrix " + inter + " -f vob -y "},
            {"mpeg2enc.m2v", source + "25 -t 2 -f yuv4mpegpipe -pix_fmt yuv420p - | mpeg2enc -v 0 -f 3 -b 3000 -I 1 -o "},
            {"mpeg1.mpg", source + "25 -t 2 -c:v mpeg1video -g 12 -bf 2 " + quality() + " -f mpeg -y "},
        };
        for (const auto& [file, command] : commands) {
            const std::string path = (work / file).string();
            if (std::system((command + "'" + path + "' 2>/dev/null").c_str()) == 0 && fs::file_size(path) > 0)
                made.push_back(file);
        }
    }
    static void TearDownTestSuite() {
        if (!work.empty()) fs::remove_all(work);
    }
    void SetUp() override {
        if (work.empty()) GTEST_SKIP() << "needs the ffmpeg tool";
    }
    std::string clip(const std::string& file) {
        if (std::find(made.begin(), made.end(), file) == made.end()) return "";
        return (work / file).string();
    }

    static fs::path work;
    static std::vector<std::string> made;
};
fs::path CoefficientRouteTest::work;
std::vector<std::string> CoefficientRouteTest::made;

const char* const kClips[] = {"progressive.vob", "interlaced.vob", "mpeg2enc.m2v", "mpeg1.mpg"};

// Weights the matrices can carry, chroma on, on every plane of every clip: within 0.1 grey levels
// on average and 10 at most of the exact reference, beyond what keeping integer coefficients costs
// any decoder. The exact reference weights the dequantized coefficient and keeps the fraction; a
// decoder holds integers, and truncates the weighted product where the reference truncates before
// weighting: each weighted coefficient can be a unit off. The floor of that (the exact reference
// with each weighted coefficient rounded to an integer) is measured too and allowed for: three times
// its mean, and its maximum. MPEG-1 forces every dequantized coefficient odd after the matrix,
// which costs it another 0.05 on average. And the route is always far closer than the picture
// method, which is measured beside it for the record.
TEST_F(CoefficientRouteTest, WeightsTheMatricesCarryMatchTheExactReference) {
    const struct {
        const char* name;
        WeightTable weights;
    } cases[] = {
        {"band at 2, intra", intraPatternAt(2.0)},
        {"band at 1.3, both", defaultPatternAt(1.3)},
        {"random 0.5-3, both", randomWeights(0.5, 3.0, 11)},
    };
    const auto text = [](const std::array<Difference, 3>& d) {
        char line[64];
        std::snprintf(line, sizeof line, "%.3f/%.3f/%.3f max %d/%d/%d", d[0].mean, d[1].mean, d[2].mean, d[0].max,
                      d[1].max, d[2].max);
        return std::string(line);
    };
    std::printf("mean / max absolute difference from the exact reference, planes Y/Cb/Cr:\n");
    std::printf("%-16s %-19s %-28s %-28s %s\n", "clip", "weights", "coefficient route", "integer floor",
                "picture method");
    for (const char* file : kClips) {
        const std::string path = clip(file);
        if (path.empty()) {
            if (std::string(file) == "mpeg2enc.m2v") std::printf("%-16s skipped: no mpeg2enc (mjpegtools)\n", file);
            else ADD_FAILURE() << "could not make " << file;
            continue;
        }
        const std::vector<VideoFrame> plain = plainDecode(path);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(file) + ", " + c.name);
            const ReferenceWeights weights = fromPublished(c.weights, true);
            ASSERT_EQ(weights.intra[0], 1.0f) << "the intra DC, which no matrix carries";
            FixedWeights rewriter(&weights);
            const std::vector<VideoFrame> route = decodeClip(path, &rewriter);
            const std::vector<VideoFrame> exact = exactReferenceFrames(path, &weights);
            ASSERT_GT(exact.size(), 40u);
            ReferenceWeights integer = weights;
            integer.integerCoefficients = true;
            const std::array<Difference, 3> routeDiff = difference(route, exact);
            const std::array<Difference, 3> floorDiff = difference(exactReferenceFrames(path, &integer), exact);
            const std::array<Difference, 3> pictureDiff = difference(pictureMethod(plain, weights), exact);
            std::printf("%-16s %-19s %-28s %-28s %s\n", file, c.name, text(routeDiff).c_str(), text(floorDiff).c_str(),
                        text(pictureDiff).c_str());
            const double mean = std::string(file) == "mpeg1.mpg" ? 0.15 : 0.1;
            for (std::size_t p = 0; p < 3; ++p) {
                EXPECT_LE(routeDiff[p].mean, mean + 3 * floorDiff[p].mean) << "plane " << p;
                EXPECT_LE(routeDiff[p].max, 10 + floorDiff[p].max) << "plane " << p;
                EXPECT_LT(routeDiff[p].mean, pictureDiff[p].mean / 2) << "plane " << p;
            }
        }
    }
}

// Weights the matrices carry only in part: window cells of the low 4 x 4 corner at 1, every other
// at 0 (a matrix value of 1 leaves 1/W of each), on both tables.
WeightTable lowCornerOnly() {
    WeightTable table;
    table.fill(0.0);
    for (int u = 0; u < 4; ++u)
        for (int v = 0; v < 4; ++v) {
            const auto at = std::size_t(CoefficientOrder[std::size_t(8 * u + v)]);
            table[at] = 1.0;
            table[64 + at] = 1.0;
        }
    return table;
}

// The luma of both methods against the exact reference on the weights the lab uses, those the
// matrices carry and those they carry only in part (weights of 0), beyond the bounds of the test
// above (weights up to 4 on a fine quantiser): the route stays far closer than the picture method,
// and within 0.1 grey levels on average and 10 at most of what keeping integer coefficients costs
// any decoder (the integer floor, as above) where the matrices carry all. Prints the table of the
// closing note.
TEST_F(CoefficientRouteTest, TheRouteStaysNearTheExactReferenceWhereThePictureMethodDoesNot) {
    const struct {
        const char* name;
        const char* file;
        WeightTable weights;
    } cases[] = {
        {"L = 2 on the band, intra only", "progressive.vob", intraPatternAt(2.0)},
        {"1.3 on the band, both tables", "progressive.vob", defaultPatternAt(1.3)},
        {"random 0.5-4, both tables", "progressive.vob", randomWeights(0.5, 4.0, 7)},
        {"zero outside the low corner", "progressive.vob", lowCornerOnly()},
        {"interlaced, field DCT, band 2", "interlaced.vob", defaultPatternAt(2.0)},
    };
    std::printf("luma, mean / max absolute difference from the exact reference:\n");
    std::printf("| %-30s | %-14s | %-17s | %-13s | %s\n", "weights", "picture method", "coefficient route",
                "integer floor", "not carried");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = clip(c.file);
        ASSERT_FALSE(path.empty());
        const ReferenceWeights weights = fromPublished(c.weights, true);
        ReferenceWeights integer = weights;
        integer.integerCoefficients = true;
        const std::vector<VideoFrame> exact = exactReferenceFrames(path, &weights);
        FixedWeights rewriter(&weights);
        const Difference route = difference(decodeClip(path, &rewriter), exact)[0];
        const Difference picture = difference(pictureMethod(plainDecode(path), weights), exact)[0];
        const Difference floor = difference(exactReferenceFrames(path, &integer), exact)[0];
        char routeText[32], pictureText[32], floorText[32];
        std::snprintf(routeText, sizeof routeText, "%.3f / %d", route.mean, route.max);
        std::snprintf(pictureText, sizeof pictureText, "%.2f / %d", picture.mean, picture.max);
        std::snprintf(floorText, sizeof floorText, "%.3f / %d", floor.mean, floor.max);
        const CarryLimits& limits = rewriter.limits();
        std::printf("| %-30s | %-14s | %-17s | %-13s | %s\n", c.name, pictureText, routeText, floorText,
                    limits.any() ? limits.brief().c_str() : "-");
        if (!limits.any()) {
            EXPECT_LE(route.mean, 0.1 + 3 * floor.mean);
            EXPECT_LE(route.max, 10 + floor.max);
        }
        EXPECT_LT(route.mean, picture.mean / 2);
        EXPECT_LT(route.max, picture.max);
    }
}

// All-ones weights restate the matrices in force: the frames are a plain decode's, bit for bit;
// with the chroma switch off, the chroma planes are the plain decode's whatever the weights
// (MPEG-2: MPEG-1 has one matrix for luma and chroma, which the limits say).
TEST_F(CoefficientRouteTest, AllOnesChangeNothingAndChromaOffLeavesChroma) {
    for (const char* file : kClips) {
        const std::string path = clip(file);
        if (path.empty()) continue;
        SCOPED_TRACE(file);
        const std::vector<VideoFrame> plain = plainDecode(path);
        ASSERT_GT(plain.size(), 40u);
        WeightTable ones;
        ones.fill(1.0);
        const ReferenceWeights allOnes = fromPublished(ones, true);
        FixedWeights onesRewriter(&allOnes);
        const std::vector<VideoFrame> same = decodeClip(path, &onesRewriter);
        ASSERT_EQ(same.size(), plain.size());
        for (std::size_t f = 0; f < plain.size(); ++f) {
            EXPECT_EQ(same[f].y.samples, plain[f].y.samples) << "frame " << f;
            EXPECT_EQ(same[f].cb.samples, plain[f].cb.samples) << "frame " << f;
            EXPECT_EQ(same[f].cr.samples, plain[f].cr.samples) << "frame " << f;
        }
        const ReferenceWeights lumaOnly = fromPublished(defaultPatternAt(2.0), false);
        FixedWeights lumaRewriter(&lumaOnly);
        const std::vector<VideoFrame> luma = decodeClip(path, &lumaRewriter);
        ASSERT_EQ(luma.size(), plain.size());
        EXPECT_EQ(lumaRewriter.limits().chromaWeighted, std::string(file) == "mpeg1.mpg");
        if (lumaRewriter.limits().chromaWeighted) continue;
        bool lumaChanged = false;
        for (std::size_t f = 0; f < plain.size(); ++f) {
            EXPECT_EQ(luma[f].cb.samples, plain[f].cb.samples) << "frame " << f;
            EXPECT_EQ(luma[f].cr.samples, plain[f].cr.samples) << "frame " << f;
            lumaChanged = lumaChanged || luma[f].y.samples != plain[f].y.samples;
        }
        EXPECT_TRUE(lumaChanged);
        const std::array<Difference, 3> diff = difference(luma, exactReferenceFrames(path, &lumaOnly));
        EXPECT_LE(diff[0].mean, 0.1);
        EXPECT_LE(diff[0].max, 10);
    }
}

// The published positions reach the same frequencies on both routes: on the intra picture that
// opens a progressive clip, a single weighted coefficient gives the same picture by the picture
// method and in the decoder (up to rounding), and a far other one had the frequencies been swapped.
TEST_F(CoefficientRouteTest, ASingleWeightedCoefficientAgreesWithThePictureMethod) {
    const std::string path = clip("progressive.vob");
    ASSERT_FALSE(path.empty());
    const std::vector<VideoFrame> plain = plainDecode(path);
    ASSERT_FALSE(plain.empty());
    ASSERT_TRUE(plain[0].intra());
    const auto single = [](int u, int v) {
        WeightTable table;
        table.fill(1.0);
        table[std::size_t(CoefficientOrder[std::size_t(8 * u + v)])] = 3.0;  // window cell (u, v) of the intra matrix
        return fromPublished(table, true);
    };
    const ReferenceWeights weights = single(2, 1), swapped = single(1, 2);
    FixedWeights rewriter(&weights);
    const std::vector<VideoFrame> route = decodeClip(path, &rewriter);
    const std::vector<VideoFrame> first = {route[0]};
    const std::array<Difference, 3> agree = difference(first, pictureMethod({plain[0]}, weights));
    const std::array<Difference, 3> apart = difference(first, pictureMethod({plain[0]}, swapped));
    std::printf("window cell (2, 1) at 3, intra picture: luma mean %.3f max %d; against cell (1, 2): mean %.3f max %d\n",
                agree[0].mean, agree[0].max, apart[0].mean, apart[0].max);
    EXPECT_LE(agree[0].mean, 0.2);
    EXPECT_LE(agree[0].max, 6);
    EXPECT_GT(apart[0].mean, 10 * agree[0].mean);
    EXPECT_GT(apart[0].max, 20);
}

// kova-player reads the weights between packets too (once a second while paused, for its display
// report), so the route is handed publications it has not seen change: it takes each one it does
// not hold, whoever read it first. Here the second is read before the clip's first packet: every
// picture carries it, as with those weights fixed for the whole clip.
TEST_F(CoefficientRouteTest, TheRouteTakesEachPublicationWhoeverReadItFirst) {
    const std::string path = clip("progressive.vob");
    ASSERT_FALSE(path.empty());
    PublishedValues first, second;
    first.weights = defaultPatternAt(2.0);
    second.weights = defaultPatternAt(3.0);
    int reads = 0;
    player::CoefficientRoute route([&] {
        return ++reads == 1 ? player::WeightsTaken{.values = &first, .publication = 1}
                            : player::WeightsTaken{.values = &second, .publication = 2};
    });
    route.startClip();
    const std::vector<VideoFrame> followed = decodeClip(path, &route);
    const ReferenceWeights weights = fromPublished(second.weights, false);
    FixedWeights fixed(&weights);
    const std::vector<VideoFrame> expected = decodeClip(path, &fixed);
    ASSERT_FALSE(expected.empty());
    EXPECT_GT(reads, 2);
    for (const Difference& plane : difference(followed, expected)) EXPECT_EQ(plane.max, 0);
    const std::vector<VideoFrame> plain = plainDecode(path);
    EXPECT_GT(difference(followed, plain)[0].max, 0);
}

}  // namespace
}  // namespace kova::test
