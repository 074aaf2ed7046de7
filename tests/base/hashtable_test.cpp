/*
 * Pins down the observable layout of the chained hash containers: bucket counts, growth points,
 * iteration order and node addresses, besides plain lookup results. Exact orders can be asserted
 * because an integer key selects bucket key % bucket_count and a new node goes to the head of its
 * chain. Keys flattens a map into that order, MakeMap supplies small maps, and ModelTable replays
 * the same rules on plain vectors so that a long random run can be compared step by step. Later
 * tests cover string keys, sets and a failed allocation.
 */
#include <base/exception.h>
#include <base/hashtable.h>
#include <base/stringhash.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace hashtable_test {

using IntMap = kqhashmap<uint32, int>;

// Reads kv.first, so it takes maps; the set test fills a vector from the iterators instead.
template<class Table>
std::vector<uint32> Keys(const Table& t) {
    std::vector<uint32> keys;
    for (const auto& kv : t)
        keys.push_back(kv.first);
    return keys;
}

// Inserts in list order and stores key * 10, so a test can tell that a value still belongs to its
// key. Up to 11 distinct keys stay in the first 11 buckets, which the expected orders rely on.
IntMap MakeMap(std::initializer_list<uint32> keys) {
    IntMap m;
    for (uint32 k : keys)
        m[k] = (int)k * 10;
    return m;
}

TEST(HashMap, NewTableHasNoBuckets) {
    static_assert(sizeof(IntMap) == 4 * sizeof(void*));  // counts and bucket range only
    IntMap m;
    EXPECT_EQ(m.bucket_count(), 0u);
    EXPECT_EQ(m.size(), 0u);
    EXPECT_TRUE(m.empty());
    EXPECT_TRUE(m.begin() == m.end());
    // With no buckets, find and erase must give up before reducing the hash modulo the bucket
    // count, which would divide by zero.
    EXPECT_TRUE(m.find(0) == m.end());
    EXPECT_EQ(m.erase(3u), 0u);
    EXPECT_EQ(IntMap::max_bucket_count(), (size_t)INT64_MAX);
    EXPECT_EQ(IntMap::compute_bucket_count(12), 17u);

    IntMap copy(m);
    EXPECT_EQ(copy.bucket_count(), 0u);
}

TEST(HashMap, BucketCountsGrowBeforeLinking) {
    IntMap m;
    m.insert(100);
    EXPECT_EQ(m.bucket_count(), 11u);

    // With 100 this makes 11 elements in 11 buckets: a table may be exactly full, and growth waits
    // for the next insertion.
    for (uint32 k = 0; k < 10; ++k)
        m.insert(k);
    EXPECT_EQ(m.size(), 11u);
    EXPECT_EQ(m.bucket_count(), 11u);

    // Even a key that is present grows a full table first.
    const auto r = m.insert(5);
    EXPECT_FALSE(r.second);
    EXPECT_EQ(r.first->first, 5u);
    EXPECT_EQ(m.size(), 11u);
    EXPECT_EQ(m.bucket_count(), 17u);

    IntMap n;
    for (uint32 k = 0; k < 12; ++k) {
        n.insert(k);
        EXPECT_EQ(n.bucket_count(), k < 11 ? 11u : 17u) << k;
    }
    // Inserting key 17 finds 17 elements in 17 buckets, so room for 18 is requested, which gives
    // 37.
    for (uint32 k = 12; k < 18; ++k)
        n.insert(k);
    EXPECT_EQ(n.bucket_count(), 37u);
}

TEST(HashMap, IterationIsBucketOrderNewestFirst) {
    // 11 buckets: 3, 14, 25 share bucket 3; 1 and 12 share bucket 1.
    IntMap m = MakeMap({3, 14, 1, 25, 12});
    ASSERT_EQ(m.bucket_count(), 11u);
    EXPECT_EQ(Keys(m), (std::vector<uint32>{12, 1, 25, 14, 3}));
    EXPECT_EQ(m.bucket_size(1), 2u);
    EXPECT_EQ(m.bucket_size(3), 3u);
    EXPECT_EQ(m.bucket_size(0), 0u);

    // Rehash takes nodes bucket by bucket in chain order and pushes each onto its new chain:
    // 12 -> b0, 1 -> b1, 25 -> b1 (head), 14 -> b0 (head), 3 -> b1 (head).
    m.rehash(2);
    EXPECT_EQ(m.bucket_count(), 2u);
    EXPECT_EQ(Keys(m), (std::vector<uint32>{14, 12, 3, 25, 1}));

    // One bucket: the previous iteration order reversed.
    m.rehash(0);
    EXPECT_EQ(m.bucket_count(), 1u);
    EXPECT_EQ(Keys(m), (std::vector<uint32>{1, 25, 3, 12, 14}));

    // rehash took its 2 literally, while this call rounds the element count up to a table size, 20
    // becoming 37. The five keys are below 37, so each gets its own bucket and the order is
    // ascending.
    m.rehash_to_size(20);
    EXPECT_EQ(m.bucket_count(), 37u);
    EXPECT_EQ(Keys(m), (std::vector<uint32>{1, 3, 12, 14, 25}));
    for (uint32 k : {1u, 3u, 12u, 14u, 25u})
        EXPECT_EQ(m.find(k)->second, (int)k * 10);
}

