// The "kova" plugin for VLC 3.0: its module descriptor, and the video filter. The filter shows
// every picture with the weights published at that moment applied to its 8 x 8 blocks, as the
// player stand-in's picture method applies them. VLC's planar 4:2:0 pictures only; for anything
// else the filter declines and VLC converts to one of them first. While the plugin's decoder
// (KovaDecoder.cpp) weights each block's coefficients, the filter passes the pictures on as they
// are, so that nothing is weighted twice.
//
// VLC hands the filter one picture at a time from one thread. The decoder's picture may still be a
// reference for the pictures that follow, so the result goes into a new picture and the input is
// released. VLC opens and closes the filter several times at every clip start: opening reads the
// options only; the weights are first read with the first picture. What the filter applies goes into
// the process's report to the matrix editor (ProcessReport.h), with what the interface of this
// module (KovaWatch.h) sees of the clips.
#include <new>
#include <string>
#include <utility>

#include <vlc_common.h>
#include <vlc_filter.h>
#include <vlc_picture.h>
#include <vlc_plugin.h>

#include "KovaModule.h"
#include "KovaWatch.h"
#include "LiveWeights.h"
#include "ProcessReport.h"
#include "core/publish/SharedSection.h"

namespace {

using kova::vlcfilter::LiveWeights;

// One filter of VLC's chain: the weights it applies, and the process's report to the editor.
struct FilterState {
    LiveWeights weights;
    kova::DisplayReporter* reporter;
    long pictures = 0;
    bool routeSaid = false;
};

constexpr const char* kPrefix = "kova-";
const char* const kOptions[] = {"section", "files", "table", nullptr};
const char* const kTables[] = {"intra", "inter"};
const char* const kTableTexts[] = {"intra (for every picture)", "inter (for every picture)"};

// Tells the report that a picture went on to the screen.
void showPicture(FilterState& state) noexcept {
    ++state.pictures;
    if (!state.reporter) return;
    try {
        state.reporter->pictureShown("picture " + std::to_string(state.pictures), kova::monotonicMilliseconds());
    } catch (const std::exception&) {
    }
}

// VLC's C interface must not see an exception.
picture_t* filterPicture(filter_t* filter, picture_t* input) noexcept {
    auto* state = reinterpret_cast<FilterState*>(filter->p_sys);
    LiveWeights* weights = &state->weights;
    if (kova::vlcfilter::openDecoders() > 0) {
        if (weights->deferOnce())
            msg_Info(filter, "the exact route weights these pictures in the decoder; the filter passes them on");
        // The decoder tells the report which weights each picture carries; that it is shown, the filter.
        showPicture(*state);
        return input;
    }
    try {
        const kova::vlcfilter::LogLine line = weights->update(state->reporter);
        if (!line.text.empty()) {
            if (line.fault) msg_Err(filter, "%s", line.text.c_str());
            else msg_Info(filter, "%s", line.text.c_str());
        }
    } catch (const std::exception& error) {
        msg_Err(filter, "cannot read the weights: %s", error.what());
    }
    if (state->reporter && !std::exchange(state->routeSaid, true))
        state->reporter->routeTaken("picture route", kova::monotonicMilliseconds());
    picture_t* output = filter_NewPicture(filter);
    if (!output) {
        picture_Release(input);
        return nullptr;
    }
    for (int p = 0; p < input->i_planes && p < output->i_planes; ++p) {
        const plane_t& in = input->p[p];
        plane_t& out = output->p[p];
        // Luma, and chroma only when the publication asks for it.
        if (p == 0 || weights->chroma()) {
            weights->enhance({in.p_pixels, in.i_pitch, in.i_visible_pitch / in.i_pixel_pitch, in.i_visible_lines},
                             out.p_pixels, out.i_pitch);
        } else {
            plane_CopyPixels(&out, &in);
        }
    }
    picture_CopyProperties(output, input);
    picture_Release(input);
    if (weights->active()) showPicture(*state);
    else ++state->pictures;
    return output;
}

int openFilter(vlc_object_t* object) {
    auto* filter = reinterpret_cast<filter_t*>(object);
    switch (filter->fmt_in.video.i_chroma) {
        case VLC_CODEC_I420:
        case VLC_CODEC_J420:
        case VLC_CODEC_YV12: break;
        default: return VLC_EGENERIC;
    }
    if (filter->fmt_out.video.i_chroma != filter->fmt_in.video.i_chroma ||
        !video_format_IsSimilar(&filter->fmt_in.video, &filter->fmt_out.video))
        return VLC_EGENERIC;

    config_ChainParse(filter, kPrefix, kOptions, filter->p_cfg);
    char* tableName = var_InheritString(filter, "kova-table");
    const auto table = kova::vlcfilter::tableNamed(tableName ? tableName : "intra");
    free(tableName);
    if (!table) {
        msg_Err(filter, "the table must be intra or inter");
        return VLC_EGENERIC;
    }
    std::string problem;
    kova::DisplayReporter* reporter = kova::vlcfilter::processReporter(kovaSectionName(object), problem);
    if (!problem.empty()) msg_Warn(filter, "%s", problem.c_str());
    auto* state = new (std::nothrow) FilterState{LiveWeights(kovaWeightSource(object), *table), reporter};
    if (!state) return VLC_ENOMEM;
    filter->p_sys = reinterpret_cast<filter_sys_t*>(state);
    filter->pf_video_filter = filterPicture;
    return VLC_SUCCESS;
}

void closeFilter(vlc_object_t* object) {
    auto* filter = reinterpret_cast<filter_t*>(object);
    delete reinterpret_cast<FilterState*>(filter->p_sys);
}

}  // namespace

