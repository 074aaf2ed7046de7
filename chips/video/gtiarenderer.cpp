/*
 * Renders a line of colour clocks into palette indices, splitting it wherever a queued register
 * write takes effect. Writes wait in mChanges, sorted by clock; RenderSpans applies the ones that
 * are due through UpdateRegister, then hands the stretch up to the next one to the form that suits
 * mode, objects and CPU, or draws a single transition clock. Colours come through mpColorTable and
 * mpPriorityTable; the normal modes' fast paths use a merged table, marked stale when either
 * changes. SenseScanline reads the finished pixels back, so it has to run before EndScanline takes
 * the row away.
 */
#include <chips/video/gtiarenderer.h>

#include <base/cpufeatures.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

// Entries 10-23 are given outright here, whereas SetColor derives them by OR in the live table.
const uint8 kQVAnalysisColorTable[24] = {
    0x1A, 0x5A, 0x7A, 0x9A, 0x03, 0x07, 0x0B, 0x0F, 0x01, 0x00, 0x3A, 0x8A,
    0x13, 0x53, 0x33, 0x17, 0x57, 0x37, 0x1B, 0x5B, 0x3B, 0x1F, 0x5F, 0x3F,
};

namespace {

// Mode 9 luma under players: removed where any player is.
constexpr uint8 kPlayerMaskLookup[16] = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// A SECAM GTIA also drops the low luma bit.
constexpr uint8 kPlayerMaskLookupSECAM[16] = {0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Mode 10 pixel value to the layer bit whose colour register it selects.
constexpr uint8 kMode10Lookup[16] = {
    0x10, 0x20, 0x40, 0x80, 0x01, 0x02, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x04, 0x08,
};
// Playfield colours show in mode 10 only where the layer byte has playfield.
constexpr uint8 kMode10PFMask[16] = {
    0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

// Mode 11: (hue mask, final mask) by "any player" and "hue is 0". Hue 0 forces luma 0; a
// player replaces the hue.
struct Mode11Masks {
    uint8 mHueMask;
    uint8 mFinalMask;
};
// With a background of 0x06 and no player, hue 0x50 gives 0x56, while hue 0 gives 0x06 & 0xF0 =
// 0x00. Under a player the hue drops out and the player's colour passes whole.
inline Mode11Masks Mode11Lookup(uint8 players, uint8 hue) {
    if (players)
        return {0x00, 0xFF};
    return {0xFF, (uint8)(hue ? 0xFF : 0xF0)};
}

}  // namespace

QVGTIARenderer::QVGTIARenderer() {
    QVInitGTIAPriorityTables(mPriorityTables);
    // Has to be set before UpdateBackgroundBytes, which reads the background through this pointer.
    mpColorTable = mColorTable;
    mpPriorityTable = mPriorityTables[0];
    UpdateBackgroundBytes();
}

void QVGTIARenderer::ColdReset() {
    // Comes before the colours change: the skipped left clocks hold a fill in the old background
    // and now have to be rendered.
    RenderLeftBorder();
    memset(mColorTable, 0, sizeof mColorTable);
    mbLayerColorsStale = true;
    UpdateBackgroundBytes();
}

void QVGTIARenderer::ResetState() {
    mbLeftBorderSkipped = false;
    mChanges.clear();
    mChangeIndex = 0;
    mbHires = false;
    mPRIOR = 0;
    mX = 0;
    // Derives the table from mPRIOR, so it follows the reset of that field.
    SelectPriorityTable();
}

void QVGTIARenderer::SetAnalysisMode(bool enable) {
    RenderLeftBorder();
    // Just the pointer moves. SetColor keeps writing mColorTable meanwhile, so leaving the
    // analysis view shows the current colours.
    mpColorTable = enable ? kQVAnalysisColorTable : mColorTable;
    mbLayerColorsStale = true;
    UpdateBackgroundBytes();
}

void QVGTIARenderer::SetCTIAMode() {
    // The priority table index is made from bits 0-3 and 5, so clearing bits 6-7 leaves
    // mpPriorityTable valid without selecting it again.
    mPRIOR &= 0x3F;
    for (uint32 i = mChangeIndex; i < mChanges.size(); ++i) {
        if (mChanges[i].mReg == 0x1B)
            mChanges[i].mValue &= 0x3F;
    }
}


void QVGTIARenderer::AddRegisterChange(uint8 x, uint8 reg, uint8 value) {
    if (x < 34)
        RenderLeftBorder();
    size_t pos = mChanges.size();
    // The strict comparison keeps call order among equal clocks: with 40, 60, 60 pending, a new 60
    // goes last and a 50 goes before both 60s. The walk stops at mChangeIndex, so a late write
    // never lands among the changes already applied.
    while (pos > mChangeIndex && mChanges[pos - 1].mX > x)
        --pos;
    mChanges.insert(mChanges.begin() + pos, RegisterChange{x, reg, value});
}

void QVGTIARenderer::SetRegisterImmediate(uint8 reg, uint8 value) {
    RenderLeftBorder();
    // The clock matters for PRIOR, whose handling tests whether the switch falls inside the
    // display window. RenderLeftBorder may just have moved mX from 34 back to 0.
    UpdateRegister(RegisterChange{(uint8)std::clamp(mX, 0, 255), reg, value});
}

void QVGTIARenderer::SetColor(uint32 index, uint8 value) {
    uint8* c = mColorTable;
    // A colour written again (a vertical blank's copy of unchanged shadows) changes no table.
    if (c[index] == (value & 0xFE))
        return;
    // Bit 0 of a colour is not kept: 0x35 is stored as 0x34, which is why the test above masks the
    // value too.
    c[index] = value & 0xFE;
    mbLayerColorsStale = true;
    // The fill bytes come from the active table, so in the analysis view they stay as they were.
    if (index == kColorBAK)
        UpdateBackgroundBytes();
    // The combined entries are plain ORs of the entries above: players 0x24 and 0x48 overlap as
    // 0x6C. All are made again whichever colour changed; entry 9, black, is not touched.
    c[10] = c[0] | c[1];
    c[11] = c[2] | c[3];
    c[12] = c[4] | c[0];
    c[13] = c[4] | c[1];
    c[14] = c[4] | c[0] | c[1];
    c[15] = c[5] | c[0];
    c[16] = c[5] | c[1];
    c[17] = c[5] | c[0] | c[1];
    c[18] = c[6] | c[2];
    c[19] = c[6] | c[3];
    c[20] = c[6] | c[2] | c[3];
    c[21] = c[7] | c[2];
    c[22] = c[7] | c[3];
    c[23] = c[7] | c[2] | c[3];
}

void QVGTIARenderer::UpdateRegister(const RegisterChange& rc) {
    if (rc.mReg >= 0x12 && rc.mReg <= 0x1A) {
        // Registers 0x12-0x1A map to entries 0-8, so 0x16 is PF0 and 0x1A the background.
        SetColor(rc.mReg - 0x12, rc.mValue);
        return;
    }
    if (rc.mReg != 0x1B)
        return;

    // PRIOR. The GTIA switches between its normal and its 4-bit pixel modes through a few
    // clocks of mixed pixels: entering a GTIA mode runs steps 0..3 (mode 10) or 0..2 (mode 9)
    // or step 0 (mode 11); leaving mode 10 repeats two mode 10 pixels, leaving modes 9 and 11
    // shows two clocks without playfield.
    const uint8 oldPrior = mPRIOR;
    const uint8 newPrior = rc.mValue;
    // Saved before the end of this method clears mbHires, because transition step 0 still draws a
    // pixel of the old normal mode.
    mbPrevHires = mbHires;
    // Below 0x40 means bits 6-7 are clear. Normal to normal and GTIA mode to GTIA mode start no
    // transition.
    if (newPrior < 0x40) {
        const uint8 oldMode = oldPrior & 0xC0;
        if (oldMode == 0x40 || oldMode == 0xC0) {
            mbInTransition = true;
            mTransitionStep = 4;
        } else if (oldMode == 0x80) {
            mbInTransition = true;
            mTransitionStep = 6;
        }
    } else if (oldPrior < 0x40) {
        mbInTransition = true;
        mTransitionStep = 0;
        // Clocks 34-221 are the display window. Once armed, the shifted pairing of defect type 2
        // lasts until BeginRow clears it for the next line.
        if (rc.mX >= 34 && rc.mX <= 221)
            mbDefectType2Armed = true;
    }
    mPRIOR = newPrior;
    SelectPriorityTable();
    // Hires stays off for the rest of the line, even if PRIOR returns to a normal mode; BeginRow
    // sets it afresh.
    if (newPrior >= 0x40)
        mbHires = false;
}

void QVGTIARenderer::RenderNarrow(int x1, int x2, bool anySprites) {
    if (g_lCPUExtensionsEnabled & kKQCPUExtSSSE3) {
        if (mbHires)
            return anySprites ? RenderHiresShuffle<true>(x1, x2) : RenderHiresShuffle<false>(x1, x2);
        return anySprites ? RenderLoresShuffle<true>(x1, x2) : RenderLoresShuffle<false>(x1, x2);
    }
    if (mbHires)
        return anySprites ? RenderHires(x1, x2) : RenderHiresFast(x1, x2);
    return anySprites ? RenderLores(x1, x2) : RenderLoresFast(x1, x2);
}

// Span by span between the changes, with the transitions of PRIOR switches.
void QVGTIARenderer::RenderSpans(int x2, bool anySprites, bool converted) {
    // Lores and hires pixels do not depend on the defect emulation, so their fast paths serve
    // every defect mode; the GTIA modes' fast paths only the chip without defects.
    const bool fast = !anySprites;
    // The GTIA modes' fast paths have the defect-free pixel pairing built in.
    const bool fastGTIA = fast && mDefectMode == QVGTIADefectMode::kNone;
    const bool ssse3 = (g_lCPUExtensionsEnabled & kKQCPUExtSSSE3) != 0;
    constexpr long kWideSet = kKQCPUExtSSSE3 | kKQCPUExtAVX | kKQCPUExtAVX2;
    const bool wide = (g_lCPUExtensionsEnabled & kWideSet) == kWideSet;
    const uint32 count = (uint32)mChanges.size();

    while (mX < x2) {
        // A change at clock x is applied before x is drawn, so that clock already shows it.
        while (mChangeIndex < count && mChanges[mChangeIndex].mX <= mX)
            UpdateRegister(mChanges[mChangeIndex++]);

        // Lies beyond mX, since the next change is later than mX, so the loop always advances.
        // From 34 to 222 with a change at 100, the spans are 34-99 and 100-221.
        const int segEnd = mChangeIndex < count ? std::min((int)mChanges[mChangeIndex].mX, x2) : x2;

        // One clock at a time, so that a further change can take effect in the middle of a
        // transition.
        if (mbInTransition) {
            RenderTransitionPixel(mX);
            ++mX;
            continue;
        }

        switch (mPRIOR & 0xC0) {
            case 0x00:
                if (mbHires) {
                    if (wide)
                        fast ? RenderHiresWide<false>(mX, segEnd) : RenderHiresWide<true>(mX, segEnd);
                    else if (ssse3)
                        fast ? RenderHiresShuffle<false>(mX, segEnd) : RenderHiresShuffle<true>(mX, segEnd);
                    else
                        fast ? RenderHiresFast(mX, segEnd) : RenderHires(mX, segEnd);
                } else {
                    if (wide)
                        fast ? RenderLoresWide<false>(mX, segEnd) : RenderLoresWide<true>(mX, segEnd);
                    else if (ssse3)
                        fast ? RenderLoresShuffle<false>(mX, segEnd) : RenderLoresShuffle<true>(mX, segEnd);
                    else
                        fast ? RenderLoresFast(mX, segEnd) : RenderLores(mX, segEnd);
                }
                break;
            case 0x40:
                if (fastGTIA)
                    RenderMode9Fast(mX, segEnd);
                else
                    RenderMode9(mX, segEnd);
                break;
            case 0x80:
                // The fast forms of modes 10 and 11 read no layer bytes, so converted lines take
                // the general ones.
                if (fastGTIA && !converted)
                    RenderMode10Fast(mX, segEnd);
                else
                    RenderMode10(mX, segEnd);
                break;
            default:
                if (fastGTIA && !converted)
                    RenderMode11Fast(mX, segEnd);
                else
                    RenderMode11(mX, segEnd);
                break;
        }
        mX = segEnd;
    }
}

__attribute__((noinline)) void QVGTIARenderer::FinishScanlineGeneral(bool anySprites, bool converted, bool blank) {
    // Clock 222 is hires pixel 444, where EndScanline's right border begins.
    RenderScanline(222, true, anySprites, converted, blank);
    EndScanline();
}

void QVGTIARenderer::EndChanges() {
    // Changes past the last rendered clock show no pixel on this line, but their colours and PRIOR
    // must carry over to the next. A transition started here is dropped by BeginRow.
    for (uint32 i = mChangeIndex; i < mChanges.size(); ++i)
        UpdateRegister(mChanges[i]);
    mChanges.clear();
    mChangeIndex = 0;
}

sint32 QVGTIARenderer::SenseScanline(int first, int last, const uint8* weights) const {
    // No row is attached once the line has ended, and the response is then 0.
    if (!mpDst)
        return 0;
    // Clipped to the display window, clocks 34-221 at two pixels each. Weights are still indexed
    // from the unclipped first: a sensor starting at 60 begins with weights[8].
    const int from = std::max(first, 68);
    const int to = std::min(last, 444);
    sint32 sum = 0;  // at most 376 x 255 x 17^2
    for (int p = from; p < to; ++p) {
        const uint8 i = mpDst[p];
        // Luma 15 without hue gives f = 15, and 15 x 15 x 289 = 65025, the unit
        // RegisterLightSensor scales its threshold by. A coloured pixel counts two steps brighter,
        // up to 17.
        const sint32 f = i < 16 ? (i & 15) : (i & 15) + 2;
        sum += weights[p - first] * f * f;
    }
    // Heavy masks would pass the 32-bit range: the response saturates.
    return (sint32)std::min<sint64>((sint64)sum * 289, INT32_MAX);
}

// ---- pixels -------------------------------------------------------------------------------------

uint8 QVGTIARenderer::Mode9Or11Value(int x) const {
    // Type 1 alters the odd clock of a pair: with hires bytes 1 and 2 the even clock gives 4 x 1 +
    // 2 = 6, the odd one 4 x (2 | 1) + 2 = 14.
    if (mDefectMode == QVGTIADefectMode::kType1) {
        if (!(x & 1))
            return (uint8)(4 * H(x) + H(x + 1));
        return (uint8)(4 * (H(x) | H(x - 1)) + H(x));
    }
    if (mDefectMode == QVGTIADefectMode::kType2 && mbDefectType2Armed) {
        // Pairs start on odd clocks here: 41 and 42 both read bytes 41 and 42.
        const int q = (x & 1) ? x : x - 1;
        return (uint8)(4 * H(q) + H(q + 1));
    }
    // Both clocks of an even-odd pair share one value: bytes 2 and 3 give 4 x 2 + 3 = 11.
    const int b = x & ~1;
    return (uint8)(4 * H(b) + H(b + 1));
}

uint8 QVGTIARenderer::Mode10Pixel(int x) const {
    const uint8* c = mpColorTable;
    const uint8* t = mpPriorityTable;
    uint8 v;
    int maskClock;
    if (mDefectMode == QVGTIADefectMode::kType1) {
        v = (x & 1) ? (uint8)(4 * (H(x) | H(x - 1)) + H(x)) : (uint8)(4 * H(x - 2) + H(x - 1));
        maskClock = x;
    } else if (mDefectMode == QVGTIADefectMode::kType2 && mbDefectType2Armed) {
        const int q = x | 1;
        v = (uint8)(4 * H(q - 2) + H(q - 1));
        maskClock = x;
    } else {
        // Mode 10 pixels cover clocks 2k-1 and 2k, one clock later than modes 9 and 11.
        const int p = (x - 1) & ~1;
        v = (uint8)(4 * H(p) + H(p + 1));
        // Both clocks of a pixel test the playfield at the same even clock.
        maskClock = (x & 1) ? x + 1 : x;
    }
    const uint8 layers = mpLayers[x];
    // Object bits and PF3 come from the clock itself, so players keep their full resolution. Where
    // the tested clock has no playfield, value 4 loses its PF0 bit and shows the background;
    // values 0-3 select player colours and survive the mask.
    return c[t[(kMode10Lookup[v] & kMode10PFMask[mpLayers[maskClock] & 15]) | (layers & 0xF8)]];
}

void QVGTIARenderer::RenderTransitionPixel(int x) {
    const uint8* c = mpColorTable;
    const uint8* t = mpPriorityTable;
    const uint8 layers = mpLayers[x];
    const uint8 newMode = mPRIOR & 0xC0;
    uint8* dst = mpDst + 2 * x;
    uint8 first;
    uint8 second;

    switch (mTransitionStep) {
        case 0:
            if (newMode == 0x40) {
                // Half a hires pixel per luma bit pair, before mode 9 pairing sets in.
                const uint8 k = c[t[layers & 0xF8]];
                // Bits 3 and 2 are the two halves of this clock's hires byte. Bytes 2 and 1 give
                // 9: the first half takes PF1's luma, the second does not, and both are ORed with
                // 9.
                const uint8 w = (uint8)(4 * H(x) + H(x + 1));
                const uint8 mask = kPlayerMaskLookup[layers >> 4];
                const uint8 lum = (uint8)((c[kColorPF1] & 0x0F) | (k & 0xF0));
                first = (uint8)(((w & 8) ? lum : k) | (w & mask));
                second = (uint8)(((w & 4) ? lum : k) | (w & mask));
                mTransitionStep = 1;
            } else {
                // The old normal mode's pixel.
                const uint8 k = c[t[layers]];
                if (mbPrevHires) {
                    const uint8 lum = (uint8)((k & 0xF0) | (c[kColorPF1] & 0x0F));
                    first = (H(x) & 2) ? lum : k;
                    second = (H(x) & 1) ? lum : k;
                } else {
                    first = second = k;
                }
                if (newMode == 0x80)
                    mTransitionStep = 1;
                else
                    mbInTransition = false;
            }
            break;

        case 1:
        case 2:
            if (newMode == 0x80) {
                // The pair slides along with the clock instead of being held for two clocks.
                first = second = c[t[(layers & 0xF8) | kMode10Lookup[4 * H(x - 1) + H(x)]]];
                mTransitionStep = mTransitionStep == 1 ? 2 : 3;
            } else {
                // 5 x H repeats the two bits, so a byte of 2 gives 10.
                first = second = (uint8)(((5 * H(x)) & kPlayerMaskLookup[layers >> 4]) | c[t[layers & 0xF8]]);
                if (mTransitionStep == 1)
                    mTransitionStep = 2;
                else
                    mbInTransition = false;
            }
            break;

        case 3:
            first = second = c[t[(layers & 0xF8) | kMode10Lookup[5 * H(x - 1)]]];
            mbInTransition = false;
            break;

        case 4:
        case 5:
            // Masking with 0xF0 removes PF3 as well, leaving players or background.
            first = second = c[t[layers & 0xF0]];
            if (mTransitionStep == 4)
                mTransitionStep = 5;
            else
                mbInTransition = false;
            break;

        default:  // 6, 7: mode 10 pixels through the new priority table
            first = second = Mode10Pixel(x);
            if (mTransitionStep == 6)
                mTransitionStep = 7;
            else
                mbInTransition = false;
            break;
    }

    dst[0] = first;
    dst[1] = second;
}

void QVGTIARenderer::RenderLores(int x1, int x2) {
    const Rows rows = GetRows();
    for (int x = x1; x < x2; ++x)
        LoresPixel(rows, x);
}

void QVGTIARenderer::RenderHires(int x1, int x2) {
    const Rows rows = GetRows();
    // Taken once per span: RenderSpans ends a span at the next change, so PF1 cannot change within
    // it.
    const uint8 lum = mpColorTable[kColorPF1] & 0x0F;
    for (int x = x1; x < x2; ++x)
        HiresPixel(rows, x, lum);
}

void QVGTIARenderer::RenderMode9(int x1, int x2) {
    const uint8* c = mpColorTable;
    const uint8* t = mpPriorityTable;
    const uint8* maskTable = mbSECAM ? kPlayerMaskLookupSECAM : kPlayerMaskLookup;
    for (int x = x1; x < x2; ++x) {
        const uint8 layers = mpLayers[x];
        // The luma is ORed into the colour beneath: 11 over a background of 0x40 gives 0x4B, or
        // 0x4A with SECAM.
        const uint8 v = (uint8)((Mode9Or11Value(x) & maskTable[layers >> 4]) | c[t[layers & 0xF8]]);
        mpDst[2 * x] = v;
        mpDst[2 * x + 1] = v;
    }
}

void QVGTIARenderer::RenderMode10(int x1, int x2) {
    for (int x = x1; x < x2; ++x) {
        const uint8 v = Mode10Pixel(x);
        mpDst[2 * x] = v;
        mpDst[2 * x + 1] = v;
    }
}

void QVGTIARenderer::RenderMode11(int x1, int x2) {
    const uint8* c = mpColorTable;
    const uint8* t = mpPriorityTable;
    for (int x = x1; x < x2; ++x) {
        const uint8 layers = mpLayers[x];
        const uint8 hue = (uint8)(Mode9Or11Value(x) << 4);
        const Mode11Masks m = Mode11Lookup(layers >> 4, hue);
        const uint8 v = (uint8)(((hue & m.mHueMask) | c[t[layers & 0xF8]]) & m.mFinalMask);
        mpDst[2 * x] = v;
        mpDst[2 * x + 1] = v;
    }
}

// ---- fast paths: no objects on the line ---------------------------------------------------------
//
// Without objects GTIA's layer bytes hold playfield bits only, so the colour follows from the
// layer nibble through the first 16 entries of the layer colour table. The table is built from
// the same priority table as the general path, so both agree for every nibble.

void QVGTIARenderer::RebuildLayerColors() {
    mbLayerColorsStale = false;
    if (g_lCPUExtensionsEnabled & kKQCPUExtSSSE3) {
        RebuildLayerColorsShuffle();
    } else {
        for (int i = 0; i < 256; ++i)
            mLayerColors[i] = mpColorTable[mpPriorityTable[i]];
    }
    // Layer byte 0 paired with layer 0's colours is a true entry of the new table. Left alone, the
    // remembered groups would bring back colours of the old one.
    memset(mSeenLayers, 0, sizeof mSeenLayers);
    memset(mSeenColors, mLayerColors[0], 256);
    memset(mSeenColors + 256, (mLayerColors[0] & 0xF0) | (mpColorTable[kColorPF1] & 0x0F), 256);
    // The held window's colours.
    const uint8 pf2 = mLayerColors[4];
    memset(mHeldColors[0], mLayerColors[0], 32);
    memset(mHeldColors[1], (pf2 & 0xF0) | (mpColorTable[kColorPF1] & 0x0F), 32);
    // Entry 0 of both 16-byte halves is the unlit PF2 colour, overwriting the lit fill.
    mHeldColors[1][0] = pf2;
    mHeldColors[1][16] = pf2;
}

void QVGTIARenderer::RenderLoresFast(int x1, int x2) {
    const uint8* const table = LayerColors();
    uint8* const dst = mpDst;
    const uint8* const layers = mpLayers;
    for (int x = x1; x < x2; ++x) {
        const uint8 v = table[layers[x] & 15];
        dst[2 * x] = v;
        dst[2 * x + 1] = v;
    }
}

void QVGTIARenderer::RenderHiresFast(int x1, int x2) {
    const uint8* const table = LayerColors();
    const uint8 lum = mpColorTable[kColorPF1] & 0x0F;
    uint8* const dst = mpDst;
    const uint8* const layers = mpLayers;
    const uint8* const hires = mpHires;
    for (int x = x1; x < x2; ++x) {
        const uint8 k = table[layers[x] & 15];
        // A lit half-pixel keeps the hue and takes PF1's luma: 0x94 with luma 0x0A becomes 0x9A. A
        // hires byte of 2 then gives 0x9A, 0x94.
        const uint8 kl = (uint8)((k & 0xF0) | lum);
        const uint8 h = hires[x];
        dst[2 * x] = (h & 2) ? kl : k;
        dst[2 * x + 1] = (h & 1) ? kl : k;
    }
}

void QVGTIARenderer::RenderMode9Fast(int x1, int x2) {
    // Without objects the general form's lookup comes down to the background, so it is read once.
    const uint8 base = mpColorTable[kColorBAK];
    const uint8 mask = mbSECAM ? 0xFE : 0xFF;
    for (int x = x1; x < x2; ++x) {
        const int b = x & ~1;
        const uint8 v = (uint8)(base | ((4 * H(b) + H(b + 1)) & mask));
        mpDst[2 * x] = v;
        mpDst[2 * x + 1] = v;
    }
}

void QVGTIARenderer::RenderMode10Fast(int x1, int x2) {
    const uint8* c = mpColorTable;
    // The general form's two lookups folded into one by pixel value: 8-11 show the background and
    // 12-15 repeat 4-7.
    const uint8 table[16] = {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7],
                             c[8], c[8], c[8], c[8], c[4], c[5], c[6], c[7]};
    for (int x = x1; x < x2; ++x) {
        const int p = (x - 1) & ~1;
        const uint8 v = table[4 * H(p) + H(p + 1)];
        mpDst[2 * x] = v;
        mpDst[2 * x + 1] = v;
    }
}

void QVGTIARenderer::RenderMode11Fast(int x1, int x2) {
    const uint8 base = mpColorTable[kColorBAK];
    for (int x = x1; x < x2; ++x) {
        const int b = x & ~1;
        const uint8 v = (uint8)(4 * H(b) + H(b + 1));
        // Hue 0 also clears the background's luma, the rule of Mode11Lookup without players.
        const uint8 out = (uint8)((base | (v << 4)) & (v ? 0xFF : 0xF0));
        mpDst[2 * x] = out;
        mpDst[2 * x + 1] = out;
    }
}
