// Files of our own for tests that run programs as a user would load them: a cartridge image
// with its ".CAR" header, an executable of one segment that runs from its start, and the data
// records of a CAS tape file.
#pragma once

#include <base/types.h>

#include <cstring>
#include <vector>

// The ROM behind a ".CAR" header of the type (1: standard 8K, 19: 5200 8K), with its checksum.
inline std::vector<uint8> QVTestCarFile(const std::vector<uint8>& rom, uint8 type) {
    uint32 sum = 0;
    for (uint8 b : rom)
        sum += b;
    std::vector<uint8> car = {'C', 'A', 'R', 'T', 0, 0, 0, type, (uint8)(sum >> 24), (uint8)(sum >> 16),
                              (uint8)(sum >> 8), (uint8)sum, 0, 0, 0, 0};
    car.insert(car.end(), rom.begin(), rom.end());
    return car;
}

// An executable of one segment at $3000 whose run address is its start.
inline std::vector<uint8> QVTestExecutableAt3000(const std::vector<uint8>& code) {
    const uint16 end = (uint16)(0x3000 + code.size() - 1);
    std::vector<uint8> xex = {0xFF, 0xFF, 0x00, 0x30, (uint8)end, (uint8)(end >> 8)};
    xex.insert(xex.end(), code.begin(), code.end());
    xex.insert(xex.end(), {0xE0, 0x02, 0xE1, 0x02, 0x00, 0x30});
    return xex;
}

// The "data" chunks of a CAS file (each a record as the tape holds it), in order.
inline std::vector<std::vector<uint8>> QVTestCasDataChunks(const std::vector<uint8>& cas) {
    std::vector<std::vector<uint8>> chunks;
    for (size_t p = 0; p + 8 <= cas.size();) {
        const size_t length = cas[p + 4] | (cas[p + 5] << 8);
        if (!memcmp(&cas[p], "data", 4) && p + 8 + length <= cas.size())
            chunks.emplace_back(cas.begin() + (long)p + 8, cas.begin() + (long)(p + 8 + length));
        p += 8 + length;
    }
    return chunks;
}
