// Runs the remote-control server simulator and talks to it as the tool does: a TCP client on
// loopback that only reads. Port 0 lets the simulator pick a free port, so 8765 stays untouched.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/commands/RemoteMessage.h"

extern char** environ;

namespace kova {
namespace {

std::string simulatorPath() {
    if (const char* path = std::getenv("KOVA_REMOTE_SIM")) return path;
#ifdef KOVA_REMOTE_SIM_PATH
    return KOVA_REMOTE_SIM_PATH;
#else
    return "kova-remote-sim";
#endif
}

class Simulator {
public:
    // With withInput, commands are written to its standard input (input()); else it reads nothing.
    explicit Simulator(const std::vector<std::string>& args, bool withInput = false) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        int in[2] = {-1, -1};
        if (withInput && ::pipe2(in, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (withInput)
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> all{simulatorPath()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        output_ = out[0];
        if (withInput) {
            ::close(in[0]);
            input_ = in[1];
        }
    }
    // Writes one command line; closing the input ends the simulator.
    void command(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void closeInput() {
        ::close(input_);
        input_ = -1;
    }
    // Reads output lines until one holds `what`; false at the end of the output or after the
    // generous per-line bound of readLine.
    bool waitForLine(const std::string& what) {
        for (;;) {
            const std::string line = readLine();
            if (line.empty()) return false;
            if (line.find(what) != std::string::npos) return true;
        }
    }
    ~Simulator() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) ::close(output_);
        if (input_ >= 0) ::close(input_);
    }
    bool started() const { return pid_ > 0; }

    // Next line of the simulator's output, or "" after 5 s or at its end.
    std::string readLine() {
        std::string line;
        char c;
        while (waitReadable(output_) && ::read(output_, &c, 1) == 1) {
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }
    int port() {
        const std::string prefix = "listening on 127.0.0.1:";
        const std::string line = readLine();
        return line.rfind(prefix, 0) == 0 ? std::atoi(line.c_str() + prefix.size()) : -1;
    }
    std::string restOfOutput() {
        std::string text;
        char buffer[256];
        ssize_t n;
        while (waitReadable(output_) && (n = ::read(output_, buffer, sizeof buffer)) > 0) text.append(buffer, n);
        return text;
    }
    int exitCode() {
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static bool waitReadable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 5000) == 1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    int input_ = -1;
};

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads as the tool does, 40 bytes at a time, until the server closes (or limit bytes arrived).
std::string readAll(int fd, std::size_t limit = 1 << 20) {
    std::string bytes;
    char buffer[kRemoteReadSize];
    while (bytes.size() < limit && Simulator::waitReadable(fd)) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

TEST(RemoteSimulator, SendsScriptedMessagesToAClient) {
    Simulator sim({"--port", "0", "-e", "up; down; send a\\0b\\n; repeat 3 down 20; quit; up"});
    ASSERT_TRUE(sim.started()) << simulatorPath();
    const int port = sim.port();
    ASSERT_GT(port, 0);
    const int client = connectTo(port);
    ASSERT_GE(client, 0);
    EXPECT_EQ(readAll(client), std::string("C+C-a\0b\nC-C-C-", 14));  // nothing after quit
    ::close(client);
    const std::string output = sim.restOfOutput();
    EXPECT_NE(output.find("client connected"), std::string::npos) << output;
    EXPECT_NE(output.find("sent \"C+\" (2 bytes)"), std::string::npos) << output;
    EXPECT_NE(output.find("sent \"a\\0b\\n\" (4 bytes)"), std::string::npos) << output;
    EXPECT_EQ(sim.exitCode(), 0);
}

// The second command is given only once the simulator has seen the first client go, so the test
// does not depend on how fast either side runs.
TEST(RemoteSimulator, AcceptsTheNextClientAfterOneLeaves) {
    Simulator sim({"--port", "0"}, true);
    ASSERT_TRUE(sim.started());
    const int port = sim.port();
    ASSERT_GT(port, 0);
    const int first = connectTo(port);
    ASSERT_GE(first, 0);
    sim.command("up");
    EXPECT_EQ(readAll(first, 2), "C+");
    ::close(first);
    ASSERT_TRUE(sim.waitForLine("client disconnected"));
    const int second = connectTo(port);
    ASSERT_GE(second, 0);
    sim.command("down");
    sim.closeInput();
    const std::string message = readAll(second);
    EXPECT_EQ(message, "C-");
    EXPECT_EQ(parseRemoteMessage(message), RemoteAction::stepDown);
    ::close(second);
    EXPECT_EQ(sim.exitCode(), 0);
}

TEST(RemoteSimulator, ScriptFileStopsAtACommandItDoesNotKnow) {
    char name[] = "/tmp/kova_remote_script_XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(name) << "# comment\n\nup\nbogus\ndown\n";
    Simulator sim({"--port", "0", "--script", name});
    const int port = sim.port();
    ASSERT_GT(port, 0);
    const int client = connectTo(port);
    ASSERT_GE(client, 0);
    EXPECT_EQ(readAll(client), "C+");
    ::close(client);
    EXPECT_EQ(sim.exitCode(), 1);
    ::unlink(name);
}

TEST(RemoteSimulator, HelpAndBadArguments) {
    Simulator help({"--help"});
    EXPECT_NE(help.restOfOutput().find("repeat N up|down"), std::string::npos);
    EXPECT_EQ(help.exitCode(), 0);
    Simulator bad({"--port", "70000"});
    EXPECT_EQ(bad.exitCode(), 2);
}

}  // namespace
}  // namespace kova
