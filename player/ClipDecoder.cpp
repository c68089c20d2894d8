#include "ClipDecoder.h"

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

#include "ClipError.h"
#include "core/platform/CheckedOpen.h"
#include "media/AvError.h"

namespace kova::player {

namespace {

char pictureTypeLetter(AVPictureType type) {
    const char letter = av_get_picture_type_char(type);
    return letter == '?' ? '?' : letter;
}

}  // namespace

std::unique_ptr<ClipDecoder> ClipDecoder::open(const std::string& path, std::error_code& error,
                                              ExactMpeg2Decoder::WeightsForPicture weights) {
    std::unique_ptr<ClipDecoder> clip(new ClipDecoder);
    // Checked before it is read: reading a FIFO or a device would wait for ever. The library then
    // opens the very file checked, through its descriptor, not the name again.
    unsigned refusedMode = 0;
    const UniqueFd fd = openRegularFileDescriptor(path, error, &refusedMode);
    if (!fd) {
        if (refusedMode) error = clipKindError(refusedMode);
        return nullptr;
    }
    // "file:" keeps a name such as "C:/video/10.VOB" from being read as a protocol "C". Without
    // /proc (a bare chroot) the name is opened again.
    const std::string descriptor = "/proc/self/fd/" + std::to_string(fd.get());
    const std::string url = "file:" + (::access(descriptor.c_str(), R_OK) == 0 ? descriptor : path);
    AVFormatContext* opened = nullptr;
    int status = avformat_open_input(&opened, url.c_str(), nullptr, nullptr);
    if (status < 0) {
        error = makeAvError(status, AvStep::openInput);
        return nullptr;
    }
    clip->format_.reset(opened);
    if ((status = avformat_find_stream_info(clip->format_.get(), nullptr)) < 0) {
        error = makeAvError(status, AvStep::readStreams);
        return nullptr;
    }
    const AVCodec* codec = nullptr;
    clip->stream_ = av_find_best_stream(clip->format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (clip->stream_ < 0 || !codec) {
        error = ClipError::noVideoStream;
        return nullptr;
    }
    AVStream* stream = clip->format_->streams[clip->stream_];
    const bool mpeg12 = codec->id == AV_CODEC_ID_MPEG1VIDEO || codec->id == AV_CODEC_ID_MPEG2VIDEO;
    // 4:2:2 and 4:4:4 MPEG-2 stay with FFmpeg and the picture method.
    const bool planar420 = stream->codecpar->format == AV_PIX_FMT_YUV420P || stream->codecpar->format == AV_PIX_FMT_NONE;
    if (weights && mpeg12 && planar420) {
        clip->exact_ = ExactMpeg2Decoder::create(std::move(weights));
        if (!clip->exact_) {
            error = std::make_error_code(std::errc::not_enough_memory);
            return nullptr;
        }
        // A container that holds the sequence header outside the packets.
        if (stream->codecpar->extradata_size > 0)
            clip->exact_->decode({stream->codecpar->extradata, std::size_t(stream->codecpar->extradata_size)});
        const AVRational aspect = av_guess_sample_aspect_ratio(clip->format_.get(), stream, nullptr);
        if (aspect.num > 0 && aspect.den > 0) clip->sampleAspect_ = av_q2d(aspect);
    } else {
        clip->codec_.reset(avcodec_alloc_context3(codec));
        status =
            !clip->codec_ ? AVERROR(ENOMEM) : avcodec_parameters_to_context(clip->codec_.get(), stream->codecpar);
        if (status >= 0) status = avcodec_open2(clip->codec_.get(), codec, nullptr);
        if (status < 0) {
            error = makeAvError(status, AvStep::openDecoder);
            return nullptr;
        }
    }
    clip->timeBase_ = av_q2d(stream->time_base);
    clip->startPts_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const AVRational rate = av_guess_frame_rate(clip->format_.get(), stream, nullptr);
    if (rate.num > 0 && rate.den > 0) clip->frameRate_ = av_q2d(rate);
    // A first picture without a time stamp is at 0.
    clip->lastSeconds_ = -1.0 / clip->frameRate_;
    if (clip->format_->duration > 0) clip->durationSeconds_ = double(clip->format_->duration) / AV_TIME_BASE;
    clip->decoded_.reset(av_frame_alloc());
    clip->packet_.reset(av_packet_alloc());
    if (!clip->decoded_ || !clip->packet_) {
        error = std::make_error_code(std::errc::not_enough_memory);
        return nullptr;
    }
    error.clear();
    return clip;
}

// The scaler is FFmpeg's cached context, handed back to it on each use (see convert).
ClipDecoder::~ClipDecoder() { sws_freeContext(scaler_); }

bool ClipDecoder::seek(double seconds, std::error_code& error) {
    seconds = std::max(0.0, seconds);
    // Seeking in a program stream is approximate and can land on a key frame after the target:
    // then it starts earlier, further back each time, until the first picture is not too late.
    for (double backoff = 0.0;; backoff = std::max(0.5, 2 * backoff)) {
        const double from = std::max(0.0, seconds - backoff);
        const int status =
            av_seek_frame(format_.get(), stream_, startPts_ + std::llround(from / timeBase_), AVSEEK_FLAG_BACKWARD);
        if (status < 0) {
            error = makeAvError(status, AvStep::seek);
            return false;
        }
        if (exact_) exact_->reset();
        else avcodec_flush_buffers(codec_.get());
        draining_ = false;
        held_ = false;
        lastSeconds_ = from - 1.0 / frameRate_;
        if (!receive(error)) return !error;  // nothing left after the target: at the end
        held_ = true;
        if (lastSeconds_ <= seconds + 0.5 / frameRate_ || from == 0.0) break;
    }
    // Frames decoded on the way from the key frame before the target are not shown.
    skipBefore_ = seconds - 0.5 / frameRate_;
    return true;
}

bool ClipDecoder::receiveExact() {
    for (;;) {
        if (exact_->take(picture_)) {
            // A picture without a time stamp follows the one before.
            lastSeconds_ = picture_.timestamp ? double(*picture_.timestamp - startPts_) * timeBase_
                                              : lastSeconds_ + 1.0 / frameRate_;
            return true;
        }
        if (draining_) return false;
        if (av_read_frame(format_.get(), packet_.get()) < 0) {
            // The end of the file (or what cannot be read of it): the pictures still held come out.
            draining_ = true;
            exact_->finish();
            continue;
        }
        if (packet_->stream_index == stream_) {
            std::optional<long long> timestamp, decodeTimestamp;
            if (packet_->pts != AV_NOPTS_VALUE) timestamp = packet_->pts;
            if (packet_->dts != AV_NOPTS_VALUE) decodeTimestamp = packet_->dts;
            exact_->decode({packet_->data, std::size_t(packet_->size)}, timestamp, decodeTimestamp);
        }
        av_packet_unref(packet_.get());
    }
}

bool ClipDecoder::receive(std::error_code& error) {
    if (exact_) return receiveExact();
    for (;;) {
        int status = avcodec_receive_frame(codec_.get(), decoded_.get());
        if (status == 0) {
            const long long pts = decoded_->best_effort_timestamp != AV_NOPTS_VALUE ? decoded_->best_effort_timestamp
                                                                                    : decoded_->pts;
            // A frame without a time stamp (the last one of some streams) follows the one before.
            lastSeconds_ = pts == AV_NOPTS_VALUE ? lastSeconds_ + 1.0 / frameRate_ : double(pts - startPts_) * timeBase_;
            return true;
        }
        if (status == AVERROR_EOF) return false;
        if (status != AVERROR(EAGAIN)) {
            error = makeAvError(status, AvStep::decode);
            return false;
        }
        if (draining_) return false;
        status = av_read_frame(format_.get(), packet_.get());
        if (status < 0) {
            // The end of the file: take out the frames the decoder still holds (what it answers to
            // the end is seen by the next receive).
            draining_ = true;
            if (!sent(avcodec_send_packet(codec_.get(), nullptr), error)) return false;
            continue;
        }
        const int sending = packet_->stream_index == stream_ ? avcodec_send_packet(codec_.get(), packet_.get()) : 0;
        av_packet_unref(packet_.get());
        if (!sent(sending, error)) return false;
    }
}

bool ClipDecoder::sent(int status, std::error_code& error) {
    // A damaged packet is skipped, as a player would (the decoder says so for its last packets at the
    // drain too); a decoder without the memory for it cannot go on.
    if (status != AVERROR(ENOMEM)) return true;
    error = makeAvError(status, AvStep::decode);
    return false;
}

bool ClipDecoder::next(VideoFrame& frame, std::error_code& error) {
    error.clear();
    for (;;) {
        if (!held_ && !receive(error)) return false;
        held_ = false;
        if (lastSeconds_ < skipBefore_) {
            av_frame_unref(decoded_.get());
            continue;
        }
        frame.seconds = lastSeconds_;
        frame.index = std::lround(frame.seconds * frameRate_);
        if (exact_) {
            takeExact(frame);
            return true;
        }
        frame.pictureType = pictureTypeLetter(decoded_->pict_type);
        frame.limitedRange = decoded_->color_range != AVCOL_RANGE_JPEG;
        frame.tag = -1;
        // The stream's own aspect (an MPEG-2 sequence header's 16:9, say), else the container's.
        AVRational aspect = decoded_->sample_aspect_ratio;
        if (aspect.num <= 0 || aspect.den <= 0) aspect = format_->streams[stream_]->sample_aspect_ratio;
        frame.sampleAspect = aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1.0;
        const bool converted = convert(frame);
        av_frame_unref(decoded_.get());
        if (!converted) error = ClipError::cannotConvert;
        return converted;
    }
}

void ClipDecoder::takeExact(VideoFrame& frame) {
    // The planes change hands: the frame's old ones are filled by the next picture.
    const auto take = [](Plane& plane, std::vector<uint8_t>& samples, int width, int height) {
        plane.samples.swap(samples);
        plane.width = width;
        plane.height = height;
    };
    const int chromaWidth = (picture_.width + 1) / 2, chromaHeight = (picture_.height + 1) / 2;
    take(frame.y, picture_.y, picture_.width, picture_.height);
    take(frame.cb, picture_.cb, chromaWidth, chromaHeight);
    take(frame.cr, picture_.cr, chromaWidth, chromaHeight);
    frame.pictureType = picture_.type;
    frame.limitedRange = true;  // MPEG-1/2 video is always in video levels
    frame.sampleAspect = sampleAspect_;
    frame.tag = picture_.tag;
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
