/*
 * Turns batches of CPU history entries into per-frame counts by instruction, routine, block, BASIC
 * line or call path. Init prepares an empty session, and OpenFrame must follow it before any
 * update counts. ForEachRange cuts a batch at frame boundaries and hands each piece to the
 * counting code of the mode, which finds or creates records in hash tables and adds to them.
 * CloseFrame copies those tables into the frame and recycles their nodes. Stack levels, the
 * current routine and the flags about the last opcode carry over between batches and frames, so
 * entries must arrive in execution order.
 */
#include <trace/cpuprofiler.h>

#include <cstring>

namespace cpuprofilebuilder {

// NMIs taken before the start of scan line 248 are display-list interrupts; from there on the
// vertical blank.
constexpr uint32 kVBlankStartCycle = 248 * 114;
// 29868 cycles, used while the decoder reports a frame length of zero.
constexpr uint32 kDefaultCyclesPerFrame = 262 * 114;
constexpr uint32 kAllocatorBlockSize = 262016;

constexpr uint8 kOpJSR = 0x20;
constexpr uint8 kOpRTI = 0x40;
constexpr uint8 kOpJMP = 0x4C;
constexpr uint8 kOpRTS = 0x60;
constexpr uint8 kOpJMPIndirect = 0x6C;

constexpr uint8 kFlagC = 0x01;
constexpr uint8 kFlagZ = 0x02;
constexpr uint8 kFlagI = 0x04;
constexpr uint8 kFlagD = 0x08;
constexpr uint8 kFlagV = 0x40;
constexpr uint8 kFlagN = 0x80;

// The result is also the divisor in FramePhase, so the fallback keeps a zero length from reaching
// the remainder there.
uint32 CyclesPerFrame(const QVCPUTimestampDecoder& decoder) {
    return decoder.mCyclesPerFrame ? decoder.mCyclesPerFrame : kDefaultCyclesPerFrame;
}

// The cycle's position in its frame. Entries are counted after the fact, so the decoder's frame
// may have begun after the cycle: the difference is signed.
uint32 FramePhase(const QVCPUTimestampDecoder& decoder, uint32 cycle) {
    const sint64 period = CyclesPerFrame(decoder);
    // The subtraction wraps in 32 bits and is then read as signed, so it holds across a counter
    // wrap as long as the two are less than 2^31 cycles apart. C++ remainders keep the dividend's
    // sign: with a period of 29868, a cycle 100 before the base gives -100, which the next line
    // turns into 29768.
    const sint64 phase = (sint64)(sint32)(cycle - decoder.mFrameTimestampBase) % period;
    return (uint32)(phase < 0 ? phase + period : phase);
}

bool IsBeforeVBlank(const QVCPUTimestampDecoder& decoder, uint32 cycle) {
    return FramePhase(decoder, cycle) < kVBlankStartCycle;
}

uint32 EntryPC(const QVCPUHistoryEntry& e) { return ((uint32)e.mK << 16) | e.mPC; }

// With global set, the entry's own PC base is added, so the same PC under different bases gets
// separate records. Frame boundaries compare EntryPC instead and ignore the base.
uint32 EntryAddress(const QVCPUHistoryEntry& e, bool global) {
    return EntryPC(e) + (global ? e.mGlobalPCBase : 0);
}

bool IsInterrupt(const QVCPUHistoryEntry& e) {
    return (e.mFlags & (QVCPUHistoryEntry::kFlagIRQ | QVCPUHistoryEntry::kFlagNMI)) != 0;
}

// JSR, RTI, RTS and JMP (abs) may leave the routine; the next instruction decides.
bool MayChangeRoutine(uint8 opcode) {
    // A plain JMP is left out: it stays within the routine and only starts a new basic block in
    // UpdateFunctions.
    return opcode == kOpJSR || opcode == kOpRTI || opcode == kOpRTS || opcode == kOpJMPIndirect;
}

bool IsConditionalBranch(uint8 opcode) { return (opcode & 0x1F) == 0x10; }

// Bits 6-7 of a branch opcode select the flag (N, V, C, Z), bit 5 the value that takes it.
bool IsBranchTaken(const QVCPUHistoryEntry& e) {
    static constexpr uint8 kBranchFlags[4] = {kFlagN, kFlagV, kFlagC, kFlagZ};
    const uint8 opcode = e.mOpcode[0];
    // For 0xD0 (BNE) the index is 3, the Z flag, and bit 5 is clear, so the branch is taken when Z
    // is clear. 0xF0 (BEQ) differs only in bit 5 and is taken when Z is set.
    return ((e.mP & kBranchFlags[opcode >> 6]) != 0) == ((opcode & 0x20) != 0);
}

bool IsPageCrossing(const QVCPUHistoryEntry& e) {
    const uint8 opcode = e.mOpcode[0];
    if (IsConditionalBranch(opcode)) {
        if (!IsBranchTaken(e))
            return false;
        // The offset counts from the instruction after the branch. A taken branch at $10F0 with
        // offset $10 has next = $10F2 and target = $1102; the high bytes differ, so it crosses.
        const uint16 next = (uint16)(e.mPC + 2);
        const uint16 target = (uint16)(next + (sint8)e.mOpcode[1]);
        return ((next ^ target) & 0xFF00) != 0;
    }
    // Only instructions that read through the index are listed. Indexed stores and
    // read-modify-write instructions take the same time whether or not a page is crossed.
    switch (opcode) {
        case 0x11: case 0x31: case 0x51: case 0x71: case 0xB1: case 0xD1: case 0xF1:  // (zp),Y
            // The pointer's low byte is not in the entry, so the carry is deduced from the sum: a
            // low byte smaller than Y means the addition wrapped. Pointer $12F0 with Y = $20 gives
            // $1310, and $10 < $20.
            return (uint8)e.mEA < e.mY;
        case 0x19: case 0x39: case 0x59: case 0x79: case 0xB9: case 0xBE: case 0xD9: case 0xF9:  // abs,Y
            // Here the low byte of the base address is the first operand byte, so the carry can be
            // computed directly. $F0 + $20 = $110 exceeds 255 and crosses.
            return e.mOpcode[1] + e.mY > 255;
        case 0x1D: case 0x3D: case 0x5D: case 0x7D: case 0xBC: case 0xBD: case 0xDD: case 0xFD:  // abs,X
            return e.mOpcode[1] + e.mX > 255;
        default:
            return false;
    }
}

// A flag set or cleared that already had that value, or a register loaded with what it holds.
bool IsRedundantOp(const QVCPUHistoryEntry& e) {
    // These tests, like the branch test, take the entry's P, A, X and Y as the values before the
    // instruction runs. With the values from after it, each case would report true.
    switch (e.mOpcode[0]) {
        case 0x18: return !(e.mP & kFlagC);  // CLC
        case 0x38: return (e.mP & kFlagC) != 0;  // SEC
        case 0x58: return !(e.mP & kFlagI);  // CLI
        case 0x78: return (e.mP & kFlagI) != 0;  // SEI
        case 0xB8: return !(e.mP & kFlagV);  // CLV
        case 0xD8: return !(e.mP & kFlagD);  // CLD
        case 0xF8: return (e.mP & kFlagD) != 0;  // SED
        case 0xA9: return e.mOpcode[1] == e.mA;  // LDA #
        case 0xA2: return e.mOpcode[1] == e.mX;  // LDX #
        case 0xA0: return e.mOpcode[1] == e.mY;  // LDY #
        default: return false;
    }
}

bool HasEvent(QVProfileCounterMode mode, const QVCPUHistoryEntry& e) {
    switch (mode) {
        case QVProfileCounterMode::kBranchTaken:
            return IsConditionalBranch(e.mOpcode[0]) && IsBranchTaken(e);
        case QVProfileCounterMode::kBranchNotTaken:
            return IsConditionalBranch(e.mOpcode[0]) && !IsBranchTaken(e);
        case QVProfileCounterMode::kPageCrossing:
            return IsPageCrossing(e);
        case QVProfileCounterMode::kRedundantOp:
            return IsRedundantOp(e);
        default:
            return false;
    }
}

}  // namespace cpuprofilebuilder


