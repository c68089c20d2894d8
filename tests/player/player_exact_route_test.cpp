// The exact route (kova-player's decoder for MPEG-1/2, ExactMpeg2Decoder through ClipDecoder)
// against the exact reference (ExactReference.h): clips from two encoders, weighted over the whole
// range of levels the experiment uses, compared frame by frame with libmpeg2 weighting every
// dequantized coefficient before a transform in double precision. Prints the table of differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "player/ClipDecoder.h"
#include "ExactReference.h"
#include "core/publish/Weights.h"
#include "core/state/DefaultPattern.h"
#include "core/state/EnhancementState.h"
#include "decoder/DctEnhance.h"
#include "decoder/ExactMpeg2Decoder.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;
using player::VideoFrame;

ExactWeights exactWeights(const ReferenceWeights& weights) {
    ExactWeights exact;
    exact.intra = weights.intra;
    exact.inter = weights.inter;
    exact.chroma = weights.chroma;
    return exact;
}

// The clip on the exact route with weights fixed for the whole clip (none: decoded as coded), or
// on the picture route (FFmpeg's decoder) when asked.
std::vector<VideoFrame> decodeClip(const std::string& path, const ReferenceWeights* weights, bool exact = true) {
    std::error_code error;
    ExactMpeg2Decoder::WeightsForPicture weighting;
    if (exact) {
        auto fixed = weights ? std::make_shared<const ExactWeights>(exactWeights(*weights)) : nullptr;
        weighting = [fixed] { return PictureWeighting{fixed, 0}; };
    }
    std::unique_ptr<player::ClipDecoder> clip = player::ClipDecoder::open(path, error, weighting);
    EXPECT_TRUE(clip) << error.message();
    std::vector<VideoFrame> frames;
    if (!clip) return frames;
    EXPECT_EQ(clip->exactRoute(), exact);
    VideoFrame frame;
    while (clip->next(frame, error)) frames.push_back(frame);
    EXPECT_FALSE(error) << error.message();
    return frames;
}

struct Difference {
    double mean = 0.0;
    int max = 0;
};

const Plane& plane(const VideoFrame& frame, int p) { return p == 0 ? frame.y : p == 1 ? frame.cb : frame.cr; }

