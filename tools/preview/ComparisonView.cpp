#include "ComparisonView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include <wx/dcclient.h>
#include <wx/settings.h>

namespace kova::preview {

namespace {
constexpr int kMargin = 4;
constexpr int kGap = 8;
constexpr int kCaptionHeight = 22;
}  // namespace

wxBEGIN_EVENT_TABLE(ComparisonView, wxPanel)
    EVT_PAINT(ComparisonView::onPaint)
    EVT_SIZE(ComparisonView::onSize)
    EVT_LEFT_DOWN(ComparisonView::onMouseDown)
    EVT_LEFT_UP(ComparisonView::onMouseUp)
    EVT_MOTION(ComparisonView::onMouseMove)
    EVT_MOUSEWHEEL(ComparisonView::onMouseWheel)
    EVT_MOUSE_CAPTURE_LOST(ComparisonView::onCaptureLost)
wxEND_EVENT_TABLE()

ComparisonView::ComparisonView(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(wxSize(400, 240));
}

// Cairo, the renderer under GTK, filters every scaled bitmap whatever interpolation quality is asked
// for, which blurs magnified pixels. A magnified picture is therefore enlarged here, each pixel
// becoming a square of whole pixels, and drawn at its own size. It is never larger than the side it
// fits into, since scales of 1 and more are used only for pictures smaller than their side.
void ComparisonView::setPicture(Picture& picture, const wxImage& image) {
    picture.image = image;
    picture.bitmap = wxGraphicsRenderer::GetDefaultRenderer()->CreateBitmapFromImage(image);
    picture.magnifiedBy = 0;
    picture.magnified = wxGraphicsBitmap();
}

const wxGraphicsBitmap& ComparisonView::bitmapAt(Picture& picture, double scale) {
    if (scale < 1.0 || !picture.image.IsOk()) return picture.bitmap;
    const int factor = static_cast<int>(std::lround(scale));
    if (factor == 1) return picture.bitmap;  // drawn unscaled, on whole pixels
    if (picture.magnifiedBy != factor) {
        const wxImage enlarged = picture.image.Scale(picture.image.GetWidth() * factor,
                                                     picture.image.GetHeight() * factor, wxIMAGE_QUALITY_NEAREST);
        picture.magnified = wxGraphicsRenderer::GetDefaultRenderer()->CreateBitmapFromImage(enlarged);
        picture.magnifiedBy = factor;
    }
    return picture.magnified;
}

void ComparisonView::setOriginal(const wxImage& image) {
    pictureSize_ = image.GetSize();
    setPicture(original_, image);
    hasEnhanced_ = false;
    pan_ = wxPoint2DDouble(0, 0);
    Refresh();
}

void ComparisonView::setEnhanced(const wxImage& image) {
    setPicture(enhanced_, image);
    hasEnhanced_ = true;
    message_.clear();
    Refresh();
}

void ComparisonView::clearEnhanced(const wxString& message) {
    if (!hasEnhanced_ && message == message_) return;
    hasEnhanced_ = false;
    message_ = message;
    Refresh();
}

void ComparisonView::setCaptions(const wxString& left, const wxString& right) {
    if (left == leftCaption_ && right == rightCaption_) return;
    leftCaption_ = left;
    rightCaption_ = right;
    Refresh();
}

void ComparisonView::setZoom(int zoom) {
    zoom_ = zoom;
    clampPan();
    Refresh();
}

ComparisonView::Layout ComparisonView::layout() const {
    const wxSize client = GetClientSize();
    const int sideWidth = std::max(1, (client.x - 2 * kMargin - kGap) / 2);
    const int sideHeight = std::max(1, client.y - 2 * kMargin - kCaptionHeight);
    Layout result;
    result.left = wxRect(kMargin, kMargin + kCaptionHeight, sideWidth, sideHeight);
    result.right = wxRect(kMargin + sideWidth + kGap, kMargin + kCaptionHeight, sideWidth, sideHeight);
    if (zoom_ > 0 || pictureSize_.x <= 0 || pictureSize_.y <= 0) {
        result.scale = std::max(zoom_, 1);
    } else {
        // Fit: reduced smoothly when too big; enlarged only by whole factors, so that each picture
        // pixel stays a sharp square.
        const double fit = std::min(double(sideWidth) / pictureSize_.x, double(sideHeight) / pictureSize_.y);
        result.scale = fit < 1.0 ? fit : std::floor(fit);
    }
    return result;
}

// Keeps the visible part inside the picture; a picture smaller than its side is not panned.
void ComparisonView::clampPan() {
    const Layout l = layout();
    const double maxX = std::max(0.0, pictureSize_.x - l.left.width / l.scale);
    const double maxY = std::max(0.0, pictureSize_.y - l.left.height / l.scale);
    pan_.m_x = std::clamp(pan_.m_x, 0.0, maxX);
    pan_.m_y = std::clamp(pan_.m_y, 0.0, maxY);
}

void ComparisonView::drawSide(wxGraphicsContext& gc, const wxRect& area, const wxGraphicsBitmap& bitmap,
                              double scale, const wxString& caption) {
    gc.DrawText(caption, area.x, area.y - kCaptionHeight + 3);
    if (bitmap.IsNull()) return;
    const double width = pictureSize_.x * scale, height = pictureSize_.y * scale;
    // Centred when it fits, else shifted by the pan; on whole pixels, so that a picture at 100 % is
    // drawn pixel for pixel (a half-pixel offset would blur its one-pixel lines).
    const double x = std::floor(width <= area.width ? area.x + (area.width - width) / 2 : area.x - pan_.m_x * scale);
    const double y = std::floor(height <= area.height ? area.y + (area.height - height) / 2 : area.y - pan_.m_y * scale);
    gc.Clip(area.x, area.y, area.width, area.height);
    gc.DrawBitmap(bitmap, x, y, width, height);
    gc.ResetClip();
}

void ComparisonView::onPaint(wxPaintEvent&) {
    const auto start = std::chrono::steady_clock::now();
    wxPaintDC dc(this);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (gc) {
        const wxSize client = GetClientSize();
        gc->SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
        gc->SetPen(*wxTRANSPARENT_PEN);
        gc->DrawRectangle(0, 0, client.x, client.y);
        const Layout l = layout();
        gc->SetBrush(wxBrush(wxColour(64, 64, 64)));
        gc->DrawRectangle(l.left.x, l.left.y, l.left.width, l.left.height);
        gc->DrawRectangle(l.right.x, l.right.y, l.right.width, l.right.height);
        // Magnified pixels stay sharp squares (see bitmapAt); a reduced picture is filtered.
        gc->SetInterpolationQuality(l.scale >= 1.0 ? wxINTERPOLATION_NONE : wxINTERPOLATION_GOOD);
        gc->SetFont(GetFont().Bold(), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
        drawSide(*gc, l.left, bitmapAt(original_, l.scale), l.scale, leftCaption_);
        drawSide(*gc, l.right, hasEnhanced_ ? bitmapAt(enhanced_, l.scale) : wxGraphicsBitmap(), l.scale,
                 rightCaption_);
        if (!hasEnhanced_ && !message_.empty()) {
            gc->SetFont(GetFont(), *wxWHITE);
            double w = 0, h = 0;
            gc->GetTextExtent(message_, &w, &h);
            gc->DrawText(message_, l.right.x + std::max(4.0, (l.right.width - w) / 2), l.right.y + (l.right.height - h) / 2);
        }
    }
    if (afterPaint_) {
        auto callback = std::move(afterPaint_);
        afterPaint_ = nullptr;
        callback(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
}

void ComparisonView::onSize(wxSizeEvent& event) {
    clampPan();
    Refresh();
    event.Skip();
}

void ComparisonView::onMouseDown(wxMouseEvent& event) {
    dragStart_ = event.GetPosition();
    panAtDragStart_ = pan_;
    if (!HasCapture()) CaptureMouse();
}

void ComparisonView::onMouseUp(wxMouseEvent&) {
    if (HasCapture()) ReleaseMouse();
}

void ComparisonView::onMouseMove(wxMouseEvent& event) {
    if (!event.Dragging() || !event.LeftIsDown()) return;
    const double scale = layout().scale;
    const wxPoint moved = event.GetPosition() - dragStart_;
    pan_ = panAtDragStart_ - wxPoint2DDouble(moved.x / scale, moved.y / scale);
    clampPan();
    Refresh();
}

// The wheel pans vertically, with Shift horizontally.
void ComparisonView::onMouseWheel(wxMouseEvent& event) {
    const double step = -event.GetWheelRotation() / double(std::max(1, event.GetWheelDelta())) * 48.0 / layout().scale;
    if (event.ShiftDown() || event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL) pan_.m_x += step;
    else pan_.m_y += step;
    clampPan();
    Refresh();
}

void ComparisonView::onCaptureLost(wxMouseCaptureLostEvent&) {}

}  // namespace kova::preview
