// The CPU history of a saved trace through a real package: entries saved as row groups of the
// standard table and loaded back through the trace processor, the stored blocks decoded by the
// independent python model, and the reader's refusals of malformed channel records.
#include <base/stream.h>
#include <base/ziparchive.h>
#include <base/zipwriter.h>
#include <core/savestatepackage.h>
#include <support/testfiles.h>
#include <support/testpaths.h>
#include <trace/cpuhistorychannel.h>
#include <trace/savedtrace.h>
#include <trace/savedtracecodecs.h>
#include <trace/savedtracecpu.h>
#include <trace/savedtracemerge.h>
#include <trace/savedtracepredictors.h>
#include <trace/tracecollection.h>

#include "savedtracetesthelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace savedtracecpuchannel_test {

// The origin does not fit in 32 bits, while entries carry 32-bit cycles. Its low half is 0x123,
// and that is what Expected subtracts; MakeEntries, MakeChannel and Expected must all use this
// same origin.
constexpr uint64 kTickOrigin = 0x500000123ull;

// A recorded-looking history: cycles from the tick origin in small steps, halts here and there.
std::vector<QVCPUHistoryEntry> MakeEntries(size_t n, uint32 seed) {
    // Entries depend only on the count and the seed, so tests can make the same history again.
    std::mt19937 rng(seed);
    std::vector<QVCPUHistoryEntry> v(n);
    uint32 cycle = (uint32)kTickOrigin + 10, unhalted = 77777;
    uint16 pc = 0xE000;
    for (size_t i = 0; i < n; ++i) {
        QVCPUHistoryEntry& e = v[i];
        memset(&e, 0, sizeof e);
        const uint32 step = 2 + rng() % 6;
        // One step in about sixteen adds up to 2,999 halted cycles to the cycle counter alone. The
        // unhalted counter moves by the plain step of 2 to 7, so the two drift apart and cannot be
        // mistaken for each other after loading.
        cycle += step + (rng() % 16 == 0 ? rng() % 3000 : 0);
        unhalted += step;
        e.mCycle = cycle;
        e.mUnhaltedCycle = unhalted;
        e.mA = (uint8)(i >> 3);
        e.mX = (uint8)(rng() % 4);
        e.mY = 7;
        e.mS = 0xF0 + (uint8)(rng() % 8);
        e.mPC = pc;
        e.mP = 0x30 | (uint8)(rng() % 4);
        // The emulation flag is set on each entry although it is not saved; Expected takes it out
        // again, so a reader that returned it would fail.
        e.mFlags = (uint8)(QVCPUHistoryEntry::kFlagEmulation | (rng() % 300 == 0 ? QVCPUHistoryEntry::kFlagIRQ : 0) |
                           (rng() % 700 == 0 ? QVCPUHistoryEntry::kFlagNMI : 0));
        // The history channel keeps only "no address" above 0x7fffffff (65C816 addresses have 24
        // bits), so the recorded values are the ones a CPU makes.
        e.mEA = rng() % 3 ? 0x0600 + (uint32)(rng() % 32) : (rng() % 7 ? 0xffffffffu : 0x00FE1234u);
        // The bytes depend only on the address, as code in memory would, and the program counter
        // stays in a short range, so the same instructions come back again and again.
        for (int k = 0; k < 4; ++k)
            e.mOpcode[k] = (uint8)((pc + k) * 11);
        e.mGlobalPCBase = rng() % 1000 ? 0 : rng();
        // B, K and D are given values other than zero to show that they are dropped by the round
        // trip.
        e.mB = 3;
        e.mK = 4;
        e.mD = 0x1234;
        pc = (uint16)(pc + 1 + rng() % 3);
        if (pc > 0xE080)
            pc = 0xE000;
    }
    return v;
}

// Events may only be added between BeginEvents and EndEvents. The event's tick is the entry's own
// 32-bit cycle, to be read relative to the 64-bit origin given to the constructor.
kqrefptr<QVTraceChannelCPUHistory> MakeChannel(const std::vector<QVCPUHistoryEntry>& entries) {
    kqrefptr<QVTraceChannelCPUHistory> ch(
        new QVTraceChannelCPUHistory(kTickOrigin, 1.0 / 1789772.5, L"History", QVDebugDisasmMode::k6502, 1, nullptr, true));
    ch->BeginEvents();
    for (const QVCPUHistoryEntry& e : entries)
        ch->AddEvent(e.mCycle, e);
    ch->EndEvents();
    return ch;
}