QVCPUProfileBuilder::QVCPUProfileBuilder()
    : mRecordAllocator(cpuprofilebuilder::kAllocatorBlockSize), mContextAllocator(cpuprofilebuilder::kAllocatorBlockSize) {
    // mStack has no initializer of its own, so the levels are marked empty here and again by each
    // Init.
    for (StackLevel& level : mStack)
        level = {kEmptyLevel, kEmptyLevel};
}

QVCPUProfileBuilder::~QVCPUProfileBuilder() = default;

// Resets the session, tables and routine tracking, but not the boundary rule, the global address
// setting or mS. The caller sets mS afterwards to the CPU's current S, and then opens the first
// frame, which takes its size from the contexts created here.
void QVCPUProfileBuilder::Init(QVProfileMode mode, QVProfileCounterMode counterA, QVProfileCounterMode counterB) {
    mMode = mode;
    mCounterModes[0] = counterA;
    mCounterModes[1] = counterB;
    mbCountersEnabled = counterA != QVProfileCounterMode::kNone || counterB != QVProfileCounterMode::kNone;

    mSession = QVProfileSession();
    mSession.mProfileMode = mode;
    for (QVProfileCounterMode counter : mCounterModes) {
        if (counter != QVProfileCounterMode::kNone)
            mSession.mCounterModes.push_back(counter);
    }

    // The buckets point into the record allocator, so they are emptied together with it. Finalize
    // does the same for the context table and its allocator.
    mAddressTable = {};
    mBlockTable = {};
    mRecordAllocator.Clear();
    Finalize();
    // The order fixes the root indices that UpdateCallGraph uses as literals: 0 main, 1 IRQ, 2
    // VBI, 3 DLI. The roots are not entered in the hash table, so FindContext never returns one.
    if (mode == QVProfileMode::kCallGraph) {
        for (uint32 type : {kQVProfileContext_Main, kQVProfileContext_IRQ, kQVProfileContext_VBI,
                            kQVProfileContext_DLI})
            mSession.mContexts.push_back({0, type << 25});
    }

    mpCurrentFrame = nullptr;
    mbFrameStarted = true;
    mbInBoundaryRoutine = false;
    mFrameInsns = 0;
    for (StackLevel& level : mStack)
        level = {kEmptyLevel, kEmptyLevel};
    // In call-graph mode this is a context index and starts at the main root. In the other modes
    // it is an address, and 0xFFFFFFFF collects what runs before the first routine or block is
    // recognized.
    mCurrentRoutine = mode == QVProfileMode::kCallGraph ? 0 : 0xFFFFFFFF;
    mCurrentContext = kQVProfileContext_Main;
    mbRoutineMayChange = false;
    mbBlockStart = false;
}

