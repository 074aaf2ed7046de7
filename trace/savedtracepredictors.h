// Column predictors of the saved CPU trace: reversible, stateful transforms over the fixed-width
// rows of one row group that turn values following from earlier rows (or from other bytes of the
// same row) into zero or small residuals before the codec compresses them.
//
// The transforms are part of the file format and must be reproduced bit for bit. A predictor
// list is decoded in list order and encoded in reverse list order; each predictor passes over
// every row of a group (or chunk) before the next runs, and is reset before every group.
// Splitting a group into consecutive chunks does not change the result.
//
// The serialized predictors are save-state records that store only their parameters; each
// declares in Validate the row bytes it reads and writes through a QVTraceFmtAccessMask.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/serialization.h>
#include <core/serializer.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

// The bytes of a row a predictor (or a merged group of them) reads and writes: bit i of a set
// stands for row byte i.
class QVTraceFmtAccessMask {
public:
    explicit QVTraceFmtAccessMask(uint32 width = 0);

    uint32 GetWidth() const { return mWidth; }

    // Each throws QVInvalidSaveStateException unless [offset, offset + length) lies within the
    // row; a length of 0 marks nothing.
    void MarkRead(uint32 offset, uint32 length);
    void MarkWrite(uint32 offset, uint32 length);
    void MarkReadWrite(uint32 offset, uint32 length);
    void Validate(uint32 offset, uint32 length) const;

    void Merge(const QVTraceFmtAccessMask& other);

    bool IsRead(uint32 offset) const { return Test(mRead, offset); }
    bool IsWritten(uint32 offset) const { return Test(mWrite, offset); }

    // Whether a predictor with this footprint decodes the same when moved ahead of predictors
    // whose merged footprint is other.
    bool CommutesWith(const QVTraceFmtAccessMask& other) const;

private:
    static bool Test(const kqfastvector<uint32>& set, uint32 offset) {
        return offset < set.size() * 32 && (set[offset >> 5] >> (offset & 31)) & 1;
    }
    static void Mark(kqfastvector<uint32>& set, uint32 offset, uint32 length);

    kqfastvector<uint32> mRead;
    kqfastvector<uint32> mWrite;
    uint32 mWidth = 0;
};

class IQVTraceFmtPredictor : public IKQRefUnknown {
public:
    static constexpr uint32 kTypeID = 0x8b055277;

    // Marks the bytes read and written; throws QVInvalidSaveStateException for parameters that
    // cannot work in the mask's row.
    virtual void Validate(QVTraceFmtAccessMask& mask) const = 0;
    // The same parameters and the current state.
    virtual kqrefptr<IQVTraceFmtPredictor> Clone() const = 0;
    virtual void Reset() = 0;
    virtual void Encode(uint8* rows, uint32 stride, size_t count) = 0;
    virtual void Decode(uint8* rows, uint32 stride, size_t count) = 0;

protected:
    ~IQVTraceFmtPredictor() = default;
};

// Signed residuals stored so that small magnitudes of either sign give small values:
// 0, -1, 1, -2, 2 ... become 0, 1, 2, 3, 4 ...
template<class T>
constexpr T QVTraceFmtFold(T r) {
    static_assert(std::is_unsigned_v<T>);
    constexpr unsigned kBits = sizeof(T) * 8;
    constexpr T kTop = (T)((T)1 << (kBits - 1));
    if (r & kTop)
        r ^= (T)(kTop - 1);
    return (T)((T)(r << 1) | (T)(r >> (kBits - 1)));
}

template<class T>
constexpr T QVTraceFmtUnfold(T y) {
    static_assert(std::is_unsigned_v<T>);
    constexpr unsigned kBits = sizeof(T) * 8;
    constexpr T kTop = (T)((T)1 << (kBits - 1));
    y = (T)((T)(y >> 1) | (T)(y << (kBits - 1)));
    if (y & kTop)
        y ^= (T)(kTop - 1);
    return y;
}

