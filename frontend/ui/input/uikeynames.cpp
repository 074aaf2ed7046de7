/*
 * Turns key-map codes and host virtual keys into display text, and turns held host keys into
 * key-map entries. An emulated code below 0x100 is a six-bit key plus 0x40 for Shift and 0x80 for
 * Control; 0x100 to 0x103 are Start, Select, Option and Break. QVIsValidScanCodeLocal decides
 * which codes exist and guards the name table, which is built on first use and then handed out by
 * pointer. The capture table shares its virtual-key numbering with GetVKName and IsExtendedVK,
 * including 0x10D for keypad Enter. FormatMappingHostKey reads the same entry layout that
 * QVUICaptureHostKey writes.
 */
#include <frontend/ui/input/uikeynames.h>

#include <frontend/input/keymap.h>

#include <SDL.h>

#include <array>
#include <cstdio>
#include <string>

namespace uikeynames {

// The 58 keys in display order, by matrix code.
constexpr uint8 kKeyOrder[58] = {
    0x3F, 0x15, 0x12, 0x3A, 0x2A, 0x38, 0x3D, 0x39, 0x0D, 0x01, 0x05, 0x00, 0x25, 0x23, 0x08,
    0x0A, 0x2F, 0x28, 0x3E, 0x2D, 0x0B, 0x10, 0x2E, 0x16, 0x2B, 0x17,  // A-Z
    0x1F, 0x1E, 0x1A, 0x18, 0x1D, 0x1B, 0x33, 0x35, 0x30, 0x32,        // 1-9, 0
    0x03, 0x04, 0x13, 0x14,                                            // F1-F4
    0x22, 0x20, 0x02, 0x06, 0x07, 0x0E, 0x0F, 0x26, 0x36, 0x37,        // . , ; + * - = / < >
    0x21, 0x0C, 0x34, 0x1C, 0x2C, 0x27, 0x11, 0x3C,                    // Space ... Caps
};

// The count must come out at kScanCodeTableSize: 4 codes from 0x100 up, then 4 * 58 keys, 236 in
// all. More keys would write past the array; fewer would leave zeros at the end, which read as a
// second plain L.
constexpr std::array<uint16, kScanCodeTableSize> BuildScanCodeTable() {
    std::array<uint16, kScanCodeTableSize> t{};
    size_t n = 0;
    for (uint16 c = 0x100; c <= 0x103; ++c)
        t[n++] = c;
    // Runs through the whole key order once for each modifier pair, so A (0x3F) turns up as 0x3F,
    // 0x7F, 0xBF and 0xFF, 58 places apart.
    for (uint16 mod : {0x00, 0x40, 0x80, 0xC0})
        for (uint8 key : kKeyOrder)
            t[n++] = (uint16)(key | mod);
    return t;
}

// Indexed by the low six bits of a code. The null slots are the same six positions that
// QVIsValidScanCodeLocal rejects, and the two must change together: BuildName makes a std::string
// from the slot, which is undefined for null.
const char* const kBaseNames[64] = {
    "L", "J", ";", "F1", "F2", "K", "+", "*", "O", nullptr, "P", "U", "Enter", "I", "-", "=",
    "V", "Help", "C", "F3", "F4", "B", "X", "Z", "4", nullptr, "3", "6", "Esc", "5", "2", "1",
    ",", "Space", ".", "N", nullptr, "M", "/", "Invert (Fuji)", "R", nullptr, "E", "Y", "Tab", "T", "W", "Q",
    "9", nullptr, "0", "7", "Backspace", "8", "<", ">", "F", "H", "D", nullptr, "Caps", "G", "S", "A",
};

// The shifted symbol a key types, for the Shift names.
const char* ShiftedSymbol(uint32 key) {
    switch (key) {
        case 0x02: return ":";
        case 0x06: return "\\";
        case 0x07: return "^";
        case 0x0E: return "_";
        case 0x0F: return "|";
        case 0x1F: return "!";
        case 0x1E: return "\"";
        case 0x1A: return "#";
        case 0x18: return "$";
        case 0x1D: return "%";
        case 0x1B: return "&";
        case 0x33: return "'";
        case 0x35: return "@";
        case 0x30: return "(";
        case 0x32: return ")";
        case 0x20: return "[";
        case 0x22: return "]";
        case 0x26: return "?";
        // Letters and other keys without an entry get the plain form from BuildName, such as
        // "Shift+A".
        default: return nullptr;
    }
}

// Splits the code into key and modifier bits. 0x5F is key 0x1F with 0x40 and gives "Shift+1 (!)";
// 0x86 is key 0x06 with 0x80 and gives "Ctrl++ (Left)". The code must be valid, because the base
// name is read before the modifiers are looked at.
std::string BuildName(uint32 code) {
    if (code >= 0x100)
        return code == 0x100 ? "Start" : code == 0x101 ? "Select" : code == 0x102 ? "Option" : "Break";
    const uint32 key = code & 0x3F;
    const std::string base = kBaseNames[key];
    switch (code & 0xC0) {
        case 0x40:
            // These three keys are named by their editing function. ShiftedSymbol has no entry for
            // them, so without these tests they would show only the bare Shift name.
            if (key == 0x36)
                return "Shift+< (Clear)";
            if (key == 0x37)
                return "Shift+> (Insert Line)";
            if (key == 0x34)
                return "Shift+Back (Delete Line)";
            if (const char* symbol = ShiftedSymbol(key))
                return "Shift+" + base + " (" + symbol + ")";
            return "Shift+" + base;
        case 0x80:
            switch (key) {
                case 0x06: return "Ctrl++ (Left)";
                case 0x07: return "Ctrl+* (Right)";
                case 0x0E: return "Ctrl+- (Up)";
                case 0x0F: return "Ctrl+= (Down)";
                case 0x34: return "Ctrl+Back (Delete Char)";
                case 0x37: return "Ctrl+> (Insert Char)";
                default: return "Ctrl+" + base;
            }
        case 0xC0:
            return "Ctrl+Shift+" + base;
        default:
            return base;
    }
}

// A function-local static, so the names are built on the first call and stay put afterwards.
// GetNameForKeyCode relies on that when it returns a pointer into one of the strings.
const std::array<std::string, 0x104>& Names() {
    static const std::array<std::string, 0x104> names = [] {
        std::array<std::string, 0x104> n;
        // Invalid codes keep an empty string; the check also keeps the null base names away from
        // BuildName.
        for (uint32 code = 0; code < 0x104; ++code)
            if (QVIsValidScanCodeLocal(code))
                n[code] = BuildName(code);
        return n;
    }();
    return names;
}

}  // namespace uikeynames

