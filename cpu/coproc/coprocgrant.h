// Grants of the whole-instruction co-processors (8048, 8051): an instruction, or an interrupt
// entry, runs only when the cycles left in the grant hold all of its cycles. Otherwise the rest
// of the grant is carried into the next one, so that nothing straddles two grants.
#pragma once

#include <base/types.h>

inline bool QVCoProcGrantHolds(uint32 cycles, sint32& cyclesLeft, uint32& carriedCycles) {
    if (cyclesLeft >= (sint32)cycles)
        return true;
    carriedCycles = (uint32)cyclesLeft;
    cyclesLeft = 0;
    return false;
}
