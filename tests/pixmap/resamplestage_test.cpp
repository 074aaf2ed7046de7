/*
 * Runs the row and column resampling stages on small inputs and checks the pixels they write.
 * Helpers map a filter name and a sample kind to stage objects, and raw bytes to channel values,
 * so one loop body serves all four kinds. The first test runs its stages, keeps their output, has
 * a Python model compute the same cases in one go, and matches the two strictly by order. The
 * other tests compare CPU extension levels with each other or stages with results worked out by
 * hand. Positions are 16.16 fixed point: the high half of u picks the first source pixel, and the
 * byte below it is the phase, 0 to 255.
 */
#include "pixmap/pipelinetest.h"
#include "pixmap/pixmaptest.h"

#include <pixmap/resamplefilter.h>
#include <pixmap/resamplestage.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace resamplestage_test {

// Only the cubic filter uses a. The sharp linear filter ignores scale and is built with 2.0, and a
// name that matches none of the three comparisons gives Lanczos3, so a misspelt name does not fail
// here.
std::unique_ptr<IKQResamplerFilter> MakeFilter(const std::string& name, double scale, double a) {
    if (name == "linear")
        return std::make_unique<KQResamplerLinearFilter>(scale);
    if (name == "cubic")
        return std::make_unique<KQResamplerCubicFilter>(scale, a);
    if (name == "sharplinear")
        return std::make_unique<KQResamplerSharpLinearFilter>(2.0);
    return std::make_unique<KQResamplerLanczos3Filter>(scale);
}

// Sample kinds: bytes (one channel), XRGB8888 words (blue, green, red filtered), floats (one),
// four-float pixels.
enum class Kind { k8, k32, k32F, k32Fx4 };

// Counts the channels that are compared, not those stored: k32 has 3 here but takes 4 bytes in
// PixelBytes, because its byte 3 is not filtered and is checked on its own.
int Channels(Kind k) { return k == Kind::k8 || k == Kind::k32F ? 1 : k == Kind::k32 ? 3 : 4; }
size_t PixelBytes(Kind k) { return k == Kind::k8 ? 1 : k == Kind::k32Fx4 ? 16 : 4; }
bool IsFloat(Kind k) { return k == Kind::k32F || k == Kind::k32Fx4; }

// The default branch stands for k32Fx4, so a new Kind would silently get the four-float stage
// until it has its own case. MakeColStage has the same rule.
std::unique_ptr<IKQResamplerSeparableRowStage> MakeRowStage(Kind k, const IKQResamplerFilter& f) {
    switch (k) {
        case Kind::k8: return std::make_unique<KQResamplerRowStageSeparableTable8>(f);
        case Kind::k32: return std::make_unique<KQResamplerRowStageSeparableTable32>(f);
        case Kind::k32F: return std::make_unique<KQResamplerRowStageSeparableTable32F>(f);
        default: return std::make_unique<KQResamplerRowStageSeparableTable32Fx4>(f);
    }
}

std::unique_ptr<IKQResamplerSeparableColStage> MakeColStage(Kind k, const IKQResamplerFilter& f) {
    switch (k) {
        case Kind::k8: return std::make_unique<KQResamplerColStageSeparableTable8>(f);
        case Kind::k32: return std::make_unique<KQResamplerColStageSeparableTable32>(f);
        case Kind::k32F: return std::make_unique<KQResamplerColStageSeparableTable32F>(f);
        default: return std::make_unique<KQResamplerColStageSeparableTable32Fx4>(f);
    }
}

// Pixel i of a row of kind k: its channel values as doubles (0-255 for bytes).
std::vector<double> PixelValues(Kind k, const uint8* row, size_t i) {
    std::vector<double> v;
    if (k == Kind::k8)
        v.push_back(row[i]);
    else if (k == Kind::k32)
        for (int c = 0; c < 3; ++c)
            v.push_back(row[4 * i + (size_t)c]);
    else
        for (int c = 0; c < Channels(k); ++c) {
            float f;
            // The row is a plain byte buffer, so the float is copied out rather than read through
            // a cast pointer.
            memcpy(&f, row + PixelBytes(k) * i + 4 * (size_t)c, 4);
            v.push_back(f);
        }
    return v;
}

