#include "LoopbackClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace kova::test {

int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

PromptConsole::PromptConsole(int port, int answerWaitMs) : fd_(connectLoopback(port)), answerWaitMs_(answerWaitMs) {
    if (connected()) greeting_ = readToPrompt();
}

PromptConsole::~PromptConsole() {
    if (fd_ >= 0) ::close(fd_);
}

std::string PromptConsole::ask(const std::string& command) {
    const std::string line = command + "\n";
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return {};
    return readToPrompt();
}

std::string PromptConsole::readToPrompt() {
    std::string answer;
    // Each pass counts as 50 ms, even one that receives data at once: a limit of 200 allows four
    // polls.
    for (int waited = 0; waited < answerWaitMs_; waited += 50) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
        // Tested on the collected text, so a prompt split between two receives is still
        // recognised.
        if (answer.size() >= 2 && answer.compare(answer.size() - 2, 2, "> ") == 0) break;
    }
    return answer;
}

}  // namespace kova::test
