/*
 * Forwards the settings exchange calls to the shared templates and stores a float as the integer
 * with the same bits. The float template calls back into the two float functions here, so both
 * directions use one encoding.
 */
#include <machine/settingsvalues.h>

float QVSettingsGetFloat(const KQRegistryKey& key, const char* name, float fallback) {
    // The fallback makes the same trip as a stored value: 1.0f goes in as 0x3F800000 and decodes
    // to exactly 1.0f.
    const float v = qvsettingsvalues::BitsFloat((uint32)key.getInt(name, (int)qvsettingsvalues::FloatBits(fallback)));
    // A stored 0x7F800000 decodes to infinity and is replaced; the fallback itself is not tested.
    return std::isfinite(v) ? v : fallback;
}

void QVSettingsSetFloat(KQRegistryKey& key, const char* name, float value) {
    key.setInt(name, (int)qvsettingsvalues::FloatBits(value));
}

void QVSettingsExchangeBool(bool write, KQRegistryKey& key, const char* name, const kqfunction<bool()>& getter,
                            const kqfunction<void(bool)>& setter) {
    qvsettingsvalues::Bool(write, key, name, getter, setter);
}

void QVSettingsExchangeInt32(bool write, KQRegistryKey& key, const char* name, const kqfunction<sint32()>& getter,
                             const kqfunction<void(sint32)>& setter) {
    qvsettingsvalues::Int(write, key, name, getter, setter);
}

void QVSettingsExchangeInt32(bool write, KQRegistryKey& key, const char* name, sint32 count,
                             const kqfunction<sint32()>& getter, const kqfunction<void(sint32)>& setter) {
    // The count limits reading only; writing stores the getter's value untested.
    qvsettingsvalues::Range(write, key, name, count, getter, setter);
}

void QVSettingsExchangeFloat(bool write, KQRegistryKey& key, const char* name, const kqfunction<float()>& getter,
                             const kqfunction<void(float)>& setter) {
    qvsettingsvalues::Float(write, key, name, getter, setter);
}

void QVSettingsExchangeEnumValue(bool write, KQRegistryKey& key, const char* name, const QVEnumLookupTable& table,
                                 const kqfunction<uint32()>& getter, const kqfunction<void(uint32)>& setter) {
    qvsettingsvalues::Enum(write, key, name, table, getter, setter);
}
