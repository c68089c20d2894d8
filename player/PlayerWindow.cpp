#include "PlayerWindow.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cairo.h>

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/statusbr.h>

#include "FrameMailbox.h"
#include "PlaybackLoop.h"
#include "StandInPlayer.h"
#include "media/MonitorList.h"
#include "ui/window/ProgramEnd.h"
#include "ui/window/RunApp.h"

namespace kova::player {

namespace {

enum { kFitId = wxID_HIGHEST + 1, kFullScreenId, kOverlaysId };

// The picture at its display aspect ratio, fitted to the panel or at 1:1 (stored pixels), centred
// on black; over it, when overlays are on, the region outline and (in the subject view, where the
// status bar is hidden) the status text.
class PictureCanvas : public wxPanel {
public:
    explicit PictureCanvas(wxWindow* parent) : wxPanel(parent) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetMinSize(wxSize(360, 288));
        Bind(wxEVT_PAINT, &PictureCanvas::onPaint, this);
    }

    // Makes the next picture ready to draw: its pixels (taken, and a free buffer given back) hold
    // it at width x height, as converted for the place it is drawn at (or as stored), of a frame of
    // storedWidth x storedHeight.
    void preparePicture(FrameMailbox::Prepared& prepared) {
        next_.pixels.swap(prepared.pixels);
        next_.surface.reset(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(next_.pixels.data()),
                                                                CAIRO_FORMAT_RGB24, prepared.width, prepared.height,
                                                                prepared.width * 4));
        if (cairo_surface_status(next_.surface.get()) != CAIRO_STATUS_SUCCESS) next_.surface.reset();
        next_.width = prepared.width;
        next_.height = prepared.height;
        next_.stored = wxSize(prepared.storedWidth, prepared.storedHeight);
        next_.sampleAspect = prepared.sampleAspect;
        next_.number = prepared.number;
    }
    // Shows the picture prepared as `number`; false when that one is not ready.
    bool showPicture(unsigned long number) {
        if (!next_.surface || next_.number != number) return false;
        std::swap(shown_, next_);
        next_.surface.reset();  // its buffer is free for the next picture
        blankPending_ = false;
        return true;
    }
    void clearPicture() { shown_.surface.reset(); }
    // Buffers for pictures up to width x height, made ready now (see makeRoom); not the one
    // on screen or the one waiting to be.
    void makeRoomFor(int width, int height) {
        const std::size_t pixels = std::size_t(width) * height;
        if (!shown_.surface) makeRoom(shown_.pixels, pixels);
        if (next_.surface) return;
        makeRoom(next_.pixels, pixels);
        // The first picture of that size sent to the display costs more than a frame: a blank
        // one is sent now instead, from this buffer, black.
        std::fill_n(next_.pixels.begin(), pixels, 0u);
        blankWidth_ = width;
        blankHeight_ = height;
        blankPending_ = true;
        Refresh(false);
    }
    // Of the picture shown, in stored pixels.
    wxSize pictureSize() const { return shown_.stored; }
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
    struct SurfaceRelease {
        void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    };
    struct Picture {
        std::vector<uint32_t> pixels;  // as drawn when it was prepared, or as stored
        std::unique_ptr<cairo_surface_t, SurfaceRelease> surface;  // over pixels; null when none
        int width = 0, height = 0;
        wxSize stored;
        double sampleAspect = 1.0;
        unsigned long number = 0;
    };

