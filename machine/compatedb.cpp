// The editable compatibility database: JSON reading and writing, rule display texts, and the
// compiler into the image format of compatdb.h.
#include <machine/compatedb.h>

#include <base/exception.h>
#include <base/file.h>
#include <base/json.h>
#include <base/jsonwriter.h>
#include <base/stream.h>
#include <base/text.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <map>

namespace {

const wchar_t* const kCompatEDBDisplayLabels[kQVCompatRuleTypeCount] = {
    L"Cartridge:[%016llX]", L"Disk:[%016llX]", L"Disk DOS:[%016llX]", L"Exe:[%016llX]",
    L"Cartridge File SHA256", L"Disk File SHA256", L"Disk DOS File SHA256", L"Exe File SHA256",
    L"Tape File SHA256",
};

bool CompatEDBIsSHA256Type(QVCompatRuleType type) {
    return type >= kQVCompatRuleType_CartFileSHA256 && type <= kQVCompatRuleType_TapeFileSHA256;
}

// Eight digest bytes as a number, the first byte most significant.
uint64 CompatEDBWordToBE(uint64 word) { return __builtin_bswap64(word); }

// A structural problem of the file: the caller turns it into the one "not valid" message.
struct CompatEDBFormatError {};

void CompatEDBRequire(bool condition) {
    if (!condition)
        throw CompatEDBFormatError();
}

bool CompatEDBParseValue(QVCompatEDBAliasRule& rule, const wchar_t* text) {
    unsigned long long groups[4] = {};
    wchar_t extra;
    memset(rule.mValue, 0, sizeof rule.mValue);
    if (CompatEDBIsSHA256Type(rule.mRuleType)) {
        if (swscanf(text, L"%16llx%16llx%16llx%16llx%lc", &groups[0], &groups[1], &groups[2], &groups[3], &extra) != 4)
            return false;
        for (int i = 0; i < 4; ++i)
            rule.mValue[i] = CompatEDBWordToBE(groups[i]);
    } else {
        if (swscanf(text, L"%llx%lc", &groups[0], &extra) != 1)
            return false;
        rule.mValue[0] = groups[0];
    }
    return true;
}

KQStringW CompatEDBFormatValue(const QVCompatEDBAliasRule& rule) {
    KQStringW s;
    if (CompatEDBIsSHA256Type(rule.mRuleType)) {
        for (int i = 0; i < 4; ++i)
            s.append_sprintf(L"%016llX", (unsigned long long)CompatEDBWordToBE(rule.mValue[i]));
    } else {
        s.sprintf(L"%llX", (unsigned long long)rule.mValue[0]);
    }
    return s;
}

void CompatEDBReadDocument(const KQJSONDocument& doc, QVCompatEDB& edb) {
    const KQJSONValueRef root = doc.GetRoot();
    CompatEDBRequire(root.IsObject());
    const KQJSONValueRef type = root[".type"];
    CompatEDBRequire(type.IsString() && !wcscmp(type.AsString(), L"compatdb"));

    const KQJSONValueRef tags = root["tags"];
    CompatEDBRequire(tags.IsArray());
    for (const KQJSONValueRef tag : tags.AsArray()) {
        CompatEDBRequire(tag.IsObject());
        const KQJSONValueRef key = tag["key"];
        CompatEDBRequire(key.IsString());
        const wchar_t* keyText = key.AsString();
        for (size_t i = 0; i < key.GetStringLength(); ++i)
            CompatEDBRequire(keyText[i] >= 0x20 && keyText[i] <= 0x7F);
        QVCompatEDBTag def;
        def.mKey = KQTextWToA(keyText, (int)key.GetStringLength());
        CompatEDBRequire(edb.mTagDefs.find(def.mKey) == edb.mTagDefs.end());
        const KQJSONValueRef displayName = tag["displayname"];
        CompatEDBRequire(displayName.IsString());
        def.mDisplayName.assign(displayName.AsString(), displayName.GetStringLength());
        edb.mTagDefs[def.mKey] = def;
    }

    const KQJSONValueRef titles = root["titles"];
    CompatEDBRequire(titles.IsArray());
    for (const KQJSONValueRef title : titles.AsArray()) {
        const KQJSONValueRef name = title["name"];
        CompatEDBRequire(name.IsString());
        QVCompatEDBTitle& t = edb.mTitles.Create();
        t.mName.assign(name.AsString(), name.GetStringLength());

        const KQJSONValueRef aliases = title["aliases"];
        CompatEDBRequire(aliases.IsArray());
        for (const KQJSONValueRef alias : aliases.AsArray()) {
            CompatEDBRequire(alias.IsObject());
            t.mAliases.push_back(QVCompatEDBAlias());
            QVCompatEDBAlias& a = t.mAliases.back();
            const KQJSONValueRef rules = alias["rules"];
            CompatEDBRequire(rules.IsArray());
            for (const KQJSONValueRef rule : rules.AsArray()) {
                QVCompatEDBAliasRule r{};
                const KQJSONValueRef ruleType = rule["type"];
                CompatEDBRequire(ruleType.IsString());
                const KQStringA typeKey = KQTextWToA(ruleType.AsString(), (int)ruleType.GetStringLength());
                uint32 typeIndex = 0;
                while (typeIndex < kQVCompatRuleTypeCount &&
                       strcmp(typeKey.c_str(), QVCompatGetRuleTypeKey((QVCompatRuleType)typeIndex)))
                    ++typeIndex;
                CompatEDBRequire(typeIndex < kQVCompatRuleTypeCount);  // unsupported alias rule type
                r.mRuleType = (QVCompatRuleType)typeIndex;
                const KQJSONValueRef value = rule["value"];
                CompatEDBRequire(value.IsString() && CompatEDBParseValue(r, value.AsString()));
                a.mRules.push_back(r);
            }
        }

        const KQJSONValueRef titleTags = title["tags"];
        CompatEDBRequire(titleTags.IsArray());
        for (const KQJSONValueRef tag : titleTags.AsArray()) {
            CompatEDBRequire(tag.IsString());
            const KQStringA key = KQTextWToA(tag.AsString(), (int)tag.GetStringLength());
            CompatEDBRequire(edb.mTagDefs.find(key) != edb.mTagDefs.end());  // unknown tag
            t.mTags.push_back(key);
        }
    }
}

}  // namespace

