// The named 1024-byte block through which the weights reach the decoder: POSIX shared memory,
// create-or-open, mode 0600 (or 0640 and one group's, when shared with that group on purpose),
// never unlinked by the tool. Whichever side starts first creates it.
// An existing section is used only when it is ours (its mode is then set to 0600); another user's
// section is refused, since that user could rewrite or cut short what the decoder reads.
// Publications write through the descriptor, never through a mapping, so a section cut short by
// another process cannot fault the writer.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "core/platform/NamedSection.h"
#include "core/platform/UniqueHandles.h"
#include "core/publish/BlockLayout.h"

namespace kova {

struct PublicationOutputs;

// The sentence for the window, the run log and standard error when a section is refused.
std::string sectionRefusalLine(const std::string& name, const std::error_code& refusal);

// Who besides the editor's user reads the section: nobody (mode 0600), or the members of one group
// (mode 0640 and that group), for a display that runs as another user.
struct SectionSharing {
    std::optional<unsigned> group;
};

class SharedSection {
public:
    // Creates or opens the section; on failure returns null with error set: a SectionRefusal when
    // an existing section is refused, the system's reason otherwise.
    static std::unique_ptr<SharedSection> createOrOpen(const std::string& name, std::error_code& error,
                                                       const SectionSharing& sharing = {});
    SharedSection(const SharedSection&) = delete;
    SharedSection& operator=(const SharedSection&) = delete;

    // Writes length bytes at the start of the section in one write; a section cut short is grown
    // back by it when length is the block size. Empty when written.
    [[nodiscard]] std::error_code write(const char* bytes, std::size_t length);
    const std::string& name() const { return name_; }

    // Whether the section's name still leads to the object written here (nameLeadsTo). For a timer,
    // not for every publication.
    using NameCheck = kova::NameCheck;
    NameCheck checkName() const;

    // Another editor holds the section's advisory lock: both publish into it, so the decoder sees
    // the weights of whichever wrote last. Taken when the section is opened.
    [[nodiscard]] bool sharedWithAnotherEditor() const { return sharedWithAnotherEditor_; }
    // Tries again for the lock the other editor held; true when it is ours now, that editor having
    // closed the section (or ended). For the timer, like checkName.
    [[nodiscard]] bool retakeLock();

private:
    SharedSection(std::string name, UniqueFd fd);
    std::string name_;
    UniqueFd fd_;
    bool sharedWithAnotherEditor_ = false;
};

// The start-up step: creates or opens the section into outputs.sectionHandle. On a creation failure
// prints "Could not create file mapping object (%d).\n" to standard output (no run log exists yet)
// and leaves the handle null; a refused section leaves the handle null too, with the reason in
// outputs.sectionRefusal (and on standard error) for the window and the run log.
void openSectionAtStartup(PublicationOutputs& outputs, const std::string& name = kSectionName,
                          const SectionSharing& sharing = {});

// The timer's check: when the section's name no longer leads to the object written, creates or
// opens it again under the same rule and makes it the one written. When that fails (the name is
// refused, or nothing can be made), nothing is written any more (a publication into an object the
// decoder cannot find has not reached it) until the name can be had again, which every later check
// tries; so does one after a failed or refused start-up. Returns the line to show and log, once for
// each new state (empty when nothing changed); the caller publishes again.
std::string reopenMovedSection(PublicationOutputs& outputs);

// The warning line when another editor publishes into the same section; empty otherwise.
std::string secondEditorWarning(const SharedSection& section);

// The timer's check while another editor shares the section: the line saying that it has gone
// (the warning no longer holds), or empty while it is still there or was never there.
std::string otherEditorGoneLine(PublicationOutputs& outputs);

}  // namespace kova
