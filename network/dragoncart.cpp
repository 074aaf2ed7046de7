#include <network/dragoncart.h>

#include <base/date.h>
#include <base/exception.h>
#include <base/floatmath.h>
#include <base/stream.h>
#include <base/string.h>
#include <base/vector.h>
#include <core/asyncdispatcher.h>
#include <core/consoleoutput.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <machine/memorymanager.h>
#include <network/emu/emunetinterfaces.h>
#include <network/emu/ethernetsimclock.h>
#include <network/emu/gatewayserver.h>
#include <network/emu/netsockworker.h>
#include <network/emu/vxlantunnel.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>

namespace {

constexpr uint32 kCartPage = 0xD5;
constexpr uint32 kChipWindowEnd = 0xD510;

// A netmask is one run of ones from the top.
bool IsContiguousMask(uint32 mask) { return ((~mask + 1) & ~mask) == 0; }

void PutLE16(uint8* p, uint32 v) {
    p[0] = (uint8)v;
    p[1] = (uint8)(v >> 8);
}

void PutLE32(uint8* p, uint32 v) {
    PutLE16(p, v);
    PutLE16(p + 2, v >> 16);
}

const wchar_t* AccessText(QVDragonCartAccess access) {
    switch (access) {
        case QVDragonCartAccess::kNone:
            return L"none";
        case QVDragonCartAccess::kHostOnly:
            return L"hostonly";
        default:
            return L"nat";
    }
}

void AppendEndpoint(KQStringA& line, uint32 wireAddress, uint16 port) {
    line.append_sprintf("%u.%u.%u.%u:%u", wireAddress & 0xFF, (wireAddress >> 8) & 0xFF, (wireAddress >> 16) & 0xFF,
                        wireAddress >> 24, (uint32)port);
}

void PadTo(KQStringA& line, size_t column) {
    while (line.size() < column)
        line += ' ';
}

// As a number: the first octet most significant.
uint32 AddressOrder(uint32 wireAddress) { return __builtin_bswap32(wireAddress); }

}  // namespace

uint32 QVDragonCartToWireAddress(uint32 address) {
    return QVIPv4Address((uint8)(address >> 24), (uint8)(address >> 16), (uint8)(address >> 8), (uint8)address);
}

// ---------------------------------------------------------------------------------------------
// Settings

void QVDragonCartSettings::LoadFromProps(const QVPropertySet& props) {
    *this = QVDragonCartSettings();
    mNetAddr = props.GetUint32("netaddr", kDefaultNetAddr);
    mNetMask = props.GetUint32("netmask", kDefaultNetMask);
    // The configuration page refuses these; a hand-edited file need not.
    if (!IsContiguousMask(mNetMask) || (mNetAddr & ~mNetMask)) {
        mNetAddr = kDefaultNetAddr;
        mNetMask = kDefaultNetMask;
    }

    const wchar_t* access = props.GetString("access", L"nat");
    if (!wcscmp(access, L"none"))
        mAccess = QVDragonCartAccess::kNone;
    else if (!wcscmp(access, L"hostonly"))
        mAccess = QVDragonCartAccess::kHostOnly;
    else
        mAccess = QVDragonCartAccess::kNAT;

    uint32 fwaddr = 0, fwport = 0;
    if (props.TryGetUint32("fwaddr", fwaddr) && props.TryGetUint32("fwport", fwport) && fwaddr && fwport >= 1 &&
        fwport <= 65535) {
        mForwardAddr = fwaddr;
        mForwardPort = (uint16)fwport;
        mForwardBindAddr = props.GetUint32("fwbindaddr", 0);
    }

    mTunnelAddr = props.GetUint32("tunaddr", 0);
    mTunnelSrcPort = (uint16)props.GetUint32("tunsrcport", 0);
    mTunnelTgtPort = (uint16)props.GetUint32("tuntgtport", 0);
}

void QVDragonCartSettings::SaveToProps(QVPropertySet& props) const {
    props.Clear();
    props.SetUint32("netaddr", mNetAddr);
    props.SetUint32("netmask", mNetMask);
    props.SetString("access", AccessText(mAccess));
    if (mForwardAddr && mForwardPort) {
        props.SetUint32("fwaddr", mForwardAddr);
        props.SetUint32("fwport", mForwardPort);
        if (mForwardBindAddr)
            props.SetUint32("fwbindaddr", mForwardBindAddr);
    }
    if (mTunnelAddr) {
        props.SetUint32("tunaddr", mTunnelAddr);
        props.SetUint32("tunsrcport", mTunnelSrcPort);
        props.SetUint32("tuntgtport", mTunnelTgtPort);
    }
}

