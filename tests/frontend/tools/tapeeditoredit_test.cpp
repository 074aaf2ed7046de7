/*
 * Drives QVTapeEditor on a deck with a loaded tape and checks the samples, selection, deck
 * position and undo stacks after its edits. The TapeEditTest fixture writes a tape of raw runs,
 * loads it into the deck, creates the editor on that deck and reads the starting samples into
 * mModel. Where content matters, a test makes the same change to a bit vector, or keeps an earlier
 * copy, and compares it with what Read returns. FailingImage is put between the deck and the real
 * image to make edits throw after they have changed the tape.
 */
#include <frontend/tools/tapeeditordecode.h>
#include <frontend/tools/tapeeditoredit.h>
#include <media/cassetteimage.h>
#include <sio/cassette/cassettebench.h>

#include <base/exception.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Forwards to a real image; the range edits throw while mbFail is set, after doing their work,
// as an image that runs out of room part-way would.
class FailingImage final : public kqrefcounted<IQVCassetteImage> {
public:
    explicit FailingImage(IQVCassetteImage* real) : mpReal(real) {}

    // A void pointer carries no type, so the cast selects the IQVCassetteImage base before the
    // address is handed out. Other ids give null.
    void* AsInterface(uint32 id) override { return id == kTypeID ? static_cast<IQVCassetteImage*>(this) : nullptr; }
    QVImageType GetImageType() const override { return kQVImageType_Tape; }
    std::optional<uint32> GetImageFileCRC() const override { return {}; }
    std::optional<QVChecksumSHA256> GetImageFileSHA256() const override { return {}; }
    uint32 GetDataLength() const override { return mpReal->GetDataLength(); }
    uint32 GetAudioLength() const override { return mpReal->GetAudioLength(); }
    bool IsAudioPresent() const override { return mpReal->IsAudioPresent(); }
    bool GetBit(uint32 pos, uint32 w, uint32 t, bool prev, bool b) const override { return mpReal->GetBit(pos, w, t, prev, b); }
    bool GetBit(uint32 pos, bool b) const override { return mpReal->GetBit(pos, b); }
    uint32 GetBitSum(uint32 pos, uint32 len, bool b) const override { return mpReal->GetBitSum(pos, len, b); }
    QVCassetteNextBit FindNextBit(uint32 pos, uint32 limit, bool pol, bool b) const override {
        return mpReal->FindNextBit(pos, limit, pol, b);
    }
    QVCassetteTransitionInfo GetTransitionInfo(uint32 pos, uint32 len, bool b) const override {
        return mpReal->GetTransitionInfo(pos, len, b);
    }
    void ReadPeakMap(float t0, float dt, uint32 n, float* d, float* a) override { mpReal->ReadPeakMap(t0, dt, n, d, a); }
    void AccumulateAudio(float*& dst, uint32& pos, uint32& off, uint32 n, float v) const override {
        mpReal->AccumulateAudio(dst, pos, off, n, v);
    }
    QVCassetteRegionInfo GetRegionInfo(uint32 pos) const override { return mpReal->GetRegionInfo(pos); }
    void WriteBlankData(QVCassetteWriteCursor& c, uint32 len, bool ins) override {
        mpReal->WriteBlankData(c, len, ins);
        Check();
    }
    void WriteStdData(QVCassetteWriteCursor& c, uint8 b, uint32 baud, bool ins) override {
        mpReal->WriteStdData(c, b, baud, ins);
        Check();
    }
    void WritePulse(QVCassetteWriteCursor& c, bool pol, uint32 len, bool ins, bool fsk) override {
        mpReal->WritePulse(c, pol, len, ins, fsk);
        Check();
    }
    uint32 EstimateWriteStdData(QVCassetteWriteCursor& c, uint32 n, uint32 baud) const override {
        return mpReal->EstimateWriteStdData(c, n, baud);
    }
    uint32 InsertRange(uint32 pos, const IQVTapeImageClip& clip) override {
        // The result is stored first, so the clip is already in the real image when Check throws,
        // and the caller never gets the return value.
        const uint32 r = mpReal->InsertRange(pos, clip);
        Check();
        return r;
    }
    // There is no Check here, so a replacement goes through even while mbFail is set.
    uint32 ReplaceRange(uint32 pos, const IQVTapeImageClip& clip) override { return mpReal->ReplaceRange(pos, clip); }
    void DeleteRange(uint32 start, uint32 end) override {
        mpReal->DeleteRange(start, end);
        Check();
    }
    IQVTapeImageClip* CopyRange(uint32 start, uint32 len) override { return mpReal->CopyRange(start, len); }
    uint32 GetWaveformLength() const override { return mpReal->GetWaveformLength(); }
    uint32 ReadWaveform(float* d, uint32 o, uint32 n, bool s) const override { return mpReal->ReadWaveform(d, o, n, s); }
    QVCassetteWaveformMinMax ReadWaveformMinMax(uint32 o, uint32 n, bool s) const override {
        return mpReal->ReadWaveformMinMax(o, n, s);
    }
    bool HasCASIncompatibleStdBlocks() const override { return mpReal->HasCASIncompatibleStdBlocks(); }

