// Importing a CPU trace log written by the monitor of the Atari800 emulator as a trace: each line
// of one of its two layouts (registers with the opcode bytes, or a disassembly with registers)
// becomes a CPU history record, fed through the CPU trace processor, with a frame time line and
// the serial bus traffic that the program made by hand (the command line through PBCTL, bytes
// stored to SEROUT and loaded from SERIN).
//
// The log is outside text: a line is read by column, never past its end, and only as far as the
// longest layout reaches; lines that match no layout are skipped. Reading allocates fixed
// buffers only; the trace grows with the instructions imported.
#pragma once

#include <base/stream.h>
#include <trace/tracecollection.h>

// With one reference. A file that cannot be opened raises the file's KQException.
QVTraceCollection* QVLoadTraceFromAtari800(const wchar_t* path);
QVTraceCollection* QVLoadTraceFromAtari800(IKQStream& stream);
