/*
 * Edits one cell of the matrix window and shows it for both the intra and the inter matrix. An
 * event from a radio button or Enter in the field reaches onCellEdit, which writes a code into the
 * shared state, publishes, and calls refreshCell to read the cell back. The state is the single
 * source: the controls hold no copy that counts, so code that changes it elsewhere must call
 * refreshCell.
 */
#include "editor/MatrixCellPanel.h"

#include <wx/settings.h>

#include "editor/CellDisplay.h"
#include "publish/Publisher.h"
#include "window/ControlFrame.h"

namespace kova {

// clang-format off
wxBEGIN_EVENT_TABLE(MatrixCellPanel, wxPanel)
    EVT_RADIOBUTTON(CellId::one, MatrixCellPanel::onCellEdit)
    EVT_RADIOBUTTON(CellId::level, MatrixCellPanel::onCellEdit)
    EVT_RADIOBUTTON(CellId::levelFactor, MatrixCellPanel::onCellEdit)
    EVT_RADIOBUTTON(CellId::set, MatrixCellPanel::onCellEdit)
    EVT_TEXT_ENTER(CellId::value, MatrixCellPanel::onCellEdit)
wxEND_EVENT_TABLE()
// clang-format on

MatrixCellPanel::MatrixCellPanel(ControlFrame* frame, int columnNumber, int rowNumber, int x, int y)
    : wxPanel(frame, wxID_ANY, wxPoint(x, y), wxSize(110, 63), wxTAB_TRAVERSAL), state_(frame->state) {
    // The title puts the row first, the reverse of the constructor's arguments.
    title = wxString::Format("%d,%d", rowNumber, columnNumber);
    column = columnNumber - 1;
    row = rowNumber - 1;
    // Both labels are children of the frame, so their positions are in its coordinates and need
    // the zero-based column and row set above. Column number 3 and row number 4 give x = 427 + 48
    // = 475 and y = 540 + 36 = 576.
    intraLabel = new wxStaticText(frame, wxID_ANY, "", wxPoint(427 + 24 * column, 540 + 12 * row), wxSize(20, 12),
                                  wxTRANSPARENT_WINDOW);
    interLabel = new wxStaticText(frame, wxID_ANY, "", wxPoint(672 + 24 * column, 540 + 12 * row), wxSize(20, 12),
                                  wxTRANSPARENT_WINDOW);
    frameBox = new wxStaticBox(this, wxID_ANY, title, wxPoint(0, 0), wxSize(110, 63), wxTRANSPARENT_WINDOW);
    // wxRB_GROUP starts the group that the next three buttons join, so selecting one clears the
    // others.
    oneButton = new wxRadioButton(this, CellId::one, "1", wxPoint(5, 15), wxDefaultSize, wxRB_GROUP);
    levelButton = new wxRadioButton(this, CellId::level, "L", wxPoint(35, 15));
    levelFactorButton = new wxRadioButton(this, CellId::levelFactor, "L*A", wxPoint(65, 15));
    setButton = new wxRadioButton(this, CellId::set, "Set:", wxPoint(10, 38), wxSize(45, -1));
    valueField = new wxTextCtrl(this, CellId::value, "1.0", wxPoint(60, 35), wxSize(30, -1), wxTE_PROCESS_ENTER);
    // Must follow the creation of the labels, buttons and field, since it writes to them.
    refreshCell();
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    intraLabel->SetBackgroundColour(face);
    interLabel->SetBackgroundColour(face);
    SetBackgroundColour(face);
}

// wxWidgets destroys child windows with their parent: the controls go with this panel, the two
// labels with the frame.
MatrixCellPanel::~MatrixCellPanel() = default;

void MatrixCellPanel::refreshCell() {
    for (int m : {kIntra, kInter}) {
        const std::optional<CellView> view = cellView(state_, windowCell(state_, m, column, row), column, row);
        if (!view) continue;  // a code of no known kind leaves the display as it was
        const bool edited = m == state_.editTarget;
        if (edited) {
            wxRadioButton* const radios[] = {oneButton, levelButton, levelFactorButton, setButton};
            // The enumerator indexes the array, so the order of radios has to match that of the
            // view's radio type.
            radios[static_cast<int>(view->radio)]->SetValue(true);
        }
        (m == kIntra ? intraLabel : interLabel)->SetLabel(wxString::FromUTF8(view->previewText));
        // ChangeValue sends no text event, unlike SetValue. Without a valueText the field keeps
        // what was typed.
        if (edited && view->valueText) valueField->ChangeValue(wxString::FromUTF8(*view->valueText));
    }
}

// A choice of "1", "L" or "L*A" stores its code; "Set:" or Enter in the field stores the typed value
// (Enter selects "Set:" first, replacing a code stored just before in the same event).
void MatrixCellPanel::onCellEdit(wxCommandEvent& event) {
    const int a = kWindowOffset + column;
    const int b = kWindowOffset + row;
    if (oneButton->GetValue()) writeEditedCell(state_, a, b, CellCode::unchanged);
    if (levelButton->GetValue()) writeEditedCell(state_, a, b, CellCode::level);
    if (levelFactorButton->GetValue()) writeEditedCell(state_, a, b, CellCode::levelFactor);
    if (setButton->GetValue() || event.GetEventType() == wxEVT_TEXT_ENTER) {
        setButton->SetValue(true);
        writeEditedCell(state_, a, b, setCodeFromText(valueField->GetValue().utf8_string()));
    }
    // Publishing waits for the last write, so a code replaced by "Set:" in the same event does not
    // go out.
    publishWeights(state_);
    refreshCell();
}

}  // namespace kova