    bool mbFail = false;

private:
    void Check() const {
        // The message ends up at the end of the error line that the failure test looks for.
        if (mbFail)
            throw KQException("tape full");
    }
    // Holds its own reference, so the real image lives on when the deck loads this wrapper in its
    // place.
    kqrefptr<IQVCassetteImage> mpReal;
};

// The deck on its bench with a tape of raw runs, and a plain model of its samples: a vector of
// bits that every edit is also applied to.
class TapeEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        kqrefptr<QVCassetteImage> image(new QVCassetteImage);
        image->InitNew();
        QVCassetteWriteCursor c;
        bool level = true;
        // A fixed seed gives the same tape in every run, so positions and failures can be
        // repeated.
        uint32 seed = 12345;
        while (c.mPosition < 6000) {
            // Unsigned overflow wraps, which the generator relies on. The run length comes from
            // the upper half of the seed, as the low bits of such a generator repeat after short
            // periods.
            seed = seed * 1103515245 + 12345;
            // Runs last 5 to 64 samples. The last one starts before sample 6000, so the tape is
            // 6000 to 6063 samples long, and samples 0 to 4 are always mark.
            const uint32 run = 5 + (seed >> 16) % 60;
            image->WritePulse(c, level, run, false, true);
            level = !level;
        }
        mBench.mDeck.Load(image.get(), L"", false);
        mEditor = std::make_unique<QVTapeEditor>(mBench.mDeck);
        mModel = Read();
    }

    // Asks the deck each time, so Read follows a later Load to the new image.
    IQVCassetteImage& Image() { return *mBench.mDeck.GetImage(); }

    std::vector<bool> Read() {
        std::vector<bool> bits;
        const uint32 n = Image().GetDataLength();
        for (uint32 i = 0; i < n; ++i)
            bits.push_back(Image().GetBit(i, false));
        return bits;
    }

    // The deck seeks by time in float seconds, and the conversion can land on a neighbouring
    // sample. Aiming a quarter of a sample later or earlier makes up for that. A failed ASSERT_EQ
    // leaves only this helper; the calling test goes on.
    void Seek(uint32 sample) {
        for (double d : {0.0, 0.25, -0.25}) {
            mBench.mDeck.SeekToTime((float)((sample + d) / kQVTapeSampleRate));
            if (mBench.mDeck.GetSamplePosition() == sample)
                break;
        }
        ASSERT_EQ(mBench.mDeck.GetSamplePosition(), sample);
    }

    CassetteBench mBench;
    std::unique_ptr<QVTapeEditor> mEditor;
    std::vector<bool> mModel;
};

