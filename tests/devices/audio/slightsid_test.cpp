// The SlightSID: its registers on the bus, lazy catching up, the oscillators and mixing against
// a python model, pitch against Fout = Fn x Fclk / 2^24, envelope times against the 6581 data
// sheet, the filter's coefficients against scipy, voice 3 off, the status dump and the device.
#include "soundtesthelpers.h"

#include <devices/audio/slightsid.h>
#include <machine/simulator.h>

#include <cmath>
#include <fstream>
#include <span>

namespace slightsid_test {

// The scheduler, mixer and bus are declared ahead of mSID, which is given pointers to them, so
// they are destroyed after it. Keep that order when adding members.
struct SIDBench {
    SIDBench() {
        // The chip is attached at a nonzero tick, so code that confuses the absolute tick with the
        // time since reset shows up; mStart holds the difference.
        SoundTestRun(mScheduler, 1234);
        mSID.Init(mBus.Memory(), &mScheduler, &mMixer);
        mStart = mScheduler.GetTick();
    }

    void Write(uint32 reg, uint8 value) { mBus.Write((uint16)(0xD500 + reg), value); }
    void Run(uint64 cycles) { SoundTestRun(mScheduler, cycles); }
    // The SID cycles run since the cold reset.
    uint32 SIDCycles() const { return (uint32)((uint64)(mScheduler.GetTick() - mStart) * 5 / 9); }

    // Runs and collects samples until count are gathered, draining the buffer through the mixer.
    std::vector<float> Capture(uint32 count) {
        std::vector<float> out;
        while (out.size() < count) {
            Run(28 * 500);
            // The chip runs lazily, so without this call the buffer would lack the cycles just
            // run.
            mSID.CatchUp();
            const uint32 n = mSID.GetBufferedSampleCount();
            const float* s = mSID.GetBufferedSamples();
            // Copied before Mix(), which consumes the buffer.
            out.insert(out.end(), s, s + n);
            const std::vector<float> mixed = mMixer.Mix(0, n);
            for (uint32 i = 0; i < n; ++i)
                EXPECT_EQ(mixed[i], s[i]);
        }
        // Surplus samples of the last pass are dropped, so a second Capture() may start a little
        // after the end of the first.
        out.resize(count);
        return out;
    }

