// The toolkit's start, run and clean-up for a program that parses its own command line first and
// says itself why the toolkit could not start.
#pragma once

#include <optional>

class wxApp;

namespace kova {

// Makes app the application (the toolkit owns it from here), starts the toolkit with argc/argv and
// runs the app: OnInit, then, when that succeeds, the main loop and OnExit. Returns the exit status
// (1 when OnInit fails), or nothing when the toolkit could not start (no usable display).
std::optional<int> runApp(wxApp* app, int argc, char** argv);

}  // namespace kova
