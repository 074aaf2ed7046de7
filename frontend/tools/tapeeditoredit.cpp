/*
 * Changes the samples of the deck's mounted image and keeps the selection, the undo history and
 * the deck's position in step with them. An edit checks its selection and image, then runs inside
 * RunEdit, which turns a KQException into a logged failure. Inside, a ModifyScope brackets the
 * change for the deck, and PushUndo saves the old samples before the image is written; Finish then
 * reports the adjusted deck position. Undo and Redo share one routine that swaps an entry's clip
 * with the samples now on the tape, so the same entry serves both directions. Positions are
 * absolute sample numbers and ranges are half-open.
 */
#include "tapeeditoredit.h"

#include "tapeeditordecode.h"

#include <base/exception.h>
#include <media/cassetteimage.h>
#include <sio/cassette/cassette.h>

#include <algorithm>
#include <cstdio>

namespace {

// CopyRange hands over a clip with one reference for the caller.
kqrefptr<IQVTapeImageClip> TakeClip(IQVTapeImageClip* p) {
    // The smart pointer holds a reference of its own, so the one handed over has to be dropped or
    // the clip would leak. Null passes through as an empty pointer.
    kqrefptr<IQVTapeImageClip> r(p);
    if (p)
        p->Release();
    return r;
}

uint32 ClipLength(const kqrefptr<IQVTapeImageClip>& clip) { return clip ? clip->GetLength() : 0; }

// A position under [start, end) that is removed.
uint32 AdjustForRemoval(uint32 pos, uint32 start, uint32 end) {
    // With [100, 150) removed, 180 becomes 130, 120 falls back to 100 and 60 stays. A position
    // equal to end also lands on start: 150 - 50 = 100.
    if (pos >= end)
        return pos - (end - start);
    return pos >= start ? start : pos;
}

// Filter windows: length, offset, low and high thresholds, delay before the first sample read.
struct FilterWindow {
    uint32 mLength, mOffset, mLow, mHigh, mDelay;
};
// Indexed by the value of TapeFilterMode, so the rows must stay in the order of that enum.
constexpr FilterWindow kFilterWindows[2] = {{16, 8, 6, 10, 3}, {32, 16, 12, 20, 5}};

// Overwrites from start with FSK pulses of the run lengths, the level starting at 1 and
// alternating with every run.
template<class Runs>
void WriteRuns(IQVCassetteImage& image, uint32 start, const Runs& runs) {
    // The cursor carries the position from one pulse to the next, so the runs lie end to end. An
    // empty run still flips the level: {3, 0, 2} gives five samples of 1.
    QVCassetteWriteCursor cursor;
    cursor.mPosition = start;
    bool level = true;
    for (uint32 run : runs) {
        image.WritePulse(cursor, level, run, false, true);
        level = !level;
    }
}

}  // namespace

// Holds the modify depth raised and the deck told, from the deck position taken at the start
// to the one set at the end; an exception from the image still lowers the depth.
class QVTapeEditor::ModifyScope {
public:
    // The depth goes up before the deck is told, so IsModifying() is already true for anything
    // that reacts to the call.
    explicit ModifyScope(QVTapeEditor& editor) : mEditor(editor) {
        ++mEditor.mModifyDepth;
        if (mEditor.mDeck.GetImage())
            mDeckPosition = mEditor.mDeck.OnPreModifyTape();
    }
    // Left by an exception: the image may have changed part-way, so the deck still re-reads it.
    ~ModifyScope() {
        if (mbDone)
            return;
        if (mEditor.mDeck.GetImage())
            mEditor.mDeck.OnPostModifyTape(mDeckPosition);
        mEditor.SyncTapeLength();
        --mEditor.mModifyDepth;
    }

    // Call this after the image is changed and mDeckPosition adjusted, as the position is handed
    // to the deck here. The length is read again before the depth drops, so GetTapeLength() is
    // current once the edit no longer counts as running. mbDone then keeps the destructor from
    // doing it all twice.
    void Finish() {
        if (mEditor.mDeck.GetImage())
            mEditor.mDeck.OnPostModifyTape(mDeckPosition);
        mEditor.SyncTapeLength();
        --mEditor.mModifyDepth;
        mbDone = true;
    }

