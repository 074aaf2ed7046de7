/*
 * Turns byte fields of fixed-width trace rows into residuals in place, and turns them back.
 * Predictors with history keep last values or tables built from the original data, which Encode
 * has before it changes a field and Decode has just after it restores one. Both directions
 * therefore need the same starting state and the same row order, and the state carries over from
 * one call to the next. A list runs forwards to decode and backwards to encode, so a predictor
 * keyed on another field finds the same key bytes both ways. Validate marks the bytes a predictor
 * touches and rejects bad parameters; the row loops repeat none of those checks, so it has to come
 * first.
 */
#include <trace/savedtracemerge.h>
#include <trace/savedtracepredictors.h>

#include <algorithm>

using qvtracefmt::Load;
using qvtracefmt::Overlaps;
using qvtracefmt::Store;

// ---- QVTraceFmtAccessMask -------------------------------------------------------------------

QVTraceFmtAccessMask::QVTraceFmtAccessMask(uint32 width) : mWidth(width) {
    // Rounds up to whole 32-bit words with one bit per row byte, so a 33-byte row takes two words.
    // Widening first keeps the addition from wrapping for a width near the uint32 limit.
    const size_t words = ((size_t)width + 31) / 32;
    mRead.resize(words, 0);
    mWrite.resize(words, 0);
}

// The subtraction runs only once offset is known not to exceed mWidth, so nothing here can wrap as
// offset + length could. With a width of 24, offset 20 and length 4 pass, while offset 21 and
// length 4 throw.
void QVTraceFmtAccessMask::Validate(uint32 offset, uint32 length) const {
    if (offset > mWidth || mWidth - offset < length)
        throw QVInvalidSaveStateException();
}

// Checks no bounds itself, so callers run Validate first. Byte 37 sets bit 5 of word 1.
void QVTraceFmtAccessMask::Mark(kqfastvector<uint32>& set, uint32 offset, uint32 length) {
    for (uint32 i = offset; i < offset + length; ++i)
        set[i >> 5] |= 1u << (i & 31);
}

void QVTraceFmtAccessMask::MarkRead(uint32 offset, uint32 length) {
    Validate(offset, length);
    Mark(mRead, offset, length);
}

void QVTraceFmtAccessMask::MarkWrite(uint32 offset, uint32 length) {
    Validate(offset, length);
    Mark(mWrite, offset, length);
}

void QVTraceFmtAccessMask::MarkReadWrite(uint32 offset, uint32 length) {
    // Checking before either set is touched means a throw leaves the mask as it was.
    Validate(offset, length);
    Mark(mRead, offset, length);
    Mark(mWrite, offset, length);
}

void QVTraceFmtAccessMask::Merge(const QVTraceFmtAccessMask& other) {
    // Both sets grow together because the loops here and in CommutesWith index them with one size.
    if (other.mRead.size() > mRead.size()) {
        mRead.resize(other.mRead.size(), 0);
        mWrite.resize(other.mWrite.size(), 0);
        mWidth = other.mWidth;
    }
    for (size_t i = 0; i < other.mRead.size(); ++i) {
        mRead[i] |= other.mRead[i];
        mWrite[i] |= other.mWrite[i];
    }
}

// Compares 32 row bytes at a time. Two predictors that merely read the same byte still commute,
// and words past the end of the shorter mask cannot conflict, since one side has no marks there.
bool QVTraceFmtAccessMask::CommutesWith(const QVTraceFmtAccessMask& other) const {
    const size_t n = std::min(mRead.size(), other.mRead.size());
    for (size_t i = 0; i < n; ++i) {
        if ((mWrite[i] & other.mRead[i]) || (mRead[i] & other.mWrite[i]) || (mWrite[i] & other.mWrite[i]))
            return false;
    }
    return true;
}

// ---- XOR ------------------------------------------------------------------------------------

