/*
 * Models the two-port chip around one 18-bit pin word. On the input side, slots feed per-pin
 * counts of how many hold the pin low, the counts give mInput, and a port read ANDs in the
 * registered functions. On the output side, register writes change mOutput and mDDR, and
 * UpdateOutput turns these into pin levels and calls the records that watch a changed pin. The
 * control registers choose between port and direction access, hold the interrupt flags and set the
 * CA2 and CB2 levels. Port B direction changes also start the decay of floating lines, timed by
 * the scheduler.
 */
#include <machine/pia.h>

#include <core/scheduler.h>

#include <algorithm>
#include <bit>
#include <iterator>

namespace {
constexpr uint32 kPinMask = 0x3FFFF;
constexpr uint32 kCA2 = 0x10000;
constexpr uint32 kCB2 = 0x20000;
// The first 8 slots live in the object and the other 247 in the extra array. At most 255 slots
// also means that a uint8 low count per pin cannot overflow.
constexpr int kInputSlotCount = 255;
constexpr int kInlineSlots = 8;
constexpr uint32 kInlineOutputs = 4;

// Control register bits.
constexpr uint8 kCRIRQ1 = 0x80;
constexpr uint8 kCRIRQ2 = 0x40;
constexpr uint8 kCROutputMode = 0x20;  // CA2/CB2 is an output
constexpr uint8 kCRPort = 0x04;        // data address reaches the port (else the direction register)
constexpr uint8 kCRRising1 = 0x02;
constexpr uint8 kCRIRQ1Enable = 0x01;

// CA2/CB2 driven low exactly in manual output mode 6.
bool ManualLow(uint8 cr) {
    // Mask 0x38 isolates mode bits 3 to 5: 0x34 gives 0x30 and counts as low, while 0x3C gives
    // 0x38 and does not.
    return (cr & 0x38) == 0x30;
}
}  // namespace

QVPIAEmulator::QVPIAEmulator() = default;
QVPIAEmulator::~QVPIAEmulator() = default;

uint64 QVPIAEmulator::Now64() const {
    // Without a scheduler the clock stands at 0.
    return mpScheduler ? mpScheduler->GetTick64() : 0;
}

// ---- inputs ----------------------------------------------------------------------------------

bool QVPIAEmulator::IsInputAllocated(int index) const {
    // The range test comes first, so -1 from a failed allocation is rejected before the bitmap is
    // indexed. Slot 40 is word 1, bit 8.
    return index >= 0 && index < kInputSlotCount && (mInputSlotsUsed[index >> 5] & (1u << (index & 31)));
}

// Slot 8 is entry 0 of the extra array. The index must belong to an allocated slot, since the
// extra array stays empty until AllocInput first hands out slot 8 or higher.
uint32& QVPIAEmulator::SlotValue(int index) {
    return index < kInlineSlots ? mInputSlots[index] : mExtraInputSlots[index - kInlineSlots];
}

int QVPIAEmulator::AllocInput() {
    for (int i = 0; i < kInputSlotCount; ++i) {
        if (mInputSlotsUsed[i >> 5] & (1u << (i & 31)))
            continue;
        // The extra array is sized once for its full 247 entries, so later allocations do not move
        // it.
        if (i >= kInlineSlots && mExtraInputSlots.empty())
            mExtraInputSlots.resize(kInputSlotCount - kInlineSlots, 0);
        mInputSlotsUsed[i >> 5] |= 1u << (i & 31);
        // A new slot pulls no pin low, which matches the low counts as they are, so the input
        // needs no update here.
        SlotValue(i) = kPinMask;
        return i;
    }
    return -1;
}

void QVPIAEmulator::FreeInput(int index) {
    if (!IsInputAllocated(index))
        return;
    // Raising every pin takes this slot out of the low counts. It must come before the used bit is
    // cleared, because SetInput ignores a slot that is not allocated.
    SetInput(index, kPinMask);
    mInputSlotsUsed[index >> 5] &= ~(1u << (index & 31));
}

