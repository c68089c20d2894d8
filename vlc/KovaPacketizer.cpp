// The "kova" packetizer for VLC 3.0: the coefficient route for MPEG-1/2 video. It loads VLC's own
// MPEG video packetizer ("mpegvideo") and rewrites each block that one hands on (a picture, or a
// field of a field pair, with every header since the last slice): the weights published at that
// moment go into the picture's quantiser matrices (CoefficientPackets), so that VLC's decoder
// weights every block's coefficients by its coding type, before its inverse transform. Timestamps
// and flags of each block are kept. Its score is 0: VLC takes it only when asked, with
// --packetizer=kova,any (kova-vlc does), and it declines anything but MPEG-1/2 video. Which weights
// each picture carries goes into the process's report to the matrix editor (ProcessReport.h); the
// filter, passing the pictures on, says that they were shown.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <vlc_common.h>
#include <vlc_block.h>
#include <vlc_codec.h>
#include <vlc_modules.h>

#include "CoefficientPackets.h"
#include "KovaModule.h"
#include "ProcessReport.h"
#include "core/platform/UniqueHandles.h"

namespace {

using kova::vlcfilter::CoefficientPackets;

struct Packetizer {
    decoder_t* inner = nullptr;  // VLC's mpegvideo packetizer
    CoefficientPackets packets;
    std::vector<uint8_t> rewritten;
    kova::UniqueFile pictureLog;  // --kova-picture-log: one line per picture handed on
    kova::DisplayReporter* reporter = nullptr;  // the process's report to the matrix editor

    explicit Packetizer(kova::WeightSource source) : packets(std::move(source)) {}
};

Packetizer* stateOf(decoder_t* decoder) { return reinterpret_cast<Packetizer*>(decoder->p_sys); }

void destroyInner(decoder_t* inner) {
    if (inner->p_module) module_unneed(inner, inner->p_module);
    es_format_Clean(&inner->fmt_in);
    es_format_Clean(&inner->fmt_out);
    vlc_object_release(inner);
}

// The block with the picture's extension in place of the one given (which is released); the given
// block when nothing was inserted.
block_t* rewriteBlock(decoder_t* decoder, Packetizer& state, block_t* block) noexcept {
    try {
        CoefficientPackets::Lines lines;
        const bool rewritten = state.packets.rewrite({block->p_buffer, block->i_buffer}, state.rewritten, lines, state.reporter);
        if (!lines.state.text.empty()) {
            if (lines.state.fault) msg_Err(decoder, "%s", lines.state.text.c_str());
            else msg_Info(decoder, "%s", lines.state.text.c_str());
        }
        if (!lines.limits.empty()) msg_Warn(decoder, "%s", lines.limits.c_str());
        if (state.pictureLog) {
            const kova::MatrixRewriter::Result& picture = state.packets.lastPicture();
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            std::fprintf(state.pictureLog.get(), "%.3f %c %d %lld %lld %ld %.3f %d\n",
                         (now.tv_sec * 1000000000LL + now.tv_nsec) / 1e6, picture.type,
                         picture.temporalReference, static_cast<long long>(block->i_pts),
                         static_cast<long long>(block->i_dts), state.packets.publication(),
                         state.packets.publicationReadNs() / 1e6, rewritten ? 1 : 0);
            std::fflush(state.pictureLog.get());
        }
        if (!rewritten) return block;
        block_t* out = block_Alloc(state.rewritten.size());
        if (!out) return block;
        std::copy(state.rewritten.begin(), state.rewritten.end(), out->p_buffer);
        block_CopyProperties(out, block);
        block_Release(block);
        return out;
    } catch (const std::exception& error) {
        msg_Err(decoder, "cannot weight the picture: %s", error.what());
        return block;
    }
}

block_t* packetize(decoder_t* decoder, block_t** blocks) {
    Packetizer& state = *stateOf(decoder);
    block_t* chain = state.inner->pf_packetize(state.inner, blocks);
    // What the inner packetizer learnt of the stream (size, frame rate, ...) is ours to hand on.
    es_format_Clean(&decoder->fmt_out);
    es_format_Copy(&decoder->fmt_out, &state.inner->fmt_out);
    block_t* out = nullptr;
    block_t** last = &out;
    while (chain) {
        block_t* next = chain->p_next;
        chain->p_next = nullptr;
        *last = rewriteBlock(decoder, state, chain);
        last = &(*last)->p_next;
        chain = next;
    }
    return out;
}

void flush(decoder_t* decoder) {
    decoder_t* inner = stateOf(decoder)->inner;
    if (inner->pf_flush) inner->pf_flush(inner);
}

block_t* closedCaptions(decoder_t* decoder, decoder_cc_desc_t* description) {
    decoder_t* inner = stateOf(decoder)->inner;
    return inner->pf_get_cc ? inner->pf_get_cc(inner, description) : nullptr;
}

}  // namespace

int openPacketizer(vlc_object_t* object) {
    auto* decoder = reinterpret_cast<decoder_t*>(object);
    if (decoder->fmt_in.i_codec != VLC_CODEC_MPGV) return VLC_EGENERIC;
    auto* inner = static_cast<decoder_t*>(vlc_object_create(decoder, sizeof(decoder_t)));
    if (!inner) return VLC_ENOMEM;
    es_format_Copy(&inner->fmt_in, &decoder->fmt_in);
    es_format_Init(&inner->fmt_out, decoder->fmt_in.i_cat, 0);
    inner->p_module = module_need(inner, "packetizer", "mpegvideo", true);
    if (!inner->p_module) {
        msg_Err(decoder, "cannot load VLC's MPEG video packetizer");
        destroyInner(inner);
        return VLC_EGENERIC;
    }
    auto* state = new (std::nothrow) Packetizer(kovaWeightSource(object));
    if (!state) {
        destroyInner(inner);
        return VLC_ENOMEM;
    }
    state->inner = inner;
    std::string problem;
    state->reporter = kova::vlcfilter::processReporter(kovaSectionName(object), problem);
    if (!problem.empty()) msg_Warn(decoder, "%s", problem.c_str());
    if (char* path = var_InheritString(object, "kova-picture-log")) {
        if (*path) {
            state->pictureLog.reset(std::fopen(path, "w"));
            if (!state->pictureLog) msg_Err(decoder, "cannot write the picture log %s", path);
            else std::fputs("# handed_ms type temporal_reference pts_us dts_us publication read_ms weighted\n",
                            state->pictureLog.get());
        }
        free(path);
    }
    es_format_Clean(&decoder->fmt_out);
    es_format_Copy(&decoder->fmt_out, &inner->fmt_out);
    decoder->p_sys = reinterpret_cast<decoder_sys_t*>(state);
    decoder->pf_packetize = packetize;
    decoder->pf_flush = flush;
    decoder->pf_get_cc = closedCaptions;
    ++kova::vlcfilter::openPacketizers();
    msg_Dbg(decoder, "the weights go into each picture's quantiser matrices");
    return VLC_SUCCESS;
}

void closePacketizer(vlc_object_t* object) {
    auto* decoder = reinterpret_cast<decoder_t*>(object);
    Packetizer* state = stateOf(decoder);
    destroyInner(state->inner);
    delete state;
    --kova::vlcfilter::openPacketizers();
}
