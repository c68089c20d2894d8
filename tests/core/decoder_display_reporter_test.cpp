// The displays' reports as the editor finds them: made and removed by the display, read back by
// lookForDisplays, tied to the editor's publication by the digest, left behind by a display that was
// killed (not alive, and removed by the next display of that user), and the reader's acceptance of a
// section shared with its group.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/publish/BlockLayout.h"
#include "core/publish/DisplayReport.h"
#include "core/publish/Publisher.h"
#include "decoder/BlockReader.h"
#include "decoder/DisplayReporter.h"
#include "tests/core/PrivateSectionTest.h"
#include "tests/support/ChildProcess.h"

namespace kova {
namespace {

class DisplayReporterTest : public test::PrivateSectionTest {
protected:
    DisplayReporterTest() : PrivateSectionTest("reporter") {}
    void SetUp() override { openSection(); }
    void TearDown() override {
        for (const DisplaySighting& left : lookForDisplays(name.str())) ::shm_unlink(left.name.c_str());
    }
    std::unique_ptr<DisplayReporter> makeReporter(const std::string& program = "kova-player") {
        std::error_code error;
        std::unique_ptr<DisplayReporter> reporter = DisplayReporter::create(name.str(), program, true, error);
        EXPECT_NE(reporter, nullptr) << error.message();
        return reporter;
    }
};

TEST_F(DisplayReporterTest, TheEditorFindsWhatTheDisplayAppliedAndTheObjectGoesWithIt) {
    std::unique_ptr<DisplayReporter> reporter = makeReporter();
    ASSERT_NE(reporter, nullptr);
    // "<section>.display.<pid>.<16 hex digits>", the last part drawn anew for every report.
    const std::string pidPart = name.str() + ".display." + std::to_string(::getpid()) + ".";
    ASSERT_EQ(reporter->name().rfind(pidPart, 0), 0u) << reporter->name();
    const std::string drawn = reporter->name().substr(pidPart.size());
    EXPECT_EQ(drawn.size(), 16u);
    EXPECT_EQ(drawn.find_first_not_of("0123456789abcdef"), std::string::npos) << drawn;
    std::error_code error;
    EXPECT_NE(drawReportNamePart(error), drawn);
    EXPECT_FALSE(error);
    struct stat status {};
    ASSERT_EQ(::stat(("/dev/shm" + reporter->name()).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);  // the editor reads it, whoever it runs as

    ASSERT_FALSE(publishWeights(state, outputs));
    WeightSource source = WeightSource::forSection(name.str());
    ASSERT_EQ(source.poll(), WeightSource::Poll::changed);
    reporter->pictureShown(source, "C:/video/21.VOB frame 3", 5000);
    reporter->clipState("C:/video/21.VOB", "playing", "", 5000);
    reporter->routeTaken("coefficient route", 5000);

    const std::vector<DisplaySighting> seen = lookForDisplays(name.str());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].alive);
    ASSERT_TRUE(seen[0].report);
    const DisplayReport& r = *seen[0].report;
    EXPECT_EQ(r.program, "kova-player");
    EXPECT_EQ(r.pid, ::getpid());
    EXPECT_EQ(r.digest, outputs.publishedDigest);  // the display's digest is the editor's
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.source, "section " + name.str());
    EXPECT_EQ(r.appliedMs, 5000);
    EXPECT_EQ(r.picture, "C:/video/21.VOB frame 3");
    EXPECT_EQ(r.playback, "playing");
    EXPECT_EQ(r.route, "coefficient route");

    reporter.reset();
    EXPECT_TRUE(lookForDisplays(name.str()).empty());
}

TEST_F(DisplayReporterTest, AnotherPublicationChangesTheDigestAndValueFilesHaveTheirsToo) {
    ASSERT_FALSE(publishWeights(state, outputs));
    const std::string first = outputs.publishedDigest;
    state.levelL = 7.0;
    ASSERT_FALSE(publishWeights(state, outputs));
    EXPECT_NE(outputs.publishedDigest, first);
    EXPECT_EQ(outputs.publishedDigest.size(), kDigestLength);

    state.writeToSharedMemory = false;
    std::filesystem::create_directory("C:");
    ASSERT_FALSE(publishWeights(state, outputs));
    WeightSource files = WeightSource::forFiles("C:/");
    ASSERT_EQ(files.poll(), WeightSource::Poll::changed);
    EXPECT_EQ(files.digest(), outputs.publishedDigest);
}

TEST_F(DisplayReporterTest, AFaultIsReportedWithWhatToDoAndAnEmptySectionIsNone) {
    std::unique_ptr<DisplayReporter> reporter = makeReporter();
    ASSERT_NE(reporter, nullptr);
    WeightSource source = WeightSource::forSection(name.str());
    source.poll();  // created by the editor, nothing published yet
    reporter->weightsRead(source, 100);
    EXPECT_EQ(reporter->report().fault, "");
    EXPECT_EQ(reporter->report().digest, "");

    WeightSource elsewhere = WeightSource::forSection(name.str() + "_none");
    elsewhere.poll();
    reporter->weightsRead(elsewhere, 200);
    EXPECT_NE(reporter->report().fault.find("does not exist"), std::string::npos) << reporter->report().fault;
}

