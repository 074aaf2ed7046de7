// The console commands that the directives of a symbol file become, and the splitting of a
// breakpoint's command text into console lines. Directive texts come from files shipped beside
// programs: whatever they hold, a command built here is exactly one console line.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>

// A trace directive: a backquote (no alias applies), ".printf " and every argument followed by
// a space. A quoted argument, and one holding a semicolon or a double quote, is written quoted
// with escapes.
KQStringA QVDebuggerMakeTraceCommand(const char* arguments);

// An assert directive's message: ".printf" of "Assert failed at $XXXX (file:line): " or
// "Assert failed at $XXXX: " (fileName null or empty) and the expression text, quoted with
// escapes; control bytes of the expression are dropped.
KQStringA QVDebuggerMakeAssertCommand(uint32 address, const char* fileName, uint32 line, const char* expression);

// Splits at semicolons outside double-quoted text (a double quote opens a section that ends at
// the next one; a backslash and a double quote open one in which a backslash escapes the next
// byte). Leading blanks of each command are skipped and empty commands dropped; appends to out.
void QVDebuggerSplitCommands(const char* text, kqvector<KQStringA>& out);
