// What the player sends back, read for the answers that keep a trial from being shown: kova-player's
// words and VLC's old rc status lines are faults, prompts and acknowledgements are not; the line for
// the operator depends on the trial and its time; and the retry rule of a link that is down.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/experiment/PlayerAnswers.h"
#include "core/platform/LoopbackLink.h"

namespace kova {
namespace {

TEST(PlayerAnswersTest, FaultsAreToldFromEverythingElse) {
    struct Case {
        const char* line;
        std::optional<PlayerFaultKind> kind;
    };
    using K = PlayerFaultKind;
    for (const Case& c : {
             Case{"add: cannot open C:/video/10.VOB: No such file or directory", K::cannotOpen},
             Case{"> add: cannot open C:/video/10.VOB: not a regular file\r", K::cannotOpen},
             Case{"seek 319 s is past the end of C:/video/21.VOB (30.0 s)", K::pastEnd},
             Case{"C:/video/21.VOB stopped at end (30.0 s)", K::stoppedAtEnd},
             Case{"status change: ( stop state: 4 ): End", K::stoppedAtEnd},
             Case{"status change: ( play state: 4 ): End", K::stoppedAtEnd},
             Case{"status change: ( stop state: 5 ): Error", K::cannotOpen},
             Case{"status change: ( play state: 3 )", std::nullopt},
             Case{"status change: ( new input: file:///x/C%3A/video/21.VOB )", std::nullopt},
             Case{"add: returned 0 (no error)", std::nullopt},
             Case{"> ", std::nullopt},
             Case{"KOVA player stand-in: command line interface. Type 'help' for help.", std::nullopt},
             Case{"seek: a number of seconds is needed", std::nullopt},
         }) {
        const std::optional<PlayerFault> fault = classifyPlayerAnswer(c.line);
        EXPECT_EQ(fault.has_value(), c.kind.has_value()) << c.line;
        if (fault && c.kind) {
            EXPECT_EQ(fault->kind, *c.kind) << c.line;
        }
    }
    EXPECT_EQ(classifyPlayerAnswer("> > add: cannot open X: why\r")->text, "add: cannot open X: why");
}

TEST(PlayerAnswersTest, LinesAreTakenWholeAcrossReads) {
    std::string pending;
    EXPECT_TRUE(takePlayerLines(pending, "> add: cannot ").empty());
    EXPECT_EQ(takePlayerLines(pending, "open X: why\r\n> seek 1 s is past the end of X (0.5 s)\n> "),
              (std::vector<std::string>{"> add: cannot open X: why", "> seek 1 s is past the end of X (0.5 s)"}));
    EXPECT_EQ(pending, "> ");
    takePlayerLines(pending, std::string(5000, 'x'));
    EXPECT_TRUE(pending.empty());  // a line without end cannot grow without bound
}

TEST(PlayerAnswersTest, AClipThatEndsBeforeItsTrialsTimeIsAProblemAndAfterItIsNot) {
    const PlayerFault ended{PlayerFaultKind::stoppedAtEnd, "C:/video/21.VOB stopped at end (30.0 s)"};
    EXPECT_EQ(playerFaultLine(ended, 2, 30500, 120000),
              "Trial 2 is not being shown, 30 s into the trial: the player says \"C:/video/21.VOB stopped at end (30.0 s)\"\n");
    EXPECT_FALSE(playerFaultLine(ended, 2, 120100, 120000));
    EXPECT_TRUE(playerFaultLine(ended, 1, 900000, 0));  // the training clip has no time of its own
    const PlayerFault missing{PlayerFaultKind::cannotOpen, "add: cannot open C:/video/10.VOB: No such file"};
    EXPECT_EQ(playerFaultLine(missing, 1, 0, 0),
              "Trial 1 is not being shown: the player says \"add: cannot open C:/video/10.VOB: No such file\"\n");
    EXPECT_FALSE(playerFaultLine(missing, 0, 0, 0));  // before the first trial: not a trial's fault
    const PlayerFaultNote note = playerFaultNote(missing, 3, 120);
    EXPECT_EQ(note.trial, 3);
    EXPECT_EQ(note.trialMs, 120);
    EXPECT_EQ(note.kind, PlayerFaultKind::cannotOpen);
}

TEST(PlayerAnswersTest, ALinkThatIsDownIsTriedAtMostOnceASecond) {
    LinkWatch watch;
    EXPECT_TRUE(linkAttemptDue(watch, 0));
    watch.attempted = true;
    watch.lastAttemptMs = 5000;
    EXPECT_FALSE(linkAttemptDue(watch, 5999));
    EXPECT_TRUE(linkAttemptDue(watch, 6000));
    watch.up = true;
    EXPECT_FALSE(linkAttemptDue(watch, 60000));
}

}  // namespace
}  // namespace kova
