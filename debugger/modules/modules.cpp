// The debugger's module list: symbol files, the built-in symbol sets and the custom modules,
// loading them now or later, and the breakpoints their directives become.
#include <debugger/debuggercore.h>

#include <base/exception.h>
#include <base/path.h>
#include <base/text.h>
#include <base/vfs.h>
#include <base/vfspath.h>
#include <cpu/cpuconsole.h>
#include <debugger/breakpointmanager.h>
#include <debugger/control/userbreakpoints.h>
#include <debugger/modules/directivecommands.h>
#include <debugger/symbolsbuiltin.h>
#include <debugger/symfile.h>
#include <machine/machineconfig.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace debuggermodules {

// One built-in symbol set: the name LoadSymbols accepts in place of a path, its fixed module id,
// and a title and factory for each of the two machine kinds.
struct BuiltinSet {
    const wchar_t* mpName;
    uint32 mId;
    const char* mpShortName;
    const char* mpTitle;
    const char* mpTitle5200;
    void (*mpCreate)(IQVSymbolStore**);
    void (*mpCreate5200)(IQVSymbolStore**);
};

constexpr BuiltinSet kBuiltinSets[] = {
    {L"kernel", kQVDebuggerModule_Kernel, "kernel", "Kernel ROM", "Kernel ROM", QVCreateDefaultKernelSymbolStore,
     QVCreateDefaultKernelSymbolStore},
    {L"mathpack", kQVDebuggerModule_MathPack, "mathpack", "Math Pack", "Math Pack",
     QVCreateDefaultMathPackSymbolStore, QVCreateDefaultMathPackSymbolStore},
    {L"kerneldb", kQVDebuggerModule_KernelDB, "kerneldb", "Kernel Database (800)", "Kernel Database (5200)",
     QVCreateDefaultVariableSymbolStore, QVCreateDefaultVariableSymbolStore5200},
    {L"hardware", kQVDebuggerModule_Hardware, "hardware", "Hardware (800)", "Hardware (5200)",
     QVCreateDefaultHardwareSymbolStore, QVCreateDefault5200HardwareSymbolStore},
};

// Takes over the one reference a factory or reader hands out.
kqrefptr<IQVSymbolStore> Adopt(IQVSymbolStore* raw) {
    // The smart pointer takes a reference of its own, so the one received from the factory has to
    // be given back; otherwise the store would never be freed. Null passes through as null.
    kqrefptr<IQVSymbolStore> store(raw);
    if (raw)
        raw->Release();
    return store;
}

kqrefptr<IQVSymbolStore> ReadSymbolFile(const wchar_t* path) {
    IQVSymbolStore* raw = nullptr;
    QVLoadSymbols(path, &raw);
    return Adopt(raw);
}

// A new custom store with its range set.
kqrefptr<IQVSymbolStore> NewCustomStore(uint32 base, uint32 size, IQVCustomSymbolStore*& custom) {
    IQVCustomSymbolStore* raw = nullptr;
    QVCreateCustomSymbolStore(&raw);
    raw->Init(base, size);
    // custom is a plain second pointer to the same object. It stays valid only as long as the
    // returned reference, or a copy of it, is held.
    custom = raw;
    return Adopt(raw);
}

KQStringA U8(const KQStringW& s) { return KQTextWToU8(KQStringSpanW(s.c_str(), s.size())); }

// The file name after the last path separator, narrowed.
KQStringA FileNameOnly(const wchar_t* path) {
    // Both kinds of separator count: "C:\src/a.s" gives "a.s". A path that ends in a separator
    // gives an empty name.
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/')
            name = p + 1;
    return KQTextWToA(KQStringSpanW(name));
}

}  // namespace debuggermodules

// ---- the list -------------------------------------------------------------------------------

QVDebuggerModule* QVDebugger::FindModule(uint32 id) {
    // Id 0 stands for "no module" throughout and never matches.
    if (!id)
        return nullptr;
    for (QVDebuggerModule& m : mModules)
        if (m.mId == id)
            return &m;
    return nullptr;
}

QVDebugger::ModuleList::iterator QVDebugger::InsertModule(QVDebuggerModule&& module) {
    // The hardware registers come first in every search.
    const bool front = module.mId == kQVDebuggerModule_Hardware;
    // LookupSymbolOfModules and ResolveSymbol favour the earlier module when several fit equally
    // well, so the place in this list decides which name is shown.
    return mModules.insert(front ? mModules.begin() : mModules.end(), std::move(module));
}

