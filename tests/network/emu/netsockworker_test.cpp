// The NAT bridge between the gateway on a test segment and real host sockets on loopback, with
// the test playing the emulated machine through a TCP/UDP station of its own and Python peers
// (bridge_peers.py) as the host's services: loopback redirection of the gateway's address,
// refusals and drops without external access, the DNS relay to a dnslib responder, shared UDP
// mappings and their reply filter, the forward port, half-closes in both directions, the reset
// of every connection and the limits on host resources.
#include "emunettestsupport.h"

#include "../nettestsupport.h"

#include <core/asyncdispatcher.h>
#include <network/emu/gatewayserver.h>
#include <network/emu/netsockworker.h>
#include <network/emu/tcpstack.h>

#include "../../support/testfiles.h"
#include "../../support/testpaths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <algorithm>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace netsockworker_test {

using namespace qvemunettest;
using qvnettest::PeerProcess;

constexpr uint32 kNetwork = QVIPv4Address(192, 168, 0, 0);
constexpr uint32 kMask = QVIPv4Address(255, 255, 255, 0);
constexpr uint32 kGateway = QVIPv4Address(192, 168, 0, 1);
constexpr uint32 kBroadcast = QVIPv4Address(192, 168, 0, 255);
constexpr uint32 kHost = QVIPv4Address(192, 168, 0, 101);
constexpr uint32 kLoopback = QVIPv4Address(127, 0, 0, 1);
// Not the gateway's: an outside address to the emulated machine, and still this host.
constexpr uint32 kOtherLoopback = QVIPv4Address(127, 0, 0, 2);
// Outside addresses that no test may reach; each is refused or redirected before any send.
constexpr uint32 kFarAway = QVIPv4Address(10, 1, 2, 3);
constexpr QVEthernetAddr kHostMac{{0x02, 0x00, 0x00, 0x00, 0x00, 0x65}};
constexpr QVEthernetAddr kGatewayMac{{0x02, 0xE6, 0x27, 0xC1, 0x32, 0x11}};

std::string Peers() { return QVTestSourceDir(__FILE__) + "/bridge_peers.py"; }

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)((i * 7 + 3) & 0xFF);
    return s;
}

// One emulated TCP connection of the test's station: collects what arrives, sends what it is
// given as the connection takes it.
class Conn final : public kqrefcounted<IQVSocketHandler> {
public:
    void OnSocketOpen() override {}
    void OnSocketReadReady(uint32) override { Drain(); }
    void OnSocketWriteReady(uint32) override { Push(); }
    void OnSocketClose() override {
        Drain();
        mbClosed = true;
    }
    void OnSocketError() override { mbError = true; }

    void Write(const std::string& data) {
        mPending += data;
        Push();
    }
    void Drain() {
        char buf[4096];
        sint32 n;
        while (mpSocket && (n = mpSocket->Recv(buf, sizeof buf)) > 0)
            mData.append(buf, (size_t)n);
    }
    void Push() {
        while (mpSocket && !mPending.empty()) {
            const sint32 n = mpSocket->Send(mPending.data(), (uint32)mPending.size());
            if (n <= 0)
                break;
            mPending.erase(0, (size_t)n);
        }
    }

    kqrefptr<IQVStreamSocket> mpSocket;
    std::string mData;
    std::string mPending;
    bool mbClosed = false;
    bool mbError = false;
};

class UdpInbox final : public IQVEmuNetUdpSocketListener {
public:
    struct Got {
        uint32 mSrc;
        uint16 mSrcPort;
        uint32 mDst;
        uint16 mDstPort;
        std::string mData;
    };
    void OnUdpDatagram(const QVEthernetAddr&, uint32 src, uint16 srcPort, uint32 dst, uint16 dstPort,
                       const void* data, uint32 length) override {
        mGot.push_back({src, srcPort, dst, dstPort, std::string(static_cast<const char*>(data), length)});
    }
    std::vector<Got> mGot;
};

class TcpListener final : public IQVEmuNetSocketListener {
public:
    bool OnSocketIncomingConnection(uint32 src, uint16 srcPort, uint32, uint16, IQVStreamSocket* socket,
                                    IQVSocketHandler** handler) override {
        kqrefptr<Conn> c(new Conn);
        c->mpSocket = socket;
        mConns.push_back(c);
        mSources.push_back({src, srcPort});
        *handler = c.release();
        return true;
    }
    std::vector<kqrefptr<Conn>> mConns;
    std::vector<std::pair<uint32, uint16>> mSources;
};

