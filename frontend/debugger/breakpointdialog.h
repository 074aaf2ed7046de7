// The "Add/Edit Breakpoint" dialog: a modal popup that sets a new user breakpoint or replaces
// one, with its location, an optional condition and its actions (stop, run a command, print a
// message). A printed message is kept in the breakpoint's command as a ".printf" command, which
// the dialog takes apart again when editing. One dialog at a time; the breakpoints pane draws it.
#pragma once

#include <string>

struct QVBreakpointDialogState {
    enum : int { kPC = 0, kRead = 1, kWrite = 2, kAnyInsn = 3 };

    bool mbOpen = false;
    bool mbOpenPopup = false;
    bool mbFocusLocation = false;
    int mBreakpointId = -1;
    int mKind = kPC;
    char mLocation[256] = {};
    bool mbConditionEnabled = false;
    char mCondition[512] = {};
    bool mbStop = true;
    bool mbRunCommand = false;
    char mCommand[512] = {};
    bool mbPrint = false;
    char mMessage[512] = {};
    char mError[512] = {};
};

QVBreakpointDialogState& QVUIDebuggerGetBreakpointDialog();
// Opens the dialog on the breakpoint (-1: a new one), its fields read from the debugger.
void QVUIDebuggerShowBreakpointDialog(int id);
// Draws the dialog while it is open; true in the frame a breakpoint was set.
bool QVUIDebuggerRenderBreakpointDialog();
// What OK does: true when the breakpoint was set (the dialog closes), else the error text says
// why and nothing changed.
bool QVUIDebuggerApplyBreakpointDialog();

// The dialog's fields from a breakpoint command: a leading ".printf "..."" becomes the message,
// what follows it (after blanks and semicolons) the command.
void QVUIDebuggerDecodeBreakpointCommand(const char* command, QVBreakpointDialogState& state);
// The ".printf" command printing the message, or false when the message holds a character
// below a space or above "~". A message with a double quote or a backslash is written in the
// console's escaped quotes (\"..."), in which both stay part of the one argument.
bool QVUIDebuggerEncodeTraceMessage(const char* message, std::string& out);
