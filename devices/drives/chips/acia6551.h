// The 6551 ACIA (asynchronous serial adapter) of serial-port boards: data, status, command and
// control registers, transmitter and receiver timed at the programmed bit rate, and its
// interrupt output. Bytes leave through a callback one character time after they start and
// arrive through ReceiveByte; the receiver asks for the next byte once a character while DTR
// is on and the receive register is empty.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/types.h>
#include <core/scheduler.h>
#include <core/serialization.h>

// Times are relative to the tick of saving; 0 = no event.
class QVSaveStateACIA6551 final : public QVSnapExchangeObject<QVSaveStateACIA6551, "QVSaveStateACIA6551"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 mControl = 0;
    uint8 mCommand = 0;
    uint8 mStatus = 0;  // bits 0-4 and 7; the DCD and DSR bits follow the inputs
    uint8 mReceiveData = 0;
    uint8 mTransmitData = 0;   // the transmit data register
    uint8 mTransmitShift = 0;  // the byte on the line
    bool mbTransmitShifting = false;
    uint32 mTransmitDelay = 0;      // machine cycles until the byte on the line is complete
    uint32 mReceivePollDelay = 0;   // scan lines until the receiver asks for a byte
};

class QVACIA6551Emulator final : public IQVSchedulerCallback {
public:
    QVACIA6551Emulator() = default;
    ~QVACIA6551Emulator();

    QVACIA6551Emulator(const QVACIA6551Emulator&) = delete;
    QVACIA6551Emulator& operator=(const QVACIA6551Emulator&) = delete;

    // fast: machine cycles (transmit timing); slow: scan lines (receive polling).
    void Init(QVScheduler* fast, QVScheduler* slow);
    void Shutdown();

    void SetInterruptFn(kqfunction<void(bool)> fn) { mInterruptFn = std::move(fn); }
    void SetReceiveReadyFn(kqfunction<void()> fn) { mReceiveReadyFn = std::move(fn); }
    void SetTransmitFn(kqfunction<void(uint8, uint32)> fn) { mTransmitFn = std::move(fn); }
    // (RTS, DTR), reported on change.
    void SetControlFn(kqfunction<void(bool, bool)> fn) { mControlFn = std::move(fn); }

    // true: the signal is asserted (carrier present, data set ready); the status bit reads 0.
    void SetDCD(bool asserted, bool raiseInterrupt);
    void SetDSR(bool asserted, bool raiseInterrupt);

    bool IsReceiveReady() const;
    void ReceiveByte(uint8 byte, uint32 baudRate);

    // Register = address AND 3: data, status, command, control.
    uint8 ReadByte(uint8 address);
    uint8 DebugReadByte(uint8 address) const;
    void WriteByte(uint8 address, uint8 value);

    // Hardware reset.
    void Reset();

    kqrefptr<QVSaveStateACIA6551> SaveState() const;
    // A null record resets the chip.
    void LoadState(const QVSaveStateACIA6551* state);

    // The bit rate of a control-register rate code (code 0, the external clock, as 115,200).
    static uint32 GetBaudRate(uint8 code);
    // Machine cycles of one character (start, data, parity and stop bits) at the current setting.
    uint32 GetCharacterCycles() const;
    bool GetRTS() const { return (mCommand & 0x0C) != 0; }
    bool GetDTR() const { return (mCommand & 0x01) != 0; }

    void OnScheduledEvent(uint32 id) override;

private:
    static constexpr uint32 kEventTransmit = 1;
    static constexpr uint32 kEventReceivePoll = 2;

    void WriteCommand(uint8 value);
    void SetStatusBits(uint8 bits, bool set);
    void RaiseInterrupt();
    void UpdateInterruptOutput();
    void UpdateControlOutputs();
    void TryStartTransmit();
    void UpdateReceivePoll();
    double GetBitRateExact() const;
    uint32 GetCharacterBitsX2() const;

    QVScheduler* mpScheduler = nullptr;
    QVScheduler* mpSlowScheduler = nullptr;
    QVEvent* mpTransmitEvent = nullptr;
    QVEvent* mpReceivePollEvent = nullptr;

    uint8 mControl = 0;
    uint8 mCommand = 0x02;
    uint8 mStatus = 0x10;
    uint8 mReceiveData = 0;
    uint8 mTransmitData = 0;
    uint8 mTransmitShift = 0;
    bool mbTransmitShifting = false;
    bool mbDCD = false;
    bool mbDSR = false;
    bool mbInterruptOut = false;
    bool mbLastRTS = false;
    bool mbLastDTR = false;

    kqfunction<void(bool)> mInterruptFn;
    kqfunction<void()> mReceiveReadyFn;
    kqfunction<void(uint8, uint32)> mTransmitFn;
    kqfunction<void(bool, bool)> mControlFn;
};
