// The 64 cell editors: edits, what they publish, the value field, the previews, the edit target.
#include <cstring>

#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/uiaction.h>

#include "FrameFixture.h"
#include "ui/editor/MatrixCellPanel.h"
#include "core/publish/Publisher.h"
#include "core/publish/Weights.h"

namespace kova::test {

namespace {

// The text of one five-byte weight slot of the block (intra 0..63, inter 64..127).
std::string slot(const std::string& block, int position) { return block.substr(12 + 5 * position, 5); }

}  // namespace

// Rebuilds the expected shared block independently from the edited state and compares it byte for
// byte with the section, then picks out single slots. A set value v is stored as the code 5 + v,
// so "2.5" becomes 7.5 in the state, while the block and the labels carry "2.50".
TEST_F(FrameTest, ASetEditPublishesTheBlockOfTheNewState) {
    MatrixCellPanel* cell = frame->controls().cellPanels[2][6];  // window cell (2, 6), code 1 in the default pattern
    type(cell, "2.5");
    EXPECT_EQ(publications(), 0);  // typing alone stores nothing
    select(cell, CellId::set);

    EXPECT_EQ(windowCell(state, kIntra, 2, 6), 7.5);
    EXPECT_EQ(windowCell(state, kInter, 2, 6), 7.5);  // "Change Both" is on
    EXPECT_EQ(publications(), 1);

    // A fresh state takes over just the matrices and factor K, so the comparison also requires
    // that the edit left the other inputs of the block at their defaults.
    EnhancementState expected;
    expected.matrices = state.matrices;
    expected.factorK = state.factorK;
    char expectedBlock[kSectionSize] = {};
    const std::size_t length = composeSharedBlock(expected, computeWeights(expected), expectedBlock);
    const std::string block = sectionBytes();
    // The comparison stops at the composed length, so section bytes after the block do not matter
    // here.
    EXPECT_EQ(block.substr(0, length), std::string(expectedBlock, length));
    // These are the 12 bytes that slot() skips: 2 + 4 + 4 + 2 characters, newlines included.
    EXPECT_EQ(block.substr(0, 12), "0\n000\n000\n0\n");
    // The table is indexed row by row, so cell (2, 6) is entry 8 * 2 + 6 = 22. Its content, not 22
    // itself, is the slot number in the block.
    const int position = CoefficientOrder[8 * 2 + 6];
    EXPECT_EQ(slot(block, position), "2.50\n");
    EXPECT_EQ(slot(block, 64 + position), "2.50\n");
    EXPECT_EQ(cell->intraLabel->GetLabel(), "2.50");
    EXPECT_EQ(cell->valueField.GetValue(), "2.50");
}

// Runs the cases through one cell in order, each starting from the value the previous one left.
// Numbers are held within 0 to 50, so "75" gives code 5 + 50 = 55, and text that is not wholly a
// number counts as 1.
TEST_F(FrameTest, TheSetValueIsClampedOrReplacedAndShownAgain) {
    struct Case {
        const char* typed;
        double code;
        const char* shown;
    };
    // The order matters: "abc" follows a stored 0.00 and "3x" a stored 10.00, so their 1.00 cannot
    // be the old value left standing.
    const Case cases[] = {{"75", 55.0, "50.00"}, {"-3", 5.0, "0.00"}, {"abc", 6.0, "1.00"}, {"", 6.0, "1.00"},
                          {"2.25", 7.25, "2.25"}, {" 1e1", 15.0, "10.00"}, {"3x", 6.0, "1.00"}};
    MatrixCellPanel* cell = frame->controls().cellPanels[6][6];
    for (const Case& c : cases) {
        type(cell, c.typed);
        pressEnter(frame->controls().cellValueEditor);  // "Set:" is already chosen after the first case
        EXPECT_EQ(windowCell(state, kIntra, 6, 6), c.code) << c.typed;
        EXPECT_EQ(cell->valueField.GetValue(), c.shown) << c.typed;
        EXPECT_EQ(cell->intraLabel->GetLabel(), c.shown) << c.typed;
    }
}

// Enter must do two things in one step: move the choice from L to Set and store the typed value, 5
// + 4 = 9. With the earlier choice of L that makes two publications, not three.
TEST_F(FrameTest, EnterInTheValueFieldSelectsSetEvenWhileLIsChosen) {
    MatrixCellPanel* cell = frame->controls().cellPanels[6][0];
    select(cell, CellId::level);
    EXPECT_EQ(windowCell(state, kIntra, 6, 0), CellCode::level);
    type(cell, "4");
    pressEnter(frame->controls().cellValueEditor);
    EXPECT_TRUE(cell->setButton.GetValue());
    EXPECT_FALSE(cell->levelButton.GetValue());
    EXPECT_EQ(windowCell(state, kIntra, 6, 0), 9.0);
    EXPECT_EQ(publications(), 2);
}

TEST_F(FrameTest, AnEditStaysInItsOwnCellEditor) {
    // Taken by value before the edit, since the loop needs the old codes to compare with.
    const auto before = state.matrices;
    select(frame->controls().cellPanels[0][0], CellId::levelFactor);
    // Both matrices are checked because "Change Both" is on, so a stray write could land in
    // either. Cell (0, 0) is left out as the one that should change.
    for (int m : {kIntra, kInter})
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v)
                if (u || v) {
                    EXPECT_EQ(windowCell(state, m, u, v), before[m].window(u, v)) << u << "," << v;
                }
    EXPECT_EQ(windowCell(state, kIntra, 0, 0), CellCode::levelFactor);
    EXPECT_TRUE(frame->controls().cellPanels[0][1]->oneButton.GetValue());
    EXPECT_TRUE(frame->controls().cellPanels[1][0]->oneButton.GetValue());
}

