// The modems' line sounds: blocks rendered by the sources and by the engine through a real
// sample player, checked by an independent numpy FFT and a Python model of both scramblers
// (tests/devices/serial/soundcheck.py).
#include "mixerbench.h"
#include "support/testpaths.h"

#include <core/scheduler.h>
#include <devices/serial/modemsound.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace modemsound_test {

using namespace mixerbench;


std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + "/modemsound_" + std::to_string(getpid()) + "_" + name;
}

// Runs soundcheck.py on the block and returns its output lines.
std::vector<std::string> Check(const std::vector<float>& block, const std::string& args) {
    const std::string path = TempPath("block.f32");
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_TRUE(f);
    fwrite(block.data(), sizeof(float), block.size(), f);
    fclose(f);
    std::string cmd = std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/soundcheck.py ";
    const size_t at = args.find("FILE");
    cmd += args.substr(0, at) + path + args.substr(at + 4);
    FILE* p = popen(cmd.c_str(), "r");
    std::vector<std::string> lines;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p))
        lines.emplace_back(buf, strcspn(buf, "\n"));
    EXPECT_EQ(p ? pclose(p) : -1, 0) << cmd;
    unlink(path.c_str());
    return lines;
}

struct Peak {
    double freq, amp;
};

// The strongest count peaks, sorted by frequency.
std::vector<Peak> Peaks(const std::vector<float>& block, int count) {
    std::vector<Peak> out;
    for (const std::string& line : Check(block, "peaks FILE " + std::to_string(kRate) + " " + std::to_string(count))) {
        Peak p{};
        sscanf(line.c_str(), "%lf %lf", &p.freq, &p.amp);
        out.push_back(p);
    }
    std::sort(out.begin(), out.end(), [](const Peak& a, const Peak& b) { return a.freq < b.freq; });
    return out;
}

// Each wanted frequency within one FFT bin, at its amplitude within 2%.
void ExpectPeaks(const std::vector<float>& block, const std::vector<Peak>& want) {
    const std::vector<Peak> got = Peaks(block, (int)want.size());
    ASSERT_EQ(got.size(), want.size());
    const double bin = kRate / block.size();
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].freq, want[i].freq, bin) << i;
        EXPECT_NEAR(got[i].amp, want[i].amp, want[i].amp * 0.02) << want[i].freq;
    }
}

// Tones and DTMF pairs at their frequencies and levels; a single tone is half the volume.
TEST(ModemSoundTest, TonesByFFT) {
    for (uint32 code : {0u, 1u, 5u, 10u, 11u}) {
        QVSoundSourceDualTone t;
        t.mFrequency1 = QVModemSoundEngine::kTones[code][0];
        t.mFrequency2 = QVModemSoundEngine::kTones[code][1];
        std::vector<float> block(16384, 0.0f);
        t.MixAudio(block.data(), (uint32)block.size(), 1.0f, 0, kRate);
        ExpectPeaks(block, {{t.mFrequency1, 0.5}, {t.mFrequency2, 0.5}});
    }
    EXPECT_EQ(QVModemSoundEngine::kTones[11][0], 941.0f);
    EXPECT_EQ(QVModemSoundEngine::kTones[11][1], 1477.0f);
    EXPECT_EQ(QVModemSoundEngine::kTones[0][1], 1336.0f);

    QVSoundSourceSingleTone s;
    s.mFrequency = 2100.0f;
    std::vector<float> block(16384, 0.0f);
    s.MixAudio(block.data(), (uint32)block.size(), 0.5f, 12345, kRate);
    ExpectPeaks(block, {{2100.0, 0.25}});
}

// A tone rendered in two blocks gives the samples of one block; sources add into the buffer.
TEST(ModemSoundTest, ToneContinuesAcrossBlocks) {
    QVSoundSourceSingleTone s;
    s.mFrequency = 1000.0f;
    std::vector<float> whole(4000, 0.25f), split(4000, 0.25f);
    s.MixAudio(whole.data(), 4000, 1.0f, 0, kRate);
    s.MixAudio(split.data(), 1234, 1.0f, 0, kRate);
    s.MixAudio(split.data() + 1234, 4000 - 1234, 1.0f, 1234, kRate);
    for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_NEAR(split[i], whole[i], 1e-4) << i;
    for (size_t i = 0; i < whole.size(); i += 97)
        ASSERT_NEAR(whole[i], 0.25 + 0.5 * cos(2 * M_PI * 1000.0 * (double)i / kRate), 2e-3) << i;

    // The hook click: one positive half sine over 100 samples at the full volume.
    QVSoundSourceOnOffHook h;
    std::vector<float> click(100, 0.0f);
    h.MixAudio(click.data(), 60, 0.8f, 0, kRate);
    h.MixAudio(click.data() + 60, 40, 0.8f, 60, kRate);
    EXPECT_NEAR(click[50], 0.8f, 1e-5);
    EXPECT_NEAR(click[25], 0.8f * sinf((float)M_PI / 4), 1e-5);
    for (float v : click)
        EXPECT_GE(v, 0.0f);
}

