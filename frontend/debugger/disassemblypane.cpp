/*
 * Lists the machine code around an address of the stopped target and draws it as a scrollable,
 * clickable list. State updates, symbol events, setting changes and navigation build nothing
 * themselves: they store addresses and set a dirty flag, and Render then has RebuildView make the
 * whole list anew before it draws. RebuildView walks from instruction to instruction with one CPU
 * context carried along, and puts source rows and separator rows between the instructions. Context
 * menu, keys and wheel are handled after the drawing, so what they change shows on the next frame.
 */
#include <frontend/debugger/disassemblypane.h>

#include <base/exception.h>
#include <base/text.h>
#include <cpu/debugtarget.h>
#include <debugger/debuggercore.h>
#include <debugger/disasm.h>
#include <debugger/symbollookup.h>
#include <frontend/debugger/sourcepane.h>

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace disassemblypane {

using BreakMap = std::array<uint8, 256>;

// Starts from a zeroed table, so an opcode that is not listed has no preview and no break. It runs
// at compile time, and an opcode given twice would keep its last entry.
constexpr BreakMap MakeMap(std::initializer_list<std::pair<uint8, uint8>> entries) {
    BreakMap map{};
    for (const auto& [opcode, bits] : entries)
        map[opcode] = bits;
    return map;
}

// Bits combine: 0x20 (JSR) is 0x01 and gets only a preview mark, 0x60 (RTS) is 0x08 and gets only
// a separator, and 0x4C (JMP absolute) is 0x09 and gets both.
constexpr BreakMap kBreakMap6502 = MakeMap({{0x20, 0x01}, {0x40, 0x08}, {0x60, 0x08}, {0x6C, 0x08}, {0x4C, 0x09}});
constexpr BreakMap kBreakMap65C02 =
    MakeMap({{0x20, 0x01}, {0x40, 0x08}, {0x60, 0x08}, {0x6C, 0x08}, {0x7C, 0x08}, {0x80, 0x08}, {0x4C, 0x09}});
// The long forms set bit 1 as well as bit 0: 0x22 (JSL) is 0x03, and 0x5C (JML) is 0x0B, which is
// the same preview kind plus the procedure break.
constexpr BreakMap kBreakMap65C816 =
    MakeMap({{0x20, 0x01}, {0x22, 0x03}, {0x40, 0x08}, {0x60, 0x08}, {0x6B, 0x08}, {0x6C, 0x08}, {0x7C, 0x08},
             {0x80, 0x08}, {0x82, 0x08}, {0x4C, 0x09}, {0x5C, 0x0B}});
constexpr BreakMap kBreakMapZ80 = MakeMap({{0x18, 0x08}, {0xC3, 0x08}, {0xC9, 0x08}, {0xE9, 0x08}});
// JMP holds three address bits in the top of its opcode, so it needs eight entries, 0x04 to 0xE4
// in steps of 0x20.
constexpr BreakMap kBreakMap8048 =
    MakeMap({{0x04, 0x08}, {0x24, 0x08}, {0x44, 0x08}, {0x64, 0x08}, {0x83, 0x08}, {0x84, 0x08}, {0x93, 0x08},
             {0xA4, 0x08}, {0xB3, 0x08}, {0xC4, 0x08}, {0xE4, 0x08}});
constexpr BreakMap kBreakMap8051 =
    MakeMap({{0x01, 0x08}, {0x02, 0x08}, {0x21, 0x08}, {0x22, 0x08}, {0x32, 0x08}, {0x41, 0x08}, {0x61, 0x08},
             {0x73, 0x08}, {0x81, 0x08}, {0xA1, 0x08}, {0xC1, 0x08}, {0xE1, 0x08}});
// 0x35 and 0x37 (PULS, PULU) carry 0x10 because the opcode alone does not decide: they end a
// procedure only when the byte after it also pulls the PC. RebuildView resolves that bit for each
// instruction.
constexpr BreakMap kBreakMap6809 =
    MakeMap({{0x16, 0x08}, {0x20, 0x08}, {0x39, 0x08}, {0x6E, 0x08}, {0x17, 0x05}, {0x35, 0x10}, {0x37, 0x10},
             {0x7E, 0x0A}, {0x8D, 0x04}, {0xBD, 0x02}});

// Both the column where the preview mark starts and the number of dashes in a separator, so the
// two line up.
constexpr size_t kPreviewColumn = 50;
// Counted in bytes of address, not in rows.
constexpr int kPageStep = 96;
// ImGui's default packing puts alpha in the top byte, then blue, green and red: this is a faint
// dark yellow, the next a faint teal, and the breakpoint colour a nearly opaque red.
constexpr ImU32 kPCLineColour = 0x50008080;
constexpr ImU32 kFramePCLineColour = 0x50808000;
constexpr ImU32 kBreakpointColour = 0xC85050FF;

// The new low part comes in as a signed int so that a step past either end is still visible to the
// clamp. Position 0x01FFF0 plus 96 gives 65616, which is held at 0xFFFF, so the result is 0x01FFFF
// and not an address in bank 2.
uint32 WithLow16(uint32 position, int low) {
    return (position & 0xFFFF0000) | (uint32)std::clamp(low, 0, 0xFFFF);
}

}  // namespace disassemblypane

