// Saving and loading the main CPU, also in the middle of an instruction. A position inside a
// program is stored as the program's decode-table entry and the number of its bus cycles already
// run, so a state stays valid across rebuilds of the decode heap and between processes whose
// options lay the heap out differently.
#include <cpu/cpusavestate.h>

#include <algorithm>
#include <core/legacysavestate.h>
#include <core/serializer.h>
#include <cpu/cpu.h>
#include <cpu/cpustates.h>
#include <type_traits>

using namespace QV6502States;

// One body serves both directions: the serializer instantiation writes the fields out and the
// deserializer instantiation fills them in. A field added here therefore joins saving and loading
// together.
template<class T>
void QVSaveStateCPU816::Exchange(T& rw) {
    rw.Transfer("ah", &ah);
    rw.Transfer("xh", &xh);
    rw.Transfer("yh", &yh);
    rw.Transfer("sh", &sh);
    rw.Transfer("b", &b);
    rw.Transfer("d", &d);
    rw.Transfer("k", &k);
    rw.Transfer("e", &e);
}

// The template body is visible only in this source file, so these two instantiations are what
// other translation units link against.
template void QVSaveStateCPU816::Exchange(QVSerializer&);
template void QVSaveStateCPU816::Exchange(QVDeserializer&);

template<class T>
void QVSaveStateCPU::Exchange(T& rw) {
    rw.Transfer("pc", &pc);
    rw.Transfer("insn_pc", &insn_pc);
    rw.Transfer("a", &a);
    rw.Transfer("x", &x);
    rw.Transfer("y", &y);
    rw.Transfer("p", &p);
    rw.Transfer("s", &s);
    rw.Transfer("ext816", &ext816);
    rw.Transfer("unused_cycle", &unused_cycle);
    rw.Transfer("int_flags", &int_flags);
    rw.Transfer("nmi_hijack", &nmi_hijack);
    rw.Transfer("irq_assert_time", &irq_assert_time);
    rw.Transfer("irq_acknowledge_time", &irq_acknowledge_time);
    rw.Transfer("nmi_assert_time", &nmi_assert_time);
    rw.Transfer("branch_stamp", &branch_stamp);
    rw.Transfer("sub_cycles_done", &sub_cycles_done);
    rw.Transfer("resynchronise", &resynchronise);
    rw.Transfer("current_ext_opcode", &current_ext_opcode);
    rw.Transfer("current_ext_opcode_phase", &current_ext_opcode_phase);
    rw.Transfer("int_addr", &int_addr);
    rw.Transfer("int_addr2", &int_addr2);
    rw.Transfer("int_addr_bank", &int_addr_bank);
    rw.Transfer("int_rel_offset", &int_rel_offset);
    rw.Transfer("int_data", &int_data);
    rw.Transfer("int_data16", &int_data16);

    // Only the loading instantiation contains this test. It looks at the opcode even when the
    // phase is 0, whereas LoadState checks the range only for a state taken inside a program.
    if constexpr (std::is_same_v<T, QVDeserializer>) {
        if (current_ext_opcode >= QVCPUEmulator::kDecodeTableSize)
            throw QVInvalidSaveStateException();
    }
}

template void QVSaveStateCPU::Exchange(QVSerializer&);
template void QVSaveStateCPU::Exchange(QVDeserializer&);

namespace {

// Micro-operations after which a bus cycle may end (in either interpreter). Members that end no
// cycle do no harm: a position is always counted and found again the same way, and every
// position between two cycles follows one of these.
struct CycleEndTable {
    // Indexed by micro-operation value.
    bool mEnds[256] = {};

    // The ranges are inclusive and follow the numeric order of the enumeration: kStateHalt to
    // kStateReadImplied, for example, marks 7 to 29. An appended operation that ends a bus cycle
    // needs its own mark. Changing an existing mark would shift the positions that stored phases
    // stand for. The fused operations (246 to 254) stay unmarked, because the fetch kept after
    // them carries the mark.
    constexpr CycleEndTable() {
        const auto mark = [this](int first, int last) {
            for (int i = first; i <= last; ++i)
                mEnds[i] = true;
        };
        mark(kStateReadOpcode, kStateReadOpcodeNoBreak);
        mark(kStateReadDummyOpcode, kStateReadDummyOpcode);
        mark(kStateHalt, kStateReadImplied);
        mark(kStatePush, kStatePopPCHP1);
        mark(kStateIncXWait, kStateIncXWait);
        mark(kStateDecXWait, kStateDecXWait);
        mark(kStateJs, kStateJccFalseRead);
        mark(kStateReadRel, kStateStop);
        mark(kStateReadImmL16, kStateReadAddrSOY);
        mark(kStateWrite816, kStateReadH16_NoCarry);
        mark(kStatePush816, kStateJ16AddToPath);
        mark(kState816_MoveRead, kState816_MoveWriteN);
        mark(kStateReadDummyStack, kStateC02_ReadDummyAddrP1InPage);
    }
};

constexpr CycleEndTable kCycleEnds;

// Counts over [first, last). The operation at last is the next to run, so it is left out, and
// equal pointers give 0.
uint32 CountCycleEnds(const uint8* first, const uint8* last) {
    uint32 n = 0;
    for (const uint8* p = first; p < last; ++p)
        n += kCycleEnds.mEnds[*p];
    return n;
}

// SaveState takes a next operation of this kind as an instruction boundary, and LoadState stops
// its walk through a program there.
bool IsOpcodeFetch(uint8 state) {
    return state == kStateReadOpcode || state == kStateReadOpcodeNoBreak;
}

}  // namespace

