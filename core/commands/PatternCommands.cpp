/*
 * Edits the cell codes of the matrices in place and keeps one saved window per matrix, with a flag
 * telling whether it counts. The first shift saves the window, later shifts leave that copy alone,
 * and a restore puts it back and drops the flag. Most commands go through forEditedMatrices, so
 * changeBoth widens them to the other matrix.
 */
#include "core/commands/PatternCommands.h"

namespace kova {

namespace {
EnhancementMatrix& matrixAt(EnhancementState& s, int m) { return s.matrices[static_cast<std::size_t>(m)]; }

void fillMargin(EnhancementMatrix& matrix) {
    for (int a = 0; a < kGridSize; ++a)
        for (int b = 0; b < kGridSize; ++b)
            if (EnhancementMatrix::isMargin(a, b)) matrix.at(a, b) = CellCode::unchanged;
}

// Saving only while the flag is off lets a restore after several shifts return to the window
// before the first of them, not the last.
void saveWindowOnce(EnhancementState& s, int m) {
    if (s.backupValid[m]) return;
    for (int u = 0; u < kWindowSize; ++u)
        for (int v = 0; v < kWindowSize; ++v) s.windowBackup[m][u][v] = windowCell(s, m, u, v);
    s.backupValid[m] = true;
}

// Without a saved window this changes nothing, margin included. Otherwise the margin is refilled
// too, since shifts may have pushed window cells into it.
void restoreOne(EnhancementState& s, int m) {
    if (!s.backupValid[m]) return;
    s.backupValid[m] = false;
    for (int u = 0; u < kWindowSize; ++u)
        for (int v = 0; v < kWindowSize; ++v) windowCell(s, m, u, v) = s.windowBackup[m][u][v];
    fillMargin(matrixAt(s, m));
}

// Runs action for the edited matrix and, while changeBoth is on, for the other one.
template <typename Action>
void forEditedMatrices(EnhancementState& s, Action action) {
    action(s.editTarget);
    if (s.changeBoth) action(otherMatrix(s.editTarget));
}
}  // namespace

void shiftMatrix(EnhancementState& s, int m, ShiftDirection direction) {
    EnhancementMatrix& g = matrixAt(s, m);
    constexpr int last = kGridSize - 1;
    // In place: walk against the move so every cell is read before it is overwritten.
    switch (direction) {
        case ShiftDirection::up:
            for (int a = 0; a < kGridSize; ++a) {
                // Ascending b reads each neighbour before its own turn to change: cell 0 takes 1,
                // then 1 takes 2. Descending would smear the last cell's code over the whole row.
                for (int b = 0; b < last; ++b) g.at(a, b) = g.at(a, b + 1);
                g.at(a, last) = CellCode::unchanged;
            }
            break;
        case ShiftDirection::down:
            for (int a = 0; a < kGridSize; ++a) {
                for (int b = last; b > 0; --b) g.at(a, b) = g.at(a, b - 1);
                g.at(a, 0) = CellCode::unchanged;
            }
            break;
        case ShiftDirection::left:
            for (int a = 0; a < last; ++a)
                for (int b = 0; b < kGridSize; ++b) g.at(a, b) = g.at(a + 1, b);
            for (int b = 0; b < kGridSize; ++b) g.at(last, b) = CellCode::unchanged;
            break;
        case ShiftDirection::right:
            for (int a = last; a > 0; --a)
                for (int b = 0; b < kGridSize; ++b) g.at(a, b) = g.at(a - 1, b);
            for (int b = 0; b < kGridSize; ++b) g.at(0, b) = CellCode::unchanged;
            break;
    }
}

void takeWindowBackups(EnhancementState& s) {
    forEditedMatrices(s, [&](int m) { saveWindowOnce(s, m); });
}

void shiftPattern(EnhancementState& s, ShiftDirection direction) {
    // Has to come before the move, because codes pushed off the grid's edge are lost and only the
    // backup can bring window cells back.
    takeWindowBackups(s);
    // Each matrix moves its own cells; the other matrix does not take the edited one's values.
    forEditedMatrices(s, [&](int m) { shiftMatrix(s, m, direction); });
}

void restoreWindow(EnhancementState& s) {
    forEditedMatrices(s, [&](int m) { restoreOne(s, m); });
}

void redefineWindow(EnhancementState& s) {
    forEditedMatrices(s, [&](int m) {
        // With the flag off, the window as it now stands becomes the new starting point: the next
        // shift saves it.
        s.backupValid[m] = false;
        fillMargin(matrixAt(s, m));
    });
}

void clearMatrix(EnhancementState& s) {
    forEditedMatrices(s, [&](int m) {
        matrixAt(s, m).cells.fill(CellCode::unchanged);
        // A restore straight after a clear therefore does nothing, rather than bringing the old
        // pattern back.
        s.backupValid[m] = false;
    });
}

void matchMatrices(EnhancementState& s) {
    const int other = otherMatrix(s.editTarget);
    matrixAt(s, other) = matrixAt(s, s.editTarget);
    // Only the flag follows; the other matrix keeps its own saved window.
    s.backupValid[other] = s.backupValid[s.editTarget];
}

}  // namespace kova
