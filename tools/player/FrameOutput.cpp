/*
 * Turns decoded 4:2:0 frames into what can be seen or checked: RGB pixels, PNG files, plane
 * checksums, log lines and the outline of the enhanced region. Both RGB conversions go through one
 * scaling helper that keeps its converters between calls. The headless output ties the parts
 * together: for each frame it records the timing first, then writes the log line, then the
 * optional picture files.
 */
#include "FrameOutput.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/crc.h>
#include <libswscale/swscale.h>
}

namespace kova::player {

const char* playStateName(PlayState state) {
    switch (state) {
        case PlayState::playing: return "playing";
        case PlayState::paused: return "paused";
        case PlayState::stopped: break;
    }
    return "stopped";
}

// The ring is looked at first, then the partial modes 0 to 3; with neither, the box keeps its
// default value. Modes 1 and 3 take the part right of splitX, modes 2 and 3 the part below splitY.
// In a 720 x 576 picture split at 400, 300, mode 3 gives x 400, y 300, width 320, height 276.
Outline regionOutline(const PublishedValues& values, int width, int height) {
    Outline box;
    if (values.ringMode()) {
        // Held to half the shorter side, so that the box never gets a negative size: a ring of 400
        // in 720 x 576 becomes 288 and leaves a box 144 wide and 0 high.
        const int ring = std::clamp(values.ringWidth, 0, std::min(width, height) / 2);
        box = {ring, ring, width - 2 * ring, height - 2 * ring};
    } else if (values.partialMode >= 0 && values.partialMode < 4) {
        const int x = std::clamp(values.splitX, 0, width), y = std::clamp(values.splitY, 0, height);
        const bool right = values.partialMode == 1 || values.partialMode == 3;
        const bool bottom = values.partialMode >= 2;
        box = {right ? x : 0, bottom ? y : 0, right ? width - x : x, bottom ? height - y : y};
    }
    return box;
}

// The three planes are summed as one run of bytes, Y then Cb then Cr. The start value and the
// final inversion are done here because av_crc does neither; with them the result is the common
// CRC-32 that zlib also computes.
uint32_t planesCrc(const VideoFrame& frame) {
    const AVCRC* table = av_crc_get_table(AV_CRC_32_IEEE_LE);
    uint32_t crc = 0xffffffffu;
    for (const Plane* plane : {&frame.y, &frame.cb, &frame.cr})
        crc = av_crc(table, crc, plane->samples.data(), plane->samples.size());
    return crc ^ 0xffffffffu;
}

namespace {

// Converts (and scales, bilinear) the frame into out, outStride bytes a row, in one pass.
void convertFrame(const VideoFrame& frame, AVPixelFormat format, uint8_t* out, int outStride, int outWidth,
                  int outHeight) {
    const int width = frame.y.width, height = frame.y.height;
    // One converter per thread and pixel format: the window converts on the playback thread only.
    thread_local SwsContext* toRgb = nullptr;
    thread_local SwsContext* toXrgb = nullptr;
    // A reference, because the call below may free the old converter and return another; the new
    // pointer must land in the thread's own variable.
    SwsContext*& scaler = format == AV_PIX_FMT_RGB24 ? toRgb : toXrgb;
    scaler = sws_getCachedContext(scaler, width, height, AV_PIX_FMT_YUV420P, outWidth, outHeight, format,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) return;
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // Set on every call, since the range can differ between frames while the cached converter
    // stays the same. Source range 0 is limited and 1 is full; the output is full range.
    // Brightness 0 and 1 << 16 for contrast and saturation (1.0 in 16.16 fixed point) leave the
    // picture unchanged.
    sws_setColorspaceDetails(scaler, coefficients, frame.limitedRange ? 0 : 1, coefficients, 1, 0, 1 << 16, 1 << 16);
    const uint8_t* planes[3] = {frame.y.samples.data(), frame.cb.samples.data(), frame.cr.samples.data()};
    const int strides[3] = {frame.y.width, frame.cb.width, frame.cr.width};
    uint8_t* outPlanes[1] = {out};
    const int outStrides[1] = {outStride};
    sws_scale(scaler, planes, strides, 0, height, outPlanes, outStrides);
}

}  // namespace

// A width or height of 0 or less selects the frame's own size, which also keeps the scaler from
// changing the picture's dimensions.
void frameToRgb(const VideoFrame& frame, std::vector<uint8_t>& rgb, int outWidth, int outHeight) {
    if (outWidth <= 0 || outHeight <= 0) {
        outWidth = frame.y.width;
        outHeight = frame.y.height;
    }
    rgb.resize(static_cast<std::size_t>(outWidth) * outHeight * 3);
    convertFrame(frame, AV_PIX_FMT_RGB24, rgb.data(), outWidth * 3, outWidth, outHeight);
}

// Takes the size as given, with no fallback to the frame's own. Rows are packed at four bytes a
// pixel.
void frameToXrgb(const VideoFrame& frame, std::vector<uint32_t>& pixels, int outWidth, int outHeight) {
    pixels.resize(static_cast<std::size_t>(outWidth) * outHeight);
    // 0x00RRGGBB in the machine's byte order.
    convertFrame(frame, AV_PIX_FMT_0RGB32, reinterpret_cast<uint8_t*>(pixels.data()), outWidth * 4, outWidth,
                 outHeight);
}

bool writePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool written = false;
    if (context && picture && packet) {
        context->width = width;
        context->height = height;
        context->pix_fmt = AV_PIX_FMT_RGB24;
        context->time_base = AVRational{1, 25};
        picture->format = AV_PIX_FMT_RGB24;
        picture->width = width;
        picture->height = height;
        // The picture only borrows the caller's pixels: no buffer reference is set, so
        // av_frame_free leaves them alone. Rows must be packed, width * 3 bytes each.
        picture->data[0] = const_cast<uint8_t*>(rgb.data());
        picture->linesize[0] = width * 3;
        if (avcodec_open2(context, codec, nullptr) == 0 && avcodec_send_frame(context, picture) == 0 &&
            avcodec_receive_packet(context, packet) == 0) {
            if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
                written = std::fwrite(packet->data, 1, static_cast<std::size_t>(packet->size), file) ==
                          static_cast<std::size_t>(packet->size);
                // fclose comes first in the expression so that it runs even after a short write.
                // Its result counts because buffered bytes may reach the disk only then.
                written = std::fclose(file) == 0 && written;
            }
        }
    }
    // The free functions accept null, so this one path cleans up after a failure at any step
    // above.
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&context);
    if (!written) error = "cannot write " + path;
    return written;
}

