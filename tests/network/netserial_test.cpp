// The network serial port over loopback TCP against plain sockets and socat: its settings and
// blurbs, connect mode with its 3-second retries through a fake timer service, listen mode on
// both address families with one client at a time, the rate rule, and a baud-only change that
// keeps the connection.
#include "nettestsupport.h"

#include <core/propertyset.h>
#include <base/text.h>
#include <support/testfiles.h>
#include <core/timerservice.h>
#include <machine/simulator.h>
#include <network/netserial.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace netserial_test {

using namespace qvnettest;

class NetSerialTest : public NetLayerTest {
protected:
    void TearDown() override {
        for (QVDeviceNetSerial* device : mDevices) {
            device->Shutdown();
            device->Release();
        }
        mDevices.clear();
        mManager.mDispatcher.RunCallbacks();
        NetLayerTest::TearDown();
    }
    QVDeviceNetSerial* Make(const QVPropertySet& settings) {
        auto* device = new QVDeviceNetSerial;
        device->AddRef();
        device->SetManager(&mManager);
        device->SetSettings(settings);
        device->SetOnReadReady([this] { ++mReadReady; });
        device->Init();
        mDevices.push_back(device);
        return device;
    }
    bool RunUntil(const std::function<bool()>& pred, int ms = 5000) {
        return Eventually(
            [&] {
                mManager.mDispatcher.RunCallbacks();
                return pred();
            },
            ms);
    }
    std::string Errors(QVDeviceNetSerial& device) {
        std::string all;
        KQStringW text;
        for (uint32 i = 0; device.GetErrorStatus(i, text); ++i)
            all += std::string(KQTextWToU8(text).c_str()) + ";";
        return all;
    }
    std::string ReadBytes(QVDeviceNetSerial& device, size_t count) {
        std::string got;
        RunUntil([&] {
            uint32 rate;
            uint8 c;
            while (got.size() < count && device.Read(rate, c))
                got += (char)c;
            return got.size() >= count;
        });
        return got;
    }

    FakeDeviceManager mManager;
    std::vector<QVDeviceNetSerial*> mDevices;
    int mReadReady = 0;
};

TEST_F(NetSerialTest, SettingsAndTheirBlurbs) {
    struct Case {
        const wchar_t* mAddress;
        uint32 mPort;
        bool mbListen;
        uint32 mBaud, mStoredBaud;
        const char* mBlurb;
    };
    const Case cases[] = {
        {L"", 0, false, 0, 1, "<not set up>"},
        {L"bbs.example", 23, false, 2000000, 1000000, "connect to bbs.example:23 at 1000000 baud"},
        {L"10.0.0.1", 6502, false, 9600, 9600, "connect to 10.0.0.1:6502 at 9600 baud"},
        {L"::1", 8000, false, 300, 300, "connect to [::1]:8000 at 300 baud"},
        {L"", 9000, true, 1200, 1200, "listen on port 9000/tcp at 1200 baud"},
    };
    for (const Case& c : cases) {
        QVPropertySet settings;
        if (*c.mAddress)
            settings.SetString("connect_addr", c.mAddress);
        settings.SetUint32("port", c.mPort);
        settings.SetBool("listen", c.mbListen);
        settings.SetUint32("baud_rate", c.mBaud);
        QVDeviceNetSerial device;  // never Init: no sockets
        device.SetSettings(settings);
        KQStringW blurb;
        device.GetSettingsBlurb(blurb);
        EXPECT_STREQ(KQTextWToU8(blurb).c_str(), c.mBlurb);
        QVPropertySet stored;
        device.GetSettings(stored);
        EXPECT_EQ(stored.GetUint32("baud_rate", 0), c.mStoredBaud) << c.mBlurb;
        EXPECT_EQ(stored.GetUint32("port", 99), c.mPort);
        const wchar_t* address = nullptr;
        EXPECT_EQ(stored.TryGetString("connect_addr", address), *c.mAddress != 0) << c.mBlurb;
        bool listen = false;
        EXPECT_EQ(stored.TryGetBool("listen", listen), c.mbListen) << c.mBlurb;
    }
    QVDeviceNetSerial unset;
    QVPropertySet none;
    unset.SetSettings(none);
    QVPropertySet stored;
    unset.GetSettings(stored);
    EXPECT_EQ(stored.GetUint32("baud_rate", 0), 31250u);
}

