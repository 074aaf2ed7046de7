/*
 * Runs the slot's writable cartridge modes: it chooses flash chip types, lays the chips over the
 * image bytes, and turns window and register accesses into bank changes, chip commands or RAM
 * transfers. Attach has to come first, because it creates the shared state behind mpFlash that the
 * window handlers dereference. Register handlers decode an access into a bank value; for the modes
 * it handles, UpdateBanks maps image memory for that value, and SyncWindows then picks which
 * accesses go to the handlers instead. A flash access passes through Locate to a chip and an
 * offset, and a chip that reports a change leads back to SyncWindows.
 */
#include <devices/cartridge/flash/flashcartridge.h>

#include <core/deviceindicators.h>
#include <devices/cartridge/cartridgeemulator.h>
#include <devices/cartridge/flash/flashcartridgehandlers.h>
#include <machine/memorymanager.h>
#include <machine/options.h>
#include <media/cart/cartridgeimage.h>

#include <cstring>

namespace flashcartridge_impl {

// One row serves every mode that shares a choice of chips. Unused mode places hold -1 and unused
// names are null, so the type that belongs to a null name is never chosen by name.
struct FlashTypeRow {
    sint32 mModes[4];
    const char* mNames[3];   // option values after the default
    QVFlashType mTypes[4];   // the default, then one per name
};

constexpr QVFlashType T(uint32 n) { return (QVFlashType)n; }

// The position of a name decides its type: name i goes with type i + 1. In the row for modes 14
// and 62, "HY29F040A" is name 1 and gives T(18), while an unknown name gives T(4).
const FlashTypeRow kFlashTypeRows[] = {
    {{12, -1, -1, -1}, {"M29F010B", "SST39SF010", nullptr}, {T(0), T(17), T(9), T(0)}},
    {{13, -1, -1, -1}, {nullptr, nullptr, nullptr}, {T(17), T(17), T(17), T(17)}},
    {{14, 62, -1, -1}, {"BM29F040", "HY29F040A", "SST39SF040"}, {T(4), T(16), T(18), T(11)}},
    {{51, -1, -1, -1}, {"SST39SF040", "MX29F040", nullptr}, {T(1), T(9), T(21), T(1)}},
    {{52, -1, -1, -1}, {"SST39SF040", "MX29F040", nullptr}, {T(2), T(10), T(22), T(2)}},
    {{53, 92, -1, -1}, {"SST39SF040", "MX29F040", nullptr}, {T(4), T(11), T(24), T(4)}},
    {{72, -1, -1, -1}, {nullptr, nullptr, nullptr}, {T(4), T(4), T(4), T(4)}},
    {{73, -1, -1, -1}, {nullptr, nullptr, nullptr}, {T(6), T(6), T(6), T(6)}},
    {{74, -1, -1, -1}, {nullptr, nullptr, nullptr}, {T(15), T(15), T(15), T(15)}},
    {{75, -1, -1, -1}, {nullptr, nullptr, nullptr}, {T(14), T(14), T(14), T(14)}},
    {{76, -1, -1, -1}, {nullptr, nullptr, nullptr}, {T(13), T(13), T(13), T(13)}},
    {{102, -1, -1, -1}, {nullptr, nullptr, nullptr}, {T(9), T(9), T(9), T(9)}},
    {{103, -1, -1, -1}, {nullptr, nullptr, nullptr}, {T(10), T(10), T(10), T(10)}},
    {{104, 105, 106, -1}, {nullptr, nullptr, nullptr}, {T(11), T(11), T(11), T(11)}},
};

// These modes put a second chip at image offset 0x80000. Attach and Locate both rely on that split
// point, so a new two-chip mode has to follow it or get its own case in both.
bool HasTwoChips(sint32 mode) { return mode == 14 || mode == 62 || mode == 92 || mode == 105; }

// Covers the modes whose table rows offer named choices. The pointer belongs to the string in
// g_QVOptions, so use it at once, as Attach does, and don't keep it across an option change.
const char* OptionValueFor(sint32 mode) {
    switch (mode) {
        case 12: return g_QVOptions.mMaxflash1MbFlashChip.c_str();
        case 14: case 62: return g_QVOptions.mMaxflash8MbFlashChip.c_str();
        case 51: case 52: case 53: case 92: return g_QVOptions.mSICFlashChip.c_str();
        default: return "";
    }
}

}  // namespace flashcartridge_impl

namespace fcart = flashcartridge_impl;

