// The custom device's device-server link against a Python device server of our own
// (tests/devices/custom/devserver.py) on 127.0.0.1: replies, requests sent before a reply, every
// malformed request, interrupts, network-bound memory, the announcement on each connection and a
// server killed during a wait and started again. The engine alone: no server, zero-length
// transfers, the lost state and shutdown. Timers fire only when the test says so; all loops are
// bounded.
#include "nettestsupport.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <base/text.h>
#include <core/propertyset.h>
#include <devices/custom/customdevice.h>
#include <machine/memorymanager.h>
#include <network/customnetengine.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace customnetengine_test {

using namespace qvnettest;

// Timers that fire only when the test says so; requests may come from the socket's worker.
class Timers final : public IQVTimerService {
public:
    void Request(uint64* token, float delaySeconds, kqfunction<void()> fn) override {
        std::lock_guard lock(mMutex);
        if (!token)
            return;
        mDelay = delaySeconds;
        mPending = std::move(fn);
        mpToken = token;
        *token = 1;
    }
    void Cancel(uint64* token) override {
        std::lock_guard lock(mMutex);
        if (token && token == mpToken) {
            mPending = {};
            mpToken = nullptr;
        }
        if (token)
            *token = 0;
    }
    bool Fire() {
        kqfunction<void()> fn;
        {
            std::lock_guard lock(mMutex);
            if (!mPending)
                return false;
            fn = std::move(mPending);
            mPending = {};
            *mpToken = 0;
            mpToken = nullptr;
        }
        fn();
        return true;
    }
    bool HasPending() {
        std::lock_guard lock(mMutex);
        return (bool)mPending;
    }
    float Delay() {
        std::lock_guard lock(mMutex);
        return mDelay;
    }

private:
    std::mutex mMutex;
    kqfunction<void()> mPending;
    uint64* mpToken = nullptr;
    float mDelay = 0;
};

class Manager final : public IQVDeviceManager {
public:
    void* GetService(uint32 id) override {
        if (id == IQVAsyncDispatcher::kServiceID)
            return &mDispatcher;
        if (id == kQVServiceID_TimerService)
            return static_cast<IQVTimerService*>(&mTimers);
        return nullptr;
    }
    void NotifyDeviceStatusChanged(IQVDevice&) override {}

    QVAsyncDispatcher mDispatcher;
    Timers mTimers;
};

// A port in 20,000-29,149 that nothing listens on: below the kernel's ephemeral range, so an
// outgoing connection of another test cannot take it between the search and the server's bind.
// The search starts at a place of this process's own so that test processes side by side
// (CTest's shards have consecutive process ids) search ranges far apart and do not pick the
// same one.
uint16 FirstFreePort() {
    const uint32 start = (uint32)getpid() * 7919u % 9150;
    for (uint32 i = 0; i < 9150; ++i) {
        const uint16 port = (uint16)(20000 + (start + i) % 9150);
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = bind(fd, (sockaddr*)&a, sizeof a) == 0;
        close(fd);
        if (ok)
            return port;
    }
    return 0;
}

class CustomDeviceServer : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        ASSERT_TRUE(mDir.ok());
        QVSetDeviceCustomNetworkEngineFactory(QVCreateDeviceCustomNetworkEngine);
        mPort = FirstFreePort();
        ASSERT_NE(mPort, 0);
    }
    void TearDown() override {
        if (mpDevice)
            mpDevice->Shutdown();
        mpDevice = nullptr;
        mpServer.reset();
        NetLayerTest::TearDown();
    }

    bool StartServer() {
        std::remove((mDir / "ready").c_str());
        mpServer = std::make_unique<PeerProcess>(std::vector<std::string>{
            QV_PYTHON3, QVTestSourceDir(__FILE__) + "/../devices/custom/devserver.py", std::to_string(mPort), mDir / "log",
            mDir / "ready"});
        return mpServer->Started() && Eventually([&] { return std::ifstream(mDir / "ready").good(); }, 10000);
    }

    void Load(const std::string& body) {
        const std::string text = "option \"network\": { port: " + std::to_string(mPort) + " };\n" + body;
        std::ofstream(mDir / "d.qvdevice", std::ios::binary) << text;
        QVPropertySet settings;
        settings.SetString("path", KQTextU8ToW((mDir / "d.qvdevice").c_str(), -1).c_str());
        IQVDevice* device = nullptr;
        QVCreateDeviceCustom(settings, &device);
        mpDevice = static_cast<QVDeviceCustom*>(device);
        device->Release();
        mpDevice->SetManager(&mManager);
        mpDevice->Init();
        ASSERT_TRUE(mpDevice->IsLoaded()) << KQTextWToU8(mpDevice->GetLoadError().c_str(), -1).c_str();
    }

    std::vector<std::string> Log() {
        std::vector<std::string> lines;
        std::ifstream f(mDir / "log");
        std::string line;
        while (std::getline(f, line))
            lines.push_back(line);
        return lines;
    }

    sint32 Global(const char* name) {
        QVVMDomain& d = mpDevice->GetDomain();
        for (size_t i = 0; i < d.mGlobalVariableNames.size(); ++i)
            if (!strcmp(d.mGlobalVariableNames[i], name))
                return d.mGlobalVariables[i];
        ADD_FAILURE() << name;
        return 0;
    }

    void Run(const char* function) {
        for (const QVVMFunction* f : mpDevice->GetDomain().mFunctions)
            if (f && f->mpName && !strcmp(f->mpName, function)) {
                mpDevice->GetEventThread().RunVoid(*f);
                return;
            }
        ADD_FAILURE() << function;
    }

    QVTestTempDir mDir{"qvcustomnet"};
    Manager mManager;
    uint16 mPort = 0;
    std::unique_ptr<PeerProcess> mpServer;
    kqrefptr<QVDeviceCustom> mpDevice;
};

