#include <chips/audio/music/stocksamples.h>

#include <base/exception.h>
#include <base/vector.h>
#include <chips/audio/audiosampleplayer.h>
#include <core/resources.h>

#include <cstring>

namespace stocksamples {

constexpr float kMixingRate = 63920.8f;

struct StockSample {
    QVAudioSampleId mId;
    uint32 mResource;
    bool mbFirstHalf;
    float mVolume;
};

constexpr StockSample kStockSamples[] = {
    {1, 167, false, 0.05f},   // disk spindle, looped by the drives
    {2, 166, false, 0.4f},    // head step
    {3, 168, false, 0.8f},    // head step, second kind
    {4, 168, true, 0.8f},     // short head step: the first half of the second kind
    {5, 201, false, 0.4f},    // head step, third kind
    {6, 253, false, 1.0f},    // console speaker impulse response
    {7, 261, false, 1.0f},    // 1030 modem relay
    {8, 264, false, 0.2f},    // 1029 printer needle
    {9, 265, false, 0.1f},    // 1029 platen
    {10, 266, false, 0.1f},   // 1029 head return
    {11, 267, false, 0.2f},   // 1029 head home
    {12, 268, false, 0.05f},  // 1025 paper feed
};

}  // namespace stocksamples

void QVAudioRegisterStockSamples(QVAudioSamplePool& pool) {
    kqfastvector<sint16> samples;
    for (const stocksamples::StockSample& s : stocksamples::kStockSamples) {
        size_t bytes = 0;
        const uint8* data = (const uint8*)QVLockResource(s.mResource, bytes);
        if (!data)
            throw KQException("The stock sample resource %u is missing.", s.mResource);
        const size_t n = s.mbFirstHalf ? bytes / 4 : bytes / 2;
        samples.resize(n);
        for (size_t i = 0; i < n; ++i)
            samples[i] = (sint16)(data[2 * i] | data[2 * i + 1] << 8);
        pool.RegisterStockSample(s.mId, kqvector_view<const sint16>(samples.data(), n), stocksamples::kMixingRate,
                                 s.mVolume);
    }
}
