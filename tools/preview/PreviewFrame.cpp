/*
 * Shows a picture beside the same picture enhanced with published weights, and follows those
 * weights as they change. A timer polls the weight source; a change is rendered by the enhancer,
 * handed to the comparison view and painted at once, while the texts above are rebuilt on each
 * poll. Opening a picture or switching between intra and inter weights renders again from the
 * values last read. The enhancer must have a picture before the first poll, since that poll may
 * already render.
 */
#include "PreviewFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/arrstr.h>

#include "core/publish/SharedSection.h"
#include "PictureSize.h"

namespace kova::preview {

namespace {

enum {
    kPollTimerId = wxID_HIGHEST + 1,
    kWeightsHalfId,
    kZoomId,
    kOpenPictureId,
};

// A change waits about one period before it is noticed, as long as the window's thread is not
// busy.
constexpr int kPollMilliseconds = 10;
// In the same order as the labels given to the zoom choice; onZoom uses the selection as an index
// here.
const int kZoomLevels[] = {0, 1, 2, 4};  // the entries of the zoom choice; 0 is "Fit"

// The mode comes from a publication, so a value outside 0..3 gets a word instead of reading past
// the table.
const char* cornerName(int mode) {
    static const char* const kCorners[] = {"Top Left", "Top Right", "Bottom Left", "Bottom Right"};
    return mode >= 0 && mode < 4 ? kCorners[mode] : "unknown";
}

// Uses the steady clock, so durations stay right when the system time is adjusted.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Uses the system clock, whose times can be compared with those printed by another process.
double wallClockSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Sets a multi-line label and sizes it to its text as measured in its own font: the toolkit's own
// best size of a wrapping label is narrower than its longest line, which then wraps.
void setLabelIfChanged(wxStaticText* text, const wxString& label) {
    // The texts are checked on each poll; leaving early avoids measuring and redrawing a label
    // that is the same.
    if (text->GetLabel() == label) return;
    text->SetLabel(label);
    wxSize size(0, 0);
    // The '\0' switches off wxSplit's escape character, so a backslash in a name stays as it is.
    // An empty line is measured as "M", otherwise it would add no height.
    for (const wxString& line : wxSplit(label, '\n', '\0')) {
        const wxSize extent = text->GetTextExtent(line.empty() ? wxString("M") : line);
        size.x = std::max(size.x, extent.x);
        size.y += extent.y;
    }
    text->SetMinSize(size + wxSize(4, 2));
}

}  // namespace

wxBEGIN_EVENT_TABLE(PreviewFrame, wxFrame)
    EVT_TIMER(kPollTimerId, PreviewFrame::onPollTimer)
    EVT_RADIOBOX(kWeightsHalfId, PreviewFrame::onWeightsHalf)
    EVT_CHOICE(kZoomId, PreviewFrame::onZoom)
    EVT_BUTTON(kOpenPictureId, PreviewFrame::onOpenPicture)
wxEND_EVENT_TABLE()

PreviewFrame::PreviewFrame(const PreviewOptions& options, const wxImage& picture, const wxString& pictureName)
    : wxFrame(nullptr, wxID_ANY, "KOVA Preview"),
      source_(options.readFiles ? WeightSource::forFiles(options.filesFolder) : WeightSource::forSection(options.section)),
      showInter_(options.showInter),
      printTiming_(std::getenv("KOVA_PREVIEW_TIMING") && *std::getenv("KOVA_PREVIEW_TIMING")),
      pollTimer_(this, kPollTimerId) {
    wxPanel* panel = new wxPanel(this);
    headerText_ = new wxStaticText(panel, wxID_ANY, wxEmptyString);
    weightsText_ = new wxStaticText(panel, wxID_ANY, wxEmptyString);
    weightsText_->SetFont(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE)));
    const wxString halves[] = {"Intra", "Inter"};
    halfRadio_ = new wxRadioBox(panel, kWeightsHalfId, "Weights", wxDefaultPosition, wxDefaultSize, 2, halves, 1);
    halfRadio_->SetSelection(showInter_ ? 1 : 0);
    const wxString zooms[] = {"Fit", "100%", "200%", "400%"};
    zoomChoice_ = new wxChoice(panel, kZoomId, wxDefaultPosition, wxDefaultSize, 4, zooms);
    // Turns the zoom into its position in the table: 0 selects entry 0 (Fit), 4 selects entry 3
    // (400%).
    zoomChoice_->SetSelection(static_cast<int>(std::find(std::begin(kZoomLevels), std::end(kZoomLevels), options.zoom) -
                                               std::begin(kZoomLevels)));
    wxButton* openButton = new wxButton(panel, kOpenPictureId, "Open Picture...");
    wxStaticText* note = new wxStaticText(
        panel, wxID_ANY, "Weights are applied to the whole picture; the region parameters are shown, not applied");
    note->SetFont(note->GetFont().Italic());
    view_ = new ComparisonView(panel);
    view_->setZoom(options.zoom);

    wxBoxSizer* controls = new wxBoxSizer(wxVERTICAL);
    controls->Add(halfRadio_, 0, wxEXPAND | wxBOTTOM, 6);
    controls->Add(new wxStaticText(panel, wxID_ANY, "Zoom"), 0, wxBOTTOM, 2);
    controls->Add(zoomChoice_, 0, wxEXPAND | wxBOTTOM, 6);
    controls->Add(openButton, 0, wxEXPAND);
    wxBoxSizer* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(headerText_, 1, wxALL, 6);
    top->Add(weightsText_, 0, wxALL, 6);
    top->Add(controls, 0, wxALL, 6);
    wxBoxSizer* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 0, wxEXPAND);
    all->Add(note, 0, wxLEFT | wxRIGHT, 10);
    all->Add(view_, 1, wxEXPAND | wxALL, 2);
    panel->SetSizer(all);

    // What the preview shows, reported to the editor like any display of the weights.
    std::error_code reportError;
    // With files as the source no section is being read, so the report goes beside the default
    // one.
    const std::string reportBeside = options.readFiles ? std::string(kSectionName) : options.section;
    reporter_ = DisplayReporter::create(reportBeside, "kova-preview", false, reportError);
    // Not fatal: the preview works without a reporter, and pollSource checks for it each time.
    if (!reporter_)
        std::fprintf(stderr, "kova-preview: cannot make the display report beside %s (%s)\n", reportBeside.c_str(),
                     reportError.message().c_str());
    // The order matters: the picture gives the enhancer something to render, the first poll fills
    // view and texts without waiting for the timer, and the best size below is then measured with
    // the real texts.
    setPicture(picture, pictureName);
    pollSource();
    pollTimer_.Start(kPollMilliseconds);

    // Room for the header and for both pictures at their starting zoom, where the screen allows.
    const wxSize least = panel->GetBestSize();
    SetMinClientSize(least);
    // Fit has no magnification of its own and is sized like 100%.
    const int zoom = std::max(options.zoom, 1);
    const wxRect screen = wxDisplay(0u).GetClientArea();
    // Two pictures side by side, plus 40 for margins and gap: 640 pixels at 200% ask for 2 * 2 *
    // 640 + 40 = 2600, which is then limited to the screen.
    const int wantedWidth = std::max(least.x, 2 * zoom * picture.GetWidth() + 40);
    // Replaces the view's minimum height, already part of the best size, by the height of the
    // zoomed picture; the 40 covers the caption and margins.
    const int wantedHeight = least.y - view_->GetMinSize().y + zoom * picture.GetHeight() + 40;
    SetClientSize(wxSize(std::min(wantedWidth, screen.width), std::min(wantedHeight, screen.height)));
}