std::unique_ptr<TimingLog> TimingLog::open(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::fputs("# clip frame intended_ms handed_ms enhance_ms dropped route publication read_ms\n", file);
    std::fflush(file);
    return std::unique_ptr<TimingLog>(new TimingLog(file));
}

TimingLog::~TimingLog() { std::fclose(file_); }

// A line about the limits is written only when they change, so it applies to the frames below it
// until the next one. Times arrive in nanoseconds and are printed in milliseconds: 1500000 gives
// 1.500.
void TimingLog::record(const FrameInfo& info, long long handedNs, long dropped) {
    if (info.limits != limits_) {
        limits_ = info.limits;
        std::fprintf(file_, "# %s\n", limits_.empty() ? "the decoder's matrices carry all the weights again" : limits_.c_str());
    }
    std::fprintf(file_, "%s %ld %.3f %.3f %.3f %ld %s %ld %.3f\n", info.clip.c_str(), info.frameIndex,
                 info.intendedNs / 1e6, handedNs / 1e6, info.enhanceNs / 1e6, dropped, info.routeName(), info.carries,
                 info.weightsReadNs / 1e6);
    std::fflush(file_);
}

void HeadlessOutput::show(const VideoFrame& frame, const FrameInfo& info) {
    // Taken before any logging or file writing, so that the time handed over does not include that
    // work.
    if (timing_) timing_->record(info, monotonicNanoseconds(), info.dropped);
    ++shown_;
    std::fprintf(log_,
                 "frame %ld clip=%s t=%.3f index=%ld type=%c weights=%s chroma=%d L=%.2f pub=%ld crc=%08x "
                 "source_crc=%08x dropped=%ld read_ns=%lld sar=%.4f route=%s carries=%ld\n",
                 shown_, info.clip.c_str(), info.seconds, info.frameIndex, info.pictureType, info.weightsName(),
                 info.hasWeights ? info.values.enhanceChroma : 0, info.level, info.publications, info.crc,
                 info.sourceCrc, info.dropped, info.weightsReadNs, info.sampleAspect, info.routeName(), info.carries);
    std::fflush(log_);
    // Files are named after the frame's number in the clip, not the count of frames shown, so
    // showing a frame again overwrites its file.
    const std::string name = std::to_string(info.frameIndex);
    std::string error;
    if (!pngFolder_.empty()) {
        frameToRgb(frame, rgb_);
        if (!writePng(pngFolder_ + "/" + name + ".png", rgb_, frame.y.width, frame.y.height, error))
            std::fprintf(log_, "# %s\n", error.c_str());
    }
    if (!dumpFolder_.empty()) {
        if (std::FILE* file = std::fopen((dumpFolder_ + "/" + name + ".yuv").c_str(), "wb")) {
            // Raw planes without a header: a 720 x 576 frame gives 414720 bytes of Y and 103680
            // each of Cb and Cr, 622080 in all. The reader must know the size.
            for (const Plane* plane : {&frame.y, &frame.cb, &frame.cr})
                std::fwrite(plane->samples.data(), 1, plane->samples.size(), file);
            std::fclose(file);
        }
    }
}

void HeadlessOutput::stateChanged(const FrameInfo& info) {
    std::fprintf(log_, "# %s %s at %.3f\n", playStateName(info.state), info.clip.c_str(), info.seconds);
    std::fflush(log_);
}

}  // namespace kova::player
