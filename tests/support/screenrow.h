// The text of a row of the 40-column text screen at SAVMSC ($58), for tests of any machine that
// offers Peek and PeekWord: screen codes turned back into ATASCII, blanks around it dropped.
#pragma once

#include <base/types.h>

#include <string>

template<class Machine>
std::string QVTestScreenRow(const Machine& m, int row) {
    const uint16 screen = m.PeekWord(0x58);
    std::string s;
    for (int c = 0; c < 40; ++c) {
        const uint8 v = m.Peek((uint16)(screen + row * 40 + c)) & 0x7F;
        s += (char)(v < 0x40 ? v + 0x20 : v < 0x60 ? v - 0x40 : v);
    }
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}
