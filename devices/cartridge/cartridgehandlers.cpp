// The handlers of the cartridge control page $D5 and of the special windows, and the table of
// mode records that names them.
#include <devices/cartridge/cartridgeemulator.h>
#include <devices/cartridge/cartridgemodes.h>
#include <devices/cartridge/flash/flashcartridgehandlers.h>

#include <machine/memorymanager.h>
#include <media/cart/cartridgeimage.h>

// Turns accesses to the control page and to the special windows into bank numbers for a cartridge
// slot. A record in the mode table says which windows a mode has and which of these functions
// serve them; the slot arrives as an untyped pointer, the function decodes the address, the data
// byte or the current bank, and SetCartBank or SetCartBank2 does the re-mapping. A bank of -1
// means that nothing is mapped. Real reads may switch banks, so a record names a separate debug
// read wherever the debugger needs a value without that effect. The lookups at the end give a
// mode's name and its machine type.
struct QVCartridgeHandlers {
    // The pointer must have been made from a QVCartridgeEmulator pointer. The class has several
    // bases, so a pointer to one of them passed as void* could yield a wrong address here, and the
    // cast cannot detect it.
    static QVCartridgeEmulator& Slot(void* p) { return *static_cast<QVCartridgeEmulator*>(p); }
    // The memory manager is null until Init or InitServices supplies it, so a slot without one
    // reads as 0xFF instead of dereferencing null.
    static uint8 Floating(const QVCartridgeEmulator& e) {
        return e.mpMemory ? e.mpMemory->ReadFloatingDataBus() : 0xFF;
    }

    // Changes no state, which is why several records, such as Blizzard 32K and the XE Multicarts,
    // also name it as their debug read: the debugger sees the bus value without stepping or
    // selecting a bank.
    static sint32 ReadByte_Unmapped(void* p, uint32) { return Floating(Slot(p)); }
    // Claims the write and drops it. Mode 79 uses it with ReadByte_Unmapped for its special window
    // over pages $80-$9F.
    static bool WriteByte_Unmapped(void*, uint32, uint8) { return true; }
    // The debug partner of read handlers that switch a bank and then return 0xFF, such as
    // Williams, Turbosoft and MicroCalc. It gives the same byte but leaves the bank alone.
    static sint32 DebugReadByte_CCTL_FF(void*, uint32) { return 0xFF; }

    // ---- families ---------------------------------------------------------------------------
    template<int kMask>
    static bool WriteByte_CCTL_DataToBank(void* p, uint32, uint8 value) {
        // The bits above the mask are ignored and there is no off state: with kMask 7, writing
        // 0x85 selects bank 5. The XE Multicart records use kMask 255, which passes the whole byte
        // on.
        Slot(p).SetCartBank(value & kMask);
        return true;
    }
    // Bit 7 of the data is tested before the mask is applied and turns the cartridge off, whatever
    // the other bits hold. With kMask 3, 0x85 gives -1 and 0x05 gives bank 1. A mask of 0, as in
    // the 16K MegaCart, leaves a plain on/off switch for bank 0.
    template<int kMask>
    static bool WriteByte_CCTL_DataToBank_Switchable(void* p, uint32, uint8 value) {
        Slot(p).SetCartBank(value & 0x80 ? -1 : value & kMask);
        return true;
    }
    // The bank comes from the low address bits and the data byte is ignored: with kMask 3, any
    // write to $D506 selects bank 2.
    template<int kMask>
    static bool WriteByte_CCTL_AddressToBank(void* p, uint32 address, uint8) {
        Slot(p).SetCartBank((sint32)(address & kMask));
        return true;
    }
    // A plain read is enough to switch, so this must not serve as a debug read; the records that
    // use it pair it with DebugReadByte_CCTL_FF. Address bit 7 turns the cartridge off: with kMask
    // 7, $D505 selects bank 5 and $D585 gives -1.
    template<int kMask>
    static sint32 ReadByte_CCTL_AddressToBank_Switchable(void* p, uint32 address) {
        Slot(p).SetCartBank(address & 0x80 ? -1 : (sint32)(address & kMask));
        return 0xFF;
    }
    // The write form takes its bank from the address as well, so the value written has no effect.
    template<int kMask>
    static bool WriteByte_CCTL_AddressToBank_Switchable(void* p, uint32 address, uint8) {
        Slot(p).SetCartBank(address & 0x80 ? -1 : (sint32)(address & kMask));
        return true;
    }
    // Address bit 3 is the off switch. It lies just above the widest mask in use, 7, so it never
    // collides with a bank number: with that mask $D505 selects bank 5 and $D50D unmaps the
    // cartridge.
    template<int kMask>
    static sint32 ReadByte_CCTL_Williams(void* p, uint32 address) {
        Slot(p).SetCartBank(address & 0x08 ? -1 : (sint32)(address & kMask));
        return 0xFF;
    }
    // Decodes the address exactly as the read form does, so software can switch with either kind
    // of access.
    template<int kMask>
    static bool WriteByte_CCTL_Williams(void* p, uint32 address, uint8) {
        Slot(p).SetCartBank(address & 0x08 ? -1 : (sint32)(address & kMask));
        return true;
    }
    // One decoder for several cartridges that differ in where their 16 addresses start (kBase,
    // such as 0xD0 or 0x70) and in whether they know a second off state (kPassThrough).
    template<uint8 kBase, bool kPassThrough>
    static bool WriteByte_CCTL_SDX64(void* p, uint32 address, uint8) {
        const uint32 low = address & 0xFF;
        // Outside the 16 addresses the write is not claimed and the bank stays as it is, so other
        // users of the control page can still receive it. With kBase 0x70, only $D570-$D57F pass.
        if (low < kBase || low > kBase + 15u)
            return false;
        // Address bit 3 means off. Bank 8 lies past the eight 8K banks 0-7 of a 64K image, so it
        // is no image bank but a state distinct from -1: with kBase 0xE0 and pass-through, $D5E8
        // gives 8 and $D5EC gives -1. With bit 3 clear, the low three bits count backwards: $D5E0
        // selects bank 7 and $D5E7 bank 0.
        if (address & 0x08)
            Slot(p).SetCartBank(kPassThrough && !(address & 0x04) ? 8 : -1);
        else
            Slot(p).SetCartBank((sint32)(~address & 7));
        return true;
    }
    // The 128K variant of the scheme above, with twice the addresses, $D5E0-$D5FF, because address
    // bit 4 supplies a fourth bank bit.
    template<bool kPassThrough>
    static bool WriteByte_CCTL_SDX128(void* p, uint32 address, uint8) {
        // Writes below $D5E0 are left unclaimed and do not move the bank.
        if ((address & 0xFF) < 0xE0)
            return false;
        // Address bit 3 is the off switch, so bit 4 is moved down into its place to form a
        // four-bit number, which is then inverted. $D5E3 gives 3, inverted 12; $D5F0 gives 8,
        // inverted 7. The final mask also removes the higher address bits. With pass-through,
        // $D5E8 gives 16, one past the last 8K bank, 15.
        if (address & 0x08)
            Slot(p).SetCartBank(kPassThrough && !(address & 0x04) ? 16 : -1);
        else
            Slot(p).SetCartBank((sint32)(~(((address >> 4) << 3) | (address & 7)) & 15));
        return true;
    }

    // ---- single handlers --------------------------------------------------------------------
    static sint32 ReadByte_CCTL_Phoenix(void* p, uint32) {
        // Any access turns the cartridge off, whatever the address. Neither this handler nor its
        // write form can select a bank again, so the modes that share them (48, 49 and 57) cannot
        // be switched back on through the control page.
        Slot(p).SetCartBank(-1);
        // The result is -1 and not a byte value, so the handler supplies no data of its own for
        // the read.
        return -1;
    }
    static bool WriteByte_CCTL_Phoenix(void* p, uint32, uint8) {
        Slot(p).SetCartBank(-1);
        return true;
    }