TEST_F(TapeEditTest, EditsUndoAndRedoFollowTheModel) {
    std::vector<std::vector<bool>> history;
    // Runs one edit and makes the same change to the model. The state before it goes onto history
    // for the undo loop, so each call has to add exactly one undo step.
    auto edit = [&](auto&& doEdit, auto&& model) {
        history.push_back(mModel);
        doEdit();
        model(mModel);
        ASSERT_EQ(Read(), mModel);
        EXPECT_EQ(mEditor->GetTapeLength(), mModel.size());
        EXPECT_FALSE(mEditor->IsModifying());
    };

    // Cut, then paste elsewhere: exactly the cut samples move.
    std::vector<bool> cut;
    edit([&] {
        // Selected from right to left: the anchor is 1200 and the caret 700, yet start and end
        // come out in order.
        mEditor->SetSelection(1200, 700);
        mEditor->Cut();
    }, [&](std::vector<bool>& m) {
        // Copied before the erase, as the models of both later pastes insert these samples.
        cut.assign(m.begin() + 700, m.begin() + 1200);
        m.erase(m.begin() + 700, m.begin() + 1200);
    });
    EXPECT_EQ(mEditor->GetSelection().mStart, 700u);
    EXPECT_EQ(mEditor->GetSelection().mEnd, 700u);
    ASSERT_TRUE(mEditor->HasClip());
    EXPECT_EQ(mEditor->GetClip()->GetLength(), 500u);

    edit([&] {
        mEditor->SetCaret(3000);
        mEditor->Paste();
    }, [&](std::vector<bool>& m) { m.insert(m.begin() + 3000, cut.begin(), cut.end()); });
    EXPECT_EQ(mEditor->GetSelection().mCaret, 3500u);

    // Paste over a selection replaces it in one step.
    edit([&] {
        mEditor->SetSelection(100, 400);
        // 300 samples go and 500 come in. Two undo steps for this would break the count check
        // further down.
        mEditor->Paste();
    }, [&](std::vector<bool>& m) {
        m.erase(m.begin() + 100, m.begin() + 400);
        m.insert(m.begin() + 100, cut.begin(), cut.end());
    });

    // Insert makes blank (mark) samples.
    edit([&] {
        // The selection only gives the place and the amount: 250 blanks go in at 2000, and the
        // selected samples move right without being overwritten.
        mEditor->SetSelection(2000, 2250);
        mEditor->Insert();
    }, [&](std::vector<bool>& m) { m.insert(m.begin() + 2000, 250, true); });
    EXPECT_EQ(mEditor->GetSelection().mCaret, 2250u);

    edit([&] {
        mEditor->SetSelection(4000, 4100);
        mEditor->Delete();
    }, [&](std::vector<bool>& m) { m.erase(m.begin() + 4000, m.begin() + 4100); });

    // Draw overwrites samples 50 to 79 in place, so the length of the tape does not change.
    edit([&] { mEditor->Draw(50, 30, false); }, [&](std::vector<bool>& m) {
        std::fill(m.begin() + 50, m.begin() + 80, false);
    });

    ASSERT_EQ(mEditor->GetUndoCount(), history.size());

    // Undo all the way back, then redo all the way forward.
    std::vector<std::vector<bool>> forward;
    while (mEditor->CanUndo()) {
        // The states are collected from newest to oldest, so the back of forward is the one that
        // the next redo must restore.
        forward.push_back(Read());
        mEditor->Undo();
        ASSERT_EQ(Read(), history.back());
        history.pop_back();
    }
    EXPECT_TRUE(history.empty());
    EXPECT_EQ(mEditor->GetRedoCount(), forward.size());
    while (mEditor->CanRedo()) {
        mEditor->Redo();
        ASSERT_EQ(Read(), forward.back());
        forward.pop_back();
    }
    EXPECT_EQ(Read(), mModel);

    // A new edit after an undo empties the redo stack.
    mEditor->Undo();
    EXPECT_TRUE(mEditor->CanRedo());
    mEditor->SetSelection(10, 20);
    mEditor->Delete();
    EXPECT_FALSE(mEditor->CanRedo());
}