void QVSavedTracePredictorXOR::Validate(QVTraceFmtAccessMask& mask) const {
    // Encode and Decode index mPrev up to mSize without checking it again, so this bound protects
    // them. A size of zero passes and marks nothing.
    if (mSize > kMaxSize)
        throw QVInvalidSaveStateException();
    mask.MarkReadWrite(mOffset, mSize);
}

void QVSavedTracePredictorXOR::Encode(uint8* rows, uint32 stride, size_t count) {
    for (size_t r = 0; r < count; ++r, rows += stride) {
        uint8* p = rows + mOffset;
        for (uint32 i = 0; i < mSize; ++i) {
            // The original byte has to be saved before it is overwritten, because the state holds
            // originals and not residuals. From a zero state, 5, 7, 7 encodes as 5, 2, 0.
            const uint8 v = p[i];
            p[i] = v ^ mPrev[i];
            mPrev[i] = v;
        }
    }
}

namespace {

// The XOR decode of a field of N bytes, its state in a register.
template<class V>
void DecodeXORField(uint8* rows, uint32 stride, size_t count, uint8* state) {
    // The XOR of the starting state with the residuals so far is the current original value, so
    // one variable serves as both state and output. Writing it back after the loop lets the next
    // block of rows continue from it.
    V prev = Load<V>(state);
    for (size_t r = 0; r < count; ++r, rows += stride) {
        prev ^= Load<V>(rows);
        Store<V>(rows, prev);
    }
    Store<V>(state, prev);
}

}  // namespace

void QVSavedTracePredictorXOR::Decode(uint8* rows, uint32 stride, size_t count) {
    const uint32 size = mSize;
    rows += mOffset;
    switch (size) {
        case 1:
            return DecodeXORField<uint8>(rows, stride, count, mPrev);
        case 2:
            return DecodeXORField<uint16>(rows, stride, count, mPrev);
        case 4:
            return DecodeXORField<uint32>(rows, stride, count, mPrev);
        case 8:
            return DecodeXORField<uint64>(rows, stride, count, mPrev);
        default:
            break;
    }
    // Other sizes go byte by byte through a local copy, since writes through the row pointer could
    // alias mPrev and force it to be reloaded each time.
    uint8 prev[sizeof mPrev];
    memcpy(prev, mPrev, size);
    for (size_t r = 0; r < count; ++r, rows += stride) {
        for (uint32 i = 0; i < size; ++i) {
            prev[i] ^= rows[i];
            rows[i] = prev[i];
        }
    }
    memcpy(mPrev, prev, size);
}

// ---- EA -------------------------------------------------------------------------------------

void QVSavedTracePredictorEA::Encode(uint8* rows, uint32 stride, size_t count) {
    uint32 prev = mPrev;
    for (size_t r = 0; r < count; ++r, rows += stride) {
        const uint32 v = Load<uint32>(rows + mOffset);
        uint32 e = v ^ prev;
        // For values from 0xff000000 up, only the change in the top byte is kept, so the low 24
        // bits of prev survive. With prev 0x00123456 and v 0xffffffff, e is 0xff000000 and prev
        // becomes 0xff123456; a following 0x00123458 then encodes as 0xff00000e.
        if (v >= 0xff000000)
            e &= 0xff000000;
        Store<uint32>(rows + mOffset, e);
        // Tracks what Decode will hold, which for a value in the top range need not equal v.
        prev ^= e;
    }
    mPrev = prev;
}

void QVSavedTracePredictorEA::Decode(uint8* rows, uint32 stride, size_t count) {
    uint32 prev = mPrev;
    for (size_t r = 0; r < count; ++r, rows += stride) {
        prev ^= Load<uint32>(rows + mOffset);
        // Every value in the top range comes out as 0xffffffff, whatever its low bits were, while
        // prev itself keeps the low bits for the next row.
        Store<uint32>(rows + mOffset, prev < 0xff000000 ? prev : 0xffffffff);
    }
    mPrev = prev;
}

// ---- PC -------------------------------------------------------------------------------------