namespace qvtracefmt {

template<class T>
inline T Load(const uint8* p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

template<class T>
inline void Store(uint8* p, T v) {
    memcpy(p, &v, sizeof v);
}

// Whether [a, a + la) and [b, b + lb) share a byte.
inline bool Overlaps(uint32 a, uint32 la, uint32 b, uint32 lb) {
    return la && lb && (uint64)a < (uint64)b + lb && (uint64)b < (uint64)a + la;
}

}  // namespace qvtracefmt

// A serialized predictor: a save-state record over T's parameters that also answers
// IQVTraceFmtPredictor. Clone copies parameters and state.
template<class T, QVSerializationStaticName Name>
class QVSavedTracePredictorT : public QVSnapExchangeObject<T, Name>, public IQVTraceFmtPredictor {
public:
    int AddRef() override { return QVSnapObjectBase::AddRef(); }
    int Release() override { return QVSnapObjectBase::Release(); }

    void* AsInterface(uint32 id) override {
        if (id == IQVTraceFmtPredictor::kTypeID)
            return static_cast<IQVTraceFmtPredictor*>(this);
        return QVSnapObjectBase::AsInterface(id);
    }

    kqrefptr<IQVTraceFmtPredictor> Clone() const override {
        return kqrefptr<IQVTraceFmtPredictor>(new T(*static_cast<const T*>(this)));
    }

protected:
    template<class S>
    static constexpr bool kReading = std::is_same_v<S, QVDeserializer>;
};

// Each byte against the same byte of the previous row (exclusive-or).
class QVSavedTracePredictorXOR final
    : public QVSavedTracePredictorT<QVSavedTracePredictorXOR, "QVSavedTracePredictorXOR"> {
public:
    static constexpr uint32 kMaxSize = 32;

    QVSavedTracePredictorXOR() = default;
    QVSavedTracePredictorXOR(uint32 offset, uint32 size) : mOffset(offset), mSize(size) {}

    template<class S>
    void Exchange(S& rw) {
        rw.Transfer("offset", &mOffset);
        rw.Transfer("size", &mSize);
        if constexpr (kReading<S>) {
            if (mSize > kMaxSize)
                throw QVInvalidSaveStateException();
        }
    }

    void Validate(QVTraceFmtAccessMask& mask) const override;
    void Reset() override { memset(mPrev, 0, sizeof mPrev); }
    void Encode(uint8* rows, uint32 stride, size_t count) override;
    void Decode(uint8* rows, uint32 stride, size_t count) override;

    uint32 mOffset = 0;
    uint32 mSize = 0;

private:
    friend class QVTraceFmtStandardRows;

    uint8 mPrev[kMaxSize] = {};
};

// The effective address against the previous row's; values from 0xff000000 up keep only their
// top byte and read back as 0xffffffff (no effective address).
class QVSavedTracePredictorEA final
    : public QVSavedTracePredictorT<QVSavedTracePredictorEA, "QVSavedTracePredictorEA"> {
public:
    QVSavedTracePredictorEA() = default;
    explicit QVSavedTracePredictorEA(uint32 offset) : mOffset(offset) {}

    template<class S>
    void Exchange(S& rw) {
        rw.Transfer("offset", &mOffset);
    }

    void Validate(QVTraceFmtAccessMask& mask) const override { mask.MarkReadWrite(mOffset, 4); }
    void Reset() override { mPrev = 0; }
    void Encode(uint8* rows, uint32 stride, size_t count) override;
    void Decode(uint8* rows, uint32 stride, size_t count) override;

    uint32 mOffset = 0;

private:
    friend class QVTraceFmtStandardRows;

    uint32 mPrev = 0;
};

// The PC against the step taken the last time execution left the previous PC.
class QVSavedTracePredictorPC final
    : public QVSavedTracePredictorT<QVSavedTracePredictorPC, "QVSavedTracePredictorPC"> {
public:
    QVSavedTracePredictorPC() = default;
    explicit QVSavedTracePredictorPC(uint32 offset) : mOffset(offset) {}

    template<class S>
    void Exchange(S& rw) {
        rw.Transfer("offset", &mOffset);
    }

    void Validate(QVTraceFmtAccessMask& mask) const override { mask.MarkReadWrite(mOffset, 2); }
    void Reset() override;
    void Encode(uint8* rows, uint32 stride, size_t count) override;
    void Decode(uint8* rows, uint32 stride, size_t count) override;

    uint32 mOffset = 0;

private:
    friend class QVTraceFmtStandardRows;

    uint16 mPrev = 0;
    uint16 mTable[65536] = {};
};

// Instruction bytes against the bytes last seen at their addresses; a byte that is 0 where
// the table differs is flagged in the flag bits instead.
class QVSavedTracePredictorInsn final
    : public QVSavedTracePredictorT<QVSavedTracePredictorInsn, "QVSavedTracePredictorInsn"> {
public:
    QVSavedTracePredictorInsn() = default;
    QVSavedTracePredictorInsn(uint32 pcOffset, uint32 insnOffset, uint8 insnSize, uint32 flagsBitOffset)
        : mPCOffset(pcOffset), mInsnOffset(insnOffset), mInsnSize(insnSize), mFlagsBitOffset(flagsBitOffset) {}

    template<class S>
    void Exchange(S& rw) {
        rw.Transfer("pc_offset", &mPCOffset);
        rw.Transfer("insn_offset", &mInsnOffset);
        rw.Transfer("insn_size", &mInsnSize);
        rw.Transfer("flags_bit_offset", &mFlagsBitOffset);
        if constexpr (kReading<S>)
            CheckParameters();
    }

    void Validate(QVTraceFmtAccessMask& mask) const override;
    void Reset() override;
    void Encode(uint8* rows, uint32 stride, size_t count) override;
    void Decode(uint8* rows, uint32 stride, size_t count) override;

    // One row's size instruction bytes at pc against the table; returns the row's flag bits. A
    // byte equal to the table's becomes 0, a 0 byte where the table differs is flagged, and so is
    // a 0 byte equal to the table's that the previous row flagged.
    static uint8 EncodeBytes(uint8* table, uint16 pc, uint8* insn, uint32 size, uint8 prevFlags) {
        uint8 m = 0;
#pragma GCC unroll 8
        for (uint32 i = 0; i < size; ++i) {
            uint8& t = table[(uint16)(pc + i)];
            const uint8 v = insn[i];
            if (v == t) {
                insn[i] = 0;
                if (!v && ((prevFlags >> i) & 1))
                    m |= (uint8)(1u << i);
            } else if (v) {
                insn[i] = v ^ t;
                t = v;
            } else {
                m |= (uint8)(1u << i);
            }
        }
        return m;
    }

    // Four instruction bytes at pc back from the table, but those whose bit in f is set.
    static void DecodeBytes4(uint8* table, uint16 pc, uint8* insn, uint32 f) {
#pragma GCC unroll 4
        for (uint32 i = 0; i < 4; ++i) {
            if (!((f >> i) & 1)) {
                uint8& t = table[(uint16)(pc + i)];
                t ^= insn[i];
                insn[i] = t;
            }
        }
    }

    uint32 mPCOffset = 0;
    uint32 mInsnOffset = 0;
    uint8 mInsnSize = 0;
    uint32 mFlagsBitOffset = 0;

private:
    friend class QVTraceFmtStandardRows;

    void CheckParameters() const;
    void Decode4(uint8* rows, uint32 stride, size_t count);

    uint8 mPrevFlags = 0;
    uint8 mTable[65536] = {};
};

// A value minus another value of the same row.
template<class V, class T, QVSerializationStaticName Name>
class QVSavedTracePredictorHorizDelta : public QVSavedTracePredictorT<T, Name> {
public:
    QVSavedTracePredictorHorizDelta() = default;
    QVSavedTracePredictorHorizDelta(uint32 offset, uint32 predOffset) : mOffset(offset), mPredOffset(predOffset) {}

