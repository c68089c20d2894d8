/*
 * Starts a program with posix_spawn, ties its standard streams to pipes, a file or /dev/null, and
 * lets the caller exchange data with it. Standard output passes from its pipe through readSome
 * into the buffer output_, which the reading methods return or empty, so bytes that one call
 * leaves are there for the next. Standard error has no such buffer: what a call returns is not
 * kept. A pid_ above 0 stands for a child not yet reaped, and the signalling and waiting methods
 * act only then.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern char** environ;

namespace kova::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const Options& options) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    // The pointers lead into the strings of argv, so argv must be complete before they are taken
    // and stay unchanged until the spawn. posix_spawn finds the end of the list by the null
    // pointer.
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};
    const auto closeAll = [&] {
        for (int* pipe : {out, err, in})
            for (int end = 0; end < 2; ++end)
                if (pipe[end] >= 0) ::close(pipe[end]);
    };
    // O_CLOEXEC keeps the original pipe ends out of this child and of others started later; the
    // copies made by dup2 lose the flag and stay open. Without it a child would hold the write end
    // of its own input pipe, and closeInput would not let it see the end.
    if ((options.output == Options::Output::pipe && ::pipe2(out, O_CLOEXEC) != 0) ||
        (options.captureErrors && ::pipe2(err, O_CLOEXEC) != 0) || (options.input && ::pipe2(in, O_CLOEXEC) != 0)) {
        closeAll();
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.input)
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    switch (options.output) {
        case Options::Output::pipe: posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO); break;
        case Options::Output::file:
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
            break;
        case Options::Output::discard:
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            break;
    }
    if (options.captureErrors) posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The path is used as given, without a search of PATH. On failure pid_ is set back to -1,
    // since posix_spawn may leave anything in it.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends even when the spawn failed. While it held a write end
    // itself, reading that pipe would never come to its end.
    if (out[1] >= 0) ::close(out[1]);
    if (err[1] >= 0) ::close(err[1]);
    if (in[0] >= 0) ::close(in[0]);
    out_ = out[0];
    err_ = err[0];
    in_ = in[1];
}

ChildProcess::~ChildProcess() {
    // SIGKILL cannot be caught, so the wait that follows is for a child that must end; the wait
    // keeps it from staying a zombie. After ended or wait has reaped the child, this is skipped.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
    if (in_ >= 0) ::close(in_);
}

bool ChildProcess::writeInput(const std::string& text) {
    // A partial write counts as failure too, though the child may then receive the first part.
    return in_ >= 0 && ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::closeInput() {
    if (in_ >= 0) ::close(in_);
    // With -1 stored, a second call or the destructor cannot close a descriptor number that has
    // since been given to something else.
    in_ = -1;
}

bool ChildProcess::readSome(std::chrono::milliseconds limit) {
    if (out_ < 0) return false;
    pollfd ready{out_, POLLIN, 0};
    // A hang-up also makes poll return 1; the read then gets 0 bytes, which is how the end is
    // noticed. A limit of 0 takes only what is already there, at most 4096 bytes per call.
    if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) return false;
    char chunk[4096];
    const ssize_t got = ::read(out_, chunk, sizeof chunk);
    if (got <= 0) return false;
    output_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

const std::string& ChildProcess::readOutput(std::size_t bytes, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (output_.size() < bytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{out_, POLLIN, 0};
        // Waits in slices of at most 50 ms: with 120 ms left and a silent child, about 50, 50 and
        // 20. A slice without data leaves revents at 0 and goes back to the deadline check.
        if (out_ < 0 || ::poll(&ready, 1, static_cast<int>(std::min<int64_t>(left.count(), 50))) < 0) break;
        if (!(ready.revents & (POLLIN | POLLHUP))) continue;
        if (!readSome(std::chrono::milliseconds(0))) break;
    }
    return output_;
}

const std::string& ChildProcess::readOutputUntil(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The whole buffer is searched each time, so a text split between two reads is found, and one
    // that is already buffered returns without waiting.
    while (output_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readSome(left)) break;
    }
    return output_;
}

std::string ChildProcess::readErrorsUntil(const std::string& text, std::chrono::milliseconds limit) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (err_ >= 0 && got.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{err_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) break;
        char chunk[4096];
        const ssize_t read = ::read(err_, chunk, sizeof chunk);
        if (read <= 0) break;
        // The chunk is kept whole, so the result may run on past the text. A later call starts
        // empty and does not see those bytes again.
        got.append(chunk, static_cast<std::size_t>(read));
    }
    return got;
}

std::string ChildProcess::readAll(std::chrono::milliseconds quiet) {
    // The time limit starts anew with each chunk, so a child that keeps writing can hold this call
    // far longer than one quiet period.
    while (readSome(quiet)) {
    }
    std::string all;
    all.swap(output_);
    return all;
}

std::string ChildProcess::readLine(std::chrono::milliseconds quiet) {
    std::size_t end;
    while ((end = output_.find('\n')) == std::string::npos)
        if (!readSome(quiet)) {
            // No line feed is coming in time, so the unfinished rest is handed out and the buffer
            // left empty. An empty result can therefore mean a blank line as well as no output.
            std::string rest;
            rest.swap(output_);
            return rest;
        }
    std::string line = output_.substr(0, end);
    // The line feed goes too: from "ab\ncd" the call returns "ab" and leaves "cd".
    output_.erase(0, end + 1);
    return line;
}

// Has no time limit: it blocks until the write ends of the pipe are closed, normally when the
// child ends. Without captured errors it returns an empty string at once.
std::string ChildProcess::errors() {
    std::string text;
    char chunk[4096];
    ssize_t got;
    while (err_ >= 0 && (got = ::read(err_, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
    return text;
}

void ChildProcess::signal(int number) {
    // The check matters because kill with -1 would signal every process the caller may signal.
    if (pid_ > 0) ::kill(pid_, number);
}

bool ChildProcess::ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    // Once reaped, the process number may be reused, so it is forgotten here; started() is false
    // from now on.
    pid_ = -1;
    // An exit with 3 gives 3, an end by a signal gives -1. wait returns this stored value later.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

int ChildProcess::wait() {
    if (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
    }
    return status_;
}

int ChildProcess::stop(int number) {
    // The wait has no limit, so a signal that the child ignores keeps the caller here until the
    // child ends by itself.
    signal(number);
    return wait();
}

std::string monitorBlock(const std::string& monitorPath, const std::string& section) {
    ChildProcess monitor(monitorPath, {"--section", section, "--raw"}, ChildProcess::outputAndErrorsToPipes());
    std::string block = monitor.readAll(std::chrono::seconds(2));
    monitor.wait();
    return block;
}

bool runAsNobody(const std::string& command) {
    if (::geteuid() != 0) return false;
    // For "touch a" the line becomes runuser -u nobody -- sh -c 'touch a'. A missing runuser makes
    // the shell return a non-zero status, hence false.
    const std::string line = "runuser -u nobody -- sh -c '" + command + "'";
    return std::system(line.c_str()) == 0;
}

}  // namespace kova::test
