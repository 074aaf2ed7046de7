/*
 * Runs pixel converters on small in-memory images and compares the result with formulas worked out
 * here, with hand-written bytes, or with numbers printed by a Python model. Most tests go through
 * RunConverter, which binds a buffer as source, runs one node on it and returns the packed output
 * rows; At then reads typed elements back. Tests that look at tokens, several sources, palettes or
 * chained nodes build their own pipeline, and there Init comes before GetType or a run. The dither
 * tests share kMatrix, looked up by row and column modulo 4.
 */
#include "pixmap/pipelinetest.h"
#include "pixmap/pixmaptest.h"

#include <pixmap/genconv.h>

#include <base/half.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace genconv_test {

// Rows of a one-to-one converter over h rows of w source pixels of srcBytes each.
template<class Node>
std::vector<uint8> RunConverter(const std::vector<uint8>& src, uint32 srcBytes, uint32 w, uint32 h, uint32 outBytes,
                                uint32 token = 0x3049) {
    // The pipeline lives only for this call. The caller gets h rows of outBytes * w bytes laid end
    // to end, which is why the tests index the result as y * w + x.
    QVTestPipeline p;
    // The pitch is exactly srcBytes * w, so src must hold srcBytes * w * h bytes with no padding
    // between rows. The default token goes with the four-byte XRGB inputs; callers with another
    // input layout pass their own.
    KQPixmapGenSrc* in = QVTestBindSource(p, src.data(), (ptrdiff_t)(srcBytes * w), w, h, token, srcBytes * w);
    Node* node = p.Add<Node>();
    node->Init(in, 0);
    return QVTestRunNode(node, 0, (size_t)outBytes * w, (int)h);
}

// Copies the memory image of the elements, so multi-byte values keep the machine's byte order.
// Tests that look at single bytes count on the low byte coming first.
template<class T>
std::vector<uint8> Bytes(const std::vector<T>& v) {
    std::vector<uint8> b(v.size() * sizeof(T));
    memcpy(b.data(), v.data(), b.size());
    return b;
}

// i counts elements of T, not bytes: At<uint16>(v, 3) reads bytes 6 and 7. The copy avoids relying
// on the buffer's alignment. The range is not checked, so (i + 1) * sizeof(T) must not exceed
// v.size().
template<class T>
T At(const std::vector<uint8>& v, size_t i) {
    T x;
    memcpy(&x, v.data() + i * sizeof(T), sizeof x);
    return x;
}

// Element v of a converter's output belongs to input pattern v. The 65536 elements serve as a 256
// by 256 image or as one long row. The counter is 32 bits wide because a uint16 would wrap to 0
// and never reach the end.
std::vector<uint16> AllShorts() {
    std::vector<uint16> v(65536);
    for (uint32 i = 0; i < 65536; ++i)
        v[i] = (uint16)i;
    return v;
}