    // A one-way sequence: banks 0, 1, 2, 3, then -1. Once off, the first test fails and the bank
    // stays at -1, so further accesses cannot wrap round to bank 0.
    static void StepBlizzard32K(QVCartridgeEmulator& e) {
        e.SetCartBank(e.mBank >= 0 && e.mBank < 3 ? e.mBank + 1 : -1);
    }
    // Each read advances the sequence by one step. The record therefore gives the debugger
    // ReadByte_Unmapped, which returns the same kind of value without counting as an access.
    static sint32 ReadByte_CCTL_Blizzard_32K(void* p, uint32) {
        StepBlizzard32K(Slot(p));
        return Floating(Slot(p));
    }
    static bool WriteByte_CCTL_Blizzard_32K(void* p, uint32, uint8) {
        StepBlizzard32K(Slot(p));
        return true;
    }

    // Here a set bit 3 means on, the reverse of the switchable modes where a set bit 7 means off:
    // 0x0D selects bank 5 and 0x05 gives -1. Bits 4-7 are ignored.
    static bool WriteByte_CCTL_XEGS_64K_Alt(void* p, uint32, uint8 value) {
        Slot(p).SetCartBank(value & 0x08 ? value & 7 : -1);
        return true;
    }

    // Shared by the read and write handlers of both sizes, so all four decode alike. Address bit 4
    // turns the cartridge off and lies above both masks in use: $D50D selects bank 5 with mask 7
    // and bank 13 with mask 15, while $D51D gives -1.
    template<int kMask>
    static void SelectTurbosoft(void* p, uint32 address) {
        Slot(p).SetCartBank(address & 0x10 ? -1 : (sint32)(address & kMask));
    }
    // Switches on a read and returns a constant; DebugReadByte_CCTL_FF stands in for it in the
    // debugger.
    static sint32 ReadByte_CCTL_Turbosoft_64K(void* p, uint32 address) {
        SelectTurbosoft<7>(p, address);
        return 0xFF;
    }
    static bool WriteByte_CCTL_Turbosoft_64K(void* p, uint32 address, uint8) {
        SelectTurbosoft<7>(p, address);
        return true;
    }
    static sint32 ReadByte_CCTL_Turbosoft_128K(void* p, uint32 address) {
        SelectTurbosoft<15>(p, address);
        return 0xFF;
    }
    static bool WriteByte_CCTL_Turbosoft_128K(void* p, uint32 address, uint8) {
        SelectTurbosoft<15>(p, address);
        return true;
    }

    // Unlike the Blizzard sequence, this one is a ring of five states: 0, 1, 2, 3, -1 and then 0
    // again, because -1 + 1 is 0. The cartridge therefore comes back on the access after it was
    // turned off.
    static void StepMicroCalc(QVCartridgeEmulator& e) { e.SetCartBank(e.mBank >= 3 ? -1 : e.mBank + 1); }
    // Address bits play no part, so two reads of the same location advance two steps.
    static sint32 ReadByte_CCTL_MicroCalc(void* p, uint32) {
        StepMicroCalc(Slot(p));
        return 0xFF;
    }
    static bool WriteByte_CCTL_MicroCalc(void* p, uint32, uint8) {
        StepMicroCalc(Slot(p));
        return true;
    }

    // The mask makes the four banks a ring with no off state: 3 + 1 is 4, and 4 & 3 is 0. Even a
    // bank of -1 would step to 0.
    static sint32 ReadByte_CCTL_aDawliah_32K(void* p, uint32) {
        Slot(p).SetCartBank((Slot(p).mBank + 1) & 3);
        // The bus value is fetched after the switch; ReadByte_Unmapped gives the debugger this
        // value without the step.
        return Floating(Slot(p));
    }
    static bool WriteByte_CCTL_aDawliah_32K(void* p, uint32, uint8) {
        Slot(p).SetCartBank((Slot(p).mBank + 1) & 3);
        return true;
    }
    // The same ring with eight banks, so bank 7 is followed by 0. The mask has to match the
    // record's bank limit of 7.
    static sint32 ReadByte_CCTL_aDawliah_64K(void* p, uint32) {
        Slot(p).SetCartBank((Slot(p).mBank + 1) & 7);
        return Floating(Slot(p));
    }
    static bool WriteByte_CCTL_aDawliah_64K(void* p, uint32, uint8) {
        Slot(p).SetCartBank((Slot(p).mBank + 1) & 7);
        return true;
    }

    // Bits 4-6 of the data choose the bank through the table and bits 0-3 are ignored. Bit 7 turns
    // the cartridge off.
    static bool WriteByte_CCTL_JRC6_64K(void* p, uint32, uint8 value) {
        // Each entry is its three-bit index with the bit order reversed and all bits inverted.
        // Index 3 is 011, reversed 110, inverted 001, so data 0x30 selects bank 1.
        static constexpr sint8 kBanks[8] = {7, 3, 5, 1, 6, 2, 4, 0};
        // The test for bit 7 comes first and keeps the index in range: the table is read only when
        // the value is below 0x80, so the shifted value is at most 7.
        Slot(p).SetCartBank(value & 0x80 ? -1 : kBanks[value >> 4]);
        return false;
    }

    // On a read the register picks up whatever is on the data bus, so the bank depends on the
    // floating bus value.
    static sint32 ReadByte_CCTL_XEMulticart(void* p, uint32) {
        // Sampled once, before the switch, so the byte returned to the CPU is the same one that
        // chose the bank.
        const uint8 value = Floating(Slot(p));
        Slot(p).SetCartBank(value);
        return value;
    }

    // An access selects bank 0; 23 machine cycles after the last one bank 1 returns.
    static void AccessCOS(QVCartridgeEmulator& e) {
        // The event id goes to the slot's own scheduler callback together with the event, and only
        // has to be told apart within that class.
        constexpr uint32 kReturnCycles = 23, kEventId = 1;
        e.SetCartBank(0);
        // Passing mpCOSEvent lets a later access reschedule the pending event: accesses at cycles
        // 0 and 10 bring bank 1 back at cycle 33, not at 23. Without a scheduler no event is set,
        // and bank 0 simply stays selected.
        if (e.mpScheduler)
            e.mpScheduler->SetEvent(kReturnCycles, &e, kEventId, e.mpCOSEvent);
    }
    // Returns -1 because the access only matters for its timing; the handler has no data to give.
    static sint32 ReadByte_CCTL_COS32K(void* p, uint32) {
        AccessCOS(Slot(p));
        return -1;
    }
    static bool WriteByte_CCTL_COS32K(void* p, uint32, uint8) {
        AccessCOS(Slot(p));
        return true;
    }

    // The first write turns off the window at $A000, and every write moves bank 2 on by one,
    // whatever the address or data.
    static bool WriteByte_CCTL_AST_32K(void* p, uint32, uint8) {
        QVCartridgeEmulator& e = Slot(p);
        e.SetCartBank(-1);
        // Bank 2 is shown through a one-page window at $D5 itself, so the 32K image appears there
        // as 128 pages of 256 bytes. The mask wraps 127 to 0. The record's control window takes
        // writes only, which leaves reads of the page to that window.
        e.SetCartBank2((e.mBank2 + 1) & 0x7F);
        return true;
    }

