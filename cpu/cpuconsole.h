// The debugger console as the CPU and its debugging aids write to it (interrupt trace messages,
// heat-map reports). The front end installs the output that feeds its console window, log file
// and trace logger; while none is installed, text goes nowhere.
#pragma once

#include <base/function.h>

// An empty function removes the output.
void QVConsoleSetOutput(kqfunction<void(const char* text)> output);

void QVConsoleWrite(const char* text);

// Formats into a 3,072-byte buffer; a text longer than 3,071 bytes or a formatting error is
// dropped whole.
void QVConsolePrintfImpl(const char* format, ...) __attribute__((format(printf, 1, 2)));
