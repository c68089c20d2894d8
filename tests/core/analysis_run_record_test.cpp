// Reading run records back: a record as the editor writes it now (the trial's region, the displays
// that showed it, the clip check in the header) comes back whole, and one written before those
// fields existed still reads, with them empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/RunRecordFile.h"
#include "core/experiment/RunRecord.h"

namespace kova {
namespace {

TEST(RunRecordFile, ReadsTheRecordsWrittenNowAndBefore) {
    TrialRecordLine line;
    line.trial = 4;
    line.clip = 22;
    line.sequence = 1;
    line.region = trialRegionText(TrialLayout::ring, true);
    line.startMicros = 1'748'764'800'000'000;
    line.endMicros = line.startMicros + 120'000'000;
    line.plannedMs = 120'000;
    line.actualMs = 120'000;
    line.ended = kEndedByTimer;
    line.displays = {"Display kova-player (pid 12), coefficient route", "Display kova-vlc (pid 13)"};
    line.faults = {"not shown: the player says \"x\"\tand a tab"};
    const std::string now = "run_record_format=2\nclip_check=ok: all 17 clips ready (Display kova-player (pid 12))\n" +
                            trialRecordLine(line) + "run_end=complete\ttrials=17\tat=x\n";
    const RunRecordRead read = parseRunRecordText(now);
    ASSERT_TRUE(read.ok()) << *read.error;
    EXPECT_EQ(read.record.header.at("clip_check"), "ok: all 17 clips ready (Display kova-player (pid 12))");
    const RunRecordTrial* trial = read.record.trial(4);
    ASSERT_NE(trial, nullptr);
    EXPECT_EQ(trial->region, "ring, width 10; a corner 1 s in every 3 s");
    EXPECT_EQ(trial->displays, line.displays);
    EXPECT_EQ(trial->faults, line.faults);
    EXPECT_EQ(trial->ended, "timer");
    EXPECT_EQ(trialRegionText(TrialLayout::corner, false), "corner bottom left, x 100, y 0");
    EXPECT_EQ(trialRegionText(TrialLayout::firstTrialRing, true), "ring, width 10; a corner 1 s in every 3 s");

    const std::string before =
        "run_record_format=1\nsubject_id=S01\n"
        "trial=2\tclip=21\tsequence=1\tstart=a\tend=b\tplanned_s=120.000\tactual_s=120.000\tended=timer\tfaults=0\n";
    const RunRecordRead old = parseRunRecordText(before);
    ASSERT_TRUE(old.ok()) << *old.error;
    ASSERT_NE(old.record.trial(2), nullptr);
    EXPECT_EQ(old.record.trial(2)->region, "");
    EXPECT_TRUE(old.record.trial(2)->displays.empty());
    EXPECT_EQ(old.record.header.count("clip_check"), 0u);
}

}  // namespace
}  // namespace kova
