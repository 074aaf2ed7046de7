// ".dumpsnap": the machine's base 64 KB, CPU and custom chips as a bootable disk image whose
// loader (resource 150) reloads memory, reprograms the chips and resumes the program.
#pragma once

#include <base/types.h>
#include <base/vector.h>
#include <debugger/debugger.h>

void QVConsoleCmdDumpSnap(QVDebuggerCmdParser& parser);

// The loader's stream format: records of a token (literal count and match length - 4 in the
// two nibbles, 15 meaning more in extension bytes), the literals, then for a match its length
// extension and its offset (distance - 1, little-endian). Matches are found through hash chains
// of 4-byte sums, at most 65,536 bytes back; the longest wins, the nearest among equals. The
// stream ends with a record of literals alone. Appends to out.
void QVSnapshotCompress(const uint8* src, uint32 n, kqfastvector<uint8>& out);
