// The "kova" video decoder for VLC 3.0: the exact route for MPEG-1/2 video, the same as
// kova-player's. The stream is decoded by ExactMpeg2Decoder, which reads the weights published as
// each picture's header is decoded (ExactRoute) and weights every dequantized coefficient of that
// picture's blocks by their coding type, before the inverse transform, the weighted pictures serving
// as references. Pictures go to VLC in display order with the timestamps of their blocks. Its score
// is 0: VLC takes it only when asked, with --codec=kova,any (kova-vlc does), and it declines anything
// but MPEG-1/2 video. While it is open the filter passes its pictures on; which weights each picture
// carries goes into the process's report to the matrix editor (ProcessReport.h).
//
// A picture shows the weights read when it was decoded, and VLC lets a decoder run as far ahead of
// the screen as its video output has pictures to give (some 15 frames). With --kova-decode-ahead N
// the decoder waits before each picture until it is due on screen within N frame periods, so that a
// step of L reaches the screen that much sooner.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <vlc_common.h>
#include <vlc_block.h>
#include <vlc_codec.h>
#include <vlc_picture.h>

#include "KovaModule.h"
#include "ProcessReport.h"
#include "WeightsLog.h"
#include "core/platform/Clock.h"
#include "core/platform/UniqueHandles.h"
#include "decoder/ExactRoute.h"

namespace {

long long monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

struct Decoder {
    decoder_t* vlc;
    kova::WeightSource source;
    kova::vlcfilter::WeightsLog log;
    long publications = 0;       // publications taken (1, 2, ...)
    long long readNs = 0;        // when the last one was read (CLOCK_MONOTONIC)
    kova::ExactRoute route{[this] { return takeWeights(); }};
    std::unique_ptr<kova::ExactMpeg2Decoder> exact;
    kova::DisplayReporter* reporter = nullptr;
    kova::UniqueFile pictureLog;  // --kova-picture-log: one line per picture handed to VLC
    kova::ExactPicture picture;
    mtime_t lastDate = VLC_TS_INVALID;
    int64_t decodeAhead = 0;  // frame periods; 0: as far as VLC lets it

    Decoder(decoder_t* decoder, kova::WeightSource weights) : vlc(decoder), source(std::move(weights)) {}

