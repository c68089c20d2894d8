#include "analysis/ResultsFile.h"

#include "core/experiment/ExperimentLog.h"
#include "core/experiment/TrialTables.h"

#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace kova {

namespace {

std::string lineMessage(int lineNumber, const std::string& message) {
    if (lineNumber <= 0) return message;
    return "line " + std::to_string(lineNumber) + ": " + message;
}

// Found text for an error message: quoted, control bytes shown as \xNN, long text shortened.
std::string quoted(std::string_view text) {
    constexpr std::size_t kMaxShown = 60;
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < kMaxShown; ++i) {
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

std::optional<int> parseInt(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parseLevel(std::string_view text) {
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

constexpr const char* kRecordShape = "n=<trial>,v=<video>,t=<ms>,l=<level>,ring=<yes|no>,video_type=<type>";

// Parses one trial record; throws with the line number on the first fault.
ResultsRecord parseRecord(std::string_view line, int lineNumber) {
    static constexpr std::array<const char*, 6> keys = {"n", "v", "t", "l", "ring", "video_type"};
    std::array<std::string_view, keys.size()> values;
    std::string_view rest = line;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string key = std::string(keys[i]) + "=";
        if (i > 0) {
            if (rest.empty()) {
                throw ResultsFormatError(lineNumber, "expected field \"" + key + "\" after \"" + keys[i - 1] +
                                                         "=\" but the record ends there");
            }
            rest.remove_prefix(1);  // the ',' found below
        }
        std::size_t comma = (i + 1 < keys.size()) ? rest.find(',') : std::string_view::npos;
        std::string_view field = rest.substr(0, comma);
        if (!field.starts_with(key)) {
            std::string what = i == 0 ? "expected a trial record \"" + std::string(kRecordShape) + "\""
                                      : "expected field " + std::to_string(i + 1) + " \"" + key + "...\"";
            throw ResultsFormatError(lineNumber, what + " but found " + quoted(i == 0 ? line : field));
        }
        values[i] = field.substr(key.size());
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma);
    }

    ResultsRecord record;
    record.lineNumber = lineNumber;
    auto intField = [&](std::size_t i, const char* what) {
        std::optional<int> value = parseInt(values[i]);
        if (!value) {
            throw ResultsFormatError(lineNumber, std::string("field \"") + keys[i] + "\": expected " + what +
                                                     " but found " + quoted(values[i]));
        }
        return *value;
    };
    record.trial = intField(0, "a trial number");
    if (record.trial < 1) {
        throw ResultsFormatError(lineNumber, "field \"n\": trial numbers start at 1, found " + quoted(values[0]));
    }
    record.video = intField(1, "a video number");
    record.timeMs = intField(2, "a time in milliseconds");
    std::optional<double> level = parseLevel(values[3]);
    if (!level) {
        throw ResultsFormatError(lineNumber, "field \"l\": expected a level such as -20.000000 but found " +
                                                 quoted(values[3]));
    }
    record.level = *level;
    if (values[4] == "yes" || values[4] == "no") {
        record.ring = values[4] == "yes";
    } else {
        throw ResultsFormatError(lineNumber, "field \"ring\": expected yes or no but found " + quoted(values[4]));
    }
    record.contentType = -1;
    for (int type = 0; type < kContentTypeCount; ++type) {
        if (values[5] == contentTypeName(type)) record.contentType = type;
    }
    if (record.contentType < 0) {
        throw ResultsFormatError(lineNumber, "field \"video_type\": unknown video type " + quoted(values[5]) +
                                                 " (expected training, dark, hi_action, low_action or cartoon)");
    }
    return record;
}

// A trial's records must agree on what was shown; they differ only in time and level.
void checkSameTrial(const ResultsRecord& first, const ResultsRecord& record) {
    auto differs = [&](const char* what, const std::string& was, const std::string& now) {
        throw ResultsFormatError(record.lineNumber, "trial " + std::to_string(record.trial) + " has " + what + " " +
                                                        now + " but its first record (line " +
                                                        std::to_string(first.lineNumber) + ") has " + was);
    };
    if (record.video != first.video) differs("video", std::to_string(first.video), std::to_string(record.video));
    if (record.ring != first.ring) differs("ring", first.ring ? "yes" : "no", record.ring ? "yes" : "no");
    if (record.contentType != first.contentType) {
        differs("video_type", contentTypeName(first.contentType), contentTypeName(record.contentType));
    }
}

struct Line {
    std::string_view text;
    int number;
    bool terminated;
};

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

}  // namespace

ResultsFormatError::ResultsFormatError(int lineNumber, const std::string& message, bool truncatedLastLine)
    : std::runtime_error(lineMessage(lineNumber, message)),
      lineNumber_(lineNumber),
      truncatedLastLine_(truncatedLastLine) {}

ResultsFile parseResultsText(std::string_view text, const ResultsParseOptions& options) {
    std::vector<Line> lines = splitLines(text);
    ResultsFile file;
    std::size_t next = 0;
    auto skipEmpty = [&] {
        while (next < lines.size() && lines[next].text.empty()) ++next;
    };
    auto expectedAt = [&](const std::string& what) -> ResultsFormatError {
        if (next >= lines.size()) {
            return ResultsFormatError(static_cast<int>(lines.size()) + 1, "expected " + what + " but the file ends");
        }
        return ResultsFormatError(lines[next].number, "expected " + what + " but found " + quoted(lines[next].text));
    };

    // The on-screen results view shows this heading above the file's lines; accept a copy of it.
    std::string_view heading = kResultsViewHeading;
    heading = heading.substr(0, heading.find('\n'));
    skipEmpty();
    if (next < lines.size() && lines[next].text.starts_with("FORMAT VERSION ")) {
        if (lines[next].text != heading) {
            throw ResultsFormatError(lines[next].number, "unsupported " + quoted(lines[next].text) + " (only " +
                                                             quoted(heading) + " is known)");
        }
        ++next;
        skipEmpty();
    }

    if (next >= lines.size() || !lines[next].text.starts_with("sID=")) {
        throw expectedAt("the header line \"sID=<subject ID>\"");
    }
    file.subjectId = std::string(lines[next].text.substr(4));
    ++next;
    skipEmpty();

    std::optional<int> sequence;
    if (next < lines.size() && lines[next].text.starts_with("sequence=")) {
        sequence = parseInt(lines[next].text.substr(9));
    }
    if (!sequence) throw expectedAt("the header line \"sequence=<number>\"");
    file.sequence = *sequence;
    ++next;

    std::size_t trialStart = 0;  // index of the current trial's first record
    for (; next < lines.size(); ++next) {
        const Line& line = lines[next];
        if (line.text.empty()) continue;
        ResultsRecord record;
        try {
            record = parseRecord(line.text, line.number);
        } catch (const ResultsFormatError& error) {
            if (line.terminated) throw;
            if (options.dropTruncatedLastLine) {
                file.droppedTruncatedLine = std::string(line.text);
                file.droppedTruncatedLineNumber = line.number;
                break;
            }
            std::string detail = error.what();
            detail = detail.substr(detail.find(": ") + 2);
            throw ResultsFormatError(line.number, "the file ends in the middle of a record (interrupted run?): " +
                                                      detail, true);
        }
        if (!file.records.empty() && record.trial < file.records.back().trial) {
            throw ResultsFormatError(line.number, "trial " + std::to_string(record.trial) + " follows trial " +
                                                      std::to_string(file.records.back().trial) +
                                                      ": trial numbers must not go backwards");
        }
        if (!file.records.empty() && file.records[trialStart].trial == record.trial) {
            checkSameTrial(file.records[trialStart], record);
        } else {
            trialStart = file.records.size();
        }
        file.records.push_back(record);
    }
    return file;
}

ResultsFile readResultsFile(const std::string& path, const ResultsParseOptions& options) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) throw ResultsFormatError(0, "is a folder, not a results file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ResultsFormatError(0, std::string("cannot open the file: ") + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw ResultsFormatError(0, std::string("cannot read the file: ") + std::strerror(errno));
    return parseResultsText(text.str(), options);
}

}  // namespace kova
