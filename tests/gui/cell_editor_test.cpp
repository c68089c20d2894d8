// The 64 cell editors: edits, what they publish, the value field, the previews, the edit target.
#include <cstring>

#include "FrameFixture.h"
#include "editor/MatrixCellPanel.h"
#include "publish/Publisher.h"
#include "publish/Weights.h"

namespace kova::test {

namespace {

// The text of one five-byte weight slot of the block (intra 0..63, inter 64..127).
std::string slot(const std::string& block, int position) { return block.substr(12 + 5 * position, 5); }

}  // namespace

TEST_F(FrameTest, ASetEditPublishesTheBlockOfTheNewState) {
    MatrixCellPanel* cell = frame->cellPanels[2][6];  // window cell (2, 6), code 1 in the default pattern
    type(cell->valueField, "2.5");
    EXPECT_EQ(publications(), 0);  // typing alone stores nothing
    select(cell->setButton);

    EXPECT_EQ(windowCell(state, kIntra, 2, 6), 7.5);
    EXPECT_EQ(windowCell(state, kInter, 2, 6), 7.5);  // "Change Both" is on
    EXPECT_EQ(publications(), 1);

    EnhancementState expected;
    expected.matrices = state.matrices;
    expected.factorK = state.factorK;
    const std::size_t length = composeSharedBlock(expected, computeWeights(expected));
    const std::string block = sectionBytes();
    EXPECT_EQ(block.substr(0, length), std::string(expected.sharedBlockText, length));
    EXPECT_EQ(block.substr(0, 12), "0\n000\n000\n0\n");
    const int position = CoefficientOrder[8 * 2 + 6];
    EXPECT_EQ(slot(block, position), "2.50\n");
    EXPECT_EQ(slot(block, 64 + position), "2.50\n");
    EXPECT_EQ(cell->intraLabel->GetLabel(), "2.50");
    EXPECT_EQ(cell->valueField->GetValue(), "2.50");
}

TEST_F(FrameTest, TheSetValueIsClampedOrReplacedAndShownAgain) {
    struct Case {
        const char* typed;
        double code;
        const char* shown;
    };
    const Case cases[] = {{"75", 55.0, "50.00"}, {"-3", 5.0, "0.00"}, {"abc", 6.0, "1.00"}, {"", 6.0, "1.00"},
                          {"2.25", 7.25, "2.25"}, {" 1e1", 15.0, "10.00"}, {"3x", 6.0, "1.00"}};
    MatrixCellPanel* cell = frame->cellPanels[6][6];
    for (const Case& c : cases) {
        type(cell->valueField, c.typed);
        select(cell->setButton);
        EXPECT_EQ(windowCell(state, kIntra, 6, 6), c.code) << c.typed;
        EXPECT_EQ(cell->valueField->GetValue(), c.shown) << c.typed;
        EXPECT_EQ(cell->intraLabel->GetLabel(), c.shown) << c.typed;
    }
}

TEST_F(FrameTest, EnterInTheValueFieldSelectsSetEvenWhileLIsChosen) {
    MatrixCellPanel* cell = frame->cellPanels[6][0];
    select(cell->levelButton);
    EXPECT_EQ(windowCell(state, kIntra, 6, 0), CellCode::level);
    type(cell->valueField, "4");
    pressEnter(cell->valueField);
    EXPECT_TRUE(cell->setButton->GetValue());
    EXPECT_FALSE(cell->levelButton->GetValue());
    EXPECT_EQ(windowCell(state, kIntra, 6, 0), 9.0);
    EXPECT_EQ(publications(), 2);
}

TEST_F(FrameTest, AnEditStaysInItsOwnCellEditor) {
    const auto before = state.matrices;
    select(frame->cellPanels[0][0]->levelFactorButton);
    for (int m : {kIntra, kInter})
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v)
                if (u || v) {
                    EXPECT_EQ(windowCell(state, m, u, v), before[m].window(u, v)) << u << "," << v;
                }
    EXPECT_EQ(windowCell(state, kIntra, 0, 0), CellCode::levelFactor);
    EXPECT_TRUE(frame->cellPanels[0][1]->oneButton->GetValue());
    EXPECT_TRUE(frame->cellPanels[1][0]->oneButton->GetValue());
}

