// The operator's station for a perception experiment: subject entries, status and results views, the
// player link, the trial timer and clock. Exists only in experiment mode, in place of the cell editors.
#pragma once

#include <wx/panel.h>
#include <wx/string.h>

namespace kova {

class ControlFrame;

class ExperimentPanel : public wxPanel {
public:
    explicit ExperimentPanel(ControlFrame* parent);
    ~ExperimentPanel() override;

    // Appends text to the status view unchanged.
    void appendStatus(const wxString& text);
    // Writes one trial record from the current values (nothing before the first trial).
    void writeTrialRecord();
};

}  // namespace kova
