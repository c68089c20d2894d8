/*
 * Turns display reports into text and back, computes the digests of publications, and finds the
 * reports next to a section. DisplaySearch::look() lists the shared-memory folder by prefix and
 * passes names not already ignored to sight(), which checks the owner before it opens, reads and
 * parses the object. Objects that are not trusted go into ignored_, which lasts from one look to
 * the next and is pruned by a generation count.
 */
#include "core/publish/DisplayReport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/platform/UniqueHandles.h"
#include "core/publish/DisplayTrust.h"

namespace kova {

namespace {

// Where the system keeps its shared-memory objects: the section "/name" is the file /dev/shm/name.
constexpr const char* kSharedMemoryFolder = "/dev/shm";

template <typename Number>
std::string numberText(Number value) {
    return std::to_string(value);
}

// The whole text must be one number in range: empty, "12x" or overflowing text leaves out as it
// was.
template <typename Number>
void readNumber(std::string_view text, Number& out) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) out = value;
}

std::string_view firstLine(std::string_view value) { return value.substr(0, value.find('\n')); }

// The mask is needed where uLong has 64 bits, and the padding keeps eight digits: 0x1f gives
// "0000001f".
std::string hexCrc(uLong crc) {
    char text[kDigestLength + 1];
    std::snprintf(text, sizeof text, "%08lx", crc & 0xffffffffUL);
    return text;
}

uLong crcOf(uLong crc, std::string_view bytes) {
    return ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
}

// Reads the object until two reads agree (the display may be rewriting it), at most the report's
// size. False when it cannot be read or never held still.
bool readSteady(int fd, std::string& text) {
    std::string previous;
    for (int attempt = 0; attempt < 20; ++attempt) {
        char buffer[kDisplayReportSize];
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        std::string now(buffer, static_cast<std::size_t>(got));
        // The zeros after the text are left out of the comparison and of the result.
        now.resize(strnlen(now.data(), now.size()));
        if (attempt > 0 && now == previous) {
            text = std::move(now);
            return true;
        }
        previous = std::move(now);
    }
    return false;
}

}  // namespace

std::string formatDisplayReport(const DisplayReport& r) {
    std::string text = std::string(kDisplayReportHeading) + "\n";
    const auto line = [&text](const char* key, std::string_view value) {
        // A value ends at its first newline, since the rest would be read back as lines of their
        // own.
        text.append(key).append("=").append(firstLine(value).substr(0, kDisplayReportValueLimit)).append("\n");
    };
    namespace K = DisplayReportKey;
    line(K::program, r.program);
    line(K::pid, numberText(r.pid));
    line(K::started, numberText(r.started));
    line(K::source, r.source);
    line(K::showsClips, r.showsClips ? "1" : "0");
    line(K::readMs, numberText(r.readMs));
    line(K::digest, r.digest);
    line(K::fault, r.fault);
    line(K::appliedMs, numberText(r.appliedMs));
    line(K::picture, r.picture);
    line(K::playback, r.playback);
    line(K::clip, r.clip);
    line(K::clipProblem, r.clipProblem);
    line(K::clipProblemMs, numberText(r.clipProblemMs));
    line(K::clipsChecked, r.clips);
    // A name, not a sentence: the short limit keeps the object's size.
    line(K::route, firstLine(r.route).substr(0, kDisplayReportRouteLimit));
    // Nine text values, the route and six numbers: every line fits, whatever the values.
    static_assert(9 * (kDisplayReportValueLimit + 20) + (kDisplayReportRouteLimit + 10) + 6 * 40 + 30 <
                      kDisplayReportSize,
                  "every line fits");
    // The bound comes to 9 * 420 + 42 + 6 * 40 + 30 = 4092 bytes against 4096, so another field
    // does not fit without changing a limit.
    return text;
}

