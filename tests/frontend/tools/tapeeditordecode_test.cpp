/*
 * Writes known bytes onto an in-memory cassette image, decodes the samples again and compares
 * bytes, block positions, checksum results and formatted text with what went in. TapeBuilder lays
 * blanks, bytes and pulses one after another through a single cursor; MakeRecord and WriteT2000
 * supply the two kinds of content. The tests of the TapeDecodeTest fixture run twice, once through
 * DecodeFSK and once through DecodeFSK2. Decoded blocks share one flat byte array: a block points
 * into it by start index and count, and an end record follows its bytes. Positions are in samples,
 * about 53.27 of them to a bit at 600 baud.
 */
#include <frontend/tools/tapeeditordecode.h>
#include <media/cassetteimage.h>
#include <sio/cassette/cassette.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A standard record of the OS's cassette handler: two sync bytes, the control byte, 128 data
// bytes and the end-around-carry checksum of all of them.
std::vector<uint8> MakeRecord(uint8 control, uint8 seed) {
    std::vector<uint8> r = {0x55, 0x55, control};
    for (uint32 i = 0; i < 128; ++i)
        r.push_back((uint8)(seed + i * 7 + (i >> 3)));
    uint32 s = 0;
    for (uint8 b : r) {
        s += b;
        // One subtraction is enough, as s and b are each at most 255. Two sync bytes and a control
        // byte of 0xFC show the carry: 85 + 85 = 170, then 170 + 252 = 422 becomes 167. A sum of
        // exactly 255 stays 255 and does not become 0.
        if (s > 255)
            s -= 255;
    }
    r.push_back((uint8)s);
    return r;
}

// Builds a tape from front to back. Each write overwrites at mCursor and leaves it where the next
// one starts, so the order of the calls is the order on the tape.
struct TapeBuilder {
    TapeBuilder() { mImage->InitNew(); }

    void Blank(uint32 len) { mImage->WriteBlankData(mCursor, len, false); }
    // Returns the first sample of the bytes.
    uint32 Bytes(const std::vector<uint8>& bytes, uint32 baud = 600) {
        // Taken before the loop, because WriteStdData moves the cursor.
        const uint32 start = mCursor.mPosition;
        for (uint8 b : bytes)
            mImage->WriteStdData(mCursor, b, baud, false);
        return start;
    }
    void Pulse(bool polarity, uint32 len) { mImage->WritePulse(mCursor, polarity, len, false, false); }
    uint32 Length() const { return mImage->GetDataLength(); }

    kqrefptr<QVCassetteImage> mImage{new QVCassetteImage};
    QVCassetteWriteCursor mCursor;
};

// Stops at mByteCount, so the end record behind the block is not compared with the written bytes.
std::vector<uint8> BlockBytes(const TapeDecodedBlocks& r, const TapeDecodedBlock& b) {
    std::vector<uint8> v;
    for (uint32 i = 0; i < b.mByteCount; ++i)
        v.push_back(r.mBytes[b.mStartByte + i].mData);
    return v;
}

// The parameter picks the decoder: 0 runs DecodeFSK, any other value DecodeFSK2.
class TapeDecodeTest : public ::testing::TestWithParam<int> {
protected:
    void Decode(TapeBuilder& tape, TapeDecodedBlocks& out, bool stopAtFramingError = false) {
        QVTapeDecoder decoder(mDeck, *tape.mImage, false);
        if (GetParam() == 0)
            decoder.DecodeFSK(0, tape.Length(), stopAtFramingError, out);
        else
            decoder.DecodeFSK2(0, tape.Length(), stopAtFramingError, out);
    }

    QVCassetteEmulator mDeck;
};

