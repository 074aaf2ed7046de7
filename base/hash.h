// 32-bit FNV-1 hashes of texts (exact and ASCII case-insensitive), the 128-bit MurmurHash3
// (x86 variant) of byte ranges, and the bucket counts of the chained hash tables.
#pragma once

#include <base/types.h>

// FNV-1: start from 0x811C9DC5; for every element multiply by 16777619 and XOR the element in
// (narrow: the byte as unsigned; wide: the whole 32-bit code unit). The counted forms hash
// exactly n elements, the others stop at the NUL.
uint32 KQHashString32(const char* s);
uint32 KQHashString32(const char* s, uint32 n);
uint32 KQHashString32(const wchar_t* s);
uint32 KQHashString32(const wchar_t* s, uint32 n);

// The same with the ASCII letters A-Z folded to lower case.
uint32 KQHashString32I(const char* s);
uint32 KQHashString32I(const char* s, uint32 n);
uint32 KQHashString32I(const wchar_t* s);
uint32 KQHashString32I(const wchar_t* s, uint32 n);

// 128-bit hash: the 32-bit words h1, h2, h3, h4 of MurmurHash3_x86_128, low to high.
struct KQHash128Value {
    uint32 h[4];

    uint64 Low64() const { return h[0] | ((uint64)h[1] << 32); }
    uint64 High64() const { return h[2] | ((uint64)h[3] << 32); }

    bool operator==(const KQHash128Value&) const = default;
};

// MurmurHash3_x86_128 with seed 0.
KQHash128Value KQHash128(const void* data, size_t len);

// MurmurHash3_x86_128 with the given seed.
KQHash128Value KQHash128(const void* data, size_t len, uint32 seed);

// Smallest entry of the table of bucket counts (11, 17, 37, 67, ... 1073741827) that is at least
// n. A larger n stops the program.
size_t KQComputePrimeBucketCount(size_t n);