uint32 QVDebugger::AddModule(uint32 targetId, uint32 base, uint32 size, IQVSymbolStore* store, const char* name,
                             const wchar_t* path) {
    QVDebuggerModule m;
    // Ids from this counter are not handed out again, so an id held after its module was removed
    // finds nothing rather than a different module.
    m.mId = mNextModuleId++;
    m.mTargetId = targetId;
    m.mBase = base;
    m.mSize = size;
    m.mpStore = store;
    m.mName = name ? name : "";
    m.mPath = path ? path : L"";
    return InsertModule(std::move(m))->mId;
}

void QVDebugger::RemoveModule(uint32 base, uint32 size, IQVSymbolStore* store) {
    for (auto it = mModules.begin(); it != mModules.end(); ++it) {
        // A null store matches on the range alone. Only the first match is removed.
        if (it->mBase == base && it->mSize == size && (!store || it->mpStore.get() == store)) {
            mModules.erase(it);
            return;
        }
    }
}

void QVDebugger::UnloadSymbols(uint32 id) {
    QVDebuggerModule* m = FindModule(id);
    if (!m)
        return;
    // Directive breakpoints are tied to the module by its id alone and would outlive it if they
    // were not cleared here. An unknown id has returned above, which lets the loaders call this
    // without checking first.
    ClearDirectiveBreakpoints(id);
    mModules.remove_if([id](const QVDebuggerModule& x) { return x.mId == id; });
    mbModulesChanged = true;
}

void QVDebugger::ClearSymbolDirectives(uint32 id) { ClearDirectiveBreakpoints(id); }

void QVDebugger::GetModuleIds(kqfastvector<uint32>& ids) const {
    for (const QVDebuggerModule& m : mModules)
        ids.push_back(m.mId);
}

const QVDebuggerModule* QVDebugger::GetModuleById(uint32 id) const { return FindModule(id); }

const char* QVDebugger::GetModuleShortName(uint32 id) const {
    const QVDebuggerModule* m = FindModule(id);
    // Null means that the id is unknown; a module without a short name gives an empty string.
    return m ? m->mShortName.c_str() : nullptr;
}

uint32 QVDebugger::GetModuleTargetId(uint32 id) const {
    const QVDebuggerModule* m = FindModule(id);
    // Target 0 is also the answer for an unknown id.
    return m ? m->mTargetId : 0;
}

uint32 QVDebugger::GetCustomModuleIdByShortName(const char* shortName) const {
    // Compares without regard to case and looks at all modules, not just custom ones. The first
    // match counts, and 0 means none.
    for (const QVDebuggerModule& m : mModules)
        if (!strcasecmp(m.mShortName.c_str(), shortName))
            return m.mId;
    return 0;
}

bool QVDebugger::HasDeferredModules() const {
    return std::any_of(mModules.begin(), mModules.end(), [](const QVDebuggerModule& m) { return m.mbDeferred; });
}

void QVDebugger::ListModules() const {
    // Sorts pointers rather than the modules, because the order of mModules is the lookup order
    // and must not change for a listing.
    kqfastvector<const QVDebuggerModule*> sorted;
    for (const QVDebuggerModule& m : mModules)
        sorted.push_back(&m);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->mId < b->mId; });
    for (const QVDebuggerModule* m : sorted) {
        const char* dirty = m->mbDirty ? "*" : "";
        if (m->mbDeferred) {
            QVConsolePrintfImpl("%3d) ~%u | (symbol load deferred)           %-20s %s%s\n", (int)m->mId, m->mTargetId,
                                m->mShortName.c_str(), m->mName.c_str(), dirty);
            continue;
        }
        char range[32];
        // The end is inclusive: base 0xD000 with size 0x800 prints as D000-D7FF.
        snprintf(range, sizeof range, "%04X-%04X", m->mBase, m->mBase + m->mSize - 1);
        QVConsolePrintfImpl("%3d) ~%u | %-13s  %-16s  %-20s %s%s\n", (int)m->mId, m->mTargetId, range,
                            m->mpStore ? "(symbols loaded)" : "(no symbols)", m->mShortName.c_str(), m->mName.c_str(),
                            dirty);
    }
}

// ---- loading --------------------------------------------------------------------------------

