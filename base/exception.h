// The library's exception family. A KQException carries one immutable message in narrow and
// wide form plus a silent flag, all in a single reference-counted block that copies share.
// Also the stderr reporting of exceptions and the stop for broken internal invariants.
#pragma once

#include <base/types.h>
#include <cstdarg>
#include <exception>

struct KQExceptionBlock;

class KQException : public std::exception {
public:
    KQException() noexcept = default;
    KQException(const char* s) { assign(s); }
    KQException(const wchar_t* s) { assign(s); }

    // printf-style constructors; they need at least one argument so that a plain text is never
    // taken as a format.
    template<class... Args>
        requires(sizeof...(Args) > 0)
    KQException(const char* fmt, Args... args) {
        setf(fmt, args...);
    }

    template<class... Args>
        requires(sizeof...(Args) > 0)
    KQException(const wchar_t* fmt, Args... args) {
        wsetf(fmt, args...);
    }

    KQException(const KQException& src) noexcept
        : std::exception(src), mpBlock(src.mpBlock), mpNarrow(src.mpNarrow), mpWide(src.mpWide) {
        if (mpBlock)
            AddRefBlock(mpBlock);
    }

    KQException(KQException&& src) noexcept
        : std::exception(src), mpBlock(src.mpBlock), mpNarrow(src.mpNarrow), mpWide(src.mpWide) {
        src.mpBlock = nullptr;
        src.mpNarrow = nullptr;
        src.mpWide = nullptr;
    }

    ~KQException() override {
        if (mpBlock)
            ReleaseBlock(mpBlock);
    }

    KQException& operator=(const KQException& src) noexcept;
    KQException& operator=(KQException&& src) noexcept;

    void assign(const char* s);
    void assign(const wchar_t* s);

    void setf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void vsetf(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
    void wsetf(const wchar_t* fmt, ...);
    void vwsetf(const wchar_t* fmt, va_list ap);

    void clear() noexcept;

    const char* c_str() const noexcept { return mpNarrow ? mpNarrow : ""; }
    const wchar_t* wc_str() const noexcept { return mpWide ? mpWide : L""; }
    const char* what() const noexcept override { return c_str(); }

    bool visible() const noexcept;
    void set_hidden() noexcept;

    void post(void* window, const char* title) const;

    // Building blocks for formatting code. Each replaces the message with a fresh zeroed block
    // and returns its narrow or wide area, or null when memory runs out (the exception then has
    // no message). Alloc(n, m) sizes the narrow area for n and the wide area for m characters.
    char* Alloc(size_t n);
    wchar_t* AllocWide(size_t n);
    char* Alloc(size_t n, size_t m);

    // Fill one form of the message from the other: bytes widen to the code point of equal
    // value; code points from 128 up narrow to '?'. The target area must be large enough.
    void MakeWide() noexcept;
    void MakeNarrow() noexcept;

private:
    static void AddRefBlock(KQExceptionBlock* block) noexcept;
    static void ReleaseBlock(KQExceptionBlock* block) noexcept;

    void SetEmptyFormatted() noexcept;
    void SetBracketed(const char* fmt);
    void SetBracketed(const wchar_t* fmt);

    KQExceptionBlock* mpBlock = nullptr;
    char* mpNarrow = nullptr;
    wchar_t* mpWide = nullptr;
};

class KQAllocationFailedException : public KQException {
public:
    KQAllocationFailedException();
    explicit KQAllocationFailedException(size_t bytes);
};

// Thrown when the user abandons an operation; silent, so catchers show nothing.
class KQUserCancelException : public KQException {
public:
    KQUserCancelException();
};

class KQIOReadPastEOFException : public KQException {
public:
    KQIOReadPastEOFException();
};

// Content of a parsed document is missing or of the wrong type.
class KQParseException : public KQException {
public:
    using KQException::KQException;
};

// Writes "Error [title]: message" to stderr. The window is not used; null texts print empty.
// The wide form writes both texts as UTF-8.
void KQPostException(void* window, const char* title, const char* message);
void KQPostException(void* window, const wchar_t* title, const wchar_t* message);

// Reports the exception being handled; call only from inside a catch block.
void KQPostCurrentException(void* window, const char* title);

// Writes "Internal failure: <where>" to stderr and stops the process through the terminate
// handler.
[[noreturn]] void KQRaiseInternalFailure(const char* where);
