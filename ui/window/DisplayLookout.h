// The displays' reports looked for on a thread of its own, so that the window never waits on the
// shared-memory folder however many objects other users plant there: the window names what to look
// for and takes the newest look when it has time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/publish/DisplayReport.h"

namespace kova {

class DisplayLookout {
public:
    struct Look {
        std::vector<DisplaySighting> sightings;
        std::size_t ignoredUnnamed = 0;  // DisplaySearch::ignoredUnnamed
    };

    // Looks once every period, from the first lookFor on.
    explicit DisplayLookout(std::chrono::milliseconds period);
    ~DisplayLookout();  // waits for a look under way
    DisplayLookout(const DisplayLookout&) = delete;
    DisplayLookout& operator=(const DisplayLookout&) = delete;

    // The reports beside this section (shared with that group, when given), from the next look on.
    void lookFor(const std::string& sectionName, std::optional<gid_t> sharingGroup);
    // The newest look not taken yet.
    std::optional<Look> take();

private:
    void run();

    const std::chrono::milliseconds period_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool changed_ = false;
    std::string sectionName_;
    std::optional<gid_t> sharingGroup_;
    std::optional<Look> newest_;
    std::thread thread_;  // last: started once the rest is ready
};

}  // namespace kova
