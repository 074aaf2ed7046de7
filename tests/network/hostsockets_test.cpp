#include "nettestsupport.h"

#include <base/thread.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace qvnettest;

namespace {

class NameLookup : public NetLayerTest {};

bool WaitCompleted(IQVNetLookupResult& r) {
    return Eventually([&] { return r.Completed(); });
}

// The first entry in the resolver's own order.
QVSocketAddress FirstResolved(const char* host, const char* service) {
    addrinfo* list = nullptr;
    QVSocketAddress a;
    if (!getaddrinfo(host, service, nullptr, &list) && list) {
        a = QVSocketFromNativeAddress(list->ai_addr);
        freeaddrinfo(list);
    }
    return a;
}

// Holds the lookup thread inside a completion function until opened, so that lookups queued
// meanwhile wait their turn. A numeric lookup can finish before its completion function is set
// (the function then runs at once, here, and holds nothing): Close tries again until one
// holds, for up to ten seconds however often it loses that race.
class LookupGate {
public:
    ~LookupGate() { Open(); }

    bool Close() {
        const KQThreadID self = KQGetCurrentThreadID();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            auto missed = std::make_shared<bool>(false);
            mResult = QVNetLookup(L"127.0.0.1", L"1");
            mResult->SetOnCompleted(nullptr,
                                    [state = mpState, self, missed](const QVSocketAddress&) {
                                        // Completed before the function was set: called here.
                                        if (pthread_equal(self, KQGetCurrentThreadID())) {
                                            *missed = true;
                                            return;
                                        }
                                        __atomic_store_n(&state->mbHeld, true, __ATOMIC_RELEASE);
                                        state->mOpen.wait();
                                    },
                                    true);
            // Set in time: the lookup thread is sure to come into the function.
            if (!*missed)
                return Eventually([&] { return __atomic_load_n(&mpState->mbHeld, __ATOMIC_ACQUIRE); }, 10000);
        }
        return false;
    }
    void Open() { mpState->mOpen.signal(); }

private:
    // Shared with the function, which may still be leaving the wait when the gate goes.
    struct State {
        KQSignal mOpen;
        bool mbHeld = false;
    };
    std::shared_ptr<State> mpState = std::make_shared<State>();
    kqrefptr<IQVNetLookupResult> mResult;
};

TEST(LookupAnswer, FirstUsableEntryInTheResolversOrder) {
    sockaddr_in v4a{}, v4b{};
    v4a.sin_family = v4b.sin_family = AF_INET;
    v4a.sin_addr.s_addr = htonl(0x0A000001);
    v4b.sin_addr.s_addr = htonl(0x0A000002);
    v4a.sin_port = v4b.sin_port = htons(25);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr.s6_addr[15] = 1;
    v6.sin6_port = htons(25);
    sockaddr other{};
    other.sa_family = AF_UNIX;
    auto entry = [](sockaddr* a, addrinfo* next) {
        addrinfo ai{};
        ai.ai_addr = a;
        ai.ai_next = next;
        return ai;
    };
    addrinfo c = entry((sockaddr*)&v4b, nullptr);
    addrinfo b = entry((sockaddr*)&v6, &c);
    addrinfo a = entry((sockaddr*)&v4a, &b);
    addrinfo skip = entry(&other, &a);
    EXPECT_STREQ(QVNetPickResolvedAddress(&skip).ToString().c_str(), "10.0.0.1:25");
    EXPECT_STREQ(QVNetPickResolvedAddress(&b).ToString().c_str(), "[::1]:25");
    addrinfo only = entry(&other, nullptr);
    EXPECT_EQ(QVNetPickResolvedAddress(&only).mType, kQVSocketAddressType_None);
    EXPECT_EQ(QVNetPickResolvedAddress(nullptr).mType, kQVSocketAddressType_None);
}