// The pointer leads to a static table of 256 entries, so it stays valid and every opcode byte is a
// valid index. RebuildView takes a null result as no bits for any opcode.
const uint8* QVDisasmGetBreakMap(QVDebugDisasmMode mode) {
    using namespace disassemblypane;
    switch (mode) {
        case QVDebugDisasmMode::k6502: return kBreakMap6502.data();
        case QVDebugDisasmMode::k65C02: return kBreakMap65C02.data();
        case QVDebugDisasmMode::k65C816: return kBreakMap65C816.data();
        case QVDebugDisasmMode::kZ80: return kBreakMapZ80.data();
        case QVDebugDisasmMode::k8048: return kBreakMap8048.data();
        case QVDebugDisasmMode::k8051: return kBreakMap8051.data();
        case QVDebugDisasmMode::k6809: return kBreakMap6809.data();
    }
    return nullptr;
}

uint32 QVDisasmPagePosition(uint32 position, bool down) {
    const int low = (int)(position & 0xFFFF);
    return disassemblypane::WithLow16(position, down ? low + disassemblypane::kPageStep
                                                     : low - disassemblypane::kPageStep);
}

uint32 QVDisasmWheelPosition(uint32 position, float wheelDelta) {
    // One notch (1.0) gives 3 steps of 3 bytes, so the position goes back by 9; a negative delta
    // goes forward. Truncation is towards zero, so a small delta such as 0.3 (0.9 of a step) moves
    // nothing in either direction.
    const int steps = (int)std::trunc(wheelDelta * 3.0f);
    return disassemblypane::WithLow16(position, (int)(position & 0xFFFF) - 3 * steps);
}

// The callbacks are in place before the views are attached to the shared settings, so a change
// that reaches a view from then on marks the listing dirty. They capture this pane's address, so
// the pane must not be copied or moved.
QVImGuiDisassemblyPaneImpl::QVImGuiDisassemblyPaneImpl() : QVImGuiDebuggerPane(kQVPaneId_Disassembly, "Disassembly") {
    auto dirty = [this] { mbDirty = true; };
    for (QVDebuggerSettingView<bool>* view : {&mShowCodeBytes, &mShowLabels, &mShowLabelNamespaces,
                                              &mShowProcedureBreaks, &mShowCallPreviews, &mShowSourceInDisasm,
                                              &mPredictD})
        view->SetOnChanged(dirty);
    mMXPredictionMode.SetOnChanged(dirty);
    g_QVDbgSettingShowCodeBytes.AddView(mShowCodeBytes);
    g_QVDbgSettingShowLabels.AddView(mShowLabels);
    g_QVDbgSettingShowLabelNamespaces.AddView(mShowLabelNamespaces);
    g_QVDbgSettingShowProcedureBreaks.AddView(mShowProcedureBreaks);
    g_QVDbgSettingShowCallPreviews.AddView(mShowCallPreviews);
    g_QVDbgSettingShowSourceInDisasm.AddView(mShowSourceInDisasm);
    g_QVDbgSetting816MXPredictionMode.AddView(mMXPredictionMode);
    g_QVDbgSetting816PredictD.AddView(mPredictD);
}

