/*
 * Turns port B values into layer switches by table lookup. RebuildMappingTables works out one
 * 16-bit word for each of the 256 port B values from the hardware mode, memory mode and overrides;
 * SetBankRegister looks the word up and drives the layers from it. The Axlon bank shares the
 * window layer with port B, which takes precedence: SelectAxlonBank leaves the layer alone while a
 * port B window is on, and SetBankRegister gives it back afterwards. Init has to supply the memory
 * manager before a mapping can reach the layers.
 */
#include <machine/mmu.h>

#include <machine/machineconfig.h>
#include <machine/memorymanager.h>

namespace {

// Per memory mode: port B bits (active low) that give the CPU (c) and ANTIC (e) the window, the
// bank bits kept (f), the first bank index (g), the bits that name a bank in the debugger's
// addresses, and whether BASIC may be mapped while the window is on.
struct BankingMode {
    uint8 mCPUBits;
    uint8 mAnticBits;
    uint16 mBankMask;
    uint16 mFirstBank;
    uint8 mBankIdMask;
    bool mbBASICWithWindow;
};

// Indexed by memory mode, so the rows must stay in the order of the kQVMemoryMode values. First
// bank plus mask gives the highest index: 1088k reaches 4 + 63 = 67, so its buffer ends at 68 * 16
// KB = 1088 KB.
const BankingMode kBankingModes[kQVMemoryModeCount] = {
    {0x00, 0x00, 0x00, 0, 0x00, true},   // 48k
    {0x00, 0x00, 0x00, 0, 0x00, true},   // 52k
    {0x00, 0x00, 0x00, 0, 0x00, true},   // 64k
    {0x10, 0x20, 0x03, 20, 0x1C, true},  // 128k: buffer offsets 320-384 KB
    {0x10, 0x10, 0x0F, 20, 0x7C, true},  // 320k
    {0x10, 0x10, 0x1F, 4, 0x7E, false},  // 576k
    {0x10, 0x10, 0x3F, 4, 0xFE, false},  // 1088k
    {0x00, 0x00, 0x00, 0, 0x00, true},   // 16k
    {0x00, 0x00, 0x00, 0, 0x00, true},   // 8k
    {0x00, 0x00, 0x00, 0, 0x00, true},   // 24k
    {0x00, 0x00, 0x00, 0, 0x00, true},   // 32k
    {0x00, 0x00, 0x00, 0, 0x00, true},   // 40k
    {0x10, 0x20, 0x0F, 20, 0xDC, true},  // 320kcompy
    {0x10, 0x20, 0x1F, 4, 0xDE, false},  // 576kcompy
    {0x10, 0x10, 0x0F, 0, 0x7C, true},   // 256k: indexes 0-3 are main memory itself
};

constexpr uint32 kBankSize = 16384;

}  // namespace

// Deletes just the three layers created here; those given to InitMapping belong to the caller. The
// memory manager must still exist at this point.
QVMMUEmulator::~QVMMUEmulator() {
    if (mpMemoryManager) {
        mpMemoryManager->DeleteLayerPtr(&mpAxlonLowLayer);
        mpMemoryManager->DeleteLayerPtr(&mpAxlonHighLayer);
        mpMemoryManager->DeleteLayerPtr(&mpHighMemoryLayer);
    }
}

void QVMMUEmulator::InitMapping(int hardwareMode, int memoryMode, void* extendedMemory, QVMemoryLayer* extendedRAM,
                                QVMemoryLayer* selfTestROM, QVMemoryLayer* lowerKernelROM,
                                QVMemoryLayer* upperKernelROM, QVMemoryLayer* basicROM, QVMemoryLayer* gameROM,
                                QVMemoryLayer* hiddenRAM) {
    mHardwareMode = hardwareMode;
    mMemoryMode = memoryMode;
    mpExtendedMemory = (uint8*)extendedMemory;
    mpExtendedRAMLayer = extendedRAM;
    mpSelfTestLayer = selfTestROM;
    mpLowerKernelLayer = lowerKernelROM;
    mpUpperKernelLayer = upperKernelROM;
    mpBASICLayer = basicROM;
    mpGameLayer = gameROM;
    mpHiddenRAMLayer = hiddenRAM;
    mCPUBankOffset = 0;
    mAnticBankOffset = 0;
    // Comes last because the table depends on the modes and on whether the self-test and hidden
    // RAM layers exist.
    RebuildMappingTables();
}

void QVMMUEmulator::ShutdownMapping() {
    mpExtendedMemory = nullptr;
    mpExtendedRAMLayer = nullptr;
    mpSelfTestLayer = nullptr;
    mpLowerKernelLayer = nullptr;
    mpUpperKernelLayer = nullptr;
    mpBASICLayer = nullptr;
    mpGameLayer = nullptr;
    mpHiddenRAMLayer = nullptr;
    mCPUBankOffset = 0;
    mAnticBankOffset = 0;
}

