// The lowest layer of the debugger's breakpoints. It hands out breakpoint indices (from 1, the
// lowest free one first), keeps PC, every-instruction, single-address access and address-range
// access breakpoints for any number of debug targets, arms the CPUs' per-address flags, puts a
// one-page memory layer over every page that carries an access breakpoint, and when one is
// reached raises one hit event per breakpoint. The listeners decide whether to stop; the manager
// turns their verdict into the simulator's stop event. Conditions, commands and messages belong
// to the listeners.
//
// PC addresses of target 0 are kept whole: below $1000000 a CPU address with the 65C816's
// program bank in bits 16-23, from $1000000 up a global address compared with the CPU's
// extended PC. Other targets' addresses are 24-bit. A CPU flag is shared by every address with
// the same low 16 bits; the exact comparison is made here.
#pragma once

#include <base/event.h>
#include <base/hashtable.h>
#include <base/types.h>
#include <base/vector.h>
#include <cpu/cpubreakpointhandler.h>
#include <cpu/cpudebug.h>

class IQVDebugTarget;
class IQVDebugTargetBreakpoints;
class QVCPUEmulator;
class QVMemoryLayer;
class QVMemoryManager;
class QVSimulator;

struct QVBreakpointInfo {
    uint32 mTargetIndex;
    uint32 mAddress;
    uint32 mLength;  // 1, or the range's length after clamping
    bool mbBreakOnPC;
    bool mbBreakOnInsn;
    bool mbBreakOnRead;
    bool mbBreakOnWrite;
};

// What a hit listener is told, and what it answers.
struct QVBreakpointEvent {
    uint32 mIndex;
    uint32 mTargetIndex;  // 0 for access breakpoints
    uint32 mAddress;      // the PC the CPU reported, or the address accessed
    uint8 mValue;         // the byte written; 0 for reads and PC hits
    bool mbWrite;
    bool mbBreak;        // set to stop emulation
    bool mbSilentBreak;  // set with mbBreak to stop without a breakpoint report (event 2)
};

class QVBreakpointManager final : public IQVBreakpointManager {
public:
    enum : uint8 {
        kFlagPC = 0x01,
        kFlagInsn = 0x02,
        kFlagRead = 0x04,
        kFlagWrite = 0x08,
        kFlagRange = 0x10,
    };

    // The simulator events a check ends with.
    enum : uint32 {
        kStopNone = 0,
        kStopSilent = 2,
        kStopPC = 5,
        kStopRead = 9,
        kStopWrite = 10,
    };

    QVBreakpointManager() = default;
    ~QVBreakpointManager();

    QVBreakpointManager(const QVBreakpointManager&) = delete;
    QVBreakpointManager& operator=(const QVBreakpointManager&) = delete;

    // Becomes the CPU's breakpoint manager.
    void Init(QVCPUEmulator* cpu, QVMemoryManager* memoryManager, QVSimulator* sim);
    // Removes the handlers from the targets, deletes the trap layers and leaves the CPU. The
    // breakpoints and the CPU's flags stay as they are.
    void Shutdown();

    // Enters a target under the index, growing the tables; a slot in use is replaced.
    void AttachTarget(uint32 targetIndex, IQVDebugTarget* target);
    // The target's breakpoints stay in the table. Indices out of range are ignored.
    void DetachTarget(uint32 targetIndex);
    bool HasTargetBreakpointInterface(uint32 targetIndex) const;

    // Appends every index in use, ascending; the vector is not cleared first.
    void GetAll(kqfastvector<uint32>& indices) const;
    // The PC breakpoints of the target whose address equals the argument, in the order set.
    void GetAtPC(uint32 targetIndex, uint32 address, kqfastvector<uint32>& indices) const;
    // The single-address access breakpoints of the 24-bit address, in the order set.
    void GetAtAccessAddress(uint32 address, kqfastvector<uint32>& indices) const;
    bool GetInfo(uint32 index, QVBreakpointInfo& info) const;

    // The set operations never fail on bad input; callers check targets and addresses. PC and
    // instruction breakpoints on targets other than 0 need a target attached with a breakpoint
    // interface.
    uint32 SetAtPC(uint32 targetIndex, uint32 address);
    uint32 SetInsnBP(uint32 targetIndex);
    uint32 SetAccessBP(uint32 address, bool read, bool write);
    // A length of 0 is taken as 1; ranges end at $1000000 at the latest.
    uint32 SetAccessRangeBP(uint32 address, uint32 length, bool read, bool write);

    // The first free index, appending a free slot when none is free.
    uint32 AllocBreakpoint();
    bool Clear(uint32 index);
    void ClearAll();

