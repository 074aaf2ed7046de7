/*
 * Builds a TrueType font in memory from outlines, composites, character mappings and names. The
 * adding calls merely collect: a glyph record holds a start and count into a shared pool of packed
 * points or component references, so a glyph has to be begun, filled and ended before the next one
 * starts. Finalize sorts the mappings, appends the tables to one big-endian byte buffer, then
 * inserts the table directory and the file checksum. It changes the buffer and table list as it
 * goes, so it has to be the last call, made once.
 */
#include <devices/printer/truetypeencoder.h>

#include <base/exception.h>

#include <algorithm>
#include <cstring>

namespace {

// The array bound admits just four-character literals. Packing the first byte highest makes
// numeric order equal byte order, which the directory sort relies on.
constexpr uint32 Tag(const char (&s)[5]) {
    return ((uint32)(uint8)s[0] << 24) | ((uint32)(uint8)s[1] << 16) | ((uint32)(uint8)s[2] << 8) | (uint8)s[3];
}

// An empty box has its minimum above its maximum, so the first point merged replaces both ends and
// merging an empty box changes nothing.
constexpr sint32 kEmptyMin = 0x7FFFFFFF;
constexpr sint32 kEmptyMax = -0x7FFFFFFF - 1;

// The largest glyf table that 16-bit loca entries (offset / 2) can address.
constexpr size_t kShortLocaLimit = 131070;

// Coordinates are 15-bit two's complement. Shifting left by 17 puts bit 14 in the sign position
// and drops the bits above; the signed shift back extends it, so 0x7FFF comes back as -1.
sint32 PointX(uint32 bits) { return (sint32)(bits << 17) >> 17; }
sint32 PointY(uint32 bits) { return (sint32)((bits >> 15) << 17) >> 17; }

uint32 Log2Floor(uint32 n) {
    uint32 k = 0;
    while ((2u << k) <= n)
        ++k;
    return k;
}

}  // namespace

// Reserves the 12-byte font header, so table offsets count from the file start; Finalize fills it
// in.
QVTrueTypeEncoder::QVTrueTypeEncoder() { mOutput.resize(12, 0); }

void QVTrueTypeEncoder::SetTimestamps(const KQDate& created, const KQDate& modified) {
    mCreated = created;
    mModified = modified;
}

void QVTrueTypeEncoder::SetDefaultAdvanceWidth(int width) { mAdvanceWidth = width; }
void QVTrueTypeEncoder::SetDefaultChar(uint16 c) { mDefaultChar = c; }
void QVTrueTypeEncoder::SetBreakChar(uint16 c) { mBreakChar = c; }

QVTrueTypeGlyphIndex QVTrueTypeEncoder::NewGlyph() {
    if (mGlyphs.size() >= 0xFFFF)
        throw KQException("A TrueType font holds at most 65,535 glyphs.");
    return (QVTrueTypeGlyphIndex)mGlyphs.size();
}

QVTrueTypeGlyphIndex QVTrueTypeEncoder::BeginSimpleGlyph() {
    const QVTrueTypeGlyphIndex index = NewGlyph();
    mGlyphs.push_back({0, (uint32)mPoints.size(), 0, 0, 0, 0, 0});
    return index;
}

void QVTrueTypeEncoder::AddGlyphPoint(int x, int y, bool onCurve) {
    // The packing below would silently cut a larger value to 15 bits. The range also keeps the
    // step between two points within 16 bits, as WriteSimpleGlyph needs.
    if (x < -16384 || x > 16383 || y < -16384 || y > 16383)
        throw KQException("Glyph point (%d, %d) lies outside -16384..16383.", x, y);
    // Bits 0-14 hold x and 15-29 y; bit 30 marks an on-curve point and bit 31, set later by
    // EndContour, the last point of a contour.
    mPoints.push_back({((uint32)x & 0x7FFF) | (((uint32)y & 0x7FFF) << 15) | (onCurve ? 0x40000000u : 0)});
}

void QVTrueTypeEncoder::EndContour() {
    if (mPoints.empty() || mGlyphs.empty())
        return;
    TTFGlyphInfo& g = mGlyphs.back();
    // Without new points in the current glyph, the flag would land on the last point of an earlier
    // glyph.
    if (mPoints.size() <= g.mFirst)
        return;
    mPoints.back().mBits |= 0x80000000u;
    ++g.mContours;
}