void QVImGuiDisassemblyPaneImpl::OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) {
    QVImGuiDebuggerPane::OnDebuggerSystemStateUpdate(state);
    // While the target runs, the old addresses are kept; only a stopped state moves the pane, and
    // it then jumps to the selected frame's PC, whatever was being looked at. Bank 0x01 and PC
    // 0x8000 combine to 0x018000, the same form as the address of a line.
    if (!state.mbRunning) {
        mPC = ((uint32)state.mPCBank << 16) | state.mExecState.mPC;
        mFramePC = state.mFramePC;
        mPosition = mFramePC;
    }
    // Set for a running state too, so that RebuildView empties the list and Render can show its
    // placeholder.
    mbDirty = true;
}

void QVImGuiDisassemblyPaneImpl::OnDebuggerEvent(QVDebugEvent event) {
    if (event == kQVDebugEvent_SymbolsChanged)
        mbDirty = true;
}

void QVImGuiDisassemblyPaneImpl::SetPosition(uint32 address) {
    mPosition = address;
    mbDirty = true;
}

void QVImGuiDisassemblyPaneImpl::NavigateToExpression(const char* text) {
    try {
        // The evaluation comes first: if it throws, neither the position nor the dirty flag has
        // been touched, and the listing stays as it is.
        mPosition = (uint32)QVGetDebuggerObject().EvaluateThrow(text);
        mbDirty = true;
    } catch (const KQException&) {
    }
}

