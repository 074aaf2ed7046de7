/*
 * Ties the debugger to one simulated machine and controls its running and stopping. Init hooks it
 * to simulator events, devices, breakpoints and symbol lookup, and Shutdown undoes this. The run
 * methods set mRunState, arm a stop condition and resume the simulator; the stop comes back
 * through OnSimulatorEvent, which handles the event itself or passes it to StopPath. Changes are
 * mostly just flagged, and Tick, which works only while the machine stands still, runs queued
 * commands one by one and then tells the clients. Entry 0 of mTargets is the main CPU, and device
 * targets take the later entries.
 */
#include <debugger/debuggercore.h>

#include <base/exception.h>
#include <core/device.h>
#include <core/devicedebugtarget.h>
#include <core/propertyset.h>
#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <cpu/debugtarget.h>
#include <chips/video/antic.h>
#include <debugger/breakpointmanager.h>
#include <debugger/commands/cmdvbxeboard.h>
#include <debugger/symbollookup.h>
#include <machine/simulator.h>
#include <machine/simulatorloader.h>
#include <sio/disk.h>
#include <sio/siomanager.h>

#include <algorithm>

namespace {

// Default is a name that can be chosen, but SetSymbolLoadMode replaces it with a concrete mode
// before storing it.
constexpr QVEnumLookupEntry kSymbolLoadModeEntries[] = {
    QVEnumEntry("default", QVDebuggerSymbolLoadMode::Default),
    QVEnumEntry("disabled", QVDebuggerSymbolLoadMode::Disabled),
    QVEnumEntry("deferred", QVDebuggerSymbolLoadMode::Deferred),
    QVEnumEntry("enabled", QVDebuggerSymbolLoadMode::Enabled),
};
constexpr QVEnumLookupTable kSymbolLoadModeTable =
    QVMakeEnumLookupTable(kSymbolLoadModeEntries, QVDebuggerSymbolLoadMode::Default);

constexpr QVEnumLookupEntry kScriptAutoLoadModeEntries[] = {
    QVEnumEntry("default", QVDebuggerScriptAutoLoadMode::Default),
    QVEnumEntry("disabled", QVDebuggerScriptAutoLoadMode::Disabled),
    QVEnumEntry("asktoload", QVDebuggerScriptAutoLoadMode::AskToLoad),
    QVEnumEntry("enabled", QVDebuggerScriptAutoLoadMode::Enabled),
};
constexpr QVEnumLookupTable kScriptAutoLoadModeTable =
    QVMakeEnumLookupTable(kScriptAutoLoadModeEntries, QVDebuggerScriptAutoLoadMode::Default);

// The 6502 family shows bank:PC; the other CPUs have a 16-bit PC only.
bool HasProgramBank(QVDebugDisasmMode mode) {
    // A mode not listed here counts as banked. A new CPU with a plain 16-bit PC has to be added,
    // or FormPC would put its mK into the bits above the PC.
    return mode != QVDebugDisasmMode::kZ80 && mode != QVDebugDisasmMode::k8048 && mode != QVDebugDisasmMode::k6809;
}

// Gives null both for no target and for a target without execution control, so callers test the
// result only.
IQVDebugTargetExecutionControl* ExecutionControl(IQVDebugTarget* target) {
    return target ? static_cast<IQVDebugTargetExecutionControl*>(
                        target->AsInterface(kQVDebugTargetIID_ExecutionControl))
                  : nullptr;
}

}  // namespace

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVDebuggerSymbolLoadMode>() {
    return kSymbolLoadModeTable;
}

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVDebuggerScriptAutoLoadMode>() {
    return kScriptAutoLoadModeTable;
}

QVDebugger& QVGetDebuggerObject() {
    // Made at the first call, so that nothing reaches it half-built.
    static QVDebugger sDebugger;
    return sDebugger;
}

IQVDebugger* QVGetDebugger() { return &QVGetDebuggerObject(); }

// The one debugger object can serve several machines in turn, as Shutdown drops the breakpoint
// manager and Init builds a new one.
void QVInitDebugger(QVSimulator& sim) { QVGetDebuggerObject().Init(sim); }

void QVShutdownDebugger() { QVGetDebuggerObject().Shutdown(); }

QVDebugger::QVDebugger() {
    // Bound once for the object's life; Init adds the delegate to the manager's hit event and
    // Shutdown takes it off again.
    mHitDelegate.Bind(this, &QVDebugger::OnBreakpointHit);
    mPrompt = "Quelvan";
}

// Conditions and watch expressions are raw pointers owned by their slots. Free slots hold null,
// which delete accepts.
QVDebugger::~QVDebugger() {
    for (UserBP& bp : mUserBPs)
        delete bp.mpCondition;
    for (Watch& w : mWatches)
        delete w.mpExpr;
}

