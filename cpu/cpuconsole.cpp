/*
 * Sends console text and disassembly requests to callbacks held in file-level globals, which the
 * setters replace without a lock. Formatted text passes the gate check, is built in a stack buffer
 * and reaches the output as one string.
 */
#include <cpu/cpuconsole.h>

#include <base/format.h>
#include <core/consolelog.h>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace {
kqfunction<void(const char*)> g_consoleOutput;
kqfunction<void(uint16, uint8)> g_disassembler;
IQVLogTagSource* g_pTagSource = nullptr;
bool (*g_pPrintfGate)() = nullptr;

bool ConsoleWouldPrint() {
    return g_consoleOutput && (!g_pPrintfGate || g_pPrintfGate());
}

// Callers must have passed ConsoleWouldPrint, since the output is called unchecked. A length equal
// to the remaining room is dropped too, because the terminator needs a byte.
void PrintV(size_t prefixLength, char (&buf)[3072], const char* format, va_list ap) {
    const int len = KQFormatV(buf + prefixLength, sizeof buf - prefixLength, format, ap);
    if (len >= 0 && (size_t)len < sizeof buf - prefixLength)
        g_consoleOutput(buf);
}
}  // namespace

void QVConsoleSetOutput(kqfunction<void(const char*)> output) {
    g_consoleOutput = std::move(output);
}

void QVConsoleSetPrintfGate(bool (*gate)()) {
    g_pPrintfGate = gate;
}

void QVConsoleWrite(const char* text) {
    if (g_consoleOutput)
        g_consoleOutput(text);
}

void QVConsolePrintfImpl(const char* format, ...) {
    if (!ConsoleWouldPrint())
        return;

    char buf[3072];
    va_list ap;
    va_start(ap, format);
    PrintV(0, buf, format, ap);
    va_end(ap);
}

void QVConsoleSetTagSource(IQVLogTagSource* source) {
    g_pTagSource = source;
}

void QVConsoleTaggedPrintfImpl(const char* format, ...) {
    if (!ConsoleWouldPrint())
        return;

    char buf[3072];
    int prefix = 0;
    if (g_pTagSource) {
        sint32 frame = 0, y = 0, x = 0;
        g_pTagSource->GetBeamPosition(frame, y, x);
        prefix = snprintf(buf, sizeof buf, "(%3d:%3d,%3d) ", frame, y, x);
        if (prefix < 0 || (size_t)prefix >= sizeof buf)
            return;
    }

    va_list ap;
    va_start(ap, format);
    PrintV((size_t)prefix, buf, format, ap);
    va_end(ap);
}

void QVConsoleSetDisassembler(kqfunction<void(uint16, uint8)> disassembler) {
    g_disassembler = std::move(disassembler);
}

void QVDisassembleInsn(uint16 address, uint8 bank) {
    // The fallback line break goes out even while the printf gate is closed.
    if (g_disassembler)
        g_disassembler(address, bank);
    else
        QVConsoleWrite("\n");
}