void QVPIAEmulator::SetInput(int index, uint32 value) {
    if (!IsInputAllocated(index))
        return;
    uint32& slot = SlotValue(index);
    // Bits above 17 are dropped, so they neither count as a change nor reach the counts.
    uint32 changed = (slot ^ value) & kPinMask;
    if (!changed)
        return;
    slot = value & kPinMask;
    // Each pass handles the lowest changed bit and then clears it. If a slot goes from 0x3FFFF to
    // 0x3FFFE, changed is 1 and the low count of pin 0 goes up by one.
    for (; changed; changed &= changed - 1) {
        const int bit = std::countr_zero(changed);
        if (value & (1u << bit))
            --mInputLowCounts[bit];
        else
            ++mInputLowCounts[bit];
    }
    UpdateInput();
}

void QVPIAEmulator::SetInputBits(int index, uint32 value, uint32 mask) {
    if (!IsInputAllocated(index))
        return;
    // Bits outside the mask keep the value this slot already has, so a caller can move some pins
    // without knowing the others.
    SetInput(index, (SlotValue(index) & ~mask) | (value & mask));
}

// A pin is low while at least one slot holds it low. When one of two such slots lets go, the count
// drops from 2 to 1, the word stays the same and the method returns early.
void QVPIAEmulator::UpdateInput() {
    uint32 input = 0xFFFFFFFF;
    for (int bit = 0; bit < 18; ++bit)
        if (mInputLowCounts[bit])
            input &= ~(1u << bit);
    if (input == mInput)
        return;
    const uint32 old = mInput;
    mInput = input;
    if ((old ^ input) & 0xFF)
        Trace(IQVPIATraceOutput::kChannelInputA, (uint8)input);
    UpdateOutput();
}

// With no registered function the result is 0xFF, which leaves the slot inputs unchanged when
// ANDed.
uint8 QVPIAEmulator::DynamicInput(const DynamicInputs& inputs) const {
    uint8 v = 0xFF;
    if (inputs.mbActive)
        for (const kqfunction<uint8()>& fn : inputs.mFns)
            v &= fn();
    return v;
}

uint8 QVPIAEmulator::PortAInput() const {
    return (uint8)mInput & DynamicInput(mDynamicInputs[0]);
}

uint8 QVPIAEmulator::PortBInput() const {
    return (uint8)(mInput >> 8) & DynamicInput(mDynamicInputs[1]);
}

uint32 QVPIAEmulator::RegisterDynamicInput(bool portB, const kqfunction<uint8()>& fn) {
    DynamicInputs& d = mDynamicInputs[portB];
    // The counter may wrap. Token 0 is skipped because UnregisterDynamicInput takes it as no
    // registration, and so is a token still in use on this port.
    do {
        ++mDynamicIdCounter;
    } while (!mDynamicIdCounter || std::find(d.mIds.begin(), d.mIds.end(), mDynamicIdCounter) != d.mIds.end());
    d.mFns.push_back(fn);
    d.mIds.push_back(mDynamicIdCounter);
    d.mbActive = true;
    return mDynamicIdCounter;
}

void QVPIAEmulator::UnregisterDynamicInput(bool portB, uint32 token) {
    DynamicInputs& d = mDynamicInputs[portB];
    if (!token)
        return;
    const uint32* pos = std::find(d.mIds.begin(), d.mIds.end(), token);
    if (pos == d.mIds.end())
        return;
    const size_t i = (size_t)(pos - d.mIds.begin());
    // The last entry fills the gap in both arrays, which must stay parallel. The changed order
    // does not matter, as the results are ANDed.
    d.mFns[i] = d.mFns.back();
    d.mIds[i] = d.mIds.back();
    d.mFns.pop_back();
    d.mIds.pop_back();
    d.mbActive = !d.mIds.empty();
}

// ---- outputs ---------------------------------------------------------------------------------

QVPIAEmulator::OutputRecord* QVPIAEmulator::GetOutputRecord(int index) {
    if (index < 0)
        return nullptr;
    if ((uint32)index < kInlineOutputs)
        return &mOutputs[index];
    const uint32 i = (uint32)index - kInlineOutputs;
    return i < mExtraOutputs.size() ? &mExtraOutputs[i] : nullptr;
}