void QVMMUEmulator::SetModeOverrides(int memoryMode, bool basicAvailable) {
    if (memoryMode == mMemoryModeOverride && basicAvailable == mbBASICOverride)
        return;
    mMemoryModeOverride = memoryMode;
    mbBASICOverride = basicAvailable;
    RebuildMappingTables();
}

void QVMMUEmulator::ClearModeOverrides() {
    if (mMemoryModeOverride < 0 && !mbBASICOverride)
        return;
    mMemoryModeOverride = -1;
    mbBASICOverride = false;
    RebuildMappingTables();
}

void QVMMUEmulator::RebuildMappingTables() {
    const int mode = mMemoryModeOverride >= 0 ? mMemoryModeOverride : mMemoryMode;
    // An unknown hardware mode gets no traits: no internal BASIC, and a kernel that port B can't
    // switch off.
    const uint8 traits = mHardwareMode >= 0 && mHardwareMode < kQVHardwareModeCount ? kQVHardwareModeTraits[mHardwareMode] : 0;

    if (mpAxlonLowLayer && mpMemoryManager)
        mpMemoryManager->EnableLayer(mpAxlonLowLayer, kQVMemoryAccessMode_W, mHardwareMode == kQVHardwareMode_800);

    const BankingMode& bm = kBankingModes[mode >= 0 && mode < kQVMemoryModeCount ? mode : 0];
    mBankIdMask = bm.mBankIdMask;
    const bool basicAvailable = (traits & kQVHardwareTrait_InternalBASIC) || mbBASICOverride;
    const bool xlOS = (traits & kQVHardwareTrait_XLOS) != 0;
    const bool compy = mode == kQVMemoryMode_320K_Compy || mode == kQVMemoryMode_576K_Compy;
    // In these modes port B bit 7 selects banks while the window is on.
    const bool bit7Bank = compy || mode == kQVMemoryMode_1088K;

    for (uint32 pb = 0; pb < 256; ++pb) {
        const uint32 npb = ~pb & 0xFF;
        const bool window = ((bm.mCPUBits | bm.mAnticBits) & npb) != 0;
        uint32 word = 0;
        if (window) {
            uint32 bank;
            if (compy)
                bank = ((npb >> 2) & 3) | ((npb >> 6) & 3) << 2 | ((npb >> 1) & 1) << 4;
            else if (mode == kQVMemoryMode_256K)
                bank = ((pb >> 2) & 3) | ((pb >> 5) & 3) << 2;
            else
                bank = ((npb >> 2) & 3) | ((npb >> 5) & 3) << 2 | ((npb >> 1) & 1) << 4 | ((npb >> 7) & 1) << 5;
            // Worked for 128k with port B $E3: npb is $1C, bit 4 gives the CPU the window, bits
            // 2-3 yield bank 3, and the index is 20 + 3 = 23, or buffer offset $5C000. The mask
            // drops the port bits that the mode does not use for banking.
            word = bm.mFirstBank + (bank & bm.mBankMask);
            if (bm.mCPUBits & npb)
                word |= kMapExtCPU;
            if (bm.mAnticBits & npb)
                word |= kMapExtANTIC;
        }

        // Self-test needs the kernel on (bit 0 high) and bit 7 low. Where bit 7 selects banks, a
        // low value must not lay the ROM over the open window.
        if ((pb & 0x01) && !(pb & 0x80) && mpSelfTestLayer && !(bit7Bank && window))
            word |= kMapSelfTest;
        // Bit 1 doubles as a bank bit in the modes that clear mbBASICWithWindow, so there an open
        // window keeps BASIC off whatever its value.
        const bool basic = !(pb & 0x02) && basicAvailable && (bm.mbBASICWithWindow || !window);
        if (basic)
            word |= kMapBASIC;
        if ((pb & 0x01) || !xlOS)
            word |= kMapKernel;
        if (mHardwareMode == kQVHardwareMode_XEGS && !(pb & 0x40) && !basic)
            word |= kMapGame;
        // Wants bits 0 and 7 low and bits 4 and 5 high: $30 and $7E match, $31 and $B0 do not.
        if (mpHiddenRAMLayer && (pb & 0xB1) == 0x30)
            word |= kMapHiddenRAM;
        mMappingTable[pb] = (uint16)word;
    }

    // Force the current port B value through again.
    const uint8 pb = mBankRegister;
    // Complementing both saved values defeats the two early returns in SetBankRegister, so layers
    // and hooks are updated even if the mapping comes out the same. The complement can't equal a
    // table word by chance: indexes stay at 67 or below, so bits 7 and 8 are clear in table words
    // and set here.
    mCurrentMapping = (uint16)~mCurrentMapping;
    mBankRegister = (uint8)~mBankRegister;
    SetBankRegister(pb);
}

