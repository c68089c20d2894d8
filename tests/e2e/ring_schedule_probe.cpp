// Measures the layout schedule of one ring trial. The probe plays the video player: it takes the
// program's player connection and timestamps every command line, and it polls the section's header
// every 100 us, timestamping each change of the region mode (4 ring, below 4 corner). The trial
// start is the arrival of the "play" of trial N (the program restarts the trial clock right after
// sending it). Each layout switch of that trial is compared with its ideal time: corner at 2 s, ring
// at 3 s, corner at 5 s, ... corner at 119 s (79 switches), and "stop" at 120 s.
//   kova-ring-schedule-probe --section NAME [--trial 4] [--port 4000] [--timeout-s 400]
//                            [--pid-file FILE]   (serve only the connection of that process)
// Prints "listening ...", "connected", "<us> play <k>" as each trial's play arrives, then the figures.
#include <cmath>
#include <string_view>

#include "probe_support.h"

namespace {

struct Switch {
    double atUs;        // first poll that saw the new mode
    double previousUs;  // the poll before it: the switch happened between the two
    bool toRing;
};

constexpr double kTrialMs = 120000.0;

// Ideal switch times of a ring trial, in ms from its start, with the layout switched to.
std::vector<std::pair<double, bool>> idealSwitches() {
    std::vector<std::pair<double, bool>> ideal;
    for (int j = 0; j < 40; ++j) {
        ideal.push_back({2000.0 + 3000.0 * j, false});
        if (j < 39) ideal.push_back({3000.0 + 3000.0 * j, true});
    }
    return ideal;
}

void report(const std::vector<Switch>& switches, double trialStartUs, double stopUs) {
    const auto ideal = idealSwitches();
    std::vector<double> errorsMs, absErrorsMs, pollGapsMs, earliestAbsErrorsMs;
    bool orderOk = switches.size() == ideal.size();
    for (std::size_t k = 0; k < switches.size() && k < ideal.size(); ++k) {
        const double error = (switches[k].atUs - trialStartUs) / 1000.0 - ideal[k].first;
        errorsMs.push_back(error);
        absErrorsMs.push_back(std::fabs(error));
        pollGapsMs.push_back((switches[k].atUs - switches[k].previousUs) / 1000.0);
        earliestAbsErrorsMs.push_back(std::fabs((switches[k].previousUs - trialStartUs) / 1000.0 - ideal[k].first));
        if (switches[k].toRing != ideal[k].second) orderOk = false;
    }
    std::printf("layout switches: %zu seen, %zu expected, order %s\n", switches.size(), ideal.size(),
                orderOk ? "as scheduled" : "NOT as scheduled");
    if (errorsMs.empty()) return;
    std::printf("switch error (observed - ideal): mean %+.3f ms, mean |error| %.3f ms, p99 |error| %.3f ms, "
                "max |error| %.3f ms\n",
                probe::mean(errorsMs), probe::mean(absErrorsMs), probe::quantile(absErrorsMs, 0.99),
                probe::quantile(absErrorsMs, 1.0));
    const std::size_t n = std::min<std::size_t>(10, errorsMs.size());
    const std::vector<double> first(errorsMs.begin(), errorsMs.begin() + static_cast<long>(n));
    const std::vector<double> last(errorsMs.end() - static_cast<long>(n), errorsMs.end());
    std::printf("drift: first %zu switches %+.3f ms, last %zu switches %+.3f ms (growth %+.3f ms)\n", n,
                probe::mean(first), n, probe::mean(last), probe::mean(last) - probe::mean(first));
    std::printf("poll uncertainty: the switch came after the poll before, p50 %.3f ms, p99 %.3f ms, max %.3f ms "
                "earlier\n",
                probe::quantile(pollGapsMs, 0.5), probe::quantile(pollGapsMs, 0.99), probe::quantile(pollGapsMs, 1.0));
    std::printf("timed by the poll before instead: mean |error| %.3f ms, p99 |error| %.3f ms, max |error| %.3f ms\n",
                probe::mean(earliestAbsErrorsMs), probe::quantile(earliestAbsErrorsMs, 0.99),
                probe::quantile(earliestAbsErrorsMs, 1.0));
    if (stopUs > 0)
        std::printf("stop: %.3f ms after the trial start, error %+.3f ms\n", (stopUs - trialStartUs) / 1000.0,
                    (stopUs - trialStartUs) / 1000.0 - kTrialMs);
    else
        std::printf("stop: not received\n");
    std::printf("per switch (ms from trial start, error ms):");
    for (std::size_t k = 0; k < errorsMs.size(); ++k)
        std::printf("%s%.0f:%+.3f", k % 8 == 0 ? "\n  " : "  ", ideal[k].first, errorsMs[k]);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string section = probe::option(argc, argv, "--section", "");
    if (section.empty()) probe::die("usage: kova-ring-schedule-probe --section NAME [--trial N] ...");
    const int trial = std::atoi(probe::option(argc, argv, "--trial", "4").c_str());
    const int port = std::atoi(probe::option(argc, argv, "--port", "4000").c_str());
    const int timeoutS = std::atoi(probe::option(argc, argv, "--timeout-s", "400").c_str());

    const int connection = probe::acceptOne(port, timeoutS, probe::option(argc, argv, "--pid-file", ""));
    const volatile char* view = probe::mapSection(section, timeoutS);
    const double deadline = probe::nowUs() + timeoutS * 1e6;

    std::string pending;
    int plays = 0;
    double trialStartUs = 0, stopUs = 0, previousPollUs = probe::nowUs();
    char mode = view[0];
    std::vector<Switch> switches;
    const timespec pollInterval{0, 100 * 1000};
    while (stopUs == 0) {
        if (probe::nowUs() > deadline) {
            std::printf("timed out\n");
            break;
        }
        pollfd input{connection, POLLIN, 0};
        const int ready = ::ppoll(&input, 1, &pollInterval, nullptr);
        const double nowUs = probe::nowUs();
        if (ready == 1) {
            char bytes[512];
            const ssize_t n = ::recv(connection, bytes, sizeof bytes, 0);
            if (n <= 0) {
                std::printf("the program closed the player connection\n");
                break;
            }
            pending.append(bytes, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                const std::string_view line(pending.data(), end);
                if (line == "play") {
                    ++plays;
                    if (plays == trial) trialStartUs = nowUs;
                    std::printf("%.0f play %d\n", nowUs, plays);
                    std::fflush(stdout);
                } else if (line == "stop" && plays == trial && trialStartUs > 0 && nowUs > trialStartUs + 1e6) {
                    stopUs = nowUs;
                }
            }
        }
        // The mode digit is the first byte of the header: a switch of layout changes it.
        const char current = view[0];
        if (current != mode) {
            mode = current;
            if (trialStartUs > 0) switches.push_back({nowUs, previousPollUs, current == '4'});
        }
        previousPollUs = nowUs;
    }
    report(switches, trialStartUs, stopUs);
    ::close(connection);
    return stopUs > 0 ? 0 : 1;
}
