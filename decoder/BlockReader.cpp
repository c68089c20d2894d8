/*
 * Turns published weights and mode settings into a PublishedValues, from a shared-memory section
 * or from three text files. On the section route, SectionReader::open vets size, owner and mode,
 * read takes a copy that two successive reads agree on, and parseSharedBlock decodes it.
 * parseSharedBlock rejects nothing itself, so isWholeBlock and firstBadSlot have to be asked about
 * the same copy first. On the file route readValueFiles does both reading and decoding, and
 * firstBadWeight judges the range afterwards. Failures travel as std::error_code, with the
 * reader's own reasons in readerCategory and the system's in their own categories, and
 * sectionProblem and sectionAccessHint turn them into sentences.
 */
#include "decoder/BlockReader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/CheckedOpen.h"
#include "core/publish/Weights.h"
#include "core/text/LeadingInteger.h"

namespace kova {

namespace {

// Reads the integer at the start of the line beginning at offset and moves offset past the line.
int32_t readHeaderLine(std::string_view text, std::size_t& offset) {
    // After a last line without a line end, offset is one past the text, and substr would throw
    // from there; the clamp makes this and every later call parse an empty line. With "3\n0" the
    // calls see "3", "0", then nothing, and offset goes 2, 4, 4.
    const std::size_t start = std::min(offset, text.size());
    const std::size_t end = std::min(text.find('\n', start), text.size());
    offset = end + 1;
    return parseSaturatedInt32(text.substr(start, end - start));
}

// %d skips line ends as well as spaces, so the numbers may be laid out in any way. On failure the
// values from the failed one on keep what they held.
bool readIntegers(std::FILE* file, int32_t* values, int count) {
    for (int i = 0; i < count; ++i)
        if (std::fscanf(file, "%d", &values[i]) != 1) return false;
    return true;
}

std::error_code readWeights(const std::string& path, double* weights) {
    std::error_code error;
    const UniqueFile file = openRegularFileForReading(path, error);
    if (!file) return error;
    // Numbers after the 64th are ignored. %lf also accepts "nan", "inf" and negative numbers,
    // which are left for firstBadWeight to find.
    int count = 0;
    while (count < 64 && std::fscanf(file.get(), "%lf", &weights[count]) == 1) ++count;
    return count == 64 ? std::error_code() : ReaderError::incomplete;
}

// The one instance of the category: error codes compare categories by address, which is how
// sectionProblem recognises the reader's own errors.
const struct : std::error_category {
    const char* name() const noexcept override { return "decoder-side reader"; }
    std::string message(int code) const override {
        const std::string blockSize = std::to_string(kSectionSize) + " bytes";
        switch (static_cast<ReaderError>(code)) {
            case ReaderError::noSection: return "does not exist (nothing has published yet)";
            case ReaderError::sectionTooSmall: return "is smaller than " + blockSize;
            case ReaderError::anotherUsersSection: return "belongs to another user";
            case ReaderError::writableByOthers:
                return "can be written by users other than its owner, so its weights could be anyone's";
            case ReaderError::sectionShrank: return "has become smaller than " + blockSize;
            case ReaderError::keptChanging: return "kept changing while being read";
            case ReaderError::badWeight: return "holds a weight that is not a number from 0 to 99999";
            // Leaves the switch for the return below, which also answers for a code outside the
            // enum.
            case ReaderError::incomplete: break;
        }
        return "holds too few numbers";
    }
} readerCategory;

// Another user's section is read only when that user shared it with a group of ours on purpose
// (the editor's --section-group): mode 0640 exactly, so that nobody but its owner writes it.
bool sharedWithUsOnPurpose(const struct stat& status) {
    // The mask keeps the set-id and sticky bits, so a mode such as 02640 is refused too.
    if ((status.st_mode & 07777) != kSharedSectionMode) return false;
    // getgroups need not list the effective group, so it is compared separately.
    if (status.st_gid == ::getegid()) return true;
    // A size of 0 only asks for the number of groups and writes nothing.
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    // The second call can fail with -1, for instance when the list has grown in between; got > 0
    // is tested first so that the end of the search range stays valid.
    return got > 0 && std::find(groups.begin(), groups.begin() + got, status.st_gid) != groups.begin() + got;
}

// getpwuid may reuse its storage at the next call. The name is copied into a string at once,
// because sectionAccessHint calls this several times within one expression.
std::string userName(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry ? entry->pw_name : "user " + std::to_string(uid);
}

}  // namespace

std::string sectionAccessHint(const std::string& name, const std::error_code& error) {
    const bool denied = error == std::errc::permission_denied || error == ReaderError::anotherUsersSection ||
                        error == ReaderError::writableByOthers;
    struct stat status {};
    // The object's owner can be told without reading it: the folder of the shared-memory objects
    // is open to all.
    if (!denied || ::stat(("/dev/shm" + name).c_str(), &status) != 0) return {};
    // The masked mode is at most 07777, so four octal digits and the terminating zero fit.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return "; it belongs to " + userName(status.st_uid) + " (mode " + mode + "): " +
           sectionSharingAdvice(userName(status.st_uid), status.st_uid == 0, userName(::geteuid()));
}

std::string sectionSharingAdvice(const std::string& owner, bool ownerIsRoot, const std::string& reader) {
    // The editor gives the section to the group, which only root or a member may do; a member
    // added now has the group from the next log-in.
    const std::string members = ownerIsRoot ? reader : reader + " and " + owner;
    std::string commands = "groupadd kova; usermod -aG kova " + reader;
    if (!ownerIsRoot) commands += "; usermod -aG kova " + owner + "; " + owner + " logs in again";
    return "run this display as " + owner + ", or share the section: as root make a group with " + members +
           " in it (" + commands + "), then start the editor with --section-group kova";
}

double PublishedValues::cellWeight(int m, int u, int v) const {
    // Here u is the major index, unlike BlockGains, where v is. Cell (2, 3) looks up entry 8*2 + 3
    // = 19 of the order table, and matrix 1 adds 64 to reach the inter half.
    return weights[static_cast<std::size_t>(64 * m + CoefficientOrder[static_cast<std::size_t>(8 * u + v)])];
}

double levelFromWeights(const double* halfWeights) {
    // Integer keys let weights that differ only by floating-point error count as one. The weights
    // must be finite, as lround has no defined result otherwise.
    std::map<long, int> counts;  // weights in hundredths, as published
    for (int i = 0; i < 64; ++i) {
        const long hundredths = std::lround(halfWeights[i] * 100.0);
        if (hundredths != 100) ++counts[hundredths];
    }
    // On a tie max_element keeps the first entry, and the map is in ascending order, so the
    // smaller weight wins: six cells of 2.50 and six of 4.00 give 2.5.
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // The end test comes first because counts is empty when every weight rounds to 1.00.
    return most == counts.end() || most->second < 4 ? 1.0 : double(most->first) / 100.0;
}

// strnlen stops at the block's size, since a block need not contain a zero byte.
std::string_view blockText(const char* block) { return {block, strnlen(block, kSectionSize)}; }

bool isWholeBlock(const char* block) { return blockText(block).size() >= kBlockTextLength; }

PublishedValues parseSharedBlock(const char* block) {
    PublishedValues values;
    const std::string_view text = blockText(block);
    std::size_t offset = 0;
    values.partialMode = readHeaderLine(text, offset);
    if (values.ringMode()) {
        values.ringWidth = readHeaderLine(text, offset);
        // The skipped lines still have to be consumed: chroma is the seventh line in ring mode but
        // the fourth in corner mode.
        for (int i = 0; i < 4; ++i) readHeaderLine(text, offset);
    } else {
        values.splitY = readHeaderLine(text, offset);
        values.splitX = readHeaderLine(text, offset);
    }
    values.enhanceChroma = readHeaderLine(text, offset);
    // Fixed slots, whatever the text around them: a weight of 12 reads "12.00" without a line end.
    for (std::size_t k = 0; k < values.weights.size(); ++k) {
        // The extra zero byte ends the number at the slot's edge. Without it strtod would run on
        // into the next slot: "12.00" followed by "1.00" would read as 12.001.
        char slot[kSlotLength + 1] = {};
        std::memcpy(slot, block + slotOffset(k), kSlotLength);
        values.weights[k] = std::strtod(slot, nullptr);
    }
    return values;
}

namespace {

bool isPublishable(double weight, double largest) { return std::isfinite(weight) && weight >= 0.0 && weight <= largest; }

}  // namespace

std::optional<std::size_t> firstBadSlot(const char* block) {
    for (std::size_t k = 0; k < kSlotCount; ++k) {
        char slot[kSlotLength + 1] = {};
        std::memcpy(slot, block + slotOffset(k), kSlotLength);
        char* end = nullptr;
        const double weight = std::strtod(slot, &end);
        // end == slot tells a slot without a number from a real 0, as strtod returns 0 for both.
        // Text after the number is accepted, so a line end inside the slot does no harm.
        if (end == slot || !isPublishable(weight, kLargestSlotWeight)) return k;
    }
    return std::nullopt;
}

std::optional<std::size_t> firstBadWeight(const PublishedValues& values) {
    // The limit is the largest double, so here only the sign and finiteness decide.
    for (std::size_t k = 0; k < values.weights.size(); ++k)
        if (!isPublishable(values.weights[k], std::numeric_limits<double>::max())) return k;
    return std::nullopt;
}

std::string badSlotText(const char* block, std::size_t slot) {
    std::string text(block + slotOffset(slot), kSlotLength);
    std::string shown;
    for (const char c : text) {
        // Bytes from 128 up end as '?' whether char is signed or not: they fail the first bound
        // when negative and the second when positive.
        if (c == '\n') shown += "\\n";
        else if (c >= ' ' && c < 127) shown += c;
        else shown += '?';
    }
    return "slot " + std::to_string(slot) + " reads \"" + shown + "\"";
}

namespace {

// Takes blocks from readOnce until two successive ones agree, so that a block caught half-written
// is never acted on.
template <typename ReadOnce>
bool readUntilStable(ReadOnce readOnce, char* out, int maxAttempts) {
    // Takes at most maxAttempts + 1 reads. False means either that readOnce failed or that no two
    // neighbours agreed, and out then holds a copy that must not be used.
    char again[kSectionSize];
    if (!readOnce(out)) return false;
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        if (!readOnce(again)) return false;
        if (std::memcmp(out, again, kSectionSize) == 0) return true;
        // The newest copy becomes the reference, so each read is compared with the one just before
        // it: reads A, B, B succeed on the second attempt.
        std::memcpy(out, again, kSectionSize);
    }
    return false;
}

}  // namespace