void QVTrueTypeEncoder::EndSimpleGlyph() {
    TTFGlyphInfo& g = mGlyphs.back();
    g.mCount = (uint32)mPoints.size() - g.mFirst;
    mMaxPoints = std::max(mMaxPoints, g.mCount);
    mMaxContours = std::max(mMaxContours, (uint32)g.mContours);

    g.mXMin = g.mYMin = kEmptyMin;
    g.mXMax = g.mYMax = kEmptyMax;
    for (uint32 i = 0; i < g.mCount; ++i) {
        const uint32 bits = mPoints[g.mFirst + i].mBits;
        const sint32 x = PointX(bits), y = PointY(bits);
        g.mXMin = std::min(g.mXMin, x);
        g.mYMin = std::min(g.mYMin, y);
        g.mXMax = std::max(g.mXMax, x);
        g.mYMax = std::max(g.mYMax, y);
    }
}

QVTrueTypeGlyphIndex QVTrueTypeEncoder::BeginCompositeGlyph() {
    const QVTrueTypeGlyphIndex index = NewGlyph();
    // A contour count of -1 marks a composite, and mFirst then indexes mReferences instead of
    // mPoints. The box starts empty because AddGlyphReference grows it component by component.
    mGlyphs.push_back({-1, (uint32)mReferences.size(), 0, kEmptyMin, kEmptyMin, kEmptyMax, kEmptyMax});
    return index;
}

void QVTrueTypeEncoder::AddGlyphReference(QVTrueTypeGlyphIndex glyph, int dx, int dy) {
    // Drops references to unknown glyphs, glyphs without contours and composites, the open one
    // included. Composites therefore never nest, which lets EndCompositeGlyph use plain sums and a
    // depth of 1. The component must already be ended, as its box is read here.
    if (glyph >= mGlyphs.size() || mGlyphs[glyph].mContours <= 0)
        return;
    if (dx < -32768 || dx > 32767 || dy < -32768 || dy > 32767)
        throw KQException("Component offset (%d, %d) lies outside the 16-bit range.", dx, dy);
    const TTFGlyphInfo& ref = mGlyphs[glyph];
    TTFGlyphInfo& g = mGlyphs.back();
    g.mXMin = std::min(g.mXMin, ref.mXMin + dx);
    g.mYMin = std::min(g.mYMin, ref.mYMin + dy);
    g.mXMax = std::max(g.mXMax, ref.mXMax + dx);
    g.mYMax = std::max(g.mYMax, ref.mYMax + dy);
    mReferences.push_back({glyph, dx, dy});
}

void QVTrueTypeEncoder::EndCompositeGlyph() {
    TTFGlyphInfo& g = mGlyphs.back();
    g.mCount = (uint32)mReferences.size() - g.mFirst;
    uint32 points = 0, contours = 0;
    for (uint32 i = 0; i < g.mCount; ++i) {
        const TTFGlyphInfo& ref = mGlyphs[mReferences[g.mFirst + i].mGlyph];
        points += ref.mCount;
        contours += (uint32)ref.mContours;
    }
    mMaxCompositePoints = std::max(mMaxCompositePoints, points);
    mMaxCompositeContours = std::max(mMaxCompositeContours, contours);
    mMaxComponentElements = std::max(mMaxComponentElements, g.mCount);
    mMaxComponentDepth = 1;
}

void QVTrueTypeEncoder::MapCharacter(uint32 code, QVTrueTypeGlyphIndex glyph) {
    // 0xFFFF is kept for the closing segment that WriteCmap adds.
    if (code > 0xFFFE)
        throw KQException("Character code $%X is beyond the font's map (up to $FFFE).", code);
    mCharMap.push_back({code, glyph});
}

void QVTrueTypeEncoder::MapCharacterRange(uint32 code, QVTrueTypeGlyphIndex glyph, uint32 count) {
    // Comparing count - 1 with the room left avoids overflow in code + count, and checking up
    // front means a bad range maps nothing. From $FFF0, 15 codes fit and 16 do not.
    if (count && (code > 0xFFFE || count - 1 > 0xFFFE - code))
        throw KQException("Character codes $%X-$%X reach beyond the font's map (up to $FFFE).", code, code + count - 1);
    for (uint32 i = 0; i < count; ++i)
        MapCharacter(code + i, (QVTrueTypeGlyphIndex)(glyph + i));
}

