// The tape editor's edits of the deck's mounted tape: the selection, the clip (Cut, Copy,
// Paste), Delete and Insert, the Draw stroke, conversion to standard or raw blocks, the FSK
// filters, and undo and redo. Every edit tells the deck before and after, with the deck's
// position moved as the edit moves the samples under it, so a running tape keeps its place.
#pragma once

#include <base/refcount.h>
#include <base/types.h>

#include <deque>
#include <functional>
#include <vector>

class IQVCassetteImage;
class IQVTapeImageClip;
class QVCassetteEmulator;

// What executing an undo entry does to the selection. CaretAfter and SelectAndSwap trade
// places each time, so undoing an insertion and redoing it leave the selection as expected.
enum class TapeUndoSelMode : uint8 { None = 0, SelectRestored = 1, CaretAfter = 2, SelectAndSwap = 3 };

enum class TapeFilterMode : uint8 { FSKDirectSample2000Baud = 0, FSKDirectSample1000Baud = 1 };

// Executing the entry replaces mLength samples at mStart with the clip.
struct TapeUndoEntry {
    uint32 mStart = 0;
    uint32 mLength = 0;
    kqrefptr<IQVTapeImageClip> mpClip;
    TapeUndoSelMode mSelectionMode = TapeUndoSelMode::None;
};

struct TapeSelection {
    bool mbValid = false;
    uint32 mAnchor = 0;
    uint32 mCaret = 0;
    uint32 mStart = 0;
    uint32 mEnd = 0;

    bool IsEmpty() const { return !mbValid || mStart >= mEnd; }
};

class QVTapeEditor {
public:
    static constexpr size_t kMaxUndo = 50;

    explicit QVTapeEditor(QVCassetteEmulator& deck);
    ~QVTapeEditor();

    QVTapeEditor(const QVTapeEditor&) = delete;
    QVTapeEditor& operator=(const QVTapeEditor&) = delete;

    IQVCassetteImage* GetImage() const;
    uint32 GetTapeLength() const { return mTapeLength; }
    // Re-reads the length after the image changed from outside.
    void SyncTapeLength();
    // Whether an edit is in progress: a tape change seen now is the editor's own.
    bool IsModifying() const { return mModifyDepth > 0; }

    const TapeSelection& GetSelection() const { return mSelection; }
    void SetSelection(uint32 anchor, uint32 caret);
    void SetCaret(uint32 pos) { SetSelection(pos, pos); }
    void SelectAll();
    void DeselectAll();
    void ClearSelection();

    bool HasClip() const { return mpClip != nullptr; }
    const IQVTapeImageClip* GetClip() const { return mpClip.get(); }

    void Copy();
    void Cut();
    void Delete();
    void Paste();
    void Insert();
    void ConvertToStdBlock();
    void ConvertToRawBlock();
    void Filter(TapeFilterMode mode);
    // Overwrites [start, start + count) with one level, on the data line shown.
    void Draw(uint32 start, uint32 count, bool level);

    bool CanUndo() const { return !mUndo.empty(); }
    bool CanRedo() const { return !mRedo.empty(); }
    void Undo();
    void Redo();
    void ClearUndoRedo();
    size_t GetUndoCount() const { return mUndo.size(); }
    size_t GetRedoCount() const { return mRedo.size(); }

    bool mbShowTurboData = false;
    // Called after undo or redo selects the range it restored.
    std::function<void()> mEnsureSelectionVisible;

private:
    class ModifyScope;

    void PushUndo(uint32 start, uint32 length, uint32 newLength, TapeUndoSelMode mode);
    void ExecuteUndoRedo(TapeUndoEntry& entry);
    void CutOrDelete(bool copy);
    template<class From, class To>
    void StepHistory(From& from, To& to);
    // Runs an edit, reporting an exception from the image as a failed edit.
    void RunEdit(const char* failText, const std::function<void()>& edit);

    QVCassetteEmulator& mDeck;
    kqrefptr<IQVTapeImageClip> mpClip;
    uint32 mModifyDepth = 0;
    uint32 mTapeLength = 0;
    TapeSelection mSelection;
    std::deque<TapeUndoEntry> mUndo;
    std::vector<TapeUndoEntry> mRedo;
    bool mbUndoPushed = false;
};