// Takes the first row that lists the mode, then compares the option text exactly, case included. A
// null or unknown option falls back to the row's default, so a stale setting still yields a usable
// type: mode 51 with "MX29F040" gives T(21), with anything unlisted T(1).
std::optional<QVFlashType> QVGetCartridgeFlashType(sint32 mode, const char* optionValue) {
    for (const fcart::FlashTypeRow& row : fcart::kFlashTypeRows) {
        bool match = false;
        for (sint32 m : row.mModes)
            match |= m == mode;
        if (!match)
            continue;
        for (uint32 i = 0; i < 3; ++i)
            if (row.mNames[i] && optionValue && !strcmp(row.mNames[i], optionValue))
                return row.mTypes[i + 1];
        return row.mTypes[0];
    }
    return std::nullopt;
}


// ---- set-up ------------------------------------------------------------------------------------

bool QVFlashCartridgeHandlers::IsSIC(const QVCartridgeEmulator& e) {
    return (e.mMode >= 51 && e.mMode <= 53) || e.mMode == 92;
}

bool QVFlashCartridgeHandlers::IsTheCart(const QVCartridgeEmulator& e) { return e.mMode >= 74 && e.mMode <= 76; }

// Rebuilds the flash state for the current mode. A mode that is not writable drops the state, and
// the other hooks take a null mpFlash as the sign to do nothing. Existing state is reused and its
// chips are set up again on the current image.
void QVFlashCartridgeHandlers::Attach(QVCartridgeEmulator& e) {
    const sint32 mode = e.mMode;
    const std::optional<QVFlashType> type = QVGetCartridgeFlashType(mode, fcart::OptionValueFor(mode));
    // Modes 32, 33 and 36 have writable storage but no flash chip, so they get the state object
    // with mbChips false.
    const bool writable = type || mode == 32 || mode == 33 || mode == 36;
    if (!writable) {
        e.mpFlash.reset();
        return;
    }
    if (!e.mpFlash)
        e.mpFlash = new QVFlashCartridgeState();
    QVFlashCartridgeState& s = *e.mpFlash;
    s.mbChips = type.has_value();
    s.mbTwoChips = s.mbChips && fcart::HasTwoChips(mode);
    if (s.mbChips) {
        // The chip's size is known only after Init, so the chip is set up once with its normal
        // size and again with a limit if it would reach past the image. With a 0x100000-byte image
        // and base 0x80000, 0x80000 bytes are left for the second chip.
        auto init = [&](QVFlashEmulator& chip, uint32 base) {
            const uint32 left = e.mImageSize > base ? e.mImageSize - base : 0;
            chip.Init(e.mpImageData + base, *type, e.mpScheduler);
            if (chip.GetSize() > left)
                chip.Init(e.mpImageData + base, *type, e.mpScheduler, left ? left : 1);
        };
        init(s.mChipA, 0);
        if (s.mbTwoChips)
            init(s.mChipB, 0x80000);
    }
    if (IsTheCart(e))
        s.mTheCart.mEEPROM.Init();

    // Without a memory manager the chips are still ready, but there are no layers to create;
    // SyncWindows makes the same check.
    if (!e.mpMemory)
        return;
    QVMemoryManager& mm = *e.mpMemory;
    QVMemoryHandlerTable t;
    // The pass flags go with handlers that answer -1 or false when an access is not theirs.
    t.mbPassReads = t.mbPassAnticReads = t.mbPassWrites = true;
    t.mpThis = &e;
    // Windows are given in 256-byte pages: first 0xA0 and count 0x20 cover $A000-$BFFF. The
    // handler table t is shared, so its handlers must be set before each call.
    auto make = [&](QVMemoryLayer*& layer, int offset, uint32 first, uint32 count, const char* name) {
        layer = mm.CreateLayer(e.mBasePriority + offset, t, first, count);
        mm.SetLayerName(layer, name);
        mm.SetLayerIoBus(layer, true);
    };
    if (s.mbChips) {
        t.mpDebugReadHandler = DebugReadByte_Flash;
        t.mpReadHandler = ReadByte_Flash;
        t.mpWriteHandler = WriteByte_Flash;
        // Modes 72 and 73 switch 16K banks, so a single window spans $8000-$BFFF; Locate uses the
        // same bank size for them.
        const bool wide = mode == 72 || mode == 73;
        // These modes switch the two 8K halves separately, which takes two layers that SyncWindows
        // can enable independently.
        if (IsSIC(e) || IsTheCart(e)) {
            make(e.mpSpecial1, 3, 0xA0, 0x20, "Cartridge special window 1");
            make(e.mpSpecial2, 4, 0x80, 0x20, "Cartridge special window 2");
        } else {
            make(e.mpSpecial1, 3, wide ? 0x80 : 0xA0, wide ? 0x40 : 0x20, "Cartridge special window 1");
        }
    } else if (mode == 32 || mode == 33) {
        // Only writes need a handler here. SyncWindows opens the window for writing when bank 64
        // is selected.
        t.mpDebugReadHandler = nullptr;
        t.mpReadHandler = nullptr;
        t.mpWriteHandler = WriteByte_CorinaEEPROM;
        make(e.mpSpecial1, 3, 0x80, 0x40, "Cartridge special window 1");
    } else if (mode == 36) {
        t.mpDebugReadHandler = nullptr;
        t.mpReadHandler = nullptr;
        t.mpWriteHandler = WriteByte_TelelinkRAM;
        make(e.mpSpecial1, 3, 0x80, 0x20, "Cartridge special window 1");
        // The write window of mode 36 does not depend on a bank, and SyncWindows leaves this mode
        // alone, so its access mode is set once here.
        mm.SetLayerModes(e.mpSpecial1, kQVMemoryAccessMode_W);
    }
}

