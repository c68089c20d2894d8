#include "PlayerWindow.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/dcbuffer.h>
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
        frameToRgb(frame, converting_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (fresh_) ++notPainted_;
            rgb_.swap(converting_);
            width_ = frame.y.width;
            height_ = frame.y.height;
            info_ = info;
            fresh_ = true;
            hasPicture_ = true;
        }
        notify_();
    }

    void stateChanged(const FrameInfo& info) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const long dropped = info_.dropped;
            const double seconds = info_.seconds;
            const char type = info_.pictureType;
            info_ = info;
            info_.dropped = std::max(dropped, info.dropped);
            if (info.state != PlayState::stopped) {
                info_.seconds = seconds;
                info_.pictureType = type;
            }
            if (info.state == PlayState::stopped) hasPicture_ = false;
        }
        notify_();
    }

    // Copies out the newest frame; false when there is no picture to show.
    bool take(std::vector<uint8_t>& rgb, int& width, int& height, FrameInfo& info, long& notPainted) {
        std::lock_guard<std::mutex> lock(mutex_);
        info = info_;
        notPainted = notPainted_;
        if (!hasPicture_) return false;
        if (fresh_) rgb = rgb_;
        width = width_;
        height = height_;
        fresh_ = false;
        return true;
    }

private:
    std::function<void()> notify_;
    std::mutex mutex_;
    std::vector<uint8_t> rgb_, converting_;
    int width_ = 0, height_ = 0;
    FrameInfo info_;
    bool fresh_ = false;
    bool hasPicture_ = false;
    long notPainted_ = 0;
};

enum { kFitId = wxID_HIGHEST + 1 };

class PictureCanvas : public wxPanel {
public:
    explicit PictureCanvas(wxWindow* parent) : wxPanel(parent) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetMinSize(wxSize(360, 288));
        Bind(wxEVT_PAINT, &PictureCanvas::onPaint, this);
    }

    void setPicture(const std::vector<uint8_t>& rgb, int width, int height) {
        wxImage image(width, height, false);
        std::memcpy(image.GetData(), rgb.data(), rgb.size());
        bitmap_ = wxBitmap(image);
        scaled_ = wxBitmap();
    }
    void clearPicture() { bitmap_ = scaled_ = wxBitmap(); }
    void setOutline(const Outline& outline) { outline_ = outline; }
    void setFit(bool fit) {
        fit_ = fit;
        scaled_ = wxBitmap();
        Refresh();
    }
    bool fit() const { return fit_; }

private:
    void onPaint(wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        if (!bitmap_.IsOk()) {
            dc.SetTextForeground(*wxLIGHT_GREY);
            dc.DrawText("No clip playing: waiting for \"add\" on the control port", 10, 10);
            return;
        }
        const wxSize area = GetClientSize();
        double scale = 1.0;
        if (fit_)
            scale = std::min(double(area.x) / bitmap_.GetWidth(), double(area.y) / bitmap_.GetHeight());
        const int w = std::max(1, int(bitmap_.GetWidth() * scale)), h = std::max(1, int(bitmap_.GetHeight() * scale));
        const int x = std::max(0, (area.x - w) / 2), y = std::max(0, (area.y - h) / 2);
        if (scale == 1.0) {
            dc.DrawBitmap(bitmap_, x, y);
        } else {
            if (!scaled_.IsOk() || scaled_.GetWidth() != w || scaled_.GetHeight() != h)
                scaled_ = wxBitmap(bitmap_.ConvertToImage().Scale(w, h, wxIMAGE_QUALITY_BILINEAR));
            dc.DrawBitmap(scaled_, x, y);
        }
        if (outline_.w > 0 && outline_.h > 0) {
            dc.SetPen(wxPen(wxColour(255, 220, 0), 1, wxPENSTYLE_SHORT_DASH));
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.DrawRectangle(x + int(outline_.x * scale), y + int(outline_.y * scale), int(outline_.w * scale),
                             int(outline_.h * scale));
        }
    }

    wxBitmap bitmap_, scaled_;
    Outline outline_;
    bool fit_ = true;
};

