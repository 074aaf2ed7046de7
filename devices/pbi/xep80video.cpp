// The XEP80's picture: the timing chain and its scan rates, the fonts and the glyphs the
// attribute latches derive from them, text and graphics frames, and the mapping between
// pixels and text positions.
#include "xep80emulator.h"
#include "xep80fonts.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace xep80_video {

constexpr double kDotClock = 12000000.0;

// Each 4-bit value with its bits doubled, into the high byte of a word.
constexpr uint16 Double4(uint32 v) {
    // Bit i lands in bits 2i and 2i+1, so 1010 becomes 11001100 and the result is 0xCC00.
    uint32 r = 0;
    for (int i = 0; i < 4; ++i)
        if (v & (1u << i))
            r |= 3u << (2 * i);
    return (uint16)(r << 8);
}

constexpr std::array<uint16, 16> MakeDoubleTable() {
    std::array<uint16, 16> t{};
    for (uint32 v = 0; v < 16; ++v)
        t[v] = Double4(v);
    return t;
}

constexpr std::array<uint16, 16> kDoubleTable4 = MakeDoubleTable();

}  // namespace xep80_video

namespace xv = xep80_video;

// ---- timing chain -------------------------------------------------------------------------

void QVXEP80Emulator::WriteTimingChain(uint8 index, uint8 value) {
    // Registers 0 to 7 leave the switch by break and recompute the timing; the others do not
    // affect it and return early.
    switch (index) {
        case 0: mHTotal = value; break;
        case 1: mHDisplayed = value; break;
        case 2: mHPosition = value; break;
        case 3: mReg3 = value; break;
        case 4:
            // The high nibble is the row height less one: 0x92 gives 10 lines per row and an
            // adjust of 2.
            mLinesPerRow = (uint8)((value >> 4) + 1);
            mVAdjust = value & 0x0F;
            break;
        case 5: mVTotal = value & 0x1F; break;
        case 6: mVDisplayed = value & 0x1F; break;
        case 7: mReg7 = value; break;
        case 8: mStatusRowNumber = value & 0x1F; return;
        case 9:
            // The added one keeps the period within 1 to 32, so the modulo in Tick has no zero
            // divisor.
            mBlinkPeriod = (uint8)((value >> 3) + 1);
            mBlinkDuty = value & 7;
            return;
        case 10:
        case 11:
            (index == 10 ? mBlockMasks : mBlockBands) = value;
            mbBlockGraphicsDirty = true;
            mbActiveFontDirty = true;
            Invalidate();
            return;
        case 12:
            mUnderline = value;
            mbActiveFontDirty = true;
            Invalidate();
            return;
        default:
            return;
    }
    RecomputeVideoTiming();
}

// Packs the fields back in register order, undoing the splits and offsets of WriteTimingChain. The
// last entry is constant because WriteTimingChain keeps nothing for index 13.
std::array<uint8, 14> QVXEP80Emulator::GetTimingChain() const {
    return {mHTotal,
            mHDisplayed,
            mHPosition,
            mReg3,
            (uint8)((mLinesPerRow - 1) * 16 + mVAdjust),
            mVTotal,
            mVDisplayed,
            mReg7,
            mStatusRowNumber,
            (uint8)((mBlinkPeriod - 1) * 8 + mBlinkDuty),
            mBlockMasks,
            mBlockBands,
            mUnderline,
            15};
}

void QVXEP80Emulator::RecomputeVideoTiming() {
    // After a reset a line has 105 cells of 7 dots, 735 in all, or about 16327 Hz. The frame has
    // 27 rows of 10 lines plus 3 adjust lines, 273 in all, or about 59.8 Hz.
    const double h = xv::kDotClock / ((double)(mHTotal + 1) * mCharWidth);
    const double lines =
        (double)(mVTotal + 1) * mLinesPerRow + (mVAdjust < mLinesPerRow ? mVAdjust + 1 : 0);
    const double v = h / lines;
    mHorizRate = (float)h;
    mVertRate = (float)v;
    // A frame rate outside both bands below makes the signal invalid but leaves mb50Hz at its last
    // value, which Tick still uses.
    bool valid = mHDisplayed < mHTotal && mVDisplayed < mVTotal && h >= 14700.0 && h <= 16700.0;
    if (v >= 48.0 && v <= 52.0)
        mb50Hz = true;
    else if (v >= 58.0 && v <= 62.0)
        mb50Hz = false;
    else
        valid = false;
    mbSignalValid = valid;
    InvalidateLayout();
    Invalidate();
}