// Shuts down both chips but keeps the state object, which a later Attach can reuse.
void QVFlashCartridgeHandlers::Detach(QVCartridgeEmulator& e) {
    if (!e.mpFlash)
        return;
    e.mpFlash->mChipA.Shutdown();
    e.mpFlash->mChipB.Shutdown();
}

void QVFlashCartridgeHandlers::ColdReset(QVCartridgeEmulator& e) {
    if (!e.mpFlash)
        return;
    QVFlashCartridgeState& s = *e.mpFlash;
    if (s.mbChips) {
        s.mChipA.ColdReset();
        if (s.mbTwoChips)
            s.mChipB.ColdReset();
    }
    if (IsTheCart(e))
        TheCartColdReset(e);
}

// ---- the flash windows -------------------------------------------------------------------------

// The chip and the offset in it that a window access reaches; false when nothing is there.
bool QVFlashCartridgeHandlers::Locate(QVCartridgeEmulator& e, uint32 address, QVFlashEmulator*& chip,
                                      uint32& offset) {
    QVFlashCartridgeState& s = *e.mpFlash;
    const sint32 bank = e.mBank;
    const sint32 mode = e.mMode;
    // Wrapping offsets with size - 1 works only for a power-of-two image size.
    const uint32 mask = e.mImageSize - 1;
    if (IsTheCart(e)) {
        // Bank register 2 has $8000-$9FFF, or $A000-$AFFF as a 4K window; register 1 the rest.
        const uint32 cpu = address & 0xFFFF;
        const bool second = cpu < 0xA000 || (cpu < 0xB000 && e.mBank2 >= 0 && (e.mBank2 & 0x20000));
        const sint32 v = second ? e.mBank2 : e.mBank;
        // A negative value or a set bit 16 means the window is off. SyncWindows tests the same two
        // conditions, so keep them in step.
        if (v < 0 || (v & 0x10000))
            return false;
        const uint32 value = (uint32)v;
        uint32 at;
        // Bit 17 marks a 4K window. Register 2 then counts in 4K banks: 0x20005 at $A123 gives 8K
        // bank 2, upper half, so 0x4000 + 0x1000 + 0x123 = 0x5123. Register 1 still counts in 8K
        // banks and reaches the lower 4K of its bank.
        if (!(value & 0x20000))
            at = (value & 0x3FFF) * 0x2000 + (address & 0x1FFF);
        else if (second)
            at = (((value - 0x20000) >> 1) & 0x3FFF) * 0x2000 + (value & 1) * 0x1000 + (address & 0x0FFF);
        else
            at = (value & 0x3FFF) * 0x2000 + (address & 0x0FFF);
        chip = &s.mChipA;
        offset = at & mask;
        return true;
    }
    if (bank < 0)
        return false;
    if (IsSIC(e)) {
        // Bit 7 selects the chip in mode 92, and the low five bits a 16K bank inside it. Bank 0x83
        // at $A010 reaches chip B at 0xC000 + 0x2010 = 0xE010. In the other modes bit 7 is the
        // write enable instead, and does not affect the offset.
        if (mode == 92) {
            chip = bank & 0x80 ? &s.mChipB : &s.mChipA;
            offset = (((uint32)bank & 31) * 0x4000 & 0x7FFFF) | (address & 0x3FFF);
        } else {
            chip = &s.mChipA;
            offset = (address & 0x3FFF) | (((uint32)bank & 31) * 0x4000 & mask);
        }
        return true;
    }
    uint32 at;
    if (mode == 72 || mode == 73)
        at = ((address & 0x3FFF) | (uint32)bank * 0x4000) & mask;
    else if (mode == 104) {
        if (bank >= 64)
            return false;
        at = (uint32)bank * 0x2000 + (address & 0x1FFF);
    } else if (mode == 106) {
        // Bit 7 turns the window off, as in UpdateBanks and SyncWindows.
        if (bank & 0x80)
            return false;
        at = (((uint32)bank & 63) * 0x2000 + (address & 0x1FFF)) & mask;
    } else
        at = ((address & 0x1FFF) | (uint32)bank * 0x2000) & mask;
    // The linear image offset is split between the chips. In mode 14, bank 70 at $A000 gives
    // 0x8C000, which is offset 0xC000 in chip B.
    if (at >= 0x80000 && s.mbTwoChips) {
        chip = &s.mChipB;
        offset = at - 0x80000;
    } else {
        chip = &s.mChipA;
        offset = at;
    }
    return true;
}