// Floats lie between 0 and 1, which gives the absolute tolerance of 1e-5 its meaning. Integer
// kinds get random bytes throughout, including byte 3 of k32, so a stage that let that byte
// through would be noticed.
std::vector<uint8> RandomPixels(Kind k, size_t n, std::mt19937& rng) {
    std::vector<uint8> row(n * PixelBytes(k));
    if (IsFloat(k)) {
        std::uniform_real_distribution<float> d(0.0f, 1.0f);
        for (size_t i = 0; i < row.size(); i += 4) {
            const float f = d(rng);
            memcpy(&row[i], &f, 4);
        }
    } else {
        for (uint8& b : row)
            b = (uint8)rng();
    }
    return row;
}

// ASSERT_NE returns from this function only; the caller carries on after a failed open, with the
// failure recorded.
void WriteFloats(const std::string& path, const std::vector<float>& v) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(v.data(), 4, v.size(), f);
    fclose(f);
}

// One stage run waiting for its model values. The output is kept because the model runs only after
// all the stages have run.
struct StageCase {
    bool row;
    Kind kind;
    std::string filter;
    double scale;
    double a;
    std::vector<uint8> out;  // what the stage wrote
    uint32 count;
};

// Table stages against the numpy convolutions: 8-bit within 1, floats within 1e-5.
TEST(ResamplerStages, TableStagesMatchTheNumpyConvolutions) {
    if (!QVTestHavePython())
        GTEST_SKIP() << QV_PYTHON3 << " is not available";
    QVTestTempDir dir("qvstage");
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(54);
    std::ostringstream cases;
    std::vector<StageCase> runs;

    struct FilterCase {
        const char* name;
        double scale, a;
    };
    // The third value matters to the cubic cases alone; MakeFilter drops it for the others.
    const FilterCase filters[] = {{"linear", 1.0, 0}, {"linear", 0.5, 0}, {"cubic", 1.0, -0.6},
                                  {"cubic", 0.6, -0.6}, {"lanczos3", 1.0, 0}, {"lanczos3", 0.45, 0}};
    for (const FilterCase& fc : filters)
        for (Kind kind : {Kind::k8, Kind::k32, Kind::k32F, Kind::k32Fx4})
            for (bool row : {true, false}) {
                const auto filter = MakeFilter(fc.name, fc.scale, fc.a);
                const int w = filter->GetFilterWidth();
                // Each combination adds at least one run before the next begins, so runs.size()
                // gives a fresh file name: src0, src3, src8 and so on.
                const std::string path = dir / ("src" + std::to_string(runs.size()) + ".bin");
                // Template for the runs of this combination; each one copies it and fills in its
                // own count and output.
                StageCase sc{row, kind, fc.name, fc.scale, fc.a, {}, 0};
                std::vector<float> model;
                if (row) {
                    // The stage reads a row padded by repeating its edge pixels, as the
                    // resample nodes hand it; the model clamps its indices instead.
                    const uint32 n = 29, pad = (uint32)w;
                    const std::vector<uint8> src = RandomPixels(kind, n, rng);
                    std::vector<uint8> padded;
                    for (uint32 i = 0; i < n + 2 * pad; ++i) {
                        // The test against pad must come first, since i - pad is unsigned and
                        // would wrap. With pad = 2 and n = 29, i = 0 to 2 give pixel 0, i = 30
                        // gives 28, and i = 31 and 32 repeat 28.
                        const uint32 at = i < pad ? 0 : i - pad >= n ? n - 1 : i - pad;
                        padded.insert(padded.end(), src.begin() + at * PixelBytes(kind),
                                      src.begin() + (at + 1) * PixelBytes(kind));
                    }
                    // The model gets the 29 unpadded pixels, channels interleaved. Byte values
                    // stay on the 0 to 255 scale, so the model's results can be compared without
                    // rescaling.
                    for (uint32 i = 0; i < n; ++i)
                        for (double v : PixelValues(kind, src.data(), i))
                            model.push_back((float)v);
                    // Steps of about 1.05, 0.36 and 2.31 source pixels, so the phase changes along
                    // the row.
                    for (uint32 dudx : {65536u + 3000u, 23456u, 151111u}) {
                        // u counts from the start of the padded row, so the first windows reach
                        // into the padding. For w = 2, pad is 2 and u is 33768; with 33 padded
                        // pixels and a step of 68536 the count is (31 * 65536 - 33768) / 68536 =
                        // 29. The last window then starts at pixel 29 and ends at 30, inside the
                        // row.
                        const uint32 u = 1000 + (uint32)(pad - (uint32)w / 2) * 65536 / 2;
                        // As many pixels as stay inside the padded row.
                        const uint32 count = (uint32)(((uint64)(n + 2 * pad - (uint32)w) * 65536 - u) / dudx);
                        StageCase run = sc;
                        run.count = count;
                        // The 0xEE filling makes bytes the stage fails to write show up, above all
                        // byte 3 of k32, which must come out as 0.
                        run.out.assign(count * PixelBytes(kind), 0xEE);
                        MakeRowStage(kind, *filter)->Process(run.out.data(), padded.data(), count, u, dudx);
                        // The case line and the run are added together, because results are
                        // matched to runs by position alone. pad is passed so that the model can
                        // relate u to its unpadded row.
                        cases << "row " << fc.name << ' ' << fc.scale << ' ' << fc.a << ' ' << Channels(kind) << ' '
                              << count << ' ' << u << ' ' << dudx << ' ' << pad << ' ' << path << '\n';
                        runs.push_back(std::move(run));
                    }
                } else {
                    const uint32 count = 37;
                    std::vector<std::vector<uint8>> rows;
                    std::vector<const void*> ptrs;
                    // The column stage takes one row pointer for each filter tap. The model file
                    // holds these w rows one after another.
                    for (int k = 0; k < w; ++k) {
                        rows.push_back(RandomPixels(kind, count, rng));
                        for (uint32 i = 0; i < count; ++i)
                            for (double v : PixelValues(kind, rows.back().data(), i))
                                model.push_back((float)v);
                    }
                    for (const auto& r : rows)
                        ptrs.push_back(r.data());
                    // Phase 0, the middle, and values near the quarter and the end. 0x80FF also
                    // has its low eight bits set, unlike the others.
                    for (sint32 phase : {0, 0x4000, 0x80FF, 0x3E00, 0xFF00}) {
                        StageCase run = sc;
                        run.count = count;
                        run.out.assign(count * PixelBytes(kind), 0xEE);
                        MakeColStage(kind, *filter)->Process(run.out.data(), ptrs.data(), count, phase);
                        // Same layout as a row case up to the count; then phase and w stand where
                        // u, dudx and pad were.
                        cases << "col " << fc.name << ' ' << fc.scale << ' ' << fc.a << ' ' << Channels(kind) << ' '
                              << count << ' ' << phase << ' ' << w << ' ' << path << '\n';
                        runs.push_back(std::move(run));
                    }
                }
                // One source file serves all the runs of this combination, as they differ only in
                // step or phase. It can be written after the stages have run because the model
                // starts later.
                WriteFloats(path, model);
            }

    const std::string caseFile = dir / "cases.txt";
    FILE* f = fopen(caseFile.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(cases.str().c_str(), f);
    fclose(f);
    std::string out;
    // A non-zero exit ends the test here and shows the script's output, as there would be nothing
    // reliable to parse.
    ASSERT_EQ(QVTestRunPython("resample_model.py", "'" + caseFile + "'", &out), 0) << out;

    std::istringstream model(out);
    int checked = 0;
    for (const StageCase& run : runs) {
        SCOPED_TRACE(testing::Message() << (run.row ? "row " : "col ") << run.filter << " scale " << run.scale
                                        << " kind " << (int)run.kind);
        for (uint32 i = 0; i < run.count; ++i) {
            const std::vector<double> got = PixelValues(run.kind, run.out.data(), i);
            for (double g : got) {
                // Values come as words separated by white space, one per channel in the order
                // PixelValues gives them. If the model printed too few, std::stod meets the "="
                // marker or an empty word and throws, which fails the test.
                std::string word;
                model >> word;
                const double want = std::stod(word);
                if (IsFloat(run.kind)) {
                    EXPECT_NEAR(g, want, 1e-5) << i;
                } else {
                    // The model does not clamp, while the 8-bit stages do. A model value of -12.3
                    // is therefore compared as 0 and one of 260.4 as 255.
                    const double clamped = want < 0 ? 0 : want > 255 ? 255 : want;
                    EXPECT_LE(std::fabs(g - std::round(clamped)), 1.0) << i << " model " << want;
                }
                ++checked;
            }
            if (run.kind == Kind::k32) {
                // Byte 3 is not among the values from PixelValues, so it needs this check.
                EXPECT_EQ(run.out[4 * i + 3], 0) << i;
            }
        }
        // An "=" closes each run in the model's output. Reading anything else means the model
        // produced more values than the stage, and later runs would be out of step.
        std::string end;
        model >> end;
        EXPECT_EQ(end, "=");
    }
    // Guards against a loop that quietly checks little. The column runs alone give 37 pixels * 9
    // channels over the kinds * 5 phases * 6 filters = 9990 values, so the row runs must count
    // too.
    EXPECT_GT(checked, 10000);
}

// Every stage with a vector path writes the same bytes at every extension level.
TEST(ResamplerStages, VectorPathsEqualTheScalarPath) {
    std::mt19937 rng(7);
    for (const char* name : {"linear", "cubic", "lanczos3", "sharplinear"})
        for (double scale : {1.0, 0.35})
            for (Kind kind : {Kind::k8, Kind::k32, Kind::k32F, Kind::k32Fx4}) {
                SCOPED_TRACE(testing::Message() << name << ' ' << scale << ' ' << (int)kind);
                // The sharp linear filter has the same kernel at both scales, so its second pass
                // only adds fresh random pixels.
                const auto filter = MakeFilter(name, scale, -0.6);
                const auto rowStage = MakeRowStage(kind, *filter);
                const auto colStage = MakeColStage(kind, *filter);
                const int w = filter->GetFilterWidth();
                const std::vector<uint8> row = RandomPixels(kind, 200, rng);
                std::vector<std::vector<uint8>> rows;
                std::vector<const void*> ptrs;
                // 61 pixels is the largest column count used below.
                for (int k = 0; k < w; ++k)
                    rows.push_back(RandomPixels(kind, 61, rng));
                for (const auto& r : rows)
                    ptrs.push_back(r.data());
                // The pixels and the stages are made outside the lambda, so that runs at different
                // levels share the same input and differ only in how Process works.
                QVTestExpectSameAtEveryLevel([&] {
                    std::vector<uint8> out;
                    // Counts just below, at and above multiples of 4 and 8 exercise both the
                    // vector loops and the leftover pixels.
                    for (uint32 count : {1u, 3u, 4u, 7u, 8u, 9u, 33u}) {
                        std::vector<uint8> r(count * PixelBytes(kind));
                        // Spreads the windows over the 200 pixels without passing the end. For w =
                        // 4 and count 4 the step is 195 / 4 = 48.75 pixels, so windows start at 0,
                        // 48, 97 and 146, and the last one reads up to 149.
                        const uint32 dudx = (uint32)((200 - w - 1) * 65536ull / count);
                        rowStage->Process(r.data(), row.data(), count, 777, dudx);
                        out.insert(out.end(), r.begin(), r.end());
                    }
                    for (uint32 count : {1u, 4u, 5u, 8u, 15u, 61u})
                        for (sint32 phase : {0, 0x1234, 0xFFFF}) {
                            std::vector<uint8> c(count * PixelBytes(kind));
                            colStage->Process(c.data(), ptrs.data(), count, phase);
                            out.insert(out.end(), c.begin(), c.end());
                        }
                    return out;
                });
            }
}

// A phase whose taps are 1 and 0 (sharp linear at sharpness 2: a = 1 up to phase 64, 0 from
// phase 192 on) gives the source row or pixel as it is, the top byte of XRGB8888 cleared; a
// phase between blends.
TEST(ResamplerStages, WholeTapPhasesGiveTheirSourceUnchanged) {
    std::mt19937 rng(11);
    const KQResamplerSharpLinearFilter sharp(2.0);
    for (Kind kind : {Kind::k8, Kind::k32}) {
        SCOPED_TRACE((int)kind);
        const size_t bytes = PixelBytes(kind);
        const std::vector<uint8> a = RandomPixels(kind, 37, rng), b = RandomPixels(kind, 37, rng);
        // Just two row pointers, so this depends on the sharp linear filter having two taps.
        const void* rows[2] = {a.data(), b.data()};
        const auto col = MakeColStage(kind, sharp);
        // The source byte as it should appear in the output: byte 3 of an XRGB8888 word reads as
        // 0, other bytes as they are.
        const auto visible = [&](const std::vector<uint8>& v, size_t i) {
            return kind == Kind::k32 && i % 4 == 3 ? 0 : v[i];
        };
        // 0x4000 is the last phase of the first row alone and 0xC000 the first phase of the second
        // row alone; 0x8000 lies midway.
        for (sint32 phase : {0x0000, 0x4000, 0x8000, 0xC000, 0xFF00}) {
            std::vector<uint8> out(37 * bytes);
            col->Process(out.data(), rows, 37, phase);
            for (size_t i = 0; i < out.size(); ++i) {
                // In the blended case the mean rounds halves up: bytes 10 and 13 give (10 + 13 +
                // 1) >> 1 = 12.
                if (phase <= 0x4000)
                    ASSERT_EQ(out[i], visible(a, i)) << "phase " << phase << " byte " << i;
                else if (phase >= 0xC000)
                    ASSERT_EQ(out[i], visible(b, i)) << "phase " << phase << " byte " << i;
                else  // a = 0.5 at phase 128: the rounded mean
                    ASSERT_EQ(out[i], kind == Kind::k32 && i % 4 == 3 ? 0 : (a[i] + b[i] + 1) >> 1) << i;
            }
        }
        // Rows: source pixels 0..35 at a whole-pixel step with phase 0 are the pixels themselves.
        const auto row = MakeRowStage(kind, sharp);
        // One pixel fewer than the source, because the two-tap window of output pixel 35 also
        // reads pixel 36, the last one.
        std::vector<uint8> out(36 * bytes);
        row->Process(out.data(), a.data(), 36, 0, 0x10000);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], visible(a, i)) << "row byte " << i;
    }
}