void QVDebugger::Init(QVSimulator& sim) {
    mpSim = &sim;
    sim.GetEventManager()->AddCallback(this);

    // An existing manager is kept, so the hit delegate is added only once to each manager.
    if (!mpBreakpointManager) {
        mpBreakpointManager = std::make_unique<QVBreakpointManager>();
        mpBreakpointManager->Init(&sim.GetCPU(), sim.GetMemoryManager(), &sim);
        mpBreakpointManager->HitEvent().Add(mHitDelegate);
    }

    // The simulator's own target must be the first entry. Index 0 stands for the main CPU in
    // SetPC, RunTraced, StopPath and the EXE run breakpoint.
    mTargets.clear();
    mTargets.push_back(sim.GetDebugTarget());
    mCurrentTargetIndex = 0;
    mpCurrentTarget = mTargets[0];
    mpBreakpointManager->AttachTarget(0, mpCurrentTarget);

    // Names in expressions, disassembly and the program loaders' symbol files go through the
    // module list from now on.
    QVSetDebuggerSymbolLookup(this);
    QVSetSymbolDebugger(&mLoaderLink);

    QVDeviceManager* devices = sim.GetDeviceManager();
    devices->AddDeviceChangeCallback(kQVDeviceIID_DebugTarget, this);
    devices->AddDeviceChangeCallback(kQVDeviceIID_VBXECore, this);
    for (IQVDevice* device : devices->GetDevices(false, false, false))
        QVDebuggerAttachVBXEDevice(device);
    // Takes in the targets of devices that are already present. A device's list ends at the first
    // null, and the search keeps a target from being entered twice.
    for (void* iface : devices->GetInterfaceList(kQVDeviceIID_DebugTarget, false, false, false)) {
        auto* dev = static_cast<IQVDeviceDebugTarget*>(iface);
        for (uint32 i = 0; IQVDebugTarget* target = dev->GetDebugTarget(i); ++i) {
            if (std::find(mTargets.begin(), mTargets.end(), target) == mTargets.end())
                mTargets.push_back(target);
        }
    }

    // The derived symbol flags follow the stored modes from the start: a mode set to what it
    // already was recomputes nothing, so the defaults ("deferred" while disabled) apply here.
    RecomputeSymbolFlags();
    UpdatePrompt();
}

// A null mpSim means there is no machine, so a second call does nothing. The pointer is cleared
// last because most steps below still go through it.
void QVDebugger::Shutdown() {
    if (!mpSim)
        return;

    PopAllActiveCommands();
    // With the flag off, UpdateDebugDevice takes its removal branch. This has to happen while
    // mpSim is set, since that method returns early without it.
    mbEnabled = false;
    UpdateDebugDevice();

    mTargets.clear();
    mpCurrentTarget = nullptr;
    mCurrentTargetIndex = 0;
    mpSim->GetDeviceManager()->RemoveDeviceChangeCallback(kQVDeviceIID_DebugTarget, this);
    mpSim->GetDeviceManager()->RemoveDeviceChangeCallback(kQVDeviceIID_VBXECore, this);
    for (IQVDevice* device : mpSim->GetDeviceManager()->GetDevices(false, false, false))
        QVDebuggerDetachVBXEDevice(device);

    // User breakpoints stand over manager entries, so they are cleared while the manager still
    // exists.
    ClearAllBreakpoints(false);
    // Named groups go with their machine too, not only their breakpoints.
    mNamedGroups.clear();
    mpExprAccessValueFn = nullptr;
    ClearRunConditions();
    mpSim->GetScheduler().UnsetEvent(mpCycleRunEvent);
    // A quiet run to the frame's end and the source stepping mode belong to this machine's
    // session.
    mbEndOfFrameBreakSilent = false;
    mbSourceMode = false;
    mModules.clear();
    // Nothing is left to tell the clients about the machine that goes.
    mbModulesChanged = false;
    mbMemoryChanged = false;
    // Each global hook is reset only if it still points here, so a replacement installed meanwhile
    // is left alone.
    if (QVGetSymbolDebugger() == &mLoaderLink)
        QVSetSymbolDebugger(nullptr);
    if (QVGetDebuggerSymbolLookup() == this)
        QVSetDebuggerSymbolLookup(nullptr);
    if (mpBreakpointManager) {
        mpBreakpointManager->ClearAll();
        mpBreakpointManager->HitEvent().Remove(mHitDelegate);
        mpBreakpointManager->Shutdown();
        mpBreakpointManager.reset();
    }
    // These are ids in the manager that has just gone; 0 means none is set.
    mEXERunBreakpoint = 0;
    mCIOTraceBreakpoint = 0;
    mSIOTraceBreakpoint = 0;

    mpSim->GetEventManager()->RemoveCallback(this);
    mpSim = nullptr;
}

bool QVDebugger::IsRunning() const { return mpSim && mpSim->IsRunning(); }

void QVDebugger::PopAllActiveCommands() {
    if (mActiveCommands.empty())
        return;
    // Each command is taken off the stack before EndCommand runs, so code called from there sees a
    // stack without it. The loop tests the stack afresh and thus also ends commands pushed
    // meanwhile. Release gives up the stack's reference.
    while (!mActiveCommands.empty()) {
        IQVDebuggerActiveCommand* cmd = mActiveCommands.back();
        mActiveCommands.pop_back();
        cmd->EndCommand();
        cmd->Release();
    }
    // The prompt was the last command's.
    UpdatePrompt();
}

// Switching off ends the whole session: active commands, run conditions and breakpoints go, and
// the machine runs on. Switching on only recomputes the symbol flags and may add the debug link
// device.
void QVDebugger::SetEnabled(bool enabled) {
    mbEnabled = enabled;
    RecomputeSymbolFlags();

    if (!enabled) {
        PopAllActiveCommands();
        ClearRunConditions();
        if (mpSim)
            mpSim->Resume();
        // State 10 is a step in progress on the current target. It must be broken off before
        // mRunState is overwritten below.
        if (mRunState == 10) {
            if (IQVDebugTargetExecutionControl* ctl = ExecutionControl(mpCurrentTarget))
                ctl->Break();
        }
        mRunState = 4;
        ClearAllBreakpoints(false);
        // This also removes entries that belong to no user breakpoint, such as the EXE run and
        // trace ones, whose ids are zeroed next.
        if (mpBreakpointManager)
            mpBreakpointManager->ClearAll();
        mEXERunBreakpoint = 0;
        mCIOTraceBreakpoint = 0;
        mSIOTraceBreakpoint = 0;
        UpdateClientSystemState(nullptr);
    }

    UpdateDebugDevice();
}

