// The registers pane: the current debug target's registers as plain text, laid out by the
// target's processor family and rebuilt at each state the debugger sends.
#pragma once

#include <base/string.h>
#include <frontend/debugger/debuggerpane.h>

class QVImGuiRegistersPane final : public QVImGuiDebuggerPane {
public:
    QVImGuiRegistersPane();
    bool Render() override;
    void OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) override;
    const KQStringA& GetText() const { return mText; }

private:
    KQStringA mText;
};

QVImGuiDebuggerPane* QVUIDebuggerCreateRegistersPane();
// The pane's text for a state: "Target: NAME" and the registers, every line ending with a line
// feed; empty when the state names no target.
void QVUIDebuggerFormatRegisters(const QVDebuggerSystemState& state, KQStringA& text);
