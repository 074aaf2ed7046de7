// Device-server byte streams: arbitrary bytes from a "server" fed into the custom device's
// request loop through an in-memory engine, over a small description with two segments and two
// memory layers. No crash; every malformed request is answered by exactly one Error packet, sent
// once exactly the request's payload has been read (a failing WriteSegmentMemory header takes
// none of its data); an independent walk of the stream below predicts where each one falls.
#include <base/text.h>
#include <core/propertyset.h>
#include <devices/custom/customdevice.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class MemoryEngine final : public kqrefcounted<IQVDeviceCustomNetworkEngine> {
public:
    MemoryEngine(const uint8_t* data, size_t size) : mpData(data), mSize(size) {}

    void Shutdown() override {}
    bool IsConnected() override { return true; }
    bool WaitForFirstConnectionAttempt() override { return true; }
    bool Restore() override { return false; }
    bool Send(const void* data, uint32 length) override {
        mSends.push_back({mPos, std::vector<uint8>((const uint8*)data, (const uint8*)data + length)});
        return true;
    }
    bool Recv(void* data, uint32 length) override {
        if (mSize - mPos < length) {
            mPos = mSize;  // the connection ends here
            return false;
        }
        memcpy(data, mpData + mPos, length);
        mPos += length;
        return true;
    }
    bool SetRecvNotifyEnabled() override { return mPos >= mSize; }

    struct Sent {
        size_t mPos;  // input consumed when it was sent
        std::vector<uint8> mBytes;
    };
    const uint8_t* mpData;
    size_t mSize;
    size_t mPos = 0;
    std::vector<Sent> mSends;
};

const char kDescription[] = R"(Segment a: { size: 300 };
Segment b: { size: 16 };
MemoryLayer l0: { address: $8000, size: 256, segment: { source: a, mode: "r" }, name: "L0" };
MemoryLayer l1: { address: $D600, size: 256, control: [ { address: $D600, mode: "r", data: 1 } ], name: "L1" };
)";

constexpr uint32 kSegSize[2] = {300, 16};

uint32 U32(const uint8_t* p) { return (uint32)p[0] | (uint32)p[1] << 8 | (uint32)p[2] << 16 | (uint32)p[3] << 24; }

bool Range(uint8 seg, uint32 offset, uint32 length) {
    return offset <= kSegSize[seg] && length <= kSegSize[seg] - offset;
}

// Where the device must send an Error packet: the input consumed at that moment.
std::vector<size_t> PredictErrors(const uint8_t* d, size_t n) {
    static constexpr uint8 kPayload[14] = {0, 4, 2, 5, 6, 2, 9, 9, 14, 8, 0, 0, 1, 10};
    std::vector<size_t> errors;
    size_t pos = 0;
    while (pos < n) {
        const uint8 c = d[pos++];
        if (c > 13) {
            errors.push_back(pos);
            continue;
        }
        if (n - pos < kPayload[c])
            break;
        const uint8_t* p = d + pos;
        pos += kPayload[c];
        bool error = false;
        switch (c) {
            case 2: error = p[0] >= 2; break;
            case 3: error = p[0] >= 2 || p[0] == 1; break;  // l1 is no segment layer
            case 4: {
                const uint32 off = U32(p + 2);
                error = p[0] >= 2 || p[1] >= 2 || p[0] == 1 || (off & 0xFF) || off >= kSegSize[p[1]] ||
                        kSegSize[p[1]] - off < 256;
                break;
            }
            case 5: error = p[0] >= 2; break;
            case 6: error = p[0] >= 2 || !Range(p[0], U32(p + 1), U32(p + 5)); break;
            case 7:
                error = p[0] >= 2 || !Range(p[0], U32(p + 1), U32(p + 5));
                if (!error) {
                    if (n - pos < U32(p + 5))
                        return errors;
                    pos += U32(p + 5);
                }
                break;
            case 8: error = p[0] >= 2 || p[5] >= 2 || !Range(p[0], U32(p + 1), U32(p + 10)) || !Range(p[5], U32(p + 6), U32(p + 10)); break;
            case 12: error = p[0] < 2; break;
            case 13: error = p[0] >= 2 || !Range(p[0], U32(p + 1), U32(p + 6)); break;
            default: break;
        }
        if (error)
            errors.push_back(pos);
    }
    return errors;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QVDeviceCustom* device = [] {
        QVPropertySet settings;
        IQVDevice* raw = nullptr;
        QVCreateDeviceCustom(settings, &raw);
        auto* d = static_cast<QVDeviceCustom*>(raw);
        KQStringW error;
        if (!d->LoadFromText(kDescription, sizeof kDescription - 1, error))
            abort();
        return d;
    }();
    // The segments start from the same bytes every run.
    for (QVDeviceCustomSegment* seg : device->GetSegments())
        memset(seg->mpData, 0, seg->mSize);

    kqrefptr<MemoryEngine> engine(new MemoryEngine(data, size));
    device->SetNetworkEngine(engine.get());
    device->ExecuteNetRequests(false);
    device->SetNetworkEngine(nullptr);

    std::vector<size_t> errors;
    for (size_t i = 0; i < engine->mSends.size(); ++i) {
        const MemoryEngine::Sent& s = engine->mSends[i];
        if (s.mBytes.size() != 17 || s.mBytes[0] != 6 || i + 1 >= engine->mSends.size())
            continue;
        const std::vector<uint8>& text = engine->mSends[i + 1].mBytes;
        if (text.size() != U32(s.mBytes.data() + 5) || text.empty())
            continue;
        const bool known = !memcmp(text.data(), "Invalid command received", std::min<size_t>(text.size(), 24)) ||
                           std::string((const char*)text.data(), text.size()).find(": Invalid ") != std::string::npos;
        if (known) {
            errors.push_back(s.mPos);
            ++i;
        }
    }
    if (errors != PredictErrors(data, size))
        abort();
    return 0;
}
