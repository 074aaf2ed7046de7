// The hooks the cartridge slot calls for its writable modes and the memory handlers of their
// special and control windows. Only the slot and its mode table include this.
#pragma once

#include <base/types.h>

class QVCartridgeEmulator;
class QVFlashEmulator;

// Holds no data of its own: every function is static and works on the emulator passed in, either
// by reference or as the void pointer of a memory handler. Read handlers return a byte value, or
// -1 for an access they don't claim; write handlers return true when they claim it.
struct QVFlashCartridgeHandlers {
    // ---- slot hooks ---------------------------------------------------------------------------
    // After the slot built its layers: the chips on the image and the special windows.
    static void Attach(QVCartridgeEmulator& e);
    static void Detach(QVCartridgeEmulator& e);
    // Call after Attach; without flash state it does nothing.
    static void ColdReset(QVCartridgeEmulator& e);
    // True when the mode's windows are mapped here rather than by the slot.
    static bool UpdateBanks(QVCartridgeEmulator& e);
    // Call whenever a bank or a chip's busy state changes, or reads may miss the chip's status. It
    // returns early without flash state or a memory manager.
    static void SyncWindows(QVCartridgeEmulator& e);
    static bool IsSIC(const QVCartridgeEmulator& e);
    static bool IsTheCart(const QVCartridgeEmulator& e);
    static bool IsTheCartLeftActive(const QVCartridgeEmulator& e);

    // ---- flash windows ------------------------------------------------------------------------
    static sint32 ReadByte_Flash(void* p, uint32 address);
    static sint32 DebugReadByte_Flash(void* p, uint32 address);
    // Unlike the debug read, this can start chip operations, mark the image dirty and change the
    // windows' access modes.
    static bool WriteByte_Flash(void* p, uint32 address, uint8 value);

    // ---- control registers --------------------------------------------------------------------
    static sint32 DebugReadByte_Unclaimed(void* p, uint32 address);
    static sint32 ReadByte_CCTL_MaxFlash128K(void* p, uint32 address);
    static sint32 DebugReadByte_CCTL_MaxFlash128K(void* p, uint32 address);
    static bool WriteByte_CCTL_MaxFlash128K(void* p, uint32 address, uint8 value);
    static sint32 ReadByte_CCTL_MaxFlashMyIDE(void* p, uint32 address);
    static sint32 DebugReadByte_CCTL_MaxFlashMyIDE(void* p, uint32 address);
    static bool WriteByte_CCTL_MaxFlashMyIDE(void* p, uint32 address, uint8 value);
    static sint32 ReadByte_CCTL_MaxFlash8Mb(void* p, uint32 address);
    static bool WriteByte_CCTL_MaxFlash8Mb(void* p, uint32 address, uint8 value);
    static sint32 ReadByte_CCTL_SIC(void* p, uint32 address);
    static bool WriteByte_CCTL_SIC(void* p, uint32 address, uint8 value);
    static sint32 ReadByte_CCTL_MegaCart3(void* p, uint32 address);
    static bool WriteByte_CCTL_MegaCart3(void* p, uint32 address, uint8 value);
    static sint32 ReadByte_CCTL_DCart(void* p, uint32 address);
    static sint32 DebugReadByte_CCTL_DCart(void* p, uint32 address);
    static bool WriteByte_CCTL_DCart(void* p, uint32 address, uint8 value);
    static bool WriteByte_CCTL_Corina(void* p, uint32 address, uint8 value);
    // Works only while bank 64 is selected, which WriteByte_CCTL_Corina sets.
    static bool WriteByte_CorinaEEPROM(void* p, uint32 address, uint8 value);
    static bool WriteByte_TelelinkRAM(void* p, uint32 address, uint8 value);
    static sint32 ReadByte_CCTL_Telelink(void* p, uint32 address);
    static bool WriteByte_CCTL_Telelink(void* p, uint32 address, uint8 value);
    static sint32 ReadByte_ProntoRAM(void* p, uint32 address);
    // Forces the upper nibble to ones before storing, so ReadByte_ProntoRAM can return the byte as
    // it is.
    static bool WriteByte_ProntoRAM(void* p, uint32 address, uint8 value);
    static sint32 ReadByte_CCTL_Pronto(void* p, uint32 address);
    // Saves the RAM into the image; ReadByte_CCTL_Pronto is its counterpart and loads it back.
    static bool WriteByte_CCTL_Pronto(void* p, uint32 address, uint8 value);
    static sint32 ReadByte_CCTL_RAMBOX(void* p, uint32 address);
    // Addresses below 0x80 set banks and return false; those from 0x80 up write RAM and return
    // true.
    static bool WriteByte_CCTL_RAMBOX(void* p, uint32 address, uint8 value);
    static sint32 ReadByte_CCTL_TheCart(void* p, uint32 address);
    static sint32 DebugReadByte_CCTL_TheCart(void* p, uint32 address);
    static bool WriteByte_CCTL_TheCart(void* p, uint32 address, uint8 value);

private:
    // Needs mpFlash to be set. On false, chip and offset may be unset, so callers must return
    // before using them.
    static bool Locate(QVCartridgeEmulator& e, uint32 address, QVFlashEmulator*& chip, uint32& offset);
    // Call only when the chip's WriteByte returned true.
    static void AfterChipWrite(QVCartridgeEmulator& e, QVFlashEmulator& chip);
    static bool IsChipBusy(const QVCartridgeEmulator& e);
    static void MarkDirty(QVCartridgeEmulator& e);
    static void PulseWrite(QVCartridgeEmulator& e);
    // A bank of -1 means the cartridge is switched off.
    static void SetBank(QVCartridgeEmulator& e, sint32 bank);
    // Shared by the normal and debug reads; debug prevents the window sync and uses the chip's
    // debug read.
    static sint32 DCartRead(void* p, uint32 address, bool debug);
    static void ReloadTelelink(QVCartridgeEmulator& e);

    // The!Cart
    static void TheCartColdReset(QVCartridgeEmulator& e);
    static void RebuildTheCartTable(QVCartridgeEmulator& e);
    static void RecomputeTheCart(QVCartridgeEmulator& e);
    static void MapTheCartWindows(QVCartridgeEmulator& e);
    // SyncWindows passes true for the first special window and false for the second.
    static bool TheCartWriteEnabled(const QVCartridgeEmulator& e, bool primaryWindow);
    static bool DecodeTheCart(QVCartridgeEmulator& e, uint32 address, uint8 value);
};
