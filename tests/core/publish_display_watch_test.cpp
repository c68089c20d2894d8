// The editor's watch over the displays, on reports made by hand and a clock of the test's own: in
// step while a display applies weights current within the last 3 s, out of step said once with why,
// a trial with no picture or a clip problem said, a display that has gone said once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/publish/DisplayReport.h"
#include "core/publish/DisplayTrust.h"
#include "core/publish/DisplayWatch.h"

namespace kova {
namespace {

DisplaySighting sighting(const std::string& name, DisplayReport report, bool alive = true) {
    DisplaySighting s;
    s.name = name;
    s.ownerName = "op";
    s.report = std::move(report);
    s.alive = alive;
    return s;
}

DisplayReport vlc(const std::string& digest, int64_t readMs, int64_t appliedMs = 0) {
    DisplayReport r;
    r.program = "kova-vlc";
    r.pid = 4711;
    r.source = "section /mpeg_variables";
    r.showsClips = true;
    r.digest = digest;
    r.readMs = readMs;
    r.appliedMs = appliedMs;
    return r;
}

std::vector<std::string> texts(const std::vector<DisplayLine>& lines) {
    std::vector<std::string> result;
    for (const DisplayLine& line : lines) result.push_back((line.problem ? "!" : "") + line.text);
    return result;
}

using Lines = std::vector<std::string>;

TEST(DisplayWatchTest, ADisplayThatFollowsThePublicationsStaysInStepHoweverFastTheyCome) {
    DisplayWatch watch;
    Lines said;
    // A publication every 100 ms; the display has read the one before the last at each look.
    std::string previous = "00000000";
    for (int64_t ms = 1000; ms <= 20000; ms += 100) {
        const std::string digest = std::to_string(ms);
        watch.published(digest, ms);
        for (const std::string& line : texts(watch.look({sighting("/v.display.1", vlc(previous, ms, ms))}, {}, ms)))
            said.push_back(line);
        previous = digest;
    }
    EXPECT_EQ(said, Lines{"Display kova-vlc (pid 4711, user op): applying the current weights"});
}

TEST(DisplayWatchTest, ADisplayThatStopsReadingIsSaidOnceThreeSecondsAfterThePublicationItMissed) {
    DisplayWatch watch;
    watch.published("aaaa", 0);
    EXPECT_EQ(texts(watch.look({sighting("/v.display.1", vlc("aaaa", 100, 100))}, {}, 100)),
              Lines{"Display kova-vlc (pid 4711, user op): applying the current weights"});
    watch.published("bbbb", 1000);
    // It keeps reporting the old weights (read long ago) while publications go on.
    Lines said;
    for (int64_t ms = 1500; ms <= 9000; ms += 500) {
        if (ms % 2000 == 0) watch.published(std::to_string(ms), ms);
        for (const std::string& line : texts(watch.look({sighting("/v.display.1", vlc("aaaa", 100, ms))}, {}, ms)))
            said.push_back(std::to_string(ms) + " " + line);
    }
    // Said once: the line does not change with the time that goes by.
    EXPECT_EQ(said, Lines{"4000 !Display kova-vlc (pid 4711, user op) has not applied the current weights for 3 s: it has stopped "
                          "reading the weights"});
}

TEST(DisplayWatchTest, TheReasonIsTheDisplaysFaultOrThatItReadsOtherWeights) {
    struct Case {
        const char* what;
        DisplayReport report;
        std::string expected;
    };
    // A display that applied weights once and then fails (a section made again) gets the step's time.
    DisplayReport denied = vlc("zzzz", 0);
    denied.fault = "cannot read section /mpeg_variables: Permission denied";
    DisplayReport elsewhere = vlc("cccc", 9900, 9900);
    DisplayReport never = vlc("", 0);
    const std::string head = "!Display kova-vlc (pid 4711, user op) has not applied the current weights for 3 s: ";
    for (const Case& c : {Case{"a fault", denied, head + "cannot read section /mpeg_variables: Permission denied"},
                          Case{"other weights", elsewhere,
                               head + "it applies other weights than this editor publishes (it reads the section "
                                      "/mpeg_variables)"},
                          Case{"nothing read", never, head + "it has not read any weights"}}) {
        DisplayWatch watch;
        watch.published("aaaa", 0);
        EXPECT_TRUE(watch.look({sighting("/v.display.1", c.report)}, {}, 6000).empty()) << c.what;
        EXPECT_EQ(texts(watch.look({sighting("/v.display.1", c.report)}, {}, 10000)), Lines{c.expected}) << c.what;
    }
}

// Editor as root, display as another user: the section cannot be read from the display's start,
// before anything is published or after. Waiting mends nothing, so the first look says it, once.
TEST(DisplayWatchTest, AFaultOfADisplayThatNeverAppliedWeightsIsSaidAtTheFirstLook) {
    for (const bool publishedBefore : {false, true}) {
        DisplayWatch watch;
        if (publishedBefore) watch.published("aaaa", 0);
        DisplayReport denied = vlc("", 500);
        denied.fault = "cannot read section /mpeg_variables: Permission denied";
        Lines said;
        for (int64_t ms = 1000; ms <= 6000; ms += 250)
            for (const std::string& line : texts(watch.look({sighting("/v.display.1", denied)}, {}, ms)))
                said.push_back(std::to_string(ms) + " " + line);
        EXPECT_EQ(said, Lines{"1000 !Display kova-vlc (pid 4711, user op) has not applied any weights: cannot read section "
                              "/mpeg_variables: Permission denied"})
            << publishedBefore;
    }
}

TEST(DisplayWatchTest, ADisplayThatHasGoneIsSaidOnceAndALeftoverIsNoNews) {
    DisplayWatch watch;
    const DisplaySighting player = sighting("/v.display.1", vlc("", 0));
    EXPECT_EQ(texts(watch.look({player, sighting("/v.display.9", vlc("", 0), false)}, {}, 0)),
              Lines{"Display kova-vlc (pid 4711, user op): ready, nothing published yet"});
    EXPECT_EQ(texts(watch.look({sighting("/v.display.1", vlc("", 0), false)}, {}, 500)),
              Lines{"!Display kova-vlc (pid 4711, user op) has gone"});
    EXPECT_TRUE(watch.look({}, {}, 1000).empty());
    EXPECT_TRUE(watch.lines().empty());
}

TEST(DisplayWatchTest, SeveralDisplaysHaveALineEach) {
    DisplayWatch watch;
    watch.published("aaaa", 0);
    DisplayReport preview = vlc("aaaa", 4000);
    preview.program = "kova-preview";
    preview.pid = 12;
    preview.showsClips = false;
    watch.look({sighting("/v.display.12", preview), sighting("/v.display.4711", vlc("aaaa", 4000))}, {}, 4000);
    EXPECT_EQ(texts(watch.lines()), (Lines{"Display kova-preview (pid 12, user op): applying the current weights",
                                          "Display kova-vlc (pid 4711, user op): has the current weights, no clip playing"}));
}

TEST(DisplayWatchTest, DuringATrialAPlayerMustShowPicturesAndHaveNoProblemWithTheClip) {
    const ShowingTrial trial{2, 10000, 130000};
    DisplayReport playing = vlc("aaaa", 14000, 14000);
    DisplayReport frozen = vlc("aaaa", 14000, 10500);
    frozen.playback = "stopped at end";
    DisplayReport failed = vlc("aaaa", 14000, 0);
    failed.clipProblem = "cannot open C:/video/21.VOB: No such file or directory";
    failed.clipProblemMs = 10100;
    DisplayReport earlier = failed;
    earlier.clipProblemMs = 9000;  // a problem of the trial before
    earlier.appliedMs = 14000;
    // A display that names its route says it while in step; a problem is said of the display.
    DisplayReport exact = playing;
    exact.route = "exact route";
    DisplayReport exactFailed = failed;
    exactFailed.route = "exact route";
    struct Case {
        DisplayReport report;
        std::string expected;
    };
    for (const Case& c :
         {Case{playing, "Display kova-vlc (pid 4711, user op): applying the current weights"},
          Case{frozen, "!Display kova-vlc (pid 4711, user op) has shown no picture for 3 s (trial 2): the clip is stopped at end"},
          Case{failed, "!Display kova-vlc (pid 4711, user op): cannot open C:/video/21.VOB: No such file or directory (trial 2)"},
          Case{earlier, "Display kova-vlc (pid 4711, user op): applying the current weights"},
          Case{exact, "Display kova-vlc (pid 4711, user op), exact route: applying the current weights"},
          Case{exactFailed, "!Display kova-vlc (pid 4711, user op): cannot open C:/video/21.VOB: No such file or directory (trial 2)"}}) {
        DisplayWatch watch;
        watch.published("aaaa", 0);
        EXPECT_EQ(texts(watch.look({sighting("/v.display.1", c.report)}, trial, 14000)), Lines{c.expected});
    }
    // After the trial's end, a player without pictures is no problem.
    DisplayWatch after;
    after.published("aaaa", 0);
    EXPECT_EQ(texts(after.look({sighting("/v.display.1", vlc("aaaa", 140000, 120000))}, trial, 140000)),
              Lines{"Display kova-vlc (pid 4711, user op): has the current weights, no clip playing"});
}

TEST(DisplayReportTest, TheTextGoesBothWaysAndCutsWhatWouldBreakIt) {
    DisplayReport r = vlc("0123abcd", 17, 18);
    r.started = 123456;
    r.fault = "two\nlines";
    r.picture = std::string(2000, 'x');
    r.clips = clipsCheckText(true, "all 17 clips ready");
    const std::string text = formatDisplayReport(r);
    EXPECT_LT(text.size(), kDisplayReportSize);
    EXPECT_NE(text.find("picture=" + std::string(kDisplayReportValueLimit, 'x') + "\n"), std::string::npos);
    const std::optional<DisplayReport> back = parseDisplayReport(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fault, "two");
    EXPECT_EQ(back->digest, "0123abcd");
    EXPECT_EQ(back->started, 123456u);
    EXPECT_EQ(back->readMs, 17);
    EXPECT_TRUE(clipsCheckOk(back->clips));
    EXPECT_EQ(clipsCheckSummary(back->clips), "all 17 clips ready");
    // The route is a name: cut short, so that every value at its longest still fits the object.
    r.route = "picture route";
    EXPECT_EQ(parseDisplayReport(formatDisplayReport(r))->route, "picture route");
    r.route = std::string(100, 'r');
    EXPECT_EQ(parseDisplayReport(formatDisplayReport(r))->route, std::string(kDisplayReportRouteLimit, 'r'));
    for (std::string* value : {&r.program, &r.source, &r.digest, &r.fault, &r.picture, &r.playback, &r.clip,
                               &r.clipProblem, &r.clips})
        *value = std::string(2000, 'v');
    EXPECT_LT(formatDisplayReport(r).size(), kDisplayReportSize);
    EXPECT_FALSE(parseDisplayReport("something else\npid=1\n"));
    EXPECT_EQ(parseDisplayReport(std::string(kDisplayReportHeading) + "\npid=12x\nprogram=p\n")->pid, 0);
}

// Whose reports are believed: the editor's own user, root, and with a shared section the members of
// its group; anyone else's is not, whatever it says.
TEST(DisplayTrustTest, OnlyTheEditorsUserRootAndTheSharingGroupAreBelieved) {
    struct Case {
        const char* what;
        ReportOwnerFacts facts;
        ReportTrust trust;
    };
    const uid_t editor = 1000, other = 1001;
    const gid_t lab = 300, users = 100;
    for (const Case& c : {
             Case{"the editor's own", {editor, editor, std::nullopt, {}}, ReportTrust::trusted},
             Case{"root's", {0, editor, std::nullopt, {}}, ReportTrust::trusted},
             Case{"root's, the editor root", {0, 0, std::nullopt, {}}, ReportTrust::trusted},
             Case{"another user's, no group", {other, editor, std::nullopt, {lab, users}}, ReportTrust::ignored},
             Case{"another user's, not in the group", {other, editor, lab, {users}}, ReportTrust::ignored},
             Case{"another user's, no groups known", {other, editor, lab, {}}, ReportTrust::ignored},
             Case{"a group member's", {other, editor, lab, {users, lab}}, ReportTrust::trusted},
             Case{"a member's, the editor root", {other, 0, lab, {lab}}, ReportTrust::trusted},
             Case{"another user's, the editor root", {other, 0, std::nullopt, {lab}}, ReportTrust::ignored},
         }) {
        EXPECT_EQ(trustReport(c.facts), c.trust) << c.what;
    }
}

// A report not believed is said once, as ignored, and is none of the displays: not in the lines
// the set-up check reads, never a problem (so never in the run record), however it reads.
TEST(DisplayWatchTest, AReportNotBelievedIsSaidOnceAndGoesNoFurther) {
    DisplayWatch watch;
    watch.published("cafe0001", 1000);
    DisplaySighting fake = sighting("/mpeg_variables.display.99", vlc("cafe0001", 1000, 1000));
    fake.trusted = false;
    fake.ownerName = "nobody";
    const DisplaySighting own = sighting("/mpeg_variables.display.4711", vlc("cafe0001", 1000, 1000));
    const ShowingTrial trial{1, 900};
    EXPECT_EQ(texts(watch.look({fake}, trial, 1000)),
              Lines{"Display report /mpeg_variables.display.99 ignored: a report of user nobody (only this user's, "
                    "root's and, with --section-group GROUP, the group members' are believed)"});
    EXPECT_TRUE(watch.lines().empty());
    for (int64_t ms = 1500; ms <= 9000; ms += 500) {
        const Lines said = texts(watch.look({fake, own}, trial, ms));
        for (const std::string& line : said) EXPECT_EQ(line.find("display.99"), std::string::npos) << line;
    }
    ASSERT_EQ(watch.lines().size(), 1u);
    EXPECT_EQ(watch.lines()[0].display, own.name);
    // Gone and back: said again, once.
    EXPECT_TRUE(watch.look({own}, trial, 9500).empty());
    EXPECT_EQ(watch.look({fake, own}, trial, 10000).size(), 1u);
}

}  // namespace
}  // namespace kova
