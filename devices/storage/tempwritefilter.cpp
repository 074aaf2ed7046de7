#include <devices/storage/tempwritefilter.h>

#include <base/string.h>
#include <core/devicedefinitions.h>
#include <core/serializer.h>

#include <cstring>

template<class T>
void QVSaveStateTempWriteFilter::Exchange(T& rw) {
    rw.Transfer("modified_block_store", &mpModifiedBlockStore);
    if constexpr (std::is_same_v<T, QVDeserializer>) {
        const uint32 n = rw.OpenArray("modified_block_lbas");
        mModifiedBlockLBAs.resize(n);
        if (n)
            rw.Transfer(nullptr, mModifiedBlockLBAs.data(), n);
        rw.Close();
    } else {
        rw.Transfer("modified_block_lbas", mModifiedBlockLBAs.data(), mModifiedBlockLBAs.size());
    }
}

template void QVSaveStateTempWriteFilter::Exchange(QVSerializer&);
template void QVSaveStateTempWriteFilter::Exchange(QVDeserializer&);

void QVSaveStateTempWriteFilter::PostDeserialize() {
    const size_t bytes = mpModifiedBlockStore ? mpModifiedBlockStore->GetReadBuffer().size() : 0;
    if (mpModifiedBlockStore ? bytes != (size_t)mModifiedBlockLBAs.size() * 512 : !mModifiedBlockLBAs.empty())
        throw QVInvalidSaveStateException();
}

QVBlockDeviceTemporaryWriteFilter::QVBlockDeviceTemporaryWriteFilter() {
    mSourceBus.Init(IQVBlockDevice::kTypeID, "harddisk", L"Read-only base disk", "source",
                    static_cast<IQVDevice*>(this));
    mSourceBus.SetOnAttach([this] { SetBaseDisk(mSourceBus.GetChildAsInterface<IQVBlockDevice>()); });
    mSourceBus.SetOnDetach([this] { SetBaseDisk(nullptr); });
}

QVBlockDeviceTemporaryWriteFilter::~QVBlockDeviceTemporaryWriteFilter() {
    mSourceBus.Shutdown();
    SetBaseDisk(nullptr);
}

void* QVBlockDeviceTemporaryWriteFilter::AsInterface(uint32 id) {
    switch (id) {
        case IQVDeviceSnapshot::kTypeID:
            return static_cast<IQVDeviceSnapshot*>(this);
        case IQVBlockDevice::kTypeID:
            return static_cast<IQVBlockDevice*>(this);
        case IQVDeviceParent::kTypeID:
            return static_cast<IQVDeviceParent*>(&mSourceBus);
        default:
            return QVDevice::AsInterface(id);
    }
}

void QVBlockDeviceTemporaryWriteFilter::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition("hdtempwritefilter");
}

void QVBlockDeviceTemporaryWriteFilter::GetSettingsBlurb(KQStringW& text) {
    const uint32 n = GetModifiedCount();
    text.sprintf(L"%u dirty sector%ls", n, n == 1 ? L"" : L"s");
}

void QVBlockDeviceTemporaryWriteFilter::Shutdown() {
    mSourceBus.Shutdown();
    SetBaseDisk(nullptr);
    Clear();
}

void QVBlockDeviceTemporaryWriteFilter::SetBaseDisk(IQVBlockDevice* disk) {
    if (disk)
        disk->AddRef();
    if (mpBaseDisk)
        mpBaseDisk->Release();
    mpBaseDisk = disk;
}

uint32 QVBlockDeviceTemporaryWriteFilter::GetSectorCount() const {
    return mpBaseDisk ? mpBaseDisk->GetSectorCount() : 0;
}

QVBlockDeviceGeometry QVBlockDeviceTemporaryWriteFilter::GetGeometry() const {
    return mpBaseDisk ? mpBaseDisk->GetGeometry() : QVBlockDeviceGeometry();
}

uint32 QVBlockDeviceTemporaryWriteFilter::GetSerialNumber() const {
    return mpBaseDisk ? mpBaseDisk->GetSerialNumber() : 0;
}

void QVBlockDeviceTemporaryWriteFilter::ReadSectors(void* dst, uint32 lba, uint32 count) {
    uint8* p = static_cast<uint8*>(dst);
    for (uint32 i = 0; i < count; ++i, p += 512) {
        const auto it = mModifiedSectors.find(lba + i);
        if (it != mModifiedSectors.end())
            memcpy(p, Slot(it->second), 512);
        else if (mpBaseDisk)
            mpBaseDisk->ReadSectors(p, lba + i, 1);
        else
            memset(p, 0, 512);
    }
}

void QVBlockDeviceTemporaryWriteFilter::WriteSectors(const void* src, uint32 lba, uint32 count) {
    const uint8* p = static_cast<const uint8*>(src);
    for (uint32 i = 0; i < count; ++i, p += 512) {
        auto [it, added] = mModifiedSectors.insert(lba + i);
        if (added) {
            if (mSlotCount % kSlotsPerChunk == 0) {
                try {
                    mBlockStore.push_back(std::make_unique<Chunk>());
                } catch (...) {
                    mModifiedSectors.erase(it);
                    throw;
                }
            }
            it->second = mSlotCount++;
        }
        memcpy(Slot(it->second), p, 512);
    }
}

void QVBlockDeviceTemporaryWriteFilter::Clear() {
    mModifiedSectors.clear();
    mBlockStore.clear();
    mSlotCount = 0;
}

kqrefptr<IQVObjectState> QVBlockDeviceTemporaryWriteFilter::SaveState(QVSnapshotContext&) const {
    kqrefptr<QVSaveStateTempWriteFilter> state(new QVSaveStateTempWriteFilter);
    kqrefptr<QVSaveStateMemoryBuffer> buffer(new QVSaveStateMemoryBuffer);
    buffer->mpDirectPackagingPath = L"modifiedblocks.bin";
    kqfastvector<uint8>& bytes = buffer->GetWriteBuffer();
    bytes.resize((size_t)mModifiedSectors.size() * 512);
    state->mModifiedBlockLBAs.reserve(mModifiedSectors.size());
    size_t at = 0;
    for (const auto& [lba, slot] : mModifiedSectors) {
        memcpy(bytes.data() + at, Slot(slot), 512);
        at += 512;
        state->mModifiedBlockLBAs.push_back(lba);
    }
    state->mpModifiedBlockStore = std::move(buffer);
    return state;
}

void QVBlockDeviceTemporaryWriteFilter::LoadState(const IQVObjectState* state, QVSnapshotContext&) {
    const QVSaveStateTempWriteFilter* st = QVCastObjectState<QVSaveStateTempWriteFilter>(state);
    Clear();
    if (!st || !st->mpModifiedBlockStore)
        return;
    const kqfastvector<uint8>& bytes = st->mpModifiedBlockStore->GetReadBuffer();
    if (bytes.size() != (size_t)st->mModifiedBlockLBAs.size() * 512)
        throw QVInvalidSaveStateException();
    for (size_t i = 0; i < st->mModifiedBlockLBAs.size(); ++i)
        WriteSectors(bytes.data() + i * 512, st->mModifiedBlockLBAs[i], 1);
}

bool QVCreateDeviceBlockDevTemporaryWriteFilter(const QVPropertySet& props, IQVDevice** device) {
    auto* filter = new QVBlockDeviceTemporaryWriteFilter;
    filter->AddRef();
    filter->SetSettings(props);
    *device = filter;
    return true;
}
