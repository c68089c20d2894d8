// The main window: every control of the tool at fixed pixel positions, the 8 x 8 cell editors (or,
// in experiment mode, the experiment panel), the one file dialog and the remote-control connection.
// Handlers are thin: they read their control, call one core function on the state, then publish
// and/or redraw. They ignore their event's contents, so other code may call them with an event of
// its own. The handler groups live in ControlFrameLevel.cpp, ControlFramePattern.cpp,
// ControlFrameOptions.cpp, ControlFrameFiles.cpp and RemoteControlClient.cpp. The cell editors and
// the experiment panel reach the frame only through the two narrow interfaces it implements
// (MatrixEditorHost, ExperimentHost), so neither of them depends on this header.
#pragma once

#include <memory>
#include <string>
#include <vector>
#include <system_error>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "core/commands/LevelStepping.h"
#include "core/commands/RemoteControlLink.h"
#include "core/experiment/ExperimentState.h"
#include "core/experiment/PlayerAnswers.h"
#include "core/publish/DisplayWatch.h"
#include "core/publish/PublicationOutputs.h"
#include "core/state/EnhancementState.h"
#include "ui/editor/MatrixEditorHost.h"
#include "ui/experiment/ExperimentHost.h"
#include "ui/window/DisplayLookout.h"

namespace kova {

class CompactSpinButton;
class ExperimentPanel;
class MatrixCellPanel;
class MatrixPreview;

// Window ids of the frame's controls, bound in its event table.
namespace FrameId {
inline constexpr int editToggle = 5200;
inline constexpr int actualValues = 5270;
inline constexpr int symbolic = 5280;
inline constexpr int coarseLevel = 5290;
inline constexpr int fineLevel = 5300;
inline constexpr int clearMatrix = 5330;
inline constexpr int matchMatrices = 5340;
inline constexpr int zeroUnmodified = 5350;
inline constexpr int logging = 5351;
inline constexpr int changeBoth = 5355;
inline constexpr int enhanceChroma = 5356;
inline constexpr int writeSharedOrCorner = 5357;  // check box and radio button share it
inline constexpr int smoothedOrRing = 5358;       // check box and radio button share it
inline constexpr int defaultPattern = 5360;
inline constexpr int loadMatrix = 5370;
inline constexpr int saveMatrix = 5380;
inline constexpr int loadSetup = 5390;
inline constexpr int saveSetup = 5400;
inline constexpr int redefine = 5410;
inline constexpr int restoreWindow = 5420;
inline constexpr int shiftUp = 5430;
inline constexpr int shiftDown = 5440;
inline constexpr int shiftLeft = 5450;
inline constexpr int shiftRight = 5460;
inline constexpr int shiftUpRight = 5470;
inline constexpr int shiftUpLeft = 5480;
inline constexpr int shiftDownRight = 5490;
inline constexpr int shiftDownLeft = 5500;
inline constexpr int splitY = 5510;
inline constexpr int splitX = 5520;
inline constexpr int ringWidth = 5530;
inline constexpr int corner = 5540;
}  // namespace FrameId

// The window's size, fixed unless the screen's work area is smaller (then its content scrolls).
inline const wxSize kFrameSize(888, 735);

inline constexpr const char* kIntraTitle = "KOVA Matrix Editor - Editing Intra Matrix";
inline constexpr const char* kInterTitle = "KOVA Matrix Editor - Editing Inter Matrix";

// The controls the window tests work as a user does: they set a control and send it the toolkit's
// event, and read back labels, fields and switches. The frame holds them privately and hands them
// out read-only (ControlFrame::controls); no other part of the program touches them.
struct FrameControls {
    // The panel all controls lie on; it fills the window and scrolls when the window is cut to the
    // screen's work area.
    wxScrolledWindow* content = nullptr;
    ExperimentPanel* experimentPanel = nullptr;
    wxChoice* cornerChoice = nullptr;
    wxTextCtrl* splitYField = nullptr;
    wxTextCtrl* splitXField = nullptr;
    wxTextCtrl* ringWidthField = nullptr;
    wxCheckBox* smoothedCheck = nullptr;
    wxRadioButton* cornerRadio = nullptr;
    wxRadioButton* ringRadio = nullptr;
    wxStaticBox* levelBox = nullptr;
    wxBitmapButton* shiftUpRightButton = nullptr;
    wxButton* filterResetButton = nullptr;
    wxButton* editToggleButton = nullptr;
    wxButton* resetButton = nullptr;
    wxButton* matchButton = nullptr;
    wxButton* defaultButton = nullptr;
    wxButton* loadMatrixButton = nullptr;
    wxButton* saveMatrixButton = nullptr;
    wxButton* loadSetupButton = nullptr;
    wxButton* saveSetupButton = nullptr;
    wxStaticText* levelPointLabel = nullptr;
    wxStaticText* levelIntegerLabel = nullptr;
    wxStaticText* levelFractionLabel = nullptr;
    wxStaticText* levelSignLabel = nullptr;
    wxCheckBox* zeroUnmodifiedCheck = nullptr;
    wxCheckBox* changeBothCheck = nullptr;
    wxCheckBox* enhanceChromaCheck = nullptr;
    wxCheckBox* loggingCheck = nullptr;
    wxCheckBox* writeSharedCheck = nullptr;
    wxRadioButton* actualValuesRadio = nullptr;
    wxRadioButton* symbolicRadio = nullptr;
    CompactSpinButton* coarseLevelSpin = nullptr;
    CompactSpinButton* fineLevelSpin = nullptr;
    MatrixCellPanel* cellPanels[kWindowSize][kWindowSize] = {};  // [column][row]; empty in experiment mode
    // The preview grids inside the preview boxes, and the text editor the cell editors share (made
    // at the first click on a value field); none of them in experiment mode.
    MatrixPreview* intraPreview = nullptr;
    MatrixPreview* interPreview = nullptr;
    wxTextCtrl* cellValueEditor = nullptr;
};

class ControlFrame : public wxFrame, public MatrixEditorHost, public ExperimentHost, private FrameControls {
public:
    // Builds the whole window on the given state, publishing into the given outputs (both owned by
    // the application, and outliving the window); the caller shows it (openAtStartup).
    ControlFrame(EnhancementState& state, PublicationOutputs& outputs);
    ~ControlFrame() override;

