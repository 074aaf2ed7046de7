// Tape blocks and the queries of the tape image: the raw planes against the tone phase rule,
// the standard framing in 32.32, the sound codes, the walk over spans and past the end, and the
// sliding-window cursor against a filter that looks at every sample.
#include "tapetest.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace tape_image_test {

// A tape from pulses (level, length), FSK or direct, in one write each.
kqrefptr<QVCassetteImage> TapeFromPulses(const std::vector<std::pair<bool, uint32>>& pulses, bool fsk) {
    // One write cursor is carried through the whole loop, so each pulse is placed right behind the
    // one before it; a new cursor per pulse would lose that position.
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    QVCassetteWriteCursor cursor;
    for (const auto& [level, len] : pulses)
        image->WritePulse(cursor, level, len, false, fsk);
    return image;
}

// Lengths run from 1 to maxLen, so no pulse is empty. Neighbours may share a level and then read
// back as one longer run. The braces fix the order of the two rng calls, level first, which keeps
// the sequence the same for a given seed.
std::vector<std::pair<bool, uint32>> RandomPulses(std::mt19937& rng, uint32 count, uint32 maxLen) {
    std::vector<std::pair<bool, uint32>> pulses;
    for (uint32 i = 0; i < count; ++i)
        pulses.push_back({(rng() & 1) != 0, 1 + rng() % maxLen});
    return pulses;
}
TEST(TapeBlocks, RawPulsesFollowTheTonePhaseAcrossCalls) {
    // The direct plane of FSK pulses is the top bit of a phase advanced per sample, carried from
    // one pulse to the next; direct pulses leave data 1 and advance the phase by the space step.
    QVCassetteImageBlockRawData block;
    // The six writes add up to 129 samples, four full 32-bit words and one sample more, so pulses
    // cross word boundaries and the last word is partly filled.
    const std::vector<std::tuple<int, bool, uint32>> writes = {
        {0, true, 6}, {0, false, 8}, {1, true, 5}, {0, false, 37}, {1, false, 3}, {0, true, 70}};
    std::vector<uint8> data, direct;
    uint32 phase = 0;
    for (const auto& [kind, level, count] : writes) {
        if (kind == 0)
            block.AddFSKPulseSamples(level, count);
        else
            block.AddDirectPulseSamples(level, count);
        for (uint32 i = 0; i < count; ++i) {
            if (kind == 0) {
                // The phase is advanced before its top bit is read. Three mark steps give
                // 0x7FFFFA0D, just short of the top bit, so the fourth sample is the first 1; six
                // give 0xFFFFF41A, still 1, and the next step wraps to 0.
                phase += level ? 0x2AAAA8AFu : 0x1FFFF164u;
                data.push_back(level);
                direct.push_back(phase >> 31);
            } else {
                data.push_back(1);
                direct.push_back(level);
            }
        }
        // A direct pulse does not read the phase, so one multiplication, wrapping at 32 bits,
        // replaces the step per sample. Without it the FSK pulse after a direct one would be
        // expected at the wrong phase.
        if (kind == 1)
            phase += count * 0x1FFFF164u;
    }

    ASSERT_EQ(block.GetLength(), data.size());
    for (uint32 i = 0; i < data.size(); ++i) {
        EXPECT_EQ(block.GetBit(i, false), data[i] != 0) << i;
        EXPECT_EQ(block.GetBit(i, true), direct[i] != 0) << i;
    }
    // One mark period after 6 samples, one space period after 8: 000111 then 00001111.
    EXPECT_EQ(std::vector<uint8>(direct.begin(), direct.begin() + 14),
              (std::vector<uint8>{0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1}));

    // Bits past the length are 0 in both planes.
    const uint32 words = (block.GetLength() + 31) / 32;
    // Samples fill a word from the top bit down. With 129 samples the tail is 1 and the mask
    // 0x7FFFFFFF covers the 31 unused bits; a tail of 0 must be skipped, as the mask would then
    // cover a full word of real samples.
    const uint32 tail = block.GetLength() % 32;
    if (tail) {
        EXPECT_EQ(block.GetPlane(false)[words - 1] & (0xFFFFFFFFu >> tail), 0u);
        EXPECT_EQ(block.GetPlane(true)[words - 1] & (0xFFFFFFFFu >> tail), 0u);
    }

    // Runs of the data plane in the alternating list: a zero-length space first (it starts with
    // a mark), then the runs.
    kqfastvector<uint32> runs;
    // Asking for 1000 samples of a 129-sample block ends the last run at the block's end. The
    // final direct pulse has data 1 and merges with the mark pulse behind it, hence 3 + 70.
    block.ExtractPulses(runs, 0, 1000, false);
    EXPECT_EQ(std::vector<uint32>(runs.begin(), runs.end()), (std::vector<uint32>{0, 6, 8, 5, 37, 3 + 70}));
    runs.clear();
    // Samples 10 to 15 start inside the space run 6 to 13, which leaves 4 spaces and then 2 marks.
    // The range starts with a space, so no zero entry comes first.
    block.ExtractPulses(runs, 10, 6, false);
    EXPECT_EQ(std::vector<uint32>(runs.begin(), runs.end()), (std::vector<uint32>{4, 2}));
}

