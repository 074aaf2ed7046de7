// Debugger scripts, the command lists of program loads, the source mode and the number base.
#include <debugger/commands/cmdconsole.h>

#include <base/exception.h>
#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/debuggercore.h>

#include <cstring>

namespace cmdsettings {

void QueueOnExe(QVDebuggerCmdParser& parser, bool onRun) {
    KQStringA line;
    QVDebuggerSerializeArgv(line, parser);
    QVGetDebuggerObject().OnExeQueueCmd(onRun, line.c_str());
}

void ListOnExe(bool onRun) {
    QVDebugger& dbg = QVGetDebuggerObject();
    KQStringA line;
    for (int i = 0; dbg.OnExeGetCmd(onRun, i, line); ++i)
        QVConsolePrintfImpl("    %s\n", line.c_str());
}

}  // namespace cmdsettings

void QVConsoleCmdBatch(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdPath path(true, false);
    parser >> path >> 0;
    QVGetDebuggerObject().QueueBatchFile(path.mPath.c_str());
}

void QVConsoleCmdOnExeLoad(QVDebuggerCmdParser& parser) { cmdsettings::QueueOnExe(parser, false); }

void QVConsoleCmdOnExeRun(QVDebuggerCmdParser& parser) { cmdsettings::QueueOnExe(parser, true); }

void QVConsoleCmdOnExeList(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVConsoleWrite("Executed prior to EXE load:\n");
    cmdsettings::ListOnExe(false);
    QVConsoleWrite("\n");
    QVConsoleWrite("Executed prior to EXE run:\n");
    cmdsettings::ListOnExe(true);
    QVConsoleWrite("\n");
}

void QVConsoleCmdOnExeClear(QVDebuggerCmdParser&) {
    QVGetDebuggerObject().OnExeClear();
    QVConsoleWrite("On-EXE commands cleared.\n");
}

void QVConsoleCmdSourceMode(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdName mode(false);
    parser >> mode >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    if (mode.mbValid) {
        if (mode.mName == "on")
            dbg.SetSourceMode(QVDebugSrcMode::Source);
        else if (mode.mName == "off")
            dbg.SetSourceMode(QVDebugSrcMode::Disasm);
        else
            throw KQException("Unknown source mode: %s\n", mode.mName.c_str());
    }
    QVConsolePrintfImpl("Source debugging mode is now %s.\n", dbg.IsSourceMode() ? "on" : "off");
}

void QVConsoleCmdBase(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdName base(false);
    parser >> base >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    if (base.mbValid) {
        // The flags: untagged numbers hexadecimal, untagged leading addresses hexadecimal.
        const char* s = base.mName.c_str();
        if (!strcmp(s, "dec") || !strcmp(s, "10"))
            dbg.SetExprOpts({false, false});
        else if (!strcmp(s, "hex") || !strcmp(s, "16"))
            dbg.SetExprOpts({true, true});
        else if (!strcmp(s, "mixed"))
            dbg.SetExprOpts({false, true});
        else
            throw KQException("Unrecognized number base mode: %s.", s);
    }

    const QVDebuggerExprParseOpts& opts = dbg.GetExprOpts();
    QVConsolePrintfImpl("Numeric base is set to %s.\n", opts.mbDefaultHex          ? "hex"
                                                          : opts.mbAllowUntaggedHex ? "mixed"
                                                                                    : "decimal");
}
