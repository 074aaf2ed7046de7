/*
 * Checks kqfunction, a callable wrapper that keeps its target either inside its own bytes or in a
 * heap object. Probe counts its own heap allocations and CountAllocations turns that count into a
 * cost per operation, which shows the storage kind from outside. Lambdas that return the address
 * of their own capture show the same thing by location. The later tests cover what must hold for
 * both kinds: copies are independent, moved-from objects are empty, and replaced callables are
 * destroyed. Tracked and ThrowOnCopy keep static state, so tests using them compare against a
 * baseline or reset the flag.
 */
#include <base/function.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace function_test {

// True when p lies inside the bytes of object o.
template<class T>
bool IsInside(const void* p, const T& o) {
    const char* b = reinterpret_cast<const char*>(&o);
    const char* q = static_cast<const char*>(p);
    // The end is exclusive: an address just past the object counts as outside.
    return q >= b && q < b + sizeof(T);
}

// Functor of N bytes whose heap allocations are counted through its own operator new.
// Trivial selects a trivially copyable type; otherwise it has a user-provided copy constructor.
// Align forces a stricter alignment.
template<size_t N, bool Trivial, size_t Align = 1>
struct alignas(Align) Probe {
    unsigned char bytes[N];

    explicit Probe(unsigned char v) {
        for (auto& b : bytes)
            b = v;
    }
    // The two copy constructors have opposite constraints, so exactly one is eligible per
    // instantiation. The user-provided one makes the type not trivially copyable even though it
    // copies the same bytes.
    Probe(const Probe& src)
        requires(!Trivial)
    {
        memcpy(bytes, src.bytes, N);
    }
    Probe(const Probe& src)
        requires Trivial
    = default;

    // Reads the first and last byte, so a copy that lost the tail would give a wrong sum. Probe(7)
    // called with 1 gives 7 + 7 + 1 = 15.
    int operator()(int k) const { return bytes[0] + bytes[N - 1] + k; }

    // Each combination of template arguments has its own counter, so the probe types don't disturb
    // one another. The counter is never reset, so callers must work with differences.
    static inline int sNews = 0;
    static void* operator new(size_t n) {
        ++sNews;
        return ::operator new(n);
    }
    static void operator delete(void* p) { ::operator delete(p); }
};

struct AllocCounts {
    int construct, copy, move, copyAssign, swap;
};

template<class P>
AllocCounts CountAllocations() {
    using Fn = kqfunction<int(int)>;
    // Each step below records the growth of sNews since the previous step, then moves the
    // baseline. An operation inserted between two steps would be charged to the next one.
    AllocCounts c{};
    int base = P::sNews;

    Fn a(P(7));
    c.construct = P::sNews - base;
    base = P::sNews;

    Fn b(a);
    c.copy = P::sNews - base;
    base = P::sNews;

    Fn m(std::move(b));
    c.move = P::sNews - base;
    base = P::sNews;

    // The target starts empty, so the count covers the assignment alone and not the default
    // construction.
    Fn d;
    d = a;
    c.copyAssign = P::sNews - base;
    base = P::sNews;

    a.swap(m);
    c.swap = P::sNews - base;

    // Every surviving object still calls its callable.
    EXPECT_EQ(a(1), 15);
    EXPECT_EQ(m(1), 15);
    EXPECT_EQ(d(1), 15);
    // b was the source of the move into m and must be left empty.
    EXPECT_FALSE(b);
    return c;
}

TEST(KQFunction, StorageKindFollowsTriviallyCopyableAndSize) {
    struct Case {
        const char* name;
        AllocCounts counts;
        bool inlineKind;
    };
    // The cases sit on both sides of each condition: 16 bytes fit and 17 do not, 8 bytes still go
    // to the heap when not trivially copyable, and 16 bytes do so when aligned to 16.
    const Case cases[] = {
        {"trivial 16 bytes", CountAllocations<Probe<16, true>>(), true},
        {"trivial 1 byte", CountAllocations<Probe<1, true>>(), true},
        {"trivial 17 bytes", CountAllocations<Probe<17, true>>(), false},
        {"non-trivial 8 bytes", CountAllocations<Probe<8, false>>(), false},
        {"trivial 16 bytes over-aligned", CountAllocations<Probe<16, true, 16>>(), false},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inlineKind) {
            EXPECT_EQ(c.counts.construct, 0);
            EXPECT_EQ(c.counts.copy, 0);
            EXPECT_EQ(c.counts.copyAssign, 0);
        } else {
            // One heap object per construction and per copy; moves and swaps take the pointer.
            EXPECT_EQ(c.counts.construct, 1);
            EXPECT_EQ(c.counts.copy, 1);
            EXPECT_EQ(c.counts.copyAssign, 1);
        }
        EXPECT_EQ(c.counts.move, 0);
        EXPECT_EQ(c.counts.swap, 0);
    }
}