// ---- display texts -------------------------------------------------------------------------------

KQStringW QVCompatEDBAliasRule::ToDisplayString() const {
    KQStringW s;
    if (mRuleType >= kQVCompatRuleTypeCount)
        return s;
    if (!CompatEDBIsSHA256Type(mRuleType))
        return s.sprintf(kCompatEDBDisplayLabels[mRuleType], (unsigned long long)mValue[0]);
    s = kCompatEDBDisplayLabels[mRuleType];
    s.append(L": [");
    s.append(CompatEDBFormatValue(*this));
    s.append(L"]");
    return s;
}

KQStringW QVCompatEDBSourcedAliasRule::ToDisplayString() const {
    KQStringW s(L"[");
    s.append(mSource);
    s.append(L"] ");
    s.append(mRule.ToDisplayString());
    return s;
}

// ---- reading and writing ------------------------------------------------------------------------

void QVLoadCompatEDB(const wchar_t* path, QVCompatEDB& edb) {
    KQFile file(path, nsKQFile::kRead | nsKQFile::kOpenExisting);
    const sint64 size = file.size();
    if (size >= 524288001)
        throw KQException("Compatibility database is too large: %llu bytes.", (unsigned long long)size);
    kqblock<char> data((size_t)size);
    file.read(data.data(), (sint32)size);
    file.close();
    QVParseCompatEDB(data.data(), data.size(), path, edb);
}

void QVParseCompatEDB(const void* data, size_t length, const wchar_t* path, QVCompatEDB& edb) {
    KQJSONDocument doc;
    KQJSONReader reader;
    if (!reader.Parse(data, length, doc))
        throw KQException(L"\"%ls\" is not a valid compatibility database.", path);
    edb.mTitles.Clear();
    edb.mTagDefs.clear();
    try {
        CompatEDBReadDocument(doc, edb);
    } catch (const CompatEDBFormatError&) {
        throw KQException(L"\"%ls\" is not a valid compatibility database.", path);
    }
}

