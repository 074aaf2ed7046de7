// The TrueType font encoder: table layout, directory and checksums, the character map's segments,
// glyph outlines and composites, names, the format limits, and the fonts checked by fontTools,
// FreeType and poppler.
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <base/exception.h>
#include <devices/printer/truetypeencoder.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace truetypeencoder_test {

using Bytes = std::vector<uint8>;

// Font data is big-endian. at() throws on an offset past the end, so a truncated font fails the
// test instead of being read out of bounds.
uint32 BE16(const Bytes& b, size_t o) { return (uint32)(b.at(o) << 8) | b.at(o + 1); }
// Goes through sint16 to extend the sign: 0xFFFF reads as -1.
sint32 S16(const Bytes& b, size_t o) { return (sint16)BE16(b, o); }
uint32 BE32(const Bytes& b, size_t o) { return (BE16(b, o) << 16) | BE16(b, o + 2); }

// One directory entry without its tag. The offset counts from the start of the file.
struct Table {
    uint32 checksum = 0;
    uint32 offset = 0;
    uint32 length = 0;
};

// A parsed copy of a finished font. It owns its bytes, so it does not depend on the encoder that
// produced the span.
struct Font {
    Bytes bytes;
    std::vector<std::string> order;  // directory order
    std::map<std::string, Table> tables;

    explicit Font(std::span<const uint8> s) : bytes(s.begin(), s.end()) {
        const uint32 n = BE16(bytes, 4);
        for (uint32 i = 0; i < n; ++i) {
            // The directory follows a 12-byte header and has 16 bytes per entry: tag, checksum,
            // offset and length.
            const size_t e = 12 + 16 * i;
            const std::string tag(bytes.begin() + (ptrdiff_t)e, bytes.begin() + (ptrdiff_t)e + 4);
            // The order is kept in its own list because the map sorts by tag and would hide a
            // wrongly ordered directory.
            order.push_back(tag);
            tables[tag] = {BE32(bytes, e + 4), BE32(bytes, e + 8), BE32(bytes, e + 12)};
        }
    }

    // Throws when the font has no such table. The readers below take offsets relative to the
    // table's start.
    size_t At(const char* tag) const { return tables.at(tag).offset; }
    uint32 U16(const char* tag, size_t o) const { return BE16(bytes, At(tag) + o); }
    sint32 I16(const char* tag, size_t o) const { return S16(bytes, At(tag) + o); }
    uint32 U32(const char* tag, size_t o) const { return BE32(bytes, At(tag) + o); }

    // The glyph of a code through the format 4 subtable, as a font reader looks it up.
    uint32 Lookup(uint32 code) const {
        // The subtable's offset stands after the 4-byte header and the 4 bytes of platform and
        // encoding, and counts from the start of cmap.
        const size_t sub = At("cmap") + U32("cmap", 8);
        // The format stores twice the segment count, which is also the byte length of each of the
        // four arrays.
        const uint32 segX2 = BE16(bytes, sub + 6);
        // Four parallel arrays follow the 14-byte header. The extra 2 skips the padding word
        // between the end codes and the start codes.
        const size_t ends = sub + 14, starts = ends + segX2 + 2, deltas = starts + segX2, ranges = deltas + segX2;
        // Segments are sorted by end code, so the first one that ends at or after the code is the
        // one that could hold it. A code below its start falls in a gap and gives glyph 0.
        for (uint32 s = 0; s < segX2; s += 2) {
            if (code > BE16(bytes, ends + s))
                continue;
            if (code < BE16(bytes, starts + s))
                return 0;
            const uint32 ro = BE16(bytes, ranges + s);
            // Without a range offset the glyph is code plus delta, modulo 65536. Code 0x41 with
            // delta -31 (0xFFE1) gives 34.
            if (!ro)
                return (code + BE16(bytes, deltas + s)) & 0xFFFF;
            // The range offset counts bytes from its own place in the array. In the "scattered"
            // case below, code 0x43 is two past the start 0x41 and reads the third glyph-array
            // entry, 7.
            return BE16(bytes, ranges + s + ro + 2 * (code - BE16(bytes, starts + s)));
        }
        return 0;
    }
};

// Adds big-endian words and lets the sum wrap at 32 bits, as the format's checksums do. Reading
// goes in steps of four, so callers pass a length already rounded up.
uint32 SumWords(const Bytes& b, size_t offset, size_t length) {
    uint32 sum = 0;
    for (size_t i = 0; i < length; i += 4)
        sum += BE32(b, offset + i);
    return sum;
}

// A square contour of side s at (x, y), clockwise.
void Square(QVTrueTypeEncoder& enc, int x, int y, int s) {
    enc.AddGlyphPoint(x, y, true);
    enc.AddGlyphPoint(x, y + s, true);
    enc.AddGlyphPoint(x + s, y + s, true);
    enc.AddGlyphPoint(x + s, y, true);
    // Ends the outline. Without it the next square's points would belong to the same contour.
    enc.EndContour();
}

