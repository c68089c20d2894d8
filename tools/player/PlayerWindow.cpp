/*
 * Shows the frames a playback thread produces in a wx window, with their state as text. Each frame
 * is converted to RGB on the playback thread and left in a mailbox guarded by a mutex, whose
 * callback queues a refresh on the window's thread. That refresh takes the newest picture, hands
 * it to the canvas, paints at once and records the timing. The server and the weight source are
 * moved from runWindow through the app object into the frame, which starts the playback thread as
 * the last step of its construction and joins it on closing.
 */
#include "PlayerWindow.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/statusbr.h>

#include "PlaybackLoop.h"
#include "StandInPlayer.h"
#include "ui/window/RunApp.h"

namespace kova::player {

namespace {

// Frames from the playback thread to the window: the newest one waits here until painted.
class FrameMailbox : public FrameSink {
public:
    explicit FrameMailbox(std::function<void()> notify) : notify_(std::move(notify)) {}

    void show(const VideoFrame& frame, const FrameInfo& info) override {
        // Converted before the lock is taken, so the window never waits for a conversion;
        // converting_ is otherwise touched only by the swap below.
        frameToRgb(frame, converting_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A frame still fresh here was not taken and is now replaced: three calls between two
            // takes add 2.
            if (fresh_) ++notPainted_;
            // Swapping keeps the locked section short and hands the old picture's storage to the
            // next conversion.
            rgb_.swap(converting_);
            width_ = frame.y.width;
            height_ = frame.y.height;
            info_ = info;
            fresh_ = true;
            hasPicture_ = true;
        }
        // Called with the mutex released, so a callback that went straight into take() would not
        // deadlock.
        notify_();
    }

    void stateChanged(const FrameInfo& info) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const long dropped = info_.dropped;
            const double seconds = info_.seconds;
            const char type = info_.pictureType;
            info_ = info;
            // The count must not run backwards: with 5 held and 3 arriving, 5 stays.
            info_.dropped = std::max(dropped, info.dropped);
            // Time and picture type belong to the last frame shown, so a change of state keeps
            // them; only a stop takes over the incoming ones.
            if (info.state != PlayState::stopped) {
                info_.seconds = seconds;
                info_.pictureType = type;
            }
            // The pixels stay in rgb_, but take() reports no picture until the next show().
            if (info.state == PlayState::stopped) hasPicture_ = false;
        }
        notify_();
    }

    // Copies out the newest frame; false when there is no picture to show.
    // fresh: the frame was not taken before.
    bool take(std::vector<uint8_t>& rgb, int& width, int& height, FrameInfo& info, long& notPainted, bool& fresh) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Filled in even when the result is false, because the status line is also written without
        // a picture.
        info = info_;
        notPainted = notPainted_;
        fresh = fresh_ && hasPicture_;
        if (!hasPicture_) return false;
        // Copied once per frame; on later calls rgb is left as the caller passed it, so an empty
        // vector that stays empty means nothing new.
        if (fresh_) rgb = rgb_;
        width = width_;
        height = height_;
        fresh_ = false;
        return true;
    }

private:
    std::function<void()> notify_;
    std::mutex mutex_;
    // rgb_ is the waiting picture, under the mutex; converting_ is the playback side's work
    // buffer.
    std::vector<uint8_t> rgb_, converting_;
    int width_ = 0, height_ = 0;
    FrameInfo info_;
    bool fresh_ = false;
    bool hasPicture_ = false;
    long notPainted_ = 0;
};

enum { kFitId = wxID_HIGHEST + 1, kFullScreenId, kOverlaysId };

// The picture at its display aspect ratio, fitted to the panel or at 1:1 (stored pixels), centred
// on black; over it, when overlays are on, the region outline and (in the subject view, where the
// status bar is hidden) the status text.
class PictureCanvas : public wxPanel {
public:
    explicit PictureCanvas(wxWindow* parent) : wxPanel(parent) {
        // wxAutoBufferedPaintDC needs this style, and it stops the system from erasing the
        // background before each paint.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetMinSize(wxSize(360, 288));
        Bind(wxEVT_PAINT, &PictureCanvas::onPaint, this);
    }