// The same cell is edited twice, with "Change Both" on and then off. The second edit must reach
// the intra preview alone, so the inter one still shows the L of the first edit.
TEST_F(FrameTest, ChangeBothDecidesWhichPreviewsAnEditReaches) {
    MatrixCellPanel* cell = frame->controls().cellPanels[7][1];
    select(cell, CellId::level);
    EXPECT_EQ(cell->intraLabel->GetLabel(), "L");
    EXPECT_EQ(cell->interLabel->GetLabel(), "L");

    toggle(frame->controls().changeBothCheck);
    EXPECT_FALSE(state.changeBoth);
    select(cell, CellId::levelFactor);
    EXPECT_EQ(cell->intraLabel->GetLabel(), "LA");
    EXPECT_EQ(cell->interLabel->GetLabel(), "L");
    EXPECT_EQ(windowCell(state, kInter, 7, 1), CellCode::level);
}

TEST_F(FrameTest, TheEditTargetToggleRedrawsButPublishesNothing) {
    // With "Change Both" off the two matrices can differ, and without a difference the redraw
    // after the toggle could not be seen.
    toggle(frame->controls().changeBothCheck);
    select(frame->controls().cellPanels[7][7], CellId::level);  // intra only
    // Block and count are taken after the edit above, which publishes by itself, so a later
    // difference can come only from the toggle.
    const std::string block = sectionBytes();
    const int published = publications();

    click(frame->controls().editToggleButton);
    EXPECT_EQ(state.editTarget, kInter);
    EXPECT_EQ(frame->GetTitle(), "KOVA Matrix Editor - Editing Inter Matrix");
    // The button names the matrix a further click would switch to, while the title names the one
    // being edited.
    EXPECT_EQ(frame->controls().editToggleButton->GetLabel(), "Edit Intra");
    // The radio buttons follow the edit target, but the two labels keep showing their own matrices
    // whichever is being edited.
    EXPECT_TRUE(frame->controls().cellPanels[7][7]->oneButton.GetValue());  // the inter cell is still 1
    EXPECT_EQ(frame->controls().cellPanels[7][7]->intraLabel->GetLabel(), "L");
    EXPECT_EQ(frame->controls().cellPanels[7][7]->interLabel->GetLabel(), "1");
    EXPECT_EQ(sectionBytes(), block);
    EXPECT_EQ(publications(), published);

    // Edits now go to the inter matrix.
    select(frame->controls().cellPanels[7][6], CellId::levelFactor);
    EXPECT_EQ(windowCell(state, kInter, 7, 6), CellCode::levelFactor);
    EXPECT_EQ(windowCell(state, kIntra, 7, 6), CellCode::unchanged);

    click(frame->controls().editToggleButton);
    EXPECT_EQ(frame->GetTitle(), "KOVA Matrix Editor - Editing Intra Matrix");
    EXPECT_EQ(frame->controls().editToggleButton->GetLabel(), "Edit Inter");
    // The L stored before the first toggle comes back, so switching targets changed what is shown
    // and not the intra matrix.
    EXPECT_TRUE(frame->controls().cellPanels[7][7]->levelButton.GetValue());
}