// The emulated machine: its own IP, TCP and UDP layers at kHost, every outside address routed
// through the gateway's hardware address.
class Station final : public IQVEthernetEndpoint {
public:
    Station(QVEthernetBus& bus, uint32 clockIndex) : mBus(bus) {
        mId = bus.AddEndpoint(this);
        mIp.Init(kHostMac, kHost, kMask, &bus, clockIndex, mId);
        mTcp.Init(&mIp);
        mUdp.Init(&mIp);
        Route(kGateway);
    }
    ~Station() {
        mTcp.Shutdown();
        mUdp.Shutdown();
        mIp.Shutdown();
        mBus.RemoveEndpoint(mId);
    }

    void Route(uint32 address) { mIp.AddArpEntry(address, kGatewayMac, false); }

    kqrefptr<Conn> Connect(uint32 address, uint16 port) {
        Route(address);
        kqrefptr<Conn> c(new Conn);
        IQVStreamSocket* s = nullptr;
        if (!mTcp.Connect(address, port, *c, &s))
            return nullptr;
        c->mpSocket = s;
        s->Release();
        return c;
    }

    void SendUdp(uint16 srcPort, uint32 address, uint16 port, const std::string& data) {
        Route(address);
        mUdp.SendDatagram(kHost, srcPort, address, port, data.data(), (uint32)data.size());
    }

    void ReceiveFrame(const QVEthernetPacket& packet, QVEthernetFrameDecodedType type, const void* info) override {
        if (type != kQVEthernetFrameDecodedType_IPv4 || !(packet.mDstAddr == kHostMac))
            return;
        const auto& ip = *static_cast<const QVIPv4HeaderInfo*>(info);
        if (ip.mDstAddr != kHost)
            return;
        const uint8* payload = packet.mpData + 2 + ip.mHeaderLength;
        if (ip.mProtocol == kQVIPProtocolTCP)
            mTcp.OnPacket(packet, ip, payload, ip.mPayloadLength);
        else if (ip.mProtocol == kQVIPProtocolUDP)
            mUdp.OnPacket(packet, ip, payload, ip.mPayloadLength);
    }

    QVNetTcpStack& Tcp() { return mTcp; }
    QVNetUdpStack& Udp() { return mUdp; }

private:
    QVEthernetBus& mBus;
    uint32 mId = 0;
    QVNetIpStack mIp;
    QVNetTcpStack mTcp;
    QVNetUdpStack mUdp;
};

// A Python peer that publishes its port through a file.
class Peer {
public:
    Peer(const QVTestTempDir& dir, const std::string& name, std::vector<std::string> args) {
        mPortFile = dir / (name + ".port");
        std::vector<std::string> argv{QV_PYTHON3, Peers()};
        for (std::string& a : args)
            argv.push_back(a == "PORTFILE" ? mPortFile : a);
        mpProcess = std::make_unique<PeerProcess>(argv);
        qvnettest::Eventually(
            [&] {
                std::ifstream f(mPortFile);
                int port = 0;
                if (f >> port)
                    mPort = (uint16)port;
                return mPort != 0;
            },
            20000);
    }
    uint16 Port() const { return mPort; }

private:
    std::string mPortFile;
    std::unique_ptr<PeerProcess> mpProcess;
    uint16 mPort = 0;
};