// The data carriers against the Python model of their scramblers: the same samples, and symbol
// steps every 26 or 27 samples (V.32, 2400 per second) or 106 or 107 (V.22, 600 per second).
TEST(ModemSoundTest, CarriersMatchTheScramblerModel) {
    const struct {
        const char* kind;
        float carrier;
        uint32 scrambler;
        uint32 gapLo;
    } cases[] = {{"v22", 1200.0f, 1, 106}, {"v22", 2400.0f, 1, 106}, {"v32", 1800.0f, 1, 26}, {"v22", 1200.0f, 0, 106}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.kind) + " " + std::to_string(k.carrier) + " " + std::to_string(k.scrambler));
        std::vector<float> block(6000, 0.0f);
        if (k.kind[1] == '2' && k.kind[2] == '2') {
            QVSoundSourceModemDataV22 v;
            v.mCarrier = k.carrier;
            v.mScrambler = k.scrambler;
            v.MixAudio(block.data(), (uint32)block.size(), 0.5f, 0, 63920.0f);
        } else {
            QVSoundSourceModemData v;
            v.MixAudio(block.data(), (uint32)block.size(), 0.5f, 0, 63920.0f);
        }
        char args[128];
        snprintf(args, sizeof args, "carrier %s FILE 63920 %g %u 0.5", k.kind, k.carrier, k.scrambler);
        const std::vector<std::string> lines = Check(block, args);
        ASSERT_GT(lines.size(), 10u);
        EXPECT_LT(atof(lines[0].c_str()), 2e-3) << "largest difference to the model";
        std::vector<int> positions;
        std::vector<int> steps;
        for (size_t i = 1; i < lines.size(); ++i) {
            int n, r;
            sscanf(lines[i].c_str(), "%d %d", &n, &r);
            positions.push_back(n);
            steps.push_back(r);
        }
        for (size_t i = 1; i < positions.size(); ++i) {
            const int gap = positions[i] - positions[i - 1];
            EXPECT_TRUE(gap == (int)k.gapLo || gap == (int)k.gapLo + 1) << gap;
        }
        // A V.22 carrier without its scrambler steps by -90 degrees every symbol.
        if (k.scrambler == 0) {
            for (int r : steps)
                EXPECT_EQ(r, 0);
        } else {
            EXPECT_NE(std::count(steps.begin(), steps.end(), 0), (long)steps.size());
        }
    }
}


// The channels: each operation empties the channels it uses before filling them, answering
// V.22 goes on channel 2 and originating on 1, and Stop1 after the training tones leaves the
// 600 plus 3000 Hz pair.
TEST(ModemSoundTest, EngineChannels) {
    MixerBench mixer;
    QVModemSoundEngine e;
    e.InitAudioOutput(&mixer);
    e.PlayDialTone();
    EXPECT_EQ(e.GetChannel1(), 0u) << "nothing before the call phase allows sound";
    e.SetAudioEnabledByPhase(true);
    EXPECT_TRUE(e.IsAudioEnabled());

    e.PlayModemDataV22(false, true);
    const QVSoundId orig = e.GetChannel1();
    e.PlayModemDataV22(true, true);
    EXPECT_EQ(e.GetChannel1(), orig);
    EXPECT_NE(e.GetChannel2(), 0u);
    const QVSoundId answer = e.GetChannel2();
    e.PlayModemDataV22(true, true);
    EXPECT_EQ(e.GetChannel1(), orig);
    EXPECT_NE(e.GetChannel2(), answer);
    mixer.Mix(1000);

    e.PlayOriginatingToneV32();
    e.PlayEchoSuppressionTone();
    mixer.Mix(8192);
    ExpectPeaks(mixer.Mix(16384), {{1800, 0.25}, {2100, 0.5}});

    e.PlayTrainingToneV32();
    e.Stop1();
    EXPECT_EQ(e.GetChannel1(), 0u);
    mixer.Mix(8192);
    ExpectPeaks(mixer.Mix(16384), {{600, 0.25}, {3000, 0.25}});

    e.PlayDTMFTone(12);  // no such digit: nothing changes
    EXPECT_NE(e.GetChannel2(), 0u);
    e.PlayDTMFTone(11);
    EXPECT_EQ(e.GetChannel2(), 0u);
    mixer.Mix(8192);
    ExpectPeaks(mixer.Mix(16384), {{941, 0.5}, {1477, 0.5}});

    // The speaker off stops it; on again plays nothing until the next operation.
    e.SetSpeakerEnabled(false);
    EXPECT_EQ(e.GetChannel1(), 0u);
    mixer.Mix(4096);
    EXPECT_LT(Energy(mixer.Mix(4096)), 1e-6);
    e.SetSpeakerEnabled(true);
    mixer.Mix(4096);
    EXPECT_LT(Energy(mixer.Mix(4096)), 1e-6);
    e.PlayDialTone();
    mixer.Mix(8192);
    ExpectPeaks(mixer.Mix(16384), {{350, 0.5}, {440, 0.5}});
    e.Shutdown();
}

// The clicks need only a mixer, and the relay click's volume is read at each click.
TEST(ModemSoundTest, ClicksAndRelayVolume) {
    QVModemSoundEngine idle;
    idle.PlayOnOffHookSound();  // no mixer: nothing, and no crash
    idle.Play1030RelaySound();

    MixerBench mixer;
    QVModemSoundEngine e;
    e.InitAudioOutput(&mixer);
    e.SetSpeakerEnabled(false);
    e.PlayOnOffHookSound();
    std::vector<float> b = mixer.Mix(200);
    EXPECT_NEAR(*std::max_element(b.begin(), b.end()), 1.0f, 0.01f);

    float peaks[2];
    for (float volume : {0.15f, 0.6f}) {
        g_QVCVModem1030RelayVolume = volume;
        mixer.Mix(64);
        e.Play1030RelaySound();
        b = mixer.Mix(200);
        peaks[volume > 0.5f] = *std::max_element(b.begin(), b.end());
    }
    EXPECT_GT(peaks[0], 0.0f);
    EXPECT_NEAR(peaks[1] / peaks[0], 4.0f, 0.05f);
    g_QVCVModem1030RelayVolume = 0.15f;
    e.Shutdown();
}

}  // namespace modemsound_test
