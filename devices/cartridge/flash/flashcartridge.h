// The writable cartridges: flash chips programmed in place through the bank windows (MaxFlash,
// SIC!, SIC+, MegaCart (3), J(atari)Cart, DCart), the Corina EEPROM area, the 4-bit RAM of the
// Telelink II and the Pronto, the JRC RAMBOX's RAM, and The!Cart. The slot keeps the state here;
// every chip works on the image bytes, so whatever the cartridge software writes is saved with
// the image.
#pragma once

#include <base/types.h>
#include <devices/drives/chips/eeprom.h>
#include <devices/drives/chips/flash.h>

#include <optional>

class QVCartridgeEmulator;

// The!Cart's register file and what it derives from it.
struct QVTheCartState {
    uint8 mRegs[9] = {};        // $D5A0-$D5A8
    bool mbLocked = false;
    uint8 mSubMode = 1;         // 0 off, 1 8K, 2 16K, 3 two windows, 4 XEGS, 5 OSS, 6 SIC
    bool mbDecodeByAddress = false;
    uint16 mBankMask = 0;
    uint16 mTable[256] = {};
    uint8 mOSSBank = 0;
    uint8 mSICEnables = 0x40;
    sint32 mPrimary = 0;        // composite bank values, -1 = off
    sint32 mSecondary = -1;
    sint32 mPrimaryBank = 0;    // 14-bit bank number of the primary register pair
    QVEEPROMEmulator mEEPROM;
};

struct QVFlashCartridgeState {
    QVFlashEmulator mChipA;
    QVFlashEmulator mChipB;
    bool mbChips = false;
    bool mbTwoChips = false;
    QVTheCartState mTheCart;
};

// Which chip type a mode gets for the stored value of its configuration option; nullopt for a
// mode without flash.
std::optional<QVFlashType> QVGetCartridgeFlashType(sint32 mode, const char* optionValue);
