#include <base/cpufeatures.h>
#include <gtest/gtest.h>

#include <xmmintrin.h>

namespace cpufeatures_test {

TEST(CPUFeatures, DetectionMatchesCompilerRuntime) {
    const long f = CPUCheckForExtensions();

    // Every x86-64 processor has MMX, SSE and SSE2.
    EXPECT_EQ(f & 0x3C, 0x3C);

    auto has = [&](long bit) { return (f & bit) != 0; };
    EXPECT_EQ(has(kKQCPUExtSSE3), (bool)__builtin_cpu_supports("sse3"));
    EXPECT_EQ(has(kKQCPUExtSSSE3), (bool)__builtin_cpu_supports("ssse3"));
    EXPECT_EQ(has(kKQCPUExtSSE41), (bool)__builtin_cpu_supports("sse4.1"));
    EXPECT_EQ(has(kKQCPUExtSSE42), __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2"));
    EXPECT_EQ(has(kKQCPUExtCLMUL), has(kKQCPUExtSSE42) && __builtin_cpu_supports("pclmul"));
    EXPECT_EQ(has(kKQCPUExtPOPCNT), (bool)__builtin_cpu_supports("popcnt"));
    EXPECT_EQ(has(kKQCPUExtFMA), (bool)__builtin_cpu_supports("fma"));
    EXPECT_EQ(has(kKQCPUExtAVX), (bool)__builtin_cpu_supports("avx"));
    EXPECT_EQ(has(kKQCPUExtAVX2), __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                                      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"));
    EXPECT_EQ(has(kKQCPUExtSHA), has(kKQCPUExtAVX2) && __builtin_cpu_supports("sha"));
    EXPECT_EQ(has(kKQCPUExtLZCNT), (bool)__builtin_cpu_supports("lzcnt"));

    // No bits outside the table.
    EXPECT_EQ(f & ~0x1FFFCL, 0);
}

TEST(CPUFeatures, EnableDerivesFlags) {
    // Nothing enables the extensions by default.
    EXPECT_EQ(g_lCPUExtensionsEnabled, 0);
    EXPECT_FALSE(MMX_enabled || ISSE_enabled || SSE2_enabled);

    CPUEnableExtensions(kKQCPUExtMMX | kKQCPUExtSSE2);
    EXPECT_EQ(g_lCPUExtensionsEnabled, kKQCPUExtMMX | kKQCPUExtSSE2);
    EXPECT_TRUE(MMX_enabled);
    EXPECT_FALSE(ISSE_enabled);
    EXPECT_TRUE(SSE2_enabled);

    CPUEnableExtensions(kKQCPUExtISSE | kKQCPUExtSSE);
    EXPECT_FALSE(MMX_enabled);
    EXPECT_TRUE(ISSE_enabled);
    EXPECT_FALSE(SSE2_enabled);

    // With everything detected enabled (AVX included where present), the cleanup must run.
    const long detected = CPUCheckForExtensions();
    CPUEnableExtensions(detected);
    KQCPUCleanupExtensions();
    EXPECT_EQ(g_lCPUExtensionsEnabled, detected);

    CPUEnableExtensions(0);
    KQCPUCleanupExtensions();
    EXPECT_FALSE(MMX_enabled || ISSE_enabled || SSE2_enabled);
}

TEST(CPUFeatures, FastMathScopeFlushesDenormalsAndRestores) {
    volatile float a = 1e-38f, b = 1e-3f;
    const unsigned before = _mm_getcsr();
    ASSERT_EQ(before & 0x8000, 0u);

    {
        KQFastMathScope scope;
        EXPECT_EQ(_mm_getcsr() & 0x8000, 0x8000u);
        volatile float r = a * b;
        EXPECT_EQ(r, 0.0f);
    }
    EXPECT_EQ(_mm_getcsr(), before);
    volatile float r = a * b;
    EXPECT_GT(r, 0.0f);

    // The whole register comes back, not just the flush bit.
    _mm_setcsr(before | 0x6000);  // round toward zero
    {
        KQFastMathScope scope;
        EXPECT_EQ(_mm_getcsr() & 0xE000, 0xE000u);
    }
    EXPECT_EQ(_mm_getcsr(), before | 0x6000);
    _mm_setcsr(before);
}

}  // namespace cpufeatures_test
