/*
 * Edits one breakpoint in a modal window, working on a single shared state. Showing resets that
 * state and fills it from the debugger, rendering lets the widgets change it in place, and
 * applying turns it back into a breakpoint or leaves an error text in it for the next draw. A
 * breakpoint has one command string, so the trace message is stored there as a leading .printf,
 * and the encoder and decoder must agree on that form.
 */
#include <frontend/debugger/breakpointdialog.h>

#include <base/exception.h>
#include <debugger/debuggercore.h>
#include <debugger/symbollookup.h>

#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <memory>

namespace breakpointdialog {

constexpr char kTitle[] = "Add/Edit Breakpoint";
QVBreakpointDialogState g_dialog;

// Cuts the text to size - 1 bytes and terminates it; the source needs no terminator. The size must
// be at least 1, since size - 1 would wrap at zero.
void Copy(char* to, size_t size, const char* from, size_t length) {
    const size_t n = length < size - 1 ? length : size - 1;
    memcpy(to, from, n);
    to[n] = 0;
}

template <size_t N>
void Copy(char (&to)[N], const std::string& from) {
    Copy(to, N, from.data(), from.size());
}

template <size_t N>
void SetError(QVBreakpointDialogState& d, const char (&text)[N]) {
    snprintf(d.mError, sizeof d.mError, "%s", text);
}

}  // namespace breakpointdialog

QVBreakpointDialogState& QVUIDebuggerGetBreakpointDialog() { return breakpointdialog::g_dialog; }

void QVUIDebuggerDecodeBreakpointCommand(const char* command, QVBreakpointDialogState& d) {
    using breakpointdialog::Copy;
    if (!command || !*command)
        return;
    const size_t length = strlen(command);
    // Written by this dialog: ".printf "..."" or, with quotes or backslashes in the message,
    // ".printf \"..."", whose backslashes escape the next character.
    const bool escaped = strncmp(command, ".printf \\\"", 10) == 0;
    if (!escaped && strncmp(command, ".printf \"", 9) != 0) {
        d.mbRunCommand = true;
        Copy(d.mCommand, sizeof d.mCommand, command, length);
        return;
    }
    const char* open = command + (escaped ? 10 : 9);
    const char* close = open;
    for (; *close; ++close) {
        // In the escaped form a backslash and the character after it are skipped as a pair, so a
        // quote the loop reaches is the closing one. In the plain form a quote right after a
        // backslash does not close.
        if (*close == '\\' && escaped && close[1]) {
            ++close;
            continue;
        }
        if (*close == '"' && (escaped || close == open || close[-1] != '\\'))
            break;
    }
    if (!*close) {
        d.mbRunCommand = true;
        Copy(d.mCommand, sizeof d.mCommand, command, length);
        return;
    }
    std::string message;
    // Undoes the encoding: 50%% becomes 50%, and \" becomes a bare quote. In the plain form a
    // backslash is dropped only before a quote, so C:\x stays as it is.
    for (const char* s = open; s < close; ++s) {
        if (s[0] == '%' && s + 1 < close && s[1] == '%') {
            message += '%';
            ++s;
        } else if (s[0] == '\\' && s + 1 < close && (escaped || s[1] == '"')) {
            message += s[1];
            ++s;
        } else {
            message += *s;
        }
    }
    Copy(d.mMessage, message);
    d.mbPrint = true;
    const char* rest = close + 1;
    while (*rest == ' ' || *rest == ';')
        ++rest;
    if (*rest) {
        d.mbRunCommand = true;
        Copy(d.mCommand, sizeof d.mCommand, rest, strlen(rest));
    }
}

// A quote or backslash anywhere switches the whole string to the escaped form: say "hi" becomes
// .printf \"say \"hi\"", while 50% becomes .printf "50%%". Characters outside 0x20 to 0x7E,
// including the bytes of non-ASCII UTF-8, give false and leave the output partly written.
bool QVUIDebuggerEncodeTraceMessage(const char* message, std::string& out) {
    const bool escaped = strpbrk(message, "\"\\") != nullptr;
    out = escaped ? ".printf \\\"" : ".printf \"";
    for (const char* s = message; *s; ++s) {
        const char c = *s;
        if ((unsigned char)c < 0x20 || (unsigned char)c > '~')
            return false;
        if (c == '%')
            out += "%%";
        else if (c == '"' || (c == '\\' && escaped))
            (out += '\\') += c;
        else
            out += c;
    }
    out += '"';
    return true;
}