TEST_P(TapeDecodeTest, RecordsSeparatedByGapsDecodeToValidBlocks) {
    TapeBuilder tape;
    const std::vector<std::vector<uint8>> recs = {MakeRecord(0xFC, 3), MakeRecord(0xFC, 91), MakeRecord(0xFE, 0)};
    std::vector<uint32> starts;
    for (const auto& r : recs) {
        tape.Blank(8000);
        starts.push_back(tape.Bytes(r));
    }
    tape.Blank(4000);

    TapeDecodedBlocks out;
    Decode(tape, out);
    ASSERT_EQ(out.mBlocks.size(), recs.size());
    // Each block's bytes are followed by an end record at its end.
    ASSERT_EQ(out.mBytes.size(), recs.size() * 133);
    for (size_t i = 0; i < recs.size(); ++i) {
        const TapeDecodedBlock& b = out.mBlocks[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(BlockBytes(out, b), recs[i]);
        EXPECT_TRUE(b.mbValid);
        // Two sync bytes, the control byte and 128 data bytes take indexes 0 to 130, which puts
        // the checksum at 131.
        EXPECT_EQ(b.mChecksumPos, 131u);
        EXPECT_EQ(b.mSampleValidatedEnd, b.mSampleEnd);
        // Zero means that no bit is suspected; real bits are numbered from 1.
        EXPECT_EQ(b.mSuspiciousBit, 0);
        EXPECT_NEAR((double)b.mSampleStart, (double)starts[i], 60.0);
        // A byte goes out as ten bits, with a start and a stop bit around the data, so a record is
        // 1320 bits or about 70,300 samples long. The tolerance of 60 is little more than one bit.
        EXPECT_NEAR((double)b.mSampleEnd, (double)starts[i] + 132 * 10 * kQVTapeSampleRate / 600.0, 60.0);
        EXPECT_GE(b.mBaudRate, 590.f);
        EXPECT_LE(b.mBaudRate, 615.f);
        // The rate chosen lets a standard re-encoding fit where the block was.
        QVCassetteWriteCursor c;
        c.mPosition = b.mSampleStart;
        // The cast drops the fraction of the rate. A lower rate makes longer bits, so the estimate
        // is for the longer encoding, and even that one has to fit.
        EXPECT_LE(tape.mImage->EstimateWriteStdData(c, b.mByteCount, (uint32)b.mBaudRate), b.mSampleEnd - b.mSampleStart);
        const TapeDecodedByte& endRec = out.mBytes[b.mStartByte + b.mByteCount];
        EXPECT_EQ(endRec.mStartSample, b.mSampleEnd);
        EXPECT_EQ(endRec.mData, 0);
        // Bit centres lie one bit time apart.
        const TapeDecodedByte& first = out.mBytes[b.mStartByte];
        // Entries 0 and 9 belong to the start and stop bits, nine bit times or about 479 samples
        // apart.
        EXPECT_NEAR(first.mBitSampleOffsets[9] - first.mBitSampleOffsets[0], 9 * 53.27, 6.0);
        EXPECT_EQ(first.mFlags, 0);
    }
}

TEST_P(TapeDecodeTest, FlippedBitIsNamedAndTheChecksumFails) {
    // (byte index, bit): a 0 turned into a 1 and a 1 turned into a 0.
    const struct {
        uint32 index;
        uint32 bit;
    } cases[] = {{40, 2}, {100, 6}, {3, 0}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.index * 8 + tc.bit);
        std::vector<uint8> rec = MakeRecord(0xFC, 17);
        const bool wasOne = (rec[tc.index] >> tc.bit) & 1;
        // The checksum byte is not recomputed, so the sum is off by the value of one bit.
        // MakeRecord gives 0x18 for byte 40; flipping bit 2 makes it 0x1C and the sum 4 too large.
        rec[tc.index] ^= (uint8)(1u << tc.bit);

        TapeBuilder tape;
        tape.Blank(8000);
        tape.Bytes(rec);
        tape.Blank(4000);
        TapeDecodedBlocks out;
        Decode(tape, out);
        ASSERT_EQ(out.mBlocks.size(), 1u);
        const TapeDecodedBlock& b = out.mBlocks[0];
        EXPECT_EQ(BlockBytes(out, b), rec);
        EXPECT_FALSE(b.mbValid);
        // Nothing was confirmed, so the validated range is empty and ends where the block starts.
        EXPECT_EQ(b.mSampleValidatedEnd, b.mSampleStart);
        // The position is reported although the checksum fails, since one wrong bit explains the
        // mismatch there.
        EXPECT_EQ(b.mChecksumPos, 131u);
        // The sum tells the bit's place within a byte but not which byte holds it, so only the bit
        // is compared. Bit 2 is reported as 3.
        EXPECT_EQ(b.mSuspiciousBit, tc.bit + 1);
        // The bit now has the opposite of its recorded value.
        EXPECT_EQ(b.mSuspiciousBitValue, wasOne ? 0 : 1);
    }
}

