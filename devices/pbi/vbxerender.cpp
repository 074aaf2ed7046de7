// The board's playfield renderers: the layer bytes GTIA computed for each colour clock become
// colour numbers through the priority sets and colour tables, then 32-bit pixels through the
// corrected palette of the line's playfield palette; two pixels per hires position.
#include <devices/pbi/vbxe.h>

#include <chips/video/gtiapriority.h>

#include <algorithm>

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

// Players kept; PF0 bit 0, PF1 bit 1, PF2 or PF3 bit 2; bit 3 for no playfield (priority only).
uint8 VBXEPriorityTranslation(uint8 l, bool background) {
    uint8 v = (uint8)((l & 0xF3) | (l & 0x0C ? 0x04 : 0));
    if (background && !(l & 0x0F))
        v |= 0x08;
    return v;
}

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
        RenderSegment(mRenderPosition, q, active);
        mRenderPosition = q;
    }
}

void QVVBXEEmulator::RenderSegment(uint32 c0, uint32 c1, bool active) {
    const uint8* table = mpColorTable;
    const uint32 sel = QVGetGTIAPriorityTableIndex(mPRIOR);
    const uint8 attr[4] = {0, table[4], table[5], table[6]};
    const uint8 priorityMask = mOverlayPriority;
    const uint8 control = (uint8)(mPlayfieldPalette * 64 + mOverlayPalette * 16);
    const uint32* palette = mCorrectedPalettes[control >> 6];
    const uint8 gtiaMode = mPRIOR >> 6;

    for (uint32 h = c0 * 2; h < c1 * 2; ++h) {
        const uint32 c = h >> 1;
        const uint8 l = mpPlayfield && active ? mpPlayfield[c] : 0;
        uint8 lp = l;
        uint8 number = 0;
        auto lookupA = [&](uint8 layer) { return (uint8)(attr[mPrioritySetA[sel][layer][0]] | table[mPrioritySetA[sel][layer][1]]); };
        auto hiresAt = [&](sint32 i) -> uint8 { return mpHiresData ? mpHiresData[i] : 0; };

        if (gtiaMode == 1 || gtiaMode == 3) {
            lp = l & 0xF8;
            uint8 v = (uint8)(4 * hiresAt((sint32)(c & ~1u)) + hiresAt((sint32)(c & ~1u) + 1));
            if (gtiaMode == 1) {
                if (l & 0xF0)
                    v = 0;
                number = (uint8)(v | lookupA(lp));
            } else {
                const uint8 hue = (uint8)(v * 16);
                uint8 orMask = 0x00, andMask = 0xFF;
                if (!(l & 0xF0)) {
                    orMask = 0xFF;
                    andMask = v ? 0xFF : 0xF0;
                }
                number = (uint8)(((hue & orMask) | lookupA(lp)) & andMask);
            }
        } else if (gtiaMode == 2) {
            const sint32 base = (sint32)((c - 1) & ~1u);
            const uint8 v = c == 0 ? 0 : (uint8)((4 * hiresAt(base) + hiresAt(base + 1)) & 15);
            lp = (uint8)((l & 0xF8) | kMode10Lookup[v]);
            number = lookupA(lp);
        } else if (mbHiresLine && active) {
            const bool lit = (hiresAt((sint32)c) >> (h & 1 ? 0 : 1)) & 1;
            if (mbXColor && lit && (l & 0x04))
                lp = (uint8)(l - 2);
            number = (uint8)(attr[mPrioritySetB[sel][lp][0]] | table[mPrioritySetB[sel][lp][1]]);
            if (lit && !mbXColor)
                number = (uint8)((number & 0xF0) | (attr[2] & 0x0F));
        } else {
            lp = active ? l : 0;
            number = lookupA(lp);
        }

        mPriorityBytes[h][0] = (uint8)(priorityMask & (mbVersion126 ? VBXEPriorityTranslation(lp, true) : lp));
        mPriorityBytes[h][1] = (uint8)((control & 8) | VBXEPriorityTranslation(lp, false));
        if (mpOutput) {
            const uint32 px = palette[number];
            mpOutput[h * 2] = px;
            mpOutput[h * 2 + 1] = px;
        }
    }
}
