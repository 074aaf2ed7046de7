// The 6551 ACIA after the R6551 data sheet.
//
// Registers: 0 data (read: receive register, write: transmit register); 1 status (read:
// bit 0 parity error, 1 framing error, 2 overrun, 3 receive register full, 4 transmit register
// empty, 5 DCD (0 = carrier present), 6 DSR (0 = ready), 7 interrupt; write: programmed reset);
// 2 command (bit 0 DTR / receiver and interrupts on, bit 1 receiver interrupt off, bits 2-3
// transmitter: 00 off with RTS off, 01 on with interrupt, 10 on, 11 on sending break, bit 4
// echo, bits 5-7 parity); 3 control (bits 0-3 rate, bit 4 receiver clock, bits 5-6 word length
// 8/7/6/5, bit 7 two stop bits).
//
// The interrupt flag (status bit 7) latches events: a byte received with receiver interrupts on,
// the transmit register emptying (or the transmit interrupt enabled while it is empty), and a
// DCD or DSR change; reading the status clears it. With DTR off the receiver and every interrupt
// are off.
#include <devices/drives/chips/acia6551.h>

#include <core/serializer.h>

#include <algorithm>
#include <cmath>

template<class T>
void QVSaveStateACIA6551::Exchange(T& rw) {
    rw.Transfer("control", &mControl);
    rw.Transfer("command", &mCommand);
    rw.Transfer("status", &mStatus);
    rw.Transfer("receive_data", &mReceiveData);
    rw.Transfer("transmit_data", &mTransmitData);
    rw.Transfer("transmit_shift", &mTransmitShift);
    rw.Transfer("transmit_shifting", &mbTransmitShifting);
    rw.Transfer("transmit_delay", &mTransmitDelay);
    rw.Transfer("receive_poll_delay", &mReceivePollDelay);
}

template void QVSaveStateACIA6551::Exchange(QVSerializer&);
template void QVSaveStateACIA6551::Exchange(QVDeserializer&);

namespace acia6551 {

// Rates of the internal divider from a 1.8432 MHz crystal; code 0 (16 × the external clock) is
// taken as 115,200 bit/s, the rate of the usual 1.8432 MHz external clock.
constexpr double kExactRates[16] = {
    115200.0, 50.0,   75.0,   109.92, 134.58, 150.0,  300.0,  600.0,
    1200.0,   1800.0, 2400.0, 3600.0, 4800.0, 7200.0, 9600.0, 19200.0,
};

constexpr uint8 kStatusParityError = 0x01;
constexpr uint8 kStatusFramingError = 0x02;
constexpr uint8 kStatusOverrun = 0x04;
constexpr uint8 kStatusReceiveFull = 0x08;
constexpr uint8 kStatusTransmitEmpty = 0x10;
constexpr uint8 kStatusInterrupt = 0x80;

// A byte sent at a rate this far off the receiver's arrives with a framing error.
constexpr double kFramingTolerance = 0.05;

constexpr double kDefaultMachineClock = 3579545.0 / 2.0;

double SchedulerRate(const QVScheduler* s) {
    if (!s || (s->GetRateNumerator() == 1 && s->GetRateDenominator() == 1))
        return 0;
    return (double)s->GetRateNumerator() / (double)s->GetRateDenominator();
}

}  // namespace acia6551

QVACIA6551Emulator::~QVACIA6551Emulator() {
    Shutdown();
}

void QVACIA6551Emulator::Init(QVScheduler* fast, QVScheduler* slow) {
    mpScheduler = fast;
    mpSlowScheduler = slow;
    Reset();
}

void QVACIA6551Emulator::Shutdown() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpTransmitEvent);
    if (mpReceivePollEvent)
        (mpSlowScheduler ? mpSlowScheduler : mpScheduler)->UnsetEvent(mpReceivePollEvent);
    mpScheduler = nullptr;
    mpSlowScheduler = nullptr;
}

uint32 QVACIA6551Emulator::GetBaudRate(uint8 code) {
    return (uint32)std::lround(acia6551::kExactRates[code & 15]);
}

double QVACIA6551Emulator::GetBitRateExact() const {
    return acia6551::kExactRates[mControl & 15];
}

uint32 QVACIA6551Emulator::GetCharacterBitsX2() const {
    const uint32 dataBits = 8 - ((mControl >> 5) & 3);
    const uint32 parityBits = (mCommand & 0x20) ? 1 : 0;
    uint32 stopHalves = 2;
    if (mControl & 0x80) {
        if (dataBits == 5 && !parityBits)
            stopHalves = 3;
        else if (dataBits == 8 && parityBits)
            stopHalves = 2;
        else
            stopHalves = 4;
    }
    return 2 * (1 + dataBits + parityBits) + stopHalves;
}

uint32 QVACIA6551Emulator::GetCharacterCycles() const {
    double clock = acia6551::SchedulerRate(mpScheduler);
    if (clock <= 0)
        clock = acia6551::kDefaultMachineClock;
    const double cycles = clock * (double)GetCharacterBitsX2() / (2.0 * GetBitRateExact());
    return std::max<uint32>(1, (uint32)std::lround(cycles));
}

