// The edge player (level steps split between samples, buffers with their volumes, the carry
// into the next block) and the sample player (start offsets, late starts, pan, loops, rates,
// stops, superseding groups) and the convolution players it owns (impulse split, window,
// overlap-add against numpy.convolve, draining, sharing and release).
#include "audiotestutil.h"

#include <chips/audio/audioconvolution.h>
#include <chips/audio/audioedgeplayer.h>
#include <chips/audio/audiosampleplayer.h>
#include <core/scheduler.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <vector>

namespace audio_players_test {

struct EdgeBlock {
    std::vector<float> left, right;
    explicit EdgeBlock(uint32 count, bool stereo) : left(count + 3), right(stereo ? count + 3 : 0) {}
    float* R() { return right.empty() ? nullptr : right.data(); }
};

TEST(AudioEdgePlayer, StepsSplitLinearlyBetweenSamples) {
    QVSyncAudioEdgePlayer p;
    const QVSyncAudioEdge edges[] = {{1000 + 28 * 2, 1.0f}, {1000 + 28 * 5 + 14, 0.5f}, {1000 - 1, 9.0f},
                                     {1000 + 28 * 11, 7.0f}, {1000 + 28 * 12, 5.0f}};
    p.AddEdges(edges, 5, 2.0f);
    EdgeBlock b(10, false);
    p.RenderEdges(b.left.data(), nullptr, 10, 1000);
    EXPECT_FLOAT_EQ(b.left[2], 2.0f);  // on a sample boundary: one sample takes it all
    EXPECT_FLOAT_EQ(b.left[3], 0.0f);
    EXPECT_FLOAT_EQ(b.left[5], 0.5f);  // 14 cycles in: half and half
    EXPECT_FLOAT_EQ(b.left[6], 0.5f);
    EXPECT_FLOAT_EQ(b.left[11], 14.0f);  // past the block: kept for the carry
    float sum = 0;
    for (float v : b.left)
        sum += v;
    EXPECT_FLOAT_EQ(sum, 17.0f);  // the edges before and two samples past the block are dropped

    // The carry lands in the next block's first samples.
    EdgeBlock next(10, false);
    p.RenderEdges(next.left.data(), nullptr, 10, 1000 + 280);
    EXPECT_FLOAT_EQ(next.left[1], 14.0f);
}

// Left 1 / right 0 forces stereo and plays left only; left 0 / right 1 does not force stereo,
// plays at volume 1 in mono and right only in stereo; both 0 play nothing.
TEST(AudioEdgePlayer, BufferVolumesSelectTheChannels) {
    struct Case {
        float lv, rv;
        bool stereo;
        bool forces;
        float left, right;
    } cases[] = {
        {1, 0, true, true, 1, 0},  {0, 1, false, false, 1, 0}, {0, 1, true, false, 0, 1},
        {0, 0, true, false, 0, 0}, {0.5f, 0.5f, true, false, 0.5f, 0.5f}, {0.5f, 0.25f, false, true, 0.75f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lv * 10 + c.rv);
        QVSyncAudioEdgePlayer p;
        kqrefptr<QVSyncAudioEdgeBuffer> buffer(new QVSyncAudioEdgeBuffer(c.lv, c.rv, "test"));
        buffer->mEdges.push_back({100, 1.0f});
        p.AddEdgeBuffer(buffer);
        p.AddEdgeBuffer(nullptr);
        EXPECT_EQ(p.IsStereoMixingRequired(), c.forces);
        EdgeBlock b(8, c.stereo);
        p.RenderEdges(b.left.data(), b.R(), 8, 100);
        EXPECT_FLOAT_EQ(b.left[0], c.left);
        if (c.stereo) {
            EXPECT_FLOAT_EQ(b.right[0], c.right);
        }
        EXPECT_TRUE(buffer->mEdges.empty());
        EXPECT_FALSE(p.IsStereoMixingRequired());
    }
}

// ---------------------------------------------------------------------------------------------
// Sample player

class PlayerBench {
public:
    PlayerBench() : mPlayer(mPool, mScheduler) {
        mPlayer.Init();
        mBlockStart = mScheduler.GetTick64();
        mPlayer.SetRates(1789772.5f / 28, 1.0f, 1.0 / 28);
        mGroup = mPlayer.CreateGroup({kQVAudioMix_Drive, false});
    }

    void Run(uint32 cycles) {
        for (uint32 i = 0; i < cycles; ++i) {
            if (++mScheduler.mCountdown == 0)
                mScheduler.ProcessNextEvent();
        }
    }