sint32 QVFlashCartridgeHandlers::ReadByte_Flash(void* p, uint32 address) {
    QVCartridgeEmulator& e = *static_cast<QVCartridgeEmulator*>(p);
    // This bank range has no flash behind it, so a read gives whatever floats on the data bus, or
    // 0xFF without a memory manager. SyncWindows routes all accesses here for that purpose.
    if (e.mMode == 104 && e.mBank >= 64)
        return e.mpMemory ? e.mpMemory->ReadFloatingDataBus() : 0xFF;
    QVFlashEmulator* chip;
    uint32 offset;
    if (!Locate(e, address, chip, offset))
        return -1;
    uint8 value;
    // A read can change the chip's state as well; when the chip reports that, the windows have to
    // be set again.
    if (chip->ReadByte(offset, value))
        SyncWindows(e);
    return value;
}

// Finds the same byte as ReadByte_Flash but uses the chip's debug read and never touches the
// windows, so looking at memory doesn't disturb a running operation.
sint32 QVFlashCartridgeHandlers::DebugReadByte_Flash(void* p, uint32 address) {
    QVCartridgeEmulator& e = *static_cast<QVCartridgeEmulator*>(p);
    if (e.mMode == 104 && e.mBank >= 64)
        return e.mpMemory ? e.mpMemory->ReadFloatingDataBus() : 0xFF;
    QVFlashEmulator* chip;
    uint32 offset;
    if (!Locate(e, address, chip, offset))
        return -1;
    uint8 value;
    chip->DebugReadByte(offset, value);
    return value;
}

bool QVFlashCartridgeHandlers::WriteByte_Flash(void* p, uint32 address, uint8 value) {
    QVCartridgeEmulator& e = *static_cast<QVCartridgeEmulator*>(p);
    // The write is claimed and dropped, so it reaches neither a chip nor a lower layer.
    if (e.mMode == 104 && e.mBank >= 64)
        return true;
    QVFlashEmulator* chip;
    uint32 offset;
    if (!Locate(e, address, chip, offset))
        return false;
    if (chip->WriteByte(offset, value))
        AfterChipWrite(e, *chip);
    return true;
}

// Sets the slot's own flag and, when there is an image object, marks that too.
void QVFlashCartridgeHandlers::MarkDirty(QVCartridgeEmulator& e) {
    e.mbImageDirty = true;
    if (e.mpImage)
        e.mpImage->SetDirty();
}

void QVFlashCartridgeHandlers::PulseWrite(QVCartridgeEmulator& e) {
    if (e.mpIndicators)
        e.mpIndicators->SetFlashWriteActivity();
}

// Turns the chip's flags into slot-wide effects. The write flag is cleared after use so one
// operation pulses the indicator once, and the image is marked dirty only if it wasn't already.
// The windows are synced even without write activity, because a command alone can take the chip
// out of or back into read-array mode.
void QVFlashCartridgeHandlers::AfterChipWrite(QVCartridgeEmulator& e, QVFlashEmulator& chip) {
    if (chip.mbWriteActivity) {
        chip.mbWriteActivity = false;
        PulseWrite(e);
        if (!e.mbImageDirty && chip.mbDirty)
            MarkDirty(e);
        chip.mbDirty = false;
    }
    SyncWindows(e);
}

