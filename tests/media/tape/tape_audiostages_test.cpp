// The tape audio stages on generated signals: lengths and alignment, the interpolator kernel,
// the peak bytes, speed tracking of a fast tone, crosstalk removal and the worker queue.
#include <media/tape/tapeaudiostages.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace tape_audiostages_test {

constexpr double kRate = 31960.22265625;

// A source over a frame vector, handing out at most `chunk` frames a call; optionally throws
// once `throwAt` frames have gone.
struct VectorSource final : IQVCassetteAudioSource {
    std::vector<sint16> mFrames;  // interleaved
    size_t mPos = 0;
    uint32 mChunk = 1000;
    size_t mThrowAt = SIZE_MAX;
    uint32 ReadAudio(sint16 (*frames)[2], uint32 count) override {
        if (mPos >= mThrowAt)
            throw KQException("source failed");
        const size_t n = std::min<size_t>({count, mChunk, mFrames.size() / 2 - mPos});
        memcpy(frames, mFrames.data() + 2 * mPos, n * 4);
        mPos += n;
        return (uint32)n;
    }
};

std::vector<sint16> Drain(IQVCassetteAudioSource& s, uint32 request = 777) {
    std::vector<sint16> out;
    std::vector<sint16> buf(2 * request);
    for (;;) {
        const uint32 n = s.ReadAudio((sint16(*)[2])buf.data(), request);
        out.insert(out.end(), buf.begin(), buf.begin() + 2 * n);
        if (!n)
            return out;
    }
}

std::vector<sint16> Signal(uint32 n, const std::function<double(uint32, int)>& f) {
    std::vector<sint16> v(2 * n);
    for (uint32 i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
            v[2 * i + c] = (sint16)std::lround(f(i, c));
    return v;
}

TEST(TapeAudioStages, InterpolatorKernelRows) {
    const auto& k = QVCassetteInterpolator::GetKernel();
    for (int p = 0; p <= 32; ++p) {
        int sum = 0;
        for (int t = 0; t < 8; ++t)
            sum += k[p][t];
        EXPECT_NEAR(sum, 16384, 4) << p;
        // Symmetric about the half-way phase.
        for (int t = 0; t < 8; ++t)
            EXPECT_EQ(k[p][t], k[32 - p][7 - t]) << p << " " << t;
    }
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(k[0][t], t == 3 ? 16384 : 0);
        EXPECT_EQ(k[32][t], t == 4 ? 16384 : 0);
    }
    // Rows 16 and 8 as numpy makes them: x = arange(8) - 3 - p / 32, t = sinc(x) (0.42 +
    // 0.5 cos(pi x / 4) + 0.08 cos(pi x / 2)), round(t / t.sum() * 16384).
    const sint16 row16[8] = {-22, 359, -1928, 9783, 9783, -1928, 359, -22};
    const sint16 row8[8] = {-40, 407, -1968, 14514, 4258, -935, 150, -3};
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(k[16][t], row16[t]);
        EXPECT_EQ(k[8][t], row8[t]);
    }
}

TEST(TapeAudioStages, ResamplerLengthAndSine) {
    // Unit step: the input comes back unchanged and as long.
    VectorSource same;
    same.mFrames = Signal(5000, [](uint32 i, int c) { return (double)((i * 37 + c * 1000) % 20000) - 10000; });
    QVCassetteAudioResampler unit(same, 1ull << 32);
    EXPECT_EQ(Drain(unit), same.mFrames);

    // 44.1 kHz to the tape rate: a 1 kHz sine stays a 1 kHz sine at the new rate.
    const uint32 n = 44100;
    VectorSource src;
    src.mFrames = Signal(n, [](uint32 i, int c) { return 16000 * std::sin(2 * M_PI * (1000 + 500 * c) * i / 44100.0); });
    const uint64 step = (uint64)std::llround(44100 / kRate * 4294967296.0);
    QVCassetteAudioResampler r(src, step);
    const std::vector<sint16> out = Drain(r);
    // Output frame k exists while its taps, centred on input k * step, stay inside the input
    // and the 4 frames past its end.
    EXPECT_EQ(out.size() / 2, (size_t)((((uint64)n << 32) - 1) / step + 1));
    double maxErr = 0;
    for (size_t i = 0; i + 10 < out.size() / 2; ++i)
        for (int c = 0; c < 2; ++c)
            maxErr = std::max(maxErr, std::fabs(out[2 * i + c] - 16000 * std::sin(2 * M_PI * (1000 + 500 * c) * i / kRate)));
    EXPECT_LT(maxErr, 100.0);  // -44 dB: 8 taps, 32 phases
}

TEST(TapeAudioStages, PeakMapBytes) {
    EXPECT_EQ(QVCassetteAudioPeakMapFilter::PeakByte(0), 128);
    EXPECT_EQ(QVCassetteAudioPeakMapFilter::PeakByte(-32768), 1);
    EXPECT_EQ(QVCassetteAudioPeakMapFilter::PeakByte(32767), 255);
    VectorSource src;
    src.mFrames = Signal(3000, [](uint32 i, int c) { return c ? -32768.0 : (i < 1024 ? 16000.0 : 0.0); });
    kqfastvector<uint8> audio, data;
    QVCassetteAudioPeakMapFilter filter(src, true, 1024.0, audio, data);
    EXPECT_EQ(Drain(filter), src.mFrames);
    // Two whole runs of 1,024 frames; the open third is not written.
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(std::vector<uint8>(data.begin(), data.end()), (std::vector<uint8>{1, 128, 1, 128}));
    ASSERT_EQ(audio.size(), 4u);
    EXPECT_EQ(audio[0], 128);
    EXPECT_EQ(audio[1], QVCassetteAudioPeakMapFilter::PeakByte(16000));
    EXPECT_EQ(audio[3], 128);
}

