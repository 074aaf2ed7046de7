/*
 * Walks the block stream of a help topic's body and collects its headings. BlockReader moves
 * through memory it does not own, so a Block's payload pointer is good only as long as the topic's
 * body stays in memory.
 */
#include <frontend/ui/help/helpblocks.h>

#include <frontend/ui/help/helpdata.h>

namespace QVHelp {

BlockReader::BlockReader(const Topic& topic) : mpPos(topic.mpBody), mpEnd(topic.mpBodyEnd) {}

bool BlockReader::Next(Block& block) {
    if (!mpPos || mpEnd - mpPos < 4)
        return false;
    const uint8* p = mpPos;
    block.mKind = p[0];
    block.mFlags = p[1];
    p += 2;
    block.mAnchorIdx = 0;
    if (block.mFlags & kBlockHasAnchor) {
        block.mAnchorIdx = (uint16)(p[0] | (p[1] << 8));
        p += 2;
        // The four bytes checked at the start cover a header without an anchor; with one it takes
        // six.
        if (mpEnd - p < 2)
            return false;
    }
    block.mLength = (uint16)(p[0] | (p[1] << 8));
    p += 2;
    if (mpEnd - p < block.mLength)
        return false;
    block.mpPayload = p;
    // Moves on only once a whole block fits, so after a damaged one further calls keep returning
    // false.
    mpPos = p + block.mLength;
    return true;
}

uint16 PayloadWord(const Block& block, uint32 index) {
    if ((uint32)block.mLength < index * 2 + 2)
        return 0;
    const uint8* p = block.mpPayload + index * 2;
    return (uint16)(p[0] | (p[1] << 8));
}

std::string RunsText(const HelpData& help, const std::vector<Run>& runs) {
    std::string text;
    for (const Run& run : runs)
        text += help.GetString(run.mTextIdx);
    return text;
}

void CollectHeadings(const HelpData& help, const Topic& topic, std::vector<HeadingEntry>& headings) {
    headings.clear();
    BlockReader reader(topic);
    Block block;
    std::vector<Run> runs;
    // The index counts blocks of every kind, so mBlock is a position in the topic's body.
    for (sint32 index = 0; reader.Next(block); ++index) {
        if (block.mKind < kBlockHeading1 || block.mKind > kBlockHeading3)
            continue;
        DecodeRuns(block.mpPayload, block.mLength, runs);
        headings.push_back({index, block.mKind, RunsText(help, runs)});
    }
}

}  // namespace QVHelp
