#include <trace/savedtracemerge.h>

using qvtracefmt::Load;
using qvtracefmt::Overlaps;
using qvtracefmt::Store;

namespace {

constexpr uint32 kHigh = 0x80808080;

// Four independent bytes added or subtracted, each modulo 256.
inline uint32 AddBytes(uint32 a, uint32 b) { return ((a & ~kHigh) + (b & ~kHigh)) ^ ((a ^ b) & kHigh); }
inline uint32 SubBytes(uint32 a, uint32 b) { return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh); }

}  // namespace

void QVSavedTracePredictorHVDelta16x2::Encode(uint8* rows, uint32 stride, size_t count) {
    uint16 pl = mPrevLow, ph = mPrevHigh;
    const uint16 b = (uint16)mBias;
    for (size_t r = 0; r < count; ++r, rows += stride) {
        const uint16 low = Load<uint16>(rows + mOffset);
        const uint16 high = Load<uint16>(rows + mOffset + 2);
        const uint16 eh = (uint16)(high - ph - b);
        Store<uint16>(rows + mOffset, (uint16)(low - pl - b - eh));
        Store<uint16>(rows + mOffset + 2, eh);
        pl = low;
        ph = high;
    }
    mPrevLow = pl;
    mPrevHigh = ph;
}

void QVSavedTracePredictorHVDelta16x2::Decode(uint8* rows, uint32 stride, size_t count) {
    uint16 pl = mPrevLow, ph = mPrevHigh;
    const uint16 b = (uint16)mBias;
    for (size_t r = 0; r < count; ++r, rows += stride) {
        const uint16 el = Load<uint16>(rows + mOffset);
        const uint16 eh = Load<uint16>(rows + mOffset + 2);
        ph = (uint16)(ph + b + eh);
        pl = (uint16)(pl + b + eh + el);
        Store<uint16>(rows + mOffset, pl);
        Store<uint16>(rows + mOffset + 2, ph);
    }
    mPrevLow = pl;
    mPrevHigh = ph;
}

void QVSavedTracePredictorXor32VertDeltaTablePrev16::Validate(QVTraceFmtAccessMask& mask) const {
    mask.MarkReadWrite(mOffset, 4);
    mask.MarkRead(mKeyOffset, 2);
    if (Overlaps(mOffset, 4, mKeyOffset, 2))
        throw QVInvalidSaveStateException();
}

void QVSavedTracePredictorXor32VertDeltaTablePrev16::Reset() {
    mPrev = 0;
    mKey = 0;
    memset(mTable, 0, sizeof mTable);
}

void QVSavedTracePredictorXor32VertDeltaTablePrev16::Encode(uint8* rows, uint32 stride, size_t count) {
    uint32 prev = mPrev;
    uint16 k = mKey;
    for (size_t r = 0; r < count; ++r, rows += stride) {
        const uint32 v = Load<uint32>(rows + mOffset);
        const uint32 d = SubBytes(v, prev);
        Store<uint32>(rows + mOffset, d ^ mTable[k]);
        mTable[k] = d;
        k = Load<uint16>(rows + mKeyOffset);
        prev = v;
    }
    mPrev = prev;
    mKey = k;
}

void QVSavedTracePredictorXor32VertDeltaTablePrev16::Decode(uint8* rows, uint32 stride, size_t count) {
    uint32 prev = mPrev;
    uint16 k = mKey;
    for (size_t r = 0; r < count; ++r, rows += stride) {
        const uint32 d = Load<uint32>(rows + mOffset) ^ mTable[k];
        mTable[k] = d;
        k = Load<uint16>(rows + mKeyOffset);
        prev = AddBytes(prev, d);
        Store<uint32>(rows + mOffset, prev);
    }
    mPrev = prev;
    mKey = k;
}

// ---- the passes -----------------------------------------------------------------------------