TEST(ResamplerStages, IntegerTableStagesRoundAndClamp) {
    const KQResamplerLinearFilter linear(1.0);
    KQResamplerRowStageSeparableTable8 half(linear);
    const uint8 ramp[] = {0, 255};
    uint8 out[3];
    // The weights add up to 16384. 255 * 8192 / 16384 is 127.5, which rounds up to 128. The step
    // is 0 because a single pixel never uses it.
    half.Process(out, ramp, 1, 0x8000, 0);  // {8192, 8192}
    EXPECT_EQ(out[0], 128);

    const KQResamplerCubicFilter cubic(1.0, -0.6);  // phase 128: {-1229, 9421, 9421, -1229}
    KQResamplerRowStageSeparableTable8 table(cubic);
    const uint8 dip[] = {255, 0, 0, 255}, bump[] = {0, 255, 255, 0};
    // The outer weights are negative, so the sums leave the byte range: 255 * -2458 / 16384 is
    // about -38 and clamps to 0, while 255 * 18842 / 16384 is about 293 and clamps to 255.
    table.Process(out, dip, 1, 0x8000, 0);
    table.Process(out + 1, bump, 1, 0x8000, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 255);

    // Table32: byte 3 comes out 0 whatever the source holds; the channels do not mix.
    KQResamplerRowStageSeparableTable32 table32(cubic);
    // Blue, green, green and red, each with byte 3 set to 0xFF. A leak from an outer tap would
    // show up as blue or red in the result.
    const uint32 words[] = {0xFF0000FF, 0xFF00FF00, 0xFF00FF00, 0xFFFF0000};
    uint32 px;
    table32.Process(&px, words, 1, 0, 0);  // phase 0: the second pixel
    EXPECT_EQ(px, 0x0000FF00u);
    KQResamplerColStageSeparableTable32 col32(cubic);
    // The same four words now serve as four rows of one pixel each, so the column stage must give
    // the same answer.
    const void* rows[4] = {&words[0], &words[1], &words[2], &words[3]};
    col32.Process(&px, rows, 1, 0);
    EXPECT_EQ(px, 0x0000FF00u);

    // Float stages do not clamp: a cubic kernel across a step from 0 to 1 rings.
    const float step[] = {0, 0, 0, 0, 1, 1, 1, 1};
    KQResamplerRowStageSeparableTable32F f32(cubic);
    float ring[3];
    // The windows are {0, 0, 0, 1}, {0, 0, 1, 1} and {0, 1, 1, 1}. With outer weights of about
    // -0.075 and inner ones of 0.575 they give about -0.075, 0.5 and 1.075.
    f32.Process(ring, step, 3, 0x18000, 0x10000);  // windows from 1, 2 and 3 at phase 128
    EXPECT_LT(ring[0], 0.0f);
    EXPECT_FLOAT_EQ(ring[1], 0.5f);
    EXPECT_GT(ring[2], 1.0f);
}

