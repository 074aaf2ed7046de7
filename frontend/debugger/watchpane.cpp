/*
 * Keeps a table of debugger expressions, parses each once when its text is set, and evaluates the
 * parsed form again when the pane is dirty. Debugger callbacks only set the dirty flag; Render
 * does the evaluation, applies a pending row deletion, then draws the table and handles the keys.
 * One row at a time can be edited in a shared buffer, and its text reaches the entry only on
 * commit. The last entry is an empty input row, which the index arithmetic relies on.
 */
#include <frontend/debugger/watchpane.h>

#include <base/exception.h>
#include <debugger/debuggercore.h>
#include <debugger/symbollookup.h>
#include <frontend/ui/uiwidgets.h>

#include <SDL.h>
#include <imgui.h>

#include <cfloat>
#include <cstring>

// Old node and value go first, so empty text or a missing debugger leaves an entry with text
// alone. If the parser throws, the node stays null; Update then returns early and the error text
// remains visible.
void QVImGuiWatchPane::WatchEntry::SetExpr(const char* text) {
    mExpr = text;
    mpNode.reset();
    mValue.clear();
    mbChanged = false;
    if (!*text || !QVGetDebugger())
        return;
    QVDebugger& debugger = QVGetDebuggerObject();
    try {
        mpNode.reset(QVDebuggerParseExpression(text, QVGetDebuggerSymbolLookup(), debugger.GetExprOpts(), nullptr));
    } catch (const KQException& e) {
        mValue.sprintf("<Evaluation error: %s>", e.c_str());
    }
}

bool QVImGuiWatchPane::WatchEntry::Update() {
    if (!mpNode || !QVGetDebugger())
        return false;
    sint32 result = 0;
    KQStringA value;
    // Decimal and hex come from the same 32 bits: 255 gives "255 ($00ff)" and -1 gives "-1
    // ($ffffffff)". A failed evaluation is a value text too, so going from a number to failure
    // counts as a change.
    if (mpNode->Evaluate(result, QVGetDebuggerObject().GetEvalContext()))
        value.sprintf("%d ($%04x)", (int)result, (uint32)result);
    else
        value = "<Unable to evaluate>";
    if (value == mValue)
        return false;
    mValue = value;
    mbChanged = true;
    return true;
}

QVImGuiWatchPane::QVImGuiWatchPane(uint32 id, int index) : QVImGuiDebuggerPane(id, "Watch"), mWatchIndex(index) {
    mTitle.sprintf("Watch %d", index + 1);
    // The input row exists from the start, so size() - 1 is a valid row.
    mEntries.emplace_back();
}

QVImGuiWatchPane::~QVImGuiWatchPane() = default;

void QVImGuiWatchPane::OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) {
    QVImGuiDebuggerPane::OnDebuggerSystemStateUpdate(state);
    // Values are refreshed only for a stopped machine; while it runs the table keeps the last
    // ones.
    if (!state.mbRunning)
        mbDirty = true;
}

void QVImGuiWatchPane::OnDebuggerEvent(QVDebugEvent event) {
    if (event == kQVDebugEvent_SymbolsChanged)
        mbDirty = true;
}

void QVImGuiWatchPane::AddWatch(const char* expression) {
    WatchEntry entry;
    entry.SetExpr(expression);
    entry.Update();
    // The new row takes the input row's index and pushes it down: with 3 entries it goes in at 2,
    // with only the input row at 0.
    const size_t at = mEntries.size() < 2 ? 0 : mEntries.size() - 1;
    mEntries.insert(mEntries.begin() + (ptrdiff_t)at, std::move(entry));
    // The rows from the insertion on moved down by one.
    if (mEditRow >= (int)at)
        ++mEditRow;
}

void QVImGuiWatchPane::UpdateAllWatches() {
    mbDirty = false;
    // Writing the bound as i + 1 leaves out the input row and avoids unsigned wraparound on an
    // empty list.
    for (size_t i = 0; i + 1 < mEntries.size(); ++i)
        mEntries[i].Update();
}

// ImGui calls this only while the field is active, so clearing the flag here marks the moment the
// field takes keys itself. It also undoes the select-all, which would let the next key replace the
// first letter.
int QVImGuiWatchPane::EditCallback(ImGuiInputTextCallbackData* data) {
    auto* pane = static_cast<QVImGuiWatchPane*>(data->UserData);
    // The letter that began the edit stays: the next keys go after it.
    data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
    pane->mbCursorToEnd = false;
    return 0;
}

void QVImGuiWatchPane::TakeTypedCharacters() {
    ImVector<ImWchar>& queue = ImGui::GetIO().InputQueueCharacters;
    size_t length = strlen(mEditBuffer);
    // Only printable ASCII is kept, up to 255 characters plus the terminator, which matches the
    // 256 given to InputText.
    for (ImWchar c : queue)
        if (c >= 0x20 && c <= 0x7E && length < 255)
            mEditBuffer[length++] = (char)c;
    mEditBuffer[length] = 0;
    // Emptying the queue keeps InputText from inserting the same characters a second time.
    queue.resize(0);
}

// The text is copied, so the entry keeps its old expression until CommitEdit. Focus is only
// requested here; Render passes it on when it reaches the row.
void QVImGuiWatchPane::StartEdit(int row, const char* text) {
    mbCursorToEnd = false;
    mEditRow = row;
    snprintf(mEditBuffer, sizeof mEditBuffer, "%s", text);
    mbFocusEdit = true;
    mFocusRow = row;
}

