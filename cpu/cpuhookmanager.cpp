/*
 * Keeps three kinds of callbacks, by program address, for reset and for init, in linked lists
 * whose nodes come from an arena and are recycled through free lists. OnHookHit, CallResetHooks
 * and CallInitHooks walk the lists, and a callback may remove its own node or the next one during
 * the walk. To allow this, WalkScope records the running and the next node, the Remove methods
 * update that record through NoteRemoval, and a running node is recycled only after its callback
 * has returned. The CPU's per-address hook mark is kept in step with the address lists.
 */
#include <cpu/cpuhookmanager.h>

#include <cpu/cpu.h>
#include <new>
#include <utility>

namespace {

// Restores the enclosing walk when a walk ends, also when a callback throws, and hands back a
// running node that its own callback removed.
template<class Walk, class Release>
class WalkScope {
public:
    // The copy of the walk record is taken before the first Enter. A walk started from inside a
    // callback thus saves the outer walk's position and puts it back at its end.
    WalkScope(Walk& walk, Release release) : mWalk(walk), mSaved(walk), mRelease(release) {}
    ~WalkScope() {
        // Settle comes first, because restoring the record would lose the note that the running
        // node was removed. After normal steps it finds nothing to do; after an exception it
        // releases the node.
        Settle();
        mWalk = mSaved;
    }

    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

    template<class Node>
    void Enter(Node* node, Node* next) {
        mWalk.mpRunning = node;
        // The successor is stored here and not just in the loop, so that NoteRemoval can move it
        // on if the callback removes that node.
        mWalk.mpNext = next;
        mWalk.mbRunningRemoved = false;
    }

    // After a callback: releases the running node if it was removed; returns the next node.
    template<class Node>
    Node* Leave() {
        Settle();
        // Read only after the callback, as the successor may have changed meanwhile. Node must be
        // the type passed to Enter, since the record is untyped.
        return (Node*)mWalk.mpNext;
    }

private:
    void Settle() {
        if (mWalk.mbRunningRemoved)
            mRelease(mWalk.mpRunning);
        mWalk.mpRunning = nullptr;
        mWalk.mbRunningRemoved = false;
    }

    Walk& mWalk;
    const Walk mSaved;
    Release mRelease;
};

template<class Walk, class Release>
WalkScope<Walk, Release> MakeWalkScope(Walk& walk, Release release) {
    return WalkScope<Walk, Release>(walk, release);
}

}  // namespace

QVCPUHookManager::QVCPUHookManager() : mAllocator(4096) {}

QVCPUHookManager::~QVCPUHookManager() {
    DestroyAll();
}

void QVCPUHookManager::Init(QVCPUEmulator* cpu, const IQVKernelROMMapping* mmu, const IQVPBIROMOverlay* pbi) {
    mpCPU = cpu;
    mpMMU = mmu;
    mpPBI = pbi;
}

// Callbacks of every kind are destroyed before their nodes' memory goes back with the arena.
void QVCPUHookManager::DestroyAll() {
    // The nodes are built by placement new in the arena and their destructors are not called, so
    // clearing mFn is what frees whatever a callback holds. Nodes on the free lists were cleared
    // by Release already, and dropping the list heads is enough for them.
    for (QVCPUHookNode*& head : mpHookBuckets) {
        for (QVCPUHookNode* node = head; node; node = node->mpNext)
            node->mFn = nullptr;
        head = nullptr;
    }
    for (QVCPUHookInitNode* node = mpInitHooks; node; node = node->mpNext)
        node->mFn = nullptr;
    for (QVCPUHookResetNode* node = mpResetHooks; node; node = node->mpNext)
        node->mFn = nullptr;
    mpInitHooks = nullptr;
    mpResetHooks = nullptr;
    mpFreeHooks = nullptr;
    mpFreeInitHooks = nullptr;
    mpFreeResetHooks = nullptr;
}

// Clears the CPU's marks while the lists and mpCPU still exist, then destroys the callbacks, and
// only then gives up the arena that holds them.
void QVCPUHookManager::Shutdown() {
    for (QVCPUHookNode* node : mpHookBuckets) {
        while (node) {
            QVCPUHookNode* next = node->mpNext;
            // Nodes of one address are adjacent, so acting on the last of each run clears each
            // address once. A bucket with $1234, $1234 and $5634 makes two calls.
            if (!next || next->mAddress != node->mAddress)
                mpCPU->SetHook(node->mAddress, false);
            node = next;
        }
    }

    DestroyAll();
    mAllocator.Clear();
    mpCPU = nullptr;
    mpMMU = nullptr;
    mpPBI = nullptr;
}