TEST_F(DisplayReporterTest, AReportLeftByAKilledDisplayIsNotAliveAndTheNextDisplayRemovesIt) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::error_code error;
        std::unique_ptr<DisplayReporter> left = DisplayReporter::create(name.str(), "kova-vlc", true, error);
        if (left) left->keepForExec();  // as if killed: the object stays
        ::_exit(left ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::vector<DisplaySighting> seen = lookForDisplays(name.str());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].alive);
    EXPECT_EQ(seen[0].report->program, "kova-vlc");

    std::unique_ptr<DisplayReporter> next = makeReporter();
    seen = lookForDisplays(name.str());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, next->name());
    EXPECT_TRUE(seen[0].alive);
}

// A launcher that runs the check and then execs the display leaves its report to the display, which
// keeps what the launcher found and the route it chose.
TEST_F(DisplayReporterTest, TheDisplayTakesOverTheReportItsLauncherLeft) {
    std::unique_ptr<DisplayReporter> launcher = makeReporter("kova-vlc");
    launcher->clipsChecked(false, "1 of 17 clips not usable: C:/video/21.VOB is missing", 10);
    launcher->routeTaken("exact route", 10);
    launcher->keepForExec();
    launcher.reset();
    std::unique_ptr<DisplayReporter> display = makeReporter("kova-vlc");
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->report().clips, "bad: 1 of 17 clips not usable: C:/video/21.VOB is missing");
    EXPECT_EQ(display->report().route, "exact route");
}

// Names another user can know in advance (every process id followed by any part it could guess)
// keep no display from reporting: its name is drawn where nobody can see it first, the planted
// objects are neither followed nor opened, and the editor finds the display by listing.
TEST_F(DisplayReporterTest, NamesAnotherUserMadeFirstKeepNoDisplayFromReporting) {
    struct stat shm {};
    if (::stat("/dev/shm", &shm) != 0 || (shm.st_mode & S_IWOTH) == 0)
        GTEST_SKIP() << "needs /dev/shm open to every user (mode 1777, as on an ordinary system) for nobody's objects";
    const std::string pidPart = "/dev/shm" + name.str() + ".display." + std::to_string(::getpid());
    // A plain object, a FIFO and a link, at the bare process id and under guessable endings.
    if (!test::runAsNobody("printf x >" + pidPart + " && mkfifo " + pidPart + ".0000000000000000 && ln -s /etc/passwd " +
                           pidPart + ".ffffffffffffffff && printf x >" + pidPart + ".0"))
        GTEST_SKIP() << "needs root and runuser to act as the user nobody";
    std::unique_ptr<DisplayReporter> reporter = makeReporter();
    ASSERT_NE(reporter, nullptr);
    const std::vector<DisplaySighting> seen = lookForDisplays(name.str());  // and the editor does not block
    ASSERT_EQ(seen.size(), 5u);
    int believed = 0;
    for (const DisplaySighting& sighting : seen) {
        if (!sighting.trusted) {
            EXPECT_EQ(sighting.ownerName, "nobody") << sighting.name;
            EXPECT_FALSE(sighting.report) << sighting.name;
            continue;
        }
        ++believed;
        EXPECT_EQ(sighting.name, reporter->name());
        EXPECT_TRUE(sighting.alive);
        ASSERT_TRUE(sighting.report);
        EXPECT_EQ(sighting.report->pid, ::getpid());
    }
    EXPECT_EQ(believed, 1);
    for (const char* end : {"", ".0000000000000000", ".ffffffffffffffff", ".0"}) ::unlink((pidPart + end).c_str());
}

