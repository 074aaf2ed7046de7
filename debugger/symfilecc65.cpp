// The CC65 linker's debug information: one record a line, a keyword, a tab and key=value pairs
// split by commas (quoted values may hold commas). Symbols of absolute and zero-page size and
// the lines of C source (type 1) are taken; a line's spans become address ranges once the whole
// file is read, since records may come in any order. A record with a malformed number is
// skipped.
#include <debugger/symfile.h>
#include <debugger/symbols.h>

#include <base/string.h>
#include <base/text.h>
#include <base/textstream.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

namespace symfilecc65 {

enum Key : uint32 {
    kKeyId,
    kKeyName,
    kKeySize,
    kKeyMtime,
    kKeyMod,
    kKeyStart,
    kKeyAddrSize,
    kKeyType,
    kKeyOName,
    kKeyOOffs,
    kKeySeg,
    kKeyScope,
    kKeyDef,
    kKeyRef,
    kKeyVal,
    kKeyFile,
    kKeyLine,
    kKeySpan,
    kKeyCount
};

constexpr const char* kKeyNames[kKeyCount] = {"id",   "name", "size",  "mtime", "mod", "start",
                                              "addrsize", "type", "oname", "ooffs", "seg", "scope",
                                              "def",  "ref",  "val",   "file",  "line", "span"};

struct Record {
    KQStringSpanA mValues[kKeyCount];
    bool mbPresent[kKeyCount] = {};

    bool Has(std::initializer_list<Key> keys) const {
        for (Key k : keys)
            if (!mbPresent[k])
                return false;
        return true;
    }
};

void ParseRecord(const char* p, Record& rec) {
    for (;;) {
        const char* key = p;
        while (*p && *p != '=' && *p != ',')
            ++p;
        if (*p != '=')
            return;
        const KQStringSpanA name(key, p);
        ++p;

        KQStringSpanA value;
        if (*p == '"') {
            const char* start = ++p;
            const char* close = strchr(start, '"');
            if (!close) {
                p += strlen(p);
            } else {
                value = KQStringSpanA(start, close);
                p = close + 1;
                if (*p == ',')
                    ++p;
            }
        } else {
            const char* start = p;
            while (*p && *p != ',')
                ++p;
            value = KQStringSpanA(start, p);
            if (*p == ',')
                ++p;
        }

        for (uint32 i = 0; i < kKeyCount; ++i) {
            if (name == kKeyNames[i]) {
                rec.mValues[i] = value;
                rec.mbPresent[i] = true;
                break;
            }
        }
        if (!*p)
            return;
    }
}

// A single unsigned decimal number with nothing after it.
bool ParseCount(const KQStringSpanA& s, uint32& value) {
    const KQStringA text(s);
    unsigned v = 0;
    char extra = 0;
    if (sscanf(text.c_str(), "%u%c", &v, &extra) != 1)
        return false;
    value = v;
    return true;
}

// A single C integer literal (decimal, 0x hexadecimal or 0 octal) with nothing after it.
bool ParseInteger(const KQStringSpanA& s, uint32& value) {
    const KQStringA text(s);
    int v = 0;
    char extra = 0;
    if (sscanf(text.c_str(), "%i%c", &v, &extra) != 1)
        return false;
    value = (uint32)v;
    return true;
}

struct Span {
    uint32 mSegment;
    uint32 mStart;
    uint32 mSize;
};

struct LineRecord {
    uint32 mFile;
    uint32 mLine;
    uint32 mSpan;
};

void ReadDbgFile(QVSymbolStore& store, KQTextStream& text) {
    store.Init(0, 0x10000);

    std::unordered_map<uint32, uint32> segments;
    std::unordered_map<uint32, Span> spans;
    std::unordered_map<uint32, uint16> files;
    kqfastvector<LineRecord> lines;

    while (const char* line = text.GetNextLine()) {
        const char* tab = strchr(line, '\t');
        if (!tab)
            continue;
        const KQStringSpanA keyword(line, tab);
        Record rec;
        ParseRecord(tab + 1, rec);
        const auto& v = rec.mValues;

        if (keyword == "seg") {
            uint32 id, start;
            if (rec.Has({kKeyId, kKeyStart, kKeyAddrSize}) && v[kKeyAddrSize] == "absolute" &&
                ParseCount(v[kKeyId], id) && ParseInteger(v[kKeyStart], start))
                segments[id] = start;
        } else if (keyword == "sym") {
            uint32 value, length = 1;
            if (rec.Has({kKeyId, kKeyName, kKeyAddrSize, kKeyVal}) &&
                (v[kKeyAddrSize] == "absolute" || v[kKeyAddrSize] == "zeropage") &&
                ParseInteger(v[kKeyVal], value) && (!rec.mbPresent[kKeySize] || ParseCount(v[kKeySize], length)))
                store.AddSymbol(value, KQStringA(v[kKeyName]).c_str(), length, kQVSymbolAny);
        } else if (keyword == "file") {
            uint32 id;
            if (rec.Has({kKeyId, kKeyName}) && ParseCount(v[kKeyId], id) && !files.count(id))
                files[id] = store.AddFileName(KQTextAToW(v[kKeyName]).c_str());
        } else if (keyword == "line") {
            uint32 id, file, lineNo, type;
            if (!rec.Has({kKeyId, kKeyType, kKeyFile, kKeyLine, kKeySpan}) || !ParseCount(v[kKeyId], id) ||
                !ParseCount(v[kKeyFile], file) || !ParseCount(v[kKeyLine], lineNo) ||
                !ParseCount(v[kKeyType], type) || type != 1)
                continue;
            // "span=3+7": every part that is a number.
            const KQStringSpanA list = v[kKeySpan];
            for (const char* p = list.begin();;) {
                const char* q = p;
                while (q != list.end() && *q != '+')
                    ++q;
                uint32 span;
                if (ParseCount(KQStringSpanA(p, q), span))
                    lines.push_back({file, lineNo, span});
                if (q == list.end())
                    break;
                p = q + 1;
            }
        } else if (keyword == "span") {
            uint32 id, size, start, seg;
            if (rec.Has({kKeyId, kKeySize, kKeyStart, kKeySeg}) && ParseCount(v[kKeyId], id) &&
                ParseCount(v[kKeySize], size) && ParseCount(v[kKeyStart], start) && ParseCount(v[kKeySeg], seg))
                spans[id] = {seg, start, size};
        }
    }

    for (const LineRecord& l : lines) {
        const auto file = files.find(l.mFile);
        const auto span = spans.find(l.mSpan);
        if (file == files.end() || span == spans.end())
            continue;
        const auto seg = segments.find(span->second.mSegment);
        if (seg == segments.end())
            continue;
        store.AddSourceLine(file->second, (uint16)l.mLine, seg->second + span->second.mStart, span->second.mSize);
    }
}

}  // namespace symfilecc65

void QVLoadSymbolsFromCC65DbgFile(QVSymbolStore& store, KQTextStream& text) {
    symfilecc65::ReadDbgFile(store, text);
}
