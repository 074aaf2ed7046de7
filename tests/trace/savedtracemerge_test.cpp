// The merge of a saved CPU trace's predictor list at load: the standard set becomes its nine
// merged predictors, the pairs that must not merge stay apart, and every merged list decodes
// the rows its unmerged list encoded to the same bytes.
#include <trace/savedtracemerge.h>
#include <trace/savedtracepredictors.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace savedtracemerge_test {

using List = kqvector<kqrefptr<IQVTraceFmtPredictor>>;

// A predictor's type and parameters as text.
std::string Describe(IQVTraceFmtPredictor* p) {
    // Parameters print in decimal, so SignMag16(0,x2) reads as two values from byte 0. A type that
    // matches no branch prints as "?", and two such types can't be told apart by their text.
    char b[96];
    if (auto* x = dynamic_cast<QVSavedTracePredictorXOR*>(p))
        snprintf(b, sizeof b, "XOR(%u,%u)", x->mOffset, x->mSize);
    else if (auto* x = dynamic_cast<QVSavedTracePredictorEA*>(p))
        snprintf(b, sizeof b, "EA(%u)", x->mOffset);
    else if (auto* x = dynamic_cast<QVSavedTracePredictorPC*>(p))
        snprintf(b, sizeof b, "PC(%u)", x->mOffset);
    else if (auto* x = dynamic_cast<QVSavedTracePredictorInsn*>(p))
        snprintf(b, sizeof b, "Insn(%u,%u,%u,%u)", x->mPCOffset, x->mInsnOffset, x->mInsnSize, x->mFlagsBitOffset);
    else if (auto* x = dynamic_cast<QVSavedTracePredictorSignMag16*>(p))
        snprintf(b, sizeof b, "SignMag16(%u,x%u)", x->mOffset, x->mValues);
    else if (auto* x = dynamic_cast<QVSavedTracePredictorDelta16TablePrev8*>(p))
        snprintf(b, sizeof b, "Delta16TablePrev8(%u,%u)", x->mOffset, x->mOpOffset);
    else if (auto* x = dynamic_cast<QVSavedTracePredictorHorizDelta16*>(p))
        snprintf(b, sizeof b, "HorizDelta16(%u,%u)", x->mOffset, x->mPredOffset);
    else if (auto* x = dynamic_cast<QVSavedTracePredictorVertDelta16*>(p))
        snprintf(b, sizeof b, "VertDelta16(%u,%d)", x->mOffset, x->mBias);
    else if (auto* x = dynamic_cast<QVSavedTracePredictorVertDelta8*>(p))
        snprintf(b, sizeof b, "VertDelta8(%u,%u)", x->mOffset, x->mCount);
    else if (auto* x = dynamic_cast<QVSavedTracePredictorXor32TablePrev16*>(p))
        snprintf(b, sizeof b, "Xor32TablePrev16(%u,%u)", x->mOffset, x->mPCOffset);
    else if (auto* x = dynamic_cast<QVSavedTracePredictorXor32Table8*>(p))
        snprintf(b, sizeof b, "Xor32Table8(%u,%u)", x->mOffset, x->mPredOffset);
    else if (auto* x = dynamic_cast<QVSavedTracePredictorHVDelta16x2*>(p))
        snprintf(b, sizeof b, "HVDelta16x2(%u,%d)", x->mOffset, x->mBias);
    else if (auto* x = dynamic_cast<QVSavedTracePredictorXor32VertDeltaTablePrev16*>(p))
        snprintf(b, sizeof b, "Xor32VertDeltaTablePrev16(%u,%u)", x->mOffset, x->mKeyOffset);
    else
        snprintf(b, sizeof b, "?");
    return b;
}

std::string Describe(const List& l) {
    std::string s;
    for (const auto& p : l)
        s += (s.empty() ? "" : " ") + Describe(p.get());
    return s;
}