TEST(ResamplerStages, LinearStagesBlendAndRound) {
    KQResamplerRowStageSeparableLinear8 lin;
    const uint8 up[] = {10, 20}, down[] = {20, 10}, full[] = {0, 255};
    uint8 out[3];
    // The blend is a + (((b - a) * f + 128) >> 8). Rising, 10 + (1408 >> 8) = 15; falling, 20 +
    // (-1152 >> 8) = 20 - 5 = 15. At f = 255 the step from 0 to 255 gives 65153 >> 8 = 254, so the
    // last phase stops short of the second pixel.
    lin.Process(out, up, 1, 0x8000, 0);
    lin.Process(out + 1, down, 1, 0x8000, 0);
    lin.Process(out + 2, full, 1, 0xFF00, 0);
    EXPECT_EQ(out[0], 15);
    EXPECT_EQ(out[1], 15);
    EXPECT_EQ(out[2], 254);

    KQResamplerColStageSeparableLinear8 col;
    const uint8 a = 100, b = 101;
    const void* rows[2] = {&a, &b};
    col.Process(out, rows, 1, 0x8000);
    EXPECT_EQ(out[0], 101);

    KQResamplerRowStageSeparableLinear32 lin32;
    const uint32 redGreen[] = {0xABFF0000, 0x7700FF00};  // pure red, pure green, byte 3 noise
    uint32 px;
    // Red falls from 255 by 127 and green rises from 0 by 128, so both reach 0x80. The differing
    // top bytes must not appear.
    lin32.Process(&px, redGreen, 1, 0x8000, 0);
    EXPECT_EQ(px, 0x00808000u);
}

