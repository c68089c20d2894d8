/*
 * Turns the text of a trial log into records, or into one error value naming the line and what was
 * expected there. readResultsText loads the bytes, splitLines cuts them into numbered lines, and
 * one LineCursor carries the position through parseHeader and then parseRecords, so the header
 * must be consumed first. Lines and fields are views into the caller's text, which has to outlive
 * the parse; strings put into ResultsFile are copies. The first fault ends the parse and failed()
 * drops what was gathered. joinRescue merges two such texts, and rescueFilesBeside finds
 * candidates for the second on disk.
 */
#include "analysis/ResultsFile.h"

#include <sys/stat.h>

#include "core/experiment/ExperimentLog.h"
#include "core/experiment/RescueFile.h"
#include "core/platform/CheckedOpen.h"
#include "core/experiment/TrialTables.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kova {

namespace {

// Found text for an error message: quoted, control bytes shown as \xNN, long text shortened.
std::string quoted(std::string_view text) {
    // Counts bytes of the input, not of the output: a control byte takes four characters once
    // escaped.
    constexpr std::size_t kMaxShown = 60;
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < kMaxShown; ++i) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, pass the <
        // 0x20 test and be escaped; this way UTF-8 text is copied as it is.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > kMaxShown) out += "...";
    return out + "\"";
}

// The number must fill the whole text: from_chars stops at the first character that does not fit,
// so "12a" leaves end short of the text's end and is refused. A leading space or plus sign and a
// value too large for int are refused too.
std::optional<int> parseInt(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Works like parseInt, but from_chars also reads "inf" and "nan" as doubles, so isfinite has to
// turn those away.
std::optional<double> parseLevel(std::string_view text) {
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Leaves both flags of ResultsError false; callers that need one set it on the result.
ResultsError errorAt(int lineNumber, std::string message) { return {lineNumber, std::move(message)}; }

constexpr const char* kRecordShape = "n=<trial>,v=<video>,t=<ms>,l=<level>,ring=<yes|no>,video_type=<type>";

// Parses one trial record into record; the first fault, with the line number, otherwise.
std::optional<ResultsError> parseRecord(std::string_view line, int lineNumber, ResultsRecord& record) {
    // The order is part of the format. An index here is also the index into values, which the
    // checks further down use as plain numbers (3 is the level), so the two must change together.
    static constexpr std::array<const char*, 6> keys = {"n", "v", "t", "l", "ring", "video_type"};
    std::array<std::string_view, keys.size()> values;
    std::string_view rest = line;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string key = std::string(keys[i]) + "=";
        if (i > 0) {
            // rest still begins with the comma that ended the previous field, or is empty if there
            // was none. For "n=1,v=2" it is ",v=2" after the first field and empty after the
            // second, so the fault is a missing "t=".
            if (rest.empty()) {
                return errorAt(lineNumber, "expected field \"" + key + "\" after \"" + keys[i - 1] +
                                               "=\" but the record ends there");
            }
            rest.remove_prefix(1);  // the ',' found below
        }
        // The last field takes everything that is left, so surplus fields end up in the video type
        // and are refused there as an unknown type.
        std::size_t comma = (i + 1 < keys.size()) ? rest.find(',') : std::string_view::npos;
        std::string_view field = rest.substr(0, comma);
        if (!field.starts_with(key)) {
            // At the first field the line may not be a record at all, so the message shows the
            // full shape and the whole line; later on, just the field that is wrong.
            std::string what = i == 0 ? "expected a trial record \"" + std::string(kRecordShape) + "\""
                                      : "expected field " + std::to_string(i + 1) + " \"" + key + "...\"";
            return errorAt(lineNumber, what + " but found " + quoted(i == 0 ? line : field));
        }
        values[i] = field.substr(key.size());
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma);
    }

    record = ResultsRecord{};
    record.lineNumber = lineNumber;
    std::optional<ResultsError> fault;
    // Keeps only the first fault and hands back 0, so that several fields can be read before fault
    // is checked.
    auto intField = [&](std::size_t i, const char* what) {
        std::optional<int> value = parseInt(values[i]);
        if (!value && !fault) {
            fault = errorAt(lineNumber,
                            std::string("field \"") + keys[i] + "\": expected " + what + " but found " + quoted(values[i]));
        }
        return value.value_or(0);
    };
    record.trial = intField(0, "a trial number");
    // Must come before the range check: an unreadable number has become 0 and would be reported as
    // a trial number below 1.
    if (fault) return fault;
    if (record.trial < 1) return errorAt(lineNumber, "field \"n\": trial numbers start at 1, found " + quoted(values[0]));
    record.video = intField(1, "a video number");
    record.timeMs = intField(2, "a time in milliseconds");
    if (fault) return fault;
    std::optional<double> level = parseLevel(values[3]);
    if (!level) {
        return errorAt(lineNumber, "field \"l\": expected a level such as -20.000000 but found " + quoted(values[3]));
    }
    record.level = *level;
    if (values[4] != "yes" && values[4] != "no") {
        return errorAt(lineNumber, "field \"ring\": expected yes or no but found " + quoted(values[4]));
    }
    record.ring = values[4] == "yes";
    // Type 0 is a real type, so -1 stands for "no name matched".
    record.contentType = -1;
    for (int type = 0; type < kContentTypeCount; ++type) {
        if (values[5] == contentTypeName(type)) record.contentType = type;
    }
    if (record.contentType < 0) {
        return errorAt(lineNumber, "field \"video_type\": unknown video type " + quoted(values[5]) +
                                       " (expected training, dark, hi_action, low_action or cartoon)");
    }
    return std::nullopt;
}

