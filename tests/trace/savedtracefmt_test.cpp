// The saved CPU trace's column predictors and block codecs: the transforms bit for bit against
// an independent python model (savedtrace_model.py) over recorded-looking rows, the edge cases
// of each transform, the byte footprints and the record checks, and the sparse codec's variants
// forced through the processor-extension flags.
#include <base/cpufeatures.h>
#include <support/savestatedoc.h>
#include <support/testfiles.h>
#include <support/testpaths.h>
#include <trace/savedtracecodecs.h>
#include <trace/savedtracepredictors.h>

#include "savedtracetesthelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace savedtracefmt_test {

using Rows = std::vector<uint8>;
using PredList = std::vector<kqrefptr<IQVTraceFmtPredictor>>;

// The flag sets that select each codec variant this processor can run.
std::vector<long> VariantFlagSets() {
    // Each set added below is a subset of what this processor reports, because a variant forced on
    // without its instructions could not run here.
    const long have = CPUCheckForExtensions();
    // The set 0, with no extensions at all, is in the list on every machine, so the loops over
    // these sets run at least once.
    std::vector<long> sets = {0};
    const long ssse3 = kKQCPUExtSSE2 | kKQCPUExtSSE3 | kKQCPUExtSSSE3;
    // The masked value is compared with the whole set, not with zero. A processor that has SSE2
    // but not SSSE3 gives a non-zero result here and must still be left out.
    if ((have & ssse3) == ssse3)
        sets.push_back(ssse3);
    if ((have & (ssse3 | kKQCPUExtPOPCNT)) == (ssse3 | kKQCPUExtPOPCNT))
        sets.push_back(ssse3 | kKQCPUExtPOPCNT);
    const long all = ssse3 | kKQCPUExtSSE41 | kKQCPUExtPOPCNT;
    if ((have & all) == all)
        sets.push_back(all);
    return sets;
}

// Rows as a recorded 6502 run fills the standard 24-byte row: a loop over a few routines with
// growing cycles, registers that mostly repeat, opcode bytes that follow the PC and effective
// addresses with and without the "none" value.
Rows RecordedRows(size_t count, uint32 seed) {
    // The generator is seeded from the argument and its output sequence is fixed by the C++
    // standard, so the same count and seed give the same rows in each run. Adding or removing a
    // call to rng() below changes everything drawn after it.
    std::mt19937 rng(seed);
    Rows rows(count * 24, 0);
    uint16 pc = 0x2000;
    uint32 cycle = 7, unhalted = 7;
    uint8 a = 0, x = 0, y = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8* r = &rows[i * 24];
        // The length depends only on the address, so a loop over the same code repeats the same
        // steps and the PC predictor has something to learn. From 0x2000 the remainder is 2 and
        // the step 3, and as 3 keeps the remainder, the run visits 0x2000, 0x2003 and so on to
        // 0x203F, 22 rows, before the next address 0x2042 passes the limit.
        const uint32 len = 1 + (pc % 3);
        const uint32 step = 2 + rng() % 5;
        // About one row in eight gets a halt of 0 to 39 cycles. It is added to cycle but not to
        // unhalted, so the two counters drift apart and their difference changes only on such
        // rows.
        const uint32 halt = rng() % 8 == 0 ? rng() % 40 : 0;
        cycle += step + halt;
        unhalted += step;
        if (rng() % 4 == 0)
            a = (uint8)rng();
        if (rng() % 9 == 0)
            x = (uint8)(x + 1);
        if (rng() % 13 == 0)
            y = (uint8)rng();
        // Only the low 16 bits of each counter go into the row, so the stored values wrap from
        // 0xFFFF to 0 in a long run while the 32-bit locals go on growing.
        qvtracefmt::Store<uint16>(r + 0, (uint16)cycle);
        qvtracefmt::Store<uint16>(r + 2, (uint16)unhalted);
        r[4] = a;
        r[5] = x;
        r[6] = y;
        r[7] = 0xFF - (uint8)(rng() % 3);
        qvtracefmt::Store<uint16>(r + 8, pc);
        r[10] = (uint8)(0x30 | (rng() % 4 == 0 ? 0x82 : 0x02));
        // Only bit 0 of byte 11 is ever set here. Bits 4-7 must stay clear, because the
        // instruction predictor with flags_bit_offset 92 (11 * 8 + 4) puts its flag bits there,
        // and the round trip test accepts whatever it finds in them.
        r[11] = rng() % 200 == 0 ? 1 : 0;
        // A third of the rows hold the "none" value 0xffffffff. Of the others, one in five holds
        // 0xff00ab12, which the EA predictor does not keep and which reads back as 0xffffffff, and
        // the rest lie in 0x0600 to 0x063F.
        const uint32 ea = rng() % 3 == 0 ? 0xffffffff : (rng() % 5 == 0 ? 0xff00ab12 : 0x0600 + (rng() % 64));
        qvtracefmt::Store<uint32>(r + 12, ea);
        // Opcode bytes are a function of the address, with a zero here and there.
        for (uint32 k = 0; k < 4; ++k)
            r[16 + k] = (uint8)(((pc + k) * 37) >> 3);
        qvtracefmt::Store<uint32>(r + 20, rng() % 50 == 0 ? rng() : 0x00010000);
        // A loop of three routines, with the odd jump.
        pc = (uint16)(pc + len);
        if (pc >= 0x2040)
            pc = rng() % 6 == 0 ? 0x3000 : 0x2000;
        if (pc >= 0x3010 && pc < 0x3100)
            pc = 0x2000;
    }
    return rows;
}

// The list holds references of its own, so the predictors stay alive after the local set is
// destroyed on return. Each call builds a new set with its own state.
PredList Standard() {
    QVTraceFmtStandardPredictors set;
    return PredList(set.begin(), set.end());
}

// Predictors carry tables and previous values from one Encode or Decode call to the next. Both
// directions must start from the same state, so call this before each new pass over the rows, but
// not between the chunks of one pass.
void ResetAll(const PredList& p) {
    for (const auto& x : p)
        x->Reset();
}

std::string HexBytes(const uint8* p, size_t n) {
    std::string s;
    // Two hex digits, a space and the terminator fill the four bytes exactly. The space follows
    // the last byte too, which is why the expected strings in the tests end in one.
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02X ", p[i]);
        s += b;
    }
    return s;
}