bool readStableBlock(const char* source, char* out, int maxAttempts) {
    return readUntilStable(
        [source](char* into) {
            // The writer is another process: keep the compiler from merging the reads.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            std::memcpy(into, source, kSectionSize);
            return true;
        },
        out, maxAttempts);
}

// Together with the is_error_code_enum specialisation in the header, this lets a ReaderError be
// returned or assigned where a std::error_code is expected.
std::error_code make_error_code(ReaderError error) { return {static_cast<int>(error), readerCategory}; }

std::string sectionProblem(const std::string& name, const std::error_code& error) {
    if (error.category() == readerCategory) return "section " + name + " " + error.message();
    return "cannot read section " + name + ": " + error.message();
}

std::unique_ptr<SectionReader> SectionReader::open(const std::string& name, std::error_code& error) {
    struct stat status {};
    UniqueFd fd = openSectionObject(name, O_RDONLY, error, &status);
    if (!fd) {
        if (error == std::errc::no_such_file_or_directory) error = ReaderError::noSection;
        return nullptr;
    }
    if (status.st_size < static_cast<off_t>(kSectionSize)) {
        error = ReaderError::sectionTooSmall;
        return nullptr;
    }
    // A section of our own user is accepted whatever its mode; the sharing rule applies only to
    // other owners.
    if (status.st_uid != ::geteuid() && !sharedWithUsOnPurpose(status)) {
        // Group or others may write it: said as such, not taken for a section merely not shared.
        error = (status.st_mode & (S_IWGRP | S_IWOTH)) ? ReaderError::writableByOthers : ReaderError::anotherUsersSection;
        return nullptr;
    }
    error.clear();
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<SectionReader>(new SectionReader(std::move(fd), name));
}

