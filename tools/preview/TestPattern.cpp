#include "TestPattern.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>

namespace kova::preview {

namespace {

const double kPi = std::acos(-1.0);

using Shade = std::function<void(int x, int y, unsigned char* rgb)>;

// Fills the rectangle (x0, y0, w, h) of image, giving shade coordinates local to it.
void fill(wxImage& image, int x0, int y0, int w, int h, const Shade& shade) {
    unsigned char* data = image.GetData();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) shade(x, y, data + 3 * ((y0 + y) * image.GetWidth() + x0 + x));
}

void grey(unsigned char* rgb, double value) {
    const auto v = static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
    rgb[0] = rgb[1] = rgb[2] = v;
}

// Fully saturated hue h in 0..1, mixed towards grey by saturation.
void hue(unsigned char* rgb, double h, double saturation) {
    for (int c = 0; c < 3; ++c) {
        const double phase = std::fmod(h + 1.0 - c / 3.0, 1.0);
        const double channel = std::clamp(std::fabs(phase * 6.0 - 3.0) - 1.0, 0.0, 1.0);
        rgb[c] = static_cast<unsigned char>(std::lround(255.0 * (saturation * channel + (1.0 - saturation) * 0.5)));
    }
}

// The ramps: grey from black to white, then the hue circle at full and at half saturation.
void drawRamps(wxImage& image) {
    const int w = kTestPatternWidth;
    fill(image, 0, 0, w, 72, [w](int x, int, unsigned char* p) { grey(p, 255.0 * x / (w - 1)); });
    fill(image, 0, 72, w, 40, [w](int x, int, unsigned char* p) { hue(p, double(x) / w, 1.0); });
    fill(image, 0, 112, w, 32, [w](int x, int, unsigned char* p) { hue(p, double(x) / w, 0.5); });
}

// A 288 x 288 zone plate: the local frequency grows with the distance from the centre and reaches
// half a cycle per pixel at the middle of each edge.
void drawZonePlate(wxImage& image) {
    fill(image, 0, 144, 288, 288, [](int x, int y, unsigned char* p) {
        const double dx = x - 143.5, dy = y - 143.5;
        grey(p, 128.0 + 110.0 * std::cos(kPi * (dx * dx + dy * dy) / 288.0));
    });
}

// Square-wave gratings, 72 x 144 each: vertical stripes (horizontal frequency) on top, horizontal
// stripes, diagonal stripes and checkerboards below.
void drawGratings(wxImage& image) {
    const int periods[] = {2, 4, 6, 8, 16, 32};
    for (int i = 0; i < 6; ++i) {
        const int period = periods[i];
        fill(image, 288 + 72 * i, 144, 72, 144,
             [period](int x, int, unsigned char* p) { grey(p, (x % period) < period / 2 ? 40 : 215); });
    }
    const int rowPeriods[] = {2, 4, 8};
    for (int i = 0; i < 3; ++i) {
        const int period = rowPeriods[i];
        fill(image, 288 + 72 * i, 288, 72, 144,
             [period](int, int y, unsigned char* p) { grey(p, (y % period) < period / 2 ? 40 : 215); });
    }
    fill(image, 504, 288, 72, 144, [](int x, int y, unsigned char* p) { grey(p, ((x + y) % 6) < 3 ? 40 : 215); });
    const int checks[] = {1, 4};
    for (int i = 0; i < 2; ++i) {
        const int size = checks[i];
        fill(image, 576 + 72 * i, 288, 72, 144,
             [size](int x, int y, unsigned char* p) { grey(p, ((x / size + y / size) % 2) ? 40 : 215); });
    }
}

// Text-like detail: lines of text at several sizes, dark on light and light on dark, and a
// coloured line whose edges live in the chroma planes.
wxImage withText(const wxImage& image) {
    wxBitmap bitmap(image);
    wxMemoryDC dc(bitmap);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(245, 245, 240)));
    dc.DrawRectangle(0, 432, 360, 144);
    dc.SetBrush(wxBrush(wxColour(40, 40, 48)));
    dc.DrawRectangle(360, 432, 360, 144);
    const wxString sample = "Quick brown fox 0123456789";
    for (const bool dark : {false, true}) {
        const int x0 = dark ? 360 : 0;
        wxDCClipper clip(dc, wxRect(x0, 432, 360, 116));
        dc.SetTextForeground(dark ? wxColour(235, 235, 235) : wxColour(20, 20, 20));
        int y = 436;
        for (const int size : {9, 11, 13, 16, 20}) {
            dc.SetFont(wxFont(wxFontInfo(wxSize(0, size)).Family(wxFONTFAMILY_SWISS)));
            dc.DrawText(sample, x0 + 6, y);
            y += size + 6;
        }
    }
    dc.SetBrush(wxBrush(wxColour(30, 60, 170)));
    dc.DrawRectangle(360, 548, 360, 28);
    dc.SetFont(wxFont(wxFontInfo(wxSize(0, 18)).Family(wxFONTFAMILY_SWISS).Bold()));
    dc.SetTextForeground(wxColour(230, 60, 40));
    dc.DrawText("8 x 8 DCT weights: colour edges", 370, 552);
    dc.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

}  // namespace

wxImage makeTestPattern() {
    wxImage image(kTestPatternWidth, kTestPatternHeight, false);
    drawRamps(image);
    drawZonePlate(image);
    drawGratings(image);
    return withText(image);
}

}  // namespace kova::preview
