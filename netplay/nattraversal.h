// Learning an address joiners can reach: the reflector probe (a datagram to the lobby's
// reflector from the game's own port, answered with the address it came from) and a UDP port
// mapping on the default gateway, by PCP (RFC 6887) first and NAT-PMP (RFC 6886) second. All
// calls block; no state is shared, so any thread may make them. The answer readers are split
// from the socket loops so that any bytes can be fed to them.
#pragma once

#include <base/types.h>

#include <cstddef>
#include <string>

namespace QVNetplay {

struct PortMapping {
    std::string protocol;         // "PCP" or "NAT-PMP"; empty when there is no mapping
    std::string externalAddress;  // dotted IPv4, possibly empty
    uint16 externalPort = 0;
    uint32 lifetimeSeconds = 0;
    uint16 internalPort = 0;
    // The nonce of the PCP request that made the mapping: a PCP server deletes a mapping only
    // for a request carrying the same nonce, so the release sends it again.
    uint8 pcpNonce[12] = {};
};

// Test settings: a gateway on loopback (address in network order, and its port) in place of the
// routing table's and of port 5351; 0 keeps the real value.
void SetNatTestGateway(uint32 addressNetworkOrder, uint16 port);

inline constexpr uint16 kPcpPort = 5351;
inline constexpr size_t kPcpMapSize = 60;
inline constexpr size_t kReflectorProbeSize = 8;
inline constexpr size_t kReflectorReplySize = 24;

class ReflectorProbe {
public:
    // On success `publicEndpoint` is "a.b.c.d:port" and `error` empty; on failure the endpoint
    // is empty and `error` names the cause.
    bool Run(const char* host, uint16 reflectorPort, uint16 localPort, uint32 timeoutMs, std::string& publicEndpoint,
             std::string& error) const;
};

std::string DiscoverReflexiveEndpoint(const char* host, uint16 reflectorPort, uint16 localPort, uint32 timeoutMs);

bool RequestUdpPortMapping(uint16 internalPort, uint32 lifetimeSeconds, PortMapping& mapping, std::string& error);
void ReleaseUdpPortMapping(const PortMapping& mapping);

// The default gateway in network order, 0 when none: the test gateway when one is set,
// otherwise the routing table (/proc/net/route).
uint32 DiscoverDefaultGateway();
// The first route in a /proc/net/route text that is up, has a gateway, goes to 0.0.0.0 and has
// a non-zero gateway address; 0 when none.
uint32 ParseDefaultGatewayRoute(const char* text, size_t length);

// Wire forms and answer readers.
enum class ReflectorReplyKind { Ignored, OtherFamily, Endpoint };
void BuildReflectorProbe(uint32 nonce, uint8 (&out)[kReflectorProbeSize]);
ReflectorReplyKind ReadReflectorReply(const uint8* data, size_t length, uint32 nonce, std::string& endpoint);

void BuildPcpMapRequest(uint32 lifetimeSeconds, uint32 clientAddressNetworkOrder, const uint8 (&nonce)[12],
                        uint16 internalPort, uint16 suggestedExternalPort, uint8 (&out)[kPcpMapSize]);
void MakePcpNonce(uint64 monotonicMs, uint32 pid, uint8 (&nonce)[12]);
enum class PcpAnswerKind { Ignored, OtherVersion, Refused, Mapped };
// The source check is the caller's. On Mapped the lifetime, external port and address are set.
PcpAnswerKind ReadPcpMapAnswer(const uint8* data, size_t length, const uint8 (&nonce)[12], uint8& resultCode,
                               PortMapping& mapping);

enum class NatPmpAnswerKind { Ignored, Refused, Ok };
NatPmpAnswerKind ReadNatPmpAddressAnswer(const uint8* data, size_t length, uint32& addressNetworkOrder);
NatPmpAnswerKind ReadNatPmpMapAnswer(const uint8* data, size_t length, uint16& externalPort, uint32& lifetimeSeconds);
void BuildNatPmpMapRequest(uint16 internalPort, uint16 suggestedExternalPort, uint32 lifetimeSeconds, uint8 (&out)[12]);

}  // namespace QVNetplay