    // The next block of count samples, starting at the end of the last one, mixed once the
    // machine has run through it (as the output mixes a frame at its end).
    std::vector<float> Mix(uint32 count, bool stereo = false, std::vector<float>* right = nullptr) {
        Run(28 * count);
        std::vector<float> left(count, 0.0f);
        if (right)
            right->assign(count, 0.0f);
        float dcl = 0, dcr = 0;
        const QVSyncAudioMixInfo info{mBlockStart, count, 28 * count, 1789772.5f / 28, left.data(),
                                      stereo && right ? right->data() : nullptr, mLevels, &dcl, &dcr};
        mPlayer.WriteAudio(info);
        mBlockStart += 28 * count;
        return left;
    }

    QVScheduler mScheduler;
    QVAudioSamplePool mPool;
    QVAudioSamplePlayer mPlayer;
    kqrefptr<IQVAudioSoundGroup> mGroup;
    uint64 mBlockStart = 0;
    float mLevels[kQVAudioMixCount] = {0.5f, 1, 1, 1, 1};
};

std::vector<sint16> Ramp(size_t n) {
    std::vector<sint16> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (sint16)(100 * (i + 1));
    return v;
}

// A sound whose time falls inside the block starts at the rounded sample; one that is already
// past skips what it missed. The mix level of its category scales it.
TEST(AudioSamplePlayer, StartsAtTheRoundedSampleOrSkips) {
    PlayerBench b;
    const std::vector<sint16> ramp = Ramp(50);
    b.mPool.RegisterStockSample(3, ramp, 1789772.5f / 28, 32767.0f);
    EXPECT_EQ(b.mPlayer.AddSound(*b.mGroup, 28 * 10 + 15, 3, 1.0f), 1u);  // 10.54 samples -> 11
    std::vector<float> out = b.Mix(40);
    EXPECT_EQ(out[10], 0.0f);
    EXPECT_FLOAT_EQ(out[11], 0.5f * 100);
    EXPECT_FLOAT_EQ(out[39], 0.5f * 100 * 29);

    // Late: queued for a time before the block it first plays in.
    PlayerBench late;
    late.mPool.RegisterStockSample(3, ramp, 1789772.5f / 28, 32767.0f);
    late.mBlockStart += 280;
    late.mPlayer.AddSound(*late.mGroup, 0, 3, 1.0f);  // 10 samples before the block
    out = late.Mix(10);
    EXPECT_FLOAT_EQ(out[0], 0.5f * 100 * 11);
    // Unregistered ids and inaudible volumes start nothing.
    EXPECT_EQ(late.mPlayer.AddSound(*late.mGroup, 0, 9, 1.0f), 0u);
    EXPECT_EQ(late.mPlayer.AddSound(*late.mGroup, 0, 3, 0.0f), 0u);
    EXPECT_EQ(late.mPlayer.AddSound(*late.mGroup, 0, 3, 1.0f), 3u);
}

TEST(AudioSamplePlayer, PanRightNeedsStereoUntilItEnds) {
    PlayerBench b;
    const std::vector<sint16> ramp = Ramp(20);
    const kqrefptr<IQVAudioSampleHandle> h = b.mPlayer.RegisterSample(ramp, {1789772.5f / 28, 0}, 32767.0f);
    QVSoundParams params;
    params.mPan = 1.0f;
    params.mVolume = 2.0f;
    EXPECT_NE(b.mPlayer.AddSound(*b.mGroup, 0, *h, params), 0u);
    EXPECT_TRUE(b.mPlayer.RequiresStereoMixingNow());
    std::vector<float> right;
    const std::vector<float> left = b.Mix(16, true, &right);
    EXPECT_NEAR(left[0], 0.0f, 1e-3);
    EXPECT_NEAR(right[0], 100 * 2 * std::sqrt(2.0f) * 0.5f, 1e-3);
    b.Mix(16, true, &right);
    EXPECT_FALSE(b.mPlayer.RequiresStereoMixingNow());
}

// A looping sound plays its samples in order and repeats without a seam; a rate within 1e-5 of
// 1 plays directly, another rate interpolates.
TEST(AudioSamplePlayer, LoopsAndRates) {
    PlayerBench b;
    const std::vector<sint16> ramp = Ramp(100);
    b.mPool.RegisterStockSample(1, ramp, 1789772.5f / 28, 32767.0f);
    b.mLevels[0] = 1.0f;
    const QVSoundId id = b.mPlayer.AddLoopingSound(*b.mGroup, 0, 1, 1.0f);
    const std::vector<float> out = b.Mix(250);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_FLOAT_EQ(out[i], 100.0f * (float)(i % 100 + 1)) << i;
    b.mPlayer.StopSound(id, b.mBlockStart + 28 * 5 - 10);
    EXPECT_EQ(b.mPlayer.GetActiveSoundCount(), 1u);  // stops at the rounded sample of the time
    const std::vector<float> tail = b.Mix(10);
    EXPECT_FLOAT_EQ(tail[4], 100.0f * 55);
    EXPECT_EQ(tail[5], 0.0f);
    EXPECT_EQ(b.mPlayer.GetActiveSoundCount(), 0u);

    const kqrefptr<IQVAudioSampleHandle> h = b.mPlayer.RegisterSample(ramp, {1789772.5f / 28, 0}, 32767.0f);
    QVSoundParams params;
    params.mRateFactor = 1.000009f;
    b.mPlayer.AddSound(*b.mGroup, 0, *h, params);
    std::vector<float> direct = b.Mix(100);
    EXPECT_FLOAT_EQ(direct[99], 10000.0f);
    params.mRateFactor = 0.5f;
    b.mPlayer.AddSound(*b.mGroup, 0, *h, params);
    const std::vector<float> half = b.Mix(8);
    EXPECT_FLOAT_EQ(half[0], 100.0f);
    EXPECT_FLOAT_EQ(half[1], 150.0f);
    EXPECT_FLOAT_EQ(half[2], 200.0f);
    // Rates whose step is too small are refused.
    params.mRateFactor = 1.0f / 8192;
    EXPECT_EQ(b.mPlayer.AddSound(*b.mGroup, 0, *h, params), 0u);
}

// StopSound before the start removes the sound at once; later it stops at the rounded sample;
// a stop never moves later.
TEST(AudioSamplePlayer, StopsAndSupersede) {
    PlayerBench b;
    b.mLevels[0] = 1.0f;
    const std::vector<sint16> flat(200, 1000);
    b.mPool.RegisterStockSample(2, flat, 1789772.5f / 28, 32767.0f);
    const uint64 t0 = b.mBlockStart;
    const QVSoundId a = b.mPlayer.AddSound(*b.mGroup, 280, 2, 1.0f);
    b.mPlayer.StopSound(a, t0 + 100);
    EXPECT_EQ(b.mPlayer.GetActiveSoundCount(), 0u);

    const QVSoundId s = b.mPlayer.AddSound(*b.mGroup, 0, 2, 1.0f);
    b.mPlayer.StopSound(s, t0 + 28 * 30 + 10);
    b.mPlayer.StopSound(s, t0 + 28 * 50);
    const std::vector<float> out = b.Mix(60);
    EXPECT_FLOAT_EQ(out[29], 1000.0f);
    EXPECT_EQ(out[30], 0.0f);
    EXPECT_FALSE(b.mGroup->IsAnySoundQueued());

    // In a superseding group a new sound cuts off those that start at or after it.
    kqrefptr<IQVAudioSoundGroup> steps = b.mPlayer.CreateGroup({kQVAudioMix_Drive, true});
    b.mPlayer.AddSound(*steps, 560, 2, 1.0f);
    b.mPlayer.AddSound(*steps, 840, 2, 1.0f);
    b.mPlayer.AddSound(*steps, 280, 2, 1.0f);
    EXPECT_EQ(b.mPlayer.GetActiveSoundCount(), 1u);
    b.mPlayer.AddSound(*steps, 300, 2, 1.0f);
    EXPECT_EQ(b.mPlayer.GetActiveSoundCount(), 2u);
    steps->StopAllSounds();
    EXPECT_FALSE(steps->IsAnySoundQueued());
    EXPECT_EQ(b.mPlayer.GetActiveSoundCount(), 0u);

    // The last release of a group stops its sounds; a group outlives its player's shutdown.
    b.mPlayer.AddLoopingSound(*steps, 0, 2, 1.0f);
    steps = nullptr;
    EXPECT_EQ(b.mPlayer.GetActiveSoundCount(), 0u);
    kqrefptr<IQVAudioSoundGroup> kept = b.mPlayer.CreateGroup({kQVAudioMix_Drive, false});
    b.mPlayer.AddLoopingSound(*kept, 0, 2, 1.0f);
    b.mPlayer.Shutdown();
    EXPECT_FALSE(kept->IsAnySoundQueued());
}

// A generated sound mixes through its source for its length, with the owner held meanwhile.
TEST(AudioSamplePlayer, GeneratedSoundsHoldTheirOwner) {
    class Tone final : public IQVAudioSampleSource {
    public:
        void MixAudio(float* dst, uint32 count, float volume, uint64 offset, float) override {
            for (uint32 i = 0; i < count; ++i)
                dst[i] += volume * (float)(offset + i);
        }
    };
    class Owner final : public IKQRefCount {
    public:
        int AddRef() override { return ++mCount; }
        int Release() override { return --mCount; }
        int mCount = 1;
    };
    PlayerBench b;
    b.mLevels[0] = 1.0f;
    Tone tone;
    Owner owner;
    b.mPlayer.AddSound(*b.mGroup, 28 * 4, &tone, &owner, 20, 2.0f);
    EXPECT_EQ(owner.mCount, 2);
    const std::vector<float> out = b.Mix(16);
    EXPECT_EQ(out[3], 0.0f);
    EXPECT_FLOAT_EQ(out[4], 0.0f);
    EXPECT_FLOAT_EQ(out[5], 2.0f);
    const std::vector<float> more = b.Mix(16);
    EXPECT_FLOAT_EQ(more[0], 2.0f * 12);
    EXPECT_FLOAT_EQ(more[7], 2.0f * 19);
    EXPECT_EQ(more[8], 0.0f);
    EXPECT_EQ(owner.mCount, 1);
}

QVAudioConvolutionPlayer& AsConvolutionPlayer(const kqrefptr<IQVSyncAudioConvolutionPlayer>& p) {
    return static_cast<QVAudioConvolutionPlayer&>(*p);
}

// An impulse is split linearly between the two samples around its cycle; the window ends at
// 42,979 cycles (1,535 samples) after the block start, and earlier cycles wrap out of it.
TEST(AudioConvolutionPlayer, ImpulsesSplitBetweenSamplesInsideTheWindow) {
    PlayerBench b;
    const sint16 one = 32767;
    const kqrefptr<IQVSyncAudioConvolutionPlayer> p = b.mPlayer.CreateConvolutionPlayer(&one, 1);
    ASSERT_TRUE(p);
    const float* in = AsConvolutionPlayer(p).GetInputBlock();
    const uint32 t0 = (uint32)b.mBlockStart;
    p->Play(t0, 1.0f);
    EXPECT_EQ(in[0], 1.0f);
    EXPECT_EQ(in[1], 0.0f);
    p->Play(t0 + 14 + 28 * 5, 1.0f);
    EXPECT_EQ(in[5], 0.5f);
    EXPECT_EQ(in[6], 0.5f);
    p->Play(t0 + 42979, 2.0f);
    EXPECT_NEAR(in[1534], 2.0f / 28, 1e-6);
    EXPECT_NEAR(in[1535], 2.0f * 27 / 28, 1e-6);
    p->Play(t0 + 42980, 8.0f);
    p->Play(t0 - 1, 8.0f);  // one cycle before the base time
    float sum = 0;
    for (uint32 i = 0; i < QVAudioConvolutionOutput::kFFTSize; ++i)
        sum += in[i];
    EXPECT_NEAR(sum, 4.0f, 1e-5);
}

// A unit response plays each impulse back as itself: v at its sample, silence elsewhere.
TEST(AudioConvolutionPlayer, UnitResponseReturnsTheImpulse) {
    PlayerBench b;
    const sint16 one = 32767;
    const kqrefptr<IQVSyncAudioConvolutionPlayer> p = b.mPlayer.CreateConvolutionPlayer(&one, 1);
    p->Play((uint32)b.mBlockStart + 28 * 10, 0.75f);
    const std::vector<float> out = b.Mix(64);
    for (uint32 i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], i == 10 ? 0.75f : 0.0f, 1e-6) << i;
}