// ---- fold, masks ----------------------------------------------------------------------------

TEST(TraceFmtFold, SmallMagnitudesOfEitherSignBecomeSmallValues) {
    const struct {
        sint32 r;
        uint32 folded;
    } cases[] = {{0, 0}, {-1, 1}, {1, 2}, {-2, 3}, {2, 4}, {-32768, 65535}, {32767, 65534}};
    // Non-negative r folds to 2r and negative r to -2r - 1, so 2 gives 4 and -2 gives 3. The
    // extremes show that nothing overflows: -32768 gives 65535 and 32767 gives 65534, the two
    // largest 16-bit values.
    for (const auto& c : cases) {
        EXPECT_EQ(QVTraceFmtFold<uint16>((uint16)c.r), c.folded) << c.r;
        EXPECT_EQ(QVTraceFmtUnfold<uint16>((uint16)c.folded), (uint16)c.r) << c.r;
    }
    EXPECT_EQ(QVTraceFmtFold<uint32>(0xFFFFFFFFu), 1u);
    EXPECT_EQ(QVTraceFmtFold<uint32>(0x80000000u), 0xFFFFFFFFu);
    // All 65536 inputs come back, so no two 16-bit values can share a folded value. The 32-bit
    // form is only sampled, with 10000 random values.
    for (uint32 v = 0; v < 65536; ++v)
        ASSERT_EQ(QVTraceFmtUnfold<uint16>(QVTraceFmtFold<uint16>((uint16)v)), v);
    std::mt19937 rng(3);
    for (int i = 0; i < 10000; ++i) {
        const uint32 v = rng();
        ASSERT_EQ(QVTraceFmtUnfold<uint32>(QVTraceFmtFold<uint32>(v)), v);
    }
}

TEST(TraceFmtAccessMask, RangesMustLieInsideTheRow) {
    QVTraceFmtAccessMask m(24);
    EXPECT_NO_THROW(m.MarkRead(20, 4));
    // An empty range may start at the row's end, offset 24, but not beyond it: the same zero
    // length at offset 25 is refused below.
    EXPECT_NO_THROW(m.MarkWrite(24, 0));
    EXPECT_NO_THROW(m.MarkReadWrite(0, 24));
    EXPECT_THROW(m.MarkRead(21, 4), QVInvalidSaveStateException);
    EXPECT_THROW(m.MarkWrite(25, 0), QVInvalidSaveStateException);
    // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which is less than 24. A check that compared
    // only that sum with the row size would accept this range.
    EXPECT_THROW(m.Validate(0xFFFFFFF0u, 0x20), QVInvalidSaveStateException);

    // The 40-byte masks put bytes 35 and 36 beyond the first 32, so marks past one 32-bit word are
    // covered too. The merge must keep reads and writes apart: byte 36 arrives as written and must
    // not become read.
    QVTraceFmtAccessMask a(40), b(40);
    a.MarkRead(2, 2);
    b.MarkWrite(35, 2);
    EXPECT_TRUE(a.IsRead(3));
    EXPECT_FALSE(a.IsWritten(3));
    a.Merge(b);
    EXPECT_TRUE(a.IsWritten(36));
    EXPECT_FALSE(a.IsRead(36));
    EXPECT_FALSE(a.IsWritten(37));
}