TEST(TapeBlocks, RawQueriesMatchTheSamples) {
    std::mt19937 rng(7);
    QVCassetteImageBlockRawData block;
    std::vector<uint8> bits;
    for (int i = 0; i < 300; ++i) {
        const bool level = rng() & 1;
        // Every tenth pulse may last up to 200 samples, so that some runs can cover several whole
        // words, while the others are at most 12 and change level within a word.
        const uint32 n = 1 + rng() % (i % 10 == 0 ? 200 : 12);
        block.AddFSKPulseSamples(level, n);
        bits.insert(bits.end(), n, level);
    }
    const uint32 len = block.GetLength();
    for (int t = 0; t < 3000; ++t) {
        const uint32 off = rng() % (len + 40);
        const uint32 count = rng() % 300;
        const bool prev = rng() & 1;
        uint32 ones = 0, trans = 0;
        bool last = prev;
        for (uint32 i = off; i < off + count; ++i) {
            // For the transition counts, samples past the block's end count as marks, so a range
            // over the end gains ones and perhaps one more transition.
            const bool b = i >= len || bits[i];
            ones += b;
            trans += b != last;
            last = b;
        }
        uint32 t2 = 0, o2 = 0;
        block.GetTransitionCounts(off, count, prev, false, t2, o2);
        if (off < len) {
            EXPECT_EQ(o2, ones) << off << " " << count;
            EXPECT_EQ(t2, trans) << off << " " << count;
            // GetBitSum differs from GetTransitionCounts here: it adds up the ones inside the
            // block and leaves out the marks assumed past the end.
            uint32 inBlock = 0;
            for (uint32 i = off; i < std::min(off + count, len); ++i)
                inBlock += bits[i];
            EXPECT_EQ(block.GetBitSum(off, count, false), inBlock);
        }
        const bool pol = rng() & 1;
        // The limit of the block's FindBit is exclusive and is also the answer when nothing is
        // found. That holds past the end too: a search for a mark from there returns the limit,
        // not the start.
        const uint32 limit = off + count;
        uint32 expect = limit;
        for (uint32 i = off; i < std::min(limit, len); ++i)
            if (bits[i] == pol) {
                expect = i;
                break;
            }
        EXPECT_EQ(block.FindBit(off, limit, pol, false), expect) << off << " " << limit << " " << pol;
    }
}