void QVDebugger::LoadSystemSymbols() {
    if (!mbAutoLoadSystemSymbols)
        return;
    for (const wchar_t* name : {L"kernel", L"mathpack", L"kerneldb", L"hardware"}) {
        // Each set has its own try block, so one that fails does not keep the later ones from
        // loading.
        try {
            LoadSymbols(name, false, nullptr, false);
        } catch (const KQException&) {
        }
    }
}

// Takes one of three paths: a built-in set by exact name, a symbol file read now, or a file only
// noted for later. Built-in names are checked first, so they are loaded at once even while symbol
// loading is deferred. The result is the id of the new module.
uint32 QVDebugger::LoadSymbols(const wchar_t* path, bool processDirectives, const uint32* targetId,
                               bool loadImmediately) {
    namespace dm = debuggermodules;
    for (const dm::BuiltinSet& set : dm::kBuiltinSets) {
        if (wcscmp(path, set.mpName))
            continue;
        // A built-in set has a fixed id, so the previous copy must go before the new one is
        // inserted; two modules with one id would confuse FindModule.
        UnloadSymbols(set.mId);
        // Without a simulator the non-5200 variant is used.
        const bool is5200 = mpSim && mpSim->GetHardwareMode() == kQVHardwareMode_5200;
        IQVSymbolStore* raw = nullptr;
        (is5200 ? set.mpCreate5200 : set.mpCreate)(&raw);
        QVDebuggerModule m;
        m.mId = set.mId;
        m.mpStore = dm::Adopt(raw);
        m.mBase = m.mpStore->GetDefaultBase();
        m.mSize = m.mpStore->GetDefaultSize();
        m.mShortName = set.mpShortName;
        m.mName = is5200 ? set.mpTitle5200 : set.mpTitle;
        // Marks the directives as done, so ProcessSymbolDirectives passes over built-in sets.
        m.mbDirectivesProcessed = true;
        InsertModule(std::move(m));
        mbModulesChanged = true;
        return set.mId;
    }

    // File paths are made absolute because deferred loading and ReloadModules open them again
    // later, when the current directory may be another one. Other paths are kept as given.
    const KQStringW modulePath = QVVFSIsFilePath(path) ? KQGetFullPath(path) : KQStringW(path);
    const KQStringA name = KQTextWToA(KQStringSpanW(path));
    // Null selects the current target, not target 0.
    const uint32 target = targetId ? *targetId : mCurrentTargetIndex;

    if (loadImmediately || !mbSymbolLoadingDeferred) {
        kqrefptr<IQVSymbolStore> store = dm::ReadSymbolFile(path);
        const uint32 id = AddModule(target, store->GetDefaultBase(), store->GetDefaultSize(), store.get(),
                                    name.c_str(), modulePath.c_str());
        mbModulesChanged = true;
        if (processDirectives)
            ProcessSymbolDirectives(id);
        // Breakpoints set on source lines before this file was known may find their address now.
        ResolveDeferredBreakpoints();
        return id;
    }

    // Deferred: only that the file opens is proven now.
    QVVFSFileView* view = nullptr;
    QVVFSOpenFileView(path, false, &view);
    if (view)
        view->Release();
    // Base and size 0 keep the placeholder out of address lookups: Covers tests address - 0 < 0 on
    // unsigned values, which is never true.
    const uint32 id = AddModule(target, 0, 0, nullptr, name.c_str(), modulePath.c_str());
    FindModule(id)->mbDeferred = true;
    mbModulesChanged = true;
    return id;
}

void QVDebugger::LoadModuleFile(QVDebuggerModule& m) {
    // Cleared before the file is read, so a file that fails is not tried again by
    // LoadAllDeferredSymbols; the module then stays listed without symbols.
    m.mbDeferred = false;
    m.mpStore = nullptr;
    m.mpCustomStore = nullptr;
    // The ids belong to the old store's file table and would mean other files in the new one.
    m.mUnopenableFiles.clear();
    m.mpStore = debuggermodules::ReadSymbolFile(m.mPath.c_str());
    m.mBase = m.mpStore->GetDefaultBase();
    m.mSize = m.mpStore->GetDefaultSize();
    m.mbDirectivesProcessed = false;
}

void QVDebugger::LoadDeferredSymbols(uint32 id) {
    QVDebuggerModule* m = FindModule(id);
    if (!m || !m->mbDeferred)
        return;
    LoadModuleFile(*m);
    ResolveDeferredBreakpoints();
    NotifyEvent(kQVDebugEvent_SymbolsChanged);
}

