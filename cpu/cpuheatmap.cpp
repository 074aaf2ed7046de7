/*
 * Shadows the registers and memory with two kinds of state: a validity mask, in which a 1 means
 * that data bit is known, and a tag that names the value's origin. ProcessInsn moves both along
 * for one instruction that has already run. It works from the opcode, the addresses and S and
 * never looks at the data values. The range methods prepare memory state, and UpdateTrapFlags
 * unpacks the trap set in force into the booleans that ProcessInsn tests. A trap only reports:
 * tracking of the same instruction then goes on, so one instruction can raise several reports.
 */
#include <cpu/cpuheatmap.h>

#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <cpu/cpudebug.h>

namespace {

// Which index register an opcode's addressing mode uses, over the NMOS opcode matrix with the
// undocumented opcodes: 1 X ((zp,X), zp,X, abs,X), 2 Y ((zp),Y, zp,Y, abs,Y), 0 none. LAS abs,Y
// ($BB) is left out.
struct IndexUsageTable {
    uint8 mUsage[256] = {};

    constexpr IndexUsageTable() {
        for (uint32 op = 0; op < 256; ++op) {
            const uint32 hi = op >> 5;
            uint8 usage = 0;
            // The low five bits pick the addressing mode column; the top three bits, kept in hi,
            // matter only for the columns where some rows index by Y instead of X.
            switch (op & 0x1F) {
                case 0x01: case 0x03: case 0x14: case 0x15: case 0x1C: case 0x1D:
                    usage = 1;
                    break;
                case 0x11: case 0x13: case 0x19: case 0x1B:
                    usage = 2;
                    break;
                // $B6 (LDX zp,Y) has low bits $16 and hi 5, so it gives 2. $D6 (DEC zp,X) shares
                // the column but has hi 6 and gives 1.
                case 0x16: case 0x17: case 0x1E: case 0x1F:  // STX/LDX and SAX/LAX index by Y
                    usage = (hi == 4 || hi == 5) ? 2 : 1;
                    break;
            }
            mUsage[op] = usage;
        }
        // Must follow the loop, which has just given $BB the value 2 through its low bits $1B.
        mUsage[0xBB] = 0;
    }
};

// Built at compile time, so the lookup needs no set-up call before the first instruction.
constexpr IndexUsageTable kIndexUsageByOpcode;

// These are the flags' own bit positions in P. setNZ and BIT depend on that: they copy bit 7 or
// bit 6 of a data mask straight into the flag mask.
constexpr uint8 kValidN = 0x80;
constexpr uint8 kValidV = 0x40;
constexpr uint8 kValidD = 0x08;
constexpr uint8 kValidI = 0x04;
constexpr uint8 kValidZ = 0x02;
constexpr uint8 kValidC = 0x01;

}  // namespace

QVCPUHeatMap::QVCPUHeatMap() {
    Reset();
}

// Tags and masks must be cleared together: a register left with an old tag would pass that tag on
// to memory at the next store, and the load check goes by the tag.
void QVCPUHeatMap::ResetRegisters() {
    mATag = mXTag = mYTag = kTypeUnknown;
    mAValid = mXValid = mYValid = 0;
    mPValid = 0x34;
}

// Tag and mask disagree here on purpose of the two checks: the preset tag keeps a plain load from
// trapping, while the zero mask still marks the data as unknown for compute, branch, index and
// hardware store checks.
void QVCPUHeatMap::Reset() {
    ResetRegisters();
    for (uint32 a = 0; a < 0x10000; ++a) {
        mMemTags[a] = kTypePreset + a;
        mMemAccess[a] = 0;
        mMemValid[a] = 0;
    }
}

// Switching between the two trap sets changes only which checks run; tags, masks and access marks
// are kept.
void QVCPUHeatMap::SetEarlyState(bool early) {
    if (mbEarly == early)
        return;
    mbEarly = early;
    UpdateTrapFlags();
}

void QVCPUHeatMap::SetEarlyTrapFlags(QVCPUHeatMapTrapFlags flags) {
    if (mEarlyTrapFlags == flags)
        return;
    mEarlyTrapFlags = flags;
    // The booleans mirror the set in force, so a change to the other set is just stored and takes
    // effect at the next SetEarlyState switch.
    if (mbEarly)
        UpdateTrapFlags();
}

