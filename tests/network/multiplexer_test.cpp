// The SIO multiplexer device on a cartridge bench: its settings, blurbs and status texts, the
// factory row, and both roles against an independent peer (multiplexer_peer.py) on ::1, with
// the test playing the emulated computer on the VIA: a client device's token, a command byte
// and a write's data left to time out, command hand-over, counter mismatch, pause and resume
// and reconnection; a host device's polling, malformed messages, the connection limit,
// pre-emption, a reply that skips the data phase, an abort, a command byte, a first data byte
// and an operation result left to time out, and a cancel, each with its log line.
#include "nettestsupport.h"
#include "../devices/cartridge/cartbench.h"

#include <base/text.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <network/multiplexer.h>
#include <network/netserial.h>
#include <support/testfiles.h>
#include <support/testpaths.h>
#include <trace/tracecollection.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace multiplexer_test {

using namespace qvnettest;

std::string g_log;

void CaptureLog(QVLogChannel*, const char* text) { g_log += text; }
void CaptureLogV(QVLogChannel*, const char* format, va_list args) {
    char buf[512];
    vsnprintf(buf, sizeof buf, format, args);
    g_log += buf;
}

// The device's trace rows as text: the bytes of "Data In" and the rises and falls of "ACK".
struct TraceRecorder final : public IQVMultiplexerTraceOutput {
    static std::string sDataIn;
    static int sAckOpens, sAckCloses;
    void Open(Channel channel, uint64, uint8 value) override {
        char text[4];
        snprintf(text, sizeof text, "%02X ", value);
        if (channel == kChannelDataIn)
            sDataIn += text;
        if (channel == kChannelACK) {
            ++sAckOpens;
            mbAck = true;
        }
    }
    void Close(Channel channel, uint64) override {
        if (channel == kChannelACK && mbAck) {
            ++sAckCloses;
            mbAck = false;
        }
    }
    bool mbAck = false;
    static IQVMultiplexerTraceOutput* Create(QVTraceContext&) { return new TraceRecorder; }
};
std::string TraceRecorder::sDataIn;
int TraceRecorder::sAckOpens = 0;
int TraceRecorder::sAckCloses = 0;

std::string Narrow(const KQStringW& text) { return KQTextWToU8(text).c_str(); }

// VIA registers in the cartridge window.
enum : uint32 {
    kORB = 0xD570,
    kORA = 0xD571,
    kDDRB = 0xD572,
    kDDRA = 0xD573,
    kPCR = 0xD57C,
};

class MultiplexerTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        g_log.clear();
        QVLogSetWriteCallbacks(&CaptureLog, &CaptureLogV);
        g_QVLCMultiplexer.mbEnabled = true;
    }
    void TearDown() override {
        if (mpDevice) {
            mpDevice->Shutdown();
            mpDevice->Release();
            mpDevice = nullptr;
        }
        mManager.mDispatcher.RunCallbacks();
        g_QVLCMultiplexer.mbEnabled = false;
        QVLogSetWriteCallbacks(nullptr, nullptr);
        NetLayerTest::TearDown();
    }

    QVDeviceMultiplexer& Make(const char* settings) {
        QVPropertySet props;
        ParseSettings(settings, props);
        mpDevice = new QVDeviceMultiplexer;
        mpDevice->AddRef();
        mpDevice->SetManager(&mManager);
        mpDevice->InitScheduling(&mBench.mScheduler, nullptr);
        mpDevice->InitMemMap(&mBench.mMemory);
        mpDevice->InitCartridge(&mBench.mPort);
        mpDevice->SetSettings(props);
        mpDevice->Init();
        return *mpDevice;
    }

    // "key=value,..." with integer values, or a string for host_address.
    static void ParseSettings(const std::string& text, QVPropertySet& props) {
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find(',', pos);
            if (end == std::string::npos)
                end = text.size();
            const std::string item = text.substr(pos, end - pos);
            const size_t eq = item.find('=');
            const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
            if (key == "host_address")
                props.SetString(key.c_str(), KQTextU8ToW(value.c_str()).c_str());
            else
                props.SetInt32(key.c_str(), std::stoi(value));
            pos = end + 1;
        }
    }

    // Machine cycles with socket events delivered in between; a few more after the last
    // delivery, so that the step an event asked for a cycle later (a command that came in
    // makes an idle host look for its selection) has been taken.
    void Run(uint32 cycles) {
        for (uint32 done = 0; done < cycles; done += 1000) {
            mBench.RunScheduler(std::min<uint32>(1000, cycles - done));
            mManager.mDispatcher.RunCallbacks();
        }
        mBench.RunScheduler(4);
    }
    // Runs the machine until pred holds or ms of wall time pass.
    bool RunUntil(const std::function<bool()>& pred, int ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            mBench.RunScheduler(200);
            mManager.mDispatcher.RunCallbacks();
            usleep(50);
        }
        return true;
    }

    // Each access takes the few cycles of a CPU's load or store and loop.
    uint8 Read(uint32 a) {
        const uint8 v = mBench.Read(a);
        mBench.RunScheduler(4);
        return v;
    }
    void Write(uint32 a, uint8 v) {
        mBench.Write(a, v);
        mBench.RunScheduler(4);
    }
    bool Ack() { return (Read(kORB) & 0x80) != 0; }
    bool SelectAck() { return (Read(kORB) & 0x40) != 0; }
    void Req(bool high) { Write(kPCR, (uint8)((Read(kPCR) & 0xF0) | (high ? 0x0E : 0x0C))); }
    void CB2(bool high) { Write(kPCR, (uint8)((Read(kPCR) & 0x0F) | (high ? 0xE0 : 0xC0))); }

    // Polls the ACK line every few cycles, up to a bound.
    bool WaitAck(bool level, uint32 maxCycles = 20000000) {
        for (uint32 n = 0; n < maxCycles; n += 4) {
            if (Ack() == level)
                return true;
            mBench.RunScheduler(4);
            if ((n & 0xFFF) == 0)
                mManager.mDispatcher.RunCallbacks();
        }
        return false;
    }

    // The computer's side of the byte handshake.
    bool SendByte(uint8 v) {
        Write(kDDRA, 0xFF);
        Write(kORA, v);
        Req(false);
        if (!WaitAck(true))
            return false;
        // REQ rising drops ACK at once; the device may raise it again for its next byte a
        // cycle later.
        Req(true);
        return true;
    }
    bool RecvByte(uint8& v) {
        Write(kDDRA, 0x00);
        if (!WaitAck(true))
            return false;
        v = Read(kORA);
        Req(false);
        if (!WaitAck(false))
            return false;
        Req(true);
        return true;
    }
    std::vector<uint8> RecvBytes(size_t n) {
        std::vector<uint8> got;
        uint8 v;
        while (got.size() < n && RecvByte(v))
            got.push_back(v);
        return got;
    }
    bool SendBytes(const std::vector<uint8>& bytes) {
        for (uint8 v : bytes)
            if (!SendByte(v))
                return false;
        return true;
    }

    // Host computer: raises PB5 with one ID bit on port A and looks at PB6.
    bool Poll(uint8 id) {
        Write(kDDRB, 0x20);
        Write(kORB, 0x00);
        Write(kDDRA, 0xFF);
        Write(kORA, id);
        mBench.RunScheduler(20);
        Write(kORB, 0x20);
        mBench.RunScheduler(20);
        return SelectAck();
    }

    std::string PeerOutput(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    cartbench::Bench mBench;
    FakeDeviceManager mManager;
    QVDeviceMultiplexer* mpDevice = nullptr;
};