// What each predictor type declares and refuses, through Validate on a 24-byte row.
TEST(TraceFmtPredictors, FootprintsAndOverlapRules) {
    using Ranges = std::vector<std::pair<uint32, uint32>>;  // {offset, length}
    // The make function builds the predictor when its case runs. The reads and writes are compared
    // only for cases with ok set, so refused cases leave them empty.
    struct Case {
        const char* what;
        std::function<IQVTraceFmtPredictor*()> make;
        bool ok;
        Ranges reads, writes;
    };
    // For Insn the last argument is a bit position in the row, and the flag bits, one for each
    // instruction byte, must fit in one byte. With four bytes, 92 is bit 4 of byte 11 and fits,
    // while 93 would run on into byte 12. 68 falls in byte 8, the PC, and 136 in byte 17, an
    // instruction byte. For table predictors the key byte is read but not written, so it may not
    // lie inside the value.
    const std::vector<Case> cases = {
        {"XOR", [] { return new QVSavedTracePredictorXOR(10, 2); }, true, {{10, 2}}, {{10, 2}}},
        {"XOR past end", [] { return new QVSavedTracePredictorXOR(23, 2); }, false, {}, {}},
        {"XOR size 33", [] { return new QVSavedTracePredictorXOR(0, 33); }, false, {}, {}},
        {"EA", [] { return new QVSavedTracePredictorEA(20); }, true, {{20, 4}}, {{20, 4}}},
        {"EA past end", [] { return new QVSavedTracePredictorEA(21); }, false, {}, {}},
        {"PC", [] { return new QVSavedTracePredictorPC(22); }, true, {{22, 2}}, {{22, 2}}},
        {"Insn", [] { return new QVSavedTracePredictorInsn(8, 16, 4, 92); }, true, {{8, 2}, {11, 1}, {16, 4}},
         {{11, 1}, {16, 4}}},
        {"Insn flags in PC", [] { return new QVSavedTracePredictorInsn(8, 16, 4, 68); }, false, {}, {}},
        {"Insn flags in insn", [] { return new QVSavedTracePredictorInsn(8, 16, 4, 136); }, false, {}, {}},
        {"Insn over PC", [] { return new QVSavedTracePredictorInsn(8, 7, 2, 92); }, false, {}, {}},
        {"Insn 93", [] { return new QVSavedTracePredictorInsn(8, 16, 4, 93); }, false, {}, {}},
        {"HorizDelta16", [] { return new QVSavedTracePredictorHorizDelta16(0, 2); }, true, {{0, 4}}, {{0, 2}}},
        {"HorizDelta16 overlap", [] { return new QVSavedTracePredictorHorizDelta16(0, 1); }, false, {}, {}},
        {"HorizDelta32 overlap", [] { return new QVSavedTracePredictorHorizDelta32(0, 3); }, false, {}, {}},
        {"HorizDelta32", [] { return new QVSavedTracePredictorHorizDelta32(0, 4); }, true, {{0, 8}}, {{0, 4}}},
        {"VertDelta16", [] { return new QVSavedTracePredictorVertDelta16(6, 2); }, true, {{6, 2}}, {{6, 2}}},
        {"VertDelta32", [] { return new QVSavedTracePredictorVertDelta32(20, -5); }, true, {{20, 4}}, {{20, 4}}},
        {"VertDelta8", [] { return new QVSavedTracePredictorVertDelta8(4, 4); }, true, {{4, 4}}, {{4, 4}}},
        {"VertDelta8 count 0", [] { return new QVSavedTracePredictorVertDelta8(4, 0); }, false, {}, {}},
        {"VertDelta8 count 33", [] { return new QVSavedTracePredictorVertDelta8(0, 33); }, false, {}, {}},
        {"Delta32TablePrev8", [] { return new QVSavedTracePredictorDelta32TablePrev8(0, 4); }, true, {{0, 5}}, {{0, 4}}},
        {"Delta32TablePrev8 key in value", [] { return new QVSavedTracePredictorDelta32TablePrev8(0, 3); }, false, {}, {}},
        {"Delta16TablePrev8", [] { return new QVSavedTracePredictorDelta16TablePrev8(2, 16); }, true,
         {{2, 2}, {16, 1}}, {{2, 2}}},
        {"Xor32Table8", [] { return new QVSavedTracePredictorXor32Table8(20, 16); }, true, {{16, 1}, {20, 4}}, {{20, 4}}},
        {"Xor32Table8 key in value", [] { return new QVSavedTracePredictorXor32Table8(20, 21); }, false, {}, {}},
        {"Xor32TablePrev16 key overlaps", [] { return new QVSavedTracePredictorXor32TablePrev16(4, 7); }, false, {}, {}},
        {"Xor32TablePrev16", [] { return new QVSavedTracePredictorXor32TablePrev16(4, 8); }, true, {{4, 6}}, {{4, 4}}},
        {"SignMag16 two", [] { return new QVSavedTracePredictorSignMag16(20, 2); }, true, {{20, 4}}, {{20, 4}}},
        {"SignMag16 two past end", [] { return new QVSavedTracePredictorSignMag16(22, 2); }, false, {}, {}},
        {"SignMag32", [] { return new QVSavedTracePredictorSignMag32(20); }, true, {{20, 4}}, {{20, 4}}},
        {"SignMag32 past end", [] { return new QVSavedTracePredictorSignMag32(21); }, false, {}, {}},
    };
    // Turns ranges into one flag for each row byte. Ranges that touch or overlap give the same
    // result as one joined range, so {0, 5} can stand for a 4-byte value and the key next to it.
    auto bits = [](const Ranges& r) {
        std::vector<bool> v(24, false);
        for (const auto& [o, n] : r)
            for (uint32 i = o; i < o + n; ++i)
                v[i] = true;
        return v;
    };
    for (const Case& c : cases) {
        kqrefptr<IQVTraceFmtPredictor> p(c.make());
        // Each case gets a new mask, since Validate adds its marks to the one it is given and
        // those of an earlier case would show up as extra bytes.
        QVTraceFmtAccessMask m(24);
        if (!c.ok) {
            EXPECT_THROW(p->Validate(m), QVInvalidSaveStateException) << c.what;
            continue;
        }
        ASSERT_NO_THROW(p->Validate(m)) << c.what;
        const std::vector<bool> r = bits(c.reads), w = bits(c.writes);
        // Each of the 24 bytes is compared both ways, so a predictor that declares too much fails
        // just like one that declares too little.
        for (uint32 b = 0; b < 24; ++b) {
            EXPECT_EQ(m.IsRead(b), r[b]) << c.what << " reads " << b;
            EXPECT_EQ(m.IsWritten(b), w[b]) << c.what << " writes " << b;
        }
    }
}

// Records read from a document: parameters come back, and the reader's own checks refuse the
// records that cannot work.
TEST(TraceFmtPredictors, RecordsKeepParametersAndRefuseBadOnes) {
    kqrefptr<QVSavedTracePredictorInsn> insn(new QVSavedTracePredictorInsn(8, 16, 4, 92));
    const std::string text = QVTestSaveDocument(*insn);
    kqrefptr<QVSavedTracePredictorInsn> back = QVTestReadDocument<QVSavedTracePredictorInsn>(text);
    // The assertion ends the test when the document gives no object of this type, before the
    // pointer is used below.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->mPCOffset, 8u);
    EXPECT_EQ(back->mInsnOffset, 16u);
    EXPECT_EQ(back->mInsnSize, 4u);
    EXPECT_EQ(back->mFlagsBitOffset, 92u);

    // Each entry changes one field by replacing text in the saved document, so the "from" strings
    // must match the writer's output exactly, including the space after the colon.
    const struct {
        IQVSerializable* record;
        const char* from;
        const char* to;
    } bad[] = {
        {insn, "\"insn_size\": 4", "\"insn_size\": 0"},
        {insn, "\"insn_size\": 4", "\"insn_size\": 9"},
        {insn, "\"flags_bit_offset\": 92", "\"flags_bit_offset\": 93"},
        {new QVSavedTracePredictorVertDelta8(4, 4), "\"count\": 4", "\"count\": 0"},
        {new QVSavedTracePredictorVertDelta8(4, 4), "\"count\": 4", "\"count\": 33"},
        {new QVSavedTracePredictorXOR(10, 2), "\"size\": 2", "\"size\": 33"},
    };
    for (const auto& b : bad) {
        // Takes a reference for the length of one pass. It frees the records made with new in the
        // table, while insn, which is used in three entries, survives because its own pointer
        // still holds it.
        kqrefptr<IQVSerializable> keep(b.record);
        const std::string doc = QVTestSaveDocument(*b.record);
        // The unchanged document has to read without an error first. Otherwise the exception
        // expected next could come from something other than the replaced field.
        ASSERT_NO_THROW(QVTestReadDocument<IQVSerializable>(doc)) << doc;
        EXPECT_THROW(QVTestReadDocument<IQVSerializable>(QVTestReplaceText(doc, b.from, b.to)),
                     QVInvalidSaveStateException)
            << b.to;
    }

    // A count of 32 still fits.
    kqrefptr<QVSavedTracePredictorVertDelta8> v8(new QVSavedTracePredictorVertDelta8(0, 32));
    // Reading checks the count by itself, without a row width. Whether 32 bytes fit a given row is
    // left to Validate, which this test does not call.
    EXPECT_NO_THROW(QVTestReadDocument<IQVSerializable>(QVTestSaveDocument(*v8)));

    // A SignMag16 read back holds one value whatever it held.
    kqrefptr<QVSavedTracePredictorSignMag16> sm(new QVSavedTracePredictorSignMag16(0, 2));
    kqrefptr<QVSavedTracePredictorSignMag16> smBack =
        QVTestReadDocument<QVSavedTracePredictorSignMag16>(QVTestSaveDocument(*sm));
    ASSERT_TRUE(smBack);
    // The object saved above was made with two values, so code that needs both after a reload has
    // to use two records, as the model's standard list does with offsets 0 and 2.
    EXPECT_EQ(smBack->mValues, 1u);
}