void PreviewFrame::setPicture(const wxImage& picture, const wxString& name) {
    // The header names the file only, so that a long path does not widen the window; the title
    // has the whole path.
    pictureName_ = wxFileName(name).GetFullName();
    SetTitle("KOVA Preview - " + wxString::FromUTF8(source_.description()) + " - " + name);
    enhancer_.setPicture(picture.GetData(), picture.GetWidth(), picture.GetHeight());
    // Has to come before renderEnhanced, because it empties the enhanced side and would wipe a
    // result set earlier.
    view_->setOriginal(picture);
    if (source_.hasValues()) renderEnhanced();
    else view_->clearEnhanced(wxString::FromUTF8(source_.status()));
    refreshTexts();
}

// One step of following the source, run once by the constructor and then on each timer tick. Only
// a change renders, but the report and the texts are brought up to date every time.
void PreviewFrame::pollSource() {
    switch (source_.poll()) {
        case WeightSource::Poll::changed:
            changeSeen_ = true;
            lastChangeSeen_ = wxDateTime::UNow();
            // Both clocks are read before rendering, since the timing callback measures from this
            // moment.
            changeSeenAt_ = std::chrono::steady_clock::now();
            changeSeenWallClock_ = wallClockSeconds();
            renderEnhanced(printTiming_);
            break;
        case WeightSource::Poll::unavailable:
            // The last publication read stays on screen; the header says what went wrong.
            if (!source_.hasValues()) view_->clearEnhanced(wxString::FromUTF8(source_.status()));
            break;
        case WeightSource::Poll::unchanged:
            break;
    }
    if (reporter_) {
        // Reported whether or not anything changed. A picture is reported as shown only once there
        // are values, because until then the right side holds a message.
        const int64_t now = monotonicMilliseconds();
        reporter_->weightsRead(source_, now);
        if (source_.hasValues()) reporter_->pictureShown(pictureName_.utf8_string(), now);
    }
    refreshTexts();
}