void QVCPUHeatMap::SetNormalTrapFlags(QVCPUHeatMapTrapFlags flags) {
    if (mNormalTrapFlags == flags)
        return;
    mNormalTrapFlags = flags;
    if (!mbEarly)
        UpdateTrapFlags();
}

// Has to run after any change to mbEarly or to the active set, since ProcessInsn reads only these
// booleans and not the flag words.
void QVCPUHeatMap::UpdateTrapFlags() {
    const uint32 flags = mbEarly ? mEarlyTrapFlags : mNormalTrapFlags;
    mbTrapOnUninitLoad = (flags & kQVCPUHeatMapTrapFlags_Load) != 0;
    mbTrapOnUninitCompute = (flags & kQVCPUHeatMapTrapFlags_Compute) != 0;
    mbTrapOnUninitBranch = (flags & kQVCPUHeatMapTrapFlags_Branch) != 0;
    mbTrapOnUninitEA = (flags & kQVCPUHeatMapTrapFlags_EA) != 0;
    mbTrapOnUninitHwStore = (flags & kQVCPUHeatMapTrapFlags_HwStore) != 0;
}

namespace {
uint32 ClipLength(uint32 start, uint32 length) {
    if (start > 0xFFFF)
        return 0;
    // Compares against the space left instead of adding start and length, which could overflow 32
    // bits. Start $FFF0 with length $20 leaves $10, so the range ends at $10000, one past the last
    // table index.
    return length < 0x10000 - start ? length : 0x10000 - start;
}
}  // namespace

// The unknown tag is what makes a later load trap. The zero mask makes the loaded register unknown
// too, so follow-up uses can also be reported.
void QVCPUHeatMap::ResetMemoryRange(uint32 start, uint32 length) {
    const uint32 end = start + ClipLength(start, length);
    for (uint32 a = start; a < end; ++a) {
        mMemTags[a] = kTypeUnknown;
        mMemAccess[a] = 0;
        mMemValid[a] = 0;
    }
}

// Unlike Reset, this marks every bit valid, so bytes in the range pass the load check and all mask
// checks until an instruction stores something less certain there.
void QVCPUHeatMap::PresetMemoryRange(uint32 start, uint32 length) {
    const uint32 end = start + ClipLength(start, length);
    for (uint32 a = start; a < end; ++a) {
        mMemTags[a] = kTypePreset + a;
        mMemAccess[a] = 0;
        mMemValid[a] = 0xFF;
    }
}

// The hardware tag makes store leave the byte's tag and mask alone, so a register address keeps
// reading as valid whatever was written to it.
void QVCPUHeatMap::MarkMemoryRangeHardware(uint32 start, uint32 length) {
    const uint32 end = start + ClipLength(start, length);
    for (uint32 a = start; a < end; ++a) {
        mMemTags[a] = kTypeHardware + a;
        mMemAccess[a] = 0;
        mMemValid[a] = 0xFF;
    }
}

// ---- trap reports -----------------------------------------------------------------------------

void QVCPUHeatMap::Report(const char* message, bool withValidity) {
    QVConsoleWrite("\n");
    QVConsoleWrite(message);
    if (withValidity)
        LogValidityStatus();
    // The event goes out after the text is printed. Without an event manager the report is text
    // only.
    if (mpEventManager)
        mpEventManager->NotifyEvent(kVerifierFailureEvent);
}

void QVCPUHeatMap::TrapOnUninitLoad(uint8, uint16, uint16) {
    Report("VERIFIER: Load from uninitialized memory.\n", false);
}

void QVCPUHeatMap::TrapOnUninitCompute(uint8, uint16, uint16) {
    Report("VERIFIER: Using uninitialized data in computation.\n", true);
}

void QVCPUHeatMap::TrapOnUninitBranch(uint8, uint16, uint16) {
    Report("VERIFIER: Using uninitialized data in branch.\n", true);
}

void QVCPUHeatMap::TrapOnUninitEffectiveAddress(uint8, uint16, uint16) {
    Report("VERIFIER: Using uninitialized data in effective address.\n", true);
}

void QVCPUHeatMap::TrapOnUninitHwStore(uint8, uint16, uint16) {
    Report("VERIFIER: Writing to hardware register with uninitialized data.\n", true);
}