// Per plane (Y, Cb, Cr) over all frames; frames in display order on both sides.
std::array<Difference, 3> difference(const std::vector<VideoFrame>& a, const std::vector<VideoFrame>& b) {
    std::array<Difference, 3> result{};
    EXPECT_EQ(a.size(), b.size());
    for (int p = 0; p < 3; ++p) {
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t f = 0; f < std::min(a.size(), b.size()); ++f) {
            const Plane& pa = plane(a[f], p);
            const Plane& pb = plane(b[f], p);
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

WeightTable randomWeights(double low, double high, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> draw(low, high);
    WeightTable table;
    for (double& weight : table) weight = std::round(draw(random) * 100.0) / 100.0;
    return table;
}

WeightTable filled(double intra, double inter) {
    WeightTable table;
    std::fill(table.begin(), table.begin() + 64, intra);
    std::fill(table.begin() + 64, table.end(), inter);
    return table;
}

// A fine quantiser: many coefficients in every block.
std::string quality() { return "-qscale:v 4"; }

// Clips made once for every test here: 2 s at 352 x 288 (packed.vob: 3 s at 64 x 48).
class ExactRouteTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
        std::string pattern = (fs::temp_directory_path() / "kova_exact_XXXXXX").string();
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
            // Interlaced for mpeg2enc: field or frame DCT by macroblock, the alternate scan, and its
            // own "hi-res" matrices.
            {"mpeg2enc.m2v", source + "50 -t 2 -vf tinterlace=mode=interleave_top -field_order tt -f yuv4mpegpipe "
                                      "-pix_fmt yuv420p - | mpeg2enc -v 0 -f 3 -b 3000 -I 1 -K hi-res -o "},
            {"mpeg1.mpg", source + "25 -t 2 -c:v mpeg1video -g 12 -bf 2 " + quality() + " -f mpeg -y "},
            // Progressive frames as an elementary stream, for the decoder on its own.
            {"progressive.m2v", source + "25 -t 1 -c:v mpeg2video -g 12 -bf 2 " + quality() + " -f mpeg2video -y "},
            // Small pictures, several to a program stream packet: its I and P pictures have no
            // time stamp of their own.
            {"packed.vob", "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=3:size=64x48:rate=25 "
                           "-c:v mpeg2video -g 12 -bf 2 -f vob -y "},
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
fs::path ExactRouteTest::work;
std::vector<std::string> ExactRouteTest::made;

const char* const kClips[] = {"progressive.vob", "interlaced.vob", "mpeg2enc.m2v", "mpeg1.mpg"};

// Every clip at every level the staircase reaches (the default pattern: L on the band, both tables,
// the intra DC among the weighted cells), chroma on and off, and random weights 0-200 per
// coefficient: within 0.1 grey levels on average and 10 at most of the exact reference on every
// plane. Catches weights cut or held (as quantiser matrices did above 255), a wrong table for a
// block's coding type, chroma weighted against the switch, positions mapped through the wrong scan,
// the integer transform kept for blocks it overflows on, and pictures that do not serve as
// references weighted.
TEST_F(ExactRouteTest, EveryLevelMatchesTheExactReference) {
    struct Case {
        std::string name;
        WeightTable weights;
        bool chroma;
    };
    std::vector<Case> cases;
    for (const double level : {-20.0, 2.0, 8.0, 20.0, 60.0, 200.0})
        for (const bool chroma : {true, false}) {
            char name[32];
            std::snprintf(name, sizeof name, "L = %g", level);
            cases.push_back({name, defaultPatternAt(level), chroma});
        }
    cases.push_back({"random 0-200", randomWeights(0.0, 200.0, 7), true});
    std::printf("mean / max absolute difference from the exact reference, planes Y/Cb/Cr:\n");
    std::printf("%-16s %-14s %-7s %s\n", "clip", "weights", "chroma", "exact route");
    for (const char* file : kClips) {
        const std::string path = clip(file);
        if (path.empty()) {
            if (std::string(file) == "mpeg2enc.m2v") std::printf("%-16s skipped: no mpeg2enc (mjpegtools)\n", file);
            else ADD_FAILURE() << "could not make " << file;
            continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(file) + ", " + c.name + (c.chroma ? ", chroma" : ", luma"));
            const ReferenceWeights weights = fromPublished(c.weights, c.chroma);
            const std::vector<VideoFrame> route = decodeClip(path, &weights);
            const std::vector<VideoFrame> exact = exactReferenceFrames(path, &weights);
            ASSERT_GT(exact.size(), 40u);
            const std::array<Difference, 3> d = difference(route, exact);
            std::printf("%-16s %-14s %-7s %.3f/%.3f/%.3f max %d/%d/%d\n", file, c.name.c_str(),
                        c.chroma ? "on" : "off", d[0].mean, d[1].mean, d[2].mean, d[0].max, d[1].max, d[2].max);
            for (std::size_t p = 0; p < 3; ++p) {
                EXPECT_LE(d[p].mean, 0.1) << "plane " << p;
                EXPECT_LE(d[p].max, 10) << "plane " << p;
            }
        }
    }
}

// A subject stepping down from L = 60 sees the picture change at once: the frames at 60 and at 20
// differ (with the quantiser matrices both were held at 255 and came out bit for bit the same).
TEST_F(ExactRouteTest, FramesAtSixtyAndTwentyDiffer) {
    for (const char* file : {"progressive.vob", "interlaced.vob"}) {
        SCOPED_TRACE(file);
        const std::string path = clip(file);
        ASSERT_FALSE(path.empty());
        const ReferenceWeights at60 = fromPublished(defaultPatternAt(60.0), true);
        const ReferenceWeights at20 = fromPublished(defaultPatternAt(20.0), true);
        const std::vector<VideoFrame> high = decodeClip(path, &at60), low = decodeClip(path, &at20);
        ASSERT_EQ(high.size(), low.size());
        ASSERT_GT(high.size(), 40u);
        std::size_t differing = 0;
        for (std::size_t f = 0; f < high.size(); ++f) differing += high[f].y.samples != low[f].y.samples;
        EXPECT_EQ(differing, high.size());
    }
}

// The orthonormal DCT-II coefficient (u, v) of the 8 x 8 block at (bx, by) of a plane.
double coefficient(const Plane& plane, int bx, int by, int u, int v) {
    const double pi = std::acos(-1.0);
    double sum = 0.0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            sum += plane.at(bx + x, by + y) * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
    return sum * (u == 0 ? std::sqrt(0.5) : 1.0) * (v == 0 ? std::sqrt(0.5) : 1.0) / 4.0;
}

// One coefficient weighted alone: with every weight 0 but the DC's and that of window cell (u, v),
// each block of the intra picture that opens the clip is its mean plus that one cosine, with the
// amplitude the plain decode's block has at that frequency. Catches a coefficient position mapped
// to another frequency (a transposed or unpermuted scan) and weights of 0 that leave anything.
TEST_F(ExactRouteTest, OneCoefficientAloneGivesItsBasisPicture) {
    const std::string path = std::getenv("DBG_CLIP") ? std::getenv("DBG_CLIP") : clip("progressive.vob");
    ASSERT_FALSE(path.empty());
    const std::vector<VideoFrame> plain = decodeClip(path, nullptr);
    ASSERT_FALSE(plain.empty());
    ASSERT_TRUE(plain[0].intra());
    const double pi = std::acos(-1.0);
    for (const auto& [u, v] : {std::pair{2, 1}, std::pair{1, 2}, std::pair{0, 5}}) {
        SCOPED_TRACE("cell (" + std::to_string(u) + ", " + std::to_string(v) + ")");
        WeightTable table = filled(0.0, 0.0);
        table[std::size_t(CoefficientOrder[0])] = 1.0;
        table[std::size_t(CoefficientOrder[std::size_t(8 * u + v)])] = 1.0;
        const ReferenceWeights weights = fromPublished(table, true);
        // Window cell (u, v) is the horizontal frequency u and the vertical frequency v.
        ASSERT_EQ(weights.intra[std::size_t(8 * v + u)], 1.0f);
        const std::vector<VideoFrame> route = decodeClip(path, &weights);
        ASSERT_FALSE(route.empty());
        const Plane& shown = route[0].y;
        const Plane& source = plain[0].y;
        double sum = 0.0, sumSwapped = 0.0;
        int worst = 0;
        long samples = 0;
        for (int by = 0; by + 8 <= source.height; by += 8)
            for (int bx = 0; bx + 8 <= source.width; bx += 8) {
                const double dc = coefficient(source, bx, by, 0, 0), ac = coefficient(source, bx, by, u, v);
                const double acSwapped = coefficient(source, bx, by, v, u);
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const auto basis = [&](int uu, int vv) {
                            return (uu == 0 ? std::sqrt(0.5) : 1.0) * (vv == 0 ? std::sqrt(0.5) : 1.0) / 4.0 *
                                   std::cos((2 * x + 1) * uu * pi / 16) * std::cos((2 * y + 1) * vv * pi / 16);
                        };
                        const double expected = std::clamp(dc / 8.0 + ac * basis(u, v), 0.0, 255.0);
                        const double swapped = std::clamp(dc / 8.0 + acSwapped * basis(v, u), 0.0, 255.0);
                        const double got = shown.at(bx + x, by + y);
                        sum += std::abs(got - expected);
                        sumSwapped += std::abs(got - swapped);
                        worst = std::max(worst, int(std::lround(std::abs(got - expected))));
                        ++samples;
                    }
            }
        const double mean = sum / double(samples), meanSwapped = sumSwapped / double(samples);
        std::printf("cell (%d, %d) alone: mean %.3f max %d from its basis picture; %.3f from the transposed one\n", u,
                    v, mean, worst, meanSwapped);
        // The plain decode's coefficients are the dequantized ones up to its own rounding.
        EXPECT_LE(mean, 0.3);
        EXPECT_LE(worst, 3);
        if (u != v && v != 0) {
            EXPECT_GT(meanSwapped, 5 * mean);
        }
    }
}

