// The debugger console as the CPU and its debugging aids write to it (interrupt trace messages,
// status lines, heat-map reports). The front end installs the output that feeds its console
// window, log file and trace logger; while none is installed, text goes nowhere. The beam
// position of tagged lines and the disassembler come from the simulator and the debugger, which
// install them here because the CPU cannot reach either.
#pragma once

#include <base/function.h>
#include <base/types.h>

class IQVLogTagSource;

// An empty function removes the output.
void QVConsoleSetOutput(kqfunction<void(const char* text)> output);

// Whether formatted text would reach anyone. The printf forms below format nothing while no
// output is installed or while the gate (when one is set) answers false; QVConsoleWrite is
// passed on whenever an output is installed. Null removes the gate.
void QVConsoleSetPrintfGate(bool (*gate)());

void QVConsoleWrite(const char* text);

// Formats into a 3,072-byte buffer; a text longer than 3,071 bytes or a formatting error is
// dropped whole.
void QVConsolePrintfImpl(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The machine position for QVConsoleTaggedPrintfImpl; null leaves the tag out.
void QVConsoleSetTagSource(IQVLogTagSource* source);

// As QVConsolePrintfImpl, prefixed with "(frame:scan line,cycle) " from the tag source; the
// prefix counts towards the buffer.
void QVConsoleTaggedPrintfImpl(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The debugger's one-instruction disassembler: prints the main CPU's instruction at bank:address
// to the console and ends the line. An empty function removes it.
void QVConsoleSetDisassembler(kqfunction<void(uint16 address, uint8 bank)> disassembler);

// Without a disassembler only the line break is written, so that a status line still ends.
void QVDisassembleInsn(uint16 address, uint8 bank);
