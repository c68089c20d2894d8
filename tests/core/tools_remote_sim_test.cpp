// Runs the remote-control server simulator and talks to it as the tool does: a TCP client on
// loopback that only reads. Port 0 lets the simulator pick a free port, so 8765 stays untouched.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/commands/RemoteMessage.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TestFiles.h"

namespace kova {
namespace {

std::string simulatorPath() {
    if (const char* path = std::getenv("KOVA_REMOTE_SIM")) return path;
    return KOVA_REMOTE_SIM_PATH;
}

// The simulator with its standard output on a pipe.
class Simulator : public test::ChildProcess {
public:
    // With withInput, commands are written to its standard input (command()); else it reads nothing.
    explicit Simulator(const std::vector<std::string>& args, bool withInput = false)
        : ChildProcess(simulatorPath(), args, withInput ? inputFromPipe() : Options{}) {}
    // Writes one command line; closing the input ends the simulator.
    void command(const std::string& line) { ASSERT_TRUE(writeInput(line + "\n")); }
    // Reads output lines until one holds `what`; false at the end of the output or after the
    // generous per-line bound of readLine.
    bool waitForLine(const std::string& what) {
        for (;;) {
            const std::string line = readLine();
            if (line.empty()) return false;
            if (line.find(what) != std::string::npos) return true;
        }
    }
    int port() {
        const std::string prefix = "listening on 127.0.0.1:";
        const std::string line = readLine();
        return line.rfind(prefix, 0) == 0 ? std::atoi(line.c_str() + prefix.size()) : -1;
    }
    std::string restOfOutput() { return readAll(std::chrono::seconds(5)); }
    int exitCode() { return wait(); }
};

bool waitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 5000) == 1;
}

// Reads as the tool does, 40 bytes at a time, until the server closes (or limit bytes arrived).
std::string readAll(int fd, std::size_t limit = 1 << 20) {
    std::string bytes;
    char buffer[kRemoteReadSize];
    while (bytes.size() < limit && waitReadable(fd)) {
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
    const int client = test::connectLoopback(port);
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
    const int first = test::connectLoopback(port);
    ASSERT_GE(first, 0);
    sim.command("up");
    EXPECT_EQ(readAll(first, 2), "C+");
    ::close(first);
    ASSERT_TRUE(sim.waitForLine("client disconnected"));
    const int second = test::connectLoopback(port);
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
    test::TemporaryDirectory dir("remote_script");
    const std::string name = dir.file("script");
    test::writeWholeFile(name, "# comment\n\nup\nbogus\ndown\n");
    Simulator sim({"--port", "0", "--script", name});
    const int port = sim.port();
    ASSERT_GT(port, 0);
    const int client = test::connectLoopback(port);
    ASSERT_GE(client, 0);
    EXPECT_EQ(readAll(client), "C+");
    ::close(client);
    EXPECT_EQ(sim.exitCode(), 1);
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
