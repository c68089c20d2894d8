#include "core/state/EnhancementState.h"

namespace kova {

EnhancementState::EnhancementState() = default;
EnhancementState::~EnhancementState() = default;

void setStartupDefaults(EnhancementState& s) {
    s.levelL = 1.0;
    s.factorK = 1.5;
    s.symbolicDisplay = true;
    s.zeroUnmodified = false;
    s.backupValid[kIntra] = false;
    s.backupValid[kInter] = false;
    s.changeBoth = true;
    s.enhanceChroma = false;
    s.partialMode = 0;
    s.splitY = 0;
    s.splitX = 0;
    s.ringWidth = 0;
    s.loggingEnabled = true;
    s.smoothedMode = false;
    s.controlsReady = false;
    s.writeToSharedMemory = true;
}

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
