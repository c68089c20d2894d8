// The decoder's side of publication: reading the shared block (or the three value files) back
// into numbers, the way a decoder that knows only the block layout would. Used by the kova-monitor
// tool and by tests that check what actually reaches the decoder.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/platform/NamedSection.h"
#include "core/platform/UniqueHandles.h"
#include "core/publish/BlockLayout.h"
#include "core/state/EnhancementState.h"

namespace kova {

struct PublishedValues {
    int32_t partialMode = 0;  // 0..3 corner, 4 ring
    int32_t splitY = 0;       // corner mode
    int32_t splitX = 0;       // corner mode
    int32_t ringWidth = 0;    // ring mode
    int32_t enhanceChroma = 0;
    std::array<double, kSlotCount> weights{};  // intra 0..63, inter 64..127, in coefficient order

    [[nodiscard]] bool ringMode() const { return partialMode == kRingMode; }
    // Weight of window cell (u, v) of matrix m (0 intra, 1 inter).
    double cellWeight(int m, int u, int v) const;
};

// The block carries the weights, not L. For the editor's patterns L is the weight most cells of a
// half share apart from 1 (cells coded "L"); when fewer than four cells share a weight other than
// 1, 1.
double levelFromWeights(const double* halfWeights);

// Parses a kSectionSize-byte block: header lines from the start (mode, then y, x, chroma, or ring
// width, four empty lines, chroma), then the fixed weight slots (BlockLayout.h), each read as a
// number from its own bytes alone.
PublishedValues parseSharedBlock(const char* block);

// The block's text: its bytes up to the first zero, at most kSectionSize.
std::string_view blockText(const char* block);

// False for a block whose text ends before its last weight slot: a writer stopped part-way (or
// something else wrote there). Read as weights, its missing slots would be 0 and the picture black.
[[nodiscard]] bool isWholeBlock(const char* block);

// The largest weight a slot can carry: the editor writes at most five digits into one.
inline constexpr double kLargestSlotWeight = 99999.0;
// The first slot of a whole block that holds no weight the editor can publish (a finite number
// from 0 to kLargestSlotWeight, as its first five bytes read): "-nan", "1e39" or no number at all
// come only from another writer, and are not to be applied. None when every slot is good.
std::optional<std::size_t> firstBadSlot(const char* block);
// The same for weights read from the value files, which have no width limit: finite, not negative.
std::optional<std::size_t> firstBadWeight(const PublishedValues& values);
// "slot K reads "TEXT"" for a bad slot, for the reader's message.
std::string badSlotText(const char* block, std::size_t slot);

// Copies kSectionSize bytes from source into out until two successive copies agree, so that a
// block caught half-written is never acted on. False when they never agreed within maxAttempts.
[[nodiscard]] bool readStableBlock(const char* source, char* out, int maxAttempts = 1000);

// Why the reader could not take a publication; the system's reasons come in std::generic_category.
enum class ReaderError {
    noSection = 1,        // the section does not exist
    sectionTooSmall,      // smaller than the block when opened
    anotherUsersSection,  // not ours: its weights are not ours to apply
    writableByOthers,     // another user's that others than its owner may write (not mode 0640)
    sectionShrank,        // cut short since it was opened
    keptChanging,         // no two successive reads agreed
    incomplete,           // a value file holds too few numbers
    badWeight,            // a weight no editor publishes (not a number, or out of range)
};
[[nodiscard]] std::error_code make_error_code(ReaderError error);

// The sentence for a person: "section NAME " and why.
std::string sectionProblem(const std::string& name, const std::error_code& error);
// What to do when the section is not ours to read (error: permission denied, or another user's),
// to follow sectionProblem: "; it belongs to root (mode 0600): " and sectionSharingAdvice; empty
// for other errors.
std::string sectionAccessHint(const std::string& name, const std::error_code& error);
// For a section of owner that this display's user (reader) cannot read: run the display as the
// owner, or which group to make, with whom in it, and the editor's option that shares the section
// with it: "run this display as root, or share the section: as root make a group with nobody in
// it (groupadd kova; usermod -aG kova nobody), then start the editor with --section-group kova".
std::string sectionSharingAdvice(const std::string& owner, bool ownerIsRoot, const std::string& reader);

// A reader of an existing section, through its descriptor: never through a mapping, so a section
// cut short by another process is reported, not a fault. Opening never creates the section.
class SectionReader {
public:
    // Null with error set when the section does not exist, cannot be read or belongs to another
    // user (whose weights are not ours to apply, as the editor does not publish into such a
    // section either) who has not shared it with a group of ours (mode 0640, --section-group).
    static std::unique_ptr<SectionReader> open(const std::string& name, std::error_code& error);

    // Reads the block into out (kSectionSize bytes) until two successive reads agree. Why not when
    // the section has become smaller than the block, cannot be read, or kept changing.
    [[nodiscard]] std::error_code read(char* out) const;

    // False when the name no longer leads to the section opened (removed, or removed and made
    // again): the descriptor would go on reading the old one, which no publication reaches.
    [[nodiscard]] bool stillNamed() const;

private:
    SectionReader(UniqueFd fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}
    UniqueFd fd_;
    std::string name_;
};

// The three value files (kValueFiles) of a folder, as written in file mode.
struct ValueFilesRead {
    PublishedValues values;
    std::error_code error;  // empty when all three were read
    std::string path;       // the file that could not be read, or held too few numbers
    // "<path>: <why>".
    std::string problem() const;
};
ValueFilesRead readValueFiles(const std::string& folder);

}  // namespace kova

template <>
struct std::is_error_code_enum<kova::ReaderError> : std::true_type {};
