/*
 * Presents a TCP connection as a serial port, either by listening on a port or by connecting to an
 * address and trying again after a failure. UpdateSockets builds the sockets from the settings,
 * and their events come back through the dispatcher to OnIncomingConnection and OnDataEvent.
 * mConnectionState is 0 without a connection, 1 while connecting and 2 when connected, and feeds
 * the error status. Bytes pass only between matching baud rates. Init must have fetched the
 * dispatcher before any socket is made, and Shutdown undoes it all.
 */
#include <network/customnetengine.h>
#include <network/netserial.h>

#include <core/asyncdispatcher.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <core/timerservice.h>
#include <machine/simulator.h>
#include <network/dragoncart.h>
#include <network/hostsockets.h>
#include <network/multiplexer.h>

#include <algorithm>
#include <cwchar>

namespace {

constexpr uint32 kDefaultBaudRate = 31250;
constexpr uint32 kMaxBaudRate = 1000000;

// The handler is removed before the close so that closing cannot call back into the device. The
// reference is to the member itself, which ends up null.
void CloseAndRelease(kqrefptr<IQVListenSocket>& socket) {
    if (socket) {
        socket->SetOnEvent(nullptr, nullptr, false);
        socket->CloseSocket(true);
        socket.reset();
    }
}

}  // namespace

// Shutdown may already have run; it leaves every pointer it uses null, so a second run does
// nothing.
QVDeviceNetSerial::~QVDeviceNetSerial() { Shutdown(); }

void QVDeviceNetSerial::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("netserial"); }

void QVDeviceNetSerial::GetSettingsBlurb(KQStringW& text) {
    if (mbListen)
        text.sprintf(L"listen on port %u/tcp at %u baud", mPort, mBaudRate);
    else if (!mConnectAddress.empty())
        text.sprintf(wcschr(mConnectAddress.c_str(), L':') ? L"connect to [%ls]:%u at %u baud"
                                                            : L"connect to %ls:%u at %u baud",
                     mConnectAddress.c_str(), mPort, mBaudRate);
    else
        text = L"<not set up>";
}

void QVDeviceNetSerial::GetSettings(QVPropertySet& settings) {
    settings.Clear();
    // An empty address and a false listen flag are left out; SetSettings reads them back as the
    // same values by its defaults.
    if (!mConnectAddress.empty())
        settings.SetString("connect_addr", mConnectAddress.c_str());
    settings.SetUint32("port", mPort);
    if (mbListen)
        settings.SetBool("listen", true);
    settings.SetUint32("baud_rate", mBaudRate);
}

bool QVDeviceNetSerial::SetSettings(const QVPropertySet& settings) {
    // The rate is held between 1 and 1000000, so 0 becomes 1. It is stored before the comparison
    // below because a new rate applies to the running connection, while a changed address, port or
    // mode rebuilds the sockets.
    mBaudRate = std::clamp<uint32>(settings.GetUint32("baud_rate", kDefaultBaudRate), 1, kMaxBaudRate);
    const wchar_t* address = settings.GetString("connect_addr", L"");
    const uint32 port = settings.GetUint32("port", 0);
    const bool listen = settings.GetBool("listen", false);
    if (wcscmp(address, mConnectAddress.c_str()) == 0 && port == mPort && listen == mbListen)
        return true;
    mConnectAddress = address;
    mPort = port;
    mbListen = listen;
    UpdateSockets();
    return true;
}

void QVDeviceNetSerial::Init() {
    mpDispatcher = static_cast<IQVAsyncDispatcher*>(GetService(IQVAsyncDispatcher::kServiceID));
    mpTimerService = static_cast<IQVTimerService*>(GetService(kQVServiceID_TimerService));
    // Settings applied before this point were only stored, as UpdateSockets opens nothing without
    // a dispatcher.
    UpdateSockets();
}

void QVDeviceNetSerial::Shutdown() {
    CloseSockets();
    // A pending reconnect holds a pointer to this device and must not fire after it is gone.
    if (mpTimerService)
        mpTimerService->Cancel(&mReconnectToken);
    if (mpDispatcher)
        mpDispatcher->Cancel(&mDispatchToken);
    mpTimerService = nullptr;
    mpDispatcher = nullptr;
}

