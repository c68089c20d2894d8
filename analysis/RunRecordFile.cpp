/*
 * Reads a run record, a text of lines holding tab-separated key=value fields, into RunRecordData.
 * parseRunRecordText takes one line at a time, has fieldsOf split and unescape it, and lets the
 * first field's key decide where the line goes; trial lines pass through parseTrial. A bad number
 * in a trial line or an incomplete sequence change stops the read with an error, and the record
 * then still holds the lines before it. Whether the text is a run record at all is checked last,
 * once the header map is filled.
 */
#include "analysis/RunRecordFile.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "core/platform/CheckedOpen.h"

namespace kova {

namespace {

// The value is already unescaped; the key is as written.
struct Field {
    std::string key;
    std::string value;
};

// Splits before unescaping, so a tab written as \t inside a value does not divide it. The first
// '=' ends the key and later ones belong to the value. There is at least one field even for an
// empty line, which is why the caller can take front().
std::vector<Field> fieldsOf(std::string_view line) {
    std::vector<Field> fields;
    while (true) {
        const std::size_t tab = line.find('\t');
        const std::string_view field = line.substr(0, tab);
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos) fields.push_back({std::string(field), {}});
        else fields.push_back({std::string(field.substr(0, equals)), unescapeRecordValue(field.substr(equals + 1))});
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    return fields;
}

// The number must fill the whole text, so "5 " and "5x" are refused, as is a value that overflows
// int.
std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The isfinite test is needed because from_chars accepts "inf" and "nan".
std::optional<double> number(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string at(int lineNumber, const std::string& message) {
    return "line " + std::to_string(lineNumber) + ": " + message;
}

// A trial line into trial; the fault otherwise.
std::optional<std::string> parseTrial(const std::vector<Field>& fields, int lineNumber, RunRecordTrial& trial) {
    trial.lineNumber = lineNumber;
    // actualSeconds is a plain double whose default 0.0 could also be a written value, so its
    // presence is tracked apart.
    bool haveActual = false;
    for (const Field& field : fields) {
        const std::string& v = field.value;
        std::optional<int> whole;
        // The three whole-number keys share one check. Fields may come in a different order; if
        // one of these repeats, the last one wins, whereas fault and display add to a list.
        if (field.key == "trial" || field.key == "clip" || field.key == "sequence") {
            whole = wholeNumber(v);
            if (!whole) return at(lineNumber, field.key + " is not a whole number: \"" + v + "\"");
            (field.key == "trial" ? trial.trial : field.key == "clip" ? trial.clip : trial.sequence) = *whole;
        } else if (field.key == "start") {
            trial.start = v;
        } else if (field.key == "end") {
            trial.end = v;
        } else if (field.key == "planned_s") {
            // "untimed" leaves plannedSeconds empty, the same as a line without this key.
            if (v != "untimed") {
                trial.plannedSeconds = number(v);
                if (!trial.plannedSeconds) return at(lineNumber, "planned_s is not a number: \"" + v + "\"");
            }
        } else if (field.key == "actual_s") {
            const std::optional<double> actual = number(v);
            if (!actual) return at(lineNumber, "actual_s is not a number: \"" + v + "\"");
            trial.actualSeconds = *actual;
            haveActual = true;
        } else if (field.key == "ended") {
            trial.ended = v;
        } else if (field.key == "fault") {
            trial.faults.push_back(v);
        } else if (field.key == "region") {
            trial.region = v;
        } else if (field.key == "display") {
            trial.displays.push_back(v);
        }
    }
    // The default is 0, so this catches a missing number as well as a zero or negative one.
    if (trial.trial <= 0) return at(lineNumber, "a trial line without its trial number");
    if (!haveActual) return at(lineNumber, "trial " + std::to_string(trial.trial) + " has no actual_s");
    return std::nullopt;
}

}  // namespace

const RunRecordTrial* RunRecordData::trial(int number) const {
    // Returns the first line with that number. The pointer is into trials and holds only until
    // that vector changes or goes away.
    for (const RunRecordTrial& line : trials)
        if (line.trial == number) return &line;
    return nullptr;
}

std::string unescapeRecordValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        // Other characters stand for themselves, which turns a doubled backslash into one; \x
        // would give x.
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

RunRecordRead parseRunRecordText(std::string_view text) {
    RunRecordRead read;
    RunRecordData& record = read.record;
    int lineNumber = 0;
    while (!text.empty()) {
        // Counted before lines are skipped, so that messages match the file's own numbering.
        ++lineNumber;
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            // Cut short by an interrupted run: nothing in it can be trusted.
            record.droppedCutLine = true;
            break;
        }
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const std::vector<Field> fields = fieldsOf(line);
        const Field& kind = fields.front();
        if (kind.key == "trial") {
            RunRecordTrial trial;
            if (std::optional<std::string> error = parseTrial(fields, lineNumber, trial)) {
                read.error = std::move(error);
                return read;
            }
            record.trials.push_back(std::move(trial));
        } else if (kind.key == "sequence_change") {
            RunRecordSequenceChange change;
            const std::optional<int> sequence = wholeNumber(kind.value);
            for (const Field& field : fields)
                if (field.key == "from_trial") change.fromTrial = wholeNumber(field.value).value_or(0);
            if (!sequence || change.fromTrial <= 0) {
                read.error = at(lineNumber, "a sequence change without its sequence and trial");
                return read;
            }
            change.sequence = *sequence;
            record.sequenceChanges.push_back(change);
        } else if (kind.key == "fault") {
            // Only a line that begins with fault lands here; a fault field inside a trial line
            // belongs to that trial.
            record.faultsBetweenTrials.push_back(kind.value);
        } else if (kind.key == "run_end") {
            record.runEnd = kind.value;
        } else if (fields.size() == 1) {
            record.header[kind.key] = kind.value;
        }
    }
    // Looks for the key wherever it stood in the text; empty text ends up here too.
    if (record.header.find("run_record_format") == record.header.end()) {
        read.error = "does not start like a run record (no run_record_format line)";
    }
    return read;
}

RunRecordRead readRunRecordFile(const std::string& path) {
    std::string text;
    // A set error code means the read failed, and the text is then not parsed.
    if (const std::error_code error = readRegularFile(path, kMaxRunRecordBytes, text)) {
        RunRecordRead read;
        read.error = error == std::errc::file_too_large ? "is too large for a run record"
                                                         : "cannot be read: " + error.message();
        return read;
    }
    return parseRunRecordText(text);
}

}  // namespace kova
