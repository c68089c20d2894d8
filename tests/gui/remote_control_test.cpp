// The remote-control client against a real server socket on the fixed port of the protocol.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "FrameFixture.h"

namespace kova::test {

namespace {

sockaddr_in remoteControlAddress() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8765);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening socket on 127.0.0.1:8765 with the given queue length, as the real server would have.
void listenOnRemoteControlPort(int& listener, int backlog) {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = remoteControlAddress();
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << "port 8765 is in use";
    ASSERT_EQ(::listen(listener, backlog), 0);
}

// Listens on 127.0.0.1:8765 before the window is built, as the real server would.
class RemoteControlTest : public FrameTest {
protected:
    void SetUp() override {
        listenOnRemoteControlPort(listener_, 1);
        if (HasFatalFailure()) return;
        FrameTest::SetUp();
        connection_ = ::accept(listener_, nullptr, nullptr);
        ASSERT_GE(connection_, 0);
    }
    void TearDown() override {
        if (connection_ >= 0) ::close(connection_);
        if (listener_ >= 0) ::close(listener_);
        FrameTest::TearDown();
    }
    void hangUp() {
        ::close(connection_);
        connection_ = -1;
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(::write(connection_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Sends a message and runs the event loop until L is expected, then a little longer to see
    // that nothing more happens.
    void sendAndExpectLevel(const std::string& bytes, double level) {
        send(bytes);
        EXPECT_TRUE(waitFor([&] { return state.levelL == level; })) << "L is " << state.levelL;
        pumpEvents(150);
        EXPECT_EQ(state.levelL, level);
    }

private:
    int listener_ = -1;
    int connection_ = -1;
};

}  // namespace

TEST_F(RemoteControlTest, MarksStepTheLevelLikeTheCoarseSpin) {
    EXPECT_EQ(runLogText(), "Successfully connected to Remote Control Server");
    sendAndExpectLevel("C+", 2.0);
    EXPECT_EQ(frame->levelIntegerLabel->GetLabel(), "2");
    EXPECT_EQ(runLogText(), "Successfully connected to Remote Control ServerWrote Values\n");
    sendAndExpectLevel("xxC-\n", 1.0);
    sendAndExpectLevel(" 01 C+", 1.0);
    sendAndExpectLevel("c+ c-", 1.0);
    sendAndExpectLevel("C- C+", 2.0);  // up wins
    sendAndExpectLevel(std::string("C\0+C-", 5), 2.0);  // the text ends at the NUL
    EXPECT_EQ(publications(), 3);
}

// 100 bytes are three messages of 40, 40 and 20 bytes, each read on its own, in order; a mark split
// by the boundary between two reads counts for neither.
TEST_F(RemoteControlTest, ALongMessageIsReadAsSeveralMessagesInOrder) {
    std::string bytes(100, '.');
    bytes.replace(5, 2, "C+");   // first read
    bytes.replace(39, 2, "C-");  // split between the first and the second read
    bytes.replace(50, 2, "C+");  // second read
    bytes.replace(90, 2, "C+");  // third read
    send(bytes);
    EXPECT_TRUE(waitFor([&] { return state.levelL == 4.0; })) << "L is " << state.levelL;
    pumpEvents(300);
    EXPECT_EQ(state.levelL, 4.0);
    EXPECT_EQ(publications(), 3);
}

TEST_F(RemoteControlTest, MessagesAtTheLimitStillArrive) {
    spinDown(frame->coarseLevelSpin);  // L = 0, the floor
    sendAndExpectLevel("C-", 0.0);
    sendAndExpectLevel("C+", 1.0);
    EXPECT_EQ(publications(), 3);  // the step at the floor ran and published too
}

}  // namespace kova::test

namespace kova::test {

// The program is not told that the server went away; it goes on working without it.
TEST_F(RemoteControlTest, AServerThatGoesAwayLeavesTheWindowWorking) {
    sendAndExpectLevel("C+", 2.0);
    hangUp();
    pumpEvents(300);
    spinUp(frame->coarseLevelSpin);
    EXPECT_EQ(state.levelL, 3.0);
    EXPECT_EQ(publications(), 2);
}

}  // namespace kova::test

namespace kova::test {

namespace {

// A server that listens on the port but whose connection queue is full: the system drops the
// program's connection request and would retry it for minutes.
class FullQueueTest : public FrameTest {
protected:
    void SetUp() override {
        listenOnRemoteControlPort(listener_, 0);
        if (HasFatalFailure()) return;
        // One waiting connection fills a queue of length 0; nobody accepts it.
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = remoteControlAddress();
        ASSERT_EQ(::connect(filler_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // Should the attempt not be bounded, the queue is emptied after a while, so that the
        // program's next retry connects and the test fails instead of waiting for the system.
        watchdog_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!built_.wait_for(lock, std::chrono::seconds(30), [this] { return frameBuilt_; }))
                accepted_ = ::accept(listener_, nullptr, nullptr);
        });
        FrameTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frameBuilt_ = true;
        }
        built_.notify_all();
        watchdog_.join();
    }
    void TearDown() override {
        if (watchdog_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                frameBuilt_ = true;
            }
            built_.notify_all();
            watchdog_.join();
        }
        for (int fd : {accepted_, filler_, listener_})
            if (fd >= 0) ::close(fd);
        FrameTest::TearDown();
    }

private:
    int listener_ = -1;
    int filler_ = -1;
    int accepted_ = -1;
    std::thread watchdog_;
    std::mutex mutex_;
    std::condition_variable built_;
    bool frameBuilt_ = false;
};

}  // namespace

// The one attempt is bounded: the window opens, the log says the connection failed, and the
// window works without remote control.
TEST_F(FullQueueTest, AServerThatDoesNotAnswerDoesNotHoldTheWindow) {
    EXPECT_EQ(runLogText(), "Could not connect to Remote Control Server");
    spinUp(frame->coarseLevelSpin);
    EXPECT_EQ(state.levelL, 2.0);
    EXPECT_EQ(publications(), 1);
}

}  // namespace kova::test
