// Chained hash tables (kqhashmap, kqhashset) and the hash and equality functors for integer
// and pointer keys. String functors are in base/stringhash.h.
//
// A table is an array of buckets, each the head of a singly linked chain of nodes. The bucket
// of a key is its hash modulo the bucket count. Before an insert, a table whose element count
// has reached its bucket count grows to KQComputePrimeBucketCount(count + 1) buckets, so the
// load factor never exceeds 1 and the first insert creates 11 buckets. New nodes go to the
// head of their chain. Iteration runs bucket by bucket from bucket 0, each chain from its
// head (newest first); it is not insertion order and changes on rehash.
//
// A new table points at one shared, static, empty bucket and allocates nothing. Nodes and
// bucket arrays come from the standard allocator; when it has no memory the table throws the
// library's KQAllocationFailedException ("Out of memory") and stays as it was. Inserting may
// rehash, which keeps nodes (and references to keys and values) in place but invalidates
// iterators; erase invalidates only iterators to the erased node.
#pragma once

#include <base/hash.h>
#include <base/types.h>
#include <new>
#include <type_traits>
#include <utility>

// Integers, enumerations and pointers hash to themselves; C strings hash their text.
template<class T>
struct kqhash {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>,
                  "no kqhash for this key type (string keys: include base/stringhash.h)");
    size_t operator()(T v) const noexcept { return (size_t)v; }
};

template<class T>
struct kqhash<T*> {
    size_t operator()(const T* p) const noexcept { return (size_t)p; }
};

template<>
struct kqhash<const char*> {
    size_t operator()(const char* s) const noexcept { return KQHashString32(s); }
};

template<>
struct kqhash<const wchar_t*> {
    size_t operator()(const wchar_t* s) const noexcept { return KQHashString32(s); }
};

template<>
struct kqhash<char*> : kqhash<const char*> {};
template<>
struct kqhash<wchar_t*> : kqhash<const wchar_t*> {};

// The key's own equality; the second operand may be any type the key compares with.
template<class T>
struct kqequal_to {
    template<class U>
    bool operator()(const T& a, const U& b) const {
        return a == b;
    }
};

struct kqhashnode_base {
    kqhashnode_base* mpNext;
};

// Untyped part of the tables: in order, bucket count, element count, bucket array begin and
// bucket array end. A real bucket array has one zeroed entry more than the bucket count; end
// points at that entry. A table with no buckets points both at sEmptyBucket.
class kqhashtable_base {
public:
    size_t size() const noexcept { return mElementCount; }
    bool empty() const noexcept { return mElementCount == 0; }
    size_t bucket_count() const noexcept { return mBucketCount; }
    static constexpr size_t max_bucket_count() noexcept { return 0x7FFFFFFFFFFFFFFFull; }
    static size_t compute_bucket_count(size_t n) { return KQComputePrimeBucketCount(n); }

    // Length of chain i.
    size_t bucket_size(size_t i) const noexcept {
        size_t n = 0;
        for (const kqhashnode_base* p = mpBucketBegin[i]; p; p = p->mpNext)
            ++n;
        return n;
    }

protected:
    kqhashtable_base() noexcept = default;
    kqhashtable_base(const kqhashtable_base&) = delete;
    kqhashtable_base& operator=(const kqhashtable_base&) = delete;

    // n + 1 zeroed entries; throws KQAllocationFailedException when they cannot be had.
    static kqhashnode_base** _allocate_buckets(size_t n);

    // Throws KQAllocationFailedException ("Out of memory").
    [[noreturn]] static void _throw_out_of_memory();

    // Frees the bucket array unless it is the shared empty bucket and returns to that state.
    void _free_buckets() noexcept;

    void _swap(kqhashtable_base& other) noexcept {
        std::swap(mBucketCount, other.mBucketCount);
        std::swap(mElementCount, other.mElementCount);
        std::swap(mpBucketBegin, other.mpBucketBegin);
        std::swap(mpBucketEnd, other.mpBucketEnd);
    }

