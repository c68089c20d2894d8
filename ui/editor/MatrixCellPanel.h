// One cell editor of the 8 x 8 matrix editor: four radio buttons ("1", "L", "L*A", "Set:") and a
// value field set the code of its cell in the edited matrix; it also owns the cell's two preview
// labels, which show the cell of both matrices in the control window's preview boxes.
// The panel draws its frame, radio buttons and field itself (see CellControls.h). A click on a
// radio button that is off (or its key, see onKeyDown) turns it on and raises the radio-button
// event of its id, as a native one would; a click on the field opens the window's one text editor
// over it, whose Enter raises the text-enter event of the field's id. Both go through this panel's
// event table, so an event never travels on to another panel.
#pragma once

#include <array>

#include <wx/panel.h>
#include <wx/textctrl.h>

#include "core/state/EnhancementState.h"
#include "ui/editor/CellControls.h"
#include "ui/editor/MatrixEditorHost.h"

namespace kova {

namespace CellId {
inline constexpr int one = 5100;
inline constexpr int level = 5110;
inline constexpr int levelFactor = 5120;
inline constexpr int set = 5130;
inline constexpr int value = 5260;
}  // namespace CellId

class MatrixCellPanel : public wxPanel {
public:
    // columnNumber and rowNumber count from 1; (x, y) is the panel's place in the frame, the
    // control window, whose window holds the panel.
    MatrixCellPanel(MatrixEditorHost* frame, int columnNumber, int rowNumber, int x, int y);
    ~MatrixCellPanel() override;

    // Shows this cell of both matrices: radio buttons and value field for the edited matrix, the
    // preview labels for both.
    void refreshCell();
    void onCellEdit(wxCommandEvent& event);

    // What a click at this point of the panel does: choose a radio button (and take the keyboard
    // focus) or open the field.
    void clickAt(wxPoint point);
    // Opens the window's text editor over the value field, holding the field's text.
    void startValueEditing();
    // Draws the frame, radio buttons and field as they now are (what a paint shows).
    void draw(wxDC& dc) const;

    PreviewLabel* intraLabel = nullptr;
    PreviewLabel* interLabel = nullptr;
    wxString title;
    int32_t column = 0;  // u, the screen column
    int32_t row = 0;     // v, the screen row
    CellValueField valueField;
    CellFrameBox frameBox;
    CellRadioButton setButton;
    CellRadioButton levelButton;
    CellRadioButton levelFactorButton;
    CellRadioButton oneButton;

private:
    // Turns one radio button of the group on and the other three off.
    void chooseRadio(CellRadioButton& chosen);
    // The operator's choice: as chooseRadio, then the radio-button event, if it was off.
    void chooseAndNotify(CellRadioButton& radio);
    std::array<CellRadioButton*, 4> radios();
    void setFieldText(const wxString& text);
    void onPaint(wxPaintEvent& event);
    void onLeftDown(wxMouseEvent& event);
    void onKeyDown(wxKeyEvent& event);
    void onFocusChanged(wxFocusEvent& event);

    MatrixEditorHost& frame_;
    EnhancementState& state_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace kova
