// The settings of the full-emulation disk drives: one key table per drive kind. Every key is
// always reported; a missing or unreadable value takes the key's default, an out-of-range
// number is masked or limited to the key's range.
#include <devices/drives/chips/diskdrivefull.h>

#include <core/enumtable.h>

#include <cmath>
#include <iterator>

namespace diskdrivefull {

enum class KeyType : uint8 { Bool, Number, Bits, Rate, Signal1, Signal2 };

struct Key {
    const char* mpName;
    KeyType mType;
    uint32 mDefault;
    uint32 mMax;   // Number: the largest value (larger ones are limited to it); Bits: the mask
    uint32 mStep;  // Number: values are rounded down to a multiple of this
};

// Drive types and versions are numbers whose meaning belongs to the drive's emulation.
constexpr uint32 kAnyNumber = 0xFFFFFFFF;

// Serial port lines of the ATR8000 that its two configurable inputs can follow.
constexpr QVEnumLookupEntry kSignal1Entries[] = {QVEnumEntry("rts", 0), QVEnumEntry("dtr", 1)};
constexpr QVEnumLookupTable kSignal1Table = QVMakeEnumLookupTable(kSignal1Entries, 0);
constexpr QVEnumLookupEntry kSignal2Entries[] = {QVEnumEntry("cts", 0), QVEnumEntry("dsr", 1), QVEnumEntry("cd", 2),
                                                 QVEnumEntry("srts", 3)};
constexpr QVEnumLookupTable kSignal2Table = QVMakeEnumLookupTable(kSignal2Entries, 0);

// The drive number of a standard drive covers D1: to D8:.
constexpr Key kStandardKeys[] = {{"id", KeyType::Number, 0, 7, 1}};
constexpr Key kHappy810Keys[] = {
    {"id", KeyType::Number, 0, 7, 1},
    {"autospeed", KeyType::Bool, 0, 1, 1},
    {"autospeedrate", KeyType::Rate, 0, 0, 0},
};
constexpr Key kDrive815Keys[] = {
    {"id", KeyType::Number, 0, 6, 2},
    {"accurate_invert", KeyType::Bool, 0, 1, 1},
};
constexpr Key kATR8000Keys[] = {
    {"drivetype0", KeyType::Number, 0, kAnyNumber, 1}, {"drivetype1", KeyType::Number, 0, kAnyNumber, 1},
    {"drivetype2", KeyType::Number, 0, kAnyNumber, 1}, {"drivetype3", KeyType::Number, 0, kAnyNumber, 1},
    {"signal1", KeyType::Signal1, 0, 0, 0},     {"signal2", KeyType::Signal2, 0, 0, 0},
};
constexpr Key kPercomKeys[] = {
    {"id", KeyType::Number, 0, 7, 1},          {"use1795", KeyType::Bool, 0, 1, 1},
    {"ddcapable", KeyType::Bool, 0, 1, 1},     {"drivetype0", KeyType::Number, 0, kAnyNumber, 1},
    {"drivetype1", KeyType::Number, 0, kAnyNumber, 1}, {"drivetype2", KeyType::Number, 0, kAnyNumber, 1},
    {"drivetype3", KeyType::Number, 0, kAnyNumber, 1},
};
constexpr Key kAMDCKeys[] = {
    {"switches", KeyType::Bits, 0, 0x1FF, 1},
    {"drive2", KeyType::Bool, 0, 1, 1},
    {"extdrive0", KeyType::Number, 0, 2, 1},
    {"extdrive1", KeyType::Number, 0, 2, 1},
};
constexpr Key kKarinMaxiDriveKeys[] = {
    {"hwversion", KeyType::Number, 0, kAnyNumber, 1}, {"drivetype1", KeyType::Number, 0, kAnyNumber, 1},
    {"drivetype2", KeyType::Number, 0, kAnyNumber, 1}, {"sw1", KeyType::Bool, 0, 1, 1},
    {"sw2", KeyType::Bool, 0, 1, 1},           {"sw3", KeyType::Bool, 0, 1, 1},
    {"sw4", KeyType::Bool, 0, 1, 1},
};

struct KeyList {
    const Key* mpKeys;
    size_t mCount;
};

template<size_t N>
constexpr KeyList MakeKeyList(const Key (&keys)[N]) {
    return {keys, N};
}

KeyList KeysOf(QVDiskDriveFullKind kind) {
    switch (kind) {
        case QVDiskDriveFullKind::Happy810:
            return MakeKeyList(kHappy810Keys);
        case QVDiskDriveFullKind::Drive815:
            return MakeKeyList(kDrive815Keys);
        case QVDiskDriveFullKind::ATR8000:
            return MakeKeyList(kATR8000Keys);
        case QVDiskDriveFullKind::Percom:
            return MakeKeyList(kPercomKeys);
        case QVDiskDriveFullKind::AMDC:
            return MakeKeyList(kAMDCKeys);
        case QVDiskDriveFullKind::KarinMaxiDrive:
            return MakeKeyList(kKarinMaxiDriveKeys);
        case QVDiskDriveFullKind::Standard:
        default:
            return MakeKeyList(kStandardKeys);
    }
}

// The Happy 810's automatic speed adjustment aims at the 810's nominal 288 rpm unless told
// otherwise; a rate that is not a positive finite number falls back to it.
constexpr float kDefaultAutoSpeedRate = 288.0f;

void StoreKey(const Key& key, const QVPropertySet* in, QVPropertySet& out) {
    switch (key.mType) {
        case KeyType::Bool: {
            bool v = key.mDefault != 0;
            if (in)
                in->TryGetBool(key.mpName, v);
            out.SetBool(key.mpName, v);
            break;
        }
        case KeyType::Number: {
            uint32 v = key.mDefault;
            if (in && !in->TryGetUint32(key.mpName, v))
                v = key.mDefault;
            if (v > key.mMax)
                v = key.mMax;
            v -= v % key.mStep;
            out.SetUint32(key.mpName, v);
            break;
        }
        case KeyType::Bits: {
            uint32 v = key.mDefault;
            if (in && !in->TryGetUint32(key.mpName, v))
                v = key.mDefault;
            out.SetUint32(key.mpName, v & key.mMax);
            break;
        }
        case KeyType::Rate: {
            float v = kDefaultAutoSpeedRate;
            if (in && (!in->TryGetFloat(key.mpName, v) || !std::isfinite(v) || v <= 0.0f))
                v = kDefaultAutoSpeedRate;
            out.SetFloat(key.mpName, v);
            break;
        }
        case KeyType::Signal1:
            out.SetEnum(kSignal1Table, key.mpName, in ? in->GetEnum(kSignal1Table, key.mpName) : 0);
            break;
        case KeyType::Signal2:
            out.SetEnum(kSignal2Table, key.mpName, in ? in->GetEnum(kSignal2Table, key.mpName) : 0);
            break;
    }
}

}  // namespace diskdrivefull

QVDeviceDiskDriveFull::QVDeviceDiskDriveFull(QVDiskDriveFullKind kind, const QVDeviceDefinition* def)
    : mKind(kind), mpDef(def) {
    const diskdrivefull::KeyList keys = diskdrivefull::KeysOf(kind);
    for (size_t i = 0; i < keys.mCount; ++i)
        diskdrivefull::StoreKey(keys.mpKeys[i], nullptr, mSettings);
}

void QVDeviceDiskDriveFull::GetSettings(QVPropertySet& settings) {
    const diskdrivefull::KeyList keys = diskdrivefull::KeysOf(mKind);
    for (size_t i = 0; i < keys.mCount; ++i)
        diskdrivefull::StoreKey(keys.mpKeys[i], &mSettings, settings);
}

bool QVDeviceDiskDriveFull::SetSettings(const QVPropertySet& settings) {
    QVPropertySet normalized;
    const diskdrivefull::KeyList keys = diskdrivefull::KeysOf(mKind);
    for (size_t i = 0; i < keys.mCount; ++i)
        diskdrivefull::StoreKey(keys.mpKeys[i], &settings, normalized);
    mSettings = normalized;
    NotifyStatusChanged();
    return true;
}
