/*
 * Checks the names shown for emulated and host keys, the capture of a pressed host key, and the
 * reading and writing of key map files. VK and Ch build the packed 32-bit entries that the tests
 * compare with what the parser returns. Parse and File feed the parser text held in memory, while
 * the last two tests go through real files in a temporary folder. A successful read replaces the
 * caller's vector, and a failed parse must leave it as it was.
 */
#include <frontend/input/keymap.h>
#include <frontend/ui/input/uikeymapfile.h>
#include <frontend/ui/input/uikeynames.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <base/exception.h>
#include <base/text.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace uikeymapfile_test {

constexpr uint32 kChar = kQVKeyMap_Char;
constexpr uint32 kShift = kQVKeyMap_Shift;
constexpr uint32 kCtrl = kQVKeyMap_Ctrl;
constexpr uint32 kAlt = kQVKeyMap_Alt;
constexpr uint32 kExt = kQVKeyMap_Extended;

// An entry keeps the emulated code in its low 9 bits and the host key from bit 9 up, so VK('A',
// 0x3F) is 0x41 << 9 | 0x3F = 0x823F. The result must stay below 0x200, or it would run into the
// host key's bits.
uint32 VK(uint32 vk, uint32 result, uint32 mods = 0) { return (vk << 9) | result | mods; }
// kChar marks the upper part as a character; without it Ch('A', 0) and VK('A', 0) would be the
// same number.
uint32 Ch(uint32 c, uint32 result) { return (c << 9) | result | kChar; }

std::vector<uint32> V(const kqfastvector<uint32>& v) { return std::vector<uint32>(v.begin(), v.end()); }

TEST(KeyNames, ScanCodeTableListsEveryValidCodeOnceInDisplayOrder) {
    std::set<uint32> seen;
    for (uint16 code : kScanCodeTable) {
        EXPECT_TRUE(QVIsValidScanCode(code)) << code;
        EXPECT_TRUE(seen.insert(code).second) << code;
    }
    // The table was just shown to hold valid codes without duplicates, so an equal count proves
    // that no valid code is left out. Going on to 0x3FF also compares the two validity functions
    // on values too large for an entry's 9 bits.
    uint32 valid = 0;
    for (uint32 code = 0; code < 0x400; ++code) {
        EXPECT_EQ(QVIsValidScanCodeLocal(code), QVIsValidScanCode(code)) << code;
        valid += QVIsValidScanCode(code);
    }
    EXPECT_EQ(valid, kScanCodeTableSize);
    // Four console codes come first, then the plain, Shift and Ctrl keys start at 4, 62 and 120.
    // Shift adds 0x40 to a code and Ctrl adds 0x80, so A appears as 0x3F, 0x7F and 0xBF.
    EXPECT_EQ(kScanCodeTable[0], 0x100);
    EXPECT_EQ(kScanCodeTable[3], 0x103);
    EXPECT_EQ(kScanCodeTable[4], 0x3F);            // A
    EXPECT_EQ(kScanCodeTable[4 + 27], 0x1E);       // 2
    EXPECT_EQ(kScanCodeTable[4 + 57], 0x3C);       // Caps
    EXPECT_EQ(kScanCodeTable[4 + 58], 0x7F);       // Shift+A
    EXPECT_EQ(kScanCodeTable[4 + 116], 0xBF);      // Ctrl+A
    EXPECT_EQ(kScanCodeTable[235], 0xFC);          // Ctrl+Shift+Caps
}

