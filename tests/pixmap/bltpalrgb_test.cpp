/*
 * Checks palette expansion and RGB conversion by comparing the blitters' output with index lookups
 * and channel arithmetic worked out here. Load and PackedIndex turn raw bytes back into a pixel
 * value or a palette index, while Decode, the Widen functions and Expected turn a source value
 * into the value a conversion must give. Most tests call the row functions directly with raw
 * pointers and pitches, negative ones included; the last one goes through KQPixmapBlt with whole
 * buffers and takes its expectations from the same helpers. Pixel values are taken as stored low
 * byte first throughout.
 */
#include <pixmap/blt.h>
#include <pixmap/bltpalrgb.h>
#include <pixmap/pixmap.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace bltpalrgb_test {

// Assembles a pixel of 1 to 4 bytes, low byte first, so bytes 0x34 0x12 give 0x1234. Each byte is
// made a uint32 before the shift, since a plain int shifted by 24 could run into the sign bit.
uint32 Load(const uint8* p, int bytes) {
    uint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= (uint32)p[i] << (8 * i);
    return v;
}

// Index of pixel x of a row packed `bits` to a pixel, leftmost pixel in the top bits.
uint32 PackedIndex(const uint8* row, int bits, int x) {
    // The depths used are 1, 2, 4 and 8, which divide a byte evenly, so an index never straddles
    // two bytes. With bits = 2 and x = 5, bitPos is 10: byte 1 is shifted right by 4 and masked
    // with 3.
    const int bitPos = x * bits;
    return (uint32)(row[bitPos / 8] >> (8 - bits - bitPos % 8)) & ((1u << bits) - 1);
}

TEST(PaletteExpanders, EveryDepthAndElementSizeReadsOnlyItsRowBytes) {
    // The row is the depth, in the order of bitsOf below, and the column is the destination pixel
    // size less one. The two tables must stay in step.
    const KQPixmapPaletteExpander expanders[4][4] = {
        {KQPixmapBlt_Pal1_to_Any8_reference, KQPixmapBlt_Pal1_to_Any16_reference, KQPixmapBlt_Pal1_to_Any24_reference,
         KQPixmapBlt_Pal1_to_Any32_reference},
        {KQPixmapBlt_Pal2_to_Any8_reference, KQPixmapBlt_Pal2_to_Any16_reference, KQPixmapBlt_Pal2_to_Any24_reference,
         KQPixmapBlt_Pal2_to_Any32_reference},
        {KQPixmapBlt_Pal4_to_Any8_reference, KQPixmapBlt_Pal4_to_Any16_reference, KQPixmapBlt_Pal4_to_Any24_reference,
         KQPixmapBlt_Pal4_to_Any32_reference},
        {KQPixmapBlt_Pal8_to_Any8_reference, KQPixmapBlt_Pal8_to_Any16_reference, KQPixmapBlt_Pal8_to_Any24_reference,
         KQPixmapBlt_Pal8_to_Any32_reference},
    };
    const int bitsOf[4] = {1, 2, 4, 8};

    // Palette entries of 1 to 4 bytes, all distinct in their low byte.
    std::vector<uint8> palette(256 * 4);
    // 1024 bytes hold 256 entries at the widest element size; narrower elements use only the front
    // of the block.
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = (uint8)(i * 7 + 3);

    for (int depth = 0; depth < 4; ++depth) {
        const int bits = bitsOf[depth];
        for (int bytes = 1; bytes <= 4; ++bytes) {
            for (int w : {1, 2, 3, 5, 7, 8, 9, 13, 16, 17}) {
                SCOPED_TRACE(testing::Message() << bits << " bits to " << bytes << " bytes, width " << w);
                const int rows = 3;
                // Rows of exactly ceil(w * bits / 8) bytes in a block of exactly that size, so
                // that AddressSanitizer reports any read past the last row's bytes; the
                // bottom row first (negative pitch).
                const int rowBytes = (w * bits + 7) / 8;
                std::vector<uint8> src(rowBytes * rows);
                for (size_t i = 0; i < src.size(); ++i)
                    src[i] = (uint8)(i * 37 + 11 + w);
                // The last row in memory is the first row of the image, so row y starts at top -
                // rowBytes * y. A reader that ignored the sign of the pitch would leave the block
                // after its first row.
                const uint8* top = src.data() + rowBytes * (rows - 1);
                // The rows are packed without gaps, and one extra byte after them stays 0xCD
                // unless an expander writes past the last pixel.
                std::vector<uint8> dst(w * bytes * rows + 1, 0xCD);
                expanders[depth][bytes - 1](dst.data(), w * bytes, top, -rowBytes, w, rows, palette.data());
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < w; ++x) {
                        const uint32 index = PackedIndex(top - rowBytes * y, bits, x);
                        // Palette entries are as wide as the destination pixel, so entry index
                        // starts at index * bytes and is copied unconverted.
                        ASSERT_EQ(Load(dst.data() + (y * w + x) * bytes, bytes), Load(palette.data() + index * bytes, bytes))
                            << x << "," << y;
                    }
                EXPECT_EQ(dst.back(), 0xCD);
            }
        }
    }
}

