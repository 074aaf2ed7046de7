// The saved CPU channel's record and row decoder: the column rules checked when the record is
// read, the history entries rebuilt from rows of any accepted layout (the standard one and
// others), the cycle counters extended across calls, and the decoder's variants forced through
// the processor-extension flags.
#include <base/cpufeatures.h>
#include <support/savestatedoc.h>
#include <trace/savedtracecodecs.h>
#include <trace/savedtracecpu.h>

#include "savedtracetesthelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace savedtracecpu_test {

using CT = QVSavedTraceCPUColumnType;
using Columns = std::vector<QVSavedTraceCPUColumnInfo>;

// Flag set 0 forces the plain decoder and is there on every machine. The SSSE3 set is added only
// when the processor reports all three extensions, since forcing it elsewhere would run
// instructions the processor lacks. On such a machine the comparisons between variants have only
// the plain one to run.
std::vector<long> DecoderFlagSets() {
    std::vector<long> sets = {0};
    const long ssse3 = kKQCPUExtSSE2 | kKQCPUExtSSE3 | kKQCPUExtSSSE3;
    if ((CPUCheckForExtensions() & ssse3) == ssse3)
        sets.push_back(ssse3);
    return sets;
}

// Makes a record in memory without any checks, so tests can also build broken ones. The blocks are
// empty buffers, enough for tests that never decompress them.
kqrefptr<QVSavedTraceCPUChannelDetail> Detail(const Columns& cols, uint32 byteCount, uint32 rows = 1) {
    kqrefptr<QVSavedTraceCPUChannelDetail> d(new QVSavedTraceCPUChannelDetail);
    d->mRowCount = rows;
    d->mRowGroupSize = 524288;
    d->mByteCount = byteCount;
    d->mpCodec = new QVSavedTraceCodecSparse;
    for (const auto& c : cols)
        d->mColumns.push_back(c);
    // One block per started row group: 524,288 rows give one block and 524,289 give two. The test
    // of rows comes first because with 0 rows the unsigned rows - 1 would wrap and ask for 8,192
    // blocks.
    for (uint32 i = 0; rows && i <= (rows - 1) / d->mRowGroupSize; ++i) {
        kqrefptr<QVSaveStateMemoryBuffer> b(new QVSaveStateMemoryBuffer);
        d->mBlocks.push_back(b);
    }
    return d;
}

Columns StandardColumns() { return Columns(std::begin(kQVSavedCPUTraceColumns), std::end(kQVSavedCPUTraceColumns)); }

