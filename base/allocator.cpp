/*
 * Turns failed allocations into exceptions and keeps the arena's blocks as a linked list.
 * AllocateSlow() takes over when the inline Allocate() finds mFree too small: it pushes a new head
 * block and points mpNext and mFree into it. Those two describe the head block alone, a rule that
 * Reset(), Clear() and Swap() keep.
 */
#include <base/allocator.h>
#include <base/exception.h>
#include <base/memory.h>
#include <utility>

void kqallocator_base::throw_oom() {
    throw KQAllocationFailedException();
}

void* kqaligned_alloc::allocate(size_t bytes) noexcept {
    return KQAlignedMalloc(bytes, kAlignment);
}

void kqaligned_alloc::deallocate(void* p) noexcept {
    if (p)
        KQAlignedFree(p);
}

///////////////////////////////////////////////////////////////////////////////

size_t KQLinearAllocator::PadForAlign(size_t n, size_t align) {
    if (n > SIZE_MAX - align)
        throw KQAllocationFailedException();
    // Room for the worst shift: 20 bytes at alignment 32 become 51, so moving the start by up to
    // 31 still fits.
    return n + align - 1;
}

void* KQLinearAllocator::AllocateSlow(size_t n) {
    if (n > SIZE_MAX - 7 - sizeof(Block))
        throw KQAllocationFailedException();
    n = (n + 7) & ~(size_t)7;

    // Small requests open a full block whose rest serves later requests; large ones get a
    // block of their own so that the tail of a block is never wasted on them.
    const bool shared = n <= 0xFFFFFFFFu && 2 * n < mBlockSize;
    // With a block size of 4096, a request for 2040 bytes leaves 2056 free, while one for 2048
    // gets exactly 2048 and leaves none.
    const size_t usable = shared ? mBlockSize : n;

    Block* block = (Block*)malloc(sizeof(Block) + usable);
    if (!block)
        throw KQAllocationFailedException();

    // Members change only after malloc has succeeded, so a throw leaves the arena as it was.
    block->mpNext = mpHead;
    block->mSize = usable;
    mpHead = block;

    char* data = (char*)(block + 1);
    mpNext = data + n;
    mFree = usable - n;
    return data;
}

void KQLinearAllocator::Reset() noexcept {
    if (!mpHead)
        return;

    Block* older = mpHead->mpNext;
    while (older) {
        Block* next = older->mpNext;
        free(older);
        older = next;
    }

    mpHead->mpNext = nullptr;
    mpNext = (char*)(mpHead + 1);
    // The kept block may have been sized for one large request, so its own size counts, not
    // mBlockSize.
    mFree = mpHead->mSize;
}

void KQLinearAllocator::Clear() noexcept {
    Block* block = mpHead;
    while (block) {
        Block* next = block->mpNext;
        free(block);
        block = next;
    }

    mpHead = nullptr;
    mpNext = nullptr;
    mFree = 0;
}

void KQLinearAllocator::Swap(KQLinearAllocator& other) noexcept {
    std::swap(mpHead, other.mpHead);
    std::swap(mpNext, other.mpNext);
    std::swap(mFree, other.mFree);
    std::swap(mBlockSize, other.mBlockSize);
}

bool KQLinearAllocator::Contains(const void* p) const noexcept {
    const uintptr addr = (uintptr)p;
    for (const Block* block = mpHead; block; block = block->mpNext) {
        const uintptr start = (uintptr)(block + 1);
        // Unused and abandoned bytes count as contained; comparing the offset avoids forming start
        // + mSize.
        if (addr >= start && addr - start < block->mSize)
            return true;
    }
    return false;
}

size_t KQLinearAllocator::GetTotalAllocatedSize() const noexcept {
    size_t total = 0;
    for (const Block* block = mpHead; block; block = block->mpNext)
        total += block->mSize;
    return total;
}

///////////////////////////////////////////////////////////////////////////////

void KQFixedLinearAllocator::ThrowException() {
    throw KQAllocationFailedException();
}
