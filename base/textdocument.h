// Text document model behind a multi-line text view with word wrap and colouring.
//
// A document is a list of paragraphs; each paragraph holds its own wide characters (every
// paragraph but the last ends with its newline), its attribute runs and its visual lines.
// Iterators stay linked to their document and every edit moves them so that they keep
// pointing at the same text. The document never measures, wraps or colours: it tells a client
// through IDocumentCallback which paragraphs to re-wrap and re-colour and which rows to
// redraw, and takes the client's new line breaks through ReflowPara(index, lines, count).
// Vertical quantities are plain integers in the client's units. One thread at a time.
#pragma once

#include <base/list.h>
#include <base/types.h>
#include <base/vector.h>
#include <compare>

namespace nsKQTextDOM {

class Document;

// One visual line: characters [start, start + length) of its paragraph, the paragraph's
// terminating newline not counted. Positions on it run from offset 0 to length inclusive.
struct Line {
    sint32 mStart;
    sint32 mLength;
    sint32 mHeight;
};

// Attribute run from mStart up to the next run's start. The run in effect at an offset is the
// last one whose start is at most that offset. mTag is copied with the run, never read.
struct Span {
    sint32 mStart;
    sint32 mAttr1;  // -1: default
    sint32 mAttr2;  // -1: default
    uint32 mTag;
};

// Offsets are paragraph offsets unless a line index is given with them. Runs are sorted by
// start with the first at 0; lines are sorted by start, at least one.
struct Paragraph {
    sint32 mY = 0;       // sum of the heights of the paragraphs above
    sint32 mHeight = 0;  // sum of the heights of its lines
    kqfastvector<Span> mSpans;
    kqfastvector<Line> mLines;
    kqfastvector<wchar_t> mText;  // includes the terminating newline

    // Index of the last line (run) whose start is at most the offset; 0 when none.
    sint32 GetLineIndexFromOffset(sint32 offset) const;
    sint32 GetSpanIndexFromOffset(sint32 offset) const;

    // Text inserted exactly at a run's start joins that run. The height is not changed.
    void Insert(sint32 line, sint32 offset, const wchar_t* text, uint32 n);

    // Move everything from the position on into the empty paragraph dest. The split line
    // stays in this paragraph (shortened) and also starts dest, its height counted in both.
    void Split(sint32 line, sint32 offset, Paragraph& dest);
    void SplitSpans(sint32 pos, Paragraph& dest);
    void SplitLines(sint32 line, sint32 offset, Paragraph& dest);

    // Join other's content to the end; other's first line continues this one's last line.
    void Append(const Paragraph& other);
    void AppendSpans(const Paragraph& other);
    void AppendLines(const Paragraph& other);

    void DeleteFromStart(sint32 line, sint32 offset);
    void DeleteToEnd(sint32 line, sint32 offset);  // terminating newline included
    void DeleteRange(sint32 line1, sint32 offset1, sint32 line2, sint32 offset2);

    // Runs for removed characters [start, end): the run in effect at end moves to start and
    // the runs after keep covering the same characters. The first run is never removed.
    void DeleteOffsetRangeSpans(sint32 start, sint32 end);

    void Validate() const {}
};

// A position (paragraph, line, offset in line), attached to one document or detached.
// Detached iterators answer 0 for their y and paragraph offset and ignore most moves.
class Iterator : private kqlist_node {
public:
    Iterator() noexcept = default;
    Iterator(Document& doc, sint32 para, sint32 line, sint32 offset);
    Iterator(const Iterator& src);
    ~Iterator();

    // Re-links when the documents differ, then copies the position.
    Iterator& operator=(const Iterator& src);

    // Null when detached, including after its document was destroyed.
    Document* GetDocument() const { return mpDocument; }

    // Links to doc (leaving another document first) and moves to (0, 0, 0).
    void Attach(Document& doc);
    // Unlinks; the position stays.
    void Detach();
    // Exchanges positions and, when the documents differ, attachments.
    void Swap(Iterator& other);

    // Order of (paragraph, line, offset); the document is not compared.
    bool operator==(const Iterator& other) const {
        return mPara == other.mPara && mLine == other.mLine && mOffset == other.mOffset;
    }
    std::strong_ordering operator<=>(const Iterator& other) const;

