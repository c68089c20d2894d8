// The publication seen from another process: the decoder-side reader kova-monitor reads what
// publishWeights wrote.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/state/EnhancementState.h"
#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"
#include "publish_test_support.h"

extern char** environ;

namespace kova {
namespace {

#ifdef KOVA_MONITOR_PATH
constexpr const char* kMonitorPath = KOVA_MONITOR_PATH;
#else
constexpr const char* kMonitorPath = nullptr;
#endif

// A started kova-monitor with its standard output and error on pipes.
class MonitorProcess {
public:
    explicit MonitorProcess(std::vector<std::string> args) {
        args.insert(args.begin(), kMonitorPath);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        if (posix_spawn(&pid_, kMonitorPath, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~MonitorProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }
    bool started() const { return pid_ > 0; }

    // Reads standard output until it holds at least `bytes` bytes, it ends, or the time is up.
    const std::string& readOutput(std::size_t bytes, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (output_.size() < bytes && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{out_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            char chunk[4096];
            const ssize_t got = ::read(out_, chunk, sizeof chunk);
            if (got <= 0) break;
            output_.append(chunk, static_cast<std::size_t>(got));
        }
        return output_;
    }
    std::string readAll() { return readOutput(SIZE_MAX); }
    std::string errors() {
        std::string text;
        char chunk[4096];
        ssize_t got;
        while ((got = ::read(err_, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
        return text;
    }
    // The exit status, or -1 when it did not exit normally.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void signal(int number) { ::kill(pid_, number); }
    void consume(std::size_t bytes) { output_.erase(0, bytes); }

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string output_;
};

class MonitorRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kMonitorPath) GTEST_SKIP() << "kova-monitor path not configured";
        fixtures::makeStartupState(state);
        openSectionAtStartup(state, name.str());
        ASSERT_NE(state.sectionHandle, nullptr);
        int error = 0;
        view = state.sectionHandle->view(error);
        ASSERT_NE(view, nullptr);
    }
    std::string sectionText() const { return std::string(view, strnlen(view, kSectionSize)); }

    fixtures::TemporaryWorkDir workDir;
    fixtures::PrivateSectionName name{"monitor"};
    EnhancementState state;
    char* view = nullptr;
};

TEST_F(MonitorRoundTrip, RawOutputIsTheSectionByteForByte) {
    struct Case {
        const char* what;
        void (*change)(EnhancementState&);
    };
    const Case cases[] = {
        {"defaults", [](EnhancementState&) {}},
        {"L 12, last slot wide", [](EnhancementState& s) { s.levelL = 12.0; windowCell(s, kInter, 7, 7) = 2.0; }},
        {"ring 16, chroma", [](EnhancementState& s) { s.partialMode = 4; s.ringWidth = 16; s.enhanceChroma = true; }},
        {"huge last weight", [](EnhancementState& s) { windowCell(s, kInter, 7, 7) = 1e300; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(state);
        publishWeights(state);
        MonitorProcess monitor({"--raw", "--section", name.str()});
        ASSERT_TRUE(monitor.started());
        EXPECT_EQ(monitor.readAll(), sectionText());
        EXPECT_EQ(monitor.wait(), 0) << monitor.errors();
    }
}

TEST_F(MonitorRoundTrip, SectionBeforeTheFirstPublicationShowsNoTables) {
    MonitorProcess monitor({"--section", name.str()});
    const std::string out = monitor.readAll();
    EXPECT_EQ(monitor.wait(), 0) << monitor.errors();
    EXPECT_EQ(out, "Section " + name.str() + ": nothing published yet\n");
}

TEST_F(MonitorRoundTrip, ReadableTablesUseTheScreenLayout) {
    state.levelL = 3.0;
    state.partialMode = 2;
    state.splitY = 12;
    state.splitX = 340;
    publishWeights(state);
    MonitorProcess monitor({"--section", name.str()});
    const std::string out = monitor.readAll();
    EXPECT_EQ(monitor.wait(), 0);
    EXPECT_NE(out.find("(652 bytes of text)"), std::string::npos) << out;
    EXPECT_NE(out.find("Mode 2 (Bottom Left)  y 12  x 340  chroma 0"), std::string::npos) << out;
    // Screen rows v = 0 and 1 of the default pattern with L = 3 (LA = 4.5 at u = 4).
    EXPECT_NE(out.find("  0      1.00    1.00    1.00    3.00    3.00    3.00    1.00    1.00\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("  1      1.00    1.00    3.00    3.00    4.50    3.00    1.00    1.00\n"), std::string::npos)
        << out;

    // The value files say the same thing as the section.
    ASSERT_TRUE(ensureDriveFolder());
    state.writeToSharedMemory = false;
    publishWeights(state);
    MonitorProcess fromFiles({"--files", "C:"});
    const std::string filesOut = fromFiles.readAll();
    EXPECT_EQ(fromFiles.wait(), 0) << fromFiles.errors();
    EXPECT_EQ(filesOut, out.substr(out.find('\n') + 1));
}

TEST_F(MonitorRoundTrip, MissingSectionIsAnErrorAndIsNotCreated) {
    fixtures::PrivateSectionName missing("missing");
    MonitorProcess monitor({"--raw", "--section", missing.str()});
    EXPECT_EQ(monitor.readAll(), "");
    EXPECT_NE(monitor.wait(), 0);
    EXPECT_NE(monitor.errors().find("does not exist"), std::string::npos);
    EXPECT_LT(::shm_open(missing.str().c_str(), O_RDONLY, 0), 0);
}

TEST_F(MonitorRoundTrip, WatchReprintsEachChangeUntilTerminated) {
    publishWeights(state);
    MonitorProcess monitor({"--watch", "--raw", "--section", name.str()});
    ASSERT_TRUE(monitor.started());
    const std::string first = sectionText() + '\0';
    EXPECT_EQ(monitor.readOutput(first.size()), first);
    monitor.consume(first.size());

    for (const double level : {5.0, 17.0}) {
        state.levelL = level;
        publishWeights(state);
        const std::string next = sectionText() + '\0';
        EXPECT_EQ(monitor.readOutput(next.size()), next) << "L " << level;
        monitor.consume(next.size());
    }
    monitor.signal(SIGTERM);
    EXPECT_EQ(monitor.wait(), 0);
    EXPECT_EQ(monitor.readAll(), "");  // nothing printed without a change
}

}  // namespace
}  // namespace kova
