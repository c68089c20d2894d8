// Per-trial summary of the staircases in a results file: where each trial started and ended, how
// many steps the subject made, the reversals (turns of direction) and a threshold estimate from the
// last reversals. The tables for other programs are written by StaircaseTables.h.
#pragma once

#include "analysis/ResultsFile.h"

#include <optional>
#include <string>
#include <vector>

namespace kova {

// Reversals whose levels are averaged for the threshold estimate.
inline constexpr int kThresholdReversals = 4;

// A turn of direction: the step at recordIndex went the other way from the level change before it.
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
    std::vector<ResultsRecord> records;  // in file order; the first is the trial start
    double startLevel = 0.0;
    double finalLevel = 0.0;
    int steps = 0;  // records after the trial start
    // Per record, the way the level went from the record before: +1 up, -1 down, 0 unchanged (and
    // 0 for the first record).
    std::vector<int> directions;
    std::vector<StaircaseReversal> reversals;
    // Mean level of the last kThresholdReversals reversals; empty with fewer reversals.
    std::optional<double> threshold;
    // Not in the file: |change| of the first coarse step (the first change of at least 1) when that
    // is a whole number; empty when there is none or it was cut short at a level limit.
    std::optional<int> startStepSize;
};

// One results file summarised: who, which sequence, and each trial.
struct SubjectStaircases {
    std::string subjectId;
    int sequence = 0;
    std::vector<TrialStaircase> trials;
};

// The trial's "video_type" name; "?" for a content type outside 0..4.
const char* trialTypeName(const TrialStaircase& trial);

// Groups the records by trial number (file order) and summarises each trial.
std::vector<TrialStaircase> summariseStaircases(const ResultsFile& file);

SubjectStaircases summariseSubject(const ResultsFile& file);

// Summarises one trial's records (all with the same trial number, at least one).
TrialStaircase summariseTrial(const std::vector<ResultsRecord>& records);

// Fixed point with at most `decimals` decimals and no trailing zeros, locale independent, never
// "-0": 14.1 gives "14.1", -20 gives "-20".
std::string formatNumber(double value, int decimals);

// A level with the precision the results file gives it (six decimals), without trailing zeros.
std::string formatLevel(double level);

}  // namespace kova
