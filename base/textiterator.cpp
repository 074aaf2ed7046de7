#include <base/textdocument.h>
#include <utility>

namespace nsKQTextDOM {

Iterator::Iterator(Document& doc, sint32 para, sint32 line, sint32 offset)
    : mPara(para), mLine(line), mOffset(offset) {
    Link(doc);
}

Iterator::Iterator(const Iterator& src) : kqlist_node(), mPara(src.mPara), mLine(src.mLine), mOffset(src.mOffset) {
    if (src.mpDocument)
        Link(*src.mpDocument);
}

Iterator::~Iterator() {
    Unlink();
}

Iterator& Iterator::operator=(const Iterator& src) {
    if (mpDocument != src.mpDocument) {
        Unlink();
        if (src.mpDocument)
            Link(*src.mpDocument);
    }
    mPara = src.mPara;
    mLine = src.mLine;
    mOffset = src.mOffset;
    return *this;
}

void Iterator::Link(Document& doc) {
    // At the tail of the document's circular list.
    kqlist_node* head = &doc.mIterators;
    kqlist_node* tail = head->mListNodePrev;
    mListNodePrev = tail;
    mListNodeNext = head;
    tail->mListNodeNext = this;
    head->mListNodePrev = this;
    mpDocument = &doc;
}

void Iterator::Unlink() {
    if (!mpDocument)
        return;
    mListNodePrev->mListNodeNext = mListNodeNext;
    mListNodeNext->mListNodePrev = mListNodePrev;
    mListNodeNext = nullptr;
    mListNodePrev = nullptr;
    mpDocument = nullptr;
}

void Iterator::Attach(Document& doc) {
    if (mpDocument != &doc) {
        Unlink();
        Link(doc);
    }
    mPara = 0;
    mLine = 0;
    mOffset = 0;
}

void Iterator::Detach() {
    Unlink();
}

void Iterator::Swap(Iterator& other) {
    Document* const doc = mpDocument;
    Document* const otherDoc = other.mpDocument;
    if (doc != otherDoc) {
        Unlink();
        other.Unlink();
        if (otherDoc)
            Link(*otherDoc);
        if (doc)
            other.Link(*doc);
    }
    std::swap(mPara, other.mPara);
    std::swap(mLine, other.mLine);
    std::swap(mOffset, other.mOffset);
}

std::strong_ordering Iterator::operator<=>(const Iterator& other) const {
    if (mPara != other.mPara)
        return mPara <=> other.mPara;
    if (mLine != other.mLine)
        return mLine <=> other.mLine;
    return mOffset <=> other.mOffset;
}

sint32 Iterator::GetYPos() const {
    if (!mpDocument)
        return 0;

    const Paragraph& para = mpDocument->GetParagraph(mPara);
    sint32 y = para.mY;
    for (sint32 i = 0; i < mLine; ++i)
        y += para.mLines[(size_t)i].mHeight;
    return y;
}

sint32 Iterator::GetParaOffset() const {
    if (!mpDocument)
        return 0;

    return mpDocument->GetParagraph(mPara).mLines[(size_t)mLine].mStart + mOffset;
}

void Iterator::MoveToStart() {
    mPara = 0;
    mLine = 0;
    mOffset = 0;
}

void Iterator::MoveToEnd() {
    if (!mpDocument)
        return;

    mPara = mpDocument->GetParagraphCount() - 1;
    const Paragraph& para = mpDocument->GetParagraph(mPara);
    mLine = (sint32)para.mLines.size() - 1;
    mOffset = para.mLines.back().mLength;
}

void Iterator::MoveToLineStart() {
    mOffset = 0;
}

void Iterator::MoveToLineEnd() {
    if (!mpDocument)
        return;

    mOffset = mpDocument->GetParagraph(mPara).mLines[(size_t)mLine].mLength;
}

void Iterator::MoveToPrevChar() {
    if (!mpDocument)
        return;

    if (mOffset > 0) {
        --mOffset;
    } else if (mLine > 0) {
        --mLine;
        mOffset = mpDocument->GetParagraph(mPara).mLines[(size_t)mLine].mLength;
    } else if (mPara > 0) {
        --mPara;
        const Paragraph& para = mpDocument->GetParagraph(mPara);
        mLine = (sint32)para.mLines.size() - 1;
        mOffset = para.mLines.back().mLength;
    }
}

void Iterator::MoveToNextChar() {
    if (!mpDocument)
        return;

    const Paragraph& para = mpDocument->GetParagraph(mPara);
    if (mOffset < para.mLines[(size_t)mLine].mLength) {
        ++mOffset;
    } else if ((size_t)mLine + 1 < para.mLines.size()) {
        ++mLine;
        mOffset = 0;
    } else if (mPara + 1 < mpDocument->GetParagraphCount()) {
        ++mPara;
        mLine = 0;
        mOffset = 0;
    }
}

void Iterator::MoveToPrevLine() {
    if (!mpDocument)
        return;

    if (mLine > 0) {
        --mLine;
    } else if (mPara > 0) {
        --mPara;
        mLine = (sint32)mpDocument->GetParagraph(mPara).mLines.size() - 1;
    }

    const sint32 length = mpDocument->GetParagraph(mPara).mLines[(size_t)mLine].mLength;
    if (mOffset > length)
        mOffset = length;
}

void Iterator::MoveToNextLine() {
    if (!mpDocument)
        return;

    if ((size_t)mLine + 1 < mpDocument->GetParagraph(mPara).mLines.size()) {
        ++mLine;
    } else if (mPara + 1 < mpDocument->GetParagraphCount()) {
        ++mPara;
        mLine = 0;
    }

    const sint32 length = mpDocument->GetParagraph(mPara).mLines[(size_t)mLine].mLength;
    if (mOffset > length)
        mOffset = length;
}

void Iterator::MoveToParaOffset(sint32 para, sint32 offset) {
    if (!mpDocument || para < 0) {
        MoveToStart();
        return;
    }

    if (para >= mpDocument->GetParagraphCount()) {
        MoveToEnd();
        return;
    }

    const Paragraph& p = mpDocument->GetParagraph(para);
    if (offset < 0)
        offset = 0;

    const sint32 line = p.GetLineIndexFromOffset(offset);
    const Line& ln = p.mLines[(size_t)line];
    offset -= ln.mStart;
    if (offset < 0)
        offset = 0;
    if (offset > ln.mLength)
        offset = ln.mLength;

    mPara = para;
    mLine = line;
    mOffset = offset;
}

}  // namespace nsKQTextDOM