void QVXEP80Emulator::ResetTimingChain() {
    mCharWidth = 7;
    mLinesPerRow = 10;
    mVAdjust = 2;
    mHTotal = 0x68;
    mHDisplayed = 0x4F;
    mHPosition = 0x52;
    mReg3 = 0x5F;
    mVTotal = 0x1A;
    mVDisplayed = 0x18;
    mReg7 = 0x02;
    mStatusRowNumber = 0x17;
    mBlinkPeriod = 32;
    mBlinkDuty = 4;
    mBlockMasks = 0x30;
    mBlockBands = 0x36;
    mUnderline = 0x89;
    mTCP = 0;
    mbBlockGraphicsDirty = true;
    mbActiveFontDirty = true;
    RecomputeVideoTiming();
}

// Changes only row height and adjust: on top of the reset values a frame has 27 * 12 + 4 = 328
// lines, about 49.8 Hz. The font goes stale because the lower half of double-height glyphs starts
// at a line derived from the row height.
void QVXEP80Emulator::SetTextMode50Hz() {
    mLinesPerRow = 12;
    mVAdjust = 3;
    mbActiveFontDirty = true;
    RecomputeVideoTiming();
}

void QVXEP80Emulator::SetGraphicsMode60Hz() {
    mbGraphicsMode = true;
    mCharWidth = 8;
    mLinesPerRow = 10;
    mVAdjust = 9;
    mHTotal = 0x5C;
    mHDisplayed = 0x27;
    mHPosition = 0x3B;
    mReg3 = 0x46;
    mVTotal = 0x19;
    mVDisplayed = 0x13;
    mReg7 = 0x79;
    mBegd = 0;
    mEndd = 0xFFFF;
    // Bit 14 of the address makes DrawGraphicsFrame show raw bytes instead of font lines. 200
    // lines of 40 bytes end at 0x5F40, short of mEndd, so the address does not wrap to mBegd.
    mHome = 0x4000;
    mCurs = 0x4000;
    mbBlockGraphicsDirty = true;
    mbActiveFontDirty = true;
    RecomputeVideoTiming();
}

// Builds on the values of SetGraphicsMode60Hz, which must be in place first; 26 * 12 + 12 = 324
// lines then give about 49.8 Hz.
void QVXEP80Emulator::SetGraphicsMode50Hz() {
    mLinesPerRow = 12;
    mVDisplayed = 16;
    mVAdjust = 11;
    mbActiveFontDirty = true;
    RecomputeVideoTiming();
}

// An odd count marks a change not yet collected. Reading makes it even, so further reads return
// the same number until the next change.
uint32 QVXEP80Emulator::GetFrameLayoutChangeCount() {
    if (mFrameLayoutChangeCount & 1)
        ++mFrameLayoutChangeCount;
    return mFrameLayoutChangeCount;
}

// ---- fonts --------------------------------------------------------------------------------

void QVXEP80Emulator::InitFonts() {
    const uint8* const sources[3] = {g_QVXEP80Font_Normal, g_QVXEP80Font_Intl, g_QVXEP80Font_Internal};
    for (int s = 0; s < 3; ++s) {
        for (int k = 0; k < 128; ++k) {
            for (int j = 0; j < 16; ++j) {
                // Glyphs sit in the high byte with its lowest bit dropped, which leaves seven
                // pixels. DrawGraphicsFrame uses that free bit to mark codes with bit 7 set.
                const uint16 w = (uint16)((sources[s][k * 16 + j] << 8) & 0xFE00);
                mFonts[s][k][j] = w;
                mFonts[s][k + 128][j] = s == 2 ? w : (uint16)(w ^ 0xFE00);
            }
        }
        if (s != 2)
            std::memset(mFonts[s][0x9B], 0, sizeof mFonts[s][0x9B]);
    }
    mbBlockGraphicsDirty = true;
    mbActiveFontDirty = true;
}