// One chip outside read-array mode makes the whole cartridge count as busy. Reads through the
// windows then go to the handlers, where Locate finds the right chip.
bool QVFlashCartridgeHandlers::IsChipBusy(const QVCartridgeEmulator& e) {
    const QVFlashCartridgeState& s = *e.mpFlash;
    return !s.mChipA.IsInReadArray() || (s.mbTwoChips && !s.mChipB.IsInReadArray());
}

// The access modes of the special windows: writes per the mode's write condition, CPU and ANTIC
// reads only while a chip is busy.
void QVFlashCartridgeHandlers::SyncWindows(QVCartridgeEmulator& e) {
    if (!e.mpFlash || !e.mpMemory)
        return;
    QVMemoryManager& mm = *e.mpMemory;
    const sint32 mode = e.mMode;
    const sint32 bank = e.mBank;
    if (mode == 32 || mode == 33) {
        if (e.mpSpecial1)
            mm.SetLayerModes(e.mpSpecial1, bank == 64 ? kQVMemoryAccessMode_W : kQVMemoryAccessMode_0);
        return;
    }
    if (!e.mpFlash->mbChips || !e.mpSpecial1)
        return;
    const bool busy = IsChipBusy(e);
    // A window that is off gets no access at all. A window that is on takes writes if allowed, and
    // takes CPU and ANTIC reads only while busy, so reads of idle flash skip the handler.
    auto modes = [busy](bool on, bool write) {
        return (QVMemoryAccessMode)((on && write ? kQVMemoryAccessMode_W : 0) | (on && busy ? kQVMemoryAccessMode_AR : 0));
    };
    if (IsSIC(e)) {
        // The register bits decide all three: bit 6 closes $A000-$BFFF, bit 5 opens $8000-$9FFF,
        // and bit 7 allows writes, except in mode 92, where it selects the chip and writes are
        // always allowed.
        const bool write = mode == 92 || (bank & 0x80);
        mm.SetLayerModes(e.mpSpecial1, modes(!(bank & 0x40), write));
        mm.SetLayerModes(e.mpSpecial2, modes((bank & 0x20) != 0, write));
        return;
    }
    if (IsTheCart(e)) {
        mm.SetLayerModes(e.mpSpecial1, modes(e.mBank >= 0 && !(e.mBank & 0x10000), TheCartWriteEnabled(e, true)));
        mm.SetLayerModes(e.mpSpecial2,
                         modes(e.mBank2 >= 0 && !(e.mBank2 & 0x10000), TheCartWriteEnabled(e, false)));
        return;
    }
    // All accesses are taken here, even with an idle chip, so the handlers can supply the floating
    // bus and swallow writes.
    if (mode == 104 && bank >= 64) {
        mm.SetLayerModes(e.mpSpecial1, kQVMemoryAccessMode_ARW);
        return;
    }
    const bool on = bank >= 0 && !(mode == 106 && (bank & 0x80));
    mm.SetLayerModes(e.mpSpecial1, modes(on, true));
}

// ---- banks the flash code maps itself ----------------------------------------------------------

bool QVFlashCartridgeHandlers::UpdateBanks(QVCartridgeEmulator& e) {
    if (!e.mpFlash)
        return false;
    if (IsTheCart(e)) {
        MapTheCartWindows(e);
        SyncWindows(e);
        return true;
    }
    if (!IsSIC(e) && e.mMode != 106) {
        return false;
    }
    if (!e.mpMemory || !e.mpImageData)
        return true;
    QVMemoryManager& mm = *e.mpMemory;
    const sint32 bank = e.mBank;
    if (e.mMode == 106) {
        const bool on = bank >= 0 && !(bank & 0x80);
        if (on && e.mpVariable1) {
            // The bank and mask must match Locate, or idle reads from mapped memory and busy reads
            // from the chip would show different bytes.
            const uint32 offset = (((uint32)bank & 63) * 0x2000) & (e.mImageSize - 1);
            mm.SetLayerMemoryAndAddressSpace(e.mpVariable1, e.mpImageData + offset, 0xA0, 0x20,
                                             QVCartridgeBankedAddressSpace(bank & 63), ~(uint32)0, 1);
        }
        e.EnableWindow(e.mpVariable1, on);
        SyncWindows(e);
        return true;
    }
    // Each 16K bank puts its lower half at $8000 and its upper half at $A000. In mode 92, bank
    // 0x23 gives base 0xC000: bit 5 opens $8000 on 0xC000, and a clear bit 6 keeps $A000 open on
    // 0xE000.
    uint32 base;
    if (e.mMode == 92)
        base = ((uint32)bank & 31) * 0x4000 + (bank & 0x80 ? 0x80000 : 0);
    else
        base = ((uint32)bank & 31) * 0x4000 & (e.mImageSize - 1);
    // A bank that reaches past the end of a short image is not mapped; both windows close instead.
    if (base + 0x4000 <= e.mImageSize) {
        if (e.mpVariable1)
            mm.SetLayerMemory(e.mpVariable1, e.mpImageData + base + 0x2000, 0xA0, 0x20, ~(uint32)0, 1);
        if (e.mpVariable2)
            mm.SetLayerMemory(e.mpVariable2, e.mpImageData + base, 0x80, 0x20, ~(uint32)0, 1);
        e.EnableWindow(e.mpVariable1, !(bank & 0x40));
        e.EnableWindow(e.mpVariable2, (bank & 0x20) != 0);
    } else {
        e.EnableWindow(e.mpVariable1, false);
        e.EnableWindow(e.mpVariable2, false);
    }
    SyncWindows(e);
    return true;
}

