#include <debugger/display/debugdisplay.h>

#include <chips/video/antic.h>
#include <chips/video/gtia.h>
#include <core/videodisplay.h>
#include <machine/memorymanager.h>

#include <algorithm>
#include <cstring>

namespace debugdisplay {

// Last row of a mode line, modes 2-15.
constexpr uint8 kModeEndTable[14] = {7, 9, 7, 15, 7, 15, 7, 3, 3, 1, 0, 1, 0, 0};
// Fetch width with horizontal scrolling, by playfield width (none, narrow, normal, wide).
constexpr uint8 kHScrollFetchTable[4] = {0, 2, 3, 3};
// Bytes per width step as a shift, modes 2-15.
constexpr uint8 kFetchModeTable[14] = {2, 2, 2, 2, 1, 1, 0, 0, 1, 1, 1, 2, 2, 2};
// First playfield fetch cycle: bitmap modes narrow/normal/wide, then character modes.
constexpr uint8 kFetchStartTable[6] = {28, 20, 12, 26, 18, 10};

// Image columns a row may reach: the row's storage, which runs 36 columns past the image.
constexpr int kRowColumns = QVDebugDisplay::kPitch - QVDebugDisplay::kDataOffset;

struct Colors {
    uint8 mBK;
    uint8 mPF[4];
    uint8 mPM[4];
};

// Draws one mode line row. Each source byte expands into its pixels, most significant first.
class RowPainter {
public:
    RowPainter(uint8* row, int x) : mpRow(row), mX(x) {}

    void Put(uint8 c, int width) {
        for (int i = 0; i < width; ++i, ++mX)
            if (mX >= 0 && mX < kRowColumns)
                mpRow[mX] = c;
    }

    // 8 one-bit pixels.
    void Bits(uint8 byte, uint8 set, uint8 clear, int width) {
        for (int b = 7; b >= 0; --b)
            Put((byte >> b) & 1 ? set : clear, width);
    }

    // 4 two-bit pixels through a 4-entry colour table.
    void Pairs(uint8 byte, const uint8 colors[4], int width) {
        for (int b = 6; b >= 0; b -= 2)
            Put(colors[(byte >> b) & 3], width);
    }

    void Skip(int columns) { mX += columns; }

private:
    uint8* mpRow;
    int mX;
};

}  // namespace debugdisplay

using namespace debugdisplay;

void QVDebugDisplay::Init(QVMemoryManager* memory, QVAnticEmulator* antic, QVGTIAEmulator* gtia,
                          IKQVideoDisplay* display) {
    mpMemMan = memory;
    mpAntic = antic;
    mpGTIA = gtia;
    mpDisplay = display;

    KQPixmapLayout layout{};
    layout.data = kDataOffset;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.pitch = kPitch;
    layout.format = kKQPixmapFormat_Pal8;
    mFrameBuffer.init(layout, 0);
    mFrameBuffer.palette = mPalette;
}

void QVDebugDisplay::Shutdown() {
    if (mpDisplay)
        mpDisplay->FlushBuffers();
    mpMemMan = nullptr;
    mpAntic = nullptr;
    mpGTIA = nullptr;
    mpDisplay = nullptr;
    KQPixmapBuffer empty;
    mFrameBuffer.swap(empty);
}