// A glyph of one square with its corner at (0, y).
void OneSquare(QVTrueTypeEncoder& enc, int y, int side) {
    enc.BeginSimpleGlyph();
    Square(enc, 0, y, side);
    enc.EndSimpleGlyph();
}

// Glyph 0 and 1 (the space) empty, glyph 2 one square, glyph 3 a composite of two copies.
void BuildSmallFont(QVTrueTypeEncoder& enc) {
    // Glyph numbers follow the order of the Begin calls, starting at 0. The references and
    // mappings below rely on that order.
    enc.SetDefaultAdvanceWidth(600);
    enc.BeginSimpleGlyph();
    enc.EndSimpleGlyph();
    enc.BeginSimpleGlyph();
    enc.EndSimpleGlyph();
    enc.BeginSimpleGlyph();
    Square(enc, 100, -50, 300);
    enc.EndSimpleGlyph();
    enc.BeginCompositeGlyph();
    enc.AddGlyphReference(2, 0, 0);
    enc.AddGlyphReference(2, 10, -10);
    enc.EndCompositeGlyph();
    enc.MapCharacter(0x20, 1);
    enc.MapCharacter(0x41, 2);
    enc.MapCharacter(0x42, 3);
    enc.SetName(1, "Dots");
    enc.SetName(2, "Regular");
}

TEST(TrueTypeEncoderTest, DirectoryTablesAndChecksums) {
    QVTrueTypeEncoder enc;
    BuildSmallFont(enc);
    const Font f(enc.Finalize());
    const Bytes& b = f.bytes;

    EXPECT_EQ(BE32(b, 0), 0x00010000u);
    EXPECT_EQ(BE16(b, 4), 10u);
    // The three search fields come from the largest power of two that fits in the table count. For
    // 10 tables that is 8: 8 x 16 = 128, log2 of 8 = 3, and (10 - 8) x 16 = 32.
    EXPECT_EQ(BE16(b, 6), 128u);
    EXPECT_EQ(BE16(b, 8), 3u);
    EXPECT_EQ(BE16(b, 10), 32u);
    // The directory is sorted by byte value, so the upper-case tag OS/2 comes before the
    // lower-case ones, while the data lies in a different order.
    EXPECT_EQ(f.order, (std::vector<std::string>{"OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"}));

    // Data in writing order, each table 4-aligned, padded with zeros, checksummed over the padding.
    const char* writing[] = {"head", "hhea", "maxp", "OS/2", "hmtx", "cmap", "post", "glyf", "loca", "name"};
    // The first table starts right behind the directory, at 12 + 160 = 172.
    size_t expected = 12 + 16 * 10;
    for (const char* tag : writing) {
        SCOPED_TRACE(tag);
        const Table& t = f.tables.at(tag);
        EXPECT_EQ(t.offset, expected);
        // Rounds up to a multiple of four: the 54 bytes of head take 56.
        const size_t padded = (t.length + 3) & ~3u;
        for (size_t i = t.length; i < padded; ++i)
            EXPECT_EQ(b.at(t.offset + i), 0);
        // The word at offset 8 of head is the adjustment for the whole file. It depends on the
        // other checksums, so head's own checksum counts it as zero.
        const uint32 sum = SumWords(b, t.offset, padded) - (std::string(tag) == "head" ? BE32(b, t.offset + 8) : 0);
        EXPECT_EQ(t.checksum, sum);
        expected = t.offset + padded;
    }
    EXPECT_EQ(b.size(), expected);
    // The adjustment is chosen to bring the sum of the whole file to this constant, so a byte
    // changed after the checksums were computed would show here.
    EXPECT_EQ(SumWords(b, 0, b.size()), 0xB1B0AFBAu);

    EXPECT_EQ(f.tables.at("head").length, 54u);
    EXPECT_EQ(f.tables.at("hhea").length, 36u);
    EXPECT_EQ(f.tables.at("maxp").length, 32u);
    EXPECT_EQ(f.tables.at("OS/2").length, 100u);
    EXPECT_EQ(f.tables.at("post").length, 32u);
}