void QVCPUProfileBuilder::SetBoundaryRule(QVProfileBoundaryRule rule, uint32 address1, uint32 address2) {
    mBoundaryRule = rule;
    mBoundaryAddress1 = address1;
    mBoundaryAddress2 = address2;
    // The saved S belongs to a call seen under the previous rule, so it must not end a frame under
    // the new one.
    mbInBoundaryRoutine = false;
}

void QVCPUProfileBuilder::OpenFrame(uint32 cycle, uint32 unhaltedCycle, const QVCPUTimestampDecoder& decoder) {
    mFrameInsns = 0;
    mFrameStartCycle = cycle;
    mFrameStartUnhaltedCycle = unhaltedCycle;

    // The first start of scan line 248 strictly after the cycle.
    mNextVBlankCycle = cycle + cpuprofilebuilder::CyclesPerFrame(decoder) -
                       cpuprofilebuilder::FramePhase(decoder, cycle - cpuprofilebuilder::kVBlankStartCycle);

    auto frame = std::make_unique<QVProfileFrame>();
    // Sized for the contexts known so far, because the current context may come from an earlier
    // frame and is used as an index without another lookup.
    if (mMode == QVProfileMode::kCallGraph)
        frame->mCallGraphRecords.resize(mSession.mContexts.size(), QVProfileCallGraphRecord{});
    // The session owns the frame. This pointer stays valid when the vector of owners grows, since
    // the frame itself does not move.
    mpCurrentFrame = frame.get();
    mSession.mpFrames.push_back(std::move(frame));
}

