// The SIO multiplexer cartridge: a 6522 VIA at $D570-$D57F through which client computers hand
// their serial-bus requests to one host computer. Every computer runs in its own instance; the
// instances talk over TCP (network/multiplexerwire.h). The host instance listens on the port
// and presents each client's command to its computer; a client instance connects to the host
// and presents its computer's command to the host. Each side drives the byte handshake on the
// VIA with a cycle-timed state machine on the machine-cycle scheduler.
//
// VIA lines: port A the data byte; PB0-PB2 the client number (0 on the host); PB3 low while
// the computer drives data; PB5 the computer's select; PB6 the device's acknowledge of the
// selection; PB7 and CA1 the device's ACK; CA2 the computer's REQ (active low); CB2 rising on
// the host aborts the command in progress.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/logchannel.h>
#include <core/scheduler.h>
#include <devices/drives/chips/via6522.h>
#include <machine/machinedevices.h>
#include <network/multiplexerwire.h>
#include <network/socket.h>

#include <memory>
#include <vector>

class IQVAsyncDispatcher;
class IQVTimerService;
class QVMemoryLayer;
class QVMemoryManager;
class QVPropertySet;

extern QVLogChannel g_QVLCMultiplexer;

struct QVTraceContext;

// Where a multiplexer's trace rows go: the group "Multiplexer" with the channels "Data Out" and
// "Data In" (labelled with the byte) and "REQ" and "ACK". The trace layer provides it.
class IQVMultiplexerTraceOutput {
public:
    enum Channel : uint8 { kChannelDataOut, kChannelDataIn, kChannelREQ, kChannelACK };

    virtual ~IQVMultiplexerTraceOutput() = default;
    // Opens an event at tick (the data channels label it with the byte).
    virtual void Open(Channel channel, uint64 tick, uint8 value) = 0;
    // Ends the channel's open event at tick, if there is one.
    virtual void Close(Channel channel, uint64 tick) = 0;
};

// Makes the rows for a recording; null leaves the device untraced (the default).
using QVMultiplexerTraceFactory = IQVMultiplexerTraceOutput* (*)(QVTraceContext& context);
void QVSetMultiplexerTraceFactory(QVMultiplexerTraceFactory factory);

