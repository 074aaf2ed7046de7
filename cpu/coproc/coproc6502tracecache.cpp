// Trace cache of the NMOS 6502 co-processor. Drive firmware runs from ROM, whose instruction
// bytes never change: a trace holds up to 64 instructions with their operand bytes fetched once
// at compile time. Each instruction keeps the decode tables' operations for everything but its
// operand fetches, which become wait cycles without a bus access (their bytes come from memory
// that the device marked traceable, so nothing watches those reads). A trace therefore takes the
// same cycles and makes the same device-visible accesses as the tables.
//
// Every byte of a trace has an exception byte telling where the tables take over if the core
// must leave the trace at that point: $FF for an instruction start, otherwise the index of the
// operation in the opcode's program (low 4 bits) and how far PC must be moved back (high 4 bits).
#include <base/memory.h>
#include <core/logchannel.h>
#include <cpu/coproc/coproc6502.h>
#include <cpu/coproc/coproc6502states.h>
#include <cpu/coproc/coproc6502tracecache.h>

#include <cstring>
#include <new>

using namespace QVCoProc6502States;

QVLogChannel g_QVLCCPUTrace(false, 0, "CPUTRACE", "CPU trace cache activity");
static const bool sCPUTraceRegistered = (QVLogRegisterChannel(&g_QVLCCPUTrace), true);

namespace {

constexpr uint32 kLineSize = 64;          // headers never cross one
constexpr uint32 kMaxInsns = 64;          // per trace
constexpr uint32 kLinkAfter = 8;          // instructions compiled before a trace may link
constexpr uint32 kTraceReserve = 1536;    // free bytes a new trace or a new segment needs
constexpr uint32 kInsnReserve = 96;       // the largest instruction plus the trace's tail
constexpr uint8 kExcInsnStart = 0xFF;

uintptr AlignUp(uintptr v, uintptr a) {
    return (v + a - 1) & ~(a - 1);
}

bool IsOperandFetch(uint8 op) {
    return op >= kStateReadImm && op <= kStateReadAddrHiShx;
}

bool IsIndexStep(uint8 op) {
    return op >= kStateAddXToAddr && op <= kStateShxFromAddr;
}

bool IsProgramEnd(uint8 op) {
    return op == kStateStartInsn || op == kStateStartInsnCheckBreak || op == kStateRegenerateTables;
}

// Flag test of a compiled branch: the taken path is skipped when (P XOR x) AND m is 0.
struct BranchTest {
    uint8 mXor;
    uint8 mMask;
};

constexpr BranchTest kBranchTests[8] = {
    {0x00, 0x80},  // BranchIfN
    {0x80, 0x80},  // BranchIfNotN
    {0x00, 0x01},  // BranchIfC
    {0x01, 0x01},  // BranchIfNotC
    {0x00, 0x02},  // BranchIfZ
    {0x02, 0x02},  // BranchIfNotZ
    {0x00, 0x40},  // BranchIfV
    {0x40, 0x40},  // BranchIfNotV
};

// One instruction compiled apart, so that it can be dropped when it cannot go in the trace.
struct CompiledInsn {
    uint8 mOps[48];
    uint8 mExc[48];
    uint32 mLength = 0;
    uint8 mOperandCount = 0;  // operand cycles right after the header
    uint16 mAddr = 0;
    uint8 mData = 0;
    uint8 mOpcode = 0;
    uint16 mNextPC = 0;
    bool mbJump = false;    // ends with JumpAddrTrace: the trace ends after it
    bool mbReturn = false;  // RTS, RTI: the trace ends with TryTrace

    void Put(uint8 op, uint8 exc) {
        mOps[mLength] = op;
        mExc[mLength] = exc;
        ++mLength;
    }
};

}  // namespace

// ---- the cache block ------------------------------------------------------------------------

QVCoProcTraceCache* QVCoProcTraceCache::Create(uint32 size, uint32 alignment) {
    const uint32 space = (uint32)AlignUp(size / 2, alignment);
    const size_t header = AlignUp(sizeof(QVCoProcTraceCache), alignment);
    void* block = KQAlignedMallocThrow(header + 2 * (size_t)space, alignment);
    return new (block) QVCoProcTraceCache((uint8*)block + header, space, alignment);
}

void QVCoProcTraceCache::Destroy() {
    this->~QVCoProcTraceCache();
    KQAlignedFree(this);
}