    template<class S>
    void Exchange(S& rw) {
        rw.Transfer("offset", &mOffset);
        rw.Transfer("pred_offset", &mPredOffset);
    }

    void Validate(QVTraceFmtAccessMask& mask) const override {
        mask.MarkReadWrite(mOffset, sizeof(V));
        mask.MarkRead(mPredOffset, sizeof(V));
        if (qvtracefmt::Overlaps(mOffset, sizeof(V), mPredOffset, sizeof(V)))
            throw QVInvalidSaveStateException();
    }

    void Reset() override {}

    void Encode(uint8* rows, uint32 stride, size_t count) override {
        for (size_t i = 0; i < count; ++i, rows += stride)
            qvtracefmt::Store<V>(rows + mOffset, (V)(qvtracefmt::Load<V>(rows + mOffset) -
                                                     qvtracefmt::Load<V>(rows + mPredOffset)));
    }

    void Decode(uint8* rows, uint32 stride, size_t count) override {
        for (size_t i = 0; i < count; ++i, rows += stride)
            qvtracefmt::Store<V>(rows + mOffset, (V)(qvtracefmt::Load<V>(rows + mOffset) +
                                                     qvtracefmt::Load<V>(rows + mPredOffset)));
    }

    uint32 mOffset = 0;
    uint32 mPredOffset = 0;
};

class QVSavedTracePredictorHorizDelta16 final
    : public QVSavedTracePredictorHorizDelta<uint16, QVSavedTracePredictorHorizDelta16,
                                             "QVSavedTracePredictorHorizDelta16"> {
public:
    using QVSavedTracePredictorHorizDelta::QVSavedTracePredictorHorizDelta;
};

class QVSavedTracePredictorHorizDelta32 final
    : public QVSavedTracePredictorHorizDelta<uint32, QVSavedTracePredictorHorizDelta32,
                                             "QVSavedTracePredictorHorizDelta32"> {
public:
    using QVSavedTracePredictorHorizDelta::QVSavedTracePredictorHorizDelta;
};

// A value minus the previous row's value and a bias.
template<class V, class B, class T, QVSerializationStaticName Name>
class QVSavedTracePredictorVertDelta : public QVSavedTracePredictorT<T, Name> {
public:
    QVSavedTracePredictorVertDelta() = default;
    QVSavedTracePredictorVertDelta(uint32 offset, B bias) : mOffset(offset), mBias(bias) {}