    void setPicture(const std::vector<uint8_t>& rgb, int width, int height, double sampleAspect) {
        wxImage image(width, height, false);
        // Copies rgb.size() bytes, so the caller must make sure that this equals width * height *
        // 3.
        std::memcpy(image.GetData(), rgb.data(), rgb.size());
        bitmap_ = wxBitmap(image);
        sampleAspect_ = sampleAspect > 0.0 ? sampleAspect : 1.0;
    }
    void clearPicture() { bitmap_ = wxBitmap(); }
    void setOutline(const Outline& outline) { outline_ = outline; }
    void setFit(bool fit) {
        fit_ = fit;
        Refresh();
    }
    bool fit() const { return fit_; }
    void setOverlays(bool outline, const wxString& text) {
        showOutline_ = outline;
        overlayText_ = text;
    }

private:
    void onPaint(wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        if (!bitmap_.IsOk()) {
            // In the subject view the overlays start switched off, so without a picture the screen
            // is plain black.
            if (showOutline_) {
                dc.SetTextForeground(*wxLIGHT_GREY);
                dc.DrawText("No clip playing: waiting for \"add\" on the control port", 10, 10);
            }
            drawText(dc);
            return;
        }
        const wxSize area = GetClientSize();
        // Fitted: the stored pixels stretched to the display aspect ratio; 1:1: as stored.
        const double shownWidth = fit_ ? bitmap_.GetWidth() * sampleAspect_ : bitmap_.GetWidth();
        double scale = 1.0;
        // The tighter direction decides. A 720x576 picture with sample aspect 16/15 is 768 wide as
        // shown; in a 900x600 panel the scale is min(1.17, 1.04), giving 800x600 at x 50, y 0.
        if (fit_) scale = std::min(double(area.x) / shownWidth, double(area.y) / bitmap_.GetHeight());
        // At least one pixel, so that a panel shrunk to nothing does not make sx or sy zero, by
        // which the position is divided.
        const int w = std::max(1, int(std::lround(shownWidth * scale)));
        const int h = std::max(1, int(std::lround(bitmap_.GetHeight() * scale)));
        // A picture larger than the panel, possible at 1:1, starts at the top left corner and is
        // cut off at the right and bottom.
        const int x = std::max(0, (area.x - w) / 2), y = std::max(0, (area.y - h) / 2);
        if (w == bitmap_.GetWidth() && h == bitmap_.GetHeight()) {
            dc.DrawBitmap(bitmap_, x, y);
        } else {
            // Scaled while drawn (by cairo, filtered), not by resampling the image on every frame.
            const double sx = double(w) / bitmap_.GetWidth(), sy = double(h) / bitmap_.GetHeight();
            // The scale also applies to the position, which is therefore divided by it first: x 50
            // at sx 800/720 is passed as 45 and lands on 50 again.
            dc.SetUserScale(sx, sy);
            dc.DrawBitmap(bitmap_, int(std::lround(x / sx)), int(std::lround(y / sy)));
            // The outline and the text below are placed in panel pixels, so the scale has to be
            // undone.
            dc.SetUserScale(1.0, 1.0);
        }
        if (showOutline_ && outline_.w > 0 && outline_.h > 0) {
            // The outline is in stored picture pixels; stretching it by the same factors as the
            // bitmap keeps it on the same picture content.
            const double sx = double(w) / bitmap_.GetWidth(), sy = double(h) / bitmap_.GetHeight();
            dc.SetPen(wxPen(wxColour(255, 220, 0), 1, wxPENSTYLE_SHORT_DASH));
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.DrawRectangle(x + int(outline_.x * sx), y + int(outline_.y * sy), int(outline_.w * sx),
                             int(outline_.h * sy));
        }
        drawText(dc);
    }

    void drawText(wxDC& dc) {
        // An empty text also leaves out the grey box behind it.
        if (overlayText_.empty()) return;
        const wxSize size = dc.GetTextExtent(overlayText_);
        const int y = GetClientSize().y - size.y - 4;
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(40, 40, 40)));
        dc.DrawRectangle(0, y - 2, size.x + 12, size.y + 6);
        dc.SetTextForeground(*wxWHITE);
        dc.DrawText(overlayText_, 6, y);
    }

    wxBitmap bitmap_;
    double sampleAspect_ = 1.0;
    Outline outline_;
    bool fit_ = true;
    bool showOutline_ = true;
    wxString overlayText_;
};

// Builds the line used both in the status bar and over the picture; fields without a known value
// are shown as a dash or left out.
wxString statusText(const FrameInfo& info, long notPainted) {
    wxString text = info.hasWeights ? wxString::Format("L %.2f", info.level) : wxString("L -");
    text += " | " + wxString::FromUTF8(info.sourceStatus.empty() ? info.source : info.sourceStatus);
    if (info.state != PlayState::stopped && info.pictureType != '?')
        text += wxString::Format(" | %c picture: %s weights%s", info.pictureType, info.weightsName(),
                                 !info.hasWeights ? "" : info.values.enhanceChroma == 1 ? ", luma+chroma" : ", luma");
    // Adds two kinds of loss: frames counted as dropped in the playback info, and frames replaced
    // in the mailbox before the window took them.
    text += wxString::Format(" | dropped %ld", info.dropped + notPainted);
    text += " | " + (info.clip.empty() ? wxString("no clip") : wxString::FromUTF8(info.clip)) +
            wxString::Format(" %s %.1f s", info.stateName(), info.seconds);
    return text;
}