// A trial's records must agree on what was shown; they differ only in time and level.
std::optional<ResultsError> checkSameTrial(const ResultsRecord& first, const ResultsRecord& record) {
    // Builds the message for one differing property; the caller has already matched the trial
    // numbers.
    auto differs = [&](const char* what, const std::string& was, const std::string& now) {
        return errorAt(record.lineNumber, "trial " + std::to_string(record.trial) + " has " + what + " " + now +
                                              " but its first record (line " + std::to_string(first.lineNumber) +
                                              ") has " + was);
    };
    if (record.video != first.video) return differs("video", std::to_string(first.video), std::to_string(record.video));
    if (record.ring != first.ring) return differs("ring", first.ring ? "yes" : "no", record.ring ? "yes" : "no");
    if (record.contentType != first.contentType) {
        return differs("video_type", contentTypeName(first.contentType), contentTypeName(record.contentType));
    }
    return std::nullopt;
}

// One line without its line end, as a view into the parsed text. Numbers start at 1, and
// terminated can be false only for the last line.
struct Line {
    std::string_view text;
    int number;
    bool terminated;
};

// Empty lines are kept so that the numbers match the file. "a\nb" gives a terminated "a" and an
// unterminated "b"; a final "\n" adds no further line, and empty text gives none.
std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    int number = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        bool terminated = end != std::string_view::npos;
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back({line, ++number, terminated});
        text = terminated ? text.substr(end + 1) : std::string_view();
    }
    return lines;
}

// The file's lines, read front to back.
struct LineCursor {
    std::vector<Line> lines;
    // Index of the line to be read next; text() may be called only while atEnd() is false.
    std::size_t next = 0;

    bool atEnd() const { return next >= lines.size(); }
    std::string_view text() const { return lines[next].text; }
    void skipEmpty() {
        while (!atEnd() && text().empty()) ++next;
    }
    ResultsError expected(const std::string& what) const {
        if (atEnd()) return errorAt(static_cast<int>(lines.size()) + 1, "expected " + what + " but the file ends");
        return errorAt(lines[next].number, "expected " + what + " but found " + quoted(text()));
    }
};