// Returns the first CPU record in the tree, or null if there is none. The type object is compared
// before the cast, which is not checked by itself. The pointer is borrowed: it is valid only while
// the root lives.
const QVSavedTraceCPUChannelDetail* FindDetail(const QVSavedTraceRoot& root) {
    for (const auto& g : root.mGroups) {
        for (const auto& c : g->mChannels) {
            if (c && c->mpDetail && &c->mpDetail->GetSerializationType() ==
                                        QVSerializationTypeRef<QVSavedTraceCPUChannelDetail>)
                return static_cast<const QVSavedTraceCPUChannelDetail*>(c->mpDetail.get());
        }
    }
    return nullptr;
}

// Loads the detail into a new collection and returns the history channel's entries.
std::vector<QVCPUHistoryEntry> LoadEntries(const QVSavedTraceCPUChannelDetail& detail, QVTraceCollection& coll,
                                           std::vector<std::pair<int, int>>* progress = nullptr) {
    QVTraceContext ctx;
    ctx.mpCollection = &coll;
    ctx.mBaseTick = 0;
    ctx.mSecondsPerTick = 1.0 / 1789772.5;
    // Saved cycles already count from the origin, so the base tick and the decoder's first two
    // values are 0.
    const QVCPUTimestampDecoder dec{0, 0, 29868};
    QVLoadTraceCPUChannel(detail, ctx, dec, [&](int a, int b) {
        if (progress)
            progress->emplace_back(a, b);
    });
    std::vector<QVCPUHistoryEntry> out;
    QVTraceGroup* g = coll.GetGroupByType(kQVTraceGroupType_CPUHistory);
    // An empty record creates no group, and the result is then an empty list.
    if (!g)
        return out;
    auto* ch = static_cast<QVTraceChannelCPUHistory*>(g->GetChannel(0)->AsInterface(QVTraceChannelCPUHistory::kInterfaceID));
    const QVTraceChannelCPUHistoryCursor cur = ch->StartHistoryIteration(0, 0);
    const uint32 n = ch->GetEventCount();
    // History is read in batches of at most 256 pointers, the last one shorter. The entries are
    // copied out, so the result does not depend on the collection staying alive.
    for (uint32 at = 0; at < n; at += 256) {
        const QVCPUHistoryEntry* e[256];
        const uint32 got = ch->ReadHistoryEvents(cur, e, at, std::min<uint32>(256, n - at));
        for (uint32 i = 0; i < got; ++i)
            out.push_back(*e[i]);
    }
    return out;
}

// What a saved and loaded entry holds: cycles against the bases, the IRQ and NMI flags, no
// B, K or D.
QVCPUHistoryEntry Expected(const QVCPUHistoryEntry& e, uint32 unhaltedBase) {
    // The bases differ: cycles are counted from the trace's origin, unhalted cycles from the first
    // entry, whose own value therefore becomes 0. The subtractions are unsigned 32-bit and stay
    // right if a counter wraps.
    QVCPUHistoryEntry x = e;
    x.mCycle = e.mCycle - (uint32)kTickOrigin;
    x.mUnhaltedCycle = e.mUnhaltedCycle - unhaltedBase;
    x.mFlags &= QVCPUHistoryEntry::kFlagIRQ | QVCPUHistoryEntry::kFlagNMI;
    x.mB = x.mK = 0;
    x.mD = 0;
    return x;
}

// Entries are compared as text so that a mismatch prints all fields of both sides and not just
// that they differ.
std::string Show(const QVCPUHistoryEntry& e) {
    char b[160];
    snprintf(b, sizeof b, "cyc %u unh %u ea %08X a %02X x %02X y %02X s %02X pc %04X p %02X f %02X op %02X%02X%02X%02X g %08X %02X%02X%04X",
             e.mCycle, e.mUnhaltedCycle, e.mEA, e.mA, e.mX, e.mY, e.mS, e.mPC, e.mP, e.mFlags, e.mOpcode[0],
             e.mOpcode[1], e.mOpcode[2], e.mOpcode[3], e.mGlobalPCBase, e.mB, e.mK, e.mD);
    return b;
}