const char kDescription[] = R"(Segment a: { size: 64 };
Segment b: { size: 16 };
int r1; int r2; int r3; int r4; int ia; int ib; int posted;
event "network_interrupt": function { ia = $aux1; ib = $aux2; };
function void ask() { r1 = $network.send_message(1, 21); }
function void segments() { r2 = $network.send_message(2, 0); }
function void bad() { r3 = $network.send_message(3, 0); }
function void irq() { r4 = $network.send_message(4, 0); }
function void post() { posted = $network.post_message(5, 6); }
function void die() { r1 = $network.send_message(9, 5); }
)";

TEST_F(CustomDeviceServer, RepliesRequestsAndMalformedRequests) {
    ASSERT_TRUE(StartServer());
    Load(kDescription);
    ASSERT_TRUE(mpDevice->GetNetworkEngine());
    EXPECT_TRUE(mpDevice->GetNetworkEngine()->IsConnected());
    KQStringW blurb;
    mpDevice->GetSettingsBlurb(blurb);
    EXPECT_NE(std::string(KQTextWToU8(blurb.c_str(), -1).c_str()).find("127.0.0.1:" + std::to_string(mPort)), std::string::npos);

    Run("ask");
    EXPECT_EQ(Global("r1"), 42);
    Run("segments");
    EXPECT_EQ(Global("r2"), 1) << "the server saw its writes, fill and overlapping copy read back";
    const std::vector<uint8> a(mpDevice->FindSegment("a")->mpData, mpDevice->FindSegment("a")->mpData + 10);
    EXPECT_EQ(std::string(a.begin(), a.end()), "ABABCDZZZZ");
    Run("bad");
    EXPECT_EQ(Global("r3"), 33) << "the device went on after every malformed request";
    Run("irq");
    EXPECT_EQ(Global("r4"), 44);
    EXPECT_EQ(Global("ia"), 11);
    EXPECT_EQ(Global("ib"), 22);
    Run("post");
    EXPECT_EQ(Global("posted"), 1);
    Run("ask");  // a round trip, so the server's log is complete

    const std::vector<std::string> log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "4 0 2130706433") << "the announcement";
    std::vector<std::string> errors;
    for (const std::string& line : log)
        if (line.rfind("error ", 0) == 0)
            errors.push_back(line.substr(6));
    const char* const texts[] = {
        "EnableMemoryLayer: Invalid memory layer index",
        "SetMemoryLayerOffset: Invalid memory layer index",
        "SetMemoryLayerSegmentOffset: Invalid memory layer index",
        "SetMemoryLayerReadOnly: Invalid memory layer index",
        "ReadSegmentMemory: Invalid segment index",
        "ReadSegmentMemory: Invalid segment range",
        "WriteSegmentMemory: Invalid segment index",
        "WriteSegmentMemory: Invalid segment range",
        "CopySegmentMemory: Invalid segment index",
        "CopySegmentMemory: Invalid segment ranges",
        "FillSegmentMemory: Invalid segment index",
        "FillSegmentMemory: Invalid segment range",
        "SetProtocolLevel: Invalid protocol version",
        "Invalid command received",
    };
    std::vector<std::string> expected;
    for (const char* t : texts)
        expected.push_back(std::to_string(strlen(t)) + " " + t);  // the value is the text's length
    EXPECT_EQ(errors, expected);
    EXPECT_EQ(expected.back(), "24 Invalid command received");
    EXPECT_NE(std::find(log.begin(), log.end(), "8 5 6"), log.end()) << "the posted message";
}

TEST_F(CustomDeviceServer, NetworkBoundMemoryAndResets) {
    ASSERT_TRUE(StartServer());
    QVMemoryManager memory;
    memory.Init();
    const std::string body = R"(MemoryLayer io: { address: $D500, size: 256, control: [ { address: $D500, size: 16, mode: "rw", action: "network" } ], name: "IO" };
)";
    const std::string text = "option \"network\": { port: " + std::to_string(mPort) + " };\n" + body;
    std::ofstream(mDir / "d.qvdevice", std::ios::binary) << text;
    QVPropertySet settings;
    settings.SetString("path", KQTextU8ToW((mDir / "d.qvdevice").c_str(), -1).c_str());
    IQVDevice* device = nullptr;
    QVCreateDeviceCustom(settings, &device);
    mpDevice = static_cast<QVDeviceCustom*>(device);
    device->Release();
    mpDevice->SetManager(&mManager);
    mpDevice->InitMemMap(&memory);
    mpDevice->Init();
    ASSERT_TRUE(mpDevice->IsLoaded()) << KQTextWToU8(mpDevice->GetLoadError().c_str(), -1).c_str();
    EXPECT_EQ(memory.CPUReadByte(0xD505), 0x05) << "the reply's low byte";
    memory.CPUWriteByte(0xD503, 0x77);
    mpDevice->ColdReset();
    mpDevice->WarmReset();
    memory.CPUReadByte(0xD500);  // a round trip: the log is complete
    const std::vector<std::string> log = Log();
    const std::vector<std::string> expected = {"4 0 2130706433", "2 54533 0", "3 54531 119", "4 0 0", "5 0 0", "2 54528 0"};
    EXPECT_EQ(log, expected);
    mpDevice->Shutdown();
    mpDevice = nullptr;
}

