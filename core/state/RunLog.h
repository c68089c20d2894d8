// The run log: a text file created afresh at every start, named after the start time, into which the
// program writes short lines about connections, switches, publications and trials. Writers decide
// themselves (by the logging switch) whether a line is due; this class only writes. Every write is
// flushed so that a crash loses nothing already logged. A log that cannot be created is skipped.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace kova {

// Folder that stands for the "C:/" prefix of the program's fixed paths; relative to the working
// directory, so a folder named "C:" there.
inline constexpr const char* kDrivePrefix = "C:/";

// Creates the "C:" folder in the working directory when it is missing. Returns false on failure.
bool ensureDriveFolder();

// "C:/log-%d-%m-%y_%H.%M.log" for the given local time.
std::string runLogPathFor(const std::tm& localTime);

class RunLog {
public:
    RunLog() = default;
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Opens (truncating) the file at path. Returns false when it cannot be created; later writes
    // are then skipped.
    bool open(const std::string& path);
    // Opens the log named after the current local time; returns the path used.
    std::string openForNow();
    void close();
    bool isOpen() const { return file_ != nullptr; }

    // Writes a formatted line (the caller's format is a fixed literal of the program).
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes text as it is, never as a format (for text typed by a user).
    void writeText(std::string_view text);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace kova