TEST(TapeBlocks, StandardFramingIn32Point32) {
    QVCassetteImageDataBlockStd block;
    block.Init(600);
    EXPECT_EQ(block.GetSamplesPerByte(), (uint64)(1372681110814720.0 / 600 + 0.5));
    EXPECT_EQ(block.GetSamplesPerByte() >> 32, 532u);
    const uint8 bytes[10] = {0x00, 0xFF, 0x55, 0xAA, 0x01, 0x80, 0x0F, 0xF0, 0x3C, 0xC3};
    block.AddData(bytes, 10);
    EXPECT_EQ(block.GetDataSampleCount(), 5326u);
    EXPECT_EQ(block.GetDataSampleCount64(), 5326u);
    // A byte takes about 532.67 samples and the fraction is kept between bytes. Ten bytes end at
    // 5326.7 and eleven at 5859.4, so the eleventh adds 5859 - 5326 = 533 samples, where rounding
    // each byte down would give 532.
    EXPECT_EQ(block.EstimateAddData(1), (uint32)((11 * block.GetSamplesPerByte()) >> 32) - 5326u);
    EXPECT_EQ(block.EstimateAddData(0), 0u);
    EXPECT_EQ(QVCassetteImageDataBlockStd::EstimateNewBlockLen(10, 600), 5326u);
    EXPECT_EQ(QVCassetteImageDataBlockStd::EstimateNewBlockLen(10, 0), 0u);

    // Every sample against the frame: byte floor(s * bps / 2^32), bit floor(frac * 10 / 2^32).
    const uint64 bps = block.GetBytesPerSample();
    EXPECT_EQ(bps, (uint64)(600.0 / 319602.2265625 * 4294967296.0 + 0.5));
    std::vector<uint8> bits;
    // The loop runs 74 samples past the 5326 of the block, where the level must be a mark.
    for (uint32 s = 0; s < 5400; ++s) {
        const uint64 p = (uint64)s * bps;
        const uint64 byte = p >> 32;
        const uint32 fb = (uint32)(((p & 0xFFFFFFFFu) * 10) >> 32);
        bool level = true;
        // Bit 0 of the frame is the space start bit and bit 9 the mark stop bit; between them the
        // data goes lowest bit first. Byte 0x01 thus reads 0, 1, then seven 0s, then 1.
        if (byte < 10)
            level = fb == 0 ? false : fb == 9 ? true : ((bytes[byte] >> (fb - 1)) & 1) != 0;
        bits.push_back(level);
        ASSERT_EQ(block.GetBit(s, false), level) << s;
    }
    EXPECT_FALSE(block.GetBit(0, true));
    std::mt19937 rng(3);
    for (int t = 0; t < 2000; ++t) {
        const uint32 off = rng() % 5400;
        const uint32 count = std::min<uint32>(rng() % 900, 5400 - off);
        uint32 ones = 0, trans = 0;
        // The level before the range is taken as a mark, which must match the true passed to
        // GetTransitionCounts below.
        bool last = true;
        for (uint32 i = off; i < off + count; ++i) {
            ones += bits[i];
            trans += bits[i] != last;
            last = bits[i];
        }
        EXPECT_EQ(block.GetBitSum(off, count, false), ones);
        uint32 t2, o2;
        block.GetTransitionCounts(off, count, true, false, t2, o2);
        EXPECT_EQ(t2, trans);
        EXPECT_EQ(o2, ones);
        // The limit plays no part.
        const bool pol = rng() & 1;
        uint32 expect = 0xFFFFFFFF;
        for (uint32 i = off; i < bits.size(); ++i)
            if (bits[i] == pol) {
                expect = i;
                break;
            }
        // The limit passed is off + 1, yet the expected hit may lie hundreds of samples later.
        // Cases where the wanted level first appears at or after the block's end are not compared.
        if (expect != 0xFFFFFFFF && expect < 5326) {
            EXPECT_EQ(block.FindBit(off, off + 1, pol, false), expect) << off << " " << pol;
        }
    }
}

