#include "decoder/BlockReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>  // shm_open
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/CheckedOpen.h"
#include "core/publish/Weights.h"
#include "core/text/LeadingInteger.h"

namespace kova {

namespace {

// Reads the integer at the start of the line beginning at offset and moves offset past the line.
int32_t readHeaderLine(std::string_view text, std::size_t& offset) {
    const std::size_t start = std::min(offset, text.size());
    const std::size_t end = std::min(text.find('\n', start), text.size());
    offset = end + 1;
    return parseSaturatedInt32(text.substr(start, end - start));
}

bool readIntegers(std::FILE* file, int32_t* values, int count) {
    for (int i = 0; i < count; ++i)
        if (std::fscanf(file, "%d", &values[i]) != 1) return false;
    return true;
}

bool readWeights(const std::string& path, double* weights, std::string& error) {
    std::error_code opening;
    const UniqueFile file = openRegularFileForReading(path, opening);
    if (!file) {
        error = path + ": " + opening.message();
        return false;
    }
    int count = 0;
    while (count < 64 && std::fscanf(file.get(), "%lf", &weights[count]) == 1) ++count;
    if (count < 64) error = path + ": holds " + std::to_string(count) + " of 64 weights";
    return count == 64;
}

}  // namespace

double PublishedValues::cellWeight(int m, int u, int v) const {
    return weights[static_cast<std::size_t>(64 * m + CoefficientOrder[static_cast<std::size_t>(8 * u + v)])];
}

std::string_view blockText(const char* block) { return {block, strnlen(block, kSectionSize)}; }

bool isWholeBlock(const char* block) { return blockText(block).size() >= kBlockTextLength; }

PublishedValues parseSharedBlock(const char* block) {
    PublishedValues values;
    const std::string_view text = blockText(block);
    std::size_t offset = 0;
    values.partialMode = readHeaderLine(text, offset);
    if (values.ringMode()) {
        values.ringWidth = readHeaderLine(text, offset);
        for (int i = 0; i < 4; ++i) readHeaderLine(text, offset);
    } else {
        values.splitY = readHeaderLine(text, offset);
        values.splitX = readHeaderLine(text, offset);
    }
    values.enhanceChroma = readHeaderLine(text, offset);
    // Fixed slots, whatever the text around them: a weight of 12 reads "12.00" without a line end.
    for (std::size_t k = 0; k < values.weights.size(); ++k) {
        char slot[kSlotLength + 1] = {};
        std::memcpy(slot, block + slotOffset(k), kSlotLength);
        values.weights[k] = std::strtod(slot, nullptr);
    }
    return values;
}

namespace {

// Takes blocks from readOnce until two successive ones agree, so that a block caught half-written
// is never acted on.
template <typename ReadOnce>
bool readUntilStable(ReadOnce readOnce, char* out, int maxAttempts) {
    char again[kSectionSize];
    if (!readOnce(out)) return false;
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        if (!readOnce(again)) return false;
        if (std::memcmp(out, again, kSectionSize) == 0) return true;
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

std::unique_ptr<SectionReader> SectionReader::open(const std::string& name, std::string& error) {
    UniqueFd fd(::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!fd) {
        error = errno == ENOENT ? "section " + name + " does not exist (nothing has published yet)"
                                : "cannot open section " + name + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || status.st_size < static_cast<off_t>(kSectionSize)) {
        error = "section " + name + " is smaller than " + std::to_string(kSectionSize) + " bytes";
        return nullptr;
    }
    if (status.st_uid != ::geteuid()) {
        error = "section " + name + " belongs to another user (uid " + std::to_string(status.st_uid) + ")";
        return nullptr;
    }
    return std::unique_ptr<SectionReader>(new SectionReader(std::move(fd), name));
}

bool SectionReader::read(char* out, std::string& error) const {
    bool tooShort = false;
    int failure = 0;  // errno of a failed read
    const bool stable = readUntilStable(
        [this, &tooShort, &failure](char* into) {
            std::size_t done = 0;
            while (done < kSectionSize) {
                const ssize_t got = ::pread(fd_.get(), into + done, kSectionSize - done, static_cast<off_t>(done));
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) failure = errno;
                if (got == 0) tooShort = true;
                if (got <= 0) return false;
                done += static_cast<std::size_t>(got);
            }
            return true;
        },
        out, 1000);
    if (stable) return true;
    if (tooShort)
        error = "section " + name_ + " has become smaller than " + std::to_string(kSectionSize) + " bytes";
    else if (failure != 0)
        error = "cannot read section " + name_ + ": " + std::strerror(failure);
    else
        error = "the section kept changing while being read";
    return false;
}

bool SectionReader::stillNamed() const {
    const UniqueFd fd(::shm_open(name_.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!fd) return false;
    struct stat named {}, opened {};
    return ::fstat(fd.get(), &named) == 0 && ::fstat(fd_.get(), &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

bool readValueFiles(const std::string& folder, PublishedValues& values, std::string& error) {
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const std::string configPath = prefix + kConfigValueFile;
    std::error_code opening;
    const UniqueFile config = openRegularFileForReading(configPath, opening);
    if (!config) {
        error = configPath + ": " + opening.message();
        return false;
    }
    int32_t header[4] = {};
    bool complete = readIntegers(config.get(), header, 1);
    if (complete && header[0] == kRingMode) complete = readIntegers(config.get(), header + 1, 2);
    else if (complete) complete = readIntegers(config.get(), header + 1, 3);
    if (!complete) {
        error = configPath + ": incomplete";
        return false;
    }
    values.partialMode = header[0];
    if (values.ringMode()) {
        values.ringWidth = header[1];
        values.enhanceChroma = header[2];
    } else {
        values.splitY = header[1];
        values.splitX = header[2];
        values.enhanceChroma = header[3];
    }
    return readWeights(prefix + kIntraValueFile, values.weights.data(), error) &&
           readWeights(prefix + kInterValueFile, values.weights.data() + 64, error);
}

}  // namespace kova
