// The DSP steps of the output path: per channel, levels become differences (so that edges and
// impulses can be added in the step domain) and back again with a slow leak that removes DC and
// the master gain; then a symmetric FIR low-pass at 15 kHz. Also the polyphase resamplers that
// turn the float mix at the emulated rate into signed 16-bit host samples with a 32.32 step.
#pragma once

#include <base/types.h>

#include <cstddef>

class QVAudioFilter {
public:
    static constexpr float kActiveHighPass = 0.00063413102f;
    static constexpr float kInactiveHighPass = 0.0001f;

    QVAudioFilter();

    void SetScale(float scale) { mScale = scale; }
    float GetScale() const { return mScale; }
    void SetActiveMode(bool active) { mHighPassCoeff = active ? kActiveHighPass : kInactiveHighPass; }

    // Designs the low-pass kernel: cutoff as a fraction of the sampling rate; 8 or 16 taps a
    // side (the centre and taps 1 to N - 1).
    void SetLPF(float cutoff, bool sixteenTap);

    // One-pole DC removal with gain.
    void PreFilter(float* samples, uint32 count, float offset);
    // Levels to differences.
    void PreFilterDiff(float* samples, uint32 count);
    // Differences back to levels with a leak; gain applied. offset is subtracted from the
    // integrator first (the change of the block's DC level).
    void PreFilterEdges(float* samples, uint32 count, float offset);
    // Low-pass in place; reads 14 (30 in 16-tap mode) samples past count.
    void Filter(float* samples, uint32 count);

    // State, for the output's switch from mono to stereo.
    float mIntegrator = 0;
    float mHighPassCoeff = kActiveHighPass;
    float mScale = 1.0f;
    float mLastSample = 0;
    bool mbSixteenTap = false;
    float mKernel[16] = {};  // centre, then one side
};

// Multiplies every coefficient by scale / (their sum); an empty kernel is left alone.
void QVFilterNormalizeKernel(float* kernel, size_t count, float scale);

// In place: y[i] = k[0] x[i+N-1] + sum over j of k[j] (x[i+N-1-j] + x[i+N-1+j]), N = 8 or 16.
void QVFilterComputeSymmetricFIR_8_32F(float* samples, size_t count, const float* kernel);
void QVFilterComputeSymmetricFIR_8_32F_Scalar(float* samples, size_t count, const float* kernel);
void QVFilterComputeSymmetricFIR_8_32F_SSE(float* samples, size_t count, const float* kernel);
void QVFilterComputeSymmetricFIR_16_32F(float* samples, size_t count, const float* kernel);
void QVFilterComputeSymmetricFIR_16_32F_Scalar(float* samples, size_t count, const float* kernel);
void QVFilterComputeSymmetricFIR_16_32F_SSE(float* samples, size_t count, const float* kernel);

// 33 rows of 8 taps: row p interpolates at p / 32 between taps 3 and 4. The second table is
// the first times 32,767 (the 16-bit output scale folded in).
extern const float (&g_QVAudioResamplingKernel1)[33][8];
extern const float (&g_QVAudioResamplingKernel2)[33][8];

// Polyphase resampling into signed 16-bit: position p is 32.32 in source samples, step s per
// output frame; the source must be readable up to (p >> 32) + 7 of the last frame. Results are
// rounded to nearest, ties to even, and saturated. Each returns the final position.
uint64 QVFilterResampleMono16(sint16* dst, const float* src, uint32 count, uint64 position, sint64 step,
                              bool interpolate);
uint64 QVFilterResampleMonoToStereo16(sint16* dst, const float* src, uint32 count, uint64 position, sint64 step,
                                      bool interpolate);
uint64 QVFilterResampleMonoToStereoAdd16(sint16* dst, const float* src, const float* addLeft, const float* addRight,
                                         uint32 count, uint64 position, sint64 step, bool interpolate);
uint64 QVFilterResampleStereo16(sint16* dst, const float* left, const float* right, uint32 count, uint64 position,
                                sint64 step, bool interpolate);
uint64 QVFilterResampleStereoAdd16(sint16* dst, const float* left, const float* right, const float* addLeft,
                                   const float* addRight, uint32 count, uint64 position, sint64 step,
                                   bool interpolate);

// The scalar interpolating loop of the mono members: (interpolate, stereo output, add buffers)
// = (true, false, false), (true, true, false), (true, true, true).
template<bool Interpolate, bool StereoOut, bool Add>
uint64 QVFilterResampleMono16_Scalar(sint16* dst, const float* src, const float* addLeft, const float* addRight,
                                     uint32 count, uint64 position, sint64 step);
// Scalar form of the stereo members.
uint64 QVFilterResampleStereo16_Scalar(sint16* dst, const float* left, const float* right, const float* addLeft,
                                       const float* addRight, uint32 count, uint64 position, sint64 step,
                                       bool interpolate);