TEST(HashMap, EraseReturnsFollowingNode) {
    IntMap m = MakeMap({1, 12, 23, 5});
    ASSERT_EQ(Keys(m), (std::vector<uint32>{23, 12, 1, 5}));

    auto it = m.erase(m.find(12));  // middle of a chain: the next node of the chain
    EXPECT_EQ(it->first, 1u);
    it = m.erase(it);  // end of a chain: head of the next non-empty bucket
    EXPECT_EQ(it->first, 5u);
    it = m.erase(m.find(5));
    EXPECT_TRUE(it == m.end());
    EXPECT_EQ(m.erase(23u), 1u);
    EXPECT_EQ(m.erase(23u), 0u);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.bucket_count(), 11u);  // never shrinks on erase

    // The chains are 22, 11, 0 in bucket 0, then 4 in bucket 4, then 18, 7 in bucket 7, so the
    // loop steps within chains and across empty buckets.
    IntMap all = MakeMap({0, 11, 22, 4, 7, 18});
    for (auto i = all.begin(); i != all.end();)
        i = all.erase(i);
    EXPECT_EQ(all.size(), 0u);
    EXPECT_TRUE(all.begin() == all.end());
}

TEST(HashMap, ClearKeepsBucketsResetFreesThem) {
    IntMap m = MakeMap({1, 2, 3});
    m.clear();
    EXPECT_EQ(m.size(), 0u);
    EXPECT_EQ(m.bucket_count(), 11u);
    EXPECT_TRUE(m.find(1) == m.end());
    m[4] = 1;
    EXPECT_EQ(Keys(m), (std::vector<uint32>{4}));

    // After reset the table is back in the state of a new one, and the next insertion has to
    // allocate the 11 buckets again.
    m.reset();
    EXPECT_EQ(m.bucket_count(), 0u);
    EXPECT_TRUE(m.begin() == m.end());
    m[7] = 2;
    EXPECT_EQ(m.bucket_count(), 11u);
}

TEST(HashMap, CopyIsSizedForCountAndInsertedInIterationOrder) {
    IntMap src = MakeMap({3, 14, 1, 25, 12});
    // In 37 buckets the keys lie in ascending order. Returning to 11 pushes 1, 3, 12, 14, 25 onto
    // their chains in that order, which gives the known starting order for the copy.
    src.rehash(37);
    ASSERT_EQ(Keys(src), (std::vector<uint32>{1, 3, 12, 14, 25}));
    src.rehash(11);
    ASSERT_EQ(Keys(src), (std::vector<uint32>{12, 1, 25, 14, 3}));

    // Re-inserting in that order reverses each chain.
    IntMap copy(src);
    EXPECT_EQ(copy.bucket_count(), 11u);
    EXPECT_EQ(Keys(copy), (std::vector<uint32>{1, 12, 3, 14, 25}));
    EXPECT_EQ(copy[25], 250);

    // A table with spare buckets copies into the bucket count its size needs.
    src.rehash(131);
    IntMap assigned;
    assigned[99] = 1;
    assigned = src;
    EXPECT_EQ(assigned.bucket_count(), 11u);
    EXPECT_EQ(assigned.size(), 5u);
    EXPECT_TRUE(assigned.find(99) == assigned.end());

    // The copy owns its own nodes, so a write through it must not show up in the source.
    copy[3] = -1;
    EXPECT_EQ(src[3], 30);

    IntMap moved(std::move(copy));
    EXPECT_EQ(copy.bucket_count(), 0u);
    EXPECT_EQ(copy.size(), 0u);
    EXPECT_EQ(moved.size(), 5u);
    EXPECT_EQ(moved[3], -1);
}

TEST(HashMap, RehashKeepsNodesInPlace) {
    IntMap m;
    // This pointer is kept across several growths; it stays valid only if rehashing relinks nodes
    // instead of reallocating them.
    int* p = &m[5];
    *p = 55;
    for (uint32 k = 100; k < 200; ++k)
        m[k] = 0;
    // 101 elements need 131 buckets, which proves that the table really was rehashed while the
    // pointer was held.
    EXPECT_EQ(m.bucket_count(), 131u);
    EXPECT_EQ(&m[5], p);
    EXPECT_EQ(*p, 55);
}