TEST(TraceFmtPredictors, EveryTypeIsRegisteredUnderItsName) {
    const char* names[] = {"QVSavedTracePredictorXOR",
                           "QVSavedTracePredictorEA",
                           "QVSavedTracePredictorPC",
                           "QVSavedTracePredictorInsn",
                           "QVSavedTracePredictorHorizDelta16",
                           "QVSavedTracePredictorHorizDelta32",
                           "QVSavedTracePredictorVertDelta16",
                           "QVSavedTracePredictorVertDelta32",
                           "QVSavedTracePredictorVertDelta8",
                           "QVSavedTracePredictorDelta32TablePrev8",
                           "QVSavedTracePredictorDelta16TablePrev8",
                           "QVSavedTracePredictorXor32Table8",
                           "QVSavedTracePredictorXor32TablePrev16",
                           "QVSavedTracePredictorSignMag16",
                           "QVSavedTracePredictorSignMag32",
                           "QVSavedTraceCodecNull",
                           "QVSavedTraceCodecSparse"};
    for (const char* n : names) {
        const QVSerializationTypeDef* def = QVSerializationFindType(n);
        ASSERT_NE(def, nullptr) << n;
        kqrefptr<IQVSerializable> obj = QVSerializationCreateObject(*def);
        ASSERT_TRUE(obj) << n;
        // The created object has to report the name it was looked up by, which catches a
        // registration that creates another class.
        EXPECT_STREQ(obj->GetSerializationType().mpName, n);
        // The name decides which interface is asked for: names containing "Codec" must answer as a
        // codec, the others as a predictor. Both kinds must also answer as object state.
        const bool codec = strstr(n, "Codec") != nullptr;
        EXPECT_NE(obj->AsInterface(codec ? IQVTraceFmtCodec::kTypeID : IQVTraceFmtPredictor::kTypeID), nullptr) << n;
        EXPECT_NE(obj->AsInterface(IQVObjectState::kTypeID), nullptr) << n;
    }
}

// ---- transforms -----------------------------------------------------------------------------

// One predictor over a one-column row: encoded values, then decoded back.
template<class V>
std::vector<V> EncodeColumn(IQVTraceFmtPredictor& p, uint32 width, uint32 offset, const std::vector<V>& values,
                            uint8* extra = nullptr) {
    // The rows start as zeros. When extra is given, its bytes go into the last byte of each row,
    // so the width must leave that byte outside the value, as with width 3 for a 16-bit value at
    // offset 0.
    Rows rows(values.size() * width, 0);
    for (size_t i = 0; i < values.size(); ++i) {
        qvtracefmt::Store<V>(&rows[i * width + offset], values[i]);
        if (extra)
            rows[i * width + width - 1] = extra[i];
    }
    // The reset makes each call independent of the last, so a predictor can be passed twice and
    // must give the same column both times. The result is the encoded column.
    p.Reset();
    p.Encode(rows.data(), width, values.size());
    std::vector<V> out;
    for (size_t i = 0; i < values.size(); ++i)
        out.push_back(qvtracefmt::Load<V>(&rows[i * width + offset]));
    return out;
}