TEST(TrueTypeEncoderTest, HeaderFieldsAndMetrics) {
    QVTrueTypeEncoder enc;
    BuildSmallFont(enc);
    const Font f(enc.Finalize());

    // The magic number the format requires in head, followed by 1024 units per em.
    EXPECT_EQ(f.U32("head", 12), 0x5F0F3CF5u);
    EXPECT_EQ(f.U16("head", 18), 1024u);
    // Created and modified are 64-bit values, high word first. Without a call to SetTimestamps
    // both have this fixed value, so the bytes do not depend on the clock.
    for (size_t at : {20, 28}) {
        EXPECT_EQ(f.U32("head", at), 0u);
        EXPECT_EQ(f.U32("head", at + 4), 3786912000u);
    }
    // The box spans the square and its copy moved by (10, -10).
    EXPECT_EQ(f.I16("head", 36), 100);
    EXPECT_EQ(f.I16("head", 38), -60);
    EXPECT_EQ(f.I16("head", 40), 410);
    EXPECT_EQ(f.I16("head", 42), 250);
    EXPECT_EQ(f.U16("head", 50), 0u);  // short loca

    // Ascent and descent are taken from the font's box, and the descent stays negative here.
    EXPECT_EQ(f.I16("hhea", 4), 250);
    EXPECT_EQ(f.I16("hhea", 6), -60);
    EXPECT_EQ(f.I16("hhea", 14), 190);  // minRightSideBearing = 600 - 410
    // Each of the four glyphs has a full entry in hmtx.
    EXPECT_EQ(f.U16("hhea", 34), 4u);

    EXPECT_EQ(f.U16("maxp", 4), 4u);
    // Points and contours are the largest values of a simple glyph. The composite counts both
    // copies of the square, so 8 points and 2 contours.
    EXPECT_EQ(f.U16("maxp", 6), 4u);   // points
    EXPECT_EQ(f.U16("maxp", 8), 1u);   // contours
    EXPECT_EQ(f.U16("maxp", 10), 8u);  // composite points
    EXPECT_EQ(f.U16("maxp", 12), 2u);
    EXPECT_EQ(f.U16("maxp", 28), 2u);  // components
    EXPECT_EQ(f.U16("maxp", 30), 1u);  // depth

    EXPECT_EQ(f.U16("OS/2", 0), 5u);
    EXPECT_EQ(f.U16("OS/2", 2), 600u);
    EXPECT_EQ(f.U16("OS/2", 8), 8u);
    EXPECT_EQ(f.U16("OS/2", 10), 155u);  // (410 - 100) / 2
    EXPECT_EQ(f.U16("OS/2", 12), 155u);  // (250 + 60) / 2
    // First and last mapped character. They come from the mappings, not from the number of glyphs.
    EXPECT_EQ(f.U16("OS/2", 64), 0x20u);
    EXPECT_EQ(f.U16("OS/2", 66), 0x42u);
    // The Windows descent is stored as a positive distance, 60, where hhea has -60.
    EXPECT_EQ(f.U16("OS/2", 76), 60u);
    EXPECT_EQ(f.U32("OS/2", 58), 0x20202020u);
    EXPECT_EQ(f.U16("OS/2", 90), 0x20u);

    // Version 3 of post has no glyph names. The value at offset 12 is the fixed-pitch flag.
    EXPECT_EQ(f.U32("post", 0), 0x00030000u);
    EXPECT_EQ(f.U32("post", 12), 0x00010000u);

    // Every advance the same; the side bearing of an outline is its xMin.
    const uint32 bearings[4] = {0, 0, 100, 100};
    for (uint32 g = 0; g < 4; ++g) {
        EXPECT_EQ(f.U16("hmtx", 4 * g), 600u);
        EXPECT_EQ(f.U16("hmtx", 4 * g + 2), bearings[g]);
    }
    // The smallest left bearing is 100, not 0, so glyphs without an outline are left out of the
    // minimum.
    EXPECT_EQ(f.I16("hhea", 12), 100);
    // The empty glyphs share one offset; loca counts words.
    EXPECT_EQ(f.U16("loca", 0), 0u);
    EXPECT_EQ(f.U16("loca", 2), 0u);
    EXPECT_EQ(f.U16("loca", 4), 0u);
    // loca has one entry more than there are glyphs. The last one marks the end of glyf, and in
    // the short form it is doubled to get bytes.
    EXPECT_EQ(f.U16("loca", 8) * 2, f.tables.at("glyf").length);
}

// The square spans y from 10 to 30 and has nothing below the baseline. The descent would be -10 as
// a distance, so the encoder holds it at 1, and at -1 in the two signed fields.
TEST(TrueTypeEncoderTest, WinDescentIsAtLeastOne) {
    QVTrueTypeEncoder enc;
    OneSquare(enc, 10, 20);
    enc.MapCharacter(0x41, 0);
    const Font f(enc.Finalize());
    EXPECT_EQ(f.U16("OS/2", 76), 1u);
    EXPECT_EQ(f.I16("OS/2", 70), -1);
    EXPECT_EQ(f.I16("hhea", 6), -1);
}

TEST(TrueTypeEncoderTest, DatesAreSecondsSince1904) {
    QVTrueTypeEncoder enc;
    OneSquare(enc, 0, 8);
    enc.MapCharacter(0x41, 0);
    // 1970-01-01 plus 1.5 s rounds up; the modified date is 0.4 s past a second.
    const uint64 unix = KQDate::kUnixEpochTicks;
    // A tick is 100 nanoseconds, so 15000000 is 1.5 s, rounded to 2, and 4000000 is 0.4 s, rounded
    // to 0. The other constant is the number of seconds between 1904 and 1970.
    enc.SetTimestamps(KQDate{unix + 15000000}, KQDate{unix + 4000000});
    const Font f(enc.Finalize());
    EXPECT_EQ(f.U32("head", 24), 2082844800u + 2);
    EXPECT_EQ(f.U32("head", 32), 2082844800u);
}

