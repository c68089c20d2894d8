// Matrix files (*.mtx, the window of the edited matrix) and setup files (*.all, both windows, L and
// k): plain text, one number per line, window listed column by column. Writers replace the target
// only once the whole file is written. Readers store finite values as read; a number that cannot be
// read, or is not finite, is replaced by the last good one (8.0 before any). Progress lines go to
// the given stream.
#pragma once

#include <cstdio>
#include <string>

#include "core/state/EnhancementState.h"

namespace kova {

void writeMatrixFile(const EnhancementState& state, const std::string& path, std::FILE* progress);
void writeSetupFile(const EnhancementState& state, const std::string& path, std::FILE* progress);
// Reading changes the matrices (and L and k for setups) and drops the saved windows; the caller
// then sets the spin positions (setups) and runs the apply sequence. Only regular files are read;
// false, with the reason in failure (if given), when the file cannot be read.
bool readMatrixFile(EnhancementState& state, const std::string& path, std::string* failure = nullptr);
bool readSetupFile(EnhancementState& state, const std::string& path, std::FILE* progress,
                   std::string* failure = nullptr);

// Spin positions for a loaded L: integer part and tenths of "%1.1lf" (-3.5 gives -3 and 5).
struct SpinPositions {
    int coarse, fine;
};
SpinPositions spinPositionsForLevel(double levelL);

}  // namespace kova
