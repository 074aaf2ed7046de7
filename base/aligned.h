// Base class that places objects of the derived class on an Align-byte boundary when they are
// created with new. Align must be a power of two. Arrays are refused: an array cookie would
// shift the elements off the boundary.
#pragma once

#include <base/memory.h>
#include <cstddef>

template<size_t Align>
class KQAlignedObject {
    static_assert(Align && !(Align & (Align - 1)), "alignment must be a power of two");

public:
    static void* operator new(size_t size) { return KQAlignedMallocThrow(size, Align); }
    static void operator delete(void* p) { KQAlignedFree(p); }
    static void* operator new[](size_t) = delete;
    static void operator delete[](void*) = delete;
};
