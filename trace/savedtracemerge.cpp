/*
 * Speeds up the row predictors by fusing several of them into one. At load, the merge passes at
 * the end combine entries of a predictor list whose row bytes allow them to be moved together. If
 * the result is exactly the merged standard list, Decode undoes all its steps in a single loop
 * over the rows; Encode does the same for the unmerged standard list. Both return false for any
 * other list and leave the rows untouched. A fused step has to give the same bytes as the separate
 * steps and carry the same state on to the next call, because rows arrive in chunks.
 */
#include <trace/savedtracemerge.h>

#include <typeinfo>

using qvtracefmt::Load;
using qvtracefmt::Overlaps;
using qvtracefmt::Store;

namespace {

// The top bit of each byte. AddBytes adds the lower seven bits, at most 0x7f + 0x7f = 0xfe, so no
// carry leaves a byte, and then XORs the top bits in: 0xff + 0x01 gives 0x80 ^ 0x80 = 0x00.
constexpr uint32 kHigh = 0x80808080;

// Four independent bytes added or subtracted, each modulo 256.
inline uint32 AddBytes(uint32 a, uint32 b) { return ((a & ~kHigh) + (b & ~kHigh)) ^ ((a ^ b) & kHigh); }
// Setting the top bit of each byte of a stops a borrow from reaching the next byte, and the XOR
// then corrects that bit. For 0x00 - 0x01: 0x80 - 0x01 = 0x7f, and the correction of 0x80 makes it
// 0xff.
inline uint32 SubBytes(uint32 a, uint32 b) { return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh); }

}  // namespace

// Two deltas against the previous row, each less the bias, with the high error then also taken off
// the low one. With previous values 100 and 50, bias 2 and a row of 107 and 55, the high error is
// 3 and the low one 107 - 100 - 2 - 3 = 2. Equal growth of both counters thus leaves 0 in the low
// half.
void QVSavedTracePredictorHVDelta16x2::Encode(uint8* rows, uint32 stride, size_t count) {
    uint16 pl = mPrevLow, ph = mPrevHigh;
    const uint16 b = (uint16)mBias;
    for (size_t r = 0; r < count; ++r, rows += stride) {
        const uint16 low = Load<uint16>(rows + mOffset);
        const uint16 high = Load<uint16>(rows + mOffset + 2);
        const uint16 eh = (uint16)(high - ph - b);
        Store<uint16>(rows + mOffset, (uint16)(low - pl - b - eh));
        Store<uint16>(rows + mOffset + 2, eh);
        // The raw values are kept, not the errors, since those are what Decode has after restoring
        // the row.
        pl = low;
        ph = high;
    }
    mPrevLow = pl;
    mPrevHigh = ph;
}

// Continues the example of Encode: 50 + 2 + 3 gives 55, and 100 + 2 + 3 + 2 gives 107. The high
// error has to be known first because the low value includes it.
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
    // Stored back so that the next chunk goes on from the last row of this one.
    mPrevLow = pl;
    mPrevHigh = ph;
}

void QVSavedTracePredictorXor32VertDeltaTablePrev16::Validate(QVTraceFmtAccessMask& mask) const {
    mask.MarkReadWrite(mOffset, 4);
    mask.MarkRead(mKeyOffset, 2);
    // Encode reads the key after overwriting the value, Decode before it. If the two overlapped,
    // they would key the table differently and the rows would not come back.
    if (Overlaps(mOffset, 4, mKeyOffset, 2))
        throw QVInvalidSaveStateException();
}

// Both directions have to start from this state, so it is called at the start of each block.
void QVSavedTracePredictorXor32VertDeltaTablePrev16::Reset() {
    mPrev = 0;
    mKey = 0;
    memset(mTable, 0, sizeof mTable);
}

