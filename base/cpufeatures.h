// Processor-feature set that selects between portable and SIMD code paths, plus a scope
// object that makes denormal SSE results flush to zero.
//
// The enabled set stays 0 unless a caller detects the features and enables them, so every
// consumer takes its portable path by default. The set is read without locking.
#pragma once

#include <base/types.h>

enum : long {
    kKQCPUExtMMX = 0x4,
    kKQCPUExtISSE = 0x8,  // integer SSE (the MMX additions that came with SSE)
    kKQCPUExtSSE = 0x10,
    kKQCPUExtSSE2 = 0x20,
    kKQCPUExtSSE3 = 0x40,
    kKQCPUExtSSSE3 = 0x80,
    kKQCPUExtSSE41 = 0x100,
    kKQCPUExtSSE42 = 0x200,
    kKQCPUExtAVX = 0x400,
    kKQCPUExtAVX2 = 0x800,  // with BMI1 and BMI2
    kKQCPUExtSHA = 0x1000,
    kKQCPUExtCLMUL = 0x2000,
    kKQCPUExtLZCNT = 0x4000,
    kKQCPUExtPOPCNT = 0x8000,
    kKQCPUExtFMA = 0x10000,
};

extern long g_lCPUExtensionsEnabled;
extern bool MMX_enabled;
extern bool ISSE_enabled;
extern bool SSE2_enabled;

// The feature set this processor and operating system support.
long CPUCheckForExtensions();

// Stores the set and derives the three byte flags from it.
void CPUEnableExtensions(long extensions);

// Store fence; with AVX enabled, also clears the upper halves of the vector registers so that
// following SSE code pays no transition penalty.
void KQCPUCleanupExtensions();

// While alive, SSE results below the normal range flush to zero. The destructor restores the
// control and status register as it was at construction.
class KQFastMathScope {
public:
    KQFastMathScope();
    ~KQFastMathScope();

    KQFastMathScope(const KQFastMathScope&) = delete;
    KQFastMathScope& operator=(const KQFastMathScope&) = delete;

private:
    uint32 mSavedCSR;
};