// Thousands of objects another user plants beside the section: a search names the first few of
// them and counts the rest, while the believed display among them is read anew at every look.
TEST_F(DisplayReporterTest, ASearchNamesAFewPlantedObjectsCountsTheRestAndFollowsTheDisplay) {
    struct stat shm {};
    if (::stat("/dev/shm", &shm) != 0 || (shm.st_mode & S_IWOTH) == 0)
        GTEST_SKIP() << "needs /dev/shm open to every user (mode 1777, as on an ordinary system) for nobody's objects";
    const std::string planted = "/dev/shm" + name.str() + ".display.";
    if (!test::runAsNobody("for i in $(seq 1000 1999); do : >" + planted + "$i; done"))
        GTEST_SKIP() << "needs root and runuser to act as the user nobody";
    std::unique_ptr<DisplayReporter> reporter = makeReporter();
    ASSERT_NE(reporter, nullptr);
    DisplaySearch search(name.str());
    for (int look = 0; look < 3; ++look) {
        reporter->clipState("C:/video/1" + std::to_string(look) + ".VOB", "playing", "", 100 + look);
        const std::vector<DisplaySighting> seen = search.look();
        ASSERT_EQ(seen.size(), kIgnoredReportsNamed + 1) << "look " << look;
        EXPECT_EQ(search.ignoredUnnamed(), 1000u - kIgnoredReportsNamed);
        std::vector<std::string> ignored;
        for (const DisplaySighting& sighting : seen) {
            if (!sighting.trusted) {
                ignored.push_back(sighting.name);
                EXPECT_EQ(sighting.ownerName, "nobody");
                continue;
            }
            EXPECT_EQ(sighting.name, reporter->name());
            ASSERT_TRUE(sighting.report);
            EXPECT_EQ(sighting.report->clip, "C:/video/1" + std::to_string(look) + ".VOB");
        }
        // The same names at every look, so that each is said once.
        EXPECT_EQ(ignored.front(), name.str() + ".display.1000");
        EXPECT_EQ(ignored.back(), name.str() + ".display.1015");
    }
    // Gone ones are forgotten, new ones found.
    for (int i = 1000; i < 1990; ++i) ::unlink((planted + std::to_string(i)).c_str());
    ASSERT_TRUE(test::runAsNobody(": >" + planted + "0"));
    EXPECT_EQ(search.look().size(), 11u + 1u);
    EXPECT_EQ(search.ignoredUnnamed(), 0u);
    for (int i = 1990; i < 2000; ++i) ::unlink((planted + std::to_string(i)).c_str());
    ::unlink((planted + "0").c_str());
}

// Our own FIFO at a report's name: the editor neither blocks on it nor takes it for a report.
TEST_F(DisplayReporterTest, AFifoAtAReportsNameIsNamedNotRead) {
    const std::string reportFile = "/dev/shm" + name.str() + ".display." + std::to_string(::getpid()) + ".0";
    ASSERT_EQ(::mkfifo(reportFile.c_str(), 0600), 0);
    std::unique_ptr<DisplayReporter> reporter = makeReporter();
    ASSERT_NE(reporter, nullptr);
    const std::vector<DisplaySighting> seen = lookForDisplays(name.str());
    ASSERT_EQ(seen.size(), 2u);
    const DisplaySighting& fifo = seen[0].name == reporter->name() ? seen[1] : seen[0];
    EXPECT_FALSE(fifo.report);
    EXPECT_EQ(fifo.unreadable, "not a shared-memory object");
    ::unlink(reportFile.c_str());
}

// Another user's section is read when it is shared with a group of the reader on purpose (mode
// 0640), and refused otherwise, with what to do.
TEST_F(DisplayReporterTest, ASectionSharedWithOurGroupIsReadAndAnotherUsersIsRefusedWithTheFix) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the section to another user";
    ASSERT_FALSE(publishWeights(state, outputs));
    const int fd = ::shm_open(name.str().c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, 65534, ::getegid()), 0);  // nobody's, in our group
    struct Case {
        mode_t mode;
        bool read;
        const char* why;  // with the owner and the mode after it
    };
    const char* const notShared = "belongs to another user; it belongs to nobody (mode ";
    // One others may write is said as such: its weights could be anyone's.
    const char* const writable = "can be written by users other than its owner, so its weights could be anyone's; it "
                                 "belongs to nobody (mode ";
    for (const Case c : {Case{0640, true, ""}, Case{0644, false, notShared}, Case{0660, false, writable},
                         Case{0666, false, writable}, Case{0600, false, notShared}}) {
        ASSERT_EQ(::fchmod(fd, c.mode), 0);
        WeightSource source = WeightSource::forSection(name.str());
        EXPECT_EQ(source.poll() == WeightSource::Poll::changed, c.read) << std::oct << c.mode;
        if (!c.read) {
            EXPECT_NE(source.detail().find(c.why), std::string::npos) << source.detail();
            EXPECT_NE(source.detail().find("--section-group"), std::string::npos) << source.detail();
        }
    }
    ::close(fd);
}

// The advice names the group to make and everyone who must be in it: the display's user, and the
// section's owner too unless root (the editor gives the section to the group, which only root or
// a member may do), with the commands; and it fits a display report's value beside the problem.
TEST(SectionAccessTest, TheAdviceSaysWhichGroupToMakeAndWhoMustBeInIt) {
    EXPECT_EQ(sectionSharingAdvice("root", true, "nobody"),
              "run this display as root, or share the section: as root make a group with nobody in it (groupadd "
              "kova; usermod -aG kova nobody), then start the editor with --section-group kova");
    EXPECT_EQ(sectionSharingAdvice("alice", false, "nobody"),
              "run this display as alice, or share the section: as root make a group with nobody and alice in it "
              "(groupadd kova; usermod -aG kova nobody; usermod -aG kova alice; alice logs in again), then start "
              "the editor with --section-group kova");
    const std::string longest = "cannot read section /mpeg_variables_0123456789abcdef: Permission denied; it belongs to "
                                "operator01 (mode 0600): " +
                                sectionSharingAdvice("operator01", false, "videouser01");
    EXPECT_LE(longest.size(), kDisplayReportValueLimit) << longest;
}

}  // namespace
}  // namespace kova