// Only prepares the state; the window appears at the next render call. A negative id means a new
// breakpoint, and the default fields also stay when GetBreakpointInfo fails.
void QVUIDebuggerShowBreakpointDialog(int id) {
    using breakpointdialog::Copy;
    QVBreakpointDialogState& d = breakpointdialog::g_dialog;
    d = QVBreakpointDialogState();
    d.mbOpen = true;
    d.mbOpenPopup = true;
    d.mbFocusLocation = true;
    d.mBreakpointId = id;
    if (id < 0 || !QVGetDebugger())
        return;
    QVDebugger& debugger = QVGetDebuggerObject();
    QVDebuggerBreakpointInfo info;
    if (!debugger.GetBreakpointInfo((uint32)id, info))
        return;
    if (info.mbBreakOnInsn) {
        d.mKind = QVBreakpointDialogState::kAnyInsn;
    } else {
        d.mKind = info.mbBreakOnRead    ? QVBreakpointDialogState::kRead
                  : info.mbBreakOnWrite ? QVBreakpointDialogState::kWrite
                                        : QVBreakpointDialogState::kPC;
        // Pads to at least four digits: address 0x80 is shown as $0080, while 0x12345 keeps all
        // five.
        snprintf(d.mLocation, sizeof d.mLocation, "$%04X", info.mAddress);
    }
    if (QVDebugExpNode* condition = debugger.GetBreakpointCondition((uint32)id)) {
        KQStringA text;
        condition->ToString(text);
        d.mbConditionEnabled = true;
        Copy(d.mCondition, sizeof d.mCondition, text.c_str(), text.size());
    }
    d.mbStop = !info.mbContinueExecution;
    QVUIDebuggerDecodeBreakpointCommand(info.mpCommand, d);
}

// True means the breakpoint was set and the dialog closed. On false it stays open, with the reason
// in mError unless there is no debugger.
bool QVUIDebuggerApplyBreakpointDialog() {
    using breakpointdialog::SetError;
    QVBreakpointDialogState& d = breakpointdialog::g_dialog;
    if (!QVGetDebugger())
        return false;
    QVDebugger& debugger = QVGetDebuggerObject();
    d.mError[0] = 0;

    std::unique_ptr<QVDebugExpNode> condition;
    if (d.mbConditionEnabled && d.mCondition[0]) {
        try {
            condition.reset(QVDebuggerParseExpression(d.mCondition, QVGetDebuggerSymbolLookup(), debugger.GetExprOpts(),
                                                      nullptr));
        } catch (const KQException& e) {
            snprintf(d.mError, sizeof d.mError, "Unable to parse condition: %s", e.c_str());
        }
    } else if (d.mbConditionEnabled) {
        // A ticked but empty condition counts as none.
        d.mbConditionEnabled = false;
    }

    QVDebuggerBreakpointInfo info;
    info.mTargetIndex = debugger.GetTargetIndex();

    std::string command;
    if (d.mbRunCommand && d.mCommand[0])
        command = d.mCommand;
    // Skipped after a condition error so that the first message is not overwritten.
    if (!d.mError[0] && d.mbPrint && d.mMessage[0]) {
        std::string printf;
        if (!QVUIDebuggerEncodeTraceMessage(d.mMessage, printf)) {
            SetError(d, "The trace message contains an unsupported character.");
        } else {
            // The message goes first because the decoder recognises .printf only at the start.
            if (!command.empty())
                printf += "; " + command;
            command = printf;
        }
    }
    if (d.mError[0])
        return false;

    // The info borrows raw pointers from the locals condition and command, so both must stay alive
    // and unchanged until SetBreakpoint has returned.
    info.mpCondition = condition.get();
    info.mbContinueExecution = !d.mbStop;
    info.mpCommand = command.empty() ? nullptr : command.c_str();
    if (!d.mbStop && command.empty()) {
        SetError(d, "A non-stopping breakpoint must be used with a command or a trace message.");
    } else if (d.mKind == QVBreakpointDialogState::kAnyInsn) {
        if (!condition) {
            SetError(d, "A condition must be used with a condition-only breakpoint.");
        } else {
            info.mbBreakOnInsn = true;
            try {
                debugger.SetBreakpoint(d.mBreakpointId, info);
            } catch (const KQException& e) {
                snprintf(d.mError, sizeof d.mError, "%s", e.c_str());
            }
        }
    } else if (d.mLocation[0]) {
        try {
            info.mAddress = (uint32)debugger.EvaluateThrow(d.mLocation);
            info.mbBreakOnWrite = d.mKind == QVBreakpointDialogState::kWrite;
            info.mbBreakOnRead = d.mKind == QVBreakpointDialogState::kRead;
            info.mbBreakOnPC = d.mKind == QVBreakpointDialogState::kPC;
            debugger.SetBreakpoint(d.mBreakpointId, info);
        } catch (const KQException& e) {
            snprintf(d.mError, sizeof d.mError, "Unable to parse location: %s", e.c_str());
        }
    } else {
        SetError(d, "Please enter an address.");
    }
    if (d.mError[0])
        return false;
    d.mbOpen = false;
    return true;
}