// Splits the cell into sides and centre. With mBlockMasks at 0x30 and a width of 7, the left part
// a is 0xC000, the right part m is 0x0600 and the centre b is the remaining 0x3800, so the parts
// fill the cell without overlap.
void QVXEP80Emulator::RebuildBlockGraphics() {
    mbBlockGraphicsDirty = false;
    const uint32 c = mBlockMasks;
    const uint32 a = (~c & 0xE0) * 256;
    uint32 m, b;
    if (mCharWidth == 8) {
        m = (~c & 0x1E) * 128;
        b = (a + m) ^ 0xFF00;
    } else {
        m = (~c & 0x1C) * 128;
        b = (a + m) ^ 0xFE00;
    }
    const int middle = mBlockBands >> 4;
    const int bottom = mBlockBands & 0x0F;
    int band = bottom == 0 ? 2 : middle == 0 ? 1 : 0;
    int bands[16];
    for (int j = 0; j < 16; ++j) {
        if (j == bottom)
            band = 2;
        else if (j == middle)
            band = 1;
        bands[j] = band;
    }
    for (uint32 k = 0; k < 256; ++k) {
        // The top and bottom bands have one code bit for both sides and one for the centre; the
        // middle band has separate bits for left, centre and right. Bit 7 of the code has no
        // effect.
        const uint32 words[3] = {
            ((k & 1) ? a + m : 0) + ((k & 2) ? b : 0),
            ((k & 4) ? a : 0) + ((k & 8) ? b : 0) + ((k & 16) ? m : 0),
            ((k & 32) ? a + m : 0) + ((k & 64) ? b : 0),
        };
        for (int j = 0; j < 16; ++j)
            mBlockGraphics[k][j] = (uint16)words[bands[j]];
    }
}

// Builds each character set in three planes: normal, left half and right half at double width.
// Height, underline and glyph source are baked in from latch A for codes below 128 and latch B
// above, so a change of either latch makes this table stale.
void QVXEP80Emulator::RebuildActiveFont() {
    mbActiveFontDirty = false;
    const uint16 widthMask = mCharWidth == 8 ? 0xFF00 : 0xFE00;
    const int L = mLinesPerRow;
    const int ulStart = ((mUnderline >> 4) + 1) & 15;
    const int ulEnd = ((mUnderline & 15) + 1) & 15;
    bool underlineLine[16] = {};
    for (int j = ulStart; j != ulEnd; j = (j + 1) & 15)
        underlineLine[j] = true;
    const bool internal = mbInternalCharSet;

    for (int s = 0; s < 3; ++s) {
        for (int k = 0; k < 256; ++k) {
            const uint8 attr = k < 128 ? mAttrLatchA : mAttrLatchB;
            const bool bit7 = (attr & 0x80) != 0;
            const uint16 (*src)[16] = s < 2 ? mFonts[s] : bit7 ? mFonts[2] : mBlockGraphics;
            uint16* out = mActiveFont[s][0][k];
            for (int j = 0; j < 16; ++j) {
                int line = j;
                if (!(attr & 0x08))
                    line = (attr & 0x40) ? j / 2 : std::min((L + j) / 2, 15);
                uint16 w;
                // Bit 7 with the internal set off draws the first two fonts directly, and for the
                // third set the code's own bits as pixels, bit 0 leftmost. Otherwise a byte of the
                // first two fonts is reversed and serves as the code of an internal or block
                // glyph.
                if (bit7 && !internal)
                    w = s == 2 ? (uint16)(ReverseBits((uint8)k) << 8) : src[k][j];
                else if (s < 2)
                    w = (internal ? mFonts[2] : mBlockGraphics)[ReverseBits((uint8)(src[k][j] >> 8))][line];
                else
                    w = src[k][line];
                if (!(attr & 0x20) && underlineLine[j])
                    w = 0xFFFF;
                out[j] = w & widthMask;
            }
            uint16* left = mActiveFont[s][1][k];
            uint16* right = mActiveFont[s][2][k];
            for (int j = 0; j < 16; ++j) {
                const uint16 w = out[j];
                // Seven pixels cannot be halved evenly, so the fourth is split: the left cell ends
                // with its first copy, and the right cell shifts that copy out and starts with the
                // second.
                left[j] = xv::kDoubleTable4[(w >> 12) & 15] & widthMask;
                if (mCharWidth == 8)
                    right[j] = xv::kDoubleTable4[(w >> 8) & 15];
                else
                    right[j] = (uint16)((xv::kDoubleTable4[(w >> 9) & 15] << 1) & widthMask);
            }
        }
    }
}

// ---- time and blinking --------------------------------------------------------------------

