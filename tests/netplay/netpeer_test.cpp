// Two processes in lockstep: tests/netplay/peer/qvnetpeer as host and joiner on 127.0.0.1, each
// a headless XL with the real glue, coordinator and input application and an input script of its
// own, playing tests/netplay/roms/lockgame.s (a cartridge that draws every input it reads). The
// host sends the game; the joiner checks it, keeps it in its game cache and boots it from there.
// Their datagrams go through tests/netplay/impair_relay.py (the lobby relay, or a lossy,
// delaying, reordering proxy on the direct path), and this test steps the script and both
// processes on one clock through their standard input. Every wait is bounded.

#include "impairednet.h"

#include <netplay/netplayprofile.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace netpeer_test {

using QVNetplayTest::ImpairedNet;

const char* const kSessionHex = "c00d1e55090807060504030201a0abcd";

std::string GamePath() { return QVTestBuildPath("tests/roms/lockgame.rom"); }

class Peer {
public:
    // configHome: the settings directory's parent for this process (XDG_CONFIG_HOME), or empty.
    explicit Peer(const std::vector<std::string>& args, const std::string& configHome = "") {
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
            if (!configHome.empty())
                setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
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
    ~Peer() { Quit(); }
    // Ends the process: "quit" and a bounded wait, else SIGKILL. The lines it wrote on the way
    // out are read first.
    void Quit() {
        if (mIn) {
            fputs("quit\n", mIn);
            fclose(mIn);
            mIn = nullptr;
            for (std::string line = ReadLine(); !line.empty(); line = ReadLine())
                Take(line);
        }
        Reap();
    }
    void Kill() {
        if (mPid > 0)
            kill(mPid, SIGKILL);
        if (mIn) {
            fclose(mIn);
            mIn = nullptr;
        }
        Reap();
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
            if (mOut < 0)
                return "";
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
    // The first line that starts with prefix, log lines kept on the way; empty when none came.
    std::string ReadUntil(const std::string& prefix) {
        for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) {
            if (line.rfind(prefix, 0) == 0)
                return line;
            Take(line);
        }
        return "";
    }
    // One pass at `now`; the side's UI phase, -1 on failure.
    int Step(uint64 now) {
        fprintf(mIn, "step %llu\n", (unsigned long long)now);
        fflush(mIn);
        for (;;) {
            const std::string line = ReadLine();
            unsigned phase = 0;
            if (sscanf(line.c_str(), "ok %u", &phase) == 1)
                return (int)phase;
            if (!Take(line))
                return -1;
        }
    }
    bool ok() const { return mPid > 0 && mIn && mOut >= 0; }
    size_t CountLogs(const std::string& part) const {
        size_t n = 0;
        for (const std::string& l : logs)
            n += l.find(part) != std::string::npos;
        return n;
    }

    std::map<uint32, std::string> frames;  // a frame run again after a resync replaces the first run
    std::vector<std::string> logs, errors, others;

private:
    bool Take(const std::string& line) {
        unsigned frame = 0;
        char rest[64];
        if (sscanf(line.c_str(), "frame %u %63[^\n]", &frame, rest) == 2)
            frames[frame] = rest;
        else if (sscanf(line.c_str(), "desync %u", &frame) == 1)
            ;  // the desyncs are taken from the log, which has them all
        else if (line.rfind("log ", 0) == 0)
            logs.push_back(line.substr(4));
        else if (line.rfind("error ", 0) == 0)
            errors.push_back(line.substr(6));
        else if (!line.empty())
            others.push_back(line);
        else
            return false;
        return true;
    }
    void Reap() {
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
                mPid = -1;
            }
        }
        if (mOut >= 0) {
            close(mOut);
            mOut = -1;
        }
    }

    pid_t mPid = -1;
    FILE* mIn = nullptr;
    int mOut = -1;
    std::string mBuffer;
};

