// The console's shared text services: the line sink that status dumps write to, the formatted
// output of ".printf" and ".sprintf" (which tracepoints use too), and the commands that only put
// text on the console: ".echo", ".error" and "?".
#pragma once

#include <base/string.h>
#include <core/consoleoutput.h>
#include <debugger/debugger.h>

// Writes each line, with a newline, to the console.
class QVDebuggerConsoleOutput final : public QVConsoleOutput {
public:
    void WriteLine(const char* line) override;

private:
    KQStringA mBuffer;
};

// The format (first word: quoted, "@ts" or plain) applied to the argument expressions after it;
// errors are written into the text where they happen and end it. Words left over are ignored.
KQStringA QVConsoleCmdPrintfCore(QVDebuggerCmdParser& parser);

void QVConsoleCmdPrintf(QVDebuggerCmdParser& parser);
// The formatted text replaces the temporary string ("@ts").
void QVConsoleCmdSprintf(QVDebuggerCmdParser& parser);
void QVConsoleCmdEcho(QVDebuggerCmdParser& parser);
// The meanings of an error code of the machine's programs.
void QVConsoleCmdError(QVDebuggerCmdParser& parser);
// "?": the rest of the line as an expression and its value; null when nothing follows.
void QVConsoleCmdEval(const char* text);
