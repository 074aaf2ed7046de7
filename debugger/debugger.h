// The debugger as the rest of the program sees it: one global object reached through
// QVGetDebugger(), which runs console lines from its command queue on the emulation thread
// (Tick), owns the breakpoint manager and the list of debug targets, and tells its clients (the
// debugger's panes) about stops, target changes and memory changes.
#pragma once

#include <base/event.h>
#include <base/function.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/debuggerhost.h>
#include <core/enumtable.h>
#include <cpu/cpuexecstate.h>

#include <cstddef>

class IQVDebugTarget;
class IQVDebugger;
class QVSimulator;

// What clients hear through OnDebuggerEvent.
enum QVDebugEvent : uint32 {
    kQVDebugEvent_BreakpointsChanged = 0,
    kQVDebugEvent_SymbolsChanged = 1,
    kQVDebugEvent_MemoryChanged = 2,
    kQVDebugEvent_CurrentProcessChanged = 3,
    kQVDebugEvent_TargetsChanged = 4,
};

enum class QVDebuggerSymbolLoadMode : uint8 { Default = 0, Disabled = 1, Deferred = 2, Enabled = 3 };
enum class QVDebuggerScriptAutoLoadMode : uint8 { Default = 0, Disabled = 1, AskToLoad = 2, Enabled = 3 };

// Run and step at source-line level (Source), at instruction level (Disasm), or as set (Same).
enum class QVDebugSrcMode : uint8 { Same = 0, Disasm = 1, Source = 2 };

struct QVDebuggerSystemState {
    uint16 mInsnPC = 0;  // the PC of the current instruction
    uint16 mPC = 0;
    uint8 mPCBank = 0;
    uint8 mDisasmMode = 0;
    QVCPUExecState mExecState{};
    uint32 mPCModuleId = 0;  // the source line at the PC; 0: none
    uint16 mPCFileId = 0;
    uint16 mPCLine = 0;
    uint32 mFramePC = 0;
    bool mbRunning = false;
    uint32 mCycle = 0;  // the machine's scheduler
    IQVDebugTarget* mpDebugTarget = nullptr;
};

class IQVDebuggerClient {
public:
    virtual void OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) = 0;
    virtual void OnDebuggerEvent(QVDebugEvent event) = 0;

protected:
    ~IQVDebuggerClient() = default;
};

// A console command that takes the following lines itself (the line assembler, a trace that
// runs on its own). While one is on the stack every console line goes to it.
class IQVDebuggerActiveCommand : public IKQRefCount {
public:
    // True while the command works without input: Tick then calls ProcessSubCommand(null).
    virtual bool IsBusy() const = 0;
    virtual const char* GetPrompt() = 0;
    virtual void BeginCommand(IQVDebugger* debugger) = 0;
    virtual void EndCommand() = 0;
    // False when the command is finished.
    virtual bool ProcessSubCommand(const char* line) = 0;

    virtual ~IQVDebuggerActiveCommand() = default;
};

// The words after the command word, for a command function.
class QVDebuggerCmdParser {
public:
    QVDebuggerCmdParser(int argc, const char* const* argv);

    // Removes and returns the first word left; null when none is.
    const char* GetNextArgument();
    int GetArgumentCount() const { return (int)mArgs.size(); }
    const char* const* GetArguments() const { return mArgs.data(); }
    // Removes the word at the index, keeping the order of the others.
    void RemoveArgument(int index) { mArgs.erase(mArgs.begin() + index); }

    // The end marker (called with 0): throws "Extraneous argument: %s" while a word is left.
    QVDebuggerCmdParser& operator>>(int);

private:
    kqfastvector<const char*> mArgs;
};

using QVDebuggerCmdFn = void (*)(QVDebuggerCmdParser&);

struct QVDebuggerCmdDef {
    const char* mpName;
    QVDebuggerCmdFn mpFn;
};

class IQVDebugger {
public:
    virtual bool IsRunning() const = 0;
    virtual bool AreCommandsQueued() const = 0;
    virtual const char* GetTempString() const = 0;
    virtual void SetTempString(const char* s) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual QVDebuggerScriptAutoLoadMode GetScriptAutoLoadMode() const = 0;
    virtual void SetScriptAutoLoadMode(QVDebuggerScriptAutoLoadMode mode) = 0;
    // Asked before a debugger script found beside an image runs; true lets it run.
    virtual void SetScriptAutoLoadConfirmFn(kqfunction<bool(const wchar_t* path)> fn) = 0;
    virtual bool GetDebugLinkEnabled() const = 0;
    virtual void SetDebugLinkEnabled(bool enabled) = 0;
    virtual void ShowBannerOnce() = 0;
    // True when it did work and wants another call in the same frame.
    virtual bool Tick() = 0;
    virtual void Break() = 0;
    virtual void Stop() = 0;
    virtual void Run(QVDebugSrcMode mode) = 0;
    virtual void RunTraced() = 0;

