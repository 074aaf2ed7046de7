// Conversions between wide text (UTF-32 code points) and narrow text: UTF-8 through the
// library's own codec (never the C locale), plain 7-bit ASCII and byte-for-byte Latin-1;
// a case-insensitive substring test, and wide formatting into new strings.
//
// Wherever a length argument is taken, a negative length means the text is NUL-terminated,
// and a null text converts to an empty result.
#pragma once

#include <base/string.h>
#include <base/types.h>

#include <cstdarg>

// UTF-8 encoding; code points above 0x10FFFF (and negative values) become U+FFFD.
KQStringA KQTextWToU8(const KQStringSpanW& s);
KQStringA KQTextWToU8(const wchar_t* s, int n);

// UTF-8 decoding; each malformed sequence becomes U+FFFD (overlong forms and surrogates are
// kept as decoded).
KQStringW KQTextU8ToW(const KQStringSpanA& s);
KQStringW KQTextU8ToW(const char* s, int n);

// Host text (file names, command-line words, the system's paths): the system takes any bytes,
// so the wide form must give the same bytes back. Well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF) becomes its code points; every other byte b (always 0x80
// or above) becomes U+DC00 + b, a code point of the range U+DC80-U+DCFF that well-formed UTF-8
// never holds, and KQTextWToHost writes such a code point as the byte again. Every other code
// point is written as by KQTextWToU8.
KQStringW KQTextHostToW(const KQStringSpanA& s);
KQStringW KQTextHostToW(const char* s, int n);
KQStringA KQTextWToHost(const KQStringSpanW& s);
KQStringA KQTextWToHost(const wchar_t* s, int n);

// UTF-8 for text that is shown: a code point standing for an undecodable host byte is written
// as the text "\xNN" (two lower-case hex digits), any other surrogate and values above U+10FFFF
// as U+FFFD, so the result is always well-formed UTF-8.
KQStringA KQTextWToU8Escaped(const KQStringSpanW& s);
KQStringA KQTextWToU8Escaped(const wchar_t* s, int n);

// Encodes code points into dst (null to measure only) until count are taken, a NUL is met
// (when count is SIZE_MAX), the next encoding does not fit dstLen bytes, or a code point is
// above 0x10FFFF. Returns the bytes written; consumed receives the code points taken.
size_t KQCodePointToU8(uint8* dst, size_t dstLen, const wchar_t* src, size_t count, size_t& consumed);

// 7-bit narrowing: code points below 128 are kept, every other one becomes '?'.
KQStringA KQTextWToA(const KQStringSpanW& s);
KQStringA KQTextWToA(const wchar_t* s, int n);
// Writes min(n, dstLen - 1) characters and a NUL; returns the characters written (0 and
// nothing written when dstLen < 1 or a pointer is null).
int KQTextWToA(char* dst, int dstLen, const wchar_t* src, int n);

// Byte widening: each byte becomes the code point of equal value (Latin-1).
KQStringW KQTextAToW(const KQStringSpanA& s);
KQStringW KQTextAToW(const char* s, int n);
int KQTextAToW(wchar_t* dst, int dstLen, const char* src, int n);

// The length the conversions above produce: 0 for null, the C string's length for n < 0, else n.
int KQTextWToALength(const wchar_t* s, int n);
int KQTextAToWLength(const char* s, int n);

// True when part occurs in text ignoring case (ASCII letters fold; no locale is ever set).
bool KQTextContainsSubstringMatchByLocale(KQStringSpanW text, KQStringSpanW part);

// Wide printf-style formatting into a 4,096-character buffer; longer text is cut at 4,095
// characters. argc is not used.
KQStringW KQswprintf(const wchar_t* fmt, int argc, ...);
KQStringW KQvswprintf(const wchar_t* fmt, int argc, va_list ap);
// Returns fmt unchanged; argv is not used.
KQStringW KQaswprintf(const wchar_t* fmt, int argc, const void* const* argv);

// Single code point steps of the UTF-8 codec, shared with the formatter.

// Bytes of the encoding of cp: 1, 2, 3 or 4 (3 for values above 0x10FFFF, written as U+FFFD).
inline uint32 KQTextU8Length(uint32 cp) noexcept {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : cp < 0x110000 ? 4 : 3;
}

// Writes the encoding of cp (KQTextU8Length(cp) bytes) and returns the byte count.
inline uint32 KQTextEncodeU8(uint32 cp, uint8* dst) noexcept {
    if (cp < 0x80) {
        dst[0] = (uint8)cp;
        return 1;
    }
    if (cp < 0x800) {
        dst[0] = (uint8)(0xC0 | (cp >> 6));
        dst[1] = (uint8)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp >= 0x110000)
        cp = 0xFFFD;
    if (cp < 0x10000) {
        dst[0] = (uint8)(0xE0 | (cp >> 12));
        dst[1] = (uint8)(0x80 | ((cp >> 6) & 0x3F));
        dst[2] = (uint8)(0x80 | (cp & 0x3F));
        return 3;
    }
    dst[0] = (uint8)(0xF0 | (cp >> 18));
    dst[1] = (uint8)(0x80 | ((cp >> 12) & 0x3F));
    dst[2] = (uint8)(0x80 | ((cp >> 6) & 0x3F));
    dst[3] = (uint8)(0x80 | (cp & 0x3F));
    return 4;
}

// Decodes one code point from src, of which avail bytes (at least 1) may be read; a NUL-
// terminated text may pass SIZE_MAX, since NUL ends every sequence. Returns the bytes consumed.
// A bad lead byte or a bad second byte yields U+FFFD for the lead byte alone; a bad later byte
// yields U+FFFD for the bytes before it.
inline size_t KQTextDecodeU8(const uint8* src, size_t avail, uint32& cp) noexcept {
    const uint32 lead = src[0];
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    size_t extra;
    uint32 v;
    if (lead >= 0xC0 && lead < 0xE0) {
        extra = 1;
        v = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        extra = 2;
        v = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        extra = 3;
        v = lead & 0x07;
    } else {
        cp = 0xFFFD;
        return 1;
    }
    for (size_t i = 1; i <= extra; ++i) {
        if (i >= avail || (src[i] & 0xC0) != 0x80) {
            cp = 0xFFFD;
            return i;
        }
        v = (v << 6) | (src[i] & 0x3F);
    }
    cp = v;
    return extra + 1;
}
