// The SIO capabilities of a device. At the command level the serial bus manager offers each
// command frame to its devices through IQVDeviceSIO until one handles it; QVDeviceSIO supplies
// the defaults of a device that only cares about a few of the notifications. IQVDeviceRawSIO
// is the level of lines and bytes.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <core/deviceids.h>

class IQVDeviceSIO;
class IQVDeviceRawSIO;
class IQVObjectState;

// A command frame as the bus manager hands it to a device.
struct QVDeviceSIOCommand {
    uint8 mDevice;
    uint8 mCommand;
    uint8 mAUX[2];
    uint32 mCyclesPerBit;     // measured bit time of the frame's last byte, in machine cycles
    bool mbStandardRate;      // 91 to 98 cycles per bit; false marks a high-speed frame
    bool mbDeassertedEarly;   // the command line was released before the frame's last byte ended
    uint8 mPollCount;         // poll frames ($40, aux 0 0) in a row before this one
};

// An accelerated OS request: begins with the command, so it can be handed where a command is
// expected, followed by what the OS asked for.
struct QVDeviceSIORequest : QVDeviceSIOCommand {
    uint8 mMode;     // DSTATS: bit 6 data to the computer, bit 7 data from it
    uint8 mTimeout;  // DTIMLO
    uint16 mLength;
    uint16 mSector;
};

// What a device answers to a command frame or an accelerated request.
enum class QVSIOCommandReply : uint8 {
    Declined = 0,        // not for this device; its active command is aborted; the next device is asked
    Accepted = 1,        // the device began the command and queued its steps
    AckAndComplete = 2,  // the bus sends ACK, Complete 450 cycles later, and ends the command
    NakAndEnd = 3,       // the bus sends NAK and ends the command
    UseSerialPath = 4,   // not handled here; an active command is kept (a request goes to the wire)
};

// A command-level device's own handle on the bus, from IQVDeviceSIOManager::AddDevice. It holds
// the device's active command: a queue of steps played out toward the computer with bit timing,
// or at once while an accelerated request is served. Queueing operations do nothing while no
// command is active unless stated.
class IQVDeviceSIOInterface : public IKQRefCount {
public:
    // Machine cycles by which accelerated commands ran ahead of real time, summed.
    virtual uint32 GetAccelTimeSkew() const = 0;
    // The tick at which the queued steps are expected to end on the wire.
    virtual uint64 GetCommandQueueTime() const = 0;
    virtual uint64 GetCommandFrameEndTime() const = 0;
    virtual uint64 GetCommandDeassertTime() const = 0;
    virtual bool IsActiveCommandAccelerated() const = 0;
    // Refuse frames whose command line was released before their last byte ended.
    virtual void SetCommandDeassertCheckEnabled(bool enable) = 0;
    // Offer new frames to the device while one of its commands is active.
    virtual void SetCommandTruncationEnabled(bool enable) = 0;
    // Cycles; all ones: none.
    virtual void SetReceiveByteTimeout(uint64 cycles) = 0;
    virtual void SetReceiveFrameTimeout(uint64 cycles) = 0;
    // Starts a command, aborting one that is active.
    virtual void BeginCommand() = 0;
    virtual void SendData(const void* data, uint32 len, bool addChecksum) = 0;
    virtual void SendACK() = 0;
    virtual void SendNAK() = 0;
    virtual void SendComplete(bool autoDelay = true) = 0;
    virtual void SendError(bool autoDelay = true) = 0;
    // OnSerialReceiveComplete(id, ...) follows once len bytes (and the checksum) have come.
    virtual void ReceiveData(uint32 id, uint32 len, bool autoChecksum) = 0;
    // Also without an active command.
    virtual void SetTransferRate(uint32 cyclesPerBit, uint32 cyclesPerByte) = 0;
    virtual void SetSynchronousTransmit(bool enable) = 0;
    virtual void Delay(uint32 cycles) = 0;
    // OnSerialFence(id) when the queue reaches it; does not run the queue.
    virtual void InsertFence(uint32 id) = 0;
    // Drops the queued steps; the running one continues. Also without an active command.
    virtual void FlushQueue() = 0;
    // Queues the end of the command; does not run the queue.
    virtual void EndCommand() = 0;
    // ACK, Complete or Error, the data with its checksum, end.
    virtual void HandleCommand(const void* data, uint32 len, bool success) = 0;
    // Null without an active command.
    virtual void SaveActiveCommandState(IQVObjectState** state) const = 0;
    virtual void LoadActiveCommandState(const IQVObjectState* state) = 0;

protected:
    ~IQVDeviceSIOInterface() = default;
};

