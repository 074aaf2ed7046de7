#include <netplay/nattraversal.h>

#include <netplay/httpclient.h>
#include <netplay/netplaylog.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace QVNetplay {

namespace {

std::atomic<uint32> sTestGateway{0};
std::atomic<uint16> sTestGatewayPort{0};

constexpr uint32 kMappingWaitsMs[3] = {250, 500, 750};

class UdpSocket {
public:
    UdpSocket() : mFd(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {}
    ~UdpSocket() {
        if (mFd >= 0)
            close(mFd);
    }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    int Fd() const { return mFd; }
    bool Ok() const { return mFd >= 0; }

private:
    int mFd;
};

uint16 GatewayPort() {
    const uint16 p = sTestGatewayPort.load();
    return p ? p : kPcpPort;
}

sockaddr_in GatewayAddress(uint32 gateway) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = gateway;
    a.sin_port = htons(GatewayPort());
    return a;
}

// True only when the socket is readable within `ms`.
bool WaitReadable(int fd, uint64 ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, (int)(ms > 60000 ? 60000 : ms));
        if (r < 0 && errno == EINTR)
            continue;
        return r == 1 && (p.revents & POLLIN);
    }
}

void Put16(uint8* p, uint16 v) {
    p[0] = (uint8)(v >> 8);
    p[1] = (uint8)v;
}
void Put32(uint8* p, uint32 v) {
    p[0] = (uint8)(v >> 24);
    p[1] = (uint8)(v >> 16);
    p[2] = (uint8)(v >> 8);
    p[3] = (uint8)v;
}
uint16 Get16(const uint8* p) { return (uint16)((p[0] << 8) | p[1]); }
uint32 Get32(const uint8* p) { return ((uint32)p[0] << 24) | ((uint32)p[1] << 16) | ((uint32)p[2] << 8) | p[3]; }

std::string Dotted(uint32 addressNetworkOrder) {
    in_addr a;
    a.s_addr = addressNetworkOrder;
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// The local address of a scratch socket connected toward the gateway.
bool LocalAddressFacing(uint32 gateway, uint32& local) {
    UdpSocket s;
    if (!s.Ok())
        return false;
    const sockaddr_in g = GatewayAddress(gateway);
    if (connect(s.Fd(), (const sockaddr*)&g, sizeof g) != 0)
        return false;
    sockaddr_in me{};
    socklen_t len = sizeof me;
    if (getsockname(s.Fd(), (sockaddr*)&me, &len) != 0 || me.sin_family != AF_INET)
        return false;
    local = me.sin_addr.s_addr;
    return true;
}

// One send and a wait for the first datagram; false when the send failed. `received` is 0
// when nothing came.
bool SendAndWait(int fd, uint32 gateway, const uint8* request, size_t requestLength, uint32 waitMs, uint8* answer,
                 size_t capacity, size_t& received, uint32& from) {
    const sockaddr_in g = GatewayAddress(gateway);
    received = 0;
    if (sendto(fd, request, requestLength, 0, (const sockaddr*)&g, sizeof g) != (ssize_t)requestLength)
        return false;
    if (!WaitReadable(fd, waitMs))
        return true;
    sockaddr_in src{};
    socklen_t len = sizeof src;
    const ssize_t n = recvfrom(fd, answer, capacity, MSG_DONTWAIT, (sockaddr*)&src, &len);
    if (n > 0) {
        received = (size_t)n;
        from = src.sin_addr.s_addr;
    }
    return true;
}

}  // namespace

void SetNatTestGateway(uint32 addressNetworkOrder, uint16 port) {
    sTestGateway = addressNetworkOrder;
    sTestGatewayPort = port;
}

void BuildReflectorProbe(uint32 nonce, uint8 (&out)[kReflectorProbeSize]) {
    memcpy(out, "QSDR", 4);
    out[4] = (uint8)nonce;
    out[5] = (uint8)(nonce >> 8);
    out[6] = (uint8)(nonce >> 16);
    out[7] = (uint8)(nonce >> 24);
}