    // The OSS cartridges: bank 2 (the fixed upper 4K) follows bank 1 off and on.
    static void SelectOSS(QVCartridgeEmulator& e, sint32 bank) {
        // Every OSS handler goes through here, so the two halves of the 8K window cannot be left
        // in different on/off states.
        e.SetCartBank(bank);
        // Any valid bank gives 0 for the upper half. As SetCartBank2 re-maps only on a change,
        // moving between lower banks leaves the upper half untouched.
        e.SetCartBank2(bank < 0 ? -1 : 0);
    }
    // Indexed by the low four address bits. Entries 8-15 are all -1, so address bit 3 alone turns
    // the cartridge off: $D504 selects bank 2, $D50C unmaps it.
    static constexpr sint8 kOSS034M[16] = {0, 5, 4, 1, 2, 6, 4, 1, -1, -1, -1, -1, -1, -1, -1, -1};
    // The same layout as the table above with banks 1 and 2 exchanged: $D503 selects bank 2 here
    // and bank 1 there.
    static constexpr sint8 kOSS043M[16] = {0, 5, 4, 2, 1, 6, 4, 2, -1, -1, -1, -1, -1, -1, -1, -1};
    // Indexed by address bits 0 and 3.
    static sint32 OSSM091Bank(uint32 address) {
        // Only the two tested bits count, so addresses repeat: $D506 & 9 is 0 and selects bank 1
        // just as $D500 does. The default case can only be 9. Bank 0 is never returned, since the
        // upper half already shows it.
        switch (address & 9) {
            case 0: return 1;
            case 1: return 3;
            case 8: return -1;
            default: return 2;
        }
    }
    static sint32 OSS8KBank(uint32 address) {
        // With address bit 3 clear, bit 0 makes no difference and bank 1 is chosen, which is also
        // the record's initial bank. The default case can only be 9, for example $D509, and
        // selects bank 0.
        switch (address & 9) {
            case 0:
            case 1: return 1;
            case 8: return -1;
            default: return 0;
        }
    }
    // A read switches banks just as a write does. The index mask keeps the lookup inside the 16
    // entries whatever the rest of the address holds.
    static sint32 ReadByte_CCTL_OSS_034M(void* p, uint32 address) {
        SelectOSS(Slot(p), kOSS034M[address & 15]);
        return -1;
    }
    static bool WriteByte_CCTL_OSS_034M(void* p, uint32 address, uint8) {
        SelectOSS(Slot(p), kOSS034M[address & 15]);
        return true;
    }
    static sint32 ReadByte_CCTL_OSS_043M(void* p, uint32 address) {
        SelectOSS(Slot(p), kOSS043M[address & 15]);
        return -1;
    }
    static bool WriteByte_CCTL_OSS_043M(void* p, uint32 address, uint8) {
        SelectOSS(Slot(p), kOSS043M[address & 15]);
        return true;
    }
    // Uses the two-bit decoder instead of a table but the same SelectOSS, so both halves still
    // follow each other.
    static sint32 ReadByte_CCTL_OSS_M091(void* p, uint32 address) {
        SelectOSS(Slot(p), OSSM091Bank(address));
        return -1;
    }
    static bool WriteByte_CCTL_OSS_M091(void* p, uint32 address, uint8) {
        SelectOSS(Slot(p), OSSM091Bank(address));
        return true;
    }
    static sint32 ReadByte_CCTL_OSS_8K(void* p, uint32 address) {
        SelectOSS(Slot(p), OSS8KBank(address));
        return -1;
    }
    static bool WriteByte_CCTL_OSS_8K(void* p, uint32 address, uint8) {
        SelectOSS(Slot(p), OSS8KBank(address));
        return true;
    }

    // Extends the M091 scheme to four groups of four 4K banks. Address bits 0 and 3 pick the bank
    // within a group, and bits 4 and 5 pick the group.
    static void SelectMDDOS(QVCartridgeEmulator& e, uint32 address) {
        const uint32 index = address & 9;
        const sint32 base = OSSM091Bank(address);
        // Address bits 4 and 5 are inverted and moved down to bits 2 and 3, giving 0, 4, 8 or 12.
        // $D500 gives 1 + 12 = 13, the record's initial bank, and $D530 gives 1 + 0 = 1. The off
        // case must skip the addition, or -1 + 12 would become the valid bank 11.
        const sint32 bank = index == 8 ? base : base + (sint32)((~address >> 2) & 12);
        e.SetCartBank(bank);
        // Clearing the low two bits yields the first bank of the chosen group, so the upper 4K
        // comes from the same 16K as the lower: bank 13 goes with bank 12, bank 6 with bank 4.
        e.SetCartBank2(bank < 0 ? -1 : bank & 12);
    }
    static sint32 ReadByte_CCTL_MDDOS(void* p, uint32 address) {
        SelectMDDOS(Slot(p), address);
        return -1;
    }
    static bool WriteByte_CCTL_MDDOS(void* p, uint32 address, uint8) {
        SelectMDDOS(Slot(p), address);
        return true;
    }

    // Reading has no side effect, so the record uses this for debug reads too. The four registers
    // repeat through the whole page.
    static sint32 ReadByte_CCTL_SC3D(void* p, uint32 address) { return Slot(p).mSC3D[address & 3]; }
    static bool WriteByte_CCTL_SC3D(void* p, uint32 address, uint8 value) {
        uint8* r = Slot(p).mSC3D;
        // Registers 0-2 merely store the byte. A write to register 3 is a command that works on
        // the other three, so the operands have to be written first; the command byte itself is
        // not stored.
        if ((address & 3) != 3) {
            r[address & 3] = value;
            return true;
        }
        // Command 2 multiplies R2 by R0 and leaves the high byte in R1 and the low byte in R2.
        // With R0 = 20 and R2 = 30, the product 600 is 0x258, so R1 becomes 2 and R2 becomes 0x58.
        // R3 = 0 reports success.
        if (value == 2) {
            const uint32 product = (uint32)r[2] * r[0];
            r[1] = (uint8)(product >> 8);
            r[2] = (uint8)product;
            r[3] = 0;
        } else if (value == 1 && r[1] < r[0]) {
            // Command 1 divides the 16-bit value R1:R2 by R0. The condition R1 < R0 rules out a
            // zero divisor and ensures that the quotient fits in a byte. With R1 = 2, R2 = 0x58
            // and R0 = 7, 600 / 7 leaves 85 in R2 and the remainder 5 in R1. The dividend is saved
            // first because both its registers are overwritten.
            const uint32 dividend = ((uint32)r[1] << 8) | r[2];
            r[2] = (uint8)(dividend / r[0]);
            r[1] = (uint8)(dividend % r[0]);
            r[3] = 0;
        } else {
            // Reached for an unknown command, a zero divisor or a quotient above 255. R0-R2 keep
            // their values, and only R3 shows the failure.
            r[3] = 1;
        }
        return true;
    }

    // Bounty Bob: $xFF6-$xFF9 of the page select a 4K bank of the window below; a read
    // returns what the window showed before the switch.
    template<bool kSecond>
    static sint32 ReadHotspot(void* p, uint32 address) {
        // Only the offset within the 4K window matters, so the same code serves windows at
        // different CPU addresses.
        const uint32 low = address & 0xFFF;
        // The special window covers a whole page but only four of its addresses are hotspots. For
        // the others, -1 leaves the read to the layer that shows the image.
        if (low < 0xFF6 || low > 0xFF9)
            return -1;
        QVCartridgeEmulator& e = Slot(p);
        const sint32 bank = kSecond ? e.mBank2 : e.mBank;
        // Image offset at which this window's four 4K banks begin. In mode 78 the fixed 8K comes
        // first, so the banks start at 0x2000 and 0x6000; the other two Bounty Bob modes keep the
        // fixed part at 0x8000 and start at 0 and 0x4000.
        const uint32 base = kSecond ? (e.mMode == 78 ? 0x6000 : 0x4000) : (e.mMode == 78 ? 0x2000 : 0);
        // Must be fetched before SelectHotspot, which changes the bank used in this sum. In mode
        // 24 with bank 2 in the first window, a read of $8FF7 takes offset 0x2000 + 0xFF7 = 0x2FF7
        // and only then selects bank 1.
        const uint8 value = e.mpImageData[base + (uint32)bank * 0x1000 + low];
        SelectHotspot<kSecond>(e, low);
        return value;
    }
    // Expects an offset the caller has already checked to be 0xFF6-0xFF9, which yields banks 0-3:
    // 0xFF8 selects bank 2. kSecond decides which of the two independent bank registers moves.
    template<bool kSecond>
    static void SelectHotspot(QVCartridgeEmulator& e, uint32 low) {
        if (kSecond)
            e.SetCartBank2((sint32)(low - 0xFF6));
        else
            e.SetCartBank((sint32)(low - 0xFF6));
    }
    // Claims writes to the whole page, but only the four hotspot addresses switch a bank.
    template<bool kSecond>
    static bool WriteHotspot(void* p, uint32 address, uint8) {
        const uint32 low = address & 0xFFF;
        if (low >= 0xFF6 && low <= 0xFF9)
            SelectHotspot<kSecond>(Slot(p), low);
        return true;
    }
    // These eight functions give the templates plain names for the records. The 800 and 5200
    // versions run the same code; where the image layout differs, ReadHotspot looks at the slot's
    // mode.
    static sint32 ReadByte_BB800_1(void* p, uint32 a) { return ReadHotspot<false>(p, a); }
    static bool WriteByte_BB800_1(void* p, uint32 a, uint8 v) { return WriteHotspot<false>(p, a, v); }
    static sint32 ReadByte_BB800_2(void* p, uint32 a) { return ReadHotspot<true>(p, a); }
    static bool WriteByte_BB800_2(void* p, uint32 a, uint8 v) { return WriteHotspot<true>(p, a, v); }
    static sint32 ReadByte_BB5200_1(void* p, uint32 a) { return ReadHotspot<false>(p, a); }
    static bool WriteByte_BB5200_1(void* p, uint32 a, uint8 v) { return WriteHotspot<false>(p, a, v); }
    static sint32 ReadByte_BB5200_2(void* p, uint32 a) { return ReadHotspot<true>(p, a); }
    static bool WriteByte_BB5200_2(void* p, uint32 a, uint8 v) { return WriteHotspot<true>(p, a, v); }