// Each layout is written to a document and read back, because the rules are applied by the reader;
// saving a bad layout has to succeed for the case to mean anything. Malformed layouts and ones
// beyond the reader's limits must raise different exception types.
TEST(SavedTraceCPUDetail, ColumnRulesWhenRead) {
    enum Want { kOk, kInvalid, kUnsupported };
    // Offsets and widths are in bits, the row size in bytes. The largest accepted row has 4,096 *
    // 8 = 32,768 bits, so an 8-bit field at 32,760 just fits. Fields for registers must start and
    // end on byte boundaries, while irq, nmi and none may sit at any bit, and only none may occur
    // twice.
    const struct {
        const char* what;
        Columns cols;
        uint32 bytes;
        Want want;
    } cases[] = {
        {"standard", StandardColumns(), 24, kOk},
        {"no columns", {}, 24, kInvalid},
        {"byte count 0", {{CT::A, 0, 8}}, 0, kInvalid},
        {"byte count 4,097", {{CT::A, 0, 8}}, 4097, kUnsupported},
        {"byte count 4,096", {{CT::A, 32760, 8}}, 4096, kOk},
        {"out of order", {{CT::X, 8, 8}, {CT::A, 0, 8}}, 2, kInvalid},
        {"overlapping", {{CT::PC, 0, 16}, {CT::A, 8, 8}}, 2, kInvalid},
        {"touching", {{CT::PC, 0, 16}, {CT::A, 16, 8}}, 3, kOk},
        {"zero width", {{CT::A, 0, 0}}, 1, kInvalid},
        {"past the row", {{CT::A, 8, 8}}, 1, kInvalid},
        {"offset past the row", {{CT::IRQ, 8, 1}}, 1, kInvalid},
        {"unaligned byte field", {{CT::A, 4, 8}}, 2, kInvalid},
        {"odd width byte field", {{CT::PC, 0, 12}}, 2, kInvalid},
        {"unaligned bit fields", {{CT::IRQ, 3, 1}, {CT::NMI, 5, 2}, {CT::None, 9, 3}}, 2, kOk},
        {"two of a type", {{CT::A, 0, 8}, {CT::A, 8, 8}}, 2, kInvalid},
        {"two irq", {{CT::IRQ, 0, 1}, {CT::IRQ, 1, 1}}, 1, kInvalid},
        {"two none", {{CT::None, 0, 1}, {CT::None, 1, 1}}, 1, kOk},
    };
    for (const auto& c : cases) {
        const std::string doc = QVTestSaveDocument(*Detail(c.cols, c.bytes));
        switch (c.want) {
            case kOk: {
                kqrefptr<QVSavedTraceCPUChannelDetail> back;
                ASSERT_NO_THROW(back = QVTestReadDocument<QVSavedTraceCPUChannelDetail>(doc)) << c.what;
                ASSERT_TRUE(back) << c.what;
                ASSERT_EQ(back->mColumns.size(), c.cols.size()) << c.what;
                // Order matters as well as content: the columns must come back in the sequence
                // they were written.
                for (size_t i = 0; i < c.cols.size(); ++i) {
                    EXPECT_EQ(back->mColumns[i].mType, c.cols[i].mType) << c.what;
                    EXPECT_EQ(back->mColumns[i].mBitOffset, c.cols[i].mBitOffset) << c.what;
                    EXPECT_EQ(back->mColumns[i].mBitWidth, c.cols[i].mBitWidth) << c.what;
                }
                EXPECT_EQ(back->mByteCount, c.bytes);
                EXPECT_EQ(back->mBlocks.size(), 1u);
                EXPECT_TRUE(back->mpCodec);
                break;
            }
            case kInvalid:
                EXPECT_THROW(QVTestReadDocument<QVSavedTraceCPUChannelDetail>(doc), QVInvalidSaveStateException)
                    << c.what;
                break;
            case kUnsupported:
                EXPECT_THROW(QVTestReadDocument<QVSavedTraceCPUChannelDetail>(doc), QVUnsupportedSaveStateException)
                    << c.what;
                break;
        }
    }
    // A name that is not listed reads as "none".
    const std::string doc = QVTestSaveDocument(*Detail({{CT::A, 0, 8}, {CT::X, 8, 8}}, 2));
    // The quotes are part of the search text, so only the whole name is replaced and not an x
    // inside another word.
    kqrefptr<QVSavedTraceCPUChannelDetail> back =
        QVTestReadDocument<QVSavedTraceCPUChannelDetail>(QVTestReplaceText(doc, "\"x\"", "\"xx\""));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->mColumns[1].mType, CT::None);
}

// Init compares the block count with the row count divided by the group size, rounded up, and
// wants an exact match. Starting from a record it accepts, each step breaks one thing: a block too
// many, a null block, two extra blocks on a full single group, and last a missing codec, which is
// refused even when there are no rows.
TEST(SavedTraceCPUDecoder, InitRefusesWhatItCannotDecode) {
    QVSavedTraceCPUHistoryDecoder dec;
    kqrefptr<QVSavedTraceCPUChannelDetail> d = Detail(StandardColumns(), 24, 524289);
    ASSERT_EQ(d->mBlocks.size(), 2u);
    EXPECT_NO_THROW(dec.Init(*d));
    d->mBlocks.push_back(d->mBlocks[0]);
    EXPECT_THROW(dec.Init(*d), QVInvalidSaveStateException);
    // The extra block has to go first, or the null block below would be refused for the count
    // instead.
    d->mBlocks.pop_back();
    d->mBlocks[1] = nullptr;
    EXPECT_THROW(dec.Init(*d), QVInvalidSaveStateException);
    kqrefptr<QVSavedTraceCPUChannelDetail> three = Detail(StandardColumns(), 24, 524288);
    three->mBlocks.push_back(three->mBlocks[0]);
    three->mBlocks.push_back(three->mBlocks[0]);
    EXPECT_THROW(dec.Init(*three), QVInvalidSaveStateException);
    kqrefptr<QVSavedTraceCPUChannelDetail> empty = Detail(StandardColumns(), 24, 0);
    EXPECT_NO_THROW(dec.Init(*empty));
    empty->mpCodec = nullptr;
    EXPECT_THROW(dec.Init(*empty), QVUnsupportedSaveStateException);
}

