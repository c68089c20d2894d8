// Records that cannot reach the results file when the program ends. The operator, asked at the
// close box, may save them to a file of their choice; a signal cannot ask, so they go to a rescue
// file in the first folder of a short list that takes one: the results file's own folder, the
// home folder, the state folder, then /tmp. A rescue file is a results file of its own (the
// header, then the records that were waiting), written whole or not at all, never over an
// existing file and never through a link.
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

// The rescue file's name for a results file: its own name with ".rescue" (".rescue-2", ... when
// that exists already).
std::string rescueFileName(const std::string& resultsPath, int attempt);

struct RescueOutcome {
    std::string path;       // where the records went; empty when nowhere
    std::error_code error;  // why the last place tried refused them, when nowhere
};

// Writes text to a new rescue file in the first folder that takes it whole.
RescueOutcome writeRescueFile(const std::vector<std::string>& folders, const std::string& resultsPath,
                              std::string_view text);

// Writes text whole to a file the operator chose (replaced when it exists, never through a link or
// into another user's file). Empty when it is on disk.
std::error_code writeChosenRecordsFile(const std::string& path, std::string_view text);

// The line for standard error after a rescue.
std::string rescueLine(const RescueOutcome& outcome, std::size_t records);

}  // namespace kova
