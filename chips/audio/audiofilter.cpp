/*
 * Prepares mixed audio in two stages: a pre-filter removes the slow-moving level, or turns levels
 * into steps, and Filter then applies a symmetric low-pass kernel built by SetLPF. All stages work
 * in place, and the pre-filters carry their state from one block to the next, so blocks have to
 * arrive in order. The kernel is stored as its centre and one side, which the FIR routines mirror.
 */
#include <chips/audio/audiofilter.h>

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QVAudioFilter::QVAudioFilter() {
    // 15 kHz at the 63,920.45 Hz mixing rate.
    SetLPF(0.23466833f, false);
}

void QVAudioFilter::SetLPF(float cutoff, bool sixteenTap) {
    const int n = sixteenTap ? 16 : 8;
    // Taps 8 to 15 would otherwise keep old values after a change from sixteen to eight.
    memset(mKernel, 0, sizeof mKernel);

    // Windowed sinc: the positive half of a Blackman window of half-length n.
    constexpr float kPi = 3.14159265358979323846f;
    // Half the centre tap, to match one side of the kernel. If the side taps add up to 0.75, sum
    // is 1.25 and scale 0.4, and the whole kernel gives 0.4 + 2 * 0.3 = 1.
    float sum = 0.5f;
    // Starts at 1 because sinf(x) / x is undefined at 0; for the same reason cutoff must not be 0.
    // Tap n is left out since the window reaches zero there.
    for (int i = 1; i < n; ++i) {
        const float t = (float)i * kPi;
        const float w = 0.42f + 0.5f * cosf(t / (float)n) + 0.08f * cosf(2.0f * t / (float)n);
        const float x = 2.0f * t * cutoff;
        mKernel[i] = sinf(x) / x * w;
        sum += mKernel[i];
    }

    // The centre counts once and the taps twice: DC gain 1.
    const float scale = 0.5f / sum;
    mKernel[0] = scale;
    for (int i = 1; i < n; ++i)
        mKernel[i] *= scale;
    mbSixteenTap = sixteenTap;
}

// Subtracts a running level e that moves towards the input by mHighPassCoeff per sample. At a
// coefficient of 0.25 and a scale of 1, a constant input of 1 comes out as 1, 0.75, 0.5625.
void QVAudioFilter::PreFilter(float* samples, uint32 count, float offset) {
    float e = mIntegrator - offset;
    for (uint32 i = 0; i < count; ++i) {
        const float x = samples[i];
        samples[i] = mScale * (x - e);
        e = (x - e) * mHighPassCoeff + e;
    }
    // Flushing a tiny remainder keeps a long silence from decaying into denormal floats, which are
    // slow on many processors.
    mIntegrator = fabsf(e) < 1e-20f ? 0.0f : e;
}

// Input 5, 7, 4 after a last sample of 0 becomes 5, 2, -3; mLastSample joins the blocks.
void QVAudioFilter::PreFilterDiff(float* samples, uint32 count) {
    float last = mLastSample;
    for (uint32 i = 0; i < count; ++i) {
        const float x = samples[i];
        samples[i] = x - last;
        last = x;
    }
    mLastSample = last;
}

// Gives PreFilter's response from steps instead of levels: 1, 0, 0 also yields 1, 0.75, 0.5625 at
// a coefficient of 0.25. Here mIntegrator holds the filtered signal itself, not the level to
// subtract, so the two methods cannot take turns on one stream.
void QVAudioFilter::PreFilterEdges(float* samples, uint32 count, float offset) {
    const float keep = 1.0f - mHighPassCoeff;
    float s = mIntegrator - offset;
    for (uint32 i = 0; i < count; ++i) {
        s += samples[i];
        samples[i] = mScale * s;
        s *= keep;
    }
    mIntegrator = fabsf(s) < 1e-20f ? 0.0f : s;
}