// ---------------------------------------------------------------------------------------------
// The core

QVDragonCartEmulator::QVDragonCartEmulator() = default;

QVDragonCartEmulator::~QVDragonCartEmulator() { Shutdown(); }

void QVDragonCartEmulator::Init(QVMemoryManager* memory, QVScheduler* slowScheduler, IQVAsyncDispatcher* dispatcher,
                                const QVDragonCartSettings& settings) {
    Shutdown();
    mpMemory = memory;
    mSettings = settings;

    if (mpMemory) {
        QVMemoryHandlerTable t;
        t.mbPassReads = t.mbPassAnticReads = t.mbPassWrites = true;
        t.mpThis = this;
        t.mpDebugReadHandler = &QVDragonCartEmulator::OnDebugRead;
        t.mpReadHandler = &QVDragonCartEmulator::OnRead;
        t.mpWriteHandler = &QVDragonCartEmulator::OnWrite;
        mpLayer = mpMemory->CreateLayer(kLayerPriority, t, kCartPage, 1);
        mpMemory->SetLayerName(mpLayer, "DragonCart control");
        mpMemory->EnableLayer(mpLayer, true);
    }

    mpClock = std::make_unique<QVEthernetSimClock>();
    mpClock->Init(slowScheduler);
    mpSegment = std::make_unique<QVEthernetBus>();
    mClockIndex = mpSegment->AddClock(mpClock.get());

    if (mSettings.mTunnelAddr) {
        try {
            IQVNetSockVxlanTunnel* tunnel = nullptr;
            QVCreateNetSockVxlanTunnel(QVDragonCartToWireAddress(mSettings.mTunnelAddr), mSettings.mTunnelSrcPort,
                                       mSettings.mTunnelTgtPort, mpSegment.get(), mClockIndex, dispatcher, &tunnel);
            mpTunnel = tunnel;
            if (tunnel)
                tunnel->Release();
        } catch (const KQException& e) {
            g_QVLCCS8900ANet("Cannot start the VXLAN tunnel: %s\n", e.c_str());
        }
    }

    if (mSettings.mAccess != QVDragonCartAccess::kNone) {
        const bool nat = mSettings.mAccess == QVDragonCartAccess::kNAT;
        IQVEthernetGatewayServer* gateway = nullptr;
        QVCreateEthernetGatewayServer(&gateway);
        mpGateway = gateway;
        gateway->Release();
        mpGateway->Init(mpSegment.get(), mClockIndex, QVDragonCartToWireAddress(mSettings.mNetAddr),
                        QVDragonCartToWireAddress(mSettings.mNetMask), nat);
        try {
            IQVNetSockWorker* bridge = nullptr;
            const uint32 forward = mSettings.mForwardAddr ? QVDragonCartToWireAddress(mSettings.mForwardAddr) : 0;
            const uint32 bind = mSettings.mForwardBindAddr ? QVDragonCartToWireAddress(mSettings.mForwardBindAddr) : 0;
            QVCreateNetSockWorker(mpGateway->GetUdpStack(), mpGateway->GetTcpStack(), nat, forward,
                                  mSettings.mForwardPort, &bridge, dispatcher, bind);
            mpBridge = bridge;
            if (bridge)
                bridge->Release();
        } catch (const KQException& e) {
            g_QVLCCS8900ANet("Cannot start the NAT bridge: %s\n", e.c_str());
        }
        if (mpBridge)
            mpGateway->SetBridgeListener(mpBridge->AsSocketListener(), mpBridge->AsUdpListener());
    }

    mChip.Init(mpSegment.get(), mClockIndex);
}

void QVDragonCartEmulator::Shutdown() {
    ClosePacketTrace();
    mChip.Shutdown();
    mpTunnel.reset();
    if (mpBridge) {
        if (mpGateway)
            mpGateway->SetBridgeListener(nullptr, nullptr);
        mpBridge.reset();
    }
    if (mpGateway) {
        mpGateway->Shutdown();
        mpGateway.reset();
    }
    mpSegment.reset();
    mpClock.reset();
    mClockIndex = 0;
    if (mpMemory)
        mpMemory->DeleteLayerPtr(&mpLayer);
    mpMemory = nullptr;
}

void QVDragonCartEmulator::ColdReset() {
    if (mpBridge)
        mpBridge->ResetAllConnections();
    if (mpGateway)
        mpGateway->ColdReset();
    if (mpSegment)
        mpSegment->ClearPendingFrames();
    mChip.ColdReset();
}

