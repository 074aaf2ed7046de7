/*
 * Supplies aligned and page-based allocation, pattern fills, and block or rectangle copies,
 * comparisons and swaps. Both allocators store what their free function needs below the returned
 * pointer, so a block must go back through its matching function. Fill counts and the widths of
 * filled rectangles are in elements, while pitches and the sizes of copies, comparisons and swaps
 * are in bytes. Fills and word-wise loops go through LoadU and StoreU, so they accept any
 * alignment. The functions share no mutable state.
 */
#include <base/memory.h>

#include <bit>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t kPageSize = 4096;

// Unaligned element stores and loads; the compiler turns these into plain moves.
template <class T>
inline void StoreU(void* p, T v) {
    memcpy(p, &v, sizeof(T));
}

template <class T>
inline T LoadU(const void* p) {
    T v;
    memcpy(&v, p, sizeof(T));
    return v;
}

}  // namespace

///////////////////////////////////////////////////////////////////////////////
// Allocation

void* KQAlignedMalloc(size_t size, size_t align) {
    // The raw pointer sits in the 8 bytes just below the aligned address, so the raw block
    // needs align + 7 spare bytes.
    const size_t extra = align + 7;
    // Rejects sizes for which size + extra would wrap around and yield a block that is too small.
    if (size > SIZE_MAX - extra)
        return nullptr;

    void* raw = malloc(size + extra);
    if (!raw)
        return nullptr;

    // align must be a power of two for this mask to work. Rounding down from raw + align + 7 lands
    // at least 8 bytes above raw, leaving room for the saved pointer. With align 16, raw 0x1008
    // gives 0x101F, then 0x1010, and the pointer is stored at 0x1008.
    const uintptr aligned = ((uintptr)raw + extra) & ~(uintptr)(align - 1);
    void* p = (void*)aligned;
    StoreU<void*>((char*)p - 8, raw);
    return p;
}

void* KQAlignedMallocThrow(size_t size, size_t align) {
    void* p = KQAlignedMalloc(size, align);
    if (!p)
        throw std::bad_alloc();
    return p;
}

// Accepts null, but otherwise only pointers from KQAlignedMalloc or KQAlignedMallocThrow, because
// it reads the 8 bytes below p.
void KQAlignedFree(void* p) {
    if (p)
        free(LoadU<void*>((char*)p - 8));
}

// Returns zero-filled, page-aligned memory, or null on failure. A size of 5000 rounds up to 8192
// and maps 12288 bytes with the header. The guard allows for two pages because rounding and the
// header can each add up to one.
void* KQAlignedVirtualAlloc(size_t size) {
    if (size > SIZE_MAX - 2 * kPageSize)
        return nullptr;

    // One header page holding the mapping length, then the caller's pages.
    const size_t len = ((size + kPageSize - 1) & ~(kPageSize - 1)) + kPageSize;
    void* base = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;

    *(size_t*)base = len;
    return (char*)base + kPageSize;
}

void KQAlignedVirtualFree(void* p) {
    if (!p)
        return;

    // The length is read from the header before the call, which then unmaps header and data
    // together.
    void* base = (char*)p - kPageSize;
    munmap(base, *(const size_t*)base);
}

///////////////////////////////////////////////////////////////////////////////
// Fills

void KQMemset8(void* dst, uint8 value, size_t count) {
    if (count)
        memset(dst, value, count);
}

void KQMemset16(void* dst, uint16 value, size_t count) {
    char* p = (char*)dst;
    for (size_t i = 0; i < count; ++i)
        StoreU<uint16>(p + i * 2, value);
}

