// Pattern commands, the shift pad, the region controls and the ids shared by a check box and a
// radio button.
#include "FrameFixture.h"
#include "core/state/DefaultPattern.h"
#include "ui/editor/MatrixCellPanel.h"

namespace kova::test {

// The shift runs as two moves, each with its own publication. A cell's new content comes from the
// column before it and the row after it, so (4, 2) takes what (3, 3) held.
TEST_F(FrameTest, ADiagonalShiftMovesOneCellEachWayAndPublishesTwice) {
    const EnhancementMatrix before = state.matrices[kIntra];
    click(frame->controls().shiftUpRightButton);
    EXPECT_EQ(publications(), 2);
    // The source (u - 1, v + 1) must lie inside the 8x8 window, so u starts at 1 and v stops at 6.
    // Column 0 and row 7 have no source and are not checked.
    for (int u = 1; u < 8; ++u)
        for (int v = 0; v < 7; ++v)
            EXPECT_EQ(windowCell(state, kIntra, u, v), before.window(u - 1, v + 1)) << u << "," << v;
    EXPECT_EQ(state.matrices[kInter].cells, state.matrices[kIntra].cells);  // "Change Both"
    // The editors show the moved pattern: the LA of (3, 3) is now at (4, 2).
    EXPECT_TRUE(frame->controls().cellPanels[4][2]->levelFactorButton.GetValue());

    // One click undoes both moves and publishes once, taking the count from 2 to 3.
    click(frame->controls().filterResetButton);
    EXPECT_EQ(state.matrices[kIntra].cells, before.cells);
    EXPECT_TRUE(frame->controls().cellPanels[3][3]->levelFactorButton.GetValue());
    EXPECT_EQ(publications(), 3);
}

TEST_F(FrameTest, MatrixButtonsChangeTheMatricesAndRedraw) {
    // With "Change Both" off, the reset reaches the intra matrix alone. The two matrices then
    // differ, which gives the match button something to copy.
    toggle(frame->controls().changeBothCheck);
    click(frame->controls().resetButton);
    EXPECT_EQ(windowCell(state, kIntra, 3, 3), CellCode::unchanged);
    EXPECT_EQ(windowCell(state, kInter, 3, 3), CellCode::levelFactor);
    EXPECT_TRUE(frame->controls().cellPanels[3][3]->oneButton.GetValue());
    EXPECT_EQ(frame->controls().cellPanels[3][3]->interLabel->GetLabel(), "LA");

    click(frame->controls().matchButton);
    EXPECT_EQ(state.matrices[kInter].cells, state.matrices[kIntra].cells);
    EXPECT_EQ(frame->controls().cellPanels[3][3]->interLabel->GetLabel(), "1");

    click(frame->controls().defaultButton);
    EXPECT_EQ(windowCell(state, kIntra, 3, 3), CellCode::levelFactor);
    EXPECT_TRUE(frame->controls().cellPanels[3][3]->levelFactorButton.GetValue());
    // One publication for each of the three buttons; the "Change Both" switch adds none.
    EXPECT_EQ(publications(), 3);
}

TEST_F(FrameTest, SharedIdsReachOnlyTheHandlerOfTheirEventType) {
    // The mode stays 0 while the stored corner becomes 2. If the check box event reached the
    // corner radio's handler, partialMode would turn 2 and show it.
    choose(frame->controls().cornerChoice, 2);
    const int afterChoice = publications();

    toggle(frame->controls().writeSharedCheck);  // check box 5357
    EXPECT_FALSE(state.writeToSharedMemory);
    EXPECT_EQ(state.partialMode, 0);
    EXPECT_TRUE(frame->controls().cornerRadio->GetValue());
    toggle(frame->controls().writeSharedCheck);

    select(frame->controls().ringRadio);  // radio button 5358
    EXPECT_EQ(state.partialMode, 4);
    EXPECT_FALSE(frame->controls().cornerRadio->GetValue());
    EXPECT_FALSE(state.smoothedMode);
    EXPECT_FALSE(frame->controls().smoothedCheck->GetValue());

    toggle(frame->controls().smoothedCheck);  // check box 5358
    EXPECT_TRUE(state.smoothedMode);
    EXPECT_EQ(state.partialMode, 4);
    EXPECT_TRUE(frame->controls().ringRadio->GetValue());

    select(frame->controls().cornerRadio);  // radio button 5357
    EXPECT_EQ(state.partialMode, 2);
    EXPECT_FALSE(frame->controls().ringRadio->GetValue());
    EXPECT_TRUE(state.writeToSharedMemory);
    // Three check box toggles and two radio selections, one publication each.
    EXPECT_EQ(publications(), afterChoice + 5);
}

TEST_F(FrameTest, TypingInTheRegionFieldsSwitchesTheRegionMode) {
    choose(frame->controls().cornerChoice, 3);  // alone: publishes with the old mode
    EXPECT_EQ(state.partialMode, 0);
    EXPECT_EQ(publications(), 1);

    type(frame->controls().splitXField, "7");
    EXPECT_EQ(state.splitX, 7);
    EXPECT_EQ(state.partialMode, 3);
    EXPECT_EQ(sectionBytes().substr(0, 12), "3\n000\n007\n0\n");
    type(frame->controls().splitXField, "7a");  // same value: still one publication, no change
    EXPECT_EQ(publications(), 3);

    type(frame->controls().ringWidthField, "16");
    EXPECT_EQ(state.ringWidth, 16);
    EXPECT_EQ(state.partialMode, 4);
    EXPECT_TRUE(frame->controls().ringRadio->GetValue());
    EXPECT_FALSE(frame->controls().cornerRadio->GetValue());
    // In ring mode the width takes the second line and four empty lines follow: 2 + 4 + 4 bytes,
    // so the chroma flag stays at offset 10, as in corner mode.
    EXPECT_EQ(sectionBytes().substr(0, 12), "4\n016\n\n\n\n\n0\n");

    // A negative split is kept as typed. The mode returns to 3, the corner chosen at the start,
    // which the ring mode in between did not erase.
    type(frame->controls().splitYField, "-2");
    EXPECT_EQ(state.splitY, -2);
    EXPECT_EQ(state.partialMode, 3);
    EXPECT_TRUE(frame->controls().cornerRadio->GetValue());
    EXPECT_EQ(publications(), 5);
}

}  // namespace kova::test
