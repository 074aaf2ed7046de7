#include <chips/audio/music/stocksamples.h>

#include <chips/audio/audiosampleplayer.h>
#include <core/resources.h>

#include <gtest/gtest.h>

namespace stocksamples_test {

TEST(StockSamples, AllTwelveAreRegistered) {
    QVAudioSamplePool pool;
    QVAudioRegisterStockSamples(pool);
    struct Case {
        QVAudioSampleId mId;
        uint32 mResource;
        uint32 mDivisor;  // bytes per sample: 2, or 4 for a first half
        float mVolume;
    };
    const Case cases[] = {
        {1, 167, 2, 0.05f}, {2, 166, 2, 0.4f}, {3, 168, 2, 0.8f},  {4, 168, 4, 0.8f},
        {5, 201, 2, 0.4f},  {6, 253, 2, 1.0f}, {7, 261, 2, 1.0f},  {8, 264, 2, 0.2f},
        {9, 265, 2, 0.1f},  {10, 266, 2, 0.1f}, {11, 267, 2, 0.2f}, {12, 268, 2, 0.05f},
    };
    for (const Case& c : cases) {
        auto* buf = static_cast<QVAudioSampleBuffer*>(pool.GetStockSample(c.mId));
        ASSERT_NE(buf, nullptr) << c.mId;
        size_t bytes = 0;
        const uint8* data = (const uint8*)QVLockResource(c.mResource, bytes);
        ASSERT_NE(data, nullptr) << c.mResource;
        EXPECT_EQ(buf->mSampleCount, bytes / c.mDivisor) << c.mId;
        EXPECT_FLOAT_EQ(buf->mVolume, c.mVolume / 32767.0f) << c.mId;
        EXPECT_FLOAT_EQ(buf->mRate.mValue, 63920.8f) << c.mId;
        // Not silence: the synthesis reaches near full scale.
        sint16 peak = 0;
        for (size_t i = 0; i + 1 < bytes; i += 2)
            peak = std::max<sint16>(peak, (sint16)std::abs((sint16)(data[i] | data[i + 1] << 8)));
        EXPECT_GT(peak, 20000) << c.mId;
    }
    EXPECT_EQ(pool.GetStockSample(13), nullptr);
}

}  // namespace stocksamples_test
