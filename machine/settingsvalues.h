// The value encodings of the settings categories as templates over getter and setter lambdas,
// for the category exchange functions only. Every form takes (write, key, name, ..., get, set):
// writing stores get(); reading hands set() the stored value or the fallback.
#pragma once

#include <base/registry.h>
#include <core/enumtable.h>
#include <machine/settingscategories.h>

#include <cmath>
#include <cstring>

namespace qvsettingsvalues {

inline constexpr int kIntType = 1;

inline uint32 FloatBits(float v) {
    uint32 bits;
    memcpy(&bits, &v, 4);
    return bits;
}

inline float BitsFloat(uint32 bits) {
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

// Fallback given: the value read or the fallback.
template<class Get, class Set>
void BoolOr(bool write, KQRegistryKey& key, const char* name, bool fallback, Get get, Set set) {
    if (write)
        key.setInt(name, get() ? 1 : 0);
    else
        set(key.getBool(name, fallback));
}

// Fallback: the value in hand.
template<class Get, class Set>
void Bool(bool write, KQRegistryKey& key, const char* name, Get get, Set set) {
    BoolOr(write, key, name, write ? false : (bool)get(), get, set);
}

template<class Get, class Set>
void IntOr(bool write, KQRegistryKey& key, const char* name, int fallback, Get get, Set set) {
    if (write)
        key.setInt(name, (int)get());
    else
        set(key.getInt(name, fallback));
}

template<class Get, class Set>
void Int(bool write, KQRegistryKey& key, const char* name, Get get, Set set) {
    IntOr(write, key, name, write ? 0 : (int)get(), get, set);
}

// Reading accepts 0..count-1 only.
template<class Get, class Set>
void RangeOr(bool write, KQRegistryKey& key, const char* name, int count, int fallback, Get get, Set set) {
    if (write)
        key.setInt(name, (int)get());
    else
        set(key.getEnumInt(name, count, fallback));
}

template<class Get, class Set>
void Range(bool write, KQRegistryKey& key, const char* name, int count, Get get, Set set) {
    RangeOr(write, key, name, count, write ? 0 : (int)get(), get, set);
}

template<class Get, class Set>
void FloatOr(bool write, KQRegistryKey& key, const char* name, float fallback, Get get, Set set) {
    if (write)
        QVSettingsSetFloat(key, name, (float)get());
    else
        set(QVSettingsGetFloat(key, name, fallback));
}

template<class Get, class Set>
void Float(bool write, KQRegistryKey& key, const char* name, Get get, Set set) {
    FloatOr(write, key, name, write ? 0.0f : (float)get(), get, set);
}

// A missing or unknown name reads as the table's fallback.
template<class Get, class Set>
void Enum(bool write, KQRegistryKey& key, const char* name, const QVEnumLookupTable& table, Get get, Set set) {
    if (write) {
        key.setString(name, QVEnumToString(table, (uint32)get()));
    } else {
        KQStringA text;
        key.getString(name, text);
        set(QVParseEnum(table, text.span()).mValue);
    }
}

}  // namespace qvsettingsvalues