    // Bucket of hash h among n buckets; small hashes (integer keys) skip the division.
    static size_t _bucket_index(size_t h, size_t n) noexcept { return h < n ? h : h % n; }

    // Never written: a table without buckets has nothing to store in it.
    static kqhashnode_base* sEmptyBucket;

    size_t mBucketCount = 0;
    size_t mElementCount = 0;
    kqhashnode_base** mpBucketBegin = &sEmptyBucket;
    kqhashnode_base** mpBucketEnd = &sEmptyBucket;
};

template<class V>
struct kqhashnode : kqhashnode_base {
    template<class... Args>
    explicit kqhashnode(Args&&... args) : kqhashnode_base{nullptr}, mValue(std::forward<Args>(args)...) {}

    V mValue;
};

// Forward iterator over the nodes: the node, its bucket and the end of the bucket array.
template<class V, bool Const>
class kqhashtable_iterator {
    template<class, class, class, class, class>
    friend class kqhashtable_impl;
    template<class, bool>
    friend class kqhashtable_iterator;

public:
    using value_type = V;
    using reference = std::conditional_t<Const, const V&, V&>;
    using pointer = std::conditional_t<Const, const V*, V*>;
    using difference_type = ptrdiff_t;

    kqhashtable_iterator() noexcept = default;

    // iterator -> const_iterator
    template<bool C2>
        requires(Const && !C2)
    kqhashtable_iterator(const kqhashtable_iterator<V, C2>& it) noexcept
        : mpNode(it.mpNode), mpBucket(it.mpBucket), mpBucketEnd(it.mpBucketEnd) {}

    reference operator*() const noexcept { return static_cast<kqhashnode<V>*>(mpNode)->mValue; }
    pointer operator->() const noexcept { return &static_cast<kqhashnode<V>*>(mpNode)->mValue; }

    kqhashtable_iterator& operator++() noexcept {
        mpNode = mpNode->mpNext;
        if (!mpNode) {
            while (++mpBucket != mpBucketEnd) {
                if ((mpNode = *mpBucket))
                    break;
            }
        }
        return *this;
    }

    kqhashtable_iterator operator++(int) noexcept {
        kqhashtable_iterator it(*this);
        ++*this;
        return it;
    }

    template<bool C2>
    bool operator==(const kqhashtable_iterator<V, C2>& other) const noexcept {
        return mpNode == other.mpNode;
    }

private:
    kqhashtable_iterator(kqhashnode_base* node, kqhashnode_base** bucket, kqhashnode_base** end) noexcept
        : mpNode(node), mpBucket(bucket), mpBucketEnd(end) {}

    kqhashnode_base* mpNode = nullptr;
    kqhashnode_base** mpBucket = nullptr;
    kqhashnode_base** mpBucketEnd = nullptr;
};

// Typed part shared by kqhashmap and kqhashset. KeyOf maps a stored value to its key.
template<class K, class V, class KeyOf, class Hash, class Pred>
class kqhashtable_impl : public kqhashtable_base {
protected:
    using node_type = kqhashnode<V>;

public:
    using key_type = K;
    using value_type = V;
    using hasher = Hash;
    using key_equal = Pred;
    using iterator = kqhashtable_iterator<V, false>;
    using const_iterator = kqhashtable_iterator<V, true>;

    kqhashtable_impl() = default;

    kqhashtable_impl(const kqhashtable_impl& src) : kqhashtable_base(), mHash(src.mHash), mPred(src.mPred) {
        _copy_from(src);
    }

    kqhashtable_impl(kqhashtable_impl&& src) noexcept : kqhashtable_base(), mHash(src.mHash), mPred(src.mPred) {
        _swap(src);
    }

    ~kqhashtable_impl() { reset(); }

    kqhashtable_impl& operator=(const kqhashtable_impl& src) {
        if (this != &src) {
            kqhashtable_impl tmp(src);
            swap(tmp);
        }
        return *this;
    }

    kqhashtable_impl& operator=(kqhashtable_impl&& src) noexcept {
        if (this != &src) {
            reset();
            _swap(src);
            std::swap(mHash, src.mHash);
            std::swap(mPred, src.mPred);
        }
        return *this;
    }

