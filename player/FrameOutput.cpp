/*
 * Turns a decoded frame into what the sinks need: a checksum, RGB or 32-bit pixels, a PNG file, a
 * raw plane file and text lines. Both pixel conversions go through convertFrame, which keeps its
 * scalers per thread from one frame to the next. HeadlessOutput::show is where most of this meets:
 * it logs the frame, then converts and encodes it or dumps its planes if a folder is set. Failures
 * travel up as std::error_code; show turns them into "# cannot write" log lines and carries on.
 */
#include "FrameOutput.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "ClipError.h"
#include "media/AvError.h"
#include "media/AvOwners.h"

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
        // Shares the return below with any value outside the enumeration; without a default label
        // the compiler can warn when a new state is not handled.
        case PlayState::stopped: break;
    }
    return "stopped";
}

Outline regionOutline(const PublishedValues& values, int width, int height) {
    Outline box;
    if (values.ringMode()) {
        // Half the shorter side is the most, so neither side of the box goes negative: in 640 x
        // 480 a ringWidth of 300 becomes 240 and the box is 160 x 0, which is empty.
        const int ring = std::clamp(values.ringWidth, 0, std::min(width, height) / 2);
        box = {ring, ring, width - 2 * ring, height - 2 * ring};
    } else if (values.partialMode >= 0 && values.partialMode < 4) {
        const int x = std::clamp(values.splitX, 0, width), y = std::clamp(values.splitY, 0, height);
        // Odd modes lie right of splitX, modes 2 and 3 below splitY. Mode 1 with the split at
        // (200, 100) in 640 x 480 gives x 200, y 0, w 440, h 100.
        const bool right = values.partialMode == 1 || values.partialMode == 3;
        const bool bottom = values.partialMode >= 2;
        box = {right ? x : 0, bottom ? y : 0, right ? width - x : x, bottom ? height - y : y};
    }
    return box;
}

uint32_t planesCrc(const VideoFrame& frame) {
    const AVCRC* table = av_crc_get_table(AV_CRC_32_IEEE_LE);
    // Starting from all ones and inverting at the end gives the usual CRC-32, as zlib computes it.
    // The value runs on from plane to plane, so it equals the checksum of the file dumpPlanes
    // writes for the same frame.
    uint32_t crc = 0xffffffffu;
    for (const Plane* plane : {&frame.y, &frame.cb, &frame.cr})
        crc = av_crc(table, crc, plane->samples.data(), plane->samples.size());
    return crc ^ 0xffffffffu;
}

namespace {

// Converts (and scales, bilinear) the frame into out, outStride bytes a row, in one pass.
std::error_code convertFrame(const VideoFrame& frame, AVPixelFormat format, uint8_t* out, int outStride, int outWidth,
                             int outHeight) {
    const int width = frame.y.width, height = frame.y.height;
    // One converter per thread and pixel format: the window converts on the playback thread only.
    // Freed when its thread ends (the playback thread ends with its window).
    struct Scalers {
        SwsContext* toRgb = nullptr;
        SwsContext* toXrgb = nullptr;
        ~Scalers() {
            sws_freeContext(toRgb);
            sws_freeContext(toXrgb);
        }
    };
    thread_local Scalers scalers;
    // A reference, because sws_getCachedContext may free the old context and return another: the
    // slot must take the new pointer, or the null of a failure, and never keep the freed one.
    SwsContext*& scaler = format == AV_PIX_FMT_RGB24 ? scalers.toRgb : scalers.toXrgb;
    scaler = sws_getCachedContext(scaler, width, height, AV_PIX_FMT_YUV420P, outWidth, outHeight, format,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) return ClipError::cannotScale;
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // Set for every frame: the cached context is matched by sizes, formats and flags, not by
    // range, so a clip of the same size but another range would otherwise keep the old setting.
    // The output is full range; 1 << 16 is 1.0 in 16.16 fixed point, leaving contrast and
    // saturation as they are.
    sws_setColorspaceDetails(scaler, coefficients, frame.limitedRange ? 0 : 1, coefficients, 1, 0, 1 << 16, 1 << 16);
    const uint8_t* planes[3] = {frame.y.samples.data(), frame.cb.samples.data(), frame.cr.samples.data()};
    // Rows are taken as packed, with no padding after the plane's width.
    const int strides[3] = {frame.y.width, frame.cb.width, frame.cr.width};
    uint8_t* outPlanes[1] = {out};
    const int outStrides[1] = {outStride};
    if (sws_scale(scaler, planes, strides, 0, height, outPlanes, outStrides) <= 0) return ClipError::cannotScale;
    return {};
}

}  // namespace

std::error_code frameToRgb(const VideoFrame& frame, std::vector<uint8_t>& rgb, int outWidth, int outHeight) {
    // One missing size replaces both: 320 x 0 gives the frame's own size, not a picture 320 wide.
    if (outWidth <= 0 || outHeight <= 0) {
        outWidth = frame.y.width;
        outHeight = frame.y.height;
    }
    // The cast comes first so that the product is computed in size_t rather than int.
    rgb.resize(static_cast<std::size_t>(outWidth) * outHeight * 3);
    return convertFrame(frame, AV_PIX_FMT_RGB24, rgb.data(), outWidth * 3, outWidth, outHeight);
}

std::error_code frameToXrgb(const VideoFrame& frame, std::vector<uint32_t>& pixels, int outWidth, int outHeight) {
    // Unlike frameToRgb, a size of 0 does not stand for the frame's own, so the caller passes real
    // sizes.
    pixels.resize(static_cast<std::size_t>(outWidth) * outHeight);
    // 0x00RRGGBB in the machine's byte order.
    return convertFrame(frame, AV_PIX_FMT_0RGB32, reinterpret_cast<uint8_t*>(pixels.data()), outWidth * 4, outWidth,
                        outHeight);
}

