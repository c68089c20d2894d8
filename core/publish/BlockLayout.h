// The layout the decoder reads: the shared block's header and weight slots, and the value files of
// file mode. Writer, reader, checks and fuzz targets all take it from here, so it cannot drift
// between them; the bytes themselves are fixed by the decoders in the field.
#pragma once

#include <array>
#include <cstddef>

namespace kova {

// The section that holds the block: its name unless the operator gives another, and its size.
inline constexpr const char* kSectionName = "/mpeg_variables";
inline constexpr std::size_t kSectionSize = 1024;
// Its mode: the editor's user alone, or, shared on purpose with one group (--section-group), that
// group reading too.
inline constexpr unsigned kSectionMode = 0600;
inline constexpr unsigned kSharedSectionMode = 0640;

// The header's lines take at least this many bytes (a longer header is overwritten by the slots).
inline constexpr std::size_t kBlockHeaderLength = 12;
// One weight a slot, intra (0..63) then inter (64..127), each slot the first bytes of the weight's
// text; the last slot keeps its whole text.
inline constexpr std::size_t kSlotLength = 5;
inline constexpr std::size_t kSlotCount = 128;

constexpr std::size_t slotOffset(std::size_t slot) { return kBlockHeaderLength + kSlotLength * slot; }
inline constexpr std::size_t kLastSlotOffset = slotOffset(kSlotCount - 1);
// Where the last weight slot ends: every whole publication's text reaches at least this far.
inline constexpr std::size_t kBlockTextLength = slotOffset(kSlotCount);
static_assert(kBlockTextLength < kSectionSize, "the block's text and its zero fit the section");

// File mode: the configuration, then the intra and inter weights, one file each, in the folder the
// editor writes them to.
inline constexpr const char* kValueFolder = "C:/";
inline constexpr const char* kConfigValueFile = "config.val";
inline constexpr const char* kIntraValueFile = "intra.mat";
inline constexpr const char* kInterValueFile = "inter.mat";
inline constexpr std::array<const char*, 3> kValueFiles = {kConfigValueFile, kIntraValueFile, kInterValueFile};

}  // namespace kova

// The display reports. Every program that applies the weights (a display: the player, the VLC
// module, the preview) keeps a small object of its own next to the section, named
// "<section>.display.<pid>.<16 random hex digits>" (a name nobody can take first; the editor lists
// them), made by the display with mode 0644 and rewritten in place with what it
// last applied; the editor reads them all. It is text, one "key=value" line each, in the order of
// DisplayReportKey, after the heading line, each value at most kDisplayReportValueLimit bytes, the
// whole within kDisplayReportSize bytes (zeros after the text).
// Times are CLOCK_MONOTONIC milliseconds, 0 for never.
namespace kova {

inline constexpr const char* kDisplayReportInfix = ".display.";
inline constexpr std::size_t kDisplayReportSize = 4096;
inline constexpr std::size_t kDisplayReportValueLimit = 400;
inline constexpr std::size_t kDisplayReportRouteLimit = 32;  // the route's value, cut there
inline constexpr const char* kDisplayReportHeading = "kova display report 1";

namespace DisplayReportKey {
inline constexpr const char* program = "program";          // "kova-vlc", "kova-player", "kova-preview"
inline constexpr const char* pid = "pid";                  // the display's process
inline constexpr const char* started = "started";          // its start, in clock ticks after boot (/proc/PID/stat)
inline constexpr const char* source = "source";            // what it reads: "section /mpeg_variables"
inline constexpr const char* showsClips = "shows_clips";   // 1 for a player of the experiment's clips
inline constexpr const char* readMs = "read_ms";           // its last read of the weights
inline constexpr const char* digest = "digest";            // publicationDigest of the weights in use
inline constexpr const char* fault = "fault";              // why that read failed; empty when it did not
inline constexpr const char* appliedMs = "applied_ms";     // the last picture shown with the weights
inline constexpr const char* picture = "picture";          // what that picture was
inline constexpr const char* playback = "playback";        // the clip's state: playing, paused, stopped, ...
inline constexpr const char* clip = "clip";                // the clip last given
inline constexpr const char* clipProblem = "clip_problem"; // why that clip is not shown; empty when it is
inline constexpr const char* clipProblemMs = "clip_problem_ms";
inline constexpr const char* clipsChecked = "clips";       // the clip check: "ok ..." or "bad ..."; empty if none
inline constexpr const char* route = "route";              // how the clip's weights are applied; empty if not said
}  // namespace DisplayReportKey

// The digest of a publication as the decoder reads it: CRC-32 of the block's first kBlockTextLength
// bytes (every byte the header and the slots are read from), or of the three value files' texts each
// followed by a zero byte; eight lower-case hex digits.
inline constexpr std::size_t kDigestLength = 8;

}  // namespace kova
