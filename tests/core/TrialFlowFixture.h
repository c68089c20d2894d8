// The trial flow over fakes: a player that takes lines until it is told to go away, a window that
// records what it is asked, a clock the test moves (the wall clock moves with it) and a wait that
// only moves that clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/experiment/ExperimentState.h"
#include "core/experiment/TrialFlow.h"
#include "core/state/EnhancementState.h"
#include "tests/support/TestFiles.h"

namespace kova::test {

// Everything the flow did, in order, as short readable lines.
using Events = std::vector<std::string>;

inline std::string describe(const LayoutStep& step) {
    switch (step.action) {
        case LayoutAction::setSplitY: return "y " + std::string(step.text);
        case LayoutAction::setSplitX: return "x " + std::string(step.text);
        case LayoutAction::setRingWidth: return "width " + std::string(step.text);
        case LayoutAction::selectRing: return "ring radio";
        case LayoutAction::selectCorner: return "corner radio";
        case LayoutAction::chooseCorner: return "corner " + std::to_string(step.corner);
    }
    return "?";
}

struct FakeClock {
    int64_t micros = 7'000'000'000;  // any monotonic origin
    // The wall clock moves with it: 2025-06-01 08:00:00 UTC at the monotonic origin.
    int64_t wallMicros() const { return 1'748'764'800'000'000 + (micros - 7'000'000'000); }
};

// The player: takes lines until it is told to go away, then refuses every line after.
class FakePlayer : public PlayerLink {
public:
    explicit FakePlayer(Events& events) : events_(events) {}
    std::error_code sendCommand(std::string_view line) override {
        if (!reached) return PlayerLinkError::notConnected;
        if (linesBeforeLoss && lineCount >= *linesBeforeLoss) {
            lost = true;
            return std::make_error_code(std::errc::connection_reset);
        }
        ++lineCount;
        events_.push_back("player " + std::string(line));
        return {};
    }

    // As a real link: lost once a line has failed on it, not before.
    bool linkUp() const override { return reached && !lost; }

    // After this many lines in all, the link is lost.
    std::optional<std::size_t> linesBeforeLoss;
    bool reached = true;  // false: a player never reached, whose lines are refused
    std::size_t lineCount = 0;
    bool lost = false;

private:
    Events& events_;
};

// The window: records what it is asked, keeps the status and results text, and the one-shot timer.
class FakeWindow : public TrialWindow {
public:
    FakeWindow(Events& events, FakeClock& clock) : events_(events), clock_(clock) {}
    void applyLayoutStep(const LayoutStep& step) override { events_.push_back("layout " + describe(step)); }
    void showStatus(std::string_view text) override {
        status += std::string(text);
        events_.push_back("status " + std::string(text));
    }
    void showProblem(std::string_view text) override {
        problems += std::string(text);
        events_.push_back("problem " + std::string(text));
    }
    void tickSmoothedCheck() override { events_.push_back("tick smoothed"); }
    void publish() override { events_.push_back("publish"); }
    void showLevel() override { events_.push_back("show level"); }
    void writeResults(std::string_view text) override {
        results += std::string(text);
        events_.push_back("results " + std::string(text));
    }
    void writeRunRecord(std::string_view text) override { runRecord += std::string(text); }
    void showTrialStart(const TrialStartInfo& info) override {
        events_.push_back("progress start n=" + std::to_string(info.trialNumber));
    }
    void showStep(int64_t clockMs, double, const Staircase&) override {
        events_.push_back("progress step t=" + std::to_string(clockMs));
    }
    void armTrialTimer(int32_t ms) override {
        events_.push_back("arm " + std::to_string(ms));
        dueMicros = clock_.micros + int64_t{ms} * 1000;
    }

    std::string status;
    std::string problems;
    std::string results;
    std::string runRecord;
    std::optional<int64_t> dueMicros;

private:
    Events& events_;
    FakeClock& clock_;
};

// A flow over a fresh experiment, as a panel starts it; the run log goes to a file of the test.
class TrialFlowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(outputs.runLog.open(dir.file("run.log"))); }

    TrialFlow& flow() {
        if (!flow_) {
            flow_.emplace(
                window, player, experiment, state, outputs,
                [this](int32_t ms) {
                    events.push_back("wait " + std::to_string(ms));
                    clock.micros += int64_t{ms} * 1000;
                },
                [this] { return clock.micros; }, [this] { return clock.wallMicros(); });
        }
        return *flow_;
    }

    // One accepted Proceed press; the trial clock starts as it ends.
    void proceed(const std::string& subjectNo = "1") {
        const ProceedCheck check = flow().checkPress("S01", subjectNo);
        ASSERT_EQ(check.outcome, ProceedOutcome::proceed);
        flow().startNextTrial(check, "S01");
        trialStartMicros = clock.micros;
    }

    // Lets the trial timer run out, firing each expiry exactly when it is due. Returns one entry per
    // expiry: the trial clock in ms and what the flow did then, leaving out the re-arming.
    std::vector<std::string> runTimerOut() {
        std::vector<std::string> expiries;
        for (int bound = 0; bound < 1000 && window.dueMicros; ++bound) {
            clock.micros = *window.dueMicros;
            window.dueMicros.reset();
            const std::size_t from = events.size();
            flow().timerExpired();
            std::string what = std::to_string((clock.micros - trialStartMicros) / 1000) + ":";
            for (std::size_t i = from; i < events.size(); ++i) {
                if (events[i].rfind("arm ", 0) == 0) continue;
                if (events[i] == "layout width 00") what += " ring";
                if (events[i] == "layout y 100") what += " corner";
                if (events[i].rfind("player ", 0) == 0 || events[i].rfind("status ", 0) == 0) what += " " + events[i];
            }
            expiries.push_back(what);
        }
        return expiries;
    }

    // The events since index from that are of the given kinds.
    Events eventsOf(std::size_t from, const std::vector<std::string>& prefixes) const {
        Events kept;
        for (std::size_t i = from; i < events.size(); ++i)
            for (const std::string& prefix : prefixes)
                if (events[i].rfind(prefix, 0) == 0) kept.push_back(events[i]);
        return kept;
    }

    test::TemporaryDirectory dir{"flow"};
    Events events;
    FakeClock clock;
    FakePlayer player{events};
    FakeWindow window{events, clock};
    ExperimentState experiment;
    EnhancementState state;
    PublicationOutputs outputs;
    int64_t trialStartMicros = 0;

private:
    std::optional<TrialFlow> flow_;
};

}  // namespace kova::test
