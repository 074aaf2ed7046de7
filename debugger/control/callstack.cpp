// The call-stack walks, the call-stack listing and the register line of every CPU family.
#include <debugger/control/callstack.h>

#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <cpu/cpuexecstate.h>
#include <cpu/debugtarget.h>
#include <debugger/debuggercore.h>
#include <debugger/disasm.h>
#include <machine/simulator.h>

#include <cstring>
#include <deque>

namespace {

// Loops are cut by the visited set; this bounds the work for each frame.
constexpr uint32 kMaxStatesPerFrame = 1000;

// One bit per 16-bit PC, cleared for each frame.
class VisitedSet {
public:
    void Clear() { memset(mBits, 0, sizeof mBits); }
    // False when the PC was already marked.
    bool Mark(uint16 pc) {
        // The upper 11 bits of the PC choose the word and the lower 5 the bit: $E456 is bit 22 of
        // word $722.
        uint32& word = mBits[pc >> 5];
        const uint32 bit = 1u << (pc & 31);
        if (word & bit)
            return false;
        word |= bit;
        return true;
    }

private:
    // 2,048 words of 32 bits cover all 65,536 addresses. They start out uninitialised, so Clear
    // has to run before the first Mark.
    uint32 mBits[2048];
};

// A point still to be explored: the next instruction's address within the program bank, with the S
// and P the path would have on arriving there.
struct State6502 {
    uint16 mPC;
    uint8 mS;
    uint8 mP;
};

// A point still to be explored. Prefixed instructions are taken a byte at a time, and the flags
// carry the prefixes seen so far from one state to the next.
struct StateZ80 {
    uint16 mPC;
    uint16 mSP;
    bool mbIndex;  // DD or FD seen
    bool mbCB;
    bool mbED;
};

// The high byte wraps within the 64K bank: a word at $01FFFF takes it from $010000.
uint16 ReadWord(const IQVDebugTarget& t, uint32 address) {
    return (uint16)(t.DebugReadByte(address) + 256 * t.DebugReadByte((address & 0xFFFF0000) + ((address + 1) & 0xFFFF)));
}

}  // namespace

