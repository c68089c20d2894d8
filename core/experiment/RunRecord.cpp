/*
 * Composes the text of a run record and writes nothing itself: a header of one key=value per line,
 * then lines of tab-separated fields for trials, sequence changes, faults and the end of the run.
 * Each value passes through recordValue, so a tab or line end inside it cannot split a field or a
 * line. The first key of a line tells its kind. Times come in as microseconds since the epoch and
 * leave through wallClockText as local time with its offset.
 */
#include "core/experiment/RunRecord.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/Version.h"
#include "core/experiment/TrialTables.h"
#include "core/text/LeadingInteger.h"

namespace kova {

namespace {

constexpr const char* kProgramName = "KOVA Matrix Editor";

// The division cuts toward zero, which would put a fraction before the epoch into the wrong
// second; wallClockText therefore passes an exact multiple of a million. localtime_r fills the
// caller's own struct instead of a shared one.
std::tm localTimeOf(int64_t microsSinceEpoch) {
    const std::time_t seconds = static_cast<std::time_t>(microsSinceEpoch / 1'000'000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// The shortest text that reads back as the same double.
std::string exactNumber(double value) {
    char text[64];
    // Called without a format or precision, to_chars gives the shortest round-trip form and
    // ignores the locale, so 0.1 reads "0.1" with a point everywhere. The text is not
    // zero-terminated, hence the string built from the end pointer.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("nan");
}

std::string seconds(int64_t ms) {
    char text[32];
    // The milliseconds are padded to three digits: 12034 gives "12.034" and 5 gives "0.005". Meant
    // for durations of zero or more, as both parts would carry a minus sign.
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

const char* yesNo(bool value) { return value ? "yes" : "no"; }

std::string field(std::string_view key, std::string_view value) {
    return std::string(key) + "=" + recordValue(value);
}

std::string headerLine(std::string_view key, std::string_view value) { return field(key, value) + "\n"; }

// Appended piece by piece: GCC 12 reports a false -Wrestrict on "literal" + std::string.
void addField(std::string& line, std::string_view key, std::string_view value) {
    line.append("\t").append(key).append("=").append(recordValue(value));
}

std::string regionText(int32_t partialMode) {
    static constexpr const char* kCorners[] = {"top left", "top right", "bottom left", "bottom right"};
    // The ring is tested before the corners, which index kCorners; a value that is neither is
    // written as its number, so an unknown mode still shows in the record.
    if (partialMode == kRingMode) return "ring";
    if (partialMode >= 0 && partialMode < 4) return std::string("corner ") + kCorners[partialMode];
    return "mode " + std::to_string(partialMode);
}

// One screen row of a matrix's window: the codes of columns 0..7.
std::string matrixRow(const EnhancementState& state, int m, int v) {
    std::string row;
    for (int u = 0; u < kWindowSize; ++u) {
        if (u > 0) row += ' ';
        // u runs along the row and v stays fixed. exactNumber lets a reader restore each weight
        // bit for bit instead of a rounded one.
        row += exactNumber(windowCell(state, m, u, v));
    }
    return row;
}

}  // namespace

std::string runRecordPath(std::string_view resultsPath) { return std::string(resultsPath) + kRunRecordSuffix; }

std::string wallClockText(int64_t microsSinceEpoch) {
    // Whole seconds and milliseconds taken apart so that times before the epoch stay right.
    int64_t ms = microsSinceEpoch / 1000;
    // Division cuts toward zero, so a negative rest needs one step down. For -1 microsecond, ms
    // goes from 0 to -1; below, millis goes from -1 to 999 and wholeSeconds from 0 to -1, giving
    // the last millisecond before the epoch.
    if (microsSinceEpoch % 1000 < 0) --ms;
    int64_t wholeSeconds = ms / 1000;
    int64_t millis = ms % 1000;
    if (millis < 0) {
        millis += 1000;
        --wholeSeconds;
    }
    const std::tm local = localTimeOf(wholeSeconds * 1'000'000);
    char date[32], zone[8];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);  // +0200
    const std::string offset(zone);
    char text[64];
    // strftime writes the offset without a colon, so it is put in here: "+0200" is cut into "+02"
    // and "00" and becomes "+02:00". An offset shorter than five characters gets "00" for its
    // minutes.
    std::snprintf(text, sizeof text, "%s.%03lld%s:%s", date, static_cast<long long>(millis),
                  offset.substr(0, 3).c_str(), offset.size() >= 5 ? offset.substr(3, 2).c_str() : "00");
    return text;
}

std::string timeZoneName(int64_t microsSinceEpoch) {
    const std::tm local = localTimeOf(microsSinceEpoch);
    char zone[64];
    // strftime returns 0 when the name is empty or does not fit, and the buffer's content is then
    // unspecified, so it must not be read.
    return std::strftime(zone, sizeof zone, "%Z", &local) > 0 ? std::string(zone) : std::string();
}

// This is the wall clock, which can be set forward or back while a run goes on. Trial lines
// therefore carry their length as a value of its own, actualMs, instead of leaving it to end minus
// start.
int64_t systemMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The backslash is escaped as well, so that reading back is unambiguous: a real tab becomes \t,
// while a typed backslash and t become \\t. One pass over the input keeps the added backslashes
// from being escaped again.
std::string recordValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

void fillMachineFacts(RunRecordHeader& header) {
    // Zero-filled and passed with one byte less than its size, because gethostname need not
    // terminate a name that it cuts.
    char host[HOST_NAME_MAX + 1] = {};
    header.host = ::gethostname(host, sizeof host - 1) == 0 ? host : "";
    const uid_t uid = ::geteuid();
    // The entry lies in storage that a later call may overwrite, so the name is copied at once. A
    // user without an entry is still recorded, as the number alone: "(uid 1000)".
    const passwd* entry = ::getpwuid(uid);
    header.user = (entry && entry->pw_name ? std::string(entry->pw_name) + " " : std::string()) + "(uid " +
                  std::to_string(uid) + ")";
    std::error_code error;
    // With an error_code the call does not throw; a working folder that cannot be told is recorded
    // as an empty value.
    header.dataFolder = std::filesystem::current_path(error).string();
}

// The settings are taken from state and outputs as they stand at the call, so the text must be
// made while they still describe the start of the run.
std::string runRecordHeaderText(const RunRecordHeader& header, const EnhancementState& state,
                                const PublicationOutputs& outputs) {
    std::string text;
    text += headerLine("run_record_format", std::to_string(kRunRecordFormat));
    text += headerLine("program", kProgramName);
    text += headerLine("version", KOVA_VERSION);
    text += headerLine("started", wallClockText(header.startedMicros));
    text += headerLine("time_zone", timeZoneName(header.startedMicros));
    text += headerLine("host", header.host);
    text += headerLine("user", header.user);
    text += headerLine("data_folder", header.dataFolder);
    text += headerLine("results_file", header.resultsFile);
    text += headerLine("subject_id", header.subjectId);
    text += headerLine("sequence", std::to_string(header.sequence));
    text += headerLine("study", header.studyName);
    text += headerLine("study_version", header.studyVersion);
    text += headerLine("study_digest", header.studyDigest);
    text += headerLine("study_file", header.studyCopy);
    // An open section gives its own name. Otherwise the configured name is recorded with a mark,
    // "(refused)" when a refusal text is present and "(not open)" when there is none.
    const std::string sectionName = outputs.sectionHandle ? outputs.sectionHandle->name() : outputs.sectionName;
    std::string section = sectionName;
    if (!outputs.sectionHandle) section += outputs.sectionRefusal.empty() ? " (not open)" : " (refused)";
    text += headerLine("section", section);
    text += headerLine("output", state.writeToSharedMemory ? "shared section" : "value files in C:/");
    text += headerLine("player", header.playerAddress);
    text += headerLine("player_answer", header.playerAnswer);
    // One line for all displays, so that a reader keyed by name keeps it whole.
    std::string clipCheck;
    // Joined with "; " only between entries, since the string is empty just for the first one. If
    // it is still empty after the loop, the line says so in words.
    for (const RunRecordHeader::ClipCheck& check : header.clipChecks)
        clipCheck += (clipCheck.empty() ? "" : "; ") + check.clips + " (" + check.display + ")";
    text += headerLine("clip_check", clipCheck.empty() ? "no display had checked the clips" : clipCheck);
    std::string displays;
    for (const std::string& display : header.displays) displays += (displays.empty() ? "" : "; ") + display;
    text += headerLine("display_routes", displays.empty() ? "no display of clips seen" : displays);
    text += headerLine("L", exactNumber(state.levelL));
    text += headerLine("k", exactNumber(state.factorK));
    text += headerLine("smoothed_mode", yesNo(state.smoothedMode));
    text += headerLine("zero_unmodified", yesNo(state.zeroUnmodified));
    text += headerLine("change_both", yesNo(state.changeBoth));
    text += headerLine("enhance_chroma", yesNo(state.enhanceChroma));
    text += headerLine("logging", yesNo(state.loggingEnabled));
    text += headerLine("region", regionText(state.partialMode));
    text += headerLine("split_x", std::to_string(state.splitX));
    text += headerLine("split_y", std::to_string(state.splitY));
    text += headerLine("ring_width", std::to_string(state.ringWidth));
    // All intra rows come before the inter rows, and rows are numbered from 1 in the file: v = 0
    // of the first matrix becomes "intra_row_1".
    for (int m : {kIntra, kInter})
        for (int v = 0; v < kWindowSize; ++v)
            text += headerLine(std::string(m == kIntra ? "intra" : "inter") + "_row_" + std::to_string(v + 1),
                               matrixRow(state, m, v));
    return text;
}

// The first field is made by field, without the leading tab that addField puts before each later
// one. The keys display and fault repeat once per entry, and the count written before them tells a
// reader how many to expect, including none.
std::string trialRecordLine(const TrialRecordLine& line) {
    std::string text = field("trial", std::to_string(line.trial));
    addField(text, "clip", std::to_string(line.clip));
    addField(text, "sequence", std::to_string(line.sequence));
    addField(text, "region", line.region);
    addField(text, "start", wallClockText(line.startMicros));
    addField(text, "end", wallClockText(line.endMicros));
    // No planned length is written as a word, so that it cannot be taken for a trial planned to
    // last 0.000 s.
    addField(text, "planned_s", line.plannedMs ? seconds(*line.plannedMs) : std::string("untimed"));
    addField(text, "actual_s", seconds(line.actualMs));
    addField(text, "displays", std::to_string(line.displays.size()));
    for (const std::string& display : line.displays) addField(text, "display", display);
    addField(text, "ended", line.ended);
    addField(text, "faults", std::to_string(line.faults.size()));
    for (const std::string& fault : line.faults) addField(text, "fault", fault);
    return text + "\n";
}

// Finds the region by replaying the layout's steps on local variables instead of keeping a second
// table of regions, so the text follows layoutSteps when a layout changes. A later step overrides
// an earlier one of the same kind.
std::string trialRegionText(TrialLayout layout, bool ringTrial) {
    // The steps in order, as the window's fields and buttons take them; the corner choice is kept
    // while the ring is selected.
    int32_t mode = 0, corner = 0, x = 0, y = 0, width = 0;
    for (const LayoutStep& step : layoutSteps(layout)) {
        switch (step.action) {
            case LayoutAction::setSplitY: y = parseSaturatedInt32(step.text); break;
            case LayoutAction::setSplitX: x = parseSaturatedInt32(step.text); break;
            case LayoutAction::setRingWidth: width = parseSaturatedInt32(step.text); break;
            case LayoutAction::selectRing: mode = kRingMode; break;
            case LayoutAction::selectCorner: mode = corner; break;
            // With the ring selected the choice is only remembered: selectRing followed by corner
            // 2 stays a ring until selectCorner makes the mode 2.
            case LayoutAction::chooseCorner: corner = step.corner; if (mode != kRingMode) mode = corner; break;
        }
    }
    // Split positions are named only for a corner and the width only for a ring, even when the
    // steps set both.
    if (mode != kRingMode) return regionText(mode) + ", x " + std::to_string(x) + ", y " + std::to_string(y);
    std::string text = "ring, width " + std::to_string(width);
    // The period is the ring phase plus the corner phase, so the second number is the length of
    // the whole cycle and not of the ring's part.
    if (ringTrial)
        text += "; a corner " + std::to_string(kCornerPhaseSeconds) + " s in every " +
                std::to_string(kRingPhaseSeconds + kCornerPhaseSeconds) + " s";
    return text;
}

std::string sequenceChangeLine(int32_t sequence, int32_t fromTrial, int64_t atMicros) {
    return field("sequence_change", std::to_string(sequence)) + "\t" + field("from_trial", std::to_string(fromTrial)) +
           "\t" + field("at", wallClockText(atMicros)) + "\n";
}

// A line that begins with the key fault belongs to no trial; faults during a trial are fields
// inside that trial's line. after_trial places it between its neighbours.
std::string faultBetweenTrialsLine(std::string_view text, int32_t afterTrial, int64_t atMicros) {
    return field("fault", text) + "\t" + field("after_trial", std::to_string(afterTrial)) + "\t" +
           field("at", wallClockText(atMicros)) + "\n";
}

// For a complete run the text is kRunComplete alone, and trialRunning, cause and trialsInRun have
// no effect. Otherwise trials is the running trial or the last one done: 5 of 24 reads "ended at
// trial 5 of 24 by" or "ended after trial 5 of 24 by", followed by the cause.
std::string runEndLine(int32_t trials, bool complete, bool trialRunning, std::string_view cause, int64_t atMicros,
                       int32_t trialsInRun) {
    const std::string how = complete ? std::string(kRunComplete)
                                     : std::string(trialRunning ? "ended at trial " : "ended after trial ") +
                                           std::to_string(trials) + " of " + std::to_string(trialsInRun) + " by " +
                                           std::string(cause);
    return field("run_end", how) + "\t" + field("trials", std::to_string(trials)) + "\t" +
           field("at", wallClockText(atMicros)) + "\n";
}

}  // namespace kova
