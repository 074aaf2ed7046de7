// Two processes in lockstep: tests/netplay/peer/qvnetpeer as host and joiner on 127.0.0.1, each
// a headless XL with the real glue, coordinator and input application and an input script of its
// own, stepped by this test on one clock through their standard input. Every wait is bounded.

#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace netpeer_test {

class Peer {
public:
    explicit Peer(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        mPid = fork();
        if (mPid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            const std::string program = QVTestBuildPath("tests/qvnetpeer");
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        mIn = fdopen(in[1], "w");
        mOut = out[0];
    }
    ~Peer() {
        if (mIn) {
            fputs("quit\n", mIn);
            fclose(mIn);
        }
        if (mPid > 0) {
            for (int i = 0; i < 100; ++i) {
                if (waitpid(mPid, nullptr, WNOHANG) == mPid) {
                    mPid = -1;
                    break;
                }
                usleep(50000);
            }
            if (mPid > 0) {
                kill(mPid, SIGKILL);
                waitpid(mPid, nullptr, 0);
            }
        }
        if (mOut >= 0)
            close(mOut);
    }
    // A line of output; empty after 20 s without one or at the end.
    std::string ReadLine() {
        for (;;) {
            const size_t nl = mBuffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = mBuffer.substr(0, nl);
                mBuffer.erase(0, nl + 1);
                return line;
            }
            pollfd p{mOut, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0)
                return "";
            char buf[4096];
            const ssize_t n = read(mOut, buf, sizeof buf);
            if (n <= 0)
                return "";
            mBuffer.append(buf, (size_t)n);
        }
    }
    // One pass at `now`: the frames it ran go into frames; the side's UI phase, -1 on failure.
    int Step(uint64 now, std::map<uint32, std::string>& frames, std::vector<uint32>* desyncs = nullptr) {
        fprintf(mIn, "step %llu\n", (unsigned long long)now);
        fflush(mIn);
        for (;;) {
            const std::string line = ReadLine();
            unsigned frame = 0, phase = 0;
            char rest[64];
            if (sscanf(line.c_str(), "frame %u %63[^\n]", &frame, rest) == 2)
                frames[frame] = rest;  // a frame run again after a resync replaces the first run
            else if (sscanf(line.c_str(), "desync %u", &frame) == 1) {
                if (desyncs)
                    desyncs->push_back(frame);
            }
            else if (sscanf(line.c_str(), "ok %u", &phase) == 1)
                return (int)phase;
            else
                return -1;
        }
    }
    bool ok() const { return mPid > 0 && mIn && mOut >= 0; }

private:
    pid_t mPid = -1;
    FILE* mIn = nullptr;
    int mOut = -1;
    std::string mBuffer;
};

TEST(NetplayTwoProcesses, HostAndJoinerRunThreeThousandSixHundredEqualFrames) {
    Peer host({"--host", "--seed", "11"});
    ASSERT_TRUE(host.ok());
    const std::string first = host.ReadLine();
    unsigned port = 0;
    ASSERT_EQ(sscanf(first.c_str(), "port %u", &port), 1) << first;
    Peer joiner({"--join", std::to_string(port), "--seed", "22"});
    ASSERT_TRUE(joiner.ok());
    std::map<uint32, std::string> hf, jf;
    uint64 now = 100000;
    for (int i = 0; i < 40000 && (hf.size() < 3600 || jf.size() < 3600); ++i) {
        now += 4;
        ASSERT_GE(host.Step(now, hf), 0);
        ASSERT_GE(joiner.Step(now, jf), 0);
    }
    ASSERT_GE(hf.size(), 3600u);
    ASSERT_GE(jf.size(), 3600u);
    size_t same = 0;
    for (uint32 f = 0; f < 3600; ++f) {
        ASSERT_EQ(hf[f], jf[f]) << "frame " << f;
        ++same;
    }
    EXPECT_EQ(same, 3600u);
    // The state changes as the scripts play: not one hash all along.
    EXPECT_NE(hf[100], hf[3500]);
}

// A byte of the joiner's memory altered after frame 600: the desync is found within the input
// delay (3) + 2 frames, resynced, and the two run equal frames again; four such within a minute
// end the session on both sides as Desynced.
TEST(NetplayTwoProcesses, APokedJoinerIsResyncedAndFourPokesEndTheSession) {
    {
        Peer host({"--host", "--seed", "11"});
        const std::string first = host.ReadLine();
        unsigned port = 0;
        ASSERT_EQ(sscanf(first.c_str(), "port %u", &port), 1) << first;
        Peer joiner({"--join", std::to_string(port), "--seed", "22", "--poke", "600", "0x0600", "0xA5"});
        std::map<uint32, std::string> hf, jf;
        std::vector<uint32> hd, jd;
        uint64 now = 100000;
        for (int i = 0; i < 40000 && (hf.size() < 1500 || jf.size() < 1500); ++i) {
            now += 4;
            ASSERT_GE(host.Step(now, hf, &hd), 0);
            ASSERT_GE(joiner.Step(now, jf, &jd), 0);
        }
        ASSERT_FALSE(hd.empty());
        EXPECT_GE(hd[0], 600u);
        EXPECT_LE(hd[0], 600u + 3 + 2);
        for (uint32 f = 0; f < 600; ++f)  // the line of 600 holds the altered state
            ASSERT_EQ(hf[f], jf[f]) << "frame " << f;
        for (uint32 f = 700; f < 1500; ++f)
            ASSERT_EQ(hf[f], jf[f]) << "frame " << f;
    }
    Peer host({"--host", "--seed", "11"});
    const std::string first = host.ReadLine();
    unsigned port = 0;
    ASSERT_EQ(sscanf(first.c_str(), "port %u", &port), 1) << first;
    Peer joiner({"--join", std::to_string(port), "--seed", "22", "--poke", "300", "0x0600", "0x11", "--poke", "400",
                 "0x0601", "0x22", "--poke", "500", "0x0602", "0x33", "--poke", "600", "0x0603", "0x44"});
    std::map<uint32, std::string> hf, jf;
    uint64 now = 100000;
    // A finished session's phase is readable for one poll: each side's is noted when seen.
    bool hostDesynced = false, joinerDesynced = false;
    for (int i = 0; i < 40000 && !(hostDesynced && joinerDesynced); ++i) {
        now += 4;
        const int hp = host.Step(now, hf);
        const int jp = joiner.Step(now, jf);
        ASSERT_GE(hp, 0);
        ASSERT_GE(jp, 0);
        hostDesynced |= hp == 9;
        joinerDesynced |= jp == 9;
    }
    EXPECT_TRUE(hostDesynced);
    EXPECT_TRUE(joinerDesynced);
}

}  // namespace netpeer_test
