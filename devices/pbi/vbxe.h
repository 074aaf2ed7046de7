// The core of the VBXE video board (FX core): 512 KB of local video memory, the 32 control
// registers in the I/O area, the two MEMAC windows through which the CPU and ANTIC see local
// memory, and the hook on the GTIA page through which the board notices a reset write.
//
// The local memory block is not owned here: the device allocates it, or hands over the
// machine's shared block. Every local address is 19 bits wide and wraps at $80000.
#pragma once

#include <base/types.h>

class QVIRQController;
class QVMemoryLayer;
class QVMemoryManager;
class QVScheduler;

class QVVBXEEmulator {
public:
    static constexpr uint32 kLocalMemorySize = 0x80000;
    static constexpr uint32 kLocalAddressMask = kLocalMemorySize - 1;
    // The IRQ line bit of the blitter-done interrupt.
    static constexpr uint32 kIRQMask = 0x02;

    QVVBXEEmulator();
    ~QVVBXEEmulator();

    QVVBXEEmulator(const QVVBXEEmulator&) = delete;
    QVVBXEEmulator& operator=(const QVVBXEEmulator&) = delete;

    // Stores the services and cold-resets the board.
    void Init(QVIRQController* irq, QVMemoryManager* memory, QVScheduler* scheduler);
    void Shutdown();

    void SetMemory(void* memory) { mpMemory = static_cast<uint8*>(memory); }
    uint8* GetMemory() const { return mpMemory; }

    // The local memory is the machine's shared block: MINOR_REVISION reports it from $21 on.
    void SetSharedMemoryMode(bool shared) { mbSharedMemory = shared; }
    bool IsSharedMemoryMode() const { return mbSharedMemory; }

    // In a 5200 window A is fixed at $D800-$E7FF and the GTIA hook covers $C000-$CFFF.
    void Set5200Mode(bool enabled);
    bool Is5200Mode() const { return mb5200Mode; }

    // Page of the control registers: $D6, $D7, or 0 for none.
    void SetRegisterBase(uint8 page);
    uint8 GetRegisterBase() const { return mRegisterPage; }

    // 120, 124 or 126 (FX 1.20 ...).
    uint32 GetVersion() const;
    void SetVersion(uint32 version);

    void ColdReset();
    void WarmReset();

    void InitMemoryMaps();
    void ShutdownMemoryMaps();
    void UpdateMemoryMaps();

    // The register file, by the low byte of the CPU address. A negative read is not answered.
    sint32 ReadControl(uint8 offset) const;
    void WriteControl(uint8 offset, uint8 value);

    // Handler-table wrappers: reads are free of side effects and serve debug reads too; writes
    // are never consumed, so the layers below still see them.
    static sint32 StaticReadControl(void* thisPtr, uint32 address);
    static bool StaticWriteControl(void* thisPtr, uint32 address, uint8 value);
    static bool StaticGTIAWrite(void* thisPtr, uint32 address, uint8 value);

    // The local address a CPU address reaches through the windows, or -1.
    sint32 TryMapCPUAddressToLocal(uint16 address) const;

    // Palettes: 4 x 256 entries of $RRGGBB. Returns PSEL * 256 + CSEL.
    uint32 GetRawPaletteAndSEL(uint32* out) const;
    // GTIA's palette: copied into palette 0 while no program has written a palette entry.
    void SetDefaultPalette(const uint32* palette);

    // Register-file state, for the renderers and the debugger.
    bool IsXDLEnabled() const { return mbXDLEnabled; }
    bool IsXColorEnabled() const { return mbXColor; }
    bool IsTransparencyEnabled() const { return mbTransparency; }
    bool IsTrans15Enabled() const { return mbTrans15; }
    uint32 GetXDLBaseAddress() const { return mXDLBaseAddr; }
    uint32 GetBlitListAddress() const { return mBlitListAddr; }
    uint8 GetColMask() const { return mColMask; }
    bool IsIRQEnabled() const { return mbIRQEnabled; }
    bool IsIRQPending() const { return mbIRQStatus; }
    // Priority register n (0-3) as the board keeps it: the nibble-swapped complement.
    uint8 GetPriorityRegister(uint32 n) const { return mPriority[n & 3]; }
    uint8 GetMemacControl() const { return mMemacControl; }
    uint8 GetMemacBankSel() const { return mMemacBankSel; }
    uint8 GetMemacBControl() const { return mMemacBControl; }

    // Collision bits found by the overlay, in the board's internal (nibble-swapped) order.
    void AddCollisions(uint8 internalBits) { mColDetect |= internalBits; }

private:
    void DoWarmReset();
    void UpdateWindowA();
    void UpdateWindowB();
    void WritePaletteComponent(uint32 shift, uint8 value);
    void ClearIRQ();

    uint8* mpMemory = nullptr;
    QVIRQController* mpIRQ = nullptr;
    QVMemoryManager* mpMemMan = nullptr;
    QVScheduler* mpScheduler = nullptr;

    QVMemoryLayer* mpLayerMemacA = nullptr;
    QVMemoryLayer* mpLayerMemacB = nullptr;
    QVMemoryLayer* mpLayerGTIA = nullptr;
    QVMemoryLayer* mpLayerRegisters = nullptr;

    bool mb5200Mode = false;
    bool mbSharedMemory = false;
    uint8 mVersion = 0x26;
    bool mbVersion126 = true;
    uint8 mRegisterPage = 0;

    bool mbXDLEnabled = false;
    bool mbXDLActive = false;
    bool mbXColor = false;
    bool mbTransparency = true;
    bool mbTrans15 = false;
    uint32 mXDLBaseAddr = 0;
    uint32 mXDLAddr = 0;
    uint8 mCSEL = 0;
    uint8 mPSEL = 0;
    uint8 mColMask = 0;
    uint8 mColDetect = 0;
    uint32 mBlitListAddr = 0;
    uint32 mBlitListFetchAddr = 0;
    bool mbIRQEnabled = false;
    bool mbIRQStatus = false;
    uint8 mPriority[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint8 mMemacControl = 0;
    uint8 mMemacBankSel = 0;
    uint8 mMemacBControl = 0;
    uint8 mScratchLatch = 0;

    // Blitter state as the register file sees it.
    uint8 mBlitterBusy = 0;
    uint8 mBlitCollisionCode = 0;
    uint32 mBlitPendingCycles = 0;

    bool mbPaletteWritten = false;
    uint32 mPalettes[4][256] = {};
    uint32 mDefaultPalette[256] = {};

    // Placeholder page that the direct layers point at until a window is mapped.
    uint8 mDummyPage[256] = {};
};
