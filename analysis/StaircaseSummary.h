// Per-trial summary of the staircases in a results file: where each trial started and ended, how
// many steps the subject made, the reversals and a threshold estimate from the last reversals. The
// records are replayed through the tool's own staircase (core/state/Staircase.h): each step is
// recognised as the coarse or fine step that made it, and only coarse steps turn the staircase. Only
// records within the trial count (see withinTrial); later ones are kept but marked. The tables for
// other programs are written by StaircaseTables.h.
#pragma once

#include "analysis/ResultsFile.h"
#include "analysis/RunRecordFile.h"
#include "core/experiment/Study.h"

#include <optional>
#include <string>
#include <vector>

namespace kova {

// Reversals whose levels are averaged for the threshold estimate.
inline constexpr int kThresholdReversals = 4;

// What a researcher should know before trusting a trial: flagged in the tables and on the plots.
enum class TrialFlag {
    shortTrial,       // the run record says it lasted less than planned (ended early, window closed)
    incompleteRun,    // the run did not end complete (every trial of such a run carries it)
    clipShownTwice,   // its clip was shown in another trial of the run too
    clipOrder,        // its clip is not the one the header's sequence gives for this trial
    sequenceChanged,  // it ran with another sequence than the header's (the Subject No. changed)
    playerFault,      // the run record has player faults during it
};
struct TrialFlagNote {
    TrialFlag flag;
    std::string text;  // for people: "ended early by Proceed after 45.2 of 120 s"
};
// The flag's word in the tables: "short", "incomplete_run", "clip_shown_twice", "clip_order",
// "sequence_changed", "player_fault".
const char* trialFlagToken(TrialFlag flag);

// The step that a record shows, recognised from its level and the level before.
enum class RecordStep {
    start,       // the trial's first record
    coarseUp,
    coarseDown,
    fineUp,
    fineDown,
    none,        // the level did not change in a way a step of the level control explains
};

// A turn of direction: the coarse step at recordIndex went the other way from the coarse step before.
struct StaircaseReversal {
    std::size_t recordIndex = 0;  // the reversing step, an index into TrialStaircase::records
    int timeMs = 0;               // when the reversing step was made
    double level = 0.0;           // the level turned at: the one held before the reversing step
};

struct TrialStaircase {
    int trial = 0;
    int video = 0;
    int contentType = 0;
    bool ring = false;
    std::vector<ResultsRecord> records;  // in file order, all of them; the first is the trial start
    // Per record: whether it lies within the trial (trial clock within the trial's length; the
    // records of a trial all come before the next trial's start). The records after the first one
    // outside stay in the file but take no part in the summary.
    std::vector<bool> inTrial;
    std::size_t inTrialRecords = 0;  // the leading records that are within the trial
    double startLevel = 0.0;
    double finalLevel = 0.0;  // at the trial's last record within it
    int steps = 0;            // records within the trial after its start
    // Per record, the way the level went from the record before: +1 up, -1 down, 0 unchanged (and
    // 0 for the first record).
    std::vector<int> directions;
    // Per record, the step of the level control that made it (start for the first record).
    std::vector<RecordStep> kinds;
    std::vector<StaircaseReversal> reversals;
    // Mean level of the last thresholdReversals reversals (the study's rule); empty with fewer.
    int thresholdReversals = kThresholdReversals;
    std::optional<double> threshold;
    // The same on |L|, which is what the weights use ("L" cells weigh |L|): it differs from the
    // signed one when the staircase turned below 0.
    std::optional<double> thresholdAbs;
    // From the run record, when there is one: how long the trial lasted and how it ended.
    std::optional<double> durationSeconds;
    std::string ended;
    std::vector<TrialFlagNote> flags;
    // Not in the file: |change| of the first coarse step (the first change of at least 1) when that
    // is a whole number; empty when there is none or it was cut short at a level limit.
    std::optional<int> startStepSize;
};

// One results file summarised: who, which sequence, and each trial.
struct SubjectStaircases {
    std::string subjectId;
    int sequence = 0;
    std::vector<TrialStaircase> trials;
    bool hasRunRecord = false;
    bool incompleteRun = false;
    // What the run as a whole needs said: how an incomplete run ended, the changes of sequence.
    std::vector<std::string> runNotes;
};

// The trial's "video_type" name; "?" for a content type outside 0..4.
const char* trialTypeName(const TrialStaircase& trial);

// Groups the records by trial number (file order) and summarises each trial.
// The study gives the trial length, the training clip, the planned step sizes, the reversal rule and
// the threshold rule (the run's own study, read from beside its results file).
std::vector<TrialStaircase> summariseStaircases(const ResultsFile& file, const Study& study = builtInStudy());

// The file's trials, flagged from the file itself (clips shown twice or out of the header's order,
// fewer than 17 trials) and, given its run record, from that too (short trials, player faults,
// changes of sequence, how the run ended), with each trial's duration and end.
SubjectStaircases summariseSubject(const ResultsFile& file, const RunRecordData* runRecord = nullptr,
                                   const Study& study = builtInStudy());

// Summarises one trial's records (all with the same trial number, at least one). sequence (1..24, or
// 0 when unknown) gives the trial's initial step size from the run's tables; without it the size of
// the first coarse-looking step stands in.
TrialStaircase summariseTrial(const std::vector<ResultsRecord>& records, int sequence = 0,
                              const Study& study = builtInStudy());

// "start", "coarse up", "coarse down", "fine up", "fine down", "none".
const char* recordStepName(RecordStep step);

// Fixed point with at most `decimals` decimals and no trailing zeros, locale independent, never
// "-0": 14.1 gives "14.1", -20 gives "-20".
std::string formatNumber(double value, int decimals);

// A level with the precision the results file gives it (six decimals), without trailing zeros.
std::string formatLevel(double level);

}  // namespace kova