sint32 QVDragonCartEmulator::OnDebugRead(void* context, uint32 address) {
    if (address >= kChipWindowEnd)
        return -1;
    return static_cast<QVDragonCartEmulator*>(context)->mChip.DebugReadByte((uint8)address);
}

sint32 QVDragonCartEmulator::OnRead(void* context, uint32 address) {
    if (address >= kChipWindowEnd)
        return -1;
    return static_cast<QVDragonCartEmulator*>(context)->mChip.ReadByte((uint8)address);
}

bool QVDragonCartEmulator::OnWrite(void* context, uint32 address, uint8 value) {
    if (address >= kChipWindowEnd)
        return false;
    static_cast<QVDragonCartEmulator*>(context)->mChip.WriteByte((uint8)address, value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Packet capture

void QVDragonCartEmulator::OpenPacketTrace(const wchar_t* path) {
    ClosePacketTrace();
    if (!mpSegment || !mpClock)
        throw KQException("No network emulation active.");

    auto file = std::make_unique<KQFileStream>();
    file->open(path, nsKQFile::kWrite | nsKQFile::kCreateAlways);
    auto writer = std::make_unique<KQBufferedWriteStream>(file.get(), kCaptureBufferSize);

    uint8 header[24];
    PutLE32(header, 0xA1B2C3D4);
    PutLE16(header + 4, 2);
    PutLE16(header + 6, 4);
    PutLE32(header + 8, 0);
    PutLE32(header + 12, 0);
    PutLE32(header + 16, 65535);
    PutLE32(header + 20, 1);
    writer->Write(header, sizeof header);

    mpCaptureFile = std::move(file);
    mpCaptureWriter = std::move(writer);
    mCaptureEndpointId = mpSegment->AddEndpoint(this);
    mCaptureStartTime = KQGetDateAsTimeT(KQGetCurrentDate());
    mCaptureStartTick = mpClock->GetTimestamp(0);
}

void QVDragonCartEmulator::ClosePacketTrace() {
    if (mCaptureEndpointId) {
        if (mpSegment)
            mpSegment->RemoveEndpoint(mCaptureEndpointId);
        mCaptureEndpointId = 0;
    }
    if (mpCaptureWriter) {
        try {
            mpCaptureWriter->Flush();
        } catch (const KQException&) {
        }
        mpCaptureWriter.reset();
    }
    mpCaptureFile.reset();
}

void QVDragonCartEmulator::ReceiveFrame(const QVEthernetPacket& packet, QVEthernetFrameDecodedType, const void*) {
    if (!mpCaptureWriter)
        return;
    // The frame arrives from a clock event: a write that fails (a full disk) ends the capture
    // rather than the emulation.
    try {
        WriteCaptureRecord(packet);
    } catch (const KQException& e) {
        g_QVLCCS8900ANet("Packet capture stopped: %s\n", e.c_str());
        mpCaptureWriter.reset();
        ClosePacketTrace();
    }
}

void QVDragonCartEmulator::WriteCaptureRecord(const QVEthernetPacket& packet) {
    const uint32 elapsed = mpClock->GetTimestamp(0) - mCaptureStartTick;
    const double s = (double)elapsed * 6.3695246353745461e-05;
    const double whole = std::floor(s);
    sint64 us = KQRoundToInt((s - whole) * 1000000.0);
    sint64 carry = 0;
    if (us >= 1000000) {
        carry = 1;
        us -= 1000000;
    }
    const sint64 total = mCaptureStartTime + (sint64)whole + carry;
    uint32 seconds = 0, micros = 0;
    if (total >= 0) {
        if (total > 0xFFFFFFFFll) {
            seconds = 0xFFFFFFFF;
            micros = 999999;
        } else {
            seconds = (uint32)total;
            micros = (uint32)us;
        }
    }

    uint8 header[28];
    PutLE32(header, seconds);
    PutLE32(header + 4, micros);
    PutLE32(header + 8, packet.mLength + 12);
    PutLE32(header + 12, packet.mLength + 12);
    memcpy(header + 16, packet.mDstAddr.mAddr, 6);
    memcpy(header + 22, packet.mSrcAddr.mAddr, 6);
    mpCaptureWriter->Write(header, sizeof header);
    if (packet.mLength && packet.mpData)
        mpCaptureWriter->Write(packet.mpData, (sint32)packet.mLength);
}

// ---------------------------------------------------------------------------------------------
// Connection table

void QVDragonCartEmulator::DumpConnectionInfo(QVConsoleOutput& output) {
    output.WriteLine(
        "  Proto  Local address          Foreign address        State        NAT host address         NAT remote "
        "address");
    if (!mpGateway)
        return;

    kqfastvector<QVNetConnectionInfo> connections;
    mpGateway->GetConnectionInfo(connections);
    std::sort(connections.begin(), connections.end(), [](const QVNetConnectionInfo& a, const QVNetConnectionInfo& b) {
        if (a.mRemoteAddress != b.mRemoteAddress)
            return AddressOrder(a.mRemoteAddress) < AddressOrder(b.mRemoteAddress);
        if (a.mRemotePort != b.mRemotePort)
            return a.mRemotePort < b.mRemotePort;
        if (a.mLocalAddress != b.mLocalAddress)
            return AddressOrder(a.mLocalAddress) < AddressOrder(b.mLocalAddress);
        return a.mLocalPort < b.mLocalPort;
    });

    KQStringA line;
    for (const QVNetConnectionInfo& c : connections) {
        line.sprintf("  %-5s  ", c.mpProtocol);
        AppendEndpoint(line, c.mLocalAddress, c.mLocalPort);
        PadTo(line, 32);
        AppendEndpoint(line, c.mRemoteAddress, c.mRemotePort);
        PadTo(line, 53);
        line.append_sprintf("  %s", c.mpState);

        QVSocketAddress host, remote;
        if (mpBridge &&
            mpBridge->GetHostAddressesForLocalAddress(!strcmp(c.mpProtocol, "TCP"), c.mRemoteAddress, c.mRemotePort,
                                                      c.mLocalAddress, c.mLocalPort, host, remote)) {
            PadTo(line, 67);
            line += ' ';
            line += host.ToString(true);
            PadTo(line, 92);
            line += ' ';
            line += remote.ToString(true);
        }
        output.WriteLine(line.c_str());
    }
}

// ---------------------------------------------------------------------------------------------
// The device

QVDeviceDragonCart::QVDeviceDragonCart() { mbSaveStateAgnostic = true; }

QVDeviceDragonCart::~QVDeviceDragonCart() { Shutdown(); }

void* QVDeviceDragonCart::AsInterface(uint32 id) {
    if (id == IQVDevicePacketTrace::kTypeID)
        return static_cast<IQVDevicePacketTrace*>(&mCore);
    return QVDeviceT::AsInterface(id);
}

void QVDeviceDragonCart::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("dragoncart"); }

void QVDeviceDragonCart::GetSettings(QVPropertySet& settings) { mSettings.SaveToProps(settings); }

bool QVDeviceDragonCart::SetSettings(const QVPropertySet& settings) {
    QVDragonCartSettings next;
    next.LoadFromProps(settings);
    if (next != mSettings) {
        mSettings = next;
        if (mbInitialized) {
            mCore.Shutdown();
            mCore.Init(mpMemory, mpSlowScheduler, Dispatcher(), mSettings);
        }
    }
    return true;
}

IQVAsyncDispatcher* QVDeviceDragonCart::Dispatcher() {
    return static_cast<IQVAsyncDispatcher*>(GetService(IQVAsyncDispatcher::kServiceID));
}

void QVDeviceDragonCart::Init() {
    mCore.Init(mpMemory, mpSlowScheduler, Dispatcher(), mSettings);
    mbInitialized = true;
}

void QVDeviceDragonCart::Shutdown() {
    mbInitialized = false;
    mCore.Shutdown();
    mpMemory = nullptr;
    mpSlowScheduler = nullptr;
}

void QVDeviceDragonCart::ColdReset() { mCore.ColdReset(); }

void QVDeviceDragonCart::WarmReset() { mCore.WarmReset(); }

void QVDeviceDragonCart::InitMemMap(QVMemoryManager* memory) { mpMemory = memory; }

bool QVDeviceDragonCart::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index)
        return false;
    start = 0xD500;
    end = 0xD600;
    return true;
}

void QVDeviceDragonCart::InitScheduling(QVScheduler*, QVScheduler* slow) { mpSlowScheduler = slow; }

void QVDeviceDragonCart::DumpStatus(QVConsoleOutput& output) { mCore.DumpConnectionInfo(output); }

bool QVCreateDeviceDragonCart(const QVPropertySet&, IQVDevice** device) {
    *device = new QVDeviceDragonCart;
    (*device)->AddRef();
    return true;
}
