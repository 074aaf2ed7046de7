// The tape as the computer's operating system sees it: the bytes the deck's own SIO decoder
// delivers while the machine reads the tape, collected into blocks of the decoders' records,
// and the data of a C: file read back from standard records.
#pragma once

#include "tapeeditordecode.h"

#include <base/types.h>

#include <vector>

class QVTapeCapture {
public:
    // Gap between bytes (in samples) that opens a new block: about 50 ms.
    static constexpr uint32 kBlockGap = 1599;

    // One byte from the deck's decoder: where it began and ended on the tape, its value, a stop
    // bit read as 0, and half of the bit period in machine cycles.
    void OnByteDecoded(uint32 start, uint32 end, uint8 value, bool framingError, uint32 halfBitCycles);

    const TapeDecodedBlocks& GetResults() const { return mResults; }
    void Clear() { mResults.Clear(); }

private:
    TapeDecodedBlocks mResults;
    uint8 mSum = 0;
    uint32 mChecksumIndex = ~(uint32)0;
    uint32 mFramingErrors = 0;
};

// Decodes [start, end) as standard cassette records and appends the data bytes of the file
// they carry to out (emptied first), up to the end-of-file record or the last record. Throws
// KQException naming the first bad record.
void TapeExtractCFile(const QVTapeDecoder& decoder, uint32 start, uint32 end, std::vector<uint8>& out);
// The same over blocks already decoded.
void TapeExtractCFile(const TapeDecodedBlocks& blocks, std::vector<uint8>& out);