    // The last step of start-up: shows the window on the button-face background, repainted whole.
    void openAtStartup();
    // Why the window is about to close, when it is not the close box ("signal SIGTERM"): the
    // experiment's run record ends with it.
    void noteRunEndCause(const std::string& cause);
    // The display is gone: the experiment's run ends as at the close, with nothing drawn or asked
    // ("display lost"); records that could not be saved anywhere are noted for the exit status.
    void endWithoutDisplay();
    // One step of the coarse or fine spin (by its window id), as the spin buttons, the shortcuts and
    // the remote control make it (and the step benchmark).
    void stepLevel(int spinId, StepDirection direction);
    // The status line below the controls (ControlFrameStatus.cpp): a failed publication, shown
    // whatever the logging switch says until the next good one, over the lasting notices about the
    // section (refused, made again, shared with another editor, until that editor has gone) and,
    // below those, about the "C:" folder (open to other users).
    wxString statusLineText() const;
    // The run log this window opened (empty when none could be).
    const wxString& runLogPath() const { return runLogPath_; }

    // What the cell editors and the experiment panel see of the frame.
    wxWindow* hostWindow() override { return content; }
    EnhancementState& editedState() override { return state_; }
    MatrixPreview* previewOf(int m) override { return m == kIntra ? intraPreview : interPreview; }
    wxTextCtrl*& sharedValueEditor() override { return cellValueEditor; }
    MatrixCellPanel* cellPanelAt(int column, int row) override { return cellPanels[column][row]; }
    EnhancementState& enhancementState() override { return state_; }
    PublicationOutputs& publicationOutputs() override { return outputs_; }
    ExperimentState& experimentValues() override { return experimentState_; }
    void applyLayoutStep(const LayoutStep& step) override;
    void tickSmoothedCheck() override { smoothedCheck->SetValue(true); }
    void updateLevelDisplay() override;
    void publish() override;
    std::vector<DisplayLine> displayLines() override { return displayWatch_.lines(); }
    std::vector<SetupFacts::ClipsChecked> clipChecks() override;
    bool remoteConnected() override { return remote_.connected(); }

    // The controls the window tests work as a user does (and the step benchmark's experiment panel).
    const FrameControls& controls() const { return *this; }

private:
    static constexpr int kScrollStep = 10;

    EnhancementState& state_;
    PublicationOutputs& outputs_;
    // The experiment's own values (current clip for the staircase); used only in experiment mode.
    ExperimentState experimentState_;

    wxStaticBox* intraPreviewBox = nullptr;
    wxStaticBox* interPreviewBox = nullptr;
    wxStaticBox* viewBox = nullptr;
    wxString runLogPath_;
    wxString lastChosenPath;  // offered again by the next file dialog
    wxIcon frameIcon;
    wxStaticBox* partialBox = nullptr;
    wxStaticBox* filterBox = nullptr;
    wxBitmapButton* shiftUpButton = nullptr;
    wxBitmapButton* shiftDownButton = nullptr;
    wxBitmapButton* shiftLeftButton = nullptr;
    wxBitmapButton* shiftRightButton = nullptr;
    wxBitmapButton* shiftUpLeftButton = nullptr;
    wxBitmapButton* shiftDownRightButton = nullptr;
    wxBitmapButton* shiftDownLeftButton = nullptr;
    wxButton* redefineButton = nullptr;
    wxStaticText* splitYLabel = nullptr;
    wxStaticText* splitXLabel = nullptr;
    wxStaticText* ringWidthLabel = nullptr;

    // Level stepping from the spin buttons.
    void onLevelSpin(wxSpinEvent& event);
    // The window-wide shortcuts (Shortcuts.h), seen before the focused control sees the key.
    void onShortcutKey(wxKeyEvent& event);