    sint32 GetYPos() const;
    sint32 GetParaOffset() const;

    void MoveToStart();
    void MoveToEnd();
    void MoveToLineStart();
    void MoveToLineEnd();
    void MoveToPrevChar();
    void MoveToNextChar();
    // Keep the offset in characters, lowered to the new line's length.
    void MoveToPrevLine();
    void MoveToNextLine();
    // Clamped: a negative paragraph gives (0, 0, 0), one past the last gives the end.
    void MoveToParaOffset(sint32 para, sint32 offset);

    void Validate() const {}

    sint32 mPara = 0;
    sint32 mLine = 0;
    sint32 mOffset = 0;

private:
    friend class Document;

    void Link(Document& doc);
    void Unlink();

    Document* mpDocument = nullptr;
};

// The client's side. Reflow installs new lines with Document::ReflowPara(index, lines, count)
// and then brings positions up to date with Document::RecomputeParaPositions.
class IDocumentCallback {
public:
    virtual void OnInvalidateRange(sint32 y1, sint32 y2) = 0;
    // Content that ended at oldY now ends at newY; what lies below moves with it.
    virtual void OnShiftRows(sint32 oldY, sint32 newY) = 0;
    virtual void OnReflowPara(sint32 index, Paragraph& para) = 0;
    virtual void OnRecolorPara(sint32 index, Paragraph& para) = 0;
    virtual void OnTotalHeightChanged(sint32 totalHeight) = 0;

protected:
    ~IDocumentCallback() = default;
};

// Owns its paragraphs, not its callback. Iterators passed to the edits must be attached to
// this document at valid positions. Destroying the document detaches its iterators.
class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    void SetCallback(IDocumentCallback* callback) { mpCallback = callback; }

    sint32 GetTotalHeight() const { return mTotalHeight; }
    sint32 GetParagraphCount() const { return (sint32)mParagraphs.size(); }
    Paragraph& GetParagraph(sint32 index) { return *mParagraphs[(size_t)index]; }
    const Paragraph& GetParagraph(sint32 index) const { return *mParagraphs[(size_t)index]; }

    // Back to one empty paragraph; every iterator moves to (0, 0, 0).
    void DeleteAll();

    // Inserts n characters at `at`; `end`, when given, is attached here and set to the
    // position after the inserted text. Iterators after `at` follow their text.
    void Insert(const Iterator& at, const wchar_t* text, uint32 n, Iterator* end = nullptr);

    // Deletes between two iterators in either order; iterators inside the range move to its
    // start.
    void Delete(const Iterator& a, const Iterator& b);

    // Text between two iterators in either order; paragraphs are separated by a newline,
    // preceded by a carriage return when crlf is set.
    void GetText(const Iterator& a, const Iterator& b, bool crlf, kqfastvector<wchar_t>& out) const;

    // The paragraph's stored text, terminating newline included.
    void GetParagraphText(sint32 index, kqfastvector<wchar_t>& out) const;

    // Last paragraph whose top is at most y; 0 when none.
    sint32 GetParagraphFromY(sint32 y) const;

    // Asks the client to re-wrap and re-colour paragraphs.
    void ReflowParas(sint32 first, sint32 count);
    void ReflowPara(sint32 index);

    // Installs a paragraph's new lines (at least one), moving its iterators onto them.
    // Heights and positions are left to RecomputeParaPositions.
    void ReflowPara(sint32 index, const Line* lines, uint32 count);

    void RecolorPara(sint32 index);

    // Heights from the lines and tops from the heights, from the start or from paragraph
    // `first` placed at y.
    void RecomputeParaPositions();
    void RecomputeParaPositions(sint32 first, sint32 y);

private:
    friend class Iterator;

    static Iterator* IteratorFromNode(kqlist_node* node) { return static_cast<Iterator*>(node); }
    void ReflowAndRecolor(sint32 index);

    sint32 mTotalHeight = 0;
    IDocumentCallback* mpCallback = nullptr;
    kqfastvector<Paragraph*> mParagraphs;
    kqlist_node mIterators;  // circular list head
};

}  // namespace nsKQTextDOM