TEST(KeyNames, EmulatedKeyNames) {
    const struct {
        uint32 code;
        const char* name;
    } cases[] = {
        {0x3F, "A"}, {0x27, "Invert (Fuji)"}, {0x34, "Backspace"}, {0x5F, "Shift+1 (!)"}, {0x5E, "Shift+2 (\")"},
        {0x42, "Shift+; (:)"}, {0x46, "Shift++ (\\)"}, {0x60, "Shift+, ([)"}, {0x66, "Shift+/ (?)"},
        {0x76, "Shift+< (Clear)"}, {0x77, "Shift+> (Insert Line)"}, {0x74, "Shift+Back (Delete Line)"},
        {0x7F, "Shift+A"}, {0x86, "Ctrl++ (Left)"}, {0x87, "Ctrl+* (Right)"}, {0x8E, "Ctrl+- (Up)"},
        {0x8F, "Ctrl+= (Down)"}, {0xB4, "Ctrl+Back (Delete Char)"}, {0xB7, "Ctrl+> (Insert Char)"},
        {0xB6, "Ctrl+<"}, {0xF4, "Ctrl+Shift+Backspace"}, {0xDF, "Ctrl+Shift+1"}, {0x100, "Start"},
        {0x101, "Select"}, {0x102, "Option"}, {0x103, "Break"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(GetNameForKeyCode(c.code), c.name) << std::hex << c.code;
    for (uint32 invalid : {0x09u, 0x49u, 0xE4u, 0x104u, 0x1FFu})
        EXPECT_EQ(GetNameForKeyCode(invalid), nullptr) << invalid;
}

TEST(KeyNames, HostKeyTexts) {
    // kExt turns 0x0D from Enter into Numpad Enter but leaves the name of F5 alone. A key without
    // a known name becomes a question mark.
    const struct {
        uint32 entry;
        const char* text;
    } cases[] = {
        {Ch('a', 0x3F), "Char 'a'"},
        {Ch(0xE9, 0x3F), "Char U+00E9"},
        {Ch(0x7F, 0x3F), "Char U+007F"},
        {VK(0x74, 0x3F, kAlt | kCtrl | kShift | kExt), "Alt+Ctrl+Shift+F5"},
        {VK('Q', 0), "Q"},
        {VK(0x0D, 0x0C), "Enter"},
        {VK(0x0D, 0x0C, kExt), "Numpad Enter"},
        {VK(0x6B, 0x06, kShift), "Shift+Numpad +"},
        {VK(0xC0, 0x27), "`"},
        {VK(0x10D, 0x0C), "Numpad Enter"},
        {VK(0x90, 0x0C), "?"},
    };
    char buffer[64];
    for (const auto& c : cases) {
        FormatMappingHostKey(c.entry, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.text) << std::hex << c.entry;
    }
    EXPECT_TRUE(IsExtendedVK(0x21) && IsExtendedVK(0x28) && IsExtendedVK(0x2E) && IsExtendedVK(0x10D));
    EXPECT_FALSE(IsExtendedVK(0x0D) || IsExtendedVK(0x29) || IsExtendedVK(0x2C));
}

TEST(KeyNames, CaptureTakesTheFirstKeyOfTheTableWithModifiers) {
    EXPECT_EQ(kCaptureKeyMapSize, 94u);
    // One flag for each SDL scancode. The three arguments after the size are Shift, Ctrl and Alt,
    // and a result of 0 means that no key was captured.
    bool pressed[512] = {};
    EXPECT_EQ(QVUICaptureHostKey(pressed, 512, true, true, true), 0u);
    pressed[SDL_SCANCODE_ESCAPE] = pressed[SDL_SCANCODE_LCTRL] = pressed[SDL_SCANCODE_RCTRL] = true;
    EXPECT_EQ(QVUICaptureHostKey(pressed, 512, false, true, false), 0u);
    pressed[SDL_SCANCODE_A] = true;
    EXPECT_EQ(QVUICaptureHostKey(pressed, 512, true, true, false), VK('A', 0, kShift | kCtrl));
    pressed[SDL_SCANCODE_DOWN] = true;  // arrows come before letters
    EXPECT_EQ(QVUICaptureHostKey(pressed, 512, false, false, true), VK(0x28, 0, kAlt | kExt));
    // A fresh array, since A and Down are still set in the first one. Both Enter keys give 0x0D,
    // and kExt alone tells them apart.
    bool keypad[512] = {};
    keypad[SDL_SCANCODE_KP_ENTER] = true;
    EXPECT_EQ(QVUICaptureHostKey(keypad, 512, false, false, false), VK(0x0D, 0, kExt));
    keypad[SDL_SCANCODE_KP_ENTER] = false;
    keypad[SDL_SCANCODE_RETURN] = true;
    EXPECT_EQ(QVUICaptureHostKey(keypad, 512, false, false, false), VK(0x0D, 0));
}

bool Parse(const std::string& text, std::vector<uint32>& out) {
    kqfastvector<uint32> v;
    // The marker makes both outcomes visible: success must have removed it along with the old
    // contents, and failure must have kept it.
    v.push_back(0xDEADBEEF);
    const bool ok = QVKeyMapFileParse(text.data(), text.size(), v);
    out = V(v);
    return ok;
}

std::string File(const std::string& mappings) {
    return "{\".type\":\"keymap\",\"mappings\":[" + mappings + "]}";
}

// An item is taken, skipped while the rest is still read, or makes the whole text fail. Numbers
// out of range are skipped, such as scancode 512, vk 65536 or modifiers 16. Values of the wrong
// form fail, such as vk "a" or "AB".
TEST(KeyMapFile, ImportTakesSkipsAndAborts) {
    const uint32 kUntouched = 0xDEADBEEF;
    // Some values change on the way in. vk 269 is 0x10D and is stored as 0x0D with kExt. A
    // scancode given as text counts as 0, which is a valid code, while an item without a scancode
    // fails. A char item ignores its modifiers, even when they are text. The surrogate pair is one
    // character above 0xFFFF and is skipped, as is 0xFFFF itself, but 0xFFFE is taken.
    const struct {
        std::string text;
        bool ok;
        // Sorted by value and without duplicates: A on 63, 63 and 21 gives 0x15 first, then 0x3F
        // once.
        std::vector<uint32> entries;
    } cases[] = {
        {File("{\"scancode\":63,\"vk\":\"A\"}"), true, {VK('A', 0x3F)}},
        {File("{\"scancode\":63,\"vk\":\"A\",\"modifiers\":0}"), true, {}},
        {File("{\"scancode\":63,\"vk\":\"A\",\"modifiers\":16}"), true, {}},
        {File("{\"scancode\":63,\"vk\":\"A\",\"modifiers\":\"1\"}"), false, {}},
        {File("{\"scancode\":63,\"vk\":116,\"modifiers\":3}"), true, {VK(0x74, 0x3F, kShift | kCtrl)}},
        {File("{\"scancode\":63,\"vk\":\"a\"}"), false, {}},
        {File("{\"scancode\":63,\"vk\":\"AB\"}"), false, {}},
        {File("{\"scancode\":63}"), false, {}},
        {File("{\"scancode\":63,\"vk\":true}"), false, {}},
        {File("{\"scancode\":63,\"vk\":0},{\"scancode\":63,\"vk\":65536}"), true, {}},
        {File("{\"scancode\":12,\"vk\":269}"), true, {VK(0x0D, 0x0C, kExt)}},
        {File("{\"scancode\":12,\"vk\":269,\"modifiers\":1}"), true, {VK(0x0D, 0x0C, kExt | kShift)}},
        {File("{\"scancode\":63,\"char\":\"a\",\"modifiers\":\"junk\"}"), true, {Ch('a', 0x3F)}},
        {File("{\"scancode\":63,\"char\":233}"), true, {Ch(0xE9, 0x3F)}},
        {File("{\"scancode\":63,\"char\":65535},{\"scancode\":63,\"char\":65534}"), true, {Ch(0xFFFE, 0x3F)}},
        {File("{\"scancode\":63,\"char\":\"ab\"}"), false, {}},
        {File("{\"scancode\":63,\"char\":\"\\ud83d\\ude00\"},{\"scancode\":21,\"char\":\"\\uffff\"}"), true, {}},
        {File("{\"scancode\":63,\"char\":[]}"), false, {}},
        {File("{\"scancode\":512,\"vk\":\"A\"},{\"scancode\":9,\"vk\":\"B\"},{\"scancode\":259,\"vk\":\"C\"}"), true,
         {VK('C', 0x103)}},
        {File("{\"scancode\":\"x\",\"vk\":\"A\"}"), true, {VK('A', 0x00)}},
        {File("{\"vk\":\"A\"}"), false, {}},
        {File("[]"), false, {}},
        {File("{\"scancode\":63,\"vk\":\"A\"},{\"scancode\":63,\"vk\":\"A\"},{\"scancode\":21,\"vk\":\"A\"}"), true,
         {VK('A', 0x15), VK('A', 0x3F)}},
        {File(""), true, {}},
        {"{\".type\":\"keymaps\",\"mappings\":[]}", false, {}},
        {"{\".type\":\"keymap\"}", false, {}},
        {"{\".type\":\"keymap\",\"mappings\":{}}", false, {}},
        {"[{\".type\":\"keymap\",\"mappings\":[]}]", false, {}},
        {"{\".type\":\"keymap\",\"mappings\":[", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<uint32> out;
        EXPECT_EQ(Parse(c.text, out), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(out, c.entries) << c.text;
        else
            EXPECT_EQ(out, std::vector<uint32>{kUntouched}) << c.text;
    }
}

// Entries of every writing rule: letters and digits as "vk" strings, other keys as integers,
// modifiers only when present, printable characters as strings and others as integers.
const std::vector<uint32> kSample = {
    VK('A', 0x3F),       VK('7', 0x33, kShift), VK(0x09, 0x2C),     VK(0x74, 0x100, kCtrl | kAlt),
    VK(0x0D, 0x0C, kExt), Ch(' ', 0x21),         Ch('"', 0x5E),      Ch(0xE9, 0x3F),
    Ch(0x7F, 0x34),      VK(0xBA, 0x02),         VK('Z', 0x17, kExt | kShift | kCtrl | kAlt),
};

// Python reads the file independently, so a mistake that the writer and reader share shows up
// here, though a round trip alone would hide it.
TEST(KeyMapFile, ExportIsReadBackWholeAndPassesPythonsJSONCheck) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "sample.qvkmap";
    kqfastvector<uint32> entries;
    entries.assign(kSample.data(), kSample.size());
    QVKeyMapFileWrite(KQTextU8ToW(path.c_str(), -1).c_str(), entries);

    std::string expected;
    for (uint32 e : kSample) {
        char hex[16];
        snprintf(hex, sizeof hex, "%X,", e);
        expected += hex;
    }
    std::string out;
    // 2>&1 puts the script's error output into out as well, so a failure prints its cause.
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                   "/data/check_keymap_file.py '" + path + "' " + expected + " 2>&1",
                               &out),
              0)
        << out;
    EXPECT_EQ(out, "ok\n");

    kqfastvector<uint32> back;
    QVKeyMapFileRead(KQTextU8ToW(path.c_str(), -1).c_str(), back);
    // The reader returns entries in ascending order, and kSample is not sorted.
    std::vector<uint32> sorted = kSample;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(V(back), sorted);
}

TEST(KeyMapFile, FailuresThrowAndLeaveTheTargetAlone) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    kqfastvector<uint32> out;
    out.push_back(1);
    const std::string missing = dir / "missing.qvkmap";
    EXPECT_THROW(QVKeyMapFileRead(KQTextU8ToW(missing.c_str(), -1).c_str(), out), KQException);

    // Larger than 16 MiB: refused before reading, though the text would be valid.
    const std::string big = dir / "big.qvkmap";
    {
        // Binary mode keeps the byte count exact, and the inner block closes the stream so that
        // the whole file is written before it is read.
        std::ofstream f(big, std::ios::binary);
        const std::string text = File("");
        // Spaces after the document are valid JSON, so the one byte above the limit is the sole
        // ground for refusal.
        f << text << std::string(kQVKeyMapFileMaxSize + 1 - text.size(), ' ');
    }
    EXPECT_THROW(QVKeyMapFileRead(KQTextU8ToW(big.c_str(), -1).c_str(), out), KQException);
    const std::string exact = dir / "exact.qvkmap";
    std::filesystem::copy_file(big, exact);
    // Cutting off one trailing space gives exactly the limit, which is still accepted.
    std::filesystem::resize_file(exact, kQVKeyMapFileMaxSize);
    QVKeyMapFileRead(KQTextU8ToW(exact.c_str(), -1).c_str(), out);
    EXPECT_TRUE(out.empty());

    const std::string target = dir / "keep.qvkmap";
    std::ofstream(target) << "previous";
    // Takes write permission from the folder but not from keep.qvkmap itself. The write is still
    // expected to throw, so it must depend on creating something in the folder; overwriting the
    // old file in place would succeed here.
    std::filesystem::permissions(dir / "", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    kqfastvector<uint32> entries;
    entries.assign(kSample.data(), kSample.size());
    // A folder this process may not write (root may write anyway: then there is no failure).
    if (std::ofstream(dir / "probe").fail()) {
        EXPECT_THROW(QVKeyMapFileWrite(KQTextU8ToW(target.c_str(), -1).c_str(), entries), KQException);
        const std::vector<uint8> kept = QVTestReadFile(target);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous");
    }
    std::filesystem::permissions(dir / "", std::filesystem::perms::owner_all);
    const std::string noDir = dir / "no/such/folder.qvkmap";
    EXPECT_THROW(QVKeyMapFileWrite(KQTextU8ToW(noDir.c_str(), -1).c_str(), entries), KQException);
}

}  // namespace uikeymapfile_test
