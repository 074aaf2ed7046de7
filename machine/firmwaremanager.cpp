#include <machine/firmwaremanager.h>

#include <base/text.h>

namespace {

bool IsRegisteredId(uint64 id) { return id > 0xFFFF; }

}  // namespace

bool QVFirmwareManager::GetFirmwareInfo(uint64 id, QVFirmwareInfo& info) const {
    if (IsRegisteredId(id))
        return mpStore && mpStore->GetFirmwareInfo(id, info);

    const QVBuiltInFirmware* fw = QVGetBuiltInFirmware(id);
    if (!fw || id == 4)
        return false;
    info = QVFirmwareInfo();
    info.mId = id;
    info.mType = fw->mType;
    info.mbAutoselect = fw->mbAutoselect;
    info.mbVisible = fw->mbVisible;
    info.mName = KQTextU8ToW(fw->mpName, -1);
    return true;
}

void QVFirmwareManager::GetFirmwareList(kqvector<QVFirmwareInfo>& list) const {
    list.clear();
    for (uint64 id = 1; id <= kQVBuiltInFirmwareCount; ++id) {
        QVFirmwareInfo info;
        if (GetFirmwareInfo(id, info))
            list.push_back(info);
    }
    if (!mpStore)
        return;
    kqfastvector<uint64> ids;
    mpStore->GetFirmwareIds(ids);
    for (uint64 id : ids) {
        QVFirmwareInfo info;
        if (mpStore->GetFirmwareInfo(id, info))
            list.push_back(info);
    }
}

uint64 QVFirmwareManager::GetDefaultFirmware(QVFirmwareType type) const {
    return mpStore ? mpStore->GetDefaultFirmware(type) : 0;
}

uint64 QVFirmwareManager::GetFirmwareOfType(QVFirmwareType type, bool allowBuiltIn) const {
    const uint64 d = GetDefaultFirmware(type);
    kqvector<QVFirmwareInfo> list;
    GetFirmwareList(list);
    if (d) {
        for (const QVFirmwareInfo& info : list) {
            if (info.mId == d)
                return d;
        }
    }
    for (const QVFirmwareInfo& info : list) {
        if (IsRegisteredId(info.mId) && info.mType == type)
            return info.mId;
    }
    if (allowBuiltIn && !d) {
        for (const QVFirmwareInfo& info : list) {
            if (!IsRegisteredId(info.mId) && info.mType == type && info.mbAutoselect)
                return info.mId;
        }
    }
    return d;
}

uint64 QVFirmwareManager::GetCompatibleFirmware(QVFirmwareType type) const {
    const uint64 id = GetFirmwareOfType(type, true);
    if (id)
        return id;
    if (type == kQVFirmwareType_Kernel800_OSA)
        return GetFirmwareOfType(kQVFirmwareType_Kernel800_OSB, true);
    if (type == kQVFirmwareType_KernelXEGS || type == kQVFirmwareType_Kernel1200XL)
        return GetFirmwareOfType(kQVFirmwareType_KernelXL, true);
    return 0;
}

bool QVFirmwareManager::LoadFirmware(uint64 id, void* dst, uint32 offset, uint32 length, bool* changed,
                                     uint32* actualLength, kqfastvector<uint8>* vector, const uint8* fill,
                                     bool* usable) const {
    if (!IsRegisteredId(id))
        return QVLoadInternalFirmware(id, dst, offset, length, changed, actualLength, vector, usable);
    if (usable)
        *usable = false;
    return mpStore && mpStore->LoadFirmware(id, dst, offset, length, changed, actualLength, vector, fill, usable);
}