// The optional copy of the on-screen view's heading, then "sID=" and "sequence=".
std::optional<ResultsError> parseHeader(LineCursor& cursor, ResultsFile& file) {
    std::string_view heading = kResultsViewHeading;
    // Only the heading's first line is compared; the constant may go on after a line break.
    heading = heading.substr(0, heading.find('\n'));
    cursor.skipEmpty();
    if (!cursor.atEnd() && cursor.text().starts_with("FORMAT VERSION ")) {
        if (cursor.text() != heading) {
            return errorAt(cursor.lines[cursor.next].number,
                           "unsupported " + quoted(cursor.text()) + " (only " + quoted(heading) + " is known)");
        }
        ++cursor.next;
        cursor.skipEmpty();
    }

    if (cursor.atEnd() || !cursor.text().starts_with("sID=")) {
        ResultsError notResults = cursor.expected("the header line \"sID=<subject ID>\"");
        // Set only here: an unsupported format version, or a fault after the sID line, leaves it
        // false.
        notResults.notAResultsFile = true;
        return notResults;
    }
    file.subjectId = std::string(cursor.text().substr(4));
    ++cursor.next;
    cursor.skipEmpty();

    std::optional<int> sequence;
    // A missing line and an unreadable number both leave sequence empty and share the message
    // below. The 9 is the length of "sequence=".
    if (!cursor.atEnd() && cursor.text().starts_with("sequence=")) sequence = parseInt(cursor.text().substr(9));
    if (!sequence) return cursor.expected("the header line \"sequence=<number>\"");
    file.sequence = *sequence;
    ++cursor.next;
    return std::nullopt;
}

// The records after the header; an unfinished last line is dropped or refused as the options say.
std::optional<ResultsError> parseRecords(LineCursor& cursor, ResultsFile& file, const ResultsParseOptions& options) {
    std::size_t trialStart = 0;  // index of the current trial's first record
    for (; !cursor.atEnd(); ++cursor.next) {
        const Line& line = cursor.lines[cursor.next];
        if (line.text.empty()) continue;
        ResultsRecord record;
        if (std::optional<ResultsError> error = parseRecord(line.text, line.number, record)) {
            // A line that has its line end was written in full, so its fault is a real one. Only
            // the unterminated last line can have been cut, and if it still parses as a whole
            // record it is kept like the others.
            if (line.terminated) return error;
            if (options.dropTruncatedLastLine) {
                file.droppedTruncatedLine = std::string(line.text);
                file.droppedTruncatedLineNumber = line.number;
                return std::nullopt;
            }
            ResultsError cut = errorAt(
                line.number, "the file ends in the middle of a record (interrupted run?): " + error->message);
            cut.truncatedLastLine = true;
            return cut;
        }
        // Numbers may repeat or skip but not fall: 1, 1, 3 passes, while 3 followed by 2 is
        // refused.
        if (!file.records.empty() && record.trial < file.records.back().trial) {
            return errorAt(line.number, "trial " + std::to_string(record.trial) + " follows trial " +
                                            std::to_string(file.records.back().trial) +
                                            ": trial numbers must not go backwards");
        }
        // The empty check guards the index, since trialStart is 0 before there is a record to
        // point at. Comparing with the trial's first record, not the previous one, lets the
        // message name the line that set the values.
        if (!file.records.empty() && file.records[trialStart].trial == record.trial) {
            if (std::optional<ResultsError> error = checkSameTrial(file.records[trialStart], record)) return error;
        } else {
            // Taken before the push below, so it is the index this record is about to get.
            trialStart = file.records.size();
        }
        file.records.push_back(record);
    }
    return std::nullopt;
}

ResultsRead failed(ResultsError error) { return {ResultsFile{}, std::move(error)}; }

}  // namespace

std::string ResultsError::text() const {
    if (lineNumber <= 0) return message;
    return "line " + std::to_string(lineNumber) + ": " + message;
}

// A header with no records after it is a valid result with an empty record list.
ResultsRead parseResultsText(std::string_view text, const ResultsParseOptions& options) {
    LineCursor cursor{splitLines(text)};
    ResultsRead read;
    if (std::optional<ResultsError> error = parseHeader(cursor, read.file)) return failed(std::move(*error));
    if (std::optional<ResultsError> error = parseRecords(cursor, read.file, options)) return failed(std::move(*error));
    return read;
}