    // IQVBreakpointManager, for the main CPU core.
    const kqfastvector<uint32>* FindPCBreakpoints(uint32 targetIndex, uint16 pc) const override;
    bool HasInsnStepBreakpoints(uint32 targetIndex) const override;
    // list: the PC breakpoints under the low 16 bits of pc, or null when only the target's
    // instruction breakpoints apply. 0: run on; 2: stop silently; 5: stop at a PC breakpoint.
    uint32 CheckPCBreakpoints(uint32 targetIndex, uint32 pc, const kqfastvector<uint32>* list) override;

    void OnTargetPCBreakpoint(int event);

    KQEvent<QVBreakpointManager, QVBreakpointEvent*>& HitEvent() { return mHitEvent; }

private:
    struct TargetBPHandler final : public IQVCPUBreakpointHandler {
        TargetBPHandler(QVBreakpointManager& manager, uint32 targetIndex)
            : mManager(manager), mTargetIndex(targetIndex) {}
        bool CheckBreakpoint(uint32 pc) override;

        QVBreakpointManager& mManager;
        uint32 mTargetIndex;
    };

    struct TargetInfo {
        IQVDebugTarget* mpTarget;
        IQVDebugTargetBreakpoints* mpBreakpoints;
        TargetBPHandler* mpHandler;
    };

    struct BreakpointEntry {
        uint32 mTargetIndex;
        uint32 mAddress;
        uint8 mFlags;  // 0: slot free
    };

    struct BreakpointRangeEntry {
        uint32 mStart;
        uint32 mLength;
        uint32 mIndex;
        uint32 mPriorLimit;  // the highest end of the entries before this one
        uint8 mAccessFlags;  // kFlagRead, kFlagWrite
    };

    struct AccessBPLayer {
        sint32 mReadCount = 0;
        sint32 mWriteCount = 0;
        QVMemoryLayer* mpLayer = nullptr;
    };

    // The indices a check reports, copied before any listener runs.
    class HitList;

    using PCMap = kqhashmap<uint32, kqfastvector<uint32>>;

    uint32 NewEntry(uint32 targetIndex, uint32 address, uint8 flags);
    void SetTargetFlag(uint32 targetIndex, uint16 address);
    void ClearTargetFlag(uint32 targetIndex, uint16 address);
    void SetAllTargetFlags(uint32 targetIndex);
    void ClearAllTargetFlags(uint32 targetIndex);
    IQVDebugTargetBreakpoints* TargetBreakpoints(uint32 targetIndex) const;

    void RegisterAccessPage(uint32 page, bool read, bool write);
    void UnregisterAccessPage(uint32 page, bool read, bool write);
    void UpdateCPUReadTraps();
    void RecomputeRangePriorLimits();
    void ClearRange(const BreakpointEntry& entry, uint32 index);
    void ClearAccessAddress(const BreakpointEntry& entry, uint32 index);
    void OrRangeAttributes(uint32 start, uint32 length, uint8 flags);
    void ReapplyRangeAttributes(uint32 start, uint32 length);

    // Raises the hit event for each listed index still of the kind; false when none asked to
    // break, else *loud tells whether any break was not silent.
    bool RaiseHits(const HitList& hits, uint32 targetIndex, uint32 address, uint8 value, bool write, bool& loud);
    void CollectPCHits(uint32 targetIndex, uint32 pc, const kqfastvector<uint32>* list, HitList& hits) const;
    void CollectAccessHits(uint32 address, bool write, HitList& hits) const;
    uint32 CheckAccess(uint32 address, uint8 value, bool write);

    static sint32 OnAccessTrapRead(void* context, uint32 address);
    static bool OnAccessTrapWrite(void* context, uint32 address, uint8 value);

    QVCPUEmulator* mpCPU = nullptr;
    QVMemoryManager* mpMemoryManager = nullptr;
    QVSimulator* mpSimulator = nullptr;
    kqfastvector<TargetInfo> mTargets;
    kqfastvector<BreakpointEntry> mBreakpoints;
    kqvector<kqfastvector<uint32>> mInsnBreakpoints;
    kqvector<PCMap> mPCBreakpoints;
    kqhashmap<uint32, kqfastvector<uint32>> mAccessBreakpoints;
    kqfastvector<BreakpointRangeEntry> mRangeBreakpoints;
    kqhashmap<uint32, AccessBPLayer> mAccessLayers;
    KQEvent<QVBreakpointManager, QVBreakpointEvent*> mHitEvent;
    uint8 mAttribute[65536] = {};
};
