#include "ClipProbe.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "core/platform/CheckedOpen.h"
#include "media/AvError.h"
#include "media/AvOwners.h"

namespace kova::vlcfilter {

namespace {

// Packets read at most while looking for the first picture: a clip that needs more decodes nothing
// a subject would see in time.
constexpr int kPacketsForFirstPicture = 2000;

}  // namespace

ClipProbe probeClip(const std::string& path) {
    ClipProbe probe;
    // The file checked is the file read: its descriptor is handed to the library by /proc.
    std::error_code refused;
    const UniqueFd fd = openRegularFileDescriptor(path, refused);
    if (!fd) {
        probe.problem = "not a readable regular file";
        return probe;
    }
    AVFormatContext* opened = nullptr;
    const std::string url = "file:/proc/self/fd/" + std::to_string(fd.get());
    if (const int error = avformat_open_input(&opened, url.c_str(), nullptr, nullptr); error < 0) {
        probe.problem = avErrorText(error);
        return probe;
    }
    const AvInput format(opened);
    if (const int error = avformat_find_stream_info(format.get(), nullptr); error < 0) {
        probe.problem = "cannot read its streams: " + avErrorText(error);
        return probe;
    }
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) {
        probe.problem = "no video it can decode";
        return probe;
    }
    if (format->duration > 0) probe.seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    const AvCodec codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        probe.problem = std::string("its ") + decoder->name + " video cannot be decoded";
        return probe;
    }
    const AvFrame picture(av_frame_alloc());
    const AvPacket packet(av_packet_alloc());
    for (int read = 0; read < kPacketsForFirstPicture && av_read_frame(format.get(), packet.get()) >= 0; ++read) {
        const bool ours = packet->stream_index == stream;
        const bool sent = ours && avcodec_send_packet(codec.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        if (sent && avcodec_receive_frame(codec.get(), picture.get()) >= 0) {
            probe.decodes = true;
            return probe;
        }
    }
    // The decoder may hold the only picture until it is told the stream has ended.
    avcodec_send_packet(codec.get(), nullptr);
    probe.decodes = avcodec_receive_frame(codec.get(), picture.get()) >= 0;
    if (!probe.decodes) probe.problem = "no picture of it decodes";
    return probe;
}

}  // namespace kova::vlcfilter
