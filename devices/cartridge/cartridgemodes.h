// The per-mode records of the cartridge banking modes: bank register limits, the windows a
// mode maps and the handlers of its special and control windows. The cartridge slot builds
// its memory layers from them; the mode numbers themselves are the image code's.
#pragma once

#include <base/types.h>
#include <machine/memorymanager.h>
#include <media/cart/cartridgemode.h>

struct QVCartridgeModeRecord {
    using ReadHandler = QVMemoryHandlerTable::ReadHandler;
    using WriteHandler = QVMemoryHandlerTable::WriteHandler;

    // Always shows the same bytes; page count 0 = absent; a page mask other than $FF repeats
    // the window every mask + 1 pages.
    struct FixedWindow {
        uint8 mFirstPage;
        uint8 mPageCount;
        uint8 mPageMask;
        uint32 mImageOffset;
    };
    // Driven by bank register 1.
    struct VariableWindow {
        uint8 mReserved;
        uint8 mFirstPage;
        uint8 mPageCount;
        uint8 mPageMask;
    };
    // Driven by bank register 2; page count 0 = absent.
    struct VariableWindow2 {
        uint32 mFirstPage;
        uint32 mPageCount;
    };
    struct SpecialWindow {
        uint8 mFirstPage;
        uint8 mPageCount;
        ReadHandler mpDebugRead;
        ReadHandler mpRead;
        WriteHandler mpWrite;
    };
    // Page $D5.
    struct ControlWindow {
        uint8 mbPresent;
        uint8 mbReadsDecoded;  // CPU and ANTIC reads
        uint8 mbWritesDecoded;
        ReadHandler mpDebugRead;
        ReadHandler mpRead;
        WriteHandler mpWrite;
    };

    sint32 mInitialBank;   // -1: window off
    sint32 mInitialBank2;
    sint32 mBankMin;       // limits a snapshot is clamped to; -1 allows the off state
    sint32 mBankMax;
    sint32 mBank2Min;
    sint32 mBank2Max;
    FixedWindow mFixed1;
    FixedWindow mFixed2;
    VariableWindow mVariable1;
    VariableWindow2 mVariable2;
    SpecialWindow mSpecial;
    ControlWindow mControl;
    uint32 mRAMSize;
    uint8 mRAMFill;
    uint8 mbBASICDisableForbidden;
};

inline constexpr uint32 kQVCartridgeModeCount = kQVCartridgeMode_Last + 1;

// Indexed by mode; record 0 stands for no cartridge.
extern const QVCartridgeModeRecord kQVCartridgeModeTable[kQVCartridgeModeCount];

// The name shown for a mode; "" outside 1-106.
const wchar_t* QVGetCartridgeModeName(sint32 mode);

// A 5200 mode fits the 5200 (hardware mode 2), any other mode any other hardware.
bool QVIsCartridgeModeHWCompatible(sint32 mode, int hardwareMode);

// The debugger's address of the banked cartridge space: space 8, bank in bits 16-23.
constexpr uint32 QVCartridgeBankedAddressSpace(sint32 bank) {
    return 0x8000A000u + (uint32)bank * 0x10000u;
}

// The handlers of the Bounty Bob cartridges' second group of hotspots (modes 24, 34, 78),
// whose window lies 4K above the record's special window.
void QVSetCartridgeSecondHotspotHandlers(sint32 mode, QVMemoryHandlerTable& table);
