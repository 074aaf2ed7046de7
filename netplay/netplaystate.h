// The machine state of an online-play session: the whole machine as a save-state package in
// memory (sent to the joiner when the two machines have diverged) and the per-frame state hash
// that both sides compare, with a per-component breakdown for diagnosis.
#pragma once

#include <base/types.h>

#include <cstddef>
#include <vector>

class QVSimulator;

namespace QVNetplay {

// The state hash and its components, in the order of the SimHashDiag packet.
struct SimHashBreakdown {
    uint32 total = 0;
    uint32 cpu = 0;
    uint32 ram0 = 0;
    uint32 ram1 = 0;
    uint32 ram2 = 0;
    uint32 ram3 = 0;
    uint32 gtia = 0;  // the video chip is not hashed
    uint32 antic = 0;
    uint32 pokey = 0;
    uint32 schedTick = 0;
};

// A package holding the one member "savestate.json". False (out empty) when the machine gives
// no snapshot or writing it fails; never throws.
bool CaptureSavestate(QVSimulator& sim, std::vector<uint8>& out);
// Loads a package a peer sent and, once the machine took it, reseeds the machine's randomness
// with kNetplayMasterSeed. False when the bytes are no such package or the machine refuses
// the state; never throws.
bool ApplySavestate(QVSimulator& sim, const uint8* bytes, size_t size);

// FNV-1a over the CPU registers, the 64 KB of main RAM, the scheduler's tick and the POKEY,
// ANTIC and disk drive fingerprints; never 0 (0 in an input packet means no hash).
uint32 ComputeSimStateHash(QVSimulator& sim);
void ComputeSimStateHashBreakdown(QVSimulator& sim, SimHashBreakdown& out);

}  // namespace QVNetplay