TEST(PaletteExpanders, ExpandInPlace) {
    // The bit-packed expanders run from the last pixel, so a row widens over its own bytes.
    uint8 row[16] = {0xA5, 0x0F};
    const uint8 pal[2] = {0x10, 0x20};
    // Source and destination are the same row. Going left to right, pixel 1 would overwrite byte 1
    // before pixels 8 to 15 had been read from it.
    KQPixmapBlt_Pal1_to_Any8_reference(row, 16, row, 16, 16, 1, pal);
    // 0xA5 is 10100101 and 0x0F is 00001111, top bit first; each 1 becomes 0x20 and each 0 becomes
    // 0x10.
    const uint8 want[16] = {0x20, 0x10, 0x20, 0x10, 0x10, 0x20, 0x10, 0x20,
                            0x10, 0x10, 0x10, 0x10, 0x20, 0x20, 0x20, 0x20};
    EXPECT_EQ(memcmp(row, want, 16), 0);
}

// Every converter against the channel rules written out per pair.
using Converter = KQPixmapRowConverter;
// Channels at the width the source format gives them, not yet scaled to 8 bits.
struct RGB {
    uint32 r, g, b;
};
// Repeats the top bits in the low ones, so that full scale stays full scale: 31 gives 248 + 7 =
// 255, and 16 gives 128 + 4 = 132.
uint32 Widen5(uint32 v) { return v * 8 + v / 4; }
// The same for 6 bits: 63 gives 252 + 3 = 255.
uint32 Widen6(uint32 v) { return v * 4 + v / 16; }

// The unused top bit of XRGB1555 and the top byte of 32-bit values fall away in the remainders.
// The red of RGB565 has no such mask, so v must be below 65536 there.
RGB Decode(int format, uint32 v) {
    switch (format) {
        case kKQPixmapFormat_XRGB1555: return {(v >> 10) % 32, (v >> 5) % 32, v % 32};
        case kKQPixmapFormat_RGB565: return {v >> 11, (v >> 5) % 64, v % 32};
        default: return {(v >> 16) % 256, (v >> 8) % 256, v % 256};
    }
}

// The expected destination value, from a source pixel's channels at their own widths.
uint32 Expected(int srcFormat, int dstFormat, uint32 v) {
    const RGB c = Decode(srcFormat, v);
    const bool src5 = srcFormat == kKQPixmapFormat_XRGB1555, src565 = srcFormat == kKQPixmapFormat_RGB565;
    const uint32 gBits = src5 ? 5 : src565 ? 6 : 8;
    // Red and blue go by way of 8 bits. Dividing by 8 later returns the original 5 bits exactly:
    // 21 widens to 173, and 173 / 8 is 21 again.
    const uint32 rb8r = src5 || src565 ? Widen5(c.r) : c.r;
    const uint32 rb8b = src5 || src565 ? Widen5(c.b) : c.b;
    const uint32 g8 = gBits == 5 ? Widen5(c.g) : gBits == 6 ? Widen6(c.g) : c.g;
    switch (dstFormat) {
        case kKQPixmapFormat_XRGB1555: {
            // Green is converted straight from its source width; going from 6 bits to 5 just drops
            // the lowest bit.
            const uint32 g5 = gBits == 8 ? c.g / 8 : gBits == 6 ? c.g / 2 : c.g;
            return (rb8r / 8) << 10 | g5 << 5 | rb8b / 8;
        }
        case kKQPixmapFormat_RGB565: {
            // From 5 bits to 6 the top bit is repeated at the bottom, so 16 becomes 33 and 31
            // becomes 63.
            const uint32 g6 = gBits == 8 ? c.g / 4 : gBits == 5 ? c.g * 2 + c.g / 16 : c.g;
            return (rb8r / 8) << 11 | g6 << 5 | rb8b / 8;
        }
        // Serves RGB888 and XRGB8888 alike; for the latter it also demands a top byte of zero,
        // whatever the source held there.
        default: return rb8r << 16 | g8 << 8 | rb8b;
    }
}