QVCoProcTraceCache::QVCoProcTraceCache(uint8* base, uint32 size, uint32 alignment)
    : mpBase(base),
      mpWrite(base),
      mpSegmentLimit(base + size),
      mpEnd(base + size),
      mAlignment(alignment),
      mSegmentCount(0),
      mSize(size) {}

void QVCoProcTraceCache::Clear() {
    if (IsEmpty())
        return;
    mpWrite = mpBase;
    mpSegmentLimit = mpEnd;
    mSegmentCount = 0;
}

void QVCoProcTraceCache::Advance(uint32 n) {
    mpWrite += AlignUp(n, mAlignment);
}

uint32 QVCoProcTraceCache::AllocateSegment() {
    if (mpSegmentLimit - mpWrite < (ptrdiff_t)kSegmentSize)
        return 0;
    mpSegmentLimit -= kSegmentSize;
    memset(mpSegmentLimit, 0, kSegmentSize);
    ++mSegmentCount;
    return mSegmentCount + 1;
}

// ---- entering and leaving -------------------------------------------------------------------

void QVCoProc6502::TryEnterTrace(uint32 mark) {
    QVCoProcTraceCache* const tc = mpTraceCache;
    if (!tc)
        return;
    if (mark >= 2) {
        if (const uint32 entry = tc->GetSegment(mark)[mPC & 0xFF]) {
            mpNextState = tc->mpBase + entry - 1;
            return;
        }
    }
    if (const uint32 r = CreateTrace(mPC))
        mpNextState = tc->mpBase + r - 1;
}

void QVCoProc6502::ExitTrace() {
    QVCoProcTraceCache* const tc = mpTraceCache;
    if (!tc || !tc->Contains(mpNextState))
        return;

    // An index step belongs to the operand cycle that has just ended.
    const uint8* p = mpNextState;
    for (; IsIndexStep(*p); ++p) {
        const uint8 op = *p;
        const uint32 index = (op == kStateAddXToAddr || op == kStateShyFromAddr) ? mX : mY;
        mAddr2 = (uint16)((mAddr & 0xFF00) | ((mAddr + index) & 0xFF));
        if (op == kStateAddXToAddr || op == kStateAddYToAddr) {
            mAddr = (uint16)(mAddr + index);
        } else {
            const uint8 h = (uint8)(mAddr >> 8);
            const uint32 s = (mAddr & 0xFF) + index;
            const uint8 reg = op == kStateShyFromAddr ? mY : op == kStateShxFromAddr ? mX : (uint8)(mA & mX);
            mData = reg & (uint8)(h + 1);
            mAddr = (uint16)(((s >= 0x100 ? mData : h) << 8) | (s & 0xFF));
        }
    }

    const uint8 e = p[tc->mSize];
    g_QVLCCPUTrace("Exiting trace: PC=$%04X [$%04X], Opcode=$%02X, exception data=$%02X\n", mInsnPC, mPC, mOpcode,
                   e);
    if (e == kExcInsnStart) {
        mpNextState = GetStartState();
        return;
    }

    mPC = (uint16)(mPC - (e >> 4));
    const uint8* program = mDecoderTables.GetProgram(mOpcode);
    const uint8* resume = program + (e & 0x0F);

    // The trace's addr holds the whole operand; a high-byte fetch still to come in the tables
    // adds its byte to the low byte alone.
    for (const uint8* q = resume; !IsProgramEnd(*q); ++q) {
        if (*q >= kStateReadAddrHi && *q <= kStateReadAddrHiShx) {
            mAddr &= 0xFF;
            break;
        }
    }
    mpNextState = resume;
}

void QVCoProc6502::FlushTraceCache() {
    QVCoProcTraceCache* const tc = mpTraceCache;
    if (!tc || tc->IsEmpty())
        return;
    g_QVLCCPUTrace <<= "Flushing trace cache\n";
    tc->Clear();
    for (uint32& mark : mTraceMap) {
        if (mark)
            mark = 1;
    }
}

void QVCoProc6502::InvalidateTraceCache() {
    ExitTrace();
    FlushTraceCache();
}

void QVCoProc6502::ClearTraceCache() {
    FlushTraceCache();
}