// Writes the low three bytes of value, lowest first, and ignores the top byte: 0x00332211 is
// stored as 11 22 33. count is in 3-byte elements.
void KQMemset24(void* dst, uint32 value, size_t count) {
    uint8* p = (uint8*)dst;
    const uint8 b0 = (uint8)value;
    const uint8 b1 = (uint8)(value >> 8);
    const uint8 b2 = (uint8)(value >> 16);

    // Four 3-byte elements make three 32-bit words.
    if (count >= 4) {
        uint8 pat[12];
        for (int i = 0; i < 12; i += 3) {
            pat[i] = b0;
            pat[i + 1] = b1;
            pat[i + 2] = b2;
        }
        // The words are loaded from the byte pattern instead of being built by shifts, so the
        // stored order is the same on any host. Six elements take one 12-byte round here and leave
        // two for the byte loop.
        const uint32 w0 = LoadU<uint32>(pat);
        const uint32 w1 = LoadU<uint32>(pat + 4);
        const uint32 w2 = LoadU<uint32>(pat + 8);
        do {
            StoreU<uint32>(p, w0);
            StoreU<uint32>(p + 4, w1);
            StoreU<uint32>(p + 8, w2);
            p += 12;
            count -= 4;
        } while (count >= 4);
    }

    while (count--) {
        p[0] = b0;
        p[1] = b1;
        p[2] = b2;
        p += 3;
    }
}

void KQMemset32(void* dst, uint32 value, size_t count) {
    char* p = (char*)dst;
    for (size_t i = 0; i < count; ++i)
        StoreU<uint32>(p + i * 4, value);
}

void KQMemset64(void* dst, uint64 value, size_t count) {
    char* p = (char*)dst;
    for (size_t i = 0; i < count; ++i)
        StoreU<uint64>(p + i * 8, value);
}

void KQMemset128(void* dst, const void* pattern16, size_t count) {
    if (!count)
        return;

    // The pattern is read in full before the first store, so it may lie inside the destination.
    const uint64 lo = LoadU<uint64>(pattern16);
    const uint64 hi = LoadU<uint64>((const char*)pattern16 + 8);
    char* p = (char*)dst;
    for (size_t i = 0; i < count; ++i) {
        StoreU<uint64>(p, lo);
        StoreU<uint64>(p + 8, hi);
        p += 16;
    }
}

void KQMemsetPointer(void* dst, const void* value, size_t count) {
    char* p = (char*)dst;
    for (size_t i = 0; i < count; ++i)
        StoreU<const void*>(p + i * sizeof(void*), value);
}

namespace {

// Fills one row at a time, with the row fill fixed at compile time. For 16-bit elements, width 3
// and pitch 10 write 6 bytes per row and leave the next 4 untouched. A negative pitch walks
// upwards through memory.
template <class T, void (*Fill)(void*, T, size_t)>
inline void FillRect(void* dst, ptrdiff_t pitch, T value, size_t width, size_t height) {
    if (!width)
        return;

    char* p = (char*)dst;
    for (size_t y = 0; y < height; ++y) {
        Fill(p, value, width);
        // No step follows the last row, so the pointer is never moved beyond the rows being
        // filled.
        if (y + 1 < height)
            p += pitch;
    }
}

}  // namespace

void KQMemset8Rect(void* dst, ptrdiff_t pitch, uint8 value, size_t width, size_t height) {
    FillRect<uint8, KQMemset8>(dst, pitch, value, width, height);
}

void KQMemset16Rect(void* dst, ptrdiff_t pitch, uint16 value, size_t width, size_t height) {
    FillRect<uint16, KQMemset16>(dst, pitch, value, width, height);
}

void KQMemset24Rect(void* dst, ptrdiff_t pitch, uint32 value, size_t width, size_t height) {
    FillRect<uint32, KQMemset24>(dst, pitch, value, width, height);
}

void KQMemset32Rect(void* dst, ptrdiff_t pitch, uint32 value, size_t width, size_t height) {
    FillRect<uint32, KQMemset32>(dst, pitch, value, width, height);
}

///////////////////////////////////////////////////////////////////////////////
// Copies and comparisons

void KQMemcpyRect(void* dst, ptrdiff_t dstPitch, const void* src, ptrdiff_t srcPitch,
                  size_t width, size_t height) {
    if (!width || !height)
        return;

    // Rows without gaps form one block and can be copied at once. A negative pitch becomes a huge
    // value in the cast, does not match width and takes the row loop.
    if (dstPitch == srcPitch && (size_t)dstPitch == width) {
        memcpy(dst, src, width * height);
        return;
    }

    // Each row goes through memcpy, so source and destination must not overlap.
    char* d = (char*)dst;
    const char* s = (const char*)src;
    for (;;) {
        memcpy(d, s, width);
        if (!--height)
            break;
        d += dstPitch;
        s += srcPitch;
    }
}