TEST_F(MultiplexerTest, SettingsBlurbsAndStatus) {
    struct Case {
        const char* mIn;
        const char* mOut;  // GetSettings, in key order
        const char* mBlurb;
    } cases[] = {
        {"", "device_id=-1,port=6522", "host on localhost:6522"},
        {"port=80", "device_id=-1,port=1024", "host on localhost:1024"},
        {"port=60000,allow_external=1", "allow_external=1,device_id=-1,port=49151", "host on *:49151"},
        {"device_id=9", "device_id=1,port=6522", "client ID 1 connecting to localhost:6522"},
        {"device_id=-5,host_address=h", "device_id=-1,host_address=h,port=6522", "host on localhost:6522"},
        {"device_id=3,host_address=10.0.0.9,port=7000", "device_id=3,host_address=10.0.0.9,port=7000",
         "client ID 3 connecting to 10.0.0.9:7000"},
    };
    for (const Case& c : cases) {
        QVPropertySet in, out;
        ParseSettings(c.mIn, in);
        QVDeviceMultiplexer device;
        device.AddRef();
        EXPECT_TRUE(device.SetSettings(in));
        device.GetSettings(out);
        EXPECT_EQ(Narrow(out.ToCommandLineString()), c.mOut) << c.mIn;
        KQStringW blurb;
        device.GetSettingsBlurb(blurb);
        EXPECT_EQ(Narrow(blurb), c.mBlurb) << c.mIn;
    }

    // The factory row creates the device.
    QVBindNetworkDeviceFactories();
    IQVDevice* created = nullptr;
    QVPropertySet none;
    const QVDeviceDefinition* def = QVGetBuiltInDeviceDefinition("multiplexer");
    ASSERT_TRUE(def && def->mpFactory);
    ASSERT_TRUE(def->mpFactory(none, &created));
    QVDeviceInfo info;
    created->GetDeviceInfo(info);
    EXPECT_STREQ(info.mpDef->mpTag, "multiplexer");
    EXPECT_NE(created->AsInterface(QVVIA6522Emulator::kTypeID), nullptr);
    EXPECT_NE(created->AsInterface(IQVDeviceCartridge::kTypeID), nullptr);
    created->Release();

    // A client with no host listening: connecting, then not connected with a retry in 3 s.
    const uint16 port = PickPort();
    QVDeviceMultiplexer& client = Make(("device_id=2,port=" + std::to_string(port)).c_str());
    KQStringW text;
    ASSERT_TRUE(client.GetErrorStatus(0, text));
    // The loopback's refusal may already be back from the socket worker.
    const std::string first = Narrow(text);
    EXPECT_TRUE(first == "Connecting to localhost:" + std::to_string(port) || first == "Not connected") << first;
    EXPECT_FALSE(client.GetErrorStatus(1, text));
    ASSERT_TRUE(RunUntil([&] { return client.GetDeviceStatus() == 1; }));
    ASSERT_TRUE(client.GetErrorStatus(0, text));
    EXPECT_EQ(Narrow(text), "Not connected");
    EXPECT_FLOAT_EQ(mManager.mTimers.mDelay, 3.0f);
    const int requests = mManager.mTimers.mRequests;
    // The retry connects again; its refusal asks for the next retry.
    EXPECT_TRUE(mManager.mTimers.Fire());
    ASSERT_TRUE(RunUntil([&] { return mManager.mTimers.mRequests > requests; }));
    EXPECT_EQ(client.GetDeviceStatus(), 1);
    // PB0-PB2 carry the client number.
    EXPECT_EQ(Read(kORB) & 7, 2);
}

TEST_F(MultiplexerTest, HostListensOnLoopbackOnlyAndClosesOnChange) {
    const uint16 port = PickPort();
    QVDeviceMultiplexer& host = Make(("port=" + std::to_string(port)).c_str());
    KQStringW text;
    EXPECT_FALSE(host.GetErrorStatus(0, text));
    std::string lines;
    EXPECT_TRUE(RunUntil([&] {
        lines = SsLinesForPort(port);
        return lines.find("[::1]:" + std::to_string(port)) != std::string::npos;
    }, 3000)) << lines;
    // Dual stack: 127.0.0.1 does not reach ::1, so only the IPv6 loopback connects.
    const int fd6 = RawConnect(AF_INET6, port);
    ASSERT_GE(fd6, 0);
    ASSERT_TRUE(RunUntil([&] { return host.GetHostConnectionCount() == 1; }));

    // A changed "allow_external" closes every socket and listens on the wildcard address.
    QVPropertySet props;
    ParseSettings("allow_external=1,port=" + std::to_string(port), props);
    host.SetSettings(props);
    EXPECT_EQ(host.GetHostConnectionCount(), 0u);
    EXPECT_EQ(RawReadToEnd(fd6, 2000), "");
    close(fd6);
    std::string wild;
    EXPECT_TRUE(RunUntil([&] {
        // The port may still be held by the socket just closed: the host then tries again.
        if (mManager.mTimers.mPending) {
            EXPECT_FLOAT_EQ(mManager.mTimers.mDelay, 3.0f);
            mManager.mTimers.Fire();
        }
        wild = SsLinesForPort(port);
        return wild.find("*:" + std::to_string(port)) != std::string::npos;
    }, 3000)) << wild;
    EXPECT_EQ(wild.find("[::1]:" + std::to_string(port)), std::string::npos) << wild;
}

