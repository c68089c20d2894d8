// The player link over real loopback sockets, with a clock of the test's own: tried again at most
// once a second while down, its loss and return said once each, the player's answers taken as whole
// lines, and commands sent whole: a link that breaks on a line (a player that stopped reading) is
// closed, and a link made again starts with the next whole command.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/experiment/PlayerConnection.h"

namespace kova {
namespace {

// A player's port on a free port of the loopback: accepts when asked, reads and writes what it is told.
class FakePlayerPort {
public:
    FakePlayerPort() { listen(0); }
    ~FakePlayerPort() {
        hangUp();
        if (listener_ >= 0) ::close(listener_);
    }
    // On 127.0.0.1:port (0: a free one), taken again at once after a close.
    void listen(int port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
        ASSERT_EQ(::listen(listener_, 4), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    void stopListening() {
        ::close(listener_);
        listener_ = -1;
    }
    unsigned short port() const { return static_cast<unsigned short>(port_); }
    bool waiting() const {
        pollfd p{listener_, POLLIN, 0};
        return listener_ >= 0 && ::poll(&p, 1, 0) == 1;
    }
    bool accept() {
        if (!waiting()) return false;
        hangUp();
        client_ = ::accept(listener_, nullptr, nullptr);
        return client_ >= 0;
    }
    void write(const std::string& text) { ASSERT_EQ(::write(client_, text.data(), text.size()), ssize_t(text.size())); }
    std::string read() {
        std::string got;
        char bytes[65536];
        for (ssize_t n; (n = ::recv(client_, bytes, sizeof bytes, MSG_DONTWAIT)) > 0;) got.append(bytes, std::size_t(n));
        return got;
    }
    void hangUp() {
        if (client_ >= 0) ::close(client_);
        client_ = -1;
    }

private:
    int listener_ = -1;
    int client_ = -1;
    int port_ = 0;
};

std::vector<std::string> lines(const PlayerConnection::Heard& heard) {
    std::vector<std::string> said;
    for (const PlayerConnection::Said& s : heard.said) said.push_back((s.problem ? "!" : "") + s.line);
    return said;
}

// Services the link until the condition holds (a few real milliseconds for the loopback to move).
template <typename Condition>
PlayerConnection::Heard serviceUntil(PlayerConnection& link, int64_t nowMs, Condition condition) {
    PlayerConnection::Heard all;
    for (int i = 0; i < 4000; ++i) {  // 20 s at most: the bound only limits a failing test
        PlayerConnection::Heard heard = link.service(nowMs);
        all.said.insert(all.said.end(), heard.said.begin(), heard.said.end());
        all.answers.insert(all.answers.end(), heard.answers.begin(), heard.answers.end());
        if (condition(all)) break;
        ::usleep(5000);
    }
    return all;
}

TEST(PlayerConnectionTest, APlayerStartedLaterIsReachedAtMostOnceASecondAndSaidOnce) {
    FakePlayerPort player;
    const unsigned short port = player.port();
    player.stopListening();
    PlayerConnection link(port);
    EXPECT_FALSE(link.connectNow(100, 0));
    EXPECT_EQ(link.sendCommand("stop\n"), PlayerLinkError::notConnected);
    player.listen(port);
    EXPECT_TRUE(lines(link.service(500)).empty());
    EXPECT_FALSE(player.waiting());  // no attempt within the second
    EXPECT_EQ(lines(serviceUntil(link, 1000, [&](auto&) { return link.connected(); })),
              std::vector<std::string>{kPlayerConnectedLine});
    EXPECT_TRUE(player.accept());
}

TEST(PlayerConnectionTest, AnswersAreWholeLinesAndALostLinkComesBackWithWholeCommands) {
    FakePlayerPort player;
    PlayerConnection link(player.port());
    ASSERT_TRUE(link.connectNow(2000, 0));
    ASSERT_TRUE(player.accept());
    player.write("KOVA player stand-in\n> add: cannot open C:/video/10.VOB: No such");
    auto heard = serviceUntil(link, 100, [](auto& h) { return !h.answers.empty(); });
    EXPECT_EQ(heard.answers, std::vector<std::string>{"KOVA player stand-in"});
    player.write(" file or directory\n> ");
    heard = serviceUntil(link, 200, [](auto& h) { return !h.answers.empty(); });
    EXPECT_EQ(heard.answers, std::vector<std::string>{"> add: cannot open C:/video/10.VOB: No such file or directory"});
    EXPECT_FALSE(link.sendCommand("stop\n"));
    ::usleep(20000);
    EXPECT_EQ(player.read(), "stop\n");

    player.hangUp();
    heard = serviceUntil(link, 300, [&](auto&) { return !link.connected(); });
    EXPECT_EQ(lines(heard), std::vector<std::string>{"!Lost the connection to VLC: the player closed the connection\n"});
    EXPECT_EQ(link.sendCommand("add C:/video/21.VOB\n"), PlayerLinkError::notConnected);
    heard = serviceUntil(link, 1300, [&](auto&) { return link.connected(); });
    EXPECT_EQ(lines(heard), std::vector<std::string>{kPlayerBackLine});
    ASSERT_TRUE(player.accept());
    EXPECT_FALSE(link.sendCommand("pause\n"));
    ::usleep(20000);
    EXPECT_EQ(player.read(), "pause\n");  // nothing of the line sent while down
}

TEST(PlayerConnectionTest, APlayerThatStopsReadingLosesTheLinkAndTheNextLinkStartsClean) {
    FakePlayerPort player;
    PlayerConnection link(player.port());
    ASSERT_TRUE(link.connectNow(2000, 0));
    ASSERT_TRUE(player.accept());
    std::error_code error;
    for (int i = 0; i < 10'000'000 && !error; ++i) error = link.sendCommand("add C:/video/21.VOB\n");
    EXPECT_TRUE(error);
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(lines(link.service(10)).size(), 1u);  // the loss, said once
    EXPECT_TRUE(lines(link.service(20)).empty());
    serviceUntil(link, 2000, [&](auto&) { return link.connected(); });
    ASSERT_TRUE(player.accept());
    EXPECT_FALSE(link.sendCommand("play\n"));
    ::usleep(20000);
    EXPECT_EQ(player.read(), "play\n");
}

}  // namespace
}  // namespace kova
