#include <base/hashtable.h>
#include <new>

kqhashnode_base* kqhashtable_base::sEmptyBucket = nullptr;

kqhashnode_base** kqhashtable_base::_allocate_buckets(size_t n) {
    if (n >= SIZE_MAX / sizeof(kqhashnode_base*))
        throw std::bad_array_new_length();
    return new kqhashnode_base*[n + 1]();
}

void kqhashtable_base::_free_buckets() noexcept {
    if (mpBucketBegin != &sEmptyBucket)
        delete[] mpBucketBegin;
    mBucketCount = 0;
    mpBucketBegin = &sEmptyBucket;
    mpBucketEnd = &sEmptyBucket;
}
