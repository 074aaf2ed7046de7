/*
 * Stores and edits wrapped, attributed text as paragraphs, and keeps the attached iterators on
 * their characters through each edit. An insertion or deletion first changes the text, line table
 * and attribute runs of the paragraphs it touches, then walks the document's linked list of
 * iterators to move them. After that the client is asked to wrap and colour again, and finally it
 * is told which rows shifted and need redrawing. Iterators must be moved before the wrapping
 * request, because installing new lines translates their positions through the old line table.
 * Rewrapping keeps paragraph offsets and changes how they divide into line and offset.
 */
#include <base/diagnostics.h>
#include <base/textdocument.h>

namespace nsKQTextDOM {

namespace {

// Index of the last element whose start is at most offset; 0 when none.
template<class T>
sint32 LastStartAtMost(const kqfastvector<T>& v, sint32 offset) {
    // The search ends with lo equal to the number of elements starting at or before offset, so lo
    // - 1 is the wanted index. With starts 0, 5, 9 and offset 5, lo ends at 2 and the result is 1.
    // Among equal starts the last one wins, which the run table depends on after deletions.
    size_t lo = 0;
    size_t hi = v.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (v[mid].mStart <= offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo ? (sint32)(lo - 1) : 0;
}

sint32 SumLineHeights(const kqfastvector<Line>& lines) {
    sint32 h = 0;
    for (const Line& line : lines)
        h += line.mHeight;
    return h;
}

// Goes into the emptied document so that its paragraph has a run at 0; SplitSpans indexes the run
// table without testing for an empty one.
const Span kDefaultSpan{0, -1, -1, 0};

}  // namespace

///////////////////////////////////////////////////////////////////////////////
// Paragraph

sint32 Paragraph::GetLineIndexFromOffset(sint32 offset) const {
    return LastStartAtMost(mLines, offset);
}

sint32 Paragraph::GetSpanIndexFromOffset(sint32 offset) const {
    return LastStartAtMost(mSpans, offset);
}

void Paragraph::Insert(sint32 line, sint32 offset, const wchar_t* text, uint32 n) {
    if (!n)
        return;

    // The line and offset become a paragraph offset before any table changes, since text and runs
    // are addressed that way.
    const sint32 pos = mLines[(size_t)line].mStart + offset;
    mText.insert(mText.begin() + pos, text, text + n);

    mLines[(size_t)line].mLength += (sint32)n;
    for (size_t i = (size_t)line + 1; i < mLines.size(); ++i)
        mLines[i].mStart += (sint32)n;

    // The strict comparison keeps a run starting at the insertion point where it is, so the new
    // text takes its attributes. It also keeps the first run at 0 when text goes in at the very
    // front.
    for (Span& span : mSpans) {
        if (span.mStart > pos)
            span.mStart += (sint32)n;
    }

    // A line's length never counts the paragraph's terminating newline.
    if (text[n - 1] == L'\n')
        --mLines[(size_t)line].mLength;
}

void Paragraph::Split(sint32 line, sint32 offset, Paragraph& dest) {
    const sint32 pos = mLines[(size_t)line].mStart + offset;

    // Runs and lines are divided while the text is still whole, and the text after pos is copied
    // to dest before the resize discards it.
    SplitSpans(pos, dest);
    SplitLines(line, offset, dest);

    dest.mText.assign(mText.data() + pos, mText.size() - (size_t)pos);
    mText.resize((size_t)pos);
}

void Paragraph::SplitSpans(sint32 pos, Paragraph& dest) {
    const size_t idx = (size_t)GetSpanIndexFromOffset(pos);
    size_t keep;

    dest.mSpans.clear();
    // A run that starts exactly at the split moves over as it is. With runs at 0, 4, 9 and a split
    // at 4, dest gets 0, 5 and this paragraph keeps 0.
    if (mSpans[idx].mStart == pos) {
        dest.mSpans.assign(mSpans.data() + idx, mSpans.size() - idx);
        // A split at offset 0 would leave this paragraph without runs, so the first run then stays
        // here as well as going to dest.
        keep = idx ? idx : 1;
    } else {
        // The split falls inside a run, so both halves need it. Runs at 0, 4, 9 split at 6 leave
        // 0, 4 here and give dest 0, 3, where dest's first run is a copy of the one at 4.
        Span head = mSpans[idx];
        head.mStart = pos;
        dest.mSpans.reserve(mSpans.size() - idx);
        dest.mSpans.push_back(head);
        dest.mSpans.insert(dest.mSpans.end(), mSpans.begin() + idx + 1, mSpans.end());
        keep = idx + 1;
    }

    for (Span& span : dest.mSpans)
        span.mStart -= pos;

    mSpans.resize(keep);
}

void Paragraph::SplitLines(sint32 line, sint32 offset, Paragraph& dest) {
    const size_t l = (size_t)line;
    const sint32 pos = mLines[l].mStart + offset;

    dest.mLines.assign(mLines.data() + l, mLines.size() - l);
    dest.mLines[0].mStart = 0;
    dest.mLines[0].mLength -= offset;
    for (size_t i = 1; i < dest.mLines.size(); ++i)
        dest.mLines[i].mStart -= pos;
    dest.mHeight = SumLineHeights(dest.mLines);

    for (size_t i = l + 1; i < mLines.size(); ++i)
        mHeight -= mLines[i].mHeight;
    mLines.resize(l + 1);
    mLines[l].mLength = offset;
}

void Paragraph::Append(const Paragraph& other) {
    AppendSpans(other);
    AppendLines(other);
    // The text is joined last because AppendSpans and AppendLines both take the old text size as
    // the base for the starts they add.
    mText.insert(mText.end(), other.mText.begin(), other.mText.end());
}

void Paragraph::AppendSpans(const Paragraph& other) {
    const sint32 base = (sint32)mText.size();
    size_t first = 0;

    // When the attributes match on both sides of the seam, the last run here simply extends over
    // other's first one. Tags are not compared, so the tag already here is the one that stays.
    if (!mSpans.empty() && !other.mSpans.empty()) {
        const Span& last = mSpans.back();
        const Span& head = other.mSpans.front();
        if (last.mAttr1 == head.mAttr1 && last.mAttr2 == head.mAttr2)
            first = 1;
    }

    mSpans.reserve(mSpans.size() + other.mSpans.size() - first);
    for (size_t i = first; i < other.mSpans.size(); ++i) {
        Span span = other.mSpans[i];
        span.mStart += base;
        mSpans.push_back(span);
    }
}

void Paragraph::AppendLines(const Paragraph& other) {
    if (other.mLines.empty())
        return;

    if (mLines.empty()) {
        mLines = other.mLines;
        mHeight = other.mHeight;
        return;
    }

    const sint32 base = (sint32)mText.size();
    // Other's first line adds its length but not its height, since it continues an existing visual
    // line; the height grows by the lines after it.
    mLines.back().mLength += other.mLines[0].mLength;

    mLines.reserve(mLines.size() + other.mLines.size() - 1);
    for (size_t i = 1; i < other.mLines.size(); ++i) {
        Line line = other.mLines[i];
        line.mStart += base;
        mHeight += line.mHeight;
        mLines.push_back(line);
    }
}

void Paragraph::DeleteFromStart(sint32 line, sint32 offset) {
    const size_t l = (size_t)line;
    const sint32 pos = mLines[l].mStart + offset;

    mLines.erase(mLines.begin(), mLines.begin() + l);
    mLines[0].mLength -= offset;
    for (Line& kept : mLines)
        kept.mStart -= pos;
    mHeight = SumLineHeights(mLines);

    DeleteOffsetRangeSpans(0, pos);
    mText.erase(mText.begin(), mText.begin() + pos);
}

void Paragraph::DeleteToEnd(sint32 line, sint32 offset) {
    const size_t l = (size_t)line;
    const sint32 pos = mLines[l].mStart + offset;

    mLines.resize(l + 1);
    mLines[l].mLength = offset;
    mHeight = SumLineHeights(mLines);

    // A run starting at pos or later would cover no remaining characters and is dropped. The count
    // begins at 1, so the first run survives even when the paragraph is emptied.
    size_t keep = 1;
    while (keep < mSpans.size() && mSpans[keep].mStart < pos)
        ++keep;
    mSpans.resize(keep);

    mText.resize((size_t)pos);
}

void Paragraph::DeleteRange(sint32 line1, sint32 offset1, sint32 line2, sint32 offset2) {
    const size_t l1 = (size_t)line1;
    const size_t l2 = (size_t)line2;
    const sint32 s = mLines[l1].mStart + offset1;
    const sint32 e = mLines[l2].mStart + offset2;

    // The merged line keeps the height of line1, so the heights of the lines after it up to line2
    // leave the total. This must precede the erase, which removes those entries.
    for (size_t i = l1 + 1; i <= l2; ++i)
        mHeight -= mLines[i].mHeight;

    for (size_t i = l2 + 1; i < mLines.size(); ++i)
        mLines[i].mStart -= e - s;

    // What remains is the head of the first line plus the rest of the second. Deleting from offset
    // 4 of line (0, 10) to offset 3 of line (10, 10) gives length 4 + 10 - 3 = 11, and a following
    // line at 20 moves to 11. The formula also holds when both positions are on one line.
    mLines[l1].mLength = offset1 + mLines[l2].mLength - offset2;
    mLines.erase(mLines.begin() + l1 + 1, mLines.begin() + l2 + 1);

    mText.erase(mText.begin() + s, mText.begin() + e);
    DeleteOffsetRangeSpans(s, e);
}

void Paragraph::DeleteOffsetRangeSpans(sint32 start, sint32 end) {
    // Candidates: runs after the first whose start lies in [start, end].
    size_t i = 1;
    const size_t n = mSpans.size();
    while (i < n && mSpans[i].mStart < start)
        ++i;
    size_t j = i;
    while (j < n && mSpans[j].mStart <= end)
        ++j;

    if (j > i) {
        // The last candidate is the run in effect at end: it stays and takes over at start.
        mSpans.erase(mSpans.begin() + i, mSpans.begin() + (j - 1));
        // Setting the start to end lets the shift below bring it to start. For runs 0, 3, 6, 12
        // and deletion [2, 8), the run at 3 goes, the one at 6 becomes 8 and then 2, and the one
        // at 12 becomes 6. When start is 0, this run can share start 0 with the first one; lookup
        // takes the later of the two.
        mSpans[i].mStart = end;
    }

    for (size_t k = i; k < mSpans.size(); ++k)
        mSpans[k].mStart -= end - start;
}

///////////////////////////////////////////////////////////////////////////////
// Document

Document::Document() {
    // A head linked to itself is the empty list. This must come before DeleteAll, which walks the
    // list until it meets the head again.
    mIterators.mListNodeNext = &mIterators;
    mIterators.mListNodePrev = &mIterators;
    DeleteAll();
}

Document::~Document() {
    // Iterators may outlive the document: leave them detached, not linked to freed memory.
    kqlist_node* node = mIterators.mListNodeNext;
    while (node != &mIterators) {
        // The successor is read first because the node's links are cleared next.
        kqlist_node* next = node->mListNodeNext;
        node->mListNodeNext = nullptr;
        node->mListNodePrev = nullptr;
        IteratorFromNode(node)->mpDocument = nullptr;
        node = next;
    }

    for (Paragraph* para : mParagraphs)
        delete para;
}

void Document::DeleteAll() {
    if (mParagraphs.empty()) {
        mParagraphs.reserve(1);
        mParagraphs.push_back(new Paragraph);
    } else {
        // The first paragraph object is reused rather than freed, so the document keeps at least
        // one paragraph, which iterators at (0, 0, 0) need.
        for (size_t i = 1; i < mParagraphs.size(); ++i)
            delete mParagraphs[i];
        mParagraphs.resize(1);
    }

    Paragraph& para = *mParagraphs[0];
    para.mY = 0;
    para.mHeight = 0;
    para.mLines.clear();
    para.mLines.push_back(Line{0, 0, 0});
    para.mSpans.clear();
    para.mSpans.push_back(kDefaultSpan);
    para.mText.clear();

    for (kqlist_node* node = mIterators.mListNodeNext; node != &mIterators; node = node->mListNodeNext) {
        Iterator* it = IteratorFromNode(node);
        it->mPara = 0;
        it->mLine = 0;
        it->mOffset = 0;
    }

    if (mpCallback) {
        mpCallback->OnTotalHeightChanged(0);
        // The pointer is tested again because the client may clear it with SetCallback during the
        // call before.
        if (mpCallback)
            mpCallback->OnInvalidateRange(0, mTotalHeight);
    }

    // Reset after the callbacks, since the redraw range above needs the old height to cover the
    // rows that held text.
    mTotalHeight = 0;
}

void Document::Insert(const Iterator& at, const wchar_t* text, uint32 n, Iterator* end) {
    if (!n)
        return;

    KQASSERT(at.mpDocument == this);

    // `at` and `end` may be the same iterator, and `at` is on the list walked below.
    const sint32 p = at.mPara;
    const sint32 l = at.mLine;
    const sint32 o = at.mOffset;

    Paragraph& para = *mParagraphs[(size_t)p];
    const sint32 oldTop = para.mY;
    const sint32 oldHeight = para.mHeight;

    uint32 firstBreak = 0;
    while (firstBreak < n && text[firstBreak] != L'\n')
        ++firstBreak;

    // k counts the paragraphs added and m the characters after the last newline; both stay 0 when
    // the text has no newline, and the code after the branches relies on that.
    sint32 k = 0;
    sint32 m = 0;

    if (firstBreak == n) {
        para.Insert(l, o, text, n);

        // Iterators after the insertion point on its line follow their text, as they do
        // on later lines, whose starts have moved.
        for (kqlist_node* node = mIterators.mListNodeNext; node != &mIterators; node = node->mListNodeNext) {
            Iterator* it = IteratorFromNode(node);
            // An iterator exactly at the insertion point stays in front of the new text, hence the
            // strict comparison.
            if (it->mPara == p && it->mLine == l && it->mOffset > o)
                it->mOffset += (sint32)n;
        }
    } else {
        // New paragraphs: one per further newline-terminated piece, then the tail T that
        // takes over the text after the insertion point. Everything that can run out of
        // memory is allocated before the paragraph is touched; the new paragraphs are freed
        // here if that throws.
        struct TempList {
            kqfastvector<Paragraph*> paras;
            ~TempList() {
                for (Paragraph* q : paras)
                    delete q;
            }
        } newParas;

        // For "ab\ncd\nef", firstBreak is 2, lastBreak is 5, breaks is 2 and m is 2. That makes
        // one piece, "cd\n", plus the tail, so the number of new paragraphs equals breaks.
        uint32 lastBreak = firstBreak;
        uint32 breaks = 0;
        for (uint32 i = firstBreak; i < n; ++i) {
            if (text[i] == L'\n') {
                ++breaks;
                lastBreak = i;
            }
        }
        m = (sint32)(n - lastBreak - 1);

        newParas.paras.reserve(breaks);
        mParagraphs.reserve(mParagraphs.size() + breaks);

        // The pieces take the split line's height, which stays the last line of paragraph p.
        const sint32 lastLineHeight = para.mLines[(size_t)l].mHeight;
        uint32 pos = firstBreak + 1;
        for (uint32 i = pos; i < n; ++i) {
            if (text[i] != L'\n')
                continue;

            Paragraph* piece = new Paragraph;
            newParas.paras.push_back(piece);
            piece->mY = para.mY;
            piece->mHeight = lastLineHeight;
            piece->mText.assign(text + pos, i + 1 - pos);
            piece->mSpans.reserve(1);
            // The stored text includes the newline but the line length leaves it out, so "cd\n"
            // gives a line of length 2.
            piece->mLines.push_back(Line{0, (sint32)(i - pos), lastLineHeight});
            pos = i + 1;
        }

        Paragraph* tail = new Paragraph;
        newParas.paras.push_back(tail);
        tail->mY = para.mY;

        const size_t splitPos = (size_t)(para.mLines[(size_t)l].mStart + o);
        tail->mSpans.reserve(para.mSpans.size() + 1);
        tail->mLines.reserve(para.mLines.size() - (size_t)l);
        tail->mText.reserve(para.mText.size() - splitPos + (size_t)m);
        para.mText.reserve(splitPos + firstBreak + 1);

        para.Split(l, o, *tail);
        // After the split the insertion point is the end of this paragraph, so the first piece
        // lands there together with its newline, which ends the paragraph.
        para.Insert(l, o, text, firstBreak + 1);

        // Taken after the insertion, this is the run covering the first piece, so the middle
        // pieces carry the same attributes. The tail's inserted text instead joins the first run
        // that came over with the split.
        const Span lastSpan = para.mSpans.back();
        for (sint32 i = 0; i + 1 < (sint32)newParas.paras.size(); ++i)
            newParas.paras[(size_t)i]->mSpans.push_back(Span{0, lastSpan.mAttr1, lastSpan.mAttr2, lastSpan.mTag});

        tail->Insert(0, 0, text + lastBreak + 1, (uint32)m);

        k = (sint32)newParas.paras.size();
        mParagraphs.insert(mParagraphs.begin() + p + 1, newParas.paras.begin(), newParas.paras.end());
        // The document now owns these paragraphs; the temporary list is emptied so that its
        // destructor does not free them.
        newParas.paras.clear();

        // Iterators on the insertion line after the insertion point go to the start of T
        // behind the inserted text; those on later lines go to T's matching line, whose
        // start plus their unchanged offset is their character there.
        for (kqlist_node* node = mIterators.mListNodeNext; node != &mIterators; node = node->mListNodeNext) {
            Iterator* it = IteratorFromNode(node);
            if (it->mPara > p) {
                it->mPara += k;
            } else if (it->mPara == p) {
                if (it->mLine == l && it->mOffset > o) {
                    it->mPara = p + k;
                    it->mLine = 0;
                    // The characters before the insertion point stay behind and the m inserted
                    // ones come in front: with o 3, m 2 and an old offset of 5, the new offset is
                    // 4.
                    it->mOffset = it->mOffset - o + m;
                } else if (it->mLine > l) {
                    it->mPara = p + k;
                    it->mLine -= l;
                }
            }
        }

        RecomputeParaPositions(p + 1, para.mY + para.mHeight);
    }

    // Set after the walks, which could otherwise move it again, and before the reflow, so that new
    // line breaks carry it along like other attached iterators. Until then its offset may exceed
    // what one wrapped line will hold.
    if (end) {
        if (end->mpDocument != this) {
            end->Unlink();
            end->Link(*this);
        }
        if (k > 0) {
            end->mPara = p + k;
            end->mLine = 0;
            end->mOffset = m;
        } else {
            end->mPara = p;
            end->mLine = l;
            end->mOffset = o + (sint32)n;
        }
    }

    for (sint32 i = p; i <= p + k; ++i)
        ReflowAndRecolor(i);

    if (mpCallback) {
        // Read after the reflow because the client may have changed heights and tops. For text
        // without a newline, this method does not recompute positions itself.
        const Paragraph& last = *mParagraphs[(size_t)(p + k)];
        const sint32 newBottom = last.mY + last.mHeight;
        mpCallback->OnShiftRows(oldTop + oldHeight, newBottom);
        if (mpCallback)
            mpCallback->OnInvalidateRange(oldTop, newBottom);
    }
}

void Document::Delete(const Iterator& a, const Iterator& b) {
    KQASSERT(a.mpDocument == this && b.mpDocument == this);

    const Iterator& first = a < b ? a : b;
    const Iterator& last = a < b ? b : a;
    if (first == last)
        return;

    // Both iterators are on the list and move below.
    const sint32 p1 = first.mPara;
    const sint32 l1 = first.mLine;
    const sint32 o1 = first.mOffset;
    const sint32 p2 = last.mPara;
    const sint32 l2 = last.mLine;
    const sint32 o2 = last.mOffset;

    Paragraph& para1 = *mParagraphs[(size_t)p1];
    Paragraph& para2 = *mParagraphs[(size_t)p2];
    const sint32 oldTop = para1.mY;
    const sint32 oldBottom = para2.mY + para2.mHeight;

    if (p1 == p2) {
        para1.DeleteRange(l1, o1, l2, o2);
    } else {
        // The two ends are trimmed and then joined: deleting from offset 2 of "abc\n" to offset 1
        // of "def" leaves "ab" and "ef", which become "abef". The first paragraph's newline goes
        // with its tail, so the join has no break.
        para1.DeleteToEnd(l1, o1);
        para2.DeleteFromStart(l2, o2);
        para1.Append(para2);

        // The last paragraph's content has been copied by Append, so it is freed along with those
        // in between.
        for (sint32 i = p1 + 1; i <= p2; ++i)
            delete mParagraphs[(size_t)i];
        mParagraphs.erase(mParagraphs.begin() + p1 + 1, mParagraphs.begin() + p2 + 1);
    }

    for (kqlist_node* node = mIterators.mListNodeNext; node != &mIterators; node = node->mListNodeNext) {
        Iterator* it = IteratorFromNode(node);
        const sint32 ip = it->mPara;
        const sint32 il = it->mLine;
        const sint32 io = it->mOffset;

        // Positions before the range keep their values. The tests below use the saved old
        // coordinates, since first and last may themselves be moved in this loop.
        if (ip < p1 || (ip == p1 && (il < l1 || (il == l1 && io < o1))))
            continue;

        if (ip > p2) {
            it->mPara = ip - (p2 - p1);
        } else if (ip == p2 && il > l2) {
            it->mPara = p1;
            it->mLine = l1 + (il - l2);
        } else if (ip == p2 && il == l2 && io > o2) {
            it->mPara = p1;
            it->mLine = l1;
            // The surviving characters after the range now follow o1: with o1 2, o2 5 and an old
            // offset of 7, the new one is 4.
            it->mOffset = o1 + (io - o2);
        } else {
            it->mPara = p1;
            it->mLine = l1;
            it->mOffset = o1;
        }
    }

    ReflowAndRecolor(p1);

    // Removing lines or paragraphs changes the tops below even without a client. A deletion within
    // one line changes no stored height here, so any change comes from the client's reflow.
    if (p1 != p2 || l1 != l2)
        RecomputeParaPositions();

    if (mpCallback) {
        const Paragraph& para = *mParagraphs[(size_t)p1];
        mpCallback->OnShiftRows(oldBottom, para.mY + para.mHeight);
        if (mpCallback)
            mpCallback->OnInvalidateRange(oldTop, oldBottom);
    }
}

void Document::GetText(const Iterator& a, const Iterator& b, bool crlf, kqfastvector<wchar_t>& out) const {
    const Iterator& first = a < b ? a : b;
    const Iterator& last = a < b ? b : a;

    out.clear();

    const sint32 firstOffset = first.GetParaOffset();
    const sint32 lastOffset = last.GetParaOffset();

    for (sint32 p = first.mPara; p <= last.mPara; ++p) {
        const Paragraph& para = *mParagraphs[(size_t)p];
        const sint32 start = p == first.mPara ? firstOffset : 0;
        sint32 stop;
        if (p == last.mPara) {
            stop = lastOffset;
        } else {
            const Line& lastLine = para.mLines.back();
            // Stopping at the end of the last line leaves out the stored newline; the separator is
            // added below so that it can take either form.
            stop = lastLine.mStart + lastLine.mLength;
        }

        if (stop > start)
            out.insert(out.end(), para.mText.begin() + start, para.mText.begin() + stop);

        if (p != last.mPara) {
            if (crlf)
                out.push_back(L'\r');
            out.push_back(L'\n');
        }
    }
}

void Document::GetParagraphText(sint32 index, kqfastvector<wchar_t>& out) const {
    const Paragraph& para = *mParagraphs[(size_t)index];
    // The caller may pass the paragraph's own buffer, in which case there is nothing to copy.
    if (&out != &para.mText)
        out = para.mText;
}

sint32 Document::GetParagraphFromY(sint32 y) const {
    size_t lo = 0;
    size_t hi = mParagraphs.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        // With tops 0, 20, 50, a y of 49 gives paragraph 1. Where zero-height paragraphs share a
        // top, the last of them is returned; a y beyond the end gives the last paragraph.
        if (mParagraphs[mid]->mY <= y)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo ? (sint32)(lo - 1) : 0;
}

void Document::ReflowAndRecolor(sint32 index) {
    if (!mpCallback)
        return;

    Paragraph& para = *mParagraphs[(size_t)index];
    // Wrapping comes before colouring, so the colouring call sees the lines the client has just
    // installed.
    mpCallback->OnReflowPara(index, para);
    if (mpCallback)
        mpCallback->OnRecolorPara(index, para);
}

void Document::ReflowParas(sint32 first, sint32 count) {
    if (count < 1 || !mpCallback)
        return;

    KQASSERT(first >= 0 && first + count <= GetParagraphCount());
    for (sint32 i = first; i < first + count; ++i)
        ReflowAndRecolor(i);
}

void Document::ReflowPara(sint32 index) {
    ReflowParas(index, 1);
}

void Document::ReflowPara(sint32 index, const Line* lines, uint32 count) {
    KQASSERT(count > 0);

    Paragraph& para = *mParagraphs[(size_t)index];

    for (kqlist_node* node = mIterators.mListNodeNext; node != &mIterators; node = node->mListNodeNext) {
        Iterator* it = IteratorFromNode(node);
        if (it->mPara != index)
            continue;

        // The paragraph offset is what survives rewrapping, and it has to be computed from the old
        // lines, so the new ones are installed after this loop.
        const sint32 offset = para.mLines[(size_t)it->mLine].mStart + it->mOffset;

        uint32 line = 0;
        for (uint32 lo = 0, hi = count; lo < hi;) {
            const uint32 mid = (lo + hi) / 2;
            if (lines[mid].mStart <= offset) {
                line = mid;
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }

        it->mLine = (sint32)line;
        it->mOffset = offset - lines[line].mStart;
    }

    para.mLines.assign(lines, count);
}

void Document::RecolorPara(sint32 index) {
    if (index >= GetParagraphCount() || !mpCallback)
        return;

    Paragraph& para = *mParagraphs[(size_t)index];
    mpCallback->OnRecolorPara(index, para);

    if (mpCallback) {
        // The paragraph extends to the top of the next one; the last has none below it, so the
        // total height serves as its bottom.
        const sint32 bottom =
            index + 1 < GetParagraphCount() ? mParagraphs[(size_t)index + 1]->mY : mTotalHeight;
        mpCallback->OnInvalidateRange(para.mY, bottom);
    }
}

void Document::RecomputeParaPositions() {
    RecomputeParaPositions(0, 0);
}

void Document::RecomputeParaPositions(sint32 first, sint32 y) {
    // Paragraphs before first are left alone, so y must be the bottom of the one above it. The
    // final y is then the height of the whole document.
    for (size_t i = (size_t)first; i < mParagraphs.size(); ++i) {
        Paragraph& para = *mParagraphs[i];
        para.mY = y;
        para.mHeight = SumLineHeights(para.mLines);
        y += para.mHeight;
    }

    if (y != mTotalHeight) {
        // Stored before the notification, so a client that asks for the total height during the
        // call gets the new value.
        mTotalHeight = y;
        if (mpCallback)
            mpCallback->OnTotalHeightChanged(mTotalHeight);
    }
}

}  // namespace nsKQTextDOM
