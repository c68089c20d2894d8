/*
 * Builds the process's one display reporter on demand, under a mutex, and lends out a raw pointer
 * that the static unique_ptr keeps owning.
 */
#include "ProcessReport.h"

#include <memory>
#include <mutex>

namespace kova::vlcfilter {

DisplayReporter* processReporter(const std::string& sectionName, std::string& problem) {
    static std::mutex lock;
    static std::unique_ptr<DisplayReporter> reporter;
    static bool tried = false;
    std::lock_guard<std::mutex> guard(lock);
    // Set before the attempt, so a failed creation is not tried again.
    if (!tried) {
        tried = true;
        std::error_code error;
        reporter = DisplayReporter::create(sectionName, "kova-vlc", true, error);
        if (!reporter)
            problem = "cannot make the display report beside " + sectionName + " (" + error.message() +
                      "): the matrix editor will not see what VLC shows";
    }
    return reporter.get();
}

}  // namespace kova::vlcfilter