std::string DnsQuery(uint16 id, const std::string& name) {
    std::string q;
    q += (char)(id >> 8);
    q += (char)id;
    q += std::string("\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    size_t start = 0;
    while (start < name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        q += (char)(dot - start);
        q += name.substr(start, dot - start);
        start = dot + 1;
    }
    q += std::string("\x00\x00\x01\x00\x01", 5);
    return q;
}

class EmuNetBridge : public ::testing::Test {
protected:
    ~EmuNetBridge() override {
        Stop();
        mpStation.reset();
        mBus.RemoveClock(mClockIndex);
    }

    void Start(bool nat, uint32 forwardAddress = 0, uint16 forwardPort = 0) {
        QVCreateEthernetGatewayServer(&mpGateway);
        mpGateway->Init(&mBus, mClockIndex, kNetwork, kMask, nat);
        static_cast<QVEthernetGatewayServer*>(mpGateway)->GetIpStack().AddArpEntry(kHost, kHostMac, false);
        QVCreateNetSockWorker(mpGateway->GetUdpStack(), mpGateway->GetTcpStack(), nat, forwardAddress, forwardPort,
                              &mpBridge, &mDispatcher, kLoopback);
        mpGateway->SetBridgeListener(mpBridge->AsSocketListener(), mpBridge->AsUdpListener());
        mpStation = std::make_unique<Station>(mBus, mClockIndex);
    }

    void Stop() {
        if (mpBridge) {
            mpGateway->SetBridgeListener(nullptr, nullptr);
            mpBridge->Release();
            mpBridge = nullptr;
        }
        if (mpGateway) {
            mpGateway->Release();
            mpGateway = nullptr;
        }
    }

    // Runs the emulation thread's side (the dispatcher, one millisecond of segment time at a
    // time) until done holds or ms of real time pass.
    bool Pump(const std::function<bool()>& done, int ms = 15000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            mDispatcher.RunCallbacks();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            mClock.Advance(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // Segment time only, with the dispatcher drained along the way.
    void Run(uint32 ms) {
        for (uint32 i = 0; i < ms; ++i) {
            mDispatcher.RunCallbacks();
            mClock.Advance(1);
        }
        mDispatcher.RunCallbacks();
    }

    QVNetSockWorkerCounts Counts() { return QVNetSockWorkerGetCounts(mpBridge); }

    TestClock mClock;
    QVEthernetBus mBus;
    uint32 mClockIndex = mBus.AddClock(&mClock);
    QVAsyncDispatcher mDispatcher;
    QVTestTempDir mDir{"qvbridge"};
    IQVEthernetGatewayServer* mpGateway = nullptr;
    IQVNetSockWorker* mpBridge = nullptr;
    std::unique_ptr<Station> mpStation;
};

// Host only: the gateway's own address is this host's 127.0.0.1 at the same port (a real HTTP
// server's file comes back whole, then its close); any other destination is refused with a
// reset before a host socket is made.
TEST_F(EmuNetBridge, HostOnlyReachesLoopbackThroughTheGatewayAddress) {
    ASSERT_TRUE(mDir.ok());
    const std::string body = Pattern(20000);
    {
        std::ofstream f(mDir / "page.bin", std::ios::binary);
        f << body;
    }
    Peer http(mDir, "http", {"http", mDir / "", "PORTFILE"});
    ASSERT_NE(http.Port(), 0);
    Start(false);

    kqrefptr<Conn> c = mpStation->Connect(kGateway, http.Port());
    ASSERT_TRUE(c);
    c->Write("GET /page.bin HTTP/1.0\r\nHost: 192.168.0.1\r\n\r\n");
    ASSERT_TRUE(Pump([&] { return c->mbClosed || c->mbError; }));
    EXPECT_FALSE(c->mbError);
    const size_t split = c->mData.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos) << c->mData.substr(0, 200);
    EXPECT_EQ(c->mData.compare(0, 15, "HTTP/1.0 200 OK"), 0) << c->mData.substr(0, 80);
    EXPECT_EQ(c->mData.substr(split + 4), body);

    for (uint32 address : {kOtherLoopback, kFarAway}) {
        kqrefptr<Conn> refused = mpStation->Connect(address, http.Port());
        ASSERT_TRUE(refused);
        ASSERT_TRUE(Pump([&] { return refused->mbError || refused->mbClosed; }));
        EXPECT_TRUE(refused->mbError);
        EXPECT_TRUE(refused->mData.empty());
    }
    // Both ends closed: nothing of the first connection is left on the host.
    c->mpSocket->CloseSocket(false);
    EXPECT_TRUE(Pump([&] { return Counts().mTcpConnections == 0; }));
}

// UDP to the gateway's address and to the network's broadcast goes to 127.0.0.1 at the same
// port; the answers come from the gateway's address and port. Without external access a
// datagram to any other address is dropped: no host socket is made for it.
TEST_F(EmuNetBridge, HostOnlyUdpEchoesThroughLoopbackAndDropsTheRest) {
    Peer echo(mDir, "echo", {"udpecho", "127.0.0.1", "PORTFILE"});
    Peer otherEcho(mDir, "echo2", {"udpecho", "127.0.0.2", "PORTFILE"});
    ASSERT_NE(echo.Port(), 0);
    ASSERT_NE(otherEcho.Port(), 0);
    Start(false);
    UdpInbox inbox;
    ASSERT_TRUE(mpStation->Udp().Bind(5000, &inbox));

    mpStation->SendUdp(5000, kGateway, echo.Port(), "ping");
    ASSERT_TRUE(Pump([&] { return !inbox.mGot.empty(); }));
    EXPECT_EQ(inbox.mGot[0].mSrc, kGateway);
    EXPECT_EQ(inbox.mGot[0].mSrcPort, echo.Port());
    EXPECT_EQ(inbox.mGot[0].mDstPort, 5000);
    EXPECT_EQ(inbox.mGot[0].mData.substr(inbox.mGot[0].mData.size() - 5), " ping");

    mpStation->SendUdp(5000, kBroadcast, echo.Port(), "all");
    ASSERT_TRUE(Pump([&] { return inbox.mGot.size() == 2; }));
    EXPECT_EQ(inbox.mGot[1].mSrc, kGateway);  // a broadcast is no sender: the gateway answers
    EXPECT_EQ(inbox.mGot[1].mData.substr(inbox.mGot[1].mData.size() - 4), " all");
    EXPECT_EQ(Counts().mUdpMappings, 2u);

    mpStation->SendUdp(5000, kOtherLoopback, otherEcho.Port(), "outside");
    Run(300);
    EXPECT_EQ(Counts().mUdpMappings, 2u);
    EXPECT_FALSE(Pump([&] { return inbox.mGot.size() > 2; }, 300));
}

// With external access a datagram to an outside address leaves through one host port per
// emulated port, whatever the destination; answers come from their real senders, and only
// from those sent to: a third host socket is not heard on that port.
TEST_F(EmuNetBridge, DestinationsOfOneEmulatedPortShareAHostPort) {
    Peer a(mDir, "a", {"udpecho", "127.0.0.1", "PORTFILE"});
    Peer b(mDir, "b", {"udpecho", "127.0.0.2", "PORTFILE"});
    ASSERT_NE(a.Port(), 0);
    ASSERT_NE(b.Port(), 0);
    Start(true);
    UdpInbox inbox;
    ASSERT_TRUE(mpStation->Udp().Bind(6000, &inbox));

    mpStation->SendUdp(6000, kLoopback, a.Port(), "one");
    mpStation->SendUdp(6000, kOtherLoopback, b.Port(), "two");
    ASSERT_TRUE(Pump([&] { return inbox.mGot.size() == 2; }));
    std::string fromA, fromB;
    for (const UdpInbox::Got& g : inbox.mGot) {
        if (g.mSrc == kLoopback && g.mSrcPort == a.Port())
            fromA = g.mData;
        if (g.mSrc == kOtherLoopback && g.mSrcPort == b.Port())
            fromB = g.mData;
    }
    ASSERT_EQ(fromA.substr(0, 5), "echo ");
    ASSERT_EQ(fromB.substr(0, 5), "echo ");
    const std::string portA = fromA.substr(5, fromA.find(' ', 5) - 5);
    const std::string portB = fromB.substr(5, fromB.find(' ', 5) - 5);
    EXPECT_EQ(portA, portB);
    EXPECT_EQ(Counts().mUdpMappings, 1u);

    // A stranger on this host writes to the mapping's port: dropped.
    uint16 strangerPort = 0;
    const int stranger = qvnettest::RawUdp(AF_INET, strangerPort);
    ASSERT_GE(stranger, 0);
    const sockaddr_in to{AF_INET, htons((uint16)std::stoi(portA)), {kLoopback}, {}};
    ASSERT_EQ(sendto(stranger, "intruder", 8, 0, (const sockaddr*)&to, sizeof to), 8);
    // A reply from a known sender after it shows that the stranger's came and went.
    mpStation->SendUdp(6000, kLoopback, a.Port(), "three");
    ASSERT_TRUE(Pump([&] { return inbox.mGot.size() >= 3; }));
    Run(50);
    ASSERT_EQ(inbox.mGot.size(), 3u);
    EXPECT_NE(inbox.mGot[2].mData.find("three"), std::string::npos);
    close(stranger);
}

// DNS: without external access every query is dropped; with it every datagram to port 53,
// to the gateway or to any server, goes to the resolver (here a dnslib responder) and its answer
// comes from the address and port the emulated machine asked.
TEST_F(EmuNetBridge, DnsIsRelayedOnlyWithExternalAccess) {
    const std::string log = mDir / "dns.log";
    Peer dns(mDir, "dns", {"dns", "PORTFILE", log});
    ASSERT_NE(dns.Port(), 0);
    UdpInbox inbox;

    Start(false);
    QVNetSockWorkerSetDnsTarget(mpBridge, kLoopback, dns.Port());
    ASSERT_TRUE(mpStation->Udp().Bind(5353, &inbox));
    mpStation->SendUdp(5353, kGateway, 53, DnsQuery(0x1111, "bridge.test"));
    Run(300);
    EXPECT_FALSE(Pump([&] { return !inbox.mGot.empty(); }, 300));
    EXPECT_EQ(Counts().mUdpMappings, 0u);
    mpStation.reset();
    Stop();

    Start(true);
    QVNetSockWorkerSetDnsTarget(mpBridge, kLoopback, dns.Port());
    ASSERT_TRUE(mpStation->Udp().Bind(5353, &inbox));
    struct Case {
        uint32 mServer;
        uint16 mId;
    };
    const Case cases[] = {{kGateway, 0x2222}, {kFarAway, 0x3333}};
    for (const Case& c : cases) {
        inbox.mGot.clear();
        mpStation->SendUdp(5353, c.mServer, 53, DnsQuery(c.mId, "bridge.test"));
        ASSERT_TRUE(Pump([&] { return !inbox.mGot.empty(); }));
        const UdpInbox::Got& g = inbox.mGot[0];
        EXPECT_EQ(g.mSrc, c.mServer);
        EXPECT_EQ(g.mSrcPort, 53);
        ASSERT_GE(g.mData.size(), 16u);
        EXPECT_EQ((uint8)g.mData[0], c.mId >> 8);
        EXPECT_EQ((uint8)g.mData[1], c.mId & 0xFF);
        EXPECT_EQ(g.mData[7], 1) << "one answer";
        EXPECT_EQ(g.mData.substr(g.mData.size() - 4), std::string("\x0a\x09\x08\x07", 4));
    }
    std::ifstream f(log);
    std::string line, all;
    while (std::getline(f, line))
        all += line + "\n";
    EXPECT_EQ(all, "bridge.test. 8738\nbridge.test. 13107\n");
}

// The host's resolver as the relay finds it, checked against an independent reading of the
// same files.
TEST(EmuNetBridgeDns, TargetIsTheFirstNameserverElseTheDefaultGateway) {
    const char* script = R"(
import socket, struct
for line in open('/etc/resolv.conf'):
    w = line.split()
    if len(w) >= 2 and w[0] == 'nameserver':
        try:
            if socket.inet_aton(w[1]) != bytes(4) and w[1].count('.') == 3:
                print(w[1]); raise SystemExit
        except OSError:
            pass
for line in list(open('/proc/net/route'))[1:]:
    f = line.split()
    if int(f[1], 16) == 0 and int(f[2], 16) != 0 and int(f[3], 16) & 2:
        print(socket.inet_ntoa(struct.pack('<I', int(f[2], 16)))); raise SystemExit
print('none')
)";
    std::string expected;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " -c \"" + script + "\"", &expected), 0);
    while (!expected.empty() && expected.back() == '\n')
        expected.pop_back();
    uint32 address = 0;
    const bool found = QVNetSockFindDnsTarget(address);
    if (expected == "none") {
        EXPECT_FALSE(found);
        return;
    }
    ASSERT_TRUE(found);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    EXPECT_EQ(text, expected);
}

