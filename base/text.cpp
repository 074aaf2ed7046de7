#include <base/text.h>

#include <base/format.h>

#include <cstdint>
#include <new>

namespace {

size_t WideLength(const wchar_t* s, int n) { return !s ? 0 : n < 0 ? std::wcslen(s) : (size_t)n; }
size_t NarrowLength(const char* s, int n) { return !s ? 0 : n < 0 ? std::strlen(s) : (size_t)n; }

KQStringA EncodeU8(const wchar_t* s, size_t n) {
    // Sized exactly first, so encoding never grows the buffer.
    size_t total = 0;
    for (size_t i = 0; i < n; ++i)
        total += KQTextU8Length((uint32)s[i]);
    if (total > 0xFFFFFFFEu)
        throw std::bad_alloc();
    KQStringA r;
    r.resize((uint32)total);
    uint8* dst = (uint8*)r.data();
    size_t written = 0;
    for (size_t i = 0; i < n; ++i)
        written += KQTextEncodeU8((uint32)s[i], dst + written);
    r.resize((uint32)written);
    return r;
}

// A decoder's steps over the whole text.
template <size_t (*Step)(const uint8*, size_t, uint32&)>
KQStringW Decode(const char* s, size_t n) {
    KQStringW r;
    const uint8* p = (const uint8*)s;
    while (n) {
        uint32 cp;
        const size_t used = Step(p, n, cp);
        r.push_back((wchar_t)cp);
        p += used;
        n -= used;
    }
    return r;
}

// The code points that stand for undecodable host bytes.
constexpr uint32 kHostByteBase = 0xDC00;
constexpr uint32 kHostByteFirst = 0xDC80;
constexpr uint32 kHostByteLast = 0xDCFF;

bool IsHostByte(uint32 cp) { return cp >= kHostByteFirst && cp <= kHostByteLast; }

// One step of the strict decoder: a well-formed sequence gives its code point, anything else
// its first byte as a host byte (the bytes after it are looked at again on their own).
size_t DecodeHostStep(const uint8* p, size_t avail, uint32& cp) {
    const uint32 lead = p[0];
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    size_t extra = 0;
    uint32 v = 0;
    uint32 lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        v = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        v = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        v = lead & 0x07;
        lowest = 0x10000;
    }
    bool ok = extra && extra < avail;
    for (size_t i = 1; ok && i <= extra; ++i) {
        ok = (p[i] & 0xC0) == 0x80;
        v = (v << 6) | (p[i] & 0x3F);
    }
    if (!ok || v < lowest || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) {
        cp = kHostByteBase + lead;
        return 1;
    }
    cp = v;
    return extra + 1;
}

KQStringA EncodeHost(const wchar_t* s, size_t n) {
    KQStringA r;
    uint8 buf[4];
    for (size_t i = 0; i < n; ++i) {
        const uint32 cp = (uint32)s[i];
        if (IsHostByte(cp))
            r.push_back((char)(cp - kHostByteBase));
        else
            r.append((const char*)buf, KQTextEncodeU8(cp, buf));
    }
    return r;
}

KQStringA EncodeEscaped(const wchar_t* s, size_t n) {
    static constexpr char kHex[] = "0123456789abcdef";
    KQStringA r;
    uint8 buf[4];
    for (size_t i = 0; i < n; ++i) {
        uint32 cp = (uint32)s[i];
        if (IsHostByte(cp)) {
            const uint32 b = cp - kHostByteBase;
            const char text[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
            r.append(text, 4);
            continue;
        }
        if (cp >= 0xD800 && cp < 0xE000)
            cp = 0xFFFD;
        r.append((const char*)buf, KQTextEncodeU8(cp, buf));
    }
    return r;
}

inline char Narrow7(wchar_t c) { return (uint32)c < 0x80 ? (char)c : '?'; }

void NarrowBlock(char* dst, const wchar_t* src, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        dst[i] = Narrow7(src[i]);
        dst[i + 1] = Narrow7(src[i + 1]);
        dst[i + 2] = Narrow7(src[i + 2]);
        dst[i + 3] = Narrow7(src[i + 3]);
    }
    for (; i < n; ++i)
        dst[i] = Narrow7(src[i]);
}

void WidenBlock(wchar_t* dst, const char* src, size_t n) {
    const uint8* s = (const uint8*)src;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        dst[i] = s[i];
        dst[i + 1] = s[i + 1];
        dst[i + 2] = s[i + 2];
        dst[i + 3] = s[i + 3];
    }
    for (; i < n; ++i)
        dst[i] = s[i];
}

}  // namespace

KQStringA KQTextWToU8(const KQStringSpanW& s) { return EncodeU8(s.data(), s.size()); }
KQStringA KQTextWToU8(const wchar_t* s, int n) { return EncodeU8(s, WideLength(s, n)); }

