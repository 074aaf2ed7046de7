// The memory search behind the console's "s", "sw", "sa" and "si" (debugger/commands/cmdsearch.*,
// which build the pattern from the command's words): the scan of the current target's memory.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <base/vector.h>

class IQVDebugTarget;

using QVSearchPattern = kqfastvector<uint8>;

// ATASCII to screen code: bits 5-6 pick what bit 5-6 get XORed with; bit 7 passes.
inline uint8 QVSearchATASCIIToInternal(uint8 c) {
    static constexpr uint8 kTranslationTable[4] = {0x40, 0x20, 0x60, 0x00};
    return c ^ kTranslationTable[(c >> 5) & 3];
}

// The start offsets (from start's low 24 bits, within start's space) where the pattern
// matches, in order, stopping when checkBreak answers true (polled before each offset). A match
// may run up to pattern size - 1 bytes past the range.
void QVSearchScan(const IQVDebugTarget& target, uint32 start, uint32 length, const QVSearchPattern& pattern,
                  const kqfunction<bool()>& checkBreak, const kqfunction<void(uint32 address)>& found);
