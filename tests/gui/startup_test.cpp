// The window as it opens: starting states, the cell-editor grid, what construction leaves alone.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <wx/stattext.h>
#include <wx/statusbr.h>

#include "FrameFixture.h"
#include "core/startup/Startup.h"
#include "ui/editor/MatrixCellPanel.h"
#include "ui/editor/MatrixPreview.h"
#include "ui/experiment/ExperimentPanel.h"
#include "core/publish/SharedSection.h"
#include "ui/window/CompactSpinButton.h"

#include <vector>

namespace kova::test {

TEST_F(FrameTest, OpensWithTheStartingStatesOfTheDefaults) {
    EXPECT_EQ(frame->GetTitle(), "KOVA Matrix Editor - Editing Intra Matrix");
    EXPECT_EQ(frame->GetName(), "frame");
    EXPECT_EQ(frame->GetPosition(), wxPoint(0, 0));
    EXPECT_EQ(frame->GetSize(), wxSize(888, 735));
    const long style = frame->GetWindowStyleFlag();
    EXPECT_TRUE(style & wxMINIMIZE_BOX);
    EXPECT_TRUE(style & wxCLOSE_BOX);
    EXPECT_FALSE(style & wxMAXIMIZE_BOX);
    EXPECT_FALSE(style & wxRESIZE_BORDER);

    EXPECT_TRUE(frame->controls().loggingCheck->GetValue());
    EXPECT_TRUE(frame->controls().changeBothCheck->GetValue());
    EXPECT_TRUE(frame->controls().writeSharedCheck->GetValue());
    EXPECT_FALSE(frame->controls().zeroUnmodifiedCheck->GetValue());
    EXPECT_FALSE(frame->controls().enhanceChromaCheck->GetValue());
    EXPECT_FALSE(frame->controls().smoothedCheck->GetValue());
    EXPECT_TRUE(frame->controls().cornerRadio->GetValue());
    EXPECT_FALSE(frame->controls().ringRadio->GetValue());
    EXPECT_TRUE(frame->controls().symbolicRadio->GetValue());
    EXPECT_FALSE(frame->controls().actualValuesRadio->GetValue());
    EXPECT_EQ(frame->controls().cornerChoice->GetSelection(), 0);
    EXPECT_EQ(frame->controls().cornerChoice->GetStringSelection(), "Top Left");
    for (wxTextCtrl* field : {frame->controls().splitYField, frame->controls().splitXField, frame->controls().ringWidthField})
        EXPECT_EQ(field->GetValue(), "0");
    EXPECT_EQ(frame->controls().levelSignLabel->GetLabel() + frame->controls().levelIntegerLabel->GetLabel() +
                  frame->controls().levelPointLabel->GetLabel() + frame->controls().levelFractionLabel->GetLabel(),
              "+1.0");
    EXPECT_EQ(frame->controls().levelBox->GetLabel(), "Enhancement (L)");
    EXPECT_EQ(frame->controls().editToggleButton->GetLabel(), "Edit Inter");
    EXPECT_EQ(frame->controls().experimentPanel, nullptr);
    EXPECT_TRUE(state.controlsReady);
}

// The layout as properties: every control shown lies inside the window's client area and none
// covers another (the group boxes frame controls, so they are left out of the overlap check). The
// button column's rows are 23 to 25 pixels apart for 24-pixel buttons, so neighbours may share
// their edge row.
TEST_F(FrameTest, ControlsLieInsideTheWindowAndCoverNoOther) {
    const wxRect client(wxPoint(0, 0), frame->GetClientSize());
    EXPECT_EQ(frame->controls().content->GetRect(), client);  // the panel the controls lie on fills the window
    std::vector<wxWindow*> controls;
    for (wxWindow* child : frame->controls().content->GetChildren()) {
        if (!child->IsShown() || child->IsTopLevel()) continue;
        EXPECT_TRUE(client.Contains(child->GetRect()))
            << child->GetClassInfo()->GetClassName() << " \"" << child->GetLabel() << "\" at " << child->GetRect().x
            << "," << child->GetRect().y << " size " << child->GetRect().width << "x" << child->GetRect().height;
        if (!dynamic_cast<wxStaticBox*>(child)) controls.push_back(child);
    }
    ASSERT_GT(controls.size(), 64u);  // the cell editors and the controls below them
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i]->GetRect().Deflate(0, 1).Intersects(controls[j]->GetRect().Deflate(0, 1)))
                << "\"" << controls[i]->GetLabel() << "\" and \"" << controls[j]->GetLabel() << "\"";
}

TEST_F(FrameTest, BuildingTheWindowPublishesNothingAndChangesNoOtherField) {
    EXPECT_EQ(sectionBytes(), std::string(kSectionSize, '\0'));
    EXPECT_EQ(publications(), 0);
    // Only the connection outcome is in the log: nothing listens on the remote-control port here.
    EXPECT_EQ(runLogText(), "Could not connect to Remote Control Server");

    EnhancementState fresh;
    prepareStartupState(fresh);
    EXPECT_EQ(state.matrices[kIntra].cells, fresh.matrices[kIntra].cells);
    EXPECT_EQ(state.matrices[kInter].cells, fresh.matrices[kInter].cells);
    EXPECT_EQ(state.levelL, 1.0);
    EXPECT_EQ(state.partialMode, 0);
    EXPECT_EQ(state.splitX, 0);
    EXPECT_EQ(state.splitY, 0);
    EXPECT_EQ(state.ringWidth, 0);
    EXPECT_EQ(state.editTarget, kIntra);
    EXPECT_FALSE(state.backupValid[kIntra] || state.backupValid[kInter]);
}