// Ties the playback thread to the window. The thread works on player_, server_ and stop_, so these
// must outlive it, which onClose ensures by joining before the window is destroyed.
class PlayerFrame : public wxFrame {
public:
    PlayerFrame(const PlayerOptions& options, std::unique_ptr<ConsoleServer> server, WeightSource source,
                TimingLog* timing)
        : wxFrame(nullptr, wxID_ANY, "KOVA Player"),
          server_(std::move(server)),
          timing_(timing),
          mailbox_([this] {
              // One refresh waiting at most: a window slower than the frames paints the newest
              // one (the others count as not painted) instead of falling behind for ever.
              if (!refreshQueued_.exchange(true)) CallAfter([this] {
                  // Cleared before the mailbox is read: a frame arriving during the refresh then
                  // queues another one. Cleared afterwards, that frame could stay unpainted until
                  // the next arrives.
                  refreshQueued_ = false;
                  refreshFromMailbox();
              });
          }),
          player_(std::move(source), mailbox_, options.loop),
          screen_(options.screen) {
        player_.useTables(options.tables);
        wxMenu* view = new wxMenu;
        view->AppendCheckItem(kFitId, "&Fit to Window\tCtrl+F", "Fit the picture to the window, or show it at 1:1");
        view->Check(kFitId, options.fitToWindow);
        view->Append(kFullScreenId, "F&ull Screen (F11)", "The subject's view: the picture alone on black");
        view->AppendCheckItem(kOverlaysId, "&Overlays (O)", "The status line and the region outline");
        view->Check(kOverlaysId, true);
        wxMenuBar* bar = new wxMenuBar;
        bar->Append(view, "&View");
        SetMenuBar(bar);
        canvas_ = new PictureCanvas(this);
        canvas_->setFit(options.fitToWindow);
        CreateStatusBar(1);
        SetTitle(wxString::Format("KOVA Player - 127.0.0.1:%d", server_->port()));
        SetClientSize(wxSize(900, 640));
        Bind(wxEVT_MENU, [this](wxCommandEvent& event) { canvas_->setFit(event.IsChecked()); }, kFitId);
        Bind(wxEVT_MENU, [this](wxCommandEvent&) { setSubjectView(!IsFullScreen()); }, kFullScreenId);
        // The handler flips overlays_ and ignores the item's own state, so the tick must be kept
        // in step wherever overlays_ changes.
        Bind(wxEVT_MENU, [this](wxCommandEvent&) { toggleOverlays(); }, kOverlaysId);
        // The frame gets this event before the focused child does, so the keys work wherever the
        // focus is.
        Bind(wxEVT_CHAR_HOOK, &PlayerFrame::onKey, this);
        Bind(wxEVT_CLOSE_WINDOW, &PlayerFrame::onClose, this);
        refreshFromMailbox();
        // Last, because frames may arrive as soon as the thread runs and the refresh they queue
        // needs the canvas, the menu and the status bar.
        playback_ = std::thread([this] { runPlayback(player_, *server_, stop_, nullptr); });
    }

    // Full screen on the chosen screen, black around the picture, nothing else drawn, no pointer;
    // or back to the operator's window with its menu, status line and outline.
    void setSubjectView(bool on) {
        if (on) {
            // The screen asked for, else the primary one.
            const bool chosen = screen_ >= 0 && unsigned(screen_) < wxDisplay::GetCount();
            if (screen_ >= 0 && !chosen)
                std::fprintf(stderr, "kova-player: no screen %d (there are %u); using the primary one\n", screen_,
                             wxDisplay::GetCount());
            const wxDisplay display = chosen ? wxDisplay(unsigned(screen_)) : wxDisplay();
            // Full screen covers the display the window is on, so the window has to be moved there
            // first.
            Move(display.GetGeometry().GetPosition());
        }
        overlays_ = !on;
        ShowFullScreen(on, wxFULLSCREEN_ALL);
        canvas_->SetCursor(on ? wxCursor(wxCURSOR_BLANK) : wxNullCursor);
        GetMenuBar()->Check(kOverlaysId, overlays_);
        // After ShowFullScreen, since IsFullScreen() decides there whether the status goes over
        // the picture.
        refreshFromMailbox();
    }

private:
    void toggleOverlays() {
        overlays_ = !overlays_;
        GetMenuBar()->Check(kOverlaysId, overlays_);
        refreshFromMailbox();
    }

