/*
 * Builds the host key maps and answers lookups in them by binary search. Compile-time tables hold
 * the Natural, Raw and character entries; QVUIGetDefaultKeyMap joins one base with the entries
 * that depend on the options, then filters and sorts the result. The active-map lookups search
 * whichever list g_QVUICustomKeyMapEnabled selects. Maps and options are plain globals without
 * locking. A list must be sorted before a lookup reaches it, so applying the settings loads the
 * custom list first and chooses the active map afterwards.
 */
#include <frontend/input/keymap.h>

#include <machine/settingsfrontend.h>

#include <algorithm>
#include <array>

QVUIKeyboardOptions g_kbdOpts;
kqfastvector<uint32> g_QVDefaultKeyMap;
kqfastvector<uint32> g_QVCustomKeyMap;
bool g_QVUICustomKeyMapEnabled = false;

namespace keymap {

// Marks a column without an entry. Real results have nine bits, so none can equal it.
constexpr uint16 kNone = 0xFFFF;
// Modifier columns of a row: none, Shift, Ctrl, Ctrl+Shift.
constexpr uint32 kColumnMods[4] = {0, kQVKeyMap_Shift, kQVKeyMap_Ctrl, kQVKeyMap_Ctrl | kQVKeyMap_Shift};

// The emulated keyboard's positions of the letters A-Z and the digits 0-9.
constexpr uint8 kLetterKeys[26] = {0x3F, 0x15, 0x12, 0x3A, 0x2A, 0x38, 0x3D, 0x39, 0x0D, 0x01, 0x05, 0x00, 0x25,
                                   0x23, 0x08, 0x0A, 0x2F, 0x28, 0x3E, 0x2D, 0x0B, 0x10, 0x2E, 0x16, 0x2B, 0x17};
constexpr uint8 kDigitKeys[10] = {0x32, 0x1F, 0x1E, 0x1A, 0x18, 0x1D, 0x1B, 0x33, 0x35, 0x30};

// Virtual keys.
enum : uint16 {
    kVK_Cancel = 0x03, kVK_Back = 0x08, kVK_Tab = 0x09, kVK_Return = 0x0D, kVK_Pause = 0x13,
    kVK_Capital = 0x14, kVK_Escape = 0x1B, kVK_Space = 0x20, kVK_Prior = 0x21, kVK_End = 0x23, kVK_Home = 0x24,
    kVK_Left = 0x25, kVK_Up = 0x26, kVK_Right = 0x27, kVK_Down = 0x28, kVK_Insert = 0x2D, kVK_Delete = 0x2E,
    kVK_F1 = 0x70, kVK_F6 = 0x75, kVK_F7 = 0x76, kVK_Semicolon = 0xBA, kVK_Equals = 0xBB, kVK_Comma = 0xBC,
    kVK_Minus = 0xBD, kVK_Period = 0xBE, kVK_Slash = 0xBF, kVK_LBracket = 0xDB, kVK_Backslash = 0xDC,
    kVK_RBracket = 0xDD, kVK_Quote = 0xDE,
};

// Packs one map word. Ctrl+A giving 0xBF becomes (0x41 << 9) | 0x04000000 | 0xBF = 0x040082BF.
// Nothing is masked, so a vk above 0xFFFF or a result above 0x1FF would spill into the
// neighbouring bits.
constexpr uint32 Entry(uint32 vk, uint32 mods, uint32 result) { return (vk << kQVKeyMap_KeyShift) | mods | result; }

// One host key and its results, indexed like kColumnMods. Natural rows leave the plain and Shift
// columns at kNone where the character entries already cover what the key types.
struct KeyRow {
    uint16 mVK;
    bool mbExtended;
    uint16 mCodes[4];
};

// The bracket rows show how Ctrl follows the typed character: '[' is 0x60, which is Shift on
// position 0x20, so Ctrl+[ must be 0xE0 whether or not the host's Shift is held.
constexpr KeyRow kNaturalRows[] = {
    {kVK_Tab, false, {0x2C, 0x6C, 0xAC, 0xEC}},
    {kVK_Back, false, {0x34, 0x74, 0xB4, 0xF4}},
    {kVK_Return, false, {0x0C, 0x4C, 0x8C, 0xCC}},
    {kVK_Return, true, {0x0C, 0x4C, 0x8C, 0xCC}},
    {kVK_Escape, false, {0x1C, 0x5C, 0x9C, 0xDC}},
    {kVK_End, false, {0x27, 0x67, 0xA7, 0xE7}},
    {kVK_F6, false, {0x11, 0x51, 0x91, kNone}},
    {kVK_Semicolon, false, {kNone, kNone, 0x82, kNone}},
    {kVK_Equals, false, {kNone, kNone, 0x86, kNone}},
    {kVK_LBracket, false, {kNone, kNone, 0xE0, 0xE0}},
    {kVK_Backslash, false, {kNone, kNone, 0x9C, 0xDC}},
    {kVK_RBracket, false, {kNone, kNone, 0xE2, 0xE2}},
    {kVK_Comma, false, {kNone, kNone, 0xA0, kNone}},
    {kVK_Period, false, {kNone, kNone, 0xA2, kNone}},
    {kVK_Slash, false, {kNone, kNone, 0xA6, 0xE6}},
    {kVK_Home, false, {0x76, 0x76, 0xB6, 0xF6}},
    {kVK_Delete, false, {0xB4, 0x74, 0xF4, 0xF4}},
    {kVK_Insert, false, {0xB7, 0x77, 0xF7, 0xF7}},
    {kVK_Space, false, {kNone, 0x61, 0xA1, 0xE1}},
    {kVK_Capital, false, {0x3C, 0x7C, 0xBC, 0xFC}},
};

// Raw layout: host key to emulated position; a "short" key has no Ctrl+Shift entry.
struct RawPair {
    uint16 mVK;
    uint8 mKey;
    // True in the table below exactly for positions 0x00-0x07 and 0x10-0x17. The letters in
    // kShortLetters sit in the same two ranges, so both layouts must change together.
    bool mbShort;
};

constexpr RawPair kRawPairs[] = {
    {'L', 0x00, true}, {'J', 0x01, true}, {kVK_Semicolon, 0x02, true}, {'K', 0x05, true},
    {kVK_Quote, 0x06, true}, {kVK_Backslash, 0x07, true}, {'O', 0x08, false}, {'P', 0x0A, false},
    {'U', 0x0B, false}, {kVK_Return, 0x0C, false}, {'I', 0x0D, false}, {kVK_LBracket, 0x0E, false},
    {kVK_RBracket, 0x0F, false}, {'V', 0x10, true}, {kVK_F6, 0x11, true}, {'C', 0x12, true},
    {'B', 0x15, true}, {'X', 0x16, true}, {'Z', 0x17, true}, {'4', 0x18, false},
    {'3', 0x1A, false}, {'6', 0x1B, false}, {kVK_Escape, 0x1C, false}, {'5', 0x1D, false},
    {'2', 0x1E, false}, {'1', 0x1F, false}, {kVK_Comma, 0x20, false}, {kVK_Space, 0x21, false},
    {kVK_Period, 0x22, false}, {'N', 0x23, false}, {'M', 0x25, false}, {kVK_Slash, 0x26, false},
    {kVK_End, 0x27, false}, {'R', 0x28, false}, {'E', 0x2A, false}, {'Y', 0x2B, false},
    {kVK_Tab, 0x2C, false}, {'T', 0x2D, false}, {'W', 0x2E, false}, {'Q', 0x2F, false},
    {'9', 0x30, false}, {'0', 0x32, false}, {'7', 0x33, false}, {kVK_Back, 0x34, false},
    {'8', 0x35, false}, {kVK_Minus, 0x36, false}, {kVK_Equals, 0x37, false}, {'F', 0x38, false},
    {'H', 0x39, false}, {'D', 0x3A, false}, {kVK_Capital, 0x3C, false}, {'G', 0x3D, false},
    {'S', 0x3E, false}, {'A', 0x3F, false},
};

// Alt+Ctrl+Shift+0 types Ctrl+Shift+0 in both built-in layouts.
constexpr uint32 kAltCtrlShift0 = Entry('0', kQVKeyMap_Alt | kQVKeyMap_Ctrl | kQVKeyMap_Shift, 0xF2);

// Array filled at compile time. One Add too many would write past the end, which a constant
// expression rejects, so too small an N stops the build.
template<size_t N>
struct EntryList {
    uint32 mEntries[N] = {};
    size_t mCount = 0;
    constexpr void Add(uint32 e) { mEntries[mCount++] = e; }
};

constexpr auto BuildNaturalBase() {
    EntryList<123> list;
    for (const KeyRow& row : kNaturalRows)
        for (int c = 0; c < 4; ++c)
            if (row.mCodes[c] != kNone)
                list.Add(Entry(row.mVK, kColumnMods[c] | (row.mbExtended ? kQVKeyMap_Extended : 0), row.mCodes[c]));
    constexpr char kShortLetters[] = "BCJKLVXZ";
    for (int i = 0; i < 26; ++i) {
        bool shortRow = false;
        // The loop also compares the string's closing zero, which equals no letter.
        for (char s : kShortLetters)
            shortRow = shortRow || s == 'A' + i;
        // Letters get only Ctrl combinations here; plain and shifted ones come from the character
        // entries. A yields 0x3F + 0x80 = 0xBF, and 0xFF with Shift added.
        list.Add(Entry('A' + i, kQVKeyMap_Ctrl, kLetterKeys[i] + 0x80u));
        if (!shortRow)
            list.Add(Entry('A' + i, kQVKeyMap_Ctrl | kQVKeyMap_Shift, kLetterKeys[i] + 0xC0u));
    }
    for (int i = 0; i < 10; ++i) {
        list.Add(Entry('0' + i, kQVKeyMap_Ctrl, kDigitKeys[i] + 0x80u));
        list.Add(Entry('0' + i, kQVKeyMap_Ctrl | kQVKeyMap_Shift, kDigitKeys[i] + 0xC0u));
    }
    list.Add(kAltCtrlShift0);
    return list;
}

constexpr auto BuildRawBase() {
    EntryList<209> list;
    for (const RawPair& p : kRawPairs) {
        // Return is added a second time with the extended flag, for the number pad's Enter. Each
        // column adds 0x40 to the position: Q gives 0x2F, 0x6F, 0xAF and 0xEF.
        for (int ext = 0; ext < (p.mVK == kVK_Return ? 2 : 1); ++ext)
            for (int c = 0; c < (p.mbShort ? 3 : 4); ++c)
                list.Add(Entry(p.mVK, kColumnMods[c] | (ext ? kQVKeyMap_Extended : 0), p.mKey + 0x40u * (uint32)c));
    }
    list.Add(kAltCtrlShift0);
    return list;
}

struct CharPair {
    uint16 mChar;
    uint8 mCode;
};

// Characters listed here must stay below 256, because BuildCharTable uses them as array indexes.
// Higher ones belong in kUnicodeChars.
constexpr auto BuildCharPairs() {
    struct {
        CharPair mPairs[122] = {};
        size_t mCount = 0;
        constexpr void Add(uint16 ch, uint8 code) { mPairs[mCount++] = {ch, code}; }
    } list;
    for (int i = 0; i < 26; ++i)
        list.Add((uint16)('a' + i), kLetterKeys[i]);
    for (int i = 0; i < 26; ++i)
        list.Add((uint16)('A' + i), (uint8)(kLetterKeys[i] + 0x40));
    for (int i = 0; i < 10; ++i)
        list.Add((uint16)('0' + i), kDigitKeys[i]);
    constexpr CharPair kOthers[] = {
        {' ', 0x21}, {'*', 0x07}, {'+', 0x06}, {',', 0x20}, {'-', 0x0E}, {'.', 0x22}, {'/', 0x26},
        {';', 0x02}, {'<', 0x36}, {'=', 0x0F}, {'>', 0x37},
        {'!', 0x5F}, {'"', 0x5E}, {'#', 0x5A}, {'$', 0x58}, {'%', 0x5D}, {'&', 0x5B}, {'\'', 0x73},
        {'@', 0x75}, {'(', 0x70}, {')', 0x72}, {':', 0x42}, {'?', 0x66}, {'[', 0x60}, {']', 0x62},
        {'\\', 0x46}, {'^', 0x47}, {'_', 0x4E}, {'|', 0x4F}, {'`', 0x27}, {'~', 0x67},
        // Latin-1 letters of the international character set, typed with Control.
        {0xE1, 0xA0}, {0xF9, 0xBF}, {0xD1, 0x95}, {0xC9, 0x92}, {0xE7, 0xBA}, {0xF4, 0xAA}, {0xF2, 0xB8},
        {0xEC, 0xBD}, {0xA3, 0xB9}, {0xEF, 0x8D}, {0xFC, 0x81}, {0xE4, 0x85}, {0xD6, 0x80}, {0xFA, 0xA5},
        {0xF3, 0xA3}, {0xF6, 0x88}, {0xDC, 0x8A}, {0xE2, 0xAF}, {0xFB, 0xA8}, {0xEE, 0xBE}, {0xE9, 0xAD},
        {0xE8, 0x8B}, {0xF1, 0x90}, {0xEA, 0xAE}, {0xE5, 0x96}, {0xE0, 0xAB}, {0xC5, 0x97}, {0xA1, 0xA2},
        {0xC4, 0x82},
    };
    for (const CharPair& p : kOthers)
        list.Add(p.mChar, p.mCode);
    return list;
}

constexpr auto kNaturalBase = BuildNaturalBase();
constexpr auto kRawBase = BuildRawBase();
constexpr auto kCharPairs = BuildCharPairs();
// Ties the array sizes to the entries really added. Natural has 58 from the rows, 26 + 18 for
// letters, 20 for digits and one for Alt+Ctrl+Shift+0, which makes 123. The character pairs are
// walked to the array's full length, so an unfilled slot would turn into an entry for character 0.
static_assert(kNaturalBase.mCount == 123 && kRawBase.mCount == 209 && kCharPairs.mCount == 122);

// 0xFF means "no key" in this table; no character in kCharPairs has that code.
constexpr std::array<uint8, 256> BuildCharTable() {
    std::array<uint8, 256> table{};
    for (uint8& v : table)
        v = 0xFF;
    for (const CharPair& p : kCharPairs.mPairs)
        table[p.mChar] = p.mCode;
    return table;
}

constexpr std::array<uint8, 256> kCharTable = BuildCharTable();

// Box drawing, arrows and card suits of the character set, for pasted text.
constexpr struct {
    uint16 mChar;
    uint8 mCode;
} kUnicodeChars[] = {
    {0x2022, 0xAD}, {0x2190, 0x86}, {0x2191, 0x8E}, {0x2192, 0x87}, {0x2193, 0x8F}, {0x21B0, 0x76},
    {0x241B, 0x1C}, {0x2500, 0xA8}, {0x250C, 0xAF}, {0x2510, 0xAA}, {0x2514, 0x97}, {0x2518, 0x92},
    {0x251C, 0xBF}, {0x2524, 0xBA}, {0x252C, 0xAE}, {0x2534, 0x96}, {0x253C, 0xBE}, {0x2571, 0xB8},
    {0x2572, 0xBD}, {0x2582, 0xA3}, {0x2584, 0x8B}, {0x258C, 0xAB}, {0x258E, 0x90}, {0x2594, 0xA5},
    {0x2595, 0x95}, {0x2596, 0x88}, {0x2597, 0x8D}, {0x2598, 0x80}, {0x259D, 0x85}, {0x25B6, 0x2C},
    {0x25C0, 0x34}, {0x25E2, 0xB9}, {0x25E3, 0x81}, {0x2660, 0x82}, {0x2663, 0x8A}, {0x2665, 0xA0},
    {0x2666, 0x61},
};

// Masking with 0x3F drops the Shift (0x40) and Ctrl (0x80) bits, so 0x49 is judged as position
// 0x09. Results 0x100 to 0x103 reduce to 0 to 3 and therefore pass as not empty.
bool IsEmptyPosition(uint32 code) {
    switch (code & 0x3F) {
        case 0x09: case 0x19: case 0x24: case 0x29: case 0x31: case 0x3B:
            return true;
        default:
            return false;
    }
}

// The key must have its nine result bits clear; it then sorts at or just before its own entries.
// For Ctrl+A the search for 0x04008200 lands on 0x040082BF, whose upper bits match, and returns
// 0xBF. If a custom map holds the same key twice, the smaller result wins. On a miss, result stays
// untouched.
bool Lookup(uint32 key, uint32& result) {
    const kqfastvector<uint32>& map = QVUIGetCurrentKeyMap();
    const uint32* it = std::lower_bound(map.begin(), map.end(), key);
    if (it == map.end() || (*it & ~(uint32)kQVKeyMap_ResultMask) != key)
        return false;
    result = *it & kQVKeyMap_ResultMask;
    return true;
}

// Alt is not among the columns and lookups compare modifiers exactly, so Alt together with such a
// key finds nothing.
void AddFourModifiers(kqfastvector<uint32>& out, uint32 vk, uint32 result) {
    for (uint32 mods : kColumnMods)
        out.push_back(Entry(vk, mods, result));
}

}  // namespace keymap

