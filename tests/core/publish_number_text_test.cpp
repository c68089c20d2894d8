/*
 * Holds the hand-written number formatting to the output of snprintf. Each weight goes through
 * fast(), which calls formatWeightLine, and through reference(), which prints the same value with
 * "%1.2f\n"; Comparison sets the two side by side and fails the test when it is destroyed if any
 * pair differed. The inputs run from chosen edges and exact ties to random values and raw bit
 * patterns, and integers get the same treatment at two widths.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/publish/NumberText.h"

namespace kova {
namespace {

std::string fast(double w) {
    char out[kWeightTextCapacity];
    const std::size_t length = formatWeightLine(w, out);
    // The returned length leaves out the closing zero, and the text must hold no earlier one.
    EXPECT_EQ(std::strlen(out), length);
    return {out, length};
}

std::string reference(double w) {
    char out[kWeightTextCapacity];
    std::snprintf(out, sizeof out, "%1.2f\n", w);
    return out;
}

// Counts mismatches and reports the first few, so that a wrong rounding rule shows its inputs.
class Comparison {
public:
    void check(double w) {
        ++checked_;
        const std::string got = fast(w), want = reference(w);
        // The count goes up on a mismatch alone, since && stops at equal texts; past the fifth,
        // mismatches are still counted but no longer printed.
        if (got != want && ++failures_ <= 5)
            ADD_FAILURE() << "weight " << std::hexfloat << w << std::defaultfloat << " (" << w << "): got \""
                          << got << "\" want \"" << want << "\"";
    }
    ~Comparison() { EXPECT_EQ(failures_, 0) << "of " << checked_ << " weights"; }

private:
    long checked_ = 0;
    long failures_ = 0;
};

TEST(FormatWeightLine, EdgeValuesMatchSnprintf) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(fast(0.125), "0.12\n");  // exact tie, to even
    EXPECT_EQ(fast(0.375), "0.38\n");
    EXPECT_EQ(fast(2.675), "2.67\n");  // just below the tie in binary
    EXPECT_EQ(fast(1.5), "1.50\n");
    EXPECT_EQ(fast(12.0), "12.00\n");
    EXPECT_EQ(fast(-0.0), "-0.00\n");
    EXPECT_EQ(fast(inf), "inf\n");
    EXPECT_EQ(fast(1e300).size(), 305u);

    Comparison comparison;
    const double edges[] = {0.0,       -0.0,     0.125,     0.005,        1.005,       2.675,    9.995,
                            10.0,      199.995,  200.0,     1e300,        -1e300,      inf,      -inf,
                            nan,       -nan,     -1.5,      -0.001,       -0.005,      -12.0,    0.004999999,
                            0.005000001, 0.0049999999999999,  DBL_MIN, DBL_TRUE_MIN, DBL_MIN / 3, DBL_MAX, -DBL_MAX,
                            0x1p40,    0x1p40 - 0.5, 0x1p39 + 0.005, 1e12, 1e13,   99.995,   999.995,
                            9999.995,  0.995,    0.994999,  0.015,        0.025,       0.035,    0.045};
    for (double edge : edges) {
        comparison.check(edge);
        comparison.check(std::nextafter(edge, inf));
        comparison.check(std::nextafter(edge, -inf));
    }
    // Eighths are exact in binary, so each odd one is a true tie at two decimals: 0.125 must go
    // down to 0.12 and 0.375 up to 0.38.
    for (int eighths = 0; eighths < 8 * 1000; ++eighths) comparison.check(eighths / 8.0);  // exact ties
}

TEST(FormatWeightLine, RandomWeightsMatchSnprintf) {
    // The fixed seed repeats the same weights in each run, so a reported mismatch can be
    // reproduced.
    std::mt19937_64 random(20240611);
    Comparison comparison;
    constexpr int kPerDistribution = 1'000'000;
    std::uniform_real_distribution<double> uniform(0.0, 300.0);
    for (int i = 0; i < kPerDistribution; ++i) comparison.check(uniform(random));
    // Near every printed value: hundredths and half-hundredths, and their binary neighbours.
    std::uniform_int_distribution<int64_t> hundredths(0, 100'000'000);
    for (int i = 0; i < kPerDistribution / 3; ++i) {
        const double w = static_cast<double>(hundredths(random)) / (i % 2 ? 100.0 : 200.0);
        comparison.check(w);
        comparison.check(std::nextafter(w, 0.0));
        comparison.check(std::nextafter(w, 1e300));
    }
    // Patterns in and around the range formatted without printf, then any bit pattern (fewer:
    // printing huge values is slow).
    for (int i = 0; i < kPerDistribution; ++i) {
        uint64_t bits = random();
        // Keeps the random sign and fraction but sets the exponent field to 980 through 1069. With
        // the bias of 1023 that gives magnitudes from 2^-43 to just under 2^47, on both sides of
        // the 0x1p40 edge tested above.
        bits = (bits & 0x800FFFFFFFFFFFFFull) | (uint64_t{980 + bits % 90} << 52);
        double w;
        std::memcpy(&w, &bits, sizeof w);
        comparison.check(w);
    }
    for (int i = 0; i < kPerDistribution / 10; ++i) {
        const uint64_t bits = random();
        double w;
        std::memcpy(&w, &bits, sizeof w);
        comparison.check(w);
    }
}

TEST(FormatInteger, MatchesPrintfDecimalAndZeroPadded) {
    const auto check = [](int32_t value) {
        char got[12], want[16];
        for (const int width : {1, 3}) {
            const std::size_t length = formatInteger(value, width, got);
            std::snprintf(want, sizeof want, width == 1 ? "%d" : "%03d", value);
            // The text is built from the returned length, so the check doesn't rely on a closing
            // zero. The sign counts towards the width: -5 at width 3 is "-05".
            ASSERT_EQ(std::string(got, length), want) << "width " << width;
        }
    };
    for (int32_t v = -1200; v <= 1200; ++v) check(v);
    for (int32_t v : {INT32_MIN, INT32_MIN + 1, INT32_MAX, 99999, -99999, 1000000, -1000000}) check(v);
}

}  // namespace
}  // namespace kova
