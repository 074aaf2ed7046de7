// The blocks of a help topic's body, read without drawing anything: the topic renderer draws
// what this walker yields, and the container's fuzz target walks every topic through it.
//
// A block is a u8 kind, u8 flags (bit 0: a u16 anchor string index follows), a u16 payload
// length and the payload. The walk ends at the body's end or at the first block whose header
// or payload would run past it.
#pragma once

#include <base/types.h>

#include <string>
#include <vector>

namespace QVHelp {

class HelpData;
struct Run;
struct Topic;

enum BlockKind : uint8 {
    kBlockParagraph = 1,
    kBlockHeading1 = 2,
    kBlockHeading2 = 3,
    kBlockHeading3 = 4,
    kBlockListStart = 5,
    kBlockListEnd = 6,
    kBlockListItem = 7,
    kBlockNoteStart = 8,
    kBlockNoteEnd = 9,
    kBlockSectionStart = 10,
    kBlockSectionEnd = 11,
    kBlockTableStart = 12,
    kBlockTableRow = 13,
    kBlockTableCell = 14,
    kBlockTableHeader = 15,
    kBlockTableEnd = 16,
    kBlockDefListStart = 17,
    kBlockDefListEnd = 18,
    kBlockDefTerm = 19,
    kBlockDefText = 20,
    kBlockPreformatted = 21,
    kBlockImage = 22,
    kBlockTopicContents = 23,
    kBlockRule = 24,
};

constexpr uint8 kBlockHasAnchor = 0x01;

struct Block {
    uint8 mKind = 0;
    uint8 mFlags = 0;
    uint16 mAnchorIdx = 0;
    const uint8* mpPayload = nullptr;
    uint16 mLength = 0;
};

class BlockReader {
public:
    explicit BlockReader(const Topic& topic);
    BlockReader(const uint8* begin, const uint8* end) : mpPos(begin), mpEnd(end) {}

    // The next block; false at the end of the body or at a damaged block.
    bool Next(Block& block);

private:
    const uint8* mpPos;
    const uint8* mpEnd;
};

// The u16 at the start of a payload (a string or image index), or 0 when it is shorter.
uint16 PayloadWord(const Block& block, uint32 index);

// The texts of the runs one after another.
std::string RunsText(const HelpData& help, const std::vector<Run>& runs);

// One heading of a topic, for the topic's own contents list.
struct HeadingEntry {
    sint32 mBlock = 0;
    int mLevel = 0;  // the heading's block kind: 2, 3 or 4
    std::string mText;
};

// Every heading of the topic in order.
void CollectHeadings(const HelpData& help, const Topic& topic, std::vector<HeadingEntry>& headings);

}  // namespace QVHelp
