// Where the decoder-side tools (preview, player stand-in) take the published values from: the
// shared section, opened read-only once it exists, or the three value files. Polled before each
// render; it reports a change only when the bytes differ from the ones last taken, so an unchanged
// publication costs no render.
#pragma once

#include <memory>
#include <string>
#include <system_error>

#include "decoder/BlockReader.h"

namespace kova {

class WeightSource {
public:
    static WeightSource forSection(const std::string& name);
    static WeightSource forFiles(const std::string& folder);

    enum class Poll { unchanged, changed, unavailable };
    // Reads the source once. changed: values() holds the new publication. unavailable: status()
    // says why; values() keeps the last publication taken, if any.
    Poll poll();

    bool hasValues() const { return hasValues_; }
    const PublishedValues& values() const { return values_; }
    // What is read, e.g. "section /mpeg_variables".
    std::string description() const;
    // Empty while the source reads well, else a short line on what is missing ("waiting for the
    // section /mpeg_variables …"), with the reason in detail().
    const std::string& status() const { return status_; }
    const std::string& detail() const { return detail_; }
    // True while the section exists but holds no publication yet: a state, not a fault.
    bool awaitingPublication() const { return awaitingPublication_; }
    // The digest of the publication in values() (publicationDigest); empty before the first.
    const std::string& digest() const { return digest_; }

private:
    WeightSource(bool files, std::string where) : files_(files), where_(std::move(where)) {}
    Poll pollSection();
    Poll pollFiles();
    Poll take(std::string bytes, std::string digest);
    Poll refuseBadWeights(const std::string& what);

    bool files_;
    std::string where_;  // section name or folder
    std::unique_ptr<SectionReader> reader_;
    std::string lastBytes_;
    std::string digest_;
    bool awaitingPublication_ = false;
    bool hasValues_ = false;
    PublishedValues values_;
    std::string status_;
    std::string detail_;
    std::error_code fault_;  // why the section was last unreadable
};

}  // namespace kova
