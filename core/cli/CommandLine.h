// The command-line conventions every program shares: "PROGRAM VERSION" for --version, and on misuse
// "PROGRAM: MESSAGE" plus a pointer to --help on standard error with exit status 2.
#pragma once

#include <getopt.h>

#include <optional>
#include <string>

namespace kova::cli {

constexpr int kMisuseStatus = 2;

// Prints "PROGRAM VERSION" on standard output; returns the exit status 0.
int printVersion(const char* program);

// Prints the misuse message on standard error; returns kMisuseStatus.
int misuse(const char* program, const std::string& message);

// The message for what getopt_long just refused ('?' or ':', with an option string that starts
// with ':'), read from optind, optopt and the arguments.
std::string getoptError(int result, char** argv, const option* longOptions);

// The option value text as a whole decimal number from lo to hi (strtol's reading: leading blanks
// and a sign allowed, nothing after the digits); nothing when it is not one.
[[nodiscard]] std::optional<long> integerIn(const char* text, long lo, long hi);

}  // namespace kova::cli