// Reference model of the documented rules: chains as vectors, head first.
struct ModelTable {
    std::vector<std::vector<uint32>> buckets;
    size_t count = 0;

    // Pushing each key to the front while walking the chains from the head reverses keys that stay
    // together: 25, 14, 3 in one bucket become 3, 14, 25.
    void Rehash(size_t n) {
        n = std::max<size_t>(n, 1);
        // The same count must be a no-op, since relinking would reverse chains. A model without
        // buckets gets past this test because n is at least 1.
        if (n == buckets.size())
            return;
        std::vector<std::vector<uint32>> nb(n);
        for (const auto& chain : buckets)
            for (uint32 k : chain)
                nb[k % n].insert(nb[k % n].begin(), k);
        buckets.swap(nb);
    }

    // The growth check comes before the duplicate search, so even a rejected key can resize the
    // table. It also guarantees at least one bucket before the modulo.
    bool Insert(uint32 k) {
        if (count >= buckets.size())
            Rehash(KQComputePrimeBucketCount(count + 1));
        auto& chain = buckets[k % buckets.size()];
        if (std::find(chain.begin(), chain.end(), k) != chain.end())
            return false;
        chain.insert(chain.begin(), k);
        ++count;
        return true;
    }

    bool Erase(uint32 k) {
        // Before the first insertion or rehash there is no bucket to reduce the key into.
        if (buckets.empty())
            return false;
        auto& chain = buckets[k % buckets.size()];
        auto it = std::find(chain.begin(), chain.end(), k);
        if (it == chain.end())
            return false;
        chain.erase(it);
        --count;
        return true;
    }

    std::vector<uint32> Order() const {
        std::vector<uint32> keys;
        for (const auto& chain : buckets)
            keys.insert(keys.end(), chain.begin(), chain.end());
        return keys;
    }
};

TEST(HashMap, MatchesModelThroughGrowthEraseAndRehash) {
    // The fixed seed makes the run repeatable, so a reported step number can be reached again.
    std::mt19937 rng(1234);
    IntMap m;
    ModelTable model;
    size_t lastBuckets = 0;

    for (int step = 0; step < 3000; ++step) {
        // 2000 possible keys over 3000 steps give both hits and misses for insertion and erasure.
        const uint32 key = rng() % 2000;
        const uint32 op = rng() % 100;
        if (op < 65) {
            EXPECT_EQ(m.insert(key).second, model.Insert(key));
        } else if (op < 97) {
            EXPECT_EQ(m.erase(key) == 1, model.Erase(key));
        } else {
            // The requested count may be lower than the number of elements. Such an overfull table
            // is allowed, and the next insertion grows it to fit.
            const size_t n = rng() % 300;
            m.rehash(n);
            model.Rehash(n);
        }
        // The whole order is compared after a change of bucket count, where relinking could go
        // wrong, and otherwise at every eighth step to save time.
        const bool resized = m.bucket_count() != lastBuckets;
        lastBuckets = m.bucket_count();
        ASSERT_EQ(m.bucket_count(), model.buckets.size()) << step;
        ASSERT_EQ(m.size(), model.count);
        if (resized || step % 8 == 0) {
            ASSERT_EQ(Keys(m), model.Order()) << step;
        }
    }
}

TEST(HashMap, PointerAndEnumKeysHashToThemselves) {
    int objects[3] = {};
    EXPECT_EQ(kqhash<int*>()(&objects[1]), (size_t)&objects[1]);
    enum class Color { Red = 7 };
    EXPECT_EQ(kqhash<Color>()(Color::Red), 7u);
    // Character pointers are the exception: the text is hashed, not the address.
    EXPECT_EQ(kqhash<const char*>()("abc"), KQHashString32("abc"));

    kqhashmap<int*, int> m;
    m[&objects[0]] = 1;
    m[&objects[2]] = 3;
    EXPECT_EQ(m[&objects[2]], 3);
    EXPECT_EQ(m.size(), 2u);
}