// ---- registers ---------------------------------------------------------------------------------

namespace flashcartridge_impl {
QVCartridgeEmulator& Slot(void* p) { return *static_cast<QVCartridgeEmulator*>(p); }
}  // namespace flashcartridge_impl

sint32 QVFlashCartridgeHandlers::DebugReadByte_Unclaimed(void*, uint32) { return -1; }

// The address alone selects the bank, so a read does the same as a write and the value passed is
// ignored.
sint32 QVFlashCartridgeHandlers::ReadByte_CCTL_MaxFlash128K(void* p, uint32 address) {
    return WriteByte_CCTL_MaxFlash128K(p, address, 0) ? 0xFF : -1;
}

bool QVFlashCartridgeHandlers::WriteByte_CCTL_MaxFlash128K(void* p, uint32 address, uint8) {
    const uint32 low = address & 0xFF;
    if (low >= 0x20)
        return false;
    // Offsets 0x00-0x0F select banks 0-15, and 0x10-0x1F switch the cartridge off.
    SetBank(fcart::Slot(p), low & 0x10 ? -1 : (sint32)(low & 15));
    return true;
}

sint32 QVFlashCartridgeHandlers::ReadByte_CCTL_MaxFlashMyIDE(void* p, uint32 address) {
    return WriteByte_CCTL_MaxFlashMyIDE(p, address, 0) ? 0xFF : -1;
}

bool QVFlashCartridgeHandlers::WriteByte_CCTL_MaxFlashMyIDE(void* p, uint32 address, uint8) {
    const uint32 low = address & 0xFF;
    if (low < 0x20 || low >= 0x40)
        return false;
    // The same decoding moved up by 0x20: offset 0x25 selects bank 5, and 0x35 switches off.
    SetBank(fcart::Slot(p), low & 0x10 ? -1 : (sint32)(low & 15));
    return true;
}

// Answers for the same addresses as the real read but leaves the bank alone.
sint32 QVFlashCartridgeHandlers::DebugReadByte_CCTL_MaxFlash128K(void*, uint32 address) {
    return (address & 0xFF) < 0x20 ? 0xFF : -1;
}

sint32 QVFlashCartridgeHandlers::DebugReadByte_CCTL_MaxFlashMyIDE(void*, uint32 address) {
    const uint32 low = address & 0xFF;
    return low >= 0x20 && low < 0x40 ? 0xFF : -1;
}

sint32 QVFlashCartridgeHandlers::ReadByte_CCTL_MaxFlash8Mb(void* p, uint32 address) {
    WriteByte_CCTL_MaxFlash8Mb(p, address, 0);
    return 0xFF;
}

bool QVFlashCartridgeHandlers::WriteByte_CCTL_MaxFlash8Mb(void* p, uint32 address, uint8) {
    // Offset 0x46 selects bank 70; any offset from 0x80 up switches off.
    SetBank(fcart::Slot(p), address & 0x80 ? -1 : (sint32)(address & 127));
    return true;
}

sint32 QVFlashCartridgeHandlers::ReadByte_CCTL_SIC(void* p, uint32 address) {
    QVCartridgeEmulator& e = fcart::Slot(p);
    const uint32 limit = e.mMode == 92 ? 0x40 : 0x20;
    return (address & 0xFF) < limit ? (sint32)(e.mBank & 0xFF) : -1;
}