const std::array<uint16, kScanCodeTableSize> kScanCodeTable = uikeynames::BuildScanCodeTable();

const char* GetNameForKeyCode(uint32 code) {
    // The bound is tested first because the code is used as an index into the 0x104 names.
    if (code >= 0x104 || !QVIsValidScanCodeLocal(code))
        return nullptr;
    return uikeynames::Names()[code].c_str();
}

const char* GetVKName(uint32 vk) {
    // Shared by every letter and digit, so two such results used in one print call would both show
    // the later key. Copy the text if it has to last.
    static char s_single[2];
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
        s_single[0] = (char)vk;
        s_single[1] = 0;
        return s_single;
    }
    static const char* const kKeypad[10] = {"Numpad 0", "Numpad 1", "Numpad 2", "Numpad 3", "Numpad 4",
                                            "Numpad 5", "Numpad 6", "Numpad 7", "Numpad 8", "Numpad 9"};
    static const char* const kFunction[12] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    if (vk >= 0x60 && vk <= 0x69)
        return kKeypad[vk - 0x60];
    if (vk >= 0x70 && vk <= 0x7B)
        return kFunction[vk - 0x70];
    switch (vk) {
        case 0x03: return "Cancel";
        case 0x08: return "Backspace";
        case 0x09: return "Tab";
        case 0x0D: return "Enter";
        case 0x13: return "Pause";
        case 0x14: return "Caps Lock";
        case 0x1B: return "Escape";
        case 0x20: return "Space";
        case 0x21: return "Page Up";
        case 0x22: return "Page Down";
        case 0x23: return "End";
        case 0x24: return "Home";
        case 0x25: return "Left";
        case 0x26: return "Up";
        case 0x27: return "Right";
        case 0x28: return "Down";
        case 0x2D: return "Insert";
        case 0x2E: return "Delete";
        case 0x6A: return "Numpad *";
        case 0x6B: return "Numpad +";
        case 0x6D: return "Numpad -";
        case 0x6E: return "Numpad .";
        case 0x6F: return "Numpad /";
        case 0xBA: return ";";
        case 0xBB: return "=";
        case 0xBC: return ",";
        case 0xBD: return "-";
        case 0xBE: return ".";
        case 0xBF: return "/";
        case 0xC0: return "`";
        case 0xDB: return "[";
        case 0xDC: return "\\";
        case 0xDD: return "]";
        case 0xDE: return "'";
        // Not a plain 8-bit virtual key but the capture table's number for keypad Enter: 0x0D plus
        // 0x100.
        case 0x10D: return "Numpad Enter";
        default: return "?";
    }
}