// The list merged for rows of width bytes; the masks stay parallel.
List Merged(const List& in, uint32 width) {
    // Copies the pointers, not the predictors: the caller's list keeps its entries, and a
    // predictor that the merge leaves alone may be shared by both lists, state included.
    List l = in;
    kqvector<QVTraceFmtAccessMask> masks;
    // Each Validate call gets the mask at its predictor's own index. The merge takes the two lists
    // together, so a mask out of place would stand for another predictor's accesses.
    for (const auto& p : l) {
        masks.push_back(QVTraceFmtAccessMask(width));
        p->Validate(masks.back());
    }
    // Works on both lists in place. A merge must drop an entry from each, or the later masks would
    // no longer line up with their predictors.
    QVOptimizeTracePredictors(l, masks, width);
    EXPECT_EQ(masks.size(), l.size());
    return l;
}

template<class T, class... A>
kqrefptr<IQVTraceFmtPredictor> P(A... a) {
    return kqrefptr<IQVTraceFmtPredictor>(new T(a...));
}

List StandardList() {
    QVTraceFmtStandardPredictors set;
    List l;
    for (const auto& p : set)
        l.push_back(p);
    return l;
}

// Four entries go: the two SignMag16 become one, Xor32TablePrev16 and VertDelta8 become one, and
// HorizDelta16 with its two VertDelta16 becomes one, so 13 - 1 - 1 - 2 = 9. Each merged predictor
// stands where the first of its parts stood.
TEST(TracePredictorMerge, StandardSetBecomesNine) {
    const List std13 = StandardList();
    const List merged = Merged(std13, 24);
    EXPECT_EQ(Describe(merged),
              "XOR(10,2) EA(12) PC(8) Xor32VertDeltaTablePrev16(4,8) Insn(8,16,4,92) SignMag16(0,x2) "
              "Delta16TablePrev8(2,16) HVDelta16x2(0,2) Xor32Table8(20,16)");
    // The records of the set are left as they were.
    EXPECT_EQ(Describe(std13.data()[6].get()), "SignMag16(0,x1)");
    // Merged predictors are not records.
    EXPECT_EQ(merged.data()[3]->AsInterface(IQVObjectState::kTypeID), nullptr);
    EXPECT_NE(merged.data()[3]->AsInterface(IQVTraceFmtPredictor::kTypeID), nullptr);
}

