/*
 * Checks intrusive reference counting and the two owning pointers used with it. The test objects
 * add one to an int owned by the test when they are destroyed, so the moment of deletion can be
 * seen after the object is gone. CountOf reads the live count between steps, and the tests compare
 * it with the destruction counters while references are copied, moved, reset, released and shared
 * between threads.
 */
#include <base/refcount.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace refcount_test {

class ITestObject : public IKQRefCount {
public:
    virtual int Value() = 0;
};

// Counts destructions in a caller-owned counter.
class TestObject final : public kqrefcounted<ITestObject> {
public:
    explicit TestObject(int* destroyed) : mpDestroyed(destroyed) {}
    ~TestObject() override { ++*mpDestroyed; }
    int Value() override { return 42; }

private:
    int* mpDestroyed;
};

class PlainObject final : public kqrefcount {
public:
    explicit PlainObject(int* destroyed) : mpDestroyed(destroyed) {}
    ~PlainObject() override { ++*mpDestroyed; }

private:
    int* mpDestroyed;
};

constexpr uint32 kTestIid = 0x54455354; // 'TEST'

class UnknownObject final : public kqrefcounted<IKQRefUnknown> {
public:
    // The pointer is handed out without AddRef, so a lookup leaves the count as it was.
    void* AsInterface(uint32 id) override { return id == kTestIid ? this : nullptr; }
};

// Reads the current count without changing it.
template<class T>
int CountOf(T* p) {
    // AddRef has to come first: with one holder the count goes 1, 2, 1 and Release returns 1. On
    // an object still at 0 the pair would destroy it.
    p->AddRef();
    return p->Release();
}
TEST(RefCountTest, NewObjectStartsAtZeroAndDiesWithLastRelease) {
    int destroyed = 0;
    TestObject* raw = new TestObject(&destroyed);
    EXPECT_EQ(raw->AddRef(), 1);
    EXPECT_EQ(raw->AddRef(), 2);
    EXPECT_EQ(raw->Release(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(raw->Release(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCountTest, RefPtrHoldsOneReferenceUntilReset) {
    int destroyed = 0;
    kqrefptr<TestObject> p(new TestObject(&destroyed));
    EXPECT_EQ(CountOf(p.get()), 1);
    EXPECT_EQ(p->Value(), 42);
    p.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(p.get(), nullptr);
    p.reset(); // null is skipped
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCountTest, RefPtrCopyAddsMoveTransfers) {
    int destroyed = 0;
    kqrefptr<TestObject> a(new TestObject(&destroyed));
    {
        kqrefptr<ITestObject> b(a); // converting copy
        EXPECT_EQ(CountOf(a.get()), 2);

        kqrefptr<ITestObject> c(std::move(b));
        EXPECT_EQ(b.get(), nullptr);
        EXPECT_EQ(CountOf(a.get()), 2);

        kqrefptr<ITestObject> d;
        d = std::move(c);
        EXPECT_EQ(c.get(), nullptr);
        EXPECT_EQ(CountOf(a.get()), 2);

        d = a; // same object again: count unchanged
        EXPECT_EQ(CountOf(a.get()), 2);
    }
    EXPECT_EQ(CountOf(a.get()), 1);
    EXPECT_EQ(destroyed, 0);
}

TEST(RefCountTest, RefPtrReassignReleasesOldAndSurvivesSelfAssignment) {
    int destroyedA = 0, destroyedB = 0;
    kqrefptr<TestObject> p(new TestObject(&destroyedA));

    // The only reference assigned to itself must not destroy the object on the way.
    p = p.get();
    // The line above assigns a raw pointer; the alias makes source and target the same smart
    // pointer.
    kqrefptr<TestObject>& alias = p;
    p = alias;
    EXPECT_EQ(destroyedA, 0);
    EXPECT_EQ(CountOf(p.get()), 1);

    p = new TestObject(&destroyedB);
    EXPECT_EQ(destroyedA, 1);
    EXPECT_EQ(CountOf(p.get()), 1);

    // release() empties the pointer without lowering the count, so raw now carries the one
    // reference and needs its own Release.
    TestObject* raw = p.release();
    EXPECT_EQ(p.get(), nullptr);
    EXPECT_EQ(destroyedB, 0);
    EXPECT_EQ(raw->Release(), 0);
    EXPECT_EQ(destroyedB, 1);
}

TEST(RefCountTest, PlainCountAndInterfaceLookup) {
    int destroyed = 0;
    {
        kqrefptr<PlainObject> p(new PlainObject(&destroyed));
        kqrefptr<PlainObject> q(p);
        EXPECT_EQ(CountOf(p.get()), 2);
    }
    EXPECT_EQ(destroyed, 1);

    kqrefptr<IKQRefUnknown> u(new UnknownObject);
    EXPECT_EQ(u->AsInterface(kTestIid), static_cast<void*>(u.get()));
    EXPECT_EQ(u->AsInterface(kTestIid + 1), nullptr);
}

TEST(RefCountTest, CountsAreAtomicAcrossThreads) {
    int destroyed = 0;
    kqrefptr<TestObject> shared(new TestObject(&destroyed));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                // Each pass adds two references and drops them again, 160000 pairs over the four
                // threads. A lost update would leave a count other than 1 or destroy the object
                // early.
                kqrefptr<TestObject> local(shared);
                kqrefptr<TestObject> other(local);
            }
        });
    }
    for (auto& th : threads)
        th.join();

    EXPECT_EQ(CountOf(shared.get()), 1);
    shared.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCountTest, AutoPtrOwnsAlone) {
    int destroyedA = 0, destroyedB = 0;
    {
        kqautoptr<PlainObject> a(new PlainObject(&destroyedA));
        a.reset(new PlainObject(&destroyedB));
        EXPECT_EQ(destroyedA, 1);

        kqautoptr<PlainObject> b(std::move(a));
        EXPECT_EQ(a.get(), nullptr);
        EXPECT_EQ(destroyedB, 0);

        PlainObject* raw = b.release();
        EXPECT_EQ(b.get(), nullptr);
        b.reset(raw);
        b.reset(raw); // resetting to the held object keeps it
        EXPECT_EQ(destroyedB, 0);
    }
    // Leaving the block destroyed the second object once, and the first was not destroyed again.
    EXPECT_EQ(destroyedA, 1);
    EXPECT_EQ(destroyedB, 1);
}

}  // namespace refcount_test
