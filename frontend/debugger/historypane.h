// The History pane: the instructions the current debug target's CPU executed, newest at the
// bottom, as a collapsible tree (loops, calls and interrupt handlers fold away), with a synthetic
// last line "NEXT" for the instruction at the PC. The pane copies every record it shows into a
// store of its own and feeds them to the history tree builder; each line's text is made anew
// every frame in one of six timestamp modes. The view selects and walks lines by keyboard,
// searches them, jumps to a cycle and copies the visible lines.
#pragma once

#include <base/deque.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <cpu/cpu.h>
#include <cpu/cpuhistory.h>
#include <debugger/historybuilder.h>
#include <debugger/historytree.h>
#include <debugger/settings.h>
#include <frontend/debugger/debuggerpane.h>

class IQVDebugTarget;
class IQVDebugTargetHistory;

// ---- timestamps -------------------------------------------------------------------------------
struct QVHistoryBeamPosition {
    sint32 mFrame;
    uint32 mScanLine;
    uint32 mCycle;
};
// From the simulator's timestamp decoder: frame-start cycle, its frame number, cycles per frame.
QVHistoryBeamPosition QVHistoryDecodeBeamPosition(uint32 t, uint32 frameStart, uint32 frameNumber,
                                                  uint32 cyclesPerFrame);
// Scan line 248 or later.
bool QVHistoryIsInterruptPositionVBI(uint32 t, uint32 frameStart, uint32 cyclesPerFrame);
// The beam column ("%3d:%3d:%3d | ", with ".%u" or ".%2u" of the sub-cycle index when there are
// sub-cycles), appended.
void QVHistoryAppendBeamColumn(KQStringA& out, const QVHistoryBeamPosition& beam, uint32 subCycles, uint32 subCycle);

// The cassette deck as the tape columns read it; now is the machine's cycle.
struct QVHistoryTapeState {
    bool mbMotorRunning;
    uint32 mNow;
    sint32 mSampleCycleOffset;
    uint32 mSamplePosition;
    uint32 mStopCycle;
    uint32 mStopSamplePosition;
};
double QVHistoryDecodeTapeSample(uint32 t, const QVHistoryTapeState& tape);
double QVHistoryDecodeTapeSeconds(uint32 t, const QVHistoryTapeState& tape);

class QVImGuiHistoryPaneImpl final : public QVImGuiDebuggerPane {
public:
    static constexpr uint32 kMaxStoredRecords = 500000;
    static constexpr uint32 kBatchSize = 64;

    QVImGuiHistoryPaneImpl();
    ~QVImGuiHistoryPaneImpl() override;

    bool Render() override;
    void OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) override;
    void OnDebuggerEvent(QVDebugEvent event) override;

    // ---- model ----------------------------------------------------------------------------------
    void CheckDisasmMode();
    void UpdateOpcodes();
    void UpdateOpcodesRange(uint32 start, uint32 end);
    void ClearAllNodes();
    void Reset();
    void ReloadOpcodes();
    bool GetLineHistoryIndex(const QVHTLineIterator& line, uint32& index) const;
    const QVCPUHistoryEntry* GetLineHistoryEntry(const QVHTLineIterator& line) const;
    const QVCPUHistoryEntry* GetSelectedLineHistoryEntry() const { return GetLineHistoryEntry(mSelectedLine); }
    bool UpdatePreviewNode(QVCPUHistoryEntry& record);

    // ---- line texts -----------------------------------------------------------------------------
    uint32 GetHistoryAddress(const QVCPUHistoryEntry& record) const;
    // In a buffer the next call reuses; null for node types above 4.
    const char* GetLineText(const QVHTLineIterator& line);

    // ---- view -----------------------------------------------------------------------------------
    void Search(const char* text);
    // "Clear": ends the search and empties its text.
    void ClearSearch();
    void SelectLine(const QVHTLineIterator& line);
    void SelectInsn(uint32 index);
    bool JumpToCycle(uint32 cycle);
    // One key of the walk table (ImGui key index) on the selection; true when handled.
    bool HandleKey(int key, bool ctrl);
    // The text "Copy Visible to Clipboard" puts on the clipboard; empty with no lines.
    KQStringA GetVisibleLinesText();
    void CopyVisibleLines();

    // ---- state for the view and the tests -------------------------------------------------------
    QVHistoryTree& GetTree() { return mTree; }
    size_t GetStoredRecordCount() const { return mStore.size(); }
    const QVCPUHistoryEntry& GetStoredRecord(size_t index) const { return mStore[index]; }
    QVHTNode* GetNextNode() const { return mpNextNode; }
    const QVHTLineIterator& GetSelectedLine() const { return mSelectedLine; }
    uint32 GetRangeStart() const { return mRangeStart; }
    uint32 GetRangeEnd() const { return mRangeEnd; }
    bool IsSearchActive() const { return mbSearchActive; }
    bool IsHistoryEnabled() const { return mbHistoryEnabled; }
    void SetTimestampMode(uint8 mode) { mTimestampMode = mode; }
    void SetTimestampOrigin(uint32 cycle, uint32 unhaltedCycle) {
        mTimestampOriginCycle = cycle;
        mTimestampOriginUnhalted = unhaltedCycle;
    }
    bool IsScrollToBottomRequested() const { return mbScrollToBottom; }
    bool IsRebuildRequested() const { return mbRebuildRequested; }
    // The text of the search field.
    char* GetSearchText() { return mSearchText; }

