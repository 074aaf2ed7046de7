// The board's extended display list: one entry read whenever the previous one has run out,
// the per-line advance of the overlay and attribute-map addresses, the history of what each
// scanline was given, and the memory cycles the display fetches leave to the blitter.
#include <devices/pbi/vbxe.h>

#include <core/scheduler.h>
#include <machine/simservices.h>

#include <algorithm>
#include <iterator>

namespace {

// Overlay mode by control bits 0-1 of the first byte (minus one) and the high- and
// low-resolution bits 4-5 of the second.
constexpr uint8 kOvModeTable[3][4] = {
    {QVVBXEEmulator::kOvMode_Text, QVVBXEEmulator::kOvMode_Text, QVVBXEEmulator::kOvMode_Text,
     QVVBXEEmulator::kOvMode_Text},
    {QVVBXEEmulator::kOvMode_SR, QVVBXEEmulator::kOvMode_HR, QVVBXEEmulator::kOvMode_LR, QVVBXEEmulator::kOvMode_Off},
    {QVVBXEEmulator::kOvMode_Off, QVVBXEEmulator::kOvMode_Off, QVVBXEEmulator::kOvMode_Off,
     QVVBXEEmulator::kOvMode_Off},
};

// Overlay fetch cycles per scanline by mode and width (narrow, normal, wide).
constexpr uint32 kOvCyclesPerMode[5][3] = {
    {0, 0, 0}, {128, 160, 168}, {256, 320, 336}, {256, 320, 336}, {195, 243, 255},
};

// The overlay trace's labels by mode (LR, SR, HR, text) and width.
constexpr const wchar_t* kTraceOvModes[4][3] = {
    {L"LR128", L"LR160", L"LR168"},
    {L"SR256", L"SR320", L"SR336"},
    {L"HR512", L"HR640", L"HR672"},
    {L"Narrow Text", L"Normal Text", L"Wide Text"},
};
constexpr uint32 kTraceOvColour = 0xA0FFC0;

// Memory cycles of one row of attribute-map cells.
constexpr uint32 kMapRowFetchCycles = 172;

// Exchanges the halves of a byte, so 0x1F becomes 0xF1. The priority byte goes through this and is
// then inverted to give mOverlayPriority, so 0xFF ends up as 0.
uint8 XDLSwapNibbles(uint8 v) {
    return (uint8)((v << 4) | (v >> 4));
}

}  // namespace

// Puts the list back at its base address and restores the overlay and map defaults, so modes and
// scrolls set by the last frame's entries do not carry over. The overlay and map addresses and
// steps are not touched here; they keep their values until an entry loads new ones.
void QVVBXEEmulator::BeginFrame(int colourMatching, bool dim) {
    mColourMatching = colourMatching;
    if (colourMatching != mLastColourMatching || dim != mbDimmed) {
        mbDimmed = dim;
        RecorrectPalettes();
    }

    mbXDLActive = mbXDLEnabled;
    mXDLAddr = mXDLBaseAddr;
    // A count of 1 makes the decrement in the next BeginScanline reach zero, so the first entry is
    // read on the first line.
    mXDLRepeat = 1;
    mOverlayWidth = kOvWidth_Normal;
    mOverlayMode = kOvMode_Off;
    mPlayfieldPalette = 0;
    mOverlayPalette = 1;
    mbMapEnabled = false;
    mMapCellWidth = 8;
    mMapCellHeight = 8;
    mMapHScroll = 0;
    mMapVScroll = 0;
    mLineBandwidth.mXDLBytes = 0;
    mLineBandwidth.mMapCycles = 0;
    mLineBandwidth.mOverlayCycles = 0;
    mOverlayHScroll = 0;
    mOverlayVScroll = 0;
    // 0x11 is the raw form of the defaults above: width 1, overlay palette 1, playfield palette 0.
    // The history record stores this byte, so it has to agree with the decoded fields.
    mOverlayAttrByte = 0x11;
    mOverlayPriorityByte = 0xFF;
    mOverlayPriority = (uint8)~XDLSwapNibbles(0xFF);

    mHistoryCurrent = {};
    UpdateHistoryRecord();
}

// With the list inactive and the count at 1, a further BeginScanline takes the branch that
// switches the overlay and the map off.
void QVVBXEEmulator::EndFrame() {
    mbXDLActive = false;
    mXDLRepeat = 1;
}

