// JSON documents: the immutable document model, its arena and name table, and the reader.
//
// A parsed document keeps every value, member and string in one arena (KQJSONValuePool) that
// dies with it, and interns each member name once as a 32-bit token (KQJSONNameTable).
// KQJSONValueRef navigates a document: a missing value reads as the shared null value, while
// the Require*/GetRequired* accessors throw KQParseException. The reader takes UTF-8 with or
// without a byte-order mark, UTF-16 and UTF-32 in either byte order.
#pragma once

#include <base/exception.h>
#include <base/function.h>
#include <base/hashtable.h>
#include <base/string.h>
#include <base/stringhash.h>
#include <base/types.h>
#include <base/vector.h>

class KQJSONDocument;
class KQJSONValueRef;
struct KQJSONMember;
struct KQJSONValue;

// A member name interned in a document's name table; 0 means no such name. A type of its own,
// so that an array index can never be taken for a name.
enum class KQJSONNameToken : uint32 {};

// String record: the length in code points and the NUL-terminated text.
struct KQJSONString {
    uint64 mLength;
    const wchar_t* mpText;
};

// Array record: the element count and the element pointers.
struct KQJSONArray {
    uint64 mLength;
    const KQJSONValue* const* mpElements;
};

struct KQJSONValue {
    enum Type : uint32 {
        kTypeNull = 0,
        kTypeBool = 1,
        kTypeInt = 2,
        kTypeReal = 3,
        kTypeString = 4,
        kTypeObject = 5,
        kTypeArray = 6,
    };

    uint32 mType;
    union {
        uint8 mBool;
        sint64 mInt;
        double mReal;
        const KQJSONString* mpString;
        const KQJSONMember* mpFirstMember;  // null for an empty object
        const KQJSONArray* mpArray;
    };

    // The shared value that every missing lookup yields.
    static const KQJSONValue null;
};

// One object member; members keep source order.
struct KQJSONMember {
    KQJSONMember* mpNext;
    KQJSONNameToken mToken;
    KQJSONValue mValue;
};

// Interned member names. Tokens count from 1 in order of first appearance.
class KQJSONNameTable {
public:
    KQJSONNameTable() = default;
    KQJSONNameTable(const KQJSONNameTable&) = delete;
    KQJSONNameTable& operator=(const KQJSONNameTable&) = delete;

    // The name's token, adding the name when it is new.
    KQJSONNameToken AddName(const wchar_t* name);
    KQJSONNameToken AddName(const wchar_t* name, size_t length);

    // The token or 0. The narrow form widens each byte, so it serves ASCII names.
    KQJSONNameToken GetToken(const wchar_t* name) const;
    KQJSONNameToken GetToken(const char* name) const;

    // The name, or an empty string for token 0 or a token beyond the table.
    const wchar_t* GetName(KQJSONNameToken token) const;
    uint32 GetNameCount() const { return (uint32)mNames.size(); }
    uint32 GetNameLength(KQJSONNameToken token) const;

private:
    kqfastvector<const KQStringW*> mNames;  // by token - 1; the strings live in mTokens
    kqhashmap<KQStringW, KQJSONNameToken, kqhash<KQStringW>, kqstringpred> mTokens;
};

// Arena of a document: blocks that grow from the first block size up to the largest, with
// allocations at or above a threshold getting a block of their own. All blocks are freed
// together. With line tracking each block also records, from its end downwards, how many
// bytes were allocated on each source line, so that a value's line can be found later.
class KQJSONValuePool {
public:
    // The threshold in force is the larger of the argument and what a first block can hold.
    KQJSONValuePool(bool trackLines, uint32 firstBlockSize, uint32 maxBlockSize, uint32 threshold);
    ~KQJSONValuePool();
    KQJSONValuePool(const KQJSONValuePool&) = delete;
    KQJSONValuePool& operator=(const KQJSONValuePool&) = delete;

    // Rounded up to 8 bytes; throws KQAllocationFailedException when memory runs out, and
    // KQJSONMemoryLimitException past the limit.
    void* Allocate(size_t size);