// Takes the bytewise delta to the previous row and XORs it with the delta that last followed the
// same key. If a register rose by 1 after key 0x2000 and does so again, its byte becomes 1 ^ 1 =
// 0. The key bytes must still be raw here.
void QVSavedTracePredictorXor32VertDeltaTablePrev16::Encode(uint8* rows, uint32 stride, size_t count) {
    uint32 prev = mPrev;
    uint16 k = mKey;
    for (size_t r = 0; r < count; ++r, rows += stride) {
        const uint32 v = Load<uint32>(rows + mOffset);
        const uint32 d = SubBytes(v, prev);
        Store<uint32>(rows + mOffset, d ^ mTable[k]);
        mTable[k] = d;
        // Read after the table was used: a row is keyed by the row before it, and the first row
        // after a reset by 0.
        k = Load<uint16>(rows + mKeyOffset);
        prev = v;
    }
    mPrev = prev;
    mKey = k;
}

// Needs the key bytes already decoded, so whatever restores them has to stand earlier in the list.
// In the standard list that is the PC predictor.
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

// ---- the merged standard list in one pass -----------------------------------------------------

namespace {

// The predictor as exactly type T, or null.
template<class T>
T* Exactly(IQVTraceFmtPredictor* p) {
    // An exact comparison, because a derived class could behave differently while the fused loops
    // bypass its virtual methods.
    return typeid(*p) == typeid(T) ? static_cast<T*>(p) : nullptr;
}

}  // namespace

bool QVTraceFmtStandardRows::Matches(const kqrefptr<IQVTraceFmtPredictor>* predictors, size_t n) {
    // Comes first, as the entries are then read by fixed index.
    if (n != kCount)
        return false;
    const auto* xr = Exactly<QVSavedTracePredictorXOR>(predictors[0].get());
    const auto* ea = Exactly<QVSavedTracePredictorEA>(predictors[1].get());
    const auto* pc = Exactly<QVSavedTracePredictorPC>(predictors[2].get());
    const auto* regs = Exactly<QVSavedTracePredictorXor32VertDeltaTablePrev16>(predictors[3].get());
    const auto* insn = Exactly<QVSavedTracePredictorInsn>(predictors[4].get());
    const auto* sign = Exactly<QVSavedTracePredictorSignMag16>(predictors[5].get());
    const auto* unhalted = Exactly<QVSavedTracePredictorDelta16TablePrev8>(predictors[6].get());
    const auto* cycles = Exactly<QVSavedTracePredictorHVDelta16x2>(predictors[7].get());
    const auto* ext = Exactly<QVSavedTracePredictorXor32Table8>(predictors[8].get());
    // Run has these offsets written into its code, so each of them must be confirmed here. The
    // bias is not tested because Run reads it from the predictor.
    return xr && xr->mOffset == 10 && xr->mSize == 2 && ea && ea->mOffset == 12 && pc && pc->mOffset == 8 && regs &&
           regs->mOffset == 4 && regs->mKeyOffset == 8 && insn && insn->mPCOffset == 8 && insn->mInsnOffset == 16 &&
           insn->mInsnSize == 4 && insn->mFlagsBitOffset == 92 && sign && sign->mOffset == 0 && sign->mValues == 2 &&
           unhalted && unhalted->mOffset == 2 && unhalted->mOpOffset == 16 && cycles && cycles->mOffset == 0 && ext &&
           ext->mOffset == 20 && ext->mPredOffset == 16;
}

bool QVTraceFmtStandardRows::Decode(const kqrefptr<IQVTraceFmtPredictor>* predictors, size_t n, uint8* rows,
                                    uint32 stride, size_t count) {
    // On false no row and no predictor has changed, so the caller can still apply the predictors
    // one by one.
    if (!Matches(predictors, n))
        return false;
    // The standard row's stride as a constant frees a register for the loop.
    if (stride == 24)
        Run<24>(predictors, rows, stride, count);
    else
        Run<0>(predictors, rows, stride, count);
    return true;
}

