// Running and stopping from the console: g, gt, gf, gs, gv, and a.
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

void QVConsoleCmdGo(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch source("s");
    QVDebuggerCmdSwitch noMode("n");
    parser >> source >> noMode >> 0;

    QVDebugSrcMode mode = QVDebugSrcMode::Disasm;
    if (noMode.mbPresent)
        mode = QVDebugSrcMode::Same;
    else if (source.mbPresent)
        mode = QVDebugSrcMode::Source;
    QVGetDebugger()->Run(mode);
}

// Words after it are ignored.
void QVConsoleCmdGoTraced(QVDebuggerCmdParser&) { QVGetDebugger()->RunTraced(); }

void QVConsoleCmdGoFrameEnd(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch quiet("q");
    parser >> quiet >> 0;
    QVGetDebuggerObject().RunToEndOfFrame(quiet.mbPresent);
}

void QVConsoleCmdGoScanline(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprNum scanline(false, false, INT32_MIN, INT32_MAX);
    parser >> scanline >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    const sint32 line = scanline.mbValid ? scanline.mValue : (sint32)dbg.GetContinuationAddress();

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

    if (scanline.mbValid)
        dbg.SetContinuationAddress((uint32)line);
    dbg.RunToScanline(line);
}

// Words after it are ignored.
void QVConsoleCmdGoVBI(QVDebuggerCmdParser&) { QVGetDebuggerObject().RunToVBI(); }