TEST_F(NameLookup, ResolvesNumericAndLocalNames) {
    const struct {
        const wchar_t* host;
        const wchar_t* service;
        const char* text;
    } cases[] = {
        {L"127.0.0.1", L"8080", "127.0.0.1:8080"},
        {L"::1", L"443", "[::1]:443"},
        {L"fe80::1%1", L"7", "[fe80::1%1]:7"},
        {L"10.0.0.2", L"http", "10.0.0.2:80"},
    };
    for (const auto& c : cases) {
        kqrefptr<IQVNetLookupResult> r = QVNetLookup(c.host, c.service);
        ASSERT_TRUE(r);
        ASSERT_TRUE(WaitCompleted(*r));
        EXPECT_TRUE(r->Succeeded());
        EXPECT_STREQ(r->Address().ToString().c_str(), c.text);
    }

    // A name takes the resolver's first answer (the host's address selection), whatever its
    // family.
    kqrefptr<IQVNetLookupResult> r = QVNetLookup(L"localhost", L"5000");
    ASSERT_TRUE(WaitCompleted(*r));
    ASSERT_TRUE(r->Succeeded());
    EXPECT_STREQ(r->Address().ToString().c_str(), FirstResolved("localhost", "5000").ToString().c_str());

    kqrefptr<IQVNetLookupResult> bad = QVNetLookup(L"localhost", L"no-such-service-name");
    ASSERT_TRUE(WaitCompleted(*bad));
    EXPECT_FALSE(bad->Succeeded());
    EXPECT_EQ(bad->Address().mType, kQVSocketAddressType_None);
}

// Lookups run one at a time in order; one released before its turn is skipped; each
// completion runs once.
TEST_F(NameLookup, QueueOrderAndAbandonedResults) {
    LookupGate gate;
    ASSERT_TRUE(gate.Close());
    std::vector<int> order;
    KQCriticalSection orderLock;
    int skippedCalls = 0;

    std::vector<kqrefptr<IQVNetLookupResult>> results;
    for (int i = 1; i <= 4; ++i) {
        results.push_back(QVNetLookup(L"127.0.0.1", std::to_wstring(i).c_str()));
        results.back()->SetOnCompleted(nullptr,
                                       [&, i](const QVSocketAddress& a) {
                                           std::lock_guard lock(orderLock);
                                           order.push_back(i);
                                           EXPECT_EQ(a.mPort, i);
                                       },
                                       false);
    }
    kqrefptr<IQVNetLookupResult> abandoned = QVNetLookup(L"127.0.0.1", L"9");
    abandoned->SetOnCompleted(nullptr, [&](const QVSocketAddress&) { ++skippedCalls; }, false);
    IQVNetLookupResult* raw = abandoned.get();
    raw->AddRef();
    abandoned.reset();
    kqrefptr<IQVNetLookupResult> after = QVNetLookup(L"127.0.0.1", L"10");
    // Held only by the queue (and this test's raw reference, dropped next) when its turn comes.
    raw->Release();

    gate.Open();
    ASSERT_TRUE(WaitCompleted(*after));
    std::lock_guard lock(orderLock);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(skippedCalls, 0);
}

TEST_F(NameLookup, CompletionOnACompletedResult) {
    kqrefptr<IQVNetLookupResult> r = QVNetLookup(L"127.0.0.1", L"21");
    ASSERT_TRUE(WaitCompleted(*r));
    int calls = 0;
    r->SetOnCompleted(nullptr, [&](const QVSocketAddress&) { ++calls; }, false);
    EXPECT_EQ(calls, 0);
    r->SetOnCompleted(nullptr,
                      [&](const QVSocketAddress& a) {
                          ++calls;
                          EXPECT_EQ(a.mPort, 21);
                          EXPECT_TRUE(r->Succeeded());  // the lock is recursive
                      },
                      true);
    EXPECT_EQ(calls, 1);
}

TEST_F(NameLookup, CompletionThroughADispatcher) {
    EventLog log;
    LookupGate gate;
    ASSERT_TRUE(gate.Close());
    kqrefptr<IQVNetLookupResult> r = QVNetLookup(L"::1", L"99");
    int calls = 0;
    KQThreadID thread{};
    r->SetOnCompleted(&log.Dispatcher(),
                      [&](const QVSocketAddress& a) {
                          ++calls;
                          thread = KQGetCurrentThreadID();
                          EXPECT_EQ(a.mPort, 99);
                      },
                      true);
    gate.Open();
    ASSERT_TRUE(WaitCompleted(*r));
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(log.WaitUntil([&] { return calls > 0; }));
    log.Drain(20);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(pthread_equal(thread, KQGetCurrentThreadID()));
}

class ConnectByName : public NetLayerTest {};

TEST_F(ConnectByName, ConnectsToTheResolvedAddress) {
    uint16 port = 0;
    const int lfd = RawListen(AF_INET, port);
    kqrefptr<IQVStreamSocket> s = QVNetConnect(L"127.0.0.1", std::to_wstring(port).c_str(), false);
    ASSERT_TRUE(s);
    EventLog log;
    log.Attach(*s);
    const int peer = RawAccept(lfd);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(log.WaitUntil([&] { return !s->GetSocketStatus().mbConnecting; }));
    EXPECT_EQ(s->Send("n", 1), 1);
    ASSERT_TRUE(WaitReadable(peer, 5000));
    close(peer);
    close(lfd);
}

