/*
 * Turns a TOML study file into a checked Study, and a Study back into text. parseStudyText runs
 * one StudyParser over the document: readStudy and readClips fill the Study, readSequences gathers
 * the sequences from the file itself or a CSV file beside it, and checkSequences then compares
 * them with the clips. A faulty value does not end the reading; faults collect in the parser's
 * problems, and a Study is returned only when that list is empty. studyText writes one fixed form,
 * from which both the digest and the copy are made.
 */
#include "core/experiment/StudyFile.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>

#include <toml++/toml.h>

#include "core/experiment/TrialTables.h"
#include "core/platform/RecordFile.h"
#include "core/publish/DisplayReport.h"

namespace kova {

namespace {

// readCsv stops reading one sequence past this limit, and checkSequences then reports the excess,
// so the two must use the same constant.
constexpr int32_t kMaxSequences = 9999;
constexpr int32_t kMaxTrials = 999;
constexpr int32_t kMaxClips = 999;
constexpr std::size_t kMaxTextBytes = 100;  // a study's name and version

// For messages only: quotes inside the text are not escaped. Text that must be read back as TOML
// goes through the string lambda in studyText instead.
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// to_chars writes the shortest digits that read back as the same double. A value such as 15 comes
// out as "15", with no point or exponent, so ".0" is added to keep it a TOML float: "15.0". The
// search for "n" leaves "inf" and "nan" as they are.
std::string numberText(double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    std::string out(text, error == std::errc() ? end : text);
    if (out.find_first_of(".en") == std::string::npos) out += ".0";
    return out;
}

// Stricter than withoutControls: bytes above 0x7e are refused too, so no UTF-8 letter outside
// ASCII passes. Used for clip file names, which are sent to the player.
bool printableAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// The bytes are read as unsigned char so that UTF-8 bytes from 0x80 up pass. As a signed char they
// would be negative and fall below 0x20. A tab or a line break is refused.
bool withoutControls(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

std::string contentNames() {
    std::string names;
    for (int type = 0; type < kContentTypeCount; ++type)
        names += (type ? ", " : "") + quoted(contentTypeName(type));
    return names;
}

// A sequence as read, with where it was read, for the checks across the study.
struct ReadSequence {
    // Filled step by step by readRows or readCsv and handed on only when each of its fields was
    // read without a fault.
    StudySequence sequence;
    // The study file for inline rows, the CSV file's path for CSV rows, so that checkSequences can
    // point to the place where the sequence was written.
    std::string file;
    int64_t line = 0;
    std::string field;  // "sequences.rows[3]", "sequence 3"
};

// Holds the state of one parse: the file's name and the faults found so far. The reading methods
// return an empty optional, nullptr or false after reporting a fault, so callers go on to the next
// value without reporting it again.
class StudyParser {
public:
    explicit StudyParser(std::string file) : file_(std::move(file)) {}

    // Kept in the order found. parseStudyText moves the list into its result, and a single entry
    // is enough to withhold the study.
    std::vector<StudyProblem> problems;

    // Reports against the study file itself. Faults in a CSV file use the overload below with that
    // file's own path.
    void problem(int64_t line, std::string field, std::string message) { problem(file_, line, std::move(field), std::move(message)); }
    void problem(const std::string& file, int64_t line, std::string field, std::string message) {
        problems.push_back({file, line, std::move(field), std::move(message)});
    }

    static int64_t lineOf(const toml::node& node) { return node.source().begin.line; }

    // The sub-table `key` of the document, or nullptr (said as a problem when missing).
    const toml::table* section(const toml::table& document, std::string_view key, std::string_view right) {
        const toml::node* node = document.get(key);
        if (!node) {
            problem(0, "[" + std::string(key) + "]", "missing: give a section [" + std::string(key) + "] with " + std::string(right));
            return nullptr;
        }
        if (!node->is_table()) {
            problem(lineOf(*node), std::string(key), "is not a section: give [" + std::string(key) + "] with " + std::string(right));
            return nullptr;
        }
        return node->as_table();
    }

    // Reports each key that is not in the list, so a misspelt optional field such as
    // each_clip_once is said as a problem instead of silently leaving the default in force. A new
    // field must be added to the list here as well as read.
    void onlyKnown(const toml::table& table, const std::string& prefix, std::initializer_list<std::string_view> keys) {
        for (auto&& [key, node] : table) {
            bool known = false;
            std::string list;
            for (std::string_view k : keys) {
                known = known || key.str() == k;
                list += (list.empty() ? "" : ", ") + std::string(k);
            }
            if (!known)
                problem(lineOf(node), join(prefix, key.str()), "unknown field: the fields here are " + list);
        }
    }

    // The document's top level has an empty prefix and gives the bare key; otherwise the parts are
    // joined with a point, as in "clips[2]" and "file" giving "clips[2].file".
    static std::string join(const std::string& prefix, std::string_view key) {
        return prefix.empty() ? std::string(key) : prefix + "." + std::string(key);
    }

    // A missing key has no position of its own, so the problem points to the line of the table
    // that should hold it. The nullptr returned then means "already reported".
    const toml::node* need(const toml::table& table, std::string_view key, const std::string& prefix,
                           std::string_view right) {
        const toml::node* node = table.get(key);
        if (!node) problem(lineOf(table), join(prefix, key), "missing: give " + std::string(right));
        return node;
    }

    // The node must be a TOML integer; 3.0 is refused although its value is whole. The bounds are
    // 64-bit, but both must fit in an int32_t, since the result is narrowed to that.
    std::optional<int32_t> integer(const toml::node& node, const std::string& field, int64_t low, int64_t high,
                                   std::string_view unit) {
        const std::string right = "a whole number" + std::string(unit) + " from " + std::to_string(low) + " to " +
                                  std::to_string(high);
        const auto* value = node.as_integer();
        if (!value) {
            problem(lineOf(node), field, "is not a whole number: give " + right);
            return std::nullopt;
        }
        // Compared while still 64-bit: narrowing first could wrap a huge number into the permitted
        // range.
        const int64_t v = value->get();
        if (v < low || v > high) {
            problem(lineOf(node), field, std::to_string(v) + " is out of range: give " + right);
            return std::nullopt;
        }
        return static_cast<int32_t>(v);
    }

    // Looks up the key first and leaves the type and range checks to the overload above. The
    // wording is built here too, because a missing key must be told the same range as a wrong
    // value.
    std::optional<int32_t> integer(const toml::table& table, std::string_view key, const std::string& prefix,
                                   int64_t low, int64_t high, std::string_view unit = {}) {
        const std::string right = "a whole number" + std::string(unit) + " from " + std::to_string(low) + " to " +
                                  std::to_string(high);
        const toml::node* node = need(table, key, prefix, right);
        return node ? integer(*node, join(prefix, key), low, high, unit) : std::nullopt;
    }

    std::optional<double> level(const toml::table& table, std::string_view key, const std::string& prefix) {
        const std::string right = "a level from " + numberText(kStudyLowestLevel) + " to " + numberText(kStudyHighestLevel);
        const toml::node* node = need(table, key, prefix, right);
        if (!node) return std::nullopt;
        std::optional<double> v;
        // A whole number is accepted as well, so both "15" and "15.0" give the level 15. A TOML
        // node has one type, so at most one of these two lines sets v.
        if (const auto* whole = node->as_integer()) v = static_cast<double>(whole->get());
        if (const auto* real = node->as_floating_point()) v = real->get();
        if (!v) {
            problem(lineOf(*node), join(prefix, key), "is not a number: give " + right);
            return std::nullopt;
        }
        // Written as a negated "inside" test because TOML allows nan: both comparisons are false
        // for it, so it is refused here. Testing v < low or v > high would let it through.
        if (!(*v >= kStudyLowestLevel && *v <= kStudyHighestLevel)) {
            problem(lineOf(*node), join(prefix, key), numberText(*v) + " is outside the level control's limits: give " + right);
            return std::nullopt;
        }
        return v;
    }

    // Checks only presence and type. Length, characters and permitted words are left to each
    // caller, since they differ from field to field.
    std::optional<std::string> text(const toml::table& table, std::string_view key, const std::string& prefix,
                                    std::string_view right) {
        const toml::node* node = need(table, key, prefix, right);
        if (!node) return std::nullopt;
        const auto* value = node->as_string();
        if (!value) {
            problem(lineOf(*node), join(prefix, key), "is not a string: give " + std::string(right));
            return std::nullopt;
        }
        return value->get();
    }

    std::optional<bool> boolean(const toml::table& table, std::string_view key, const std::string& prefix,
                                std::string_view right) {
        const toml::node* node = table.get(key);
        // Unlike the other readers, an absent key is no problem here: the field is optional and
        // the caller supplies the default. A value of the wrong type also returns nothing, but
        // only after a problem has been recorded, so the default cannot end up in a returned
        // study.
        if (!node) return std::nullopt;
        const auto* value = node->as_boolean();
        if (!value) {
            problem(lineOf(*node), join(prefix, key), "is not true or false: give " + std::string(right));
            return std::nullopt;
        }
        return value->get();
    }

    // The list at node into values; false (each fault said) when it is not a list of such numbers.
    // An out-parameter, not an optional vector: GCC 14 warns falsely about the optional's copy.
    bool integers(const toml::node* node, const std::string& field, int64_t low, int64_t high, std::string_view what,
                  std::vector<int32_t>& values) {
        // need() has already reported the missing list, so nothing is added here.
        if (!node) return false;
        const auto* array = node->as_array();
        if (!array || array->empty()) {
            problem(lineOf(*node), field, "is not a list: give a list of " + std::string(what) + ", [a, b, ...]");
            return false;
        }
        // Goes through the whole list after a bad entry so that each bad entry is reported,
        // numbered from 1. Good entries are still appended, so values may hold a partial list when
        // the result is false, and the caller must discard it.
        bool ok = true;
        for (std::size_t i = 0; i < array->size(); ++i) {
            const std::optional<int32_t> v = integer(*array->get(i), field + "[" + std::to_string(i + 1) + "]", low, high, {});
            ok = ok && v.has_value();
            if (v) values.push_back(*v);
        }
        return ok;
    }

    void readStudy(const toml::table& document, Study& study);
    void readClips(const toml::table& document, Study& study);
    std::vector<ReadSequence> readSequences(const toml::table& document, Study& study,
                                            const BesideFileReader& readBeside);
    std::vector<ReadSequence> readRows(const toml::array& rows, const std::string& field);
    std::vector<ReadSequence> readCsv(const std::string& path, std::string_view text);
    void checkSequences(const std::vector<ReadSequence>& sequences, const Study& study);

private:
    std::string file_;
};

void StudyParser::readStudy(const toml::table& document, Study& study) {
    // An empty prefix stands for the document's top level: a section outside this list is reported
    // by its bare name.
    onlyKnown(document, "", {"study", "trials", "training", "staircase", "ring_schedule", "analysis", "clips", "sequences"});
    if (const toml::table* t = section(document, "study", "name and version")) {
        onlyKnown(*t, "study", {"name", "version"});
        const std::string right = "a text of 1 to " + std::to_string(kMaxTextBytes) + " bytes on one line";
        // Name and version share one rule, so the loop pairs each key with the member it fills.
        // The target is written only when the text passes; otherwise it stays empty and a problem
        // stands in the list.
        for (auto [key, target] : {std::pair{"name", &study.name}, std::pair{"version", &study.version}}) {
            const std::optional<std::string> value = text(*t, key, "study", right);
            if (!value) continue;
            if (value->empty() || value->size() > kMaxTextBytes || !withoutControls(*value))
                problem(lineOf(*t->get(key)), join("study", key), "is not " + right);
            else
                *target = *value;
        }
    }
    if (const toml::table* t = section(document, "trials", "length_seconds, high_start_level, low_start_level")) {
        onlyKnown(*t, "trials", {"length_seconds", "high_start_level", "low_start_level"});
        // The 0 from value_or is only a filler after a reported fault. It never leaves
        // parseStudyText, because a study with problems is not returned; the same goes for the
        // other value_or calls in this method.
        study.trialSeconds = integer(*t, "length_seconds", "trials", 1, kStudyMaxTrialSeconds, " of seconds").value_or(0);
        study.highStartLevel = level(*t, "high_start_level", "trials").value_or(0.0);
        study.lowStartLevel = level(*t, "low_start_level", "trials").value_or(0.0);
    }
    if (const toml::table* t = section(document, "training", "clip and step_size")) {
        onlyKnown(*t, "training", {"clip", "step_size"});
        study.trainingClip = integer(*t, "clip", "training", 1, kStudyMaxClipNumber, " (a clip number)").value_or(0);
        study.trainingStepSize = integer(*t, "step_size", "training", 1, kStudyMaxStepSize).value_or(0);
    }
    if (const toml::table* t = section(document, "staircase", "reversal_step_size, settled_step_size, settled_reach")) {
        onlyKnown(*t, "staircase", {"reversal_step_size", "settled_step_size", "settled_reach"});
        study.reversalStepSize = integer(*t, "reversal_step_size", "staircase", 1, kStudyMaxStepSize).value_or(0);
        study.settledStepSize = integer(*t, "settled_step_size", "staircase", 1, kStudyMaxStepSize).value_or(0);
        study.settledReach = integer(*t, "settled_reach", "staircase", 0, kStudyMaxStepSize, " of step sizes").value_or(0);
    }
    if (const toml::table* t = section(document, "ring_schedule", "ring_seconds and corner_seconds")) {
        onlyKnown(*t, "ring_schedule", {"ring_seconds", "corner_seconds"});
        // Needs trialSeconds, so [trials] must be read before this section. With a trial of 120
        // seconds each phase may last 1 to 120. If the length could not be read it is 0, and the
        // general maximum is used so that one fault does not cause two further range messages.
        const int64_t longest = study.trialSeconds > 0 ? study.trialSeconds : kStudyMaxTrialSeconds;
        study.ringPhaseSeconds = integer(*t, "ring_seconds", "ring_schedule", 1, longest, " of seconds (at most the trial)").value_or(0);
        study.cornerPhaseSeconds = integer(*t, "corner_seconds", "ring_schedule", 1, longest, " of seconds (at most the trial)").value_or(0);
    }
    if (const toml::table* t = section(document, "analysis", "threshold_reversals")) {
        onlyKnown(*t, "analysis", {"threshold_reversals"});
        study.thresholdReversals = integer(*t, "threshold_reversals", "analysis", 1, 100, " of reversals").value_or(0);
    }
}

void StudyParser::readClips(const toml::table& document, Study& study) {
    const toml::node* node = document.get("clips");
    const auto* clips = node ? node->as_array() : nullptr;
    // is_array_of_tables makes sure that each element is a table, which the loop below relies on
    // when it dereferences as_table() without a test.
    if (!clips || clips->empty() || !clips->is_array_of_tables()) {
        problem(node ? lineOf(*node) : 0, "clips",
                node ? "is not a list of clips: give one [[clips]] section per clip"
                     : "missing: give one [[clips]] section per clip (number, file, seek_seconds, content)");
        return;
    }
    if (clips->size() > static_cast<std::size_t>(kMaxClips)) {
        problem(lineOf(*node), "clips", std::to_string(clips->size()) + " clips: give at most " + std::to_string(kMaxClips));
        return;
    }
    // Maps each clip number to the line where it first appeared. emplace leaves an existing entry
    // alone, so a third use of a number is still compared with the first. Clips left out for
    // another fault are entered too, so their numbers count as used.
    std::map<int32_t, int64_t> firstLine;
    for (std::size_t i = 0; i < clips->size(); ++i) {
        const toml::table& t = *clips->get(i)->as_table();
        const std::string prefix = "clips[" + std::to_string(i + 1) + "]";
        onlyKnown(t, prefix, {"number", "file", "seek_seconds", "content"});
        StudyClip clip;
        // Cleared by any fault in this clip. The remaining fields are still read, so one pass
        // reports all that is wrong with it.
        bool ok = true;
        if (const auto number = integer(t, "number", prefix, 1, kStudyMaxClipNumber)) {
            clip.number = *number;
            const auto [at, fresh] = firstLine.emplace(*number, lineOf(t));
            if (!fresh) {
                problem(lineOf(*t.get("number")), join(prefix, "number"),
                        "clip " + std::to_string(*number) + " is given twice (first on line " +
                            std::to_string(at->second) + "): give each clip a number of its own");
                ok = false;
            }
        } else {
            ok = false;
        }
        const std::string fileRight = "the clip's name for the player: 1 to " + std::to_string(kStudyMaxFileBytes) +
                                      " printable ASCII characters, no line break";
        if (const auto file = text(t, "file", prefix, fileRight)) {
            // The first matching fault wins, so a name gets one message at most. The order puts
            // the empty case first, since an empty text would pass both later tests.
            const char* fault = file->empty()                        ? "is empty"
                                : file->size() > kStudyMaxFileBytes     ? "is too long for the player's line"
                                : !printableAscii(*file)                ? "cannot be sent to the player"
                                                                        : nullptr;
            if (fault) {
                problem(lineOf(*t.get("file")), join(prefix, "file"), std::string(fault) + ": give " + fileRight);
                ok = false;
            } else {
                clip.file = *file;
            }
        } else {
            ok = false;
        }
        if (const auto seek = integer(t, "seek_seconds", prefix, 0, kStudyMaxSeekSeconds, " of seconds"))
            clip.seekSeconds = *seek;
        else
            ok = false;
        if (const auto content = text(t, "content", prefix, "one of " + contentNames())) {
            // The names are compared exactly, including upper and lower case, and the index of the
            // matching name becomes the stored type. The value -1 means that none matched; such a
            // clip is not kept.
            int32_t type = -1;
            for (int k = 0; k < kContentTypeCount; ++k)
                if (*content == contentTypeName(k)) type = k;
            if (type < 0) {
                problem(lineOf(*t.get("content")), join(prefix, "content"),
                        quoted(*content) + " is not a content type: give one of " + contentNames());
                ok = false;
            }
            clip.contentType = type;
        } else {
            ok = false;
        }
        // Only clips without a fault enter the study, so study.clips never holds a duplicate
        // number or a half-filled entry. The file's order is kept, which the check for the
        // training clip in first place depends on.
        if (ok) study.clips.push_back(std::move(clip));
    }
}

// Reads the inline form. A row with a fault is reported and left out, and reading goes on with the
// next one. Positions in messages count from 1, so the first row of "sequences.rows" is
// "sequences.rows[1]".
std::vector<ReadSequence> StudyParser::readRows(const toml::array& rows, const std::string& field) {
    std::vector<ReadSequence> read;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string prefix = field + "[" + std::to_string(i + 1) + "]";
        const toml::table* t = rows.get(i)->as_table();
        if (!t) {
            problem(lineOf(*rows.get(i)), prefix, "is not a sequence: give { starts = \"low\", step_sizes = [...], clips = [...] }");
            continue;
        }
        onlyKnown(*t, prefix, {"starts", "step_sizes", "clips"});
        ReadSequence sequence{{}, file_, lineOf(*t), prefix};
        bool ok = true;
        if (const auto starts = text(*t, "starts", prefix, "\"high\" or \"low\"")) {
            if (*starts != "high" && *starts != "low") {
                problem(lineOf(*t->get("starts")), join(prefix, "starts"), quoted(*starts) + " is neither: give \"high\" or \"low\"");
                ok = false;
            }
            sequence.sequence.startsHigh = *starts == "high";
        } else {
            ok = false;
        }
        // Both lists are read before either result is tested, so a row with bad step sizes and bad
        // clips has both reported. If a key is missing, need() returns nullptr and integers()
        // returns false without a second message.
        const bool stepsRead = integers(need(*t, "step_sizes", prefix, "a list of step sizes"), join(prefix, "step_sizes"), 1,
                                        kStudyMaxStepSize, "step sizes", sequence.sequence.stepSizes);
        const bool clipsRead = integers(need(*t, "clips", prefix, "a list of clip numbers, trial 1 first"),
                                        join(prefix, "clips"), 1, kStudyMaxClipNumber, "clip numbers", sequence.sequence.clips);
        if (!stepsRead || !clipsRead || !ok) continue;
        read.push_back(std::move(sequence));
    }
    return read;
}

// A CSV file as a spreadsheet saves it: a header row ("sequence", "starts", "step 1", ...,
// "trial 1", ...), then one row per sequence; fields may be quoted, blank lines are skipped.
std::vector<ReadSequence> StudyParser::readCsv(const std::string& path, std::string_view text) {
    std::vector<ReadSequence> read;
    // Quotes only switch comma splitting off and on and are not kept: the line "high, low",3 gives
    // the two fields "high, low" and "3". There is always at least one field, and a comma at the
    // end of the line adds an empty last one.
    const auto split = [](std::string_view line) {
        std::vector<std::string> fields(1);
        bool inQuotes = false;
        for (char c : line) {
            if (c == '"') inQuotes = !inQuotes;
            else if (c == ',' && !inQuotes) fields.emplace_back();
            else fields.back() += c;
        }
        for (std::string& f : fields) {
            while (!f.empty() && (f.back() == ' ' || f.back() == '\t')) f.pop_back();
            // For an empty field find_first_not_of returns npos, and erasing from 0 to npos leaves
            // it empty. Trimming comes after the quotes are gone, so blanks at the edges inside
            // quotes are removed too.
            f.erase(0, f.find_first_not_of(" \t"));
        }
        return fields;
    };
    // The whole field must be digits, with a minus sign at most: "12" gives 12, while "12x",
    // "1.5", "+3" and an empty field give nothing. The result is 64-bit so that the range can be
    // tested before narrowing.
    const auto number = [](const std::string& field) -> std::optional<int64_t> {
        int64_t value = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (error != std::errc() || end != field.data() + field.size() || field.empty()) return std::nullopt;
        return value;
    };
    enum class Column { sequence, starts, step, trial };
    // Stays empty until the header row has been read, which is how the loop tells the header from
    // the data rows. Afterwards columns[c] says how to read field c of each row.
    std::vector<Column> columns;
    std::vector<std::string> names;
    int64_t lineNumber = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // One past the line break. After a last line without a break this is text.size() + 1,
        // which also ends the loop.
        at = end + 1;
        // Counted before blank lines are skipped, so messages give the line as an editor shows it.
        ++lineNumber;
        // The file is read as raw bytes, so a line ending in CR LF still has its CR here. Left in
        // place, it would become part of the last field and spoil its number.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Commas count as blank here, since a spreadsheet writes an empty row as ",,,". Without
        // this, such a row would be read as a sequence with empty fields.
        if (line.find_first_not_of(" \t,") == std::string_view::npos) continue;
        const std::vector<std::string> fields = split(line);
        if (columns.empty()) {
            // These count the step and trial columns met so far, and each new one must carry the
            // next number. After "step 1" only "step 2" is accepted as a step column, so a gap or
            // a repeated number is reported as an unknown column.
            int32_t steps = 0, trials = 0;
            bool ok = true;
            for (const std::string& name : fields) {
                if (name == "sequence") columns.push_back(Column::sequence);
                else if (name == "starts") columns.push_back(Column::starts);
                else if (name == "step " + std::to_string(steps + 1)) columns.push_back(Column::step), ++steps;
                else if (name == "trial " + std::to_string(trials + 1)) columns.push_back(Column::trial), ++trials;
                else {
                    problem(path, lineNumber, quoted(name),
                            "is not a column: give the columns sequence, starts, step 1, step 2, ..., trial 1, trial 2, ...");
                    ok = false;
                }
                names.push_back(name);
            }
            // Tested only when each name was recognised. In that case columns has at least one
            // entry, because split returns at least one field, and columns[0] exists.
            if (ok && (columns[0] != Column::sequence || steps == 0 || trials == 0)) {
                problem(path, lineNumber, "header",
                        "give the columns sequence (first), starts, step 1, step 2, ..., trial 1, trial 2, ...");
                ok = false;
            }
            // With an unusable header no row can be interpreted, so reading ends here rather than
            // reporting each row.
            if (!ok) return {};
            continue;
        }
        const std::string row = "sequence " + std::to_string(read.size() + 1);
        // Must come before the column loop, which uses one index for both fields and columns.
        if (fields.size() != columns.size()) {
            problem(path, lineNumber, row,
                    std::to_string(fields.size()) + " fields: give " + std::to_string(columns.size()) + ", one per column");
            continue;
        }
        ReadSequence sequence{{}, path, lineNumber, row};
        bool ok = true;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::string field = row + ", " + names[c];
            const std::optional<int64_t> value = number(fields[c]);
            switch (columns[c]) {
                case Column::sequence:
                    if (value != static_cast<int64_t>(read.size() + 1)) {
                        problem(path, lineNumber, field, quoted(fields[c]) + " is out of order: give " +
                                                             std::to_string(read.size() + 1) + " (sequences are numbered 1, 2, ... in order)");
                        ok = false;
                    }
                    break;
                case Column::starts:
                    if (fields[c] != "high" && fields[c] != "low") {
                        problem(path, lineNumber, field, quoted(fields[c]) + " is neither: give high or low");
                        ok = false;
                    }
                    sequence.sequence.startsHigh = fields[c] == "high";
                    break;
                case Column::step:
                case Column::trial: {
                    // Step and trial columns differ only in their upper limit, their wording and
                    // the list they go to. Values are appended in column order, so the first trial
                    // column becomes trial 1.
                    const bool step = columns[c] == Column::step;
                    const int64_t high = step ? kStudyMaxStepSize : kStudyMaxClipNumber;
                    if (!value || *value < 1 || *value > high) {
                        problem(path, lineNumber, field, quoted(fields[c]) + " is not " + (step ? "a step size" : "a clip number") +
                                                             ": give a whole number from 1 to " + std::to_string(high));
                        ok = false;
                        // Leaves the switch only, so the row's remaining columns are still
                        // checked. The list is now one short, but ok is false and the row is not
                        // kept.
                        break;
                    }
                    (step ? sequence.sequence.stepSizes : sequence.sequence.clips).push_back(static_cast<int32_t>(*value));
                    break;
                }
            }
        }
        if (ok) read.push_back(std::move(sequence));
        // One sequence more than permitted is enough for checkSequences to report the excess, so
        // the rest of a huge file is not read.
        if (read.size() > static_cast<std::size_t>(kMaxSequences)) break;
    }
    // Reached without a header only when no line held anything but blanks and commas; a faulty
    // header has already returned above.
    if (columns.empty()) problem(path, 0, "header", "the file is empty: give a header row, then one row per sequence");
    return read;
}

