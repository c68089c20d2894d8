// The run of trials as the operator drives it, free of any window: each Proceed press, each trial
// start (layout, status lines, player commands around the player's load wait, the trial record, the
// first timer interval), each expiry of the trial timer and the end of the run. The flow talks to
// the player through PlayerLink and tells the window what to show, write and arm through
// TrialWindow, always in the order the window must do it; it keeps the run record (RunRecord.h) of
// how each trial and the run went. The wait and both clocks are given to it, so a test drives a
// whole run without a display or a player.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "core/experiment/ExperimentState.h"
#include "core/experiment/PlayerAnswers.h"
#include "core/experiment/RunRecord.h"
#include "core/experiment/TrialProgress.h"
#include "core/experiment/TrialSequence.h"
#include "core/publish/DisplayWatch.h"
#include "core/publish/PublicationOutputs.h"
#include "core/state/EnhancementState.h"

namespace kova {

inline constexpr const char* kPlayerConnectedLine = "Connected to VLC successfully\n";
inline constexpr const char* kPlayerNotConnectedLine = "Couldn't connect to VLC.\n";
std::string playerLostLine(std::string_view reason);
// Said when the player link is back after it was lost, or first made after start-up.
inline constexpr const char* kPlayerBackLine = "Connected to VLC again\n";
// Said (as a problem) when a trial's commands did not reach the player: the subject sees nothing.
std::string trialNotSentLine(int trial, std::string_view reason);
// Told once the last trial of the run has ended.
std::string runCompleteLine(const Study& study = builtInStudy());
// Told when the Subject No. changes the sequence between two trials (the results header keeps the
// first one).
std::string sequenceChangedLine(int32_t sequence, int32_t fromTrial);
// Told when a confirmed Proceed ends a running test trial.
std::string trialEndedEarlyLine(int32_t trial, int64_t clockMs, const Study& study = builtInStudy());

// Why the player link was lost where the system gives no error number; notConnected: the line was
// not sent because the link is down (it is being tried again).
enum class PlayerLinkError { closedByPlayer = 1, commandCutShort, notConnected };
const std::error_category& playerLinkCategory();
[[nodiscard]] inline std::error_code make_error_code(PlayerLinkError e) { return {static_cast<int>(e), playerLinkCategory()}; }

// The tool's end of the player link.
class PlayerLink {
public:
    // Writes one command line whole: no error, or why it was not sent (the link is down or was lost
    // on this line; no part of it reaches a link made again).
    [[nodiscard]] virtual std::error_code sendCommand(std::string_view line) = 0;
    // Whether lines reach the player now: connected and not lost.
    [[nodiscard]] virtual bool linkUp() const = 0;

protected:
    ~PlayerLink() = default;
};

// What the flow asks of the window, in the order it asks it.
class TrialWindow {
public:
    // One step of a layout set-up on the region controls (see LayoutStep).
    virtual void applyLayoutStep(const LayoutStep& step) = 0;
    // Appends text to the status view (the flow writes the run log itself where a line belongs there).
    virtual void showStatus(std::string_view text) = 0;
    // Appends text to the status view as a problem (in red), and to standard error; never to the run log.
    virtual void showProblem(std::string_view text) = 0;
    // Ticks the smoothed-mode check box without its event.
    virtual void tickSmoothedCheck() = 0;
    // Publishes the weights of the current state.
    virtual void publish() = 0;
    // Redraws the level labels from L.
    virtual void showLevel() = 0;
    // Appends text to the results view and the results file.
    virtual void writeResults(std::string_view text) = 0;
    // Appends whole records to the run record beside the results file.
    virtual void writeRunRecord(std::string_view text) = 0;
    // The progress view: a trial has started; a trial record has been written.
    virtual void showTrialStart(const TrialStartInfo& info) = 0;
    virtual void showStep(int64_t clockMs, double levelL, const Staircase& staircase) = 0;
    // Starts the one-shot trial timer.
    virtual void armTrialTimer(int32_t ms) = 0;

protected:
    ~TrialWindow() = default;
};

class TrialFlow {
public:
    // Blocks for ms milliseconds.
    using Wait = std::function<void(int32_t ms)>;
    // A monotonic clock in microseconds; the wall clock in microseconds since the epoch.
    using Clock = std::function<int64_t()>;

    // A fresh run: no trial yet, the step-size cycle and the reversal count at zero, the trial clock
    // started. The references must outlive the flow; the outputs give the run log its lines and the
    // run record its section.
    TrialFlow(TrialWindow& window, PlayerLink& player, ExperimentState& experiment, EnhancementState& state,
              PublicationOutputs& outputs, Wait wait, Clock clock, Clock wallClock = systemMicroseconds);