// Draws one frame of the dialog; true only in the frame where OK set the breakpoint.
bool QVUIDebuggerRenderBreakpointDialog() {
    QVBreakpointDialogState& d = breakpointdialog::g_dialog;
    if (!d.mbOpen)
        return false;
    using breakpointdialog::kTitle;
    if (d.mbOpenPopup) {
        // Dear ImGui wants OpenPopup once, in the same ID scope as BeginPopupModal, so showing
        // leaves a flag and the call is made here.
        ImGui::OpenPopup(kTitle);
        d.mbOpenPopup = false;
    }
    ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kTitle, &d.mbOpen, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        // EndPopup belongs only to a begin that returned true. If the popup was closed by other
        // means, the state follows it.
        if (!ImGui::IsPopupOpen(kTitle))
            d.mbOpen = false;
        return false;
    }
    constexpr float kControls = 80, kFields = 90;
    auto field = [](const char* id, char* buffer, size_t size, bool enabled) {
        ImGui::Dummy(ImVec2(kFields, 0));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (!enabled)
            ImGui::BeginDisabled();
        ImGui::InputText(id, buffer, size);
        if (!enabled)
            ImGui::EndDisabled();
    };
    auto section = [] {
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
    };

    ImGui::TextUnformatted("Location");
    static const char* const kKinds[] = {"Break on PC address", "Break on CPU read from address",
                                         "Break on CPU write to address", "Break on any CPU instruction with condition"};
    // The index is stored as mKind, so the labels must keep the order of the kind values.
    for (int kind = 0; kind < 4; ++kind) {
        if (kind == 0)
            ImGui::SameLine(kControls);
        else
            ImGui::SetCursorPosX(kControls);
        ImGui::RadioButton(kKinds[kind], &d.mKind, kind);
    }
    ImGui::Dummy(ImVec2(0, 2));
    const bool location = d.mKind != QVBreakpointDialogState::kAnyInsn;
    ImGui::Dummy(ImVec2(kFields, 0));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Focus goes to the next widget, so this must stay ahead of the location input. The flag is
    // spent after one frame, even when the field is disabled.
    if (d.mbFocusLocation && location)
        ImGui::SetKeyboardFocusHere();
    d.mbFocusLocation = false;
    if (!location)
        ImGui::BeginDisabled();
    // The literal sizes passed here and to the other fields must not exceed the state's arrays.
    ImGui::InputText("##location", d.mLocation, 256);
    if (!location)
        ImGui::EndDisabled();

    section();
    ImGui::TextUnformatted("Condition");
    ImGui::SameLine(kControls);
    ImGui::Checkbox("Enable only on condition", &d.mbConditionEnabled);
    field("##condition", d.mCondition, 512, d.mbConditionEnabled);

    section();
    ImGui::TextUnformatted("Action");
    ImGui::SameLine(kControls);
    ImGui::Checkbox("Stop execution", &d.mbStop);
    ImGui::Dummy(ImVec2(kControls, 0));
    ImGui::SameLine();
    ImGui::Checkbox("Run a command when breakpoint is hit", &d.mbRunCommand);
    field("##command", d.mCommand, 512, d.mbRunCommand);
    ImGui::Dummy(ImVec2(kControls, 0));
    ImGui::SameLine();
    ImGui::Checkbox("Print a message", &d.mbPrint);
    field("##trace", d.mMessage, 512, d.mbPrint);

    if (d.mError[0]) {
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0.3f, 0.3f, 1));
        ImGui::TextWrapped("%s", d.mError);
        ImGui::PopStyleColor();
    }

    section();
    bool set = false;
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - 160 - ImGui::GetStyle().ItemSpacing.x);
    // Apply runs only on a click; when it fails, the popup stays open and the error shows in the
    // next frame.
    if (ImGui::Button("OK", ImVec2(80, 0)) && QVUIDebuggerApplyBreakpointDialog()) {
        set = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Cancelling leaves the debugger alone; the next opening discards the edits.
    if (ImGui::Button("Cancel", ImVec2(80, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        d.mbOpen = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    return set;
}
