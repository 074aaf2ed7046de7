#include <base/textstream.h>

#include <base/exception.h>
#include <base/format.h>

#include <cstdlib>
#include <cstring>

// --- KQTextStream

KQTextStream::KQTextStream(IKQStream* source) : mpSource(source), mpBuffer((char*)malloc(kBufferSize)) {
    if (!mpBuffer)
        throw KQAllocationFailedException(kBufferSize);
}

KQTextStream::~KQTextStream() {
    free(mpBuffer);
}

const char* KQTextStream::GetNextLine() {
    if (mbEnd)
        return nullptr;

    mLine.clear();

    for (;;) {
        if (mReadIndex >= mFill) {
            mReadIndex = 0;
            mFill = 0;
            const sint32 got = mpSource->ReadData(mpBuffer, (sint32)mBufferSize);
            if (got <= 0)
                break;
            mFill = (uint32)got;
        }

        // The second half of a CR LF or LF CR pair may arrive with the next refill.
        if (mPendingEOL != kPendingNone) {
            const char other = mPendingEOL == kPendingLF ? '\r' : '\n';
            mPendingEOL = kPendingNone;
            if (mpBuffer[mReadIndex] == other) {
                ++mReadIndex;
                continue;
            }
        }

        const char* start = mpBuffer + mReadIndex;
        const char* end = mpBuffer + mFill;
        for (const char* p = start; p != end; ++p) {
            if (*p == '\n' || *p == '\r') {
                mPendingEOL = *p == '\n' ? kPendingLF : kPendingCR;
                mLine.insert(mLine.end(), start, p);
                mLine.push_back(0);
                mReadIndex = (uint32)(p + 1 - mpBuffer);
                return mLine.data();
            }
        }

        mLine.insert(mLine.end(), start, end);
        mReadIndex = mFill;
    }

    mbEnd = true;
    if (mLine.empty())
        return nullptr;
    mLine.push_back(0);
    return mLine.data();
}

// --- KQTextInputFile

KQTextInputFile::KQTextInputFile(const wchar_t* path, uint32 flags)
    : KQFileStream(path, flags | nsKQFile::kRead), mText(this) {}

// --- KQTextOutputStream

KQTextOutputStream::KQTextOutputStream(IKQStream* target) : mpTarget(target) {}

KQTextOutputStream::~KQTextOutputStream() {
    try {
        Flush();
    } catch (...) {
        // A destructor cannot throw, but the lost text must not go unnoticed.
        KQPostCurrentException(nullptr, "Text output flush failed");
    }
}

void KQTextOutputStream::Write(const char* s) {
    PutData(s, (int)strlen(s));
}

void KQTextOutputStream::Write(const char* s, int n) {
    PutData(s, n);
}

void KQTextOutputStream::PutData(const char* s, int n) {
    while (n > 0) {
        int count = kBufferSize - mLevel;
        if (count > n)
            count = n;
        memcpy(mBuffer + mLevel, s, (size_t)count);
        mLevel += count;
        s += count;
        n -= count;

        if (mLevel == kBufferSize) {
            mpTarget->Write(mBuffer, kBufferSize);
            mLevel = 0;
        }
    }
}

void KQTextOutputStream::PutLine() {
    PutData("\r\n", 2);
}

void KQTextOutputStream::PutLine(const char* s) {
    Write(s);
    PutLine();
}

void KQTextOutputStream::PutLine(const char* s, int n) {
    PutData(s, n);
    PutLine();
}

void KQTextOutputStream::Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    FormatV(fmt, ap);
    va_end(ap);
}

void KQTextOutputStream::Format2(const char* fmt, va_list ap) {
    FormatToTemp(fmt, ap);
}

void KQTextOutputStream::FormatLine(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    FormatV(fmt, ap);
    va_end(ap);
    PutLine();
}

void KQTextOutputStream::FormatV(const char* fmt, va_list ap) {
    // Short text goes straight into the buffer when it fits.
    if (mLevel <= kBufferSize - 5) {
        const int space = kBufferSize - mLevel;
        va_list ap2;
        va_copy(ap2, ap);
        const int len = KQFormatV(mBuffer + mLevel, (size_t)space, fmt, ap2);
        va_end(ap2);

        if (len >= 0 && len < space) {
            mLevel += len;
            return;
        }
    }

    FormatToTemp(fmt, ap);
}

void KQTextOutputStream::FormatToTemp(const char* fmt, va_list ap) {
    char buf[kFormatBufferSize];
    const int len = KQFormatV(buf, sizeof buf, fmt, ap);
    if (len < 1)
        return;
    PutData(buf, len < kFormatBufferSize - 1 ? len : kFormatBufferSize - 1);
}

void KQTextOutputStream::Flush() {
    if (mLevel) {
        mpTarget->Write(mBuffer, mLevel);
        mLevel = 0;
    }
}

sint64 KQTextOutputStream::Pos() const {
    return mpTarget->Pos() + mLevel;
}