// Searches the code from the current PC, following the effect of instructions on S without running
// them. The first RTS or RTI that leaves S above the frame's own level yields the caller, from
// which the search starts again. The caller provides room for maxCount frames.
uint32 QVGetCallStack6502(IQVDebugTarget& target, QVCallStackFrame* frames, uint32 maxCount) {
    QVCPUExecState st{};
    target.GetExecState(st);
    const QVDebugDisasmMode mode = target.GetDisasmMode();
    const bool c02 = mode == QVDebugDisasmMode::k65C02 || mode == QVDebugDisasmMode::k65C816;
    const bool c816 = mode == QVDebugDisasmMode::k65C816;
    const bool emulation = c816 ? st.mbEmulationFlag : true;
    // The program bank is fixed for the whole walk; the states hold 16-bit PCs and the bank is
    // added when memory is read or a frame is stored.
    const uint32 bank = c816 ? (uint32)st.mK << 16 : 0;

    VisitedSet visited;
    std::deque<State6502> work;
    State6502 frame{st.mPC, st.mS, st.mP};
    uint32 count = 0;

    while (count < maxCount) {
        // The frame is stored before its caller is looked for, so the current PC is always listed
        // when maxCount is not zero, even if nothing more is found.
        frames[count++] = QVCallStackFrame{bank + frame.mPC, (uint16)(0x100 + frame.mS), frame.mP};
        // S at the start of this frame, the level a return must climb above.
        const uint8 base = frame.mS;
        visited.Clear();
        work.clear();
        work.push_back(frame);

        bool found = false;
        // States dropped as duplicates count towards the limit as well, since the continue below
        // still advances the counter.
        for (uint32 examined = 0; examined < kMaxStatesPerFrame && !work.empty() && !found; ++examined) {
            State6502 s = work.front();
            work.pop_front();
            // Marks go by PC alone, so the first path to reach an instruction settles the S and P
            // used there. Later arrivals are dropped even if their stack differs.
            if (!visited.Mark(s.mPC))
                continue;

            const uint32 at = bank + s.mPC;
            const uint8 opcode = target.DebugReadByte(at);
            // The length depends on P because on the 65C816 the M and X flags decide whether
            // immediate operands take one byte or two.
            uint16 next = (uint16)(s.mPC + QVGetOpcodeLength(opcode, s.mP, emulation, mode));
            const auto operand8 = [&] { return (sint8)target.DebugReadByte(bank + (uint16)(s.mPC + 1)); };
            const auto operand16 = [&] { return ReadWord(target, bank + (uint16)(s.mPC + 1)); };
            // S points at the next free byte, so offset 1 is the byte pushed last. The sum wraps
            // inside page one.
            const auto stack = [&](uint32 offset) { return target.DebugReadByte(0x100 + ((s.mS + offset) & 0xFF)); };
            bool ends = false;
            bool returns = false;
            // A push or pull that would leave the stack page ends the path.
            const auto push = [&](uint8 n) {
                if (s.mS < n)
                    ends = true;
                else
                    s.mS -= n;
            };
            const auto pull = [&](uint8 n) {
                // For one byte the limit is $FE: S of $FE moves to $FF, while S of $FF ends the
                // path.
                if (s.mS > 0xFF - n)
                    ends = true;
                else
                    s.mS += n;
            };

            switch (opcode) {
                // A BRK is not followed into its handler; the path stops here.
                case 0x00: ends = true; break;
                case 0x08:
                case 0x48: push(1); break;
                case 0x28:
                    pull(1);
                    // S has already moved, so the pulled byte is at offset 0: from S=$F0 the pull
                    // gives $F1 and P is read from $1F1.
                    if (!ends)
                        s.mP = stack(0);
                    break;
                case 0x68: pull(1); break;
                case 0x40:
                    // RTI takes three bytes, P and then the PC, so S may be $FC at most. The PC is
                    // used as it stands, unlike that of RTS.
                    if (s.mS < 0xFD) {
                        s.mP = stack(1);
                        next = (uint16)(stack(2) + 256 * stack(3));
                        s.mS += 3;
                        returns = true;
                    } else {
                        ends = true;
                    }
                    break;
                case 0x60:
                    if (s.mS < 0xFE) {
                        // JSR pushes the address of its own last byte, hence the 1: a JSR at $2000
                        // pushes $2002 and the return goes to $2003.
                        next = (uint16)(stack(1) + 256 * stack(2) + 1);
                        s.mS += 2;
                        returns = true;
                    } else {
                        ends = true;
                    }
                    break;
                case 0x4C: next = operand16(); break;
                // The pointer is followed with the memory contents of this moment, which may
                // differ from those when the program gets to the jump.
                case 0x6C: next = ReadWord(target, operand16()); break;
                case 0x58: s.mP &= ~0x04; break;
                case 0x78: s.mP |= 0x04; break;
                // JSR has no case of its own. It ends up here and the path goes on behind it, on
                // the assumption that the subroutine leaves S as it found it.
                default:
                    // The eight conditional branches, $10, $30 and so on to $F0, share these low
                    // five bits. Both outcomes are explored: the taken one is queued here, the
                    // other after the switch.
                    if ((opcode & 0x1F) == 0x10) {
                        const sint8 disp = operand8();
                        const State6502 taken{(uint16)(next + disp), s.mS, s.mP};
                        // Forward targets are examined next and backward ones last, so that the
                        // search heads for the end of the routine before going round loops. With
                        // next at $2010, a displacement of 5 puts $2015 in front and one of -5
                        // puts $200B at the back.
                        if (disp >= 0)
                            work.push_front(taken);
                        else
                            work.push_back(taken);
                        break;
                    }
                    // The codes below change the stack or the flow only on the later processors.
                    // For the plain 6502 the path just steps over them.
                    if (!c02)
                        break;
                    switch (opcode) {
                        case 0x80: next = (uint16)(next + operand8()); break;
                        case 0x5A:
                        case 0xDA: push(1); break;
                        case 0x7A:
                        case 0xFA: pull(1); break;
                        // On the 65C816 PHD and PLD move the two-byte direct page register, while
                        // PHK, PHB and PLB move one byte.
                        case 0x0B:
                            if (c816)
                                push(2);
                            break;
                        case 0x2B:
                            if (c816)
                                pull(2);
                            break;
                        case 0x4B:
                        case 0x8B:
                            if (c816)
                                push(1);
                            break;
                        case 0xAB:
                            if (c816)
                                pull(1);
                            break;
                        case 0x82:
                            // The 16-bit displacement of BRL counts from the following
                            // instruction, which next already holds.
                            if (c816)
                                next = (uint16)(next + (sint16)operand16());
                            break;
                        default: break;
                    }
                    break;
            }

            if (returns) {
                // An RTS can also be used as a jump to an address the routine pushed itself. From
                // a base of $F0, two pushes and an RTS bring S back to $F0, which is not above the
                // base, so that path is dropped. A plain RTS reaches $F2 and finds the caller.
                if (s.mS > base) {
                    found = true;
                    frame = State6502{next, s.mS, s.mP};
                }
                continue;
            }
            // A path that has ended is simply not queued again; the remaining ones go on.
            if (!ends)
                work.push_back(State6502{next, s.mS, s.mP});
        }

        // The paths ran out or the limit was reached without a return, so the frame just stored is
        // the last.
        if (!found)
            break;
    }
    return count;
}