// Does nothing when no frame is open. The unsigned differences give the right totals even if a
// cycle counter wrapped during the frame.
void QVCPUProfileBuilder::CloseFrame(uint32 cycle, uint32 unhaltedCycle, bool keep) {
    if (!mpCurrentFrame)
        return;
    QVProfileFrame& frame = *mpCurrentFrame;
    frame.mTotalCycles = cycle - mFrameStartCycle;
    frame.mTotalUnhaltedCycles = unhaltedCycle - mFrameStartUnhaltedCycle;
    frame.mTotalInsns = mFrameInsns;
    FlushTable(mAddressTable, frame.mRecords);
    FlushTable(mBlockTable, frame.mBlockRecords);
    // The table nodes live in this allocator, so it may be reset only after both flushes have
    // copied the records and emptied the buckets.
    mRecordAllocator.Reset();
    mpCurrentFrame = nullptr;

    if (!keep) {
        // The search runs from the back because the current frame is the one added last. Once
        // erased, the frame reference is dead, which is why the totals and the flushes come first.
        for (auto it = mSession.mpFrames.end(); it != mSession.mpFrames.begin();) {
            if ((--it)->get() == &frame) {
                mSession.mpFrames.erase(it);
                break;
            }
        }
    }
}

void QVCPUProfileBuilder::AdvanceFrame(uint32 cycle, uint32 unhaltedCycle, bool started,
                                       const QVCPUTimestampDecoder& decoder) {
    // mbFrameStarted still describes the frame being closed here; it takes the new frame's value
    // only after this call has used it.
    CloseFrame(cycle, unhaltedCycle, mbFrameStarted);
    OpenFrame(cycle, unhaltedCycle, decoder);
    mbFrameStarted = started;
}

// Records come out in bucket order, the newest first within a bucket, so the output is not sorted
// by address. Emptying each bucket readies the table for the next frame.
void QVCPUProfileBuilder::FlushTable(RecordTable& table, std::vector<QVProfileRecord>& out) {
    for (RecordNode*& bucket : table.mpBuckets) {
        for (const RecordNode* node = bucket; node; node = node->mpNext)
            out.push_back(node->mRecord);
        bucket = nullptr;
    }
}

// Buckets and nodes go together, since a bucket left set would point into released memory. The
// contexts already listed in the session are unaffected.
void QVCPUProfileBuilder::Finalize() {
    std::memset(mpContextBuckets, 0, sizeof mpContextBuckets);
    mContextAllocator.Clear();
}

void QVCPUProfileBuilder::TakeSession(QVProfileSession& session) {
    session = std::move(mSession);
    // The frame now belongs to the caller's session. With no current frame, later updates return
    // at once until OpenFrame is called again.
    mpCurrentFrame = nullptr;
}

// ---- frame boundaries ---------------------------------------------------------------------------

