/*
 * Checks the FFT transforms against slow double-precision sums, against their own inverse, against
 * numpy and between the SSE2 and AVX2 kernels. A test picks the kernel form with a scope object
 * that changes the process-wide extension flags, then initialises a plan inside that scope and
 * runs it on seeded random data in aligned buffers. Spectra are packed into N floats: slot 0 holds
 * bin 0, slot 1 holds bin N/2, and the later pairs hold real and imaginary parts. Accuracy checks
 * use tolerances, while in-place and shared-table checks demand identical bits.
 */
#include "audiotestutil.h"

#include <chips/audio/fft.h>

#include <base/cpufeatures.h>
#include <base/memory.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

namespace fft_test {

// 64-byte-aligned floats, as the kernels want them.
class FFTTestBuffer {
public:
    // The 64 extra bytes lie past the n usable floats; they are not zeroed and size() does not
    // count them.
    explicit FFTTestBuffer(size_t n) : mp((float*)KQAlignedMalloc(n * sizeof(float) + 64, 64)), mN(n) {
        memset(mp, 0, n * sizeof(float));
    }
    ~FFTTestBuffer() { KQAlignedFree(mp); }
    FFTTestBuffer(const FFTTestBuffer&) = delete;
    FFTTestBuffer& operator=(const FFTTestBuffer&) = delete;

    float* data() { return mp; }
    float& operator[](size_t i) { return mp[i]; }
    size_t size() const { return mN; }

private:
    float* mp;
    size_t mN;
};

// Sets the enabled extensions for the scope: everything detected, or without the AVX2 kernels.
class FFTExtensionScope {
public:
    // The old flags are saved before anything changes, so the destructor can put them back even
    // when an assertion leaves the test early. Plans must be initialised while the scope is alive
    // to get the chosen form.
    explicit FFTExtensionScope(bool avx2) : mSaved(g_lCPUExtensionsEnabled) {
        long set = CPUCheckForExtensions();
        if (!avx2)
            set &= ~(long)(kKQCPUExtAVX2 | kKQCPUExtFMA);
        CPUEnableExtensions(set);
    }
    ~FFTExtensionScope() { CPUEnableExtensions(mSaved); }

private:
    long mSaved;
};

// The mask is compared with the whole set, because a processor with AVX2 but no FMA must not count
// as able to run these kernels.
bool HaveAVX2Kernels() {
    const long need = kKQCPUExtAVX | kKQCPUExtAVX2 | kKQCPUExtFMA;
    return (CPUCheckForExtensions() & need) == need;
}

// The SSE2 form is always listed; the AVX2 form follows when the processor has it, so loops over
// this list still test something on older machines.
std::vector<bool> KernelForms() {
    std::vector<bool> forms{false};
    if (HaveAVX2Kernels())
        forms.push_back(true);
    return forms;
}

// The same seed gives the same data on each run, with values from -1 up to 1.
void FillRandom(float* p, size_t n, uint32 seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (size_t i = 0; i < n; ++i)
        p[i] = dist(rng);
}

// The packed spectrum by the defining sum, in double precision.
std::vector<double> NaiveRealDFT(const float* x, uint32 n) {
    std::vector<double> cosTable(n), sinTable(n);
    for (uint32 i = 0; i < n; ++i) {
        cosTable[i] = cos(2.0 * M_PI * i / n);
        sinTable[i] = sin(2.0 * M_PI * i / n);
    }
    std::vector<double> out(n);
    for (uint32 k = 0; k <= n / 2; ++k) {
        double re = 0, im = 0;
        uint32 idx = 0;
        for (uint32 j = 0; j < n; ++j) {
            re += x[j] * cosTable[idx];
            im -= x[j] * sinTable[idx];
            // Steps the table index by k, which keeps it equal to j*k mod n. The mask works
            // because n is a power of two: with n = 16 and k = 5 the index runs 0, 5, 10, 15, 4.
            idx = (idx + k) & (n - 1);
        }
        // Bins 0 and n/2 of a real signal have no imaginary part, so they share the first pair and
        // n/2 + 1 bins fit in n floats. With n = 16, bin 8 goes to slot 1 and bin 3 to slots 6 and
        // 7.
        if (k == 0)
            out[0] = re;
        else if (k == n / 2)
            out[1] = re;
        else {
            out[2 * k] = re;
            out[2 * k + 1] = im;
        }
    }
    return out;
}

// The middle half of the length-2N inverse MDCT, rotated by N/2, by the defining sum.
std::vector<double> NaiveIMDCT(const float* x, uint32 n) {
    // cos(pi/N (m + 1/2 + N/2)(k + 1/2)) = cos(2 pi (2m + 1 + N)(2k + 1) / 8N)
    const uint32 period = 8 * n;
    // Reducing the integer phase modulo the period before the lookup avoids the rounding error of
    // taking cosines of large angles.
    std::vector<double> cosTable(period);
    for (uint32 i = 0; i < period; ++i)
        cosTable[i] = cos(2.0 * M_PI * i / period);

    std::vector<double> out(n);
    for (uint32 m = 0; m < n; ++m) {
        // Maps output slot m to its position in the 2N-long result. With n = 16, slots 0-7 read
        // positions 16-23 and slots 8-15 read positions 8-15, which together are the middle half,
        // 8-23.
        const uint64 y = m < n / 2 ? n + m : m;
        double sum = 0;
        for (uint32 k = 0; k < n; ++k)
            sum += x[k] * cosTable[((2 * y + 1 + n) * (2 * k + 1)) % period];
        out[m] = sum;
    }
    return out;
}

// Largest difference relative to the largest reference magnitude.
double RelativeError(const float* got, const std::vector<double>& want) {
    // The tiny starting value keeps the division defined when the reference is all zeros. Dividing
    // by the peak, not by each element, stops near-zero bins from inflating the error.
    double maxRef = 1e-30, maxDiff = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        maxRef = std::max(maxRef, fabs(want[i]));
        maxDiff = std::max(maxDiff, fabs(got[i] - want[i]));
    }
    return maxDiff / maxRef;
}

