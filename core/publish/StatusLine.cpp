/*
 * Picks one text by early return: the first candidate that has something to say wins, so the order
 * of the tests is the priority, and nothing is kept between calls.
 */
#include "core/publish/StatusLine.h"

namespace kova {

namespace {

// An empty result stands for no such line, which lets the caller fall through to its next test.
std::string firstDisplayLine(const std::vector<DisplayLine>& displays, bool problems) {
    for (const DisplayLine& line : displays)
        if (line.problem == problems) return line.text;
    return {};
}

}  // namespace

StatusLine chooseStatusLine(const StatusFacts& facts) {
    if (!facts.publicationFailure.empty()) return {facts.publicationFailure, true};
    if (std::string line = firstDisplayLine(facts.displays, true); !line.empty()) return {line, true};
    if (!facts.remoteUp && !facts.remoteNotice.empty()) return {facts.remoteNotice, true};
    if (facts.lastWatchLine.problem && !facts.lastWatchLine.text.empty()) return {facts.lastWatchLine.text, true};
    for (const std::string* notice : {&facts.sectionNotice, &facts.folderNotice})
        if (!notice->empty()) return {*notice, false};
    if (std::string line = firstDisplayLine(facts.displays, false); !line.empty()) return {line, false};
    // Reached only with the link up or its notice empty, hence never a problem.
    return {facts.remoteNotice, false};
}

}  // namespace kova
