/*
 * Tests the PNG encoder by reading its output back with a small decoder written here and comparing
 * pixels, chunk order and the filter chosen for each row. A picture is built in a pixmap buffer
 * and encoded, then parsed by DecodePNG, which checks lengths, CRCs, the zlib wrapper and the
 * Adler-32 on the way. What the pixels and filters ought to be is computed separately from the
 * source picture. Chunk and checksum fields are big-endian throughout. The last test hands files
 * to external readers and is skipped where those tools are absent.
 */
#include <pixmap/pixmap.h>
#include <pixmap/pngencoder.h>

#include <base/crc.h>
#include <base/exception.h>
#include <base/inflate.h>
#include <base/stream.h>

#include "pixmaptest.h"
#include "support/digesttool.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace pngencoder_test {

// The first byte is widened to uint32 before the shift, because a promoted int would overflow its
// sign bit for bytes of 0x80 and up.
uint32 Load32BE(const uint8* p) { return ((uint32)p[0] << 24) | ((uint32)p[1] << 16) | ((uint32)p[2] << 8) | p[3]; }

// What a PNG file holds, read back independently of the encoder.
struct DecodedPNG {
    // Types in file order, repeats included, so a test can compare the whole chunk sequence at
    // once.
    std::vector<std::string> chunkTypes;
    uint32 width = 0, height = 0;
    std::vector<uint8> ihdrTail;  // depth, colour type, compression, filter, interlace
    std::vector<uint8> filters;   // one per row
    std::vector<uint8> rgb;       // unfiltered, 3 bytes a pixel
};

