// The disassembly pane: 48 instructions of the current debug target around a position, with the
// PC and the selected frame's PC marked, breakpoints, optional source lines and procedure-break
// separators, navigation by expression, page and wheel, and a context menu. The listing is built
// again only after a state update, a symbol change, a navigation or a change of its settings.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <cpu/cpu.h>
#include <debugger/settings.h>
#include <frontend/debugger/debuggerpane.h>

#include <vector>

// The per-opcode break maps of the disassembly modes: bits 0-2 a call-preview kind, bit 3 a
// procedure break, bit 4 a procedure break only with bit 7 of the second byte (6809 PULS/PULU).
// Null for a mode outside 0-6.
const uint8* QVDisasmGetBreakMap(QVDebugDisasmMode mode);

// Page Up/Down and the wheel move the position's low 16 bits, clamped to 0..65535, keeping the
// bank.
uint32 QVDisasmPagePosition(uint32 position, bool down);
uint32 QVDisasmWheelPosition(uint32 position, float wheelDelta);

class QVImGuiDisassemblyPaneImpl final : public QVImGuiDebuggerPane {
public:
    static constexpr int kLineCount = 48;

    struct LineInfo {
        uint32 mAddress;  // bank in bits 16-23
        uint16 mAddress16;
        uint8 mBank;
        bool mbIsPC;
        bool mbIsFramePC;
        bool mbIsSeparator;
        bool mbIsSource;
        KQStringA mText;
    };

    QVImGuiDisassemblyPaneImpl();

    bool Render() override;
    void OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) override;
    void OnDebuggerEvent(QVDebugEvent event) override;

    void SetPosition(uint32 address);
    // A text that does not evaluate changes nothing.
    void NavigateToExpression(const char* text);
    void RebuildView();

    const std::vector<LineInfo>& GetLines() const { return mLines; }
    uint32 GetPosition() const { return mPosition; }
    int GetScrollTarget() const { return mScrollTarget; }
    bool IsDirty() const { return mbDirty; }

private:
    void RenderContextMenu(bool is816);
    void HandleKeys();

    std::vector<LineInfo> mLines;
    bool mbDirty = true;
    int mScrollTarget = -1;
    uint32 mPosition = 0;
    uint32 mPC = 0;
    uint32 mFramePC = 0;
    char mAddressText[64] = {};
    int mSelectedLine = -1;
    uint32 mContextAddress = 0;
    bool mbOpenContextMenu = false;

    QVDebuggerSettingView<bool> mShowCodeBytes;
    QVDebuggerSettingView<bool> mShowLabels;
    QVDebuggerSettingView<bool> mShowLabelNamespaces;
    QVDebuggerSettingView<bool> mShowProcedureBreaks;
    QVDebuggerSettingView<bool> mShowCallPreviews;
    QVDebuggerSettingView<bool> mShowSourceInDisasm;
    QVDebuggerSettingView<QVDebugger816MXPredictionMode> mMXPredictionMode;
    QVDebuggerSettingView<bool> mPredictD;
};

QVImGuiDebuggerPane* QVUIDebuggerCreateDisassemblyPane();