    template<class S>
    void Exchange(S& rw) {
        rw.Transfer("offset", &mOffset);
        rw.Transfer("bias", &mBias);
    }

    void Validate(QVTraceFmtAccessMask& mask) const override { mask.MarkReadWrite(mOffset, sizeof(V)); }
    void Reset() override { mPrev = 0; }

    void Encode(uint8* rows, uint32 stride, size_t count) override {
        V prev = mPrev;
        for (size_t i = 0; i < count; ++i, rows += stride) {
            const V v = qvtracefmt::Load<V>(rows + mOffset);
            qvtracefmt::Store<V>(rows + mOffset, (V)(v - prev - (V)mBias));
            prev = v;
        }
        mPrev = prev;
    }

    void Decode(uint8* rows, uint32 stride, size_t count) override {
        V prev = mPrev;
        for (size_t i = 0; i < count; ++i, rows += stride) {
            prev = (V)(prev + qvtracefmt::Load<V>(rows + mOffset) + (V)mBias);
            qvtracefmt::Store<V>(rows + mOffset, prev);
        }
        mPrev = prev;
    }

    uint32 mOffset = 0;
    B mBias = 0;

private:
    friend class QVTraceFmtStandardRows;

    V mPrev = 0;
};

class QVSavedTracePredictorVertDelta16 final
    : public QVSavedTracePredictorVertDelta<uint16, sint16, QVSavedTracePredictorVertDelta16,
                                            "QVSavedTracePredictorVertDelta16"> {
public:
    using QVSavedTracePredictorVertDelta::QVSavedTracePredictorVertDelta;
};

class QVSavedTracePredictorVertDelta32 final
    : public QVSavedTracePredictorVertDelta<uint32, sint32, QVSavedTracePredictorVertDelta32,
                                            "QVSavedTracePredictorVertDelta32"> {
public:
    using QVSavedTracePredictorVertDelta::QVSavedTracePredictorVertDelta;
};

// count bytes, each minus the same byte of the previous row.
class QVSavedTracePredictorVertDelta8 final
    : public QVSavedTracePredictorT<QVSavedTracePredictorVertDelta8, "QVSavedTracePredictorVertDelta8"> {
public:
    static constexpr uint32 kMaxCount = 32;

    QVSavedTracePredictorVertDelta8() = default;
    QVSavedTracePredictorVertDelta8(uint32 offset, uint32 count) : mOffset(offset), mCount(count) {}

    template<class S>
    void Exchange(S& rw) {
        rw.Transfer("offset", &mOffset);
        rw.Transfer("count", &mCount);
        if constexpr (kReading<S>) {
            if (!mCount || mCount > kMaxCount)
                throw QVInvalidSaveStateException();
        }
    }

    void Validate(QVTraceFmtAccessMask& mask) const override;
    void Reset() override { memset(mPrev, 0, sizeof mPrev); }
    void Encode(uint8* rows, uint32 stride, size_t count) override;
    void Decode(uint8* rows, uint32 stride, size_t count) override;

    uint32 mOffset = 0;
    uint32 mCount = 0;

private:
    friend class QVTraceFmtStandardRows;

    uint8 mPrev[kMaxCount] = {};
};

// A value minus the value last seen after the previous row's key byte; the first row of a
// group uses key 0.
template<class V, class T, QVSerializationStaticName Name>
class QVSavedTracePredictorDeltaTablePrev8 : public QVSavedTracePredictorT<T, Name> {
public:
    QVSavedTracePredictorDeltaTablePrev8() = default;
    QVSavedTracePredictorDeltaTablePrev8(uint32 offset, uint32 opOffset) : mOffset(offset), mOpOffset(opOffset) {}