void QVCPUHeatMap::LogValidityStatus() {
    // Flags print as a letter when valid and a dash when not; this tells nothing about whether the
    // flag is set.
    const auto flag = [this](uint8 bit, char letter) { return (mPValid & bit) ? letter : '-'; };
    QVConsolePrintfImpl("  Register validity: A~%02X X~%02X Y~%02X P~(%c%c%c%c%c%c)\n", mAValid, mXValid, mYValid,
                        flag(kValidN, 'N'), flag(kValidV, 'V'), flag(kValidD, 'D'), flag(kValidI, 'I'),
                        flag(kValidZ, 'Z'), flag(kValidC, 'C'));
}

// ---- instruction tracking ---------------------------------------------------------------------

void QVCPUHeatMap::ProcessInsn(const QVCPUEmulator& cpu, uint8 opcode, uint16 address, uint16 insnAddress) {
    // Tested before the switch, because the instruction may replace the very index register it
    // used. LDA abs,X with an unknown X and an unknown byte gives this report first and the load
    // report second.
    if (mbTrapOnUninitEA) {
        const uint8 usage = kIndexUsageByOpcode.mUsage[opcode];
        if ((usage == 1 && mXValid != 0xFF) || (usage == 2 && mYValid != 0xFF))
            TrapOnUninitEffectiveAddress(opcode, address, insnAddress);
    }

    // Adding the address fills the tag's low 16 bits: a result made by the instruction at $0600 is
    // tagged $30600.
    const uint32 computed = kTypeComputed + insnAddress;
    const uint32 immediate = kTypeImm + insnAddress;
    // References into the three tables for the operand byte. They are bound for every opcode, but
    // cases without a memory operand do not touch them.
    uint8& m = mMemValid[address];
    uint32& tag = mMemTags[address];
    uint8& access = mMemAccess[address];

    const auto checkLoad = [&] {
        // Only the unknown kind lies below kTypePreset. Storing a register whose tag is still
        // unknown copies that tag to memory, so a later load of that byte traps again.
        if (mbTrapOnUninitLoad && tag < kTypePreset)
            TrapOnUninitLoad(opcode, address, insnAddress);
    };
    const auto checkCompute = [&](bool invalid) {
        if (mbTrapOnUninitCompute && invalid)
            TrapOnUninitCompute(opcode, address, insnAddress);
    };
    const auto checkBranch = [&](uint8 bit) {
        if (mbTrapOnUninitBranch && !(mPValid & bit))
            TrapOnUninitBranch(opcode, address, insnAddress);
    };
    // N needs only bit 7 of the result to be known, while Z needs all eight. A mask of $80
    // therefore leaves N valid and Z invalid.
    const auto setNZ = [this](uint8 r) { mPValid = (mPValid & 0x7D) | (r & kValidN) | (r == 0xFF ? kValidZ : 0); };
    const auto setNZCompare = [this](bool valid) {
        mPValid = valid ? mPValid | (kValidN | kValidV | kValidZ | kValidC) : mPValid & 0x3C;
    };

    // Loads into a register: memory operands take the byte's tag and validity.
    const auto load = [&](uint32& rtag, uint8& rvalid) {
        rtag = tag;
        checkLoad();
        // The mask is copied as it stands, so a partly known byte gives a partly known register,
        // and loading alone raises no compute report.
        rvalid = m;
        access |= kAccessRead;
        setNZ(rvalid);
    };
    const auto loadImm = [&](uint32& rtag, uint8& rvalid) {
        rtag = immediate;
        rvalid = 0xFF;
        mPValid |= kValidN | kValidZ;
    };
    const auto store = [&](uint32 rtag, uint8 rvalid) {
        // Hardware bytes keep their tag and full mask; only the write mark is added. This is also
        // where unknown data would leave the tracked memory, hence the check of the register's
        // whole mask.
        if (tag & kTypeHardware) {
            if (mbTrapOnUninitHwStore && rvalid != 0xFF)
                TrapOnUninitHwStore(opcode, address, insnAddress);
        } else {
            // Memory inherits the register's origin, not the address of the storing instruction,
            // so a tag survives any number of loads, transfers and stores.
            tag = rtag;
            m = rvalid;
        }
        access |= kAccessWrite;
    };
    const auto transfer = [&](uint32 stag, uint8 svalid, uint32& dtag, uint8& dvalid) {
        dtag = stag;
        dvalid = svalid;
        setNZ(dvalid);
    };
    const auto incDec = [&](uint32& rtag, uint8& rvalid) {
        // Checked first, since the mask is overwritten below.
        checkCompute(rvalid != 0xFF);
        rtag = computed;
        if (rvalid == 0xFF) {
            mPValid |= kValidN | kValidZ;
        } else {
            // A carry or borrow can travel from an unknown bit into the ones above it, so the
            // result is treated as wholly unknown. A mask of $FE becomes 0, not $FE.
            rvalid = 0;
            mPValid &= 0x7D;
        }
    };
    const auto rmwIncDec = [&] {
        checkLoad();
        access |= kAccessRead | kAccessWrite;
        if (m == 0xFF) {
            mPValid |= kValidN | kValidZ;
        } else {
            mPValid &= 0x7D;
            tag = computed;
            m = 0;
        }
    };
    // Shifts of memory: the bit shifted in is valid for ASL and LSR, the carry's for ROL/ROR.
    // C takes the validity of the bit shifted out; LSR's N is always known (a 0 comes in).
    const auto rmwShift = [&](bool left, uint8 inBit, bool lsr) {
        checkLoad();
        access |= kAccessRead | kAccessWrite;
        // The old mask is needed after m is replaced, as C takes its validity from the bit that
        // leaves.
        const uint8 old = m;
        // Masks shift just as the data does. ASL on mask $7F gives $FE, and the known 0 shifted in
        // makes it $FF: N and Z become valid, while C is invalid because the old bit 7 was
        // unknown.
        const uint8 nv = left ? (uint8)((old << 1) | inBit) : (uint8)((old >> 1) | inBit);
        tag = computed;
        m = nv;
        uint8 p = (mPValid & 0x7C) | (left ? old >> 7 : old & 1);
        if (nv == 0xFF)
            p |= kValidN | kValidZ;
        else if (lsr)
            p |= kValidN;
        mPValid = p;
    };
    const auto adcSbc = [&](uint8 operand) {
        // All or nothing, as carries ripple through the sum: A, the operand and the incoming C
        // must all be known. With both masks $FF but C invalid, A's mask drops to 0 and C stays
        // invalid.
        mAValid = ((mAValid & operand) == 0xFF && (mPValid & kValidC)) ? 0xFF : 0;
        mPValid = (mPValid & ~kValidC) | (mAValid == 0xFF ? kValidC : 0);
    };
    const auto compareMem = [&](uint8 rvalid) {
        checkLoad();
        // One unknown bit on either side makes the outcome unknown.
        setNZCompare((rvalid & m) == 0xFF);
        access |= kAccessRead;
    };
    const auto compareImm = [&](uint8 rvalid) {
        checkCompute(rvalid != 0xFF);
        setNZCompare(rvalid == 0xFF);
    };

    // S as it stands after the instruction; the stack cases work back from it to find the byte
    // that was used.
    const uint8 s = cpu.GetS();
    // Taken before any case rewrites mPValid, because the rotates need the validity of the old C.
    // The value is 0 or 1, ready to be shifted into place.
    const uint8 carry = mPValid & kValidC;

    switch (opcode) {
        // ORA, AND, EOR
        case 0x01: case 0x05: case 0x0D: case 0x11: case 0x15: case 0x19: case 0x1D:
        case 0x21: case 0x25: case 0x2D: case 0x31: case 0x35: case 0x39: case 0x3D:
        case 0x41: case 0x45: case 0x4D: case 0x51: case 0x55: case 0x59: case 0x5D:
            checkLoad();
            mATag = computed;
            // A result bit is known only where both inputs are. Masks $F0 and $3C leave $30. Bits
            // that a known 0 or 1 would force are not recognised, since no values are examined.
            mAValid &= m;
            setNZ(mAValid);
            access |= kAccessRead;
            break;
        case 0x09: case 0x29: case 0x49:
            // An immediate operand is fully known, so A's mask cannot change and only N and Z are
            // brought in line with it.
            setNZ(mAValid);
            break;

        // ADC, SBC
        case 0x61: case 0x65: case 0x6D: case 0x71: case 0x75: case 0x79: case 0x7D:
        case 0xE1: case 0xE5: case 0xED: case 0xF1: case 0xF5: case 0xF9: case 0xFD:
            // Must come before adcSbc, which replaces A's mask.
            checkCompute(mAValid != 0xFF || m != 0xFF);
            checkLoad();
            mATag = computed;
            adcSbc(m);
            access |= kAccessRead;
            break;
        case 0x69: case 0xE9:
            // $FF stands for the mask of the immediate operand, not for its value.
            adcSbc(0xFF);
            break;

        // LDA, LDX, LDY
        case 0xA1: case 0xA5: case 0xAD: case 0xB1: case 0xB5: case 0xB9: case 0xBD:
            load(mATag, mAValid);
            break;
        case 0xA6: case 0xAE: case 0xB6: case 0xBE:
            load(mXTag, mXValid);
            break;
        case 0xA4: case 0xAC: case 0xB4: case 0xBC:
            load(mYTag, mYValid);
            break;
        case 0xA9: loadImm(mATag, mAValid); break;
        case 0xA2: loadImm(mXTag, mXValid); break;
        case 0xA0: loadImm(mYTag, mYValid); break;

        // STA, STX, STY
        case 0x81: case 0x85: case 0x8D: case 0x91: case 0x95: case 0x99: case 0x9D:
            store(mATag, mAValid);
            break;
        case 0x86: case 0x8E: case 0x96:
            store(mXTag, mXValid);
            break;
        case 0x84: case 0x8C: case 0x94:
            store(mYTag, mYValid);
            break;

        case 0xAA: transfer(mATag, mAValid, mXTag, mXValid); break;  // TAX
        case 0xA8: transfer(mATag, mAValid, mYTag, mYValid); break;  // TAY
        case 0x8A: transfer(mXTag, mXValid, mATag, mAValid); break;  // TXA
        case 0x98: transfer(mYTag, mYValid, mATag, mAValid); break;  // TYA
        case 0xBA:  // TSX
            // S has no mask of its own and counts as known. The tag carries the kind alone,
            // without an instruction address.
            mXTag = kTypeComputed;
            mXValid = 0xFF;
            break;

        case 0xE8: case 0xCA: incDec(mXTag, mXValid); break;  // INX, DEX
        case 0xC8: case 0x88: incDec(mYTag, mYValid); break;  // INY, DEY

        // INC, DEC
        case 0xE6: case 0xEE: case 0xF6: case 0xFE:
        case 0xC6: case 0xCE: case 0xD6: case 0xDE:
            rmwIncDec();
            break;

        case 0x06: case 0x0E: case 0x16: case 0x1E: rmwShift(true, 0x01, false); break;                // ASL
        case 0x26: case 0x2E: case 0x36: case 0x3E: rmwShift(true, carry, false); break;               // ROL
        case 0x46: case 0x4E: case 0x56: case 0x5E: rmwShift(false, 0x80, true); break;                // LSR
        case 0x66: case 0x6E: case 0x76: case 0x7E: rmwShift(false, (uint8)(carry << 7), false); break;  // ROR

        case 0x0A: {  // ASL A
            const uint8 a = mAValid;
            // Bit 6 moves up into bit 7, so N takes the validity of the old bit 6 and C that of
            // the old bit 7.
            uint8 p = (mPValid & 0x7C) | (a >> 7) | ((a & 0x40) ? kValidN : 0);
            if (a == 0xFF)
                p |= kValidN | kValidZ;
            mPValid = p;
            mAValid = (uint8)((a << 1) | 1);
            break;
        }
        case 0x2A: {  // ROL A
            const uint8 a = mAValid;
            mPValid = (mPValid & 0x7C) | (a >> 7) | ((a << 1) & kValidN);
            // With A's mask $FF and an unknown C this gives $FE: N is valid from the old bit 6,
            // but Z is not, as bit 0 came from the carry.
            mAValid = (uint8)((a << 1) | carry);
            if (mAValid == 0xFF)
                mPValid |= kValidZ;
            break;
        }
        case 0x4A: {  // LSR A
            const uint8 a = mAValid;
            // A 0 always enters at bit 7, so N is known even if nothing of A is.
            mPValid = (mPValid & 0x7C) | kValidN | (a & 1) | (a == 0xFF ? kValidZ : 0);
            mAValid = (uint8)((a >> 1) | 0x80);
            break;
        }
        case 0x6A: {  // ROR A
            const uint8 a = mAValid;
            // The old carry becomes bit 7 of the result, so its validity shifted up by seven lands
            // exactly on kValidN.
            mPValid = (mPValid & 0x7C) | (a & 1) | (uint8)(carry << 7);
            mAValid = (uint8)((a >> 1) | (carry << 7));
            if (mAValid == 0xFF)
                mPValid |= kValidZ;
            break;
        }

        case 0x24: case 0x2C:  // BIT
            checkLoad();
            // BIT copies bits 7 and 6 of memory into N and V, so those validities come from memory
            // alone. Z depends on A and memory together and needs both masks full. C keeps its
            // state.
            mPValid = (mPValid & 0x3D) | (m & (kValidN | kValidV)) | ((m & mAValid) == 0xFF ? kValidZ : 0);
            access |= kAccessRead;
            break;

        // CMP, CPX, CPY
        case 0xC1: case 0xC5: case 0xCD: case 0xD1: case 0xD5: case 0xD9: case 0xDD:
            compareMem(mAValid);
            break;
        case 0xE4: case 0xEC: compareMem(mXValid); break;
        case 0xC4: case 0xCC: compareMem(mYValid); break;
        case 0xC9: compareImm(mAValid); break;
        case 0xE0: compareImm(mXValid); break;
        case 0xC0: compareImm(mYValid); break;

        case 0x10: case 0x30: checkBranch(kValidN); break;
        case 0x50: case 0x70: checkBranch(kValidV); break;
        case 0x90: case 0xB0: checkBranch(kValidC); break;
        case 0xD0: case 0xF0: checkBranch(kValidZ); break;

        // Setting or clearing a flag makes it known either way, so both opcodes of a pair share a
        // case.
        case 0x18: case 0x38: mPValid |= kValidC; break;
        case 0x58: case 0x78: mPValid |= kValidI; break;
        case 0xB8: mPValid |= kValidV; break;
        case 0xD8: case 0xF8: mPValid |= kValidD; break;

        case 0x48: {  // PHA: the byte just pushed lies above the new S
            // The inner cast wraps within the stack page: a push at S = $00 leaves S = $FF, and
            // $FF + 1 becomes $00, which gives $0100.
            const uint16 a = (uint16)(0x100 + (uint8)(s + 1));
            mMemTags[a] = mATag;
            mMemValid[a] = mAValid;
            mMemAccess[a] |= kAccessWrite;
            break;
        }
        case 0x68: {  // PLA: the byte just pulled lies at the new S
            const uint16 a = (uint16)(0x100 + s);
            // Origin and mask come back with the byte, so a PHA and PLA pair restores what was
            // known about A.
            mATag = mMemTags[a];
            mAValid = mMemValid[a];
            mMemAccess[a] |= kAccessRead;
            setNZ(mAValid);
            break;
        }
        case 0x08: case 0x00:  // PHP, BRK: P was pushed last
            // The flag mask is stored as the pushed byte's mask, one validity bit per flag, and
            // RTI reads it back from there.
            mMemValid[(uint16)(0x100 + (uint8)(s + 1))] = mPValid;
            break;
        case 0x28:  // PLP
            mPValid = 0xFF;
            break;
        case 0x40:  // RTI: P was pulled first, two bytes below the final S
            // If P was pulled from $01FD and the return address from $01FE and $01FF, S ends at
            // $FF, and $FF - 2 finds $01FD again.
            mPValid = mMemValid[(uint16)(0x100 + (uint8)(s - 2))];
            break;

        case 0x6C:  // JMP (abs): both pointer bytes
            checkLoad();
            // checkLoad covers only the byte at address. The cast keeps the second index inside
            // the table when the pointer is at $FFFF.
            if (mbTrapOnUninitLoad && mMemTags[(uint16)(address + 1)] < kTypePreset)
                TrapOnUninitLoad(opcode, (uint16)(address + 1), insnAddress);
            break;

        default:
            break;
    }
}
