/*
 * Turns host text into key codes and queues them on the emulated machine. The text is first
 * normalised, so that the translator meets plain dashes, quotes and dots; it then walks the result
 * once, giving line breaks, braced names, tab and escape their own branches and looking the rest
 * up in the default character map. Characters without a usable code are dropped silently.
 * Clipboard and direct pasting share this path and do nothing without text or a simulator.
 */
#include <frontend/ui/menus/uipaste.h>

#include <base/string.h>
#include <chips/audio/pokey.h>
#include <frontend/input/keymap.h>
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

// Names are in lower case because StartsWithWord folds only the typed text. Some codes carry
// modifier bits already: 0xB4 is 0x34, backspace, with the Control bit 0x80.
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
    // Reaching the word's end is success even if text goes on; running into n first is failure, so
    // text needs no terminator.
    size_t i = 0;
    for (; word[i]; ++i) {
        if (i >= n || LowerAscii(text[i]) != (wchar_t)word[i])
            return false;
    }
    return true;
}

bool LookUpName(const wchar_t* name, size_t n, uint8& code) {
    for (const NamedKey& key : kNamedKeys) {
        // The length test turns the prefix match into a whole-name match; without it "delete"
        // would be accepted as "del".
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
    // Strips prefixes until none fits, so they combine in either order: "ctrl-shift-tab" sets both
    // flags and leaves "tab".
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
    // A prefix replaces the table's own modifier bits instead of adding to them: "+del" turns 0xB4
    // into 0x34 | 0x40 = 0x74, with Control gone.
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

}  // namespace uipaste

void QVUITranslatePasteText(const wchar_t* text, size_t length, std::vector<uint8>& codes) {
    std::wstring work;
    uipaste::Normalize(text, length, work);

    const wchar_t* s = work.c_str();
    const size_t n = work.size();
    wchar_t partner = 0;
    for (size_t i = 0; i < n; ++i) {
        const wchar_t c = s[i];
        // A two-character break types a single Return: after "\r" a "\n" is swallowed, and the
        // reverse. Clearing partner here keeps "\r\n\r\n" at two Returns.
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
            // Leaves i on the closing brace, which the loop then steps over; an unknown name is
            // thus skipped whole.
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
            // The raw tab and escape characters handled above get no such Escape in front, so the
            // editor acts on them.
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