TEST(PixmapGenConvert, SixteenBitRgbEveryValue) {
    const std::vector<uint8> all = Bytes(AllShorts());
    const auto to565 = RunConverter<KQPixmapGen_X1R5G5B5_To_R5G6B5>(all, 2, 256, 256, 2, 0x3047);
    const auto to555 = RunConverter<KQPixmapGen_R5G6B5_To_X1R5G5B5>(all, 2, 256, 256, 2, 0x3046);
    const auto wide555 = RunConverter<KQPixmapGen_X1R5G5B5_To_X8R8G8B8>(all, 2, 256, 256, 4, 0x3047);
    const auto wide565 = RunConverter<KQPixmapGen_R5G6B5_To_X8R8G8B8>(all, 2, 256, 256, 4, 0x3046);
    // Mismatches are summed, so a broken converter gives one failed expectation instead of
    // thousands.
    long bad = 0;
    for (uint32 v = 0; v < 65536; ++v) {
        const uint32 v1 = v & 0x7FFF;
        // Adding the red and green fields to themselves shifts them up one bit while blue stays
        // put, and green's top bit, bit 9, is copied into the freed bit 5. For v = 0x0200, green
        // 16, this gives 0x200 + 0x200 + 0x20 = 0x420, which is green 33 of 63.
        bad += At<uint16>(to565, v) != (uint16)(v1 + (v1 & 0x7FE0) + (((v1 >> 9) & 1) << 5));
        // Green loses its lowest bit: with bit 5 cleared, the subtraction halves everything above
        // blue. For 0x07E0 that is 0x07C0 - 0x03E0 = 0x03E0, full green in both formats.
        bad += At<uint16>(to555, v) != (uint16)((v & ~0x20u) - ((v >> 6) << 5));
        // Each five-bit field moves to the top of its byte, and the low three bits are then filled
        // with the field's own top three. Channel value 16 becomes 0x80 | 0x04 = 132, and 31
        // becomes 255 rather than 248.
        uint32 t = ((v << 9) & 0xF80000) | ((v << 6) & 0xF800) | ((v << 3) & 0xF8);
        bad += At<uint32>(wide555, v) != (t | ((t >> 5) & 0x070707));
        // Green has six bits here, so only two low bits need filling: g = 32 gives 128 | 2 = 130.
        const uint32 r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        bad += At<uint32>(wide565, v) != ((r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2));
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(At<uint32>(wide555, 0x7FFF), 0x00FFFFFFu);
    EXPECT_EQ(At<uint16>(to565, 0xFFFF), 0xFFFF);
    EXPECT_EQ(At<uint16>(to565, 0x8000), 0x0000);
    EXPECT_EQ(At<uint16>(to555, 0x07E0), 0x03E0);
}

TEST(PixmapGenConvert, ThirtyTwoBitRgbNarrowingAndTokens) {
    // The fixed seed makes a failure repeatable. The width 997 is odd, so code that works in
    // groups of pixels also has to finish a remainder.
    std::mt19937 rng(1);
    std::vector<uint32> px(997);
    for (uint32& v : px)
        v = (uint32)rng();
    const std::vector<uint8> src = Bytes(px);
    const auto n555 = RunConverter<KQPixmapGen_X8R8G8B8_To_X1R5G5B5>(src, 4, 997, 1, 2);
    const auto n565 = RunConverter<KQPixmapGen_X8R8G8B8_To_R5G6B5>(src, 4, 997, 1, 2);
    const auto n888 = RunConverter<KQPixmapGen_X8R8G8B8_To_R8G8B8>(src, 4, 997, 1, 3);
    for (size_t i = 0; i < px.size(); ++i) {
        const uint32 p = px[i];
        // The low bits are cut off, not rounded: red 0xF8 and 0xFF both give 31.
        EXPECT_EQ(At<uint16>(n555, i), ((p >> 9) & 0x7C00) | ((p >> 6) & 0x3E0) | ((p >> 3) & 0x1F));
        EXPECT_EQ(At<uint16>(n565, i), ((p >> 8) & 0xF800) | ((p >> 5) & 0x7E0) | ((p >> 3) & 0x1F));
        EXPECT_EQ(memcmp(&n888[3 * i], &src[4 * i], 3), 0);
    }
    // The narrowed pixels are the input here, so the random top byte is already lost and 0xFF has
    // to stand in its place.
    const auto wide = RunConverter<KQPixmapGen_R8G8B8_To_A8R8G8B8>(n888, 3, 997, 1, 4, 0x3048);
    for (size_t i = 0; i < px.size(); ++i)
        EXPECT_EQ(At<uint32>(wide, i), px[i] | 0xFF000000u);

    // Converters replace the pixel type only; everything else of the token passes through.
    QVTestPipeline p;
    // No pixels are converted from here on, only tokens are computed. The upper half 0xABCD has to
    // reappear unchanged, while the last digit goes from 9 to 6 and from 9 to E.
    KQPixmapGenSrc* in = QVTestBindSource(p, src.data(), 0, 4, 1, 0xABCD3049, 16);
    auto* conv = p.Add<KQPixmapGen_X8R8G8B8_To_R5G6B5>();
    conv->Init(in, 0);
    EXPECT_EQ(conv->GetType(0), 0xABCD3046u);
    auto* toFloat = p.Add<KQPixmapGen_X8R8G8B8_To_X32B32G32R32F>();
    toFloat->Init(in, 0);
    EXPECT_EQ(toFloat->GetType(0), 0xABCD304Eu);
}

// The dither formulas per channel, computed here from the matrix itself.
uint32 Dither5(uint32 c, uint32 b) { return (c * 249 + 128 * b) >> 11; }
// With these factors 255 reaches the top code for each b from 0 to 15 and does not pass it.
// Dither6 has 64515 at b = 0 and 65475 at b = 15, both 63 after the shift; Dither5 has 63495 and
// 65415, both 31.
uint32 Dither6(uint32 c, uint32 b) { return (c * 253 + 64 * b) >> 10; }
// Holds each of 0 to 15 once, row index first: x = 1, y = 0 gives 8, and swapping the indexes
// would give 12.
constexpr uint32 kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

TEST(PixmapGenConvert, OrderedDitherTo16Bit) {
    // Every byte value in every channel at every matrix position: 256 columns (a multiple of
    // 4, so each value meets all four column phases across the rows' offsets) by 8 rows.
    const uint32 w = 259, h = 8;
    std::vector<uint32> px(w * h);
    for (uint32 y = 0; y < h; ++y)
        for (uint32 x = 0; x < w; ++x) {
            // Within 256 columns v takes each byte value once. So do its complement in green and v
            // * 7 in red, because 7 is odd. The top byte 0xA5 must not influence the 16-bit
            // result.
            const uint32 v = (x + y * 3) & 255;
            px[y * w + x] = v | (255 - v) << 8 | ((v * 7) & 255) << 16 | 0xA5000000u;
        }
    const std::vector<uint8> src = Bytes(px);
    QVTestExpectSameAtEveryLevel([&] {
        return RunConverter<KQPixmapGen_X8R8G8B8_To_X1R5G5B5_Dithered>(src, 4, w, h, 2);
    });
    QVTestExpectSameAtEveryLevel([&] {
        return RunConverter<KQPixmapGen_X8R8G8B8_To_R5G6B5_Dithered>(src, 4, w, h, 2);
    });
    // The object is not used by name, so its work happens at construction and destruction; it has
    // to enclose the loop that switches extension levels.
    QVTestExtensionScope scope;
    for (long level : QVTestExtensionLevels()) {
        // Checking each level against the formula also catches an error that the levels share,
        // which comparing them with one another would miss.
        CPUEnableExtensions(level);
        const auto d555 = RunConverter<KQPixmapGen_X8R8G8B8_To_X1R5G5B5_Dithered>(src, 4, w, h, 2);
        const auto d565 = RunConverter<KQPixmapGen_X8R8G8B8_To_R5G6B5_Dithered>(src, 4, w, h, 2);
        long bad = 0;
        for (uint32 y = 0; y < h; ++y)
            for (uint32 x = 0; x < w; ++x) {
                const uint32 p = px[y * w + x], b = kMatrix[y & 3][x & 3];
                const uint32 r = (p >> 16) & 255, g = (p >> 8) & 255, bl = p & 255;
                bad += At<uint16>(d555, y * w + x) != (Dither5(r, b) << 10 | Dither5(g, b) << 5 | Dither5(bl, b));
                bad += At<uint16>(d565, y * w + x) != (Dither5(r, b) << 11 | Dither6(g, b) << 5 | Dither5(bl, b));
            }
        EXPECT_EQ(bad, 0) << "mask " << level;
    }
    // The edge values: white stays white, black black; byte 4 rounds up only where B is large.
    const std::vector<uint8> grey4 = Bytes(std::vector<uint32>(4 * 4, 0x00040404));
    const auto d = RunConverter<KQPixmapGen_X8R8G8B8_To_X1R5G5B5_Dithered>(grey4, 4, 4, 4, 2);
    // Byte 4 gives 4 * 249 = 996. Element 0 has B = 0, and 996 >> 11 is 0; element 12 is row 3,
    // column 0 with B = 15, and (996 + 1920) >> 11 is 1.
    EXPECT_EQ(At<uint16>(d, 0) & 31, 0);
    EXPECT_EQ(At<uint16>(d, 12) & 31, 1);
    const auto white = RunConverter<KQPixmapGen_X8R8G8B8_To_X1R5G5B5_Dithered>(Bytes(std::vector<uint32>(16, ~0u)), 4, 4, 4, 2);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(At<uint16>(white, i), 0x7FFF);
}

TEST(PixmapGenConvert, FloatToByteDitheredRoundsInSixteenths) {
    const float special[] = {0.5f, 0.0f, 1.0f, -0.25f, 1.5f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::quiet_NaN()};
    std::vector<float> v(special, special + std::size(special));
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-0.05f, 1.05f);
    while (v.size() < 4 * 1000)
        v.push_back(d(rng));
    // The single-channel run is 250 by 4 pixels and reads 1000 of the 4000 floats. The
    // four-channel run is 62 by 4, as 1000 / 16 rounds down, and reads 992.
    const uint32 w = 4 * 250;
    const auto out = RunConverter<KQPixmapGen_32F_To_8_Dithered>(Bytes(v), 4, w / 4, 4, 1, 0x300D);
    const auto quad = RunConverter<KQPixmapGen_X32B32G32R32F_To_X8R8G8B8_Dithered>(Bytes(v), 16, w / 16, 4, 4, 0x300E);
    for (uint32 y = 0; y < 4; ++y)
        for (uint32 x = 0; x < w / 4; ++x) {
            const float f = v[y * (w / 4) + x];
            const uint32 b = kMatrix[y & 3][x & 3];
            int want;
            // NaN needs its own branch: it fails both range comparisons below, and converting it
            // to int is undefined.
            if (std::isnan(f)) {
                want = 0;
            } else {
                // v * 255 in single precision, rounded to the nearest sixteenth (ties to even).
                const double q = std::nearbyint((double)(f * 255.0f) * 16.0);
                // q counts sixteenths, so B adds 0 to 15 of them before the floor. For 0.5, q is
                // 2040: B = 7 gives 2047 / 16 and so 127, B = 8 gives exactly 128.
                const double r = std::floor((q + b) / 16.0);
                // The range tests come before the cast, so infinities and 1e30 end at 0 or 255
                // without an undefined conversion.
                want = r < 0 ? 0 : r > 255 ? 255 : (int)r;
            }
            EXPECT_EQ(out[y * (w / 4) + x], want) << f << " B " << b;
        }
    // 0.5 gives 127 where B < 8 and 128 where B >= 8.
    const auto halfGrey = RunConverter<KQPixmapGen_32F_To_8_Dithered>(Bytes(std::vector<float>(16, 0.5f)), 4, 4, 4, 1, 0x300D);
    for (uint32 i = 0; i < 16; ++i)
        EXPECT_EQ(halfGrey[i], kMatrix[i / 4][i % 4] < 8 ? 127 : 128) << i;
    // Four floats: R, G, B with the pixel's B, X = 0.
    for (uint32 y = 0; y < 4; ++y)
        for (uint32 x = 0; x < w / 16; ++x) {
            // Red is checked against the single-channel converter: a 4 by 4 image filled with this
            // pixel's first float is converted, and the cell with the same row and column modulo 4
            // is picked. The check therefore rests on the comparison above.
            const uint8* px = &quad[4 * (y * (w / 16) + x)];
            EXPECT_EQ(px[3], 0);
            EXPECT_EQ(px[2], RunConverter<KQPixmapGen_32F_To_8_Dithered>(Bytes(std::vector<float>(16, v[(y * (w / 16) + x) * 4])), 4, 4, 4, 1,
                                                                         0x300D)[y * 4 + (x & 3)]);
        }
}