TEST_F(MultiplexerTest, ClientHandsCommandToPythonHost) {
    const uint16 port = PickPort();
    const std::string out = testing::TempDir() + "mux_peer_host_" + std::to_string(getpid());
    unlink(out.c_str());
    PeerProcess peer({QV_PYTHON3, QVTestSourceDir(__FILE__) + "/multiplexer_peer.py", "host", std::to_string(port), out});
    QVDeviceMultiplexer& client = Make(("device_id=5,port=" + std::to_string(port)).c_str());
    TraceRecorder::sDataIn.clear();
    TraceRecorder::sAckOpens = TraceRecorder::sAckCloses = 0;
    QVSetMultiplexerTraceFactory(&TraceRecorder::Create);
    QVTraceContext traceContext;
    client.SetTraceContext(&traceContext);

    // Retries until the peer listens.
    ASSERT_TRUE(RunUntil([&] {
        if (client.GetDeviceStatus() == 1)
            mManager.mTimers.Fire();
        return client.IsClientResumed();
    }));
    EXPECT_EQ(Read(kORB) & 7, 5);

    // The token walks 1, 2, 4 ... $80, 1, 700 cycles a step. It starts once the device has idled
    // 10,000 cycles from its start, and the peer's resume may come sooner than that (in real
    // time, on a loaded machine, after fewer cycles): the count starts at the first token.
    std::vector<std::pair<uint32, uint8>> tokens;
    Write(kDDRA, 0);
    for (uint32 n = 0; n < 20000 && mBench.Read(kORA) == 0xFF; n += 2)
        mBench.RunScheduler(2);
    const uint32 start = mBench.mCycle;
    while (mBench.mCycle - start < 8000 && tokens.size() < 10) {
        const uint32 t = mBench.mCycle - start;
        const uint8 v = mBench.Read(kORA);
        if (v != 0xFF && (tokens.empty() || tokens.back().second != v || t - tokens.back().first > 650))
            tokens.emplace_back(t, v);
        mBench.RunScheduler(2);
    }
    ASSERT_GE(tokens.size(), 10u);
    for (size_t i = 1; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].second, (uint8)(tokens[i - 1].second == 0x80 ? 1 : tokens[i - 1].second << 1));
        if (i >= 2) {  // the first one was seen part of the way through
            EXPECT_NEAR((int)(tokens[i].first - tokens[i - 1].first), 700, 2);
        }
    }

    // A computer that takes the bus and lets a byte of the command time out (1,000 cycles after
    // the last one): the device goes back to idle without a word and shows its tokens again.
    ASSERT_TRUE(RunUntil([&] { return Read(kORA) != 0xFF; }));
    Write(kORB, 0x00);
    Write(kDDRB, 0x20);
    mBench.RunScheduler(10);
    ASSERT_TRUE(SelectAck());
    const std::string logBefore = g_log;
    ASSERT_TRUE(SendBytes({0x31, 0x01, 0x52, 0x40, 0x00}));
    Write(kDDRA, 0x00);
    mBench.RunScheduler(900);
    EXPECT_EQ(client.GetState(), 6u) << "still waiting for the sixth byte";
    mBench.RunScheduler(200);
    EXPECT_EQ(client.GetState(), 2u) << "idle, the token walk to come";
    EXPECT_FALSE(SelectAck());
    EXPECT_EQ(g_log, logBefore);
    Write(kDDRB, 0x00);

    // A whole write command whose data never comes: 10,000 cycles after the command reply the
    // device is idle again, having sent nothing to the host.
    ASSERT_TRUE(RunUntil([&] { return Read(kORA) != 0xFF; }));
    Write(kORB, 0x00);
    Write(kDDRB, 0x20);
    mBench.RunScheduler(10);
    ASSERT_TRUE(SelectAck());
    std::vector<uint8> abandoned = {0x31, 0x01, 0x57, 0x80, 0x00, 0x06, 0x07, 0x00, 0x04, 0x00, 0x01, 0x00, 0x5A};
    abandoned.push_back(qvmultiplexer::ComputeDataFrameChecksum(abandoned.data(), 13));
    ASSERT_TRUE(SendBytes(abandoned));
    EXPECT_EQ(RecvBytes(3), (std::vector<uint8>{0x01, 0x00, 0x81}));
    mBench.RunScheduler(9900);
    EXPECT_EQ(client.GetState(), 14u) << "still waiting for the first data byte";
    mBench.RunScheduler(200);
    EXPECT_EQ(client.GetState(), 2u);
    EXPECT_EQ(g_log.find("Sending command to host"), std::string::npos);
    Write(kDDRB, 0x00);

    // Take the bus while a token shows: drop PB5.
    ASSERT_TRUE(RunUntil([&] { return Read(kORA) != 0xFF; }));
    const uint8 token = Read(kORA);
    Write(kORB, 0x00);
    Write(kDDRB, 0x20);
    mBench.RunScheduler(10);
    ASSERT_TRUE(SelectAck());
    // A write of four bytes from $0600: status bit 7.
    std::vector<uint8> frame = {0x31, 0x01, 0x50, 0x80, 0x00, 0x06, 0x07, 0x00, 0x04, 0x00, 0x01, 0x00, 0x5A};
    frame.push_back(qvmultiplexer::ComputeDataFrameChecksum(frame.data(), 13));
    ASSERT_TRUE(SendBytes(frame));
    EXPECT_EQ(RecvBytes(3), (std::vector<uint8>{0x01, 0x00, 0x81})) << g_log;
    std::vector<uint8> data = {0xDE, 0xAD, 0xBE, 0xEF};
    data.push_back(qvmultiplexer::ComputeDataFrameChecksum(data.data(), 4));
    ASSERT_TRUE(SendBytes(data));
    // The reply: four data bytes, their checksum, the result and its checksum.
    EXPECT_EQ(RecvBytes(8), (std::vector<uint8>{0x10, 0x11, 0x12, 0x13, 0x55 + 0x46, 0x43, 0x00, 0xC3}));
    Write(kDDRB, 0x00);

    client.SetTraceContext(nullptr);
    QVSetMultiplexerTraceFactory(nullptr);
    // The bytes the cartridge showed, each with its ACK: the tokens, the command reply and the
    // reply's frame.
    EXPECT_NE(TraceRecorder::sDataIn.find("01 02 04 08 10 20 40 80 01 "), std::string::npos) << TraceRecorder::sDataIn;
    EXPECT_NE(TraceRecorder::sDataIn.find("01 00 81 10 11 12 13 9B 43 00 C3 "), std::string::npos)
        << TraceRecorder::sDataIn;
    // The five bytes of the frame left to time out and the write left without data come first.
    EXPECT_EQ(TraceRecorder::sAckOpens, 5 + 14 + 3 + 14 + 3 + 5 + 8);
    EXPECT_EQ(TraceRecorder::sAckCloses, TraceRecorder::sAckOpens);

    // Paused: the token stops; resumed, it walks again.
    ASSERT_TRUE(RunUntil([&] { return !client.IsClientResumed(); }));
    Run(20000);
    EXPECT_EQ(client.GetState(), 1u);
    ASSERT_TRUE(RunUntil([&] { return client.IsClientResumed(); }));
    Run(3000);
    EXPECT_GE(client.GetState(), 2u);

    // The peer leaves: not connected, retry in 3 s.
    ASSERT_TRUE(RunUntil([&] { return access(out.c_str(), F_OK) == 0 && client.GetDeviceStatus() == 1; }));
    EXPECT_EQ(peer.Wait(), 0);
    char tokenText[8];
    snprintf(tokenText, sizeof tokenText, "%02X", token);
    EXPECT_EQ(PeerOutput(out), std::string("accepted\ncommand A0 01 ") + tokenText +
                                   " 31 01 50 80 00 06 07 00 04 00 01 00 5A | DE AD BE EF\nclosed\ndone\n");
    EXPECT_FLOAT_EQ(mManager.mTimers.mDelay, 3.0f);
    EXPECT_TRUE(mManager.mTimers.mPending);

    for (const char* line : {
             "Received command | Device 31:01 | Command 50 | Dir 80 | Buffer $0600($0004) | Aux 0001 | Checksum ok\n"
             "Sending command to host\n"
             "Received host command: SIOReply($00, $01, $00)\n"
             "Dropping host command due to request counter mismatch\n"
             "Received host command: SIOReplyWithData($01, $43, $00, $04)\n",
             "Received host command: SIOPause()\n",
             "Received host command: SIOResume()\n",
             "Received host command: SIOReply($01, $01, $00)\n"
             "Dropping host command due to not being in ExecuteWait state\n",
         })
        EXPECT_NE(g_log.find(line), std::string::npos) << line << "\nin:\n" << g_log;
    unlink(out.c_str());
}

