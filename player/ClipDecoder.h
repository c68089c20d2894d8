// One clip opened with libavformat and decoded with libavcodec, handed out frame by frame in
// presentation order as 8-bit 4:2:0 planes (converted with libswscale when the clip is coded in
// another layout), with the picture type the decoder reported.
//
// An MPEG-1/2 clip (4:2:0) can take the exact route: its packets, still read with libavformat, are
// decoded by ExactMpeg2Decoder, which weights every dequantized coefficient of each picture with the
// weights it asks for as that picture's header is decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "decoder/DctEnhance.h"
#include "decoder/ExactMpeg2Decoder.h"
#include "media/AvOwners.h"

struct SwsContext;

namespace kova::player {

struct VideoFrame {
    Plane y, cb, cr;        // chroma planes (width + 1) / 2 x (height + 1) / 2
    double seconds = 0.0;   // presentation time from the start of the clip
    char pictureType = '?';  // 'I', 'P', 'B', ... as the decoder reported it
    long index = 0;          // frame number from the start of the clip: seconds times the frame rate
    bool limitedRange = true;  // video levels (16..235) rather than full range
    double sampleAspect = 1.0;  // width of a stored pixel on screen over its height
    // On the exact route, the tag of the weights the picture was decoded with; -1 on the picture
    // route.
    long long tag = -1;

    bool intra() const { return pictureType == 'I'; }
};

class ClipDecoder {
public:
    // Null with error set when the file cannot be opened or holds no video (the system's reasons,
    // FFmpeg's, or ClipError). With weights, an MPEG-1/2 clip in 4:2:0 takes the exact route,
    // asking for each picture's weights as it is decoded (other clips never do).
    [[nodiscard]] static std::unique_ptr<ClipDecoder> open(const std::string& path, std::error_code& error,
                                                           ExactMpeg2Decoder::WeightsForPicture weights = {});
    ~ClipDecoder();
    ClipDecoder(const ClipDecoder&) = delete;
    ClipDecoder& operator=(const ClipDecoder&) = delete;

    double frameRate() const { return frameRate_; }
    bool exactRoute() const { return exact_ != nullptr; }
    double durationSeconds() const { return durationSeconds_; }

    // Positions the clip so that the next frame is the first one shown at or after `seconds`.
    [[nodiscard]] bool seek(double seconds, std::error_code& error);
    // The next frame; false at the end of the clip (error empty) or when decoding failed.
    [[nodiscard]] bool next(VideoFrame& frame, std::error_code& error);

private:
    ClipDecoder() = default;
    // Decodes the next picture into decoded_, its time into lastSeconds_; false at the end (error
    // empty) or on failure.
    [[nodiscard]] bool receive(std::error_code& error);
    [[nodiscard]] bool receiveExact();
    // Whether decoding goes on after a packet was sent with the given result (error: why not).
    [[nodiscard]] static bool sent(int status, std::error_code& error);
    [[nodiscard]] bool convert(VideoFrame& frame);
    void takeExact(VideoFrame& frame);

    AvInput format_;
    AvCodec codec_;
    AvFrame decoded_;
    AvPacket packet_;
    std::unique_ptr<ExactMpeg2Decoder> exact_;
    ExactPicture picture_;  // the exact route's picture that next() hands out
    double sampleAspect_ = 1.0;  // the exact route's, from the stream
    SwsContext* scaler_ = nullptr;
    int stream_ = -1;
    double timeBase_ = 0.0;
    long long startPts_ = 0;
    double frameRate_ = 25.0;
    double durationSeconds_ = 0.0;
    double skipBefore_ = 0.0;
    double lastSeconds_ = -1.0;
    bool draining_ = false;
    bool held_ = false;  // decoded_ holds a picture that next() has not handed out yet
};

}  // namespace kova::player
