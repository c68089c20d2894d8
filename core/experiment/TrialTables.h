// The experiment's constant tables: the clips (video number to clip row, content type and start
// offset), the 24 trial sequences of 17 videos, and the step-size entries of each sequence.
#pragma once

#include <array>
#include <cstdint>

namespace kova {

inline constexpr int kTrialsPerRun = 17;
inline constexpr int kSequenceCount = 24;
inline constexpr int kStepSizeEntries = 4;
inline constexpr int kContentTypeCount = 5;
inline constexpr int32_t kTrainingVideo = 10;

struct ClipRow {
    int32_t video;
    int32_t clipIndex;    // 0 is the training clip
    int32_t contentType;  // 0..4, see contentTypeName
    int32_t seekSeconds;  // start offset of the clip within its video file
};

struct SequenceRow {
    std::array<int32_t, kTrialsPerRun> videos;  // trial 1 to trial 17
    int32_t flag;                               // 0: the run starts high with ring pairs second
};

extern const std::array<ClipRow, 17> ClipTable;
// Row r - 1 is sequence r.
extern const std::array<SequenceRow, kSequenceCount> SequenceTable;
// The step size used is the entry plus 1.
extern const std::array<std::array<int32_t, kStepSizeEntries>, kSequenceCount> StepSizeTable;

// The row of a video, or nullptr for a video the table does not hold.
const ClipRow* findClip(int32_t video);

// "training", "dark", "hi_action", "low_action", "cartoon"; nullptr outside 0..4.
const char* contentTypeName(int32_t contentType);

}  // namespace kova
