// The frame hand-over between the playback thread and the window (FrameMailbox), with real threads:
// a frame replaced before it is painted is counted once, the newest one is painted, no frame is
// painted twice, none is lost, and the window can close while a frame is on its way.
//
// The window's side is played by WindowSide below, which takes frames the way the player's window
// does: the newest prepared picture is kept ready, and a frame given at show is painted when the
// picture ready is the one prepared for it, else counted as not painted. Each frame carries its
// number in its pixels, so a painted picture says which frame it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "player/FrameMailbox.h"

namespace kova::player {
namespace {

using namespace std::chrono_literals;

// Generous: only a broken hand-over waits this long.
constexpr auto kBound = 60s;

// A frame of 32 x 32 stored pixels, its number written as 16 bits in a 4 x 4 grid of 8 x 8 cells:
// white for a one, black for a zero.
constexpr int kSide = 32;
constexpr int kCells = 4;
constexpr int kCell = kSide / kCells;

VideoFrame numberedFrame(long number) {
    VideoFrame frame;
    frame.y.resize(kSide, kSide);
    frame.cb.resize(kSide / 2, kSide / 2);
    frame.cr.resize(kSide / 2, kSide / 2);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int bit = (y / kCell) * kCells + x / kCell;
            frame.y.samples[std::size_t(y) * kSide + x] = (number >> bit) & 1 ? 235 : 16;
        }
    std::fill(frame.cb.samples.begin(), frame.cb.samples.end(), uint8_t(128));
    std::fill(frame.cr.samples.begin(), frame.cr.samples.end(), uint8_t(128));
    frame.index = number;
    return frame;
}

FrameInfo playingInfo(long number) {
    FrameInfo info;
    info.clip = "clip.mpg";
    info.state = PlayState::playing;
    info.frameIndex = number;
    return info;
}

// The number a picture converted from numberedFrame holds, read at the middle of each cell (the
// picture may be drawn at any size).
long readNumber(const std::vector<uint32_t>& pixels, int width, int height) {
    long number = 0;
    for (int bit = 0; bit < kCells * kCells; ++bit) {
        const int x = ((bit % kCells) * 2 + 1) * width / (kCells * 2);
        const int y = ((bit / kCells) * 2 + 1) * height / (kCells * 2);
        const uint32_t green = (pixels[std::size_t(y) * width + x] >> 8) & 0xff;
        if (green > 128) number |= 1L << bit;
    }
    return number;
}

// The window's side of the hand-over, taken as the player's window takes it.
struct WindowSide {
    struct Picture {
        std::vector<uint32_t> pixels;
        int width = 0, height = 0;
        unsigned long number = 0;
        bool ready = false;
    };
    FrameMailbox::Prepared prepared;  // the buffer handed back to the mailbox
    Picture next, onScreen;
    std::vector<long> painted;      // the frames painted, as their pixels say
    std::set<const uint32_t*> buffers;  // the buffers pictures were painted from
    long notPainted = 0;            // the count the status line and the timing log add to the player's
    FrameMailbox::Shown last;

    void refresh(FrameMailbox& mailbox) {
        if (mailbox.takePrepared(prepared) && prepared.pixels.size() == std::size_t(prepared.width) * prepared.height) {
            next.pixels.swap(prepared.pixels);
            next.width = prepared.width;
            next.height = prepared.height;
            next.number = prepared.number;
            next.ready = true;
        }
        last = mailbox.take();
        bool fresh = last.fresh;
        if (last.hasPicture && last.fresh) {
            if (next.ready && next.number == last.number) {
                std::swap(onScreen, next);
                next.ready = false;
                painted.push_back(readNumber(onScreen.pixels, onScreen.width, onScreen.height));
                buffers.insert(onScreen.pixels.data());
                EXPECT_EQ(painted.back(), last.info.frameIndex) << "the picture painted is the frame given";
            } else {
                mailbox.countNotPainted();
                fresh = false;
            }
        }
        notPainted = last.notPainted + (last.fresh && !fresh ? 1 : 0);
    }
};

// Counts the mailbox's calls of its notify function, and lets a thread wait for the next ones.
class Notes {
public:
    void ring() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    // Waits until more than `seen` calls were made or `done` is true; the count then, or -1 when
    // the bound passed first.
    long waitBeyond(long seen, const std::atomic<bool>& done) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, kBound, [&] { return count_ > seen || done; })) return -1;
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long count_ = 0;
};