std::optional<ResultsError> readResultsText(const std::string& path, std::string& text,
                                            const ResultsParseOptions& options) {
    std::error_code error;
    const UniqueFile file = openRegularFileForReading(path, error);
    // Both kinds are tested before the general failure below, so that they get their own wording
    // instead of the system's message.
    if (error == make_error_code(FileKindError::folder)) return errorAt(0, "is a folder, not a results file");
    if (error == make_error_code(FileKindError::notRegular))
        return errorAt(0, "is not a regular file (a device, pipe or socket)");
    if (!file) return errorAt(0, "cannot open the file: " + error.message());
    // Read to the end rather than trusting the size: the file may still be growing.
    error = readWholeStream(file.get(), options.maxBytes, text);
    // Tested ahead of the general read error so that the message can state the limit.
    if (error == std::errc::file_too_large)
        return errorAt(0, "is too large for a results file (more than " + std::to_string(options.maxBytes) + " bytes)");
    if (error) return errorAt(0, "cannot read the file: " + error.message());
    return std::nullopt;
}

ResultsRead readResultsFile(const std::string& path, const ResultsParseOptions& options) {
    std::string text;
    if (std::optional<ResultsError> error = readResultsText(path, text, options)) return failed(std::move(*error));
    return parseResultsText(text, options);
}

ResultsRead joinRescue(std::string_view resultsText, std::string_view rescueText, const ResultsParseOptions& options) {
    ResultsRead rescue = parseResultsText(rescueText, options);
    if (!rescue.ok()) {
        rescue.error->message = "in its rescue file: " + rescue.error->message;
        return rescue;
    }
    ResultsRead results = parseResultsText(resultsText, options);
    // Example: "sID=S0" does not parse, but a rescue text beginning "sID=S01" starts with it, so
    // the rescue file stands alone. Empty results text takes the same path. A complete header with
    // no records parses and goes on to the join.
    if (!results.ok() && rescueText.starts_with(resultsText)) return rescue;
    if (!results.ok()) return results;
    if (results.file.subjectId != rescue.file.subjectId || results.file.sequence != rescue.file.sequence)
        return failed(errorAt(0, "its rescue file is of another run (sID=" + rescue.file.subjectId +
                                     ", sequence=" + std::to_string(rescue.file.sequence) + ")"));
    // These records keep their line numbers from the rescue text, so numbers in the joined list
    // can repeat or fall.
    for (ResultsRecord& record : rescue.file.records) results.file.records.push_back(record);
    return results;
}

std::vector<std::string> rescueFilesBeside(const std::string& path) {
    std::vector<std::string> found;
    struct stat results {};
    if (::stat(path.c_str(), &results) != 0) return found;
    // In a folder others may write to, a file another user put there is none of this run's.
    auto ours = [&results](const std::string& candidate) {
        struct stat status {};
        // lstat does not follow links, so a symbolic link fails S_ISREG and is passed over. The
        // results file itself was looked up with stat, which gives the owner of a link's target.
        return ::lstat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == results.st_uid;
    };
    const std::size_t slash = path.rfind('/');
    // Keeps the slash, and is empty for a bare name, so folder + name works in both cases.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (int attempt = 1;; ++attempt) {
        const std::string candidate = folder + rescueFileName(path, attempt);
        struct stat status {};
        if (::lstat(candidate.c_str(), &status) != 0) {
            // Names are taken in order; a gap ends the list only after the first few.
            if (attempt > 3) break;
            continue;
        }
        if (ours(candidate)) found.push_back(candidate);
    }
    const std::string resultsName = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<std::string> drawn;
    std::error_code error;
    // The error_code forms do not throw on a failed open or step; the loop just ends and what was
    // found so far is kept.
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!isDrawnRescueName(resultsName, name)) continue;
        // Built from folder rather than it->path(), which would begin with "./" for a bare name
        // and not match the strings in found.
        const std::string candidate = folder + name;
        if (std::find(found.begin(), found.end(), candidate) == found.end() && ours(candidate)) drawn.push_back(candidate);
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(drawn.begin(), drawn.end());
    found.insert(found.end(), drawn.begin(), drawn.end());
    return found;
}

}  // namespace kova
