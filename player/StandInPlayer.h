// The stand-in's playback: the player's command lines change what is played and from where; time
// decides which frame is due. On the exact route (MPEG-1/2 clips) the published weights are read as
// each picture is decoded, and the decoder weights every block's coefficients by its coding type
// (ExactRoute); a frame is decoded only when it is about to be made ready, so that the weights are
// as fresh as the decoder's reordering allows. On the picture route the weights are
// read shortly before each frame is due and applied to every 8 x 8 block of the decoded frame
// (intra weights for intra pictures, inter weights for the others; chroma too when the header says
// so). Either way the sink prepares the frame ahead and at its time it is handed over.
//
// Time is a parameter: handleLine and advance take the present moment, so the console and the
// schedule can be driven by a test clock as well as by the real one.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ClipDecoder.h"
#include "FrameOutput.h"
#include "FrameSchedule.h"
#include "PlayerOptions.h"
#include "decoder/BlockEnhance.h"
#include "decoder/DisplayReporter.h"
#include "decoder/EnhanceWorkers.h"
#include "decoder/ExactRoute.h"
#include "decoder/WeightSource.h"

namespace kova::player {

// A display report, or why there is none ("cannot make the display report beside ...").
struct PlayerReport {
    std::unique_ptr<DisplayReporter> reporter;
    std::string problem;
};

class StandInPlayer {
public:
    StandInPlayer(WeightSource source, FrameSink& sink, bool loop)
        : source_(std::move(source)), sink_(sink), loop_(loop) {}

    // One command line (without its line feed); returns the answer to send before the prompt.
    std::string handleLine(std::string_view line, Clock::time_point now);

    // Prepares the frame that is due soon and shows the frame that is due at `now`, dropping
    // frames that are already too late; returns when to call again: when the next frame is to be
    // prepared or is due (Clock::time_point::max() when nothing plays).
    Clock::time_point advance(Clock::time_point now);

    PlayState state() const { return state_; }
    const std::string& clip() const { return clip_; }
    double position(Clock::time_point now) const;
    long dropped() const { return dropped_; }
    // What happened on its own since the last call (a clip ended, decoding failed), one line each,
    // for the operator's console.
    std::vector<std::string> takeNotices();
    // Which table each frame gets: by its picture type (the default), or one for all of them, as a
    // filter after the decoder applies it.
    void useTables(TableChoice tables) { tables_ = tables; }
    // Whether MPEG-1/2 clips take the exact route (the default) or the picture route; from the next
    // clip on.
    void useRoute(Route route) { route_ = route; }
    // Every frame shown, however late (none dropped): for a dump that is compared picture by picture
    // with another decoder's, whatever the machine's load.
    void showEveryFrame(bool every) { everyFrame_ = every; }
    // Reports to the editor what is applied and shown, and what became of each clip; without a
    // reporter, the problem is said in the answers to "check" and "status" instead.
    void reportTo(PlayerReport report) {
        reporter_ = std::move(report.reporter);
        reportProblem_ = std::move(report.problem);
    }
    // While nothing is shown the weights are still read, once a second, so that the editor learns
    // whether this display can read them before a clip plays.
    void idle(Clock::time_point now);
    // Checks the study's clips below the working folder (ClipCheck.h) and reports the outcome; the
    // table. The built-in study's unless another is given.
    std::string checkClips(Clock::time_point now);
    void useStudy(std::shared_ptr<const Study> study) { study_ = std::move(study); }

private:
    std::string add(const std::string& path, Clock::time_point now);
    std::string seek(double seconds, Clock::time_point now);
    void setState(PlayState state, Clock::time_point now, bool atEnd = false);
    void stopAtEnd(Clock::time_point now);
    // Reads the weights, enhances the pending frame in place and lets the sink prepare it; due is
    // when it is meant to be seen. On the exact route the frame's weights are the ones its picture
    // was decoded with.
    void prepare(Clock::time_point due);
    // Polls the source once, counting publications, and tells the reporter what it found.
    WeightsTaken takeWeights(Clock::time_point now);
    // On the exact route, a frame is decoded only shortly before it is to be made ready
    // (FrameSchedule::decodeLater).
    std::optional<Clock::time_point> decodeLater(Clock::time_point now, double frameSeconds) const;
    // Decodes the next frame into pending_: a frame, the clip begun again (looping), or none more
    // (its end, said, or a fault, said and stopped).
    enum class Decoded { frame, rewound, over };
    Decoded decodeNext(Clock::time_point now);
    // Drops the pending frame, prepares it or hands it over as the schedule says; the moment to look
    // again while it waits, nothing once it is dropped or shown.
    std::optional<Clock::time_point> handOn(Clock::time_point now, double frameSeconds);
    // Hands the prepared frame to the sink.
    void present();
    // Playback starts (or resumes, or restarts after a seek) at `now` with the clip at `seconds`.
    void startAt(double seconds, Clock::time_point now);
    FrameInfo info() const;
    // Tells the reporter the clip's state and why it is not shown (clipProblem_).
    void reportClip(Clock::time_point now);

    WeightSource source_;
    FrameSink& sink_;
    bool loop_;
    std::unique_ptr<ClipDecoder> decoder_;
    std::string clip_;
    PlayState state_ = PlayState::stopped;
    FrameSchedule schedule_;
    std::optional<VideoFrame> pending_;
    std::optional<FrameInfo> prepared_;  // set once pending_ is enhanced and prepared by the sink
    VideoFrame spare_;
    bool showStill_ = false;  // a paused clip that was positioned shows the frame found there
    long dropped_ = 0;
    TableChoice tables_ = TableChoice::byPicture;
    Route route_ = Route::exact;
    bool everyFrame_ = false;
    long publications_ = 0;
    long long publicationReadNs_ = 0;  // when the publication taken last was read
    std::optional<FoldedGains> intraGains_, interGains_;
    ExactRoute exact_{[this] { return takeWeights(Clock::now()); }};
    long long decodeNs_ = 0;          // the pending frame's decoding, when it counts as preparation
    EnhanceWorkers workers_;  // one frame's block rows over the cores
    double shownSeconds_ = 0.0;
    bool atEnd_ = false;  // stopped because the clip ended (or a seek went past its end)
    std::vector<std::string> notices_;
    std::unique_ptr<DisplayReporter> reporter_;
    std::string reportProblem_;  // why there is no reporter, for the console's answers
    std::string clipProblem_;  // why the clip given last is not shown; empty while it is
    Clock::time_point lastReadAt_{};
    std::shared_ptr<const Study> study_;
};

// The report of a kova-player reading the weights the options say, or why it cannot be made (also
// said on stderr).
PlayerReport makeDisplayReporter(const PlayerOptions& options);

}  // namespace kova::player