    void swap(kqhashtable_impl& other) noexcept {
        _swap(other);
        std::swap(mHash, other.mHash);
        std::swap(mPred, other.mPred);
    }

    iterator begin() noexcept { return _first<iterator>(); }
    const_iterator begin() const noexcept { return _first<const_iterator>(); }
    iterator end() noexcept { return iterator(nullptr, mpBucketEnd, mpBucketEnd); }
    const_iterator end() const noexcept { return const_iterator(nullptr, mpBucketEnd, mpBucketEnd); }

    iterator find(const K& key) { return find_as(key); }
    const_iterator find(const K& key) const { return find_as(key); }

    // Lookup by a key-like value (a span or C string for string keys), hashed and compared by
    // the table's functors.
    template<class U>
    iterator find_as(const U& key) {
        kqhashnode_base** bucket;
        kqhashnode_base* node = _find(key, bucket);
        return node ? iterator(node, bucket, mpBucketEnd) : end();
    }

    template<class U>
    const_iterator find_as(const U& key) const {
        kqhashnode_base** bucket;
        kqhashnode_base* node = _find(key, bucket);
        return node ? const_iterator(node, bucket, mpBucketEnd) : end();
    }

    // Unlinks and destroys the node; returns the iterator to the node that followed it.
    iterator erase(const_iterator it) {
        kqhashnode_base* node = it.mpNode;
        kqhashnode_base** bucket = it.mpBucket;

        kqhashnode_base** link = bucket;
        while (*link != node)
            link = &(*link)->mpNext;
        *link = node->mpNext;

        iterator next(node->mpNext, bucket, mpBucketEnd);
        if (!next.mpNode) {
            while (++next.mpBucket != mpBucketEnd) {
                if ((next.mpNode = *next.mpBucket))
                    break;
            }
        }

        delete static_cast<node_type*>(node);
        --mElementCount;
        return next;
    }

    // Returns the number of nodes erased (0 or 1).
    size_t erase(const K& key) {
        const iterator it = find(key);
        if (it == end())
            return 0;
        erase(it);
        return 1;
    }

    // Destroys all nodes and keeps the bucket array.
    void clear() noexcept {
        _destroy_nodes();
        for (kqhashnode_base** p = mpBucketBegin; p != mpBucketEnd; ++p)
            *p = nullptr;
        mElementCount = 0;
    }

    // Destroys all nodes and frees the bucket array.
    void reset() noexcept {
        _destroy_nodes();
        mElementCount = 0;
        _free_buckets();
    }

    // Redistributes the nodes over max(n, 1) buckets. Nodes are taken bucket by bucket in
    // chain order and pushed onto the heads of their new chains.
    void rehash(size_t n) {
        if (n < 1)
            n = 1;
        if (n == mBucketCount)
            return;

        kqhashnode_base** buckets = _allocate_buckets(n);
        for (kqhashnode_base** b = mpBucketBegin; b != mpBucketEnd; ++b) {
            kqhashnode_base* node = *b;
            while (node) {
                kqhashnode_base* next = node->mpNext;
                kqhashnode_base*& head = buckets[_bucket_index(mHash(KeyOf()(_value(node))), n)];
                node->mpNext = head;
                head = node;
                node = next;
            }
        }

        _free_buckets();
        mBucketCount = n;
        mpBucketBegin = buckets;
        mpBucketEnd = buckets + n;
    }

    void rehash_to_size(size_t n) { rehash(compute_bucket_count(n)); }

protected:
    static V& _value(kqhashnode_base* node) noexcept { return static_cast<node_type*>(node)->mValue; }

    template<class U>
    kqhashnode_base* _find(const U& key, kqhashnode_base**& bucket) const {
        if (!mBucketCount)
            return nullptr;
        bucket = mpBucketBegin + _bucket_index(mHash(key), mBucketCount);
        for (kqhashnode_base* node = *bucket; node; node = node->mpNext) {
            if (mPred(KeyOf()(_value(node)), key))
                return node;
        }
        return nullptr;
    }

