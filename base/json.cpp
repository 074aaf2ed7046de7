/*
 * Turns JSON bytes into a tree of values held in an arena and looks values up in that tree. Input
 * flows one way: DecodeOne makes code points, Refill batches them into a buffer, GetChar hands
 * them out, and the recursive Parse functions build values from them. Strings, names and numbers
 * all pass through the one text buffer mText, so its content must be used before the next token is
 * read. Nested arrays share one element stack in the same way. GetChar also tells the pool when a
 * line ends, and Hold reports the reader's own memory to the pool, where the limit on the total is
 * enforced by exception. Syntax errors travel back as false instead.
 */
#include <base/json.h>

#include <base/exception.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

// Empty braces zero the type, and 0 is kTypeNull. Failed lookups hand out the address of this one
// object, so it belongs to no document or pool.
const KQJSONValue KQJSONValue::null = {};

// The cast makes the argument match %llu whatever the width of size_t.
KQJSONMemoryLimitException::KQJSONMemoryLimitException(size_t limit)
    : KQException("The JSON document needs more than %llu bytes of memory to read.", (unsigned long long)limit),
      mLimit(limit) {}

///////////////////////////////////////////////////////////////////////////////
// Name table

KQJSONNameToken KQJSONNameTable::AddName(const wchar_t* name) { return AddName(name, wcslen(name)); }

// Looks the name up by span, so a name already in the table needs no string built for the search.
// Repeated calls with the same text return the same token.
KQJSONNameToken KQJSONNameTable::AddName(const wchar_t* name, size_t length) {
    auto r = mTokens.insert_as(KQStringSpanW(name, length));
    // A name whose numbering failed on an earlier call (out of memory) still reads 0.
    if ((uint32)r.first->second == 0) {
        // The pointer goes in before the token is set, so the new size is the token: the first
        // name sits at index 0 and gets 1. If push_back throws, the token stays 0 and the test
        // above tries again on the next call. The stored pointer relies on the map keeping its
        // keys in place as it grows.
        mNames.push_back(&r.first->first);
        r.first->second = (KQJSONNameToken)(uint32)mNames.size();
    }
    return r.first->second;
}

KQJSONNameToken KQJSONNameTable::GetToken(const wchar_t* name) const {
    const auto it = mTokens.find_as(KQStringSpanW(name));
    return it != mTokens.end() ? it->second : KQJSONNameToken{};
}

// Names of up to 64 characters are widened on the stack, which spares the common lookup a heap
// allocation. The span carries its length, so the local array needs no terminator and all 64
// places can be used.
KQJSONNameToken KQJSONNameTable::GetToken(const char* name) const {
    const size_t n = strlen(name);
    wchar_t local[64];
    if (n <= 64) {
        for (size_t i = 0; i < n; ++i)
            local[i] = (wchar_t)(uint8)name[i];
        const auto it = mTokens.find_as(KQStringSpanW(local, n));
        return it != mTokens.end() ? it->second : KQJSONNameToken{};
    }

    KQStringW wide;
    wide.reserve((uint32)n);
    for (size_t i = 0; i < n; ++i)
        wide.push_back((wchar_t)(uint8)name[i]);
    const auto it = mTokens.find_as(wide.span());
    return it != mTokens.end() ? it->second : KQJSONNameToken{};
}

const wchar_t* KQJSONNameTable::GetName(KQJSONNameToken token) const {
    const uint32 t = (uint32)token;
    // Token 0 has to be ruled out first, because t - 1 would wrap around.
    return t && t <= mNames.size() ? mNames[t - 1]->c_str() : L"";
}

uint32 KQJSONNameTable::GetNameLength(KQJSONNameToken token) const {
    const uint32 t = (uint32)token;
    return t && t <= mNames.size() ? mNames[t - 1]->size() : 0;
}

///////////////////////////////////////////////////////////////////////////////
// Value pool

KQJSONValuePool::KQJSONValuePool(bool trackLines, uint32 firstBlockSize, uint32 maxBlockSize, uint32 threshold)
    : mbTrackLines(trackLines), mNextBlockSize(firstBlockSize), mMaxBlockSize(maxBlockSize), mThreshold(threshold) {
    // Raises the threshold to what the first block can hold. A document passes 256 and 128:
    // without line tracking 256 - 8 = 248 replaces 128, with it 256 - 18 = 238 does.
    const uint32 overhead = trackLines ? kTrackedHeaderSize + kRecordEndSize : kHeaderSize;
    if (firstBlockSize > overhead && firstBlockSize - overhead > mThreshold)
        mThreshold = firstBlockSize - overhead;
}

// Values, members and strings are plain records inside the blocks, so freeing the blocks is all
// the cleanup there is. Every pointer into the pool dies here.
KQJSONValuePool::~KQJSONValuePool() {
    Block* b = mpBlocks;
    while (b) {
        Block* next = b->mpNext;
        free(b);
        b = next;
    }
}

