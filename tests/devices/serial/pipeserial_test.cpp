// The named-pipe serial port against real clients on its Unix socket (socat, and clients of the
// test's own): its set-up rules and messages, the rings between the worker and the machine,
// throttling at a full ring, the idle worker woken by a write, one client at a time, and bursts
// from a client that comes and goes.
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/serial/pipeserial.h>
#include <devices/serial/serialdevices.h>
#include <machine/headlessmachine.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <poll.h>
#include <random>
#include <string>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pipeserial_test {

int Connect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof addr.sun_path - 1));
    if (connect(fd, (const sockaddr*)&addr, sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Up to `count` bytes that arrive within the time, in order.
std::string Receive(int fd, size_t count, int milliseconds = 5000) {
    std::string got;
    for (int waited = 0; got.size() < count && waited < milliseconds; waited += 10) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
        if (n <= 0)
            break;
        got.append(buffer, (size_t)n);
    }
    return got;
}

class PipeSerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", mDir.ok() ? (mDir / "").c_str() : "/nonexistent", 1);
        QVBindSerialDeviceFactories();
        mpMachine = std::make_unique<QVHeadlessMachine>(QVHeadlessMachine::Config());
        QVRegisterDevices(*Sim().GetDeviceManager());
    }
    void TearDown() override {
        mpMachine.reset();
        QVBindDeviceFactory("pipeserial", nullptr);
        unsetenv("XDG_RUNTIME_DIR");
    }
    QVSimulator& Sim() { return mpMachine->Sim(); }

    QVDevicePipeSerial* Add(const wchar_t* name = nullptr, uint32 baud = 0) {
        QVPropertySet settings;
        if (name)
            settings.SetString("pipe_name", name);
        if (baud)
            settings.SetUint32("baud_rate", baud);
        IQVDevice* device = Sim().GetDeviceManager()->AddDevice("pipeserial", settings, false);
        EXPECT_NE(device, nullptr);
        auto* pipe = dynamic_cast<QVDevicePipeSerial*>(device);
        if (pipe)
            pipe->SetOnReadReady([this] { ++mReadReady; });
        return pipe;
    }
    std::string Path(const char* name) const { return mDir / (std::string("quelvan-") + name + ".sock"); }
    // Runs the machine (and with it the worker's queued callbacks) until the condition holds.
    template<class F>
    bool RunUntil(F condition, int milliseconds = 5000) {
        for (int waited = 0; waited < milliseconds; waited += 2) {
            EXPECT_TRUE(mpMachine->RunCycles(500));
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    }
    std::string ReadAll(QVDevicePipeSerial& pipe, size_t count, int milliseconds = 5000) {
        std::string got;
        RunUntil(
            [&] {
                uint32 rate;
                uint8 c;
                while (got.size() < count && pipe.Read(rate, c))
                    got += (char)c;
                return got.size() >= count;
            },
            milliseconds);
        return got;
    }

    QVTestTempDir mDir{"qvpipe"};
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    int mReadReady = 0;
};

