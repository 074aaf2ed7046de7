// Rewrites a saved CPU trace's predictor list, before decoding, into an equivalent shorter
// list: neighbouring predictors that together form a common pattern become one predictor that
// does their work in a single pass over the rows. The decoded rows are the same; the merged
// predictors exist only while loading and are never stored.
//
// A predictor may move ahead of others in the decoding order when it commutes with them: its
// writes meet neither their reads nor their writes, and its reads do not meet their writes.
#pragma once

#include <base/refcount.h>
#include <base/vector.h>
#include <trace/savedtracepredictors.h>

// Base of the merged predictors: answers IQVTraceFmtPredictor only, so it is neither a record
// nor a candidate for further merging.
class QVSavedTraceMergedPredictor : public kqrefcounted<IQVTraceFmtPredictor> {
public:
    void* AsInterface(uint32 id) override {
        return id == IQVTraceFmtPredictor::kTypeID ? static_cast<IQVTraceFmtPredictor*>(this) : nullptr;
    }
};

template<class T>
class QVSavedTraceMergedPredictorT : public QVSavedTraceMergedPredictor {
public:
    kqrefptr<IQVTraceFmtPredictor> Clone() const override {
        return kqrefptr<IQVTraceFmtPredictor>(new T(*static_cast<const T*>(this)));
    }
};

// HorizDelta16 (g, g + 2) followed by VertDelta16 (g, b) and VertDelta16 (g + 2, b).
class QVSavedTracePredictorHVDelta16x2 final : public QVSavedTraceMergedPredictorT<QVSavedTracePredictorHVDelta16x2> {
public:
    QVSavedTracePredictorHVDelta16x2(uint32 offset, sint16 bias) : mOffset(offset), mBias(bias) {}

    void Validate(QVTraceFmtAccessMask& mask) const override { mask.MarkReadWrite(mOffset, 4); }
    void Reset() override { mPrevLow = mPrevHigh = 0; }
    void Encode(uint8* rows, uint32 stride, size_t count) override;
    void Decode(uint8* rows, uint32 stride, size_t count) override;

    uint32 mOffset;
    sint16 mBias;

private:
    friend class QVTraceFmtStandardRows;

    uint16 mPrevLow = 0;
    uint16 mPrevHigh = 0;
};

// Xor32TablePrev16 (o, k) followed by VertDelta8 (o, 4).
class QVSavedTracePredictorXor32VertDeltaTablePrev16 final
    : public QVSavedTraceMergedPredictorT<QVSavedTracePredictorXor32VertDeltaTablePrev16> {
public:
    QVSavedTracePredictorXor32VertDeltaTablePrev16(uint32 offset, uint32 keyOffset)
        : mOffset(offset), mKeyOffset(keyOffset) {}

    void Validate(QVTraceFmtAccessMask& mask) const override;
    void Reset() override;
    void Encode(uint8* rows, uint32 stride, size_t count) override;
    void Decode(uint8* rows, uint32 stride, size_t count) override;

    uint32 mOffset;
    uint32 mKeyOffset;

private:
    friend class QVTraceFmtStandardRows;

    uint32 mPrev = 0;
    uint16 mKey = 0;
    uint32 mTable[65536] = {};
};

// The standard set and its merged list (what QVOptimizeTracePredictors makes of the set), with
// their parameters, in one pass over the rows instead of one per predictor. A predictor's step on
// a row reads and writes only that row, after the steps before it (in decoding or encoding
// order) on the same row, and its own state from earlier rows; so taking every step row by row
// gives the bytes the passes give, with every state in a register. QVTraceFmtDecodeRows and
// QVTraceFmtEncodeRows take this path for those lists.
class QVTraceFmtStandardRows {
public:
    static constexpr size_t kCount = 9;

    // Whether the list is the merged set, in its order and with its parameters.
    static bool Matches(const kqrefptr<IQVTraceFmtPredictor>* predictors, size_t n);
    // Whether the list is the standard set of QVTraceFmtStandardPredictors.
    static bool MatchesSet(const kqrefptr<IQVTraceFmtPredictor>* predictors, size_t n);
    // Decodes through the merged set, or encodes through the standard set, and returns true
    // when the list matches; returns false otherwise.
    static bool Decode(const kqrefptr<IQVTraceFmtPredictor>* predictors, size_t n, uint8* rows, uint32 stride,
                       size_t count);
    static bool Encode(const kqrefptr<IQVTraceFmtPredictor>* predictors, size_t n, uint8* rows, uint32 stride,
                       size_t count);

private:
    // kStride 0: the stride given.
    template<uint32 kStride>
    static void Run(const kqrefptr<IQVTraceFmtPredictor>* predictors, uint8* rows, uint32 stride, size_t count);
    template<uint32 kStride>
    static void RunEncode(const kqrefptr<IQVTraceFmtPredictor>* predictors, uint8* rows, uint32 stride, size_t count);
};

// Rewrites both parallel lists (predictors in decoding order, one footprint each) in place.
void QVOptimizeTracePredictors(kqvector<kqrefptr<IQVTraceFmtPredictor>>& predictors,
                               kqvector<QVTraceFmtAccessMask>& masks, uint32 rowWidth);

// The first pass alone: pairs of adjacent sign-magnitude predictors.
template<class T>
void QVOptimizeTracePredictorTypes(kqvector<kqrefptr<IQVTraceFmtPredictor>>& predictors,
                                   kqvector<QVTraceFmtAccessMask>& masks, uint32 rowWidth);
