// The interfaces between the built-in gateway's TCP/IP stack on the emulated segment and its
// users: the NAT bridge, the test page and the Ethernet cartridge. Addresses are IPv4 values in
// wire order (network/emu/ethernetframe.h); ports are in host order.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>
#include <network/emu/ethernetframe.h>

class IQVEthernetSegment;
class IQVStreamSocket;

// Called on the emulation thread by an emulated stream connection. Read-ready gives the bytes
// waiting, write-ready the free send space; close means the peer has finished sending, error
// that the connection was reset or abandoned. The emulated TCP connection never calls
// OnSocketOpen.
class IQVSocketHandler : public IKQRefCount {
public:
    virtual void OnSocketOpen() = 0;
    virtual void OnSocketReadReady(uint32 bytesAvailable) = 0;
    virtual void OnSocketWriteReady(uint32 bytesFree) = 0;
    virtual void OnSocketClose() = 0;
    virtual void OnSocketError() = 0;

protected:
    ~IQVSocketHandler() = default;
};

class IQVEmuNetSocketListener {
public:
    // A SYN from the emulated machine (source = its end, destination = what it asked for).
    // Returning true accepts: the listener takes its own reference to the socket and stores in
    // *handler a handler with one reference that the caller owns. False refuses (reset).
    virtual bool OnSocketIncomingConnection(uint32 sourceAddress, uint16 sourcePort, uint32 destinationAddress,
                                            uint16 destinationPort, IQVStreamSocket* socket,
                                            IQVSocketHandler** handler) = 0;

protected:
    ~IQVEmuNetSocketListener() = default;
};

class IQVEmuNetUdpSocketListener {
public:
    // The data is valid only during the call.
    virtual void OnUdpDatagram(const QVEthernetAddr& sourceHardwareAddress, uint32 sourceAddress, uint16 sourcePort,
                               uint32 destinationAddress, uint16 destinationPort, const void* data,
                               uint32 length) = 0;

protected:
    ~IQVEmuNetUdpSocketListener() = default;
};

class IQVEmuNetIpStack {
public:
    virtual uint32 GetIpAddress() const = 0;
    virtual uint32 GetIpNetMask() const = 0;
    // 255.255.255.255, the stack's own address or its network's directed broadcast.
    virtual bool IsLocalOrBroadcastAddress(uint32 address) const = 0;

protected:
    ~IQVEmuNetIpStack() = default;
};

class IQVEmuNetTcpStack {
public:
    virtual bool Connect(uint32 address, uint16 port, IQVSocketHandler& handler, IQVStreamSocket** socket) = 0;

protected:
    ~IQVEmuNetTcpStack() = default;
};

// Datagrams of more than this many bytes of data would not fit one Ethernet frame.
inline constexpr uint32 kQVEmuNetUdpMaxData = 1472;

class IQVEmuNetUdpStack {
public:
    virtual IQVEmuNetIpStack* GetIpStack() const = 0;
    // False, keeping the existing binding, when the port is taken.
    virtual bool Bind(uint16 port, IQVEmuNetUdpSocketListener* listener) = 0;
    // The next free dynamic port, or 0 when none can be had.
    virtual uint16 Bind(IQVEmuNetUdpSocketListener* listener) = 0;
    // Only when that listener holds the port.
    virtual void Unbind(uint16 port, IQVEmuNetUdpSocketListener* listener) = 0;
    // Resolves the next hop through ARP. False (nothing sent) for more than
    // kQVEmuNetUdpMaxData bytes.
    virtual bool SendDatagram(uint32 sourceAddress, uint16 sourcePort, uint32 destinationAddress,
                              uint16 destinationPort, const void* data, uint32 length) = 0;
    // Straight to the given hardware address.
    virtual bool SendDatagram(uint32 sourceAddress, uint16 sourcePort, uint32 destinationAddress,
                              uint16 destinationPort, const QVEthernetAddr& destinationHardwareAddress,
                              const void* data, uint32 length) = 0;

protected:
    ~IQVEmuNetUdpStack() = default;
};

// One line of a connection listing, seen from the emulated machine. The texts are static.
struct QVNetConnectionInfo {
    uint32 mLocalAddress;
    uint32 mRemoteAddress;
    uint16 mLocalPort;
    uint16 mRemotePort;
    const char* mpState;
    const char* mpProtocol;  // "TCP"
};

class IQVEthernetGatewayServer : public IKQRefCount {
public:
    virtual void Init(IQVEthernetSegment* segment, uint32 clockIndex, uint32 networkAddress, uint32 networkMask,
                      bool natEnabled) = 0;
    virtual void Shutdown() = 0;
    virtual void ColdReset() = 0;
    virtual IQVEmuNetUdpStack* GetUdpStack() = 0;
    virtual IQVEmuNetTcpStack* GetTcpStack() = 0;
    virtual void SetBridgeListener(IQVEmuNetSocketListener* tcpListener, IQVEmuNetUdpSocketListener* udpListener) = 0;
    virtual void GetConnectionInfo(kqfastvector<QVNetConnectionInfo>& out) const = 0;

protected:
    ~IQVEthernetGatewayServer() = default;
};
