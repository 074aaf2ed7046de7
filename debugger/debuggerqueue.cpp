// The command queue, debugger scripts, the scripts found beside images, and the command lists
// run when a program loads and when it starts.
#include <debugger/debuggercore.h>

#include <base/exception.h>
#include <base/path.h>
#include <base/textstream.h>
#include <base/vfspath.h>
#include <cpu/cpuconsole.h>
#include <machine/simulator.h>

namespace {

// The C locale's white space, whatever the process's locale says about other bytes.
bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

KQStringA QueueEntry(const char* text, bool echo) {
    KQStringA entry(echo ? "e" : " ");
    entry += text;
    return entry;
}

}  // namespace

void QVConsoleQueueCommand(const char* line) { QVGetDebuggerObject().QueueCommand(line, true); }

void QVDebugger::QueueCommand(const char* command, bool echo) { mCommandQueue.push_back(QueueEntry(command, echo)); }

void QVDebugger::QueueCommandFront(const char* command, bool echo) {
    mCommandQueue.push_front(QueueEntry(command, echo));
}

void QVDebugger::QueueBatchFile(const wchar_t* path) {
    KQTextInputFile file(path, nsKQFile::kOpenExisting);

    kqvector<KQStringA> lines;
    while (const char* line = file.GetNextLine()) {
        while (IsAsciiSpace(*line))
            ++line;
        if (*line == '#')
            continue;
        lines.push_back(KQStringA(line));
    }

    for (size_t i = lines.size(); i; --i)
        QueueCommandFront(lines[i - 1].c_str(), false);
}

void QVDebugger::QueueAutoLoadBatchFile(const wchar_t* path) {
    if (!mbSymbolLoadingEnabled || mScriptAutoLoadMode == QVDebuggerScriptAutoLoadMode::Disabled)
        return;
    if (!QVVFSIsFilePath(path) || !KQDoesPathExist(path))
        return;

    // A script beside an image is outside input: it runs only when the user says so.
    if (mScriptAutoLoadMode == QVDebuggerScriptAutoLoadMode::AskToLoad &&
        (!mScriptAutoLoadConfirmFn || !mScriptAutoLoadConfirmFn(path)))
        return;

    try {
        if (mpSim && mpSim->IsRunning()) {
            mpSim->Suspend();
            QueueCommandFront("`g -n", false);
        }
        QueueBatchFile(path);
        QVConsolePrintfImpl("Loaded debugger script %ls\n", path);
    } catch (const KQException&) {
    }
}

void QVDebugger::OnExeQueueCmd(bool onRun, const char* text) {
    (onRun ? mOnExeRunCommands : mOnExeLoadCommands).push_back(KQStringA(text));
}

void QVDebugger::OnExeClear() {
    mOnExeLoadCommands.clear();
    mOnExeRunCommands.clear();
}

bool QVDebugger::OnExeGetCmd(bool onRun, int index, KQStringA& out) const {
    const std::deque<KQStringA>& list = onRun ? mOnExeRunCommands : mOnExeLoadCommands;
    if (index < 0 || (size_t)index >= list.size())
        return false;
    out = list[(size_t)index];
    return true;
}

KQStringW QVDebugger::RequestFile(bool save) {
    QVDebuggerRequestFileEvent event;
    event.mbSave = save;
    if (IQVDebuggerHost* host = QVGetDebuggerHost())
        host->RequestFile(event);
    return event.mPath;
}
