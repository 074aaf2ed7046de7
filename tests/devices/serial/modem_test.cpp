// The modem engine: its command set as the computer types it, and calls placed to and taken
// from peers on 127.0.0.1 (a Python echo server, the test's own sockets), on machine time from
// a scheduler the test advances.
#include "loopbackpeers.h"
#include "mixerbench.h"

#include <base/text.h>
#include <core/asyncdispatcher.h>
#include <core/propertyset.h>
#include <core/scheduler.h>
#include <devices/serial/modem.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cwchar>
#include <cstdio>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace modem_test {

using namespace loopbackpeers;
using namespace std::chrono_literals;
constexpr double kCyclesPerSecond = 1789772.5;

class ModemTest : public ::testing::Test {
protected:
    void SetUp() override {
        mpModem = new QVModemEmulator;
        mpModem->AddRef();
    }
    void TearDown() override {
        mpModem->Shutdown();
        mpModem->Release();
    }

    void Start(const QVPropertySet& props, IQVAsyncDispatcher* dispatcher = nullptr) {
        mpModem->SetSettings(props);
        mpModem->Init(&mFast, &mSlow, nullptr, nullptr, dispatcher ? dispatcher : &mDispatcher);
        mpModem->ColdReset();
    }

    // Machine time, with the worker's callbacks delivered on the way.
    void Run(double seconds) {
        uint64 left = (uint64)(seconds * kCyclesPerSecond);
        while (left) {
            const uint32 step = (uint32)std::min<uint64>({left, mFast.GetTicksToNextEvent(), 10000});
            mFast.mCountdown += (sint32)step;
            left -= step;
            if (mFast.mCountdown == 0)
                mFast.ProcessNextEvent();
            mDispatcher.RunCallbacks();
        }
    }

    void EchoOff() {
        Type("ATE0\r");
        EXPECT_EQ(Output(), "ATE0\r\r\nOK\r\n");
    }

    void Type(const std::string& s, uint32 rate = 9600) {
        for (char c : s)
            mpModem->Write(rate, (uint8)c);
    }

    std::string Output() {
        std::string s;
        uint32 rate;
        uint8 c;
        while (mpModem->Read(rate, c))
            s += (char)c;
        return s;
    }

    // Output until it holds want, delivering the worker's callbacks in real time.
    std::string WaitOutput(const std::string& want, std::chrono::milliseconds limit = 5s) {
        std::string s;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (s.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
            mDispatcher.RunCallbacks();
            s += Output();
            std::this_thread::sleep_for(1ms);
        }
        return s;
    }

    // Starts tests/devices/serial/echoserver.py (ending one started before) and returns its port.
    std::string StartEchoServer(const char* args = "") {
        mpPeer.reset();
        mpPeer = std::make_unique<PythonPeer>("echoserver.py", args);
        return mpPeer->mPort;
    }

    QVPropertySet NoSounds() {
        QVPropertySet p;
        p.SetString("netmode", L"none");
        return p;
    }

    QVScheduler mFast, mSlow;
    QVAsyncDispatcher mDispatcher;
    QVModemEmulator* mpModem = nullptr;
    std::unique_ptr<PythonPeer> mpPeer;
};

// The command set with no call: each line typed and the exact reply, in order (echo is on
// until ATE0; ATZ restores it).
TEST_F(ModemTest, CommandSet) {
    Start(NoSounds());
    const struct {
        const char *typed, *reply;
    } rows[] = {
        {"AT\r", "AT\r\r\nOK\r\n"},
        {"at\r", "at\r\r\nOK\r\n"},
        {"ATE0\r", "ATE0\r\r\nOK\r\n"},
        {"AT\r", "\r\nOK\r\n"},
        {"hello\r", ""},
        {"ATX\r", "\r\nERROR\r\n"},
        {"ATV0\r", "0\r"},
        {"ATFOO\r", "4\r"},
        {"ATO\r", "3\r"},
        {"ATA\r", "3\r"},
        {"ATV1 S0=2\r", "\r\nOK\r\n"},
        {"ATS0?\r", "\r\n002\r\n\r\nOK\r\n"},
        {"ATS99=1\r", "\r\nERROR\r\n"},
        {"ATS1=300\r", "\r\nERROR\r\n"},
        {"ATD\r", "\r\nERROR\r\n"},  // no dial address configured
        {"ATQ1\r", ""},
        {"AT\r", ""},
        {"ATQ0H\r", "\r\nOK\r\n"},
        {"ATXY\x08\x08Z\r", "\r\nOK\r\n"},  // ATZ after rubbing out: echo back on
        {"ATS0?\r", "ATS0?\r\r\n000\r\n\r\nOK\r\n"},
    };
    for (const auto& row : rows) {
        Type(row.typed);
        EXPECT_EQ(Output(), row.reply) << row.typed;
    }
    EXPECT_FALSE(mpModem->GetStatus().mbCarrierDetect);
}