    template<class S>
    void Exchange(S& rw) {
        rw.Transfer("offset", &mOffset);
        rw.Transfer("op_offset", &mOpOffset);
    }

    void Validate(QVTraceFmtAccessMask& mask) const override {
        mask.MarkReadWrite(mOffset, sizeof(V));
        mask.MarkRead(mOpOffset, 1);
        if (qvtracefmt::Overlaps(mOffset, sizeof(V), mOpOffset, 1))
            throw QVInvalidSaveStateException();
    }

    void Reset() override {
        memset(mTable, 0, sizeof mTable);
        mKey = 0;
    }

    void Encode(uint8* rows, uint32 stride, size_t count) override {
        uint8 k = mKey;
        for (size_t i = 0; i < count; ++i, rows += stride) {
            const V v = qvtracefmt::Load<V>(rows + mOffset);
            qvtracefmt::Store<V>(rows + mOffset, (V)(v - mTable[k]));
            mTable[k] = v;
            k = rows[mOpOffset];
        }
        mKey = k;
    }

    void Decode(uint8* rows, uint32 stride, size_t count) override {
        uint8 k = mKey;
        for (size_t i = 0; i < count; ++i, rows += stride) {
            const V v = (V)(qvtracefmt::Load<V>(rows + mOffset) + mTable[k]);
            mTable[k] = v;
            qvtracefmt::Store<V>(rows + mOffset, v);
            k = rows[mOpOffset];
        }
        mKey = k;
    }

    uint32 mOffset = 0;
    uint32 mOpOffset = 0;

private:
    friend class QVTraceFmtStandardRows;