    // The 5200 Super Cart: $BFC0-$BFFF switch 32K banks.
    static void SelectSuperCart(QVCartridgeEmulator& e, uint32 address) {
        // The three address groups below are tested from the top down. Addresses under $BFC0 match
        // none of them and leave the bank unchanged.
        const uint32 low = address & 0xFF;
        // Number of the last 32K bank, used below as a bit mask too. That works because the image
        // sizes are powers of two: 64K gives 1, 512K gives 15.
        const sint32 last = (sint32)(e.mImageSize / 0x8000) - 1;
        // $BFE0-$BFFF select the last bank directly. $BFD0-$BFDF replace the low two bank bits and
        // $BFC0-$BFCF the high two, both from address bits 2 and 3. On a 512K image in bank 5,
        // $BFD8 gives 4 | 2 = 6, and $BFCC then gives 2 | 12 = 14. On smaller images the final
        // mask drops the bank bits that do not exist.
        if (low >= 0xE0)
            e.SetCartBank(last);
        else if (low >= 0xD0)
            e.SetCartBank(((e.mBank & 12) | (sint32)((low >> 2) & 3)) & last);
        else if (low >= 0xC0)
            e.SetCartBank(((e.mBank & 3) | (sint32)(low & 12)) & last);
    }
    // Serves all four Super Cart sizes, 64K to 512K, since the bank count is taken from the image.
    static sint32 ReadByte_CCTL_5200_512K_32KBanks(void* p, uint32 address) {
        QVCartridgeEmulator& e = Slot(p);
        // The switch comes before the fetch, so a read of a switching address returns the byte of
        // the newly selected bank, the opposite of the Bounty Bob hotspots.
        SelectSuperCart(e, address);
        // The 32K window starts at $4000: in bank 1, $BF00 reads image offset 0x8000 + 0x7F00 =
        // 0xFF00. The handler always returns a byte itself, even for addresses in the page that do
        // not switch.
        return e.mpImageData[(uint32)e.mBank * 0x8000 + ((address & 0xFFFF) - 0x4000)];
    }
    static bool WriteByte_CCTL_5200_512K_32KBanks(void* p, uint32 address, uint8) {
        SelectSuperCart(Slot(p), address);
        return true;
    }

};

using QVCartH = QVCartridgeHandlers;
using QVFCH = QVFlashCartridgeHandlers;

// A mode record has room for one special window, but the Bounty Bob modes have two hotspot pages,
// one for each bank register. This supplies the handlers of the second; the first comes from the
// record.
void QVSetCartridgeSecondHotspotHandlers(sint32 mode, QVMemoryHandlerTable& table) {
    // Matches the null debug read that the Bounty Bob records give their first window. The other
    // fields of the table are left as the caller set them.
    table.mpDebugReadHandler = nullptr;
    // Every mode other than 24 gets the 5200 handlers, so the call makes sense only for the Bounty
    // Bob modes 24, 34 and 78.
    table.mpReadHandler = mode == 24 ? QVCartH::ReadByte_BB800_2 : QVCartH::ReadByte_BB5200_2;
    table.mpWriteHandler = mode == 24 ? QVCartH::WriteByte_BB800_2 : QVCartH::WriteByte_BB5200_2;
}