// The serial bus manager as a device sees it; handed to InitSIO.
class IQVDeviceSIOManager {
public:
    // The device's interface, holding its only reference; releasing the last reference cancels
    // the interface's command and detaches it.
    virtual kqrefptr<IQVDeviceSIOInterface> AddDevice(IQVDeviceSIO* device) = 0;
    virtual uint32 GetHighSpeedIndex() const = 0;
    virtual uint32 GetCyclesPerBitRecv() const = 0;
    virtual uint32 GetRecvResetCounter() const = 0;
    virtual uint32 GetCyclesPerBitSend() const = 0;
    virtual uint32 GetCyclesPerBitBiClock() const = 0;
    virtual void AddRawDevice(IQVDeviceRawSIO* device) = 0;
    virtual void RemoveRawDevice(IQVDeviceRawSIO* device) = 0;
    virtual void SendRawByte(uint8 c, uint32 cyclesPerBit, bool synchronous = false, bool framingError = false,
                             bool simulateInput = true) = 0;
    virtual void SetRawInput(bool level) = 0;
    virtual bool IsSIOCommandAsserted() const = 0;
    virtual bool IsSIOMotorAsserted() const = 0;
    virtual bool IsSIOReadyAsserted() const = 0;
    virtual bool IsSIOForceBreakAsserted() const = 0;
    virtual void SetSIOInterrupt(IQVDeviceRawSIO* device, bool asserted) = 0;
    virtual void SetSIOProceed(IQVDeviceRawSIO* device, bool asserted) = 0;
    virtual void SetBiClockNotifyEnabled(IQVDeviceRawSIO* device, bool enabled) = 0;
    // Period 0 clears the device's clock.
    virtual void SetExternalClock(IQVDeviceRawSIO* device, uint32 timingOffset, uint32 period) = 0;

protected:
    ~IQVDeviceSIOManager() = default;
};

class IQVDeviceSIO {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_SIO;

    virtual void InitSIO(IQVDeviceSIOManager* manager) = 0;
    virtual QVSIOCommandReply OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) = 0;
    virtual void OnSerialAbortCommand() = 0;
    virtual void OnSerialReceiveComplete(uint32 id, const void* data, uint32 len, bool checksumOK) = 0;
    virtual void OnSerialFence(uint32 id) = 0;
    virtual QVSIOCommandReply OnSerialAccelCommand(const QVDeviceSIORequest& request) = 0;

protected:
    ~IQVDeviceSIO() = default;
};

// Handles no command and ignores the notifications; an accelerated request goes to the
// device's own OnSerialBeginCommand as a plain command. List it in QVDeviceT in place of
// IQVDeviceSIO.
class QVDeviceSIO : public IQVDeviceSIO {
public:
    using InterfaceType = IQVDeviceSIO;

    QVSIOCommandReply OnSerialBeginCommand(const QVDeviceSIOCommand&) override { return QVSIOCommandReply::Declined; }
    void OnSerialAbortCommand() override {}
    void OnSerialReceiveComplete(uint32, const void*, uint32, bool) override {}
    void OnSerialFence(uint32) override {}
    QVSIOCommandReply OnSerialAccelCommand(const QVDeviceSIORequest& request) override {
        return OnSerialBeginCommand(request);
    }

protected:
    ~QVDeviceSIO() = default;
};

// The line-level view of the serial bus, for devices that watch its lines and bytes as they
// pass (the cassette deck, full-emulation drives and printers, modems and other adapters).
// The bus manager delivers to devices it was asked to (AddRawDevice). Shares the id 'qdsr'
// with IQVDeviceSerial.
class IQVDeviceRawSIO {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_RawSIO;

    virtual void OnCommandStateChanged(bool asserted) = 0;
    virtual void OnMotorStateChanged(bool asserted) = 0;
    virtual void OnBreakStateChanged(bool enabled) = 0;
    virtual void OnReadyStateChanged(bool asserted) = 0;
    // The computer starts sending a byte; OnReceiveByte follows when it is complete.
    // command: the command line is asserted; cyclesPerBit: the bit time in machine cycles.
    virtual void OnBeginReceiveByte(uint8 c, bool command, uint32 cyclesPerBit) = 0;
    virtual void OnReceiveByte(uint8 c, bool command, uint32 cyclesPerBit) = 0;
    // The byte just received was cut short.
    virtual void OnTruncateByte() = 0;
    // The computer has taken the last byte sent to it.
    virtual void OnSendReady() = 0;
    // Twice the bidirectional clock's period, to devices that asked for it.
    virtual void OnSerialBiClockChanged(uint32 period) = 0;

protected:
    ~IQVDeviceRawSIO() = default;
};