// The playback thread of the table's cases: one thread of its own, running what it is given, in
// order, while the test's thread waits.
class PlaybackThread {
public:
    PlaybackThread() : thread_([this] { loop(); }) {}
    ~PlaybackThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // Runs work there; false when it did not finish within the bound.
    bool run(std::function<void()> work) {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ = std::move(work);
        changed_.notify_all();
        return changed_.wait_for(lock, kBound, [&] { return !work_; });
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return quit_ || bool(work_); });
            if (quit_) return;
            lock.unlock();
            work_();
            lock.lock();
            work_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> work_;
    bool quit_ = false;
    std::thread thread_;
};

struct HandOverCase {
    const char* name;
    // On the playback thread: P prepares the next frame, S shows the frame prepared last, Z pauses,
    // X stops; on the window's thread: W refreshes the window.
    const char* steps;
    std::vector<long> painted;
    long notPainted;
};

const HandOverCase kHandOverCases[] = {
    {"one frame", "PSW", {1}, 0},
    {"frames replaced at show", "PSPSPSW", {3}, 2},
    {"a newer frame prepared before the paint", "PSPWSW", {2}, 1},
    {"a frame taken while prepared, painted when shown", "PWSW", {1}, 0},
    {"a frame prepared and not shown is the player's drop", "PWPSW", {2}, 0},
    {"a frame prepared early is replaced in the window", "PWSPWSW", {2}, 1},
    {"a second paint shows nothing new", "PSWW", {1}, 0},
    {"a state change repaints without a new frame", "PSWZW", {1}, 0},
    {"a paused frame is still painted", "PSZW", {1}, 0},
    {"frames painted and replaced in turn", "PSWPSPSWPSW", {1, 3, 4}, 1},
    {"stop takes the frame off: not painted, not dropped", "PSXW", {}, 0},
    {"stop then play before the window woke: the stopped frame is no drop", "PSXPSW", {2}, 0},
    {"stop then play after the window woke", "PSXWPSW", {2}, 0},
};

TEST(FrameMailboxTest, CountsReplacedFramesAndPaintsTheNewest) {
    for (const HandOverCase& c : kHandOverCases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.steps);
        Notes notes;
        FrameMailbox mailbox([&] { notes.ring(); });
        mailbox.setArea(kSide, kSide, true);
        WindowSide window;
        PlaybackThread playback;
        long prepared = 0;
        std::string batch;
        const auto runBatch = [&] {
            if (batch.empty()) return true;
            const bool done = playback.run([&] {
                for (const char step : batch) {
                    if (step == 'P') ++prepared;
                    FrameInfo info = playingInfo(prepared);
                    if (step == 'P') {
                        mailbox.prepare(numberedFrame(prepared), info);
                    } else if (step == 'S') {
                        mailbox.show(numberedFrame(prepared), info);
                    } else {
                        info.state = step == 'Z' ? PlayState::paused : PlayState::stopped;
                        mailbox.stateChanged(info);
                    }
                }
            });
            batch.clear();
            return done;
        };
        for (const char* step = c.steps; *step; ++step) {
            if (*step != 'W') {
                batch += *step;
                continue;
            }
            ASSERT_TRUE(runBatch()) << "the playback thread did not finish";
            window.refresh(mailbox);
        }
        ASSERT_TRUE(runBatch());
        EXPECT_EQ(window.painted, c.painted);
        EXPECT_EQ(window.notPainted, c.notPainted);
        // Once taken, a frame is not fresh again: another paint shows nothing new.
        const std::size_t paintedBefore = window.painted.size();
        window.refresh(mailbox);
        EXPECT_FALSE(window.last.fresh);
        EXPECT_FALSE(window.last.changed);
        EXPECT_EQ(window.painted.size(), paintedBefore);
        EXPECT_EQ(window.notPainted, c.notPainted);
    }
}