private:
    IQVDebugTargetHistory* GetTargetHistory() const;
    // The last instruction line's node before the NEXT node (or the tree's back node).
    QVHTNode* FindLastInsnNode() const;
    void EndSearch();
    void ExpandAncestors(QVHTNode* node);
    void AppendTimestampColumn(const QVCPUHistoryEntry& record);
    void AppendRegistersFlagsAndDisassembly(const QVCPUHistoryEntry& record);
    uint32 ConvertRawTimestamp(uint32 t) const;
    float ConvertRawTimestampDeltaF(sint32 delta) const;
    bool GetTapeState(QVHistoryTapeState& tape) const;
    void GetDecoder(uint32& frameStart, uint32& frameNumber, uint32& cyclesPerFrame) const;
    uint32 GetNextColumnWidth() const;
    void RenderSearchBar();
    void RenderTreeContent();
    void RenderContextMenu();
    bool HandleKeyboardInput();

    QVHistoryTree mTree;
    QVHistoryTreeBuilder* mpBuilder;  // large: on the heap
    kqfastdeque<QVCPUHistoryEntry, kqmalloc_alloc, 10> mStore;
    kqfastvector<uint32> mFilterIndex;
    QVHTNode* mpNextNode = nullptr;
    QVCPUHistoryEntry mNextRecord{};
    uint32 mRangeStart = 0;
    uint32 mRangeEnd = 0;
    QVHTLineIterator mSelectedLine{nullptr, 0};
    QVDebugDisasmMode mDisasmMode = QVDebugDisasmMode::k6502;
    uint32 mSubCycles = 0;
    bool mbMainTarget = false;
    uint8 mTimestampMode = 0;
    uint32 mTimestampOriginCycle = 0;
    uint32 mTimestampOriginUnhalted = 0;
    QVDebuggerSettingView<bool> mShowPC;
    QVDebuggerSettingView<bool> mShowGlobalPC;
    QVDebuggerSettingView<bool> mShowRegisters;
    QVDebuggerSettingView<bool> mShowSpecialRegisters;
    QVDebuggerSettingView<bool> mShowFlags;
    QVDebuggerSettingView<bool> mShowCodeBytes;
    QVDebuggerSettingView<bool> mShowLabels;
    QVDebuggerSettingView<bool> mShowLabelNamespaces;
    QVDebuggerSettingView<bool> mCollapseLoops;
    QVDebuggerSettingView<bool> mCollapseCalls;
    QVDebuggerSettingView<bool> mCollapseInterrupts;
    bool mbHistoryEnabled = false;
    bool mbUpdateRequested = false;
    bool mbRebuildRequested = false;
    bool mbScrollToBottom = false;
    bool mbScrollToSelection = false;
    bool mbSearchActive = false;
    char mSearchText[256] = {};
    bool mbOpenContextMenu = false;
    bool mbContextHasRecord = false;
    bool mbContextIsInsn = false;
    QVCPUHistoryEntry mContextRecord{};
    uint32 mContextAddress = 0;
    KQStringA mLineText;
};

QVImGuiDebuggerPane* QVUIDebuggerCreateHistoryPane();
// JumpToCycle on the registered History pane; false without one.
bool QVUIDebuggerHistoryPaneJumpToCycle(uint32 cycle);
