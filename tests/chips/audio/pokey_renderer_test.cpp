// The sound renderer: output levels, the timing of the channel and high-pass flip-flops at
// half-cycle resolution (checked through the audio log against a model built from the fire
// times), the integrator, the block limits and the save state.
#include "audiotestutil.h"
#include "pokeybench.h"

#include <base/cpufeatures.h>
#include <chips/audio/pokeyrenderer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

namespace pokey_renderer_test {

constexpr uint8 AUDF1 = 0, AUDC1 = 1, AUDF3 = 4, AUDC3 = 5, AUDCTL = 8, STIMER = 9, SKCTL = 15;
constexpr uint32 kFrameCycles = 262 * 114;

// A bench with linear mixing whose blocks are kept, with the clock just past a frame end.
struct SoundBench {
    explicit SoundBench(bool linear = true) {
        bench.mPokey->Init(&bench.mMachine, &bench.mScheduler, &out, bench.mTables.get());
        bench.mPokey->GetRenderer().SetFireRecording(true);
        bench.mPokey->SetNonlinearMixingEnabled(!linear);
    }

    QVPokeyRenderer& Renderer() { return bench.mPokey->GetRenderer(); }

    PokeyBench bench;
    CaptureAudioOutput out;
};

// The audio log's per-record channel sums over half-cycles, from a model: the channel
// flip-flops toggle 2 cycles after each fire, a high-pass flip-flop takes its channel's
// flip-flop half a cycle after a fire of its clocking channel, and an output is high while
// flip-flop XOR high-pass flip-flop is 1.
struct OutputModel {
    struct Change {
        uint64 mHalf;
        int mKind;  // 0-3 toggle channel, 4-5 latch high-pass of channel 1-2, 6-7 force it to 1
    };

    std::vector<Change> mChanges;

    void AddFires(int channel, const std::vector<uint64>& fires) {
        for (uint64 f : fires)
            mChanges.push_back({2 * (f + 2), channel});
    }
    void AddLatches(int channel, const std::vector<uint64>& fires, uint64 from, uint64 to) {
        for (uint64 f : fires) {
            if (f >= from && f < to)
                mChanges.push_back({2 * f + 1, 4 + channel});
        }
    }

