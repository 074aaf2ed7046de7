/*
 * Draws the debugger console and joins two streams. Output comes through Write into a text shared
 * under a mutex and raises two flags; the next drawn Render copies it into mOutput, which ImGui
 * shows and the copy commands read. Input goes from the command line into the history and the
 * command queue. The command line is disabled while the debugger runs and asks for the keyboard
 * again when it stops.
 */
#include <frontend/debugger/consolepane.h>

#include <base/event.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/shell/consoleoutput.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <vector>

namespace consolepane {

// Kept outside the class, so the history outlives a closed pane.
std::vector<std::string> g_cmdHistory;
int g_cmdHistoryPos = -1;

class ConsolePane final : public QVImGuiDebuggerPane, public IQVUIDebuggerConsoleWindow {
public:
    ConsolePane();
    ~ConsolePane() override;
    bool Render() override;
    void Write(const char* text) override;
    void ShowEnd() override;

private:
    // Nothing to do here, as Render reads the prompt afresh for each frame it draws.
    void OnPromptChanged(IQVDebugger*, const char*) {}
    void OnRunStateChanged(IQVDebugger*, bool running) {
        mbRunning = running;
        if (!running)
            mbRefocusInput = true;
    }
    static int OutputCallback(ImGuiInputTextCallbackData* data);
    static int InputCallback(ImGuiInputTextCallbackData* data);
    void RenderContextMenu();

    char mInput[512] = {};
    bool mbRefocusInput = true;
    bool mbInitialFocus = true;
    bool mbRunning = false;
    int mScrollCountdown = 0;
    // The pane's own copy of the shared text, so that drawing and copying need no lock.
    std::string mOutput;
    // As ImGui reports them: the start is greater than the end after selecting backwards.
    int mSelStart = 0, mSelEnd = 0;
    KQDelegate mPromptDelegate, mRunStateDelegate;
};

ConsolePane* g_pConsolePane = nullptr;

ConsolePane::ConsolePane() : QVImGuiDebuggerPane(kQVPaneId_Console, "Console") {
    g_pConsolePane = this;
    QVConsoleSetWindow(this);
    if (IQVDebugger* debugger = QVGetDebugger()) {
        mPromptDelegate.Bind(this, &ConsolePane::OnPromptChanged);
        debugger->OnPromptChanged().Add(mPromptDelegate);
        mRunStateDelegate.Bind(this, &ConsolePane::OnRunStateChanged);
        debugger->OnRunStateChanged().Add(mRunStateDelegate);
        mbRunning = debugger->IsRunning();
    }
}

ConsolePane::~ConsolePane() {
    // The delegates are bound to this object, so they have to leave the debugger's lists before it
    // goes.
    if (IQVDebugger* debugger = QVGetDebugger()) {
        debugger->OnPromptChanged().Remove(mPromptDelegate);
        debugger->OnRunStateChanged().Remove(mRunStateDelegate);
    }
    if (g_pConsolePane == this) {
        g_pConsolePane = nullptr;
        QVConsoleSetWindow(nullptr);
    }
}

void ConsolePane::Write(const char* text) {
    QVConsoleText& t = QVConsoleGetText();
    {
        std::lock_guard lock(t.mMutex);
        t.mText += text;
    }
    // Raised once the text is in. Raised earlier, Render could clear the flag, copy the old text
    // and leave the new part unseen until another write.
    t.mbTextChanged = true;
    t.mbScrollToEnd = true;
}

void ConsolePane::ShowEnd() { QVConsoleGetText().mbScrollToEnd = true; }

int ConsolePane::OutputCallback(ImGuiInputTextCallbackData* data) {
    ConsolePane* pane = static_cast<ConsolePane*>(data->UserData);
    pane->mSelStart = data->SelectionStart;
    pane->mSelEnd = data->SelectionEnd;
    return 0;
}

int ConsolePane::InputCallback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackHistory) {
        const char* text = QVConsoleHistoryStep(g_cmdHistory, g_cmdHistoryPos, data->EventKey == ImGuiKey_UpArrow);
        if (text) {
            // While the field is active ImGui edits a buffer of its own, so the line is replaced
            // through the callback data and not through mInput. An empty string from the history
            // step clears the line.
            data->DeleteChars(0, data->BufTextLen);
            data->InsertChars(0, text);
        }
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true))
            QVUIDebuggerFocusDisplay();
    }
    return 0;
}

void ConsolePane::RenderContextMenu() {
    // Attaches to the last item submitted, so Render has to call this after the output box and
    // before it submits anything else.
    if (!ImGui::BeginPopupContextItem("ConsoleCtx"))
        return;
    const int len = (int)mOutput.size();
    // Orders the recorded selection and bounds it to the present text: 120 to 40 becomes 40 to
    // 120, or 40 to 100 when only 100 characters are left.
    const int a = std::clamp(std::min(mSelStart, mSelEnd), 0, len);
    const int b = std::clamp(std::max(mSelStart, mSelEnd), 0, len);
    if (ImGui::MenuItem("Copy", "Ctrl+C", false, mSelStart != mSelEnd) && b > a)
        SDL_SetClipboardText(mOutput.substr((size_t)a, (size_t)(b - a)).c_str());
    if (ImGui::MenuItem("Copy All") && !mOutput.empty())
        SDL_SetClipboardText(mOutput.c_str());
    if (ImGui::MenuItem("Clear All")) {
        QVConsoleText& t = QVConsoleGetText();
        // Both texts are emptied here because no change flag is raised; with the shared one alone
        // cleared, the old copy would stay on screen.
        std::lock_guard lock(t.mMutex);
        t.mText.clear();
        mOutput.clear();
    }
    ImGui::EndPopup();
}

