/*
 * Checks the growth rules, element lifetimes and self-aliasing behaviour of kqfastvector and
 * kqvector, then kqvector_view and kqblock. Capacities are compared as exact numbers, so a change
 * to a growth rule fails here even when the contents stay right. Contents turns a kqfastvector
 * into a std::vector<int> for comparison, while Tracked and Fragile serve as kqvector elements
 * that report or disturb construction. Those two keep their state in static members, so a test has
 * to reset it around the part it measures.
 */
#include <base/exception.h>
#include <base/string.h>
#include <base/vector.h>
#include <gtest/gtest.h>

#include <vector>

namespace vector_test {

template<class V>
std::vector<int> Contents(const V& v) {
    // Elements are converted to int one by one, so vectors of other integer types, such as uint32,
    // can be compared with the same kind of list.
    return std::vector<int>(v.begin(), v.end());
}

// ---------------------------------------------------------------------------------------------
// kqfastvector

TEST(FastVector, EmptyHoldsNoStorage) {
    kqfastvector<int> v;
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_TRUE(v.empty());
    static_assert(sizeof(kqfastvector<int>) == 3 * sizeof(void*));

    kqfastvector<int> copy(v);
    EXPECT_EQ(copy.data(), nullptr);
}

TEST(FastVector, SingleAppendGrowsToTwiceCapacityPlusOne) {
    kqfastvector<int> v;
    std::vector<size_t> caps;
    // Growth happens on the push that finds the vector full, and goes 0, 1, 3, 7, 15, 31; the
    // sixteenth push meets 15 of 15 and yields 31.
    for (int i = 0; i < 16; ++i) {
        v.push_back(i);
        caps.push_back(v.capacity());
    }
    EXPECT_EQ(caps, (std::vector<size_t>{1, 3, 3, 7, 7, 7, 7, 15, 15, 15, 15, 15, 15, 15, 15, 31}));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(v[i], i);

    // A vector of capacity 4 that receives a fifth element: 2 * 4 + 1.
    kqfastvector<int> w;
    w.reserve(4);
    EXPECT_EQ(w.capacity(), 4u);
    for (int i = 0; i < 5; ++i)
        w.emplace_back(i);
    EXPECT_EQ(w.capacity(), 9u);
    EXPECT_EQ(Contents(w), (std::vector<int>{0, 1, 2, 3, 4}));

    // insert of one element into a full vector grows the same way.
    kqfastvector<int> x{1, 2, 3};
    EXPECT_EQ(x.capacity(), 3u);
    x.insert(x.begin() + 1, 9);
    EXPECT_EQ(x.capacity(), 7u);
    EXPECT_EQ(Contents(x), (std::vector<int>{1, 9, 2, 3}));
}

TEST(FastVector, ResizeAndRangeInsertGrowth) {
    const struct {
        size_t cap, size, newSize, expected;
    } resizes[] = {
        {12, 12, 20, 24},  // max(n, 2c) = 2c
        {12, 3, 30, 30},   // max(n, 2c) = n
        {0, 0, 5, 5},
        {8, 2, 8, 8},  // fits: no growth
    };
    for (const auto& c : resizes) {
        // The first row reserves 12, fills 12 and asks for 20, giving max(20, 24) = 24. The old
        // elements are 7s, so one lost in the move shows up; the values of the newly added ones
        // are not checked.
        kqfastvector<uint8> v;
        v.reserve(c.cap);
        v.resize(c.size, 7);
        v.resize(c.newSize);
        EXPECT_EQ(v.capacity(), c.expected) << c.cap << " -> " << c.newSize;
        EXPECT_EQ(v.size(), c.newSize);
        for (size_t i = 0; i < c.size; ++i)
            EXPECT_EQ(v[i], 7);
    }

    // n elements that do not fit: n + 2c.
    kqfastvector<int> v{1, 2, 3, 4};
    // reserve takes the capacity to exactly 6 with 4 elements in use. Three more would need 7, so
    // the range rule gives 3 + 2 * 6 = 15.
    v.reserve(6);
    const int more[] = {5, 6, 7};
    v.insert(v.end(), more, more + 3);
    EXPECT_EQ(v.capacity(), 3u + 12u);
    EXPECT_EQ(Contents(v), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));

