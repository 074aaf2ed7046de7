/*
 * Lists the call stack of the stopped machine. A state update that finds the machine stopped
 * raises mbDirty, and the next drawn frame has RebuildStack turn the debugger's frames into
 * finished text lines. Updates from a running machine do not raise the flag, so the last list
 * stays on screen.
 */
#include <frontend/debugger/callstackpane.h>

#include <debugger/debuggercore.h>
#include <debugger/symbollookup.h>

#include <imgui.h>

QVImGuiCallStackPane::QVImGuiCallStackPane() : QVImGuiDebuggerPane(kQVPaneId_CallStack, "Call Stack") {}

void QVImGuiCallStackPane::OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) {
    QVImGuiDebuggerPane::OnDebuggerSystemStateUpdate(state);
    mCurrentFramePC = state.mFramePC;
    if (!state.mbRunning)
        mbDirty = true;
}

void QVImGuiCallStackPane::RebuildStack() {
    mbDirty = false;
    mEntries.clear();
    if (!QVGetDebugger() || !mbStateValid || mLastState.mbRunning)
        return;
    QVCallStackFrame frames[kMaxFrames];
    const uint32 count = QVGetDebuggerObject().GetCallStack(frames, kMaxFrames);
    IQVDebuggerSymbolLookup* lookup = QVGetDebuggerSymbolLookup();
    for (uint32 i = 0; i < count && i < kMaxFrames; ++i) {
        const QVCallStackFrame& f = frames[i];
        // The values follow the order of FrameEntry's members, so mP lands in mFlags. The current
        // frame is told by its PC alone.
        FrameEntry entry{f.mPC, f.mSP, f.mP, f.mPC == mCurrentFramePC, {}};
        // The current frame with SP 0x01FB, P 0x34 and PC 0xE477 gives ">01FB: *E477"; the star
        // shows that bit 2 of P is set.
        entry.mText.sprintf("%c%04X: %c%04X", entry.mbCurrent ? '>' : ' ', f.mSP, (f.mP & 0x04) ? '*' : ' ', f.mPC);
        QVSymbol symbol{};
        if (lookup && lookup->LookupSymbol(f.mPC, 4, symbol)) {
            entry.mText.append_sprintf(" (%s", symbol.mpName);
            // The distance is written in decimal: PC 0xE487 with its symbol at 0xE477 adds "+16".
            if (f.mPC != symbol.mOffset)
                entry.mText.append_sprintf("+%u", f.mPC - symbol.mOffset);
            entry.mText.append(")");
        }
        mEntries.push_back(std::move(entry));
    }
}

// Moves the debugger's frame but not the mark in the list, which follows mCurrentFramePC and so
// waits for a state update and the rebuild after it.
void QVImGuiCallStackPane::SelectEntry(size_t index) {
    if (index < mEntries.size())
        if (IQVDebugger* debugger = QVGetDebugger())
            debugger->SetFramePC((uint16)mEntries[index].mPC);
}

bool QVImGuiCallStackPane::Render() {
    bool open = true;
    if (BeginPane(open, 0, 300, 200)) {
        if (mbDirty)
            RebuildStack();
        if (mEntries.empty()) {
            ImGui::TextDisabled(mbStateValid && mLastState.mbRunning ? "(running)" : "(no call stack)");
        } else {
            for (size_t i = 0; i < mEntries.size(); ++i) {
                const FrameEntry& e = mEntries[i];
                ImGui::PushID((int)i);
                if (e.mbCurrent)
                    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 0.3f, 1));
                ImGui::Selectable(e.mText.c_str(), e.mbCurrent);
                if (e.mbCurrent)
                    ImGui::PopStyleColor();
                if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                    SelectEntry(i);
                ImGui::PopID();
            }
        }
        HandleEscapeToConsole();
    }
    return EndPane(open);
}

QVImGuiDebuggerPane* QVUIDebuggerCreateCallStackPane() { return new QVImGuiCallStackPane; }