// Dialling the echo server: CONNECT, data both ways, "+++" between guard times back to
// command mode and ATO online again, then ATH hangs up.
TEST_F(ModemTest, DialEchoEscapeAndHangUp) {
    const std::string port = StartEchoServer();
    ASSERT_FALSE(port.empty());
    QVPropertySet p = NoSounds();
    p.SetBool("telnet", false);
    Start(p);
    EchoOff();
    Type("ATDT127.0.0.1:" + port + "\r");
    EXPECT_EQ(WaitOutput("CONNECT"), "\r\nCONNECT 9600\r\n");
    EXPECT_TRUE(mpModem->GetStatus().mbCarrierDetect);

    Type("hello, modem");
    EXPECT_EQ(WaitOutput("modem"), "hello, modem");
    // "+++" right after data is data.
    Type("+++");
    Run(1.5);
    EXPECT_EQ(WaitOutput("+++"), "+++");
    // Between guard times it escapes, and the '+' still reach the line: their echo comes back
    // (waited for in real time, so that it cannot land in the middle of the guard time) while
    // the modem is still online.
    Run(1.1);
    Type("+++");
    EXPECT_EQ(WaitOutput("+++"), "+++");
    Run(0.5);
    EXPECT_EQ(Output(), "");
    Run(0.6);
    EXPECT_EQ(WaitOutput("OK"), "\r\nOK\r\n");
    EXPECT_TRUE(mpModem->GetStatus().mbCarrierDetect);
    Type("AT\r");
    EXPECT_EQ(Output(), "\r\nOK\r\n");
    Type("ATO\r");
    EXPECT_EQ(Output().substr(0, 16), "\r\nCONNECT 9600\r\n");
    Type("again");
    const std::string echoed = WaitOutput("again");
    EXPECT_NE(echoed.find("again"), std::string::npos) << echoed;
    Run(1.1);
    Type("+++");
    EXPECT_EQ(WaitOutput("+++"), "+++");
    Run(1.1);
    EXPECT_EQ(WaitOutput("OK"), "\r\nOK\r\n");
    Type("ATH\r");
    EXPECT_EQ(Output(), "\r\nOK\r\n");
    EXPECT_FALSE(mpModem->GetStatus().mbCarrierDetect);
}

