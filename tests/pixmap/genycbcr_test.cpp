/*
 * Checks the YCbCr nodes against a Python matrix model, against ffmpeg where it is installed, and
 * against hand-computed values, mostly on one long row of pixels. Pixels travel as Triples: Planes
 * splits them for nodes with three sources, and DecodeRGB, EncodeRGB and Convert each run one node
 * and put its output back into triples, hiding the sample type and the order of the output rows.
 * ExpectWithin then compares with a tolerance. The caller owns the node while the sources belong
 * to a pipeline inside the helper, so each call initialises the node anew.
 */
#include "pixmap/pipelinetest.h"
#include "pixmap/pixmaptest.h"

#include <pixmap/genycbcr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

namespace genycbcr_test {

using Triples = std::vector<uint8>;  // three bytes a pixel, in the order the operation names

// Planes of three channels, taken from triples.
struct Planes {
    // c[k][i] is channel k of pixel i, and the three vectors have equal lengths.
    std::vector<uint8> c[3];
    // t.size() has to be a multiple of three, as t[i + 2] is read for each start i.
    explicit Planes(const Triples& t) {
        for (size_t i = 0; i < t.size(); i += 3)
            for (int k = 0; k < 3; ++k)
                c[k].push_back(t[i + (size_t)k]);
    }
    uint32 Width() const { return (uint32)c[0].size(); }
};

// Dividing by 255 makes byte 255 exactly 1.0, and FloatByte brings each value back to the byte it
// came from.
std::vector<float> ToFloats(const std::vector<uint8>& b) {
    std::vector<float> f;
    for (uint8 v : b)
        f.push_back((float)v / 255.0f);
    return f;
}

// Rounds half up and clamps: 0.5 gives floor(128.0) = 128, -0.25 gives 0 and 1.5 gives 255. The
// clamp comes before the cast, which is undefined for a float outside the range of uint8.
uint8 FloatByte(float v) {
    const float r = std::floor(v * 255.0f + 0.5f);
    return (uint8)(r < 0 ? 0 : r > 255 ? 255 : r);
}

// A node reading a triple (luma, Cb, Cr sources) of byte or float planes; returns its row.
template<class Node>
std::vector<uint8> RunTripleIn(Node& node, const Planes& planes, bool floats, size_t outBytes) {
    QVTestPipeline p;
    const uint32 w = planes.Width();
    // Declared outside the loop so that the float data handed to the sources stays valid until the
    // node has run.
    std::vector<float> f[3];
    KQPixmapGenSrc* src[3];
    for (int k = 0; k < 3; ++k) {
        const void* data = planes.c[k].data();
        if (floats) {
            f[k] = ToFloats(planes.c[k]);
            data = f[k].data();
        }
        // There is just one row, so the pitch can be 0. The last argument is the row length in
        // bytes, w for bytes and 4 * w for floats.
        src[k] = QVTestBindSource(p, data, 0, w, 1, floats ? 0xB00D : 0xB004, w * (floats ? 4 : 1));
    }
    node.Init(src[0], 0, src[1], 0, src[2], 0);
    return QVTestRunNode(&node, 0, outBytes * w, 1);
}

// A node reading one source row of pixels; returns its three output rows (Cr, Y, Cb).
template<class Node>
std::vector<uint8> RunTripleOut(Node& node, const std::vector<uint8>& row, uint32 w, uint32 srcToken, size_t sampleBytes) {
    QVTestPipeline p;
    KQPixmapGenSrc* src = QVTestBindSource(p, row.data(), 0, w, 1, srcToken, (uint32)row.size());
    node.Init(src, 0);
    // The window request names row 0 after Init has connected the source and before Start; rows
    // are fetched only after that.
    node.AddWindowRequest(0, 0);
    node.Start();
    std::vector<uint8> out;
    for (uint32 k = 0; k < 3; ++k) {
        // The second argument picks the output k. Its samples are copied out at once, before the
        // pipeline goes out of scope.
        const uint8* r = (const uint8*)node.GetRow(0, k);
        out.insert(out.end(), r, r + sampleBytes * w);
    }
    return out;
}

// The triples of a grid that are colours: inside the RGB cube through the Rec. 601 or Rec. 709
// limited-range matrix (within half a step).
Triples InGamut(const Triples& t, double kr, double kb) {
    Triples out;
    for (size_t i = 0; i < t.size(); i += 3) {
        const double y = (t[i] - 16) / 219.0, cb = (t[i + 1] - 128) / 224.0, cr = (t[i + 2] - 128) / 224.0;
        // This inverts the matrix: red and blue follow from the colour differences, and green is
        // what remains of y = kr * r + kg * g + kb * b with kg = 1 - kr - kb.
        const double r = y + 2 * (1 - kr) * cr, b = y + 2 * (1 - kb) * cb, g = (y - kr * r - kb * b) / (1 - kr - kb);
        // With the 601 weights (16, 81, 236) gives b = 1.772 * -47 / 224 = -0.372, far below the
        // limit, and is dropped; (235, 128, 128) gives 1 in each channel and stays.
        if (std::min({r, g, b}) * 255 >= -0.5 && std::max({r, g, b}) * 255 <= 255.5)
            out.insert(out.end(), t.begin() + (ptrdiff_t)i, t.begin() + (ptrdiff_t)i + 3);
    }
    return out;
}

// The byte grid every conversion is checked on: each channel in steps of 6 from 0, and 255;
// or the same inside the limited range.
Triples Grid(bool limited) {
    // The loop stops short of hi and hi is appended afterwards, so the upper end is present
    // exactly once even where the step misses it: 252 is followed by 255.
    const auto steps = [](int lo, int hi) {
        std::vector<int> v;
        for (int x = lo; x < hi; x += 6)
            v.push_back(x);
        v.push_back(hi);
        return v;
    };
    const std::vector<int> luma = steps(limited ? 16 : 0, limited ? 235 : 255);
    const std::vector<int> chroma = steps(limited ? 16 : 0, limited ? 240 : 255);
    // The full grid has 44 values per channel, 85184 triples. The limited one has 38 luma values
    // and 39 for each chroma, 57798 triples.
    Triples t;
    for (int a : luma)
        for (int b : chroma)
            for (int c : chroma)
                t.insert(t.end(), {(uint8)a, (uint8)b, (uint8)c});
    return t;
}

Triples RunModel(const QVTestTempDir& dir, const Triples& in, const std::string& op) {
    // Each call rewrites the same file, so calls that share a directory must not overlap.
    const std::string path = dir / "triples.bin";
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(in.data(), 1, in.size(), f);
    fclose(f);
    std::string out;
    // EXPECT is used because the ASSERT macros return without a value and so need a void function.
    // A failed run also shows in the size check at the end.
    EXPECT_EQ(QVTestRunPython("ycbcr_model.py", "'" + path + "' " + op, &out), 0) << out.substr(0, 500);
    Triples t;
    // The model answers with integers as text, three for each input triple and in the same order.
    std::istringstream s(out);
    int v;
    while (s >> v)
        t.push_back((uint8)v);
    EXPECT_EQ(t.size(), in.size());
    return t;
}

// Within one of the model in every channel; reports the first few misses.
void ExpectWithin(const Triples& got, const Triples& want, int tolerance, const Triples& in) {
    // The loop indexes both vectors up to got.size(), so a difference in length has to stop here.
    ASSERT_EQ(got.size(), want.size());
    int misses = 0;
    // The order of the condition matters: ++misses is reached only for a value out of tolerance,
    // so every miss is counted while at most five are printed. i / 3 * 3 is the start of the
    // triple, 6 for i = 7, and i % 3 is the channel.
    for (size_t i = 0; i < got.size(); ++i)
        if (std::abs((int)got[i] - (int)want[i]) > tolerance && ++misses <= 5)
            ADD_FAILURE() << "input " << (int)in[i / 3 * 3] << "," << (int)in[i / 3 * 3 + 1] << "," << (int)in[i / 3 * 3 + 2]
                          << " channel " << i % 3 << ": " << (int)got[i] << " model " << (int)want[i];
    EXPECT_EQ(misses, 0);
}

// YCbCr to XRGB8888 (or four floats) as R, G, B triples.
template<class Node>
Triples DecodeRGB(Node& node, const Triples& ycc, bool floats) {
    const Planes planes(ycc);
    const auto row = RunTripleIn(node, planes, floats, floats ? 16 : 4);
    Triples rgb;
    for (uint32 i = 0; i < planes.Width(); ++i) {
        if (floats) {
            float v[4];
            memcpy(v, &row[16 * i], 16);
            EXPECT_EQ(v[3], 1.0f);
            rgb.insert(rgb.end(), {FloatByte(v[0]), FloatByte(v[1]), FloatByte(v[2])});
        } else {
            EXPECT_EQ(row[4 * i + 3], 255);
            // Byte pixels lie in memory as B, G, R and a fourth byte, so they are read backwards;
            // the float form is already in R, G, B order.
            rgb.insert(rgb.end(), {row[4 * i + 2], row[4 * i + 1], row[4 * i]});
        }
    }
    return rgb;
}

// R, G, B triples to XRGB8888 (or four floats) through an encoder, as Y, Cb, Cr triples.
template<class Node>
Triples EncodeRGB(Node& node, const Triples& rgb, bool floats) {
    const uint32 w = (uint32)(rgb.size() / 3);
    std::vector<uint8> row;
    for (uint32 i = 0; i < w; ++i) {
        const uint8 r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        if (floats) {
            // The fourth component, 0.5 here and 0x77 in the byte form, is filler that the
            // expected values ignore, so it would show if a node mixed it into a sum.
            const float v[4] = {r / 255.0f, g / 255.0f, b / 255.0f, 0.5f};
            row.insert(row.end(), (const uint8*)v, (const uint8*)v + 16);
        } else {
            row.insert(row.end(), {b, g, r, 0x77});
        }
    }
    const auto out = RunTripleOut(node, row, w, floats ? 0x300E : 0x3049, floats ? 4 : 1);
    Triples ycc;
    for (uint32 i = 0; i < w; ++i) {
        uint8 v[3];
        for (int k = 0; k < 3; ++k) {
            if (floats) {
                float f;
                // The output rows lie end to end, so sample i of row k is at k * w + i, times four
                // bytes for floats.
                memcpy(&f, &out[4 * ((size_t)k * w + i)], 4);
                v[k] = FloatByte(f);
            } else {
                v[k] = out[(size_t)k * w + i];
            }
        }
        ycc.insert(ycc.end(), {v[1], v[2], v[0]});  // rows are Cr, Y, Cb
    }
    return ycc;
}

// A triple-to-triple node as Y, Cb, Cr triples; chromaBias is taken off the float chroma
// planes on the way in and put back on the way out (for the nodes without offsets).
template<class Node>
Triples Convert(Node& node, const Triples& ycc, bool floats, float chromaBias = 0.0f) {
    const Planes planes(ycc);
    const uint32 w = planes.Width();
    QVTestPipeline p;
    std::vector<float> f[3];
    KQPixmapGenSrc* src[3];
    for (int k = 0; k < 3; ++k) {
        const void* data = planes.c[k].data();
        if (floats) {
            f[k] = ToFloats(planes.c[k]);
            // Luma, k = 0, has no offset to take off. With a bias of 128/255 the chroma byte 128
            // becomes 0.0, the neutral value for a node without offsets.
            if (k)
                for (float& v : f[k])
                    v -= chromaBias;
            data = f[k].data();
        }
        src[k] = QVTestBindSource(p, data, 0, w, 1, floats ? 0xB00D : 0xB004, w * (floats ? 4 : 1));
    }
    node.Init(src[0], 0, src[1], 0, src[2], 0);
    node.AddWindowRequest(0, 0);
    node.Start();
    Triples out(3 * (size_t)w);
    for (uint32 k = 0; k < 3; ++k) {
        const uint8* r = (const uint8*)node.GetRow(0, k);
        // Row 0 is Cr and goes to place 2, row 1 is Y and goes to place 0, row 2 is Cb and goes to
        // place 1. The bias is added back only for places 1 and 2.
        const int channel = k == 0 ? 2 : k == 1 ? 0 : 1;
        for (uint32 i = 0; i < w; ++i) {
            if (floats) {
                float v;
                memcpy(&v, r + 4 * i, 4);
                out[3 * i + (size_t)channel] = FloatByte(v + (channel ? chromaBias : 0.0f));
            } else {
                out[3 * i + (size_t)channel] = r[i];
            }
        }
    }
    return out;
}

const KQPixmapGenYCbCrBasis& B601 = g_KQPixmapGenYCbCrBasis_601;
const KQPixmapGenYCbCrBasis& B709 = g_KQPixmapGenYCbCrBasis_709;

TEST(PixmapGenYCbCr, EveryNodeMatchesTheMatricesWithinOne) {
    if (!QVTestHavePython())
        GTEST_SKIP() << QV_PYTHON3 << " is not available";
    QVTestTempDir dir("qvycc");
    ASSERT_TRUE(dir.ok());
    // This grid also holds bytes outside the limited range and triples that are no displayable
    // colour, so the clamping of the nodes is tested as well.
    const Triples all = Grid(false);
    // The fixed 601/709 conversions get only triples that pass the gamut filter, each with the
    // luma weights of its source standard, because their byte form wraps instead of clamping on
    // other input.
    const Triples colours601 = InGamut(Grid(true), 0.299, 0.114), colours709 = InGamut(Grid(true), 0.2126, 0.0722);
    // Guards against a filter that rejects nearly everything, which would let the checks on this
    // list pass on almost no input.
    ASSERT_GT(colours601.size(), 3000u);

    struct Check {
        const char* name;
        // Points to one of the grids above, which have to stay alive and unchanged while the
        // checks run.
        const Triples* in;
        // Goes to the model as its arguments and is also half of the key under which the result is
        // kept.
        std::string op;
        // Builds a fresh node on each call, so no state passes from one check to the next.
        std::function<Triples(const Triples&)> run;
    };
    // In the generic YCbCr to YCbCr constructors the first basis and flag describe the output and
    // the second pair the input, and true means limited range: 709 full to 601 limited passes
    // B601, true, B709, false. Only the fixed float conversions are given a chroma bias; the
    // generic float one takes plain byte / 255 samples.
    const std::vector<Check> checks = {
        {"601 decode", &all, "dec 601 limited", [](const Triples& t) { KQPixmapGenYCbCr601ToRGB32 n; return DecodeRGB(n, t, false); }},
        {"709 decode", &all, "dec 709 limited", [](const Triples& t) { KQPixmapGenYCbCr709ToRGB32 n; return DecodeRGB(n, t, false); }},
        {"601 decode float", &all, "dec 601 limited", [](const Triples& t) { KQPixmapGenYCbCr601ToRGB32F n; return DecodeRGB(n, t, true); }},
        {"709 decode float", &all, "dec 709 limited", [](const Triples& t) { KQPixmapGenYCbCr709ToRGB32F n; return DecodeRGB(n, t, true); }},
        {"601 encode", &all, "enc 601 limited", [](const Triples& t) { KQPixmapGenRGB32ToYCbCr601 n; return EncodeRGB(n, t, false); }},
        {"709 encode", &all, "enc 709 limited", [](const Triples& t) { KQPixmapGenRGB32ToYCbCr709_SSE2 n; return EncodeRGB(n, t, false); }},
        {"601 encode float", &all, "enc 601 limited", [](const Triples& t) { KQPixmapGenRGB32FToYCbCr601 n; return EncodeRGB(n, t, true); }},
        {"709 encode float", &all, "enc 709 limited", [](const Triples& t) { KQPixmapGenRGB32FToYCbCr709 n; return EncodeRGB(n, t, true); }},
        {"generic 601 decode", &all, "dec 601 full", [](const Triples& t) { KQPixmapGenYCbCrToRGB32Generic n(B601, false); return DecodeRGB(n, t, false); }},
        {"generic 709 decode", &all, "dec 709 full", [](const Triples& t) { KQPixmapGenYCbCrToRGB32Generic n(B709, false); return DecodeRGB(n, t, false); }},
        {"generic 709 decode float", &all, "dec 709 full", [](const Triples& t) { KQPixmapGenYCbCrToRGB32FGeneric n(B709); return DecodeRGB(n, t, true); }},
        {"generic 601 encode", &all, "enc 601 full", [](const Triples& t) { KQPixmapGenRGB32ToYCbCrGeneric n(B601, false, 13 << 12); return EncodeRGB(n, t, false); }},
        {"generic 709 encode", &all, "enc 709 full", [](const Triples& t) { KQPixmapGenRGB32ToYCbCrGeneric n(B709, false, 14 << 12); return EncodeRGB(n, t, false); }},
        {"generic 601 encode float", &all, "enc 601 full", [](const Triples& t) { KQPixmapGenRGB32FToYCbCrGeneric n(B601, 13 << 12); return EncodeRGB(n, t, true); }},
        {"601 to 709", &colours601, "ycc 601 limited 709 limited", [](const Triples& t) { KQPixmapGenYCbCr601ToYCbCr709 n; return Convert(n, t, false); }},
        {"709 to 601", &colours709, "ycc 709 limited 601 limited", [](const Triples& t) { KQPixmapGenYCbCr709ToYCbCr601 n; return Convert(n, t, false); }},
        {"601 to 709 float", &colours601, "ycc 601 limited 709 limited", [](const Triples& t) { KQPixmapGenYCbCr601ToYCbCr709_32F n; return Convert(n, t, true, 128.0f / 255.0f); }},
        {"709 to 601 float", &colours709, "ycc 709 limited 601 limited", [](const Triples& t) { KQPixmapGenYCbCr709ToYCbCr601_32F n; return Convert(n, t, true, 128.0f / 255.0f); }},
        {"601 limited to full", &all, "ycc 601 limited 601 full", [](const Triples& t) { KQPixmapGenYCbCrToYCbCrGeneric n(B601, false, B601, true, 13 << 12); return Convert(n, t, false); }},
        {"601 full to limited", &all, "ycc 601 full 601 limited", [](const Triples& t) { KQPixmapGenYCbCrToYCbCrGeneric n(B601, true, B601, false, 11 << 12); return Convert(n, t, false); }},
        {"709 full to 601 limited", &all, "ycc 709 full 601 limited", [](const Triples& t) { KQPixmapGenYCbCrToYCbCrGeneric n(B601, true, B709, false, 11 << 12); return Convert(n, t, false); }},
        {"601 limited to 709 full", &all, "ycc 601 limited 709 full", [](const Triples& t) { KQPixmapGenYCbCrToYCbCrGeneric n(B709, false, B601, true, 14 << 12); return Convert(n, t, false); }},
        {"709 limited to 601 full float", &all, "ycc 709 limited 601 full", [](const Triples& t) { KQPixmapGenYCbCrToYCbCrGeneric_32F n(B601, false, B709, true, 13 << 12); return Convert(n, t, true); }},
    };
    // Results are kept per grid and command, so the byte and float nodes of one conversion share a
    // single Python run. The grid is identified by its address, not its content.
    std::map<std::pair<const Triples*, std::string>, Triples> models;
    for (const Check& c : checks) {
        SCOPED_TRACE(c.name);
        // The reference leads into the map, so filling it stores the result for later checks; an
        // empty vector means that the model has not run for this key yet.
        Triples& model = models[{c.in, c.op}];
        if (model.empty())
            model = RunModel(dir, *c.in, c.op);
        ExpectWithin(c.run(*c.in), model, 1, *c.in);
    }
}

// A second opinion from ffmpeg's own converter, Rec. 709 full range both ways, on 4:4:4 planes
// (its chroma siting differs for subsampled output).
TEST(PixmapGenYCbCr, GenericRec709FullRangeAgreesWithFfmpeg) {
    if (QVTestRunCommand("ffmpeg -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    QVTestTempDir dir("qvffmpeg");
    ASSERT_TRUE(dir.ok());
    // The size has to agree with the 64x64 in the ffmpeg command. Red, x * 4 + (y & 3), then
    // covers the bytes from 0 to 63 * 4 + 3 = 255, and green does the same down the rows.
    const uint32 w = 64, h = 64;
    Triples rgb;
    for (uint32 y = 0; y < h; ++y)
        for (uint32 x = 0; x < w; ++x)
            rgb.insert(rgb.end(), {(uint8)(x * 4 + (y & 3)), (uint8)(y * 4 + (x & 3)), (uint8)((x * y * 5 + x) & 255)});
    {
        FILE* f = fopen((dir / "in.rgb").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(rgb.data(), 1, rgb.size(), f);
        fclose(f);
    }
    const std::string common = "ffmpeg -v error -y -f rawvideo -s 64x64 ";
    ASSERT_EQ(QVTestRunCommand(common + "-pix_fmt rgb24 -i '" + dir / "in.rgb" +
                               "' -vf scale=out_color_matrix=bt709:out_range=full:flags=accurate_rnd+full_chroma_int "
                               "-pix_fmt yuv444p -f rawvideo '" + dir / "out.yuv" + "'"),
              0);
    const std::vector<uint8> yuv = QVTestReadFile(dir / "out.yuv");
    ASSERT_EQ(yuv.size(), 3 * (size_t)w * h);
    Triples ffmpegYcc;
    // The planes follow one another, 4096 bytes each, so pixel i has Y at i, Cb at 4096 + i and Cr
    // at 8192 + i.
    for (size_t i = 0; i < (size_t)w * h; ++i)
        ffmpegYcc.insert(ffmpegYcc.end(), {yuv[i], yuv[w * h + i], yuv[2 * w * h + i]});
    KQPixmapGenRGB32ToYCbCrGeneric enc(B709, false, 14 << 12);
    // Two steps are allowed here instead of one, as both converters round on their own.
    ExpectWithin(EncodeRGB(enc, rgb, false), ffmpegYcc, 2, rgb);

    // And back: ffmpeg's planes to RGB.
    ASSERT_EQ(QVTestRunCommand(common + "-pix_fmt yuv444p -color_range pc -colorspace bt709 -i '" + dir / "out.yuv" +
                               "' -vf scale=in_color_matrix=bt709:in_range=full:flags=accurate_rnd+full_chroma_int "
                               "-pix_fmt rgb24 -f rawvideo '" + dir / "back.rgb" + "'"),
              0);
    const std::vector<uint8> back = QVTestReadFile(dir / "back.rgb");
    ASSERT_EQ(back.size(), rgb.size());
    KQPixmapGenYCbCrToRGB32Generic dec(B709, false);
    // The decoder is fed ffmpeg's planes rather than those of the encoder above, so an error in
    // one direction cannot spill into the check of the other.
    ExpectWithin(DecodeRGB(dec, ffmpegYcc, false), Triples(back.begin(), back.end()), 2, ffmpegYcc);
}

TEST(PixmapGenYCbCr, EdgeValues) {
    KQPixmapGenYCbCr601ToRGB32 dec601;
    // The third triple is luma 235 with Cr 240, so red comes to 1 + 1.402 * 0.5 = 1.701, well over
    // the top.
    const Triples d = DecodeRGB(dec601, {235, 128, 128, 16, 128, 128, 235, 128, 240}, false);
    EXPECT_EQ(Triples(d.begin(), d.begin() + 6), (Triples{255, 255, 255, 0, 0, 0}));
    EXPECT_EQ(d[6], 255);  // red clamps

    KQPixmapGenRGB32ToYCbCr601 enc601;
    // For pure red, Y is 16 + 219 * 0.299 = 81.5 less a little, Cb is 128 - 224 * 0.299 / 1.772 =
    // 90.2 and Cr is 128 + 112 = 240.
    EXPECT_EQ(EncodeRGB(enc601, {255, 255, 255, 0, 0, 0, 255, 0, 0}, false), (Triples{235, 128, 128, 16, 128, 128, 81, 90, 240}));
    KQPixmapGenRGB32ToYCbCr709_SSE2 enc709;
    EXPECT_EQ(EncodeRGB(enc709, {255, 255, 255, 0, 0, 0}, false), (Triples{235, 128, 128, 16, 128, 128}));

    // Pure red as four floats to the Rec. 601 float triple.
    KQPixmapGenRGB32FToYCbCr601 encF;
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    std::vector<uint8> row((const uint8*)red, (const uint8*)red + 16);
    const auto out = RunTripleOut(encF, row, 1, 0x300E, 4);
    float cr, y, cb;
    // With a single pixel each output row is one float, so Cr, Y and Cb lie at offsets 0, 4 and 8.
    memcpy(&cr, &out[0], 4);
    memcpy(&y, &out[4], 4);
    memcpy(&cb, &out[8], 4);
    // The expected floats are the unrounded results over 255: 240 / 255, 81.481 / 255 and 90.203 /
    // 255.
    EXPECT_FLOAT_EQ(cr, 0.941176534f);
    EXPECT_FLOAT_EQ(y, 0.319533288f);
    EXPECT_FLOAT_EQ(cb, 0.353737921f);

    // Neutral chroma passes 601 -> 709 unchanged for every luma.
    Triples grey;
    // Lumas below 16 and above 235 are included and have to pass through unclamped.
    for (int v = 0; v < 256; ++v)
        grey.insert(grey.end(), {(uint8)v, 128, 128});
    KQPixmapGenYCbCr601ToYCbCr709 to709;
    EXPECT_EQ(Convert(to709, grey, false), grey);
    KQPixmapGenYCbCr709ToYCbCr601 to601;
    EXPECT_EQ(Convert(to601, grey, false), grey);

    KQPixmapGenYCbCrToRGB32Generic gen601(B601, false);
    EXPECT_EQ(DecodeRGB(gen601, {255, 128, 128, 0, 128, 128}, false), (Triples{255, 255, 255, 0, 0, 0}));
    KQPixmapGenRGB32ToYCbCrGeneric genEnc(B709, false, 14 << 12);
    // Pure blue has luma 0.0722 * 255 = 18.4, and its Cb of 128 + 127.5 = 255.5 has to end at 255
    // instead of wrapping to 0. Pure red does the same to Cr.
    EXPECT_EQ(EncodeRGB(genEnc, {255, 255, 255, 0, 0, 0, 0, 0, 255, 255, 0, 0}, false),
              (Triples{255, 128, 128, 0, 128, 128, 18, 255, 116, 54, 99, 255}));

    // Limited to full range: chroma scales by 255/224, so chroma 16 lands exactly half way
    // between 0 and 1 and rounds up.
    KQPixmapGenYCbCrToYCbCrGeneric toFull(B601, false, B601, true, 13 << 12);
    EXPECT_EQ(Convert(toFull, {16, 16, 240, 235, 128, 128}, false), (Triples{0, 1, 255, 255, 128, 128}));
    KQPixmapGenYCbCrToYCbCrGeneric toLimited(B601, true, B601, false, 11 << 12);
    // Chroma 0 gives 128 - 128 * 224 / 255 = 15.6 and chroma 255 gives 128 + 127 * 224 / 255 =
    // 239.6, so after rounding both extremes land on the limits 16 and 240.
    EXPECT_EQ(Convert(toLimited, {0, 0, 255, 255, 128, 128}, false), (Triples{16, 16, 240, 235, 128, 128}));

    // The fixed 601/709 byte conversions keep bits 16-23 of each sum: an out-of-gamut triple at
    // black whose luma would go below 0 wraps instead of clamping.
    EXPECT_EQ(Convert(to709, {16, 81, 236}, false)[0], 255);
}

TEST(PixmapGenYCbCr, TokensKeepSamplingAndHighBits) {
    QVTestPipeline p;
    // Zeros are enough, because no node is started here and only tokens are read.
    uint8 row[8] = {};
    KQPixmapGenSrc* luma = QVTestBindSource(p, row, 0, 2, 1, 0x5C0000 | 0xB110, 2);
    // This token differs from the luma token in its low digits and lacks the high bits, so a
    // result built from the wrong source would show.
    KQPixmapGenSrc* chroma = QVTestBindSource(p, row, 0, 1, 1, 0x1234, 1);
    KQPixmapGenSrc* rgb = QVTestBindSource(p, row, 0, 2, 1, 0x7C0000 | 0x3049, 8);
    KQPixmapGenYCbCr601ToRGB32 dec;
    dec.Init(luma, 0, chroma, 0, chroma, 0);
    // The bits from 16 up and the 0x0100 digit come from the luma token; the other digits of the
    // low half are replaced, 0xB110 to 0x3109.
    EXPECT_EQ(dec.GetType(0), 0x5C0000u | 0x3109u);
    KQPixmapGenYCbCr709ToRGB32F decF;
    decF.Init(luma, 0, chroma, 0, chroma, 0);
    EXPECT_EQ(decF.GetType(0), 0x5C0000u | 0x310Eu);
    KQPixmapGenRGB32ToYCbCr709_SSE2 enc;
    enc.Init(rgb, 0);
    // The three outputs have to report the same token.
    for (uint32 k = 0; k < 3; ++k)
        EXPECT_EQ(enc.GetType(k), 0x7C0000u | 0xC044u);
    // The last constructor argument supplies the top four bits of the low half: 13 << 12 is
    // 0xD000, hence 0xD044 below.
    KQPixmapGenRGB32ToYCbCrGeneric encG(B601, false, 13 << 12);
    encG.Init(rgb, 0);
    EXPECT_EQ(encG.GetType(0), 0x7C0000u | 0xD044u);
    KQPixmapGenYCbCrToYCbCrGeneric conv(B709, false, B601, true, 14 << 12);
    conv.Init(luma, 0, chroma, 0, chroma, 0);
    // Only the top digit of the low half changes, B to E from 14 << 12, because bytes go in and
    // bytes come out.
    EXPECT_EQ(conv.GetType(2), 0x5C0000u | 0xE110u);
    KQPixmapGenYCbCr709ToYCbCr601_32F convF;
    convF.Init(luma, 0, chroma, 0, chroma, 0);
    // The float form keeps the leading digits 0xB1 and changes just the sample part, 0x10 to 0x0D.
    EXPECT_EQ(convF.GetType(1), 0x5C0000u | 0xB10Du);
}

TEST(PixmapGenYCbCr, ByteShufflers) {
    const uint8 bytes[] = {1, 2, 3, 4, 5};
    QVTestPipeline p;
    KQPixmapGenSrc* src = QVTestBindSource(p, bytes, 5, 3, 1, 0xB091, 5);
    auto* swap = p.Add<KQPixmapGen_Swap8In16>();
    // The arguments after the source are width 3, height 1 and 5 bytes per row. Two pairs are
    // swapped, and the fifth byte has no partner and stays where it is.
    swap->Init(src, 0, 3, 1, 5);
    EXPECT_EQ(QVTestRunNode(swap, 0, 5, 1), (std::vector<uint8>{2, 1, 4, 3, 5}));
    EXPECT_EQ(swap->GetType(0), 0xB091u);

    const uint8 cb[] = {1, 2}, cr[] = {9, 8};
    KQPixmapGenSrc* a = QVTestBindSource(p, cb, 2, 2, 1, 0xB104, 2);
    KQPixmapGenSrc* b = QVTestBindSource(p, cr, 2, 2, 1, 0xB104, 2);
    auto* pairs = p.Add<KQPixmapGen_B8x2_To_B8R8>();
    // The first source fills the even bytes and the second the odd ones.
    pairs->Init(a, 0, b, 0);
    EXPECT_EQ(QVTestRunNode(pairs, 0, 4, 1), (std::vector<uint8>{1, 9, 2, 8}));
}

TEST(PixmapGenYCbCr, VectorPathsEqualTheScalarPath) {
    // The 85184 pixels are a multiple of 64, so groups of up to 64 pixels, in powers of two, come
    // out even; the shorter odd width below covers the remainder.
    const Triples grid = Grid(false);
    const Triples odd(grid.begin(), grid.begin() + 3 * 1001);  // a width that leaves a tail
    for (const Triples* t : {&grid, &odd}) {
        QVTestExpectSameAtEveryLevel([&] {
            KQPixmapGenYCbCr601ToRGB32 a;
            KQPixmapGenYCbCr709ToRGB32 b;
            KQPixmapGenRGB32ToYCbCr601 c;
            KQPixmapGenRGB32ToYCbCr709_SSE2 d;
            // The nodes are built inside the lambda, so each level starts with fresh ones. Their
            // four results are joined into one vector, so a single comparison covers them all.
            Triples out = DecodeRGB(a, *t, false);
            const Triples more[] = {DecodeRGB(b, *t, false), EncodeRGB(c, *t, false), EncodeRGB(d, *t, false)};
            for (const Triples& m : more)
                out.insert(out.end(), m.begin(), m.end());
            return out;
        });
    }
}

}  // namespace genycbcr_test
