// The!Cart: the register file at $D5A0-$D5AF, the decode table that lets the cartridge stand in
// for the classic banked cartridges, and the two windows derived from the primary and secondary
// bank values.
#include <devices/cartridge/cartridgeemulator.h>
#include <devices/cartridge/flash/flashcartridge.h>
#include <devices/cartridge/flash/flashcartridgehandlers.h>
#include <machine/memorymanager.h>

namespace thecart_impl {

// Indexed by offset from $D5A0. A write keeps only the bits set here, so the high bank bytes
// (offsets 1 and 4) hold six bits and a bank number stays within 14 bits.
constexpr uint8 kWriteMasks[9] = {0xFF, 0x3F, 0x01, 0xFF, 0x3F, 0x01, 0x3F, 0x0F, 0x83};
constexpr uint8 kResetValues[9] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x82};

// Marks a value or address the emulated cartridge ignores. That differs from an entry of 0, which
// is decoded and turns the window off.
constexpr uint16 kNotDecoded = 0x8000;
constexpr uint16 kOn = 0x4000;
// This and kHalf are flags above the bank number in a composite value: RAM in place of flash, and
// a 4K window in place of 8K. A negative composite means the window is off.
constexpr uint32 kRAM = 0x10000;
constexpr uint32 kHalf = 0x20000;

enum SubMode : uint8 { kOff = 0, k8K = 1, k16K = 2, kTwo = 3, kXEGS = 4, kOSS = 5, kSIC = 6 };

}  // namespace thecart_impl

namespace tcart = thecart_impl;

// Derives the sub-mode, bank mask and table from register 6 alone and maps nothing, so callers
// follow it with RecomputeTheCart.
void QVFlashCartridgeHandlers::RebuildTheCartTable(QVCartridgeEmulator& e) {
    QVTheCartState& t = e.mpFlash->mTheCart;
    for (uint16& entry : t.mTable)
        entry = tcart::kNotDecoded;
    t.mbDecodeByAddress = false;
    t.mBankMask = 0;
    auto set = [&t](uint32 first, uint32 count, auto entryOf) {
        for (uint32 i = first; i < first + count; ++i)
            t.mTable[i] = (uint16)entryOf(i);
    };
    auto on = [](uint32 bank) { return (uint32)tcart::kOn | bank; };
    auto off = [](uint32) { return 0u; };
    // The mask names the primary bank bits a decoded access may replace. Bits outside it keep the
    // base written through $D5A0-$D5A1, which places the emulated cartridge within flash.
    auto mode = [&t](uint8 sub, bool byAddress, uint16 mask) {
        t.mSubMode = sub;
        t.mbDecodeByAddress = byAddress;
        t.mBankMask = mask;
    };
    const uint8 value = t.mRegs[6] & 0x3F;
    switch (value) {
        case 0: mode(tcart::kOff, false, 0); break;
        case 1: mode(tcart::k8K, false, 0); break;
        case 2:
            mode(tcart::k8K, true, 15);
            set(0x00, 16, on);
            set(0x10, 16, off);
            break;
        case 3:
            mode(tcart::k8K, true, 127);
            set(0x00, 128, on);
            set(0x80, 16, off);
            break;
        case 4: {
            // Address bits 3 and 0 pick a 4K bank: $D500 gives 1, $D501 gives 3 and $D509 gives 2.
            // $D508 stays not decoded, so the current bank is kept.
            mode(tcart::kOSS, true, 1);
            for (uint32 i = 0; i < 256; ++i) {
                switch (i & 9) {
                    case 0: t.mTable[i] = 1; break;
                    case 1: t.mTable[i] = 3; break;
                    case 9: t.mTable[i] = 2; break;
                    default: break;
                }
            }
            break;
        }
        case 8: case 9: case 10: {
            // Banks run downwards from the base: with $E0, an access to $D5E0 selects bank 7 and
            // $D5E7 bank 0, while $D5E8-$D5EF turn the window off.
            const uint32 base = value == 8 ? 0xE0 : value == 9 ? 0xD0 : 0x70;
            mode(tcart::k8K, true, 7);
            set(base, 8, [base, on](uint32 i) { return on(7 - (i - base)); });
            set(base + 8, 8, off);
            break;
        }
        case 12:
            mode(tcart::k8K, false, 15);
            set(0x00, 128, on);
            set(0x80, 128, off);
            break;
        case 13:
            mode(tcart::k8K, true, 7);
            set(0, 256, [on](uint32 i) { return i & 8 ? 0u : on(i & 7); });
            break;
        case 32: mode(tcart::kTwo, false, 0); break;
        case 33: mode(tcart::k16K, false, 0); break;
        case 34:
            // Bank numbers count 8K units even in 16K modes, hence the doubling: $D503 selects
            // bank 6, shown as the pair 6 and 7.
            mode(tcart::k16K, true, 254);
            set(0x00, 128, [on](uint32 i) { return on(2 * i); });
            set(0x80, 128, off);
            break;
        case 35:
            mode(tcart::k16K, false, 0);
            set(0, 256, off);
            break;
        case 36:
            // Value $25 gives bank 10 with both windows on; $45 gives bank 10 with both off.
            mode(tcart::kSIC, false, 62);
            // Bit 13: $8000 window on; bit 14: $A000 window on (bit 6 of the value turns it off).
            set(0, 256, [](uint32 i) { return 2 * (i & 31) | (i & 0x20 ? 0x2000u : 0u) | (i & 0x40 ? 0u : 0x4000u); });
            break;
        case 37:
            mode(tcart::k16K, false, 510);
            set(0x00, 255, [on](uint32 i) { return on(2 * i); });
            set(0xFF, 1, off);
            break;
        case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47:
            // Value 42 gives mask 6, which is four 16K banks. Bit 0 is never in the mask because a
            // 16K bank starts on an even 8K bank, and value 40 gives mask 0, a fixed bank.
            mode(tcart::k16K, false, (uint16)((1u << (value - 40 + 1)) - 2));
            set(0x00, 128, [on](uint32 i) { return on(2 * i); });
            set(0x80, 128, off);
            break;
        case 48: case 49: case 50: case 51: case 52: case 53:
            // Value 48 gives mask 3 (32K) and value 53 gives mask 127 (1M). RecomputeTheCart uses
            // the same mask to find the fixed last bank.
            mode(tcart::kXEGS, false, (uint16)((4u << (value - 48)) - 1));
            set(0, 256, on);
            break;
        case 56: case 57: case 58: case 59: case 60: case 61:
            mode(tcart::kXEGS, false, (uint16)((4u << (value - 56)) - 1));
            set(0x00, 128, off);
            set(0x80, 128, on);
            break;
        // The table is now entirely not decoded and the mask is 0, while the windows keep the
        // shape of the earlier sub-mode.
        default:
            break;  // the sub-mode stays
    }
}