TEST_F(CustomDeviceServer, ServerKilledDuringAWaitAndStartedAgain) {
    ASSERT_TRUE(StartServer());
    Load(kDescription);
    Run("ask");
    EXPECT_EQ(Global("r1"), 42);
    // The server dies while the device waits for its reply: the wait ends with 0 at once.
    Run("die");
    EXPECT_EQ(Global("r1"), 0);
    mpServer->Wait();
    mpServer.reset();
    EXPECT_TRUE(Eventually([&] { return !mpDevice->GetNetworkEngine()->IsConnected(); }, 5000));
    // Packets sent while no server is up are dropped; the script sees its second argument.
    Run("ask");
    EXPECT_EQ(Global("r1"), 21);
    Run("post");
    EXPECT_EQ(Global("posted"), 0);

    // Once a server listens again, the reconnect (fired by the test, 1 s in the program) brings
    // the link up, the notification reaches the device through the dispatcher, and the device
    // announces itself.
    std::remove((mDir / "log").c_str());
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(mManager.mTimers.Delay(), 1.0f);
    bool connected = false;
    for (int i = 0; i < 50 && !connected; ++i) {
        mManager.mTimers.Fire();
        connected = Eventually([&] { return mpDevice->GetNetworkEngine()->IsConnected(); }, 200);
    }
    ASSERT_TRUE(connected);
    EXPECT_TRUE(Eventually([&] {
        mManager.mDispatcher.RunCallbacks();
        return !Log().empty();
    }));
    Run("ask");
    EXPECT_EQ(Global("r1"), 42);
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "4 0 2130706433") << "announced before anything else; earlier packets dropped";
    EXPECT_EQ(log[1], "7 1 21");
}

TEST_F(CustomDeviceServer, EngineWithoutAServer) {
    std::atomic<int> notified{0};
    Timers timers;
    kqrefptr<IQVDeviceCustomNetworkEngine> engine =
        QVCreateDeviceCustomNetworkEngine(mPort, timers, [&] { ++notified; }, 2.0f);
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->WaitForFirstConnectionAttempt()) << "returns after the refused attempt";
    EXPECT_TRUE(Eventually([&] { return timers.HasPending(); }, 5000)) << "a reconnect is requested";
    EXPECT_FALSE(engine->IsConnected());
    EXPECT_FALSE(engine->Restore());
    const uint8 byte = 1;
    EXPECT_FALSE(engine->Send(&byte, 1)) << "lost from construction";

    // A server started later is connected once the reconnect runs; the notify fires once.
    ASSERT_TRUE(StartServer());
    bool connected = false;
    for (int i = 0; i < 50 && !connected; ++i) {
        timers.Fire();
        connected = Eventually([&] { return engine->IsConnected(); }, 200);
    }
    ASSERT_TRUE(connected);
    EXPECT_TRUE(Eventually([&] { return notified == 1; })) << notified;
    EXPECT_FALSE(engine->Send(&byte, 1)) << "still lost until Restore";
    EXPECT_TRUE(engine->Restore());
    EXPECT_FALSE(engine->Restore()) << "once per connection";
    EXPECT_TRUE(engine->Send(nullptr, 0));
    EXPECT_TRUE(engine->Recv(nullptr, 0));
    EXPECT_TRUE(engine->SetRecvNotifyEnabled()) << "nothing waits";
    // A ColdReset packet: the server replies, the armed notification fires.
    uint8 packet[17] = {4};
    ASSERT_TRUE(engine->Send(packet, 17));
    EXPECT_TRUE(Eventually([&] { return notified == 2; }));
    EXPECT_TRUE(Eventually([&] { return !engine->SetRecvNotifyEnabled(); })) << "data waits: not armed";
    uint8 reply[5] = {};
    ASSERT_TRUE(engine->Recv(reply, 5));
    EXPECT_EQ(reply[0], 1);

    // Shutdown cancels the pending reconnect; nothing runs afterwards.
    mpServer.reset();
    EXPECT_TRUE(Eventually([&] { return timers.HasPending(); }, 5000));
    engine->Shutdown();
    EXPECT_FALSE(timers.HasPending());
    EXPECT_FALSE(engine->IsConnected());
    EXPECT_FALSE(engine->Send(packet, 17));
}

}  // namespace customnetengine_test
