// kova-vlc-frames: the VLC filter tests' helper. It writes the blocks they publish and compares the
// raw 4:2:0 frames VLC wrote with those of the player stand-in or of VLC without the filter.
//   kova-vlc-frames block LEVEL CHROMA       the start-up pattern at LEVEL as the editor publishes
//                                            it (1024 bytes, zero after the text) on standard output
//   kova-vlc-frames ones CHROMA              the same with every weight 1
//   kova-vlc-frames values DIR LEVEL CHROMA  the start-up pattern at LEVEL as the three value files
//   kova-vlc-frames match A B WIDTH HEIGHT [TOLERANCE]
//                                            every frame of A but at most two equals (within
//                                            TOLERANCE per sample, 1 unless given) a frame of B, in
//                                            B's order
//   kova-vlc-frames count A WIDTH HEIGHT     the number of frames in A
//   kova-vlc-frames differ A B WIDTH HEIGHT  no frame of A equals a frame of B (the filter acted)
//   kova-vlc-frames step A WIDTH HEIGHT      A shows one picture, then from a frame on another one:
//                                            prints that frame's index; exits 1 if A changes again
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"
#include "core/startup/Startup.h"
#include "core/state/DefaultPattern.h"
#include "core/state/RunLog.h"

#include <unistd.h>

namespace {

std::vector<std::string> framesOf(const char* path, int width, int height) {
    std::ifstream in(path, std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), {}};
    const std::size_t bytes = std::size_t(width) * height + 2 * (std::size_t(width / 2) * (height / 2));
    std::vector<std::string> frames;
    // VLC's yuv output writes a YUV4MPEG2 stream: a header line, then "FRAME\n" before each frame.
    if (all.compare(0, 5, "I420 ") == 0 || all.compare(0, 10, "YUV4MPEG2 ") == 0) {
        std::size_t at = all.find('\n');
        while (at != std::string::npos && all.compare(at + 1, 6, "FRAME\n") == 0 && at + 7 + bytes <= all.size()) {
            frames.push_back(all.substr(at + 7, bytes));
            at += 6 + bytes;
        }
        return frames;
    }
    for (std::size_t at = 0; at + bytes <= all.size(); at += bytes) frames.push_back(all.substr(at, bytes));
    return frames;
}

int difference(const std::string& a, const std::string& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i]))));
    return worst;
}

void setState(kova::EnhancementState& state, double level, bool chroma) {
    kova::setStartupDefaults(state);
    kova::applyDefaultPattern(state);
    state.levelL = level;
    state.enhanceChroma = chroma;
}

int writeBlock(const kova::EnhancementState& state, const kova::WeightTable& weights) {
    std::string block(kova::kSectionSize, '\0');
    char composed[kova::kSectionSize] = {};
    const std::size_t length = kova::composeSharedBlock(state, weights, composed);
    std::copy_n(composed, length, block.begin());
    std::fwrite(block.data(), 1, block.size(), stdout);
    return 0;
}

int usage() {
    std::fputs("usage: kova-vlc-frames block LEVEL CHROMA | ones CHROMA | values DIR LEVEL CHROMA |\n"
               "       match A B WIDTH HEIGHT [TOLERANCE] | differ A B WIDTH HEIGHT | count A WIDTH HEIGHT | step A WIDTH HEIGHT\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "block") {
        kova::EnhancementState state;
        setState(state, std::atof(args[1].c_str()), args[2] == "1");
        return writeBlock(state, kova::computeWeights(state));
    }
    if (args.size() == 2 && args[0] == "ones") {
        kova::WeightTable ones;
        ones.fill(1.0);
        kova::EnhancementState state;
        setState(state, 1.0, args[1] == "1");
        return writeBlock(state, ones);
    }
    if (args.size() == 4 && args[0] == "values") {
        kova::EnhancementState state;
        kova::PublicationOutputs outputs;
        setState(state, std::atof(args[2].c_str()), args[3] == "1");
        state.writeToSharedMemory = false;
        // The editor writes its value files below its working directory, as "C:/...".
        if (chdir(args[1].c_str()) != 0 || kova::ensureDriveFolder()) return 1;
        return kova::publishWeights(state, outputs) ? 1 : 0;
    }
    const bool withTolerance = args.size() == 6 && args[0] == "match";
    if ((args.size() == 5 || withTolerance) && (args[0] == "match" || args[0] == "differ")) {
        const int tolerance = withTolerance ? std::atoi(args[5].c_str()) : 1;
        const int width = std::atoi(args[3].c_str()), height = std::atoi(args[4].c_str());
        const std::vector<std::string> a = framesOf(args[1].c_str(), width, height);
        const std::vector<std::string> b = framesOf(args[2].c_str(), width, height);
        if (a.empty() || b.empty()) {
            std::fprintf(stderr, "no frames: %zu in %s, %zu in %s\n", a.size(), args[1].c_str(), b.size(), args[2].c_str());
            return 1;
        }
        if (args[0] == "differ") {
            for (std::size_t i = 0; i < a.size(); ++i)
                for (const std::string& other : b)
                    if (difference(a[i], other) <= 1) {
                        std::fprintf(stderr, "frame %zu of %s is one of %s\n", i, args[1].c_str(), args[2].c_str());
                        return 1;
                    }
            std::printf("none of the %zu frames is one of the %zu others\n", a.size(), b.size());
            return 0;
        }
        // The player's last picture may still be on screen when VLC ends: two frames of A may be
        // missing from B, but every frame found must come in B's order.
        std::size_t next = 0, missing = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            std::size_t j = next;
            while (j < b.size() && difference(a[i], b[j]) > tolerance) ++j;
            if (j == b.size()) {
                int closest = 256;
                for (const std::string& other : b) closest = std::min(closest, difference(a[i], other));
                std::fprintf(stderr, "frame %zu of %s matches no frame of %s from %zu on (closest differs by %d)\n", i,
                             args[1].c_str(), args[2].c_str(), next, closest);
                if (++missing > 2) return 1;
                continue;
            }
            next = j;
        }
        std::printf("%zu of %zu frames are among the %zu others, in order\n", a.size() - missing, a.size(), b.size());
        return 0;
    }
    if (args.size() == 4 && args[0] == "count") {
        std::printf("%zu\n", framesOf(args[1].c_str(), std::atoi(args[2].c_str()), std::atoi(args[3].c_str())).size());
        return 0;
    }
    if (args.size() == 4 && args[0] == "step") {
        const std::vector<std::string> a = framesOf(args[1].c_str(), std::atoi(args[2].c_str()), std::atoi(args[3].c_str()));
        std::size_t step = 0;
        for (std::size_t i = 1; i < a.size(); ++i) {
            const bool changed = difference(a[i], a[i - 1]) > 1;
            if (changed && step != 0) {
                std::fprintf(stderr, "the frames change again at %zu after %zu\n", i, step);
                return 1;
            }
            if (changed) step = i;
        }
        if (step == 0) {
            std::fprintf(stderr, "the %zu frames never change\n", a.size());
            return 1;
        }
        std::printf("%zu\n", step);
        return 0;
    }
    return usage();
}
