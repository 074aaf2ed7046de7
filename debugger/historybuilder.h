// Builds the history pane's tree from the instructions a CPU executed, oldest first:
// consecutive instructions form runs, a subroutine call opens a node under its calling
// instruction, an interrupt opens an interrupt node, and a loop that repeats the same
// instructions is folded into a repeat node. Nesting follows the stack pointer rather than
// opcodes, so one builder serves every CPU once its classifier has reduced each history record
// to a QVHistoryTraceInsn.
#pragma once

#include <base/types.h>
#include <cpu/cpu.h>
#include <cpu/cpuhistory.h>
#include <debugger/historytree.h>

struct QVHistoryTraceInsn {
    static constexpr uint8 kFlagInterrupt = 0x01;  // the first instruction of an interrupt handler
    static constexpr uint8 kFlagCall = 0x02;       // pushes a return address like a call

    uint32 mPC;
    uint8 mFlags;       // the classifiers set bits 0 and 1 and leave the others
    uint8 mStackLevel;  // the stack pointer's low byte before the instruction; pushing lowers it
    uint8 mOpcode;
    uint8 mDataPushes;  // data bytes pushed, return addresses not counted
};

using QVHistoryTranslateInsnFn = void (*)(QVHistoryTraceInsn* out, const QVCPUHistoryEntry* const* entries,
                                          uint32 count);

void QVHistoryTranslateInsn6502(QVHistoryTraceInsn* out, const QVCPUHistoryEntry* const* entries, uint32 count);
void QVHistoryTranslateInsn65C02(QVHistoryTraceInsn* out, const QVCPUHistoryEntry* const* entries, uint32 count);
void QVHistoryTranslateInsn65C816(QVHistoryTraceInsn* out, const QVCPUHistoryEntry* const* entries, uint32 count);
void QVHistoryTranslateInsnZ80(QVHistoryTraceInsn* out, const QVCPUHistoryEntry* const* entries, uint32 count);
void QVHistoryTranslateInsn8048(QVHistoryTraceInsn* out, const QVCPUHistoryEntry* const* entries, uint32 count);
void QVHistoryTranslateInsn8051(QVHistoryTraceInsn* out, const QVCPUHistoryEntry* const* entries, uint32 count);
void QVHistoryTranslateInsn6809(QVHistoryTraceInsn* out, const QVCPUHistoryEntry* const* entries, uint32 count);

// The classifier of a disassembly mode; null for a mode outside 0-6.
QVHistoryTranslateInsnFn QVHistoryGetTranslateInsnFn(QVDebugDisasmMode mode);

class QVHistoryTreeBuilder {
public:
    static constexpr uint32 kRingSize = 8192;
    static constexpr uint32 kRingMask = kRingSize - 1;
    static constexpr uint32 kLoopWindow = 2730;   // a third of the ring: three periods fit
    static constexpr uint32 kMaxCandidates = 16;
    static constexpr uint32 kMaxDepth = 63;
    static constexpr uint32 kStackWindow = 14;    // how far below a level its parent is sought

    QVHistoryTreeBuilder() = default;
    QVHistoryTreeBuilder(const QVHistoryTreeBuilder&) = delete;
    QVHistoryTreeBuilder& operator=(const QVHistoryTreeBuilder&) = delete;

    // Attaches the tree, then resets.
    void Init(QVHistoryTree* tree);
    // Forgets every instruction seen; numbering restarts at 1.
    void Reset();
    // Forgets the nesting; loops are not sought before the next instruction.
    void ResetStack();

    void SetCollapseLoops(bool enable) { mbCollapseLoops = enable; }
    void SetCollapseCalls(bool enable) { mbCollapseCalls = enable; }
    void SetCollapseInterrupts(bool enable) { mbCollapseInterrupts = enable; }

    // An update batch: the lowest changed line starts at 0xFFFFFFFF (flag set) or 0.
    void BeginUpdate(bool trackChanges);
    // The last node that received an instruction, and the lowest changed line.
    uint32 EndUpdate(QVHTNode*& lastNode);
    void Update(const QVHistoryTraceInsn* insns, uint32 count);
    // Lowers the lowest changed line to the node's list position.
    void RefreshNode(QVHTNode* node);

private:
    struct StackSlot {
        QVHTNode* mpNode;
        uint32 mDepth;
    };

    template<bool kCollapseLoops>
    void Update2(const QVHistoryTraceInsn* insns, uint32 count);
    // Folds instruction i (number) under parent, which landed in node insnNode; true when a loop
    // took it.
    bool FoldLoop(uint32 i, uint32 key, uint32 pc, QVHTNode* parent, QVHTNode* insnNode);
    void Fold(uint32 i, uint32 p, uint32 m, QVHTNode* repeat, QVHTNode* rangeStart, QVHTNode* parent);
    void AdoptIntoRepeat(uint32 from, uint32 to, QVHTNode* repeat);
    void ClearSlots(uint32 from, uint32 count);

    uint32 Key(uint32 number) const { return mKeyRing[number & (kRingSize - 1)]; }
    bool KeysEqual(uint32 a, uint32 b, uint32 n) const;

    QVHistoryTree* mpTree = nullptr;
    uint32 mNextInsn = 1;
    uint32 mResetInsn = 1;
    sint32 mKeySum = 0;
    uint32 mLastLoopPeriod = 0;
    uint8 mStackLevel = 255;
    uint32 mLowestChangedLine = 0;
    QVHTNode* mpLastNode = nullptr;
    bool mbCollapseLoops = true;
    bool mbCollapseCalls = true;
    bool mbCollapseInterrupts = true;

    StackSlot mStack[256] = {};
    uint32 mKeyRing[kRingSize * 2] = {};
    sint32 mKeySumRing[kRingSize] = {};
    uint32 mSamePCRing[kRingSize] = {};
    QVHTNode* mNodeRing[kRingSize] = {};
    QVHTNode* mRepeatRing[kRingSize] = {};
    uint32 mLastInsnForPC[65536] = {};
};
