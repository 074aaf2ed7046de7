// Reproducible pseudo-random power-on memory contents, and the table of seeds that components
// needing their own random start (cassette deck, disk drives, floppy controller, simulator)
// take from one master seed. The same seed always gives the same bytes and the same table, on
// every host, so two machines in online play fill memory identically.
#pragma once

#include <base/types.h>

inline constexpr size_t kQVRandomizationSeedCount = 9;

// Refilled by QVSetRandomizationSeeds; each user reads its own fixed slot.
extern uint32 g_QVRandomizationSeeds[kQVRandomizationSeedCount];

// n byte steps, one output byte each; returns the final state (the given state when n is 0).
uint32 QVRandomizeMemory8(uint8* p, size_t n, uint32 state);

// n word steps, one output word each (stored as little-endian bytes); returns the final state.
uint32 QVRandomizeMemory32(uint32* p, size_t n, uint32 state);

// Fills any block from the seed and returns the final state. Blocks of up to 7 bytes take byte
// steps; longer blocks take word steps for every whole 32-bit word from the first byte and byte
// steps for the last 0 to 3 bytes. The contents depend only on the seed and the length, never
// on where the block lies in host memory.
uint32 QVRandomizeMemory(void* p, size_t n, uint32 seed);

// Derives the nine seeds from the master (0 counts as 1).
void QVSetRandomizationSeeds(uint32 master);
