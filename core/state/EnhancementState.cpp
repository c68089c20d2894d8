/*
 * Gives access to the cell codes of the two matrices: writeEditedCell can mirror an edit, whereas
 * windowCell reaches only the matrix it is given.
 */
#include "core/state/EnhancementState.h"

namespace kova {

EnhancementState::EnhancementState() = default;
EnhancementState::~EnhancementState() = default;

// Assigning through the base spares the derived members, but it clears backupValid, so backups
// still held no longer count.
void setStartupDefaults(EnhancementState& s) { static_cast<EnhancementSettings&>(s) = EnhancementSettings{}; }

void writeEditedCell(EnhancementState& s, int a, int b, double code) {
    s.matrices[static_cast<std::size_t>(s.editTarget)].at(a, b) = code;
    if (s.changeBoth) s.matrices[static_cast<std::size_t>(otherMatrix(s.editTarget))].at(a, b) = code;
}

double& windowCell(EnhancementState& s, int m, int u, int v) {
    return s.matrices[static_cast<std::size_t>(m)].window(u, v);
}

double windowCell(const EnhancementState& s, int m, int u, int v) {
    return s.matrices[static_cast<std::size_t>(m)].window(u, v);
}

}  // namespace kova
