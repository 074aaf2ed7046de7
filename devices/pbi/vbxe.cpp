/*
 * Holds the register file of the video board and maps its local memory into the CPU's address
 * space. Accesses arrive through the static handlers, ReadControl and WriteControl decode the low
 * address byte, and changes to the MEMAC registers end in UpdateMemoryMaps, which repoints the
 * window layers. InitMemoryMaps only creates the window layers over a dummy page, so
 * UpdateMemoryMaps must follow it each time. A cold reset ends in the warm reset, which a write to
 * the GTIA page can also trigger.
 */
#include <devices/pbi/vbxe.h>

#include <machine/irqcontroller.h>
#include <machine/memorymanager.h>

#include <algorithm>
#include <cstring>

namespace {

// Window A's size in pages, its local-offset mask and its bank mask, by MEMAC_CONTROL bits 0-1.
constexpr uint32 kVBXEWindowAPages[4] = {16, 32, 64, 128};
// Each mask aligns the offset to the window's own size and drops bit 19, which bank bit 7, the
// enable bit, would otherwise set.
constexpr uint32 kVBXEWindowAAddrMask[4] = {0x7F000, 0x7E000, 0x7C000, 0x78000};
// The same masks in 4 KB units ($7E000 >> 12 = $7E); TryMapCPUAddressToLocal uses these, so both
// tables must change together.
constexpr uint8 kVBXEWindowABankMask[4] = {0x7F, 0x7E, 0x7C, 0x78};

constexpr int kVBXEPriorityMemacA = 5;
constexpr int kVBXEPriorityMemacB = 4;
constexpr int kVBXEPriorityRegisters = 57;

constexpr uint8 kVBXECoreVersion = 0x10;

uint8 VBXESwapNibbles(uint8 v) {
    return (uint8)((v << 4) | (v >> 4));
}

}  // namespace

QVVBXEEmulator::QVVBXEEmulator() {
    InitPriorityTables();
}

QVVBXEEmulator::~QVVBXEEmulator() {
    Shutdown();
}

void QVVBXEEmulator::Init(QVIRQController* irq, QVMemoryManager* memory, QVScheduler* scheduler) {
    mpIRQ = irq;
    mpMemMan = memory;
    mpScheduler = scheduler;
    ColdReset();
}

void QVVBXEEmulator::Shutdown() {
    // The blitter stops while the scheduler is still known, and the layers go while the memory
    // manager is.
    StopBlitter();
    mpScheduler = nullptr;
    ShutdownMemoryMaps();
    mpMemMan = nullptr;
}

void QVVBXEEmulator::Set5200Mode(bool enabled) {
    mb5200Mode = enabled;
    if (mpMemMan) {
        // The GTIA layer's span is fixed when it is created, so a mode change has to rebuild the
        // layers. Without a memory manager only the flag is kept, and ColdReset builds from it
        // later.
        InitMemoryMaps();
        UpdateMemoryMaps();
    }
}

void QVVBXEEmulator::SetRegisterBase(uint8 page) {
    if (page == mRegisterPage)
        return;
    mRegisterPage = page;
    if (mpMemMan) {
        InitMemoryMaps();
        UpdateMemoryMaps();
    }
}

uint32 QVVBXEEmulator::GetVersion() const {
    return 100 + 10 * (mVersion >> 4) + (mVersion & 15);
}

void QVVBXEEmulator::SetVersion(uint32 version) {
    // Rounds down to a known version: 125 becomes $24, and anything below 124 becomes $20.
    mVersion = version >= 126 ? 0x26 : version >= 124 ? 0x24 : 0x20;
    mbVersion126 = version >= 126;
}

void QVVBXEEmulator::ColdReset() {
    std::memcpy(mPalettes[0], mDefaultPalette, sizeof mDefaultPalette);
    std::memset(mPalettes[1], 0, sizeof mPalettes[0] * 3);
    mbPaletteWritten = false;
    RecorrectPalettes();

    mPSEL = 0;
    mCSEL = 0;
    mMemacBControl = 0;
    mMemacControl = 0;
    mMemacBankSel = 0;
    mXDLBaseAddr = 0;
    mXDLAddr = 0;
    mbXDLEnabled = false;
    mbXDLActive = false;
    mbTransparency = true;
    mbTrans15 = false;
    // $FF is what a register written with 0 is stored as, the complement of its swapped nibbles.
    std::memset(mPriority, 0xFF, sizeof mPriority);
    mColMask = 0;
    mColDetect = 0;
    mBlitListAddr = 0;
    mBlitListFetchAddr = 0;
    mScratchLatch = 0;
    mbXColor = false;
    mOverlayAddr = 0;
    mOverlayStep = 0;
    mOverlayPriority = 0xFF;
    mOverlayPriorityByte = 0x00;
    mPlayfieldPalette = 0;
    mOverlayPalette = 1;
    mMapCellWidth = 8;
    mMapCellHeight = 8;
    mMapHScroll = 0;
    mMapRow = 0;
    mCharBase = 0;
    mbMapEnabled = false;
    mBlitCycleBudget = 0;

    if (mpMemMan)
        InitMemoryMaps();
    DoWarmReset();
}

