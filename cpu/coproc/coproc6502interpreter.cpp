// The cycle loop of the 6502 co-processor: each bus cycle ticks the device's scheduler once,
// then micro-operations run until one ends the cycle. Scheduler events therefore fire between
// cycles, in the cycle in which they fall due and before that cycle's bus access, so the
// device's chips see every access at its exact tick.
//
// The program position lives in a local while running. It is stored before every call that
// may look at or move it (handler pages, events, the breakpoint handler, trace entry) and read
// back afterwards; every operation changes its own position before its bus access, so a handler
// that leaves a trace or resets the core finds the position right.
#include <base/exception.h>
#include <core/scheduler.h>
#include <cpu/arith6502.h>
#include <cpu/coproc/coproc6502.h>
#include <cpu/coproc/coproc6502states.h>
#include <cpu/coproc/coproc6502tracecache.h>
#include <cpu/cpuhistory.h>

#include <cstring>

using namespace QVCoProc6502States;
using QVArith6502::NZ;

namespace {

// The bit positions are relied on as numbers, not just as names. C at bit 0 lets a carry such as
// `r >> 8` or `mData & 1` be ORed straight into P and lets ROL take it in unshifted; N and V at
// bits 7 and 6 let BIT copy them from its operand with one mask.
constexpr uint8 kFlagN = 0x80;
constexpr uint8 kFlagV = 0x40;
constexpr uint8 kFlagD = 0x08;
constexpr uint8 kFlagI = 0x04;
constexpr uint8 kFlagZ = 0x02;
constexpr uint8 kFlagC = 0x01;

}  // namespace