void QVACIA6551Emulator::Reset() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpTransmitEvent);
    mControl = 0;
    mCommand = 0x02;
    mStatus = acia6551::kStatusTransmitEmpty;
    mReceiveData = 0;
    mTransmitData = 0;
    mTransmitShift = 0;
    mbTransmitShifting = false;
    UpdateReceivePoll();
    UpdateInterruptOutput();
    UpdateControlOutputs();
}

bool QVACIA6551Emulator::IsReceiveReady() const {
    return GetDTR() && !(mStatus & acia6551::kStatusReceiveFull);
}

void QVACIA6551Emulator::ReceiveByte(uint8 byte, uint32 baudRate) {
    if (!GetDTR())
        return;

    if (mStatus & acia6551::kStatusReceiveFull) {
        // The byte in the receive register stays; the new one is lost.
        mStatus |= acia6551::kStatusOverrun;
        return;
    }

    const uint32 dataBits = 8 - ((mControl >> 5) & 3);
    mReceiveData = byte & (uint8)((1u << dataBits) - 1);

    const double rate = GetBitRateExact();
    const bool framingError = std::fabs((double)baudRate - rate) > rate * acia6551::kFramingTolerance;
    SetStatusBits(acia6551::kStatusFramingError, framingError);
    mStatus &= ~acia6551::kStatusParityError;
    mStatus |= acia6551::kStatusReceiveFull;

    // Echo mode (bit 4 with the transmitter off) sends the received character straight back;
    // the transmit register is not involved.
    if ((mCommand & 0x1C) == 0x10 && !mbTransmitShifting && mpScheduler) {
        mTransmitShift = mReceiveData;
        mbTransmitShifting = true;
        mpScheduler->SetEvent(GetCharacterCycles(), this, kEventTransmit, mpTransmitEvent);
    }

    if (!(mCommand & 0x02))
        RaiseInterrupt();
}

void QVACIA6551Emulator::SetDCD(bool asserted, bool raiseInterrupt) {
    if (mbDCD == asserted)
        return;
    mbDCD = asserted;
    if (raiseInterrupt)
        RaiseInterrupt();
}

void QVACIA6551Emulator::SetDSR(bool asserted, bool raiseInterrupt) {
    if (mbDSR == asserted)
        return;
    mbDSR = asserted;
    if (raiseInterrupt)
        RaiseInterrupt();
}

uint8 QVACIA6551Emulator::DebugReadByte(uint8 address) const {
    switch (address & 3) {
        case 0:
            return mReceiveData;
        case 1:
            return (uint8)((mStatus & 0x9F) | (mbDCD ? 0 : 0x20) | (mbDSR ? 0 : 0x40));
        case 2:
            return mCommand;
        default:
            return mControl;
    }
}

uint8 QVACIA6551Emulator::ReadByte(uint8 address) {
    const uint8 value = DebugReadByte(address);
    switch (address & 3) {
        case 0:
            mStatus &= ~(acia6551::kStatusReceiveFull | acia6551::kStatusOverrun |
                         acia6551::kStatusFramingError | acia6551::kStatusParityError);
            break;
        case 1:
            if (mStatus & acia6551::kStatusInterrupt) {
                mStatus &= ~acia6551::kStatusInterrupt;
                UpdateInterruptOutput();
            }
            break;
        default:
            break;
    }
    return value;
}

void QVACIA6551Emulator::WriteByte(uint8 address, uint8 value) {
    switch (address & 3) {
        case 0:
            mTransmitData = value;
            mStatus &= ~acia6551::kStatusTransmitEmpty;
            TryStartTransmit();
            break;
        case 1:
            // Programmed reset: command bits 0-4 as at reset (parity kept), overrun cleared,
            // control register kept.
            mStatus &= ~acia6551::kStatusOverrun;
            WriteCommand((uint8)((mCommand & 0xE0) | 0x02));
            break;
        case 2:
            WriteCommand(value);
            break;
        default:
            mControl = value;
            break;
    }
}

void QVACIA6551Emulator::WriteCommand(uint8 value) {
    const uint8 oldCommand = mCommand;
    mCommand = value;

    if (!GetDTR() && (mStatus & acia6551::kStatusInterrupt)) {
        mStatus &= ~acia6551::kStatusInterrupt;
        UpdateInterruptOutput();
    }

    // Turning the transmit interrupt on while the register is empty signals at once.
    if ((value & 0x0C) == 0x04 && ((oldCommand & 0x0C) != 0x04 || !(oldCommand & 0x01)) &&
        (mStatus & acia6551::kStatusTransmitEmpty))
        RaiseInterrupt();

    TryStartTransmit();
    UpdateReceivePoll();
    UpdateControlOutputs();
}

void QVACIA6551Emulator::SetStatusBits(uint8 bits, bool set) {
    if (set)
        mStatus |= bits;
    else
        mStatus &= ~bits;
}