void QVDebugger::LoadAllDeferredSymbols() {
    // Directives wait until every deferred file has been tried, so assert expressions are parsed
    // against the complete module list. A file that fails is reported and the rest still load.
    kqfastvector<uint32> loaded;
    for (QVDebuggerModule& m : mModules) {
        if (!m.mbDeferred)
            continue;
        try {
            LoadModuleFile(m);
            QVConsolePrintfImpl("Loaded: %s\n", debuggermodules::U8(m.mPath).c_str());
            loaded.push_back(m.mId);
        } catch (const KQException& e) {
            QVConsolePrintfImpl("Failed: %s (%s)\n", debuggermodules::U8(m.mPath).c_str(), e.c_str());
        }
    }
    if (loaded.empty())
        return;
    for (uint32 id : loaded)
        ProcessSymbolDirectives(id);
    ResolveDeferredBreakpoints();
    NotifyEvent(kQVDebugEvent_SymbolsChanged);
}

void QVDebugger::ReloadModules() {
    for (QVDebuggerModule& m : mModules) {
        // Built-in and custom modules have no path, and so nothing to read again.
        if (m.mPath.empty())
            continue;
        kqrefptr<IQVSymbolStore> store;
        try {
            // The new store is read before anything in the module changes. If that throws, the
            // module keeps its old symbols and its directive breakpoints.
            store = debuggermodules::ReadSymbolFile(m.mPath.c_str());
        } catch (const KQException& e) {
            QVConsolePrintfImpl("Unable to reload symbols from %s: %s.\n", debuggermodules::U8(m.mPath).c_str(),
                                e.c_str());
            continue;
        }
        // The new file's directives are added below; without this the old breakpoints would remain
        // beside them.
        ClearDirectiveBreakpoints(m.mId);
        // A module still waiting for its first load has no range of its own yet.
        if (m.mbDeferred) {
            m.mBase = store->GetDefaultBase();
            m.mSize = store->GetDefaultSize();
        }
        m.mbDeferred = false;
        // Without the reset, ProcessSymbolDirectives would return at once and the reloaded
        // directives would be lost.
        m.mbDirectivesProcessed = false;
        m.mpStore = std::move(store);
        // This pointer referred to the store just replaced, which may be gone by now.
        m.mpCustomStore = nullptr;
        m.mUnopenableFiles.clear();
        ProcessSymbolDirectives(m.mId);
        QVConsolePrintfImpl("Reloaded symbols: %s\n", debuggermodules::U8(m.mPath).c_str());
    }
    ResolveDeferredBreakpoints();
    NotifyEvent(kQVDebugEvent_SymbolsChanged);
}

uint32 QVDebugger::LoaderLink::LoadSymbols(const std::wstring& path) {
    // Directives are not processed here, the current target is used, and the file may be deferred
    // if that setting is on.
    return mDebugger.LoadSymbols(path.c_str(), false, nullptr, false);
}

void QVDebugger::LoaderLink::QueueAutoLoadBatchFile(const std::wstring& path) {
    mDebugger.QueueAutoLoadBatchFile(path.c_str());
}

void QVDebugger::ResolveDeferredBreakpoints() {
    if (!mpBreakpointManager || !mpSourceLocator)
        return;
    bool resolved = false;
    for (size_t i = 0; i < mUserBPs.size(); ++i) {
        UserBP& bp = mUserBPs[i];
        // Picks the breakpoints that name a source line but have no address yet.
        if (bp.mManagerIndex != UserBP::kDeferred || bp.mSourceFile.empty())
            continue;
        // The line of the breakpoint's own target, which need not be the current one.
        const sint32 address =
            mpSourceLocator->ResolveSourceLocation(bp.mTargetIndex, bp.mSourceFile.c_str(), bp.mSourceLine);
        // Not found this time: the breakpoint stays deferred and is tried again after the next
        // load.
        if (address < 0)
            continue;
        bp.mManagerIndex = mpBreakpointManager->SetAtPC(bp.mTargetIndex, (uint32)address);
        // Maps the manager's index back to the slot. The two entries must be set together, or a
        // hit could not be traced to its user breakpoint.
        mUserBPByIndex[bp.mManagerIndex] = (uint32)i;
        resolved = true;
    }
    // One notification covers all breakpoints resolved in this pass.
    if (resolved)
        NotifyBreakpointsChanged();
}

// ---- directives -----------------------------------------------------------------------------

