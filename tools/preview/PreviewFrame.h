// The preview window: the header of the current publication, the weights of the half shown, the
// intra/inter switch and the two pictures. A 10 ms timer polls the source and re-renders only when
// the published bytes changed.
#pragma once

#include <memory>

#include <chrono>

#include <wx/choice.h>
#include <wx/datetime.h>
#include <wx/frame.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "ComparisonView.h"
#include "PreviewOptions.h"
#include "decoder/DisplayReporter.h"
#include "decoder/WeightSource.h"
#include "decoder/DctEnhance.h"

namespace kova::preview {

// Reads a PNG or JPEG picture of at most kPixelBudget pixels; false, with the reason in reason,
// when it cannot be read or is larger (nothing is logged).
[[nodiscard]] bool loadPicture(const wxString& path, wxImage& picture, wxString& reason);

class PreviewFrame : public wxFrame {
public:
    // picture: the loaded picture or the test pattern; pictureName says which.
    PreviewFrame(const PreviewOptions& options, const wxImage& picture, const wxString& pictureName);

private:
    void setPicture(const wxImage& picture, const wxString& name);
    void pollSource();
    // Renders with the half shown; reportTiming prints the latency line once the repaint is done.
    void renderEnhanced(bool reportTiming = false);
    void refreshTexts();
    wxString headerText() const;
    wxString weightsText() const;

    void onPollTimer(wxTimerEvent& event);
    void onWeightsHalf(wxCommandEvent& event);
    void onZoom(wxCommandEvent& event);
    void onOpenPicture(wxCommandEvent& event);

    WeightSource source_;
    std::unique_ptr<DisplayReporter> reporter_;
    PictureEnhancer enhancer_;
    wxString pictureName_;
    bool showInter_;
    bool printTiming_;
    bool changeSeen_ = false;
    wxDateTime lastChangeSeen_;
    std::chrono::steady_clock::time_point changeSeenAt_;
    double changeSeenWallClock_ = 0.0;  // seconds since the epoch, comparable with other processes

    wxStaticText* headerText_;
    wxStaticText* weightsText_;
    wxRadioBox* halfRadio_;
    wxChoice* zoomChoice_;
    ComparisonView* view_;
    wxTimer pollTimer_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace kova::preview