int QVPIAEmulator::AllocOutput(QVPIAOutputFn fn, void* data, uint32 changeMask) {
    // No record below the hint is free, so the search can start there. FreeOutput lowers the hint
    // to the freed index, which also keeps it from pointing beyond the first position after the
    // array when trailing records are trimmed.
    uint32 index = mOutputSearchHint;
    for (;; ++index) {
        OutputRecord* r = GetOutputRecord((int)index);
        if (!r) {
            mExtraOutputs.push_back({});
            break;
        }
        if (!r->mMask)
            break;
    }
    mOutputSearchHint = index;
    OutputRecord& r = *GetOutputRecord((int)index);
    // Bit 31 keeps the mask nonzero even for a changeMask of 0, so the record does not look free.
    // It cannot trigger a call, because bit 31 of the output state is constantly 1. The current
    // state is not reported on allocation; a caller reads it with GetOutputState.
    r.mMask = (changeMask & kPinMask) | 0x80000000;
    r.mpFn = fn;
    r.mpData = data;
    mOutputReportMask |= changeMask & kPinMask;
    return (int)index;
}

void QVPIAEmulator::ModifyOutputMask(int index, uint32 changeMask) {
    OutputRecord* r = GetOutputRecord(index);
    if (!r || !r->mMask)
        return;
    r->mMask = (changeMask & kPinMask) | 0x80000000;
    // The report mask is rebuilt from the records, since a bit dropped here may still be watched
    // by another one.
    RecomputeReportMask();
}

void QVPIAEmulator::FreeOutput(int index) {
    OutputRecord* r = GetOutputRecord(index);
    if (!r)
        return;
    mOutputSearchHint = std::min(mOutputSearchHint, (uint32)index);
    // The zero mask marks the record free, and has to be in place before the trimming and the new
    // report mask, which both read it.
    r->mMask = 0;
    while (!mExtraOutputs.empty() && !mExtraOutputs.back().mMask)
        mExtraOutputs.pop_back();
    RecomputeReportMask();
}

void QVPIAEmulator::RecomputeReportMask() {
    uint32 mask = 0;
    for (const OutputRecord& r : mOutputs)
        mask |= r.mMask;
    for (const OutputRecord& r : mExtraOutputs)
        mask |= r.mMask;
    mOutputReportMask = mask & kPinMask;
}

// A pin reads low only when it is an output driven low.
void QVPIAEmulator::UpdateOutput() {
    // Inputs count as 1. With a port A direction of 0xF0 and output of 0x50 the low byte is 0x0F |
    // 0x50 = 0x5F.
    const uint32 state = ~mDDR | mOutput;
    const uint32 changed = state ^ mOutputState;
    if (!changed)
        return;
    // The new state is stored before the callbacks run, so GetOutputState called from one of them
    // agrees with the value it was passed.
    mOutputState = state;
    if (!(changed & mOutputReportMask))
        return;
    // Callbacks may allocate and free records; the array is indexed afresh every time.
    for (uint32 i = 0; i < kInlineOutputs + mExtraOutputs.size(); ++i) {
        const OutputRecord r = *GetOutputRecord((int)i);
        if (r.mMask & changed)
            r.mpFn(r.mpData, state);
    }
}

// Sets just the two level bits in mOutput. Watchers hear of it at the next UpdateOutput, which the
// callers' paths run afterwards.
void QVPIAEmulator::UpdateCA2CB2Outputs() {
    mOutput = (mOutput & ~(kCA2 | kCB2)) | (ManualLow(mCRA) ? 0 : kCA2) | (ManualLow(mCRB) ? 0 : kCB2);
}

// ---- registers -------------------------------------------------------------------------------