std::error_code writePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) return makeAvError(AVERROR_ENCODER_NOT_FOUND, AvStep::encode);
    const AvCodec context(avcodec_alloc_context3(codec));
    const AvFrame picture(av_frame_alloc());
    const AvPacket packet(av_packet_alloc());
    if (!context || !picture || !packet) return std::make_error_code(std::errc::not_enough_memory);
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_RGB24;
    // The encoder does not open without a time base; a single picture has no use for its value.
    context->time_base = AVRational{1, 25};
    picture->format = AV_PIX_FMT_RGB24;
    picture->width = width;
    picture->height = height;
    // Borrowed, not owned: the frame has no buffer reference, so freeing it leaves rgb alone. The
    // encoder only reads the pixels, and rgb must hold width * height * 3 bytes.
    picture->data[0] = const_cast<uint8_t*>(rgb.data());
    picture->linesize[0] = width * 3;
    int status = avcodec_open2(context.get(), codec, nullptr);
    if (status == 0) status = avcodec_send_frame(context.get(), picture.get());
    if (status == 0) status = avcodec_receive_packet(context.get(), packet.get());
    if (status != 0) return makeAvError(status, AvStep::encode);
    // Opened only once the packet exists, so a failed encoding leaves a file already at this path
    // untouched.
    UniqueFile file(std::fopen(path.c_str(), "wb"));
    if (!file) return {errno, std::generic_category()};
    if (std::fwrite(packet->data, 1, static_cast<std::size_t>(packet->size), file.get()) !=
        static_cast<std::size_t>(packet->size))
        return {errno, std::generic_category()};
    // Only the close says whether the last bytes reached the file.
    return std::fclose(file.release()) == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
}

std::unique_ptr<TimingLog> TimingLog::open(const std::string& path, std::error_code& error) {
    // Any file the user names (/dev/null too), opened as asked.
    UniqueFile file(std::fopen(path.c_str(), "w"));
    if (!file) {
        error = {errno, std::generic_category()};
        return nullptr;
    }
    std::fputs("# clip frame intended_ms handed_ms enhance_ms dropped route publication read_ms\n", file.get());
    std::fflush(file.get());
    error.clear();
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<TimingLog>(new TimingLog(std::move(file)));
}

void TimingLog::record(const FrameInfo& info, long long handedNs, long dropped) {
    std::fprintf(file_.get(), "%s %ld %.3f %.3f %.3f %ld %s %ld %.3f\n", info.clip.c_str(), info.frameIndex,
                 info.intendedNs / 1e6, handedNs / 1e6, info.enhanceNs / 1e6, dropped, info.routeName(), info.carries,
                 info.weightsReadNs / 1e6);
    // Flushed line by line, so the log can be followed while playing and keeps its lines if the
    // process dies.
    std::fflush(file_.get());
}

namespace {

// The frame's three planes one after the other, as they are in memory.
std::error_code dumpPlanes(const VideoFrame& frame, const std::string& path) {
    UniqueFile file(std::fopen(path.c_str(), "wb"));
    if (!file) return {errno, std::generic_category()};
    for (const Plane* plane : {&frame.y, &frame.cb, &frame.cr})
        if (std::fwrite(plane->samples.data(), 1, plane->samples.size(), file.get()) != plane->samples.size())
            return {errno, std::generic_category()};
    // release() gives up ownership first, so that the handle's destructor does not close the file
    // again.
    return std::fclose(file.release()) == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
}

}  // namespace

void HeadlessOutput::show(const VideoFrame& frame, const FrameInfo& info) {
    // Taken before any conversion or file writing, so that their time does not count in the
    // frame's handed_ms.
    if (timing_) timing_->record(info, monotonicNanoseconds(), info.dropped);
    ++shown_;
    std::fprintf(log_,
                 "frame %ld clip=%s t=%.3f index=%ld type=%c weights=%s chroma=%d L=%.2f pub=%ld crc=%08x "
                 "source_crc=%08x dropped=%ld read_ns=%lld sar=%.4f route=%s carries=%ld\n",
                 shown_, info.clip.c_str(), info.seconds, info.frameIndex, info.pictureType, info.weightsName(),
                 info.hasWeights ? info.values.enhanceChroma : 0, info.level, info.publications, info.crc,
                 info.sourceCrc, info.dropped, info.weightsReadNs, info.sampleAspect, info.routeName(), info.carries);
    std::fflush(log_);
    // Named by the index in the clip, not by shown_: a frame shown again after a seek overwrites
    // its earlier file.
    const std::string name = std::to_string(info.frameIndex);
    if (!pngFolder_.empty()) {
        const std::string path = pngFolder_ + "/" + name + ".png";
        std::error_code error = frameToRgb(frame, rgb_);
        if (!error) error = writePng(path, rgb_, frame.y.width, frame.y.height);
        if (error) std::fprintf(log_, "# cannot write %s: %s\n", path.c_str(), error.message().c_str());
    }
    if (!dumpFolder_.empty()) {
        const std::string path = dumpFolder_ + "/" + name + ".yuv";
        if (const std::error_code error = dumpPlanes(frame, path))
            std::fprintf(log_, "# cannot write %s: %s\n", path.c_str(), error.message().c_str());
    }
}

void HeadlessOutput::stateChanged(const FrameInfo& info) {
    // Uses the plain state name, so a clip that ran to its end is logged as "stopped", without the
    // "at end" of stateName.
    std::fprintf(log_, "# %s %s at %.3f\n", playStateName(info.state), info.clip.c_str(), info.seconds);
    std::fflush(log_);
}

}  // namespace kova::player
