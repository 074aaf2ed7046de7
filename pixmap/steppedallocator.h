// An arena that hands out 16-byte multiples from heap blocks, each block half again as large as
// the one before; everything is released at once.
#pragma once

#include <base/types.h>

#include <cstddef>

class KQSteppedAllocator {
public:
    explicit KQSteppedAllocator(size_t initialBlockSize) : mNextBlockSize(initialBlockSize), mInitialBlockSize(initialBlockSize) {}
    ~KQSteppedAllocator() { clear(); }
    KQSteppedAllocator(const KQSteppedAllocator&) = delete;
    KQSteppedAllocator& operator=(const KQSteppedAllocator&) = delete;

    // n bytes, rounded up to a multiple of 16, valid until clear or destruction. Running out of
    // memory throws KQAllocationFailedException.
    void* allocate(size_t n);
    void clear();

    size_t GetNextBlockSize() const { return mNextBlockSize; }
    size_t GetRemaining() const { return mRemaining; }

private:
    struct Block {
        Block* mpPrev;
        size_t mPad;  // keeps the usable bytes 16-byte aligned
    };

    Block* mpHead = nullptr;
    uint8* mpNext = nullptr;
    size_t mRemaining = 0;
    size_t mNextBlockSize;
    size_t mInitialBlockSize;
};
