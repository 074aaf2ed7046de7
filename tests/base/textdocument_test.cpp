/*
 * Checks the text document's paragraphs, lines, attribute runs, iterators and client
 * notifications. The first tests make fixed edits and compare text, positions and the exact
 * callback log with expected values; the recording client re-wraps a paragraph while it is being
 * notified, so the log also shows the order of nested notifications. Further tests edit standalone
 * paragraphs and check how lines, heights and runs are carried over. The last part applies seeded
 * random edits both to a document and to a plain string with per-character attributes and expected
 * offsets. That model must be updated before the document is edited, because it reads old runs and
 * positions, and the two are compared after each step.
 */
#include <base/textdocument.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace textdocument_test {

using namespace nsKQTextDOM;

using Pos = std::tuple<sint32, sint32, sint32>;

// Tuples compare lexicographically, so these values order positions by paragraph, then line, then
// offset. The random edits rely on that order.
Pos PosOf(const Iterator& it) {
    return {it.mPara, it.mLine, it.mOffset};
}

std::wstring ToString(const kqfastvector<wchar_t>& v) {
    return std::wstring(v.begin(), v.end());
}

std::wstring ParaText(const Document& doc, sint32 i) {
    return ToString(doc.GetParagraph(i).mText);
}

std::wstring AllText(Document& doc, bool crlf = false) {
    Iterator a(doc, 0, 0, 0);
    Iterator b(doc, 0, 0, 0);
    b.MoveToEnd();
    kqfastvector<wchar_t> out;
    doc.GetText(a, b, crlf, out);
    return ToString(out);
}

void Append(Document& doc, const std::wstring& s) {
    Iterator it(doc, 0, 0, 0);
    it.MoveToEnd();
    doc.Insert(it, s.data(), (uint32)s.size());
}

// Records every notification. Optionally re-wraps each paragraph it is asked to reflow as one
// line of height 10 and brings positions up to date, as a view would.
class Recorder final : public IDocumentCallback {
public:
    // Does not register itself; a test has to pass it to SetCallback.
    explicit Recorder(Document& doc) : mDoc(doc) {}

    std::vector<std::string> log;
    bool reflow = true;
    bool dropCallbackOnReflow = false;

    void OnInvalidateRange(sint32 y1, sint32 y2) override {
        log.push_back("invalidate " + std::to_string(y1) + " " + std::to_string(y2));
    }
    void OnShiftRows(sint32 oldY, sint32 newY) override {
        log.push_back("shift " + std::to_string(oldY) + " " + std::to_string(newY));
    }
    // Runs nested inside the document's edit. The paragraph handed over must be the document's own
    // object, not a copy, and it is re-wrapped through the document.
    void OnReflowPara(sint32 index, Paragraph& para) override {
        log.push_back("reflow " + std::to_string(index));
        EXPECT_EQ(&para, &mDoc.GetParagraph(index));
        // Happens before the reflow below, so the height change made by RecomputeParaPositions is
        // no longer reported here.
        if (dropCallbackOnReflow)
            mDoc.SetCallback(nullptr);
        if (reflow) {
            // A line must not cover the stored newline: "b\n" has size 2 but gets a line of length
            // 1.
            sint32 len = (sint32)para.mText.size();
            if (len && para.mText.back() == L'\n')
                --len;
            const Line line{0, len, 10};
            mDoc.ReflowPara(index, &line, 1);
            mDoc.RecomputeParaPositions();
        }
    }
    void OnRecolorPara(sint32 index, Paragraph&) override { log.push_back("recolor " + std::to_string(index)); }
    void OnTotalHeightChanged(sint32 total) override { log.push_back("total " + std::to_string(total)); }

private:
    Document& mDoc;
};

using Log = std::vector<std::string>;

///////////////////////////////////////////////////////////////////////////////

TEST(TextDocument, NewDocumentIsOneEmptyParagraph) {
    // Even an empty document has one paragraph with one line of length 0 and one run with
    // attributes -1, so code can index the first line and run without checking.
    Document doc;
    ASSERT_EQ(doc.GetParagraphCount(), 1);
    const Paragraph& p = doc.GetParagraph(0);
    ASSERT_EQ(p.mLines.size(), 1u);
    EXPECT_EQ(p.mLines[0].mStart, 0);
    EXPECT_EQ(p.mLines[0].mLength, 0);
    EXPECT_EQ(p.mLines[0].mHeight, 0);
    ASSERT_EQ(p.mSpans.size(), 1u);
    EXPECT_EQ(p.mSpans[0].mStart, 0);
    EXPECT_EQ(p.mSpans[0].mAttr1, -1);
    EXPECT_EQ(p.mSpans[0].mAttr2, -1);
    EXPECT_TRUE(p.mText.empty());
    EXPECT_EQ(doc.GetTotalHeight(), 0);

    Iterator end(doc, 0, 0, 0);
    end.MoveToEnd();
    EXPECT_EQ(PosOf(end), Pos(0, 0, 0));
    EXPECT_EQ(AllText(doc), L"");
}