void QVVBXEEmulator::WarmReset() {
    DoWarmReset();
}

void QVVBXEEmulator::DoWarmReset() {
    mbXDLEnabled = false;
    mbXColor = false;
    UpdateColorTable();
    mbTransparency = true;
    mbTrans15 = false;
    // Only the enable bits of the windows go; base, size and bank survive, so setting the bits
    // again brings back the same mapping.
    mMemacControl &= ~0x0C;
    mMemacBankSel &= ~0x80;
    mMemacBControl &= ~0xC0;
    StopBlitter();
    mBlitCollisionCode = 0;
    mBlitCycleBudget = 0;
    mbXDLActive = false;
    mOverlayWidth = kOvWidth_Normal;
    mOverlayMode = kOvMode_Off;
    // Must precede clearing mbIRQEnabled: ClearIRQ releases the line only while the interrupt is
    // enabled, so in the other order it would stay asserted.
    ClearIRQ();
    mbIRQEnabled = false;
    UpdateMemoryMaps();
}

void QVVBXEEmulator::ClearIRQ() {
    if (!mbIRQStatus)
        return;
    mbIRQStatus = false;
    if (mbIRQEnabled && mpIRQ)
        mpIRQ->Negate(kIRQMask, true);
}

void QVVBXEEmulator::InitMemoryMaps() {
    // Old layers go first, so repeated calls do not pile up duplicates.
    ShutdownMemoryMaps();
    if (!mpMemMan)
        return;

    mpLayerMemacA = mpMemMan->CreateLayer(kVBXEPriorityMemacA, mDummyPage, 0xD8, 16, false);
    mpMemMan->SetLayerName(mpLayerMemacA, "VBXE MEMAC A");
    mpLayerMemacB = mpMemMan->CreateLayer(kVBXEPriorityMemacB, mDummyPage, 0x40, 0x40, false);
    mpMemMan->SetLayerName(mpLayerMemacB, "VBXE MEMAC B");

    QVMemoryHandlerTable gtia;
    gtia.mpThis = this;
    gtia.mbPassReads = true;
    gtia.mbPassAnticReads = true;
    gtia.mbPassWrites = true;
    gtia.mpWriteHandler = &StaticGTIAWrite;
    if (mb5200Mode)
        mpLayerGTIA = mpMemMan->CreateLayer(kVBXEPriorityRegisters, gtia, 0xC0, 16);
    else
        mpLayerGTIA = mpMemMan->CreateLayer(kVBXEPriorityRegisters, gtia, 0xD0, 1);
    mpMemMan->SetLayerName(mpLayerGTIA, "VBXE GTIA Overlay");
    mpMemMan->EnableLayer(mpLayerGTIA, kQVMemoryAccessMode_W, true);

    if (mRegisterPage) {
        QVMemoryHandlerTable regs;
        regs.mpThis = this;
        regs.mbPassReads = true;
        regs.mbPassAnticReads = true;
        regs.mbPassWrites = true;
        regs.mpDebugReadHandler = &StaticReadControl;
        regs.mpReadHandler = &StaticReadControl;
        regs.mpWriteHandler = &StaticWriteControl;
        mpLayerRegisters = mpMemMan->CreateLayer(kVBXEPriorityRegisters, regs, mRegisterPage, 1);
        mpMemMan->SetLayerName(mpLayerRegisters, "VBXE Control Registers");
        mpMemMan->EnableLayer(mpLayerRegisters, kQVMemoryAccessMode_ARW, true);
    }
}

void QVVBXEEmulator::ShutdownMemoryMaps() {
    if (!mpMemMan)
        return;
    mpMemMan->DeleteLayerPtr(&mpLayerGTIA);
    mpMemMan->DeleteLayerPtr(&mpLayerRegisters);
    mpMemMan->DeleteLayerPtr(&mpLayerMemacA);
    mpMemMan->DeleteLayerPtr(&mpLayerMemacB);
}

void QVVBXEEmulator::UpdateMemoryMaps() {
    UpdateWindowA();
    UpdateWindowB();
}

