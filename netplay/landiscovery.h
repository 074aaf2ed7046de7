// LAN discovery: hosts that want to be found broadcast a fixed 180-byte advert ("QNLD") once a
// second on a UDP port, and every instance listening there collects the adverts it hears with
// the sender's address. One broadcast-capable non-blocking socket, driven by polling. The
// advert's numbers and texts are carried as the caller sets them.
#pragma once

#include <base/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace QVNetplay {

inline constexpr size_t kLanAdSize = 180;
inline constexpr size_t kLanAdFirstTextMax = 63;
inline constexpr size_t kLanAdSecondTextMax = 31;
inline constexpr size_t kLanAdThirdTextSize = 32;
// Datagrams read per Poll at most, so that a flood cannot hold the polling thread.
inline constexpr int kLanMaxDatagramsPerPoll = 64;

struct LanAd {
    uint16 words[2] = {};  // the second is non-zero in every valid advert
    uint8 bytes[4] = {};
    uint64 values[3] = {};
    std::string firstText;   // at most 63 bytes on the wire
    std::string secondText;  // at most 31
    std::string thirdText;   // at most 32, no length byte
    std::string senderAddress;  // dotted IPv4 of the sender; set on receipt, never sent
};

// 180 bytes into `buffer`, or 0 when it is null or smaller.
size_t EncodeLanAd(const LanAd& ad, uint8* buffer, size_t capacity);
// False with `ad` untouched for a null, short or foreign datagram; otherwise fills every wire
// field (the sender address stays) and returns whether the second 16-bit value is non-zero.
bool DecodeLanAd(const uint8* data, size_t length, LanAd& ad);

// Test setting: the address adverts go to in place of 255.255.255.255 (network order; 0 keeps
// the broadcast address).
void SetLanTestBroadcastAddress(uint32 addressNetworkOrder);

class LanDiscovery {
public:
    LanDiscovery() = default;
    ~LanDiscovery();
    LanDiscovery(const LanDiscovery&) = delete;
    LanDiscovery& operator=(const LanDiscovery&) = delete;

    bool Begin(uint16 port);
    // The advert to send; the next Poll sends it at once, then once per second.
    void Advertise(const LanAd& ad);
    void StopAdvertising();
    void Stop();
    // Sends the own advert when due and appends the adverts heard since the last poll.
    void Poll(uint64 nowMs, std::vector<LanAd>& heard);

    bool IsRunning() const { return mSocket != -1; }
    bool IsAdvertising() const { return mAdvertising; }
    uint16 Port() const { return mPort; }
    const std::string& LastError() const { return mLastError; }

private:
    bool IsOwnEcho(const LanAd& ad) const;

    int mSocket = -1;
    uint16 mPort = 0;
    bool mAdvertising = false;
    LanAd mOwnAd;
    uint64 mLastAdMs = 0;
    std::string mLastError;
};

}  // namespace QVNetplay
