/*
 * Saves records that never reached the results file. rescueFolders lists the places to try, and
 * writeRescueFile walks them until one takes the text whole, choosing a predictable name in a
 * folder only this user can write to and a randomly drawn one elsewhere. Both ways end in
 * fillNewFile, which syncs the file or removes it again. The outcome is then put into words for
 * standard error by rescueLine or runRecordRescueLine.
 */
#include "core/experiment/RescueFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/CheckedOpen.h"

namespace kova {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// Keeps the root apart, as cutting at its slash would leave nothing: "/S01" gives "/", "data/S01"
// gives "data", and a bare "S01" gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::string_view kDrawnPart = "XXXXXX";

// text whole into the new file fd at path; nothing is left behind when it cannot be had whole.
std::error_code fillNewFile(UniqueFd fd, const std::string& path, std::string_view text) {
    // The first error is the one reported; later steps are skipped or do not overwrite it. The
    // close is checked too, because a file system may report a failed write only then. Removing
    // path on error is right only because both callers have just created that file themselves.
    std::error_code error = writeAllBytes(fd.get(), text);
    if (!error && ::fsync(fd.get()) != 0) error = lastError();
    if (const std::error_code closing = fd.close(); closing && !error) error = closing;
    if (error) ::unlink(path.c_str());
    return error;
}

std::error_code writeNewFile(const std::string& path, std::string_view text, mode_t mode) {
    // O_EXCL makes the call fail when the name exists in any form, a symbolic link included, so
    // nothing is overwritten. The mode is still narrowed by the process's umask.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return lastError();
    return fillNewFile(std::move(fd), path, text);
}

// A new file under a name drawn in the folder (mode 0600), holding text whole; its path, or why not.
std::error_code writeDrawnFile(std::string& path, std::string_view text) {
    // mkostemp replaces the six X characters inside this very string, so the caller's path holds
    // the real name afterwards. On failure path is of no use, and writeRescueFile does not pass it
    // on.
    path.append(kDrawnPart);
    UniqueFd fd(::mkostemp(path.data(), O_CLOEXEC));
    if (!fd) return lastError();
    return fillNewFile(std::move(fd), path, text);
}

std::string inFolder(const std::string& folder, const std::string& name) {
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

}  // namespace

// Only absolute values of home and stateHome count. For "/home/lab/S01" with home "/home/lab" and
// no stateHome the list is "/home/lab", "/home/lab/.local/state", "/tmp": home itself drops out as
// a repeat.
std::vector<std::string> rescueFolders(const std::string& resultsPath, const char* home, const char* stateHome) {
    std::vector<std::string> folders;
    auto add = [&folders](std::string folder) {
        if (folder.empty()) return;
        // Compared as text, so two spellings of one folder both stay in the list, which costs only
        // a second try.
        for (const std::string& known : folders)
            if (known == folder) return;
        folders.push_back(std::move(folder));
    };
    add(folderOf(resultsPath));
    const std::string homeFolder = home && *home == '/' ? home : "";
    add(homeFolder);
    if (stateHome && *stateHome == '/') add(stateHome);
    else if (!homeFolder.empty()) add(std::string(homeFolder).append("/.local/state"));
    add("/tmp");
    return folders;
}

std::vector<std::string> rescueFolders(const std::string& resultsPath) {
    return rescueFolders(resultsPath, std::getenv("HOME"), std::getenv("XDG_STATE_HOME"));
}

// For "S01" the stem "S01.rescue-" has 11 characters, so a drawn name has exactly 17. The numbered
// name "S01.rescue-2" has 12 and is told apart by that alone. Letters are compared by range, so
// the locale plays no part.
bool isDrawnRescueName(std::string_view resultsName, std::string_view fileName) {
    const std::string stem = std::string(resultsName) + ".rescue-";
    if (!fileName.starts_with(stem) || fileName.size() != stem.size() + kDrawnPart.size()) return false;
    for (const char c : fileName.substr(stem.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// stat follows links, so a linked folder is judged by the folder it leads to. A missing or
// unreadable one gives false, which sends writeRescueFile to a drawn name; the attempt fails there
// and the next folder is tried.
bool folderIsOwnOnly(const std::string& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Attempts count from 1, and the first has no number: "S01.rescue", then "S01.rescue-2",
// "S01.rescue-3".
std::string rescueFileName(const std::string& resultsPath, int attempt) {
    std::string name = baseNameOf(resultsPath);
    name.append(".rescue");
    if (attempt > 1) name.append("-").append(std::to_string(attempt));
    return name;
}

// outcome.error is overwritten by each attempt, so it is empty after a success and otherwise holds
// the last refusal. An empty folder list gives neither a path nor an error.
RescueOutcome writeRescueFile(const std::vector<std::string>& folders, const std::string& resultsPath,
                              std::string_view text) {
    constexpr int kNamesPerFolder = 50;
    RescueOutcome outcome;
    for (const std::string& folder : folders) {
        // Where others may write, a name drawn now (only its owner may read the file): a name made
        // beforehand cannot be the one taken.
        if (!folderIsOwnOnly(folder)) {
            // The added dash and the six drawn characters make exactly the form that
            // isDrawnRescueName recognizes.
            std::string path = inFolder(folder, rescueFileName(resultsPath, 1) + "-");
            outcome.error = writeDrawnFile(path, text);
            if (!outcome.error) {
                outcome.path = path;
                return outcome;
            }
            continue;
        }
        // The limit keeps a folder full of old rescue files from holding up the end of the
        // program; after 50 taken names the next folder gets its turn.
        for (int attempt = 1; attempt <= kNamesPerFolder; ++attempt) {
            const std::string path = inFolder(folder, rescueFileName(resultsPath, attempt));
            outcome.error = writeNewFile(path, text, 0666);
            if (!outcome.error) {
                outcome.path = path;
                return outcome;
            }
            // Another name in the same folder helps only when this one is taken.
            if (outcome.error != std::errc::file_exists) break;
        }
    }
    return outcome;
}

std::error_code writeChosenRecordsFile(const std::string& path, std::string_view text) {
    return writeOwnFile(path, text, true);
}

std::string rescueLine(const RescueOutcome& outcome, std::size_t records) {
    // Only the header waited (no record yet): it is saved all the same, so the file can be read whole.
    if (records == 0) {
        // A non-empty path is the sign of success here and below; the error's message is used only
        // without one.
        if (!outcome.path.empty()) return "The header that could not reach the results file was saved in " + outcome.path;
        return "The header that could not reach the results file could not be saved anywhere (" +
               outcome.error.message() + ")";
    }
    const std::string count = std::to_string(records) + (records == 1 ? " record" : " records");
    if (!outcome.path.empty())
        return count + " that could not reach the results file were saved in " + outcome.path;
    return count + " that could not reach the results file could not be saved anywhere (" + outcome.error.message() +
           "): they are lost";
}

std::string runRecordRescueLine(const std::string& runRecordPath, const RescueOutcome& outcome, std::size_t lines) {
    const std::string count = std::to_string(lines) + (lines == 1 ? " line" : " lines");
    if (!outcome.path.empty())
        return "Run record " + runRecordPath + ": " + count + " that could not be written were saved in " + outcome.path;
    return "Run record " + runRecordPath + ": " + count + " could not be written nor saved anywhere (" +
           outcome.error.message() + "): they are lost";
}

}  // namespace kova