TEST_F(FrameTest, ChangeBothDecidesWhichPreviewsAnEditReaches) {
    MatrixCellPanel* cell = frame->cellPanels[7][1];
    select(cell->levelButton);
    EXPECT_EQ(cell->intraLabel->GetLabel(), "L");
    EXPECT_EQ(cell->interLabel->GetLabel(), "L");

    toggle(frame->changeBothCheck);
    EXPECT_FALSE(state.changeBoth);
    select(cell->levelFactorButton);
    EXPECT_EQ(cell->intraLabel->GetLabel(), "LA");
    EXPECT_EQ(cell->interLabel->GetLabel(), "L");
    EXPECT_EQ(windowCell(state, kInter, 7, 1), CellCode::level);
}

TEST_F(FrameTest, TheEditTargetToggleRedrawsButPublishesNothing) {
    toggle(frame->changeBothCheck);
    select(frame->cellPanels[7][7]->levelButton);  // intra only
    const std::string block = sectionBytes();
    const int published = publications();

    click(frame->editToggleButton);
    EXPECT_EQ(state.editTarget, kInter);
    EXPECT_EQ(frame->GetTitle(), "KOVA Matrix Editor - Editing Inter Matrix");
    EXPECT_EQ(frame->editToggleButton->GetLabel(), "Edit Intra");
    EXPECT_TRUE(frame->cellPanels[7][7]->oneButton->GetValue());  // the inter cell is still 1
    EXPECT_EQ(frame->cellPanels[7][7]->intraLabel->GetLabel(), "L");
    EXPECT_EQ(frame->cellPanels[7][7]->interLabel->GetLabel(), "1");
    EXPECT_EQ(sectionBytes(), block);
    EXPECT_EQ(publications(), published);

    // Edits now go to the inter matrix.
    select(frame->cellPanels[7][6]->levelFactorButton);
    EXPECT_EQ(windowCell(state, kInter, 7, 6), CellCode::levelFactor);
    EXPECT_EQ(windowCell(state, kIntra, 7, 6), CellCode::unchanged);

    click(frame->editToggleButton);
    EXPECT_EQ(frame->GetTitle(), "KOVA Matrix Editor - Editing Intra Matrix");
    EXPECT_EQ(frame->editToggleButton->GetLabel(), "Edit Inter");
    EXPECT_TRUE(frame->cellPanels[7][7]->levelButton->GetValue());
}

TEST_F(FrameTest, SmoothedSetValuesShowTheirMarkAndTheirWeight) {
    MatrixCellPanel* cell = frame->cellPanels[6][5];
    type(cell->valueField, "1");
    select(cell->setButton);
    toggle(frame->smoothedCheck);
    for (int i = 0; i < 3; ++i) spinDown(frame->coarseLevelSpin);  // 1 -> 0 -> -1 -> -2
    EXPECT_EQ(state.levelL, -2.0);
    EXPECT_EQ(cell->intraLabel->GetLabel(), "1.00*");
    select(frame->actualValuesRadio);
    EXPECT_FALSE(state.symbolicDisplay);
    EXPECT_FALSE(frame->symbolicRadio->GetValue());
    EXPECT_EQ(cell->intraLabel->GetLabel(), "0.0");
    EXPECT_EQ(frame->cellPanels[0][3]->intraLabel->GetLabel(), "2.0");
    select(frame->symbolicRadio);
    EXPECT_TRUE(state.symbolicDisplay);
    EXPECT_FALSE(frame->actualValuesRadio->GetValue());
    EXPECT_EQ(frame->cellPanels[0][3]->intraLabel->GetLabel(), "L");
}

}  // namespace kova::test
