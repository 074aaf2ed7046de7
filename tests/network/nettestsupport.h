// What the host socket tests share: the layer started and stopped around each test, a
// dispatcher that records the status events it delivers, plain system sockets as peers on the
// loopback addresses, and peer programs started and stopped by the test.
#pragma once

#include <core/asyncdispatcher.h>
#include <core/device.h>
#include <core/timerservice.h>
#include <machine/simulator.h>
#include <network/hostsockets.h>
#include <network/netsocket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qvnettest {

// Timers that fire only when the test says so.
class FakeTimers final : public IQVTimerService {
public:
    void Request(uint64* token, float delaySeconds, kqfunction<void()> fn) override {
        if (!token)
            return;
        mDelay = delaySeconds;
        mPending = std::move(fn);
        *token = 1;
        mpToken = token;
        ++mRequests;
    }
    void Cancel(uint64* token) override {
        if (token && token == mpToken) {
            mPending = {};
            mpToken = nullptr;
        }
        if (token)
            *token = 0;
    }
    bool Fire() {
        if (!mPending)
            return false;
        kqfunction<void()> fn = std::move(mPending);
        mPending = {};
        *mpToken = 0;
        mpToken = nullptr;
        fn();
        return true;
    }

    kqfunction<void()> mPending;
    uint64* mpToken = nullptr;
    float mDelay = 0;
    int mRequests = 0;
};

// A dispatcher that withdraws nothing: a socket's event queued behind an earlier one of the same
// socket does not replace it, so the owner hears every status the socket reported, in order (as
// when the emulation thread drains the queue between two of the worker's reports). Drained by
// the test.
class EveryEventDispatcher final : public IQVAsyncDispatcher {
public:
    void Queue(uint64* token, kqfunction<void()> fn) override {
        if (token)
            *token = 0;
        std::lock_guard lock(mMutex);
        mQueue.push_back(std::move(fn));
    }
    void Cancel(uint64* token) override {
        if (token)
            *token = 0;
    }
    void RunCallbacks() {
        for (;;) {
            kqfunction<void()> fn;
            {
                std::lock_guard lock(mMutex);
                if (mQueue.empty())
                    return;
                fn = std::move(mQueue.front());
                mQueue.pop_front();
            }
            fn();
        }
    }

private:
    std::mutex mMutex;
    std::deque<kqfunction<void()>> mQueue;
};

// A device manager with a dispatcher drained by the test and timers fired by it.
class FakeDeviceManager final : public IQVDeviceManager {
public:
    void* GetService(uint32 id) override {
        if (id == IQVAsyncDispatcher::kServiceID)
            return mbEveryEvent ? static_cast<IQVAsyncDispatcher*>(&mEveryEvent) : &mDispatcher;
        if (id == kQVServiceID_TimerService)
            return static_cast<IQVTimerService*>(&mTimers);
        return nullptr;
    }
    void NotifyDeviceStatusChanged(IQVDevice& device) override {
        ++mNotifications;
        if (mOnNotify)
            mOnNotify(device);
    }

    QVAsyncDispatcher mDispatcher;
    EveryEventDispatcher mEveryEvent;
    bool mbEveryEvent = false;  // devices made from now on take mEveryEvent
    FakeTimers mTimers;
    int mNotifications = 0;
    std::function<void(IQVDevice&)> mOnNotify;  // sees the device as each change is told
};

// Starts the socket layer for one test and stops it afterwards.
class NetLayerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QVSocketInit()); }
    void TearDown() override { QVSocketShutdown(); }

    static QVNetSocketWorker& Worker() { return *QVNetGetSocketWorker(); }
};

// Delivers a socket's events through a dispatcher drained on the test's thread.
class EventLog {
public:
    EventLog();
    ~EventLog();

    void Attach(IQVSocket& socket, bool callIfReady = true);
    // Runs queued deliveries until pred holds or ms pass; returns pred's last value.
    bool WaitUntil(const std::function<bool()>& pred, int ms = 5000);
    bool LastClosed() const { return !mEvents.empty() && mEvents.back().mbClosed; }
    // Runs queued deliveries for ms milliseconds.
    void Drain(int ms);

    QVAsyncDispatcher& Dispatcher() { return *mpDispatcher; }
    std::vector<QVSocketStatus> mEvents;

private:
    QVAsyncDispatcher* mpDispatcher;
    // Detached before the dispatcher goes.
    std::vector<kqrefptr<IQVSocket>> mAttached;
};

QVSocketAddress Loopback(int family, uint16 port);

// Plain system sockets on the loopback addresses; each returns the descriptor (-1 on failure)
// and the port in use.
int RawListen(int family, uint16& port, int backlog = 16);
int RawUdp(int family, uint16& port);
int RawConnect(int family, uint16 port);
// Waits up to ms for the descriptor to become readable.
bool WaitReadable(int fd, int ms);
int RawAccept(int listenFd, int ms = 5000);
// Reads until the peer closes or fails, or ms pass; errnoOut receives the failure (0 at EOF).
std::string RawReadToEnd(int fd, int ms, int* errnoOut = nullptr);
void RawSendAll(int fd, const std::string& data);
// A port no one listens on (bound, then closed).
uint16 FreePort(int family, int type);
// A TCP port other than `other` that is free on 127.0.0.1 and ::1, in 20,000-29,149: below the
// kernel's ephemeral range, so that an outgoing connection of another test cannot take it before
// the test binds it (and under the 49,151 that some devices allow). The search starts at a place
// of this process's own, so that test processes side by side do not pick the same port; 0 when
// none is found.
uint16 PickPort(uint16 other = 0);

// Sockets of this process (/proc/self/fd).
int CountOpenSockets();
// Lines of `ss` naming the local port, time-wait entries left out.
std::string SsLinesForPort(uint16 port);

// A peer program run for the test; stopped (by its process id) when the object goes.
class PeerProcess {
public:
    explicit PeerProcess(const std::vector<std::string>& argv);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Started() const { return mPid > 0; }
    // Waits for the program to end; its exit status, -1 when it did not exit normally.
    int Wait();

private:
    int mPid = -1;
};

// Runs until pred holds or ms pass, sleeping 1 ms between looks.
bool Eventually(const std::function<bool()>& pred, int ms = 5000);

}  // namespace qvnettest