template<uint32 kStride>
void QVTraceFmtStandardRows::Run(const kqrefptr<IQVTraceFmtPredictor>* predictors, uint8* rows, uint32 stride,
                                 size_t count) {
    // A kStride of 0 stands for a stride known just at run time.
    if constexpr (kStride != 0)
        stride = kStride;
    // Matches has confirmed the exact types, which these casts depend on. Entry 5, the sign fold,
    // is skipped because it carries nothing from row to row.
    auto& xr = static_cast<QVSavedTracePredictorXOR&>(*predictors[0]);
    auto& ea = static_cast<QVSavedTracePredictorEA&>(*predictors[1]);
    auto& pc = static_cast<QVSavedTracePredictorPC&>(*predictors[2]);
    auto& regs = static_cast<QVSavedTracePredictorXor32VertDeltaTablePrev16&>(*predictors[3]);
    auto& insn = static_cast<QVSavedTracePredictorInsn&>(*predictors[4]);
    auto& unhalted = static_cast<QVSavedTracePredictorDelta16TablePrev8&>(*predictors[6]);
    auto& cycles = static_cast<QVSavedTracePredictorHVDelta16x2&>(*predictors[7]);
    auto& ext = static_cast<QVSavedTracePredictorXor32Table8&>(*predictors[8]);

    // Every state in a local: the row bytes written alias all of them.
    uint16 pX = Load<uint16>(xr.mPrev);
    uint32 pEA = ea.mPrev;
    uint16 pPC = pc.mPrev;
    // Tables are updated in place through pointers. Just the scalars are copied, and those have to
    // be written back after the loop.
    uint16* const tPC = pc.mTable;
    uint32 pRegs = regs.mPrev;
    uint16 kRegs = regs.mKey;
    uint32* const tRegs = regs.mTable;
    uint8* const tInsn = insn.mTable;
    uint16* const tUnhalted = unhalted.mTable;
    uint8 kUnhalted = unhalted.mKey;
    uint16 pLow = cycles.mPrevLow, pHigh = cycles.mPrevHigh;
    const uint16 bias = (uint16)cycles.mBias;
    uint32* const tExt = ext.mTable;
    // The order within a row matters: the PC is restored before the steps that use it as a key,
    // and the opcode bytes before the two tables keyed by the opcode.
    for (uint8* const end = rows + count * stride; rows != end; rows += stride) {
        // XOR (10, 2): P and the flag byte.
        pX ^= Load<uint16>(rows + 10);
        // pX keeps the complete pair, so the mask in the upper half of byte 11 is still at hand
        // for the Insn step.
        Store<uint16>(rows + 10, pX);
        // EA (12).
        pEA ^= Load<uint32>(rows + 12);
        // Values from 0xff000000 up all come back as 0xffffffff, while pEA keeps its own low 24
        // bits to predict the next address from.
        Store<uint32>(rows + 12, pEA < 0xff000000 ? pEA : 0xffffffff);
        // PC (8).
        const uint16 step = (uint16)(QVTraceFmtUnfold<uint16>(Load<uint16>(rows + 8)) + tPC[pPC]);
        // Stored under the old PC, so this has to happen before pPC moves on. The step is the
        // distance less one: going from 0x2000 to 0x2002 is a step of 1, and the same move next
        // time leaves a residual of 0.
        tPC[pPC] = step;
        pPC = (uint16)(pPC + step + 1);
        Store<uint16>(rows + 8, pPC);
        // Xor32TablePrev16 (4, 8) and VertDelta8 (4, 4): A, X, Y, S.
        const uint32 d = Load<uint32>(rows + 4) ^ tRegs[kRegs];
        tRegs[kRegs] = d;
        // The register key sits at the PC's offset, so the PC just decoded serves as the key for
        // the next row without another load.
        kRegs = pPC;
        pRegs = AddBytes(pRegs, d);
        Store<uint32>(rows + 4, pRegs);
        // Insn (8, 16, 4, 92): the flag bits are the top four of byte 11.
        const uint32 f = (uint32)pX >> 12;
        // With all four bits set there is nothing to restore, and the bytes stay as they stand in
        // the row.
        if (f != 15)
            QVSavedTracePredictorInsn::DecodeBytes4(tInsn, pPC, rows + 16, f);
        // Read after the Insn step, since byte 16 holds the real opcode just from here on.
        const uint8 opcode = rows[16];
        // SignMag16 (0, two values): both cycle residuals.
        const uint32 y = Load<uint32>(rows);
        // Handles both 16-bit halves at once. Each is rotated right by one, which moves its sign
        // from bit 0 to the top, and the masks keep bits from crossing between the halves.
        const uint32 rot = ((y >> 1) & 0x7fff7fff) | ((y << 15) & 0x80008000);
        const uint32 tops = rot & 0x80008000;
        // For a half with its top bit set the subtraction gives 0x7fff, which flips the other
        // fifteen bits; otherwise it gives 0. A stored 1 becomes 0x8000, then 0xffff or -1; a
        // stored 2 becomes 1.
        const uint32 folded = rot ^ (tops - (tops >> 15));
        // Delta16TablePrev8 (2, 16), keyed by the previous row's opcode.
        const uint16 hd = (uint16)((folded >> 16) + tUnhalted[kUnhalted]);
        // The table gets the restored residual, the value that Encode put there as eHigh.
        tUnhalted[kUnhalted] = hd;
        kUnhalted = opcode;
        // HorizDelta16 (0, 2) with VertDelta16 (0, b) and (2, b).
        pHigh = (uint16)(pHigh + bias + hd);
        // hd goes into both halves, as in QVSavedTracePredictorHVDelta16x2::Decode, and wraps
        // modulo 65536.
        pLow = (uint16)(pLow + bias + hd + (uint16)folded);
        Store<uint32>(rows, (uint32)pLow | (uint32)pHigh << 16);
        // Xor32Table8 (20, 16).
        uint32& t = tExt[opcode];
        // The entry is the last value seen with this opcode. XOR with the stored difference turns
        // it into the current one, so a single update serves both table and row.
        t ^= Load<uint32>(rows + 20);
        Store<uint32>(rows + 20, t);
    }
    // Without these the next chunk would predict from the state before this one. Table contents
    // need no copy back.
    Store<uint16>(xr.mPrev, pX);
    ea.mPrev = pEA;
    pc.mPrev = pPC;
    regs.mPrev = pRegs;
    regs.mKey = kRegs;
    unhalted.mKey = kUnhalted;
    cycles.mPrevLow = pLow;
    cycles.mPrevHigh = pHigh;
}