// Picks the mode for the present on or off state. Deferred sets both flags, so code that tells the
// three cases apart must test for disabled first, as ShowBannerOnce does.
void QVDebugger::RecomputeSymbolFlags() {
    const QVDebuggerSymbolLoadMode mode = mbEnabled ? mSymbolLoadModeEnabled : mSymbolLoadModeDisabled;
    mbSymbolLoadingEnabled = mode != QVDebuggerSymbolLoadMode::Disabled;
    mbSymbolLoadingDeferred = mode == QVDebuggerSymbolLoadMode::Deferred;
}

QVDebuggerSymbolLoadMode QVDebugger::GetSymbolLoadMode(bool whenEnabled) const {
    return whenEnabled ? mSymbolLoadModeEnabled : mSymbolLoadModeDisabled;
}

void QVDebugger::SetSymbolLoadMode(bool whenEnabled, QVDebuggerSymbolLoadMode mode) {
    // Default means Enabled while the debugger is on and Deferred while it is off.
    if (mode == QVDebuggerSymbolLoadMode::Default)
        mode = whenEnabled ? QVDebuggerSymbolLoadMode::Enabled : QVDebuggerSymbolLoadMode::Deferred;

    QVDebuggerSymbolLoadMode& stored = whenEnabled ? mSymbolLoadModeEnabled : mSymbolLoadModeDisabled;
    if (stored != mode) {
        stored = mode;
        RecomputeSymbolFlags();
    }
}

void QVDebugger::SetScriptAutoLoadMode(QVDebuggerScriptAutoLoadMode mode) {
    // Default is stored as AskToLoad, so no reader of the stored mode has to resolve it.
    mScriptAutoLoadMode = mode == QVDebuggerScriptAutoLoadMode::Default ? QVDebuggerScriptAutoLoadMode::AskToLoad : mode;
}

void QVDebugger::SetDebugLinkEnabled(bool enabled) {
    if (mbDebugLinkEnabled == enabled)
        return;
    mbDebugLinkEnabled = enabled;
    UpdateDebugDevice();
}

// Makes the presence of the link device match the two flags. mpDebugLinkDevice tells whether it is
// there, so repeated calls change nothing.
void QVDebugger::UpdateDebugDevice() {
    if (!mpSim)
        return;

    // Null if the manager is of another class; the device is then still added or removed, only
    // without the bus being told its number.
    auto* sio = dynamic_cast<QVSIOManager*>(mpSim->GetDeviceSIOManager());
    if (mbEnabled && mbDebugLinkEnabled) {
        if (mpDebugLinkDevice)
            return;
        IQVDevice* device = nullptr;
        if (!QVCreateDeviceDebug(QVPropertySet(), &device) || !device)
            return;
        // The callback and the device number are set before AddDevice, so the device is ready when
        // it joins the machine.
        if (auto* link = static_cast<IQVDebugDevice*>(device->AsInterface(IQVDebugDevice::kTypeID)))
            link->SetDebugger("Quelvan dev", *this);
        if (sio)
            sio->SetDebuggerDeviceId(QVDebugDevice::kDeviceId);
        mpSim->GetDeviceManager()->AddDevice(device, false);
        // Keeps the reference that the factory counted; the removal branch releases it.
        mpDebugLinkDevice = device;
    } else if (mpDebugLinkDevice) {
        // The number 0 withdraws the device number from the bus before the device itself goes.
        if (sio)
            sio->SetDebuggerDeviceId(0);
        mpSim->GetDeviceManager()->RemoveDevice(mpDebugLinkDevice);
        mpDebugLinkDevice->Release();
        mpDebugLinkDevice = nullptr;
    }
}

void QVDebugger::OnDebugLinkIdentify() { QVConsoleWrite("Debugger link initiated from emulation\n"); }

void QVDebugger::OnSDXProcessStart(const char* name) { QVConsolePrintfImpl("Process loaded: %s\n", name); }

void QVDebugger::ShowBannerOnce() {
    // The flag is set before printing and is not tied to a machine, so another session in the same
    // process does not print the banner again.
    if (mbBannerShown)
        return;
    mbBannerShown = true;

    QVConsoleWrite("Quelvan Debugger dev\n");
    QVConsoleWrite("\n");
    if (!mbSymbolLoadingEnabled)
        QVConsoleWrite("Automatic symbol and debug script loading is disabled.\n");
    else if (mbSymbolLoadingDeferred)
        QVConsoleWrite(
            "Automatic symbol loading is deferred. Symbol files will be detected when images are\n"
            "loaded but not loaded until requested.\n");
    else
        QVConsoleWrite("Automatic symbol loading is enabled.\n");
    QVConsolePrintfImpl("Debug link device is %s.\n", mbDebugLinkEnabled ? "enabled" : "disabled");
    if (HasDeferredModules())
        QVConsoleWrite(
            "\nSome symbol files are in deferred load status. Use lm to query module symbol status\n"
            "and .loadsym or .reload to load deferred symbol files. Symbol load modes can be\n"
            "changed in Configure System.\n");
    QVConsoleWrite(
        "\nUse .help for a list of commands and .help <cmdname> for help on a specific command.\n_______\n\n");
}