void QVSavedTracePredictorPC::Reset() {
    mPrev = 0;
    memset(mTable, 0, sizeof mTable);
}

void QVSavedTracePredictorPC::Encode(uint8* rows, uint32 stride, size_t count) {
    uint16 prev = mPrev;
    for (size_t r = 0; r < count; ++r, rows += stride) {
        const uint16 c = Load<uint16>(rows + mOffset);
        // d is the step beyond prev + 1, and the table remembers the step that last followed each
        // prev, so a repeated transition leaves zero. Going from 0x1000 to 0x1003 gives d = 2:
        // with a cleared table res is 2 the first time and 0 the next.
        const uint16 d = (uint16)(c - prev - 1);
        const uint16 res = (uint16)(d - mTable[prev]);
        mTable[prev] = d;
        // Folding moves the sign into the lowest bit, so small steps either way give small
        // numbers: 1 becomes 2 and 0xffff becomes 1.
        Store<uint16>(rows + mOffset, QVTraceFmtFold<uint16>(res));
        prev = c;
    }
    mPrev = prev;
}

void QVSavedTracePredictorPC::Decode(uint8* rows, uint32 stride, size_t count) {
    uint16 prev = mPrev;
    uint16* const table = mTable;
    rows += mOffset;
    for (size_t r = 0; r < count; ++r, rows += stride) {
        const uint16 d = (uint16)(QVTraceFmtUnfold<uint16>(Load<uint16>(rows)) + table[prev]);
        // The entry belongs to the old prev, so it must be updated before prev moves on, as in
        // Encode.
        table[prev] = d;
        // Undoes c - prev - 1 modulo 65536; prev 0xffff with d = 0 gives 0.
        prev = (uint16)(prev + d + 1);
        Store<uint16>(rows, prev);
    }
    mPrev = prev;
}

// ---- Insn -----------------------------------------------------------------------------------

void QVSavedTracePredictorInsn::CheckParameters() const {
    // Each opcode byte has one flag bit, and all of them must fit in a single row byte because the
    // loops access only that one. Bit offset 92 with size 4 means byte 11, shift 4, which just
    // fits.
    if (mInsnSize < 1 || mInsnSize > 8 || (mFlagsBitOffset & 7) + mInsnSize > 8)
        throw QVInvalidSaveStateException();
}

void QVSavedTracePredictorInsn::Validate(QVTraceFmtAccessMask& mask) const {
    CheckParameters();
    const uint32 flagByte = mFlagsBitOffset >> 3;
    mask.MarkReadWrite(mInsnOffset, mInsnSize);
    // The flag byte counts as written because Encode sets bits in it, although Decode only reads
    // it.
    mask.MarkReadWrite(flagByte, 1);
    mask.MarkRead(mPCOffset, 2);
    // Decode takes its table index and flags from the row while it rewrites opcode bytes, so a
    // shared byte could give it a different index or mask from the one Encode used.
    if (Overlaps(flagByte, 1, mPCOffset, 2) || Overlaps(flagByte, 1, mInsnOffset, mInsnSize) ||
        Overlaps(mInsnOffset, mInsnSize, mPCOffset, 2))
        throw QVInvalidSaveStateException();
}

void QVSavedTracePredictorInsn::Reset() {
    mPrevFlags = 0;
    memset(mTable, 0, sizeof mTable);
}

void QVSavedTracePredictorInsn::Encode(uint8* rows, uint32 stride, size_t count) {
    const uint32 flagByte = mFlagsBitOffset >> 3;
    const uint32 flagShift = mFlagsBitOffset & 7;
    uint8 prevFlags = mPrevFlags;
    for (size_t r = 0; r < count; ++r, rows += stride) {
        // The previous row's mask is an input to the encoder and is kept between calls. Decode
        // needs no such state, as it reads each mask from the row.
        const uint8 m = EncodeBytes(mTable, Load<uint16>(rows + mPCOffset), rows + mInsnOffset, mInsnSize, prevFlags);
        prevFlags = m;
        // Bits are only added, so the row must arrive with these flag bits clear; a stray one
        // would make Decode skip a byte that holds a residual.
        rows[flagByte] |= (uint8)(m << flagShift);
    }
    mPrevFlags = prevFlags;
}

