// Lets code outside the CPU intercept the main CPU at an instruction boundary on a given address
// (PC hooks: OS call acceleration, loaders, the math pack accelerator), and keeps the callback
// lists its owner runs at reset (reset hooks) and once the kernel ROM is known (init hooks).
//
// The CPU keeps one hook bit per address and asks OnHookHit only where it is set; the manager
// keeps those bits in step with its lists. Nodes come from an arena with a free list per kind, so
// registering and removing hooks allocates nothing beyond a callback's own storage.
#pragma once

#include <base/allocator.h>
#include <base/function.h>
#include <base/types.h>

class QVCPUEmulator;

// Whether the MMU currently maps the kernel ROM; the machine's MMU implements it.
class IQVKernelROMMapping {
public:
    virtual bool IsKernelROMMapped() const = 0;

protected:
    ~IQVKernelROMMapping() = default;
};

// Whether a parallel-bus device's ROM overlays the math pack area ($D800-$DFFF); the
// parallel-bus manager implements it.
class IQVPBIROMOverlay {
public:
    virtual bool IsROMOverlayActive() const = 0;

protected:
    ~IQVPBIROMOverlay() = default;
};

enum QVCPUHookMode : uint8 {
    kQVCPUHookMode_Always = 0,
    kQVCPUHookMode_KernelROM = 1,    // while kernel hooks are enabled and the kernel ROM is mapped
    kQVCPUHookMode_MathPackROM = 2,  // as KernelROM, and no parallel-bus ROM over the math pack
};

struct QVCPUHookNode {
    QVCPUHookNode* mpNext;
    uint16 mAddress;
    QVCPUHookMode mMode;
    sint8 mPriority;
    kqfunction<uint8(uint16)> mFn;
};

struct QVCPUHookInitNode {
    QVCPUHookInitNode* mpNext;
    kqfunction<void(const uint8*, const uint8*)> mFn;
};

struct QVCPUHookResetNode {
    QVCPUHookResetNode* mpNext;
    kqfunction<void()> mFn;
};

class QVCPUHookManager {
public:
    QVCPUHookManager();
    ~QVCPUHookManager();

    QVCPUHookManager(const QVCPUHookManager&) = delete;
    QVCPUHookManager& operator=(const QVCPUHookManager&) = delete;

    void Init(QVCPUEmulator* cpu, const IQVKernelROMMapping* mmu, const IQVPBIROMOverlay* pbi);
    // Unregisters everything and clears the CPU's hook bits.
    void Shutdown();

    // Hooks of one address run in descending priority, equal priorities in the order added.
    QVCPUHookNode* AddHook(QVCPUHookMode mode, uint16 address, sint8 priority, const kqfunction<uint8(uint16)>& fn);

    template<class T>
    QVCPUHookNode* AddHookMethod(QVCPUHookMode mode, uint16 address, sint8 priority, T* obj,
                                 uint8 (T::*method)(uint16)) {
        return AddHook(mode, address, priority, [obj, method](uint16 pc) { return (obj->*method)(pc); });
    }

    // Null and nodes that are not registered are ignored.
    void RemoveHook(QVCPUHookNode* node);

    // Called by the CPU at an instruction boundary on a hooked address: 0 when no hook claimed
    // it, otherwise the opcode to execute instead of the one at pc ($4C: the hook has moved PC
    // and the CPU fetches there).
    uint8 OnHookHit(uint16 pc) const;

    QVCPUHookResetNode* AddResetHook(kqfunction<void()> fn);
    void RemoveResetHook(QVCPUHookResetNode* node);
    void CallResetHooks();

    QVCPUHookInitNode* AddInitHook(const kqfunction<void(const uint8*, const uint8*)>& fn);
    void RemoveInitHook(QVCPUHookInitNode* node);
    // The kernel ROM images mapped at $C000 and at $D800; either may be null.
    void CallInitHooks(const uint8* lowerKernelROM, const uint8* upperKernelROM);

    // Kernel-dependent hooks fire only while this is set; the owner writes it directly.
    bool mbKernelHooksEnabled = false;

private:
    // A list walk in progress. Hooks may remove nodes while it runs: a removed successor is
    // skipped, and a removed running node keeps its callback until the callback has returned.
    struct Walk {
        const void* mpRunning = nullptr;
        const void* mpNext = nullptr;
        bool mbRunningRemoved = false;
    };

    bool IsModeActive(QVCPUHookMode mode) const;
    template<class Node>
    static void NoteRemoval(Walk& walk, Node* node);
    template<class Node>
    static void Release(Node* node, Node*& freeList);
    void DestroyAll();

    QVCPUEmulator* mpCPU = nullptr;
    const IQVKernelROMMapping* mpMMU = nullptr;
    const IQVPBIROMOverlay* mpPBI = nullptr;

    mutable QVCPUHookNode* mpFreeHooks = nullptr;  // OnHookHit hands back nodes removed by their own callback
    QVCPUHookInitNode* mpInitHooks = nullptr;
    QVCPUHookInitNode* mpFreeInitHooks = nullptr;
    QVCPUHookResetNode* mpResetHooks = nullptr;
    QVCPUHookResetNode* mpFreeResetHooks = nullptr;
    QVCPUHookNode* mpHookBuckets[256] = {};

    mutable Walk mHookWalk;
    Walk mInitWalk;
    Walk mResetWalk;

    KQLinearAllocator mAllocator;
};