    // Finds key, or makes a node from args and links it at the head of the key's chain.
    template<class U, class... Args>
    std::pair<iterator, bool> _insert(const U& key, Args&&... args) {
        if (mElementCount >= mBucketCount)
            rehash(compute_bucket_count(mElementCount + 1));

        kqhashnode_base** bucket = mpBucketBegin + _bucket_index(mHash(key), mBucketCount);
        for (kqhashnode_base* node = *bucket; node; node = node->mpNext) {
            if (mPred(KeyOf()(_value(node)), key))
                return {iterator(node, bucket, mpBucketEnd), false};
        }

        node_type* node = new (std::nothrow) node_type(std::forward<Args>(args)...);
        if (!node)
            _throw_out_of_memory();
        node->mpNext = *bucket;
        *bucket = node;
        ++mElementCount;
        return {iterator(node, bucket, mpBucketEnd), true};
    }

private:
    template<class It>
    It _first() const noexcept {
        for (kqhashnode_base** b = mpBucketBegin; b != mpBucketEnd; ++b) {
            if (*b)
                return It(*b, b, mpBucketEnd);
        }
        return It(nullptr, mpBucketEnd, mpBucketEnd);
    }

    void _destroy_nodes() noexcept {
        if (!mElementCount)
            return;
        for (kqhashnode_base** b = mpBucketBegin; b != mpBucketEnd; ++b) {
            kqhashnode_base* node = *b;
            while (node) {
                kqhashnode_base* next = node->mpNext;
                delete static_cast<node_type*>(node);
                node = next;
            }
        }
    }

    // Sized for the source's element count, then every node inserted in iteration order.
    void _copy_from(const kqhashtable_impl& src) {
        if (!src.mElementCount)
            return;
        try {
            rehash_to_size(src.mElementCount);
            for (const V& v : src)
                _insert(KeyOf()(v), v);
        } catch (...) {
            reset();
            throw;
        }
    }

protected:
    [[no_unique_address]] Hash mHash;
    [[no_unique_address]] Pred mPred;
};

template<class K, class V>
struct kqhashmap_keyof {
    const K& operator()(const std::pair<const K, V>& v) const noexcept { return v.first; }
};

template<class K>
struct kqhashset_keyof {
    const K& operator()(const K& v) const noexcept { return v; }
};

// Map from K to V; nodes hold a std::pair<const K, V>.
template<class K, class V, class Hash = kqhash<K>, class Pred = kqequal_to<K>>
class kqhashmap : public kqhashtable_impl<K, std::pair<const K, V>, kqhashmap_keyof<K, V>, Hash, Pred> {
    using base_type = kqhashtable_impl<K, std::pair<const K, V>, kqhashmap_keyof<K, V>, Hash, Pred>;

public:
    using mapped_type = V;
    using typename base_type::iterator;
    using typename base_type::const_iterator;

    // Inserts key with a default value unless present; .second tells whether a node was made.
    std::pair<iterator, bool> insert(const K& key) { return this->_insert(key, key, V()); }

    // The same, constructing the key from a key-like value only when a node is made.
    template<class U>
    std::pair<iterator, bool> insert_as(const U& key) {
        return this->_insert(key, key, V());
    }

    V& operator[](const K& key) { return insert(key).first->second; }
};

// Set of K; iteration yields const keys.
template<class K, class Hash = kqhash<K>, class Pred = kqequal_to<K>>
class kqhashset : public kqhashtable_impl<K, const K, kqhashset_keyof<K>, Hash, Pred> {
    using base_type = kqhashtable_impl<K, const K, kqhashset_keyof<K>, Hash, Pred>;

public:
    using typename base_type::iterator;
    using typename base_type::const_iterator;

    std::pair<iterator, bool> insert(const K& key) { return this->_insert(key, key); }

    template<class U>
    std::pair<iterator, bool> insert_as(const U& key) {
        return this->_insert(key, key);
    }
};
