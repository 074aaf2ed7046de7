/*
 * Unpacks a gzip-compressed help container on demand and answers lookups of topics, images,
 * strings, anchors and contents nodes from the unpacked body. EnsureLoaded runs Load, which checks
 * the container header, then Decompress, then ParseBody, and remembers the outcome. Topics, images
 * and the string and node tables are pointers into mBody, not copies, so mBody must not be resized
 * after parsing. Offsets are range-checked while parsing, which is why GetString can follow a
 * stored offset directly. Multi-byte numbers are little-endian.
 */
#include <frontend/ui/help/helpdata.h>

#include <base/exception.h>
#include <base/gzip.h>
#include <base/stream.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace QVHelp {

namespace {

// Signature at 0, unpacked size at 8, compressed size at 12; the gzip data follows.
constexpr uint32 kContainerHeaderSize = 16;
constexpr uint32 kBodyHeaderSize = 32;
// Two u16 string indexes and five u32 fields: 2 * 2 + 5 * 4 = 24.
constexpr uint32 kTopicRecordSize = 24;
constexpr uint32 kImageRecordSize = 10;
constexpr uint32 kAnchorRecordSize = 6;
constexpr uint32 kNodeSize = 8;
// Deeper than any contents tree needs; it bounds the recursion of whoever draws the tree.
constexpr int kMaxContentsDepth = 32;

// Put together byte by byte because records of 10 and 6 bytes leave fields unaligned; the bytes 34
// 12 give 0x1234.
uint16 HelpRd16(const uint8* p) { return (uint16)(p[0] | (p[1] << 8)); }
uint32 HelpRd32(const uint8* p) { return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24); }

// Whether [offset, offset + length) lies inside a buffer of `size` bytes.
bool HelpInRange(uint64 offset, uint64 length, uint64 size) { return offset <= size && length <= size - offset; }

// ASCII letters only, whatever the locale; other bytes are compared as they are.
char HelpLower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

}  // namespace

HelpData::HelpData(const uint8* container, size_t size) : mpContainer(container), mContainerSize(size) {}

// The outcome sticks both ways: a loaded body is not unpacked again, and a failed load is not
// retried.
bool HelpData::EnsureLoaded() {
    if (mbLoaded)
        return true;
    if (mbFailed)
        return false;
    if (!Load()) {
        mbFailed = true;
        // Parsing may have stopped halfway, leaving tables that point into mBody, so they are
        // emptied before the buffer goes. With a string count of 0, GetString returns "" for any
        // index.
        mTopics.clear();
        mImages.clear();
        mpStringOffsets = mpStringData = mpNodes = nullptr;
        mStringCount = mNodeAreaSize = 0;
        mFirstNode = ContentsNode::kNoNode;
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<uint8>().swap(mBody);
        return false;
    }
    mbLoaded = true;
    return true;
}

bool HelpData::Load() {
    static constexpr uint8 kSignature[8] = {'Q', 'V', 'H', 'E', 'L', 'P', 0, 1};
    if (!mpContainer || mContainerSize < kContainerHeaderSize || memcmp(mpContainer, kSignature, 8) != 0)
        return false;
    const uint32 compressed = HelpRd32(mpContainer + 12);
    // Summed in 64 bits: in 32 bits a compressed size of 0xFFFFFFF8 plus 16 would wrap to 8 and
    // pass.
    if ((uint64)kContainerHeaderSize + compressed > mContainerSize)
        return false;
    return Decompress() && ParseBody();
}

// Relies on Load having checked that the compressed bytes lie inside the container.
bool HelpData::Decompress() {
    const uint32 bodySize = HelpRd32(mpContainer + 8);
    const uint32 compressed = HelpRd32(mpContainer + 12);
    // A stated size beyond what Deflate can make of the compressed bytes (at most 1032:1) cannot
    // be true: refuse it before allocating.
    if ((uint64)bodySize > (uint64)compressed * 1032 + 1024)
        return false;
    try {
        mBody.assign(bodySize, 0);
        KQMemoryStream source(mpContainer + kContainerHeaderSize, compressed);
        KQGUnzipStream unzip(&source, compressed);
        uint32 have = 0;
        while (have < bodySize) {
            // ReadData counts in signed 32-bit numbers, so one request is capped at 1 GiB and the
            // loop gathers the rest.
            const uint32 want = std::min<uint32>(bodySize - have, 0x40000000);
            const sint32 got = unzip.ReadData(mBody.data() + have, (sint32)want);
            if (got <= 0)
                break;
            have += (uint32)got;
        }
        // The loop also ends when the stream runs dry early; a body shorter than stated is
        // refused.
        if (have < bodySize)
            return false;
        // One more read reaches the member's end, where its CRC and length are checked; data
        // beyond the stated size is damage too.
        uint8 extra;
        if (unzip.ReadData(&extra, 1) != 0)
            return false;
    } catch (const KQException&) {
        return false;
    }
    return mBody.size() >= kBodyHeaderSize;
}

