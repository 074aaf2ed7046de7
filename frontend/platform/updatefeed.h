// The update feed: a signed RSS document announcing the newest release. A small parser for the
// subset of XML the feed uses (elements, attributes, text with the entities lt, gt, amp and quot;
// no comments, declarations or CDATA sections), a base64 decoder, and the reading of the feed's
// release and end-of-life items.
#pragma once

#include <base/string.h>
#include <base/types.h>

#include <string>
#include <unordered_map>
#include <vector>

// Name tokens: 0 text node, 1 a name that does not occur, 2.. names in order of first appearance.
class QVUpdateFeedDoc {
public:
    struct Node {
        sint32 mToken;
        uint32 mNextSibling;     // in nodes; 0 = last
        uint32 mChildOrOffset;   // element: first child in nodes (0 none); else text offset
        uint32 mAttrsOrLength;   // element: attribute count; else text length
    };

    void Clear();
    bool Empty() const { return mNodes.empty(); }

    sint32 GetToken(const char* name, size_t length) const;
    sint32 GetToken(const char* name) const;
    sint32 AddName(const char* name, size_t length);
    std::string GetName(sint32 token) const;

    const char* GetText(const Node& node) const { return mBytes.data() + node.mChildOrOffset; }
    std::string GetTextString(const Node& node) const { return std::string(GetText(node), node.mAttrsOrLength); }

    struct NameHash {
        size_t operator()(const std::string& s) const noexcept;
    };

    std::unordered_map<std::string, sint32, NameHash> mNames;
    std::vector<std::string> mNameList;  // by token - 2
    std::vector<Node> mNodes;
    std::vector<char> mBytes;
};

class QVUpdateFeedNodeRef {
public:
    QVUpdateFeedNodeRef() = default;
    QVUpdateFeedNodeRef(const QVUpdateFeedDoc* doc, const QVUpdateFeedDoc::Node* node) : mpDoc(doc), mpNode(node) {}

    explicit operator bool() const { return mpNode != nullptr; }
    const QVUpdateFeedDoc::Node* operator->() const { return mpNode; }
    const QVUpdateFeedDoc::Node* Get() const { return mpNode; }

    bool IsElement() const { return mpNode && mpNode->mToken >= 2; }
    bool IsText() const { return mpNode && mpNode->mToken == 0; }
    // The element's attribute of that name, or null.
    QVUpdateFeedNodeRef GetAttribute(const char* name) const;
    // The first child element of that name, or null.
    QVUpdateFeedNodeRef operator/(const char* name) const;
    QVUpdateFeedNodeRef FirstChild() const;
    QVUpdateFeedNodeRef NextSibling() const;

private:
    const QVUpdateFeedDoc* mpDoc = nullptr;
    const QVUpdateFeedDoc::Node* mpNode = nullptr;
};

// Checks a feed signature (256 bytes) over the signed bytes. The default is the platform's
// QVUpdateVerifyFeedSignature; tests and the fuzz target install their own.
using QVUpdateSignatureVerifier = bool (*)(const void* signature, const void* data, size_t length);
void QVUpdateSetSignatureVerifier(QVUpdateSignatureVerifier verifier);

class QVUpdateFeedParser {
public:
    bool Parse(const void* data, size_t length, bool isSigned, QVUpdateFeedDoc& doc);

    static bool VerifySignature(const char* signature, size_t signatureLength, const void* data, size_t length);

private:
    bool ParseExpected(const char* text);
    bool ParseExpected(char c);
    bool ParseChar(char& c);
    bool ParseName(sint32& token);
    bool ParseWhitespace();
    // Decodes text up to the terminator (or the end) in place; returns offset and length.
    void ParseCDATA(char terminator, uint32& offset, uint32& length);
    bool ParseBody();
    uint32 AppendNode(const QVUpdateFeedDoc::Node& node);

    QVUpdateFeedDoc* mpDoc = nullptr;
    char* mpBytes = nullptr;
    size_t mPos = 0;
    size_t mLength = 0;

    struct Open {
        uint32 mElement;    // node index; ~0 for the top level
        uint32 mLastChild;  // node index of the last node at this level; ~0 none
    };
    std::vector<Open> mStack;
};

// Decodes standard base64 ("=" fill) of exactly outLength bytes; see the .cpp for the rules.
bool QVDecodeBase64(uint8* out, size_t outLength, const char* in, size_t inLength);

struct QVUpdateFeedItem {
    KQStringW mTitle;
    KQStringW mLink;
    QVUpdateFeedDoc mDescription;
};

struct QVUpdateFeedInfo {
    uint64 mVersion = 0;  // major << 48 | minor << 32 | patch << 16 | build
    QVUpdateFeedItem mRelease;
    QVUpdateFeedItem mEndOfLife;

    bool Parse(const void* data, size_t length);
};
