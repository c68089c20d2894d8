// The display reports (layout in BlockLayout.h): what each program applying the weights says it last
// applied, as text both sides read and write, the digest that ties it to a publication, and the
// editor's look at every report next to its section.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/platform/Clock.h"  // every time in a report is on this clock
#include "core/publish/BlockLayout.h"

namespace kova {

struct DisplayReport {
    std::string program;
    int64_t pid = 0;
    uint64_t started = 0;
    std::string source;
    bool showsClips = false;
    int64_t readMs = 0;
    std::string digest;
    std::string fault;
    int64_t appliedMs = 0;
    std::string picture;
    std::string playback;
    std::string clip;
    std::string clipProblem;
    int64_t clipProblemMs = 0;
    std::string clips;  // "ok: ..." or "bad: ..." (clipsCheckText), empty when not checked
    std::string route;  // how the weights reach the clip's pictures ("exact route", "picture route"); empty when not said

    bool operator==(const DisplayReport&) const = default;
};

// The report's text: the heading, then one line per key; a value is cut at its first line end and
// at kDisplayReportValueLimit bytes, so the text always fits the object.
std::string formatDisplayReport(const DisplayReport& report);
// Nothing when the text does not begin with the heading; unknown keys and bad numbers are ignored.
std::optional<DisplayReport> parseDisplayReport(std::string_view text);

// "ok: " or "bad: " and the summary, as the clips key holds it.
std::string clipsCheckText(bool ok, std::string_view summary);
[[nodiscard]] bool clipsCheckOk(std::string_view clips);
std::string_view clipsCheckSummary(std::string_view clips);

// publicationDigest of a block's first kBlockTextLength bytes; of the three value files' texts.
std::string blockDigest(const char* block);
std::string valueFilesDigest(std::string_view config, std::string_view intra, std::string_view inter);
std::string publicationDigest(std::string_view bytes);

// "<section>.display.<pid>.<drawn>", and what every report next to the section begins with.
std::string displayReportName(const std::string& sectionName, int64_t pid, std::string_view drawn);
std::string displayReportPrefix(const std::string& sectionName);
// The unpredictable part of a report's name: 16 hex digits from getrandom, so that no other user can
// make the object before the display does. Empty, with error set, when the system has none to give.
std::string drawReportNamePart(std::error_code& error);

// This process's start in clock ticks after boot (field 22 of /proc/self/stat); 0 if unknown.
uint64_t processStartTicks(int64_t pid);

// One report found next to the section.
struct DisplaySighting {
    std::string name;   // the object's name, "/mpeg_variables.display.123"
    uid_t owner = 0;
    std::string ownerName;  // the owner's user name (its number when it has none)
    // Whether its owner is one whose reports are believed (DisplayTrust.h); another's is not read.
    bool trusted = true;
    std::optional<DisplayReport> report;  // nothing when unreadable (then why in `unreadable`)
    std::string unreadable;
    // The process named in the report exists, is the one that made it (same start) and belongs to
    // the object's owner. A report left behind by a display that was killed is not alive.
    bool alive = false;
};

// Every object next to the section whose name begins with displayReportPrefix: those of owners whose
// reports are believed (the section shared with sharingGroup, when given) opened without following
// links or blocking, regular files only, each read until two reads agree; the others only named.
std::vector<DisplaySighting> lookForDisplays(const std::string& sectionName,
                                             std::optional<gid_t> sharingGroup = std::nullopt);

// The same look, again and again, at a cost that does not grow with what other users plant: a name
// once found to be another's is not looked at again while it stays listed, and at most
// kIgnoredReportsNamed of them are named in a look (the others only counted). Believed reports are
// read anew at every look.
inline constexpr std::size_t kIgnoredReportsNamed = 16;
class DisplaySearch {
public:
    explicit DisplaySearch(std::string sectionName, std::optional<gid_t> sharingGroup = std::nullopt)
        : sectionName_(std::move(sectionName)), sharingGroup_(sharingGroup) {}
    // The sightings in the order of their names: the believed ones, and the first ignored ones.
    std::vector<DisplaySighting> look();
    // How many reports not believed the last look found beyond those it named.
    std::size_t ignoredUnnamed() const { return ignoredUnnamed_; }

private:
    std::string sectionName_;
    std::optional<gid_t> sharingGroup_;
    struct Ignored {
        DisplaySighting sighting;
        uint64_t seenIn = 0;  // the last look that listed it
    };
    std::map<std::string, Ignored, std::less<>> ignored_;  // by file name (the name without its slash)
    uint64_t generation_ = 0;
    std::size_t ignoredUnnamed_ = 0;
    bool capped_ = true;
    friend std::vector<DisplaySighting> lookForDisplays(const std::string&, std::optional<gid_t>);
};

}  // namespace kova