bool QVCPUProfileBuilder::IsBoundary(const QVCPUHistoryEntry& e) const {
    switch (mBoundaryRule) {
        case QVProfileBoundaryRule::kVerticalBlank:
            // The signed difference keeps the comparison right when the cycle counter wraps
            // between the entry and the boundary.
            return (sint32)(e.mCycle - mNextVBlankCycle) >= 0;
        case QVProfileBoundaryRule::kPCAddress:
            return cpuprofilebuilder::EntryPC(e) == mBoundaryAddress1 || cpuprofilebuilder::EntryPC(e) == mBoundaryAddress2;
        // With an entry S of $F9, RTS leaves $FB: ($FB - $F9 - 1) & $FF = 1, a boundary. An
        // unchanged S gives $FF and a deeper $F7 gives $FD, so neither ends the frame. Reaching
        // the start address again while inside also opens a new frame.
        case QVProfileBoundaryRule::kPCAddressReturn:
            // Back above the routine's entry S by up to 15 bytes: it has returned (RTS pops 2).
            return cpuprofilebuilder::EntryPC(e) == mBoundaryAddress1 ||
                   (mbInBoundaryRoutine && ((e.mS - mBoundaryRoutineS - 1) & 0xFF) <= 14);
        default:
            return false;
    }
}

void QVCPUProfileBuilder::ApplyBoundary(const QVCPUTimestampDecoder& decoder, const QVCPUHistoryEntry& e) {
    if (!IsBoundary(e))
        return;
    // A frame opened at any other boundary address is marked not started and is dropped when it
    // closes, so what runs between the end and the next start is not kept.
    const bool atStart = cpuprofilebuilder::EntryPC(e) == mBoundaryAddress1;
    switch (mBoundaryRule) {
        case QVProfileBoundaryRule::kVerticalBlank:
            AdvanceFrame(e.mCycle, e.mUnhaltedCycle, true, decoder);
            break;
        case QVProfileBoundaryRule::kPCAddress:
            AdvanceFrame(e.mCycle, e.mUnhaltedCycle, atStart, decoder);
            break;
        case QVProfileBoundaryRule::kPCAddressReturn:
            AdvanceFrame(e.mCycle, e.mUnhaltedCycle, atStart, decoder);
            mbInBoundaryRoutine = atStart;
            // Stored on a return as well, but read only while mbInBoundaryRoutine is set.
            mBoundaryRoutineS = e.mS;
            break;
        default:
            break;
    }
}

// Runs fn over the entries up to each frame boundary, the boundary applied at the start of
// each run.
template<class Fn>
void QVCPUProfileBuilder::ForEachRange(const QVCPUTimestampDecoder& decoder, const QVCPUHistoryEntry* const* entries,
                                       uint32 count, Fn&& fn) {
    uint32 i = 0;
    while (i < count) {
        uint32 end = count;
        if (mBoundaryRule != QVProfileBoundaryRule::kNone) {
            // Must run before the scan below, because it moves the next vertical blank or the
            // saved S that IsBoundary tests. The scan starts at i + 1, so a range holds at least
            // one entry and the loop always advances.
            ApplyBoundary(decoder, *entries[i]);
            end = i + 1;
            while (end < count && !IsBoundary(*entries[end]))
                ++end;
        }
        mFrameInsns += end - i;
        // fn also reads the entry just past its range: the first entry of the next range, or
        // entries[count] at the end. The last instruction of a frame thus ends at the cycle where
        // the next frame starts.
        fn(entries + i, end - i);
        i = end;
    }
}

// ---- counting -----------------------------------------------------------------------------------

QVProfileRecord& QVCPUProfileBuilder::FindRecord(RecordTable& table, uint32 address, uint32 key,
                                                 const QVCPUHistoryEntry& e) {
    // The low address byte picks the bucket, and address and key together identify the record. A
    // new node goes to the head of its chain, and nodes do not move, so the returned reference
    // holds until the allocator is reset.
    RecordNode*& bucket = table.mpBuckets[address & 0xFF];
    for (RecordNode* node = bucket; node; node = node->mpNext) {
        if (node->mRecord.mAddress == address && node->mRecord.GetKey() == key)
            return node->mRecord;
    }
    RecordNode* node = mRecordAllocator.Allocate<RecordNode>();
    node->mpNext = bucket;
    bucket = node;
    QVProfileRecord& r = node->mRecord;
    r = {};
    r.mAddress = address;
    r.mCallsAndContext = key << QVProfileRecord::kKeyShift;
    // The width bits come from the entry that creates the record; later entries with the same
    // address and key do not change them.
    r.mInsnsAndWidth = ((e.mP & 0x10) ? QVProfileRecord::kWidthX : 0) | ((e.mP & 0x20) ? QVProfileRecord::kWidthM : 0) |
                       ((e.mFlags & QVCPUHistoryEntry::kFlagEmulation) ? QVProfileRecord::kWidthEmulation : 0);
    return r;
}

