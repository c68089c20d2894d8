#include "decoder/DisplayReporter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kova {

namespace {

// Readable by the editor whoever it runs as; written by the display alone.
constexpr mode_t kReportMode = 0644;

std::error_code lastError() { return {errno, std::generic_category()}; }

// A report of this user with the given name that this process may take over: its own, left before
// an exec, or one whose display has ended under the same process id.
UniqueFd takeOver(const std::string& name, std::error_code& error) {
    UniqueFd fd(::shm_open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0) {
        error = lastError();
        return {};
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        error = std::make_error_code(std::errc::file_exists);
        return {};
    }
    return fd;
}

}  // namespace

std::unique_ptr<DisplayReporter> DisplayReporter::create(const std::string& sectionName, const std::string& program,
                                                         bool showsClips, std::error_code& error) {
    error.clear();
    const int64_t pid = ::getpid();
    const uint64_t started = processStartTicks(pid);
    std::string name;
    UniqueFd fd;
    DisplayReport report;
    for (const DisplaySighting& seen : lookForDisplays(sectionName)) {
        if (seen.owner != ::geteuid() || !seen.report) continue;
        if (seen.report->pid == pid && seen.report->started == started) {
            // Left by this process before an exec: what it said (the clip check and the route of a
            // launcher) stays until said anew.
            std::error_code notOurs;
            if (!fd && (fd = takeOver(seen.name, notOurs))) {
                name = seen.name;
                report.clips = seen.report->clips;
                report.route = seen.report->route;
            }
        } else if (!seen.alive) {
            // Reports of displays of this user that were killed: nobody else removes them.
            ::shm_unlink(seen.name.c_str());
        }
    }
    // A drawn name already taken is no accident: another is drawn, a few times at most.
    bool made = false;
    for (int attempt = 0; !fd && attempt < 4; ++attempt) {
        const std::string drawn = drawReportNamePart(error);
        if (error) return nullptr;
        name = displayReportName(sectionName, pid, drawn);
        fd = UniqueFd(::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kReportMode));
        error = fd ? std::error_code() : lastError();
        made = static_cast<bool>(fd);
        if (!fd && errno != EEXIST) break;
    }
    if (fd && made && ::fchmod(fd.get(), kReportMode) != 0) error = lastError();
    if (fd && !error && ::ftruncate(fd.get(), kDisplayReportSize) != 0) error = lastError();
    if (error || !fd) {
        if (made) ::shm_unlink(name.c_str());
        return nullptr;
    }
    report.program = program;
    report.pid = pid;
    report.started = started;
    report.showsClips = showsClips;
    std::unique_ptr<DisplayReporter> reporter(new DisplayReporter(name, std::move(fd), std::move(report)));
    std::lock_guard<std::mutex> guard(reporter->lock_);
    reporter->write(true, monotonicMilliseconds());
    return reporter;
}

DisplayReporter::~DisplayReporter() {
    if (!keep_) ::shm_unlink(name_.c_str());
}

DisplayReport DisplayReporter::report() const {
    std::lock_guard<std::mutex> guard(lock_);
    return report_;
}

void DisplayReporter::weightsRead(const WeightSource& source, int64_t nowMs) {
    std::lock_guard<std::mutex> guard(lock_);
    DisplayReport& r = report_;
    const bool faulty = !source.status().empty() && !source.awaitingPublication();
    std::string fault = faulty ? source.detail() : std::string();
    const bool changed = r.source != source.description() || r.digest != source.digest() || r.fault != fault;
    r.source = source.description();
    r.digest = source.digest();
    r.fault = std::move(fault);
    r.readMs = nowMs;
    write(changed, nowMs);
}

void DisplayReporter::pictureShown(std::string_view picture, int64_t nowMs) {
    std::lock_guard<std::mutex> guard(lock_);
    // The first picture after none for a while is news; the next ones only move the times.
    const bool changed = nowMs - report_.appliedMs >= 1000;
    report_.appliedMs = nowMs;
    report_.picture = picture;
    write(changed, nowMs);
}

void DisplayReporter::clipState(std::string_view clip, std::string_view playback, std::string_view problem,
                                int64_t nowMs) {
    std::lock_guard<std::mutex> guard(lock_);
    DisplayReport& r = report_;
    const bool changed = r.clip != clip || r.playback != playback || r.clipProblem != problem;
    if (!changed) return;
    if (r.clipProblem != problem) r.clipProblemMs = problem.empty() ? 0 : nowMs;
    r.clip = clip;
    r.playback = playback;
    r.clipProblem = problem;
    write(true, nowMs);
}

void DisplayReporter::clipsChecked(bool ok, std::string_view summary, int64_t nowMs) {
    std::lock_guard<std::mutex> guard(lock_);
    report_.clips = clipsCheckText(ok, summary);
    write(true, nowMs);
}

void DisplayReporter::routeTaken(std::string_view route, int64_t nowMs) {
    std::lock_guard<std::mutex> guard(lock_);
    const bool changed = report_.route != route;
    report_.route = std::string(route);
    write(changed, nowMs);
}

void DisplayReporter::write(bool changed, int64_t nowMs) {
    if (!changed && nowMs - writtenMs_ < kReportRefreshMs) return;
    std::string text = formatDisplayReport(report_);
    text.resize(kDisplayReportSize, '\0');
    // One write of the whole object: the editor reads it until two reads agree.
    if (::pwrite(fd_.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())) writtenMs_ = nowMs;
}

}  // namespace kova
