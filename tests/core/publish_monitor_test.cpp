// The publication seen from another process: the decoder-side reader kova-monitor reads what
// publishWeights wrote.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/state/EnhancementState.h"
#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"
#include "tests/core/PrivateSectionTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFiles.h"
#include "core/startup/Startup.h"

namespace kova {
namespace {

int countOf(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

constexpr const char* kMonitorPath = KOVA_MONITOR_PATH;

// A started kova-monitor with its standard output and error on pipes.
struct MonitorProcess : test::ChildProcess {
    explicit MonitorProcess(const std::vector<std::string>& args)
        : ChildProcess(kMonitorPath, args, outputAndErrorsToPipes()) {}
};

class MonitorRoundTrip : public test::PrivateSectionTest {
protected:
    MonitorRoundTrip() : PrivateSectionTest("monitor") {}
    void SetUp() override { openSection(); }
    std::string sectionText() const { return std::string(view, strnlen(view, kSectionSize)); }
    // Waits until the watching monitor has printed the block now in the section, and takes it.
    void expectWatchedBlock(MonitorProcess& monitor) {
        ASSERT_TRUE(monitor.started());
        const std::string first = sectionText() + '\0';
        EXPECT_EQ(monitor.readOutput(first.size()), first);
        monitor.consume(first.size());
    }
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
        EXPECT_FALSE(publishWeights(state, outputs));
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
    EXPECT_FALSE(publishWeights(state, outputs));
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
    ASSERT_FALSE(ensureDriveFolder());
    state.writeToSharedMemory = false;
    EXPECT_FALSE(publishWeights(state, outputs));
    MonitorProcess fromFiles({"--files", "C:"});
    const std::string filesOut = fromFiles.readAll();
    EXPECT_EQ(fromFiles.wait(), 0) << fromFiles.errors();
    EXPECT_EQ(filesOut, out.substr(out.find('\n') + 1));
}

TEST_F(MonitorRoundTrip, MissingSectionIsAnErrorAndIsNotCreated) {
    test::PrivateSectionName missing("missing");
    MonitorProcess monitor({"--raw", "--section", missing.str()});
    EXPECT_EQ(monitor.readAll(), "");
    EXPECT_NE(monitor.wait(), 0);
    EXPECT_NE(monitor.errors().find("does not exist"), std::string::npos);
    EXPECT_LT(::shm_open(missing.str().c_str(), O_RDONLY, 0), 0);
}

TEST_F(MonitorRoundTrip, WatchReprintsEachChangeUntilTerminated) {
    EXPECT_FALSE(publishWeights(state, outputs));
    MonitorProcess monitor({"--watch", "--raw", "--section", name.str()});
    expectWatchedBlock(monitor);

    for (const double level : {5.0, 17.0}) {
        state.levelL = level;
        EXPECT_FALSE(publishWeights(state, outputs));
        const std::string next = sectionText() + '\0';
        EXPECT_EQ(monitor.readOutput(next.size()), next) << "L " << level;
        monitor.consume(next.size());
    }
    monitor.signal(SIGTERM);
    EXPECT_EQ(monitor.wait(), 0);
    EXPECT_EQ(monitor.readAll(), "");  // nothing printed without a change
}

// A long last weight, then a normal one: the reader sees the normal block alone, without the
// longer block's tail after it.
TEST_F(MonitorRoundTrip, AShorterBlockLeavesNoTailBehind) {
    windowCell(state, kInter, 7, 7) = 1e6 + 5;  // the last slot: "1000000.00"
    EXPECT_FALSE(publishWeights(state, outputs));
    const std::string wide = sectionText();
    ASSERT_GT(wide.size(), 652u);
    windowCell(state, kInter, 7, 7) = CellCode::unchanged;
    EXPECT_FALSE(publishWeights(state, outputs));
    MonitorProcess monitor({"--raw", "--section", name.str()});
    ASSERT_TRUE(monitor.started());
    EXPECT_EQ(monitor.readAll(), std::string(outputs.sharedBlockText, 652));
    EXPECT_EQ(monitor.wait(), 0) << monitor.errors();
}

// The section is cut short under a watching reader: the reader reports it once and goes on, and
// shows the next publication, which grows the section back.
TEST_F(MonitorRoundTrip, WatchSurvivesASectionCutShort) {
    EXPECT_FALSE(publishWeights(state, outputs));
    MonitorProcess monitor({"--watch", "--raw", "--section", name.str()});
    expectWatchedBlock(monitor);

    ASSERT_TRUE(test::cutSection(name.str(), 100));
    const std::string report = monitor.readErrorsUntil("has become smaller");
    EXPECT_NE(report.find("has become smaller than 1024 bytes"), std::string::npos) << report;

    state.levelL = 6.0;
    EXPECT_FALSE(publishWeights(state, outputs));
    // (The reader may catch the grown section before the text is in it, and print that first.)
    const std::string next = sectionText() + '\0';
    EXPECT_NE(monitor.readOutputUntil(next).find(next), std::string::npos);
    monitor.signal(SIGTERM);
    EXPECT_EQ(monitor.wait(), 0);  // not ended by a signal: SIGBUS would give -1
    EXPECT_EQ(countOf(monitor.errors(), "kova-monitor:"), 0);  // reported once, above
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

// Removed and made again under a watching reader: it follows the new section, as the decoder's
// other readers do, instead of going on reading the one nobody publishes into.
TEST_F(MonitorRoundTrip, WatchFollowsASectionRemovedAndMadeAgain) {
    EXPECT_FALSE(publishWeights(state, outputs));
    MonitorProcess monitor({"--watch", "--raw", "--section", name.str()});
    expectWatchedBlock(monitor);

    ASSERT_EQ(::shm_unlink(name.str().c_str()), 0);
    EXPECT_NE(monitor.readErrorsUntil("does not exist").find("does not exist"), std::string::npos);
    ASSERT_NE(reopenMovedSection(outputs), "");
    state.levelL = 7.0;
    EXPECT_FALSE(publishWeights(state, outputs));
    std::string next(outputs.sharedBlockText, strnlen(outputs.sharedBlockText, kSectionSize));
    next += '\0';
    EXPECT_NE(monitor.readOutputUntil(next).find(next), std::string::npos);
    monitor.signal(SIGTERM);
    EXPECT_EQ(monitor.wait(), 0);
}

// Only another writer puts "-nan" or "1e39" into a slot: the monitor says so once and keeps the last
// good block on show; without --watch it is an error.
TEST_F(MonitorRoundTrip, ABadBlockIsRefusedAndSaidOnce) {
    EXPECT_FALSE(publishWeights(state, outputs));
    MonitorProcess watching({"--watch", "--section", name.str()});
    ASSERT_TRUE(watching.started());
    EXPECT_NE(watching.readOutputUntil("Inter weights").find("Intra weights"), std::string::npos);
    for (const char* bad : {"-nan\n", "1e39\n"}) {
        std::memcpy(view + slotOffset(3), bad, 5);
        MonitorProcess once({"--section", name.str()});
        ASSERT_TRUE(once.started());
        EXPECT_EQ(once.wait(), 1);
        EXPECT_NE(once.errors().find("holds a bad block (slot 3 reads \"" + std::string(bad, 4) + "\\n\")"),
                  std::string::npos)
            << once.errors();
    }
    const std::string said = watching.readErrorsUntil("bad block");
    watching.signal(SIGTERM);
    EXPECT_EQ(watching.wait(), 0);
    const std::string errors = said + watching.errors();
    EXPECT_EQ(countOf(errors, "kova-monitor:"), 1) << errors;
    EXPECT_EQ(countOf(watching.readAll(), "----"), 0);  // nothing new shown
}

}  // namespace
}  // namespace kova
