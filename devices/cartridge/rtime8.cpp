/*
 * Emulates a clock chip that moves one nibble per access through a three-step cycle: a write picks
 * a register, then two accesses carry its high and low digits. The device claims eight addresses
 * within page $D5 and passes the rest on; its read and write handlers forward to the engine, which
 * holds the register index and the phase. Reads and writes share that phase, so a program must
 * finish a transfer before starting another. Debug reads take the same path without moving the
 * phase.
 */
#include <devices/cartridge/rtime8.h>

#include <core/devicedefinitions.h>
#include <core/serializer.h>
#include <machine/memorymanager.h>

namespace rtime8_impl {

// Tens go in the high nibble and units in the low one, so 59 becomes 0x59. Hundreds are dropped.
uint8 ToBCD(int v) { return (uint8)(((v / 10) % 10) << 4 | (v % 10)); }

// Clearing the low three bits accepts $D5B8 to $D5BF; $D5C0 stays $D5C0 and fails.
bool IsClockAddress(uint32 address) { return (address & 0xFFF8) == 0xD5B8; }

}  // namespace rtime8_impl

template<class T>
void QVSaveStateRTime8::Exchange(T& rw) {
    rw.Transfer("address", &address);
    rw.Transfer("phase", &phase);
}

template void QVSaveStateRTime8::Exchange(QVSerializer&);
template void QVSaveStateRTime8::Exchange(QVDeserializer&);

QVRTime8Emulator::QVRTime8Emulator(ClockFn clock) : mClock(std::move(clock)) {
    // tm_yday counts from 0, so 1 January gives week 1 and day 364 gives 364 / 7 + 1 = 53. Now()
    // uses mClock, which the initialiser list has already set.
    mRegisters[7] = rtime8_impl::ToBCD(Now().tm_yday / 7 + 1);
    mRegisters[15] = 1;
}

std::tm QVRTime8Emulator::Now() const {
    if (mClock)
        return mClock();
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

uint8 QVRTime8Emulator::DebugReadControl() const {
    // With no register chosen there is no digit to give, and ReadControl leaves the phase at 0.
    if (mPhase == 0)
        return 0;
    uint8 value;
    if (mAddress >= 7) {
        value = mRegisters[mAddress];
    } else {
        const std::tm now = Now();
        // tm_mon and tm_wday count from 0 and the chip from 1, hence the added ones.
        const int fields[7] = {now.tm_sec, now.tm_min, now.tm_hour, now.tm_mday, now.tm_mon + 1,
                               now.tm_year % 100, now.tm_wday + 1};
        value = rtime8_impl::ToBCD(fields[mAddress]);
    }
    return mPhase == 1 ? value >> 4 : value & 0x0F;
}

uint8 QVRTime8Emulator::ReadControl() {
    const uint8 value = DebugReadControl();
    if (mPhase)
        mPhase = mPhase == 1 ? 2 : 0;
    return value;
}

void QVRTime8Emulator::WriteControl(uint8 value) {
    switch (mPhase) {
        case 0:
            mAddress = value & 0x0F;
            break;
        case 1:
            // Replaces one nibble and keeps the other. Writes to registers 0-6 change nothing but
            // still advance the phase.
            if (mAddress >= 7)
                mRegisters[mAddress] = (uint8)(value << 4 | (mRegisters[mAddress] & 0x0F));
            break;
        default:
            if (mAddress >= 7)
                mRegisters[mAddress] = (uint8)((value & 0x0F) | (mRegisters[mAddress] & 0xF0));
            break;
    }
    mPhase = (uint8)((mPhase + 1) % 3);
}

// ---- device ------------------------------------------------------------------------------------

void QVDeviceRTime8::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("rtime8"); }

void QVDeviceRTime8::InitMemMap(QVMemoryManager* memory) {
    mpMemory = memory;
    QVMemoryHandlerTable t;
    // The layer spans the whole page, so accesses the handlers decline must reach what lies
    // beneath.
    t.mbPassReads = t.mbPassAnticReads = t.mbPassWrites = true;
    t.mpThis = this;
    t.BindDebugReadHandler<&QVDeviceRTime8::OnDebugRead>();
    t.BindReadHandler<&QVDeviceRTime8::OnRead>();
    t.BindWriteHandler<&QVDeviceRTime8::OnWrite>();
    mpLayer = memory->CreateLayer(kLayerPriority, t, 0xD5, 1);
    memory->SetLayerName(mpLayer, "R-Time 8");
    memory->EnableLayer(mpLayer, true);
}

void QVDeviceRTime8::Shutdown() {
    if (mpMemory)
        mpMemory->DeleteLayerPtr(&mpLayer);
    mpMemory = nullptr;
}

bool QVDeviceRTime8::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index)
        return false;
    start = 0xD5B8;
    end = 0xD5C0;
    return true;
}

// The chip drives four data lines; the upper four keep what was last on the bus.
uint8 QVDeviceRTime8::FloatingHigh() const { return mpMemory ? mpMemory->ReadFloatingDataBus() & 0xF0 : 0xF0; }

sint32 QVDeviceRTime8::OnRead(uint32 address) {
    if (!rtime8_impl::IsClockAddress(address))
        return -1;
    return FloatingHigh() | mEngine.ReadControl();
}

sint32 QVDeviceRTime8::OnDebugRead(uint32 address) const {
    if (!rtime8_impl::IsClockAddress(address))
        return -1;
    return FloatingHigh() | mEngine.DebugReadControl();
}

bool QVDeviceRTime8::OnWrite(uint32 address, uint8 value) {
    if (!rtime8_impl::IsClockAddress(address))
        return false;
    mEngine.WriteControl(value);
    return true;
}

void QVDeviceRTime8::LoadState(const IQVObjectState* state, QVSnapshotContext&) {
    // Done first, so a missing or foreign state leaves the chip waiting for an index.
    mEngine.SetState(0, 0);
    if (const QVSaveStateRTime8* s = QVCastObjectState<QVSaveStateRTime8>(state))
        mEngine.SetState(s->address, s->phase);
}

kqrefptr<IQVObjectState> QVDeviceRTime8::SaveState(QVSnapshotContext&) const {
    kqrefptr<QVSaveStateRTime8> state(new QVSaveStateRTime8);
    state->address = mEngine.GetAddress();
    state->phase = mEngine.GetPhase();
    return kqrefptr<IQVObjectState>(state.get());
}

bool QVCreateDeviceRTime8(const QVPropertySet&, IQVDevice** device) {
    *device = new QVDeviceRTime8;
    (*device)->AddRef();
    return true;
}
