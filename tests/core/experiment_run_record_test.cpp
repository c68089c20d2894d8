// The run record beside the results file: its lines as the trial flow writes them over a whole run
// (with a fake player, window and clocks), a trial ended early, player faults, a change of sequence,
// and the end of the run by the window or a signal; and its pieces (times with their zone, values).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TrialFlowFixture.h"
#include "core/Version.h"
#include "core/experiment/RunRecord.h"
#include "core/experiment/TrialTables.h"
#include "core/startup/Startup.h"

namespace kova {
namespace {

using test::readWholeFile;
using test::TrialFlowTest;

// The local time zone for a test, and back after it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

// A record line's fields: its kind (the first field) and every key with its values, in order.
struct RecordFields {
    std::string kind;
    std::string kindValue;
    std::multimap<std::string, std::string> values;
    std::string operator[](const std::string& key) const {
        auto it = values.find(key);
        return it == values.end() ? std::string("<none>") : it->second;
    }
};

RecordFields fieldsOf(const std::string& line) {
    RecordFields fields;
    std::istringstream in(line);
    std::string field;
    bool first = true;
    while (std::getline(in, field, '\t')) {
        const std::size_t equals = field.find('=');
        const std::string key = field.substr(0, equals), value = field.substr(equals + 1);
        if (first) {
            fields.kind = key;
            fields.kindValue = value;
            first = false;
        }
        fields.values.emplace(key, value);
    }
    return fields;
}

// The line of text that begins with start; empty when none does.
std::string lineWith(const std::string& text, const std::string& start) {
    const std::size_t at = text.rfind("\n" + start, std::string::npos);
    if (at == std::string::npos) return text.rfind(start, 0) == 0 ? text.substr(0, text.find('\n')) : std::string();
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of the record after its header (those whose first field is not a header key).
std::vector<RecordFields> bodyOf(const std::string& record) {
    std::vector<RecordFields> body;
    for (const std::string& line : linesOf(record)) {
        RecordFields fields = fieldsOf(line);
        if (fields.kind == "trial" || fields.kind == "sequence_change" || fields.kind == "fault" ||
            fields.kind == "run_end")
            body.push_back(std::move(fields));
    }
    return body;
}

TEST(RunRecord, TimesCarryTheirZoneAndValuesAreEscaped) {
    {
        ScopedTimeZone zone("Europe/Berlin");
        // 2025-06-01 08:00:00.120 UTC: summer time in Berlin.
        EXPECT_EQ(wallClockText(1'748'764'800'120'999), "2025-06-01T10:00:00.120+02:00");
        EXPECT_EQ(timeZoneName(1'748'764'800'120'999), "CEST");
        EXPECT_EQ(wallClockText(1'735'689'600'000'000), "2025-01-01T01:00:00.000+01:00");
    }
    {
        ScopedTimeZone zone("UTC");
        EXPECT_EQ(wallClockText(1'748'764'800'000'000), "2025-06-01T08:00:00.000+00:00");
        EXPECT_EQ(wallClockText(-1'500), "1969-12-31T23:59:59.998+00:00");
    }
    EXPECT_EQ(recordValue("a\tb\nc\\d\re"), "a\\tb\\nc\\\\d\\re");
    EXPECT_EQ(runRecordPath("S01"), "S01.run");
}

TEST(RunRecord, TheHeaderHoldsTheMachineTheSettingsAndBothMatrices) {
    EnhancementState state;
    PublicationOutputs outputs;
    prepareStartupState(state);
    outputs.sectionName = "/mpeg_variables_x";
    state.factorK = 2.25;
    windowCell(state, kInter, 7, 7) = 5.4;
    RunRecordHeader header;
    header.startedMicros = 1'748'764'800'000'000;
    header.host = "lab\tpc";
    header.user = "op (uid 1000)";
    header.dataFolder = "/home/op/KOVA";
    header.resultsFile = header.subjectId = "S 01";
    header.sequence = 7;
    header.playerAddress = "localhost:4000";
    header.playerAnswer = "not reached: Connection refused";
    header.clipChecks = {{"Display kova-player (pid 12)", "ok: all 17 clips ready"},
                         {"Display kova-vlc (pid 13)", "bad: 1 of 17 clips not usable: C:/video/21.VOB is missing"}};
    header.displays = {"Display kova-player (pid 12), exact route", "Display kova-vlc (pid 13), picture route"};
    header.studyName = "small\tlab";
    header.studyVersion = "2";
    header.studyDigest = "0a1b2c3d";
    header.studyCopy = "S 01.study";
    ScopedTimeZone zone("UTC");
    const std::string text = runRecordHeaderText(header, state, outputs);
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "run_record_format=2");
    EXPECT_EQ(lines[1], "program=KOVA Matrix Editor");
    EXPECT_EQ(lines[2], std::string("version=") + KOVA_VERSION);
    for (const char* line :
         {"started=2025-06-01T08:00:00.000+00:00", "time_zone=UTC", "host=lab\\tpc", "user=op (uid 1000)",
          "data_folder=/home/op/KOVA", "results_file=S 01", "subject_id=S 01", "sequence=7",
          "study=small\\tlab", "study_version=2", "study_digest=0a1b2c3d", "study_file=S 01.study",
          "section=/mpeg_variables_x (not open)", "output=shared section", "player=localhost:4000",
          "player_answer=not reached: Connection refused",
          "clip_check=ok: all 17 clips ready (Display kova-player (pid 12)); bad: 1 of 17 clips not usable: "
          "C:/video/21.VOB is missing (Display kova-vlc (pid 13))",
          "display_routes=Display kova-player (pid 12), exact route; Display kova-vlc (pid 13), picture route",
          "L=1", "k=2.25", "smoothed_mode=no", "zero_unmodified=no",
          "change_both=yes", "enhance_chroma=no", "logging=yes", "region=corner top left", "split_x=0", "split_y=0",
          "ring_width=0", "intra_row_1=1 1 1 2 2 2 1 1", "intra_row_2=1 1 2 2 3 2 1 1",
          "intra_row_8=1 1 1 1 1 1 1 1", "inter_row_4=2 2 2 3 2 1 1 1", "inter_row_8=1 1 1 1 1 1 1 5.4"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << text;
    // Every record is one "key=value" line.
    for (const std::string& line : lines) EXPECT_EQ(fieldsOf(line).values.size(), 1u) << line;
    EXPECT_EQ(lines.size(), 48u);
    // No display had checked them, none was seen: said so, not left empty.
    header.clipChecks.clear();
    header.displays.clear();
    const std::string bare = runRecordHeaderText(header, state, outputs);
    EXPECT_NE(bare.find("\nclip_check=no display had checked the clips\n"), std::string::npos);
    EXPECT_NE(bare.find("\ndisplay_routes=no display of clips seen\n"), std::string::npos);
}

TEST(RunRecord, MachineFactsNameThisHostUserAndFolder) {
    test::TemporaryWorkDir dir;
    RunRecordHeader header;
    fillMachineFacts(header);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(header.host, host);
    EXPECT_NE(header.user.find("(uid " + std::to_string(::geteuid()) + ")"), std::string::npos) << header.user;
    EXPECT_EQ(header.dataFolder, dir.path().string());
}

// A whole run: the header (with what the player answered), one line per trial as it ends (the
// untimed training trial by the next Proceed, the test trials by their timer at 120 s), then the
// run's end; the results and the run log keep exactly their own lines.
TEST_F(TrialFlowTest, AWholeRunIsRecordedTrialByTrial) {
    prepareStartupState(state);
    flow().notePlayerAnswer("connected");
    std::vector<int64_t> starts;
    for (int n = 1; n <= kTrialsPerRun; ++n) {
        proceed();
        starts.push_back(clock.wallMicros());
        if (n == 1) {
            clock.micros += 30'000'000;  // training for 30 s, then the next Proceed
            continue;
        }
        runTimerOut();
    }
    const std::string header = window.runRecord.substr(0, window.runRecord.find("\ntrial=") + 1);
    EXPECT_NE(header.find("\nplayer_answer=connected\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\nsubject_id=S01\nsequence=1\n"), std::string::npos) << header;
    // The settings as the operator left them, before trial 1 set its own.
    EXPECT_NE(header.find("\nL=1\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\nregion=corner top left\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\nstarted=" + wallClockText(starts[0] - 350'000) + "\n"), std::string::npos) << header;

    const std::vector<RecordFields> body = bodyOf(window.runRecord);
    ASSERT_EQ(body.size(), static_cast<std::size_t>(kTrialsPerRun + 1)) << window.runRecord;
    for (int n = 1; n <= kTrialsPerRun; ++n) {
        SCOPED_TRACE(n);
        const RecordFields& trial = body[static_cast<std::size_t>(n - 1)];
        const bool training = n == 1;
        EXPECT_EQ(trial.kind, "trial");
        EXPECT_EQ(trial["trial"], std::to_string(n));
        EXPECT_EQ(trial["clip"], std::to_string(SequenceTable[0].videos[static_cast<std::size_t>(n - 1)]));
        EXPECT_EQ(trial["sequence"], "1");
        const int64_t start = starts[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(trial["start"], wallClockText(start));
        EXPECT_EQ(trial["end"], wallClockText(start + (training ? 30'000'000 : 120'000'000)));
        EXPECT_EQ(trial["planned_s"], training ? "untimed" : "120.000");
        EXPECT_EQ(trial["actual_s"], training ? "30.000" : "120.000");
        EXPECT_EQ(trial["ended"], training ? "Proceed" : "timer");
        EXPECT_EQ(trial["faults"], "0");
        EXPECT_EQ(trial.values.count("fault"), 0u);
        // The region each trial set up: the ring trials switch to a corner on their schedule.
        const bool ring = lineWith(window.results, "n=" + std::to_string(n) + ",").find(",ring=yes,") != std::string::npos;
        EXPECT_EQ(trial["region"], ring ? "ring, width 10; a corner 1 s in every 3 s" : "corner bottom left, x 100, y 0");
        EXPECT_EQ(trial["displays"], "0");  // none reported here
    }
    EXPECT_NE(header.find("\nclip_check=no display had checked the clips\n"), std::string::npos) << header;
    const RecordFields& end = body.back();
    EXPECT_EQ(end.kind, "run_end");
    EXPECT_EQ(end.kindValue, "complete");
    EXPECT_EQ(end["trials"], "17");
    // Closing the window afterwards adds nothing.
    const std::string done = window.runRecord;
    flow().endRun("window closed");
    EXPECT_EQ(window.runRecord, done);

    // The results file and the run log hold their own lines only.
    EXPECT_EQ(window.results.find("trial="), std::string::npos);
    outputs.runLog.close();
    const std::string log = readWholeFile(dir.file("run.log"));
    EXPECT_EQ(log.find("trial="), std::string::npos);
    EXPECT_EQ(log.find("run_end"), std::string::npos);
}

// A running test trial cut short by Proceed: said on screen, recorded as ended early with its
// actual length; the untimed training trial's end by Proceed is its normal one.
TEST_F(TrialFlowTest, ATrialEndedEarlyByProceedIsRecordedAndSaid) {
    proceed();
    EXPECT_FALSE(flow().testTrialRunning());  // training: Proceed is its end
    proceed();
    EXPECT_TRUE(flow().testTrialRunning());
    clock.micros += 62'345'000;
    proceed();
    EXPECT_NE(window.status.find("Trial 2 ended early by Proceed, at 62.3 s of 120 s.\n"), std::string::npos)
        << window.status;
    const std::vector<RecordFields> body = bodyOf(window.runRecord);
    ASSERT_EQ(body.size(), 2u);
    EXPECT_EQ(body[0]["ended"], "Proceed");
    EXPECT_EQ(body[1]["trial"], "2");
    EXPECT_EQ(body[1]["ended"], "early by Proceed");
    EXPECT_EQ(body[1]["planned_s"], "120.000");
    EXPECT_EQ(body[1]["actual_s"], "62.345");
    // Once its timer has ended it, a trial is no longer cut short by the next Proceed.
    runTimerOut();
    EXPECT_FALSE(flow().testTrialRunning());
    EXPECT_EQ(bodyOf(window.runRecord).back()["ended"], "timer");
}

// The Subject No. changed between trials: said in the status view and recorded; the results header
// keeps the first sequence, the trial lines name the one each trial ran.
TEST_F(TrialFlowTest, ASequenceChangeIsSaidAndRecorded) {
    for (int n = 1; n <= 4; ++n) proceed("1");
    proceed("7");
    EXPECT_NE(window.status.find("Sequence 7 from trial 5 on\n"), std::string::npos) << window.status;
    EXPECT_EQ(window.results.substr(0, 20), "sID=S01\nsequence=1\nn");
    proceed("7");
    flow().endRun("window closed");
    const std::vector<RecordFields> body = bodyOf(window.runRecord);
    ASSERT_EQ(body.size(), 8u) << window.runRecord;
    EXPECT_EQ(body[3]["trial"], "4");
    EXPECT_EQ(body[4].kind, "sequence_change");
    EXPECT_EQ(body[4].kindValue, "7");
    EXPECT_EQ(body[4]["from_trial"], "5");
    EXPECT_EQ(body[5]["trial"], "5");
    EXPECT_EQ(body[5]["sequence"], "7");
    EXPECT_EQ(body[5]["clip"], std::to_string(SequenceTable[6].videos[4]));
    EXPECT_EQ(body[7].kindValue, "ended at trial 6 of 17 by window closed");
}

// Player faults go with the trial they happened in: a link lost at a trial's stop, then a player
// no longer there at the next trial starts; a fault between trials is a line of its own.
TEST_F(TrialFlowTest, PlayerFaultsGoWithTheirTrial) {
    player.linesBeforeLoss = 10;  // trial 1: 5 lines, trial 2: 5 lines, then its stop is lost
    proceed();
    proceed();
    runTimerOut();
    flow().noteTrialFault("the player said: busy");  // between trials 2 and 3
    proceed();
    flow().endRun("signal SIGTERM");
    const std::vector<RecordFields> body = bodyOf(window.runRecord);
    ASSERT_EQ(body.size(), 5u) << window.runRecord;
    EXPECT_EQ(body[0]["faults"], "0");
    EXPECT_EQ(body[1]["faults"], "1");
    EXPECT_EQ(body[1]["fault"], "lost the connection to the player at \"stop\": Connection reset by peer");
    EXPECT_EQ(body[1]["ended"], "timer");
    EXPECT_EQ(body[2].kind, "fault");
    EXPECT_EQ(body[2].kindValue, "the player said: busy");
    EXPECT_EQ(body[2]["after_trial"], "2");
    EXPECT_EQ(body[3]["trial"], "3");
    EXPECT_EQ(body[3]["fault"], "the player is not connected: clip 22 was not shown");
    EXPECT_EQ(body[3]["ended"], "signal SIGTERM");
    EXPECT_EQ(body[4].kindValue, "ended at trial 3 of 17 by signal SIGTERM");
    EXPECT_EQ(body[4]["trials"], "3");
}

// The player's own answers (PlayerAnswers.h) heard during a run: those that keep a trial from being
// shown are said once a trial for each kind and kept in that trial's line; a clip ending after its
// trial's time is no fault; an answer heard between trials gets its own line.
TEST_F(TrialFlowTest, PlayerAnswersThatKeepATrialFromBeingShownGoWithTheirTrial) {
    const PlayerFault cannotOpen{PlayerFaultKind::cannotOpen, "add: cannot open C:/video/21.VOB: No such file or directory"};
    const PlayerFault ended{PlayerFaultKind::stoppedAtEnd, "C:/video/22.VOB stopped at end (30.0 s)"};
    EXPECT_FALSE(flow().hearPlayerFault(cannotOpen)) << "before the run";
    proceed();
    proceed();  // trial 2, clip 21
    EXPECT_EQ(flow().hearPlayerFault(cannotOpen),
              "Trial 2 is not being shown: the player says \"" + cannotOpen.text + "\"\n");
    EXPECT_FALSE(flow().hearPlayerFault(cannotOpen)) << "said once a trial";
    runTimerOut();
    proceed();  // trial 3, clip 22: it ends 30 s in, then again (a clip replayed) after its time
    clock.micros += 30'000'000;
    EXPECT_EQ(flow().hearPlayerFault(ended),
              "Trial 3 is not being shown, 30 s into the trial: the player says \"" + ended.text + "\"\n");
    runTimerOut();
    EXPECT_FALSE(flow().hearPlayerFault(ended)) << "a clip that ends after its trial's time";
    EXPECT_TRUE(flow().hearPlayerFault(cannotOpen)) << "between trials 3 and 4";
    ASSERT_EQ(flow().playerFaults().size(), 3u);
    EXPECT_EQ(flow().playerFaults()[1].trial, 3);
    EXPECT_EQ(flow().playerFaults()[1].trialMs, 30'000);

    const std::vector<RecordFields> body = bodyOf(window.runRecord);
    ASSERT_EQ(body.size(), 4u) << window.runRecord;
    EXPECT_EQ(body[0]["faults"], "0");
    EXPECT_EQ(body[1]["faults"], "1");
    EXPECT_EQ(body[1]["fault"], "not shown: the player says \"" + cannotOpen.text + "\"");
    EXPECT_EQ(body[2]["faults"], "1");
    EXPECT_EQ(body[2]["fault"], "not shown, 30 s into the trial: the player says \"" + ended.text + "\"");
    EXPECT_EQ(body[3].kind, "fault");
    EXPECT_EQ(body[3]["after_trial"], "3");
    EXPECT_EQ(window.results.find("player"), std::string::npos);
    outputs.runLog.close();
    EXPECT_EQ(readWholeFile(dir.file("run.log")).find("player"), std::string::npos);
}

// A player never reached: every trial says so; what it answered heads the record.
TEST_F(TrialFlowTest, APlayerNeverReachedIsAFaultOfEveryTrial) {
    player.reached = false;
    flow().notePlayerAnswer("not reached: Connection refused");
    proceed();
    proceed();
    const std::vector<RecordFields> body = bodyOf(window.runRecord);
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body[0]["fault"], "the player is not connected: clip 10 was not shown");
    EXPECT_NE(window.runRecord.find("\nplayer_answer=not reached: Connection refused\n"), std::string::npos);
}

// The displays that showed a trial go with it, each once, with its owner and its route when its
// report names one: a believed display of clips (not a preview) that is alive and showed a picture
// after the trial's commands. The header names the displays of clips seen at the run start, with
// their routes.
TEST_F(TrialFlowTest, TheDisplaysThatShowedATrialGoWithIt) {
    const auto sighting = [](const char* program, int64_t pid, bool showsClips, int64_t appliedMs, const char* route,
                             bool alive = true, bool trusted = true) {
        DisplaySighting seen;
        seen.alive = alive;
        seen.trusted = trusted;
        seen.ownerName = trusted ? "op" : "nobody";
        DisplayReport report;
        report.program = program;
        report.pid = pid;
        report.showsClips = showsClips;
        report.appliedMs = appliedMs;
        report.route = route;
        seen.report = report;
        return seen;
    };
    flow().noteDisplays({sighting("kova-player", 10, true, clock.micros / 1000 + 5, "exact route"),
                         sighting("kova-preview", 9, false, clock.micros / 1000 + 5, ""),
                         sighting("kova-vlc", 8, true, clock.micros / 1000 + 5, "picture route", true, false)});  // no trial yet
    proceed();
    EXPECT_NE(window.runRecord.find("\ndisplay_routes=Display kova-player (pid 10, user op), exact route\n"),
              std::string::npos) << window.runRecord;
    proceed();
    const int64_t trialMs = trialStartMicros / 1000;
    const std::vector<DisplaySighting> seen = {
        sighting("kova-player", 11, true, trialMs + 40, "exact route"),
        sighting("kova-vlc", 12, true, trialMs + 40, ""),
        sighting("kova-preview", 13, false, trialMs + 40, ""),               // shows no clip
        sighting("kova-vlc", 14, true, trialMs - 30'000, ""),                // nothing since the trial began
        sighting("kova-player", 15, true, trialMs + 40, "", false),          // gone
        sighting("kova-player", 16, true, trialMs + 40, "", true, false)};  // another user's: not believed
    flow().noteDisplays(seen);
    clock.micros += 1'000'000;
    flow().noteDisplays(seen);  // each once
    runTimerOut();
    flow().noteDisplays(seen);  // between trials: nothing
    const std::vector<RecordFields> body = bodyOf(window.runRecord);
    ASSERT_EQ(body.size(), 2u) << window.runRecord;
    EXPECT_EQ(body[0]["displays"], "0") << "trial 1 ended before the displays were seen";
    EXPECT_EQ(body[1]["displays"], "2");
    std::vector<std::string> displays;
    for (auto [it, end] = body[1].values.equal_range("display"); it != end; ++it) displays.push_back(it->second);
    EXPECT_EQ(displays, (std::vector<std::string>{"Display kova-player (pid 11, user op), exact route",
                                                  "Display kova-vlc (pid 12, user op)"}));
}

// The end of the run by the window: at a running trial, or after one its timer had ended; once; and
// nothing at all when no trial was started.
TEST_F(TrialFlowTest, TheRunsEndSaysWhereAndWhy) {
    flow().endRun("window closed");
    flow().noteTrialFault("before the run");
    EXPECT_EQ(window.runRecord, "");
    proceed();
    proceed();
    runTimerOut();
    flow().endRun("window closed");
    flow().endRun("signal SIGHUP");
    flow().noteTrialFault("after the end");
    const std::vector<RecordFields> body = bodyOf(window.runRecord);
    ASSERT_EQ(body.size(), 3u) << window.runRecord;
    EXPECT_EQ(body[2].kindValue, "ended after trial 2 of 17 by window closed");
}

}  // namespace
}  // namespace kova
