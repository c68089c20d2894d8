// The four file buttons with the shared file dialog.
#include <filesystem>
#include <fstream>

#include <wx/testing.h>

#include "FrameFixture.h"
#include "ui/editor/MatrixCellPanel.h"
#include "ui/window/CompactSpinButton.h"

namespace kova::test {

namespace {

int lineCount(const std::string& path) {
    std::ifstream in(path);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

}  // namespace

TEST_F(FrameTest, SaveSetupThenLoadSetupRestoresEverything) {
    const std::string path = workDir + "/session.all";
    for (int i = 0; i < 3; ++i) spinDown(frame->fineLevelSpin);  // L = 0.7
    select(frame->cellPanels[7][7], CellId::level);
    const auto saved = state.matrices;
    const int published = publications();

    wxTEST_DIALOG(click(frame->saveSetupButton), wxExpectModal<wxFileDialog>(path));
    EXPECT_TRUE(frame->fileDialog->HasFlag(wxFD_SAVE));
    EXPECT_EQ(frame->fileDialog->GetWildcard(), "Setup (*.all)|*.all");
    EXPECT_EQ(lineCount(path), 130);
    EXPECT_EQ(publications(), published);  // saving publishes nothing

    click(frame->resetButton);
    for (int i = 0; i < 5; ++i) spinUp(frame->coarseLevelSpin);
    ASSERT_NE(state.matrices[kIntra].cells, saved[kIntra].cells);
    const int beforeLoad = publications();

    wxTEST_DIALOG(click(frame->loadSetupButton), wxExpectModal<wxFileDialog>(path));
    EXPECT_FALSE(frame->fileDialog->HasFlag(wxFD_SAVE));
    for (int m : {kIntra, kInter})
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v) EXPECT_EQ(windowCell(state, m, u, v), saved[m].window(u, v));
    EXPECT_NEAR(state.levelL, 0.7, 1e-12);
    EXPECT_EQ(state.factorK, 1.5);
    EXPECT_EQ(publications(), beforeLoad + 1);
    EXPECT_TRUE(frame->cellPanels[7][7]->levelButton.GetValue());
    EXPECT_EQ(frame->coarseLevelSpin->GetValue(), 0);
    EXPECT_EQ(frame->fineLevelSpin->GetValue(), 7);
    // The labels keep the level of before the load until the next step.
    EXPECT_EQ(frame->levelIntegerLabel->GetLabel(), "5");
}

TEST_F(FrameTest, MatrixFilesGoToTheEditedMatrix) {
    const std::string path = workDir + "/band.mtx";
    toggle(frame->changeBothCheck);
    select(frame->cellPanels[1][1], CellId::levelFactor);
    wxTEST_DIALOG(click(frame->saveMatrixButton), wxExpectModal<wxFileDialog>(path));
    EXPECT_EQ(frame->fileDialog->GetWildcard(), "Matrix (*.mtx)|*.mtx");
    EXPECT_EQ(lineCount(path), 64);

    click(frame->editToggleButton);  // now the inter matrix, still with the plain default at (1, 1)
    wxTEST_DIALOG(click(frame->loadMatrixButton), wxExpectModal<wxFileDialog>(path));
    EXPECT_EQ(windowCell(state, kInter, 1, 1), CellCode::levelFactor);
    EXPECT_TRUE(frame->cellPanels[1][1]->levelFactorButton.GetValue());
    EXPECT_EQ(frame->cellPanels[1][1]->interLabel->GetLabel(), "LA");
}

TEST_F(FrameTest, CancelInTheFileDialogDoesNothing) {
    const int published = publications();
    const auto matrices = state.matrices;
    wxTEST_DIALOG(click(frame->saveSetupButton), wxExpectModal<wxFileDialog>(workDir + "/x.all", wxID_CANCEL));
    wxTEST_DIALOG(click(frame->loadMatrixButton), wxExpectModal<wxFileDialog>(workDir + "/x.mtx", wxID_CANCEL));
    EXPECT_FALSE(std::filesystem::exists(workDir + "/x.all"));
    EXPECT_EQ(publications(), published);
    EXPECT_EQ(state.matrices[kIntra].cells, matrices[kIntra].cells);
}

}  // namespace kova::test