    void onKey(wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        if (key == WXK_F11 && !event.HasAnyModifiers()) {
            setSubjectView(!IsFullScreen());
        } else if (key == WXK_ESCAPE && IsFullScreen()) {
            setSubjectView(false);
        } else if ((key == 'O' || key == 'o') && !event.HasAnyModifiers()) {
            toggleOverlays();
        } else {
            // Passes other keys on, without which menu shortcuts such as Ctrl+F would stop
            // working.
            event.Skip();
        }
    }

    // Brings canvas, status bar and timing log up to date with the mailbox. Runs on the window's
    // thread, for new frames as well as for overlay and view changes.
    void refreshFromMailbox() {
        FrameInfo info;
        long notPainted = 0;
        int width = 0, height = 0;
        bool fresh = false;
        if (mailbox_.take(rgb_, width, height, info, notPainted, fresh)) {
            // Empty when the frame was already taken, in which case the canvas keeps its bitmap.
            // The size check guards the copy in setPicture: 720x576 needs 1,244,160 bytes.
            if (!rgb_.empty() && rgb_.size() == std::size_t(width) * height * 3)
                canvas_->setPicture(rgb_, width, height, info.sampleAspect);
            canvas_->setOutline(info.hasWeights ? regionOutline(info.values, width, height) : Outline{});
            // Marks the buffer as holding nothing new for the next take(); the vector keeps its
            // storage for reuse.
            rgb_.clear();
        } else {
            canvas_->clearPicture();
        }
        const wxString status = statusText(info, notPainted);
        // In the subject view the status bar is hidden: the status goes over the picture, on request.
        canvas_->setOverlays(overlays_, overlays_ && IsFullScreen() ? status : wxString());
        canvas_->Refresh(false);
        // Paints now instead of at a later event, so that the time recorded below comes after the
        // painting.
        canvas_->Update();
        // Only a frame taken for the first time is recorded; a repaint after a key press or a
        // state change adds no entry.
        if (fresh && timing_) timing_->record(info, monotonicNs(), info.dropped + notPainted);
        SetStatusText(status);
    }

    // The flag is set before the wake, so that a thread woken from waiting on the server finds it.
    // Joining here does not block on the window itself, since the mailbox callback only queues an
    // event. Skip() then lets the default handler destroy the window.
    void onClose(wxCloseEvent& event) {
        stop_ = true;
        server_->wake();
        if (playback_.joinable()) playback_.join();
        event.Skip();
    }

    std::unique_ptr<ConsoleServer> server_;
    // Not owned; null when no timing is recorded.
    TimingLog* timing_;
    std::atomic<bool> refreshQueued_{false};
    // Declared before player_, which is constructed with it, and after refreshQueued_, which its
    // callback uses.
    FrameMailbox mailbox_;
    StandInPlayer player_;
    std::atomic<bool> stop_{false};
    std::thread playback_;
    PictureCanvas* canvas_;
    std::vector<uint8_t> rgb_;
    int screen_;
    bool overlays_ = true;
};

// Holds the arguments until OnInit, because a window can be created only once the toolkit has been
// initialised. The server and the source are moved out there, so OnInit can run only once.
class PlayerApp : public wxApp {
public:
    PlayerApp(const PlayerOptions& options, std::unique_ptr<ConsoleServer> server, WeightSource source,
              TimingLog* timing)
        : options_(options), server_(std::move(server)), source_(std::move(source)), timing_(timing) {}
    bool OnInit() override {
        PlayerFrame* frame = new PlayerFrame(options_, std::move(server_), std::move(source_), timing_);
        frame->Show();
        if (options_.fullscreen) frame->setSubjectView(true);
        return true;
    }

private:
    PlayerOptions options_;
    std::unique_ptr<ConsoleServer> server_;
    WeightSource source_;
    TimingLog* timing_;
};

}  // namespace

int runWindow(int argc, char** argv, const PlayerOptions& options, std::unique_ptr<ConsoleServer> server,
              WeightSource source, TimingLog* timing) {
    // Must come before the server is moved into the app; server must not be null.
    std::printf("# listening on 127.0.0.1:%d\n", server->port());
    // Output to a pipe is buffered in blocks, so without the flush a program waiting for this line
    // would not get it yet.
    std::fflush(stdout);
    const std::optional<int> status = runApp(new PlayerApp(options, std::move(server), std::move(source), timing), argc, argv);
    // An empty result means the toolkit did not start; otherwise the app's own exit status is
    // passed on.
    if (!status) {
        std::fputs("kova-player: cannot open the display\n", stderr);
        return 1;
    }
    return *status;
}

}  // namespace kova::player
