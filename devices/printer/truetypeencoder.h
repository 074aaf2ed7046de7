// Builds a monospaced TrueType font in memory from glyph outlines described point by point:
// simple glyphs of quadratic contours, composite glyphs made of offset copies of simple ones, a
// character map and name strings. The PDF export of graphical print-outs embeds such a font so
// that printed text stays selectable.
//
// Inputs past the format's limits are refused with KQException: more than 65,535 glyphs, point
// coordinates outside -16,384..16,383, component offsets outside the 16-bit range, character
// codes above 0xFFFE or mapped twice, and a font without any mapping. A glyf table too large for
// 16-bit loca offsets switches the font to 32-bit ones.
#pragma once

#include <base/date.h>
#include <base/types.h>
#include <base/vector.h>

#include <cstddef>
#include <span>

using QVTrueTypeGlyphIndex = uint16;
using QVTrueTypeName = uint16;

class QVTrueTypeEncoder {
public:
    QVTrueTypeEncoder();

    void SetTimestamps(const KQDate& created, const KQDate& modified);
    void SetDefaultAdvanceWidth(int width);
    void SetDefaultChar(uint16 c);
    void SetBreakChar(uint16 c);

    QVTrueTypeGlyphIndex BeginSimpleGlyph();
    void AddGlyphPoint(int x, int y, bool onCurve);
    void EndContour();
    void EndSimpleGlyph();

    QVTrueTypeGlyphIndex BeginCompositeGlyph();
    // References to empty glyphs and to other composites are dropped.
    void AddGlyphReference(QVTrueTypeGlyphIndex glyph, int dx, int dy);
    void EndCompositeGlyph();

    void MapCharacter(uint32 code, QVTrueTypeGlyphIndex glyph);
    void MapCharacterRange(uint32 code, QVTrueTypeGlyphIndex glyph, uint32 count);

    // The text's bytes are taken as Latin-1.
    void SetName(QVTrueTypeName id, const char* text);

    // Builds the font once; the bytes stay valid while the encoder lives.
    std::span<const uint8> Finalize();

    // 100-ns units since 1601 of 1 January 2024, the default of both dates.
    static constexpr uint64 kDefaultDateTicks = 133485408000000000ULL;

private:
    typedef uint32 TTFTypeId;

    // Bits 0-14 x, bits 15-29 y (both 15-bit two's complement), bit 30 on-curve, bit 31 the
    // last point of a contour.
    struct TTFPoint {
        uint32 mBits;
    };

    struct TTFGlyphInfo {
        sint32 mContours;  // -1: composite
        uint32 mFirst;
        uint32 mCount;
        sint32 mXMin, mYMin, mXMax, mYMax;
    };

    struct TTFGlyphReference {
        uint16 mGlyph;
        sint32 mDX;
        sint32 mDY;
    };

    struct TTFCharMapping {
        uint32 mCode;
        uint16 mGlyph;
    };

    struct TTFTableEntry {
        uint32 mTag;
        uint32 mChecksum;
        uint32 mOffset;
        uint32 mLength;
    };

    struct TTFNameEntry {
        uint16 mId;
        uint16 mOffset;
        uint16 mLength;
    };

    QVTrueTypeGlyphIndex NewGlyph();
    void BeginTable(TTFTypeId tag);
    void EndTable();
    void WriteRaw(const void* p, size_t n);
    void Write8(uint32 v);
    void Write16(uint32 v);
    void Write32(uint32 v);
    void Write64(uint64 v);
    void Put32(size_t offset, uint32 v);
    void PadTo4();

    void WriteHead(bool longLoca);
    void WriteHhea();
    void WriteMaxp();
    void WriteOS2();
    void WriteHmtx();
    void WriteCmap();
    void WritePost();
    void WriteGlyf(kqfastvector<uint32>& offsets);
    void WriteLoca(const kqfastvector<uint32>& offsets, bool longLoca);
    void WriteName();
    void WriteSimpleGlyph(const TTFGlyphInfo& g);
    void WriteCompositeGlyph(const TTFGlyphInfo& g);

    kqfastvector<TTFPoint> mPoints;
    kqfastvector<TTFGlyphReference> mReferences;
    kqfastvector<TTFGlyphInfo> mGlyphs;
    kqfastvector<TTFCharMapping> mCharMap;
    kqfastvector<TTFTableEntry> mTables;
    kqfastvector<uint8> mOutput;
    kqfastvector<TTFNameEntry> mNames;
    kqfastvector<uint16> mStrings;

    sint32 mXMin = 0, mYMin = 0, mXMax = 0, mYMax = 0;
    sint32 mAdvanceWidth = 0;
    uint16 mBreakChar = 0x20;
    uint16 mDefaultChar = 0x20;
    KQDate mCreated{kDefaultDateTicks};
    KQDate mModified{kDefaultDateTicks};

    uint32 mMaxPoints = 0;
    uint32 mMaxContours = 0;
    uint32 mMaxCompositePoints = 0;
    uint32 mMaxCompositeContours = 0;
    uint32 mMaxComponentDepth = 0;
    uint32 mMaxComponentElements = 0;
};
