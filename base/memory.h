// Aligned and page-granular allocation, fills, copies and comparisons of memory blocks
// and pitched rectangles, plus processor-state entry points that are no-ops on this host.
#pragma once

#include <base/types.h>
#include <cstring>

// Aligned heap blocks. align must be a power of two. The block must be released with
// KQAlignedFree (callers test for null first).
void* KQAlignedMalloc(size_t size, size_t align);
void* KQAlignedMallocThrow(size_t size, size_t align);  // throws std::bad_alloc on failure
void KQAlignedFree(void* p);

// Page-aligned anonymous mappings; null on failure. KQAlignedVirtualFree ignores null.
void* KQAlignedVirtualAlloc(size_t size);
void KQAlignedVirtualFree(void* p);

// Fills. Counts are element counts.
void KQMemset8(void* dst, uint8 value, size_t count);
void KQMemset16(void* dst, uint16 value, size_t count);
void KQMemset24(void* dst, uint32 value, size_t count);  // low, middle, high byte of value
void KQMemset32(void* dst, uint32 value, size_t count);
void KQMemset64(void* dst, uint64 value, size_t count);
void KQMemset128(void* dst, const void* pattern16, size_t count);
void KQMemsetPointer(void* dst, const void* value, size_t count);

// Rectangle fills: width elements in each of height rows, pitch bytes apart.
void KQMemset8Rect(void* dst, ptrdiff_t pitch, uint8 value, size_t width, size_t height);
void KQMemset16Rect(void* dst, ptrdiff_t pitch, uint16 value, size_t width, size_t height);
void KQMemset24Rect(void* dst, ptrdiff_t pitch, uint32 value, size_t width, size_t height);
void KQMemset32Rect(void* dst, ptrdiff_t pitch, uint32 value, size_t width, size_t height);

// Copies height rows of width bytes.
void KQMemcpyRect(void* dst, ptrdiff_t dstPitch, const void* src, ptrdiff_t srcPitch,
                  size_t width, size_t height);

// True when any row of width bytes differs.
bool KQCompareRect(const void* a, ptrdiff_t aPitch, const void* b, ptrdiff_t bPitch,
                   size_t width, size_t height);

// The first of count bytes that differs from value, or null when all are equal.
const void* KQMemCheck8(const void* src, uint8 value, size_t count);

void KQInvertMemory(void* p, size_t bytes);

// Exchanges bytes between two non-overlapping ranges.
void KQSwapMemoryScalar(void* a, void* b, size_t bytes);
void KQSwapMemorySSE(void* a, void* b, size_t bytes);

inline void KQFastMemcpyPartial(void* dst, const void* src, size_t bytes) {
    memcpy(dst, src, bytes);
}
inline void KQFastMemcpyFinish() {}
inline void KQFastMemcpyAutodetect() {}

bool KQMemcpyGuarded(void* dst, const void* src, size_t bytes);

bool KQIsValidReadRegion(const void* p, size_t bytes);
bool KQIsValidWriteRegion(void* p, size_t bytes);

// Processor-state and external-call hooks called unconditionally by portable code; they do
// nothing here.
inline bool IsMMXState() { return false; }
inline void ClearMMXState() {}
inline void KQClearEvilCPUStates() {}
inline void KQPreCheckExternalCodeCall(const char* /*file*/, int /*line*/) {}
inline void KQPostCheckExternalCodeCall(const wchar_t* /*name*/, const char* /*file*/, int /*line*/) {}
inline void KQSetExternalCallTrap(void (* /*trap*/)()) {}
inline void KQProtectedAutoScopeICLWorkaround() {}
