// The built-in gateway's DHCP server: it listens on UDP port 67 and hands out one address of a
// fixed pool per hardware address, with the network's mask and, when the machine may reach
// outside networks, the gateway as router and name server. Leases never expire and are not
// saved; a lease is found by hardware address or by the lease number the server identifier
// option carries (index + 256, least significant byte first), the server's real address
// travelling in the reply's server-address field.
//
// Lease i stands for the network address + 100 + i, for at most 100 leases and stopping before
// the directed broadcast, so a network with fewer than 101 host addresses has a shorter pool
// (none at all below that) and every address of the pool is one a REQUEST can name.
#pragma once

#include <base/types.h>
#include <network/emu/emunetinterfaces.h>

class QVNetDhcpDaemon final : public IQVEmuNetUdpSocketListener {
public:
    static constexpr uint16 kServerPort = 67;
    static constexpr uint16 kClientPort = 68;
    static constexpr uint32 kLeaseCount = 100;
    static constexpr uint32 kFirstLeaseOffset = 100;  // from the network address
    static constexpr uint32 kLeaseSeconds = 86400;
    // The fixed part of a message, through the magic cookie.
    static constexpr uint32 kFixedLength = 240;

    QVNetDhcpDaemon() = default;
    QVNetDhcpDaemon(const QVNetDhcpDaemon&) = delete;
    QVNetDhcpDaemon& operator=(const QVNetDhcpDaemon&) = delete;

    // Binds port 67 and frees every lease.
    void Init(IQVEmuNetUdpStack* stack, bool natEnabled);
    // Frees every lease (the gateway's cold reset).
    void Reset();
    // Unbinds port 67 and forgets the stack.
    void Shutdown();

    void OnUdpDatagram(const QVEthernetAddr& sourceHardwareAddress, uint32 sourceAddress, uint16 sourcePort,
                       uint32 destinationAddress, uint16 destinationPort, const void* data, uint32 length) override;

    // How many leases the network leaves room for (0 to kLeaseCount).
    uint32 GetPoolSize() const;
    bool IsLeaseInUse(uint32 index) const { return index < kLeaseCount && mLeases[index].mbInUse; }

private:
    struct Lease {
        bool mbInUse;
        uint32 mTransactionId;  // as received
        QVEthernetAddr mHardwareAddress;
    };

    struct Request {
        const uint8* mpMessage;
        uint8 mType;
        bool mbHasRequestedAddress;
        bool mbHasServerId;
        uint32 mRequestedAddress;  // wire order
        uint8 mServerId[4];
    };

    static bool Parse(Request& request, const uint8* data, uint32 length);

    // The lease of an address of the pool, or -1.
    sint32 LeaseIndexOf(uint32 address) const;
    uint32 LeaseAddress(uint32 index) const;
    // The lease holding the hardware address, else the next free one after the hint; -1 when
    // the pool is full.
    sint32 AllocateLease(const QVEthernetAddr& hardwareAddress);

    void SendReply(const Request& request, uint16 sourcePort, uint8 replyType, sint32 lease, uint32 yourAddress);

    IQVEmuNetUdpStack* mpStack = nullptr;
    bool mbNatEnabled = false;
    uint32 mNextLeaseHint = 0;
    Lease mLeases[kLeaseCount]{};
};