// A forwarded port: a host connection to it becomes an emulated connection to the forward
// address from the gateway, data flows both ways; after the cold reset a host datagram to it
// reaches the emulated forward address, and the answer goes back out through the same port
// even without external access.
TEST_F(EmuNetBridge, ForwardPortCarriesTcpAndUdpInward) {
    const uint16 port = qvnettest::FreePort(AF_INET, SOCK_STREAM);
    ASSERT_NE(port, 0);
    Start(false, kHost, port);
    TcpListener listener;
    ASSERT_TRUE(mpStation->Tcp().Bind(port, &listener));
    UdpInbox inbox;
    ASSERT_TRUE(mpStation->Udp().Bind(port, &inbox));

    const int host = qvnettest::RawConnect(AF_INET, port);
    ASSERT_GE(host, 0);
    qvnettest::RawSendAll(host, "hello from the host");
    ASSERT_TRUE(Pump([&] { return !listener.mConns.empty() && listener.mConns[0]->mData.size() >= 19; }));
    EXPECT_EQ(listener.mConns[0]->mData, "hello from the host");
    EXPECT_EQ(listener.mSources[0].first, kGateway);
    listener.mConns[0]->Write("hello from the machine");
    listener.mConns[0]->mpSocket->ShutdownSocket(true, false);
    std::string got;
    ASSERT_TRUE(Pump([&] {
        char buf[256];
        const ssize_t n = recv(host, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            got.append(buf, (size_t)n);
        return n == 0;
    }));
    EXPECT_EQ(got, "hello from the machine");
    close(host);

    mpBridge->ResetAllConnections();
    EXPECT_EQ(Counts().mUdpMappings, 1u);
    uint16 senderPort = 0;
    const int sender = qvnettest::RawUdp(AF_INET, senderPort);
    ASSERT_GE(sender, 0);
    const sockaddr_in to{AF_INET, htons(port), {kLoopback}, {}};
    ASSERT_EQ(sendto(sender, "knock", 5, 0, (const sockaddr*)&to, sizeof to), 5);
    ASSERT_TRUE(Pump([&] { return !inbox.mGot.empty(); }));
    EXPECT_EQ(inbox.mGot[0].mSrc, kLoopback);
    EXPECT_EQ(inbox.mGot[0].mSrcPort, senderPort);
    EXPECT_EQ(inbox.mGot[0].mDst, kHost);
    EXPECT_EQ(inbox.mGot[0].mData, "knock");

    mpStation->SendUdp(port, kLoopback, senderPort, "who's there");
    ASSERT_TRUE(qvnettest::WaitReadable(sender, 100) || Pump([&] { return qvnettest::WaitReadable(sender, 0); }));
    char buf[64];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = recvfrom(sender, buf, sizeof buf, 0, (sockaddr*)&from, &fromLength);
    EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), "who's there");
    EXPECT_EQ(ntohs(from.sin_port), port);
    close(sender);
}