// Order matters: the table is built from the reset registers, and the windows need the sub-mode
// that the rebuild sets. This also reopens the register file after a lock.
void QVFlashCartridgeHandlers::TheCartColdReset(QVCartridgeEmulator& e) {
    QVTheCartState& t = e.mpFlash->mTheCart;
    for (uint32 i = 0; i < 9; ++i)
        t.mRegs[i] = tcart::kResetValues[i];
    t.mbLocked = false;
    t.mOSSBank = 0;
    t.mSICEnables = 0x40;
    t.mEEPROM.ColdReset();
    RebuildTheCartTable(e);
    RecomputeTheCart(e);
}

// The composite bank values and the two windows' bank registers.
void QVFlashCartridgeHandlers::RecomputeTheCart(QVCartridgeEmulator& e) {
    QVTheCartState& t = e.mpFlash->mTheCart;
    const uint8* r = t.mRegs;
    // Bits 0-13 are the 8K bank, bit 16 selects RAM, and a clear enable gives -1. Registers 0 and
    // 1 at $05 and $01 with bit 1 of register 7 set give $10105.
    const sint32 P = r[2] & 1 ? (sint32)(((r[0] | r[1] << 8) & 0x3FFF) | ((r[7] >> 1) & 1) << 16) : -1;
    const sint32 S = r[5] & 1 ? (sint32)(((r[3] | r[4] << 8) & 0x3FFF) | ((r[7] >> 3) & 1) << 16) : -1;
    t.mPrimary = P;
    t.mSecondary = S;
    sint32 b1 = -1, b2 = -1;
    switch (t.mSubMode) {
        case tcart::kOff: break;
        case tcart::k8K: b1 = P; break;
        case tcart::k16K:
            b1 = P < 0 ? -1 : P | 1;
            b2 = P < 0 ? -1 : P & ~1;
            break;
        case tcart::kTwo:
            b1 = P;
            b2 = S;
            break;
        case tcart::kXEGS:
            // Setting every mask bit pins $A000 to the last bank of the emulated cartridge: with
            // mask 15 and bank 19, $A000 shows bank 31 and $8000 shows bank 19.
            b1 = P < 0 ? -1 : P | t.mBankMask;
            b2 = P;
            break;
        case tcart::kOSS:
            b1 = P < 0 ? -1 : P | (sint32)tcart::kHalf;
            // This value counts 4K banks: doubling converts from 8K units, and clearing the low
            // two bits aligns to 16K before mOSSBank goes in. Bank 4 with mOSSBank 3 gives 11,
            // which MapTheCartWindows turns into image offset $B000.
            b2 = P < 0 ? -1 : (sint32)((((uint32)P * 2) & ~(tcart::kHalf | 3)) | t.mOSSBank | tcart::kHalf);
            break;
        case tcart::kSIC:
            if (P >= 0) {
                b1 = t.mSICEnables & 0x40 ? P | 1 : -1;
                b2 = t.mSICEnables & 0x20 ? P & 0x13FFE : -1;
            }
            break;
        default: break;
    }
    e.mBank = b1;
    e.mBank2 = b2;
    e.UpdateBank1();
}

