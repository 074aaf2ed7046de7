// The breakpoints pane: every user breakpoint of the debugger, by group (the unnamed group
// first, then the named ones in ascending order), one line each; it opens the breakpoint dialog
// for a new breakpoint or the one double-clicked, deletes breakpoints, and draws the dialog.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <frontend/debugger/debuggerpane.h>

#include <vector>

class QVImGuiBreakpointsPane final : public QVImGuiDebuggerPane {
public:
    struct BPEntry {
        uint32 mId;
        KQStringA mGroup;
        KQStringA mIdText;
        KQStringA mTargetText;
        KQStringA mDescription;
    };

    QVImGuiBreakpointsPane();
    bool Render() override;
    void OnDebuggerEvent(QVDebugEvent event) override;

    void RebuildList();
    bool IsDirty() const { return mbDirty; }
    const std::vector<BPEntry>& GetEntries() const { return mEntries; }
    // The context menu's "Delete".
    void DeleteEntry(size_t index);

private:
    void RenderNewItem();

    std::vector<BPEntry> mEntries;
    bool mbDirty = true;
};

QVImGuiDebuggerPane* QVUIDebuggerCreateBreakpointsPane();
