/*
 * Checks how simulator events reach their receivers: listener objects are called first, then the
 * functions registered for that one event, newest first. Both kinds may be added or removed while
 * a delivery is running, also from a nested one, and the tests pin down who is still called.
 * Listener and Add write to one shared log, so comparing it with a list checks the calls and their
 * order together. Functions are removed by a packed id, listeners by address. The last test covers
 * the separate holder of a pending event.
 */
#include <machine/simeventmanager.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace simeventmanager_test {

// Logs its name and the event number before it runs mOnEvent, so the entry is there even when the
// hook removes the listener. The log is held by reference and must outlive it.
struct Listener final : IQVSimulatorCallback {
    Listener(std::vector<std::string>& log, const char* name) : mLog(log), mName(name) {}
    void OnSimulatorEvent(QVSimulatorEvent event) override {
        mLog.push_back(mName + ":" + std::to_string(event));
        if (mOnEvent)
            mOnEvent();
    }
    std::vector<std::string>& mLog;
    std::string mName;
    kqfunction<void()> mOnEvent;
};

class SimEventManagerTest : public ::testing::Test {
protected:
    // Registers a function that logs first and then runs the optional follow-up, so entries of
    // nested calls come after their caller's. The name is kept as a pointer, which string literals
    // satisfy.
    uint32 Add(QVSimulatorEvent event, const char* name, kqfunction<void()> then = {}) {
        return em.AddEventCallback(event, [this, name, then] {
            log.push_back(name);
            if (then)
                then();
        });
    }

    QVSimulatorEventManager em;
    std::vector<std::string> log;
};

TEST_F(SimEventManagerTest, IdsCarrySlotEventAndGeneration) {
    // The id is generation, event and one-based slot: 0x02110001 is generation 2, event 0x11 (17),
    // slot 1.
    EXPECT_EQ(Add(kQVSimEvent_FrameTick, "a"), 0x02110001u);
    const uint32 b = Add(kQVSimEvent_VBLANK, "b");
    EXPECT_EQ(b, 0x02180002u);
    // Events 0 and 29 are out of range and give id 0, which removal ignores. Pause, 28, is still
    // accepted further down.
    EXPECT_EQ(em.AddEventCallback((QVSimulatorEvent)0, [] {}), 0u);
    EXPECT_EQ(em.AddEventCallback((QVSimulatorEvent)29, [] {}), 0u);
    em.RemoveEventCallback(0);
    em.RemoveEventCallback(b);
    // The freed slot is reused: generation 3 after the removal, 4 with the new function.
    const uint32 c = Add(kQVSimEvent_ColdReset, "c");
    EXPECT_EQ(c, 0x040F0002u);
    // The old id is stale and must not remove the new function.
    em.RemoveEventCallback(b);
    // Slot and generation of the old id with the event byte cleared; this must not match either.
    em.RemoveEventCallback(b & 0xFF00FFFF);
    em.RemoveEventCallback(0x02180009);  // beyond the slots
    em.NotifyEvent(kQVSimEvent_ColdReset);
    em.NotifyEvent(kQVSimEvent_VBLANK);
    EXPECT_EQ(log, (std::vector<std::string>{"c"}));
}

TEST_F(SimEventManagerTest, ListenersFirstThenFunctionsNewestFirst) {
    Listener l1(log, "L1"), l2(log, "L2");
    em.AddCallback(&l1);
    em.AddCallback(&l2);
    // Adding a listener twice has no effect, and neither has adding null: L1 appears once in the
    // log.
    em.AddCallback(&l1);
    em.AddCallback(nullptr);
    Add(kQVSimEvent_Pause, "f1");
    Add(kQVSimEvent_Pause, "f2");
    Add(kQVSimEvent_Resume, "other");
    em.NotifyEvent(kQVSimEvent_Pause);
    EXPECT_EQ(log, (std::vector<std::string>{"L1:28", "L2:28", "f2", "f1"}));
}

TEST_F(SimEventManagerTest, AnonymousEventsAreNeverDelivered) {
    Listener l(log, "L");
    em.AddCallback(&l);
    // Registration succeeds and returns a real id; it is the delivery that leaves these two events
    // out.
    EXPECT_NE(Add(kQVSimEvent_AnonymousInterrupt, "f"), 0u);
    Add(kQVSimEvent_AnonymousSuspend, "g");
    em.NotifyEvent(kQVSimEvent_AnonymousInterrupt);
    em.NotifyEvent(kQVSimEvent_AnonymousSuspend);
    EXPECT_TRUE(log.empty());
}