bool QVTraceFmtStandardRows::MatchesSet(const kqrefptr<IQVTraceFmtPredictor>* predictors, size_t n) {
    using V16 = QVSavedTracePredictorVertDelta16;
    // This is the list as the save path uses it: the sign folds, the cycle deltas and the register
    // steps are still separate entries.
    if (n != QVTraceFmtStandardPredictors::kCount)
        return false;
    const auto* xr = Exactly<QVSavedTracePredictorXOR>(predictors[0].get());
    const auto* ea = Exactly<QVSavedTracePredictorEA>(predictors[1].get());
    const auto* pc = Exactly<QVSavedTracePredictorPC>(predictors[2].get());
    const auto* regs = Exactly<QVSavedTracePredictorXor32TablePrev16>(predictors[3].get());
    const auto* regDelta = Exactly<QVSavedTracePredictorVertDelta8>(predictors[4].get());
    const auto* insn = Exactly<QVSavedTracePredictorInsn>(predictors[5].get());
    const auto* sign0 = Exactly<QVSavedTracePredictorSignMag16>(predictors[6].get());
    const auto* sign2 = Exactly<QVSavedTracePredictorSignMag16>(predictors[7].get());
    const auto* unhalted = Exactly<QVSavedTracePredictorDelta16TablePrev8>(predictors[8].get());
    const auto* horiz = Exactly<QVSavedTracePredictorHorizDelta16>(predictors[9].get());
    const auto* low = Exactly<V16>(predictors[10].get());
    const auto* high = Exactly<V16>(predictors[11].get());
    const auto* ext = Exactly<QVSavedTracePredictorXor32Table8>(predictors[12].get());
    return xr && xr->mOffset == 10 && xr->mSize == 2 && ea && ea->mOffset == 12 && pc && pc->mOffset == 8 && regs &&
           regs->mOffset == 4 && regs->mPCOffset == 8 && regDelta && regDelta->mOffset == 4 && regDelta->mCount == 4 &&
           insn && insn->mPCOffset == 8 && insn->mInsnOffset == 16 && insn->mInsnSize == 4 &&
           insn->mFlagsBitOffset == 92 && sign0 && sign0->mOffset == 0 && sign0->mValues == 1 && sign2 &&
           sign2->mOffset == 2 && sign2->mValues == 1 && unhalted && unhalted->mOffset == 2 &&
           unhalted->mOpOffset == 16 && horiz && horiz->mOffset == 0 && horiz->mPredOffset == 2 && low &&
           low->mOffset == 0 && high && high->mOffset == 2 && ext && ext->mOffset == 20 && ext->mPredOffset == 16;
}