// Follows the source of the bank. Where both windows derive from the primary bank they share bit
// 0; in the modes tested below, the second window has its own bit 2.
bool QVFlashCartridgeHandlers::TheCartWriteEnabled(const QVCartridgeEmulator& e, bool primaryWindow) {
    const QVTheCartState& t = e.mpFlash->mTheCart;
    if (primaryWindow)
        return t.mRegs[7] & 1;
    const bool ownBit = t.mSubMode == tcart::kOff || t.mSubMode == tcart::k8K || t.mSubMode == tcart::kTwo;
    return t.mRegs[7] & (ownBit ? 4 : 1);
}

void QVFlashCartridgeHandlers::MapTheCartWindows(QVCartridgeEmulator& e) {
    if (!e.mpMemory || !e.mpImageData)
        return;
    QVMemoryManager& mm = *e.mpMemory;
    // Offsets wrap by masking, which needs a power-of-two image size. In a 1M image, bank 130
    // starts at $104000 and wraps to $4000, the start of bank 2.
    const uint32 mask = e.mImageSize - 1;
    auto map = [&](QVMemoryLayer* window, QVMemoryLayer* special, sint32 v, bool first) {
        if (!window)
            return;
        if (v < 0) {
            mm.EnableLayer(window, false);
            if (special)
                mm.SetLayerModes(special, kQVMemoryAccessMode_0);
            return;
        }
        const uint32 value = (uint32)v;
        const bool half = value & tcart::kHalf;
        const uint32 page = first ? (half ? 0xB0 : 0xA0) : (half ? 0xA0 : 0x80);
        const uint32 pages = half ? 0x10 : 0x20;
        const bool writable = TheCartWriteEnabled(e, first);
        if (value & tcart::kRAM) {
            const uint32 at = (value & 63) * 0x2000 + (!first && half ? 0x1000 * (value & 1) : 0);
            mm.SetLayerMemory(window, e.mRAM.data() + at, page, pages, ~(uint32)0, writable ? 0 : 1);
        } else {
            uint32 at;
            if (!first && half)
                at = ((((value - tcart::kHalf) >> 1) & 0x3FFF) * 0x2000 + 0x1000 * (value & 1)) & mask;
            else
                at = ((value & 0x3FFF) * 0x2000) & mask;
            mm.SetLayerMemory(window, e.mpImageData + at, page, pages, ~(uint32)0, 1);
        }
        mm.EnableLayer(window, true);
        if (special)
            mm.SetLayerAddressRange(special, page, pages);
    };
    map(e.mpVariable1, e.mpSpecial1, e.mBank, true);
    map(e.mpVariable2, e.mpSpecial2, e.mBank2, false);
}

bool QVFlashCartridgeHandlers::DecodeTheCart(QVCartridgeEmulator& e, uint32 address, uint8 value) {
    QVTheCartState& t = e.mpFlash->mTheCart;
    const uint32 low = address & 0xFF;
    const uint16 entry = t.mTable[t.mbDecodeByAddress ? low : value];
    if (entry & tcart::kNotDecoded)
        return false;
    // The 4K selection lives in mOSSBank, so the base bank in registers 0 and 1 is left alone.
    if (t.mSubMode == tcart::kOSS) {
        if (t.mOSSBank != (uint8)entry) {
            t.mOSSBank = (uint8)entry;
            RecomputeTheCart(e);
        }
        return true;
    }
    if (t.mSubMode == tcart::kSIC && low >= 0x20)
        return false;
    const uint32 oldBank = (t.mRegs[0] | t.mRegs[1] << 8) & 0x3FFF;
    // With mask 6, old bank $101 and a written 3, the entry is $4006 and the new bank is $107.
    const uint32 bank = (oldBank & ~(uint32)t.mBankMask) | (entry & t.mBankMask);
    uint8 enable = t.mRegs[2];
    uint8 sic = t.mSICEnables;
    if (t.mSubMode == tcart::kSIC)
        sic = (uint8)((entry >> 8) & 0x60);
    else
        enable = (entry >> 14) & 1;
    // Selecting the current bank again ends here and spares a remap.
    if (bank == oldBank && enable == t.mRegs[2] && sic == t.mSICEnables)
        return true;
    t.mRegs[0] = (uint8)bank;
    t.mRegs[1] = (uint8)(bank >> 8);
    t.mRegs[2] = enable;
    t.mSICEnables = sic;
    RecomputeTheCart(e);
    return true;
}