// Covers the paging keys, End, Home and the arrows (0x21 to 0x28), Insert, Delete and keypad
// Enter. Plain 0x0D gives false, so keypad Enter must be tested as 0x10D, before it is folded into
// Enter.
bool IsExtendedVK(uint32 vk) {
    return (vk >= 0x21 && vk <= 0x28) || vk == 0x2D || vk == 0x2E || vk == 0x10D;
}

void FormatMappingHostKey(uint32 entry, char* buffer, size_t size) {
    const uint32 key = (entry >> kQVKeyMap_KeyShift) & 0xFFFF;
    if (entry & kQVKeyMap_Char) {
        // Printable ASCII is shown as itself, so 0x61 gives "Char 'a'"; anything else is shown in
        // hex with at least four digits, so 0xE9 gives "Char U+00E9".
        if (key >= 0x20 && key <= 0x7E)
            snprintf(buffer, size, "Char '%c'", (char)key);
        else
            snprintf(buffer, size, "Char U+%04X", key);
        return;
    }
    // The longest prefix, "Alt+Ctrl+Shift+", takes 15 characters and the terminator.
    char prefix[32];
    snprintf(prefix, sizeof prefix, "%s%s%s", entry & kQVKeyMap_Alt ? "Alt+" : "", entry & kQVKeyMap_Ctrl ? "Ctrl+" : "",
             entry & kQVKeyMap_Shift ? "Shift+" : "");
    // An entry holds keypad Enter as 0x0D with the extended bit, for which GetVKName would say
    // just "Enter".
    const bool keypadEnter = key == 0x0D && (entry & kQVKeyMap_Extended);
    snprintf(buffer, size, "%s%s", prefix, keypadEnter ? "Numpad Enter" : GetVKName(key));
}

// Below 0x100 the modifier bits are ignored: 0x49 fails because its low six bits are 0x09. Six of
// the 64 positions are rejected, which leaves the 58 keys of kKeyOrder, each valid with every
// modifier pair.
bool QVIsValidScanCodeLocal(uint32 code) {
    if (code >= 0x100)
        return code <= kQVKeyMap_Break;
    const uint32 key = code & 0x3F;
    return key != 0x09 && key != 0x19 && key != 0x24 && key != 0x29 && key != 0x31 && key != 0x3B;
}

