#include <debugger/commands/cmdhistory.h>

#include <base/filereplace.h>
#include <base/path.h>
#include <base/stream.h>
#include <base/textstream.h>
#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <cpu/debugtarget.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/debuggercore.h>
#include <debugger/disasm.h>
#include <machine/cputimestamp.h>
#include <machine/simulator.h>

#include <algorithm>

namespace cmdhistory {

QVDebugDisasmMode ModeOf(QVCPUMode mode) {
    switch (mode) {
        case QVCPUMode::k65C816: return QVDebugDisasmMode::k65C816;
        case QVCPUMode::k65C02: return QVDebugDisasmMode::k65C02;
        default: return QVDebugDisasmMode::k6502;
    }
}

// Jumps, calls and branches of the CPU.
bool IsJump(uint8 op, QVCPUMode mode) {
    switch (op) {
        case 0x10: case 0x20: case 0x30: case 0x4C: case 0x50: case 0x6C:
        case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0:
            return true;
        case 0x7C: case 0x80:
            return mode == QVCPUMode::k65C02 || mode == QVCPUMode::k65C816;
        case 0x22: case 0x5C: case 0x82: case 0xDC: case 0xFC:
            return mode == QVCPUMode::k65C816;
        default:
            // The 65C02's bit branches ($x F) and bit sets ($x7).
            return mode == QVCPUMode::k65C02 && ((op & 0x0F) == 0x07 || (op & 0x0F) == 0x0F);
    }
}

sint64 FloorDiv(sint64 a, sint64 b) {
    sint64 q = a / b;
    if ((a % b) != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}

}  // namespace cmdhistory

bool QVDebuggerIsRoutineEnd(QVDebugDisasmMode mode, const uint8* op) {
    switch (mode) {
        case QVDebugDisasmMode::k6502:
        case QVDebugDisasmMode::k65C02:
        case QVDebugDisasmMode::k65C816:
            return op[0] == 0x40 || op[0] == 0x4C || op[0] == 0x60 || op[0] == 0x6C;
        case QVDebugDisasmMode::k8048:
            return (op[0] & 0x1F) == 0x04 || op[0] == 0x83 || op[0] == 0x93 || op[0] == 0xB3;
        case QVDebugDisasmMode::k6809:
            switch (op[0]) {
                case 0x16: case 0x20: case 0x39: case 0x3B: case 0x6E: case 0x7E:
                    return true;
                case 0x35: case 0x37:
                    return (op[1] & 0x80) != 0;  // PC pulled
                default:
                    return false;
            }
        case QVDebugDisasmMode::kZ80:
            // RET, JP, JR, JP (HL), RETN, RETI.
            return op[0] == 0xC9 || op[0] == 0xC3 || op[0] == 0x18 || op[0] == 0xE9 ||
                   (op[0] == 0xED && (op[1] == 0x45 || op[1] == 0x4D));
        case QVDebugDisasmMode::k8051:
            // RET, RETI, LJMP, AJMP (bit 4 clear; set is ACALL), SJMP, JMP @A+DPTR.
            return op[0] == 0x22 || op[0] == 0x32 || op[0] == 0x02 || (op[0] & 0x1F) == 0x01 || op[0] == 0x80 ||
                   op[0] == 0x73;
    }
    return false;
}

KQStringA QVDebuggerTabifyLine(const char* line) {
    KQStringA out;
    size_t col = 0;
    for (const char* s = line; *s;) {
        if (*s != ' ' || s[1] != ' ') {
            out += *s++;
            ++col;
            continue;
        }
        size_t end = col;
        while (*s == ' ') {
            ++s;
            ++end;
        }
        while ((col & ~size_t(3)) + 4 <= end) {
            out += '\t';
            col = (col & ~size_t(3)) + 4;
        }
        for (; col < end; ++col)
            out += ' ';
    }
    return out;
}

void QVConsoleCmdDumpHistory(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch interrupts("i"), compressSwitch("c"), jumps("j");
    QVDebuggerCmdSwitchNumArg start("s", 0, 0x7FFFFFFF);
    QVDebuggerCmdNumber count(false, 0, 0x7FFFFFFF, 32);
    QVDebuggerCmdName pattern(false);
    parser >> interrupts >> compressSwitch >> jumps >> start >> count;
    if (count.mbPresent)
        parser >> pattern;
    // Words left over are ignored.

    QVDebugger& dbg = QVGetDebuggerObject();
    QVSimulator* sim = dbg.GetSimulator();
    if (!sim)
        return;
    const QVCPUEmulator& cpu = sim->GetCPU();
    const QVCPUHistoryEntry* ring = cpu.GetHistory();
    if (!ring)
        return;
    const uint32 ringLength = cpu.GetHistoryLength();
    const uint32 newest = (uint32)(cpu.GetHistoryWritePosition() - ring) + ringLength - 1;

    const sint64 first = start.mbPresent ? start.mValue : (sint64)count.mValue - 1;
    const sint64 last = std::max<sint64>(first - count.mValue + 1, 0);
    const bool compress = compressSwitch.mbPresent || start.mbPresent;

    const uint16 nmiVector = sim->DebugReadWord(0xFFFA);
    const uint16 irqVector = sim->DebugReadWord(0xFFFE);
    const QVCPUMode cpuMode = cpu.GetCPUMode();
    const QVDebugDisasmMode disasmMode = cmdhistory::ModeOf(cpuMode);
    const QVCPUTimestampDecoder decoder = sim->GetTimestampDecoder();
    IQVDebugTarget* mainTarget = sim->GetDebugTarget();
    const auto* mainHistory =
        mainTarget ? static_cast<const IQVDebugTargetHistory*>(mainTarget->AsInterface(kQVDebugTargetIID_History))
                   : nullptr;
    IQVDebugTarget* target = dbg.GetTarget();
    const sint64 cyclesPerFrame = decoder.mCyclesPerFrame ? decoder.mCyclesPerFrame : 1;

    uint16 pcs[4] = {};
    sint32 repeats = 0;
    KQStringA line;
    for (sint64 i = first; i >= last; --i) {
        const QVCPUHistoryEntry& e = ring[(newest - (uint64)i % ringLength) % ringLength];
        if (compress) {
            if (std::find(pcs, pcs + 4, e.mPC) != pcs + 4) {
                pcs[i & 3] = e.mPC;
                if (++repeats > 4)
                    continue;
            } else {
                if (repeats >= 5)
                    QVConsolePrintfImpl("[%d lines omitted]\n", repeats - 4);
                pcs[i & 3] = e.mPC;
                repeats = 0;
            }
        }
        if (interrupts.mbPresent && e.mPC != nmiVector && e.mPC != irqVector)
            continue;
        if (jumps.mbPresent && !cmdhistory::IsJump(e.mOpcode[0], cpuMode))
            continue;

        const uint32 t = mainHistory ? mainHistory->ConvertRawTimestamp(e.mCycle) : e.mCycle;
        const sint64 d = (sint32)(t - decoder.mFrameTimestampBase);
        const sint64 frame = (sint64)decoder.mFrameCounter + cmdhistory::FloorDiv(d, cyclesPerFrame);
        const sint64 r = d - cmdhistory::FloorDiv(d, cyclesPerFrame) * cyclesPerFrame;
        const uint8 p = e.mP;
        line.clear();
        line.append_sprintf("%7d) T=%05d|%3d,%3d A=%02X X=%02X Y=%02X S=%02X P=%02X (%c%c%c%c%c%c) ", (int)i,
                            (int)frame, (int)(r / 114), (int)(r % 114), e.mA, e.mX, e.mY, e.mS, p,
                            (p & 0x80) ? 'N' : ' ', (p & 0x40) ? 'V' : ' ', (p & 0x08) ? 'D' : ' ',
                            (p & 0x04) ? 'I' : ' ', (p & 0x02) ? 'Z' : ' ', (p & 0x01) ? 'C' : ' ');
        if ((e.mFlags & (QVCPUHistoryEntry::kFlagIRQ | QVCPUHistoryEntry::kFlagNMI)) ==
            (QVCPUHistoryEntry::kFlagIRQ | QVCPUHistoryEntry::kFlagNMI))
            line.append_sprintf("%04X: -- High level emulation --", e.mPC);
        else
            QVDisassembleInsn(line, target, disasmMode, e, true, false, true, true, true, false, false, true, true,
                              false);
        if (pattern.mbValid && !KQFileWildMatch(pattern.mName.c_str(), line.c_str()))
            continue;
        line += '\n';
        QVConsoleWrite(line.c_str());
    }
    if (compress && repeats >= 5)
        QVConsolePrintfImpl("[%d lines omitted]\n", repeats - 4);
}

void QVConsoleCmdDumpDsm(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch codeBytes("c"), lowercase("l"), noLabels("n"), showPC("p"), splitRoutines("s"), tabs("t");
    QVDebuggerCmdPath path(true, true);
    QVDebuggerCmdExprAddr address(true);
    QVDebuggerCmdLength length(0, true, &address);
    parser >> codeBytes >> lowercase >> noLabels >> showPC >> splitRoutines >> tabs >> path >> address >> length >> 0;

    IQVDebugTarget* target = QVGetDebuggerObject().GetTarget();
    if (!target)
        return;
    const uint32 begin = address.mValue;
    const uint32 end = (uint32)std::min<uint64>((uint64)begin + (uint32)length.mLength, 0x1000000);
    const QVDebugDisasmMode mode = target->GetDisasmMode();

    KQSafeReplaceFile(path.mPath.c_str(), [&](KQFileStream& file) {
        KQTextOutputStream out(&file);
        QVCPUHistoryEntry entry{};
        QVDisassembleCaptureRegisterContext(target, entry);
        KQStringA line;
        for (uint32 a = begin; a < end;) {
            QVDisassembleCaptureInsnContext(target, (uint16)a, (uint8)(a >> 16), entry);
            line.clear();
            const QVDisasmResult r =
                QVDisassembleInsn(line, target, mode, entry, false, false, showPC.mbPresent, codeBytes.mbPresent,
                                  !noLabels.mbPresent, lowercase.mbPresent, tabs.mbPresent, true, true, false);
            size_t n = line.size();
            while (n && line[n - 1] == ' ')
                --n;
            line.resize(n);
            if (tabs.mbPresent)
                line = QVDebuggerTabifyLine(line.c_str());
            out.PutLine(line.c_str());
            if (splitRoutines.mbPresent && QVDebuggerIsRoutineEnd(mode, entry.mOpcode))
                out.PutLine();
            const uint32 next = (a & 0xFF0000) | r.mNextPC;
            if (next <= a)
                break;
            a = next;
        }
        out.Flush();
    });
    QVConsolePrintfImpl("Disassembled %04X-%04X to %ls\n", begin, end - 1, path.mPath.c_str());
}