void QVXEP80Emulator::Tick(uint32 ticks) {
    // Six ticks a frame at 50 Hz and five at 60 Hz both make 300 ticks a second. The remainder
    // carries over: 13 ticks at 60 Hz advance two frames and leave three.
    const uint32 perFrame = mb50Hz ? 6 : 5;
    const uint32 total = ticks + mTickRemainder;
    const uint32 frames = total / perFrame;
    mTickRemainder = total % perFrame;
    if (!frames)
        return;
    // The phase moves 8 per frame, so a character cycle lasts 2 * mBlinkPeriod frames and a cursor
    // cycle half that: 64 and 32 frames at a period of 32.
    const uint32 period = 16u * mBlinkPeriod;
    mBlinkPhase = (uint16)((mBlinkPhase + (uint64)frames * 8) % period);
    Invalidate();
}

void QVXEP80Emulator::UpdateBlinkState() {
    const uint32 f = mBlinkPhase;
    const uint32 p = mBlinkPeriod;
    const uint32 d = mBlinkDuty;
    // The phase matters only while a latch has bit 2 clear; otherwise, and in graphics mode, the
    // flag is held on. A duty of 4 turns it on for the second half of the cycle.
    bool blinkOn = true;
    if (!mbGraphicsMode && !((mAttrLatchA & mAttrLatchB) & 0x04))
        blinkOn = f >= 2 * d * p;
    if (blinkOn != mbCharBlinkOn) {
        mbCharBlinkOn = blinkOn;
        Invalidate();
    }
    const bool cursor = mbCursorEnabled && (!mbCursorBlink || (f % (8 * p)) >= d * p);
    if (cursor != mbCursorShown) {
        mbCursorShown = cursor;
        Invalidate();
    }
}

// ---- frames -------------------------------------------------------------------------------

void QVXEP80Emulator::UpdateFrame() {
    // Must come before the test of the change count, since a blink change invalidates the picture.
    // An invalid signal leaves the count odd, so the redraw stays due until the timing is valid.
    UpdateBlinkState();
    if (!(mFrameChangeCount & 1) || !mbSignalValid)
        return;
    const sint32 w = (sint32)(mCharWidth * (mHDisplayed + 1u));
    const sint32 h = (sint32)(mLinesPerRow * (mVDisplayed + 1u));
    mFrame.init(w, h, kKQPixmapFormat_Pal1);
    static const uint32 kPalette[2] = {0x000000, 0xFFFFFF};
    std::memcpy(const_cast<uint32*>(mFrame.palette), kPalette, sizeof kPalette);
    // PutPixels only sets bits, so the lines must start cleared.
    for (sint32 y = 0; y < h; ++y)
        std::memset((uint8*)mFrame.data + y * mFrame.pitch, 0, (size_t)((w + 7) >> 3));
    if (mbGraphicsMode) {
        DrawGraphicsFrame();
    } else {
        // Rebuilt whenever it is stale: it is read through latches with bit 7 clear, so waiting
        // for both latches to have bit 7 set would draw an old table.
        if (mbBlockGraphicsDirty)
            RebuildBlockGraphics();
        // Must follow the block table, from which the active font takes glyphs.
        if (mbActiveFontDirty)
            RebuildActiveFont();
        DrawTextFrame();
    }
    ++mFrameChangeCount;
}

namespace {

// Packs the top width bits of word at pixel x of a 1-bit line.
void PutPixels(uint8* line, uint32 x, uint16 word, uint32 width) {
    for (uint32 i = 0; i < width; ++i, ++x)
        if (word & (0x8000u >> i))
            line[x >> 3] |= (uint8)(0x80u >> (x & 7));
}

}  // namespace

// A cell's colours from its effective attribute: whether it is drawn inverted (reverse video
// included), and in blank whether its glyph is replaced by a space.
bool QVXEP80Emulator::CellInverted(uint8 attr, bool& blank) const {
    // Bit 6 clear blanks the cell only with bit 3 set; with bit 3 clear it selects a double-height
    // half instead.
    blank = (attr & 0x48) == 0x08;
    bool inverted = false;
    // Bit 2 set is the steady case, where a clear bit 0 inverts. With bit 2 clear, a set bit 0
    // blanks the glyph, and a clear one gives a solid cell or the plain glyph, depending on mVCR
    // bit 0.
    if (attr & 0x04) {
        inverted = !(attr & 0x01);
    } else if (attr & 0x01) {
        blank = true;
    } else if (!(mVCR & 0x01)) {
        blank = true;
        inverted = true;  // a solid cell
    }
    return inverted != mbReverseVideo;
}