// Follows one set cell through both displays: the symbolic one shows the set value with an
// asterisk once smoothing is on, the actual one shows the computed weight. Here the set 1.00 comes
// out as 0.0 at level -2.
TEST_F(FrameTest, SmoothedSetValuesShowTheirMarkAndTheirWeight) {
    MatrixCellPanel* cell = frame->controls().cellPanels[6][5];
    type(cell, "1");
    select(cell, CellId::set);
    toggle(frame->controls().smoothedCheck);
    for (int i = 0; i < 3; ++i) spinDown(frame->controls().coarseLevelSpin);  // 1 -> 0 -> -1 -> -2
    EXPECT_EQ(state.levelL, -2.0);
    EXPECT_EQ(cell->intraLabel->GetLabel(), "1.00*");
    select(frame->controls().actualValuesRadio);
    EXPECT_FALSE(state.symbolicDisplay);
    EXPECT_FALSE(frame->controls().symbolicRadio->GetValue());
    EXPECT_EQ(cell->intraLabel->GetLabel(), "0.0");
    EXPECT_EQ(frame->controls().cellPanels[0][3]->intraLabel->GetLabel(), "2.0");
    select(frame->controls().symbolicRadio);
    EXPECT_TRUE(state.symbolicDisplay);
    EXPECT_FALSE(frame->controls().actualValuesRadio->GetValue());
    EXPECT_EQ(frame->controls().cellPanels[0][3]->intraLabel->GetLabel(), "L");
}

// One text control serves the cells and is moved from parent to parent, so the text typed in a
// field has to survive in that field when the control leaves it.
TEST_F(FrameTest, EachFieldKeepsItsTypedTextWhenTheEditorMovesOn) {
    MatrixCellPanel* first = frame->controls().cellPanels[5][0];
    MatrixCellPanel* second = frame->controls().cellPanels[5][1];
    type(first, "3");
    type(second, "4");  // the one editor moves to the second field
    EXPECT_EQ(frame->controls().cellValueEditor->GetParent(), second);
    EXPECT_EQ(first->valueField.GetValue(), "3");
    EXPECT_EQ(publications(), 0);

    // Set reads the first cell's own kept "3", giving 5 + 3 = 8, although the editor now sits in
    // the second cell with "4" in it.
    select(first, CellId::set);
    EXPECT_EQ(windowCell(state, kIntra, 5, 0), 8.0);
    // Enter acts on the cell that holds the editor, so this edit goes to (5, 1) and is the second
    // publication.
    pressEnter(frame->controls().cellValueEditor);
    EXPECT_EQ(windowCell(state, kIntra, 5, 1), 9.0);
    EXPECT_EQ(frame->controls().cellValueEditor->GetValue(), "4.00");  // the refresh reaches the open editor
    EXPECT_EQ(publications(), 2);
}

// Publications serve as the event counter: a repeated choice or a click beside the buttons must
// leave the count where it was.
TEST_F(FrameTest, ClickingTheChosenRadioButtonAgainIsNoEvent) {
    MatrixCellPanel* cell = frame->controls().cellPanels[7][7];
    select(cell, CellId::one);  // already chosen
    EXPECT_EQ(publications(), 0);
    select(cell, CellId::levelFactor);
    select(cell, CellId::levelFactor);
    EXPECT_EQ(publications(), 1);
    // A click on the frame or the gap between the buttons chooses nothing.
    clickInside(cell, wxPoint(2, 60));
    clickInside(cell, wxPoint(100, 45));
    EXPECT_TRUE(cell->levelFactorButton.GetValue());
    EXPECT_EQ(publications(), 1);
}

