/*
 * Plays each sequence of a study through the real TrialFlow and player link, with a printing
 * window in place of the real one and a simulated clock. Waits and timers move that clock instead
 * of sleeping, so trials run as fast as the code and the link allow. Each trial is started by a
 * checked press, gets a fixed series of coarse steps, then runs its remaining timers out. The
 * player, window and clock last for the whole run, so their counts add up across sequences, while
 * the experiment state is new for each one.
 */
#include "app/StudyDryRun.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>

#include "core/commands/LevelStepping.h"
#include "core/experiment/PlayerCommands.h"
#include "core/experiment/PlayerConnection.h"
#include "core/experiment/StudyFile.h"
#include "core/experiment/TrialFlow.h"
#include "core/startup/Startup.h"

namespace kova {

namespace {

// The player lines as they go, and how many did not.
class PrintingPlayer : public PlayerLink {
public:
    PrintingPlayer(PlayerConnection& link, std::FILE* out) : link_(link), out_(out) {}
    std::error_code sendCommand(std::string_view line) override {
        const std::error_code error = link_.sendCommand(line);
        // Only the printed copy loses its line end; the link has already been given the line
        // unchanged.
        std::string shown(line);
        if (!shown.empty() && shown.back() == '\n') shown.pop_back();
        std::fprintf(out_, "  > %s%s\n", shown.c_str(), error ? ("   (not sent: " + error.message() + ")").c_str() : "");
        ++(error ? notSent : sent);
        return error;
    }
    bool linkUp() const override { return link_.linkUp(); }

    int sent = 0;
    int notSent = 0;

private:
    PlayerConnection& link_;
    std::FILE* out_;
};

// Prints what a trial records; the layouts, the level display and the publication are the window's
// and are left out.
class PrintingWindow : public TrialWindow {
public:
    PrintingWindow(std::FILE* out, const int64_t& clockMicros) : out_(out), clockMicros_(clockMicros) {}
    void applyLayoutStep(const LayoutStep&) override {}
    void showStatus(std::string_view) override {}
    // A string_view need not end in a null character, so the length is passed with the text.
    void showProblem(std::string_view text) override { std::fprintf(out_, "  ! %.*s", static_cast<int>(text.size()), text.data()); }
    void tickSmoothedCheck() override {}
    void publish() override {}
    void showLevel() override {}
    void writeResults(std::string_view text) override {
        for (char c : text) {
            // lineStart_ outlives the call, so a line that arrives in several pieces is indented
            // once.
            if (lineStart_) std::fputs("  ", out_);
            std::fputc(c, out_);
            lineStart_ = c == '\n';
        }
        // Counts calls whose text begins with "n=", at most one per call; other results text is
        // printed but not counted.
        if (text.rfind("n=", 0) == 0) ++records;
    }
    void writeRunRecord(std::string_view) override {}
    void showTrialStart(const TrialStartInfo& info) override {
        std::fprintf(out_, "  = clip %d, %s trial, L %.1f, step size %d\n", info.video,
                     info.ringTrial ? "ring" : "plain", info.levelL, info.stepSize);
    }
    void showStep(int64_t, double, const Staircase&) override {}
    // The due time is taken from the caller's clock through the reference, and a new call replaces
    // the earlier due time. Widening ms before multiplying keeps long times from overflowing 32
    // bits.
    void armTrialTimer(int32_t ms) override { dueMicros = clockMicros_ + int64_t{ms} * 1000; }

    // Fires the trial timer at each of its due times up to untilMicros, moving the clock there.
    void runTimerUntil(TrialFlow& flow, int64_t& clockMicros, int64_t untilMicros) {
        while (dueMicros && *dueMicros <= untilMicros) {
            // The clock reaches the due time before the flow is told, and never goes back if a
            // simulated wait has already passed it.
            clockMicros = std::max(clockMicros, *dueMicros);
            // Cleared before the call, so that a timer armed again inside timerExpired is kept and
            // can fire in this same loop.
            dueMicros.reset();
            flow.timerExpired();
        }
    }

