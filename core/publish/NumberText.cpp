#include "core/publish/NumberText.h"

#include <cstdio>
#include <cstring>

namespace kova {

namespace {

// Above this the integer arithmetic below could overflow; such weights are rare enough for printf.
constexpr double kFastLimit = 0x1p40;

// round(x * 100) for a finite x in [0, kFastLimit), computed exactly from the binary value with
// ties to even, which is how glibc rounds "%.2f".
uint64_t roundedHundredths(uint64_t bits) {
    const uint64_t biasedExponent = (bits >> 52) & 0x7ff;
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    // x = mantissa * 2^-shift; below kFastLimit the shift is always positive.
    const uint64_t mantissa = biasedExponent == 0 ? fraction : (fraction | (uint64_t{1} << 52));
    const int shift = biasedExponent == 0 ? 1074 : 1075 - static_cast<int>(biasedExponent);
    const uint64_t scaled = mantissa * 100;  // < 2^60
    if (shift > 63) return 0;  // scaled < 2^60 <= half of 2^shift: rounds down to 0
    const uint64_t quotient = scaled >> shift;
    const uint64_t remainder = scaled & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    const bool roundUp = remainder > half || (remainder == half && (quotient & 1));
    return quotient + (roundUp ? 1 : 0);
}

std::size_t writeHundredths(uint64_t hundredths, char* out) {
    uint64_t whole = hundredths / 100;
    const unsigned cents = static_cast<unsigned>(hundredths % 100);
    char reversed[24];
    std::size_t digits = 0;
    do {
        reversed[digits++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    std::size_t length = 0;
    while (digits != 0) out[length++] = reversed[--digits];
    out[length++] = '.';
    out[length++] = static_cast<char>('0' + cents / 10);
    out[length++] = static_cast<char>('0' + cents % 10);
    out[length++] = '\n';
    out[length] = '\0';
    return length;
}

}  // namespace

std::size_t formatWeightLine(double weight, char* out) {
    uint64_t bits;
    std::memcpy(&bits, &weight, sizeof bits);
    // Sign bit clear and below the limit: excludes -0.0, negatives, NaN and infinities.
    if ((bits >> 63) == 0 && weight < kFastLimit) return writeHundredths(roundedHundredths(bits), out);
    const int length = std::snprintf(out, kWeightTextCapacity, "%1.2f\n", weight);
    return length < 0 ? 0 : static_cast<std::size_t>(length);
}

std::size_t formatInteger(int32_t value, int zeroPadWidth, char* out) {
    const bool negative = value < 0;
    uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char reversed[12];
    int digits = 0;
    do {
        reversed[digits++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::size_t length = 0;
    if (negative) out[length++] = '-';
    // printf counts the sign in the width and puts the zeros after it.
    for (int pad = zeroPadWidth - (negative ? 1 : 0) - digits; pad > 0; --pad) out[length++] = '0';
    while (digits != 0) out[length++] = reversed[--digits];
    return length;
}

}  // namespace kova
