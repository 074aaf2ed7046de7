// The compiled compatibility database: vocabulary, validation and the in-place lookups.
#include <machine/compatdb.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

// Indexed by the numeric rule type, so the order here must follow the enumerators.
const char* const kCompatRuleTypeKeys[kQVCompatRuleTypeCount] = {
    "cart", "disk", "dosboot", "exe", "cartfilesha256", "diskfilesha256", "dosbootfilesha256", "exefilesha256",
    "tapefilesha256",
};

// Indexed by the numeric tag. Slot 0 stands for no tag and is null, so code that compares strings
// has to start at 1.
const char* const kCompatKnownTagKeys[kQVCompatKnownTagCount] = {
    nullptr,
    "basic",
    "basicreva",
    "basicrevb",
    "basicrevc",
    "nobasic",
    "osa",
    "osb",
    "xlos",
    "accuratedisktiming",
    "nociodevices",
    "noexpandedmem",
    "ctia",
    "noultimate1mb",
    "undoc6502",
    "no65c816highaddressing",
    "writabledisk",
    "nofloatingdatabus",
    "cart52008k",
    "cart520016konechip",
    "cart520016ktwochip",
    "cart520032k",
    "60hz",
    "50hz",
};

// Element sizes of the tables in header order.
constexpr uint32 kCompatTableElementSizes[QVCompatDBHeader::kTableCount] = {12, 16, 8, 12, 4, 4, 1, 4};

// No table may start before this offset, or it would overlap the header. Signed, so that it
// compares correctly with link targets that may be negative.
constexpr sint64 kCompatHeaderSize = sizeof(QVCompatDBHeader);

// Reading the first byte as the most significant makes numeric order equal to bytewise order,
// which the digest search relies on.
uint32 CompatReadBE32(const uint8* p) {
    return ((uint32)p[0] << 24) + ((uint32)p[1] << 16) + ((uint32)p[2] << 8) + p[3];
}

// Where a link field at fieldOffset points, as an image offset (64-bit: never overflows).
sint64 CompatLinkTarget(sint64 fieldOffset, sint32 link) { return fieldOffset + link; }

}  // namespace

// The range test holds only while the enumerators between these two stay contiguous.
bool QVCompatIsLargeRuleType(QVCompatRuleType type) {
    return type >= kQVCompatRuleType_CartFileSHA256 && type <= kQVCompatRuleType_ExeFileSHA256;
}

const char* QVCompatGetRuleTypeKey(QVCompatRuleType type) {
    return type < kQVCompatRuleTypeCount ? kCompatRuleTypeKeys[type] : nullptr;
}

// Exact, case-sensitive match; an unknown key gives the same result as no tag.
QVCompatKnownTag QVCompatGetKnownTagByKey(const char* key) {
    for (uint32 i = 1; i < kQVCompatKnownTagCount; ++i)
        if (!strcmp(kCompatKnownTagKeys[i], key))
            return (QVCompatKnownTag)i;
    return kQVCompatKnownTag_None;
}

// Null both for a value out of range and for the empty tag in slot 0.
const char* QVCompatGetKeyForKnownTag(QVCompatKnownTag tag) {
    return tag < kQVCompatKnownTagCount ? kCompatKnownTagKeys[tag] : nullptr;
}

// ---- validation --------------------------------------------------------------------------------

