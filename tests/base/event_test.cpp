/*
 * Checks events that call their attached delegates newest first, where a delegate may leave, move
 * to another event or be destroyed, even during its own call. Listeners append to a log, and its
 * exact sequence is compared after a raise. Later tests cover the end of an event before its
 * delegates, and handlers that are inherited, virtual or answer through a pointer.
 */
#include <base/event.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace event_test {

struct Source {
    int id;
};

// Equality compares the sender by address, so a log match also proves that the raiser's own
// pointer was passed on.
struct Call {
    std::string who;
    Source* sender;
    int arg;
    bool operator==(const Call&) const = default;
};

// The constructor binds the delegate to this object's address, so a Listener must not be copied or
// moved afterwards. The event pointer has to be set before removeSelf is used.
struct Listener {
    std::string name;
    std::vector<Call>* log;
    KQDelegate dg;
    bool removeSelf = false;
    KQEventBase* event = nullptr;

    Listener(std::string n, std::vector<Call>* l) : name(std::move(n)), log(l) {
        dg.Bind(this, &Listener::OnEvent);
    }

    void OnEvent(Source* s, int v) {
        log->push_back({name, s, v});
        // This unlinks the delegate that is being called, and the raise in progress must still
        // reach the older ones.
        if (removeSelf)
            event->Remove(dg);
    }
};

TEST(KQEvent, NewestFirstAndSelfRemoval) {
    std::vector<Call> log;
    KQEvent<Source, int> ev;
    Listener a("A", &log), b("B", &log), c("C", &log);
    ev.Add(a.dg);
    ev.Add(b.dg);
    ev.Add(c.dg);
    b.removeSelf = true;
    b.event = &ev;

    Source src{1};
    ev.Raise(&src, 10);
    EXPECT_EQ(log, (std::vector<Call>{{"C", &src, 10}, {"B", &src, 10}, {"A", &src, 10}}));

    log.clear();
    ev.Raise(&src, 11);
    EXPECT_EQ(log, (std::vector<Call>{{"C", &src, 11}, {"A", &src, 11}}));

    ev.Remove(c.dg);
    ev.Remove(c.dg);  // already detached: harmless
    log.clear();
    ev.Raise(&src, 12);
    EXPECT_EQ(log, (std::vector<Call>{{"A", &src, 12}}));
}

// A delegate that destroys itself from inside its own call.
struct SelfDestroyer {
    // Held by pointer so that the handler can free it. Only the delegate dies in the call; the
    // SelfDestroyer stays valid, and so does its counter.
    std::unique_ptr<KQDelegate> dg = std::make_unique<KQDelegate>();
    int calls = 0;
    void OnEvent(Source*, int) {
        ++calls;
        dg.reset();
    }
};

TEST(KQEvent, DelegateDestroyedDuringItsCall) {
    std::vector<Call> log;
    KQEvent<Source, int> ev;
    Listener first("first", &log);
    SelfDestroyer sd;
    Listener last("last", &log);
    ev.Add(first.dg);
    // Attached between two others, so its destruction during the raise must leave both neighbours
    // linked to each other.
    sd.dg->Bind(&sd, &SelfDestroyer::OnEvent);
    ev.Add(*sd.dg);
    ev.Add(last.dg);

    Source src{2};
    ev.Raise(&src, 1);
    ev.Raise(&src, 2);
    EXPECT_EQ(sd.calls, 1);
    EXPECT_EQ(log, (std::vector<Call>{
                       {"last", &src, 1}, {"first", &src, 1}, {"last", &src, 2}, {"first", &src, 2}}));
}

