// The built-in gateway's UDP layer: checks the datagrams the gateway accepted from the emulated
// machine and hands each to the listener bound to its destination port (whatever the IP
// destination), else to the bridge listener; builds UDP/IPv4 frames for its users and sends
// them through the IP layer. Datagrams are never fragmented: one frame each.
#pragma once

#include <base/hashtable.h>
#include <base/types.h>
#include <network/emu/emunetinterfaces.h>

class IQVEthernetClock;
class QVNetIpStack;

class QVNetUdpStack final : public IQVEmuNetUdpStack {
public:
    QVNetUdpStack() = default;
    QVNetUdpStack(const QVNetUdpStack&) = delete;
    QVNetUdpStack& operator=(const QVNetUdpStack&) = delete;

    void Init(QVNetIpStack* ipStack);
    // Drops every binding and forgets the bridge listener and the IP stack.
    void Shutdown();

    IQVEmuNetIpStack* GetIpStack() const override;
    uint32 GetIpAddress() const;
    uint32 GetIpNetMask() const;

    // For datagrams no binding takes; null for none.
    void SetBridgeListener(IQVEmuNetUdpSocketListener* listener) { mpBridgeListener = listener; }

    bool Bind(uint16 port, IQVEmuNetUdpSocketListener* listener) override;
    uint16 Bind(IQVEmuNetUdpSocketListener* listener) override;
    void Unbind(uint16 port, IQVEmuNetUdpSocketListener* listener) override;

    // One accepted IPv4 datagram of protocol 17; data and length are the IP payload.
    void OnPacket(const QVEthernetPacket& packet, const QVIPv4HeaderInfo& ipInfo, const uint8* data, uint32 length);

    // A broadcast source (limited or directed) is no valid sender: the stack's own address
    // goes out in its place.
    bool SendDatagram(uint32 sourceAddress, uint16 sourcePort, uint32 destinationAddress, uint16 destinationPort,
                      const void* data, uint32 length) override;
    bool SendDatagram(uint32 sourceAddress, uint16 sourcePort, uint32 destinationAddress, uint16 destinationPort,
                      const QVEthernetAddr& destinationHardwareAddress, const void* data, uint32 length) override;

    // EtherType, IPv4 and UDP headers: the frame is this much longer than the data.
    static constexpr uint32 kFrameOverhead = 30;

private:
    // Builds the frame into out (kFrameOverhead + kQVEmuNetUdpMaxData bytes); 0 when the data
    // is too long or there is no IP stack.
    uint32 BuildFrame(uint8* out, uint32 sourceAddress, uint16 sourcePort, uint32 destinationAddress,
                      uint16 destinationPort, const void* data, uint32 length);

    // To the hardware address when one is given, else to the next hop through ARP.
    bool Send(uint32 sourceAddress, uint16 sourcePort, uint32 destinationAddress, uint16 destinationPort,
              const QVEthernetAddr* destinationHardwareAddress, const void* data, uint32 length);

    QVNetIpStack* mpIpStack = nullptr;
    IQVEthernetClock* mpClock = nullptr;  // kept for the stack's users; UDP sets no timers
    uint16 mLastDynamicPort = 0;
    IQVEmuNetUdpSocketListener* mpBridgeListener = nullptr;
    kqhashmap<uint16, IQVEmuNetUdpSocketListener*> mBindings;
};