// The packed Linear32 arithmetic gives every channel exactly the Linear8 result, for every
// pair of bytes at every phase.
TEST(ResamplerStages, Linear32EqualsLinear8PerChannelEverywhere) {
    // Every pair of channel values at every phase, with the scalar and the vector paths; the
    // row stage reads the same pairs as neighbouring pixels (pixel 2j from the first row, 2j + 1
    // from the second) at a step of two pixels.
    QVTestExtensionScope scope;
    for (long level : {0L, CPUCheckForExtensions()}) {
        CPUEnableExtensions(level);
        // The stages are created after the level is set, so they see it whether they look on
        // construction or in Process.
        KQResamplerColStageSeparableLinear32 col32;
        KQResamplerColStageSeparableLinear8 col8;
        KQResamplerRowStageSeparableLinear32 row32;
        std::vector<uint32> first(256), second(256), out(256), zipped(512), rowOut(256);
        std::vector<uint8> a8(256), b8(256), out8(256);
        // Mismatches are counted and checked once per level, as there are 3 * 256 * 256 * 256,
        // about 50 million, comparisons.
        long mismatches = 0;
        for (uint32 c = 0; c < 256; ++c) {
            for (uint32 d = 0; d < 256; ++d) {
                // Blue (c, d), green (d, c), red (c ^ 0x5A, d ^ 0xA5); byte 3 noise.
                first[d] = c | d << 8 | (c ^ 0x5A) << 16 | 0x3Cu << 24;
                // Green holds the blue pair swapped, so one rises while the other falls, and a
                // carry or borrow between packed channels would change a neighbour.
                second[d] = d | c << 8 | (d ^ 0xA5) << 16 | 0xC3u << 24;
                zipped[2 * d] = first[d];
                zipped[2 * d + 1] = second[d];
                a8[d] = (uint8)c;
                b8[d] = (uint8)d;
            }
            const void* rows[2] = {first.data(), second.data()};
            const void* rows8[2] = {a8.data(), b8.data()};
            for (sint32 f = 0; f < 256; ++f) {
                col32.Process(out.data(), rows, 256, f << 8);
                col8.Process(out8.data(), rows8, 256, f << 8);
                // The step of two whole pixels keeps the phase at f along the row, so output d
                // blends zipped pixels 2d and 2d + 1. The last window reads pixels 510 and 511,
                // the end of the buffer.
                row32.Process(rowOut.data(), zipped.data(), 256, (uint32)f << 8, 0x20000);
                for (uint32 d = 0; d < 256; ++d) {
                    // floor matters for falling values: from 255 to 0 at f = 1, (-255 + 128) / 256
                    // is about -0.5 and floors to -1, giving 254, where truncation would leave
                    // 255.
                    const auto lerp = [f](sint32 x, sint32 y) { return (uint32)(x + (int)std::floor(((y - x) * f + 128) / 256.0)); };
                    const uint32 want = lerp((sint32)c, (sint32)d) | lerp((sint32)d, (sint32)c) << 8 |
                                        lerp((sint32)(c ^ 0x5A), (sint32)(d ^ 0xA5)) << 16;
                    // want has a zero top byte, so comparing whole words also checks that the
                    // noise in byte 3 is cleared.
                    mismatches += out[d] != want;
                    mismatches += rowOut[d] != want;
                    mismatches += out8[d] != (want & 0xFF);
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << "extensions 0x" << std::hex << level;
    }
}

TEST(ResamplerStages, PointAndStepHalfStages) {
    const uint8 bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    uint8 out[16];
    KQResamplerRowStageSeparablePoint8().Process(out, bytes, 5, 0x18000, 0x14000);  // 1.5 + 1.25 i
    EXPECT_EQ(std::vector<uint8>(out, out + 5), (std::vector<uint8>{2, 3, 5, 6, 7}));
    const uint16 shorts[] = {100, 200, 300};
    uint16 s16[3];
    // The step is -0.5 written as an unsigned number; adding it wraps modulo 2^32, so u runs
    // 0x20000, 0x18000, 0x10000 and picks pixels 2, 1 and 1.
    KQResamplerRowStageSeparablePoint16().Process(s16, shorts, 3, 0x20000, 0xFFFF8000);  // 2, 1.5, 1
    EXPECT_EQ(std::vector<uint16>(s16, s16 + 3), (std::vector<uint16>{300, 200, 200}));
    const uint32 words[] = {0x11, 0x22, 0x33};
    uint32 w32[2];
    KQResamplerRowStageSeparablePoint32().Process(w32, words, 2, 0x10000, 0x10000);
    EXPECT_EQ(w32[1], 0x33u);

    // The step-half stage equals Linear8 at u = 0 and a step of one half on any row.
    std::mt19937 rng(3);
    uint8 row[40];
    for (uint8& b : row)
        b = (uint8)rng();
    uint8 a[64], b[64];
    // u and dudx are arbitrary here: the result can match the call below, with 0 and 0x8000, only
    // if this stage ignores both. The last of the 64 outputs sits at 31.5 and reads pixels 31 and
    // 32, within the 40 in row.
    KQResamplerRowStageSeparableLinear8_phaseZeroStepHalf().Process(a, row, 64, 0xDEADBEEF, 12345);
    KQResamplerRowStageSeparableLinear8().Process(b, row, 64, 0, 0x8000);
    EXPECT_EQ(memcmp(a, b, 64), 0);
}

}  // namespace resamplestage_test
