#include "decoder/WeightSource.h"

#include "core/platform/CheckedOpen.h"
#include "core/publish/BlockLayout.h"
#include "core/publish/DisplayReport.h"

namespace kova {

namespace {

// Far above what the editor writes (64 lines of at most a few hundred bytes): a bound, not a format.
constexpr std::size_t kValueFileLimit = 1 << 20;

std::string folderPrefix(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

WeightSource WeightSource::forSection(const std::string& name) { return WeightSource(false, name); }

WeightSource WeightSource::forFiles(const std::string& folder) { return WeightSource(true, folder); }

std::string WeightSource::description() const {
    return files_ ? "value files in " + folderPrefix(where_) : "section " + where_;
}

WeightSource::Poll WeightSource::poll() {
    awaitingPublication_ = false;
    return files_ ? pollFiles() : pollSection();
}

WeightSource::Poll WeightSource::pollSection() {
    if (reader_ && !reader_->stillNamed()) reader_.reset();
    if (!reader_) {
        std::error_code error;
        reader_ = SectionReader::open(where_, error);
        if (!reader_) {
            // A section still cut short is the fault already reported, not a new one.
            const bool stillShort = error == ReaderError::sectionTooSmall &&
                                    (fault_ == ReaderError::sectionShrank || fault_ == ReaderError::sectionTooSmall);
            if (!stillShort) {
                status_ = "waiting for the section " + where_ + " \u2026";
                detail_ = sectionProblem(where_, error) + sectionAccessHint(where_, error);
                fault_ = error;
            }
            return Poll::unavailable;
        }
    }
    std::string block(kSectionSize, '\0');
    if (const std::error_code error = reader_->read(block.data())) {
        // Cut short or unreadable: opened afresh at the next poll, in case it has been made again.
        reader_.reset();
        status_ = "cannot read the section " + where_;
        detail_ = sectionProblem(where_, error);
        fault_ = error;
        return Poll::unavailable;
    }
    fault_.clear();
    // The editor creates the section at start-up but writes it only at its first change: an empty
    // block is no publication (read as one, every weight would be 0 and the picture black).
    if (block.front() == '\0') {
        status_ = "waiting for the first publication in the section " + where_ + " \u2026";
        detail_ = "the section exists but holds no text yet";
        awaitingPublication_ = true;
        return Poll::unavailable;
    }
    if (!isWholeBlock(block.data())) {
        status_ = "cannot use the block in the section " + where_;
        detail_ = "its text ends after " + std::to_string(blockText(block.data()).size()) + " of " +
                  std::to_string(kBlockTextLength) + " bytes (a publication cut short)";
        return Poll::unavailable;
    }
    if (hasValues_ && block == lastBytes_) {
        status_.clear();
        detail_.clear();
        return Poll::unchanged;
    }
    if (const std::optional<std::size_t> bad = firstBadSlot(block.data()))
        return refuseBadWeights(badSlotText(block.data(), *bad) +
                                ", not a weight the editor publishes (a number from 0 to 99999)");
    status_.clear();
    detail_.clear();
    values_ = parseSharedBlock(block.data());
    std::string digest = blockDigest(block.data());
    return take(std::move(block), std::move(digest));
}

WeightSource::Poll WeightSource::pollFiles() {
    // The editor rewrites the three files one after another; comparing all their bytes finds every
    // publication, and a file caught half-written fails to parse and is read again at the next poll.
    std::string bytes;
    for (const char* name : kValueFiles) {
        std::string contents;
        if (const std::error_code error = readRegularFile(folderPrefix(where_) + name, kValueFileLimit, contents)) {
            status_ = "waiting for the value files in " + folderPrefix(where_) + " \u2026";
            detail_ = std::string(name) + " cannot be read: " + error.message();
            return Poll::unavailable;
        }
        bytes += contents;
        bytes.push_back('\0');
    }
    if (hasValues_ && status_.empty() && bytes == lastBytes_) return Poll::unchanged;
    const ValueFilesRead read = readValueFiles(where_);
    if (read.error) {
        status_ = "cannot read the value files";
        detail_ = read.problem();
        return Poll::unavailable;
    }
    if (const std::optional<std::size_t> bad = firstBadWeight(read.values))
        return refuseBadWeights("weight " + std::to_string(*bad) + " reads " + std::to_string(read.values.weights[*bad]) +
                                ", not a weight the editor publishes (a finite number, not below 0)");
    status_.clear();
    detail_.clear();
    values_ = read.values;
    // The three texts, each with its zero: the digest the editor gives them (valueFilesDigest).
    std::string digest = publicationDigest(bytes);
    return take(std::move(bytes), std::move(digest));
}

// Said once for as long as bad publications follow one another, however they differ.
WeightSource::Poll WeightSource::refuseBadWeights(const std::string& what) {
    const std::string status = "ignoring a bad publication in the " + description();
    if (status_ != status) {
        status_ = status;
        detail_ = what;
    }
    return Poll::unavailable;
}

WeightSource::Poll WeightSource::take(std::string bytes, std::string digest) {
    lastBytes_ = std::move(bytes);
    digest_ = std::move(digest);
    hasValues_ = true;
    return Poll::changed;
}

}  // namespace kova