void QVXEP80Emulator::DrawTextFrame() {
    const uint32 W = mCharWidth;
    const uint16 widthMask = W == 8 ? 0xFF00 : 0xFE00;
    const uint32 cells = mHDisplayed + 1u;
    const uint32 L = mLinesPerRow;
    // When mHPosition lies far enough past mHDisplayed, the leftmost cells show the previous glyph
    // line. A gap of 6 affects 2 or 3 cells, 9 or more affects 4 or 5, and the reset gap of 3
    // none.
    const int d = (int)mHPosition - (int)mHDisplayed;
    const uint32 x0 = d < 4 ? 0 : d < 9 ? (uint32)(d - 4) : 4;
    const uint32 x1 = d < 3 ? 0 : d < 9 ? (uint32)(d - 3) : 5;
    const uint32 rows = std::min<uint32>(mVDisplayed, 24) + 1;

    struct Cell {
        const uint16* glyph;
        uint16 colour;
        uint16 cursor;
    };
    static const uint16 kBlank[16] = {};
    std::vector<Cell> line(cells);

    for (uint32 r = 0; r < rows; ++r) {
        // Bit 6 selects the third set, otherwise bit 5 chooses between the first two. 0x25 means
        // the second set and video memory from 0x0500, since reads mask the address to 13 bits.
        const uint8 o = mRowPtrs[r];
        const int s = (o & 0x40) ? 2 : (o >> 5) & 1;
        const uint16 base = (uint16)(o * 256 + mScrollX);
        for (uint32 i = 0; i < cells; ++i) {
            const uint16 addr = (uint16)(base + i);
            const uint8 c = mVRAM[addr & 0x1FFF];
            const bool latchB = c >= 0x80 && !(c == 0x9B && s != 2);
            uint8 attr = latchB ? mAttrLatchB : mAttrLatchA;
            // Outside the blink phase the cell is treated as steady.
            if (!mbCharBlinkOn)
                attr |= 0x04;
            bool blank = false;
            uint16 colour = CellInverted(attr, blank) ? widthMask : 0;
            uint16 cursor = (mbCursorShown && mCurs == addr) ? widthMask : 0;
            // Flipping the colour keeps the glyph readable under the cursor; otherwise the cursor
            // is merged into the glyph and fills the cell.
            if (mVCR & 0x04) {
                colour ^= cursor;
                cursor = 0;
            }
            const int plane = (attr & 0x10) ? 0 : 1;
            line[i] = {blank ? kBlank : mActiveFont[s][plane][c], colour, cursor};
            // A double-width cell also covers the next position, whose own byte is skipped; in the
            // last column only the left half fits.
            if (plane && i + 1 < cells) {
                ++i;
                line[i] = {blank ? kBlank : mActiveFont[s][2][c], colour, cursor};
            }
        }

        for (uint32 j = 0; j < L; ++j) {
            const uint16 v = mSkew;
            // The low bit returns at bit 12, so the pattern circulates. It is not restarted here
            // for a new frame.
            mSkew = (uint16)((v >> 1) ^ ((v & 1) ? 0x1000 : 0));
            const uint32 skewed = s == 2 ? 0 : std::min((v & 1) ? x1 : x0, cells);
            const uint32 y = r * L + j;
            uint8* dst = (uint8*)mFrame.data + (ptrdiff_t)y * mFrame.pitch;
            for (uint32 i = 0; i < cells; ++i) {
                const Cell& cell = line[i];
                const uint32 gl = i < skewed && j ? j - 1 : j;
                const uint16 px = (uint16)(((cell.cursor | cell.glyph[gl]) ^ cell.colour) & widthMask);
                PutPixels(dst, i * W, px, W);
            }
        }
    }
}