void QVUIAddDefaultCharMappings(kqfastvector<uint32>& map) {
    for (const keymap::CharPair& p : keymap::kCharPairs.mPairs)
        map.push_back(keymap::Entry(p.mChar, kQVKeyMap_Char, p.mCode));
}

// Discards what out held. Every layoutMode other than 1 starts from the Natural base, Custom
// included.
void QVUIGetDefaultKeyMap(const QVUIKeyboardOptions& opts, kqfastvector<uint32>& out) {
    using namespace keymap;
    out.clear();
    const uint32* base = opts.layoutMode == 1 ? kRawBase.mEntries : kNaturalBase.mEntries;
    const size_t baseCount = opts.layoutMode == 1 ? kRawBase.mCount : kNaturalBase.mCount;
    for (size_t i = 0; i < baseCount; ++i) {
        const uint32 vk = (base[i] >> kQVKeyMap_KeyShift) & 0xFFFF;
        // The navigation block's keys carry the extended flag while their number pad twins do not.
        // The base tables leave the flag out, so it is added here; otherwise a lookup for the
        // block's Home or Delete would miss.
        const bool navigation = (vk >= kVK_Prior && vk <= kVK_Down) || vk == kVK_Insert || vk == kVK_Delete;
        out.push_back(base[i] | (navigation ? kQVKeyMap_Extended : 0));
    }

    for (uint32 vk : {kVK_F7, kVK_Pause, kVK_Cancel})
        AddFourModifiers(out, vk, kQVKeyMap_Break);

    // With this option F1 to F4 are emulated keys: Shift+F2 gives 0x04 | 0x40 = 0x44. They lie in
    // the short ranges, hence no Ctrl+Shift entry.
    if (opts.functionKeys1200XL) {
        constexpr uint32 kFunctionKeys[4] = {0x03, 0x04, 0x13, 0x14};
        for (uint32 i = 0; i < 4; ++i)
            for (uint32 c = 0; c < 3; ++c)
                out.push_back(Entry(kVK_F1 + i, kColumnMods[c], kFunctionKeys[i] | (c == 1 ? 0x40 : c == 2 ? 0x80 : 0)));
    } else {
        // F2, F3 and F4 give 0x100, 0x101 and 0x102, so this relies on the Start, Select and
        // Option constants being consecutive.
        for (uint32 i = 0; i < 3; ++i)
            AddFourModifiers(out, kVK_F1 + 1 + i, kQVKeyMap_Start + i);
    }

    // One row for each arrow mode, one column for each modifier combination. In mode 0 plain Up
    // gives 0x0E | 0x80 = 0x8E and Ctrl+Up gives the bare 0x0E; mode 1 sends 0x8E for both; mode 2
    // passes the host's modifiers through.
    static constexpr uint8 kArrowMasks[3][4] = {{0x80, 0xC0, 0x00, 0x40}, {0x80, 0x40, 0x80, 0xC0}, {0x00, 0x40, 0x80, 0xC0}};
    static constexpr uint16 kArrows[4][2] = {{kVK_Up, 0x0E}, {kVK_Down, 0x0F}, {kVK_Left, 0x06}, {kVK_Right, 0x07}};
    const uint8* masks = kArrowMasks[std::clamp(opts.arrowKeyMode, 0, 2)];
    for (const auto& arrow : kArrows)
        for (uint32 c = 0; c < 4; ++c)
            for (uint32 alt : {0u, (uint32)kQVKeyMap_Alt})
                out.push_back(Entry(arrow[0], kColumnMods[c] | alt | kQVKeyMap_Extended, arrow[1] | masks[c]));

    QVUIAddDefaultCharMappings(out);

    out.erase(std::remove_if(out.begin(), out.end(), [](uint32 e) { return IsEmptyPosition(e & kQVKeyMap_ResultMask); }),
              out.end());
    // Lookup's binary search depends on this order, so anything appended has to come before it.
    std::sort(out.begin(), out.end());
}

