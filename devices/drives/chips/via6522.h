// The 6522 VIA (versatile interface adapter): two 8-bit ports with data-direction registers and
// input latching, the CA1/CA2 and CB1/CB2 control lines with their edges and handshakes, timer 1
// (one-shot or free-running, optionally toggling PB7), timer 2 (one-shot or counting PB6
// pulses), the shift register and the interrupt flag and enable registers.
//
// The owner sees the pins through the output word, reported on every change: bits 0-7 port A,
// bits 8-15 port B (undriven pins read 1; PB7 may come from timer 1), bit 16 CA2 high, bit 17
// CB2 high. The counters run on the machine-cycle scheduler and are computed when read.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <core/consoleoutput.h>
#include <core/scheduler.h>

class QVVIA6522Emulator final : public IQVSchedulerCallback {
public:
    // The interface id a device answers with its VIA.
    static constexpr uint32 kTypeID = 0x24018162;

    enum : uint32 {
        kOutputCA2 = 0x10000,
        kOutputCB2 = 0x20000,
    };

    QVVIA6522Emulator() = default;
    ~QVVIA6522Emulator();

    QVVIA6522Emulator(const QVVIA6522Emulator&) = delete;
    QVVIA6522Emulator& operator=(const QVVIA6522Emulator&) = delete;

    void Init(QVScheduler* scheduler);
    void Shutdown();

    // Clears the port, direction, timer, shift, ACR, PCR and interrupt registers, raises CA2 and
    // CB2, releases the interrupt output and cancels every event.
    void Reset();

    // Register = address AND 15.
    uint8 ReadByte(uint8 address);
    uint8 DebugReadByte(uint8 address) const;
    void WriteByte(uint8 address, uint8 value);

    void SetPortAInput(uint8 value, uint8 mask);
    void SetPortBInput(uint8 value, uint8 mask);
    void SetCA1Input(bool level);
    void SetCA2Input(bool level);
    void SetCB1Input(bool level);
    void SetCB2Input(bool level);

    void SetInterruptFn(kqfunction<void(bool)> fn) { mInterruptFn = std::move(fn); }
    void SetOutputFn(void (*fn)(void* context, uint32 output), void* context) {
        mpOutputFn = fn;
        mpOutputContext = context;
    }

    uint32 GetOutput() const { return mOutput; }
    bool GetInterruptOutput() const { return mbInterruptOut; }

    void DumpStatus(QVConsoleOutput& out) const;

    void OnScheduledEvent(uint32 id) override;

private:
    static constexpr uint32 kEventT1 = 1;
    static constexpr uint32 kEventT2 = 2;
    static constexpr uint32 kEventShift = 3;
    static constexpr uint32 kEventCA2 = 4;
    static constexpr uint32 kEventCB2 = 5;

    void CancelEvents();
    uint32 Now() const { return mpScheduler ? mpScheduler->GetTick() : 0; }

    // Timer 1 value at a tick: -1 is the cycle after zero, before the reload from the latch.
    sint32 GetT1State(uint32 tick) const;
    uint16 GetT1Counter(uint32 tick) const;
    void RebaseT1();
    void UpdateT1Event();
    uint16 GetT2Counter(uint32 tick) const;
    void RebaseT2();
    void UpdateT2Event();
    void DecrementT2Pulse();

    uint8 GetShiftMode() const { return (uint8)((mACR >> 2) & 7); }
    void StartShift();
    void ShiftClockEdge(bool rising);
    uint32 GetShiftHalfPeriod() const;

    uint8 ReadPortA() const;
    uint8 ReadPortB() const;
    void OnPortAAccess();
    void OnPortBAccess(bool write);
    void WritePCR(uint8 value);

    void SetFlags(uint8 bits);
    void ClearFlags(uint8 bits);
    void UpdateInterrupt();
    uint32 ComputeOutput() const;
    void UpdateOutput();

    QVScheduler* mpScheduler = nullptr;
    QVEvent* mpEventT1 = nullptr;
    QVEvent* mpEventT2 = nullptr;
    QVEvent* mpEventShift = nullptr;
    QVEvent* mpEventCA2 = nullptr;
    QVEvent* mpEventCB2 = nullptr;

    uint8 mORA = 0, mORB = 0, mDDRA = 0, mDDRB = 0;
    uint8 mPAInput = 0xFF, mPBInput = 0xFF;
    uint8 mPALatch = 0xFF, mPBLatch = 0xFF;
    uint8 mACR = 0, mPCR = 0, mIFR = 0, mIER = 0;
    bool mbCA1 = true, mbCA2In = true, mbCB1 = true, mbCB2In = true;
    bool mbCA2Out = true, mbCB2Out = true;

    uint16 mT1Latch = 0;
    uint32 mT1Base = 0;   // tick at which the counter held mT1Start
    sint32 mT1Start = 0;  // -1: the cycle after zero
    bool mbT1Armed = false;
    bool mbPB7 = true;

    uint8 mT2LatchLow = 0;
    uint32 mT2Base = 0;
    uint16 mT2Start = 0;  // the pulse count in pulse-counting mode
    bool mbT2Armed = false;

    uint8 mSR = 0;
    uint8 mShiftCount = 0;
    bool mbShifting = false;
    bool mbShiftClock = true;   // CB1 as the shift clock output
    bool mbShiftOutBit = true;  // CB2 in the shift-out modes

    bool mbInterruptOut = false;
    uint32 mOutput = 0x3FFFF;

    kqfunction<void(bool)> mInterruptFn;
    void (*mpOutputFn)(void*, uint32) = nullptr;
    void* mpOutputContext = nullptr;
};
