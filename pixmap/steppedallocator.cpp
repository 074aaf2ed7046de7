/*
 * Carves requests out of the newest of a chain of malloc blocks and frees the whole chain in one
 * go.
 */
#include <pixmap/steppedallocator.h>

#include <base/allocator.h>

#include <cstdlib>

void* KQSteppedAllocator::allocate(size_t n) {
    if (n > SIZE_MAX - 15)
        kqallocator_base::throw_oom();
    n = (n + 15) & ~(size_t)15;
    // When a request does not fit, the tail of the current block is given up. One larger than the
    // planned size gets a block of exactly its own rounded length.
    if (mRemaining < n) {
        const size_t usable = mNextBlockSize > n ? mNextBlockSize : n;
        if (usable > SIZE_MAX - sizeof(Block))
            kqallocator_base::throw_oom();
        Block* block = (Block*)malloc(sizeof(Block) + usable);
        if (!block)
            kqallocator_base::throw_oom();
        mNextBlockSize += mNextBlockSize / 2;
        block->mpPrev = mpHead;
        mpHead = block;
        mpNext = (uint8*)(block + 1);
        mRemaining = usable;
    }
    void* p = mpNext;
    mpNext += n;
    mRemaining -= n;
    return p;
}

void KQSteppedAllocator::clear() {
    while (Block* block = mpHead) {
        mpHead = block->mpPrev;
        free(block);
    }
    mpNext = nullptr;
    mRemaining = 0;
    mNextBlockSize = mInitialBlockSize;
}
