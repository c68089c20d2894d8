// How long after a publication the first frame carrying it reaches the screen, for
// bench/measure_step_to_screen.sh. Three parts:
//   kova-step-screen-probe watch SECTION OUT
//       polls the section every 0.5 ms until stopped (SIGTERM) and writes one line per publication:
//       "<us on CLOCK_MONOTONIC> <L> <digest of the block's text>"
//   kova-step-screen-probe frames FILE OUT
//       follows the file VLC's yuv output writes as it shows the frames (a look every 0.5 ms; on a
//       memory file system) and writes, for each frame that is not a repeat of the one before, "<us
//       on CLOCK_MONOTONIC when it was whole>", until stopped (SIGTERM)
//   kova-step-screen-probe report PUBLICATIONS FPS player TIMING-LOG
//   kova-step-screen-probe report PUBLICATIONS FPS vlc PICTURE-LOG SCREEN-TIMES
//       pairs each frame on screen with the publication its weights were read from (the last one
//       published when they were read) and prints, over the publications, how long it took the
//       first frame carrying each (or a later one) to reach the screen: p50, p99 and the largest,
//       in frame periods. A publication replaced within a frame period is no step a display can
//       show, nor one that publishes again what was there before it (a step up and straight down):
//       neither is counted. The player's timing log has both times per frame; for VLC the pictures
//       the module's decoder handed to VLC, in display order, are the frames shown, in order.
#include <csignal>
#include <functional>
#include <string_view>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/BlockReader.h"
#include "probe_support.h"

namespace {

volatile std::sig_atomic_t stopping = 0;
void stop(int) { stopping = 1; }

int watch(const std::string& section, const std::string& outPath) {
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    const volatile char* view = probe::mapSection(section, 120);
    std::FILE* out = std::fopen(outPath.c_str(), "w");
    if (!out) probe::die("cannot write " + outPath);
    std::vector<char> last(kova::kSectionSize, '\0'), now(kova::kSectionSize);
    while (!stopping) {
        if (!probe::sameBlock(view, last.data(), last.size())) {
            const double seenUs = probe::nowUs();
            // Whole only when two copies agree: the editor writes with a plain copy.
            if (kova::readStableBlock(const_cast<const char*>(view), now.data()) && kova::isWholeBlock(now.data())) {
                last = now;
                const kova::PublishedValues values = kova::parseSharedBlock(now.data());
                std::fprintf(out, "%.1f %.2f %zx\n", seenUs, kova::levelFromWeights(values.weights.data() + 64),
                             std::hash<std::string_view>()(kova::blockText(now.data())));
                std::fflush(out);
            }
        }
        ::usleep(500);
    }
    std::fclose(out);
    return 0;
}

int frames(const std::string& path, const std::string& outPath) {
    std::signal(SIGTERM, stop);
    std::FILE* out = std::fopen(outPath.c_str(), "w");
    if (!out) probe::die("cannot write " + outPath);
    std::FILE* in = nullptr;
    while (!stopping && !(in = std::fopen(path.c_str(), "rb"))) ::usleep(1000);
    if (!in) return 0;
    // Reads exactly count bytes as they are written, looking every 0.5 ms; false when stopped.
    const auto readWhole = [&](char* data, std::size_t count) {
        std::size_t got = 0;
        while (got < count) {
            const std::size_t now = std::fread(data + got, 1, count - got, in);
            got += now;
            if (got == count) break;
            if (stopping) return false;
            std::clearerr(in);
            ::usleep(500);
        }
        return true;
    };
    std::string header;
    for (char c = 0; readWhole(&c, 1) && c != '\n';) header.push_back(c);
    int width = 0, height = 0;
    for (std::istringstream fields(header); fields;) {
        std::string field;
        fields >> field;
        if (!field.empty() && field[0] == 'W') width = std::atoi(field.c_str() + 1);
        if (!field.empty() && field[0] == 'H') height = std::atoi(field.c_str() + 1);
    }
    if (width > 0 && height > 0) {
        const std::size_t bytes = std::size_t(width) * height + 2 * (std::size_t(width + 1) / 2) * ((height + 1) / 2);
        std::vector<char> frame(bytes), previous;
        char tag[6];
        while (readWhole(tag, sizeof tag) && readWhole(frame.data(), bytes)) {
            const double wholeUs = probe::nowUs();
            // VLC shows its first picture again while it waits to start: not a new frame.
            if (frame != previous) std::fprintf(out, "%.1f\n", wholeUs);
            std::fflush(out);
            previous.swap(frame);
            frame.resize(bytes);
        }
    }
    std::fclose(in);
    std::fclose(out);
    return 0;
}

struct ScreenFrame {
    double shownUs;
    double readUs;  // when the weights it carries were read
};

std::vector<std::vector<std::string>> rows(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> result;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string field; fields >> field;) row.push_back(field);
        result.push_back(row);
    }
    return result;
}

