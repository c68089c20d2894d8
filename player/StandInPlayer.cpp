/*
 * Turns console lines into playback state and, on each call of advance, moves at most one decoded
 * frame at a time through decoding, weighting, the sink's preparation and its showing. The frame
 * waits in pending_, and prepared_ holds its description once it is ready, so whatever replaces or
 * drops the frame must clear both. FrameSchedule decides whether to wait, prepare, show or drop,
 * and is restarted whenever the clip's position or playing state jumps. Both routes poll the one
 * weights source through takeWeights. Clip faults are put in clipProblem_ before reportClip runs,
 * because the report reads that field.
 */
#include "StandInPlayer.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/experiment/ClipCheck.h"
#include "core/publish/SharedSection.h"
#include "decoder/DctEnhance.h"

namespace kova::player {

namespace {

// One decimal, rounded: 12.34 becomes "12.3 s".
std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

int64_t milliseconds(Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// A clip as this player plays it: its decoder opens it and decodes its first frame.
ClipProbe probeWithClipDecoder(const std::string& path) {
    // A false return from next with no error set means that the decoder found no picture, so the
    // text is supplied here instead of an empty error message.
    std::error_code error;
    std::unique_ptr<ClipDecoder> decoder = ClipDecoder::open(path, error);
    VideoFrame first;
    if (decoder && decoder->next(first, error)) return {true, decoder->durationSeconds(), {}};
    return {false, 0.0, !error ? "no frame of it decodes" : error.message()};
}

}  // namespace

PlayerReport makeDisplayReporter(const PlayerOptions& options) {
    std::error_code error;
    // A player reading value files reports beside the editor's default section.
    const std::string section = options.readFiles ? kSectionName : options.section;
    PlayerReport made{DisplayReporter::create(section, "kova-player", true, error), {}};
    // Not fatal: the caller gets a null reporter and the reason, and each use of reporter_ in the
    // player tests it first.
    if (!made.reporter) {
        made.problem = "cannot make the display report beside " + section + " (" + error.message() +
                       "): the editor will not see what this player shows";
        std::fprintf(stderr, "kova-player: %s\n", made.problem.c_str());
    }
    return made;
}

void StandInPlayer::reportClip(Clock::time_point now) {
    if (reporter_) reporter_->clipState(clip_, info().stateName(), clipProblem_, milliseconds(now));
}

void StandInPlayer::idle(Clock::time_point now) {
    // takeWeights stamps lastReadAt_ itself, so a read made for a frame also puts off the next
    // idle read by a second.
    if (state_ != PlayState::playing && now - lastReadAt_ >= std::chrono::seconds(1)) takeWeights(now);
}

std::string StandInPlayer::checkClips(Clock::time_point now) {
    const std::vector<ClipFinding> findings = kova::checkClips(".", probeWithClipDecoder, study_ ? *study_ : builtInStudy());
    if (reporter_) reporter_->clipsChecked(allClipsReady(findings), clipSummary(findings), milliseconds(now));
    return clipTable(findings);
}

double StandInPlayer::position(Clock::time_point now) const {
    if (state_ == PlayState::playing) return schedule_.position(now);
    // Paused gives the last shown or sought position. Stopped gives 0 even after a clip ran out,
    // although shownSeconds_ then keeps the end for info().
    return state_ == PlayState::paused ? shownSeconds_ : 0.0;
}

std::string StandInPlayer::handleLine(std::string_view line, Clock::time_point now) {
    // With no space in the line, find gives npos and the whole line is the command. Only the first
    // space splits, so "add my clip.mpg" keeps "my clip.mpg" as its argument.
    const std::string_view command = line.substr(0, line.find(' '));
    std::string argument(line.size() > command.size() ? line.substr(command.size() + 1) : std::string_view());
    if (command == "add") return add(argument, now);
    if (command == "play") {
        if (!decoder_) return "";
        if (state_ == PlayState::stopped) return add(clip_, now);  // the player starts the clip again
        setState(PlayState::playing, now);
        return "";
    }
    if (command == "pause") {
        // Pause is a toggle: a second one resumes. A stopped clip is left alone, as only play
        // restarts it.
        if (decoder_ && state_ != PlayState::stopped)
            setState(state_ == PlayState::playing ? PlayState::paused : PlayState::playing, now);
        return "";
    }
    if (command == "seek") {
        char* end = nullptr;
        // strtod reads a leading number and ignores the rest, so "12abc" seeks to 12. It also
        // accepts "inf" and "nan" and turns "1e999" into infinity, hence the separate test for a
        // finite value.
        const double seconds = std::strtod(argument.c_str(), &end);
        if (end == argument.c_str()) return "seek: a number of seconds is needed\n";
        if (!std::isfinite(seconds)) return "seek: " + argument + " is not a number of seconds\n";
        // A stopped player ignores a seek, as it has nothing to position.
        return decoder_ && state_ != PlayState::stopped ? seek(seconds, now) : "";
    }
    if (command == "stop") {
        if (decoder_) setState(PlayState::stopped, now);
        return "";
    }
    if (command == "status") {
        return "( new input: " + clip_ + " )\n( audio volume: 256 )\n( state " + playStateName(state_) + " )\n" +
               (reportProblem_.empty() ? std::string() : "( " + reportProblem_ + " )\n");
    }
    // The cast cuts the fraction off: 12.9 s answers 12.
    if (command == "get_time") return std::to_string(static_cast<long long>(position(now))) + "\n";
    if (command == "is_playing") return state_ == PlayState::playing ? "1\n" : "0\n";
    if (command == "check") return checkClips(now) + (reportProblem_.empty() ? std::string() : reportProblem_ + "\n");
    if (command == "help")
        return "add XYZ, play, pause, stop, seek X, status, get_time, is_playing, check, help\n";
    if (command.empty()) return "";
    return "Unknown command `" + std::string(command) + "'. Type 'help' for help.\n";
}

std::string StandInPlayer::add(const std::string& path, Clock::time_point now) {
    // Taken below the working directory, as the player does: C:/video/10.VOB is ./C:/video/10.VOB.
    const std::filesystem::path file = std::filesystem::path(path).is_absolute() ? path : "./" + path;
    std::error_code error;
    ExactMpeg2Decoder::WeightsForPicture weights;
    // The route is chosen here alone, so useRoute takes effect at the next add, including the one
    // that play makes on a stopped clip. On the picture route the function stays empty.
    if (route_ == Route::exact) weights = [this] { return exact_.weightsForPicture(); };
    std::unique_ptr<ClipDecoder> decoder = ClipDecoder::open(file.string(), error, std::move(weights));
    // The first frame is decoded here, so that a clip with none is answered now, not "played".
    VideoFrame first = std::move(spare_);
    std::string problem = decoder ? std::string() : error.message();
    if (decoder && !decoder->next(first, error)) {
        // Dropping the decoder sends a clip without a decodable frame through the same failure
        // branch as one that did not open.
        decoder.reset();
        problem = "no frame of it decodes" + (!error ? std::string() : " (" + error.message() + ")");
    }
    // Set on failure too, so that status and the report name the clip asked for. Play on a stopped
    // clip passes clip_ itself as path, so clip_ must not be cleared before the file is opened.
    clip_ = path;
    atEnd_ = false;
    if (!decoder) {
        // The clip before is gone too, as with the player: nothing plays.
        decoder_.reset();
        pending_.reset();
        prepared_.reset();
        // Assigned directly, because setState returns early when the player is already stopped and
        // the sink would not learn of the new clip.
        state_ = PlayState::stopped;
        sink_.stateChanged(info());
        clipProblem_ = "cannot open " + path + ": " + problem;
        reportClip(now);
        return "add: " + clipProblem_ + "\n";
    }
    // Must come before startAt, which takes the frame rate from decoder_.
    decoder_ = std::move(decoder);
    pending_ = std::move(first);
    prepared_.reset();
    schedule_.forgetHandedOn();
    startAt(0.0, now);
    shownSeconds_ = 0.0;
    showStill_ = false;
    // Assigned directly for the same reason as in the failure branch: adding a clip while another
    // plays is no change of state, yet the sink has to be told.
    state_ = PlayState::playing;
    sink_.stateChanged(info());
    clipProblem_.clear();
    // Exact in the decoder for MPEG-1/2 (unless the picture route was asked for), else on the picture.
    if (reporter_)
        reporter_->routeTaken(decoder_->exactRoute() ? "exact route" : "picture route", milliseconds(now));
    reportClip(now);
    return "";
}

// The caller has made sure that there is a decoder and that the player is not stopped. State is
// kept unless the target lies past the end.
std::string StandInPlayer::seek(double seconds, Clock::time_point now) {
    std::error_code error;
    // Far past the end is just past it: the decoder is positioned a second after the clip's length
    // (a day when that is unknown), so nothing is decoded on the way.
    const double length = decoder_->durationSeconds();
    // For a 60 s clip, seek 500 becomes 61 and seek 30 stays 30. Only the upper side is limited
    // here; a negative number goes to the decoder as it is.
    const double target = std::min(seconds, length > 0.0 ? length + 1.0 : 86400.0);
    // Returns before pending_, prepared_ and the schedule are touched, so the frame already
    // waiting stays in place.
    if (!decoder_->seek(target, error)) return "seek: " + error.message() + "\n";
    // The frame at the target is decoded now: none there means the clip ends before it.
    VideoFrame& frame = pending_.emplace(std::move(spare_));
    // The old description belongs to the frame just replaced; kept, it would let the new frame be
    // shown without being weighted or prepared.
    prepared_.reset();
    if (!decoder_->next(frame, error)) {
        pending_.reset();
        if (error) return "seek: " + error.message() + "\n";
        char text[64];
        std::snprintf(text, sizeof text, "%g s is past the end of ", seconds);
        const std::string answer =
            "seek " + std::string(text) + clip_ + " (" + secondsText(decoder_->durationSeconds()) + ")";
        stopAtEnd(now);
        // stopAtEnd has already reported the plain "stopped at end" text. This replaces it with
        // the answer naming the requested time and reports again, while the notice for the console
        // keeps the plain text.
        clipProblem_ = answer;
        reportClip(now);
        return answer + "\n";
    }
    startAt(target, now);
    shownSeconds_ = target;
    schedule_.forgetHandedOn();
    // Lets advance show one frame without leaving the paused state.
    if (state_ == PlayState::paused) showStill_ = true;
    return "";
}

void StandInPlayer::stopAtEnd(Clock::time_point now) {
    // Set before setState, which sends the report. The duration is also read while the decoder is
    // certainly there.
    clipProblem_ = clip_ + " stopped at end (" + secondsText(decoder_->durationSeconds()) + ")";
    setState(PlayState::stopped, now, true);
    notices_.push_back(clipProblem_);
}

std::vector<std::string> StandInPlayer::takeNotices() {
    std::vector<std::string> notices;
    // The swap leaves notices_ empty, so each notice is handed out once.
    notices.swap(notices_);
    return notices;
}

void StandInPlayer::setState(PlayState state, Clock::time_point now, bool atEnd) {
    // No change means no notification, no report and no new value for atEnd_.
    if (state == state_) return;
    atEnd_ = atEnd;
    // Has to precede both startAt and the assignment to state_, since position() depends on the
    // schedule and on the state being left.
    if (state_ == PlayState::playing) shownSeconds_ = position(now);
    if (state == PlayState::playing) {
        // Resumes where it was paused: the pending frame keeps its place in the clip.
        startAt(pending_ ? pending_->seconds : shownSeconds_, now);
    }
    if (state == PlayState::stopped) {
        pending_.reset();
        prepared_.reset();
        if (!atEnd) shownSeconds_ = 0.0;  // at the end the status still tells where it ended
        // A rewind that fails leaves the clip where it stopped: said, as the next play starts there.
        std::error_code error;
        if (decoder_ && !decoder_->seek(0.0, error) && error) notices_.push_back(clip_ + ": " + error.message());
    }
    // Assigned before the two calls below, as both take the state from info().
    state_ = state;
    sink_.stateChanged(info());
    reportClip(now);
}

Clock::time_point StandInPlayer::advance(Clock::time_point now) {
    const bool still = showStill_ && state_ == PlayState::paused;
    // time_point::max() tells the caller that nothing falls due until a command changes something.
    if (!decoder_ || (state_ != PlayState::playing && !still)) return Clock::time_point::max();
    const double frameSeconds = 1.0 / decoder_->frameRate();
    // One call can go through several frames: handOn returns nothing after a drop or a showing,
    // and the next frame is then decoded against the same now. The loop ends when there is a
    // moment to wait for or the clip is over.
    for (;;) {
        if (!pending_) {
            // Asked before decoding, because on the exact route decoding is what fixes the frame's
            // weights.
            if (const std::optional<Clock::time_point> later = decodeLater(now, frameSeconds)) return *later;
            const Decoded decoded = decodeNext(now);
            if (decoded == Decoded::over) return Clock::time_point::max();
            if (decoded == Decoded::rewound) continue;
        }
        if (still) {
            // A still skips the schedule: it has no due time while paused, so it is prepared and
            // shown at once.
            showStill_ = false;
            if (!prepared_) prepare(now);
            present();
            return Clock::time_point::max();
        }
        if (const std::optional<Clock::time_point> wait = handOn(now, frameSeconds)) return *wait;
    }
}

StandInPlayer::Decoded StandInPlayer::decodeNext(Clock::time_point now) {
    // Reuses the frame last shown or dropped, so its sample storage can serve again.
    VideoFrame& frame = pending_.emplace(std::move(spare_));
    std::error_code error;
    const long long decodeStart = monotonicNanoseconds();
    const bool decoded = decoder_->next(frame, error);
    // Only the exact route decodes right before preparation, so only there does the time count
    // towards it.
    decodeNs_ = decoder_->exactRoute() ? monotonicNanoseconds() - decodeStart : 0;
    if (decoded) return Decoded::frame;
    pending_.reset();
    showStill_ = false;
    // The order matters: error is tested before seek may write to it. If the rewind fails with an
    // error, the branches below treat it as a fault, not as the clip's end.
    if (loop_ && !error && state_ == PlayState::playing && decoder_->seek(0.0, error)) {
        startAt(0.0, now);
        schedule_.forgetHandedOn();
        return Decoded::rewound;
    }
    if (!error) {
        stopAtEnd(now);
    } else {
        // Set before setState so that its report carries the reason. Unlike at the end of a clip,
        // atEnd stays false and the position goes back to 0.
        clipProblem_ = clip_ + ": " + error.message();
        notices_.push_back(clipProblem_);
        setState(PlayState::stopped, now);
    }
    return Decoded::over;
}

std::optional<Clock::time_point> StandInPlayer::handOn(Clock::time_point now, double frameSeconds) {
    for (;;) {
        // After a prepare step the loop asks again, now with prepared_ set, and the answer can be
        // to show at once or to wait for the due time.
        const FrameSchedule::Step step = schedule_.next(pending_->seconds, prepared_.has_value(), everyFrame_, now,
                                                        frameSeconds, sink_.handOverNs());
        switch (step.kind) {
            case FrameSchedule::Step::drop:
                // Counted over the player's whole life; a new clip does not reset it. The schedule
                // is told of a dropped frame just as of a shown one.
                ++dropped_;
                schedule_.handedOn(pending_->seconds);
                spare_ = std::move(*pending_);
                pending_.reset();
                prepared_.reset();
                return std::nullopt;
            case FrameSchedule::Step::wait: return step.at;
            case FrameSchedule::Step::prepare: prepare(step.at); break;
            case FrameSchedule::Step::show: present(); return std::nullopt;
        }
    }
}

std::optional<Clock::time_point> StandInPlayer::decodeLater(Clock::time_point now, double frameSeconds) const {
    // Nothing returned means decode now, which covers the picture route and a still wanted while
    // paused.
    if (!decoder_->exactRoute() || state_ != PlayState::playing) return std::nullopt;
    return schedule_.decodeLater(now, frameSeconds);
}

void StandInPlayer::startAt(double seconds, Clock::time_point now) {
    schedule_.startAt(seconds, now, 1.0 / decoder_->frameRate());
}

WeightsTaken StandInPlayer::takeWeights(Clock::time_point now) {
    WeightsTaken taken;
    // Taken before the poll, so the recorded time is never later than the read itself.
    const long long readNs = monotonicNanoseconds();
    lastReadAt_ = now;
    // Only a changed publication raises the count and moves its read time. With 3 counted, an
    // unchanged poll still returns publication 3 with the time it was first read.
    if (source_.poll() == WeightSource::Poll::changed) {
        ++publications_;
        publicationReadNs_ = readNs;
        // The picture route's gains are made when a frame takes that route.
        intraGains_.reset();
        interGains_.reset();
    }
    if (reporter_) reporter_->weightsRead(source_, milliseconds(now));
    // Points at the values inside source_ and is null while there are none.
    taken.values = source_.hasValues() ? &source_.values() : nullptr;
    taken.publication = publications_;
    taken.readNs = publicationReadNs_;
    return taken;
}

void StandInPlayer::prepare(Clock::time_point due) {
    VideoFrame& frame = *pending_;
    const long long readNs = monotonicNanoseconds();
    const bool exact = decoder_->exactRoute();
    // Must come before info(), which copies the source's values into the description. The exact
    // route polled while decoding, so it does not poll again here.
    if (!exact) takeWeights(Clock::now());
    FrameInfo shown = info();
    shown.seconds = frame.seconds;
    shown.frameIndex = frame.index;
    shown.pictureType = frame.pictureType;
    shown.sampleAspect = frame.sampleAspect;
    shown.weightsReadNs = readNs;
    shown.intendedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
    const bool checksums = sink_.wantsChecksums();
    // Both start as the checksum of the frame as decoded. crc is computed again only after the
    // picture route has applied gains, so on that route without weights the two stay equal.
    if (checksums) shown.sourceCrc = shown.crc = planesCrc(frame);
    if (exact) {
        // Weighted in the decoder already, with the publication read as its picture was decoded.
        shown.exactRoute = true;
        // Looked up by the frame's tag, not taken from source_, which may have moved on to a later
        // publication since this picture was decoded.
        const CarriedWeights* carried = exact_.carried(frame.tag);
        shown.hasWeights = carried && carried->hasValues;
        if (shown.hasWeights) {
            shown.values = carried->values;
            shown.carries = carried->publication;
            shown.weightsReadNs = carried->readNs;
            // The intra weights are the first 64 values and the inter weights start at index 64.
            shown.level = levelFromWeights(carried->values.weights.data() + (frame.intra() ? 0 : 64));
        }
    } else {
        shown.intraWeights = tables_ == TableChoice::byPicture ? frame.intra() : tables_ == TableChoice::intra;
        if (source_.hasValues()) {
            const PublishedValues& values = source_.values();
            // Built at the first frame needing them after a publication and kept until takeWeights
            // sees a change, so frames under the same weights share them.
            if (!intraGains_) intraGains_.emplace(gainsFromPublished(values.weights.data()));
            if (!interGains_) interGains_.emplace(gainsFromPublished(values.weights.data() + 64));
            const FoldedGains& gains = shown.intraWeights ? *intraGains_ : *interGains_;
            std::vector<PlaneJob> planes;
            const bool chroma = values.enhanceChroma == 1;
            // Source and destination are the same samples, so the plane is enhanced in place. Luma
            // is included regardless, chroma only when the flag is exactly 1.
            for (Plane* plane : {&frame.y, &frame.cb, &frame.cr})
                if (plane == &frame.y || chroma)
                    planes.push_back({plane->samples.data(), plane->width, plane->samples.data(), plane->width,
                                      plane->width, plane->height});
            const long long enhanceStart = monotonicNanoseconds();
            workers_.enhance(planes, gains);
            shown.enhanceNs = monotonicNanoseconds() - enhanceStart;
            shown.level = levelFromWeights(values.weights.data() + (shown.intraWeights ? 0 : 64));
            shown.carries = publications_;
            if (checksums) shown.crc = planesCrc(frame);
        }
    }
    sink_.prepare(frame, shown);
    // A frame decoded just before it was made ready (the exact route) counts its decoding.
    schedule_.notePreparation(monotonicNanoseconds() - readNs + decodeNs_ + sink_.preparationNs());
    // Cleared so that one decoding is not counted again for another frame.
    decodeNs_ = 0;
    // Set last, since its presence is what tells handOn and advance that the frame can be shown.
    prepared_ = std::move(shown);
}

void StandInPlayer::present() {
    // Needs both pending_ and prepared_ to be set; callers get here only after prepare.
    VideoFrame& frame = *pending_;
    FrameInfo shown = std::move(*prepared_);
    schedule_.handedOn(frame.seconds);
    // What may have changed since it was prepared.
    shown.state = state_;
    shown.atEnd = atEnd_;
    shown.dropped = dropped_;
    shownSeconds_ = frame.seconds;
    sink_.show(frame, shown);
    // Frames shown without weights are not reported as pictures.
    if (reporter_ && shown.hasWeights)
        reporter_->pictureShown(clip_ + " frame " + std::to_string(frame.index), milliseconds(Clock::now()));
    spare_ = std::move(frame);
    pending_.reset();
    prepared_.reset();
}

// A snapshot of the player and of the source as last polled. prepare overwrites the frame's own
// fields, and on the exact route the weights too, with those its picture was decoded with.
FrameInfo StandInPlayer::info() const {
    FrameInfo result;
    result.clip = clip_;
    result.state = state_;
    result.atEnd = atEnd_;
    result.seconds = shownSeconds_;
    result.hasWeights = source_.hasValues();
    if (result.hasWeights) result.values = source_.values();
    result.source = source_.description();
    result.sourceStatus = source_.status();
    result.publications = publications_;
    result.dropped = dropped_;
    return result;
}

}  // namespace kova::player
