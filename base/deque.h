// kqfastdeque: double-ended queue of trivially copyable elements stored in blocks of 2^N
// elements, reached through a growable array of block pointers. Stored elements never move,
// so references stay valid across pushes. Blocks emptied at the front go to the end of the
// pointer array and are reused before a new block is allocated; blocks are freed only by the
// destructor. Allocation failure throws KQAllocationFailedException.
#pragma once

#include <base/allocator.h>
#include <base/types.h>
#include <cstring>
#include <type_traits>
#include <utility>

template<class T, class A = kqmalloc_alloc, unsigned N = 5>
class kqfastdeque {
    static_assert(std::is_trivially_copyable_v<T>, "kqfastdeque needs trivially copyable elements");
    static_assert(N < 24, "block too large");

    static constexpr size_t kBlockSize = (size_t)1 << N;
    static constexpr size_t kMask = kBlockSize - 1;

    template<class D, class V>
    class iterator_t {
    public:
        using value_type = T;
        using reference = V&;
        using pointer = V*;
        using difference_type = ptrdiff_t;

        iterator_t() noexcept = default;
        iterator_t(D* d, size_t i) noexcept : mpDeque(d), mIndex(i) {}

        V& operator*() const noexcept { return (*mpDeque)[mIndex]; }
        V* operator->() const noexcept { return &(*mpDeque)[mIndex]; }
        iterator_t& operator++() noexcept {
            ++mIndex;
            return *this;
        }
        iterator_t operator++(int) noexcept { return iterator_t(mpDeque, mIndex++); }
        iterator_t& operator--() noexcept {
            --mIndex;
            return *this;
        }
        iterator_t operator--(int) noexcept { return iterator_t(mpDeque, mIndex--); }
        bool operator==(const iterator_t& other) const noexcept { return mIndex == other.mIndex; }

    private:
        D* mpDeque = nullptr;
        size_t mIndex = 0;
    };

public:
    using value_type = T;
    using size_type = size_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = iterator_t<kqfastdeque, T>;
    using const_iterator = iterator_t<const kqfastdeque, const T>;

    kqfastdeque() noexcept = default;

    kqfastdeque(const kqfastdeque& src) : kqfastdeque() {
        for (size_t i = 0, n = src.size(); i < n; ++i)
            push_back(src[i]);
    }

    kqfastdeque(kqfastdeque&& src) noexcept { swap(src); }

    ~kqfastdeque() {
        for (size_t i = mBlockFirst; i < mBlockEnd; ++i)
            A::deallocate(mpBlocks[i]);
        if (mpBlocks)
            A::deallocate(mpBlocks);
    }

    kqfastdeque& operator=(const kqfastdeque& src) {
        if (this != &src) {
            clear();
            for (size_t i = 0, n = src.size(); i < n; ++i)
                push_back(src[i]);
        }
        return *this;
    }

    kqfastdeque& operator=(kqfastdeque&& src) noexcept {
        kqfastdeque tmp(std::move(src));
        swap(tmp);
        return *this;
    }

    size_t size() const noexcept { return mSize; }
    bool empty() const noexcept { return mSize == 0; }

    T& operator[](size_t i) noexcept {
        const size_t pos = mFront + i;
        return mpBlocks[mBlockFirst + (pos >> N)][pos & kMask];
    }

    const T& operator[](size_t i) const noexcept {
        const size_t pos = mFront + i;
        return mpBlocks[mBlockFirst + (pos >> N)][pos & kMask];
    }

    T& front() noexcept { return mpBlocks[mBlockFirst][mFront]; }
    const T& front() const noexcept { return mpBlocks[mBlockFirst][mFront]; }
    T& back() noexcept { return (*this)[mSize - 1]; }
    const T& back() const noexcept { return (*this)[mSize - 1]; }

    iterator begin() noexcept { return iterator(this, 0); }
    iterator end() noexcept { return iterator(this, mSize); }
    const_iterator begin() const noexcept { return const_iterator(this, 0); }
    const_iterator end() const noexcept { return const_iterator(this, mSize); }

    // Returns the new element. No stored element moves, so v may be one of them.
    T& push_back(const T& v) {
        const size_t pos = mFront + mSize;
        if (mBlockFirst + (pos >> N) == mBlockEnd) [[unlikely]]
            _add_block_back();  // may slide the pointer array
        T* p = &mpBlocks[mBlockFirst + (pos >> N)][pos & kMask];
        *p = v;
        ++mSize;
        return *p;
    }

    T& push_front(const T& v) {
        if (mFront == 0) [[unlikely]]
            _add_block_front();
        --mFront;
        T* p = &mpBlocks[mBlockFirst][mFront];
        *p = v;
        ++mSize;
        return *p;
    }