void QVTrueTypeEncoder::SetName(QVTrueTypeName id, const char* text) {
    const size_t len = strlen(text);
    mNames.push_back({id, (uint16)mStrings.size(), (uint16)len});
    for (size_t i = 0; i < len; ++i)
        mStrings.push_back((uint16)(uint8)text[i]);
}

std::span<const uint8> QVTrueTypeEncoder::Finalize() {
    if (mCharMap.empty())
        throw KQException("A TrueType font needs at least one character mapping.");

    mXMin = mYMin = kEmptyMin;
    mXMax = mYMax = kEmptyMax;
    for (const TTFGlyphInfo& g : mGlyphs) {
        if (!g.mContours)
            continue;
        mXMin = std::min(mXMin, g.mXMin);
        mYMin = std::min(mYMin, g.mYMin);
        mXMax = std::max(mXMax, g.mXMax);
        mYMax = std::max(mYMax, g.mYMax);
    }

    // Ascending codes are needed by the duplicate check below, by the run search in WriteCmap and
    // by the first and last code in WriteOS2.
    std::stable_sort(mCharMap.begin(), mCharMap.end(),
                     [](const TTFCharMapping& a, const TTFCharMapping& b) { return a.mCode < b.mCode; });
    for (size_t i = 1; i < mCharMap.size(); ++i) {
        if (mCharMap[i].mCode == mCharMap[i - 1].mCode)
            throw KQException("Character code $%X is mapped twice.", mCharMap[i].mCode);
    }

    WriteHead(false);
    WriteHhea();
    WriteMaxp();
    WriteOS2();
    WriteHmtx();
    WriteCmap();
    WritePost();
    kqfastvector<uint32> offsets;
    WriteGlyf(offsets);
    // The last offset is the full glyf length. Halved, 131070 is 65535, the most a 16-bit entry
    // holds.
    const bool longLoca = offsets.back() > kShortLocaLimit;
    WriteLoca(offsets, longLoca);
    WriteName();

    if (longLoca) {
        // head went out first, before the glyf size was known.
        const TTFTableEntry& head = mTables[0];
        // The format field is a big-endian 16-bit value at bytes 50-51 of head, so its low byte
        // suffices. That is also the low byte of a checksummed word, hence the checksum grows by
        // exactly 1. This must precede the sort, which moves head away from entry 0.
        mOutput[head.mOffset + 51] = 1;
        mTables[0].mChecksum += 1;
    }

    const uint32 n = (uint32)mTables.size();
    const uint32 k = Log2Floor(n);
    const uint32 searchRange = 16u << k;
    const uint32 header[3] = {0x00010000, (n << 16) | searchRange, (k << 16) | (16 * n - searchRange)};
    for (int i = 0; i < 3; ++i)
        Put32(4 * i, header[i]);

    uint32 sum = header[0] + header[1] + header[2];
    std::sort(mTables.begin(), mTables.end(),
              [](const TTFTableEntry& a, const TTFTableEntry& b) { return a.mTag < b.mTag; });
    kqfastvector<uint8> directory(16 * n);
    for (uint32 i = 0; i < n; ++i) {
        TTFTableEntry& t = mTables[i];
        // Tables were placed as if directly after the header; inserting the directory at byte 12
        // moves them by its size, 160 bytes for ten tables.
        t.mOffset += 16 * n;
        const uint32 words[4] = {t.mTag, t.mChecksum, t.mOffset, t.mLength};
        for (int j = 0; j < 4; ++j) {
            for (int b = 0; b < 4; ++b)
                directory[16 * i + 4 * j + b] = (uint8)(words[j] >> (24 - 8 * b));
            sum += words[j];
        }
        sum += t.mChecksum;
    }
    mOutput.insert(mOutput.begin() + 12, directory.begin(), directory.end());
    // head is still first in the buffer, though not in the directory, so its adjustment field lies
    // 8 bytes past the directory. It was zero while the sums were taken; the value stored now
    // brings the whole file's sum to 0xB1B0AFBA.
    Put32(12 + 16 * n + 8, 0xB1B0AFBAu - sum);

    return {mOutput.data(), mOutput.size()};
}