sint32 QVFlashCartridgeHandlers::DebugReadByte_CCTL_TheCart(void* p, uint32 address) {
    QVCartridgeEmulator& e = *static_cast<QVCartridgeEmulator*>(p);
    if (!e.mpFlash)
        return -1;
    const QVTheCartState& t = e.mpFlash->mTheCart;
    const uint32 low = address & 0xFF;
    if (!t.mbLocked && low >= 0xA0 && low <= 0xAF) {
        if (low <= 0xA7)
            return t.mRegs[low - 0xA0];
        if (low == 0xA8)
            return (t.mEEPROM.ReadState() ? 0x80 : 0) | (t.mRegs[8] & 3);
        return 0xFF;
    }
    if (t.mSubMode == tcart::kSIC && low < 0x20) {
        const sint32 P = t.mPrimary;
        const uint32 bank = P < 0 ? (t.mRegs[0] | t.mRegs[1] << 8) & 0x3FFF : (uint32)P & 0x3FFF;
        return (P < 0 ? 0x40 : 0) | ((bank >> 1) & 0x1F) | (t.mSecondary >= 0 ? 0x20 : 0);
    }
    return t.mbDecodeByAddress ? 0xFF : -1;
}

sint32 QVFlashCartridgeHandlers::ReadByte_CCTL_TheCart(void* p, uint32 address) {
    QVCartridgeEmulator& e = *static_cast<QVCartridgeEmulator*>(p);
    // Fetched before the decode, so a read that switches banks returns what was there before the
    // switch.
    const sint32 value = DebugReadByte_CCTL_TheCart(p, address);
    const QVTheCartState& t = e.mpFlash->mTheCart;
    const uint32 low = address & 0xFF;
    const bool registers = !t.mbLocked && low >= 0xA0 && low <= 0xAF;
    // Register and status reads never switch banks. The 0 passed as the value is not used, since
    // this branch requires decoding by address.
    if (!registers && !(t.mSubMode == tcart::kSIC && low < 0x20) && t.mbDecodeByAddress)
        DecodeTheCart(e, address, 0);
    return value;
}

bool QVFlashCartridgeHandlers::WriteByte_CCTL_TheCart(void* p, uint32 address, uint8 value) {
    QVCartridgeEmulator& e = *static_cast<QVCartridgeEmulator*>(p);
    if (!e.mpFlash)
        return false;
    QVTheCartState& t = e.mpFlash->mTheCart;
    const uint32 low = address & 0xFF;
    if (t.mbLocked || low < 0xA0 || low > 0xAF)
        return DecodeTheCart(e, address, value);
    const uint32 index = low - 0xA0;
    if (index == 15) {
        t.mbLocked = true;
        return true;
    }
    if (index > 8)
        return true;
    const uint8 masked = value & tcart::kWriteMasks[index];
    if (index == 8) {
        t.mRegs[8] = masked;
        // Bit 1 is passed inverted. This register has no effect on the windows, so nothing is
        // recomputed.
        t.mEEPROM.WriteState(!(masked & 2), (masked & 1) != 0, (masked & 0x80) != 0);
        return true;
    }
    uint8 next[8];
    for (uint32 i = 0; i < 8; ++i)
        next[i] = t.mRegs[i];
    next[index] = masked;
    // Writing either half of a bank number also turns its window on: 5 written to $D5A0 while the
    // window is off leaves register 0 at 5 and register 2 at 1.
    if (index <= 1)
        next[2] |= 1;
    else if (index == 3 || index == 4)
        next[5] |= 1;
    bool changed = false;
    for (uint32 i = 0; i < 8; ++i)
        changed |= next[i] != t.mRegs[i];
    // A mode write continues even when the value is the same, so the table and windows are always
    // derived afresh.
    if (!changed && index != 6)
        return true;
    for (uint32 i = 0; i < 8; ++i)
        t.mRegs[i] = next[i];
    if (index == 6)
        RebuildTheCartTable(e);
    RecomputeTheCart(e);
    return true;
}

// Bank 0 is a valid bank, so the test is on the sign.
bool QVFlashCartridgeHandlers::IsTheCartLeftActive(const QVCartridgeEmulator& e) { return e.mBank >= 0; }