TEST(TapeBlocks, ModifiedALawCodes) {
    EXPECT_EQ(kQVDecodeModifiedALawTable[128], 0.0f);
    EXPECT_EQ(kQVDecodeModifiedALawTable[127], 0.0f);
    EXPECT_FLOAT_EQ(kQVDecodeModifiedALawTable[255], 2016.0f / 2047.5f);
    EXPECT_FLOAT_EQ(kQVDecodeModifiedALawTable[0], -2016.0f / 2047.5f);
    EXPECT_FLOAT_EQ(kQVDecodeModifiedALawTable[129], 1.5f / 2047.5f);
    EXPECT_FLOAT_EQ(kQVDecodeModifiedALawTable[128 + 16], 16.5f / 2047.5f);
    // From 128 upwards, the code less 128 splits into a segment (high bits) and a step of 16 (low
    // bits). 35 is segment 2, step 3: (16 + 3 + 0.5) * 2 = 39. The top code is segment 7, step 15:
    // 31.5 * 64 = 2016.
    EXPECT_FLOAT_EQ(kQVDecodeModifiedALawTable[128 + 35], (16 + 3 + 0.5f) * 2 / 2047.5f);
    // Codes 127 and 128 both stand for zero, so that pair is left out; all other neighbours must
    // rise. This order lets the smallest and largest code of a range stand for its lowest and
    // highest level.
    for (int c = 1; c < 256; ++c)
        if (c != 128) {
            EXPECT_GT(kQVDecodeModifiedALawTable[c], kQVDecodeModifiedALawTable[c - 1]) << c;
        }

    QVCassetteImageBlockRawAudio audio;
    uint8 mn, mx;
    // An empty range gives the inverted pair 255 and 0, which changes nothing when merged with the
    // minimum and maximum of another range.
    audio.GetMinMax(0, 0, mn, mx);
    EXPECT_EQ(mn, 255);
    EXPECT_EQ(mx, 0);
    uint8* p = audio.Extend(100);
    for (int i = 0; i < 100; ++i)
        p[i] = (uint8)(100 + (i * 37) % 90);
    EXPECT_EQ(audio.GetLength(), 100u);
    // The code just past the length can be read and is 128, silence.
    EXPECT_EQ(audio.GetCodes()[100], 128);
    // The second argument is a count, not an end: 70 samples from 3 cover 3 to 72.
    audio.GetMinMax(3, 70, mn, mx);
    uint8 emn = 255, emx = 0;
    for (int i = 3; i < 73; ++i) {
        emn = std::min(emn, p[i]);
        emx = std::max(emx, p[i]);
    }
    EXPECT_EQ(mn, emn);
    EXPECT_EQ(mx, emx);
    // A sound block has no data bits of its own and reads as a mark.
    EXPECT_TRUE(audio.GetBit(5, false));
}

TEST(TapeImage, EmptyAndPastTheEndReadMark) {
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    EXPECT_EQ(image->GetDataLength(), 0u);
    EXPECT_TRUE(image->GetBit(0, false));
    EXPECT_TRUE(image->GetBit(12345, true));
    EXPECT_EQ(image->GetBitSum(0, 100, false), 100u);
    // A search for a space cannot succeed past the end and gives 0xFFFFFFFF with a mark bit; a
    // search for a mark succeeds at its own start.
    EXPECT_EQ(image->FindNextBit(0, 50, false, false).mPos, 0xFFFFFFFFu);
    EXPECT_TRUE(image->FindNextBit(0, 50, false, false).mbBit);
    EXPECT_EQ(image->FindNextBit(7, 50, true, false).mPos, 7u);
    // The sample before position 0 counts as a mark, so all 10 samples are ones after a one, not
    // 9.
    const QVCassetteTransitionInfo info = image->GetTransitionInfo(0, 10, false);
    EXPECT_EQ(info.mTransitions, 0u);
    EXPECT_EQ(info.mZerosAfterZero, 0u);
    EXPECT_EQ(info.mOnesAfterOne, 10u);
    const QVCassetteRegionInfo region = image->GetRegionInfo(5);
    EXPECT_EQ(region.mRegionType, 0u);
    EXPECT_EQ(region.mRegionStart, 5u);
    EXPECT_EQ(region.mRegionLength, 1u);
    EXPECT_EQ(image->AsInterface(kQVImageIID_Cassette), static_cast<IQVCassetteImage*>(image.get()));
    EXPECT_EQ(image->AsInterface(kQVImageIID_Disk), nullptr);
    EXPECT_EQ(image->GetImageType(), kQVImageType_Tape);
    EXPECT_FALSE(image->GetImageFileCRC().has_value());
}

