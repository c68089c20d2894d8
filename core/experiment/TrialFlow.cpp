#include "core/experiment/TrialFlow.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#include "core/experiment/ExperimentLog.h"
#include "core/experiment/PlayerCommands.h"
#include "core/experiment/RunRecord.h"
#include "core/experiment/StudyFile.h"
#include "core/experiment/TrialTables.h"

namespace kova {

namespace {

// A status line: a fixed format of one number. The buffer holds any double printed with %lf.
template <typename Number>
std::string formatLine(const char* format, Number value) {
    char line[400];
    const int length = std::snprintf(line, sizeof line, format, value);
    const std::size_t kept = length < 0 ? 0 : static_cast<std::size_t>(length);
    return std::string(line, std::min(kept, sizeof line - 1));
}

}  // namespace

const std::error_category& playerLinkCategory() {
    static const struct : std::error_category {
        const char* name() const noexcept override { return "player link"; }
        std::string message(int code) const override {
            switch (static_cast<PlayerLinkError>(code)) {
                case PlayerLinkError::closedByPlayer: return "the player closed the connection";
                case PlayerLinkError::commandCutShort: return "the command was cut short";
                case PlayerLinkError::notConnected: return "VLC is not connected";
            }
            return "unknown player link error";
        }
    } category;
    return category;
}

std::string playerLostLine(std::string_view reason) {
    return "Lost the connection to VLC: " + std::string(reason) + "\n";
}

std::string trialNotSentLine(int trial, std::string_view reason) {
    return "Trial " + std::to_string(trial) + ": the commands did not reach VLC (" + std::string(reason) +
           "): the subject sees no clip\n";
}

std::string runCompleteLine(const Study& study) {
    return "Run complete: all " + std::to_string(trialsPerRun(study)) + " trials are done.\n";
}

std::string sequenceChangedLine(int32_t sequence, int32_t fromTrial) {
    return "Sequence " + std::to_string(sequence) + " from trial " + std::to_string(fromTrial) + " on\n";
}

std::string trialEndedEarlyLine(int32_t trial, int64_t clockMs, const Study& study) {
    char line[128];
    std::snprintf(line, sizeof line, "Trial %d ended early by Proceed, at %lld.%01lld s of %d s.\n",
                  static_cast<int>(trial), static_cast<long long>(clockMs / 1000),
                  static_cast<long long>(clockMs % 1000 / 100),
                  static_cast<int>(study.trialSeconds));
    return line;
}

TrialFlow::TrialFlow(TrialWindow& window, PlayerLink& player, ExperimentState& experiment, EnhancementState& state,
                     PublicationOutputs& outputs, Wait wait, Clock clock, Clock wallClock)
    : window_(window),
      player_(player),
      experiment_(experiment),
      state_(state),
      outputs_(outputs),
      wait_(std::move(wait)),
      clock_(std::move(clock)),
      wallClock_(std::move(wallClock)),
      trialStartMicros_(clock_()) {
    experiment_.staircase.reversalCount = 0;
}

ProceedCheck TrialFlow::checkPress(std::string_view subjectId, std::string_view subjectNo) {
    return beginProceed(run_, experiment_.staircase, subjectId, subjectNo, studyOf(experiment_));
}

void TrialFlow::startNextTrial(const ProceedCheck& check, std::string_view subjectId) {
    const bool first = run_.trialNumber == 0;
    // Taken before the run start changes L and the region for trial 1.
    const std::string header = first ? runRecordHeader(subjectId, check.sequenceIndex + 1) : std::string();
    if (openTrial_) {
        const bool early = run_.currentVideo != studyOf(experiment_).trainingClip;
        if (early) window_.showStatus(trialEndedEarlyLine(run_.trialNumber, clockMicros() / 1000, studyOf(experiment_)));
        endTrial(early ? kEndedEarlyByProceed : kEndedByProceed);
    }
    const int32_t previousSequence = run_.sequenceIndex;
    if (advanceTrial(run_, check, experiment_, state_)) {
        window_.writeRunRecord(header);
        writeHeader(subjectId);
    } else if (run_.sequenceIndex != previousSequence) {
        // The results header keeps the first sequence: the change is said and recorded.
        window_.showStatus(sequenceChangedLine(run_.sequenceIndex + 1, run_.trialNumber));
        window_.writeRunRecord(sequenceChangeLine(run_.sequenceIndex + 1, run_.trialNumber, wallClock_()));
    }
    startTrial();
}

std::string TrialFlow::runRecordHeader(std::string_view subjectId, int32_t sequence) {
    RunRecordHeader header;
    header.startedMicros = wallClock_();
    fillMachineFacts(header);
    header.resultsFile = std::string(subjectId);
    header.subjectId = std::string(subjectId);
    header.sequence = sequence;
    const Study& study = studyOf(experiment_);
    header.studyName = study.name;
    header.studyVersion = study.version;
    header.studyDigest = studyDigest(study);
    header.studyCopy = studyCopyPath(subjectId);
    header.playerAddress = std::string(kPlayerHost) + ":" + std::to_string(kPlayerPort);
    header.playerAnswer = playerAnswer_;
    header.clipChecks = clipChecks_;
    header.displays = displaysNow_;
    return runRecordHeaderText(header, state_, outputs_);
}

bool TrialFlow::testTrialRunning() const {
    const Study& study = studyOf(experiment_);
    return openTrial_ && run_.currentVideo != study.trainingClip && run_.trialNumber < trialsPerRun(study);
}

void TrialFlow::noteDisplays(const std::vector<DisplaySighting>& sightings) {
    displaysNow_ = displaysShowingSince(sightings, std::numeric_limits<int64_t>::min());
    if (!openTrial_) return;
    for (std::string& display : displaysShowingSince(sightings, trialCommandsMicros_ / 1000)) {
        std::vector<std::string>& known = openTrial_->displays;
        if (std::find(known.begin(), known.end(), display) == known.end()) known.push_back(std::move(display));
    }
}

void TrialFlow::noteTrialFault(std::string_view text) {
    if (run_.trialNumber == 0 || runEnded_) return;
    if (openTrial_) {
        openTrial_->faults.emplace_back(text);
        return;
    }
    window_.writeRunRecord(faultBetweenTrialsLine(text, run_.trialNumber, wallClock_()));
}

std::optional<std::string> TrialFlow::hearPlayerFault(const PlayerFault& fault) {
    const int trial = run_.trialNumber;
    const int64_t trialMs = trialElapsedMs();
    std::optional<std::string> said = playerFaultLine(fault, trial, trialMs, trialLengthMs());
    if (!said) return std::nullopt;
    // A clip sought past its end is also said to have stopped there: one line for each kind.
    for (const PlayerFaultNote& note : playerFaults_)
        if (note.trial == trial && note.kind == fault.kind) return std::nullopt;
    playerFaults_.push_back(playerFaultNote(fault, trial, trialMs));
    noteTrialFault(playerFaultRecordText(fault, trialMs));
    return said;
}

void TrialFlow::endTrial(std::string_view how) {
    if (!openTrial_) return;
    TrialRecordLine line;
    line.trial = openTrial_->trial;
    line.clip = openTrial_->clip;
    line.sequence = openTrial_->sequence;
    line.startMicros = openTrial_->startWallMicros;
    line.endMicros = wallClock_();
    if (openTrial_->clip != studyOf(experiment_).trainingClip) line.plannedMs = kova::trialLengthMs(studyOf(experiment_));
    line.actualMs = clockMicros() / 1000;
    line.ended = std::string(how);
    line.region = std::move(openTrial_->region);
    line.displays = std::move(openTrial_->displays);
    line.faults = std::move(openTrial_->faults);
    openTrial_.reset();
    window_.writeRunRecord(trialRecordLine(line));
}

void TrialFlow::endRun(std::string_view cause) {
    if (run_.trialNumber == 0 || runEnded_) return;
    const bool running = openTrial_.has_value();
    // The clip of a trial not ended by its timer still plays: the subject must not go on watching it
    // with the last weights once nobody runs the experiment.
    if (running) stopPlayerAtEnd();
    endTrial(cause);
    runEnded_ = true;
    window_.writeRunRecord(
        runEndLine(run_.trialNumber, false, running, cause, wallClock_(), trialsPerRun(studyOf(experiment_))));
}

void TrialFlow::stopPlayerAtEnd() {
    const bool wasUp = player_.linkUp();
    const std::error_code lost = player_.sendCommand(stopCommand());
    // A player never reached was noted at the trial's start; one lost now has left the clip playing.
    if (lost && wasUp) noteTrialFault("the player was not stopped at the run's end: " + lost.message());
}

// Piece by piece to the results view, the run log and the results file; in the run log the header
// follows an empty line.
void TrialFlow::writeHeader(std::string_view subjectId) {
    outputs_.runLog.writeText("\n");
    for (const std::string& piece : headerPieces(subjectId, run_.sequenceIndex + 1)) {
        window_.writeResults(piece);
        outputs_.runLog.writeText(piece);
    }
}

void TrialFlow::startTrial() {
    commandsLostSaid_ = false;
    trialCommandsMicros_ = clock_();
    openTrial_ = OpenTrial{};
    const TrialLayout layout = prepareTrial(run_, experiment_, state_);
    applyLayout(layout);
    openTrial_->trial = run_.trialNumber;
    openTrial_->clip = run_.currentVideo;
    openTrial_->sequence = run_.sequenceIndex + 1;
    openTrial_->region = trialRegionText(layout, experiment_.ringTrial);
    report(formatLine("Video %d\n", run_.currentVideo));
    report(formatLine("Initial Step Size %d\n", experiment_.staircase.stepSize));
    window_.tickSmoothedCheck();
    state_.smoothedMode = true;
    window_.publish();
    window_.showLevel();
    report(formatLine("Reset enhancement level to %lf\n", state_.levelL));

    const bool reachedBefore = player_.linkUp();
    const StudyClip* clip = findStudyClip(studyOf(experiment_), run_.currentVideo);
    sendToPlayer(clip ? trialLoadCommands(clip->file) : trialLoadCommands(run_.currentVideo));
    wait_(kPlayerLoadWaitMs);
    lookUpClip(experiment_, run_.currentVideo);
    sendToPlayer(trialPlayCommands(experiment_.seekSeconds));
    // A link lost on the way is its own fault (sendToPlayer); one that was down already is this.
    if (!reachedBefore)
        noteTrialFault("the player is not connected: clip " + std::to_string(run_.currentVideo) + " was not shown");

    const int32_t firstExpiryMs = armTrial(experiment_);
    trialStartMicros_ = clock_();
    openTrial_->startWallMicros = wallClock_();
    writeTrialRecord();
    // After the record: the trial's own start is the first sample of its plot.
    window_.showTrialStart({run_.trialNumber, run_.currentVideo, experiment_.contentType, experiment_.ringTrial,
                            state_.levelL, experiment_.staircase.stepSize, &studyOf(experiment_)});
    window_.armTrialTimer(firstExpiryMs);
}

void TrialFlow::writeTrialRecord() {
    if (run_.trialNumber == 0) return;
    TrialRecordValues values{};
    values.trialNumber = run_.trialNumber;
    values.video = run_.currentVideo;
    values.clockMs = clockMicros() / 1000;
    values.levelL = state_.levelL;
    values.ringTrial = experiment_.ringTrial;
    values.contentType = experiment_.contentType;
    if (const std::optional<std::string> record = formatTrialRecord(values)) window_.writeResults(*record);
    window_.showStep(values.clockMs, values.levelL, experiment_.staircase);
}

void TrialFlow::timerExpired() {
    // The clock read up to the next whole millisecond: a cut-down reading would aim each re-armed
    // expiry up to 1 ms past its scheduled time.
    const int64_t clockMs = (clockMicros() + 999) / 1000;
    const TrialTimerAction action = trialTimerExpired(run_, experiment_, clockMs);
    if (action.rearmMs) window_.armTrialTimer(*action.rearmMs);
    if (action.layout) applyLayout(*action.layout);
    if (action.stopPlayer) {
        sendToPlayer({stopCommand()});
        endTrial(kEndedByTimer);
    }
    if (action.runComplete) {
        runComplete_ = true;
        window_.showStatus(runCompleteLine(studyOf(experiment_)));
        if (!runEnded_) {
            runEnded_ = true;
            window_.writeRunRecord(runEndLine(run_.trialNumber, true, false, {}, wallClock_()));
        }
    }
}

TrialFlow::ClipCheckAsked TrialFlow::askClipCheck() {
    if (openTrial_)
        return {false, "The clips are checked again between trials: a check now would hold up trial " +
                           std::to_string(run_.trialNumber) + "'s clip.\n"};
    if (!player_.linkUp()) return {false, "The clips cannot be checked again: the player is not connected.\n"};
    // A line that does not go says itself as the link's loss.
    return {!player_.sendCommand(checkClipsCommand()), {}};
}

void TrialFlow::applyLayout(TrialLayout layout) {
    for (const LayoutStep& step : layoutSteps(layout)) window_.applyLayoutStep(step);
}

// The link says itself when it is lost and when it is back; what the flow says is which trial
// went without its commands, once a trial, and the run record keeps it. The trials go on without
// the player.
void TrialFlow::sendToPlayer(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const bool wasUp = player_.linkUp();
        const std::error_code lost = player_.sendCommand(line);
        if (!lost) continue;
        if (!commandsLostSaid_) {
            window_.showProblem(trialNotSentLine(run_.trialNumber, lost.message()));
            // A link that was down already is the trial's own fault (startTrial).
            if (wasUp)
                noteTrialFault("lost the connection to the player at \"" + line.substr(0, line.find('\n')) + "\": " +
                               lost.message());
        }
        commandsLostSaid_ = true;
        return;
    }
}

// From the trial's first command (what the player says of its clip from then on is the trial's)
// to the end of its time.
ShowingTrial TrialFlow::showing() const {
    if (run_.trialNumber == 0) return {};
    const int64_t length = trialLengthMs();
    return {run_.trialNumber, trialCommandsMicros_ / 1000,
            length > 0 ? trialStartMicros_ / 1000 + length : ShowingTrial{}.endMs};
}

int64_t TrialFlow::trialLengthMs() const {
    const Study& study = studyOf(experiment_);
    return run_.currentVideo == study.trainingClip ? 0 : kova::trialLengthMs(study);
}

void TrialFlow::report(const std::string& line) {
    window_.showStatus(line);
    outputs_.runLog.writeText(line);
}

}  // namespace kova
