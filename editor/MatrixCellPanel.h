// One cell editor of the 8 x 8 matrix editor: four radio buttons ("1", "L", "L*A", "Set:") and a
// value field set the code of its cell in the edited matrix; it also owns the cell's two preview
// labels, which sit in the control window's preview boxes and show the cell of both matrices.
// Every panel reuses the same child ids; its own event table takes its children's events, so an
// event never travels on to another panel.
#pragma once

#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/EnhancementState.h"

namespace kova {

class ControlFrame;

namespace CellId {
inline constexpr int one = 5100;
inline constexpr int level = 5110;
inline constexpr int levelFactor = 5120;
inline constexpr int set = 5130;
inline constexpr int value = 5260;
}  // namespace CellId

class MatrixCellPanel : public wxPanel {
public:
    // columnNumber and rowNumber count from 1; (x, y) is the panel's place in the frame.
    MatrixCellPanel(ControlFrame* frame, int columnNumber, int rowNumber, int x, int y);
    ~MatrixCellPanel() override;

    // Shows this cell of both matrices: radio buttons and value field for the edited matrix, the
    // preview labels for both.
    void refreshCell();
    void onCellEdit(wxCommandEvent& event);

    wxStaticText* intraLabel = nullptr;
    wxStaticText* interLabel = nullptr;
    wxString title;
    int32_t column = 0;  // u, the screen column
    int32_t row = 0;     // v, the screen row
    wxTextCtrl* valueField = nullptr;
    wxStaticBox* frameBox = nullptr;
    wxRadioButton* setButton = nullptr;
    wxRadioButton* levelButton = nullptr;
    wxRadioButton* levelFactorButton = nullptr;
    wxRadioButton* oneButton = nullptr;

private:
    EnhancementState& state_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace kova
