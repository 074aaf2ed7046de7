// The console pane: everything written to the debugger console in a selectable, scrolling text
// area, and under it the prompt and the command line, whose lines are queued as debugger
// commands. The console's sink writes into it while it exists.
#pragma once

#include <frontend/debugger/debuggerpane.h>

#include <string>
#include <vector>

class QVImGuiDebuggerPane;

QVImGuiDebuggerPane* QVUIDebuggerCreateConsolePane();
// The shared console text is trimmed once longer than this to after the first line feed of its
// last kQVConsoleKeepBytes bytes (left alone when they hold none).
inline constexpr size_t kQVConsoleTrimBytes = 262144;
inline constexpr size_t kQVConsoleKeepBytes = 131072;
void QVConsoleTrimText(std::string& text);
// The command line's history browsing: position -1 when not browsing. Up and Down move it; the
// answer is the text the line then shows, or null when the line stays as it is.
const char* QVConsoleHistoryStep(const std::vector<std::string>& history, int& position, bool up);
