#include <network/emu/dhcpserver.h>

#include <cstring>

namespace {

// Offsets in the fixed part of a message.
constexpr uint32 kOp = 0, kHardwareType = 1, kHardwareLength = 2, kTransactionId = 4, kFlags = 10,
                 kClientAddress = 12, kYourAddress = 16, kServerAddress = 20, kRelayAddress = 24,
                 kClientHardwareAddress = 28, kMagicCookie = 236;
constexpr uint8 kCookie[4] = {0x63, 0x82, 0x53, 0x63};

enum : uint8 {
    kOptionPad = 0,
    kOptionSubnetMask = 1,
    kOptionRouter = 3,
    kOptionNameServer = 6,
    kOptionRequestedAddress = 50,
    kOptionLeaseTime = 51,
    kOptionMessageType = 53,
    kOptionServerId = 54,
    kOptionEnd = 255,
};

enum : uint8 {
    kDiscover = 1,
    kOffer = 2,
    kRequestType = 3,
    kDecline = 4,
    kAck = 5,
    kNak = 6,
    kRelease = 7,
    kInform = 8,
};

// The four octets of a wire-order address as one number, for arithmetic on addresses.
uint32 HostOrder(uint32 address) {
    const uint8* p = reinterpret_cast<const uint8*>(&address);
    return QVReadBE32(p);
}

uint32 WireOrder(uint32 value) {
    uint32 address;
    QVWriteBE32(reinterpret_cast<uint8*>(&address), value);
    return address;
}

uint32 ReadAddress(const uint8* p) {
    uint32 address;
    memcpy(&address, p, 4);
    return address;
}

}  // namespace

void QVNetDhcpDaemon::Init(IQVEmuNetUdpStack* stack, bool natEnabled) {
    mpStack = stack;
    if (stack)
        stack->Bind(kServerPort, this);
    mbNatEnabled = natEnabled;
    Reset();
}

void QVNetDhcpDaemon::Reset() {
    for (Lease& lease : mLeases)
        lease = Lease{};
    mNextLeaseHint = 0;
}

void QVNetDhcpDaemon::Shutdown() {
    if (!mpStack)
        return;
    mpStack->Unbind(kServerPort, this);
    mpStack = nullptr;
}

uint32 QVNetDhcpDaemon::GetPoolSize() const {
    const IQVEmuNetIpStack* ip = mpStack ? mpStack->GetIpStack() : nullptr;
    if (!ip)
        return 0;
    const uint32 mask = HostOrder(ip->GetIpNetMask());
    const uint32 network = HostOrder(ip->GetIpAddress()) & mask;
    const uint32 broadcast = network | ~mask;
    const uint32 span = broadcast - network;  // host addresses + 1
    if (span <= kFirstLeaseOffset)
        return 0;
    return span - kFirstLeaseOffset < kLeaseCount ? span - kFirstLeaseOffset : kLeaseCount;
}

uint32 QVNetDhcpDaemon::LeaseAddress(uint32 index) const {
    const IQVEmuNetIpStack* ip = mpStack->GetIpStack();
    const uint32 network = HostOrder(ip->GetIpAddress() & ip->GetIpNetMask());
    return WireOrder(network + kFirstLeaseOffset + index);
}

sint32 QVNetDhcpDaemon::LeaseIndexOf(uint32 address) const {
    const IQVEmuNetIpStack* ip = mpStack->GetIpStack();
    const uint32 mask = ip->GetIpNetMask();
    if ((address & mask) != (ip->GetIpAddress() & mask))
        return -1;
    const uint32 offset = HostOrder(address) - HostOrder(ip->GetIpAddress() & mask);
    if (offset < kFirstLeaseOffset || offset - kFirstLeaseOffset >= GetPoolSize())
        return -1;
    return (sint32)(offset - kFirstLeaseOffset);
}

sint32 QVNetDhcpDaemon::AllocateLease(const QVEthernetAddr& hardwareAddress) {
    const uint32 pool = GetPoolSize();
    for (uint32 i = 0; i < pool; ++i) {
        if (mLeases[i].mHardwareAddress == hardwareAddress)
            return (sint32)i;
    }
    if (!pool)
        return -1;
    if (mNextLeaseHint >= pool)
        mNextLeaseHint = 0;
    uint32 index = mNextLeaseHint;
    for (uint32 tries = 0; tries < pool; ++tries) {
        index = index + 1 < pool ? index + 1 : 0;
        if (!mLeases[index].mbInUse) {
            mNextLeaseHint = index;
            return (sint32)index;
        }
    }
    return -1;
}

bool QVNetDhcpDaemon::Parse(Request& request, const uint8* data, uint32 length) {
    if (length <= kFixedLength || data[kOp] != 1 || data[kHardwareType] != 1 || data[kHardwareLength] != 6 ||
        memcmp(data + kMagicCookie, kCookie, 4))
        return false;

    request = Request{};
    request.mpMessage = data;
    bool haveType = false;
    uint32 pos = kFixedLength;
    for (;;) {
        if (pos >= length)
            return false;  // no end mark
        const uint8 code = data[pos++];
        if (code == kOptionPad)
            continue;
        if (code == kOptionEnd)
            break;
        if (pos >= length)
            return false;
        const uint32 size = data[pos++];
        if (size > length - pos)
            return false;
        const uint8* value = data + pos;
        pos += size;
        switch (code) {
            case kOptionRequestedAddress:
                if (size != 4)
                    return false;
                request.mbHasRequestedAddress = true;
                request.mRequestedAddress = ReadAddress(value);
                break;
            case kOptionLeaseTime:
                if (size != 4)
                    return false;
                break;
            case kOptionMessageType:
                if (size != 1)
                    return false;
                haveType = true;
                request.mType = value[0];
                break;
            case kOptionServerId:
                if (size != 4)
                    return false;
                request.mbHasServerId = true;
                memcpy(request.mServerId, value, 4);
                break;
            default:
                break;
        }
    }
    return haveType;
}