// The order is a priority: with several keys held, the earliest row wins, so an arrow beats a
// letter.
const QVUICaptureKey kCaptureKeyMap[kCaptureKeyMapSize] = {
    {SDL_SCANCODE_LCTRL, 0xA2}, {SDL_SCANCODE_RCTRL, 0xA3},
    {SDL_SCANCODE_LEFT, 0x25}, {SDL_SCANCODE_UP, 0x26}, {SDL_SCANCODE_RIGHT, 0x27}, {SDL_SCANCODE_DOWN, 0x28},
    {SDL_SCANCODE_0, 0x30}, {SDL_SCANCODE_1, 0x31}, {SDL_SCANCODE_2, 0x32}, {SDL_SCANCODE_3, 0x33},
    {SDL_SCANCODE_4, 0x34}, {SDL_SCANCODE_5, 0x35}, {SDL_SCANCODE_6, 0x36}, {SDL_SCANCODE_7, 0x37},
    {SDL_SCANCODE_8, 0x38}, {SDL_SCANCODE_9, 0x39},
    {SDL_SCANCODE_A, 'A'}, {SDL_SCANCODE_B, 'B'}, {SDL_SCANCODE_C, 'C'}, {SDL_SCANCODE_D, 'D'},
    {SDL_SCANCODE_E, 'E'}, {SDL_SCANCODE_F, 'F'}, {SDL_SCANCODE_G, 'G'}, {SDL_SCANCODE_H, 'H'},
    {SDL_SCANCODE_I, 'I'}, {SDL_SCANCODE_J, 'J'}, {SDL_SCANCODE_K, 'K'}, {SDL_SCANCODE_L, 'L'},
    {SDL_SCANCODE_M, 'M'}, {SDL_SCANCODE_N, 'N'}, {SDL_SCANCODE_O, 'O'}, {SDL_SCANCODE_P, 'P'},
    {SDL_SCANCODE_Q, 'Q'}, {SDL_SCANCODE_R, 'R'}, {SDL_SCANCODE_S, 'S'}, {SDL_SCANCODE_T, 'T'},
    {SDL_SCANCODE_U, 'U'}, {SDL_SCANCODE_V, 'V'}, {SDL_SCANCODE_W, 'W'}, {SDL_SCANCODE_X, 'X'},
    {SDL_SCANCODE_Y, 'Y'}, {SDL_SCANCODE_Z, 'Z'},
    {SDL_SCANCODE_BACKSPACE, 0x08}, {SDL_SCANCODE_TAB, 0x09}, {SDL_SCANCODE_RETURN, 0x0D},
    {SDL_SCANCODE_ESCAPE, 0x1B}, {SDL_SCANCODE_SPACE, 0x20}, {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_PAGEDOWN, 0x22}, {SDL_SCANCODE_END, 0x23}, {SDL_SCANCODE_HOME, 0x24},
    {SDL_SCANCODE_INSERT, 0x2D}, {SDL_SCANCODE_DELETE, 0x2E},
    {SDL_SCANCODE_KP_0, 0x60}, {SDL_SCANCODE_KP_1, 0x61}, {SDL_SCANCODE_KP_2, 0x62}, {SDL_SCANCODE_KP_3, 0x63},
    {SDL_SCANCODE_KP_4, 0x64}, {SDL_SCANCODE_KP_5, 0x65}, {SDL_SCANCODE_KP_6, 0x66}, {SDL_SCANCODE_KP_7, 0x67},
    {SDL_SCANCODE_KP_8, 0x68}, {SDL_SCANCODE_KP_9, 0x69},
    {SDL_SCANCODE_KP_ENTER, 0x10D}, {SDL_SCANCODE_KP_MULTIPLY, 0x6A}, {SDL_SCANCODE_KP_PLUS, 0x6B},
    {SDL_SCANCODE_KP_MINUS, 0x6D}, {SDL_SCANCODE_KP_PERIOD, 0x6E}, {SDL_SCANCODE_KP_DIVIDE, 0x6F},
    {SDL_SCANCODE_F1, 0x70}, {SDL_SCANCODE_F2, 0x71}, {SDL_SCANCODE_F3, 0x72}, {SDL_SCANCODE_F4, 0x73},
    {SDL_SCANCODE_F5, 0x74}, {SDL_SCANCODE_F6, 0x75}, {SDL_SCANCODE_F7, 0x76}, {SDL_SCANCODE_F8, 0x77},
    {SDL_SCANCODE_F9, 0x78}, {SDL_SCANCODE_F10, 0x79}, {SDL_SCANCODE_F11, 0x7A}, {SDL_SCANCODE_F12, 0x7B},
    {SDL_SCANCODE_SEMICOLON, 0xBA}, {SDL_SCANCODE_EQUALS, 0xBB}, {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_MINUS, 0xBD}, {SDL_SCANCODE_PERIOD, 0xBE}, {SDL_SCANCODE_SLASH, 0xBF},
    {SDL_SCANCODE_GRAVE, 0xC0}, {SDL_SCANCODE_LEFTBRACKET, 0xDB}, {SDL_SCANCODE_BACKSLASH, 0xDC},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD}, {SDL_SCANCODE_APOSTROPHE, 0xDE},
    {SDL_SCANCODE_CAPSLOCK, 0x14}, {SDL_SCANCODE_PAUSE, 0x13},
};

uint32 QVUICaptureHostKey(const bool* pressed, size_t count, bool shift, bool ctrl, bool alt) {
    for (const QVUICaptureKey& key : kCaptureKeyMap) {
        // Escape and the two Ctrl keys cannot be captured as keys themselves; Ctrl counts through
        // the ctrl flag.
        if (key.mVirtKey == 0x1B || key.mVirtKey == 0xA2 || key.mVirtKey == 0xA3)
            continue;
        // The count check keeps a short key array from being read past its end.
        if (key.mScancode >= count || !pressed[key.mScancode])
            continue;
        // Keypad Enter is Enter with the extended bit, as keyboard routing looks it up.
        const uint32 vk = key.mVirtKey == 0x10D ? 0x0D : key.mVirtKey;
        uint32 entry = vk << kQVKeyMap_KeyShift;
        if (shift)
            entry |= kQVKeyMap_Shift;
        if (ctrl)
            entry |= kQVKeyMap_Ctrl;
        if (alt)
            entry |= kQVKeyMap_Alt;
        // Tests the table's number, not vk: after the folding above, keypad Enter is 0x0D and
        // would lose the bit that tells it from the main Enter.
        if (IsExtendedVK(key.mVirtKey))
            entry |= kQVKeyMap_Extended;
        return entry;
    }
    // No row has virtual key 0, so 0 is free to mean that nothing usable is held.
    return 0;
}