// The stored newline ends the paragraph before it. Inserting "1\n2\n\n3" at offset 1 of "xy" gives
// "x1\n", "2\n", "\n" and "3y", and the end iterator lands after the 3, at paragraph 3, offset 1.
TEST(TextDocument, InsertSplitsIntoParagraphs) {
    struct Case {
        const wchar_t* initial;
        sint32 para, offset;  // insertion point
        const wchar_t* text;
        std::vector<std::wstring> paras;
        Pos end;
    };
    const Case cases[] = {
        {L"", 0, 0, L"a\nb", {L"a\n", L"b"}, {1, 0, 1}},
        {L"xy", 0, 2, L"z\n", {L"xyz\n", L""}, {1, 0, 0}},
        {L"xy", 0, 1, L"abc", {L"xabcy"}, {0, 0, 4}},
        {L"xy", 0, 1, L"1\n2\n\n3", {L"x1\n", L"2\n", L"\n", L"3y"}, {3, 0, 1}},
        {L"ab\ncd", 1, 0, L"\n", {L"ab\n", L"\n", L"cd"}, {2, 0, 0}},
        {L"ab\ncd", 0, 2, L"-", {L"ab-\n", L"cd"}, {0, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "insert '" << c.text << "' into '" << c.initial << "'");
        Document doc;
        // For the empty initial text this is a zero-length insert, which leaves the single empty
        // paragraph as it was.
        Append(doc, c.initial);
        Iterator at(doc, 0, 0, 0);
        at.MoveToParaOffset(c.para, c.offset);
        Iterator end;
        const std::wstring text = c.text;
        doc.Insert(at, text.data(), (uint32)text.size(), &end);

        ASSERT_EQ(doc.GetParagraphCount(), (sint32)c.paras.size());
        for (sint32 i = 0; i < doc.GetParagraphCount(); ++i) {
            EXPECT_EQ(ParaText(doc, i), c.paras[(size_t)i]);
            const Paragraph& p = doc.GetParagraph(i);
            ASSERT_EQ(p.mLines.size(), 1u);
            // Line lengths never count the stored newline.
            const bool last = i + 1 == doc.GetParagraphCount();
            EXPECT_EQ(p.mLines[0].mLength, (sint32)p.mText.size() - (last ? 0 : 1));
        }
        EXPECT_EQ(end.GetDocument(), &doc);
        EXPECT_EQ(PosOf(end), c.end);
        // The insertion iterator stays in front of the new text; the position behind it is
        // available only through the end iterator.
        EXPECT_EQ(PosOf(at), Pos(c.para, 0, c.offset));
    }
}

TEST(TextDocument, InsertingNothingChangesAndCallsNothing) {
    Document doc;
    Append(doc, L"ab\ncd");
    Recorder rec(doc);
    doc.SetCallback(&rec);

    Iterator at(doc, 1, 0, 1);
    Iterator end;
    // The count decides, not the characters behind the pointer. With 0 the end iterator is not
    // attached either, so callers cannot rely on it after an empty insert.
    doc.Insert(at, L"xyz", 0, &end);
    EXPECT_EQ(AllText(doc), L"ab\ncd");
    EXPECT_TRUE(rec.log.empty());
    EXPECT_EQ(end.GetDocument(), nullptr);
}

TEST(TextDocument, GetTextJoinsParagraphsWithoutStoredNewlines) {
    Document doc;
    Append(doc, L"one\ntwo\nthree");
    Iterator a(doc, 0, 0, 1);
    Iterator b(doc, 2, 0, 2);
    kqfastvector<wchar_t> out;
    doc.GetText(a, b, true, out);
    EXPECT_EQ(ToString(out), L"ne\r\ntwo\r\nth");
    // The ends may come in either order, and the output is replaced rather than appended to.
    doc.GetText(b, a, false, out);
    EXPECT_EQ(ToString(out), L"ne\ntwo\nth");

    // Offset 3 is the end of "two", in front of its stored newline.
    Iterator c(doc, 1, 0, 3);
    doc.GetText(c, c, true, out);
    EXPECT_TRUE(out.empty());
    Iterator d(doc, 2, 0, 0);
    doc.GetText(c, d, true, out);  // end of a paragraph to the start of the next
    EXPECT_EQ(ToString(out), L"\r\n");

    kqfastvector<wchar_t> para;
    doc.GetParagraphText(1, para);
    EXPECT_EQ(ToString(para), L"two\n");
    // The output may be the paragraph's own text buffer, so the implementation must not clear the
    // destination before it has read the source.
    doc.GetParagraphText(1, doc.GetParagraph(1).mText);
    EXPECT_EQ(ParaText(doc, 1), L"two\n");
}

TEST(TextDocument, DeleteBetweenEqualIteratorsDoesNothing) {
    Document doc;
    Append(doc, L"ab\ncd");
    Recorder rec(doc);
    doc.SetCallback(&rec);
    Iterator a(doc, 1, 0, 1);
    Iterator b(doc, 1, 0, 1);
    doc.Delete(a, b);
    EXPECT_EQ(AllText(doc), L"ab\ncd");
    EXPECT_TRUE(rec.log.empty());
}

// The cut joins "a" and "hi". Iterators within the range collapse to its start, those behind it
// keep their distance from the cut, and those in front stay put. Both iterators passed to the call
// end up at the cut, whichever came first.
TEST(TextDocument, DeleteInEitherOrderRemovesTheSameRange) {
    for (bool reversed : {false, true}) {
        Document doc;
        Append(doc, L"abc\ndef\nghi");
        Iterator a(doc, 0, 0, 1);
        Iterator b(doc, 2, 0, 1);
        Iterator inside(doc, 1, 0, 2);
        Iterator afterOnLast(doc, 2, 0, 3);
        Iterator before(doc, 0, 0, 0);
        if (reversed)
            doc.Delete(b, a);
        else
            doc.Delete(a, b);

        EXPECT_EQ(AllText(doc), L"ahi");
        ASSERT_EQ(doc.GetParagraphCount(), 1);
        EXPECT_EQ(PosOf(a), Pos(0, 0, 1));
        EXPECT_EQ(PosOf(b), Pos(0, 0, 1));
        EXPECT_EQ(PosOf(inside), Pos(0, 0, 1));
        EXPECT_EQ(PosOf(afterOnLast), Pos(0, 0, 3));  // two characters after the cut, as before
        EXPECT_EQ(PosOf(before), Pos(0, 0, 0));
    }
}

TEST(TextDocument, CallbacksOfAnInsertAndADelete) {
    Document doc;
    Recorder rec(doc);
    doc.SetCallback(&rec);

    Iterator at(doc, 0, 0, 0);
    doc.Insert(at, L"a\nb\nc", 5);
    // The reflow of a paragraph raises the total by 10 before its recolor follows. The shift then
    // reports the bottom moving from 0 to 30, and the invalidation covers the new rows.
    EXPECT_EQ(rec.log, (Log{"reflow 0", "total 10", "recolor 0", "reflow 1", "total 20", "recolor 1", "reflow 2",
                            "total 30", "recolor 2", "shift 0 30", "invalidate 0 30"}));
    EXPECT_EQ(doc.GetParagraph(2).mY, 20);

    rec.log.clear();
    Iterator from(doc, 0, 0, 1);
    Iterator to(doc, 2, 0, 0);
    doc.Delete(from, to);
    EXPECT_EQ(AllText(doc), L"ac");
    // The text shrinks from 30 to 10 rows, yet the invalidation runs to 30 so that the vacated
    // rows are repainted too.
    EXPECT_EQ(rec.log, (Log{"reflow 0", "total 10", "recolor 0", "shift 30 10", "invalidate 0 30"}));

    rec.log.clear();
    Iterator mid(doc, 0, 0, 1);
    doc.Insert(mid, L"b", 1);
    // The height stays 10, so no total is reported, but the shift is still sent with equal values.
    EXPECT_EQ(rec.log, (Log{"reflow 0", "recolor 0", "shift 10 10", "invalidate 0 10"}));

    rec.log.clear();
    doc.DeleteAll();
    // Clearing the document asks for no reflow or recolor; the client learns just the new total
    // and the old extent.
    EXPECT_EQ(rec.log, (Log{"total 0", "invalidate 0 10"}));
    EXPECT_EQ(doc.GetParagraphCount(), 1);
    EXPECT_TRUE(doc.GetParagraph(0).mText.empty());
    EXPECT_EQ(doc.GetTotalHeight(), 0);
    EXPECT_EQ(PosOf(mid), Pos(0, 0, 0));
}

TEST(TextDocument, InsertPlacesNewParagraphsBeforeTheClientReflows) {
    // Without a reflow the new paragraphs inherit the split line's height, and the total
    // height is reported before the client is asked to reflow.
    Document doc;
    Append(doc, L"ab");
    // A height other than 0 is needed here. In an empty document the split line has height 0, so
    // the provisional total would not change and no early report would appear.
    const Line tall{0, 2, 10};
    doc.ReflowPara(0, &tall, 1);
    doc.RecomputeParaPositions();
    ASSERT_EQ(doc.GetTotalHeight(), 10);

    Recorder rec(doc);
    rec.reflow = false;
    doc.SetCallback(&rec);
    Iterator at(doc, 0, 0, 1);
    doc.Insert(at, L"x\ny\nz", 5);
    // Both new paragraphs start with the split line's height of 10, so the total goes from 10 to
    // 30 before the first reflow request, and the positions checked below are 10 and 20.
    EXPECT_EQ(rec.log, (Log{"total 30", "reflow 0", "recolor 0", "reflow 1", "recolor 1", "reflow 2", "recolor 2",
                            "shift 10 30", "invalidate 0 30"}));
    EXPECT_EQ(doc.GetParagraph(1).mY, 10);
    EXPECT_EQ(doc.GetParagraph(2).mY, 20);
}

TEST(TextDocument, CallbackIsReadAgainBeforeEachParagraph) {
    Document doc;
    Recorder rec(doc);
    rec.dropCallbackOnReflow = true;
    doc.SetCallback(&rec);
    Iterator at(doc, 0, 0, 0);
    doc.Insert(at, L"a\nb", 3);
    // Two paragraphs are due for reflow, but the client removes itself during the first. Neither
    // "recolor 0" nor "reflow 1" may follow, so the document must not keep using a callback
    // pointer it read earlier.
    EXPECT_EQ(rec.log, (Log{"reflow 0"}));
}

TEST(TextDocument, RecolorAndReflowRequests) {
    Document doc;
    Recorder rec(doc);
    doc.SetCallback(&rec);
    Append(doc, L"a\nb\nc");
    rec.log.clear();

    // Index 3 is one past the last paragraph and the second request covers an empty range; both
    // are ignored.
    doc.RecolorPara(3);
    doc.ReflowParas(0, 0);
    EXPECT_TRUE(rec.log.empty());

    doc.RecolorPara(1);
    doc.RecolorPara(2);
    doc.ReflowPara(2);
    doc.ReflowParas(0, 2);
    // Recoloring also invalidates the paragraph's rows, 10 to 20 for paragraph 1. A reflow request
    // is followed by a recolor but no invalidation, and no total appears because re-wrapping gives
    // the same heights.
    EXPECT_EQ(rec.log, (Log{"recolor 1", "invalidate 10 20", "recolor 2", "invalidate 20 30", "reflow 2", "recolor 2",
                            "reflow 0", "recolor 0", "reflow 1", "recolor 1"}));

    doc.SetCallback(nullptr);
    rec.log.clear();
    doc.RecolorPara(0);
    doc.ReflowParas(0, 3);
    EXPECT_TRUE(rec.log.empty());
}

TEST(TextDocument, ReflowMovesIteratorsOntoNewLinesAndPositionsFollowHeights) {
    Document doc;
    Append(doc, L"abcdefgh\nxy");
    Iterator e(doc, 0, 0, 4);
    Iterator h(doc, 0, 0, 7);
    Iterator y(doc, 1, 0, 1);

    const Line lines[] = {{0, 3, 5}, {3, 3, 6}, {6, 2, 7}};
    doc.ReflowPara(0, lines, 3);
    EXPECT_EQ(PosOf(e), Pos(0, 1, 1));
    EXPECT_EQ(PosOf(h), Pos(0, 2, 1));
    EXPECT_EQ(PosOf(y), Pos(1, 0, 1));
    EXPECT_EQ(e.GetParaOffset(), 4);

    const Line second{0, 2, 4};
    doc.ReflowPara(1, &second, 1);
    // Vertical positions are read only after this call. Paragraph 0 is 5 + 6 + 7 = 18 high, so
    // paragraph 1 starts at 18 and the total is 18 + 4 = 22; the third line starts at 5 + 6 = 11.
    doc.RecomputeParaPositions();
    EXPECT_EQ(doc.GetTotalHeight(), 22);
    EXPECT_EQ(e.GetYPos(), 5);
    EXPECT_EQ(h.GetYPos(), 11);
    EXPECT_EQ(y.GetYPos(), 18);

    // Last paragraph whose top is at most y.
    const std::pair<sint32, sint32> fromY[] = {{-5, 0}, {0, 0}, {17, 0}, {18, 1}, {100, 1}};
    for (auto [yPos, para] : fromY)
        EXPECT_EQ(doc.GetParagraphFromY(yPos), para) << yPos;

    Iterator detached;
    // A detached iterator answers position queries with 0 instead of reaching for a document.
    EXPECT_EQ(detached.GetYPos(), 0);
    EXPECT_EQ(detached.GetParaOffset(), 0);
}

TEST(TextDocument, CharacterAndLineMoves) {
    Document doc;
    Append(doc, L"abcdef\ngh");
    // The lengths add up to 6, leaving out the paragraph's stored newline.
    const Line lines[] = {{0, 4, 1}, {4, 2, 1}};
    doc.ReflowPara(0, lines, 2);

    Iterator it(doc, 0, 0, 0);
    it.MoveToPrevChar();
    EXPECT_EQ(PosOf(it), Pos(0, 0, 0));
    it.MoveToLineEnd();
    EXPECT_EQ(PosOf(it), Pos(0, 0, 4));
    // The end of a wrapped line and the start of the next share one paragraph offset, here 4, yet
    // count as two stops: this move changes the line without passing a character.
    it.MoveToNextChar();
    EXPECT_EQ(PosOf(it), Pos(0, 1, 0));
    it.MoveToPrevChar();
    EXPECT_EQ(PosOf(it), Pos(0, 0, 4));

    it.MoveToNextLine();  // offset lowered to the shorter line's length
    EXPECT_EQ(PosOf(it), Pos(0, 1, 2));
    it.MoveToNextChar();
    EXPECT_EQ(PosOf(it), Pos(1, 0, 0));
    it.MoveToPrevChar();  // end of the previous paragraph's last line
    EXPECT_EQ(PosOf(it), Pos(0, 1, 2));
    it.MoveToNextLine();
    it.MoveToNextLine();  // no further line: stays
    EXPECT_EQ(PosOf(it), Pos(1, 0, 2));
    it.MoveToNextChar();
    EXPECT_EQ(PosOf(it), Pos(1, 0, 2));

    it.MoveToPrevLine();
    EXPECT_EQ(PosOf(it), Pos(0, 1, 2));
    it.MoveToPrevLine();
    // The offset stays 2 although this line has 4 characters.
    EXPECT_EQ(PosOf(it), Pos(0, 0, 2));
    it.MoveToPrevLine();
    EXPECT_EQ(PosOf(it), Pos(0, 0, 2));
    it.MoveToLineStart();
    EXPECT_EQ(PosOf(it), Pos(0, 0, 0));

    it.MoveToEnd();
    EXPECT_EQ(PosOf(it), Pos(1, 0, 2));
    it.MoveToStart();
    EXPECT_EQ(PosOf(it), Pos(0, 0, 0));
}

TEST(TextDocument, MoveToParaOffsetClamps) {
    Document doc;
    Append(doc, L"abcdef\ngh");
    const Line lines[] = {{0, 4, 1}, {4, 2, 1}};
    doc.ReflowPara(0, lines, 2);

    struct Case {
        sint32 para, offset;
        Pos expected;
    };
    const Case cases[] = {
        {0, 5, {0, 1, 1}}, {0, 4, {0, 1, 0}}, {0, 99, {0, 1, 2}}, {0, -3, {0, 0, 0}},
        {-1, 3, {0, 0, 0}}, {2, 0, {1, 0, 2}}, {1, 1, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        // Starts away from both ends of the document, so a clamped result proves that the move
        // took place.
        Iterator it(doc, 1, 0, 1);
        it.MoveToParaOffset(c.para, c.offset);
        EXPECT_EQ(PosOf(it), c.expected) << c.para << ", " << c.offset;
    }

    // Detached: to the start, or nothing, as each move states.
    Iterator it;
    // The position fields are public and keep their values without a document. The next three
    // moves leave them alone when detached, while MoveToParaOffset resets them to the start.
    it.mPara = 1;
    it.mOffset = 1;
    it.MoveToNextChar();
    it.MoveToEnd();
    it.MoveToLineEnd();
    EXPECT_EQ(PosOf(it), Pos(1, 0, 1));
    it.MoveToParaOffset(1, 1);
    EXPECT_EQ(PosOf(it), Pos(0, 0, 0));
}

TEST(TextDocument, AttachDetachCopyAndSwap) {
    Document doc;
    Document other;
    Append(doc, L"abc\ndef");
    Append(other, L"xyz");

    Iterator a(doc, 1, 0, 2);
    a.Attach(doc);  // already attached: still moves to the start
    EXPECT_EQ(PosOf(a), Pos(0, 0, 0));

    Iterator b(other, 0, 0, 3);
    Iterator c(b);
    EXPECT_EQ(c.GetDocument(), &other);
    EXPECT_EQ(PosOf(c), Pos(0, 0, 3));

    // Makes the two positions differ, so the swap has to exchange the documents as well as the
    // offsets.
    a.mOffset = 1;
    a.Swap(b);
    EXPECT_EQ(a.GetDocument(), &other);
    EXPECT_EQ(b.GetDocument(), &doc);
    EXPECT_EQ(PosOf(a), Pos(0, 0, 3));
    EXPECT_EQ(PosOf(b), Pos(0, 0, 1));

    // Assignment across documents has to unlink the iterator from the old one and link it to the
    // new one; the edits below show which document it follows.
    c = b;
    EXPECT_EQ(c.GetDocument(), &doc);
    EXPECT_EQ(PosOf(c), Pos(0, 0, 1));

    // Every re-linked iterator now follows edits of its new document only.
    Iterator start(doc, 0, 0, 0);
    // The iterators at offset 1 move to 3. The insertion iterator stays at 0, so the second insert
    // below goes to the front again.
    doc.Insert(start, L"__", 2);
    EXPECT_EQ(PosOf(b), Pos(0, 0, 3));
    EXPECT_EQ(PosOf(c), Pos(0, 0, 3));
    EXPECT_EQ(PosOf(a), Pos(0, 0, 3));

    // Detaching keeps the numbers but ends the tracking, so the next insert moves the other
    // iterator from 3 to 5 and leaves this one at 3.
    c.Detach();
    EXPECT_EQ(c.GetDocument(), nullptr);
    EXPECT_EQ(PosOf(c), Pos(0, 0, 3));
    doc.Insert(start, L"__", 2);
    EXPECT_EQ(PosOf(c), Pos(0, 0, 3));
    EXPECT_EQ(PosOf(b), Pos(0, 0, 5));

    Iterator detached;
    detached = c;
    EXPECT_EQ(detached.GetDocument(), nullptr);

    // Construction does not clamp, so these positions need not exist. Ordering goes by paragraph,
    // then line, then offset, and equality ignores which document an iterator belongs to.
    EXPECT_TRUE(Iterator(doc, 0, 1, 0) > Iterator(doc, 0, 0, 9));
    EXPECT_TRUE(Iterator(doc, 1, 0, 0) > Iterator(doc, 0, 5, 9));
    EXPECT_TRUE(Iterator(doc, 0, 0, 1) != Iterator(other, 0, 0, 2));
    EXPECT_TRUE(Iterator(doc, 0, 0, 1) == Iterator(other, 0, 0, 1));
}

TEST(TextDocument, DestroyingTheDocumentDetachesItsIterators) {
    auto doc = std::make_unique<Document>();
    Append(*doc, L"abc\ndef");
    // Held on the heap so that it can be destroyed at a chosen moment, after the document is gone.
    auto a = std::make_unique<Iterator>(*doc, 1, 0, 2);
    Iterator b(*doc, 0, 0, 1);
    Iterator c(b);
    doc.reset();

    EXPECT_EQ(a->GetDocument(), nullptr);
    EXPECT_EQ(b.GetDocument(), nullptr);
    EXPECT_EQ(a->GetParaOffset(), 0);
    EXPECT_EQ(b.GetYPos(), 0);
    a.reset();  // unlinking must not touch the freed list
    b.Detach();

    Document next;
    Append(next, L"xyz");
    // An iterator that outlived its document can be attached to another one and used as usual.
    c.Attach(next);
    c.MoveToEnd();
    EXPECT_EQ(PosOf(c), Pos(0, 0, 3));
}

TEST(TextDocument, RemovedCharactersTakeTheirRunsAlong) {
    // Runs A at 0, B at 3, C at 6 over ten characters; the run in effect at the end of the
    // removed range moves to its start.
    struct Case {
        sint32 start, end;
        std::vector<std::pair<sint32, sint32>> runs;  // (start, attribute)
    };
    // Removing 0 to 4 ends inside B, so B moves from 3 to 0 and C from 6 to 2. A stays as the
    // first run, which leaves two runs starting at 0, and the later one is in effect. Removing 4
    // to 5 lies within B, so only C moves, to 5.
    const Case cases[] = {
        {4, 5, {{0, 0}, {3, 1}, {5, 2}}},  {2, 7, {{0, 0}, {2, 2}}}, {3, 6, {{0, 0}, {3, 2}}},
        {0, 4, {{0, 0}, {0, 1}, {2, 2}}}, {7, 10, {{0, 0}, {3, 1}, {6, 2}}}, {0, 10, {{0, 0}, {0, 2}}},
    };
    for (const Case& c : cases) {
        // The paragraph has no text, because the call works on the runs alone.
        Paragraph p;
        p.mSpans = {{0, 0, 0, 7}, {3, 1, 1, 8}, {6, 2, 2, 9}};
        p.DeleteOffsetRangeSpans(c.start, c.end);
        std::vector<std::pair<sint32, sint32>> runs;
        for (const Span& s : p.mSpans)
            runs.emplace_back(s.mStart, s.mAttr1);
        EXPECT_EQ(runs, c.runs) << c.start << ".." << c.end;
    }
}

// Three lines "abc", "def", "ghi" of heights 1, 2, 4, runs A at 0 and B at 5.
Paragraph ThreeLines() {
    Paragraph p;
    const std::wstring text = L"abcdefghi";
    p.mText.assign(text.data(), text.size());
    p.mLines = {{0, 3, 1}, {3, 3, 2}, {6, 3, 4}};
    // Has to equal the sum 1 + 2 + 4 of the line heights, since the expected heights after the
    // edits below are counted from it.
    p.mHeight = 7;
    p.mSpans = {{0, 1, 1, 0}, {5, 2, 2, 0}};
    return p;
}

TEST(TextDocument, ParagraphEditsKeepLinesHeightsAndRuns) {
    {
        Paragraph p = ThreeLines();
        Paragraph dest;
        p.Split(1, 1, dest);  // after "abcd"
        EXPECT_EQ(ToString(p.mText), L"abcd");
        EXPECT_EQ(ToString(dest.mText), L"efghi");
        EXPECT_EQ(p.mHeight, 3);  // the split line counts in both halves
        EXPECT_EQ(dest.mHeight, 6);
        ASSERT_EQ(dest.mLines.size(), 2u);
        EXPECT_EQ(dest.mLines[0].mLength, 2);
        EXPECT_EQ(dest.mLines[1].mStart, 2);
        ASSERT_EQ(dest.mSpans.size(), 2u);
        EXPECT_EQ(dest.mSpans[0].mAttr1, 1);
        EXPECT_EQ(dest.mSpans[1].mStart, 1);
        EXPECT_EQ(p.mSpans.size(), 1u);

        // Joining back merges the runs that meet with equal attributes.
        p.Append(dest);
        EXPECT_EQ(ToString(p.mText), L"abcdefghi");
        ASSERT_EQ(p.mSpans.size(), 2u);
        EXPECT_EQ(p.mSpans[1].mStart, 5);
        ASSERT_EQ(p.mLines.size(), 3u);
        EXPECT_EQ(p.mLines[1].mLength, 3);
        EXPECT_EQ(p.mHeight, 7);
    }
    {
        Paragraph p = ThreeLines();
        // Removes offsets 1 to 7. What is left of the first and last lines becomes one line with
        // the first line's height, so the paragraph's height is 1.
        p.DeleteRange(0, 1, 2, 1);  // "a" + "hi"
        EXPECT_EQ(ToString(p.mText), L"ahi");
        ASSERT_EQ(p.mLines.size(), 1u);
        EXPECT_EQ(p.mLines[0].mLength, 3);
        EXPECT_EQ(p.mHeight, 1);
        ASSERT_EQ(p.mSpans.size(), 2u);
        EXPECT_EQ(p.mSpans[1].mStart, 1);  // B was in effect at the cut's end
    }
    {
        Paragraph p = ThreeLines();
        // Keeps "abc" and "d", heights 1 + 2. Run B starts at 5, behind the cut at 4, and goes.
        p.DeleteToEnd(1, 1);
        EXPECT_EQ(ToString(p.mText), L"abcd");
        EXPECT_EQ(p.mHeight, 3);
        EXPECT_EQ(p.mSpans.size(), 1u);

        Paragraph q = ThreeLines();
        // The rest of the split line, "ef", keeps its height of 2, so the paragraph is 2 + 4 high,
        // and the following line now starts at 2.
        q.DeleteFromStart(1, 1);
        EXPECT_EQ(ToString(q.mText), L"efghi");
        EXPECT_EQ(q.mHeight, 6);
        ASSERT_EQ(q.mLines.size(), 2u);
        EXPECT_EQ(q.mLines[0].mLength, 2);
        EXPECT_EQ(q.mLines[1].mStart, 2);
    }
}

///////////////////////////////////////////////////////////////////////////////
// Seeded random edits checked against a plain string. Each character carries the attribute
// pair of the run in effect at it (plus one entry for the end of the text); iterators carry
// their character offset in the whole text.

struct Attr {
    sint32 a1, a2;
    bool operator==(const Attr&) const = default;
};

constexpr sint32 kWrapWidth = 4;

// Wraps the paragraphs it is asked to at a fixed width with uneven line heights, but leaves
// some paragraphs on their provisional lines so that later edits work on those.
class WrapClient final : public IDocumentCallback {
public:
    // Shares the generator with the edit driver, so the client's choices belong to the same seeded
    // sequence and a failing seed can be replayed.
    WrapClient(Document& doc, std::mt19937& rng) : mDoc(doc), mRng(rng) {}

    bool lazy = false;  // reflow nothing: heights and positions stay the document's own

    void OnInvalidateRange(sint32, sint32) override {}
    void OnShiftRows(sint32, sint32) override {}
    void OnRecolorPara(sint32, Paragraph&) override {}
    void OnTotalHeightChanged(sint32 total) override { EXPECT_GE(total, 0); }

    void OnReflowPara(sint32 index, Paragraph& para) override {
        // The lines must already be consistent when the client is called, before it has supplied
        // its own.
        EXPECT_TRUE(CheckLines(para, index + 1 == mDoc.GetParagraphCount())) << "provisional lines of " << index;
        if (lazy || mRng() % 4 == 0)
            return;

        const sint32 len = ContentLength(para);
        std::vector<Line> lines;
        // The second condition gives an empty paragraph one line of length 0. Otherwise a length
        // of 6 gives lines of 4 and 2 characters with heights 1 + 4 % 3 = 2 and 1 + 2 % 3 = 3.
        for (sint32 s = 0; s < len || lines.empty(); s += kWrapWidth) {
            const sint32 n = std::min(kWrapWidth, len - s);
            lines.push_back(Line{s, n, 1 + n % 3});
        }
        mDoc.ReflowPara(index, lines.data(), (uint32)lines.size());
        mDoc.RecomputeParaPositions();
    }

    static sint32 ContentLength(const Paragraph& para) {
        const sint32 len = (sint32)para.mText.size();
        return len && para.mText.back() == L'\n' ? len - 1 : len;
    }

    // Lines are contiguous from 0 and end where the text does, its newline left out.
    static testing::AssertionResult CheckLines(const Paragraph& para, bool last) {
        if (para.mLines.empty())
            return testing::AssertionFailure() << "no lines";
        const sint32 len = (sint32)para.mText.size();
        // A stored newline is required at the end of a paragraph, except in the last one, where it
        // is forbidden.
        if (last ? (len && para.mText.back() == L'\n') : (!len || para.mText.back() != L'\n'))
            return testing::AssertionFailure() << "wrong terminating newline";
        sint32 expectStart = 0;
        for (const Line& line : para.mLines) {
            if (line.mStart != expectStart || line.mLength < 0)
                return testing::AssertionFailure() << "line at " << line.mStart << " length " << line.mLength;
            expectStart += line.mLength;
        }
        if (expectStart != ContentLength(para))
            return testing::AssertionFailure() << "lines end at " << expectStart << " of " << len;
        return testing::AssertionSuccess();
    }

private:
    Document& mDoc;
    std::mt19937& mRng;
};

// Drives a document and its plain model side by side. A step changes both, and Check then compares
// them completely, so a failure points at the step that caused it.
class RandomEdits {
public:
    RandomEdits(uint32 seed, bool withClient) : mRng(seed), mClient(mDoc, mRng) {
        if (withClient)
            mDoc.SetCallback(&mClient);
        // The two containers run in parallel: an iterator's expected offset in the whole text has
        // the same index.
        for (int i = 0; i < 6; ++i) {
            mIts.emplace_back(mDoc, 0, 0, 0);
            mExpect.push_back(0);
        }
    }

    void Run(int steps) {
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            const uint32 r = Rand(100);
            // Drawn anew for each step, so paragraphs wrapped by the client and paragraphs on
            // provisional lines come to stand next to each other.
            mClient.lazy = Rand(3) == 0;
            // Beyond 60 characters deletes rise from 30 to 55 in 100 and inserts fall from 55 to
            // 30, which keeps the text short. The remaining 15 are split into 5 recolors, 9
            // iterator steps and 1 complete delete.
            const uint32 deleteShare = mText.size() > 60 ? 55 : 30;
            if (r < deleteShare)
                StepDelete();
            else if (r < 85)
                StepInsert();
            else if (r < 90)
                StepRecolor();
            else if (r < 99)
                StepIterator();
            else
                StepDeleteAll();
            Check();
            // Once model and document differ, further steps would work with wrong offsets and bury
            // the first error.
            if (testing::Test::HasFailure())
                return;
        }
    }

private:
    // Gives 0 to n - 1; n must not be 0.
    uint32 Rand(uint32 n) { return mRng() % n; }

    // Counts stored newlines, as the model string does: in "ab\ncd" paragraph 1 starts at 3.
    sint32 ParaStart(sint32 p) const {
        sint32 pos = 0;
        for (sint32 i = 0; i < p; ++i)
            pos += (sint32)mDoc.GetParagraph(i).mText.size();
        return pos;
    }

    sint32 AbsPos(const Iterator& it) const { return ParaStart(it.mPara) + it.GetParaOffset(); }

    // A random position as (paragraph, paragraph offset) on a valid character boundary.
    std::pair<sint32, sint32> RandomPlace() {
        const sint32 p = (sint32)Rand((uint32)mDoc.GetParagraphCount());
        // The added 1 makes the paragraph's end reachable, while the position behind its stored
        // newline is left out, since that is the next paragraph's start.
        return {p, (sint32)Rand((uint32)WrapClient::ContentLength(mDoc.GetParagraph(p)) + 1)};
    }

    // Either a tracked iterator or a fresh one at a random position.
    Iterator& PickPosition(Iterator& fresh) {
        if (Rand(2))
            return mIts[Rand((uint32)mIts.size())];
        // The returned reference may be to this object, so the caller owns it and has to keep it
        // alive during the edit.
        fresh.Attach(mDoc);
        const auto [p, o] = RandomPlace();
        fresh.MoveToParaOffset(p, o);
        return fresh;
    }

    // Runs and positions are read from the document before it is edited, since the insert changes
    // both.
    void StepInsert() {
        Iterator fresh;
        Iterator& at = PickPosition(fresh);

        std::wstring ins;
        // Up to six characters, possibly none, so empty inserts are covered too.
        for (uint32 n = Rand(7); n; --n)
            ins.push_back(L"abc\n"[Rand(4)]);
        const uint32 n = (uint32)ins.size();

        const sint32 x = AbsPos(at);
        const sint32 paraOffset = at.GetParaOffset();
        const Pos atPos = PosOf(at);

        // Text inserted at a run's start joins it; with a newline, the pieces up to the last
        // newline continue the run before the insertion point instead.
        const Attr atRun = mAttrs[(size_t)x];
        // That is the last run the paragraph keeps when split there: the one in effect just
        // before the point, unless runs start exactly there (joins leave two runs at one
        // start), in which case it is the run before the last of them, or the first run.
        const Paragraph& atPara = mDoc.GetParagraph(at.mPara);
        // With runs starting at 0, 4 and 4 and the insertion at 4, this gives index 2, and the run
        // kept is index 1. With a single run at 0 and the insertion at 0, index 0 is kept.
        const sint32 inEffect = atPara.GetSpanIndexFromOffset(paraOffset);
        sint32 keptIndex = inEffect;
        if (atPara.mSpans[(size_t)inEffect].mStart == paraOffset)
            keptIndex = inEffect ? inEffect - 1 : 0;
        const Span& kept = atPara.mSpans[(size_t)keptIndex];
        const Attr beforeRun{kept.mAttr1, kept.mAttr2};
        // The comparison holds only when the kept run starts before the point. With two runs at
        // one start it may begin at the point itself and cover no earlier character.
        if (paraOffset > 0 && atPara.mSpans[(size_t)keptIndex].mStart < paraOffset) {
            EXPECT_EQ(beforeRun, mAttrs[(size_t)x - 1]);
        }
        // For "a\nb" the last break is at 1, so the first two characters take the run before the
        // point and "b" takes the run at it.
        const size_t lastBreak = ins.rfind(L'\n');
        for (size_t i = 0; i < n; ++i) {
            const bool piece = lastBreak != std::wstring::npos && i <= lastBreak;
            mAttrs.insert(mAttrs.begin() + x + (sint32)i, piece ? beforeRun : atRun);
        }
        mText.insert((size_t)x, ins);

        for (size_t i = 0; i < mIts.size(); ++i) {
            // Compares positions, not text offsets. With the insertion at the end of a wrapped
            // line, an iterator at the start of the next line has the same offset but counts as
            // behind it and moves; one at the identical position stays.
            if (PosOf(mIts[i]) > atPos)
                mExpect[i] += (sint32)n;
        }

        // The end iterator: none, a tracked one (possibly `at`), a detached one or one
        // attached to another document.
        Iterator endDetached;
        Iterator endElsewhere(mOther, 0, 0, 0);
        Iterator* end = nullptr;
        sint32 endIndex = -1;
        switch (Rand(4)) {
        case 1:
            // May pick the insertion iterator itself, so one object can be both input and output
            // of the call.
            endIndex = (sint32)Rand((uint32)mIts.size());
            end = &mIts[(size_t)endIndex];
            break;
        case 2:
            end = &endDetached;
            break;
        case 3:
            end = &endElsewhere;
            break;
        default:
            break;
        }

        mDoc.Insert(at, ins.data(), n, end);

        if (end != &at) {
            EXPECT_EQ(AbsPos(at), x);  // before the inserted text (its line may be re-wrapped)
        }
        // Overrides the shift worked out above, since the end iterator is placed right behind the
        // new text wherever it was. An empty insert leaves it alone.
        if (n && endIndex >= 0)
            mExpect[(size_t)endIndex] = x + (sint32)n;
        if (end && endIndex < 0) {
            if (n) {
                EXPECT_EQ(end->GetDocument(), &mDoc);
                EXPECT_EQ(AbsPos(*end), x + (sint32)n);
            } else {
                EXPECT_NE(end->GetDocument(), &mDoc);
            }
        }
    }

    // Both ends may be the same tracked iterator, which makes the range empty.
    void StepDelete() {
        Iterator freshA;
        Iterator freshB;
        Iterator& a = PickPosition(freshA);
        Iterator& b = PickPosition(freshB);

        const Pos first = std::min(PosOf(a), PosOf(b));
        const Pos last = std::max(PosOf(a), PosOf(b));
        const sint32 s = std::min(AbsPos(a), AbsPos(b));
        const sint32 e = std::max(AbsPos(a), AbsPos(b));

        // With a range from 2 to 5, an iterator at 7 goes to 4, one at 3 goes to 2 and one at 1
        // stays. This needs the positions from before the delete.
        for (size_t i = 0; i < mIts.size(); ++i) {
            const Pos pos = PosOf(mIts[i]);
            if (pos > last)
                mExpect[i] -= e - s;
            else if (pos >= first)
                mExpect[i] = s;
        }
        mText.erase((size_t)s, (size_t)(e - s));
        // The entry at the range's end survives and slides to its start, matching the rule that
        // the run in effect at the end moves there.
        mAttrs.erase(mAttrs.begin() + s, mAttrs.begin() + e);

        mDoc.Delete(a, b);

        EXPECT_EQ(AbsPos(a), s);
        EXPECT_EQ(AbsPos(b), s);
    }

    // Gives one paragraph new runs, as a client's recolouring would.
    void StepRecolor() {
        const sint32 p = (sint32)Rand((uint32)mDoc.GetParagraphCount());
        Paragraph& para = mDoc.GetParagraph(p);
        const bool last = p + 1 == mDoc.GetParagraphCount();
        const sint32 len = (sint32)para.mText.size();
        // In the last paragraph the end of the text has an entry of its own. In the others the
        // newline is the last position, because the one behind it belongs to the next paragraph.
        const sint32 span = last ? len + 1 : len;  // positions the runs can be seen at

        para.mSpans.clear();
        sint32 start = 0;
        while (start < span) {
            // Starts rise by 1 to 5, so they are distinct and begin at 0. Neighbouring runs may
            // get equal attributes.
            para.mSpans.push_back(Span{start, (sint32)Rand(3) - 1, (sint32)Rand(2) - 1, (uint32)mRng()});
            start += 1 + (sint32)Rand(5);
        }
        if (para.mSpans.empty())
            para.mSpans.push_back(Span{0, -1, -1, 0});

        const sint32 base = ParaStart(p);
        for (sint32 x = 0; x < span; ++x) {
            const Span& run = para.mSpans[(size_t)para.GetSpanIndexFromOffset(x)];
            mAttrs[(size_t)(base + x)] = Attr{run.mAttr1, run.mAttr2};
        }
    }

    void StepIterator() {
        const size_t i = Rand((uint32)mIts.size());
        // Can equal the first index, so assigning an iterator to itself and swapping it with
        // itself are tried as well.
        const size_t j = Rand((uint32)mIts.size());
        switch (Rand(5)) {
        case 0: {
            const auto [p, o] = RandomPlace();
            mIts[i].MoveToParaOffset(p, o);
            mExpect[i] = ParaStart(p) + o;
            break;
        }
        case 1:
            mIts[i] = mIts[j];
            mExpect[i] = mExpect[j];
            break;
        case 2:
            mIts[i].Swap(mIts[j]);
            std::swap(mExpect[i], mExpect[j]);
            break;
        case 3: {
            mIts[i].Detach();
            EXPECT_EQ(mIts[i].GetDocument(), nullptr);
            mIts[i].Attach(mDoc);
            mExpect[i] = 0;
            break;
        }
        default: {
            // A copy lives through one edit and leaves the list when destroyed.
            Iterator copy(mIts[i]);
            Iterator start(mDoc, 0, 0, 0);
            mDoc.Insert(start, L"q", 1);
            mText.insert(0, 1, L'q');
            // The text has no newline, so it joins the run in effect at the insertion point, here
            // offset 0.
            mAttrs.insert(mAttrs.begin(), mAttrs.front());
            for (size_t k = 0; k < mIts.size(); ++k) {
                // Read after the insert: an iterator at the very start stays there, in front of
                // the new character, and the others move by one.
                if (PosOf(mIts[k]) != Pos(0, 0, 0))
                    ++mExpect[k];
            }
            EXPECT_EQ(copy, mIts[i]);
            break;
        }
        }
    }

    void StepDeleteAll() {
        mDoc.DeleteAll();
        mText.clear();
        // Leaves just the entry for the end of the empty text, with the attributes a new document
        // has.
        mAttrs.assign(1, Attr{-1, -1});
        for (sint32& e : mExpect)
            e = 0;
    }

    void Check() {
        // Has to come first and be fatal: the attribute comparison below indexes the model with
        // offsets from the document, which is valid only if the texts match.
        ASSERT_EQ(AllText(mDoc), mText);

        sint32 y = 0;
        sint32 base = 0;
        const sint32 count = mDoc.GetParagraphCount();
        for (sint32 p = 0; p < count; ++p) {
            SCOPED_TRACE(testing::Message() << "paragraph " << p);
            const Paragraph& para = mDoc.GetParagraph(p);
            const bool last = p + 1 == count;
            ASSERT_TRUE(WrapClient::CheckLines(para, last));
            EXPECT_EQ(std::count(para.mText.begin(), para.mText.end(), L'\n'), last ? 0 : 1);

            sint32 height = 0;
            for (const Line& line : para.mLines)
                height += line.mHeight;
            // Positions must be current after each step, with or without a client: the top equals
            // the summed line heights of the paragraphs above.
            EXPECT_EQ(para.mY, y);
            EXPECT_EQ(para.mHeight, height);
            y += height;

            const sint32 len = (sint32)para.mText.size();
            ASSERT_FALSE(para.mSpans.empty());
            EXPECT_EQ(para.mSpans[0].mStart, 0);
            for (size_t i = 1; i < para.mSpans.size(); ++i) {
                // Equal starts are allowed, as deleting and joining can leave two runs at one
                // offset. A run may also start at the very end of the text.
                EXPECT_LE(para.mSpans[i - 1].mStart, para.mSpans[i].mStart);
                EXPECT_LE(para.mSpans[i].mStart, len);
            }
            for (sint32 x = 0; x < (last ? len + 1 : len); ++x) {
                // Looks the run up by a plain scan, independently of GetSpanIndexFromOffset; among
                // equal starts the last one wins.
                size_t k = 0;
                while (k + 1 < para.mSpans.size() && para.mSpans[k + 1].mStart <= x)
                    ++k;
                // The extra parentheses keep the macro from splitting its argument at the comma
                // inside the braces.
                ASSERT_EQ((Attr{para.mSpans[k].mAttr1, para.mSpans[k].mAttr2}), mAttrs[(size_t)(base + x)])
                    << "attributes at " << x;
            }
            base += len;
        }
        EXPECT_EQ(mDoc.GetTotalHeight(), y);

        for (size_t i = 0; i < mIts.size(); ++i) {
            const Iterator& it = mIts[i];
            ASSERT_EQ(it.GetDocument(), &mDoc);
            ASSERT_TRUE(it.mPara >= 0 && it.mPara < count) << "iterator " << i;
            const Paragraph& para = mDoc.GetParagraph(it.mPara);
            // The range checks are fatal because AbsPos below depends on a valid paragraph and
            // line. An offset equal to the line's length is valid and means its end.
            ASSERT_TRUE(it.mLine >= 0 && it.mLine < (sint32)para.mLines.size()) << "iterator " << i;
            ASSERT_TRUE(it.mOffset >= 0 && it.mOffset <= para.mLines[(size_t)it.mLine].mLength) << "iterator " << i;
            EXPECT_EQ(AbsPos(it), mExpect[i]) << "iterator " << i;
        }
    }

    // The declaration order matters: the client is constructed from the document and generator
    // declared above it, and the iterators are destroyed before the document they are attached to.
    std::mt19937 mRng;
    // Never edited; it serves as the other document for an end iterator that is attached
    // elsewhere.
    Document mOther;
    Document mDoc;
    WrapClient mClient;
    // Adding to the end of a deque does not move existing elements, so iterators already linked to
    // the document keep their addresses.
    std::deque<Iterator> mIts;
    std::vector<sint32> mExpect;
    std::wstring mText;
    // One entry longer than the text, so looking up the attributes at the end of the text is valid
    // even when it is empty.
    std::vector<Attr> mAttrs{Attr{-1, -1}};
};

TEST(TextDocument, RandomEditsMatchAPlainString) {
    for (uint32 seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // Seeds 3 and 6 run without a client, so they cover the lines, heights and positions the
        // document keeps by itself.
        RandomEdits edits(seed, seed % 3 != 0);
        edits.Run(600);
        if (HasFailure())
            return;
    }
}

}  // namespace textdocument_test