uint8 QVPIAEmulator::DebugReadByte(uint8 address) const {
    switch (address & 3) {
        case 0: {
            if (!(mCRA & kCRPort))
                return (uint8)mDDR;
            // Port A reads the pins themselves, so an output driven high can still be pulled low
            // from outside. With direction 0xF0, output 0x50 and input 0xBE the result is 0x5F &
            // 0xBE = 0x1E, and bit 6 reads 0.
            return (uint8)(~mDDR | mOutput) & PortAInput();
        }
        case 1: {
            const uint8 ddrb = (uint8)(mDDR >> 8);
            if (!(mCRB & kCRPort))
                return ddrb;
            // Unlike port A, output bits come straight from the output register, whatever is
            // connected to the pin; the inputs supply just the remaining bits.
            uint8 v = (uint8)(((uint8)(mOutput >> 8) & ddrb) | (PortBInput() & ~ddrb));
            if (mpFloatingInputs) {
                // A floating line matters only while its direction bit makes it an input. Once its
                // deadline is reached it reads 0; a deadline of 0 has always been reached.
                const uint8 floating = mpFloatingInputs->mFloatingInputMask & ~ddrb;
                if (floating) {
                    const uint64 now = Now64();
                    for (int bit = 0; bit < 8; ++bit)
                        if ((floating & (1u << bit)) && now >= mpFloatingInputs->mFloatingInputDecayTimes[bit])
                            v &= (uint8)~(1u << bit);
                }
            }
            return v;
        }
        case 2:
            return mCRA;
        default:
            return mCRB;
    }
}

uint8 QVPIAEmulator::ReadByte(uint8 address) {
    // Reading a port acknowledges its interrupts, whether any flag was set or not.
    if ((address & 3) == 0 && (mCRA & kCRPort)) {
        if (mCRA & (kCRIRQ1 | kCRIRQ2)) {
            mCRA &= ~(kCRIRQ1 | kCRIRQ2);
            Trace(IQVPIATraceOutput::kChannelCRA, mCRA);
        }
        if (mIRQHandler)
            mIRQHandler(kIRQA1 | kIRQA2, false);
    } else if ((address & 3) == 1 && (mCRB & kCRPort)) {
        if (mCRB & (kCRIRQ1 | kCRIRQ2)) {
            mCRB &= ~(kCRIRQ1 | kCRIRQ2);
            Trace(IQVPIATraceOutput::kChannelCRB, mCRB);
        }
        if (mIRQHandler)
            mIRQHandler(kIRQB1 | kIRQB2, false);
    }
    // Clearing the flags first does not alter a port byte, which depends on bit 2 of the control
    // register and not on the flags. Reads of the direction and control registers acknowledge
    // nothing.
    return DebugReadByte(address);
}

void QVPIAEmulator::WriteByte(uint8 address, uint8 value) {
    switch (address & 3) {
        case 0: {
            // Bit 2 of CRA decides which register the write reaches. An unchanged byte returns
            // early, as no pin can move.
            uint32& reg = mCRA & kCRPort ? mOutput : mDDR;
            if ((uint8)reg == value)
                return;
            reg = (reg & ~0xFFu) | value;
            break;
        }
        case 1:
            if (mCRB & kCRPort) {
                if ((uint8)(mOutput >> 8) == value)
                    return;
                mOutput = (mOutput & ~0xFF00u) | ((uint32)value << 8);
            } else {
                if ((uint8)(mDDR >> 8) == value)
                    return;
                // Direction changes go through this method because a bit that turns from output to
                // input may have to start its decay.
                SetPortBDirection(value);
            }
            break;
        case 2: {
            // CA2 edge pending from output mode 6: a switch to a rising-edge input mode sees
            // the line come up.
            const uint8 mode = (value >> 3) & 7;
            // Modes 4 and 7 leave a pending edge alone. Writing 0x34, 0x3C and 0x14 selects modes
            // 6, 7 and 2: the first sets the pending edge, the second keeps it and the third turns
            // it into the flag.
            if ((mode == 2 || mode == 3) && mbPortAEdge) {
                mbPortAEdge = false;
                // The flag goes into mCRA before SetCRA, which carries bits 6 and 7 over and
                // raises the interrupt if the new value has bit 3 set.
                mCRA |= kCRIRQ2;
            } else if (mode == 6) {
                mbPortAEdge = true;
            } else if (mode == 0 || mode == 1 || mode == 5) {
                mbPortAEdge = false;
            }
            SetCRA(value);
            break;
        }
        default: {
            // CB2 becomes pending on the step from mode 6 to mode 7, and any of the input modes 0
            // to 3 then sets the flag. The history is 1 after mode 6, 2 after mode 5 or 7 and 0
            // after an input mode; mode 4 leaves it as it was. Writing 0x34, 0x3C and 0x04
            // therefore sets bit 6 of CRB.
            const uint8 mode = (value >> 3) & 7;
            switch (mode) {
                case 4:
                    mbPortBEdge = false;
                    break;
                case 5:
                    mbPortBEdge = false;
                    mCB2History = 2;
                    break;
                case 6:
                    mbPortBEdge = false;
                    mCB2History = 1;
                    break;
                case 7:
                    if (mCB2History == 1)
                        mbPortBEdge = true;
                    mCB2History = 2;
                    break;
                default:
                    if (mbPortBEdge) {
                        mbPortBEdge = false;
                        mCRB |= kCRIRQ2;
                    }
                    mCB2History = 0;
                    break;
            }
            SetCRB(value);
            break;
        }
    }
    UpdateOutput();
}

