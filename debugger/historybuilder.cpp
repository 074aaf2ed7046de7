/*
 * Turns CPU history entries into a tree that nests instructions by stack level and folds repeated
 * runs into repeat nodes. A translator, picked by CPU mode, first reduces the entries to a common
 * trace form of pc, opcode, stack level, flags and pushed bytes. The builder needs Init first,
 * then takes the trace in order through Update, between BeginUpdate and EndUpdate, and keeps its
 * state from one batch to the next. A table indexed by stack level decides which node an
 * instruction goes under, while rings indexed by instruction number let it look back for loops.
 */
#include <debugger/historybuilder.h>

#include <cstring>

// ---- classifiers --------------------------------------------------------------------------------

namespace historybuilder {

constexpr uint8 kIRQ = QVCPUHistoryEntry::kFlagIRQ;
constexpr uint8 kNMI = QVCPUHistoryEntry::kFlagNMI;

// One of the IRQ and NMI marks; both mark an instruction a hook substituted.
bool IsInterruptEntry(const QVCPUHistoryEntry& e) {
    const uint8 marks = e.mFlags & (kIRQ | kNMI);
    return marks == kIRQ || marks == kNMI;
}

// Only the two flags named here are cleared; other bits in the output stay, so the caller's array
// must be initialised. The classifier has to set mStackLevel, which gets no default.
template<class Classify>
void Translate(QVHistoryTraceInsn* out, const QVCPUHistoryEntry* const* entries, uint32 count, Classify classify) {
    for (uint32 k = 0; k < count; ++k) {
        const QVCPUHistoryEntry& e = *entries[k];
        QVHistoryTraceInsn& insn = out[k];
        insn.mPC = e.mPC;
        insn.mOpcode = e.mOpcode[0];
        insn.mFlags &= ~(QVHistoryTraceInsn::kFlagInterrupt | QVHistoryTraceInsn::kFlagCall);
        insn.mDataPushes = 0;
        classify(e, insn);
    }
}

void Classify6502Family(const QVCPUHistoryEntry& e, QVHistoryTraceInsn& insn) {
    if (IsInterruptEntry(e))
        insn.mFlags |= QVHistoryTraceInsn::kFlagInterrupt;
    insn.mStackLevel = e.mS;
}

}  // namespace historybuilder

void QVHistoryTranslateInsn6502(QVHistoryTraceInsn* out, const QVCPUHistoryEntry* const* entries, uint32 count) {
    using namespace historybuilder;
    Translate(out, entries, count, [](const QVCPUHistoryEntry& e, QVHistoryTraceInsn& insn) {
        Classify6502Family(e, insn);
        // PHP and PHA push one byte each. JSR needs no mark: the next instruction's stack level is
        // two lower, and the builder opens a level from that drop.
        if (e.mOpcode[0] == 0x08 || e.mOpcode[0] == 0x48)
            insn.mDataPushes = 1;
    });
}

void QVHistoryTranslateInsn65C02(QVHistoryTraceInsn* out, const QVCPUHistoryEntry* const* entries, uint32 count) {
    using namespace historybuilder;
    Translate(out, entries, count, [](const QVCPUHistoryEntry& e, QVHistoryTraceInsn& insn) {
        Classify6502Family(e, insn);
        switch (e.mOpcode[0]) {
            case 0x08: case 0x48: case 0x5A: case 0xDA: insn.mDataPushes = 1; break;
            default: break;
        }
    });
}

void QVHistoryTranslateInsn65C816(QVHistoryTraceInsn* out, const QVCPUHistoryEntry* const* entries, uint32 count) {
    using namespace historybuilder;
    Translate(out, entries, count, [](const QVCPUHistoryEntry& e, QVHistoryTraceInsn& insn) {
        Classify6502Family(e, insn);
        switch (e.mOpcode[0]) {
            case 0x08: case 0x4B: case 0x8B: insn.mDataPushes = 1; break;
            case 0x0B: case 0x62: case 0xD4: case 0xF4: insn.mDataPushes = 2; break;
            // On the 65C816, bit 0x20 of P makes the accumulator 8 bits wide and bit 0x10 the
            // index registers, so these pushes take one byte with the bit set and two with it
            // clear.
            case 0x48: insn.mDataPushes = e.mP & 0x20 ? 1 : 2; break;
            case 0x5A: case 0xDA: insn.mDataPushes = e.mP & 0x10 ? 1 : 2; break;
            default: break;
        }
    });
}

