// The display check: an X server that accepts a connection and never answers must not block.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform.h"

namespace {

// A listening TCP socket on 127.0.0.1 at an X display port (6000 + display), or none.
struct FakeDisplay {
    int listener = -1;
    int number = -1;

    FakeDisplay() {
        // Tries ports 6060 to 6099 and keeps the first that both binds and listens. If none does,
        // listener and number stay -1, so tests check listener before using name().
        for (int candidate = 60; candidate < 100 && listener < 0; ++candidate) {
            const int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(6000 + candidate));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(s, 4) == 0) {
                listener = s;
                number = candidate;
            } else {
                close(s);
            }
        }
    }
    ~FakeDisplay() {
        if (listener >= 0) close(listener);
    }
    std::string name() const { return "127.0.0.1:" + std::to_string(number); }
};

TEST(DisplayProbeTest, AServerThatNeverAnswersCountsAsNoDisplay) {
    FakeDisplay silent;  // the kernel completes connections to it, nobody replies
    ASSERT_GE(silent.listener, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::displayAnswers(silent.name().c_str(), 200));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(DisplayProbeTest, AServerThatAnswersCounts) {
    FakeDisplay server;
    ASSERT_GE(server.listener, 0);
    // The reply has to come from a second thread, because displayAnswers occupies this one until
    // it has its result.
    std::thread answer([&] {
        const int client = accept(server.listener, nullptr, nullptr);
        char setup[12];
        // MSG_WAITALL gathers the 12-byte fixed part of the X11 setup request even if it arrives
        // in pieces.
        if (client >= 0 && recv(client, setup, sizeof setup, MSG_WAITALL) == 12) {
            const char refused[8] = {0, 0, 11, 0, 0, 0, 0, 0};  // "failed": an answer all the same
            send(client, refused, sizeof refused, 0);
        }
        if (client >= 0) close(client);
    });
    // EXPECT rather than ASSERT, since returning early would destroy a joinable thread and
    // terminate the program.
    EXPECT_TRUE(platform::displayAnswers(server.name().c_str(), 2000));
    // Must finish before server is destroyed, as the lambda holds it by reference.
    answer.join();
}

TEST(DisplayProbeTest, NamesWithoutAServerOrMalformedAreNoDisplay) {
    int closedPort = -1;
    {
        // Leaving this block closes the listener, so the saved number names a port that was just
        // free to bind and now has no listener.
        FakeDisplay gone;
        closedPort = gone.number;
    }
    for (const std::string& name : {"127.0.0.1:" + std::to_string(closedPort), std::string("nonsense"),
                                    std::string(":x"), std::string(":"), std::string("unix:99999")})
        EXPECT_FALSE(platform::displayAnswers(name.c_str(), 200)) << name;
    // Kept out of the loop because a std::string cannot hold a null pointer.
    EXPECT_FALSE(platform::displayAnswers(nullptr, 200));
}

}  // namespace
