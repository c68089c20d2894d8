// The client side of the loopback links the tests drive: a plain connection, and a console that
// speaks to the player's text port (the real player or a stand-in) command by command.
#pragma once

#include <string>

namespace kova::test {

// A blocking TCP connection to 127.0.0.1:port; -1 when nothing accepts there.
int connectLoopback(int port);

// A console on a player's text port: a command line, then its answer up to the next "> " prompt.
class PromptConsole {
public:
    // Connects and reads the greeting; answerWaitMs bounds the wait for each answer's prompt.
    PromptConsole(int port, int answerWaitMs);
    ~PromptConsole();
    PromptConsole(const PromptConsole&) = delete;
    PromptConsole& operator=(const PromptConsole&) = delete;

    bool connected() const { return fd_ >= 0; }
    // What the port said on connecting, up to and with its first prompt.
    const std::string& greeting() const { return greeting_; }
    // The answer to command (sent with a line feed), with its prompt; "" when it could not be sent.
    std::string ask(const std::string& command);

private:
    std::string readToPrompt();

    int fd_ = -1;
    int answerWaitMs_;
    std::string greeting_;
};

}  // namespace kova::test
