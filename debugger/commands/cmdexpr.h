// What console commands share: expressions as they read them (parse errors and refused
// evaluations become the console's messages), memory reads and the user's break
// request.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <debugger/expression.h>

#include <memory>

// A word without its quotes: a leading double quote goes, and a closing one when text follows
// the opening one. Other words are kept as they are.
KQStringA QVDebuggerStripQuotes(const char* word);

// Parses with the debugger's symbol lookup; immediateContext lets "@(...)" see the current
// target. Throws "Unable to parse expression '%s': %s\n".
std::unique_ptr<QVDebugExpNode> QVDebuggerCmdParseExpr(const char* text, const QVDebuggerExprParseOpts& opts,
                                                       bool immediateContext);
// Parses and evaluates in the current target's context; also throws "Cannot evaluate '%s' in
// this context.".
sint32 QVDebuggerCmdEvalExpr(const char* text, const QVDebuggerExprParseOpts& opts, bool immediateContext);

// The address k bytes on: the offset advances modulo $1000000 within the address's space.
inline uint32 QVDebuggerCmdAdvance(uint32 address, uint32 k) {
    return (address & 0xF0000000) | ((address + k) & 0xFFFFFF);
}

// One byte of the global debug address space (the space in the top four bits, the offset in the
// low 24): the debugger's simulator answers unless a reader is installed; 0 without either.
uint8 QVDebuggerCmdReadGlobalByte(uint32 address);
// Null gives the reading back to the simulator.
void QVDebuggerCmdSetGlobalReader(uint8 (*reader)(uint32 address));

// Reads and clears the user's request to stop a long command; false without a front end.
bool QVDebuggerCmdCheckBreak();

class QVSimulator;
// The debugger's machine; throws "No machine is running." without one.
QVSimulator& QVDebuggerCmdSimulator();