// Bank fields: initial bank, initial bank 2, bank limits, bank 2 limits. Then fixed windows
// {first page, pages, page mask, image offset}, variable window 1 {0, first page, pages, page
// mask}, variable window 2 {first page, pages}, special window {first page, pages, debug read,
// read, write}, control window {present, reads, writes, debug read, read, write}, RAM size,
// RAM fill, BASIC auto-disable forbidden.
const QVCartridgeModeRecord kQVCartridgeModeTable[kQVCartridgeModeCount] = {
    // 0 "none"
    {-1, -1, -1, -1, -1, -1,
     {}, {}, {}, {},
     {},
     {},
     0x0, 0x00, 0},
    // 1 "8K"
    {0, -1, 0, 0, -1, -1,
     {0xA0, 32, 0xFF, 0x0}, {}, {}, {},
     {},
     {},
     0x0, 0x00, 0},
    // 2 "16K"
    {0, -1, 0, 0, -1, -1,
     {0x80, 64, 0xFF, 0x0}, {}, {}, {},
     {},
     {},
     0x0, 0x00, 0},
    // 3 "32K XEGS"
    {0, -1, 0, 3, -1, -1,
     {0xA0, 32, 0xFF, 0x6000}, {}, {0, 0x80, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank<3>},
     0x0, 0x00, 0},
    // 4 "64K XEGS"
    {0, -1, 0, 7, -1, -1,
     {0xA0, 32, 0xFF, 0xE000}, {}, {0, 0x80, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank<7>},
     0x0, 0x00, 0},
    // 5 "128K XEGS"
    {0, -1, 0, 15, -1, -1,
     {0xA0, 32, 0xFF, 0x1E000}, {}, {0, 0x80, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank<15>},
     0x0, 0x00, 0},
    // 6 "32K Switchable XEGS"
    {0, -1, -1, 3, -1, -1,
     {0xA0, 32, 0xFF, 0x6000}, {}, {0, 0x80, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<3>},
     0x0, 0x00, 0},
    // 7 "64K Switchable XEGS"
    {0, -1, -1, 7, -1, -1,
     {0xA0, 32, 0xFF, 0xE000}, {}, {0, 0x80, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<7>},
     0x0, 0x00, 0},
    // 8 "128K Switchable XEGS"
    {0, -1, -1, 15, -1, -1,
     {0xA0, 32, 0xFF, 0x1E000}, {}, {0, 0x80, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<15>},
     0x0, 0x00, 0},
    // 9 "256K Switchable XEGS"
    {0, -1, -1, 31, -1, -1,
     {0xA0, 32, 0xFF, 0x3E000}, {}, {0, 0x80, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<31>},
     0x0, 0x00, 0},
    // 10 "512K Switchable XEGS"
    {0, -1, -1, 63, -1, -1,
     {0xA0, 32, 0xFF, 0x7E000}, {}, {0, 0x80, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<63>},
     0x0, 0x00, 0},
    // 11 "1M Switchable XEGS"
    {0, -1, -1, 127, -1, -1,
     {0xA0, 32, 0xFF, 0xFE000}, {}, {0, 0x80, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<127>},
     0x0, 0x00, 0},
    // 12 "MaxFlash 128K / 1Mbit"
    {0, -1, -1, 15, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVFCH::DebugReadByte_CCTL_MaxFlash128K, QVFCH::ReadByte_CCTL_MaxFlash128K, QVFCH::WriteByte_CCTL_MaxFlash128K},
     0x0, 0x00, 1},
    // 13 "MaxFlash 128K + MyIDE"
    {0, -1, -1, 15, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVFCH::DebugReadByte_CCTL_MaxFlashMyIDE, QVFCH::ReadByte_CCTL_MaxFlashMyIDE, QVFCH::WriteByte_CCTL_MaxFlashMyIDE},
     0x0, 0x00, 0},
    // 14 "MaxFlash 1M / 8Mbit - older (bank 127)"
    {127, -1, -1, 127, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVFCH::ReadByte_CCTL_MaxFlash8Mb, QVFCH::WriteByte_CCTL_MaxFlash8Mb},
     0x0, 0x00, 1},
    // 15 "16K MegaCart"
    {0, -1, -1, 0, -1, -1,
     {}, {}, {0, 0x80, 64, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<0>},
     0x0, 0x00, 0},
    // 16 "32K MegaCart"
    {0, -1, -1, 1, -1, -1,
     {}, {}, {0, 0x80, 64, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<1>},
     0x0, 0x00, 0},
    // 17 "64K MegaCart"
    {0, -1, -1, 3, -1, -1,
     {}, {}, {0, 0x80, 64, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<3>},
     0x0, 0x00, 0},
    // 18 "128K MegaCart"
    {0, -1, -1, 7, -1, -1,
     {}, {}, {0, 0x80, 64, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<7>},
     0x0, 0x00, 0},
    // 19 "256K MegaCart"
    {0, -1, -1, 15, -1, -1,
     {}, {}, {0, 0x80, 64, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<15>},
     0x0, 0x00, 0},
    // 20 "512K MegaCart"
    {0, -1, -1, 31, -1, -1,
     {}, {}, {0, 0x80, 64, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<31>},
     0x0, 0x00, 0},
    // 21 "1M MegaCart"
    {0, -1, -1, 63, -1, -1,
     {}, {}, {0, 0x80, 64, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<63>},
     0x0, 0x00, 0},
    // 22 "2M MegaCart"
    {0, -1, -1, 127, -1, -1,
     {}, {}, {0, 0x80, 64, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<127>},
     0x0, 0x00, 0},
    // 23 "Unknown"
    {-1, -1, -1, -1, -1, -1,
     {}, {}, {}, {},
     {},
     {1, 1, 1, QVCartH::ReadByte_CCTL_SC3D, QVCartH::ReadByte_CCTL_SC3D, QVCartH::WriteByte_CCTL_SC3D},
     0x0, 0x00, 0},
    // 24 "Bounty Bob (800)"
    {0, 0, 0, 3, 0, 3,
     {0xA0, 32, 0xFF, 0x8000}, {}, {0, 0x80, 16, 0xFF}, {0x90, 16},
     {0x8F, 1, nullptr, QVCartH::ReadByte_BB800_1, QVCartH::WriteByte_BB800_1},
     {},
     0x0, 0x00, 0},
    // 25 "OSS '034M'"
    {2, 0, -1, 6, -1, 0,
     {}, {}, {0, 0xA0, 16, 0xFF}, {0xB0, 16},
     {},
     {1, 1, 1, nullptr, QVCartH::ReadByte_CCTL_OSS_034M, QVCartH::WriteByte_CCTL_OSS_034M},
     0x0, 0x00, 0},
    // 26 "OSS 'M091'"
    {3, 0, -1, 6, -1, 0,
     {}, {}, {0, 0xA0, 16, 0xFF}, {0xB0, 16},
     {},
     {1, 1, 1, nullptr, QVCartH::ReadByte_CCTL_OSS_M091, QVCartH::WriteByte_CCTL_OSS_M091},
     0x0, 0x00, 0},
    // 27 "5200 32K"
    {0, -1, 0, 0, -1, -1,
     {0x40, 128, 0xFF, 0x0}, {}, {}, {},
     {},
     {},
     0x0, 0x00, 0},
    // 28 "5200 16K (two chip)"
    {0, -1, 0, 0, -1, -1,
     {0x40, 64, 0x1F, 0x0}, {0x80, 64, 0x1F, 0x2000}, {}, {},
     {},
     {},
     0x0, 0x00, 0},
    // 29 "5200 16K (one chip)"
    {0, -1, 0, 0, -1, -1,
     {0x40, 128, 0x3F, 0x0}, {}, {}, {},
     {},
     {},
     0x0, 0x00, 0},
    // 30 "5200 8K"
    {0, -1, 0, 0, -1, -1,
     {0x40, 128, 0x1F, 0x0}, {}, {}, {},
     {},
     {},
     0x0, 0x00, 0},
    // 31 "5200 4K"
    {0, -1, 0, 0, -1, -1,
     {0x40, 128, 0x0F, 0x0}, {}, {}, {},
     {},
     {},
     0x0, 0x00, 0},
    // 32 "Corina 1M + 8K EEPROM"
    {0, -1, -1, 64, -1, -1,
     {}, {}, {0, 0x80, 64, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVFCH::WriteByte_CCTL_Corina},
     0x0, 0x00, 0},
    // 33 "Corina 512K + 512K SRAM + 8K EEPROM"
    {0, -1, -1, 64, -1, -1,
     {}, {}, {0, 0x80, 64, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVFCH::WriteByte_CCTL_Corina},
     0x80000, 0x00, 0},
    // 34 "Bounty Bob (5200)"
    {0, 0, 0, 3, 0, 3,
     {0x80, 64, 0x1F, 0x8000}, {}, {0, 0x40, 16, 0xFF}, {0x50, 16},
     {0x4F, 1, nullptr, QVCartH::ReadByte_BB5200_1, QVCartH::WriteByte_BB5200_1},
     {},
     0x0, 0x00, 0},
    // 35 "SpartaDOS X 128K"
    {0, -1, -1, 16, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_SDX128<true>},
     0x0, 0x00, 0},
    // 36 "8K Telelink II"
    {0, -1, 0, 0, -1, -1,
     {0xA0, 32, 0xFF, 0x0}, {0x80, 32, 0x00, 0x0}, {}, {},
     {},
     {1, 1, 1, QVFCH::DebugReadByte_Unclaimed, QVFCH::ReadByte_CCTL_Telelink, QVFCH::WriteByte_CCTL_Telelink},
     0x100, 0xFF, 0},
    // 37 "Williams 64K"
    {0, -1, -1, 7, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVCartH::ReadByte_CCTL_Williams<7>, QVCartH::WriteByte_CCTL_Williams<7>},
     0x0, 0x00, 0},
    // 38 "Diamond 64K"
    {0, -1, 0, 7, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_SDX64<0xD0, false>},
     0x0, 0x00, 0},
    // 39 "Express 64K"
    {0, -1, 0, 7, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_SDX64<0x70, false>},
     0x0, 0x00, 0},
    // 40 "SpartaDOS X 64K"
    {0, -1, -1, 8, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_SDX64<0xE0, true>},
     0x0, 0x00, 0},
    // 41 "Right slot 8K"
    {0, -1, 0, 0, -1, -1,
     {0x80, 32, 0xFF, 0x0}, {}, {}, {},
     {},
     {},
     0x0, 0x00, 0},
    // 42 "256K XEGS"
    {0, -1, 0, 31, -1, -1,
     {0xA0, 32, 0xFF, 0x3E000}, {}, {0, 0x80, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank<31>},
     0x0, 0x00, 0},
    // 43 "512K XEGS"
    {0, -1, 0, 63, -1, -1,
     {0xA0, 32, 0xFF, 0x7E000}, {}, {0, 0x80, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank<63>},
     0x0, 0x00, 0},
    // 44 "1M XEGS"
    {0, -1, 0, 127, -1, -1,
     {0xA0, 32, 0xFF, 0xFE000}, {}, {0, 0x80, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank<127>},
     0x0, 0x00, 0},
    // 45 "DB 32K"
    {0, -1, 0, 3, -1, -1,
     {0xA0, 32, 0xFF, 0x6000}, {}, {0, 0x80, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_AddressToBank<3>},
     0x0, 0x00, 0},
    // 46 "Atrax 128K (decoded order)"
    {0, -1, -1, 15, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<15>},
     0x0, 0x00, 0},
    // 47 "Williams 32K"
    {0, -1, -1, 3, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVCartH::ReadByte_CCTL_Williams<3>, QVCartH::WriteByte_CCTL_Williams<3>},
     0x0, 0x00, 0},
    // 48 "Phoenix 8K"
    {0, -1, -1, 0, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, nullptr, QVCartH::ReadByte_CCTL_Phoenix, QVCartH::WriteByte_CCTL_Phoenix},
     0x0, 0x00, 0},
    // 49 "Blizzard 16K"
    {0, -1, -1, 0, -1, -1,
     {}, {}, {0, 0x80, 64, 0xFF}, {},
     {},
     {1, 1, 1, nullptr, QVCartH::ReadByte_CCTL_Phoenix, QVCartH::WriteByte_CCTL_Phoenix},
     0x0, 0x00, 0},
    // 50 "Blizzard 32K"
    {0, -1, -1, 3, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::ReadByte_Unmapped, QVCartH::ReadByte_CCTL_Blizzard_32K, QVCartH::WriteByte_CCTL_Blizzard_32K},
     0x0, 0x00, 0},
    // 51 "SIC! 128K"
    {0, -1, 0, 255, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {0x80, 32},
     {},
     {1, 1, 1, QVFCH::ReadByte_CCTL_SIC, QVFCH::ReadByte_CCTL_SIC, QVFCH::WriteByte_CCTL_SIC},
     0x0, 0x00, 0},
    // 52 "SIC! 256K"
    {0, -1, 0, 255, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {0x80, 32},
     {},
     {1, 1, 1, QVFCH::ReadByte_CCTL_SIC, QVFCH::ReadByte_CCTL_SIC, QVFCH::WriteByte_CCTL_SIC},
     0x0, 0x00, 0},
    // 53 "SIC! 512K"
    {0, -1, 0, 255, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {0x80, 32},
     {},
     {1, 1, 1, QVFCH::ReadByte_CCTL_SIC, QVFCH::ReadByte_CCTL_SIC, QVFCH::WriteByte_CCTL_SIC},
     0x0, 0x00, 0},
    // 54 "Atrax SDX 128K"
    {0, -1, -1, 15, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_SDX128<false>},
     0x0, 0x00, 0},
    // 55 "OSS '043M'"
    {2, 0, -1, 6, -1, 0,
     {}, {}, {0, 0xA0, 16, 0xFF}, {0xB0, 16},
     {},
     {1, 1, 1, nullptr, QVCartH::ReadByte_CCTL_OSS_043M, QVCartH::WriteByte_CCTL_OSS_043M},
     0x0, 0x00, 0},
    // 56 "OSS 8K"
    {1, 0, -1, 1, -1, 0,
     {}, {}, {0, 0xA0, 16, 0xFF}, {0xB0, 16},
     {},
     {1, 1, 1, nullptr, QVCartH::ReadByte_CCTL_OSS_8K, QVCartH::WriteByte_CCTL_OSS_8K},
     0x0, 0x00, 0},
    // 57 "Blizzard 4K"
    {0, -1, -1, 0, -1, -1,
     {}, {}, {0, 0xA0, 32, 0x0F}, {},
     {},
     {1, 1, 1, nullptr, QVCartH::ReadByte_CCTL_Phoenix, QVCartH::WriteByte_CCTL_Phoenix},
     0x0, 0x00, 0},
    // 58 "AST 32K"
    {0, 0, -1, 0, 0, 127,
     {}, {}, {0, 0xA0, 32, 0x00}, {0xD5, 1},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_AST_32K},
     0x0, 0x00, 0},
    // 59 "Atrax SDX 64K"
    {0, -1, -1, 7, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_SDX64<0xE0, false>},
     0x0, 0x00, 0},
    // 60 "Turbosoft 64K"
    {0, -1, -1, 7, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVCartH::ReadByte_CCTL_Turbosoft_64K,
      QVCartH::WriteByte_CCTL_Turbosoft_64K},
     0x0, 0x00, 0},
    // 61 "Turbosoft 128K"
    {0, -1, -1, 15, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVCartH::ReadByte_CCTL_Turbosoft_128K,
      QVCartH::WriteByte_CCTL_Turbosoft_128K},
     0x0, 0x00, 0},
    // 62 "MaxFlash 1M / 8Mbit - newer (bank 0)"
    {0, -1, -1, 127, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVFCH::ReadByte_CCTL_MaxFlash8Mb, QVFCH::WriteByte_CCTL_MaxFlash8Mb},
     0x0, 0x00, 1},
    // 63 "Megacart 1M (2)"
    {0, -1, -1, 63, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<63>},
     0x0, 0x00, 0},
    // 64 "5200 64K Super Cart (32K banks)"
    {0, -1, 0, 1, -1, -1,
     {}, {}, {0, 0x40, 128, 0xFF}, {},
     {0xBF, 1, nullptr, QVCartH::ReadByte_CCTL_5200_512K_32KBanks, QVCartH::WriteByte_CCTL_5200_512K_32KBanks},
     {},
     0x0, 0x00, 0},
    // 65 "5200 128K Super Cart (32K banks)"
    {0, -1, 0, 3, -1, -1,
     {}, {}, {0, 0x40, 128, 0xFF}, {},
     {0xBF, 1, nullptr, QVCartH::ReadByte_CCTL_5200_512K_32KBanks, QVCartH::WriteByte_CCTL_5200_512K_32KBanks},
     {},
     0x0, 0x00, 0},
    // 66 "5200 256K Super Cart (32K banks)"
    {0, -1, 0, 7, -1, -1,
     {}, {}, {0, 0x40, 128, 0xFF}, {},
     {0xBF, 1, nullptr, QVCartH::ReadByte_CCTL_5200_512K_32KBanks, QVCartH::WriteByte_CCTL_5200_512K_32KBanks},
     {},
     0x0, 0x00, 0},
    // 67 "5200 512K Super Cart (32K banks)"
    {0, -1, 0, 15, -1, -1,
     {}, {}, {0, 0x40, 128, 0xFF}, {},
     {0xBF, 1, nullptr, QVCartH::ReadByte_CCTL_5200_512K_32KBanks, QVCartH::WriteByte_CCTL_5200_512K_32KBanks},
     {},
     0x0, 0x00, 0},
    // 68 "MicroCalc 32K"
    {0, -1, -1, 3, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVCartH::ReadByte_CCTL_MicroCalc, QVCartH::WriteByte_CCTL_MicroCalc},
     0x0, 0x00, 0},
    // 69 "2K"
    {0, -1, 0, 0, -1, -1,
     {0xA0, 32, 0x07, 0x1800}, {}, {}, {},
     {},
     {},
     0x0, 0x00, 0},
    // 70 "4K"
    {0, -1, 0, 0, -1, -1,
     {0xA0, 32, 0x0F, 0x1000}, {}, {}, {},
     {},
     {},
     0x0, 0x00, 0},
    // 71 "Right slot 4K"
    {0, -1, 0, 0, -1, -1,
     {0x80, 32, 0x0F, 0x1000}, {}, {}, {},
     {},
     {},
     0x0, 0x00, 0},
    // 72 "MegaCart 512K (3)"
    {0, -1, -1, 254, -1, -1,
     {}, {}, {0, 0x80, 64, 0xFF}, {},
     {},
     {1, 1, 1, QVFCH::ReadByte_CCTL_MegaCart3, QVFCH::ReadByte_CCTL_MegaCart3, QVFCH::WriteByte_CCTL_MegaCart3},
     0x0, 0x00, 0},
    // 73 "MegaCart 4M (3)"
    {254, -1, -1, 254, -1, -1,
     {}, {}, {0, 0x80, 64, 0xFF}, {},
     {},
     {1, 1, 1, QVFCH::ReadByte_CCTL_MegaCart3, QVFCH::ReadByte_CCTL_MegaCart3, QVFCH::WriteByte_CCTL_MegaCart3},
     0x0, 0x00, 0},
    // 74 "The!Cart 32M"
    {0, -1, -1, 262143, -1, 262143,
     {}, {}, {0, 0xA0, 32, 0xFF}, {0x80, 32},
     {},
     {1, 1, 1, QVFCH::DebugReadByte_CCTL_TheCart, QVFCH::ReadByte_CCTL_TheCart, QVFCH::WriteByte_CCTL_TheCart},
     0x80000, 0x00, 0},
    // 75 "The!Cart 64M"
    {0, -1, -1, 262143, -1, 262143,
     {}, {}, {0, 0xA0, 32, 0xFF}, {0x80, 32},
     {},
     {1, 1, 1, QVFCH::DebugReadByte_CCTL_TheCart, QVFCH::ReadByte_CCTL_TheCart, QVFCH::WriteByte_CCTL_TheCart},
     0x80000, 0x00, 0},
    // 76 "The!Cart 128M"
    {0, -1, -1, 262143, -1, 262143,
     {}, {}, {0, 0xA0, 32, 0xFF}, {0x80, 32},
     {},
     {1, 1, 1, QVFCH::DebugReadByte_CCTL_TheCart, QVFCH::ReadByte_CCTL_TheCart, QVFCH::WriteByte_CCTL_TheCart},
     0x80000, 0x00, 0},
    // 77 "MegaMax 2M"
    {0, -1, -1, 127, -1, -1,
     {}, {}, {0, 0x80, 64, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVCartH::ReadByte_CCTL_AddressToBank_Switchable<127>,
      QVCartH::WriteByte_CCTL_AddressToBank_Switchable<127>},
     0x0, 0x00, 0},
    // 78 "Bounty Bob (5200) - Alternate layout"
    {0, 0, 0, 3, 0, 3,
     {0x80, 64, 0x1F, 0x0}, {}, {0, 0x40, 16, 0xFF}, {0x50, 16},
     {0x4F, 1, nullptr, QVCartH::ReadByte_BB5200_1, QVCartH::WriteByte_BB5200_1},
     {},
     0x0, 0x00, 0},
    // 79 "XEGS 64K (alternate)"
    {0, -1, 0, 7, -1, -1,
     {0xA0, 32, 0xFF, 0xE000}, {}, {0, 0x80, 32, 0xFF}, {},
     {0x80, 32, QVCartH::ReadByte_Unmapped, QVCartH::ReadByte_Unmapped, QVCartH::WriteByte_Unmapped},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_XEGS_64K_Alt},
     0x0, 0x00, 0},
    // 80 "Atrax 128K (raw order)"
    {0, -1, -1, 15, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_DataToBank_Switchable<15>},
     0x0, 0x00, 0},
    // 81 "aDawliah 32K"
    {0, -1, 0, 3, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::ReadByte_Unmapped, QVCartH::ReadByte_CCTL_aDawliah_32K, QVCartH::WriteByte_CCTL_aDawliah_32K},
     0x0, 0x00, 0},
    // 82 "aDawliah 64K"
    {0, -1, 0, 7, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::ReadByte_Unmapped, QVCartH::ReadByte_CCTL_aDawliah_64K, QVCartH::WriteByte_CCTL_aDawliah_64K},
     0x0, 0x00, 0},
    // 83 "JRC RAMBOX"
    {0, 0, -1, 7, 0, 2047,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVFCH::ReadByte_CCTL_RAMBOX, QVFCH::ReadByte_CCTL_RAMBOX, QVFCH::WriteByte_CCTL_RAMBOX},
     0x40000, 0x00, 0},
    // 84 "XE Multicart (8K)"
    {0, -1, 0, 0, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {0x80, 32},
     {},
     {1, 1, 1, QVCartH::ReadByte_Unmapped, QVCartH::ReadByte_CCTL_XEMulticart, QVCartH::WriteByte_CCTL_DataToBank<255>},
     0x0, 0x00, 0},
    // 85 "XE Multicart (16K)"
    {0, -1, 0, 1, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {0x80, 32},
     {},
     {1, 1, 1, QVCartH::ReadByte_Unmapped, QVCartH::ReadByte_CCTL_XEMulticart, QVCartH::WriteByte_CCTL_DataToBank<255>},
     0x0, 0x00, 0},
    // 86 "XE Multicart (32K)"
    {0, -1, 0, 3, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {0x80, 32},
     {},
     {1, 1, 1, QVCartH::ReadByte_Unmapped, QVCartH::ReadByte_CCTL_XEMulticart, QVCartH::WriteByte_CCTL_DataToBank<255>},
     0x0, 0x00, 0},
    // 87 "XE Multicart (64K)"
    {0, -1, 0, 7, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {0x80, 32},
     {},
     {1, 1, 1, QVCartH::ReadByte_Unmapped, QVCartH::ReadByte_CCTL_XEMulticart, QVCartH::WriteByte_CCTL_DataToBank<255>},
     0x0, 0x00, 0},
    // 88 "XE Multicart (128K)"
    {0, -1, 0, 15, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {0x80, 32},
     {},
     {1, 1, 1, QVCartH::ReadByte_Unmapped, QVCartH::ReadByte_CCTL_XEMulticart, QVCartH::WriteByte_CCTL_DataToBank<255>},
     0x0, 0x00, 0},
    // 89 "XE Multicart (256K)"
    {0, -1, 0, 31, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {0x80, 32},
     {},
     {1, 1, 1, QVCartH::ReadByte_Unmapped, QVCartH::ReadByte_CCTL_XEMulticart, QVCartH::WriteByte_CCTL_DataToBank<255>},
     0x0, 0x00, 0},
    // 90 "XE Multicart (512K)"
    {0, -1, 0, 63, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {0x80, 32},
     {},
     {1, 1, 1, QVCartH::ReadByte_Unmapped, QVCartH::ReadByte_CCTL_XEMulticart, QVCartH::WriteByte_CCTL_DataToBank<255>},
     0x0, 0x00, 0},
    // 91 "XE Multicart (1MB)"
    {0, -1, 0, 127, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {0x80, 32},
     {},
     {1, 1, 1, QVCartH::ReadByte_Unmapped, QVCartH::ReadByte_CCTL_XEMulticart, QVCartH::WriteByte_CCTL_DataToBank<255>},
     0x0, 0x00, 0},
    // 92 "SIC+"
    {0, -1, 0, 255, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {0x80, 32},
     {},
     {1, 1, 1, QVFCH::ReadByte_CCTL_SIC, QVFCH::ReadByte_CCTL_SIC, QVFCH::WriteByte_CCTL_SIC},
     0x0, 0x00, 0},
    // 93 "Williams 16K"
    {0, -1, -1, 1, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVCartH::ReadByte_CCTL_Williams<1>, QVCartH::WriteByte_CCTL_Williams<1>},
     0x0, 0x00, 0},
    // 94 "JRC 64K"
    {7, -1, -1, 7, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 0, 1, nullptr, nullptr, QVCartH::WriteByte_CCTL_JRC6_64K},
     0x0, 0x00, 0},
    // 95 "MDDOS"
    {13, 12, -1, 15, -1, 15,
     {}, {}, {0, 0xA0, 16, 0xFF}, {0xB0, 16},
     {},
     {1, 1, 1, nullptr, QVCartH::ReadByte_CCTL_MDDOS, QVCartH::WriteByte_CCTL_MDDOS},
     0x0, 0x00, 0},
    // 96 "COS 32K"
    {1, -1, 0, 1, -1, -1,
     {}, {}, {0, 0x80, 64, 0xFF}, {},
     {},
     {1, 1, 1, nullptr, QVCartH::ReadByte_CCTL_COS32K, QVCartH::WriteByte_CCTL_COS32K},
     0x0, 0x00, 0},
    // 97 "Pronto"
    {0, -1, 0, 0, -1, -1,
     {0x80, 64, 0xFF, 0x0}, {}, {}, {},
     {0x8F, 1, QVFCH::ReadByte_ProntoRAM, QVFCH::ReadByte_ProntoRAM, QVFCH::WriteByte_ProntoRAM},
     {1, 1, 1, QVFCH::DebugReadByte_Unclaimed, QVFCH::ReadByte_CCTL_Pronto, QVFCH::WriteByte_CCTL_Pronto},
     0x100, 0xFF, 0},
    // 98 "J(atari)Cart 8K"
    {0, -1, -1, 0, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVCartH::ReadByte_CCTL_AddressToBank_Switchable<0>,
      QVCartH::WriteByte_CCTL_AddressToBank_Switchable<0>},
     0x0, 0x00, 0},
    // 99 "J(atari)Cart 16K"
    {0, -1, -1, 1, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVCartH::ReadByte_CCTL_AddressToBank_Switchable<1>,
      QVCartH::WriteByte_CCTL_AddressToBank_Switchable<1>},
     0x0, 0x00, 0},
    // 100 "J(atari)Cart 32K"
    {0, -1, -1, 3, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVCartH::ReadByte_CCTL_AddressToBank_Switchable<3>,
      QVCartH::WriteByte_CCTL_AddressToBank_Switchable<3>},
     0x0, 0x00, 0},
    // 101 "J(atari)Cart 64K"
    {0, -1, -1, 7, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVCartH::ReadByte_CCTL_AddressToBank_Switchable<7>,
      QVCartH::WriteByte_CCTL_AddressToBank_Switchable<7>},
     0x0, 0x00, 0},
    // 102 "J(atari)Cart 128K"
    {0, -1, -1, 15, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVCartH::ReadByte_CCTL_AddressToBank_Switchable<15>,
      QVCartH::WriteByte_CCTL_AddressToBank_Switchable<15>},
     0x0, 0x00, 0},
    // 103 "J(atari)Cart 256K"
    {0, -1, -1, 31, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVCartH::ReadByte_CCTL_AddressToBank_Switchable<31>,
      QVCartH::WriteByte_CCTL_AddressToBank_Switchable<31>},
     0x0, 0x00, 0},
    // 104 "J(atari)Cart 512K"
    {0, -1, -1, 63, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVCartH::ReadByte_CCTL_AddressToBank_Switchable<63>,
      QVCartH::WriteByte_CCTL_AddressToBank_Switchable<127>},
     0x0, 0x00, 0},
    // 105 "J(atari)Cart 1MB"
    {0, -1, -1, 127, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVCartH::DebugReadByte_CCTL_FF, QVCartH::ReadByte_CCTL_AddressToBank_Switchable<127>,
      QVCartH::WriteByte_CCTL_AddressToBank_Switchable<127>},
     0x0, 0x00, 0},
    // 106 "DCart"
    {0, -1, 0, 255, -1, -1,
     {}, {}, {0, 0xA0, 32, 0xFF}, {},
     {},
     {1, 1, 1, QVFCH::DebugReadByte_CCTL_DCart, QVFCH::ReadByte_CCTL_DCart, QVFCH::WriteByte_CCTL_DCart},
     0x0, 0x00, 0},
};

