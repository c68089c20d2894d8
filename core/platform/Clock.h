// The program's one clock for intervals: CLOCK_MONOTONIC, which every process on the machine shares,
// so that a time a display writes into its report compares with the editor's own readings.
#pragma once

#include <cstdint>

namespace kova {

[[nodiscard]] int64_t monotonicMilliseconds();
[[nodiscard]] int64_t monotonicMicroseconds();
[[nodiscard]] int64_t monotonicNanoseconds();

}  // namespace kova
