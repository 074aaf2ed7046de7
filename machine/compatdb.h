// The compiled compatibility database: one contiguous, position-independent image that maps
// fingerprints of media images to titles and titles to compatibility tags, searched in place.
// Every link in the image is a signed 32-bit offset counted from the link field itself.
// QVCompatDBHeader::Validate checks every offset and count that the lookups follow, so a view
// over a validated image never reads outside it.
#pragma once

#include <base/sha256.h>
#include <base/types.h>
#include <base/vector.h>

enum QVCompatRuleType : uint32 {
    kQVCompatRuleType_Cart = 0,
    kQVCompatRuleType_Disk = 1,
    kQVCompatRuleType_DOSBoot = 2,
    kQVCompatRuleType_Exe = 3,
    kQVCompatRuleType_CartFileSHA256 = 4,
    kQVCompatRuleType_DiskFileSHA256 = 5,
    kQVCompatRuleType_DOSBootFileSHA256 = 6,
    kQVCompatRuleType_ExeFileSHA256 = 7,
    kQVCompatRuleType_TapeFileSHA256 = 8,
    kQVCompatRuleTypeCount = 9,
};

enum QVCompatKnownTag : uint32 {
    kQVCompatKnownTag_None = 0,
    kQVCompatKnownTag_Basic = 1,
    kQVCompatKnownTag_BasicRevA = 2,
    kQVCompatKnownTag_BasicRevB = 3,
    kQVCompatKnownTag_BasicRevC = 4,
    kQVCompatKnownTag_NoBasic = 5,
    kQVCompatKnownTag_OSA = 6,
    kQVCompatKnownTag_OSB = 7,
    kQVCompatKnownTag_XLOS = 8,
    kQVCompatKnownTag_AccurateDiskTiming = 9,
    kQVCompatKnownTag_NoCIODevices = 10,
    kQVCompatKnownTag_NoExpandedMemory = 11,
    kQVCompatKnownTag_CTIA = 12,
    kQVCompatKnownTag_NoUltimate1MB = 13,
    kQVCompatKnownTag_Undoc6502 = 14,
    kQVCompatKnownTag_No65C816HighAddressing = 15,
    kQVCompatKnownTag_WritableDisk = 16,
    kQVCompatKnownTag_NoFloatingDataBus = 17,
    kQVCompatKnownTag_Cart52008K = 18,
    kQVCompatKnownTag_Cart520016KOneChip = 19,
    kQVCompatKnownTag_Cart520016KTwoChip = 20,
    kQVCompatKnownTag_Cart520032K = 21,
    kQVCompatKnownTag_60Hz = 22,
    kQVCompatKnownTag_50Hz = 23,
    kQVCompatKnownTagCount = 24,
};

// The types whose 32-byte values live in the blob table (4 to 7).
bool QVCompatIsLargeRuleType(QVCompatRuleType type);
// The editable form's key of a rule type, null for an unknown type.
const char* QVCompatGetRuleTypeKey(QVCompatRuleType type);
// 0 when the key is not a known tag (keys are case-sensitive).
QVCompatKnownTag QVCompatGetKnownTagByKey(const char* key);
// Null for anything but 1 to 23.
const char* QVCompatGetKeyForKnownTag(QVCompatKnownTag tag);

// The image's signature and the version the compiler writes.
inline constexpr uint8 kQVCompatDBSignature[16] = {0x89, 'Q', 'V', 'C', 'o', 'm', 'p', 'a',
                                                   't',  'D', 'B', 0x0D, 0x0A, 0x1A, 0x0A, 0x00};
inline constexpr uint32 kQVCompatDBVersion = 512;

// A table's place in the header: a link and a count (entries; bytes for strings, 32-bit
// words for blobs).
struct QVCompatDBTableRef {
    sint32 mLink;
    uint32 mCount;
};