void QVVBXEEmulator::UpdateWindowA() {
    if (!mpMemMan || !mpLayerMemacA)
        return;

    if (mb5200Mode) {
        if (!mpMemory) {
            mpMemMan->SetLayerModes(mpLayerMemacA, kQVMemoryAccessMode_0);
            return;
        }
        // No enable bits are tested in this mode: the window is open whenever there is memory, and
        // the largest bank, $7F, ends exactly at the 512 KB limit.
        const uint32 offset = (mMemacBankSel & 0x7F) * 4096u;
        mpMemMan->SetLayerMemory(mpLayerMemacA, mpMemory + offset, 0xD8, 16);
        mpMemMan->SetLayerModes(mpLayerMemacA, kQVMemoryAccessMode_ARW);
        return;
    }

    if (!mpMemory || !(mMemacBankSel & 0x80) || !(mMemacControl & 0x0C)) {
        mpMemMan->SetLayerModes(mpLayerMemacA, kQVMemoryAccessMode_0);
        return;
    }

    const uint32 size = mMemacControl & 3;
    const uint32 firstPage = mMemacControl & 0xF0;
    // Stops the window at the top of the address space: control $FF asks for 128 pages from page
    // $F0 and gets 16.
    const uint32 pageCount = std::min(kVBXEWindowAPages[size], 256 - firstPage);
    const uint32 offset = (mMemacBankSel * 4096u) & kVBXEWindowAAddrMask[size];
    // Bit 3 opens the window to the CPU and bit 2 to ANTIC, independently, so the two can see
    // different memory at the same address.
    uint8 modes = 0;
    if (mMemacControl & 0x08)
        modes |= kQVMemoryAccessMode_RW;
    if (mMemacControl & 0x04)
        modes |= kQVMemoryAccessMode_A;
    mpMemMan->SetLayerMemory(mpLayerMemacA, mpMemory + offset, firstPage, pageCount);
    mpMemMan->SetLayerModes(mpLayerMemacA, (QVMemoryAccessMode)modes);
}

void QVVBXEEmulator::UpdateWindowB() {
    if (!mpMemMan || !mpLayerMemacB)
        return;

    // Below $40 both enable bits are clear.
    if (mb5200Mode || !mpMemory || mMemacBControl < 0x40) {
        mpMemMan->SetLayerModes(mpLayerMemacB, kQVMemoryAccessMode_0);
        return;
    }

    uint8 modes = 0;
    if (mMemacBControl & 0x80)
        modes |= kQVMemoryAccessMode_RW;
    if (mMemacBControl & 0x40)
        modes |= kQVMemoryAccessMode_A;
    // Five bits pick one of 32 banks of 16 KB, 512 KB in all.
    const uint32 offset = (mMemacBControl & 0x1F) * 16384u;
    mpMemMan->SetLayerMemory(mpLayerMemacB, mpMemory + offset, 0x40, 0x40);
    mpMemMan->SetLayerModes(mpLayerMemacB, (QVMemoryAccessMode)modes);
}

sint32 QVVBXEEmulator::ReadControl(uint8 offset) const {
    if (offset >= 0xC0)
        return mScratchLatch;

    switch (offset) {
        case 0x40:
            return kVBXECoreVersion;
        case 0x41:
            // Bit 7 flags shared memory, so version $26 reads as $A6 with it.
            return mVersion | (mbSharedMemory && mVersion >= 0x21 ? 0x80 : 0);
        case 0x4A:
            return VBXESwapNibbles(mColDetect);
        case 0x50:
            return mBlitCollisionCode;
        case 0x53:
            // Stopping reads as 2, the value of running, so a program sees the blitter busy until
            // the stop time has passed.
            return mBlitterState == kBlitState_Stopping ? 2 : mBlitterState;
        case 0x54:
            return mbIRQStatus ? 1 : 0;
        case 0x5E:
            return mMemacControl;
        case 0x5F:
            return mMemacBankSel;
        default:
            return -1;
    }
}

void QVVBXEEmulator::WritePaletteComponent(uint32 shift, uint8 value) {
    // Seven bits count; bit 7 is repeated in bit 0 so that the scale still runs from $00 to $FF:
    // $FE gives $FF, $7F gives $7E.
    const uint32 c = (uint32)((value & 0xFE) | (value >> 7));
    uint32& entry = mPalettes[mPSEL][mCSEL];
    entry = (entry & ~(0xFFu << shift)) | (c << shift);
    RecorrectEntry(mPSEL, mCSEL);
    mbPaletteWritten = true;
}