// Intra-coded blocks take the intra table and every other block the inter table: with the inter
// weights 0 the intra pictures are the plain decode's bit for bit and the others lose their
// residual; with the intra weights 0 (the DC too) every intra picture is black on every plane, and
// the predicted pictures after it are not. Weights of 0 on both tables leave every picture black:
// a weight of 0 removes its coefficient exactly, whatever the block.
TEST_F(ExactRouteTest, EachBlockTakesItsOwnTableAndZeroRemovesExactly) {
    for (const char* file : kClips) {
        const std::string path = clip(file);
        if (path.empty()) continue;
        SCOPED_TRACE(file);
        const std::vector<VideoFrame> plain = decodeClip(path, nullptr);
        ASSERT_GT(plain.size(), 40u);
        const ReferenceWeights interZero = fromPublished(filled(1.0, 0.0), true);
        const ReferenceWeights intraZero = fromPublished(filled(0.0, 1.0), true);
        const ReferenceWeights allZero = fromPublished(filled(0.0, 0.0), true);
        const std::vector<VideoFrame> noResidual = decodeClip(path, &interZero);
        const std::vector<VideoFrame> noIntra = decodeClip(path, &intraZero);
        const std::vector<VideoFrame> nothing = decodeClip(path, &allZero);
        ASSERT_EQ(noResidual.size(), plain.size());
        ASSERT_EQ(noIntra.size(), plain.size());
        ASSERT_EQ(nothing.size(), plain.size());
        const auto black = [](const VideoFrame& frame) {
            for (int p = 0; p < 3; ++p)
                if (std::any_of(plane(frame, p).samples.begin(), plane(frame, p).samples.end(),
                                [](uint8_t s) { return s != 0; }))
                    return false;
            return true;
        };
        std::size_t predicted = 0, residualRemoved = 0, predictedLit = 0;
        for (std::size_t f = 0; f < plain.size(); ++f) {
            SCOPED_TRACE("frame " + std::to_string(f) + " " + plain[f].pictureType);
            EXPECT_TRUE(black(nothing[f]));
            if (plain[f].intra()) {
                EXPECT_EQ(noResidual[f].y.samples, plain[f].y.samples);
                EXPECT_EQ(noResidual[f].cb.samples, plain[f].cb.samples);
                EXPECT_TRUE(black(noIntra[f]));
            } else {
                ++predicted;
                residualRemoved += noResidual[f].y.samples != plain[f].y.samples;
                predictedLit += !black(noIntra[f]);
            }
        }
        EXPECT_GT(predicted, 20u);
        EXPECT_GT(residualRemoved, predicted * 9 / 10);
        EXPECT_GT(predictedLit, predicted * 9 / 10);
    }
}

