#include "ClipDecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace kova::player {

namespace {

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

const char* fileKind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a folder";
    return "not a regular file";
}

char pictureTypeLetter(AVPictureType type) {
    const char letter = av_get_picture_type_char(type);
    return letter == '?' ? '?' : letter;
}

}  // namespace

std::unique_ptr<ClipDecoder> ClipDecoder::open(const std::string& path, std::string& error,
                                              PacketRewriter* rewriter) {
    std::unique_ptr<ClipDecoder> clip(new ClipDecoder);
    // Opened without blocking and checked first: reading a FIFO or a device would wait for ever.
    // The library then opens the very file checked, through its descriptor, not the name again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = std::string(fileKind(info.st_mode)) + ", not a clip file";
        ::close(fd);
        return nullptr;
    }
    // "file:" keeps a name such as "C:/video/10.VOB" from being read as a protocol "C". Without
    // /proc (a bare chroot) the name is opened again.
    const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
    const std::string url = "file:" + (::access(descriptor.c_str(), R_OK) == 0 ? descriptor : path);
    int status = avformat_open_input(&clip->format_, url.c_str(), nullptr, nullptr);
    ::close(fd);
    if (status < 0) {
        error = avError(status);
        return nullptr;
    }
    if ((status = avformat_find_stream_info(clip->format_, nullptr)) < 0) {
        error = "cannot read the streams: " + avError(status);
        return nullptr;
    }
    const AVCodec* codec = nullptr;
    clip->stream_ = av_find_best_stream(clip->format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (clip->stream_ < 0 || !codec) {
        error = "no video stream it can decode";
        return nullptr;
    }
    AVStream* stream = clip->format_->streams[clip->stream_];
    const bool mpeg12 = codec->id == AV_CODEC_ID_MPEG1VIDEO || codec->id == AV_CODEC_ID_MPEG2VIDEO;
    AVDictionary* options = nullptr;
    if (rewriter && mpeg12) {
        clip->rewriter_ = rewriter;
        // Weighted coefficients can pass what the default integer transform holds; the float one
        // takes any.
        av_dict_set(&options, "idct", "faani", 0);
    }
    clip->codec_ = avcodec_alloc_context3(codec);
    status = !clip->codec_ || avcodec_parameters_to_context(clip->codec_, stream->codecpar) < 0
                 ? -1
                 : avcodec_open2(clip->codec_, codec, &options);
    av_dict_free(&options);
    if (status < 0) {
        error = "cannot open the " + std::string(codec->name) + " decoder";
        return nullptr;
    }
    if (clip->rewriter_ && clip->codec_->extradata_size > 0)
        clip->rewriter_->headers({clip->codec_->extradata, std::size_t(clip->codec_->extradata_size)});
    clip->timeBase_ = av_q2d(stream->time_base);
    clip->startPts_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const AVRational rate = av_guess_frame_rate(clip->format_, stream, nullptr);
    if (rate.num > 0 && rate.den > 0) clip->frameRate_ = av_q2d(rate);
    if (clip->format_->duration > 0) clip->durationSeconds_ = double(clip->format_->duration) / AV_TIME_BASE;
    clip->decoded_ = av_frame_alloc();
    clip->packet_ = av_packet_alloc();
    clip->rewritten_ = av_packet_alloc();
    return clip;
}