// The errors that hold are gathered in order and index picks one, so a caller can count up from 0
// until false. Listening with no client and only the IPv6 listener missing gives "No incoming
// connection" at 0, "Cannot bind IPv6 socket" at 1 and false at 2.
bool QVDeviceNetSerial::GetErrorStatus(uint32 index, KQStringW& text) {
    const wchar_t* errors[3];
    uint32 count = 0;
    if (mConnectionState != 2)
        errors[count++] = mConnectionState == 1 ? L"Connecting"
                          : mbListen            ? L"No incoming connection"
                                                : L"Unable to connect";
    if (mbListen && !mpListen4)
        errors[count++] = L"Cannot bind IPv4 socket";
    if (mbListen && !mpListen6)
        errors[count++] = L"Cannot bind IPv6 socket";
    if (index >= count)
        return false;
    text = errors[index];
    return true;
}

bool QVDeviceNetSerial::Read(uint32 baudRate, uint8& c, bool& framingError) {
    framingError = false;
    uint32 ignored;
    if (!Read(ignored, c))
        return false;
    // A byte read at the wrong rate is still used up, but arrives as a fixed value with a framing
    // error instead of its own.
    if (!QVSerialRatesMatch(baudRate, mBaudRate)) {
        c = 0x55;
        framingError = true;
    }
    return true;
}

bool QVDeviceNetSerial::Read(uint32& baudRate, uint8& c) {
    baudRate = 0;
    if (!mpConnection)
        return false;
    if (mpConnection->Recv(&c, 1) != 1) {
        // OnDataEvent keeps a connection whose peer has closed while bytes are unread. Once those
        // are read, the first Read to come back empty ends it here, so mpConnection may be null
        // afterwards.
        EndIfPeerGone(mpConnection->GetSocketStatus());
        return false;
    }
    baudRate = mBaudRate;
    return true;
}

void QVDeviceNetSerial::Write(uint32 baudRate, uint8 c) {
    // Without a connection or a matching rate the byte is silently lost.
    if (mpConnection && QVSerialRatesMatch(baudRate, mBaudRate))
        mpConnection->Send(&c, 1);
}

void QVDeviceNetSerial::Discard() {
    if (!mpConnection)
        return;
    uint8 buffer[64];
    while (mpConnection->Recv(buffer, sizeof buffer) > 0) {
    }
}

void QVDeviceNetSerial::CloseSockets() {
    if (mpConnection) {
        mpConnection->SetOnEvent(nullptr, nullptr, false);
        mpConnection->CloseSocket(true);
        mpConnection.reset();
    }
    CloseAndRelease(mpListen4);
    CloseAndRelease(mpListen6);
}

// Starts afresh from the current settings, dropping any connection. Listen mode takes precedence
// over an address, and a port outside 1 to 65535 opens nothing.
void QVDeviceNetSerial::UpdateSockets() {
    CloseSockets();
    if (!mpDispatcher)
        return;
    // Checked before the casts to 16 bits, where 65536 would turn into 0.
    if (mPort >= 1 && mPort <= 65535) {
        if (mbListen) {
            mpListen4 = QVNetListen(kQVSocketAddressType_IPv4, (uint16)mPort, false);
            mpListen6 = QVNetListen(kQVSocketAddressType_IPv6, (uint16)mPort, false);
            // The handler passes the member itself, not a copy, so OnIncomingConnection can
            // release the listener through it. Either listener may be missing while the other
            // serves.
            if (mpListen4)
                mpListen4->SetOnEvent(
                    mpDispatcher, [this](const QVSocketStatus& s) { OnIncomingConnection(mpListen4, s); }, true);
            if (mpListen6)
                mpListen6->SetOnEvent(
                    mpDispatcher, [this](const QVSocketStatus& s) { OnIncomingConnection(mpListen6, s); }, true);
        } else if (!mConnectAddress.empty()) {
            KQStringW service;
            service.sprintf(L"%u", mPort);
            mpConnection = QVNetConnect(mConnectAddress.c_str(), service.c_str(), false);
            if (mpConnection)
                mpConnection->SetOnEvent(mpDispatcher, [this](const QVSocketStatus& s) { OnDataEvent(s); }, true);
            else
                OnFailedConnect();
        }
    }
    UpdateStatus();
}

void QVDeviceNetSerial::SetState(uint8 state) {
    // Listeners are told only of real changes, as OnDataEvent sets the state on every event.
    if (state != mConnectionState) {
        mConnectionState = state;
        NotifyStatusChanged();
    }
}