    void pop_front() noexcept {
        --mSize;
        if (++mFront == kBlockSize) [[unlikely]]
            _retire_front_block();
        if (!mSize)
            mFront = 0;
    }

    void pop_back() noexcept {
        if (!--mSize)
            mFront = 0;
    }

    // Removes every element; the blocks stay for reuse.
    void clear() noexcept {
        mSize = 0;
        mFront = 0;
    }

    void swap(kqfastdeque& other) noexcept {
        std::swap(mpBlocks, other.mpBlocks);
        std::swap(mBlockCap, other.mBlockCap);
        std::swap(mBlockFirst, other.mBlockFirst);
        std::swap(mBlockEnd, other.mBlockEnd);
        std::swap(mFront, other.mFront);
        std::swap(mSize, other.mSize);
    }

    // Blocks held, in use or spare.
    size_t block_count() const noexcept { return mBlockEnd - mBlockFirst; }

private:
    static T* _allocate_block() {
        T* p = static_cast<T*>(A::allocate(sizeof(T) << N));
        if (!p)
            A::throw_oom();
        return p;
    }

    // Moves the live block pointers to offset `at` of a pointer array of newCap entries,
    // reallocating when newCap differs from the current capacity.
    void _place_pointers(size_t newCap, size_t at) {
        const size_t used = mBlockEnd - mBlockFirst;
        if (newCap != mBlockCap) {
            if (newCap > SIZE_MAX / sizeof(T*))
                A::throw_oom();
            T** p = static_cast<T**>(A::allocate(newCap * sizeof(T*)));
            if (!p)
                A::throw_oom();
            if (used)
                memcpy(p + at, mpBlocks + mBlockFirst, used * sizeof(T*));
            if (mpBlocks)
                A::deallocate(mpBlocks);
            mpBlocks = p;
            mBlockCap = newCap;
        } else if (used) {
            memmove(mpBlocks + at, mpBlocks + mBlockFirst, used * sizeof(T*));
        }
        mBlockFirst = at;
        mBlockEnd = at + used;
    }

    // Frees a slot at the back: slides the pointers down when at most half of the array is in
    // use, otherwise doubles the array.
    void _make_back_slot() {
        const size_t used = mBlockEnd - mBlockFirst;
        if (used * 2 > mBlockCap || mBlockCap == 0)
            _place_pointers(mBlockCap ? mBlockCap * 2 : 4, 0);
        else
            _place_pointers(mBlockCap, 0);
    }

    [[gnu::noinline]] void _add_block_back() {
        if (mBlockEnd == mBlockCap)
            _make_back_slot();
        mpBlocks[mBlockEnd] = _allocate_block();
        ++mBlockEnd;
    }

    [[gnu::noinline]] void _add_block_front() {
        // An empty deque starts over at the end of its first block.
        if (!mSize && mBlockEnd > mBlockFirst) {
            mFront = kBlockSize;
            return;
        }

        if (mBlockFirst == 0) {
            // Centre the pointers so that both ends have room; double the array when less
            // than half of it would be free.
            const size_t used = mBlockEnd - mBlockFirst;
            size_t cap = mBlockCap;
            if ((used + 1) * 2 > cap)
                cap = cap * 2 > (used + 1) * 2 ? cap * 2 : (used + 1) * 2 + 2;
            _place_pointers(cap, (cap - used) / 2);
        }

        // Reuse a spare block from the back when there is one.
        const size_t active = (mFront + mSize + kMask) >> N;
        T* block;
        if (mBlockEnd - mBlockFirst > active)
            block = mpBlocks[--mBlockEnd];
        else
            block = _allocate_block();

        mpBlocks[--mBlockFirst] = block;
        mFront = kBlockSize;
    }

    // The front block has been emptied: move it behind the last block for reuse. When the
    // array has no slot there and sliding would not pay off, the block is freed instead.
    void _retire_front_block() noexcept {
        T* block = mpBlocks[mBlockFirst++];
        mFront = 0;
        if (mBlockEnd == mBlockCap) {
            const size_t used = mBlockEnd - mBlockFirst;
            if (used * 2 > mBlockCap) {
                A::deallocate(block);
                return;
            }
            memmove(mpBlocks, mpBlocks + mBlockFirst, used * sizeof(T*));
            mBlockFirst = 0;
            mBlockEnd = used;
        }
        mpBlocks[mBlockEnd++] = block;
    }

    T** mpBlocks = nullptr;  // block-pointer array of mBlockCap entries
    size_t mBlockCap = 0;
    size_t mBlockFirst = 0;  // [mBlockFirst, mBlockEnd): allocated blocks, live ones first
    size_t mBlockEnd = 0;
    size_t mFront = 0;  // index of the front element in block mBlockFirst
    size_t mSize = 0;
};
