// The bridge server over a headless machine: the token file, the session's line protocol
// (authentication, framing, pipelining, FRAME), the caps that keep a client from holding memory
// or the single slot, and what a dropped client leaves behind.
#include "bridgetestsupport.h"

#include <sys/stat.h>

#include <stdexcept>

namespace bridgeserver_test {

using bridgetest::Harness;
using bridgetest::Reply;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string TokenName() { return "quelvan-bridge-" + std::to_string(getpid()) + ".token"; }

struct EnvCase {
    const char* mpTmpdir;  // null: unset
    const char* mpTemp;
    const char* mpTmp;
    int mExpected;  // 0 TMPDIR's folder, 1 TEMP's, 2 TMP's, 3 /tmp
};

void SetOrUnset(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

TEST(BridgeTokenFile, LiesInTheFirstTemporaryFolderSetIsPrivateAndGoesAtShutdown) {
    std::unique_ptr<QVHeadlessMachine> machine = bridgetest::MakeMachine();
    QVTestTempDir a, b, c, sockets;
    const std::string dirs[4] = {a / "", b / "", c / "", "/tmp/"};
    const EnvCase cases[] = {
        {dirs[0].c_str(), dirs[1].c_str(), dirs[2].c_str(), 0},
        {"", dirs[1].c_str(), dirs[2].c_str(), 1},
        {nullptr, "", dirs[2].c_str(), 2},
        {nullptr, nullptr, nullptr, 3},
        {"", "", "", 3},
    };
    for (const EnvCase& e : cases) {
        SetOrUnset("TMPDIR", e.mpTmpdir);
        SetOrUnset("TEMP", e.mpTemp);
        SetOrUnset("TMP", e.mpTmp);
        // The folder as the variable gives it, one "/" and the name.
        const std::string expected =
            e.mExpected == 3 ? "/tmp/" + TokenName() : std::string(dirs[e.mExpected]) + "/" + TokenName();
        const std::string socketPath = sockets / "b.sock";
        testing::internal::CaptureStderr();
        ASSERT_TRUE(QVBridge::Init(("unix:" + socketPath).c_str()));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(QVBridge::IsEnabled());

        struct stat st;
        ASSERT_EQ(lstat(expected.c_str(), &st), 0) << expected;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const std::string content = ReadFile(expected);
        const std::string head = "unix:" + socketPath + "\n";
        ASSERT_EQ(content.compare(0, head.size(), head), 0) << content;
        const std::string token = content.substr(head.size());
        ASSERT_EQ(token.size(), 33u) << content;
        EXPECT_EQ(token.back(), '\n');
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), 32u) << token;
        EXPECT_EQ(log, "[Bridge] listening on unix:" + socketPath + "\n[Bridge] token-file: " + expected + "\n");

        testing::internal::CaptureStderr();
        QVBridge::Shutdown(machine->Sim());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Bridge] shutdown\n");
        EXPECT_NE(lstat(expected.c_str(), &st), 0);
        EXPECT_NE(lstat(socketPath.c_str(), &st), 0);
        EXPECT_FALSE(QVBridge::IsEnabled());
    }
    for (const char* name : {"TMPDIR", "TEMP", "TMP"})
        unsetenv(name);
}

TEST(BridgeTokenFile, TwoRunsDrawDifferentTokens) {
    std::unique_ptr<QVHeadlessMachine> machine = bridgetest::MakeMachine();
    QVTestTempDir dir;
    setenv("TMPDIR", (dir / "").c_str(), 1);
    std::string tokens[2];
    for (std::string& token : tokens) {
        testing::internal::CaptureStderr();
        ASSERT_TRUE(QVBridge::Init("tcp"));
        testing::internal::GetCapturedStderr();
        token = ReadFile(dir / ("/" + TokenName()));
        QVBridge::Shutdown(machine->Sim());
    }
    EXPECT_NE(tokens[0], tokens[1]);
    EXPECT_EQ(tokens[0].compare(0, 14, "tcp:127.0.0.1:"), 0) << tokens[0];
    unsetenv("TMPDIR");
}

