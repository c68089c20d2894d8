// What the stand-in does with a frame once the weights are applied: the facts shown with it, the
// sink interface (the window or the headless log), and the conversions both need: a checksum of the
// planes, RGB for the screen, PNG files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ClipDecoder.h"
#include "core/platform/UniqueHandles.h"
#include "core/platform/Clock.h"
#include "decoder/BlockReader.h"

namespace kova::player {

enum class PlayState { stopped, playing, paused };
const char* playStateName(PlayState state);

struct FrameInfo {
    std::string clip;
    PlayState state = PlayState::stopped;
    bool atEnd = false;             // stopped because the clip ended or a seek went past its end
    double seconds = 0.0;
    long frameIndex = 0;
    char pictureType = '?';
    double sampleAspect = 1.0;      // of the frame shown (VideoFrame::sampleAspect)
    bool intraWeights = false;      // the picture route applied the intra table (else the inter one)
    bool exactRoute = false;        // the decoder weighted each block's coefficients
    long carries = 0;               // the publication whose weights the frame shows (1, 2, ...); 0 none
    bool hasWeights = false;        // false until a publication has been read
    PublishedValues values;         // the publication applied (region shown, not applied)
    double level = 1.0;             // the level L as far as the weights tell it (levelFromWeights)
    std::string source;             // what the weights are read from
    std::string sourceStatus;       // empty while the source reads well
    long publications = 0;          // publications taken so far
    long dropped = 0;               // frames not shown in time so far
    uint32_t crc = 0;               // of the planes shown
    uint32_t sourceCrc = 0;         // of the planes as decoded
    long long weightsReadNs = 0;    // CLOCK_MONOTONIC when the weights this frame carries were read
    long long intendedNs = 0;       // when the frame is due on the playback clock (CLOCK_MONOTONIC)
    long long enhanceNs = 0;        // time spent applying the weights to it

    const char* stateName() const { return atEnd ? "stopped at end" : playStateName(state); }
    const char* weightsName() const {
        return !hasWeights ? "none" : exactRoute ? "by-block" : intraWeights ? "intra" : "inter";
    }
    const char* routeName() const { return exactRoute ? "exact" : "pictures"; }
};

// The region parameters as a rectangle in picture pixels, for drawing only. Ring: the inner edge of
// a band ringWidth wide along the picture's sides. Corner mode 0..3 (top left, top right, bottom
// left, bottom right): the part of the picture on that corner's side of the split lines x = splitX
// and y = splitY, measured from the top left. Empty (w or h 0) when the parameters leave nothing.
struct Outline {
    int x = 0, y = 0, w = 0, h = 0;
};
Outline regionOutline(const PublishedValues& values, int width, int height);

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // The work on a frame that can be done before it is due (its conversion for the screen); show
    // follows with the same frame at its time, unless it is dropped meanwhile.
    virtual void prepare(const VideoFrame&, const FrameInfo&) {}
    // How long the sink's preparation of the last frame went on after prepare returned (on
    // another thread), in ns: the player starts that much earlier.
    virtual long long preparationNs() const { return 0; }
    // How long the sink usually takes from show to the frame handed to the screen (a window's
    // paint), in ns: the player calls show that much before the frame is due.
    virtual long long handOverNs() const { return 0; }
    virtual void show(const VideoFrame& frame, const FrameInfo& info) = 0;
    // Playback stopped, paused or started without a new frame.
    virtual void stateChanged(const FrameInfo& info) = 0;
    // Whether the sink reads the frames' checksums (FrameInfo's crc and sourceCrc): two passes
    // over every frame, which the player makes only for a sink that logs them.
    virtual bool wantsChecksums() const { return false; }
};

uint32_t planesCrc(const VideoFrame& frame);

// Interleaved 8-bit RGB of the frame, video or full range as the clip says: outWidth * outHeight * 3
// bytes, scaled (bilinear) to that size; the frame's own size when they are 0.
[[nodiscard]] std::error_code frameToRgb(const VideoFrame& frame, std::vector<uint8_t>& rgb, int outWidth = 0,
                                         int outHeight = 0);
// The same as 32-bit pixels 0x00RRGGBB in the machine's byte order (cairo's RGB24), as the screen
// takes them without another copy: outWidth * outHeight pixels.
// Either fails (ClipError::cannotScale) only when the converter cannot be made or does not convert.
[[nodiscard]] std::error_code frameToXrgb(const VideoFrame& frame, std::vector<uint32_t>& pixels, int outWidth,
                                          int outHeight);

// Writes the picture as a PNG file; why not, when it cannot.
[[nodiscard]] std::error_code writePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height);

// One line per frame handed to the screen, for measuring how well frames keep their time and how
// soon a publication reaches the screen: "clip frame intended_ms handed_ms enhance_ms dropped route
// publication read_ms", times on CLOCK_MONOTONIC (read_ms: when the weights the frame carries were
// read).
class TimingLog {
public:
    // Null with error set when the file cannot be made.
    [[nodiscard]] static std::unique_ptr<TimingLog> open(const std::string& path, std::error_code& error);
    TimingLog(const TimingLog&) = delete;
    TimingLog& operator=(const TimingLog&) = delete;
    // dropped: the frames not shown so far, the player's and the screen's.
    void record(const FrameInfo& info, long long handedNs, long dropped);

private:
    explicit TimingLog(UniqueFile file) : file_(std::move(file)) {}
    UniqueFile file_;
};

// The headless sink: one line per frame shown, and the PNG or raw files asked for.
class HeadlessOutput : public FrameSink {
public:
    HeadlessOutput(std::FILE* log, std::string pngFolder, std::string dumpFolder, TimingLog* timing = nullptr)
        : log_(log), pngFolder_(std::move(pngFolder)), dumpFolder_(std::move(dumpFolder)), timing_(timing) {}
    void show(const VideoFrame& frame, const FrameInfo& info) override;
    void stateChanged(const FrameInfo& info) override;
    bool wantsChecksums() const override { return true; }

private:
    std::FILE* log_;
    std::string pngFolder_;
    std::string dumpFolder_;
    TimingLog* timing_;
    std::vector<uint8_t> rgb_;
    long shown_ = 0;
};

}  // namespace kova::player