// Renders the half selected by showInter_ and paints it before returning. Callers must make sure
// the source has values.
void PreviewFrame::renderEnhanced(bool reportTiming) {
    const PublishedValues& values = source_.values();
    const auto start = std::chrono::steady_clock::now();
    // The 128 weights are two blocks of 64: intra starts at slot 0, inter at slot 64.
    const BlockGains gains = gainsFromPublished(values.weights.data() + (showInter_ ? 64 : 0));
    const std::vector<uint8_t>& rgb = enhancer_.render(gains, values.enhanceChroma == 1);
    const double enhanceMs = millisecondsSince(start);
    wxImage image(enhancer_.width(), enhancer_.height(), false);
    // Relies on the enhancer returning exactly width * height * 3 bytes, the size of the new
    // image's buffer.
    std::memcpy(image.GetData(), rgb.data(), rgb.size());
    view_->setEnhanced(image);
    if (reportTiming) {
        // What has passed since the enhancement ended: copying into the image and making the
        // view's bitmap.
        const double displayMs = millisecondsSince(start) - enhanceMs;
        // Copied into locals so that the callback holds the values of this change, not whatever
        // the members contain when it runs.
        const auto seenAt = changeSeenAt_;
        const double seenWallClock = changeSeenWallClock_;
        view_->callAfterNextPaint([=](double paintMs) {
            std::printf("timing: seen_at=%.6f enhance_ms=%.2f display_ms=%.2f paint_ms=%.2f painted_after_seen_ms=%.2f "
                        "painted_at=%.6f\n",
                        seenWallClock, enhanceMs, displayMs, paintMs, millisecondsSince(seenAt), wallClockSeconds());
            std::fflush(stdout);
        });
    }
    // Paints now instead of when the event loop gets to it. The timing callback must be registered
    // before this, since it runs at the end of that paint.
    view_->Update();
}

wxString PreviewFrame::headerText() const {
    wxString text = "Source: " + wxString::FromUTF8(source_.description()) + "\n";
    // An empty status means there is nothing to report, and both lines are left out.
    if (!source_.status().empty())
        text += "Status: " + wxString::FromUTF8(source_.status()) + "\n    " + wxString::FromUTF8(source_.detail()) + "\n";
    if (source_.hasValues()) {
        const PublishedValues& v = source_.values();
        // Ring mode is described by a width alone; the other modes by a corner and the two split
        // positions.
        if (v.ringMode())
            text += wxString::Format("Region: mode 4 (ring), width %d\n", v.ringWidth);
        else
            text += wxString::Format("Region: mode %d (corner %s), y %d, x %d\n", v.partialMode,
                                     cornerName(v.partialMode), v.splitY, v.splitX);
        // Only 1 counts as on, as in renderEnhanced; the raw number is shown as well, so that any
        // other value can be recognised.
        text += wxString::Format("Chroma: %s (%d)\n", v.enhanceChroma == 1 ? "on, Cb and Cr enhanced too" : "off, luma only",
                                 v.enhanceChroma);
    } else {
        text += "Region: -\nChroma: -\n";
    }
    text += showInter_ ? "Weights shown: inter (slots 64..127)\n" : "Weights shown: intra (slots 0..63)\n";
    if (changeSeen_) {
        // Whole seconds, so between changes this text differs only about once a second and not on
        // each poll.
        const long seconds = (wxDateTime::UNow() - lastChangeSeen_).GetSeconds().ToLong();
        text += "Last change seen: " + lastChangeSeen_.Format("%H:%M:%S.%l") + wxString::Format(" (%ld s ago)\n", seconds);
    } else {
        text += "Last change seen: none yet\n";
    }
    text += wxString::Format("Picture: %s, %d x %d", pictureName_, enhancer_.width(), enhancer_.height());
    return text;
}

