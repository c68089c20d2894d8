// Study files of any content: the reader either refuses the file with problems that each name the
// file and say something, or gives a study that keeps every rule the checks promise (the trial
// logic indexes by them); that study written out reads back as the same study, byte for byte.
//
// Input: the study file; after its first zero byte, the CSV file it may name beside it.

#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/experiment/StudyFile.h"
#include "fuzz/FuzzSupport.h"

using namespace kova;

namespace {

void checkStudy(const Study& study) {
    FUZZ_CHECK(!study.name.empty() && !study.version.empty());
    FUZZ_CHECK(!study.clips.empty() && !study.sequences.empty());
    FUZZ_CHECK(study.clips.front().number == study.trainingClip);
    std::set<int32_t> numbers;
    for (const StudyClip& clip : study.clips) {
        FUZZ_CHECK(numbers.insert(clip.number).second);
        FUZZ_CHECK(clip.seekSeconds >= 0 && clip.seekSeconds <= kStudyMaxSeekSeconds);
        FUZZ_CHECK(!clip.file.empty() && clip.file.find('\n') == std::string::npos);
    }
    FUZZ_CHECK(study.trialSeconds >= 1 && study.trialSeconds <= kStudyMaxTrialSeconds);
    FUZZ_CHECK(std::isfinite(study.highStartLevel) && std::isfinite(study.lowStartLevel));
    FUZZ_CHECK(study.ringPhaseSeconds >= 1 && study.ringPhaseSeconds <= study.trialSeconds);
    FUZZ_CHECK(study.trainingStepSize >= 1 && study.thresholdReversals >= 1);
    const std::size_t trials = static_cast<std::size_t>(trialsPerRun(study));
    for (const StudySequence& sequence : study.sequences) {
        FUZZ_CHECK(sequence.clips.size() == trials && trials >= 2);
        FUZZ_CHECK(sequence.clips.front() == study.trainingClip);
        FUZZ_CHECK(!sequence.stepSizes.empty());
        for (int32_t step : sequence.stepSizes) FUZZ_CHECK(step >= 1 && step <= kStudyMaxStepSize);
        for (int32_t clip : sequence.clips) FUZZ_CHECK(findStudyClip(study, clip) != nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string_view text = input.substr(0, zero);
    const std::optional<std::string> csv =
        zero == std::string_view::npos ? std::nullopt : std::optional<std::string>(input.substr(zero + 1));
    const BesideFileReader beside = [&](const std::string&) { return BesideFile{csv, "no such file"}; };
    const StudyRead read = parseStudyText(text, "fuzz.toml", beside);
    if (!read.ok()) {
        FUZZ_CHECK(!read.problems.empty());
        for (const StudyProblem& problem : read.problems) {
            FUZZ_CHECK(!problem.message.empty() && problem.line >= 0);
            FUZZ_CHECK(!problem.file.empty());
        }
        return 0;
    }
    checkStudy(*read.study);
    const std::string written = studyText(*read.study);
    const StudyRead again = parseStudyText(written, "again.toml", {});
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(*again.study == *read.study);
    FUZZ_CHECK(studyText(*again.study) == written);
    return 0;
}