void QVCoProc6502::OnBreakpointsChanged(const uint16* address) {
    QVCoProcTraceCache* const tc = mpTraceCache;
    if (!mpBreakpointMap || !tc)
        return;

    // Traces are never compiled across a flagged address, so only a change at an instruction
    // that some trace holds needs a flush.
    if (address) {
        const uint32 mark = mTraceMap[*address >> 8];
        if (mark < 2 || !tc->GetSegment(mark)[*address & 0xFF])
            return;
    }
    ExitTrace();
    FlushTraceCache();
}

// ---- compiling ------------------------------------------------------------------------------

namespace {

// Compiles the instruction at pc; false when it cannot go in a trace (BRK, or a byte in a page
// that is not traceable).
template<class ReadFn>
bool CompileInsn(const QVCPUDecoderTables6502& tables, const uint32* traceMap, uint16 pc, uint8 startOp,
                 ReadFn read, CompiledInsn& c) {
    c.mOpcode = read(pc);
    const uint8* program = tables.GetProgram(c.mOpcode);

    // BRK goes through its vector, which the tables read at run time: leave it to them.
    for (const uint8* q = program; !IsProgramEnd(*q); ++q) {
        if (*q == kStateVectorBrk)
            return false;
    }

    uint16 tablesPC = (uint16)(pc + 1);  // PC of the tables at this point of the instruction
    uint32 lateOperands = 0;             // operand cycles after other cycles (JSR's high byte)
    uint32 leadIndex[2] = {};
    bool leading = true;

    for (uint32 i = 0;; ++i) {
        const uint8 op = program[i];
        if (IsProgramEnd(op) || op == kStateVectorNmi || op == kStateVectorBrk)
            break;
        if (op == kStateAddHistory)  // the header records the history
            continue;

        // The trace's PC runs ahead of the tables' by the operands the header already counted.
        const uint8 back = (uint8)((uint16)(pc + 1 + c.mOperandCount + lateOperands) - tablesPC);

        if (IsOperandFetch(op)) {
            if (!traceMap[tablesPC >> 8])
                return false;
            const uint8 v = read(tablesPC);
            if (op == kStateReadImm)
                c.mData = v;
            else if (op == kStateReadAddrLo)
                c.mAddr = v;
            else
                c.mAddr = (uint16)(c.mAddr + (v << 8));

            if (leading) {
                leadIndex[c.mOperandCount++] = i;
                c.Put(kStateWaitOperand, 0);
            } else {
                c.Put(kStateWaitOperandIncPC, (uint8)(i | (back << 4)));
                ++lateOperands;
            }
            ++tablesPC;

            // The index arithmetic of the high-byte fetch runs after the wait.
            if (op >= kStateReadAddrHiAddX)
                c.Put((uint8)(kStateAddXToAddr + (op - kStateReadAddrHiAddX)), 0);
            continue;
        }

        leading = false;
        const uint8 exc = (uint8)(i | (back << 4));
        if (op == kStateJumpAddr || op == kStateJumpAddrTrace) {
            c.Put(kStateJumpAddrTrace, exc);
            c.mbJump = true;
        } else if (op == kStatePopPCH || op == kStatePopPCHInc) {
            c.Put(op, exc);
            c.mbReturn = true;
        } else if (op >= kStateBranchIfN && op <= kStateBranchIfNotV) {
            // Not taken: on to the next instruction of the trace. Taken: the tables' branch and
            // page fix-up, then the jump to the target's trace.
            const BranchTest& t = kBranchTests[op - kStateBranchIfN];
            c.Put(kStateTraceBranch, exc);
            c.Put(t.mXor, exc);
            c.Put(t.mMask, exc);
            c.Put(7, exc);
            c.Put(op, exc);
            ++i;  // the BranchPageFix that follows every branch
            c.Put(program[i], (uint8)(i | (back << 4)));
            c.Put(kStateJumpAddrTrace, kExcInsnStart);
            c.Put(startOp, kExcInsnStart);
        } else {
            c.Put(op, exc);
        }
    }

    // The header skips its operand waits when no event is near; they stand for the operand
    // fetches, after which the tables' PC is that many bytes further.
    for (uint32 k = 0; k < c.mOperandCount; ++k)
        c.mExc[k] = (uint8)(leadIndex[k] | ((c.mOperandCount - k) << 4));
    if (c.mOperandCount == 2)
        c.mOps[0] = kStateTraceWait1;

    c.mNextPC = tablesPC;
    return true;
}

}  // namespace

