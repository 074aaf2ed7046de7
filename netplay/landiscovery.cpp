#include <netplay/landiscovery.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace QVNetplay {

namespace {

std::atomic<uint32> sLanTestBroadcast{0};

void PutLe(uint8* p, uint64 v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = (uint8)(v >> (8 * i));
}

uint64 GetLe(const uint8* p, int bytes) {
    uint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// A length byte capped at `max`, further cut at the first zero byte.
std::string ReadCountedText(const uint8* field, uint8 length, size_t max) {
    size_t n = length > max ? max : length;
    const void* zero = memchr(field, 0, n);
    if (zero)
        n = (size_t)((const uint8*)zero - field);
    return std::string((const char*)field, n);
}

}  // namespace

size_t EncodeLanAd(const LanAd& ad, uint8* buffer, size_t capacity) {
    if (!buffer || capacity < kLanAdSize)
        return 0;
    memset(buffer, 0, kLanAdSize);
    memcpy(buffer, "QNLD", 4);
    PutLe(buffer + 4, ad.words[0], 2);
    PutLe(buffer + 6, ad.words[1], 2);
    memcpy(buffer + 8, ad.bytes, 4);
    PutLe(buffer + 12, ad.values[0], 8);
    PutLe(buffer + 20, ad.values[1], 8);
    PutLe(buffer + 28, ad.values[2], 8);
    const size_t first = ad.firstText.size() < kLanAdFirstTextMax ? ad.firstText.size() : kLanAdFirstTextMax;
    buffer[36] = (uint8)first;
    memcpy(buffer + 37, ad.firstText.data(), first);
    const size_t second = ad.secondText.size() < kLanAdSecondTextMax ? ad.secondText.size() : kLanAdSecondTextMax;
    buffer[100] = (uint8)second;
    memcpy(buffer + 101, ad.secondText.data(), second);
    const size_t third = ad.thirdText.size() < kLanAdThirdTextSize ? ad.thirdText.size() : kLanAdThirdTextSize;
    memcpy(buffer + 132, ad.thirdText.data(), third);
    return kLanAdSize;
}

bool DecodeLanAd(const uint8* data, size_t length, LanAd& ad) {
    if (!data || length < kLanAdSize || memcmp(data, "QNLD", 4) != 0)
        return false;
    ad.words[0] = (uint16)GetLe(data + 4, 2);
    ad.words[1] = (uint16)GetLe(data + 6, 2);
    memcpy(ad.bytes, data + 8, 4);
    ad.values[0] = GetLe(data + 12, 8);
    ad.values[1] = GetLe(data + 20, 8);
    ad.values[2] = GetLe(data + 28, 8);
    ad.firstText = ReadCountedText(data + 37, data[36], kLanAdFirstTextMax);
    ad.secondText = ReadCountedText(data + 101, data[100], kLanAdSecondTextMax);
    size_t third = kLanAdThirdTextSize;
    while (third > 0 && data[132 + third - 1] == 0)
        --third;
    ad.thirdText.assign((const char*)data + 132, third);
    return ad.words[1] != 0;
}

void SetLanTestBroadcastAddress(uint32 addressNetworkOrder) {
    sLanTestBroadcast = addressNetworkOrder;
}

LanDiscovery::~LanDiscovery() {
    Stop();
}

bool LanDiscovery::Begin(uint16 port) {
    Stop();
    mLastError.clear();
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        mLastError = "socket() failed";
        return false;
    }
    const int one = 1;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    if (bind(s, (const sockaddr*)&a, sizeof a) != 0) {
        const int e = errno;
        close(s);
        char text[64];
        snprintf(text, sizeof text, "bind(%u) failed: %d", (unsigned)port, e);
        mLastError = text;
        return false;
    }
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        close(s);
        mLastError = "set-nonblocking failed";
        return false;
    }
    mSocket = s;
    mPort = port;
    return true;
}

void LanDiscovery::Advertise(const LanAd& ad) {
    mOwnAd = ad;
    mAdvertising = true;
    mLastAdMs = 0;
}

void LanDiscovery::StopAdvertising() {
    mAdvertising = false;
}

void LanDiscovery::Stop() {
    if (mSocket != -1) {
        close(mSocket);
        mSocket = -1;
    }
    mAdvertising = false;
    mPort = 0;
    mLastAdMs = 0;
}

bool LanDiscovery::IsOwnEcho(const LanAd& ad) const {
    return ad.words[1] == mOwnAd.words[1] && ad.values[0] == mOwnAd.values[0] && ad.firstText == mOwnAd.firstText &&
           ad.secondText == mOwnAd.secondText;
}

void LanDiscovery::Poll(uint64 nowMs, std::vector<LanAd>& heard) {
    if (mSocket == -1)
        return;
    if (mAdvertising && (mLastAdMs == 0 || nowMs - mLastAdMs >= 1000)) {
        uint8 wire[kLanAdSize];
        EncodeLanAd(mOwnAd, wire, sizeof wire);
        const uint32 test = sLanTestBroadcast.load();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = test ? test : htonl(INADDR_BROADCAST);
        to.sin_port = htons(mPort);
        sendto(mSocket, wire, sizeof wire, 0, (const sockaddr*)&to, sizeof to);
        mLastAdMs = nowMs ? nowMs : 1;
    }
    for (int i = 0; i < kLanMaxDatagramsPerPoll; ++i) {
        uint8 buffer[kLanAdSize];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(mSocket, buffer, sizeof buffer, 0, (sockaddr*)&from, &fromLength);
        if (n <= 0)
            break;
        LanAd ad;
        if ((size_t)n < kLanAdSize || !DecodeLanAd(buffer, (size_t)n, ad))
            continue;
        if (mAdvertising && IsOwnEcho(ad))
            continue;
        char dotted[INET_ADDRSTRLEN] = "";
        if (fromLength >= sizeof from && from.sin_family == AF_INET)
            inet_ntop(AF_INET, &from.sin_addr, dotted, sizeof dotted);
        ad.senderAddress = dotted;
        heard.push_back(std::move(ad));
    }
}

}  // namespace QVNetplay