// ---- run control ---------------------------------------------------------------------------

void QVDebugger::ClearRunConditions() {
    // Disarms the step condition, the scanline stop (-1 is none) and the frame-end stop. mRunState
    // is left to the caller. The attached flag matters because a single mStepCondition object is
    // reused, and it may be removed only while it is registered.
    if (mpSim) {
        if (mbStepConditionAttached) {
            mpSim->GetCPU().RemoveStepCondition(mStepCondition);
            mbStepConditionAttached = false;
        }
        mpSim->SetBreakOnScanline(-1);
        mpSim->SetBreakOnFrameEnd(false);
    }
}

void QVDebugger::Run(QVDebugSrcMode mode) {
    if (!mpSim || mpSim->IsRunning())
        return;
    // Any other mode value keeps the stepping mode of the previous run.
    if (mode == QVDebugSrcMode::Disasm)
        mbSourceMode = false;
    else if (mode == QVDebugSrcMode::Source)
        mbSourceMode = true;
    // Without this, a stop left armed by an earlier command could end a plain run.
    ClearRunConditions();
    mRunState = 4;
    mpSim->Resume();
}

void QVDebugger::RunTraced() {
    if (!mpSim || mpSim->IsRunning())
        return;
    // Tracing is a feature of the main CPU, so other targets are refused before any state has
    // changed.
    if (mCurrentTargetIndex)
        throw KQException("Step execution is not available on the current target.");
    ClearRunConditions();
    mpSim->GetCPU().SetTracingEnabled(true);
    mRunState = 4;
    mpSim->Resume();
}

// Only a running machine is suspended and its registers shown, but active commands and the queue
// are dropped in either case, so nothing queued runs after a break.
void QVDebugger::Break() {
    if (mpSim && mpSim->IsRunning()) {
        mpSim->Suspend();
        mRunState = 0;
        QVCPUExecState state{};
        if (mpCurrentTarget) {
            mpCurrentTarget->GetExecState(state);
            mFramePC = FormPC(mpCurrentTarget);
        }
        DumpState(false, &state);
        mbClientUpdatePending = true;
    }

    PopAllActiveCommands();
    mCommandQueue.clear();
    UpdatePrompt();
}

// Quieter than Break: it prints nothing and leaves active commands and the queue alone.
void QVDebugger::Stop() {
    if (!mpSim || !mpSim->IsRunning())
        return;
    mpSim->Suspend();
    mRunState = 0;
    if (mpCurrentTarget)
        mFramePC = FormPC(mpCurrentTarget);
    mbClientUpdatePending = true;
}

void QVDebugger::RunToScanline(int scanline) {
    if (!mpSim)
        return;
    // State 5 is not the state 6 that OnSimulatorEvent looks for, so reaching the line goes
    // straight to StopPath.
    mRunState = 5;
    mbClientUpdatePending = true;
    mpSim->SetBreakOnScanline(scanline);
    mpSim->Resume();
}

// First of two stages. The run goes to scanline 248 in state 6; there OnSimulatorEvent either
// moves to state 7 and waits for the interrupt routine or, with the interrupt disabled, stops at
// the line.
void QVDebugger::RunToVBI() {
    if (!mpSim)
        return;
    ClearRunConditions();
    mpSim->SetBreakOnScanline(248);
    mRunState = 6;
    mpSim->Resume();
}

void QVDebugger::RunToEndOfFrame(bool silent) {
    if (!mpSim)
        return;
    mRunState = 8;
    // Silent suppresses only the message in StopPath; the machine still stops.
    mbEndOfFrameBreakSilent = silent;
    mpSim->SetBreakOnFrameEnd(true);
    mpSim->Resume();
}

// Ends whatever kind of run is active and leaves the machine going (state 4) or stopped (state 0).
void QVDebugger::InterruptRun(bool resume) {
    ClearRunConditions();
    if (mpSim) {
        if (resume)
            mpSim->Resume();
        else
            mpSim->Suspend();
    }
    // Tested before mRunState is overwritten, or the target's unfinished step would never be told
    // to break off.
    if (mRunState == 10) {
        if (IQVDebugTargetExecutionControl* ctl = ExecutionControl(mpCurrentTarget))
            ctl->Break();
    }
    mRunState = resume ? 4 : 0;
}