    // As each picture's header is decoded: the weights published now, said once per change of state.
    kova::WeightsTaken takeWeights() {
        const kova::WeightSource::Poll poll = source.poll();
        const int64_t nowMs = kova::monotonicMilliseconds();
        if (reporter) reporter->weightsRead(source, nowMs);
        if (poll == kova::WeightSource::Poll::changed) {
            ++publications;
            readNs = monotonicNanoseconds();
        }
        const bool chroma = source.hasValues() && source.values().enhanceChroma == 1;
        const kova::vlcfilter::LogLine line =
            log.after(poll, source, source.hasValues(),
                      "applying the weights of the " + source.description() +
                          " in the decoder, each block's coefficients by its coding type" +
                          (chroma ? ", to luma and chroma" : ", to luma"));
        if (!line.text.empty()) {
            if (line.fault) msg_Err(vlc, "%s", line.text.c_str());
            else msg_Info(vlc, "%s", line.text.c_str());
        }
        return {source.hasValues() ? &source.values() : nullptr, publications, readNs};
    }
};

Decoder* stateOf(decoder_t* decoder) { return reinterpret_cast<Decoder*>(decoder->p_sys); }

// The time between pictures, from the frame rate VLC's packetizer found (25 per second without one).
mtime_t frameDuration(const decoder_t* decoder) {
    const video_format_t& video = decoder->fmt_in.video;
    if (video.i_frame_rate == 0 || video.i_frame_rate_base == 0) return CLOCK_FREQ / 25;
    return CLOCK_FREQ * mtime_t(video.i_frame_rate_base) / mtime_t(video.i_frame_rate);
}

// Waits until the picture of a block stamped `due` is to be shown within the frame periods asked
// for. Not while VLC's clock is stopped (paused, buffering), and never more than a second, so that a
// flush or the end is never held up long.
void waitUntilDue(decoder_t* decoder, const Decoder& state, mtime_t due) {
    if (state.decodeAhead <= 0 || due <= VLC_TS_INVALID) return;
    const mtime_t ahead = state.decodeAhead * frameDuration(decoder);
    for (mtime_t waited = 0; waited < CLOCK_FREQ;) {
        const mtime_t shown = decoder_GetDisplayDate(decoder, due);
        if (shown <= VLC_TS_INVALID || shown == INT64_MAX) return;
        const mtime_t early = shown - mdate() - ahead;
        if (early <= 0) return;
        const mtime_t nap = std::min<mtime_t>(early, CLOCK_FREQ / 100);
        mwait(mdate() + nap);
        waited += nap;
    }
}

// The output format for a picture of this size: planar 4:2:0, the sample aspect the packetizer read.
bool setFormat(decoder_t* decoder, const kova::ExactPicture& picture) {
    video_format_t& out = decoder->fmt_out.video;
    const video_format_t& in = decoder->fmt_in.video;
    const unsigned sarNum = in.i_sar_num && in.i_sar_den ? in.i_sar_num : 1;
    const unsigned sarDen = in.i_sar_num && in.i_sar_den ? in.i_sar_den : 1;
    if (decoder->fmt_out.i_codec == VLC_CODEC_I420 && out.i_visible_width == unsigned(picture.width) &&
        out.i_visible_height == unsigned(picture.height) && out.i_sar_num == sarNum && out.i_sar_den == sarDen)
        return true;
    decoder->fmt_out.i_codec = VLC_CODEC_I420;
    out.i_chroma = VLC_CODEC_I420;
    out.i_width = (unsigned(picture.width) + 15) & ~15u;
    out.i_height = (unsigned(picture.height) + 15) & ~15u;
    out.i_visible_width = unsigned(picture.width);
    out.i_visible_height = unsigned(picture.height);
    out.i_x_offset = out.i_y_offset = 0;
    out.i_sar_num = sarNum;
    out.i_sar_den = sarDen;
    if (in.i_frame_rate && in.i_frame_rate_base) {
        out.i_frame_rate = in.i_frame_rate;
        out.i_frame_rate_base = in.i_frame_rate_base;
    }
    return decoder_UpdateVideoFormat(decoder) == 0;
}

void copyPlane(const std::vector<uint8_t>& from, int width, int height, plane_t& to) {
    const int rows = std::min(height, to.i_lines);
    const std::size_t bytes = std::size_t(std::min(width, to.i_pitch));
    for (int y = 0; y < rows; ++y)
        std::memcpy(to.p_pixels + std::ptrdiff_t(y) * to.i_pitch, from.data() + std::size_t(y) * std::size_t(width), bytes);
}

// Every picture the decoder has ready goes to VLC; a picture without a timestamp follows the one before.
void queuePictures(decoder_t* decoder, Decoder& state) {
    while (state.exact->take(state.picture)) {
        const kova::ExactPicture& picture = state.picture;
        mtime_t date = VLC_TS_INVALID;
        if (picture.timestamp) date = mtime_t(*picture.timestamp);
        else if (state.lastDate > VLC_TS_INVALID) date = state.lastDate + frameDuration(decoder);
        // Nothing to show it at: VLC would drop it.
        if (date <= VLC_TS_INVALID) continue;
        state.lastDate = date;
        if (!setFormat(decoder, picture)) {
            msg_Err(decoder, "VLC takes no picture of %dx%d", picture.width, picture.height);
            continue;
        }
        picture_t* out = decoder_NewPicture(decoder);
        if (!out) continue;
        const int chromaWidth = (picture.width + 1) / 2, chromaHeight = (picture.height + 1) / 2;
        copyPlane(picture.y, picture.width, picture.height, out->p[0]);
        copyPlane(picture.cb, chromaWidth, chromaHeight, out->p[1]);
        copyPlane(picture.cr, chromaWidth, chromaHeight, out->p[2]);
        out->date = date;
        // As coded: VLC's deinterlacer, when asked for, acts on interlaced pictures only.
        out->b_progressive = picture.progressive;
        out->b_top_field_first = picture.topFieldFirst;
        out->i_nb_fields = unsigned(picture.fields);
        if (state.pictureLog) {
            const kova::CarriedWeights* carried = state.route.carried(picture.tag);
            std::fprintf(state.pictureLog.get(), "%.3f %c %lld %ld %.3f\n", monotonicNanoseconds() / 1e6,
                         picture.type, static_cast<long long>(date), carried ? carried->publication : 0L,
                         carried ? carried->readNs / 1e6 : 0.0);
            std::fflush(state.pictureLog.get());
        }
        decoder_QueueVideo(decoder, out);
    }
}

// VLC's C interface must not see an exception.
int decode(decoder_t* decoder, block_t* block) noexcept {
    Decoder& state = *stateOf(decoder);
    try {
        if (!block) {
            // The end of the stream: the picture held for reordering comes out too.
            state.exact->finish();
            queuePictures(decoder, state);
            return VLCDEC_SUCCESS;
        }
        if (block->i_flags & (BLOCK_FLAG_DISCONTINUITY | BLOCK_FLAG_CORRUPTED)) {
            // What was being decoded is not continued: the next pictures start afresh at an I picture.
            state.exact->reset();
            state.lastDate = VLC_TS_INVALID;
            if (block->i_flags & BLOCK_FLAG_CORRUPTED) {
                block_Release(block);
                return VLCDEC_SUCCESS;
            }
        }
        std::optional<long long> timestamp, decodeTimestamp;
        if (block->i_pts > VLC_TS_INVALID) timestamp = block->i_pts;
        if (block->i_dts > VLC_TS_INVALID) decodeTimestamp = block->i_dts;
        // Pictures decoded on the way to a seek's target are not shown: no reason to wait for them.
        if (!(block->i_flags & BLOCK_FLAG_PREROLL))
            waitUntilDue(decoder, state, block->i_dts > VLC_TS_INVALID ? block->i_dts : block->i_pts);
        state.exact->decode({block->p_buffer, block->i_buffer}, timestamp, decodeTimestamp);
        block_Release(block);
        queuePictures(decoder, state);
    } catch (const std::exception& error) {
        msg_Err(decoder, "cannot decode the picture: %s", error.what());
        if (block) block_Release(block);
    }
    return VLCDEC_SUCCESS;
}

void flush(decoder_t* decoder) {
    Decoder& state = *stateOf(decoder);
    state.exact->reset();
    state.lastDate = VLC_TS_INVALID;
}

}  // namespace

