/*
 * Fills the edited matrix in three layers, each written over the one before, and tells by window
 * column and row which cells belong to the low-frequency corner.
 */
#include "core/state/DefaultPattern.h"

namespace kova {

namespace {
// Both ends count: {0, 3, 5} covers v = 3, 4 and 5 in column 0.
struct ColumnRun {
    int u, vFirst, vLast;
};
constexpr ColumnRun kLevelBand[] = {{0, 3, 5}, {1, 2, 5}, {2, 1, 5}, {3, 0, 4}, {4, 0, 3}, {5, 0, 2}};
constexpr int kLevelFactorCells[][2] = {{3, 3}, {4, 1}, {4, 2}};
}  // namespace

void applyDefaultPattern(EnhancementState& s) {
    // Cell by cell through writeEditedCell, so each write honours changeBoth as it stands.
    for (int a = 0; a < kGridSize; ++a)
        for (int b = 0; b < kGridSize; ++b) writeEditedCell(s, a, b, CellCode::unchanged);
    for (const ColumnRun& run : kLevelBand)
        for (int v = run.vFirst; v <= run.vLast; ++v)
            writeEditedCell(s, kWindowOffset + run.u, kWindowOffset + v, CellCode::level);
    // Must follow the band: (3, 3), (4, 1) and (4, 2) lie inside it, so 21 of its 24 cells stay L
    // and three become LA.
    for (const auto& cell : kLevelFactorCells)
        writeEditedCell(s, kWindowOffset + cell[0], kWindowOffset + cell[1], CellCode::levelFactor);
    s.backupValid[s.editTarget] = false;
    if (s.changeBoth) s.backupValid[otherMatrix(s.editTarget)] = false;
}

bool lowFrequencyMask(int u, int v) {
    switch (u) {
        case 0: return v < 3;
        case 1: return v < 2;
        case 2: return v == 0;
        default: return false;
    }
}

}  // namespace kova
