// The control window's status line: of everything there is to say, the most pressing, in red when
// something is wrong. In order: a failed publication (until a publication reaches the decoder
// again), a display that does not apply the current weights, a remote-control link that is down,
// the last problem the watch said (a display that has gone), the lasting notice about the section,
// the one about the "C:" folder, what the displays apply, and last the remote link's news.
#pragma once

#include <string>
#include <vector>

#include "core/publish/DisplayWatch.h"

namespace kova {

struct StatusFacts {
    std::string publicationFailure;
    std::vector<DisplayLine> displays;  // the watch's lines, one per display
    bool remoteUp = false;
    std::string remoteNotice;  // the remote link's last change
    DisplayLine lastWatchLine;  // the last line the watch said
    std::string sectionNotice;
    std::string folderNotice;
};

struct StatusLine {
    std::string text;  // empty: nothing to say
    bool problem = false;

    bool operator==(const StatusLine&) const = default;
};

[[nodiscard]] StatusLine chooseStatusLine(const StatusFacts& facts);

}  // namespace kova
