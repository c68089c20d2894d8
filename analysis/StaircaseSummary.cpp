#include "analysis/StaircaseSummary.h"

#include "core/commands/LevelStepping.h"
#include "core/state/Staircase.h"
#include "core/experiment/TrialSequence.h"
#include "core/experiment/TrialTables.h"

#include <charconv>
#include <cmath>

namespace kova {

namespace {

// Levels in the file have six decimals, so any real step differs by at least 1e-6.
constexpr double kLevelTolerance = 1e-4;
// Levels are stepped within -100..200; anything larger is not a step size (and must not overflow).
constexpr double kLargestStepSize = 1000;
// The tool sets smoothed mode at every trial start; an operator may have switched it off since.
constexpr double kFloors[] = {kSmoothedLevelFloor, 0.0};

int directionOf(double change) {
    if (change > kLevelTolerance) return +1;
    if (change < -kLevelTolerance) return -1;
    return 0;
}

bool sameLevel(double a, double b) { return std::fabs(a - b) <= kLevelTolerance; }

std::optional<int> inferStartStepSize(const std::vector<ResultsRecord>& records, std::size_t count) {
    for (std::size_t i = 1; i < count; ++i) {
        double change = std::fabs(records[i].level - records[i - 1].level);
        if (change < 1.0 - kLevelTolerance) continue;  // fine steps (0.1) and no-change steps
        double whole = std::round(change);
        if (std::fabs(change - whole) > kLevelTolerance) return std::nullopt;  // clamped at a limit
        if (whole > kLargestStepSize) return std::nullopt;  // no step of the level control
        return static_cast<int>(whole);
    }
    return std::nullopt;
}

// Which step of the level control took the level from `before` to `after`, given the staircase as it
// stood; a coarse step is also applied to the staircase. Coarse steps are tried first: where a coarse
// and a fine step give the same level (at the floor), the staircase's own control is the likelier.
// A change that no step explains with the staircase's step size (the Subject No. changed mid-run, a
// remote control stepped) still counts by its size: 0.5 or more is coarse, and a whole size is the
// step size from then on.
RecordStep replayStep(Staircase& staircase, double before, double after, int32_t clipIndex) {
    constexpr StepDirection kDirections[] = {StepDirection::up, StepDirection::down};
    for (double floor : kFloors) {
        for (StepDirection direction : kDirections) {
            Staircase tried = staircase;
            tried.coarseStep(direction, before, clipIndex);
            if (sameLevel(coarseLevel(before, direction, tried.stepSize, floor), after)) {
                staircase = tried;
                return direction == StepDirection::up ? RecordStep::coarseUp : RecordStep::coarseDown;
            }
        }
        for (StepDirection direction : kDirections) {
            if (sameLevel(fineLevel(before, direction, floor), after))
                return direction == StepDirection::up ? RecordStep::fineUp : RecordStep::fineDown;
        }
    }
    // Earlier builds took a fine step up from above 40 down to 40 (60 to 40 in one record).
    if (before > kFineLevelCeiling + kLevelTolerance && sameLevel(after, kFineLevelCeiling)) return RecordStep::fineUp;
    const double change = after - before;
    const int direction = directionOf(change);
    if (direction == 0) return RecordStep::none;
    if (std::fabs(change) < 0.5) return direction > 0 ? RecordStep::fineUp : RecordStep::fineDown;
    staircase.coarseStep(direction > 0 ? StepDirection::up : StepDirection::down, before, clipIndex);
    const double whole = std::round(std::fabs(change));
    if (std::fabs(std::fabs(change) - whole) <= kLevelTolerance && whole <= kLargestStepSize)
        staircase.stepSize = static_cast<int32_t>(whole);
    return direction > 0 ? RecordStep::coarseUp : RecordStep::coarseDown;
}

}  // namespace

TrialStaircase summariseTrial(const std::vector<ResultsRecord>& records, int sequence, const Study& study) {
    TrialStaircase trial;
    const ResultsRecord& first = records.front();
    trial.trial = first.trial;
    trial.video = first.video;
    trial.contentType = first.contentType;
    trial.ring = first.ring;
    trial.records = records;
    trial.startLevel = first.level;

    // The trial start itself is always within the trial; a record past the trial's end ends it.
    trial.inTrial.assign(records.size(), false);
    trial.inTrial[0] = true;
    std::size_t inside = 1;
    while (inside < records.size() && withinTrial(first.video, records[inside].timeMs, study)) trial.inTrial[inside++] = true;
    trial.inTrialRecords = inside;
    trial.finalLevel = records[inside - 1].level;
    trial.steps = static_cast<int>(inside) - 1;
    trial.startStepSize = inferStartStepSize(records, inside);

    // Only the training clip has clip index 0 (see Staircase::applyReversal).
    const int32_t clipIndex = first.video == study.trainingClip ? 0 : 1;
    Staircase staircase;
    staircase.reversalStepSize = study.reversalStepSize;
    staircase.settledStepSize = study.settledStepSize;
    staircase.settledReach = study.settledReach;
    staircase.stepSize =
        plannedStepSize(sequence, first.trial, first.video, study).value_or(trial.startStepSize.value_or(1));
    trial.directions.assign(records.size(), 0);
    trial.kinds.assign(records.size(), RecordStep::start);
    for (std::size_t i = 1; i < records.size(); ++i) {
        trial.directions[i] = directionOf(records[i].level - records[i - 1].level);
        const int32_t reversalsBefore = staircase.reversalCount;
        trial.kinds[i] = replayStep(staircase, records[i - 1].level, records[i].level, clipIndex);
        if (i < inside && staircase.reversalCount > reversalsBefore)
            trial.reversals.push_back({i, records[i].timeMs, records[i - 1].level});
    }

    trial.thresholdReversals = study.thresholdReversals;
    const int last = trial.thresholdReversals;
    if (last > 0 && trial.reversals.size() >= static_cast<std::size_t>(last)) {
        double sum = 0.0, sumAbs = 0.0;
        for (auto it = trial.reversals.end() - last; it != trial.reversals.end(); ++it) {
            sum += it->level;
            sumAbs += std::fabs(it->level);
        }
        trial.threshold = sum / last;
        trial.thresholdAbs = sumAbs / last;
    }
    return trial;
}

const char* trialFlagToken(TrialFlag flag) {
    switch (flag) {
        case TrialFlag::shortTrial: return "short";
        case TrialFlag::incompleteRun: return "incomplete_run";
        case TrialFlag::clipShownTwice: return "clip_shown_twice";
        case TrialFlag::clipOrder: return "clip_order";
        case TrialFlag::sequenceChanged: return "sequence_changed";
        case TrialFlag::playerFault: return "player_fault";
    }
    return "?";
}

const char* recordStepName(RecordStep step) {
    switch (step) {
        case RecordStep::start: return "start";
        case RecordStep::coarseUp: return "coarse up";
        case RecordStep::coarseDown: return "coarse down";
        case RecordStep::fineUp: return "fine up";
        case RecordStep::fineDown: return "fine down";
        case RecordStep::none: return "none";
    }
    return "none";
}

const char* trialTypeName(const TrialStaircase& trial) {
    const char* name = contentTypeName(trial.contentType);
    return name ? name : "?";
}

std::vector<TrialStaircase> summariseStaircases(const ResultsFile& file, const Study& study) {
    const int sequence = file.sequence;
    std::vector<TrialStaircase> trials;
    std::vector<ResultsRecord> group;
    for (const ResultsRecord& record : file.records) {
        if (!group.empty() && group.front().trial != record.trial) {
            trials.push_back(summariseTrial(group, sequence, study));
            group.clear();
        }
        group.push_back(record);
    }
    if (!group.empty()) trials.push_back(summariseTrial(group, sequence, study));
    return trials;
}

namespace {

// A trial shorter than planned by more than this is flagged (timer expiries run a little late, never
// early).
constexpr double kShortTrialSlackSeconds = 0.5;

void flag(TrialStaircase& trial, TrialFlag which, std::string text) { trial.flags.push_back({which, std::move(text)}); }

// What the results file alone tells: clips shown twice, clips out of the header's order.
void flagFromResults(SubjectStaircases& subject, const Study& study) {
    const bool knownSequence =
        subject.sequence >= 1 && static_cast<std::size_t>(subject.sequence) <= study.sequences.size();
    for (TrialStaircase& trial : subject.trials) {
        for (const TrialStaircase& other : subject.trials)
            if (&other != &trial && other.video == trial.video)
                flag(trial, TrialFlag::clipShownTwice,
                     "clip " + std::to_string(trial.video) + " also shown in trial " + std::to_string(other.trial));
        if (!knownSequence || trial.trial < 1 || trial.trial > trialsPerRun(study)) continue;
        const StudySequence& row = study.sequences[static_cast<std::size_t>(subject.sequence - 1)];
        const int expected = row.clips[static_cast<std::size_t>(trial.trial - 1)];
        if (trial.video != expected)
            flag(trial, TrialFlag::clipOrder,
                 "clip " + std::to_string(trial.video) + " where sequence " + std::to_string(subject.sequence) +
                     " has " + std::to_string(expected));
    }
}

// What the run record adds: each trial's length and end, short trials, player faults, the sequence
// it ran with, and how the run ended.
void flagFromRunRecord(SubjectStaircases& subject, const RunRecordData& record) {
    for (TrialStaircase& trial : subject.trials) {
        const RunRecordTrial* line = record.trial(trial.trial);
        if (!line) continue;
        trial.durationSeconds = line->actualSeconds;
        trial.ended = line->ended;
        if (line->plannedSeconds && line->actualSeconds + kShortTrialSlackSeconds < *line->plannedSeconds)
            flag(trial, TrialFlag::shortTrial,
                 "ended (" + line->ended + ") after " + formatNumber(line->actualSeconds, 1) + " of " +
                     formatNumber(*line->plannedSeconds, 0) + " s");
        if (line->sequence != 0 && line->sequence != subject.sequence)
            flag(trial, TrialFlag::sequenceChanged, "ran with sequence " + std::to_string(line->sequence));
        if (!line->faults.empty())
            flag(trial, TrialFlag::playerFault,
                 "player: " + line->faults.front() +
                     (line->faults.size() > 1 ? " (and " + std::to_string(line->faults.size() - 1) + " more)" : ""));
    }
    for (const RunRecordSequenceChange& change : record.sequenceChanges)
        subject.runNotes.push_back("sequence " + std::to_string(change.sequence) + " from trial " +
                                   std::to_string(change.fromTrial) + " on");
}

}  // namespace

SubjectStaircases summariseSubject(const ResultsFile& file, const RunRecordData* runRecord, const Study& study) {
    SubjectStaircases subject{file.subjectId, file.sequence, summariseStaircases(file, study),
                              runRecord != nullptr, false, {}};
    flagFromResults(subject, study);
    const int lastTrial = subject.trials.empty() ? 0 : subject.trials.back().trial;
    if (runRecord) {
        flagFromRunRecord(subject, *runRecord);
        if (!runRecord->complete()) {
            subject.incompleteRun = true;
            subject.runNotes.insert(subject.runNotes.begin(),
                                    "incomplete run: " + (runRecord->runEnd ? *runRecord->runEnd
                                                                            : std::string("the run record has no end "
                                                                                          "(the program was killed or "
                                                                                          "is still running)")));
        }
    } else if (lastTrial < trialsPerRun(study)) {
        subject.incompleteRun = true;
        subject.runNotes.insert(subject.runNotes.begin(), "incomplete run: the results end at trial " +
                                                              std::to_string(lastTrial) + " of " +
                                                              std::to_string(trialsPerRun(study)));
    }
    if (subject.incompleteRun)
        for (TrialStaircase& trial : subject.trials) flag(trial, TrialFlag::incompleteRun, subject.runNotes.front());
    return subject;
}

std::string formatNumber(double value, int decimals) {
    char text[400];  // room for the largest double in fixed notation
    auto [end, ec] = std::to_chars(text, text + sizeof text, value + 0.0, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "nan";
    std::string out(text, end);
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    // Returned rather than assigned: GCC 12 takes the assignment for an overlapping copy (-Wrestrict).
    if (out == "-0") return "0";
    return out;
}

std::string formatLevel(double level) { return formatNumber(level, 6); }

}  // namespace kova
