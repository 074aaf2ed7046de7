#include <frontend/ui/menus/uipaste.h>

#include <base/string.h>
#include <chips/audio/pokey.h>
#include <frontend/platform/uiplatform.h>
#include <machine/settings.h>
#include <machine/simulator.h>

#include <algorithm>
#include <cwctype>

namespace uipaste {

struct NamedKey {
    const char* mpName;
    uint8 mCode;
};

constexpr NamedKey kNamedKeys[] = {
    {"tab", 0x2C},    {"back", 0x34},  {"backspace", 0x34}, {"bksp", 0x34},   {"enter", 0x0C},
    {"return", 0x0C}, {"esc", 0x1C},   {"escape", 0x1C},    {"fuji", 0x27},   {"inv", 0x27},
    {"invert", 0x27}, {"help", 0x11},  {"clear", 0x76},     {"del", 0xB4},    {"delete", 0xB4},
    {"ins", 0xB7},    {"insert", 0xB7}, {"caps", 0x3C},     {"left", 0x86},   {"right", 0x87},
    {"up", 0x8E},     {"down", 0x8F},
};

// Codes that the screen editor acts on; typed after Escape they print instead.
bool IsEditingCode(uint8 code) {
    switch (code) {
        case 0x1C: case 0x2C: case 0x34: case 0x76: case 0x7E:
        case 0x86: case 0x87: case 0x8E: case 0x8F:
            return true;
        default:
            return false;
    }
}

wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? (wchar_t)(c + 0x20) : c; }

// Whether text[0..n) starts with the ASCII word, ignoring case.
bool StartsWithWord(const wchar_t* text, size_t n, const char* word) {
    size_t i = 0;
    for (; word[i]; ++i) {
        if (i >= n || LowerAscii(text[i]) != (wchar_t)word[i])
            return false;
    }
    return true;
}

bool LookUpName(const wchar_t* name, size_t n, uint8& code) {
    for (const NamedKey& key : kNamedKeys) {
        if (strlen(key.mpName) == n && StartsWithWord(name, n, key.mpName)) {
            code = key.mCode;
            return true;
        }
    }
    return false;
}

// A named key between braces; false when it types nothing.
bool TranslateNamedKey(const wchar_t* name, size_t n, uint8& code) {
    bool shift = false;
    bool ctrl = false;
    for (;;) {
        if (n >= 1 && name[0] == L'+') {
            shift = true;
            ++name, --n;
        } else if (n >= 6 && StartsWithWord(name, n, "shift") && (name[5] == L'-' || name[5] == L'+')) {
            shift = true;
            name += 6, n -= 6;
        } else if (n >= 1 && name[0] == L'^') {
            ctrl = true;
            ++name, --n;
        } else if (n >= 5 && StartsWithWord(name, n, "ctrl") && (name[4] == L'-' || name[4] == L'+')) {
            ctrl = true;
            name += 5, n -= 5;
        } else {
            break;
        }
    }
    if (n == 0 || !LookUpName(name, n, code))
        return false;
    if (shift || ctrl)
        code = (uint8)((code & 0x3F) | (shift ? 0x40 : 0) | (ctrl ? 0x80 : 0));
    return true;
}

void Normalize(const wchar_t* text, size_t length, std::wstring& out) {
    out.clear();
    out.reserve(length + 8);
    for (size_t i = 0; i < length; ++i) {
        const wchar_t c = text[i];
        if (c == 0 || (c >= 0x200B && c <= 0x200F) || c == 0xFEFF)
            continue;
        if (c >= 0x2010 && c <= 0x2015)
            out += L'-';
        else if (c == 0x2018 || c == 0x2019)
            out += L'\'';
        else if (c == 0x201C || c == 0x201D)
            out += L'"';
        else if (c == 0x2026)
            out += L"...";
        else
            out += c;
    }
}

// Plain characters below 128 on the Atari keyboard: key code, or 0xFF for none.
constexpr uint8 kAsciiKeys[128] = {
    // 0x00-0x1F: control characters are handled by the caller or have no key.
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    //  space  !     "     #     $     %     &     '     (     )     *     +     ,     -     .     /
    0x21, 0x5F, 0x5E, 0x5A, 0x58, 0x5D, 0x5B, 0x73, 0x70, 0x72, 0x07, 0x06, 0x20, 0x0E, 0x22, 0x26,
    //  0     1     2     3     4     5     6     7     8     9     :     ;     <     =     >     ?
    0x32, 0x1F, 0x1E, 0x1A, 0x18, 0x1D, 0x1B, 0x33, 0x35, 0x30, 0x42, 0x02, 0x36, 0x0F, 0x37, 0x66,
    //  @     A     B     C     D     E     F     G     H     I     J     K     L     M     N     O
    0x75, 0x7F, 0x55, 0x52, 0x7A, 0x6A, 0x78, 0x7D, 0x79, 0x4D, 0x41, 0x45, 0x40, 0x65, 0x63, 0x48,
    //  P     Q     R     S     T     U     V     W     X     Y     Z     [     \     ]     ^     _
    0x4A, 0x6F, 0x68, 0x7E, 0x6D, 0x4B, 0x50, 0x6E, 0x56, 0x6B, 0x57, 0x60, 0x46, 0x62, 0x47, 0x4E,
    //  `     a     b     c     d     e     f     g     h     i     j     k     l     m     n     o
    0xA2, 0x3F, 0x15, 0x12, 0x3A, 0x2A, 0x38, 0x3D, 0x39, 0x0D, 0x01, 0x05, 0x00, 0x25, 0x23, 0x08,
    //  p     q     r     s     t     u     v     w     x     y     z     {     |     }     ~     DEL
    0x0A, 0x2F, 0x28, 0x3E, 0x2D, 0x0B, 0x10, 0x2E, 0x16, 0x2B, 0x17, 0x82, 0x4F, 0xFF, 0xFF, 0xFF,
};