// Returns true when the scheduler reaches its stop time, before the due cycle has run, and false
// when a breakpoint stops the core before its opcode fetch. In both cases mpNextState holds the
// place to resume, so a later call goes on even in the middle of an instruction.
bool QVCoProc6502::Run(QVScheduler& sch) {
    const uint8* p = mpNextState;
    // Set when the last run ended on a breakpoint: that cycle was already counted but made no bus
    // access. The flag is consumed here, so it holds for one cycle of one call.
    bool skipTick = mbSkipNextTick;
    mbSkipNextTick = false;

    // The page entry is a host address biased so that adding the full 16-bit address, not just the
    // offset in the page, gives the byte. Bit 0 marks a handler page, so directly mapped entries
    // must be even. Callers cast sums to uint16 or uint8 first, since 0xFFFF + 1 left uncast would
    // index page 256.
    const auto read = [&](uint32 address) __attribute__((always_inline)) -> uint8 {
        const uintptr e = mReadMap[address >> 8];
        if (e & 1) [[unlikely]] {
            mpNextState = p;
            const uint8 v = ReadByteSlow(e, address);
            // The value is held in v while p is reloaded, because the handler may have replaced
            // the resume position.
            p = mpNextState;
            return v;
        }
        return *(const uint8*)(e + address);
    };
    // Same entry format as for reads but from a separate map, so a page can be plain memory for
    // reads and go through a handler for writes.
    const auto write = [&](uint32 address, uint8 value) __attribute__((always_inline)) {
        const uintptr e = mWriteMap[address >> 8];
        if (e & 1) [[unlikely]] {
            mpNextState = p;
            WriteByteSlow(e, address, value);
            p = mpNextState;
            return;
        }
        *(uint8*)(e + address) = value;
    };
    const auto setNZ = [&](uint8 v) __attribute__((always_inline)) { mP = (mP & ~(kFlagN | kFlagZ)) | NZ(v); };
    // Taken: one cycle reading the next opcode's address while PC moves; the page fix-up that
    // follows reads the target with the old high byte and is skipped when the page is the same.
    const auto branch = [&](uint8 offset) __attribute__((always_inline)) {
        // PC already stands past the operand here. Example: pc 0x20F0 with offset 0x20 gives
        // target 0x2110 and mAddr 0x2010, so the fix-up operation stays in the program and reads
        // 0x2010. With offset 0x05 both are 0x20F5 and the fix-up is skipped. The skip comes
        // before read(), which may store p.
        const uint16 pc = mPC;
        const uint16 target = (uint16)(pc + (sint8)offset);
        mAddr = (uint16)((pc & 0xFF00) | (target & 0xFF));
        mPC = target;
        if (mAddr == target)
            ++p;
        read(pc);
    };

    for (;;) {
        // mCountdown is negative and counts up; reaching 0 means that an event is due in this
        // cycle. A cycle resumed after a breakpoint must not be counted twice, so it bypasses the
        // increment and with it the event check.
        if (skipTick) [[unlikely]] {
            skipTick = false;
        } else if (++sch.mCountdown == 0) [[unlikely]] {
            // The record of the opcode fetched in the last cycle is written before anyone can
            // look between the cycles (the owner after the stop, an event), as a trace writes it
            // at the fetch: attaching or detaching the ring there then gives the same records.
            if (*p == kStateAddHistory) {
                AddHistory(sch.GetTick() - 1);
                ++p;
            }
            // The due event is the stop itself. Putting -1 back undoes the increment above, so
            // this cycle stays uncounted and belongs to the next run.
            if (sch.mTarget == sch.GetStopTime()) {
                sch.mCountdown = -1;
                mpNextState = p;
                return true;
            }
            // An event may redirect the core, so p is stored for it and taken again afterwards;
            // going on with the old p would lose such a change.
            mpNextState = p;
            sch.ProcessNextEvent();
            p = mpNextState;
        }

        // 0-cycle operations continue with the next one; the others end the cycle.
        for (;;) {
            // While a case runs, p already points past its operation. That is why p[-1] names the
            // current operation, ++p drops the next one, --p repeats the current one, and a p
            // stored during a bus access resumes after it. Skipping by ++p relies on the skipped
            // operation being a single byte.
            switch (*p++) {
                case kStateNop:
                    continue;

                case kStateStartInsnCheckBreak:
                    // The map pointer may be null, which means there are no breakpoints to test.
                    // Otherwise it is indexed by the full PC, one entry per address.
                    if (mpBreakpointMap && mpBreakpointMap[mPC]) {
                        mInsnPC = mPC;
                        // The resume position is the start state without the check. Resuming at
                        // the checking state would hit the same breakpoint again and the core
                        // would make no progress.
                        mpNextState = &kInitialStateNoBreak;
                        if (CheckBreakpoint()) {
                            // This cycle was counted; the next Run starts with it.
                            mpNextState = &kInitialStateNoBreak;
                            // Taken again because PC may have been moved during the breakpoint
                            // call.
                            mInsnPC = mPC;
                            mbSkipNextTick = true;
                            return false;
                        }
                        // The breakpoint did not stop the core. Execution goes on in the same
                        // cycle from whatever position is stored now, by default the unchecked
                        // fetch.
                        p = mpNextState;
                        continue;
                    }
                    [[fallthrough]];
                case kStateStartInsn: {
                    mInsnPC = mPC;
                    // A pending overflow request is served at an instruction boundary, before the
                    // opcode fetch, so it does not change V halfway through an instruction.
                    if (mSetOverflowRequest) [[unlikely]]
                        DoExtra();
                    const uint16 pc = mPC;
                    mPC = (uint16)(pc + 1);
                    const uintptr e = mReadMap[pc >> 8];
                    if (e & 1) [[unlikely]] {
                        mpNextState = &kInitialStateNoBreak;
                        mOpcode = ReadByteSlow(e, pc);
                    } else {
                        mOpcode = *(const uint8*)(e + pc);
                    }
                    // The opcode byte selects one of the first 256 programs; the NMI and IRQ
                    // entries at 256 and 257 cannot be reached from here. The fetch ends this
                    // cycle, so the program's first operation runs in the next one.
                    p = mDecoderTables.GetProgram(mOpcode);
                    break;
                }

                case kStateAddHistory:
                    // This runs at the start of the cycle after the opcode fetch, hence the tick
                    // minus one: the record carries the time of the fetch.
                    AddHistory(sch.GetTick() - 1);
                    continue;

                case kStateAddHistoryEA:
                    // The counter has already moved past the current instruction's record, so
                    // minus one finds it again. Wrapping by mask needs kHistoryLength to be a
                    // power of two. Without an attached ring there is nothing to fill in.
                    if (mpHistory)
                        mpHistory[(mHistoryCounter - 1) & (kHistoryLength - 1)].mEA = mAddr;
                    continue;

                case kStateDummyReadPC:
                    // The value is dropped but the access must happen, since a read from a handler
                    // page can have side effects.
                    read(mPC);
                    break;

                // Jammed: nothing happens on the bus until a reset, so the cycles up to the
                // next scheduler event are spent at once.
                case kStateJam:
                case kStateHaltWai:
                case kStateHaltStp:
                    // Stepping back makes the operation repeat in the next cycle. With the
                    // countdown at -1 that next cycle is the one in which the event is due; a
                    // countdown already there is left alone.
                    --p;
                    if (sch.mCountdown < -1)
                        sch.mCountdown = -1;
                    break;

                case kStateReadImm: {
                    const uint16 pc = mPC;
                    mPC = (uint16)(pc + 1);
                    mData = read(pc);
                    break;
                }

                case kStateReadAddrLo: {
                    const uint16 pc = mPC;
                    mPC = (uint16)(pc + 1);
                    // The assignment clears the high byte, so for zero page modes the address is
                    // complete after this one read.
                    mAddr = read(pc);
                    break;
                }

                case kStateReadAddrHi: {
                    const uint16 pc = mPC;
                    mPC = (uint16)(pc + 1);
                    const uint8 hi = read(pc);
                    mAddr = (uint16)(mAddr + (hi << 8));
                    break;
                }

                case kStateReadAddrHiAddX:
                case kStateReadAddrHiAddY: {
                    // Forms both candidate addresses: mAddr2 lacks the carry into the high byte,
                    // mAddr has it. Example: base 0x20F0 with index 0x20 gives mAddr2 0x2010 and
                    // mAddr 0x2110. If they are equal, no page was crossed, and
                    // kStateReadAddr2SkipSame uses that to save a cycle.
                    const uint8 index = p[-1] == kStateReadAddrHiAddX ? mX : mY;
                    const uint16 pc = mPC;
                    mPC = (uint16)(pc + 1);
                    const uint8 hi = read(pc);
                    const uint16 base = (uint16)(mAddr + (hi << 8));
                    mAddr2 = (uint16)((base & 0xFF00) | ((base + index) & 0xFF));
                    mAddr = (uint16)(base + index);
                    break;
                }

                // SHY SHA SHX: the value is the register AND (base high byte + 1); on an index
                // carry it also drives the address's high byte.
                case kStateReadAddrHiShy:
                case kStateReadAddrHiSha:
                case kStateReadAddrHiShx: {
                    const uint8 op = p[-1];
                    const uint16 pc = mPC;
                    mPC = (uint16)(pc + 1);
                    const uint8 h = read(pc);
                    // Example for SHY with base 0x20F0, X = 0x20 and Y = 0x15: s is 0x110, the
                    // stored value is 0x15 & 0x21 = 0x01, the fix-up address is 0x2010 and the
                    // store goes to 0x0110. Without an index carry the high byte would stay 0x20.
                    const uint32 s = (mAddr & 0xFF) + (op == kStateReadAddrHiShy ? mX : mY);
                    const uint8 reg = op == kStateReadAddrHiShy ? mY : op == kStateReadAddrHiShx ? mX : (uint8)(mA & mX);
                    mData = reg & (uint8)(h + 1);
                    mAddr2 = (uint16)((h << 8) | (s & 0xFF));
                    mAddr = (uint16)(((s >= 0x100 ? mData : h) << 8) | (s & 0xFF));
                    break;
                }

                case kStateReadData:
                    mData = read(mAddr);
                    break;

                case kStateReadA:
                    mA = read(mAddr);
                    setNZ(mA);
                    break;

                // Reads the unindexed zero page address as the chip does while it adds X. The cast
                // to uint8 wraps within page zero: 0xF0 + 0x20 gives 0x10. The old address is kept
                // in a local because mAddr must be final before the bus access.
                case kStateReadAddrAddX: {
                    const uint16 a = mAddr;
                    mAddr = (uint8)(a + mX);
                    mData = read(a);
                    break;
                }

                case kStateReadAddrAddY: {
                    const uint16 a = mAddr;
                    mAddr = (uint8)(a + mY);
                    mData = read(a);
                    break;
                }

                // With no page crossed this read already hits the right address, so the following
                // operation, the repeat at the corrected address, is skipped. Otherwise the value
                // read here is overwritten by that repeat.
                case kStateReadAddr2SkipSame:
                    if (mAddr == mAddr2)
                        ++p;
                    mData = read(mAddr2);
                    break;

                // The fix-up read of an indexed store or read-modify-write; data is kept (the
                // SHx stores carry their value through it).
                case kStateReadAddr2:
                    read(mAddr2);
                    break;

                // Expects the pointer's low byte in mData from the read before. The + 1 carries
                // into the high byte: a pointer at 0x20FF takes its high byte from 0x2100.
                case kStateReadPtrHi: {
                    const uint8 hi = read((uint16)(mAddr + 1));
                    mAddr = (uint16)(mData | (hi << 8));
                    break;
                }

                // The NMOS JMP (abs) does not carry into the pointer's high byte.
                case kStateReadPtrHiWrap: {
                    // A pointer at 0x20FF takes its high byte from 0x2000.
                    const uint8 hi = read((uint16)((mAddr & 0xFF00) | ((mAddr + 1) & 0xFF)));
                    mAddr = (uint16)(mData | (hi << 8));
                    break;
                }

                case kStateReadZpPtrHi: {
                    // The pointer wraps inside page zero: one at 0xFF has its high byte at 0x00.
                    const uint8 hi = read((uint8)(mAddr + 1));
                    mAddr = (uint16)(mData | (hi << 8));
                    break;
                }

                case kStateReadZpPtrHiAddY: {
                    // Combines the zero page pointer with the two-address scheme of the indexed
                    // absolute modes, so the same SkipSame and fix-up reads can follow.
                    const uint8 hi = read((uint8)(mAddr + 1));
                    const uint16 base = (uint16)(mData | (hi << 8));
                    mAddr2 = (uint16)((base & 0xFF00) | ((base + mY) & 0xFF));
                    mAddr = (uint16)(base + mY);
                    break;
                }

                case kStateReadZpPtrHiSha: {
                    // mData arrives holding the pointer's low byte and leaves holding the value to
                    // store, so the low byte is saved first. The rest follows the same rule as the
                    // absolute SHA above, with Y as the index.
                    const uint8 l = mData;
                    const uint8 h = read((uint8)(mAddr + 1));
                    const uint32 s = l + mY;
                    mData = mA & mX & (uint8)(h + 1);
                    mAddr2 = (uint16)((h << 8) | (s & 0xFF));
                    mAddr = (uint16)(((s >= 0x100 ? mData : h) << 8) | (s & 0xFF));
                    break;
                }

                case kStateWriteData:
                    write(mAddr, mData);
                    break;

                case kStateWriteA:
                    write(mAddr, mA);
                    break;

                // Spends a cycle without any bus access.
                case kStateWait:
                    break;

                // These moves through mData cost no cycle, so one write or push operation can
                // serve any register.
                case kStateDataFromA: mData = mA; continue;
                case kStateDataFromX: mData = mX; continue;
                case kStateDataFromY: mData = mY; continue;
                case kStateDataFromS: mData = mS; continue;
                case kStateDataFromP: mData = mP; continue;
                // Bit 4 exists as a difference between pushed copies of P: clear for a hardware
                // interrupt, set for BRK, which is how a shared IRQ handler tells them apart.
                case kStateDataFromPIrq: mData = mP & ~0x10; continue;
                case kStateDataFromPBrk: mData = mP | 0x10; continue;
                case kStateDataZero: mData = 0; continue;
                case kStateAFromData: mA = mData; continue;
                case kStateXFromData: mX = mData; continue;
                case kStateYFromData: mY = mData; continue;
                case kStateSFromData: mS = mData; continue;
                // Bits 4 and 5 are forced on in the live P whatever was pulled from the stack, so
                // code that pushes P has to clear bit 4 itself when needed.
                case kStatePFromData:
                case kStatePFromDataRti: mP = mData | 0x30; continue;
                case kStateSetNZ: setNZ(mData); continue;
                case kStateAFromDataSetNZ: mA = mData; setNZ(mA); continue;
                // N and V come from the operand alone. Z is left to kStateBitZ, so a BIT form that
                // must not touch N and V can use that one by itself.
                case kStateBitNV: mP = (mP & ~(kFlagN | kFlagV)) | (mData & (kFlagN | kFlagV)); continue;
                case kStateJumpAddr: mPC = mAddr; continue;
                case kStateVectorNmi: mPC = 0xFFFA; mP |= kFlagI; continue;
                case kStateVectorIrq:
                case kStateVectorBrk: mPC = 0xFFFE; mP |= kFlagI; continue;

                case kStatePushData: {
                    // The stack pointer moves before the write, so a handler sees it updated.
                    // ORing with 0x100 keeps the access in page one as long as S is a byte.
                    const uint16 a = 0x100 | mS--;
                    write(a, mData);
                    break;
                }
                case kStatePushPCL: {
                    const uint16 a = 0x100 | mS--;
                    write(a, (uint8)mPC);
                    break;
                }
                case kStatePushPCH: {
                    const uint16 a = 0x100 | mS--;
                    write(a, (uint8)(mPC >> 8));
                    break;
                }
                case kStatePushRetLo: {
                    // JSR pushes the address of its last byte, not of the next instruction. With
                    // PC at 0x3000 the pair pushes 0x2F and 0xFF; the borrow reaches the high byte
                    // because each half subtracts before it is cut down.
                    const uint16 a = 0x100 | mS--;
                    write(a, (uint8)(mPC - 1));
                    break;
                }
                case kStatePushRetHi: {
                    const uint16 a = 0x100 | mS--;
                    write(a, (uint8)((mPC - 1) >> 8));
                    break;
                }
                case kStatePopData:
                    mData = read(0x100 | ++mS);
                    break;
                case kStatePopPCL:
                    // Clears the high byte of PC, which the following pop relies on when it adds
                    // its own.
                    mPC = read(0x100 | ++mS);
                    break;
                case kStatePopPCH: {
                    const uint8 hi = read(0x100 | ++mS);
                    mPC = (uint16)(mPC + (hi << 8));
                    break;
                }
                case kStatePopPCHInc: {
                    const uint8 hi = read(0x100 | ++mS);
                    // The + 1 undoes the minus one of the return address pushed by kStatePushRetHi
                    // and kStatePushRetLo: a pulled 0x2FFF resumes at 0x3000.
                    mPC = (uint16)(mPC + (hi << 8) + 1);
                    break;
                }

                case kStateAdc:
                    QVArith6502::Adc6502(mA, mP, mData);
                    continue;

                case kStateSbc:
                    QVArith6502::Sbc6502(mA, mP, mData);
                    mData = ~mData;
                    continue;

                // Compares: register + NOT operand + 1, C being the carry out.
                case kStateCmp:
                case kStateCpx:
                case kStateCpy: {
                    const uint8 op = p[-1];
                    const uint8 reg = op == kStateCmp ? mA : op == kStateCpx ? mX : mY;
                    // The cast matters: ~ works on int, and without it the upper bits would spoil
                    // the carry. Example: 0x40 against 0x40 is 0x40 + 0xBF + 1 = 0x100, so Z and C
                    // are set; 0x3F against 0x40 is 0xFF, so N is set and C is clear.
                    const uint32 r = reg + (uint8)~mData + 1;
                    mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ((uint8)r) | (uint8)(r >> 8);
                    continue;
                }

                case kStateInc: ++mData; setNZ(mData); continue;
                case kStateDec: --mData; setNZ(mData); continue;

                case kStateInx:
                    ++mX;
                    setNZ(mX);
                    // A one-byte instruction spends its second cycle reading the following address
                    // without moving PC.
                    read(mPC);
                    break;

                case kStateDex:
                    --mX;
                    setNZ(mX);
                    read(mPC);
                    break;

                // Unlike ORA and EOR below, the result stays in mData and A is untouched; a
                // program that wants it in A needs a separate move.
                case kStateAnd: mData &= mA; setNZ(mData); continue;
                case kStateDataAndA: mData &= mA; continue;

                case kStateAnc:
                    mData &= mA;
                    // C becomes a copy of the result's bit 7, the same as N.
                    mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ(mData) | (mData >> 7);
                    continue;

                // ANE: the accumulator input is ORed with a chip-dependent constant; $EE is the
                // value most NMOS parts show.
                case kStateXaa:
                    mA = (mA | 0xEE) & mX & mData;
                    setNZ(mA);
                    continue;

                case kStateLas:
                    // One value, S AND operand, goes to A, X and S together.
                    mA = mX = mS = mS & mData;
                    setNZ(mA);
                    continue;

                case kStateSbx: {
                    // Subtracts like a compare, ignoring the incoming C and the D flag, but keeps
                    // the result. Example: A = 0xFF, X = 0x0F, operand 0x05 gives 0x0F + 0xFA + 1
                    // = 0x10A, so X is 0x0A and C is set.
                    const uint32 r = (mA & mX) + (uint8)~mData + 1;
                    mX = (uint8)r;
                    mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ(mX) | (uint8)(r >> 8);
                    continue;
                }

                // ARR: AND then ROR; C and V come from bits 6 and 5 of the result, and in
                // decimal mode the nibbles are adjusted as ADC would while N, Z, V stay.
                case kStateArr: {
                    // Decimal example: A = 0xFF, operand 0x55, C clear. t is 0x55 and r is 0x2A;
                    // the low nibble 5 adds 6 without a carry out, giving 0x20, and t >= 0x50 adds
                    // 0x60, giving 0x80 with C set. N and Z still describe 0x2A. In binary mode A
                    // would stay 0x2A and C would be its bit 6, here 0.
                    const uint8 t = mA & mData;
                    const uint8 r = (uint8)(((mP & kFlagC) << 7) | (t >> 1));
                    uint8 flags = mP & ~(kFlagN | kFlagV | kFlagZ | kFlagC);
                    flags |= NZ(r) | ((((r >> 6) ^ (r >> 5)) & 1) ? kFlagV : 0);
                    mA = r;
                    if (mP & kFlagD) {
                        if ((t & 0x0F) >= 5)
                            mA = (r & 0xF0) | ((r + 6) & 0x0F);
                        if (t >= 0x50) {
                            mA += 0x60;
                            flags |= kFlagC;
                        }
                    } else {
                        flags |= (r >> 6) & 1;
                    }
                    mP = flags;
                    continue;
                }

                // TAS: the stored value and address come from the SHA rule.
                case kStateTas: mS = mA & mX; continue;

                case kStateOra: mA |= mData; setNZ(mA); continue;
                case kStateEor: mA ^= mData; setNZ(mA); continue;

                case kStateAsl: {
                    // The outgoing bit is saved before the shift destroys it; the three shifts
                    // below do the same. They work on mData, so memory and accumulator forms can
                    // share them.
                    const uint8 c = mData >> 7;
                    mData = (uint8)(mData << 1);
                    mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ(mData) | c;
                    continue;
                }
                case kStateLsr: {
                    const uint8 c = mData & 1;
                    mData >>= 1;
                    mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ(mData) | c;
                    continue;
                }
                case kStateRol: {
                    const uint8 c = mData >> 7;
                    // Uses the old C, so P must be updated after this. Example: 0x80 with C set
                    // becomes 0x01 and C stays set.
                    mData = (uint8)((mData << 1) | (mP & kFlagC));
                    mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ(mData) | c;
                    continue;
                }
                case kStateRor: {
                    const uint8 c = mData & 1;
                    mData = (uint8)((mData >> 1) | ((mP & kFlagC) << 7));
                    mP = (mP & ~(kFlagN | kFlagZ | kFlagC)) | NZ(mData) | c;
                    continue;
                }

                case kStateBitZ: mP = (mP & ~kFlagZ) | ((mA & mData) ? 0 : kFlagZ); continue;
                case kStateSei: mP |= kFlagI; continue;
                case kStateCli: mP &= ~kFlagI; continue;
                case kStateSec: mP |= kFlagC; continue;
                case kStateClc: mP &= ~kFlagC; continue;
                case kStateSed: mP |= kFlagD; continue;
                case kStateCld: mP &= ~kFlagD; continue;
                case kStateClv: mP &= ~kFlagV; continue;

// A branch not taken skips the page fix-up that follows in the program and costs nothing here: the
// loop goes on in the same cycle. A taken one spends this cycle, and branch() decides whether the
// fix-up stays. The offset must already be in mData.
#define QV_BRANCH(cond) \
    if (!(cond)) {      \
        ++p;            \
        continue;       \
    }                   \
    branch(mData);      \
    break;

                case kStateBranchIfN: QV_BRANCH(mP & kFlagN)
                case kStateBranchIfNotN: QV_BRANCH(!(mP & kFlagN))
                case kStateBranchIfC: QV_BRANCH(mP & kFlagC)
                case kStateBranchIfNotC: QV_BRANCH(!(mP & kFlagC))
                case kStateBranchIfZ: QV_BRANCH(mP & kFlagZ)
                case kStateBranchIfNotZ: QV_BRANCH(!(mP & kFlagZ))
                case kStateBranchIfV: QV_BRANCH(mP & kFlagV)
                case kStateBranchIfNotV: QV_BRANCH(!(mP & kFlagV))
                case kStateBranchAlways: QV_BRANCH(true)
#undef QV_BRANCH

                case kStateBranchPageFix: {
                    // Reads the half-corrected address that branch() left in mAddr. Setting mAddr
                    // to PC first makes both equal after a taken branch, whether or not the page
                    // changed.
                    const uint16 a = mAddr;
                    mAddr = mPC;
                    read(a);
                    break;
                }

                case kStateRegenerateTables:
                    // The position must come from the call, since p may point into the very tables
                    // that are being rebuilt.
                    p = RegenerateDecodeTables();
                    continue;

                // ---- traces ---------------------------------------------------------------

                case kStateTraceAlign:
                    // Rounds up to a multiple of 64; a position already aligned stays. The bytes
                    // skipped are not executed, so the code has to continue exactly at that
                    // boundary.
                    p = (const uint8*)(((uintptr)p + 63) & ~(uintptr)63);
                    continue;

                // Jumps chain traces: an instruction already compiled is entered straight from
                // its page's segment; anything else goes through the compiler.
                case kStateJumpAddrTrace:
                    mPC = mAddr;
                    [[fallthrough]];
                case kStateTryTrace:
                    // A mark of 0 leaves the page to the interpreter, 1 goes to TryEnterTrace, and
                    // 2 or more names a segment with one entry per address of the page. An entry
                    // of 0 means no compiled code there, so stored offsets are one too high and 1
                    // stands for mpBase itself.
                    if (const uint32 mark = mTraceMap[mPC >> 8]) {
                        if (mark >= 2) {
                            if (const uint32 entry = mpTraceCache->GetSegment(mark)[mPC & 0xFF]) {
                                p = mpTraceCache->mpBase + entry - 1;
                                continue;
                            }
                        }
                        // If the call leaves the stored position alone, execution simply goes on
                        // with the next operation of the current program.
                        mpNextState = p;
                        TryEnterTrace(mark);
                        p = mpNextState;
                    }
                    continue;

                // The opcode-fetch cycle of a compiled instruction. Its operand cycles make no
                // bus access, so when no event is due within them they are counted at once.
                case kStateTraceInsnHistory:
                case kStateTraceInsn: {
                    const uint8 op = p[-1];
                    mInsnPC = mPC;
                    if (mSetOverflowRequest) [[unlikely]]
                        DoExtra();
                    // This runs within the fetch cycle itself, so the tick is passed without the
                    // minus one that kStateAddHistory needs. It must come before PC and the
                    // operand fields change.
                    if (op == kStateTraceInsnHistory)
                        AddHistoryFromTrace(p, sch.GetTick());
                    // The record holds the operand byte count, a 16-bit address with its low byte
                    // first, the data byte and the opcode; the history form is two bytes longer.
                    // PC moves past the whole instruction at once, so the wait operations after it
                    // need not touch it.
                    const uint32 n = p[0];
                    mAddr = (uint16)(p[1] | (p[2] << 8));
                    mData = p[3];
                    mOpcode = p[4];
                    mPC = (uint16)(mPC + n + 1);
                    p += op == kStateTraceInsnHistory ? 7 : 5;
                    // Needs the sum to stay below zero. With a countdown of -3 and n = 2 it
                    // becomes -1 and the two one-byte wait operations are skipped. With -2 the
                    // event falls inside the operand cycles, so they are stepped one by one and
                    // the event fires at its tick.
                    if (sch.mCountdown + (sint32)n < 0) {
                        sch.mCountdown += (sint32)n;
                        p += n;
                    }
                    break;
                }

                case kStateTraceWait1:
                    // The same shortcut for one further wait: this cycle is spent anyway, and the
                    // next is merged into it if no event falls due there.
                    if (sch.mCountdown + 1 < 0) {
                        ++sch.mCountdown;
                        ++p;
                    }
                    break;

                case kStateWaitOperand:
                    break;

                case kStateWaitOperandIncPC:
                    mPC = (uint16)(mPC + 1);
                    break;

                case kStateAddXToAddr:
                    // The counterpart of kStateReadAddrHiAddX for traces, where the operand is
                    // already in mAddr. It costs no cycle; mAddr2 must be computed before mAddr is
                    // overwritten.
                    mAddr2 = (uint16)((mAddr & 0xFF00) | ((mAddr + mX) & 0xFF));
                    mAddr = (uint16)(mAddr + mX);
                    continue;

                case kStateAddYToAddr:
                    mAddr2 = (uint16)((mAddr & 0xFF00) | ((mAddr + mY) & 0xFF));
                    mAddr = (uint16)(mAddr + mY);
                    continue;

                case kStateShyFromAddr:
                case kStateShaFromAddr:
                case kStateShxFromAddr: {
                    const uint8 op = p[-1];
                    // Same rule as the SHx operand fetch, but the base's high byte comes from
                    // mAddr, so it is taken before mAddr changes.
                    const uint8 h = (uint8)(mAddr >> 8);
                    const uint32 s = (mAddr & 0xFF) + (op == kStateShyFromAddr ? mX : mY);
                    const uint8 reg = op == kStateShyFromAddr ? mY : op == kStateShxFromAddr ? mX : (uint8)(mA & mX);
                    mData = reg & (uint8)(h + 1);
                    mAddr2 = (uint16)((h << 8) | (s & 0xFF));
                    mAddr = (uint16)(((s >= 0x100 ? mData : h) << 8) | (s & 0xFF));
                    continue;
                }

                // Operands: flags XOR, flags mask, distance to the not-taken path.
                case kStateTraceBranch:
                    // Zero after masking means not taken. For BNE, XOR 0x02 with mask 0x02 gives
                    // zero when Z is set. The distance is an unsigned byte counted from the first
                    // operand, while the taken path follows directly after the three operands.
                    if (((mP ^ p[0]) & p[1]) == 0)
                        p += p[2];
                    else
                        p += 3;
                    continue;

                case kStateTraceJump: {
                    // The signed distance counts from its own first byte, so a trace can jump
                    // backwards. It is copied with memcpy because nothing guarantees its
                    // alignment.
                    sint32 d;
                    memcpy(&d, p, 4);
                    p += d;
                    continue;
                }

                // ---- 65C02 ----------------------------------------------------------------

                case kStateRmb: mData &= (uint8)~(1 << ((mOpcode >> 4) & 7)); continue;
                case kStateSmb: mData |= (uint8)(1 << ((mOpcode >> 4) & 7)); continue;

                case kStateReadBranchOffset: {
                    const uint16 pc = mPC;
                    mPC = (uint16)(pc + 1);
                    // Kept apart from mData, which holds the byte to be tested by BBR or BBS.
                    mRelOffset = read(pc);
                    break;
                }

                // BBR, BBS: the taken cycle reads the next opcode's address like other branches;
                // on a page change the 65C02 reads that address once more, not the target with
                // the old high byte.
                case kStateBbr:
                case kStateBbs: {
                    // The branch is taken when the bit's state matches the instruction: set for
                    // BBS, clear for BBR. If not, the page-change cycle is skipped too and the
                    // loop goes on in the same cycle. PC is already past both operands, so the
                    // page comparison is against the next instruction's address.
                    const bool bitSet = (mData >> ((mOpcode >> 4) & 7)) & 1;
                    if (bitSet != (p[-1] == kStateBbs)) {
                        ++p;
                        continue;
                    }
                    const uint16 pc = mPC;
                    const uint16 target = (uint16)(pc + (sint8)mRelOffset);
                    if (((target ^ pc) & 0xFF00) == 0)
                        ++p;
                    mAddr = pc;
                    mPC = target;
                    read(pc);
                    break;
                }

                case kStateTrb:
                    // Z tests the old memory value, so it must be set before mData is modified;
                    // afterwards A AND mData would be zero in every case.
                    mP = (mP & ~kFlagZ) | ((mA & mData) ? 0 : kFlagZ);
                    mData &= ~mA;
                    continue;

                case kStateTsb:
                    mP = (mP & ~kFlagZ) | ((mA & mData) ? 0 : kFlagZ);
                    mData |= mA;
                    continue;

                // Binary mode skips the decimal-mode cycle that follows.
                case kStateAdcC02:
                    if (!QVArith6502::Adc65C02(mA, mP, mData))
                        ++p;
                    continue;

                case kStateSbcC02:
                    if (!QVArith6502::Sbc65C02(mA, mP, mData))
                        ++p;
                    mData = ~mData;
                    continue;

                // ---- dummy bus cycles -----------------------------------------------------

                case kStateDummyReadStack:
                    read(0x100 | mS);
                    break;

                case kStateDummyReadPCInc: {
                    const uint16 pc = mPC;
                    mPC = (uint16)(pc + 1);
                    read(pc);
                    break;
                }

                case kStateReadAddr2SkipSameC02:
                    // On the same page this is the real read and the following operation is
                    // skipped. On a page crossing the cycle reads the last operand byte again, at
                    // PC - 1, and the following operation has to fetch the data from mAddr.
                    if (mAddr == mAddr2) {
                        ++p;
                        mData = read(mAddr);
                    } else {
                        read((uint16)(mPC - 1));
                    }
                    break;

                case kStateDummyReadPCM1:
                    read((uint16)(mPC - 1));
                    break;

                case kStateDummyReadPCM2:
                    read((uint16)(mPC - 2));
                    break;

                // The 65C02's JMP (abs) first puts the pointer's low byte + 1 out without the
                // carry into the high byte, then reads the real high byte at pointer + 1.
                case kStateDummyReadAddrInc:
                    // For a pointer at 0x20FF this reads 0x2000 and drops the value; mAddr and
                    // mData are left unchanged for the reads that follow.
                    read((uint16)((mAddr & 0xFF00) | ((mAddr + 1) & 0xFF)));
                    break;

                case kStateDummyReadAddr:
                    // The value is dropped, so mData survives, for example an operand waiting to
                    // be modified and written back.
                    read(mAddr);
                    break;

                default:
                    KQRaiseInternalFailure("bool QVCoProc6502::Run(QVScheduler&)");
            }
            // Reached by a break out of the switch, which is how an operation ends its cycle;
            // continue stays in the inner loop instead. A new operation must pick the right one,
            // or the bus timing of each instruction using it shifts.
            break;
        }
    }
}