std::optional<DisplayReport> parseDisplayReport(std::string_view text) {
    const std::string_view heading = kDisplayReportHeading;
    // The newline is part of the match, so a heading ending in 10 instead of 1 is refused.
    if (text.substr(0, heading.size()) != heading || text.substr(heading.size(), 1) != "\n") return std::nullopt;
    text.remove_prefix(heading.size() + 1);
    DisplayReport r;
    namespace K = DisplayReportKey;
    while (!text.empty()) {
        const std::string_view line = firstLine(text);
        text.remove_prefix(std::min(text.size(), line.size() + 1));
        // Splits at the first '=', so a value may hold more of them. Lines without one and unknown
        // keys are skipped, missing keys keep their defaults, and a repeated text key takes its
        // last value.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == K::program) r.program = value;
        else if (key == K::pid) readNumber(value, r.pid);
        else if (key == K::started) readNumber(value, r.started);
        else if (key == K::source) r.source = value;
        else if (key == K::showsClips) r.showsClips = value == "1";
        else if (key == K::readMs) readNumber(value, r.readMs);
        else if (key == K::digest) r.digest = value;
        else if (key == K::fault) r.fault = value;
        else if (key == K::appliedMs) readNumber(value, r.appliedMs);
        else if (key == K::picture) r.picture = value;
        else if (key == K::playback) r.playback = value;
        else if (key == K::clip) r.clip = value;
        else if (key == K::clipProblem) r.clipProblem = value;
        else if (key == K::clipProblemMs) readNumber(value, r.clipProblemMs);
        else if (key == K::clipsChecked) r.clips = value;
        else if (key == K::route) r.route = value;
    }
    return r;
}

std::string clipsCheckText(bool ok, std::string_view summary) {
    return std::string(ok ? "ok: " : "bad: ") + std::string(firstLine(summary));
}

bool clipsCheckOk(std::string_view clips) { return clips.substr(0, 4) == "ok: "; }

// Text with neither prefix comes back whole. The result points into clips, which has to outlive
// it.
std::string_view clipsCheckSummary(std::string_view clips) {
    if (clipsCheckOk(clips)) return clips.substr(4);
    return clips.substr(0, 5) == "bad: " ? clips.substr(5) : clips;
}

std::string publicationDigest(std::string_view bytes) { return hexCrc(crcOf(::crc32(0, nullptr, 0), bytes)); }

// Takes 12 + 5 * 128 = 652 bytes whatever they hold, zeros included, so block must have that many
// readable.
std::string blockDigest(const char* block) { return publicationDigest(std::string_view(block, kBlockTextLength)); }

std::string valueFilesDigest(std::string_view config, std::string_view intra, std::string_view inter) {
    uLong crc = ::crc32(0, nullptr, 0);
    for (const std::string_view text : {config, intra, inter}) {
        crc = crcOf(crc, text);
        // The zero marks where a text ends, so "ab", "c" and "a", "bc" are hashed from different
        // bytes. The length is given because a view made from the bare literal would be empty.
        crc = crcOf(crc, std::string_view("\0", 1));
    }
    return hexCrc(crc);
}

// For "/mpeg_variables" and pid 1234 the name is "/mpeg_variables.display.1234." followed by
// drawn.
std::string displayReportName(const std::string& sectionName, int64_t pid, std::string_view drawn) {
    return displayReportPrefix(sectionName) + std::to_string(pid) + "." + std::string(drawn);
}

// Eight random bytes make the 16 hex digits. Returns an empty text with error set when the system
// call fails.
std::string drawReportNamePart(std::error_code& error) {
    unsigned char bytes[8];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t now = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (now < 0 && errno == EINTR) continue;
        // A zero result sets no errno, so EIO stands in and the loop ends.
        if (now <= 0) {
            error = {now < 0 ? errno : EIO, std::generic_category()};
            return {};
        }
        got += static_cast<std::size_t>(now);
    }
    std::string text;
    for (const unsigned char byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    error.clear();
    return text;
}

std::string displayReportPrefix(const std::string& sectionName) { return sectionName + kDisplayReportInfix; }