bool ConsolePane::Render() {
    if (mbFocusRequested)
        mbRefocusInput = true;
    bool open = true;
    if (!BeginPane(open))
        return EndPane(open);

    QVConsoleText& t = QVConsoleGetText();
    // The flag is cleared before the copy, so a write that comes in afterwards raises it again and
    // is picked up by the next drawn frame.
    if (t.mbTextChanged.exchange(false)) {
        std::lock_guard lock(t.mMutex);
        mOutput = t.mText;
        mScrollCountdown = 3;
        // The copy shown keeps its length this frame; the next write brings the shorter text.
        QVConsoleTrimText(t.mText);
    }
    if (t.mbScrollToEnd.exchange(false))
        mScrollCountdown = 3;

    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = ImGui::GetContentRegionAvail().y - (style.ItemSpacing.y + ImGui::GetFrameHeightWithSpacing());
    ImGui::InputTextMultiline("##ConsoleOutput", mOutput.data(), mOutput.size() + 1, ImVec2(-FLT_MIN, height),
                              ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_CallbackAlways, OutputCallback, this);
    // The output box scrolls in a child window, found by the name ImGui builds from the parent,
    // the label and the id. ImGui works out ScrollMax from content measured a frame earlier, so
    // new text needs more than one frame before the end can be reached.
    if (mScrollCountdown > 0) {
        char name[256];
        snprintf(name, sizeof name, "%s/##ConsoleOutput_%08X", ImGui::GetCurrentWindow()->Name,
                 ImGui::GetID("##ConsoleOutput"));
        if (ImGuiWindow* child = ImGui::FindWindowByName(name))
            if (child->ScrollMax.y > 0)
                ImGui::SetScrollY(child, child->ScrollMax.y);
        --mScrollCountdown;
    }
    RenderContextMenu();
    ImGui::Separator();

    IQVDebugger* debugger = QVGetDebugger();
    ImGui::Text("%s>", debugger ? debugger->GetPrompt() : "Quelvan");
    ImGui::SameLine();
    // One copy for the whole frame: BeginDisabled and EndDisabled have to pair up even if the run
    // state changes between them.
    const bool running = mbRunning;
    if (running)
        ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::InputText("##input", mInput, sizeof mInput,
                         ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackHistory |
                             ImGuiInputTextFlags_CallbackAlways,
                         InputCallback, this)) {
        // An empty line is queued like any other but kept out of the history.
        if (mInput[0])
            g_cmdHistory.emplace_back(mInput);
        g_cmdHistoryPos = -1;
        if (debugger)
            QVConsoleQueueCommand(mInput);
        mInput[0] = 0;
        mbRefocusInput = true;
    }
    // Asked while the input field is still the last item.
    const bool inputActive = ImGui::IsItemActive();
    if (running)
        ImGui::EndDisabled();
    if (mbRefocusInput || mbInitialFocus) {
        // Asked again until the field has the keys: another window taking the focus in the
        // meantime drops a request.
        if (!running) {
            // While the debugger runs, the field is disabled and the request stays pending until
            // the stop. The -1 aims at the item just submitted, the command line.
            if (inputActive)
                mbRefocusInput = false;
            else
                ImGui::SetKeyboardFocusHere(-1);
        }
        mbInitialFocus = false;
    }
    return EndPane(open);
}

}  // namespace consolepane

QVImGuiDebuggerPane* QVUIDebuggerCreateConsolePane() {
    if (consolepane::g_pConsolePane)
        return nullptr;
    return new consolepane::ConsolePane;
}

// With 300000 bytes the search starts at 168928; a line feed at 169000 leaves the 130999 bytes
// after it, so the text begins with a whole line. A line feed that is the very last byte does not
// count, as cutting there would leave nothing.
void QVConsoleTrimText(std::string& text) {
    if (text.size() <= kQVConsoleTrimBytes)
        return;
    const size_t from = text.size() - kQVConsoleKeepBytes;
    const size_t lf = text.find('\n', from);
    if (lf != std::string::npos && lf + 1 < text.size())
        text.erase(0, lf + 1);
}

// With three lines, Up from -1 goes to positions 2, 1 and 0, then answers null. Down from 2 runs
// past the end, so browsing stops at -1 with an empty line. The pointer refers into the history
// and is to be used before the vector changes.
const char* QVConsoleHistoryStep(const std::vector<std::string>& history, int& position, bool up) {
    if (up) {
        if (position < 0) {
            if (history.empty())
                return nullptr;
            position = (int)history.size() - 1;
        } else if (position > 0) {
            --position;
        } else {
            return nullptr;
        }
        return history[(size_t)position].c_str();
    }
    if (position < 0)
        return nullptr;
    if (++position >= (int)history.size()) {
        position = -1;
        return "";
    }
    return history[(size_t)position].c_str();
}
