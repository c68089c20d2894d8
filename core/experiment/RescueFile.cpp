#include "core/experiment/RescueFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "core/platform/CheckedOpen.h"

namespace kova {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file at path holding text whole; nothing is left behind when it cannot be had whole.
std::error_code writeNewFile(const std::string& path, std::string_view text, mode_t mode) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return lastError();
    std::error_code error = writeAllBytes(fd.get(), text);
    if (!error && ::fsync(fd.get()) != 0) error = lastError();
    if (const std::error_code closing = fd.close(); closing && !error) error = closing;
    if (error) ::unlink(path.c_str());
    return error;
}

}  // namespace

std::vector<std::string> rescueFolders(const std::string& resultsPath, const char* home, const char* stateHome) {
    std::vector<std::string> folders;
    auto add = [&folders](std::string folder) {
        if (folder.empty()) return;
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

std::string rescueFileName(const std::string& resultsPath, int attempt) {
    std::string name = baseNameOf(resultsPath);
    name.append(".rescue");
    if (attempt > 1) name.append("-").append(std::to_string(attempt));
    return name;
}

RescueOutcome writeRescueFile(const std::vector<std::string>& folders, const std::string& resultsPath,
                              std::string_view text) {
    constexpr int kNamesPerFolder = 50;
    RescueOutcome outcome;
    for (const std::string& folder : folders) {
        // Only its owner may read a rescue file in the shared /tmp.
        const mode_t mode = folder == "/tmp" ? 0600 : 0666;
        for (int attempt = 1; attempt <= kNamesPerFolder; ++attempt) {
            std::string path = folder == "/" ? std::string() : folder;
            path.append("/").append(rescueFileName(resultsPath, attempt));
            outcome.error = writeNewFile(path, text, mode);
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
    const std::string count = std::to_string(records) + (records == 1 ? " record" : " records");
    if (!outcome.path.empty())
        return count + " that could not reach the results file were saved in " + outcome.path;
    return count + " that could not reach the results file could not be saved anywhere (" + outcome.error.message() +
           "): they are lost";
}

}  // namespace kova
