#include <frontend/app/appdebugger.h>

#include <core/debuggerhost.h>
#include <debugger/commands/commands.h>
#include <debugger/debugger.h>
#include <frontend/app/appstandins.h>
#include <frontend/automation/bridge.h>
#include <frontend/shell/consoleoutput.h>
#include <machine/settingsfrontend.h>

namespace appdebugger {

constexpr int kMaxTicksPerFrame = 1000;

class Host final : public IQVDebuggerHost {
public:
    bool IsConsoleActive() override { return QVIsDebugConsoleActive(); }
    void OpenConsole() override { QVOpenConsole(); }
    void SetFullscreen(bool fullscreen) override { QVSetFullscreen(fullscreen); }
    bool CheckBreak() override { return QVConsoleCheckBreak(); }
    void ActivatePane(uint32 id, bool focus, bool visible, uint32 parentId, int dockCode) override {
        QVActivateUIPane(id, focus, visible, parentId, (uint32)dockCode);
    }
    // The debugger's source windows and its file requests come with its panes; until then no
    // source window opens and every request is cancelled.
    IQVDebuggerSourceWindow* OpenSourceWindow(const wchar_t*, bool) override { return nullptr; }
    void RequestFile(QVDebuggerRequestFileEvent& event) override { event.mPath.clear(); }
};

Host g_host;

// The bridge's CONFIG debugbrkrun reads and sets the engine's stop at an executable's run address.
const QVBridge::DebuggerSwitch kBridgeSwitch = {
    [] { return QVGetDebugger()->IsBreakOnEXERunAddrEnabled(); },
    [](bool enabled) { QVGetDebugger()->SetBreakOnEXERunAddrEnabled(enabled); },
};

}  // namespace appdebugger

void QVAppInitDebugger(QVSimulator& sim) {
    QVSetDebuggerHost(&appdebugger::g_host);
    QVInitDebugger(sim);
    QVDebuggerInitCommands();
    QVBridge::SetDebuggerSwitch(&appdebugger::kBridgeSwitch);
}

void QVAppShutdownDebugger() {
    QVBridge::SetDebuggerSwitch(nullptr);
    QVShutdownDebugger();
    QVSetDebuggerHost(nullptr);
}

void QVAppTickDebugger() {
    IQVDebugger* debugger = QVGetDebugger();
    for (int i = 0; i < appdebugger::kMaxTicksPerFrame && debugger->Tick(); ++i) {
    }
}
