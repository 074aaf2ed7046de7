// The network side of the emulated modems: a driver that answers or places one TCP call on a
// worker thread of its own and moves bytes between the socket and two 4,096-byte buffers that
// the emulation thread reads and writes, optionally speaking telnet (option negotiation, IAC
// escapes, line-end conversion, terminal-type answers). The modem engine creates one driver per
// call and hears of its progress through IQVModemDriverCallback, always on the worker thread.
#pragma once

#include <base/string.h>
#include <base/types.h>

struct QVRS232Config;
class IQVModemDriver;

// Where a call stood when an event came.
enum class QVModemPhase : uint32 {
    kInit = 0,        // setting up the worker
    kLookup = 1,      // name lookup
    kConnecting = 2,  // connecting
    kListen = 4,      // creating the listening sockets
    kAccept = 5,      // waiting for a caller
    kConnected = 6,
};

enum class QVModemEvent : uint32 {
    kNone = 0,
    kGenericError = 1,
    kAllocateResources = 2,  // a pipe or socket cannot be created
    kNameLookup = 3,
    kConnectFailed = 4,      // no address could be connected
    kConnectionDropped = 5,  // hang-up or an error condition on the connection
    kConnectionClosing = 6,  // closed, and every received byte was read
    kAddressInUse = 7,       // the listening port is taken
    kConnected = 9,
};

class IQVModemDriverCallback {
public:
    // After received data was stored or log text was added.
    virtual void OnReadAvail(IQVModemDriver* driver, uint32 length) = 0;
    // After data was sent: room in the transmit buffer.
    virtual void OnWriteAvail(IQVModemDriver* driver) = 0;
    virtual void OnEvent(IQVModemDriver* driver, QVModemPhase phase, QVModemEvent event) = 0;

protected:
    ~IQVModemDriverCallback() = default;
};

class IQVModemDriver {
public:
    virtual ~IQVModemDriver() = default;

    // Answers calls on the port when address is null or empty, else dials address:service.
    // False when the worker cannot be started.
    virtual bool Init(const char* address, const char* service, uint32 port, bool loggingEnabled,
                      IQVModemDriverCallback* callback) = 0;
    virtual void Shutdown() = 0;

    // The numeric address and port of the last accepted caller; false when none.
    virtual bool GetLastIncomingAddress(KQStringA& address, uint32& port) = 0;

    // Bytes taken (telnet-encoded when telnet is on) and bytes delivered.
    virtual uint32 Write(const void* data, uint32 length) = 0;
    virtual uint32 Read(void* buffer, uint32 length) = 0;

    // Moves the negotiation log gathered so far into text; false when there was none.
    virtual bool ReadLogMessages(KQStringA& text) = 0;
    virtual void SetLoggingEnabled(bool enabled) = 0;
    virtual void SetConfig(const QVRS232Config& config) = 0;
};

// A new driver, not started.
IQVModemDriver* QVCreateModemDriverTCP();