// The same search for the Z80, with a 16-bit SP that wraps freely. The first RET reached,
// conditional or not, closes the frame; SP is not compared with the level the frame started at.
uint32 QVGetCallStackZ80(IQVDebugTarget& target, QVCallStackFrame* frames, uint32 maxCount) {
    QVCPUExecState st{};
    target.GetExecState(st);

    VisitedSet visited;
    std::deque<StateZ80> work;
    uint16 framePC = st.mPC;
    uint16 frameSP = st.mZ80_SP;
    uint32 count = 0;

    while (count < maxCount) {
        frames[count++] = QVCallStackFrame{framePC, frameSP, 0};
        visited.Clear();
        work.clear();
        work.push_back(StateZ80{framePC, frameSP, false, false, false});

        bool found = false;
        for (uint32 examined = 0; examined < kMaxStatesPerFrame && !work.empty() && !found; ++examined) {
            StateZ80 s = work.front();
            work.pop_front();
            if (!visited.Mark(s.mPC))
                continue;

            const uint8 opcode = target.DebugReadByte(s.mPC);
            const auto word = [&](uint32 offset) { return ReadWord(target, (uint16)(s.mPC + offset)); };

            // The PC is already on the byte after the ED prefix, so the length is added from
            // there. A length of zero drops the path.
            if (s.mbED) {
                const uint32 len = QVGetOpcodeLengthZ80ED(opcode);
                if (!len)
                    continue;
                // Matches $45, $4D, $55 and so on in steps of 8 up to $7D.
                if ((opcode & 0xC7) == 0x45) {
                    // RETN and RETI come back within the same frame.
                    work.push_back(StateZ80{ReadWord(target, s.mSP), (uint16)(s.mSP + 2), false, false, false});
                } else {
                    work.push_back(StateZ80{(uint16)(s.mPC + len), s.mSP, false, false, false});
                }
                continue;
            }
            // In the indexed form the byte in opcode is the displacement, and the length is added
            // from that byte on.
            if (s.mbCB) {
                // After DD CB or FD CB comes the displacement, then the operation.
                const uint32 len = s.mbIndex ? QVGetOpcodeLengthZ80DDFDCB(target.DebugReadByte((uint16)(s.mPC + 1)))
                                             : QVGetOpcodeLengthZ80CB(opcode);
                if (len)
                    work.push_back(StateZ80{(uint16)(s.mPC + len), s.mSP, false, false, false});
                continue;
            }

            // An index prefix changes the operand bytes of the instruction after it.
            uint32 len = s.mbIndex ? QVGetOpcodeLengthZ80DDFD(opcode) : 0;
            // Zero means the index prefix has no special length for this opcode, and the plain
            // table decides.
            if (!len)
                len = QVGetOpcodeLengthZ80(opcode);
            // Zero in the plain table too leaves the prefix bytes. Each becomes a state of its own
            // one byte further on, and the index flag is kept so that DD CB arrives with both
            // flags set. Other bytes drop the path.
            if (!len) {
                StateZ80 p{(uint16)(s.mPC + 1), s.mSP, s.mbIndex, false, false};
                if (opcode == 0xCB)
                    p.mbCB = true;
                else if (opcode == 0xDD || opcode == 0xFD)
                    p.mbIndex = true;
                else if (opcode == 0xED)
                    p.mbED = true;
                else
                    continue;
                work.push_back(p);
                continue;
            }

            uint16 next = (uint16)(s.mPC + len);
            switch (opcode) {
                case 0x10:
                case 0x20:
                case 0x28:
                case 0x30:
                case 0x38:
                    // DJNZ and the conditional JR go both ways: the target is examined next, the
                    // following instruction is queued at the back. Displacements count from the
                    // end of the two-byte instruction, so -2 leads back to the jump itself, where
                    // the visited set stops it.
                    work.push_front(StateZ80{(uint16)(s.mPC + 2 + (sint8)target.DebugReadByte((uint16)(s.mPC + 1))),
                                             s.mSP, false, false, false});
                    break;
                case 0x18: next = (uint16)(s.mPC + 2 + (sint8)target.DebugReadByte((uint16)(s.mPC + 1))); break;
                case 0x33: ++s.mSP; break;
                case 0x3B: --s.mSP; break;
                case 0xC1:
                case 0xD1:
                case 0xE1:
                case 0xF1: s.mSP += 2; break;
                case 0xC5:
                case 0xD5:
                case 0xE5:
                case 0xF5: s.mSP -= 2; break;
                case 0xC0:
                case 0xC8:
                case 0xD0:
                case 0xD8:
                case 0xE0:
                case 0xE8:
                case 0xF0:
                case 0xF8:
                case 0xC9:
                    // A conditional return is taken as if its condition held, and the instruction
                    // after it is not explored. The Z80 pushes the address of the next instruction
                    // on a call, so nothing is added to the word read.
                    found = true;
                    framePC = ReadWord(target, s.mSP);
                    frameSP = (uint16)(s.mSP + 2);
                    break;
                case 0xC2:
                case 0xCA:
                case 0xD2:
                case 0xDA:
                case 0xE2:
                case 0xEA:
                case 0xF2:
                case 0xFA: work.push_front(StateZ80{word(1), s.mSP, false, false, false}); break;
                case 0xC3: next = word(1); break;
                // Calls and RST land here and are stepped over, as JSR is in the 6502 walk.
                default: break;
            }
            if (!found)
                work.push_back(StateZ80{next, s.mSP, false, false, false});
        }

        if (!found)
            break;
    }
    return count;
}

