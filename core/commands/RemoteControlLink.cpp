#include "core/commands/RemoteControlLink.h"

#include <algorithm>
#include <string_view>

namespace kova {

bool RemoteControlLink::connectNow(int waitMs, int64_t nowMs) {
    watch_.attempted = true;
    watch_.lastAttemptMs = nowMs;
    watch_.up = watch_.everUp = link_.connect(waitMs);
    return watch_.up;
}

RemoteControlLink::Heard RemoteControlLink::service(int64_t nowMs) {
    Heard heard;
    // An attempt nobody answers (a full connection queue) is given up for a fresh one: the system
    // would retry it for minutes.
    if (linkAttemptDue(watch_, nowMs)) {
        watch_.attempted = true;
        watch_.lastAttemptMs = nowMs;
        (void)link_.connect(0);  // the outcome shows in the link's state at the look below
    }
    std::string arrived;
    const LoopbackLink::Look found = link_.look(arrived);
    if (!watch_.up && link_.state() == LoopbackLink::State::up) {
        heard.notice = watch_.everUp ? kRemoteBackLine : kRemoteMadeLine;
        watch_.up = watch_.everUp = true;
    }
    for (std::size_t at = 0; at < arrived.size(); at += kRemoteReadSize) {
        const std::size_t length = std::min(kRemoteReadSize, arrived.size() - at);
        heard.actions.push_back(parseRemoteMessage(std::string_view(arrived).substr(at, length)));
    }
    if (found.wentDown && watch_.up) {
        watch_.up = false;
        watch_.lastAttemptMs = nowMs;  // the next attempt a second after the loss was seen
        heard.notice = kRemoteLostLine;
        heard.problem = true;
    }
    return heard;
}

}  // namespace kova