// The script and both sides, stepped on one clock.
struct Session {
    // A failed test shows the end of both sides' logs, which say what the session did.
    ~Session() {
        if (!testing::Test::HasFailure())
            return;
        for (const Peer* p : {host.get(), joiner.get()}) {
            if (!p)
                continue;
            const char* side = p == host.get() ? "host" : "joiner";
            const size_t from = p->logs.size() > 60 ? p->logs.size() - 60 : 0;
            fprintf(stderr, "--- %s: %zu frames, the last %zu of %zu log lines\n", side, p->frames.size(),
                    p->logs.size() - from, p->logs.size());
            for (size_t i = from; i < p->logs.size(); ++i)
                fprintf(stderr, "%s: %s\n", side, p->logs[i].c_str());
            for (const std::string& e : p->errors)
                fprintf(stderr, "%s error: %s\n", side, e.c_str());
            for (const std::string& o : p->others)
                fprintf(stderr, "%s other: %s\n", side, o.c_str());
        }
        if (net && net->ready)
            fprintf(stderr, "--- %s\n", net->Command("stats").c_str());
    }
    // What stopped a step: the network script, or which side.
    std::string Step() {
        now += 4;
        if (net && !net->Tick(now))
            return "the network script did not answer";
        if (host->Step(now) < 0)
            return "the host's step failed";
        if (joiner->Step(now) < 0)
            return "the joiner's step failed";
        return "";
    }
    // Steps until both sides ran n frames; a failure says where it stopped.
    testing::AssertionResult RunFrames(size_t n, int maxSteps) {
        std::string why = "out of steps";
        for (int i = 0; i < maxSteps; ++i) {
            if (host->frames.size() >= n && joiner->frames.size() >= n)
                return testing::AssertionSuccess();
            why = Step();
            if (!why.empty())
                break;
        }
        return testing::AssertionFailure() << why << " at " << now << " ms: host " << host->frames.size()
                                           << " frames, joiner " << joiner->frames.size();
    }
    // Each side keeps its settings and game cache in a directory of its own.
    std::string HostHome() const { return hostHome / ""; }
    std::string JoinerHome() const { return joinerHome / ""; }

    QVTestTempDir hostHome{"qvpeerh"}, joinerHome{"qvpeerj"};
    std::unique_ptr<ImpairedNet> net;
    std::unique_ptr<Peer> host, joiner;
    uint64 now = 100000;
};

// The frames at which the host's log says a desync was found.
std::vector<uint32> HostDesyncs(const Peer& host) {
    std::vector<uint32> frames;
    for (const std::string& l : host.logs) {
        unsigned f = 0;
        char tail[32] = {};
        if (sscanf(l.c_str(), "DESYNC detected at frame %u (role=%31[^,]", &f, tail) == 2 && !strcmp(tail, "host"))
            frames.push_back(f);
    }
    return frames;
}

unsigned HostPort(Peer& host) {
    unsigned port = 0;
    const std::string line = host.ReadUntil("port ");
    EXPECT_EQ(sscanf(line.c_str(), "port %u", &port), 1) << line;
    return port;
}

// Frames [from, to) equal on both sides; and the game really moved: many different pictures.
void ExpectSameFrames(const Peer& h, const Peer& j, uint32 from, uint32 to) {
    std::set<std::string> pictures;
    for (uint32 f = from; f < to; ++f) {
        ASSERT_TRUE(h.frames.count(f) && j.frames.count(f)) << "frame " << f;
        ASSERT_EQ(h.frames.at(f), j.frames.at(f)) << "frame " << f;
        pictures.insert(h.frames.at(f).substr(9));
    }
    EXPECT_GT(pictures.size(), (to - from) / 2);
}

TEST(NetplayTwoProcesses, ThreeThousandSixHundredEqualFramesThroughTheImpairedRelay) {
    Session s;
    s.net = std::make_unique<ImpairedNet>("--relay " + ImpairedNet::Impair(0.03, 25, 10, 0.02, 0.01), 5);
    ASSERT_TRUE(s.net->ready);
    const std::string relay = "127.0.0.1:" + std::to_string(s.net->relayPort);
    s.host = std::make_unique<Peer>(
        std::vector<std::string>{"--host", "--game", GamePath(), "--seed", "11", "--relay", relay, "--session", kSessionHex},
        s.HostHome());
    ASSERT_TRUE(s.host->ok());
    ASSERT_NE(HostPort(*s.host), 0u);
    ASSERT_TRUE(s.net->Tick(s.now));
    ASSERT_GE(s.host->Step(s.now), 0);  // the host registers with the relay first
    s.joiner = std::make_unique<Peer>(
        std::vector<std::string>{"--join-relay", relay, "--session", kSessionHex, "--seed", "22"}, s.JoinerHome());
    ASSERT_TRUE(s.joiner->ok());
    ASSERT_TRUE(s.RunFrames(3600, 200000));
    ExpectSameFrames(*s.host, *s.joiner, 0, 3600);
    EXPECT_EQ(s.host->CountLogs("frame0 breakdown (role=host)"), 1u);
    EXPECT_EQ(s.joiner->CountLogs("frame0 breakdown (role=joiner)"), 1u);
    EXPECT_EQ(s.host->CountLogs("DESYNC detected"), 0u);
    EXPECT_EQ(s.joiner->CountLogs("DESYNC detected"), 0u);
    const std::string stats = s.net->Command("stats");
    unsigned long forwarded = 0;
    ASSERT_EQ(sscanf(stats.c_str(), "stats forwarded=%lu", &forwarded), 1) << stats;
    EXPECT_GT(forwarded, 3600u);  // the session really went through the relay
}