TEST_F(ConnectByName, BadNameFailsTheSocket) {
    kqrefptr<IQVStreamSocket> s = QVNetConnect(L"localhost", L"no-such-service-name", false);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->GetSocketStatus().mbConnecting || s->GetSocketStatus().mbClosed);
    EventLog log;
    log.Attach(*s);
    ASSERT_TRUE(log.WaitUntil([&] { return log.LastClosed(); }));
    EXPECT_TRUE(log.mEvents.front().mbConnecting);
    EXPECT_EQ(log.mEvents.back().mError, kQVSocketError_Failed);
}

TEST(SocketLayer, NothingIsCreatedWhileTheLayerIsDown) {
    auto allNull = [] {
        return !QVNetLookup(L"127.0.0.1", L"1") && !QVNetConnect(L"127.0.0.1", L"1", false) &&
               !QVNetConnect(Loopback(AF_INET, 1), false) && !QVNetListen(Loopback(AF_INET, 0), false) &&
               !QVNetListen(kQVSocketAddressType_IPv4, 0, false) && !QVNetBind(Loopback(AF_INET, 0), false);
    };
    EXPECT_TRUE(allNull());
    ASSERT_TRUE(QVSocketInit());
    EXPECT_TRUE(QVSocketInit());
    kqrefptr<IQVDatagramSocket> kept = QVNetBind(Loopback(AF_INET, 0), false);
    EXPECT_TRUE(kept);
    QVSocketPreShutdown();
    EXPECT_TRUE(allNull());
    // A socket that outlives the layer is still an object; it only stops changing.
    char buf[4];
    QVSocketAddress from;
    EXPECT_EQ(kept->RecvFrom(from, buf, sizeof buf), -1);
    kept->CloseSocket(true);
    kept.reset();
    QVSocketShutdown();
    EXPECT_TRUE(allNull());
}

// Lookups still queued when the layer stops are dropped with their completion functions, which
// for a connect by name hold the lookup's own result (the leak checker sees it otherwise).
TEST(SocketLayer, QueuedLookupsGoWithTheLayer) {
    ASSERT_TRUE(QVSocketInit());
    LookupGate gate;
    ASSERT_TRUE(gate.Close());
    kqrefptr<IQVStreamSocket> s = QVNetConnect(L"127.0.0.1", L"9", false);
    ASSERT_TRUE(s);
    kqrefptr<IQVNetLookupResult> r = QVNetLookup(L"127.0.0.1", L"9");
    int calls = 0;
    r->SetOnCompleted(nullptr, [&](const QVSocketAddress&) { ++calls; }, false);
    // The layer stops while the lookup thread is held; it finds the stop once let go.
    std::thread stopper([] { QVSocketShutdown(); });
    KQThreadSleep(300);
    gate.Open();
    stopper.join();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(r->Completed());
    EXPECT_TRUE(s->GetSocketStatus().mbConnecting);
}

// Each start after a shutdown has fresh workers; afterwards no socket of the process is left
// open and the host lists none of the ports used.
TEST(SocketLayer, RestartsAndLeavesNothingOpen) {
    const int socketsBefore = CountOpenSockets();
    std::vector<uint16> ports;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(QVSocketInit());
        const uint16 port = FreePort(AF_INET6, SOCK_STREAM);
        ports.push_back(port);
        kqrefptr<IQVListenSocket> l = QVNetListen(Loopback(AF_INET6, port), false);
        kqrefptr<IQVStreamSocket> c = QVNetConnect(L"::1", std::to_wstring(port).c_str(), false);
        ASSERT_TRUE(l && c);
        EventLog log;
        log.Attach(*l);
        log.Attach(*c);
        kqrefptr<IQVStreamSocket> a;
        ASSERT_TRUE(log.WaitUntil([&] {
            if (!a)
                a = l->Accept();
            return a && !c->GetSocketStatus().mbConnecting;
        }));
        EXPECT_EQ(c->Send("r", 1), 1);
        char ch = 0;
        ASSERT_TRUE(log.WaitUntil([&] { return a->Recv(&ch, 1) == 1; }));
        EXPECT_EQ(ch, 'r');
        QVSocketPreShutdown();
        QVSocketShutdown();
    }
    EXPECT_EQ(CountOpenSockets(), socketsBefore);
    for (uint16 port : ports)
        EXPECT_EQ(SsLinesForPort(port), "") << port;
}

}  // namespace