TEST_F(MultiplexerTest, HostServesPythonClient) {
    const uint16 port = PickPort();
    const std::string out = testing::TempDir() + "mux_peer_client_" + std::to_string(getpid());
    unlink(out.c_str());
    QVDeviceMultiplexer& host = Make(("port=" + std::to_string(port)).c_str());
    EXPECT_TRUE(host.IsHostBusy());
    Run(20000);
    PeerProcess peer({QV_PYTHON3, QVTestSourceDir(__FILE__) + "/multiplexer_peer.py", "client", std::to_string(port), out});

    // A poll that finds nothing makes the host idle: the clients are resumed.
    EXPECT_FALSE(Poll(0x01));
    EXPECT_FALSE(host.IsHostBusy());
    Write(kORB, 0x00);

    // Command 5 comes once the peer has checked the drops and the connection limit.
    ASSERT_TRUE(RunUntil([&] {
        if (Poll(0x04))
            return true;
        Write(kORB, 0x00);
        return false;
    }, 20000)) << g_log << PeerOutput(out + ".part");
    EXPECT_TRUE(host.IsHostBusy());
    // Without PB5 falling the host waits.
    mBench.RunScheduler(200000);
    EXPECT_EQ(host.GetState(), 2u);
    // The peer sees the pause on its other connection and sends command 6 on the first.
    ASSERT_TRUE(RunUntil([&] { return g_log.find("Pre-empting") != std::string::npos; }));
    Run(100);
    EXPECT_EQ(host.GetState(), 1u);

    // Serve command 6 (a four-byte read).
    Write(kORB, 0x00);
    ASSERT_TRUE(Poll(0x04));
    Write(kORB, 0x00);
    std::vector<uint8> frame = RecvBytes(14);
    ASSERT_EQ(frame.size(), 14u);
    EXPECT_EQ(frame[10], 6);
    EXPECT_EQ(frame[13], qvmultiplexer::ComputeDataFrameChecksum(frame.data(), 13));
    ASSERT_TRUE(SendBytes({0x41, 0x00, 0xC1}));
    ASSERT_TRUE(SendBytes({0x01, 0x02, 0x03, 0x04, 0x55 + 10}));
    ASSERT_TRUE(SendBytes({0x43, 0x00, 0xC3}));
    Run(2000);
    EXPECT_LE(host.GetState(), 1u);

    // Command 7: the command reply skips the data phase.
    ASSERT_TRUE(RunUntil([&] {
        Write(kORB, 0x00);
        return Poll(0x04);
    }));
    Write(kORB, 0x00);
    frame = RecvBytes(14);
    ASSERT_EQ(frame.size(), 14u);
    EXPECT_EQ(frame[10], 7);
    ASSERT_TRUE(SendBytes({0x41, 0x40, 0x01}));
    Run(2000);

    // Command 8: the host computer aborts with CB2 once the frame is under way.
    ASSERT_TRUE(RunUntil([&] {
        Write(kORB, 0x00);
        return Poll(0x04);
    }));
    Write(kORB, 0x00);
    EXPECT_EQ(RecvBytes(2).size(), 2u);
    CB2(false);
    mBench.RunScheduler(5);
    CB2(true);
    Run(2000);
    EXPECT_LE(host.GetState(), 1u);

    // Command 9: the host computer takes five bytes of the command frame and stops; the sixth
    // times out 1,000 cycles after it was offered, with its log line, and the client hears of it.
    ASSERT_TRUE(RunUntil([&] {
        Write(kORB, 0x00);
        return Poll(0x04);
    }));
    Write(kORB, 0x00);
    EXPECT_EQ(RecvBytes(5).size(), 5u);
    mBench.RunScheduler(900);
    EXPECT_EQ(g_log.find("Timeout while sending DCB\n"), std::string::npos);
    mBench.RunScheduler(200);
    EXPECT_NE(g_log.find("Timeout while sending DCB\n"), std::string::npos);
    Run(2000);
    EXPECT_LE(host.GetState(), 1u);

    // Commands 10 and 11: the host computer answers the command frame of a read, then lets the
    // first data byte time out (10,000,000 cycles), and the next time the operation result after
    // the data (100,000 cycles).
    const auto serveUntil = [&](bool withData, uint32 timeout, const char* line) {
        ASSERT_TRUE(RunUntil([&] {
            Write(kORB, 0x00);
            return Poll(0x04);
        }));
        Write(kORB, 0x00);
        ASSERT_EQ(RecvBytes(14).size(), 14u);
        ASSERT_TRUE(SendBytes({0x41, 0x00, 0xC1}));
        if (withData) {
            ASSERT_TRUE(SendBytes({0x01, 0x02, 0x03, 0x04, 0x55 + 10}));
        }
        mBench.RunScheduler(timeout - 100);
        EXPECT_EQ(g_log.find(line), std::string::npos) << line;
        mBench.RunScheduler(200);
        EXPECT_NE(g_log.find(line), std::string::npos) << line;
        Run(2000);
        EXPECT_LE(host.GetState(), 1u);
    };
    serveUntil(false, 10000000, "Timeout while receiving data frame\n");
    serveUntil(true, 100000, "Timeout while receiving operation result\n");

    ASSERT_TRUE(RunUntil([&] { return access(out.c_str(), F_OK) == 0 && host.GetHostConnectionCount() == 0; }));
    EXPECT_EQ(peer.Wait(), 0);
    EXPECT_EQ(PeerOutput(out),
              "resumed\nbad id dropped\nbad type dropped\nninth dropped\n"
              "reply A1 06 43 00 04 01 02 03 04\n"
              "reply A1 07 41 40 04 00 00 00 00\n"
              "reply A2 08\n"
              "reply A2 09\n"
              "reply A2 0A\n"
              "reply A2 0B\n"
              "done\n");
    for (const char* line : {
             "Dropping client -- SIO command received with invalid device ID $03\n",
             "Dropping client -- invalid command byte $B7 received\n",
             "Received remote command $05: ID 04 | Device 31:01 | Cmd 52 | Len 0004 [R] | AUX 0005\n"
             "ID $04 matched, waiting for initiation\n",
             "Pre-empting current command due to new command received on connection\n"
             "Received remote command $06: ID 04 | Device 31:01 | Cmd 52 | Len 0004 [R] | AUX 0006\n",
             "Initiating command | ID 04 | Device 31:01 | Command 52 | Dir 40 | Buffer $0600($0004) | Aux 0006\n",
             "DCB reply: 41 00 C1 (checksum ok)\nReceived data frame: checksum ok\n"
             "Operation result: 43 00 C3 (checksum ok)\nCompleting command\n",
             "DCB reply: 41 40 01 (checksum ok)\nCompleting command\n",
             "Resetting active command\n",
             "Received remote cancel: type $A1\n",
         })
        EXPECT_NE(g_log.find(line), std::string::npos) << line << "\nin:\n" << g_log;
    unlink(out.c_str());
}

