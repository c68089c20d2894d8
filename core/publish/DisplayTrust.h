// Whose display reports the editor believes. Any user of the machine may make an object next to
// the section and name a process of its own in it, and the reports are readable by all, so even the
// current digest can be copied: only a report of the editor's own user, of root, or, when the
// section is shared with a group (--section-group), of a member of that group is believed. Any
// other is said once and goes no further: not into the set-up check, not into the run record.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kova {

struct ReportOwnerFacts {
    uid_t owner = 0;                    // the report object's owner
    uid_t editor = 0;                   // the editor's effective user
    std::optional<gid_t> sharingGroup;  // the group the section is shared with, when it is
    std::vector<gid_t> ownerGroups;     // the groups the owner is in: its own and the others
};

enum class ReportTrust { trusted, ignored };

[[nodiscard]] ReportTrust trustReport(const ReportOwnerFacts& facts);

// The facts of owner for this process, its groups from the system's user database (none when it
// has no entry there).
ReportOwnerFacts reportOwnerFacts(uid_t owner, std::optional<gid_t> sharingGroup);

// The user's name, or its number when it has none.
std::string userName(uid_t user);

// The line said once for a report that is not believed.
std::string ignoredReportLine(const std::string& objectName, const std::string& ownerName);
// The line said once for the reports not believed beyond those named one by one.
std::string ignoredReportsCountLine(std::size_t count);

}  // namespace kova
