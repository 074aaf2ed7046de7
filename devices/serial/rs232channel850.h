// One serial port of the 850 interface module (R1: to R4:): line settings, control and status
// lines, a 32-byte receive ring and a 32-byte transmit ring, and the peripheral plugged into the
// port. While the port is open a scheduler event paces the exchange with the peripheral at one
// character per character time; the module's front ends (the host-side R:, the 850's SIO
// commands and concurrent mode) go through the operations here. Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/deviceserial.h>
#include <core/scheduler.h>
#include <devices/serial/rs232config.h>

class IQVDeviceCIOManager;
class IQVDeviceIndicatorManager;
class IQVDeviceSIOManager;
class QVLogChannel;

// Serial data moving between a port and its peripheral (used by the 850 and the adapters).
extern QVLogChannel g_QVLC850ModemData;

class IQVRS232ChannelCallback {
public:
    // After each byte added to the channel's receive ring.
    virtual void OnChannelReceiveReady(int channelIndex) = 0;

protected:
    ~IQVRS232ChannelCallback() = default;
};

class QVRS232Channel850 final : public IQVSchedulerCallback {
public:
    static constexpr uint32 kBufferSize = 32;

    // Control status byte: current and previous state of each line.
    enum : uint8 {
        kStatus_DSR = 0x80,
        kStatus_DSRPrev = 0x40,
        kStatus_CTS = 0x20,
        kStatus_CTSPrev = 0x10,
        kStatus_CRX = 0x08,
        kStatus_CRXPrev = 0x04,
    };

    // Error flags.
    enum : uint8 {
        kError_ConcurrentFormat = 0x01,  // word format does not allow concurrent mode
        kError_ControlLine = 0x04,       // a monitored line was off at concurrent-mode entry
        kError_Framing = 0x80,           // the peripheral reported a framing error
    };

    QVRS232Channel850() = default;
    ~QVRS232Channel850();
    QVRS232Channel850(const QVRS232Channel850&) = delete;
    QVRS232Channel850& operator=(const QVRS232Channel850&) = delete;

    // The slow scheduler and the managers are not used by the port.
    void Init(int index, IQVRS232ChannelCallback* callback, QVScheduler* fast, QVScheduler* slow,
              IQVDeviceIndicatorManager* indicators, IQVDeviceCIOManager* cio, IQVDeviceSIOManager* sio);
    // Releases the peripheral, cancels the pacing event and forgets the scheduler.
    void Shutdown();

    // Null detaches. The port holds one reference on the peripheral.
    void SetSerialDevice(IQVDeviceSerial* device);
    IQVDeviceSerial* GetSerialDevice() const { return mpDevice; }

    // XIO 36 / 'B': low four bits the rate, bits 4-5 the word size (8, 7, 6, 5), bit 6 the
    // 230,400 baud rate with extended rates; lines: bit 0 CRX, bit 1 CTS, bit 2 DSR must be on
    // for concurrent mode.
    void ReconfigureDataRate(uint8 config, uint8 lines, bool keepPacing);
    // XIO 38: bit 5 translation off, bit 4 heavy, bit 6 append LF, bits 2-3 input parity (masks
    // received bytes), bits 0-1 output parity (none, odd, even, mark).
    void ReconfigureTranslation(uint8 config, uint8 replacement);
    // XIO 34 / 'A': bit 7 set: DTR := bit 6; bit 5 set: RTS := bit 4.
    void SetTerminalState(uint8 control);

    // Starts the pacing and empties both rings; always true.
    bool Open(uint8 mode, uint8 aux2, bool sioMode);
    void Close();
    void ColdReset();

    void FlushInputBuffer();

    bool CheckMonitoredControlLines() const;
    bool CheckSerialFormatConcurrentOK(uint8 aux1);
    bool SetConcurrentMode();
    void ExitConcurrentMode() { mbConcurrentMode = false; }
    bool IsConcurrentMode() const { return mbConcurrentMode; }

    void SetConfig(const QVRS232Config& config) { mConfig = config; }

    // The four device status bytes: errors, line status (receive count in concurrent mode),
    // receive count high, transmit count.
    void GetStatus(uint8 out[4]);
    // The line status byte; errors come back as 0. Clears the errors.
    void ReadControlStatus(uint8& errors, uint8& lines);

    // False on an empty receive ring. noPoll: do not poll an unthrottled port first.
    bool GetByte(uint8& c, bool noPoll);
    // False when the byte cannot be queued (call again with the same byte).
    bool PutByte(uint8 c);

    void PollDevice(bool drainAll);
    // Drops the byte when the ring is full.
    void EnqueueReceivedByte(uint8 c);

    void ExecuteDeviceCommand(uint8) {}

    void OnControlStateChanged(const QVDeviceSerialStatus& status);
    void OnScheduledEvent(uint32 id) override;

    uint32 GetBaudRate() const { return mBaudRate; }
    uint32 GetCharacterPeriod() const { return mCharacterPeriod; }
    uint32 GetPacingPeriod() const { return mPacingPeriod; }
    // A period of 0 keeps the one set before: the pacing event would re-arm at its own tick.
    void SetPacingPeriod(uint32 cycles) {
        if (cycles)
            mPacingPeriod = cycles;
    }
    uint8 GetWordSize() const { return mWordSize; }
    uint8 GetOpenMode() const { return mOpenMode; }
    uint8 GetErrorFlags() const { return mErrorFlags; }
    void SetErrorFlags(uint8 bits) { mErrorFlags |= bits; }
    uint8 GetControlStatus() const { return mControlStatus; }
    uint32 GetReceiveCount() const { return (uint32)mRecvCount; }
    uint32 GetTransmitCount() const { return mXmitCount; }
    bool IsPolling() const { return mpPollEvent != nullptr; }

private:
    void RefreshPreviousLineStates() { mControlStatus = (mControlStatus & 0xA8) | ((mControlStatus & 0xA8) >> 1); }
    uint8 ApplyOutputParity(uint8 c) const;
    uint8 LineFeed() const { return mOutputParity == 1 || mOutputParity == 3 ? 0x8A : 0x0A; }
    void QueueTransmit(uint8 c);
    void ResetRings();

    int mIndex = 0;
    IQVRS232ChannelCallback* mpCB = nullptr;
    QVScheduler* mpScheduler = nullptr;
    QVEvent* mpPollEvent = nullptr;
    IQVDeviceSerial* mpDevice = nullptr;  // holds one reference
    uint32 mCharacterPeriod = 59659;
    uint32 mPacingPeriod = 59659;
    bool mbAppendLF = false;
    bool mbTranslationEnabled = true;
    bool mbTranslationHeavy = false;
    bool mbLFPending = false;
    bool mbConcurrentMode = false;
    uint8 mReplacementChar = 0;
    uint8 mInputMask = 0xFF;
    uint8 mOpenMode = 0;
    uint8 mControlStatus = 0;
    uint8 mErrorFlags = 0;
    uint8 mWordSize = 8;
    uint32 mBaudRate = 300;
    uint32 mOutputParity = 0;
    QVDeviceSerialTerminalState mTerminalState;
    uint8 mMonitoredLines = 0;
    sint32 mRecvReadOffset = 0;
    sint32 mRecvWriteOffset = 0;
    sint32 mRecvCount = 0;
    sint32 mRecvSize = (sint32)kBufferSize;
    uint32 mXmitReadOffset = 0;
    uint32 mXmitWriteOffset = 0;
    uint32 mXmitCount = 0;
    uint8 mRecvBuffer[kBufferSize] = {};
    uint8 mXmitBuffer[kBufferSize] = {};
    QVRS232Config mConfig;
};