// Turns a micro-operation pointer into a program entry and the count of its finished bus cycles.
// LoadState does the reverse by walking the program with the same kCycleEnds table, so the two
// must count alike.
void QVCPUEmulator::GetProgramPosition(const uint8* p, uint16& extOpcode, uint32& cyclesDone) const {
    // A pointer outside the heap is taken to lie in the mInFlight buffer. The cycles counted
    // within the buffer are added to those already recorded in mInFlightCyclesDone.
    if (!IsHeapPointer(p)) {
        extOpcode = mInFlightExtOpcode;
        cyclesDone = mInFlightCyclesDone + CountCycleEnds(mInFlight, p);
        return;
    }

    const uint16 offset = (uint16)(p - mDecodeHeap);
    const ExtOpcodeAnchor key{offset, 0};
    // Finds the first anchor beyond the offset, so the one before it starts the program that
    // contains p. This needs the anchors sorted by offset. With anchors at 0, 12 and 30 and an
    // offset of 17, the search stops at 30, the step back gives 12, and cycle ends are counted
    // from 12 up to 17.
    const ExtOpcodeAnchor* it = std::upper_bound(mAnchors, mAnchors + mAnchorCount, key, ExtOpcodeAnchorPred());
    // No anchor precedes p, and stepping back would leave the array.
    if (it == mAnchors) {
        extOpcode = 0;
        cyclesDone = 0;
        return;
    }
    --it;
    extOpcode = it->mExtOpcode;
    cyclesDone = CountCycleEnds(mDecodeHeap + it->mOffset, p);
}

void QVCPUEmulator::SaveState(IQVObjectState** out) const {
    kqrefptr<QVSaveStateCPU> state(new QVSaveStateCPU);
    QVSaveStateCPU& st = *state;
    const uint32 now = mpCallbacks->CPUGetUnhaltedAndRDYCycle();

    st.a = mA;
    st.x = mX;
    st.y = mY;
    st.p = mP;
    st.s = mS;
    st.pc = mPC;
    // Holds for a boundary; replaced below by mInsnPC when a program is under way.
    st.insn_pc = mPC;
    // For the other CPU modes ext816 stays null, which LoadState tests for.
    if (mCPUMode == QVCPUMode::k65C816) {
        st.ext816 = new QVSaveStateCPU816;
        QVSaveStateCPU816& ext = *st.ext816;
        ext.ah = mAH;
        ext.xh = mXH;
        ext.yh = mYH;
        ext.sh = mSH;
        ext.d = mD;
        ext.b = mB;
        ext.k = mK;
        ext.e = mbEmulationFlag;
    }

    st.unused_cycle = mbStoppedMidInsn;
    st.int_flags = mIntFlags;
    st.nmi_hijack = mbNMIHijack;
    // Stamps are stored as unsigned differences, so they survive a different cycle counter at load
    // time. A stamp of 990 saved at 1000 becomes 4294967286, and loading at 5000 wraps it back to
    // 4990, again ten cycles in the past.
    st.irq_assert_time = mIRQAssertTime - now;
    st.irq_acknowledge_time = mIRQAcknowledgeTime - now;
    st.nmi_assert_time = mNMIAssertTime - now;
    st.branch_stamp = mBranchStamp - now;
    // With 8 sub-cycles and a countdown of 3, 5 are stored. Loading at 8 sub-cycles restores 3,
    // while loading at 4 leaves a countdown of 1.
    st.sub_cycles_done = mSubCycles - mSubCycleCountdown;
    st.resynchronise = mbResynchronise;
    st.int_addr = mAddr;
    st.int_addr2 = mAddr2;
    st.int_addr_bank = mAddrBank;
    st.int_rel_offset = mRelOffset;
    st.int_data = mData;
    st.int_data16 = mData16;

    // At a boundary the opcode and phase keep their default of 0. A fused operation is not a
    // fetch, so a stop in front of one is still recorded as inside the program.
    if (!IsOpcodeFetch(*mpNextState)) {
        uint16 extOpcode = 0;
        uint32 cyclesDone = 0;
        GetProgramPosition(mpNextState, extOpcode, cyclesDone);
        st.current_ext_opcode = extOpcode;
        // The added 1 keeps phase 0 free to mean a boundary: three finished cycles are stored as
        // 4. The limit keeps the value within its byte instead of letting 256 wrap to 0.
        st.current_ext_opcode_phase = (uint8)std::min<uint32>(cyclesDone + 1, 255);
        st.insn_pc = mInsnPC;
    }

    *out = state.release();
}

