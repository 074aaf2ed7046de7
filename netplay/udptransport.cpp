#include <netplay/udptransport.h>

#include <core/configvar.h>
#include <netplay/netplayprotocol.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

QVConfigVarBool g_QVCVNetplayLoopbackOnly("netplay.test_loopback_only", false);

namespace QVNetplay {

static_assert(sizeof(sockaddr_in) <= sizeof(Endpoint::address));
static_assert(kMaxRelayDatagramSize <= 2048, "a batch slot holds the largest datagram the sessions use");

void Endpoint::Clear() {
    memset(address, 0, sizeof address);
    length = 0;
}

bool Endpoint::Equals(const Endpoint& other) const {
    return length == other.length && memcmp(address, other.address, length) == 0;
}

size_t Endpoint::Format(char* buffer, size_t size) const {
    if (!buffer || size == 0)
        return 0;
    if (length < sizeof(sockaddr_in)) {
        const size_t n = std::min(strlen("<invalid>"), size - 1);
        memcpy(buffer, "<invalid>", n);
        buffer[n] = 0;
        return n;
    }
    sockaddr_in sin;
    memcpy(&sin, address, sizeof sin);
    char dotted[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &sin.sin_addr, dotted, sizeof dotted)) {
        buffer[0] = 0;
        return 0;
    }
    const int n = snprintf(buffer, size, "%s:%u", dotted, (unsigned)ntohs(sin.sin_port));
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    return std::min((size_t)n, size - 1);
}

bool IsOfferableIPv4(uint32 addressNetworkOrder) {
    const uint32 a = ntohl(addressNetworkOrder);
    return a != 0 && (a >> 24) != 127 && (a >> 16) != 0xA9FE;
}

void AppendOfferableIPv4(std::vector<std::string>& list, uint32 addressNetworkOrder) {
    if (!IsOfferableIPv4(addressNetworkOrder))
        return;
    in_addr a;
    a.s_addr = addressNetworkOrder;
    char dotted[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &a, dotted, sizeof dotted))
        return;
    if (std::find(list.begin(), list.end(), dotted) == list.end())
        list.emplace_back(dotted);
}

UdpTransport::~UdpTransport() { Close(); }

bool UdpTransport::Listen(uint16 port) {
    Close();
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return false;
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_ANY);
    sin.sin_port = htons(port);
    socklen_t len = sizeof sin;
    // Bound before the port is made shareable: a socket that asks to share its port while it
    // binds may be given (or take) a port another such socket of this user holds, and then
    // the system hands each sender's datagrams to one of the two, so that a session can lose
    // all of its peer's traffic to another program. Once bound the port is the session's
    // alone; sharing it then lets the reflector probe (ReflectorProbe) send from it.
    const int one = 1;
    const int flags = bind(s, (const sockaddr*)&sin, sizeof sin) == 0 && getsockname(s, (sockaddr*)&sin, &len) == 0 &&
                              setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
                              setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) == 0
                          ? fcntl(s, F_GETFL, 0)
                          : -1;
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        close(s);
        return false;
    }
    mSocket = s;
    mBoundPort = ntohs(sin.sin_port);
    return true;
}

bool UdpTransport::SendTo(const uint8* data, size_t len, const Endpoint& to) {
    if (mSocket == -1 || !data || len == 0 || to.length == 0)
        return false;
    if (mTestDropRate > 0.0f) {
        uint32 x = mDropState;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        mDropState = x;
        if (mTestDropRate > (float)(x & 0xFFFFFF) * (1.0f / 16777216.0f))
            return true;
    }
    const ssize_t sent = sendto(mSocket, data, len, 0, (const sockaddr*)to.address, to.length);
    return sent >= 0 && (size_t)sent == len;
}

int UdpTransport::RecvFrom(uint8* buffer, size_t capacity, size_t& outLen, Endpoint& outFrom) {
    outLen = 0;
    outFrom.Clear();
    if (mSocket == -1 || !buffer || capacity == 0)
        return kRecvError;
    if (mBatchNext == mBatchCount) {
        if (capacity > kBatchSlotSize)
            return RecvDirect(buffer, capacity, outLen, outFrom);
        const int r = FillBatch();
        if (r != kRecvDatagram)
            return r;
    }
    const BatchSlot& slot = mpBatch[mBatchNext++];
    outLen = std::min<size_t>(slot.length, capacity);
    memcpy(buffer, slot.data, outLen);
    if (slot.truncated || slot.length > capacity)
        mbTruncated = true;
    if (slot.fromLength > sizeof outFrom.address)
        return kRecvError;
    memcpy(outFrom.address, slot.from, slot.fromLength);
    outFrom.length = slot.fromLength;
    return kRecvDatagram;
}

