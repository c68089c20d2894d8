// kova-monitor: a decoder-side reader of what the editor publishes. It opens the shared section
// read-only (never creating it) or reads the three value files, and shows the region header and
// the intra and inter weights in the editor's screen layout.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "core/cli/CommandLine.h"
#include "decoder/BlockReader.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

struct Options {
    std::string section = kova::kSectionName;
    std::string filesFolder;
    bool readFiles = false;
    bool watch = false;
    bool raw = false;
};

const char* const kUsage =
    "Usage: kova-monitor [--section NAME] [--watch] [--raw] [--files DIR]\n"
    "  or:  kova-monitor --help | --version\n"
    "Shows what the matrix editor publishes for the decoder.\n"
    "  --section NAME  shared section to read (default /mpeg_variables); it is never created\n"
    "  --files DIR     read config.val, intra.mat and inter.mat from DIR instead of the section\n"
    "  --raw           print the block's exact bytes up to its first zero byte; with --watch\n"
    "                  each block is followed by one zero byte\n"
    "  --watch         poll every 20 ms and print again on every change, until interrupted; a\n"
    "                  section removed and made again is followed\n"
    "  --help          show this text and exit\n"
    "  --version       show the version and exit\n";

const char* const kProgram = "kova-monitor";

// 0 to go on; -1 when the program is done (help or version shown); otherwise the exit status.
int parseOptions(int argc, char** argv, Options& options) {
    enum { kHelp = 'h', kVersion = 0x100, kSection, kFiles, kWatch, kRaw };
    static const option longOptions[] = {
        {"help", no_argument, nullptr, kHelp},          {"version", no_argument, nullptr, kVersion},
        {"section", required_argument, nullptr, kSection}, {"files", required_argument, nullptr, kFiles},
        {"watch", no_argument, nullptr, kWatch},        {"raw", no_argument, nullptr, kRaw},
        {nullptr, 0, nullptr, 0}};
    opterr = 0;
    int choice;
    while ((choice = getopt_long(argc, argv, ":h", longOptions, nullptr)) != -1) {
        switch (choice) {
            case kHelp: std::fputs(kUsage, stdout); return -1;
            case kVersion: kova::cli::printVersion(kProgram); return -1;
            case kSection: options.section = optarg; break;
            case kFiles: options.filesFolder = optarg; options.readFiles = true; break;
            case kWatch: options.watch = true; break;
            case kRaw: options.raw = true; break;
            default: return kova::cli::misuse(kProgram, kova::cli::getoptError(choice, argv, longOptions));
        }
    }
    if (optind < argc) return kova::cli::misuse(kProgram, std::string("unexpected argument '") + argv[optind] + "'");
    if (options.raw && options.readFiles) {
        return kova::cli::misuse(kProgram, "--raw reads the section only");
    }
    // POSIX section names start with a slash; accept the bare name as well.
    // Appended to a new string: GCC 12 takes an in-place insert for an overlapping copy (-Wrestrict).
    if (options.section.empty() || options.section.front() != '/') options.section = std::string("/").append(options.section);
    return 0;
}

std::string describe(const kova::PublishedValues& values) {
    static const char* const kCorners[] = {"Top Left", "Top Right", "Bottom Left", "Bottom Right"};
    char line[160];
    std::string out;
    if (values.ringMode())
        std::snprintf(line, sizeof line, "Mode 4 (ring)  width %d  chroma %d\n", values.ringWidth,
                      values.enhanceChroma);
    else
        std::snprintf(line, sizeof line, "Mode %d (%s)  y %d  x %d  chroma %d\n", values.partialMode,
                      values.partialMode >= 0 && values.partialMode < kova::kRingMode ? kCorners[values.partialMode] : "?",
                      values.splitY, values.splitX, values.enhanceChroma);
    out += line;
    static const char* const kNames[] = {"Intra", "Inter"};
    for (int m = 0; m < 2; ++m) {
        out += std::string("\n") + kNames[m] + " weights (rows v, columns u)\n     ";
        for (int u = 0; u < 8; ++u) {
            std::snprintf(line, sizeof line, "%8d", u);
            out += line;
        }
        out += "\n";
        for (int v = 0; v < 8; ++v) {
            std::snprintf(line, sizeof line, "  %d  ", v);
            out += line;
            for (int u = 0; u < 8; ++u) {
                std::snprintf(line, sizeof line, "%8.2f", values.cellWeight(m, u, v));
                out += line;
            }
            out += "\n";
        }
    }
    return out;
}