// The 96-byte header at the start of the image. The image must be 4-byte aligned.
struct QVCompatDBHeader {
    enum Table : uint32 {
        kTable_RuleTypeIndex,
        kTable_Rules,
        kTable_Aliases,
        kTable_Titles,
        kTable_Tags,
        kTable_TagLists,
        kTable_Strings,
        kTable_Blobs,
        kTableCount,
    };

    uint8 mSignature[16];
    uint32 mVersion;
    uint32 mReserved[3];
    QVCompatDBTableRef mTables[kTableCount];

    // Checks the image of size bytes (at least 96) that starts with this header.
    bool Validate(size_t size) const;
};
static_assert(sizeof(QVCompatDBHeader) == 96);

struct QVCompatDBRuleTypeEntry {
    uint32 mType;
    sint32 mFirstRuleLink;
    uint32 mRuleCount;
};

struct QVCompatDBRule {
    // The value as two words: tables are only 4-byte aligned.
    uint32 mValueLo;
    uint32 mValueHi;
    uint32 mAliasIndex;
    uint32 mNextRule;  // next rule of the same alias (a ring)

    uint64 GetValue() const { return ((uint64)mValueHi << 32) + mValueLo; }
};

struct QVCompatDBAlias {
    uint32 mRuleCount;
    uint32 mTitleIndex;
};

struct QVCompatDBTitle {
    sint32 mNameLink;  // UTF-8, NUL-terminated
    sint32 mTagListLink;
    uint32 mTagCount;

    const char* GetName() const { return (const char*)&mNameLink + mNameLink; }
    const uint32* GetTagList() const { return (const uint32*)((const char*)&mTagListLink + mTagListLink); }
};

struct QVCompatDBTag {
    sint32 mKeyLink;

    const char* GetKey() const { return (const char*)&mKeyLink + mKeyLink; }
};

// One fingerprint of a mounted image. For the SHA-256 types the value is the digest; for the
// checksum types the 64-bit number fills the first eight bytes, little-endian.
struct QVCompatMarker {
    QVCompatRuleType mRuleType;
    uint8 mValue[32];

    void SetSHA256(const QVChecksumSHA256& digest);
    QVChecksumSHA256 GetSHA256() const;
    // The first eight bytes as a little-endian number.
    uint64 GetValue64() const;
    static QVCompatMarker FromSHA256(QVCompatRuleType type, const QVChecksumSHA256& digest);
};

// A read-only view of a validated image; null when there is no database. It does not own the
// image, which must stay alive and unchanged while the view is used.
class QVCompatDBView {
public:
    QVCompatDBView() = default;
    explicit QVCompatDBView(const QVCompatDBHeader* header) : mpHeader(header) {}

    bool IsValid() const { return mpHeader != nullptr; }
    const QVCompatDBHeader* GetHeader() const { return mpHeader; }

    struct RuleRange {
        const QVCompatDBRule* mpFirst;
        const QVCompatDBRule* mpEnd;
    };

    // The run of rules of the type whose value equals value; both null when none.
    RuleRange FindMatchingRules(QVCompatRuleType type, uint64 value) const;
    // The digest's byte offset in the blob table, 0xFFFFFFFF when absent.
    uint32 FindLargeRuleBlob(const void* digest32) const;
    // Appends the title of every alias that the matched rules complete, in order of completion.
    void FindMatchingTitles(kqfastvector<const QVCompatDBTitle*>& titles, const QVCompatDBRule* const* rules,
                            size_t count) const;
    const QVCompatDBTitle* FindMatchingTitle(const QVCompatDBRule* const* rules, size_t count) const;
    // Whether another rule of the rule's alias has the type.
    bool HasRelatedRuleOfType(const QVCompatDBRule* rule, QVCompatRuleType type) const;
    QVCompatKnownTag GetKnownTag(uint32 tagIndex) const;

private:
    template<class T>
    const T* GetTable(QVCompatDBHeader::Table table) const;

    const QVCompatDBHeader* mpHeader = nullptr;
};
