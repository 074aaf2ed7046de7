// A serial-port endpoint carried over TCP: it connects out to a host and port (retrying every
// 3 seconds through the timer service while the connection is down) or listens on a port over
// IPv4 and IPv6 and serves one client at a time. Bytes cross unchanged and unpaced; the baud
// rate only takes part in the rate check. No thread of its own: the host sockets' events come
// through the machine's dispatcher, on the emulation thread.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <core/device.h>
#include <core/deviceserial.h>
#include <network/socket.h>

class IQVAsyncDispatcher;
class IQVTimerService;
class QVPropertySet;

class QVDeviceNetSerial final : public QVDeviceT<IQVDeviceSerial> {
public:
    static constexpr float kReconnectSeconds = 3.0f;

    QVDeviceNetSerial() { mbSaveStateAgnostic = true; }
    ~QVDeviceNetSerial() override;

    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettingsBlurb(KQStringW& text) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override { Discard(); }
    bool GetErrorStatus(uint32 index, KQStringW& text) override;

    void SetOnStatusChange(const kqfunction<void(const QVDeviceSerialStatus&)>&) override {}
    void SetTerminalState(const QVDeviceSerialTerminalState&) override {}
    QVDeviceSerialStatus GetStatus() override { return {}; }
    void SetOnReadReady(kqfunction<void()> fn) override { mOnReadReady = std::move(fn); }
    bool Read(uint32 baudRate, uint8& c, bool& framingError) override;
    bool Read(uint32& baudRate, uint8& c) override;
    void Write(uint32 baudRate, uint8 c) override;
    void FlushBuffers() override { Discard(); }

    // 0 no connection, 1 connecting, 2 connected.
    uint8 GetConnectionState() const { return mConnectionState; }

private:
    void UpdateSockets();
    void CloseSockets();
    void UpdateStatus();
    void SetState(uint8 state);
    void OnIncomingConnection(kqrefptr<IQVListenSocket>& listener, const QVSocketStatus& status);
    void OnAcceptedConnection(kqrefptr<IQVStreamSocket> client);
    void OnDataEvent(const QVSocketStatus& status);
    void DropConnection();
    bool EndIfPeerGone(const QVSocketStatus& status);
    void OnFailedConnect();
    void TryReconnect();
    void Discard();

    kqfunction<void()> mOnReadReady;
    IQVAsyncDispatcher* mpDispatcher = nullptr;
    uint64 mDispatchToken = 0;
    IQVTimerService* mpTimerService = nullptr;
    uint64 mReconnectToken = 0;
    KQStringW mConnectAddress;
    bool mbListen = false;
    uint32 mPort = 0;
    uint32 mBaudRate = 1;
    uint8 mConnectionState = 0;
    kqrefptr<IQVListenSocket> mpListen4;
    kqrefptr<IQVListenSocket> mpListen6;
    kqrefptr<IQVStreamSocket> mpConnection;
};

bool QVCreateDeviceNetSerial(const QVPropertySet& settings, IQVDevice** device);

// Binds "netserial", "multiplexer" and "dragoncart" to their factories; called once at start-up.
void QVBindNetworkDeviceFactories();