std::vector<ReadSequence> StudyParser::readSequences(const toml::table& document, Study& study,
                                                     const BesideFileReader& readBeside) {
    const toml::table* t = section(document, "sequences", "rows = [...] or csv = \"FILE.csv\"");
    if (!t) return {};
    onlyKnown(*t, "sequences", {"each_clip_once", "rows", "csv"});
    // Optional: absent means true, the strict rule that checkSequences applies to each sequence.
    study.eachClipOnce = boolean(*t, "each_clip_once", "sequences", "true (every sequence shows each test clip once) or false").value_or(true);
    const toml::node* rows = t->get("rows");
    const toml::node* csv = t->get("csv");
    // True when both are given and when neither is, so exactly one source of sequences gets past
    // this point.
    if ((rows != nullptr) == (csv != nullptr)) {
        problem(lineOf(*t), "sequences", std::string(rows ? "has both rows and csv" : "has neither rows nor csv") +
                                             ": give the sequences inline (rows = [...]) or in a CSV file (csv = \"FILE.csv\")");
        return {};
    }
    if (rows) {
        const auto* array = rows->as_array();
        if (!array || array->empty()) {
            problem(lineOf(*rows), "sequences.rows", "is not a list of sequences: give rows = [ { starts = ..., step_sizes = [...], clips = [...] }, ... ]");
            return {};
        }
        return readRows(*array, "sequences.rows");
    }
    const std::string right = "the name of a CSV file in the study's folder";
    const auto name = text(*t, "csv", "sequences", right);
    if (!name) return {};
    // Only a bare file name is accepted, since a slash or a dot name would lead out of the study's
    // folder. Control characters are refused because the name is repeated in messages.
    if (name->empty() || name->find('/') != std::string::npos || *name == "." || *name == ".." || !withoutControls(*name)) {
        problem(lineOf(*csv), "sequences.csv", quoted(*name) + " is not " + right);
        return {};
    }
    const std::size_t slash = file_.rfind('/');
    // The CSV file is looked for beside the study file, not in the working folder:
    // "studies/a.toml" with csv = "rows.csv" gives "studies/rows.csv". A study path without a
    // slash gives just "rows.csv".
    const std::string path = slash == std::string::npos ? *name : file_.substr(0, slash + 1) + *name;
    // An empty reader is permitted, for callers that parse text with no files around it. Calling
    // it would throw, so it is turned into a reported problem instead.
    const BesideFile beside = readBeside ? readBeside(path) : BesideFile{std::nullopt, "no file can be read here"};
    if (!beside.text) {
        problem(lineOf(*csv), "sequences.csv", "cannot read " + path + " (" + beside.problem + "): give " + right);
        return {};
    }
    return readCsv(path, *beside.text);
}