// A host peer that sends and closes at once: all of its data, then the end of the stream,
// reach the emulated machine, though every step of the way holds 1,024 bytes at most. The
// emulated side's half-close reaches the host in turn only after all it sent. The listing
// shows the host ends of the connection while it is open.
TEST_F(EmuNetBridge, CloseAfterDataDeliversEverythingThenTheEnd) {
    Peer hold(mDir, "hold", {"hold", "PORTFILE"});
    Peer sink(mDir, "sink", {"sink", "PORTFILE"});
    ASSERT_NE(hold.Port(), 0);
    ASSERT_NE(sink.Port(), 0);
    Start(false);

    kqrefptr<Conn> c = mpStation->Connect(kGateway, hold.Port());
    ASSERT_TRUE(c);
    ASSERT_TRUE(Pump([&] { return Counts().mTcpConnections == 1; }));
    const uint16 localPort = c->mpSocket->GetLocalAddress().mPort;
    QVSocketAddress hostLocal, hostRemote;
    // In the listing's order: the gateway's end first, then the emulated machine's.
    ASSERT_TRUE(Pump([&] {
        return mpBridge->GetHostAddressesForLocalAddress(true, kGateway, hold.Port(), kHost, localPort, hostLocal,
                                                         hostRemote) &&
               hostRemote.mType != kQVSocketAddressType_None;
    }));
    EXPECT_EQ(std::string(hostRemote.ToString(true).c_str()), "127.0.0.1:" + std::to_string(hold.Port()));
    EXPECT_EQ(std::string(hostLocal.ToString(false).c_str()), "127.0.0.1");
    EXPECT_FALSE(mpBridge->GetHostAddressesForLocalAddress(true, kGateway, hold.Port(), kHost, localPort + 1,
                                                           hostLocal, hostRemote));

    c->Write("go 100000\n");
    ASSERT_TRUE(Pump([&] { return c->mbClosed || c->mbError; }, 30000));
    EXPECT_FALSE(c->mbError);
    EXPECT_EQ(c->mData.size(), 100000u);
    EXPECT_TRUE(c->mData == Pattern(100000));
    c->mpSocket->CloseSocket(false);
    EXPECT_TRUE(Pump([&] { return Counts().mTcpConnections == 0; }));

    kqrefptr<Conn> up = mpStation->Connect(kGateway, sink.Port());
    ASSERT_TRUE(up);
    const std::string data = Pattern(50000);
    uint32 sum = 0;
    for (char ch : data)
        sum += (uint8)ch;
    up->Write(data);
    ASSERT_TRUE(Pump([&] { return up->mPending.empty(); }, 30000));
    up->mpSocket->ShutdownSocket(true, false);
    ASSERT_TRUE(Pump([&] { return up->mbClosed || up->mbError; }, 30000));
    EXPECT_FALSE(up->mbError);
    EXPECT_EQ(up->mData, "got 50000 " + std::to_string(sum) + "\n");
    EXPECT_TRUE(Pump([&] { return Counts().mTcpConnections == 0; }));
}