void QVImGuiWatchPane::CommitEdit(int row) {
    // Taken before the append below, which would change which row is last.
    const bool last = row == (int)mEntries.size() - 1;
    if (mEditBuffer[0]) {
        mEntries[(size_t)row].SetExpr(mEditBuffer);
        mEntries[(size_t)row].Update();
        if (last)
            mEntries.emplace_back();
    } else if (!last) {
        // Erasing now would shift the rows under Render's loop, so the index waits for the next
        // frame.
        mDeleteRow = row;
    }
    mEditRow = -1;
}

bool QVImGuiWatchPane::Render() {
    bool open = true;
    if (!BeginPane(open, 0, 350, 250))
        return EndPane(open);
    if (mbDirty)
        UpdateAllWatches();
    // The upper bound protects the input row. An edit further down follows its entry: editing row
    // 3 while row 1 goes continues at row 2.
    if (mDeleteRow >= 0 && mDeleteRow < (int)mEntries.size() - 1) {
        mEntries.erase(mEntries.begin() + mDeleteRow);
        if (mEditRow == mDeleteRow)
            mEditRow = -1;
        else if (mEditRow > mDeleteRow)
            --mEditRow;
    }
    mDeleteRow = -1;

    if (BeginPaneTable("WatchTable", 2)) {
        ImGui::TableSetupColumn("Expression", ImGuiTableColumnFlags_WidthStretch, 0.5f);
        ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch, 0.5f);
        ImGui::TableHeadersRow();
        // The size is read on each pass because a commit in the input row appends a new one, which
        // is then drawn in the same frame.
        for (int row = 0; row < (int)mEntries.size(); ++row) {
            ImGui::TableNextRow();
            // The widget labels are the same in all rows; the pushed row number keeps their ImGui
            // ids apart.
            ImGui::PushID(row);
            ImGui::TableSetColumnIndex(0);
            const bool last = row == (int)mEntries.size() - 1;
            if (row == mEditRow) {
                ImGui::SetNextItemWidth(-FLT_MIN);
                if (mbCursorToEnd)
                    TakeTypedCharacters();
                if (mbFocusEdit && mFocusRow == row) {
                    ImGui::SetKeyboardFocusHere();
                    mbFocusEdit = false;
                    mFocusRow = -1;
                    // Requested focus reaches the field a frame later. The counter goes 2, 1, 0
                    // over two frames before loss of focus may count as a commit; without it the
                    // edit would end at once.
                    mGraceFrames = 2;
                }
                const bool enter = ImGui::InputText(
                    "##edit", mEditBuffer, 256,
                    ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll |
                        (mbCursorToEnd ? ImGuiInputTextFlags_CallbackAlways : 0),
                    EditCallback, this);
                bool commit = enter;
                if (!enter) {
                    if (mGraceFrames > 0)
                        --mGraceFrames;
                    else if (!ImGui::IsItemActive() && !ImGui::IsItemFocused())
                        commit = true;
                }
                if (commit)
                    CommitEdit(row);
                else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
                    mEditRow = -1;
            } else {
                ImGui::Selectable("##sel", false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap);
                if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                    StartEdit(row, mEntries[(size_t)row].mExpr.c_str());
                else if (ImGui::IsItemFocused() && QVUIIsScancodePressed(SDL_SCANCODE_F2))
                    StartEdit(row, mEntries[(size_t)row].mExpr.c_str());
                else if (ImGui::IsItemFocused() && !last && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete)))
                    mDeleteRow = row;
                ImGui::SameLine();
                if (last)
                    ImGui::TextDisabled("%s", "");
                else if (mEntries[(size_t)row].mExpr.empty())
                    ImGui::TextUnformatted("(empty)");
                else
                    ImGui::TextUnformatted(mEntries[(size_t)row].mExpr.c_str());
            }
            ImGui::TableSetColumnIndex(1);
            if (row < (int)mEntries.size() && !mEntries[(size_t)row].mValue.empty())
                ImGui::TextUnformatted(mEntries[(size_t)row].mValue.c_str());
            ImGui::PopID();
        }
        // Typing starts an edit only when no row is being edited and no other text field wants the
        // keys.
        if (mEditRow < 0 && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !ImGui::GetIO().WantTextInput) {
            for (int sc = SDL_SCANCODE_A; sc <= SDL_SCANCODE_Z; ++sc) {
                if (!QVUIIsScancodePressed(sc))
                    continue;
                const char letter[2] = {(char)((ImGui::GetIO().KeyShift ? 'A' : 'a') + (sc - SDL_SCANCODE_A)), 0};
                // The characters typed with it, when the platform gave them, are the text: the
                // letter of the keyboard's layout, and the keys typed faster than the field
                // takes the keys.
                StartEdit((int)mEntries.size() - 1, "");
                TakeTypedCharacters();
                // With no characters queued, the scancode supplies the letter: the third one gives
                // 'c', or 'C' with Shift.
                if (!mEditBuffer[0])
                    snprintf(mEditBuffer, sizeof mEditBuffer, "%s", letter);
                // Has to follow StartEdit, which clears this flag.
                mbCursorToEnd = true;
                break;
            }
        }
        ImGui::EndTable();
    }
    HandleEscapeToConsole();
    return EndPane(open);
}

QVImGuiDebuggerPane* QVUIDebuggerCreateWatchPane(int index) {
    return new QVImGuiWatchPane(kQVPaneId_Watch1 + (uint32)index, index);
}

void QVUIDebuggerAddToWatch(const char* expression) {
    // The pane must exist before it is looked up by id.
    QVUIDebuggerEnsureWatchPane(0);
    if (auto* pane = dynamic_cast<QVImGuiWatchPane*>(QVUIDebuggerGetPane(kQVPaneId_Watch1)))
        pane->AddWatch(expression);
    QVActivateUIPane(kQVPaneId_Watch1, true, true, 0, 0);
}