TEST(KQFunction, LambdaCapturesLiveInsideOrOnHeap) {
    int x = 1, y = 2;
    int* px = &x;
    int* py = &y;
    // The returned address is that of the captured px itself, not of x, so it tells where the
    // stored closure lives.
    kqfunction<const void*()> small = [px, py] {
        return static_cast<const void*>(&px);
    };
    static_assert(kqfunc_is_inline<decltype([px, py] { return px == py; })>);
    EXPECT_TRUE(IsInside(small(), small));

    kqfunction<const void*()> smallCopy = small;
    EXPECT_TRUE(IsInside(smallCopy(), smallCopy));

    std::string s = "a string long enough to live outside the small-string buffer";
    // &s is the address of the string object within the closure, not of its characters. The
    // closure is not trivially copyable because std::string is not.
    kqfunction<const void*()> big = [s] { return static_cast<const void*>(&s); };
    EXPECT_FALSE(IsInside(big(), big));

    kqfunction<const void*()> bigCopy = big;
    EXPECT_FALSE(IsInside(bigCopy(), bigCopy));
    EXPECT_NE(bigCopy(), big());  // a separate heap object
}

TEST(KQFunction, HeapCopyIsIndependent) {
    auto src = std::make_unique<kqfunction<std::string()>>(
        [s = std::string(100, 'q')] { return s; });
    kqfunction<std::string()> copy(*src);
    kqfunction<std::string()> assigned;
    assigned = *src;
    // The source is destroyed before the calls, so a copy that shared its heap object would now be
    // using freed memory.
    src.reset();
    EXPECT_EQ(copy(), std::string(100, 'q'));
    EXPECT_EQ(assigned(), std::string(100, 'q'));
}

TEST(KQFunction, EmptyObjects) {
    kqfunction<void()> e;
    EXPECT_FALSE(e);
    kqfunction<void()> c(e);
    EXPECT_FALSE(c);
    c = e;
    EXPECT_FALSE(c);
    e.clear();
    EXPECT_FALSE(e);

    // A null function pointer must give an empty object, not one that holds a null target.
    void (*nullFn)() = nullptr;
    kqfunction<void()> fromNull(nullFn);
    EXPECT_FALSE(fromNull);

    kqfunction<int(int)> f = [s = std::string("abc")](int k) { return (int)s.size() + k; };
    EXPECT_TRUE(f);
    f.clear();
    EXPECT_FALSE(f);

    kqfunction<int(int)> g = nullptr;
    EXPECT_FALSE(g);
    g = [](int k) { return k; };
    EXPECT_TRUE(g);
    g = nullptr;
    EXPECT_FALSE(g);
}

TEST(KQFunction, MoveAssignmentEmptiesSource) {
    for (int heap = 0; heap < 2; ++heap) {
        SCOPED_TRACE(heap);
        std::string tag = heap ? std::string(40, 'h') : std::string();
        kqfunction<int()> src;
        if (heap)
            src = [tag] { return (int)tag.size(); };
        else
            src = [] { return 0; };

        // The old target returns -1, which neither source does (0 inline, 40 on the heap), so a
        // stale callable would be noticed.
        kqfunction<int()> dst = [] { return -1; };
        dst = std::move(src);
        EXPECT_FALSE(src);
        ASSERT_TRUE(dst);
        EXPECT_EQ(dst(), (int)tag.size());

        kqfunction<int()> moved(std::move(dst));
        EXPECT_FALSE(dst);
        EXPECT_EQ(moved(), (int)tag.size());
    }
}

TEST(KQFunction, SelfAssignmentKeepsCallable) {
    kqfunction<std::string()> heap = [s = std::string(50, 'z')] { return s; };
    kqfunction<int()> small = [] { return 42; };
    auto& heapAlias = heap;
    auto& smallAlias = small;
    heap = heapAlias;
    small = smallAlias;
    EXPECT_EQ(heap(), std::string(50, 'z'));
    EXPECT_EQ(small(), 42);

    // Source and target are the same object here, so the usual emptying of the source must not
    // happen.
    heap = std::move(heapAlias);
    ASSERT_TRUE(heap);
    EXPECT_EQ(heap(), std::string(50, 'z'));
}

