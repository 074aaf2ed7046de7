// The console commands of watches, symbols and modules: the watch slots (wb, ww, wx, wc, wl),
// the user's own symbols (ya, yc, yd, yr, yw), the module list and the nearest symbol (lm, ln),
// symbol files (.loadsym, .unloadsym, .loadksym, .reload), SpartaDOS X's symbol table in memory
// (.sdx_loadsyms), the symbol search (x) and executable images copied into memory (.loadobj).
#pragma once

#include <debugger/debugger.h>

void QVConsoleCmdWatchByte(QVDebuggerCmdParser& parser);
void QVConsoleCmdWatchWord(QVDebuggerCmdParser& parser);
void QVConsoleCmdWatchExpr(QVDebuggerCmdParser& parser);
void QVConsoleCmdWatchClear(QVDebuggerCmdParser& parser);
void QVConsoleCmdWatchList(QVDebuggerCmdParser& parser);

void QVConsoleCmdSymbolAdd(QVDebuggerCmdParser& parser);
void QVConsoleCmdSymbolClear(QVDebuggerCmdParser& parser);
void QVConsoleCmdSymbolRemove(QVDebuggerCmdParser& parser);
void QVConsoleCmdSymbolRead(QVDebuggerCmdParser& parser);
void QVConsoleCmdSymbolWrite(QVDebuggerCmdParser& parser);

void QVConsoleCmdListModules(QVDebuggerCmdParser& parser);
void QVConsoleCmdListNearestSymbol(QVDebuggerCmdParser& parser);
void QVConsoleCmdLoadSymbols(QVDebuggerCmdParser& parser);
void QVConsoleCmdUnloadSymbols(QVDebuggerCmdParser& parser);
// The kernel's listing as the module "Kernel" of the main CPU over $D800-$FFFF.
void QVConsoleCmdLoadKernelSymbols(QVDebuggerCmdParser& parser);

// The symbol chain SpartaDOS X keeps in memory (from DOSVEC + $127 unless an address of the
// chain's pointer is given) as the module "sdx"; the walk stops at a repeated entry.
void QVConsoleCmdSDXLoadSymbols(QVDebuggerCmdParser& parser);
// Symbols of the current target's modules matching "[module!]symbol" wildcards.
void QVConsoleCmdSymbolSearch(QVDebuggerCmdParser& parser);
void QVConsoleCmdReloadSymbols(QVDebuggerCmdParser& parser);
// Copies an executable's segments into memory through the current target; the run and init
// vectors are skipped and nothing is run.
void QVConsoleCmdLoadObject(QVDebuggerCmdParser& parser);