TEST(SavedTraceCPUChannel, TwoGroupsRoundTripAndThePythonModelReadsTheBlocks) {
    // One row more than a full group of 524,288, so the second block holds a single row. This
    // checks that the counters carry on across the block boundary.
    const size_t n = 524289;
    const std::vector<QVCPUHistoryEntry> entries = MakeEntries(n, 42);
    kqrefptr<QVTraceChannelCPUHistory> ch = MakeChannel(entries);
    std::vector<std::pair<int, int>> saveProgress;
    const std::vector<uint8> file = SaveRoot([&](QVSavedTraceRoot& root, IQVSaveStateSerializer& s) {
        QVSaveTraceCPUChannel(root, *ch, s, [&](int a, int b) { saveProgress.emplace_back(a, b); });
        ASSERT_EQ(root.mGroups.size(), 1u);
        EXPECT_EQ(root.mGroups[0]->mName, KQStringW(L"CPU"));
        EXPECT_EQ(root.mGroups[0]->mChannels[0]->mName, KQStringW(L"CPU History"));
    });
    // Progress is reported once per block as index and total, counting from 0, so the total itself
    // is never reached.
    EXPECT_EQ(saveProgress, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}}));

    kqrefptr<QVSavedTraceRoot> root = LoadRoot(file);
    ASSERT_TRUE(root);
    const QVSavedTraceCPUChannelDetail* detail = FindDetail(*root);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->mRowCount, n);
    EXPECT_EQ(detail->mRowGroupSize, 524288u);
    EXPECT_EQ(detail->mByteCount, 24u);
    ASSERT_EQ(detail->mBlocks.size(), 2u);
    EXPECT_EQ(detail->mPredictors.size(), 13u);
    ASSERT_EQ(detail->mColumns.size(), 14u);

    const uint32 unhaltedBase = entries[0].mUnhaltedCycle;

    QVTraceCollection coll;
    std::vector<std::pair<int, int>> loadProgress;
    // A root of its own: the loader releases each block's bytes once decoded.
    kqrefptr<QVSavedTraceRoot> loaded = LoadRoot(file);
    const std::vector<QVCPUHistoryEntry> back = LoadEntries(*FindDetail(*loaded), coll, &loadProgress);
    EXPECT_EQ(loadProgress, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}}));
    // The channel's last entry has no successor and is not handed on.
    ASSERT_EQ(back.size(), n - 1);
    for (size_t i = 0; i < back.size(); ++i)
        ASSERT_EQ(Show(back[i]), Show(Expected(entries[i], unhaltedBase))) << "entry " << i;
    EXPECT_NE(coll.GetGroupByType(kQVTraceGroupType_Normal), nullptr);
    // The python model decodes the second block (one row) and the first, with its own
    // predictors and sparse decoder, into the rows the entries make.
    QVTestTempDir dir;
    // Thirteen lines for the thirteen stored predictors. The offsets are byte positions in the
    // 24-byte row, such as 8 for the program counter and 12 for the effective address; only
    // flags_bit_offset counts bits, and 92 is bit 4 of byte 11.
    const char* predictorLines[] = {
        "XOR offset=10 size=2", "EA offset=12", "PC offset=8", "Xor32TablePrev16 offset=4 pc_offset=8",
        "VertDelta8 offset=4 count=4", "Insn pc_offset=8 insn_offset=16 insn_size=4 flags_bit_offset=92",
        "SignMag16 offset=0", "SignMag16 offset=2", "Delta16TablePrev8 offset=2 op_offset=16",
        "HorizDelta16 offset=0 pred_offset=2", "VertDelta16 offset=0 bias=2", "VertDelta16 offset=2 bias=2",
        "Xor32Table8 offset=20 pred_offset=16"};
    for (size_t b = 0; b < 2; ++b) {
        const kqfastvector<uint8>& bytes = detail->mBlocks[b]->GetReadBuffer();
        const std::string blockPath = dir / ("block" + std::to_string(b) + ".bin");
        std::ofstream(blockPath, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        // The model must be told the row count; block 1 has only the 524,289th row.
        const size_t rows = b ? 1 : 524288;
        std::ostringstream job;
        job << "width 24\n";
        for (const char* l : predictorLines)
            job << "predictor " << l << "\n";
        job << "decode " << blockPath << " " << rows << "\n";
        std::string got;
        ASSERT_TRUE(QVTestRunSavedTraceModel(dir, job.str(), got));
        ASSERT_EQ(got.size(), rows * 24);
        for (size_t r = 0; r < rows; ++r) {
            const QVCPUHistoryEntry x = Expected(entries[b * 524288 + r], unhaltedBase);
            const uint8* row = (const uint8*)got.data() + r * 24;
            // The row stores just the low 16 bits of each counter, so the expected value is cut to
            // match; the loader rebuilds the upper bits from the wraps.
            ASSERT_EQ(qvtracefmt::Load<uint16>(row), (uint16)x.mCycle) << r;
            ASSERT_EQ(qvtracefmt::Load<uint16>(row + 2), (uint16)x.mUnhaltedCycle) << r;
            ASSERT_EQ(row[4], x.mA);
            ASSERT_EQ(row[7], x.mS);
            ASSERT_EQ(qvtracefmt::Load<uint16>(row + 8), x.mPC) << r;
            ASSERT_EQ(row[10], x.mP);
            // The upper four bits of byte 11 belong to no entry field, so they are masked off
            // before comparing.
            ASSERT_EQ(row[11] & 0x0F, x.mFlags) << r;
            ASSERT_EQ(qvtracefmt::Load<uint32>(row + 12), x.mEA) << r;
            ASSERT_EQ(memcmp(row + 16, x.mOpcode, 4), 0) << r;
            ASSERT_EQ(qvtracefmt::Load<uint32>(row + 20), x.mGlobalPCBase) << r;
        }
    }

}

