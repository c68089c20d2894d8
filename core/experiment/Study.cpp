/*
 * Builds a Study from the constants and tables compiled into the program, and answers simple
 * questions about a given Study. builtInStudy hands out one shared object; the other public
 * functions take a study by reference, keep no state and search its clips in list order.
 */
#include "core/experiment/Study.h"

#include <cstdio>

#include "core/experiment/TrialSequence.h"
#include "core/experiment/TrialTables.h"

namespace kova {

namespace {

Study makeBuiltInStudy() {
    Study study{.name = "built-in", .version = "1"};
    for (const ClipRow& row : ClipTable) {
        char file[32];
        // The width of 2 pads with a space, so video 3 becomes "C:/video/ 3.VOB" and video 12
        // becomes "C:/video/12.VOB".
        std::snprintf(file, sizeof file, "C:/video/%2d.VOB", static_cast<int>(row.video));
        study.clips.push_back({row.video, file, row.seekSeconds, row.contentType});
    }
    study.trialSeconds = kTrialLengthMs / 1000;
    study.highStartLevel = kHighStartLevel;
    study.lowStartLevel = kLowStartLevel;
    study.trainingClip = kTrainingVideo;
    study.trainingStepSize = kTrainingStepSize;
    study.reversalStepSize = 2;
    study.settledStepSize = 1;
    study.settledReach = 2;
    study.ringPhaseSeconds = kRingPhaseSeconds;
    study.cornerPhaseSeconds = kCornerPhaseSeconds;
    study.eachClipOnce = true;
    for (std::size_t s = 0; s < SequenceTable.size(); ++s) {
        StudySequence sequence;
        sequence.clips.assign(SequenceTable[s].videos.begin(), SequenceTable[s].videos.end());
        sequence.startsHigh = SequenceTable[s].flag != 0;
        // The table holds each step size less one.
        for (int32_t entry : StepSizeTable[s]) sequence.stepSizes.push_back(entry + 1);
        study.sequences.push_back(std::move(sequence));
    }
    study.thresholdReversals = 4;
    return study;
}

}  // namespace

const Study& builtInStudy() {
    static const Study study = makeBuiltInStudy();
    return study;
}

// Reads only the first sequence's length, so the answer holds for the others only when all are
// equally long, as parseStudyText requires of a study file.
int32_t trialsPerRun(const Study& study) {
    return study.sequences.empty() ? 0 : static_cast<int32_t>(study.sequences.front().clips.size());
}

// The pointer leads into study.clips and dangles once that list changes or the study is destroyed.
const StudyClip* findStudyClip(const Study& study, int32_t number) {
    for (const StudyClip& clip : study.clips)
        if (clip.number == number) return &clip;
    return nullptr;
}

int32_t studyClipIndex(const Study& study, int32_t number) {
    for (std::size_t i = 0; i < study.clips.size(); ++i)
        if (study.clips[i].number == number) return static_cast<int32_t>(i);
    return -1;
}

}  // namespace kova