void QVPIAEmulator::SetCRA(uint8 value) {
    StoreControl(mCRA, value, IQVPIATraceOutput::kChannelCRA, kIRQA1, kIRQA2);
}

void QVPIAEmulator::SetCRB(uint8 value) {
    StoreControl(mCRB, value, IQVPIATraceOutput::kChannelCRB, kIRQB1, kIRQB2);
}

// Bits 6 and 7 are read-only flags; bit 6 clears when CA2/CB2 becomes an output. The
// interrupt outputs follow the new enables.
void QVPIAEmulator::StoreControl(uint8& cr, uint8 value, IQVPIATraceOutput::Channel channel, uint32 irq1, uint32 irq2) {
    // With cr at 0xC0, writing 0x3C first gives 0xFC; bit 5 makes the line an output, so bit 6 is
    // removed and 0xBC is stored.
    uint8 v = (value & 0x3F) | (cr & 0xC0);
    if (value & kCROutputMode)
        v &= ~kCRIRQ2;
    if (v != cr) {
        cr = v;
        Trace(channel, v);
    }
    if (mIRQHandler) {
        // The second interrupt needs flag bit 6 and enable bit 3 with bit 5 clear, the first needs
        // bits 7 and 0. Enabling an interrupt whose flag is already set thus asserts it at once,
        // and disabling it withdraws it.
        mIRQHandler(irq2, (cr & 0x68) == 0x48);
        mIRQHandler(irq1, (cr & 0x81) == 0x81);
    }
    UpdateCA2CB2Outputs();
}

// ---- control lines ---------------------------------------------------------------------------

void QVPIAEmulator::SetCA1(bool level) {
    SetLine1(mbCA1, level, mCRA, IQVPIATraceOutput::kChannelCRA, kIRQA1);
}

void QVPIAEmulator::SetCB1(bool level) {
    SetLine1(mbCB1, level, mCRB, IQVPIATraceOutput::kChannelCRB, kIRQB1);
}

// CA1/CB1: bit 1 selects the active edge; the flag stays until the port is read.
void QVPIAEmulator::SetLine1(bool& line, bool level, uint8& cr, IQVPIATraceOutput::Channel channel, uint32 irq) {
    if (level == line)
        return;
    line = level;
    // The level was stored above even if the flag is already set, so the next transition is still
    // recognised. With bit 1 clear, a change to low sets the flag; with it set, a change to high
    // does.
    if ((cr & kCRIRQ1) || level != ((cr & kCRRising1) != 0))
        return;
    // The flag is set even while the interrupt is disabled, and StoreControl asserts it if a later
    // write enables it.
    cr |= kCRIRQ1;
    Trace(channel, cr);
    if ((cr & kCRIRQ1Enable) && mIRQHandler)
        mIRQHandler(irq, true);
}

// CA2 as an input: bit 4 selects the active edge, bit 3 enables its interrupt.
void QVPIAEmulator::SetCA2(bool level) {
    if (level == mbCA2 || (mCRA & (kCROutputMode | kCRIRQ2)))
        return;
    mbCA2 = level;
    if (level != ((mCRA & 0x10) != 0))
        return;
    mCRA |= kCRIRQ2;
    Trace(IQVPIATraceOutput::kChannelCRA, mCRA);
    if ((mCRA & 0x08) && mIRQHandler)
        mIRQHandler(kIRQA2, true);
}

// ---- port B floating inputs --------------------------------------------------------------------

void QVPIAEmulator::SetPortBFloatingInputs(QVPIAFloatingInputs* inputs) {
    mpFloatingInputs = inputs;
    ClearFloatingDeadlines();
}

