// The two pictures side by side: the original on the left, the enhanced one on the right, both
// showing the same part of the picture at the same scale. "Fit" scales both into the space (down
// smoothly, up by whole factors); enlarged pixels are drawn unsmoothed, and where the picture is
// larger than its side a drag (or the wheel) pans both together.
#pragma once

#include <functional>

#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/panel.h>

namespace kova::preview {

class ComparisonView : public wxPanel {
public:
    explicit ComparisonView(wxWindow* parent);

    // A new picture: the enhanced side is emptied until setEnhanced.
    void setOriginal(const wxImage& image);
    // The enhanced picture, the same size as the original.
    void setEnhanced(const wxImage& image);
    // No enhanced picture: the right side shows the message instead.
    void clearEnhanced(const wxString& message);
    void setCaptions(const wxString& left, const wxString& right);
    // 0 fits the pictures into the space; 1, 2, 4 are fixed magnifications.
    void setZoom(int zoom);
    // Called once, at the end of the next paint, with the milliseconds that paint took.
    void callAfterNextPaint(std::function<void(double)> callback) { afterPaint_ = std::move(callback); }

private:
    struct Layout {
        wxRect left, right;  // the two picture areas
        double scale;
    };
    Layout layout() const;
    void clampPan();
    void drawSide(wxGraphicsContext& gc, const wxRect& area, const wxGraphicsBitmap& bitmap, double scale,
                  const wxString& caption);
    // A picture as drawn at this scale: at 100 % and above, already magnified by whole pixels.
    struct Picture {
        wxImage image;
        wxGraphicsBitmap bitmap;     // the picture itself, for reduced scales
        int magnifiedBy = 0;         // the factor `magnified` was made for (0: none yet)
        wxGraphicsBitmap magnified;  // made on first use at a scale >= 1
    };
    static void setPicture(Picture& picture, const wxImage& image);
    static const wxGraphicsBitmap& bitmapAt(Picture& picture, double scale);

    void onPaint(wxPaintEvent& event);
    void onSize(wxSizeEvent& event);
    void onMouseDown(wxMouseEvent& event);
    void onMouseUp(wxMouseEvent& event);
    void onMouseMove(wxMouseEvent& event);
    void onMouseWheel(wxMouseEvent& event);
    void onCaptureLost(wxMouseCaptureLostEvent& event);

    wxSize pictureSize_;
    Picture original_;
    Picture enhanced_;
    bool hasEnhanced_ = false;
    wxString message_;
    wxString leftCaption_, rightCaption_;
    int zoom_ = 0;
    wxPoint2DDouble pan_;  // picture coordinates at the top left of each side
    wxPoint dragStart_;
    wxPoint2DDouble panAtDragStart_;
    std::function<void(double)> afterPaint_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace kova::preview