    void onPaint(wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        // GTK 3 draws with cairo: the picture goes to the screen straight from its buffer.
        cairo_t* cairo = static_cast<cairo_t*>(dc.GetHandle());
        if (!shown_.surface || !cairo) {
            dc.SetBackground(*wxBLACK_BRUSH);
            dc.Clear();
            if (blankPending_ && cairo && !next_.surface) paintBlank(cairo);
            if (showOutline_) {
                dc.SetTextForeground(*wxLIGHT_GREY);
                dc.DrawText("No clip playing: waiting for \"add\" on the control port", 10, 10);
            }
            drawText(dc);
            return;
        }
        const wxSize area = GetClientSize();
        const Placement place =
            placePicture(area.x, area.y, fit_, shown_.stored.x, shown_.stored.y, shown_.sampleAspect);
        const int x = place.x, y = place.y, w = place.width, h = place.height;
        // Black around the picture only: the picture covers the rest, and a full-screen clear is a
        // good part of the drawing time.
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(*wxBLACK_BRUSH);
        dc.DrawRectangle(0, 0, area.x, y);
        dc.DrawRectangle(0, y + h, area.x, area.y - y - h);
        dc.DrawRectangle(0, y, x, h);
        dc.DrawRectangle(x + w, y, area.x - x - w, h);
        cairo_save(cairo);
        cairo_rectangle(cairo, x, y, w, h);
        cairo_clip(cairo);
        cairo_translate(cairo, x, y);
        // The panel changed since the picture was prepared: scaled while drawn (filtered).
        if (w != shown_.width || h != shown_.height)
            cairo_scale(cairo, double(w) / shown_.width, double(h) / shown_.height);
        cairo_set_source_surface(cairo, shown_.surface.get(), 0, 0);
        cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cairo);
        cairo_restore(cairo);
        if (showOutline_ && outline_.w > 0 && outline_.h > 0) {
            const double sx = double(w) / shown_.stored.x, sy = double(h) / shown_.stored.y;
            dc.SetPen(wxPen(wxColour(255, 220, 0), 1, wxPENSTYLE_SHORT_DASH));
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.DrawRectangle(x + int(outline_.x * sx), y + int(outline_.y * sy), int(outline_.w * sx),
                             int(outline_.h * sy));
        }
        drawText(dc);
    }

    void paintBlank(cairo_t* cairo) {
        blankPending_ = false;
        const std::unique_ptr<cairo_surface_t, SurfaceRelease> blank(
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(next_.pixels.data()),
                                                CAIRO_FORMAT_RGB24, blankWidth_, blankHeight_, blankWidth_ * 4));
        if (cairo_surface_status(blank.get()) != CAIRO_STATUS_SUCCESS) return;
        cairo_save(cairo);
        cairo_set_source_surface(cairo, blank.get(), 0, 0);
        cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cairo);
        cairo_restore(cairo);
    }

    void drawText(wxDC& dc) {
        if (overlayText_.empty()) return;
        const wxSize size = dc.GetTextExtent(overlayText_);
        const int y = GetClientSize().y - size.y - 4;
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(40, 40, 40)));
        dc.DrawRectangle(0, y - 2, size.x + 12, size.y + 6);
        dc.SetTextForeground(*wxWHITE);
        dc.DrawText(overlayText_, 6, y);
    }

    Picture shown_, next_;
    // A black picture of the panel's size is still to be sent (see makeRoomFor).
    bool blankPending_ = false;
    int blankWidth_ = 0, blankHeight_ = 0;
    Outline outline_;
    bool fit_ = true;
    bool showOutline_ = true;
    wxString overlayText_;
};

wxString statusText(const FrameInfo& info, long notPainted) {
    wxString text = info.hasWeights ? wxString::Format("L %.2f", info.level) : wxString("L -");
    text += " | " + wxString::FromUTF8(info.sourceStatus.empty() ? info.source : info.sourceStatus);
    const char* planes = !info.hasWeights ? "" : info.values.enhanceChroma == 1 ? ", luma+chroma" : ", luma";
    if (info.state != PlayState::stopped && info.pictureType != '?' && info.exactRoute)
        text += info.hasWeights
                    ? wxString::Format(" | %c picture: exact route, in the decoder, publication %ld%s", info.pictureType,
                                       info.carries, planes)
                    : wxString::Format(" | %c picture: no weights yet (exact route)", info.pictureType);
    else if (info.state != PlayState::stopped && info.pictureType != '?')
        text += wxString::Format(" | %c picture: %s weights (picture method)%s", info.pictureType, info.weightsName(),
                                 planes);
    text += wxString::Format(" | dropped %ld", info.dropped + notPainted);
    text += " | " + (info.clip.empty() ? wxString("no clip") : wxString::FromUTF8(info.clip)) +
            wxString::Format(" %s %.1f s", info.stateName(), info.seconds);
    return text;
}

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
                  refreshQueued_ = false;
                  refreshFromMailbox(false);
              });
          }),
          player_(std::move(source), mailbox_, options.loop),
          screen_(options.screen) {
        player_.useTables(options.tables);
        player_.useRoute(options.route);
        player_.useStudy(options.study);
        player_.reportTo(makeDisplayReporter(options));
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
        Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
            canvas_->setFit(event.IsChecked());
            updateArea();
        }, kFitId);
        canvas_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            updateArea();
            event.Skip();
        });
        Bind(wxEVT_MENU, [this](wxCommandEvent&) { setSubjectView(!IsFullScreen()); }, kFullScreenId);
        Bind(wxEVT_MENU, [this](wxCommandEvent&) { toggleOverlays(); }, kOverlaysId);
        Bind(wxEVT_CHAR_HOOK, &PlayerFrame::onKey, this);
        Bind(wxEVT_CLOSE_WINDOW, &PlayerFrame::onClose, this);
        refreshFromMailbox();
        playback_.emplace(player_, *server_);
    }

    // Full screen on the chosen screen, black around the picture, nothing else drawn, no pointer;
    // or back to the operator's window with its menu, status line and outline.
    void setSubjectView(bool on) {
        if (on) {
            Move(subjectCorner());
        }
        overlays_ = !on;
        ShowFullScreen(on, wxFULLSCREEN_ALL);
        canvas_->SetCursor(on ? wxCursor(wxCURSOR_BLANK) : wxNullCursor);
        GetMenuBar()->Check(kOverlaysId, overlays_);
        refreshFromMailbox();
    }