// Needs 14 readable samples past count with the short kernel and 30 with the long one. Output i is
// centred on input i + 7 or i + 15.
void QVAudioFilter::Filter(float* samples, uint32 count) {
    if (mbSixteenTap)
        QVFilterComputeSymmetricFIR_16_32F(samples, count, mKernel);
    else
        QVFilterComputeSymmetricFIR_8_32F(samples, count, mKernel);
}

void QVFilterNormalizeKernel(float* kernel, size_t count, float scale) {
    if (!count)
        return;
    float sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += kernel[i];
    // The coefficients must not add up to 0. With {1, 3} and scale 2, f is 0.5 and the result
    // {0.5, 1.5}.
    const float f = scale / sum;
    for (size_t i = 0; i < count; ++i)
        kernel[i] *= f;
}

// ---------------------------------------------------------------------------------------------
// Symmetric FIR

namespace {

template<int N>
void AudioSymmetricFIRScalar(float* x, size_t count, const float* k) {
    for (size_t i = 0; i < count; ++i) {
        // The lowest input read is c[-(N - 1)], which is x[i] itself, so overwriting x[i]
        // afterwards spoils no later output.
        const float* c = x + i + (N - 1);
        float acc = k[0] * c[0];
        for (int j = 1; j < N; ++j)
            acc += k[j] * (c[-j] + c[j]);
        x[i] = acc;
    }
}

#if defined(__SSE2__)
// Four outputs at a time; each group reads only inputs at and after its own first index, so
// it can overwrite them.
template<int N>
void AudioSymmetricFIRSSE(float* x, size_t count, const float* k) {
    __m128 kv[N];
    for (int j = 0; j < N; ++j)
        kv[j] = _mm_set1_ps(k[j]);

    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const float* c = x + i + (N - 1);
        __m128 acc = _mm_mul_ps(kv[0], _mm_loadu_ps(c));
        for (int j = 1; j < N; ++j)
            acc = _mm_add_ps(acc, _mm_mul_ps(kv[j], _mm_add_ps(_mm_loadu_ps(c - j), _mm_loadu_ps(c + j))));
        _mm_storeu_ps(x + i, acc);
    }
    // Finishes the last count % 4 outputs: of 10, the loop makes 8 and this call 2.
    AudioSymmetricFIRScalar<N>(x + i, count - i, k);
}
#endif

}  // namespace

void QVFilterComputeSymmetricFIR_8_32F_Scalar(float* samples, size_t count, const float* kernel) {
    AudioSymmetricFIRScalar<8>(samples, count, kernel);
}

void QVFilterComputeSymmetricFIR_16_32F_Scalar(float* samples, size_t count, const float* kernel) {
    AudioSymmetricFIRScalar<16>(samples, count, kernel);
}

#if defined(__SSE2__)
void QVFilterComputeSymmetricFIR_8_32F_SSE(float* samples, size_t count, const float* kernel) {
    AudioSymmetricFIRSSE<8>(samples, count, kernel);
}

void QVFilterComputeSymmetricFIR_16_32F_SSE(float* samples, size_t count, const float* kernel) {
    AudioSymmetricFIRSSE<16>(samples, count, kernel);
}
#else
// Without SSE2 these names run the scalar code, so the dispatchers below need no condition.
void QVFilterComputeSymmetricFIR_8_32F_SSE(float* samples, size_t count, const float* kernel) {
    AudioSymmetricFIRScalar<8>(samples, count, kernel);
}

void QVFilterComputeSymmetricFIR_16_32F_SSE(float* samples, size_t count, const float* kernel) {
    AudioSymmetricFIRScalar<16>(samples, count, kernel);
}
#endif

void QVFilterComputeSymmetricFIR_8_32F(float* samples, size_t count, const float* kernel) {
    QVFilterComputeSymmetricFIR_8_32F_SSE(samples, count, kernel);
}

void QVFilterComputeSymmetricFIR_16_32F(float* samples, size_t count, const float* kernel) {
    QVFilterComputeSymmetricFIR_16_32F_SSE(samples, count, kernel);
}