TEST(HashMap, StringKeys) {
    // kqstringpred compares a stored string with a span or literal, so the _as calls can search
    // without building a KQStringA.
    kqhashmap<KQStringA, int, kqhash<KQStringA>, kqstringpred> m;
    const auto r = m.insert_as(KQStringSpanA("alpha"));
    EXPECT_TRUE(r.second);
    r.first->second = 1;
    EXPECT_FALSE(m.insert_as("alpha").second);
    EXPECT_FALSE(m.insert(KQStringA("alpha")).second);

    // Bucket = FNV-1 of the text modulo the bucket count.
    EXPECT_EQ(m.bucket_size(KQHashString32("alpha") % 11), 1u);

    EXPECT_EQ(m.find_as("alpha")->second, 1);
    // The span covers only the first five characters, so its length has to decide the match rather
    // than the terminator.
    EXPECT_EQ(m.find_as(KQStringSpanA("alphabet", 5))->second, 1);
    EXPECT_EQ(m.find(KQStringA("alpha"))->second, 1);
    EXPECT_TRUE(m.find_as("ALPHA") == m.end());

    // Growth rehashes string keys.
    for (int i = 0; i < 30; ++i) {
        KQStringA key;
        key.sprintf("key%d", i);
        m[key] = i;
    }
    // 31 strings have passed the growth points at 11 and 17 elements.
    EXPECT_EQ(m.bucket_count(), 37u);
    for (int i = 0; i < 30; ++i) {
        KQStringA key;
        key.sprintf("key%d", i);
        ASSERT_EQ(m.find_as(key.span())->second, i);
    }
    EXPECT_EQ(m.find_as("alpha")->second, 1);

    // The default equality functor uses the key's own ==.
    kqhashmap<KQStringW, int> w;
    w[L"x"] = 5;
    EXPECT_EQ(w.find_as(L"x")->second, 5);
    EXPECT_TRUE(w.find_as(L"X") == w.end());
}

TEST(HashMap, CaseInsensitiveStringKeys) {
    // Hash and predicate have to fold alike: if spellings that compare equal hashed differently,
    // they could land in different buckets and both be stored.
    kqhashmap<KQStringW, int, kqstringhashi, kqstringpredi> m;
    m[L"Foo"] = 1;
    EXPECT_FALSE(m.insert(L"FOO").second);
    EXPECT_EQ(m.find_as(L"fOo")->second, 1);
    EXPECT_EQ(m.find_as(KQStringSpanW(L"foobar", 3))->second, 1);
    EXPECT_TRUE(m.begin()->first == L"Foo");  // the first spelling is kept

    // Only A-Z fold.
    m[L"\u00C9"] = 2;
    EXPECT_TRUE(m.find_as(L"\u00E9") == m.end());
    EXPECT_EQ(m.size(), 2u);

    kqhashset<KQStringA, kqstringhashi, kqstringpredi> s;
    s.insert("Name");
    EXPECT_FALSE(s.insert_as("NAME").second);
    EXPECT_TRUE(s.find_as("nAmE") != s.end());
    EXPECT_TRUE(kqstringpredi()(KQStringSpanA("abc"), KQStringSpanA("ABC")));
    EXPECT_FALSE(kqstringpredi()(KQStringSpanA("abc"), KQStringSpanA("ABCD")));
    EXPECT_EQ(kqstringhashi()("MiXeD"), KQHashString32I("mixed"));
}

TEST(HashSet, InsertFindEraseInBucketOrder) {
    kqhashset<uint32> s;
    // 2, 13 and 24 share bucket 2 and 0 is alone in bucket 0, hence the order 0, 24, 13, 2.
    for (uint32 k : {2u, 13u, 0u, 24u})
        EXPECT_TRUE(s.insert(k).second);
    EXPECT_FALSE(s.insert(13).second);
    std::vector<uint32> keys(s.begin(), s.end());
    EXPECT_EQ(keys, (std::vector<uint32>{0, 24, 13, 2}));

    auto it = s.erase(s.find(13));
    EXPECT_EQ(*it, 2u);
    EXPECT_TRUE(s.find(13) == s.end());

    // Copying inserts 0, 24, 2 in turn, which swaps the two keys left in bucket 2.
    kqhashset<uint32> copy(s);
    EXPECT_EQ(std::vector<uint32>(copy.begin(), copy.end()), (std::vector<uint32>{0, 2, 24}));
}
// Running out of memory is the library's own error, and the table stays as it was.
TEST(HashMap, OutOfMemoryIsTheLibrarysError) {
    kqhashmap<int, int> m;
    m[1] = 2;
    try {
        // With eight-byte pointers this many bucket heads take more bytes than size_t can express,
        // so the request fails on any machine.
        m.rehash(SIZE_MAX / 4);
        ADD_FAILURE() << "no exception";
    } catch (const KQAllocationFailedException& e) {
        EXPECT_STREQ(e.c_str(), "Out of memory");
    }
    // The old buckets may be given up only after the new ones have been obtained.
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m.bucket_count(), 11u);
    EXPECT_EQ(m[1], 2);
}

}  // namespace hashtable_test
