// The Ethernet cartridge ("dragoncart"): the CS8900A's register window at $D500-$D50F on a
// private emulated segment timed by the scan-line clock, with, as configured, the built-in
// gateway bridged to the host's network, a VXLAN tunnel to another host, a pcap capture of
// every frame on the segment and the connection table for the debugger's ".netstat".
//
// Settings hold addresses with the first octet in the most significant byte (192.168.0.0 is
// $C0A80000); they are turned into the segment's wire order when handed on.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <machine/machinedevices.h>
#include <network/devicepackettrace.h>
#include <network/emu/cs8900a.h>
#include <network/emu/ethernetsegment.h>

#include <memory>

class IQVAsyncDispatcher;
class IQVEthernetGatewayServer;
class IQVNetSockVxlanTunnel;
class IQVNetSockWorker;
class KQBufferedWriteStream;
class KQFileStream;
class QVConsoleOutput;
class QVEthernetSimClock;
class QVMemoryLayer;
class QVMemoryManager;
class QVPropertySet;
class QVScheduler;

enum class QVDragonCartAccess : uint8 { kNone = 0, kHostOnly = 1, kNAT = 2 };

struct QVDragonCartSettings {
    static constexpr uint32 kDefaultNetAddr = 0xC0A80000;
    static constexpr uint32 kDefaultNetMask = 0xFFFFFF00;

    uint32 mNetAddr = kDefaultNetAddr;
    uint32 mNetMask = kDefaultNetMask;
    QVDragonCartAccess mAccess = QVDragonCartAccess::kNAT;
    uint32 mForwardAddr = 0;  // 0 = no forwarding
    uint16 mForwardPort = 0;
    // The host address the forwarded port listens on ("fwbindaddr"); 0 = every interface.
    uint32 mForwardBindAddr = 0;
    uint32 mTunnelAddr = 0;  // 0 = no tunnel
    uint16 mTunnelSrcPort = 0;
    uint16 mTunnelTgtPort = 0;

    // Missing or bad values keep their defaults: a mask that is not one run of leading ones or
    // a network address with host bits set gives the default network and mask, an unknown
    // access text nat, forwarding without both keys, address 0 or a port outside 1-65535 none.
    void LoadFromProps(const QVPropertySet& props);
    void SaveToProps(QVPropertySet& props) const;

    bool operator==(const QVDragonCartSettings&) const = default;
};

// Address with the first octet in the most significant byte -> the segment's wire order.
uint32 QVDragonCartToWireAddress(uint32 address);

class QVDragonCartEmulator final : public IQVEthernetEndpoint, public IQVDevicePacketTrace {
public:
    static constexpr int kLayerPriority = 16;
    static constexpr uint32 kCaptureBufferSize = 4096;

    QVDragonCartEmulator();
    ~QVDragonCartEmulator();

    QVDragonCartEmulator(const QVDragonCartEmulator&) = delete;
    QVDragonCartEmulator& operator=(const QVDragonCartEmulator&) = delete;

    // A bridge or tunnel that cannot be started is logged and left out; the rest of the
    // network works without it.
    void Init(QVMemoryManager* memory, QVScheduler* slowScheduler, IQVAsyncDispatcher* dispatcher,
              const QVDragonCartSettings& settings);
    void Shutdown();
    void ColdReset();
    void WarmReset() { mChip.WarmReset(); }

    // The memory layer's handlers over page $D5; only $D500-$D50F are the chip's.
    static sint32 OnDebugRead(void* context, uint32 address);
    static sint32 OnRead(void* context, uint32 address);
    static bool OnWrite(void* context, uint32 address, uint8 value);

    void OpenPacketTrace(const wchar_t* path) override;
    void ClosePacketTrace() override;
    bool IsCapturing() const { return mCaptureEndpointId != 0; }

    // The capture endpoint: every frame on the segment.
    void ReceiveFrame(const QVEthernetPacket& packet, QVEthernetFrameDecodedType type, const void* info) override;

    // The gateway's TCP connections, with the bridge's host sockets where it has them. Only
    // the header without a gateway.
    void DumpConnectionInfo(QVConsoleOutput& output);

    // For tests and the device.
    QVCS8900AEmulator& GetChip() { return mChip; }
    QVEthernetBus* GetSegment() { return mpSegment.get(); }
    QVEthernetSimClock* GetClock() { return mpClock.get(); }
    uint32 GetClockIndex() const { return mClockIndex; }
    IQVEthernetGatewayServer* GetGateway() { return mpGateway.get(); }
    IQVNetSockWorker* GetBridge() { return mpBridge.get(); }
    IQVNetSockVxlanTunnel* GetTunnel() { return mpTunnel.get(); }
    const QVDragonCartSettings& GetSettings() const { return mSettings; }
    // Where the capture's timestamps start (seconds since 1970); tests set it.
    void SetCaptureStartTime(sint64 seconds) { mCaptureStartTime = seconds; }

private:
    void WriteCaptureRecord(const QVEthernetPacket& packet);

    QVMemoryManager* mpMemory = nullptr;
    QVMemoryLayer* mpLayer = nullptr;
    std::unique_ptr<QVEthernetBus> mpSegment;
    std::unique_ptr<QVEthernetSimClock> mpClock;
    kqrefptr<IQVEthernetGatewayServer> mpGateway;
    kqrefptr<IQVNetSockWorker> mpBridge;
    kqrefptr<IQVNetSockVxlanTunnel> mpTunnel;
    uint32 mClockIndex = 0;
    QVDragonCartSettings mSettings;
    QVCS8900AEmulator mChip;

    std::unique_ptr<KQFileStream> mpCaptureFile;
    std::unique_ptr<KQBufferedWriteStream> mpCaptureWriter;
    uint32 mCaptureEndpointId = 0;
    uint32 mCaptureStartTick = 0;
    sint64 mCaptureStartTime = 0;
};

class QVDeviceDragonCart final : public QVDeviceT<IQVDeviceMemMap, IQVDeviceScheduling, IQVDeviceDiagnostics> {
public:
    QVDeviceDragonCart();
    ~QVDeviceDragonCart() override;

    void* AsInterface(uint32 id) override;
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;
    void WarmReset() override;

    void InitMemMap(QVMemoryManager* memory) override;
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;
    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void DumpStatus(QVConsoleOutput& output) override;

    QVDragonCartEmulator& GetCore() { return mCore; }

private:
    IQVAsyncDispatcher* Dispatcher();

    QVMemoryManager* mpMemory = nullptr;
    QVScheduler* mpSlowScheduler = nullptr;
    QVDragonCartSettings mSettings;
    bool mbInitialized = false;
    QVDragonCartEmulator mCore;
};

bool QVCreateDeviceDragonCart(const QVPropertySet& settings, IQVDevice** device);
