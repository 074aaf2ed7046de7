// Splitting an executable load file (the DOS binary format with the SpartaDOS X relocatable
// extensions) into its blocks, and the test whether a load segment written before the
// initialisation vector overlaps an address range (the simulator asks about the BASIC
// cartridge area, $A000-$BFFF).
#pragma once

#include <base/types.h>
#include <base/vector.h>

struct QVProgramBlock {
    enum : uint8 {
        kKindSpartaDOS = 0,  // a SpartaDOS X block that is not a plain load segment
        kKindInvalidSegment = 1,  // end address below the start address
        kKindSegment = 2,
    };

    uint8 mKind;
    // Where the parse of the block began: a segment's start address, or the header word of a
    // SpartaDOS X block and of the segment read directly after it.
    uint32 mOffset;
    uint16 mLoadAddress;
    uint32 mLength;
};

// Appends the blocks of the file. True when the data end exactly after a complete block (an
// empty file too); false on truncation, an invalid segment or one byte left over. Blocks found
// before a failure stay.
bool QVParseProgramImage(const void* data, uint32 len, kqfastvector<QVProgramBlock>& blocks);

// True when a load segment that comes before, or is the first to write, the initialisation
// vector ($02E2-$02E3) overlaps [start, start + len).
bool QVCheckProgramOverlap(uint32 start, uint32 len, kqvector_view<const QVProgramBlock> blocks);
