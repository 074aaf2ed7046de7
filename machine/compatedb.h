// The editable compatibility database: the in-memory model that the database editor shows and
// changes, its JSON file (".qvcompatdb"), the display texts of match rules, and the compiler
// that turns the model into the compiled image searched by QVCompatDBView.
#pragma once

#include <base/allocator.h>
#include <base/hashtable.h>
#include <base/string.h>
#include <base/stringhash.h>
#include <base/types.h>
#include <base/vector.h>
#include <machine/compatdb.h>

#include <memory>
#include <vector>

// An ordered list of owned records, each with a unique id that the table assigns.
template<class T>
class QVCompatEDBTable {
public:
    void Clear() { mRecords.clear(); }
    T* Create() {
        mRecords.push_back(std::make_unique<T>());
        T* record = mRecords.back().get();
        record->mId = ++mLastId;
        return record;
    }
    size_t size() const { return mRecords.size(); }
    T& operator[](size_t i) { return *mRecords[i]; }
    const T& operator[](size_t i) const { return *mRecords[i]; }

private:
    std::vector<std::unique_ptr<T>> mRecords;
    uint32 mLastId = 0;
};

struct QVCompatEDBAliasRule {
    QVCompatRuleType mRuleType;
    // For the SHA-256 types the digest in its byte order; for the checksum types the number in
    // the first word and zeros after it.
    uint64 mValue[4];

    KQStringW ToDisplayString() const;
};

// A rule with the name of the source it came from (a drive or slot name).
struct QVCompatEDBSourcedAliasRule {
    QVCompatEDBAliasRule mRule;
    KQStringW mSource;

    KQStringW ToDisplayString() const;
};

struct QVCompatEDBAlias {
    kqfastvector<QVCompatEDBAliasRule> mRules;
};

struct QVCompatEDBTitle {
    uint32 mId = 0;
    KQStringW mName;
    kqvector<QVCompatEDBAlias> mAliases;
    kqvector<KQStringA> mTags;
};

struct QVCompatEDBTag {
    KQStringA mKey;
    KQStringW mDisplayName;
};

struct QVCompatEDB {
    QVCompatEDBTable<QVCompatEDBTitle> mTitles;
    kqhashmap<KQStringA, QVCompatEDBTag, kqhash<KQStringA>, kqstringpred> mTagDefs;
};

// Replaces the contents of edb with the file's; throws KQException.
void QVLoadCompatEDB(const wchar_t* path, QVCompatEDB& edb);
// Reads JSON text already in memory; path names the file in messages.
void QVParseCompatEDB(const void* data, size_t length, const wchar_t* path, QVCompatEDB& edb);
void QVSaveCompatEDB(const wchar_t* path, const QVCompatEDB& edb);
// Replaces out with the compiled image.
void QVCompileCompatEDB(kqblock<char>& out, const QVCompatEDB& edb);

// Lays out data in aligned segments. A reference to stored data holds the segment number
// (from 1) in its top 8 bits and the byte offset within the segment in the low 24; 0 is none.
class QVSegmentBuilder {
public:
    struct Chunk {
        char* mpData;  // null for zero bytes
        size_t mLength;
    };
    struct Segment {
        kqfastvector<Chunk> mChunks;
        uint32 mAlignment;
        size_t mSize = 0;
        uint32 mOffset = 0;
    };

    QVSegmentBuilder() : mAllocator(4096) {}

    uint32 AddSegment(uint32 alignment);
    void Allocate(uint32 segment, size_t length);
    uint32 Store(uint32 segment, const void* data, size_t length);
    void Layout(uint32 base);
    uint32 GetTotalSize() const { return mTotal; }
    uint32 GetSegmentOffset(uint32 segment) const { return mSegments[segment - 1].mOffset; }
    size_t GetSegmentSize(uint32 segment) const { return mSegments[segment - 1].mSize; }
    // Zero-fills the total size and copies every segment to its offset.
    void Serialize(void* buffer);
    // Turns a reference held in a field of the buffer last serialized into a link counted from
    // the field; a reference of 0 becomes the link to offset 1.
    void ConvertLinkToOffset(sint32& field) const;

private:
    kqvector<Segment> mSegments;
    KQLinearAllocator mAllocator;
    uint32 mTotal = 0;
    char* mpSerialized = nullptr;
};