// A character map and the format 4 layout expected for it. segCount includes the closing 0xFFFF
// segment, and arrayEntries counts the glyph-array words.
struct CmapCase {
    const char* name;
    std::vector<std::pair<uint32, uint16>> map;
    uint32 segCount;
    uint32 arrayEntries;
};

// Consecutive codes for consecutive glyphs, which one delta segment can hold.
std::vector<std::pair<uint32, uint16>> Range(uint32 code, uint16 glyph, uint32 n) {
    std::vector<std::pair<uint32, uint16>> v;
    for (uint32 i = 0; i < n; ++i)
        v.push_back({code + i, (uint16)(glyph + i)});
    return v;
}

std::vector<std::pair<uint32, uint16>> Join(std::vector<std::pair<uint32, uint16>> a,
                                             const std::vector<std::pair<uint32, uint16>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// In "array then run", 0x51 to 2 has the same delta as 0x52 to 3, so the run takes in 0x51. That
// leaves 0x50 alone in the array: one entry, and three segments with the closing one.
const CmapCase kCmapCases[] = {
    {"ascii", Range(0x20, 1, 96), 2, 0},
    // Consecutive codes with scattered glyphs: one glyph-array segment.
    {"scattered", {{0x41, 9}, {0x42, 3}, {0x43, 7}, {0x44, 1}, {0x45, 5}}, 2, 5},
    // A gap splits runs; a lone code is a delta segment of one.
    {"gap", {{0x30, 2}, {0x31, 3}, {0x40, 6}}, 3, 0},
    // Two scattered codes, then a long run of one delta: the scan ends the array before it.
    {"array then run", Join({{0x50, 40}, {0x51, 2}}, Range(0x52, 3, 20)), 3, 1},
    // Codes given out of order are sorted first.
    {"unsorted", {{0x45, 5}, {0x41, 1}, {0x43, 3}, {0x42, 2}, {0x44, 4}}, 2, 0},
};

TEST(TrueTypeEncoderTest, CharacterMapSegments) {
    for (const CmapCase& c : kCmapCases) {
        SCOPED_TRACE(c.name);
        QVTrueTypeEncoder enc;
        // The highest glyph used in the cases is 96, so with 100 glyphs every mapping points at an
        // existing one.
        for (int g = 0; g < 100; ++g) {
            OneSquare(enc, 0, 10);
        }
        for (const auto& [code, glyph] : c.map)
            enc.MapCharacter(code, glyph);
        const Font f(enc.Finalize());
        // The subtable follows a 4-byte header and a single 8-byte record, for platform 3,
        // encoding 1.
        const size_t sub = f.At("cmap") + 12;
        EXPECT_EQ(f.U16("cmap", 2), 1u);
        EXPECT_EQ(f.U16("cmap", 4), 3u);
        EXPECT_EQ(f.U16("cmap", 6), 1u);
        EXPECT_EQ(BE16(f.bytes, sub), 4u);
        const uint32 segCount = BE16(f.bytes, sub + 6) / 2;
        EXPECT_EQ(segCount, c.segCount);
        // k becomes the whole part of log2 of the segment count. For 3 segments it is 1, so the
        // search fields are 4, 1 and 6 - 4 = 2.
        uint32 k = 0;
        while ((2u << k) <= segCount)
            ++k;
        EXPECT_EQ(BE16(f.bytes, sub + 8), 2u << k);
        EXPECT_EQ(BE16(f.bytes, sub + 10), k);
        EXPECT_EQ(BE16(f.bytes, sub + 12), 2 * segCount - (2u << k));
        // 16 fixed bytes, four 2-byte values per segment and the glyph array. "scattered" comes to
        // 16 + 16 + 10 = 42.
        EXPECT_EQ(BE16(f.bytes, sub + 2), 16 + 8 * segCount + 2 * c.arrayEntries);
        // The last segment is the 0xFFFF terminator with delta 1.
        EXPECT_EQ(BE16(f.bytes, sub + 14 + 2 * (segCount - 1)), 0xFFFFu);
        EXPECT_EQ(BE16(f.bytes, sub + 16 + 2 * segCount + 2 * (segCount - 1)), 0xFFFFu);
        EXPECT_EQ(BE16(f.bytes, sub + 16 + 4 * segCount + 2 * (segCount - 1)), 1u);
        for (const auto& [code, glyph] : c.map)
            EXPECT_EQ(f.Lookup(code), glyph) << code;
        // A code below the first segment has no glyph.
        EXPECT_EQ(f.Lookup(0x1F), 0u);
    }

    QVTrueTypeEncoder enc;
    OneSquare(enc, 0, 10);
    enc.MapCharacterRange(0x20, 1, 96);
    // A range of zero characters adds nothing. The last-character check below would read 0x100 if
    // it did.
    enc.MapCharacterRange(0x100, 1, 0);
    const Font f(enc.Finalize());
    // The delta of the first of two segments: glyph 1 minus code 0x20 is -31, stored modulo 65536.
    EXPECT_EQ(f.U16("cmap", 12 + 16 + 4 * 2), (uint32)(uint16)-31);
    EXPECT_EQ(f.U16("OS/2", 66), 0x7Fu);
}

// The first glyph's outline bytes after its header and contour ends.
Bytes GlyphBody(const Font& f, uint32 glyph) {
    // Reads loca in its short form, where offsets count words, so it suits fonts with a small glyf
    // table. The bytes returned start at the glyph's header and include the padding at the end.
    const size_t at = f.At("glyf") + 2 * f.U16("loca", 2 * glyph);
    const size_t end = f.At("glyf") + 2 * f.U16("loca", 2 * glyph + 2);
    return Bytes(f.bytes.begin() + (ptrdiff_t)at, f.bytes.begin() + (ptrdiff_t)end);
}

TEST(TrueTypeEncoderTest, SimpleGlyphFlagsAndCoordinates) {
    QVTrueTypeEncoder enc;
    enc.BeginSimpleGlyph();
    // 300 points on one spot after the first: all flags on-curve and "same".
    enc.AddGlyphPoint(0, 0, true);
    for (int i = 1; i < 300; ++i)
        enc.AddGlyphPoint(0, 0, true);
    enc.EndContour();
    enc.EndSimpleGlyph();
    enc.BeginSimpleGlyph();
    // Short positive, short negative, long and repeated x/y moves; two contours.
    enc.AddGlyphPoint(5, 300, true);
    enc.AddGlyphPoint(0, 300, false);
    enc.EndContour();
    enc.AddGlyphPoint(-1000, 44, true);
    enc.AddGlyphPoint(-1000, 44, true);
    enc.AddGlyphPoint(-1000, 44, true);
    enc.EndContour();
    enc.EndSimpleGlyph();
    enc.MapCharacter(0x41, 0);
    enc.MapCharacter(0x42, 1);
    const Font f(enc.Finalize());

    const Bytes a = GlyphBody(f, 0);
    EXPECT_EQ(S16(a, 0), 1);
    EXPECT_EQ(BE16(a, 10), 299u);  // end point
    EXPECT_EQ(BE16(a, 12), 0u);    // no instructions
    // 0x39 is on-curve, x same, y same and repeat. A repeat count holds at most 255, so 300 points
    // split into 1 + 255 and 1 + 43.
    EXPECT_EQ(Bytes(a.begin() + 14, a.begin() + 18), (Bytes{0x39, 255, 0x39, 43}));
    EXPECT_EQ(a.size(), 20u);  // padded to four

    const Bytes b = GlyphBody(f, 1);
    EXPECT_EQ(S16(b, 0), 2);
    EXPECT_EQ(S16(b, 2), -1000);
    EXPECT_EQ(S16(b, 4), 44);
    EXPECT_EQ(S16(b, 6), 5);
    EXPECT_EQ(S16(b, 8), 300);
    // The contour ends are the numbers of the last points, counted through the whole glyph: 1 for
    // the first contour and 4 for the second.
    EXPECT_EQ(BE16(b, 10), 1u);
    EXPECT_EQ(BE16(b, 12), 4u);
    EXPECT_EQ(BE16(b, 14), 0u);
    // Moves: (+5, +300), (-5, 0) off-curve, (-1000, -256), then twice (0, 0).
    const Bytes expected = {0x13, 0x22, 0x01, 0x31, 0x31,      // a repeat needs three equal flags
                            5,    5,    0xFC, 0x18,            // x: +5, -5 (sign in the flag), -1000
                            0x01, 0x2C, 0xFF, 0x00};           // y: +300, -256
    EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 16 + (ptrdiff_t)expected.size()), expected);
}