// Returns true when the rectangles differ, not when they match; empty ones count as equal. Bytes
// between the end of a row and the next pitch are ignored in both paths.
bool KQCompareRect(const void* a, ptrdiff_t aPitch, const void* b, ptrdiff_t bPitch,
                   size_t width, size_t height) {
    if (!width || !height)
        return false;

    if (aPitch == bPitch && (size_t)aPitch == width)
        return memcmp(a, b, width * height) != 0;

    const char* pa = (const char*)a;
    const char* pb = (const char*)b;
    for (;;) {
        if (memcmp(pa, pb, width))
            return true;
        if (!--height)
            return false;
        pa += aPitch;
        pb += bPitch;
    }
}

// Returns the address of the first byte that differs from value, or null if there is none.
const void* KQMemCheck8(const void* src, uint8 value, size_t count) {
    const uint8* p = (const uint8*)src;
    // The multiplication repeats the byte in all eight positions: 0xAB gives 0xABABABABABABABAB.
    const uint64 pattern = 0x0101010101010101ULL * value;

    while (count >= 8) {
        // Matching bytes become zero in the XOR. If the third byte is the first to differ, a
        // little-endian host counts 16 to 23 trailing zeros, and shifting right by 3 gives offset
        // 2.
        const uint64 diff = LoadU<uint64>(p) ^ pattern;
        if (diff) {
            // The lowest-addressed byte is the least significant on a little-endian host.
            if constexpr (std::endian::native == std::endian::little)
                return p + (std::countr_zero(diff) >> 3);
            else
                return p + (std::countl_zero(diff) >> 3);
        }
        p += 8;
        count -= 8;
    }

    for (; count; --count, ++p) {
        if (*p != value)
            return p;
    }

    return nullptr;
}

void KQInvertMemory(void* dst, size_t bytes) {
    uint8* p = (uint8*)dst;
    for (; bytes >= 8; bytes -= 8, p += 8)
        StoreU<uint64>(p, ~LoadU<uint64>(p));
    for (; bytes; --bytes, ++p)
        *p = (uint8)~*p;
}

// Each round reads both sides before storing. The same address for a and b changes nothing, but
// partly overlapping regions do not come out exchanged.
void KQSwapMemoryScalar(void* a, void* b, size_t bytes) {
    uint8* pa = (uint8*)a;
    uint8* pb = (uint8*)b;

    for (; bytes >= 8; bytes -= 8, pa += 8, pb += 8) {
        const uint64 va = LoadU<uint64>(pa);
        StoreU<uint64>(pa, LoadU<uint64>(pb));
        StoreU<uint64>(pb, va);
    }

    for (; bytes; --bytes, ++pa, ++pb) {
        const uint8 v = *pa;
        *pa = *pb;
        *pb = v;
    }
}

void KQSwapMemorySSE(void* a, void* b, size_t bytes) {
#if defined(__SSE2__)
    // The aligned SSE loads and stores need 16-byte addresses, and the OR tests both pointers at
    // once. Otherwise the scalar version does the whole job.
    if (!(((uintptr)a | (uintptr)b) & 15)) {
        __m128i* pa = (__m128i*)a;
        __m128i* pb = (__m128i*)b;
        for (size_t n = bytes >> 4; n; --n, ++pa, ++pb) {
            const __m128i va = _mm_load_si128(pa);
            _mm_store_si128(pa, _mm_load_si128(pb));
            _mm_store_si128(pb, va);
        }
        // pa and pb now point past the full blocks: 40 bytes are two SSE rounds and 8 bytes here.
        KQSwapMemoryScalar(pa, pb, bytes & 15);
        return;
    }
#endif
    KQSwapMemoryScalar(a, b, bytes);
}

// The result is true for any input; a zero count leaves both pointers unused.
bool KQMemcpyGuarded(void* dst, const void* src, size_t bytes) {
    if (bytes)
        memcpy(dst, src, bytes);
    return true;
}

// A region passes when it is empty or its pointer is non-null; the memory itself is not touched.
bool KQIsValidReadRegion(const void* p, size_t bytes) {
    return !bytes || p;
}

bool KQIsValidWriteRegion(void* p, size_t bytes) {
    return !bytes || p;
}
