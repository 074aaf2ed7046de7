// The static trace and its two commands.
#include <debugger/commands/cmdstatictrace.h>

#include <cpu/cpuconsole.h>
#include <cpu/debugtarget.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/debuggercore.h>
#include <debugger/disasm.h>

namespace cmdstatictrace {

// Whether a module of the current target already names the address.
bool HasSymbol(QVDebugger& dbg, uint32 address) {
    QVDebuggerSymbol symbol{};
    return dbg.LookupSymbol(address, kQVSymbolAny, symbol);
}

void Start(uint32* entries, size_t count, uint32 minimum, uint32 maximum, bool continuePastBRK) {
    kqrefptr<QVDebuggerCmdStaticTrace> trace(
        new QVDebuggerCmdStaticTrace(entries, count, minimum, maximum, continuePastBRK));
    // The debugger's stack of active commands keeps it from here on.
    QVGetDebuggerObject().StartActiveCommand(trace.get());
}

}  // namespace cmdstatictrace

QVDebuggerCmdStaticTrace::QVDebuggerCmdStaticTrace(const uint32* entries, size_t count, uint32 minimum,
                                                   uint32 maximum, bool continuePastBRK)
    : mMinimum(minimum), mMaximum(maximum), mbContinuePastBRK(continuePastBRK), mMap(0x10000, 0) {
    // The map covers the 16-bit space: a tagged entry or $FFFF + 1 is taken by its low bits.
    for (size_t i = 0; i < count; ++i)
        mPending.push_back(entries[i] & 0xFFFF);
}

bool QVDebuggerCmdStaticTrace::ProcessSubCommand(const char*) {
    if (mPending.empty())
        return false;

    uint32 pc = mPending.front();
    mPending.pop_front();
    QVConsolePrintfImpl("Tracing $%04X\n", pc);
    if (mMap[pc] & kVisited)
        return true;

    IQVDebugTarget* target = QVGetDebuggerObject().GetTarget();
    if (!target)
        return true;

    for (;;) {
        mMap[pc] |= kVisited;
        const uint8 opcode = target->DebugReadByte(pc);
        uint32 next = (pc + QVGetOpcodeLength(opcode)) & 0xFFFF;
        const auto word = [&] {
            return target->DebugReadByte((next - 2) & 0xFFFF) + 256u * target->DebugReadByte((next - 1) & 0xFFFF);
        };

        switch (opcode) {
            case 0x00:
                if (!mbContinuePastBRK)
                    return true;
                next = (next + 1) & 0xFFFF;
                break;
            case 0x20: Target(word()); break;
            case 0x4C: Target(word()); return true;
            case 0x40:
            case 0x60:
            case 0x6C: return true;
            case 0x10:
            case 0x30:
            case 0x50:
            case 0x70:
            case 0x90:
            case 0xB0:
            case 0xD0:
            case 0xF0: Target((next + (uint32)(sint32)(sint8)target->DebugReadByte((next - 1) & 0xFFFF)) & 0xFFFF); break;
            default: break;
        }

        if (mMap[next] & kVisited)
            return true;
        pc = next;
    }
}

void QVDebuggerCmdStaticTrace::Target(uint32 address) {
    if (address < mMinimum || address > mMaximum || (mMap[address] & kLabelled))
        return;
    mMap[address] |= kLabelled;

    QVDebugger& dbg = QVGetDebuggerObject();
    if (cmdstatictrace::HasSymbol(dbg, address))
        return;
    mLabel.sprintf("L%04X", address);
    dbg.AddCustomSymbol(address, 1, mLabel.c_str(), kQVSymbolExecute, 0);
    if (!(mMap[address] & kVisited))
        mPending.push_back(address);
}

void QVConsoleCmdStaticTrace(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch label("m");
    QVDebuggerCmdSwitch pastBRK("b");
    QVDebuggerCmdExprAddr entry(true);
    QVDebuggerCmdExprAddr rangeStart(false);
    parser >> label >> pastBRK >> entry >> rangeStart;
    QVDebuggerCmdLength length(0, true, &rangeStart);
    if (rangeStart.mbValid)
        parser >> length;
    parser >> 0;

    uint32 minimum = 0;
    uint32 maximum = 0xFFFF;
    if (rangeStart.mbValid) {
        minimum = rangeStart.mValue;
        maximum = rangeStart.mValue + (uint32)length.mLength - 1;
    }

    QVDebugger& dbg = QVGetDebuggerObject();
    if (label.mbPresent && !cmdstatictrace::HasSymbol(dbg, entry.mValue)) {
        KQStringA text;
        text.sprintf("L%04X", entry.mValue);
        dbg.AddCustomSymbol(entry.mValue, 1, text.c_str(), kQVSymbolExecute, 0);
    }

    uint32 entries[1] = {entry.mValue};
    cmdstatictrace::Start(entries, 1, minimum, maximum, pastBRK.mbPresent);
}

void QVConsoleCmdStaticTracePBI(QVDebuggerCmdParser& parser) {
    parser >> 0;

    IQVDebugTarget* target = QVGetDebuggerObject().GetTarget();
    if (!target)
        return;
    // The device ROM's six handler vectors, each the handler's address minus one.
    uint8 vectors[12] = {};
    target->DebugReadMemory(0xD80D, vectors, sizeof vectors);
    uint32 entries[9] = {0xD805, 0xD808, 0xD819};
    for (int i = 0; i < 6; ++i)
        entries[3 + i] = vectors[2 * i] + 256u * vectors[2 * i + 1] + 1;
    cmdstatictrace::Start(entries, 9, 0xD800, 0xDFFF, false);
}