void QVXEP80Emulator::DrawGraphicsFrame() {
    const uint32 cells = mHDisplayed + 1u;
    const uint32 L = mLinesPerRow;
    const uint32 lines = L * (mVDisplayed + 1u);
    uint16 lineAddr = mHome;
    uint32 rowCounter = 0;
    uint32 scan = 0;
    std::vector<uint8> bytes(cells);
    for (uint32 y = 0; y < lines; ++y) {
        uint16 addr = lineAddr;
        const uint32 nextScan = scan + 1 >= L ? 0 : scan + 1;
        bool wrapped = false;
        for (uint32 i = 0; i < cells; ++i, ++addr) {
            const uint8 raw = mVRAM[addr & 0x1FFF];
            if (i > 5 && (addr & 0x1FFF) == 0)
                wrapped = true;
            uint8 v;
            if (addr & 0x4000) {
                v = ReverseBits(raw);
            } else {
                // Font lines from the sixth cell on come from the next scan line, until the
                // address passes an 8K boundary beyond that cell.
                const uint32 lineIndex = (i >= 5 && !wrapped) ? nextScan : scan;
                v = (uint8)(mFonts[(addr >> 13) & 1][raw][lineIndex] >> 8);
                if (raw >= 0x80 && raw != 0x9B)
                    ++v;
            }
            bytes[i] = v;
        }

        uint8* dst = (uint8*)mFrame.data + (ptrdiff_t)y * mFrame.pitch;
        for (uint32 i = 0; i < cells; ++i) {
            const uint8 v = bytes[i];
            // The blink flag counts as set in graphics mode: the latch applies as it is.
            const uint8 attr = (v & 1) ? mAttrLatchB : mAttrLatchA;
            bool blank = false;
            const bool inverted = CellInverted(attr, blank);
            uint8 out = blank ? 0 : v;
            if (inverted)
                out = (uint8)~out;
            // Four pixels doubled fill one byte, so the right half takes the next cell and that
            // cell's byte is not shown. Whole bytes can be stored because a graphics cell is 8
            // pixels wide.
            if (!(attr & 0x10)) {
                dst[i] = (uint8)(xv::kDoubleTable4[out >> 4] >> 8);
                if (i + 1 < cells) {
                    ++i;
                    dst[i] = (uint8)(xv::kDoubleTable4[out & 15] >> 8);
                }
            } else {
                dst[i] = out;
            }
        }

        lineAddr = (uint16)(lineAddr + cells);
        if (++scan >= L) {
            scan = 0;
            ++rowCounter;
        }
        // Tested after each line, so every line begun while the counter stands at the status row
        // starts at mSrow. The wrap to mBegd needs an exact match with mEndd.
        if (rowCounter == mStatusRowNumber)
            lineAddr = mSrow;
        else if (lineAddr == mEndd && rowCounter < mStatusRowNumber)
            lineAddr = mBegd;
    }
}

// ---- the output's geometry ----------------------------------------------------------------

KQRect<sint32> QVXEP80Emulator::GetDisplayArea() const {
    if (mbGraphicsMode)
        return {0, 0, 320, 200};
    return {0, 0, (sint32)(mCharWidth * (mHDisplayed + 1u)), (sint32)(mLinesPerRow * (mVDisplayed + 1u))};
}

double QVXEP80Emulator::GetPixelAspectRatio() const {
    return (mb50Hz ? 7.375 : 6.13635) / (mbGraphicsMode ? 11.706863413726827 : 11.565600882028665);
}

void QVXEP80Emulator::GetTextDisplayInfo(sint32& columns, sint32& rows) const {
    columns = mbGraphicsMode ? 0 : 80;
    rows = mbGraphicsMode ? 0 : 25;
}

void QVXEP80Emulator::PixelToCaretPos(sint32 px, sint32 py, sint32& column, sint32& row) const {
    column = row = 0;
    if (mbGraphicsMode)
        return;
    const sint32 W = (sint32)mCharWidth;
    row = py / (sint32)mLinesPerRow;
    // Rounds to the nearest cell boundary, since a caret stands between characters: at a width of
    // 7, pixel 3 gives column 0 and pixel 4 gives column 1. Column 80 is the position after the
    // last character.
    const sint32 col = (px < 0 ? px - W / 2 : px + W / 2) / W;
    if (row < 0) {
        row = 0;
        return;
    }
    if (row > 24) {
        column = 80;
        row = 24;
        return;
    }
    column = col < 0 ? 0 : std::min<sint32>(col, 80);
}

KQRect<sint32> QVXEP80Emulator::CharToPixelRect(const KQRect<sint32>& cells) const {
    const sint32 W = (sint32)mCharWidth;
    const sint32 L = (sint32)mLinesPerRow;
    return {cells.left * W, cells.top * L, cells.right * W, cells.bottom * L};
}

// Copies raw codes without a terminator and returns their number, 0 when nothing can be read. The
// count is clipped so that offset 254 is the last one read in the row's 256-byte page.
int QVXEP80Emulator::ReadRawText(uint8* dst, int x, int y, int maxLength) const {
    if (mbGraphicsMode || y > 24 || x < 0 || y < 0 || x >= 255 - mScrollX || maxLength <= 0)
        return 0;
    const int count = std::min(maxLength, 255 - (mScrollX + x));
    const uint8* src = mVRAM + (mRowPtrs[y] & 0x1F) * 256 + mScrollX + x;
    std::memcpy(dst, src, (size_t)count);
    return count;
}
