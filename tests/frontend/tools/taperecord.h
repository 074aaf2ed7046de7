// A standard cassette record for the tape editor's tests: two sync bytes, the control byte, 128
// data bytes (seed + i * step; byte 130 is the length of a partial record) and the
// end-around-carry checksum of all of them.
#pragma once

#include <base/types.h>

#include <vector>

inline std::vector<uint8> TapeTestRecord(uint8 control, uint8 seed, uint8 step, uint8 partialLength = 0) {
    std::vector<uint8> r = {0x55, 0x55, control};
    for (uint32 i = 0; i < 128; ++i)
        r.push_back((uint8)(seed + i * step));
    if (control == 0xFA)
        r[130] = partialLength;
    uint32 s = 0;
    for (uint8 b : r) {
        s += b;
        s = (s & 0xFF) + (s >> 8);
    }
    r.push_back((uint8)s);
    return r;
}