    // Pattern commands and the shift pad.
    void onDefaultPattern(wxCommandEvent& event);
    void onClearMatrix(wxCommandEvent& event);
    void onMatchMatrices(wxCommandEvent& event);
    void onShiftPad(wxCommandEvent& event);
    void onRedefine(wxCommandEvent& event);
    void onRestoreWindow(wxCommandEvent& event);

    // Region and display mode.
    void onCornerModeSelected(wxCommandEvent& event);
    void onRingModeSelected(wxCommandEvent& event);
    void onRegionFieldsChanged(wxCommandEvent& event);
    void onDisplayModeSelected(wxCommandEvent& event);

    // Option switches.
    void onZeroUnmodifiedToggled(wxCommandEvent& event);
    void onChangeBothToggled(wxCommandEvent& event);
    void onEnhanceChromaToggled(wxCommandEvent& event);
    void onLoggingToggled(wxCommandEvent& event);
    void onSharedMemoryToggled(wxCommandEvent& event);
    void onSmoothedModeToggled(wxCommandEvent& event);

    // Edit target and files.
    void onToggleEditTarget(wxCommandEvent& event);
    void onLoadMatrix(wxCommandEvent& event);
    void onSaveMatrix(wxCommandEvent& event);
    void onLoadSetup(wxCommandEvent& event);
    void onSaveSetup(wxCommandEvent& event);

    // Remote control.
    void connectRemoteControl();
    // Looks at the link: an attempt when one is due, the messages that arrived (each a step of the
    // coarse spin, or nothing), its changes said.
    void serviceRemoteLink();
    // The event loop watches the link's socket: for input, or for the outcome of an attempt.
    void watchRemoteSocket();

    // The status line's parts (see statusLineText).
    void showPublicationOutcome(const std::error_code& error);
    void setSectionNotice(const std::string& notice);
    void setFolderNotice(const std::string& notice);
    // Every second: the section still under its name (made again when not), another editor on it
    // still there, and run-log lines that wait for room on the disk.
    void startWatch();
    void onWatchTimer(wxTimerEvent& event);
    wxTimer watchTimer;

    // Twice a second (ControlFrameDisplays.cpp): what the displays report, judged against the
    // publications and the trial shown, each change said once (status view or status line, and
    // standard error); and the remote-control link tried again while it is down.
    void startDisplayWatch();
    void onLookTimer(wxTimerEvent& event);
    wxTimer lookTimer;
    // The section the displays report beside.
    std::string sectionName() const;
    // The window at its fixed size (with its status line, once it has one) when that fits the
    // work area of its screen; otherwise cut to the work area, its content scrolling.
    void fitToWorkArea();

    wxRect contentExtent_;  // where the controls lie on the content panel
    // The close box and a signal's close: the experiment panel ends its run first (it may ask, or
    // keep the window open); the exit status learns of records lost.
    void onClose(wxCloseEvent& event);
    void showStatusLine();
    // A line of the watch (displays, remote link): to the experiment panel's status view, or to the
    // status line; always to standard error.
    void sayWatchLine(const std::string& text, bool problem);
    std::string sectionNotice_;
    std::string folderNotice_;
    std::string publicationFailure_;
    DisplayWatch displayWatch_;
    std::unique_ptr<DisplayLookout> lookout_;  // the reports looked for off the window's thread
    std::vector<DisplaySighting> sightings_;  // the last look's
    bool saidIgnoredUnnamed_ = false;  // the count of reports not believed beyond those named
    RemoteControlLink remote_;
    std::string remoteNotice_;  // the remote link's last change
    struct RemoteSocketHandler : wxEventLoopSourceHandler {
        explicit RemoteSocketHandler(ControlFrame& frame) : frame(frame) {}
        void OnReadWaiting() override { frame.serviceRemoteLink(); }
        void OnWriteWaiting() override { frame.serviceRemoteLink(); }
        void OnExceptionWaiting() override { frame.serviceRemoteLink(); }
        ControlFrame& frame;
    };
    RemoteSocketHandler remoteSocketHandler_{*this};
    // The event loop's watch of the link's socket (after the link: it goes first), and what it
    // watches.
    std::unique_ptr<wxEventLoopSource> remoteSource_;
    int remoteSourceFd_ = -1;
    bool remoteSourceConnecting_ = false;
    DisplayLine watchNotice_;   // the last line of the watch said (a display that has gone stays said)
    void createBoxesAndLevelControls();
    void createRegionControls();
    void createButtons();
    void createViewAndColumnControls();
    void createCellPanels();
    void setStartingStates();
    // What every level step does after changing L: the trial record, the labels, the apply sequence.
    void finishLevelStep(bool reversal);
    // Shows the file dialog in the given mode; returns the chosen path, or empty on Cancel.
    wxString chooseFile(long style, const wxString& wildcard);

    wxDECLARE_EVENT_TABLE();
};

// Radio buttons that the handlers pair by hand: the partner goes off, this one on, without events.
void selectRadio(wxRadioButton* on, wxRadioButton* off);

}  // namespace kova