TEST(RGBConverters, EveryPairFollowsTheChannelRules) {
    struct Pair {
        int src, dst;
        Converter fn;
    };
    const Pair pairs[] = {
        {kKQPixmapFormat_XRGB1555, kKQPixmapFormat_RGB565, KQPixmapBlt_XRGB1555_to_RGB565_reference},
        {kKQPixmapFormat_XRGB1555, kKQPixmapFormat_RGB888, KQPixmapBlt_XRGB1555_to_RGB888_reference},
        {kKQPixmapFormat_XRGB1555, kKQPixmapFormat_XRGB8888, KQPixmapBlt_XRGB1555_to_XRGB8888_reference},
        {kKQPixmapFormat_RGB565, kKQPixmapFormat_XRGB1555, KQPixmapBlt_RGB565_to_XRGB1555_reference},
        {kKQPixmapFormat_RGB565, kKQPixmapFormat_RGB888, KQPixmapBlt_RGB565_to_RGB888_reference},
        {kKQPixmapFormat_RGB565, kKQPixmapFormat_XRGB8888, KQPixmapBlt_RGB565_to_XRGB8888_reference},
        {kKQPixmapFormat_RGB888, kKQPixmapFormat_XRGB1555, KQPixmapBlt_RGB888_to_XRGB1555_reference},
        {kKQPixmapFormat_RGB888, kKQPixmapFormat_RGB565, KQPixmapBlt_RGB888_to_RGB565_reference},
        {kKQPixmapFormat_RGB888, kKQPixmapFormat_XRGB8888, KQPixmapBlt_RGB888_to_XRGB8888_reference},
        {kKQPixmapFormat_XRGB8888, kKQPixmapFormat_XRGB1555, KQPixmapBlt_XRGB8888_to_XRGB1555_reference},
        {kKQPixmapFormat_XRGB8888, kKQPixmapFormat_RGB565, KQPixmapBlt_XRGB8888_to_RGB565_reference},
        {kKQPixmapFormat_XRGB8888, kKQPixmapFormat_RGB888, KQPixmapBlt_XRGB8888_to_RGB888_reference},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(testing::Message() << KQPixmapGetInfo(p.src).name << " -> " << KQPixmapGetInfo(p.dst).name);
        const int sb = KQPixmapGetInfo(p.src).bytesPerBlock, db = KQPixmapGetInfo(p.dst).bytesPerBlock;
        // Every 16-bit value; for 24 and 32 bits a spread of values with all top bytes.
        std::vector<uint32> values;
        if (sb == 2) {
            for (uint32 v = 0; v < 65536; ++v)
                values.push_back(v);
        } else {
            // The values may carry a top byte even for RGB888, where only the low three bytes are
            // stored; Decode ignores that byte, so the expectation still matches.
            for (uint32 v = 0; v < 65536; ++v)
                values.push_back((v * 0x9E3779B1u) ^ (v << 24));
        }
        // One row; a second call with a negative pitch checks the row walk.
        std::vector<uint8> src(values.size() * sb);
        for (size_t i = 0; i < values.size(); ++i)
            for (int k = 0; k < sb; ++k)
                src[i * sb + k] = (uint8)(values[i] >> (8 * k));
        std::vector<uint8> dst(values.size() * db, 0xEE);
        // With a single row the pitches are never needed to reach another one, so zero will do.
        p.fn(dst.data(), 0, src.data(), 0, (uint32)values.size(), 1);
        for (size_t i = 0; i < values.size(); ++i) {
            const uint32 want = Expected(p.src, p.dst, values[i]);
            ASSERT_EQ(Load(dst.data() + i * db, db), want) << std::hex << values[i];
        }

        std::vector<uint8> two(4 * db, 0xEE);
        // Row 0 (values 0 and 1) lands in the second half of the buffer and row 1 (values 2 and 3)
        // in the first. Hence pixel 0 must hold value 2 and pixel 3 must hold value 1.
        p.fn(two.data() + 2 * db, -2 * db, src.data(), 2 * sb, 2, 2);
        EXPECT_EQ(Load(two.data(), db), Expected(p.src, p.dst, values[2]));
        EXPECT_EQ(Load(two.data() + 3 * db, db), Expected(p.src, p.dst, values[1]));
    }
}

