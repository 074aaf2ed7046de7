// u: a listing of the current target's memory, instruction by instruction.
#include <debugger/commands/cmdinspect.h>

#include <base/exception.h>
#include <cpu/cpuconsole.h>
#include <cpu/cpuhistory.h>
#include <cpu/debugtarget.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/commands/cmdexpr.h>
#include <debugger/debuggercore.h>
#include <debugger/disasm.h>

#include <strings.h>

namespace cmdunassemble {

struct ModeName {
    const char* mpName;
    QVDebugDisasmMode mMode;
};

// The 8051 has no name here.
constexpr ModeName kModeNames[] = {
    {"6502", QVDebugDisasmMode::k6502}, {"65c02", QVDebugDisasmMode::k65C02}, {"65c816", QVDebugDisasmMode::k65C816},
    {"z80", QVDebugDisasmMode::kZ80},   {"8048", QVDebugDisasmMode::k8048},   {"6809", QVDebugDisasmMode::k6809},
};

}  // namespace cmdunassemble

void QVConsoleCmdUnassemble(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch noPredict("p");
    QVDebuggerCmdSwitch m8("m8");
    QVDebuggerCmdSwitch m16("m16");
    QVDebuggerCmdSwitch x8("x8");
    QVDebuggerCmdSwitch x16("x16");
    QVDebuggerCmdSwitch emulation("e");
    QVDebuggerCmdSwitch noSymbols("n");
    QVDebuggerCmdSwitchStrArg modeName("m");
    QVDebuggerCmdExprAddr address(false);
    QVDebuggerCmdLength length(20, false, &address);
    parser >> noPredict >> m8 >> m16 >> x8 >> x16 >> emulation >> noSymbols >> modeName >> address >> length >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return;

    const uint32 start = address.mbValid ? address.mValue : dbg.GetContinuationAddress();
    const uint8 bank = start < 0x1000000 ? (uint8)(start >> 16) : 0;

    QVDebugDisasmMode mode = target->GetDisasmMode();
    if (modeName.mbPresent) {
        const cmdunassemble::ModeName* found = nullptr;
        for (const cmdunassemble::ModeName& m : cmdunassemble::kModeNames) {
            if (!strcasecmp(m.mpName, modeName.mValue.c_str()))
                found = &m;
        }
        if (!found)
            throw KQException("Unsupported disassembly mode: %s", modeName.mValue.c_str());
        mode = found->mMode;
    }

    QVCPUHistoryEntry entry{};
    QVDisassembleCaptureRegisterContext(target, entry);
    if (mode == QVDebugDisasmMode::k65C816) {
        if (emulation.mbPresent) {
            entry.mFlags |= QVCPUHistoryEntry::kFlagEmulation;
            entry.mP |= 0x30;
        } else {
            entry.mFlags &= ~QVCPUHistoryEntry::kFlagEmulation;
            if (m8.mbPresent)
                entry.mP |= 0x20;
            if (m16.mbPresent)
                entry.mP &= ~0x20;
            if (x8.mbPresent)
                entry.mP |= 0x10;
            if (x16.mbPresent)
                entry.mP &= ~0x10;
        }
    }

    const bool symbols = !noSymbols.mbPresent;
    uint32 pc = start;
    KQStringA line;
    for (sint32 i = 0; i < length.mLength; ++i) {
        if (mode == QVDebugDisasmMode::k6502)
            QVDisassembleCaptureInsnContext(target, pc, entry);
        else
            QVDisassembleCaptureInsnContext(target, (uint16)pc, bank, entry);

        line.clear();
        const QVDisasmResult r = QVDisassembleInsn(line, target, mode, entry, false, false, true, true, symbols, false,
                                                   false, true, symbols, true);
        if (!noPredict.mbPresent)
            QVDisassemblePredictContext(entry, mode);
        line += '\n';
        QVConsoleWrite(line.c_str());

        pc = (start & 0xFFFF0000) | r.mNextPC;
        if ((i + 1) % 16 == 0 && QVDebuggerCmdCheckBreak())
            break;
    }

    dbg.SetContinuationAddress(((uint32)bank << 16) | (pc & 0xFFFF));
}