// Powers of two, as the index mask in NaiveRealDFT requires.
const uint32 kFFTSizes[] = {16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384};
TEST(FFT, ForwardMatchesTheDefiningSumAtEverySize) {
    for (uint32 n : kFFTSizes) {
        FFTTestBuffer x(n);
        FillRandom(x.data(), n, n);
        const std::vector<double> want = NaiveRealDFT(x.data(), n);
        for (bool avx2 : KernelForms()) {
            SCOPED_TRACE(testing::Message() << "N=" << n << " avx2=" << avx2);
            FFTExtensionScope scope(avx2);
            QVFFTAllocator alloc;
            QVFFTBase fft;
            fft.InitImpl(alloc, n, false, true);
            // Size 16 stays on the SSE2 kernels even with AVX2 enabled; the AVX2 form starts at
            // 32.
            EXPECT_EQ(fft.UsesAVX2(), avx2 && n >= 32);

            FFTTestBuffer out(n);
            fft.ForwardImpl(out.data(), x.data());
            EXPECT_LT(RelativeError(out.data(), want), 2e-6);

            // In place gives the same.
            FFTTestBuffer inPlace(n);
            memcpy(inPlace.data(), x.data(), n * sizeof(float));
            fft.ForwardImpl(inPlace.data(), inPlace.data());
            EXPECT_EQ(memcmp(inPlace.data(), out.data(), n * sizeof(float)), 0);
        }
    }
}

TEST(FFT, ConstantAndAlternatingInputs) {
    for (bool avx2 : KernelForms()) {
        FFTExtensionScope scope(avx2);
        for (uint32 n : {16u, 64u, 2048u}) {
            QVFFTAllocator alloc;
            QVFFTBase fft;
            fft.InitImpl(alloc, n, false, true);
            FFTTestBuffer x(n), out(n);

            for (uint32 i = 0; i < n; ++i)
                x[i] = 1.0f;
            fft.ForwardImpl(out.data(), x.data());
            // The sum of n ones lands in bin 0 unscaled, so the forward transform applies no 1/N
            // factor.
            EXPECT_FLOAT_EQ(out[0], (float)n);
            for (uint32 i = 1; i < n; ++i)
                EXPECT_NEAR(out[i], 0.0f, 1e-3f) << "slot " << i;

            // Alternating signs are the highest frequency the size can hold, bin n/2, so the whole
            // sum appears in slot 1.
            for (uint32 i = 0; i < n; ++i)
                x[i] = (i & 1) ? -1.0f : 1.0f;
            fft.ForwardImpl(out.data(), x.data());
            EXPECT_FLOAT_EQ(out[1], (float)n);
            EXPECT_NEAR(out[0], 0.0f, 1e-3f);
            for (uint32 i = 2; i < n; ++i)
                EXPECT_NEAR(out[i], 0.0f, 1e-3f) << "slot " << i;
        }
    }
}