// ---- the debugger's side --------------------------------------------------------------------

uint32 QVDebugger::GetCallStack(QVCallStackFrame* frames, uint32 maxCount) {
    if (!mpCurrentTarget)
        return 0;
    return mpCurrentTarget->GetDisasmMode() == QVDebugDisasmMode::kZ80 ? GetCallStackZ80(frames, maxCount)
                                                                      : GetCallStack6502(frames, maxCount);
}

uint32 QVDebugger::GetCallStack6502(QVCallStackFrame* frames, uint32 maxCount) {
    // The target is tested here too, because this can be called without going through
    // GetCallStack.
    return mpCurrentTarget ? QVGetCallStack6502(*mpCurrentTarget, frames, maxCount) : 0;
}

uint32 QVDebugger::GetCallStackZ80(QVCallStackFrame* frames, uint32 maxCount) {
    return mpCurrentTarget ? QVGetCallStackZ80(*mpCurrentTarget, frames, maxCount) : 0;
}

void QVDebugger::DumpCallStack() {
    QVCallStackFrame frames[16];
    const uint32 n = GetCallStack(frames, 16);

    QVConsoleWrite("I SP    PC\n");
    QVConsoleWrite("----------------------\n");
    for (uint32 i = 0; i < n; ++i) {
        const QVCallStackFrame& f = frames[i];
        // The star marks frames whose P has the interrupt disable bit set. Z80 frames carry a P of
        // 0 and so never show it. A PC with a bank prints wider than four digits.
        QVConsolePrintfImpl("%c %04X  %04X (%s)\n", f.mP & 0x04 ? '*' : ' ', f.mSP, f.mPC, GetFrameSymbolName(f.mPC));
    }
    QVConsoleWrite("End of stack trace.\n");
}

