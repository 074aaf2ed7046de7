// Text helpers the instruction formatters share: digits written straight into the line, without
// printf, since the formatters run for every visible line of the panes and whole trace exports.
#pragma once

#include <base/string.h>
#include <base/types.h>

#include <cstring>

namespace disasmtext {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// n upper-case hex digits of v (n up to 8).
inline void AppendHex(KQStringA& s, uint32 v, uint32 n) {
    char buf[8];
    for (uint32 i = n; i-- > 0; v >>= 4)
        buf[i] = kHexDigits[v & 15];
    s.append(buf, n);
}

// "$" and n hex digits.
inline void AppendDollarHex(KQStringA& s, uint32 v, uint32 n) {
    s.push_back('$');
    AppendHex(s, v, n);
}

// Hex digits of v without leading zeros beyond the minimum of n (as "%0nX").
inline void AppendHexMin(KQStringA& s, uint32 v, uint32 n) {
    uint32 digits = n;
    while (digits < 8 && (v >> (digits * 4)))
        ++digits;
    AppendHex(s, v, digits);
}

inline void AppendDecimal(KQStringA& s, sint32 v) {
    char buf[12];
    uint32 u = v < 0 ? 0u - (uint32)v : (uint32)v;
    uint32 i = sizeof buf;
    do {
        buf[--i] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        buf[--i] = '-';
    s.append(buf + i, sizeof buf - i);
}

// Blanks up to the column.
inline void PadTo(KQStringA& s, size_t column) {
    if (s.size() < column)
        s.append((KQStringA::size_type)(column - s.size()), ' ');
}

// The Intel-style numbers of the Z80 and MCS formats: the digits, a leading 0 when the first
// would be a letter, and the suffix H (h in lower-case mode).
inline void AppendIntelHex(KQStringA& s, uint32 v, uint32 digits, bool lowercase) {
    if (((v >> ((digits - 1) * 4)) & 15) >= 10)
        s.push_back('0');
    AppendHex(s, v, digits);
    s.push_back(lowercase ? 'h' : 'H');
}

inline void AppendLowered(KQStringA& s, const char* text, size_t n, bool lowercase) {
    const size_t start = s.size();
    s.append(text, n);
    if (lowercase) {
        for (size_t i = start; i < s.size(); ++i) {
            if (s[i] >= 'A' && s[i] <= 'Z')
                s[i] = (char)(s[i] + 32);
        }
    }
}

inline void AppendUppered(KQStringA& s, const char* text, size_t n, bool uppercase) {
    const size_t start = s.size();
    s.append(text, n);
    if (uppercase) {
        for (size_t i = start; i < s.size(); ++i) {
            if (s[i] >= 'a' && s[i] <= 'z')
                s[i] = (char)(s[i] - 32);
        }
    }
}

// Blanks after a mnemonic written from start: up to eight characters, one when it is longer.
inline void PadMnemonic(KQStringA& s, size_t start) {
    if (s.size() < start + 8)
        PadTo(s, start + 8);
    else
        s.push_back(' ');
}

// The co-processors' address column: "PPPP:" and three blanks, or, with code bytes, a blank and
// the instruction's bytes (separated by blanks or run together) filled to width.
inline void AppendAddressColumn(KQStringA& s, uint16 pc, const uint8* bytes, uint32 n, bool showCodeBytes,
                                size_t width, bool separated) {
    const size_t start = s.size();
    AppendHex(s, pc, 4);
    if (!showCodeBytes) {
        s.append(":   ");
        return;
    }
    s.append(": ");
    for (uint32 i = 0; i < n; ++i) {
        if (i && separated)
            s.push_back(' ');
        AppendHex(s, bytes[i], 2);
    }
    PadTo(s, start + width);
}

// An instruction template with up to two tokens, "$" and a letter: the characters before the
// first token and between the two, and the token letters (0 when absent).
struct TemplateEntry {
    char mText[24];
    uint8 mSeg1;
    uint8 mSeg2;
    char mTok1;
    char mTok2;
    bool mDefined;
};

inline void DefineTemplate(TemplateEntry& e, const char* text) {
    e = {};
    const size_t n = std::strlen(text);
    std::memcpy(e.mText, text, n < sizeof e.mText ? n : sizeof e.mText - 1);
    e.mDefined = true;
    int tokens = 0;
    size_t segStart = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        if (text[i] != '$')
            continue;
        if (tokens++ == 0) {
            e.mSeg1 = (uint8)(i - segStart);
            e.mTok1 = text[i + 1];
        } else {
            e.mSeg2 = (uint8)(i - segStart);
            e.mTok2 = text[i + 1];
        }
        segStart = i + 2;
        ++i;
    }
}

}  // namespace disasmtext
