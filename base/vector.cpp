/*
 * Grows the raw byte storage behind kqfastvector. Each reserve worker derives the current capacity
 * from the base pointers, picks a new one and hands it to _reallocate, which alone allocates,
 * copies and frees. No element is constructed or destroyed here, so one body per allocator can
 * serve every element type.
 */
#include <base/vector.h>

// Sizes are in elements of elemSize bytes. Every new capacity is computed with overflow
// checks; a capacity whose byte size cannot be represented is reported as out of memory.

template<class A>
void kqfastvector_base::_reallocate(size_t newCapacity, size_t elemSize) {
    if (newCapacity > SIZE_MAX / elemSize)
        A::throw_oom();

    char* p = (char*)A::allocate(newCapacity * elemSize);
    if (!p)
        A::throw_oom();

    // Kept as a byte count because mpEnd has to be rebuilt relative to the new storage.
    const size_t used = (size_t)(mpEnd - mpBegin);
    if (mpBegin) {
        memcpy(p, mpBegin, used);
        A::deallocate(mpBegin);
    }

    // Members change only from here on; a failed allocation has already thrown with the old
    // storage intact.
    mpBegin = p;
    mpEnd = p + used;
    mpEOS = p + newCapacity * elemSize;
}

template<class A>
void kqfastvector_base::_reserve_always(size_t n, size_t elemSize) {
    _reallocate<A>(n, elemSize);
}

template<class A>
void kqfastvector_base::_reserve_always_add_one(size_t elemSize) {
    const size_t c = (size_t)(mpEOS - mpBegin) / elemSize;
    if (c > (SIZE_MAX - 1) / 2)
        A::throw_oom();
    // Capacities starting from empty run 0, 1, 3, 7, 15.
    _reallocate<A>(2 * c + 1, elemSize);
}

template<class A>
void kqfastvector_base::_reserve_always_add(size_t n, size_t elemSize) {
    const size_t c = (size_t)(mpEOS - mpBegin) / elemSize;
    // The first test keeps 2 * c from wrapping inside the second.
    if (c > SIZE_MAX / 2 || n > SIZE_MAX - 2 * c)
        A::throw_oom();
    _reallocate<A>(n + 2 * c, elemSize);
}

template<class A>
void kqfastvector_base::_reserve_always_amortized(size_t n, size_t elemSize) {
    const size_t c = (size_t)(mpEOS - mpBegin) / elemSize;
    if (c > SIZE_MAX / 2)
        A::throw_oom();
    // With c = 8, n = 9 gives 16 and n = 20 gives 20.
    _reallocate<A>(n > 2 * c ? n : 2 * c, elemSize);
}

template void kqfastvector_base::_reserve_always<kqmalloc_alloc>(size_t, size_t);
template void kqfastvector_base::_reserve_always_add_one<kqmalloc_alloc>(size_t);
template void kqfastvector_base::_reserve_always_add<kqmalloc_alloc>(size_t, size_t);
template void kqfastvector_base::_reserve_always_amortized<kqmalloc_alloc>(size_t, size_t);
template void kqfastvector_base::_reserve_always<kqaligned_alloc>(size_t, size_t);
template void kqfastvector_base::_reserve_always_add_one<kqaligned_alloc>(size_t);
template void kqfastvector_base::_reserve_always_add<kqaligned_alloc>(size_t, size_t);
template void kqfastvector_base::_reserve_always_amortized<kqaligned_alloc>(size_t, size_t);
