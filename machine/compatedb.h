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

#include <algorithm>
#include <memory>
#include <vector>

// Owned records kept in ascending order of their ids, which the table assigns and which are
// unique. Ids run from 0 in creation order while none has been destroyed; a record created after
// a destruction takes the id just above the first record whose successor's id is at least two
// higher, so that the order still holds.
template<class T>
class QVCompatEDBTable {
public:
    using Records = std::vector<std::unique_ptr<T>>;

    // Deletes the records from the last to the first; the storage stays for reuse.
    void Clear() {
        while (!mRecords.empty())
            mRecords.pop_back();
    }
    T& Create() {
        auto record = std::make_unique<T>();
        T& r = *record;
        const size_t n = mRecords.size();
        if (n == 0) {
            r.mId = 0;
            mRecords.push_back(std::move(record));
            return r;
        }
        const uint32 first = mRecords.front()->mId;
        const uint32 last = mRecords.back()->mId;
        if ((uint32)(last - first) == (uint32)(n - 1)) {
            if (last == 0xFFFFFFFFu) {
                r.mId = first - 1;
                mRecords.insert(mRecords.begin(), std::move(record));
            } else {
                r.mId = last + 1;
                mRecords.push_back(std::move(record));
            }
            return r;
        }
        // A gap: the id just above the first record whose successor is at least two higher.
        for (size_t i = 0; i + 1 < n; ++i) {
            const uint32 id = mRecords[i]->mId;
            if (mRecords[i + 1]->mId - id >= 2) {
                r.mId = id + 1;
                mRecords.insert(mRecords.begin() + (ptrdiff_t)(i + 1), std::move(record));
                return r;
            }
        }
        // Not reached: with fewer records than ids between the first and the last there is a gap.
        r.mId = last + 1;
        mRecords.push_back(std::move(record));
        return r;
    }
    void Destroy(uint32 id) {
        const auto it = std::lower_bound(mRecords.begin(), mRecords.end(), id,
                                         [](const std::unique_ptr<T>& r, uint32 v) { return r->mId < v; });
        if (it != mRecords.end() && (*it)->mId == id)
            mRecords.erase(it);
    }
    size_t size() const { return mRecords.size(); }
    bool empty() const { return mRecords.empty(); }
    T& operator[](size_t i) { return *mRecords[i]; }
    const T& operator[](size_t i) const { return *mRecords[i]; }
    typename Records::iterator begin() { return mRecords.begin(); }
    typename Records::iterator end() { return mRecords.end(); }
    typename Records::const_iterator begin() const { return mRecords.begin(); }
    typename Records::const_iterator end() const { return mRecords.end(); }

private:
    Records mRecords;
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
