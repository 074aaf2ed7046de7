// Test support for the storage tests: a block device in memory with the knobs the drives
// react to, and a clock that the tests move by hand.
#pragma once

#include <base/exception.h>
#include <base/types.h>
#include <core/deviceblock.h>
#include <core/scheduler.h>

#include <cstring>
#include <thread>
#include <vector>

namespace storagebench {

class MemoryDisk final : public kqrefcounted<IQVBlockDevice> {
public:
    explicit MemoryDisk(uint32 sectors, QVBlockDeviceGeometry geometry = {}) : mGeometry(geometry) {
        mData.resize((size_t)sectors * 512);
        for (size_t i = 0; i < mData.size(); ++i)
            mData[i] = (uint8)(i / 512 * 7 + i * 13);
        mSectors = sectors;
    }
    // Reports a size without holding it: sectors beyond the stored ones read as zeros.
    void SetReportedSectors(uint32 sectors) { mSectors = sectors; }

    void* AsInterface(uint32 id) override { return id == kTypeID ? static_cast<IQVBlockDevice*>(this) : nullptr; }
    bool IsReadOnly() const override { return mbReadOnly; }
    uint32 GetSectorCount() const override { return mSectors; }
    QVBlockDeviceGeometry GetGeometry() const override { return mGeometry; }
    uint32 GetSerialNumber() const override { return 1234567u; }
    void Flush() override {
        ++mFlushes;
        mFlushThread = std::this_thread::get_id();
    }
    void ReadSectors(void* dst, uint32 lba, uint32 count) override {
        ++mReads;
        if (mbFail)
            throw KQException("simulated read failure");
        for (uint32 i = 0; i < count; ++i) {
            const size_t at = (size_t)(lba + i) * 512;
            if (at < mData.size())
                memcpy((uint8*)dst + i * 512, &mData[at], 512);
            else
                memset((uint8*)dst + i * 512, 0, 512);
        }
    }
    void WriteSectors(const void* src, uint32 lba, uint32 count) override {
        ++mWrites;
        if (mbFail)
            throw KQException("simulated write failure");
        for (uint32 i = 0; i < count; ++i) {
            const size_t at = (size_t)(lba + i) * 512;
            if (at < mData.size())
                memcpy(&mData[at], (const uint8*)src + i * 512, 512);
        }
    }

    const uint8* Sector(uint32 lba) const { return &mData[(size_t)lba * 512]; }

    std::vector<uint8> mData;
    uint32 mSectors = 0;
    QVBlockDeviceGeometry mGeometry;
    bool mbReadOnly = false;
    bool mbFail = false;
    int mReads = 0, mWrites = 0, mFlushes = 0;
    std::thread::id mFlushThread;
};

// Moves the scheduler's clock on by ticks, firing events on the way.
inline void AdvanceClock(QVScheduler& s, uint32 ticks) {
    while (ticks) {
        const uint32 step = std::min<uint32>(ticks, s.GetTicksToNextEvent());
        if (!step) {
            s.ProcessNextEvent();
            continue;
        }
        s.mCountdown += (sint32)step;
        ticks -= step;
        if (s.mCountdown >= 0)
            s.ProcessNextEvent();
    }
}

}  // namespace storagebench