int report(int argc, char** argv) {
    const std::vector<std::vector<std::string>> published = rows(argv[2]);
    const double periodUs = 1e6 / std::atof(argv[3]);
    const std::string display = argv[4];
    std::vector<ScreenFrame> screen;
    if (display == "player") {
        // clip frame intended_ms handed_ms enhance_ms dropped route publication read_ms
        for (const auto& row : rows(argv[5]))
            if (row.size() >= 9 && row[7] != "0") screen.push_back({std::atof(row[3].c_str()) * 1e3, std::atof(row[8].c_str()) * 1e3});
    } else {
        if (argc < 7) probe::die("report ... vlc PICTURE-LOG SCREEN-TIMES");
        // queued_ms type pts_us publication read_ms: the decoder's pictures in display order.
        std::vector<double> readUs;
        for (const auto& row : rows(argv[5]))
            if (row.size() >= 5) readUs.push_back(std::atof(row[4].c_str()) * 1e3);
        const std::vector<std::vector<std::string>> shown = rows(argv[6]);
        std::printf("pictures handed to VLC: %zu; new frames on screen: %zu\n", readUs.size(), shown.size());
        for (std::size_t i = 0; i < shown.size() && i < readUs.size(); ++i)
            screen.push_back({std::atof(shown[i][0].c_str()), readUs[i]});
    }
    std::vector<double> times;
    for (const auto& row : published) times.push_back(std::atof(row[0].c_str()));
    // The publication a frame carries: the last one seen at most 1 ms after its weights were read
    // (the watcher looks every 0.5 ms).
    const auto publicationOf = [&](double readUs) {
        long index = -1;
        for (std::size_t i = 0; i < times.size() && times[i] <= readUs + 1000.0; ++i) index = long(i);
        return index;
    };
    std::vector<long> carried;
    for (const ScreenFrame& frame : screen) carried.push_back(publicationOf(frame.readUs));
    std::vector<double> periods;
    std::string shownContent = published.empty() ? "" : published[0].at(2);
    for (std::size_t p = 1; p < times.size(); ++p) {
        if (p + 1 < times.size() && times[p + 1] - times[p] < periodUs) continue;
        if (published[p].at(2) == shownContent) continue;
        shownContent = published[p].at(2);
        if (screen.empty() || times[p] < screen.front().shownUs) continue;
        for (std::size_t f = 0; f < screen.size(); ++f)
            if (carried[f] >= long(p) && screen[f].shownUs >= times[p]) {
                periods.push_back((screen[f].shownUs - times[p]) / periodUs);
                break;
            }
    }
    std::printf("%s: %zu publications reached the screen; from publication to the first frame carrying it: "
                "p50 %.2f, p99 %.2f, largest %.2f frame periods (%.0f ms each)\n",
                display.c_str(), periods.size(), probe::quantile(periods, 0.5), probe::quantile(periods, 0.99),
                probe::quantile(periods, 1.0), periodUs / 1e3);
    return periods.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "watch" && argc == 4) return watch(argv[2], argv[3]);
    if (mode == "frames" && argc == 4) return frames(argv[2], argv[3]);
    if (mode == "report" && argc >= 6) return report(argc, argv);
    probe::die("usage: kova-step-screen-probe watch SECTION OUT | frames FIFO OUT |\n"
               "       report PUBLICATIONS FPS player TIMING-LOG | report PUBLICATIONS FPS vlc PICTURE-LOG SCREEN-TIMES");
}
