/*
 * Turns summarised staircases into two CSV texts held in memory, one row per trial and one row per
 * record. Both tables begin each row with the same identifying columns, so rows of one can be
 * matched to the other. Directions, reversals, thresholds and flags are taken as the summary holds
 * them; only step sizes and the row that carries a reversal are worked out here.
 */
#include "analysis/StaircaseTables.h"

namespace kova {

namespace {

// A threshold is the mean of kThresholdReversals levels of six decimals each.
constexpr int kThresholdDecimals = 8;

// The six leading columns, without a trailing comma: the caller adds the separator. Only the text
// fields go through csvField, as integers never need quoting.
std::string subjectColumns(const SubjectStaircases& subject, const TrialStaircase& trial) {
    return csvField(subject.subjectId) + ',' + std::to_string(subject.sequence) + ',' + std::to_string(trial.trial) +
           ',' + std::to_string(trial.video) + ',' + csvField(trialTypeName(trial)) + ',' + (trial.ring ? "yes" : "no");
}

const char* directionName(int direction) { return direction > 0 ? "up" : direction < 0 ? "down" : "none"; }

// The trial's flag words, each once, separated by ";".
std::string flagWords(const TrialStaircase& trial) {
    std::string words;
    for (const TrialFlagNote& note : trial.flags) {
        const std::string word = trialFlagToken(note.flag);
        // Both sides are wrapped in ";" so that only whole words match: "short" is found in
        // ";incomplete_run;short;", but a word that is merely part of another is not taken for a
        // repeat.
        if ((";" + words + ";").find(";" + word + ";") != std::string::npos) continue;
        if (!words.empty()) words += ';';
        words += word;
    }
    return words;
}

// A missing value gives an empty field rather than 0, which would read as a real level or
// duration.
std::string optionalNumber(const std::optional<double>& value, int decimals) {
    return value ? formatNumber(*value, decimals) : std::string();
}

}  // namespace

std::string csvField(std::string_view text) {
    // The empty check comes first because front() and back() are undefined on an empty string.
    bool quote = !text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' ||
                                   text.back() == '\t');
    quote = quote || text.find_first_of(",\"\r\n") != std::string_view::npos;
    if (!quote) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        // An inner quote is written twice: a"b,c becomes "a""b,c".
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

std::string staircaseCsv(const std::vector<SubjectStaircases>& subjects) {
    std::string csv =
        "subject,sequence,trial,video,content_type,ring,start_level,final_level,steps,reversals,threshold_last4,"
        "threshold_abs_last4,duration_s,ended,flags\n";
    for (const SubjectStaircases& subject : subjects) {
        for (const TrialStaircase& trial : subject.trials) {
            csv += subjectColumns(subject, trial) + ',' + formatLevel(trial.startLevel) + ',' +
                   formatLevel(trial.finalLevel) + ',' + std::to_string(trial.steps) + ',' +
                   std::to_string(trial.reversals.size()) + ',' + optionalNumber(trial.threshold, kThresholdDecimals) +
                   ',' + optionalNumber(trial.thresholdAbs, kThresholdDecimals) + ',' +
                   optionalNumber(trial.durationSeconds, 3) + ',' + csvField(trial.ended) + ',' + flagWords(trial) +
                   '\n';
        }
    }
    return csv;
}

std::string staircaseStepsCsv(const std::vector<SubjectStaircases>& subjects) {
    std::string csv =
        "subject,sequence,trial,video,content_type,ring,t_ms,level,step_size,direction,reversal,reversal_number,step,"
        "in_trial\n";
    for (const SubjectStaircases& subject : subjects) {
        for (const TrialStaircase& trial : subject.trials) {
            const std::string columns = subjectColumns(subject, trial);
            // A reversal is reported at the last record before the reversing step: the one holding
            // the level turned at.
            std::vector<int> reversalNumber(trial.records.size(), 0);
            for (std::size_t k = 0; k < trial.reversals.size(); ++k) {
                // Moves the mark one row back from the reversing step: a first reversal with
                // recordIndex 5 puts 1 at index 4. The index is at least 1, since a trial's first
                // record is no step.
                reversalNumber[trial.reversals[k].recordIndex - 1] = static_cast<int>(k) + 1;
            }
            for (std::size_t i = 0; i < trial.records.size(); ++i) {
                const ResultsRecord& record = trial.records[i];
                csv += columns + ',' + std::to_string(record.timeMs) + ',' + formatLevel(record.level) + ',';
                // The first record has no predecessor, so its step size stays empty and records[i
                // - 1] is not read.
                if (i == 0) {
                    csv += ",start,";
                } else {
                    double change = record.level - trial.records[i - 1].level;
                    csv += formatLevel(change < 0 ? -change : change) + ',' + directionName(trial.directions[i]) + ',';
                }
                // Both branches fill two columns, so rows without a reversal keep the column
                // count.
                csv += reversalNumber[i] ? "1," + std::to_string(reversalNumber[i]) : std::string("0,");
                csv += std::string(",") + recordStepName(trial.kinds[i]) + ',' + (trial.inTrial[i] ? '1' : '0') + '\n';
            }
        }
    }
    return csv;
}

}  // namespace kova