// A server that is down: "Unable to connect" and a retry in 3 seconds, again after each failure;
// once it is up the next retry connects. Then bytes both ways, the rate rule, and a baud-only
// change that keeps the connection.
TEST_F(NetSerialTest, ConnectModeRetriesUntilTheServerIsUp) {
    const uint16 port = PickPort();
    ASSERT_NE(port, 0);
    QVPropertySet settings;
    settings.SetString("connect_addr", L"127.0.0.1");
    settings.SetUint32("port", port);
    settings.SetUint32("baud_rate", 31250);
    QVDeviceNetSerial* device = Make(settings);
    ASSERT_TRUE(RunUntil([&] { return (bool)mManager.mTimers.mPending && device->GetConnectionState() == 0; }));
    EXPECT_FLOAT_EQ(mManager.mTimers.mDelay, 3.0f);
    EXPECT_EQ(Errors(*device), "Unable to connect;");
    ASSERT_TRUE(mManager.mTimers.Fire());
    ASSERT_TRUE(RunUntil([&] { return (bool)mManager.mTimers.mPending; }));
    EXPECT_EQ(mManager.mTimers.mRequests, 2);

    uint16 bound = port;
    const int server = RawListen(AF_INET, bound);
    ASSERT_GE(server, 0);
    ASSERT_EQ(bound, port);
    ASSERT_TRUE(mManager.mTimers.Fire());
    const int peer = RawAccept(server);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(RunUntil([&] { return device->GetConnectionState() == 2; }));
    EXPECT_EQ(Errors(*device), "");

    for (uint32 rate : {31250u, 19200u, 0u, 32800u})
        device->Write(rate, (uint8)('a' + rate % 7));
    std::string got;
    ASSERT_TRUE(Eventually([&] {
        char buffer[16];
        const ssize_t n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            got.append(buffer, (size_t)n);
        return got.size() >= 3;
    }));
    EXPECT_EQ(got, std::string({(char)('a' + 31250 % 7), 'a', (char)('a' + 32800 % 7)}));

    RawSendAll(peer, "xyz");
    ASSERT_TRUE(RunUntil([&] { return mReadReady > 0; }));
    uint8 byte = 0;
    bool framing = false;
    ASSERT_TRUE(RunUntil([&] { return device->Read(19200, byte, framing); }));
    EXPECT_EQ(byte, 0x55);
    EXPECT_TRUE(framing);
    ASSERT_TRUE(device->Read(29700, byte, framing));
    EXPECT_EQ(byte, 'y');
    EXPECT_FALSE(framing);

    // Only the rate changes: the same connection carries on.
    settings.SetUint32("baud_rate", 19200);
    device->SetSettings(settings);
    device->Write(19200, 'q');
    char c = 0;
    ASSERT_TRUE(WaitReadable(peer, 5000));
    ASSERT_EQ(recv(peer, &c, 1, 0), 1);
    EXPECT_EQ(c, 'q');
    uint32 rate = 0;
    ASSERT_TRUE(device->Read(rate, byte));
    EXPECT_EQ(byte, 'z');
    EXPECT_EQ(rate, 19200u);

    // The server goes after a last byte: the byte is read first, then the connection ends,
    // "Unable to connect" and a new retry.
    const int requests = mManager.mTimers.mRequests;
    RawSendAll(peer, "!");
    close(peer);
    close(server);
    ASSERT_TRUE(RunUntil([&] { return device->Read(rate, byte); }));
    EXPECT_EQ(byte, '!');
    ASSERT_TRUE(RunUntil([&] {
        device->Read(rate, byte);
        return device->GetConnectionState() == 0 && (bool)mManager.mTimers.mPending;
    }));
    EXPECT_EQ(mManager.mTimers.mRequests, requests + 1);
    EXPECT_EQ(Errors(*device), "Unable to connect;");
}

// A refused connection reports its error before the socket has closed: the port must not show
// as connected in between (the bytes written then would go nowhere). Every event is delivered.
TEST_F(NetSerialTest, RefusedConnectionNeverShowsConnected) {
    mManager.mbEveryEvent = true;
    std::string states;
    mManager.mOnNotify = [&](IQVDevice& d) {
        states += (char)('0' + dynamic_cast<QVDeviceNetSerial&>(d).GetConnectionState());
    };
    QVPropertySet settings;
    settings.SetString("connect_addr", L"127.0.0.1");
    const uint16 port = PickPort();
    ASSERT_NE(port, 0);
    settings.SetUint32("port", port);
    QVDeviceNetSerial* device = Make(settings);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt) {
            ASSERT_TRUE(mManager.mTimers.Fire());
        }
        ASSERT_TRUE(Eventually([&] {
            mManager.mEveryEvent.RunCallbacks();
            return (bool)mManager.mTimers.mPending;
        }));
        EXPECT_EQ(device->GetConnectionState(), 0);
        EXPECT_EQ(Errors(*device), "Unable to connect;");
    }
    mManager.mOnNotify = nullptr;
    // Connecting, then no connection (or no connection at once, when the worker was quicker).
    EXPECT_EQ(states.find('2'), std::string::npos) << states;
}

