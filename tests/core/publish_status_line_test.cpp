// The status line's choice: each thing there is to say against everything below it, and what is
// said in red.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/publish/StatusLine.h"

namespace kova {
namespace {

// Everything there is to say at once.
StatusFacts everything() {
    // Every source gets a text of its own, so the text a case ends up with shows which source won.
    StatusFacts facts;
    facts.publicationFailure = "publication failed";
    // The display with the problem must stay last in the list: the cases below remove it with
    // pop_back() and keep the ordinary one.
    facts.displays = {{"a", "kova-vlc applies the weights", false}, {"b", "kova-player is out of step", true}};
    facts.remoteUp = false;
    facts.remoteNotice = "remote lost";
    facts.lastWatchLine = {{}, "kova-player has gone", true};
    facts.sectionNotice = "section made again";
    facts.folderNotice = "folder open to others";
    return facts;
}

// Each case starts from everything() and silences the sources ranked above the one it expects,
// while those ranked below keep their texts. A wrong order therefore shows as another source's
// text, and a wrong colour as the flag beside it.
TEST(StatusLineTest, TheMostPressingThingIsSaid) {
    struct Case {
        const char* what;
        std::function<void(StatusFacts&)> change;  // applied to everything()
        StatusLine expected;
    };
    const auto withoutProblemDisplays = [](StatusFacts& f) { f.displays.pop_back(); };
    const Case cases[] = {
        {"a failed publication over all", [](StatusFacts&) {}, {"publication failed", true}},
        {"then a display out of step", [](StatusFacts& f) { f.publicationFailure.clear(); },
         {"kova-player is out of step", true}},
        {"then a remote link that is down",
         [&](StatusFacts& f) {
             f.publicationFailure.clear();
             withoutProblemDisplays(f);
         },
         {"remote lost", true}},
        {"a remote link that is up says its news last",
         [&](StatusFacts& f) {
             f.publicationFailure.clear();
             withoutProblemDisplays(f);
             f.remoteUp = true;
             f.remoteNotice = "remote back";
         },
         {"kova-player has gone", true}},
        {"then the watch's last problem",
         [&](StatusFacts& f) {
             f.publicationFailure.clear();
             withoutProblemDisplays(f);
             // The link is still down here and only its text is empty, so a link with nothing to
             // say gives way to the watch.
             f.remoteNotice.clear();
         },
         {"kova-player has gone", true}},
        {"then the section",
         [&](StatusFacts& f) {
             f.publicationFailure.clear();
             withoutProblemDisplays(f);
             f.remoteUp = true;
             // Only the flag changes and the text stays, which shows that a watch line without a
             // problem is passed over for the section's notice.
             f.lastWatchLine.problem = false;
         },
         {"section made again", false}},
        {"then the folder",
         [&](StatusFacts& f) {
             f.publicationFailure.clear();
             withoutProblemDisplays(f);
             f.remoteUp = true;
             f.lastWatchLine.problem = false;
             f.sectionNotice.clear();
         },
         {"folder open to others", false}},
        {"then what the displays apply",
         [&](StatusFacts& f) {
             f.publicationFailure.clear();
             withoutProblemDisplays(f);
             // The link's text is still set, yet the ordinary display line is expected, so news of
             // a link that is up ranks below it.
             f.remoteUp = true;
             f.lastWatchLine.problem = false;
             f.sectionNotice.clear();
             f.folderNotice.clear();
         },
         {"kova-vlc applies the weights", false}},
        {"then the remote link's news",
         [&](StatusFacts& f) {
             // Clearing everything also removes the ordinary display line, which would otherwise
             // win over the link's news.
             f = {};
             f.remoteUp = true;
             f.remoteNotice = "remote back";
         },
         {"remote back", false}},
        {"and nothing when there is nothing", [](StatusFacts& f) { f = {}; }, {"", false}},
    };
    for (const Case& c : cases) {
        // Built anew for each case because change() edits the facts in place.
        StatusFacts facts = everything();
        c.change(facts);
        EXPECT_EQ(chooseStatusLine(facts), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace kova