void QVDebugDisplay::Update() {
    if (!mpAntic || !mpGTIA || !mpMemMan || !mFrameBuffer.data)
        return;

    QVAnticRegisterState antic;
    mpAntic->GetRegisterState(antic);
    QVGTIARegisterState gtia;
    mpGTIA->GetRegisterState(gtia);

    Colors col;
    if (mPaletteMode == 1) {
        col = {0x00, {0x04, 0x08, 0x0C, 0x0F}, {0x18, 0x58, 0x78, 0xB8}};
    } else {
        col.mBK = gtia.mReg[0x1A];
        for (int i = 0; i < 4; ++i) {
            col.mPF[i] = gtia.mReg[0x16 + i];
            col.mPM[i] = gtia.mReg[0x12 + i];
        }
    }
    const uint8 prior = gtia.mReg[0x1B];
    const uint8 chactl = antic.mCHACTL;

    uint8* const base = (uint8*)mFrameBuffer.data;
    // The whole row storage, the bytes before the first pixel included.
    memset(base - kDataOffset, col.mBK, (size_t)kPitch * kHeight);

    // Colour tables of the two-bit modes.
    const uint8 pairs[4] = {col.mBK, col.mPF[0], col.mPF[1], col.mPF[2]};
    const uint8 pairsInverse[4] = {col.mBK, col.mPF[0], col.mPF[1], col.mPF[3]};
    const uint8 hiresSet = (uint8)((col.mPF[2] & 0xF0) | (col.mPF[1] & 0x0E));
    uint8 gtia10[16];
    for (int n = 0; n < 16; ++n)
        gtia10[n] = n < 4 ? col.mPM[n] : n < 8 ? col.mPF[n - 4] : n < 12 ? col.mBK : col.mPF[n - 12];

    const QVAnticEmulator::DLHistoryEntry* history = mpAntic->GetDLHistory();
    // A machine stopped between a line's instruction and its address bytes: that line is drawn
    // from the address it is about to load (the two bytes after the instruction, the list's
    // counter carrying within its 1 KB block), as ANTIC will draw it.
    const int pendingRow = mpAntic->IsPFAddressLoadPending() ? (int)mpAntic->GetBeamY() - 8 : -1;
    uint8 fetch[192];
    uint8 charset[1024];
    sint32 charsetPage = -1;  // the page the set was read from, with its size in bit 8
    bool prevScrolled = false;
    uint32 pfNext = (uint32)mPFAddrOverride;

    int h = 0;
    while (h < kHeight) {
        int y = h;
        while (y < kHeight && !(history[y + 8].mFlags & 0x80))
            ++y;
        if (y >= kHeight)
            break;
        h = y;
        const QVAnticEmulator::DLHistoryEntry& e = history[h + 8];
        const uint8 insn = e.mControl;
        const uint8 dmactl = e.mDMACTL;
        const int hscrol = e.mScroll & 15;
        const int vscrol = e.mScroll >> 4;
        const uint8 chbase = (uint8)((e.mFlags & 0x7F) << 1);
        uint32 pf = mPFAddrOverride >= 0 ? pfNext : e.mPFAddress;
        const int mode = insn & 15;
        if (h == pendingRow && mPFAddrOverride < 0 && mode >= 2 && (insn & 0x40)) {
            const uint16 dl = e.mDLAddress;
            const uint8 lo = mpMemMan->DebugAnticReadByte((uint16)((dl & 0xFC00) | ((dl + 1) & 0x3FF)));
            const uint8 hi = mpMemMan->DebugAnticReadByte((uint16)((dl & 0xFC00) | ((dl + 2) & 0x3FF)));
            pf = (uint32)(lo | (hi << 8));
        }

        if (mode == 1) {
            if (insn & 0x40)
                break;
            ++h;
            continue;
        }

        int first = 0;
        int last = mode ? kModeEndTable[mode - 2] : (insn >> 4) & 7;
        if (mode) {
            const bool scrolled = (insn & 0x20) != 0;
            if (scrolled && !prevScrolled)
                first = vscrol;
            else if (!scrolled && prevScrolled)
                last = vscrol;
            prevScrolled = scrolled;
        }
        const int width = dmactl & 3;
        if (!mode || !width) {
            h += ((last - first) & 15) + 1;
            continue;
        }

        const bool hscroll = (insn & 0x10) != 0;
        const int w = hscroll ? kHScrollFetchTable[width] : width;
        const int fetchMode = kFetchModeTable[mode - 2];
        const uint32 bytes = (uint32)(2 * w + 6) << fetchMode;
        // The fetch counter carries only within its 4 KB block.
        const uint32 inBlock = std::min<uint32>(bytes, 0x1000 - (pf & 0xFFF));
        mpMemMan->DebugAnticReadMemory(fetch, (uint16)pf, inBlock);
        if (inBlock < bytes)
            mpMemMan->DebugAnticReadMemory(fetch + inBlock, (uint16)(pf & 0xF000), bytes - inBlock);
        // Bytes due after the line's DMA window ends are never fetched. A byte whose fetch cycle
        // falls inside the window counts, so the count rounds up: a wide mode 8 line keeps all
        // 12 of its bytes (fetched at cycles 12, 20, ... 100).
        const int step = 3 - fetchMode;
        const uint32 dmaEnd =
            (uint32)(106 - kFetchStartTable[(mode < 8 ? 3 : 0) + w - 1] + (1 << step) - 1) >> step;
        if (dmaEnd < bytes)
            memset(fetch + dmaEnd, 0, bytes - dmaEnd);
        pfNext = (pf + bytes) & 0xFFFF;

        if (mode <= 7) {
            const bool small = mode >= 6;
            const sint32 page = small ? (chbase & 0xFE) | 0x100 : (chbase & 0xFC);
            if (page != charsetPage) {
                mpMemMan->DebugAnticReadMemory(charset, (uint16)((page & 0xFF) << 8), small ? 512 : 1024);
                charsetPage = page;
            }
        }

        const int x0 = 96 - 32 * w + (hscroll ? 2 * hscrol : 0);
        for (int r = first; r <= last && h < kHeight; ++r, ++h) {
            uint8* row = base + (size_t)h * kPitch;
            RowPainter paint(row, x0);
            int g = (mode == 5 || mode == 7 ? r >> 1 : r) & 7;
            if (chactl & 4)
                g ^= 7;
            switch (mode) {
                case 2:
                case 3:
                    for (uint32 i = 0; i < bytes; ++i) {
                        const uint8 c = fetch[i];
                        uint8 glyph = charset[(c & 0x7F) * 8 + g];
                        if (mode == 3) {
                            const bool descender = (c & 0x60) == 0x60;
                            if (descender ? r < 2 : r >= 8)
                                glyph = 0;
                        }
                        if (c & 0x80) {
                            if (chactl & 1)
                                glyph = 0;
                            if (chactl & 2)
                                glyph = ~glyph;
                        }
                        paint.Bits(glyph, hiresSet, col.mPF[2], 1);
                    }
                    break;
                case 4:
                case 5:
                    for (uint32 i = 0; i < bytes; ++i) {
                        const uint8 c = fetch[i];
                        paint.Pairs(charset[(c & 0x7F) * 8 + g], c & 0x80 ? pairsInverse : pairs, 2);
                    }
                    break;
                case 6:
                case 7:
                    for (uint32 i = 0; i < bytes; ++i) {
                        const uint8 c = fetch[i];
                        paint.Bits(charset[(c & 0x3F) * 8 + g], col.mPF[c >> 6], col.mBK, 2);
                    }
                    break;
                case 8:
                case 10:
                case 13:
                case 14: {
                    const int pw = mode == 8 ? 8 : mode == 10 ? 4 : 2;
                    for (uint32 i = 0; i < bytes; ++i)
                        paint.Pairs(fetch[i], pairs, pw);
                    break;
                }
                case 9:
                case 11:
                case 12: {
                    const int pw = mode == 9 ? 4 : 2;
                    for (uint32 i = 0; i < bytes; ++i)
                        paint.Bits(fetch[i], col.mPF[0], col.mBK, pw);
                    break;
                }
                case 15:
                    switch (prior >> 6) {
                        case 0:
                            for (uint32 i = 0; i < bytes; ++i)
                                paint.Bits(fetch[i], hiresSet, col.mPF[2], 1);
                            break;
                        case 1:
                            // GTIA ORs the background's luminance into the pixel's.
                            for (uint32 i = 0; i < bytes; ++i) {
                                paint.Put((uint8)(col.mBK | (fetch[i] >> 4)), 4);
                                paint.Put((uint8)(col.mBK | (fetch[i] & 15)), 4);
                            }
                            break;
                        case 2:
                            // The colour-register mode comes out of GTIA one colour clock late.
                            paint.Skip(2);
                            for (uint32 i = 0; i < bytes; ++i) {
                                paint.Put(gtia10[fetch[i] >> 4], 4);
                                paint.Put(gtia10[fetch[i] & 15], 4);
                            }
                            break;
                        default:
                            // The hue ORs with the background's; a zero pixel is the background's
                            // hue at luminance 0.
                            for (uint32 i = 0; i < bytes; ++i) {
                                for (const uint8 n : {(uint8)(fetch[i] >> 4), (uint8)(fetch[i] & 15)})
                                    paint.Put(n ? (uint8)((n << 4) | col.mBK) : (uint8)(col.mBK & 0xF0), 4);
                            }
                            break;
                    }
                    break;
                default:
                    break;
            }

            memset(row, col.mBK, 24);
            if (hscroll && w != width) {
                if (width == 2) {
                    memset(row, col.mBK, 32);
                    memset(row + 352, col.mBK, 32);
                } else if (width == 1) {
                    // The widened fetch reaches column 357 when HSCROL is 15; the narrow window
                    // ends at 319 whatever the scroll.
                    memset(row + 32, col.mBK, 32);
                    memset(row + 320, col.mBK, 64);
                }
            }
        }
    }

    mpGTIA->GetPalette(mPalette);
    if (mpDisplay)
        mpDisplay->SetSourcePersistent(true, mFrameBuffer, true, nullptr, nullptr);
}
