// User breakpoints: the numbered, grouped breakpoints a person sets, each over one breakpoint
// manager entry, with an optional condition, a command line run when it is hit, and the trace
// point, one-shot, clear-on-reset and hidden flags. A source-line breakpoint whose file has no
// line information yet waits without a manager entry (deferred) until symbols arrive.
//
// The operations themselves are members of QVDebugger (debuggercore.h): SetBreakpoint,
// SetConditionalBreakpoint, SetSourceBreakpoint, the toggles, the queries and the clears.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>

class QVDebugExpNode;

// What SetBreakpoint takes and GetBreakpointInfo gives back.
struct QVDebuggerBreakpointInfo {
    uint32 mTargetIndex = 0;
    uint32 mNumber = 0;
    uint32 mAddress = 0;
    uint32 mLength = 0;
    bool mbBreakOnPC = false;
    bool mbBreakOnRead = false;
    bool mbBreakOnWrite = false;
    bool mbBreakOnInsn = false;
    bool mbDeferred = false;  // a source-line breakpoint still waiting for line information
    bool mbClearOnReset = false;
    bool mbOneShot = false;
    bool mbContinueExecution = false;
    QVDebugExpNode* mpCondition = nullptr;  // not owned by the record
    const char* mpCommand = nullptr;
};

// One slot of the debugger's table.
struct QVDebuggerUserBP {
    static constexpr uint32 kFree = 0xFFFFFFFF;
    static constexpr uint32 kDeferred = 0;

    uint32 mManagerIndex = kFree;
    uint32 mTargetIndex = 0;
    uint32 mModuleId = 0;  // the symbol module whose directives made it; cleared with the module
    QVDebugExpNode* mpCondition = nullptr;  // owned; null: always
    KQStringA mCommand;
    KQStringA mSourceFile;
    uint32 mSourceLine = 0;
    bool mbContinueExecution = false;  // a trace point: run the command and go on
    bool mbClearOnReset = false;
    bool mbOneShot = false;
    bool mbHidden = false;
    uint32 mNumber = 0;
    const char* mpGroup = nullptr;  // the group's name as kept by the group table; null: unnamed

    bool IsFree() const { return mManagerIndex == kFree; }
};

// Turns a source file and line into an address of a target; the symbol modules implement it.
class IQVDebuggerSourceLocator {
public:
    // The address of the line, or -1 when no module of the target has line information for it.
    virtual sint32 ResolveSourceLocation(uint32 targetIndex, const char* file, uint32 line) = 0;

protected:
    ~IQVDebuggerSourceLocator() = default;
};

// Splits a breakpoint's command text at semicolons outside double quotes. A double quote opens
// a section that ends at the next one; a backslash and a double quote open one in which a
// backslash escapes the next character. Leading blanks of each command are skipped and empty
// commands are dropped.
void QVDebuggerSplitCommands(const char* text, kqvector<KQStringA>& out);
