/*
 * Reads CLOCK_MONOTONIC in nanoseconds; the coarser readings divide that and drop the remainder,
 * so 1,999,999 ns gives 1 ms.
 */
#include "core/platform/Clock.h"

#include <ctime>

namespace kova {

int64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t monotonicMicroseconds() { return monotonicNanoseconds() / 1000; }

int64_t monotonicMilliseconds() { return monotonicNanoseconds() / 1'000'000; }

}  // namespace kova