void QVSavedTracePredictorInsn::Decode(uint8* rows, uint32 stride, size_t count) {
    if (mInsnSize == 4) {
        Decode4(rows, stride, count);
        return;
    }
    const uint32 flagByte = mFlagsBitOffset >> 3;
    const uint32 flagShift = mFlagsBitOffset & 7;
    for (size_t r = 0; r < count; ++r, rows += stride) {
        const uint16 pc = Load<uint16>(rows + mPCOffset);
        const uint32 f = (uint32)rows[flagByte] >> flagShift;
        uint8* insn = rows + mInsnOffset;
        for (uint32 i = 0; i < mInsnSize; ++i) {
            // A set flag leaves both the byte and its table entry alone; a clear one marks a
            // residual against the entry for that address. The cast wraps the address, so pc
            // 0xffff with i = 1 uses entry 0.
            if (!((f >> i) & 1)) {
                uint8& t = mTable[(uint16)(pc + i)];
                t ^= insn[i];
                insn[i] = t;
            }
        }
    }
}

// The standard four opcode bytes, unrolled; a row whose four bytes are all flagged is left as
// it is.
void QVSavedTracePredictorInsn::Decode4(uint8* rows, uint32 stride, size_t count) {
    // Locals: the bytes written alias every member.
    const uint32 flagByte = mFlagsBitOffset >> 3;
    const uint32 flagShift = mFlagsBitOffset & 7;
    const uint32 pcOffset = mPCOffset;
    const uint32 insnOffset = mInsnOffset;
    uint8* const table = mTable;
    for (size_t r = 0; r < count; ++r, rows += stride) {
        // Masking drops neighbouring bits of the flag byte, which are present when flagShift is
        // below 4 and would defeat the comparison with 15.
        const uint32 f = ((uint32)rows[flagByte] >> flagShift) & 15;
        if (f == 15)
            continue;
        DecodeBytes4(table, Load<uint16>(rows + pcOffset), rows + insnOffset, f);
    }
}

// ---- VertDelta8 -----------------------------------------------------------------------------

void QVSavedTracePredictorVertDelta8::Validate(QVTraceFmtAccessMask& mask) const {
    // Bounds the indexing of mPrev in the loops below; unlike the XOR predictor, a count of zero
    // is refused too.
    if (!mCount || mCount > kMaxCount)
        throw QVInvalidSaveStateException();
    mask.MarkReadWrite(mOffset, mCount);
}

void QVSavedTracePredictorVertDelta8::Encode(uint8* rows, uint32 stride, size_t count) {
    for (size_t r = 0; r < count; ++r, rows += stride) {
        uint8* p = rows + mOffset;
        for (uint32 i = 0; i < mCount; ++i) {
            const uint8 v = p[i];
            // Each byte is a separate difference modulo 256, with no carry into its neighbour: 3
            // after 250 gives 9, and decoding 250 + 9 wraps back to 3.
            p[i] = (uint8)(v - mPrev[i]);
            mPrev[i] = v;
        }
    }
}

void QVSavedTracePredictorVertDelta8::Decode(uint8* rows, uint32 stride, size_t count) {
    for (size_t r = 0; r < count; ++r, rows += stride) {
        uint8* p = rows + mOffset;
        for (uint32 i = 0; i < mCount; ++i) {
            const uint8 v = (uint8)(p[i] + mPrev[i]);
            p[i] = v;
            mPrev[i] = v;
        }
    }
}

// ---- Xor32Table8 ----------------------------------------------------------------------------