    // The most the pool's blocks and the bytes counted with AddHeldElsewhere may take
    // together; 0 (the default) for no limit.
    void SetLimit(size_t bytes) { mLimit = bytes; }
    // Counts (or with a negative delta releases) memory that a reader holds for the document
    // outside the pool; throws KQJSONMemoryLimitException when that passes the limit.
    void AddHeldElsewhere(sintptr delta);
    size_t GetAllocatedBytes() const { return mAllocated; }

    // A new null value.
    KQJSONValue* AddValue();

    KQJSONString* AddString(const wchar_t* text);
    KQJSONString* AddString(const wchar_t* text, size_t length);
    void AddString(KQJSONValue& value, const wchar_t* text);
    void AddString(KQJSONValue& value, const wchar_t* text, size_t length);

    // Makes value an array holding copies of the element pointers.
    void AddArray(KQJSONValue& value, KQJSONValue* const* elements, size_t count);

    // Appends a null member after lastMember (or as the first member of object when lastMember
    // is null), makes lastMember the new member and returns its value. object must already be
    // an object.
    KQJSONValue* AddObjectMember(KQJSONValue& object, KQJSONNameToken token, KQJSONMember*& lastMember);

    // One source line ends.
    void AdvanceLine() { ++mCurrentLine; }

    // The line (from 1) current when the bytes at p were allocated; 0 without line tracking
    // or for memory the pool does not hold.
    uint32 GetLineForObject(const void* p) const;

    bool IsTrackingLines() const { return mbTrackLines; }

private:
    struct Block {
        Block* mpNext;
        uint32 mSize;       // whole block; written only with line tracking
        uint32 mStartLine;  // written only with line tracking
    };

    static constexpr uint32 kHeaderSize = 8;
    static constexpr uint32 kTrackedHeaderSize = 16;
    static constexpr uint32 kRecordEndSize = 2;  // the two zero bytes that end a block's records

    void* AllocateSlow(size_t rounded);
    Block* NewBlock(size_t bytes);
    void WriteLineRecord();
    static uint32 VarLength(uint64 v);

    Block* mpBlocks = nullptr;
    char* mpNext = nullptr;
    uint32 mBytesLeft = 0;
    size_t mAllocated = 0;
    size_t mHeldElsewhere = 0;
    size_t mLimit = 0;
    uint8* mpLineRecord = nullptr;  // lower of the two zero bytes that end the current block's records
    bool mbTrackLines;
    char* mpLastRecordPos = nullptr;
    uint32 mCurrentLine = 1;
    uint32 mLastRecordLine = 1;
    uint32 mNextBlockSize;
    uint32 mMaxBlockSize;
    uint32 mThreshold;
};

// The elements of an array value, as value references.
class KQJSONArrayRange {
public:
    class iterator;

    KQJSONArrayRange(const KQJSONValue* const* elements, size_t count, const KQJSONDocument* document)
        : mpElements(elements), mCount(count), mpDocument(document) {}

    size_t size() const { return mCount; }
    bool empty() const { return mCount == 0; }
    inline KQJSONValueRef operator[](size_t i) const;
    inline iterator begin() const;
    inline iterator end() const;

private:
    const KQJSONValue* const* mpElements;
    size_t mCount;
    const KQJSONDocument* mpDocument;
};

// A value of a document. Type tests and payload reads are inline; a payload read of another
// type gives 0, false or an empty string.
class KQJSONValueRef {
public:
    KQJSONValueRef() = default;
    KQJSONValueRef(const KQJSONDocument* document, const KQJSONValue* value) : mpDocument(document), mpValue(value) {}

    const KQJSONDocument* GetDocument() const { return mpDocument; }
    const KQJSONValue* GetValue() const { return mpValue; }

