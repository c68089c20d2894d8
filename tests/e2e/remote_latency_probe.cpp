// Measures how long a remote-control step takes to reach the decoder. The probe plays the
// remote-control server: it takes the program's connection, then sends "C+" and "C-" in turn (L
// moves between 1 and 2 from its start value 1) and busy-polls its read-only view of the section
// until the block changes. Each sample is the time from the send to the first changed byte.
// With --pid-file (a file the caller fills with the program's process id once it runs) the probe
// serves only that process's connection and also reports how much of each sample the program's GUI
// thread and the probe spent waiting for a CPU (run-queue wait from /proc/PID/schedstat), which
// separates the program's own path from the load of the machine.
//   kova-remote-latency-probe --section NAME [--port 8765] [--count 1000] [--warmup 20]
//                             [--gap-ms 20] [--timeout-s 120] [--pid-file FILE] [--poll-us N]
// --poll-us N sleeps N microseconds between looks at the section instead of busy-polling, which
// leaves the CPU to the program on a loaded machine at the price of up to N us (plus wake-up) of
// detection delay.
// Prints "listening ...", "connected", then summary lines of the samples in microseconds.
#include <sys/prctl.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "probe_support.h"

namespace {

// Time in microseconds that the thread (the main thread of pid, or this process with 0) has spent
// ready to run without a CPU, or 0 when it cannot be read.
double runQueueWaitUs(int pid) {
    std::ifstream stat(pid ? "/proc/" + std::to_string(pid) + "/schedstat" : std::string("/proc/self/schedstat"));
    long long onCpuNs = 0, waitingNs = 0;
    stat >> onCpuNs >> waitingNs;
    return static_cast<double>(waitingNs) / 1000.0;
}

void printSummary(const char* what, const std::vector<double>& samples) {
    std::printf("%s: samples %zu  p50 %.1f us  p90 %.1f us  p99 %.1f us  max %.1f us  mean %.1f us\n", what,
                samples.size(), probe::quantile(samples, 0.50), probe::quantile(samples, 0.90),
                probe::quantile(samples, 0.99), probe::quantile(samples, 1.0), probe::mean(samples));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string section = probe::option(argc, argv, "--section", "");
    if (section.empty()) probe::die("usage: kova-remote-latency-probe --section NAME [--count N] ...");
    const int port = std::atoi(probe::option(argc, argv, "--port", "8765").c_str());
    const int count = std::atoi(probe::option(argc, argv, "--count", "1000").c_str());
    const int warmup = std::atoi(probe::option(argc, argv, "--warmup", "20").c_str());
    const int gapMs = std::atoi(probe::option(argc, argv, "--gap-ms", "20").c_str());
    const int timeoutS = std::atoi(probe::option(argc, argv, "--timeout-s", "120").c_str());
    const std::string pidFile = probe::option(argc, argv, "--pid-file", "");
    const long pollUs = std::atol(probe::option(argc, argv, "--poll-us", "0").c_str());
    if (pollUs > 0) ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // sleep no longer than asked
    const timespec pollPause{0, pollUs * 1000};

    const int connection = probe::acceptOne(port, timeoutS, pidFile);
    const volatile char* view = probe::mapSection(section, timeoutS);
    const int programPid = pidFile.empty() ? 0 : probe::waitForPid(pidFile, timeoutS);

    // The header and the slots; the bytes beyond are not rewritten by a publication.
    constexpr std::size_t kCompared = kova::kBlockTextLength;
    std::vector<double> samples, programWaits, probeWaits, withoutWaits;
    char before[kCompared];
    for (int i = 0; i < warmup + count; ++i) {
        probe::copyBlock(view, before, kCompared);
        const char* mark = i % 2 == 0 ? "C+" : "C-";
        const double programWaitBefore = programPid ? runQueueWaitUs(programPid) : 0.0;
        const double probeWaitBefore = programPid ? runQueueWaitUs(0) : 0.0;
        const double sent = probe::nowUs();
        if (::send(connection, mark, 2, MSG_NOSIGNAL) != 2) probe::die("the program closed the connection");
        const double deadline = sent + timeoutS * 1e6;
        while (probe::sameBlock(view, before, kCompared)) {
            if (pollUs > 0) ::nanosleep(&pollPause, nullptr);
            if (probe::nowUs() > deadline)
                probe::die("no publication within " + std::to_string(timeoutS) + " s of step " + std::to_string(i));
        }
        const double seen = probe::nowUs();
        if (i >= warmup) {
            samples.push_back(seen - sent);
            if (programPid) {
                const double programWait = runQueueWaitUs(programPid) - programWaitBefore;
                const double probeWait = runQueueWaitUs(0) - probeWaitBefore;
                programWaits.push_back(programWait);
                probeWaits.push_back(probeWait);
                withoutWaits.push_back(std::max(0.0, seen - sent - programWait));
            }
        }
        // Let the program finish the step (cell redraw, bell) and go idle before the next one.
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
    printSummary("step to visible weights", samples);
    if (programPid) {
        printSummary("program waiting for a CPU meanwhile", programWaits);
        printSummary("probe waiting for a CPU meanwhile", probeWaits);
        printSummary("step to visible weights less the program's wait", withoutWaits);
    }
    ::close(connection);
    return 0;
}