void QVSavedTracePredictorXor32Table8::Validate(QVTraceFmtAccessMask& mask) const {
    mask.MarkReadWrite(mOffset, 4);
    mask.MarkRead(mPredOffset, 1);
    // Encode picks the table entry before it overwrites the field, so a key byte inside the field
    // would reach Decode already changed and select another entry.
    if (Overlaps(mOffset, 4, mPredOffset, 1))
        throw QVInvalidSaveStateException();
}

void QVSavedTracePredictorXor32Table8::Encode(uint8* rows, uint32 stride, size_t count) {
    for (size_t r = 0; r < count; ++r, rows += stride) {
        // The entry holds the last original value seen with this key byte, so a field that repeats
        // per key encodes as zero even when rows with other keys come between.
        uint32& t = mTable[rows[mPredOffset]];
        const uint32 v = Load<uint32>(rows + mOffset);
        Store<uint32>(rows + mOffset, v ^ t);
        t = v;
    }
}

void QVSavedTracePredictorXor32Table8::Decode(uint8* rows, uint32 stride, size_t count) {
    for (size_t r = 0; r < count; ++r, rows += stride) {
        uint32& t = mTable[rows[mPredOffset]];
        // XORing the residual into the entry yields the original value and updates the table in
        // one step.
        t ^= Load<uint32>(rows + mOffset);
        Store<uint32>(rows + mOffset, t);
    }
}

// ---- Xor32TablePrev16 -----------------------------------------------------------------------

void QVSavedTracePredictorXor32TablePrev16::Validate(QVTraceFmtAccessMask& mask) const {
    mask.MarkReadWrite(mOffset, 4);
    mask.MarkRead(mPCOffset, 2);
    if (Overlaps(mOffset, 4, mPCOffset, 2))
        throw QVInvalidSaveStateException();
}

void QVSavedTracePredictorXor32TablePrev16::Reset() {
    mKey = 0;
    memset(mTable, 0, sizeof mTable);
}

void QVSavedTracePredictorXor32TablePrev16::Encode(uint8* rows, uint32 stride, size_t count) {
    uint16 k = mKey;
    for (size_t r = 0; r < count; ++r, rows += stride) {
        const uint32 v = Load<uint32>(rows + mOffset);
        Store<uint32>(rows + mOffset, v ^ mTable[k]);
        mTable[k] = v;
        // The key is read after use, so each row is predicted from the key of the row before it.
        // mKey carries the last one into the next call, so splitting the rows into blocks does not
        // change the result.
        k = Load<uint16>(rows + mPCOffset);
    }
    mKey = k;
}

void QVSavedTracePredictorXor32TablePrev16::Decode(uint8* rows, uint32 stride, size_t count) {
    uint16 k = mKey;
    for (size_t r = 0; r < count; ++r, rows += stride) {
        const uint32 v = Load<uint32>(rows + mOffset) ^ mTable[k];
        mTable[k] = v;
        Store<uint32>(rows + mOffset, v);
        // This must be the decoded key, so whichever predictor restores these bytes has to come
        // earlier in the decoding order.
        k = Load<uint16>(rows + mPCOffset);
    }
    mKey = k;
}

// ---- SignMag16 and SignMag32 ----------------------------------------------------------------

void QVSavedTracePredictorSignMag16::Encode(uint8* rows, uint32 stride, size_t count) {
    for (size_t r = 0; r < count; ++r, rows += stride) {
        for (uint32 i = 0; i < mValues; ++i)
            Store<uint16>(rows + mOffset + 2 * i, QVTraceFmtFold<uint16>(Load<uint16>(rows + mOffset + 2 * i)));
    }
}

