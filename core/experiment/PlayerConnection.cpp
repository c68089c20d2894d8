/*
 * Keeps one player link going by polling: connectNow makes the first attempt, then each service
 * call starts an attempt when one is due, looks at the link without waiting and turns what changed
 * into lines. Losses seen by service and by sendCommand both pass through lost, which queues its
 * lines for the service call that hands them out. sendCommand has no clock of its own, so the
 * retry time after a failed send counts from the last service or connectNow.
 */
#include "core/experiment/PlayerConnection.h"

namespace kova {

PlayerConnection::PlayerConnection(unsigned short port) : link_(port) {}

bool PlayerConnection::connectNow(int waitMs, int64_t nowMs) {
    watch_.attempted = true;
    watch_.lastAttemptMs = lastLookMs_ = nowMs;
    // everUp takes the same outcome, so after a failed first attempt a later success is announced
    // as connected, not as back.
    watch_.up = watch_.everUp = link_.connect(waitMs);
    const std::error_code& failure = link_.lastFailure();
    // The time-out is tested before the general failure because only its text names the wait, in
    // whole seconds: 2500 ms reads "2 s".
    answer_ = watch_.up                            ? std::string("connected")
              : failure == std::errc::timed_out ? "not reached: no answer within " + std::to_string(waitMs / 1000) + " s"
              : failure                         ? "not reached: " + failure.message()
                                                : std::string("not reached");
    return watch_.up;
}

void PlayerConnection::lost(const std::error_code& why, bool foundBySend) {
    watch_.up = false;
    watch_.lastAttemptMs = lastLookMs_;  // the next attempt a second after the loss was seen
    // Half an answer from the dead connection would otherwise be joined to the first answer of the
    // next one.
    pending_.clear();
    const std::string reason = (why ? why : make_error_code(PlayerLinkError::closedByPlayer)).message();
    answer_ = "lost: " + reason;
    said_.push_back({playerLostLine(reason), true});
    // A loss found by a send is already returned to sendCommand's caller, so listing it here too
    // would report it twice.
    if (!foundBySend) losses_.push_back(reason);
}

PlayerConnection::Heard PlayerConnection::service(int64_t nowMs) {
    lastLookMs_ = nowMs;
    if (linkAttemptDue(watch_, nowMs) && link_.state() != LoopbackLink::State::connecting) {
        watch_.attempted = true;
        watch_.lastAttemptMs = nowMs;
        // False with no failure set leaves the text as it was; the outcome of such an attempt is
        // picked up by the look below.
        if (!link_.connect(0) && link_.lastFailure()) answer_ = "not reached: " + link_.lastFailure().message();
    } else if (link_.state() == LoopbackLink::State::connecting && nowMs - watch_.lastAttemptMs >= kLinkRetryMs) {
        // An attempt nobody answers (a full connection queue) is given up for a fresh one.
        watch_.lastAttemptMs = nowMs;
        link_.connect(0);
    }
    std::string arrived;
    const LoopbackLink::Look found = link_.look(arrived);
    if (!watch_.up && link_.state() == LoopbackLink::State::up) {
        said_.push_back({watch_.everUp ? kPlayerBackLine : kPlayerConnectedLine, false});
        watch_.up = watch_.everUp = true;
        answer_ = "connected";
    }
    Heard heard;
    // Taken before lost clears pending_, so whole lines that arrived together with the close are
    // still handed out.
    heard.answers = takePlayerLines(pending_, arrived);
    if (found.failed) answer_ = "not reached: " + found.why.message();
    if (found.wentDown && watch_.up) lost(found.why, false);
    // Swapped only after lost has run, so a loss found by this look leaves with this call, and the
    // members are empty for the next one.
    heard.said.swap(said_);
    heard.losses.swap(losses_);
    return heard;
}

std::error_code PlayerConnection::sendCommand(std::string_view line) {
    if (!watch_.up) return PlayerLinkError::notConnected;
    const std::error_code error = link_.send(line);
    if (!error) return {};
    // Ended before the line (the peer closed it, seen by the send's look), or broke on it.
    const std::error_code why =
        error == std::errc::not_connected ? std::error_code(PlayerLinkError::closedByPlayer) : error;
    lost(why, true);
    return why;
}

}  // namespace kova