// The reset closes every bridged connection (the emulated ends see a reset) and every UDP
// mapping but the forward port's. At most 64 connections are bridged at once: the next is
// refused with a reset.
TEST_F(EmuNetBridge, ResetAllAndTheConnectionLimit) {
    Peer hold(mDir, "hold", {"hold", "PORTFILE"});
    Peer echo(mDir, "echo", {"udpecho", "127.0.0.1", "PORTFILE"});
    ASSERT_NE(hold.Port(), 0);
    ASSERT_NE(echo.Port(), 0);
    const uint16 forwardPort = qvnettest::FreePort(AF_INET, SOCK_STREAM);
    Start(false, kHost, forwardPort);
    mpBridge->ResetAllConnections();
    UdpInbox inbox;
    ASSERT_TRUE(mpStation->Udp().Bind(5000, &inbox));
    mpStation->SendUdp(5000, kGateway, echo.Port(), "x");
    ASSERT_TRUE(Pump([&] { return !inbox.mGot.empty(); }));
    EXPECT_EQ(Counts().mUdpMappings, 2u);

    std::vector<kqrefptr<Conn>> conns;
    for (uint32 i = 0; i < kQVNetSockMaxTcpConnections; ++i) {
        conns.push_back(mpStation->Connect(kGateway, hold.Port()));
        ASSERT_TRUE(conns.back());
    }
    ASSERT_TRUE(Pump([&] { return Counts().mTcpConnections == kQVNetSockMaxTcpConnections; }));
    kqrefptr<Conn> extra = mpStation->Connect(kGateway, hold.Port());
    ASSERT_TRUE(Pump([&] { return extra->mbError || extra->mbClosed; }));
    EXPECT_TRUE(extra->mbError);
    for (const kqrefptr<Conn>& c : conns)
        EXPECT_FALSE(c->mbError);

    mpBridge->ResetAllConnections();
    EXPECT_EQ(Counts().mTcpConnections, 0u);
    EXPECT_EQ(Counts().mUdpMappings, 1u);  // the forward port's, made again
    EXPECT_TRUE(Pump([&] {
        for (const kqrefptr<Conn>& c : conns)
            if (!c->mbError)
                return false;
        return true;
    }));
    // The forward listener stays.
    const int host = qvnettest::RawConnect(AF_INET, forwardPort);
    EXPECT_GE(host, 0);
    if (host >= 0)
        close(host);
}