void QVCPUProfileBuilder::CountInsn(QVProfileRecord& r, const QVCPUHistoryEntry& e,
                                    const QVCPUHistoryEntry& next) const {
    // Count and width bits share one word. Masking the sum makes a full count wrap to zero instead
    // of carrying into the width bits.
    r.mInsnsAndWidth = (r.mInsnsAndWidth & ~QVProfileRecord::kInsnsMask) |
                       ((r.mInsnsAndWidth + 1) & QVProfileRecord::kInsnsMask);
    r.mCycles += next.mCycle - e.mCycle;
    r.mUnhaltedCycles += next.mUnhaltedCycle - e.mUnhaltedCycle;
}

void QVCPUProfileBuilder::CountEvents(QVProfileRecord& r, const QVCPUHistoryEntry& e) const {
    for (int i = 0; i < 2; ++i) {
        if (cpuprofilebuilder::HasEvent(mCounterModes[i], e))
            ++r.mCounters[i];
    }
}

void QVCPUProfileBuilder::Update(const QVCPUTimestampDecoder& decoder, const QVCPUHistoryEntry* const* entries,
                                 uint32 count, bool globalAddresses) {
    // Without an open frame there is nowhere to flush to, and UpdateCallGraph uses the frame
    // pointer unchecked.
    if (!mpCurrentFrame)
        return;
    switch (mMode) {
        case QVProfileMode::kInstructions:
            ForEachRange(decoder, entries, count, [&](const QVCPUHistoryEntry* const* range, uint32 n) {
                UpdateInsns(range, n, globalAddresses);
            });
            break;
        case QVProfileMode::kFunctions:
        case QVProfileMode::kBasicBlocks:
            ForEachRange(decoder, entries, count, [&](const QVCPUHistoryEntry* const* range, uint32 n) {
                UpdateFunctions(decoder, range, n, globalAddresses, mMode == QVProfileMode::kBasicBlocks);
            });
            break;
        case QVProfileMode::kCallGraph:
            ForEachRange(decoder, entries, count, [&](const QVCPUHistoryEntry* const* range, uint32 n) {
                UpdateCallGraph(decoder, range, n, globalAddresses);
            });
            break;
        default:
            break;
    }
}

void QVCPUProfileBuilder::UpdateBasicLines(const QVCPUTimestampDecoder& decoder, uint32 line,
                                           const QVCPUHistoryEntry* const* entries, uint32 count) {
    if (!mpCurrentFrame)
        return;
    ForEachRange(decoder, entries, count, [&](const QVCPUHistoryEntry* const* range, uint32 n) {
        for (uint32 i = 0; i < n; ++i) {
            // The line number takes the place of the address and the key is 0, so a frame has one
            // record per line.
            QVProfileRecord& r = FindRecord(mAddressTable, line, 0, *range[i]);
            CountInsn(r, *range[i], *range[i + 1]);
            if (mbCountersEnabled)
                CountEvents(r, *range[i]);
        }
    });
}

void QVCPUProfileBuilder::UpdateInsns(const QVCPUHistoryEntry* const* entries, uint32 count, bool global) {
    for (uint32 i = 0; i < count; ++i) {
        const QVCPUHistoryEntry& e = *entries[i];
        QVProfileRecord& r = FindRecord(mAddressTable, cpuprofilebuilder::EntryAddress(e, global), (e.mP & cpuprofilebuilder::kFlagI) ? 1 : 0, e);
        CountInsn(r, e, *entries[i + 1]);
        if (mbCountersEnabled)
            CountEvents(r, e);
    }
}

