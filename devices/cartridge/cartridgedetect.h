// A raw cartridge image's plausible banking modes: the modes that fit its size, ranked by the
// evidence in its bytes (calls into the 800's operating system against stores to 5200
// hardware, start vectors at the ends of banks, accesses to $D5xx in the pattern of each
// banking scheme).
#pragma once

#include <base/types.h>
#include <base/vector.h>

// Fills modes with the candidates, best first, and returns how many of the leading ones are
// recommended (0: none). A size that fits no mode gives an empty list.
uint32 QVCartridgeAutodetectMode(const uint8* data, uint32 size, kqfastvector<sint32>& modes);
