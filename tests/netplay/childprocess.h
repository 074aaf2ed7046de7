// A program run by a test with its standard output on a pipe: the test reads the lines it
// announces (its ports) and the object ends it by its process id when it goes.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qvnetplaytest {

// A UDP port that was free a moment ago (bound on the wildcard address, then released).
inline uint16_t FreeUdpPort() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    bind(s, (sockaddr*)&a, sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, (sockaddr*)&a, &len);
    close(s);
    return ntohs(a.sin_port);
}

// A program of the build's tools folder, found beside the test binary's folder.
inline std::string BuildToolPath(const char* name) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return name;
    std::string dir(self, (size_t)n);
    dir = dir.substr(0, dir.rfind('/'));
    return dir.substr(0, dir.rfind('/')) + "/tools/" + name;
}

class ChildProcess {
public:
    // `env` entries ("NAME=value") are added to the child's environment.
    explicit ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        mPid = fork();
        if (mPid == 0) {
            // The program ends with the test process, however that ends, and holds none of its
            // descriptors: a leftover would keep the test runner's output pipe open, and the
            // runner would wait for it until its time-out.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(fds[1], 1);
            close_range(3, ~0U, 0);
            for (const std::string& e : env)
                putenv(const_cast<char*>(e.c_str()));
            execvp(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        mOut = fds[0];
    }
    ~ChildProcess() {
        Stop();
        if (mOut >= 0)
            close(mOut);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return mPid > 0; }
    int Pid() const { return mPid; }

    // The next line of output without its line end; empty when none came within `ms`.
    std::string ReadLine(int ms = 10000) {
        for (;;) {
            const size_t nl = mBuffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = mBuffer.substr(0, nl);
                mBuffer.erase(0, nl + 1);
                return line;
            }
            pollfd p{mOut, POLLIN, 0};
            if (mOut < 0 || poll(&p, 1, ms) != 1)
                return {};
            char chunk[512];
            const ssize_t n = read(mOut, chunk, sizeof chunk);
            if (n <= 0)
                return {};
            mBuffer.append(chunk, (size_t)n);
        }
    }

    // Ends the program (SIGTERM) and reaps it; its exit status, -1 when it did not exit.
    int Stop() {
        if (mPid <= 0)
            return mStatus;
        kill(mPid, SIGTERM);
        return Wait();
    }

    // Waits for the program to end by itself.
    int Wait() {
        if (mPid <= 0)
            return mStatus;
        int status = 0;
        while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
        }
        mPid = -1;
        mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return mStatus;
    }

    // qvlobby on loopback with any free ports; false when it did not announce them.
    bool ReadLobbyPorts(uint16_t& http, uint16_t& udp) {
        const std::string line = ReadLine();
        unsigned h = 0, u = 0;
        if (sscanf(line.c_str(), "qvlobby: http=%u udp=%u", &h, &u) != 2 || !h || !u || h > 65535 || u > 65535)
            return false;
        http = (uint16_t)h;
        udp = (uint16_t)u;
        return true;
    }

private:
    int mPid = -1;
    int mOut = -1;
    int mStatus = -1;
    std::string mBuffer;
};

}  // namespace qvnetplaytest
