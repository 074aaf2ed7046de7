// Named commands: the one registry that menus, key bindings and scripts run actions through.
// Records live in static tables; the registry keeps pointers to them in a 257-bucket hash table
// (FNV-1 of the name), pushing each new record at the head of its chain, so that a later record
// of the same name shadows the earlier one. Names compare exactly (case matters).
#pragma once

#include <base/allocator.h>
#include <base/function.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>

class QVUICommandContext;
class QVUICommandManager;

struct QVUICommand {
    const char* mpName;
    // Takes no argument, or a QVUICommandContext* when mbExecuteWithContext is set.
    void (*mpExecute)();
    bool mbExecuteWithContext;
    bool (*mpTest)();  // availability; null = always available
    void (*mpReserved1)();
    void (*mpReserved2)();
};

// One registered command as the key-binding loader sees it.
struct KQAccelToCommandEntry {
    uint32 mId;
    const char* mpName;
};

using QVUICommandCompletion = kqfunction<void(const QVUICommand*, kqvector_view<const KQStringW>)>;

struct QVUICommandOptions {
    bool mbQuiet = false;  // the caller reports failures itself
    QVUICommandCompletion mCompletion;
    kqfastvector<KQStringSpanW> mInputArgs;
};

// Per-run state. The registry holds one reference; a command that finishes after its execute
// function returned takes another and calls MarkCompleted.
class QVUICommandContext : public kqrefcount {
public:
    int GetRefCount() const { return __atomic_load_n(&mRefCount, __ATOMIC_ACQUIRE); }

    bool GetArg(size_t index, KQStringW& out) const;
    void SetArg(size_t index, const wchar_t* text);
    void MarkCompleted(bool succeeded);

    bool IsCompleted() const { return mbCompleted; }
    bool IsFailed() const { return mbFailed; }
    QVUICommandManager* GetManager() const { return mpManager; }
    const QVUICommand* GetCommand() const { return mpCommand; }

    // Output arguments are stored only while this is on (commands switch it on themselves).
    void SetOutputRecording(bool on) { mbOutputRecording = on; }

private:
    friend class QVUICommandManager;

    void Finish(bool succeeded);

    bool mbQuiet = false;
    QVUICommandCompletion mCompletion;
    QVUICommandManager* mpManager = nullptr;
    const QVUICommand* mpCommand = nullptr;
    bool mbOutputRecording = false;
    bool mbCompleted = false;
    bool mbFailed = false;
    kqvector<KQStringW> mInputArgs;
    kqvector<KQStringW> mOutputArgs;
};

class QVUICommandManager {
public:
    static constexpr uint32 kBucketCount = 257;

    QVUICommandManager();
    ~QVUICommandManager();
    QVUICommandManager(const QVUICommandManager&) = delete;
    QVUICommandManager& operator=(const QVUICommandManager&) = delete;

    void RegisterCommand(const QVUICommand* command);
    void RegisterCommands(const QVUICommand* table, size_t count);

    const QVUICommand* GetCommand(const char* name) const;

    bool ExecuteCommand(const char* name, const QVUICommandOptions& options);
    bool ExecuteCommand(const QVUICommand& command, const QVUICommandOptions& options);
    // False only when the command threw a KQException; true also for a refused or unknown
    // command. Any other exception ends the program.
    bool ExecuteCommandNT(const QVUICommand& command, const QVUICommandOptions& options) noexcept;
    bool ExecuteCommandNT(const char* name, const QVUICommandOptions& options) noexcept;

    void ListCommands(kqfastvector<KQAccelToCommandEntry>& out) const;

    // The context of the latest run (null before the first one).
    QVUICommandContext* GetCurrentContext() const { return mpContext; }

private:
    struct Node {
        Node* mpNext;
        uint32 mHash;
        const QVUICommand* mpCommand;
    };

    KQLinearAllocator mNodeAllocator{4096};
    QVUICommandContext* mpContext = nullptr;
    Node* mpBuckets[kBucketCount] = {};
};

QVUICommandManager* QVUIGetCommandManager();

// Runs a command by name and prints "[error] Command failed or not registered: <name>" to
// standard error when it is unknown or fails, unless the options are quiet.
void QVUIExecuteCommandStringAndShowErrors(const char* name, const QVUICommandOptions* options);