bool QVDebugger::Tick() {
    // True means that work was done in this call. False means that the machine runs or nothing is
    // waiting.
    if (!mpSim || mpSim->IsRunning())
        return false;

    bool runQueue = false;
    if (!mActiveCommands.empty()) {
        IQVDebuggerActiveCommand* cmd = mActiveCommands.back();
        if (cmd->IsBusy()) {
            // A null line polls the busy command, and a false result means it has finished.
            if (!cmd->ProcessSubCommand(nullptr)) {
                // The command may have pushed or popped others meanwhile.
                IQVDebuggerActiveCommand* const* pos =
                    std::find(mActiveCommands.begin(), mActiveCommands.end(), cmd);
                if (pos != mActiveCommands.end())
                    mActiveCommands.erase(pos);
                cmd->EndCommand();
                cmd->Release();
                UpdatePrompt();
            }
            return true;
        }
        // An active command that is not busy waits for input, so only a queued line can move it
        // on. The step states and client updates below are skipped meanwhile.
        if (mCommandQueue.empty())
            return false;
        runQueue = true;
    }

    if (!runQueue) {
        if (mRunState == 10) {
            if (IQVDebugTargetExecutionControl* ctl = ExecutionControl(mpCurrentTarget))
                ctl->StepUpdate();
            // StepUpdate can end the step by changing mRunState, hence the second test. While it
            // is still 10, the machine advances by one cycle and a later Tick asks again.
            if (mRunState == 10) {
                mpSim->ResumeSingleCycle();
                return true;
            }
        }

        // State 11 is shown once and becomes 0, which lets the client update below go out in the
        // same call.
        if (mRunState == 11) {
            DumpState(false, nullptr);
            mbClientUpdatePending = true;
            mRunState = 0;
        }

        if (mCommandQueue.empty()) {
            // With an empty queue and a state other than 0, a run is still under way in principle,
            // so clients are not told of a stop.
            if (mRunState != 0)
                return false;

            // Many changes between two stops give one event each for symbols and memory. A flag is
            // cleared before its event goes out, so a change made by a client during the call is
            // reported by the next Tick.
            if (mbModulesChanged) {
                mbModulesChanged = false;
                NotifyEvent(kQVDebugEvent_SymbolsChanged);
            }
            if (mbMemoryChanged) {
                mbMemoryChanged = false;
                NotifyEvent(kQVDebugEvent_MemoryChanged);
            }
            if (mbClientUpdatePending)
                UpdateClientSystemState(nullptr);
            return false;
        }
    }

    // The entry is taken out before it runs, because the command may itself add to the queue or
    // empty it.
    const KQStringA entry = std::move(mCommandQueue.front());
    mCommandQueue.pop_front();
    try {
        // The first character is a marker and the rest is the command: "eg" runs "g" with the
        // second argument true. An empty entry has no marker to step over.
        QVConsoleExecuteCommand(entry.c_str() + (entry.empty() ? 0 : 1), !entry.empty() && entry[0] == 'e');
    } catch (const KQUserCancelException&) {
        // the user chose to end the command: nothing to say
    } catch (const KQException& e) {
        QVConsolePrintfImpl("%s\n", e.what());
    }

    // The run goes on only after the last queued command, so a list of commands finishes before
    // the machine moves.
    if (mCommandQueue.empty() && mRunState != 0 && mpSim)
        mpSim->Resume();
    return true;
}

// ---- clients --------------------------------------------------------------------------------

void QVDebugger::AddClient(IQVDebuggerClient* client, bool requestUpdate) {
    // A client already listed is not added again and gets no update, even if it asked for one.
    if (std::find(mClients.begin(), mClients.end(), client) != mClients.end())
        return;
    mClients.push_back(client);
    if (requestUpdate)
        UpdateClientSystemState(client);
}

void QVDebugger::RemoveClient(IQVDebuggerClient* client) {
    IQVDebuggerClient** pos = std::find(mClients.begin(), mClients.end(), client);
    if (pos == mClients.end())
        return;

    // The notifying loops go by index. Moving entries now could make them skip a client, so the
    // entry is only emptied and EndNotification closes the gap later.
    if (mNotificationDepth) {
        *pos = nullptr;
        mbClientsNeedCompaction = true;
    } else {
        *pos = mClients.back();
        // The last client fills the hole, so the order of the clients is not kept.
        mClients.pop_back();
    }
}

void QVDebugger::EndNotification() {
    // Clients removed while being told left null entries.
    if (!--mNotificationDepth && mbClientsNeedCompaction) {
        // Waits for the outermost notification, since a client may cause another one from within
        // its callback.
        mClients.erase(std::remove(mClients.begin(), mClients.end(), nullptr), mClients.end());
        mbClientsNeedCompaction = false;
    }
}

void QVDebugger::NotifyEvent(QVDebugEvent event) {
    ++mNotificationDepth;
    // The size is read again on every pass, so a client added during the event is told too and a
    // regrown vector does no harm.
    for (size_t i = 0; i < mClients.size(); ++i) {
        if (IQVDebuggerClient* client = mClients[i])
            client->OnDebuggerEvent(event);
    }
    EndNotification();
}

// Null means all clients and settles the pending update; a given client is told alone and the
// pending flag stays.
void QVDebugger::UpdateClientSystemState(IQVDebuggerClient* client) {
    if (!client)
        mbClientUpdatePending = false;
    if (!mpSim || !mpCurrentTarget)
        return;

    QVDebuggerSystemState state;
    const QVDebugDisasmMode mode = mpCurrentTarget->GetDisasmMode();
    mpCurrentTarget->GetExecState(state.mExecState);
    state.mDisasmMode = (uint8)mode;
    state.mPC = state.mExecState.mPC;
    // Only the main CPU reports the instruction's address apart from its PC and has a bank here.
    // For other targets the PC serves as both.
    if (mCurrentTargetIndex == 0) {
        state.mInsnPC = mpSim->GetCPU().GetInsnPC();
        state.mPCBank = state.mExecState.mK;
    } else {
        state.mInsnPC = state.mExecState.mPC;
        state.mPCBank = 0;
    }
    state.mFramePC = mFramePC;
    state.mbRunning = mpSim->IsRunning();
    state.mpDebugTarget = mpCurrentTarget;

    // A change between running and stopped is noticed here, whoever asked for the update.
    // OnSimulatorEvent reads the same flag to tell whether a resume or pause is news.
    if (state.mbRunning != mbClientLastRunState) {
        mbClientLastRunState = state.mbRunning;
        mLastStopPC = ((uint32)state.mPCBank << 16) + state.mPC;
        // Frame ticks no longer refresh the watches once the machine has stopped, so they are
        // brought up to date here.
        if (!state.mbRunning)
            UpdateWatches();
        mRunStateChanged.Raise(this, state.mbRunning);
    }

    state.mCycle = mpSim->GetTimestamp();

    if (client) {
        client->OnDebuggerSystemStateUpdate(state);
        return;
    }

    ++mNotificationDepth;
    for (size_t i = 0; i < mClients.size(); ++i) {
        if (IQVDebuggerClient* c = mClients[i])
            c->OnDebuggerSystemStateUpdate(state);
    }
    EndNotification();
}