void QVHistoryTranslateInsnZ80(QVHistoryTraceInsn* out, const QVCPUHistoryEntry* const* entries, uint32 count) {
    using namespace historybuilder;
    Translate(out, entries, count, [](const QVCPUHistoryEntry& e, QVHistoryTraceInsn& insn) {
        if (IsInterruptEntry(e))
            insn.mFlags |= QVHistoryTraceInsn::kFlagInterrupt;
        insn.mStackLevel = (uint8)e.mD;
        const uint8 op = e.mOpcode[0];
        if (op == 0xC5 || op == 0xD5 || op == 0xE5 || op == 0xF5 ||
            ((op == 0xDD || op == 0xFD) && e.mOpcode[1] == 0xE5))
            insn.mDataPushes = 2;
    });
}

void QVHistoryTranslateInsn8048(QVHistoryTraceInsn* out, const QVCPUHistoryEntry* const* entries, uint32 count) {
    using namespace historybuilder;
    Translate(out, entries, count, [](const QVCPUHistoryEntry& e, QVHistoryTraceInsn& insn) {
        if (IsInterruptEntry(e))
            insn.mFlags |= QVHistoryTraceInsn::kFlagInterrupt;
        insn.mStackLevel = e.mS;
    });
}

void QVHistoryTranslateInsn8051(QVHistoryTraceInsn* out, const QVCPUHistoryEntry* const* entries, uint32 count) {
    using namespace historybuilder;
    Translate(out, entries, count, [](const QVCPUHistoryEntry& e, QVHistoryTraceInsn& insn) {
        if (IsInterruptEntry(e))
            insn.mFlags |= QVHistoryTraceInsn::kFlagInterrupt;
        // The 8051 stack grows upward, while the builder takes a falling level as a push.
        // Inverting turns a rise from 0x07 to 0x08 into a fall from 0xF8 to 0xF7.
        insn.mStackLevel = (uint8)~e.mS;
        if (e.mOpcode[0] == 0xC0)
            insn.mDataPushes = 1;
    });
}

void QVHistoryTranslateInsn6809(QVHistoryTraceInsn* out, const QVCPUHistoryEntry* const* entries, uint32 count) {
    using namespace historybuilder;
    Translate(out, entries, count, [](const QVCPUHistoryEntry& e, QVHistoryTraceInsn& insn) {
        const bool interrupt = (e.mFlags & (kIRQ | kNMI)) != 0;
        if (interrupt)
            insn.mFlags |= QVHistoryTraceInsn::kFlagInterrupt;
        insn.mStackLevel = e.mS;
        if (e.mOpcode[0] == 0x34 && !interrupt) {
            // The byte after PSHS selects registers: bits 0 to 3 push one byte, bits 4 to 6 two.
            // Bit 7, the pc, is left out of the sum because the builder steps over a return
            // address itself. So 0x96 gives the call flag and 1 + 1 + 2 = 4 data bytes.
            const uint8 post = e.mOpcode[1];
            if (post & 0x80)
                insn.mFlags |= QVHistoryTraceInsn::kFlagCall;
            uint32 pushes = 0;
            for (uint32 bit = 0; bit < 7; ++bit) {
                if (post & (1 << bit))
                    pushes += bit >= 4 ? 2 : 1;
            }
            insn.mDataPushes = (uint8)pushes;
        }
    });
}

// Gives null for a mode without a translator, so test the result before calling it.
QVHistoryTranslateInsnFn QVHistoryGetTranslateInsnFn(QVDebugDisasmMode mode) {
    switch (mode) {
        case QVDebugDisasmMode::k6502: return QVHistoryTranslateInsn6502;
        case QVDebugDisasmMode::k65C02: return QVHistoryTranslateInsn65C02;
        case QVDebugDisasmMode::k65C816: return QVHistoryTranslateInsn65C816;
        case QVDebugDisasmMode::kZ80: return QVHistoryTranslateInsnZ80;
        case QVDebugDisasmMode::k8048: return QVHistoryTranslateInsn8048;
        case QVDebugDisasmMode::k8051: return QVHistoryTranslateInsn8051;
        case QVDebugDisasmMode::k6809: return QVHistoryTranslateInsn6809;
        default: return nullptr;
    }
}

