// The exchange functions of the settings categories and the encodings they share. Each
// function either writes its category's current state into the key of the profile that
// supplies it or reads the values back and applies them, visiting one list of values in both
// directions (booleans as integers 0/1, floats as the integer holding their bits, accepted on
// reading only when finite, enumerations with name tables by name; a missing or out-of-range
// value leaves the fallback).
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <core/enumtable.h>

class KQRegistryKey;
struct QVNamedColorParams;

void QVSettingsExchangeHardware(bool write, KQRegistryKey& key);
void QVSettingsExchangeFirmware(bool write, KQRegistryKey& key);
void QVSettingsExchangeAcceleration(bool write, KQRegistryKey& key);
void QVSettingsExchangeDebugging(bool write, KQRegistryKey& key);
void QVSettingsExchangeDevices(bool write, KQRegistryKey& key);
void QVSettingsExchangeStartupConfig(bool write, KQRegistryKey& key);
void QVSettingsExchangeMountedImages(bool write, KQRegistryKey& key);
void QVSettingsExchangeBoot(bool write, KQRegistryKey& key);
void SaveMountedImages(KQRegistryKey& key);
void LoadMountedImages(KQRegistryKey& key);

void QVSettingsExchangeEnvironment(bool write, KQRegistryKey& key);
void QVSettingsExchangeColor(bool write, KQRegistryKey& key);
void QVSettingsExchangeView(bool write, KQRegistryKey& key);
void QVSettingsExchangeInputMaps(bool write, KQRegistryKey& key);
void QVSettingsExchangeInput(bool write, KQRegistryKey& key);
void QVSettingsExchangeSpeed(bool write, KQRegistryKey& key);
void QVSettingsExchangeFullScreen(bool write, KQRegistryKey& key);
void QVSettingsExchangeSound(bool write, KQRegistryKey& key);
void SaveColorParams(KQRegistryKey& key, const QVNamedColorParams& params);
void LoadColorParams(KQRegistryKey& key, QVNamedColorParams& params);

// The float stored as its bits, or the fallback when missing or not finite.
float QVSettingsGetFloat(const KQRegistryKey& key, const char* name, float fallback);
void QVSettingsSetFloat(KQRegistryKey& key, const char* name, float value);

// Writing stores getter(); reading calls setter with the stored value, getter() being the
// fallback (for enumerations the table's fallback).
void QVSettingsExchangeBool(bool write, KQRegistryKey& key, const char* name, const kqfunction<bool()>& getter,
                            const kqfunction<void(bool)>& setter);
void QVSettingsExchangeInt32(bool write, KQRegistryKey& key, const char* name, const kqfunction<sint32()>& getter,
                             const kqfunction<void(sint32)>& setter);
// The same with a range 0..count-1 on reading.
void QVSettingsExchangeInt32(bool write, KQRegistryKey& key, const char* name, sint32 count,
                             const kqfunction<sint32()>& getter, const kqfunction<void(sint32)>& setter);
void QVSettingsExchangeFloat(bool write, KQRegistryKey& key, const char* name, const kqfunction<float()>& getter,
                             const kqfunction<void(float)>& setter);
void QVSettingsExchangeEnumValue(bool write, KQRegistryKey& key, const char* name, const QVEnumLookupTable& table,
                                 const kqfunction<uint32()>& getter, const kqfunction<void(uint32)>& setter);

template<class E>
void QVSettingsExchangeEnum(bool write, KQRegistryKey& key, const char* name, const kqfunction<E()>& getter,
                            const kqfunction<void(E)>& setter) {
    QVSettingsExchangeEnumValue(
        write, key, name, QVGetEnumLookupTable<E>(), [&] { return (uint32)getter(); },
        [&](uint32 v) { setter((E)v); });
}