TEST(NetplayTwoProcesses, ThreeThousandSixHundredEqualFramesThroughALossyReorderingProxy) {
    Session s;
    s.host = std::make_unique<Peer>(std::vector<std::string>{"--host", "--game", GamePath(), "--seed", "11"}, s.HostHome());
    ASSERT_TRUE(s.host->ok());
    const unsigned port = HostPort(*s.host);
    ASSERT_NE(port, 0u);
    s.net = std::make_unique<ImpairedNet>("--proxy 127.0.0.1:" + std::to_string(port) + " " +
                                              ImpairedNet::Impair(0.10, 40, 30, 0.05, 0.01, 0.01, 4),
                                          9);
    ASSERT_TRUE(s.net->ready);
    s.joiner = std::make_unique<Peer>(
        std::vector<std::string>{"--join", "127.0.0.1:" + std::to_string(s.net->proxyPort), "--seed", "22"},
        s.JoinerHome());
    ASSERT_TRUE(s.joiner->ok());
    ASSERT_TRUE(s.RunFrames(3600, 300000));
    ExpectSameFrames(*s.host, *s.joiner, 0, 3600);
    EXPECT_EQ(s.host->CountLogs("DESYNC detected"), 0u);
    EXPECT_EQ(s.joiner->CountLogs("DESYNC detected"), 0u);
    const std::string stats = s.net->Command("stats");
    unsigned long forwarded = 0, hjPassed = 0, hjDropped = 0, jhPassed = 0, jhDropped = 0;
    ASSERT_EQ(sscanf(stats.c_str(), "stats forwarded=%lu hj_passed=%lu hj_dropped=%lu jh_passed=%lu jh_dropped=%lu",
                     &forwarded, &hjPassed, &hjDropped, &jhPassed, &jhDropped),
              5);
    EXPECT_GT(hjDropped + jhDropped, (hjPassed + jhPassed) / 20);  // it really lost datagrams
}

// A session through a proxy that delays and reorders a little, the joiner altering a byte of its
// memory after the given frames.
// A proxy on the direct path to the host's port that loses, delays and reorders a little; the
// address the joiner is to use.
std::string ProxyTo(Session& s, unsigned hostPort, uint32 seed) {
    s.net = std::make_unique<ImpairedNet>(
        "--proxy 127.0.0.1:" + std::to_string(hostPort) + " " + ImpairedNet::Impair(0.02, 12, 4, 0.01), seed);
    return "127.0.0.1:" + std::to_string(s.net->proxyPort);
}

void StartPokedSession(Session& s, const std::vector<std::string>& pokes) {
    s.host = std::make_unique<Peer>(std::vector<std::string>{"--host", "--game", GamePath(), "--seed", "11"}, s.HostHome());
    std::vector<std::string> args{"--join", ProxyTo(s, HostPort(*s.host), 13), "--seed", "22"};
    args.insert(args.end(), pokes.begin(), pokes.end());
    s.joiner = std::make_unique<Peer>(args, s.JoinerHome());
}

// The joiner's input reaches the host's machine: the same host against a joiner playing another
// script shows other pictures (and both sides of each session the same ones).
TEST(NetplayTwoProcesses, TheJoinersScriptChangesWhatBothMachinesShow) {
    std::map<uint32, std::string> hostFrames[2];
    for (int run = 0; run < 2; ++run) {
        Session s;
        s.host = std::make_unique<Peer>(std::vector<std::string>{"--host", "--game", GamePath(), "--seed", "11"},
                                        s.HostHome());
        s.joiner = std::make_unique<Peer>(
            std::vector<std::string>{"--join", ProxyTo(s, HostPort(*s.host), 21), "--seed", run ? "23" : "22"},
            s.JoinerHome());
        ASSERT_TRUE(s.net->ready);
        ASSERT_TRUE(s.RunFrames(300, 100000));
        ExpectSameFrames(*s.host, *s.joiner, 0, 300);
        hostFrames[run] = s.host->frames;
    }
    size_t differ = 0;
    for (uint32 f = 0; f < 300; ++f)
        differ += hostFrames[0].at(f) != hostFrames[1].at(f);
    EXPECT_GT(differ, 250u);
}