// Choosing Custom sorts the user's list and leaves the default map as it was; the other layouts
// rebuild the default map and leave the custom list alone.
void QVUIInitVirtualKeyMap(const QVUIKeyboardOptions& opts) {
    if (opts.layoutMode == 2) {
        std::sort(g_QVCustomKeyMap.begin(), g_QVCustomKeyMap.end());
        g_QVUICustomKeyMapEnabled = true;
    } else {
        g_QVDefaultKeyMap.reserve(2048);
        QVUIGetDefaultKeyMap(opts, g_QVDefaultKeyMap);
        g_QVUICustomKeyMapEnabled = false;
    }
}

// The reference is to the live list, whose contents change when the map is rebuilt or edited.
const kqfastvector<uint32>& QVUIGetCurrentKeyMap() {
    return g_QVUICustomKeyMapEnabled ? g_QVCustomKeyMap : g_QVDefaultKeyMap;
}

bool QVUIGetScanCodeForVirtualKey(uint32 vk, bool alt, bool ctrl, bool shift, bool extended, uint32& result) {
    // A wider value would shift into the modifier bits and could match another key's entry.
    if (vk > 0xFFFF)
        return false;
    const uint32 key = (vk << kQVKeyMap_KeyShift) | (alt ? kQVKeyMap_Alt : 0) | (ctrl ? kQVKeyMap_Ctrl : 0) |
                       (shift ? kQVKeyMap_Shift : 0) | (extended ? kQVKeyMap_Extended : 0);
    return keymap::Lookup(key, result);
}