// Must run before the node is unlinked and released, because Release reuses mpNext for the free
// list and the walk would then continue into freed nodes.
template<class Node>
void QVCPUHookManager::NoteRemoval(Walk& walk, Node* node) {
    if (walk.mpNext == node)
        walk.mpNext = node->mpNext;
    if (walk.mpRunning == node)
        walk.mbRunningRemoved = true;
}

// Destroys the callback at once but keeps the node's memory for the next Add call. A pointer to a
// removed node must therefore not be used again: it may soon stand for another hook.
template<class Node>
void QVCPUHookManager::Release(Node* node, Node*& freeList) {
    node->mFn = nullptr;
    node->mpNext = freeList;
    freeList = node;
}

// ---- PC hooks ---------------------------------------------------------------------------------

QVCPUHookNode* QVCPUHookManager::AddHook(QVCPUHookMode mode, uint16 address, sint8 priority,
                                         const kqfunction<uint8(uint16)>& fn) {
    // Copied before any list is touched, so an exception from the copy leaves the free list and
    // the buckets as they were.
    kqfunction<uint8(uint16)> copy(fn);

    QVCPUHookNode* node = mpFreeHooks;
    if (node)
        mpFreeHooks = node->mpNext;
    else
        node = new (mAllocator.Allocate<QVCPUHookNode>()) QVCPUHookNode();

    node->mFn = std::move(copy);
    node->mMode = mode;
    node->mPriority = priority;
    node->mAddress = address;

    // Past other addresses to this address's run, then past its nodes of higher or equal
    // priority; without a run the node goes to the tail.
    QVCPUHookNode** pp = &mpHookBuckets[address & 0xFF];
    // The low address byte selects the bucket, so $1234 and $5634 share one and the full address
    // has to be compared. Keeping each address's nodes together is what RemoveHook and Shutdown
    // rely on.
    while (*pp && (*pp)->mAddress != address)
        pp = &(*pp)->mpNext;
    // Going past equal priorities makes hooks of the same priority run in the order they were
    // added. With 5 and 0 present, a new 3 goes between them and a new 0 goes last.
    while (*pp && (*pp)->mAddress == address && (*pp)->mPriority >= priority)
        pp = &(*pp)->mpNext;
    node->mpNext = *pp;
    *pp = node;

    mpCPU->SetHook(address, true);
    return node;
}

void QVCPUHookManager::RemoveHook(QVCPUHookNode* node) {
    if (!node)
        return;

    QVCPUHookNode* prev = nullptr;
    QVCPUHookNode** pp = &mpHookBuckets[node->mAddress & 0xFF];
    // Searches by pointer and remembers the predecessor for the neighbour test below. A node that
    // is not linked in the bucket is ignored.
    while (*pp && *pp != node) {
        prev = *pp;
        pp = &(*pp)->mpNext;
    }
    if (!*pp)
        return;

    QVCPUHookNode* next = node->mpNext;
    const uint16 address = node->mAddress;
    NoteRemoval(mHookWalk, node);
    *pp = next;
    // The CPU's mark may go only with the last hook at the address. As a run is contiguous,
    // looking at the two neighbours is enough.
    if (!(prev && prev->mAddress == address) && !(next && next->mAddress == address))
        mpCPU->SetHook(address, false);

    // Releasing now would destroy the callable while it executes, and an AddHook from the same
    // callback could be given this node. WalkScope does it later.
    if (mHookWalk.mpRunning == node)
        return;  // released once its callback returns
    Release(node, mpFreeHooks);
}

// Kernel modes need hooks enabled, a mapping object and the kernel ROM mapped in. The math pack
// mode also requires that no overlay covers the ROM; a null mpPBI counts as no overlay.
bool QVCPUHookManager::IsModeActive(QVCPUHookMode mode) const {
    switch (mode) {
        case kQVCPUHookMode_KernelROM:
            return mbKernelHooksEnabled && mpMMU && mpMMU->IsKernelROMMapped();
        case kQVCPUHookMode_MathPackROM:
            return mbKernelHooksEnabled && mpMMU && mpMMU->IsKernelROMMapped() &&
                   !(mpPBI && mpPBI->IsROMOverlayActive());
        default:
            return true;
    }
}

