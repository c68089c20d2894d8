// The tables a researcher loads into R, Python or a spreadsheet: one row per trial (the summary) and
// one row per record of the results files (the "long" steps table), with the subject and sequence
// on every row so that the tables of several subjects can be stacked. CSV with RFC 4180 quoting,
// a header row, "\n" line ends and numbers with the precision they carry.
#pragma once

#include "analysis/StaircaseSummary.h"

#include <string>
#include <string_view>
#include <vector>

namespace kova {

// A CSV field: as it is, or in double quotes (inner quotes doubled) when it holds a comma, a quote,
// a line end, or space at either end.
std::string csvField(std::string_view text);

// "subject,sequence,trial,video,content_type,ring,start_level,final_level,steps,reversals,
// threshold_last4,threshold_abs_last4,duration_s,ended,flags", then one row per trial of each
// subject in order. The thresholds (signed, and on |L|) are empty when a trial has fewer than
// kThresholdReversals reversals; duration_s and ended come from the run record (empty without
// one); flags holds the trial's flag words (trialFlagToken), separated by ";".
std::string staircaseCsv(const std::vector<SubjectStaircases>& subjects);

// "subject,sequence,trial,video,content_type,ring,t_ms,level,step_size,direction,reversal,
// reversal_number,step,in_trial", then one row per record of each subject, in file order. step_size
// is the size of the level change from the record before (empty at a trial's first record),
// direction "start", "up", "down" or "none"; reversal is 1 on the record whose level the staircase
// turned at (the level the threshold averages) and 0 elsewhere; reversal_number counts those within
// the trial (empty on other records); step names the step of the level control that made the record
// (recordStepName: only coarse steps turn the staircase); in_trial is 1 for a record within its
// trial and 0 for one made after the trial had ended, which the summary leaves out.
std::string staircaseStepsCsv(const std::vector<SubjectStaircases>& subjects);

}  // namespace kova