struct UnicodeKey {
    uint16 mChar;
    uint8 mCode;
};

// The graphics characters of the standard character set, sorted by character.
constexpr UnicodeKey kUnicodeKeys[] = {
    {0x2022, 0xAD}, {0x2190, 0x86}, {0x2191, 0x8E}, {0x2192, 0x87}, {0x2193, 0x8F}, {0x21B0, 0x76},
    {0x241B, 0x1C}, {0x2500, 0xA8}, {0x250C, 0xAF}, {0x2510, 0xAA}, {0x2514, 0x97}, {0x2518, 0x92},
    {0x251C, 0xBF}, {0x2524, 0xBA}, {0x252C, 0xAE}, {0x2534, 0x96}, {0x253C, 0xBE}, {0x2571, 0xB8},
    {0x2572, 0xBD}, {0x2582, 0xA3}, {0x2584, 0x8B}, {0x258C, 0xAB}, {0x258E, 0x90}, {0x2594, 0xA5},
    {0x2595, 0x95}, {0x2596, 0x88}, {0x2597, 0x8D}, {0x2598, 0x80}, {0x259D, 0x85}, {0x25B6, 0x2C},
    {0x25C0, 0x34}, {0x25E2, 0xB9}, {0x25E3, 0x81}, {0x2660, 0x82}, {0x2663, 0x8A}, {0x2665, 0xA0},
};

}  // namespace uipaste

bool QVUIGetDefaultScanCodeForCharacter(uint32 ch, uint8& code) {
    if (ch < 128) {
        if (uipaste::kAsciiKeys[ch] == 0xFF)
            return false;
        code = uipaste::kAsciiKeys[ch];
        return true;
    }
    const auto* end = std::end(uipaste::kUnicodeKeys);
    const auto* it = std::lower_bound(std::begin(uipaste::kUnicodeKeys), end, ch,
                                      [](const uipaste::UnicodeKey& k, uint32 c) { return k.mChar < c; });
    if (it == end || it->mChar != ch)
        return false;
    code = it->mCode;
    return true;
}

void QVUITranslatePasteText(const wchar_t* text, size_t length, std::vector<uint8>& codes) {
    std::wstring work;
    uipaste::Normalize(text, length, work);

    const wchar_t* s = work.c_str();
    const size_t n = work.size();
    wchar_t partner = 0;
    for (size_t i = 0; i < n; ++i) {
        const wchar_t c = s[i];
        if (partner && c == partner) {
            partner = 0;
            continue;
        }
        if (c == L'\n' || c == L'\r') {
            codes.push_back(0x0C);
            partner = (c == L'\n') ? L'\r' : L'\n';
            continue;
        }
        partner = 0;
        if (c == L'{') {
            const wchar_t* close = std::find(s + i + 1, s + n, L'}');
            if (close == s + n)
                return;  // an unterminated name ends the typing
            uint8 code;
            if (uipaste::TranslateNamedKey(s + i + 1, (size_t)(close - (s + i + 1)), code))
                codes.push_back(code);
            i = (size_t)(close - s);
            continue;
        }
        if (c == L'\t') {
            codes.push_back(0x2C);
        } else if (c == 0x1B) {
            codes.push_back(0x1C);
        } else {
            uint8 code;
            if (!QVUIGetDefaultScanCodeForCharacter((uint32)c, code) || code == 0xFF)
                continue;
            if (uipaste::IsEditingCode(code))
                codes.push_back(0x1C);
            codes.push_back(code);
        }
    }
}

void QVUIPasteTextDirect(const wchar_t* text, size_t length) {
    QVSimulator* sim = QVSettingsGetSimulator();
    if (!sim || !text)
        return;
    std::vector<uint8> codes;
    QVUITranslatePasteText(text, length, codes);
    QVPokeyEmulator& pokey = sim->GetPokey();
    for (uint8 code : codes)
        pokey.PushKey(code, false, true, false, true);
}

void QVUIPasteText() {
    KQStringW text;
    if (QVUIClipGetText(text) && !text.empty())
        QVUIPasteTextDirect(text.c_str(), text.size());
}
