// A display's report to the editor (layout in BlockLayout.h, text in core/publish/DisplayReport.h):
// the object "<section>.display.<pid>.<drawn>" next to the section (drawn at random, so no other
// user can take the name first; the editor finds it by listing), made by the display, its user's own,
// mode 0644 so that the editor reads it whoever it runs as, removed when the display ends. Every
// program that applies the weights keeps one: after each read of the weights it says which
// publication it holds (or why it could not read), after each picture that it showed one, and a
// player says what became of the clip it was given.
//
// The object is rewritten in place when what it says changes, and otherwise at most every
// kReportRefreshMs for the times alone, so a display calls it once per picture at no real cost.
// Calls may come from several threads (VLC's filter and its interface): each is one locked update.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "core/platform/UniqueHandles.h"
#include "core/publish/DisplayReport.h"
#include "decoder/WeightSource.h"

namespace kova {

inline constexpr int64_t kReportRefreshMs = 200;

class DisplayReporter {
public:
    // Makes (or, left by this very process before an exec, takes over: found by listing, as its
    // user's with this process's id and start) the report of this process next to sectionName, first
    // removing reports of this user whose display has ended. Null with error set when it cannot be
    // made; the display then runs without reporting, and says so.
    static std::unique_ptr<DisplayReporter> create(const std::string& sectionName, const std::string& program,
                                                   bool showsClips, std::error_code& error);
    ~DisplayReporter();
    DisplayReporter(const DisplayReporter&) = delete;
    DisplayReporter& operator=(const DisplayReporter&) = delete;

    // After a read of the weights (a poll of source, whatever it found).
    void weightsRead(const WeightSource& source, int64_t nowMs);
    // After a picture was shown with the weights read last; what it was ("frame 812").
    void pictureShown(std::string_view picture, int64_t nowMs);
    // The one call for a module that does both for each picture it handles.
    void pictureShown(const WeightSource& source, std::string_view picture, int64_t nowMs) {
        weightsRead(source, nowMs);
        pictureShown(picture, nowMs);
    }
    // A player: the clip it was last given, its state ("playing", "paused", "stopped", "stopped at
    // end", "failed"), and why it is not shown (empty when it is).
    void clipState(std::string_view clip, std::string_view playback, std::string_view problem, int64_t nowMs);
    // The outcome of the clip check (ClipCheck.h).
    void clipsChecked(bool ok, std::string_view summary, int64_t nowMs);
    // How the weights reach the pictures of the clip now given ("exact route", "picture
    // route"), for the run record of the trial that shows it.
    void routeTaken(std::string_view route, int64_t nowMs);

    // Leaves the object in place at destruction: for a launcher that execs the display itself, which
    // takes the report over under the same process id.
    void keepForExec() { keep_ = true; }
    const std::string& name() const { return name_; }
    DisplayReport report() const;

private:
    DisplayReporter(std::string name, UniqueFd fd, DisplayReport report)
        : name_(std::move(name)), fd_(std::move(fd)), report_(std::move(report)) {}
    // Writes the report when what it says changed, or when only times changed and the last write is
    // kReportRefreshMs old. Called with the lock held.
    void write(bool changed, int64_t nowMs);

    std::string name_;
    UniqueFd fd_;
    mutable std::mutex lock_;
    DisplayReport report_;
    int64_t writtenMs_ = -kReportRefreshMs;
    bool keep_ = false;
};

}  // namespace kova