TEST_F(TapeEditTest, UndoSelectionModes) {
    // Undo of Insert leaves a caret at its position; redo puts it after the blank.
    mEditor->SetSelection(500, 800);
    mEditor->Insert();
    mEditor->Undo();
    EXPECT_TRUE(mEditor->GetSelection().mbValid);
    EXPECT_EQ(mEditor->GetSelection().mStart, 500u);
    EXPECT_EQ(mEditor->GetSelection().mEnd, 500u);
    mEditor->Redo();
    // 300 blanks put in at 500 end at 800, which is where the caret goes.
    EXPECT_EQ(mEditor->GetSelection().mStart, 800u);
    EXPECT_EQ(mEditor->GetSelection().mEnd, 800u);
    mEditor->Undo();
    EXPECT_EQ(mEditor->GetSelection().mEnd, 500u);

    // Undo of Delete selects the restored samples; redo leaves a caret at the start.
    int visible = 0;
    // Installed after the Insert part, so the count covers only SetSelection, Delete, Undo and
    // Redo, and it must come to two. The lambda refers to a local variable and may not be called
    // after the test body returns.
    mEditor->mEnsureSelectionVisible = [&] { ++visible; };
    mEditor->SetSelection(1000, 1300);
    mEditor->Delete();
    mEditor->Undo();
    EXPECT_EQ(mEditor->GetSelection().mStart, 1000u);
    EXPECT_EQ(mEditor->GetSelection().mEnd, 1300u);
    mEditor->Redo();
    EXPECT_EQ(mEditor->GetSelection().mStart, 1000u);
    EXPECT_EQ(mEditor->GetSelection().mEnd, 1000u);
    EXPECT_EQ(visible, 2);
}

TEST_F(TapeEditTest, TheUndoStackKeepsTheLatest50) {
    // The strokes are five samples long and ten apart. None overlaps another, so an undo changes
    // only its own samples. Even strokes draw 0 and odd ones 1.
    for (uint32 i = 0; i < 51; ++i)
        mEditor->Draw(i * 10, 5, (i & 1) != 0);
    EXPECT_EQ(mEditor->GetUndoCount(), 50u);
    while (mEditor->CanUndo())
        mEditor->Undo();
    // The first stroke cannot be undone any more; the rest are.
    std::vector<bool> expected = mModel;
    // Stroke 0 is the oldest of the 51 and has dropped off the stack. It drew zeros over samples 0
    // to 4, which SetUp writes as mark, so its effect is sure to show.
    std::fill(expected.begin(), expected.begin() + 5, false);
    EXPECT_EQ(Read(), expected);

    mEditor->ClearUndoRedo();
    EXPECT_FALSE(mEditor->CanUndo());
    EXPECT_FALSE(mEditor->CanRedo());
}

TEST_F(TapeEditTest, DeckPositionFollowsTheEdit) {
    const struct {
        const char* name;
        uint32 deckPos;
        uint32 selStart, selEnd;
        int op;  // 0 delete, 1 insert, 2 paste of a 100-sample clip
        uint32 expected;
    } cases[] = {
        {"delete, before", 100, 200, 300, 0, 100},
        {"delete, inside", 250, 200, 300, 0, 200},
        {"delete, after", 400, 200, 300, 0, 300},
        {"insert, at", 200, 200, 300, 1, 300},
        {"insert, before", 199, 200, 300, 1, 199},
        {"paste, at", 200, 200, 200, 2, 200},
        {"paste, after", 201, 200, 200, 2, 301},
    };
    mEditor->SetSelection(3000, 3100);
    mEditor->Copy();
    // Deleting 200 to 300 leaves position 100 alone, moves 250 to the cut and 400 to 300. At the
    // insertion point itself the operations differ: Insert carries position 200 along to 300,
    // while Paste leaves it at 200 and moves only what lies after it.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Needed for each case, as the edit before may have moved the deck.
        Seek(tc.deckPos);
        mEditor->SetSelection(tc.selStart, tc.selEnd);
        if (tc.op == 0)
            mEditor->Delete();
        else if (tc.op == 1)
            mEditor->Insert();
        else
            mEditor->Paste();
        EXPECT_EQ(mBench.mDeck.GetSamplePosition(), tc.expected);
        // Puts the samples back, so that every case starts from the same tape.
        mEditor->Undo();
        EXPECT_EQ(Read(), mModel);
    }
    // Undo puts a position inside the replaced range at its start.
    Seek(500);
    mEditor->SetSelection(400, 600);
    mEditor->Insert();
    // The insert put 200 blanks at 400 to 599, so 450 lies among the samples that the undo takes
    // out.
    Seek(450);
    mEditor->Undo();
    EXPECT_EQ(mBench.mDeck.GetSamplePosition(), 400u);
}

