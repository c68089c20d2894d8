#include "ui/editor/MatrixCellPanel.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include "core/commands/CellDisplay.h"
#include "core/publish/Publisher.h"
#include "ui/editor/MatrixPreview.h"

namespace kova {

// clang-format off
wxBEGIN_EVENT_TABLE(MatrixCellPanel, wxPanel)
    EVT_RADIOBUTTON(CellId::one, MatrixCellPanel::onCellEdit)
    EVT_RADIOBUTTON(CellId::level, MatrixCellPanel::onCellEdit)
    EVT_RADIOBUTTON(CellId::levelFactor, MatrixCellPanel::onCellEdit)
    EVT_RADIOBUTTON(CellId::set, MatrixCellPanel::onCellEdit)
    EVT_TEXT_ENTER(CellId::value, MatrixCellPanel::onCellEdit)
    EVT_PAINT(MatrixCellPanel::onPaint)
    EVT_LEFT_DOWN(MatrixCellPanel::onLeftDown)
    EVT_KEY_DOWN(MatrixCellPanel::onKeyDown)
    EVT_SET_FOCUS(MatrixCellPanel::onFocusChanged)
    EVT_KILL_FOCUS(MatrixCellPanel::onFocusChanged)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

using cellLook::rowHeight;

// The one text editor of the window, moved to whichever field is being edited.
wxTextCtrl* valueEditor(MatrixEditorHost& frame, MatrixCellPanel* panel) {
    wxTextCtrl*& shared = frame.sharedValueEditor();
    if (!shared) {
        auto* editor = new wxTextCtrl(panel, CellId::value, "", panel->valueField.rect.GetPosition(),
                                      panel->valueField.rect.GetSize(), wxTE_PROCESS_ENTER);
        editor->Hide();
        // Every keystroke goes to the field, so the text stays the field's when the editor moves on.
        editor->Bind(wxEVT_TEXT, [editor](wxCommandEvent& event) {
            static_cast<MatrixCellPanel*>(editor->GetParent())->valueField.text = editor->GetValue();
            event.Skip();
        });
        editor->Bind(wxEVT_KILL_FOCUS, [editor](wxFocusEvent& event) {
            event.Skip();
            editor->CallAfter([editor] {
                if (!editor->HasFocus()) editor->Hide();
            });
        });
        shared = editor;
    }
    return shared;
}

}  // namespace

MatrixCellPanel::MatrixCellPanel(MatrixEditorHost* frame, int columnNumber, int rowNumber, int x, int y)
    : wxPanel(frame->hostWindow(), wxID_ANY, wxPoint(x, y), wxSize(110, 63), wxTAB_TRAVERSAL),
      frame_(*frame),
      state_(frame->editedState()) {
    title = wxString::Format("%d,%d", rowNumber, columnNumber);
    column = columnNumber - 1;
    row = rowNumber - 1;
    intraLabel = frame->previewOf(kIntra)->addLabel(wxPoint(427 + 24 * column, 540 + 12 * row));
    interLabel = frame->previewOf(kInter)->addLabel(wxPoint(672 + 24 * column, 540 + 12 * row));
    frameBox = {title, wxRect(0, 0, 110, 63)};
    oneButton = {CellId::one, "1", wxRect(5, 15, 30, rowHeight)};
    levelButton = {CellId::level, "L", wxRect(35, 15, 30, rowHeight)};
    levelFactorButton = {CellId::levelFactor, "L*A", wxRect(65, 15, 42, rowHeight)};
    setButton = {CellId::set, "Set:", wxRect(10, 38, 45, rowHeight)};
    oneButton.value = true;  // the first of a group starts chosen
    valueField = {CellId::value, wxRect(60, 37, 30, rowHeight), "1.0"};
    refreshCell();
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
}

MatrixCellPanel::~MatrixCellPanel() = default;

void MatrixCellPanel::refreshCell() {
    for (int m : {kIntra, kInter}) {
        const std::optional<CellView> view = cellView(state_, windowCell(state_, m, column, row), column, row);
        if (!view) continue;  // a code of no known kind leaves the display as it was
        const bool edited = m == state_.editTarget;
        if (edited) {
            chooseRadio(*radios()[static_cast<std::size_t>(view->radio)]);
        }
        (m == kIntra ? intraLabel : interLabel)->SetLabel(wxString::FromUTF8(view->previewText));
        if (edited && view->valueText) setFieldText(wxString::FromUTF8(*view->valueText));
    }
}