TEST_F(FrameTest, TheDrawnCellShowsTheChosenRadioButtonAndTheFieldText) {
    MatrixCellPanel* cell = frame->controls().cellPanels[1][6];
    type(cell, "12");
    select(cell, CellId::set);
    wxBitmap picture(110, 63, 24);
    wxMemoryDC dc(picture);
    cell->draw(dc);
    // The bitmap has to be released from the device context before its pixels are read.
    dc.SelectObject(wxNullBitmap);
    const wxImage image = picture.ConvertToImage();
    // Samples one pixel 3 to the right of the button's left edge, at half its height. Asking for
    // low red as well as high blue keeps white from passing as blue.
    const auto isChosenBlue = [&](const CellRadioButton& radio) {
        const int x = radio.rect.x + 1 + 6 - 4;  // inside the disc, off its white centre
        const int y = radio.rect.y + radio.rect.height / 2;
        return image.GetBlue(x, y) > 200 && image.GetRed(x, y) < 100;
    };
    EXPECT_TRUE(isChosenBlue(cell->setButton));
    EXPECT_FALSE(isChosenBlue(cell->oneButton));
    EXPECT_FALSE(isChosenBlue(cell->levelButton));
    // Dark text pixels inside the white field: "12.00" is drawn there.
    int dark = 0;
    // Two pixels are left out along each side, so that the field's border is not counted as text.
    for (int x = cell->valueField.rect.x + 2; x < cell->valueField.rect.GetRight() - 1; ++x)
        for (int y = cell->valueField.rect.y + 2; y < cell->valueField.rect.GetBottom() - 1; ++y)
            if (image.GetRed(x, y) < 120) ++dark;
    EXPECT_GT(dark, 10);
}

TEST_F(FrameTest, ARealMouseClickOnARadioButtonEditsTheCell) {
    MatrixCellPanel* cell = frame->controls().cellPanels[4][4];
    // The simulated click goes to whatever window lies under the pointer, so the frame is brought
    // to the front and given time to get there.
    frame->Raise();
    pumpEvents(200);
    wxUIActionSimulator mouse;
    // The simulator works in screen coordinates, while the button's rectangle is relative to the
    // cell.
    mouse.MouseMove(cell->ClientToScreen(cell->levelButton.rect.GetPosition() + wxSize(6, 8)));
    pumpEvents(50);
    mouse.MouseClick();
    // The click arrives through the event queue some time later, so the test waits for the state
    // to change before checking the rest.
    ASSERT_TRUE(waitFor([&] { return windowCell(state, kIntra, 4, 4) == CellCode::level; }));
    EXPECT_TRUE(cell->levelButton.GetValue());
    EXPECT_EQ(publications(), 1);
    EXPECT_EQ(cell->intraLabel->GetLabel(), "L");
}

// The arrows step along the order 1, L, LA, Set, and the letters choose directly. Right, A and Up
// make three publications, the repeated L none, S and Left two more: five in all.
TEST_F(FrameTest, TheKeyboardChoosesAsTheMouseDoes) {
    MatrixCellPanel* cell = frame->controls().cellPanels[7][5];  // code 1 in the default pattern
    // The event is handed straight to the cell and handled before the call returns, so the test
    // needs neither keyboard focus nor waiting.
    const auto press = [&](int key) {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = key;
        event.SetEventObject(cell);
        cell->HandleWindowEvent(event);
    };
    press(WXK_RIGHT);
    EXPECT_EQ(windowCell(state, kIntra, 7, 5), CellCode::level);
    press('A');
    EXPECT_TRUE(cell->levelFactorButton.GetValue());
    press(WXK_UP);
    EXPECT_EQ(windowCell(state, kIntra, 7, 5), CellCode::level);
    press('L');  // already chosen: nothing
    EXPECT_EQ(publications(), 3);
    press('S');
    EXPECT_EQ(windowCell(state, kIntra, 7, 5), 6.0);  // the field's "1.0"
    press(WXK_LEFT);
    EXPECT_TRUE(cell->levelFactorButton.GetValue());
    EXPECT_EQ(publications(), 5);

    press(WXK_RETURN);  // opens the field
    // A null editor must end the test here, because the next lines dereference it.
    ASSERT_NE(frame->controls().cellValueEditor, nullptr);
    EXPECT_EQ(frame->controls().cellValueEditor->GetParent(), cell);
    EXPECT_TRUE(frame->controls().cellValueEditor->IsShown());
    // The field kept the value from the S step, rewritten with two decimals, although LA has been
    // chosen since.
    EXPECT_EQ(frame->controls().cellValueEditor->GetValue(), "1.00");
}

}  // namespace kova::test