// The peer hanging up gives NO CARRIER after the data it sent; DTR off hangs up as well.
TEST_F(ModemTest, PeerHangUpAndDTRDrop) {
    {
        const std::string port = StartEchoServer("close-after 5");
        QVPropertySet p = NoSounds();
        p.SetString("dialaddr", L"127.0.0.1");
        p.SetString("dialsvc", KQTextAToW(port.c_str(), (int)port.size()).c_str());
        Start(p);
        EchoOff();
        Type("ATD\r");
        EXPECT_EQ(WaitOutput("CONNECT"), "\r\nCONNECT 9600\r\n");
        Type("12345678");
        EXPECT_EQ(WaitOutput("NO CARRIER"), "12345\r\nNO CARRIER\r\n");
        EXPECT_FALSE(mpModem->GetStatus().mbCarrierDetect);
        mpPeer.reset();
    }
    const std::string port = StartEchoServer();
    Type("ATD127.0.0.1 " + port + "\r");
    EXPECT_EQ(WaitOutput("CONNECT"), "\r\nCONNECT 9600\r\n");
    mpModem->SetTerminalState({false, true});
    EXPECT_EQ(Output(), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(mpModem->GetStatus().mbCarrierDetect);
}

// A refused call and dialling with outbound calls off both end in NO CARRIER.
TEST_F(ModemTest, FailedCalls) {
    const std::string closed = std::to_string(FreePort());

    Start(NoSounds());
    EchoOff();
    Type("ATD127.0.0.1:" + closed + "\r");
    EXPECT_EQ(WaitOutput("NO CARRIER"), "\r\nNO CARRIER\r\n");
    QVPropertySet p = NoSounds();
    p.SetBool("outbound", false);
    mpModem->SetSettings(p);
    Type("ATD127.0.0.1:" + closed + "\r");
    EXPECT_EQ(Output(), "\r\nNO CARRIER\r\n");
}

// A caller rings every six seconds until ATA answers, or S0 answers by itself after that many
// rings; the caller's data then reaches the computer, and its hang-up gives NO CARRIER.
TEST_F(ModemTest, AnswerByATAAndByS0) {
    for (const bool autoAnswer : {false, true}) {
        const uint32 port = FreePort();
        QVPropertySet p = NoSounds();
        p.SetUint32("port", port);
        p.SetBool("telnet", false);
        p.SetString("listenaddr", L"127.0.0.1");
        p.SetBool("ipv6", false);
        if (autoAnswer)
            mpModem->SetSettings(p);
        else
            Start(p);
        if (autoAnswer)
            Type("ATS0=2\r");
        else
            EchoOff();
        Output();
        const int fd = ConnectTo(port);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(WaitOutput("RING"), "\r\nRING\r\n");
        EXPECT_TRUE(mpModem->GetStatus().mbRinging);
        Run(5.9);
        EXPECT_EQ(Output(), "");
        Run(0.2);
        if (autoAnswer) {
            EXPECT_EQ(Output(), "\r\nRING\r\n\r\nCONNECT 9600\r\n");
        } else {
            EXPECT_EQ(Output(), "\r\nRING\r\n");
            Type("ATA\r");
            EXPECT_EQ(Output(), "\r\nCONNECT 9600\r\n");
        }
        EXPECT_FALSE(mpModem->GetStatus().mbRinging);
        EXPECT_TRUE(mpModem->GetStatus().mbCarrierDetect);
        ASSERT_EQ(send(fd, "from caller", 11, MSG_NOSIGNAL), 11);
        close(fd);
        EXPECT_EQ(WaitOutput("NO CARRIER"), "from caller\r\nNO CARRIER\r\n");
    }
}

// The network mode sets how long a call takes to come up: at once, after the ringback, or
// after ringback, answer tone, training and data sounds.
TEST_F(ModemTest, NetworkModeDelaysTheConnection) {
    const struct {
        const wchar_t* mode;
        double seconds;
    } modes[] = {{L"none", 0}, {L"minimal", 2}, {L"full", 5}};
    Start(NoSounds());
    EchoOff();
    for (const auto& m : modes) {
        const std::string port = StartEchoServer();
        QVPropertySet p;
        p.SetString("netmode", m.mode);
        mpModem->SetSettings(p);
        Type("ATD127.0.0.1:" + port + "\r");
        if (m.seconds == 0) {
            EXPECT_EQ(WaitOutput("CONNECT"), "\r\nCONNECT 9600\r\n");
        } else {
            // The call is up in the driver; the computer hears of it only after the sounds.
            std::this_thread::sleep_for(200ms);
            mDispatcher.RunCallbacks();
            Run(m.seconds - 0.1);
            EXPECT_EQ(Output(), "");
            Run(0.2);
            EXPECT_EQ(Output(), "\r\nCONNECT 9600\r\n");
        }
        mpModem->HangUp();
        EXPECT_FALSE(mpModem->GetStatus().mbCarrierDetect);
        mpPeer.reset();
    }
}

// The frequency of the strongest component of a block between lo and hi, by a plain DFT in
// 5 Hz steps over every second sample.
double StrongestBetween(const std::vector<float>& b, double lo, double hi) {
    double best = 0, bestF = 0;
    for (double f = lo; f <= hi; f += 5) {
        double re = 0, im = 0;
        for (size_t n = 0; n < b.size(); n += 2) {
            const double ph = 2 * M_PI * f * (double)n / mixerbench::kRate;
            re += b[n] * cos(ph);
            im += b[n] * sin(ph);
        }
        const double a = re * re + im * im;
        if (a > best) {
            best = a;
            bestF = f;
        }
    }
    return bestF;
}

// The line sounds by network mode: none plays nothing, minimal the ringback while the call is
// put through, full then also the answer tone; the speaker falls silent once connected.
TEST_F(ModemTest, NetworkModeSounds) {
    const struct {
        const wchar_t* mode;
        bool ringback, answerTone;
    } modes[] = {{L"none", false, false}, {L"minimal", true, false}, {L"full", true, true}};
    for (const auto& k : modes) {
        SCOPED_TRACE(std::string(k.mode, k.mode + wcslen(k.mode)));
        const std::string port = StartEchoServer();
        mixerbench::MixerBench mixer;
        QVModemEmulator* m = new QVModemEmulator;
        m->AddRef();
        QVPropertySet p;
        p.SetString("netmode", k.mode);
        p.SetBool("telnet", false);
        m->SetSettings(p);
        m->Init(&mixer.mScheduler, &mSlow, nullptr, &mixer, &mDispatcher);
        m->ColdReset();
        for (char c : "ATE0\rATD127.0.0.1:" + port + "\r")
            m->Write(9600, (uint8)c);
        // The driver connects in real time; its event arrives through the dispatcher.
        std::this_thread::sleep_for(300ms);
        mDispatcher.RunCallbacks();
        mixer.Mix(4096);
        const std::vector<float> first = mixer.Mix(8192);
        if (k.ringback) {
            EXPECT_GT(mixerbench::Energy(first), 100.0);
            EXPECT_NEAR(StrongestBetween(first, 400, 520), 440, 10);
        } else {
            EXPECT_LT(mixerbench::Energy(first), 1e-6);
        }
        if (k.answerTone) {
            mixer.Mix((uint32)(2.0 * mixerbench::kRate) - 12288);  // to the end of the ringback
            const std::vector<float> answer = mixer.Mix(8192);
            EXPECT_NEAR(StrongestBetween(answer, 1900, 2300), 2100, 10);
        }
        mixer.Mix((uint32)(4.0 * mixerbench::kRate));  // past the handshake
        EXPECT_LT(mixerbench::Energy(mixer.Mix(4096)), 1e-6);
        EXPECT_TRUE(m->GetStatus().mbCarrierDetect);
        m->Shutdown();
        m->Release();
        mpPeer.reset();
    }
}

// SX212 mode: calls at 300 or 1200 baud with the speed line, and online only bytes at the
// call's rate go out.
TEST_F(ModemTest, SX212RatesAndSpeedLine) {
    for (const uint32 rate : {300u, 1200u}) {
        const std::string port = StartEchoServer();
        QVModemEmulator* m = new QVModemEmulator;
        m->AddRef();
        m->SetSX212Mode();
        QVPropertySet p = NoSounds();
        p.SetUint32("connect_rate", rate == 300 ? 250 : 2400);
        p.SetBool("telnet", false);
        m->SetSettings(p);
        m->Init(&mFast, &mSlow, nullptr, nullptr, &mDispatcher);
        m->ColdReset();
        EXPECT_EQ(m->GetStatus().mbHighSpeed, rate == 1200);
        for (char c : "ATE0\rATD127.0.0.1:" + port + "\r")
            m->Write(rate, (uint8)c);
        std::string out;
        uint32 r;
        uint8 c;
        for (int i = 0; i < 5000 && out.find("CONNECT") == std::string::npos; ++i) {
            mDispatcher.RunCallbacks();
            while (m->Read(r, c))
                out += (char)c;
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(out, "ATE0\r\r\nOK\r\n\r\nCONNECT " + std::to_string(rate) + "\r\n");
        m->Write(rate == 300 ? 1200 : 300, 'x');
        m->Write(rate + rate / 25, 'y');  // 4% off still matches
        out.clear();
        for (int i = 0; i < 5000 && out.empty(); ++i) {
            mDispatcher.RunCallbacks();
            while (m->Read(r, c)) {
                out += (char)c;
                EXPECT_EQ(r, rate);
            }
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(out, "y");
        m->Shutdown();
        m->Release();
        mpPeer.reset();
    }
}

// Every key the engine reads comes back from GetSettings, with out-of-range values mended.
TEST_F(ModemTest, SettingsRoundTrip) {
    QVPropertySet in;
    in.SetUint32("port", 9000);
    in.SetBool("outbound", false);
    in.SetBool("telnet", false);
    in.SetBool("telnetlf", false);
    in.SetBool("ipv6", false);
    in.SetBool("unthrottled", true);
    in.SetBool("check_rate", true);
    in.SetUint32("connect_rate", 2400);
    in.SetString("termtype", L"vt100");
    in.SetString("netmode", L"minimal");
    in.SetString("dialaddr", L"bbs.example");
    in.SetString("dialsvc", L"2323");
    in.SetString("listenaddr", L"127.0.0.1");
    mpModem->SetSettings(in);
    QVPropertySet out;
    mpModem->GetSettings(out);
    EXPECT_EQ(out.GetUint32("port", 0), 9000u);
    EXPECT_FALSE(out.GetBool("outbound", true));
    EXPECT_FALSE(out.GetBool("telnet", true));
    EXPECT_FALSE(out.GetBool("telnetlf", true));
    EXPECT_FALSE(out.GetBool("ipv6", true));
    EXPECT_TRUE(out.GetBool("unthrottled", false));
    EXPECT_TRUE(out.GetBool("check_rate", false));
    EXPECT_EQ(out.GetUint32("connect_rate", 0), 2400u);
    EXPECT_STREQ(out.GetString("termtype", L""), L"vt100");
    EXPECT_STREQ(out.GetString("netmode", L""), L"minimal");
    EXPECT_STREQ(out.GetString("dialaddr", L""), L"bbs.example");
    EXPECT_STREQ(out.GetString("dialsvc", L""), L"2323");
    EXPECT_STREQ(out.GetString("listenaddr", L""), L"127.0.0.1");

    const struct {
        const wchar_t* netmode;
        uint32 rate;
        const wchar_t* wantMode;
        uint32 wantRate;
    } cases[] = {{L"none", 500000, L"none", 9600}, {L"bogus", 300, L"full", 300}, {L"full", 100, L"full", 9600}};
    for (const auto& k : cases) {
        QVPropertySet p;
        p.SetString("netmode", k.netmode);
        p.SetUint32("connect_rate", k.rate);
        mpModem->SetSettings(p);
        QVPropertySet o;
        mpModem->GetSettings(o);
        EXPECT_STREQ(o.GetString("netmode", L""), k.wantMode);
        EXPECT_EQ(o.GetUint32("connect_rate", 0), k.wantRate);
        EXPECT_EQ(o.GetUint32("port", 1), 0u);
    }
}

// 1030 mode: going off hook dials the configured address, data flows with no command set or
// result text, and going on hook hangs up.
TEST_F(ModemTest, Mode1030HookDials) {
    const std::string port = StartEchoServer();
    mpModem->Set1030Mode();
    QVPropertySet p = NoSounds();
    p.SetString("dialaddr", L"127.0.0.1");
    p.SetString("dialsvc", KQTextAToW(port.c_str(), (int)port.size()).c_str());
    p.SetBool("telnet", false);
    Start(p);
    Type("AT\r");
    EXPECT_EQ(Output(), "");
    mpModem->OffHook();
    for (int i = 0; i < 5000 && !mpModem->GetStatus().mbCarrierDetect; ++i) {
        mDispatcher.RunCallbacks();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(mpModem->GetStatus().mbCarrierDetect);
    Type("ping");
    EXPECT_EQ(WaitOutput("ping"), "ping");
    mpModem->OnHook();
    EXPECT_FALSE(mpModem->GetStatus().mbCarrierDetect);
    EXPECT_EQ(Output(), "");
}

// The worker's callbacks reach the test's dispatcher, counted as they are queued, so that the
// test can tell that the driver holds new bytes while the modem does not know yet.
class CountingDispatcher final : public IQVAsyncDispatcher {
public:
    explicit CountingDispatcher(IQVAsyncDispatcher& inner) : mInner(inner) {}
    void Queue(uint64* token, kqfunction<void()> fn) override {
        mInner.Queue(token, std::move(fn));
        ++mQueued;
    }
    void Cancel(uint64* token) override { mInner.Cancel(token); }
    std::atomic<int> mQueued{0};

private:
    IQVAsyncDispatcher& mInner;
};

// A computer's one-byte receive register that takes a byte whenever the modem says bytes are
// ready, as the 6551 of the 1400XL does. The read that empties the modem's queue refills it
// from the driver; had that refill told the register while the read was still under way, the
// register would take the next byte first and then the read's own byte on top of it (an
// overrun), and a byte would be lost.
TEST_F(ModemTest, AOneByteReceiverLosesNothingWhenAReadRefillsTheQueue) {
    const std::string port = StartEchoServer();
    ASSERT_FALSE(port.empty());
    mpModem->Set1030Mode();
    QVPropertySet p = NoSounds();
    p.SetString("dialaddr", L"127.0.0.1");
    p.SetString("dialsvc", KQTextAToW(port.c_str(), (int)port.size()).c_str());
    p.SetBool("telnet", false);
    CountingDispatcher dispatcher(mDispatcher);
    Start(p, &dispatcher);

    std::string received;
    bool full = true;  // holding a byte the computer has not read yet
    int notices = 0;
    const auto tryReceive = [&] {
        if (full)
            return;
        uint32 rate;
        uint8 c;
        if (mpModem->Read(rate, c)) {
            received += (char)c;
            full = true;
        }
    };
    mpModem->SetOnReadReady([&] {
        ++notices;
        tryReceive();
    });
    const auto eventually = [](const std::function<bool()>& pred) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!pred() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return pred();
    };

    mpModem->OffHook();
    ASSERT_TRUE(eventually([&] {
        mDispatcher.RunCallbacks();
        return mpModem->GetStatus().mbCarrierDetect;
    }));
    // 'b' comes back into the modem's queue while the register is full.
    Type("b");
    ASSERT_TRUE(eventually([&] {
        mDispatcher.RunCallbacks();
        return notices == 1;
    }));
    // 'c' comes back as far as the driver: its notice waits, undelivered.
    const int queued = dispatcher.mQueued;
    Type("c");
    ASSERT_TRUE(eventually([&] { return dispatcher.mQueued > queued; }));
    // The computer reads the register: the next byte, 'b', the last in the modem's queue, moves
    // in, and the read refills the queue with 'c'.
    full = false;
    tryReceive();
    EXPECT_EQ(received, "b");
    EXPECT_EQ(notices, 1);
    full = false;
    tryReceive();
    EXPECT_EQ(received, "bc");
    full = false;
    mDispatcher.RunCallbacks();
    tryReceive();
    EXPECT_EQ(received, "bc");
    mpModem->SetOnReadReady(nullptr);
    mpModem->OnHook();
}

// A peer that sends its last bytes and hangs up while the computer is still reading earlier
// ones: every byte reaches the computer, then NO CARRIER. The test holds the computer back
// until the peer has gone and the line has answered what was sent after that with a reset
// (the driver's sends then fail), so the hang-up is known before the last bytes are read.
TEST_F(ModemTest, BytesBeforeAPeerHangUpAllReachTheComputer) {
    for (const bool telnet : {false, true}) {
        const std::string port = StartEchoServer("close-after 5");
        ASSERT_FALSE(port.empty());
        QVPropertySet p = NoSounds();
        p.SetBool("telnet", telnet);
        CountingDispatcher dispatcher(mDispatcher);
        Start(p, &dispatcher);
        EchoOff();
        Type("ATD127.0.0.1:" + port + "\r");
        ASSERT_EQ(WaitOutput("CONNECT"), "\r\nCONNECT 9600\r\n");

        // '1' comes back as far as the driver and waits there, unread.
        const auto end = std::chrono::steady_clock::now() + 10s;
        const int queued = dispatcher.mQueued;
        Type("1");
        while (dispatcher.mQueued == queued && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        ASSERT_GT(dispatcher.mQueued, queued);
        // The server echoes "2345" and ends; its output closes when it exits.
        Type("2345678");
        ReadLine(mpPeer->mpFile);
        // Bytes sent to the closed socket: the first draws a reset, the next ones fail.
        for (int i = 0; i < 5; ++i) {
            Type("9");
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(WaitOutput("NO CARRIER"), "12345\r\nNO CARRIER\r\n") << "telnet " << telnet;
        EXPECT_FALSE(mpModem->GetStatus().mbCarrierDetect);
        mpModem->Shutdown();
    }
}

}  // namespace modem_test