KQStringW KQTextU8ToW(const KQStringSpanA& s) { return Decode<KQTextDecodeU8>(s.data(), s.size()); }
KQStringW KQTextU8ToW(const char* s, int n) { return Decode<KQTextDecodeU8>(s, NarrowLength(s, n)); }

KQStringW KQTextHostToW(const KQStringSpanA& s) { return Decode<DecodeHostStep>(s.data(), s.size()); }
KQStringW KQTextHostToW(const char* s, int n) { return Decode<DecodeHostStep>(s, NarrowLength(s, n)); }
KQStringA KQTextWToHost(const KQStringSpanW& s) { return EncodeHost(s.data(), s.size()); }
KQStringA KQTextWToHost(const wchar_t* s, int n) { return EncodeHost(s, WideLength(s, n)); }
KQStringA KQTextWToU8Escaped(const KQStringSpanW& s) { return EncodeEscaped(s.data(), s.size()); }
KQStringA KQTextWToU8Escaped(const wchar_t* s, int n) { return EncodeEscaped(s, WideLength(s, n)); }

size_t KQCodePointToU8(uint8* dst, size_t dstLen, const wchar_t* src, size_t count, size_t& consumed) {
    const bool terminated = count == SIZE_MAX;
    size_t written = 0;
    size_t i = 0;
    for (; i < count; ++i) {
        const uint32 cp = (uint32)src[i];
        if (terminated && !cp)
            break;
        if (cp > 0x10FFFF)
            break;
        const uint32 len = KQTextU8Length(cp);
        if (len > dstLen - written)
            break;
        if (dst)
            KQTextEncodeU8(cp, dst + written);
        written += len;
    }
    consumed = i;
    return written;
}

KQStringA KQTextWToA(const KQStringSpanW& s) {
    KQStringA r;
    r.resize(s.size());
    NarrowBlock(r.data(), s.data(), s.size());
    return r;
}

KQStringA KQTextWToA(const wchar_t* s, int n) {
    const size_t len = WideLength(s, n);
    KQStringA r;
    r.resize((uint32)len);
    NarrowBlock(r.data(), s, len);
    return r;
}

int KQTextWToA(char* dst, int dstLen, const wchar_t* src, int n) {
    if (dstLen < 1 || !dst || !src)
        return 0;
    size_t len = WideLength(src, n);
    if (len > (size_t)dstLen - 1)
        len = (size_t)dstLen - 1;
    NarrowBlock(dst, src, len);
    dst[len] = 0;
    return (int)len;
}

KQStringW KQTextAToW(const KQStringSpanA& s) {
    KQStringW r;
    r.resize(s.size());
    WidenBlock(r.data(), s.data(), s.size());
    return r;
}

KQStringW KQTextAToW(const char* s, int n) {
    const size_t len = NarrowLength(s, n);
    KQStringW r;
    r.resize((uint32)len);
    WidenBlock(r.data(), s, len);
    return r;
}

int KQTextAToW(wchar_t* dst, int dstLen, const char* src, int n) {
    if (dstLen < 1 || !dst || !src)
        return 0;
    size_t len = NarrowLength(src, n);
    if (len > (size_t)dstLen - 1)
        len = (size_t)dstLen - 1;
    WidenBlock(dst, src, len);
    dst[len] = 0;
    return (int)len;
}

int KQTextWToALength(const wchar_t* s, int n) { return (int)WideLength(s, n); }
int KQTextAToWLength(const char* s, int n) { return (int)NarrowLength(s, n); }

bool KQTextContainsSubstringMatchByLocale(KQStringSpanW text, KQStringSpanW part) {
    const size_t n = part.size();
    if (!n)
        return true;
    if (n > text.size())
        return false;
    const wchar_t* t = text.data();
    const wchar_t* p = part.data();
    const size_t last = text.size() - n;
    for (size_t start = 0; start <= last; ++start) {
        size_t i = 0;
        while (i < n && kqstring_detail::FoldAscii(t[start + i]) == kqstring_detail::FoldAscii(p[i]))
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

KQStringW KQswprintf(const wchar_t* fmt, int argc, ...) {
    va_list ap;
    va_start(ap, argc);
    KQStringW r;
    try {
        r = KQvswprintf(fmt, argc, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
    return r;
}

KQStringW KQvswprintf(const wchar_t* fmt, int, va_list ap) {
    // Text that does not fit is cut at 4,095 characters: the formatter leaves the prefix that fit.
    wchar_t buf[4096];
    va_list copy;
    va_copy(copy, ap);
    KQFormatWideV(buf, 4096, fmt, copy);
    va_end(copy);
    return KQStringW(buf);
}

KQStringW KQaswprintf(const wchar_t* fmt, int, const void* const*) { return fmt ? KQStringW(fmt) : KQStringW(); }