// A command that comes in while the host computer holds a poll, after it has looked at PB6 and
// before it drops PB5: the computer saw no acknowledge and moves on, so the fall of PB5 starts
// nothing; the command waits for the next poll of its ID, is served then, and the client hears
// its reply and no timeout.
TEST_F(MultiplexerTest, HostWaitsForAPollThatSawTheAcknowledge) {
    const uint16 port = PickPort();
    ASSERT_NE(port, 0);
    QVDeviceMultiplexer& host = Make(("port=" + std::to_string(port)).c_str());
    int client = -1;
    ASSERT_TRUE(RunUntil([&] { return (client = RawConnect(AF_INET6, port)) >= 0; }));
    ASSERT_TRUE(RunUntil([&] { return host.GetHostConnectionCount() == 1; }));

    EXPECT_FALSE(Poll(0x04));
    const uint8 block[qvmultiplexer::kBlockSize] = {0x31, 0x01, 0x52, 0x40, 0x00, 0x06, 0x07,
                                                    0x00, 0x04, 0x00, 0x01, 0x00, 0x00};
    uint8 message[qvmultiplexer::kHostBufferSize];
    const uint32 length = qvmultiplexer::BuildRemoteCommand(message, 1, 0x04, block, nullptr);
    RawSendAll(client, std::string((const char*)message, length));
    // Delivered with the computer's PB5 still high: the device acknowledges at once.
    ASSERT_TRUE(Eventually([&] {
        mManager.mDispatcher.RunCallbacks();
        return g_log.find("Received remote command") != std::string::npos;
    }));
    mBench.RunScheduler(2);
    EXPECT_EQ(host.GetState(), 2u);
    Write(kORB, 0x00);
    Run(5000);
    EXPECT_EQ(g_log.find("Initiating command"), std::string::npos) << g_log;
    EXPECT_EQ(g_log.find("Timeout"), std::string::npos) << g_log;
    EXPECT_NE(g_log.find("ID $04 deselected before the acknowledge was read\n"), std::string::npos) << g_log;
    EXPECT_LE(host.GetState(), 1u);

    ASSERT_TRUE(Poll(0x04));
    Write(kORB, 0x00);
    const std::vector<uint8> frame = RecvBytes(14);
    ASSERT_EQ(frame.size(), 14u);
    EXPECT_EQ(std::vector<uint8>(frame.begin(), frame.begin() + 13), std::vector<uint8>(block, block + 13));
    ASSERT_TRUE(SendBytes({0x41, 0x00, 0xC1}));
    ASSERT_TRUE(SendBytes({0x01, 0x02, 0x03, 0x04, 0x55 + 10}));
    ASSERT_TRUE(SendBytes({0x43, 0x00, 0xC3}));
    Run(2000);
    // The client: resumed by the first poll, then the reply with the four bytes.
    std::string got;
    const std::string reply = "\xA1\x01\x43\x00\x04\x01\x02\x03\x04";
    ASSERT_TRUE(RunUntil([&] {
        char buffer[64];
        const ssize_t n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            got.append(buffer, (size_t)n);
        return got.find(reply) != std::string::npos;
    }, 5000)) << g_log;
    EXPECT_EQ(got.substr(0, 1 + reply.size()), "\xA3" + reply);
    close(client);
}