    uint32 GetType() const { return mpValue->mType; }
    bool IsNull() const { return mpValue->mType == KQJSONValue::kTypeNull; }
    bool IsBool() const { return mpValue->mType == KQJSONValue::kTypeBool; }
    bool IsInt() const { return mpValue->mType == KQJSONValue::kTypeInt; }
    bool IsReal() const { return mpValue->mType == KQJSONValue::kTypeReal; }
    bool IsNumber() const { return IsInt() || IsReal(); }
    bool IsString() const { return mpValue->mType == KQJSONValue::kTypeString; }
    bool IsObject() const { return mpValue->mType == KQJSONValue::kTypeObject; }
    bool IsArray() const { return mpValue->mType == KQJSONValue::kTypeArray; }

    bool AsBool() const { return IsBool() && mpValue->mBool; }
    sint64 AsInt64() const { return IsInt() ? mpValue->mInt : 0; }
    double AsDouble() const { return IsReal() ? mpValue->mReal : 0.0; }
    const wchar_t* AsString() const { return IsString() ? mpValue->mpString->mpText : L""; }
    size_t GetStringLength() const { return IsString() ? (size_t)mpValue->mpString->mLength : 0; }
    size_t GetArrayLength() const { return IsArray() ? (size_t)mpValue->mpArray->mLength : 0; }
    const KQJSONMember* GetFirstMember() const { return IsObject() ? mpValue->mpFirstMember : nullptr; }
    KQJSONArrayRange AsArray() const {
        return IsArray() ? KQJSONArrayRange(mpValue->mpArray->mpElements, (size_t)mpValue->mpArray->mLength, mpDocument)
                         : KQJSONArrayRange(nullptr, 0, mpDocument);
    }

    // The element, or the null value outside an array or its range.
    KQJSONValueRef operator[](size_t index) const;
    KQJSONValueRef operator[](int index) const { return index < 0 ? Null() : (*this)[(size_t)index]; }

    // The first member of that name, or the null value when this is not an object or the
    // name is unknown to the document or absent from this object.
    KQJSONValueRef operator[](KQJSONNameToken token) const;
    KQJSONValueRef operator[](const char* name) const;
    KQJSONValueRef operator[](const wchar_t* name) const;

    // Members of an object, 0 for anything else.
    size_t GetMemberCount() const;

    // Throw KQParseException unless the value has that type.
    void RequireObject() const;
    sint64 RequireInt() const;
    const wchar_t* RequireString() const;

    // The member of that name and type; KQParseException when it is missing (or null) or
    // of another type.
    KQJSONArrayRange GetRequiredArray(const char* name) const;
    bool GetRequiredBool(const char* name) const;
    sint64 GetRequiredInt64(const char* name) const;
    const wchar_t* GetRequiredString(const char* name) const;

    // A real as it is, an integer converted, anything else 0.
    double ConvertToReal() const;

    // The source line (from 1) of the value's first character when the document tracks lines;
    // 0 otherwise and for the root, which lives outside the pool.
    uint32 GetLineNumber() const;

private:
    KQJSONValueRef Null() const { return KQJSONValueRef(mpDocument, &KQJSONValue::null); }

    const KQJSONDocument* mpDocument = nullptr;
    const KQJSONValue* mpValue = &KQJSONValue::null;
};

class KQJSONArrayRange::iterator {
public:
    iterator(const KQJSONValue* const* p, const KQJSONDocument* document) : mp(p), mpDocument(document) {}
    KQJSONValueRef operator*() const { return KQJSONValueRef(mpDocument, *mp); }
    iterator& operator++() {
        ++mp;
        return *this;
    }
    bool operator==(const iterator& other) const { return mp == other.mp; }

private:
    const KQJSONValue* const* mp;
    const KQJSONDocument* mpDocument;
};

inline KQJSONValueRef KQJSONArrayRange::operator[](size_t i) const { return KQJSONValueRef(mpDocument, mpElements[i]); }
inline KQJSONArrayRange::iterator KQJSONArrayRange::begin() const { return iterator(mpElements, mpDocument); }
inline KQJSONArrayRange::iterator KQJSONArrayRange::end() const { return iterator(mpElements + mCount, mpDocument); }

