// The debugger object behind QVGetDebugger(). It lives from static initialisation to exit; Init
// and Shutdown bracket its working life with one simulator. It runs on the emulation thread
// only: the main loop calls Tick (at most 1,000 times a frame while it answers true), the
// simulator delivers its events, the device manager tells it about devices with debuggable
// CPUs, and the breakpoint manager reports hits.
//
// Run states: 0 stopped, 1-3 stepping the main CPU (into, over, out), 4 running, 5 running to a
// scan line, 6 running to the vertical blank, 7 waiting for its interrupt, 8 running to the end
// of the frame, 9 running a number of cycles, 10 a peripheral target stepping on its own, 11
// that step finished with its register dump pending.
#pragma once

#include <base/event.h>
#include <base/function.h>
#include <base/hashtable.h>
#include <base/string.h>
#include <base/stringhash.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/devicemanager.h>
#include <core/scheduler.h>
#include <cpu/cpudebug.h>
#include <debugger/debugdevice.h>
#include <debugger/control/callstack.h>
#include <debugger/control/stepping.h>
#include <debugger/control/watches.h>
#include <debugger/control/userbreakpoints.h>
#include <debugger/debugger.h>
#include <debugger/expression.h>
#include <debugger/modules/module.h>
#include <debugger/symbollookup.h>
#include <machine/simeventmanager.h>
#include <machine/simulatorloader.h>

#include <deque>
#include <list>
#include <memory>
#include <utility>

class IQVDevice;
class QVBreakpointManager;
struct QVBreakpointEvent;
struct QVCPUExecState;

// The command words and the aliases of the console.
class QVDebuggerCommandTable {
public:
    void AddCommand(const char* name, QVDebuggerCmdFn fn);
    // False when no command has exactly this name.
    bool InvokeCommand(const char* name, QVDebuggerCmdParser& parser) const;
    bool HasCommand(const char* name) const;

    bool IsAliasPresent(const char* name) const;
    const char* GetAlias(const char* name, const char* pattern) const;
    void SetAlias(const char* name, const char* pattern, const char* command);
    // Gives the entry of exactly this pattern the new command in its place; false when the alias
    // has no such entry.
    bool RedefineAlias(const char* name, const char* pattern, const char* command);
    void ListAliases() const;
    void ClearAliases() { mAliases.clear(); }
    // Expands the alias of the name over the arguments after it: true when the alias exists;
    // outArgv then holds the expansion ending with a null, or nothing when no entry matched.
    bool MatchAlias(const char* name, const char* const* argv, int argc, kqfastvector<char>& buffer,
                    kqfastvector<const char*>& outArgv) const;

private:
    struct NameHash {
        size_t operator()(const KQStringA& s) const;
    };
    struct NameEq {
        bool operator()(const KQStringA& a, const KQStringA& b) const { return a == b; }
    };
    using AliasEntries = kqvector<std::pair<KQStringA, KQStringA>>;  // pattern, template

    kqhashmap<KQStringA, QVDebuggerCmdFn, NameHash, NameEq> mCommands;
    kqhashmap<KQStringA, AliasEntries, NameHash, NameEq> mAliases;
};