TEST(FFT, InverseOfForwardScalesByHalfTheSize) {
    for (bool avx2 : KernelForms()) {
        FFTExtensionScope scope(avx2);
        for (uint32 n : kFFTSizes) {
            SCOPED_TRACE(testing::Message() << "N=" << n << " avx2=" << avx2);
            QVFFTAllocator alloc;
            QVFFTBase fft;
            fft.InitImpl(alloc, n, false, true);

            FFTTestBuffer x(n), spectrum(n), back(n);
            FillRandom(x.data(), n, n + 7);
            fft.ForwardImpl(spectrum.data(), x.data());
            fft.InverseImpl(back.data(), spectrum.data());

            double maxDiff = 0;
            // A round trip multiplies by n/2, so for n = 16 each sample comes back 8 times as
            // large and is divided by 8 here. The inputs are at most 1 in magnitude, so an
            // absolute limit is enough.
            for (uint32 i = 0; i < n; ++i)
                maxDiff = std::max(maxDiff, fabs(back[i] / (n / 2.0) - x[i]));
            EXPECT_LT(maxDiff, 2e-6);

            // Inverse on its own against the sum: the inverse of a random spectrum, forwarded
            // again, returns N/2 times that spectrum.
            FillRandom(spectrum.data(), n, n + 11);
            fft.InverseImpl(back.data(), spectrum.data());
            fft.ForwardImpl(back.data(), back.data());
            maxDiff = 0;
            for (uint32 i = 0; i < n; ++i)
                maxDiff = std::max(maxDiff, fabs(back[i] / (n / 2.0) - spectrum[i]));
            EXPECT_LT(maxDiff, 2e-6);
        }
    }
}

TEST(FFT, IMDCTMatchesTheDefiningSum) {
    for (bool avx2 : KernelForms()) {
        FFTExtensionScope scope(avx2);
        for (uint32 n : {16u, 32u, 64u, 128u, 256u, 1024u, 2048u, 4096u}) {
            SCOPED_TRACE(testing::Message() << "N=" << n << " avx2=" << avx2);
            QVFFTAllocator alloc;
            QVFFTBase fft;
            // The third argument turns the plan into an IMDCT, which is then run through
            // ForwardImpl like a forward FFT.
            fft.InitImpl(alloc, n, true, true);

            FFTTestBuffer x(n), out(n);
            FillRandom(x.data(), n, n + 3);
            const std::vector<double> want = NaiveIMDCT(x.data(), n);
            fft.ForwardImpl(out.data(), x.data());
            EXPECT_LT(RelativeError(out.data(), want), 2e-6);

            // This overwrites the input, so it has to follow both the reference sum and the
            // out-of-place run.
            fft.ForwardImpl(x.data(), x.data());
            EXPECT_EQ(memcmp(x.data(), out.data(), n * sizeof(float)), 0);
        }
    }
}

TEST(FFT, SharedAllocatorReusesTablesAndMatchesSeparatePlans) {
    for (bool avx2 : KernelForms()) {
        FFTExtensionScope scope(avx2);
        QVFFTAllocator shared;
        QVFFTBase small, large;
        // Both plans reserve their tables before the allocator is finalised, and are bound to it
        // afterwards. InitImpl stands in for these steps where a plan has an allocator to itself.
        small.ReserveImpl(shared, 256, false, true);
        large.ReserveImpl(shared, 2048, false, true);
        // Both first radix-4 passes join sub-transforms of 8: one table of 8 triples.
        const QVFFTTableType radix4 = avx2 ? QVFFTTableType::kRadix4Vec8 : QVFFTTableType::kRadix4Vec4;
        const uint16 first = shared.AllocateTable(radix4, 8);
        // Asking again for the same type and size returns the same handle, while a different size
        // gets its own.
        EXPECT_EQ(shared.AllocateTable(radix4, 8), first);
        EXPECT_NE(shared.AllocateTable(radix4, 32), first);
        shared.Finalize();
        small.BindImpl(shared);
        large.BindImpl(shared);

        for (uint32 n : {256u, 2048u}) {
            QVFFTAllocator own;
            QVFFTBase alone;
            alone.InitImpl(own, n, false, true);
            FFTTestBuffer x(n), a(n), b(n);
            FillRandom(x.data(), n, 99);
            alone.ForwardImpl(a.data(), x.data());
            (n == 256 ? small : large).ForwardImpl(b.data(), x.data());
            // Sharing tables must not change a single bit of the result compared with a plan that
            // owns its tables.
            EXPECT_EQ(memcmp(a.data(), b.data(), n * sizeof(float)), 0) << n;
        }
    }
}

TEST(FFT, SSE2AndAVX2FormsAgree) {
    if (!HaveAVX2Kernels())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";

    for (uint32 n : kFFTSizes) {
        for (bool imdct : {false, true}) {
            if (imdct && n > 8192)
                continue;
            SCOPED_TRACE(testing::Message() << "N=" << n << " imdct=" << imdct);
            FFTTestBuffer x(n), outSSE2(n), outAVX2(n);
            FillRandom(x.data(), n, 5 * n);
            float scale = 0;
            for (int form = 0; form < 2; ++form) {
                FFTExtensionScope scope(form == 1);
                QVFFTAllocator alloc;
                QVFFTBase fft;
                fft.InitImpl(alloc, n, imdct, true);
                EXPECT_EQ(fft.UsesAVX2(), form == 1 && n >= 32);
                fft.ForwardImpl(form ? outAVX2.data() : outSSE2.data(), x.data());
            }
            for (uint32 i = 0; i < n; ++i)
                scale = std::max(scale, fabsf(outSSE2[i]));
            // The two forms may round differently, so they are compared within a tolerance. It
            // scales with the largest SSE2 output because spectrum values grow with n.
            for (uint32 i = 0; i < n; ++i)
                ASSERT_NEAR(outSSE2[i], outAVX2[i], scale * 2e-6f) << i;
        }
    }
}