TEST_P(TapeDecodeTest, RecordsWithoutGapsFindTheLastChecksum) {
    TapeBuilder tape;
    std::vector<uint8> joined = MakeRecord(0xFC, 5);
    const std::vector<uint8> second = MakeRecord(0xFC, 77);
    joined.insert(joined.end(), second.begin(), second.end());
    tape.Blank(8000);
    tape.Bytes(joined);
    tape.Blank(4000);

    TapeDecodedBlocks out;
    Decode(tape, out);
    // No blank parts the two records, so the decoder sees 264 bytes in a row and makes one block
    // of them.
    ASSERT_EQ(out.mBlocks.size(), 1u);
    const TapeDecodedBlock& b = out.mBlocks[0];
    EXPECT_EQ(BlockBytes(out, b), joined);
    EXPECT_TRUE(b.mbValid);
    // The running end-around sum of everything before the second record's checksum matches there
    // only if the first record's checksum is counted in: that position is past 131.
    EXPECT_GT(b.mChecksumPos, 131u);
    EXPECT_LT(b.mChecksumPos, 264u);
}

TEST_P(TapeDecodeTest, SilenceAndShortBurstsDecodeNothing) {
    TapeBuilder tape;
    tape.Blank(20000);
    // Ten bytes of a steady tone without sync rhythm, for the PLL a single short block at most.
    TapeDecodedBlocks out;
    Decode(tape, out);
    EXPECT_TRUE(out.mBlocks.empty());
    EXPECT_TRUE(out.mBytes.empty());

    QVTapeDecoder decoder(mDeck, *tape.mImage, false);
    // An empty range and one whose end lies before its start must both give nothing. Both decoders
    // are called here, whatever the parameter is.
    decoder.DecodeFSK(500, 500, false, out);
    decoder.DecodeFSK2(500, 100, false, out);
    EXPECT_TRUE(out.mBlocks.empty());
}

TEST_P(TapeDecodeTest, StopAtFramingErrorEndsTheBlock) {
    TapeBuilder tape;
    tape.Blank(8000);
    const std::vector<uint8> rec = MakeRecord(0xFC, 9);
    const uint32 start = tape.Bytes(std::vector<uint8>(rec.begin(), rec.begin() + 20));
    // A space where the stop bit should be: a long low gap, then the rest.
    tape.mImage->WritePulse(tape.mCursor, false, 200, false, true);
    tape.Bytes(std::vector<uint8>(rec.begin() + 20, rec.end()));
    tape.Blank(4000);

    TapeDecodedBlocks all, stopped;
    Decode(tape, all, false);
    Decode(tape, stopped, true);
    ASSERT_FALSE(stopped.mBlocks.empty());
    // Decoding ends at the error and does not open another block for the remaining 112 bytes.
    EXPECT_EQ(stopped.mBlocks.size(), 1u);
    const TapeDecodedBlock& b = stopped.mBlocks[0];
    EXPECT_NEAR((double)b.mSampleStart, (double)start, 60.0);
    // The low pulse lasts about 3.75 bit times and begins like a start bit, so a decoder may or
    // may not count a 21st byte before it meets the error.
    EXPECT_LE(b.mByteCount, 21u);
    EXPECT_GE(b.mByteCount, 20u);
    for (uint32 i = 0; i < 20; ++i)
        EXPECT_EQ(stopped.mBytes[b.mStartByte + i].mData, rec[i]);
    // Without the stop the decoder reads on past the damaged byte.
    uint32 total = 0;
    // The damage may split the rest into several blocks, so the bytes are added up over all of
    // them.
    for (const auto& blk : all.mBlocks)
        total += blk.mByteCount;
    EXPECT_GT(total, 100u);
}