// A connection can fail on the socket worker before its first event is delivered (a refused
// connect on loopback ends at once): a closed socket is no connection, nor is one that reports
// its error before it has closed (neither connecting nor closed then), or the bytes written
// meanwhile would go nowhere while the port showed no error.
void QVDeviceNetSerial::UpdateStatus() {
    if (!mpConnection) {
        SetState(0);
        return;
    }
    const QVSocketStatus status = mpConnection->GetSocketStatus();
    SetState(status.HasFailed() ? 0 : status.mbConnecting ? 1 : 2);
}

void QVDeviceNetSerial::OnIncomingConnection(kqrefptr<IQVListenSocket>& listener, const QVSocketStatus& status) {
    if (!listener)
        return;
    if (status.mbClosed) {
        NotifyStatusChanged();
        CloseAndRelease(listener);
        return;
    }
    // One connection per event is enough: Accept looks for the next one itself and has it
    // announced by a new event.
    if (status.mbCanAccept)
        if (kqrefptr<IQVStreamSocket> client = listener->Accept())
            OnAcceptedConnection(std::move(client));
}

void QVDeviceNetSerial::OnAcceptedConnection(kqrefptr<IQVStreamSocket> client) {
    // One client at a time, first come first served, while the first one's peer stays.
    if (mpConnection && !mpConnection->GetSocketStatus().mbRemoteClosed) {
        client->CloseSocket(true);
        return;
    }
    // The old peer has closed its side; whatever it sent that is still unread is dropped with the
    // connection.
    if (mpConnection)
        DropConnection();
    mpConnection = std::move(client);
    mpConnection->SetOnEvent(mpDispatcher, [this](const QVSocketStatus& s) { OnDataEvent(s); }, true);
}

// Needs a connection to exist. It does not arrange a retry, which is left to the callers, since in
// listen mode the next client is simply awaited.
void QVDeviceNetSerial::DropConnection() {
    mpConnection->SetOnEvent(nullptr, nullptr, false);
    mpConnection->CloseSocket(true);
    mpConnection.reset();
    SetState(0);
}

void QVDeviceNetSerial::OnDataEvent(const QVSocketStatus& status) {
    if (!mpConnection)
        return;
    if (status.HasFailed()) {
        DropConnection();
        if (!mbListen)
            OnFailedConnect();
        return;
    }
    if (EndIfPeerGone(status))
        return;
    SetState(status.mbConnecting ? 1 : 2);
    // Comes last because a Read made from the callback can drop the connection through
    // EndIfPeerGone.
    if (status.mbCanRead && mOnReadReady)
        mOnReadReady();
}

// The peer's end of stream, once everything it sent has been read, ends the connection as a
// close does: the host socket reports it only as remote-closed, and a connection left standing
// would never be retried (connect mode) nor give way to the next client (listen mode).
bool QVDeviceNetSerial::EndIfPeerGone(const QVSocketStatus& status) {
    if (!mpConnection || !status.mbRemoteClosed || status.mbCanRead)
        return false;
    DropConnection();
    if (!mbListen)
        OnFailedConnect();
    return true;
}

// Each failed attempt leads back here from UpdateSockets or OnDataEvent, so the retries go on
// until one succeeds or the settings change.
void QVDeviceNetSerial::OnFailedConnect() {
    if (mpTimerService)
        mpTimerService->Request(&mReconnectToken, kReconnectSeconds, [this] { TryReconnect(); });
}

void QVDeviceNetSerial::TryReconnect() {
    // The settings may have changed while the timer ran. A device that now listens or already has
    // a connection is left alone, as UpdateSockets would close its sockets.
    if (!mbListen && !mpConnection)
        UpdateSockets();
}

// The settings are not read here, so the new device stays idle until SetSettings and Init. The
// caller receives the reference added below.
bool QVCreateDeviceNetSerial(const QVPropertySet&, IQVDevice** device) {
    *device = new QVDeviceNetSerial;
    (*device)->AddRef();
    return true;
}

void QVBindNetworkDeviceFactories() {
    // GetDeviceInfo looks up its definition under the same name, so the two must stay equal.
    QVBindDeviceFactory("netserial", QVCreateDeviceNetSerial);
    QVBindDeviceFactory("multiplexer", QVCreateDeviceMultiplexer);
    QVBindDeviceFactory("dragoncart", QVCreateDeviceDragonCart);
    QVSetDeviceCustomNetworkEngineFactory(QVCreateDeviceCustomNetworkEngine);
}