// Reads the fixed header unchecked, since Decompress refuses a body under 32 bytes. Each table is
// range-checked before its records are read, with products and sums in 64 bits so that a huge
// count cannot wrap.
bool HelpData::ParseBody() {
    const uint8* body = mBody.data();
    const uint64 size = mBody.size();
    const uint32 topicCount = HelpRd32(body + 0);
    const uint32 imageCount = HelpRd32(body + 4);
    const uint32 contentsOffset = HelpRd32(body + 8);
    const uint32 topicTable = HelpRd32(body + 12);
    const uint32 imageTable = HelpRd32(body + 16);
    const uint32 stringTable = HelpRd32(body + 20);
    mHeaderWord24 = HelpRd32(body + 24);

    // Strings: count, offsets, then the data; each one a u16 length, its bytes and a zero.
    if (!HelpInRange(stringTable, 4, size))
        return false;
    mStringCount = HelpRd32(body + stringTable);
    if (!HelpInRange(stringTable + 4ull, (uint64)mStringCount * 4, size))
        return false;
    mpStringOffsets = body + stringTable + 4;
    mpStringData = mpStringOffsets + (uint64)mStringCount * 4;
    const uint64 dataSize = size - (uint64)(mpStringData - body);
    for (uint32 i = 0; i < mStringCount; ++i) {
        const uint32 offset = HelpRd32(mpStringOffsets + i * 4);
        if (!HelpInRange(offset, 2, dataSize))
            return false;
        const uint32 length = HelpRd16(mpStringData + offset);
        // The zero is part of the range: "Tip" is stored as 3, 0, 'T', 'i', 'p', 0, so 4 bytes
        // must fit after the length. This lets GetString hand out the stored bytes as a C string.
        if (!HelpInRange(offset + 2ull, length + 1ull, dataSize) || mpStringData[offset + 2 + length] != 0)
            return false;
    }

    if (!HelpInRange(topicTable, (uint64)topicCount * kTopicRecordSize, size) ||
        !HelpInRange(imageTable, (uint64)imageCount * kImageRecordSize, size))
        return false;
    mTopics.resize(topicCount);
    for (uint32 i = 0; i < topicCount; ++i) {
        const uint8* r = body + topicTable + (uint64)i * kTopicRecordSize;
        Topic& t = mTopics[i];
        // String indexes are not checked here, because GetString answers one out of range with "".
        t.mFileNameIdx = HelpRd16(r + 0);
        t.mTitleIdx = HelpRd16(r + 2);
        const uint32 offset = HelpRd32(r + 4);
        const uint32 length = HelpRd32(r + 8);
        const uint32 anchors = HelpRd32(r + 12);
        t.mAnchorCount = HelpRd32(r + 16);
        t.mBlockCount = HelpRd32(r + 20);
        if (!HelpInRange(offset, length, size) ||
            !HelpInRange(anchors, (uint64)t.mAnchorCount * kAnchorRecordSize, size))
            return false;
        // Block positions are kept per block: a count no body of this length can hold is damage.
        if (t.mBlockCount > length / 4)
            return false;
        t.mpBody = body + offset;
        t.mpBodyEnd = t.mpBody + length;
        t.mpAnchors = body + anchors;
    }
    mImages.resize(imageCount);
    for (uint32 i = 0; i < imageCount; ++i) {
        const uint8* r = body + imageTable + (uint64)i * kImageRecordSize;
        ImageRec& img = mImages[i];
        img.mFileNameIdx = HelpRd16(r + 0);
        const uint32 offset = HelpRd32(r + 2);
        img.mLength = HelpRd32(r + 6);
        if (!HelpInRange(offset, img.mLength, size))
            return false;
        img.mpData = body + offset;
    }

    // Contents: first-node offset, reserved, node area size, then the nodes. Offset 0 means the
    // body has no tree.
    if (contentsOffset != 0) {
        if (!HelpInRange(contentsOffset, kNodeSize, size))
            return false;
        // Node offsets are 16-bit byte offsets from the start of the node area, not from the body.
        mFirstNode = HelpRd16(body + contentsOffset);
        mNodeAreaSize = HelpRd32(body + contentsOffset + 4);
        if (!HelpInRange(contentsOffset + (uint64)kNodeSize, mNodeAreaSize, size))
            return false;
        mpNodes = body + contentsOffset + kNodeSize;
        if (!CheckContents())
            return false;
    }
    return true;
}