// A file this user left at the path is replaced; a link or a folder stops the start-up (without a
// token file no client could authenticate), and nothing is left listening.
TEST(BridgeTokenFile, StaleFileIsReplacedAnythingElseStopsTheServer) {
    std::unique_ptr<QVHeadlessMachine> machine = bridgetest::MakeMachine();
    QVTestTempDir dir;
    setenv("TMPDIR", (dir / "").c_str(), 1);
    const std::string path = dir / ("/" + TokenName());
    const std::string socketPath = dir / "b.sock";
    const std::string target = dir / "target.txt";

    std::ofstream(path) << "old contents\n";
    chmod(path.c_str(), 0644);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(QVBridge::Init(("unix:" + socketPath).c_str()));
    testing::internal::GetCapturedStderr();
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(path).compare(0, 5, "unix:"), 0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(QVBridge::Init("tcp"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Bridge] Init called twice; ignoring\n");
    QVBridge::Shutdown(machine->Sim());

    std::ofstream(target) << "keep\n";
    const auto link = [&] { return symlink(target.c_str(), path.c_str()) == 0; };
    const auto folder = [&] { return mkdir(path.c_str(), 0700) == 0; };
    for (const auto& make : {std::function<bool()>(link), std::function<bool()>(folder)}) {
        ASSERT_TRUE(make());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(QVBridge::Init(("unix:" + socketPath).c_str()));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("[Bridge] ERROR: Could not write token file " + path + "\n"), std::string::npos) << log;
        EXPECT_FALSE(QVBridge::IsEnabled());
        EXPECT_NE(lstat(socketPath.c_str(), &st), 0);
        EXPECT_EQ(ReadFile(target), "keep\n");
        // Nothing runs, so shutting down has nothing to say.
        testing::internal::CaptureStderr();
        QVBridge::Shutdown(machine->Sim());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        unlink(path.c_str());
        rmdir(path.c_str());
    }
    unsetenv("TMPDIR");
}

TEST(BridgeSession, HelloAuthenticatesAndFramingFollowsTheLineRules) {
    Harness h;
    const int fd = h.Connect();
    testing::internal::CaptureStderr();
    EXPECT_EQ(h.Command(fd, "PING"), "{\"ok\":false,\"error\":\"auth required\"}\n");
    EXPECT_EQ(h.Command(fd, "HELLO"), "{\"ok\":false,\"error\":\"HELLO requires <token>\"}\n");
    EXPECT_EQ(h.Command(fd, "hello " + h.Token()), "{\"ok\":false,\"error\":\"auth required\"}\n");
    EXPECT_EQ(h.Command(fd, "HELLO " + h.Token() + "0"), "{\"ok\":false,\"error\":\"bad token\"}\n");
    EXPECT_EQ(h.Command(fd, " \t "), "{\"ok\":false,\"error\":\"empty command\"}\n");
    // Empty lines (a bare CR too) get no reply: the next line's reply comes next.
    h.Send(fd, "\n\r\n");
    EXPECT_EQ(h.Command(fd, "HELLO " + h.Token() + "\r"),
              "{\"ok\":true,\"protocol\":1,\"server\":\"QuelvanSDL\",\"paused\":false}\n");
    EXPECT_EQ(h.Command(fd, "ping"), "{\"ok\":false,\"error\":\"unknown command: ping\"}\n");
    EXPECT_EQ(h.Command(fd, "PING\r\r"), "{\"ok\":true}\n");
    EXPECT_EQ(h.Command(fd, "NOSUCH 1 2"), "{\"ok\":false,\"error\":\"unknown command: NOSUCH\"}\n");
    // A wrong token later keeps the session.
    EXPECT_EQ(h.Command(fd, "HELLO 00"), "{\"ok\":false,\"error\":\"bad token\"}\n");
    EXPECT_EQ(h.Command(fd, "PAUSE"), "{\"ok\":true}\n");
    EXPECT_EQ(h.Command(fd, "HELLO " + h.Token() + " extra"),
              "{\"ok\":true,\"protocol\":1,\"server\":\"QuelvanSDL\",\"paused\":true}\n");
    EXPECT_EQ(h.Command(fd, "RESUME"), "{\"ok\":true}\n");
    EXPECT_TRUE(h.Sim().IsRunning());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[Bridge] HELLO with wrong token from client (rejecting)\n"), std::string::npos);
    EXPECT_EQ(log.find(h.Token()), std::string::npos) << log;
}