// With no entries there is no block and no progress call, but the record is still written. With
// one entry there is a block and a history group, yet nothing to read back, because the last entry
// is held back.
TEST(SavedTraceCPUChannel, SmallChannels) {
    for (size_t n : {0u, 1u, 2u, 1025u, 2049u}) {
        SCOPED_TRACE(n);
        const std::vector<QVCPUHistoryEntry> entries = MakeEntries(n, 3);
        kqrefptr<QVTraceChannelCPUHistory> ch = MakeChannel(entries);
        int calls = 0;
        const std::vector<uint8> file = SaveRoot([&](QVSavedTraceRoot& root, IQVSaveStateSerializer& s) {
            QVSaveTraceCPUChannel(root, *ch, s, [&](int, int) { ++calls; });
        });
        EXPECT_EQ(calls, n ? 1 : 0);
        kqrefptr<QVSavedTraceRoot> root = LoadRoot(file);
        const QVSavedTraceCPUChannelDetail* detail = FindDetail(*root);
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->mBlocks.size(), n ? 1u : 0u);
        QVTraceCollection coll;
        const std::vector<QVCPUHistoryEntry> back = LoadEntries(*detail, coll);
        if (!n) {
            // Nothing is created for an empty channel.
            EXPECT_EQ(coll.GetGroupCount(), 0u);
            continue;
        }
        EXPECT_NE(coll.GetGroupByType(kQVTraceGroupType_CPUHistory), nullptr);
        ASSERT_EQ(back.size(), n - 1);
        for (size_t i = 0; i < back.size(); ++i)
            ASSERT_EQ(Show(back[i]), Show(Expected(entries[i], entries[0].mUnhaltedCycle))) << i;
    }
}