// ---- memory ---------------------------------------------------------------------------------

void QVDebugger::WriteMemoryCPU(uint16 address, const void* data, uint32 length) {
    // Addresses wrap within 64K: two bytes at $FFFF go to $FFFF and $0000. Clients hear of the
    // write at a later Tick, so several writes in a row cause one event.
    if (!mpCurrentTarget || !length)
        return;
    const uint8* src = static_cast<const uint8*>(data);
    for (uint32 i = 0; i < length; ++i)
        mpCurrentTarget->WriteByte((address + i) & 0xFFFF, src[i]);
    mbMemoryChanged = true;
}

void QVDebugger::WriteGlobalMemory(uint32 address, const void* data, uint32 length) {
    if (!mpCurrentTarget || !length)
        return;
    const uint8* src = static_cast<const uint8*>(data);
    // The top four bits select the address space and are kept, while the offset wraps within 24
    // bits: the byte after $10FFFFFF goes to $10000000.
    for (uint32 i = 0; i < length; ++i)
        mpCurrentTarget->WriteByte((address & 0xF0000000) | ((address + i) & 0xFFFFFF), src[i]);
    mbMemoryChanged = true;
}

// ---- targets --------------------------------------------------------------------------------

uint32 QVDebugger::FormPC(IQVDebugTarget* target) const {
    // Puts the bank above the 16-bit PC: bank 1 and PC $8000 give $018000. The target must not be
    // null.
    QVCPUExecState state{};
    target->GetExecState(state);
    if (HasProgramBank(target->GetDisasmMode()))
        return ((uint32)state.mK << 16) + state.mPC;
    return state.mPC;
}

uint16 QVDebugger::GetPC() const {
    if (!mpCurrentTarget)
        return 0;
    QVCPUExecState state{};
    mpCurrentTarget->GetExecState(state);
    return state.mPC;
}

uint32 QVDebugger::GetExtPC() const { return mpCurrentTarget ? FormPC(mpCurrentTarget) : 0; }

void QVDebugger::SetPC(uint16 pc) {
    // Only the main CPU's PC can be set from here.
    if (!mpSim || mpSim->IsRunning() || mCurrentTargetIndex != 0)
        return;
    QVCPUEmulator& cpu = mpSim->GetCPU();
    cpu.SetPC(pc);
    // The frame follows the new PC, or views would stay at the old place.
    mFramePC = ((uint32)cpu.GetK() << 16) + pc;
    mbClientUpdatePending = true;
}

void QVDebugger::SetFrameExtPC(uint32 pc) {
    if (mFramePC == pc)
        return;
    mFramePC = pc;
    mbClientUpdatePending = true;
}

// The main CPU always has them; another target needs a breakpoint interface known to the manager.
bool QVDebugger::ArePCBreakpointsSupported() const {
    return mCurrentTargetIndex == 0 ||
           (mpBreakpointManager && mpBreakpointManager->HasTargetBreakpointInterface(mCurrentTargetIndex));
}

bool QVDebugger::SetTarget(uint32 index) {
    // Choosing the current target again succeeds without sending events.
    if (index == mCurrentTargetIndex && mpCurrentTarget)
        return true;
    // Entries emptied by a removed device stay in the table as null and cannot be chosen.
    if (index >= mTargets.size() || !mTargets[index])
        return false;

    mCurrentTargetIndex = index;
    mpCurrentTarget = mTargets[index];
    // The old frame address belonged to another CPU. It is replaced before the clients are told,
    // so they never see the two mixed.
    mFramePC = FormPC(mpCurrentTarget);
    NotifyEvent(kQVDebugEvent_CurrentProcessChanged);
    UpdateClientSystemState(nullptr);
    UpdatePrompt();
    return true;
}