TEST(BridgeSession, PipelinedLinesAnswerInOrder) {
    Harness h;
    const int fd = h.Connect();
    h.Send(fd, "HELLO " + h.Token() + "\nPOKE $600 $5a\nPEEK $600\nPING\r\nPEEK16 $600\n");
    EXPECT_TRUE(Reply(h.ReadLine(fd)).Ok());
    EXPECT_EQ(h.ReadLine(fd), "{\"ok\":true,\"addr\":\"$0600\",\"value\":\"$5a\"}\n");
    EXPECT_EQ(h.ReadLine(fd), "{\"ok\":true,\"addr\":\"$0600\",\"length\":1,\"data\":\"5a\"}\n");
    EXPECT_EQ(h.ReadLine(fd), "{\"ok\":true}\n");
    EXPECT_EQ(Reply(h.ReadLine(fd)).Text("addr"), "$0600");
}

// FRAME answers at once, runs n posted frames and pauses; the lines after it (PAUSE too) wait.
TEST(BridgeSession, FrameRunsCountedFramesAndHoldsTheLinesAfterIt) {
    Harness h;
    const int fd = h.Authenticated();
    for (const auto& [line, error] : {std::pair<const char*, const char*>{"FRAME 0", "FRAME: count must be >= 1"},
                                      {"FRAME 1000001", "FRAME: count too large"},
                                      {"FRAME x", "FRAME: bad count"},
                                      {"FRAME -1", "FRAME: bad count"}})
        EXPECT_EQ(Reply(h.Command(fd, line)).Error(), error) << line;
    EXPECT_EQ(h.Command(fd, "FRAME 1000000"), "{\"ok\":true,\"frames\":1000000}\n");
    EXPECT_EQ(h.Command(fd, "PAUSE"), "");  // held behind the countdown
    h.Close(fd);
    h.Pump(3);
    const int again = h.Authenticated();  // the drop ended the countdown

    EXPECT_EQ(h.Command(again, "PAUSE"), "{\"ok\":true}\n");
    h.Send(again, "FRAME $10\nPAUSE\nPEEK $80\n");
    EXPECT_EQ(h.ReadLine(again), "{\"ok\":true,\"frames\":16}\n");
    EXPECT_TRUE(h.Silent(again));
    const uint8 before = h.Machine().Peek(0x80);
    int frames = 0;
    for (; frames < 40 && h.Sim().IsRunning(); ++frames) {
        EXPECT_TRUE(h.Silent(again, 1)) << frames;
        h.RunFrame();
    }
    EXPECT_EQ(frames, 16);
    EXPECT_TRUE(h.Sim().IsPaused());
    EXPECT_EQ(h.ReadLine(again), "{\"ok\":true}\n");
    const Reply peek(h.ReadLine(again));
    EXPECT_EQ(peek.Text("data"), bridgetest::Hex2(h.Machine().Peek(0x80)));
    EXPECT_NE(h.Machine().Peek(0x80), before);

    // One frame, then the next command.
    h.Send(again, "FRAME\nPING\n");
    EXPECT_EQ(h.ReadLine(again), "{\"ok\":true,\"frames\":1}\n");
    EXPECT_TRUE(h.Silent(again));
    h.RunFrame();
    EXPECT_TRUE(h.Sim().IsPaused());
    EXPECT_EQ(h.ReadLine(again), "{\"ok\":true}\n");
}

TEST(BridgeSession, InboundBufferHoldsOneMebibyteAndNotOneByteMore) {
    Harness h;
    testing::internal::CaptureStderr();
    const int fd = h.Authenticated();
    // A line of exactly 1,048,576 bytes with its LF: accepted, and answered.
    const std::string verb(1048575, 'x');
    const Reply reply(h.Command(fd, verb));
    EXPECT_EQ(reply.Error(), "unknown command: " + verb);
    EXPECT_EQ(h.Command(fd, "PING"), "{\"ok\":true}\n");

    h.Send(fd, std::string(1048576, 'y'));
    EXPECT_TRUE(h.Silent(fd, 20));
    h.Send(fd, "y");
    EXPECT_TRUE(h.Closed(fd));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "[Bridge] ERROR: client exceeded inbound buffer cap (1048576 bytes); dropping\n"),
              std::string::npos);
}