// A deadline of 0 means the level has already decayed, so a floating input reads 0 after this.
void QVPIAEmulator::ClearFloatingDeadlines() {
    if (mpFloatingInputs)
        std::fill(std::begin(mpFloatingInputs->mFloatingInputDecayTimes),
                  std::end(mpFloatingInputs->mFloatingInputDecayTimes), 0);
}

// A floating bit that stops being driven holds a high level until a random deadline, a low
// level not at all.
void QVPIAEmulator::SetPortBDirection(uint8 ddrb) {
    const uint8 old = (uint8)(mDDR >> 8);
    mDDR = (mDDR & ~0xFF00u) | ((uint32)ddrb << 8);
    if (!mpFloatingInputs || old == ddrb)
        return;
    QVPIAFloatingInputs& f = *mpFloatingInputs;
    // Bits that were outputs, are now inputs and have a floating line. From 0xFF to 0x0F with a
    // floating mask of 0x30 this is 0x30.
    const uint8 released = old & ~ddrb & f.mFloatingInputMask;
    if (!released)
        return;
    const uint8 orb = (uint8)(mOutput >> 8);
    const uint64 now = Now64();
    // The clock is mixed in only if a released bit was high, as a low one draws no number. Seeding
    // for online play skips this mixing, but the draws below still advance the seed. Zero is
    // replaced because the generator would stay at zero.
    if ((released & orb) && !f.mbSeededForOnlinePlay) {
        f.mRandomSeed = (uint32)((f.mRandomSeed ^ now) & 0x7FFFFFFF);
        if (!f.mRandomSeed)
            f.mRandomSeed = 1;
    }
    for (int bit = 0; bit < 8; ++bit) {
        if (!(released & (1u << bit)))
            continue;
        if (orb & (1u << bit)) {
            const uint32 s = f.mRandomSeed;
            const uint64 r = s & 0xFFFF;
            // The low 16 bits of the seed scale the range, so the added part stays below
            // mDecayTimeRange unless that is 0. With 0x8000 and a range of 1000 it is 500. The
            // product is formed in 64 bits and cannot overflow.
            f.mFloatingInputDecayTimes[bit] = now + f.mDecayTimeMin + ((r * f.mDecayTimeRange) >> 16);
            f.mRandomSeed = ((s & 0xFFFF) << 15) ^ (s >> 16) ^ ((s & 0xFFFF) << 12);
        } else {
            f.mFloatingInputDecayTimes[bit] = 0;
        }
    }
}

// ---- reset -------------------------------------------------------------------------------------

void QVPIAEmulator::ColdReset() {
    Reset(true);
}

void QVPIAEmulator::WarmReset() {
    Reset(false);
}

void QVPIAEmulator::Reset(bool cold) {
    if (cold)
        ClearFloatingDeadlines();
    // This must precede the clearing of mOutput, because the old output levels decide which
    // released lines hold a high level for a while.
    SetPortBDirection(0);
    // Both ports become inputs with zeroed output registers, while CA2 and CB2 stay high, as mode
    // 0 in the cleared control registers requires. Input slots, output records and registered
    // functions survive a reset.
    mOutput = 0x30000;
    mDDR = 0x30000;
    if (mCRA) {
        mCRA = 0;
        Trace(IQVPIATraceOutput::kChannelCRA, 0);
    }
    if (mCRB) {
        mCRB = 0;
        Trace(IQVPIATraceOutput::kChannelCRB, 0);
    }
    mbPortAEdge = false;
    mbPortBEdge = false;
    mCB2History = 0;
    if (mIRQHandler)
        mIRQHandler(kIRQA1 | kIRQA2 | kIRQB1 | kIRQB2, false);
    // Every output pin now counts as 1, so watchers are called for those that were driven low
    // before.
    UpdateOutput();
}

void QVPIAEmulator::GetState(QVPIAState& state) const {
    state.mORA = (uint8)mOutput;
    state.mDDRA = (uint8)mDDR;
    state.mCRA = mCRA;
    state.mORB = (uint8)(mOutput >> 8);
    state.mDDRB = (uint8)(mDDR >> 8);
    state.mCRB = mCRB;
}
