// The targets pane: the debug targets the debugger knows (the main CPU and the CPUs of attached
// devices), the current one marked; a double-click makes another current.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <frontend/debugger/debuggerpane.h>

#include <vector>

class IQVDebugTarget;

class QVImGuiTargetsPane final : public QVImGuiDebuggerPane {
public:
    struct TargetEntry {
        uint32 mIndex;
        bool mbCurrent;
        KQStringA mName;
        KQStringA mType;
    };

    QVImGuiTargetsPane();
    bool Render() override;
    void OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) override;
    void OnDebuggerEvent(QVDebugEvent event) override;

    void RebuildList();
    // The entries of a target list (empty slots skipped, the others keeping their positions).
    static void MakeEntries(const kqfastvector<IQVDebugTarget*>& targets, uint32 current,
                            std::vector<TargetEntry>& out);
    bool IsDirty() const { return mbDirty; }
    const std::vector<TargetEntry>& GetEntries() const { return mEntries; }

private:
    std::vector<TargetEntry> mEntries;
    bool mbDirty = true;
};

QVImGuiDebuggerPane* QVUIDebuggerCreateTargetsPane();