void QVCPUProfileBuilder::UpdateFunctions(const QVCPUTimestampDecoder& decoder,
                                          const QVCPUHistoryEntry* const* entries, uint32 count, bool global,
                                          bool blocks) {
    for (uint32 i = 0; i < count; ++i) {
        const QVCPUHistoryEntry& e = *entries[i];
        const QVCPUHistoryEntry& next = *entries[i + 1];
        const uint32 address = cpuprofilebuilder::EntryAddress(e, global);
        const bool interrupt = cpuprofilebuilder::IsInterrupt(e);

        bool entered = false;
        // S is compared only after an opcode that may change the routine, or at an interrupt.
        // Pushes and pulls in between are therefore not mistaken for calls and returns.
        if (mbRoutineMayChange || interrupt) {
            uint32 type = (e.mP & cpuprofilebuilder::kFlagI) ? mCurrentContext : kQVProfileContext_Main;
            if (e.mFlags & QVCPUHistoryEntry::kFlagNMI)
                type = cpuprofilebuilder::IsBeforeVBlank(decoder, e.mCycle) ? kQVProfileContext_DLI : kQVProfileContext_VBI;
            else if (e.mFlags & QVCPUHistoryEntry::kFlagIRQ)
                type = kQVProfileContext_IRQ;

            // A level is stored at the S seen on entry. If main ran at $FF and JSR left $FD, level
            // $FD holds main; RTS brings S back to $FF, and the loop over $FD and $FE finds it.
            // Level e.mS itself is left alone, as it holds the caller of the routine returned to.
            if (e.mS > mS) {
                // A return: the callers of the levels popped come back, the outermost last.
                for (uint32 s = mS; s < e.mS; ++s) {
                    if (mStack[s].mContext != kEmptyLevel) {
                        mCurrentRoutine = mStack[s].mAddress;
                        mCurrentContext = mStack[s].mContext;
                        mStack[s].mContext = kEmptyLevel;
                    }
                }
                mS = e.mS;
            } else {
                // Only a deeper S saves the caller. With S unchanged, as after JMP (abs), the new
                // routine replaces the current one and will return to the same caller. Level mS is
                // kept when clearing, since it holds the current routine's own caller.
                if (e.mS < mS) {
                    for (uint32 s = e.mS + 1u; s < mS; ++s)
                        mStack[s].mContext = kEmptyLevel;
                    mStack[e.mS] = {mCurrentRoutine, mCurrentContext};
                    mS = e.mS;
                }
                mCurrentRoutine = address;
                mCurrentContext = type;
                entered = true;
            }
        }
        // In block mode the code after a return starts a block of its own, so the address just
        // restored from the stack is replaced while the restored context stays.
        if (!entered && blocks && mbBlockStart) {
            mCurrentRoutine = address;
            entered = true;
        }
        if (entered) {
            QVProfileRecord& r = FindRecord(mBlockTable, mCurrentRoutine, mCurrentContext, e);
            // The mask keeps a full call count from carrying into the key bits above it.
            r.mCallsAndContext = (r.mCallsAndContext & ~QVProfileRecord::kCallsMask) |
                                 ((r.mCallsAndContext + 1) & QVProfileRecord::kCallsMask);
        }

        // The lookup is repeated for each instruction because a new frame starts with empty
        // tables. A routine that runs on into the next frame gets a record there with instructions
        // but no call.
        CountInsn(FindRecord(mBlockTable, mCurrentRoutine, mCurrentContext, e), e, next);
        QVProfileRecord& r = FindRecord(mAddressTable, address, 0, e);
        CountInsn(r, e, next);
        if (mbCountersEnabled)
            CountEvents(r, e);

        const uint8 opcode = e.mOpcode[0];
        // Both flags describe this opcode and are read with the next entry, which may come in a
        // later range or batch.
        mbRoutineMayChange = cpuprofilebuilder::MayChangeRoutine(opcode);
        mbBlockStart = mbRoutineMayChange || cpuprofilebuilder::IsConditionalBranch(opcode) || opcode == cpuprofilebuilder::kOpJMP;
    }
}

