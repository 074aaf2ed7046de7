// The console's checksums of the current target's memory: ".crc" (CRC-16 and CRC-32 of a
// range), ".sum" (plain and one's-complement sums of bytes or words) and ".pagesums" (a map of
// one-byte checksums of the 256 pages of the CPU's 64 KB, for comparing machines page by page).
#pragma once

#include <debugger/debugger.h>

void QVConsoleCmdCRC(QVDebuggerCmdParser& parser);
void QVConsoleCmdSum(QVDebuggerCmdParser& parser);
void QVConsoleCmdPageSums(QVDebuggerCmdParser& parser);