TEST(RGBConverters, ChannelEdgeCases) {
    struct Case {
        Converter fn;
        uint32 in;
        int inBytes;
        uint32 out;
        int outBytes;
    };
    // The inputs with only unused top bits set must give 0. 0x070307 gives 0 as well, because 7 /
    // 8 and 3 / 4 truncate instead of rounding.
    const Case cases[] = {
        {KQPixmapBlt_RGB565_to_XRGB8888_reference, 0xFFFF, 2, 0x00FFFFFF, 4},
        {KQPixmapBlt_RGB565_to_RGB888_reference, 0xFFFF, 2, 0xFFFFFF, 3},
        // Green 0x20 widens to 0x82 on every route.
        {KQPixmapBlt_RGB565_to_XRGB8888_reference, 0x20 << 5, 2, 0x8200, 4},
        {KQPixmapBlt_RGB565_to_RGB888_reference, 0x20 << 5, 2, 0x8200, 3},
        {KQPixmapBlt_XRGB1555_to_RGB565_reference, 0x8000, 2, 0, 2},
        {KQPixmapBlt_XRGB1555_to_XRGB8888_reference, 0x8000, 2, 0, 4},
        {KQPixmapBlt_XRGB8888_to_XRGB1555_reference, 0xFF000000, 4, 0, 2},
        {KQPixmapBlt_XRGB8888_to_RGB888_reference, 0xFF000000, 4, 0, 3},
        {KQPixmapBlt_XRGB8888_to_XRGB1555_reference, 0x00FFFFFF, 4, 0x7FFF, 2},
        {KQPixmapBlt_XRGB8888_to_RGB565_reference, 0x00FFFFFF, 4, 0xFFFF, 2},
        {KQPixmapBlt_RGB888_to_RGB565_reference, 0x070307, 3, 0, 2},
        {KQPixmapBlt_RGB888_to_XRGB8888_reference, 0x123456, 3, 0x123456, 4},
    };
    for (const Case& c : cases) {
        uint8 in[4], out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        // Copies the value in host byte order, so this relies on a little-endian host to put the
        // low bytes first.
        memcpy(in, &c.in, 4);
        c.fn(out, 0, in, 0, 1, 1);
        EXPECT_EQ(Load(out, c.outBytes), c.out) << std::hex << c.in;
    }
}

TEST(PixmapBlt, PaletteImagesReachEveryRGBFormat) {
    uint32 palette[16];
    // The 0xAB top byte shows whether a conversion keeps or drops it.
    for (int i = 0; i < 16; ++i)
        palette[i] = 0xAB000000u | (uint32)(i * 0x111111);
    KQPixmapBuffer src;
    src.init(5, 2, kKQPixmapFormat_Pal4);
    src.palette = palette;
    // Five 4-bit pixels fill two and a half bytes. The last nibble of each row, F and 2 here, is
    // padding and must not show up as a pixel.
    const uint8 rows[2][3] = {{0x01, 0x23, 0x4F}, {0xF0, 0xE1, 0xD2}};
    for (int y = 0; y < 2; ++y)
        memcpy((uint8*)src.data + src.pitch * y, rows[y], 3);

    for (int format : {kKQPixmapFormat_XRGB1555, kKQPixmapFormat_RGB565, kKQPixmapFormat_RGB888, kKQPixmapFormat_XRGB8888}) {
        SCOPED_TRACE(KQPixmapGetInfo(format).name);
        const int bytes = KQPixmapGetInfo(format).bytesPerBlock;
        KQPixmapBuffer dst;
        dst.init(5, 2, format);
        ASSERT_TRUE(KQPixmapBlt(dst, src));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x) {
                const uint32 entry = palette[PackedIndex(rows[y], 4, x)];
                // The palette entry converted the way an XRGB8888 pixel is; XRGB8888 keeps it whole.
                uint32 want = entry;
                // Entry 3 is 0xAB333333; as RGB565 it becomes 6 << 11 | 12 << 5 | 6, which is
                // 0x3186.
                if (format != kKQPixmapFormat_XRGB8888)
                    want = Expected(kKQPixmapFormat_XRGB8888, format, entry);
                EXPECT_EQ(Load((const uint8*)dst.data + dst.pitch * y + x * bytes, bytes), want) << x << "," << y;
            }
    }

    // Same format: indices copied, the destination's palette untouched.
    KQPixmapBuffer same;
    same.init(5, 2, kKQPixmapFormat_Pal4);
    // 64 bytes are the 16 entries of 4 bytes. Had the blit copied the palette, entry 3 would read
    // 0xAB333333 afterwards.
    memset((void*)same.palette, 0x77, 64);
    ASSERT_TRUE(KQPixmapBlt(same, src));
    // Comparing whole bytes also requires the padding nibble of the first row to be carried over.
    EXPECT_EQ(memcmp(same.data, rows[0], 3), 0);
    EXPECT_EQ(same.palette[3], 0x77777777u);
}

}  // namespace bltpalrgb_test