    QVScheduler mScheduler;
    SoundTestMixer mMixer;
    SoundTestBus mBus;
    QVSlightSIDEmulator mSID;
    uint32 mStart = 0;
};

TEST(SlightSID, RegistersOnTheBusAndLazyCatchUp) {
    SIDBench b;
    EXPECT_EQ(b.mBus.Read(0xD519), 0x33);
    EXPECT_EQ(b.mBus.Read(0xD500), 0x33);
    EXPECT_EQ(b.mBus.Read(0xD520), 0xEE);  // the cartridge area below
    // Offset $20 is just past the registers, so the write lands in the layer below. The one to $19
    // further down must not, and the count stays at 1.
    b.Write(0x20, 1);
    EXPECT_EQ(b.mBus.mWritesBelow.size(), 1u);
    b.Write(0x19, 1);  // accepted and ignored
    EXPECT_TRUE(b.mBus.mWritesBelow.size() == 1u);

    b.Run(28 * 100);
    b.Write(0x00, 0x12);
    // Read without CatchUp(): the changed register value alone must have advanced the chip. 2,800
    // cycles at 28 a sample give 100 samples, less one for the starting phase.
    const uint32 n = b.mSID.GetBufferedSampleCount();
    EXPECT_GE(n, 99u);
    b.Run(28 * 100);
    b.Write(0x00, 0x12);  // unchanged: the chip does not advance
    EXPECT_EQ(b.mSID.GetBufferedSampleCount(), n);
    // A new value catches up over the whole second run, including the part the unchanged write
    // left pending.
    b.Write(0x00, 0x13);
    EXPECT_GE(b.mSID.GetBufferedSampleCount(), n + 99);
}

// Waveform combinations of one voice through the direct path, from the cold reset, against the
// python model sample by sample.
TEST(SlightSID, VoicesMatchThePythonModel) {
    // The writes are applied in list order. Each voice gets its frequency and sustain before its
    // control register opens the gate. In the ring and sync cases registers 14 and 15 set voice 3,
    // which modulates voice 1.
    struct Case {
        const char* name;
        std::vector<std::pair<uint32, uint8>> regs;
    } cases[] = {
        {"saw and pulse", {{0, 0x00}, {1, 0x31}, {2, 0x00}, {3, 0x08}, {6, 0xF0}, {4, 0x61}}},
        {"triangle ring", {{0, 0x00}, {1, 0x21}, {14, 0x00}, {15, 0x47}, {6, 0xF0}, {4, 0x15}}},
        {"triangle", {{0, 0x55}, {1, 0x45}, {6, 0xF0}, {4, 0x11}}},
        {"noise", {{0, 0x00}, {1, 0x90}, {6, 0xF0}, {4, 0x81}}},
        {"sync saw", {{0, 0x00}, {1, 0x31}, {14, 0x00}, {15, 0x1A}, {6, 0xF0}, {4, 0x23}}},
        {"three voices", {{0, 0x00}, {1, 0x31}, {6, 0xF0}, {4, 0x21}, {7, 0x80}, {8, 0x17}, {13, 0xF0},
                          {11, 0x41}, {9, 0x00}, {10, 0x06}, {14, 0x33}, {15, 0x09}, {20, 0xF0}, {18, 0x11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SIDBench b;
        QVTestTempDir dir("sidvoice");
        std::ofstream f(dir / "sid.txt");
        f.precision(10);
        // No cycles have run yet, so the script records this write at SID cycle 0.
        b.Write(24, 0x0F);
        f << "write 0 24 15\n";
        b.Run(100);
        for (const auto& [reg, value] : c.regs) {
            // An odd spacing puts the writes at varied points within a 28-cycle sample. The first
            // one comes after 100 + 37 = 137 machine cycles, logged as 137 x 5 / 9 = 76 SID
            // cycles.
            b.Run(37);
            b.Write(reg, value);
            f << "write " << b.SIDCycles() << ' ' << reg << ' ' << (int)value << '\n';
        }
        const std::vector<float> got = b.Capture(3000);
        f << "gain " << 15 * QVSlightSIDEmulator::kGainPerVolumeStep << "\ngot";
        for (float v : got)
            f << ' ' << v;
        f << '\n';
        // Closing flushes the script before the model opens it.
        f.close();
        EXPECT_EQ(RunSoundModel("sidvoice " + dir / "sid.txt"), "ok");
    }
}

// A voice's pitch: Fout = Fn x Fclk / 2^24 with Fclk = 1,789,772.5 / 1.8 Hz.
TEST(SlightSID, PitchFollowsTheFrequencyRegister) {
    // Sawtooth, triangle and pulse in turn. $1D01 is 7,425, and 7,425 x 994,318 / 2^24 gives
    // 440.05 Hz.
    const struct {
        uint16 fn;
        uint8 control;
    } cases[] = {{0x1D01, 0x21}, {0x0C00, 0x11}, {0x5000, 0x41}};
    for (const auto& c : cases) {
        SIDBench b;
        b.Write(24, 0x0F);
        b.Write(0, (uint8)c.fn);
        b.Write(1, (uint8)(c.fn >> 8));
        // Pulse width $800 of $1000, a square wave; it matters just to the $41 case.
        b.Write(3, 0x08);
        b.Write(6, 0xF0);
        b.Write(4, c.control);
        // Skips 56,000 cycles, about 31 ms, so the attack is over and the level constant before
        // measuring.
        b.Capture(2000);
        // One second of sound: 1,789,772.5 / 28 = 63,920.4 samples.
        const std::vector<float> s = b.Capture(63920);
        QVTestTempDir dir("sidfreq");
        std::ofstream f(dir / "s.txt");
        f.precision(9);
        for (float v : s)
            f << v << '\n';
        f.close();
        const double want = c.fn * (1789772.5 / 1.8) / 16777216.0;
        const double got = std::stod(RunSoundModel("sidfreq " + dir / "s.txt"));
        EXPECT_NEAR(got, want, 0.1) << c.fn;
    }
}

// Attack and release times of every rate against the data sheet (full scale at 1 MHz). The
// data sheet rounds: rate 0 measures 2.3 ms for its 2 ms, 6.8 ms for its 6 ms; the others agree
// within 3%.
TEST(SlightSID, EnvelopeTimesMatchTheDataSheet) {
    const double attackMs[16] = {2, 8, 16, 24, 38, 56, 68, 80, 100, 250, 500, 800, 1000, 3000, 5000, 8000};
    const double releaseMs[16] = {6,   24,  48,   72,   114,  168,  204,   240,
                                  300, 750, 1500, 2400, 3000, 9000, 15000, 24000};
    // Times three voices at once, one rate per voice, and fills ms with the time from the gate
    // change until the level reaches 255 (attack) or 0 (release).
    const auto measure = [](const uint8 rates[3], bool release, double ms[3]) {
        SIDBench b;
        for (uint32 v = 0; v < 3; ++v) {
            b.Write(7 * v + 5, release ? 0x00 : (uint8)(rates[v] << 4));
            b.Write(7 * v + 6, (uint8)(0xF0 | (release ? rates[v] : 0)));
            b.Write(7 * v + 4, 0x01);
        }
        if (release) {
            // About 11 ms, enough for attack rate 0 to reach 255; sustain 15 then holds it there,
            // so the release starts from full scale.
            b.Run(20000);
            for (uint32 v = 0; v < 3; ++v)
                b.Write(7 * v + 4, 0x00);
        }
        const uint32 t0 = b.mScheduler.GetTick();
        int left = 3;
        // Negative means not finished yet. The end level persists, so without this mark a voice
        // would be counted again on later passes.
        for (double& m : std::span(ms, 3))
            m = -1;
        // The step bounds the error: 16 cycles are 9 us, while 1,024 are 0.57 ms, used once about
        // 100 ms have passed.
        while (left) {
            // Fine steps while the short rates may end, coarse ones later.
            b.Run(b.mScheduler.GetTick() - t0 < 180000 ? 16 : 1024);
            b.mSID.CatchUp();
            for (uint32 v = 0; v < 3; ++v) {
                const uint8 level = b.mSID.GetVoice(v).mEnvelopeLevel;
                if (ms[v] < 0 && level == (release ? 0 : 255)) {
                    ms[v] = (b.mScheduler.GetTick() - t0) / 1789772.5 * 1000.0;
                    --left;
                }
            }
            // Hands over the samples on each pass, as the slow rates run for seconds.
            b.mMixer.Mix(0, b.mSID.GetBufferedSampleCount());
        }
    };
    // Rates of similar length share a group, since a run lasts until its slowest voice ends. Rate
    // 15 fills all three places because measure() needs three.
    const uint8 attackGroups[][3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}, {12, 13, 14}, {15, 15, 15}};
    for (const auto& g : attackGroups) {
        double ms[3];
        measure(g, false, ms);
        for (uint32 v = 0; v < 3; ++v)
            EXPECT_NEAR(ms[v] / attackMs[g[v]], 1.0, g[v] ? 0.03 : 0.2) << "attack " << (int)g[v];
    }
    // Rates 12 to 15, 3 to 24 seconds long, are not measured for release.
    const uint8 releaseGroups[][3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}};
    for (const auto& g : releaseGroups) {
        double ms[3];
        measure(g, true, ms);
        for (uint32 v = 0; v < 3; ++v)
            EXPECT_NEAR(ms[v] / releaseMs[g[v]], 1.0, g[v] ? 0.03 : 0.2) << "release " << (int)g[v];
    }
}

TEST(SlightSID, FilterCoefficientsMatchScipy) {
    // Values for registers 21 to 24: cutoff low 3 bits, cutoff high 8 bits, resonance in the high
    // nibble, then mode and volume. {7, $FF} is the top cutoff, 2,047.
    const uint8 cases[][4] = {
        {0, 0, 0x00, 0x1F}, {7, 0xFF, 0x00, 0x1F}, {3, 0x40, 0xF0, 0x1F}, {5, 0x80, 0x80, 0x2F},
        {1, 0x20, 0x40, 0x4F}, {0, 0xC0, 0xF0, 0x5F}, {2, 0x10, 0x30, 0x7F}, {4, 0x08, 0xA0, 0x3F},
    };
    QVTestTempDir dir("sidbiquad");
    std::ofstream f(dir / "b.txt");
    f.precision(9);
    for (const auto& c : cases) {
        SIDBench b;
        for (uint32 i = 0; i < 4; ++i)
            b.Write(21 + i, c[i]);
        // No cycles run after the writes, so the coefficients must be current without the chip
        // advancing.
        const QVSlightSIDFilterCoefficients& k = b.mSID.GetFilterCoefficients();
        f << (int)c[0] << ' ' << (int)c[1] << ' ' << (int)c[2] << ' ' << (int)c[3] << ' ' << k.mB0 << ' ' << k.mB1
          << ' ' << k.mB2 << ' ' << k.mA1 << ' ' << k.mA2 << '\n';
    }
    f.close();
    EXPECT_EQ(RunSoundModel("biquad " + dir / "b.txt"), "ok");
}

// Register 24 bit 7 takes voice 3 off the direct path; voices 1 and 2 play on.
TEST(SlightSID, Voice3Off) {
    // Returns the sum of squared samples. Bit v of gates opens voice v + 1, so 4 is voice 3 alone
    // and 3 is voices 1 and 2.
    const auto play = [](uint8 mode, uint8 gates) {
        SIDBench b;
        b.Write(24, mode);
        for (uint32 v = 0; v < 3; ++v) {
            b.Write(7 * v + 1, (uint8)(0x10 + 0x11 * v));
            b.Write(7 * v + 6, 0xF0);
            b.Write(7 * v + 4, (gates >> v) & 1 ? 0x21 : 0x20);
        }
        const std::vector<float> s = b.Capture(4000);
        double energy = 0;
        for (float v : s)
            energy += (double)v * v;
        return energy;
    };
    EXPECT_EQ(play(0x8F, 4), 0.0);
    // The same voice with bit 7 clear, proving that the silence above comes from that bit.
    EXPECT_GT(play(0x0F, 4), 1.0);
    EXPECT_GT(play(0x8F, 3), 1.0);
    EXPECT_EQ(play(0x00, 7), 0.0);  // volume 0
}

TEST(SlightSID, StatusDumpAndDevice) {
    SIDBench b;
    b.Write(0, 0x34);
    b.Write(1, 0x12);
    b.Write(5, 0x29);
    b.Write(6, 0x4A);
    b.Write(4, 0x51);
    b.Write(18, 0xC0);
    // About 1.5 s, past attack 2 and decay 9, so the voice has settled in sustain.
    b.Run(2700000);
    b.mSID.CatchUp();
    SoundTestConsole console;
    b.mSID.DumpStatus(console);
    ASSERT_EQ(console.mLines.size(), 4u);
    EXPECT_EQ(console.mLines[0], "CH  Freq  Phase   Wfrm  ADSR  Env-M");
    const QVSlightSIDEmulator::Voice& v = b.mSID.GetVoice(0);
    char line[64];
    // The phase is printed as the top 24 bits of mPhase. No cycles run between the dump and this
    // read, so both show the same state.
    snprintf(line, sizeof line, " 1  1234  %06X   P T  294A  %02X-S", v.mPhase >> 8, v.mEnvelopeLevel);
    EXPECT_EQ(console.mLines[1], line);
    EXPECT_EQ(v.mEnvelopeLevel, 0x44);  // sustain 4 x 17
    EXPECT_EQ(console.mLines[3], " 3  0000  000000  NP    0000  00-R");

    kqrefptr<QVDeviceSlightSID> dev(new QVDeviceSlightSID);
    SoundTestBus bus;
    QVScheduler scheduler;
    SoundTestMixer mixer;
    dev->InitMemMap(bus.Memory());
    dev->InitScheduling(&scheduler, nullptr);
    dev->InitAudioOutput(&mixer);
    dev->Init();
    EXPECT_EQ(dev->AsInterface(kQVDeviceIID_SlightSID), &dev->GetEngine());
    EXPECT_NE(dev->AsInterface(kQVDeviceIID_Diagnostics), nullptr);
    uint32 start = 0, end = 0;
    // The end is exclusive and the range covers the whole page, although $D520 read through to the
    // layer below in the bus test.
    EXPECT_TRUE(dev->GetMappedRange(0, start, end));
    EXPECT_EQ(start, 0xD500u);
    EXPECT_EQ(end, 0xD600u);
    EXPECT_EQ(bus.Read(0xD510), 0x33);
    EXPECT_EQ(mixer.mSources.size(), 1u);
    // Must come before the end of the scope: dev is declared first, so it outlives the bus,
    // scheduler and mixer it was attached to.
    dev->Shutdown();
    EXPECT_TRUE(mixer.mSources.empty());
    EXPECT_EQ(bus.Read(0xD510), 0xEE);
}

}  // namespace slightsid_test