bool QVCompatDBHeader::Validate(size_t size) const {
    // 1. Versions 512-767.
    if ((mVersion & ~(uint32)0xFF) != kQVCompatDBVersion)
        return false;

    // 2. Every table lies inside the image. All arithmetic is 64-bit signed, so no link or count
    // can wrap around.
    const sint64 imageSize = (sint64)std::min<size_t>(size, (size_t)1 << 40);
    sint64 starts[kTableCount];
    for (uint32 i = 0; i < kTableCount; ++i) {
        // Links count from their own field, not from the start of the image, so the field's offset
        // is needed to resolve them. Each table reference takes 8 bytes.
        const sint64 fieldOffset = (sint64)offsetof(QVCompatDBHeader, mTables) + (sint64)i * 8;
        const sint64 start = CompatLinkTarget(fieldOffset, mTables[i].mLink);
        // A start equal to the image size is accepted, which lets an empty table sit at the very
        // end; the size check below rejects one with elements there.
        if (start < kCompatHeaderSize || start > imageSize)
            return false;
        // Tables other than the strings are read through pointers to 32-bit fields, so they must
        // start on a multiple of 4.
        if (i != kTable_Strings && (start & 3))
            return false;
        // Dividing the work this way keeps the arithmetic in range: the subtraction cannot go
        // negative after the test above, and a 32-bit count times at most 16 fits 64 bits. With
        // 100 bytes left, six 16-byte rules fit (96) and seven (112) do not.
        if ((uint64)(imageSize - start) < (uint64)mTables[i].mCount * kCompatTableElementSizes[i])
            return false;
        starts[i] = start;
    }

    const uint8* const base = (const uint8*)this;
    const uint32 ruleCount = mTables[kTable_Rules].mCount;
    const uint32 aliasCount = mTables[kTable_Aliases].mCount;
    const uint32 titleCount = mTables[kTable_Titles].mCount;
    const uint32 tagCount = mTables[kTable_Tags].mCount;
    const uint32 tagListCount = mTables[kTable_TagLists].mCount;
    const sint64 stringStart = starts[kTable_Strings];
    const uint32 stringSize = mTables[kTable_Strings].mCount;

    // The end is exclusive: a link just past the last character is refused, and with an empty
    // string table so is any link.
    const auto pointsIntoStrings = [&](sint64 target) {
        return target >= stringStart && target - stringStart < (sint64)stringSize;
    };

    // Whether [index, index + count) of a table of n elements, of which the link names the
    // first, lies inside it.
    const auto runInside = [](sint64 target, sint64 tableStart, uint32 elementSize, uint32 count, uint32 n) {
        // The target must fall on an element boundary as well as at or after the table start.
        if (target < tableStart || (target - tableStart) % elementSize)
            return false;
        const sint64 index = (target - tableStart) / elementSize;
        // Testing count first keeps n - count from wrapping. In a table of 10, a run of 3 may
        // start at index 7 at the latest, and an empty run may start at 10.
        return count <= n && index <= (sint64)(n - count);
    };

    // 3. Rule-type index entries name runs inside the rule table.
    const auto* types = (const QVCompatDBRuleTypeEntry*)(base + starts[kTable_RuleTypeIndex]);
    for (uint32 i = 0; i < mTables[kTable_RuleTypeIndex].mCount; ++i) {
        // The link is the second field of a 12-byte entry, hence the extra 4.
        const sint64 field = starts[kTable_RuleTypeIndex] + (sint64)i * 12 + 4;
        if (!runInside(CompatLinkTarget(field, types[i].mFirstRuleLink), starts[kTable_Rules], 16,
                       types[i].mRuleCount, ruleCount))
            return false;
    }

    // 4. Rules name an alias and a next rule.
    const auto* rules = (const QVCompatDBRule*)(base + starts[kTable_Rules]);
    // HasRelatedRuleOfType follows mNextRule and the alias index without checking them, so both
    // have to be in range here.
    for (uint32 i = 0; i < ruleCount; ++i)
        if (rules[i].mAliasIndex >= aliasCount || rules[i].mNextRule >= ruleCount)
            return false;

    // 5. Aliases.
    const auto* aliases = (const QVCompatDBAlias*)(base + starts[kTable_Aliases]);
    // The rule count also bounds the walk in HasRelatedRuleOfType, so it may not exceed the number
    // of rules.
    for (uint32 i = 0; i < aliasCount; ++i)
        if (aliases[i].mRuleCount > ruleCount || aliases[i].mTitleIndex >= titleCount)
            return false;

    // 6. Titles: a name inside the string table and a run inside the tag-list table.
    const auto* titles = (const QVCompatDBTitle*)(base + starts[kTable_Titles]);
    for (uint32 i = 0; i < titleCount; ++i) {
        const sint64 field = starts[kTable_Titles] + (sint64)i * 12;
        if (!pointsIntoStrings(CompatLinkTarget(field, titles[i].mNameLink)))
            return false;
        // The tag-list link sits 4 bytes into the title and is resolved from there, not from the
        // name link.
        if (!runInside(CompatLinkTarget(field + 4, titles[i].mTagListLink), starts[kTable_TagLists], 4,
                       titles[i].mTagCount, tagListCount))
            return false;
    }

    // 7. Tag-list entries name tags.
    const auto* tagLists = (const uint32*)(base + starts[kTable_TagLists]);
    for (uint32 i = 0; i < tagListCount; ++i)
        if (tagLists[i] >= tagCount)
            return false;

    // 8. Tag keys lie inside the string table.
    const auto* tags = (const QVCompatDBTag*)(base + starts[kTable_Tags]);
    for (uint32 i = 0; i < tagCount; ++i)
        if (!pointsIntoStrings(CompatLinkTarget(starts[kTable_Tags] + (sint64)i * 4, tags[i].mKeyLink)))
            return false;

    // 9. Every string ends inside the table.
    if (stringSize && base[stringStart + stringSize - 1] != 0)
        return false;

    return true;
}

// ---- markers -----------------------------------------------------------------------------------