// Searches the active map without falling back on the built-in characters, so a custom map lacking
// character entries fails for every character.
bool QVUIGetScanCodeForCharacter32(uint32 ch, uint32& result) {
    if (ch > 0xFFFF)
        return false;
    return keymap::Lookup((ch << kQVKeyMap_KeyShift) + kQVKeyMap_Char, result);
}

bool QVUIGetScanCodeForKeyInput(uint32 key, uint32& result) { return keymap::Lookup(key, result); }

// Characters missing from the 256-entry table go on to the linear scan: 0x2190 gives 0x86. On
// failure result is left as it was.
bool QVUIGetDefaultScanCodeForCharacter(uint32 ch, uint8& result) {
    if (ch < 256 && keymap::kCharTable[ch] != 0xFF) {
        result = keymap::kCharTable[ch];
        return true;
    }
    for (const auto& u : keymap::kUnicodeChars) {
        if (u.mChar == ch) {
            result = u.mCode;
            return true;
        }
    }
    return false;
}

void QVUIGetCustomKeyMap(kqfastvector<uint32>& out) {
    if (&out != &g_QVCustomKeyMap)
        out = g_QVCustomKeyMap;
}

void QVUISetCustomKeyMap(const uint32* entries, size_t count) {
    // Assigning a vector from its own storage is not allowed, so a caller that edited the list in
    // place gets only the sort, and count is not used.
    if (entries != g_QVCustomKeyMap.data())
        g_QVCustomKeyMap.assign(entries, count);
    std::sort(g_QVCustomKeyMap.begin(), g_QVCustomKeyMap.end());
}

