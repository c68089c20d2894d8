/*
 * Checks the commands sent to the video player, first as plain bytes and then against a simulator
 * process over real TCP. Simulator starts that process with its output in a file, from which
 * port() learns where to connect. Client sends commands and counts the prompts that come back,
 * which tells a test when they have been answered. What arrived is then read from the simulator's
 * files, after waitForText has seen the expected line in them.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/experiment/PlayerCommands.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TestFiles.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using test::readWholeFile;
using namespace std::chrono_literals;

std::string concat(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line;
    return all;
}

TEST(PlayerCommands, ExactBytes) {
    // An add command is 13 bytes of prefix, the number padded to two places and 5 bytes of ending,
    // 20 in all; a seek is 5 bytes, four places and a line feed, 10 in all. Video 100 takes three
    // places, so its line feed falls off; offset 12345 loses it the same way, and INT_MAX keeps
    // only 21474.
    struct Case {
        std::string command;
        std::string bytes;
    } cases[] = {
        {stopCommand(), "stop\n"},
        {pauseCommand(), "pause\n"},
        {playCommand(), "play\n"},
        {addCommand(21), "add C:/video/21.VOB\n"},
        {addCommand(10), "add C:/video/10.VOB\n"},
        {seekCommand(319), "seek 0319\n"},
        {seekCommand(0), "seek 0000\n"},
        {seekCommand(784), "seek 0784\n"},
        // Outside the tables: still exactly 20 and 10 bytes, cut when the value is wider.
        {addCommand(5), "add C:/video/ 5.VOB\n"},
        {addCommand(-5), "add C:/video/-5.VOB\n"},
        {addCommand(100), "add C:/video/100.VOB"},
        {addCommand(INT_MIN), "add C:/video/-214748"},
        {seekCommand(9999), "seek 9999\n"},
        {seekCommand(12345), "seek 12345"},
        {seekCommand(-1), "seek -001\n"},
        {seekCommand(INT_MAX), "seek 21474"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.command, c.bytes);
    for (int32_t video : {-99, 0, 10, 92, 99, 1000, INT_MAX}) EXPECT_EQ(addCommand(video).size(), 20u);
    for (int32_t offset : {-999, 0, 268, 999, 10000, INT_MIN}) EXPECT_EQ(seekCommand(offset).size(), 10u);
}

TEST(PlayerCommands, TrialStartForVideo92At268Is46BytesInOrder) {
    std::string load = concat(trialLoadCommands(92));
    std::string play = concat(trialPlayCommands(268));
    EXPECT_EQ(load, "stop\nadd C:/video/92.VOB\n");
    EXPECT_EQ(play, "pause\nseek 0268\nplay\n");
    // 5 for stop and 20 for add, then 6 for pause, 10 for seek and 5 for play.
    EXPECT_EQ(load.size() + play.size(), 46u);
}

// --- The player simulator, driven over real TCP. ---

std::string simulatorPath() {
    // The environment variable wins over the path compiled in, so the same test program can drive
    // another simulator.
    if (const char* path = std::getenv("KOVA_PLAYER_SIM")) return path;
    return KOVA_PLAYER_SIM_PATH;
}

// Waits until the file holds `count` occurrences of `text`; the generous bound only limits a
// failing test.
bool waitForText(const fs::path& path, const std::string& text, int count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string all = readWholeFile(path);
        int seen = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++seen;
        if (seen >= count) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The simulator with its standard output in a file of dir.
class Simulator : public test::ChildProcess {
public:
    // The base is constructed before stdoutPath_, so its output path is built from dir and not
    // taken from the member.
    Simulator(const fs::path& dir, const std::vector<std::string>& args)
        : ChildProcess(simulatorPath(), args, outputToFile((dir / "stdout").string())),
          stdoutPath_(dir / "stdout") {}
    bool running() const { return started(); }
    const fs::path& stdoutPath() const { return stdoutPath_; }

    // With --port 0 the system picks the port, so it is read from the line the simulator prints:
    // atoi starts right after the marker and stops at the first character that is no digit. Gives
    // -1 when the marker does not appear within the time limit of waitForText.
    int port() const {
        const std::string marker = "# listening on 127.0.0.1:";
        if (!waitForText(stdoutPath_, marker)) return -1;
        std::string all = readWholeFile(stdoutPath_);
        return std::atoi(all.c_str() + all.find(marker) + marker.size());
    }

private:
    fs::path stdoutPath_;
};

// A blocking loopback client standing in for the tool's side of the link.
class Client {
public:
    explicit Client(int port) : fd_(test::connectLoopback(port)), connected_(fd_ >= 0) {}
    ~Client() { close(); }
    bool connected() const { return connected_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void send(const std::string& bytes) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error here, not a SIGPIPE that would
        // end the whole test program. A failed ASSERT returns at once, so sent grows only by
        // commands accepted whole.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        sent += bytes;
    }
    // Reads until `prompts` more "> " prompts have arrived; returns what was read.
    std::string readPrompts(int prompts) {
        std::string got;
        int seen = 0;
        while (seen < prompts) {
            pollfd pfd{fd_, POLLIN, 0};
            // Five seconds of silence end the wait, and the caller gets what has come so far.
            if (::poll(&pfd, 1, 5000) <= 0) break;
            char buffer[1024];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
            // Counted again over everything read, because a prompt can be split: ">" at the end of
            // one read, the space at the start of the next.
            seen = 0;
            for (std::size_t at = got.find("> "); at != std::string::npos; at = got.find("> ", at + 2)) ++seen;
        }
        return got;
    }
    std::string sent;

private:
    // Has to be declared ahead of connected_, whose initial value is worked out from it.
    int fd_ = -1;
    bool connected_ = false;
};

struct LogLine {
    long long ms;
    std::string text;
};

// Splits each line at its first space only: "12 add C:/video/92.VOB" becomes ms 12 and text "add
// C:/video/92.VOB".
std::vector<LogLine> parseLog(const std::string& all) {
    std::vector<LogLine> lines;
    std::istringstream in(all);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t space = line.find(' ');
        lines.push_back({std::atoll(line.substr(0, space).c_str()), line.substr(space + 1)});
    }
    return lines;
}

class PlayerSimulator : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        ASSERT_TRUE(fs::exists(simulatorPath())) << simulatorPath();
    }
    test::TemporaryDirectory folder_{"player_sim"};
    const fs::path& dir_ = folder_.path();
};

TEST_F(PlayerSimulator, RecordsATrialStartAcrossReconnectsAndStopsOnSigterm) {
    Simulator sim(dir_, {"--port", "0", "--log", (dir_ / "log").string(), "--raw", (dir_ / "raw").string()});
    ASSERT_TRUE(sim.running());
    int port = sim.port();
    ASSERT_GT(port, 0);

    std::string allSent;
    {
        Client client(port);
        ASSERT_TRUE(client.connected());
        // Taking the greeting's prompt here leaves one prompt per command to count below.
        EXPECT_NE(client.readPrompts(1).find("> "), std::string::npos);  // greeting
        for (const std::string& command : trialLoadCommands(92)) client.send(command);
        std::this_thread::sleep_for(std::chrono::milliseconds(kPlayerLoadWaitMs));
        // Read before the play commands go out, so waited cannot come out shorter than the clip
        // has run.
        const auto playSent = std::chrono::steady_clock::now();
        for (const std::string& command : trialPlayCommands(268)) client.send(command);
        EXPECT_EQ(client.sent.size(), 46u);
        // Five commands were sent, so five prompts are due; draining them makes the next read the
        // answer to status.
        client.readPrompts(5);
        client.send("status\n");
        EXPECT_NE(client.readPrompts(1).find("( state playing )"), std::string::npos);
        client.send("get_time\n");
        std::string time = client.readPrompts(1);
        // The clip has played at most as long as this side has waited since "play" went out (plus
        // the whole second the player rounds to), however slow the machine.
        const auto waited =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - playSent).count();
        EXPECT_GE(std::atoi(time.c_str()), 268) << time;
        EXPECT_LE(std::atoi(time.c_str()), 268 + waited + 1) << time;
        allSent += client.sent;
    }
    ASSERT_TRUE(waitForText(dir_ / "log", "# closed"));
    {
        Client again(port);  // the simulator accepts the next connection after a close
        ASSERT_TRUE(again.connected());
        again.send(stopCommand());
        again.send(addCommand(100));  // 20 bytes, no line feed
        allSent += again.sent;
    }
    ASSERT_TRUE(waitForText(dir_ / "log", "# closed", 2));
    // Still open when SIGTERM arrives: the simulator has to exit with 0 even while a client is
    // connected.
    Client idle(port);
    ASSERT_TRUE(idle.connected());
    ASSERT_TRUE(waitForText(dir_ / "log", "# connected", 3));
    EXPECT_EQ(sim.stop(SIGTERM), 0);

    EXPECT_EQ(readWholeFile(dir_ / "raw"), allSent);
    std::string log = readWholeFile(dir_ / "log");
    EXPECT_EQ(readWholeFile(sim.stdoutPath()), log);

    std::vector<LogLine> lines = parseLog(log);
    std::vector<std::string> received;
    long long previousMs = 0, addMs = -1, pauseMs = -1;
    for (const LogLine& line : lines) {
        EXPECT_GE(line.ms, previousMs);
        previousMs = line.ms;
        // Lines starting with "# " are the simulator's own notes, not commands; their times still
        // take part in the order check above.
        if (line.text.rfind("# ", 0) == 0) continue;
        received.push_back(line.text);
        if (line.text == "add C:/video/92.VOB") addMs = line.ms;
        if (line.text == "pause") pauseMs = line.ms;
    }
    EXPECT_EQ(received, (std::vector<std::string>{"stop", "add C:/video/92.VOB", "pause", "seek 0268", "play",
                                                  "status", "get_time", "stop",
                                                  "add C:/video/100.VOB [no line feed]"}));
    // The sleep runs on the sending side, and add may be stamped a little after it was sent, which
    // shortens the gap; 50 ms of slack allows for that.
    EXPECT_GE(pauseMs - addMs, kPlayerLoadWaitMs - 50);  // the wait shows in the arrival times
    EXPECT_EQ(lines.back().text, "# stopped");
}

TEST_F(PlayerSimulator, EscapesOddBytesAndStopsOnSigint) {
    Simulator sim(dir_, {"--port", "0", "--log", (dir_ / "log").string()});
    int port = sim.port();
    ASSERT_GT(port, 0);
    {
        Client client(port);
        ASSERT_TRUE(client.connected());
        // One send carries two lines. The carriage return stays with the first and is logged as
        // \x0d; a real backslash becomes \x5c, so it cannot be mistaken for the start of an
        // escape.
        client.send("stop\r\nx\\y\x01\n");
        client.readPrompts(3);
    }
    ASSERT_TRUE(waitForText(dir_ / "log", "# closed"));
    EXPECT_EQ(sim.stop(SIGINT), 0);
    std::string log = readWholeFile(dir_ / "log");
    EXPECT_NE(log.find(" stop\\x0d\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" x\\x5cy\\x01\n"), std::string::npos) << log;
}

TEST_F(PlayerSimulator, HelpAndBadOptions) {
    {
        Simulator sim(dir_, {"--help"});
        ASSERT_TRUE(sim.running());
        EXPECT_EQ(sim.stop(0), 0);  // signal 0 only checks; waitpid collects the exit
        EXPECT_NE(readWholeFile(sim.stdoutPath()).find("Usage: kova-player-sim"), std::string::npos);
    }
    // 70000 is above 65535, the highest TCP port, --bogus is no known option, and the last --port
    // lacks its value; each has to end with exit status 2.
    for (std::vector<std::string> args : {std::vector<std::string>{"--port", "70000"},
                                          std::vector<std::string>{"--bogus"},
                                          std::vector<std::string>{"--port"}}) {
        Simulator sim(dir_, args);
        EXPECT_EQ(sim.stop(0), 2) << args[0];
    }
}

}  // namespace
}  // namespace kova
