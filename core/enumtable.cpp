#include <core/enumtable.h>

#include <cctype>
#include <cstring>

const char* QVEnumToString(const QVEnumLookupTable& table, uint32 value) {
    for (size_t i = 0; i < table.mCount; ++i) {
        if (table.mpEntries[i].mValue == value)
            return table.mpEntries[i].mpName;
    }
    return "";
}

QVEnumParseResult<uint32> QVParseEnum(const QVEnumLookupTable& table, const KQStringSpanA& text) {
    const size_t len = text.size();
    const uint32 hash = QVEnumNameHash(text.data(), len);

    for (size_t i = 0; i < table.mCount; ++i) {
        const QVEnumLookupEntry& e = table.mpEntries[i];
        if (e.mHash != hash || strlen(e.mpName) != len)
            continue;

        size_t j = 0;
        while (j < len && tolower((unsigned char)text[j]) == tolower((unsigned char)e.mpName[j]))
            ++j;

        if (j == len)
            return {true, e.mValue};
    }

    return {false, table.mDefaultValue};
}

QVEnumParseResult<uint32> QVParseEnum(const QVEnumLookupTable& table, const KQStringSpanW& text) {
    const size_t len = text.size();

    uint32 hash = 0x811C9DC5;
    for (size_t i = 0; i < len; ++i) {
        const uint32 c = (uint32)text[i];
        if (c > 0xFF)
            return {false, table.mDefaultValue};
        hash = (hash * 0x01000193) ^ (c & 0xDF);
    }

    for (size_t i = 0; i < table.mCount; ++i) {
        const QVEnumLookupEntry& e = table.mpEntries[i];
        if (e.mHash != hash || strlen(e.mpName) != len)
            continue;

        size_t j = 0;
        for (; j < len; ++j) {
            const uint32 c = (uint32)text[j];
            const uint32 n = (unsigned char)e.mpName[j];
            const bool letter = (c | 0x20) - 'a' < 26;
            if (letter ? (c | 0x20) != (n | 0x20) : c != n)
                break;
        }

        if (j == len)
            return {true, e.mValue};
    }

    return {false, table.mDefaultValue};
}