void QVSaveCompatEDB(const wchar_t* path, const QVCompatEDB& edb) {
    KQFileStream file(path, nsKQFile::kWrite | nsKQFile::kCreateAlways);
    KQJSONStreamOutputCRLF output(&file);
    KQJSONWriter writer;
    writer.Begin(&output);
    writer.OpenObject();
    writer.WriteMemberName(L".type");
    writer.WriteString(L"compatdb");

    writer.WriteMemberName(L"titles");
    writer.OpenArray();
    for (size_t i = 0; i < edb.mTitles.size(); ++i) {
        const QVCompatEDBTitle& title = edb.mTitles[i];
        writer.OpenObject();
        writer.WriteMemberName(L"name");
        writer.WriteString(title.mName.c_str(), title.mName.size());
        writer.WriteMemberName(L"aliases");
        writer.OpenArray();
        for (const QVCompatEDBAlias& alias : title.mAliases) {
            writer.OpenObject();
            writer.WriteMemberName(L"rules");
            writer.OpenArray();
            for (const QVCompatEDBAliasRule& rule : alias.mRules) {
                writer.OpenObject();
                writer.WriteMemberName(L"type");
                if (const char* key = QVCompatGetRuleTypeKey(rule.mRuleType))
                    writer.WriteStringASCII(key);
                else
                    writer.WriteNull();
                writer.WriteMemberName(L"value");
                writer.WriteString(CompatEDBFormatValue(rule).c_str());
                writer.Close();
            }
            writer.Close();
            writer.Close();
        }
        writer.Close();
        writer.WriteMemberName(L"tags");
        writer.OpenArray();
        for (const KQStringA& tag : title.mTags)
            writer.WriteString(KQTextAToW(tag.c_str(), (int)tag.size()).c_str());
        writer.Close();
        writer.Close();
    }
    writer.Close();

    writer.WriteMemberName(L"tags");
    writer.OpenArray();
    for (const auto& [key, def] : edb.mTagDefs) {
        writer.OpenObject();
        writer.WriteMemberName(L"key");
        writer.WriteString(KQTextAToW(def.mKey.c_str(), (int)def.mKey.size()).c_str());
        writer.WriteMemberName(L"displayname");
        writer.WriteString(def.mDisplayName.c_str(), def.mDisplayName.size());
        writer.Close();
    }
    writer.Close();
    writer.Close();
    writer.End();
    output.Flush();
    file.close();
}

// ---- segment builder ----------------------------------------------------------------------------

uint32 QVSegmentBuilder::AddSegment(uint32 alignment) {
    Segment segment;
    segment.mAlignment = alignment;
    mSegments.push_back(std::move(segment));
    return (uint32)mSegments.size();
}

void QVSegmentBuilder::Allocate(uint32 segment, size_t length) {
    Segment& s = mSegments[segment - 1];
    if (s.mSize + length >= 0x1000000)
        throw KQException("Compatibility database table is too large to compile.");
    s.mChunks.push_back(Chunk{nullptr, length});
    s.mSize += length;
}

uint32 QVSegmentBuilder::Store(uint32 segment, const void* data, size_t length) {
    Segment& s = mSegments[segment - 1];
    if (s.mSize + length >= 0x1000000)
        throw KQException("Compatibility database table is too large to compile.");
    const uint32 ref = (segment << 24) + (uint32)s.mSize;
    char* copy = (char*)mAllocator.Allocate((length + 7) & ~(size_t)7);
    memset(copy, 0, (length + 7) & ~(size_t)7);
    if (length)
        memcpy(copy, data, length);
    s.mChunks.push_back(Chunk{copy, length});
    s.mSize += length;
    return ref;
}

void QVSegmentBuilder::Layout(uint32 base) {
    for (Segment& s : mSegments) {
        base = (base + s.mAlignment - 1) & ~(s.mAlignment - 1);
        s.mOffset = base;
        base += (uint32)s.mSize;
    }
    mTotal = base;
}

void QVSegmentBuilder::Serialize(void* buffer) {
    char* out = (char*)buffer;
    memset(out, 0, mTotal);
    for (const Segment& s : mSegments) {
        size_t pos = s.mOffset;
        for (const Chunk& chunk : s.mChunks) {
            if (chunk.mpData)
                memcpy(out + pos, chunk.mpData, chunk.mLength);
            pos += chunk.mLength;
        }
    }
    mpSerialized = out;
}

void QVSegmentBuilder::ConvertLinkToOffset(sint32& field) const {
    const uint32 ref = (uint32)field;
    const sint64 fieldOffset = (const char*)&field - mpSerialized;
    sint64 target = 1;
    if (ref)
        target = (sint64)mSegments[(ref >> 24) - 1].mOffset + (ref & 0xFFFFFF);
    field = (sint32)(target - fieldOffset);
}

// ---- compiler -----------------------------------------------------------------------------------