    // Sums per record of volume x half-cycles high, from start (half-cycles) with the given
    // flip-flops (bit n channel n + 1) and high-pass flip-flops (bits 0-1).
    std::vector<std::array<uint32, 4>> Sums(uint64 start, uint64 end, uint8 ff, uint8 hp, const uint8 volume[4],
                                             uint32 halfPerRecord) {
        std::stable_sort(mChanges.begin(), mChanges.end(),
                         [](const Change& a, const Change& b) { return a.mHalf < b.mHalf; });
        std::vector<std::array<uint32, 4>> sums((end - start) / halfPerRecord, std::array<uint32, 4>{});
        size_t next = 0;
        for (uint64 h = start; h < start + sums.size() * halfPerRecord; ++h) {
            for (; next < mChanges.size() && mChanges[next].mHalf <= h; ++next) {
                const int kind = mChanges[next].mKind;
                if (kind < 4)
                    ff ^= (uint8)(1 << kind);
                else if (kind < 6)
                    hp = (uint8)((hp & ~(1 << (kind - 4))) | (((ff >> (kind - 4)) & 1) << (kind - 4)));
                else
                    hp |= (uint8)(1 << (kind - 6));
            }
            const uint8 out = (uint8)(ff ^ hp);
            for (int ch = 0; ch < 4; ++ch) {
                if ((out >> ch) & 1)
                    sums[(h - start) / halfPerRecord][ch] += volume[ch];
            }
        }
        return sums;
    }
};

struct AudioLogBuffers {
    AudioLogBuffers() {
        log.mpChannelSums = records;
        log.mMaxRecords = 312;
        log.mCyclesPerRecord = 114;
    }
    uint32 records[312][4] = {};
    QVPokeyAudioLog log;
};

// Writes STIMER in a cycle from which no running timer underflows within the restart, so that
// every fire is plainly before or after the timer reset.
bool WriteStimerClearOfFires(PokeyBench& bench) {
    for (int i = 0; i < 100000; ++i) {
        bool clear = true;
        for (uint32 ch = 0; ch < 4; ++ch) {
            const uint32 left = bench.mPokey->GetCyclesToTimerFire(ch);
            clear &= left == 0 || left > 8;
        }
        if (clear) {
            bench.Write(STIMER, 0);
            return true;
        }
        bench.Cycle();
    }
    return false;
}

uint64 ResetTime(QVPokeyRenderer& r, uint64 now64, uint32 now) {
    for (const QVPokeyRendererCallRecord& c : r.GetCalls()) {
        if (c.mCall == QVPokeyRendererCall::kResetTimers)
            return now64 - (uint32)(now - c.mTime);
    }
    return 0;
}

// Linear mixing: the level is minus the sum of the volumes of the high channels over 60.
TEST(PokeyRendererOutput, LinearLevelsAreTheVolumeSumOver60) {
    const uint8 cases[][4] = {{15, 0, 0, 0}, {15, 15, 15, 15}, {1, 2, 4, 8}, {5, 0, 10, 3}, {0, 7, 0, 0}};
    for (const auto& volumes : cases) {
        SoundBench s;
        s.bench.Run(kFrameCycles);
        s.out.mLeft.clear();
        // Volume-only mode holds the output high whatever the flip-flops do.
        for (int ch = 0; ch < 4; ++ch)
            s.bench.Write((uint8)(2 * ch + 1), (uint8)(0x10 | volumes[ch]));
        s.bench.Run(2 * kFrameCycles);
        const float want = -(float)(volumes[0] + volumes[1] + volumes[2] + volumes[3]) / 60.0f;
        ASSERT_GT(s.out.mLeft.size(), 2000u);
        for (size_t i = 16; i < s.out.mLeft.size(); ++i)
            ASSERT_NEAR(s.out.mLeft[i], want, 1e-5) << i;
    }
}

// The mix chosen while a tone sounds: the tone's steps follow the new mix at once, with no
// register written, as on a bench that had that mix from the start (the filters, which the
// nonlinear mix turns on, keep no step's height).
TEST(PokeyRendererOutput, ASwitchedMixReachesASoundingTone) {
    const auto swing = [](SoundBench& s) {
        s.out.mLeft.clear();
        s.bench.Run(kFrameCycles);
        EXPECT_GT(s.out.mLeft.size(), 500u);
        float high = -1.0f, low = 1.0f;
        for (size_t i = s.out.mLeft.size() / 2; i < s.out.mLeft.size(); ++i) {
            high = std::max(high, s.out.mLeft[i]);
            low = std::min(low, s.out.mLeft[i]);
        }
        return high - low;
    };
    SoundBench switched(true), nonlinear(false), linear(true);
    for (SoundBench* s : {&switched, &nonlinear, &linear}) {
        s->bench.Run(kFrameCycles);
        s->bench.Write(SKCTL, 3);
        s->bench.Write(AUDF1, 20);
        s->bench.Write(AUDC1, 0xAA);
        s->bench.Run(kFrameCycles);
    }
    switched.bench.mPokey->SetNonlinearMixingEnabled(true);
    switched.bench.Run(4 * kFrameCycles);
    nonlinear.bench.Run(4 * kFrameCycles);
    linear.bench.Run(4 * kFrameCycles);
    const float want = swing(nonlinear);
    const float old = swing(linear);
    const float got = swing(switched);
    EXPECT_GT(std::fabs(want - old), 0.05f * want) << want << " " << old;
    EXPECT_NEAR(got, want, 0.005f * want) << old;
}

// In init mode every counter reads 1: A, C, D and F hold the flip-flop at 1 (silence), B and E
// toggle at every underflow.
TEST(PokeyRendererOutput, InitModeReadsOnes) {
    for (uint8 dist = 0; dist < 8; ++dist) {
        SCOPED_TRACE(dist);
        SoundBench s;
        // The prescalers stand still in init mode; the 1.79 MHz clock runs.
        s.bench.Write(AUDCTL, 0x40);
        s.bench.Write(AUDF1, 255);
        s.bench.Write(AUDC1, (uint8)(dist << 5 | 15));
        s.bench.Run(3 * kFrameCycles);
        int changes = 0;
        for (size_t i = 1; i < s.out.mLeft.size(); ++i)
            changes += std::fabs(s.out.mLeft[i] - s.out.mLeft[i - 1]) > 0.05f;
        const bool toggles = dist == 1 || dist == 3 || dist == 5 || dist == 7;
        if (toggles)
            EXPECT_GT(changes, 200);
        else
            EXPECT_EQ(changes, 0);
    }
}

// Channel 1 clocked through its high-pass flip-flop by channel 3: a channel-3 underflow at t
// sets channel 1's output to 0 at t + 1/2; clearing AUDCTL bit 2 holds the flip-flop at 1.
// Channel 3's own output follows its underflows 2 cycles late.
TEST(PokeyRendererTiming, HighPassLatchesHalfACycleAfterChannel3) {
    for (const auto& [audf1, audf3, fast] : {std::tuple{40, 17, true}, {200, 55, true}, {3, 1, false}}) {
        SCOPED_TRACE(audf1);
        SoundBench s;
        QVPokeyRenderer& r = s.Renderer();
        s.bench.Run(kFrameCycles);
        s.bench.Write(SKCTL, 3);
        s.bench.Write(AUDCTL, (uint8)(fast ? 0x64 : 0x04));
        s.bench.Write(AUDF1, (uint8)audf1);
        s.bench.Write(AUDF3, (uint8)audf3);
        s.bench.Write(AUDC1, 0xAF);
        s.bench.Write(AUDC3, 0xA7);
        AudioLogBuffers logs;
        r.SetAudioLog(&logs.log);
        const uint64 logStart = 2 * s.bench.Now64();
        r.SetCallRecording(true);
        ASSERT_TRUE(WriteStimerClearOfFires(s.bench));
        s.bench.Run(8000);
        const uint64 cleared = s.bench.Now64();
        s.bench.Write(AUDCTL, (uint8)(fast ? 0x60 : 0x00));
        s.bench.Run(9000);
        r.SaveState();  // renders up to now

        const uint64 reset = ResetTime(r, s.bench.Now64(), s.bench.Now());
        ASSERT_NE(reset, 0u);
        std::vector<uint64> f1, f3;
        for (uint64 f : s.bench.Fires(0))
            if (f >= reset)
                f1.push_back(f);
        for (uint64 f : s.bench.Fires(2))
            if (f >= reset)
                f3.push_back(f);
        ASSERT_GT(f3.size(), 30u);
        OutputModel model;
        model.AddFires(0, f1);
        model.AddFires(2, f3);
        model.AddLatches(0, f3, reset, cleared);
        model.mChanges.push_back({2 * cleared, 6});
        const uint8 volume[4] = {15, 0, 7, 0};
        // From the timer reset: flip-flops 1, high-pass flip-flops 1.
        const uint64 firstRecord = (2 * reset - logStart + 227) / 228;
        const auto want = model.Sums(logStart + 228 * firstRecord, 2 * s.bench.Now64(), 0x0F, 0x03, volume, 228);
        ASSERT_GE(logs.log.mRecordIndex, firstRecord + want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            for (int ch = 0; ch < 4; ++ch)
                ASSERT_EQ(logs.records[firstRecord + i][ch], want[i][ch]) << "record " << i << " channel " << ch;
        }
    }
}

// A channel at volume 0 keeps advancing its flip-flop; once audible, its output follows the
// flip-flop from the next rendered span on.
TEST(PokeyRendererTiming, SilentChannelsAdvanceAndResync) {
    for (uint8 audf : {37, 90, 200}) {
        SCOPED_TRACE(audf);
        SoundBench s;
        QVPokeyRenderer& r = s.Renderer();
        s.bench.Run(kFrameCycles);
        s.bench.Write(SKCTL, 3);
        s.bench.Write(AUDCTL, 0x40);
        s.bench.Write(AUDF1, audf);
        s.bench.Write(AUDC1, 0xA0);
        r.SetCallRecording(true);
        ASSERT_TRUE(WriteStimerClearOfFires(s.bench));
        s.bench.Run(7001);
        AudioLogBuffers logs;
        r.SetAudioLog(&logs.log);
        const uint64 audible = s.bench.Now64();
        s.bench.Write(AUDC1, 0xA9);
        s.bench.Run(12000);
        r.SaveState();

        // Pure tone: at the switch the flip-flop is 1 XOR the parity of the fires since the
        // timer reset whose output time has come.
        const uint64 reset = ResetTime(r, s.bench.Now64(), s.bench.Now());
        std::vector<uint64> before, after;
        for (uint64 f : s.bench.Fires(0)) {
            if (f >= reset)
                (f + 2 <= audible ? before : after).push_back(f);
        }
        ASSERT_GT(after.size(), 40u);
        ASSERT_GT(before.size(), 20u);
        OutputModel model;
        model.AddFires(0, after);
        const uint8 ff = (uint8)(0x0E | (1 ^ (before.size() & 1)));
        const uint8 volume[4] = {9, 0, 0, 0};
        const auto want = model.Sums(2 * audible, 2 * s.bench.Now64(), ff, 0x03, volume, 228);
        ASSERT_GE(logs.log.mRecordIndex, want.size());
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(logs.records[i][0], want[i][0]) << i;
    }
}

// The output integrates the band-limited steps: non-linear mixing leaks by 0.0060063004 per
// sample and clamps the output (not the integrator) to -0.65 ... 0.5.
TEST(PokeyRendererOutput, NonLinearIntegratorLeaksAndClamps) {
    SoundBench s(false);
    s.bench.Run(kFrameCycles);
    s.out.mLeft.clear();
    for (int ch = 0; ch < 4; ++ch)
        s.bench.Write((uint8)(2 * ch + 1), 0x1F);
    s.bench.Run(kFrameCycles);
    const std::vector<float>& y = s.out.mLeft;
    ASSERT_GT(y.size(), 1000u);
    const float full = s.bench.mTables->mMix[324];
    ASSERT_LT(full, -0.65f);
    // The step's taps settle within 8 samples; from then on the state decays.
    size_t i = 0;
    while (y[i] != -0.65f)
        ++i;
    EXPECT_LT(i, 8u);
    size_t clampedUntil = i;
    while (y[clampedUntil] == -0.65f)
        ++clampedUntil;
    // Unclamped, the decay from `full` reaches -0.65 after ln(0.65 / -full) / ln(1 - c) samples.
    const double keep = 1.0 - 0.0060063004;
    const double expect = std::log(0.65 / -full) / std::log(keep);
    EXPECT_NEAR((double)clampedUntil, expect + 3, 3.0);
    for (size_t k = clampedUntil + 8; k + 1 < 900; ++k)
        ASSERT_NEAR(y[k + 1] / y[k], keep, 1e-5) << k;
}

// A level table that produces a non-number resets the integrator and clears the block.
TEST(PokeyRendererOutput, NonNumbersResetTheIntegrator) {
    SoundBench s;
    s.bench.Run(kFrameCycles);
    const float saved = s.bench.mTables->mMix[81];
    s.bench.mTables->mMix[81] = std::nanf("");
    s.bench.Write(AUDC1, 0x1F);
    s.bench.Run(kFrameCycles);
    const size_t bad = s.out.mLeft.size();
    for (size_t i = bad - s.out.mBlocks.back().count; i < bad; ++i)
        ASSERT_EQ(s.out.mLeft[i], 0.0f);
    s.bench.mTables->mMix[81] = saved;
    s.bench.Write(AUDC1, 0x1E);
    s.bench.Run(kFrameCycles);
    EXPECT_NEAR(s.out.mLeft.back(), -14.0f / 60, 1e-5);
}

// A renderer alone on a scheduler of its own and its own mixing tables, clocked cycle by cycle.
struct RendererBench {
    explicit RendererBench(bool nonLinear = false) {
        QVPokeyFillMixTable(*tables, nonLinear, -1);
        r.Init(&scheduler, tables.get(), nullptr);
    }
    void Run(uint32 cycles) {
        for (uint32 i = 0; i < cycles; ++i) {
            if (++scheduler.mCountdown == 0)
                scheduler.ProcessNextEvent();
        }
    }

    QVScheduler scheduler;
    const std::unique_ptr<QVPokeyTables> tables = std::make_unique<QVPokeyTables>();
    QVPokeyRenderer r;
};

TEST(PokeyRendererBlocks, LongBlocksKeep1520Samples) {
    RendererBench bench;
    QVPokeyRenderer& r = bench.r;
    r.StartBlock();
    for (const auto& [cycles, samples] : {std::pair{42587u, 1520u}, {42588u, 1520u}, {100000u, 1520u}, {2800u, 100u}}) {
        bench.Run(cycles);
        const uint64 block = r.EndBlock(nullptr);
        EXPECT_EQ(block >> 32, samples) << cycles;
        // The next block starts at now, or within one sample of it.
        EXPECT_LT(bench.scheduler.GetTick() - ((uint32)block + 28 * samples), 28u);
        r.StartBlock();
    }
}

// A register program played straight into a renderer for kProgramCycles, ending a block
// whenever the next of blockCycles (in turn) has passed: loud channels with random
// distortions, AUDCTL values and timer periods, and with silences on, stretches of 10 to 15
// frames of silence with serial noise clicks in them.
constexpr uint32 kProgramCycles = 2400000;

std::vector<float> RenderRandomProgram(bool nonLinear, const std::vector<uint32>& blockCycles, bool silenceShortcut,
                                       bool silences) {
    RendererBench bench(nonLinear);
    QVPokeyRenderer& r = bench.r;
    r.SetSilenceShortcut(silenceShortcut);
    r.StartBlock();
    r.SetInitMode(false);

    uint32 seed = 2024;
    auto rnd = [&](uint32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    std::vector<float> samples;
    uint32 nextWrite = 0;
    uint32 nextBlockEnd = blockCycles[0];
    size_t block = 0;
    for (uint32 cycle = 0; cycle < kProgramCycles; ++cycle) {
        if (cycle == nextWrite) {
            const uint32 now = bench.scheduler.GetTick();
            const int ch = (int)rnd(4);
            nextWrite += 1 + rnd(3000);
            const uint32 kind = rnd(200);
            if (kind == 0 && silences) {
                // Volume 0, or volume-only at 0: the non-linear integrator decays to 0 within
                // 8 frames.
                for (int c = 0; c < 4; ++c)
                    r.SetAUDCx(c, (uint8)((rnd(8) << 5) | (rnd(2) ? 0x10 : 0)));
                nextWrite = cycle + kFrameCycles * (10 + rnd(6));
                for (uint32 t = now + rnd(5000); t - now < nextWrite - cycle; t += 1 + rnd(40000))
                    r.AddSerialNoisePulse(t);
            } else if (kind < 40) {
                r.SetAUDCTL((uint8)rnd(256));
            } else if (kind < 80) {
                r.ClearChannelDeferredEvents(ch, now);
                r.SetChannelDeferredEvents(ch, now + 1 + rnd(60), 4 + rnd(300));
            } else {
                // Mostly loud, sometimes volume-only or silent.
                r.SetAUDCx(ch, (uint8)((rnd(8) << 5) | (rnd(6) == 0 ? 0x10 : 0) | (rnd(6) ? 8 + rnd(8) : 0)));
            }
        }
        if (cycle == nextBlockEnd) {
            const uint64 b = r.EndBlock(nullptr);
            samples.insert(samples.end(), r.GetOutputBuffer(), r.GetOutputBuffer() + (b >> 32));
            r.StartBlock();
            nextBlockEnd += blockCycles[++block % blockCycles.size()];
        }
        bench.Run(1);
    }
    return samples;
}

// Where the blocks end does not change the samples: the tails of the steps carry into the next
// block and the integrator runs on, so blocks of any length (none, fewer samples than a step
// spans, not a multiple of four) join into the samples of frame-long blocks, bit for bit. The
// channels are loud, so the non-linear output is clamped at times. (Serial noise clicks are
// placed from the block's end, and the integrator is cleared at a block end once below 1e-20,
// so neither silences nor clicks take part here.)
TEST(PokeyRendererBlocks, SamplesDoNotDependOnWhereBlocksEnd) {
    const std::vector<uint32> odd = {5, 28, 29, 55, 56, 57, 28 * 3 + 1, 28 * 5 + 27, 28 * 7, 28 * 9 + 3, 700, 2813};
    for (const bool nonLinear : {false, true}) {
        SCOPED_TRACE(nonLinear ? "non-linear" : "linear");
        const std::vector<float> frames = RenderRandomProgram(nonLinear, {kFrameCycles}, true, false);
        const std::vector<float> split = RenderRandomProgram(nonLinear, odd, true, false);
        ASSERT_GT(frames.size(), kProgramCycles / 28 - kFrameCycles / 28);
        ASSERT_GT(split.size(), kProgramCycles / 28 - 3000 / 28);
        const size_t n = std::min(frames.size(), split.size());
        size_t differing = 0, loud = 0, clamped = 0;
        for (size_t i = 0; i < n; ++i) {
            differing += memcmp(&frames[i], &split[i], sizeof(float)) != 0;
            loud += std::fabs(frames[i]) > 0.05f;
            clamped += frames[i] == -0.65f || frames[i] == 0.5f;
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_GT(loud, n / 4);
        if (nonLinear) {
            EXPECT_GT(clamped, 100u);
        }
    }
}

// The block end clamps and clears 8 samples a vector where AVX2 is enabled: the samples are
// those of the 4-sample form, bit for bit, on blocks whose lengths leave every remainder of 16
// (and frame-long ones), with the non-linear output clamped at times.
TEST(PokeyRendererBlocks, WideClampSoundsAsTheNarrowForm) {
    constexpr long kWide = kKQCPUExtAVX | kKQCPUExtAVX2;
    if ((CPUCheckForExtensions() & kWide) != kWide)
        GTEST_SKIP() << "no AVX2";
    std::vector<uint32> blocks = {kFrameCycles};
    for (uint32 samples = 1; samples <= 40; ++samples)
        blocks.push_back(28 * samples + samples % 28);
    const long saved = g_lCPUExtensionsEnabled;
    std::vector<float> rendered[2];
    for (const bool wide : {false, true}) {
        CPUEnableExtensions(wide ? CPUCheckForExtensions() : 0);
        rendered[wide] = RenderRandomProgram(true, blocks, true, false);
    }
    CPUEnableExtensions(saved);
    ASSERT_EQ(rendered[0].size(), rendered[1].size());
    size_t differing = 0, clamped = 0;
    for (size_t i = 0; i < rendered[0].size(); ++i) {
        differing += memcmp(&rendered[0][i], &rendered[1][i], sizeof(float)) != 0;
        clamped += rendered[0][i] == -0.65f || rendered[0][i] == 0.5f;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(clamped, 100u);
}

// Blocks of silence (the integrator at 0, no step in the block or carried into it) skip the
// integration; the samples are those of the plain path, with serial noise clicks in the
// silences, on frame-long blocks and on blocks of odd lengths.
TEST(PokeyRendererBlocks, SilentBlocksSoundAsThePlainPath) {
    for (const std::vector<uint32>& blocks : {std::vector<uint32>{kFrameCycles}, std::vector<uint32>{29, 5, 28 * 9 + 3, 2813}}) {
        const std::vector<float> shortcut = RenderRandomProgram(true, blocks, true, true);
        const std::vector<float> plain = RenderRandomProgram(true, blocks, false, true);
        ASSERT_EQ(shortcut.size(), plain.size());
        size_t differing = 0, silent = 0, clicks = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            differing += memcmp(&shortcut[i], &plain[i], sizeof(float)) != 0;
            silent += plain[i] == 0.0f;
            clicks += std::fabs(plain[i]) == 0.12f;
        }
        EXPECT_EQ(differing, 0u) << blocks.size();
        // A good part of the run is exact silence, with clicks in it.
        EXPECT_GT(silent, plain.size() / 20);
        EXPECT_GT(clicks, 3u);
    }
}

// A step in the last cycles of a block, past its last sample, lies wholly in the tail the next
// block carries: the silent block before it stays 0, the next one is not taken for silence.
TEST(PokeyRendererBlocks, AStepInTheTailEndsTheSilence) {
    std::vector<float> blocks[2];
    for (const bool shortcut : {true, false}) {
        RendererBench bench;
        QVPokeyRenderer& r = bench.r;
        r.SetSilenceShortcut(shortcut);
        auto endBlock = [&] {
            const uint64 b = r.EndBlock(nullptr);
            std::vector<float>& out = blocks[shortcut ? 0 : 1];
            out.insert(out.end(), r.GetOutputBuffer(), r.GetOutputBuffer() + (b >> 32));
            r.StartBlock();
            return (uint32)(b >> 32);
        };
        r.StartBlock();
        bench.Run(28 * 30);
        ASSERT_EQ(endBlock(), 30u);
        bench.Run(28 * 100 + 10);
        r.SetAUDCx(0, 0x1F);  // volume-only 15: the level steps at once
        bench.Run(10);
        ASSERT_EQ(endBlock(), 100u);
        bench.Run(28 * 50);
        ASSERT_EQ(endBlock(), 50u);
    }
    ASSERT_EQ(blocks[0].size(), 180u);
    for (size_t i = 0; i < 130; ++i)
        ASSERT_EQ(blocks[1][i], 0.0f) << i;
    EXPECT_NEAR(blocks[1].back(), -15.0f / 60, 1e-5);
    EXPECT_EQ(memcmp(blocks[0].data(), blocks[1].data(), sizeof(float) * 180), 0);
}

// A stretch without a block end is rendered in spans of at most 49,152 cycles: rendering
// 300,000 cycles at a time gives, half-cycle for half-cycle, the channel outputs of rendering
// frame by frame (the audio log spreads every output change over records of one scan line),
// and the same counters and flip-flops.
TEST(PokeyRendererBlocks, LongStretchesRenderLikeFrames) {
    constexpr uint32 kTotal = 900000;
    constexpr uint32 kRecords = kTotal / 114 + 2;
    struct Rendered {
        std::vector<uint32> sums;
        uint32 records;
        QVSaveStatePokeyRenderer state;
    };
    auto render = [&](uint8 audctl, uint32 chunk) {
        RendererBench bench;
        QVPokeyRenderer& r = bench.r;
        r.StartBlock();
        Rendered out;
        out.sums.assign(4 * kRecords, 0);
        QVPokeyAudioLog log;
        log.mpChannelSums = reinterpret_cast<uint32(*)[4]>(out.sums.data());
        log.mMaxRecords = kRecords;
        log.mCyclesPerRecord = 114;
        r.SetAudioLog(&log);

        // Noise, the 4-bit counter, the 5-bit gate on a toggle and on noise, all audible.
        r.SetInitMode(false);
        r.SetAUDCTL(audctl);
        const uint8 audc[4] = {0x8F, 0xCF, 0x2F, 0x0F};
        const uint32 periods[4] = {7, 13, 29, 101};
        for (int ch = 0; ch < 4; ++ch) {
            r.SetAUDCx(ch, audc[ch]);
            r.SetChannelDeferredEvents(ch, bench.scheduler.GetTick() + 10 + (uint32)ch, periods[ch]);
        }
        for (uint32 done = 0; done < kTotal;) {
            const uint32 step = std::min(chunk, kTotal - done);
            bench.Run(step);
            done += step;
            r.EndBlock(nullptr);
            r.StartBlock();
        }
        out.state = r.SaveState();
        out.records = log.mRecordIndex;
        r.SetAudioLog(nullptr);
        return out;
    };

    for (uint8 audctl : {0x00, 0x84}) {
        SCOPED_TRACE(audctl);
        const Rendered frames = render(audctl, 262 * 114);
        const Rendered long_ = render(audctl, 300000);
        ASSERT_GE(frames.records, kTotal / 114);
        EXPECT_EQ(long_.records, frames.records);
        EXPECT_TRUE(long_.sums == frames.sums);
        // Every channel was high for a good part of the time.
        for (int ch = 0; ch < 4; ++ch) {
            uint64 total = 0;
            for (uint32 k = 0; k < frames.records; ++k)
                total += frames.sums[4 * k + ch];
            EXPECT_GT(total, 15u * 2 * kTotal / 5) << ch;
        }
        EXPECT_EQ(long_.state.mPoly4Offset, frames.state.mPoly4Offset);
        EXPECT_EQ(long_.state.mPoly5Offset, frames.state.mPoly5Offset);
        EXPECT_EQ(long_.state.mPoly9Offset, frames.state.mPoly9Offset);
        EXPECT_EQ(long_.state.mPoly17Offset, frames.state.mPoly17Offset);
        EXPECT_EQ(long_.state.mOutputFlipFlops, frames.state.mOutputFlipFlops);
    }
}

// Serial noise: clicks of 0.12 alternating in sign at the pulses' samples, outside the
// integrator.
TEST(PokeyRendererOutput, SerialNoiseClicksAlternate) {
    SoundBench s;
    s.bench.Run(kFrameCycles);
    s.out.mLeft.clear();
    s.bench.Write(SKCTL, 0x13);
    s.bench.mPokey->ReceiveSIOByte(0x55, 940, false, false, false, false);
    s.bench.Run(kFrameCycles);
    std::vector<float> clicks;
    for (float v : s.out.mLeft) {
        if (v != 0)
            clicks.push_back(v);
    }
    ASSERT_EQ(clicks.size(), 10u);
    for (size_t i = 0; i < clicks.size(); ++i)
        EXPECT_FLOAT_EQ(clicks[i], i & 1 ? -0.12f : 0.12f);
}

// Without the speaker filter the console speaker is a pair of edges of the speaker level, and
// the cassette line an edge of its change over 60; each edge splits between two samples.
TEST(PokeyRendererOutput, SpeakerAndCassetteLineAreEdges) {
    SoundBench s;
    s.out.mbUseEdgePlayer = true;
    s.bench.Run(kFrameCycles);
    s.out.mEdges.clear();
    s.bench.Run(1000);
    s.bench.mPokey->SetSpeaker(true);
    s.bench.Run(2814);  // 100.5 samples later
    s.bench.mPokey->SetSpeaker(false);
    s.bench.mPokey->SetAudioLine2(30);
    s.bench.Run(kFrameCycles);
    const float level = s.bench.mTables->mSpeakerLevel;
    ASSERT_NE(level, 0.0f);

    // Clusters of non-zero steps: their sums and centres.
    std::vector<std::pair<double, double>> edges;  // (sum, weighted position)
    for (size_t i = 0; i < s.out.mEdges.size(); ++i) {
        const float v = s.out.mEdges[i];
        if (v == 0)
            continue;
        if (edges.empty() || i > (size_t)(edges.back().second / edges.back().first) + 2)
            edges.push_back({0, 0});
        edges.back().first += v;
        edges.back().second += v * (double)i;
    }
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_NEAR(edges[0].first, -level, 1e-6);
    EXPECT_NEAR(edges[1].first, level + 0.5, 1e-6);
    const double on = edges[0].second / edges[0].first;
    const double off = edges[1].second / edges[1].first;
    EXPECT_NEAR(off - on, 100.5, 1e-3);
}

// Saving renders up to now; loading the record elsewhere and saving again gives the same
// record, and both machines go on reporting the same positions.
TEST(PokeyRendererState, RunningModeRoundTrips) {
    SoundBench a;
    a.bench.Write(SKCTL, 3);
    a.bench.Write(AUDCTL, 0x40);
    a.bench.Write(AUDF1, 5);
    a.bench.Write(AUDC1, 0xAF);
    a.bench.Run(12345);
    const QVSaveStatePokeyRenderer saved = a.Renderer().SaveState();

    SoundBench b;
    b.bench.Run(777);
    b.bench.Write(SKCTL, 3);
    b.Renderer().LoadState(saved);
    const QVSaveStatePokeyRenderer again = b.Renderer().SaveState();
    EXPECT_EQ(again.mPoly4Offset, saved.mPoly4Offset);
    EXPECT_EQ(again.mPoly5Offset, saved.mPoly5Offset);
    EXPECT_EQ(again.mPoly9Offset, saved.mPoly9Offset);
    EXPECT_EQ(again.mPoly17Offset, saved.mPoly17Offset);
    EXPECT_EQ(again.mOutputFlipFlops, saved.mOutputFlipFlops);

    a.bench.Run(1000);
    b.bench.Run(1000);
    const QVSaveStatePokeyRenderer la = a.Renderer().SaveState(), lb = b.Renderer().SaveState();
    EXPECT_EQ(la.mPoly4Offset, lb.mPoly4Offset);
    EXPECT_EQ(la.mPoly5Offset, lb.mPoly5Offset);
    EXPECT_EQ(la.mPoly9Offset, lb.mPoly9Offset);
    EXPECT_EQ(la.mPoly17Offset, lb.mPoly17Offset);
}

// Silent channels (volume 0, volume-only, muted) may be rendered from their rules without
// listing every fire; with fire recording on every fire is listed. A random register program
// (distortions, 9-bit counter, joined pairs, high-pass, 1.79 MHz clocks, init mode, STIMER,
// channels muted and unmuted, IRQs enabling timer events) must sound the same both ways, sample
// for sample.
TEST(PokeyRendererOutput, SilentChannelsSoundAsWithEveryFireListed) {
    for (const bool linear : {true, false}) {
        SoundBench listed(linear), lazy(linear);
        lazy.Renderer().SetFireRecording(false);
        uint32 seed = linear ? 12345u : 777u;
        auto rnd = [&](uint32 n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        auto both = [&](auto&& f) {
            f(listed);
            f(lazy);
        };
        both([](SoundBench& b) { b.bench.Write(SKCTL, 3); });
        for (int step = 0; step < 3000; ++step) {
            const uint32 kind = rnd(20);
            const uint8 ch = (uint8)rnd(4);
            uint8 value = (uint8)rnd(256);
            uint8 address;
            if (kind < 6) {
                address = (uint8)(ch * 2);
            } else if (kind < 13) {
                address = (uint8)(ch * 2 + 1);
                // Mostly silent or volume-only, sometimes audible.
                const uint32 v = rnd(4);
                value = (uint8)((value & 0xE0) | (v == 0 ? 0 : v == 1 ? 0x10 | (value & 15) : value & 15));
            } else if (kind < 15) {
                address = AUDCTL;
            } else if (kind == 15) {
                address = SKCTL;
                value = rnd(4) ? 3 : 0;
            } else if (kind == 16) {
                address = STIMER;
            } else if (kind == 17) {
                address = 14;  // IRQEN
                value &= 0x07;
            } else {
                const bool on = rnd(2) != 0;
                both([&](SoundBench& b) { b.bench.mPokey->SetChannelEnabled(ch, on); });
                address = 0xFF;
            }
            if (address != 0xFF)
                both([&](SoundBench& b) { b.bench.Write(address, value); });
            const uint32 wait = rnd(8) ? rnd(400) : rnd(40000);
            both([&](SoundBench& b) { b.bench.Run(wait); });
        }
        both([](SoundBench& b) { b.bench.Run(kFrameCycles); });

        ASSERT_EQ(listed.out.mLeft.size(), lazy.out.mLeft.size());
        ASSERT_GT(listed.out.mLeft.size(), 100000u);
        size_t differing = 0, nonZero = 0;
        for (size_t i = 0; i < listed.out.mLeft.size(); ++i) {
            differing += memcmp(&listed.out.mLeft[i], &lazy.out.mLeft[i], sizeof(float)) != 0;
            nonZero += listed.out.mLeft[i] != 0.0f;
        }
        EXPECT_EQ(differing, 0u) << (linear ? "linear" : "non-linear");
        EXPECT_GT(nonZero, listed.out.mLeft.size() / 4);
    }
}

}  // namespace pokey_renderer_test