class QVDebugger final : public IQVSimulatorCallback,
                         public IQVDebugger,
                         public IQVDebuggerSymbolLookup,
                         public IQVDeviceChangeCallback,
                         public IQVDebugDeviceCallback,
                         public IQVSchedulerCallback {
public:
    QVDebugger();
    ~QVDebugger();

    QVDebugger(const QVDebugger&) = delete;
    QVDebugger& operator=(const QVDebugger&) = delete;

    void Init(QVSimulator& sim);
    void Shutdown();
    // Null before Init and after Shutdown.
    QVSimulator* GetSimulator() const { return mpSim; }

    // ---- IQVDebugger ------------------------------------------------------------------------
    bool IsRunning() const override;
    bool AreCommandsQueued() const override { return !mActiveCommands.empty() || !mCommandQueue.empty(); }
    const char* GetTempString() const override { return mTempString.c_str(); }
    void SetTempString(const char* s) override { mTempString = s; }
    bool IsEnabled() const override { return mbEnabled; }
    void SetEnabled(bool enabled) override;
    QVDebuggerScriptAutoLoadMode GetScriptAutoLoadMode() const override { return mScriptAutoLoadMode; }
    void SetScriptAutoLoadMode(QVDebuggerScriptAutoLoadMode mode) override;
    void SetScriptAutoLoadConfirmFn(kqfunction<bool(const wchar_t*)> fn) override { mScriptAutoLoadConfirmFn = fn; }
    bool GetDebugLinkEnabled() const override { return mbDebugLinkEnabled; }
    void SetDebugLinkEnabled(bool enabled) override;
    void ShowBannerOnce() override;
    bool Tick() override;
    void Break() override;
    void Stop() override;
    void Run(QVDebugSrcMode mode) override;
    void RunTraced() override;

    uint16 GetPC() const override;
    void SetPC(uint16 pc) override;
    uint32 GetExtPC() const override;
    uint16 GetFramePC() const override { return (uint16)mFramePC; }
    void SetFramePC(uint16 pc) override { SetFrameExtPC(pc); }
    uint32 GetFrameExtPC() const override { return mFramePC; }
    void SetFrameExtPC(uint32 pc) override;

    bool IsBreakOnEXERunAddrEnabled() const override { return mbBreakOnEXERunAddr; }
    void SetBreakOnEXERunAddrEnabled(bool enabled) override { mbBreakOnEXERunAddr = enabled; }
    void AddClient(IQVDebuggerClient* client, bool requestUpdate) override;
    void RemoveClient(IQVDebuggerClient* client) override;
    void RequestClientUpdate(IQVDebuggerClient* client) override { UpdateClientSystemState(client); }
    void SetAutoLoadSystemSymbols(bool enabled) override { mbAutoLoadSystemSymbols = enabled; }
    bool IsAutoLoadSystemSymbolsEnabled() const override { return mbAutoLoadSystemSymbols; }
    QVDebuggerSymbolLoadMode GetSymbolLoadMode(bool whenEnabled) const override;
    void SetSymbolLoadMode(bool whenEnabled, QVDebuggerSymbolLoadMode mode) override;
    bool IsSymbolLoadingEnabled() const override { return mbSymbolLoadingEnabled; }

    void StartActiveCommand(IQVDebuggerActiveCommand* command) override;
    void DefineCommands(const QVDebuggerCmdDef* defs, size_t count) override;
    bool IsCommandAliasPresent(const char* name) const override { return mCommands.IsAliasPresent(name); }
    const char* GetCommandAlias(const char* name, const char* pattern) const override {
        return mCommands.GetAlias(name, pattern);
    }
    void SetCommandAlias(const char* name, const char* pattern, const char* command) override {
        mCommands.SetAlias(name, pattern, command);
    }
    void ListCommandAliases() override { mCommands.ListAliases(); }
    void ClearCommandAliases() override { mCommands.ClearAliases(); }
    bool IsCommandDefined(const char* name) const { return mCommands.HasCommand(name); }
    // SetCommandAlias keeps a pattern's first command; this replaces it, keeping the order.
    bool RedefineCommandAlias(const char* name, const char* pattern, const char* command) {
        return mCommands.RedefineAlias(name, pattern, command);
    }

    void QueueBatchFile(const wchar_t* path) override;
    void QueueAutoLoadBatchFile(const wchar_t* path) override;
    void QueueCommand(const char* command, bool echo) override;
    void QueueCommandFront(const char* command, bool echo) override;

    void WriteMemoryCPU(uint16 address, const void* data, uint32 length) override;
    void WriteGlobalMemory(uint32 address, const void* data, uint32 length) override;

    const char* GetPrompt() const override { return mPrompt.c_str(); }
    KQEvent<IQVDebugger, const char*>& OnPromptChanged() override { return mPromptChanged; }
    bool SetTarget(uint32 index) override;
    uint32 GetTargetIndex() const override { return mCurrentTargetIndex; }
    IQVDebugTarget* GetTarget() const override { return mpCurrentTarget; }
    void GetTargetList(kqfastvector<IQVDebugTarget*>& targets) override { targets = mTargets; }
    KQEvent<IQVDebugger, bool>& OnRunStateChanged() override { return mRunStateChanged; }
    KQEvent<IQVDebugger, bool*>& OnDebuggerOpen() override { return mDebuggerOpen; }

    // ---- run control, for the console commands and the UI ------------------------------------
    int GetRunState() const { return mRunState; }
    void InterruptRun(bool resume);
    void ClearRunConditions();
    void RunToScanline(int scanline);
    void RunToVBI();
    void RunToEndOfFrame(bool silent);
    // The register line of the current target: the main CPU's own dump for target 0, else the
    // beam position, the registers of the target's family and the instruction at its PC; the
    // state is read from the target when null.
    void DumpState(bool extended, const QVCPUExecState* state);
    // Frames of the current target, the current one first (control/callstack.cpp).
    uint32 GetCallStack(QVCallStackFrame* frames, uint32 maxCount);
    uint32 GetCallStack6502(QVCallStackFrame* frames, uint32 maxCount);
    uint32 GetCallStackZ80(QVCallStackFrame* frames, uint32 maxCount);
    void DumpCallStack();
    void NotifyEvent(QVDebugEvent event);
    void UpdateClientSystemState(IQVDebuggerClient* client);
    // The clients refresh their view of the machine at the next tick.
    void MarkClientStateChanged() { mbClientUpdatePending = true; }
    void UpdateDebugDevice();
    bool IsValidTargetIndex(uint32 index) const { return index < mTargets.size(); }
    bool ArePCBreakpointsSupported() const;
    bool AreAccessBreakpointsSupported() const { return mCurrentTargetIndex == 0; }
    QVBreakpointManager* GetBreakpointManager() const { return mpBreakpointManager.get(); }

    // The address commands given none start from; the memory displays, the disassembly and the
    // scan-line run leave where they stopped there.
    uint32 GetContinuationAddress() const { return mContinuationAddress; }
    void SetContinuationAddress(uint32 address) { mContinuationAddress = address; }

    // ---- the console ------------------------------------------------------------------------
    void ExecuteCommand(const char* line, bool echo);
    void UpdatePrompt();
    // The last echoed command word, repeated by an empty line.
    const char* GetLastCommand() const { return mLastCommand.c_str(); }
    // What Tick runs next, in order: each entry is 'e' (echoed) or ' ' followed by the line.
    const std::deque<KQStringA>& GetCommandQueue() const { return mCommandQueue; }

    // ---- expressions ----------------------------------------------------------------------
    // The number-base mode; mixed (decimal, untagged hex addresses) at start.
    const QVDebuggerExprParseOpts& GetExprOpts() const { return mExprOpts; }
    void SetExprOpts(const QVDebuggerExprParseOpts& opts) { mExprOpts = opts; }
    // What an expression sees for the current target, or for any target: the target, its
    // temporaries and clocks, the last access, and for target 0 ANTIC, the MMU, the extended PC
    // and the hardware registers' last written values.
    QVDebugExpEvalContext GetEvalContext() const { return GetEvalContextForTarget(mCurrentTargetIndex); }
    QVDebugExpEvalContext GetEvalContextForTarget(uint32 index) const;
    // Success and value (0 on failure) in the current target's context.
    std::pair<bool, sint32> Evaluate(const QVDebugExpNode* node) const;
    // Parses and evaluates; throws KQException with the parse message or when the text has no
    // value in this context.
    sint32 EvaluateThrow(const char* text) const;
    sint32 mExprTemporaries[10] = {};
    // The access a memory breakpoint last reported, which "@address" and "@value" read.
    uint32 mExprAccessAddress = 0;
    uint8 mExprAccessValue = 0;
    const kqfunction<bool(const QVDebugExpEvalContext&, sint32&)>* mpExprAccessValueFn = nullptr;

    // ---- modules (debugger/modules/modules.cpp) ----------------------------------------------
    // Takes the next id and a reference to the store (may be null); name and path may be null.
    uint32 AddModule(uint32 targetId, uint32 base, uint32 size, IQVSymbolStore* store, const char* name,
                     const wchar_t* path);
    // The first module with this base and size (and this store, when not null).
    void RemoveModule(uint32 base, uint32 size, IQVSymbolStore* store);
    // Clears the module's directive breakpoints and removes it; ids naming no module are ignored.
    void UnloadSymbols(uint32 id);
    void ClearSymbolDirectives(uint32 id);
    void GetModuleIds(kqfastvector<uint32>& ids) const;
    const QVDebuggerModule* GetModuleById(uint32 id) const;
    const char* GetModuleShortName(uint32 id) const;
    uint32 GetModuleTargetId(uint32 id) const;
    // The first module whose short name equals the text ignoring case; 0 when none.
    uint32 GetCustomModuleIdByShortName(const char* shortName) const;
    void ListModules() const;

    // "kernel", "mathpack", "kerneldb" and "hardware" name the built-in sets; any other text is
    // a symbol file, read now or, while loading is deferred, only proven to exist. targetId null:
    // the current target. Throws KQException when the file cannot be read.
    uint32 LoadSymbols(const wchar_t* path, bool processDirectives, const uint32* targetId, bool loadImmediately);
    void LoadDeferredSymbols(uint32 id);
    void LoadAllDeferredSymbols();
    // Reads every module's symbol file again.
    void ReloadModules();
    // Turns the store's assert and trace directives into breakpoints, once per load.
    void ProcessSymbolDirectives(uint32 id);
    // Gives the source-line breakpoints still waiting for line information their PC breakpoints.
    void ResolveDeferredBreakpoints();
    bool HasDeferredModules() const;

    // Custom modules take symbols one by one.
    uint32 AddCustomModule(uint32 targetId, const char* name, const char* shortName);
    // moduleId 0: module 5, the user's own symbols, made when missing. Modules without a custom
    // store ignore the call.
    void AddCustomSymbol(uint32 address, uint32 length, const char* name, uint32 flags, uint32 moduleId);
    void RemoveCustomSymbol(uint32 address);
    void LoadCustomSymbols(const wchar_t* path);
    void SaveCustomSymbols(const wchar_t* path);
    void GetDirtyStorage(kqfastvector<QVDebuggerStorageId>& ids) const;

    // ---- symbol lookup (debugger/modules/lookup.cpp) ------------------------------------------
    uint32 ResolveSymbol(const char* text, bool allowGlobal, bool allowShortBase, bool allowNakedHex) override;
    // Throws "Unable to evaluate: %s" when the text names no address.
    uint32 ResolveSymbolThrow(const char* text, bool allowGlobal, bool allowShortBase);
    bool LookupSymbol(uint32 address, uint32 flags, QVSymbol& symbol) override;
    bool LookupSymbol(uint32 address, uint32 flags, QVDebuggerSymbol& symbol);
    bool LookupLine(uint32 address, bool searchUp, uint32& moduleId, QVSourceLineInfo& line) override;
    bool LookupFile(const wchar_t* path, uint32& moduleId, uint16& fileId) override;
    void GetLinesForFile(uint32 moduleId, uint16 fileId, kqfastvector<QVSourceLineInfo>& lines) override;
    bool GetSourceFilePath(uint32 moduleId, uint16 fileId, QVDebuggerSourceFileInfo& info) override;
    void EnumSourceFiles(const kqfunction<void(const wchar_t* path, uint32 lineCount)>& fn) const;
    // Symbols with their addresses (offset + the module's base).
    void EnumModuleSymbols(uint32 moduleId, const kqfunction<void(const QVSymbolInfo&)>& fn) const;
    // The address as people read it, with " (NAME)" or " (NAME+n)" when withSymbol is set.
    KQStringA GetAddressText(uint32 address, bool dollarPrefix, bool withSymbol);
    // Brings the source pane to the line at the frame PC, or the disassembly pane forward.
    void ActivateSourceWindow();

    // ---- the program-load command lists ------------------------------------------------------
    void OnExeQueueCmd(bool onRun, const char* text);
    void OnExeClear();
    bool OnExeGetCmd(bool onRun, int index, KQStringA& out) const;
    // Asks the front end for a file name; empty when none was chosen.
    KQStringW RequestFile(bool save);

    // ---- OS call tracing (control/iotrace.cpp) ------------------------------------------------
    // A PC breakpoint on CIOV or SIOV that prints each call's parameters and lets it run on.
    void SetCIOTracingEnabled(bool enabled);
    void SetSIOTracingEnabled(bool enabled);
    bool IsCIOTracingEnabled() const { return mCIOTraceBreakpoint != 0; }
    bool IsSIOTracingEnabled() const { return mSIOTraceBreakpoint != 0; }
    void DumpCIOParameters();
    void DumpSIOParameters();

    // ---- watches (control/watches.cpp) --------------------------------------------------------
    static constexpr int kWatchCount = 8;
    // The slot taken, or -1 when all eight are in use (AddWatchExpr then leaves the expression
    // with the caller).
    sint32 AddWatch(uint32 address, int length);
    sint32 AddWatchExpr(QVDebugExpNode* expr, QVDebuggerWatchMode mode);
    bool ClearWatch(int index);
    void ClearAllWatches();
    sint32 FindWatch(uint32 address) const;
    bool GetWatchInfo(int index, QVDebuggerWatchInfo& info) const;
    // Shows the slots on the simulator's status display; a failing expression shows 0.
    void UpdateWatches();

    // ---- stepping and cycle runs (control/stepping.cpp) ---------------------------------------
    // Nothing happens while the machine runs. Ranges (a source line's code) are used by source-
    // mode steps into and by steps over; peripheral targets take no ranges.
    void StepInto(QVDebugSrcMode mode, const QVDebuggerStepRange* ranges, uint32 count);
    void StepOver(QVDebugSrcMode mode, const QVDebuggerStepRange* ranges, uint32 count);
    void StepOut(QVDebugSrcMode mode);
    void SetSourceMode(QVDebugSrcMode mode);
    // Whether runs and steps go by source line.
    bool IsSourceMode() const { return mbSourceMode; }
    // 0 stops at once; otherwise runs that many machine cycles and stops silently.
    void RunCycles(uint32 cycles);
    void OnTargetStepComplete(uint32 targetIndex, bool finished);
    void OnScheduledEvent(uint32 id) override;

    // ---- user breakpoints (control/userbreakpoints.cpp) --------------------------------------
    // Errors are thrown as KQException with the message a person sees.
    using UserBP = QVDebuggerUserBP;
    uint32 RegisterSystemBreakpoint(uint32 managerIndex, QVDebugExpNode* condition, const char* command,
                                    bool continueExecution);
    // Null or empty: the unnamed group. Answers the number given.
    uint32 RegisterUserBreakpoint(uint32 slot, const char* group);
    // A negative or too large slot takes the first free one; enters the unnamed group.
    uint32 SetBreakpoint(int slot, const QVDebuggerBreakpointInfo& info);
    // Takes the condition; the caller enters the slot into a group.
    uint32 SetConditionalBreakpoint(QVDebugExpNode* condition, const char* command, bool continueExecution);
    uint32 SetSourceBreakpoint(const char* file, uint32 line, QVDebugExpNode* condition, const char* command,
                               bool continueExecution);
    void ToggleBreakpoint(uint32 address);
    void ToggleAccessBreakpoint(uint32 address, bool write);
    void ToggleSourceBreakpoint(const char* file, uint32 line);
    void SetBreakpointClearOnReset(uint32 slot, bool enabled);
    void SetBreakpointOneShot(uint32 slot, bool enabled);
    void SetBreakpointHidden(uint32 slot, bool enabled);
    // Takes the condition for a used slot; otherwise it stays the caller's.
    bool SetBreakpointCondition(uint32 slot, QVDebugExpNode* condition);

    bool IsBreakpointAtPC(uint32 address) const;
    sint32 LookupUserBreakpointByAddr(uint32 address) const;
    sint32 LookupUserBreakpoint(uint32 slot) const;
    sint32 LookupUserBreakpointByNum(uint32 number, const char* group) const;
    bool IsDeferredBreakpointSet(const char* file, uint32 line) const;
    kqvector<KQStringA> GetBreakpointGroups() const;
    void GetBreakpointList(kqfastvector<uint32>& out, const char* group) const;
    bool GetBreakpointInfo(uint32 slot, QVDebuggerBreakpointInfo& info) const;
    KQStringA GetBreakpointName(uint32 slot) const;
    QVDebugExpNode* GetBreakpointCondition(uint32 slot) const;
    const char* GetBreakpointCommand(uint32 slot) const;
    bool GetBreakpointSourceLocation(uint32 slot, KQStringA& file, uint32& line) const;
    bool IsBreakpointHidden(uint32 slot) const { return slot < mUserBPs.size() && mUserBPs[slot].mbHidden; }
    sint32 ResolveSourceLocation(const char* file, uint32 line) const;
    // Not owned; null: no source line resolves. The modules' line information is the default.
    void SetSourceLocator(IQVDebuggerSourceLocator* locator) { mpSourceLocator = locator; }
    IQVDebuggerSourceLocator* GetSourceLocator() const { return mpSourceLocator; }
    const kqvector<UserBP>& GetUserBreakpoints() const { return mUserBPs; }

    void ClearUserBreakpoint(uint32 slot, bool notify);
    void ClearAllBreakpoints(bool notify);
    void ClearAllBreakpoints() { ClearAllBreakpoints(false); }
    void ClearOnResetBreakpoints();

    // ---- IQVSimulatorCallback, IQVDeviceChangeCallback, IQVDebugDeviceCallback --------------
    void OnSimulatorEvent(QVSimulatorEvent event) override;
    void OnDeviceAdded(uint32 id, IQVDevice* device, void* iface) override;
    void OnDeviceRemoving(uint32 id, IQVDevice* device, void* iface) override;
    void OnDeviceRemoved(uint32, IQVDevice*, void*) override {}
    void OnDebugLinkIdentify() override;
    void OnSDXSymbolStart() override {}
    void OnSDXSymbolAdd(uint32 address, const char* name) override;
    void OnSDXSymbolEnd() override {}
    void OnSDXProcessStart(const char* name) override;

private:
    // What the program loaders ask of the debugger: symbol files found beside images.
    class LoaderLink final : public IQVProgramLoaderDebugger {
    public:
        explicit LoaderLink(QVDebugger& debugger) : mDebugger(debugger) {}
        bool IsSymbolLoadingEnabled() const override { return mDebugger.IsSymbolLoadingEnabled(); }
        uint32 LoadSymbols(const std::wstring& path) override;
        void UnloadSymbols(uint32 moduleId) override { mDebugger.UnloadSymbols(moduleId); }
        void ProcessSymbolDirectives(uint32 moduleId) override { mDebugger.ProcessSymbolDirectives(moduleId); }
        void QueueAutoLoadBatchFile(const std::wstring& path) override;

    private:
        QVDebugger& mDebugger;
    };

    // Source lines of the modules' line information, for the user breakpoints.
    class ModuleSourceLocator final : public IQVDebuggerSourceLocator {
    public:
        explicit ModuleSourceLocator(QVDebugger& debugger) : mDebugger(debugger) {}
        sint32 ResolveSourceLocation(uint32 targetIndex, const char* file, uint32 line) override;

    private:
        QVDebugger& mDebugger;
    };

    using ModuleList = std::list<QVDebuggerModule>;
    QVDebuggerModule* FindModule(uint32 id);
    const QVDebuggerModule* FindModule(uint32 id) const { return const_cast<QVDebugger*>(this)->FindModule(id); }
    ModuleList::iterator InsertModule(QVDebuggerModule&& module);
    void LoadSystemSymbols();
    // Reads the module's file into a fresh store; throws as QVLoadSymbols does.
    void LoadModuleFile(QVDebuggerModule& module);
    // A PC breakpoint of the main CPU in the group "directives", bound to the module.
    void AddDirectiveBreakpoint(uint32 moduleId, uint32 address, QVDebugExpNode* condition, const char* command,
                                bool continueExecution);
    // Clears, with notification, the user breakpoints bound to the module.
    void ClearDirectiveBreakpoints(uint32 moduleId);
    bool LookupLineInModules(uint32 address, bool searchUp, uint32& moduleId, QVSourceLineInfo& line);
    bool LookupFileOfTarget(uint32 targetIndex, const wchar_t* path, uint32& moduleId, uint16& fileId);
    // The nearest symbol at or below the address among the current target's modules; the tag
    // is added to its address.
    bool LookupSymbolOfModules(uint32 lookup, uint32 tag, uint32 flags, QVDebuggerSymbol& symbol);
    // The name of the nearest code symbol for a call-stack frame, or an empty text.
    const char* GetFrameSymbolName(uint32 pc);

    void OnBreakpointHit(QVBreakpointManager* sender, QVBreakpointEvent* event);
    void PopAllActiveCommands();
    void EndNotification();
    void RecomputeSymbolFlags();
    uint32 FormPC(IQVDebugTarget* target) const;
    void QueueCommandList(const std::deque<KQStringA>& list);
    void StopPath(QVSimulatorEvent event);
    void ClearEXERunBreakpoint();
    void SendSystemStateTo(IQVDebuggerClient* client, const QVDebuggerSystemState& state);

    QVSimulator* mpSim = nullptr;
    int mRunState = 4;
    QVDebuggerExprParseOpts mExprOpts{false, true};
    bool mbEndOfFrameBreakSilent = false;
    uint32 mFramePC = 0;
    uint32 mEXERunBreakpoint = 0;
    bool mbSourceMode = false;
    bool mbBreakOnEXERunAddr = false;
    bool mbClientUpdatePending = false;
    bool mbClientLastRunState = false;
    bool mbModulesChanged = false;
    bool mbMemoryChanged = false;
    bool mbEnabled = false;
    bool mbBannerShown = false;
    bool mbSymbolLoadingEnabled = true;
    bool mbAutoLoadSystemSymbols = true;
    bool mbSymbolLoadingDeferred = false;
    bool mbDebugLinkEnabled = false;
    QVDebuggerSymbolLoadMode mSymbolLoadModeDisabled = QVDebuggerSymbolLoadMode::Deferred;
    QVDebuggerSymbolLoadMode mSymbolLoadModeEnabled = QVDebuggerSymbolLoadMode::Enabled;
    QVDebuggerScriptAutoLoadMode mScriptAutoLoadMode = QVDebuggerScriptAutoLoadMode::AskToLoad;
    KQStringA mLastCommand;
    uint32 mLastStopPC = 0;
    KQStringA mTempString;
    uint32 mContinuationAddress = 0;

    kqfastvector<IQVDebuggerClient*> mClients;
    uint32 mNotificationDepth = 0;
    bool mbClientsNeedCompaction = false;

    KQStringA mPrompt;
    KQEvent<IQVDebugger, const char*> mPromptChanged;
    KQEvent<IQVDebugger, bool> mRunStateChanged;
    KQEvent<IQVDebugger, bool*> mDebuggerOpen;

    kqfastvector<IQVDebuggerActiveCommand*> mActiveCommands;
    std::unique_ptr<QVBreakpointManager> mpBreakpointManager;
    KQDelegate mHitDelegate;
    std::deque<KQStringA> mCommandQueue;  // 'e' + text: echoed; ' ' + text: silent

    IQVDebugTarget* mpCurrentTarget = nullptr;
    uint32 mCurrentTargetIndex = 0;
    kqfastvector<IQVDebugTarget*> mTargets;

    kqfunction<bool(const wchar_t*)> mScriptAutoLoadConfirmFn;
    IQVDevice* mpDebugLinkDevice = nullptr;
    // User breakpoints: the slot table, the groups' number lists (-1 for a free number) and the
    // manager index of every slot that has one.
    kqvector<UserBP> mUserBPs;
    kqvector<int> mUnnamedGroup;
    kqhashmap<KQStringA, kqvector<int>> mNamedGroups;
    kqhashmap<uint32, uint32> mUserBPByIndex;
    ModuleSourceLocator mModuleSourceLocator{*this};
    IQVDebuggerSourceLocator* mpSourceLocator = &mModuleSourceLocator;
    kqfunction<bool(const QVDebugExpEvalContext&, sint32&)> mExprReadValueFn;
    uint32 mCIOTraceBreakpoint = 0;
    uint32 mSIOTraceBreakpoint = 0;
    void SetTracingBreakpoint(uint32& index, uint32 address, bool enabled);

    struct Watch {
        uint32 mAddress = 0;
        QVDebuggerWatchMode mMode = QVDebuggerWatchMode::None;
        uint32 mTargetIndex = 0;
        QVDebugExpNode* mpExpr = nullptr;  // owned
    };
    Watch mWatches[kWatchCount];

    // Stepping: the ranges of a range step (sorted, none empty), PC, S and the kind at its start,
    // whether it has yet reached an instruction boundary and whether a call or interrupt came
    // first, and the cycle run's timer.
    kqfastvector<QVDebuggerStepRange> mStepRanges;
    uint16 mRangeStepPC = 0;
    uint8 mRangeStepS = 0;
    bool mbRangeStepInto = false;
    bool mbRangeStepFresh = false;
    bool mbRangeStepCalled = false;
    QVEvent* mpCycleRunEvent = nullptr;
    void StepTarget(int kind, QVDebugSrcMode mode, uint32 count);
    void AttachStepCondition();
    void SetupRangeStep(bool stepInto, const QVDebuggerStepRange* ranges, uint32 count, bool noAdjust);
    static uint8 CPUSourceStepCallback(QVCPUEmulator* cpu, uint16 pc, bool onCall, void* debugger);
    void NotifyBreakpointsChanged();
    kqvector<int>* FindGroup(const char* group);
    const kqvector<int>* FindGroup(const char* group) const;
    uint32 AllocUserSlot();
    // Throws "Invalid breakpoint." for a slot beyond the table or free.
    UserBP& UsedUserBreakpoint(uint32 slot);
    QVCPUStepCondition mStepCondition;
    bool mbStepConditionAttached = false;

    QVDebuggerCommandTable mCommands;
    ModuleList mModules;
    uint32 mNextModuleId = kQVDebuggerModule_FirstFree;
    LoaderLink mLoaderLink{*this};
    std::deque<KQStringA> mOnExeLoadCommands;
    std::deque<KQStringA> mOnExeRunCommands;
};

// The global object itself, for the console commands and the tests.
QVDebugger& QVGetDebuggerObject();