void QVNetDhcpDaemon::OnUdpDatagram(const QVEthernetAddr& sourceHardwareAddress, uint32, uint16, uint32,
                                    uint16 destinationPort, const void* data, uint32 length) {
    if (!mpStack || !mpStack->GetIpStack())
        return;
    Request request;
    if (!Parse(request, static_cast<const uint8*>(data), length))
        return;

    QVEthernetAddr clientHardwareAddress;
    memcpy(clientHardwareAddress.mAddr, request.mpMessage + kClientHardwareAddress, 6);
    const uint32 transactionId = QVReadBE32(request.mpMessage + kTransactionId);

    switch (request.mType) {
        case kDiscover:
        case kInform: {
            const sint32 index = AllocateLease(clientHardwareAddress);
            if (index < 0) {
                SendReply(request, destinationPort, kNak, -1, 0);
                return;
            }
            mLeases[index] = Lease{true, transactionId, clientHardwareAddress};
            SendReply(request, destinationPort, kOffer, index, LeaseAddress((uint32)index));
            return;
        }
        case kRequestType: {
            const uint32 wanted = request.mbHasRequestedAddress ? request.mRequestedAddress
                                                                : ReadAddress(request.mpMessage + kClientAddress);
            const sint32 index = LeaseIndexOf(wanted);
            if (index < 0)
                return;
            Lease& lease = mLeases[index];
            if (lease.mbInUse && !(lease.mHardwareAddress == clientHardwareAddress)) {
                SendReply(request, destinationPort, kNak, -1, 0);
                return;
            }
            lease = Lease{true, transactionId, sourceHardwareAddress};
            SendReply(request, destinationPort, kAck, index, wanted);
            return;
        }
        case kDecline:
        case kRelease: {
            // Only the holder frees a lease: the hardware address the lease was given to, as
            // the message names it or as the frame came from (a REQUEST records the latter).
            const uint32 number = request.mServerId[0] | (uint32)request.mServerId[1] << 8 |
                                 (uint32)request.mServerId[2] << 16 | (uint32)request.mServerId[3] << 24;
            if (!request.mbHasServerId || number < 256 || number - 256 >= GetPoolSize())
                return;
            Lease& lease = mLeases[number - 256];
            if (lease.mHardwareAddress == clientHardwareAddress || lease.mHardwareAddress == sourceHardwareAddress)
                lease.mbInUse = false;
            return;
        }
        default:
            SendReply(request, destinationPort, 0, -1, 0);
            return;
    }
}

void QVNetDhcpDaemon::SendReply(const Request& request, uint16 sourcePort, uint8 replyType, sint32 lease,
                                uint32 yourAddress) {
    const uint8* in = request.mpMessage;
    const IQVEmuNetIpStack* ip = mpStack->GetIpStack();
    const uint32 gateway = ip->GetIpAddress();

    uint8 out[kFixedLength + 64] = {};
    out[kOp] = 2;
    out[kHardwareType] = 1;
    out[kHardwareLength] = 6;
    memcpy(out + kTransactionId, in + kTransactionId, 4);
    memcpy(out + kFlags, in + kFlags, 2);
    memcpy(out + kClientAddress, in + kClientAddress, 4);
    memcpy(out + kYourAddress, &yourAddress, 4);
    if (replyType != kNak)
        memcpy(out + kServerAddress, &gateway, 4);
    memcpy(out + kRelayAddress, in + kRelayAddress, 4);
    memcpy(out + kClientHardwareAddress, in + kClientHardwareAddress, 16);
    memcpy(out + kMagicCookie, kCookie, 4);

    uint32 pos = kFixedLength;
    auto option = [&](uint8 code, const void* value, uint8 size) {
        out[pos++] = code;
        out[pos++] = size;
        memcpy(out + pos, value, size);
        pos += size;
    };
    if (replyType) {
        option(kOptionMessageType, &replyType, 1);
        if (replyType != kNak) {
            const uint8 number[4] = {(uint8)lease, 1, 0, 0};
            option(kOptionServerId, number, 4);
            uint8 seconds[4];
            QVWriteBE32(seconds, kLeaseSeconds);
            option(kOptionLeaseTime, seconds, 4);
            const uint32 mask = ip->GetIpNetMask();
            option(kOptionSubnetMask, &mask, 4);
            if (mbNatEnabled) {
                option(kOptionRouter, &gateway, 4);
                option(kOptionNameServer, &gateway, 4);
            }
        }
    }
    out[pos++] = kOptionEnd;

    const uint32 relay = ReadAddress(in + kRelayAddress);
    const uint32 client = ReadAddress(in + kClientAddress);
    if (relay) {
        mpStack->SendDatagram(gateway, sourcePort, relay, kServerPort, out, pos);
    } else if (client) {
        mpStack->SendDatagram(gateway, sourcePort, client, kClientPort, out, pos);
    } else if (in[kFlags] & 0x80) {
        mpStack->SendDatagram(gateway, sourcePort, kQVIPv4LimitedBroadcast, kClientPort, QVEthernetAddr::Broadcast(),
                              out, pos);
    } else {
        QVEthernetAddr hardwareAddress;
        memcpy(hardwareAddress.mAddr, in + kClientHardwareAddress, 6);
        mpStack->SendDatagram(gateway, sourcePort, yourAddress, kClientPort, hardwareAddress, out, pos);
    }
}
