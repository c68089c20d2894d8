/*
 * A worker thread repeats the search and keeps only its newest result, which the window collects
 * without waiting for a search to finish. One mutex guards the request, the stop flag and that
 * result; the search object stays with the worker.
 */
#include "ui/window/DisplayLookout.h"

#include <memory>

namespace kova {

DisplayLookout::DisplayLookout(std::chrono::milliseconds period) : period_(period), thread_([this] { run(); }) {}

DisplayLookout::~DisplayLookout() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DisplayLookout::lookFor(const std::string& sectionName, std::optional<gid_t> sharingGroup) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Repeating the same request neither rebuilds the search nor cuts the wait short.
        if (sectionName == sectionName_ && sharingGroup == sharingGroup_) return;
        sectionName_ = sectionName;
        sharingGroup_ = sharingGroup;
        changed_ = true;
    }
    wake_.notify_all();
}

std::optional<DisplayLookout::Look> DisplayLookout::take() {
    std::lock_guard<std::mutex> guard(lock_);
    std::optional<Look> look = std::move(newest_);
    // A moved-from optional still holds a value; without the reset the next call would return an
    // emptied look.
    newest_.reset();
    return look;
}

void DisplayLookout::run() {
    std::unique_ptr<DisplaySearch> search;
    std::unique_lock<std::mutex> lock(lock_);
    while (!stop_) {
        if (changed_) {
            search = std::make_unique<DisplaySearch>(sectionName_, sharingGroup_);
            changed_ = false;
        }
        if (search) {
            lock.unlock();
            // Braces evaluate left to right, so the count is read after the look.
            Look look{search->look(), search->ignoredUnnamed()};
            lock.lock();
            // A look at a section no longer asked for is dropped.
            if (!changed_) newest_ = std::move(look);
        }
        wake_.wait_for(lock, period_, [this] { return stop_ || changed_; });
    }
}

}  // namespace kova
