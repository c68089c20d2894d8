// The remote-control client against a real server socket on the fixed port of the protocol.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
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
    // Takes the window's next connection, waiting for it with the event loop running.
    bool acceptAgain() {
        return waitFor([&] {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 0) != 1) return false;
            connection_ = ::accept(listener_, nullptr, nullptr);
            return connection_ >= 0;
        });
    }
    std::string statusLine() const { return frame->statusLineText().utf8_string(); }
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
    EXPECT_EQ(frame->controls().levelIntegerLabel->GetLabel(), "2");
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
    spinDown(frame->controls().coarseLevelSpin);  // L = 0, the floor
    sendAndExpectLevel("C-", 0.0);
    sendAndExpectLevel("C+", 1.0);
    EXPECT_EQ(publications(), 3);  // the step at the floor ran and published too
}

}  // namespace kova::test

namespace kova::test {

// The server goes away: the window says so on its status line (never in the run log), works on
// without it, tries again in the background and says when the link is back; steps then arrive again.
TEST_F(RemoteControlTest, AServerThatGoesAwayIsSaidAndTheLinkComesBack) {
    sendAndExpectLevel("C+", 2.0);
    hangUp();
    EXPECT_TRUE(waitFor([&] { return !frame->remoteConnected(); }));
    EXPECT_EQ(statusLine(), "Lost the connection to the remote control server; trying again every second");
    spinUp(frame->controls().coarseLevelSpin);
    EXPECT_EQ(state.levelL, 3.0);
    ASSERT_TRUE(acceptAgain());
    EXPECT_TRUE(waitFor([&] { return frame->remoteConnected(); }));
    EXPECT_EQ(statusLine(), "Connected to the remote control server again");
    sendAndExpectLevel("C-", 2.0);
    EXPECT_EQ(runLogText(), "Successfully connected to Remote Control ServerWrote Values\nWrote Values\nWrote Values\n");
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

// The first attempt is bounded: the window opens, the log says the connection failed, and the
// window works without remote control.
TEST_F(FullQueueTest, AServerThatDoesNotAnswerDoesNotHoldTheWindow) {
    EXPECT_EQ(runLogText(), "Could not connect to Remote Control Server");
    spinUp(frame->controls().coarseLevelSpin);
    EXPECT_EQ(state.levelL, 2.0);
    EXPECT_EQ(publications(), 1);
}

}  // namespace kova::test

namespace kova::test {

// The server started after the window: the window connects in the background within a second or
// two, says so on its status line (the run log keeps its start-up line alone), and the steps arrive.
TEST_F(FrameTest, AServerStartedAfterTheWindowIsReachedInTheBackground) {
    EXPECT_EQ(runLogText(), "Could not connect to Remote Control Server");
    EXPECT_FALSE(frame->remoteConnected());
    int listener = -1;
    listenOnRemoteControlPort(listener, 4);
    ASSERT_GE(listener, 0);
    int connection = -1;
    EXPECT_TRUE(waitFor([&] {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 0) == 1) connection = ::accept(listener, nullptr, nullptr);
        return connection >= 0 && frame->remoteConnected();
    }));
    EXPECT_EQ(frame->statusLineText(), "Connected to the remote control server");
    ASSERT_EQ(::write(connection, "C+", 2), 2);
    EXPECT_TRUE(waitFor([&] { return state.levelL == 2.0; }));
    EXPECT_EQ(runLogText(), "Could not connect to Remote Control ServerWrote Values\n");
    ::close(connection);
    ::close(listener);
}

}  // namespace kova::test
