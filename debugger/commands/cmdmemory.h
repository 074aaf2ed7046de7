// The console's memory commands over the current debug target: the dumps and the compare
// ("c", "da", "di", "db", "dbi", "dbx", "dw", "dd", "df", "dy"), the changes ("e", "eb", "ew",
// "f", "fbx", "m") and the side-effect read "ib", and the copies between memory and files
// (".readmem", ".writemem"). Dumps read without side effects; consecutive addresses advance the
// offset within its 24-bit space.
#pragma once

#include <base/types.h>
#include <debugger/debugger.h>

void QVConsoleCmdCompare(QVDebuggerCmdParser& parser);
void QVConsoleCmdDumpATASCII(QVDebuggerCmdParser& parser);
void QVConsoleCmdDumpINTERNAL(QVDebuggerCmdParser& parser);
// "db" and "dbi": hex bytes with a text column, ATASCII or screen codes.
void QVConsoleCmdDumpBytes(QVDebuggerCmdParser& parser, bool internal);
void QVConsoleCmdDumpBytes(QVDebuggerCmdParser& parser);
void QVConsoleCmdDumpBytesInternal(QVDebuggerCmdParser& parser);
void QVConsoleCmdDumpByteExpressions(QVDebuggerCmdParser& parser);
void QVConsoleCmdDumpWords(QVDebuggerCmdParser& parser);
void QVConsoleCmdDumpDwords(QVDebuggerCmdParser& parser);
void QVConsoleCmdDumpFloats(QVDebuggerCmdParser& parser);
void QVConsoleCmdDumpBinary(QVDebuggerCmdParser& parser);

void QVConsoleCmdEnter(QVDebuggerCmdParser& parser);
void QVConsoleCmdEnterWords(QVDebuggerCmdParser& parser);
void QVConsoleCmdFill(QVDebuggerCmdParser& parser);
void QVConsoleCmdFillExp(QVDebuggerCmdParser& parser);
void QVConsoleCmdMove(QVDebuggerCmdParser& parser);
void QVConsoleCmdInputByte(QVDebuggerCmdParser& parser);

void QVConsoleCmdReadMem(QVDebuggerCmdParser& parser);
// The file is replaced whole: a write that fails keeps the old one.
void QVConsoleCmdWriteMem(QVDebuggerCmdParser& parser);

// Screen code to ATASCII: bits 5-6 pick what they are XORed with ($20, $60, $40, $00); bit 7
// passes.
inline uint8 QVInternalToATASCII(uint8 c) {
    static constexpr uint8 kTable[4] = {0x20, 0x60, 0x40, 0x00};
    return c ^ kTable[(c >> 5) & 3];
}
