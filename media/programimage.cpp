/*
 * Walks an executable load file from front to back and lists its blocks, then answers overlap
 * questions from such a list. The splitter keeps one read position, which moves only past a
 * complete block or a $FFFF marker, so a failure leaves the blocks found so far in the caller's
 * vector. The overlap test depends on the blocks standing in file order.
 */
#include <media/programimage.h>

namespace {

class ProgramSplitter {
public:
    ProgramSplitter(const uint8* data, uint32 len, kqfastvector<QVProgramBlock>& blocks)
        : mpData(data), mLength(len), mBlocks(blocks) {}

    bool Run() {
        while (Remaining() >= 2) {
            const uint16 word = Word(mPos);
            // Words from $FFFA to $FFFF are headers; a lower one is already the start address of a
            // segment without a header. $FFF9 is thus taken as an address.
            if ((word & 0xFF00) != 0xFF00 || (word & 0xFF) < 0xFA) {
                if (!Segment(mPos, mPos))
                    return false;
                continue;
            }

            const uint32 start = mPos;
            switch (word) {
                case 0xFFFF:
                    // Any number of these may stand in a row.
                    mPos += 2;
                    break;

                case 0xFFFA:
                    if (!Segment(start + 2, start))
                        return false;
                    break;

                case 0xFFFE: {
                    // Relocatable block: address word at bytes 4-5, length at 6-7, then data.
                    if (Remaining() < 8)
                        return false;
                    const uint32 length = Word(start + 6);
                    // Written as a subtraction because start + 8 is known to lie within the data,
                    // so nothing can wrap.
                    if (mLength - (start + 8) < length)
                        return false;
                    Record(QVProgramBlock::kKindSpartaDOS, start, Word(start + 4), length);
                    mPos = start + 8 + length;
                    break;
                }

                case 0xFFFB:
                case 0xFFFD: {
                    // Fix-up lists (symbol fix-ups first name their 8-byte symbol); each ends
                    // at a $FC byte and is followed by a segment.
                    uint32 p = start + 2;
                    if (word == 0xFFFB) {
                        if (mLength - p < 8)
                            return false;
                        p += 8;
                    }
                    for (;;) {
                        if (p >= mLength)
                            return false;
                        const uint8 c = mpData[p];
                        if (c == 0xFC)
                            break;
                        // $FD takes two more bytes with it and $FE one, so a $FC inside those
                        // operands does not end the list. A step past the end is caught by the
                        // test at the top of the loop.
                        p += c == 0xFD ? 3 : c == 0xFE ? 2 : 1;
                    }
                    Record(QVProgramBlock::kKindSpartaDOS, start, 0, p + 1 - start);
                    if (!Segment(p + 1, start))
                        return false;
                    break;
                }

                case 0xFFFC:
                    // Symbol definition.
                    if (Remaining() < 14)
                        return false;
                    // The 10 bytes counted are those after the header word; the address is the
                    // start address of the segment that follows, which is why 14 bytes must be
                    // present.
                    Record(QVProgramBlock::kKindSpartaDOS, start, Word(start + 12), 10);
                    if (!Segment(start + 12, start))
                        return false;
                    break;
            }
        }
        // The loop also ends with a single byte left, which counts as failure.
        return mPos == mLength;
    }

private:
    uint32 Remaining() const { return mLength - mPos; }
    uint16 Word(uint32 at) const { return (uint16)(mpData[at] | (mpData[at + 1] << 8)); }

    void Record(uint8 kind, uint32 offset, uint16 address, uint32 length) {
        mBlocks.push_back(QVProgramBlock{kind, offset, address, length});
    }

    // A load segment at `at`, recorded with `offset`.
    bool Segment(uint32 at, uint32 offset) {
        if (at > mLength || mLength - at < 4)
            return false;
        const uint16 first = Word(at);
        const uint16 last = Word(at + 2);
        if (last < first) {
            Record(QVProgramBlock::kKindInvalidSegment, offset, first, 0);
            return false;
        }
        // The end address is inclusive: $2000 to $20FF gives 256 bytes. $0000 to $FFFF gives
        // 65536, which needs more than 16 bits.
        const uint32 length = (uint32)(last - first) + 1;
        if (mLength - (at + 4) < length)
            return false;
        Record(QVProgramBlock::kKindSegment, offset, first, length);
        mPos = at + 4 + length;
        return true;
    }

    const uint8* mpData;
    uint32 mLength;
    uint32 mPos = 0;
    kqfastvector<QVProgramBlock>& mBlocks;
};

}  // namespace

bool QVParseProgramImage(const void* data, uint32 len, kqfastvector<QVProgramBlock>& blocks) {
    return ProgramSplitter((const uint8*)data, len, blocks).Run();
}

bool QVCheckProgramOverlap(uint32 start, uint32 len, kqvector_view<const QVProgramBlock> blocks) {
    if (!len)
        return false;

    // 64-bit ends keep start + len from wrapping.
    const uint64 end = (uint64)start + len;
    for (const QVProgramBlock& b : blocks) {
        if (b.mKind != QVProgramBlock::kKindSegment || !b.mLength)
            continue;
        const uint64 blockEnd = (uint64)b.mLoadAddress + b.mLength;
        if (b.mLoadAddress < end && blockEnd > start)
            return true;
        // Segments after the one that writes the initialisation vector run after it.
        if (b.mLoadAddress < 0x02E4 && blockEnd > 0x02E2)
            return false;
    }
    return false;
}