TEST_F(TapeEditTest, RawBlockConversionKeepsTheBits) {
    // A selection that begins on a 0 and a run longer than 65,535 samples.
    QVCassetteWriteCursor c;
    // Writes at the end of the tape, straight into the image. The editor is not told of the new
    // length until SyncTapeLength.
    c.mPosition = Image().GetDataLength();
    Image().WritePulse(c, false, 70000, false, true);
    Image().WritePulse(c, true, 300, false, true);
    mEditor->SyncTapeLength();
    mModel = Read();

    // SetUp begins with mark, so the first 0 opens the second run, at sample 5 or later.
    uint32 zeroStart = 0;
    while (mModel[zeroStart])
        ++zeroStart;
    for (const auto& [start, end] : {std::pair<uint32, uint32>{zeroStart, 5000}, {1000, (uint32)mModel.size() + 50}}) {
        SCOPED_TRACE(start);
        // The second range ends 50 samples past the end of the tape. Comparing with mModel also
        // shows that the conversion does not make the tape longer.
        mEditor->SetSelection(start, end);
        mEditor->ConvertToRawBlock();
        ASSERT_EQ(Read(), mModel);
        const QVCassetteRegionInfo region = Image().GetRegionInfo(start + 1);
        // Region type 1 is raw data; the standard block test also meets 2, which is standard data.
        EXPECT_EQ(region.mRegionType, 1u);
        mEditor->Undo();
        EXPECT_EQ(Read(), mModel);
    }
}

TEST_F(TapeEditTest, FilterSmoothsAndShiftsByTheDelay) {
    // A clean signal of long runs with one-sample glitches: the filter removes the glitches and
    // moves every edge earlier by the window's delay.
    kqrefptr<QVCassetteImage> image(new QVCassetteImage);
    image->InitNew();
    QVCassetteWriteCursor c;
    std::vector<bool> clean;
    for (uint32 i = 0; i < 40; ++i) {
        const bool level = (i & 1) == 0;
        for (uint32 part = 0; part < 2; ++part) {
            image->WritePulse(c, level, 30, false, true);
            // Part 0 adds one sample of the opposite level and part 1 adds none. A run is
            // therefore 30 + 1 + 30 = 61 samples with a glitch in its middle, and 40 runs make
            // 2440.
            image->WritePulse(c, !level, part ? 0 : 1, false, true);
        }
        clean.insert(clean.end(), 61, level);
    }
    mBench.mDeck.Load(image.get(), L"", false);
    // The editor from SetUp saw the old tape, so a new one is made after the Load.
    mEditor = std::make_unique<QVTapeEditor>(mBench.mDeck);
    const std::vector<bool> before = Read();
    // Holds only if a pulse of length 0 writes nothing.
    ASSERT_EQ(before.size(), clean.size());

    const uint32 delay = 3;
    mEditor->SetSelection(100, 2000);
    mEditor->Filter(TapeFilterMode::FSKDirectSample2000Baud);
    EXPECT_FALSE(mEditor->GetSelection().mbValid);
    const std::vector<bool> after = Read();
    ASSERT_EQ(after.size(), before.size());
    // Outside the selection, and its last delay samples, nothing changed.
    for (uint32 i : {0u, 99u, 1997u, 1999u, 2000u, 2400u})
        EXPECT_EQ(after[i], before[i]) << i;
    // Inside it the glitches are gone: each bit equals the clean signal delay samples later, give
    // or take the filter's hysteresis lag at an edge.
    uint32 mismatches = 0;
    // Stays 50 samples clear of both ends of the selection. With a delay of 3 the edge at 183,
    // after three runs of 61, should show up at 180.
    for (uint32 i = 150; i < 1950; ++i)
        mismatches += after[i] != clean[i + delay];
    // About 30 edges fall into the checked range, so the limit of 120 allows roughly four wrong
    // samples for each.
    EXPECT_LT(mismatches, 40u * 3);
    uint32 glitches = 0;
    // A sample that differs from both its neighbours is a run of length one.
    for (uint32 i = 151; i < 1950; ++i)
        glitches += after[i] != after[i - 1] && after[i] != after[i + 1];
    EXPECT_EQ(glitches, 0u);
    mEditor->Undo();
    EXPECT_EQ(Read(), before);
}