uint32 QVCoProc6502::CreateTrace(uint16 pc) {
    QVCoProcTraceCache* const tc = mpTraceCache;
    if (!tc || mbTablesDirty || !mTraceMap[pc >> 8])
        return 0;
    if (mpBreakpointMap && mpBreakpointMap[pc])
        return 0;

    // Room for the first page's segment and a whole trace; flush once if the cache is full.
    bool flushed = false;
    for (;;) {
        bool full = false;
        if (mTraceMap[pc >> 8] < 2) {
            if (const uint32 segment = tc->AllocateSegment())
                mTraceMap[pc >> 8] = segment;
            else
                full = true;
        }
        if (!full && tc->mpSegmentLimit - tc->mpWrite >= (ptrdiff_t)kTraceReserve)
            break;
        if (flushed)
            return 0;
        ExitTrace();
        FlushTraceCache();
        flushed = true;
    }

    g_QVLCCPUTrace("Creating trace: PC=%04X -> %p\n", pc, (void*)tc->mpWrite);

    const uint32 excOffset = tc->mSize;
    uint8* const start = tc->mpWrite;
    uint8* out = start;
    const bool history = mpHistory != nullptr;
    const uint8 startOp = mpBreakpointMap ? kStateStartInsnCheckBreak : kStateStartInsn;
    const auto put = [&](uint8 op, uint8 exc) {
        *out = op;
        out[excOffset] = exc;
        ++out;
    };
    // Moves to the next line so that n bytes do not cross one.
    const auto keepInLine = [&](uint32 n) {
        if (((uintptr)out & (kLineSize - 1)) > kLineSize - n) {
            put(kStateTraceAlign, kExcInsnStart);
            out = (uint8*)AlignUp((uintptr)out, kLineSize);
        }
    };
    const auto read = [this](uint16 address) { return ReadByte(address); };

    uint32 count = 0;
    bool linked = false;
    bool jumped = false;
    while (count < kMaxInsns && tc->mpSegmentLimit - out >= (ptrdiff_t)kInsnReserve) {
        uint32 mark = mTraceMap[pc >> 8];
        if (!mark || (mpBreakpointMap && mpBreakpointMap[pc]))
            break;
        if (mark < 2) {
            if (tc->mpSegmentLimit - out < (ptrdiff_t)kTraceReserve)
                break;
            mark = tc->AllocateSegment();
            if (!mark)
                break;
            mTraceMap[pc >> 8] = mark;
        }
        uint32* const segment = tc->GetSegment(mark);

        // Chain into the copy another trace holds, once this one is long enough.
        if (count >= kLinkAfter && segment[pc & 0xFF]) {
            keepInLine(5);
            uint8* const target = tc->mpBase + segment[pc & 0xFF] - 1;
            const sint32 d = (sint32)(target - (out + 1));
            uint8 bytes[4];
            memcpy(bytes, &d, 4);
            put(kStateTraceJump, kExcInsnStart);
            for (uint8 b : bytes)
                put(b, kExcInsnStart);
            linked = true;
            break;
        }

        CompiledInsn c;
        if (!CompileInsn(mDecoderTables, mTraceMap, pc, startOp, read, c))
            break;

        const uint32 headerLength = history ? 8 : 6;
        keepInLine(headerLength);
        segment[pc & 0xFF] = (uint32)(out - tc->mpBase) + 1;
        const uint8 header[8] = {
            history ? kStateTraceInsnHistory : kStateTraceInsn,
            c.mOperandCount,
            (uint8)c.mAddr,
            (uint8)(c.mAddr >> 8),
            c.mData,
            c.mOpcode,
            DebugReadByte((uint16)(pc + 1)),
            DebugReadByte((uint16)(pc + 2)),
        };
        for (uint32 i = 0; i < headerLength; ++i)
            put(header[i], kExcInsnStart);
        for (uint32 i = 0; i < c.mLength; ++i)
            put(c.mOps[i], c.mExc[i]);

        ++count;
        pc = c.mNextPC;
        if (c.mbJump) {
            jumped = true;
            break;
        }
        if (c.mbReturn)
            break;
    }

    if (!count) {
        // Nothing could be compiled here: the tables run it.
        return 0;
    }

    if (!linked) {
        if (!jumped)
            put(kStateTryTrace, kExcInsnStart);
        put(startOp, kExcInsnStart);
    }

    tc->Advance((uint32)(out - start));
    return (uint32)(start - tc->mpBase) + 1;
}
