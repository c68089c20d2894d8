// The remote-control link over real loopback sockets, with a clock of the test's own: messages cut as
// reads of at most 40 bytes would take them, the server's loss said after what it sent, attempts at
// most once a second while down, the link's return said once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/commands/RemoteControlLink.h"

namespace kova {
namespace {

// A remote-control server on a free port of the loopback, listening only when asked to.
class FakeRemoteServer {
public:
    FakeRemoteServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~FakeRemoteServer() {
        hangUp();
        ::close(listener_);
    }
    unsigned short port() const { return port_; }
    void listen() { ASSERT_EQ(::listen(listener_, 4), 0); }
    bool waiting() const {
        pollfd p{listener_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    bool accept() {
        if (!waiting()) return false;
        hangUp();
        client_ = ::accept(listener_, nullptr, nullptr);
        return client_ >= 0;
    }
    void write(const std::string& bytes) {
        ASSERT_EQ(::write(client_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void hangUp() {
        if (client_ >= 0) ::close(client_);
        client_ = -1;
    }

private:
    int listener_ = -1;
    int client_ = -1;
    unsigned short port_ = 0;
};

struct AllHeard {
    std::vector<RemoteAction> actions;
    std::vector<std::string> notices;  // "!" before a problem
};

// Services the link at one time until the condition holds (a few real milliseconds for the loopback
// to move).
template <typename Condition>
AllHeard serviceUntil(RemoteControlLink& link, int64_t nowMs, Condition condition) {
    AllHeard all;
    for (int i = 0; i < 4000; ++i) {  // 20 s at most: the bound only limits a failing test
        const RemoteControlLink::Heard heard = link.service(nowMs);
        all.actions.insert(all.actions.end(), heard.actions.begin(), heard.actions.end());
        if (!heard.notice.empty()) all.notices.push_back((heard.problem ? "!" : "") + heard.notice);
        if (condition(all)) break;
        ::usleep(5000);
    }
    return all;
}

using enum RemoteAction;

TEST(RemoteControlLinkTest, MessagesAreCutAsReadsOfFortyBytesAndTheLossComesAfterThem) {
    FakeRemoteServer server;
    server.listen();
    RemoteControlLink link(server.port());
    ASSERT_TRUE(link.connectNow(2000, 0));
    ASSERT_TRUE(server.accept());
    EXPECT_GE(link.descriptor(), 0);
    EXPECT_FALSE(link.connecting());

    // 100 bytes: 40, 40 and 20; a mark split by a cut counts for neither message.
    std::string bytes(100, '.');
    bytes.replace(5, 2, "C-");
    bytes.replace(39, 2, "C+");
    bytes.replace(90, 2, "C+");
    server.write(bytes);
    AllHeard heard = serviceUntil(link, 10, [](const AllHeard& h) { return h.actions.size() == 3; });
    EXPECT_EQ(heard.actions, (std::vector<RemoteAction>{stepDown, none, stepUp}));
    EXPECT_TRUE(heard.notices.empty());

    server.write("C+");
    server.hangUp();
    heard = serviceUntil(link, 20, [&](const AllHeard&) { return !link.connected(); });
    EXPECT_EQ(heard.actions, std::vector<RemoteAction>{stepUp});
    EXPECT_EQ(heard.notices, std::vector<std::string>{std::string("!") + kRemoteLostLine});
    EXPECT_LT(link.descriptor(), 0);

    // Tried again a second after the loss was seen, and said once when back.
    EXPECT_TRUE(link.service(1019).notice.empty());
    EXPECT_FALSE(server.waiting());
    heard = serviceUntil(link, 1020, [&](const AllHeard&) { return link.connected(); });
    EXPECT_EQ(heard.notices, std::vector<std::string>{kRemoteBackLine});
    ASSERT_TRUE(server.accept());
    server.write(" 01 C+");
    heard = serviceUntil(link, 1030, [](const AllHeard& h) { return !h.actions.empty(); });
    EXPECT_EQ(heard.actions, std::vector<RemoteAction>{none});
    EXPECT_TRUE(heard.notices.empty());
}

TEST(RemoteControlLinkTest, AServerStartedLaterIsReachedAtMostOnceASecondAndSaidOnce) {
    FakeRemoteServer server;  // bound, not yet listening: attempts are refused
    RemoteControlLink link(server.port());
    EXPECT_FALSE(link.connectNow(500, 0));
    server.listen();
    EXPECT_TRUE(link.service(999).notice.empty());
    EXPECT_FALSE(server.waiting());  // no attempt within the second
    const AllHeard heard = serviceUntil(link, 1000, [&](const AllHeard&) { return link.connected(); });
    EXPECT_EQ(heard.notices, std::vector<std::string>{kRemoteMadeLine});
    EXPECT_TRUE(server.accept());
    EXPECT_TRUE(link.service(5000).notice.empty());
    EXPECT_TRUE(link.connected());
}

}  // namespace
}  // namespace kova