TEST_F(SimEventManagerTest, RemovalDuringDelivery) {
    // f3 runs first (newest), removes f2 and itself; f1 still runs.
    uint32 f2 = 0, f3 = 0;
    Add(kQVSimEvent_FrameTick, "f1");
    f2 = Add(kQVSimEvent_FrameTick, "f2");
    f3 = Add(kQVSimEvent_FrameTick, "f3", [&] {
        em.RemoveEventCallback(f2);
        em.RemoveEventCallback(f3);
    });
    em.NotifyEvent(kQVSimEvent_FrameTick);
    EXPECT_EQ(log, (std::vector<std::string>{"f3", "f1"}));
    log.clear();
    em.NotifyEvent(kQVSimEvent_FrameTick);
    EXPECT_EQ(log, (std::vector<std::string>{"f1"}));
}

TEST_F(SimEventManagerTest, NestedDeliveriesSkipFunctionsRemovedInside) {
    // f2 posts event 16, whose function removes f1 of event 17 while the outer delivery of 17
    // is about to call it.
    uint32 f1 = Add(kQVSimEvent_FrameTick, "f1");
    Add(kQVSimEvent_WarmReset, "inner", [&] { em.RemoveEventCallback(f1); });
    Add(kQVSimEvent_FrameTick, "f2", [&] { em.NotifyEvent(kQVSimEvent_WarmReset); });
    em.NotifyEvent(kQVSimEvent_FrameTick);
    EXPECT_EQ(log, (std::vector<std::string>{"f2", "inner"}));
}

TEST_F(SimEventManagerTest, ListenersAddedOrRemovedDuringDelivery) {
    Listener a(log, "A"), b(log, "B"), c(log, "C"), late(log, "late");
    em.AddCallback(&a);
    em.AddCallback(&b);
    em.AddCallback(&c);
    // A removes itself and C; B still runs, C never; the new listener waits for the next event.
    a.mOnEvent = [&] {
        em.RemoveCallback(&a);
        em.RemoveCallback(&c);
        em.AddCallback(&late);
    };
    em.NotifyEvent(kQVSimEvent_VBI);
    EXPECT_EQ(log, (std::vector<std::string>{"A:23", "B:23"}));
    log.clear();
    em.NotifyEvent(kQVSimEvent_VBI);
    EXPECT_EQ(log, (std::vector<std::string>{"B:23", "late:23"}));

    // The last listener removing everyone: nothing past the shortened list is read.
    log.clear();
    // By now the list is B, late, so the removal empties it while its last entry is being called.
    late.mOnEvent = [&] {
        em.RemoveCallback(&b);
        em.RemoveCallback(&late);
    };
    em.NotifyEvent(kQVSimEvent_VBI);
    EXPECT_EQ(log, (std::vector<std::string>{"B:23", "late:23"}));
    log.clear();
    em.NotifyEvent(kQVSimEvent_VBI);
    EXPECT_TRUE(log.empty());
}

TEST_F(SimEventManagerTest, FunctionsAddedDuringDeliveryWaitForTheNext) {
    Add(kQVSimEvent_FrameTick, "f1", [&] { Add(kQVSimEvent_FrameTick, "new"); });
    em.NotifyEvent(kQVSimEvent_FrameTick);
    EXPECT_EQ(log, (std::vector<std::string>{"f1"}));
    log.clear();
    em.NotifyEvent(kQVSimEvent_FrameTick);
    // The function added in the first round is newest and runs first. f1 then adds another one,
    // which again has to wait, so "new" appears once.
    EXPECT_EQ(log, (std::vector<std::string>{"new", "f1"}));
}

// The holder keeps one event. An anonymous interrupt is stored only when it is empty, while other
// events replace what is there: 1 gives way to 5, a further 1 is dropped, and 2 replaces 5. Take
// returns the event and leaves 0.
TEST(PendingInterruptingEvent, AnonymousInterruptNeverReplaces) {
    QVPendingInterruptingEvent p;
    p.Post(kQVSimEvent_AnonymousInterrupt);
    EXPECT_EQ(p.mEvent, 1u);
    p.Post(kQVSimEvent_CPUPCBreakpoint);
    p.Post(kQVSimEvent_AnonymousInterrupt);
    EXPECT_EQ(p.mEvent, 5u);
    p.Post(kQVSimEvent_AnonymousSuspend);
    EXPECT_EQ(p.Take(), 2u);
    EXPECT_EQ(p.Take(), 0u);
}

}  // namespace simeventmanager_test