// The weights of the half shown, laid out like the editor's window: rows v, columns u.
wxString PreviewFrame::weightsText() const {
    // The five blanks match the width of the row label "  0  " below, and headings and weights are
    // both 6 wide; the columns line up because the label has a fixed-width font.
    wxString text = wxString::Format("%s weights (rows v, columns u)\n     ", showInter_ ? "Inter" : "Intra");
    for (int u = 0; u < 8; ++u) text += wxString::Format("%6d", u);
    for (int v = 0; v < 8; ++v) {
        text += wxString::Format("\n  %d  ", v);
        for (int u = 0; u < 8; ++u)
            text += source_.hasValues() ? wxString::Format("%6.2f", source_.values().cellWeight(showInter_ ? 1 : 0, u, v))
                                        : wxString("     -");
    }
    return text;
}

void PreviewFrame::refreshTexts() {
    const wxString header = headerText();
    const wxString weights = weightsText();
    // The captions depend only on the half shown and on chroma. Both are part of the header text,
    // so an unchanged header means unchanged captions.
    if (header == headerText_->GetLabel() && weights == weightsText_->GetLabel()) return;
    const bool chroma = source_.hasValues() && source_.values().enhanceChroma == 1;
    view_->setCaptions("Original", wxString::Format("Enhanced: %s weights, %s", showInter_ ? "inter" : "intra",
                                                    chroma ? "luma and chroma" : "luma only"));
    setLabelIfChanged(headerText_, header);
    setLabelIfChanged(weightsText_, weights);
    // The labels' minimum sizes may have changed, and the sizers take them into account only on a
    // new layout.
    headerText_->GetParent()->Layout();
}

void PreviewFrame::onPollTimer(wxTimerEvent&) { pollSource(); }

void PreviewFrame::onWeightsHalf(wxCommandEvent&) {
    // Entry 1 is "Inter", in the order given to the radio box. The values already read hold both
    // halves, so switching needs no new poll.
    showInter_ = halfRadio_->GetSelection() == 1;
    if (source_.hasValues()) renderEnhanced();
    refreshTexts();
}

void PreviewFrame::onZoom(wxCommandEvent&) {
    const int selection = zoomChoice_->GetSelection();
    // No selection is reported as -1 and falls back to Fit.
    view_->setZoom(selection >= 0 && selection < 4 ? kZoomLevels[selection] : 0);
}

void PreviewFrame::onOpenPicture(wxCommandEvent&) {
    wxFileDialog dialog(this, "Open Picture", wxEmptyString, wxEmptyString,
                        "Pictures (*.png;*.jpg;*.jpeg)|*.png;*.PNG;*.jpg;*.JPG;*.jpeg;*.JPEG|All files|*",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return;
    wxImage picture;
    wxString reason;
    // Loaded into a local image first, so a failure leaves the current picture and its enhancement
    // on screen.
    if (!loadPicture(dialog.GetPath(), picture, reason)) {
        wxMessageBox("Cannot read the picture " + dialog.GetPath() + ": " + reason, "KOVA Preview",
                     wxOK | wxICON_ERROR, this);
        return;
    }
    setPicture(picture, dialog.GetPath());
}

// Checks the size, then decodes. On failure the result is false and reason is set; picture should
// be used only when the result is true.
bool loadPicture(const wxString& path, wxImage& picture, wxString& reason) {
    // The header first: the toolkit would allocate whatever size it names before decoding a pixel.
    PictureSize size;
    std::string why;
    if (!readPictureSize(std::string(path.fn_str()), size, why)) {
        reason = wxString::FromUTF8(why);
        return false;
    }
    // The budget is 64 * 1,048,576 = 67,108,864 pixels: 8192 x 8192 just passes, one more row is
    // refused. The header fields have at most 32 bits, so their 64-bit product cannot overflow.
    if (size.pixels() > kPixelBudget) {
        reason = wxString::Format("it has %llu x %llu pixels, more than the %llu megapixels the preview takes",
                                  static_cast<unsigned long long>(size.width),
                                  static_cast<unsigned long long>(size.height),
                                  static_cast<unsigned long long>(kPixelBudget >> 20));
        return false;
    }
    // Holds back the toolkit's own error messages until the function returns.
    wxLogNull quiet;  // the caller reports the failure its own way
    if (picture.LoadFile(path) && picture.IsOk()) return true;
    reason = "its pixels cannot be decoded";
    return false;
}

}  // namespace kova::preview