std::string kovaSectionName(vlc_object_t* object) {
    char* section = var_InheritString(object, "kova-section");
    const std::string sectionName = section && *section ? section : kova::kSectionName;
    free(section);
    return sectionName;
}

kova::WeightSource kovaWeightSource(vlc_object_t* object) {
    char* files = var_InheritString(object, "kova-files");
    const std::string folder = files ? files : "";
    free(files);
    return folder.empty() ? kova::WeightSource::forSection(kovaSectionName(object))
                          : kova::WeightSource::forFiles(folder);
}

vlc_module_begin()
    set_shortname("KOVA")
    set_description("KOVA enhancement after the decoder: the live weights applied to every 8x8 block of each picture")
    set_help("The live weights published by the KOVA Matrix Editor, applied in one of two ways. The decoder "
             "(--codec=kova,any) decodes MPEG-1/2 video and weights every dequantized coefficient of each block by "
             "its own coding type before the inverse transform: the exact route, for MPEG-1/2 clips. The video "
             "filter (--video-filter=kova) transforms every 8x8 block of each decoded picture again with one table: "
             "for other codecs; while the decoder is at work it passes pictures on. kova-vlc starts VLC with both.")
    set_category(CAT_VIDEO)
    set_subcategory(SUBCAT_VIDEO_VFILTER)
    set_capability("video filter", 0)
    add_shortcut("kova")
    set_callbacks(openFilter, closeFilter)
    add_string("kova-section", "/mpeg_variables", "Shared section",
               "Name of the shared-memory section the matrix editor publishes the weights in.", false)
    add_string("kova-files", "", "Value-file folder",
               "Read config.val, intra.mat and inter.mat from this folder instead of the section "
               "(the editor's file output mode).", false)
    add_string("kova-table", "intra", "Weights table",
               "Which of the two published tables to apply. A filter after the decoder sees whole "
               "pictures and not their type (I, P or B), so one table applies to every picture.", false)
        change_string_list(kTables, kTableTexts)
    add_string("kova-picture-log", "", "Picture log (decoder)",
               "Write one line per picture the decoder hands to VLC, in display order: when (ms on "
               "CLOCK_MONOTONIC), its type, its timestamp, the publication it carries and when that was read. "
               "For measurements.", true)
    add_integer("kova-decode-ahead", 0, "Decode ahead (decoder)",
                "Decode each MPEG-1/2 picture at most this many frame periods before it is due on screen, so "
                "that the weights it carries are as recent as they can be (0: as far ahead as VLC lets the "
                "decoder run, some 15 frames).", true)

    // The exact route for MPEG-1/2: each dequantized coefficient weighted by its own block's coding
    // type, before the inverse transform, the weighted pictures serving as references.
    add_submodule()
        set_shortname("KOVA exact")
        set_description("KOVA enhancement in the decoder: MPEG-1/2 video with the live weights applied to every "
                        "dequantized coefficient (use with --codec=kova,any)")
        set_category(CAT_INPUT)
        set_subcategory(SUBCAT_INPUT_VCODEC)
        set_capability("video decoder", 0)
        add_shortcut("kova")
        set_callbacks(openDecoder, closeDecoder)

    // --extraintf=kova: the watch of the playlist for the report to the matrix editor.
    add_submodule()
    set_shortname("KOVA report")
    set_description("KOVA: report to the matrix editor what VLC shows (clip state, weights read)")
    set_capability("interface", 0)
    add_shortcut("kova")
    set_callbacks(kova::vlcfilter::openWatch, kova::vlcfilter::closeWatch)
vlc_module_end()
