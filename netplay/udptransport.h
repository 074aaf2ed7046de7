// The datagram layer under online play: the transport interface the session polls, its IPv4 UDP
// implementation (one non-blocking socket), the endpoint value and the look-ups of the machine's
// own IPv4 addresses.
#pragma once

#include <base/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class QVConfigVarBool;

namespace QVNetplay {

// A socket address exactly as the system produced or accepts it; length 0 is empty. Every path
// that fills one clears all 32 bytes first, so equal addresses give byte-equal endpoints.
struct Endpoint {
    uint8 address[32] = {};
    uint8 length = 0;

    void Clear();
    bool Equals(const Endpoint& other) const;
    // "a.b.c.d:port", or "<invalid>" for anything shorter than an IPv4 socket address; cut to
    // size - 1 characters. Returns the characters written.
    size_t Format(char* buffer, size_t size) const;
};

enum RecvResult : int { kRecvDatagram = 0, kRecvNothing = 1, kRecvError = 2 };

class INetTransport {
public:
    virtual ~INetTransport() = default;
    virtual bool Listen(uint16 port) = 0;
    virtual bool IsOpen() const = 0;
    virtual uint16 BoundPort() const = 0;
    virtual bool SendTo(const uint8* data, size_t len, const Endpoint& to) = 0;
    // One datagram: kRecvDatagram (0), kRecvNothing (1) or kRecvError (2).
    virtual int RecvFrom(uint8* buffer, size_t capacity, size_t& outLen, Endpoint& outFrom) = 0;
    virtual void Close() = 0;
    // True when traffic goes only through a relay.
    virtual bool IsRelayOnly() const = 0;
    // True when the transport has failed for good; FailureReason() says why.
    virtual bool HasFailed() const = 0;
    virtual const char* FailureReason() const { return ""; }
    // Whether a datagram arrived cut short since the last call; clears the flag.
    virtual bool ConsumeTruncationFlag() = 0;
};

class UdpTransport final : public INetTransport {
public:
    UdpTransport() = default;
    ~UdpTransport() override;
    UdpTransport(const UdpTransport&) = delete;
    UdpTransport& operator=(const UdpTransport&) = delete;

    bool Listen(uint16 port) override;
    bool IsOpen() const override { return mSocket != -1; }
    uint16 BoundPort() const override { return mBoundPort; }
    bool SendTo(const uint8* data, size_t len, const Endpoint& to) override;
    int RecvFrom(uint8* buffer, size_t capacity, size_t& outLen, Endpoint& outFrom) override;
    void Close() override;
    bool IsRelayOnly() const override { return false; }
    bool HasFailed() const override { return false; }
    bool ConsumeTruncationFlag() override;

    // Test hook: drops outgoing datagrams at this rate (clamped to [0, 1]) by a xorshift
    // generator started from `seed` (0 taken as 1). Survives Close and Listen.
    void SetTestDropRate(float rate, uint32 seed);
    uint32 TestDropState() const { return mDropState; }

    // "host:port", split at the last ':'; host 1-255 bytes, port 1-65535. `out` is untouched on
    // failure.
    static bool Resolve(const char* text, Endpoint& out);
    // The address outbound traffic leaves by, as dotted text; needs 16 bytes of buffer.
    static bool DiscoverLocalIPv4(char* buffer, size_t size);
    // The addresses of the interfaces that are up and running, in the system's order.
    static bool EnumerateLocalIPv4s(std::vector<std::string>& out);

private:
    // Datagrams are taken from the socket a batch at a time (one recvmmsg call for up to
    // kBatchCount of them) and handed out one per RecvFrom; a caller whose buffer is larger than
    // a batch slot reads the socket directly.
    static constexpr uint32 kBatchCount = 16;
    static constexpr uint32 kBatchSlotSize = 2048;
    struct BatchSlot {
        uint8 data[kBatchSlotSize];
        uint8 from[128];
        uint32 length;
        uint8 fromLength;
        bool truncated;
    };
    int RecvDirect(uint8* buffer, size_t capacity, size_t& outLen, Endpoint& outFrom);
    int FillBatch();

    int mSocket = -1;
    uint16 mBoundPort = 0;
    float mTestDropRate = 0.0f;
    uint32 mDropState = 1;
    bool mbTruncated = false;
    std::unique_ptr<BatchSlot[]> mpBatch;
    uint32 mBatchNext = 0;
    uint32 mBatchCount = 0;
};

// The host and port of "host:port", split at the last ':': false unless the host has 1-255 bytes
// and the port is decimal (strtol) in 1-65535; `host` is written only on success.
bool SplitHostPort(const char* text, char (&host)[256], uint16& port);

// Whether an IPv4 address (network byte order) is one a peer could reach: not 0.0.0.0, not
// loopback (127/8), not link-local (169.254/16).
bool IsOfferableIPv4(uint32 addressNetworkOrder);
// Appends the address as dotted text when it is offerable and not yet listed.
void AppendOfferableIPv4(std::vector<std::string>& list, uint32 addressNetworkOrder);

}  // namespace QVNetplay

// Test setting: the local address look-ups report 127.0.0.1 alone, so that tests never offer or
// probe another address.
extern QVConfigVarBool g_QVCVNetplayLoopbackOnly;
