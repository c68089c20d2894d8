// What the VLC module logs about the weights it reads: the source's state after each read (applying
// them, or why it cannot), one line per change of that state, never one per picture; VLC's log
// would otherwise fill with a line for every frame.
#pragma once

#include <string>

#include "decoder/WeightSource.h"

namespace kova::vlcfilter {

struct LogLine {
    bool fault = false;  // the weights could not be read: logged as an error
    std::string text;    // empty when nothing changed since the last line
};

class WeightsLog {
public:
    // The line after a poll of the source. applying: what is done while it reads well; active:
    // whether weights were taken before (kept when it cannot be read, else pictures pass).
    LogLine after(WeightSource::Poll poll, const WeightSource& source, bool active, const std::string& applying);

private:
    std::string logged_;  // the state last logged
};

}  // namespace kova::vlcfilter