// Returns whichever of left (a), above (b) and upper left (c) lies closest to a + b - c. Ties go
// to a, then b, then c, and that order is part of the PNG format. With a = 10, b = 20, c = 15 the
// estimate is 15, the distances are 5, 5 and 0, and c is returned. The work is done in int because
// the estimate ranges from -255 to 510.
uint8 PaethPredict(int a, int b, int c) {
    const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return (uint8)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

DecodedPNG DecodePNG(const uint8* data, size_t size) {
    DecodedPNG png;
    static const uint8 sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_GE(size, 8u);
    EXPECT_EQ(memcmp(data, sig, 8), 0);
    std::vector<uint8> idat;
    size_t at = 8;
    // A chunk takes at least 12 bytes: length, type and CRC of 4 bytes each around a body that may
    // be empty, as in IEND.
    while (at + 12 <= size) {
        const uint32 len = Load32BE(data + at);
        EXPECT_LE(at + 12 + len, size);
        const std::string type((const char*)data + at + 4, 4);
        png.chunkTypes.push_back(type);
        const uint8* body = data + at + 8;
        // The CRC covers the type and the body but not the length, hence len + 4 bytes starting at
        // the type. It starts from all ones and is inverted at the end.
        const uint32 crc = ~KQCRCTable::CRC32.Process(0xFFFFFFFF, data + at + 4, len + 4);
        EXPECT_EQ(crc, Load32BE(body + len)) << type;
        if (type == "IHDR") {
            png.width = Load32BE(body);
            png.height = Load32BE(body + 4);
            png.ihdrTail.assign(body + 8, body + 13);
        } else if (type == "IDAT") {
            // Bodies are joined before inflating, since one zlib stream may be split over several
            // IDAT chunks at any byte.
            idat.insert(idat.end(), body, body + len);
        }
        at += 12 + len;
    }
    EXPECT_EQ(at, size);

    // zlib: header, raw Deflate, Adler-32.
    EXPECT_GE(idat.size(), 6u);
    // 0x78 means Deflate with a 32 KB window. 0xDA carries the level hint and makes the pair, read
    // as 0x78DA = 30938, a multiple of 31 as zlib demands. Quick encodes are held to the same two
    // bytes.
    EXPECT_EQ(idat[0], 0x78);
    EXPECT_EQ(idat[1], 0xDA);
    const size_t rowBytes = (size_t)png.width * 3;
    // Each row is stored as one filter byte followed by its pixels, so a row 4 pixels wide takes
    // 13 bytes.
    std::vector<uint8> raw((rowBytes + 1) * png.height);
    // The 6 bytes left out are the 2 of the zlib header and the 4 of the trailing Adler-32.
    KQMemoryStream src(idat.data() + 2, (uint32)idat.size() - 6);
    std::unique_ptr<KQZipStream<false>> inflate(new KQZipStream<false>);
    inflate->Init(&src, idat.size() - 6, false);
    inflate->Read(raw.data(), (sint32)raw.size());
    uint8 extra;
    // The stream has to end exactly after the last row, so asking for one more byte must yield
    // none.
    EXPECT_EQ(inflate->ReadData(&extra, 1), 0);
    // Adler-32 is taken over the uncompressed data, filter bytes included.
    EXPECT_EQ(KQAdler32Checker::Adler32(raw.data(), raw.size()), Load32BE(idat.data() + idat.size() - 4));

    png.rgb.assign(rowBytes * png.height, 0);
    for (uint32 y = 0; y < png.height; ++y) {
        const uint8* in = raw.data() + (rowBytes + 1) * y;
        uint8* out = png.rgb.data() + rowBytes * y;
        // Prediction uses rows already reconstructed in png.rgb, not the filtered bytes in raw, so
        // rows must be undone from top to bottom. The first row has no row above and reads zeros
        // instead.
        const uint8* up = y ? out - rowBytes : nullptr;
        png.filters.push_back(in[0]);
        for (size_t i = 0; i < rowBytes; ++i) {
            // Three bytes back is the same colour channel of the pixel to the left. The first
            // pixel of a row has no left neighbour, so a and c count as 0.
            const int a = i >= 3 ? out[i - 3] : 0, b = up ? up[i] : 0, c = up && i >= 3 ? up[i - 3] : 0;
            int pred = 0;
            switch (in[0]) {
                case 0: pred = 0; break;
                case 1: pred = a; break;
                case 2: pred = b; break;
                // The sum is kept in int so its ninth bit survives: 200 and 100 average to 150,
                // where a byte sum would wrap to 44 and give 22.
                case 3: pred = (a + b) >> 1; break;
                case 4: pred = PaethPredict(a, b, c); break;
                default: ADD_FAILURE() << "filter " << (int)in[0];
            }
            // Adding back the prediction wraps modulo 256, the inverse of the encoder's
            // subtraction.
            out[i] = (uint8)(in[1 + i] + pred);
        }
    }
    return png;
}

// Decodes at once into vectors of its own, so results of several calls on one encoder can be kept
// and compared even though each Encode may replace the previous output.
DecodedPNG Encode(IKQImageEncoderPNG& enc, const KQPixmap& px, bool quick = false) {
    const void* data = nullptr;
    uint32 size = 0;
    enc.Encode(px, data, size, quick);
    return DecodePNG((const uint8*)data, size);
}

// The pitch counts bytes, so the row is found through a byte pointer and only then indexed in
// 4-byte pixels.
uint32& PixelXRGB(KQPixmapBuffer& px, int x, int y) { return ((uint32*)((uint8*)px.data + px.pitch * y))[x]; }

// Red, green, blue bytes of an XRGB8888 image, row by row.
std::vector<uint8> ExpectedRGB(KQPixmapBuffer& px) {
    std::vector<uint8> v;
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x) {
            const uint32 c = PixelXRGB(px, x, y);
            v.push_back((uint8)(c >> 16));
            v.push_back((uint8)(c >> 8));
            v.push_back((uint8)c);
        }
    return v;
}

// A picture that exercises every filter: flat areas, gradients and noise.
void FillPicture(KQPixmapBuffer& px) {
    uint32 seed = 1;
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x) {
            // The generator steps for every pixel, used or not. The noise is taken from bit 8
            // upwards because the lowest bits of such a generator repeat after short periods.
            seed = seed * 1103515245 + 12345;
            uint32 c;
            if (y < 4)
                c = 0x204060;
            else if (x < px.width / 2)
                c = (uint32)((x * 5) << 16 | (y * 3) << 8 | ((x + y) & 0xFF));
            else
                c = (seed >> 8) & 0xFFFFFF;
            PixelXRGB(px, x, y) = 0xFF000000u | c;
        }
}

