// Running checksums: CRC-32 (the reflected polynomial 0xEDB88320 of zip, gzip and PNG) and
// Adler-32 (the zlib checksum).
//
// CRC-32 runs through a 256-entry table, or through a carry-less-multiply folding routine
// when that processor extension is enabled (or, for decompression, present); both give
// identical results. A raw register
// starts at 0xFFFFFFFF and the finished CRC is its complement.
#pragma once

#include <base/types.h>

// Lookup table for a reflected (LSB-first) 32-bit CRC.
struct KQCRCTable {
    // Fills the entries for the given reflected polynomial.
    constexpr void Init(uint32 poly) {
        for (uint32 i = 0; i < 256; ++i) {
            uint32 v = i;
            for (int j = 0; j < 8; ++j)
                v = (v >> 1) ^ ((v & 1) ? poly : 0);
            mTable[i] = v;
        }
    }

    // Advances a raw register over the bytes, without inversion at either end.
    uint32 Process(uint32 crc, const void* data, size_t len) const;

    uint32 mTable[256];

    // The standard CRC-32 table. Checkers over this object (and no other, even if equal) may
    // take the carry-less-multiply path.
    static const KQCRCTable CRC32;
};

// The raw-register update of KQCRCTable::CRC32 by carry-less multiplication; needs the
// PCLMULQDQ and SSE4.1 instructions. Any length, including 0.
uint32 KQCRC32Update_CLMUL(uint32 crc, const void* data, size_t len);

// Whether this processor runs KQCRC32Update_CLMUL, detected once. The inflate streams and the
// zip reader take the folding routine wherever it runs, whatever set of extensions is enabled:
// the result is the same, and decompression would otherwise spend much of its time here.
bool KQCRC32CanUseCLMUL();

// The raw-register update of KQCRCTable::CRC32 by the fastest routine this processor runs.
uint32 KQCRC32UpdateFast(uint32 crc, const void* data, size_t len);

class KQCRCChecker {
public:
    // Chooses the folding routine when the table is KQCRCTable::CRC32 and the carry-less-
    // multiply extension is enabled now.
    explicit KQCRCChecker(const KQCRCTable& table);

    void Init() { mValue = 0xFFFFFFFF; }

    // A length of zero or less does nothing.
    void Process(const void* data, int len) {
        if (len > 0)
            mValue = mpTable ? mpTable->Process(mValue, data, (size_t)len)
                             : KQCRC32Update_CLMUL(mValue, data, (size_t)len);
    }

    uint32 CRC() const { return ~mValue; }

    // The raw register and the table, null for the folding routine; the inflate streams
    // advance the register inline.
    uint32 mValue;
    const KQCRCTable* mpTable;
};

// Adler-32 of RFC 1950. The sums are reduced modulo 65521 lazily, so they may exceed it
// between calls.
class KQAdler32Checker {
public:
    void Process(const void* data, size_t len);
    uint32 Adler32() const;

    // The Adler-32 of one range, as a fresh checker would compute it (1 for an empty range).
    static uint32 Adler32(const void* data, size_t len);

    uint32 mA = 1;
    uint32 mB = 0;
};