// The exact route hands out the frames FFmpeg's decoder does: as many, a frame period apart as
// FFmpeg's (at the same times where the container has time stamps: an elementary stream has none,
// and FFmpeg guesses its first one), of the same picture types, with the same sample aspect;
// decoded as coded, within a grey level or two of FFmpeg's pictures (their transforms differ in
// rounding). Catches pictures lost or doubled in the reordering, time stamps given to the wrong
// picture and planes cut wrongly.
TEST_F(ExactRouteTest, FramesComeOutAsFfmpegHandsThemOut) {
    for (const char* file : kClips) {
        const std::string path = clip(file);
        if (path.empty()) continue;
        SCOPED_TRACE(file);
        const std::vector<VideoFrame> exact = decodeClip(path, nullptr);
        const std::vector<VideoFrame> ffmpeg = decodeClip(path, nullptr, false);
        ASSERT_EQ(exact.size(), ffmpeg.size());
        ASSERT_FALSE(exact.empty());
        const bool stamped = std::string(file) != "mpeg2enc.m2v";
        for (std::size_t f = 0; f < exact.size(); ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            EXPECT_NEAR(exact[f].seconds - exact[0].seconds, ffmpeg[f].seconds - ffmpeg[0].seconds, 1e-6);
            if (stamped) {
                EXPECT_EQ(exact[f].index, ffmpeg[f].index);
            }
            EXPECT_EQ(exact[f].pictureType, ffmpeg[f].pictureType);
            EXPECT_DOUBLE_EQ(exact[f].sampleAspect, ffmpeg[f].sampleAspect);
        }
        const std::array<Difference, 3> d = difference(exact, ffmpeg);
        for (std::size_t p = 0; p < 3; ++p) EXPECT_LE(d[p].mean, 0.1) << "plane " << p;
    }
}

// Each picture says how it is to be shown, as coded: a progressive frame, or two fields with the top
// one first (mpeg2enc's interlaced clip, top field first). A display hands this on to its player
// (VLC deinterlaces only the pictures that are not progressive). Catches the flags of another
// picture than the one shown, or none at all.
TEST_F(ExactRouteTest, PicturesSayWhetherTheyAreFramesOrFields) {
    for (const auto& [file, progressive] : {std::pair{"progressive.m2v", true}, std::pair{"mpeg2enc.m2v", false}}) {
        const std::string path = clip(file);
        if (path.empty()) continue;
        SCOPED_TRACE(file);
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(in), {}};
        std::unique_ptr<ExactMpeg2Decoder> decoder = ExactMpeg2Decoder::create({});
        ASSERT_NE(decoder, nullptr);
        decoder->decode(stream);
        decoder->finish();
        int pictures = 0;
        for (ExactPicture picture; decoder->take(picture); ++pictures) {
            EXPECT_EQ(picture.progressive, progressive) << "picture " << pictures;
            EXPECT_TRUE(picture.topFieldFirst || progressive) << "picture " << pictures;
            EXPECT_EQ(picture.fields, 2) << "picture " << pictures;
        }
        EXPECT_GE(pictures, 20);
    }
}