// Impulses over many blocks of different lengths, with a response longer than 2,560 samples
// (cut), against numpy.convolve of the same impulse train.
TEST(AudioConvolutionPlayer, OverlapAddMatchesNumpyConvolve) {
    PlayerBench b;
    std::mt19937 rng(37);
    std::vector<sint16> ir(3000);
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = (sint16)(((int)(rng() % 20001) - 10000) / (1 + (int)i / 300));
    const kqrefptr<IQVSyncAudioConvolutionPlayer> p = b.mPlayer.CreateConvolutionPlayer(ir.data(), (uint32)ir.size());

    std::vector<std::pair<uint64, float>> impulses;  // cycles from the first block
    std::vector<float> out;
    const uint64 first = b.mBlockStart;
    const uint32 blocks[] = {300, 1024, 17, 1536, 800, 5, 900, 4096, 2000, 3000};
    for (size_t k = 0; k < std::size(blocks); ++k) {
        const uint32 n = blocks[k];
        // Impulses in the first blocks only, so that the later ones show the tail draining.
        for (int j = 0; k < 7 && n > 1 && j < 6; ++j) {
            const uint32 offset = rng() % (28 * std::min<uint32>(n - 1, 1535));
            const float v = (float)((int)(rng() % 2001) - 1000) / 1000.0f;
            p->Play((uint32)(b.mBlockStart + offset), v);
            impulses.push_back({b.mBlockStart + offset - first, v});
        }
        const std::vector<float> block = b.Mix(n);
        out.insert(out.end(), block.begin(), block.end());
    }

    QVTestTempDir dir("convolve");
    std::ofstream f(dir / "conv.txt");
    f.precision(9);
    f << "ir";
    for (sint16 v : ir)
        f << ' ' << v;
    f << "\nimp";
    for (const auto& [t, v] : impulses)
        f << ' ' << t << ' ' << v;
    f << "\nout";
    for (float v : out)
        f << ' ' << v;
    f << '\n';
    f.close();
    EXPECT_EQ(RunAudioModel("convolve " + dir / "conv.txt"), "ok");
}