TEST(TraceFmtPredictors, TransformEdgeCases) {
    {
        // Effective addresses from 0xff000000 up read back as 0xffffffff; 0xfeffffff survives.
        QVSavedTracePredictorEA ea(0);
        const std::vector<uint32> in = {0x0600, 0xff001234, 0xfeffffff, 0xffffffff, 0x0601};
        Rows rows(in.size() * 4);
        memcpy(rows.data(), in.data(), rows.size());
        // Encode and Decode work in place on the same rows, and each starts from a reset state.
        // Without the second reset the decoder would begin with what the encoder had learned.
        ea.Reset();
        ea.Encode(rows.data(), 4, in.size());
        ea.Reset();
        ea.Decode(rows.data(), 4, in.size());
        const std::vector<uint32> want = {0x0600, 0xffffffff, 0xfeffffff, 0xffffffff, 0x0601};
        for (size_t i = 0; i < in.size(); ++i)
            EXPECT_EQ(qvtracefmt::Load<uint32>(&rows[i * 4]), want[i]) << i;
    }
    {
        // The second step from 0x2002 to 0x2004 repeats the first: residual 0.
        QVSavedTracePredictorPC pc(0);
        // Row 2 is the first step away from 0x2002, so nothing has been learned for it and its
        // residual is not 0. Row 4 makes the same step from 0x2002 to 0x2004 again, and the
        // prediction is exact.
        const std::vector<uint16> out = EncodeColumn<uint16>(pc, 2, 0, {0x2000, 0x2002, 0x2004, 0x2002, 0x2004});
        EXPECT_EQ(out[4], 0);
        EXPECT_NE(out[2], 0);
        // First row: step 0x2000 - 0 - 1 = 0x1FFF, folded.
        EXPECT_EQ(out[0], QVTraceFmtFold<uint16>(0x1FFF));
    }
    {
        // 100, 102, 104 with bias 2 become 98, 0, 0.
        QVSavedTracePredictorVertDelta16 v(0, 2);
        // The previous value starts at 0 and the bias is subtracted as well: 100 - 0 - 2 = 98,
        // then 102 - 100 - 2 = 0. With bias -1 below, a falling column works the same way: 5 - 0 +
        // 1 = 6, then 4 - 5 + 1 = 0.
        EXPECT_EQ(EncodeColumn<uint16>(v, 2, 0, {100, 102, 104}), (std::vector<uint16>{98, 0, 0}));
        QVSavedTracePredictorVertDelta32 v32(0, -1);
        EXPECT_EQ(EncodeColumn<uint32>(v32, 4, 0, {5, 4, 3}), (std::vector<uint32>{6, 0, 0}));
    }
    {
        // The key is the previous row's byte; the first row of every group uses key 0.
        QVSavedTracePredictorDelta16TablePrev8 d(0, 2);
        // Rows 0 and 1 find empty entries under keys 0 and 7 and keep 10 and 15. Row 2 uses key 0
        // again and gives 30 - 10 = 20, and row 3 uses key 7 and gives 33 - 15 = 18. The last key,
        // 9, is never used because no row follows it.
        uint8 keys[] = {7, 0, 7, 9};
        // Row byte 2 holds the key (width 3, extra byte at 2).
        // Keys used: 0, 7, 0, 7.
        EXPECT_EQ(EncodeColumn<uint16>(d, 3, 0, {10, 15, 30, 33}, keys), (std::vector<uint16>{10, 15, 20, 18}));
        // Again after a reset: the first row uses key 0 again, whose entry was cleared.
        EXPECT_EQ(EncodeColumn<uint16>(d, 3, 0, {10, 15, 30, 33}, keys), (std::vector<uint16>{10, 15, 20, 18}));
        QVSavedTracePredictorXor32TablePrev16 x(0, 4);
        Rows rows(3 * 6, 0);
        const uint32 vals[] = {0x11, 0x22, 0x11};
        const uint16 pcs[] = {0x2000, 0x3000, 0x2000};
        for (int i = 0; i < 3; ++i) {
            qvtracefmt::Store<uint32>(&rows[i * 6], vals[i]);
            qvtracefmt::Store<uint16>(&rows[i * 6 + 4], pcs[i]);
        }
        x.Reset();
        x.Encode(rows.data(), 6, 3);
        EXPECT_EQ(qvtracefmt::Load<uint32>(&rows[0]), 0x11u);         // key 0, empty table
        EXPECT_EQ(qvtracefmt::Load<uint32>(&rows[6]), 0x22u);         // key 0x2000, empty
        EXPECT_EQ(qvtracefmt::Load<uint32>(&rows[12]), 0x11u);        // key 0x3000, empty
        // A copy is decoded, so rows keeps the encoded bytes. The encode further down then carries
        // on from the state this decode leaves, which shows that decoding updates the table and
        // the key just as encoding does.
        Rows again = rows;
        x.Reset();
        x.Decode(again.data(), 6, 3);
        EXPECT_EQ(qvtracefmt::Load<uint32>(&again[12]), 0x11u);
        // Without a reset the key carries on from the last row (0x2000, whose entry holds 0x22).
        qvtracefmt::Store<uint32>(&rows[0], 0x55);
        x.Encode(rows.data(), 6, 1);
        EXPECT_EQ(qvtracefmt::Load<uint32>(&rows[0]), 0x55u ^ 0x22);
    }
    {
        // An instruction byte of 0 where the table holds another value sets its flag bit and
        // leaves byte and table as they were; a later 0 where the table holds 0 repeats the
        // previous row's flag bit.
        QVSavedTracePredictorInsn insn(0, 2, 2, 52);  // PC at 0-1, bytes 2-3, flags bits 4-5 of byte 6
        // All four rows have the same PC, 0x2000, so they share table entries for their two
        // instruction bytes. Bit 52 is bit 4 of byte 6, so the first instruction byte is flagged
        // with 0x10 and the second with 0x20.
        Rows rows(4 * 8, 0);
        const uint8 b[4][2] = {{0xA9, 0x05}, {0xA9, 0x00}, {0xA9, 0x05}, {0xA9, 0x05}};
        for (int i = 0; i < 4; ++i) {
            qvtracefmt::Store<uint16>(&rows[i * 8], 0x2000);
            rows[i * 8 + 2] = b[i][0];
            rows[i * 8 + 3] = b[i][1];
        }
        const Rows original = rows;
        insn.Reset();
        insn.Encode(rows.data(), 8, 4);
        // Row 0 meets an empty table, so its bytes pass through unchanged and are learned. From
        // then on a byte that matches the table is stored as 0.
        EXPECT_EQ(HexBytes(&rows[0], 8), "00 20 A9 05 00 00 00 00 ");
        EXPECT_EQ(HexBytes(&rows[8], 8), "00 20 00 00 00 00 20 00 ");  // byte 1 flagged
        EXPECT_EQ(HexBytes(&rows[16], 8), "00 20 00 00 00 00 00 00 ");  // table kept 05
        insn.Reset();
        insn.Decode(rows.data(), 8, 4);
        // Only the instruction bytes are compared with the original, because decoding does not
        // clear the flag bits in byte 6.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(HexBytes(&rows[i * 8 + 2], 2), HexBytes(&original[i * 8 + 2], 2)) << i;
        EXPECT_EQ(rows[8 + 6], 0x20);  // the flag bit stays in the decoded row

        // v = t = 0 after a flagged row repeats the flag bit.
        QVSavedTracePredictorInsn one(0, 2, 1, 48);
        Rows r2(3 * 8, 0);
        for (int i = 0; i < 3; ++i)
            qvtracefmt::Store<uint16>(&r2[i * 8], 0x4000 + (uint16)(i == 0 ? 0 : 1));
        r2[2] = 0x60;  // row 0: 0x4000 = 60; rows 1, 2 at 0x4001 hold 0 where the table holds 0
        one.Reset();
        one.Encode(r2.data(), 8, 3);
        // Row 0 holds 0x60, not 0, and sets no flag. Rows 1 and 2 hold 0 where the table holds 0,
        // so they repeat that clear bit, and the flag bytes at 6, 14 and 22 are all 0.
        EXPECT_EQ(r2[6], 0);
        EXPECT_EQ(r2[14], 0);
        EXPECT_EQ(r2[22], 0);
    }
}

