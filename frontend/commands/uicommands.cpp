/*
 * Looks commands up by name and runs them through a reference-counted context, which the manager
 * reuses for the next run unless a command still holds it. Execution finds the record, resets the
 * context, asks the availability test and calls the function. The completion callback fires when
 * the function returns or throws, or later through MarkCompleted if the command kept a reference;
 * the reference count tells these cases apart.
 */
#include <frontend/commands/uicommands.h>

#include <base/exception.h>
#include <base/hash.h>

#include <cstdio>
#include <cstring>
#include <exception>

bool QVUICommandContext::GetArg(size_t index, KQStringW& out) const {
    out.clear();
    if (index >= mInputArgs.size())
        return false;
    out = mInputArgs[index];
    return true;
}

void QVUICommandContext::SetArg(size_t index, const wchar_t* text) {
    if (!mbOutputRecording)
        return;
    // Indexes may arrive out of order: writing index 2 first makes slots 0 and 1 empty strings. A
    // null text is stored as empty.
    while (mOutputArgs.size() <= index)
        mOutputArgs.push_back(KQStringW());
    mOutputArgs[index] = text ? text : L"";
}

void QVUICommandContext::MarkCompleted(bool succeeded) {
    // A second report for the same run is ignored, so whichever comes first decides the result.
    if (!mbCompleted)
        Finish(succeeded);
}

void QVUICommandContext::Finish(bool succeeded) {
    mbCompleted = true;
    mbFailed = !succeeded;
    if (!mCompletion)
        return;
    if (succeeded)
        mCompletion(mpCommand, kqvector_view<const KQStringW>(mOutputArgs.data(), mOutputArgs.size()));
    else
        mCompletion(nullptr, kqvector_view<const KQStringW>());
}

QVUICommandManager::QVUICommandManager() = default;

QVUICommandManager::~QVUICommandManager() {
    if (mpContext) {
        // A command may still hold this context, so its way back to the manager is cut before the
        // manager's reference goes.
        mpContext->mpManager = nullptr;
        mpContext->Release();
        mpContext = nullptr;
    }
}

void QVUICommandManager::RegisterCommand(const QVUICommand* command) {
    const uint32 hash = KQHashString32(command->mpName);
    Node* node = mNodeAllocator.Allocate<Node>();
    Node*& head = mpBuckets[hash % kBucketCount];
    node->mpNext = head;
    node->mHash = hash;
    // Only the pointer is kept, so the record must stay alive as long as the manager uses it.
    node->mpCommand = command;
    head = node;
}

void QVUICommandManager::RegisterCommands(const QVUICommand* table, size_t count) {
    for (size_t i = 0; i < count; ++i)
        RegisterCommand(&table[i]);
}

const QVUICommand* QVUICommandManager::GetCommand(const char* name) const {
    const uint32 hash = KQHashString32(name);
    for (const Node* node = mpBuckets[hash % kBucketCount]; node; node = node->mpNext) {
        if (node->mHash == hash && !strcmp(node->mpCommand->mpName, name))
            return node->mpCommand;
    }
    return nullptr;
}

bool QVUICommandManager::ExecuteCommand(const char* name, const QVUICommandOptions& options) {
    const QVUICommand* command = GetCommand(name);
    return command && ExecuteCommand(*command, options);
}

bool QVUICommandManager::ExecuteCommand(const QVUICommand& command, const QVUICommandOptions& options) {
    // A context that a previous command still holds is abandoned: that command finishes
    // against a context nobody reports for any more.
    if (mpContext && mpContext->GetRefCount() >= 2) {
        // A count of 2 or more means somebody besides the manager holds the context. An unfinished
        // run is marked failed directly, without Finish, so its completion is not called and a
        // later MarkCompleted does nothing.
        QVUICommandContext* old = mpContext;
        if (!old->mbCompleted) {
            old->mbCompleted = true;
            old->mbFailed = true;
        }
        old->mpManager = nullptr;
        mpContext = nullptr;
        old->Release();
    }
    if (!mpContext) {
        mpContext = new QVUICommandContext;
        mpContext->AddRef();
        mpContext->mpManager = this;
    }

    QVUICommandContext& ctx = *mpContext;
    ctx.mbQuiet = options.mbQuiet;
    ctx.mCompletion = options.mCompletion;
    ctx.mInputArgs.clear();
    for (const KQStringSpanW& arg : options.mInputArgs)
        ctx.mInputArgs.push_back(KQStringW(arg));
    ctx.mbCompleted = false;
    ctx.mbFailed = false;

    // A refusal returns before the command is recorded and without calling the completion.
    if (command.mpTest && !command.mpTest())
        return false;

    ctx.mpCommand = &command;
    ctx.mbOutputRecording = false;
    ctx.mOutputArgs.clear();
    // Taken before the call for comparison afterwards: if the count goes from 1 to 2, the command
    // kept the context and finishes it through MarkCompleted; if it stays at 1, the run ends on
    // return.
    const int refCount = ctx.GetRefCount();

    try {
        if (command.mbExecuteWithContext)
            reinterpret_cast<void (*)(QVUICommandContext*)>(command.mpExecute)(&ctx);
        else
            command.mpExecute();
    } catch (...) {
        if (mpContext && !mpContext->mbCompleted)
            mpContext->Finish(false);
        throw;
    }

    if (mpContext && mpContext->GetRefCount() == refCount && !mpContext->mbCompleted)
        mpContext->Finish(true);
    return true;
}

bool QVUICommandManager::ExecuteCommandNT(const QVUICommand& command, const QVUICommandOptions& options) noexcept {
    try {
        ExecuteCommand(command, options);
    } catch (const KQException&) {
        return false;
    }
    return true;
}

bool QVUICommandManager::ExecuteCommandNT(const char* name, const QVUICommandOptions& options) noexcept {
    const QVUICommand* command = GetCommand(name);
    return !command || ExecuteCommandNT(*command, options);
}

void QVUICommandManager::ListCommands(kqfastvector<KQAccelToCommandEntry>& out) const {
    for (const Node* head : mpBuckets) {
        // Shadowed records are listed too, newest first within their bucket, so a name can appear
        // twice.
        for (const Node* node = head; node; node = node->mpNext)
            out.push_back(KQAccelToCommandEntry{0, node->mpCommand->mpName});
    }
}

QVUICommandManager* QVUIGetCommandManager() {
    static QVUICommandManager s_manager;
    return &s_manager;
}

void QVUIExecuteCommandStringAndShowErrors(const char* name, const QVUICommandOptions* options) {
    if (!name || !*name)
        return;
    QVUICommandManager& manager = *QVUIGetCommandManager();
    const QVUICommand* command = manager.GetCommand(name);
    bool ok = false;
    if (command) {
        const QVUICommandOptions defaults;
        // A command refused by its test counts as success here and prints nothing.
        ok = manager.ExecuteCommandNT(*command, options ? *options : defaults);
    }
    if (!ok && (!options || !options->mbQuiet))
        fprintf(stderr, "[error] Command failed or not registered: %s\n", name);
}