void QVCompatMarker::SetSHA256(const QVChecksumSHA256& digest) { memcpy(mValue, digest.mDigest, 32); }

QVChecksumSHA256 QVCompatMarker::GetSHA256() const {
    QVChecksumSHA256 digest;
    memcpy(digest.mDigest, mValue, 32);
    return digest;
}

// Takes the first eight bytes as little-endian, whatever the host's byte order: 34 12 followed by
// six zeros gives 0x1234. The loop runs from the top byte down so that byte 0 ends up lowest.
uint64 QVCompatMarker::GetValue64() const {
    uint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) + mValue[i];
    return v;
}

QVCompatMarker QVCompatMarker::FromSHA256(QVCompatRuleType type, const QVChecksumSHA256& digest) {
    QVCompatMarker marker{};
    marker.mRuleType = type;
    marker.SetSHA256(digest);
    return marker;
}

// ---- lookups -----------------------------------------------------------------------------------

template<class T>
const T* QVCompatDBView::GetTable(QVCompatDBHeader::Table table) const {
    const QVCompatDBTableRef& ref = mpHeader->mTables[table];
    // The link is added to the address of the link field itself, in bytes, so the image works
    // wherever it is loaded. Nothing is checked here; the link must be one that Validate accepts.
    return (const T*)((const char*)&ref.mLink + ref.mLink);
}

// Finds the run of rules for the type, then the part of it with the given value. Only the first
// index entry of a type is consulted. No match, an unknown type and a missing database all give a
// pair of nulls.
QVCompatDBView::RuleRange QVCompatDBView::FindMatchingRules(QVCompatRuleType type, uint64 value) const {
    if (!mpHeader)
        return {nullptr, nullptr};
    const auto* types = GetTable<QVCompatDBRuleTypeEntry>(QVCompatDBHeader::kTable_RuleTypeIndex);
    const uint32 typeCount = mpHeader->mTables[QVCompatDBHeader::kTable_RuleTypeIndex].mCount;
    for (uint32 i = 0; i < typeCount; ++i) {
        if (types[i].mType != type)
            continue;
        const auto* first = (const QVCompatDBRule*)((const char*)&types[i].mFirstRuleLink + types[i].mFirstRuleLink);
        const auto* end = first + types[i].mRuleCount;
        // Binary search, so the rules of a type must be in ascending order of value. Among values
        // 5, 7, 7, 9, a search for 7 starts at index 1 and the scan below ends at 3, returning
        // both sevens.
        const auto* lo = std::lower_bound(first, end, value,
                                          [](const QVCompatDBRule& r, uint64 v) { return r.GetValue() < v; });
        const auto* hi = lo;
        while (hi != end && hi->GetValue() == value)
            ++hi;
        if (lo == hi)
            return {nullptr, nullptr};
        return {lo, hi};
    }
    return {nullptr, nullptr};
}

