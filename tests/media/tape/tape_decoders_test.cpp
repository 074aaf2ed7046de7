// The FSK and turbo decoders on signals made at the tape rate: pure tones, silence, square
// waves, and bit runs for the pair equalisation.
#include <media/tape/tapedecoders.h>

#include <core/configvar.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace tape_decoders_test {

// Feeds synthetic stereo signals to the FSK and turbo decoders and checks the decoded level of
// each sample against what the signal's own formula predicts. FSKBits and TurboBits hand a signal
// over in two calls, so decoder state has to carry across the seam, and then unpack 32-bit words
// whose top bit is the earliest sample. The signal tests mostly skip the first samples, where a
// decoder still lacks history. The pair equaliser is tried on hand-made bit runs, with no signal
// behind them.
constexpr double kRate = 31960.223;

// Stereo frames with the signal in both channels.
std::vector<sint16> Tone(double hz, uint32 n, double amplitude = 20000, double hz2 = 0, double amplitude2 = 0) {
    std::vector<sint16> v(2 * n);
    for (uint32 i = 0; i < n; ++i) {
        // The second tone has a phase lead of 0.3 rad and drops out at its default amplitude of 0.
        // The cast to sint16 does not clamp, so the two amplitudes must add up to at most 32,767.
        const double x = amplitude * std::sin(2 * M_PI * hz * i / kRate) + amplitude2 * std::sin(2 * M_PI * hz2 * i / kRate + 0.3);
        v[2 * i] = v[2 * i + 1] = (sint16)std::lround(x);
    }
    return v;
}

std::vector<uint8> FSKBits(const std::vector<sint16>& frames) {
    QVCassetteDecoderFSK fsk;
    const uint32 n = (uint32)frames.size() / 2;
    std::vector<uint32> words((n + 31) / 32 + 1, 0);
    // Two calls, the second at an odd bit offset, as the driver makes them.
    const uint32 half = n / 2 + 3;
    // For 3,000 frames the first call takes 1,503, so the second starts at bit 31 of word 46. The
    // sample pointer moves by two per frame, the bit offset by one.
    fsk.Process<false>(frames.data(), half, words.data(), 0, nullptr);
    fsk.Process<false>(frames.data() + 2 * half, n - half, words.data(), half, nullptr);
    std::vector<uint8> bits(n);
    for (uint32 i = 0; i < n; ++i)
        bits[i] = (words[i >> 5] >> (31 - (i & 31))) & 1;
    return bits;
}

// Overrides one configuration variable for a scope; the destructor unsets it, so the override does
// not reach later tests in the same process.
struct ConfigScope {
    QVConfigVar* mpVar = nullptr;
    ConfigScope(const char* name, const char* value) {
        QVConfigVar** vars;
        size_t count;
        QVGetConfigVars(vars, count);
        for (size_t i = 0; i < count; ++i)
            if (!strcmp(vars[i]->mpName, name))
                mpVar = vars[i];
        // An unknown name fails the test just as a rejected value does; the && keeps FromString
        // off a null pointer.
        EXPECT_TRUE(mpVar && mpVar->FromString(value)) << name;
    }
    ~ConfigScope() {
        if (mpVar)
            mpVar->Unset();
    }
};

TEST(TapeDecoderFSK, ToneAndSilence) {
    // At kRate these tones take about 6 and 8 samples per period, so the 24 samples skipped below
    // hold 4 or 3 whole periods.
    for (auto [hz, expected] : {std::pair{5327.0, 1}, {3995.0, 0}}) {
        const std::vector<uint8> bits = FSKBits(Tone(hz, 3000));
        for (uint32 i = 24; i < bits.size(); ++i)
            ASSERT_EQ(bits[i], expected) << hz << " at " << i;
    }
    // Mark and space power are both 0: M x g >= S.
    for (uint8 b : FSKBits(std::vector<sint16>(2 * 100, 0)))
        EXPECT_EQ(b, 1);
    // Full-scale square tones keep the exact sums in range.
    std::vector<sint16> square(2 * 600);
    // A period of 6 samples is the mark tone again, hence the expected 1s.
    for (uint32 i = 0; i < 600; ++i)
        square[2 * i] = (i % 6) < 3 ? 32767 : -32768;
    const std::vector<uint8> bits = FSKBits(square);
    for (uint32 i = 24; i < bits.size(); ++i)
        ASSERT_EQ(bits[i], 1) << i;
}

TEST(TapeDecoderFSK, MarkGainWeighsTheMarkTone) {
    // Mark 10 % stronger than space: mark at gain 1, space at gain 0.5.
    const std::vector<sint16> mix = Tone(5327, 2000, 11000, 3995, 10000);
    // Has to be decoded before the ConfigScope below exists, or both runs would use gain 0.5.
    const std::vector<uint8> plain = FSKBits(mix);
    ConfigScope gain("tape.decode.fsk.mark_gain", "0.5");
    const std::vector<uint8> weighted = FSKBits(mix);
    uint32 ones = 0, weightedOnes = 0;
    for (uint32 i = 24; i < plain.size(); ++i) {
        ones += plain[i];
        weightedOnes += weighted[i];
    }
    // The squared amplitudes stand at 121 to 100, so mark wins at gain 1. At 0.5 they stand at
    // 60.5 to 100, and all the samples counted turn to 0.
    EXPECT_EQ(ones, plain.size() - 24);
    EXPECT_EQ(weightedOnes, 0u);
}