    // Edits that add or remove samples adjust this between construction and Finish. It stays 0
    // when no image is mounted.
    uint32 mDeckPosition = 0;

private:
    QVTapeEditor& mEditor;
    bool mbDone = false;
};

// Only a reference to the deck is kept, so the deck must outlive the editor.
QVTapeEditor::QVTapeEditor(QVCassetteEmulator& deck) : mDeck(deck) { SyncTapeLength(); }

// Defined here because the header only forward-declares the clip type, and releasing clips needs
// the full definition.
QVTapeEditor::~QVTapeEditor() = default;

// Asked of the deck each time rather than cached, so a tape mounted or removed in between is
// noticed. Null means no tape.
IQVCassetteImage* QVTapeEditor::GetImage() const { return mDeck.GetImage(); }

void QVTapeEditor::SyncTapeLength() {
    IQVCassetteImage* image = GetImage();
    mTapeLength = image ? image->GetDataLength() : 0;
}

// ---- Selection ----

void QVTapeEditor::SetSelection(uint32 anchor, uint32 caret) {
    // Anchor and caret keep the direction of the selection while start and end are sorted: anchor
    // 500 and caret 200 give [200, 500). Positions are not limited to the tape length here.
    mSelection.mbValid = true;
    mSelection.mAnchor = anchor;
    mSelection.mCaret = caret;
    mSelection.mStart = std::min(anchor, caret);
    mSelection.mEnd = std::max(anchor, caret);
}

// Uses the cached length, so SyncTapeLength must have run since the image last changed. With no
// tape this is a valid but empty selection at 0.
void QVTapeEditor::SelectAll() {
    mSelection.mbValid = true;
    mSelection.mAnchor = mSelection.mStart = 0;
    mSelection.mCaret = mSelection.mEnd = mTapeLength;
}

// Collapses the selection to a caret at its start, which Paste can still use. ClearSelection
// instead leaves no valid position at all.
void QVTapeEditor::DeselectAll() {
    if (mSelection.mbValid)
        SetCaret(mSelection.mStart);
}

void QVTapeEditor::ClearSelection() { mSelection.mbValid = false; }

// ---- Edits ----

void QVTapeEditor::RunEdit(const char* failText, const std::function<void()>& edit) {
    // PushUndo reports through mbUndoPushed whether this edit added a step, and only such a step
    // is taken back on failure. Comparing sizes for growth would miss the full stack: at 50
    // entries a push drops the oldest and the size stays 50. By the time the handler runs,
    // unwinding has already ended the ModifyScope. Exceptions other than KQException pass through.
    const size_t undoBefore = mUndo.size();
    mbUndoPushed = false;
    try {
        edit();
    } catch (const KQException& e) {
        // The step would restore a state the image never reached in full.
        if (mbUndoPushed && !mUndo.empty() && mUndo.size() >= undoBefore)
            mUndo.pop_back();
        fprintf(stderr, "[TapeEditor] ERROR: %s failed: %s\n", failText, e.c_str());
    }
    mbUndoPushed = false;
}

// Must run before the image is changed, because it copies the samples about to be lost. length is
// what the range holds now and newLength what it will hold after the edit: pasting 300 samples
// over [100, 150) passes 50 and 300.
void QVTapeEditor::PushUndo(uint32 start, uint32 length, uint32 newLength, TapeUndoSelMode mode) {
    TapeUndoEntry entry;
    entry.mStart = start;
    entry.mLength = newLength;
    entry.mpClip = TakeClip(GetImage()->CopyRange(start, length));
    entry.mSelectionMode = mode;

    // The copy above comes first, so if it throws, both stacks are untouched. A new edit
    // invalidates the redo entries, whose positions assume the tape as it was before this edit.
    mRedo.clear();
    while (mUndo.size() >= kMaxUndo)
        mUndo.pop_front();
    mUndo.push_back(std::move(entry));
    mbUndoPushed = true;
}

void QVTapeEditor::Copy() {
    IQVCassetteImage* image = GetImage();
    if (mSelection.IsEmpty() || !image)
        return;
    // The tape is only read, so no ModifyScope or undo step is needed. If the copy throws, the
    // previous clip remains.
    RunEdit("Edit", [&] { mpClip = TakeClip(image->CopyRange(mSelection.mStart, mSelection.mEnd - mSelection.mStart)); });
}

void QVTapeEditor::Cut() { CutOrDelete(true); }