// Rows of the given width from bytes; the buffer keeps 32 bytes of slack.
std::vector<uint8> RowBuffer(const std::vector<std::vector<uint8>>& rows, uint32 width) {
    // The filler is not zero, so bytes picked up from beyond the last row would show in the
    // entries. Rows given with fewer bytes than the width are padded with zeros.
    std::vector<uint8> b(rows.size() * width + 32, 0xA5);
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<uint8> r = rows[i];
        r.resize(width, 0);
        memcpy(&b[i * width], r.data(), width);
    }
    return b;
}

std::vector<QVCPUHistoryEntry> DecodeAll(const Columns& cols, uint32 width, const std::vector<uint8>& buf,
                                         size_t count, long ext) {
    // The scope comes before the decoder and outlives it, so both Init and every Decode run under
    // the requested flags.
    QVTestExtensionScope scope(ext);
    QVSavedTraceCPUHistoryDecoder dec;
    dec.Init(*Detail(cols, width, (uint32)count));
    std::vector<QVCPUHistoryEntry> e(count);
    // In uneven pieces: the counters carry from call to call.
    size_t at = 0, piece = 1;
    // The pieces grow as 1, 4, 13, 40, 121, 364, so calls start at many different rows and have
    // lengths that are not multiples of a vector size. The last piece is cut to what remains.
    while (at < count) {
        const size_t n = std::min(piece, count - at);
        dec.Decode(buf.data() + at * width, e.data() + at, n);
        at += n;
        piece = piece * 3 + 1;
    }
    return e;
}