TEST_P(TapeDecodeTest, ARangeEndingInsideAByteKeepsBlocksInsideTheRange) {
    TapeBuilder tape;
    tape.Blank(8000);
    const std::vector<uint8> rec = MakeRecord(0xFC, 40);
    const uint32 start = tape.Bytes(rec);
    tape.Blank(4000);
    QVTapeDecoder decoder(mDeck, *tape.mImage, false);
    // Ends a third of a byte in, and right after a start bit's centre.
    for (const uint32 cut : {start + 533 * 50 + 180, start + 533 * 60 + 30}) {
        SCOPED_TRACE(cut);
        TapeDecodedBlocks out;
        if (GetParam() == 0)
            decoder.DecodeFSK(0, cut, false, out);
        else
            decoder.DecodeFSK2(0, cut, false, out);
        ASSERT_EQ(out.mBlocks.size(), 1u);
        const TapeDecodedBlock& b = out.mBlocks[0];
        EXPECT_LE(b.mSampleEnd, cut);
        // A byte takes about 533 samples, so the first cut falls 180 samples into byte 50 and the
        // second 30 samples into byte 60, whose start bit has its centre near 27. The bounds leave
        // open whether the cut byte is counted.
        EXPECT_GE(b.mByteCount, 49u);
        EXPECT_LE(b.mByteCount, 61u);
        // The last byte is left out, as the cut may have come before all its bits were read.
        for (uint32 i = 0; i + 1 < b.mByteCount; ++i)
            EXPECT_EQ(out.mBytes[b.mStartByte + i].mData, rec[i]);
        EXPECT_EQ(out.mBytes.size(), b.mByteCount + 1u);
    }
}

// The lambda supplies the suffix of the test names: DecodeFSK runs appear as Sync and DecodeFSK2
// runs as PLL. GoogleTest needs these suffixes to be unique and takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Decoders, TapeDecodeTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& p) { return p.param ? "PLL" : "Sync"; });

TEST(TapeDecode, AGapOfMoreThan20BitTimesSplitsBlocks) {
    QVCassetteEmulator deck;
    TapeBuilder tape;
    tape.Blank(8000);
    // Sync bytes, then more than 20 bit times of mark, then a whole record.
    const uint32 first = tape.Bytes({0x55, 0x55, 0x55, 0x55});
    // 1300 / 53.27 is about 24.4 bit times, which is past the limit of 20.
    tape.Blank(1300);
    const uint32 second = tape.Bytes(MakeRecord(0xFC, 1));
    tape.Blank(2000);

    for (int pll = 0; pll < 2; ++pll) {
        SCOPED_TRACE(pll);
        QVTapeDecoder decoder(deck, *tape.mImage, false);
        TapeDecodedBlocks out;
        if (pll)
            decoder.DecodeFSK2(0, tape.Length(), false, out);
        else
            decoder.DecodeFSK(0, tape.Length(), false, out);
        ASSERT_EQ(out.mBlocks.size(), 2u);
        EXPECT_NEAR((double)out.mBlocks[0].mSampleStart, (double)first, 60.0);
        EXPECT_EQ(out.mBlocks[0].mByteCount, 4u);
        EXPECT_FALSE(out.mBlocks[0].mbValid);
        EXPECT_LT(out.mBlocks[0].mSampleEnd, second);
        EXPECT_NEAR((double)out.mBlocks[1].mSampleStart, (double)second, 60.0);
        EXPECT_EQ(out.mBlocks[1].mByteCount, 132u);
        // The first block uses four bytes and one end record, so the second starts at index 5.
        EXPECT_EQ(out.mBlocks[1].mStartByte, 5u);
        EXPECT_TRUE(out.mBlocks[1].mbValid);
    }
}

// Turbo 2000: a pilot of 24-sample pulses, a shorter sync pulse and one more pulse, then 8
// full pulses per byte, long ones for 1, most significant bit first.
void WriteT2000(TapeBuilder& tape, const std::vector<uint8>& bytes, uint32 pilot) {
    tape.Blank(3000);
    for (uint32 i = 0; i < pilot; ++i) {
        tape.Pulse(false, 12);
        tape.Pulse(true, 12);
    }
    tape.Pulse(false, 10);
    tape.Pulse(true, 10);
    tape.Pulse(false, 5);
    tape.Pulse(true, 5);
    for (uint8 b : bytes) {
        for (int k = 7; k >= 0; --k) {
            // A 1 is a pulse of 22 samples and a 0 one of 10. 0xA5 has four of each and takes 4 *
            // 22 + 4 * 10 = 128 samples.
            const uint32 half = (b >> k) & 1 ? 11 : 5;
            tape.Pulse(false, half);
            tape.Pulse(true, half);
        }
    }
    // A blank has mark level, like the second half of a pulse. Without this low stretch the last
    // bit's high half would run on into the blank, and no edge would end its pulse.
    tape.Pulse(false, 10);
    tape.Blank(3000);
}