// The record is valid when loaded and is then edited in memory, which bypasses the checks made
// while reading a document. What refuses it is therefore the loading step itself.
TEST(SavedTraceCPUChannel, ReaderRefusesMalformedRecords) {
    const std::vector<QVCPUHistoryEntry> entries = MakeEntries(300, 5);
    kqrefptr<QVTraceChannelCPUHistory> ch = MakeChannel(entries);
    const std::vector<uint8> file = SaveRoot(
        [&](QVSavedTraceRoot& root, IQVSaveStateSerializer& s) { QVSaveTraceCPUChannel(root, *ch, s, {}); });
    enum Want { kInvalid, kUnsupported };
    // The numbers sit just past a limit: a 4-byte address at offset 22 ends at 26 in a 24-byte
    // row, 101 predictors are one too many, and 299 rows leave one of the block's 300 undecoded.
    const struct {
        const char* what;
        std::function<void(QVSavedTraceCPUChannelDetail&)> edit;
        Want want;
    } cases[] = {
        {"row group size 0", [](auto& d) { d.mRowGroupSize = 0; }, kInvalid},
        {"null predictor", [](auto& d) { d.mPredictors[3] = nullptr; }, kInvalid},
        {"predictor that is a codec", [](auto& d) { d.mPredictors[3] = d.mpCodec; }, kInvalid},
        {"predictor past the row",
         [](auto& d) { d.mPredictors[0] = kqrefptr<IQVSerializable>(new QVSavedTracePredictorEA(22)); }, kInvalid},
        {"101 predictors",
         [](auto& d) {
             while (d.mPredictors.size() < 101)
                 d.mPredictors.push_back(kqrefptr<IQVSerializable>(new QVSavedTracePredictorSignMag32(0)));
         },
         kUnsupported},
        {"no codec", [](auto& d) { d.mpCodec = nullptr; }, kUnsupported},
        {"codec that is a predictor", [](auto& d) { d.mpCodec = d.mPredictors[0]; }, kInvalid},
        {"rows wider than the sparse codec",
         [](auto& d) {
             d.mByteCount = 40;
         },
         kInvalid},
        {"row wider than 256", [](auto& d) { d.mByteCount = 257; }, kUnsupported},
        {"two blocks", [](auto& d) { d.mBlocks.push_back(d.mBlocks[0]); }, kInvalid},
        {"null block", [](auto& d) { d.mBlocks[0] = nullptr; }, kInvalid},
        {"more rows than the block holds", [](auto& d) { d.mRowCount = 100000; }, kInvalid},
        {"fewer rows than the block holds", [](auto& d) { d.mRowCount = 299; }, kInvalid},
        {"null codec over sparse bytes",
         [](auto& d) { d.mpCodec = kqrefptr<IQVSerializable>(new QVSavedTraceCodecNull); }, kInvalid},
    };
    for (const auto& c : cases) {
        // Each case loads its own tree, since edits stay in the record and loading releases the
        // blocks' bytes.
        kqrefptr<QVSavedTraceRoot> root = LoadRoot(file);
        auto* detail = const_cast<QVSavedTraceCPUChannelDetail*>(FindDetail(*root));
        ASSERT_NE(detail, nullptr);
        c.edit(*detail);
        QVTraceCollection coll;
        if (c.want == kInvalid)
            EXPECT_THROW(LoadEntries(*detail, coll), QVInvalidSaveStateException) << c.what;
        else
            EXPECT_THROW(LoadEntries(*detail, coll), QVUnsupportedSaveStateException) << c.what;
    }
    // A row count of 0 loads without touching the rest.
    kqrefptr<QVSavedTraceRoot> root = LoadRoot(file);
    auto* detail = const_cast<QVSavedTraceCPUChannelDetail*>(FindDetail(*root));
    detail->mRowCount = 0;
    // Either of these two settings is refused when there are rows, so passing here shows that the
    // row count is looked at first.
    detail->mpCodec = nullptr;
    detail->mRowGroupSize = 0;
    QVTraceCollection coll;
    EXPECT_NO_THROW(LoadEntries(*detail, coll));
    EXPECT_EQ(coll.GetGroupCount(), 0u);
}