TEST(TapeImage, QueriesWalkSpansLikeTheSamples) {
    // Blank, FSK, standard data and direct pulses, cut by edits, read against every sample.
    std::mt19937 rng(11);
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    QVCassetteWriteCursor cursor;
    image->WriteBlankData(cursor, 300, false);
    for (const auto& [level, len] : RandomPulses(rng, 200, 30))
        image->WritePulse(cursor, level, len, false, true);
    for (int i = 0; i < 20; ++i)
        image->WriteStdData(cursor, (uint8)rng(), 1200, false);
    for (const auto& [level, len] : RandomPulses(rng, 50, 20))
        image->WritePulse(cursor, level, len, false, false);
    image->WriteBlankData(cursor, 77, false);
    // The clip is reference counted, so the deleter calls Release. It also runs when a failed
    // ASSERT leaves the test early.
    std::unique_ptr<IQVTapeImageClip, void (*)(IQVTapeImageClip*)> clip(image->CopyRange(250, 900),
                                                                       [](IQVTapeImageClip* c) { c->Release(); });
    image->InsertRange(4000, *clip);
    image->DeleteRange(1000, 1100);

    for (const bool bypass : {false, true}) {
        const std::vector<uint8> bits = QVTestTapeBits(*image, bypass, 50);
        const uint32 len = image->GetDataLength();
        // prefix[i] is the number of ones before sample i, so the ones of a range come from one
        // subtraction.
        std::vector<uint32> prefix(bits.size() + 1, 0);
        for (size_t i = 0; i < bits.size(); ++i)
            prefix[i + 1] = prefix[i] + bits[i];
        for (int t = 0; t < 4000; ++t) {
            const uint32 pos = rng() % (len + 20);
            const uint32 n = rng() % 600;
            // Splits the range at the end of the bits: ones inside come from the prefix sums, and
            // each sample beyond counts as one. With 100 bits, a = 90 and c = 20 give prefix[100]
            // - prefix[90] plus 110 - 100 = 10.
            const auto sumAt = [&](uint32 a, uint32 c) {
                const uint32 e = std::min<uint32>(a + c, (uint32)bits.size());
                return prefix[e] - prefix[std::min(a, e)] + (a + c - std::max(a, e));
            };
            ASSERT_EQ(image->GetBitSum(pos, n, bypass), sumAt(pos, n)) << pos << " " << n;

            const QVCassetteTransitionInfo info = image->GetTransitionInfo(pos, n, bypass);
            uint32 trans = 0, zz = 0, oo = 0;
            bool last = pos == 0 || bits[pos - 1];
            for (uint32 i = pos; i < pos + n; ++i) {
                const bool b = i >= bits.size() || bits[i];
                // Each sample adds to exactly one of the three counts, so together they equal n.
                trans += b != last;
                zz += !b && !last;
                oo += b && last;
                last = b;
            }
            if (pos <= len) {
                ASSERT_EQ(info.mTransitions, trans) << pos << " " << n;
                ASSERT_EQ(info.mZerosAfterZero, zz) << pos << " " << n;
                ASSERT_EQ(info.mOnesAfterOne, oo) << pos << " " << n;
            }

            const bool pol = rng() & 1;
            // The image's limit is inclusive, unlike that of FindBit on a block, so the sample at
            // the limit is searched too.
            const uint32 limit = pos + n;
            const QVCassetteNextBit next = image->FindNextBit(pos, limit, pol, bypass);
            // Past the end everything is a mark: a mark is found on the spot, a space not at all.
            if (pos >= len) {
                EXPECT_EQ(next.mPos, pol ? pos : 0xFFFFFFFFu);
                continue;
            }
            uint32 hit = 0xFFFFFFFF;
            for (uint32 i = pos; i <= std::min(limit, len - 1); ++i)
                if (bits[i] == pol) {
                    hit = i;
                    break;
                }
            // A miss has two forms. If the limit lies on the tape, the result is limit + 1 with
            // the opposite level: a miss up to 20 gives 21. If it lies at or past the end, the
            // marks there take part, so a mark is found at len and a space gives 0xFFFFFFFF.
            if (hit != 0xFFFFFFFF) {
                ASSERT_EQ(next.mPos, hit) << pos << " " << limit << " " << pol;
                ASSERT_EQ(next.mbBit, pol);
            } else if (limit < len) {
                ASSERT_EQ(next.mPos, limit + 1);
                ASSERT_EQ(next.mbBit, !pol);
            } else {
                ASSERT_EQ(next.mPos, pol ? len : 0xFFFFFFFFu);
                ASSERT_TRUE(next.mbBit);
            }
        }
    }
}