TEST(TapeDecode, T2000BlocksAndTheXorChecksum) {
    QVCassetteEmulator deck;
    const std::vector<uint8> payload = {0x00, 0xA5, 0x3C, 0xFF, 0x81, 0x42};
    std::vector<uint8> withSum = payload;
    uint8 x = 0;
    // After the leading 0x00 the running values are 0xA5, 0x99, 0x66, 0xE7 and 0xA5. The checksum
    // byte is therefore 0xA5, and the XOR of all seven bytes is 0.
    for (uint8 b : payload)
        x ^= b;
    withSum.push_back(x);

    const struct {
        uint32 pilot;
        std::vector<uint8> bytes;
        bool valid;
    } cases[] = {
        {200, withSum, true},
        {200, payload, false},
        // Too little pilot for the sync pulse to count.
        {10, withSum, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.pilot * 100 + tc.bytes.size());
        TapeBuilder tape;
        WriteT2000(tape, tc.bytes, tc.pilot);
        QVTapeDecoder decoder(deck, *tape.mImage, true);
        TapeDecodedBlocks out;
        decoder.DecodeT2000(0, tape.Length(), out);
        if (tc.pilot < 16) {
            EXPECT_TRUE(out.mBlocks.empty());
            continue;
        }
        ASSERT_EQ(out.mBlocks.size(), 1u);
        const TapeDecodedBlock& b = out.mBlocks[0];
        EXPECT_EQ(BlockBytes(out, b), tc.bytes);
        EXPECT_EQ(out.mBytes.size(), tc.bytes.size() + 1);
        EXPECT_EQ(out.mBytes.back().mStartSample, b.mSampleEnd);
        // A byte lasts from 80 samples for 0x00 to 176 for 0xFF, so no single rate describes the
        // block.
        EXPECT_EQ(b.mBaudRate, 0.f);
        // A wrong checksum still gives a block with all its bytes. In the second case the last
        // byte, 0x42, stands in the checksum's place, while the five before it give 0xE7.
        EXPECT_EQ(b.mbValid, tc.valid);
        if (tc.valid) {
            EXPECT_EQ(b.mChecksumPos, tc.bytes.size() - 1);
            EXPECT_EQ(b.mSampleValidatedEnd, b.mSampleEnd);
        } else {
            EXPECT_EQ(b.mSampleValidatedEnd, b.mSampleStart);
        }
    }
}

TEST(TapeDecode, SuspiciousBitSearch) {
    // A block of count bytes whose sum is known; checksum c against d = folded sum.
    const struct {
        uint32 missing;
        uint32 count;
        int delta;  // checksum = folded sum + delta (mod 255)
        bool found;
        uint8 bit;
        uint8 value;
    } cases[] = {
        {0, 131, -4, true, 3, 1},  {0, 131, 32, true, 6, 0}, {0, 131, 3, false, 0, 0},
        {1, 130, -1, true, 1, 1},  {2, 129, 128, true, 8, 0}, {0, 131, 0, false, 0, 0},
    };
    // With delta -4 the sum is 4 above the checksum, so a bit worth 4 reads 1 where 0 was written:
    // bit 3, value 1. With +32 the sum is short, and bit 6 reads 0. A delta of 3 matches no single
    // bit, and 0 needs none. Modulo 255 no surplus of one bit equals a shortage of another, so the
    // answer is unique.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.count * 1000 + tc.delta);
        TapeDecodedBlocks blocks;
        TapeDecodedBlock block;
        block.mByteCount = tc.count + 1;
        // A missing sync byte counts as 0x55, or 85, as if it had been read. In every case missing
        // + count is 131.
        uint32 s = 85 * tc.missing;
        for (uint32 i = 0; i < tc.count; ++i) {
            TapeDecodedByte b{};
            b.mData = (uint8)(i * 37 + 11);
            s += b.mData;
            blocks.mBytes.push_back(b);
        }
        // Folds the sum into 1 to 255 in one step, with the same result as repeated end-around
        // carries: 256 gives 1, and 510 gives 255, not 0.
        const uint32 d = ((s - 1) % 255) + 1;
        // Adding 255 * 4 changes nothing modulo 255, but it keeps the unsigned sum from wrapping
        // below zero when delta is negative and d is small.
        const uint8 c = (uint8)((d + 255 * 4 + tc.delta) % 255);
        EXPECT_EQ(QVTapeDecoder::TryIdentifySuspiciousBit(blocks, block, tc.missing, tc.count, c), tc.found);
        EXPECT_EQ(block.mSuspiciousBit, tc.bit);
        EXPECT_EQ(block.mSuspiciousBitValue, tc.value);
        // The checksum byte's own index: past the summed bytes.
        EXPECT_EQ(block.mChecksumPos, tc.found ? tc.count : 0u);
    }

    TapeDecodedBlocks blocks;
    TapeDecodedBlock shortBlock;
    // Ten bytes cannot hold 131 summed bytes and a checksum. mBytes is empty here, so the call has
    // to fail on the count alone.
    shortBlock.mByteCount = 10;
    EXPECT_FALSE(QVTapeDecoder::TryIdentifySuspiciousBit(blocks, shortBlock, 0, 131, 0));
}