// Every node reachable from the first one lies in the node area, and a walk of the tree in
// order (a node, its children, then its next sibling) meets the nodes at rising offsets: each
// node is reached once, so no walk of the tree can loop or take more steps than there are nodes.
bool HelpData::CheckContents() const {
    uint16 stack[kMaxContentsDepth];
    int depth = 0;
    uint16 offset = mFirstNode;
    int last = -1;
    for (;;) {
        if (offset != ContentsNode::kNoNode) {
            ContentsNode node;
            // The rising order is what rules out loops: a sibling link back to an earlier node, or
            // to the node itself, fails here.
            if ((int)offset <= last || !GetContentsNode(offset, node))
                return false;
            last = offset;
            if (node.mbHasChildren) {
                if (depth == kMaxContentsDepth)
                    return false;
                // Children start right behind their parent, so the sibling has to wait on the
                // stack. A parent at 0 with sibling 24 pushes 24 and goes on at 8; when the
                // children's list ends, 24 is popped.
                stack[depth++] = node.mNextSibling;
                offset = (uint16)(offset + kNodeSize);
                // Otherwise this child offset would be taken for the end of a list and the tree
                // would pass unchecked.
                if (offset == ContentsNode::kNoNode)
                    return false;
                continue;
            }
            offset = node.mNextSibling;
            continue;
        }
        if (depth == 0)
            return true;
        // A sibling list has ended: resume at the sibling of the nearest open parent, which may
        // itself be kNoNode and end that list too.
        offset = stack[--depth];
    }
}

bool HelpData::GetContentsNode(uint16 offset, ContentsNode& node) const {
    if (!mpNodes || offset == ContentsNode::kNoNode || !HelpInRange(offset, kNodeSize, mNodeAreaSize))
        return false;
    const uint8* p = mpNodes + offset;
    node.mTitleIdx = HelpRd16(p + 0);
    node.mTargetIdx = HelpRd16(p + 2);
    node.mbHasChildren = HelpRd16(p + 4) != 0;
    node.mNextSibling = HelpRd16(p + 6);
    return true;
}

// Index 0 means no string. The 2 skips the length word, and the pointer lives as long as mBody.
const char* HelpData::GetString(uint32 index) const {
    if (index == 0 || index >= mStringCount)
        return "";
    return (const char*)mpStringData + HelpRd32(mpStringOffsets + index * 4) + 2;
}

// Drops the fragment and the extension, then compares without regard to ASCII case:
// "Setup.html#disk" becomes "Setup.xml" and matches "setup.XML". The first match wins.
int HelpData::FindTopicByFilename(const char* name) const {
    if (!name || !*name)
        return -1;
    std::string key(name);
    // Without a '#', find returns npos, the largest size_t, so min keeps the whole name.
    key.resize(std::min(key.find('#'), key.size()));
    const size_t dot = key.rfind('.');
    if (dot != std::string::npos)
        key.resize(dot);
    key += ".xml";
    for (size_t i = 0; i < mTopics.size(); ++i) {
        const char* file = GetString(mTopics[i].mFileNameIdx);
        size_t k = 0;
        while (k < key.size() && file[k] && HelpLower(file[k]) == HelpLower(key[k]))
            ++k;
        // Both names must end together, or "setup.xml" would match a longer name that begins with
        // it.
        if (k == key.size() && !file[k])
            return (int)i;
    }
    return -1;
}

// Compares string indexes, not text: the same name stored under another index is not found.
const ImageRec* HelpData::FindImageByNameIdx(uint16 index) const {
    for (const ImageRec& img : mImages)
        if (img.mFileNameIdx == index)
            return &img;
    return nullptr;
}

int HelpData::FindAnchor(int topic, const char* name) const {
    if (!name || !*name || topic < 0 || (size_t)topic >= mTopics.size())
        return -1;
    const Topic& t = mTopics[topic];
    for (uint32 i = 0; i < t.mAnchorCount; ++i) {
        const uint8* r = t.mpAnchors + i * kAnchorRecordSize;
        // Unlike topic names, anchors are case-sensitive. A bad name index reads as "" and cannot
        // match, as an empty name was refused above. The u32 behind the index is the result.
        if (strcmp(GetString(HelpRd16(r)), name) == 0)
            return (int)HelpRd32(r + 2);
    }
    return -1;
}

// A run is a flags byte and a u16 text index, plus a u16 link index when kRunLink is set. Damage
// anywhere discards the runs already read, so 0 means either no runs or a bad payload; bytes after
// the last run are ignored.
uint32 DecodeRuns(const uint8* data, uint32 length, std::vector<Run>& runs) {
    runs.clear();
    if (!data || length < 2)
        return 0;
    const uint32 count = HelpRd16(data);
    uint32 pos = 2;
    for (uint32 i = 0; i < count; ++i) {
        // pos never passes length, so the unsigned difference cannot wrap. With length 5, one
        // plain run fits (5 - 2 = 3) and a second fails (5 - 5 = 0).
        if (length - pos < 3) {
            runs.clear();
            return 0;
        }
        Run run;
        run.mFlags = data[pos];
        run.mTextIdx = HelpRd16(data + pos + 1);
        pos += 3;
        if (run.mFlags & kRunLink) {
            if (length - pos < 2) {
                runs.clear();
                return 0;
            }
            run.mLinkIdx = HelpRd16(data + pos);
            pos += 2;
        }
        runs.push_back(run);
    }
    return count;
}

}  // namespace QVHelp