// A byte of the joiner's memory altered after frame 600: the desync is found within the input
// delay (3) + 2 frames, resynced, and the two run equal frames again.
TEST(NetplayTwoProcesses, APokedJoinerIsFoundAndResynced) {
    Session s;
    StartPokedSession(s, {"--poke", "600", "0x0600", "0xA5"});
    ASSERT_TRUE(s.net && s.net->ready && s.host->ok() && s.joiner->ok());
    ASSERT_TRUE(s.RunFrames(1500, 200000));
    const std::vector<uint32> desyncs = HostDesyncs(*s.host);
    ASSERT_EQ(desyncs.size(), 1u);
    EXPECT_GE(desyncs[0], 600u);
    EXPECT_LE(desyncs[0], 600u + 3 + 2);
    ExpectSameFrames(*s.host, *s.joiner, 0, 600);  // the line of 600 holds the altered state
    ExpectSameFrames(*s.host, *s.joiner, 700, 1500);
    EXPECT_EQ(s.host->CountLogs("host: resync complete, resumed at frame "), 1u);
    EXPECT_EQ(s.joiner->CountLogs("joiner: resync applied, resumed at frame "), 1u);
}

// Four desyncs within a minute end the session on both sides as Desynced, with the messages
// and log lines of an unrecoverable desync. (Each side finds these desyncs as the peer's hash
// comes in, between frames, where no breakdown is logged; the breakdown of a desync found as a
// frame ends is checked in netplayglue_test.cpp.)
TEST(NetplayTwoProcesses, FourPokesWithinAMinuteEndTheSessionDesynced) {
    Session s;
    StartPokedSession(s, {"--poke", "300", "0x0600", "0x11", "--poke", "400", "0x0601", "0x22", "--poke", "500",
                          "0x0602", "0x33", "--poke", "600", "0x0603", "0x44"});
    ASSERT_TRUE(s.net && s.net->ready && s.host->ok() && s.joiner->ok());
    // A finished session's phase is readable for one poll: each side's is noted when seen.
    bool hostDesynced = false, joinerDesynced = false;
    for (int i = 0; i < 200000 && !(hostDesynced && joinerDesynced); ++i) {
        s.now += 4;
        ASSERT_TRUE(s.net->Tick(s.now));
        const int hp = s.host->Step(s.now);
        const int jp = s.joiner->Step(s.now);
        ASSERT_GE(hp, 0);
        ASSERT_GE(jp, 0);
        hostDesynced |= hp == 9;
        joinerDesynced |= jp == 9;
    }
    EXPECT_TRUE(hostDesynced);
    EXPECT_TRUE(joinerDesynced);
    EXPECT_EQ(s.host->errors, std::vector<std::string>{"repeated desync — session unrecoverable"});
    EXPECT_EQ(s.joiner->errors, std::vector<std::string>{"peer reported desync"});
    EXPECT_EQ(s.host->CountLogs("host: resync flap limit reached (4 in "), 1u);
    EXPECT_EQ(s.host->CountLogs(" ms) — declaring unrecoverable desync"), 1u);
    EXPECT_EQ(s.joiner->CountLogs("joiner: peer said Bye (desync)"), 1u);
    // Three resyncs before the fourth desync ends it.
    EXPECT_EQ(s.host->CountLogs("host: resync complete, resumed at frame "), 3u);
    EXPECT_EQ(s.joiner->CountLogs("joiner: resync applied, resumed at frame "), 3u);
    const std::vector<uint32> desyncs = HostDesyncs(*s.host);
    ASSERT_EQ(desyncs.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const uint32 f = desyncs[i];
        EXPECT_GE(f, 300u + 100 * i);
        EXPECT_LE(f, 300u + 100 * i + 3 + 2);
        EXPECT_EQ(s.host->CountLogs("DESYNC detected at frame " + std::to_string(f) + " (role=host, delay=3)"), 1u);
    }
}