void QVDebugger::OnDeviceAdded(uint32 id, IQVDevice* device, void*) {
    if (id == kQVDeviceIID_VBXECore) {
        QVDebuggerAttachVBXEDevice(device);
        return;
    }
    auto* dev = static_cast<IQVDeviceDebugTarget*>(device->AsInterface(kQVDeviceIID_DebugTarget));
    if (!dev)
        return;

    // New targets take over the main CPU's history setting.
    const bool history = mpSim && mpSim->GetCPU().IsHistoryEnabled();
    for (uint32 i = 0; IQVDebugTarget* target = dev->GetDebugTarget(i); ++i) {
        if (auto* h = static_cast<IQVDebugTargetHistory*>(target->AsInterface(kQVDebugTargetIID_History)))
            h->SetHistoryEnabled(history);

        // Entry 0 is the main CPU's, whatever it holds.
        IQVDebugTarget** slot =
            mTargets.empty() ? mTargets.end() : std::find(mTargets.begin() + 1, mTargets.end(), nullptr);
        uint32 index;
        // Emptied entries are filled first. Watches, symbol modules and breakpoints refer to
        // targets by index, so the others must keep their places.
        if (slot != mTargets.end()) {
            *slot = target;
            index = (uint32)(slot - mTargets.begin());
        } else {
            index = (uint32)mTargets.size();
            mTargets.push_back(target);
        }
        if (mpBreakpointManager)
            mpBreakpointManager->AttachTarget(index, target);
        // The prompt is refreshed on passing from one target to two; OnDeviceRemoving does the
        // reverse when one is left.
        if (mTargets.size() == 2)
            UpdatePrompt();
    }
    NotifyEvent(kQVDebugEvent_TargetsChanged);
}

// Takes the device's targets out of the table along with what is bound to their indexes:
// breakpoints, watches and symbol modules. The index may later go to another target, which must
// not inherit them.
void QVDebugger::OnDeviceRemoving(uint32 id, IQVDevice* device, void*) {
    if (id == kQVDeviceIID_VBXECore) {
        QVDebuggerDetachVBXEDevice(device);
        return;
    }
    auto* dev = static_cast<IQVDeviceDebugTarget*>(device->AsInterface(kQVDeviceIID_DebugTarget));
    if (!dev)
        return;

    bool removed = false;
    for (uint32 i = 0; IQVDebugTarget* target = dev->GetDebugTarget(i); ++i) {
        if (mTargets.size() < 2)
            break;
        IQVDebugTarget** slot = std::find(mTargets.begin() + 1, mTargets.end(), target);
        if (slot == mTargets.end())
            continue;
        const uint32 n = (uint32)(slot - mTargets.begin());

        if (mpBreakpointManager)
            mpBreakpointManager->DetachTarget(n);
        for (int w = 0; w < kWatchCount; ++w) {
            if (mWatches[w].mMode != QVDebuggerWatchMode::None && mWatches[w].mTargetIndex == n)
                ClearWatch(w);
        }
        mTargets[n] = nullptr;
        // The ids are collected first because UnloadSymbols may change mModules while it would be
        // walked.
        kqfastvector<uint32> bound;
        for (const QVDebuggerModule& m : mModules)
            if (m.mTargetId == n)
                bound.push_back(m.mId);
        for (uint32 id : bound)
            UnloadSymbols(id);
        removed = true;

        if (n == mCurrentTargetIndex) {
            // Walks down to the nearest entry in use: from 3, with 2 empty, it ends at 1. It stops
            // at 0 at the latest, the main CPU.
            uint32 lower = n;
            while (lower && !mTargets[--lower]) {
            }
            mCurrentTargetIndex = lower;
            mpCurrentTarget = mTargets[lower];
            NotifyEvent(kQVDebugEvent_CurrentProcessChanged);
            UpdateClientSystemState(nullptr);
        }

        // Trims empty entries at the end only, since those in between hold the indexes of the
        // targets above them. This comes after a new current target is chosen, so the current
        // index stays inside the table.
        while (mTargets.size() > 1 && !mTargets.back())
            mTargets.pop_back();
        if (mTargets.size() == 1)
            UpdatePrompt();
    }

    if (removed)
        NotifyEvent(kQVDebugEvent_TargetsChanged);
}

// ---- breakpoints ----------------------------------------------------------------------------

void QVDebugger::ClearEXERunBreakpoint() {
    // The id 0 means that none is set, so repeated calls are harmless.
    if (mEXERunBreakpoint && mpBreakpointManager)
        mpBreakpointManager->Clear(mEXERunBreakpoint);
    mEXERunBreakpoint = 0;
}

// ---- simulator events -----------------------------------------------------------------------

void QVDebugger::QueueCommandList(const std::deque<KQStringA>& list) {
    // An empty list must not suspend the machine. Otherwise the suspension is needed, because Tick
    // runs the queue only while the machine stands still.
    if (list.empty())
        return;
    mpSim->Suspend();
    for (const KQStringA& cmd : list)
        QueueCommand(cmd.c_str(), false);
}