// Gives 0 when the process is gone or its line cannot be read that far. Together with the pid, the
// start time tells a process from a later one given the same number.
uint64_t processStartTicks(int64_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold anything; the fields after its last ')' are plain numbers.
    std::size_t at = stat.rfind(')');
    if (at == std::string::npos) return 0;
    // Field 22 is the start time; the state, field 3, follows ") ".
    for (int field = 2; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
    // The loop has moved at twenty times, from the ')' that ends field 2 to the space before field
    // 22.
    if (at == std::string::npos) return 0;
    uint64_t ticks = 0;
    readNumber(std::string_view(stat).substr(at + 1, stat.find(' ', at + 1) - at - 1), ticks);
    return ticks;
}

namespace {

// Judges the object named file (without its slash) next to the section: another user's is only
// named, a believed one is read.
DisplaySighting sight(const std::string& file, const std::optional<gid_t>& sharingGroup) {
    DisplaySighting sighting;
    sighting.name = "/" + file;
    // Another user's object is not opened: named, and said as such once.
    auto believed = [&sighting, &sharingGroup](uid_t owner) {
        // Run again on the opened object, so owner and trusted describe what is read and not what
        // the name led to before.
        sighting.owner = owner;
        sighting.ownerName = userName(owner);
        sighting.trusted = trustReport(reportOwnerFacts(owner, sharingGroup)) == ReportTrust::trusted;
        return sighting.trusted;
    };
    // A failed lstat is not final: opening is still tried and gives the reason to report.
    struct stat named {};
    if (::lstat((std::string(kSharedMemoryFolder) + "/" + file).c_str(), &named) == 0 && !believed(named.st_uid))
        return sighting;
    // Never blocks on a FIFO planted under such a name, never follows a link.
    const UniqueFd fd(::shm_open(sighting.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
    struct stat status {};
    std::string text;
    const bool opened = fd && ::fstat(fd.get(), &status) == 0;
    if (opened && !believed(status.st_uid)) return sighting;  // put in its place since it was named
    if (!opened) {
        sighting.unreadable = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        sighting.unreadable = "not a shared-memory object";
    } else if (!readSteady(fd.get(), text)) {
        sighting.unreadable = "it kept changing or cannot be read";
    } else if (!(sighting.report = parseDisplayReport(text))) {
        sighting.unreadable = "not a display report";
    }
    // A pid can be reused, so the process must also have the object's owner and the start time the
    // report gives.
    if (sighting.report && sighting.report->pid > 0) {
        struct stat process {};
        const std::string proc = "/proc/" + std::to_string(sighting.report->pid);
        sighting.alive = ::stat(proc.c_str(), &process) == 0 && process.st_uid == sighting.owner &&
                         processStartTicks(sighting.report->pid) == sighting.report->started;
    }
    return sighting;
}

}  // namespace

// The folder is read to its end first, and the new names are judged after it is closed. For
// "/mpeg_variables" the prefix is "mpeg_variables.display.".
std::vector<DisplaySighting> DisplaySearch::look() {
    std::vector<DisplaySighting> found;
    // The section's name without its leading slash is the object's file name.
    const std::string prefix = displayReportPrefix(sectionName_).substr(sectionName_.starts_with('/') ? 1 : 0);
    DIR* folder = ::opendir(kSharedMemoryFolder);
    if (!folder) return found;
    std::vector<std::string> fresh;
    ++generation_;
    std::size_t known = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view file = entry->d_name;
        if (!file.starts_with(prefix)) continue;
        // Known to be another's: no look at it again (and no allocation for it).
        if (const auto found = ignored_.find(file); found != ignored_.end()) {
            found->second.seenIn = generation_;
            ++known;
        } else {
            fresh.emplace_back(file);
        }
    }
    ::closedir(folder);
    // Fewer matches than entries means that some names have left the folder: with three ignored
    // and two seen, the one with an older generation is erased.
    if (known < ignored_.size())
        std::erase_if(ignored_, [this](const auto& entry) { return entry.second.seenIn != generation_; });
    for (const std::string& file : fresh) {
        DisplaySighting sighting = sight(file, sharingGroup_);
        // An ignored name is not judged again while it stays in the folder, whatever object it
        // then leads to.
        if (sighting.trusted) found.push_back(std::move(sighting));
        else ignored_.emplace(file, Ignored{std::move(sighting), generation_});
    }
    // The same first names at every look, so that each is said once.
    std::size_t named = 0;
    // Counts the ignored reports left out of the list: five of them with a limit of three would
    // give 2.
    ignoredUnnamed_ = 0;
    for (const auto& entry : ignored_) {
        if (capped_ && named == kIgnoredReportsNamed) {
            ignoredUnnamed_ = ignored_.size() - named;
            break;
        }
        found.push_back(entry.second.sighting);
        ++named;
    }
    // readdir gives no fixed order, and the ignored entries were added after the trusted ones.
    std::sort(found.begin(), found.end(),
              [](const DisplaySighting& a, const DisplaySighting& b) { return a.name < b.name; });
    return found;
}

std::vector<DisplaySighting> lookForDisplays(const std::string& sectionName, std::optional<gid_t> sharingGroup) {
    // A new search remembers nothing, so it judges each name afresh, and with the cap off it lists
    // all the ignored ones.
    DisplaySearch search(sectionName, sharingGroup);
    search.capped_ = false;
    return search.look();
}

}  // namespace kova
