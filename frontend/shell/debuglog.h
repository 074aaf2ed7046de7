// Capture of the log channels' output for the "Debug Log" window: every line goes into a bounded
// in-memory ring and is echoed to standard error, so that log output can be read and copied
// where no terminal is at hand. Lines of the online-play channel get a time stamp relative to
// the first such line.
#pragma once

#include <base/types.h>

#include <cstdarg>
#include <string>

class QVLogChannel;
struct QVUIState;

// The ring keeps at most this many bytes after an append; beyond it the front is cut so that
// at most kQVDebugLogKeepBytes remain, starting at a line boundary.
inline constexpr size_t kQVDebugLogCapacity = 262144;
inline constexpr size_t kQVDebugLogKeepBytes = 196608;

// Installs the debugger's log writer with the capture as its second output, and the echo to
// standard error. Lines logged before are not captured.
void QVDebugLogInstall();

// A finished line of the debugger's log writer (its tags and "name: " included) from the
// channel: into the ring without its line end, echoed once echoing is installed; online-play
// lines are stamped and always echoed.
void QVDebugLogCaptureLine(QVLogChannel* channel, const char* line);

// The writers themselves.
void QVDebugLogCaptureWrite(QVLogChannel* channel, const char* text);
void QVDebugLogCaptureWriteV(QVLogChannel* channel, const char* format, va_list args);

// Adds "[name] text\n" to the ring; a null name is written as "?", a null text as empty.
void QVDebugLogAppend(const char* channelName, const char* text);

// The window's text: a note on dropped lines, then the ring, or a placeholder when empty.
std::string QVDebugLogSnapshot();

// The ring's text and the number of lines dropped from its front so far.
void QVDebugLogGetRing(std::string& text, uint64& droppedLines);

// The millisecond clock of the online-play time stamps (SDL_GetTicks when null). For tests.
void QVDebugLogSetClock(uint32 (*clock)());
// Forgets the online-play time origin, empties the ring and its dropped-line count. For tests.
void QVDebugLogResetForTests();

// Draws the "Debug Log" window while state.showDebugLog is set.
void QVUIRenderDebugLogDialog(QVUIState& state);