    // resize(n, value) follows the resize rule and fills.
    kqfastvector<int> w{1, 2};
    w.resize(6, -1);
    EXPECT_EQ(w.capacity(), 6u);
    EXPECT_EQ(Contents(w), (std::vector<int>{1, 2, -1, -1, -1, -1}));
}

TEST(FastVector, CapacityNeverShrinks) {
    kqfastvector<int> v;
    v.reserve(10);
    // The pointer is taken after the one reserve that allocates; the later calls stay within 10
    // elements, so an unchanged pointer proves that the storage was reused.
    const int* storage = v.data();
    v.reserve(3);
    v.resize(2);
    v.clear();
    v.resize(10);
    EXPECT_EQ(v.capacity(), 10u);
    EXPECT_EQ(v.data(), storage);
}

TEST(FastVector, InsertEraseAndAliasing) {
    kqfastvector<int> v{0, 1, 2, 3, 4, 5};
    // erase returns the position of the element that followed the erased ones: here 2 has moved
    // into the slot of 1, leaving 0 2 3 4 5 for the range erase below.
    EXPECT_EQ(*v.erase(v.begin() + 1), 2);
    EXPECT_EQ(v.erase(v.begin() + 2, v.begin() + 4), v.begin() + 2);
    EXPECT_EQ(Contents(v), (std::vector<int>{0, 2, 5}));

    // Appending an element of the full vector itself: the value is read before the move.
    kqfastvector<int> a{0, 2, 5};
    ASSERT_EQ(a.size(), a.capacity());
    a.push_back(a[1]);
    // The push grew the capacity from 3 to 7, so this fills it exactly and the next resize must
    // reallocate while its value still refers to a[0]: max(8, 2 * 7) = 14.
    a.resize(a.capacity(), 1);
    a.resize(a.size() + 1, a[0]);
    EXPECT_EQ(a.capacity(), 14u);
    EXPECT_EQ(Contents(a), (std::vector<int>{0, 2, 5, 2, 1, 1, 1, 0}));

    // Inserting a range of itself into the middle, with and without growth.
    kqfastvector<int> w{1, 2, 3};
    // The source range lies on both sides of the insertion point and the vector is full, so the
    // old storage must stay readable until the range has been copied.
    w.insert(w.begin() + 1, w.begin(), w.end());
    EXPECT_EQ(Contents(w), (std::vector<int>{1, 1, 2, 3, 2, 3}));
    w.reserve(20);
    // With 20 reserved there is no new storage: the source, the last two elements, is itself
    // shifted up by two while the gap opens, and must still yield 2 and 3.
    w.insert(w.begin(), w.begin() + 4, w.end());
    EXPECT_EQ(Contents(w), (std::vector<int>{2, 3, 1, 1, 2, 3, 2, 3}));
}

TEST(FastVector, CopyMoveSwap) {
    kqfastvector<int> a{1, 2, 3};
    a.reserve(10);
    kqfastvector<int> b(a);
    EXPECT_EQ(b.capacity(), 3u);  // a copy takes exactly the size
    EXPECT_EQ(Contents(b), Contents(a));

    kqfastvector<int> c(std::move(a));
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(c.capacity(), 10u);

    b = {7};
    b.swap(c);
    EXPECT_EQ(Contents(b), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Contents(c), (std::vector<int>{7}));
}