// A parsed document: the root value, the arena holding everything below it and the names.
class KQJSONDocument {
public:
    // Line tracking is off for every document the program reads; it only feeds GetLineNumber.
    explicit KQJSONDocument(bool trackLines = false);
    KQJSONDocument(const KQJSONDocument&) = delete;
    KQJSONDocument& operator=(const KQJSONDocument&) = delete;

    KQJSONValueRef GetRoot() const { return KQJSONValueRef(this, &mRoot); }

    KQJSONValue mRoot;
    KQJSONValuePool mPool;
    KQJSONNameTable mNameTable;
};

// A document read with a memory limit (KQJSONReader::SetMemoryLimit) that needs more.
class KQJSONMemoryLimitException : public KQException {
public:
    explicit KQJSONMemoryLimitException(size_t limit);
    size_t GetLimit() const { return mLimit; }

private:
    size_t mLimit;
};

// Parses JSON text into a document. The root must be an object or an array; nothing after it
// is examined. Containers nest at most kMaxDepth deep.
class KQJSONReader {
public:
    static constexpr uint32 kMaxDepth = 512;

    KQJSONReader();
    ~KQJSONReader();
    KQJSONReader(const KQJSONReader&) = delete;
    KQJSONReader& operator=(const KQJSONReader&) = delete;

    // False on any syntax or decoding error; the document then holds what was built so far.
    // Bad input never throws; running out of memory, or past the memory limit, does.
    bool Parse(const void* data, size_t length, KQJSONDocument& document);

    // The most a document may take while it is read: its values, strings and members, its
    // name table and what the reader's own buffers grow by for it, so that a small text (an
    // array of a million zeros takes 24 times its length) cannot claim gigabytes. Past it
    // Parse throws KQJSONMemoryLimitException. 0 (the default): no limit.
    void SetMemoryLimit(size_t bytes) { mMemoryLimit = bytes; }

    // Members whose names the filter rejects are parsed but not stored.
    void SetMemberNameFilter(kqfunction<bool(const wchar_t*)> filter);

    // Line and column (both from 0) of the read position.
    void GetErrorLocation(uint32& line, uint32& column) const;

private:
    static constexpr uint32 kBufferSize = 256;

    uint32 GetChar();
    void UngetChar();
    uint32 SkipWhitespace();
    bool Refill();
    int DecodeOne(uint32& c);

    void AppendText(wchar_t c);
    // Counts memory held for the document against the memory limit (negative: released).
    void Hold(sintptr bytes);
    bool ParseValue(KQJSONValue& value, uint32 c, uint32 depth);
    bool ParseObject(KQJSONValue& value, uint32 depth);
    bool ParseArray(KQJSONValue& value, uint32 depth);
    bool ParseString();
    bool ParseNumber(KQJSONValue& value, uint32 c);
    bool ParseLiteral(const char* rest);

    KQJSONNameTable* mpNameTable = nullptr;
    KQJSONDocument* mpDocument = nullptr;
    kqfastvector<wchar_t> mText;
    uint32* mpBufferStart;
    uint32* mpRead;
    uint32* mpBufferEnd;
    uint32 mBufferLine = 0;
    uint32 mBufferColumn = 0;
    uint32 mBuffer[kBufferSize];
    bool mbPendingCR = false;
    bool mbUTF16 = false;
    bool mbUTF32 = false;
    bool mbBigEndian = false;
    const uint8* mpInput = nullptr;
    const uint8* mpInputEnd = nullptr;
    bool mbEnd = false;
    bool mbLFPutBack = false;
    bool mbLastReadTook = false;  // the last GetChar consumed a character (so it can be put back)
    kqfunction<bool(const wchar_t*)> mMemberNameFilter;
    kqfastvector<KQJSONValue*> mArrayStack;
    size_t mMemoryLimit = 0;
    size_t mHeldForDocument = 0;  // counted with the document's pool: buffers, names, member maps
};
