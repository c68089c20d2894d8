// Placeholder until the experiment panel is built: an empty area where the panel goes.
#include "experiment/ExperimentPanel.h"

#include "window/ControlFrame.h"

namespace kova {

ExperimentPanel::ExperimentPanel(ControlFrame* parent)
    : wxPanel(parent, wxID_ANY, wxPoint(10, 10), wxSize(650, 500), wxTAB_TRAVERSAL) {}

ExperimentPanel::~ExperimentPanel() = default;

void ExperimentPanel::appendStatus(const wxString&) {}

void ExperimentPanel::writeTrialRecord() {}

}  // namespace kova
