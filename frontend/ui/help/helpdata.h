// The built-in help: a set of topics (styled text, lists, tables, notes, preformatted text and
// pictures), a contents tree and anchors, compiled from resources/help/ by tools/helpc.py into
// one container that the program carries as a byte array (kQVHelpData).
//
// Container: "QVHELP", 0, version 1, the body's size (u32), the compressed size (u32), then one
// gzip member holding the body. The body (little-endian, byte-packed) starts with a 32-byte
// header: topic count, image count, offsets of the contents tree, the topic table, the image
// table and the string table, a word the reader does not use and a reserved 0. Everything else
// is reached through those offsets; docs/developing.md ("Built-in help") has the whole layout.
//
// HelpData decompresses the body once, on first use, checks every table, string and range of it
// against the body (a container that fails a check never loads, and a failure is final), and
// then answers lookups by pointer arithmetic. Main thread only.
#pragma once

#include <base/types.h>

#include <cstddef>
#include <vector>

extern "C" const unsigned char kQVHelpData[];
extern "C" const unsigned int kQVHelpDataSize;

namespace QVHelp {

struct Topic {
    uint16 mFileNameIdx = 0;
    uint16 mTitleIdx = 0;
    const uint8* mpBody = nullptr;
    const uint8* mpBodyEnd = nullptr;
    const uint8* mpAnchors = nullptr;  // 6-byte records: u16 name, u32 block
    uint32 mAnchorCount = 0;
    uint32 mBlockCount = 0;
};

struct ImageRec {
    uint16 mFileNameIdx = 0;
    const uint8* mpData = nullptr;
    uint32 mLength = 0;
};

// One run of styled text (a text block's payload is a list of runs).
enum : uint8 {
    kRunStrong = 0x01,
    kRunEmphasis = 0x02,
    kRunCode = 0x04,
    kRunLink = 0x08,
};

struct Run {
    uint8 mFlags = 0;
    uint16 mTextIdx = 0;
    uint16 mLinkIdx = 0;
};

// A node of the contents tree: its first child, when it has children, is the node right after it.
struct ContentsNode {
    uint16 mTitleIdx = 0;
    uint16 mTargetIdx = 0;
    bool mbHasChildren = false;
    uint16 mNextSibling = kNoNode;
    static constexpr uint16 kNoNode = 0xFFFF;
};

class HelpData {
public:
    // Over a container the caller keeps alive (the built-in one, or a test's).
    HelpData(const uint8* container, size_t size);

    // True once the body is loaded; false when loading failed, now or on an earlier call.
    bool EnsureLoaded();
    bool IsLoaded() const { return mbLoaded; }

    // The text of a string index; index 0 and indexes past the table are the empty string.
    const char* GetString(uint32 index) const;
    uint32 GetStringCount() const { return mStringCount; }

    const std::vector<Topic>& GetTopics() const { return mTopics; }
    const std::vector<ImageRec>& GetImages() const { return mImages; }

    // The topic named by a reference: cut at the first "#", then at the last "." of what is left,
    // ".xml" appended, compared with the topics' file names ignoring ASCII case. -1 when none.
    int FindTopicByFilename(const char* name) const;
    // The first image whose file-name index is `index`, or null.
    const ImageRec* FindImageByNameIdx(uint16 index) const;
    // The block of the first anchor of the topic named exactly `name`, or -1.
    int FindAnchor(int topic, const char* name) const;

    // Whether the body has a contents tree, its first top-level node (kNoNode for none), and a
    // node by its offset; false for an offset outside the node area.
    bool HasContents() const { return mpNodes != nullptr; }
    uint16 GetFirstContentsNode() const { return mFirstNode; }
    bool GetContentsNode(uint16 offset, ContentsNode& node) const;

    // The word at body offset 24 (not used by the reader).
    uint32 GetHeaderWord24() const { return mHeaderWord24; }

private:
    bool Load();
    bool Decompress();
    bool ParseBody();
    bool CheckContents() const;

    const uint8* mpContainer;
    size_t mContainerSize;
    bool mbLoaded = false;
    bool mbFailed = false;
    std::vector<Topic> mTopics;
    std::vector<ImageRec> mImages;
    const uint8* mpStringOffsets = nullptr;
    uint32 mStringCount = 0;
    const uint8* mpStringData = nullptr;
    uint32 mHeaderWord24 = 0;
    const uint8* mpNodes = nullptr;
    uint32 mNodeAreaSize = 0;
    uint16 mFirstNode = ContentsNode::kNoNode;
    std::vector<uint8> mBody;
};

// The built-in help (over kQVHelpData), one object for the process.
HelpData& GetHelpData();

// Fills `runs` from a runs payload and returns their count; a payload that ends before the
// count it states has been read gives no runs at all (0). Bytes after the last run are ignored.
uint32 DecodeRuns(const uint8* data, uint32 length, std::vector<Run>& runs);

}  // namespace QVHelp
