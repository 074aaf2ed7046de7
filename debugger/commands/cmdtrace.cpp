#include <debugger/commands/cmdtrace.h>

#include <base/filereplace.h>
#include <base/stream.h>
#include <base/textstream.h>
#include <chips/audio/pokey.h>
#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/debuggercore.h>
#include <debugger/disasm.h>
#include <debugger/symbols.h>
#include <machine/simulator.h>

#include <strings.h>

namespace cmdtrace {

const char* OnOff(bool on) { return on ? "on" : "off"; }

// The optional "on"/"off" word (any case): the state printed when it is absent, the syntax line
// for any other word, else the switch and the changed state.
void OnOffSwitch(QVDebuggerCmdParser& parser, const char* currentFormat, const char* nowFormat, const char* syntax,
                 bool (*get)(QVSimulator&), void (*set)(QVSimulator&, bool)) {
    QVDebuggerCmdName word(false);
    parser >> word >> 0;
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    if (!sim)
        return;
    if (!word.mbValid) {
        QVConsolePrintfImpl(currentFormat, OnOff(get(*sim)));
        return;
    }
    bool on;
    if (!strcasecmp(word.mName.c_str(), "on"))
        on = true;
    else if (!strcasecmp(word.mName.c_str(), "off"))
        on = false;
    else {
        QVConsolePrintfImpl("%s", syntax);
        return;
    }
    set(*sim, on);
    QVConsolePrintfImpl(nowFormat, OnOff(get(*sim)));
}

}  // namespace cmdtrace

void QVConsoleCmdTraceCIO(QVDebuggerCmdParser& parser) {
    cmdtrace::OnOffSwitch(
        parser, "CIO call tracing is currently %s.\n", "CIO call tracing is now %s.\n", "Syntax: .tracecio on|off\n",
        [](QVSimulator&) { return QVGetDebuggerObject().IsCIOTracingEnabled(); },
        [](QVSimulator&, bool on) { QVGetDebuggerObject().SetCIOTracingEnabled(on); });
}

void QVConsoleCmdTraceSIO(QVDebuggerCmdParser& parser) {
    cmdtrace::OnOffSwitch(
        parser, "SIO call tracing is currently %s.\n", "SIO call tracing is now %s.\n", "Syntax: .tracesio on|off\n",
        [](QVSimulator&) { return QVGetDebuggerObject().IsSIOTracingEnabled(); },
        [](QVSimulator&, bool on) { QVGetDebuggerObject().SetSIOTracingEnabled(on); });
}

void QVConsoleCmdTraceSer(QVDebuggerCmdParser& parser) {
    cmdtrace::OnOffSwitch(
        parser, "Serial I/O tracing is currently %s.\n", "Serial I/O call tracing is now %s.\n",
        "Syntax: .traceser on|off\n", [](QVSimulator& sim) { return sim.GetPokey().IsSerialTraceEnabled(); },
        [](QVSimulator& sim, bool on) { sim.GetPokey().SetSerialTraceEnabled(on); });
}

void QVConsoleCmdPathBreak(QVDebuggerCmdParser& parser) {
    cmdtrace::OnOffSwitch(
        parser, "Breaking on new paths is %s.\n", "Breaking on new paths is now %s.\n", "Syntax: .pathbreak on|off\n",
        [](QVSimulator& sim) { return sim.GetCPU().IsPathBreakEnabled(); },
        [](QVSimulator& sim, bool on) { sim.GetCPU().SetPathBreakEnabled(on); });
}

void QVConsoleCmdPathRecord(QVDebuggerCmdParser& parser) {
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    // A word other than on/off/true/false keeps the state as it is.
    QVDebuggerCmdBool value(false, sim && sim->GetCPU().IsPathfindingEnabled());
    parser >> value >> 0;
    if (!sim)
        return;
    if (value.mbPresent)
        sim->GetCPU().SetPathfindingEnabled(value.mbValue);
    QVConsolePrintfImpl("CPU path recording is now %s.\n", cmdtrace::OnOff(sim->GetCPU().IsPathfindingEnabled()));
}

void QVConsoleCmdPathReset(QVDebuggerCmdParser& parser) {
    parser >> 0;
    if (QVSimulator* sim = QVGetDebuggerObject().GetSimulator())
        sim->GetCPU().ResetAllPaths();
}

void QVConsoleCmdPathDump(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdPath path(true, true);
    parser >> path >> 0;
    QVDebugger& dbg = QVGetDebuggerObject();
    QVSimulator* sim = dbg.GetSimulator();
    if (!sim)
        return;
    const QVCPUEmulator& cpu = sim->GetCPU();

    // The path starts as labels of a module that lives only while the file is written.
    IQVCustomSymbolStore* store = nullptr;
    QVCreateCustomSymbolStore(&store);
    for (sint32 a = cpu.GetNextPathInstruction(-1); a >= 0; a = cpu.GetNextPathInstruction(a)) {
        if (cpu.IsPathStart((uint16)a)) {
            char name[16];
            snprintf(name, sizeof name, "L%04X", (unsigned)a);
            store->AddSymbol((uint32)a, name, 1, 7);
        }
    }
    const uint32 moduleId = dbg.AddModule(0, 0, 0x10000, store, nullptr, nullptr);
    store->Release();
    try {
        KQSafeReplaceFile(path.mPath.c_str(), [&](KQFileStream& file) {
            KQTextOutputStream out(&file);
            KQStringA line;
            for (sint32 a = cpu.GetNextPathInstruction(-1); a >= 0; a = cpu.GetNextPathInstruction(a)) {
                line.clear();
                QVDisassembleInsn(line, (uint16)a, true);
                out.PutLine(line.c_str());
            }
            out.Flush();
        });
    } catch (...) {
        dbg.UnloadSymbols(moduleId);
        throw;
    }
    dbg.UnloadSymbols(moduleId);
    QVConsolePrintfImpl("Paths dumped to %ls\n", path.mPath.c_str());
}