void QVMMUEmulator::SetBankRegister(uint8 portB) {
    if (portB == mBankRegister)
        return;
    mBankRegister = portB;
    const uint16 word = mMappingTable[portB];
    if (word == mCurrentMapping)
        return;
    mCurrentMapping = word;
    if (!mpMemoryManager)
        return;
    QVMemoryManager& mm = *mpMemoryManager;

    const uint32 offset = (word & kMapBankMask) * kBankSize;
    const bool windowOn = (word & (kMapExtCPU | kMapExtANTIC)) != 0;
    if (mpExtendedRAMLayer) {
        if (windowOn) {
            // Banks in the first 64 KB are named by their offset. For the others, bits outside
            // mBankIdMask are forced to ones, so port B values that differ only in, say, the BASIC
            // bit share an address: in 128k both $E1 and $E3 give $70E34000.
            const uint32 addressSpace =
                offset < 0x10000 ? 0x40000000 + offset : 0x70004000 + ((((uint32)~mBankIdMask | portB) & 0xFF) << 16);
            mm.SetLayerMemoryAndAddressSpace(mpExtendedRAMLayer, mpExtendedMemory + offset, 0x40, 0x40, addressSpace);
        } else if (mAxlonBank) {
            // Port B has no claim on the window now, so the selected Axlon bank shows again.
            PointWindowAtAxlonBank();
        }
    }

    mCPUBankOffset = word & kMapExtCPU ? offset : 0;
    mAnticBankOffset = word & kMapExtANTIC ? offset : 0;

    if (mpExtendedRAMLayer) {
        // A selected Axlon bank opens the layer to CPU and ANTIC alike. Without one, each needs
        // its own port B bit, and with neither the layer has no access modes left.
        const uint8 modes = ((word & kMapExtCPU) || mAxlonBank ? kQVMemoryAccessMode_RW : 0) |
                            ((word & kMapExtANTIC) || mAxlonBank ? kQVMemoryAccessMode_A : 0);
        mm.SetLayerModes(mpExtendedRAMLayer, (QVMemoryAccessMode)modes);
    }

    const auto enable = [&](QVMemoryLayer* layer, bool on) {
        if (layer)
            mm.EnableLayer(layer, on);
    };
    enable(mpSelfTestLayer, word & kMapSelfTest);
    enable(mpLowerKernelLayer, word & kMapKernel);
    enable(mpUpperKernelLayer, word & kMapKernel);
    enable(mpBASICLayer, word & kMapBASIC);
    enable(mpGameLayer, word & kMapGame);
    enable(mpHiddenRAMLayer, word & kMapHiddenRAM);
    // The high control page lies in the kernel area, so it listens only while the kernel is
    // mapped; otherwise writes to $CFFx don't reach OnAxlonWrite.
    if (mpAxlonHighLayer)
        mm.EnableLayer(mpAxlonHighLayer, kQVMemoryAccessMode_W, (word & kMapKernel) != 0);

    // Hooks run last, so that one calling IsKernelROMMapped or looking at the layers finds the new
    // state complete.
    mROMMappingHooks.InvokeAll();
}

uint32 QVMMUEmulator::ExtBankToMemoryOffset(uint8 portB) const {
    const uint16 word = mMappingTable[portB];
    return word & (kMapExtCPU | kMapExtANTIC) ? (word & kMapBankMask) * kBankSize : 0x4000;
}

void QVMMUEmulator::GetMemoryMapState(QVMemoryMapState& state) const {
    const uint16 w = mCurrentMapping;
    state.mbKernelEnabled = (w & kMapKernel) != 0;
    state.mbBASICEnabled = (w & kMapBASIC) != 0;
    state.mbSelfTestEnabled = (w & kMapSelfTest) != 0;
    state.mbGameEnabled = (w & kMapGame) != 0;
    state.mbExtendedCPU = (w & kMapExtCPU) != 0;
    state.mbExtendedANTIC = (w & kMapExtANTIC) != 0;
    // Index 0 can mean no window or, in 256k, a real bank; the two extended flags tell which.
    state.mExtendedBank = w & kMapBankMask;
    state.mAxlonBank = mAxlonBank;
    state.mAxlonBankMask = mAxlonBankMask;
}

void QVMMUEmulator::AddROMMappingHook(const kqfunction<void()>* fn) {
    mROMMappingHooks.Add(fn);
    (*fn)();
}

void QVMMUEmulator::RemoveROMMappingHook(const kqfunction<void()>* fn) {
    mROMMappingHooks.Remove(fn);
}