// Prints one line with time, registers and the current instruction, and for some processors a
// second line when extended. A state passed in replaces the target's live one.
void QVDebugger::DumpState(bool extended, const QVCPUExecState* given) {
    if (!mpSim || !mpCurrentTarget)
        return;
    // The main CPU prints its own status; neither extended nor the given state has any effect on
    // it.
    if (mCurrentTargetIndex == 0) {
        mpSim->GetCPU().DumpStatus(true);
        return;
    }

    QVCPUExecState st{};
    if (given)
        st = *given;
    else
        mpCurrentTarget->GetExecState(st);
    IQVDebugTarget* target = mpCurrentTarget;
    const QVDebugDisasmMode mode = target->GetDisasmMode();

    KQStringA line;
    {
        const QVCPUTimestampDecoder d = mpSim->GetTimestampDecoder();
        const uint32 t = mpSim->GetTimestamp() + (uint32)target->GetTimeSkew();
        // The signed difference lets a time shortly before the frame base come out negative
        // instead of enormous.
        const sint64 delta = (sint32)(t - d.mFrameTimestampBase);
        // Guards the divisions below against a frame length of zero.
        const sint64 perFrame = d.mCyclesPerFrame ? d.mCyclesPerFrame : 1;
        sint64 frame = delta / perFrame;
        sint64 within = delta % perFrame;
        if (within < 0) {
            within += perFrame;
            --frame;
        }
        line.sprintf("(%3d:%3d,%3d) ", (int)(d.mFrameCounter + frame), (int)(within / 114), (int)(within % 114));
    }

    const auto flag = [](uint8 v, uint8 mask, char c, char off) { return (v & mask) ? c : off; };
    switch (mode) {
        case QVDebugDisasmMode::k8048: {
            const uint8 psw = st.mP;
            // Bit 4 of the PSW selects the register bank; its low three bits are the stack
            // pointer, printed as SP.
            const uint8* r = st.m8048_Regs[(psw & 0x10) ? 1 : 0];
            line.append_sprintf("A=%02X R0=%02X R1=%02X R2=%02X R3=%02X PSW=%02X (%c%c%c/RB%c/SP%u)  ", st.mA, r[0],
                                r[1], r[2], r[3], psw, flag(psw, 0x80, 'C', '-'), flag(psw, 0x40, 'A', '-'),
                                flag(psw, 0x20, 'F', '-'), flag(psw, 0x10, '1', '0'), (uint32)(psw & 7));
            break;
        }
        case QVDebugDisasmMode::k6809: {
            line.append_sprintf("A=%02X B=%02X X=%04X Y=%04X", st.m6809_A, st.m6809_B, st.m6809_X, st.m6809_Y);
            if (extended)
                line.append_sprintf(" S=%04X U=%04X CC=%02X", st.m6809_S, st.m6809_U, st.m6809_CC);
            const uint8 cc = st.m6809_CC;
            line.append_sprintf(" (%c%c%c%c%c%c%c%c)  ", flag(cc, 0x80, 'E', '-'), flag(cc, 0x40, 'F', '-'),
                                flag(cc, 0x20, 'H', '-'), flag(cc, 0x10, 'I', '-'), flag(cc, 0x08, 'N', '-'),
                                flag(cc, 0x04, 'Z', '-'), flag(cc, 0x02, 'V', '-'), flag(cc, 0x01, 'C', '-'));
            break;
        }
        case QVDebugDisasmMode::kZ80: {
            line.append_sprintf("BC=%02X%02X DE=%02X%02X HL=%02X%02X AF=%02X%02X", st.mZ80_B, st.mZ80_C, st.mZ80_D,
                                st.mZ80_E, st.mZ80_H, st.mZ80_L, st.mA, st.mZ80_F);
            if (extended)
                line.append_sprintf(" SP=%04X", st.mZ80_SP);
            const uint8 f = st.mZ80_F;
            // The two fixed dashes hold the places of bits 5 and 3, which are not decoded.
            line.append_sprintf(" (%c%c-%c-%c%c%c)  ", flag(f, 0x80, 'S', '-'), flag(f, 0x40, 'Z', '-'),
                                flag(f, 0x10, 'H', '-'), flag(f, 0x04, 'P', '-'), flag(f, 0x02, 'N', '-'),
                                flag(f, 0x01, 'C', '-'));
            break;
        }
        case QVDebugDisasmMode::k65C816:
            if (st.mbEmulationFlag) {
                line.append_sprintf("C=%02X%02X X=%02X Y=%02X S=%02X P=%02X (%c%c%c%c%c%c)  ", st.mAH, st.mA, st.mX,
                                    st.mY, st.mS, st.mP, flag(st.mP, 0x80, 'N', ' '), flag(st.mP, 0x40, 'V', ' '),
                                    flag(st.mP, 0x08, 'D', ' '), flag(st.mP, 0x04, 'I', ' '),
                                    flag(st.mP, 0x02, 'Z', ' '), flag(st.mP, 0x01, 'C', ' '));
            } else {
                // With M set the accumulator is 8 bits wide and the 16-bit pair is labelled C;
                // otherwise it is labelled A. With X set the index registers have no high byte,
                // shown as dashes.
                const char acc = (st.mP & 0x20) ? 'C' : 'A';
                if (st.mP & 0x10)
                    line.append_sprintf("%c=%02X%02X X=--%02X Y=--%02X", acc, st.mAH, st.mA, st.mX, st.mY);
                else
                    line.append_sprintf("%c=%02X%02X X=%02X%02X Y=%02X%02X", acc, st.mAH, st.mA, st.mXH, st.mX,
                                        st.mYH, st.mY);
                line.append_sprintf(" S=%02X%02X P=%02X (%c%c%c%c%c%c%c%c)  ", st.mSH, st.mS, st.mP,
                                    flag(st.mP, 0x80, 'N', ' '), flag(st.mP, 0x40, 'V', ' '),
                                    flag(st.mP, 0x20, 'M', ' '), flag(st.mP, 0x10, 'X', ' '),
                                    flag(st.mP, 0x08, 'D', ' '), flag(st.mP, 0x04, 'I', ' '),
                                    flag(st.mP, 0x02, 'Z', ' '), flag(st.mP, 0x01, 'C', ' '));
            }
            break;
        default:
            line.append_sprintf("A=%02X X=%02X Y=%02X S=%02X P=%02X (%c%c%c%c%c%c)  ", st.mA, st.mX, st.mY, st.mS,
                                st.mP, flag(st.mP, 0x80, 'N', ' '), flag(st.mP, 0x40, 'V', ' '),
                                flag(st.mP, 0x08, 'D', ' '), flag(st.mP, 0x04, 'I', ' '), flag(st.mP, 0x02, 'Z', ' '),
                                flag(st.mP, 0x01, 'C', ' '));
            break;
    }

    // The disassembler works from a history entry, so one is filled from st. The instruction shown
    // is then the one at the PC of a given state, not at the live PC.
    QVCPUHistoryEntry entry{};
    QVDisassembleCaptureRegisterContext(entry, st, mode);
    // These processors have no program bank, so 0 is passed whatever mK contains.
    const bool bankless =
        mode == QVDebugDisasmMode::k8048 || mode == QVDebugDisasmMode::k6809 || mode == QVDebugDisasmMode::kZ80;
    QVDisassembleCaptureInsnContext(target, st.mPC, bankless ? 0 : st.mK, entry);
    QVDisassembleInsn(line, target, mode, entry, false, false, true, true, true, false, false, true, true, false);
    line += "\n";
    QVConsoleWrite(line.c_str());

    if (!extended)
        return;
    // Registers that did not fit on the first line. The 6809 has no case because its extended
    // registers were printed there already.
    switch (mode) {
        case QVDebugDisasmMode::k8048: {
            const uint8* r = st.m8048_Regs[(st.mP & 0x10) ? 1 : 0];
            QVConsolePrintfImpl("                   R4=%02X R5=%02X R6=%02X R7=%02X P1=%02X P2=%02X\n", r[4], r[5],
                                r[6], r[7], st.m8048_P1, st.m8048_P2);
            break;
        }
        case QVDebugDisasmMode::kZ80:
            QVConsolePrintfImpl(
                "              AF'=%02X%02X BC'=%02X%02X DE'=%02X%02X HL'=%02X%02X I=%02X IFF1=%c IFF2=%c\n",
                st.mZ80_A2, st.mZ80_F2, st.mZ80_B2, st.mZ80_C2, st.mZ80_D2, st.mZ80_E2, st.mZ80_H2, st.mZ80_L2,
                st.mZ80_I, st.mZ80_IFF1 ? '1' : '0', st.mZ80_IFF2 ? '1' : '0');
            break;
        case QVDebugDisasmMode::k65C816: QVConsolePrintfImpl("              B=%02X D=%04X\n", st.mB, st.mD); break;
        default: break;
    }
}
