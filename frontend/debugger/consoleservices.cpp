/*
 * Answers the console's questions by passing them on to the machine, the debugger or the UI panes.
 * A single static object does this: installing stores the machine in it and registers it with the
 * console, and a null machine undoes both. The machine pointer is the only state it keeps.
 */
#include <frontend/debugger/consoleservices.h>

#include <debugger/debuggercore.h>
#include <debugger/symbollookup.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/debugger/historypane.h>
#include <frontend/debugger/sourcepane.h>
#include <frontend/shell/consoleoutput.h>
#include <machine/cputimestamp.h>
#include <machine/simulator.h>

namespace consoleservices {

class Services final : public IQVConsoleServices {
public:
    QVSimulator* mpSim = nullptr;

    uint64 GetSchedulerTick64() override { return mpSim ? mpSim->GetScheduler().GetTick64() : 0; }
    void GetTimestampDecoder(uint32& base, uint32& frames, uint32& cyclesPerFrame) override {
        // Without a machine a default decoder supplies the values, so the three results are
        // written either way.
        const QVCPUTimestampDecoder d = mpSim ? mpSim->GetTimestampDecoder() : QVCPUTimestampDecoder();
        base = d.mFrameTimestampBase;
        frames = d.mFrameCounter;
        cyclesPerFrame = d.mCyclesPerFrame;
    }
    bool LookupLine(uint32 address, uint32& moduleId, uint32& fileId, uint32& line) override {
        QVSourceLineInfo info{};
        // On failure fileId and line keep what the caller had in them; moduleId is handed straight
        // to the debugger's lookup.
        if (!QVGetDebuggerObject().LookupLine(address, false, moduleId, info))
            return false;
        fileId = info.mFileId;
        line = info.mLine;
        return true;
    }
    bool GetSourceFilePath(uint32 moduleId, uint32 fileId, KQStringW& path) override {
        QVDebuggerSourceFileInfo info;
        // The file id is narrowed to 16 bits for the debugger, and path is written only when the
        // lookup succeeds.
        if (!QVGetDebuggerObject().GetSourceFilePath(moduleId, (uint16)fileId, info))
            return false;
        path = info.mSourcePath;
        return true;
    }
    bool IsDebuggerUIOpen() override { return QVUIDebuggerIsOpen(); }
    void OpenDebuggerUI() override { QVUIDebuggerOpen(); }
    void CloseDebuggerUI() override { QVUIDebuggerClose(); }
    // A null or empty path answers false before any window is opened.
    bool OpenSourcePane(const wchar_t* path) override { return path && *path && QVImGuiOpenSourceWindow(path); }
    bool IsSourcePaneOpen(const wchar_t* path) override {
        const QVImGuiSourcePaneImpl* pane = QVImGuiFindSourcePane(path);
        // A pane that exists but is hidden counts as not open.
        return pane && pane->mbVisible;
    }
    void FocusSourcePaneOnLine(const wchar_t* path, int line) override {
        // Works on an existing window only: with none for the path it does nothing, and does not
        // open one.
        if (IQVSourceWindow* window = QVImGuiFindSourceWindow(path))
            window->FocusOnLine(line);
    }
    void ShowSourceListDialog() override { QVUIDebuggerShowSourceListDialog(); }
    bool HistoryPaneJumpToCycle(uint32 cycle) override { return QVUIDebuggerHistoryPaneJumpToCycle(cycle); }
    void OpenPane(uint32 id) override { QVActivateUIPane(id, true, true, 0, 0); }
    void ClosePane(uint32 id) override { QVUIDebuggerClosePaneById(id); }
};

Services g_services;

}  // namespace consoleservices

void QVUIDebuggerInstallConsoleServices(QVSimulator* sim) {
    // Set before the registration, so that the console is handed services that already have their
    // machine. The object is static, so nothing is allocated or freed on either path.
    consoleservices::g_services.mpSim = sim;
    QVConsoleSetServices(sim ? &consoleservices::g_services : nullptr);
}

QVSimulator* QVUIDebuggerGetConsoleSimulator() { return consoleservices::g_services.mpSim; }