TEST(SavedTraceCPUDecoder, EntriesFromRows) {
    for (long ext : DecoderFlagSets()) {
        SCOPED_TRACE(ext);
        {
            // A 16-bit cycle column wraps in steps of 65,536; an 8-bit one in steps of 256.
            const Columns cols = {{CT::Cycle, 0, 16}, {CT::UnhaltedCycle, 16, 8}};
            // A stored value lower than the one before means one wrap. The 8-bit column goes 250,
            // 3, 2, which wraps twice: 256 + 3 = 259, then 512 + 2 = 514. The 16-bit column wraps
            // once, from 65,530 to 65,536 + 4 = 65,540, and then 9 gives 65,545.
            const auto e = DecodeAll(cols, 3, RowBuffer({{0xFA, 0xFF, 250}, {4, 0, 3}, {9, 0, 2}}, 3), 3, ext);
            EXPECT_EQ(e[0].mCycle, 65530u);
            EXPECT_EQ(e[1].mCycle, 65540u);
            EXPECT_EQ(e[2].mCycle, 65545u);
            EXPECT_EQ(e[0].mUnhaltedCycle, 250u);
            EXPECT_EQ(e[1].mUnhaltedCycle, 259u);
            EXPECT_EQ(e[2].mUnhaltedCycle, 514u);
            // No "p", no "effective_address": the defaults.
            EXPECT_EQ(e[0].mP, 0x30);
            EXPECT_EQ(e[0].mEA, 0xffffffffu);
            EXPECT_EQ(e[0].mPC, 0);
        }
        {
            // A 32-bit cycle column is taken as stored; an 8-bit "pc" and a 16-bit
            // "effective_address" are ignored; a 24-bit cycle wraps at 2^24.
            const Columns cols = {{CT::Cycle, 0, 32}, {CT::PC, 32, 8}, {CT::EffectiveAddress, 40, 16},
                                  {CT::UnhaltedCycle, 56, 24}};
            // With 32 bits stored there is nothing left to extend, so the cycle goes from
            // 0xFFFFFFFF to 1. The 24-bit column does carry: 0xFFFFFF followed by 1 gives
            // 0x1000000 + 1.
            const auto e = DecodeAll(cols, 10,
                                     RowBuffer({{0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF},
                                                {0x01, 0, 0, 0, 0x12, 0x34, 0x56, 0x01, 0, 0}},
                                               10),
                                     2, ext);
            EXPECT_EQ(e[0].mCycle, 0xFFFFFFFFu);
            EXPECT_EQ(e[1].mCycle, 1u);
            EXPECT_EQ(e[0].mPC, 0);
            EXPECT_EQ(e[0].mEA, 0xffffffffu);
            EXPECT_EQ(e[0].mUnhaltedCycle, 0xFFFFFFu);
            EXPECT_EQ(e[1].mUnhaltedCycle, 0x1000001u);
        }
        {
            // An "irq" column at bit 93 takes its flag from bit 5 of row byte 11.
            const Columns cols = {{CT::IRQ, 93, 1}, {CT::NMI, 94, 1}};
            // Bit 93 is 11 * 8 + 5, mask 0x20, and bit 94 is mask 0x40. The second row's 0xDF sets
            // every bit but 0x20, so IRQ must stay clear although all its neighbours are set.
            const auto e = DecodeAll(cols, 12, RowBuffer({{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20},
                                                          {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xDF}},
                                                         12),
                                     2, ext);
            EXPECT_EQ(e[0].mFlags, QVCPUHistoryEntry::kFlagIRQ);
            EXPECT_EQ(e[1].mFlags, QVCPUHistoryEntry::kFlagNMI);
        }
        {
            // The standard row, with the four "none" bits of byte 11 set.
            std::vector<uint8> row = {0x34, 0x12, 0x78, 0x56, 0xA1, 0xA2, 0xA3, 0xA4, 0x00, 0x20, 0xB5, 0xF3,
                                      0x10, 0x06, 0x00, 0x00, 0xAD, 0x10, 0x06, 0xEA, 0x01, 0x02, 0x03, 0x04};
            // Multi-byte fields are little-endian: 0x34, 0x12 reads as 0x1234. Byte 11 is 0xF3,
            // and only its low two bits may reach the flags. B, K and D have no column and must
            // come out as 0.
            const auto e = DecodeAll(StandardColumns(), 24, RowBuffer({row}, 24), 1, ext);
            EXPECT_EQ(e[0].mCycle, 0x1234u);
            EXPECT_EQ(e[0].mUnhaltedCycle, 0x5678u);
            EXPECT_EQ(e[0].mA, 0xA1);
            EXPECT_EQ(e[0].mX, 0xA2);
            EXPECT_EQ(e[0].mY, 0xA3);
            EXPECT_EQ(e[0].mS, 0xA4);
            EXPECT_EQ(e[0].mPC, 0x2000);
            EXPECT_EQ(e[0].mP, 0xB5);
            EXPECT_EQ(e[0].mFlags, QVCPUHistoryEntry::kFlagIRQ | QVCPUHistoryEntry::kFlagNMI);
            EXPECT_EQ(e[0].mEA, 0x0610u);
            EXPECT_EQ(e[0].mOpcode[0], 0xAD);
            EXPECT_EQ(e[0].mOpcode[3], 0xEA);
            EXPECT_EQ(e[0].mGlobalPCBase, 0x04030201u);
            EXPECT_EQ(e[0].mB, 0);
            EXPECT_EQ(e[0].mK, 0);
            EXPECT_EQ(e[0].mD, 0);
        }
    }
}

