/*
 * Connects the debugger engine to the front end: one host object answers the engine's requests by
 * forwarding them to console, pane, window and command calls, and settings callbacks keep the
 * engine and the stored settings in step. Start-up installs the host first, then the engine, its
 * commands and the console services, and shutdown releases them in reverse. A settings load does
 * not touch the engine from inside its callback; it raises a flag, and the next tick applies the
 * settings before it runs the queued debugger work.
 */
#include <frontend/app/appdebugger.h>

#include <core/debuggerhost.h>
#include <debugger/commands/commands.h>
#include <debugger/debugger.h>
#include <frontend/automation/bridge.h>
#include <frontend/commands/uicommands.h>
#include <frontend/debugger/consoleservices.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/debugger/sourcepane.h>
#include <frontend/platform/uiplatform.h>
#include <frontend/shell/consoleoutput.h>
#include <frontend/shell/uistateaccess.h>
#include <machine/settings.h>
#include <machine/settingsfrontend.h>

namespace appdebugger {

// Holds no data of its own, so the single global instance can be installed and withdrawn without
// any set-up.
class Host final : public IQVDebuggerHost {
public:
    bool IsConsoleActive() override { return QVIsDebugConsoleActive(); }
    void OpenConsole() override { QVOpenConsole(); }
    void SetFullscreen(bool fullscreen) override { QVSetFullscreen(fullscreen); }
    bool CheckBreak() override { return QVConsoleCheckBreak(); }
    void ActivatePane(uint32 id, bool focus, bool visible, uint32 parentId, int dockCode) override {
        QVActivateUIPane(id, focus, visible, parentId, (uint32)dockCode);
    }
    // The unnamed flag is ignored: the window opens the same way whatever the engine passes.
    IQVDebuggerSourceWindow* OpenSourceWindow(const wchar_t* path, bool) override {
        return QVImGuiOpenSourceWindow(path);
    }
    // The program's file dialogs answer on a later frame, and a console line cannot wait for
    // one: a "?" path is cancelled.
    void RequestFile(QVDebuggerRequestFileEvent& event) override { event.mPath.clear(); }
    void OpenLogFile(const wchar_t* path) override { QVConsoleOpenLogFile(path); }
    void CloseLogFile() override { QVConsoleCloseLogFile(); }
    // The command records carry no on/off state: a script can run them, not ask how they stand.
    bool GetUICommand(const char* name, QVDebuggerUICommandInfo& info) override {
        // A missing command manager and an unknown name give the same answer, false, and info is
        // then left unwritten.
        QVUICommandManager* commands = QVUIGetCommandManager();
        const QVUICommand* command = commands ? commands->GetCommand(name) : nullptr;
        if (!command)
            return false;
        // A command without a test function counts as available. Otherwise the test runs now, so
        // the answer holds for this moment only.
        info.mbAvailable = !command->mpTest || command->mpTest();
        info.mbHasState = false;
        return true;
    }
    void ExecuteUICommand(const char* name) override {
        if (QVUICommandManager* commands = QVUIGetCommandManager())
            commands->ExecuteCommand(name, QVUICommandOptions());
    }
    void BootImage(const wchar_t* path) override { QVUIBootImage(path); }
    bool SaveFrame(const wchar_t* path) override { return QVUISaveFrame(path); }
    void Exit(int status) override { QVUIExit(status); }
};

Host g_host;

// The bridge's CONFIG debugbrkrun reads and sets the engine's stop at an executable's run address.
const QVBridge::DebuggerSwitch kBridgeSwitch = {
    [] { return QVGetDebugger()->IsBreakOnEXERunAddrEnabled(); },
    [](bool enabled) { QVGetDebugger()->SetBreakOnEXERunAddrEnabled(enabled); },
};

// Settings loaded (a profile switch) reach the debugger on the next tick, once the exchange has
// filled them in; a save first takes what the menus, the command line and the bridge changed.
bool g_applyPending = false;
// The mask names the categories being loaded; a load without the Debugging category leaves the
// debugger as it stands.
const QVSettingsCallback kLoadFn = [](uint32, QVSettingsCategory mask, KQRegistryKey&) {
    if (mask & kQVSettingsCategory_Debugging)
        g_applyPending = true;
};
// Runs the other way from the load: the engine's live switch is copied into the front-end
// settings, which would otherwise keep the value from the last load.
const QVSettingsCallback kSaveFn = [](uint32, QVSettingsCategory mask, KQRegistryKey&) {
    if (mask & kQVSettingsCategory_Debugging)
        QVGetFrontEndSettings().mbBreakOnEXERunAddr = QVGetDebugger()->IsBreakOnEXERunAddrEnabled();
};

}  // namespace appdebugger

void QVAppApplyDebuggerSettings() {
    const QVFrontEndSettings& fe = QVGetFrontEndSettings();
    IQVDebugger* debugger = QVGetDebugger();
    debugger->SetBreakOnEXERunAddrEnabled(fe.mbBreakOnEXERunAddr);
    // The mask keeps a stored number within 0 to 3 before the cast: a stored 6 becomes 2. Entry 0
    // goes with false and entry 1 with true.
    debugger->SetSymbolLoadMode(false, (QVDebuggerSymbolLoadMode)(fe.mSymbolLoadMode[0] & 3));
    debugger->SetSymbolLoadMode(true, (QVDebuggerSymbolLoadMode)(fe.mSymbolLoadMode[1] & 3));
    debugger->SetScriptAutoLoadMode((QVDebuggerScriptAutoLoadMode)(fe.mScriptAutoLoadMode & 3));
    debugger->SetAutoLoadSystemSymbols(fe.mbAutoLoadSystemSymbols);
    debugger->SetDebugLinkEnabled(fe.mbDebugLinkEnabled);
}

void QVAppInitDebugger(QVSimulator& sim) {
    // The host goes in before the engine starts, so a request made during start-up already finds
    // it.
    QVSetDebuggerHost(&appdebugger::g_host);
    QVInitDebugger(sim);
    QVDebuggerInitCommands();
    QVUIDebuggerInstallConsoleServices(&sim);
    // Applied directly here, because the load callback is registered only on the next line and has
    // raised no flag for settings loaded earlier.
    QVAppApplyDebuggerSettings();
    QVSettingsRegisterLoadCallback(&appdebugger::kLoadFn);
    QVSettingsRegisterSaveCallback(&appdebugger::kSaveFn);
    QVBridge::SetDebuggerSwitch(&appdebugger::kBridgeSwitch);
}

void QVAppShutdownDebugger() {
    QVBridge::SetDebuggerSwitch(nullptr);
    QVSettingsUnregisterSaveCallback(&appdebugger::kSaveFn);
    QVSettingsUnregisterLoadCallback(&appdebugger::kLoadFn);
    // Drops a load that no tick has applied yet, so the request does not carry over into a later
    // start.
    appdebugger::g_applyPending = false;
    QVUIDebuggerShutdown();
    QVUIDebuggerInstallConsoleServices(nullptr);
    QVShutdownDebugger();
    // The host goes last, after the engine that calls it has shut down.
    QVSetDebuggerHost(nullptr);
}

void QVAppTickDebugger() {
    if (appdebugger::g_applyPending) {
        // Cleared before the settings are applied, so a load arriving during that call would be
        // kept for the next tick.
        appdebugger::g_applyPending = false;
        QVAppApplyDebuggerSettings();
    }
    QVUIDebuggerTick();
}
