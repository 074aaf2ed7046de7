// The socket interfaces every stream, listening and datagram socket is used through, host
// sockets and emulated connections alike, and the address record they share. None of the
// operations waits for the network; a socket reports changes of its state by handing a status
// record to its event function, normally through an asynchronous dispatcher.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>

class IQVAsyncDispatcher;
struct sockaddr;

enum QVSocketAddressType : uint8 {
    kQVSocketAddressType_None = 0,
    kQVSocketAddressType_IPv4 = 1,
    kQVSocketAddressType_IPv6 = 2,
};

// A plain value; zero-initialised it means no address. The datagram rings store it byte for
// byte, so its layout (24 bytes) is fixed.
struct QVSocketAddress {
    QVSocketAddressType mType = kQVSocketAddressType_None;
    uint8 mPad = 0;  // always 0, so that records holding the address compare byte for byte
    uint16 mPort = 0;  // host order; 0 = unspecified
    // IPv4: the first four bytes hold the address as a uint32 in host order; IPv6: the 16
    // bytes in network order.
    union {
        uint32 mIPv4Address;
        uint8 mIPv6Address[16];
    };
    uint32 mIPv6ScopeId = 0;  // interface of a link-local IPv6 address; 0 = none

    QVSocketAddress() : mIPv6Address{} {}

    static QVSocketAddress CreateIPv4(uint32 address, uint16 port);
    static QVSocketAddress CreateIPv6(const uint8 (&address)[16], uint16 port, uint32 scopeId = 0);
    static QVSocketAddress CreateLoopback(QVSocketAddressType type, uint16 port);
    static QVSocketAddress CreateWildcard(QVSocketAddressType type, uint16 port);

    // The IPv4-mapped form ::ffff:a.b.c.d through which a dual-stack socket reaches an IPv4
    // peer.
    static QVSocketAddress CreateIPv4InIPv6(const QVSocketAddress& ipv4);

    // "a.b.c.d[:port]", "[groups[%scope]]" or "[groups[%scope]]:port"; empty for no address.
    KQStringA ToString(bool withPort = true) const;

    // The scope id is not looked at.
    bool IsNonZero() const;
};

static_assert(sizeof(QVSocketAddress) == 24, "datagram records hold the address byte for byte");

enum QVSocketError : uint8 {
    kQVSocketError_None = 0,
    kQVSocketError_Failed = 1,  // any failure of the system or the socket layer
};

struct QVSocketStatus {
    bool mbClosed = false;
    bool mbConnecting = false;
    bool mbCanAccept = false;
    bool mbCanRead = false;
    bool mbCanWrite = false;
    bool mbRemoteClosed = false;
    QVSocketError mError = kQVSocketError_None;  // the first error; never overwritten

    // Closed, or failed and not yet closed: a socket that meets an error reports it first and
    // closed only once its close is complete, neither connecting nor closed in between.
    bool HasFailed() const { return mbClosed || mError != kQVSocketError_None; }
};

using QVSocketEventFn = kqfunction<void(const QVSocketStatus&)>;

class IQVSocket : public IKQRefCount {
public:
    // Replaces the event function; a delivery still waiting in the previous dispatcher is
    // withdrawn. With a null dispatcher the function runs on the thread that saw the change.
    // With callIfReady the function may be called at once, on this thread.
    virtual void SetOnEvent(IQVAsyncDispatcher* dispatcher, QVSocketEventFn fn, bool callIfReady) = 0;
    virtual QVSocketStatus GetSocketStatus() const = 0;
    // Graceful (queued data still goes out) or forced (reset). A graceful close can be made
    // forced, never the reverse.
    virtual void CloseSocket(bool force) = 0;
    // Delivers the current status now.
    virtual void PollSocket() = 0;

protected:
    ~IQVSocket() = default;
};

class IQVStreamSocket : public IQVSocket {
public:
    virtual QVSocketAddress GetLocalAddress() const = 0;
    virtual QVSocketAddress GetRemoteAddress() const = 0;
    // Bytes copied out (0 when nothing waits), -1 when the socket delivers no data.
    virtual sint32 Recv(void* buf, uint32 len) = 0;
    // Bytes taken for sending (0 when the buffer is full), -1 when the socket takes no data.
    virtual sint32 Send(const void* buf, uint32 len) = 0;
    virtual void ShutdownSocket(bool send, bool receive) = 0;

protected:
    ~IQVStreamSocket() = default;
};

class IQVListenSocket : public IQVSocket {
public:
    // The next waiting connection, or null.
    virtual kqrefptr<IQVStreamSocket> Accept() = 0;

protected:
    ~IQVListenSocket() = default;
};

inline constexpr uint32 kQVMaxDatagramSize = 1536;

class IQVDatagramSocket : public IQVSocket {
public:
    // Length of the next datagram, its payload copied to buf; -1 when none waits or the socket
    // is not open. A datagram longer than the capacity is dropped and the next one taken.
    virtual sint32 RecvFrom(QVSocketAddress& sender, void* buf, uint32 capacity) = 0;
    // False for more than kQVMaxDatagramSize bytes or a socket that is not open; true when
    // queued and also when dropped for lack of room (can-write reports room again).
    virtual bool SendTo(const QVSocketAddress& dest, const void* data, uint32 len) = 0;

protected:
    ~IQVDatagramSocket() = default;
};

// Storage for one system socket address made from a QVSocketAddress, passed straight to
// connect, bind and sendto. No address gives a null pointer and length 0.
class QVSocketNativeAddress {
public:
    explicit QVSocketNativeAddress(const QVSocketAddress& address);

    const sockaddr* GetSockAddr() const { return mpAddress; }
    uint32 GetSockAddrLen() const { return mLength; }

private:
    alignas(8) uint8 mStorage[28] = {};  // large enough for a sockaddr_in6
    const sockaddr* mpAddress = nullptr;
    uint32 mLength = 0;
};

// Null or an unknown family gives no address.
QVSocketAddress QVSocketFromNativeAddress(const sockaddr* address);
