/*
 * Builds socket addresses, prints them and converts them to and from the system's sockaddr forms.
 * Ports and IPv4 addresses are held in host order and swapped just at the two conversions, while
 * IPv6 bytes stay in network order throughout. The default constructor zeroes the address, and the
 * functions here rely on that for the fields they do not set.
 */
#include <network/socket.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

QVSocketAddress QVSocketAddress::CreateIPv4(uint32 address, uint16 port) {
    QVSocketAddress a;
    a.mType = kQVSocketAddressType_IPv4;
    a.mPort = port;
    a.mIPv4Address = address;
    return a;
}

QVSocketAddress QVSocketAddress::CreateIPv6(const uint8 (&address)[16], uint16 port, uint32 scopeId) {
    QVSocketAddress a;
    a.mType = kQVSocketAddressType_IPv6;
    a.mPort = port;
    memcpy(a.mIPv6Address, address, 16);
    a.mIPv6ScopeId = scopeId;
    return a;
}

QVSocketAddress QVSocketAddress::CreateLoopback(QVSocketAddressType type, uint16 port) {
    if (type == kQVSocketAddressType_IPv4)
        return CreateIPv4(0x7F000001, port);
    QVSocketAddress a = CreateWildcard(type, port);
    if (type == kQVSocketAddressType_IPv6)
        a.mIPv6Address[15] = 1;
    return a;
}

QVSocketAddress QVSocketAddress::CreateWildcard(QVSocketAddressType type, uint16 port) {
    QVSocketAddress a;
    if (type == kQVSocketAddressType_IPv4 || type == kQVSocketAddressType_IPv6) {
        a.mType = type;
        a.mPort = port;
    }
    return a;
}

QVSocketAddress QVSocketAddress::CreateIPv4InIPv6(const QVSocketAddress& ipv4) {
    QVSocketAddress a;
    a.mType = kQVSocketAddressType_IPv6;
    a.mPort = ipv4.mPort;
    a.mIPv6Address[10] = 0xFF;
    a.mIPv6Address[11] = 0xFF;
    const uint32 v = ipv4.mIPv4Address;
    a.mIPv6Address[12] = (uint8)(v >> 24);
    a.mIPv6Address[13] = (uint8)(v >> 16);
    a.mIPv6Address[14] = (uint8)(v >> 8);
    a.mIPv6Address[15] = (uint8)v;
    return a;
}

KQStringA QVSocketAddress::ToString(bool withPort) const {
    KQStringA s;
    if (mType == kQVSocketAddressType_IPv4) {
        const uint32 v = mIPv4Address;
        s.sprintf("%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        if (withPort)
            s.append_sprintf(":%u", (unsigned)mPort);
    } else if (mType == kQVSocketAddressType_IPv6) {
        uint32 groups[8];
        for (int i = 0; i < 8; ++i)
            groups[i] = ((uint32)mIPv6Address[i * 2] << 8) + mIPv6Address[i * 2 + 1];

        // The longest run of two or more zero groups; the first of equal runs wins.
        int runStart = -1;
        // Starting at 1 keeps a single zero group from being shortened. For 2001:db8:0:0:1:0:0:1
        // both runs have length 2, so the first stays and the text is 2001:db8::1:0:0:1.
        int runLen = 1;
        for (int i = 0; i < 8;) {
            if (groups[i]) {
                ++i;
                continue;
            }
            int j = i;
            while (j < 8 && !groups[j])
                ++j;
            if (j - i > runLen) {
                runStart = i;
                runLen = j - i;
            }
            i = j;
        }

        s = "[";
        for (int i = 0; i < 8;) {
            if (i == runStart) {
                s += "::";
                i += runLen;
                continue;
            }
            // No separator is due after the opening bracket or after "::", so seven zero groups
            // and a 1 give [::1].
            const char last = s.back();
            if (last != ':' && last != '[')
                s += ':';
            s.append_sprintf("%x", groups[i]);
            ++i;
        }
        if (mIPv6ScopeId)
            s.append_sprintf("%%%u", mIPv6ScopeId);
        if (withPort)
            s.append_sprintf("]:%u", (unsigned)mPort);
        else
            s += ']';
    }
    return s;
}

bool QVSocketAddress::IsNonZero() const {
    if (mType == kQVSocketAddressType_IPv4)
        return mIPv4Address || mPort;
    if (mType == kQVSocketAddressType_IPv6) {
        if (mPort)
            return true;
        for (uint8 b : mIPv6Address)
            if (b)
                return true;
    }
    return false;
}

// The system structure is built in a local and copied into mStorage as bytes. mpAddress points
// into this same object, so it is valid only while the object lives.
QVSocketNativeAddress::QVSocketNativeAddress(const QVSocketAddress& address) {
    if (address.mType == kQVSocketAddressType_IPv4) {
        sockaddr_in sa;
        memset(&sa, 0, sizeof sa);
        sa.sin_family = AF_INET;
        sa.sin_port = htons(address.mPort);
        sa.sin_addr.s_addr = htonl(address.mIPv4Address);
        static_assert(sizeof sa <= sizeof mStorage);
        memcpy(mStorage, &sa, sizeof sa);
        mLength = sizeof sa;
    } else if (address.mType == kQVSocketAddressType_IPv6) {
        sockaddr_in6 sa;
        memset(&sa, 0, sizeof sa);
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(address.mPort);
        memcpy(&sa.sin6_addr, address.mIPv6Address, 16);
        sa.sin6_scope_id = address.mIPv6ScopeId;
        static_assert(sizeof sa <= sizeof mStorage);
        memcpy(mStorage, &sa, sizeof sa);
        mLength = sizeof sa;
    } else {
        return;
    }
    mpAddress = reinterpret_cast<const sockaddr*>(mStorage);
}

// The family decides how many bytes are read, so the buffer must hold the whole structure of that
// family. Copying into a local makes the alignment of the source irrelevant.
QVSocketAddress QVSocketFromNativeAddress(const sockaddr* address) {
    QVSocketAddress a;
    if (!address)
        return a;
    if (address->sa_family == AF_INET) {
        sockaddr_in sa;
        memcpy(&sa, address, sizeof sa);
        return QVSocketAddress::CreateIPv4(ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port));
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 sa;
        memcpy(&sa, address, sizeof sa);
        uint8 bytes[16];
        memcpy(bytes, &sa.sin6_addr, 16);
        return QVSocketAddress::CreateIPv6(bytes, ntohs(sa.sin6_port), sa.sin6_scope_id);
    }
    return a;
}
