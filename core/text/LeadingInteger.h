// The integer at the start of a text, read as the C library's strtol family reads it: leading white
// space, an optional sign, then the decimal digits up to the first other character (none reads as
// 0). Done by hand so that the text needs no terminating zero and no digit string can overflow. The
// region fields, Subject No. and the level of a loaded file all read their numbers this way; they
// differ only in what a number too large for them becomes.
#pragma once

#include <cstdint>
#include <string_view>

namespace kova {

struct LeadingInteger {
    bool negative = false;
    uint64_t magnitude = 0;  // at most the cap given: a longer digit string stops there
};
LeadingInteger readLeadingInteger(std::string_view text, uint64_t cap);

// atoi into 32 bits, a value beyond them saturating at the nearer bound.
int32_t parseSaturatedInt32(std::string_view text);

// strtoul into a 32-bit unsigned long, as int32: a negative number wraps, a value beyond 32 bits
// gives the largest (read as -1).
int32_t parseWrappedUint32(std::string_view text);

}  // namespace kova