// When the cast yields null, a default-constructed record is loaded instead, which puts the CPU at
// an instruction boundary in emulation mode with bank registers of 0.
void QVCPUEmulator::LoadState(const IQVObjectState* state) {
    const QVSaveStateCPU* st = QVCastObjectState<QVSaveStateCPU>(state);
    if (st) {
        LoadState(*st);
    } else {
        const kqrefptr<QVSaveStateCPU> defaults(new QVSaveStateCPU);
        LoadState(*defaults);
    }
}

void QVCPUEmulator::LoadState(const QVSaveStateCPU& st) {
    const uint32 extOpcode = st.current_ext_opcode;
    const uint32 phase = st.current_ext_opcode_phase;
    // Tested before any member is assigned, so a refused state leaves the CPU as it was. The ABORT
    // entry is accepted only on a 65C816.
    if (phase && (extOpcode >= kDecodeTableSize || (extOpcode == kExtOpcodeABORT && mCPUMode != QVCPUMode::k65C816)))
        throw QVInvalidSaveStateException();

    const uint32 now = mpCallbacks->CPUGetUnhaltedAndRDYCycle();
    mPC = st.pc;
    mInsnPC = st.insn_pc;
    mA = st.a;
    mX = st.x;
    mY = st.y;
    mP = st.p;
    mS = st.s;
    mbStoppedMidInsn = st.unused_cycle;
    mIntFlags = st.int_flags;
    BlockFastFetch();
    mbNMIHijack = st.nmi_hijack;
    mIRQAssertTime = now + st.irq_assert_time;
    mIRQAcknowledgeTime = now + st.irq_acknowledge_time;
    mNMIAssertTime = now + st.nmi_assert_time;
    mBranchStamp = now + st.branch_stamp;
    // A machine cycle cut short by a stop goes on with the CPU cycles it has left; with fewer
    // sub-cycles than when saved, the next CPU cycle ends it.
    mSubCycleCountdown = st.sub_cycles_done < mSubCycles ? mSubCycles - st.sub_cycles_done : 1;
    mbResynchronise = st.resynchronise;
    // Interrupt entries keep just their low byte here (257 becomes 1); the program itself is
    // looked up below with the full value.
    mOpcode = (uint8)extOpcode;
    mAddr = st.int_addr;
    mAddr2 = st.int_addr2;
    mAddrBank = st.int_addr_bank;
    mRelOffset = st.int_rel_offset;
    mData = st.int_data;
    mData16 = st.int_data16;

    const QVSaveStateCPU816* ext = st.ext816.get();
    const bool is65C816 = mCPUMode == QVCPUMode::k65C816;
    if (is65C816 && ext) {
        mAH = ext->ah;
        mXH = ext->xh;
        mYH = ext->yh;
        mSH = ext->sh;
        mD = ext->d;
        mB = ext->b;
        mK = ext->k;
        mbEmulationFlag = ext->e;
    } else {
        mbEmulationFlag = true;
        mB = 0;
        mK = 0;
    }

    // The active 65C816 table follows E, M, X and D's low byte also at a boundary, or the next
    // instruction would run with the widths of whatever the CPU held before.
    if (!mbEmulationFlag) {
        // With 8-bit index registers the 65C816 holds their high bytes at zero.
        if (mP & 0x10)
            mXH = mYH = 0;
    } else {
        // Emulation mode fixes the stack to page 1 and both width flags to 8 bits.
        mSH = 1;
        mP |= 0x30;
    }
    if (is65C816)
        Update65816DecodeTable();

    // For phase 0 this is the final position: the next operation fetches an opcode. Otherwise
    // mpNextState is replaced below.
    PointAtInFlight(kStateReadOpcode);
    mInFlightOrigin = 0;
    if (!phase)
        return;

    // Re-enter the program after its phase - 1 completed bus cycles.
    const uint8* p = GetInsnProgram(extOpcode);
    // Phase 4 gives n = 3, and the walk ends just after the third operation that ends a cycle;
    // phase 1 stays at the program's start. Stopping at the opcode fetch keeps too large a phase
    // from running past the program.
    for (uint32 n = phase - 1; n && !IsOpcodeFetch(*p); ++p)
        n -= kCycleEnds.mEnds[*p];
    mpNextState = p;
}