// Edits through this reference bypass the sort; the list must be sorted again before the next
// lookup.
kqfastvector<uint32>& QVUIGetCustomKeyMapRef() { return g_QVCustomKeyMap; }

// From 0x100 upwards only the three console switches and Break (0x103) are valid. Below that,
// empty positions are refused under any modifiers: 0x49 fails because of 0x09.
bool QVIsValidScanCode(uint32 code) {
    if (code >= 0x100)
        return code <= kQVKeyMap_Break;
    return !keymap::IsEmptyPosition(code);
}

// Copies field by field, so an option added to both structs must be added here too, or it keeps
// its default.
QVUIKeyboardOptions QVUIKeyboardOptionsFrom(const QVFrontEndKeyboardOptions& options) {
    QVUIKeyboardOptions o;
    o.rawKeys = options.mbRawKeys;
    o.fullRawKeys = options.mbFullRawKeys;
    o.functionKeys1200XL = options.mbEnableFunctionKeys;
    o.allowShiftOnColdReset = options.mbAllowShiftOnColdReset;
    o.allowInputMapOverlap = options.mbAllowInputMapOverlap;
    o.allowInputMapModifierOverlap = options.mbAllowInputMapModifierOverlap;
    o.arrowKeyMode = options.mArrowKeyMode;
    o.layoutMode = options.mLayoutMode;
    return o;
}

// The custom list is taken over under every layout, so a later switch to Custom finds it loaded.
// It has to precede the init call, which activates it.
void QVUIApplyKeyboardSettings(const QVFrontEndKeyboardOptions& options) {
    g_kbdOpts = QVUIKeyboardOptionsFrom(options);
    const kqfastvector<uint32>& custom = QVGetFrontEndSettings().mCustomKeyMap;
    QVUISetCustomKeyMap(custom.data(), custom.size());
    QVUIInitVirtualKeyMap(g_kbdOpts);
}

// Installing the callback covers later changes only, hence the direct call for the options as they
// stand now.
void QVUIAttachKeyboardSettings() {
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    fe.mpKeyboardOptionsChanged = QVUIApplyKeyboardSettings;
    QVUIApplyKeyboardSettings(fe.mKeyboard);
}
