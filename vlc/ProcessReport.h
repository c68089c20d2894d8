// The one display report of a VLC process: the filter says what it applied to each picture, the
// module's watch of the playlist what became of each clip and, while no picture flows, whether the
// weights can be read. Made at the first use (or taken over from kova-vlc, which made it before it
// started VLC with the same process id), removed when the process ends.
#pragma once

#include <string>

#include "decoder/DisplayReporter.h"

namespace kova::vlcfilter {

// The report beside sectionName, made at the first call (later calls get it whatever they name);
// null when it cannot be made, with why in `problem` once (for VLC's log).
DisplayReporter* processReporter(const std::string& sectionName, std::string& problem);

}  // namespace kova::vlcfilter
