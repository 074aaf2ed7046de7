// The modems' TCP driver against peers on the loopback addresses: the test's own sockets for
// exact wire bytes, and for the telnet answers real peers (tests/devices/serial/telnetpeer.py
// on Twisted, the inetutils client, libtelnet's proxy) where they are installed.
#include "loopbackpeers.h"

#include <devices/serial/modemtcp.h>
#include <devices/serial/rs232config.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace modemtcp_test {

using namespace loopbackpeers;
using Bytes = std::vector<uint8>;
using Event = std::pair<QVModemPhase, QVModemEvent>;
using namespace std::chrono_literals;

class Recorder final : public IQVModemDriverCallback {
public:
    void OnReadAvail(IQVModemDriver*, uint32) override {
        std::lock_guard lock(mMutex);
        ++mReadAvail;
        mCond.notify_all();
    }
    void OnWriteAvail(IQVModemDriver*) override {}
    void OnEvent(IQVModemDriver*, QVModemPhase phase, QVModemEvent event) override {
        std::lock_guard lock(mMutex);
        mEvents.emplace_back(phase, event);
        mCond.notify_all();
    }

    // True when the event came within the time.
    bool WaitFor(Event e, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mMutex);
        return mCond.wait_for(lock, limit, [&] {
            for (const Event& x : mEvents)
                if (x == e)
                    return true;
            return false;
        });
    }
    std::vector<Event> Events() {
        std::lock_guard lock(mMutex);
        return mEvents;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCond;
    std::vector<Event> mEvents;
    int mReadAvail = 0;
};

int AcceptFrom(int listener) {
    pollfd pfd{listener, POLLIN, 0};
    if (poll(&pfd, 1, 5000) != 1) {
        ADD_FAILURE() << "no call came";
        return -1;
    }
    return accept(listener, nullptr, nullptr);
}

// Exactly n bytes from the socket, or what came within the time.
Bytes Receive(int fd, size_t n, int limitMs = 5000) {
    Bytes out;
    while (out.size() < n) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, limitMs) != 1)
            break;
        uint8 buf[4096];
        const ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0)
            break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

void Send(int fd, const Bytes& b) { ASSERT_EQ(send(fd, b.data(), b.size(), MSG_NOSIGNAL), (ssize_t)b.size()); }

// Everything the driver delivers until n bytes arrived or the time is up.
Bytes ReadDriver(IQVModemDriver& d, size_t n, std::chrono::milliseconds limit = 5s) {
    Bytes out;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
        uint8 buf[512];
        const uint32 r = d.Read(buf, sizeof buf);
        out.insert(out.end(), buf, buf + r);
        if (!r)
            std::this_thread::sleep_for(1ms);
    }
    return out;
}