// At most 64 UDP mappings: a datagram that would need another is dropped. Idle mappings close
// (here after 200 ms), and the next datagram makes a new one.
TEST_F(EmuNetBridge, UdpMappingsAreLimitedAndExpire) {
    Peer echo(mDir, "echo", {"udpecho", "127.0.0.1", "PORTFILE"});
    ASSERT_NE(echo.Port(), 0);
    Start(false);
    UdpInbox inbox;
    for (uint16 i = 0; i <= kQVNetSockMaxUdpMappings; ++i)
        ASSERT_TRUE(mpStation->Udp().Bind((uint16)(7000 + i), &inbox));
    for (uint16 i = 0; i < kQVNetSockMaxUdpMappings; ++i)
        mpStation->SendUdp((uint16)(7000 + i), kGateway, echo.Port(), "n" + std::to_string(i));
    ASSERT_TRUE(Pump([&] { return inbox.mGot.size() == kQVNetSockMaxUdpMappings; }));
    EXPECT_EQ(Counts().mUdpMappings, kQVNetSockMaxUdpMappings);

    const uint16 lastPort = (uint16)(7000 + kQVNetSockMaxUdpMappings);
    mpStation->SendUdp(lastPort, kGateway, echo.Port(), "one too many");
    Run(300);
    EXPECT_FALSE(Pump([&] { return inbox.mGot.size() > kQVNetSockMaxUdpMappings; }, 300));
    EXPECT_EQ(Counts().mUdpMappings, kQVNetSockMaxUdpMappings);

    QVNetSockWorkerSetUdpIdleTimeout(mpBridge, 200);
    ASSERT_TRUE(Pump([&] { return Counts().mUdpMappings == 0; }));
    mpStation->SendUdp(lastPort, kGateway, echo.Port(), "room now");
    ASSERT_TRUE(Pump([&] { return inbox.mGot.size() > kQVNetSockMaxUdpMappings; }));
    EXPECT_EQ(inbox.mGot.back().mDstPort, lastPort);
    EXPECT_NE(inbox.mGot.back().mData.find("room now"), std::string::npos);
}

// Stacks that note the thread of every call the bridge makes into them.
class ThreadLog {
public:
    void Note(const char* what) {
        std::lock_guard lock(mMutex);
        mCalls.push_back({what, std::this_thread::get_id()});
    }
    // Names of the calls made from another thread than this one; empty when none.
    std::string Strays() {
        std::lock_guard lock(mMutex);
        std::string out;
        for (const auto& c : mCalls)
            if (c.second != std::this_thread::get_id())
                out += std::string(c.first) + " ";
        return out;
    }
    size_t Count() {
        std::lock_guard lock(mMutex);
        return mCalls.size();
    }

private:
    std::mutex mMutex;
    std::vector<std::pair<const char*, std::thread::id>> mCalls;
};