void* KQJSONValuePool::Allocate(size_t size) {
    // Leaves room for the rounding here and the block overhead added in AllocateSlow, so neither
    // sum can wrap.
    if (size > SIZE_MAX - 64)
        throw KQAllocationFailedException(size);
    // Rounds up to a multiple of 8, for example 13 to 16. A size of 0 still takes 8 bytes, so each
    // call returns a distinct address.
    const size_t rounded = size ? (size + 7) & ~(size_t)7 : 8;
    // The quick path is barred when the line has moved on since the last record, because
    // AllocateSlow must first write down where the new line's allocations begin.
    if (rounded <= mBytesLeft && (!mbTrackLines || mCurrentLine == mLastRecordLine)) {
        void* p = mpNext;
        mpNext += rounded;
        mBytesLeft -= (uint32)rounded;
        return p;
    }
    return AllocateSlow(rounded);
}

// Counts the bytes WriteLineRecord will use for v at 7 bits each: 127 takes one, 128 takes two.
// The two must agree, since AllocateSlow reserves space by this count.
uint32 KQJSONValuePool::VarLength(uint64 v) {
    uint32 n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

void KQJSONValuePool::AddHeldElsewhere(sintptr delta) {
    // A negative delta works through unsigned wraparound. The amount is counted before the limit
    // is tested, so a caller that gets the exception must still release it. Releases never throw,
    // which lets destructors make them.
    mHeldElsewhere += (size_t)delta;
    if (delta > 0 && mLimit && mAllocated + mHeldElsewhere > mLimit)
        throw KQJSONMemoryLimitException(mLimit);
}

KQJSONValuePool::Block* KQJSONValuePool::NewBlock(size_t bytes) {
    // The block header keeps its size in 32 bits when lines are tracked, so a larger block could
    // not be described.
    if (mbTrackLines && bytes > 0xFFFFFFFFu)
        throw KQAllocationFailedException(bytes);
    // Testing bytes against the limit first keeps mLimit - bytes from wrapping. Whole blocks are
    // counted, not the part of them in use.
    if (mLimit && (bytes > mLimit || mAllocated + mHeldElsewhere > mLimit - bytes))
        throw KQJSONMemoryLimitException(mLimit);
    Block* b = (Block*)malloc(bytes);
    if (!b)
        throw KQAllocationFailedException(bytes);
    mAllocated += bytes;
    b->mpNext = nullptr;
    if (mbTrackLines) {
        b->mSize = (uint32)bytes;
        b->mStartLine = mCurrentLine;
        uint8* end = (uint8*)b + bytes;
        // Two zero bytes are an empty record list, so a block that never gets a record reports
        // mStartLine for everything in it.
        end[-1] = 0;
        end[-2] = 0;
    }
    return b;
}

// Records the lines passed since the last record: the 8-byte units allocated since then and
// the line count, each 7 bits a byte with the high bit marking more, written downwards.
void KQJSONValuePool::WriteLineRecord() {
    // Fifteen bytes are the most that can be needed: ten for a 64-bit count and five for a 32-bit
    // one. As an example, 300 is stored as 0xAC, 0x02.
    uint8 bytes[20];
    uint32 n = 0;
    for (uint64 v = (uint64)(mpNext - mpLastRecordPos) >> 3;; v >>= 7) {
        bytes[n++] = (uint8)((v & 0x7F) | (v >= 0x80 ? 0x80 : 0));
        if (v < 0x80)
            break;
    }
    for (uint32 v = mCurrentLine - mLastRecordLine;; v >>= 7) {
        bytes[n++] = (uint8)((v & 0x7F) | (v >= 0x80 ? 0x80 : 0));
        if (v < 0x80)
            break;
    }

    // The first byte lands on the upper of the two old zero bytes and the rest go below it, so the
    // new record replaces the end mark. The mark is then written again n bytes lower, and only
    // those n bytes come off the free space.
    for (uint32 i = 0; i < n; ++i)
        mpLineRecord[1 - (sintptr)i] = bytes[i];
    mpLineRecord -= n;
    mpLineRecord[0] = 0;
    mpLineRecord[1] = 0;
    mBytesLeft -= n;
    mpLastRecordPos = mpNext;
    mLastRecordLine = mCurrentLine;
}

// Tries the current block again, this time with a line record, and otherwise opens a new block.
// NewBlock throws before any pool state changes, so the pool stays usable after a failure.
void* KQJSONValuePool::AllocateSlow(size_t rounded) {
    if (mbTrackLines && mpNext) {
        const uint32 record = mCurrentLine != mLastRecordLine
                                  ? VarLength((uint64)(mpNext - mpLastRecordPos) >> 3) +
                                        VarLength(mCurrentLine - mLastRecordLine)
                                  : 0;
        // Allocations grow up and records grow down within the same free space, so both must fit
        // together. If they don't, a new block is opened, whose start line makes the record
        // unnecessary.
        if (rounded <= mBytesLeft && record <= mBytesLeft - rounded) {
            // The record has to be written before mpNext moves, because it counts the units that
            // belong to the earlier line.
            if (record)
                WriteLineRecord();
            void* p = mpNext;
            mpNext += rounded;
            mBytesLeft -= (uint32)rounded;
            return p;
        }
    }

    const uint32 header = mbTrackLines ? kTrackedHeaderSize : kHeaderSize;
    const uint32 overhead = mbTrackLines ? kTrackedHeaderSize + kRecordEndSize : kHeaderSize;
    const size_t capacity = mNextBlockSize > overhead ? mNextBlockSize - overhead : 0;

    // The second test catches a request below the threshold that an ordinary block still could not
    // hold.
    if (rounded >= mThreshold || rounded > capacity) {
        // A block of its own, behind the current one so that the current one stays in use.
        Block* b = NewBlock(rounded + overhead);
        // While mpNext is set, the head of the list is the block being filled, so the new block
        // goes second. With no current block yet, the order does not matter and it simply becomes
        // the head.
        if (mpNext) {
            b->mpNext = mpBlocks->mpNext;
            mpBlocks->mpNext = b;
        } else {
            b->mpNext = mpBlocks;
            mpBlocks = b;
        }
        return (char*)b + header;
    }

    // What is left of the previous block is given up here; nothing is allocated from it again.
    Block* b = NewBlock(mNextBlockSize);
    b->mpNext = mpBlocks;
    mpBlocks = b;
    mpNext = (char*)b + header;
    mBytesLeft = (uint32)capacity;
    if (mbTrackLines) {
        // The new block starts on the current line with no records, so both the position and the
        // line that records are measured from restart here.
        mpLineRecord = (uint8*)b + mNextBlockSize - kRecordEndSize;
        mpLastRecordPos = mpNext;
        mLastRecordLine = mCurrentLine;
    }

    // Block size and threshold double together until the largest size is reached. For an untracked
    // document that gives 256, 512, 1024, 2048 and 4096 bytes, with thresholds 248, 496, 992, 1984
    // and 3968.
    const uint64 next = (uint64)mNextBlockSize * 2;
    if (next > mMaxBlockSize) {
        mNextBlockSize = mMaxBlockSize;
    } else {
        mNextBlockSize = (uint32)next;
        mThreshold = mThreshold > 0x7FFFFFFFu ? 0xFFFFFFFFu : mThreshold * 2;
    }

    void* p = mpNext;
    mpNext += rounded;
    mBytesLeft -= (uint32)rounded;
    return p;
}

KQJSONValue* KQJSONValuePool::AddValue() {
    KQJSONValue* v = (KQJSONValue*)Allocate(sizeof(KQJSONValue));
    // Arena memory arrives uninitialised, so both the type and the payload have to be set.
    v->mType = KQJSONValue::kTypeNull;
    v->mInt = 0;
    return v;
}

KQJSONString* KQJSONValuePool::AddString(const wchar_t* text) { return AddString(text, wcslen(text)); }

// Header and text share one allocation, with the text right behind the header. The text is copied,
// so the caller may reuse its buffer at once, and the added terminator is not part of mLength.
KQJSONString* KQJSONValuePool::AddString(const wchar_t* text, size_t length) {
    // Keeps the size computed below, terminator and header included, from wrapping to a small
    // number.
    if (length > (SIZE_MAX - 256) / sizeof(wchar_t))
        throw KQAllocationFailedException(length);
    KQJSONString* s = (KQJSONString*)Allocate(sizeof(KQJSONString) + (length + 1) * sizeof(wchar_t));
    wchar_t* chars = (wchar_t*)(s + 1);
    if (length)
        memcpy(chars, text, length * sizeof(wchar_t));
    chars[length] = 0;
    s->mLength = length;
    s->mpText = chars;
    return s;
}

void KQJSONValuePool::AddString(KQJSONValue& value, const wchar_t* text) { AddString(value, text, wcslen(text)); }

void KQJSONValuePool::AddString(KQJSONValue& value, const wchar_t* text, size_t length) {
    // The string is made first, so if allocation throws, value is left as it was.
    const KQJSONString* s = AddString(text, length);
    value.mType = KQJSONValue::kTypeString;
    value.mpString = s;
}

// One allocation holds the header and the pointer table. The elements themselves are not copied
// and must live as long as the array does. As with strings, value changes only after the
// allocation has succeeded.
void KQJSONValuePool::AddArray(KQJSONValue& value, KQJSONValue* const* elements, size_t count) {
    if (count > (SIZE_MAX - 256) / sizeof(KQJSONValue*))
        throw KQAllocationFailedException(count);
    KQJSONArray* a = (KQJSONArray*)Allocate(sizeof(KQJSONArray) + count * sizeof(KQJSONValue*));
    const KQJSONValue** dst = (const KQJSONValue**)(a + 1);
    if (count)
        memcpy((void*)dst, (const void*)elements, count * sizeof(KQJSONValue*));
    a->mLength = count;
    a->mpElements = dst;
    value.mType = KQJSONValue::kTypeArray;
    value.mpArray = a;
}

// The caller's lastMember makes each append constant time, as the object keeps no tail pointer.
// Passing null for an object that already has members would replace its list instead of extending
// it.
KQJSONValue* KQJSONValuePool::AddObjectMember(KQJSONValue& object, KQJSONNameToken token,
                                              KQJSONMember*& lastMember) {
    KQJSONMember* m = (KQJSONMember*)Allocate(sizeof(KQJSONMember));
    m->mpNext = nullptr;
    m->mToken = token;
    m->mValue.mType = KQJSONValue::kTypeNull;
    m->mValue.mInt = 0;
    if (lastMember)
        lastMember->mpNext = m;
    else
        object.mpFirstMember = m;
    lastMember = m;
    return &m->mValue;
}

uint32 KQJSONValuePool::GetLineForObject(const void* p) const {
    if (!mbTrackLines)
        return 0;

    const char* q = (const char*)p;
    for (const Block* b = mpBlocks; b; b = b->mpNext) {
        const char* data = (const char*)b + kTrackedHeaderSize;
        if (q < data || q >= (const char*)b + b->mSize)
            continue;

        // Walk the records from the end of the block down to the two zero bytes.
        const uint8* rec = (const uint8*)b + b->mSize - 1;
        uint32 line = b->mStartLine;
        const char* pos = data;
        for (;;) {
            uint64 units = 0;
            uint32 shift = 0;
            uint8 c;
            do {
                c = *rec--;
                units |= (uint64)(c & 0x7F) << shift;
                shift += 7;
            } while ((c & 0x80) && shift < 64);
            uint32 lines = 0;
            shift = 0;
            do {
                c = *rec--;
                lines |= (uint32)(c & 0x7F) << shift;
                shift += 7;
            } while ((c & 0x80) && shift < 32);

            // A real record has a non-zero line count, because one is written only when the line
            // changed, so two zeros can only be the end mark.
            if (!units && !lines)
                break;
            pos += units * 8;
            // The record's line step applies to what lies beyond its units, so it is added only
            // when p is past them.
            if (q < pos)
                break;
            line += lines;
        }
        return line;
    }
    return 0;
}

///////////////////////////////////////////////////////////////////////////////
// Value references

KQJSONValueRef KQJSONValueRef::operator[](size_t index) const {
    if (!IsArray() || index >= mpValue->mpArray->mLength)
        return Null();
    return KQJSONValueRef(mpDocument, mpValue->mpArray->mpElements[index]);
}

// Walks the member list, so the cost grows with the number of members. Token 0 is turned away at
// once, which makes a name the document has never seen cheap to look up.
KQJSONValueRef KQJSONValueRef::operator[](KQJSONNameToken token) const {
    if (!IsObject() || (uint32)token == 0)
        return Null();
    for (const KQJSONMember* m = mpValue->mpFirstMember; m; m = m->mpNext) {
        if (m->mToken == token)
            return KQJSONValueRef(mpDocument, &m->mValue);
    }
    return Null();
}

// Translates the name once through the document's table and compares tokens from there on. A
// default-constructed reference has no document and yields the null value.
KQJSONValueRef KQJSONValueRef::operator[](const char* name) const {
    if (!IsObject() || !mpDocument)
        return Null();
    return (*this)[mpDocument->mNameTable.GetToken(name)];
}

KQJSONValueRef KQJSONValueRef::operator[](const wchar_t* name) const {
    if (!IsObject() || !mpDocument)
        return Null();
    return (*this)[mpDocument->mNameTable.GetToken(name)];
}

// The count is not stored, so each call walks the whole list.
size_t KQJSONValueRef::GetMemberCount() const {
    size_t n = 0;
    if (IsObject()) {
        for (const KQJSONMember* m = mpValue->mpFirstMember; m; m = m->mpNext)
            ++n;
    }
    return n;
}

void KQJSONValueRef::RequireObject() const {
    if (!IsObject())
        throw KQParseException("A required object was not found.");
}

sint64 KQJSONValueRef::RequireInt() const {
    if (!IsInt())
        throw KQParseException("A required integer was not found.");
    return mpValue->mInt;
}

const wchar_t* KQJSONValueRef::RequireString() const {
    if (!IsString())
        throw KQParseException("A required string was not found.");
    return mpValue->mpString->mpText;
}

// A missing member and one written as null both read as the null value, so they raise the same
// exception; only another type gets the second message.
KQJSONArrayRange KQJSONValueRef::GetRequiredArray(const char* name) const {
    const KQJSONValueRef v = (*this)[name];
    if (v.IsNull())
        throw KQParseException("A required array element was not found: %s", name);
    if (!v.IsArray())
        throw KQParseException("An element was not of array type: %s", name);
    return v.AsArray();
}

bool KQJSONValueRef::GetRequiredBool(const char* name) const {
    const KQJSONValueRef v = (*this)[name];
    if (v.IsNull())
        throw KQParseException("A required boolean element was not found: %s", name);
    if (!v.IsBool())
        throw KQParseException("An element was not of boolean type: %s", name);
    return v.mpValue->mBool != 0;
}

// A number written with a fraction or exponent is stored as a real, so 5.0 is refused here even
// though its value is whole.
sint64 KQJSONValueRef::GetRequiredInt64(const char* name) const {
    const KQJSONValueRef v = (*this)[name];
    if (v.IsNull())
        throw KQParseException("A required integer element was not found: %s", name);
    if (!v.IsInt())
        throw KQParseException("An element was not of integer type: %s", name);
    return v.mpValue->mInt;
}

const wchar_t* KQJSONValueRef::GetRequiredString(const char* name) const {
    const KQJSONValueRef v = (*this)[name];
    if (v.IsNull())
        throw KQParseException("A required string element was not found: %s", name);
    if (!v.IsString())
        throw KQParseException("An element was not of string type: %s", name);
    return v.mpValue->mpString->mpText;
}

double KQJSONValueRef::ConvertToReal() const {
    if (IsReal())
        return mpValue->mReal;
    // Integers beyond 2 to the 53rd power may be rounded, as a double cannot hold all of them
    // exactly.
    if (IsInt())
        return (double)mpValue->mInt;
    return 0.0;
}

uint32 KQJSONValueRef::GetLineNumber() const {
    if (!mpDocument)
        return 0;
    // The pool identifies a value by its address, so this must be the stored value and not a copy
    // of it. The shared null value lies outside the pool and gives 0.
    return mpDocument->mPool.GetLineForObject(mpValue);
}

///////////////////////////////////////////////////////////////////////////////
// Document

KQJSONDocument::KQJSONDocument(bool trackLines) : mRoot(), mPool(trackLines, 256, 4096, 128) {
    mRoot.mType = KQJSONValue::kTypeNull;
    mRoot.mInt = 0;
}

///////////////////////////////////////////////////////////////////////////////
// Reader

KQJSONReader::KQJSONReader() : mpBufferStart(mBuffer), mpRead(mBuffer), mpBufferEnd(mBuffer) {}

KQJSONReader::~KQJSONReader() = default;

void KQJSONReader::SetMemberNameFilter(kqfunction<bool(const wchar_t*)> filter) {
    mMemberNameFilter = std::move(filter);
}

void KQJSONReader::GetErrorLocation(uint32& line, uint32& column) const {
    line = mBufferLine;
    column = mBufferColumn;
    for (const uint32* p = mpBufferStart; p != mpRead; ++p) {
        if (*p == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
}

bool KQJSONReader::Parse(const void* data, size_t length, KQJSONDocument& document) {
    mpDocument = &document;
    mpNameTable = &document.mNameTable;
    // Only the root is reset. Arena and name table keep what they hold, so tokens handed out
    // earlier remain valid.
    document.mRoot.mType = KQJSONValue::kTypeNull;
    document.mRoot.mInt = 0;

    mpInput = (const uint8*)data;
    mpInputEnd = mpInput + length;
    mpRead = mpBufferEnd = mpBufferStart;
    mBufferLine = 0;
    mBufferColumn = 0;
    mbPendingCR = false;
    mbEnd = false;
    mbLFPutBack = false;
    mbLastReadTook = false;
    mbUTF16 = false;
    mbUTF32 = false;
    mbBigEndian = false;
    // A parse that ended in an exception can leave entries on the stack, and those point into that
    // parse's document.
    mArrayStack.clear();
    document.mPool.SetLimit(mMemoryLimit);
    mHeldForDocument = 0;
    // However the parse ends, the reader's holdings stop counting for the document.
    struct ReleaseHeld {
        KQJSONReader& mReader;
        ~ReleaseHeld() { mReader.Hold(-(sintptr)mReader.mHeldForDocument); }
    } release{*this};

    const uint8* p = mpInput;
    // JSON text opens with ASCII characters, so without a byte-order mark the zero bytes reveal
    // the encoding: 7B 00 22 00 is little-endian UTF-16. The UTF-32 patterns must be tried first,
    // since 7B 00 00 00 would also pass the UTF-16 test.
    if (length >= 4) {
        if (!p[0] && !p[1] && !p[2]) {
            mbUTF32 = true;
            mbBigEndian = true;
        } else if (!p[1] && !p[2] && !p[3]) {
            mbUTF32 = true;
        } else if (!p[0] && !p[2]) {
            mbUTF16 = true;
            mbBigEndian = true;
        } else if (!p[1] && !p[3]) {
            mbUTF16 = true;
        }
    }
    // A mark decides the encoding and is stepped over, as it would otherwise reach the parser as a
    // character.
    if (length >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        mpInput += 3;
        mbUTF16 = mbUTF32 = mbBigEndian = false;
    } else if (length >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        mpInput += 2;
        mbUTF16 = true;
        mbUTF32 = mbBigEndian = false;
    } else if (length >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        mpInput += 2;
        mbUTF16 = mbBigEndian = true;
        mbUTF32 = false;
    }

    // Empty or blank input gives 0 here, which matches neither bracket, and the parse fails.
    const uint32 c = SkipWhitespace();
    bool ok = false;
    if (c == '{')
        ok = ParseObject(document.mRoot, 1);
    else if (c == '[')
        ok = ParseArray(document.mRoot, 1);

    mArrayStack.clear();
    return ok;
}

// Decodes one code point: 1 when one was decoded, 0 at the end of the input (an incomplete
// UTF-16 or UTF-32 unit there is ignored), -1 on an encoding error.
int KQJSONReader::DecodeOne(uint32& c) {
    const size_t avail = (size_t)(mpInputEnd - mpInput);
    const uint8* p = mpInput;

    if (mbUTF32) {
        if (avail < 4)
            return 0;
        c = mbBigEndian ? (uint32)p[0] << 24 | (uint32)p[1] << 16 | (uint32)p[2] << 8 | p[3]
                        : (uint32)p[3] << 24 | (uint32)p[2] << 16 | (uint32)p[1] << 8 | p[0];
        mpInput += 4;
        // Surrogates are not characters of their own in UTF-32, and nothing lies above 0x10FFFF.
        return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) ? 1 : -1;
    }

    if (mbUTF16) {
        if (avail < 2)
            return 0;
        c = mbBigEndian ? (uint32)p[0] << 8 | p[1] : (uint32)p[1] << 8 | p[0];
        mpInput += 2;
        if (c < 0xD800 || c > 0xDFFF)
            return 1;
        // A surrogate pair makes one code point; a surrogate on its own is an error.
        if (c > 0xDBFF || avail < 4)
            return -1;
        const uint32 low = mbBigEndian ? (uint32)p[2] << 8 | p[3] : (uint32)p[3] << 8 | p[2];
        if (low < 0xDC00 || low > 0xDFFF)
            return -1;
        mpInput += 2;
        // Each half supplies 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        return 1;
    }

    if (!avail)
        return 0;
    const uint32 lead = p[0];
    if (lead < 0x80) {
        c = lead;
        mpInput += 1;
        return 1;
    }
    uint32 extra, v;
    // C0 and C1 could only begin overlong forms, so two-byte leads start at C2. Bytes 80 to BF are
    // continuation bytes and cannot lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        v = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        v = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        v = lead & 0x07;
    } else {
        return -1;
    }
    // Unlike a cut-off UTF-16 or UTF-32 unit, a UTF-8 sequence cut short by the end of the input
    // is an error.
    if (avail <= extra)
        return -1;
    for (uint32 i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return -1;
        v = (v << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms and encoded surrogates, which the lead byte alone does not rule out.
    // E2 82 AC passes as 0x20AC.
    if (extra == 2 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)))
        return -1;
    if (extra == 3 && (v < 0x10000 || v > 0x10FFFF))
        return -1;
    mpInput += extra + 1;
    c = v;
    return 1;
}

// Decodes up to a buffer of characters, folding CR, LF and CR LF to LF. A decoding error drops
// the buffer and ends the input.
bool KQJSONReader::Refill() {
    if (mbEnd)
        return false;

    // Moves the start position past the old buffer before it is overwritten, since
    // GetErrorLocation counts from there. The mbEnd test above keeps this from happening twice for
    // one buffer.
    for (const uint32* p = mpBufferStart; p != mpBufferEnd; ++p) {
        if (*p == '\n') {
            ++mBufferLine;
            mBufferColumn = 0;
        } else {
            ++mBufferColumn;
        }
    }

    uint32 n = 0;
    while (n < kBufferSize) {
        uint32 c;
        const int r = DecodeOne(c);
        if (!r)
            break;
        if (r < 0) {
            mbEnd = true;
            // With the buffer dropped, the error location is where this buffer began, up to 255
            // characters before the bad bytes.
            mpRead = mpBufferEnd = mpBufferStart;
            return false;
        }
        // A CR becomes LF at once and the flag swallows an LF right after it. Being a member, the
        // flag also works when the pair is split between two buffers.
        if (c == '\r') {
            mbPendingCR = true;
            c = '\n';
        } else if (c == '\n' && mbPendingCR) {
            mbPendingCR = false;
            continue;
        } else {
            mbPendingCR = false;
        }
        mBuffer[n++] = c;
    }

    mpRead = mpBufferStart;
    mpBufferEnd = mpBufferStart + n;
    if (!n) {
        mbEnd = true;
        return false;
    }
    return true;
}

// Returns 0 at the end of the input or after a decoding error; no grammar rule accepts 0, so the
// callers need no separate test.
uint32 KQJSONReader::GetChar() {
    if (mpRead == mpBufferEnd && !Refill()) {
        mbLastReadTook = false;
        return 0;
    }
    const uint32 c = *mpRead++;
    mbLastReadTook = true;
    if (c == '\n') {
        // A line feed that was put back has already been counted, so reading it again must not
        // advance the pool's line.
        if (mbLFPutBack)
            mbLFPutBack = false;
        else
            mpDocument->mPool.AdvanceLine();
    }
    return c;
}

// Undoes one GetChar and no more. When that call met the end of the input, nothing was consumed,
// and stepping back would leave mpRead before the buffer or repeat an older character.
void KQJSONReader::UngetChar() {
    if (!mbLastReadTook)
        return;
    mbLastReadTook = false;
    --mpRead;
    if (*mpRead == '\n')
        mbLFPutBack = true;
}

uint32 KQJSONReader::SkipWhitespace() {
    for (;;) {
        const uint32 c = GetChar();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return c;
    }
}

void KQJSONReader::Hold(sintptr bytes) {
    // Counted here before the pool gets the chance to throw, so that the release at the end of
    // Parse gives back exactly what the pool was charged.
    mHeldForDocument += (size_t)bytes;
    mpDocument->mPool.AddHeldElsewhere(bytes);
}

// While a buffer moves to a larger block, both blocks are held: the new one is counted before it
// is taken, the old one released after.
void KQJSONReader::AppendText(wchar_t c) {
    if (mText.size() == mText.capacity()) {
        const size_t old = mText.capacity();
        const size_t wanted = old ? old * 2 : 64;
        Hold((sintptr)(wanted * sizeof(wchar_t)));
        mText.reserve(wanted);
        Hold(-(sintptr)(old * sizeof(wchar_t)));
    }
    mText.push_back(c);
}

// Expects c to be the value's first character, already consumed. On success the read position is
// just after the value; on failure value may be partly built.
bool KQJSONReader::ParseValue(KQJSONValue& value, uint32 c, uint32 depth) {
    switch (c) {
        case '"':
            if (!ParseString())
                return false;
            // The pool takes its own copy, because the next string, name or number overwrites
            // mText.
            mpDocument->mPool.AddString(value, mText.data(), mText.size());
            return true;

        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            return ParseNumber(value, c);

        case '{':
            // The root has depth 1, so 512 nested containers are accepted and a 513th is refused.
            // This bounds the recursion, and with it the stack that hostile or broken nesting can
            // use.
            return depth < kMaxDepth && ParseObject(value, depth + 1);

        case '[':
            return depth < kMaxDepth && ParseArray(value, depth + 1);

        case 't':
            if (!ParseLiteral("rue"))
                return false;
            value.mType = KQJSONValue::kTypeBool;
            // Clears the whole payload before its one byte is set; for false the cleared payload
            // is already the value.
            value.mInt = 0;
            value.mBool = 1;
            return true;

        case 'f':
            if (!ParseLiteral("alse"))
                return false;
            value.mType = KQJSONValue::kTypeBool;
            value.mInt = 0;
            return true;

        case 'n':
            if (!ParseLiteral("ull"))
                return false;
            value.mType = KQJSONValue::kTypeNull;
            value.mInt = 0;
            return true;

        default:
            return false;
    }
}

// The first letter was consumed by the caller. What follows the word is left unread, so in truex
// the x fails in the enclosing container.
bool KQJSONReader::ParseLiteral(const char* rest) {
    for (; *rest; ++rest) {
        if (GetChar() != (uint32)(uint8)*rest)
            return false;
    }
    return true;
}

bool KQJSONReader::ParseObject(KQJSONValue& value, uint32 depth) {
    // Made a valid empty object first, so a failure further on still leaves a list that can be
    // walked.
    value.mType = KQJSONValue::kTypeObject;
    value.mpFirstMember = nullptr;

    uint32 c = SkipWhitespace();
    if (c == '}')
        return true;
    // The loop reads the opening quotation mark of each name itself, so the first one goes back.
    UngetChar();

    KQJSONValuePool& pool = mpDocument->mPool;
    kqhashmap<KQJSONNameToken, KQJSONMember*> members;
    // What the member map and new names take, as an estimate of a hash node and a string.
    constexpr sintptr kMemberEntryBytes = 48;
    constexpr sintptr kNameOverheadBytes = 64;
    struct ReleaseMembers {
        KQJSONReader& mReader;
        const kqhashmap<KQJSONNameToken, KQJSONMember*>& mMembers;
        ~ReleaseMembers() { mReader.Hold(-(sintptr)mMembers.size() * kMemberEntryBytes); }
    } release{*this, members};
    KQJSONMember* last = nullptr;
    for (;;) {
        // A comma leads back here and must be followed by another name, so a closing brace after a
        // comma is an error.
        if (SkipWhitespace() != '"' || !ParseString())
            return false;
        const uint32 names = mpNameTable->GetNameCount();
        // The name must be interned now, as parsing the value reuses mText. Names the filter
        // rejects are interned too.
        const KQJSONNameToken token = mpNameTable->AddName(mText.data(), mText.size());
        // Only a name new to the document is charged. With a 4-byte wchar_t, id costs 3 * 4 + 64 =
        // 76 bytes, held until Parse ends.
        if (mpNameTable->GetNameCount() != names)
            Hold((sintptr)((mText.size() + 1) * sizeof(wchar_t)) + kNameOverheadBytes);
        if (SkipWhitespace() != ':')
            return false;
        // The value's first character is read before its slot is allocated, so the slot is
        // recorded on the line where the value starts.
        c = SkipWhitespace();

        KQJSONValue* target;
        const auto it = members.find(token);
        if (it != members.end()) {
            // A repeated name keeps its first position and takes the later value.
            target = &it->second->mValue;
        } else if (mMemberNameFilter && !mMemberNameFilter(mpNameTable->GetName(token))) {
            // The value still has to be parsed to get past it and to check its syntax, so it goes
            // into a slot that no member list points to.
            target = pool.AddValue();
        } else {
            Hold(kMemberEntryBytes);
            target = pool.AddObjectMember(value, token, last);
            // AddObjectMember has just set last to the new member, which is what a later repeat of
            // the name needs to find.
            members.insert(token).first->second = last;
        }

        if (!ParseValue(*target, c, depth))
            return false;

        c = SkipWhitespace();
        if (c == '}')
            return true;
        if (c != ',')
            return false;
    }
}

// All open arrays share mArrayStack, each owning the part from its base upwards. In [1,[2,3],4]
// the inner array starts at base 2, takes two entries and cuts the stack back to 2, after which 4
// becomes the outer array's third entry.
bool KQJSONReader::ParseArray(KQJSONValue& value, uint32 depth) {
    uint32 c = SkipWhitespace();
    const size_t base = mArrayStack.size();
    if (c != ']') {
        KQJSONValuePool& pool = mpDocument->mPool;
        for (;;) {
            KQJSONValue* element = pool.AddValue();
            if (mArrayStack.size() == mArrayStack.capacity()) {
                // Half as much again: the stack holds the elements of the longest array read so
                // far, and saved memory blocks are arrays of millions.
                const size_t old = mArrayStack.capacity();
                // From empty the capacity goes 64, 160, 304. Both the old and new blocks count
                // while the move lasts, as in AppendText.
                const size_t wanted = old + old / 2 + 64;
                Hold((sintptr)(wanted * sizeof(KQJSONValue*)));
                mArrayStack.reserve(wanted);
                Hold(-(sintptr)(old * sizeof(KQJSONValue*)));
            }
            mArrayStack.push_back(element);
            if (!ParseValue(*element, c, depth))
                return false;
            c = SkipWhitespace();
            if (c == ']')
                break;
            if (c != ',')
                return false;
            c = SkipWhitespace();
        }
    }
    // The start is worked out from base only now, because nested arrays may have moved the stack
    // to a new block. Until this call value is not an array, so a failed parse never exposes a
    // partial one.
    mpDocument->mPool.AddArray(value, mArrayStack.data() + base, mArrayStack.size() - base);
    mArrayStack.resize(base);
    return true;
}

// Reads the rest of a string after its opening quotation mark into mText. Escaped surrogate
// pairs join into one code point; an escaped surrogate without its partner is kept as it is.
bool KQJSONReader::ParseString() {
    mText.clear();
    uint32 high = 0;  // an escaped high surrogate waiting for its low half
    for (;;) {
        uint32 c = GetChar();
        if (c == '\\') {
            c = GetChar();
            switch (c) {
                case 0:
                    return false;
                case 'b':
                    c = 0x08;
                    break;
                case 'f':
                    c = 0x0C;
                    break;
                case 'n':
                    c = 0x0A;
                    break;
                case 'r':
                    c = 0x0D;
                    break;
                case 't':
                    c = 0x09;
                    break;
                case 'u': {
                    uint32 v = 0;
                    for (int i = 0; i < 4; ++i) {
                        const uint32 h = GetChar();
                        uint32 d;
                        if (h >= '0' && h <= '9')
                            d = h - '0';
                        else if (h >= 'a' && h <= 'f')
                            d = h - 'a' + 10;
                        else if (h >= 'A' && h <= 'F')
                            d = h - 'A' + 10;
                        else
                            return false;
                        v = (v << 4) | d;
                    }
                    // For an escaped D83D followed by an escaped DE00 this appends the single
                    // character 0x1F600. It relies on wchar_t being wide enough for a whole code
                    // point.
                    if (high && v >= 0xDC00 && v <= 0xDFFF) {
                        AppendText((wchar_t)(0x10000 + ((high - 0xD800) << 10) + (v - 0xDC00)));
                        high = 0;
                        continue;
                    }
                    if (high)
                        AppendText((wchar_t)high);
                    high = 0;
                    // A high surrogate is held back until the next character shows whether its
                    // partner follows.
                    if (v >= 0xD800 && v <= 0xDBFF)
                        high = v;
                    else
                        AppendText((wchar_t)v);
                    continue;
                }
                default:
                    break;
            }
            if (high) {
                AppendText((wchar_t)high);
                high = 0;
            }
            AppendText((wchar_t)c);
            continue;
        }

        // Comes before the test for the closing quotation mark, so that a waiting surrogate at the
        // very end of the string is not lost.
        if (high) {
            AppendText((wchar_t)high);
            high = 0;
        }
        if (c == '"')
            return true;
        // Refuses raw control characters, and also the 0 that GetChar returns at the end of the
        // input, which is how an unterminated string ends.
        if (c < 0x20)
            return false;
        AppendText((wchar_t)c);
    }
}

// Collects the digits as text and as an integer side by side, and picks the result at the end. A
// fraction, an exponent or a value outside sint64 makes it a real.
bool KQJSONReader::ParseNumber(KQJSONValue& value, uint32 c) {
    mText.clear();
    bool negative = false;
    if (c == '-') {
        negative = true;
        AppendText('-');
        c = GetChar();
    }

    uint64 magnitude = 0;
    bool real = false;
    // A leading zero stands alone: in 012 the 1 is left for the caller, which expects a comma or a
    // closing bracket and fails.
    if (c == '0') {
        AppendText('0');
        c = GetChar();
    } else if (c >= '1' && c <= '9') {
        do {
            AppendText((wchar_t)c);
            const uint32 d = c - '0';
            // Asks whether magnitude * 10 + d would pass UINT64_MAX without computing it. After
            // 1844674407370955161 a 5 still fits and a 6 does not. From then on only the text
            // counts, and it keeps every digit.
            if (magnitude > (UINT64_MAX - d) / 10)
                real = true;
            else
                magnitude = magnitude * 10 + d;
            c = GetChar();
        } while (c >= '0' && c <= '9');
    } else {
        return false;
    }

    // The negative range reaches one further: -9223372036854775808 stays an integer, while the
    // same digits without the sign become a real.
    if (magnitude > (negative ? (uint64)1 << 63 : (uint64)INT64_MAX))
        real = true;

    if (c == '.') {
        real = true;
        AppendText('.');
        c = GetChar();
        while (c >= '0' && c <= '9') {
            AppendText((wchar_t)c);
            c = GetChar();
        }
    }

    if (c == 'e' || c == 'E') {
        real = true;
        AppendText((wchar_t)c);
        c = GetChar();
        if (c != '+' && c != '-')
            return false;
        AppendText((wchar_t)c);
        c = GetChar();
        while (c >= '0' && c <= '9') {
            AppendText((wchar_t)c);
            c = GetChar();
        }
    }

    // The character that ended the number belongs to the caller: in [12] ParseArray still has to
    // see the closing bracket.
    UngetChar();

    if (real) {
        // wcstod needs a terminated string, and mText has no terminator of its own.
        AppendText(0);
        value.mType = KQJSONValue::kTypeReal;
        value.mReal = wcstod(mText.data(), nullptr);
    } else {
        value.mType = KQJSONValue::kTypeInt;
        // Negating as unsigned also handles a magnitude of 2 to the 63rd power, for which sint64
        // has no positive counterpart.
        value.mInt = negative ? (sint64)(0 - magnitude) : (sint64)magnitude;
    }
    return true;
}
