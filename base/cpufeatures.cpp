/*
 * Builds a feature mask from CPUID, publishes the mask a caller chooses, and manages SSE and AVX
 * register state. Detection leaves the globals alone: they change when a caller hands a mask to
 * CPUEnableExtensions(), and KQCPUCleanupExtensions() consults that enabled set. Away from x86,
 * detection yields 0 and KQFastMathScope does nothing.
 */
#include <base/cpufeatures.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#include <xmmintrin.h>
#define KQ_X86 1
#endif

long g_lCPUExtensionsEnabled = 0;
bool MMX_enabled = false;
bool ISSE_enabled = false;
bool SSE2_enabled = false;

#ifdef KQ_X86
namespace {

// xgetbv is an invalid instruction unless the system has turned on OSXSAVE, so the caller tests
// that CPUID bit (27) first.
uint64 ReadXCR0() {
    uint32 lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return ((uint64)hi << 32) | lo;
}

__attribute__((target("avx"))) void ClearUpperVectorHalves() {
    _mm256_zeroupper();
}

}  // namespace
#endif

long CPUCheckForExtensions() {
    long flags = 0;
#ifdef KQ_X86
    unsigned a, b, c, d;
    const unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    if (maxLeaf == 0)
        return 0;

    __cpuid(1, a, b, c, d);
    if (d & (1u << 23))
        flags |= kKQCPUExtMMX;

    if (d & (1u << 25)) {
        flags |= kKQCPUExtSSE | kKQCPUExtISSE;
        if (d & (1u << 26))
            flags |= kKQCPUExtSSE2;
        if (c & (1u << 0))
            flags |= kKQCPUExtSSE3;
        if (c & (1u << 9))
            flags |= kKQCPUExtSSSE3;
        if (c & (1u << 19)) {
            flags |= kKQCPUExtSSE41;
            if (c & (1u << 20)) {
                flags |= kKQCPUExtSSE42;
                // Nested so that CLMUL implies SSE4.1, which KQCRC32Update_CLMUL() needs as well.
                if (c & (1u << 1))
                    flags |= kKQCPUExtCLMUL;
            }
        }
        if (c & (1u << 23))
            flags |= kKQCPUExtPOPCNT;
        if (c & (1u << 12))
            flags |= kKQCPUExtFMA;

        // AVX needs the processor support and the operating system saving the SSE and AVX
        // register state (XCR0 bits 1 and 2).
        if ((c & (1u << 27)) && (c & (1u << 28)) && (ReadXCR0() & 6) == 6) {
            flags |= kKQCPUExtAVX;
            if (maxLeaf >= 7) {
                unsigned a7, b7, c7, d7;
                __cpuid_count(7, 0, a7, b7, c7, d7);
                const unsigned avx2Bits = (1u << 3) | (1u << 5) | (1u << 8);  // BMI1, AVX2, BMI2
                // All three or none: a processor with AVX2 but no BMI2 gets no AVX2 flag, and SHA
                // is then left out too.
                if ((b7 & avx2Bits) == avx2Bits) {
                    flags |= kKQCPUExtAVX2;
                    if (b7 & (1u << 29))
                        flags |= kKQCPUExtSHA;
                }
            }
        }
    }

    // Stands outside the SSE test, so the extended leaf can set the integer SSE flag without the
    // SSE one.
    if ((uint32)__get_cpuid_max(0x80000000, nullptr) >= 0x80000001u) {
        __cpuid(0x80000001, a, b, c, d);
        if (d & (1u << 22))
            flags |= kKQCPUExtISSE;
        if (c & (1u << 5))
            flags |= kKQCPUExtLZCNT;
    }
#endif
    return flags;
}

// The mask is taken as given, so pass only bits the processor supports. For example, 0x24 sets
// MMX_enabled and SSE2_enabled and clears ISSE_enabled.
void CPUEnableExtensions(long extensions) {
    g_lCPUExtensionsEnabled = extensions;
    MMX_enabled = (extensions & kKQCPUExtMMX) != 0;
    ISSE_enabled = (extensions & kKQCPUExtISSE) != 0;
    SSE2_enabled = (extensions & kKQCPUExtSSE2) != 0;
}

void KQCPUCleanupExtensions() {
#ifdef KQ_X86
    _mm_sfence();
    if (g_lCPUExtensionsEnabled & kKQCPUExtAVX)
        ClearUpperVectorHalves();
#else
    __atomic_thread_fence(__ATOMIC_RELEASE);
#endif
}

#ifdef KQ_X86
KQFastMathScope::KQFastMathScope() : mSavedCSR(_mm_getcsr()) {
    _mm_setcsr(mSavedCSR | 0x8000);
}

KQFastMathScope::~KQFastMathScope() {
    // Writes back the whole register, so rounding modes set and status flags raised inside the
    // scope are dropped too. The register belongs to the thread, so destroy the scope where it was
    // constructed.
    _mm_setcsr(mSavedCSR);
}
#else
KQFastMathScope::KQFastMathScope() : mSavedCSR(0) {}
KQFastMathScope::~KQFastMathScope() {}
#endif

#undef KQ_X86
