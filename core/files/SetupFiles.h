// Matrix files (*.mtx, the window of the edited matrix) and setup files (*.all, both windows, L and
// k): plain text, one number per line, window listed column by column. Writers replace the target
// only once the whole file is written. Readers store finite values as read; a number that cannot be
// read, or is not finite, is replaced by the last good one (8.0 before any). Progress lines go to
// the given stream, and the closing one only when the file was written or read. Each returns the
// reason when the file could not be written or opened (empty on success); a file that cannot be
// opened changes nothing. Only regular files are read, so that a FIFO or a device chosen by mistake
// can neither hold the window nor feed it without end.
#pragma once

#include <cstdio>
#include <string>
#include <system_error>

#include "core/state/EnhancementState.h"

namespace kova {

[[nodiscard]] std::error_code writeMatrixFile(const EnhancementState& state, const std::string& path, std::FILE* progress);
[[nodiscard]] std::error_code writeSetupFile(const EnhancementState& state, const std::string& path, std::FILE* progress);
// Reading changes the matrices (and L and k for setups) and drops the saved windows; the caller
// then sets the spin positions (setups) and runs the apply sequence.
[[nodiscard]] std::error_code readMatrixFile(EnhancementState& state, const std::string& path);
[[nodiscard]] std::error_code readSetupFile(EnhancementState& state, const std::string& path, std::FILE* progress);

// Spin positions for a loaded L: integer part and tenths of "%1.1lf" (-3.5 gives -3 and 5).
struct SpinPositions {
    int coarse, fine;
};
SpinPositions spinPositionsForLevel(double levelL);

}  // namespace kova
