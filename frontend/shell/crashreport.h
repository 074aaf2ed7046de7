// The crash report: a fatal failure appends a short block to "last_crash.txt" in the settings
// folder; the next start reads it back, sets the file aside as "last_crash.txt.seen" so that it
// is shown once, and opens the "Crash report" window with the text.
#pragma once

#include <string>

// Appends one block (time, phase, message; null written as "?"). File errors are silent.
void QVCrashReportWrite(const char* phase, const char* message);

// Reads at most 262,144 bytes of the previous run's report, moves the file to the seen name and
// opens the viewer when the text is not empty.
void QVCrashReportLoadPrevious();

// Adds a block for the running session to the viewer's text and opens the viewer.
void QVCrashReportShowNow(const char* phase, const char* message);

// Draws the viewer while it is open and has text.
void QVCrashReportRender();

bool QVCrashReportIsViewerOpen();
const std::string& QVCrashReportGetText();

// Forgets the cached paths, the text and the viewer state. For tests.
void QVCrashReportResetForTests();
