// The "hdtempwritefilter" device: a block device between a hard-disk adapter and a base disk
// (its "Read-only base disk" bus). Reads come from the base disk; writes stay in memory, in
// 512-byte slots of 32 KiB chunks, so the image never changes while the machine sees its own
// writes. The modified sectors travel with save states.
#pragma once

#include <base/hashtable.h>
#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/device.h>
#include <core/deviceblock.h>
#include <core/devicesnapshot.h>
#include <core/serialization.h>

#include <memory>

class QVSaveStateTempWriteFilter final
    : public QVSnapExchangeObject<QVSaveStateTempWriteFilter, "QVSaveStateTempWriteFilter"> {
public:
    template<class T>
    void Exchange(T& rw);
    // Throws QVInvalidSaveStateException unless the buffer holds 512 bytes per sector number
    // (or, without a buffer, there are none).
    void PostDeserialize() override;

    // The sectors' bytes in the order of the list; stored as "modifiedblocks.bin".
    kqrefptr<QVSaveStateMemoryBuffer> mpModifiedBlockStore;
    kqfastvector<uint32> mModifiedBlockLBAs;
};

class QVBlockDeviceTemporaryWriteFilter final : public QVDevice, public IQVBlockDevice, public IQVDeviceSnapshot {
public:
    static constexpr uint32 kSlotsPerChunk = 64;  // 32 KiB of 512-byte sectors

    QVBlockDeviceTemporaryWriteFilter();
    ~QVBlockDeviceTemporaryWriteFilter() override;

    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    void* AsInterface(uint32 id) override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettingsBlurb(KQStringW& text) override;
    void Shutdown() override;

    bool IsReadOnly() const override { return false; }
    uint32 GetSectorCount() const override;
    QVBlockDeviceGeometry GetGeometry() const override;
    uint32 GetSerialNumber() const override;
    void Flush() override {}
    void ReadSectors(void* dst, uint32 lba, uint32 count) override;
    void WriteSectors(const void* src, uint32 lba, uint32 count) override;

    void GetSnapshotStatus(QVSnapshotStatus&) const override {}
    void LoadState(const IQVObjectState* state, QVSnapshotContext& context) override;
    kqrefptr<IQVObjectState> SaveState(QVSnapshotContext& context) const override;

    // Forgets every modified sector and frees the store.
    void Clear();

    uint32 GetModifiedCount() const { return (uint32)mModifiedSectors.size(); }
    uint32 GetSlotCount() const { return mSlotCount; }
    size_t GetChunkCount() const { return mBlockStore.size(); }

private:
    struct Chunk {
        uint8 mBytes[kSlotsPerChunk * 512];
    };

    uint8* Slot(uint32 slot) { return mBlockStore[slot / kSlotsPerChunk]->mBytes + (slot % kSlotsPerChunk) * 512; }
    const uint8* Slot(uint32 slot) const {
        return mBlockStore[slot / kSlotsPerChunk]->mBytes + (slot % kSlotsPerChunk) * 512;
    }
    void SetBaseDisk(IQVBlockDevice* disk);

    uint32 mSlotCount = 0;
    kqvector<std::unique_ptr<Chunk>> mBlockStore;
    kqhashmap<uint32, uint32> mModifiedSectors;
    IQVBlockDevice* mpBaseDisk = nullptr;
    QVDeviceParentSingleChild mSourceBus;
};

bool QVCreateDeviceBlockDevTemporaryWriteFilter(const QVPropertySet& props, IQVDevice** device);