bool QVFlashCartridgeHandlers::WriteByte_CCTL_SIC(void* p, uint32 address, uint8 value) {
    QVCartridgeEmulator& e = fcart::Slot(p);
    const uint32 limit = e.mMode == 92 ? 0x40 : 0x20;
    if ((address & 0xFF) < limit)
        SetBank(e, value);
    return true;
}

sint32 QVFlashCartridgeHandlers::ReadByte_CCTL_MegaCart3(void* p, uint32) {
    return (uint8)fcart::Slot(p).mBank;
}

bool QVFlashCartridgeHandlers::WriteByte_CCTL_MegaCart3(void* p, uint32, uint8 value) {
    QVCartridgeEmulator& e = fcart::Slot(p);
    // Mode 72 uses bit 7 as the off switch and five bank bits. Otherwise only 0xFF means off, so
    // 0x80-0xFE remain bank values.
    if (e.mMode == 72)
        SetBank(e, value & 0x80 ? -1 : value & 31);
    else
        SetBank(e, value == 0xFF ? -1 : value);
    return true;
}

bool QVFlashCartridgeHandlers::WriteByte_CCTL_DCart(void* p, uint32 address, uint8) {
    QVCartridgeEmulator& e = fcart::Slot(p);
    // Bit 6 of the address is dropped and bit 7 kept as the window-off flag. Offset 0x85 closes
    // the window, yet DCartRead still uses bank 5 from the low six bits.
    SetBank(e, (sint32)(address & 0xBF));
    return true;
}

sint32 QVFlashCartridgeHandlers::DCartRead(void* p, uint32 address, bool debug) {
    QVCartridgeEmulator& e = fcart::Slot(p);
    if (!e.mpFlash || !e.mpImageData)
        return 0xFF;
    // The register area shows the part of the current bank that would lie there if the bank began
    // at $C000: bank 5 at $D512 gives 0xA000 + 0x1512 = 0xB512.
    const uint32 offset = ((((uint32)e.mBank & 63) * 0x2000) + (address & 0xFFFF) - 0xC000) & (e.mImageSize - 1);
    QVFlashEmulator& chip = e.mpFlash->mChipA;
    if (chip.IsInReadArray())
        return e.mpImageData[offset];
    uint8 value;
    if (debug) {
        chip.DebugReadByte(offset, value);
    } else if (chip.ReadByte(offset, value)) {
        SyncWindows(e);
    }
    return value;
}

sint32 QVFlashCartridgeHandlers::ReadByte_CCTL_DCart(void* p, uint32 address) { return DCartRead(p, address, false); }

sint32 QVFlashCartridgeHandlers::DebugReadByte_CCTL_DCart(void* p, uint32 address) {
    return DCartRead(p, address, true);
}

bool QVFlashCartridgeHandlers::WriteByte_CCTL_Corina(void* p, uint32 address, uint8 value) {
    if ((address & 0xFF) != 0)
        return false;
    QVCartridgeEmulator& e = fcart::Slot(p);
    // Values 0x00-0x3F select a bank, 0x40-0x5F all select 64, which stands for the EEPROM, and
    // the rest switch off.
    if (value & 0x80 || value >= 0x60)
        SetBank(e, -1);
    else if (value >= 0x40)
        SetBank(e, 64);
    else
        SetBank(e, value);
    return true;
}

bool QVFlashCartridgeHandlers::WriteByte_CorinaEEPROM(void* p, uint32 address, uint8 value) {
    QVCartridgeEmulator& e = fcart::Slot(p);
    // The EEPROM bytes follow the ROM banks in the image. The 8K area repeats through the 16K
    // window, so in mode 33 both $8010 and $A010 write 0x80010. An image too short to hold the
    // byte refuses the write.
    const uint32 base = e.mMode == 32 ? 0x100000 : 0x80000;
    const uint32 at = base + (address & 0x1FFF);
    if (e.mBank != 64 || at >= e.mImageSize)
        return false;
    e.mpImageData[at] = value;
    MarkDirty(e);
    PulseWrite(e);
    return true;
}

// Copies the saved 256 bytes back into RAM. The RAM is four bits wide, so the upper nibble is
// forced to ones: a stored 0x05 reads as 0xF5.
void QVFlashCartridgeHandlers::ReloadTelelink(QVCartridgeEmulator& e) {
    if (e.mRAM.size() < 0x100 || e.mImageSize < 0x2100)
        return;
    for (uint32 i = 0; i < 0x100; ++i)
        e.mRAM[i] = e.mpImageData[0x2000 + i] | 0xF0;
}