void QVSavedTracePredictorSignMag16::Decode(uint8* rows, uint32 stride, size_t count) {
    if (mValues == 2) {
        // Both values in one 32-bit pass: rotate each half right by one, then flip the low 15
        // bits of each half whose top bit came out set.
        for (size_t r = 0; r < count; ++r, rows += stride) {
            const uint32 y = Load<uint32>(rows + mOffset);
            const uint32 rot = ((y >> 1) & 0x7fff7fff) | ((y << 15) & 0x80008000);
            const uint32 tops = rot & 0x80008000;
            // For each half whose top bit is set, the subtraction gives 0x7fff without borrowing
            // from the other half. For y = 0x00030002, rot is 0x80010001 and the mask 0x7fff0000,
            // giving 0xfffe0001: the halves 3 and 2 decode to -2 and 1.
            Store<uint32>(rows + mOffset, rot ^ (tops - (tops >> 15)));
        }
        return;
    }
    for (size_t r = 0; r < count; ++r, rows += stride) {
        for (uint32 i = 0; i < mValues; ++i)
            Store<uint16>(rows + mOffset + 2 * i, QVTraceFmtUnfold<uint16>(Load<uint16>(rows + mOffset + 2 * i)));
    }
}

// Absorbs a neighbour on either side, up to two values, so that Decode can take its 32-bit path.
// Offsets 0 and 2 with one value each become offset 0 with two values, in whichever order they are
// given. On false nothing has changed, and other is never modified.
bool QVSavedTracePredictorSignMag16::TryMerge(const QVSavedTracePredictorSignMag16& other) {
    if (mValues + other.mValues > 2)
        return false;
    // The sum is widened to 64 bits so that an offset near the uint32 limit cannot wrap round and
    // look adjacent.
    if ((uint64)other.mOffset + 2 * other.mValues == mOffset) {
        mOffset = other.mOffset;
    } else if ((uint64)mOffset + 2 * mValues != other.mOffset) {
        return false;
    }
    mValues += other.mValues;
    return true;
}

// Works on each value alone and keeps no history, so neither row order nor earlier calls matter.
void QVSavedTracePredictorSignMag32::Encode(uint8* rows, uint32 stride, size_t count) {
    for (size_t r = 0; r < count; ++r, rows += stride)
        Store<uint32>(rows + mOffset, QVTraceFmtFold<uint32>(Load<uint32>(rows + mOffset)));
}

void QVSavedTracePredictorSignMag32::Decode(uint8* rows, uint32 stride, size_t count) {
    for (size_t r = 0; r < count; ++r, rows += stride)
        Store<uint32>(rows + mOffset, QVTraceFmtUnfold<uint32>(Load<uint32>(rows + mOffset)));
}

// ---- the standard set -----------------------------------------------------------------------

namespace {

template<class T, class... Args>
void MakeStandard(kqrefptr<IQVTraceFmtPredictor>& slot, IQVSerializable*& record, Args... args) {
    // Both pointers refer to one object. The slot's reference keeps it alive, while record is a
    // plain pointer that is valid only as long as the object is.
    T* p = new T(args...);
    slot = p;
    record = p;
}

}  // namespace

QVTraceFmtStandardPredictors::QVTraceFmtStandardPredictors() {
    // Restores bytes 10 and 11 first, because the Insn entry below takes its flags from the upper
    // half of byte 11.
    MakeStandard<QVSavedTracePredictorXOR>(mPredictors[0], mRecords[0], 10u, 2u);
    MakeStandard<QVSavedTracePredictorEA>(mPredictors[1], mRecords[1], 12u);
    // Restores the 16-bit value at offset 8 before the next entry uses it as a key and the Insn
    // entry as an address.
    MakeStandard<QVSavedTracePredictorPC>(mPredictors[2], mRecords[2], 8u);
    // This and the next entry both work on bytes 4 to 7: encoding takes the vertical difference
    // first and then XORs with the table, and decoding undoes the XOR first.
    MakeStandard<QVSavedTracePredictorXor32TablePrev16>(mPredictors[3], mRecords[3], 4u, 8u);
    MakeStandard<QVSavedTracePredictorVertDelta8>(mPredictors[4], mRecords[4], 4u, 4u);
    // Has to decode before the later entries that use byte 16, the first opcode byte, as their
    // key.
    MakeStandard<QVSavedTracePredictorInsn>(mPredictors[5], mRecords[5], 8u, 16u, (uint8)4, 92u);
    // Two separate one-value entries at adjacent offsets, which TryMerge can join into one.
    MakeStandard<QVSavedTracePredictorSignMag16>(mPredictors[6], mRecords[6], 0u);
    MakeStandard<QVSavedTracePredictorSignMag16>(mPredictors[7], mRecords[7], 2u);
    MakeStandard<QVSavedTracePredictorDelta16TablePrev8>(mPredictors[8], mRecords[8], 2u, 16u);
    MakeStandard<QVSavedTracePredictorHorizDelta16>(mPredictors[9], mRecords[9], 0u, 2u);
    MakeStandard<QVSavedTracePredictorVertDelta16>(mPredictors[10], mRecords[10], 0u, (sint16)2);
    MakeStandard<QVSavedTracePredictorVertDelta16>(mPredictors[11], mRecords[11], 2u, (sint16)2);
    MakeStandard<QVSavedTracePredictorXor32Table8>(mPredictors[12], mRecords[12], 20u, 16u);
}