TEST_F(TapeEditTest, StandardBlockConversion) {
    kqrefptr<QVCassetteImage> image(new QVCassetteImage);
    image->InitNew();
    QVCassetteWriteCursor c;
    image->WriteBlankData(c, 8000, false);
    std::vector<uint8> rec = {0x55, 0x55, 0xFC};
    // The last of these 129 bytes stands in the checksum's place but is not computed as one, so
    // the test compares bytes and does not look at mbValid.
    for (uint32 i = 0; i < 129; ++i)
        rec.push_back((uint8)(i * 3));
    for (uint8 b : rec)
        image->WriteStdData(c, b, 600, false);
    image->WriteBlankData(c, 6000, false);
    mBench.mDeck.Load(image.get(), L"", false);
    mEditor = std::make_unique<QVTapeEditor>(mBench.mDeck);

    // Turn the record into raw pulses, then back into standard data.
    mEditor->SelectAll();
    mEditor->ConvertToRawBlock();
    // After 8000 blanks and a first byte of about 533 samples, sample 9000 lies inside the second
    // byte.
    EXPECT_EQ(Image().GetRegionInfo(9000).mRegionType, 1u);
    const std::vector<bool> raw = Read();

    mEditor->SelectAll();
    mEditor->ConvertToStdBlock();
    EXPECT_EQ(Image().GetRegionInfo(9000).mRegionType, 2u);
    // Bytes are compared here and not samples, because encoding the data anew may move the edges a
    // little.
    TapeDecodedBlocks out;
    QVTapeDecoder(mBench.mDeck, Image(), false).DecodeFSK(0, Image().GetDataLength(), false, out);
    ASSERT_EQ(out.mBlocks.size(), 1u);
    ASSERT_EQ(out.mBlocks[0].mByteCount, rec.size());
    for (uint32 i = 0; i < rec.size(); ++i)
        EXPECT_EQ(out.mBytes[i].mData, rec[i]);
    mEditor->Undo();
    EXPECT_EQ(Read(), raw);
}

