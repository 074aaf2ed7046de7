// The NAT bridge: carries the traffic that the gateway's stacks hand over (connections and
// datagrams that no emulated service takes) to real host sockets, and one forwarded host port
// back in. Connections and datagrams to the gateway's own or broadcast address go to the
// host's 127.0.0.1 at the same port; DNS queries (UDP port 53) are relayed to the host's
// resolver. Without external access only that loopback traffic passes.
//
// The bridge runs a thread of its own ("Net bridge worker") that owns the host descriptors and
// the copy buffers, guarded by the bridge's lock. It never calls the emulated stacks: every call
// into an emulated connection or the UDP stack is queued to the emulation thread through the
// dispatcher, where the stacks' own events (the listener calls and the connection handlers'
// events) run too.
//
// Addresses are IPv4 values in wire order (network/emu/ethernetframe.h); ports in host order.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <network/emu/emunetinterfaces.h>
#include <network/socket.h>

class IQVAsyncDispatcher;

// Host resources one bridge may hold at once.
inline constexpr uint32 kQVNetSockMaxTcpConnections = 64;
inline constexpr uint32 kQVNetSockMaxUdpMappings = 64;  // besides the forward port's own
// A UDP mapping that has carried nothing either way for this long is closed.
inline constexpr uint32 kQVNetSockUdpIdleMs = 120000;

class IQVNetSockWorker : public IKQRefCount {
public:
    virtual IQVEmuNetSocketListener* AsSocketListener() = 0;
    virtual IQVEmuNetUdpSocketListener* AsUdpListener() = 0;
    // Emulation thread: resets every bridged connection and closes every UDP mapping; the
    // forward port's listener stays and its UDP mapping is made again.
    virtual void ResetAllConnections() = 0;
    // For the connection listing: the host socket's own address and its peer for the bridged
    // connection (tcp) or UDP mapping between the two ends given, in either order. False when
    // the bridge holds no such connection.
    virtual bool GetHostAddressesForLocalAddress(bool tcp, uint32 sourceAddress, uint16 sourcePort,
                                                 uint32 destinationAddress, uint16 destinationPort,
                                                 QVSocketAddress& hostLocalAddress,
                                                 QVSocketAddress& hostRemoteAddress) const = 0;

protected:
    ~IQVNetSockWorker() = default;
};

// Makes and starts a bridge for the gateway's stacks (emulation thread); *worker gets one
// reference. The dispatcher is the emulation thread's, on which every call into the stacks is
// run. A forward address of 0 forwards nothing; otherwise the host's TCP and UDP port
// forwardPort are taken in and delivered to forwardAddress at the same port, and listen on the
// host address forwardBindAddress (wire order; 0 = every interface). Throws
// KQAllocationFailedException when the bridge cannot be started.
void QVCreateNetSockWorker(IQVEmuNetUdpStack* udpStack, IQVEmuNetTcpStack* tcpStack, bool externalAccess,
                           uint32 forwardAddress, uint16 forwardPort, IQVNetSockWorker** worker,
                           IQVAsyncDispatcher* dispatcher, uint32 forwardBindAddress = 0);

// Where DNS queries go: the first IPv4 "nameserver" of /etc/resolv.conf, else the default
// gateway of /proc/net/route. False when neither gives one. The address is in wire order.
bool QVNetSockFindDnsTarget(uint32& address);

// What tests look at and change on a bridge made by QVCreateNetSockWorker.
struct QVNetSockWorkerCounts {
    uint32 mTcpConnections;
    uint32 mUdpMappings;  // the forward port's included
};
QVNetSockWorkerCounts QVNetSockWorkerGetCounts(IQVNetSockWorker* worker);
// Sends DNS queries to this address (wire order) and port in place of the host's resolver; an
// address of 0 goes back to the host's.
void QVNetSockWorkerSetDnsTarget(IQVNetSockWorker* worker, uint32 address, uint16 port);
void QVNetSockWorkerSetUdpIdleTimeout(IQVNetSockWorker* worker, uint32 milliseconds);
