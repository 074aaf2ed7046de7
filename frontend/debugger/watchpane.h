// The watch panes ("Watch 1" to "Watch 4"): a table of debugger expressions and their values,
// evaluated again whenever the machine stops or the symbols change. The last row is always an
// empty one for typing a new expression; a row emptied and committed goes.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <debugger/expression.h>
#include <frontend/debugger/debuggerpane.h>

#include <memory>
#include <string>
#include <vector>

struct ImGuiInputTextCallbackData;

class QVImGuiWatchPane final : public QVImGuiDebuggerPane {
public:
    struct WatchEntry {
        std::string mExpr;
        std::unique_ptr<QVDebugExpNode> mpNode;  // null when empty or unparsable
        KQStringA mValue;
        bool mbChanged = false;

        // Parses the text; a parse error becomes the value text and leaves no expression.
        void SetExpr(const char* text);
        // Evaluates again; true when the value text changed.
        bool Update();
    };

    QVImGuiWatchPane(uint32 id, int index);
    ~QVImGuiWatchPane() override;
    bool Render() override;
    void OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) override;
    void OnDebuggerEvent(QVDebugEvent event) override;

    // Inserts a row above the entry row.
    void AddWatch(const char* expression);
    void UpdateAllWatches();
    const std::vector<WatchEntry>& GetEntries() const { return mEntries; }
    bool IsDirty() const { return mbDirty; }
    int GetEditRow() const { return mEditRow; }
    const char* GetEditBuffer() const { return mEditBuffer; }
    // What a double-click or F2 on a row does: its expression into the edit field, which takes
    // the keys on the next frame.
    void StartEdit(int row, const char* text);

private:
    void CommitEdit(int row);
    // Until the field of an edit begun by a letter takes the keys, what is typed is added to it.
    void TakeTypedCharacters();
    static int EditCallback(ImGuiInputTextCallbackData* data);

    int mWatchIndex;
    std::vector<WatchEntry> mEntries;
    bool mbDirty = true;
    int mEditRow = -1;
    char mEditBuffer[257] = {};
    bool mbFocusEdit = false;
    int mFocusRow = -1;
    int mGraceFrames = 0;
    int mDeleteRow = -1;
    // An edit begun by typing a letter goes on after it instead of selecting it, and keeps
    // what is typed before its field takes the keys.
    bool mbCursorToEnd = false;
};

QVImGuiDebuggerPane* QVUIDebuggerCreateWatchPane(int index);
// Adds the expression to "Watch 1" (made when missing) above its entry row and shows that pane
// with the focus.
void QVUIDebuggerAddToWatch(const char* expression);
