/*
 * Holds the untyped storage handling of the hash tables: allocating zeroed bucket arrays, freeing
 * them and reporting exhausted memory.
 */
#include <base/hashtable.h>

#include <base/allocator.h>

#include <new>

kqhashnode_base* kqhashtable_base::sEmptyBucket = nullptr;

kqhashnode_base** kqhashtable_base::_allocate_buckets(size_t n) {
    // This bound keeps both n + 1 and its size in bytes from overflowing.
    if (n >= SIZE_MAX / sizeof(kqhashnode_base*))
        _throw_out_of_memory();
    kqhashnode_base** buckets = new (std::nothrow) kqhashnode_base*[n + 1]();
    if (!buckets)
        _throw_out_of_memory();
    return buckets;
}

void kqhashtable_base::_throw_out_of_memory() {
    kqallocator_base::throw_oom();
}

void kqhashtable_base::_free_buckets() noexcept {
    if (mpBucketBegin != &sEmptyBucket)
        delete[] mpBucketBegin;
    mBucketCount = 0;
    mpBucketBegin = &sEmptyBucket;
    mpBucketEnd = &sEmptyBucket;
}