// Many frames from the playback thread, paints from the window's thread as the mailbox calls for
// them; every few paints the window is slow and lets two frames go by. Every frame is either
// painted once or counted as not painted, never both, none lost, and the last one is painted.
TEST(FrameMailboxTest, EveryFrameIsPaintedOnceOrCountedUnderLoad) {
    constexpr long kFrames = 3000;
    Notes notes;
    FrameMailbox mailbox([&] { notes.ring(); });
    mailbox.setArea(kSide, kSide, true);
    std::atomic<bool> done{false};
    WindowSide window;
    std::jthread playback([&] {
        for (long number = 1; number <= kFrames; ++number) {
            const VideoFrame frame = numberedFrame(number);
            const FrameInfo info = playingInfo(number);
            mailbox.prepare(frame, info);
            mailbox.show(frame, info);
        }
        done = true;
        notes.ring();
    });
    long seen = 0;
    for (long paint = 0;; ++paint) {
        // Each frame rings twice (prepared, shown): a slow paint lets at least two frames go by.
        const long wanted = paint % 8 == 0 ? seen + 3 : seen;
        for (long count = seen; count <= wanted && !done;) {
            count = notes.waitBeyond(count, done);
            ASSERT_GE(count, 0) << "no frame came within the bound";
            seen = count;
        }
        const bool finished = done;
        window.refresh(mailbox);
        if (finished) break;
    }
    playback.join();
    window.refresh(mailbox);

    ASSERT_FALSE(window.painted.empty());
    EXPECT_EQ(window.painted.back(), kFrames) << "the newest frame is painted";
    for (std::size_t i = 1; i < window.painted.size(); ++i)
        ASSERT_LT(window.painted[i - 1], window.painted[i]) << "painted twice or out of order at paint " << i;
    EXPECT_EQ(long(window.painted.size()) + window.notPainted, kFrames) << "painted " << window.painted.size()
                                                                        << ", not painted " << window.notPainted;
    EXPECT_GE(window.notPainted, 1) << "the first paint came after two frames";
    // The buffers go round: the mailbox's two (spare and prepared) and the window's three (the one
    // handed back, the one ready, the one on screen); nothing is allocated per frame.
    EXPECT_LE(window.buffers.size(), 5u);
}

// The window closes while the playback thread is inside prepare (or show) with a frame on its way:
// as the window does, it stops the thread, joins it and then drops the mailbox. Nothing hangs or
// crashes (the sanitizer build checks that nothing leaks or is touched after it is freed).
TEST(FrameMailboxTest, ClosesWithAFrameInFlight) {
    enum class Phase { none, prepare, show };
    for (const Phase caughtIn : {Phase::prepare, Phase::show}) {
        SCOPED_TRACE(caughtIn == Phase::prepare ? "inside prepare" : "inside show");
        std::mutex mutex;
        std::condition_variable changed;
        bool caught = false, stop = false;
        std::atomic<Phase> phase{Phase::none};
        std::atomic<long> given{0};
        auto mailbox = std::make_unique<FrameMailbox>([&] {
            // Holds the playback thread inside the mailbox's call until the window closes, once.
            if (phase != caughtIn || given < 3) return;
            std::unique_lock<std::mutex> lock(mutex);
            if (caught) return;
            caught = true;
            changed.notify_all();
            changed.wait(lock, [&] { return stop; });
        });
        // A PAL frame's area: every frame is scaled, as on the subject's screen.
        mailbox->setArea(720, 576, true);
        std::promise<void> ended;
        std::future<void> playbackEnded = ended.get_future();
        std::thread playback([&] {
            const auto stopped = [&] {
                std::lock_guard<std::mutex> lock(mutex);
                return stop;
            };
            for (long number = 1; !stopped(); ++number) {
                const VideoFrame frame = numberedFrame(number);
                phase = Phase::prepare;
                mailbox->prepare(frame, playingInfo(number));
                if (stopped()) break;
                phase = Phase::show;
                mailbox->show(frame, playingInfo(number));
                given = number;
            }
            ended.set_value();
        });
        WindowSide window;
        {
            std::unique_lock<std::mutex> lock(mutex);
            const bool inFlight = changed.wait_for(lock, kBound, [&] { return caught; });
            if (!inFlight) stop = true;
            EXPECT_TRUE(inFlight) << "the playback thread was not caught inside the mailbox";
        }
        // The window takes what is there while the frame is on its way, then closes.
        window.refresh(*mailbox);
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        EXPECT_EQ(playbackEnded.wait_for(kBound), std::future_status::ready) << "the playback thread did not stop";
        playback.join();
        mailbox.reset();
        for (std::size_t i = 1; i < window.painted.size(); ++i) EXPECT_LT(window.painted[i - 1], window.painted[i]);
    }
}

}  // namespace
}  // namespace kova::player