void QVVBXEEmulator::WriteControl(uint8 offset, uint8 value) {
    // Every offset from $C0 up is the same latch, and only three bits are kept.
    if (offset >= 0xC0) {
        mScratchLatch = value & 7;
        return;
    }

    switch (offset) {
        case 0x40:
            mbXDLEnabled = (value & 0x01) != 0;
            mbXColor = (value & 0x02) != 0;
            mbTransparency = (value & 0x04) == 0;
            mbTrans15 = (value & 0x08) != 0;
            UpdateColorTable();
            break;
        case 0x41:
            // Three writes build the 19-bit address, each replacing only its own part: $12, $34
            // and $05 give $53412. mBlitListAddr works the same way.
            mXDLBaseAddr = (mXDLBaseAddr & 0x7FF00) | value;
            break;
        case 0x42:
            mXDLBaseAddr = (mXDLBaseAddr & 0x700FF) | ((uint32)value << 8);
            break;
        case 0x43:
            mXDLBaseAddr = (mXDLBaseAddr & 0x0FFFF) | ((uint32)(value & 7) << 16);
            break;
        case 0x44:
            mCSEL = value;
            break;
        case 0x45:
            mPSEL = value & 3;
            break;
        case 0x46:
            WritePaletteComponent(16, value);
            break;
        case 0x47:
            WritePaletteComponent(8, value);
            break;
        case 0x48:
            WritePaletteComponent(0, value);
            // Blue comes last: it completes the entry and moves on. The 8-bit index wraps from 255
            // to 0 within the same palette.
            ++mCSEL;
            break;
        case 0x49:
            mColMask = value;
            break;
        case 0x4A:
            mColDetect = 0;
            break;
        case 0x50:
            mBlitListAddr = (mBlitListAddr & 0x7FF00) | value;
            break;
        case 0x51:
            mBlitListAddr = (mBlitListAddr & 0x700FF) | ((uint32)value << 8);
            break;
        case 0x52:
            mBlitListAddr = (mBlitListAddr & 0x0FFFF) | ((uint32)(value & 7) << 16);
            break;
        case 0x53:
            WriteBlitterStart(value);
            break;
        case 0x54:
            // Any write acknowledges the interrupt, whatever the value. It must come before the
            // new enable bit is stored, since ClearIRQ looks at the old one to know whether the
            // line is asserted.
            ClearIRQ();
            mbIRQEnabled = (value & 0x01) != 0;
            break;
        case 0x55:
        case 0x56:
        case 0x57:
        case 0x58:
            // $12 is stored as the complement of $21, $DE.
            mPriority[offset - 0x55] = (uint8)~VBXESwapNibbles(value);
            break;
        case 0x5D:
            if (mMemacBControl != value) {
                mMemacBControl = value;
                UpdateMemoryMaps();
            }
            break;
        case 0x5E:
            if (mMemacControl != value) {
                mMemacControl = value;
                UpdateMemoryMaps();
            }
            break;
        case 0x5F:
            if (mMemacBankSel != value) {
                mMemacBankSel = value;
                UpdateMemoryMaps();
            }
            break;
        default:
            break;
    }
}

sint32 QVVBXEEmulator::StaticReadControl(void* thisPtr, uint32 address) {
    return static_cast<const QVVBXEEmulator*>(thisPtr)->ReadControl((uint8)address);
}

bool QVVBXEEmulator::StaticWriteControl(void* thisPtr, uint32 address, uint8 value) {
    static_cast<QVVBXEEmulator*>(thisPtr)->WriteControl((uint8)address, value);
    return false;
}

bool QVVBXEEmulator::StaticGTIAWrite(void* thisPtr, uint32 address, uint8 /*value*/) {
    // Every hooked address with bit 7 set resets, such as $D080; in a 5200 that holds in each of
    // the 16 hooked pages. The value plays no part.
    if (address & 0x80)
        static_cast<QVVBXEEmulator*>(thisPtr)->DoWarmReset();
    return false;
}

sint32 QVVBXEEmulator::TryMapCPUAddressToLocal(uint16 address) const {
    if (mb5200Mode) {
        if (address >= 0xD800 && address < 0xE800)
            return (sint32)((address - 0xD800u) + (mMemacBankSel & 0x7Fu) * 4096u);
        return -1;
    }

    // Window A is tested first, so it wins where the two overlap. Only CPU access counts, so a
    // window open to ANTIC alone is not found. With control $89 and bank $85, address $9234 gives
    // $1234 + $04 * $1000 = $5234.
    if ((mMemacBankSel & 0x80) && (mMemacControl & 0x08)) {
        const uint32 size = mMemacControl & 3;
        const uint32 start = (mMemacControl & 0xF0u) * 256u;
        // Clipped at $10000, as UpdateWindowA does in pages.
        const uint32 end = std::min<uint32>(start + (4096u << size), 0x10000);
        if (address >= start && address < end)
            return (sint32)((address - start) + (mMemacBankSel & kVBXEWindowABankMask[size]) * 4096u);
    }

    if (address >= 0x4000 && address < 0x8000 && (mMemacBControl & 0x80))
        return (sint32)((address - 0x4000u) + (mMemacBControl & 0x1Fu) * 16384u);

    return -1;
}

uint32 QVVBXEEmulator::GetRawPaletteAndSEL(uint32* out) const {
    // The caller's array must have room for all 1024 entries.
    std::memcpy(out, mPalettes, sizeof mPalettes);
    return mPSEL * 256u + mCSEL;
}