std::atomic<int>& kova::vlcfilter::openDecoders() {
    static std::atomic<int> count{0};
    return count;
}

int openDecoder(vlc_object_t* object) {
    auto* decoder = reinterpret_cast<decoder_t*>(object);
    switch (decoder->fmt_in.i_codec) {
        case VLC_CODEC_MPGV:
        case VLC_CODEC_MP1V:
        case VLC_CODEC_MP2V: break;
        default: return VLC_EGENERIC;
    }
    auto* state = new (std::nothrow) Decoder(decoder, kovaWeightSource(object));
    if (!state) return VLC_ENOMEM;
    try {
        state->exact = kova::ExactMpeg2Decoder::create([state] { return state->route.weightsForPicture(); });
    } catch (const std::exception&) {
    }
    if (!state->exact) {
        msg_Err(decoder, "cannot make the exact MPEG-1/2 decoder");
        delete state;
        return VLC_EGENERIC;
    }
    std::string problem;
    state->reporter = kova::vlcfilter::processReporter(kovaSectionName(object), problem);
    if (!problem.empty()) msg_Warn(decoder, "%s", problem.c_str());
    if (state->reporter) state->reporter->routeTaken("exact route", kova::monotonicMilliseconds());
    state->decodeAhead = var_InheritInteger(object, "kova-decode-ahead");
    if (char* path = var_InheritString(object, "kova-picture-log")) {
        if (*path) {
            state->pictureLog.reset(std::fopen(path, "w"));
            if (!state->pictureLog) msg_Err(decoder, "cannot write the picture log %s", path);
            else std::fputs("# queued_ms type pts_us publication read_ms\n", state->pictureLog.get());
        }
        free(path);
    }
    if (decoder->fmt_in.i_extra > 0 && decoder->fmt_in.p_extra)
        state->exact->decode({static_cast<const uint8_t*>(decoder->fmt_in.p_extra), std::size_t(decoder->fmt_in.i_extra)});
    es_format_Clean(&decoder->fmt_out);
    es_format_Init(&decoder->fmt_out, VIDEO_ES, VLC_CODEC_I420);
    decoder->p_sys = reinterpret_cast<decoder_sys_t*>(state);
    decoder->pf_decode = decode;
    decoder->pf_flush = flush;
    ++kova::vlcfilter::openDecoders();
    msg_Dbg(decoder, "the weights are applied to every dequantized coefficient, in the decoder");
    return VLC_SUCCESS;
}

void closeDecoder(vlc_object_t* object) {
    auto* decoder = reinterpret_cast<decoder_t*>(object);
    delete stateOf(decoder);
    --kova::vlcfilter::openDecoders();
}
