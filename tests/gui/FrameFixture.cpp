/*
 * Builds a real control window for one test, plays user actions on it and reads back what it
 * published. Setup fixes a section name and a working directory first, then runs the start-up on
 * the state and outputs, and opens the window on those two last; teardown goes in the reverse
 * order. Most actions set the control and then deliver the matching event synchronously, so its
 * handlers have run when the action returns. Results are read from outside the window, through the
 * run log file and the shared memory section.
 */
#include "FrameFixture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <wx/app.h>
#include <wx/settings.h>
#include <wx/spinbutt.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include "ui/editor/MatrixCellPanel.h"

#include "core/publish/SharedSection.h"
#include "core/startup/Startup.h"
#include "ui/window/CompactSpinButton.h"

namespace kova::test {

namespace {

// Numbers the tests of one process; together with the process id it keeps section names apart, so
// process 1234 gives its second test "/mpeg_variables_gui_1234_2".
int testCounter = 0;

void send(wxWindow* control, wxEvent& event) {
    event.SetEventObject(control);
    control->HandleWindowEvent(event);
}

}  // namespace

// Counts matches that do not overlap, because each search resumes after the whole match: "aa" is
// found twice in "aaaa". The searched text must not be empty, or the position would never advance.
int countOf(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

void FrameTest::SetUp() {
    const int n = ++testCounter;
    sectionName = "/mpeg_variables_gui_" + std::to_string(::getpid()) + "_" + std::to_string(n);
    workDir_ = std::make_unique<TemporaryWorkDir>("gui");
    // The file chooser may have shown it: removed when the program ends.
    workDir_->keepUntilExit();
    ASSERT_FALSE(workDir_->path().empty());
    workDir = workDir_->path().string();
    prepareState();
    openFrame();
}

// The window goes first because it was built on the state and outputs. This also runs after a
// failed assertion in SetUp, when there may be no window yet.
void FrameTest::TearDown() {
    closeFrame();
    if (!sectionName.empty()) ::shm_unlink(sectionName.c_str());
    workDir_.reset();
}

void FrameTest::prepareState() {
    StartupOptions startup;
    startup.sectionName = sectionName;
    startup.experimentMode = experimentMode();
    startUp(state, outputs, startup);
}

void FrameTest::openFrame() {
    frame = new ControlFrame(state, outputs);
    frame->openAtStartup();
    // Let the frame settle before the test acts, so that nothing from its creation is still
    // pending when a later test in the same process runs the event loop.
    pumpEvents(100);
}

void FrameTest::closeFrame() {
    if (!frame) return;
    frame->Destroy();
    frame = nullptr;
    wxTheApp->ProcessIdle();  // deletes the frame now, as the event loop would
}

void FrameTest::click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    send(button, event);
}

void FrameTest::toggle(wxCheckBox* box) {
    // SetValue on a check box raises no event, so the handlers run once, from the event sent
    // below.
    box->SetValue(!box->GetValue());
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetInt(box->GetValue() ? 1 : 0);
    send(box, event);
}

void FrameTest::select(wxRadioButton* radio) {
    radio->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
    event.SetInt(1);
    send(radio, event);
}

// SetValue raises the text-changed event just as an edit by the user does.
void FrameTest::type(wxTextCtrl* field, const wxString& text) { field->SetValue(text); }

// Clicks 5 pixels in from the left edge at half height: a rectangle at (10, 20) of height 16 is
// clicked at (15, 28). An id that matches none of the four buttons clicks nothing.
void FrameTest::select(MatrixCellPanel* cell, int radioId) {
    for (const CellRadioButton* radio : {&cell->oneButton, &cell->levelButton, &cell->levelFactorButton, &cell->setButton})
        if (radio->id == radioId) clickInside(cell, radio->rect.GetPosition() + wxSize(5, radio->rect.height / 2));
}

// The click must come first: the window has one value editor, and the assertion on its parent
// proves that the click moved it to this cell before text goes in.
void FrameTest::type(MatrixCellPanel* cell, const wxString& text) {
    clickInside(cell, cell->valueField.rect.GetPosition() + wxSize(5, 5));
    auto* window = dynamic_cast<ControlFrame*>(wxGetTopLevelParent(cell));
    auto* editor = window ? window->controls().cellValueEditor : nullptr;
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->GetParent(), cell);
    editor->SetValue(text);
}

void FrameTest::clickInside(wxWindow* window, wxPoint point) {
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
        wxMouseEvent event(type);
        event.SetPosition(point);
        event.m_leftDown = type == wxEVT_LEFT_DOWN;
        send(window, event);
    }
}

void FrameTest::pressEnter(wxTextCtrl* field) {
    wxCommandEvent event(wxEVT_TEXT_ENTER, field->GetId());
    event.SetString(field->GetValue());
    send(field, event);
}

void FrameTest::choose(wxChoice* choice, int index) {
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetInt(index);
    event.SetString(choice->GetString(index));
    send(choice, event);
}

void FrameTest::spinUp(CompactSpinButton* spin) {
    wxSpinEvent event(wxEVT_SPIN_UP, spin->GetId());
    send(spin, event);
}

void FrameTest::spinDown(CompactSpinButton* spin) {
    wxSpinEvent event(wxEVT_SPIN_DOWN, spin->GetId());
    send(spin, event);
}

// Without the run's start line (time and version), which every run log begins with.
std::string FrameTest::runLogText() const {
    // Empty once the window is closed, so publications() then gives 0; read both while it is open.
    return frame ? readWholeFile(frame->runLogPath().utf8_string()) : std::string();
}

int FrameTest::publications() const { return countOf(runLogText(), "Wrote Values\n"); }

std::string FrameTest::sectionBytes() const {
    const int fd = ::shm_open(sectionName.c_str(), O_RDONLY, 0);
    if (fd < 0) return std::string();
    void* view = ::mmap(nullptr, kSectionSize, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) return std::string();
    // The explicit length keeps zero bytes and whatever follows them.
    std::string bytes(static_cast<const char*>(view), kSectionSize);
    ::munmap(view, kSectionSize);
    return bytes;
}

bool FrameTest::waitFor(const std::function<bool()>& condition, int timeoutMs) {
    wxStopWatch watch;
    // The condition is tested before the clock, so one that already holds succeeds without running
    // any events.
    while (!condition()) {
        if (watch.Time() > timeoutMs) return false;
        wxYield();
        wxMilliSleep(5);
    }
    return true;
}

void FrameTest::pumpEvents(int milliseconds) {
    wxStopWatch watch;
    while (watch.Time() < milliseconds) {
        wxYield();
        wxMilliSleep(5);
    }
}

}  // namespace kova::test