// The standard set encodes and decodes every row back, with the instruction predictor's flag
// bits left in bits 4-7 of byte 11; chunks give the same bytes as one pass; a clone carries on
// from the state it was made with.
TEST(TraceFmtPredictors, StandardSetRoundTripsAndChunksChangeNothing) {
    const PredList std13 = Standard();
    ASSERT_EQ(std13.size(), 13u);
    for (const auto& p : std13) {
        QVTraceFmtAccessMask m(24);
        EXPECT_NO_THROW(p->Validate(m));
    }
    const Rows original = RecordedRows(5000, 11);
    Rows whole = original;
    ResetAll(std13);
    QVTraceFmtEncodeRows(std13.data(), std13.size(), whole.data(), 24, 5000);

    Rows chunked = original;
    ResetAll(std13);
    // The chunks add up to 5000 and include a single row. There is no reset between them, so the
    // output matches the single pass only if each predictor carries its whole state across calls.
    const size_t chunks[] = {1, 999, 1024, 7, 2969};
    size_t at = 0;
    for (size_t c : chunks) {
        QVTraceFmtEncodeRows(std13.data(), std13.size(), chunked.data() + at * 24, 24, c);
        at += c;
    }
    // If a changed chunk list no longer covered every row, the rest would stay unencoded and the
    // comparison below would fail for a misleading reason. This check reports it first.
    ASSERT_EQ(at, 5000u);
    EXPECT_EQ(chunked, whole);

    // Most bytes come out zero.
    size_t zeros = 0;
    for (uint8 b : whole)
        zeros += !b;
    // The 5000 rows have 120000 bytes, so more than 90000 must be zero. The sparse codec gains
    // from this, as it stores a mask bit in place of each zero byte.
    EXPECT_GT(zeros, whole.size() * 3 / 4);

    Rows decoded = whole;
    ResetAll(std13);
    // The first 2000 rows are decoded with the original predictors. The clones are made only then,
    // in the middle of the stream, and decode the other 3000, which works only if Clone takes over
    // the tables and previous values and not just the parameters.
    QVTraceFmtDecodeRows(std13.data(), std13.size(), decoded.data(), 24, 2000);
    PredList clones;
    for (const auto& p : std13)
        clones.push_back(p->Clone());
    QVTraceFmtDecodeRows(clones.data(), clones.size(), decoded.data() + 2000 * 24, 24, 3000);
    for (size_t i = 0; i < 5000; ++i) {
        Rows want(original.begin() + i * 24, original.begin() + i * 24 + 24);
        // The expected row takes bits 4-7 of byte 11 from the decoded row itself, so the flags
        // left there are tolerated but not checked. Bits 0-3 must still match the original.
        want[11] |= decoded[i * 24 + 11] & 0xF0;
        // Some recorded rows hold 0xff00ab12, which the EA predictor turns into 0xffffffff, so the
        // expected value is changed in the same way.
        if (qvtracefmt::Load<uint32>(&want[12]) >= 0xff000000)
            qvtracefmt::Store<uint32>(&want[12], 0xffffffff);
        ASSERT_EQ(HexBytes(&decoded[i * 24], 24), HexBytes(want.data(), 24)) << "row " << i;
    }
}

// ---- against the python model ---------------------------------------------------------------

struct ModelSpec {
    // The predictor as the model's job file names it. Its parameters must be the same as those
    // passed in make, or the two sides compute different rows.
    std::string line;
    std::function<IQVTraceFmtPredictor*()> make;
};

// The predictor list through the model: its predicted rows and sparse block.
void RunModel(const std::vector<ModelSpec>& specs, uint32 width, const Rows& rows, Rows& predicted, Rows& block) {
    QVTestTempDir dir;
    const std::string rowsPath = dir / "rows.bin";
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before the model opens it.
    std::ofstream(rowsPath, std::ios::binary).write((const char*)rows.data(), (std::streamsize)rows.size());
    std::ostringstream job;
    job << "width " << width << "\nrows " << rowsPath << "\n";
    for (const ModelSpec& s : specs)
        job << "predictor " << s.line << "\n";
    job << "encode\n";
    std::string all;
    // A failed assertion here returns from this helper only, not from the test that called it. The
    // caller therefore checks that predicted is not empty before it goes on.
    ASSERT_TRUE(QVTestRunSavedTraceModel(dir, job.str(), all));
    ASSERT_GE(all.size(), rows.size());
    // The model's output is the predicted rows, as long as the input, followed directly by the
    // sparse block. The size check above keeps this split inside the output.
    predicted.assign(all.begin(), all.begin() + (std::ptrdiff_t)rows.size());
    block.assign(all.begin() + (std::ptrdiff_t)rows.size(), all.end());
}