// Parts can be joined only if bringing them together leaves the result the same. XOR(2,2) works on
// bytes 2 and 3, as SignMag16(2) does, so it keeps that one from joining SignMag16(0). XOR(8,2)
// works on bytes 8 and 9 and is no obstacle; the merged predictor then comes before it.
TEST(TracePredictorMerge, PairsThatMustStayApart) {
    using V16 = QVSavedTracePredictorVertDelta16;
    using SM = QVSavedTracePredictorSignMag16;
    // The cycle pair needs HorizDelta16(0,2) and a VertDelta16 at 0 and at 2, in either order,
    // with one bias; biases 2 and 3, or a horizontal delta against byte 4, leave all three as they
    // were. The register pair needs VertDelta8 at the table predictor's own offset and over four
    // bytes, so a count of 2 or an offset of 8 leaves both.
    const struct {
        const char* what;
        List in;
        const char* want;
    } cases[] = {
        {"empty", {}, ""},
        {"one", {P<SM>(0u)}, "SignMag16(0,x1)"},
        {"sign pair in reverse row order", {P<SM>(2u), P<SM>(0u)}, "SignMag16(0,x2)"},
        {"sign values not adjacent", {P<SM>(0u), P<SM>(4u)}, "SignMag16(0,x1) SignMag16(4,x1)"},
        {"a third never joins", {P<SM>(0u), P<SM>(2u), P<SM>(4u)}, "SignMag16(0,x2) SignMag16(4,x1)"},
        {"sign pair past a writer of the second",
         {P<SM>(0u), P<QVSavedTracePredictorXOR>(2u, 2u), P<SM>(2u)},
         "SignMag16(0,x1) XOR(2,2) SignMag16(2,x1)"},
        {"sign pair past an unrelated predictor",
         {P<SM>(0u), P<QVSavedTracePredictorXOR>(8u, 2u), P<SM>(2u)}, "SignMag16(0,x2) XOR(8,2)"},
        {"cycle pair", {P<QVSavedTracePredictorHorizDelta16>(0u, 2u), P<V16>(2u, (sint16)2), P<V16>(0u, (sint16)2)},
         "HVDelta16x2(0,2)"},
        {"cycle pair of different biases",
         {P<QVSavedTracePredictorHorizDelta16>(0u, 2u), P<V16>(0u, (sint16)2), P<V16>(2u, (sint16)3)},
         "HorizDelta16(0,2) VertDelta16(0,2) VertDelta16(2,3)"},
        {"horizontal delta against another field",
         {P<QVSavedTracePredictorHorizDelta16>(0u, 4u), P<V16>(0u, (sint16)2), P<V16>(4u, (sint16)2)},
         "HorizDelta16(0,4) VertDelta16(0,2) VertDelta16(4,2)"},
        {"cycle pair past a writer of the second",
         {P<QVSavedTracePredictorHorizDelta16>(0u, 2u), P<V16>(0u, (sint16)2), P<QVSavedTracePredictorSignMag16>(2u),
          P<V16>(2u, (sint16)2)},
         "HorizDelta16(0,2) VertDelta16(0,2) SignMag16(2,x1) VertDelta16(2,2)"},
        {"register bytes", {P<QVSavedTracePredictorXor32TablePrev16>(4u, 8u), P<QVSavedTracePredictorVertDelta8>(4u, 4u)},
         "Xor32VertDeltaTablePrev16(4,8)"},
        {"register bytes count 2",
         {P<QVSavedTracePredictorXor32TablePrev16>(4u, 8u), P<QVSavedTracePredictorVertDelta8>(4u, 2u)},
         "Xor32TablePrev16(4,8) VertDelta8(4,2)"},
        {"register bytes elsewhere",
         {P<QVSavedTracePredictorXor32TablePrev16>(4u, 8u), P<QVSavedTracePredictorVertDelta8>(8u, 4u)},
         "Xor32TablePrev16(4,8) VertDelta8(8,4)"},
        {"register bytes past a writer of the key",
         {P<QVSavedTracePredictorXor32TablePrev16>(4u, 8u), P<QVSavedTracePredictorXOR>(4u, 1u),
          P<QVSavedTracePredictorVertDelta8>(4u, 4u)},
         "Xor32TablePrev16(4,8) XOR(4,1) VertDelta8(4,4)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(Merged(c.in, 24)), c.want) << c.what;
}

// Rows with some structure, so that the predictors' tables and keys matter.
std::vector<uint8> SomeRows(size_t count, uint32 width, uint32 seed) {
    std::mt19937 rng(seed);
    std::vector<uint8> rows(count * width);
    for (size_t i = 0; i < count; ++i) {
        // About two bytes in three follow a ramp of their column and the rest are random. At row
        // 6, column 1 the ramp gives 6 * 2 / 3 = 4; column 2 rises by one a row and wraps at 256.
        // The ramps suit the delta predictors, and the random bytes interrupt them.
        for (uint32 k = 0; k < width; ++k)
            rows[i * width + k] = rng() % 3 ? (uint8)(i * (k + 1) / 3) : (uint8)rng();
    }
    return rows;
}

// The decode by the unmerged list is the reference. The merged list has to reach the same bytes
// from the same encoded rows, and then from rows that it encoded itself.
TEST(TracePredictorMerge, MergedListsDecodeTheSameRows) {
    using V16 = QVSavedTracePredictorVertDelta16;
    std::vector<List> lists = {StandardList()};
    // The standard set in other orders: each list decodes what it encoded, merged or not.
    List reversed = StandardList();
    std::reverse(reversed.begin(), reversed.end());
    lists.push_back(reversed);
    std::mt19937 rng(4);
    // std::shuffle may give other orders under another standard library, so no check depends on
    // which orders come out; the trace message below names the list that failed.
    for (int i = 0; i < 6; ++i) {
        List l = StandardList();
        std::shuffle(l.begin(), l.end(), rng);
        lists.push_back(l);
    }
    // The parts of a cycle pair with a negative bias, out of row order and with other predictors
    // between them, followed by a sign pair in reverse.
    lists.push_back({P<QVSavedTracePredictorHorizDelta16>(0u, 2u), P<QVSavedTracePredictorXOR>(6u, 2u),
                     P<V16>(2u, (sint16)-3), P<QVSavedTracePredictorEA>(12u), P<V16>(0u, (sint16)-3),
                     P<QVSavedTracePredictorSignMag16>(2u), P<QVSavedTracePredictorSignMag16>(0u)});
    for (const List& l : lists) {
        SCOPED_TRACE(Describe(l));
        const std::vector<uint8> raw = SomeRows(3000, 24, 9);
        std::vector<uint8> enc = raw;
        // Predictors carry state from call to call. Encoding and decoding must start from the same
        // cleared state, so a Reset of the whole list comes before each run; otherwise the decode
        // would start from what the encode left.
        for (const auto& p : l)
            p->Reset();
        QVTraceFmtEncodeRows(l.data(), l.size(), enc.data(), 24, 3000);

        std::vector<uint8> plain = enc;
        for (const auto& p : l)
            p->Reset();
        QVTraceFmtDecodeRows(l.data(), l.size(), plain.data(), 24, 3000);

        const List m = Merged(l, 24);
        std::vector<uint8> merged = enc;
        // The merged list may share predictors with l, whose state the plain decode has just moved
        // on.
        for (const auto& p : m)
            p->Reset();
        // Chunks of 1,024, 1,024 and 952 rows with no Reset between them, so the merged predictors
        // must carry their state over a chunk boundary to match the decode done in one call.
        for (size_t at = 0; at < 3000; at += 1024)
            QVTraceFmtDecodeRows(m.data(), m.size(), merged.data() + at * 24, 24, std::min<size_t>(1024, 3000 - at));
        ASSERT_EQ(merged, plain) << Describe(m);

        // The merged predictors encode as their parts do.
        std::vector<uint8> enc2 = raw;
        // Using clones makes this round trip also check that a copied merged predictor still works
        // as the first one did.
        List m2;
        for (const auto& p : m)
            m2.push_back(p->Clone());
        for (const auto& p : m2)
            p->Reset();
        QVTraceFmtEncodeRows(m2.data(), m2.size(), enc2.data(), 24, 3000);
        std::vector<uint8> back = enc2;
        for (const auto& p : m2)
            p->Reset();
        QVTraceFmtDecodeRows(m2.data(), m2.size(), back.data(), 24, 3000);
        ASSERT_EQ(back, plain);
    }
}

// Runs list through QVTraceFmtDecodeRows (or QVTraceFmtEncodeRows) in uneven chunks and each of
// its predictors over all rows in turn (last first when encoding), on two batches of random rows
// (so that the second starts from the state the first left) at strides 24 and 32, dense or
// sparse: the bytes must be the same.
void ExpectOnePassAsPasses(const List& list, bool encode, uint32 seed) {
    std::mt19937 rng(seed);
    // At stride 32 each row has 8 bytes beyond the 24 that the lists were merged for. They are
    // filled and compared too, so a step of 24 in place of the stride would show.
    for (const uint32 stride : {24u, 32u}) {
        for (const int sparse : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "stride " << stride << (sparse ? " sparse" : " dense"));
            List onePass, passes;
            for (const auto& p : list) {
                onePass.push_back(p->Clone());
                passes.push_back(p->Clone());
                onePass.back()->Reset();
                passes.back()->Reset();
            }
            // There is no Reset between the batches: a difference in the state left by the first
            // one can then show in the bytes of the second.
            for (int batch = 0; batch < 2; ++batch) {
                constexpr size_t kRows = 3000;
                std::vector<uint8> rows(kRows * stride);
                for (size_t r = 0; r < kRows; ++r) {
                    uint8* row = rows.data() + r * stride;
                    // In sparse rows about three bytes in four are 0, which makes repeated keys
                    // and small differences more common. For dense rows the first test ends the
                    // condition, so no extra number is drawn.
                    for (uint32 k = 0; k < stride; ++k)
                        row[k] = !sparse || rng() % 4 == 0 ? (uint8)rng() : 0;
                    // Raw rows of few PCs, so that the tables are hit, and no flag bits.
                    if (encode && sparse) {
                        // Bytes 8 and 9 take one of eight values, so tables keyed by offset 8 meet
                        // the same keys again. The flags of Insn(8,16,4,92) start at bit 92 = 11 *
                        // 8 + 4, in byte 11, where the mask keeps only bits 0 and 1.
                        row[8] = (uint8)(rng() % 8);
                        row[9] = 0x20;
                        row[11] &= 3;
                    }
                }
                std::vector<uint8> a = rows, b = rows;
                const size_t chunks[] = {1, 7, 1024, 300, 2};
                // The five sizes add up to 1,334, so two rounds cover 2,668 rows and the remaining
                // 332 go as 1, 7 and a chunk cut short to 324. i moves on only in the step, so the
                // body and the step use the same size.
                for (size_t at = 0, i = 0; at < kRows; at += chunks[i++ % 5]) {
                    const size_t n = std::min(chunks[i % 5], kRows - at);
                    if (encode)
                        QVTraceFmtEncodeRows(onePass.data(), onePass.size(), a.data() + at * stride, stride, n);
                    else
                        QVTraceFmtDecodeRows(onePass.data(), onePass.size(), a.data() + at * stride, stride, n);
                }
                // Each predictor covers all rows before the next one starts. Encoding undoes the
                // decoding order, so it runs from the back: with 13 predictors, i = 0 encodes with
                // the one at index 12.
                for (size_t i = 0; i < passes.size(); ++i) {
                    if (encode)
                        passes[passes.size() - 1 - i]->Encode(b.data(), stride, kRows);
                    else
                        passes[i]->Decode(b.data(), stride, kRows);
                }
                ASSERT_EQ(a, b) << "batch " << batch;
            }
        }
    }
}

// The merged standard list decodes, and the standard set encodes, in one pass per row: on any
// rows, split into any chunks and at any stride, they leave the bytes and the state that their
// passes leave.
TEST(TracePredictorMerge, OnePassOverTheStandardListsCodesAsTheirPasses) {
    const List merged = Merged(StandardList(), 24);
    // Asserted first because the comparison would also hold for a list that doesn't match: the row
    // function would then run the same passes that it is compared with.
    ASSERT_TRUE(QVTraceFmtStandardRows::Matches(merged.data(), merged.size()));
    {
        SCOPED_TRACE("decoding");
        ExpectOnePassAsPasses(merged, false, 11);
    }
    const List set = StandardList();
    ASSERT_TRUE(QVTraceFmtStandardRows::MatchesSet(set.data(), set.size()));
    {
        SCOPED_TRACE("encoding");
        ExpectOnePassAsPasses(set, true, 12);
    }
}

// Only those lists, with their parameters, take the one pass; lists that differ in any place
// keep their passes.
TEST(TracePredictorMerge, OnePassTakesOnlyTheStandardLists) {
    using SM = QVSavedTracePredictorSignMag16;
    using V16 = QVSavedTracePredictorVertDelta16;
    const List set = StandardList();
    const List merged = Merged(set, 24);
    const auto matches = [](bool isSet, const List& l) {
        return isSet ? QVTraceFmtStandardRows::MatchesSet(l.data(), l.size())
                     : QVTraceFmtStandardRows::Matches(l.data(), l.size());
    };
    // One predictor replaced (in the set, or in the merged list).
    const struct {
        // True puts the replacement into the unmerged set, false into the merged list, and the
        // index counts within that list. The cases reach each of the 13 places and each of the
        // nine.
        bool set;
        size_t at;
        // Differs from the standard entry in type or in a parameter. Place 5 of the merged list is
        // SignMag16(0,x2), for example, and is replaced by one value at 0 and by two values at 2.
        kqrefptr<IQVTraceFmtPredictor> other;
    } cases[] = {
        {false, 0, P<QVSavedTracePredictorXOR>(10u, 1u)},
        {false, 0, P<QVSavedTracePredictorXOR>(11u, 2u)},
        {false, 1, P<QVSavedTracePredictorEA>(13u)},
        {false, 2, P<QVSavedTracePredictorPC>(6u)},
        {false, 3, P<QVSavedTracePredictorXor32VertDeltaTablePrev16>(4u, 10u)},
        {false, 3, P<QVSavedTracePredictorXor32TablePrev16>(4u, 8u)},
        {false, 4, P<QVSavedTracePredictorInsn>(8u, 16u, (uint8)3, 92u)},
        {false, 4, P<QVSavedTracePredictorInsn>(8u, 16u, (uint8)4, 88u)},
        {false, 4, P<QVSavedTracePredictorInsn>(6u, 16u, (uint8)4, 92u)},
        {false, 5, P<SM>(0u)},
        {false, 5, P<SM>(2u, 2u)},
        {false, 6, P<QVSavedTracePredictorDelta16TablePrev8>(2u, 17u)},
        {false, 6, P<QVSavedTracePredictorDelta32TablePrev8>(2u, 16u)},
        {false, 7, P<QVSavedTracePredictorHVDelta16x2>(2u, (sint16)2)},
        {false, 8, P<QVSavedTracePredictorXor32Table8>(20u, 17u)},
        {false, 8, P<QVSavedTracePredictorXOR>(20u, 4u)},
        {true, 0, P<QVSavedTracePredictorXOR>(10u, 1u)},
        {true, 1, P<QVSavedTracePredictorEA>(13u)},
        {true, 2, P<QVSavedTracePredictorPC>(6u)},
        {true, 3, P<QVSavedTracePredictorXor32TablePrev16>(4u, 10u)},
        {true, 4, P<QVSavedTracePredictorVertDelta8>(4u, 3u)},
        {true, 4, P<QVSavedTracePredictorVertDelta8>(5u, 4u)},
        {true, 5, P<QVSavedTracePredictorInsn>(8u, 16u, (uint8)4, 88u)},
        {true, 6, P<SM>(0u, 2u)},
        {true, 7, P<SM>(4u)},
        {true, 8, P<QVSavedTracePredictorDelta16TablePrev8>(2u, 17u)},
        {true, 9, P<QVSavedTracePredictorHorizDelta16>(0u, 4u)},
        {true, 10, P<V16>(4u, (sint16)2)},
        {true, 11, P<QVSavedTracePredictorVertDelta32>(2u, 2)},
        {true, 12, P<QVSavedTracePredictorXor32Table8>(20u, 17u)},
    };
    for (const auto& c : cases) {
        List l = c.set ? set : merged;
        l[c.at] = c.other;
        EXPECT_FALSE(matches(c.set, l)) << Describe(l);
    }
    // Shorter, longer, reordered; and each list is not the other.
    for (const bool isSet : {false, true}) {
        const List& base = isSet ? set : merged;
        // The base has to match, or the refusals below would prove nothing.
        ASSERT_TRUE(matches(isSet, base));
        List shorter = base;
        shorter.pop_back();
        List longer = base;
        longer.push_back(P<QVSavedTracePredictorXOR>(22u, 1u));
        List swapped = base;
        // XOR(10,2) and EA(12) change places, so the entries are all right and only their order is
        // wrong.
        std::swap(swapped[0], swapped[1]);
        const List* const others[] = {&shorter, &longer, &swapped, isSet ? &merged : &set};
        for (const List* l : others)
            EXPECT_FALSE(matches(isSet, *l)) << Describe(*l);
    }
}

}  // namespace savedtracemerge_test