// Bytes, halves and floats against numpy's float32 and float16, and the sRGB curves against
// the curve of IEC 61966-2-1.
TEST(PixmapGenConvert, FloatConversionsMatchNumpy) {
    if (!QVTestHavePython())
        GTEST_SKIP() << QV_PYTHON3 << " is not available";
    QVTestTempDir dir("qvfloat");
    ASSERT_TRUE(dir.ok());

    // Samples: every half value, the midpoints between neighbouring halves (ties), a sweep of
    // the byte range with its rounding edges, and specials.
    std::vector<float> samples;
    std::vector<float> halves(65536);
    for (uint32 h = 0; h < 65536; ++h)
        KQConvertHalfToFloat((uint16)h, &halves[h]);
    // Stops before 0x7C00, the pattern of infinity; negation supplies the negative values. A half
    // has 11 significant bits, so a midpoint needs 12 and fits a float exactly, which makes it a
    // true tie.
    for (uint32 h = 0; h < 0x7C00; ++h) {
        samples.push_back(halves[h]);
        samples.push_back(-halves[h]);
        const double mid = ((double)halves[h] + (double)halves[h + 1]) / 2;
        samples.push_back((float)mid);
    }
    // Steps of 1/300 of a byte level, from -1/255 to 256/255, so both clamps are crossed.
    for (int i = -300; i <= 300 * 255 + 300; ++i)
        samples.push_back((float)i / (255.0f * 300.0f));
    // Rounding switches from c to c + 1 at c + 0.5, so that edge is taken with the nearest float
    // on either side.
    for (int c = 0; c < 256; ++c) {
        const float edge = ((float)c + 0.5f) / 255.0f;
        samples.push_back(std::nextafter(edge, 0.0f));
        samples.push_back(edge);
        samples.push_back(std::nextafter(edge, 2.0f));
    }
    for (float f : {0.001f, 0.0031308f, 0.5f, 1.0f, 0.998f, 2.0f, -0.5f, 65504.0f, 65520.0f, 1e-8f,
                    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()})
        samples.push_back(f);
    const size_t n = samples.size();
    {
        FILE* f = fopen((dir / "samples.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(samples.data(), 4, n, f);
        fclose(f);
    }
    std::string out;
    ASSERT_EQ(QVTestRunPython("floatconv_model.py", "'" + dir / "samples.bin" + "'", &out), 0) << out.substr(0, 2000);
    // The numbers are read strictly in order: 256 bit patterns for the bytes, 65536 for the
    // halves, three integers per sample, then 256 bit patterns for the sRGB table. A loop changed
    // here needs the same change in floatconv_model.py, or later numbers meet the wrong input.
    std::istringstream model(out);

    std::vector<uint8> bytes(256);
    for (int c = 0; c < 256; ++c)
        bytes[(size_t)c] = (uint8)c;
    const auto toFloat = RunConverter<KQPixmapGen_8_To_32F>(bytes, 1, 256, 1, 4, 0x3004);
    for (size_t c = 0; c < 256; ++c) {
        uint32 want;
        model >> want;
        EXPECT_EQ(At<uint32>(toFloat, c), want) << c;
    }
    const auto widened = RunConverter<KQPixmapGen_16F_To_32F>(Bytes(AllShorts()), 2, 65536, 1, 4, 0x300A);
    long badHalf = 0;
    for (size_t h = 0; h < 65536; ++h) {
        uint32 want;
        model >> want;
        const uint32 got = At<uint32>(widened, h);
        // All exponent bits set with a non-zero fraction, such as 0x7C01, is a NaN. There the
        // result only has to be some NaN, as payload bits may differ; other patterns, infinities
        // included, must match bit for bit.
        const bool nan = (h & 0x7C00) == 0x7C00 && (h & 0x3FF);
        badHalf += nan ? (got & 0x7F800000) != 0x7F800000 || !(got & 0x7FFFFF) : got != want;
    }
    EXPECT_EQ(badHalf, 0);

    const auto narrowed = RunConverter<KQPixmapGen_32F_To_16F>(Bytes(samples), 4, (uint32)n, 1, 2, 0x300D);
    const auto toByte = RunConverter<KQPixmapGen_32F_To_8>(Bytes(samples), 4, (uint32)n, 1, 1, 0x300D);
    // The fourth float, 0.25, would show as a non-zero byte if it reached the output, where X has
    // to be 0.
    std::vector<float> quads;
    for (float f : samples)
        quads.insert(quads.end(), {f, f, f, 0.25f});
    const auto srgb = RunConverter<KQPixmapGen_X32B32G32R32F_Linear_To_X8R8G8B8>(Bytes(quads), 16, (uint32)n, 1, 4, 0x300E);
    const auto plain = RunConverter<KQPixmapGen_X32B32G32R32F_To_X8R8G8B8>(Bytes(quads), 16, (uint32)n, 1, 4, 0x300E);
    long bad = 0;
    for (size_t i = 0; i < n; ++i) {
        // All three numbers are read before any test, so leaving out the half check for a NaN
        // keeps the stream in step.
        uint32 half, byte, encoded;
        model >> half >> byte >> encoded;
        const float f = samples[i];
        if (!std::isnan(f) && At<uint16>(narrowed, i) != half) {
            ++bad;
            ADD_FAILURE() << "half of " << f << ": " << At<uint16>(narrowed, i) << " numpy " << half;
        }
        if (toByte[i] != byte || plain[4 * i] != byte || plain[4 * i + 2] != byte || plain[4 * i + 3] != 0) {
            ++bad;
            ADD_FAILURE() << "byte of " << f << ": " << (int)toByte[i] << " numpy " << byte;
        }
        if (srgb[4 * i + 1] != encoded || srgb[4 * i + 3] != 0) {
            ++bad;
            ADD_FAILURE() << "sRGB of " << f << ": " << (int)srgb[4 * i + 1] << " numpy " << encoded;
        }
        if (bad > 20)
            break;
    }
    for (size_t c = 0; c < 256; ++c) {
        uint32 want;
        model >> want;
        uint32 got;
        memcpy(&got, &kKQSrgbToLinearFTab[c], 4);
        EXPECT_EQ(got, want) << c;
    }
    std::string rest;
    // Leftover output means that the model and this test disagree on how many numbers there are.
    EXPECT_FALSE(model >> rest) << rest;
}

TEST(PixmapGenConvert, ByteFloatAndSrgbEdges) {
    const std::vector<float> v = {1.0f, 0.998f, -0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
    const auto b = RunConverter<KQPixmapGen_32F_To_8>(Bytes(v), 4, 6, 1, 1, 0x300D);
    // 0.998 * 255 is 254.49 and rounds down, 0.5 * 255 is 127.5 and rounds up, and NaN gives 0.
    EXPECT_EQ(std::vector<uint8>(b.begin(), b.end()), (std::vector<uint8>{255, 254, 0, 255, 0, 128}));

    const std::vector<float> lin = {0.5f, 0.5f, 0.5f, 7.0f, 1.0f, 0.001f, 0.0f, 0.0f};
    const auto s = RunConverter<KQPixmapGen_X32B32G32R32F_Linear_To_X8R8G8B8>(Bytes(lin), 16, 2, 1, 4, 0x300E);
    // Linear 0.5 encodes to about 0.7354, which times 255 is just over 187.5. The 7.0 in the
    // unused fourth float must not show.
    EXPECT_EQ(s[0], 188);
    EXPECT_EQ(s[2], 188);
    EXPECT_EQ(s[3], 0);
    EXPECT_EQ(s[6], 255);  // R of the second pixel: 1.0
    // 0.001 lies on the straight part of the curve: 0.001 * 12.92 * 255 = 3.29.
    EXPECT_EQ(s[5], 3);    // G: 0.001

    // XRGB8888 to floats: R, G, B over 255 in that order, then 1; through the curve for the
    // linear form.
    const std::vector<uint8> px = {0, 128, 255, 9};
    const auto f = RunConverter<KQPixmapGen_X8R8G8B8_To_X32B32G32R32F>(px, 4, 1, 1, 16);
    EXPECT_EQ(At<float>(f, 0), 255.0f * 0.003921569f);
    EXPECT_EQ(At<float>(f, 1), 128.0f * 0.003921569f);
    EXPECT_EQ(At<float>(f, 2), 0.0f);
    EXPECT_EQ(At<float>(f, 3), 1.0f);
    const auto l = RunConverter<KQPixmapGen_X8R8G8B8_To_X32B32G32R32F_Linear>(px, 4, 1, 1, 16);
    EXPECT_EQ(At<float>(l, 0), 1.0f);
    EXPECT_EQ(At<float>(l, 1), kKQSrgbToLinearFTab[128]);
    EXPECT_EQ(At<float>(l, 2), 0.0f);
    EXPECT_EQ(At<float>(l, 3), 1.0f);
    // Decoding then encoding every byte gives it back.
    std::vector<uint8> all;
    // Each colour channel meets all 256 bytes, since 255 - c and c ^ 0x55 only reorder them.
    for (uint32 c = 0; c < 256; ++c)
        all.insert(all.end(), {(uint8)c, (uint8)(255 - c), (uint8)(c ^ 0x55), 0});
    QVTestPipeline p;
    KQPixmapGenSrc* in = QVTestBindSource(p, all.data(), 1024, 256, 1, 0x3049, 1024);
    auto* dec = p.Add<KQPixmapGen_X8R8G8B8_To_X32B32G32R32F_Linear>();
    dec->Init(in, 0);
    auto* enc = p.Add<KQPixmapGen_X32B32G32R32F_Linear_To_X8R8G8B8>();
    // The encoder takes the decoder as its source, so only the last node is run and the floats
    // pass between the two inside the pipeline.
    enc->Init(dec, 0);
    const auto round = QVTestRunNode(enc, 0, 1024, 1);
    for (size_t i = 0; i < 1024; ++i)
        EXPECT_EQ(round[i], (i & 3) == 3 ? 0 : all[i]) << i;
}

TEST(PixmapGenConvert, PackersRepeatTheLastLumaOnAnOddWidth) {
    const uint8 y[] = {10, 11, 12}, cb[] = {20, 21}, cr[] = {30, 31};
    QVTestPipeline p;
    KQPixmapGenSrc* ly = QVTestBindSource(p, y, 3, 3, 1, 0xB090 | 4, 3);
    KQPixmapGenSrc* lcb = QVTestBindSource(p, cb, 2, 2, 1, 0xB084, 2);
    KQPixmapGenSrc* lcr = QVTestBindSource(p, cr, 2, 2, 1, 0xB084, 2);
    auto* uyvy = p.Add<KQPixmapGen_B8x3_To_B8G8_R8G8>();
    uyvy->Init(ly, 0, lcb, 0, lcr, 0);
    auto* yuyv = p.Add<KQPixmapGen_B8x3_To_G8B8_G8R8>();
    yuyv->Init(ly, 0, lcb, 0, lcr, 0);
    // Three luma samples need two groups of four bytes, hence 8 bytes, and the missing fourth luma
    // is a second 12.
    EXPECT_EQ(QVTestRunNode(uyvy, 0, 8, 1), (std::vector<uint8>{20, 10, 30, 11, 21, 12, 31, 12}));
    EXPECT_EQ(QVTestRunNode(yuyv, 0, 8, 1), (std::vector<uint8>{10, 20, 11, 30, 12, 21, 12, 31}));
    EXPECT_EQ(uyvy->GetType(0), 0xB091u);
    EXPECT_EQ(yuyv->GetType(0), 0xB092u);

    const uint8 y4[] = {1, 2}, u4[] = {3, 4}, v4[] = {5, 6};
    KQPixmapGenSrc* a = QVTestBindSource(p, y4, 2, 2, 1, 0xB044, 2);
    KQPixmapGenSrc* b = QVTestBindSource(p, u4, 2, 2, 1, 0xB044, 2);
    KQPixmapGenSrc* c = QVTestBindSource(p, v4, 2, 2, 1, 0xB044, 2);
    auto* xvyu = p.Add<KQPixmapGen_B8x3_To_X8R8G8B8>();
    xvyu->Init(a, 0, b, 0, c, 0);
    EXPECT_EQ(QVTestRunNode(xvyu, 0, 8, 1), (std::vector<uint8>{3, 1, 5, 255, 4, 2, 6, 255}));
    EXPECT_EQ(xvyu->GetType(0), 0xB049u);
}

TEST(PixmapGenConvert, PalettesAndByteExtraction) {
    // The entries all differ, because i * 0x010203 stays below 0x02000000 and cannot meet the bits
    // of 0xA0000000. A wrong index thus shows as a wrong colour.
    uint32 palette[256];
    for (uint32 i = 0; i < 256; ++i)
        palette[i] = 0xA0000000u | i * 0x010203u;
    // Pal1, width 10: two bytes, the top two bits of the second.
    const uint8 bits[] = {0xA5, 0x80 | 0x3F};
    QVTestPipeline p;
    KQPixmapGenSrc* in = p.Source(10, 1, 0x1041, 2);
    auto* pal1 = p.Add<KQPixmapGen_Pal1_To_X8R8G8B8>();
    pal1->Init(in, 0);
    // The palette arrives only with the KQPixmap given to Blit, so the node is registered for it
    // before Build. The loop further down hands a palette straight to the node instead.
    p.BindPalette(pal1);
    const auto blitter = p.Build({{pal1, 0}});
    KQPixmapBuffer dst;
    dst.init(10, 1, kKQPixmapFormat_XRGB8888);
    blitter->Blit(dst, KQPixmap{(void*)bits, palette, 10, 1, 2, kKQPixmapFormat_Pal1, nullptr, 0, nullptr, 0});
    // Bits are read from the top: 0xA5 is 1 0 1 0 0 1 0 1 and 0xBF starts with 1 0. Its other six
    // bits are set but lie beyond width 10.
    const int want1[10] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 0};
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(((const uint32*)dst.data)[x], palette[want1[x]]) << x;

    const uint8 packed[] = {0x1B, 0xE4};  // Pal2: 0 1 2 3, 3 2 1 0; Pal4: 1 11 14 4
    for (int depth : {2, 4, 8}) {
        QVTestPipeline q;
        // Two bytes hold 16 / depth pixels.
        const uint32 w = depth == 2 ? 8 : depth == 4 ? 4 : 2;
        KQPixmapGenSrc* s = QVTestBindSource(q, packed, 2, w, 1, 0x1040u | (uint32)(depth == 2 ? 2 : depth == 4 ? 3 : 4), 2);
        // The branches create different node classes, so each is cast to the common base to give
        // the conditional a single type.
        KQPixmapGenBase_Pal_To_X8R8G8B8* node = depth == 2   ? (KQPixmapGenBase_Pal_To_X8R8G8B8*)q.Add<KQPixmapGen_Pal2_To_X8R8G8B8>()
                                                : depth == 4 ? (KQPixmapGenBase_Pal_To_X8R8G8B8*)q.Add<KQPixmapGen_Pal4_To_X8R8G8B8>()
                                                             : (KQPixmapGenBase_Pal_To_X8R8G8B8*)q.Add<KQPixmapGen_Pal8_To_X8R8G8B8>();
        node->Init(s, 0);
        node->SetSource(nullptr, 0, palette);
        const auto row = QVTestRunNode(node, 0, 4 * w, 1);
        const std::vector<int> want = depth == 2 ? std::vector<int>{0, 1, 2, 3, 3, 2, 1, 0}
                                      : depth == 4 ? std::vector<int>{1, 11, 14, 4}
                                                   : std::vector<int>{0x1B, 0xE4};
        for (uint32 x = 0; x < w; ++x)
            EXPECT_EQ(At<uint32>(row, x), palette[want[x]]) << depth << " " << x;
        EXPECT_EQ(node->GetType(0), 0x1049u);
    }

    const uint8 uyvy[] = {1, 2, 3, 4, 5, 6, 7, 8};
    QVTestPipeline r;
    KQPixmapGenSrc* s = QVTestBindSource(r, uyvy, 8, 2, 1, 0xB091, 8);
    auto* luma = r.Add<KQPixmapGen_8In16>();
    // After the source come the byte offset and the output size: from offset 1 every second byte
    // is taken, and the node below takes every fourth from offset 0.
    luma->Init(s, 0, 1, 4, 1);
    auto* cb = r.Add<KQPixmapGen_8In32>();
    cb->Init(s, 0, 0, 2, 1);
    EXPECT_EQ(QVTestRunNode(luma, 0, 4, 1), (std::vector<uint8>{2, 4, 6, 8}));
    EXPECT_EQ(QVTestRunNode(cb, 0, 2, 1), (std::vector<uint8>{1, 5}));
    EXPECT_EQ(luma->GetType(0), 0xB084u);
    EXPECT_EQ(luma->GetWidth(0), 4);
}

}  // namespace genconv_test