// A program reaches the VIA through the cartridge window (roms/viaprobe.s): timer 1 free-running
// repeats every N + 2 cycles (N, N - 1 ... 0, $FFFF), timer 2 counts on past zero and flags it
// until its low counter is read, and a shift out under phi2 flags after 16 cycles. Samples are 8 cycles apart, the first
// 4 cycles after the starting write.
TEST_F(MultiplexerTest, VIATimingFromAProgram) {
    const uint16 port = PickPort();
    Make(("port=" + std::to_string(port)).c_str());
    const std::vector<uint8> program = QVTestReadFile(QVTestBuildPath("tests/roms/viaprobe.rom"));
    ASSERT_GT(program.size(), 3u);
    std::copy(program.begin(), program.end(), mBench.mRAM.begin() + 0x0600);
    ASSERT_NO_FATAL_FAILURE(mBench.RunCPU(0x0600, (uint16)(0x0600 + program.size() - 3)));

    constexpr uint32 kN = 16, kPeriod = kN + 2;
    std::vector<uint8> t1, expected;
    for (uint32 i = 0; i < 24; ++i) {
        t1.push_back(mBench.mRAM[0x1000 + i]);
        // Read 4 + 8i cycles after the write that loaded N: the counter showed N a cycle after.
        const uint32 k = (3 + 8 * i) % kPeriod;
        expected.push_back(k <= kN ? (uint8)(kN - k) : 0xFF);
    }
    EXPECT_EQ(t1, expected);

    // Timer 2 (samples 0-2, then IFR, then the counter at sample 4, then IFR): flagged once it
    // ran out, and cleared by the read of its low counter.
    EXPECT_EQ(mBench.mRAM[0x1020], 17);
    EXPECT_EQ(mBench.mRAM[0x1021], 9);
    EXPECT_EQ(mBench.mRAM[0x1022], 1);
    EXPECT_EQ(mBench.mRAM[0x1023], (uint8)(17 - 32));
    EXPECT_EQ(mBench.mRAM[0x1030] & 0x20, 0x20);
    EXPECT_EQ(mBench.mRAM[0x1031] & 0x20, 0);

    // Shift register flag (bit 2) at 6, 14, 22 and 30 cycles after the write.
    std::vector<uint8> flags;
    for (uint32 i = 0; i < 4; ++i)
        flags.push_back(mBench.mRAM[0x1040 + i] & 0x04);
    EXPECT_EQ(flags, (std::vector<uint8>{0, 0, 4, 4}));
}

}  // namespace multiplexer_test