// Random layouts over widths of 1 to 64 bytes (one, two and several 16-byte chunks), and the
// ways of placing the interrupt flags that the vector variants tell apart: every variant gives
// the plain variant's entries.
TEST(SavedTraceCPUDecoder, VariantsAgreeOnAnyLayout) {
    const std::vector<long> sets = DecoderFlagSets();
    // A fixed seed makes the same layouts and bytes on each run, so a failure can be repeated.
    std::mt19937 rng(17);
    const struct {
        const char* what;
        Columns cols;
    } flagLayouts[] = {
        {"standard", StandardColumns()},
        {"IRQ bit 0, NMI bit 1 of one byte", {{CT::Cycle, 0, 16}, {CT::IRQ, 16, 1}, {CT::NMI, 17, 1}, {CT::PC, 24, 16}}},
        {"IRQ alone at bit 0", {{CT::Cycle, 0, 8}, {CT::IRQ, 8, 1}, {CT::UnhaltedCycle, 16, 24}}},
        {"NMI alone at bit 1", {{CT::NMI, 9, 1}, {CT::Cycle, 16, 16}, {CT::A, 32, 8}}},
        {"NMI at bit 0, IRQ at bit 1", {{CT::NMI, 8, 1}, {CT::IRQ, 9, 1}, {CT::Cycle, 16, 32}}},
        {"IRQ and NMI at bit 0 of two bytes", {{CT::IRQ, 8, 1}, {CT::NMI, 16, 1}, {CT::Cycle, 24, 16}}},
        {"IRQ bit 0, NMI bit 1 in the second chunk",
         {{CT::Cycle, 0, 16}, {CT::UnhaltedCycle, 16, 16}, {CT::IRQ, 20 * 8, 1}, {CT::NMI, 20 * 8 + 1, 1}}},
        {"no flags", {{CT::Cycle, 0, 16}, {CT::UnhaltedCycle, 16, 8}, {CT::P, 24, 8}}},
    };
    for (const auto& l : flagLayouts) {
        // 24 bytes span two 16-byte chunks and 40 span three. Both are wide enough for the layout
        // whose flags lie in byte 20.
        for (const uint32 width : {24u, 40u}) {
            const size_t count = 700;
            std::vector<uint8> buf(count * width + 32);
            for (auto& b : buf)
                b = (uint8)rng();
            const auto plain = DecodeAll(l.cols, width, buf, count, 0);
            for (long ext : sets) {
                const auto got = DecodeAll(l.cols, width, buf, count, ext);
                // Comparing raw bytes, 32 per entry, also catches a variant that leaves a
                // different value in a field without a column.
                ASSERT_EQ(memcmp(got.data(), plain.data(), count * 32), 0) << l.what << " width " << width << " ext " << ext;
            }
        }
    }
    const CT types[] = {CT::A,     CT::X,      CT::Y,    CT::S,  CT::P,   CT::PC,
                        CT::Opcode, CT::Cycle, CT::UnhaltedCycle, CT::IRQ, CT::NMI, CT::EffectiveAddress,
                        CT::GlobalPCBase, CT::None};
    for (int round = 0; round < 200; ++round) {
        const uint32 width = 1 + rng() % 64;
        Columns cols;
        uint32 used = 0;
        uint32 bit = 0;
        // Columns are laid out from left to right, each starting at or after the end of the last,
        // so the layout is in order and free of overlaps as Init needs. A type already used is
        // drawn again; none can repeat, so the loop cannot run out of types.
        while (bit < width * 8) {
            const CT t = types[rng() % 14];
            if (t != CT::None && (used >> (uint32)t) & 1)
                continue;
            const bool bits = t == CT::IRQ || t == CT::NMI || t == CT::None;
            // Bit fields may skip up to three bits, while byte fields move up to the next byte
            // boundary: from bit 9 to bit 16.
            uint32 off = bit + (bits ? rng() % 4 : 0);
            if (!bits)
                off = (off + 7) & ~7u;
            // Rounding up or skipping can pass the end of the row; the comparison keeps the
            // unsigned subtraction from wrapping to a huge width.
            const uint32 room = width * 8 > off ? width * 8 - off : 0;
            if (!room)
                break;
            uint32 w = bits ? 1 + rng() % 3 : 8 * (1 + rng() % 4);
            // The width is cut to what the row still has: a 24-bit field at bit 16 of a 3-byte row
            // becomes 8 bits wide.
            if (w > room)
                w = bits ? room : room & ~7u;
            if (!w || w > 255)
                break;
            cols.push_back({t, off, (uint8)w});
            used |= 1u << (uint32)t;
            bit = off + w;
        }
        if (cols.empty())
            continue;
        const size_t count = 1 + rng() % 300;
        std::vector<uint8> buf(count * width + 32);
        for (auto& b : buf)
            b = (uint8)rng();
        const auto plain = DecodeAll(cols, width, buf, count, 0);
        for (long ext : sets) {
            const auto got = DecodeAll(cols, width, buf, count, ext);
            ASSERT_EQ(memcmp(got.data(), plain.data(), count * 32), 0) << "width " << width << " ext " << ext;
        }
    }
}

}  // namespace savedtracecpu_test