private:
    // The top-left corner of the monitor --screen chose (by number, or by a point of the desktop),
    // else of the primary one: the window goes there, and full screen on the monitor that holds it.
    wxPoint subjectCorner() const {
        std::string problem;
        const std::vector<media::Monitor> monitors = media::listMonitors(problem);
        const std::optional<media::Monitor> chosen = media::chosenMonitor(monitors, screen_, problem);
        if (chosen) {
            std::fprintf(stderr, "kova-player: the subject's view on %s\n", media::monitorText(*chosen).c_str());
            return {chosen->x, chosen->y};
        }
        std::fprintf(stderr, "kova-player: %s; using the primary monitor\n", problem.c_str());
        return wxDisplay().GetGeometry().GetPosition();
    }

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
            event.Skip();
        }
    }

    // Prepares the newest frame prepared by the playback thread, and draws what is to be shown.
    // Only a prepared frame and nothing else new: nothing is drawn (unless `always`).
    void refreshFromMailbox(bool always = true) {
        updateArea();
        if (mailbox_.takePrepared(prepared_)) {
            const long long start = monotonicNanoseconds();
            if (prepared_.pixels.size() == std::size_t(prepared_.width) * prepared_.height)
                canvas_->preparePicture(prepared_);
            mailbox_.setWindowPreparationNs(monotonicNanoseconds() - start);
        }
        const FrameMailbox::Shown shown = mailbox_.take();
        if (!shown.changed && !always) return;
        const FrameInfo& info = shown.info;
        bool fresh = shown.fresh;
        if (shown.hasPicture) {
            // Not prepared here: a newer frame was prepared before this one was taken, so this one
            // is never painted.
            if (shown.fresh && !canvas_->showPicture(shown.number)) {
                mailbox_.countNotPainted();
                fresh = false;
            }
            const wxSize size = canvas_->pictureSize();
            canvas_->setOutline(info.hasWeights ? regionOutline(info.values, size.x, size.y) : Outline{});
        } else {
            canvas_->clearPicture();
        }
        const long notPainted = shown.notPainted + (shown.fresh && !fresh ? 1 : 0);
        const wxString status = statusText(info, notPainted);
        // In the subject view the status bar is hidden: the status goes over the picture, on request.
        canvas_->setOverlays(overlays_, overlays_ && IsFullScreen() ? status : wxString());
        canvas_->Refresh(false);
        canvas_->Update();
        if (fresh) {
            const long long handedNs = monotonicNanoseconds();
            mailbox_.noteHandOver(handedNs - shown.shownAtNs);
            if (timing_) timing_->record(info, handedNs, info.dropped + notPainted);
        }
        SetStatusText(status);
    }

    void updateArea() {
        const wxSize area = canvas_->GetClientSize();
        const int width = std::max(1, area.x), height = std::max(1, area.y);
        mailbox_.setArea(width, height, canvas_->fit());
        const std::size_t pixels = std::size_t(width) * height;
        if (pixels > roomFor_) {
            roomFor_ = pixels;
            canvas_->makeRoomFor(width, height);
            makeRoom(prepared_.pixels, pixels);
        }
    }

    void onClose(wxCloseEvent& event) {
        // Before the window goes: the playback thread hands its frames to it.
        if (playback_) playback_->stop();
        event.Skip();
    }

    std::unique_ptr<ConsoleServer> server_;
    TimingLog* timing_;
    std::atomic<bool> refreshQueued_{false};
    FrameMailbox mailbox_;
    StandInPlayer player_;
    PictureCanvas* canvas_;
    FrameMailbox::Prepared prepared_;
    std::size_t roomFor_ = 0;  // the largest area the window's buffers were made ready for
    std::optional<cli::ScreenChoice> screen_;
    bool overlays_ = true;
    // Last: it goes first, joined while the player, the server and the mailbox it uses are there.
    std::optional<PlaybackThread> playback_;
};

class PlayerApp : public wxApp {
public:
    PlayerApp(const PlayerOptions& options, std::unique_ptr<ConsoleServer> server, WeightSource source,
              TimingLog* timing)
        : options_(options), server_(std::move(server)), source_(std::move(source)), timing_(timing) {}
    bool OnInit() override {
        // A stop signal closes the window as its close box does: the player and its display report
        // go with it, so the editor does not take a display that has ended for one that shows. Before
        // the frame, which makes the report.
        closeOnSignals(nullptr);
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
    std::printf("# listening on 127.0.0.1:%d\n", server->port());
    std::fflush(stdout);
    const std::optional<int> status = runApp(new PlayerApp(options, std::move(server), std::move(source), timing), argc, argv);
    if (!status) {
        std::fputs("kova-player: cannot open the display\n", stderr);
        return 1;
    }
    // Ended by a stop signal: by that signal, as without a handler.
    return finishProgram(*status);
}

}  // namespace kova::player