void QVTrueTypeEncoder::BeginTable(TTFTypeId tag) { mTables.push_back({tag, 0, (uint32)mOutput.size(), 0}); }

void QVTrueTypeEncoder::EndTable() {
    TTFTableEntry& t = mTables.back();
    // The length is taken before padding and the checksum after it, so the sum loop reads whole
    // words. The padding also starts the next table on a multiple of 4.
    t.mLength = (uint32)mOutput.size() - t.mOffset;
    PadTo4();
    uint32 sum = 0;
    for (size_t i = t.mOffset; i < mOutput.size(); i += 4)
        sum += ((uint32)mOutput[i] << 24) | ((uint32)mOutput[i + 1] << 16) | ((uint32)mOutput[i + 2] << 8) | mOutput[i + 3];
    t.mChecksum = sum;
}

void QVTrueTypeEncoder::WriteRaw(const void* p, size_t n) {
    const uint8* b = (const uint8*)p;
    mOutput.insert(mOutput.end(), b, b + n);
}

void QVTrueTypeEncoder::Write8(uint32 v) { mOutput.push_back((uint8)v); }

void QVTrueTypeEncoder::Write16(uint32 v) {
    const uint8 b[2] = {(uint8)(v >> 8), (uint8)v};
    WriteRaw(b, 2);
}

void QVTrueTypeEncoder::Write32(uint32 v) {
    const uint8 b[4] = {(uint8)(v >> 24), (uint8)(v >> 16), (uint8)(v >> 8), (uint8)v};
    WriteRaw(b, 4);
}

void QVTrueTypeEncoder::Write64(uint64 v) {
    Write32((uint32)(v >> 32));
    Write32((uint32)v);
}

void QVTrueTypeEncoder::Put32(size_t offset, uint32 v) {
    for (int b = 0; b < 4; ++b)
        mOutput[offset + b] = (uint8)(v >> (24 - 8 * b));
}

void QVTrueTypeEncoder::PadTo4() {
    while (mOutput.size() & 3)
        mOutput.push_back(0);
}

// The constant subtracted is the tick count of 1904 less 5,000,000 ticks, half a second, which
// makes the truncating division round: 0.5 s past 1904 gives 10,000,000 / 10,000,000 = 1.
void QVTrueTypeEncoder::WriteHead(bool longLoca) {
    // Seconds since 1904, rounded to the nearest second.
    const auto seconds = [](const KQDate& d) { return (d.mTicks - 95616287995000000ULL) / 10000000ULL; };

    BeginTable(Tag("head"));
    Write32(0x00010000);
    Write32(0x00010000);
    Write32(0);
    Write32(0x5F0F3CF5);
    Write16(0);
    Write16(1024);
    Write64(seconds(mCreated));
    Write64(seconds(mModified));
    Write16((uint32)mXMin);
    Write16((uint32)mYMin);
    Write16((uint32)mXMax);
    Write16((uint32)mYMax);
    Write16(0);
    Write16(8);
    Write16(2);
    Write16(longLoca ? 1 : 0);
    Write16(0);
    EndTable();
}

void QVTrueTypeEncoder::WriteHhea() {
    BeginTable(Tag("hhea"));
    Write32(0x00010000);
    Write16((uint32)mYMax);
    Write16((uint32)std::min(mYMin, -1));
    Write16(0);
    Write16((uint32)mAdvanceWidth);
    Write16(mXMin <= mXMax ? (uint32)mXMin : 0);
    // With one advance width for the whole font, the smallest right bearing belongs to the largest
    // xMax. For the empty box the unsigned subtraction leaves the advance width in the low 16
    // bits.
    Write16((uint32)mAdvanceWidth - (uint32)mXMax);
    Write16((uint32)mXMax);
    Write16(1);
    Write16(0);
    Write16(0);
    for (int i = 0; i < 4; ++i)
        Write16(0);
    Write16(0);
    Write16((uint32)mGlyphs.size());
    EndTable();
}