TEST_F(FrameTest, CellEditorsFormTheGridWithRowColumnTitles) {
    for (int column = 0; column < 8; ++column) {
        for (int row = 0; row < 8; ++row) {
            MatrixCellPanel* panel = frame->controls().cellPanels[column][row];
            ASSERT_NE(panel, nullptr);
            EXPECT_EQ(panel->GetPosition(), wxPoint(110 * column, 63 * row));
            EXPECT_EQ(panel->GetSize(), wxSize(110, 63));
            EXPECT_EQ(panel->title, wxString::Format("%d,%d", row + 1, column + 1));
            EXPECT_EQ(panel->frameBox.GetLabel(), panel->title);
            EXPECT_EQ(panel->intraLabel->GetPosition(), wxPoint(427 + 24 * column, 540 + 12 * row));
            EXPECT_EQ(panel->interLabel->GetPosition(), wxPoint(672 + 24 * column, 540 + 12 * row));
        }
    }
    EXPECT_EQ(frame->controls().cellPanels[3][5]->title, "6,4");
    // The labels are drawn by the two previews, which lie inside their boxes.
    EXPECT_TRUE(wxRect(392, 523, 245, 130).Contains(frame->controls().intraPreview->GetRect()));
    EXPECT_TRUE(wxRect(636, 523, 245, 130).Contains(frame->controls().interPreview->GetRect()));
    EXPECT_EQ(frame->controls().cellValueEditor, nullptr);  // made at the first click on a value field
    // The default pattern shows in the editors and both previews: (3, 3) is LA, (0, 3) is L.
    EXPECT_TRUE(frame->controls().cellPanels[3][3]->levelFactorButton.GetValue());
    EXPECT_TRUE(frame->controls().cellPanels[0][3]->levelButton.GetValue());
    EXPECT_TRUE(frame->controls().cellPanels[7][7]->oneButton.GetValue());
    EXPECT_EQ(frame->controls().cellPanels[3][3]->intraLabel->GetLabel(), "LA");
    EXPECT_EQ(frame->controls().cellPanels[3][3]->interLabel->GetLabel(), "LA");
    EXPECT_EQ(frame->controls().cellPanels[0][3]->interLabel->GetLabel(), "L");
    EXPECT_EQ(frame->controls().cellPanels[7][7]->intraLabel->GetLabel(), "1");
    EXPECT_EQ(frame->controls().cellPanels[7][7]->valueField.GetValue(), "1.0");
}

TEST_F(FrameTest, ClosingWithLoggingOffStillClosesTheLogAndTheSection) {
    toggle(frame->controls().loggingCheck);
    closeFrame();
    EXPECT_FALSE(outputs.runLog.isOpen());
    EXPECT_EQ(outputs.sectionHandle, nullptr);
}

// A section made beforehand by another user is refused: the window says so in a status line below
// its controls (standard error said it when it was refused; the run log keeps its listed lines
// only), and publications do not go there.
TEST_F(FrameTest, AnotherUsersSectionIsRefusedOnScreen) {
    const wxSize client = frame->GetClientSize();
    EXPECT_EQ(frame->GetStatusBar(), nullptr);  // nothing to say about our own section
    closeFrame();
    const std::string foreign = sectionName + "_foreign";
    const std::string file = "/dev/shm" + foreign;
    if (::geteuid() != 0 ||
        std::system(("runuser -u nobody -- sh -c 'umask 0; : >" + file + "'").c_str()) != 0)
        GTEST_SKIP() << "needs root and runuser to act as the user nobody";
    ::testing::internal::CaptureStderr();
    openSectionAtStartup(outputs, foreign);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(outputs.sectionHandle, nullptr);
    ASSERT_NE(outputs.sectionRefusal, "");
    openFrame();

    ASSERT_NE(frame->GetStatusBar(), nullptr);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), wxString::FromUTF8(outputs.sectionRefusal));
    EXPECT_NE(outputs.sectionRefusal.find("belongs to another user"), std::string::npos) << outputs.sectionRefusal;
    EXPECT_EQ(frame->GetClientSize(), client);  // the controls keep their room
    EXPECT_EQ(runLogText().find(outputs.sectionRefusal), std::string::npos) << runLogText();

    spinUp(frame->controls().coarseLevelSpin);
    EXPECT_EQ(state.levelL, 2.0);
    const std::string log = runLogText();
    EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1),
              "Could not connect to Remote Control ServerCould not map view of file - (9).\n");
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "");
    ::shm_unlink(foreign.c_str());
}

TEST_F(ExperimentFrameTest, ExperimentModeHasThePanelAndNoCellEditors) {
    ASSERT_NE(frame->controls().experimentPanel, nullptr);
    EXPECT_EQ(frame->controls().experimentPanel->GetParent(), frame->controls().content);
    for (auto& column : frame->controls().cellPanels)
        for (MatrixCellPanel* panel : column) EXPECT_EQ(panel, nullptr);
    EXPECT_EQ(frame->controls().intraPreview, nullptr);
    EXPECT_EQ(frame->controls().interPreview, nullptr);
    // Nothing inside the preview boxes.
    const wxRect previews(392, 523, 489, 130);
    for (wxWindow* child : frame->controls().content->GetChildren())
        if (dynamic_cast<wxStaticText*>(child)) {
            EXPECT_FALSE(previews.Contains(child->GetPosition()));
        }
    // Level steps still work and redraw nothing.
    spinUp(frame->controls().coarseLevelSpin);
    EXPECT_EQ(state.levelL, 2.0);
    EXPECT_EQ(frame->controls().levelIntegerLabel->GetLabel(), "2");
}

}  // namespace kova::test