// Before a good HELLO: at most 4 KiB buffered, three wrong tokens, ten seconds.
TEST(BridgeSession, AStrangerCannotHoldTheSlot) {
    Harness h;
    static uint64 s_now = 1000;
    QVBridge::Hooks hooks = QVBridge::DefaultHooks();
    hooks.mpNowMs = [] { return s_now; };
    QVBridge::SetHooks(hooks);
    testing::internal::CaptureStderr();

    int fd = h.Connect();
    h.Send(fd, std::string(4096, 'a'));
    EXPECT_TRUE(h.Silent(fd, 10));
    h.Send(fd, "a");
    EXPECT_TRUE(h.Closed(fd));

    // HELLO and more than 4 KiB in one go is a client, not a stranger.
    fd = h.Connect();
    h.Send(fd, "HELLO " + h.Token() + "\n" + std::string(8192, ' ') + "\nPING\n");
    EXPECT_TRUE(Reply(h.ReadLine(fd)).Ok());
    EXPECT_EQ(h.ReadLine(fd), "{\"ok\":false,\"error\":\"empty command\"}\n");
    EXPECT_EQ(h.ReadLine(fd), "{\"ok\":true}\n");
    h.Close(fd);

    fd = h.Connect();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Reply(h.Command(fd, "HELLO wrong")).Error(), "bad token") << i;
    EXPECT_TRUE(h.Closed(fd));

    fd = h.Connect();
    EXPECT_EQ(Reply(h.Command(fd, "PING")).Error(), "auth required");
    s_now += 9999;
    EXPECT_FALSE(h.Closed(fd, 3));
    s_now += 1;
    EXPECT_TRUE(h.Closed(fd));

    // An authenticated client stays however long it is quiet.
    fd = h.Authenticated();
    s_now += 60000;
    EXPECT_FALSE(h.Closed(fd, 3));
    EXPECT_EQ(h.Command(fd, "PING"), "{\"ok\":true}\n");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[Bridge] ERROR: unauthenticated client exceeded 4096 bytes; dropping\n"), std::string::npos);
    EXPECT_NE(log.find("[Bridge] Dropping client after 3 wrong tokens\n"), std::string::npos);
    EXPECT_NE(log.find("[Bridge] Client did not authenticate in time; dropping\n"), std::string::npos);
}

// The accept step sees what the current client sent before it: once its bytes are in, a newer
// connection is refused; a client that never said anything gives way.
TEST(BridgeSession, ANewConnectionReplacesOnlyASilentClient) {
    Harness h;
    testing::internal::CaptureStderr();
    const int silent = h.Connect();
    h.Pump();
    const int speaker = h.Connect();
    EXPECT_TRUE(h.Closed(silent));
    h.Send(speaker, "HELLO " + h.Token() + "\n");
    const int late = h.Connect();
    EXPECT_TRUE(Reply(h.ReadLine(speaker)).Ok());
    EXPECT_TRUE(h.Closed(late));
    EXPECT_EQ(h.Command(speaker, "PING"), "{\"ok\":true}\n");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[Bridge] Evicting silent client, taking new connection\n"), std::string::npos);
    EXPECT_NE(log.find("[Bridge] Rejecting second client (single-client mode)\n"), std::string::npos);
}

