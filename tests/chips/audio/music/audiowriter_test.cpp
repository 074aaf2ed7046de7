/*
 * Runs the audio writer from float input to finished file and checks the bytes it leaves on disk,
 * the filter behind its WAV output and its handling of write errors. Generated signals are fed in
 * blocks, the writer is finalised and destroyed, and only then is the file read back. WAV output
 * is resampled to 44,100 Hz 16-bit samples, while raw output keeps the input rate and float
 * format.
 */
#include <chips/audio/music/audiowriter.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace audiowriter_test {

// About 63,920 samples per second, the rate of the input handed to the writer.
constexpr double kNTSCMixRate = 1789772.5 / 28.0;

// Widens byte by byte, which is correct for ASCII paths only.
std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Reads the lowest byte first: bytes 44 AC (hex) give 0xAC44, which is 44100.
uint32 LE(const std::vector<uint8>& v, size_t pos, int bytes) {
    uint32 x = 0;
    for (int i = 0; i < bytes; ++i)
        x |= (uint32)v[pos + i] << (8 * i);
    return x;
}

// The sample count is truncated, so one second gives 63,920 samples.
std::vector<float> Sine(double hz, double seconds, double amplitude) {
    std::vector<float> s((size_t)(kNTSCMixRate * seconds));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (float)(amplitude * std::sin(2 * M_PI * hz * i / kNTSCMixRate));
    return s;
}

// Feeds the samples in blocks of a mixing pass's size, as the audio output does.
void Feed(QVAudioWriter& w, const std::vector<float>& left, const std::vector<float>* right = nullptr) {
    // The last block may be short: 63,920 samples make 59 full blocks and one of 1,026.
    for (size_t pos = 0; pos < left.size(); pos += 1066) {
        const uint32 n = (uint32)std::min<size_t>(1066, left.size() - pos);
        w.WriteRawAudio(left.data() + pos, right ? right->data() + pos : nullptr, n, 0);
    }
}

TEST(AudioWriter, MonoWaveOfOneKilohertz) {
    QVTestTempDir dir("qvwav");
    const std::string path = dir / "tone.wav";
    {
        QVAudioWriter w(Wide(path).c_str(), false, false, false, nullptr);
        Feed(w, Sine(1000.0, 1.0, 0.5));
        w.CheckExceptions();
        w.Finalize();
    }
    const std::vector<uint8> v = QVTestReadFile(path);
    ASSERT_GE(v.size(), 46u);
    EXPECT_EQ(std::string((const char*)v.data(), 4), "RIFF");
    // The RIFF size leaves out its own 8-byte header. The 18-byte format chunk puts the data size
    // at offset 42 and the samples at 46.
    EXPECT_EQ(LE(v, 4, 4), v.size() - 8);
    EXPECT_EQ(LE(v, 16, 4), 18u);
    EXPECT_EQ(LE(v, 42, 4), v.size() - 46);
    EXPECT_EQ((v.size() - 46) % 2, 0u);
    // One emulated second gives 44,100 samples, less the 64-tap filter's look-ahead.
    const double outSamples = (v.size() - 46) / 2.0;
    // The look-ahead costs 64 input samples, about 44 at the output rate, so roughly 44,056 are
    // expected.
    EXPECT_NEAR(outSamples, 44100 - 64 * 44100.0 / kNTSCMixRate, 2.0);

    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/wavcheck.py " + path,
                               &out),
              0)
        << out;
    int ch = 0, rate = 0, width = 0, frames = 0, peakAbs = 0;
    double peakHz = 0, side = 0;
    ASSERT_EQ(sscanf(out.c_str(), "%d %d %d %d %lf %lf %d", &ch, &rate, &width, &frames, &peakHz, &side, &peakAbs), 7)
        << out;
    EXPECT_EQ(ch, 1);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(width, 2);
    EXPECT_NEAR(peakHz, 1000.0, 1.5);
    EXPECT_LT(side, -60.0);
    // Half of full scale is 0.5 * 32768 = 16384.
    EXPECT_NEAR(peakAbs, 16384, 200);  // unity gain
    printf("[ figures  ] 1 kHz: %d samples, strongest other component %.1f dB\n", frames, side);

    std::string soxi;
    ASSERT_EQ(QVTestRunCommand("soxi -r " + path + " && soxi -c " + path + " && soxi -b " + path, &soxi), 0) << soxi;
    EXPECT_EQ(soxi, "44100\n1\n16\n");
}

