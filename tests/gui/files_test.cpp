// The four file buttons with the shared file dialog.
#include <filesystem>
#include <fstream>

#include <iterator>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>
#include <wx/testing.h>

#include "FrameFixture.h"
#include "ui/editor/MatrixCellPanel.h"
#include "ui/window/CompactSpinButton.h"

namespace kova::test {

namespace {

// Answers a message box and keeps its text.
class AnswerMessage : public wxExpectModalBase<wxMessageDialog, AnswerMessage> {
public:
    // The text pointer is written through without a check, so it must point to a string that
    // outlives the dialog. The expectation owns only the answer it gives back.
    AnswerMessage(int answer, wxString* text) : answer_(answer), text_(text) {}

protected:
    // The override is const, so the message leaves through the pointer, which stays writable where
    // a plain member would not.
    int OnInvoked(wxMessageDialog* dialog) const override {
        *text_ = dialog->GetMessage();
        return answer_;
    }

private:
    int answer_;
    wxString* text_;
};

// Reads in binary, so the bytes compare exactly. A file that cannot be opened gives an empty
// string, just as an empty file does.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Standard output of the program, into a file of the test while this lives.
class CapturedOutput {
public:
    explicit CapturedOutput(const std::string& file) : file_(file) {
        // Flushing first sends text already buffered to the old output; otherwise it would turn up
        // in the captured file.
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        // O_TRUNC starts each capture empty, so a test can use the same file name again in a loop.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~CapturedOutput() {
        // Whatever is still buffered belongs to the capture, so it must be written before the
        // descriptor is put back.
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    std::string text() const {
        // The file is read back by its path, so output still held in the stdio buffer would be
        // missing without this flush.
        std::fflush(stdout);
        return fileText(file_);
    }

private:
    std::string file_;
    int saved_ = -1;
};

// A last line without a newline counts too, and a file that cannot be opened gives 0.
int lineCount(const std::string& path) {
    std::ifstream in(path);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

}  // namespace

// Saves a changed set-up, moves the window away from it, then loads it and compares matrices,
// level, factor, buttons, spins and labels with what was saved.
TEST_F(FrameTest, SaveSetupThenLoadSetupRestoresEverything) {
    const std::string path = workDir + "/session.all";
    for (int i = 0; i < 3; ++i) spinDown(frame->controls().fineLevelSpin);  // L = 0.7
    select(frame->controls().cellPanels[7][7], CellId::level);
    const auto saved = state.matrices;
    const int published = publications();

    ShownChooser shown;
    wxTEST_DIALOG(click(frame->controls().saveSetupButton), ChooseFile(path, wxID_OK, &shown));
    EXPECT_TRUE(shown.saving);
    EXPECT_EQ(shown.wildcard, "Setup (*.all)|*.all");
    EXPECT_EQ(lineCount(path), 130);
    EXPECT_EQ(publications(), published);  // saving publishes nothing

    // Reset and five coarse steps make the state differ from the file. The assertion below proves
    // it, since otherwise a load that did nothing would pass.
    click(frame->controls().resetButton);
    for (int i = 0; i < 5; ++i) spinUp(frame->controls().coarseLevelSpin);
    ASSERT_NE(state.matrices[kIntra].cells, saved[kIntra].cells);
    // Counted after those changes, so the difference of one further down belongs to the load
    // alone.
    const int beforeLoad = publications();

    wxTEST_DIALOG(click(frame->controls().loadSetupButton), ChooseFile(path, wxID_OK, &shown));
    EXPECT_FALSE(shown.saving);
    for (int m : {kIntra, kInter})
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v) EXPECT_EQ(windowCell(state, m, u, v), saved[m].window(u, v));
    // 0.7 has no exact binary form, hence the tolerance; 1.5 has one and is compared exactly.
    EXPECT_NEAR(state.levelL, 0.7, 1e-12);
    EXPECT_EQ(state.factorK, 1.5);
    EXPECT_EQ(publications(), beforeLoad + 1);
    EXPECT_TRUE(frame->controls().cellPanels[7][7]->levelButton.GetValue());
    // The level is split over the two spins: 0.7 is 0 whole units and 7 tenths.
    EXPECT_EQ(frame->controls().coarseLevelSpin->GetValue(), 0);
    EXPECT_EQ(frame->controls().fineLevelSpin->GetValue(), 7);
    // The labels show the loaded level at once, and the next step starts from it.
    EXPECT_EQ(frame->controls().levelSignLabel->GetLabel(), "+");
    EXPECT_EQ(frame->controls().levelIntegerLabel->GetLabel(), "0");
    EXPECT_EQ(frame->controls().levelFractionLabel->GetLabel(), "7");
    spinUp(frame->controls().fineLevelSpin);
    EXPECT_EQ(frame->controls().levelIntegerLabel->GetLabel(), "0");
    EXPECT_EQ(frame->controls().levelFractionLabel->GetLabel(), "8");
}

// Saves one matrix and loads the file while the other is being edited: the cell must arrive in the
// matrix edited at load time, not the one it was saved from.
TEST_F(FrameTest, MatrixFilesGoToTheEditedMatrix) {
    const std::string path = workDir + "/band.mtx";
    toggle(frame->controls().changeBothCheck);
    select(frame->controls().cellPanels[1][1], CellId::levelFactor);
    ShownChooser shown;
    wxTEST_DIALOG(click(frame->controls().saveMatrixButton), ChooseFile(path, wxID_OK, &shown));
    EXPECT_EQ(shown.wildcard, "Matrix (*.mtx)|*.mtx");
    // One line for each of the 8 x 8 cells.
    EXPECT_EQ(lineCount(path), 64);

    click(frame->controls().editToggleButton);  // now the inter matrix, still with the plain default at (1, 1)
    wxTEST_DIALOG(click(frame->controls().loadMatrixButton), ChooseFile(path));
    EXPECT_EQ(windowCell(state, kInter, 1, 1), CellCode::levelFactor);
    EXPECT_TRUE(frame->controls().cellPanels[1][1]->levelFactorButton.GetValue());
    EXPECT_EQ(frame->controls().cellPanels[1][1]->interLabel->GetLabel(), "LA");
}

TEST_F(FrameTest, CancelInTheFileDialogDoesNothing) {
    const int published = publications();
    const auto matrices = state.matrices;
    // The chooser holds a usable path even when cancelled, so the checks below show that the
    // answer decides, not the path.
    wxTEST_DIALOG(click(frame->controls().saveSetupButton), ChooseFile(workDir + "/x.all", wxID_CANCEL));
    wxTEST_DIALOG(click(frame->controls().loadMatrixButton), ChooseFile(workDir + "/x.mtx", wxID_CANCEL));
    EXPECT_FALSE(std::filesystem::exists(workDir + "/x.all"));
    EXPECT_EQ(publications(), published);
    EXPECT_EQ(state.matrices[kIntra].cells, matrices[kIntra].cells);
}

// A name typed without extension is saved with the filter's; an existing file is replaced only when
// the operator agrees.
TEST_F(FrameTest, SaveAddsTheFilterExtensionAndAsksBeforeReplacing) {
    ShownChooser shown;
    wxTEST_DIALOG(click(frame->controls().saveSetupButton), ChooseFile(workDir + "/named", wxID_OK, &shown));
    EXPECT_TRUE(shown.overwritePrompt);
    EXPECT_EQ(lineCount(workDir + "/named.all"), 130);
    EXPECT_FALSE(std::filesystem::exists(workDir + "/named"));

    const std::string previous = "keep me\n";
    std::ofstream(workDir + "/named.all") << previous;
    wxString question;
    // The dialogs are expected in this order: the chooser, the question answered No, then the
    // chooser again, where Cancel ends the save. The name typed was "named", so finding
    // "named.all" in the question shows that the extension is added before the check for an
    // existing file.
    wxTEST_DIALOG(click(frame->controls().saveSetupButton), ChooseFile(workDir + "/named"),
                  AnswerMessage(wxID_NO, &question), ChooseFile(workDir + "/x", wxID_CANCEL));
    EXPECT_NE(question.find("named.all"), wxString::npos) << question;
    EXPECT_EQ(fileText(workDir + "/named.all"), previous);

    // With Yes no second chooser follows, and the 130 lines replace the single line written above.
    wxTEST_DIALOG(click(frame->controls().saveSetupButton), ChooseFile(workDir + "/named"), AnswerMessage(wxID_YES, &question));
    EXPECT_EQ(lineCount(workDir + "/named.all"), 130);
}

// A save that fails says which file and why, is not reported as written and changes nothing.
TEST_F(FrameTest, FailedSaveShowsTheFileAndTheReason) {
    // Linux file systems commonly limit a name to 255 bytes, so opening 304 fails whatever the
    // user's rights are.
    const std::string path = workDir + "/" + std::string(300, 'n') + ".all";  // too long a name for the system
    wxString text;
    {
        // The block ends the capture before the later checks, so standard output is back in place
        // when they run.
        CapturedOutput output(workDir + "/stdout.txt");
        wxTEST_DIALOG(click(frame->controls().saveSetupButton), ChooseFile(path), AnswerMessage(wxID_OK, &text));
        // The whole output is compared: the line announcing the attempt is there, and nothing
        // after it claims success.
        EXPECT_EQ(output.text(), "I am going to write coefficients to file " + path +
                                     " from both matrices and coefficients\n");
    }
    EXPECT_NE(text.find(path), wxString::npos) << text;
    EXPECT_NE(text.find("File name too long"), wxString::npos) << text;
}

// A folder named as the file to save, with or without the filter's extension, is refused before
// anything is written, and the chooser comes back; it is never offered for replacing.
TEST_F(FrameTest, AFolderInPlaceOfTheFileIsRefused) {
    std::filesystem::create_directory(workDir + "/taken.all");
    // Both spellings lead to the same folder: the second becomes "taken.all" once the extension is
    // added.
    for (const std::string& chosen : {workDir + "/taken.all", workDir + "/taken"}) {
        SCOPED_TRACE(chosen);
        wxString text;
        CapturedOutput output(workDir + "/stdout.txt");
        // The refusal is a message followed by the chooser again; Cancel there ends the save, so
        // "x" is only a name to cancel with.
        wxTEST_DIALOG(click(frame->controls().saveSetupButton), ChooseFile(chosen), AnswerMessage(wxID_OK, &text),
                      ChooseFile(workDir + "/x", wxID_CANCEL));
        EXPECT_NE(text.find("\"taken.all\" is a folder"), wxString::npos) << text;
        // Not even the line announcing a write is printed, which shows that the refusal comes
        // before the save begins.
        EXPECT_EQ(output.text(), "");
        EXPECT_TRUE(std::filesystem::is_directory(workDir + "/taken.all"));
    }
}

}  // namespace kova::test