void QVTapeEditor::Delete() { CutOrDelete(false); }

void QVTapeEditor::CutOrDelete(bool copy) {
    IQVCassetteImage* image = GetImage();
    if (mSelection.IsEmpty() || !image)
        return;

    // For a cut, the clip is taken before the scope opens, so a failing copy leaves the tape and
    // the deck alone.
    RunEdit("Edit", [&] {
        const uint32 start = mSelection.mStart;
        const uint32 end = mSelection.mEnd;
        if (copy)
            mpClip = TakeClip(image->CopyRange(start, end - start));

        ModifyScope scope(*this);
        PushUndo(start, end - start, 0, TapeUndoSelMode::SelectRestored);
        image->DeleteRange(start, end);
        scope.mDeckPosition = AdjustForRemoval(scope.mDeckPosition, start, end);
        scope.Finish();
        SetCaret(start);
    });
}

void QVTapeEditor::Paste() {
    IQVCassetteImage* image = GetImage();
    // A caret is enough here, unlike in Cut or Insert: an empty selection inserts the clip without
    // removing anything.
    if (!mSelection.mbValid || !image || !mpClip)
        return;

    RunEdit("Edit", [&] {
        const uint32 start = mSelection.mStart;
        const uint32 end = mSelection.mEnd;
        const uint32 clipLength = mpClip->GetLength();

        ModifyScope scope(*this);
        PushUndo(start, end - start, clipLength, TapeUndoSelMode::SelectRestored);
        // The selection is removed first and collapsed at once, so it does not span deleted
        // samples if the insertion then throws.
        if (start < end) {
            image->DeleteRange(start, end);
            SetCaret(start);
            scope.mDeckPosition = AdjustForRemoval(scope.mDeckPosition, start, end);
        }
        const uint32 p = image->InsertRange(start, *mpClip);
        // A deck exactly at start stays there, ahead of the pasted samples. With [100, 150)
        // replaced by a 300-sample clip, a deck at 180 goes to 130 on removal and to 430 here,
        // while one at 120 ends at 100.
        if (scope.mDeckPosition > start)
            scope.mDeckPosition += clipLength;
        scope.Finish();
        SetCaret(p);
    });
}

void QVTapeEditor::Insert() {
    IQVCassetteImage* image = GetImage();
    if (mSelection.IsEmpty() || !image)
        return;

    RunEdit("Edit", [&] {
        const uint32 start = mSelection.mStart;
        const uint32 end = mSelection.mEnd;

        ModifyScope scope(*this);
        // No samples are lost, so the old length is 0 and the entry holds just the gap. Undoing it
        // removes the gap again.
        PushUndo(start, 0, end - start, TapeUndoSelMode::SelectAndSwap);
        QVCassetteWriteCursor cursor;
        cursor.mPosition = start;
        // The last argument makes the write insert, pushing later samples back, where
        // ConvertToStdBlock passes false to overwrite. The gap is as long as the selection, and a
        // deck at or after start moves with the samples.
        image->WriteBlankData(cursor, end - start, true);
        if (scope.mDeckPosition >= start)
            scope.mDeckPosition += end - start;
        scope.Finish();
        SetCaret(end);
    });
}

void QVTapeEditor::Draw(uint32 start, uint32 count, bool level) {
    IQVCassetteImage* image = GetImage();
    if (!image || !count)
        return;

    RunEdit("Edit", [&] {
        ModifyScope scope(*this);
        // Overwriting in place keeps the length, so old and new length are equal and the deck
        // position needs no adjustment.
        PushUndo(start, count, count, TapeUndoSelMode::SelectRestored);
        QVCassetteWriteCursor cursor;
        cursor.mPosition = start;
        image->WritePulse(cursor, level, count, false, !mbShowTurboData);
        scope.Finish();
    });
}