void QVTrueTypeEncoder::WriteMaxp() {
    BeginTable(Tag("maxp"));
    Write32(0x00010000);
    Write16((uint32)mGlyphs.size());
    Write16(mMaxPoints);
    Write16(mMaxContours);
    Write16(mMaxCompositePoints);
    Write16(mMaxCompositeContours);
    for (int i = 0; i < 7; ++i)
        Write16(0);
    Write16(mMaxComponentElements);
    Write16(mMaxComponentDepth);
    EndTable();
}

void QVTrueTypeEncoder::WriteOS2() {
    // Unsigned, as the box of a font without outlines is the empty one.
    const uint32 w = ((uint32)mXMax - (uint32)mXMin) >> 1;
    // For the empty box the unsigned difference is 0x80000000 - 0x7FFFFFFF = 1, which the shift
    // turns into 0.
    const uint32 h = ((uint32)mYMax - (uint32)mYMin) >> 1;

    BeginTable(Tag("OS/2"));
    Write16(5);
    Write16((uint32)mAdvanceWidth);
    Write16(400);
    Write16(5);
    Write16(8);
    for (int i = 0; i < 2; ++i) {  // subscript, superscript
        Write16(w);
        Write16(h);
        Write16(0);
        Write16(0);
    }
    Write16(0);
    Write16(h);
    Write16(0);
    for (int i = 0; i < 10; ++i)
        Write8(0);
    for (int i = 0; i < 4; ++i)
        Write32(0);
    Write32(0x20202020);
    Write16(0);
    Write16(mCharMap.front().mCode);
    Write16(mCharMap.back().mCode);
    Write16((uint32)mYMax);
    Write16((uint32)std::min(mYMin, -1));
    Write16(0);
    Write16((uint32)mYMax);
    Write16((uint32)std::max<sint64>(-(sint64)mYMin, 1));
    Write32(0);
    Write32(0);
    Write16(0);
    Write16(0);
    Write16(mDefaultChar);
    Write16(mBreakChar);
    Write16(0);
    Write16(0);
    Write16(0);
    EndTable();
}

void QVTrueTypeEncoder::WriteHmtx() {
    // Renderers place an outline by its left side bearing, so it has to be the glyph's xMin.
    BeginTable(Tag("hmtx"));
    for (const TTFGlyphInfo& g : mGlyphs) {
        Write16((uint32)mAdvanceWidth);
        Write16(g.mContours && g.mXMin <= g.mXMax ? (uint32)g.mXMin : 0);
    }
    EndTable();
}

