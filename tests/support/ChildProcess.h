// A program of this project started as a child process, the way the tests meet the tools that run
// as processes of their own (the simulators, the decoder-side reader). Standard input is
// /dev/null or a pipe; standard output goes to a pipe, a file or nowhere; standard error to a pipe or, by
// default, where the test's own goes. The child is killed when the object goes, unless it was
// waited for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace kova::test {

class ChildProcess {
public:
    struct Options {
        enum class Output { pipe, file, discard };
        Output output = Output::pipe;
        std::string outputFile;      // for Output::file: created or truncated
        bool captureErrors = false;  // standard error to a pipe (errors())
        bool input = false;          // standard input from a pipe (writeInput()) instead of /dev/null
    };
    static Options outputToFile(const std::string& path) { return {Options::Output::file, path, false}; }
    static Options outputDiscarded() { return {Options::Output::discard, {}, false}; }
    static Options outputAndErrorsToPipes() { return {Options::Output::pipe, {}, true}; }
    static Options inputFromPipe() { return {Options::Output::pipe, {}, false, true}; }

    ChildProcess(const std::string& program, const std::vector<std::string>& args, const Options& options);
    ChildProcess(const std::string& program, const std::vector<std::string>& args)
        : ChildProcess(program, args, Options{}) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Reads standard output until what was read holds at least `bytes` bytes, the output ends, or
    // `limit` passes; returns all read and not consumed so far.
    const std::string& readOutput(std::size_t bytes, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Everything up to the end of standard output (or until nothing came for `quiet`).
    std::string readAll(std::chrono::milliseconds quiet = std::chrono::seconds(10));
    // The next line of standard output without its line feed; what there is after `quiet` without
    // output, or at its end.
    std::string readLine(std::chrono::milliseconds quiet = std::chrono::seconds(5));
    // Reads standard output until what was read holds `text`, the output ends, or `limit` passes;
    // returns all read and not consumed so far.
    const std::string& readOutputUntil(const std::string& text,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Reads standard error (captured on a pipe) until it holds `text`, it ends, or `limit` passes;
    // returns what was read of it.
    std::string readErrorsUntil(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Writes to standard input (Options::input); closing it lets the child see its end.
    bool writeInput(const std::string& text);
    void closeInput();
    // Drops the first `bytes` bytes of what was read.
    void consume(std::size_t bytes) { output_.erase(0, bytes); }
    // All of standard error, up to its end.
    std::string errors();

    void signal(int number);
    // True once the child has ended (it is then waited for).
    bool ended();
    // Waits for the end; the exit status, or -1 when it did not exit normally.
    int wait();
    // Sends the signal, then waits (signal 0 only waits).
    int stop(int number);

private:
    // Reads what is available within `limit`; false at the end of the output or after `limit`.
    bool readSome(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int status_ = -1;
    int out_ = -1;
    int err_ = -1;
    int in_ = -1;
    std::string output_;
};

// The block of a section as the decoder's reader sees it: kova-monitor (at monitorPath) run once
// with --raw; empty when the reader found no whole block.
std::string monitorBlock(const std::string& monitorPath, const std::string& section);

// Runs a shell command as the unprivileged user "nobody" (another user of the machine); false when
// that is not possible here (not root, no runuser) or the command failed.
bool runAsNobody(const std::string& command);

}  // namespace kova::test