// Listening on both families: the first client is served, a second one is closed at once, and
// after the first leaves the next is taken; read-ready comes with every readable event.
TEST_F(NetSerialTest, ListenModeServesOneClientAtATime) {
    const uint16 port = PickPort();
    ASSERT_NE(port, 0);
    QVPropertySet settings;
    settings.SetUint32("port", port);
    settings.SetBool("listen", true);
    QVDeviceNetSerial* device = Make(settings);
    EXPECT_EQ(Errors(*device), "No incoming connection;");

    int first = -1;
    ASSERT_TRUE(Eventually([&] { return (first = RawConnect(AF_INET, port)) >= 0; }));  // once it listens
    ASSERT_TRUE(RunUntil([&] { return device->GetConnectionState() == 2; }));
    const int second = RawConnect(AF_INET6, port);
    ASSERT_GE(second, 0);
    int error = -1;
    EXPECT_EQ(RawReadToEnd(second, 5000, &error), "");  // closed at once
    close(second);

    RawSendAll(first, "1");
    ASSERT_TRUE(RunUntil([&] { return mReadReady == 1; }));
    EXPECT_EQ(ReadBytes(*device, 1), "1");
    RawSendAll(first, "2");
    ASSERT_TRUE(RunUntil([&] { return mReadReady == 2; }));
    EXPECT_EQ(ReadBytes(*device, 1), "2");
    device->Write(0, '!');
    ASSERT_TRUE(WaitReadable(first, 5000));
    char c = 0;
    ASSERT_EQ(recv(first, &c, 1, 0), 1);
    EXPECT_EQ(c, '!');

    close(first);
    ASSERT_TRUE(RunUntil([&] { return device->GetConnectionState() == 0; }));
    EXPECT_EQ(Errors(*device), "No incoming connection;");
    const int third = RawConnect(AF_INET6, port);
    ASSERT_GE(third, 0);
    ASSERT_TRUE(RunUntil([&] { return device->GetConnectionState() == 2; }));
    RawSendAll(third, "3");
    EXPECT_EQ(ReadBytes(*device, 1), "3");
    close(third);
}

// socat on both sides of the device: a client of the listening port, and a server the device
// connects to.
TEST_F(NetSerialTest, SocatAsClientAndAsServer) {
    // Ports that no other test's connection can take meanwhile (socat's bind would fail, or a
    // connection meant for another test would come in).
    const uint16 listenPort = PickPort();
    ASSERT_NE(listenPort, 0);
    QVPropertySet listen;
    listen.SetUint32("port", listenPort);
    listen.SetBool("listen", true);
    QVDeviceNetSerial* listening = Make(listen);
    // The layer opens the listening sockets on its worker: socat tries again until one takes it.
    PeerProcess client({"/bin/sh", "-c",
                        "for i in $(seq 50); do (printf 'ping'; sleep 2) | timeout 20 socat -t 1 - TCP:127.0.0.1:" +
                            std::to_string(listenPort) + " > /dev/null 2>&1 && break; sleep 0.1; done"});
    ASSERT_TRUE(client.Started());
    EXPECT_EQ(ReadBytes(*listening, 4), "ping");

    const uint16 serverPort = PickPort(listenPort);
    ASSERT_NE(serverPort, 0);
    QVTestTempDir dir("qvnetserial");
    const std::string out = dir / "server.out";
    PeerProcess server({"/bin/sh", "-c",
                        "timeout 20 socat -u TCP-LISTEN:" + std::to_string(serverPort) + ",bind=127.0.0.1 OPEN:" +
                            out + ",creat"});
    ASSERT_TRUE(server.Started());
    QVPropertySet connect;
    connect.SetString("connect_addr", L"127.0.0.1");
    connect.SetUint32("port", serverPort);
    QVDeviceNetSerial* connecting = Make(connect);
    // socat may not listen yet: the retries carry on until it does.
    ASSERT_TRUE(RunUntil(
        [&] {
            mManager.mTimers.Fire();
            return connecting->GetConnectionState() == 2;
        },
        10000));
    for (char c : std::string("pong"))
        connecting->Write(0, (uint8)c);
    std::string written;
    EXPECT_TRUE(RunUntil([&] {
        std::ifstream f(out);
        written.assign(std::istreambuf_iterator<char>(f), {});
        return written == "pong";
    }));
    EXPECT_EQ(written, "pong");
}

}  // namespace netserial_test
