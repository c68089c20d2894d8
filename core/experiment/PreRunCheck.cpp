/*
 * Turns gathered facts into a fixed list of verdict lines, each good or telling the operator what
 * to do. preRunCheck asks one helper for each verdict and stamps the result with its item;
 * startAnywayQuestion then collects the bad lines into one question. Once the run has started, the
 * subject helpers judge differently, since the results file exists and a sequence has been used.
 */
#include "core/experiment/PreRunCheck.h"

#include "core/experiment/ExperimentLog.h"
#include "core/experiment/PlayerCommands.h"
#include "core/experiment/TrialSequence.h"
#include "core/experiment/TrialTables.h"
#include "core/publish/DisplayReport.h"

namespace kova {

namespace {

// The item set here and in bad is only a filler: preRunCheck passes each line through as, which
// puts in the real one.
CheckLine good(std::string text) { return {CheckItem::player, std::move(text), true}; }
CheckLine bad(std::string text) { return {CheckItem::player, std::move(text), false}; }
CheckLine as(CheckItem item, CheckLine line) {
    line.item = item;
    return line;
}

// One display with a problem makes the whole line bad, and the first such display's own text is
// shown. Without problems a single display speaks for itself, while several are only counted:
// three give "Displays: 3 apply the current weights".
CheckLine displayLine(const std::vector<DisplayLine>& displays) {
    if (displays.empty())
        return bad("Display: none says what it applies: start the player with kova-vlc or kova-player "
                   "(plain VLC shows no enhancement)");
    // A display's line names it ("Display kova-vlc (pid 12): ...").
    for (const DisplayLine& display : displays)
        if (display.problem) return bad(display.text);
    return good(displays.size() == 1 ? displays.front().text
                                     : "Displays: " + std::to_string(displays.size()) + " apply the current weights");
}

// A failed check from any display outweighs good ones from others, so the failures are looked for
// first. When all are good, the first display's summary stands for the rest.
CheckLine clipsLine(const std::vector<SetupFacts::ClipsChecked>& checks) {
    for (const SetupFacts::ClipsChecked& check : checks)
        if (!clipsCheckOk(check.clips))
            return bad("Clips: " + std::string(clipsCheckSummary(check.clips)) + " (" + check.display +
                       "): put the whole clips in C:/video/ below the player's folder; " + std::string(kCheckSetupKeys) +
                       " checks again");
    // The loop above does nothing on an empty list, so the case of no checks must be caught here,
    // before front() is used below.
    if (checks.empty())
        return bad("Clips: no player has checked them: start the player with kova-vlc or kova-player, which check "
                   "them at start (kova-vlc --check checks them alone); " + std::string(kCheckSetupKeys) +
                   " checks again");
    return good("Clips: " + std::string(clipsCheckSummary(checks.front().clips)) + " (" + checks.front().display + ")");
}

// runStarted is tested before anything else: by then the run's own file exists, and checkSubjectId
// would report the name as taken.
CheckLine subjectLine(const SetupFacts& facts) {
    const std::string& subjectId = facts.subjectId;
    // The run made the file: it is taken by this very run, which is as it should be.
    if (facts.runStarted) return good("Subject ID: this run writes its results to \"" + subjectId + "\"");
    if (subjectId.empty()) return bad("Subject ID: not typed yet: type the subject's ID");
    switch (checkSubjectId(subjectId)) {
        case SubjectIdProblem::none: return good("Subject ID: the results file \"" + subjectId + "\" is free");
        case SubjectIdProblem::fileExists:
            return bad("Subject ID: a results file \"" + subjectId +
                       "\" exists already: choose another ID, or move that file away");
        case SubjectIdProblem::notAFileName: break;
    }
    // Reached only for a name that cannot be a file name; the other answers have returned inside
    // the switch.
    return bad("Subject ID: \"" + subjectId + "\" cannot be a file name: use letters, digits, - and _");
}

// The accepted range follows the study's own number of sequences: with 24 of them, 1 and 24 pass
// while 0 and 25 are refused. The messages quote the field's text as typed, not the parsed number.
CheckLine subjectNoLine(const SetupFacts& facts) {
    const Study& study = facts.study ? *facts.study : builtInStudy();
    const auto sequences = static_cast<int32_t>(study.sequences.size());
    const std::string range = "a number from 1 to " + std::to_string(sequences);
    if (facts.subjectNo.empty()) return bad("Subject No.: not typed yet: type the subject's number, " + range);
    const int32_t sequence = parseSubjectNumber(facts.subjectNo);
    if (sequence < 1 || sequence > sequences)
        return bad("Subject No.: \"" + facts.subjectNo + "\" selects no sequence: type " + range);
    std::string selects = "Subject No.: \"" + facts.subjectNo + "\" selects sequence " + std::to_string(sequence);
    if (facts.study) selects += " of the study \"" + study.name + "\" version " + study.version;
    // During a run the field may differ from the sequence in use. That is still good, but the line
    // names both, so the operator sees that the change starts with the next trial.
    if (facts.runStarted && sequence != facts.runSequence)
        return good(selects + " from the next trial on (the run has used sequence " +
                    std::to_string(facts.runSequence) + ")");
    return good(selects);
}

// An unknown amount counts as bad, not as enough. The good line gives MiB rounded down (1,572,864
// bytes read "1 MiB"); the bad one gives KiB, since a small rest would read as 0 MiB.
CheckLine roomLine(const std::optional<std::uintmax_t>& freeBytes) {
    if (!freeBytes) return bad("Free space: cannot be told for the results folder");
    const std::string free = std::to_string(*freeBytes / (1024 * 1024)) + " MiB";
    if (*freeBytes >= kLongRunResultsBytes) return good("Free space: " + free + " for the results file");
    return bad("Free space: only " + std::to_string(*freeBytes / 1024) + " KiB for the results file, a long run needs " +
               std::to_string(kLongRunResultsBytes / 1024) + " KiB: make room on that disk");
}

// Where the player must be started: the folder that holds the study's clip folder ("C:/video/").
std::string clipFolderText(const Study& study) {
    // One arm is a temporary, so the conditional yields a string of its own, and the const
    // reference keeps it alive to the end of the function.
    const std::string& first = study.clips.empty() ? std::string() : study.clips.front().file;
    // The slash is kept in the result: for "C:/video/07.VOB" the last slash is at index 8, and the
    // first 9 characters give "C:/video/". A bare file name has no folder to show and gets the
    // general wording.
    const std::size_t slash = first.rfind('/');
    return slash == std::string::npos ? "the study's clips" : first.substr(0, slash + 1);
}

}  // namespace

// Returns seven lines in the same order whatever the facts are, so a fact that is missing shows as
// a bad line rather than as a gap. A null study means the built-in one.
std::vector<CheckLine> preRunCheck(const SetupFacts& facts) {
    const std::string port = std::to_string(kPlayerPort);
    const Study& study = facts.study ? *facts.study : builtInStudy();
    return {
        as(CheckItem::player,
           facts.playerConnected ? good("Player: connected (port " + port + ")")
                                 : bad("Player: not connected: start kova-vlc (or kova-player) in the folder that "
                                       "holds " + clipFolderText(study) + "; the editor connects within a second")),
        as(CheckItem::display, displayLine(facts.displays)),
        as(CheckItem::clips, clipsLine(facts.clipChecks)),
        as(CheckItem::remote, facts.remoteConnected
                                  ? good("Remote control: connected")
                                  : bad("Remote control: not connected: start the remote-control server; the editor "
                                        "connects within a second")),
        as(CheckItem::room, roomLine(facts.freeBytes)),
        as(CheckItem::subject, subjectLine(facts)),
        as(CheckItem::subjectNo, subjectNoLine(facts)),
    };
}

// Also empty when the only bad lines are the two subject lines, so an empty answer does not mean
// that the whole check passed.
std::string startAnywayQuestion(const std::vector<CheckLine>& lines) {
    std::string problems;
    for (const CheckLine& line : lines)
        if (!line.ok && line.item != CheckItem::subject && line.item != CheckItem::subjectNo) problems += "\n- " + line.text;
    if (problems.empty()) return {};
    return "The set-up check found problems:" + problems + "\n\nStart the run anyway?";
}

}  // namespace kova