// A case that returns has dealt with its event completely; one that breaks goes on to StopPath,
// which reports and stops.
void QVDebugger::OnSimulatorEvent(QVSimulatorEvent event) {
    switch (event) {
        case kQVSimEvent_BreakpointsChanged:
            NotifyEvent(kQVDebugEvent_BreakpointsChanged);
            return;

        case kQVSimEvent_ScanlineBreakpoint:
            // Bit 6 of NMIEN enables the vertical blank interrupt. If it is clear, no interrupt
            // would follow, and the run ends here as an ordinary scanline stop.
            if (mRunState == 6 && (mpSim->GetAntic().GetNMIEN() & 0x40)) {
                mRunState = 7;
                ClearRunConditions();
                mStepCondition.CreateNMI();
                mpSim->GetCPU().AddStepCondition(mStepCondition);
                mbStepConditionAttached = true;
                mpSim->SetBreakOnScanline(249);
                QVConsoleWrite("Vertical blank interrupt routine reached.\n");
                return;
            }
            break;

        case kQVSimEvent_ColdReset:
            ClearOnResetBreakpoints();
            ClearEXERunBreakpoint();
            LoadSystemSymbols();
            return;

        case kQVSimEvent_WarmReset:
            ClearOnResetBreakpoints();
            return;

        case kQVSimEvent_FrameTick:
            // Refreshes the watches while the machine runs; UpdateClientSystemState does it at a
            // stop.
            UpdateWatches();
            return;

        case kQVSimEvent_EXELoad:
            QueueCommandList(mOnExeLoadCommands);
            return;

        case kQVSimEvent_EXEInitSegment:
        case kQVSimEvent_AbnormalDMA:
        case kQVSimEvent_VBLANK:
        case kQVSimEvent_TracingLimitReached:
            return;

        case kQVSimEvent_EXERunSegment:
            QueueCommandList(mOnExeRunCommands);
            if (mbBreakOnEXERunAddr && mpBreakpointManager) {
                // The previous breakpoint goes first, so at most one exists and its id is not
                // lost.
                ClearEXERunBreakpoint();
                mEXERunBreakpoint = mpBreakpointManager->SetAtPC(0, mpSim->GetCPU().GetPC());
            }
            return;

        case kQVSimEvent_StateLoaded:
            QVConsoleWrite("Save state loaded.\n");
            // A running machine simply goes on after the load; a stopped one shows its new
            // registers.
            if (mRunState != 0)
                return;
            DumpState(false, nullptr);
            break;

        case kQVSimEvent_VBI:
            // Sets the condition up afresh at the interrupt itself. It is removed first because
            // the same object is registered again.
            if (mRunState == 7 && mbStepConditionAttached) {
                mpSim->GetCPU().RemoveStepCondition(mStepCondition);
                mStepCondition.CreateNMI();
                mpSim->GetCPU().AddStepCondition(mStepCondition);
            }
            return;

        case kQVSimEvent_Resume:
            // Clients that already know the machine runs need no second update.
            if (mbClientLastRunState)
                return;
            mbClientUpdatePending = true;
            // Covers a resume that did not come from one of the run methods, which set their state
            // beforehand.
            if (mRunState == 0)
                mRunState = 4;
            UpdateClientSystemState(nullptr);
            return;

        case kQVSimEvent_Pause:
            // Nothing is new if the clients know of the stop and no run is pending.
            if (!mbClientLastRunState && mRunState == 0)
                return;
            mbClientUpdatePending = true;
            mRunState = 0;
            // A stop condition belongs to one run and must not end the next.
            ClearRunConditions();
            UpdateClientSystemState(nullptr);
            return;

        default:
            break;
    }

    StopPath(event);
}

void QVDebugger::StopPath(QVSimulatorEvent event) {
    IQVDebuggerHost* host = QVGetDebuggerHost();
    if (!host || !host->IsConsoleActive()) {
        // Listeners may clear the flag to refuse. The method then leaves before reporting anything
        // or calling InterruptRun.
        bool open = true;
        mDebuggerOpen.Raise(this, &open);
        if (!open)
            return;
        if (host) {
            host->SetFullscreen(false);
            host->OpenConsole();
        }
    }

    // Relies on the order of the event enum: only events between these two are reported and end
    // the run. Others just update the frame and the clients.
    if (event >= kQVSimEvent_CPUSingleStep && event <= kQVSimEvent_VerifierFailure) {
        switch (event) {
            case kQVSimEvent_CPUSingleStep:
                if (mRunState == 7)
                    mpSim->SetBreakOnScanline(-1);
                // The event comes from the main CPU, so that target is selected first and the
                // registers shown are its own.
                SetTarget(0);
                DumpState(false, nullptr);
                break;
            case kQVSimEvent_CPUStackBreakpoint:
            case kQVSimEvent_VerifierFailure:
                SetTarget(0);
                DumpState(false, nullptr);
                break;
            case kQVSimEvent_CPUPCBreakpoint:
            case kQVSimEvent_ReadBreakpoint:
            case kQVSimEvent_WriteBreakpoint:
                DumpState(false, nullptr);
                break;
            case kQVSimEvent_CPUIllegalInsn:
                QVConsolePrintfImpl("CPU: Illegal instruction hit: %04X\n", mpSim->GetCPU().GetPC());
                DumpState(false, nullptr);
                break;
            case kQVSimEvent_CPUNewPath:
                QVConsoleWrite("CPU: New path encountered with path break enabled.\n");
                SetTarget(0);
                DumpState(false, nullptr);
                break;
            case kQVSimEvent_DiskSectorBreakpoint: {
                // A disk interface of another class gives null, and the message then shows -1.
                auto* disk = dynamic_cast<QVDiskInterface*>(mpSim->GetDiskInterface(0));
                QVConsolePrintfImpl("DISK: Sector breakpoint hit: %d\n", disk ? (int)disk->GetSectorBreakpoint() : -1);
                break;
            }
            case kQVSimEvent_EndOfFrame:
                if (!mbEndOfFrameBreakSilent)
                    QVConsoleWrite("End of frame reached.\n");
                break;
            case kQVSimEvent_ScanlineBreakpoint:
                QVConsoleWrite("Scanline breakpoint reached.\n");
                DumpState(false, nullptr);
                break;
            default:
                break;
        }
        // Comes after the report, because it sets mRunState to 0 and the cases above still read
        // the old state.
        InterruptRun(false);
    }

    // Taken after the switch, since SetTarget may have changed the target. The clients get the new
    // frame from a later update.
    mFramePC = GetExtPC();
    mbClientUpdatePending = true;
    if (mbSourceMode)
        ActivateSourceWindow();
}