// Changes RAM only, repeating every 256 bytes across the window; the image keeps its old contents
// until WriteByte_CCTL_Telelink stores them.
bool QVFlashCartridgeHandlers::WriteByte_TelelinkRAM(void* p, uint32 address, uint8 value) {
    QVCartridgeEmulator& e = fcart::Slot(p);
    e.mRAM[address & 0xFF] = value | 0xF0;
    return true;
}

sint32 QVFlashCartridgeHandlers::ReadByte_CCTL_Telelink(void* p, uint32 address) {
    if (address & 1)
        ReloadTelelink(fcart::Slot(p));
    return -1;
}

bool QVFlashCartridgeHandlers::WriteByte_CCTL_Telelink(void* p, uint32, uint8) {
    QVCartridgeEmulator& e = fcart::Slot(p);
    if (e.mRAM.size() >= 0x100 && e.mImageSize >= 0x2100) {
        memcpy(e.mpImageData + 0x2000, e.mRAM.data(), 0x100);
        MarkDirty(e);
        PulseWrite(e);
    }
    return true;
}

sint32 QVFlashCartridgeHandlers::ReadByte_ProntoRAM(void* p, uint32 address) {
    return fcart::Slot(p).mRAM[address & 0xFF];
}

bool QVFlashCartridgeHandlers::WriteByte_ProntoRAM(void* p, uint32 address, uint8 value) {
    fcart::Slot(p).mRAM[address & 0xFF] = value | 0xF0;
    return true;
}

// Any read recalls the RAM from image offset 0x0F00, discarding changes not yet stored, and leaves
// the read itself unclaimed.
sint32 QVFlashCartridgeHandlers::ReadByte_CCTL_Pronto(void* p, uint32) {
    QVCartridgeEmulator& e = fcart::Slot(p);
    for (uint32 i = 0; i < 0x100; ++i)
        e.mRAM[i] = e.mpImageData[0x0F00 + i] | 0xF0;
    return -1;
}

bool QVFlashCartridgeHandlers::WriteByte_CCTL_Pronto(void* p, uint32, uint8) {
    QVCartridgeEmulator& e = fcart::Slot(p);
    bool changed = false;
    for (uint32 i = 0; i < 0x100; ++i) {
        uint8& stored = e.mpImageData[0x0F00 + i];
        // Only the low nibble counts. An image byte 0x05 against RAM 0xF5 is no change, so storing
        // identical data does not mark the image dirty.
        if ((stored ^ e.mRAM[i]) & 0x0F) {
            stored = e.mRAM[i] | 0xF0;
            changed = true;
        }
    }
    if (changed) {
        MarkDirty(e);
        PulseWrite(e);
    }
    return true;
}

sint32 QVFlashCartridgeHandlers::ReadByte_CCTL_RAMBOX(void* p, uint32 address) {
    QVCartridgeEmulator& e = fcart::Slot(p);
    if ((address & 0xFF) < 0x80)
        return -1;
    // The upper 128 addresses are a window on RAM page mBank2. The wrap needs a power-of-two RAM
    // size.
    return e.mRAM[((uint32)e.mBank2 * 128 + (address & 0x7F)) & (e.mRAM.size() - 1)];
}

bool QVFlashCartridgeHandlers::WriteByte_CCTL_RAMBOX(void* p, uint32 address, uint8 value) {
    QVCartridgeEmulator& e = fcart::Slot(p);
    const uint32 low = address & 0xFF;
    if (low >= 0x80) {
        e.mRAM[((uint32)e.mBank2 * 128 + (address & 0x7F)) & (e.mRAM.size() - 1)] = value;
        return true;
    }
    // Bit 7 switches the cartridge off and keeps the RAM page. Otherwise bits 4-6 select the ROM
    // bank, and the low nibble joins the address to form the page: 0x23 written to offset 0x05
    // gives bank 2 and page 5 + 3 * 128 = 389, which starts at RAM offset 0xC280.
    if (value & 0x80) {
        e.SetCartBank(-1);
    } else {
        e.SetCartBank(value >> 4);
        e.SetCartBank2((sint32)(low + (value & 15u) * 128));
    }
    return false;
}

void QVFlashCartridgeHandlers::SetBank(QVCartridgeEmulator& e, sint32 bank) { e.SetCartBank(bank); }