bool QVTraceFmtStandardRows::Encode(const kqrefptr<IQVTraceFmtPredictor>* predictors, size_t n, uint8* rows,
                                    uint32 stride, size_t count) {
    // A list that went through the merge passes fails here, as its entries have other types and a
    // different count.
    if (!MatchesSet(predictors, n))
        return false;
    if (stride == 24)
        RunEncode<24>(predictors, rows, stride, count);
    else
        RunEncode<0>(predictors, rows, stride, count);
    return true;
}

template<uint32 kStride>
void QVTraceFmtStandardRows::RunEncode(const kqrefptr<IQVTraceFmtPredictor>* predictors, uint8* rows, uint32 stride,
                                       size_t count) {
    using V16 = QVSavedTracePredictorVertDelta16;
    if constexpr (kStride != 0)
        stride = kStride;
    // The two sign folds and the horizontal delta, entries 6, 7 and 9, carry no state and so need
    // no reference.
    auto& xr = static_cast<QVSavedTracePredictorXOR&>(*predictors[0]);
    auto& ea = static_cast<QVSavedTracePredictorEA&>(*predictors[1]);
    auto& pc = static_cast<QVSavedTracePredictorPC&>(*predictors[2]);
    auto& regs = static_cast<QVSavedTracePredictorXor32TablePrev16&>(*predictors[3]);
    auto& regDelta = static_cast<QVSavedTracePredictorVertDelta8&>(*predictors[4]);
    auto& insn = static_cast<QVSavedTracePredictorInsn&>(*predictors[5]);
    auto& unhalted = static_cast<QVSavedTracePredictorDelta16TablePrev8&>(*predictors[8]);
    auto& low = static_cast<V16&>(*predictors[10]);
    auto& high = static_cast<V16&>(*predictors[11]);
    auto& ext = static_cast<QVSavedTracePredictorXor32Table8&>(*predictors[12]);

    // Every state in a local: the row bytes written alias all of them.
    uint16 pX = Load<uint16>(xr.mPrev);
    uint32 pEA = ea.mPrev;
    uint16 pPC = pc.mPrev;
    uint16* const tPC = pc.mTable;
    uint16 kRegs = regs.mKey;
    uint32* const tRegs = regs.mTable;
    uint32 pRegs = Load<uint32>(regDelta.mPrev);
    uint8 pFlags = insn.mPrevFlags;
    uint8* const tInsn = insn.mTable;
    uint16* const tUnhalted = unhalted.mTable;
    uint8 kUnhalted = unhalted.mKey;
    uint16 pLow = low.mPrev, pHigh = high.mPrev;
    // Kept apart because the two vertical deltas are separate records and MatchesSet does not
    // require their biases to be equal.
    const uint16 lowBias = (uint16)low.mBias, highBias = (uint16)high.mBias;
    uint32* const tExt = ext.mTable;
    for (uint8* const end = rows + count * stride; rows != end; rows += stride) {
        // The steps in reverse list order. The raw opcode and PC key the tables.
        const uint8 opcode = rows[16];
        // Both are read before any step, since the fields are overwritten further down while
        // Decode keys its tables with the restored values.
        const uint16 rawPC = Load<uint16>(rows + 8);
        // Xor32Table8 (20, 16).
        uint32& t = tExt[opcode];
        const uint32 v = Load<uint32>(rows + 20);
        Store<uint32>(rows + 20, v ^ t);
        // The table keeps the raw value, not the difference, as Decode has that value once the row
        // is restored.
        t = v;
        // VertDelta16 (2, b) and (0, b), then HorizDelta16 (0, 2).
        const uint16 c = Load<uint16>(rows), u = Load<uint16>(rows + 2);
        const uint16 eHigh = (uint16)(u - pHigh - highBias);
        const uint16 eLow = (uint16)(c - pLow - lowBias);
        pHigh = u;
        pLow = c;
        // Delta16TablePrev8 (2, 16), keyed by the previous row's opcode.
        const uint16 dHigh = (uint16)(eHigh - tUnhalted[kUnhalted]);
        // The undiminished residual goes into the table. The low half below is likewise taken
        // against eHigh and not dHigh, because on decode the table step has already restored it
        // when the horizontal step runs.
        tUnhalted[kUnhalted] = eHigh;
        kUnhalted = opcode;
        // SignMag16 (2) and (0).
        Store<uint16>(rows, QVTraceFmtFold<uint16>((uint16)(eLow - eHigh)));
        Store<uint16>(rows + 2, QVTraceFmtFold<uint16>(dHigh));
        // Insn (8, 16, 4, 92).
        const uint8 m = QVSavedTracePredictorInsn::EncodeBytes(tInsn, rawPC, rows + 16, 4, pFlags);
        // The mask of this row is also an input for coding the next one, and it survives the chunk
        // in mPrevFlags.
        pFlags = m;
        // Has to come after Insn has produced the mask and before the XOR step below, which codes
        // the byte with the mask in it. The upper four bits must be zero beforehand.
        rows[11] |= (uint8)(m << 4);
        // VertDelta8 (4, 4), then Xor32TablePrev16 (4, 8) keyed by the previous row's PC.
        const uint32 regsNow = Load<uint32>(rows + 4);
        // The delta is taken against raw registers of the previous row, then XORed with the delta
        // last seen after that row's PC.
        const uint32 dRegs = SubBytes(regsNow, pRegs);
        pRegs = regsNow;
        Store<uint32>(rows + 4, dRegs ^ tRegs[kRegs]);
        tRegs[kRegs] = dRegs;
        kRegs = rawPC;
        // PC (8): the step against the step last taken from the previous PC.
        const uint16 step = (uint16)(rawPC - pPC - 1);
        // Folding keeps small differences of either sign small. They arise when an instruction is
        // left by another path than last time, such as a branch now taken.
        Store<uint16>(rows + 8, QVTraceFmtFold<uint16>((uint16)(step - tPC[pPC])));
        tPC[pPC] = step;
        pPC = rawPC;
        // EA (12).
        const uint32 a = Load<uint32>(rows + 12);
        uint32 e = a ^ pEA;
        // For these values just the top byte is changed. After 0x0000d000, a value of 0xffffffff
        // is stored as 0xff000000 and pEA becomes 0xff00d000, so a following 0x0000d001 costs
        // 0xff000001 and its low bytes are still predicted from 0xd000.
        if (a >= 0xff000000)
            e &= 0xff000000;
        Store<uint32>(rows + 12, e);
        // Tracks what Decode will hold, which for the special values differs from the raw field.
        pEA ^= e;
        // XOR (10, 2): P and the flag byte.
        const uint16 x = Load<uint16>(rows + 10);
        Store<uint16>(rows + 10, x ^ pX);
        pX = x;
    }
    // Same purpose as in Run: the next chunk resumes from here.
    Store<uint16>(xr.mPrev, pX);
    ea.mPrev = pEA;
    pc.mPrev = pPC;
    regs.mKey = kRegs;
    Store<uint32>(regDelta.mPrev, pRegs);
    insn.mPrevFlags = pFlags;
    unhalted.mKey = kUnhalted;
    low.mPrev = pLow;
    high.mPrev = pHigh;
}

