// What the editor writes to, kept apart from the record it publishes from (EnhancementState): the
// shared section and what is known of having it, the block as last composed, the digest of the last
// publication that reached the decoder, and the run log. The application owns the one instance,
// beside its state, and hands it to the publication, the start-up, the experiment's trials and the
// window; the state itself owns none of it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "core/publish/BlockLayout.h"
#include "core/publish/SharedSection.h"
#include "core/state/RunLog.h"

namespace kova {

struct PublicationOutputs {
    // Null when creation failed or an existing section was refused.
    std::unique_ptr<SharedSection> sectionHandle;
    std::string sectionRefusal;  // why an existing section was refused (handle then null)
    std::string sectionName;     // the name the section is (to be) had under; empty: no section at all
    std::error_code sectionFaultSaid;  // why the section could not be had when last said
    std::optional<unsigned> sectionGroup;  // the group it is shared with (--section-group), if any
    char sharedBlockText[kSectionSize] = {};
    // The digest of the last publication that reached the decoder (publicationDigest): what a
    // display reports having applied.
    std::string publishedDigest;
    RunLog runLog;
};

}  // namespace kova