void QVTrueTypeEncoder::WriteCmap() {
    struct Segment {
        uint16 mStart;
        uint16 mEnd;
        uint16 mDelta;
        sint32 mArrayIndex;  // -1: a delta segment
    };
    kqfastvector<Segment> segments;
    kqfastvector<uint16> glyphArray;

    const size_t n = mCharMap.size();
    // A reader finds the glyph as code + delta modulo 65536, so consecutive codes on consecutive
    // glyphs share one delta: $41 on glyph 3 and $42 on glyph 4 both give 0xFFC2.
    const auto delta = [&](size_t i) { return (uint16)(mCharMap[i].mGlyph - mCharMap[i].mCode); };
    for (size_t runStart = 0; runStart < n;) {
        size_t runEnd = runStart + 1;
        while (runEnd < n && mCharMap[runEnd].mCode == mCharMap[runEnd - 1].mCode + 1)
            ++runEnd;

        for (size_t pos = runStart; pos < runEnd;) {
            const uint16 d = delta(pos);
            size_t k = 1;
            while (pos + k < runEnd && delta(pos + k) == d)
                ++k;
            const size_t remaining = runEnd - pos;
            // A delta segment costs 8 bytes at any length, so it serves four or more codes, or
            // fewer when they finish the run.
            if (k >= 4 || k == remaining) {
                segments.push_back({(uint16)mCharMap[pos].mCode, (uint16)mCharMap[pos + k - 1].mCode, d, -1});
                pos += k;
                continue;
            }

            // A glyph-array segment ends where a long run of one delta begins.
            size_t length = remaining;
            uint32 counter = 0;
            for (size_t i = k + 1; i < remaining; ++i) {
                if (delta(pos + i) != delta(pos + i - 1))
                    counter = 1;
                else if (counter < 7)
                    ++counter;
                else {
                    length = i - 1 - counter;
                    break;
                }
            }
            // mArrayIndex is the position of this segment's first glyph in the shared array; a
            // delta of 0 leaves the stored glyph numbers as they are.
            segments.push_back({(uint16)mCharMap[pos].mCode, (uint16)(mCharMap[pos].mCode + length - 1), 0,
                                (sint32)glyphArray.size()});
            for (size_t i = 0; i < length; ++i)
                glyphArray.push_back(mCharMap[pos + i].mGlyph);
            pos += length;
        }
        runStart = runEnd;
    }
    // Format 4 has to end with a segment for 0xFFFF; delta 1 wraps it to glyph 0.
    segments.push_back({0xFFFF, 0xFFFF, 1, -1});

    const uint32 segCount = (uint32)segments.size();
    const uint32 k = Log2Floor(segCount);
    const uint32 searchRange = 2u << k;

    BeginTable(Tag("cmap"));
    Write16(0);
    Write16(1);
    Write16(3);
    Write16(1);
    Write32(12);
    Write16(4);
    Write16(16 + 8 * segCount + 2 * (uint32)glyphArray.size());
    Write16(0);
    Write16(2 * segCount);
    Write16(searchRange);
    Write16(k);
    Write16(2 * segCount - searchRange);
    for (const Segment& s : segments)
        Write16(s.mEnd);
    Write16(0);
    for (const Segment& s : segments)
        Write16(s.mStart);
    for (const Segment& s : segments)
        Write16(s.mDelta);
    for (uint32 i = 0; i < segCount; ++i) {
        const Segment& s = segments[i];
        // Counts the bytes from this very slot to the segment's first glyph: the slots left, this
        // one included, then the array index. Segment 1 of 3 with array index 4 gives 2 * (2 + 4)
        // = 12. Zero marks a delta segment.
        Write16(s.mArrayIndex < 0 ? 0 : 2 * (segCount - i + (uint32)s.mArrayIndex));
    }
    for (uint16 g : glyphArray)
        Write16(g);
    EndTable();
}

void QVTrueTypeEncoder::WritePost() {
    BeginTable(Tag("post"));
    Write32(0x00030000);
    Write32(0);
    Write16(0);
    Write16(0);
    // Nonzero declares a fixed pitch, matching the single advance width in hmtx.
    Write32(0x00010000);
    for (int i = 0; i < 4; ++i)
        Write32(0);
    EndTable();
}

void QVTrueTypeEncoder::WriteGlyf(kqfastvector<uint32>& offsets) {
    BeginTable(Tag("glyf"));
    const uint32 base = mTables.back().mOffset;
    for (const TTFGlyphInfo& g : mGlyphs) {
        // The list gets one entry per glyph and then the total, so a glyph's size is the
        // difference to the next entry, and 0 for a skipped one.
        offsets.push_back((uint32)mOutput.size() - base);
        if (!g.mContours)
            continue;
        Write16((uint32)g.mContours);
        if (g.mXMin > g.mXMax) {
            for (int i = 0; i < 4; ++i)
                Write16(0);
        } else {
            Write16((uint32)g.mXMin);
            Write16((uint32)g.mYMin);
            Write16((uint32)g.mXMax);
            Write16((uint32)g.mYMax);
        }
        if (g.mContours < 0)
            WriteCompositeGlyph(g);
        else
            WriteSimpleGlyph(g);
        // Padding keeps the offsets even, as the halved short loca entries need.
        PadTo4();
    }
    offsets.push_back((uint32)mOutput.size() - base);
    EndTable();
}

