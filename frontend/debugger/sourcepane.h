// Source panes: one source file of the debugged program per pane, read once from disk, with line
// numbers, the PC and frame-PC lines, breakpoint markers and a context menu; code lines (known
// from the loaded symbols) toggle source breakpoints on a click. While a source pane has focus,
// steps go by source line. Panes are made on demand, one per path (compared exactly), with ids
// from kQVPaneId_SourceFirst up, and live until the debugger UI shuts down. The "Source Files"
// dialog lists every file the symbols know.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <core/debuggerhost.h>
#include <frontend/debugger/debuggerpane.h>

#include <map>
#include <vector>

class IQVSourceWindow : public IQVDebuggerSourceWindow {
public:
    virtual const wchar_t* GetPath() const = 0;
    virtual const wchar_t* GetPathAlias() const = 0;
    virtual const wchar_t* GetFullPath() const = 0;
    // Scrolls the line (from 0) into view once.
    virtual void FocusOnLine(int line) = 0;
    // Shows the pane, focuses it and scrolls to the line.
    void ActivateLine(int line) override = 0;
    // The line (from 0) with a line feed, or empty past the file.
    virtual KQStringW ReadLine(int line) const = 0;

protected:
    ~IQVSourceWindow() = default;
};

class QVImGuiSourcePaneImpl final : public QVImGuiDebuggerPane, public IQVSourceWindow {
public:
    QVImGuiSourcePaneImpl(uint32 id, const wchar_t* path);

    bool Render() override;
    void OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) override;
    void OnDebuggerEvent(QVDebugEvent event) override;

    const wchar_t* GetPath() const override { return mPath.c_str(); }
    const wchar_t* GetPathAlias() const override { return mPath.c_str(); }
    const wchar_t* GetFullPath() const override { return mPath.c_str(); }
    void FocusOnLine(int line) override;
    void ActivateLine(int line) override;
    KQStringW ReadLine(int line) const override;

    // Rebuilds the address-line maps from the symbols.
    void BindToSymbols();
    const std::map<uint32, int>& GetAddressToLine() const { return mAddressToLine; }
    const std::map<int, uint32>& GetLineToAddress() const { return mLineToAddress; }
    const std::vector<KQStringA>& GetLines() const { return mLines; }
    bool IsLoaded() const { return mbLoaded; }
    bool HasLoadError() const { return mbLoadError; }
    bool IsBound() const { return mbBound; }
    int GetPCLine() const { return mPCLine; }
    int GetFramePCLine() const { return mFramePCLine; }
    int GetFocusLine() const { return mFocusLine; }
    const char* GetPathU8() const { return mPathU8.c_str(); }
    void SetFocusLine(int line) { mFocusLine = line; }

private:
    void LoadFile();
    void RenderContextMenu();

    KQStringW mPath;
    KQStringA mPathU8;
    std::vector<KQStringA> mLines;
    bool mbLoaded = false;
    bool mbLoadError = false;
    uint32 mModuleId = 0;
    uint16 mFileId = 0;
    bool mbBound = false;
    std::map<uint32, int> mAddressToLine;
    std::map<int, uint32> mLineToAddress;
    int mPCLine = -1;
    int mFramePCLine = -1;
    int mFocusLine = -1;
    bool mbNeedsBinding = true;
    int mContextLine = -1;
    bool mbOpenContextMenu = false;
};

// The pane of the path (exact, case-sensitive), made and registered when missing; shown and
// focused either way.
IQVSourceWindow* QVImGuiOpenSourceWindow(const wchar_t* path);
// Null when no pane shows the path.
IQVSourceWindow* QVImGuiFindSourceWindow(const wchar_t* path);
QVImGuiSourcePaneImpl* QVImGuiFindSourcePane(const wchar_t* path);
// Opens the source of the address at its line; false when the address has no line or file.
bool QVImGuiConsoleShowSource(uint32 address);
// Forgets the panes and starts the ids again (the registry owns the panes).
void QVUIDebuggerClearSourceWindows();
// Steps by source line in the focused source pane; false when no source pane has focus (the
// caller then steps as usual).
bool QVUIDebuggerSourceStepInto();
bool QVUIDebuggerSourceStepOver();
void QVUIDebuggerShowSourceListDialog();
bool QVUIDebuggerIsSourceListDialogOpen();
// Once a frame while the debugger UI is open.
void QVUIDebuggerRenderSourceListDialog();

// The URLs of "Open In": "file://" and the path percent-encoded (RFC 8089: unreserved characters
// and '/' stay); empty when the path is empty, not absolute, or names no existing directory
// (directory form) or regular file.
KQStringA QVSourcePaneFileURL(const wchar_t* path, bool directory);
// The symbol stores keep file names with backslashes as separators; this system's are slashes.
// Source panes are keyed by this form.
KQStringW QVSourcePaneHostPath(const wchar_t* path);
// The address of a line record: its offset is relative to its module's base.
uint32 QVSourceLineAddress(uint32 moduleId, uint32 offset);