class QVDeviceMultiplexer final : public QVDeviceT<IQVDeviceScheduling, IQVDeviceMemMap, IQVDeviceCartridge>,
                                  public IQVSchedulerCallback {
public:
    static constexpr uint32 kEventID = 0x9B245787;
    static constexpr float kReconnectSeconds = 3.0f;
    static constexpr uint32 kMaxHostConnections = 8;  // one per client number

    QVDeviceMultiplexer();
    ~QVDeviceMultiplexer() override;

    void* AsInterface(uint32 id) override;
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettingsBlurb(KQStringW& text) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    bool GetErrorStatus(uint32 index, KQStringW& text) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;
    void SetTraceContext(QVTraceContext* context) override;

    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void InitMemMap(QVMemoryManager* memory) override;
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;

    void InitCartridge(IQVDeviceCartridgePort* port) override;
    bool IsLeftCartActive() const override { return false; }
    void SetCartEnables(bool leftEnable, bool rightEnable, bool cctlEnable) override;
    void UpdateCartSense(bool) override {}

    void OnScheduledEvent(uint32 id) override;

    // For tests and the debugger.
    QVVIA6522Emulator& GetVIA() { return mVIA; }
    uint32 GetState() const { return mState; }
    bool IsHost() const { return mbHost; }
    bool IsHostBusy() const { return mbHostBusy; }
    uint8 GetClientId() const { return mClientId; }
    uint32 GetPort() const { return mPort; }
    uint8 GetToken() const { return mToken; }
    // 0 no error, 1 not connected, 2 connecting.
    uint8 GetDeviceStatus() const { return mDeviceStatus; }
    size_t GetHostConnectionCount() const { return mHostConnections.size(); }
    bool IsClientConnected() const { return mpClientConnection != nullptr; }
    bool IsClientResumed() const;

private:
    struct HostClientConnection final : public kqrefcount {
        kqrefptr<IQVStreamSocket> mpSocket;
        qvmultiplexer::HostReader mReader;
        uint32 mSendOffset = 0;
        uint32 mSendLength = 0;
        uint8 mPauseState = 0;  // 1 resumed, 0 paused
        uint8 mPendingID = 0;   // 0: no command pending
        uint8 mPendingCounter = 0;
        uint8 mCommand[qvmultiplexer::kHostBufferSize] = {};
        uint8 mSend[qvmultiplexer::kClientBufferSize] = {};
    };

    struct ClientConnection final : public kqrefcount {
        kqrefptr<IQVStreamSocket> mpSocket;
        qvmultiplexer::ClientReader mReader;
        uint32 mSendOffset = 0;
        uint32 mSendLength = 0;
        uint8 mRequestCounter = 0;
        bool mbReplyWaiting = false;
        bool mbResumed = false;
        uint8 mSend[qvmultiplexer::kHostBufferSize] = {};
    };

    static void OnVIAOutputUpdated(void* context, uint32 output);
    void UpdateHostPortStates(uint32 output, uint32 last);
    void UpdateClientPortStates(uint32 output, uint32 last);

    sint32 OnCCTLDebugRead(uint32 address);
    sint32 OnCCTLRead(uint32 address);
    bool OnCCTLWrite(uint32 address, uint8 value);

    void ScheduleState(uint32 state, uint32 cycles);
    void RunCommStateMachine();
    void RunHostCommStateMachine();
    void RunClientCommStateMachine();
    bool ReceiveReplyFrame(uint32 waitState, uint32 timeout, const char* what, bool& ok);

    void SetInputByte(uint8 value);
    void ClearInputByte();
    void SetAck(bool level);
    void SetSelectAck(bool level);
    void SendNextByte(uint32 waitState);
    void SetHostBusy(bool busy);
    void FlushHostClientLazyStates(HostClientConnection& connection, bool poll);
    void UpdateSwitchSignals();
    void UpdateDeviceStatus();
    void AbortCurrentCommand();
    void TraceOutput(uint32 output, uint32 last);
    uint64 TraceTick() const;

    void CloseClientSocket();
    void CloseHostSocket();
    void CloseAllClientConnections();
    void CloseAllSockets();
    void RecreateSockets();

    void OnHostSocketEvent(const QVSocketStatus& status);
    void OnHostClientConnectionSocketEvent(HostClientConnection* connection, const QVSocketStatus& status);
    bool ReadHostClientConnection(HostClientConnection& connection);
    bool WriteHostClientConnection(HostClientConnection& connection);
    void DropHostClientConnection(HostClientConnection* connection);
    void OnClientSocketEvent(const QVSocketStatus& status);
    bool ReadClientConnection();
    bool WriteClientConnection();
    void OnClientFailure();
    void OnClientReconnect();

    // Settings.
    uint32 mPort = 6522;
    bool mbHost = true;
    uint8 mClientId = 0;
    KQStringW mHostAddress;
    bool mbAllowExternal = false;

    // Machine and services.
    bool mbInited = false;
    QVScheduler* mpScheduler = nullptr;
    QVMemoryManager* mpMemory = nullptr;
    QVMemoryLayer* mpLayer = nullptr;
    IQVDeviceCartridgePort* mpCartPort = nullptr;
    uint32 mCartSlot = 0;
    bool mbOnCartPort = false;
    IQVAsyncDispatcher* mpDispatcher = nullptr;
    IQVTimerService* mpTimerService = nullptr;
    uint64 mReconnectToken = 0;

    QVVIA6522Emulator mVIA;

    // State machine.
    uint32 mState = 0;
    uint32 mLastOutput = 0x3FFFF;
    uint32 mTransferIndex = 0;
    uint32 mTransferLength = 0;
    QVEvent* mpEvent = nullptr;
    uint8 mCommandBlock[qvmultiplexer::kBlockSize] = {};
    uint8 mFrame[qvmultiplexer::kHostBufferSize] = {};

    // Host side.
    bool mbHostBusy = true;
    bool mbSelectAckSeen = false;  // the computer read port B while PB6 showed the selection
    kqrefptr<IQVListenSocket> mpListenSocket;
    std::vector<kqrefptr<HostClientConnection>> mHostConnections;
    kqrefptr<HostClientConnection> mpCurrentConnection;

    // Client side.
    kqrefptr<IQVStreamSocket> mpConnectSocket;
    kqrefptr<ClientConnection> mpClientConnection;
    uint8 mToken = 0;

    uint8 mDeviceStatus = 0;

    // Tracing.
    std::unique_ptr<IQVMultiplexerTraceOutput> mpTrace;
    sint32 mTracedDataOut = -1;
    sint32 mTracedDataIn = -1;
    bool mbTracedACK = false;
};

bool QVCreateDeviceMultiplexer(const QVPropertySet& settings, IQVDevice** device);
