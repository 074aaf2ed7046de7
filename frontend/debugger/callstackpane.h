// The call stack pane: the frames of the current target's call stack as the debugger finds
// them, the frame being looked at marked; a double-click moves the debugger's frame to another.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <frontend/debugger/debuggerpane.h>

#include <vector>

class QVImGuiCallStackPane final : public QVImGuiDebuggerPane {
public:
    static constexpr uint32 kMaxFrames = 64;

    struct FrameEntry {
        uint32 mPC;
        uint16 mSP;
        uint8 mFlags;
        bool mbCurrent;
        KQStringA mText;
    };

    QVImGuiCallStackPane();
    bool Render() override;
    void OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) override;

    // Asks the debugger for the frames again; nothing while the machine runs.
    void RebuildStack();
    bool IsDirty() const { return mbDirty; }
    const std::vector<FrameEntry>& GetEntries() const { return mEntries; }
    // What a double-click on the entry does.
    void SelectEntry(size_t index);

private:
    std::vector<FrameEntry> mEntries;
    bool mbDirty = true;
    uint32 mCurrentFramePC = 0;
};

QVImGuiDebuggerPane* QVUIDebuggerCreateCallStackPane();
