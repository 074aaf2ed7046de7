// The console's memory searches ("s", "sw", "sa", "si") and chip status dumps (".via", ".riot",
// ".fdc", ".ctc").
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <base/vector.h>
#include <debugger/debugger.h>
#include <debugger/inspect/chipdump.h>

// Takes the start address and the length, then the pattern through the builder, then the end
// marker; prints "Match found at: %s\n" for every matching start offset. An empty pattern
// throws "Search pattern is empty.".
void QVConsoleCmdSearchCommon(QVDebuggerCmdParser& parser,
                              const kqfunction<void(QVDebuggerCmdParser&, kqfastvector<uint8>&)>& buildPattern);

void QVConsoleCmdSearch(QVDebuggerCmdParser& parser);
void QVConsoleCmdSearchWord(QVDebuggerCmdParser& parser);
void QVConsoleCmdSearchATASCII(QVDebuggerCmdParser& parser);
void QVConsoleCmdSearchINTERNAL(QVDebuggerCmdParser& parser);

void QVConsoleCmdVIA(QVDebuggerCmdParser& parser);
void QVConsoleCmdRIOT(QVDebuggerCmdParser& parser);
void QVConsoleCmdFDC(QVDebuggerCmdParser& parser);
void QVConsoleCmdCTC(QVDebuggerCmdParser& parser);

// How the chip commands print the chip a device answers one of the chip ids with (kQVChipIID_*),
// in place of the built-in form: the VIA and the floppy disk controller print their own status; for a chip without one, an empty
// function (the start) prints only the device's name line.
void QVDebuggerSetChipDumpAdapter(uint32 id, QVChipDumpAdapter adapter);