void QVTraceFmtEncodeRows(const kqrefptr<IQVTraceFmtPredictor>* predictors, size_t n, uint8* rows, uint32 stride,
                          size_t count) {
    if (QVTraceFmtStandardRows::Encode(predictors, n, rows, stride, count))
        return;
    // The last predictor to decode must be the first to encode, as each one has to undo exactly
    // what was done on top of it. The loop form also copes with n = 0.
    for (size_t i = n; i-- > 0;)
        predictors[i]->Encode(rows, stride, count);
}

void QVTraceFmtDecodeRows(const kqrefptr<IQVTraceFmtPredictor>* predictors, size_t n, uint8* rows, uint32 stride,
                          size_t count) {
    // The fast path here recognises the merged list, whereas the one for encoding recognises the
    // unmerged set; any other list falls through to one pass per predictor.
    if (QVTraceFmtStandardRows::Decode(predictors, n, rows, stride, count))
        return;
    for (size_t i = 0; i < n; ++i)
        predictors[i]->Decode(rows, stride, count);
}

// Every serialized predictor type, so that a saved trace can be read before any has been
// built: taking a factory instantiates the type's constructor, whose registration runs at start.
extern const QVSerializationTypeDef::FactoryFn kQVSavedTracePredictorFactories[];
// A namespace-scope const array has internal linkage by default and could be dropped as
// unreferenced; the extern declaration above gives it external linkage. A new serialized predictor
// type needs an entry here.
const QVSerializationTypeDef::FactoryFn kQVSavedTracePredictorFactories[] = {
    &QVSerializationTypeDef::Factory<QVSavedTracePredictorXOR>,
    &QVSerializationTypeDef::Factory<QVSavedTracePredictorEA>,
    &QVSerializationTypeDef::Factory<QVSavedTracePredictorPC>,
    &QVSerializationTypeDef::Factory<QVSavedTracePredictorInsn>,
    &QVSerializationTypeDef::Factory<QVSavedTracePredictorHorizDelta16>,
    &QVSerializationTypeDef::Factory<QVSavedTracePredictorHorizDelta32>,
    &QVSerializationTypeDef::Factory<QVSavedTracePredictorVertDelta16>,
    &QVSerializationTypeDef::Factory<QVSavedTracePredictorVertDelta32>,
    &QVSerializationTypeDef::Factory<QVSavedTracePredictorVertDelta8>,
    &QVSerializationTypeDef::Factory<QVSavedTracePredictorDelta32TablePrev8>,
    &QVSerializationTypeDef::Factory<QVSavedTracePredictorDelta16TablePrev8>,
    &QVSerializationTypeDef::Factory<QVSavedTracePredictorXor32Table8>,
    &QVSerializationTypeDef::Factory<QVSavedTracePredictorXor32TablePrev16>,
    &QVSerializationTypeDef::Factory<QVSavedTracePredictorSignMag16>,
    &QVSerializationTypeDef::Factory<QVSavedTracePredictorSignMag32>,
};