TEST(PNGEncoder, OnePixelIsWrittenRedGreenBlueUnfiltered) {
    std::unique_ptr<IKQImageEncoderPNG> enc(KQCreateImageEncoderPNG());
    KQPixmapBuffer px;
    px.init(1, 1, kKQPixmapFormat_XRGB8888);
    PixelXRGB(px, 0, 0) = 0x00112233;
    const DecodedPNG png = Encode(*enc, px);
    EXPECT_EQ(png.chunkTypes, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(png.width, 1u);
    EXPECT_EQ(png.height, 1u);
    // 8 bits a channel, colour type 2 (RGB without alpha or palette), then the standard
    // compression and filter methods and no interlacing.
    EXPECT_EQ(png.ihdrTail, (std::vector<uint8>{8, 2, 0, 0, 0}));
    // With no neighbours every filter predicts 0, so all five score 17 + 34 + 51 = 102 and the tie
    // goes to None.
    EXPECT_EQ(png.filters, (std::vector<uint8>{0}));
    EXPECT_EQ(png.rgb, (std::vector<uint8>{0x11, 0x22, 0x33}));
}

TEST(PNGEncoder, ChoosesTheFilterWithTheSmallestScore) {
    std::unique_ptr<IKQImageEncoderPNG> enc(KQCreateImageEncoderPNG());
    KQPixmapBuffer px;
    px.init(4, 4, kKQPixmapFormat_XRGB8888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            PixelXRGB(px, x, y) = y < 2 ? 0x405060 : 0;
    // Row 0: identical non-zero pixels, Sub leaves only the first. Row 1 repeats row 0: Up
    // scores 0. Rows 2 and 3 are zero: None ties at 0 and wins.
    const DecodedPNG png = Encode(*enc, px);
    // In row 0 a pixel scores 64 + 80 + 96 = 240, so None and Up cost 960 and Average 600, while
    // Sub and Paeth both cost 240 and the earlier one is taken. In row 1 Up and Paeth both reach
    // 0, and again the lower number wins.
    EXPECT_EQ(png.filters, (std::vector<uint8>{1, 2, 0, 0}));
    EXPECT_EQ(png.rgb, ExpectedRGB(px));
}

// The filter each row should get, by the rule written out plainly: the five PNG filters of the
// red, green, blue bytes with the row above, the smallest sum of magnitudes of the bytes read as
// signed, the earlier filter on a tie.
std::vector<uint8> ExpectedFilters(const std::vector<uint8>& rgb, size_t rowBytes) {
    std::vector<uint8> filters;
    std::vector<uint8> zero(rowBytes, 0);
    for (size_t y = 0; y * rowBytes < rgb.size(); ++y) {
        const uint8* row = &rgb[y * rowBytes];
        // The row above the first one counts as zeros, as in the decoder.
        const uint8* up = y ? row - rowBytes : zero.data();
        // best = -1 means nothing has been scored yet, so filter 0 is always accepted first.
        long best = -1, bestScore = 0;
        for (int f = 0; f < 5; ++f) {
            long score = 0;
            for (size_t i = 0; i < rowBytes; ++i) {
                const int a = i >= 3 ? row[i - 3] : 0, b = up[i], c = i >= 3 ? up[i - 3] : 0;
                const int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : PaethPredict(a, b, c);
                // The difference is cut to a byte before being read as signed, so 0xFF costs 1 and
                // not 255. Widening to int before abs lets 0x80 cost 128.
                score += std::abs((int)(sint8)(uint8)(row[i] - pred));
            }
            // A strict comparison keeps the lower filter number on equal scores.
            if (best < 0 || score < bestScore) {
                best = f;
                bestScore = score;
            }
        }
        filters.push_back((uint8)best);
    }
    return filters;
}

TEST(PNGEncoder, WideRowsChooseTheFiltersOfThePlainRule) {
    // Widths around the 16-byte groups, pictures that favour each filter in turn.
    std::unique_ptr<IKQImageEncoderPNG> enc(KQCreateImageEncoderPNG());
    // At 3 bytes a pixel these rows hold 18, 63, 66, 111, 192 and 303 bytes, leaving 2, 15, 2, 15,
    // 0 and 15 after the last full group of 16.
    for (int w : {6, 21, 22, 37, 64, 101}) {
        SCOPED_TRACE(w);
        KQPixmapBuffer px;
        px.init(w, 24, kKQPixmapFormat_XRGB8888);
        const std::vector<uint8> noise = QVTestMakeBytes((size_t)w * 24 * 4, (uint32)w);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32 r = noise[(y * w + x) * 4];
                uint32 c;
                switch (y % 6) {
                    case 0: c = r << 16 | r << 8 | r; break;                            // noise
                    case 1: c = (uint32)(x * 0x030507) & 0xFFFFFF; break;               // horizontal ramp
                    case 2: c = (uint32)(y * 0x111111 + (r & 3)) & 0xFFFFFF; break;     // flat rows
                    case 3: c = (uint32)((x + y) * 0x020202 + (r & 7)) & 0xFFFFFF; break;
                    case 4: c = (uint32)(x * y * 0x010305) & 0xFFFFFF; break;
                    default: c = (x & 1) ? 0xFF8000 : 0x0080FF; break;                 // stripes
                }
                PixelXRGB(px, x, y) = c;
            }
        // Quick encodes must pick the same filters as full ones.
        for (bool quick : {false, true}) {
            const DecodedPNG png = Encode(*enc, px, quick);
            const std::vector<uint8> rgb = ExpectedRGB(px);
            EXPECT_EQ(png.rgb, rgb);
            EXPECT_EQ(png.filters, ExpectedFilters(rgb, (size_t)w * 3));
        }
    }
}

TEST(PNGEncoder, EncodesRGB888AndXRGB8888Alike) {
    std::unique_ptr<IKQImageEncoderPNG> enc(KQCreateImageEncoderPNG());
    KQPixmapBuffer px;
    px.init(37, 23, kKQPixmapFormat_XRGB8888);
    FillPicture(px);

    KQPixmapBuffer rgb;
    rgb.init(37, 23, kKQPixmapFormat_RGB888);
    // The low three bytes of a little-endian XRGB pixel lie in memory as blue, green, red, which
    // is the order the RGB888 rows are filled with.
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            memcpy((uint8*)rgb.data + rgb.pitch * y + 3 * x, &PixelXRGB(px, x, y), 3);

    const std::vector<uint8> want = ExpectedRGB(px);
    for (bool quick : {false, true}) {
        const DecodedPNG a = Encode(*enc, px, quick);
        EXPECT_EQ(a.rgb, want);
        const DecodedPNG b = Encode(*enc, rgb, quick);
        EXPECT_EQ(b.rgb, want);
        EXPECT_EQ(a.filters, b.filters);
        // Several filter kinds are used on this picture.
        EXPECT_GE(std::set<uint8>(a.filters.begin(), a.filters.end()).size(), 3u);
    }
}

TEST(PNGEncoder, OutputStaysValidUntilTheNextEncode) {
    std::unique_ptr<IKQImageEncoderPNG> enc(KQCreateImageEncoderPNG());
    KQPixmapBuffer a, b;
    a.init(3, 2, kKQPixmapFormat_XRGB8888);
    b.init(5, 1, kKQPixmapFormat_XRGB8888);
    FillPicture(a);
    FillPicture(b);
    const void* p1;
    uint32 n1;
    // The bytes are copied out before the second Encode, after which p1 may no longer be read. The
    // two pictures differ in size, so leftovers of the first would show in the second.
    enc->Encode(a, p1, n1, false);
    const std::vector<uint8> copy((const uint8*)p1, (const uint8*)p1 + n1);
    EXPECT_EQ(DecodePNG(copy.data(), copy.size()).rgb, ExpectedRGB(a));
    const void* p2;
    uint32 n2;
    enc->Encode(b, p2, n2, false);
    const DecodedPNG second = DecodePNG((const uint8*)p2, n2);
    EXPECT_EQ(second.width, 5u);
    EXPECT_EQ(second.rgb, ExpectedRGB(b));
}

// Bytes of a chunk of the file, or an empty vector.
std::vector<uint8> ChunkBody(const void* data, uint32 size, const char* type) {
    const uint8* p = (const uint8*)data;
    for (size_t at = 8; at + 12 <= size;) {
        const uint32 len = Load32BE(p + at);
        if (!memcmp(p + at + 4, type, 4))
            return std::vector<uint8>(p + at + 8, p + at + 8 + len);
        at += 12 + len;
    }
    return {};
}

TEST(PNGEncoder, RecordsOtherAspectRatiosInPHYs) {
    std::unique_ptr<IKQImageEncoderPNG> enc(KQCreateImageEncoderPNG());
    KQPixmapBuffer px;
    px.init(4, 3, kKQPixmapFormat_XRGB8888);
    FillPicture(px);
    // x and y are the expected pixels per unit across and down, so y / x equals the pixel aspect
    // ratio: 2.0 gives 1 and 2, since pixels twice as wide need half as many across. The pair 1, 1
    // marks a ratio checked by closeness instead of exact terms.
    struct Case {
        double par;
        uint32 x, y;  // 0: no pHYs
    };
    // The meaningless ratios come after valid ones on the same encoder, so they also show that an
    // earlier ratio does not linger.
    const Case cases[] = {
        {1.0, 0, 0}, {2.0, 1, 2}, {0.5, 2, 1}, {0.75, 4, 3}, {1.0000001, 1, 1}, {0.857, 1, 1},
        // Ratios with no meaning are not recorded.
        {0.0, 0, 0}, {-2.0, 0, 0}, {std::nan(""), 0, 0}, {INFINITY, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.par);
        enc->SetPAR(c.par);
        const void* data;
        uint32 size;
        enc->Encode(px, data, size, false);
        const DecodedPNG png = DecodePNG((const uint8*)data, size);
        EXPECT_EQ(png.rgb, ExpectedRGB(px));
        const std::vector<uint8> phys = ChunkBody(data, size, "pHYs");
        if (!c.x) {
            EXPECT_EQ(png.chunkTypes, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
            continue;
        }
        // PNG requires pHYs to come before the first IDAT.
        EXPECT_EQ(png.chunkTypes, (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
        ASSERT_EQ(phys.size(), 9u);
        const uint32 x = Load32BE(phys.data()), y = Load32BE(phys.data() + 4);
        if (c.x == 1 && c.y == 1) {
            // The closest ratio of 31-bit terms.
            EXPECT_NEAR((double)y / x, c.par, 1.0 / ((double)x * x)) << y << "/" << x;
            // OR-ing the terms tests the top bit of both at once.
            EXPECT_LE(x | y, 0x7FFFFFFFu);
        } else {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
        }
        // Unit 0 says the numbers give only a ratio, not a physical size.
        EXPECT_EQ(phys[8], 0);
    }
}

TEST(PNGEncoder, PaletteAndAlphaSourcesAreWrittenAsRGB) {
    std::unique_ptr<IKQImageEncoderPNG> enc(KQCreateImageEncoderPNG());
    uint32 palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | (uint32)(i * 0x030507);
    KQPixmapBuffer pal, rgb;
    pal.init(9, 4, kKQPixmapFormat_Pal8);
    pal.palette = palette;
    rgb.init(9, 4, kKQPixmapFormat_XRGB8888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) {
            ((uint8*)pal.data + pal.pitch * y)[x] = (uint8)(x * 31 + y * 7);
            // The index wraps at 256 as the stored byte does: x = 8, y = 3 gives 269, which is
            // entry 13.
            PixelXRGB(rgb, x, y) = palette[(uint8)(x * 31 + y * 7)];
        }
    EXPECT_EQ(Encode(*enc, pal).rgb, ExpectedRGB(rgb));

    // ARGB8888: the alpha byte is dropped, the file equals the XRGB8888 one.
    KQPixmap argb = rgb;
    // Only the format tag differs between the two encodes, so the files are compared byte for byte
    // and not just by their pixels.
    argb.format = kKQPixmapFormat_ARGB8888;
    const void* d1;
    uint32 n1;
    enc->Encode(argb, d1, n1, false);
    const std::vector<uint8> a((const uint8*)d1, (const uint8*)d1 + n1);
    const void* d2;
    uint32 n2;
    enc->Encode(rgb, d2, n2, false);
    EXPECT_EQ(a, std::vector<uint8>((const uint8*)d2, (const uint8*)d2 + n2));
}

TEST(PNGEncoder, RefusesEmptyImagesAndFormatsWithoutARoute) {
    std::unique_ptr<IKQImageEncoderPNG> enc(KQCreateImageEncoderPNG());
    const void* data = nullptr;
    uint32 size = 0;
    KQPixmapBuffer px;
    px.init(3, 3, kKQPixmapFormat_XRGB8888);
    KQPixmap bad = px;
    // The unary plus turns each lambda into a plain function pointer. Without it the list would
    // mix closure types and auto could not deduce one.
    for (auto change : {+[](KQPixmap& p) { p.format = kKQPixmapFormat_Null; }, +[](KQPixmap& p) { p.format = 99; },
                        +[](KQPixmap& p) { p.width = 0; }, +[](KQPixmap& p) { p.height = 0; },
                        +[](KQPixmap& p) { p.height = -2; }, +[](KQPixmap& p) { p.format = kKQPixmapFormat_XVYU; }}) {
        // Starting again from the valid image leaves exactly one thing wrong in each case.
        bad = px;
        change(bad);
        EXPECT_THROW(enc->Encode(bad, data, size, false), KQException);
    }
    // A refused encode leaves the caller's pointer as it was.
    EXPECT_EQ(data, nullptr);
    KQPixmapBuffer empty;
    EXPECT_THROW(enc->Encode(empty, data, size, true), KQException);
}

// pngcheck and PIL read every kind of file the encoder writes.
TEST(PNGEncoder, PngcheckAndPILReadEveryFile) {
    if (!QVTestHavePython())
        GTEST_SKIP() << QV_PYTHON3 << " is not available";
    if (QVTestRunCommand("command -v pngcheck >/dev/null") != 0)
        GTEST_SKIP() << "pngcheck is not installed";
    QVTestTempDir dir("qvpngenc");
    ASSERT_TRUE(dir.ok());

    struct File {
        int w, h;
        double par;
        bool quick;
        std::string aspect;  // as PIL reports it
    };
    const File files[] = {
        {1, 1, 1.0, false, "-"},   {29, 17, 1.0, false, "-"}, {40, 30, 2.0, false, "1:2"},
        {33, 9, 0.5, true, "2:1"}, {7, 25, 0.75, true, "4:3"},
    };
    std::unique_ptr<IKQImageEncoderPNG> enc(KQCreateImageEncoderPNG());
    std::string paths, want;
    int n = 0;
    for (const File& f : files) {
        KQPixmapBuffer px;
        px.init(f.w, f.h, kKQPixmapFormat_XRGB8888);
        FillPicture(px);
        enc->SetPAR(f.par);
        const void* data;
        uint32 size;
        enc->Encode(px, data, size, f.quick);
        const std::string path = dir / ("f" + std::to_string(n++) + ".png");
        FILE* out = fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        fwrite(data, 1, size, out);
        // Closing flushes the file, which has to happen before pngcheck opens it by name.
        fclose(out);

        std::string check;
        EXPECT_EQ(QVTestRunCommand("pngcheck -v '" + path + "' 2>&1", &check), 0) << check;
        EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;

        // Paths and expected lines are gathered in the same order, because the script's whole
        // output is compared as one string, one line per file.
        paths += " '" + path + "'";
        std::string hex;
        for (uint8 b : ExpectedRGB(px)) {
            char h[3];
            snprintf(h, sizeof h, "%02x", b);
            hex += h;
        }
        want += std::to_string(f.w) + " " + std::to_string(f.h) + " RGB " + f.aspect + " " + hex + "\n";
    }
    std::string got;
    ASSERT_EQ(QVTestRunPython("pil_read.py", paths, &got), 0) << got;
    EXPECT_EQ(got, want);
}

}  // namespace pngencoder_test
