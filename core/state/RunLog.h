// The run log: a text file named after the start time, into which the program writes short lines
// about connections, switches, publications and trials. Writers decide themselves (by the logging
// switch) whether a line is due; this class only writes. Every line goes to the file at once, whole
// or not at all, so that a crash loses nothing already logged and a full disk leaves no half line;
// lines the disk refused wait in memory and follow with the next line that fits (the first failure
// is said once on standard error). A log that cannot be created is skipped. A second start within
// the same minute appends to the log of the first, after a line break, so neither run's lines are
// lost. The log holds the program's listed lines and nothing else: diagnostics go to standard error
// (and to the window where the operator must see them).
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>

#include "core/platform/RecordFile.h"

namespace kova {

// Folder that stands for the "C:/" prefix of the program's fixed paths; relative to the working
// directory, so a folder named "C:" there.
inline constexpr const char* kDrivePrefix = "C:/";

// Creates the "C:" folder in the working directory when it is missing. Returns false on failure.
bool ensureDriveFolder();

// "C:/log-%d-%m-%y_%H.%M.log" for the given local time.
std::string runLogPathFor(const std::tm& localTime);

// A warning line when the "C:" folder belongs to another user or others may write into it (they
// could then read or replace what the program writes there); empty when it is safe.
std::string driveFolderWarning();

class RunLog {
public:
    RunLog() = default;
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Opens the file at path for appending, creating it when missing; never follows a symbolic
    // link nor writes into a file that is not a regular one of our own. Returns false when it cannot
    // be opened; later writes are then skipped.
    bool open(const std::string& path);
    // Opens the log named after the current local time; returns the path used.
    std::string openForNow();
    // Closes the log, after one last try for lines still waiting.
    void close();
    bool isOpen() const { return file_.isOpen(); }
    // Lines still waiting for room on the disk.
    std::size_t pendingLines() const { return file_.pendingCount(); }
    // Tries the waiting lines again (a timer calls it); returns why some are still waiting.
    std::error_code writePending();

    // Writes a formatted line (the caller's format is a fixed literal of the program).
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes text as it is, never as a format (for text typed by a user).
    void writeText(std::string_view text);

private:
    void noteOutcome(const std::error_code& error);
    // Says on standard error when a line written in part stayed in the file.
    void noteCutBack();

    std::string path_;
    RecordFile file_;
    bool failureSaid_ = false;
};

}  // namespace kova
