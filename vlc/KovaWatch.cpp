#include "KovaWatch.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <new>
#include <string>

#include <vlc_input.h>
#include <vlc_interface.h>
#include <vlc_playlist.h>
#include <vlc_url.h>

#include "KovaModule.h"
#include "ProcessReport.h"
#include "core/publish/SharedSection.h"

namespace kova::vlcfilter {

namespace {

// How often the clip's state is looked at, and how long without a picture counts as none flowing.
constexpr mtime_t kLookUs = 100 * 1000;
constexpr int64_t kNoPicturesMs = 1000;

struct Watch {
    vlc_thread_t thread;
    vlc_mutex_t lock;
    vlc_cond_t wake;
    bool stop = false;
    playlist_t* playlist = nullptr;
    input_thread_t* input = nullptr;  // the clip given last, held until the next one
    DisplayReporter* reporter = nullptr;
    WeightSource source = WeightSource::forSection(kSectionName);
};

// The playlist names each new input here, before it opens it: even one that fails at once is seen.
int onInputCurrent(vlc_object_t*, const char*, vlc_value_t, vlc_value_t now, void* data) {
    auto* watch = static_cast<Watch*>(data);
    auto* input = static_cast<input_thread_t*>(now.p_address);
    if (!input) return VLC_SUCCESS;
    vlc_object_hold(input);
    vlc_mutex_lock(&watch->lock);
    input_thread_t* previous = watch->input;
    watch->input = input;
    vlc_mutex_unlock(&watch->lock);
    if (previous) vlc_object_release(previous);
    return VLC_SUCCESS;
}

// "C:/video/21.VOB" for file:///folder/C%3A/video/21.VOB in VLC's working folder "/folder".
std::string clipName(input_thread_t* input) {
    char* uri = input_item_GetURI(input_GetItem(input));
    char* path = uri ? vlc_uri2path(uri) : nullptr;
    std::string name = path ? path : uri ? uri : "";
    free(path);
    free(uri);
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder)) {
        const std::string prefix = std::string(folder) + "/";
        if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
    }
    return name;
}

std::string seconds(mtime_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(us) / CLOCK_FREQ);
    return text;
}

void lookAtClip(Watch& watch, input_thread_t* input) {
    const std::string clip = clipName(input);
    const int state = var_GetInteger(input, "state");
    const mtime_t time = var_GetInteger(input, "time"), length = var_GetInteger(input, "length");
    std::string playback, problem;
    switch (state) {
        case INIT_S:
        case OPENING_S: playback = "opening"; break;
        case PLAYING_S: playback = "playing"; break;
        case PAUSE_S: playback = "paused"; break;
        case END_S:
            // A clip told to stop ends short of its length; one that ran out (or was sought past
            // its end) reaches it, as a rule: a seek past the end that VLC drops ends the clip at
            // the time before it. Then the editor hears of it as a trial without pictures.
            if (length > 0 && time >= length - CLOCK_FREQ) {
                playback = "stopped at end";
                problem = clip + " stopped at end (" + seconds(length) + ")";
            } else {
                playback = "stopped";
            }
            break;
        default:
            playback = "failed";
            problem = "cannot open " + clip + " (VLC's log says why)";
            break;
    }
    watch.reporter->clipState(clip, playback, problem, monotonicMilliseconds());
}

void* runWatch(void* data) {
    auto* watch = static_cast<Watch*>(data);
    vlc_mutex_lock(&watch->lock);
    while (!watch->stop) {
        input_thread_t* input = watch->input;
        if (input) vlc_object_hold(input);
        vlc_mutex_unlock(&watch->lock);
        if (input) {
            lookAtClip(*watch, input);
            vlc_object_release(input);
        }
        const int64_t now = monotonicMilliseconds();
        const DisplayReport report = watch->reporter->report();
        if (now - report.appliedMs >= kNoPicturesMs && now - report.readMs >= kNoPicturesMs) {
            watch->source.poll();
            watch->reporter->weightsRead(watch->source, now);
        }
        vlc_mutex_lock(&watch->lock);
        const mtime_t until = mdate() + kLookUs;
        while (!watch->stop && vlc_cond_timedwait(&watch->wake, &watch->lock, until) == 0) {
        }
    }
    vlc_mutex_unlock(&watch->lock);
    return nullptr;
}

}  // namespace

int openWatch(vlc_object_t* object) {
    auto* intf = reinterpret_cast<intf_thread_t*>(object);
    std::string problem;
    DisplayReporter* reporter = processReporter(kovaSectionName(object), problem);
    if (!reporter) {
        msg_Err(intf, "%s", problem.c_str());
        return VLC_EGENERIC;
    }
    auto* watch = new (std::nothrow) Watch;
    if (!watch) return VLC_ENOMEM;
    watch->reporter = reporter;
    watch->source = kovaWeightSource(object);
    watch->playlist = pl_Get(intf);
    vlc_mutex_init(&watch->lock);
    vlc_cond_init(&watch->wake);
    var_AddCallback(watch->playlist, "input-current", onInputCurrent, watch);
    if (vlc_clone(&watch->thread, runWatch, watch, VLC_THREAD_PRIORITY_LOW) != 0) {
        var_DelCallback(watch->playlist, "input-current", onInputCurrent, watch);
        vlc_cond_destroy(&watch->wake);
        vlc_mutex_destroy(&watch->lock);
        delete watch;
        return VLC_EGENERIC;
    }
    intf->p_sys = reinterpret_cast<intf_sys_t*>(watch);
    msg_Info(intf, "reporting what VLC shows to the matrix editor in %s", reporter->name().c_str());
    return VLC_SUCCESS;
}

void closeWatch(vlc_object_t* object) {
    auto* intf = reinterpret_cast<intf_thread_t*>(object);
    auto* watch = reinterpret_cast<Watch*>(intf->p_sys);
    var_DelCallback(watch->playlist, "input-current", onInputCurrent, watch);
    vlc_mutex_lock(&watch->lock);
    watch->stop = true;
    vlc_cond_signal(&watch->wake);
    vlc_mutex_unlock(&watch->lock);
    vlc_join(watch->thread, nullptr);
    if (watch->input) vlc_object_release(watch->input);
    vlc_cond_destroy(&watch->wake);
    vlc_mutex_destroy(&watch->lock);
    delete watch;
}

}  // namespace kova::vlcfilter
