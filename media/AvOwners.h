// Owners of what the FFmpeg libraries hand out: whatever path a function leaves by, each is freed
// with the call FFmpeg asks for.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kova {

struct AvInputCloser {
    void operator()(AVFormatContext* format) const noexcept { avformat_close_input(&format); }
};
struct AvCodecFreer {
    void operator()(AVCodecContext* codec) const noexcept { avcodec_free_context(&codec); }
};
struct AvFrameFreer {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
struct AvPacketFreer {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};

using AvInput = std::unique_ptr<AVFormatContext, AvInputCloser>;
using AvCodec = std::unique_ptr<AVCodecContext, AvCodecFreer>;
using AvFrame = std::unique_ptr<AVFrame, AvFrameFreer>;
using AvPacket = std::unique_ptr<AVPacket, AvPacketFreer>;

}  // namespace kova