// ---- the builder ----------------------------------------------------------------------------------

namespace historybuilder {
constexpr const char kSubroutineCallLabel[] = "Subroutine call";
}  // namespace historybuilder

void QVHistoryTreeBuilder::Init(QVHistoryTree* tree) {
    mpTree = tree;
    Reset();
}

// Numbers start at 1, so a zero in mLastInsnForPC or mSamePCRing means that there is no earlier
// instruction.
void QVHistoryTreeBuilder::Reset() {
    memset(mStack, 0, sizeof mStack);
    mStackLevel = 255;
    memset(mKeyRing, 0, sizeof mKeyRing);
    memset(mKeySumRing, 0, sizeof mKeySumRing);
    memset(mSamePCRing, 0, sizeof mSamePCRing);
    memset(mNodeRing, 0, sizeof mNodeRing);
    memset(mRepeatRing, 0, sizeof mRepeatRing);
    memset(mLastInsnForPC, 0, sizeof mLastInsnForPC);
    mNextInsn = 1;
    mResetInsn = 1;
    mLastLoopPeriod = 0;
    mKeySum = 0;
}

// Forgets the open levels but keeps the numbering and the rings; raising mResetInsn stops the loop
// search from taking candidates before the break.
void QVHistoryTreeBuilder::ResetStack() {
    memset(mStack, 0, sizeof mStack);
    mResetInsn = mNextInsn;
}

// With tracking, 0xFFFFFFFF means no changed line yet and RefreshNode lowers it; without, 0 cannot
// go lower, so EndUpdate reports the top line.
void QVHistoryTreeBuilder::BeginUpdate(bool trackChanges) {
    mLowestChangedLine = trackChanges ? 0xFFFFFFFF : 0;
    mpLastNode = nullptr;
}

uint32 QVHistoryTreeBuilder::EndUpdate(QVHTNode*& lastNode) {
    lastNode = mpLastNode;
    return mLowestChangedLine;
}

void QVHistoryTreeBuilder::RefreshNode(QVHTNode* node) {
    const uint32 y = mpTree->GetNodeYPos(node);
    if (y < mLowestChangedLine)
        mLowestChangedLine = y;
}

void QVHistoryTreeBuilder::Update(const QVHistoryTraceInsn* insns, uint32 count) {
    if (mbCollapseLoops)
        Update2<true>(insns, count);
    else
        Update2<false>(insns, count);
}

void QVHistoryTreeBuilder::ClearSlots(uint32 from, uint32 count) {
    for (uint32 k = 0; k < count; ++k)
        mStack[(from + k) & 0xFF] = {};
}

// Keys are stored twice, kRingSize apart, so a run that starts near the end of the ring is still
// contiguous and one memcmp covers it. n must not exceed kRingSize.
bool QVHistoryTreeBuilder::KeysEqual(uint32 a, uint32 b, uint32 n) const {
    return !memcmp(&mKeyRing[a & kRingMask], &mKeyRing[b & kRingMask], n * sizeof(uint32));
}