std::error_code SectionReader::read(char* out) const {
    bool tooShort = false;
    int failure = 0;  // errno of a failed read
    const bool stable = readUntilStable(
        [this, &tooShort, &failure](char* into) {
            std::size_t done = 0;
            while (done < kSectionSize) {
                // pread takes its own offset and leaves the descriptor's position alone, so each
                // attempt starts again at byte 0. A short read is continued from done.
                const ssize_t got = ::pread(fd_.get(), into + done, kSectionSize - done, static_cast<off_t>(done));
                // An interrupted call is repeated before anything is recorded, so a signal is not
                // reported as a failure.
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) failure = errno;
                if (got == 0) tooShort = true;
                if (got <= 0) return false;
                done += static_cast<std::size_t>(got);
            }
            return true;
        },
        out, 1000);
    if (stable) return {};
    // A failed read ends readUntilStable at once, so at most one of tooShort and failure is set;
    // with neither, the attempts ran out.
    if (tooShort) return ReaderError::sectionShrank;
    if (failure != 0) return {failure, std::generic_category()};
    return ReaderError::keptChanging;
}

bool SectionReader::stillNamed() const { return nameLeadsTo(name_, fd_.get()) == NameCheck::same; }

std::string ValueFilesRead::problem() const { return path + ": " + error.message(); }

ValueFilesRead readValueFiles(const std::string& folder) {
    // An empty folder stays empty and means the current directory; adding the slash there would
    // lead to the root.
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    ValueFilesRead read;
    // path is set before each file is tried, so that on an early return problem() names the file
    // that failed.
    read.path = prefix + kConfigValueFile;
    const UniqueFile config = openRegularFileForReading(read.path, read.error);
    if (!config) return read;
    int32_t header[4] = {};
    bool complete = readIntegers(config.get(), header, 1);
    // The first number decides how many follow: two in ring mode (width, chroma), three in corner
    // mode (y, x, chroma).
    if (complete && header[0] == kRingMode) complete = readIntegers(config.get(), header + 1, 2);
    else if (complete) complete = readIntegers(config.get(), header + 1, 3);
    if (!complete) {
        read.error = ReaderError::incomplete;
        return read;
    }
    PublishedValues& values = read.values;
    values.partialMode = header[0];
    if (values.ringMode()) {
        values.ringWidth = header[1];
        values.enhanceChroma = header[2];
    } else {
        values.splitY = header[1];
        values.splitX = header[2];
        values.enhanceChroma = header[3];
    }
    for (const int half : {0, 1}) {
        read.path = prefix + (half == 0 ? kIntraValueFile : kInterValueFile);
        // Intra fills weights 0..63 and inter 64..127. If the second file fails, the values
        // already hold the first half, so error must be checked before they are used.
        read.error = readWeights(read.path, values.weights.data() + 64 * half);
        if (read.error) return read;
    }
    read.path.clear();
    return read;
}

}  // namespace kova
