/*
 * Decides whether a display report is believed from who owns its object, and words the lines about
 * those that are not. reportOwnerFacts gathers the ids and groups from the system, and trustReport
 * judges them without any system call. A lookup that fails leaves the groups empty, which can only
 * lead to ignored.
 */
#include "core/publish/DisplayTrust.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace kova {

ReportTrust trustReport(const ReportOwnerFacts& facts) {
    // Settled without ownerGroups, which reportOwnerFacts leaves empty for these two owners.
    if (facts.owner == 0 || facts.owner == facts.editor) return ReportTrust::trusted;
    if (facts.sharingGroup && std::find(facts.ownerGroups.begin(), facts.ownerGroups.end(), *facts.sharingGroup) !=
                                  facts.ownerGroups.end())
        return ReportTrust::trusted;
    return ReportTrust::ignored;
}

ReportOwnerFacts reportOwnerFacts(uid_t owner, std::optional<gid_t> sharingGroup) {
    ReportOwnerFacts facts{owner, ::geteuid(), sharingGroup, {}};
    // The groups matter only for another user's report in a shared section.
    if (!sharingGroup || owner == 0 || owner == facts.editor) return facts;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return facts;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When the array is too small, the call fails and sets count to the size needed: for 70
    // groups, 64 becomes 70 and the second call fits. If that fails too, no group is kept.
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) count = 0;
    }
    // Cuts the unused zero entries, which would otherwise pass for membership of group 0.
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    facts.ownerGroups = std::move(groups);
    return facts;
}

std::string userName(uid_t user) {
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(user);
}

std::string ignoredReportLine(const std::string& objectName, const std::string& ownerName) {
    return "Display report " + objectName + " ignored: a report of user " + ownerName +
           " (only this user's, root's and, with --section-group GROUP, the group members' are believed)";
}

std::string ignoredReportsCountLine(std::size_t count) {
    return std::to_string(count) + " more display reports of other users ignored (only this user's, root's and, " +
           "with --section-group GROUP, the group members' are believed)";
}

}  // namespace kova