// With nothing played Commit adds nothing; after one block with impulses the 4,096-sample ring
// drains over as many blocks as it takes, then reports nothing again.
TEST(AudioConvolutionPlayer, OutputDrainsTheRingThenStops) {
    QVAudioConvolutionOutput output;
    std::vector<float> left(1000, 5.0f), right(1000, 5.0f);
    EXPECT_FALSE(output.Commit(left.data(), right.data(), 1000));
    EXPECT_EQ(left[0], 5.0f);

    alignas(64) float spectrum[QVAudioConvolutionOutput::kFFTSize] = {32767.0f};
    output.PreTransformSample(spectrum);
    alignas(64) float input[QVAudioConvolutionOutput::kFFTSize] = {};
    input[0] = 1.0f;
    input[1500] = 0.5f;
    output.AccumulateImpulses(input, spectrum);
    uint32 blocks = 0, drained = 0;
    std::fill(left.begin(), left.end(), 0.0f);
    while (output.Commit(left.data(), nullptr, 1000)) {
        if (blocks == 1) {
            EXPECT_NEAR(left[500], 0.5f, 1e-6);
        }
        ++blocks;
        drained += std::min<uint32>(1000, 4096 - drained);
        std::fill(left.begin(), left.end(), 0.0f);
    }
    EXPECT_EQ(blocks, 5u);
    EXPECT_EQ(drained, 4096u);
}