namespace {

using PredictorList = kqvector<kqrefptr<IQVTraceFmtPredictor>>;
using MaskList = kqvector<QVTraceFmtAccessMask>;

// The predictor as a serialized record of type T, or null.
template<class T>
T* AsRecord(IQVTraceFmtPredictor* p) {
    auto* state = static_cast<IQVObjectState*>(p->AsInterface(IQVObjectState::kTypeID));
    if (!state || &state->GetSerializationType() != QVSerializationTypeRef<T>)
        return nullptr;
    return static_cast<T*>(state);
}

void Remove(PredictorList& predictors, MaskList& masks, size_t i) {
    predictors.erase(predictors.begin() + i);
    masks.erase(masks.begin() + i);
}

// Runs pass until it makes no merge; pass returns whether it merged (and then restarts).
template<class Fn>
void Repeat(Fn&& pass) {
    while (pass()) {
    }
}

bool MergeCyclePair(PredictorList& predictors, MaskList& masks, uint32 rowWidth) {
    const size_t n = predictors.size();
    for (size_t p = 0; p + 1 < n; ++p) {
        const auto* hd = AsRecord<QVSavedTracePredictorHorizDelta16>(predictors[p].get());
        if (!hd || (uint64)hd->mOffset + 2 != hd->mPredOffset)
            continue;
        const uint32 g = hd->mOffset;
        QVTraceFmtAccessMask a(rowWidth);
        for (size_t j = p + 1; j < n; ++j) {
            const auto* vj = AsRecord<QVSavedTracePredictorVertDelta16>(predictors[j].get());
            if (vj && (vj->mOffset == g || vj->mOffset == g + 2)) {
                const uint32 other = vj->mOffset == g ? g + 2 : g;
                QVTraceFmtAccessMask b = a;
                for (size_t s = j + 1; s < n; ++s) {
                    const auto* vs = AsRecord<QVSavedTracePredictorVertDelta16>(predictors[s].get());
                    if (vs && vs->mOffset == other && vs->mBias == vj->mBias && masks[j].CommutesWith(a) &&
                        masks[s].CommutesWith(b)) {
                        const sint16 bias = vj->mBias;
                        masks[p].Merge(masks[j]);
                        masks[p].Merge(masks[s]);
                        Remove(predictors, masks, s);
                        Remove(predictors, masks, j);
                        predictors[p] = kqrefptr<IQVTraceFmtPredictor>(new QVSavedTracePredictorHVDelta16x2(g, bias));
                        return true;
                    }
                    b.Merge(masks[s]);
                }
            }
            a.Merge(masks[j]);
        }
    }
    return false;
}

bool MergeRegisterBytes(PredictorList& predictors, MaskList& masks, uint32 rowWidth) {
    const size_t n = predictors.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        const auto* x = AsRecord<QVSavedTracePredictorXor32TablePrev16>(predictors[i].get());
        if (!x)
            continue;
        QVTraceFmtAccessMask a(rowWidth);
        for (size_t j = i + 1; j < n; ++j) {
            const auto* v = AsRecord<QVSavedTracePredictorVertDelta8>(predictors[j].get());
            if (v && v->mOffset == x->mOffset && v->mCount == 4 && masks[j].CommutesWith(a)) {
                const uint32 o = x->mOffset, k = x->mPCOffset;
                Remove(predictors, masks, j);
                predictors[i] = kqrefptr<IQVTraceFmtPredictor>(new QVSavedTracePredictorXor32VertDeltaTablePrev16(o, k));
                return true;
            }
            a.Merge(masks[j]);
        }
    }
    return false;
}

}  // namespace

template<>
void QVOptimizeTracePredictorTypes<QVSavedTracePredictorSignMag16>(PredictorList& predictors, MaskList& masks,
                                                                   uint32 rowWidth) {
    Repeat([&] {
        const size_t n = predictors.size();
        for (size_t i = 0; i + 1 < n; ++i) {
            const auto* first = AsRecord<QVSavedTracePredictorSignMag16>(predictors[i].get());
            if (!first)
                continue;
            QVTraceFmtAccessMask a(rowWidth);
            for (size_t j = i + 1; j < n; ++j) {
                const auto* second = AsRecord<QVSavedTracePredictorSignMag16>(predictors[j].get());
                if (second && masks[j].CommutesWith(a)) {
                    // Merged into a copy: the record read from the file stays as it was.
                    kqrefptr<QVSavedTracePredictorSignMag16> merged(new QVSavedTracePredictorSignMag16(*first));
                    if (merged->TryMerge(*second)) {
                        masks[i].Merge(masks[j]);
                        Remove(predictors, masks, j);
                        predictors[i] = merged;
                        return true;
                    }
                }
                a.Merge(masks[j]);
            }
        }
        return false;
    });
}

void QVOptimizeTracePredictors(PredictorList& predictors, MaskList& masks, uint32 rowWidth) {
    if (predictors.size() < 2)
        return;
    QVOptimizeTracePredictorTypes<QVSavedTracePredictorSignMag16>(predictors, masks, rowWidth);
    Repeat([&] { return MergeCyclePair(predictors, masks, rowWidth); });
    Repeat([&] { return MergeRegisterBytes(predictors, masks, rowWidth); });
}
