// What differs between the FFmpeg releases the programs are built against (5 on Debian 12, 7 on
// Debian 13), in this one place: the code that decodes calls these and names no version.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kova {

// A number that goes into the decoder with a packet and comes out with each frame decoded from it
// (frames leave in display order, packets enter in decode order). FFmpeg 6 and later carry the
// packet's own opaque field over when asked to; FFmpeg 5 carries the context's reordered_opaque as
// it was when the packet was sent (removed in FFmpeg 7).
#if defined(AV_CODEC_FLAG_COPY_OPAQUE)
#define KOVA_AV_PACKET_OPAQUE 1
#else
#define KOVA_AV_PACKET_OPAQUE 0
#endif

// Before avcodec_open2: asks the decoder to carry the tags over.
inline void avCarryPacketTags(AVCodecContext* codec) {
#if KOVA_AV_PACKET_OPAQUE
    codec->flags |= AV_CODEC_FLAG_COPY_OPAQUE;
#else
    (void)codec;
#endif
}

// Just before the packet is sent.
inline void avTagPacket(AVCodecContext* codec, AVPacket* packet, long long tag) {
#if KOVA_AV_PACKET_OPAQUE
    (void)codec;
    packet->opaque = reinterpret_cast<void*>(static_cast<std::intptr_t>(tag));
#else
    (void)packet;
    codec->reordered_opaque = tag;
#endif
}

[[nodiscard]] inline long long avFrameTag(const AVFrame* frame) {
#if KOVA_AV_PACKET_OPAQUE
    return static_cast<long long>(reinterpret_cast<std::intptr_t>(frame->opaque));
#else
    return frame->reordered_opaque;
#endif
}

}  // namespace kova