void QVDebugger::ProcessSymbolDirectives(uint32 id) {
    QVDebuggerModule* m = FindModule(id);
    if (!m || m->mbDirectivesProcessed)
        return;
    // Set before the work starts, so a second call adds no duplicate breakpoints. Loading or
    // reloading a file clears it again.
    m->mbDirectivesProcessed = true;
    IQVSymbolStore* store = m->mpStore.get();
    if (!store)
        return;

    for (uint32 i = 0, n = store->GetDirectiveCount(); i < n; ++i) {
        QVSymbolDirectiveInfo d{};
        store->GetDirective(i, d);
        const char* arg = d.mpArguments ? d.mpArguments : "";
        const uint32 address = m->mBase + d.mOffset;

        if (d.mType == QVSymbolDirectiveType::Trace) {
            // A trace has no condition and lets execution go on after its command.
            AddDirectiveBreakpoint(id, address, nullptr, QVDebuggerMakeTraceCommand(arg).c_str(), true);
        } else if (d.mType == QVSymbolDirectiveType::Assert) {
            QVDebugExpNode* condition = nullptr;
            try {
                // The breakpoint has to fire when the assertion fails, hence the inversion: for "a
                // == 1" it triggers while a is not 1.
                condition = QVDebuggerInvertExpression(QVDebuggerParseExpression(arg, this, mExprOpts, nullptr));
            } catch (const QVDebuggerExprParseException&) {
                QVConsolePrintfImpl("Invalid assert directive expression: %s\n", arg);
                // Skips this directive only; the ones after it are still handled.
                continue;
            }
            // Only a warning: the breakpoint is added all the same.
            if (condition->mType == QVDebugExpNodeType::Const)
                QVConsolePrintfImpl("Warning: ##ASSERT expression is a constant: %s\n", arg);

            KQStringA fileName;
            QVSourceLineInfo line{};
            // Without a line or a file name, fileName stays empty and the message leaves out the
            // place.
            if (store->GetLineForOffset(d.mOffset, false, line))
                if (const wchar_t* file = store->GetFileName(line.mFileId))
                    fileName = debuggermodules::FileNameOnly(file);
            const KQStringA cmd = QVDebuggerMakeAssertCommand(address, fileName.c_str(), line.mLine, arg);
            // Ownership of the condition passes to the callee, which stops execution on a hit
            // because the last argument is false.
            AddDirectiveBreakpoint(id, address, condition, cmd.c_str(), false);
        }
    }
}

void QVDebugger::AddDirectiveBreakpoint(uint32 moduleId, uint32 address, QVDebugExpNode* condition,
                                        const char* command, bool continueExecution) {
    // Frees the condition if there is no breakpoint manager; otherwise release() hands it on to
    // the registered breakpoint.
    std::unique_ptr<QVDebugExpNode> owned(condition);
    if (!mpBreakpointManager)
        return;
    const uint32 slot = RegisterSystemBreakpoint(mpBreakpointManager->SetAtPC(0, address), owned.release(), command,
                                                 continueExecution);
    // Directives name addresses of the main CPU, whichever target is current.
    mUserBPs[slot].mTargetIndex = 0;
    // This link is what ClearDirectiveBreakpoints searches for when the module is unloaded or
    // reloaded.
    mUserBPs[slot].mModuleId = moduleId;
    RegisterUserBreakpoint(slot, "directives");
}

void QVDebugger::ClearDirectiveBreakpoints(uint32 moduleId) {
    for (size_t i = 0; i < mUserBPs.size(); ++i)
        if (!mUserBPs[i].IsFree() && mUserBPs[i].mModuleId == moduleId)
            ClearUserBreakpoint((uint32)i, true);
}

// ---- custom symbols -------------------------------------------------------------------------

uint32 QVDebugger::AddCustomModule(uint32 targetId, const char* name, const char* shortName) {
    // Asking again for a known short name returns the existing module; the name and target passed
    // this time are then ignored.
    if (const uint32 id = GetCustomModuleIdByShortName(shortName))
        return id;
    QVDebuggerModule m;
    m.mId = mNextModuleId++;
    m.mTargetId = targetId;
    m.mBase = 0;
    // With base 0 this covers every address except 0xFFFFFFFF, and so also those with a space tag,
    // as OnSDXSymbolAdd passes them.
    m.mSize = 0xFFFFFFFF;
    m.mpStore = debuggermodules::NewCustomStore(0, 0x10000, m.mpCustomStore);
    m.mName = name;
    m.mShortName = shortName;
    m.mbDirectivesProcessed = true;
    mbModulesChanged = true;
    return InsertModule(std::move(m))->mId;
}