TEST(TraceFmtModel, PredictorsAndSparseCodecMatchThePythonModel) {
    // Several of these predictors change the same bytes, such as Xor32TablePrev16 and VertDelta8
    // on bytes 4 to 7, so their order affects the result. The model and QVTraceFmtEncodeRows both
    // get them in this list's order.
    const std::vector<ModelSpec> standard = {
        {"XOR offset=10 size=2", [] { return new QVSavedTracePredictorXOR(10, 2); }},
        {"EA offset=12", [] { return new QVSavedTracePredictorEA(12); }},
        {"PC offset=8", [] { return new QVSavedTracePredictorPC(8); }},
        {"Xor32TablePrev16 offset=4 pc_offset=8", [] { return new QVSavedTracePredictorXor32TablePrev16(4, 8); }},
        {"VertDelta8 offset=4 count=4", [] { return new QVSavedTracePredictorVertDelta8(4, 4); }},
        {"Insn pc_offset=8 insn_offset=16 insn_size=4 flags_bit_offset=92",
         [] { return new QVSavedTracePredictorInsn(8, 16, 4, 92); }},
        {"SignMag16 offset=0", [] { return new QVSavedTracePredictorSignMag16(0); }},
        {"SignMag16 offset=2", [] { return new QVSavedTracePredictorSignMag16(2); }},
        {"Delta16TablePrev8 offset=2 op_offset=16", [] { return new QVSavedTracePredictorDelta16TablePrev8(2, 16); }},
        {"HorizDelta16 offset=0 pred_offset=2", [] { return new QVSavedTracePredictorHorizDelta16(0, 2); }},
        {"VertDelta16 offset=0 bias=2", [] { return new QVSavedTracePredictorVertDelta16(0, 2); }},
        {"VertDelta16 offset=2 bias=2", [] { return new QVSavedTracePredictorVertDelta16(2, 2); }},
        {"Xor32Table8 offset=20 pred_offset=16", [] { return new QVSavedTracePredictorXor32Table8(20, 16); }},
    };
    // The types the standard set leaves out, over a 30-byte row built from the same rows.
    const std::vector<ModelSpec> others = {
        {"HorizDelta32 offset=24 pred_offset=12", [] { return new QVSavedTracePredictorHorizDelta32(24, 12); }},
        {"VertDelta32 offset=0 bias=-7", [] { return new QVSavedTracePredictorVertDelta32(0, -7); }},
        {"Delta32TablePrev8 offset=20 op_offset=16", [] { return new QVSavedTracePredictorDelta32TablePrev8(20, 16); }},
        {"SignMag32 offset=0", [] { return new QVSavedTracePredictorSignMag32(0); }},
        {"SignMag32 offset=24", [] { return new QVSavedTracePredictorSignMag32(24); }},
        {"Insn pc_offset=8 insn_offset=16 insn_size=3 flags_bit_offset=233",
         [] { return new QVSavedTracePredictorInsn(8, 16, 3, 233); }},
        {"XOR offset=4 size=4", [] { return new QVSavedTracePredictorXOR(4, 4); }},
        {"VertDelta8 offset=28 count=2", [] { return new QVSavedTracePredictorVertDelta8(28, 2); }},
    };
    const Rows rows24 = RecordedRows(20000, 5);
    Rows rows30(20000 * 30, 0);
    for (size_t i = 0; i < 20000; ++i) {
        memcpy(&rows30[i * 30], &rows24[i * 24], 24);
        // The effective address plus 3, so HorizDelta32 sees a constant distance. The sum is
        // unsigned and wraps, so the "none" value 0xffffffff gives 2.
        qvtracefmt::Store<uint32>(&rows30[i * 30 + 24], qvtracefmt::Load<uint32>(&rows24[i * 24 + 12]) + 3);
        rows30[i * 30 + 28] = rows24[i * 24 + 4];
        // A counter that wraps from 255 to 0. The Insn entry in the second list keeps its three
        // flag bits in this byte: 233 = 29 * 8 + 1, so they are bits 1 to 3, which shows that the
        // flags need not start at bit 0 or 4.
        rows30[i * 30 + 29] = (uint8)i;
    }
    const struct {
        const std::vector<ModelSpec>* specs;
        uint32 width;
        const Rows* rows;
    } runs[] = {{&standard, 24, &rows24}, {&others, 30, &rows30}};
    const QVSavedTraceCodecSparse codec;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.width);
        Rows predicted, block;
        RunModel(*run.specs, run.width, *run.rows, predicted, block);
        ASSERT_FALSE(predicted.empty());

        PredList list;
        for (const ModelSpec& s : *run.specs)
            list.push_back(kqrefptr<IQVTraceFmtPredictor>(s.make()));
        Rows ours = *run.rows;
        ResetAll(list);
        QVTraceFmtEncodeRows(list.data(), list.size(), ours.data(), run.width, ours.size() / run.width);
        // The rows must match before the blocks are compared, since the model built its block from
        // its own predicted rows. A difference here would otherwise look like a codec error.
        ASSERT_EQ(ours, predicted);

        // The predictors ran once, before this loop. Only the codec is repeated, and every variant
        // must produce the model's block byte for byte, so a trace does not depend on the
        // processor that saved it.
        for (long ext : VariantFlagSets()) {
            QVTestExtensionScope scope(ext);
            kqrefptr<QVSaveStateMemoryBuffer> buf(new QVSaveStateMemoryBuffer);
            codec.Encode(*buf, ours.data(), run.width, ours.size() / run.width);
            // The sizes are compared first, so the memcmp that follows cannot read past the end of
            // the shorter block.
            ASSERT_EQ(buf->GetReadBuffer().size(), block.size()) << ext;
            ASSERT_TRUE(memcmp(buf->GetReadBuffer().data(), block.data(), block.size()) == 0) << ext;

            // The rows are followed by 32 bytes of room, as for the other Decode calls here, and
            // the tail is cut off before the comparison. The non-zero fill shows up any zero byte
            // that the decoder fails to write.
            Rows back(ours.size() + 32, 0xEE);
            codec.Decode(*buf, back.data(), run.width, ours.size() / run.width);
            back.resize(ours.size());
            ASSERT_EQ(back, ours) << ext;
        }
    }
}

// ---- codecs ---------------------------------------------------------------------------------

Rows SparseBytes(const Rows& rows, uint32 width) {
    const QVSavedTraceCodecSparse codec;
    kqrefptr<QVSaveStateMemoryBuffer> buf(new QVSaveStateMemoryBuffer);
    codec.Encode(*buf, rows.data(), width, rows.size() / width);
    // The number of rows is taken from the size, so rows.size() should be a multiple of the width.
    // Empty rows give an empty block.
    return Rows(buf->GetReadBuffer().begin(), buf->GetReadBuffer().end());
}

