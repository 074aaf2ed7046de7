// Writes and edits of the tape piece table and image: the span layouts the writes make, the
// tape limit, and seeded random edits applied to the image and to a plain bit vector at once.
#include "tapetest.h"

#include <random>

namespace tape_edit_test {

// Checks tape editing from two sides: exact span layouts, lengths and cursor positions after
// scripted writes, and sample values after copies, inserts, replacements and deletions. Writes
// move the cursor they are given past what they wrote, so consecutive calls make one continuous
// recording and their order matters. The random test repeats its edits on a vector with one byte
// per sample and compares the two after each step, while QVTestCheckSpans looks at the piece lists
// themselves. ClipRef releases a clip from CopyRange at the end of its scope and cannot be copied,
// which would release it twice.
struct ClipRef {
    IQVTapeImageClip* mp;
    explicit ClipRef(IQVTapeImageClip* p) : mp(p) {}
    ~ClipRef() { mp->Release(); }
    ClipRef(const ClipRef&) = delete;
    ClipRef& operator=(const ClipRef&) = delete;
};
TEST(TapePieceTable, WritesJoinAndSplitSpans) {
    QVTapePieceTable track;

    // Blank at 50 of an empty track: the gap and the write make one span of 150.
    QVCassetteWriteCursor cursor{50, 0};
    EXPECT_TRUE(track.WriteBlankData(cursor, 100, false));
    EXPECT_EQ(track.GetLength(), 150u);
    EXPECT_EQ(track.GetSpanCount(), 1u);
    EXPECT_EQ(cursor.mPosition, 150u);

    // More blank right after: the same span grows.
    EXPECT_TRUE(track.WriteBlankData(cursor, 10, false));
    EXPECT_EQ(track.GetSpanCount(), 1u);
    EXPECT_EQ(track.GetLength(), 160u);

    // Two bytes at 600 baud at the running cursor share a block; 300 baud starts another.
    const uint8 a = 0x41;
    EXPECT_TRUE(track.WriteStdData(cursor, &a, 1, 600, false));
    EXPECT_TRUE(track.WriteStdData(cursor, &a, 1, 600, false));
    EXPECT_EQ(track.GetSpanCount(), 2u);
    EXPECT_EQ(track.GetLength(), 160u + QVCassetteImageDataBlockStd::EstimateNewBlockLen(2, 600));
    // Appending is priced as the growth of the open block from 2 to 5 bytes, not as a new block of
    // 3.
    EXPECT_EQ(track.EstimateWriteStdData(cursor, 3, 600),
              QVCassetteImageDataBlockStd::EstimateNewBlockLen(5, 600) -
                  QVCassetteImageDataBlockStd::EstimateNewBlockLen(2, 600));
    // Another baud rate cannot join the open block, so the estimate is that of a block of its own.
    EXPECT_EQ(track.EstimateWriteStdData(cursor, 3, 300), QVCassetteImageDataBlockStd::EstimateNewBlockLen(3, 300));
    EXPECT_TRUE(track.WriteStdData(cursor, &a, 1, 300, false));
    EXPECT_EQ(track.GetSpanCount(), 3u);
    QVTestCheckSpans(track);

    // Overwriting inside the 600-baud span: the left part keeps its block, the new byte gets a
    // new block, the right part is trimmed by the written length.
    const uint32 stdStart = track.GetSpans()[1].mStart;
    // Kept to show by pointer that both remaining parts still refer to the one block, and that
    // only the new byte brought another.
    QVCassetteImageBlock* oldBlock = track.GetSpans()[1].mpImageBlock;
    const uint32 lengthBefore = track.GetLength();
    QVCassetteWriteCursor inside{stdStart + 300, 0};
    EXPECT_TRUE(track.WriteStdData(inside, &a, 1, 1200, false));
    const QVTapeImageSpan* s = track.GetSpans();
    // The layout is now blank, left part at 600 baud, new byte at 1200, right part at 600, then
    // the 300-baud block.
    ASSERT_EQ(track.GetSpanCount(), 5u);
    EXPECT_EQ(s[1].mpImageBlock, oldBlock);
    EXPECT_EQ(s[2].mStart, stdStart + 300);
    EXPECT_NE(s[2].mpImageBlock, oldBlock);
    EXPECT_EQ(s[3].mpImageBlock, oldBlock);
    EXPECT_EQ(s[3].mStart, inside.mPosition);
    // The write moved the cursor to the end of the new byte, so the right part skips the first 300
    // samples of the old block and the length of that byte.
    EXPECT_EQ(s[3].mOffset, inside.mPosition - stdStart);
    EXPECT_EQ(track.GetLength(), lengthBefore);
    QVTestCheckSpans(track);

    // Pulses append to a raw block only at its end.
    QVCassetteWriteCursor end{track.GetLength(), 0};
    // The two pulses last 10 + 5 samples; the calls below pass that total of 15 next to the count
    // of 2.
    const QVTapePieceTable::Pulse p[2] = {{false, 10}, {true, 5}};
    EXPECT_TRUE(track.WritePulses(end, p, 2, 15, false, true));
    // The last argument changes from FSK to direct here, yet the pulses still join the same raw
    // block: one span is added for both calls.
    EXPECT_TRUE(track.WritePulses(end, p, 2, 15, false, false));
    EXPECT_EQ(track.GetSpanCount(), 6u);
    // The raw span is 30 samples long and this lands 10 into it. Overwriting 10 samples leaves 10
    // on each side, so one span becomes three and the count goes from 6 to 8.
    QVCassetteWriteCursor mid{end.mPosition - 20, 0};
    EXPECT_TRUE(track.WritePulses(mid, p, 1, 10, false, true));
    EXPECT_EQ(track.GetSpanCount(), 8u);
    QVTestCheckSpans(track);
}

TEST(TapePieceTable, FindSpanUsesTheCacheAndSearches) {
    QVTapePieceTable track;
    QVCassetteWriteCursor cursor;
    // Raw and blank pieces take turns, so neighbours do not merge and the search has many spans to
    // go through.
    for (int i = 0; i < 200; ++i) {
        if (i & 1)
            track.WriteBlankData(cursor, 3 + i, false);
        else {
            const QVTapePieceTable::Pulse p{false, (uint32)(2 + i)};
            track.WritePulses(cursor, &p, 1, p.mLength, false, true);
            QVCassetteWriteCursor split{cursor.mPosition, 0};
            track.WriteBlankData(split, 0, false);
        }
    }
    // The array has one entry more than GetSpanCount: the scan below reads spans[n].mStart as the
    // end of the last span.
    const QVTapeImageSpan* spans = track.GetSpans();
    const uint32 n = track.GetSpanCount();
    std::mt19937 rng(2);
    for (int t = 0; t < 5000; ++t) {
        // Random positions jump between spans, so a remembered span is often the wrong one. Up to
        // 9 samples past the end are asked for too, where FindSpan has to return n.
        const uint32 pos = rng() % (track.GetLength() + 10);
        uint32 expect = n;
        for (uint32 i = 0; i < n; ++i)
            if (spans[i].mStart <= pos && pos < spans[i + 1].mStart)
                expect = i;
        ASSERT_EQ(track.FindSpan(pos), expect) << pos;
    }
    EXPECT_EQ(track.FindSpan(0), 0u);
}

TEST(TapePieceTable, TapeLimit) {
    QVTapePieceTable track;
    QVCassetteWriteCursor cursor{kQVTapeStdDataLimit + 1, 0};
    const uint8 b = 0;
    // A standard write past its headroom fails and writes nothing.
    EXPECT_FALSE(track.WriteStdData(cursor, &b, 1, 600, false));
    // Not even the gap in front of the refused byte may be filled with blank.
    EXPECT_EQ(track.GetLength(), 0u);
    // The limit itself is still a valid start. The gap before it is filled, and the byte then runs
    // on past kQVTapeStdDataLimit.
    cursor = {kQVTapeStdDataLimit, 0};
    EXPECT_TRUE(track.WriteStdData(cursor, &b, 1, 600, false));
    EXPECT_EQ(track.GetLength(), kQVTapeStdDataLimit + QVCassetteImageDataBlockStd::EstimateNewBlockLen(1, 600));

    // Blank stops at the limit and says so.
    cursor = {kQVTapeLimit - 10, 0};
    // Only 10 of the 100 samples fit. False therefore means a shortened write here, with length
    // and cursor both stopped at the limit.
    EXPECT_FALSE(track.WriteBlankData(cursor, 100, false));
    EXPECT_EQ(track.GetLength(), kQVTapeLimit);
    EXPECT_EQ(cursor.mPosition, kQVTapeLimit);
    cursor = {0, 0};
    // An insert at 0 would push the end out, so a full tape has no room even for one sample.
    EXPECT_FALSE(track.WriteBlankData(cursor, 1, true));
    EXPECT_EQ(track.GetLength(), kQVTapeLimit);
    // An insert of standard data on a full tape fails untouched.
    const uint32 spans = track.GetSpanCount();
    cursor = {0, 0};
    // The cursor is far below kQVTapeStdDataLimit; with insert set, it is the length of the track
    // that rules the byte out.
    EXPECT_FALSE(track.WriteStdData(cursor, &b, 1, 600, true));
    EXPECT_EQ(track.GetSpanCount(), spans);
    // Pulses write what fits.
    cursor = {kQVTapeLimit - 4, 0};
    const QVTapePieceTable::Pulse p{false, 10};
    // 4 of the 10 samples fit, and the false result reports the rest.
    EXPECT_FALSE(track.WritePulses(cursor, &p, 1, 10, false, true));
    EXPECT_EQ(track.GetLength(), kQVTapeLimit);
    QVTestCheckSpans(track);
}

TEST(TapeImage, ClipsInsertDeleteAndCopy) {
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    QVCassetteWriteCursor cursor;
    image->WriteBlankData(cursor, 1000, false);
    for (int i = 0; i < 30; ++i)
        image->WriteStdData(cursor, (uint8)(i * 7), 600, false);
    image->WriteBlankData(cursor, 500, false);
    const std::vector<uint8> before = QVTestTapeBits(*image);
    const uint32 spansBefore = image->GetDataTrack().GetSpanCount();

    // A copy that starts inside a span has an offset and starts at 0.
    ClipRef clip(image->CopyRange(1500, 3000));
    // The cast to the concrete clip type gives access to its piece list, which the test reads
    // through no interface call.
    const QVTapePieceList& list = static_cast<QVTapeImageClip*>(clip.mp)->mDataList;
    EXPECT_EQ(list.GetLength(), 3000u);
    EXPECT_EQ(list.GetSpans()[0].mStart, 0u);
    // The standard block starts at 1000 and the copy at 1500, hence 500 samples into the block.
    EXPECT_EQ(list.GetSpans()[0].mOffset, 500u);
    QVTestCheckSpans(list);

    // The result is the position just after the inserted clip, 2000 + 3000.
    EXPECT_EQ(image->InsertRange(2000, *clip.mp), 5000u);
    EXPECT_EQ(image->GetDataLength(), before.size() + 3000);
    const std::vector<uint8> after = QVTestTapeBits(*image);
    for (uint32 i = 0; i < after.size(); ++i) {
        // Sample 2100 comes from the clip and so equals before[1600]; sample 5000 is the old
        // sample 2000, moved up by the clip's length.
        const uint8 expect = i < 2000 ? before[i] : i < 5000 ? before[1500 + i - 2000] : before[i - 3000];
        ASSERT_EQ(after[i], expect) << i;
    }
    EXPECT_EQ(image->GetDirtyPeakStart(), 0u);  // nothing was clean before
    // Clears the dirty range first, so that the range seen next comes from the deletion alone.
    image->ValidatePeakMaps();
    // The second argument is an end position, whereas CopyRange takes a length. This removes
    // exactly what was inserted.
    image->DeleteRange(2000, 5000);
    EXPECT_EQ(image->GetDirtyPeakStart(), 2000u);
    // A deletion moves all that follows it, so the peaks are out of date from 2000 to the end.
    EXPECT_EQ(image->GetDirtyPeakEnd(), 0xFFFFFFFFu);
    EXPECT_EQ(QVTestTapeBits(*image), before);
    // The insert cut a span in two; after the deletion the halves must be joined again, or the
    // count would be higher.
    EXPECT_EQ(image->GetDataTrack().GetSpanCount(), spansBefore);
    QVTestCheckSpans(image->GetDataTrack());

    // An edited standard block no longer fits a "data" chunk.
    EXPECT_FALSE(image->HasCASIncompatibleStdBlocks());
    image->DeleteRange(1100, 1200);
    EXPECT_TRUE(image->HasCASIncompatibleStdBlocks());
}

TEST(TapeImage, AudioTrackStaysInStep) {
    kqrefptr<QVCassetteImage> image = QVTestNewTape();
    QVCassetteWriteCursor cursor;
    image->WriteBlankData(cursor, 100, false);
    image->WritePulse(cursor, false, 40, false, true);
    // Has to be copied before CreateAudioTrack, since this clip stands for one without audio. It
    // holds 20 blank samples and 30 of the pulse.
    ClipRef plain(image->CopyRange(80, 50));  // no audio
    image->CreateAudioTrack();
    EXPECT_TRUE(image->HasAudioTrack());
    // The new audio track starts out sharing the blocks of the data track.
    EXPECT_EQ(image->GetAudioTrack().GetSpans()[0].mpImageBlock, image->GetDataTrack().GetSpans()[0].mpImageBlock);

    // Writes reach both tracks from the same entry cursor.
    QVCassetteWriteCursor c2{20, 0};
    // Inserts 10 samples at 20; the byte that follows overwrites from 30 on. Had the first track's
    // write moved the cursor seen by the second, the tracks would differ in length or content.
    image->WritePulse(c2, false, 10, true, false);
    image->WriteStdData(c2, 0x12, 600, false);
    EXPECT_EQ(image->GetAudioLength(), image->GetDataLength());

    // A clip without audio pasted into an image with an audio track edits both tracks.
    image->InsertRange(30, *plain.mp);
    image->ReplaceRange(200, *plain.mp);
    ASSERT_EQ(image->GetAudioLength(), image->GetDataLength());
    const QVTapePieceTable& audio = image->GetAudioTrack();
    for (uint32 i = 0; i < image->GetDataLength(); ++i)
        ASSERT_EQ(audio.GetBit(i, false), image->GetBit(i, false)) << i;

    // Copies of an image with audio carry it.
    ClipRef withAudio(image->CopyRange(0, 60));
    EXPECT_TRUE(static_cast<QVTapeImageClip*>(withAudio.mp)->mbHasAudio);
}

TEST(TapeImage, RandomEditsMatchABitVector) {
    // Fixed seeds make a failure repeatable, and the odd ones run with an audio track as well.
    for (uint32 seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        kqrefptr<QVCassetteImage> image = QVTestNewTape();
        if (seed & 1)
            image->CreateAudioTrack();
        std::vector<uint8> model;
        // Clips are kept for the whole run, next to the bits they held when copied. Pasting an old
        // one thus also shows that later edits of the image left it unchanged.
        std::vector<IQVTapeImageClip*> clips;
        std::vector<std::vector<uint8>> clipBits;

        // Repeats one write on the model. A position past the end first fills the gap with 1s, the
        // level of blank tape; an overwrite that runs over the end makes the model longer.
        const auto place = [&](uint32 pos, const std::vector<uint8>& bits, bool insert) {
            if (pos > model.size())
                model.resize(pos, 1);
            if (insert)
                model.insert(model.begin() + pos, bits.begin(), bits.end());
            else {
                if (pos + bits.size() > model.size())
                    model.resize(pos + bits.size(), 1);
                std::copy(bits.begin(), bits.end(), model.begin() + pos);
            }
        };

        for (int step = 0; step < 400; ++step) {
            const uint32 len = (uint32)model.size();
            // Reaches up to 29 samples past the end, so writes that leave a gap come up too.
            const uint32 pos = rng() % (len + 30);
            const bool insert = rng() & 1;
            const int op = rng() % 9;
            // The second field starts at a random 0 to 7, so the results may not depend on it
            // being 0.
            QVCassetteWriteCursor cursor{pos, (uint32)rng() % 8};
            if (op == 0) {
                const uint32 n = rng() % 200;
                image->WriteBlankData(cursor, n, insert);
                place(pos, std::vector<uint8>(n, 1), insert);
            } else if (op <= 2) {
                // Several pulses at the running cursor, FSK or direct.
                const bool fsk = rng() & 1;
                std::vector<uint8> bits;
                // Counts down to 0 inclusive, which gives 1 to 6 pulses.
                for (int k = rng() % 6; k >= 0; --k) {
                    const bool level = rng() & 1;
                    const uint32 n = 1 + rng() % 60;
                    image->WritePulse(cursor, level, n, insert, fsk);
                    // The comparison reads the data view, in which direct pulses show as 1
                    // whatever their level.
                    bits.insert(bits.end(), n, fsk ? level : 1);
                }
                // One call is enough for all the pulses: inserted one after another at the moving
                // cursor, they lie together in the order written.
                place(pos, bits, insert);
            } else if (op == 3) {
                // Standard bytes: the framing is the block's (checked elsewhere); the model takes
                // the written samples from the image and checks everything around them.
                const uint32 baud = rng() % 3 ? 600 : 2400;
                const uint32 n = 1 + rng() % 4;
                const uint32 start = std::min<uint32>(pos, len);
                for (uint32 k = 0; k < n; ++k)
                    image->WriteStdData(cursor, (uint8)rng(), baud, insert);
                std::vector<uint8> bits;
                for (uint32 i = pos; i < cursor.mPosition; ++i)
                    bits.push_back(image->GetBit(i, false));
                // True only when the write began past the end; the gap is then blank.
                if (pos > start)
                    model.resize(pos, 1);
                place(pos, bits, insert);
            } else if (op <= 5 && len) {
                const uint32 a = rng() % len;
                const uint32 n = 1 + rng() % 400;
                clips.push_back(image->CopyRange(a, n));
                // A copy that runs over the end is cut there: with 100 samples, a = 90 and n = 50
                // give 10.
                clipBits.emplace_back(model.begin() + a, model.begin() + std::min<size_t>(len, a + n));
                ASSERT_EQ(clips.back()->GetLength(), clipBits.back().size());
            } else if (op <= 7 && !clips.empty()) {
                const size_t c = rng() % clips.size();
                const uint32 end = insert ? image->InsertRange(pos, *clips[c]) : image->ReplaceRange(pos, *clips[c]);
                // Holds for a position past the end too, where the gap is filled before the clip.
                ASSERT_EQ(end, pos + clipBits[c].size());
                place(pos, clipBits[c], insert);
            } else if (len) {
                // Also reached by ops 6 and 7 while no clip exists. An empty tape leaves nothing
                // to delete and the step does nothing.
                const uint32 a = rng() % len;
                // May equal a, which deletes nothing, or lie past the end, where the model cuts it
                // off.
                const uint32 b = a + rng() % 300;
                image->DeleteRange(a, b);
                model.erase(model.begin() + a, model.begin() + std::min<size_t>(b, len));
            }

            // Comparing the length first gives a short message with seed, step and op before whole
            // vectors are compared.
            ASSERT_EQ(image->GetDataLength(), model.size()) << "seed " << seed << " step " << step << " op " << op;
            ASSERT_EQ(QVTestTapeBits(*image), model) << "seed " << seed << " step " << step << " op " << op;
            QVTestCheckSpans(image->GetDataTrack());
            if (image->HasAudioTrack()) {
                ASSERT_EQ(image->GetAudioLength(), model.size());
                QVTestCheckSpans(image->GetAudioTrack());
            }
            // An empty model is skipped because rng() % 0 is undefined.
            if (!model.empty()) {
                const uint32 a = rng() % model.size();
                const uint32 n = rng() % 500;
                uint32 ones = 0;
                // Samples past the end count as 1, so with 10 samples left and n = 30 the last 20
                // add 20.
                for (uint32 i = a; i < a + n; ++i)
                    ones += i >= model.size() || model[i];
                ASSERT_EQ(image->GetBitSum(a, n, false), ones);
            }
        }
        for (IQVTapeImageClip* clip : clips)
            clip->Release();
    }
}

}  // namespace tape_edit_test