TEST(TapeImage, WindowedBitUsesBothThresholds) {
    // 10 samples with 5, 2 and 8 ones.
    kqrefptr<QVCassetteImage> image = TapeFromPulses({{0, 5}, {1, 5}, {0, 8}, {1, 2}, {0, 2}, {1, 8}, {0, 1}}, true);
    // A margin of 3 in a window of 10 gives thresholds 3 and 7. Five ones lie between them and
    // keep the previous bit, 2 force a space and 8 a mark. At 500 the window is past the end and
    // holds 10 marks.
    for (const bool prev : {false, true}) {
        EXPECT_EQ(image->GetBit(0, 10, 3, prev, false), prev);
        EXPECT_FALSE(image->GetBit(10, 10, 3, prev, false));
        EXPECT_TRUE(image->GetBit(20, 10, 3, prev, false));
        EXPECT_TRUE(image->GetBit(500, 10, 3, prev, false));
    }
}

TEST(TapeCursor, MatchesAFilterThatCountsEverySample) {
    std::mt19937 rng(5);
    // The window for position p covers p - mLag to p - mLag + mLen - 1. Lag 8 and length 16 give p
    // - 8 to p + 7, while lag 20 and length 7 put it wholly before p.
    struct Setup {
        uint32 mLen, mLag, mLow, mHigh;
    };
    for (const Setup& s : {Setup{16, 8, 4, 12}, Setup{30, 0, 10, 20}, Setup{7, 20, 2, 5}, Setup{64, 32, 32, 32}}) {
        std::vector<std::pair<bool, uint32>> pulses = RandomPulses(rng, 400, 40);
        pulses.push_back({false, 15000});  // a stretch longer than one search
        pulses.push_back({true, 3});
        kqrefptr<QVCassetteImage> image = TapeFromPulses(pulses, true);
        const std::vector<uint8> bits = QVTestTapeBits(*image, false, 200);
        const uint32 end = (uint32)bits.size();

        // The filter at every position from 0.
        std::vector<uint8> expect(end);
        // Samples before the tape and after it read as marks. The index is signed because p - mLag
        // is negative near the start.
        const auto at = [&](sint64 i) { return i < 0 || i >= (sint64)end || bits[i] ? 1u : 0u; };
        uint32 count = 0;
        for (sint64 i = -(sint64)s.mLag; i < -(sint64)s.mLag + s.mLen; ++i)
            count += at(i);
        // The starting output matters when the first count lies between the thresholds. With
        // length 16 and lag 8, eight marks from before the tape already reach 16 / 2, so it starts
        // as a mark.
        bool out = count >= s.mLen / 2;
        for (uint32 p = 0; p < end; ++p) {
            // Sliding by one sample adds the one entering at the front and drops the one leaving
            // at the back.
            if (p) {
                count += at((sint64)p - s.mLag + s.mLen - 1);
                count -= at((sint64)p - 1 - s.mLag);
            }
            // Both comparisons are strict. With 4 and 12, a count of 3 gives a space and 13 a
            // mark, while 4 to 12 keep the last output, so the result depends on all earlier
            // positions.
            if (count < s.mLow)
                out = false;
            else if (count > s.mHigh)
                out = true;
            expect[p] = out;
        }

        // The cursor keeps state between calls, so each of the three passes below begins at
        // position 0 with a new one.
        const auto fresh = [&] {
            QVTapeSlidingWindowCursor c{};
            c.mLowThreshold = s.mLow;
            c.mHighThreshold = s.mHigh;
            c.mWindowLen = s.mLen;
            c.mWindowLag = s.mLag;
            return c;
        };
        QVTapeSlidingWindowCursor cursor = fresh();
        // Steps of 1 to 3 skip positions, but the output may have switched at a skipped one, so
        // the cursor must take those into account.
        for (uint32 p = 0; p < end; p += 1 + rng() % 3)
            ASSERT_EQ(cursor.GetBit(*image, p), expect[p] != 0) << p << " window " << s.mLen;

        cursor = fresh();
        for (uint32 p = 0; p + 1 < end;) {
            // The sum covers p up to but not including q, and the returned bit is the output at q.
            // The next range starts at q, so no position is missed or counted twice.
            const uint32 q = std::min(end - 1, p + 1 + (uint32)(rng() % 900));
            uint32 ones = 0;
            for (uint32 i = p; i < q; ++i)
                ones += expect[i];
            const auto [sum, bit] = cursor.GetBitSumAndNext(*image, p, q);
            ASSERT_EQ(sum, ones) << p << " " << q;
            ASSERT_EQ(bit, expect[q] != 0) << q;
            p = q;
        }

        cursor = fresh();
        for (uint32 p = 0; p < end - 1;) {
            const bool pol = rng() & 1;
            // The limit is inclusive and a miss returns limit + 1; capping it at end - 2 keeps
            // that position on the tape.
            const uint32 limit = std::min(end - 2, p + (uint32)(rng() % 2000));
            uint32 hit = limit + 1;
            for (uint32 i = p; i <= limit; ++i)
                if (expect[i] == pol) {
                    hit = i;
                    break;
                }
            const auto [pos, bit] = cursor.FindNext(*image, p, pol, limit);
            ASSERT_EQ(pos, hit) << p << " " << limit;
            if (hit <= limit) {
                ASSERT_EQ(bit, pol);
            }
            // Moves on to the hit or past the limit, and by at least one sample, as a hit at p
            // itself would otherwise repeat forever.
            p = std::max(p + 1, std::min(hit, limit + 1));
        }
    }
}

TEST(TapeCursor, AllMarkTapeGivesOnes) {
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    QVCassetteWriteCursor w;
    image->WriteBlankData(w, 100000, false);
    QVTapeSlidingWindowCursor c{};
    c.mWindowLen = 20;
    c.mWindowLag = 10;
    c.mLowThreshold = 5;
    c.mHighThreshold = 15;
    // Steps of 997 are far longer than the window of 20, so no two windows share a sample, and the
    // last queries lie beyond the 100000 samples written.
    for (uint32 p = 0; p < 120000; p += 997)
        ASSERT_TRUE(c.GetBit(*image, p)) << p;
    // The first cursor has already moved past the end, so the sum from position 0 uses a new one
    // with the same settings.
    QVTapeSlidingWindowCursor d{};
    d.mWindowLen = 20;
    d.mWindowLag = 10;
    d.mLowThreshold = 5;
    d.mHighThreshold = 15;
    EXPECT_EQ(d.GetBitSumAndNext(*image, 0, 100000).first, 100000u);
}

}  // namespace tape_image_test
