// The impaired network of tests/netplay/impair_relay.py (the lobby relay and a lossy, delaying,
// reordering UDP proxy on 127.0.0.1, on the test's clock), started for one test and told the
// time before every step. Every wait for the script's answer is bounded.
#pragma once

#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <base/types.h>

namespace QVNetplayTest {

class ImpairedNet {
public:
    ImpairedNet(const std::string& options, uint32 seed) {
        const std::string cmd = std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) +
                                "/impair_relay.py' --deadline 300 --seed " + std::to_string(seed) + " " + options;
        mPipe = popen(cmd.c_str(), "r");
        if (!mPipe)
            return;
        char line[256] = {};
        if (!fgets(line, sizeof line, mPipe))
            return;
        unsigned ctl = 0, relay = 0, proxy = 0;
        if (sscanf(line, "ready ctl=%u relay=%u proxy=%u", &ctl, &relay, &proxy) != 3)
            return;
        relayPort = (uint16)relay;
        proxyPort = (uint16)proxy;
        mSocket = socket(AF_INET, SOCK_DGRAM, 0);
        timeval tv{5, 0};  // a bound on every wait for the script's answer
        setsockopt(mSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        mCtl.sin_family = AF_INET;
        mCtl.sin_port = htons((uint16)ctl);
        mCtl.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ready = true;
    }
    ~ImpairedNet() {
        // The script ends on "quit" (answered or not) or by its own deadline.
        if (mSocket >= 0) {
            sendto(mSocket, "quit", 4, 0, (const sockaddr*)&mCtl, sizeof mCtl);
            close(mSocket);
        }
        if (mPipe)
            pclose(mPipe);
    }
    std::string Command(const std::string& text) {
        sendto(mSocket, text.data(), text.size(), 0, (const sockaddr*)&mCtl, sizeof mCtl);
        char reply[512];
        const ssize_t n = recv(mSocket, reply, sizeof reply - 1, 0);
        if (n <= 0) {
            ADD_FAILURE() << "no answer from impair_relay.py to \"" << text << "\"";
            ready = false;
            return "";
        }
        reply[n] = 0;
        return reply;
    }
    bool Tick(uint64 now) { return ready && Command("tick " + std::to_string(now)).rfind("ok ", 0) == 0; }
    void Silence(const char* service, bool on) { Command(std::string("silence ") + service + (on ? " 1" : " 0")); }

    static std::string Impair(double loss, int delay, int jitter, double reorder, double dup = 0.0,
                              double burst = 0.0, int burstLen = 0) {
        char one[256];
        snprintf(one, sizeof one,
                 "{\"loss\": %.3f, \"delay\": %d, \"jitter\": %d, \"reorder\": %.3f, \"dup\": %.3f, \"burst\": %.3f, "
                 "\"burst_len\": %d}",
                 loss, delay, jitter, reorder, dup, burst, burstLen);
        return std::string("--config '{\"hj\": ") + one + ", \"jh\": " + one + "}'";
    }

    bool ready = false;
    uint16 relayPort = 0;
    uint16 proxyPort = 0;

private:
    FILE* mPipe = nullptr;
    int mSocket = -1;
    sockaddr_in mCtl{};
};

}  // namespace QVNetplayTest
