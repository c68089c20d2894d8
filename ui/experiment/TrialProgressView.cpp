#include "ui/experiment/TrialProgressView.h"

#include <algorithm>
#include <cmath>

#include <wx/dcbuffer.h>
#include <wx/settings.h>


namespace kova {

// clang-format off
wxBEGIN_EVENT_TABLE(TrialProgressView, wxPanel)
    EVT_TIMER(ProgressId::refreshTimer, TrialProgressView::onRefreshTimer)
    EVT_PAINT(TrialProgressView::onPaint)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

constexpr int kMargin = 6;
constexpr int kLineHeight = 15;
constexpr int kAxisGap = 30;  // room for the level labels left of the plot

}  // namespace

TrialProgressView::TrialProgressView(wxWindow* parent) : refreshTimer_(this, ProgressId::refreshTimer) {
    // The whole panel is painted here, through a buffer, so the background is not erased first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, wxID_ANY, wxPoint(665, 10), wxSize(215, 490), wxBORDER_SIMPLE);
    lines_ = progressLines(progress_, 0);
    refreshTimer_.Start(kRefreshMs);
}

TrialProgressView::~TrialProgressView() { refreshTimer_.Stop(); }

void TrialProgressView::startTrial(const TrialStartInfo& info) {
    countdown_.Start(0);
    progress_.startTrial(info);
    refreshNow();
}

void TrialProgressView::recordStep(int64_t ms, double levelL, const Staircase& staircase) {
    progress_.recordStep(ms, levelL, staircase);
    refreshNow();
}

void TrialProgressView::refreshNow() {
    lines_ = progressLines(progress_, countdown_.Time());
    Refresh(false);
}

// The countdown is the only thing that changes with time alone: the panel is painted again only when
// its text does (once a second during a trial, never while the program waits for one).
void TrialProgressView::onRefreshTimer(wxTimerEvent&) {
    std::vector<std::string> lines = progressLines(progress_, countdown_.Time());
    if (lines == lines_) return;
    lines_ = std::move(lines);
    Refresh(false);
}

void TrialProgressView::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    dc.Clear();
    dc.SetFont(GetFont());  // the frame's font, as the panel beside it uses
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    int y = kMargin;
    for (const std::string& line : lines_) {
        dc.DrawText(wxString::FromUTF8(line), kMargin, y);
        y += kLineHeight;
    }
    const int top = y + kMargin;
    drawPlot(dc, wxRect(kMargin + kAxisGap, top, size.x - 2 * kMargin - kAxisGap, size.y - top - kMargin - 14));
}

// L against trial time as a staircase, with the reversals marked; the axes are plotAxes.
void TrialProgressView::drawPlot(wxDC& dc, const wxRect& area) const {
    if (area.width < 20 || area.height < 20) return;
    const wxColour axisColour = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    dc.SetPen(wxPen(axisColour));
    dc.DrawLine(area.GetLeft(), area.GetTop(), area.GetLeft(), area.GetBottom());
    dc.DrawLine(area.GetLeft(), area.GetBottom(), area.GetRight(), area.GetBottom());
    if (!progress_.running()) return;

    const std::vector<ProgressSample>& samples = progress_.samples();
    const long nowMs = countdown_.Time();
    const int64_t lastMs = samples.back().ms;
    const PlotAxes axes = plotAxes(progress_, nowMs);
    const double spanMs = axes.spanMs, low = axes.low, high = axes.high;
    auto xAt = [&](double ms) { return area.GetLeft() + int(std::min(ms, spanMs) / spanMs * (area.width - 1)); };
    auto yAt = [&](double level) { return area.GetBottom() - int((level - low) / (high - low) * (area.height - 1)); };

    dc.SetTextForeground(axisColour);
    dc.SetFont(dc.GetFont().Smaller());
    const wxString highText = wxString::Format("%.0f", high), lowText = wxString::Format("%.0f", low);
    dc.DrawText(highText, area.GetLeft() - dc.GetTextExtent(highText).x - 3, area.GetTop() - 6);
    dc.DrawText(lowText, area.GetLeft() - dc.GetTextExtent(lowText).x - 3, area.GetBottom() - 8);
    dc.DrawText("0 s", area.GetLeft(), area.GetBottom() + 2);
    const wxString endText = wxString::Format("%.0f s", spanMs / 1000.0);
    dc.DrawText(endText, area.GetRight() - dc.GetTextExtent(endText).x - 2, area.GetBottom() + 2);
    if (axes.zeroLine) {
        dc.SetPen(wxPen(axisColour, 1, wxPENSTYLE_DOT));
        dc.DrawLine(area.GetLeft(), yAt(0.0), area.GetRight(), yAt(0.0));
    }

    // A staircase: each level holds until the next step, the latest until now. Drawn as one line
    // of at most a few points per pixel column, so that a trial of thousands of steps costs a
    // repaint no more than one of a hundred.
    std::vector<wxPoint> line;
    line.reserve(static_cast<std::size_t>(4 * area.width + 4));
    auto addPoint = [&line](int x, int y) {
        if (line.empty() || line.back() != wxPoint(x, y)) line.emplace_back(x, y);
    };
    int column = xAt(double(samples.front().ms));
    int top = yAt(samples.front().level), bottom = top, lastY = top;
    addPoint(column, lastY);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const int x = xAt(double(samples[i].ms));
        const int y = yAt(samples[i].level);
        if (x != column) {
            // The column's steps as one vertical stroke, ending where its last step left L.
            if (top != bottom) {
                addPoint(column, top == lastY ? bottom : top);
                addPoint(column, lastY);
            }
            addPoint(x, lastY);
            column = x;
            top = bottom = lastY;
        }
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        lastY = y;
    }
    if (top != bottom) {
        addPoint(column, top == lastY ? bottom : top);
        addPoint(column, lastY);
    }
    addPoint(xAt(std::max<double>(lastMs, nowMs)), lastY);
    dc.SetPen(wxPen(wxColour(20, 90, 200), 2));
    if (line.size() >= 2) dc.DrawLines(static_cast<int>(line.size()), line.data());
    dc.SetPen(wxPen(wxColour(200, 30, 30), 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    wxPoint lastMark(-1, -1);
    for (const ProgressSample& reversal : progress_.reversals()) {
        const wxPoint mark(xAt(double(reversal.ms)), yAt(reversal.level));
        if (mark != lastMark) dc.DrawCircle(mark, 4);
        lastMark = mark;
    }
}

}  // namespace kova