// Rows of the standard table filled from entries, as the writer fills them (before prediction).
std::vector<uint8> RowsOf(const std::vector<QVCPUHistoryEntry>& entries) {
    std::vector<uint8> rows(entries.size() * 24 + 32);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8* r = rows.data() + i * 24;
        const QVCPUHistoryEntry& e = entries[i];
        qvtracefmt::Store<uint16>(r, (uint16)e.mCycle);
        qvtracefmt::Store<uint16>(r + 2, (uint16)e.mUnhaltedCycle);
        r[4] = e.mA, r[5] = e.mX, r[6] = e.mY, r[7] = e.mS;
        qvtracefmt::Store<uint16>(r + 8, e.mPC);
        r[10] = e.mP;
        // Only the low two flag bits go into the row; the emulation flag is dropped and the rest
        // of the byte stays 0.
        r[11] = e.mFlags & 3;
        qvtracefmt::Store<uint32>(r + 12, e.mEA);
        memcpy(r + 16, e.mOpcode, 4);
        qvtracefmt::Store<uint32>(r + 20, e.mGlobalPCBase);
    }
    return rows;
}

// Two processors made from one merged predictor list decode different groups in any order,
// chunk by chunk, to the rows that were encoded; the list they were made from is left alone.
TEST(SavedTraceCPUChannel, RowGroupProcessorsDecodeGroupsIndependently) {
    const QVTraceFmtStandardPredictors standard;
    kqrefptr<QVSavedTraceCodecSparse> codec(new QVSavedTraceCodecSparse);
    const size_t sizes[2] = {3000, 1025};
    std::vector<uint8> rows[2];
    kqrefptr<QVSaveStateMemoryBuffer> blocks[2];
    for (int g = 0; g < 2; ++g) {
        std::vector<QVCPUHistoryEntry> entries = MakeEntries(sizes[g], 11 + g);
        for (QVCPUHistoryEntry& e : entries) {
            if ((sint32)e.mEA < 0)
                e.mEA = 0xFFFFFFFF;
        }
        rows[g] = RowsOf(entries);
        // Encoding works in place, so it gets a copy, and the untouched rows remain as the
        // expected result.
        std::vector<uint8> coded = rows[g];
        // Predictors carry state from row to row. Without a reset the second group would be coded
        // against the first one's history and could not be decoded on its own.
        for (const auto& p : standard)
            p->Reset();
        QVTraceFmtEncodeRows(standard.begin(), QVTraceFmtStandardPredictors::kCount, coded.data(), 24, sizes[g]);
        blocks[g] = new QVSaveStateMemoryBuffer;
        codec->Encode(*blocks[g], coded.data(), 24, sizes[g]);
    }

    // The two lists run in parallel: the mask at an index describes the row bytes used by the
    // predictor at that index. Merging shrinks the list itself, from 13 predictors to 9.
    kqvector<kqrefptr<IQVTraceFmtPredictor>> merged;
    kqvector<QVTraceFmtAccessMask> masks;
    for (const auto& p : standard) {
        merged.push_back(p);
        masks.push_back(QVTraceFmtAccessMask(24));
        p->Validate(masks.back());
    }
    QVOptimizeTracePredictors(merged, masks, 24);
    ASSERT_EQ(merged.size(), 9u);

    QVSavedTraceCPURowGroupProcessor a(*codec, merged.data(), merged.size(), 24, 3000);
    QVSavedTraceCPURowGroupProcessor b(*codec, merged.data(), merged.size(), 24, 3000);
    EXPECT_EQ((uintptr)a.GetRows() % 16, 0u);
    // Each pair is a processor and a group. Switching between them would expose state shared by
    // the two processors, and returning to group 0 on the first one would expose state left from
    // an earlier group.
    const int order[][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}, {0, 0}};
    for (const auto& o : order) {
        QVSavedTraceCPURowGroupProcessor& p = o[0] ? b : a;
        p.Process(*blocks[o[1]], (uint32)sizes[o[1]]);
        ASSERT_EQ(memcmp(p.GetRows(), rows[o[1]].data(), sizes[o[1]] * 24), 0) << o[0] << " " << o[1];
    }
    // Too many rows for the buffer, or more rows than the block holds.
    QVSavedTraceCPURowGroupProcessor small(*codec, merged.data(), merged.size(), 24, 1024);
    // The first failure is about the buffer, 1,025 rows into room for 1,024. The second has room
    // for 3,000, but the block ends after 1,025 rows.
    EXPECT_THROW(small.Process(*blocks[1], 1025), QVInvalidSaveStateException);
    EXPECT_THROW(a.Process(*blocks[1], 1026), QVInvalidSaveStateException);
}

}  // namespace savedtracecpuchannel_test
