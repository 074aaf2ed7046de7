// The VXLAN tunnel (RFC 7348): every frame on the emulated segment leaves as one UDP datagram
// to a peer, and every acceptable datagram from that peer is put on the segment. Runs on the
// emulation thread; its host socket's events arrive through the dispatcher.
//
// Datagram: flags (0x08, the network identifier is valid), three reserved bytes, the 24-bit
// network identifier (0) and a reserved byte, then the inner frame's destination and source
// hardware addresses and its data (EtherType and payload), without frame check sequence.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <network/emu/ethernetframe.h>

class IQVAsyncDispatcher;
class IQVEthernetSegment;

class IQVNetSockVxlanTunnel : public IKQRefCount {
protected:
    ~IQVNetSockVxlanTunnel() = default;
};

// The VXLAN header and the two hardware addresses.
inline constexpr uint32 kQVVxlanOverhead = 20;
// Datagrams outside these sizes are not taken.
inline constexpr uint32 kQVVxlanMinDatagram = 22;
inline constexpr uint32 kQVVxlanMaxDatagram = 1510;

// The address is the peer's IPv4 address in wire order; datagrams from any other host are
// dropped. A source port of 0 lets the system choose one at the first send. *tunnel gets one
// reference. Attaches to the segment at once; the clock index times the frames it puts there.
void QVCreateNetSockVxlanTunnel(uint32 address, uint16 sourcePort, uint16 targetPort, IQVEthernetSegment* segment,
                                uint32 clockIndex, IQVAsyncDispatcher* dispatcher, IQVNetSockVxlanTunnel** tunnel);

// Writes the datagram for a frame into out; returns its length, or 0 when out is too small.
uint32 QVVxlanEncodeFrame(uint8* out, uint32 capacity, const QVEthernetPacket& packet);
// Whether a received datagram is taken: its size within the limits above and, with the flag
// 0x08 set, a network identifier of 0. On success fills the packet's addresses, data (pointing
// into the datagram) and length; the clock index and timestamp are left alone.
bool QVVxlanDecodeDatagram(const uint8* data, uint32 length, QVEthernetPacket& packet);