std::string ReadText(const std::string& path) {
    const std::vector<uint8> bytes = QVTestReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Both sides on settings stores of their own, as the program keeps them. The joiner is killed
// in the middle of the session, on its online-play profile; started again it recovers its
// user's profile from the lock file, and a session that ends normally restores the profile and
// takes the received game out of the cartridge slot.
TEST(NetplayTwoProcesses, AJoinerKilledMidSessionRecoversItsProfile) {
    Session s;
    ASSERT_TRUE(s.hostHome.ok() && s.joinerHome.ok());
    const std::string hostDir = s.HostHome(), joinerDir = s.JoinerHome();
    const std::string lock = s.joinerHome / "quelvan/netplay_session.lock";
    const std::string ini = s.joinerHome / "quelvan/settings.ini";
    char internal[16];
    snprintf(internal, sizeof internal, "%08X", QVNetplayProfile::kNetplayProfileId);
    const std::string current = "\"Current profile\" = " + std::to_string(QVNetplayProfile::kNetplayProfileId);
    s.host = std::make_unique<Peer>(std::vector<std::string>{"--host", "--game", GamePath(), "--seed", "11", "--settings"},
                                    hostDir);
    const unsigned port = HostPort(*s.host);
    ASSERT_NE(port, 0u);
    s.joiner = std::make_unique<Peer>(
        std::vector<std::string>{"--join", ProxyTo(s, port, 17), "--seed", "22", "--settings"}, joinerDir);
    ASSERT_TRUE(s.net->ready);
    const std::string first = s.joiner->ReadUntil("profile ");
    unsigned user = 0, recovered = 9;
    ASSERT_EQ(sscanf(first.c_str(), "profile %X recovered %u", &user, &recovered), 2) << first;
    EXPECT_EQ(recovered, 0u);
    EXPECT_NE(user, 0u);
    EXPECT_NE(user, QVNetplayProfile::kNetplayProfileId);
    ASSERT_TRUE(s.RunFrames(300, 100000));
    EXPECT_EQ(s.joiner->others.back(), std::string("session ") + internal);
    ExpectSameFrames(*s.host, *s.joiner, 0, 300);
    const std::vector<uint8> lockText = QVTestReadFile(lock);
    char expected[64];
    snprintf(expected, sizeof expected, "v1\nprofile=%08X\ncanonical=1\n", user);
    EXPECT_EQ(std::string(lockText.begin(), lockText.end()), expected);

    s.joiner->Kill();
    ASSERT_TRUE(Exists(lock));
    // The settings file still names the internal profile as the current one.
    EXPECT_NE(ReadText(ini).find(current), std::string::npos);
    Peer again({"--join", "127.0.0.1:9", "--settings"}, joinerDir);
    const std::string restart = again.ReadUntil("profile ");
    unsigned after = 0;
    ASSERT_EQ(sscanf(restart.c_str(), "profile %X recovered %u", &after, &recovered), 2) << restart;
    EXPECT_EQ(recovered, 1u);
    EXPECT_EQ(after, user);
    EXPECT_FALSE(Exists(lock));
    EXPECT_EQ(again.CountLogs("netplay-profile: RecoverFromCrash — restored profile " + std::string(first, 8, 8) +
                              " (was netplay session)"),
              1u);
    again.Quit();
    EXPECT_EQ(ReadText(ini).find(current), std::string::npos);
    EXPECT_EQ(ReadText(ini).find(std::string("Profiles\\") + internal + "]"), std::string::npos);

    // A session that ends normally: the user's profile back, the received game out.
    s.host->Quit();
    Session t;
    t.host = std::make_unique<Peer>(std::vector<std::string>{"--host", "--game", GamePath(), "--seed", "11", "--settings"},
                                    hostDir);
    t.joiner = std::make_unique<Peer>(
        std::vector<std::string>{"--join", ProxyTo(t, HostPort(*t.host), 19), "--seed", "22", "--settings"}, joinerDir);
    ASSERT_TRUE(t.net->ready);
    ASSERT_TRUE(t.RunFrames(100, 100000));
    t.joiner->Quit();
    char ended[64];
    snprintf(ended, sizeof ended, "end profile %08X cart 0", user);
    EXPECT_EQ(t.joiner->others.back(), ended);
    EXPECT_FALSE(Exists(lock));
}

}  // namespace netpeer_test