// Checks what a single row cannot show: equal lengths, known clips, the place of the training clip
// and how often each test clip appears. It needs a complete study.clips and trainingClip, so
// parseStudyText calls it only when no problem has been found.
void StudyParser::checkSequences(const std::vector<ReadSequence>& sequences, const Study& study) {
    if (sequences.size() > static_cast<std::size_t>(kMaxSequences)) {
        problem(sequences.back().file, sequences.back().line, sequences.back().field,
                "too many sequences: give at most " + std::to_string(kMaxSequences));
        return;
    }
    // The first sequence sets the number of trials for all; trialsPerRun later reads only that
    // one.
    const std::size_t trials = sequences.empty() ? 0 : sequences.front().sequence.clips.size();
    for (const ReadSequence& read : sequences) {
        const std::vector<int32_t>& clips = read.sequence.clips;
        const auto say = [&](const std::string& message) { problem(read.file, read.line, read.field, message); };
        if (clips.size() != trials) {
            say(std::to_string(clips.size()) + " trials, the first sequence has " + std::to_string(trials) +
                ": give every sequence the same number of trials");
            continue;
        }
        if (clips.size() > static_cast<std::size_t>(kMaxTrials)) {
            say(std::to_string(clips.size()) + " trials: give at most " + std::to_string(kMaxTrials));
            continue;
        }
        if (clips.size() < 2) say("only one trial: give the training clip, then at least one test clip");
        // Counts showings of known test clips only. Unknown clips and a misplaced training clip
        // have been reported by the branches before and are not counted.
        std::map<int32_t, int> shown;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const std::string trial = "trial " + std::to_string(i + 1);
            if (!findStudyClip(study, clips[i]))
                say(trial + " is clip " + std::to_string(clips[i]) + ", which is not among the clips: give the number of a [[clips]] entry");
            else if (i == 0 && clips[i] != study.trainingClip)
                say("trial 1 is clip " + std::to_string(clips[i]) + ": the first trial must be the training clip " +
                    std::to_string(study.trainingClip));
            else if (i > 0 && clips[i] == study.trainingClip)
                say(trial + " is the training clip " + std::to_string(clips[i]) + ": give it only in trial 1");
            else if (i > 0)
                ++shown[clips[i]];
        }
        if (!study.eachClipOnce) continue;
        for (const StudyClip& clip : study.clips) {
            if (clip.number == study.trainingClip) continue;
            // A clip never shown has no entry, and operator[] makes one with 0. With training clip
            // 1 and test clips 2 and 3, the sequence 1, 2, 2 gives a count of 2 for clip 2 and 0
            // for clip 3, so both are reported.
            const int count = shown[clip.number];
            if (count != 1)
                say("shows clip " + std::to_string(clip.number) + " " + (count == 0 ? "never" : std::to_string(count) + " times") +
                    ": give every test clip once (or each_clip_once = false in [sequences] for a study that leaves "
                    "clips out or repeats them on purpose)");
        }
    }
}

}  // namespace