    int records = 0;
    std::optional<int64_t> dueMicros;

private:
    std::FILE* out_;
    const int64_t& clockMicros_;
    bool lineStart_ = true;
};

// The subject's simulated coarse steps in every trial: reversals, so the step sizes change.
constexpr StepDirection kSteps[] = {StepDirection::up,   StepDirection::up,   StepDirection::down, StepDirection::up,
                                    StepDirection::down, StepDirection::down, StepDirection::up,   StepDirection::down,
                                    StepDirection::up,   StepDirection::down};
// With ten steps, the last falls 40 s of simulated time after the trial's start.
constexpr int64_t kStepGapMicros = 4'000'000;

}  // namespace

int dryRunStudy(const Study& study, std::FILE* out) {
    const auto started = std::chrono::steady_clock::now();
    const auto shared = std::make_shared<const Study>(study);
    PlayerConnection link(kPlayerPort);
    int64_t clockMicros = 1'000'000;
    // A player that cannot be reached is reported in the heading, and the run goes on.
    const bool reached = link.connectNow(2000, clockMicros / 1000);
    std::fprintf(out, "Dry run of the study \"%s\" version %s (digest %s): %zu sequences of %d trials; player %s:%u %s\n",
                 study.name.c_str(), study.version.c_str(), studyDigest(study).c_str(), study.sequences.size(),
                 trialsPerRun(study), kPlayerHost, static_cast<unsigned>(kPlayerPort),
                 reached ? "connected" : ("not reached: " + link.connectionAnswer()).c_str());
    PrintingPlayer player(link, out);
    PrintingWindow window(out, clockMicros);
    int trials = 0;
    for (std::size_t s = 1; s <= study.sequences.size(); ++s) {
        std::fprintf(out, "Sequence %zu\n", s);
        // Fresh state for each sequence, so no staircase or trial number carries over from the one
        // before.
        ExperimentState experiment;
        experiment.study = shared;
        EnhancementState state;
        prepareStartupState(state);
        state.experimentMode = true;
        state.smoothedMode = true;
        PublicationOutputs outputs;
        const auto now = [&] { return clockMicros; };
        // The flow's wait only adds to the clock: 250 ms adds 250,000 microseconds and returns at
        // once.
        TrialFlow flow(window, player, experiment, state, outputs, [&](int32_t ms) { clockMicros += int64_t{ms} * 1000; },
                       now, now);
        for (;;) {
            const ProceedCheck check = flow.checkPress("dry-run", std::to_string(s));
            // Any other outcome ends this sequence, whether it is finished or refused; the trial
            // count in the exit status tells a short run apart.
            if (check.outcome != ProceedOutcome::proceed) break;
            std::fprintf(out, " Trial %d\n", flow.run().trialNumber + 1);
            flow.startNextTrial(check, "dry-run");
            ++trials;
            // Taken after the trial has started, so simulated waits during the start do not eat
            // into the first gap.
            int64_t stepAt = clockMicros;
            for (StepDirection direction : kSteps) {
                stepAt += kStepGapMicros;
                // Timers due before the step fire first, each at its own time, as they would
                // between two key presses.
                window.runTimerUntil(flow, clockMicros, stepAt);
                // A timer's handler may have waited past stepAt, so the clock is only ever moved
                // forward.
                clockMicros = std::max(clockMicros, stepAt);
                coarseStep(state, experiment.staircase, direction, experiment.clipIndex);
                flow.writeTrialRecord();
            }
            // The rest of the trial: its timer runs out (the training clip's ends nothing: the next
            // Proceed ends it).
            window.runTimerUntil(flow, clockMicros, INT64_MAX);
            window.dueMicros.reset();
            // Drains the player's answers, so a talkative player never blocks the link.
            for (const PlayerConnection::Said& said : link.service(clockMicros / 1000).said)
                std::fprintf(out, "  ! %s", said.line.c_str());
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(out, "Dry run done: %zu sequences, %d trials, %d records, %d player lines sent, %d not sent, in %.2f s\n",
                 study.sequences.size(), trials, window.records, player.sent, player.notSent, seconds);
    // Status 0 needs every line sent and every planned trial started: 2 sequences of 3 trials need
    // exactly 6.
    return player.notSent == 0 && trials == static_cast<int>(study.sequences.size()) * trialsPerRun(study) ? 0 : 1;
}

}  // namespace kova