void QVTapeEditor::ConvertToStdBlock() {
    IQVCassetteImage* image = GetImage();
    if (mSelection.IsEmpty() || !image)
        return;

    RunEdit("Edit", [&] {
        const uint32 start = mSelection.mStart;
        const uint32 end = mSelection.mEnd;

        TapeDecodedBlocks blocks;
        // Decoding finishes before anything is written, so the writes below can overwrite the very
        // samples the bytes came from.
        QVTapeDecoder(mDeck, *image, mbShowTurboData).DecodeFSK(start, end, true, blocks);

        // The writes may run past the selection when a block's rate does not fit its space: the
        // undo step covers everything they reach.
        uint32 reach = start;
        // Follows the same path as the write loop below without writing. If a block at 1,000 to
        // 2,000 is estimated at 1,100 samples, reach becomes 2,100, and a block starting at 2,050
        // is then probed from 2,100.
        for (const TapeDecodedBlock& block : blocks.mBlocks) {
            QVCassetteWriteCursor probe;
            probe.mPosition = std::max(reach, block.mSampleStart);
            reach = probe.mPosition + image->EstimateWriteStdData(probe, block.mByteCount, (uint32)block.mBaudRate);
            reach = std::max(reach, block.mSampleEnd);
        }
        const uint32 span = std::max(reach, end) - start;

        ModifyScope scope(*this);
        PushUndo(start, span, span, TapeUndoSelMode::SelectRestored);

        QVCassetteWriteCursor cursor;
        cursor.mPosition = start;
        for (const TapeDecodedBlock& block : blocks.mBlocks) {
            // Blanks the gap before the block. When the previous block ran past this start,
            // nothing is blanked and the data simply follows on.
            if (block.mSampleStart >= cursor.mPosition)
                image->WriteBlankData(cursor, block.mSampleStart - cursor.mPosition, false);
            for (uint32 i = 0; i < block.mByteCount; ++i)
                image->WriteStdData(cursor, blocks.mBytes[block.mStartByte + i].mData, (uint32)block.mBaudRate, false);
            // A block that came out shorter than its source is padded with blank, so no remainder
            // of the old signal is left behind it.
            if (cursor.mPosition < block.mSampleEnd)
                image->WriteBlankData(cursor, block.mSampleEnd - cursor.mPosition, false);
        }
        scope.Finish();
    });
}

void QVTapeEditor::ConvertToRawBlock() {
    IQVCassetteImage* image = GetImage();
    if (!mSelection.mbValid || !image)
        return;

    const uint32 length = image->GetDataLength();
    const uint32 start = mSelection.mStart;
    // The selection may reach past the end of the tape, so the scan is limited to existing
    // samples. A caret, or a selection wholly past the end, leaves nothing to do.
    const uint32 end = std::min(mSelection.mEnd, length);
    if (start >= end)
        return;

    RunEdit("Edit", [&] {
        // Runs of equal bits, 1s first, each at most 65,535 samples: a longer one continues after
        // an empty run of the other level.
        std::vector<uint16> runs;
        bool level = true;
        uint32 pos = start;
        while (pos < end) {
            // Looks for the next bit opposite to the current level. If the range starts with a 0,
            // the first run is empty, which keeps the alternation WriteRuns expects: bits 0 0 1
            // give runs 0, 2, 1.
            const uint32 next = std::min(image->FindNextBit(pos, end - 1, !level, mbShowTurboData).mPos, end);
            uint32 run = next - pos;
            // A run of 70,000 samples becomes 65,535, 0 and 4,465, all fitting in 16 bits.
            while (run >= 65536) {
                runs.push_back(65535);
                runs.push_back(0);
                run -= 65535;
            }
            runs.push_back((uint16)run);
            pos = next;
            level = !level;
        }

        ModifyScope scope(*this);
        PushUndo(start, end - start, end - start, TapeUndoSelMode::SelectRestored);
        WriteRuns(*image, start, runs);
        scope.Finish();
    });
}

void QVTapeEditor::Filter(TapeFilterMode mode) {
    IQVCassetteImage* image = GetImage();
    if (mSelection.IsEmpty() || !image)
        return;

    RunEdit("Filter", [&] {
        // The mask keeps the index inside the two-row table.
        const FilterWindow& w = kFilterWindows[(uint32)mode & 1];
        QVTapeSlidingWindowCursor filtered{};
        filtered.mbBypassFSK = false;
        filtered.mWindowLen = w.mLength;
        filtered.mWindowLag = w.mOffset;
        filtered.mLowThreshold = w.mLow;
        filtered.mHighThreshold = w.mHigh;

        const uint32 start = mSelection.mStart;
        const uint32 end = mSelection.mEnd;

        ModifyScope scope(*this);
        PushUndo(start, end - start, end - start, TapeUndoSelMode::SelectRestored);

        std::vector<uint32> runs;
        bool level = false;
        // The first search is for a 0, so the first run is of 1s as WriteRuns requires. The runs
        // add up to the selection length less the delay: with 100 samples and a delay of 3, 97 are
        // written and the last 3 keep their contents.
        for (uint32 pos = start + w.mDelay; pos < end;) {
            const uint32 next = std::min(filtered.FindNext(*image, pos, level, end - 1).first, end);
            runs.push_back(next - pos);
            pos = next;
            level = !level;
        }

        // Written from the selection start: the filtered signal moves earlier by the delay.
        WriteRuns(*image, start, runs);
        scope.Finish();
        ClearSelection();
    });
}