// A seek lands where it lands on FFmpeg's decoder: on the first frame shown at or after the target,
// with its own time stamp, the frames after it following on. Program streams with open groups of
// pictures and B pictures, where a seek starts in the middle of a picture and the first time stamps
// read after it are off. Catches pictures decoded from references the decoder never had (P and B
// pictures before the first I, the B pictures before it in an open group) handed out, an I or P
// picture without a time stamp labelled as following them, and time stamps given to the wrong
// picture after a reset.
TEST_F(ExactRouteTest, SeeksLandOnTheFramesFfmpegLandsOn) {
    const std::vector<std::pair<const char*, std::vector<double>>> cases = {
        {"packed.vob", {2.0, 0.48, 1.0, 1.52, 2.4, 1.92, 0.04, 2.84}},
        {"progressive.vob", {1.0, 0.5, 1.2, 1.44, 0.52, 1.72}},
        {"interlaced.vob", {1.0, 0.3, 1.5}},
        {"mpeg1.mpg", {1.0, 0.5, 1.44}},
    };
    for (const auto& [file, targets] : cases) {
        const std::string path = clip(file);
        if (path.empty()) continue;
        SCOPED_TRACE(file);
        std::error_code error;
        auto exact = player::ClipDecoder::open(path, error, [] { return PictureWeighting{}; });
        auto ffmpeg = player::ClipDecoder::open(path, error);
        ASSERT_TRUE(exact && ffmpeg);
        ASSERT_TRUE(exact->exactRoute());
        for (const double target : targets) {
            SCOPED_TRACE("seek " + std::to_string(target));
            ASSERT_TRUE(exact->seek(target, error)) << error.message();
            ASSERT_TRUE(ffmpeg->seek(target, error)) << error.message();
            std::vector<VideoFrame> exactFrames(4), ffmpegFrames(4);
            for (std::size_t f = 0; f < 4; ++f) {
                ASSERT_TRUE(exact->next(exactFrames[f], error)) << error.message();
                ASSERT_TRUE(ffmpeg->next(ffmpegFrames[f], error)) << error.message();
                EXPECT_NEAR(exactFrames[f].seconds, ffmpegFrames[f].seconds, 1e-6) << "frame " << f;
                EXPECT_EQ(exactFrames[f].pictureType, ffmpegFrames[f].pictureType) << "frame " << f;
            }
            // Every target there is a frame's time.
            if (std::string(file) == "packed.vob") {
                EXPECT_NEAR(exactFrames[0].seconds, target, 1e-6);
            }
            const std::array<Difference, 3> d = difference(exactFrames, ffmpegFrames);
            for (std::size_t p = 0; p < 3; ++p) EXPECT_LE(d[p].mean, 0.1) << "plane " << p;
        }
    }
}

// libmpeg2's transform entry points are the process's: two decoders on two threads at once, each
// with its own weights, give the frames each gives alone.
TEST_F(ExactRouteTest, DecodersOnTwoThreadsKeepTheirOwnWeights) {
    const std::string path = std::getenv("DBG_CLIP") ? std::getenv("DBG_CLIP") : clip("progressive.vob");
    ASSERT_FALSE(path.empty());
    const ReferenceWeights high = fromPublished(defaultPatternAt(60.0), true);
    const ReferenceWeights low = fromPublished(defaultPatternAt(-20.0), false);
    const std::vector<VideoFrame> highAlone = decodeClip(path, &high), lowAlone = decodeClip(path, &low);
    for (int round = 0; round < 3; ++round) {
        std::vector<VideoFrame> highTogether, lowTogether;
        std::thread other([&] { lowTogether = decodeClip(path, &low); });
        highTogether = decodeClip(path, &high);
        other.join();
        ASSERT_EQ(highTogether.size(), highAlone.size());
        ASSERT_EQ(lowTogether.size(), lowAlone.size());
        for (std::size_t f = 0; f < highAlone.size(); ++f) {
            EXPECT_EQ(highTogether[f].y.samples, highAlone[f].y.samples) << "frame " << f;
            EXPECT_EQ(lowTogether[f].y.samples, lowAlone[f].y.samples) << "frame " << f;
            EXPECT_EQ(lowTogether[f].cb.samples, lowAlone[f].cb.samples) << "frame " << f;
        }
    }
}

// The order libmpeg2's chosen transform keeps a block in is one permutation of the natural order,
// which both of its scans follow.
TEST(ExactMpeg2Decoder, ItsScansAgreeOnTheBlockOrder) {
    const std::optional<std::array<uint8_t, 64>> naturalAt = mpeg2NaturalOrder();
    ASSERT_TRUE(naturalAt);
    std::array<uint8_t, 64> sorted = *naturalAt;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(sorted[i], i);
}

}  // namespace
}  // namespace kova::test
