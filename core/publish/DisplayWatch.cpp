#include "core/publish/DisplayWatch.h"

#include "core/publish/DisplayTrust.h"

namespace kova {

namespace {

// More publications than this within kDisplayStepMs are not told apart (a flood of hundreds a second).
constexpr std::size_t kPublicationsKept = 4096;

std::string seconds(int64_t ms) { return std::to_string(ms / 1000) + " s"; }

}  // namespace

std::string displayLabel(const DisplayReport& report, const std::string& ownerName) {
    return "Display " + (report.program.empty() ? std::string("?") : report.program) + " (pid " +
           std::to_string(report.pid) + ", user " + ownerName + ")";
}

std::string displayWithRoute(const DisplayReport& report, const std::string& ownerName) {
    return displayLabel(report, ownerName) + (report.route.empty() ? std::string() : ", " + report.route);
}

std::vector<std::string> displaysShowingSince(const std::vector<DisplaySighting>& sightings, int64_t sinceMs) {
    std::vector<std::string> showing;
    for (const DisplaySighting& sighting : sightings) {
        if (!sighting.trusted || !sighting.alive || !sighting.report || !sighting.report->showsClips) continue;
        const DisplayReport& report = *sighting.report;
        if (report.appliedMs < sinceMs) continue;
        showing.push_back(displayWithRoute(report, sighting.ownerName));
    }
    return showing;
}

void DisplayWatch::published(const std::string& digest, int64_t nowMs) {
    if (!firstPublicationMs_) firstPublicationMs_ = nowMs;
    if (!publications_.empty() && publications_.back().digest == digest) return;
    publications_.push_back({digest, nowMs});
    // A publication superseded longer ago than the step can no longer put a display in step.
    while (publications_.size() > 1 && (publications_[1].madeMs <= nowMs - kDisplayStepMs ||
                                        publications_.size() > kPublicationsKept))
        publications_.pop_front();
}

bool DisplayWatch::currentWithin(const std::string& digest, int64_t nowMs) const {
    if (!firstPublicationMs_ || *firstPublicationMs_ > nowMs - kDisplayStepMs) return true;
    for (std::size_t i = 0; i < publications_.size(); ++i) {
        const bool stillCurrent = i + 1 == publications_.size() || publications_[i + 1].madeMs > nowMs - kDisplayStepMs;
        if (stillCurrent && publications_[i].digest == digest) return true;
    }
    return false;
}

DisplayLine DisplayWatch::judge(const DisplaySighting& sighting, Known& known,
                                const std::optional<ShowingTrial>& trial, int64_t nowMs) const {
    const DisplayReport& r = *sighting.report;
    const std::string& label = known.label;
    DisplayLine line{sighting.name, {}, false};
    if (r.fault.empty()) known.faultSinceMs.reset();
    else if (!known.faultSinceMs) known.faultSinceMs = nowMs;
    // A display that has never applied any weights and says why (the section refused it: another
    // user's, permission denied) will not mend by waiting: said at once. A display that did apply
    // them gets the step's time, as a section made again may fail it for a moment.
    if (!r.fault.empty() && r.digest.empty()) {
        line.text = label + " has not applied any weights: " + r.fault;
        line.problem = true;
        return line;
    }
    // Weights superseded kDisplayStepMs ago are out of step at once; a display just seen gets that
    // long to read, and a fault counts from when it was first seen.
    const bool outOfStep = known.faultSinceMs ? nowMs - *known.faultSinceMs >= kDisplayStepMs
                                              : !currentWithin(r.digest, nowMs) && nowMs - known.firstSeenMs >= kDisplayStepMs;
    if (outOfStep) {
        std::string why = r.fault;
        if (why.empty() && r.readMs == 0) why = "it has not read any weights";
        else if (why.empty() && nowMs - r.readMs > kDisplayStepMs)
            why = "it has stopped reading the weights";
        else if (why.empty())
            why = "it applies other weights than this editor publishes (it reads the " + r.source + ")";
        line.text = label + " has not applied the current weights for " + seconds(kDisplayStepMs) + ": " + why;
        line.problem = true;
        return line;
    }
    if (known.faultSinceMs || !currentWithin(r.digest, nowMs)) {
        // Not in step for long enough to say: the line said before stands.
        return known.line;
    }
    const bool showing = trial && trial->number > 0 && nowMs >= trial->startMs && nowMs < trial->endMs;
    if (r.showsClips && showing) {
        const std::string ofTrial = " (trial " + std::to_string(trial->number) + ")";
        if (!r.clipProblem.empty() && r.clipProblemMs >= trial->startMs) {
            line.text = label + ": " + r.clipProblem + ofTrial;
            line.problem = true;
            return line;
        }
        if (nowMs - trial->startMs >= kDisplayStepMs && nowMs - r.appliedMs >= kDisplayStepMs) {
            line.text = label + " has shown no picture for " + seconds(kDisplayStepMs) + ofTrial +
                        (r.playback.empty() ? std::string() : ": the clip is " + r.playback);
            line.problem = true;
            return line;
        }
    }
    // A display in step names the route its pictures take.
    const std::string named = displayWithRoute(r, sighting.ownerName);
    const bool picturesNow = !r.showsClips || nowMs - r.appliedMs < kDisplayStepMs;
    if (r.digest.empty()) line.text = named + ": ready, nothing published yet";
    else if (picturesNow) line.text = named + ": applying the current weights";
    else line.text = named + ": has the current weights, no clip playing";
    return line;
}

std::vector<DisplayLine> DisplayWatch::look(const std::vector<DisplaySighting>& sightings,
                                            const std::optional<ShowingTrial>& trial, int64_t nowMs) {
    std::vector<DisplayLine> changed;
    std::set<std::string> present, ignoredNow;
    for (const DisplaySighting& sighting : sightings) {
        if (!sighting.trusted) {
            ignoredNow.insert(sighting.name);
            if (ignored_.insert(sighting.name).second)
                changed.push_back({sighting.name, ignoredReportLine(sighting.name, sighting.ownerName), false});
            continue;
        }
        const bool wasKnown = known_.count(sighting.name) > 0;
        // A report whose display has ended: said as gone below if it was known, else no news.
        if (!sighting.report || !sighting.alive) continue;
        present.insert(sighting.name);
        Known& known = known_[sighting.name];
        if (!wasKnown) known.firstSeenMs = nowMs;
        known.label = displayLabel(*sighting.report, sighting.ownerName);
        const DisplayLine line = judge(sighting, known, trial, nowMs);
        if (line.text.empty()) continue;  // still being judged
        if (known.judged && line == known.line) continue;
        known.line = line;
        known.judged = true;
        changed.push_back(line);
    }
    for (auto it = known_.begin(); it != known_.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        if (it->second.judged) changed.push_back({it->first, it->second.label + " has gone", true});
        it = known_.erase(it);
    }
    std::erase_if(ignored_, [&ignoredNow](const std::string& name) { return !ignoredNow.count(name); });
    return changed;
}

std::vector<DisplayLine> DisplayWatch::lines() const {
    std::vector<DisplayLine> result;
    for (const auto& [name, known] : known_)
        if (known.judged) result.push_back(known.line);
    return result;
}

}  // namespace kova
