/*
 * Finds the faults in what the player sends and words them for the status view and the run record.
 * Arriving text goes through takePlayerLines to become whole lines, classifyPlayerAnswer picks out
 * those that report a fault, and the remaining functions describe it. Nothing is stored here: the
 * caller keeps the partial line and supplies the trial's number and times.
 */
#include "core/experiment/PlayerAnswers.h"

namespace kova {

namespace {

// Takes off repeated prompts too, as in "> > add: ...", because the classifier's tests look at the
// very start and end of the line. The result is a view into the caller's text.
std::string_view withoutPrompts(std::string_view line) {
    while (line.starts_with("> ")) line.remove_prefix(2);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// When in its trial a clip stopped; the other faults are the trial's from its start.
std::string faultTime(const PlayerFault& fault, int64_t trialMs) {
    // Whole seconds, rounded down: 61999 ms gives "61 s".
    return fault.kind == PlayerFaultKind::stoppedAtEnd ? ", " + std::to_string(trialMs / 1000) + " s into the trial"
                                                       : std::string();
}

}  // namespace

std::optional<PlayerFault> classifyPlayerAnswer(std::string_view line) {
    line = withoutPrompts(line);
    // The fault owns its words, so they outlive the buffer that line points into.
    const std::string text(line);
    if (line.starts_with("add: cannot open ")) return PlayerFault{PlayerFaultKind::cannotOpen, text};
    if (line.starts_with("seek ") && contains(line, " is past the end of ")) return PlayerFault{PlayerFaultKind::pastEnd, text};
    if (contains(line, " stopped at end (")) return PlayerFault{PlayerFaultKind::stoppedAtEnd, text};
    if (line.starts_with("status change: (")) {
        if (line.ends_with(" state: 4 ): End")) return PlayerFault{PlayerFaultKind::stoppedAtEnd, text};
        if (line.ends_with("): Error")) return PlayerFault{PlayerFaultKind::cannotOpen, text};
    }
    return std::nullopt;
}

std::vector<std::string> takePlayerLines(std::string& pending, std::string_view arrived) {
    // With "sto" pending and "p\r\npla" arriving, the result is the line "stop", and "pla" stays
    // pending.
    pending.append(arrived);
    std::vector<std::string> lines;
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pending.erase(0, end + 1);
    }
    // A peer that never ends its line cannot make the buffer grow without bound.
    if (pending.size() > 4096) pending.clear();
    return lines;
}

// In a trial of 60000 ms, a clip that stops at 59999 ms is reported and one that stops at 60000 ms
// is not. A length of 0 turns that test off, so a stop in the untimed trial is reported whenever
// it comes.
std::optional<std::string> playerFaultLine(const PlayerFault& fault, int trial, int64_t trialMs, int64_t trialLengthMs) {
    if (trial <= 0) return std::nullopt;
    // A clip that ends once its trial is over ends as it should.
    if (fault.kind == PlayerFaultKind::stoppedAtEnd && trialLengthMs > 0 && trialMs >= trialLengthMs) return std::nullopt;
    return "Trial " + std::to_string(trial) + " is not being shown" + faultTime(fault, trialMs) + ": the player says \"" +
           fault.text + "\"\n";
}

// Filters nothing, unlike playerFaultLine, and leaves out the trial number.
std::string playerFaultRecordText(const PlayerFault& fault, int64_t trialMs) {
    return "not shown" + faultTime(fault, trialMs) + ": the player says \"" + fault.text + "\"";
}

PlayerFaultNote playerFaultNote(const PlayerFault& fault, int trial, int64_t trialMs) {
    return {trial, trialMs, fault.kind, fault.text};
}

}  // namespace kova