// Players of a stock sample are shared; raw ones are not; an unregistered id gives none. A
// player lives in the list until its last outside reference goes, and the sample player's
// shutdown leaves the outside references valid.
TEST(AudioConvolutionPlayer, SharingAndRelease) {
    PlayerBench b;
    const std::vector<sint16> ramp = Ramp(40);
    b.mPool.RegisterStockSample(6, ramp, 1789772.5f / 28, 32767.0f);
    EXPECT_FALSE(b.mPlayer.CreateConvolutionPlayer(7));

    kqrefptr<IQVSyncAudioConvolutionPlayer> a = b.mPlayer.CreateConvolutionPlayer(6);
    kqrefptr<IQVSyncAudioConvolutionPlayer> a2 = b.mPlayer.CreateConvolutionPlayer(6);
    kqrefptr<IQVSyncAudioConvolutionPlayer> raw1 = b.mPlayer.CreateConvolutionPlayer(ramp.data(), 40);
    kqrefptr<IQVSyncAudioConvolutionPlayer> raw2 = b.mPlayer.CreateConvolutionPlayer(ramp.data(), 40);
    EXPECT_EQ(a.get(), a2.get());
    EXPECT_NE(raw1.get(), raw2.get());
    EXPECT_EQ(b.mPlayer.GetConvolutionPlayerCount(), 3u);

    // The stock player's response is the sample itself, past its leading copy.
    a->Play((uint32)b.mBlockStart, 1.0f);
    const std::vector<float> out = b.Mix(50);
    for (uint32 i = 0; i < 50; ++i)
        EXPECT_NEAR(out[i], i < 40 ? 100.0f * (i + 1) / 32767 : 0.0f, 1e-5) << i;

    a2 = nullptr;
    EXPECT_EQ(b.mPlayer.GetConvolutionPlayerCount(), 3u);
    a = nullptr;  // 2 -> 1: removed and deleted
    EXPECT_EQ(b.mPlayer.GetConvolutionPlayerCount(), 2u);
    raw1 = nullptr;
    EXPECT_EQ(b.mPlayer.GetConvolutionPlayerCount(), 1u);

    b.mPlayer.Shutdown();
    EXPECT_EQ(b.mPlayer.GetConvolutionPlayerCount(), 0u);
    raw2->Play(0, 1.0f);  // detached: still safe to use
    raw2 = nullptr;
}

}  // namespace audio_players_test