ReflectorReplyKind ReadReflectorReply(const uint8* data, size_t length, uint32 nonce, std::string& endpoint) {
    uint8 probe[kReflectorProbeSize];
    BuildReflectorProbe(nonce, probe);
    if (!data || length < kReflectorReplySize || memcmp(data, probe, 8) != 0)
        return ReflectorReplyKind::Ignored;
    if (data[8] != 4)
        return ReflectorReplyKind::OtherFamily;
    uint32 address;
    memcpy(&address, data + 12, 4);
    endpoint = Dotted(address) + ":" + std::to_string(Get16(data + 10));
    return ReflectorReplyKind::Endpoint;
}

bool ReflectorProbe::Run(const char* host, uint16 reflectorPort, uint16 localPort, uint32 timeoutMs,
                         std::string& publicEndpoint, std::string& error) const {
    publicEndpoint.clear();
    error.clear();
    if (!host || !*host || reflectorPort == 0 || timeoutMs == 0) {
        error = "bad args";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* results = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &results) != 0 || !results) {
        if (results)
            freeaddrinfo(results);
        error = "DNS failed";
        return false;
    }
    sockaddr_in target{};
    bool found = false;
    for (const addrinfo* r = results; r; r = r->ai_next) {
        if (r->ai_family == AF_INET && r->ai_addrlen >= sizeof(sockaddr_in)) {
            memcpy(&target, r->ai_addr, sizeof target);
            found = true;
            break;
        }
    }
    freeaddrinfo(results);
    if (!found) {
        error = "no IPv4 address";
        return false;
    }
    target.sin_port = htons(reflectorPort);

    UdpSocket s;
    if (!s.Ok()) {
        error = "socket() failed";
        return false;
    }
    const int one = 1;
    setsockopt(s.Fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(s.Fd(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(localPort);
    if (bind(s.Fd(), (const sockaddr*)&local, sizeof local) != 0) {
        local.sin_port = 0;
        if (bind(s.Fd(), (const sockaddr*)&local, sizeof local) != 0) {
            error = "bind() failed";
            return false;
        }
    }
    if (connect(s.Fd(), (const sockaddr*)&target, sizeof target) != 0) {
        error = "connect() failed";
        return false;
    }

    const uint64 start = MonotonicMillis();
    const uint32 nonce = (uint32)start;
    const uint64 perAttempt = timeoutMs >= 600 ? timeoutMs / 3 : timeoutMs;
    uint8 probe[kReflectorProbeSize];
    BuildReflectorProbe(nonce, probe);
    for (int attempt = 0; attempt < 3 && MonotonicMillis() - start < timeoutMs; ++attempt) {
        if (send(s.Fd(), probe, sizeof probe, 0) != (ssize_t)sizeof probe) {
            error = "send() failed";
            return false;
        }
        const uint64 sent = MonotonicMillis();
        for (;;) {
            const uint64 elapsed = MonotonicMillis() - sent;
            if (elapsed >= perAttempt || !WaitReadable(s.Fd(), perAttempt - elapsed))
                break;
            uint8 reply[128];
            const ssize_t n = recv(s.Fd(), reply, sizeof reply, MSG_DONTWAIT);
            if (n <= 0)
                continue;
            std::string endpoint;
            const ReflectorReplyKind kind = ReadReflectorReply(reply, (size_t)n, nonce, endpoint);
            if (kind == ReflectorReplyKind::OtherFamily)
                break;
            if (kind == ReflectorReplyKind::Endpoint) {
                publicEndpoint = endpoint;
                return true;
            }
        }
    }
    error = "reflector timeout";
    return false;
}

std::string DiscoverReflexiveEndpoint(const char* host, uint16 reflectorPort, uint16 localPort, uint32 timeoutMs) {
    std::string endpoint, error;
    ReflectorProbe().Run(host, reflectorPort, localPort, timeoutMs, endpoint, error);
    return endpoint;
}

void MakePcpNonce(uint64 m, uint32 pid, uint8 (&nonce)[12]) {
    const uint32 low = (uint32)m;
    Put32(nonce, low);
    Put32(nonce + 4, (uint32)(m >> 32));
    Put32(nonce + 8, pid ^ (uint32)(low * 0x9E3779B1u));
}

void BuildPcpMapRequest(uint32 lifetimeSeconds, uint32 clientAddressNetworkOrder, const uint8 (&nonce)[12],
                        uint16 internalPort, uint16 suggestedExternalPort, uint8 (&out)[kPcpMapSize]) {
    memset(out, 0, sizeof out);
    out[0] = 2;
    out[1] = 1;
    Put32(out + 4, lifetimeSeconds);
    out[18] = 0xFF;
    out[19] = 0xFF;
    memcpy(out + 20, &clientAddressNetworkOrder, 4);
    memcpy(out + 24, nonce, 12);
    out[36] = 17;
    Put16(out + 40, internalPort);
    Put16(out + 42, suggestedExternalPort);
}

PcpAnswerKind ReadPcpMapAnswer(const uint8* data, size_t length, const uint8 (&nonce)[12], uint8& resultCode,
                               PortMapping& mapping) {
    resultCode = 0;
    if (!data || length < kPcpMapSize)
        return PcpAnswerKind::Ignored;
    if (data[0] != 2)
        return PcpAnswerKind::OtherVersion;
    if (data[1] != 0x81)
        return PcpAnswerKind::Ignored;
    resultCode = data[3];
    if (resultCode == 1)
        return PcpAnswerKind::OtherVersion;
    if (resultCode != 0)
        return PcpAnswerKind::Refused;
    if (memcmp(data + 24, nonce, 12) != 0)
        return PcpAnswerKind::Ignored;
    mapping.lifetimeSeconds = Get32(data + 4);
    mapping.externalPort = Get16(data + 42);
    static const uint8 kZero[8] = {};
    static const uint8 kMapped[4] = {0, 0, 0xFF, 0xFF};
    static const uint8 kNone[4] = {};
    mapping.externalAddress.clear();
    if (memcmp(data + 44, kZero, 8) == 0 && memcmp(data + 52, kMapped, 4) == 0 && memcmp(data + 56, kNone, 4) != 0) {
        uint32 address;
        memcpy(&address, data + 56, 4);
        mapping.externalAddress = Dotted(address);
    }
    return PcpAnswerKind::Mapped;
}

NatPmpAnswerKind ReadNatPmpAddressAnswer(const uint8* data, size_t length, uint32& addressNetworkOrder) {
    if (!data || length < 12 || data[0] != 0 || data[1] != 128)
        return NatPmpAnswerKind::Ignored;
    if (Get16(data + 2) != 0)
        return NatPmpAnswerKind::Refused;
    memcpy(&addressNetworkOrder, data + 8, 4);
    return NatPmpAnswerKind::Ok;
}

NatPmpAnswerKind ReadNatPmpMapAnswer(const uint8* data, size_t length, uint16& externalPort, uint32& lifetimeSeconds) {
    if (!data || length < 16 || data[0] != 0 || data[1] != 129)
        return NatPmpAnswerKind::Ignored;
    if (Get16(data + 2) != 0)
        return NatPmpAnswerKind::Refused;
    externalPort = Get16(data + 10);
    lifetimeSeconds = Get32(data + 12);
    return NatPmpAnswerKind::Ok;
}

void BuildNatPmpMapRequest(uint16 internalPort, uint16 suggestedExternalPort, uint32 lifetimeSeconds, uint8 (&out)[12]) {
    memset(out, 0, sizeof out);
    out[1] = 1;
    Put16(out + 4, internalPort);
    Put16(out + 6, suggestedExternalPort);
    Put32(out + 8, lifetimeSeconds);
}

bool RequestUdpPortMapping(uint16 internalPort, uint32 lifetimeSeconds, PortMapping& mapping, std::string& error) {
    mapping = PortMapping{};
    error.clear();
    if (internalPort == 0) {
        error = "internal port is 0";
        return false;
    }
    const uint32 gateway = DiscoverDefaultGateway();
    if (gateway == 0) {
        error = "could not discover gateway";
        return false;
    }
    uint32 local = 0;
    const bool pcpRan = LocalAddressFacing(gateway, local);
    std::string pcpMessage;
    bool otherVersion = false;
    uint8 answer[1100];
    size_t received = 0;
    uint32 from = 0;

    if (pcpRan) {
        UdpSocket s;
        if (!s.Ok()) {
            pcpMessage = "socket() failed";
        } else {
            uint8 nonce[12];
            MakePcpNonce(MonotonicMillis(), (uint32)getpid(), nonce);
            uint8 request[kPcpMapSize];
            BuildPcpMapRequest(lifetimeSeconds, local, nonce, internalPort, internalPort, request);
            bool done = false;
            for (int i = 0; i < 3 && !done; ++i) {
                if (!SendAndWait(s.Fd(), gateway, request, sizeof request, kMappingWaitsMs[i], answer, sizeof answer,
                                 received, from)) {
                    pcpMessage = "send failed";
                    break;
                }
                if (received < kPcpMapSize || from != gateway)
                    continue;
                PortMapping got;
                uint8 code = 0;
                switch (ReadPcpMapAnswer(answer, received, nonce, code, got)) {
                    case PcpAnswerKind::Ignored:
                        break;
                    case PcpAnswerKind::OtherVersion:
                        otherVersion = true;
                        done = true;
                        break;
                    case PcpAnswerKind::Refused:
                        pcpMessage = "PCP MAP refused (result code " + std::to_string(code) + ")";
                        done = true;
                        break;
                    case PcpAnswerKind::Mapped:
                        got.protocol = "PCP";
                        got.internalPort = internalPort;
                        memcpy(got.pcpNonce, nonce, sizeof nonce);
                        mapping = got;
                        g_QVLCNetplay("port mapping: PCP %u -> %s:%u for %u s\n", (unsigned)internalPort,
                                      mapping.externalAddress.c_str(), (unsigned)mapping.externalPort,
                                      (unsigned)mapping.lifetimeSeconds);
                        return true;
                }
            }
            if (!done && pcpMessage.empty() && !otherVersion)
                pcpMessage = "PCP gateway did not respond";
        }
    }

    std::string natPmpMessage;
    {
        UdpSocket s;
        if (!s.Ok()) {
            natPmpMessage = "socket() failed";
        } else {
            const uint8 addressRequest[2] = {0, 0};
            uint32 external = 0;
            bool haveAddress = false;
            for (int i = 0; i < 3 && natPmpMessage.empty() && !haveAddress; ++i) {
                if (!SendAndWait(s.Fd(), gateway, addressRequest, sizeof addressRequest, kMappingWaitsMs[i], answer,
                                 sizeof answer, received, from)) {
                    natPmpMessage = "send failed";
                    break;
                }
                if (!received || from != gateway)
                    continue;
                const NatPmpAnswerKind kind = ReadNatPmpAddressAnswer(answer, received, external);
                if (kind == NatPmpAnswerKind::Refused)
                    natPmpMessage = "NAT-PMP refused addr query";
                else if (kind == NatPmpAnswerKind::Ok)
                    haveAddress = true;
            }
            if (!haveAddress && natPmpMessage.empty())
                natPmpMessage = "NAT-PMP gateway did not respond";
            if (haveAddress) {
                uint8 request[12];
                BuildNatPmpMapRequest(internalPort, internalPort, lifetimeSeconds, request);
                for (int i = 0; i < 3 && natPmpMessage.empty(); ++i) {
                    if (!SendAndWait(s.Fd(), gateway, request, sizeof request, kMappingWaitsMs[i], answer,
                                     sizeof answer, received, from)) {
                        natPmpMessage = "send failed";
                        break;
                    }
                    if (!received || from != gateway)
                        continue;
                    uint16 port = 0;
                    uint32 lifetime = 0;
                    const NatPmpAnswerKind kind = ReadNatPmpMapAnswer(answer, received, port, lifetime);
                    if (kind == NatPmpAnswerKind::Refused) {
                        natPmpMessage = "NAT-PMP refused mapping";
                    } else if (kind == NatPmpAnswerKind::Ok) {
                        mapping.protocol = "NAT-PMP";
                        mapping.externalAddress = Dotted(external);
                        mapping.externalPort = port;
                        mapping.lifetimeSeconds = lifetime;
                        mapping.internalPort = internalPort;
                        g_QVLCNetplay("port mapping: NAT-PMP %u -> %s:%u for %u s\n", (unsigned)internalPort,
                                      mapping.externalAddress.c_str(), (unsigned)port, (unsigned)lifetime);
                        return true;
                    }
                }
                if (natPmpMessage.empty())
                    natPmpMessage = "NAT-PMP mapping timeout";
            }
        }
    }

    if (pcpRan && !pcpMessage.empty() && !otherVersion)
        error = pcpMessage;
    else if (!natPmpMessage.empty())
        error = natPmpMessage;
    else
        error = "router did not respond to PCP or NAT-PMP";
    g_QVLCNetplay("port mapping failed: %s\n", error.c_str());
    return false;
}

void ReleaseUdpPortMapping(const PortMapping& mapping) {
    if (mapping.internalPort == 0 || mapping.protocol.empty())
        return;
    const uint32 gateway = DiscoverDefaultGateway();
    if (gateway == 0)
        return;
    UdpSocket s;
    if (!s.Ok())
        return;
    const sockaddr_in g = GatewayAddress(gateway);
    if (mapping.protocol == "PCP") {
        uint32 local = 0;
        if (!LocalAddressFacing(gateway, local))
            return;
        uint8 request[kPcpMapSize];
        BuildPcpMapRequest(0, local, mapping.pcpNonce, mapping.internalPort, mapping.externalPort, request);
        sendto(s.Fd(), request, sizeof request, 0, (const sockaddr*)&g, sizeof g);
    } else {
        uint8 request[12];
        BuildNatPmpMapRequest(mapping.internalPort, mapping.externalPort, 0, request);
        sendto(s.Fd(), request, sizeof request, 0, (const sockaddr*)&g, sizeof g);
    }
}

uint32 ParseDefaultGatewayRoute(const char* text, size_t length) {
    if (!text)
        return 0;
    const char* p = text;
    const char* end = text + length;
    bool header = true;
    while (p < end) {
        const char* lineEnd = (const char*)memchr(p, '\n', (size_t)(end - p));
        if (!lineEnd)
            lineEnd = end;
        const std::string line(p, lineEnd);
        p = lineEnd < end ? lineEnd + 1 : end;
        if (header) {
            header = false;
            continue;
        }
        // Iface Destination Gateway Flags ...: three hexadecimal words after the name.
        char iface[64];
        char destination[16], gatewayText[16], flagsText[16];
        if (sscanf(line.c_str(), "%63s %15s %15s %15s", iface, destination, gatewayText, flagsText) != 4)
            continue;
        auto hex = [](const char* s, uint32& out) {
            const size_t n = strlen(s);
            if (n == 0 || n > 8)
                return false;
            uint32 v = 0;
            for (size_t i = 0; i < n; ++i) {
                const char c = s[i];
                const int d = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
                if (d < 0)
                    return false;
                v = v * 16 + (uint32)d;
            }
            out = v;
            return true;
        };
        uint32 dest = 0, gw = 0, flags = 0;
        if (!hex(destination, dest) || !hex(gatewayText, gw) || !hex(flagsText, flags))
            continue;
        constexpr uint32 kRouteUp = 0x1, kRouteGateway = 0x2;
        if ((flags & kRouteUp) && (flags & kRouteGateway) && dest == 0 && gw != 0) {
            // The table prints each address as the 32-bit word the kernel holds, network order
            // in memory; on this little-endian host the word read back is that value.
            const uint8 bytes[4] = {(uint8)gw, (uint8)(gw >> 8), (uint8)(gw >> 16), (uint8)(gw >> 24)};
            uint32 networkOrder;
            memcpy(&networkOrder, bytes, 4);
            return networkOrder;
        }
    }
    return 0;
}

uint32 DiscoverDefaultGateway() {
    const uint32 test = sTestGateway.load();
    if (test)
        return test;
    FILE* f = fopen("/proc/net/route", "r");
    if (!f)
        return 0;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < (1u << 20))
        text.append(chunk, n);
    fclose(f);
    return ParseDefaultGatewayRoute(text.data(), text.size());
}

}  // namespace QVNetplay