// Gives "a.toml:12: clips[2].file: is empty: give ..." when all parts are known. Without a line
// and field it shrinks to "a.toml: cannot read ...".
std::string StudyProblem::text() const {
    std::string out = file + ":";
    if (line > 0) out += std::to_string(line) + ":";
    if (!field.empty()) out += " " + field + ":";
    return out + " " + message;
}

std::string StudyRead::problemText() const {
    std::string out;
    for (const StudyProblem& p : problems) out += p.text() + "\n";
    return out;
}

// The order of the steps matters: sections, then clips, then sequences, since each later check
// uses what the earlier ones stored. fileName serves both as the name in messages and as the base
// for finding the CSV file.
StudyRead parseStudyText(std::string_view text, const std::string& fileName, const BesideFileReader& readBeside) {
    StudyParser parser(fileName);
    toml::table document;
    try {
        document = toml::parse(text, fileName);
    } catch (const toml::parse_error& error) {
        parser.problem(error.source().begin.line, {}, "not a study file (TOML): " + std::string(error.description()));
        // After a syntax error there is no document to check, so this is the one problem reported.
        return {std::nullopt, std::move(parser.problems)};
    }
    Study study;
    parser.readStudy(document, study);
    parser.readClips(document, study);
    // Both parts must have been read; otherwise the missing one has been reported already and this
    // check would only repeat it.
    if (study.trainingClip > 0 && !study.clips.empty()) {
        // Looked up again only to learn the line, since the Study keeps no positions.
        const toml::node* training = document.at_path("training.clip").node();
        const int64_t line = training ? StudyParser::lineOf(*training) : 0;
        if (!findStudyClip(study, study.trainingClip))
            parser.problem(line, "training.clip", "clip " + std::to_string(study.trainingClip) +
                                                      " is not among the clips: give the number of a [[clips]] entry");
        else if (study.clips.front().number != study.trainingClip)
            parser.problem(line, "training.clip", "clip " + std::to_string(study.trainingClip) +
                                                      " is not the first of the clips: list the training clip first");
    }
    const std::vector<ReadSequence> sequences = parser.readSequences(document, study, readBeside);
    // Checking across the study waits until each part was read without a fault. A clip left out
    // for a bad file name would otherwise be reported again in each sequence that shows it.
    if (parser.problems.empty()) {
        parser.checkSequences(sequences, study);
        for (const ReadSequence& read : sequences) study.sequences.push_back(read.sequence);
    }
    // Catches a CSV file with a correct header and no rows: readCsv returns an empty list for it
    // without a problem. An empty rows list has been reported by readSequences.
    if (parser.problems.empty() && study.sequences.empty())
        parser.problem(0, "sequences", "none: give at least one sequence");
    if (!parser.problems.empty()) return {std::nullopt, std::move(parser.problems)};
    return {std::move(study), {}};
}

