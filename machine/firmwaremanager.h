// The catalogue of firmware images: the built-in images (ids 1-20) and the images the user
// registered. It answers which image serves a firmware type and loads an image's bytes. The
// registered images come from a store that the layer keeping them supplies; without one only
// the built-in images exist.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <machine/firmware.h>

struct QVFirmwareInfo {
    uint64 mId = 0;
    uint32 mFlags = 0;
    bool mbVisible = false;
    bool mbAutoselect = false;
    KQStringW mName;
    KQStringW mPath;
    QVFirmwareType mType = kQVFirmwareType_None;
};

// The registered images (ids above $FFFF, bit 63 set) and the default chosen per type.
class IQVFirmwareStore {
public:
    // Every registered image, in ascending id order.
    virtual void GetFirmwareIds(kqfastvector<uint64>& ids) const = 0;
    virtual bool GetFirmwareInfo(uint64 id, QVFirmwareInfo& info) const = 0;
    // The image set as the type's default (a built-in or a registered id), 0 when none.
    virtual uint64 GetDefaultFirmware(QVFirmwareType type) const = 0;
    // As QVFirmwareManager::LoadFirmware for a registered id.
    virtual bool LoadFirmware(uint64 id, void* dst, uint32 offset, uint32 length, bool* changed, uint32* actualLength,
                              kqfastvector<uint8>* vector, const uint8* fill, bool* usable) const = 0;

protected:
    ~IQVFirmwareStore() = default;
};

class QVFirmwareManager {
public:
    QVFirmwareManager() = default;
    QVFirmwareManager(const QVFirmwareManager&) = delete;
    QVFirmwareManager& operator=(const QVFirmwareManager&) = delete;

    // Not owned; null: built-in images only.
    void SetStore(const IQVFirmwareStore* store) { mpStore = store; }

    // False for id 0, id 4, unknown built-in ids and images the store does not know.
    bool GetFirmwareInfo(uint64 id, QVFirmwareInfo& info) const;
    // Built-ins 1-3 and 5-20 in id order, then the registered images in id order.
    void GetFirmwareList(kqvector<QVFirmwareInfo>& list) const;
    uint64 GetDefaultFirmware(QVFirmwareType type) const;
    // The default when it exists, else the first registered image of the type, else (with
    // allowBuiltIn and no default) the first built-in that may be chosen automatically.
    uint64 GetFirmwareOfType(QVFirmwareType type, bool allowBuiltIn) const;
    // GetFirmwareOfType with built-ins, falling back from OS-A to OS-B and from the XEGS and
    // 1200XL kernels to the XL kernel.
    uint64 GetCompatibleFirmware(QVFirmwareType type) const;
    // Built-in ids (up to $FFFF) through QVLoadInternalFirmware, the others through the store.
    // fill: the byte that pads a short image up to length.
    bool LoadFirmware(uint64 id, void* dst, uint32 offset, uint32 length, bool* changed, uint32* actualLength,
                      kqfastvector<uint8>* vector, const uint8* fill, bool* usable) const;

private:
    const IQVFirmwareStore* mpStore = nullptr;
};
