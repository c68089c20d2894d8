// The study file: TOML (the study, its trials, training, staircase, ring schedule and analysis, the
// clips, the sequences inline or in a CSV file beside it), read and checked before anything runs,
// and written out so that reading it again gives the same study. Each problem names the file, the
// line and the field, and says what would be right.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/experiment/Study.h"

namespace kova {

struct StudyProblem {
    std::string file;
    int64_t line = 0;   // 1 for the first; 0 when the problem is the file's as a whole
    std::string field;  // "clips[3].seek_seconds", "sequences.csv row 4, trial 7"; may be empty
    std::string message;

    // "FILE:LINE: FIELD: MESSAGE"
    [[nodiscard]] std::string text() const;
};

struct StudyRead {
    std::optional<Study> study;  // only when there is no problem
    std::vector<StudyProblem> problems;

    [[nodiscard]] bool ok() const { return study.has_value(); }
    // Every problem's text, one a line.
    [[nodiscard]] std::string problemText() const;
};

// The text of a file the study names beside it (its sequences' CSV file), or none when it cannot be
// read; the string then says why.
struct BesideFile {
    std::optional<std::string> text;
    std::string problem;
};
using BesideFileReader = std::function<BesideFile(const std::string& name)>;

// The study in text, read as fileName (the name its problems give). A CSV file it names is read
// with readBeside.
[[nodiscard]] StudyRead parseStudyText(std::string_view text, const std::string& fileName,
                                       const BesideFileReader& readBeside);
// The study in a file; a CSV file it names is read from the same folder.
[[nodiscard]] StudyRead readStudyFile(const std::string& path);

// The study as a study file with its sequences inline.
[[nodiscard]] std::string studyText(const Study& study);

// The CRC-32 of the written-out study in hex: the same study gives the same digest whether its
// sequences were inline or in a CSV file.
[[nodiscard]] std::string studyDigest(const Study& study);

// The study's copy beside a results file ("S01" gets "S01.study"), so that a run can be analysed
// with the study it ran; written whole, as a new file (never over another).
inline constexpr const char* kStudyCopySuffix = ".study";
[[nodiscard]] std::string studyCopyPath(std::string_view resultsPath);
[[nodiscard]] std::error_code writeStudyCopy(const std::string& path, const Study& study);

// The limits the checks hold a study to, for its messages and its tests.
inline constexpr int32_t kStudyMaxSeekSeconds = 9999;   // "seek %04d": four digits
inline constexpr int32_t kStudyMaxTrialSeconds = 3600;
inline constexpr int32_t kStudyMaxClipNumber = 9999;
inline constexpr std::size_t kStudyMaxFileBytes = 200;  // of a clip's name for the player
inline constexpr int32_t kStudyMaxStepSize = 100;
inline constexpr double kStudyLowestLevel = -100.0;      // the level control's limits
inline constexpr double kStudyHighestLevel = 200.0;

}  // namespace kova