void QVImGuiDisassemblyPaneImpl::RebuildView() {
    using namespace disassemblypane;
    // Cleared before the early return below, so a target that cannot be listed is not tried again
    // on each frame, but only after the next event that sets the flag.
    mbDirty = false;
    mLines.clear();
    mScrollTarget = -1;
    // The selection is a row index and means nothing in the new list, so it is dropped.
    mSelectedLine = -1;
    IQVDebugTarget* target = mLastState.mpDebugTarget;
    if (!mbStateValid || !target || mLastState.mbRunning)
        return;

    const QVDebugDisasmMode mode = target->GetDisasmMode();
    QVCPUHistoryEntry context{};
    // The live registers are the starting point; the 65C816 settings below may replace parts of
    // them before the walk starts.
    QVDisassembleCaptureRegisterContext(target, context);
    bool predict = false;
    if (mode == QVDebugDisasmMode::k65C816) {
        // With this setting off, direct page operands are worked out as if the D register were 0.
        if (!mPredictD)
            context.mD = 0;
        const auto mx = (QVDebugger816MXPredictionMode)mMXPredictionMode;
        constexpr uint8 kM = 0x20, kX = 0x10;
        // In P, a set M bit (0x20) means an 8-bit accumulator and a set X bit (0x10) 8-bit index
        // registers. They decide how long immediate operands are, so a wrong choice shifts each
        // later instruction boundary. For M8, X16 the two bits become 0x20 and the other bits of P
        // are kept.
        auto force = [&](bool m, bool x, bool emulation) {
            context.mP = (uint8)((context.mP & ~(kM | kX)) | (m ? kM : 0) | (x ? kX : 0));
            context.mFlags = (uint8)((context.mFlags & ~QVCPUHistoryEntry::kFlagEmulation) |
                                     (emulation ? QVCPUHistoryEntry::kFlagEmulation : 0));
        };
        switch (mx) {
            // The context starts from the live registers and is then changed after each
            // instruction by QVDisassemblePredictContext. The other modes keep the same M and X
            // for the whole listing.
            case QVDebugger816MXPredictionMode::kAuto: predict = true; break;
            case QVDebugger816MXPredictionMode::kCurrentContext: break;
            case QVDebugger816MXPredictionMode::kM8X8: force(true, true, false); break;
            case QVDebugger816MXPredictionMode::kM8X16: force(true, false, false); break;
            case QVDebugger816MXPredictionMode::kM16X8: force(false, true, false); break;
            case QVDebugger816MXPredictionMode::kM16X16: force(false, false, false); break;
            case QVDebugger816MXPredictionMode::kEmulation: force(true, true, true); break;
        }
    }
    // Kept apart because prediction alters the working context on the way to the PC.
    const QVCPUHistoryEntry resetContext = context;

    const uint16 p = (uint16)mPosition;
    const uint8 bank = (uint8)(mPosition >> 16);
    // Starts up to 24 bytes before the position so that some earlier code is listed too. Below 24
    // the start is 0, since p - 24 would wrap to the top of the bank: p = 0x10 starts at 0, p =
    // 0x8000 at 0x7FE8.
    uint16 a = QVDisassembleGetFirstAnchor(target, p < 24 ? 0 : (uint16)(p - 24), p, (uint32)bank << 16);
    const uint8* breakMap = QVDisasmGetBreakMap(mode);

    IQVDebuggerSymbolLookup* lookup = QVGetDebuggerSymbolLookup();
    uint32 lastModule = 0;
    uint16 lastFile = 0;
    uint32 lastLine = 0;
    int pcLine = -1, framePCLine = -1, firstVisible = -1;
    KQStringA text;
    for (int i = 0; i < kLineCount; ++i) {
        const uint32 address = a | (uint32)bank << 16;
        // The real register state is known at the PC, so it replaces whatever was predicted from
        // the bytes before it.
        if (predict && a == (uint16)mPC)
            context = resetContext;
        if (mode == QVDebugDisasmMode::k6502)
            QVDisassembleCaptureInsnContext(target, address, context);
        else
            QVDisassembleCaptureInsnContext(target, a, bank, context);

        uint32 moduleId = 0;
        QVSourceLineInfo lineInfo{};
        // A source row is added only where a line record starts exactly at this address. An
        // instruction in the middle of a line's code would otherwise repeat that line.
        if (mShowSourceInDisasm && lookup && lookup->LookupLine(a, false, moduleId, lineInfo) &&
            QVSourceLineAddress(moduleId, lineInfo.mOffset) == a && lineInfo.mLine != 0) {
            if (moduleId != lastModule || lineInfo.mFileId != lastFile)
                lastLine = 0;
            lastModule = moduleId;
            lastFile = lineInfo.mFileId;
            if (lineInfo.mLine != lastLine) {
                // The row carries the address of the instruction it precedes, but neither PC flag,
                // so only the instruction row is highlighted.
                LineInfo source{address, a, bank, false, false, false, true, {}};
                QVDebuggerSourceFileInfo fileInfo;
                const bool havePath = lookup->GetSourceFilePath(moduleId, lineInfo.mFileId, fileInfo);
                IQVSourceWindow* window = havePath ? QVImGuiFindSourceWindow(fileInfo.mSourcePath.c_str()) : nullptr;
                if (window) {
                    // Line records count from 1, ReadLine from 0.
                    KQStringW wide = window->ReadLine((int)lineInfo.mLine - 1);
                    if (!wide.empty() && wide.back() == L'\n')
                        wide.pop_back();
                    // A blank line leaves the row's text empty, so it falls through to the path
                    // and line form below, as does a file with no open source window.
                    if (!wide.empty()) {
                        const KQStringA u8 = KQTextWToU8(wide.c_str(), (int)wide.size());
                        source.mText.sprintf(";%4u  %s", (unsigned)lineInfo.mLine, u8.c_str());
                    }
                }
                if (source.mText.empty()) {
                    const KQStringA path =
                        window ? KQTextWToU8(window->GetPath(), -1)
                               : (havePath ? KQTextWToU8(QVSourcePaneHostPath(fileInfo.mSourcePath.c_str()).c_str(), -1)
                                           : KQStringA());
                    source.mText.sprintf(";[%s:%u]", path.c_str(), (unsigned)lineInfo.mLine);
                }
                mLines.push_back(std::move(source));
                lastLine = lineInfo.mLine;
            }
        }

        text.clear();
        // Fills the context's opcode bytes into text and returns where the next instruction
        // starts; that result is the only thing that moves the walk on.
        const uint16 next = QVDisassembleInsn(text, target, mode, context, false, false, true, mShowCodeBytes,
                                              mShowLabels, false, false, mShowLabelNamespaces, true, true)
                                .mNextPC;
        const int index = (int)mLines.size();
        const bool isPC = address == mPC;
        const bool isFramePC = address == mFramePC;
        if (isPC)
            pcLine = index;
        if (isFramePC)
            framePCLine = index;
        // Rows before the position come from the 24-byte lead-in, so this finds the first row at
        // or after what was asked for.
        if (firstVisible < 0 && a >= p)
            firstVisible = index;

        uint8 bits = breakMap ? breakMap[context.mOpcode[0]] : 0;
        // Bit 7 of the second byte stands for the PC in the 6809's register list. PULS with 0x80
        // or 0x86 therefore becomes a procedure break, while with 0x06 all its bits are cleared.
        if (bits & 0x10)
            bits = (context.mOpcode[1] & 0x80) ? 0x08 : 0;
        if (mShowCallPreviews && (bits & 0x07)) {
            // Pads short rows so the marks align: 30 characters get 20 spaces. A row of 50 or more
            // is not cut; the mark simply follows it.
            if (text.size() < kPreviewColumn)
                text.append(kPreviewColumn - text.size(), ' ');
            text += " ;[expand]";
        }
        mLines.push_back(LineInfo{address, a, bank, isPC, isFramePC, false, false, text});
        if (mShowProcedureBreaks && (bits & 0x08)) {
            KQStringA separator(";");
            separator.append(kPreviewColumn, '-');
            // Comes after the instruction that ends the procedure and has its address.
            mLines.push_back(LineInfo{address, a, bank, false, false, true, false, separator});
        }
        // Must follow the disassembly of this instruction, since its effect on the modes holds
        // only from the next one on.
        if (predict)
            QVDisassemblePredictContext(context, mode);
        // The address has 16 bits, so the walk stays in its bank and goes on at 0 after 0xFFFF.
        a = next;
    }
    // The frame's PC comes first, then the PC, and the first row at or after the position only if
    // neither is in the list.
    mScrollTarget = framePCLine >= 0 ? framePCLine : pcLine >= 0 ? pcLine : firstVisible;
}