// Reads the current publication into text; false with error set when it cannot be read. A section
// removed (and perhaps made again) since it was opened is opened afresh, as the decoder's readers do.
bool readPublication(const Options& options, std::unique_ptr<kova::SectionReader>& reader, std::string& text,
                     std::string& error) {
    if (options.readFiles) {
        const kova::ValueFilesRead read = kova::readValueFiles(options.filesFolder);
        if (read.error) {
            error = read.problem();
            return false;
        }
        text = describe(read.values);
        return true;
    }
    if (reader && !reader->stillNamed()) reader.reset();
    if (!reader) {
        std::error_code opening;
        reader = kova::SectionReader::open(options.section, opening);
        if (!reader) {
            error = kova::sectionProblem(options.section, opening);
            return false;
        }
    }
    char block[kova::kSectionSize];
    if (const std::error_code failure = reader->read(block)) {
        reader.reset();
        error = kova::sectionProblem(options.section, failure);
        return false;
    }
    if (options.raw) {
        text = kova::blockText(block);
        if (options.watch) text.push_back('\0');
    } else if (kova::blockText(block).empty()) {
        // The editor makes the section empty and publishes only after the first change.
        text = "Section " + options.section + ": nothing published yet\n";
    } else if (const std::optional<std::size_t> bad =
                   kova::isWholeBlock(block) ? kova::firstBadSlot(block) : std::nullopt) {
        // Only another writer makes such a block; the last good one stays shown.
        error = "section " + options.section + " holds a bad block (" + kova::badSlotText(block, *bad) +
                "): not shown";
        return false;
    } else {
        text = "Section " + options.section + " (" + std::to_string(kova::blockText(block).size()) +
               " bytes of text)\n" + describe(kova::parseSharedBlock(block));
    }
    return true;
}

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a signal cuts the poll sleep short
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = parseOptions(argc, argv, options)) return status < 0 ? 0 : status;

    std::unique_ptr<kova::SectionReader> reader;
    if (!options.readFiles) {
        std::error_code opening;
        reader = kova::SectionReader::open(options.section, opening);
        if (!reader) {
            std::fprintf(stderr, "kova-monitor: %s\n", kova::sectionProblem(options.section, opening).c_str());
            return 1;
        }
    }
    std::string error;
    if (options.watch) installStopHandlers();

    std::string shown;
    std::string reported;  // the error last printed: a lasting fault is reported once
    bool first = true;
    do {
        std::string text;
        if (!readPublication(options, reader, text, error)) {
            // Said once for as long as it lasts, whatever the details (another bad block).
            const bool sameKind = error.substr(0, error.find('(')) == reported.substr(0, reported.find('('));
            if (!sameKind) std::fprintf(stderr, "kova-monitor: %s\n", error.c_str());
            if (!options.watch) return 1;
            reported = error;
        } else {
            reported.clear();
            if (first || text != shown) {
                if (!first && !options.raw) std::fputs("----\n", stdout);
                std::fwrite(text.data(), 1, text.size(), stdout);
                std::fflush(stdout);
                shown = std::move(text);
                first = false;
            }
        }
        if (options.watch && !stopRequested) {
            const timespec pause{0, 20 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    } while (options.watch && !stopRequested);
    return 0;
}