std::vector<uint8> TurboBits(QVCassetteTurboDecodeAlgorithm algorithm, const std::vector<sint16>& frames, bool analysis = false) {
    QVCassetteDecoderTurbo turbo;
    turbo.Init(algorithm, analysis);
    const uint32 n = (uint32)frames.size() / 2;
    // The decoder gets room for six floats per frame, so the second call's record pointer moves on
    // by 6 * first.
    std::vector<float> records(6 * n);
    // 4,001 frames split after 1,333, in the middle of a result word.
    const uint32 first = n / 3;
    turbo.Process(frames.data(), first, records.data());
    turbo.Process(frames.data() + 2 * first, n - first, records.data() + 6 * first);
    EXPECT_EQ(turbo.GetBitCount(), n);
    const std::vector<uint32> words = turbo.Finalize();
    EXPECT_EQ(words.size(), (n + 31) / 32);
    std::vector<uint8> bits(n);
    for (uint32 i = 0; i < n; ++i)
        bits[i] = (words[i >> 5] >> (31 - (i & 31))) & 1;
    return bits;
}

std::vector<sint16> Square(uint32 halfPeriod, uint32 n) {
    std::vector<sint16> v(2 * n);
    for (uint32 i = 0; i < n; ++i)
        v[2 * i] = v[2 * i + 1] = (i / halfPeriod) % 2 ? -16000 : 16000;
    return v;
}

TEST(TapeDecoderTurbo, PeakFilterInvertsASquareWave65SamplesLate) {
    for (uint32 half : {20u, 8u, 30u}) {
        const uint32 n = 4001;  // not a multiple of 32
        const std::vector<uint8> bits = TurboBits(QVCassetteTurboDecodeAlgorithm::kPeakFilter, Square(half, n), true);
        // The skip covers the delay of 65 samples plus two full periods. With half = 20 the check
        // starts at i = 145: src is 80, 80 / 20 is even, so the input was high there and the bit
        // must be 0.
        for (uint32 i = 65 + 4 * half; i < n; ++i) {
            const uint32 src = i - 65;
            ASSERT_EQ(bits[i], (src / half) % 2) << "half period " << half << " at " << i;
        }
    }
}

TEST(TapeDecoderTurbo, SlopeFollowsTheEdges) {
    const std::vector<uint8> bits = TurboBits(QVCassetteTurboDecodeAlgorithm::kSlopeNoFilter, Square(20, 1000));
    // Each rising edge sets the level, each falling edge clears it, without delay.
    for (uint32 i = 40; i < 1000; ++i)
        ASSERT_EQ(bits[i], 1 - (i / 20) % 2) << i;
}

TEST(TapeDecoderTurbo, PairEqualisation) {
    // Builds one byte per sample from (level, length) runs, the whole list repeated.
    auto runs = [](std::initializer_list<std::pair<int, uint32>> list, uint32 repeat) {
        std::vector<uint8> b;
        for (uint32 r = 0; r < repeat; ++r)
            for (auto [level, len] : list)
                b.insert(b.end(), len, (uint8)level);
        return b;
    };
    auto equalize = [](const std::vector<uint8>& in, bool lowFirst) {
        std::vector<uint32> words((in.size() + 31) / 32, 0);
        for (uint32 i = 0; i < in.size(); ++i)
            if (in[i])
                words[i >> 5] |= 0x80000000u >> (i & 31);
        QVCassetteDecoderTurbo::EqualizePairs(words, (uint32)in.size(), lowFirst);
        std::vector<uint8> out(in.size());
        for (uint32 i = 0; i < in.size(); ++i)
            out[i] = (words[i >> 5] >> (31 - (i & 31))) & 1;
        return out;
    };
    // Each pair keeps its total: 12 + 8 = 20 samples become 10 + 10. At 40 + 8, the next case, the
    // pair is too uneven and must come back unchanged.
    EXPECT_EQ(equalize(runs({{0, 12}, {1, 8}}, 10), true), runs({{0, 10}, {1, 10}}, 10));
    EXPECT_EQ(equalize(runs({{0, 40}, {1, 8}}, 10), true), runs({{0, 40}, {1, 8}}, 10));
    // High-low pairs start low too; an odd pair gives the extra sample to the 1s.
    EXPECT_EQ(equalize(runs({{1, 9}, {0, 12}}, 6), false), runs({{0, 10}, {1, 11}}, 6));
}

}  // namespace tape_decoders_test