// Waits until the driver's transmit side has taken everything.
void WriteDriver(IQVModemDriver& d, const Bytes& b) {
    size_t done = 0;
    for (int tries = 0; done < b.size() && tries < 5000; ++tries) {
        done += d.Write(b.data() + done, (uint32)(b.size() - done));
        if (done < b.size())
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(done, b.size());
}

Bytes Str(const char* s) { return Bytes(s, s + strlen(s)); }

QVRS232Config LoopbackConfig() {
    QVRS232Config c;
    c.mListenAddress = "127.0.0.1";
    c.mListenAddress6 = "::1";
    return c;
}

// The recorder outlives the driver, whose worker may report until it is destroyed.
struct Driver {
    Recorder rec;
    std::unique_ptr<IQVModemDriver> p{QVCreateModemDriverTCP()};
    IQVModemDriver* operator->() { return p.get(); }
};

// The driver dialling a listener of the test's; returns the test's end of the call.
int DialLoopback(Driver& d, const QVRS232Config& c, int& listener, bool logging = false) {
    uint32 port = 0;
    listener = Listener(port);
    d->SetConfig(c);
    EXPECT_TRUE(d->Init("127.0.0.1", std::to_string(port).c_str(), 0, logging, &d.rec));
    const int fd = AcceptFrom(listener);
    EXPECT_TRUE(d.rec.WaitFor({QVModemPhase::kConnected, QVModemEvent::kConnected}));
    return fd;
}

// Answering with telnet: the caller gets the offer, its two expected answers get no reply, and
// each later negotiation gets exactly the reply of the table. Every row ends with DO 99, whose
// WONT 99 marks the end of the row's replies.
TEST(ModemTCPTest, AnswerNegotiatesByTheTable) {
    Driver d;
    d->SetConfig(LoopbackConfig());
    const uint32 port = FreePort();
    ASSERT_TRUE(d->Init(nullptr, nullptr, port, true, &d.rec));
    const int fd = ConnectTo(port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Receive(fd, 9), (Bytes{0xFF, 0xFB, 0x01, 0xFF, 0xFD, 0x03, 0xFF, 0xFD, 0x22}));
    EXPECT_TRUE(d.rec.WaitFor({QVModemPhase::kConnected, QVModemEvent::kConnected}));

    const Bytes kEnd = {0xFF, 0xFC, 99};
    struct Row {
        Bytes send, reply;
    } rows[] = {
        {{0xFF, 0xFD, 0x01, 0xFF, 0xFB, 0x03}, {}},  // the awaited answers
        {{0xFF, 0xFD, 0x01}, {0xFF, 0xFB, 0x01}},    // a later DO ECHO
        {{0xFF, 0xFD, 0x06}, {0xFF, 0xFC, 0x06}},    // DO TIMING-MARK
        {{0xFF, 0xFB, 0x1F, 0xFF, 0xFB, 0x1F}, {0xFF, 0xFE, 0x1F}},  // WILL NAWS twice: DONT once
        {{0xFF, 0xFB, 0x22}, {0xFF, 0xFA, 0x22, 0x01, 0x00, 0xFF, 0xF0, 0xFF, 0xFE, 0x22}},
        {{0xFF, 0xFB, 0x03}, {0xFF, 0xFD, 0x03}},  // WILL SGA, no longer awaited
        {{0xFF, 0xFD, 0x03}, {0xFF, 0xFB, 0x03}},
        {{0xFF, 0xFB, 0x01}, {0xFF, 0xFE, 0x01}},  // WILL ECHO while answering
        {{0xFF, 0xFD, 0x18}, {0xFF, 0xFC, 0x18}},  // no terminal type while answering
        {{0xFF, 0xFD, 0x00}, {0xFF, 0xFC, 0x00}},  // binary refused with line-end conversion
        {{0xFF, 0xFE, 0x05}, {0xFF, 0xFC, 0x05}},  // DONT STATUS
        {{0xFF, 0xFC, 0x05, 0xFF, 0xF1, 0xFF, 0xF9}, {}},  // WONT, NOP and GA need no reply
        {{0xFF, 0xFA, 0x18, 0x01, 0xFF, 0xF0}, {}},  // SEND is not answered while answering
    };
    for (const Row& row : rows) {
        Bytes send = row.send;
        send.insert(send.end(), {0xFF, 0xFD, 99});
        Send(fd, send);
        Bytes want = row.reply;
        want.insert(want.end(), kEnd.begin(), kEnd.end());
        EXPECT_EQ(Receive(fd, want.size()), want) << "after sending " << ::testing::PrintToString(row.send);
    }

    KQStringA log;
    ASSERT_TRUE(d->ReadLogMessages(log));
    const std::string text(log.c_str());
    for (const char* line : {"Received DO 1 (ECHO)\nReceived WILL 3 (SUPPRESS-GO-AHEAD)\nReceived DO 99 (?)\n"
                             "Sending  WONT 99 (?)\n",
                             "Received DO 1 (ECHO)\nSending  WILL 1 (ECHO)\n",
                             "Received WILL 31 (NAWS)\nSending  DONT 31 (NAWS)\nReceived WILL 31 (NAWS)\nReceived DO 99",
                             "Received WILL 34 (LINEMODE)\nSending  DONT 34 (LINEMODE)\n",
                             "Received DONT 5 (STATUS)\nSending  WONT 5 (STATUS)\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;

    KQStringA addr;
    uint32 callerPort = 0;
    EXPECT_TRUE(d->GetLastIncomingAddress(addr, callerPort));
    EXPECT_STREQ(addr.c_str(), "127.0.0.1");
    sockaddr_in me{};
    socklen_t len = sizeof me;
    getsockname(fd, (sockaddr*)&me, &len);
    EXPECT_EQ(callerPort, ntohs(me.sin_port));
    close(fd);
}

// Without line-end conversion the binary option goes both ways: DO BINARY is agreed and asked
// back once, the peer's WILL then turns its CR NUL into data, and the computer's CR goes out
// bare; DONT BINARY turns it off again (with no second DONT: a DO for the option already went).
TEST(ModemTCPTest, BinaryTransitionsWithPendingRequests) {
    Driver d;
    QVRS232Config c = LoopbackConfig();
    c.mbTelnetLFConversion = false;
    d->SetConfig(c);
    const uint32 port = FreePort();
    ASSERT_TRUE(d->Init(nullptr, nullptr, port, false, &d.rec));
    const int fd = ConnectTo(port);
    ASSERT_EQ(Receive(fd, 9).size(), 9u);

    Send(fd, {0xFF, 0xFD, 0x00});
    EXPECT_EQ(Receive(fd, 6), (Bytes{0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00}));
    WriteDriver(*d.p, {'a', 13, 'b'});
    EXPECT_EQ(Receive(fd, 3), (Bytes{'a', 13, 'b'}));
    // Before the peer's WILL its CR NUL loses the NUL; after it the NUL is data.
    Send(fd, {'x', 13, 0, 0xFF, 0xFB, 0x00, 'y', 13, 0});
    EXPECT_EQ(ReadDriver(*d.p, 5), (Bytes{'x', 13, 'y', 13, 0}));

    Send(fd, {0xFF, 0xFE, 0x00});
    EXPECT_EQ(Receive(fd, 3), (Bytes{0xFF, 0xFC, 0x00}));
    WriteDriver(*d.p, {13, 0xFF});
    EXPECT_EQ(Receive(fd, 4), (Bytes{13, 0, 0xFF, 0xFF}));
    // The peer's WONT answers the DONT: its CR NUL loses the NUL again.
    Send(fd, {0xFF, 0xFC, 0x00, 13, 0, 'z'});
    EXPECT_EQ(ReadDriver(*d.p, 2), (Bytes{13, 'z'}));
    close(fd);
}

// Dialling with a terminal type: the first SEND gets the name in capitals, the second
// "UNKNOWN"; the option itself is agreed and ECHO refused.
TEST(ModemTCPTest, DialAnswersTerminalType) {
    Driver d;
    QVRS232Config c = LoopbackConfig();
    c.mTerminalType = "dec-vt100";
    int lfd;
    const int fd = DialLoopback(d, c, lfd, true);
    ASSERT_GE(fd, 0);

    Send(fd, {0xFF, 0xFD, 0x18, 0xFF, 0xFD, 0x01, 0xFF, 0xFA, 0x18, 0x01, 0xFF, 0xF0});
    Bytes want = {0xFF, 0xFB, 0x18, 0xFF, 0xFC, 0x01, 0xFF, 0xFA, 0x18, 0x00};
    for (char ch : std::string("DEC-VT100"))
        want.push_back((uint8)ch);
    want.insert(want.end(), {0xFF, 0xF0});
    EXPECT_EQ(Receive(fd, want.size()), want);
    Send(fd, {0xFF, 0xFA, 0x18, 0x01, 0xFF, 0xF0});
    want = {0xFF, 0xFA, 0x18, 0x00, 'U', 'N', 'K', 'N', 'O', 'W', 'N', 0xFF, 0xF0};
    EXPECT_EQ(Receive(fd, want.size()), want);

    KQStringA log;
    ASSERT_TRUE(d->ReadLogMessages(log));
    EXPECT_NE(std::string(log.c_str()).find("Received TERMINAL-TYPE SEND\n"), std::string::npos) << log.c_str();
    close(fd);
    close(lfd);
}

// Line ends both ways with conversion on: the peer's CR LF and CR NUL reach the computer as CR
// until a $9B arrives; the computer's CR goes out as CR LF and its own LF after it is dropped.
TEST(ModemTCPTest, LineEndConversion) {
    Driver d;
    int lfd;
    const int fd = DialLoopback(d, LoopbackConfig(), lfd);
    ASSERT_GE(fd, 0);

    Send(fd, {'A', 13, 10, 'B', 13, 0, 'C', 10, 0xFF, 0xFF});
    EXPECT_EQ(ReadDriver(*d.p, 7), (Bytes{'A', 13, 'B', 13, 'C', 10, 0xFF}));
    WriteDriver(*d.p, {'X', 13, 10, 'Y', 13, 0xFF});
    EXPECT_EQ(Receive(fd, 8), (Bytes{'X', 13, 10, 'Y', 13, 10, 0xFF, 0xFF}));

    Send(fd, {0x9B, 13, 10, 'D', 13, 0, 'E'});
    EXPECT_EQ(ReadDriver(*d.p, 6), (Bytes{0x9B, 13, 10, 'D', 13, 'E'}));
    WriteDriver(*d.p, {13, 10});
    EXPECT_EQ(Receive(fd, 3), (Bytes{13, 0, 10}));
    close(fd);
    close(lfd);
}

// A peer that sends a lot and closes: everything it sent arrives, block by block as the
// computer reads, then (6,5); (6,6) only once the last byte was read, and the worker ends.
TEST(ModemTCPTest, PeerHangUpAfterDataIsReadFirst) {
    Driver d;
    QVRS232Config c = LoopbackConfig();
    c.mbTelnetEmulation = false;
    int lfd;
    const int fd = DialLoopback(d, c, lfd);
    ASSERT_GE(fd, 0);
    Bytes data(20000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8)(i * 7 + i / 256);
    Send(fd, data);
    close(fd);

    // Nothing read yet: the driver holds one block and has not seen the end.
    std::this_thread::sleep_for(200ms);
    const Event kClosing{QVModemPhase::kConnected, QVModemEvent::kConnectionClosing};
    const Event kDropped{QVModemPhase::kConnected, QVModemEvent::kConnectionDropped};
    EXPECT_FALSE(d.rec.WaitFor(kClosing, 0ms));
    const Bytes got = ReadDriver(*d.p, data.size());
    EXPECT_EQ(got, data);
    ASSERT_TRUE(d.rec.WaitFor(kClosing));
    const std::vector<Event> events = d.rec.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], kDropped);
    EXPECT_EQ(events[2], kClosing);
    close(lfd);
}

// A peer that resets the connection ends the call with (6,6) once the buffer is read.
TEST(ModemTCPTest, PeerResetEndsTheCall) {
    Driver d;
    int lfd;
    const int fd = DialLoopback(d, LoopbackConfig(), lfd);
    ASSERT_GE(fd, 0);
    WriteDriver(*d.p, Str("unread by the peer"));
    std::this_thread::sleep_for(50ms);
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(fd);
    EXPECT_TRUE(d.rec.WaitFor({QVModemPhase::kConnected, QVModemEvent::kConnectionClosing}));
    close(lfd);
}

// A peer that floods negotiation and never reads its replies: past 64 KB of unsent replies the
// driver stops reading, so the flood stalls instead of growing the queue without end; the log
// keeps its newest 64 KB behind a marker.
TEST(ModemTCPTest, HostileFloodIsCapped) {
    Bytes flood(65535);
    for (size_t i = 0; i < flood.size(); i += 3) {
        flood[i] = 0xFF;
        flood[i + 1] = 0xFD;
        flood[i + 2] = 99;
    }
    // Sends the flood until limit bytes went or the time is up; returns what went.
    const auto Flood = [&flood](int fd, size_t limit, std::chrono::milliseconds time) {
        size_t sent = 0;
        const auto end = std::chrono::steady_clock::now() + time;
        while (sent < limit && std::chrono::steady_clock::now() < end) {
            const ssize_t n = send(fd, flood.data(), std::min(flood.size(), limit - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += (size_t)n;
            else
                std::this_thread::sleep_for(1ms);
        }
        return sent;
    };
    {
        Driver d;
        int lfd;
        const int fd = DialLoopback(d, LoopbackConfig(), lfd);
        ASSERT_GE(fd, 0);
        int small = 65536;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        constexpr size_t kLimit = 256 << 20;
        EXPECT_LT(Flood(fd, kLimit, 3s), kLimit / 8) << "the driver kept reading";
        close(fd);
        close(lfd);
    }
    Driver d;
    int lfd;
    const int fd = DialLoopback(d, LoopbackConfig(), lfd, true);
    ASSERT_GE(fd, 0);
    // 10,000 negotiations, 420 KB of log: once all their replies are back it has been cut.
    std::thread reader([fd] { EXPECT_EQ(Receive(fd, 30000, 10000).size(), 30000u); });
    EXPECT_EQ(Flood(fd, 30000, 3s), 30000u);
    reader.join();
    KQStringA log;
    ASSERT_TRUE(d->ReadLogMessages(log));
    ASSERT_FALSE(log.empty());
    EXPECT_LE(log.size(), 65536u);
    EXPECT_EQ(std::string(log.c_str()).rfind("[earlier log text dropped]\n", 0), 0u);
    close(fd);
    close(lfd);
}

// Failures before a call exists, each reported once with its phase.
TEST(ModemTCPTest, SetupFailuresReportTheirPhase) {
    uint32 takenPort = 0;
    const int taken = Listener(takenPort);
    uint32 closedPort = 0;
    close(Listener(closedPort));
    struct Case {
        const char *address, *service, *bindAddress;
        uint32 port;
        Event event;
    } cases[] = {
        {nullptr, nullptr, "127.0.0.1", takenPort, {QVModemPhase::kListen, QVModemEvent::kAddressInUse}},
        {nullptr, nullptr, "192.0.2.1", FreePort(), {QVModemPhase::kListen, QVModemEvent::kGenericError}},
        {"127.0.0.1", "no-such-service-name", "", 0, {QVModemPhase::kLookup, QVModemEvent::kNameLookup}},
    };
    std::string closed = std::to_string(closedPort);
    for (const Case& k : cases) {
        Driver d;
        QVRS232Config c;
        c.mListenAddress = k.bindAddress;
        c.mbListenForIPv6 = false;
        d->SetConfig(c);
        ASSERT_TRUE(d->Init(k.address, k.service, k.port, false, &d.rec));
        EXPECT_TRUE(d.rec.WaitFor(k.event)) << (k.address ? k.address : "(answer)") << " " << k.port;
        d->Shutdown();
        EXPECT_EQ(d.rec.Events().size(), 1u);
    }
    // A refused call: no address could be connected.
    Driver d;
    d->SetConfig(LoopbackConfig());
    ASSERT_TRUE(d->Init("127.0.0.1", closed.c_str(), 0, false, &d.rec));
    EXPECT_TRUE(d.rec.WaitFor({QVModemPhase::kConnecting, QVModemEvent::kConnectFailed}));
    close(taken);
}

// An IPv6 port already taken leaves the driver answering on IPv4; a free one answers on both.
TEST(ModemTCPTest, IPv6ListenFailureLeavesIPv4) {
    const uint32 port = FreePort();
    const int blocker = socket(AF_INET6, SOCK_STREAM, 0);
    if (blocker < 0)
        GTEST_SKIP() << "no IPv6 here";
    int one = 1;
    setsockopt(blocker, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    sa.sin6_port = htons((uint16)port);
    if (bind(blocker, (sockaddr*)&sa, sizeof sa) != 0) {
        close(blocker);
        GTEST_SKIP() << "::1 is not available";
    }
    listen(blocker, 1);
    {
        Driver d;
        d->SetConfig(LoopbackConfig());
        ASSERT_TRUE(d->Init(nullptr, nullptr, port, false, &d.rec));
        const int fd = ConnectTo(port);
        EXPECT_TRUE(d.rec.WaitFor({QVModemPhase::kConnected, QVModemEvent::kConnected}));
        close(fd);
    }
    close(blocker);

    Driver d;
    d->SetConfig(LoopbackConfig());
    ASSERT_TRUE(d->Init(nullptr, nullptr, port, false, &d.rec));
    const int fd = ConnectTo(port, AF_INET6);
    EXPECT_TRUE(d.rec.WaitFor({QVModemPhase::kConnected, QVModemEvent::kConnected}));
    KQStringA addr;
    uint32 callerPort;
    EXPECT_TRUE(d->GetLastIncomingAddress(addr, callerPort));
    EXPECT_STREQ(addr.c_str(), "::1");
    close(fd);
}

// Shutdown does not wait behind a connect that is still waiting for its answer: a listener
// whose queue is full leaves the call's connect pending.
TEST(ModemTCPTest, ShutdownEndsAPendingConnect) {
    uint32 port = 0;
    const int lfd = Listener(port, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons((uint16)port);
        connect(f, (sockaddr*)&sa, sizeof sa);
        fillers.push_back(f);
    }
    std::this_thread::sleep_for(100ms);
    Driver d;
    d->SetConfig(LoopbackConfig());
    ASSERT_TRUE(d->Init("127.0.0.1", std::to_string(port).c_str(), 0, false, &d.rec));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(d.rec.Events().empty()) << "the connect was not left pending";
    const auto t0 = std::chrono::steady_clock::now();
    d->Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_TRUE(d.rec.Events().empty());
    // The worker has ended; waking it again writes into the pipe it left open.
    uint8 b = 0;
    EXPECT_EQ(d->Read(&b, 1), 0u);
    d->SetLoggingEnabled(true);
    for (int f : fillers)
        close(f);
    close(lfd);
}

// The transmit buffer takes a byte only when all it turns into fits.
TEST(ModemTCPTest, WriteTakesOnlyWhatFits) {
    struct Case {
        bool telnet, lf;
        uint8 last;
        uint32 taken;
    } cases[] = {
        {true, true, 'a', 1}, {true, true, 13, 0}, {true, true, 0xFF, 0},
        {true, false, 13, 0}, {false, false, 13, 1}, {false, false, 0xFF, 1},
    };
    for (const Case& k : cases) {
        std::unique_ptr<IQVModemDriver> d(QVCreateModemDriverTCP());
        QVRS232Config c;
        c.mbTelnetEmulation = k.telnet;
        c.mbTelnetLFConversion = k.lf;
        d->SetConfig(c);
        const Bytes fill(4095, 'x');
        ASSERT_EQ(d->Write(fill.data(), 4095), 4095u);
        const uint8 two[2] = {k.last, 'y'};
        EXPECT_EQ(d->Write(two, 2), k.taken) << k.telnet << k.lf << (int)k.last;
    }
}

bool HaveTool(const char* path) { return access(path, X_OK) == 0; }

// Dialling a server on Twisted's telnet protocol: it sees the driver agree to TERMINAL-TYPE and
// refuse NAWS and BINARY (line-end conversion is on), gets the terminal type twice, and echoes
// the computer's lines, whose CR went out as CR LF.
TEST(ModemTCPTest, DialsATwistedTelnetServer) {
    if (system((std::string(QV_PYTHON3) + " -c 'import twisted.conch.telnet' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python3-twisted is not installed";
    PythonPeer peer("telnetpeer.py");
    ASSERT_FALSE(peer.mPort.empty());
    const std::string& port = peer.mPort;

    Driver d;
    QVRS232Config c = LoopbackConfig();
    c.mTerminalType = "dec-vt100";
    d->SetConfig(c);
    ASSERT_TRUE(d->Init("127.0.0.1", port.c_str(), 0, true, &d.rec));
    ASSERT_TRUE(d.rec.WaitFor({QVModemPhase::kConnected, QVModemEvent::kConnected}));
    WriteDriver(*d.p, Str("hello\r"));
    EXPECT_EQ(ReadDriver(*d.p, 11), Str("echo:hello\r"));
    WriteDriver(*d.p, Str("bye\r\n"));
    EXPECT_EQ(ReadDriver(*d.p, 9), Str("echo:bye\r"));
    const std::string report = ReadLine(peer.mpFile);
    EXPECT_EQ(report,
              "{\"lines\": [\"hello\", \"bye\"], \"offers\": {\"do BINARY\": \"refused\", \"do NAWS\": \"refused\", "
              "\"do TERMINAL-TYPE\": \"agreed\", \"will ECHO\": \"pending\"}, \"ttype\": [\"DEC-VT100\", \"UNKNOWN\"]}");
    EXPECT_TRUE(d.rec.WaitFor({QVModemPhase::kConnected, QVModemEvent::kConnectionClosing}));

    KQStringA log;
    ASSERT_TRUE(d->ReadLogMessages(log));
    const std::string text(log.c_str());
    for (const char* line : {"Received WILL 1 (ECHO)\n", "Received DO 24 (TERMINAL-TYPE)\nSending  WILL 24 (TERMINAL-TYPE)\n",
                             "Received DO 31 (NAWS)\nSending  WONT 31 (NAWS)\n",
                             "Received DO 0 (TRANSMIT-BINARY)\nSending  WONT 0 (TRANSMIT-BINARY)\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

// The inetutils telnet client, its input piped, calls the answering driver: its line reaches
// the computer with the line end as CR, and the computer's reply reaches the client.
TEST(ModemTCPTest, AnswersTheInetutilsTelnetClient) {
    if (!HaveTool("/usr/bin/inetutils-telnet"))
        GTEST_SKIP() << "inetutils-telnet is not installed";
    Driver d;
    d->SetConfig(LoopbackConfig());
    const uint32 port = FreePort();
    ASSERT_TRUE(d->Init(nullptr, nullptr, port, true, &d.rec));
    // The client sends its input once connected and stays until the driver hangs up; in
    // character mode (the driver offers to echo) it sends a typed CR as CR NUL or CR LF.
    const std::string cmd = "(sleep 0.3; printf 'hello\\r'; sleep 1.5) | /usr/bin/inetutils-telnet 127.0.0.1 " +
                            std::to_string(port) + " 2>&1";
    FILE* client = popen(cmd.c_str(), "r");
    ASSERT_TRUE(client);
    ASSERT_TRUE(d.rec.WaitFor({QVModemPhase::kConnected, QVModemEvent::kConnected}));
    EXPECT_EQ(ReadDriver(*d.p, 6), Str("hello\r"));
    WriteDriver(*d.p, Str("world\r"));
    std::string seen;
    for (int i = 0; i < 5 && seen.find("world") == std::string::npos; ++i)
        seen += ReadLine(client, 2000) + "\n";
    EXPECT_NE(seen.find("world"), std::string::npos) << seen;
    d->Shutdown();
    pclose(client);

    KQStringA log;
    ASSERT_TRUE(d->ReadLogMessages(log));
    // The client's answers to the offer and its own requests, as the log shows them.
    const std::string text(log.c_str());
    EXPECT_NE(text.find("Received DO 1 (ECHO)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Received WILL 3 (SUPPRESS-GO-AHEAD)\n"), std::string::npos) << text;
}

}  // namespace modemtcp_test