void QVACIA6551Emulator::RaiseInterrupt() {
    if (!GetDTR())
        return;
    mStatus |= acia6551::kStatusInterrupt;
    UpdateInterruptOutput();
}

void QVACIA6551Emulator::UpdateInterruptOutput() {
    const bool level = (mStatus & acia6551::kStatusInterrupt) != 0;
    if (level == mbInterruptOut)
        return;
    mbInterruptOut = level;
    if (mInterruptFn)
        mInterruptFn(level);
}

void QVACIA6551Emulator::UpdateControlOutputs() {
    const bool rts = GetRTS();
    const bool dtr = GetDTR();
    if (rts == mbLastRTS && dtr == mbLastDTR)
        return;
    mbLastRTS = rts;
    mbLastDTR = dtr;
    if (mControlFn)
        mControlFn(rts, dtr);
}

void QVACIA6551Emulator::TryStartTransmit() {
    // The transmitter is off while command bits 2-3 are 00; a byte written then waits.
    if (mbTransmitShifting || (mStatus & acia6551::kStatusTransmitEmpty) || !(mCommand & 0x0C) ||
        !mpScheduler)
        return;

    mTransmitShift = mTransmitData;
    mbTransmitShifting = true;
    mStatus |= acia6551::kStatusTransmitEmpty;
    mpScheduler->SetEvent(GetCharacterCycles(), this, kEventTransmit, mpTransmitEvent);

    if ((mCommand & 0x0C) == 0x04)
        RaiseInterrupt();
}

void QVACIA6551Emulator::UpdateReceivePoll() {
    QVScheduler* s = mpSlowScheduler ? mpSlowScheduler : mpScheduler;
    if (!s)
        return;
    if (!GetDTR()) {
        s->UnsetEvent(mpReceivePollEvent);
        return;
    }
    if (mpReceivePollEvent)
        return;

    uint32 ticks = GetCharacterCycles();
    if (mpSlowScheduler) {
        const double slowRate = acia6551::SchedulerRate(mpSlowScheduler);
        const double seconds = (double)GetCharacterBitsX2() / (2.0 * GetBitRateExact());
        ticks = slowRate > 0 ? (uint32)std::ceil(seconds * slowRate) : (ticks + 113) / 114;
    }
    s->SetEvent(std::max<uint32>(ticks, 1), this, kEventReceivePoll, mpReceivePollEvent);
}

void QVACIA6551Emulator::OnScheduledEvent(uint32 id) {
    if (id == kEventTransmit) {
        mpTransmitEvent = nullptr;
        mbTransmitShifting = false;
        const uint8 byte = mTransmitShift;
        if (mTransmitFn)
            mTransmitFn(byte, GetBaudRate(mControl));
        TryStartTransmit();
    } else if (id == kEventReceivePoll) {
        mpReceivePollEvent = nullptr;
        UpdateReceivePoll();
        if (IsReceiveReady() && mReceiveReadyFn)
            mReceiveReadyFn();
    }
}

kqrefptr<QVSaveStateACIA6551> QVACIA6551Emulator::SaveState() const {
    kqrefptr<QVSaveStateACIA6551> state(new QVSaveStateACIA6551);
    state->mControl = mControl;
    state->mCommand = mCommand;
    state->mStatus = mStatus & 0x9F;
    state->mReceiveData = mReceiveData;
    state->mTransmitData = mTransmitData;
    state->mTransmitShift = mTransmitShift;
    state->mbTransmitShifting = mbTransmitShifting;
    if (mpTransmitEvent)
        state->mTransmitDelay = mpScheduler->GetTicksToEvent(mpTransmitEvent);
    if (mpReceivePollEvent)
        state->mReceivePollDelay =
            (mpSlowScheduler ? mpSlowScheduler : mpScheduler)->GetTicksToEvent(mpReceivePollEvent);
    return state;
}

void QVACIA6551Emulator::LoadState(const QVSaveStateACIA6551* state) {
    if (!state) {
        Reset();
        return;
    }

    QVScheduler* pollScheduler = mpSlowScheduler ? mpSlowScheduler : mpScheduler;
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpTransmitEvent);
    if (pollScheduler)
        pollScheduler->UnsetEvent(mpReceivePollEvent);

    mControl = state->mControl;
    mCommand = state->mCommand;
    mStatus = state->mStatus & 0x9F;
    mReceiveData = state->mReceiveData;
    mTransmitData = state->mTransmitData;
    mTransmitShift = state->mTransmitShift;
    mbTransmitShifting = state->mbTransmitShifting;

    if (mbTransmitShifting && mpScheduler) {
        const uint32 delay = state->mTransmitDelay ? state->mTransmitDelay : GetCharacterCycles();
        mpScheduler->SetEvent(delay, this, kEventTransmit, mpTransmitEvent);
    }
    if (GetDTR() && pollScheduler && state->mReceivePollDelay)
        pollScheduler->SetEvent(state->mReceivePollDelay, this, kEventReceivePoll, mpReceivePollEvent);

    TryStartTransmit();
    UpdateReceivePoll();
    UpdateInterruptOutput();
    UpdateControlOutputs();
}