TEST(KQFunction, SwapMixedKinds) {
    kqfunction<std::string()> a = [s = std::string(30, 'a')] { return s; };
    kqfunction<std::string()> b = [] { return std::string("b"); };
    kqfunction<std::string()> e;
    a.swap(b);
    EXPECT_EQ(a(), "b");
    EXPECT_EQ(b(), std::string(30, 'a'));
    // Swapping with an empty object must hand over the heap callable and leave b empty.
    b.swap(e);
    EXPECT_FALSE(b);
    EXPECT_EQ(e(), std::string(30, 'a'));
}

// Counts live instances so that replacement and destruction can be checked.
struct Tracked {
    static inline int sLive = 0;
    int value;
    explicit Tracked(int v) : value(v) { ++sLive; }
    // Declaring the copy constructor suppresses the implicit move constructor, so moving a Tracked
    // also copies it and is counted.
    Tracked(const Tracked& o) : value(o.value) { ++sLive; }
    ~Tracked() { --sLive; }
    int operator()() const { return value; }
};

TEST(KQFunction, ReplacingAndClearingDestroysCallable) {
    const int live = Tracked::sLive;
    {
        kqfunction<int()> f = Tracked(1);
        EXPECT_EQ(Tracked::sLive, live + 1);
        kqfunction<int()> g = f;
        EXPECT_EQ(Tracked::sLive, live + 2);
        // The temporary is gone by the end of the statement, and the new callable replaces g's
        // copy of Tracked(1), so the total stays at live + 2.
        g = Tracked(2);
        EXPECT_EQ(Tracked::sLive, live + 2);
        EXPECT_EQ(g(), 2);
        g = [] { return 3; };
        EXPECT_EQ(Tracked::sLive, live + 1);
        f.clear();
        EXPECT_EQ(Tracked::sLive, live);
        // Left in place so that the end of the scope tests the destructor.
        f = Tracked(4);
    }
    EXPECT_EQ(Tracked::sLive, live);
}

struct ThrowOnCopy {
    static inline bool sThrow = false;
    std::string s;
    explicit ThrowOnCopy(std::string v) : s(std::move(v)) {}
    ThrowOnCopy(const ThrowOnCopy& o) : s(o.s) {
        if (sThrow)
            throw std::runtime_error("copy failed");
    }
    std::string operator()() const { return s; }
};

TEST(KQFunction, FailedCopyAssignmentKeepsTarget) {
    kqfunction<std::string()> src = ThrowOnCopy("new");
    kqfunction<std::string()> dst = [] { return std::string("old"); };
    // Raised only after src is built, since storing the callable may itself copy it.
    ThrowOnCopy::sThrow = true;
    EXPECT_THROW(dst = src, std::runtime_error);
    ThrowOnCopy::sThrow = false;
    // Holds only if the copy is made before the old callable is given up.
    ASSERT_TRUE(dst);
    EXPECT_EQ(dst(), "old");
    EXPECT_EQ(src(), "new");
}

int Twice(int v) {
    return v * 2;
}

TEST(KQFunction, ArgumentsAndResults) {
    // Mutable state persists between calls; reference arguments are written through.
    kqfunction<void(int&)> counter = [n = 0](int& out) mutable { out = ++n; };
    int out = 0;
    counter(out);
    counter(out);
    EXPECT_EQ(out, 2);

    // Move-only argument passed by value.
    kqfunction<int(std::unique_ptr<int>)> take = [](std::unique_ptr<int> p) { return *p; };
    EXPECT_EQ(take(std::make_unique<int>(9)), 9);

    // Result converted to the signature's type; a result discarded for void.
    kqfunction<double(float)> half = [](float v) { return v / 2; };
    EXPECT_DOUBLE_EQ(half(3.0f), 1.5);
    kqfunction<void()> discard = [] { return 5; };
    discard();

    // Plain functions, by pointer and by name.
    kqfunction<int(int, int)> sub = +[](int a, int b) { return a - b; };
    EXPECT_EQ(sub(7, 3), 4);
    kqfunction<int(int)> twice = Twice;
    EXPECT_EQ(twice(21), 42);

    // A function object holding another one is stored on the heap and copies deeply.
    kqfunction<int()> inner = [s = std::string(20, 'x')] { return (int)s.size(); };
    kqfunction<int()> outer = [inner] { return inner() + 1; };
    // Both originals are cleared before the last call, so the result 20 + 1 = 21 must come from
    // outerCopy's own nested copy.
    inner.clear();
    kqfunction<int()> outerCopy = outer;
    outer.clear();
    EXPECT_EQ(outerCopy(), 21);
}

}  // namespace function_test
