// The board's playfield renderers: the layer bytes GTIA computed for each colour clock become
// colour numbers through the priority sets and colour tables, then 32-bit pixels through the
// corrected palette of the line's playfield palette; two pixels per hires position.
#include <devices/pbi/vbxe.h>

#include <chips/video/gtiapriority.h>

#include <algorithm>
#include <cstring>

namespace {

// (class, colour index) by GTIA colour code, for low-resolution (A) and high-resolution (B)
// lines. Class 1-3 selects the PF0-PF2 attribute colour, 0 none.
constexpr uint8 kVBXESetA[24][2] = {
    {0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 9}, {2, 9}, {3, 9}, {0, 7}, {0, 8}, {0, 9}, {0, 10}, {0, 11},
    {1, 0}, {1, 1}, {1, 10}, {2, 0}, {2, 1}, {2, 10}, {3, 2}, {3, 3}, {3, 11}, {0, 21}, {0, 22}, {0, 23},
};
constexpr uint8 kVBXESetB[24][2] = {
    {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {2, 9}, {3, 9}, {0, 7}, {0, 8}, {0, 9}, {0, 10}, {0, 11},
    {0, 12}, {0, 13}, {0, 14}, {2, 0}, {2, 1}, {2, 10}, {3, 2}, {3, 3}, {3, 11}, {0, 21}, {0, 22}, {0, 23},
};

constexpr uint8 kMode10Lookup[16] = {0x10, 0x20, 0x40, 0x80, 0x01, 0x02, 0x04, 0x08,
                                     0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x04, 0x08};

// By layer byte: players kept; PF0 bit 0, PF1 bit 1, PF2 or PF3 bit 2; for the priority byte
// also bit 3 for no playfield (the background).
struct VBXELayerTables {
    uint8 mPriority[256];
    uint8 mCollision[256];

    constexpr VBXELayerTables() : mPriority(), mCollision() {
        for (int l = 0; l < 256; ++l) {
            mCollision[l] = (uint8)((l & 0xF3) | (l & 0x0C ? 0x04 : 0));
            mPriority[l] = (uint8)(mCollision[l] | (l & 0x0F ? 0 : 0x08));
        }
    }
};
constexpr VBXELayerTables kVBXELayerTables;

// Playfield code to the two-bit pixel pair of a converted low-resolution line (PF2 wins).
constexpr uint8 kPriTable[8] = {0, 1, 2, 2, 3, 3, 3, 3};

// Hires positions of the attribute map by overlay width (narrow, normal, wide).
constexpr uint32 kMapBounds[3][2] = {{128, 384}, {96, 416}, {88, 424}};

// What the renderers read for a line GTIA gave no arrays for: two bytes before, then the line.
constexpr uint8 kZeroLine[2 + 228] = {};

}  // namespace

void QVVBXEEmulator::InitPriorityTables() {
    static uint8 codes[32][256];
    QVInitGTIAPriorityTables(codes);
    for (uint32 t = 0; t < 32; ++t) {
        for (uint32 l = 0; l < 256; ++l) {
            const uint8 code = codes[t][l] < 24 ? codes[t][l] : 9;
            mPrioritySetA[t][l][0] = kVBXESetA[code][0];
            mPrioritySetA[t][l][1] = code < 4 ? code : kVBXESetA[code][1];
            mPrioritySetB[t][l][0] = kVBXESetB[code][0];
            mPrioritySetB[t][l][1] = code < 4 ? code : kVBXESetB[code][1];
        }
    }
}

void QVVBXEEmulator::RenderScanline(int x, bool active) {
    const uint32 end = (uint32)std::clamp(x, 0, 222);
    while (mRenderPosition < end) {
        ApplyQueuedChanges(mRenderPosition);
        uint32 q = end;
        if (mRegisterChangeNext < mRegisterChangeCount && mRegisterChanges[mRegisterChangeNext].mPosition < q)
            q = mRegisterChanges[mRegisterChangeNext].mPosition;
        RenderSpan(mRenderPosition * 2, q * 2, active);
        mRenderPosition = q;
    }
}

QVVBXEEmulator::AttrRecord QVVBXEEmulator::DefaultAttrRecord() const {
    return {{0, mpColorTable[4], mpColorTable[5], mpColorTable[6]},
            (uint8)(mPlayfieldPalette * 64 + mOverlayPalette * 16),
            0,
            mOverlayPriority};
}

void QVVBXEEmulator::RenderSpan(uint32 h0, uint32 h1, bool active) {
    h0 = RenderSpanFast(h0, h1, active);
    if (h0 >= h1)
        return;
    // The default record never swaps; with the map the cells say whether any does.
    bool swaps = false;
    if (mbMapEnabled) {
        swaps = RenderAttrPixels(h0, h1);
    } else {
        const AttrRecord outside = DefaultAttrRecord();
        swaps = (outside.mControl & 4) != 0;
        std::fill(mAttr + h0, mAttr + h1, outside);
    }

    const uint8* const layers = mpPlayfield ? mpPlayfield : kZeroLine + 2;
    const uint8* const hires = mpHiresData ? mpHiresData : kZeroLine + 2;
    const AttrRecord* const attr = mAttr;
    for (uint32 h = h0; h < h1;) {
        // A run of positions with the same resolution swap bit.
        const uint8 swap = attr[h].mControl & 4;
        uint32 e = h1;
        if (swaps) {
            e = h + 1;
            while (e < h1 && (attr[e].mControl & 4) == swap)
                ++e;
        }
        mpLayersIn = layers;
        mpHiresIn = hires;
        if (swap)
            ConvertForSwap(h >> 1, (e + 1) >> 1);
        RenderPixels(h, e, active, swap ? !mbHiresLine : mbHiresLine, !mbMapEnabled);
        if (mOverlayMode != kOvMode_Off)
            ComposeOverlay(h, e);
        h = e;
    }
    mpLayersIn = layers;
    mpHiresIn = hires;
}

bool QVVBXEEmulator::RenderAttrPixels(uint32 h0, uint32 h1) {
    const AttrRecord outside = DefaultAttrRecord();
    const sint32 start = (sint32)kMapBounds[mOverlayWidth][0];
    const sint32 width = mMapCellWidth;
    const sint32 scroll = mMapHScroll;
    const sint32 offset = scroll < width ? scroll : scroll - 32;
    const sint32 end = std::min<sint32>((sint32)kMapBounds[mOverlayWidth][1], start + 43 * width - offset);
    const uint32 shift = width <= 8 ? 0 : width <= 16 ? 1 : 2;
    const uint8 colourMask = mbXColor ? 0xFF : 0xFE;
    AttrRecord* const attr = mAttr;
    uint8 controls = outside.mControl;

    for (sint32 h = (sint32)h0; h < (sint32)h1;) {
        if (h < start || h >= end) {
            // Up to the map's start or to the span's end.
            const sint32 e = h < start ? std::min((sint32)h1, start) : (sint32)h1;
            std::fill(attr + h, attr + e, outside);
            h = e;
            continue;
        }
        // Left of the first cell's start (a scroll not below the cell width) the first cell
        // stretches with a negative column. One cell at a time: its bytes once, then the
        // pixel bit of each column.
        const sint32 k = offset + (h - start);
        const sint32 cell = k >= 0 ? k / width : 0;
        sint32 column = k >= 0 ? k % width : k;
        const sint32 e = std::min({(sint32)h1, end, h + (width - column)});
        const uint32 address = mMapAddr + 4u * (uint32)cell;
        const uint8 b0 = LocalByte(address);
        const uint8 control = LocalByte(address + 3);
        AttrRecord r;
        r.mColors[0] = 0;
        r.mColors[1] = b0 & colourMask;
        r.mColors[2] = LocalByte(address + 1) & colourMask;
        r.mColors[3] = LocalByte(address + 2) & colourMask;
        r.mControl = control;
        r.mPriorityMask = mPriority[control & 3];
        controls |= control;
        for (; h < e; ++h, ++column) {
            r.mPixelBit = (b0 >> (7 - ((column >> shift) & 7))) & 1 ? 0xFF : 0x00;
            attr[h] = r;
        }
    }
    return (controls & 4) != 0;
}

void QVVBXEEmulator::ConvertForSwap(uint32 c0, uint32 c1) {
    c1 = std::min<uint32>(c1, 222);
    std::copy(mpLayersIn, mpLayersIn + 222, mSwapLayers + 2);
    std::copy(mpHiresIn - 2, mpHiresIn + 222, mSwapHires);
    uint8* const layers = mSwapLayers + 2;
    uint8* const hires = mSwapHires + 2;
    if (mbHiresLine) {
        // The two-bit pixel pairs become PF0-PF3.
        for (uint32 c = c0; c < c1; ++c) {
            if (layers[c] & 4)
                layers[c] = (uint8)((layers[c] & 0xF0) | (1 << (hires[c] & 3)));
        }
    } else {
        // The playfield codes become pixel pairs of PF2.
        for (uint32 c = c0; c < c1; ++c) {
            hires[c] = kPriTable[layers[c] & 7];
            layers[c] = (uint8)((layers[c] & 0xF0) | 4);
        }
    }
    mpLayersIn = layers;
    mpHiresIn = hires;
}

namespace {

// What a run of RenderPixels reads and writes, held in locals so that the byte stores do not
// make the compiler reload the board's fields for every position.
template<class Record>
struct VBXEPixelRun {
    const Record* attr;
    const uint8* table;
    const uint8* layers;
    const uint8* hires;
    const uint8 (*setA)[2];
    const uint8 (*setB)[2];
    const uint8* priorityOf;
    uint8 (*priorityBytes)[2];
    uint32* output;
    const uint32 (*palettes)[256];
    bool active;
};

// Layer byte to itself: the priority byte of revisions before 1.26.
struct VBXEIdentityTable {
    uint8 mTable[256];
    constexpr VBXEIdentityTable() : mTable() {
        for (int l = 0; l < 256; ++l)
            mTable[l] = (uint8)l;
    }
};
constexpr VBXEIdentityTable kVBXEIdentity;

enum VBXEPixelKind { kPixelsLowRes, kPixelsHighRes, kPixelsGTIA9, kPixelsGTIA10, kPixelsGTIA11 };

template<int kKind, bool kXColor, bool kOutput, class Record>
void VBXERenderPixels(const VBXEPixelRun<Record>& run, uint32 h0, uint32 h1) {
    const Record* const attr = run.attr;
    const uint8* const table = run.table;
    const uint8* const layers = run.layers;
    const uint8* const hires = run.hires;
    const uint8 (*const setA)[2] = run.setA;
    const uint8 (*const setB)[2] = run.setB;
    const uint8* const priorityOf = run.priorityOf;
    uint8 (*const priorityBytes)[2] = run.priorityBytes;
    uint32* const output = run.output;
    const uint32 (*const palettes)[256] = run.palettes;
    const bool active = run.active;

    for (uint32 h = h0; h < h1; ++h) {
        const Record& r = attr[h];
        const uint32 c = h >> 1;
        const uint8 l = layers[c];
        uint8 lp;
        uint8 number;
        auto fromA = [&](uint8 layer) { return (uint8)(r.mColors[setA[layer][0]] | table[setA[layer][1]]); };
        // The 4-bit value of the clock pair from clock b (even; -2 reads the zero bytes before).
        auto pairValue = [&](sint32 b) { return (uint8)((4 * hires[b] + hires[b + 1]) & 15); };

        if constexpr (kKind == kPixelsGTIA9) {
            lp = l & 0xF8;
            const uint8 v = l & 0xF0 ? 0 : pairValue((sint32)(c & ~1u));
            number = (uint8)(v | fromA(lp));
        } else if constexpr (kKind == kPixelsGTIA10) {
            const uint8 v = pairValue(((sint32)c - 1) & ~1);
            lp = (uint8)((l & 0xF8) | kMode10Lookup[v]);
            number = fromA(lp);
        } else if constexpr (kKind == kPixelsGTIA11) {
            lp = l & 0xF8;
            const uint8 v = pairValue((sint32)(c & ~1u));
            uint8 orMask = 0x00, andMask = 0xFF;
            if (!(l & 0xF0)) {
                orMask = 0xFF;
                andMask = v ? 0xFF : 0xF0;
            }
            number = (uint8)((((uint8)(v * 16) & orMask) | fromA(lp)) & andMask);
        } else if constexpr (kKind == kPixelsHighRes) {
            const bool lit = (hires[c] >> (h & 1 ? 0 : 1)) & 1;
            lp = l;
            if (kXColor && lit && (lp & 0x04))
                lp = (uint8)(lp - 2);  // PF2 becomes PF1
            if ((lp & 0x04) && r.mPixelBit)
                lp = (uint8)(lp + 4);  // PF2 becomes PF3
            number = (uint8)(r.mColors[setB[lp][0]] | table[setB[lp][1]]);
            if (lit && !kXColor)
                number = (uint8)((number & 0xF0) | (r.mColors[2] & 0x0F));
        } else {
            lp = active ? l : 0;
            number = fromA(lp);
        }

        priorityBytes[h][0] = (uint8)(r.mPriorityMask & priorityOf[lp]);
        priorityBytes[h][1] = (uint8)((r.mControl & 8) | kVBXELayerTables.mCollision[lp]);
        if constexpr (kOutput) {
            const uint32 px = palettes[r.mControl >> 6][number];
            output[h * 2] = px;
            output[h * 2 + 1] = px;
        }
    }
}

template<int kKind, class Record>
void VBXERenderPixelsFor(const VBXEPixelRun<Record>& run, bool xcolor, uint32 h0, uint32 h1) {
    if (run.output) {
        if (xcolor)
            VBXERenderPixels<kKind, true, true>(run, h0, h1);
        else
            VBXERenderPixels<kKind, false, true>(run, h0, h1);
    } else {
        if (xcolor)
            VBXERenderPixels<kKind, true, false>(run, h0, h1);
        else
            VBXERenderPixels<kKind, false, false>(run, h0, h1);
    }
}

}  // namespace

void QVVBXEEmulator::RenderPixels(uint32 h0, uint32 h1, bool active, bool hiresLine, bool uniform) {
    const uint32 sel = QVGetGTIAPriorityTableIndex(mPRIOR);
    const VBXEPixelRun<AttrRecord> run{mAttr,
                                       mpColorTable,
                                       mpLayersIn,
                                       mpHiresIn,
                                       mPrioritySetA[sel],
                                       mPrioritySetB[sel],
                                       mbVersion126 ? kVBXELayerTables.mPriority : kVBXEIdentity.mTable,
                                       mPriorityBytes,
                                       mpOutput,
                                       mCorrectedPalettes,
                                       active};

    // A span of one record over colour clocks without playfield or players (and, on a hires
    // line, without lit pixels) is one pixel: the first is rendered and repeated.
    if (uniform && h1 - h0 > 2 && !(mPRIOR >> 6)) {
        const uint32 c0 = h0 >> 1, c1 = (h1 + 1) >> 1;
        const uint8* const layers = mpLayersIn;
        const uint8* const hires = mpHiresIn;
        bool empty = std::all_of(layers + c0, layers + c1, [](uint8 l) { return l == 0; });
        if (empty && hiresLine)
            empty = std::all_of(hires + c0, hires + c1, [](uint8 b) { return (b & 3) == 0; });
        if (empty) {
            if (hiresLine)
                VBXERenderPixelsFor<kPixelsHighRes>(run, mbXColor, h0, h0 + 1);
            else
                VBXERenderPixelsFor<kPixelsLowRes>(run, mbXColor, h0, h0 + 1);
            for (uint32 h = h0 + 1; h < h1; ++h) {
                mPriorityBytes[h][0] = mPriorityBytes[h0][0];
                mPriorityBytes[h][1] = mPriorityBytes[h0][1];
            }
            if (mpOutput)
                std::fill(mpOutput + 2 * h0 + 2, mpOutput + 2 * h1, mpOutput[2 * h0]);
            return;
        }
    }

    switch (mPRIOR >> 6) {
        case 1:
            VBXERenderPixelsFor<kPixelsGTIA9>(run, mbXColor, h0, h1);
            break;
        case 2:
            VBXERenderPixelsFor<kPixelsGTIA10>(run, mbXColor, h0, h1);
            break;
        case 3:
            VBXERenderPixelsFor<kPixelsGTIA11>(run, mbXColor, h0, h1);
            break;
        default:
            if (hiresLine)
                VBXERenderPixelsFor<kPixelsHighRes>(run, mbXColor, h0, h1);
            else
                VBXERenderPixelsFor<kPixelsLowRes>(run, mbXColor, h0, h1);
            break;
    }
}

namespace vbxefused {

enum VBXEFusedOverlay { kFusedNone, kFusedLR, kFusedSR, kFusedHR };

// Bit-reversed bytes: a cell's pixel bits with its first column in bit 0.
struct VBXEReversedBits {
    uint8 mTable[256];
    constexpr VBXEReversedBits() : mTable() {
        for (int b = 0; b < 256; ++b) {
            uint8 r = 0;
            for (int i = 0; i < 8; ++i)
                r = (uint8)(r | (((b >> i) & 1) << (7 - i)));
            mTable[b] = r;
        }
    }
};
constexpr VBXEReversedBits kVBXEReversedBits;

// A clock's index to its two positions' (pixel bit * 2 + lit): bit 0 the second position lit,
// bit 1 the first (the hires bits as they are), bit 2 the first position's pixel bit, bit 3 the
// second's.
struct VBXEClockIndex {
    uint8 mFirst[16];
    uint8 mSecond[16];
    constexpr VBXEClockIndex() : mFirst(), mSecond() {
        for (int i = 0; i < 16; ++i) {
            mFirst[i] = (uint8)(((i >> 2) & 1) * 2 + ((i >> 1) & 1));
            mSecond[i] = (uint8)(((i >> 3) & 1) * 2 + (i & 1));
        }
    }
};
constexpr VBXEClockIndex kVBXEClockIndex;

// Where a run draws: the line's hires bytes, priority bytes (two per position) and pixels; the
// overlay byte of the overlay's first position (LR: of its first colour clock), that position,
// and the overlay palette, also as duplicated pairs.
struct VBXERunTarget {
    const uint8* hires;
    uint8* priorityBytes;
    uint32* output;
    const uint8* overlay;
    uint32 overlayFrom;
    const uint32* overlayPalette;
    const uint64* overlayPairs;
};

// One run of one record and layer byte: a colour clock at a time, its four pixels and both
// priority bytes by the clock's pixel and hires bits (kLit: a hires line), the overlay over
// positions whose priority byte is 0; an odd start and end a position at a time. Everything is
// read into locals first: the byte stores would make the compiler reload it.
template<bool kLit, int kOverlay>
__attribute__((noinline)) void VBXEDrawRun(const QVVBXEEmulator::RunColours& rc, const VBXERunTarget& target,
                                           uint32 h, uint32 end, uint64 bits) {
    const uint8* const hires = target.hires;
    uint8* const priorityBytes = target.priorityBytes;
    uint32* const output = target.output;
    const uint8* const overlay = target.overlay;
    const uint32 from = target.overlayFrom;
    const uint32* const palette = target.overlayPalette;
    const uint64* const pairs = target.overlayPairs;

    // The overlay over position h, its priority byte 0.
    const auto overlayPair = [=](uint32 h, uint64 v) {
        if constexpr (kOverlay == kFusedHR) {
            const uint8 m = overlay[h - from];
            if (m >> 4)
                v = (v & 0xFFFFFFFF00000000ull) | palette[m >> 4];
            if (m & 15)
                v = (v & 0xFFFFFFFFull) | (uint64)palette[m & 15] << 32;
        } else if constexpr (kOverlay != kFusedNone) {
            const uint8 o = overlay[kOverlay == kFusedLR ? (h >> 1) - (from >> 1) : h - from];
            if (o)
                v = pairs[o];
        }
        return v;
    };
    const auto position = [=](uint32 h, uint32 k) {
        uint64 v = rc.mPixels[k];
        const uint16 p = rc.mPriority[k];
        memcpy(priorityBytes + 2 * h, &p, 2);
        if (kOverlay != kFusedNone && !(p & 0xFF))
            v = overlayPair(h, v);
        memcpy(output + 2 * h, &v, 8);
    };
    if (h & 1) {
        position(h, (uint32)(bits & 1) * 2 + (kLit ? hires[h >> 1] & 1 : 0));
        bits >>= 1;
        ++h;
    }
    const uint32 n = (end - h) >> 1;
    const uint8* hb = hires + (h >> 1);
    uint8* pb = priorityBytes + 2 * h;
    uint32* out = output + 2 * h;
    const uint8* ov = kOverlay == kFusedNone ? nullptr
                      : kOverlay == kFusedLR ? overlay + ((h >> 1) - (from >> 1))
                                             : overlay + (h - from);
    for (uint32 i = 0; i < n; ++i) {
        const uint32 index = (uint32)(bits & 3) << 2 | (kLit ? *hb++ & 3u : 0);
        bits >>= 2;
        uint64 v0 = rc.mClockPixels0[index];
        uint64 v1 = rc.mClockPixels1[index];
        const uint32 p = rc.mClockPriority[index];
        memcpy(pb, &p, 4);
        pb += 4;
        if constexpr (kOverlay == kFusedSR) {
            uint16 o2;
            memcpy(&o2, ov, 2);
            ov += 2;
            if (o2) {
                if (!(p & 0xFF) && (o2 & 0xFF))
                    v0 = pairs[o2 & 0xFF];
                if (!(p & 0xFF0000) && (o2 >> 8))
                    v1 = pairs[o2 >> 8];
            }
        } else if constexpr (kOverlay == kFusedLR) {
            const uint8 o = *ov++;
            if (o) {
                if (!(p & 0xFF))
                    v0 = pairs[o];
                if (!(p & 0xFF0000))
                    v1 = pairs[o];
            }
        } else if constexpr (kOverlay == kFusedHR) {
            const uint32 hh = h + 2 * i;
            if (!(p & 0xFF))
                v0 = overlayPair(hh, v0);
            if (!(p & 0xFF0000))
                v1 = overlayPair(hh + 1, v1);
        }
        memcpy(out, &v0, 8);
        memcpy(out + 2, &v1, 8);
        out += 4;
    }
    h += 2 * n;
    if (h < end)
        position(h, (uint32)(bits & 1) * 2 + (kLit ? (hires[h >> 1] >> 1) & 1 : 0));
}

// A planned span's colour clocks [c0, c1): each clock's run colours and pixel bits from the
// plan, its hires bits from the line; the overlay (kOverlay) from the byte of clock c0.
template<bool kLit, int kOverlay>
__attribute__((noinline)) void VBXEDrawPlan(const QVVBXEEmulator::RunColours* const* runs, const uint8* bits,
                                            const uint8* hires, uint8* priorityBytes, uint32* output,
                                            const uint8* overlay, uint32 c0, uint32 c1) {
    const uint8* ov = overlay;
#pragma GCC unroll 2
    for (uint32 c = c0; c < c1; ++c) {
        if constexpr (kOverlay == kFusedNone) {
            // Eight clocks of one run without pixel or hires bits are one pixel pair and one
            // pair of priority bytes over and over.
            while (c + 8 <= c1 && runs[c + 7] == runs[c]) {
                uint64 b, hb = 0;
                memcpy(&b, bits + c, 8);
                if constexpr (kLit)
                    memcpy(&hb, hires + c, 8);
                if (b | (hb & 0x0303030303030303ull))
                    break;
                const QVVBXEEmulator::RunColours& rc = *runs[c];
                const uint64 v0 = rc.mClockPixels0[0], v1 = rc.mClockPixels1[0];
                const uint64 p = rc.mClockPriority[0] * 0x100000001ull;
                uint64* const out = reinterpret_cast<uint64*>(output + 4 * c);
                uint64* const pb = reinterpret_cast<uint64*>(priorityBytes + 4 * c);
#pragma GCC unroll 8
                for (uint32 i = 0; i < 4; ++i) {
                    memcpy(pb + i, &p, 8);
                    memcpy(out + 4 * i, &v0, 8);
                    memcpy(out + 4 * i + 1, &v1, 8);
                    memcpy(out + 4 * i + 2, &v0, 8);
                    memcpy(out + 4 * i + 3, &v1, 8);
                }
                c += 8;
            }
            if (c >= c1)
                break;
        }
        const QVVBXEEmulator::RunColours& rc = *runs[c];
        const uint32 index = bits[c] | (kLit ? hires[c] & 3u : 0);
        uint64 v0 = rc.mClockPixels0[index];
        uint64 v1 = rc.mClockPixels1[index];
        const uint32 p = rc.mClockPriority[index];
        memcpy(priorityBytes + 4 * c, &p, 4);
        if constexpr (kOverlay == kFusedSR) {
            const uint32 oa = ov[0], ob = ov[1];
            ov += 2;
            if (oa | ob) {
                const uint64* const pair = rc.mpOverlayPairs;
                if (oa && !(p & 0xFF))
                    v0 = pair[oa];
                if (ob && !(p & 0xFF0000))
                    v1 = pair[ob];
            }
        } else if constexpr (kOverlay == kFusedLR) {
            const uint8 o = *ov++;
            if (o) {
                const uint64* const pair = rc.mpOverlayPairs;
                if (!(p & 0xFF))
                    v0 = pair[o];
                if (!(p & 0xFF0000))
                    v1 = pair[o];
            }
        } else if constexpr (kOverlay == kFusedHR) {
            const uint32* const palette = rc.mpOverlayPalette;
            const uint8 m0 = ov[0], m1 = ov[1];
            ov += 2;
            if (!(p & 0xFF)) {
                if (m0 >> 4)
                    v0 = (v0 & 0xFFFFFFFF00000000ull) | palette[m0 >> 4];
                if (m0 & 15)
                    v0 = (v0 & 0xFFFFFFFFull) | (uint64)palette[m0 & 15] << 32;
            }
            if (!(p & 0xFF0000)) {
                if (m1 >> 4)
                    v1 = (v1 & 0xFFFFFFFF00000000ull) | palette[m1 >> 4];
                if (m1 & 15)
                    v1 = (v1 & 0xFFFFFFFFull) | (uint64)palette[m1 & 15] << 32;
            }
        }
        memcpy(output + 4 * c, &v0, 8);
        memcpy(output + 4 * c + 2, &v1, 8);
    }
}

}  // namespace vbxefused

using namespace vbxefused;

void QVVBXEEmulator::FillRunColours(RunColours& rc, const AttrRecord& r, uint8 l, const RunColourInputs& in) const {
    const uint32 sel = in.mSelection;
    const uint8 (*const set)[2] = in.mbHiresLine ? mPrioritySetB[sel] : mPrioritySetA[sel];
    const uint8* const table = in.mTable;
    const uint8* const priorityOf = in.mbVersion126 ? kVBXELayerTables.mPriority : kVBXEIdentity.mTable;
    const uint32* const palette = mCorrectedPalettes[r.mControl >> 6];
    const uint8 collisionFlag = r.mControl & 8;
    rc.mpOverlayPalette = mCorrectedPalettes[(r.mControl >> 4) & 3];
    rc.mpOverlayPairs = mOverlayPairs[(r.mControl >> 4) & 3];
    uint64 pixels[4];
    uint16 priority[4];
    for (uint32 pb = 0; pb < 2; ++pb) {
        for (uint32 lit = 0; lit < 2; ++lit) {
            uint8 lp = l;
            if (in.mbHiresLine) {
                if (in.mbXColor && lit && (lp & 0x04))
                    lp = (uint8)(lp - 2);  // PF2 becomes PF1
                if ((lp & 0x04) && pb)
                    lp = (uint8)(lp + 4);  // PF2 becomes PF3
            }
            uint8 number = (uint8)(r.mColors[set[lp][0]] | table[set[lp][1]]);
            if (in.mbHiresLine && lit && !in.mbXColor)
                number = (uint8)((number & 0xF0) | (r.mColors[2] & 0x0F));
            const uint32 i = pb * 2 + lit;
            pixels[i] = palette[number] * 0x100000001ull;
            priority[i] = (uint16)((r.mPriorityMask & priorityOf[lp]) |
                                   (collisionFlag | kVBXELayerTables.mCollision[lp]) << 8);
        }
    }
    for (uint32 i = 0; i < 4; ++i) {
        rc.mPixels[i] = pixels[i];
        rc.mPriority[i] = priority[i];
    }
    for (uint32 index = 0; index < 16; ++index) {
        const uint32 k0 = kVBXEClockIndex.mFirst[index];
        const uint32 k1 = kVBXEClockIndex.mSecond[index];
        rc.mClockPixels0[index] = pixels[k0];
        rc.mClockPixels1[index] = pixels[k1];
        rc.mClockPriority[index] = priority[k0] | (uint32)priority[k1] << 16;
    }
}

template<bool kLit, int kOverlay>
uint32 QVVBXEEmulator::RenderSpanFused(uint32 h0, uint32 h1, const uint8* layers, uint32 overlayFrom,
                                       uint32 overlayTo) {
    // Everything in locals: the byte stores below would make the compiler reload fields.
    const uint8* const hires = mpHiresData ? mpHiresData : kZeroLine + 2;
    uint8* const priorityBytes = &mPriorityBytes[0][0];
    const uint8* const mem = mpMemory;
    RunColours* const runColours = mpRunColours.get();
    const RunColourInputs& inputs = mRunColourInputs[kLit];
    const uint32 generation = mRunColourGeneration[kLit];
    const uint8 priorityRegs[4] = {mPriority[0], mPriority[1], mPriority[2], mPriority[3]};
    const bool xcolor = inputs.mbXColor;
    const uint8 (*const set)[2] =
        kLit ? mPrioritySetB[inputs.mSelection] : mPrioritySetA[inputs.mSelection];

    // The attribute map's extent (empty without the map) and cell geometry.
    const AttrRecord outside = DefaultAttrRecord();
    sint32 mapStart = 0x7FFFFFFF, mapEnd = 0x7FFFFFFF;
    const sint32 width = mMapCellWidth;
    const sint32 offset = mMapHScroll < width ? (sint32)mMapHScroll : (sint32)mMapHScroll - 32;
    const uint32 shift = width <= 8 ? 0 : width <= 16 ? 1 : 2;
    const uint8 colourMask = mbXColor ? 0xFF : 0xFE;
    const uint32 mapAddr = mMapAddr;
    // The row's cells straight from memory when they do not wrap.
    const uint8* const mapRow = mem && mapAddr + 4 * 44 <= kLocalMemorySize ? mem + mapAddr : nullptr;
    if (mbMapEnabled) {
        mapStart = (sint32)kMapBounds[mOverlayWidth][0];
        mapEnd = std::min<sint32>((sint32)kMapBounds[mOverlayWidth][1], mapStart + 43 * width - offset);
    }
    const auto keyOf = [](const AttrRecord& r) {
        return (uint64)r.mColors[1] | (uint64)r.mColors[2] << 8 | (uint64)r.mColors[3] << 16 |
               (uint64)r.mControl << 24 | (uint64)r.mPriorityMask << 32;
    };
    const uint64 outsideKey = keyOf(outside);
    VBXERunTarget target{hires, priorityBytes, mpOutput, mem ? mem + mOverlayAddr : nullptr, overlayFrom, nullptr, nullptr};

    // A span of whole colour clocks is drawn from a plan of each clock's run colours and pixel
    // bits; lines with the same layer bytes, map row and inputs share it (the lines of a row of
    // cells, and the same lines of the next frame: a plan is kept by its map address). The plan
    // is built by the walk below when no run starts or ends inside a clock.
    LinePlan* plan = nullptr;
    if (!(h0 & 1) && !(h1 & 1) && (!mbMapEnabled || mapRow)) {
        const uint32 slot =
            ((mbMapEnabled ? mapAddr : 0x7FFFFu) * 0x9E3779B1u ^ h0 * 0x85EBCA6Bu ^ h1 ^ (kLit ? 0x40000000u : 0)) >>
            (32 - kLinePlanBits);
        if (!mpLinePlans[slot])
            mpLinePlans[slot] = std::make_unique<LinePlan>();
        plan = mpLinePlans[slot].get();
        LinePlanKey& key = mPlanKey;
        key.mH0 = h0;
        key.mH1 = h1;
        key.mMapAddr = mbMapEnabled ? mapAddr : 0;
        key.mGeneration = generation;
        key.mMapStart = mapStart;
        key.mMapEnd = mapEnd;
        key.mWidth = width;
        key.mOffset = offset;
        key.mOutsideKey = outsideKey;
        memcpy(key.mPriority, priorityRegs, 4);
        key.mColourMask = colourMask;
        key.mLit = kLit;
        memcpy(key.mLayers, layers, 222);
        if (mbMapEnabled)
            memcpy(key.mMapRow, mapRow, sizeof key.mMapRow);
        else
            memset(key.mMapRow, 0, sizeof key.mMapRow);
        if (plan->mbValid && memcmp(&key, &plan->mKey, sizeof key) == 0) {
            DrawPlan<kLit, kOverlay>(*plan, h0, h1, overlayFrom, overlayTo);
            return h1;
        }
        plan->mbValid = false;
        plan->mRunCount = 0;
    }
    // Draws the runs the plan collected, one by one (the plan could not be finished).
    const auto flushPlan = [&] {
        if (!plan)
            return;
        for (uint32 i = 0; i < plan->mRunCount; ++i) {
            const LinePlan::Run& run = plan->mRuns[i];
            const RunColours& rc = plan->mColours[run.mColours];
            target.overlayPalette = rc.mpOverlayPalette;
            target.overlayPairs = rc.mpOverlayPairs;
            if (run.mbOverlaid)
                VBXEDrawRun<kLit, kOverlay>(rc, target, run.mH, run.mEnd, run.mBits);
            else
                VBXEDrawRun<kLit, kFusedNone>(rc, target, run.mH, run.mEnd, run.mBits);
        }
        plan = nullptr;
    };

    for (uint32 h = h0; h < h1;) {
        // The record and where it ends: the map's start or the span's end outside the map, the
        // cell's end inside.
        AttrRecord r;
        uint64 key;
        uint32 e;
        uint8 b0 = 0;
        sint32 column = 0;
        bool cell = false;
        if ((sint32)h < mapStart || (sint32)h >= mapEnd) {
            r = outside;
            key = outsideKey;
            e = (sint32)h < mapStart ? std::min<uint32>(h1, (uint32)mapStart) : h1;
        } else {
            // Left of the first cell's start (a scroll not below the cell width) the first cell
            // stretches with a negative column.
            const sint32 k = offset + ((sint32)h - mapStart);
            const sint32 index = k >= 0 ? k / width : 0;
            column = k >= 0 ? k % width : k;
            e = (uint32)std::min({(sint32)h1, mapEnd, (sint32)h + (width - column)});
            uint32 word;
            if (mapRow) {
                memcpy(&word, mapRow + 4 * index, 4);
            } else {
                const uint32 address = mapAddr + 4u * (uint32)index;
                word = LocalByte(address) | LocalByte(address + 1) << 8 | LocalByte(address + 2) << 16 |
                       (uint32)LocalByte(address + 3) << 24;
            }
            b0 = (uint8)word;
            r.mControl = (uint8)(word >> 24);
            if (r.mControl & 4) {
                flushPlan();
                return h;  // a resolution swap: the general path from here
            }
            r.mColors[0] = 0;
            r.mColors[1] = (uint8)word & colourMask;
            r.mColors[2] = (uint8)(word >> 8) & colourMask;
            r.mColors[3] = (uint8)(word >> 16) & colourMask;
            r.mPixelBit = 0;
            r.mPriorityMask = priorityRegs[r.mControl & 3];
            key = (word & (colourMask * 0x010101u | 0xFF000000u)) | (uint64)r.mPriorityMask << 32;
            cell = kLit;
        }
        // Inside the overlay or not.
        bool overlaid = false;
        if constexpr (kOverlay != kFusedNone) {
            if (h < overlayFrom)
                e = std::min(e, overlayFrom);
            else if (h < overlayTo)
                e = std::min(e, overlayTo), overlaid = true;
        }

        // Runs of one layer byte.
        while (h < e) {
            const uint32 c = h >> 1;
            const uint8 l = layers[c];
            const uint32 cLimit = (e + 1) >> 1;
            uint32 ce = c + 1;
            const uint32 l4 = l * 0x01010101u;
            for (uint32 w; ce + 4 <= cLimit && (memcpy(&w, layers + ce, 4), w == l4);)
                ce += 4;
            while (ce < cLimit && layers[ce] == l)
                ++ce;
            const uint32 re = std::min(e, 2 * ce);

            // The record's colours count only where a variant of the run reads them.
            uint8 lps[4] = {l, l, l, l};
            if constexpr (kLit) {
                for (uint32 i = 0; i < 4; ++i) {
                    uint8& lp = lps[i];
                    if (xcolor && (i & 1) && (lp & 0x04))
                        lp = (uint8)(lp - 2);
                    if ((lp & 0x04) && (i & 2))
                        lp = (uint8)(lp + 4);
                }
            }
            const uint32 classes =
                1u << set[lps[0]][0] | 1u << set[lps[1]][0] | 1u << set[lps[2]][0] | 1u << set[lps[3]][0];
            const uint64 colourKey = (classes & 2 ? 0xFFull : 0) | (classes & 4 ? 0xFF00ull : kLit && !xcolor ? 0x0F00ull : 0) |
                                     (classes & 8 ? 0xFF0000ull : 0);
            const uint64 runKey = (key & (colourKey | 0xFFFF000000ull)) | (uint64)l << 40;
            RunColours& rc = runColours[(runKey * 0x9E3779B97F4A7C15ull) >> (64 - kRunColourBits)];
            if (rc.mKey != runKey || rc.mGeneration != generation) {
                rc.mKey = runKey;
                rc.mGeneration = generation;
                FillRunColours(rc, r, l, inputs);
            }
            uint64 bits = 0;
            if (cell) {
                // The cell's pixel bits from this run's first column.
                if (shift == 0 && column >= 0) {
                    bits = (uint64)(kVBXEReversedBits.mTable[b0] >> column);
                } else {
                    for (uint32 i = 0, n = re - h; i < n; ++i) {
                        const sint32 cc = column + (sint32)i;
                        bits |= (uint64)((b0 >> (7 - ((cc >> shift) & 7))) & 1) << i;
                    }
                }
            }
            if (plan && ((h | re) & 1 || plan->mRunCount == LinePlan::kMaxRuns))
                flushPlan();
            if (plan) {
                // A run with the colours of the one before shares them (no clock of another
                // run lies between).
                const uint32 i = plan->mRunCount++;
                plan->mRuns[i] = {h, re, bits, overlaid, i};
                if (i && plan->mColours[plan->mRuns[i - 1].mColours].mKey == rc.mKey)
                    plan->mRuns[i].mColours = plan->mRuns[i - 1].mColours;
                else
                    plan->mColours[i] = rc;
            } else {
                target.overlayPalette = rc.mpOverlayPalette;
                target.overlayPairs = rc.mpOverlayPairs;
                if (overlaid)
                    VBXEDrawRun<kLit, kOverlay>(rc, target, h, re, bits);
                else
                    VBXEDrawRun<kLit, kFusedNone>(rc, target, h, re, bits);
            }
            column += (sint32)(re - h);
            h = re;
        }
    }
    if (plan) {
        // Each clock of the span gets its run's colours and pixel bits.
        for (uint32 i = 0; i < plan->mRunCount; ++i) {
            const LinePlan::Run& run = plan->mRuns[i];
            const RunColours* const colours = &plan->mColours[run.mColours];
            const uint32 c0 = run.mH >> 1, c1 = run.mEnd >> 1;
            std::fill(plan->mClockRuns + c0, plan->mClockRuns + c1, colours);
            if (run.mBits) {
                uint64 b = run.mBits;
                for (uint32 c = c0; c < c1 && c < c0 + 32; ++c, b >>= 2)
                    plan->mClockBits[c] = (uint8)((b & 3) << 2);
                for (uint32 c = c0 + 32; c < c1; ++c)
                    plan->mClockBits[c] = 0;
            } else {
                std::fill(plan->mClockBits + c0, plan->mClockBits + c1, (uint8)0);
            }
        }
        plan->mKey = mPlanKey;
        plan->mbValid = true;
        DrawPlan<kLit, kOverlay>(*plan, h0, h1, overlayFrom, overlayTo);
    }
    return h1;
}

template<bool kLit, int kOverlay>
void QVVBXEEmulator::DrawPlan(const LinePlan& plan, uint32 h0, uint32 h1, uint32 overlayFrom, uint32 overlayTo) {
    const uint8* const hires = mpHiresData ? mpHiresData : kZeroLine + 2;
    const uint32 c0 = h0 >> 1, c1 = h1 >> 1;
    const auto draw = [&]<int kOv>(uint32 a, uint32 b) {
        if (a >= b)
            return;
        const uint8* const overlay = kOv == kFusedNone ? nullptr
                                     : kOv == kFusedLR ? mpMemory + mOverlayAddr + (a - (overlayFrom >> 1))
                                                       : mpMemory + mOverlayAddr + 2 * (a - (overlayFrom >> 1));
        VBXEDrawPlan<kLit, kOv>(plan.mClockRuns, plan.mClockBits, hires, &mPriorityBytes[0][0], mpOutput, overlay, a,
                                b);
    };
    if constexpr (kOverlay == kFusedNone) {
        draw.template operator()<kFusedNone>(c0, c1);
    } else {
        const uint32 from = overlayFrom >> 1, to = overlayTo >> 1;
        draw.template operator()<kFusedNone>(c0, std::min(c1, from));
        draw.template operator()<kOverlay>(std::max(c0, from), std::min(c1, to));
        draw.template operator()<kFusedNone>(std::max(c0, to), c1);
    }
}

uint32 QVVBXEEmulator::RenderSpanFast(uint32 h0, uint32 h1, bool active) {
    if (!mbFastRendering || !mpOutput || (mPRIOR >> 6))
        return h0;

    // The overlay: read straight from local memory when the line's bytes do not wrap.
    int overlayKind = kFusedNone;
    uint32 overlayFrom = 0, overlayTo = 0;
    if (mOverlayMode != kOvMode_Off) {
        if (mOverlayMode == kOvMode_Text || !mbTransparency || mbTrans15 || mColMask || !mpMemory)
            return h0;
        const uint32 start = kOverlayBounds[mOverlayWidth][0];
        const uint32 end = kOverlayBounds[mOverlayWidth][1];
        const bool lr = mOverlayMode == kOvMode_LR;
        if (mOverlayAddr + (lr ? end - start : 2 * (end - start)) > kLocalMemorySize)
            return h0;
        overlayKind = lr ? kFusedLR : mOverlayMode == kOvMode_SR ? kFusedSR : kFusedHR;
        overlayFrom = 2 * start;
        overlayTo = 2 * end;
    }

    // The remembered colours of runs hold while what made them does, for each line kind
    // (generations are unique across both).
    RunColourInputs inputs{};
    inputs.mbHiresLine = mbHiresLine;
    inputs.mbXColor = mbXColor;
    inputs.mbVersion126 = mbVersion126;
    inputs.mSelection = (uint8)QVGetGTIAPriorityTableIndex(mPRIOR);
    memcpy(inputs.mTable, mpColorTable, sizeof inputs.mTable);
    inputs.mPaletteGeneration = mPaletteGeneration;
    if (!mpRunColours) {
        mpRunColours = std::make_unique<RunColours[]>(1u << kRunColourBits);
        mRunColourGeneration[0] = ++mRunColourGenerationCount;
        mRunColourGeneration[1] = ++mRunColourGenerationCount;
    }
    if (mOverlayMode != kOvMode_Off && mOverlayPairsGeneration != mPaletteGeneration + 1) {
        mOverlayPairsGeneration = mPaletteGeneration + 1;
        for (uint32 n = 0; n < 4; ++n)
            for (uint32 i = 0; i < 256; ++i)
                mOverlayPairs[n][i] = mCorrectedPalettes[n][i] * 0x100000001ull;
    }
    if (memcmp(&inputs, &mRunColourInputs[mbHiresLine], sizeof inputs) != 0) {
        mRunColourInputs[mbHiresLine] = inputs;
        mRunColourGeneration[mbHiresLine] = ++mRunColourGenerationCount;
    }

    // A low-resolution line without playfield or player data draws as layer byte 0.
    const uint8* const layers = mpPlayfield && (mbHiresLine || active) ? mpPlayfield : kZeroLine + 2;
    const auto run = [&]<bool kLit>() {
        switch (overlayKind) {
            case kFusedLR:
                return RenderSpanFused<kLit, kFusedLR>(h0, h1, layers, overlayFrom, overlayTo);
            case kFusedSR:
                return RenderSpanFused<kLit, kFusedSR>(h0, h1, layers, overlayFrom, overlayTo);
            case kFusedHR:
                return RenderSpanFused<kLit, kFusedHR>(h0, h1, layers, overlayFrom, overlayTo);
            default:
                return RenderSpanFused<kLit, kFusedNone>(h0, h1, layers, overlayFrom, overlayTo);
        }
    };
    return mbHiresLine ? run.template operator()<true>() : run.template operator()<false>();
}