    virtual uint16 GetPC() const = 0;
    virtual void SetPC(uint16 pc) = 0;
    virtual uint32 GetExtPC() const = 0;
    virtual uint16 GetFramePC() const = 0;
    virtual void SetFramePC(uint16 pc) = 0;
    virtual uint32 GetFrameExtPC() const = 0;
    virtual void SetFrameExtPC(uint32 pc) = 0;

    virtual bool IsBreakOnEXERunAddrEnabled() const = 0;
    virtual void SetBreakOnEXERunAddrEnabled(bool enabled) = 0;
    virtual void AddClient(IQVDebuggerClient* client, bool requestUpdate) = 0;
    virtual void RemoveClient(IQVDebuggerClient* client) = 0;
    virtual void RequestClientUpdate(IQVDebuggerClient* client) = 0;
    virtual void SetAutoLoadSystemSymbols(bool enabled) = 0;
    virtual bool IsAutoLoadSystemSymbolsEnabled() const = 0;
    virtual QVDebuggerSymbolLoadMode GetSymbolLoadMode(bool whenEnabled) const = 0;
    virtual void SetSymbolLoadMode(bool whenEnabled, QVDebuggerSymbolLoadMode mode) = 0;
    virtual bool IsSymbolLoadingEnabled() const = 0;

    virtual void StartActiveCommand(IQVDebuggerActiveCommand* command) = 0;
    virtual void DefineCommands(const QVDebuggerCmdDef* defs, size_t count) = 0;
    virtual bool IsCommandAliasPresent(const char* name) const = 0;
    virtual const char* GetCommandAlias(const char* name, const char* pattern) const = 0;
    // With a command: defines (pattern null: the one catch-all entry); without: removes.
    virtual void SetCommandAlias(const char* name, const char* pattern, const char* command) = 0;
    virtual void ListCommandAliases() = 0;
    virtual void ClearCommandAliases() = 0;

    // Queued at the front, in file order; throws when the file cannot be read.
    virtual void QueueBatchFile(const wchar_t* path) = 0;
    virtual void QueueAutoLoadBatchFile(const wchar_t* path) = 0;
    virtual void QueueCommand(const char* command, bool echo) = 0;
    virtual void QueueCommandFront(const char* command, bool echo) = 0;

    virtual void WriteMemoryCPU(uint16 address, const void* data, uint32 length) = 0;
    // Keeps the address space tag of the top four bits; the offset wraps at 16 MB.
    virtual void WriteGlobalMemory(uint32 address, const void* data, uint32 length) = 0;

    virtual const char* GetPrompt() const = 0;
    virtual KQEvent<IQVDebugger, const char*>& OnPromptChanged() = 0;
    virtual bool SetTarget(uint32 index) = 0;
    virtual uint32 GetTargetIndex() const = 0;
    virtual IQVDebugTarget* GetTarget() const = 0;
    virtual void GetTargetList(kqfastvector<IQVDebugTarget*>& targets) = 0;
    virtual KQEvent<IQVDebugger, bool>& OnRunStateChanged() = 0;
    // The flag starts true; a handler that clears it keeps the debugger closed.
    virtual KQEvent<IQVDebugger, bool*>& OnDebuggerOpen() = 0;

protected:
    ~IQVDebugger() = default;
};

// Valid for the whole process, also before QVInitDebugger.
IQVDebugger* QVGetDebugger();
void QVInitDebugger(QVSimulator& sim);
void QVShutdownDebugger();

// Whether the command table holds a command of exactly this name.
bool QVDebuggerIsCommandDefined(const char* name);

// Splits a console line at spaces. A word opening with a double quote (or with a backslash and
// a double quote, which turns on escapes) runs to the next double quote and keeps both quotes;
// an unclosed one is closed at the end. Answers the word count; argv ends with a null.
int QVDebuggerParseArgv(const char* line, kqfastvector<char>& buffer, kqfastvector<const char*>& argv);
// Appends the words so that QVDebuggerParseArgv gives them back.
void QVDebuggerSerializeArgv(KQStringA& out, int argc, const char* const* argv);

// Runs one console line: echoed with the prompt when echo is set.
void QVConsoleExecuteCommand(const char* line, bool echo);
// A line the user entered in the console: queued at the end, to run echoed.
void QVConsoleQueueCommand(const char* line);
// The target command: "~" lists the targets, "~<n>s" switches to one.
void QVConsoleCmdTarget(const char* word, int argc, const char* const* argv);
// The expression evaluator behind the "?" command; null leaves "?" unrecognized.
void QVConsoleSetEvaluator(void (*evaluate)(const char* expression));

// The settings' names of the two load modes: "default", "disabled", "deferred", "enabled" and
// "default", "disabled", "asktoload", "enabled".
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVDebuggerSymbolLoadMode>();
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVDebuggerScriptAutoLoadMode>();
