// The renderer's sound, rendered without the machine into WAV files and analysed in python
// (audio_models.py): tone frequencies against the public formula, the repeat lengths of the
// polynomial distortions, and the band-limited steps against an ideal square wave.
#include "audiotestutil.h"
#include "pokeybench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace pokey_sound_test {

constexpr uint8 AUDF1 = 0, AUDC1 = 1, AUDCTL = 8, SKCTL = 15;
constexpr uint32 kFrameCycles = 262 * 114;
constexpr double kMachineClock = 1789772.5;
constexpr uint32 kMixRate = 63920;

// One channel playing from a frame start, linear mixing; returns the blocks from the second
// frame on (the first holds the start).
struct ChannelRender {
    ChannelRender(uint8 audctl, uint8 audf, uint8 audc, uint32 frames) {
        bench.mPokey->Init(&bench.mMachine, &bench.mScheduler, &out, bench.mTables.get());
        bench.mPokey->SetNonlinearMixingEnabled(false);
        bench.mPokey->GetRenderer().SetFireRecording(true);
        bench.Write(SKCTL, 3);
        bench.Write(AUDCTL, audctl);
        bench.Write(AUDF1, audf);
        bench.Write(AUDC1, audc);
        bench.Run(kFrameCycles - bench.Now64() % kFrameCycles);
        out.mLeft.clear();
        out.mBlocks.clear();
        bench.Fires(0);
        bench.Run((uint64)frames * kFrameCycles);
    }

    PokeyBench bench;
    CaptureAudioOutput out;
};

std::string AnalyseSlice(const std::vector<float>& samples, size_t start, size_t count, const std::string& command) {
    QVTestTempDir dir("pokeysound");
    const std::string wav = dir / "out.wav";
    WriteTestFloatWav(wav, std::vector<float>(samples.begin() + start, samples.begin() + start + count), kMixRate);
    return RunAudioModel(command + " " + wav + " 0");
}

// A pure tone peaks at the public formula's frequency: the input clock over 2 (AUDF + 1), or
// over 2 (AUDF + 4) at 1.79 MHz.
TEST(PokeySound, PureTonePeaksAtTheFormulaFrequency) {
    const struct {
        uint8 audctl, audf;
        double hz;
    } cases[] = {
        {0x00, 30, kMachineClock / 28 / (2 * 31)},
        {0x40, 200, kMachineClock / (2 * 204)},
        {0x01, 10, kMachineClock / 114 / (2 * 11)},
        {0x40, 60, kMachineClock / (2 * 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        ChannelRender r(c.audctl, c.audf, 0xA8, 40);
        ASSERT_GT(r.out.mLeft.size(), 40000u);
        const std::string peak = AnalyseSlice(r.out.mLeft, 0, r.out.mLeft.size(), "peak");
        // 40 frames of 1/60 s: bins of 1.5 Hz, interpolated.
        EXPECT_NEAR(std::atof(peak.c_str()), c.hz, 0.3) << peak;
    }
}

// On the 64 kHz clock a timer period P is a whole number of samples. Distortion $Cx (the
// 4-bit counter) repeats every 15 P when gcd(P, 15) = 1 and holds still when 15 divides P;
// $2x (the 5-bit counter gating a toggle) repeats every 62 P when gcd(P, 31) = 1.
TEST(PokeySound, DistortionsRepeatWithTheirCounters) {
    const struct {
        uint8 audc, audf;
        const char* period;
    } cases[] = {
        {0xC8, 6, "105"},     // P = 7 samples
        {0xC8, 1, "30"},      // P = 2
        {0xC8, 14, "silent"}, // P = 15
        {0xC8, 29, "silent"}, // P = 30
        {0x28, 4, "310"},     // P = 5
        {0x28, 1, "124"},     // P = 2
        {0xA8, 4, "10"},      // pure tone: 2 P
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        ChannelRender r(0x00, c.audf, c.audc, 12);
        EXPECT_EQ(AnalyseSlice(r.out.mLeft, 1000, 8000, "period"), c.period);
    }
}

// The band-limited steps against an ideal square wave built at half-cycle resolution from the
// fire times and decimated by 56 in python: the spectra agree below 15 kHz.
TEST(PokeySound, BandLimitedStepsMatchAnIdealSquare) {
    // Fundamentals of 3,455 Hz and 8,605 Hz: the first has three harmonics in the band.
    for (uint8 audf : {255, 100}) {
        SCOPED_TRACE(audf);
        ChannelRender r(0x40, audf, 0xAF, 20);
        const std::vector<uint64> fires = r.bench.Fires(0);
        const uint64 first = r.out.mBlocks.front().timestamp;
        QVTestTempDir dir("pokeyideal");
        const std::string wav = dir / "out.wav";
        const std::string events = dir / "events.txt";
        WriteTestFloatWav(wav, r.out.mLeft, kMixRate);
        {
            // The output changes 2 cycles after each underflow; a tone alternates between the
            // channel's two levels (the starting polarity does not change the spectrum).
            std::ofstream f(events);
            float level = 0;
            for (uint64 t : fires) {
                if (t + 2 < first)
                    continue;
                level = level == 0 ? -0.25f : 0.0f;
                f << 2 * (t + 2 - first) << " " << level << "\n";
            }
        }
        EXPECT_EQ(RunAudioModel("ideal " + wav + " " + events), "ok");
    }
}

}  // namespace pokey_sound_test