TEST(AudioWriter, StereoAndRawLayouts) {
    QVTestTempDir dir("qvwav");
    const std::vector<float> left(3000, 0.25f), right(3000, -0.5f);
    {
        QVAudioWriter w(Wide(dir / "s.wav").c_str(), false, true, true, nullptr);
        Feed(w, left, &right);
        w.Finalize();
        QVAudioWriter raw(Wide(dir / "s.raw").c_str(), true, true, true, nullptr);
        Feed(raw, left, &right);
        raw.Finalize();
        QVAudioWriter rawMono(Wide(dir / "m.raw").c_str(), true, false, true, nullptr);
        Feed(rawMono, left, &right);  // mixed down to one channel
    }
    const std::vector<uint8> s = QVTestReadFile(dir / "s.wav");
    ASSERT_GT(s.size(), 46u);
    EXPECT_EQ(LE(s, 22, 2), 2u);
    // Two channels of 2 bytes make a 4-byte frame, and 44100 * 4 = 176400 bytes per second.
    EXPECT_EQ(LE(s, 28, 4), 176400u);
    EXPECT_EQ(LE(s, 32, 2), 4u);
    EXPECT_EQ((s.size() - 46) % 4, 0u);
    // After the filter settles, the channels hold their own constant levels.
    const size_t last = s.size() - 4;
    // The final frame holds left, then right: 0.25 * 32768 = 8192 and -0.5 * 32768 = -16384.
    EXPECT_NEAR((sint16)LE(s, last, 2), 8192, 2);
    EXPECT_NEAR((sint16)LE(s, last + 2, 2), -16384, 2);

    const std::vector<uint8> raw = QVTestReadFile(dir / "s.raw");
    // Raw stereo keeps all 3,000 input frames at two 4-byte floats each, so frame 100 starts at
    // byte 800.
    ASSERT_EQ(raw.size(), 3000u * 8u);
    float f[2];
    memcpy(f, raw.data() + 8 * 100, 8);
    EXPECT_EQ(f[0], 0.25f);
    EXPECT_EQ(f[1], -0.5f);
    const std::vector<uint8> mono = QVTestReadFile(dir / "m.raw");
    ASSERT_EQ(mono.size(), 3000u * 4u);
    memcpy(f, mono.data(), 4);
    // Mixing down averages the channels: (0.25 - 0.5) / 2 = -0.125.
    EXPECT_EQ(f[0], -0.125f);
}

TEST(AudioWriterFilter, FullScaleAndStartUp) {
    struct Case {
        float mIn;
        sint16 mOut;
    };
    // Positive full scale would be 32768, which does not fit 16 bits, so 1.0 and 2.0 both clamp to
    // 32767.
    const Case cases[] = {{1.0f, 32767}, {-1.0f, -32768}, {2.0f, 32767}, {0.5f, 16384}};
    for (const Case& c : cases) {
        QVAudioWriterFilter f(false);
        // One sample short of the 64-tap window: the input is accepted but yields nothing until
        // the next sample arrives.
        const std::vector<float> in(63, c.mIn);
        EXPECT_EQ(f.Process(in.data(), in.size()), 63u);
        EXPECT_EQ(f.OutputCount(), 0u) << "no output before 64 inputs";
        EXPECT_EQ(f.Process(in.data(), 1), 1u);
        ASSERT_EQ(f.OutputCount(), 1u);
        EXPECT_NEAR(f.Output()[0], c.mOut, 1) << c.mIn;
    }
    // The input buffer takes at most 4,096 samples at a time.
    QVAudioWriterFilter f(true);
    const std::vector<float> big(5000, 0.0f);
    // Process reports how much it took, so a caller must offer the remaining 904 samples again
    // later.
    EXPECT_EQ(f.Process(big.data(), big.size()), 4096u);
}

TEST(AudioWriter, WriteErrorsAreKept) {
    // /dev/full takes the open but no data.
    EXPECT_THROW(QVAudioWriter(L"/dev/full", false, false, false, nullptr), KQException);
    // The WAV form throws during construction, but the raw form can be constructed here. Its
    // failed writes do not throw from WriteRawAudio; the error is held until CheckExceptions
    // raises it.
    QVAudioWriter w(L"/dev/full", true, false, false, nullptr);
    const std::vector<float> s(100, 0.1f);
    w.WriteRawAudio(s.data(), nullptr, 100, 0);
    w.WriteRawAudio(s.data(), nullptr, 100, 0);
    EXPECT_THROW(w.CheckExceptions(), KQException);
    w.Finalize();  // nothing to patch after a failure
}

}  // namespace audiowriter_test
