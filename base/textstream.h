// Text over byte streams: a line reader that accepts LF, CR, CR LF and LF CR line ends, a text
// file opened for reading line by line, and a buffered text writer whose lines end in CR LF.
#pragma once

#include <base/stream.h>
#include <base/types.h>
#include <base/vector.h>

#include <cstdarg>

class KQTextStream {
public:
    static constexpr uint32 kBufferSize = 4096;

    // The source is not owned.
    explicit KQTextStream(IKQStream* source);
    ~KQTextStream();
    KQTextStream(const KQTextStream&) = delete;
    KQTextStream& operator=(const KQTextStream&) = delete;

    // The next line without its terminator, or null at the end. The text stays valid until
    // the next call. A source that ends with a terminator yields no extra empty line.
    const char* GetNextLine();

private:
    enum : uint8 { kPendingNone, kPendingLF, kPendingCR };

    IKQStream* mpSource;
    uint32 mReadIndex = 0;
    uint32 mFill = 0;
    uint8 mPendingEOL = kPendingNone;
    bool mbEnd = false;
    kqfastvector<char> mLine;
    char* mpBuffer;
    uint32 mBufferSize = kBufferSize;
};

// A file opened for reading (the read bit is added to the flags) and read line by line.
class KQTextInputFile : public KQFileStream {
public:
    KQTextInputFile(const wchar_t* path, uint32 flags);

    const char* GetNextLine() { return mText.GetNextLine(); }

private:
    KQTextStream mText;
};

// Buffered text writer; every line ends with CR LF. The target is not owned.
class KQTextOutputStream {
public:
    static constexpr sint32 kBufferSize = 4096;

    explicit KQTextOutputStream(IKQStream* target);
    // Flushes; a failure is reported on stderr, since nothing can be thrown here. Owners that
    // need to handle write errors call Flush() first.
    ~KQTextOutputStream();
    KQTextOutputStream(const KQTextOutputStream&) = delete;
    KQTextOutputStream& operator=(const KQTextOutputStream&) = delete;

    void Write(const char* s);
    void Write(const char* s, int n);
    void PutData(const char* s, int n);
    void PutLine();
    void PutLine(const char* s);
    void PutLine(const char* s, int n);

    // printf-style; a single formatted piece longer than 3,071 bytes is cut there.
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Format2(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
    void FormatLine(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    void Flush();
    // The target's position plus the bytes buffered.
    sint64 Pos() const;

private:
    static constexpr int kFormatBufferSize = 3072;

    void FormatV(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
    void FormatToTemp(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));

    sint32 mLevel = 0;
    IKQStream* mpTarget;
    char mBuffer[kBufferSize];
};