TEST(TrueTypeEncoderTest, CompositeComponents) {
    // An offset pair, the size of its component record and the flag that says the offsets are
    // 16-bit words.
    struct Case {
        int dx, dy;
        size_t recordSize;
        uint32 wordsFlag;
    };
    // Bytes hold -128 to 127, so that pair still fits the 6-byte record. One value outside the
    // range, such as -129, makes both offsets words and the record 8 bytes long.
    for (const Case& c : {Case{200, 0, 8, 1}, Case{10, -10, 6, 0}, Case{-128, 127, 6, 0}, Case{0, -129, 8, 1}}) {
        SCOPED_TRACE(c.dx);
        QVTrueTypeEncoder enc;
        enc.BeginSimpleGlyph();  // 0: empty
        enc.EndSimpleGlyph();
        enc.BeginSimpleGlyph();  // 1
        Square(enc, 0, 0, 100);
        enc.EndSimpleGlyph();
        enc.BeginCompositeGlyph();  // 2
        enc.AddGlyphReference(1, 0, 0);
        enc.EndCompositeGlyph();
        enc.BeginCompositeGlyph();  // 3: the empty glyph and the composite are dropped
        enc.AddGlyphReference(1, c.dx, c.dy);
        // The offsets of 5000 would stretch the box far beyond the expected one if either of these
        // references were accepted.
        enc.AddGlyphReference(0, 5000, 5000);
        enc.AddGlyphReference(2, -5000, -5000);
        enc.AddGlyphReference(1, 0, 0);
        enc.EndCompositeGlyph();
        enc.MapCharacter(0x41, 3);
        const Font f(enc.Finalize());

        const Bytes g = GlyphBody(f, 3);
        EXPECT_EQ(S16(g, 0), -1);
        // The box joins the square at its origin with its moved copy. For an offset of 200, 0 it
        // runs from 0 to 300 in x and from 0 to 100 in y.
        EXPECT_EQ(S16(g, 2), std::min(0, c.dx));
        EXPECT_EQ(S16(g, 4), std::min(0, c.dy));
        EXPECT_EQ(S16(g, 6), std::max(100, 100 + c.dx));
        EXPECT_EQ(S16(g, 8), std::max(100, 100 + c.dy));
        // 0x1022 says that the arguments are offsets, that they are unscaled and that another
        // component follows. The last record lacks the 0x20 for more components.
        EXPECT_EQ(BE16(g, 10), 0x1022u | c.wordsFlag);
        EXPECT_EQ(BE16(g, 12), 1u);
        // The first record starts right after the 10-byte header, so the second one's place
        // depends on the size of the first.
        const size_t second = 10 + c.recordSize;
        EXPECT_EQ(BE16(g, second), 0x1002u);
        EXPECT_EQ(BE16(g, second + 2), 1u);
        if (c.wordsFlag) {
            EXPECT_EQ(S16(g, 14), c.dx);
            EXPECT_EQ(S16(g, 16), c.dy);
        } else {
            EXPECT_EQ((sint8)g[14], c.dx);
            EXPECT_EQ((sint8)g[15], c.dy);
        }
        // Header, both records and the rounding to four bytes: 10 + 8 + 6 = 24, or 10 + 6 + 6 = 22
        // padded to 24.
        EXPECT_EQ(g.size(), (second + 6 + 3) & ~size_t(3));
        EXPECT_EQ(f.U16("maxp", 28), 2u);
        EXPECT_EQ(f.U16("maxp", 10), 8u);
    }

    // A composite with nothing accepted writes a zero box.
    QVTrueTypeEncoder enc;
    enc.BeginSimpleGlyph();
    enc.EndSimpleGlyph();
    enc.BeginCompositeGlyph();
    enc.AddGlyphReference(0, 1, 1);
    enc.EndCompositeGlyph();
    enc.MapCharacter(0x41, 1);
    const Font f(enc.Finalize());
    // A contour count of -1 marks a composite. The four zero box values and two bytes of padding
    // make up the 12 bytes.
    const Bytes g = GlyphBody(f, 1);
    EXPECT_EQ(g, (Bytes{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TrueTypeEncoderTest, NamesSortedPerPlatform) {
    QVTrueTypeEncoder enc;
    OneSquare(enc, 0, 10);
    enc.MapCharacter(0x41, 0);
    // Set out of order on purpose of the two checks below: the records must come out sorted by id,
    // while the texts are stored in the order they were set.
    enc.SetName(4, "Full");
    enc.SetName(1, "Fam\xE9");
    enc.SetName(2, "B");
    const Font f(enc.Finalize());

    EXPECT_EQ(f.U16("name", 0), 0u);
    EXPECT_EQ(f.U16("name", 2), 6u);
    // The texts start after the 6-byte header and six records of 12 bytes.
    EXPECT_EQ(f.U16("name", 4), 6u + 72);
    struct Rec {
        uint32 platform, encoding, id, length, offset;
    };
    // Both platforms point at the same texts, so each is stored once. "Full" lies at 0, the family
    // name at 8 and "B" at 16, in bytes of UTF-16.
    const Rec recs[] = {{0, 0, 1, 8, 8}, {0, 0, 2, 2, 16}, {0, 0, 4, 8, 0},
                        {3, 1, 1, 8, 8}, {3, 1, 2, 2, 16}, {3, 1, 4, 8, 0}};
    for (size_t i = 0; i < 6; ++i) {
        const size_t r = 6 + 12 * i;
        EXPECT_EQ(f.U16("name", r), recs[i].platform) << i;
        EXPECT_EQ(f.U16("name", r + 2), recs[i].encoding) << i;
        EXPECT_EQ(f.U16("name", r + 4), 0x0409u) << i;
        EXPECT_EQ(f.U16("name", r + 6), recs[i].id) << i;
        EXPECT_EQ(f.U16("name", r + 8), recs[i].length) << i;
        EXPECT_EQ(f.U16("name", r + 10), recs[i].offset) << i;
    }
    // The input byte 0xE9 becomes U+00E9, so names are widened byte by byte. Nine characters take
    // 18 bytes.
    const char16_t text[] = u"FullFam\u00E9B";
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(f.U16("name", 78 + 2 * i), (uint32)text[i]);
    EXPECT_EQ(f.tables.at("name").length, 78u + 18);
}

TEST(TrueTypeEncoderTest, LargeGlyfSwitchesToLongLoca) {
    // Each glyph: 10 header + 2 end + 2 instructions + 250 flags + 2 x 250 bytes = 764 bytes.
    const auto build = [](QVTrueTypeEncoder& enc, int glyphs) {
        for (int g = 0; g < glyphs; ++g) {
            enc.BeginSimpleGlyph();
            // The points jump back and forth between two places, so neighbouring flags differ and
            // cannot be folded into repeats. That keeps the glyph large.
            for (int i = 0; i < 250; ++i)
                enc.AddGlyphPoint((i & 1) ? 10 : 0, (i & 1) ? 20 : 0, (i & 2) != 0);
            enc.EndContour();
            enc.EndSimpleGlyph();
        }
        enc.MapCharacterRange(0x21, 0, (uint32)glyphs);
    };
    // The two counts lie on either side of the short form's limit of 2 x 65535 = 131070 bytes: 171
    // x 764 = 130644 and 172 x 764 = 131408.
    for (int glyphs : {171, 172}) {
        SCOPED_TRACE(glyphs);
        QVTrueTypeEncoder enc;
        build(enc, glyphs);
        const Font f(enc.Finalize());
        const uint32 glyfLength = f.tables.at("glyf").length;
        const bool longLoca = glyfLength > 131070;
        EXPECT_EQ(longLoca, glyphs == 172) << glyfLength;
        EXPECT_EQ(f.U16("head", 50), longLoca ? 1u : 0u);
        // One entry for each glyph and one for the end, in words or in double words.
        EXPECT_EQ(f.tables.at("loca").length, (uint32)(glyphs + 1) * (longLoca ? 4 : 2));
        const uint32 last = longLoca ? f.U32("loca", 4 * (uint32)glyphs) : 2 * f.U16("loca", 2 * (uint32)glyphs);
        EXPECT_EQ(last, glyfLength);
        // 56 is the padded length of head. The checksums are repeated here because the loca form
        // changes a field inside head.
        EXPECT_EQ(f.tables.at("head").checksum, SumWords(f.bytes, f.At("head"), 56) - f.U32("head", 8));
        EXPECT_EQ(SumWords(f.bytes, 0, f.bytes.size()), 0xB1B0AFBAu);
    }
}

TEST(TrueTypeEncoderTest, RefusesWhatTheFormatCannotHold) {
    {
        QVTrueTypeEncoder enc;
        OneSquare(enc, 0, 10);
        EXPECT_THROW(enc.Finalize(), KQException);  // no mapping
    }
    {
        QVTrueTypeEncoder enc;
        OneSquare(enc, 0, 10);
        // 0xFFFF belongs to the closing segment of the character map. The range on the next line
        // is refused because its second code would reach it.
        EXPECT_THROW(enc.MapCharacter(0xFFFF, 0), KQException);
        EXPECT_THROW(enc.MapCharacterRange(0xFFFE, 0, 2), KQException);
        enc.MapCharacter(0xFFFE, 0);
        // The refused calls leave no mapping behind, and the highest allowed code, 0xFFFE, still
        // makes a valid font.
        EXPECT_NO_THROW(enc.Finalize());
    }
    {
        QVTrueTypeEncoder enc;
        OneSquare(enc, 0, 10);
        enc.MapCharacter(0x41, 0);
        enc.MapCharacter(0x42, 0);
        enc.MapCharacter(0x41, 0);
        // A code mapped twice is refused even when both mappings name the same glyph. It is found
        // in Finalize, not when the mapping is added.
        EXPECT_THROW(enc.Finalize(), KQException);
    }
    {
        QVTrueTypeEncoder enc;
        enc.BeginSimpleGlyph();
        // Within these limits the move between any two points fits a signed 16-bit value: 16383 +
        // 16384 = 32767.
        enc.AddGlyphPoint(-16384, 16383, true);
        for (auto [x, y] : {std::pair{-16385, 0}, {16384, 0}, {0, -16385}, {0, 16384}})
            EXPECT_THROW(enc.AddGlyphPoint(x, y, true), KQException) << x << "," << y;
        // A refused point leaves the glyph open, so the contour can still be ended normally.
        enc.EndContour();
        enc.EndSimpleGlyph();
        enc.BeginCompositeGlyph();
        EXPECT_THROW(enc.AddGlyphReference(0, 32768, 0), KQException);
        EXPECT_THROW(enc.AddGlyphReference(0, 0, -32769), KQException);
        // Component offsets may use the full signed 16-bit range, unlike the points of an outline.
        enc.AddGlyphReference(0, -32768, 32767);
        enc.EndCompositeGlyph();
    }
    {
        QVTrueTypeEncoder enc;
        for (int i = 0; i < 65535; ++i)
            enc.BeginSimpleGlyph(), enc.EndSimpleGlyph();
        // Glyph 65535 is one too many, whether it is simple or composite.
        EXPECT_THROW(enc.BeginSimpleGlyph(), KQException);
        EXPECT_THROW(enc.BeginCompositeGlyph(), KQException);
    }
}

// A 5 x 7 dot font as the PDF export builds one: 'A' and 'B' simple glyphs of square dots, '1'
// and 'C' composites of one dot glyph, checked by fontTools, FreeType and poppler.
TEST(TrueTypeEncoderTest, DotFontPassesOutsideTools) {
    // A dot of 100 sits in a cell of 128, and a character is six cells wide: five columns of dots
    // and one blank.
    const int kCell = 128, kDot = 100, kAdvance = 6 * kCell;
    const std::map<char, std::vector<const char*>> patterns = {
        {'A', {"..#..", ".#.#.", "#...#", "#...#", "#####", "#...#", "#...#"}},
        {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
        {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
        {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    };
    // Rows count from the top but y grows upwards, hence 6 - r, and 14 centres the dot in its
    // cell. Row 0, column 2 gives (270, 782).
    const auto cellOrigin = [&](int r, int c) { return std::pair{c * kCell + 14, (6 - r) * kCell + 14}; };

    QVTrueTypeEncoder enc;
    enc.SetDefaultAdvanceWidth(kAdvance);
    enc.BeginSimpleGlyph();  // .notdef
    enc.EndSimpleGlyph();
    // BeginSimpleGlyph returns the new glyph's number, here 1, which map repeats below for the
    // checking script.
    enc.MapCharacter(0x20, enc.BeginSimpleGlyph());
    enc.EndSimpleGlyph();
    // Has no character of its own and is reached just through the composites. It must exist before
    // they refer to it.
    const QVTrueTypeGlyphIndex dot = enc.BeginSimpleGlyph();
    Square(enc, 0, 0, kDot);
    enc.EndSimpleGlyph();
    std::map<uint32, uint32> map = {{0x20, 1}};
    // The map is sorted, so the characters come as 1, A, B, C and become glyphs 3 to 6. With the
    // three before them that makes the 7 glyphs named in the JSON text.
    for (const auto& [ch, rows] : patterns) {
        const bool composite = ch == 'C' || ch == '1';
        const QVTrueTypeGlyphIndex g = composite ? enc.BeginCompositeGlyph() : enc.BeginSimpleGlyph();
        for (int r = 0; r < 7; ++r) {
            for (int c = 0; c < 5; ++c) {
                if (rows[(size_t)r][c] != '#')
                    continue;
                const auto [x, y] = cellOrigin(r, c);
                if (composite)
                    enc.AddGlyphReference(dot, x, y);
                else
                    Square(enc, x, y, kDot);
            }
        }
        composite ? enc.EndCompositeGlyph() : enc.EndSimpleGlyph();
        // The casts to uint8 keep a character code from being sign-extended.
        enc.MapCharacter((uint8)ch, g);
        map[(uint8)ch] = g;
    }
    enc.SetName(1, "Dot Font");
    enc.SetName(2, "Regular");
    enc.SetName(4, "Dot Font Regular");
    // The span refers to the encoder's result, and enc stays in scope while it is written out.
    const std::span<const uint8> font = enc.Finalize();

    QVTestTempDir dir("qvttf");
    ASSERT_TRUE(dir.ok());
    FILE* fp = fopen((dir / "dots.ttf").c_str(), "wb");
    ASSERT_TRUE(fp);
    ASSERT_EQ(fwrite(font.data(), 1, font.size(), fp), font.size());
    fclose(fp);

    // The JSON is put together by hand. A last character of { shows that the next entry is the
    // first and takes no comma.
    std::string spec = "{\"cell\": " + std::to_string(kCell) + ", \"advance\": " + std::to_string(kAdvance) +
                       ", \"glyphs\": 7, \"map\": {";
    for (const auto& [code, glyph] : map)
        spec += (spec.back() == '{' ? "\"" : ", \"") + std::to_string(code) + "\": " + std::to_string(glyph);
    spec += "}, \"patterns\": {";
    for (const auto& [ch, rows] : patterns) {
        spec += std::string(spec.back() == '{' ? "\"" : ", \"") + ch + "\": [";
        for (size_t r = 0; r < rows.size(); ++r)
            spec += std::string(r ? ", \"" : "\"") + rows[r] + "\"";
        spec += "]";
    }
    spec += "}}";
    fp = fopen((dir / "spec.json").c_str(), "wb");
    ASSERT_TRUE(fp);
    fputs(spec.c_str(), fp);
    fclose(fp);

    std::string out;
    const int rc = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/fontcheck.py " +
                                        (dir / "dots.ttf") + " " + (dir / "spec.json") + " " + (dir / "") + " 2>&1",
                                    &out);
    EXPECT_EQ(rc, 0) << out;
    // The output has to be exactly this, so a warning printed by one of the tools also fails the
    // test.
    EXPECT_EQ(out, "ok\n");
}

}  // namespace truetypeencoder_test