TEST(TapeAudioStages, SpeedCompensatorTracksAFastTone) {
    // At speed 1.0 (quiet input keeps it there): 72 frames of silence lead the input, the
    // output is as long as the input, and the input comes through unchanged.
    VectorSource quiet;
    quiet.mFrames = Signal(20000, [](uint32 i, int c) { return (double)((i * 13 + c) % 50) - 25; });
    QVCassetteAudioFSKSpeedCompensator still(quiet);
    const std::vector<sint16> out = Drain(still);
    ASSERT_EQ(out.size(), quiet.mFrames.size());
    for (uint32 i = 0; i < 2 * 65; ++i)
        ASSERT_EQ(out[i], 0) << i;
    for (uint32 i = 2 * 69; i < out.size(); ++i)
        ASSERT_EQ(out[i], quiet.mFrames[i - 2 * 69]) << i;
    EXPECT_EQ(still.GetSpeed(), 1.0f);

    VectorSource steady;
    steady.mFrames = Signal(20000, [](uint32 i, int) { return 12000 * std::sin(2 * M_PI * 5327 * i / kRate); });
    QVCassetteAudioFSKSpeedCompensator nominal(steady);
    Drain(nominal);
    EXPECT_NEAR(nominal.GetSpeed(), 1.0, 0.01);

    // A recording played 5 % fast: mark and space alternate every 200 samples.
    for (double speed : {1.05, 0.95}) {
        VectorSource fast;
        fast.mFrames = Signal(60000, [&](uint32 i, int) {
            const double f = ((i / 200) % 2 ? 3995.0 : 5327.0) * speed;
            return 12000 * std::sin(2 * M_PI * f * i / kRate);
        });
        QVCassetteAudioFSKSpeedCompensator comp(fast);
        Drain(comp);
        // The step (input frames per output frame) that brings the tones back: 1 / speed.
        EXPECT_NEAR(comp.GetSpeed(), 1 / speed, 0.01) << speed;
    }
}

TEST(TapeAudioStages, CrosstalkCancellerAlignmentAndRemoval) {
    const uint32 n = 20000 + 77;
    VectorSource src;
    // Audio: a 440 Hz tone plus the data tone leaking at a third of its level.
    auto data = [](uint32 i) { return 15000 * std::sin(2 * M_PI * ((i / 300) % 2 ? 3995.0 : 5327.0) * i / kRate); };
    src.mFrames = Signal(n, [&](uint32 i, int c) { return c ? data(i) : 8000 * std::sin(2 * M_PI * 440 * i / kRate) + data(i) / 3; });
    src.mChunk = 100;
    QVCassetteAudioCrosstalkCanceller canceller(src);
    sint16 first[1][2];
    ASSERT_EQ(canceller.ReadAudio(first, 1), 1u);
    EXPECT_EQ(src.mPos, 2048u);  // eight blocks read before the first frame
    std::vector<sint16> out = {first[0][0], first[0][1]};
    const std::vector<sint16> rest = Drain(canceller);
    out.insert(out.end(), rest.begin(), rest.end());
    ASSERT_EQ(out.size(), 2 * (size_t)n);  // as long as the input, tail included
    double leak = 0, tone = 0, leakIn = 0;
    for (uint32 i = 0; i < n; ++i) {
        EXPECT_EQ(out[2 * i + 1], src.mFrames[2 * i + 1]);
        if (i < 2048 || i + 2048 > n)
            continue;
        const double clean = 8000 * std::sin(2 * M_PI * 440 * i / kRate);
        leak += std::pow(out[2 * i] - clean, 2);
        leakIn += std::pow(src.mFrames[2 * i] - clean, 2);
        tone += clean * clean;
    }
    // The leak drops by more than 10 dB and the tone stays.
    EXPECT_LT(leak, leakIn / 10);
    EXPECT_LT(leak, tone / 10);
}

TEST(TapeAudioStages, ThreadedQueuePassesFramesAndExceptions) {
    VectorSource src;
    src.mFrames = Signal(200000, [](uint32 i, int c) { return (double)(sint16)(i * 7 + c); });
    src.mChunk = 70000;
    {
        QVCassetteAudioThreadedQueue queue(src);
        EXPECT_EQ(Drain(queue, 5000), src.mFrames);
    }
    VectorSource failing;
    failing.mFrames = src.mFrames;
    failing.mThrowAt = 100000;
    QVCassetteAudioThreadedQueue queue(failing);
    std::string message;
    try {
        Drain(queue, 5000);
    } catch (const KQException& e) {
        message = e.c_str();
    }
    EXPECT_EQ(message, "source failed");
    // Destroyed before its end: stops and joins.
    VectorSource endless;
    endless.mFrames = src.mFrames;
    QVCassetteAudioThreadedQueue early(endless);
    sint16 one[1][2];
    EXPECT_EQ(early.ReadAudio(one, 1), 1u);
}

}  // namespace tape_audiostages_test