void QVImGuiDisassemblyPaneImpl::RenderContextMenu(bool is816) {
    IQVDebugger* debugger = QVGetDebugger();
    if (!debugger)
        return;
    // The right click only sets a flag because it happens inside the row's PushID. Popup ids
    // depend on the id stack, so opening it here lets OpenPopup and BeginPopup agree on the id.
    if (mbOpenContextMenu) {
        ImGui::OpenPopup("DisasmCtx");
        mbOpenContextMenu = false;
    }
    if (!ImGui::BeginPopup("DisasmCtx"))
        return;
    QVDebugger& dbg = QVGetDebuggerObject();
    // The menu acts on the address stored at the click, not on a row index, so it still means the
    // same instruction if the list is rebuilt while the menu is open.
    if (ImGui::MenuItem("Go to Source"))
        QVImGuiConsoleShowSource(mContextAddress);
    ImGui::Separator();
    if (ImGui::MenuItem("Set Next Statement"))
        debugger->SetPC((uint16)mContextAddress);
    if (ImGui::MenuItem("Show Next Statement"))
        SetPosition(debugger->GetExtPC());
    ImGui::Separator();
    if (ImGui::MenuItem("Toggle Breakpoint"))
        dbg.ToggleBreakpoint(mContextAddress);
    ImGui::Separator();
    auto toggle = [](const char* label, QVDebuggerSettingView<bool>& view, bool enabled = true) {
        const bool value = view;
        if (ImGui::MenuItem(label, nullptr, value, enabled))
            view = !value;
    };
    toggle("Show Code Bytes", mShowCodeBytes);
    toggle("Show Labels", mShowLabels);
    // Greyed out while labels are off, as a namespace is only part of a label.
    toggle("Show Label Namespaces", mShowLabelNamespaces, mShowLabels);
    toggle("Show Procedure Breaks", mShowProcedureBreaks);
    toggle("Show Call Previews", mShowCallPreviews);
    toggle("Show Mixed Source/Disasm", mShowSourceInDisasm);
    if (is816 && ImGui::BeginMenu("65C816 Mode Handling")) {
        using Mode = QVDebugger816MXPredictionMode;
        auto radio = [this](const char* label, Mode mode) {
            if (ImGui::MenuItem(label, nullptr, (Mode)mMXPredictionMode == mode))
                mMXPredictionMode = mode;
        };
        radio("Auto M/X", Mode::kAuto);
        radio("Current M/X Context", Mode::kCurrentContext);
        ImGui::Separator();
        radio("M8, X8", Mode::kM8X8);
        radio("M8, X16", Mode::kM8X16);
        radio("M16, X8", Mode::kM16X8);
        radio("M16, X16", Mode::kM16X16);
        radio("Emulation", Mode::kEmulation);
        ImGui::Separator();
        toggle("Use DP Register State", mPredictD);
        ImGui::EndMenu();
    }
    ImGui::EndPopup();
}