wxString statusText(const FrameInfo& info, long notPainted) {
    wxString text = info.hasWeights ? wxString::Format("L %.2f", info.level) : wxString("L -");
    text += " | " + wxString::FromUTF8(info.sourceStatus.empty() ? info.source : info.sourceStatus);
    if (info.state != PlayState::stopped && info.pictureType != '?')
        text += wxString::Format(" | %c picture: %s weights%s", info.pictureType, info.weightsName(),
                                 !info.hasWeights ? "" : info.values.enhanceChroma == 1 ? ", luma+chroma" : ", luma");
    text += wxString::Format(" | dropped %ld", info.dropped + notPainted);
    text += " | " + (info.clip.empty() ? wxString("no clip") : wxString::FromUTF8(info.clip)) +
            wxString::Format(" %s %.1f s", playStateName(info.state), info.seconds);
    return text;
}

class PlayerFrame : public wxFrame {
public:
    PlayerFrame(const PlayerOptions& options, std::unique_ptr<ConsoleServer> server, WeightSource source)
        : wxFrame(nullptr, wxID_ANY, "KOVA Player"),
          server_(std::move(server)),
          mailbox_([this] { CallAfter([this] { refreshFromMailbox(); }); }),
          player_(std::move(source), mailbox_, options.loop) {
        player_.useTables(options.tables);
        wxMenu* view = new wxMenu;
        view->AppendCheckItem(kFitId, "&Fit to Window\tCtrl+F", "Fit the picture to the window, or show it at 1:1");
        view->Check(kFitId, options.fitToWindow);
        wxMenuBar* bar = new wxMenuBar;
        bar->Append(view, "&View");
        SetMenuBar(bar);
        canvas_ = new PictureCanvas(this);
        canvas_->setFit(options.fitToWindow);
        CreateStatusBar(1);
        SetTitle(wxString::Format("KOVA Player - 127.0.0.1:%d", server_->port()));
        SetClientSize(wxSize(900, 640));
        Bind(wxEVT_MENU, [this](wxCommandEvent& event) { canvas_->setFit(event.IsChecked()); }, kFitId);
        Bind(wxEVT_CLOSE_WINDOW, &PlayerFrame::onClose, this);
        refreshFromMailbox();
        playback_ = std::thread([this] { runPlayback(player_, *server_, stop_, nullptr); });
    }

private:
    void refreshFromMailbox() {
        FrameInfo info;
        long notPainted = 0;
        int width = 0, height = 0;
        if (mailbox_.take(rgb_, width, height, info, notPainted)) {
            if (!rgb_.empty() && rgb_.size() == std::size_t(width) * height * 3) canvas_->setPicture(rgb_, width, height);
            canvas_->setOutline(info.hasWeights ? regionOutline(info.values, width, height) : Outline{});
            rgb_.clear();
        } else {
            canvas_->clearPicture();
        }
        canvas_->Refresh(false);
        canvas_->Update();
        SetStatusText(statusText(info, notPainted));
    }

    void onClose(wxCloseEvent& event) {
        stop_ = true;
        server_->wake();
        if (playback_.joinable()) playback_.join();
        event.Skip();
    }

    std::unique_ptr<ConsoleServer> server_;
    FrameMailbox mailbox_;
    StandInPlayer player_;
    std::atomic<bool> stop_{false};
    std::thread playback_;
    PictureCanvas* canvas_;
    std::vector<uint8_t> rgb_;
};

class PlayerApp : public wxApp {
public:
    PlayerApp(const PlayerOptions& options, std::unique_ptr<ConsoleServer> server, WeightSource source)
        : options_(options), server_(std::move(server)), source_(std::move(source)) {}
    bool OnInit() override {
        (new PlayerFrame(options_, std::move(server_), std::move(source_)))->Show();
        return true;
    }

private:
    PlayerOptions options_;
    std::unique_ptr<ConsoleServer> server_;
    WeightSource source_;
};

}  // namespace

int runWindow(int argc, char** argv, const PlayerOptions& options, std::unique_ptr<ConsoleServer> server,
              WeightSource source) {
    std::printf("# listening on 127.0.0.1:%d\n", server->port());
    std::fflush(stdout);
    const std::optional<int> status = runApp(new PlayerApp(options, std::move(server), std::move(source)), argc, argv);
    if (!status) {
        std::fputs("kova-player: cannot open the display\n", stderr);
        return 1;
    }
    return *status;
}

}  // namespace kova::player