template<bool kCollapseLoops>
void QVHistoryTreeBuilder::Update2(const QVHistoryTraceInsn* insns, uint32 count) {
    QVHistoryTree& tree = *mpTree;
    for (uint32 n = 0; n < count; ++n) {
        const QVHistoryTraceInsn& insn = insns[n];
        const uint32 i = mNextInsn;
        const uint32 historyIndex = i - 1;
        const uint8 s = insn.mStackLevel;

        // 1. The stack moved: a drop by less than 14 bytes is a push, anything else a pop (or a
        // new stack).
        if (s != mStackLevel) {
            // The difference is taken modulo 256: from 0xFD to 0xFB it is 2, a push, and from 0xFB
            // to 0xFD it is 0xFE, a pop. Both empty slots 0xFB and 0xFC; slot 0xFD survives, so a
            // return finds its caller's node.
            const uint8 d = (uint8)(mStackLevel - s);
            if (d < kStackWindow)
                ClearSlots(s, d);
            else
                ClearSlots(mStackLevel, (uint8)(s - mStackLevel));
            mStackLevel = s;
        }

        // 2. The node that owns this stack level, or a new level.
        StackSlot slot = mStack[s];
        if (!slot.mpNode) {
            QVHTNode* parent = tree.GetRootNode();
            uint32 depth = 0;
            for (uint32 k = 1; k <= kStackWindow; ++k) {
                const StackSlot& above = mStack[(s + k) & 0xFF];
                if (above.mpNode) {
                    parent = above.mpNode;
                    depth = above.mDepth;
                    break;
                }
            }
            const bool interrupt = (insn.mFlags & QVHistoryTraceInsn::kFlagInterrupt) != 0;
            const bool opens = interrupt ? mbCollapseInterrupts : mbCollapseCalls;
            // Past kMaxDepth the nesting starts again under the root, and moving mResetInsn keeps
            // the loop search from reaching back over the cut.
            if (opens && depth > kMaxDepth) {
                memset(mStack, 0, sizeof mStack);
                parent = tree.GetRootNode();
                mResetInsn = mNextInsn;
                depth = 0;
            }
            QVHTNode* node = parent;
            if (opens) {
                if (interrupt) {
                    node = tree.InsertNode(parent, parent->mpLastChild, historyIndex, kQVHTNodeType_Interrupt);
                } else if (!parent->mpFirstChild) {
                    node = tree.InsertLabelNode(parent, nullptr, historybuilder::kSubroutineCallLabel);
                } else if (QVHTNode* last = parent->mpLastChild; last->mVisibleLines > 1) {
                    // The calling instruction gets a node of its own.
                    const uint32 oldCount = last->mV.mValue2;
                    // The run gives up its last line before the call is inserted behind it. With
                    // mValue1 10 and mValue2 4 it covers history indexes 10 to 13; it keeps 10 to
                    // 12, and 13 becomes the node the callee hangs under, filed in the ring as
                    // number 14.
                    --last->mV.mValue2;
                    --last->mVisibleLines;
                    --last->mHeight;
                    tree.MoveNodesUpAfter(last, 1);
                    const uint32 callIndex = last->mV.mValue1 + oldCount - 1;
                    node = tree.InsertNode(parent, last, callIndex, kQVHTNodeType_Insn);
                    mNodeRing[(callIndex + 1) & kRingMask] = node;
                } else {
                    node = last;
                }
                ++depth;
            }
            slot = {node, depth};
            mStack[s] = slot;
        }
        QVHTNode* const node = slot.mpNode;

        // 3. A return address pushed: the next instruction, two bytes lower, opens a level.
        if (insn.mFlags & QVHistoryTraceInsn::kFlagCall) {
            // The next instruction is expected at the level set here, so step 1 would see no move
            // and clear nothing; an old node left in these slots would then take in the new level.
            mStack[(uint8)(s - 1)] = {};
            mStack[(uint8)(s - 2)] = {};
            mStackLevel = (uint8)(s - 2);
        }

        // 4. Data pushed: those levels stay with this node.
        for (uint32 k = 1; k <= insn.mDataPushes; ++k)
            mStack[(uint8)(mStackLevel - k)] = slot;
        mStackLevel = (uint8)(mStackLevel - insn.mDataPushes);

        // 5. The instruction's line.
        QVHTNode* insnNode = node->mpLastChild;
        // A run can grow only while it has no children: once a callee hangs under it, its line is
        // the call, and a further instruction needs a node behind it.
        if (insnNode && insnNode->mNodeType == kQVHTNodeType_Insn && !insnNode->mpFirstChild) {
            ++insnNode->mV.mValue2;
            ++insnNode->mVisibleLines;
            ++insnNode->mHeight;
            tree.MoveNodesDownAfter(insnNode, 1);
        } else {
            insnNode = tree.InsertNode(node, node->mpLastChild, historyIndex, kQVHTNodeType_Insn);
        }
        mpLastNode = insnNode;

        const uint32 pc = insn.mPC;
        const uint32 key = (uint32)insn.mOpcode * 0x1000000u + pc;
        if constexpr (kCollapseLoops) {
            // Holds the sum of the keys before i. It is written ahead of the search because a
            // period of one reads slot i itself.
            mKeySumRing[i & kRingMask] = mKeySum;
            if (!FoldLoop(i, key, pc, node, insnNode))
                mLastLoopPeriod = 0;
        }

        // 10. The rings.
        const uint32 pcIndex = pc & 0xFFFF;
        // The chain is extended after the search, so i is not its own candidate and the link skips
        // what AdoptIntoRepeat has just taken out.
        mSamePCRing[i & kRingMask] = mLastInsnForPC[pcIndex];
        mLastInsnForPC[pcIndex] = i;
        mNodeRing[i & kRingMask] = mpLastNode;
        mRepeatRing[i & kRingMask] = nullptr;
        mKeySum = (sint32)((uint32)mKeySum + key);
        mKeyRing[i & kRingMask] = key;
        mKeyRing[(i & kRingMask) + kRingSize] = key;
        mNextInsn = i + 1;
    }
}