    V mTable[256] = {};
    uint8 mKey = 0;
};

class QVSavedTracePredictorDelta32TablePrev8 final
    : public QVSavedTracePredictorDeltaTablePrev8<uint32, QVSavedTracePredictorDelta32TablePrev8,
                                                  "QVSavedTracePredictorDelta32TablePrev8"> {
public:
    using QVSavedTracePredictorDeltaTablePrev8::QVSavedTracePredictorDeltaTablePrev8;
};

class QVSavedTracePredictorDelta16TablePrev8 final
    : public QVSavedTracePredictorDeltaTablePrev8<uint16, QVSavedTracePredictorDelta16TablePrev8,
                                                  "QVSavedTracePredictorDelta16TablePrev8"> {
public:
    using QVSavedTracePredictorDeltaTablePrev8::QVSavedTracePredictorDeltaTablePrev8;
};

// A 32-bit value against the value last seen with this row's key byte.
class QVSavedTracePredictorXor32Table8 final
    : public QVSavedTracePredictorT<QVSavedTracePredictorXor32Table8, "QVSavedTracePredictorXor32Table8"> {
public:
    QVSavedTracePredictorXor32Table8() = default;
    QVSavedTracePredictorXor32Table8(uint32 offset, uint32 predOffset) : mOffset(offset), mPredOffset(predOffset) {}

    template<class S>
    void Exchange(S& rw) {
        rw.Transfer("offset", &mOffset);
        rw.Transfer("pred_offset", &mPredOffset);
    }

    void Validate(QVTraceFmtAccessMask& mask) const override;
    void Reset() override { memset(mTable, 0, sizeof mTable); }
    void Encode(uint8* rows, uint32 stride, size_t count) override;
    void Decode(uint8* rows, uint32 stride, size_t count) override;

    uint32 mOffset = 0;
    uint32 mPredOffset = 0;

private:
    friend class QVTraceFmtStandardRows;

    uint32 mTable[256] = {};
};

// A 32-bit value against the value last seen after the previous row's 16-bit key; the first
// row of a group uses key 0.
class QVSavedTracePredictorXor32TablePrev16 final
    : public QVSavedTracePredictorT<QVSavedTracePredictorXor32TablePrev16, "QVSavedTracePredictorXor32TablePrev16"> {
public:
    QVSavedTracePredictorXor32TablePrev16() = default;
    QVSavedTracePredictorXor32TablePrev16(uint32 offset, uint32 pcOffset) : mOffset(offset), mPCOffset(pcOffset) {}

    template<class S>
    void Exchange(S& rw) {
        rw.Transfer("offset", &mOffset);
        rw.Transfer("pc_offset", &mPCOffset);
    }

    void Validate(QVTraceFmtAccessMask& mask) const override;
    void Reset() override;
    void Encode(uint8* rows, uint32 stride, size_t count) override;
    void Decode(uint8* rows, uint32 stride, size_t count) override;

    uint32 mOffset = 0;
    uint32 mPCOffset = 0;

private:
    friend class QVTraceFmtStandardRows;

    uint16 mKey = 0;
    uint32 mTable[65536] = {};
};

// One or two consecutive 16-bit values folded; only "offset" is stored, so a record read from
// a file holds one value.
class QVSavedTracePredictorSignMag16 final
    : public QVSavedTracePredictorT<QVSavedTracePredictorSignMag16, "QVSavedTracePredictorSignMag16"> {
public:
    QVSavedTracePredictorSignMag16() = default;
    explicit QVSavedTracePredictorSignMag16(uint32 offset, uint32 values = 1) : mOffset(offset), mValues(values) {}

    template<class S>
    void Exchange(S& rw) {
        rw.Transfer("offset", &mOffset);
    }

    void Validate(QVTraceFmtAccessMask& mask) const override { mask.MarkReadWrite(mOffset, 2 * mValues); }
    void Reset() override {}
    void Encode(uint8* rows, uint32 stride, size_t count) override;
    void Decode(uint8* rows, uint32 stride, size_t count) override;

    // Takes other's values when together they are at most two adjacent values.
    bool TryMerge(const QVSavedTracePredictorSignMag16& other);

    uint32 mOffset = 0;
    uint32 mValues = 1;
};

class QVSavedTracePredictorSignMag32 final
    : public QVSavedTracePredictorT<QVSavedTracePredictorSignMag32, "QVSavedTracePredictorSignMag32"> {
public:
    QVSavedTracePredictorSignMag32() = default;
    explicit QVSavedTracePredictorSignMag32(uint32 offset) : mOffset(offset) {}

    template<class S>
    void Exchange(S& rw) {
        rw.Transfer("offset", &mOffset);
    }

    void Validate(QVTraceFmtAccessMask& mask) const override { mask.MarkReadWrite(mOffset, 4); }
    void Reset() override {}
    void Encode(uint8* rows, uint32 stride, size_t count) override;
    void Decode(uint8* rows, uint32 stride, size_t count) override;

    uint32 mOffset = 0;
};

// The writer's predictors for the standard 24-byte CPU row, in decoding order.
class QVTraceFmtStandardPredictors {
public:
    static constexpr size_t kCount = 13;

    QVTraceFmtStandardPredictors();

    const kqrefptr<IQVTraceFmtPredictor>* begin() const { return mPredictors; }
    const kqrefptr<IQVTraceFmtPredictor>* end() const { return mPredictors + kCount; }
    // The records themselves, for the channel record's list.
    IQVSerializable* GetRecord(size_t i) const { return mRecords[i]; }

private:
    kqrefptr<IQVTraceFmtPredictor> mPredictors[kCount];
    IQVSerializable* mRecords[kCount] = {};
};

// Runs every predictor over the rows: encoding from the last predictor to the first, decoding
// from the first to the last.
void QVTraceFmtEncodeRows(const kqrefptr<IQVTraceFmtPredictor>* predictors, size_t n, uint8* rows, uint32 stride,
                          size_t count);
void QVTraceFmtDecodeRows(const kqrefptr<IQVTraceFmtPredictor>* predictors, size_t n, uint8* rows, uint32 stride,
                          size_t count);