TEST(FastVector, AlignedVariantKeepsSixteenByteStorage) {
    kqfastvector<uint8, kqaligned_alloc> v;
    for (int i = 0; i < 100; ++i) {
        v.push_back((uint8)i);
        ASSERT_EQ((uintptr)v.data() % 16, 0u);
    }
    EXPECT_EQ(v.capacity(), 127u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(v[i], i);
}

TEST(FastVector, OverflowingGrowthThrowsAndKeepsContents) {
    kqfastvector<uint32> v{1, 2, 3};
    const uint32* storage = v.data();
    try {
        // At 4 bytes an element the byte count no longer fits in size_t; a wrapped product would
        // allocate a small block and report a huge capacity.
        v.reserve(SIZE_MAX / 2);
        FAIL() << "no exception";
    } catch (const KQAllocationFailedException& e) {
        EXPECT_STREQ(e.what(), "Out of memory");
    }
    EXPECT_EQ(v.data(), storage);
    EXPECT_EQ(Contents(v), (std::vector<int>{1, 2, 3}));
    EXPECT_THROW(v.resize(SIZE_MAX / 3), KQAllocationFailedException);
    EXPECT_EQ(v.size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// kqvector

// Records what happens to instances: moves, copies and destruction order.
struct Tracked {
    static inline int sCopies = 0;
    static inline int sMoves = 0;
    static inline std::vector<int> sDestroyed;

    int value;
    explicit Tracked(int v) : value(v) {}
    Tracked(const Tracked& t) : value(t.value) { ++sCopies; }
    // Marks the source with -1, so that sDestroyed tells moved-from shells apart from live
    // elements.
    Tracked(Tracked&& t) noexcept : value(t.value) {
        t.value = -1;
        ++sMoves;
    }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) = default;
    ~Tracked() { sDestroyed.push_back(value); }

    static void ResetCounts() {
        sCopies = sMoves = 0;
        sDestroyed.clear();
    }
};

TEST(Vector, GrowsByHalf) {
    kqvector<KQStringA> v;
    EXPECT_EQ(v.data(), nullptr);
    std::vector<size_t> caps;
    for (int i = 0; i < 19; ++i) {
        v.push_back(KQStringA("x"));
        if (caps.empty() || caps.back() != v.capacity())
            caps.push_back(v.capacity());
    }
    // Half of the capacity is added, but at least one: 1 + 1, 2 + 1, 3 + 1, 4 + 2, 6 + 3, 9 + 4,
    // 13 + 6.
    EXPECT_EQ(caps, (std::vector<size_t>{1, 2, 3, 4, 6, 9, 13, 19}));
}

TEST(Vector, GrowthRelocatesByMoveAndDestroysOldElements) {
    Tracked::ResetCounts();
    {
        kqvector<Tracked> v;
        v.emplace_back(1);
        v.emplace_back(2);
        v.emplace_back(3);  // capacity 2 -> 3: two moves, the moved-from pair destroyed
        EXPECT_EQ(Tracked::sCopies, 0);
        EXPECT_EQ(Tracked::sMoves, 1 + 2);
        EXPECT_EQ(Tracked::sDestroyed, (std::vector<int>{-1, -1, -1}));

        Tracked::ResetCounts();
        v.clear();  // from the back
        EXPECT_EQ(Tracked::sDestroyed, (std::vector<int>{3, 2, 1}));
        EXPECT_EQ(v.capacity(), 3u);

        v.emplace_back(4);
        v.emplace_back(5);
        Tracked::ResetCounts();
    }
    EXPECT_EQ(Tracked::sDestroyed, (std::vector<int>{5, 4}));
}

TEST(Vector, StringsMoveByPointersAndSelfAppendWorks) {
    kqvector<KQStringA> v;
    v.push_back(KQStringA("first element, long enough"));
    const char* text = v[0].c_str();
    v.push_back(KQStringA("second"));  // relocation takes the buffer over
    EXPECT_EQ(v[0].c_str(), text);

    // Appending an element of the full vector itself.
    ASSERT_EQ(v.size(), v.capacity());
    // Capacity goes from 2 to 3 here and from 3 to 4 in the insert below, so both arguments refer
    // into storage that is being replaced.
    v.push_back(v[0]);
    v.insert(v.begin(), v[2]);
    EXPECT_STREQ(v[0].c_str(), "first element, long enough");
    EXPECT_STREQ(v[3].c_str(), "first element, long enough");
    EXPECT_STREQ(v[2].c_str(), "second");
}

TEST(Vector, ResizeInsertErase) {
    kqvector<KQStringW> v;
    v.resize(2);
    EXPECT_EQ(v.capacity(), 2u);
    EXPECT_TRUE(v[1].empty());

    v.resize(5, KQStringW(L"w"));
    EXPECT_EQ(v.size(), 5u);
    EXPECT_EQ(v.capacity(), 5u);  // more than half again: exactly n
    EXPECT_TRUE(v[4] == L"w");

    v[0] = L"a";
    v.resize(3);
    EXPECT_EQ(v.capacity(), 5u);
    v.insert(v.begin() + 1, KQStringW(L"b"));
    v.insert(v.end(), KQStringW(L"z"));
    // a b "" w z
    v.erase(v.begin() + 2);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_TRUE(v[0] == L"a");
    EXPECT_TRUE(v[1] == L"b");
    EXPECT_TRUE(v[2] == L"w");
    EXPECT_TRUE(v[3] == L"z");

    // resize(n, value) with an element of the vector as value, growing past the capacity.
    v.resize(7, v[3]);
    EXPECT_EQ(v.capacity(), 7u);
    EXPECT_TRUE(v[6] == L"z");

    // Growth by resize past capacity: max(n, c + c/2).
    kqvector<int> w(4);
    w.resize(5);
    EXPECT_EQ(w.capacity(), 6u);
    w.reserve(20);
    EXPECT_EQ(w.capacity(), 20u);
}

// An element whose construction may throw: growth must leave the vector as it was.
struct Fragile {
    static inline int sFailAt = -1;
    int value;
    // Throws before the element exists; copies and moves use the implicit constructors and do not
    // throw, so a failure can come from the new element alone.
    explicit Fragile(int v) : value(v) {
        if (v == sFailAt)
            throw 42;
    }
};

TEST(Vector, FailedConstructionDuringGrowthKeepsContents) {
    kqvector<Fragile> v;
    v.emplace_back(1);
    v.emplace_back(2);
    Fragile::sFailAt = 3;
    // The vector is full at 2 of 2, so the throw hits while growing; capacity 2 afterwards shows
    // that the larger storage was given up.
    EXPECT_THROW(v.emplace_back(3), int);
    Fragile::sFailAt = -1;
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v.capacity(), 2u);
    EXPECT_EQ(v[1].value, 2);
}

TEST(Vector, CopyAndMove) {
    kqvector<KQStringA> a{KQStringA("x"), KQStringA("y")};
    kqvector<KQStringA> b(a);
    b[0] = "changed";
    EXPECT_STREQ(a[0].c_str(), "x");
    kqvector<KQStringA> c(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_STREQ(c[1].c_str(), "y");
    a = c;
    EXPECT_EQ(a.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// kqvector_view and kqblock

int Sum(kqvector_view<const int> v) {
    // The parameter is a view taken by value, so vectors, arrays and {} convert at the call
    // without their elements being copied.
    int s = 0;
    for (int x : v)
        s += x;
    return s;
}

TEST(VectorView, ViewsOfContainersAndArrays) {
    kqfastvector<int> f{1, 2, 3};
    kqvector<int> k{10, 20};
    const int arr[] = {100, 200, 300, 400};
    EXPECT_EQ(Sum(f), 6);
    EXPECT_EQ(Sum(k), 30);
    EXPECT_EQ(Sum(arr), 1000);
    EXPECT_EQ(Sum(kqvector_view<const int>(arr + 1, 2)), 500);
    EXPECT_EQ(Sum({}), 0);

    kqvector_view<int> mut(f);
    mut[1] = 7;
    EXPECT_EQ(f[1], 7);
    EXPECT_EQ(mut.size(), 3u);
    EXPECT_EQ(mut.back(), 3);
}

TEST(Block, ResizeReallocatesOnlyOnChangeAndKeepsPrefix) {
    kqblock<char> b;
    EXPECT_EQ(b.data(), nullptr);
    b.resize(4);
    memcpy(b.data(), "abcd", 4);
    const char* p = b.data();
    b.resize(4);
    EXPECT_EQ(b.data(), p);

    // Changing the size keeps min(old, new) elements: 4 of 8 here, then 2 when shrinking. The
    // added ones are left unchecked.
    b.resize(8);
    EXPECT_EQ(b.size(), 8u);
    EXPECT_EQ(memcmp(b.data(), "abcd", 4), 0);
    b.resize(2);
    EXPECT_EQ(memcmp(b.data(), "ab", 2), 0);

    kqblock<char> c(b);
    EXPECT_NE(c.data(), b.data());
    EXPECT_EQ(memcmp(c.data(), "ab", 2), 0);
    b.clear();
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.size(), 0u);
}

}  // namespace vector_test