// ---- Axlon RAM disk --------------------------------------------------------------------------

void QVMMUEmulator::SetAxlonMemory(uint8 bankBits, bool lowMirror, void* memory) {
    const uint8 mask = bankBits >= 8 ? 0xFF : (uint8)((1u << bankBits) - 1);
    if (mask == mAxlonBankMask && lowMirror == mbAxlonLowMirror && (uint8*)memory == mpAxlonMemory)
        return;
    if (!mpMemoryManager)
        return;
    QVMemoryManager& mm = *mpMemoryManager;
    mm.DeleteLayerPtr(&mpAxlonLowLayer);
    mm.DeleteLayerPtr(&mpAxlonHighLayer);

    mAxlonBankMask = mask;
    mbAxlonLowMirror = lowMirror;
    mpAxlonMemory = (uint8*)memory;
    mAxlonBank &= mask;

    if (bankBits) {
        QVMemoryHandlerTable t;
        t.mbPassWrites = true;
        t.mpThis = this;
        t.BindWriteHandler<&QVMMUEmulator::OnAxlonWrite>();
        if (lowMirror) {
            mpAxlonLowLayer = mm.CreateLayer(2, t, 0x0F, 1);
            mm.SetLayerName(mpAxlonLowLayer, "Axlon control (low mirror)");
            mm.EnableLayer(mpAxlonLowLayer, kQVMemoryAccessMode_W, true);
        }
        mpAxlonHighLayer = mm.CreateLayer(9, t, 0xCF, 1);
        mm.SetLayerName(mpAxlonHighLayer, "Axlon control (high mirror)");
        mm.EnableLayer(mpAxlonHighLayer, kQVMemoryAccessMode_W, true);
    }

    if (mAxlonBank && mpExtendedRAMLayer) {
        PointWindowAtAxlonBank();
        mm.EnableLayer(mpExtendedRAMLayer, true);
    }
    // The rebuild restores a port B window that the lines above may have covered, and settles
    // which control layers listen: the low one on the 800, the high one along with the kernel.
    if (mpExtendedMemory)
        RebuildMappingTables();
}

void QVMMUEmulator::SetAxlonBank(uint8 bank) {
    SelectAxlonBank(bank & mAxlonBankMask);
}

void QVMMUEmulator::PointWindowAtAxlonBank() {
    // Bank 0 means no Axlon bank, so bank 1 sits at offset 0 and bank 3 at $8000. Callers must
    // have checked that the bank isn't 0, which would give an address outside the buffer.
    mpMemoryManager->SetLayerMemory(mpExtendedRAMLayer, mpAxlonMemory + (mAxlonBank - 1) * kBankSize, 0x40, 0x40);
}

// A port B window, when one is in force, keeps the window layer.
void QVMMUEmulator::SelectAxlonBank(uint8 bank) {
    if (bank == mAxlonBank)
        return;
    mAxlonBank = bank;
    // The new bank is already remembered; SetBankRegister shows it once the port B window closes.
    if (!mpExtendedRAMLayer || !mpMemoryManager || (mCurrentMapping & (kMapExtCPU | kMapExtANTIC)))
        return;
    if (bank) {
        PointWindowAtAxlonBank();
        mpMemoryManager->EnableLayer(mpExtendedRAMLayer, true);
    } else {
        mpMemoryManager->EnableLayer(mpExtendedRAMLayer, false);
    }
}

// The board decodes address bits 4-11 all ones ($xFF0-$xFFF of its page); the write also
// reaches the memory below.
bool QVMMUEmulator::OnAxlonWrite(uint32 address, uint8 value) {
    // $CFF0 >> 4 ends in $FF and is accepted; $CFEF >> 4 ends in $FE and is not.
    if (((address >> 4) & 0xFF) == 0xFF)
        SelectAxlonBank(value & mAxlonBankMask);
    return false;
}

// ---- 65C816 linear RAM -------------------------------------------------------------------------

void QVMMUEmulator::SetHighMemory(uint32 banks, void* memory) {
    if (!mpMemoryManager)
        return;
    QVMemoryManager& mm = *mpMemoryManager;
    mm.DeleteLayerPtr(&mpHighMemoryLayer);
    if (banks) {
        // Page $100 is address $10000, the start of bank 1; a bank is 256 pages, or 64 KB.
        mpHighMemoryLayer = mm.CreateLayer(0, (const uint8*)memory, 0x100, banks * 256, false);
        mm.SetLayerFastBus(mpHighMemoryLayer, true);
        mm.SetLayerName(mpHighMemoryLayer, "65C816 linear RAM");
        mm.SetLayerModes(mpHighMemoryLayer, kQVMemoryAccessMode_RW);
    }
}
