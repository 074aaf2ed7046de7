// Allocators of the library's containers (plain malloc and 16-byte aligned blocks) and the
// arena allocators that hand out many small records by bumping a pointer and release them
// all at once. Running out of memory throws KQAllocationFailedException ("Out of memory").
#pragma once

#include <base/types.h>
#include <cstdlib>

// Base of the container allocators: the one place where a failed allocation turns into an
// exception, so the inline fast paths of the containers carry no throw code.
struct kqallocator_base {
    [[noreturn]] static void throw_oom();
};

// Allocators are stateless. allocate() returns null on failure; the caller reports it through
// throw_oom() after keeping its previous contents intact.
struct kqmalloc_alloc : kqallocator_base {
    static void* allocate(size_t bytes) noexcept { return malloc(bytes); }
    static void deallocate(void* p) noexcept { free(p); }
};

// Storage that SIMD code may read with aligned loads.
struct kqaligned_alloc : kqallocator_base {
    static constexpr size_t kAlignment = 16;
    static void* allocate(size_t bytes) noexcept;
    static void deallocate(void* p) noexcept;
};

// Arena over a list of malloc'd blocks, newest first. Requests are rounded up to 8 bytes and
// bumped from the newest block; a request of at least half a block gets a block of its own.
// Space left in a block when a newer one opens is abandoned. Individual allocations are never
// freed.
class KQLinearAllocator {
public:
    explicit KQLinearAllocator(uint32 blockSize) noexcept : mBlockSize(blockSize) {}
    ~KQLinearAllocator() { Clear(); }

    KQLinearAllocator(const KQLinearAllocator&) = delete;
    KQLinearAllocator& operator=(const KQLinearAllocator&) = delete;

    void* Allocate(size_t n) {
        const size_t rounded = (n + 7) & ~(size_t)7;
        if (rounded <= mFree && rounded >= n) {
            void* p = mpNext;
            mpNext += rounded;
            mFree -= rounded;
            return p;
        }
        return AllocateSlow(n);
    }

    // align is a power of two; up to 8 is what every allocation gets anyway.
    void* Allocate(size_t n, size_t align) {
        if (align <= 8)
            return Allocate(n);
        return AlignUp(Allocate(PadForAlign(n, align)), align);
    }

    // Uninitialised storage for one T.
    template<class T>
    T* Allocate() {
        return static_cast<T*>(Allocate(sizeof(T), alignof(T)));
    }

    // Opens a new block for n bytes: a full block when 2n is below the block size, else a block
    // of exactly n (rounded) bytes.
    void* AllocateSlow(size_t n);
    void* AllocateSlow(size_t n, size_t align) {
        if (align <= 8)
            return AllocateSlow(n);
        return AlignUp(AllocateSlow(PadForAlign(n, align)), align);
    }

    // Frees every block except the newest and rewinds that one.
    void Reset() noexcept;

    // Frees every block.
    void Clear() noexcept;

    void Swap(KQLinearAllocator& other) noexcept;

    bool Contains(const void* p) const noexcept;
    size_t GetTotalAllocatedSize() const noexcept;

private:
    struct Block {
        Block* mpNext;  // next older block
        size_t mSize;   // usable bytes following this header
    };
    static_assert(sizeof(Block) == 16);

    static size_t PadForAlign(size_t n, size_t align);
    static void* AlignUp(void* p, size_t align) noexcept {
        return (void*)(((uintptr)p + align - 1) & ~(uintptr)(align - 1));
    }

    Block* mpHead = nullptr;
    char* mpNext = nullptr;
    size_t mFree = 0;
    uint32 mBlockSize;
};

// Arena over one caller-supplied buffer of fixed capacity. Requests are rounded up to 8 bytes;
// one that does not fit throws KQAllocationFailedException.
class KQFixedLinearAllocator {
public:
    KQFixedLinearAllocator(void* buffer, size_t size) noexcept
        : mpBase((char*)buffer), mpNext((char*)buffer), mFree(size), mSize(size) {}

    KQFixedLinearAllocator(const KQFixedLinearAllocator&) = delete;
    KQFixedLinearAllocator& operator=(const KQFixedLinearAllocator&) = delete;

    void* Allocate(size_t n) {
        const size_t rounded = (n + 7) & ~(size_t)7;
        if (rounded > mFree || rounded < n)
            ThrowException();
        void* p = mpNext;
        mpNext += rounded;
        mFree -= rounded;
        return p;
    }

    void* Allocate(size_t n, size_t align) {
        if (align <= 8)
            return Allocate(n);
        if (n > SIZE_MAX - align)
            ThrowException();
        const uintptr p = (uintptr)Allocate(n + align - 1);
        return (void*)((p + align - 1) & ~(uintptr)(align - 1));
    }

    // Makes the whole buffer free again.
    void Reset() noexcept {
        mpNext = mpBase;
        mFree = mSize;
    }

    bool Contains(const void* p) const noexcept {
        return (const char*)p >= mpBase && (const char*)p < mpBase + mSize;
    }

    size_t GetFreeSize() const noexcept { return mFree; }

    [[noreturn]] static void ThrowException();

private:
    char* mpBase;
    char* mpNext;
    size_t mFree;
    size_t mSize;
};
