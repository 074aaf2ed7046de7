// Peers on 127.0.0.1 and ::1 for the modem tests: free ports, listening and calling sockets,
// and the Python peers beside the tests (echoserver.py, telnetpeer.py), which print their port
// on their first line.
#pragma once

#include "support/testpaths.h"

#include <base/types.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace loopbackpeers {

// A listening socket on 127.0.0.1; port 0 takes any free one, and port returns it.
inline int Listener(uint32& port, int backlog = 1) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons((uint16)port);
    EXPECT_EQ(bind(fd, (sockaddr*)&sa, sizeof sa), 0);
    EXPECT_EQ(listen(fd, backlog), 0);
    socklen_t len = sizeof sa;
    getsockname(fd, (sockaddr*)&sa, &len);
    port = ntohs(sa.sin_port);
    return fd;
}

// A port free on 127.0.0.1 a moment ago.
inline uint32 FreePort() {
    uint32 port = 0;
    close(Listener(port));
    return port;
}

// Connects to a port on 127.0.0.1 or ::1, retrying for two seconds while it is being set up.
inline int ConnectTo(uint32 port, int family = AF_INET) {
    for (int tries = 0; tries < 200; ++tries) {
        const int fd = socket(family, SOCK_STREAM, 0);
        int r;
        if (family == AF_INET) {
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sa.sin_port = htons((uint16)port);
            r = connect(fd, (sockaddr*)&sa, sizeof sa);
        } else {
            sockaddr_in6 sa{};
            sa.sin6_family = AF_INET6;
            sa.sin6_addr = in6addr_loopback;
            sa.sin6_port = htons((uint16)port);
            r = connect(fd, (sockaddr*)&sa, sizeof sa);
        }
        if (r == 0)
            return fd;
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "cannot connect to port " << port;
    return -1;
}

// A line of a child's output, without its end, or what came within the time.
inline std::string ReadLine(FILE* f, int limitMs = 10000) {
    std::string line;
    const int fd = fileno(f);
    while (true) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, limitMs) != 1)
            return line;
        char c;
        if (read(fd, &c, 1) != 1 || c == '\n')
            return line;
        line += c;
    }
}

// One of the Python peers beside the tests, started with its arguments; mPort is its first line.
struct PythonPeer {
    FILE* mpFile = nullptr;
    std::string mPort;

    PythonPeer(const char* script, const std::string& args = "") {
        const std::string cmd = std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/" + script + " " + args;
        mpFile = popen(cmd.c_str(), "r");
        if (mpFile)
            mPort = ReadLine(mpFile);
        EXPECT_FALSE(mPort.empty()) << cmd;
    }
    ~PythonPeer() {
        if (mpFile)
            pclose(mpFile);
    }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;
};

}  // namespace loopbackpeers