TEST(FFT, MultiplyAddTreatsTheFirstPairAsTwoReals) {
    for (bool avx2 : KernelForms()) {
        FFTExtensionScope scope(avx2);
        const uint32 n = 64;
        QVFFTAllocator alloc;
        QVFFTBase fft;
        fft.InitImpl(alloc, n, false, true);

        FFTTestBuffer a(n), b(n), dst(n);
        FillRandom(a.data(), n, 1);
        FillRandom(b.data(), n, 2);
        FillRandom(dst.data(), n, 3);
        // The call accumulates into dst, so the expected values need its contents from before the
        // call. The copies of a and b show that the inputs stay untouched.
        const std::vector<float> a0(a.data(), a.data() + n), b0(b.data(), b.data() + n);
        const std::vector<float> d0(dst.data(), dst.data() + n);

        fft.MultiplyAddImpl(dst.data(), a.data(), b.data(), (int)n);
        EXPECT_EQ(memcmp(a.data(), a0.data(), n * sizeof(float)), 0);
        EXPECT_EQ(memcmp(b.data(), b0.data(), n * sizeof(float)), 0);
        // Slots 0 and 1 are separate real bins, so each is multiplied on its own. Treating them as
        // one complex number would mix bin 0 with bin n/2.
        EXPECT_NEAR(dst[0], d0[0] + a0[0] * b0[0], 1e-6f);
        EXPECT_NEAR(dst[1], d0[1] + a0[1] * b0[1], 1e-6f);
        for (uint32 i = 2; i < n; i += 2) {
            // An ordinary complex product: (1 + 2i)(3 + 4i) adds 3 - 8 = -5 to the real slot and 4
            // + 6 = 10 to the imaginary one.
            EXPECT_NEAR(dst[i], d0[i] + a0[i] * b0[i] - a0[i + 1] * b0[i + 1], 1e-5f) << i;
            EXPECT_NEAR(dst[i + 1], d0[i + 1] + a0[i] * b0[i + 1] + a0[i + 1] * b0[i], 1e-5f) << i;
        }
    }
}

TEST(FFT, BitReverseTable) {
    uint32 table[8];
    QVFFTAllocator::MakeBitReverseTableX16(table, 8);
    // Each entry is the 3-bit reversal of its index times 16: index 1 (001) becomes 4 (100) and
    // gives 64, index 3 (011) becomes 6 (110) and gives 96.
    const uint32 want[8] = {0, 64, 32, 96, 16, 80, 48, 112};
    EXPECT_EQ(memcmp(table, want, sizeof table), 0);
}

// Forward and inverse transforms of every size and kernel form against numpy's rfft and irfft.
TEST(FFT, MatchesNumpyAtEverySize) {
    QVTestTempDir dir("fftnumpy");
    std::ofstream f(dir / "rfft.txt");
    // Nine significant digits are enough to carry a float through text without changing it.
    f.precision(9);
    const auto put = [&f](const char* name, const float* p, uint32 n) {
        f << name;
        for (uint32 i = 0; i < n; ++i)
            f << ' ' << p[i];
        f << '\n';
    };
    for (bool avx2 : KernelForms()) {
        FFTExtensionScope scope(avx2);
        for (uint32 n : kFFTSizes) {
            QVFFTAllocator alloc;
            QVFFTBase fft;
            fft.InitImpl(alloc, n, false, true);
            FFTTestBuffer x(n), fwd(n), spec(n), inv(n);
            FillRandom(x.data(), n, 3 * n + avx2);
            FillRandom(spec.data(), n, 7 * n + avx2);
            fft.ForwardImpl(fwd.data(), x.data());
            fft.InverseImpl(inv.data(), spec.data());
            // The label is taken from the plan, not from the loop variable, so size 16 is written
            // as sse2 in both passes.
            f << "case " << n << ' ' << (fft.UsesAVX2() ? "avx2" : "sse2") << '\n';
            put("x", x.data(), n);
            put("fwd", fwd.data(), n);
            put("spec", spec.data(), n);
            put("inv", inv.data(), n);
        }
    }
    // Closing flushes the stream; the script would otherwise read a truncated file.
    f.close();
    EXPECT_EQ(RunAudioModel("rfft " + dir / "rfft.txt"), "ok");
}

}  // namespace fft_test
