// The shared command-line conventions (core/cli/CommandLine.h) for the windowed programs, which
// parse with the toolkit's parser before the toolkit starts.
#pragma once

#include <map>

#include <wx/cmdline.h>

namespace kova::cli {

struct UsageText {
    std::map<wxString, wxString> valueNames;  // option -> what its value is called ("section" -> "NAME")
    const char* notes = nullptr;              // printed after the options
};

// Adds --help and --version to the parser's options and parses argc/argv, taken as UTF-8 whatever
// the locale. Answers --help (the parser's usage with the values named, then the notes, on standard
// output), --version and misuse itself; returns -1 to go on, otherwise the exit status.
int parseWindowed(wxCmdLineParser& parser, int argc, char** argv, const char* program, const UsageText& usage = {});

}  // namespace kova::cli
