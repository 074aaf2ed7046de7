/*
 * Checks and reads a signed XML feed and extracts the release and end-of-life entries. The parser
 * copies the input into the document, verifies the signature, then makes a single pass that
 * appends nodes to one flat array and decodes text in place. Nodes refer to each other by relative
 * index and to names by number, and node references walk that array. The feed reader then goes
 * through the channel's items and parses each wanted description as a document of its own.
 */
#include <frontend/platform/updatefeed.h>

#include <base/text.h>

#include <cstdio>
#include <cstring>

bool QVUpdateVerifyFeedSignature(const void* signature, const void* data, size_t length);

namespace updatefeed {

// Means no node on the parser's stack. Input of this length or more is refused, so no real index
// or offset can equal it.
constexpr uint32 kNone = ~0u;
// Compared byte for byte at offset 0, so a byte order mark, other quotes or different spacing make
// the feed invalid.
constexpr char kSignedHeader[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- sig:";
constexpr size_t kSignedHeaderLength = sizeof kSignedHeader - 1;  // 47
// Length of the XML declaration up to its closing bracket; the signature comment starts here.
constexpr size_t kDeclarationLength = 38;

QVUpdateSignatureVerifier g_verifier = QVUpdateVerifyFeedSignature;

bool IsNameStart(char c) {
    // Plain ASCII ranges: bytes from 0x80 up and the colon are not name characters, so prefixed
    // names fail to parse.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    // The fill character lands here too; the decoder handles it by position, so a misplaced one is
    // rejected.
    return -1;
}

std::string Trim(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

// The text of the element's first child when that child is a text node.
bool FirstText(const QVUpdateFeedDoc& doc, const QVUpdateFeedNodeRef& element, std::string& out) {
    // A failed child lookup arrives as a null reference, so callers can pass the lookup result
    // directly.
    if (!element)
        return false;
    const QVUpdateFeedNodeRef child = element.FirstChild();
    if (!child.IsText())
        return false;
    out = doc.GetTextString(*child.Get());
    return true;
}

bool ParseDescription(const std::string& text, QVUpdateFeedDoc& doc) {
    // The outer parse has already decoded the entities once, so escaped markup is real markup by
    // now. It is parsed as unsigned because the signature of the enclosing feed covered it.
    QVUpdateFeedParser parser;
    return parser.Parse(text.data(), text.size(), false, doc);
}

}  // namespace updatefeed

// ---- document ----

size_t QVUpdateFeedDoc::NameHash::operator()(const std::string& s) const noexcept {
    uint32 h = 0;
    // The cast makes bytes from 0x80 up hash alike whether char is signed or not; overflow simply
    // wraps. For "ab" the result is 97 * 33 + 98 = 3299.
    for (char c : s)
        h = h * 33 + (uint8)c;
    return h;
}

void QVUpdateFeedDoc::Clear() {
    mNames.clear();
    mNameList.clear();
    mNodes.clear();
    mBytes.clear();
}

sint32 QVUpdateFeedDoc::GetToken(const char* name, size_t length) const {
    const auto it = mNames.find(std::string(name, length));
    // Text nodes have token 0 and names start at 2, so 1 matches no node and an unknown name needs
    // no special case in searches.
    return it != mNames.end() ? it->second : 1;
}

sint32 QVUpdateFeedDoc::GetToken(const char* name) const {
    return GetToken(name, strlen(name));
}

sint32 QVUpdateFeedDoc::AddName(const char* name, size_t length) {
    // The first name gets 2, the next 3, and so on. For a known name emplace inserts nothing and
    // returns the existing entry, so the list grows only for new names and token - 2 stays its
    // index.
    const auto [it, added] = mNames.emplace(std::string(name, length), (sint32)mNameList.size() + 2);
    if (added)
        mNameList.push_back(it->first);
    return it->second;
}

std::string QVUpdateFeedDoc::GetName(sint32 token) const {
    return token >= 2 && (size_t)(token - 2) < mNameList.size() ? mNameList[(size_t)(token - 2)] : std::string();
}

QVUpdateFeedNodeRef QVUpdateFeedNodeRef::GetAttribute(const char* name) const {
    if (!IsElement())
        return {};
    const sint32 token = mpDoc->GetToken(name);
    // Attributes sit directly behind their element in the array; with two of them they are nodes 1
    // and 2 counted from it. If a name is repeated, the first one wins.
    for (uint32 i = 1; i <= mpNode->mAttrsOrLength; ++i) {
        if (mpNode[i].mToken == token)
            return {mpDoc, mpNode + i};
    }
    return {};
}

QVUpdateFeedNodeRef QVUpdateFeedNodeRef::operator/(const char* name) const {
    // A null reference has no children, so lookups can be chained and checked once at the end.
    const sint32 token = mpDoc ? mpDoc->GetToken(name) : 1;
    for (QVUpdateFeedNodeRef child = FirstChild(); child; child = child.NextSibling()) {
        if (child->mToken == token)
            return child;
    }
    return {};
}

QVUpdateFeedNodeRef QVUpdateFeedNodeRef::FirstChild() const {
    // An offset of 0 can only mean no child, as no element is its own child. The element test
    // matters because text nodes keep a byte offset in the same field.
    if (!IsElement() || !mpNode->mChildOrOffset)
        return {};
    return {mpDoc, mpNode + mpNode->mChildOrOffset};
}

QVUpdateFeedNodeRef QVUpdateFeedNodeRef::NextSibling() const {
    if (!mpNode || !mpNode->mNextSibling)
        return {};
    return {mpDoc, mpNode + mpNode->mNextSibling};
}

void QVUpdateSetSignatureVerifier(QVUpdateSignatureVerifier verifier) {
    updatefeed::g_verifier = verifier ? verifier : QVUpdateVerifyFeedSignature;
}

// ---- parser ----

bool QVUpdateFeedParser::Parse(const void* data, size_t length, bool isSigned, QVUpdateFeedDoc& doc) {
    doc.Clear();
    // Offsets and node indices are stored in 32 bits, and a node takes at least one byte of input,
    // so this one check bounds both.
    if (length >= updatefeed::kNone)
        return false;
    const char* src = static_cast<const char*>(data);
    // Text is decoded inside this copy, and nodes hold offsets into it. The caller's bytes stay
    // unchanged, which the signature check below relies on.
    doc.mBytes.assign(src, src + length);
    mpDoc = &doc;
    mpBytes = doc.mBytes.data();
    mLength = length;
    mPos = 0;
    // The bottom entry stands for the document itself, so a stack of size 1 means that no element
    // is open.
    mStack.assign(1, Open{updatefeed::kNone, updatefeed::kNone});

    if (isSigned) {
        using updatefeed::kSignedHeaderLength;
        if (length < kSignedHeaderLength || memcmp(src, updatefeed::kSignedHeader, kSignedHeaderLength))
            return false;
        size_t blank = kSignedHeaderLength;
        while (blank < length && src[blank] != ' ')
            ++blank;
        // The signature ends at the first space. This bound also covers the case where no space
        // was found, before the closing marker is read.
        if (blank + 4 > length || memcmp(src + blank + 1, "-->", 3))
            return false;
        const size_t signatureLength = blank - kSignedHeaderLength;
        std::vector<char> signedBytes(src, src + length);
        // A signature can't cover itself, so the verifier sees the whole comment as spaces at
        // unchanged length. The 13 is the 9 bytes before the signature plus the 4 after it: for
        // 344 characters, bytes 38 to 394 are blanked and parsing resumes at 395.
        memset(signedBytes.data() + updatefeed::kDeclarationLength, ' ', signatureLength + 13);
        // Runs before any markup is parsed, so a refused feed yields no nodes.
        if (!VerifySignature(src + kSignedHeaderLength, signatureLength, signedBytes.data(), length))
            return false;
        mPos = blank + 4;
    }
    return ParseBody();
}

bool QVUpdateFeedParser::VerifySignature(const char* signature, size_t signatureLength, const void* data,
                                         size_t length) {
    // 256 bytes are 85 groups of three and one byte over, which makes 86 groups of four
    // characters, the last ending in two fill characters.
    if (signatureLength != 344 || signature[342] != '=' || signature[343] != '=')
        return false;
    uint8 raw[256];
    if (!QVDecodeBase64(raw, sizeof raw, signature, signatureLength))
        return false;
    // The verifier gets no signature length and must assume 256 bytes.
    return updatefeed::g_verifier(raw, data, length);
}

bool QVUpdateFeedParser::ParseExpected(const char* text) {
    const size_t n = strlen(text);
    // A mismatch consumes nothing, so callers can try one alternative after another.
    if (mLength - mPos < n || memcmp(mpBytes + mPos, text, n))
        return false;
    mPos += n;
    return true;
}

bool QVUpdateFeedParser::ParseExpected(char c) {
    if (mPos >= mLength || mpBytes[mPos] != c)
        return false;
    ++mPos;
    return true;
}

bool QVUpdateFeedParser::ParseChar(char& c) {
    if (mPos >= mLength)
        return false;
    c = mpBytes[mPos++];
    return true;
}

bool QVUpdateFeedParser::ParseName(sint32& token) {
    if (mPos >= mLength || !updatefeed::IsNameStart(mpBytes[mPos]))
        return false;
    const size_t start = mPos++;
    while (mPos < mLength && updatefeed::IsNameChar(mpBytes[mPos]))
        ++mPos;
    token = mpDoc->AddName(mpBytes + start, mPos - start);
    return true;
}

bool QVUpdateFeedParser::ParseWhitespace() {
    const size_t start = mPos;
    while (mPos < mLength && updatefeed::IsSpace(mpBytes[mPos]))
        ++mPos;
    // Tells whether anything was skipped; the attribute loop uses this to insist on a gap before
    // each attribute.
    return mPos != start;
}

void QVUpdateFeedParser::ParseCDATA(char terminator, uint32& offset, uint32& length) {
    static const struct {
        const char* mpName;
        size_t mLength;
        char mChar;
    } kEntities[] = {{"lt;", 3, '<'}, {"gt;", 3, '>'}, {"amp;", 4, '&'}, {"quot;", 5, '"'}};
    // Decoding only shortens text, so the write position never passes the read position: the six
    // bytes a&lt;b become three while reading moves on by six. The terminator is left for the
    // caller, and the end of input stops the loop as well.
    size_t dst = mPos;
    offset = (uint32)dst;
    while (mPos < mLength && mpBytes[mPos] != terminator) {
        if (mpBytes[mPos] == '&') {
            bool decoded = false;
            for (const auto& e : kEntities) {
                if (mLength - mPos - 1 >= e.mLength && !memcmp(mpBytes + mPos + 1, e.mpName, e.mLength)) {
                    mpBytes[dst++] = e.mChar;
                    mPos += 1 + e.mLength;
                    decoded = true;
                    break;
                }
            }
            // A decoded character is not looked at again, so &amp;lt; becomes &lt; and no further.
            // Unknown entities are copied as they are.
            if (decoded)
                continue;
        }
        mpBytes[dst++] = mpBytes[mPos++];
    }
    length = (uint32)(dst - offset);
}

uint32 QVUpdateFeedParser::AppendNode(const QVUpdateFeedDoc::Node& node) {
    std::vector<QVUpdateFeedDoc::Node>& nodes = mpDoc->mNodes;
    const uint32 index = (uint32)nodes.size();
    nodes.push_back(node);
    Open& level = mStack.back();
    // Links the node from its previous sibling, or from the parent if it is the first child. Links
    // are distances: after an element at 0 with two attributes, the first child at 3 is stored as
    // 3. Indices are kept instead of pointers because the array may move as it grows.
    if (level.mLastChild != updatefeed::kNone)
        nodes[level.mLastChild].mNextSibling = index - level.mLastChild;
    else if (level.mElement != updatefeed::kNone)
        nodes[level.mElement].mChildOrOffset = index - level.mElement;
    level.mLastChild = index;
    return index;
}

bool QVUpdateFeedParser::ParseBody() {
    std::vector<QVUpdateFeedDoc::Node>& nodes = mpDoc->mNodes;
    while (mPos < mLength) {
        if (mStack.size() == 1) {
            // Whitespace is dropped only outside elements; inside, it becomes a text node like any
            // other text.
            if (ParseWhitespace())
                continue;
            if (mpBytes[mPos] != '<')
                return false;
        } else if (mpBytes[mPos] != '<') {
            uint32 offset = 0, length = 0;
            ParseCDATA('<', offset, length);
            AppendNode(QVUpdateFeedDoc::Node{0, 0, offset, length});
            continue;
        }
        ++mPos;  // '<'
        sint32 token = 0;
        if (ParseExpected('/')) {
            // The size test comes first because the bottom entry has no element whose name could
            // be compared below.
            if (mStack.size() == 1 || !ParseName(token))
                return false;
            ParseWhitespace();
            if (!ParseExpected('>') || token != nodes[mStack.back().mElement].mToken)
                return false;
            mStack.pop_back();
            continue;
        }
        // Only a name may follow here, so comments, CDATA sections and further declarations make
        // the parse fail.
        if (!ParseName(token))
            return false;
        const uint32 element = AppendNode(QVUpdateFeedDoc::Node{token, 0, 0, 0});
        for (;;) {
            const bool spaced = ParseWhitespace();
            // A self-closed element is not pushed, so what follows becomes its sibling.
            if (ParseExpected("/>"))
                break;
            if (ParseExpected('>')) {
                mStack.push_back(Open{element, updatefeed::kNone});
                break;
            }
            sint32 attribute = 0;
            // Strict form: no spaces around the equals sign, and double quotes only.
            if (!spaced || !ParseName(attribute) || !ParseExpected('=') || !ParseExpected('"'))
                return false;
            uint32 offset = 0, length = 0;
            ParseCDATA('"', offset, length);
            if (!ParseExpected('"'))
                return false;
            // Added directly, not through AppendNode, to stay out of the child chain. No child can
            // be added before the tag ends, so the attributes remain contiguous behind their
            // element.
            nodes.push_back(QVUpdateFeedDoc::Node{attribute, 0, offset, length});
            ++nodes[element].mAttrsOrLength;
        }
    }
    return true;
}

// ---- base64 ----

// Standard alphabet with "=" fill: the input is exactly 4 x ceil(outLength / 3) characters;
// when outLength is not a multiple of 3 the last group ends in "==" (one byte) or "=" (two).
bool QVDecodeBase64(uint8* out, size_t outLength, const char* in, size_t inLength) {
    if (inLength % 4 || inLength != 4 * ((outLength + 2) / 3))
        return false;
    size_t written = 0;
    for (size_t g = 0; g < inLength; g += 4) {
        const size_t remaining = outLength - written;
        const size_t bytes = remaining < 3 ? remaining : 3;
        int v[4];
        for (size_t i = 0; i < 4; ++i) {
            // One output byte needs two characters, two need three and three need four; the
            // positions after that must hold the fill character.
            if (i > bytes) {
                if (in[g + i] != '=')
                    return false;
                v[i] = 0;
            } else if ((v[i] = updatefeed::Base64Value(in[g + i])) < 0) {
                return false;
            }
        }
        // Four 6-bit values form 24 bits, read from the top. "QQ==" gives 16 and 16, so 0x410000
        // and the single byte 0x41; unused low bits are ignored.
        const uint32 bits = (uint32)v[0] << 18 | (uint32)v[1] << 12 | (uint32)v[2] << 6 | (uint32)v[3];
        out[written++] = (uint8)(bits >> 16);
        if (bytes > 1)
            out[written++] = (uint8)(bits >> 8);
        if (bytes > 2)
            out[written++] = (uint8)bits;
    }
    return true;
}

// ---- feed ----

bool QVUpdateFeedInfo::Parse(const void* data, size_t length) {
    if (!length)
        return false;
    QVUpdateFeedDoc doc;
    QVUpdateFeedParser parser;
    if (!parser.Parse(data, length, true, doc) || doc.mNodes.empty())
        return false;
    const QVUpdateFeedNodeRef rss(&doc, &doc.mNodes[0]);
    // Text is never stored at the top level, so the first node is an element. Without that name in
    // the feed, the lookup gives 1 and the test fails.
    if (rss->mToken != doc.GetToken("rss"))
        return false;
    const QVUpdateFeedNodeRef channel = rss / "channel";
    const sint32 itemToken = doc.GetToken("item");
    for (QVUpdateFeedNodeRef item = channel.FirstChild(); item; item = item.NextSibling()) {
        // Also skips the whitespace text nodes between items. A channel without items is still a
        // success, with nothing filled in.
        if (item->mToken != itemToken)
            continue;
        std::string title, description, category;
        // These three are required of each item reached, even one whose category is ignored, and a
        // missing one fails the whole feed. Fields set by earlier items remain, so the contents
        // count only when the result is true.
        if (!updatefeed::FirstText(doc, item / "title", title) ||
            !updatefeed::FirstText(doc, item / "description", description) ||
            !updatefeed::FirstText(doc, item / "category", category))
            return false;
        if (category == "release") {
            // The first release wins; its description marks that one was taken, and later ones are
            // skipped before they can change the version.
            if (!mRelease.mDescription.Empty())
                continue;
            if (!updatefeed::ParseDescription(description, mRelease.mDescription))
                return false;
            std::string link;
            // The link is optional: the result is ignored and a missing one stays empty.
            updatefeed::FirstText(doc, item / "link", link);
            if (!title.empty() && title.back() == ')') {
                const size_t open = title.rfind('(');
                if (open == std::string::npos)
                    return false;
                const std::string inner = title.substr(open + 1, title.size() - open - 2);
                const std::string first = updatefeed::Trim(inner.substr(0, inner.find(';')));
                unsigned v[4];
                char extra;
                if (sscanf(first.c_str(), " %u.%u.%u.%u %c", &v[0], &v[1], &v[2], &v[3], &extra) != 4)
                    return false;
                mVersion = (uint64)(v[0] & 0xFFFF) << 48 | (uint64)(v[1] & 0xFFFF) << 32 |
                           (uint64)(v[2] & 0xFFFF) << 16 | (uint64)(v[3] & 0xFFFF);
                title.resize(open);
                while (!title.empty() && (title.back() == ' ' || title.back() == '\t'))
                    title.pop_back();
            }
            mRelease.mTitle = KQTextU8ToW(title.c_str(), (int)title.size());
            mRelease.mLink = KQTextU8ToW(link.c_str(), (int)link.size());
        } else if (category == "eol") {
            // Parsing clears the target document first, so unlike releases a later entry replaces
            // an earlier one.
            if (!updatefeed::ParseDescription(description, mEndOfLife.mDescription))
                return false;
            mEndOfLife.mTitle = KQTextU8ToW(title.c_str(), (int)title.size());
        }
    }
    return true;
}
