// The level spin buttons: steps, limits seen through the labels, and a real click on the control.
#include <climits>
#include <cmath>

#include <wx/uiaction.h>

#include "FrameFixture.h"
#include "ui/editor/MatrixCellPanel.h"
#include "ui/window/CompactSpinButton.h"

namespace kova::test {

namespace {

std::string levelText(const ControlFrame* frame) {
    return (frame->controls().levelSignLabel->GetLabel() + "|" + frame->controls().levelIntegerLabel->GetLabel() + "|" +
            frame->controls().levelFractionLabel->GetLabel())
        .utf8_string();
}

}  // namespace

TEST_F(FrameTest, StepsRedrawTheLevelLabelsAndPublishEachTime) {
    toggle(frame->controls().smoothedCheck);  // floor -100
    const int published = publications();
    for (int i = 0; i < 13; ++i) spinDown(frame->controls().coarseLevelSpin);
    EXPECT_EQ(levelText(frame), "-|12|0");
    for (int i = 0; i < 3; ++i) spinDown(frame->controls().fineLevelSpin);
    EXPECT_NEAR(state.levelL, -12.3, 1e-9);
    EXPECT_EQ(levelText(frame), "-|12|3");
    EXPECT_EQ(publications(), published + 16);
    // The previews follow: code-2 cells show abs(L) in "Actual Values".
    select(frame->controls().actualValuesRadio);
    EXPECT_EQ(frame->controls().cellPanels[0][3]->intraLabel->GetLabel(), "12.3");
}

TEST_F(FrameTest, LevelLimitsShowInTheLabels) {
    spinDown(frame->controls().coarseLevelSpin);
    spinDown(frame->controls().coarseLevelSpin);
    EXPECT_EQ(state.levelL, 0.0);
    EXPECT_EQ(levelText(frame), "|0|0");
    for (int i = 0; i < 205; ++i) spinUp(frame->controls().coarseLevelSpin);
    EXPECT_EQ(levelText(frame), "+|200|0");
    // Above 40 a fine step up leaves L where it is (it never lowers it); a fine step down goes on.
    spinUp(frame->controls().fineLevelSpin);
    EXPECT_EQ(levelText(frame), "+|200|0");
    spinDown(frame->controls().fineLevelSpin);
    EXPECT_EQ(levelText(frame), "+|199|9");
}

// One real mouse click on each half of the compact spin button, through the X server.
TEST_F(FrameTest, ARealClickOnTheSpinArrowsStepsOnce) {
    ASSERT_TRUE(waitFor([&] { return frame->controls().coarseLevelSpin->IsShownOnScreen(); }));
    pumpEvents(200);
    wxUIActionSimulator mouse;
    const wxSize size = frame->controls().coarseLevelSpin->GetSize();

    mouse.MouseMove(frame->controls().coarseLevelSpin->ClientToScreen(wxPoint(size.x / 2, size.y / 4)));
    pumpEvents(50);
    mouse.MouseClick();
    EXPECT_TRUE(waitFor([&] { return state.levelL == 2.0; })) << state.levelL;
    pumpEvents(200);
    EXPECT_EQ(state.levelL, 2.0);  // one step per click

    mouse.MouseMove(frame->controls().coarseLevelSpin->ClientToScreen(wxPoint(size.x / 2, size.y * 3 / 4)));
    pumpEvents(50);
    mouse.MouseClick();
    EXPECT_TRUE(waitFor([&] { return state.levelL == 1.0; })) << state.levelL;
    EXPECT_EQ(levelText(frame), "+|1|0");
}

TEST_F(FrameTest, TheSpinButtonKeepsReportingPastAnyPosition) {
    frame->controls().coarseLevelSpin->SetValue(INT_MAX);
    spinUp(frame->controls().coarseLevelSpin);
    spinUp(frame->controls().coarseLevelSpin);
    EXPECT_EQ(state.levelL, 3.0);
    frame->controls().fineLevelSpin->SetValue(INT_MIN);
    spinDown(frame->controls().fineLevelSpin);
    EXPECT_NEAR(state.levelL, 2.9, 1e-9);
}

}  // namespace kova::test

namespace kova::test {

// The shortcuts through the X server, with the focus in a cell editor and on the level arrows; the
// arrows' Up steps and Left/Right keep the focus where it is. Tab from the window's start reaches
// the level arrows before any of the 64 cells.
TEST_F(FrameTest, KeysStepTheLevelWhereverTheFocusIs) {
    ASSERT_TRUE(waitFor([&] { return frame->controls().coarseLevelSpin->IsShownOnScreen(); }));
    pumpEvents(200);
    wxUIActionSimulator keys;
    keys.MouseMove(frame->ClientToScreen(wxPoint(300, 300)));  // the keyboard goes where the pointer is
    pumpEvents(50);

    frame->controls().cellPanels[3][3]->SetFocus();
    pumpEvents(50);
    keys.Char(WXK_PAGEUP);
    EXPECT_TRUE(waitFor([&] { return state.levelL == 2.0; })) << state.levelL;
    keys.Char(WXK_PAGEDOWN, wxMOD_CONTROL);
    EXPECT_TRUE(waitFor([&] { return std::abs(state.levelL - 1.9) < 1e-9; })) << state.levelL;

    frame->controls().coarseLevelSpin->SetFocus();
    pumpEvents(50);
    keys.Char(WXK_UP);
    EXPECT_TRUE(waitFor([&] { return std::abs(state.levelL - 2.9) < 1e-9; })) << state.levelL;
    keys.Char(WXK_RIGHT);
    keys.Char(WXK_LEFT);
    pumpEvents(200);
    EXPECT_EQ(wxWindow::FindFocus(), frame->controls().coarseLevelSpin);
    keys.Char(WXK_DOWN);
    EXPECT_TRUE(waitFor([&] { return std::abs(state.levelL - 1.9) < 1e-9; })) << state.levelL;

    wxWindow* firstStop = nullptr;
    for (wxWindow* child : frame->controls().content->GetChildren())
        if (child->IsShown() && child->IsEnabled() && child->AcceptsFocusFromKeyboard()) {
            firstStop = child;
            break;
        }
    EXPECT_EQ(firstStop, frame->controls().coarseLevelSpin);
}

}  // namespace kova::test