// Dropping a client ends its session: authentication, a countdown, everything it held.
TEST(BridgeSession, ADroppedClientLeavesNothingBehind) {
    Harness h;
    QVSimulator& sim = h.Sim();
    ASSERT_TRUE(h.Machine().RunFrames(3));  // past the switches the start-up holds
    int fd = h.Authenticated();
    for (const char* line : {"JOY 0 upleft fire", "JOY 3 e 1", "CONSOL start option", "FRAME 50"})
        EXPECT_TRUE(Reply(h.Command(fd, line)).Ok()) << line;
    h.RunFrame();
    EXPECT_EQ(h.Machine().Peek(0xD300), 0xFA);  // port A: up and left of stick 0
    EXPECT_EQ(sim.GetGTIA().ReadConsoleSwitchInputs(), 0x0A);
    EXPECT_EQ(h.Machine().Peek(0xD010), 0);  // TRIG0 pressed
    h.Close(fd);
    h.Pump(3);
    EXPECT_EQ(h.Machine().Peek(0xD300), 0xFF);
    EXPECT_EQ(sim.GetGTIA().ReadConsoleSwitchInputs(), 0x0F);
    EXPECT_EQ(sim.GetGTIA().GetForcedConsoleSwitches(), 0x0F);
    EXPECT_EQ(h.Machine().Peek(0xD010), 1);
    EXPECT_EQ(h.Machine().Peek(0xD013), 0);  // back to the XL's cartridge sense: no cartridge in

    fd = h.Connect();
    EXPECT_EQ(Reply(h.Command(fd, "PING")).Error(), "auth required");
    EXPECT_TRUE(Reply(h.Command(fd, "HELLO " + h.Token())).Ok());
    EXPECT_EQ(h.Command(fd, "PING"), "{\"ok\":true}\n");  // no countdown left
}

// Replies larger than the socket takes reach a client that only reads (the server sends what is
// queued on every pass), and while they are on their way no further line runs.
TEST(BridgeSession, LongRepliesReachAClientThatOnlyReads) {
    Harness h;
    const int fd = h.Authenticated();
    std::string lines;
    for (int i = 0; i < 8; ++i)
        lines += "MEMDUMP 0 65536\n";
    h.Send(fd, lines + "POKE $600 1\n");
    h.Pump(5);
    EXPECT_NE(h.Machine().Peek(0x600), 1);  // held behind the replies
    for (int i = 0; i < 8; ++i) {
        const Reply dump(h.ReadLine(fd, 20000));
        EXPECT_EQ(dump.Int("length"), 65536) << i;
        EXPECT_EQ(dump.Text("data").size(), 87384u) << i;
    }
    EXPECT_EQ(Reply(h.ReadLine(fd)).Text("addr"), "$0600");
    EXPECT_EQ(h.Machine().Peek(0x600), 1);
}

// A handler's failure is answered and the server goes on; QUIT asks for status 0.
TEST(BridgeSession, FailuresInsideAVerbAreAnsweredAndServingGoesOn) {
    Harness h;
    static int s_quitStatus = -1;
    QVBridge::Hooks hooks = QVBridge::DefaultHooks();
    hooks.mpRequestQuit = [](int status) { s_quitStatus = status; };
    QVBridge::SetHooks(hooks);
    const int fd = h.Authenticated();
    EXPECT_EQ(h.Command(fd, "QUIT"), "{\"ok\":true}\n");
    EXPECT_EQ(s_quitStatus, 0);

    hooks.mpRequestQuit = [](int) { throw std::runtime_error("no quitting \xff now"); };
    QVBridge::SetHooks(hooks);
    testing::internal::CaptureStderr();
    const Reply failed(h.Command(fd, "QUIT"));
    EXPECT_EQ(failed.Error(), "QUIT: internal error: no quitting \xef\xbf\xbd now");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[Bridge] QUIT: internal error: no quitting"),
              std::string::npos);
    EXPECT_EQ(h.Command(fd, "PING"), "{\"ok\":true}\n");
}

// Client bytes echoed in a reply never make it invalid JSON.
TEST(BridgeSession, EchoedBytesAreValidJson) {
    Harness h;
    const int fd = h.Authenticated();
    const Reply reply(h.Command(fd, "\xff\xc3\xa9\"\\\x01"));
    EXPECT_EQ(reply.Error(), "unknown command: \xef\xbf\xbd\xc3\xa9\"\\\x01");
    EXPECT_EQ(reply.Line(), "{\"ok\":false,\"error\":\"unknown command: \xef\xbf\xbd\xc3\xa9\\\"\\\\\\u0001\"}\n");
}

}  // namespace bridgeserver_test