void QVImGuiDisassemblyPaneImpl::HandleKeys() {
    // Called inside the scrolling child, so it is that child which must have the focus. Typing in
    // a text field keeps its keys.
    if (!ImGui::IsWindowFocused() || ImGui::GetIO().WantTextInput)
        return;
    // The keys come to the pane, not to the emulated machine, while it has the focus.
    ImGui::CaptureKeyboardFromApp(true);
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
        QVUIDebuggerFocusConsole();
        return;
    }
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_PageUp), true))
        SetPosition(QVDisasmPagePosition(mPosition, false));
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_PageDown), true))
        SetPosition(QVDisasmPagePosition(mPosition, true));
    // F9 has no ImGuiKey of its own in this ImGui: the back end's key index is SDL's scancode.
    constexpr int kKeyF9 = 66;
    // The page keys above only mark the list dirty, so the index still belongs to the rows just
    // drawn. Separator and source rows cannot be selected, so the address is an instruction's.
    if (mSelectedLine >= 0 && mSelectedLine < (int)mLines.size() && ImGui::IsKeyPressed(kKeyF9, true))
        if (QVGetDebugger())
            QVGetDebuggerObject().ToggleBreakpoint(mLines[(size_t)mSelectedLine].mAddress);
}

// EndPane is reached on each path, also when BeginPane returns false, and its result is the return
// value.
bool QVImGuiDisassemblyPaneImpl::Render() {
    using namespace disassemblypane;
    bool open = true;
    if (!BeginPane(open))
        return EndPane(open);
    IQVDebugger* debugger = QVGetDebugger();
    const bool running = mbStateValid && mLastState.mbRunning;

    ImGui::SetNextItemWidth(140);
    bool go = ImGui::InputText("##addr", mAddressText, sizeof mAddressText, ImGuiInputTextFlags_EnterReturnsTrue);
    QVUIDebuggerRecordItem("Disassembly address");
    ImGui::SameLine();
    go |= ImGui::Button("Go");
    if (go && debugger)
        NavigateToExpression(mAddressText);
    ImGui::SameLine();
    if (running) {
        if (ImGui::Button("Break") && debugger)
            debugger->Break();
    } else if (ImGui::Button("Show PC")) {
        SetPosition(mFramePC);
    }
    ImGui::Separator();

    // Comes after the address box and buttons, so their navigation shows in this same frame.
    if (mbDirty)
        RebuildView();
    if (mLines.empty()) {
        ImGui::TextDisabled(running ? "(running)" : "(no disassembly)");
        return EndPane(open);
    }

    ImGui::BeginChild("DisasmScroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    const float lineHeight = ImGui::GetTextLineHeightWithSpacing();
    const bool is816 = mLastState.mpDebugTarget &&
                       mLastState.mpDebugTarget->GetDisasmMode() == QVDebugDisasmMode::k65C816;
    // The clipper submits just the rows in view, which needs rows of equal height. Each entry is
    // one line of text, and the scroll sum below relies on the same thing.
    ImGuiListClipper clipper;
    clipper.Begin((int)mLines.size());
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const LineInfo& line = mLines[(size_t)i];
            if (line.mbIsSeparator) {
                ImGui::TextDisabled("%s", line.mText.c_str());
                continue;
            }
            if (line.mbIsSource) {
                ImGui::TextColored(ImVec4(0.4f, 0.7f, 0.4f, 1), "%s", line.mText.c_str());
                continue;
            }
            // The position is taken before the row's text is submitted, and the rectangles are
            // drawn first so that they lie behind it.
            const ImVec2 pos = ImGui::GetCursorScreenPos();
            ImDrawList* draw = ImGui::GetWindowDrawList();
            if (line.mbIsPC || line.mbIsFramePC)
                draw->AddRectFilled(pos, ImVec2(pos.x + ImGui::GetContentRegionAvail().x, pos.y + lineHeight),
                                    line.mbIsPC ? kPCLineColour : kFramePCLineColour);
            // Asked anew for each drawn row, so setting or clearing a breakpoint needs no rebuild.
            if (debugger && QVGetDebuggerObject().IsBreakpointAtPC(line.mAddress))
                draw->AddRectFilled(pos, ImVec2(pos.x + 8, pos.y + lineHeight), kBreakpointColour);
            if (line.mbIsPC)
                ImGui::TextColored(ImVec4(1, 1, 0, 1), ">");
            else if (line.mbIsFramePC)
                ImGui::TextColored(ImVec4(0, 1, 1, 1), ">");
            else
                ImGui::TextUnformatted(" ");
            ImGui::SameLine();
            // Two rows can have the same text, and without the row index their Selectables would
            // share one id.
            ImGui::PushID(i);
            if (ImGui::Selectable(line.mText.c_str(), i == mSelectedLine, ImGuiSelectableFlags_AllowItemOverlap))
                mSelectedLine = i;
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
                mSelectedLine = i;
                mContextAddress = line.mAddress;
                mbOpenContextMenu = true;
            }
            ImGui::PopID();
        }
    }
    if (mScrollTarget >= 0) {
        // Puts the target about 30% down the window, leaving earlier code in sight: row 20 at 17
        // pixels in a window 400 high gives 340 - 120 = 220. The target is then cleared, so the
        // user's own scrolling is not undone on each frame.
        ImGui::SetScrollY(lineHeight * (float)mScrollTarget - 0.3f * ImGui::GetWindowHeight());
        mScrollTarget = -1;
    }
    RenderContextMenu(is816);
    HandleKeys();
    if (ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel != 0)
        SetPosition(QVDisasmWheelPosition(mPosition, ImGui::GetIO().MouseWheel));
    ImGui::EndChild();
    return EndPane(open);
}

QVImGuiDebuggerPane* QVUIDebuggerCreateDisassemblyPane() { return new QVImGuiDisassemblyPaneImpl; }