TEST(TraceFmtCodec, SparseLayout) {
    Rows full(24);
    for (int i = 0; i < 24; ++i)
        full[i] = (uint8)(i + 1);
    Rows fullWant = {0xFF, 0xFF, 0xFF};
    fullWant.insert(fullWant.end(), full.begin(), full.end());
    Rows nine(9, 0);
    nine[8] = 7;
    // Each row is stored as (width + 7) / 8 mask bytes, lowest column in the lowest bit, followed
    // by its non-zero bytes. The row {0, 5, 0} has only column 1 set, so it becomes mask 0x02 and
    // byte 0x05. In the 9-byte row column 8 is bit 0 of the second mask byte, giving 00 01 07.
    const struct {
        Rows rows;
        uint32 width;
        Rows want;
    } cases[] = {
        {Rows(24, 0), 24, {0, 0, 0}},
        {full, 24, fullWant},
        {{0, 5, 0}, 3, {0x02, 0x05}},
        {nine, 9, {0x00, 0x01, 0x07}},
        {{}, 24, {}},
        {Rows(32, 0x11), 32, {0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                              0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                              0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}},
    };
    for (long ext : VariantFlagSets()) {
        QVTestExtensionScope scope(ext);
        for (const auto& c : cases)
            EXPECT_EQ(SparseBytes(c.rows, c.width), c.want) << c.width << " ext " << ext;
    }

    const QVSavedTraceCodecSparse codec;
    kqrefptr<QVSaveStateMemoryBuffer> buf(new QVSaveStateMemoryBuffer);
    Rows wide(33, 1);
    // A try block is used here because the message is compared too. If nothing is thrown,
    // ADD_FAILURE makes the test fail.
    try {
        codec.Encode(*buf, wide.data(), 33, 1);
        ADD_FAILURE() << "33-byte rows encoded";
    } catch (const KQException& e) {
        EXPECT_STREQ(e.c_str(), "Cannot encode trace stripe: unsupported row geometry.");
    }
    // 32 columns, which is four mask bytes, is the widest row the sparse codec takes. The null
    // codec keeps no mask and accepts 4096.
    EXPECT_THROW(codec.Validate(33), QVInvalidSaveStateException);
    EXPECT_NO_THROW(codec.Validate(32));
    const QVSavedTraceCodecNull null;
    EXPECT_NO_THROW(null.Validate(4096));
}

// Every variant decodes the same rows and refuses the same blocks, whatever the width and
// wherever the block's end falls.
TEST(TraceFmtCodec, SparseVariantsAgreeAndRefuseBadBlocks) {
    std::mt19937 rng(21);
    const QVSavedTraceCodecSparse codec;
    const std::vector<long> sets = VariantFlagSets();
    // The widths lie on and around 8, 16, 24 and 32, where the number of mask bytes changes or a
    // row just fills or misses a whole group of 8 columns.
    for (uint32 width : {1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 24u, 25u, 31u, 32u}) {
        for (size_t count : {0u, 1u, 2u, 5u, 40u, 300u}) {
            Rows rows(count * width);
            // About two bytes in three are zero. The others are drawn from 1 to 255, so a byte
            // meant to be set never turns out as 0.
            for (uint8& b : rows)
                b = rng() % 3 ? 0 : (uint8)(1 + rng() % 255);
            // The last row has only its first byte set: the block ends within 8 bytes of the
            // last row's start.
            if (count) {
                // With width 32 this last row takes only 4 mask bytes and 1 data byte, so a
                // decoder that loads 8 or 16 bytes at once has to deal with the end of the block.
                // The test on count also keeps count - 1 from wrapping when there are no rows.
                memset(&rows[(count - 1) * width], 0, width);
                rows[(count - 1) * width] = 9;
            }
            const Rows enc = SparseBytes(rows, width);
            auto decode = [&](const Rows& bytes, size_t n, Rows& out) {
                kqrefptr<QVSaveStateMemoryBuffer> buf(new QVSaveStateMemoryBuffer);
                buf->GetWriteBuffer().assign(bytes.data(), bytes.size());
                // The output is filled again on each call, so rows left by an earlier decode
                // cannot make a later one look right.
                out.assign(n * width + 32, 0xCC);
                codec.Decode(*buf, out.data(), width, n);
                out.resize(n * width);
            };
            for (long ext : sets) {
                QVTestExtensionScope scope(ext);
                SCOPED_TRACE(testing::Message() << "width " << width << " count " << count << " ext " << ext);
                Rows out;
                ASSERT_NO_THROW(decode(enc, count, out));
                ASSERT_EQ(out, rows);

                Rows longer = enc;
                // The rows themselves are complete here. The decoder must also check that it has
                // used up the whole block, and refuse even one zero byte left over.
                longer.push_back(0);
                EXPECT_THROW(decode(longer, count, out), QVInvalidSaveStateException);
                // With no rows the block is empty and there is nothing to cut. Otherwise the byte
                // removed is the 9 of the last row, whose mask bit still calls for it.
                if (!enc.empty()) {
                    Rows shorter(enc.begin(), enc.end() - 1);
                    EXPECT_THROW(decode(shorter, count, out), QVInvalidSaveStateException);
                }
                // One row more than the block holds.
                EXPECT_THROW(decode(enc, count + 1, out), QVInvalidSaveStateException);
                // A mask bit at or above the width (widths that leave bits spare).
                if (count && width % 8) {
                    // When the width is not a multiple of 8, the top bit of the last mask byte
                    // stands for no column. With width 9 it is bit 15, while the columns end at 8.
                    Rows bad = enc;
                    const uint32 maskBytes = (width + 7) / 8;
                    bad[maskBytes - 1] |= (uint8)(0x80);
                    // The added byte is the data the extra mask bit calls for, so the block's
                    // length agrees with its masks. The refusal then has to come from the stray
                    // bit and not from a missing byte.
                    bad.push_back(0x44);
                    EXPECT_THROW(decode(bad, count, out), QVInvalidSaveStateException);
                }
            }
        }
    }
}

TEST(TraceFmtCodec, NullBlocksAreTheRowsExactly) {
    const QVSavedTraceCodecNull codec;
    const Rows rows = RecordedRows(3, 1);
    kqrefptr<QVSaveStateMemoryBuffer> buf(new QVSaveStateMemoryBuffer);
    codec.Encode(*buf, rows.data(), 24, 3);
    ASSERT_EQ(Rows(buf->GetReadBuffer().begin(), buf->GetReadBuffer().end()), rows);
    // Three rows take 72 bytes and 32 more follow, so the buffer of 104 bytes would also hold the
    // 96 bytes of the four-row call below.
    Rows out(72 + 32);
    codec.Decode(*buf, out.data(), 24, 3);
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), out.begin()));
    // The block's size must be exactly rows times width: 72 bytes are refused both for two rows
    // (48) and for four (96), and after the extra byte is added, 73 are refused for three.
    EXPECT_THROW(codec.Decode(*buf, out.data(), 24, 2), QVInvalidSaveStateException);
    EXPECT_THROW(codec.Decode(*buf, out.data(), 24, 4), QVInvalidSaveStateException);
    buf->GetWriteBuffer().push_back(0);
    EXPECT_THROW(codec.Decode(*buf, out.data(), 24, 3), QVInvalidSaveStateException);
}

}  // namespace savedtracefmt_test
