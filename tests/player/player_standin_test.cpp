// kova-player, the stand-in for the decoder and the player, as a real process on a free port of the
// loopback: clips made by the ffmpeg command-line tool, commands over TCP, weights from real value
// files or a real section, and what it showed read back from its headless frame log and dumps.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/state/DefaultPattern.h"
#include "core/state/EnhancementState.h"
#include "decoder/DctEnhance.h"
#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"
#include "core/publish/Weights.h"
#include "core/publish/DisplayReport.h"
#include "tests/support/LoopbackClient.h"

extern char** environ;

namespace kova::test {
namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for condition with a generous bound; the bound only limits a failing test.
bool waitFor(const std::function<bool()>& condition, int boundMs = 30000) {
    for (int waited = 0; waited < boundMs; waited += 20) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

long long monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

bool haveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// One line of the headless frame log, its "key=value" fields.
struct ShownFrame {
    std::map<std::string, std::string> fields;
    const std::string& operator[](const std::string& key) const { return fields.at(key); }
};

std::vector<ShownFrame> shownFrames(const std::string& log) {
    std::vector<ShownFrame> frames;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("frame ", 0) != 0) continue;
        ShownFrame frame;
        std::istringstream words(line);
        std::string word;
        while (words >> word)
            if (const std::size_t eq = word.find('='); eq != std::string::npos)
                frame.fields[word.substr(0, eq)] = word.substr(eq + 1);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// A console connection; the stand-in answers between frames it is decoding, hence the long wait.
class Console : public PromptConsole {
public:
    explicit Console(int port) : PromptConsole(port, 10000) {}
};

// A work folder holding ./C:/video/, and the stand-in started there, headless on a free port.
class StandInTest : public testing::Test {
protected:
    void SetUp() override {
        if (!haveFfmpeg()) GTEST_SKIP() << "needs the ffmpeg command-line tool (Debian package ffmpeg)";
        std::string pattern = (fs::temp_directory_path() / "kova_standin_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        work_ = pattern;
        fs::create_directories(work_ / "C:" / "video");
        fs::create_directories(work_ / "dump");
    }
    void TearDown() override {
        stop();
        if (!work_.empty()) fs::remove_all(work_);
    }

    // A clip below ./C:/video/ from an ffmpeg test source; "./" keeps ffmpeg from reading "C:" as a
    // protocol.
    void makeClip(const std::string& name, const std::string& source, const std::string& coding = "-g 12 -bf 2") {
        const std::string command = "cd '" + work_.string() + "' && ffmpeg -nostdin -loglevel error -f lavfi -i '" +
                                    source + "' -c:v mpeg2video " + coding + " -f vob -y './C:/video/" +
                                    name + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    void start(std::vector<std::string> weightArgs) {
        fs::remove(work_ / "frames.log");
        std::vector<std::string> args = {KOVA_PLAYER_PATH, "--headless", "--port", "0", "--log",
                                         (work_ / "frames.log").string(), "--dump", (work_ / "dump").string()};
        args.insert(args.end(), weightArgs.begin(), weightArgs.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
        posix_spawn_file_actions_addopen(&actions, 2, (work_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_TRUE(waitFor([&] { return log().find("# listening on 127.0.0.1:") != std::string::npos; })) << log();
        const std::string text = log();
        port_ = std::atoi(text.c_str() + text.find("127.0.0.1:") + 10);
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    std::string log() const { return fileText(work_ / "frames.log"); }
    std::string errors() const { return fileText(work_ / "stderr.txt"); }
    std::vector<ShownFrame> frames() const { return shownFrames(log()); }

    // The clip's frames as the ffmpeg tool decodes them, 4:2:0, one string of bytes each.
    std::vector<std::string> referenceFrames(const std::string& name, int width, int height) {
        const fs::path out = work_ / "reference.yuv";
        const std::string command = "cd '" + work_.string() + "' && ffmpeg -nostdin -loglevel error -i './C:/video/" +
                                    name + "' -f rawvideo -pix_fmt yuv420p -y '" + out.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        const std::string all = fileText(out);
        const std::size_t frameBytes = std::size_t(width) * height * 3 / 2;
        std::vector<std::string> result;
        for (std::size_t at = 0; at + frameBytes <= all.size(); at += frameBytes) result.push_back(all.substr(at, frameBytes));
        return result;
    }

    void checkStepsOfL(const std::string& route);

    fs::path work_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Value files in folder: corner mode 0 with the chroma switch, and the given 128 weights.
void writeValueFiles(const fs::path& folder, const WeightTable& weights, int chroma) {
    fs::create_directories(folder);
    std::ofstream(folder / "config.val") << "0\n0\n0\n" << chroma << "\n";
    for (int half = 0; half < 2; ++half) {
        std::ofstream out(folder / (half == 0 ? "intra.mat" : "inter.mat"));
        char line[32];
        for (int i = 0; i < 64; ++i) {
            std::snprintf(line, sizeof line, "%1.2f\n", weights[static_cast<std::size_t>(64 * half + i)]);
            out << line;
        }
    }
}

int maxDifference(const std::string& a, const std::string& b) {
    int worst = a.size() == b.size() ? 0 : 256;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    return worst;
}

// The reference: the decoded frame with the weights applied plane by plane as the preview does.
std::string enhancedReference(const std::string& yuv, int width, int height, const WeightTable& weights, bool intra,
                              bool chroma) {
    const BlockGains gains = gainsFromPublished(weights.data() + (intra ? 0 : 64));
    std::string out;
    std::size_t at = 0;
    for (int p = 0; p < 3; ++p) {
        Plane plane, enhanced;
        plane.resize(p == 0 ? width : width / 2, p == 0 ? height : height / 2);
        std::copy_n(yuv.data() + at, plane.samples.size(), reinterpret_cast<char*>(plane.samples.data()));
        at += plane.samples.size();
        if (p == 0 || chroma) {
            enhancePlane(plane, gains, enhanced);
        } else {
            enhanced = plane;
        }
        out.append(reinterpret_cast<const char*>(enhanced.samples.data()), enhanced.samples.size());
    }
    return out;
}

// The picture route, every frame of a whole clip, played through: with all weights 1 as the ffmpeg
// tool decodes it; with the start-up pattern at L = 4 as the preview's enhancement of that decoded
// frame, intra weights on intra pictures and inter weights on the others, chroma included; with
// --tables intra or inter, that one table on every frame (as the VLC filter applies it).
TEST_F(StandInTest, FramesShownAreTheDecodedFramesWithTheWeightsApplied) {
    constexpr int kWidth = 160, kHeight = 120;
    makeClip("10.VOB", "testsrc=duration=2:size=160x120:rate=25");
    const std::vector<std::string> decoded = referenceFrames("10.VOB", kWidth, kHeight);
    ASSERT_EQ(decoded.size(), 50u);

    EnhancementState state;
    setStartupDefaults(state);
    applyDefaultPattern(state);
    state.levelL = 4.0;
    WeightTable ones;
    ones.fill(1.0);
    const struct {
        const char* name;
        WeightTable weights;
        std::string tables;
    } cases[] = {{"all ones", ones, "by-picture"},
                 {"start-up pattern at L 4", computeWeights(state), "by-picture"},
                 {"L 4, intra table on every frame", computeWeights(state), "intra"},
                 {"L 4, inter table on every frame", computeWeights(state), "inter"}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeValueFiles(work_ / "values", c.weights, 1);
        fs::remove_all(work_ / "dump");
        fs::create_directories(work_ / "dump");
        start({"--files", (work_ / "values").string(), "--route", "pictures", "--tables", c.tables});
        Console console(port_);
        ASSERT_TRUE(console.connected());
        EXPECT_EQ(console.ask("add C:/video/10.VOB"), "> ");
        // The clip plays to its end and the player stops, as the real one does.
        ASSERT_TRUE(waitFor([&] { return log().find("# stopped C:/video/10.VOB") != std::string::npos; })) << log();
        const std::vector<ShownFrame> shown = frames();
        ASSERT_FALSE(shown.empty());
        int compared = 0;
        for (const ShownFrame& frame : shown) {
            const long index = std::atol(frame["index"].c_str());
            ASSERT_GE(index, 0);
            ASSERT_LT(index, 50);
            const bool intra = c.tables == "by-picture" ? frame["type"] == "I" : c.tables == "intra";
            EXPECT_EQ(frame["weights"], intra ? "intra" : "inter");
            EXPECT_EQ(frame["route"], "pictures");
            const std::string dumped = fileText(work_ / "dump" / (std::to_string(index) + ".yuv"));
            const std::string expected = enhancedReference(decoded[std::size_t(index)], kWidth, kHeight, c.weights, intra, true);
            EXPECT_LE(maxDifference(dumped, expected), 1) << "frame " << index;
            if (c.weights == ones) {
                EXPECT_LE(maxDifference(dumped, decoded[std::size_t(index)]), 1) << "frame " << index;
                EXPECT_EQ(frame["crc"], frame["source_crc"]);
            }
            ++compared;
        }
        // Every frame is accounted for: shown or counted as dropped.
        EXPECT_EQ(compared + std::atol(shown.back()["dropped"].c_str()), 50);
        EXPECT_NE(std::find_if(shown.begin(), shown.end(), [](const ShownFrame& f) { return f["type"] == "I"; }), shown.end());
        EXPECT_NE(std::find_if(shown.begin(), shown.end(), [](const ShownFrame& f) { return f["type"] != "I"; }), shown.end());
        stop();
    }
}

// A still clip, so that the unweighted frames never change: each step of L published into the
// section changes the checksum of the first frame whose weights were read after the step, and no
// other; on both routes.
TEST_F(StandInTest, AStepOfLChangesTheNextFrame) {
    // Intra pictures only, at a fixed quantiser: every frame decodes to the same bytes.
    makeClip("10.VOB", "smptebars=duration=30:size=160x120:rate=25", "-g 1 -qscale:v 2");
    for (const char* route : {"pictures", "exact"}) {
        SCOPED_TRACE(route);
        checkStepsOfL(route);
    }
}

void StandInTest::checkStepsOfL(const std::string& route) {
    const std::string section = "/kova_standin_" + std::to_string(::getpid());
    EnhancementState state;
    PublicationOutputs outputs;
    setStartupDefaults(state);
    applyDefaultPattern(state);
    openSectionAtStartup(outputs, section);
    ASSERT_TRUE(outputs.sectionHandle);
    state.levelL = 2.0;
    EXPECT_FALSE(publishWeights(state, outputs));
    start({"--section", section, "--route", route});
    Console console(port_);
    ASSERT_TRUE(console.connected());
    console.ask("add C:/video/10.VOB");
    ASSERT_TRUE(waitFor([&] { return frames().size() >= 3; })) << log();

    std::vector<long long> stepNs;
    for (int step = 0; step < 4; ++step) {
        state.levelL += 1.0;
        EXPECT_FALSE(publishWeights(state, outputs));
        stepNs.push_back(monotonicNs());
        const std::size_t seen = frames().size();
        ASSERT_TRUE(waitFor([&] { return frames().size() >= seen + 3; })) << log();
    }
    stop();
    ::shm_unlink(section.c_str());

    const std::vector<ShownFrame> shown = frames();
    std::size_t stepIndex = 0;
    for (std::size_t i = 1; i < shown.size(); ++i) {
        // Intra and inter pictures carry different weights here only through the picture type.
        if (route == "pictures") {
            ASSERT_EQ(shown[i]["source_crc"], shown[0]["source_crc"]) << "a still picture";
        }
        EXPECT_EQ(shown[i]["route"], route);
        const long long readNs = std::atoll(shown[i]["read_ns"].c_str());
        const bool firstAfterStep = stepIndex < stepNs.size() && readNs > stepNs[stepIndex];
        if (firstAfterStep) {
            EXPECT_NE(shown[i]["crc"], shown[i - 1]["crc"]) << "frame " << i << " after step " << stepIndex;
            // The publication the frame carries is new; on the exact route the player may have taken
            // it (pub) a picture or two before, as the decoder works ahead.
            EXPECT_NE(shown[i]["carries"], shown[i - 1]["carries"]);
            if (route == "pictures") {
                EXPECT_EQ(shown[i]["carries"], shown[i]["pub"]);
            }
            EXPECT_EQ(shown[i]["L"], std::to_string(3 + stepIndex) + ".00");
            ++stepIndex;
        } else if (shown[i]["type"] == shown[i - 1]["type"]) {
            EXPECT_EQ(shown[i]["crc"], shown[i - 1]["crc"]) << "frame " << i << ": nothing changed";
        }
    }
    EXPECT_EQ(stepIndex, stepNs.size());
}

// Several consoles at once; a clip that is not there gets a clear answer and the log line, and the
// stand-in goes on serving: the next clip plays, positioned where it is told.
TEST_F(StandInTest, AMissingClipIsReportedAndServingGoesOn) {
    makeClip("21.VOB", "testsrc=duration=6:size=64x48:rate=25");
    start({"--files", (work_ / "nowhere").string()});
    Console first(port_), second(port_);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(second.connected());
    EXPECT_EQ(first.greeting().substr(first.greeting().size() - 2), "> ");
    EXPECT_EQ(first.ask("add C:/video/99.VOB"), "add: cannot open C:/video/99.VOB: No such file or directory\n> ");
    EXPECT_NE(log().find("# add: cannot open C:/video/99.VOB: No such file or directory"), std::string::npos);
    EXPECT_EQ(second.ask("status"), "( new input: C:/video/99.VOB )\n( audio volume: 256 )\n( state stopped )\n> ");
    EXPECT_EQ(second.ask("frobnicate 3"), "Unknown command `frobnicate'. Type 'help' for help.\n> ");

    for (const char* line : {"stop", "add C:/video/21.VOB", "pause", "seek 0004", "play"}) EXPECT_EQ(first.ask(line), "> ");
    EXPECT_EQ(second.ask("status"), "( new input: C:/video/21.VOB )\n( audio volume: 256 )\n( state playing )\n> ");
    ASSERT_TRUE(waitFor([&] {
        const std::vector<ShownFrame> shown = frames();
        return !shown.empty() && std::atof(shown.back()["t"].c_str()) >= 4.0;
    })) << log();
    const std::vector<ShownFrame> shown = frames();
    // Without weights the frames pass unchanged; the first frames after the seek are at 4 s.
    const auto afterSeek = std::find_if(shown.begin(), shown.end(), [](const ShownFrame& f) { return std::atof(f["t"].c_str()) >= 4.0; });
    ASSERT_NE(afterSeek, shown.end());
    EXPECT_LT(std::atof((*afterSeek)["t"].c_str()), 4.2);
    for (const ShownFrame& frame : shown) {
        EXPECT_EQ(frame["clip"], "C:/video/21.VOB");
        EXPECT_EQ(frame["weights"], "none");
        EXPECT_EQ(frame["crc"], frame["source_crc"]);
    }
    const long seconds = std::atol(second.ask("get_time").c_str());
    EXPECT_GE(seconds, 4);
    EXPECT_LT(seconds, 6);
}

// What is not a clip file is answered at once, without the stand-in waiting on it: a FIFO (which
// would block until a writer came) and a device; a clip that opens but has no frame that decodes
// (its pictures' start codes made into user data) is answered too. Each is said on stderr, and the
// stand-in goes on serving.
TEST_F(StandInTest, AddAnswersAtOnceForWhatIsNotAPlayableClip) {
    makeClip("21.VOB", "testsrc=duration=2:size=64x48:rate=25");
    ASSERT_EQ(::mkfifo((work_ / "C:" / "video" / "30.VOB").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", work_ / "C:" / "video" / "31.VOB");
    {
        const std::string command = "cd '" + work_.string() + "' && ffmpeg -nostdin -loglevel error -f lavfi -i "
                                    "testsrc=duration=2:size=64x48:rate=25 -c:v mpeg2video -f mpegts -y ./C:/video/32.VOB";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::string bytes = fileText(work_ / "C:" / "video" / "32.VOB");
        // 00 00 01 then 00..AF starts a picture or a slice; B2 is user data, which the decoder skips.
        for (std::size_t at = 0; at + 3 < bytes.size(); ++at)
            if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && uint8_t(bytes[at + 3]) <= 0xaf)
                bytes[at + 3] = char(0xb2);
        std::ofstream(work_ / "C:" / "video" / "32.VOB", std::ios::binary) << bytes;
    }
    start({"--files", (work_ / "nowhere").string()});
    Console console(port_);
    ASSERT_TRUE(console.connected());
    const struct {
        const char* clip;
        const char* answer;
    } cases[] = {
        {"C:/video/30.VOB", "add: cannot open C:/video/30.VOB: a FIFO, not a clip file\n"},
        {"C:/video/31.VOB", "add: cannot open C:/video/31.VOB: a character device, not a clip file\n"},
        {"C:/video/32.VOB", "add: cannot open C:/video/32.VOB: no frame of it decodes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        EXPECT_EQ(console.ask(std::string("add ") + c.clip), c.answer + std::string("> "));
        EXPECT_EQ(console.ask("status"),
                  std::string("( new input: ") + c.clip + " )\n( audio volume: 256 )\n( state stopped )\n> ");
        EXPECT_NE(errors().find(std::string("kova-player: ") + c.answer), std::string::npos) << errors();
    }
    EXPECT_EQ(console.ask("add C:/video/21.VOB"), "> ");
    ASSERT_TRUE(waitFor([&] { return !frames().empty(); })) << log();
}

// A seek past the end of the clip is answered and said on stderr and in the log, and the player
// stops "at end"; a clip played through says so as well.
TEST_F(StandInTest, ASeekPastTheEndAndTheEndOfAClipAreSaid) {
    makeClip("21.VOB", "testsrc=duration=2:size=64x48:rate=25");
    start({"--files", (work_ / "nowhere").string()});
    Console console(port_);
    ASSERT_TRUE(console.connected());
    EXPECT_EQ(console.ask("add C:/video/21.VOB"), "> ");
    EXPECT_EQ(console.ask("pause"), "> ");
    // The length is the container's, which for a program stream is a little short of the frames'.
    const std::string answer = console.ask("seek 0784");
    const std::string past = "seek 784 s is past the end of C:/video/21.VOB (";
    ASSERT_EQ(answer.substr(0, past.size()), past);
    const std::string length = answer.substr(past.size(), answer.find(')') - past.size());
    EXPECT_NEAR(std::atof(length.c_str()), 2.0, 0.2) << answer;
    EXPECT_EQ(answer.substr(answer.find(')')), ")\n> ");
    const std::string ended = "C:/video/21.VOB stopped at end (" + length + ")\n";
    // The end is said to the client too, on its own, before the next answer.
    EXPECT_EQ(console.ask("status"), ended + "( new input: C:/video/21.VOB )\n( audio volume: 256 )\n( state stopped )\n> ");
    EXPECT_NE(errors().find("kova-player: " + answer.substr(0, answer.size() - 2)), std::string::npos) << errors();
    EXPECT_NE(errors().find("kova-player: " + ended), std::string::npos) << errors();
    EXPECT_NE(log().find("# " + answer.substr(0, answer.size() - 2)), std::string::npos) << log();

    // Played to its end: said a second time, on stderr, in the log and to the client.
    const auto saidTimes = [](const std::string& text, const std::string& line) {
        int times = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++times;
        return times;
    };
    EXPECT_EQ(console.ask("play"), "> ");
    ASSERT_TRUE(waitFor([&] { return saidTimes(errors(), ended) == 2; })) << errors();
    EXPECT_EQ(saidTimes(log(), "# " + ended), 2) << log();
    EXPECT_EQ(console.ask("is_playing"), ended + "0\n> ");
}

// What the editor learns of the player from its display report: the publication it applies (the
// editor's digest) and the picture, why a clip given is not shown, the clip check at start and on
// the console's "check", and the report gone with the player.
TEST_F(StandInTest, ItsReportTellsTheEditorWhatItShowsAndWhyAClipIsNotShown) {
    makeClip("10.VOB", "testsrc=duration=30:size=64x48:rate=25");
    makeClip("21.VOB", "testsrc=duration=2:size=64x48:rate=25");
    const std::string section = "/kova_standin_report_" + std::to_string(::getpid());
    ::shm_unlink(section.c_str());
    EnhancementState state;
    PublicationOutputs outputs;
    openSectionAtStartup(outputs, section);
    setStartupDefaults(state);
    applyDefaultPattern(state);
    ASSERT_FALSE(publishWeights(state, outputs));
    start({"--section", section});
    const auto report = [&]() -> std::optional<DisplayReport> {
        const std::vector<DisplaySighting> seen = lookForDisplays(section);
        if (seen.size() != 1 || !seen[0].alive) return std::nullopt;
        return seen[0].report;
    };
    // Checked at start: the table on stderr, the outcome in the report.
    ASSERT_TRUE(waitFor([&] { return report() && !report()->clips.empty(); }));
    EXPECT_EQ(report()->clips.rfind("bad: 16 of 17 clips not usable: C:/video/21.VOB lasts", 0), 0u) << report()->clips;
    EXPECT_NE(errors().find("C:/video/22.VOB   439         -    559.0 s  MISSING"), std::string::npos) << errors();
    EXPECT_EQ(report()->program, "kova-player");
    EXPECT_TRUE(report()->showsClips);

    Console console(port_);
    ASSERT_TRUE(console.connected());
    console.ask("add C:/video/10.VOB");
    ASSERT_TRUE(waitFor([&] { return report() && report()->picture.rfind("C:/video/10.VOB frame ", 0) == 0; }));
    EXPECT_EQ(report()->digest, outputs.publishedDigest);
    EXPECT_EQ(report()->fault, "");
    EXPECT_EQ(report()->playback, "playing");
    EXPECT_EQ(report()->clipProblem, "");
    // An MPEG-2 clip takes the exact route: the weights are read as each picture is decoded, and
    // the report follows each publication, while playing and while paused (read once
    // a second then); the pictures after the pause carry the one read during it.
    ASSERT_FALSE(frames().empty());
    EXPECT_EQ(frames().back()["route"], "exact");
    ASSERT_TRUE(waitFor([&] { return report() && report()->route == "exact route"; }));
    const auto carrying = [&](long publication) {
        for (const ShownFrame& frame : frames())
            if (frame["carries"] == std::to_string(publication)) return true;
        return false;
    };
    state.levelL = 3.0;
    ASSERT_FALSE(publishWeights(state, outputs));
    ASSERT_TRUE(waitFor([&] { return report() && report()->digest == outputs.publishedDigest && carrying(2); }))
        << (report() ? report()->digest : "no report") << " " << outputs.publishedDigest;
    console.ask("pause");
    ASSERT_TRUE(waitFor([&] { return report() && report()->playback == "paused"; }));
    state.levelL = 4.0;
    ASSERT_FALSE(publishWeights(state, outputs));
    ASSERT_TRUE(waitFor([&] { return report() && report()->digest == outputs.publishedDigest; }));
    EXPECT_FALSE(carrying(3));
    console.ask("pause");
    ASSERT_TRUE(waitFor([&] { return carrying(3); })) << log();
    EXPECT_EQ(report()->digest, outputs.publishedDigest);
    EXPECT_EQ(frames().back()["route"], "exact");

    EXPECT_EQ(console.ask("add C:/video/99.VOB"), "add: cannot open C:/video/99.VOB: No such file or directory\n> ");
    ASSERT_TRUE(waitFor([&] { return report() && !report()->clipProblem.empty(); }));
    EXPECT_EQ(report()->clipProblem, "cannot open C:/video/99.VOB: No such file or directory");
    EXPECT_GT(report()->clipProblemMs, 0);

    const std::string table = console.ask("check");
    EXPECT_NE(table.find("C:/video/10.VOB     0"), std::string::npos) << table;
    EXPECT_NE(table.find("16 of 17 clips not usable"), std::string::npos) << table;

    stop();
    EXPECT_TRUE(lookForDisplays(section).empty());
    ::shm_unlink(section.c_str());
}

// A player that cannot make its report (here: the name would be longer than the system allows)
// plays all the same and says why, on stderr and in its answers to "check" and "status", the
// channels left to reach the operator.
TEST_F(StandInTest, APlayerWithoutAReportSaysWhyOnStderrAndInItsAnswers) {
    const std::string section = "/kova_long_" + std::string(235, 'x');
    start({"--section", section});
    const std::string said = "kova-player: cannot make the display report beside " + section + " (";
    ASSERT_TRUE(waitFor([&] { return errors().find(said) != std::string::npos; })) << errors();
    const std::size_t from = errors().find(said) + std::string("kova-player: ").size();
    const std::string problem = errors().substr(from, errors().find('\n', from) - from);
    EXPECT_TRUE(problem.ends_with("): the editor will not see what this player shows")) << problem;
    Console console(port_);
    ASSERT_TRUE(console.connected());
    const std::string check = console.ask("check");
    EXPECT_NE(check.find("17 clips"), std::string::npos) << check;
    EXPECT_NE(check.find(problem + "\n> "), std::string::npos) << check;
    EXPECT_NE(console.ask("status").find("( state stopped )\n( " + problem + " )\n> "), std::string::npos);
}

// A seek to no number of seconds is refused; one far past the end is past the end, answered at once.
TEST_F(StandInTest, ANonFiniteSeekIsRefusedAndAFarOneIsPastTheEnd) {
    makeClip("21.VOB", "testsrc=duration=2:size=64x48:rate=25");
    start({"--files", (work_ / "nowhere").string()});
    Console console(port_);
    ASSERT_TRUE(console.connected());
    EXPECT_EQ(console.ask("add C:/video/21.VOB"), "> ");
    EXPECT_EQ(console.ask("pause"), "> ");
    for (const char* number : {"nan", "inf", "-inf", "NAN(1)", "infinity"}) {
        EXPECT_EQ(console.ask(std::string("seek ") + number),
                  std::string("seek: ") + number + " is not a number of seconds\n> ");
        EXPECT_EQ(console.ask("status"), "( new input: C:/video/21.VOB )\n( audio volume: 256 )\n( state paused )\n> ")
            << number;
    }
    for (const char* number : {"1e15", "1e308"}) {
        const std::string answer = console.ask(std::string("seek ") + number);
        const std::string past = "seek " + std::string(number[3] == '5' ? "1e+15" : "1e+308") +
                                 " s is past the end of C:/video/21.VOB (";
        EXPECT_EQ(answer.substr(0, past.size()), past) << answer;
        // The end is said before the next answer.
        const std::string next = console.ask("add C:/video/21.VOB");
        EXPECT_TRUE(next.starts_with("C:/video/21.VOB stopped at end (") && next.ends_with(")\n> ")) << next;
        EXPECT_EQ(console.ask("pause"), "> ");
    }
}

namespace {

// A raw connection to the console whose receive buffer is small, so that what the player sends
// waits on the player's side until it is read.
int connectSlowReader(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t sent = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        at += static_cast<std::size_t>(sent);
    }
    return true;
}

// Reads until `done` holds of what was read, the peer closes, or nothing comes for 30 s; what was read.
std::string readWhile(int fd, const std::function<bool(const std::string&)>& done, bool* closed = nullptr) {
    std::string text;
    char buffer[65536];
    while (!done(text)) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 30000) <= 0) break;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            if (closed) *closed = true;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace

// The console's answers never wait on a client, and never arrive cut: a slow reader gets every
// answer whole and in order; one that lets more than the bound wait is closed and said so, while
// the others are served; a seventeenth client is told that sixteen is the most and closed; a flood
// of lines that are no commands is said once with a count, not line by line.
TEST_F(StandInTest, TheConsoleKeepsAnswersWholeBoundsClientsAndSaysAFloodOnce) {
    start({"--files", (work_ / "nowhere").string()});
    const std::string help = "add XYZ, play, pause, stop, seek X, status, get_time, is_playing, check, help\n> ";
    std::string many;
    for (int i = 0; i < 10000; ++i) many += "help\n";

    // Slow: it reads only once the player has answered all 10,000 lines (800 KB), and gets every
    // answer whole, in order.
    const int slow = connectSlowReader(port_);
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(sendAll(slow, many));
    ASSERT_TRUE(waitFor([&] { return countOf(log(), "# command help\n") == 10000; })) << countOf(log(), "# command help\n");
    const std::string greeting = std::string("KOVA player stand-in: command line interface. Type 'help' for help.\n> ");
    const std::string read = readWhile(slow, [&](const std::string& text) { return countOf(text, help) >= 10000; });
    std::string expected = greeting;
    for (int i = 0; i < 10000; ++i) expected += help;
    EXPECT_EQ(read.size(), expected.size());
    EXPECT_TRUE(read == expected) << "the answers arrived cut or out of order";
    ::close(slow);

    // Never reading: closed once more than the bound waits (8 MB of answers: beyond what the
    // system's socket buffers take too).
    const int deaf = connectSlowReader(port_);
    ASSERT_GE(deaf, 0);
    std::string more;
    for (int i = 0; i < 100000; ++i) more += "help\n";
    std::thread flooder([&] { sendAll(deaf, more); });
    ASSERT_TRUE(waitFor([&] { return errors().find("did not read its answers") != std::string::npos; })) << errors();
    bool closed = false;
    const std::string received = readWhile(deaf, [](const std::string&) { return false; }, &closed);
    EXPECT_TRUE(closed);
    // What reached it before the close (which may cut the last) is the answers in order, none left
    // out or glued to the next.
    std::string answersInOrder = greeting;
    while (answersInOrder.size() < received.size()) answersInOrder += help;
    EXPECT_TRUE(received == answersInOrder.substr(0, received.size())) << received.size() << " bytes";
    flooder.join();
    ::close(deaf);
    EXPECT_EQ(countOf(errors(), "did not read its answers"), 1u) << errors();

    // Sixteen clients at most: the next one is told so and closed; a place freed is taken again.
    std::vector<std::unique_ptr<Console>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<Console>(port_));
        ASSERT_TRUE(clients.back()->connected()) << i;
        ASSERT_EQ(clients.back()->ask("is_playing"), "0\n> ") << i;
    }
    const int extra = connectSlowReader(port_);
    ASSERT_GE(extra, 0);
    bool extraClosed = false;
    const std::string turnedAway = readWhile(extra, [](const std::string&) { return false; }, &extraClosed);
    EXPECT_TRUE(extraClosed);
    EXPECT_EQ(turnedAway, "kova-player: 16 console clients are connected, the most it takes; this connection is closed\n");
    ::close(extra);
    clients.pop_back();
    ASSERT_TRUE(waitFor([&] {
        Console again(port_);
        return again.connected() && again.ask("is_playing") == "0\n> ";
    }));
    clients.clear();

    // A flood of lines that are no commands: all answered, said once and then counted.
    Console console(port_);
    ASSERT_TRUE(console.connected());
    std::string garbage;
    for (int i = 0; i < 5000; ++i) garbage += "xyzzy\n";
    garbage += "is_playing\n";
    const int fd = connectSlowReader(port_);
    ASSERT_GE(fd, 0);
    std::thread garbler([&] { sendAll(fd, garbage); });
    const std::string answers = readWhile(fd, [](const std::string& text) { return text.ends_with("0\n> "); });
    garbler.join();
    ::close(fd);
    EXPECT_EQ(countOf(answers, "Unknown command `xyzzy'. Type 'help' for help.\n> "), 5000u);
    EXPECT_EQ(countOf(errors(), "Unknown command `xyzzy'"), 1u);
    ASSERT_TRUE(waitFor([&] { return errors().find("4999 more unknown commands not said") != std::string::npos; }))
        << errors().substr(errors().size() > 2000 ? errors().size() - 2000 : 0);
    EXPECT_EQ(countOf(log(), "# command xyzzy"), 1u);
}

// A peer that sends its commands and goes at once (its unread answers turn its close into a reset)
// still has every command carried out: the answers stop, the lines already sent do not.
TEST_F(StandInTest, CommandsOfAPeerThatLeftAreStillCarriedOut) {
    start({"--files", (work_ / "nowhere").string()});
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines += "help\n";
    const int fd = connectSlowReader(port_);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, lines));
    // Gone once the player has begun to answer, so that answers wait unread in its socket.
    ASSERT_TRUE(waitFor([&] { return countOf(log(), "# command help\n") > 0; }));
    ::close(fd);
    EXPECT_TRUE(waitFor([&] { return countOf(log(), "# command help\n") == 20000; }))
        << countOf(log(), "# command help\n") << " of 20000 carried out";
    Console console(port_);
    ASSERT_TRUE(console.connected());
    EXPECT_EQ(console.ask("is_playing"), "0\n> ");
}

// The timing log: a line for every frame shown, in the frame log's order, each handed over no
// earlier than its time on the playback clock, which steps by the frame duration; the drops are
// the frame log's; the route and the publication the frame carries, read before it was handed over.
TEST_F(StandInTest, TheTimingLogHasEachFrameAtOrAfterItsTime) {
    makeClip("10.VOB", "testsrc=duration=2:size=160x120:rate=25");
    EnhancementState state;
    setStartupDefaults(state);
    applyDefaultPattern(state);
    state.levelL = 4.0;
    writeValueFiles(work_ / "values", computeWeights(state), 1);
    for (const std::string route : {"exact", "pictures"}) {
        SCOPED_TRACE(route);
        start({"--files", (work_ / "values").string(), "--timing-log", (work_ / "timing.log").string(), "--route",
               route});
        Console console(port_);
        ASSERT_TRUE(console.connected());
        EXPECT_EQ(console.ask("add C:/video/10.VOB"), "> ");
        ASSERT_TRUE(waitFor([&] { return log().find("stopped at end") != std::string::npos; })) << log();
        const std::vector<ShownFrame> shown = frames();
        std::istringstream timing(fileText(work_ / "timing.log"));
        std::string line;
        ASSERT_TRUE(std::getline(timing, line));
        EXPECT_EQ(line, "# clip frame intended_ms handed_ms enhance_ms dropped route publication read_ms");
        std::size_t count = 0;
        double firstIntended = 0.0;
        while (std::getline(timing, line)) {
            std::istringstream fields(line);
            std::string clip, loggedRoute;
            long frame = -1, dropped = -1, publication = -1;
            double intended = 0, handed = 0, enhance = -1, read = 0;
            ASSERT_TRUE(fields >> clip >> frame >> intended >> handed >> enhance >> dropped >> loggedRoute >>
                        publication >> read)
                << line;
            ASSERT_LT(count, shown.size());
            const ShownFrame& logged = shown[count];
            EXPECT_EQ(clip, "C:/video/10.VOB");
            EXPECT_EQ(std::to_string(frame), logged["index"]);
            EXPECT_EQ(std::to_string(dropped), logged["dropped"]);
            if (count == 0) firstIntended = intended - frame * 40.0;
            EXPECT_NEAR(intended, firstIntended + frame * 40.0, 0.01) << line;
            EXPECT_GE(handed, intended) << line;
            // The decoder weights the coefficients as it decodes: nothing is left to do after it.
            if (route == "pictures") {
                EXPECT_GT(enhance, 0.0) << line;
            } else {
                EXPECT_EQ(enhance, 0.0) << line;
            }
            EXPECT_EQ(loggedRoute, route);
            EXPECT_EQ(publication, 1);
            EXPECT_GT(read, 0.0);
            EXPECT_LT(read, handed);
            ++count;
        }
        EXPECT_EQ(count, shown.size());
        EXPECT_GT(count, 0u);
        stop();
    }
}

// Weights that quantiser matrices could not carry reach the screen on the exact route as they are:
// an intra DC weight of 2, weights far above 255 / 16 (L = 60 on the band), weights of 0; each
// publication changes the frames after it, and nothing is said of matrices or limits anywhere.
TEST_F(StandInTest, EveryWeightReachesTheScreenOnTheExactRoute) {
    makeClip("10.VOB", "smptebars=duration=60:size=160x120:rate=25", "-g 1 -qscale:v 2");
    const std::string section = "/kova_weights_" + std::to_string(::getpid());
    EnhancementState state;
    PublicationOutputs outputs;
    setStartupDefaults(state);
    applyDefaultPattern(state);
    openSectionAtStartup(outputs, section);
    ASSERT_TRUE(outputs.sectionHandle);
    EXPECT_FALSE(publishWeights(state, outputs));
    start({"--section", section, "--timing-log", (work_ / "timing.log").string()});
    Console console(port_);
    ASSERT_TRUE(console.connected());
    console.ask("add C:/video/10.VOB");
    ASSERT_TRUE(waitFor([&] { return frames().size() >= 3; })) << log();

    const struct {
        const char* name;
        std::function<void(EnhancementState&)> change;
    } cases[] = {
        {"intra DC weight 2", [](EnhancementState& s) { windowCell(s, 0, 0, 0) = 7.0; }},
        {"L = 60", [](EnhancementState& s) { windowCell(s, 0, 0, 0) = 1.0; s.levelL = 60.0; }},
        {"L = 20", [](EnhancementState& s) { s.levelL = 20.0; }},
        {"weights of 0", [](EnhancementState& s) { s.levelL = 1.0; s.zeroUnmodified = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is published meanwhile: the last frame has taken every publication so far.
        const ShownFrame last = frames().back();
        const std::string before = last["crc"];
        const long publication = std::atol(last["pub"].c_str()) + 1;
        c.change(state);
        EXPECT_FALSE(publishWeights(state, outputs));
        // A still clip of intra pictures: every frame carrying the new publication shows it.
        ASSERT_TRUE(waitFor([&] {
            const std::vector<ShownFrame> shown = frames();
            return std::any_of(shown.begin(), shown.end(), [&](const ShownFrame& frame) {
                return frame["carries"] == std::to_string(publication);
            });
        })) << log();
        ASSERT_TRUE(waitFor([&] { return frames().back()["carries"] == std::to_string(publication); })) << log();
        EXPECT_NE(frames().back()["crc"], before);
        EXPECT_EQ(frames().back()["route"], "exact");
    }
    stop();
    ::shm_unlink(section.c_str());
    const std::string timing = fileText(work_ / "timing.log");
    EXPECT_EQ(timing.find("matrices"), std::string::npos) << timing;
    EXPECT_EQ(errors().find("matrices"), std::string::npos) << errors();
    EXPECT_EQ(log().find("matrices"), std::string::npos);
}

// The frame log on a pipe whose reader has gone: the stand-in ends instead of playing on unheard.
TEST_F(StandInTest, TheHeadlessLogEndsTheProgramWhenItsReaderIsGone) {
    makeClip("21.VOB", "testsrc=duration=30:size=64x48:rate=25");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::vector<std::string> args = {KOVA_PLAYER_PATH, "--headless", "--port", "0", "--files", (work_ / "none").string()};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string heard;
    char buffer[256];
    while (heard.find('\n') == std::string::npos) {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        ASSERT_GT(got, 0);
        heard.append(buffer, std::size_t(got));
    }
    ASSERT_EQ(heard.rfind("# listening on 127.0.0.1:", 0), 0u) << heard;
    port_ = std::atoi(heard.c_str() + heard.find("127.0.0.1:") + 10);
    ::close(pipeFds[0]);
    Console console(port_);
    ASSERT_TRUE(console.connected());
    console.ask("add C:/video/21.VOB");
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; })) << "still playing";
    pid_ = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
}

}  // namespace
}  // namespace kova::test