void QVTrueTypeEncoder::WriteSimpleGlyph(const TTFGlyphInfo& g) {
    const TTFPoint* points = mPoints.data() + g.mFirst;
    for (uint32 i = 0; i < g.mCount; ++i) {
        if (points[i].mBits & 0x80000000u)
            Write16(i);
    }
    Write16(0);

    // Flags describe the step from the previous point, or from (0, 0) for the first. Zero takes no
    // byte, up to 255 one byte with the sign in the flag, more takes two: dx = -3 sets 0x02, 3
    // sets 0x12, 300 neither.
    const auto flagOf = [&](uint32 i) {
        const uint32 bits = points[i].mBits;
        const sint32 dx = PointX(bits) - (i ? PointX(points[i - 1].mBits) : 0);
        const sint32 dy = PointY(bits) - (i ? PointY(points[i - 1].mBits) : 0);
        uint8 flag = (bits & 0x40000000u) ? 0x01 : 0;
        if (!dx)
            flag |= 0x10;
        else if (dx >= -255 && dx <= 255)
            flag |= dx > 0 ? 0x12 : 0x02;
        if (!dy)
            flag |= 0x20;
        else if (dy >= -255 && dy <= 255)
            flag |= dy > 0 ? 0x24 : 0x04;
        return flag;
    };

    for (uint32 i = 0; i < g.mCount;) {
        const uint8 flag = flagOf(i);
        uint32 run = 1;
        // The repeat count is one byte and excludes the first flag, hence the limit of 256 points.
        while (run < 256 && i + run < g.mCount && flagOf(i + run) == flag)
            ++run;
        // Repeating pays from three equal flags on: five become flag | 0x08 and 4, while two cost
        // two bytes either way.
        if (run == 1) {
            Write8(flag);
        } else if (run == 2) {
            Write8(flag);
            Write8(flag);
        } else {
            Write8(flag | 0x08);
            Write8(run - 1);
        }
        i += run;
    }

    // The x steps come first, then the y steps. The size cases must match flagOf exactly, since a
    // reader learns the width of a step from the flags alone.
    for (int axis = 0; axis < 2; ++axis) {
        sint32 prev = 0;
        for (uint32 i = 0; i < g.mCount; ++i) {
            const sint32 v = axis ? PointY(points[i].mBits) : PointX(points[i].mBits);
            const sint32 d = v - prev;
            prev = v;
            if (!d)
                continue;
            if (d >= -255 && d <= 255)
                Write8((uint32)(d < 0 ? -d : d));
            else
                Write16((uint32)d);
        }
    }
}

void QVTrueTypeEncoder::WriteCompositeGlyph(const TTFGlyphInfo& g) {
    for (uint32 i = 0; i < g.mCount; ++i) {
        const TTFGlyphReference& r = mReferences[g.mFirst + i];
        // One flag covers both offsets, so dx = 5 with dy = 200 stores both as 16 bits.
        const bool words = r.mDX < -128 || r.mDX > 127 || r.mDY < -128 || r.mDY > 127;
        // 0x0020 announces another component, so the last one must lack it. 0x0002 says that the
        // arguments are offsets, not point numbers.
        Write16(0x1002 | (i + 1 < g.mCount ? 0x0020 : 0) | (words ? 0x0001 : 0));
        Write16(r.mGlyph);
        if (words) {
            Write16((uint32)r.mDX);
            Write16((uint32)r.mDY);
        } else {
            Write8((uint32)r.mDX);
            Write8((uint32)r.mDY);
        }
    }
}

void QVTrueTypeEncoder::WriteLoca(const kqfastvector<uint32>& offsets, bool longLoca) {
    BeginTable(Tag("loca"));
    for (uint32 offset : offsets) {
        if (longLoca)
            Write32(offset);
        else
            Write16(offset >> 1);
    }
    EndTable();
}

void QVTrueTypeEncoder::WriteName() {
    kqfastvector<TTFNameEntry> sorted(mNames);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TTFNameEntry& a, const TTFNameEntry& b) { return a.mId < b.mId; });
    const uint32 count = 2 * (uint32)sorted.size();

    BeginTable(Tag("name"));
    Write16(0);
    Write16(count);
    Write16(6 + 12 * count);
    // The records of both platforms point to the same text, written once below. Looping over
    // platforms outside and sorted names inside gives the ascending record order the name table
    // requires.
    for (int platform = 0; platform < 2; ++platform) {
        for (const TTFNameEntry& e : sorted) {
            Write16(platform ? 3 : 0);
            Write16(platform ? 1 : 0);
            Write16(0x0409);
            Write16(e.mId);
            Write16(2u * e.mLength);
            Write16(2u * e.mOffset);
        }
    }
    for (uint16 c : mStrings)
        Write16(c);
    EndTable();
}