    // What the player answered when it was reached (or why it was not), for the run record.
    void notePlayerAnswer(std::string answer) { playerAnswer_ = std::move(answer); }
    // What the displays' clip checks found, for the run record's header (before the first trial).
    void noteClipChecks(std::vector<RunRecordHeader::ClipCheck> checks) { clipChecks_ = std::move(checks); }
    // The displays seen now: each display of clips with its route goes into the run record's header
    // at the run start; those that have shown a picture since the running trial's commands go with
    // the trial.
    void noteDisplays(const std::vector<DisplaySighting>& sightings);
    // A player fault: kept with the running trial in the run record, or recorded on its own between
    // trials; nothing before the run or after its end.
    void noteTrialFault(std::string_view text);
    // Whether a trial has started and not ended (by its timer, the next trial or the run's end).
    [[nodiscard]] bool trialRunning() const { return openTrial_.has_value(); }
    // Whether a Proceed press now would cut a running test trial short (its timer has not ended it,
    // and a next trial exists).
    [[nodiscard]] bool testTrialRunning() const;
    // The run's end when the window goes (cause: "window closed", "signal SIGTERM", ...): a running
    // trial (the training clip included) has its player stopped and is recorded as ended by it, then
    // the run. Once; nothing when no trial was started or the run is complete (its last timer stopped
    // the player).
    void endRun(std::string_view cause);

    // The checks of a Proceed press (beginProceed). When it says proceed and the run has not begun,
    // the caller opens the results file before startNextTrial.
    ProceedCheck checkPress(std::string_view subjectId, std::string_view subjectNo);
    // An accepted press: counts the trial, writes the results header before the first trial, and
    // starts the trial.
    void startNextTrial(const ProceedCheck& check, std::string_view subjectId);
    // One expiry of the trial timer.
    void timerExpired();
    // The operator asks for the set-up check again: the player is asked to check its clips, unless a
    // trial is running (the check would hold up the subject's clip) or the link is down. Whether
    // it was asked; the line to say when it was not.
    struct ClipCheckAsked {
        bool asked = false;
        std::string notAskedLine;
    };
    ClipCheckAsked askClipCheck();
    // One trial record from the current values at the trial clock's reading; nothing before the first
    // trial.
    void writeTrialRecord();

    const TrialRun& run() const { return run_; }
    // The trial on the subject's screen (ShowingTrial: number 0 before the first), in ms of the
    // flow's clock, from its first command to the end of its time; and how far the current trial
    // is, in ms of its trial clock.
    ShowingTrial showing() const;
    int64_t trialElapsedMs() const { return clockMicros() / 1000; }
    // The length of the current trial: the study's, or 0 for the untimed training clip.
    int64_t trialLengthMs() const;
    // A fault the player reported on its own (PlayerAnswers.h), heard now: the line to say in red when
    // it keeps the current trial from being shown, once a trial for each kind; then it is also kept
    // with the trial in the run record. Nothing otherwise.
    std::optional<std::string> hearPlayerFault(const PlayerFault& fault);
    // The faults heard and said so far in the run, oldest first.
    const std::vector<PlayerFaultNote>& playerFaults() const { return playerFaults_; }
    // From the first accepted Proceed until the last trial's timer has ended the run.
    [[nodiscard]] bool runInProgress() const { return run_.trialNumber > 0 && !runComplete_; }

private:
    // The trial in progress as the run record sees it.
    struct OpenTrial {
        int32_t trial = 0;
        int32_t clip = 0;
        int32_t sequence = 0;
        int64_t startWallMicros = 0;
        std::string region;
        std::vector<std::string> displays;
        std::vector<std::string> faults;
    };

    void startTrial();
    void writeHeader(std::string_view subjectId);
    std::string runRecordHeader(std::string_view subjectId, int32_t sequence);
    // Writes the running trial's record line, ended as `how`.
    void endTrial(std::string_view how);
    // "stop" to the player as the run ends during a trial; a link lost on it is the trial's fault.
    void stopPlayerAtEnd();
    void applyLayout(TrialLayout layout);
    void sendToPlayer(const std::vector<std::string>& lines);
    // To the status view and the run log, whatever the logging switch.
    void report(const std::string& line);
    int64_t clockMicros() const { return clock_() - trialStartMicros_; }

    TrialWindow& window_;
    PlayerLink& player_;
    ExperimentState& experiment_;
    EnhancementState& state_;
    PublicationOutputs& outputs_;
    Wait wait_;
    Clock clock_;
    Clock wallClock_;
    TrialRun run_;
    int64_t trialStartMicros_ = 0;
    int64_t trialCommandsMicros_ = 0;  // when the current trial's commands began
    bool commandsLostSaid_ = false;  // in the current trial
    std::vector<PlayerFaultNote> playerFaults_;
    std::string playerAnswer_;
    std::vector<RunRecordHeader::ClipCheck> clipChecks_;
    std::vector<std::string> displaysNow_;  // displaysShowingSince the beginning, at the last look
    std::optional<OpenTrial> openTrial_;
    bool runEnded_ = false;
    bool runComplete_ = false;
};

}  // namespace kova

template <>
struct std::is_error_code_enum<kova::PlayerLinkError> : std::true_type {};