// ---- the passes -----------------------------------------------------------------------------

namespace {

using PredictorList = kqvector<kqrefptr<IQVTraceFmtPredictor>>;
using MaskList = kqvector<QVTraceFmtAccessMask>;

// The predictor as a serialized record of type T, or null.
template<class T>
T* AsRecord(IQVTraceFmtPredictor* p) {
    // Goes by the serialization type, so a predictor without a serialized record gives null and is
    // left out of the merges.
    auto* state = static_cast<IQVObjectState*>(p->AsInterface(IQVObjectState::kTypeID));
    if (!state || &state->GetSerializationType() != QVSerializationTypeRef<T>)
        return nullptr;
    return static_cast<T*>(state);
}

// Both lists must shrink at the same index, or later masks would describe the wrong predictors.
void Remove(PredictorList& predictors, MaskList& masks, size_t i) {
    predictors.erase(predictors.begin() + i);
    masks.erase(masks.begin() + i);
}

// Runs pass until it makes no merge; pass returns whether it merged (and then restarts).
template<class Fn>
void Repeat(Fn&& pass) {
    // Ends because each merge takes at least one entry out of the list.
    while (pass()) {
    }
}

// Looks for a horizontal delta at g and g + 2 followed by the vertical deltas of both fields, in
// either order and with equal bias, and puts one combined predictor in place of the three. Entries
// between them may stay if they commute with the ones that move.
bool MergeCyclePair(PredictorList& predictors, MaskList& masks, uint32 rowWidth) {
    const size_t n = predictors.size();
    for (size_t p = 0; p + 1 < n; ++p) {
        const auto* hd = AsRecord<QVSavedTracePredictorHorizDelta16>(predictors[p].get());
        // Compared in 64 bits, so an offset near the top of the range cannot wrap and pass as a
        // neighbour.
        if (!hd || (uint64)hd->mOffset + 2 != hd->mPredOffset)
            continue;
        const uint32 g = hd->mOffset;
        QVTraceFmtAccessMask a(rowWidth);
        for (size_t j = p + 1; j < n; ++j) {
            const auto* vj = AsRecord<QVSavedTracePredictorVertDelta16>(predictors[j].get());
            if (vj && (vj->mOffset == g || vj->mOffset == g + 2)) {
                const uint32 other = vj->mOffset == g ? g + 2 : g;
                // Collects what the second delta has to move past: everything after p except the
                // first delta, since that one moves along with it.
                QVTraceFmtAccessMask b = a;
                for (size_t s = j + 1; s < n; ++s) {
                    const auto* vs = AsRecord<QVSavedTracePredictorVertDelta16>(predictors[s].get());
                    if (vs && vs->mOffset == other && vs->mBias == vj->mBias && masks[j].CommutesWith(a) &&
                        masks[s].CommutesWith(b)) {
                        // Copied now, because removing the entry may release the record that vj
                        // points to.
                        const sint16 bias = vj->mBias;
                        masks[p].Merge(masks[j]);
                        masks[p].Merge(masks[s]);
                        // The later entry goes first. Erasing j before s would shift s down by
                        // one.
                        Remove(predictors, masks, s);
                        Remove(predictors, masks, j);
                        predictors[p] = kqrefptr<IQVTraceFmtPredictor>(new QVSavedTracePredictorHVDelta16x2(g, bias));
                        // The count and the record pointers are stale after a merge, so the search
                        // starts afresh from Repeat.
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

// Combines the table XOR of four bytes with the bytewise vertical delta of the same four. The XOR
// must come first in the list, as the combined Decode undoes it before adding the previous row.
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
                // Read before the assignment below replaces the entry that x points to.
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

// Joins sign folds of separate values. In the standard list, one value at offset 0 and one at
// offset 2 become two values at offset 0, the form that Matches expects.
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
                // The second fold may move up to the first just if it commutes with everything in
                // between. If it cannot be merged, its own bytes join that obstacle for the
                // entries after it.
                if (second && masks[j].CommutesWith(a)) {
                    // Merged into a copy: the record read from the file stays as it was.
                    kqrefptr<QVSavedTracePredictorSignMag16> merged(new QVSavedTracePredictorSignMag16(*first));
                    if (merged->TryMerge(*second)) {
                        // The merged entry has to answer for the bytes of both, or a later pass
                        // could move a step across bytes it touches.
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

// The list is in decode order. The thirteen standard entries shrink to nine: the sign folds save
// one, the cycle deltas two and the register steps one, which yields the list that
// QVTraceFmtStandardRows::Decode recognizes. Lists without such pairs stay as they are.
void QVOptimizeTracePredictors(PredictorList& predictors, MaskList& masks, uint32 rowWidth) {
    if (predictors.size() < 2)
        return;
    QVOptimizeTracePredictorTypes<QVSavedTracePredictorSignMag16>(predictors, masks, rowWidth);
    Repeat([&] { return MergeCyclePair(predictors, masks, rowWidth); });
    Repeat([&] { return MergeRegisterBytes(predictors, masks, rowWidth); });
}