template void QVHistoryTreeBuilder::Update2<true>(const QVHistoryTraceInsn*, uint32);
template void QVHistoryTreeBuilder::Update2<false>(const QVHistoryTraceInsn*, uint32);

// The instructions from .. to (numbers) now belong to the repeat node; those that were the
// latest of their pc leave the same-pc chain, so that later candidates skip the folded ones.
void QVHistoryTreeBuilder::AdoptIntoRepeat(uint32 from, uint32 to, QVHTNode* repeat) {
    // Walks from newest to oldest so that a pc found twice is fully unlinked: with 6 and 8 at one
    // pc, 8 hands the head to 6, and 6 hands it on. Upward, 6 would not be the head yet and would
    // stay in the chain.
    for (uint32 q = from; q >= to && q != 0; --q) {
        mNodeRing[q & kRingMask] = repeat;
        const uint32 pcIndex = Key(q) & 0xFFFF;
        if (mLastInsnForPC[pcIndex] == q)
            mLastInsnForPC[pcIndex] = mSamePCRing[q & kRingMask];
        if (q == to)
            break;
    }
}

// Asks whether instruction i completes a loop. Each earlier instruction j with the same key
// suggests the period i - j, and cheap tests on single keys and sums come before the full compare.
// With j = 9 and i = 12, the periods compared are 7 to 9 and 10 to 12.
bool QVHistoryTreeBuilder::FoldLoop(uint32 i, uint32 key, uint32 pc, QVHTNode* parent, QVHTNode* insnNode) {
    QVHistoryTree& tree = *mpTree;
    const uint32 windowStart = i <= mResetInsn + kLoopWindow ? mResetInsn : i - kLoopWindow;
    const sint32* sums = mKeySumRing;

    uint32 j = mLastInsnForPC[pc & 0xFFFF];
    for (uint32 tries = 0; tries < kMaxCandidates && j >= windowStart && j < i; ++tries, j = mSamePCRing[j & kRingMask]) {
        if (Key(j) != key)
            continue;
        const uint32 p = i - j;
        const uint32 m = p & kRingMask;
        const uint32 k = j - p;
        if (m >= 2 && Key(j + 1) != Key(k + 1))
            continue;
        // Both sides are sums over one period, j to i - 1 and k to j - 1. Equal sums do not prove
        // equal keys; they only weed out candidates cheaply.
        if ((uint32)mKeySum - (uint32)sums[j & kRingMask] != (uint32)sums[j & kRingMask] - (uint32)sums[k & kRingMask])
            continue;
        // Skipped after the previous instruction extended a loop of about this period.
        if (m >= 2 && mLastLoopPeriod < m - 1 && !KeysEqual(j + 1, k + 1, m - 1))
            continue;
        QVHTNode* first = insnNode;
        if (m >= 2) {
            first = mNodeRing[(j + 1) & kRingMask];
            if (!first || first->mpParent != parent)
                continue;
        }

        // Fold leaves its mark one period before the instruction that completed the iteration, so
        // the next one finds it two periods back: for m = 3, folding at 9 marks slot 6, and at 12
        // the slot read is 12 - 6.
        QVHTNode* existing = mRepeatRing[(i - 2 * m) & kRingMask];
        if (existing) {
            if (existing->mpParent != parent)
                continue;
            if (existing->mV.mValue2 == m) {
                if (first == existing)
                    continue;
                if (m >= 2)
                    AdoptIntoRepeat(i - 1, i - m + 1, existing);
                Fold(i, p, m, existing, first, parent);
                return true;
            }
        }

        // A new loop: a third matching period first.
        const uint32 third = k - p + 1;
        // Says that the periods third to k and k + 1 to j have equal sums. Three alike periods are
        // needed, but the repeat takes in the last two: for m = 2 and i = 6, 1 to 6 must match and
        // 3 to 6 are folded.
        if ((uint32)sums[(j + 1) & kRingMask] + (uint32)sums[third & kRingMask] !=
            2u * (uint32)sums[(k + 1) & kRingMask])
            continue;
        if (m >= 2 && !KeysEqual(third, k + 1, m - 1))
            continue;
        QVHTNode* start = mNodeRing[(i - 2 * m + 1) & kRingMask];
        if (!start || start->mpParent != parent)
            continue;
        // History index of number i - 2m + 1, where the fold begins. If a run starts at index 0
        // and the fold at index 2, the run is split after two lines, so that nothing from before
        // the loop moves.
        const uint32 startIndex = i - 2 * m;
        if (start->mNodeType == kQVHTNodeType_Insn && start->mV.mValue1 != startIndex) {
            if (!start->mpFirstChild && startIndex - start->mV.mValue1 < start->mV.mValue2)
                start = tree.SplitInsnNode(start, startIndex - start->mV.mValue1);
            else
                start = start->mpNextSibling;
            if (!start)
                continue;
        }
        // Inserted right before start, so the repeat takes over its place. The count begins at 1
        // and Fold raises it to 2, for the two periods it takes in.
        QVHTNode* repeat = tree.InsertNode(parent, start->mpPrevSibling, 0, kQVHTNodeType_Repeat);
        repeat->mV.mValue1 = 1;
        repeat->mV.mValue2 = m;
        AdoptIntoRepeat(i - 1, i - 2 * m + 1, repeat);
        Fold(i, p, m, repeat, start, parent);
        return true;
    }
    return false;
}

