// What the debugger asks of the program around it: its console window, full screen, the
// user's break request for long commands, the debugger panes, source windows and file names.
// The front end installs its answers; without a host every question is answered as "closed",
// "none" or "cancelled" and every request does nothing.
#pragma once

#include <base/string.h>
#include <base/types.h>

// A file-name request: the receiver fills the path (empty: cancelled).
struct QVDebuggerRequestFileEvent {
    KQStringW mPath;
    bool mbSave = false;  // the file is to be written
};

// What the host knows of one of its UI commands (menu and key-binding actions).
struct QVDebuggerUICommandInfo {
    bool mbAvailable = true;  // its test function passes (or it has none)
    bool mbHasState = false;  // it reports an on/off state
    bool mbOn = false;        // that state, when it has one
};

// An open source window.
class IQVDebuggerSourceWindow {
public:
    // Shows and marks a line, counted from 0.
    virtual void ActivateLine(int line) = 0;

protected:
    ~IQVDebuggerSourceWindow() = default;
};

class IQVDebuggerHost {
public:
    virtual bool IsConsoleActive() = 0;
    // Opens the debugger's windows with the console.
    virtual void OpenConsole() = 0;
    virtual void SetFullscreen(bool fullscreen) = 0;
    // Reads and clears the user's break request.
    virtual bool CheckBreak() = 0;
    // Creates the pane with the id when missing and shows it.
    virtual void ActivatePane(uint32 id, bool focus, bool visible, uint32 parentId, int dockCode) = 0;
    // The window showing the file (opened or brought forward), or null when it cannot be opened.
    virtual IQVDebuggerSourceWindow* OpenSourceWindow(const wchar_t* path, bool activate) = 0;
    virtual void RequestFile(QVDebuggerRequestFileEvent& event) = 0;
    // Copies all later console output into the file as well (any log open before is closed);
    // throws when the file cannot be opened or the host keeps no log.
    virtual void OpenLogFile(const wchar_t* path);
    virtual void CloseLogFile() {}
    // The host's UI commands: false when no command has the name.
    virtual bool GetUICommand(const char* name, QVDebuggerUICommandInfo& info);
    // Runs the command with default options, skipping it while it is unavailable.
    virtual void ExecuteUICommand(const char*) {}
    // Boots the image later, through the host's deferred actions.
    virtual void BootImage(const wchar_t*) {}
    // Saves the next presented frame to the file; false when the host shows no frames.
    virtual bool SaveFrame(const wchar_t* path);
    // Asks the program to end with the exit status.
    virtual void Exit(int) {}

protected:
    ~IQVDebuggerHost() = default;
};

// Not owned; null removes it.
void QVSetDebuggerHost(IQVDebuggerHost* host);
IQVDebuggerHost* QVGetDebuggerHost();