class FakeSocket final : public kqrefcounted<IQVStreamSocket> {
public:
    FakeSocket(ThreadLog& log, IQVSocketHandler& handler) : mLog(log), mpHandler(&handler) {}
    void SetOnEvent(IQVAsyncDispatcher*, QVSocketEventFn, bool) override {}
    QVSocketStatus GetSocketStatus() const override { return {}; }
    void CloseSocket(bool) override { mLog.Note("CloseSocket"); }
    void PollSocket() override {}
    QVSocketAddress GetLocalAddress() const override {
        mLog.Note("GetLocalAddress");
        return {};
    }
    QVSocketAddress GetRemoteAddress() const override { return {}; }
    sint32 Recv(void* buf, uint32 length) override {
        mLog.Note("Recv");
        const uint32 n = std::min<uint32>(length, (uint32)mOut.size());
        memcpy(buf, mOut.data(), n);
        mOut.erase(0, n);
        return (sint32)n;
    }
    sint32 Send(const void* buf, uint32 length) override {
        mLog.Note("Send");
        mIn.append(static_cast<const char*>(buf), length);
        return (sint32)length;
    }
    void ShutdownSocket(bool, bool) override {
        mLog.Note("ShutdownSocket");
        mbShut = true;
    }

    ThreadLog& mLog;
    kqrefptr<IQVSocketHandler> mpHandler;
    std::string mIn, mOut;
    bool mbShut = false;
};

class FakeStacks final : public IQVEmuNetIpStack, public IQVEmuNetUdpStack, public IQVEmuNetTcpStack {
public:
    uint32 GetIpAddress() const override { return kGateway; }
    uint32 GetIpNetMask() const override { return kMask; }
    bool IsLocalOrBroadcastAddress(uint32 address) const override { return address == kGateway; }
    IQVEmuNetIpStack* GetIpStack() const override { return const_cast<FakeStacks*>(this); }
    bool Bind(uint16, IQVEmuNetUdpSocketListener*) override { return true; }
    uint16 Bind(IQVEmuNetUdpSocketListener*) override { return 0; }
    void Unbind(uint16, IQVEmuNetUdpSocketListener*) override {}
    bool SendDatagram(uint32, uint16, uint32, uint16, const void* data, uint32 length) override {
        mLog.Note("SendDatagram");
        mDatagrams.emplace_back(static_cast<const char*>(data), length);
        return true;
    }
    bool SendDatagram(uint32, uint16, uint32, uint16, const QVEthernetAddr&, const void*, uint32) override {
        mLog.Note("SendDatagram");
        return true;
    }
    bool Connect(uint32, uint16, IQVSocketHandler& handler, IQVStreamSocket** socket) override {
        mLog.Note("Connect");
        mpSocket = new FakeSocket(mLog, handler);
        mpSocket->AddRef();
        *socket = mpSocket.get();
        return true;
    }

    ThreadLog mLog;
    kqrefptr<FakeSocket> mpSocket;
    std::vector<std::string> mDatagrams;
};

// Every call into the emulated stacks and connections runs on the thread that drains the
// dispatcher (the emulation thread), whatever the host side does meanwhile.
TEST(EmuNetBridgeThreads, StacksAreOnlyCalledFromTheDispatcher) {
    QVAsyncDispatcher dispatcher;
    FakeStacks stacks;
    const uint16 port = qvnettest::FreePort(AF_INET, SOCK_STREAM);
    ASSERT_NE(port, 0);
    IQVNetSockWorker* bridge = nullptr;
    QVCreateNetSockWorker(&stacks, &stacks, false, kHost, port, &bridge, &dispatcher, kLoopback);
    auto drainUntil = [&](const std::function<bool()>& done) {
        return qvnettest::Eventually([&] {
            dispatcher.RunCallbacks();
            return done();
        });
    };

    const int host = qvnettest::RawConnect(AF_INET, port);
    ASSERT_GE(host, 0);
    qvnettest::RawSendAll(host, "from the host");
    ASSERT_TRUE(drainUntil([&] { return stacks.mpSocket && stacks.mpSocket->mIn == "from the host"; }));
    stacks.mpSocket->mOut = "from the machine";
    stacks.mpSocket->mpHandler->OnSocketReadReady(16);
    EXPECT_EQ(qvnettest::RawReadToEnd(host, 300), "from the machine");
    shutdown(host, SHUT_WR);
    ASSERT_TRUE(drainUntil([&] { return stacks.mpSocket->mbShut; }));
    close(host);

    bridge->ResetAllConnections();
    uint16 senderPort = 0;
    const int sender = qvnettest::RawUdp(AF_INET, senderPort);
    const sockaddr_in to{AF_INET, htons(port), {kLoopback}, {}};
    ASSERT_EQ(sendto(sender, "datagram", 8, 0, (const sockaddr*)&to, sizeof to), 8);
    ASSERT_TRUE(drainUntil([&] { return !stacks.mDatagrams.empty(); }));
    EXPECT_EQ(stacks.mDatagrams[0], "datagram");
    close(sender);

    bridge->Release();
    EXPECT_GT(stacks.mLog.Count(), 5u);
    EXPECT_EQ(stacks.mLog.Strays(), "");
    stacks.mpSocket->mpHandler = nullptr;
}

}  // namespace netsockworker_test