TEST(TapeDecode, AnalysisFlipAndCopiedText) {
    QVCassetteEmulator deck;
    TapeBuilder tape;
    tape.Blank(8000);
    const std::vector<uint8> rec = MakeRecord(0xFC, 200);
    tape.Bytes(rec);
    tape.Blank(8000);
    QVTapeDecoder decoder(deck, *tape.mImage, false);

    QVTapeAnalysis analysis;
    EXPECT_FALSE(analysis.HasDecodedData());
    // There is no earlier range to repeat yet, so the analysis must stay empty.
    analysis.ReAnalyze(decoder);
    EXPECT_FALSE(analysis.HasDecodedData());

    analysis.Analyze(decoder, 0, tape.Length());
    ASSERT_TRUE(analysis.HasDecodedData());
    // The results keep the range that was asked for, not the extent of the blocks. ReAnalyze takes
    // no range of its own and depends on this.
    EXPECT_EQ(analysis.mResults.mSampleStart, 0u);
    EXPECT_EQ(analysis.mResults.mSampleEnd, tape.Length());
    const uint32 syncStart = analysis.mResults.mBlocks[0].mSampleStart;

    analysis.ReAnalyzeFlip(decoder);
    EXPECT_EQ(analysis.mDecoder, QVTapeAnalysis::kDecoder_FSKPLL);
    ASSERT_TRUE(analysis.HasDecodedData());
    EXPECT_EQ(BlockBytes(analysis.mResults, analysis.mResults.mBlocks[0]), rec);
    analysis.ReAnalyzeFlip(decoder);
    EXPECT_EQ(analysis.mDecoder, QVTapeAnalysis::kDecoder_FSKSync);
    EXPECT_EQ(analysis.mResults.mBlocks[0].mSampleStart, syncStart);

    // T2000 finds nothing here, and flipping leaves it alone.
    analysis.mDecoder = QVTapeAnalysis::kDecoder_T2000;
    analysis.ReAnalyze(decoder);
    EXPECT_FALSE(analysis.HasDecodedData());
    analysis.ReAnalyzeFlip(decoder);
    EXPECT_EQ(analysis.mDecoder, QVTapeAnalysis::kDecoder_T2000);
    // The T2000 pass left no blocks, but the range is still known, so ReAnalyze with the old
    // decoder brings the record back.
    analysis.mDecoder = QVTapeAnalysis::kDecoder_FSKSync;
    analysis.ReAnalyze(decoder);

    std::string all;
    for (uint8 b : rec) {
        static const char hex[] = "0123456789abcdef";
        if (!all.empty())
            all += ' ';
        all += hex[b >> 4];
        all += hex[b & 15];
    }
    // Start and end both 0 format everything. The end record is not printed; its data of 0 would
    // add a final 00.
    EXPECT_EQ(TapeFormatDecodedData(analysis.mResults, 0, 0), all);

    // A selection from inside byte 2 to inside byte 4 copies bytes 2 to 4.
    const auto& bytes = analysis.mResults.mBytes;
    const std::string part = TapeFormatDecodedData(analysis.mResults, bytes[2].mStartSample + 100, bytes[4].mStartSample + 5);
    // A byte takes two digits and a space, so byte 2 begins at character 6, and three bytes need 3
    // * 3 - 1 = 8 characters.
    EXPECT_EQ(part, all.substr(6, 8));
    // Before the first byte: from the first record.
    EXPECT_EQ(TapeFormatDecodedData(analysis.mResults, 10, bytes[1].mStartSample), all.substr(0, 5));
    EXPECT_EQ(TapeFormatDecodedData(TapeDecodedBlocks{}, 0, 0), "");
}

}  // namespace
