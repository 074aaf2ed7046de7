// Name tables of enumerations that are stored in settings, written into save states or typed
// on the command line. Each enumeration type specialises QVGetEnumLookupTable to return its
// constant table; names convert to values ignoring the case of ASCII letters. Tables are built
// at compile time with QVEnumEntry, which stores the name hash that the parse compares first:
//
//     constexpr QVEnumLookupEntry kModeEntries[] = {QVEnumEntry("fast", 0), QVEnumEntry("slow", 1)};
//     constexpr QVEnumLookupTable kModeTable = QVMakeEnumLookupTable(kModeEntries, 0);
//     template<> const QVEnumLookupTable& QVGetEnumLookupTable<Mode>() { return kModeTable; }
#pragma once

#include <base/string.h>
#include <base/types.h>

struct QVEnumLookupEntry {
    const char* mpName;
    uint32 mValue;
    uint32 mHash;  // QVEnumNameHash of the name
};

struct QVEnumLookupTable {
    const QVEnumLookupEntry* mpEntries;  // in table order; several names may share a value
    size_t mCount;
    uint32 mDefaultValue;  // the value of a failed parse
};

template<class T>
struct QVEnumParseResult {
    bool mValid;
    T mValue;
};

// FNV-1 over the bytes with bit 5 of every byte cleared, so the case of ASCII letters does not
// change the hash.
constexpr uint32 QVEnumNameHash(const char* s, size_t n) {
    uint32 h = 0x811C9DC5;
    for (size_t i = 0; i < n; ++i)
        h = (h * 0x01000193) ^ ((uint32)(unsigned char)s[i] & 0xDF);
    return h;
}

constexpr uint32 QVEnumNameHash(const char* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return QVEnumNameHash(s, n);
}

template<class T>
constexpr QVEnumLookupEntry QVEnumEntry(const char* name, T value) {
    return {name, (uint32)value, QVEnumNameHash(name)};
}

template<size_t N, class T>
constexpr QVEnumLookupTable QVMakeEnumLookupTable(const QVEnumLookupEntry (&entries)[N], T defaultValue) {
    return {entries, N, (uint32)defaultValue};
}

// Specialised by every enumeration type that has a name table.
template<class T>
const QVEnumLookupTable& QVGetEnumLookupTable();

// The name of the first entry with the value; the empty string when no entry has it.
const char* QVEnumToString(const QVEnumLookupTable& table, uint32 value);

// The value of the first entry whose name equals the text ignoring the case of ASCII letters;
// on failure mValid is false and mValue is the table's default. The wide form fails on any
// character above U+00FF.
QVEnumParseResult<uint32> QVParseEnum(const QVEnumLookupTable& table, const KQStringSpanA& text);
QVEnumParseResult<uint32> QVParseEnum(const QVEnumLookupTable& table, const KQStringSpanW& text);

template<class T>
QVEnumParseResult<T> QVParseEnum(const KQStringSpanA& text) {
    const QVEnumParseResult<uint32> r = QVParseEnum(QVGetEnumLookupTable<T>(), text);
    return {r.mValid, (T)r.mValue};
}
