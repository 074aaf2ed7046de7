// The format is walked here one conversion at a time. Numbers and pointers are formatted by the
// C library's snprintf with a rebuilt single-conversion format (their output is ASCII in the C
// locale, so wide formats widen it byte by byte); strings and characters are copied here, with
// wide text encoded to UTF-8 in narrow formats and narrow text decoded from UTF-8 in wide ones.

#include <base/format.h>

#include <base/text.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

namespace {

template<class C>
class Sink {
public:
    Sink(C* dst, size_t size) : mpDst(dst), mSize(size) {}

    void Put(C c) {
        if (mPos + 1 < mSize)
            mpDst[mPos] = c;
        ++mPos;
    }

    void Put(const C* s, size_t n) {
        if (mPos + 1 < mSize) {
            const size_t room = mSize - 1 - mPos;
            std::memcpy(mpDst + mPos, s, (n < room ? n : room) * sizeof(C));
        }
        mPos += n;
    }

    // ASCII text from the C library's number formatting.
    void PutAscii(const char* s, size_t n) {
        if constexpr (sizeof(C) == 1) {
            Put(s, n);
        } else {
            for (size_t i = 0; i < n; ++i)
                Put((C)(unsigned char)s[i]);
        }
    }

    void Fill(C c, size_t n) {
        for (; n && mPos + 1 < mSize; --n)
            mpDst[mPos++] = c;
        mPos += n;
    }

    size_t Pos() const { return mPos; }