TEST_F(PipeSerialTest, SetUpFailuresSayWhyAndLeaveOtherFilesAlone) {
    struct Case {
        const wchar_t* mName;
        const char* mError;
    };
    const Case cases[] = {
        {L"", "Pipe name is reserved and can't be used."},
        {L"...", "Pipe name is reserved and can't be used."},
        {L"a/b", "Pipe name is reserved and can't be used."},
        {L"a:b", "Pipe name is reserved and can't be used."},
        {L"a\x1f", "Pipe name is reserved and can't be used."},
        {L"a|b", "Pipe name is reserved and can't be used."},
        {L"file", "Unable to bind socket."},  // a regular file is in the way
    };
    std::ofstream(Path("file")) << "keep";
    for (const Case& c : cases) {
        QVDevicePipeSerial* pipe = Add(c.mName);
        ASSERT_NE(pipe, nullptr);
        EXPECT_EQ(pipe->GetPipeStatus(), 1);
        KQStringW error;
        ASSERT_TRUE(pipe->GetErrorStatus(0, error));
        EXPECT_EQ(KQTextWToU8(error.c_str(), -1), KQStringA(c.mError)) << KQTextWToU8(c.mName, -1).c_str();
        uint32 rate;
        uint8 byte;
        EXPECT_FALSE(pipe->Read(rate, byte));
        Sim().GetDeviceManager()->RemoveDevice(pipe);
    }
    std::ifstream kept(Path("file"));
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "keep");
    EXPECT_TRUE(QVDevicePipeSerial::CheckPipeName(L".a."));

    // A stale socket of an earlier run is replaced; the new one is the user's alone.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, Path("stale").c_str());
    ASSERT_EQ(bind(stale, (const sockaddr*)&addr, sizeof addr), 0);
    close(stale);
    QVDevicePipeSerial* pipe = Add(L"stale");
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(pipe->GetPipeStatus(), 2);
    KQStringW error;
    ASSERT_TRUE(pipe->GetErrorStatus(0, error));
    EXPECT_STREQ(error.c_str(), L"No incoming connection");
    struct stat st;
    ASSERT_EQ(lstat(Path("stale").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Sim().GetDeviceManager()->RemoveDevice(pipe);
    EXPECT_NE(lstat(Path("stale").c_str(), &st), 0);  // gone with the device
}

TEST_F(PipeSerialTest, PathsUpToTheSocketAddressSizeAndTheRateRules) {
    // The socket address holds 107 bytes and a terminator.
    const size_t base = (mDir / "quelvan-").size() + 5;
    for (size_t length : {(size_t)107, (size_t)108}) {
        const std::wstring name(length - base, L'n');
        QVDevicePipeSerial* pipe = Add(name.c_str());
        ASSERT_NE(pipe, nullptr);
        EXPECT_EQ(KQTextWToU8(pipe->GetPipePath()).size(), length);
        KQStringW error;
        ASSERT_TRUE(pipe->GetErrorStatus(0, error));
        EXPECT_STREQ(error.c_str(), length < 108 ? L"No incoming connection" : L"Socket path too long.") << length;
        Sim().GetDeviceManager()->RemoveDevice(pipe);
    }

    struct Case {
        uint32 mSet, mStored;
    };
    for (const Case& c : {Case{0, 1}, Case{2000000, 1000000}, Case{1000000, 1000000}, Case{300, 300}}) {
        QVPropertySet settings;
        settings.SetUint32("baud_rate", c.mSet);
        QVDevicePipeSerial pipe;
        pipe.SetSettings(settings);
        QVPropertySet stored;
        pipe.GetSettings(stored);
        EXPECT_EQ(stored.GetUint32("baud_rate", 0), c.mStored);
        EXPECT_STREQ(stored.GetString("pipe_name", L""), L"QuelvanSerial");
        KQStringW blurb;
        pipe.GetSettingsBlurb(blurb);
        EXPECT_EQ(KQTextWToU8(blurb),
                  KQStringA(("listen at " + Path("QuelvanSerial") + " at " + std::to_string(c.mStored) + " baud").c_str()));
    }

    // Reads and writes at 31,250 baud: within 5 % the byte passes, further off a read is $55
    // with a framing error and a write is dropped; rate 0 is never checked.
    QVDevicePipeSerial* pipe = Add(L"rates", 31250);
    ASSERT_NE(pipe, nullptr);
    const int client = Connect(Path("rates"));
    ASSERT_GE(client, 0);
    ASSERT_TRUE(RunUntil([&] { return pipe->GetPipeStatus() == 3; }));
    for (uint32 rate : {31250u, 29688u, 32812u, 19200u, 0u})
        pipe->Write(rate, (uint8)(rate >> 8));
    EXPECT_EQ(Receive(client, 4), std::string({(char)(31250 >> 8), (char)(29688 >> 8), (char)(32812 >> 8), 0}));
    struct ReadCase {
        uint32 mRate;
        uint8 mExpected;
        bool mbFraming;
    };
    const ReadCase reads[] = {{31250, 'a', false}, {32812, 'a', false}, {29687, 0x55, true}, {19200, 0x55, true}, {0, 'a', false}};
    ASSERT_EQ(send(client, "aaaaa", 5, 0), 5);
    ASSERT_TRUE(RunUntil([&] { return mReadReady > 0; }));
    for (const ReadCase& r : reads) {
        uint8 byte = 0;
        bool framing = !r.mbFraming;
        ASSERT_TRUE(RunUntil([&] { return pipe->Read(r.mRate, byte, framing); })) << r.mRate;
        EXPECT_EQ(byte, r.mExpected) << r.mRate;
        EXPECT_EQ(framing, r.mbFraming) << r.mRate;
    }
    close(client);
}

// socat as the host program: what it sends arrives, what the machine writes back reaches it.
TEST_F(PipeSerialTest, SocatTalksBothWays) {
    QVDevicePipeSerial* pipe = Add(L"socat");
    ASSERT_NE(pipe, nullptr);
    const std::string out = mDir / "socat.out";
    const std::string command = "(printf 'hello'; sleep 2) | timeout 20 socat -t 1 - UNIX-CONNECT:" + Path("socat") +
                                " > " + out + " 2>&1 &";
    ASSERT_EQ(system(command.c_str()), 0);
    EXPECT_EQ(ReadAll(*pipe, 5), "hello");
    EXPECT_EQ(pipe->GetPipeStatus(), 3);
    for (char c : std::string("world"))
        pipe->Write(0, (uint8)c);
    // socat ends after its input does; the client's going takes the status back to listening.
    ASSERT_TRUE(RunUntil([&] { return pipe->GetPipeStatus() == 2; }, 15000));
    std::ifstream f(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "world");
}

TEST_F(PipeSerialTest, AFullRingStopsTheWorkerUntilHalfIsTaken) {
    QVDevicePipeSerial* pipe = Add(L"full");
    ASSERT_NE(pipe, nullptr);
    const int client = Connect(Path("full"));
    ASSERT_GE(client, 0);
    std::string sent;
    for (int i = 0; i < 300; ++i)
        sent += (char)(i * 7 + 1);
    // What the client's socket still holds for the worker (memory, not bytes: 0 when read).
    auto unread = [&] {
        int queued = -1;
        EXPECT_EQ(ioctl(client, SIOCOUTQ, &queued), 0);
        return queued;
    };
    ASSERT_EQ(send(client, sent.data(), 256, 0), 256);
    ASSERT_TRUE(RunUntil([&] { return mReadReady > 0 && unread() == 0; }));
    // The ring is full: the next 44 stay in the socket.
    ASSERT_EQ(send(client, sent.data() + 256, 44, 0), 44);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GT(unread(), 0);
    std::string got;
    uint32 rate;
    uint8 c;
    for (int i = 0; i < 127; ++i) {
        ASSERT_TRUE(pipe->Read(rate, c));
        got += (char)c;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GT(unread(), 0);  // 129 waiting: still stopped
    ASSERT_TRUE(pipe->Read(rate, c));
    got += (char)c;
    // Taken down to 128, the worker reads on: the rest follows.
    ASSERT_TRUE(RunUntil([&] { return unread() == 0; }));
    got += ReadAll(*pipe, 128);
    EXPECT_EQ(got.size(), 256u);
    got += ReadAll(*pipe, 44);
    EXPECT_EQ(got, sent);
    close(client);
}

TEST_F(PipeSerialTest, OneClientAtATimeAndAnIdleWorkerWakesForOutput) {
    QVDevicePipeSerial* pipe = Add(L"one");
    ASSERT_NE(pipe, nullptr);
    uint32 rate;
    uint8 c;
    pipe->Write(0, 'x');  // no client: dropped
    const int first = Connect(Path("one"));
    ASSERT_GE(first, 0);
    ASSERT_TRUE(RunUntil([&] { return pipe->GetPipeStatus() == 3; }));
    const int second = Connect(Path("one"));  // waits in the backlog
    ASSERT_GE(second, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pipe->Write(0, '1');  // the first byte of an idle connection
    EXPECT_EQ(Receive(first, 1), "1");
    EXPECT_EQ(Receive(second, 1, 300), "");

    // The first client goes with bytes unread: they are dropped, and the second is served.
    ASSERT_EQ(send(first, "zz", 2, 0), 2);
    ASSERT_TRUE(RunUntil([&] { return mReadReady > 0; }));
    close(first);
    ASSERT_TRUE(RunUntil([&] { return pipe->GetPipeStatus() == 3 && !pipe->Read(rate, c); }));
    ASSERT_TRUE(RunUntil([&] {
        pipe->Write(0, '2');
        return Receive(second, 1, 20) == "2";
    }));
    ASSERT_EQ(send(second, "s", 1, 0), 1);
    EXPECT_EQ(ReadAll(*pipe, 1), "s");
    close(second);
    EXPECT_TRUE(RunUntil([&] { return pipe->GetPipeStatus() == 2; }));
}

// A client that sends random bursts, waits until they were taken, and now and then leaves and
// comes back: every byte sent arrives once and in order, and every byte the machine writes
// while the send ring has room reaches the client once.
TEST_F(PipeSerialTest, BurstsFromAClientThatComesAndGoes) {
    QVDevicePipeSerial* pipe = Add(L"bursts");
    ASSERT_NE(pipe, nullptr);
    std::mt19937 random(1234);
    uint8 next = 0, nextBack = 0;
    for (int session = 0; session < 6; ++session) {
        const int client = Connect(Path("bursts"));
        ASSERT_GE(client, 0);
        ASSERT_TRUE(RunUntil([&] { return pipe->GetPipeStatus() == 3; }));
        const int bursts = 1 + (int)(random() % 8);
        for (int b = 0; b < bursts; ++b) {
            const size_t length = 1 + random() % 700;
            std::string burst;
            for (size_t i = 0; i < length; ++i)
                burst += (char)next++;
            ASSERT_EQ(send(client, burst.data(), burst.size(), 0), (ssize_t)burst.size());
            ASSERT_EQ(ReadAll(*pipe, length), burst) << session << " " << b;
            const size_t back = 1 + random() % 256;  // fits the send ring
            std::string expected;
            for (size_t i = 0; i < back; ++i) {
                expected += (char)nextBack;
                pipe->Write(0, nextBack++);
            }
            ASSERT_EQ(Receive(client, back), expected) << session << " " << b;
        }
        close(client);
        ASSERT_TRUE(RunUntil([&] { return pipe->GetPipeStatus() == 2; }));
    }
}

}  // namespace pipeserial_test
