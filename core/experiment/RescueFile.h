// Records that cannot reach the results file when the program ends. The operator, asked at the
// close box, may save them to a file of their choice; a signal cannot ask, so they go to a rescue
// file in the first folder of a short list that takes one: the results file's own folder, the
// home folder, the state folder, then /tmp. A rescue file is a results file of its own (the
// header, then the records that were waiting), written whole or not at all, never over an
// existing file and never through a link. In a folder others may write to (the shared /tmp, a
// group's data folder) its name has a part nobody can guess, made by this process alone, so that
// no name another user made beforehand keeps the records out.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kova {

// The folders tried, in order: the results file's folder ("." for a bare name), home (when set),
// the state folder ($XDG_STATE_HOME, else ~/.local/state, when there is a home), then "/tmp".
// Empty or repeated entries are left out.
std::vector<std::string> rescueFolders(const std::string& resultsPath, const char* home, const char* stateHome);
// The same, from this process's environment.
std::vector<std::string> rescueFolders(const std::string& resultsPath);

// The rescue file's name for a results file in a folder of the user's own: its own name with
// ".rescue" (".rescue-2", ... when that exists already).
std::string rescueFileName(const std::string& resultsPath, int attempt);
// In a folder others may write to, the name is its own name with ".rescue-" and six letters and
// digits drawn when the file is made ("S01.rescue-x3Fq9Z"). Whether fileName is such a name for the
// results file named resultsName.
bool isDrawnRescueName(std::string_view resultsName, std::string_view fileName);

// Whether a folder is the user's own: a folder of this user's that nobody else may write to.
bool folderIsOwnOnly(const std::string& folder);

struct RescueOutcome {
    std::string path;       // where the records went; empty when nowhere
    std::error_code error;  // why the last place tried refused them, when nowhere
};

// Writes text to a new rescue file in the first folder that takes it whole.
[[nodiscard]] RescueOutcome writeRescueFile(const std::vector<std::string>& folders, const std::string& resultsPath,
                              std::string_view text);

// Writes text whole to a file the operator chose (replaced when it exists, never through a link or
// into another user's file). Empty when it is on disk.
[[nodiscard]] std::error_code writeChosenRecordsFile(const std::string& path, std::string_view text);

// The line for standard error after a rescue of a results file's records (only its header when
// records is 0).
std::string rescueLine(const RescueOutcome& outcome, std::size_t records);
// The line for standard error after a rescue of a run record's lines.
std::string runRecordRescueLine(const std::string& runRecordPath, const RescueOutcome& outcome, std::size_t lines);

}  // namespace kova
