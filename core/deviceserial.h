// The serial-port endpoint: what a device plugged into an RS-232 port (a modem, a MIDI
// output, a loopback plug) offers the port it hangs on. Serial-port buses accept children that
// answer kTypeID and talk to them through this interface. Emulation thread only.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/types.h>
#include <core/deviceids.h>

// The lines the peripheral drives.
struct QVDeviceSerialStatus {
    bool mbCarrierDetect = false;
    bool mbClearToSend = false;
    bool mbDataSetReady = false;
    bool mbHighSpeed = false;  // connected at 1,200 baud (SX212 modem)
    bool mbRinging = false;    // an incoming call is waiting
};

// The lines the computer side drives.
struct QVDeviceSerialTerminalState {
    bool mbDataTerminalReady = false;
    bool mbRequestToSend = false;
};

// The rate rule of serial endpoints: a byte at `rate` read or written at `asked` matches when
// either is 0 or they differ by at most 5 % of `rate`.
inline bool QVSerialRatesMatch(uint32 asked, uint32 rate) {
    if (!asked || !rate)
        return true;
    const uint64 difference = asked > rate ? asked - rate : rate - asked;
    return difference * 20 <= rate;
}

class IQVDeviceSerial : public IKQRefUnknown {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_Serial;

    // Called on every change of the status lines; an empty function removes it.
    virtual void SetOnStatusChange(const kqfunction<void(const QVDeviceSerialStatus&)>& fn) = 0;
    virtual void SetTerminalState(const QVDeviceSerialTerminalState& state) = 0;
    virtual QVDeviceSerialStatus GetStatus() = 0;
    // Called when received data is waiting; the client then reads until Read returns false. An
    // empty function removes it.
    virtual void SetOnReadReady(kqfunction<void()> fn) = 0;

    // Rates are in baud, 0 when none is given. Read takes the next waiting byte and returns
    // false when there is none; a peripheral that checks rates flags a byte that came at a rate
    // more than 5% away from the reader's as a framing error (the byte then reads as $55).
    virtual bool Read(uint32 baudRate, uint8& c, bool& framingError) = 0;
    // Takes the next waiting byte and the rate it came at.
    virtual bool Read(uint32& baudRate, uint8& c) = 0;
    virtual void Write(uint32 baudRate, uint8 c) = 0;
    virtual void FlushBuffers() = 0;

protected:
    ~IQVDeviceSerial() = default;
};
