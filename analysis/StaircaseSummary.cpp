#include "analysis/StaircaseSummary.h"

#include "core/experiment/TrialTables.h"

#include <charconv>
#include <cmath>

namespace kova {

namespace {

// Levels in the file have six decimals, so any real step differs by at least 1e-6.
constexpr double kLevelTolerance = 1e-4;
// Levels are stepped within -100..200; anything larger is not a step size (and must not overflow).
constexpr double kLargestStepSize = 1000;

int directionOf(double change) {
    if (change > kLevelTolerance) return +1;
    if (change < -kLevelTolerance) return -1;
    return 0;
}

std::optional<int> inferStartStepSize(const std::vector<ResultsRecord>& records) {
    for (std::size_t i = 1; i < records.size(); ++i) {
        double change = std::fabs(records[i].level - records[i - 1].level);
        if (change < 1.0 - kLevelTolerance) continue;  // fine steps (0.1) and no-change steps
        double whole = std::round(change);
        if (std::fabs(change - whole) > kLevelTolerance) return std::nullopt;  // clamped at a limit
        if (whole > kLargestStepSize) return std::nullopt;  // no step of the level control
        return static_cast<int>(whole);
    }
    return std::nullopt;
}

}  // namespace

TrialStaircase summariseTrial(const std::vector<ResultsRecord>& records) {
    TrialStaircase trial;
    const ResultsRecord& first = records.front();
    trial.trial = first.trial;
    trial.video = first.video;
    trial.contentType = first.contentType;
    trial.ring = first.ring;
    trial.records = records;
    trial.startLevel = first.level;
    trial.finalLevel = records.back().level;
    trial.steps = static_cast<int>(records.size()) - 1;

    int lastDirection = 0;
    trial.directions.assign(records.size(), 0);
    for (std::size_t i = 1; i < records.size(); ++i) {
        int direction = directionOf(records[i].level - records[i - 1].level);
        trial.directions[i] = direction;
        if (direction == 0) continue;
        if (lastDirection != 0 && direction != lastDirection) {
            trial.reversals.push_back({i, records[i].timeMs, records[i - 1].level});
        }
        lastDirection = direction;
    }

    if (trial.reversals.size() >= static_cast<std::size_t>(kThresholdReversals)) {
        double sum = 0.0;
        for (auto it = trial.reversals.end() - kThresholdReversals; it != trial.reversals.end(); ++it) {
            sum += it->level;
        }
        trial.threshold = sum / kThresholdReversals;
    }
    trial.startStepSize = inferStartStepSize(records);
    return trial;
}

const char* trialTypeName(const TrialStaircase& trial) {
    const char* name = contentTypeName(trial.contentType);
    return name ? name : "?";
}

std::vector<TrialStaircase> summariseStaircases(const ResultsFile& file) {
    std::vector<TrialStaircase> trials;
    std::vector<ResultsRecord> group;
    for (const ResultsRecord& record : file.records) {
        if (!group.empty() && group.front().trial != record.trial) {
            trials.push_back(summariseTrial(group));
            group.clear();
        }
        group.push_back(record);
    }
    if (!group.empty()) trials.push_back(summariseTrial(group));
    return trials;
}

SubjectStaircases summariseSubject(const ResultsFile& file) {
    return {file.subjectId, file.sequence, summariseStaircases(file)};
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