void QVVBXEEmulator::BeginScanline(uint32 scanline, uint32* output, const uint8* playfield, const uint8* hiresData,
                                   bool hires) {
    mScanline = scanline;
    mpOutput = output;
    mpPlayfield = playfield;
    mpHiresData = hiresData;
    mbHiresLine = hires;
    mbMapReset = false;
    mLineBandwidth.mXDLBytes = 0;
    mRenderPosition = 0;

    // The count includes the line now starting, so reaching zero means the previous entry has run
    // out. Until then only the text row moves on, wrapping from 7 to 0.
    if (--mXDLRepeat != 0) {
        mTextRow = (mTextRow + 1) & 7;
    } else if (!mbXDLActive) {
        // From -1 the decrement moves away from zero, so the following lines do not come back to
        // this branch.
        mXDLRepeat = -1;
        mbMapEnabled = false;
        mOverlayMode = kOvMode_Off;
    } else {
        ReadXDLEntry();
    }

    if (output) {
        const uint32 bk = BackgroundColor();
        std::fill(output, output + 136, bk);
    }

    // The record is taken before EndScanline moves the addresses, so it shows what this line
    // really uses. Lines outside the history window are not stored.
    if (scanline >= kHistoryFirstLine && scanline < kHistoryFirstLine + kHistoryLines) {
        mHistoryCurrent.mEntryWord = (mHistoryCurrent.mEntryWord & ~(1u << 23)) | (mbXDLActive ? 1u << 23 : 0);
        // Replaces bits 0-19 and 32-51 with the current addresses and keeps the steps between
        // them, which UpdateHistoryRecord wrote.
        mHistoryCurrent.mAddressWord = (mHistoryCurrent.mAddressWord & ~(uint64)0xFFFFF & ~((uint64)0xFFFFF << 32)) |
                                       (mOverlayAddr & 0xFFFFF) | ((uint64)(mMapAddr & 0xFFFFF) << 32);
        mHistory[scanline - kHistoryFirstLine] = mHistoryCurrent;
    }

    // Map cells are fetched on the first line of a cell row, or when an entry has just restarted
    // the map; other lines reuse them at no cost.
    mLineBandwidth.mMapCycles = mbMapEnabled && (mbMapReset || mMapRow == 0) ? kMapRowFetchCycles : 0;
    mLineBandwidth.mOverlayCycles = kOvCyclesPerMode[mOverlayMode][mOverlayWidth];
    const sint32 used =
        (sint32)(mLineBandwidth.mOverlayCycles + mLineBandwidth.mXDLBytes + mLineBandwidth.mMapCycles);
    // What the previous line left over is carried in, but the sum is capped at one line's worth.
    // Normal text with a 7-byte entry and a map fetch takes 243 + 7 + 172 = 422 cycles off it.
    mBlitCycleBudget = std::min(kCyclesPerLine, mBlitCycleBudget + kCyclesPerLine - used);
    mLineBandwidth.mBlitterBudget = mBlitCycleBudget;
    mBlitEndOfLine = SchedulerNow() + 114;
    RunBlitter(false);
}