namespace cartridgehandlers_names {
// Indexed by mode number, so the order has to follow kQVCartridgeModeTable: entry 24 is "Bounty
// Bob (800)" in both. The array takes its length from its initialiser, so the compiler does not
// report a name missing for a newly added mode.
const wchar_t* const kCartModeNames[] = {
    L"",
    L"8K",
    L"16K",
    L"32K XEGS",
    L"64K XEGS",
    L"128K XEGS",
    L"32K Switchable XEGS",
    L"64K Switchable XEGS",
    L"128K Switchable XEGS",
    L"256K Switchable XEGS",
    L"512K Switchable XEGS",
    L"1M Switchable XEGS",
    L"MaxFlash 128K / 1Mbit",
    L"MaxFlash 128K + MyIDE",
    L"MaxFlash 1M / 8Mbit - older (bank 127)",
    L"16K MegaCart",
    L"32K MegaCart",
    L"64K MegaCart",
    L"128K MegaCart",
    L"256K MegaCart",
    L"512K MegaCart",
    L"1M MegaCart",
    L"2M MegaCart",
    L"Unknown",
    L"Bounty Bob (800)",
    L"OSS '034M'",
    L"OSS 'M091'",
    L"5200 32K",
    L"5200 16K (two chip)",
    L"5200 16K (one chip)",
    L"5200 8K",
    L"5200 4K",
    L"Corina 1M + 8K EEPROM",
    L"Corina 512K + 512K SRAM + 8K EEPROM",
    L"Bounty Bob (5200)",
    L"SpartaDOS X 128K",
    L"8K Telelink II",
    L"Williams 64K",
    L"Diamond 64K",
    L"Express 64K",
    L"SpartaDOS X 64K",
    L"Right slot 8K",
    L"256K XEGS",
    L"512K XEGS",
    L"1M XEGS",
    L"DB 32K",
    L"Atrax 128K (decoded order)",
    L"Williams 32K",
    L"Phoenix 8K",
    L"Blizzard 16K",
    L"Blizzard 32K",
    L"SIC! 128K",
    L"SIC! 256K",
    L"SIC! 512K",
    L"Atrax SDX 128K",
    L"OSS '043M'",
    L"OSS 8K",
    L"Blizzard 4K",
    L"AST 32K",
    L"Atrax SDX 64K",
    L"Turbosoft 64K",
    L"Turbosoft 128K",
    L"MaxFlash 1M / 8Mbit - newer (bank 0)",
    L"Megacart 1M (2)",
    L"5200 64K Super Cart (32K banks)",
    L"5200 128K Super Cart (32K banks)",
    L"5200 256K Super Cart (32K banks)",
    L"5200 512K Super Cart (32K banks)",
    L"MicroCalc 32K",
    L"2K",
    L"4K",
    L"Right slot 4K",
    L"MegaCart 512K (3)",
    L"MegaCart 4M (3)",
    L"The!Cart 32M",
    L"The!Cart 64M",
    L"The!Cart 128M",
    L"MegaMax 2M",
    L"Bounty Bob (5200) - Alternate layout",
    L"XEGS 64K (alternate)",
    L"Atrax 128K (raw order)",
    L"aDawliah 32K",
    L"aDawliah 64K",
    L"JRC RAMBOX",
    L"XE Multicart (8K)",
    L"XE Multicart (16K)",
    L"XE Multicart (32K)",
    L"XE Multicart (64K)",
    L"XE Multicart (128K)",
    L"XE Multicart (256K)",
    L"XE Multicart (512K)",
    L"XE Multicart (1MB)",
    L"SIC+",
    L"Williams 16K",
    L"JRC 64K",
    L"MDDOS",
    L"COS 32K",
    L"Pronto",
    L"J(atari)Cart 8K",
    L"J(atari)Cart 16K",
    L"J(atari)Cart 32K",
    L"J(atari)Cart 64K",
    L"J(atari)Cart 128K",
    L"J(atari)Cart 256K",
    L"J(atari)Cart 512K",
    L"J(atari)Cart 1MB",
    L"DCart",
};
}  // namespace cartridgehandlers_names

const wchar_t* QVGetCartridgeModeName(sint32 mode) {
    // Both ends are checked before the lookup, so a negative or too large mode gives an empty
    // string and the result is never null. The strings are literals, so callers may keep the
    // pointer and must not free it.
    return mode >= 0 && mode <= kQVCartridgeMode_Last ? cartridgehandlers_names::kCartModeNames[mode] : L"";
}

// Compares two yes/no answers: a 5200 cartridge fits only hardware mode 2, and any other cartridge
// fits every mode except 2. Mode 31, "5200 4K", is thus accepted with 2 and refused with 0, and
// mode 1, "8K", the other way round.
bool QVIsCartridgeModeHWCompatible(sint32 mode, int hardwareMode) {
    return QVIsCartridge5200Mode((QVCartridgeMode)mode) == (hardwareMode == 2);
}
