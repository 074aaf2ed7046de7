// The SIO capabilities of a device. At the command level the serial bus manager offers each
// command frame to its devices through IQVDeviceSIO until one handles it; QVDeviceSIO supplies
// the defaults of a device that only cares about a few of the notifications. IQVDeviceRawSIO
// is the level of lines and bytes.
#pragma once

#include <base/types.h>
#include <core/deviceids.h>

// The serial bus manager as a device sees it; handed to InitSIO.
class IQVDeviceSIOManager;

// A command frame as the bus manager hands it to a device.
struct QVDeviceSIOCommand {
    uint8 mDevice;
    uint8 mCommand;
    uint8 mAUX[2];
    uint32 mCyclesPerBit;  // measured bit time of the frame, in machine cycles
    bool mbStandardRate;   // the frame arrived at the standard rate
};

// An accelerated request: begins with the command, so it can be handed where a command is
// expected. The bus manager adds what its acceleration needs.
struct QVDeviceSIORequest : QVDeviceSIOCommand {};

// What a device answers to a command. Any value other than NotHandled is the bus manager's.
enum QVDeviceSIOCommandResponse : uint32 {
    kQVDeviceSIOCommandResponse_NotHandled = 0,  // offered to the next device
};

class IQVDeviceSIO {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_SIO;

    virtual void InitSIO(IQVDeviceSIOManager* manager) = 0;
    virtual QVDeviceSIOCommandResponse OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) = 0;
    virtual void OnSerialAbortCommand() = 0;
    virtual void OnSerialReceiveComplete(uint32 id, const void* data, uint32 len, bool checksumOK) = 0;
    virtual void OnSerialFence(uint32 id) = 0;
    virtual QVDeviceSIOCommandResponse OnSerialAccelCommand(const QVDeviceSIORequest& request) = 0;

protected:
    ~IQVDeviceSIO() = default;
};

// Handles no command and ignores the notifications; an accelerated request goes to the
// device's own OnSerialBeginCommand as a plain command. List it in QVDeviceT in place of
// IQVDeviceSIO.
class QVDeviceSIO : public IQVDeviceSIO {
public:
    using InterfaceType = IQVDeviceSIO;

    QVDeviceSIOCommandResponse OnSerialBeginCommand(const QVDeviceSIOCommand&) override {
        return kQVDeviceSIOCommandResponse_NotHandled;
    }
    void OnSerialAbortCommand() override {}
    void OnSerialReceiveComplete(uint32, const void*, uint32, bool) override {}
    void OnSerialFence(uint32) override {}
    QVDeviceSIOCommandResponse OnSerialAccelCommand(const QVDeviceSIORequest& request) override {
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