ClipDecoder::~ClipDecoder() {
    sws_freeContext(scaler_);
    av_packet_free(&packet_);
    av_packet_free(&rewritten_);
    av_frame_free(&decoded_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

bool ClipDecoder::seek(double seconds, std::string& error) {
    seconds = std::max(0.0, seconds);
    // Seeking in a program stream is approximate and can land on a key frame after the target:
    // then it starts earlier, further back each time, until the first picture is not too late.
    for (double backoff = 0.0;; backoff = std::max(0.5, 2 * backoff)) {
        const double from = std::max(0.0, seconds - backoff);
        const int status = av_seek_frame(format_, stream_, startPts_ + std::llround(from / timeBase_), AVSEEK_FLAG_BACKWARD);
        if (status < 0) {
            error = "cannot seek to " + std::to_string(seconds) + " s: " + avError(status);
            return false;
        }
        avcodec_flush_buffers(codec_);
        draining_ = false;
        held_ = false;
        lastSeconds_ = from - 1.0 / frameRate_;
        if (!receive(error)) return error.empty();  // nothing left after the target: at the end
        held_ = true;
        if (lastSeconds_ <= seconds + 0.5 / frameRate_ || from == 0.0) break;
    }
    // Frames decoded on the way from the key frame before the target are not shown.
    skipBefore_ = seconds - 0.5 / frameRate_;
    return true;
}

bool ClipDecoder::receive(std::string& error) {
    for (;;) {
        int status = avcodec_receive_frame(codec_, decoded_);
        if (status == 0) {
            const long long pts = decoded_->best_effort_timestamp != AV_NOPTS_VALUE ? decoded_->best_effort_timestamp
                                                                                    : decoded_->pts;
            // A frame without a time stamp (the last one of some streams) follows the one before.
            lastSeconds_ = pts == AV_NOPTS_VALUE ? lastSeconds_ + 1.0 / frameRate_ : double(pts - startPts_) * timeBase_;
            return true;
        }
        if (status == AVERROR_EOF) return false;
        if (status != AVERROR(EAGAIN)) {
            error = "decoding failed: " + avError(status);
            return false;
        }
        if (draining_) return false;
        status = av_read_frame(format_, packet_);
        if (status < 0) {
            // The end of the file: take out the frames the decoder still holds.
            draining_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) send();
        av_packet_unref(packet_);
    }
}

void ClipDecoder::send() {
    // A damaged packet is skipped, as a player would.
    long long tag = -1;
    if (!rewriter_ || !rewriter_->rewrite({packet_->data, std::size_t(packet_->size)}, rewrittenBytes_, tag)) {
        codec_->reordered_opaque = tag;
        (void)avcodec_send_packet(codec_, packet_);
        return;
    }
    // The rewritten bytes with the packet's times and flags.
    if (av_new_packet(rewritten_, int(rewrittenBytes_.size())) < 0 || av_packet_copy_props(rewritten_, packet_) < 0) {
        av_packet_unref(rewritten_);
        codec_->reordered_opaque = -1;
        (void)avcodec_send_packet(codec_, packet_);
        return;
    }
    std::memcpy(rewritten_->data, rewrittenBytes_.data(), rewrittenBytes_.size());
    codec_->reordered_opaque = tag;
    (void)avcodec_send_packet(codec_, rewritten_);
    av_packet_unref(rewritten_);
}

bool ClipDecoder::next(VideoFrame& frame, std::string& error) {
    error.clear();
    for (;;) {
        if (!held_ && !receive(error)) return false;
        held_ = false;
        if (lastSeconds_ < skipBefore_) {
            av_frame_unref(decoded_);
            continue;
        }
        frame.seconds = lastSeconds_;
        frame.pictureType = pictureTypeLetter(decoded_->pict_type);
        frame.index = std::lround(frame.seconds * frameRate_);
        frame.limitedRange = decoded_->color_range != AVCOL_RANGE_JPEG;
        frame.tag = rewriter_ ? decoded_->reordered_opaque : -1;
        // The stream's own aspect (an MPEG-2 sequence header's 16:9, say), else the container's.
        AVRational aspect = decoded_->sample_aspect_ratio;
        if (aspect.num <= 0 || aspect.den <= 0) aspect = format_->streams[stream_]->sample_aspect_ratio;
        frame.sampleAspect = aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1.0;
        const bool converted = convert(frame);
        av_frame_unref(decoded_);
        if (!converted) error = "cannot convert the decoded picture";
        return converted;
    }
}

bool ClipDecoder::convert(VideoFrame& frame) {
    const int width = decoded_->width, height = decoded_->height;
    frame.y.resize(width, height);
    frame.cb.resize((width + 1) / 2, (height + 1) / 2);
    frame.cr.resize((width + 1) / 2, (height + 1) / 2);
    uint8_t* planes[4] = {frame.y.samples.data(), frame.cb.samples.data(), frame.cr.samples.data(), nullptr};
    int strides[4] = {frame.y.width, frame.cb.width, frame.cr.width, 0};
    const AVPixelFormat format = static_cast<AVPixelFormat>(decoded_->format);
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
        av_image_copy_plane(planes[0], strides[0], decoded_->data[0], decoded_->linesize[0], width, height);
        for (int p = 1; p < 3; ++p)
            av_image_copy_plane(planes[p], strides[p], decoded_->data[p], decoded_->linesize[p], frame.cb.width,
                                frame.cb.height);
        return true;
    }
    scaler_ = sws_getCachedContext(scaler_, width, height, format, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                   nullptr, nullptr, nullptr);
    if (!scaler_) return false;
    sws_scale(scaler_, decoded_->data, decoded_->linesize, 0, height, planes, strides);
    return true;
}

}  // namespace kova::player