// ---- older chunked save states ----------------------------------------------------------------

namespace {
constexpr uint32 kChunk6502 = QVSaveStateChunkId("6502");
constexpr uint32 kChunkC816 = QVSaveStateChunkId("C816");
}  // namespace

void QVCPUEmulator::BeginLoadState(QVSaveStateReader& reader) {
    using Handler = QVSaveStateMethodReadHandler<QVCPUEmulator>;
    // Each handler stores only what its own chunk holds. P arrives with one Arch chunk and E with
    // the other, so the adjustments that need both wait for EndLoadState.
    reader.RegisterHandler(kQVSaveStateSection_Arch, kChunk6502, Handler(this, &QVCPUEmulator::LoadStateArch));
    reader.RegisterHandler(kQVSaveStateSection_Arch, kChunkC816, Handler(this, &QVCPUEmulator::LoadStateArch816));
    reader.RegisterHandler(kQVSaveStateSection_Private, kChunk6502, Handler(this, &QVCPUEmulator::LoadStatePrivate));
    reader.RegisterHandler(kQVSaveStateSection_ResetPrivate, 0, Handler(this, &QVCPUEmulator::LoadStateResetPrivate));
    reader.RegisterHandler(kQVSaveStateSection_End, 0, Handler(this, &QVCPUEmulator::EndLoadState));
}

void QVCPUEmulator::LoadStateArch(QVSaveStateReader& reader) {
    // The order of the reads is the chunk's layout, with S ahead of P. This chunk holds no
    // position inside a program, so execution resumes with an opcode fetch at PC.
    mPC = reader.ReadUint16();
    mInsnPC = mPC;
    PointAtInFlight(kStateReadOpcodeNoBreak);
    mA = reader.ReadUint8();
    mX = reader.ReadUint8();
    mY = reader.ReadUint8();
    mS = reader.ReadUint8();
    mP = reader.ReadUint8();
}

// The 65C816 registers mean nothing to the other modes, which keep E = 1 and the banks at 0.
void QVCPUEmulator::LoadStateArch816(QVSaveStateReader& reader) {
    const uint16 d = reader.ReadUint16();
    const uint8 ah = reader.ReadUint8();
    const uint8 xh = reader.ReadUint8();
    const uint8 yh = reader.ReadUint8();
    const uint8 sh = reader.ReadUint8();
    const bool e = (reader.ReadUint8() & 1) != 0;
    const uint8 b = reader.ReadUint8();
    const uint8 k = reader.ReadUint8();
    // Tested only after all nine bytes are read, so the reader has moved past the fields in every
    // CPU mode.
    if (mCPUMode != QVCPUMode::k65C816)
        return;

    mD = d;
    mAH = ah;
    mXH = xh;
    mYH = yh;
    mSH = sh;
    mbEmulationFlag = e;
    mB = b;
    mK = k;
}

void QVCPUEmulator::LoadStatePrivate(QVSaveStateReader& reader) {
    const uint32 now = mpCallbacks->CPUGetUnhaltedAndRDYCycle();
    mbStoppedMidInsn = reader.ReadBool();
    mIntFlags = reader.ReadUint8();
    BlockFastFetch();
    // These stamps too are relative to the time of saving and are rebased on the present counter.
    mIRQAssertTime = now + reader.ReadUint32();
    mIRQAcknowledgeTime = now + reader.ReadUint32();
    mNMIAssertTime = now + reader.ReadUint32();
}

void QVCPUEmulator::LoadStateResetPrivate(QVSaveStateReader&) {
    const uint32 now = mpCallbacks->CPUGetUnhaltedAndRDYCycle();
    // Without stored stamps, both IRQ times are set ten cycles back. The subtraction may wrap, as
    // the counter itself does.
    mIRQAssertTime = now - 10;
    mIRQAcknowledgeTime = now - 10;
    mbStoppedMidInsn = false;
}

// The chunks may come in any order, so the decode table is chosen once all are read.
void QVCPUEmulator::EndLoadState(QVSaveStateReader&) {
    // Applies the register rules of emulation mode and of 8-bit index registers before the decode
    // table is picked, since that choice depends on E and P.
    if (mbEmulationFlag) {
        mP |= 0x30;
        if (mCPUMode == QVCPUMode::k65C816)
            mSH = 1;
    } else if (mP & 0x10) {
        mXH = mYH = 0;
    }
    if (mCPUMode == QVCPUMode::k65C816)
        Update65816DecodeTable();
}
