#include "core/experiment/TrialFlow.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "core/experiment/ExperimentLog.h"
#include "core/experiment/PlayerCommands.h"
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

std::string runCompleteLine() { return "Run complete: all " + std::to_string(kTrialsPerRun) + " trials are done.\n"; }

TrialFlow::TrialFlow(TrialWindow& window, PlayerLink& player, ExperimentState& experiment, EnhancementState& state,
                     Wait wait, Clock clock)
    : window_(window),
      player_(player),
      experiment_(experiment),
      state_(state),
      wait_(std::move(wait)),
      clock_(std::move(clock)),
      trialStartMicros_(clock_()) {
    experiment_.staircase.reversalCount = 0;
}

ProceedCheck TrialFlow::checkPress(std::string_view subjectId, std::string_view subjectNo) {
    return beginProceed(run_, experiment_.staircase, subjectId, subjectNo);
}

void TrialFlow::startNextTrial(const ProceedCheck& check, std::string_view subjectId) {
    if (advanceTrial(run_, check, experiment_, state_)) writeHeader(subjectId);
    startTrial();
}

// Piece by piece to the results view, the run log and the results file; in the run log the header
// follows an empty line.
void TrialFlow::writeHeader(std::string_view subjectId) {
    state_.runLog.writeText("\n");
    for (const std::string& piece : headerPieces(subjectId, run_.sequenceIndex + 1)) {
        window_.writeResults(piece);
        state_.runLog.writeText(piece);
    }
}

void TrialFlow::startTrial() {
    commandsLostSaid_ = false;
    trialCommandsMicros_ = clock_();
    applyLayout(prepareTrial(run_, experiment_, state_));
    report(formatLine("Video %d\n", run_.currentVideo));
    report(formatLine("Initial Step Size %d\n", experiment_.staircase.stepSize));
    window_.tickSmoothedCheck();
    state_.smoothedMode = true;
    window_.publish();
    window_.showLevel();
    report(formatLine("Reset enhancement level to %lf\n", state_.levelL));

    sendToPlayer(trialLoadCommands(run_.currentVideo));
    wait_(kPlayerLoadWaitMs);
    lookUpClip(experiment_, run_.currentVideo);
    sendToPlayer(trialPlayCommands(experiment_.seekSeconds));

    const int32_t firstExpiryMs = armTrial(experiment_);
    trialStartMicros_ = clock_();
    writeTrialRecord();
    // After the record: the trial's own start is the first sample of its plot.
    window_.showTrialStart({run_.trialNumber, run_.currentVideo, experiment_.contentType, experiment_.ringTrial,
                            state_.levelL, experiment_.staircase.stepSize});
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
    if (action.stopPlayer) sendToPlayer({stopCommand()});
    if (action.runComplete) window_.showStatus(runCompleteLine());
}

void TrialFlow::applyLayout(TrialLayout layout) {
    for (const LayoutStep& step : layoutSteps(layout)) window_.applyLayoutStep(step);
}

// The link says itself when it is lost and when it is back; what the flow says is which trial
// went without its commands, once a trial. The trials go on without the player.
void TrialFlow::sendToPlayer(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const std::error_code lost = player_.sendCommand(line);
        if (!lost) continue;
        if (!commandsLostSaid_) window_.showProblem(trialNotSentLine(run_.trialNumber, lost.message()));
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

int64_t TrialFlow::trialLengthMs() const { return run_.currentVideo == kTrainingVideo ? 0 : kTrialLengthMs; }

void TrialFlow::report(const std::string& line) {
    window_.showStatus(line);
    state_.runLog.writeText(line);
}

}  // namespace kova