// ---- Undo ----

void QVTapeEditor::ExecuteUndoRedo(TapeUndoEntry& entry) {
    IQVCassetteImage* image = GetImage();
    ModifyScope scope(*this);

    // Taken before anything is changed: this is what the step in the opposite direction will
    // restore. k is the length being restored, 0 for a null clip.
    kqrefptr<IQVTapeImageClip> newClip = TakeClip(image->CopyRange(entry.mStart, entry.mLength));
    const uint32 k = ClipLength(entry.mpClip);

    uint32& pos = scope.mDeckPosition;
    // A deck inside the replaced samples goes to their start; one at or after their end shifts by
    // the change in length. Undoing a 50-sample deletion at 100 has mLength 0 and k 50, so a deck
    // at 130 goes to 180.
    if (pos >= entry.mStart) {
        if (pos - entry.mStart < entry.mLength)
            pos = entry.mStart;
        else
            pos = pos + k - entry.mLength;
    }

    // The range is first made exactly k samples long, by inserting blanks at its end or deleting
    // its surplus, so that ReplaceRange can overwrite it without moving anything after it.
    if (entry.mLength < k) {
        QVCassetteWriteCursor cursor;
        cursor.mPosition = entry.mStart + entry.mLength;
        image->WriteBlankData(cursor, k - entry.mLength, true);
    } else if (k < entry.mLength) {
        image->DeleteRange(entry.mStart + k, entry.mStart + entry.mLength);
    }
    if (entry.mpClip)
        image->ReplaceRange(entry.mStart, *entry.mpClip);

    // The entry is now its own inverse and can go onto the other stack as it is.
    entry.mpClip = std::move(newClip);
    entry.mLength = k;

    // For an Insert over [100, 150), undo has k 0 and leaves an empty selection at 100; redo then
    // has k 50 and puts the caret at 150, where Insert itself left it.
    switch (entry.mSelectionMode) {
        case TapeUndoSelMode::None:
            break;
        case TapeUndoSelMode::SelectRestored:
            SetSelection(entry.mStart, entry.mStart + k);
            break;
        case TapeUndoSelMode::SelectAndSwap:
            SetSelection(entry.mStart, entry.mStart + k);
            entry.mSelectionMode = TapeUndoSelMode::CaretAfter;
            break;
        case TapeUndoSelMode::CaretAfter:
            SetCaret(entry.mStart + k);
            entry.mSelectionMode = TapeUndoSelMode::SelectAndSwap;
            break;
    }
    if (entry.mSelectionMode != TapeUndoSelMode::None && mEnsureSelectionVisible)
        mEnsureSelectionVisible();

    scope.Finish();
}

// Executes the newest entry of one stack and moves it onto the other.
template<class From, class To>
void QVTapeEditor::StepHistory(From& from, To& to) {
    // The entry leaves its stack before it runs, and joins the other one only if it succeeds.
    // PushUndo is not involved, so RunEdit has no step to take back. Steps only move entries
    // between the stacks, and a new edit empties mRedo, so both together stay within kMaxUndo.
    if (from.empty() || !GetImage())
        return;
    TapeUndoEntry entry = std::move(from.back());
    from.pop_back();
    RunEdit("Edit", [&] {
        ExecuteUndoRedo(entry);
        to.push_back(std::move(entry));
    });
}

void QVTapeEditor::Undo() { StepHistory(mUndo, mRedo); }

void QVTapeEditor::Redo() { StepHistory(mRedo, mUndo); }

// Entries hold absolute positions, so they make sense only for the tape they were recorded on.
void QVTapeEditor::ClearUndoRedo() {
    mUndo.clear();
    mRedo.clear();
}