TEST(KQEvent, DelegatesOutliveEvent) {
    std::vector<Call> log;
    auto a = std::make_unique<Listener>("A", &log);
    auto b = std::make_unique<Listener>("B", &log);
    {
        KQEvent<Source, int> ev;
        ev.Add(a->dg);
        ev.Add(b->dg);
    }
    // A delegate linked to itself is detached. The ending event must put its delegates in this
    // state, or their later destruction would write into freed list nodes.
    EXPECT_EQ(a->dg.mpNext, &a->dg);
    EXPECT_EQ(a->dg.mpPrev, &a->dg);
    EXPECT_EQ(b->dg.mpNext, &b->dg);
    a.reset();  // must not touch the destroyed event

    KQEvent<Source, int> ev2;
    ev2.Add(b->dg);
    Source src{3};
    ev2.Raise(&src, 5);
    EXPECT_EQ(log, (std::vector<Call>{{"B", &src, 5}}));
    b.reset();  // detaches from ev2
    log.clear();
    ev2.Raise(&src, 6);
    EXPECT_TRUE(log.empty());
}

TEST(KQEvent, AddingAnAttachedDelegateMovesIt) {
    std::vector<Call> log;
    KQEvent<Source, int> ev1, ev2;
    Listener a("A", &log), b("B", &log);
    ev1.Add(a.dg);
    ev1.Add(b.dg);
    ev1.Add(a.dg);  // again: now newest, called once
    Source src{4};
    ev1.Raise(&src, 1);
    EXPECT_EQ(log, (std::vector<Call>{{"A", &src, 1}, {"B", &src, 1}}));

    ev2.Add(b.dg);  // leaves ev1
    log.clear();
    ev1.Raise(&src, 2);
    ev2.Raise(&src, 3);
    EXPECT_EQ(log, (std::vector<Call>{{"A", &src, 2}, {"B", &src, 3}}));
}

// Outputs travel back to the raiser through a pointer argument.
struct HitRecord {
    int index;
    bool brk;
};

// The handler is inherited from a second base, so the bound member-function pointer carries a
// this adjustment in its second word.
struct PadBase {
    // The padding moves HitBase away from the start of HitListener, so a call without the
    // adjustment would use the wrong address.
    long pad[3] = {};
};

struct HitBase {
    int seen = 0;
    void OnHit(Source* s, HitRecord* r) {
        ++seen;
        r->brk = r->index == s->id;
    }
};

struct HitListener : PadBase, HitBase {};

// Virtual handler: the first word selects the override at call time.
struct VirtualBase {
    virtual ~VirtualBase() = default;
    virtual void OnHit(Source*, HitRecord* r) { r->index = -1; }
};

struct VirtualDerived : VirtualBase {
    void OnHit(Source*, HitRecord* r) override { r->index = 100; }
};

TEST(KQEvent, PointerArgumentAndAdjustedMemberFunction) {
    KQEvent<Source, HitRecord*> ev;
    HitListener listener;
    KQDelegate dg;
    // Naming HitListener as the class converts the pointer to the inherited member, which adds the
    // offset of HitBase.
    KQDelegateAdapterS<HitListener, Source, HitRecord*>::Init(dg, &listener, &HitBase::OnHit);
    ev.Add(dg);

    Source src{7};
    HitRecord hit{7, false};
    ev.Raise(&src, &hit);
    EXPECT_TRUE(hit.brk);
    EXPECT_EQ(listener.seen, 1);

    VirtualDerived vd;
    KQDelegate vdg;
    vdg.Bind<VirtualBase>(&vd, &VirtualBase::OnHit);
    ev.Add(vdg);
    hit = {7, false};
    // The newer virtual handler runs first and sets index to 100. HitListener then compares 100
    // with the id 7, so brk stays false while seen rises to 2.
    ev.Raise(&src, &hit);
    EXPECT_EQ(hit.index, 100);
    EXPECT_EQ(listener.seen, 2);

    KQEvent<Source, const char*> textEv;
    struct Prompt {
        std::string last;
        void OnText(Source*, const char* t) { last = t; }
    } prompt;
    KQDelegate textDg;
    textDg.Bind(&prompt, &Prompt::OnText);
    textEv.Add(textDg);
    textEv.Raise(&src, "ready>");
    EXPECT_EQ(prompt.last, "ready>");
}

}  // namespace event_test