void QVHistoryTreeBuilder::Fold(uint32 i, uint32 p, uint32 m, QVHTNode* repeat, QVHTNode* rangeStart,
                                QVHTNode* parent) {
    QVHistoryTree& tree = *mpTree;
    mRepeatRing[(i - p) & kRingMask] = repeat;
    ++repeat->mV.mValue1;
    RefreshNode(repeat);
    // Read before the splice, because afterwards the last child belongs to the added range.
    QVHTNode* previousLast = repeat->mpLastChild;
    tree.SpliceNodes(rangeStart, parent->mpLastChild, repeat, previousLast);
    if (previousLast && previousLast->mNodeType == kQVHTNodeType_Insn && !previousLast->mpFirstChild &&
        rangeStart->mNodeType == kQVHTNodeType_Insn && !rangeStart->mpFirstChild) {
        const uint32 lines = rangeStart->mHeight;
        // The two runs follow each other in the history, so one node with the added counts covers
        // both, and a plain loop does not gain a node per iteration.
        previousLast->mV.mValue2 += rangeStart->mV.mValue2;
        previousLast->mVisibleLines += rangeStart->mVisibleLines;
        previousLast->mHeight += lines;
        tree.MoveNodesDownAfter(previousLast, lines);
        // Unlinked but not recycled: the node ring may still name it, and an unlinked node
        // fails every parent test there.
        tree.RemoveNode(rangeStart);
    }
    // The merge may just have unlinked the node of instruction i, so from here on the repeat
    // stands for it.
    mpLastNode = repeat;
    mLastLoopPeriod = m;
}