// Returns the byte offset of the digest within the blob table, not its index: the fourth digest
// gives 96. The not-found value cannot be mistaken for an offset, as it is no multiple of 32.
uint32 QVCompatDBView::FindLargeRuleBlob(const void* digest32) const {
    if (!mpHeader)
        return 0xFFFFFFFF;
    const uint32 words = mpHeader->mTables[QVCompatDBHeader::kTable_Blobs].mCount;
    if (words < 8)
        return 0xFFFFFFFF;
    const uint8* blobs = GetTable<uint8>(QVCompatDBHeader::kTable_Blobs);
    // Eight 32-bit words make one 32-byte digest; leftover words are ignored.
    const uint32 n = words / 8;
    const uint8* key = (const uint8*)digest32;
    const uint32 keyPrefix = CompatReadBE32(key);

    // Finds the first digest whose leading four bytes are not below the key's, which requires
    // digests sorted by that prefix.
    uint32 lo = 0, hi = n;
    while (lo < hi) {
        const uint32 mid = lo + (hi - lo) / 2;
        if (CompatReadBE32(blobs + (size_t)mid * 32) < keyPrefix)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Different digests can share a prefix, so the whole group is compared in full.
    for (uint32 i = lo; i < n && CompatReadBE32(blobs + (size_t)i * 32) == keyPrefix; ++i)
        if (!memcmp(blobs + (size_t)i * 32, key, 32))
            return i * 32;
    return 0xFFFFFFFF;
}

// An alias matches when as many of the given rules name it as its rule count demands. The map
// holds how many are still missing: with a count of 2, the first rule leaves 1 and the second
// reaches 0 and appends the title. Rules are counted, not identified, so passing one twice counts
// twice. Results are added to what the vector already holds, and two aliases of one title add it
// twice.
void QVCompatDBView::FindMatchingTitles(kqfastvector<const QVCompatDBTitle*>& titles,
                                        const QVCompatDBRule* const* rules, size_t count) const {
    if (!mpHeader || !count)
        return;
    const auto* aliases = GetTable<QVCompatDBAlias>(QVCompatDBHeader::kTable_Aliases);
    const auto* titleTable = GetTable<QVCompatDBTitle>(QVCompatDBHeader::kTable_Titles);
    std::unordered_map<uint32, uint32> remaining;
    for (size_t i = 0; i < count; ++i) {
        const uint32 aliasIndex = rules[i]->mAliasIndex;
        auto [it, added] = remaining.try_emplace(aliasIndex, aliases[aliasIndex].mRuleCount);
        if (--it->second == 0)
            titles.push_back(&titleTable[aliases[aliasIndex].mTitleIndex]);
    }
}

// Same countdown as FindMatchingTitles, stopping at the first alias completed. The order of the
// rules decides: for aliases A and B needing two each, the sequence A, B, B, A returns B's title.
const QVCompatDBTitle* QVCompatDBView::FindMatchingTitle(const QVCompatDBRule* const* rules, size_t count) const {
    if (!mpHeader || !count)
        return nullptr;
    const auto* aliases = GetTable<QVCompatDBAlias>(QVCompatDBHeader::kTable_Aliases);
    const auto* titleTable = GetTable<QVCompatDBTitle>(QVCompatDBHeader::kTable_Titles);
    std::unordered_map<uint32, uint32> remaining;
    for (size_t i = 0; i < count; ++i) {
        const uint32 aliasIndex = rules[i]->mAliasIndex;
        auto [it, added] = remaining.try_emplace(aliasIndex, aliases[aliasIndex].mRuleCount);
        if (--it->second == 0)
            return &titleTable[aliases[aliasIndex].mTitleIndex];
    }
    return nullptr;
}

// Tells whether another rule linked to this one through mNextRule belongs to the given type.
// Membership is decided by position, as the rules of a type occupy one run of the table.
bool QVCompatDBView::HasRelatedRuleOfType(const QVCompatDBRule* rule, QVCompatRuleType type) const {
    if (!mpHeader)
        return false;
    const auto* rules = GetTable<QVCompatDBRule>(QVCompatDBHeader::kTable_Rules);
    const uint32 ruleCount = mpHeader->mTables[QVCompatDBHeader::kTable_Rules].mCount;
    // Integer addresses are used because the pointer may not belong to the table at all. The
    // difference wraps when the rule lies below the table, which the first test below rules out.
    const uintptr offset = (uintptr)rule - (uintptr)rules;
    if ((uintptr)rule < (uintptr)rules || offset % sizeof(QVCompatDBRule) ||
        offset / sizeof(QVCompatDBRule) >= ruleCount)
        return false;

    const auto* types = GetTable<QVCompatDBRuleTypeEntry>(QVCompatDBHeader::kTable_RuleTypeIndex);
    const uint32 typeCount = mpHeader->mTables[QVCompatDBHeader::kTable_RuleTypeIndex].mCount;
    const QVCompatDBRuleTypeEntry* entry = nullptr;
    for (uint32 i = 0; i < typeCount && !entry; ++i)
        if (types[i].mType == type)
            entry = &types[i];
    if (!entry)
        return false;
    const auto* runStart = (const QVCompatDBRule*)((const char*)&entry->mFirstRuleLink + entry->mFirstRuleLink);
    const auto* runEnd = runStart + entry->mRuleCount;

    const auto* aliases = GetTable<QVCompatDBAlias>(QVCompatDBHeader::kTable_Aliases);
    // The alias's rule count limits the walk to k - 1 steps, so it ends even if the links loop.
    // With k = 3 it looks at two further rules, and with k = 1 at none; the starting rule itself
    // is not tested before the first step.
    const uint32 k = aliases[rule->mAliasIndex].mRuleCount;
    const QVCompatDBRule* r = rule;
    for (uint32 i = 1; i < k; ++i) {
        r = &rules[r->mNextRule];
        if (r >= runStart && r < runEnd)
            return true;
    }
    return false;
}

// An index out of range, a missing database and a key outside the built-in vocabulary all yield no
// tag, so a caller cannot tell them apart.
QVCompatKnownTag QVCompatDBView::GetKnownTag(uint32 tagIndex) const {
    if (!mpHeader || tagIndex >= mpHeader->mTables[QVCompatDBHeader::kTable_Tags].mCount)
        return kQVCompatKnownTag_None;
    return QVCompatGetKnownTagByKey(GetTable<QVCompatDBTag>(QVCompatDBHeader::kTable_Tags)[tagIndex].GetKey());
}