void QVCompileCompatEDB(kqblock<char>& out, const QVCompatEDB& edb) {
    QVSegmentBuilder builder;
    // 1. The segments in table order of the image.
    const uint32 segTypeIndex = builder.AddSegment(4);
    const uint32 segRules = builder.AddSegment(4);
    const uint32 segTitles = builder.AddSegment(4);
    const uint32 segAliases = builder.AddSegment(4);
    const uint32 segTags = builder.AddSegment(4);
    const uint32 segTagLists = builder.AddSegment(4);
    const uint32 segBlobs = builder.AddSegment(4);
    const uint32 segStrings = builder.AddSegment(1);

    // 2. Aliases in title order, and tag indices in order of first use.
    struct AliasRef {
        const QVCompatEDBAlias* mpAlias;
    };
    kqvector<AliasRef> aliases;
    std::map<KQStringA, uint32, bool (*)(const KQStringA&, const KQStringA&)> tagIndex(
        [](const KQStringA& a, const KQStringA& b) { return strcmp(a.c_str(), b.c_str()) < 0; });
    kqvector<const KQStringA*> tagOrder;
    for (size_t t = 0; t < edb.mTitles.size(); ++t) {
        const QVCompatEDBTitle& title = edb.mTitles[t];
        for (const QVCompatEDBAlias& alias : title.mAliases) {
            const QVCompatDBAlias record{(uint32)alias.mRules.size(), (uint32)t};
            builder.Store(segAliases, &record, sizeof record);
            aliases.push_back(AliasRef{&alias});
        }
        for (const KQStringA& key : title.mTags)
            if (tagIndex.emplace(key, (uint32)tagOrder.size()).second)
                tagOrder.push_back(&key);
    }

    // 3. Rule types in use, and the sorted 32-byte values of the large rules.
    bool typeUsed[kQVCompatRuleTypeCount] = {};
    struct Blob {
        uint8 mBytes[32];
    };
    kqfastvector<Blob> blobs;
    for (const AliasRef& a : aliases) {
        for (const QVCompatEDBAliasRule& rule : a.mpAlias->mRules) {
            if (rule.mRuleType < kQVCompatRuleTypeCount)
                typeUsed[rule.mRuleType] = true;
            if (QVCompatIsLargeRuleType(rule.mRuleType)) {
                Blob b;
                memcpy(b.mBytes, rule.mValue, 32);
                blobs.push_back(b);
            }
        }
    }
    const auto blobLess = [](const Blob& a, const Blob& b) { return memcmp(a.mBytes, b.mBytes, 32) < 0; };
    std::sort(blobs.begin(), blobs.end(), blobLess);

    // 4. One run of rules per type, sorted by value.
    kqfastvector<QVCompatDBRule> allRules;
    for (uint32 type = 0; type < kQVCompatRuleTypeCount; ++type) {
        if (!typeUsed[type])
            continue;
        kqfastvector<QVCompatDBRule> run;
        for (uint32 aliasIndex = 0; aliasIndex < aliases.size(); ++aliasIndex) {
            for (const QVCompatEDBAliasRule& rule : aliases[aliasIndex].mpAlias->mRules) {
                if (rule.mRuleType != type)
                    continue;
                uint64 value = rule.mValue[0];
                if (QVCompatIsLargeRuleType(rule.mRuleType)) {
                    Blob key;
                    memcpy(key.mBytes, rule.mValue, 32);
                    value = (uint64)(std::lower_bound(blobs.begin(), blobs.end(), key, blobLess) - blobs.begin()) * 32;
                }
                run.push_back(QVCompatDBRule{(uint32)value, (uint32)(value >> 32), aliasIndex, 0});
            }
        }
        std::sort(run.begin(), run.end(),
                  [](const QVCompatDBRule& a, const QVCompatDBRule& b) { return a.GetValue() < b.GetValue(); });
        const uint32 runRef = builder.Store(segRules, nullptr, 0);
        struct {
            uint32 mType;
            uint32 mRef;
            uint32 mCount;
        } entry{type, runRef, (uint32)run.size()};
        builder.Store(segTypeIndex, &entry, sizeof entry);
        for (const QVCompatDBRule& r : run)
            allRules.push_back(r);
        builder.Allocate(segRules, run.size() * sizeof(QVCompatDBRule));
    }

    // 5. Each alias's rules linked in a ring, in ascending record order.
    {
        kqfastvector<uint32> last;
        last.resize(aliases.size(), 0xFFFFFFFF);
        for (uint32 i = 0; i < allRules.size(); ++i) {
            const uint32 alias = allRules[i].mAliasIndex;
            if (last[alias] == 0xFFFFFFFF) {
                allRules[i].mNextRule = i;
            } else {
                allRules[i].mNextRule = allRules[last[alias]].mNextRule;
                allRules[last[alias]].mNextRule = i;
            }
            last[alias] = i;
        }
    }

    // 6. Titles, sharing identical tag lists.
    struct StoredList {
        kqfastvector<uint32> mTags;
        uint32 mRef;
    };
    kqvector<StoredList> storedLists;
    for (size_t t = 0; t < edb.mTitles.size(); ++t) {
        const QVCompatEDBTitle& title = edb.mTitles[t];
        const KQStringA name = KQTextWToU8(title.mName.c_str(), (int)title.mName.size());
        const uint32 nameRef = builder.Store(segStrings, name.c_str(), name.size() + 1);
        kqfastvector<uint32> list;
        for (const KQStringA& key : title.mTags)
            list.push_back(tagIndex.find(key)->second);
        uint32 listRef = 0;
        for (const StoredList& stored : storedLists)
            if (!listRef && stored.mTags.size() == list.size() &&
                std::equal(list.begin(), list.end(), stored.mTags.begin()))
                listRef = stored.mRef;
        if (!listRef) {
            listRef = builder.Store(segTagLists, list.data(), list.size() * 4);
            storedLists.push_back(StoredList{list, listRef});
        }
        const uint32 record[3] = {nameRef, listRef, (uint32)list.size()};
        builder.Store(segTitles, record, sizeof record);
    }

    // 7. Tags: their keys (display names are not compiled).
    for (const KQStringA* key : tagOrder) {
        const uint32 keyRef = builder.Store(segStrings, key->c_str(), key->size() + 1);
        builder.Store(segTags, &keyRef, 4);
    }

    // 8. Blobs.
    if (!blobs.empty())
        builder.Store(segBlobs, blobs.data(), blobs.size() * 32);

    // 9. Layout, header and links.
    builder.Layout(sizeof(QVCompatDBHeader));
    if (out.size() != builder.GetTotalSize())
        out.resize(builder.GetTotalSize());
    builder.Serialize(out.data());
    if (!allRules.empty())
        memcpy(out.data() + builder.GetSegmentOffset(segRules), allRules.data(),
               allRules.size() * sizeof(QVCompatDBRule));

    QVCompatDBHeader header{};
    memcpy(header.mSignature, kQVCompatDBSignature, 16);
    header.mVersion = kQVCompatDBVersion;
    const uint32 segmentsInHeaderOrder[QVCompatDBHeader::kTableCount] = {
        segTypeIndex, segRules, segAliases, segTitles, segTags, segTagLists, segStrings, segBlobs};
    const uint32 elementSizes[QVCompatDBHeader::kTableCount] = {12, 16, 8, 12, 4, 4, 1, 4};
    for (uint32 i = 0; i < QVCompatDBHeader::kTableCount; ++i) {
        const uint32 seg = segmentsInHeaderOrder[i];
        const sint64 field = (sint64)offsetof(QVCompatDBHeader, mTables) + i * 8;
        header.mTables[i].mLink = (sint32)((sint64)builder.GetSegmentOffset(seg) - field);
        header.mTables[i].mCount = (uint32)(builder.GetSegmentSize(seg) / elementSizes[i]);
    }
    memcpy(out.data(), &header, sizeof header);

    const auto linkAt = [&](uint32 seg, size_t offset) -> sint32& {
        return *(sint32*)(out.data() + builder.GetSegmentOffset(seg) + offset);
    };
    for (size_t i = 0; i < header.mTables[QVCompatDBHeader::kTable_RuleTypeIndex].mCount; ++i)
        builder.ConvertLinkToOffset(linkAt(segTypeIndex, i * 12 + 4));
    for (size_t i = 0; i < edb.mTitles.size(); ++i) {
        builder.ConvertLinkToOffset(linkAt(segTitles, i * 12));
        builder.ConvertLinkToOffset(linkAt(segTitles, i * 12 + 4));
    }
    for (size_t i = 0; i < tagOrder.size(); ++i)
        builder.ConvertLinkToOffset(linkAt(segTags, i * 4));
}