    // Writes the terminator after the text, or in the last element when it did not fit.
    void Terminate() {
        if (mSize)
            mpDst[mPos < mSize ? mPos : mSize - 1] = 0;
    }

private:
    C* mpDst;
    size_t mSize;
    size_t mPos = 0;
};

enum class Len { None, hh, h, l, ll, j, z, t, L };

struct Spec {
    char flags[16];
    size_t nflags = 0;
    bool left = false;
    bool hasWidth = false;
    bool hasPrec = false;
    int width = 0;
    int prec = 0;
    Len len = Len::None;
    char conv = 0;
};

template<class C>
bool IsDigit(C c) {
    return c >= '0' && c <= '9';
}

// Reads a decimal number; false when it exceeds INT_MAX.
template<class C>
bool ParseNumber(const C*& p, int& value) {
    sint64 v = 0;
    while (IsDigit(*p)) {
        v = v * 10 + (*p++ - '0');
        if (v > INT_MAX)
            return false;
    }
    value = (int)v;
    return true;
}

// The single-conversion narrow format for snprintf.
void BuildFormat(char* out, const Spec& s, const char* lenText) {
    char* p = out;
    *p++ = '%';
    std::memcpy(p, s.flags, s.nflags);
    p += s.nflags;
    if (s.left)
        *p++ = '-';
    if (s.hasWidth)
        p += std::snprintf(p, 16, "%d", s.width);
    if (s.hasPrec)
        p += std::snprintf(p, 16, ".%d", s.prec);
    while (*lenText)
        *p++ = *lenText++;
    *p++ = s.conv;
    *p = 0;
}

template<class C, class V>
bool PutNumber(Sink<C>& out, const Spec& s, const char* lenText, V v) {
    char format[64];
    BuildFormat(format, s, lenText);
    char local[128];
    const int n = std::snprintf(local, sizeof local, format, v);
    if (n < 0)
        return false;
    if ((size_t)n < sizeof local) {
        out.PutAscii(local, (size_t)n);
    } else {
        std::unique_ptr<char[]> heap(new char[(size_t)n + 1]);
        std::snprintf(heap.get(), (size_t)n + 1, format, v);
        out.PutAscii(heap.get(), (size_t)n);
    }
    return true;
}

template<class C>
void PadBefore(Sink<C>& out, const Spec& s, size_t n) {
    if (!s.left && s.hasWidth && (size_t)s.width > n)
        out.Fill(' ', (size_t)s.width - n);
}

template<class C>
void PadAfter(Sink<C>& out, const Spec& s, size_t n) {
    if (s.left && s.hasWidth && (size_t)s.width > n)
        out.Fill(' ', (size_t)s.width - n);
}

// As the C library prints a null string: "(null)", or nothing when the precision is below 6.
template<class C>
const C* NullString(const Spec& s) {
    static const C kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    return s.hasPrec && s.prec < 6 ? kNull + 6 : kNull;
}

template<class C>
void PutPadded(Sink<C>& out, const Spec& s, const C* text, size_t n) {
    PadBefore(out, s, n);
    out.Put(text, n);
    PadAfter(out, s, n);
}

// Narrow string in a narrow format.
void PutString(Sink<char>& out, const Spec& s, const char* str) {
    if (!str)
        str = NullString<char>(s);
    const size_t n = s.hasPrec ? strnlen(str, (size_t)s.prec) : std::strlen(str);
    PutPadded(out, s, str, n);
}

// Wide string in a wide format.
void PutString(Sink<wchar_t>& out, const Spec& s, const wchar_t* str) {
    if (!str)
        str = NullString<wchar_t>(s);
    const size_t n = s.hasPrec ? wcsnlen(str, (size_t)s.prec) : std::wcslen(str);
    PutPadded(out, s, str, n);
}

// Wide string in a narrow format: UTF-8, the precision counting bytes of whole sequences.
void PutConverted(Sink<char>& out, const Spec& s, const wchar_t* str) {
    if (!str) {
        PutString(out, s, nullptr);
        return;
    }
    const size_t limit = s.hasPrec ? (size_t)s.prec : SIZE_MAX;
    size_t bytes = 0;
    size_t count = 0;
    for (; bytes < limit && str[count]; ++count) {
        const uint32 len = KQTextU8Length((uint32)str[count]);
        if (len > limit - bytes)
            break;
        bytes += len;
    }
    PadBefore(out, s, bytes);
    for (size_t i = 0; i < count; ++i) {
        uint8 buf[4];
        const uint32 len = KQTextEncodeU8((uint32)str[i], buf);
        out.Put((const char*)buf, len);
    }
    PadAfter(out, s, bytes);
}

// Narrow string in a wide format: decoded from UTF-8, the precision counting characters.
void PutConverted(Sink<wchar_t>& out, const Spec& s, const char* str) {
    if (!str) {
        PutString(out, s, nullptr);
        return;
    }
    const size_t limit = s.hasPrec ? (size_t)s.prec : SIZE_MAX;
    const uint8* p = (const uint8*)str;
    size_t chars = 0;
    size_t bytes = 0;
    for (; chars < limit && p[bytes]; ++chars) {
        uint32 cp;
        bytes += KQTextDecodeU8(p + bytes, SIZE_MAX, cp);
    }
    PadBefore(out, s, chars);
    for (size_t i = 0, at = 0; i < chars; ++i) {
        uint32 cp;
        at += KQTextDecodeU8(p + at, SIZE_MAX, cp);
        out.Put((wchar_t)cp);
    }
    PadAfter(out, s, chars);
}

// %c in a narrow format takes a byte; %lc a code point, written as UTF-8.
void PutChar(Sink<char>& out, const Spec& s, bool wide, va_list* ap) {
    if (wide) {
        uint8 buf[4];
        const uint32 len = KQTextEncodeU8((uint32)va_arg(*ap, wint_t), buf);
        PutPadded(out, s, (const char*)buf, len);
    } else {
        const char c = (char)va_arg(*ap, int);
        PutPadded(out, s, &c, 1);
    }
}

// %c in a wide format takes a byte, widened as Latin-1 (a lone byte is never UTF-8 text);
// %lc a wide character.
void PutChar(Sink<wchar_t>& out, const Spec& s, bool wide, va_list* ap) {
    const wchar_t c = wide ? (wchar_t)va_arg(*ap, wint_t) : (wchar_t)(unsigned char)va_arg(*ap, int);
    PutPadded(out, s, &c, 1);
}

template<class C>
bool PutInteger(Sink<C>& out, const Spec& s, va_list* ap) {
    switch (s.len) {
        case Len::hh:
            return PutNumber(out, s, "hh", va_arg(*ap, int));
        case Len::h:
            return PutNumber(out, s, "h", va_arg(*ap, int));
        case Len::l:
            return PutNumber(out, s, "l", va_arg(*ap, long));
        case Len::ll:
        case Len::L:
            return PutNumber(out, s, "ll", va_arg(*ap, long long));
        case Len::j:
            return PutNumber(out, s, "j", va_arg(*ap, intmax_t));
        case Len::z:
            return PutNumber(out, s, "z", va_arg(*ap, size_t));
        case Len::t:
            return PutNumber(out, s, "t", va_arg(*ap, ptrdiff_t));
        case Len::None:
            break;
    }
    return PutNumber(out, s, "", va_arg(*ap, int));
}

// Walks fmt; returns the length of the whole text, or -1 on a format error.
template<class C>
sint64 Walk(Sink<C>& out, const C* fmt, va_list* ap) {
    const C* p = fmt;
    while (*p) {
        if (*p != '%') {
            const C* q = p;
            while (*q && *q != '%')
                ++q;
            out.Put(p, (size_t)(q - p));
            p = q;
            continue;
        }
        const C* start = p++;
        Spec s;
        for (;; ++p) {
            const C c = *p;
            if (c == '-') {
                s.left = true;
            } else if (c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'' || c == 'I') {
                if (s.nflags < sizeof s.flags)
                    s.flags[s.nflags++] = (char)c;
            } else {
                break;
            }
        }
        if (*p == '*') {
            ++p;
            const int w = va_arg(*ap, int);
            s.hasWidth = true;
            if (w < 0) {
                if (w == INT_MIN)
                    return -1;
                s.left = true;
                s.width = -w;
            } else {
                s.width = w;
            }
        } else if (IsDigit(*p)) {
            s.hasWidth = true;
            if (!ParseNumber(p, s.width))
                return -1;
            if (*p == '$')  // positional arguments are not supported
                return -1;
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                const int v = va_arg(*ap, int);
                s.hasPrec = v >= 0;
                s.prec = v;
            } else {
                s.hasPrec = true;
                if (!ParseNumber(p, s.prec))
                    return -1;
            }
        }
        switch (*p) {
            case 'h':
                ++p;
                s.len = Len::h;
                if (*p == 'h') {
                    ++p;
                    s.len = Len::hh;
                }
                break;
            case 'l':
                ++p;
                s.len = Len::l;
                if (*p == 'l') {
                    ++p;
                    s.len = Len::ll;
                }
                break;
            case 'q':
                ++p;
                s.len = Len::ll;
                break;
            case 'L':
                ++p;
                s.len = Len::L;
                break;
            case 'j':
                ++p;
                s.len = Len::j;
                break;
            case 'z':
                ++p;
                s.len = Len::z;
                break;
            case 't':
                ++p;
                s.len = Len::t;
                break;
            default:
                break;
        }
        const C conv = *p;
        if (!conv)
            return -1;
        ++p;
        s.conv = (char)conv;
        bool ok = true;
        switch (conv) {
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                ok = PutInteger(out, s, ap);
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (s.len == Len::L)
                    ok = PutNumber(out, s, "L", va_arg(*ap, long double));
                else
                    ok = PutNumber(out, s, "", va_arg(*ap, double));
                break;
            case 'p':
                ok = PutNumber(out, s, "", va_arg(*ap, void*));
                break;
            case 'c':
            case 'C':
                PutChar(out, s, conv == 'C' || s.len == Len::l, ap);
                break;
            case 's':
            case 'S':
                if ((conv == 'S' || s.len == Len::l) == (sizeof(C) > 1))
                    PutString(out, s, va_arg(*ap, const C*));
                else if constexpr (sizeof(C) == 1)
                    PutConverted(out, s, va_arg(*ap, const wchar_t*));
                else
                    PutConverted(out, s, va_arg(*ap, const char*));
                break;
            case '%':
                out.Put((C)'%');
                break;
            case 'n':
                // Writing through an argument is refused.
                return -1;
            default:
                // As the C library does, an unknown conversion is copied as it stands.
                out.Put(start, (size_t)(p - start));
                break;
        }
        if (!ok || out.Pos() > (size_t)INT_MAX)
            return -1;
    }
    return (sint64)out.Pos();
}

}  // namespace

int KQFormatV(char* dst, size_t size, const char* fmt, va_list ap) {
    Sink<char> out(dst, size);
    va_list copy;
    va_copy(copy, ap);
    const sint64 r = Walk(out, fmt, &copy);
    va_end(copy);
    if (r < 0) {
        if (size)
            dst[0] = 0;
        return -1;
    }
    out.Terminate();
    return (int)r;
}

int KQFormatWideV(wchar_t* dst, size_t size, const wchar_t* fmt, va_list ap) {
    Sink<wchar_t> out(dst, size);
    va_list copy;
    va_copy(copy, ap);
    const sint64 r = Walk(out, fmt, &copy);
    va_end(copy);
    if (r < 0) {
        if (size)
            dst[0] = 0;
        return -1;
    }
    out.Terminate();
    return (size_t)r < size ? (int)r : -1;
}
