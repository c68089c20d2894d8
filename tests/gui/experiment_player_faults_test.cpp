// The player link when the player misbehaves, with real sockets on the player's port: a listener
// whose connection queue is full (the connect attempt is bounded and reported), and a player that
// resets the connection mid-run (the loss said once in the status view, each trial without its
// commands said in red; the trials and records go on).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <vector>

#include "ExperimentFixture.h"

namespace kova::test {
namespace {

// A listener on 127.0.0.1:kPlayerPort that never accepts by itself.
class QuietListener {
public:
    QuietListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd_, address(), sizeof address_) != 0 || ::listen(fd_, 0) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~QuietListener() {
        for (int fd : clients_) ::close(fd);
        if (fd_ >= 0) ::close(fd_);
    }
    bool listening() const { return fd_ >= 0; }
    // Connections that fill the queue, so that further attempts get no answer.
    void fillQueue() {
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, address(), sizeof address_);
            clients_.push_back(fd);
        }
    }
    // Takes the waiting connection and resets it, and listens no more: the player has gone, so the
    // editor's attempts to connect again are refused however long the test takes.
    bool resetNextConnectionAndGo() {
        const int fd = ::accept(fd_, nullptr, nullptr);
        if (fd < 0) return false;
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd);
        ::close(fd_);
        fd_ = -1;
        return true;
    }

private:
    const sockaddr* address() {
        address_.sin_family = AF_INET;
        address_.sin_port = htons(kPlayerPort);
        address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return reinterpret_cast<const sockaddr*>(&address_);
    }
    sockaddr_in address_{};
    int fd_ = -1;
    std::vector<int> clients_;
};

class FullQueuePlayerTest : public ExperimentTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(listener.listening());
        listener.fillQueue();
        ExperimentTest::SetUp();  // builds the window: its connect attempt meets the full queue
    }
    QuietListener listener;
};

TEST_F(FullQueuePlayerTest, AnUnansweredConnectIsGivenUpAndReported) {
    EXPECT_EQ(statusText(), std::string("Entered Experimental mode.\n") + kPlayerNotConnectedLine);
}

class ResettingPlayerTest : public ExperimentTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(listener.listening());
        ExperimentTest::SetUp();
    }
    QuietListener listener;
};

TEST_F(ResettingPlayerTest, ALostPlayerIsSaidOnceAndTheTrialsGoOn) {
    ASSERT_EQ(statusText(), std::string("Entered Experimental mode.\n") + kPlayerConnectedLine);
    ASSERT_TRUE(listener.resetNextConnectionAndGo());
    enterSubject("S05", "2");
    for (int i = 0; i < 3; ++i) {
        proceed();
        pumpEvents(50);
    }
    const std::string status = statusText();
    // Seen when the reset arrives or when the first command meets it, whichever comes first.
    EXPECT_EQ(countOf(status, "Lost the connection to VLC: "), 1) << status;
    for (int trial = 1; trial <= 3; ++trial) {
        // Appended, not added: GCC 14 misreads `"..." + std::to_string(n) + "..."` here (-Warray-bounds).
        const std::string line =
            std::string("Trial ").append(std::to_string(trial)).append(": the commands did not reach VLC (");
        EXPECT_EQ(countOf(status, line), 1) << status;
    }
    EXPECT_EQ(panel()->trialFlow->run().trialNumber, 3);
    EXPECT_EQ(countOf(resultsText(), "\nn="), 3) << resultsText();
}

}  // namespace
}  // namespace kova::test