// Runs the hooks of one address in priority order until one returns a nonzero opcode, which ends
// the walk. Zero means that no hook claimed the address.
uint8 QVCPUHookManager::OnHookHit(uint16 pc) const {
    QVCPUHookNode*& freeList = mpFreeHooks;
    auto scope = MakeWalkScope(mHookWalk, [&freeList](const void* node) {
        Release((QVCPUHookNode*)node, freeList);
    });

    for (QVCPUHookNode* node = mpHookBuckets[pc & 0xFF]; node;) {
        QVCPUHookNode* next = node->mpNext;
        // The mode is tested as each node's turn comes, so a callback that changes the ROM mapping
        // affects the hooks after it.
        if (node->mAddress != pc || !IsModeActive(node->mMode)) {
            node = next;
            continue;
        }

        // The successor is fixed before the call, so a hook that the callback inserts directly
        // behind the running one is not visited in this walk.
        scope.Enter(node, next);
        const uint8 opcode = node->mFn(pc);
        node = scope.Leave<QVCPUHookNode>();
        if (opcode)
            return opcode;
    }
    return 0;
}

// ---- reset and init hooks ---------------------------------------------------------------------

QVCPUHookResetNode* QVCPUHookManager::AddResetHook(kqfunction<void()> fn) {
    QVCPUHookResetNode* node = mpFreeResetHooks;
    if (node)
        mpFreeResetHooks = node->mpNext;
    else
        node = new (mAllocator.Allocate<QVCPUHookResetNode>()) QVCPUHookResetNode();

    node->mFn = std::move(fn);
    // New nodes go to the head, so reset hooks run newest first, and one added by a running reset
    // hook waits for the next reset.
    node->mpNext = mpResetHooks;
    mpResetHooks = node;
    return node;
}

void QVCPUHookManager::RemoveResetHook(QVCPUHookResetNode* node) {
    if (!node)
        return;
    for (QVCPUHookResetNode** pp = &mpResetHooks; *pp; pp = &(*pp)->mpNext) {
        if (*pp == node) {
            NoteRemoval(mResetWalk, node);
            *pp = node->mpNext;
            // A node removed by its own callback is unlinked here, but its release is left to the
            // walk.
            if (mResetWalk.mpRunning != node)
                Release(node, mpFreeResetHooks);
            return;
        }
    }
}

void QVCPUHookManager::CallResetHooks() {
    QVCPUHookResetNode*& freeList = mpFreeResetHooks;
    auto scope = MakeWalkScope(mResetWalk, [&freeList](const void* node) {
        Release((QVCPUHookResetNode*)node, freeList);
    });

    for (QVCPUHookResetNode* node = mpResetHooks; node;) {
        // Reading node->mpNext here is safe from recycling, as the node stays linked until its
        // callback runs.
        scope.Enter(node, node->mpNext);
        node->mFn();
        node = scope.Leave<QVCPUHookResetNode>();
    }
}

QVCPUHookInitNode* QVCPUHookManager::AddInitHook(const kqfunction<void(const uint8*, const uint8*)>& fn) {
    kqfunction<void(const uint8*, const uint8*)> copy(fn);

    QVCPUHookInitNode* node = mpFreeInitHooks;
    if (node)
        mpFreeInitHooks = node->mpNext;
    else
        node = new (mAllocator.Allocate<QVCPUHookInitNode>()) QVCPUHookInitNode();

    // Init hooks follow the same head insertion as reset hooks, so the latest added is called
    // first.
    node->mFn = std::move(copy);
    node->mpNext = mpInitHooks;
    mpInitHooks = node;
    return node;
}

void QVCPUHookManager::RemoveInitHook(QVCPUHookInitNode* node) {
    if (!node)
        return;
    for (QVCPUHookInitNode** pp = &mpInitHooks; *pp; pp = &(*pp)->mpNext) {
        if (*pp == node) {
            NoteRemoval(mInitWalk, node);
            *pp = node->mpNext;
            if (mInitWalk.mpRunning != node)
                Release(node, mpFreeInitHooks);
            return;
        }
    }
}

// Hands both ROM pointers unchanged to each init hook, with the same protection against removal
// during the walk as the other two walks.
void QVCPUHookManager::CallInitHooks(const uint8* lowerKernelROM, const uint8* upperKernelROM) {
    QVCPUHookInitNode*& freeList = mpFreeInitHooks;
    auto scope = MakeWalkScope(mInitWalk, [&freeList](const void* node) {
        Release((QVCPUHookInitNode*)node, freeList);
    });

    for (QVCPUHookInitNode* node = mpInitHooks; node;) {
        scope.Enter(node, node->mpNext);
        node->mFn(lowerKernelROM, upperKernelROM);
        node = scope.Leave<QVCPUHookInitNode>();
    }
}
