#include <core/bussignal.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace bussignal_test {

using Counts = std::pair<sint32, sint32>;  // true count, false count

// A signal whose callback records the counts it sees on every call.
struct Probe {
    Probe() {
        mSignal.SetOnUpdated([this] { mSeen.push_back(Now()); });
    }

    Counts Now() const { return {mSignal.GetTrueCount(), mSignal.GetFalseCount()}; }

    QVBusSignal mSignal;
    std::vector<Counts> mSeen;
};

TEST(BusSignal, ConnectCountsEachLevelOnce) {
    Probe p;
    QVBusSignalOutput a, b, c;
    c.SetValue(true);  // unconnected: only the level changes
    EXPECT_TRUE(p.mSeen.empty());

    a.Connect(p.mSignal);
    b.Connect(p.mSignal);
    c.Connect(p.mSignal);
    EXPECT_EQ(p.Now(), Counts(1, 2));
    EXPECT_EQ(p.mSeen, (std::vector<Counts>{{0, 1}, {0, 2}, {1, 2}}));
}

TEST(BusSignal, SetValueMovesOneCountAndSkipsNoChange) {
    Probe p;
    QVBusSignalOutput a, b;
    a.Connect(p.mSignal);
    b.Connect(p.mSignal);
    p.mSeen.clear();

    a.SetValue(true);
    a.SetValue(true);
    b.SetValue(false);
    b.SetValue(true);
    a.SetValue(false);
    EXPECT_EQ(p.mSeen, (std::vector<Counts>{{1, 1}, {2, 0}, {1, 1}}));
}

TEST(BusSignal, DisconnectTakesTheLevelOff) {
    Probe p;
    QVBusSignalOutput a, b;
    a.SetValue(true);
    a.Connect(p.mSignal);
    b.Connect(p.mSignal);
    p.mSeen.clear();

    a.Disconnect();
    a.Disconnect();  // not connected: nothing
    EXPECT_EQ(p.mSeen, (std::vector<Counts>{{0, 1}}));

    // An unconnected output no longer reaches the signal, and its level survives reconnection.
    a.SetValue(false);
    a.SetValue(true);
    EXPECT_EQ(p.mSeen.size(), 1u);
    a.Connect(p.mSignal);
    EXPECT_EQ(p.Now(), Counts(1, 1));

    // Destroying a connected output disconnects it.
    {
        QVBusSignalOutput c;
        c.Connect(p.mSignal);
        EXPECT_EQ(p.Now(), Counts(1, 2));
    }
    EXPECT_EQ(p.Now(), Counts(1, 1));

    // A disconnected output leaves the signal's list: shutting the signal down later must not
    // detach it from the signal it has moved to.
    b.Disconnect();
    Probe q;
    b.Connect(q.mSignal);
    p.mSignal.Shutdown();
    b.SetValue(true);
    EXPECT_EQ(q.Now(), Counts(1, 0));
}

TEST(BusSignal, RemovingFromTheMiddleKeepsTheOthersListed) {
    Probe p;
    QVBusSignalOutput x, y, z;
    x.Connect(p.mSignal);
    y.Connect(p.mSignal);
    z.Connect(p.mSignal);
    y.Disconnect();
    ASSERT_EQ(p.Now(), Counts(0, 2));

    // Shutdown detaches exactly the listed outputs: x and z stop counting, y is untouched.
    Probe q;
    y.Connect(q.mSignal);
    p.mSignal.Shutdown();
    x.SetValue(true);
    z.SetValue(true);
    y.SetValue(true);
    EXPECT_EQ(p.Now(), Counts(0, 2));
    EXPECT_EQ(q.Now(), Counts(1, 0));
}

TEST(BusSignal, ReconnectMovesBetweenSignals) {
    Probe p, q;
    QVBusSignalOutput a;
    a.SetValue(true);
    a.Connect(p.mSignal);
    a.Connect(p.mSignal);  // the same signal: out and back in
    EXPECT_EQ(p.mSeen, (std::vector<Counts>{{1, 0}, {0, 0}, {1, 0}}));

    a.Connect(q.mSignal);
    EXPECT_EQ(p.Now(), Counts(0, 0));
    EXPECT_EQ(q.Now(), Counts(1, 0));
    a.SetValue(false);
    EXPECT_EQ(p.mSeen.size(), 4u);
    EXPECT_EQ(q.mSeen, (std::vector<Counts>{{1, 0}, {0, 1}}));
}

TEST(BusSignal, AdjustAddsToTheCounts) {
    Probe p;
    QVBusSignalOutput a;
    a.Connect(p.mSignal);
    p.mSignal.Adjust(2, -1);
    p.mSignal.Adjust(-3, 4);
    EXPECT_EQ(p.mSeen, (std::vector<Counts>{{0, 1}, {2, 0}, {-1, 4}}));

    // Without a callback the counts still change.
    QVBusSignal bare;
    bare.Adjust(1, 1);
    EXPECT_EQ(bare.GetTrueCount(), 1);
    EXPECT_EQ(bare.GetFalseCount(), 1);
}

TEST(BusSignal, ShutdownDetachesOutputsAndKeepsCounts) {
    QVBusSignalOutput a, b;
    b.SetValue(true);
    Counts afterShutdown;
    {
        Probe p;
        a.Connect(p.mSignal);
        b.Connect(p.mSignal);
        p.mSignal.Shutdown();
        afterShutdown = p.Now();

        // The outputs are detached and the callback is gone.
        a.SetValue(true);
        b.Disconnect();
        EXPECT_EQ(p.Now(), Counts(1, 1));
        EXPECT_EQ(p.mSeen.size(), 2u);

        a.Connect(p.mSignal);
        EXPECT_EQ(p.Now(), Counts(2, 1));
        EXPECT_EQ(p.mSeen.size(), 2u);
    }
    EXPECT_EQ(afterShutdown, Counts(1, 1));

    // The destroyed signal detached a: using it touches nothing (the sanitizers would see it).
    a.SetValue(false);
    a.Disconnect();
    Probe q;
    a.Connect(q.mSignal);
    EXPECT_EQ(q.Now(), Counts(0, 1));
}

TEST(BusSignal, ConnectCallsBackBeforeTheOutputNamesTheSignal) {
    // A Disconnect from inside the callback of the Connect finds the output not yet connected.
    QVBusSignal s;
    QVBusSignalOutput a;
    int calls = 0;
    s.SetOnUpdated([&] {
        ++calls;
        a.Disconnect();
    });
    a.Connect(s);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s.GetFalseCount(), 1);
    s.SetOnUpdated({});
}

}  // namespace bussignal_test
