// Each command checks its words, then hands the request over; what the log, the loader, the
// saver and the profiler refuse comes back as their own exceptions.
#include <debugger/commands/cmdstate.h>

#include <base/exception.h>
#include <base/text.h>
#include <core/debuggerhost.h>
#include <core/mediaimage.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/commands/cmdexpr.h>
#include <debugger/debuggercore.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

namespace cmdstate {

IQVDebuggerHost& Host() {
    IQVDebuggerHost* host = QVGetDebuggerHost();
    if (!host)
        throw KQException("This program keeps no console log.");
    return *host;
}

// A path given as a plain string: never offered to the file chooser.
KQStringW TakeStatePath(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdString path(true);
    parser >> path >> 0;
    return KQTextU8ToW(path.mName);
}

}  // namespace cmdstate

void QVConsoleCmdLogOpen(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdPath path(true, true);
    parser >> path >> 0;
    cmdstate::Host().OpenLogFile(path.mPath.c_str());
}

void QVConsoleCmdLogClose(QVDebuggerCmdParser& parser) {
    parser >> 0;
    if (IQVDebuggerHost* host = QVGetDebuggerHost())
        host->CloseLogFile();
}

void QVConsoleCmdLoadState(QVDebuggerCmdParser& parser) {
    const KQStringW path = cmdstate::TakeStatePath(parser);
    QVImageLoadContext context;
    context.mLoadType = kQVImageType_SaveState2;
    context.mLoadIndex = -1;
    QVDebuggerCmdSimulator().Load(path.c_str(), kQVMediaWriteMode_ReadWrite, &context);
}

// The state of this very cycle, in the middle of an instruction if the CPU is in one.
void QVConsoleCmdSaveState(QVDebuggerCmdParser& parser) {
    const KQStringW path = cmdstate::TakeStatePath(parser);
    QVDebuggerCmdSimulator().SaveState(path.c_str());
}

void QVConsoleCmdProfileBeginFrame(QVDebuggerCmdParser& parser) {
    parser >> 0;
    if (IQVCPUProfilerService* profiler = QVDebuggerCmdSimulator().GetProfilerService())
        profiler->BeginFrame();
}

void QVConsoleCmdProfileEndFrame(QVDebuggerCmdParser& parser) {
    parser >> 0;
    if (IQVCPUProfilerService* profiler = QVDebuggerCmdSimulator().GetProfilerService())
        profiler->EndFrame();
}