// Two control bytes say which optional fields follow. The reads must stay in this order because
// they consume the list byte by byte, and a field that is absent keeps the value from earlier
// entries.
void QVVBXEEmulator::ReadXDLEntry() {
    const uint32 entryAddr = mXDLAddr & kLocalAddressMask;
    const uint32 start = mXDLAddr;
    const uint8 c0 = ReadXDLByte();
    const uint8 c1 = ReadXDLByte();

    // Bit 2 wins over bits 0-1, and with all three clear the mode stays as it was. For example c0
    // = 0x02 with c1 = 0x10 picks row 1, column 1 of the table, which is HR.
    if (c0 & 0x04)
        mOverlayMode = kOvMode_Off;
    else if (c0 & 0x03)
        mOverlayMode = kOvModeTable[(c0 & 3) - 1][(c1 >> 4) & 3];

    if (c0 & 0x10) {
        mbMapEnabled = false;
    } else if (c0 & 0x08) {
        mbMapEnabled = true;
        mbMapReset = true;
    }

    mXDLRepeat = 1;
    // The byte holds the number of lines minus one: 23 makes the entry last 24 lines.
    if (c0 & 0x20)
        mXDLRepeat = ReadXDLByte() + 1;

    if (c0 & 0x40) {
        const uint8 b0 = ReadXDLByte();
        const uint8 b1 = ReadXDLByte();
        const uint8 b2 = ReadXDLByte();
        const uint8 b3 = ReadXDLByte();
        const uint8 b4 = ReadXDLByte();
        // Address bytes come low first: 0x00, 0x10, 0x02 give 0x21000. The step has 12 bits, so
        // 0x40 and 0x01 give 0x140, or 320 bytes.
        mOverlayAddr = (b0 + b1 * 256u + b2 * 65536u) & kLocalAddressMask;
        mOverlayStep = b3 + (b4 & 0x0Fu) * 256u;
    }

    if (c0 & 0x80) {
        mOverlayHScroll = ReadXDLByte() & 7;
        mOverlayVScroll = ReadXDLByte() & 7;
    }

    if (c1 & 0x01)
        mCharBase = (ReadXDLByte() * 2048u) & kLocalAddressMask;

    if (c1 & 0x02) {
        const uint8 b0 = ReadXDLByte();
        const uint8 b1 = ReadXDLByte();
        const uint8 b2 = ReadXDLByte();
        const uint8 b3 = ReadXDLByte();
        const uint8 b4 = ReadXDLByte();
        mMapAddr = (b0 + b1 * 256u + b2 * 65536u) & kLocalAddressMask;
        mMapStep = b3 + (b4 & 0x0Fu) * 256u;
        mbMapReset = true;
    }

    if (c1 & 0x04) {
        mMapHScroll = ReadXDLByte() & 0x1F;
        mMapVScroll = ReadXDLByte() & 0x1F;
        // Cell sizes are stored minus one, so 7 means 8 and the range is 1 to 32.
        mMapCellWidth = (uint8)((ReadXDLByte() & 0x1F) + 1);
        mMapCellHeight = (uint8)((ReadXDLByte() & 0x1F) + 1);
    }

    if (c1 & 0x08) {
        mOverlayAttrByte = ReadXDLByte();
        mOverlayPriorityByte = ReadXDLByte();
        const uint8 width = mOverlayAttrByte & 3;
        // Width value 3 counts as narrow, which also keeps the index inside the three-column
        // tables.
        mOverlayWidth = width == 3 ? (uint8)kOvWidth_Narrow : width;
        mOverlayPalette = (mOverlayAttrByte >> 4) & 3;
        mPlayfieldPalette = mOverlayAttrByte >> 6;
        mOverlayPriority = (uint8)~XDLSwapNibbles(mOverlayPriorityByte);
    }

    // The end bit stops further reads, but this entry still lasts for its full line count.
    if (c1 & 0x80)
        mbXDLActive = false;

    if (mpTraceRows && mpScheduler && mOverlayMode != kOvMode_Off) {
        const uint64 now = mpScheduler->GetTick64();
        mpTraceRows->AddOverlayEvent(now, now + (uint64)mXDLRepeat * 114,
                                     kTraceOvModes[mOverlayMode - 1][mOverlayWidth], kTraceOvColour);
    }

    // The text row restarts with each entry, while the map row restarts only if the map was
    // enabled or given a new address.
    mTextRow = mOverlayVScroll;
    if (mbMapReset)
        mMapRow = mMapVScroll;
    // The byte count is taken before the address is masked; after a wrap the difference would be
    // wrong.
    mLineBandwidth.mXDLBytes = mXDLAddr - start;
    mXDLAddr &= kLocalAddressMask;

    // This clears the mode and map bits as well, so UpdateHistoryRecord must follow to put them
    // back.
    mHistoryCurrent.mEntryWord = (mHistoryCurrent.mEntryWord & ~0x7FFFFFu) | entryAddr;
    UpdateHistoryRecord();
}

void QVVBXEEmulator::UpdateHistoryRecord() {
    QVVBXEXDLHistoryEntry& h = mHistoryCurrent;
    h.mEntryWord = (h.mEntryWord & ~(0xFu << 19)) | ((uint32)mOverlayMode << 19) | (mbMapEnabled ? 1u << 22 : 0);
    h.mAddressWord = (h.mAddressWord & (0xFFFFFull | (0xFFFFFull << 32))) | ((uint64)mOverlayStep << 20) |
                     ((uint64)mMapStep << 52);
    h.mOverlayHScroll = mOverlayHScroll;
    h.mOverlayVScroll = mOverlayVScroll;
    h.mOverlayAttr = mOverlayAttrByte;
    h.mOverlayPriority = mOverlayPriorityByte;
    // Packs the character base in 2 KB units, then four 5-bit fields; a cell width of 8 is stored
    // as 7 in bits 8-12.
    h.mMapWord = (mCharBase >> 11) | ((uint32)(mMapCellWidth - 1) << 8) | ((uint32)(mMapCellHeight - 1) << 13) |
                 ((uint32)mMapVScroll << 18) | ((uint32)mMapHScroll << 23);
}

void QVVBXEEmulator::EndScanline() {
    if (mpOutput) {
        const uint32 bk = BackgroundColor();
        std::fill(mpOutput + 888, mpOutput + 912, bk);
    }
    // Changes still waiting at the end of the line are applied before the queue is emptied; the
    // other order would lose them.
    ApplyQueuedChanges(~0u);
    mRegisterChangeCount = 0;
    mRegisterChangeNext = 0;
    mRegisterChanges.clear();

    if (mOverlayMode != kOvMode_Off) {
        if (mOverlayMode != kOvMode_Text || mXDLRepeat == 1 || mTextRow == 7)
            mOverlayAddr = (mOverlayAddr + mOverlayStep) & kLocalAddressMask;
    }

    if (mbMapEnabled) {
        mMapRow = (mMapRow + 1) & 0x1F;
        if (mMapRow == mMapCellHeight) {
            mMapRow = 0;
            mMapAddr = (mMapAddr + mMapStep) & kLocalAddressMask;
        }
    }
}

void QVVBXEEmulator::GetXDLHistory(QVVBXEXDLHistoryEntry* out) const {
    std::copy(std::begin(mHistory), std::end(mHistory), out);
}
