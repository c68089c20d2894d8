/*
 * Turns a poll result into a state text and passes it on only when it differs from the last one.
 */
#include "WeightsLog.h"

namespace kova::vlcfilter {

LogLine WeightsLog::after(WeightSource::Poll poll, const WeightSource& source, bool active,
                          const std::string& applying) {
    LogLine line;
    std::string state;
    if (poll == WeightSource::Poll::unavailable) {
        line.fault = true;
        state = source.status() + ": " + source.detail() +
                (active ? "; the last weights read stay applied" : "; pictures pass unchanged");
    } else {
        state = applying;
    }
    // On a repeated failure fault stays true while text is empty.
    if (state != logged_) {
        logged_ = state;
        line.text = std::move(state);
    }
    return line;
}

}  // namespace kova::vlcfilter