int UdpTransport::FillBatch() {
    if (!mpBatch)
        mpBatch.reset(new BatchSlot[kBatchCount]);
    mmsghdr messages[kBatchCount];
    iovec vectors[kBatchCount];
    memset(messages, 0, sizeof messages);
    for (uint32 i = 0; i < kBatchCount; ++i) {
        vectors[i] = {mpBatch[i].data, kBatchSlotSize};
        messages[i].msg_hdr.msg_name = mpBatch[i].from;
        messages[i].msg_hdr.msg_namelen = sizeof mpBatch[i].from;
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    int n;
    do {
        n = recvmmsg(mSocket, messages, kBatchCount, MSG_DONTWAIT, nullptr);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        mBatchNext = mBatchCount = 0;
        return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK ? kRecvNothing : kRecvError;
    }
    for (int i = 0; i < n; ++i) {
        BatchSlot& slot = mpBatch[i];
        slot.length = messages[i].msg_len;
        slot.truncated = (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
        // A sender name longer than the slot's room is refused when handed out.
        const socklen_t fromLength = messages[i].msg_hdr.msg_namelen;
        slot.fromLength = fromLength > sizeof slot.from ? 0xFF : (uint8)fromLength;
    }
    mBatchNext = 0;
    mBatchCount = (uint32)n;
    return kRecvDatagram;
}

int UdpTransport::RecvDirect(uint8* buffer, size_t capacity, size_t& outLen, Endpoint& outFrom) {
    alignas(sockaddr_storage) uint8 from[128] = {};
    iovec iov{buffer, capacity};
    msghdr msg{};
    msg.msg_name = from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const ssize_t n = recvmsg(mSocket, &msg, 0);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? kRecvNothing : kRecvError;
    outLen = (size_t)n;
    if (msg.msg_flags & MSG_TRUNC)
        mbTruncated = true;
    if (msg.msg_namelen > sizeof outFrom.address)
        return kRecvError;
    memcpy(outFrom.address, from, msg.msg_namelen);
    outFrom.length = (uint8)msg.msg_namelen;
    return kRecvDatagram;
}

void UdpTransport::Close() {
    if (mSocket != -1)
        close(mSocket);
    mSocket = -1;
    mBatchNext = mBatchCount = 0;
    mBoundPort = 0;
}

bool UdpTransport::ConsumeTruncationFlag() {
    const bool was = mbTruncated;
    mbTruncated = false;
    return was;
}

void UdpTransport::SetTestDropRate(float rate, uint32 seed) {
    mTestDropRate = rate < 0.0f ? 0.0f : rate > 1.0f ? 1.0f : rate;
    if (!(mTestDropRate >= 0.0f))  // NaN
        mTestDropRate = 0.0f;
    mDropState = seed ? seed : 1;
}

bool SplitHostPort(const char* text, char (&host)[256], uint16& port) {
    if (!text)
        return false;
    const char* colon = strrchr(text, ':');
    if (!colon)
        return false;
    const size_t hostLength = (size_t)(colon - text);
    if (hostLength == 0 || hostLength > 255)
        return false;
    const char* portText = colon + 1;
    char* end = nullptr;
    errno = 0;
    const long value = strtol(portText, &end, 10);
    if (end == portText || *end || errno || value < 1 || value > 65535)
        return false;
    memcpy(host, text, hostLength);
    host[hostLength] = 0;
    port = (uint16)value;
    return true;
}

bool UdpTransport::Resolve(const char* text, Endpoint& out) {
    char host[256];
    uint16 port = 0;
    if (!SplitHostPort(text, host, port))
        return false;
    char service[8];
    snprintf(service, sizeof service, "%u", (unsigned)port);

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, service, &hints, &list) != 0 || !list)
        return false;
    bool found = false;
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || !ai->ai_addr || ai->ai_addrlen > sizeof out.address)
            continue;
        // Only family, port and address: the bytes equal those the system reports for a
        // received datagram from the same place.
        sockaddr_in sin{};
        memcpy(&sin, ai->ai_addr, std::min((size_t)ai->ai_addrlen, sizeof sin));
        sockaddr_in clean{};
        clean.sin_family = AF_INET;
        clean.sin_port = sin.sin_port;
        clean.sin_addr = sin.sin_addr;
        out.Clear();
        memcpy(out.address, &clean, sizeof clean);
        out.length = (uint8)sizeof clean;
        found = true;
        break;
    }
    freeaddrinfo(list);
    return found;
}

bool UdpTransport::DiscoverLocalIPv4(char* buffer, size_t size) {
    if (!buffer || size < 16)
        return false;
    buffer[0] = 0;
    if (g_QVCVNetplayLoopbackOnly) {
        snprintf(buffer, size, "127.0.0.1");
        return true;
    }
    // Connecting a datagram socket only picks the route; nothing is sent.
    static const char* const kTargets[] = {"1.1.1.1", "8.8.8.8", "192.0.2.1"};
    for (const char* target : kTargets) {
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        if (s < 0)
            continue;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(53);
        inet_pton(AF_INET, target, &to.sin_addr);
        sockaddr_in local{};
        socklen_t len = sizeof local;
        const bool ok = connect(s, (const sockaddr*)&to, sizeof to) == 0 &&
                        getsockname(s, (sockaddr*)&local, &len) == 0;
        close(s);
        if (ok && IsOfferableIPv4(local.sin_addr.s_addr) && inet_ntop(AF_INET, &local.sin_addr, buffer, (socklen_t)size))
            return true;
        buffer[0] = 0;
    }
    return false;
}

bool UdpTransport::EnumerateLocalIPv4s(std::vector<std::string>& out) {
    out.clear();
    if (g_QVCVNetplayLoopbackOnly) {
        out.push_back("127.0.0.1");
        return true;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (const ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        if ((it->ifa_flags & (IFF_UP | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING))
            continue;
        sockaddr_in sin;
        memcpy(&sin, it->ifa_addr, sizeof sin);
        AppendOfferableIPv4(out, sin.sin_addr.s_addr);
    }
    freeifaddrs(list);
    return !out.empty();
}

}  // namespace QVNetplay
