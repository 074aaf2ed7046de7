// Running, stepping and stopping from the console: t, o, g, gt, gr, gcr, gf, gs, gv, k, and a.
#include <debugger/commands/cmdrun.h>

#include <base/exception.h>
#include <cpu/cpuconsole.h>
#include <debugger/assembler/lineassembler.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/debuggercore.h>
#include <machine/simulator.h>

void QVConsoleCmdAssemble(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprAddr address(true);
    parser >> address >> 0;

    // The factory hands over a reference that this function owns. It is released whether
    // StartActiveCommand returns or throws; without the catch, an exception would leak the
    // command.
    IQVDebuggerActiveCommand* command = nullptr;
    QVCreateDebuggerCmdAssemble(address.mValue, &command);
    try {
        QVGetDebugger()->StartActiveCommand(command);
    } catch (...) {
        command->Release();
        throw;
    }
    command->Release();
}

void QVConsoleCmdTrace(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVGetDebuggerObject().StepInto(QVDebugSrcMode::Disasm, nullptr, 0);
}

void QVConsoleCmdStepOver(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVGetDebuggerObject().StepOver(QVDebugSrcMode::Disasm, nullptr, 0);
}

void QVConsoleCmdCallStack(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVGetDebuggerObject().DumpCallStack();
}

void QVConsoleCmdGo(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch source("s");
    QVDebuggerCmdSwitch noMode("n");
    parser >> source >> noMode >> 0;

    QVDebugSrcMode mode = QVDebugSrcMode::Disasm;
    // The "n" switch is tested first, so it wins when both switches are given. With neither, the
    // run uses disassembly mode.
    if (noMode.mbPresent)
        mode = QVDebugSrcMode::Same;
    else if (source.mbPresent)
        mode = QVDebugSrcMode::Source;
    QVGetDebugger()->Run(mode);
}

// Words after it are ignored.
void QVConsoleCmdGoTraced(QVDebuggerCmdParser&) { QVGetDebugger()->RunTraced(); }

// Words after it are ignored.
void QVConsoleCmdGoReturn(QVDebuggerCmdParser&) { QVGetDebuggerObject().StepOut(QVDebugSrcMode::Disasm); }

void QVConsoleCmdGoCycleRelative(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprNum cycles(true, false, INT32_MIN, INT32_MAX);
    parser >> cycles >> 0;
    // A negative count is the same 32 bits taken as a count.
    QVGetDebuggerObject().RunCycles((uint32)cycles.mValue);
}

void QVConsoleCmdGoFrameEnd(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch quiet("q");
    parser >> quiet >> 0;
    QVGetDebuggerObject().RunToEndOfFrame(quiet.mbPresent);
}

// Without an argument, the line comes from the continuation address, which an earlier "gs" with an
// argument may have set.
void QVConsoleCmdGoScanline(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprNum scanline(false, false, INT32_MIN, INT32_MAX);
    parser >> scanline >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    const sint32 line = scanline.mbValid ? scanline.mValue : (sint32)dbg.GetContinuationAddress();

    // Lines count from 0, so 261 is the last one accepted here and 311 under the 312-line
    // standards. Without a simulator the limit stays 262.
    int lines = 262;
    if (QVSimulator* sim = dbg.GetSimulator()) {
        const QVVideoStandard vs = sim->GetVideoStandard();
        if (vs == kQVVideoStandard_PAL || vs == kQVVideoStandard_SECAM || vs == kQVVideoStandard_NTSC50)
            lines = 312;
    }
    if (line < 0 || line >= lines) {
        QVConsoleWrite("Invalid scanline.\n");
        return;
    }

    // Stored only after the range check, so a rejected line leaves the continuation address as it
    // was. A line taken from that address needs no storing.
    if (scanline.mbValid)
        dbg.SetContinuationAddress((uint32)line);
    dbg.RunToScanline(line);
}

// Words after it are ignored.
void QVConsoleCmdGoVBI(QVDebuggerCmdParser&) { QVGetDebuggerObject().RunToVBI(); }