void QVDebugger::AddCustomSymbol(uint32 address, uint32 length, const char* name, uint32 flags, uint32 moduleId) {
    // Module id 0 selects the user's own module, which is created on first use. Any other unknown
    // id is not created, and the symbol is dropped.
    QVDebuggerModule* m = FindModule(moduleId ? moduleId : kQVDebuggerModule_Manual);
    if (!m && !moduleId) {
        QVDebuggerModule manual;
        manual.mId = kQVDebuggerModule_Manual;
        manual.mTargetId = mCurrentTargetIndex;
        // Covers the 24-bit addresses 0 to 0xFFFFFF.
        manual.mSize = 0x1000000;
        manual.mpStore = debuggermodules::NewCustomStore(0, 0x1000000, manual.mpCustomStore);
        manual.mName = "Manual";
        manual.mShortName = "manual";
        m = &*InsertModule(std::move(manual));
    }
    // Symbols go only into stores made to take them.
    if (!m || !m->mpCustomStore)
        return;
    m->mpCustomStore->AddSymbol(address, name, length, flags, 0, 0);
    // For the user's module this makes GetDirtyStorage report unsaved changes until
    // SaveCustomSymbols succeeds.
    m->mbDirty = true;
    mbModulesChanged = true;
}

void QVDebugger::RemoveCustomSymbol(uint32 address) {
    QVDebuggerModule* m = FindModule(kQVDebuggerModule_Manual);
    if (!m)
        return;
    if (m->mpCustomStore)
        m->mpCustomStore->RemoveSymbol(address - m->mBase);
    m->mbDirty = true;
    mbModulesChanged = true;
}

void QVDebugger::LoadCustomSymbols(const wchar_t* path) {
    // The new module takes the same fixed id, so the old one has to leave first.
    UnloadSymbols(kQVDebuggerModule_Manual);
    kqrefptr<IQVSymbolStore> store = debuggermodules::ReadSymbolFile(path);
    QVDebuggerModule m;
    m.mId = kQVDebuggerModule_Manual;
    m.mTargetId = mCurrentTargetIndex;
    m.mBase = store->GetDefaultBase();
    m.mSize = store->GetDefaultSize();
    // Null when the file produced a store of another kind; AddCustomSymbol then adds nothing to
    // it. The cast must come before the move below, which empties store.
    m.mpCustomStore = dynamic_cast<IQVCustomSymbolStore*>(store.get());
    m.mpStore = std::move(store);
    m.mName = "Manual";
    m.mbDirectivesProcessed = true;
    // Read now, because m is moved into the list on the next line.
    const uint32 count = m.mpStore->GetSymbolCount();
    InsertModule(std::move(m));
    QVConsolePrintfImpl("%d symbol(s) loaded.\n", (int)count);
    mbModulesChanged = true;
}

void QVDebugger::SaveCustomSymbols(const wchar_t* path) {
    QVDebuggerModule* m = FindModule(kQVDebuggerModule_Manual);
    if (!m)
        return;
    QVSaveSymbols(path, m->mpStore.get());
    // Reached only if saving did not throw, so a failed save still counts as unsaved.
    m->mbDirty = false;
}

void QVDebugger::GetDirtyStorage(kqfastvector<QVDebuggerStorageId>& ids) const {
    const QVDebuggerModule* m = FindModule(kQVDebuggerModule_Manual);
    if (m && m->mbDirty)
        ids.push_back(QVDebuggerStorageId::CustomSymbols);
}

void QVDebugger::OnSDXSymbolAdd(uint32 address, const char* name) {
    // The first call creates the module; later calls find it again by its short name.
    const uint32 id = AddCustomModule(0, "SpartaDOS X", "sdx");
    // Addresses from 0xC000 up get the "r:" tag: 0xC400 becomes 0x4000C400.
    uint32 global = address + 0x40000000;
    if (address < 0xC000) {
        const uint32* pages = mpSim ? mpSim->GetMemoryManager()->mpCPUReadAddressPageMap : nullptr;
        // Below 0xC000 the entry of the address's 256-byte page is added, so 0x0712 uses entry 7.
        // This records where the symbol is mapped at the time of the call. Without a simulator the
        // address stays as it is.
        global = address + (pages ? pages[(address >> 8) & 0xFF] : 0);
    }
    AddCustomSymbol(global, 1, name, kQVSymbolAny, id);
}
