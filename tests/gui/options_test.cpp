// The option check boxes: which publish, which redraw, which write to the run log.
#include <fstream>

#include "FrameFixture.h"
#include "ui/editor/MatrixCellPanel.h"
#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"

namespace kova::test {

TEST_F(FrameTest, EachSwitchPublishesAndRedrawsAsItMust) {
    // A change made behind the window's back shows only when the editors are redrawn.
    windowCell(state, kIntra, 7, 7) = CellCode::level;
    MatrixCellPanel* cell = frame->controls().cellPanels[7][7];

    toggle(frame->controls().changeBothCheck);
    EXPECT_FALSE(state.changeBoth);
    EXPECT_EQ(publications(), 0);

    toggle(frame->controls().enhanceChromaCheck);
    EXPECT_TRUE(state.enhanceChroma);
    EXPECT_EQ(publications(), 1);
    EXPECT_EQ(sectionBytes().substr(0, 12), "0\n000\n000\n1\n");
    EXPECT_EQ(cell->intraLabel->GetLabel(), "1");  // not redrawn

    toggle(frame->controls().zeroUnmodifiedCheck);
    EXPECT_TRUE(state.zeroUnmodified);
    EXPECT_EQ(publications(), 2);
    EXPECT_EQ(cell->intraLabel->GetLabel(), "L");  // redrawn
}

TEST_F(FrameTest, SharedMemorySwitchPublishesIntoTheChosenDestination) {
    toggle(frame->controls().writeSharedCheck);
    EXPECT_FALSE(state.writeToSharedMemory);
    EXPECT_EQ(publications(), 1);
    EXPECT_EQ(readWholeFile("C:/config.val"), "0\n0\n0\n0\n");
    EXPECT_EQ(sectionBytes(), std::string(kSectionSize, '\0'));

    toggle(frame->controls().writeSharedCheck);
    EXPECT_EQ(publications(), 2);
    EXPECT_EQ(sectionBytes().substr(0, 17), "0\n000\n000\n0\n1.00\n");
}

TEST_F(FrameTest, LoggingWritesItsLineInBothDirections) {
    toggle(frame->controls().loggingCheck);
    EXPECT_FALSE(state.loggingEnabled);
    toggle(frame->controls().enhanceChromaCheck);  // publishes without a log line now
    toggle(frame->controls().smoothedCheck);       // no line while logging is off, but still relabels
    EXPECT_EQ(frame->controls().levelBox->GetLabel(), "Enhancement (k)");
    toggle(frame->controls().loggingCheck);
    EXPECT_EQ(runLogText(), "Could not connect to Remote Control ServerLogging turned to 0\nLogging turned to 1\n");
    EXPECT_EQ(sectionBytes().substr(0, 12), "0\n000\n000\n1\n");  // chroma published all the same
}

TEST_F(FrameTest, SmoothedModeRelabelsTheLevelBoxAndLogs) {
    toggle(frame->controls().smoothedCheck);
    EXPECT_TRUE(state.smoothedMode);
    EXPECT_EQ(frame->controls().levelBox->GetLabel(), "Enhancement (k)");
    toggle(frame->controls().smoothedCheck);
    EXPECT_EQ(frame->controls().levelBox->GetLabel(), "Enhancement (L)");
    const std::string log = runLogText();
    EXPECT_EQ(countOf(log, "Multiplying \"set\" values by lambda (\"smoothed\" mode) turned to: 1\nWrote Values\n"), 1);
    EXPECT_EQ(countOf(log, "Multiplying \"set\" values by lambda (\"smoothed\" mode) turned to: 0\nWrote Values\n"), 1);
}

}  // namespace kova::test
