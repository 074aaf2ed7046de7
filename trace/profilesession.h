// The records of a CPU profile: a session holds one set of records per frame (split by the
// profiler's frame boundaries) and the call-graph contexts shared by all its frames. A range of
// frames can be merged into one table, with the call graph's inclusive totals.
#pragma once

#include <base/refcount.h>
#include <base/types.h>

#include <memory>
#include <vector>

enum class QVProfileMode : uint8 {
    kInstructions = 0,
    kFunctions = 1,
    kCallGraph = 2,
    kBasicBlocks = 3,
    kBasicLines = 4,
};

// The event each of the two record counters counts.
enum class QVProfileCounterMode : uint8 {
    kNone = 0,
    kBranchTaken = 1,
    kBranchNotTaken = 2,
    kPageCrossing = 3,
    kRedundantOp = 4,
};

// How a run is split into frames.
enum class QVProfileBoundaryRule : uint8 {
    kNone = 0,            // the whole run is one frame
    kVerticalBlank = 1,   // a frame per video frame, from scan line 248
    kPCAddress = 2,       // a frame starts at one address and optionally ends at another
    kPCAddressReturn = 3, // a frame per call of the routine at an address
};

// Which code was running: the main program or an interrupt handler.
enum QVProfileContext : uint32 {
    kQVProfileContext_Main = 0,
    kQVProfileContext_IRQ = 2,
    kQVProfileContext_VBI = 3,  // an NMI taken from scan line 248 on
    kQVProfileContext_DLI = 4,  // an NMI taken before scan line 248
};

// One address, function, block or BASIC line.
struct QVProfileRecord {
    static constexpr uint32 kCallsMask = 0x0FFFFFFF;
    static constexpr uint32 kKeyShift = 28;
    static constexpr uint32 kInsnsMask = 0x1FFFFFFF;
    static constexpr uint32 kWidthX = 0x20000000;
    static constexpr uint32 kWidthM = 0x40000000;
    static constexpr uint32 kWidthEmulation = 0x80000000;

    uint32 mAddress;
    uint32 mCallsAndContext;  // entries (bits 0-27) and the record's key (bits 28-31)
    uint32 mInsnsAndWidth;    // instructions (bits 0-28) and P.X, P.M, E of the first one
    uint32 mCycles;
    uint32 mUnhaltedCycles;
    uint32 mCounters[2];

    uint32 GetCalls() const { return mCallsAndContext & kCallsMask; }
    uint32 GetKey() const { return mCallsAndContext >> kKeyShift; }
    uint32 GetInsns() const { return mInsnsAndWidth & kInsnsMask; }
};

static_assert(sizeof(QVProfileRecord) == 28);

struct QVProfileCallGraphRecord {
    uint32 mInsns;
    uint32 mCycles;
    uint32 mUnhaltedCycles;
    uint32 mCalls;
};

// A routine as reached through one chain of callers. Contexts 0-3 are the roots of the main
// program, IRQs, VBIs and DLIs; every other context's parent has a lower index.
struct QVProfileCallGraphContext {
    static constexpr uint32 kRootCount = 4;

    uint32 mParent;
    uint32 mAddress;
};

struct QVProfileCallGraphInclusiveRecord {
    uint32 mInsns;
    uint32 mCycles;
    uint32 mUnhaltedCycles;
};

struct QVProfileFrame {
    std::vector<QVProfileRecord> mRecords;           // per address
    std::vector<QVProfileRecord> mBlockRecords;      // per function or block
    std::vector<QVProfileCallGraphRecord> mCallGraphRecords;  // indexed like the contexts
    uint32 mTotalCycles = 0;
    uint32 mTotalUnhaltedCycles = 0;
    uint32 mTotalInsns = 0;
};

// Owns its frames; moving a session hands over the frames, counter modes and contexts and
// leaves the source empty (its mode stays).
class QVProfileSession {
public:
    QVProfileSession() = default;
    QVProfileSession(QVProfileSession&& src) noexcept { *this = std::move(src); }
    QVProfileSession& operator=(QVProfileSession&& src) noexcept;
    QVProfileSession(const QVProfileSession&) = delete;
    QVProfileSession& operator=(const QVProfileSession&) = delete;

    QVProfileMode mProfileMode = QVProfileMode::kInstructions;
    std::vector<QVProfileCounterMode> mCounterModes;  // counter A's, then B's, each when not none
    std::vector<std::unique_ptr<QVProfileFrame>> mpFrames;
    std::vector<QVProfileCallGraphContext> mContexts;
};

// Frames of a session added together; reference counted.
class QVProfileMergedFrame final : public kqrefcounted<> {
public:
    std::vector<QVProfileRecord> mRecords;
    std::vector<QVProfileRecord> mBlockRecords;
    std::vector<QVProfileCallGraphRecord> mCallGraphRecords;
    uint32 mTotalCycles = 0;
    uint32 mTotalUnhaltedCycles = 0;
    uint32 mTotalInsns = 0;
    std::vector<QVProfileCallGraphInclusiveRecord> mInclusiveRecords;
};

// Merges frames first to end - 1 (clamped to the session's frames) into a new merged frame
// holding one reference. Records are merged by address alone: the merged record keeps the key
// and width bits of the first one seen.
void QVProfileMergeFrames(const QVProfileSession& session, uint32 first, uint32 end, QVProfileMergedFrame** out);

// Adds the n exclusive records into the zeroed inclusive records, each context's totals
// passed on to its parents up to the roots.
void QVProfileComputeInclusiveStats(QVProfileCallGraphInclusiveRecord* inclusive,
                                    const QVProfileCallGraphRecord* records,
                                    const QVProfileCallGraphContext* contexts, size_t n);