// Returns the index of the context for this address under this parent, adding it if new. The same
// routine called from two parents gets two contexts.
uint32 QVCPUProfileBuilder::FindContext(uint32 parent, uint32 address) {
    ContextNode*& bucket = mpContextBuckets[(address ^ parent) & 0xFF];
    for (const ContextNode* node = bucket; node; node = node->mpNext) {
        if (node->mParent == parent && node->mAddress == address)
            return node->mIndex;
    }
    ContextNode* node = mContextAllocator.Allocate<ContextNode>();
    node->mpNext = bucket;
    node->mParent = parent;
    node->mAddress = address;
    // The index must be taken before the push below, so that it equals the new element's position.
    // A parent's index is therefore always lower than its child's.
    node->mIndex = (uint32)mSession.mContexts.size();
    bucket = node;
    mSession.mContexts.push_back({parent, address});
    if (mpCurrentFrame)
        mpCurrentFrame->mCallGraphRecords.resize(mSession.mContexts.size(), QVProfileCallGraphRecord{});
    return node->mIndex;
}

void QVCPUProfileBuilder::UpdateCallGraph(const QVCPUTimestampDecoder& decoder,
                                          const QVCPUHistoryEntry* const* entries, uint32 count, bool global) {
    for (uint32 i = 0; i < count; ++i) {
        const QVCPUHistoryEntry& e = *entries[i];
        const QVCPUHistoryEntry& next = *entries[i + 1];
        const uint32 address = cpuprofilebuilder::EntryAddress(e, global);

        if (mbRoutineMayChange || cpuprofilebuilder::IsInterrupt(e)) {
            if (e.mS > mS) {
                for (uint32 s = mS; s < e.mS; ++s) {
                    if (mStack[s].mContext != kEmptyLevel) {
                        // In this mode a level keeps only a context index, in mContext; mAddress
                        // is not used.
                        mCurrentRoutine = mStack[s].mContext;
                        mStack[s].mContext = kEmptyLevel;
                    }
                }
                mS = e.mS;
            } else {
                if (e.mS < mS) {
                    for (uint32 s = e.mS + 1u; s < mS; ++s)
                        mStack[s].mContext = kEmptyLevel;
                    mStack[e.mS].mContext = mCurrentRoutine;
                    mS = e.mS;
                }
                // Interrupt handlers hang below the root of their kind.
                if (e.mFlags & QVCPUHistoryEntry::kFlagNMI)
                    mCurrentRoutine = cpuprofilebuilder::IsBeforeVBlank(decoder, e.mCycle) ? 3 : 2;
                else if (e.mFlags & QVCPUHistoryEntry::kFlagIRQ)
                    mCurrentRoutine = 1;
                // An interrupt handler is looked up under its root, other routines under the
                // context that was current. One reached with S unchanged becomes a child of the
                // routine it came from, although its return goes back to the earlier caller.
                mCurrentRoutine = FindContext(mCurrentRoutine, address);
                ++mpCurrentFrame->mCallGraphRecords[mCurrentRoutine].mCalls;
            }
        }

        // Taken only after FindContext, which may resize this vector and would leave an earlier
        // reference dangling.
        QVProfileCallGraphRecord& c = mpCurrentFrame->mCallGraphRecords[mCurrentRoutine];
        ++c.mInsns;
        c.mCycles += next.mCycle - e.mCycle;
        c.mUnhaltedCycles += next.mUnhaltedCycle - e.mUnhaltedCycle;
        QVProfileRecord& r = FindRecord(mAddressTable, address, 0, e);
        CountInsn(r, e, next);
        if (mbCountersEnabled)
            CountEvents(r, e);

        mbRoutineMayChange = cpuprofilebuilder::MayChangeRoutine(e.mOpcode[0]);
    }
}