StudyRead readStudyFile(const std::string& path) {
    // Reads both the study file and, passed on as the BesideFileReader, its CSV file. Binary mode
    // keeps the bytes as they are, so readCsv has to deal with CR LF itself.
    const auto readWhole = [](const std::string& name) -> BesideFile {
        std::ifstream in(name, std::ios::binary);
        if (!in) return {std::nullopt, std::strerror(errno)};
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad()) return {std::nullopt, "read error"};
        return {text.str(), {}};
    };
    const BesideFile study = readWhole(path);
    if (!study.text) return {std::nullopt, {{path, 0, {}, "cannot read the study file: " + study.problem}}};
    return parseStudyText(*study.text, path, readWhole);
}

// Writes the sequences as inline rows even if they came from a CSV file, so the text needs no
// second file. Comments and layout of the original file are not kept. studyDigest is computed from
// this text, so any change to its wording, order or spacing changes the digest of each study.
std::string studyText(const Study& study) {
    // Escapes only the quote and the backslash, so a"b becomes a\"b. That is enough for studies
    // that parseStudyText returned, because their name, version and clip files hold no control
    // characters.
    const auto string = [](std::string_view text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    };
    const auto list = [](const std::vector<int32_t>& values) {
        std::string out = "[";
        for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + std::to_string(values[i]);
        return out + "]";
    };
    std::string out =
        "# A study for kova-matrix-editor --study FILE (see the researchers' guide).\n\n"
        "[study]\n"
        "name = " + string(study.name) + "\n"
        "version = " + string(study.version) + "\n\n"
        "[trials]\n"
        "length_seconds = " + std::to_string(study.trialSeconds) + "\n"
        "high_start_level = " + numberText(study.highStartLevel) + "\n"
        "low_start_level = " + numberText(study.lowStartLevel) + "\n\n"
        "[training]\n"
        "clip = " + std::to_string(study.trainingClip) + "\n"
        "step_size = " + std::to_string(study.trainingStepSize) + "\n\n"
        "[staircase]\n"
        "reversal_step_size = " + std::to_string(study.reversalStepSize) + "\n"
        "settled_step_size = " + std::to_string(study.settledStepSize) + "\n"
        "settled_reach = " + std::to_string(study.settledReach) + "\n\n"
        "[ring_schedule]\n"
        "ring_seconds = " + std::to_string(study.ringPhaseSeconds) + "\n"
        "corner_seconds = " + std::to_string(study.cornerPhaseSeconds) + "\n\n"
        "[analysis]\n"
        "threshold_reversals = " + std::to_string(study.thresholdReversals) + "\n";
    for (const StudyClip& clip : study.clips) {
        // May be nullptr for a type without a name. Building a string from nullptr is undefined,
        // so "?" is written in its place.
        const char* content = contentTypeName(clip.contentType);
        out += "\n[[clips]]\n"
               "number = " + std::to_string(clip.number) + "\n"
               "file = " + string(clip.file) + "\n"
               "seek_seconds = " + std::to_string(clip.seekSeconds) + "\n"
               "content = " + string(content ? content : "?") + "\n";
    }
    // Starting a new table header here ends the last [[clips]] entry; without it the fields below
    // would belong to that clip. The comma after the last row is permitted in a TOML array.
    out += "\n[sequences]\n"
           "each_clip_once = " + std::string(study.eachClipOnce ? "true" : "false") + "\n"
           "rows = [\n";
    for (const StudySequence& sequence : study.sequences)
        out += "  { starts = \"" + std::string(sequence.startsHigh ? "high" : "low") + "\", step_sizes = " +
               list(sequence.stepSizes) + ", clips = " + list(sequence.clips) + " },\n";
    return out + "]\n";
}

// Depends on the study's content, not on the file it came from: two files that differ only in
// comments, layout or the use of a CSV file give the same digest.
std::string studyDigest(const Study& study) { return publicationDigest(studyText(study)); }

std::string studyCopyPath(std::string_view resultsPath) { return std::string(resultsPath) + kStudyCopySuffix; }

std::error_code writeStudyCopy(const std::string& path, const Study& study) {
    RecordFile file;
    if (const std::error_code error = file.open(path, RecordFile::Opening::createNew)) return error;
    if (const std::error_code error = file.append(studyText(study))) {
        file.dropPending();
        return error;
    }
    // An error on closing is returned like any other, so a caller must not take the copy as
    // written before checking the result.
    return file.close();
}

}  // namespace kova
