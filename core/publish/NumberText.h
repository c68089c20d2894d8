// Exact, allocation-free formatting of the numbers that go into the shared block. Publication runs
// after every change; formatting 128 weights with the C library would dominate it, so these write
// the same bytes as the printf formats they stand for, only faster.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kova {

// Room for the longest "%1.2f\n" text of any double ('-', 309 digits, ".00\n") and its zero.
inline constexpr std::size_t kWeightTextCapacity = 400;

// Writes exactly the bytes of snprintf(out, kWeightTextCapacity, "%1.2f\n", weight): the exact
// binary value rounded to hundredths, ties to even. Returns the length without the zero byte.
std::size_t formatWeightLine(double weight, char* out);

// Writes value as printf's "%d" (zeroPadWidth 1) or "%03d" (zeroPadWidth 3) would, without a
// terminating zero; out must hold 12 bytes. Returns the length.
std::size_t formatInteger(int32_t value, int zeroPadWidth, char* out);

}  // namespace kova