// A choice of "1", "L" or "L*A" stores its code; "Set:" or Enter in the field stores the typed value
// (Enter selects "Set:" first, replacing a code stored just before in the same event).
void MatrixCellPanel::onCellEdit(wxCommandEvent& event) {
    const int a = kWindowOffset + column;
    const int b = kWindowOffset + row;
    if (oneButton.value) writeEditedCell(state_, a, b, CellCode::unchanged);
    if (levelButton.value) writeEditedCell(state_, a, b, CellCode::level);
    if (levelFactorButton.value) writeEditedCell(state_, a, b, CellCode::levelFactor);
    if (setButton.value || event.GetEventType() == wxEVT_TEXT_ENTER) {
        chooseRadio(setButton);
        writeEditedCell(state_, a, b, setCodeFromText(valueField.text.utf8_string()));
    }
    frame_.publish();
    refreshCell();
}

void MatrixCellPanel::clickAt(wxPoint point) {
    for (CellRadioButton* radio : radios()) {
        if (!radio->rect.Contains(point)) continue;
        SetFocus();
        chooseAndNotify(*radio);
        return;
    }
    if (valueField.rect.Contains(point)) startValueEditing();
}

// As with a native radio button, only a change is an event.
void MatrixCellPanel::chooseAndNotify(CellRadioButton& radio) {
    if (radio.value) return;
    chooseRadio(radio);
    wxCommandEvent event(wxEVT_RADIOBUTTON, radio.id);
    event.SetEventObject(this);
    event.SetInt(1);
    ProcessWindowEvent(event);
}

std::array<CellRadioButton*, 4> MatrixCellPanel::radios() {
    return {&oneButton, &levelButton, &levelFactorButton, &setButton};
}

// The keyboard does what the mouse does: arrows move the choice as in a native radio group, the
// keys 1, L, A and S choose a button, Enter or F2 opens the value field. Tab moves on.
void MatrixCellPanel::onKeyDown(wxKeyEvent& event) {
    const auto all = radios();
    int chosen = 0;
    while (chosen < 3 && !all[chosen]->value) ++chosen;
    switch (event.GetKeyCode()) {
        case WXK_LEFT:
        case WXK_UP: chooseAndNotify(*all[(chosen + 3) % 4]); break;
        case WXK_RIGHT:
        case WXK_DOWN: chooseAndNotify(*all[(chosen + 1) % 4]); break;
        case '1': chooseAndNotify(oneButton); break;
        case 'L': chooseAndNotify(levelButton); break;
        case 'A': chooseAndNotify(levelFactorButton); break;
        case 'S': chooseAndNotify(setButton); break;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
        case WXK_F2: startValueEditing(); break;
        default: event.Skip();
    }
}

void MatrixCellPanel::onFocusChanged(wxFocusEvent& event) {
    event.Skip();
    Refresh(false);  // the focus mark around the chosen button
}

void MatrixCellPanel::startValueEditing() {
    wxTextCtrl* editor = valueEditor(frame_, this);
    if (editor->GetParent() != this) {
        editor->Hide();
        editor->Reparent(this);
        editor->SetSize(valueField.rect);
    }
    editor->ChangeValue(valueField.text);
    editor->Show();
    editor->SetFocus();
    editor->SelectAll();
}

void MatrixCellPanel::chooseRadio(CellRadioButton& chosen) {
    if (chosen.value) return;
    for (CellRadioButton* radio : radios()) radio->value = radio == &chosen;
    Refresh(false);
}

void MatrixCellPanel::setFieldText(const wxString& text) {
    wxTextCtrl* editor = frame_.sharedValueEditor();
    if (editor && editor->GetParent() == this) editor->ChangeValue(text);
    if (text == valueField.text) return;
    valueField.text = text;
    RefreshRect(valueField.rect, false);
}

void MatrixCellPanel::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    draw(dc);
}

void MatrixCellPanel::draw(wxDC& dc) const {
    dc.SetFont(GetFont());
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    cellLook::drawFrameBox(dc, frameBox);
    for (const CellRadioButton* radio : {&oneButton, &levelButton, &levelFactorButton, &setButton}) {
        cellLook::drawRadioButton(dc, *radio);
        if (radio->value && HasFocus()) cellLook::drawFocusMark(dc, radio->rect);
    }
    cellLook::drawValueField(dc, valueField);
}

void MatrixCellPanel::onLeftDown(wxMouseEvent& event) {
    event.Skip();
    clickAt(event.GetPosition());
}

}  // namespace kova