TEST_F(TapeEditTest, NothingHappensWithoutTheCondition) {
    mEditor->ClearSelection();
    // All seven operations run without a selection, and none may add an undo step, make a clip or
    // change a sample.
    for (auto op : {&QVTapeEditor::Cut, &QVTapeEditor::Delete, &QVTapeEditor::Paste, &QVTapeEditor::Insert,
                    &QVTapeEditor::Copy, &QVTapeEditor::ConvertToStdBlock, &QVTapeEditor::ConvertToRawBlock})
        (mEditor.get()->*op)();
    // A caret is a selection of no length, which leaves Delete nothing to remove.
    mEditor->SetCaret(100);
    mEditor->Delete();
    mEditor->Paste();  // no clip yet
    EXPECT_FALSE(mEditor->CanUndo());
    EXPECT_FALSE(mEditor->HasClip());
    EXPECT_EQ(Read(), mModel);

    mEditor->SetSelection(700, 300);
    // The anchor is at 700 and the caret at 300; DeselectAll brings the anchor to the caret.
    mEditor->DeselectAll();
    EXPECT_EQ(mEditor->GetSelection().mAnchor, 300u);
    EXPECT_EQ(mEditor->GetSelection().mEnd, 300u);
    mEditor->SelectAll();
    EXPECT_EQ(mEditor->GetSelection().mEnd, mModel.size());

    // From here on the deck has no image, and the calls below must cope with that and leave
    // nothing to undo.
    mBench.mDeck.Unload();
    mEditor->SelectAll();
    mEditor->SetSelection(0, 100);
    mEditor->Delete();
    mEditor->Undo();
    EXPECT_FALSE(mEditor->CanUndo());
}


TEST_F(TapeEditTest, AFailedEditLowersTheDepthAndLeavesNoUndoStep) {
    kqrefptr<FailingImage> failing(new FailingImage(mBench.mDeck.GetImage()));
    // The editor is not created again. It works on the image that the deck holds, so loading the
    // wrapper is enough to bring it into play.
    mBench.mDeck.Load(failing.get(), L"", false);
    // This edit succeeds, as mbFail is still false. It leaves the one undo step that the failures
    // below may neither remove nor add to.
    mEditor->SetSelection(10, 20);
    mEditor->Delete();
    ASSERT_EQ(mEditor->GetUndoCount(), 1u);

    mEditor->SetSelection(3000, 3100);
    // Gives Paste a clip. Without one Paste does nothing, so there would be no failure to see.
    mEditor->Copy();
    failing->mbFail = true;
    const struct {
        const char* name;
        void (QVTapeEditor::*op)();
        const char* text;
    } cases[] = {
        {"delete", &QVTapeEditor::Delete, "Edit failed"},
        {"paste", &QVTapeEditor::Paste, "Edit failed"},
        {"insert", &QVTapeEditor::Insert, "Edit failed"},
        {"raw", &QVTapeEditor::ConvertToRawBlock, "Edit failed"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        mEditor->SetSelection(100, 6000);
        ::testing::internal::CaptureStderr();
        (mEditor.get()->*tc.op)();
        // GoogleTest allows one stderr capture at a time, so the text has to be fetched before the
        // next case starts its own.
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("[TapeEditor] ERROR: ") + tc.text + ": tape full"), std::string::npos) << err;
        // An exception that skipped the lowering of the depth would leave this true for good.
        EXPECT_FALSE(mEditor->IsModifying());
        EXPECT_EQ(mEditor->GetUndoCount(), 1u);
        // The deck saw the change.
        EXPECT_EQ(mBench.mDeck.GetSampleLength(), Image().GetDataLength());
        // The wrapper changes the real image before it throws, so the length may be a new one
        // although the edit failed. Deck and editor must both agree with the image, or later
        // positions would be off.
        EXPECT_EQ(mEditor->GetTapeLength(), Image().GetDataLength());
    }

    mEditor->SetSelection(100, 600);
    ::testing::internal::CaptureStderr();
    // Filter reports its failure with its own text, not the one the four operations above share.
    mEditor->Filter(TapeFilterMode::FSKDirectSample1000Baud);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[TapeEditor] ERROR: Filter failed: tape full"), std::string::npos);
    EXPECT_EQ(mEditor->GetUndoCount(), 1u);

    // The remaining step still undoes.
    failing->mbFail = false;
    // Failed edits have changed the tape since this step was recorded, so only the undo and redo
    // stacks are checked, not the samples.
    mEditor->Undo();
    EXPECT_FALSE(mEditor->CanUndo());
    EXPECT_TRUE(mEditor->CanRedo());
}

}  // namespace
