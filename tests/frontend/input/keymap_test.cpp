// The host key maps: the built-in maps for every option set against tables built in Python from
// the published virtual-key, keyboard-code and ATASCII charts; lookups (ties, modifiers, the
// character path), the custom map, the settings hand-over and the default character mapping.
#include <frontend/input/keymap.h>

#include <machine/settingsfrontend.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace keymap_test {

class KeyMapTest : public ::testing::Test {
protected:
    void TearDown() override {
        g_kbdOpts = {};
        QVUISetCustomKeyMap(nullptr, 0);
        QVUIInitVirtualKeyMap(g_kbdOpts);
    }
    static void Use(sint32 layout, bool fkeys = false, sint32 arrows = 0) {
        g_kbdOpts = {};
        g_kbdOpts.layoutMode = layout;
        g_kbdOpts.functionKeys1200XL = fkeys;
        g_kbdOpts.arrowKeyMode = arrows;
        QVUIInitVirtualKeyMap(g_kbdOpts);
    }
    // The result for a virtual key, -1 without a binding.
    static int VK(uint32 vk, bool alt, bool ctrl, bool shift, bool ext = false) {
        uint32 r = 0;
        return QVUIGetScanCodeForVirtualKey(vk, alt, ctrl, shift, ext, r) ? (int)r : -1;
    }
    static int Char(uint32 ch) {
        uint32 r = 0;
        return QVUIGetScanCodeForCharacter32(ch, r) ? (int)r : -1;
    }
};

TEST_F(KeyMapTest, BuiltInMapsMatchThePublishedTables) {
    QVTestTempDir dir("qvkeymap");
    const std::string dump = dir / "maps.txt";
    {
        std::ofstream out(dump);
        for (sint32 layout = 0; layout < 3; ++layout)
            for (int fkeys = 0; fkeys < 2; ++fkeys)
                for (sint32 arrows = 0; arrows < 3; ++arrows) {
                    QVUIKeyboardOptions opts;
                    opts.layoutMode = layout;
                    opts.functionKeys1200XL = fkeys != 0;
                    opts.arrowKeyMode = arrows;
                    kqfastvector<uint32> map;
                    map.push_back(0xDEADBEEF);  // replaced, not appended to
                    QVUIGetDefaultKeyMap(opts, map);
                    // Layout 2 (Custom) builds on the Natural base like 0.
                    out << (layout == 1 ? 1 : 0) << ' ' << fkeys << ' ' << arrows << ':';
                    char hex[12];
                    for (uint32 w : map) {
                        snprintf(hex, sizeof hex, " %08x", w);
                        out << hex;
                    }
                    out << '\n';
                }
    }
    std::string result;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                            "/keymap_tables.py " + dump + " 2>&1",
                                        &result);
    EXPECT_EQ(status, 0) << result;
    EXPECT_EQ(result, "ok\n");
}

TEST_F(KeyMapTest, NaturalLayoutLeavesPlainKeysToTheirCharacters) {
    Use(0);
    EXPECT_EQ(VK('A', false, false, false), -1);
    EXPECT_EQ(VK('A', false, true, false), 0xBF);
    EXPECT_EQ(VK('A', false, true, true), 0xFF);
    EXPECT_EQ(VK('B', false, true, true), -1);
    EXPECT_EQ(Char('a'), 0x3F);
    EXPECT_EQ(Char('A'), 0x7F);
    EXPECT_EQ(Char('{'), -1);
    EXPECT_EQ(Char(0x10000 + 'a'), -1);  // above the 16-bit key field, not truncated
    EXPECT_EQ(Char(0xE9), 0xAD);         // é
    // Home, Insert and Delete carry the extended bit; Enter has both forms.
    EXPECT_EQ(VK(0x24, false, false, false, true), 0x76);
    EXPECT_EQ(VK(0x24, false, false, false, false), -1);
    EXPECT_EQ(VK(0x0D, false, false, false, true), 0x0C);
    EXPECT_EQ(VK(0x0D, false, false, false, false), 0x0C);
    EXPECT_EQ(VK('0', true, true, true), 0xF2);
}

TEST_F(KeyMapTest, FunctionAndArrowKeysFollowTheOptions) {
    Use(0);
    EXPECT_EQ(VK(0x71, false, false, false), 0x100);  // F2 Start
    EXPECT_EQ(VK(0x73, false, true, true), 0x102);    // Ctrl+Shift+F4 Option
    EXPECT_EQ(VK(0x70, false, false, false), -1);
    EXPECT_EQ(VK(0x13, false, true, true), 0x103);  // Pause is Break with any of the four
    Use(0, true);
    EXPECT_EQ(VK(0x71, false, false, false), 0x04);
    EXPECT_EQ(VK(0x72, false, true, false), 0x93);
    EXPECT_EQ(VK(0x70, false, true, true), -1);
    struct Case {
        sint32 mode;
        bool ctrl, shift;
        int up;
    };
    const Case cases[] = {{0, false, false, 0x8E}, {0, true, false, 0x0E}, {0, false, true, 0xCE}, {0, true, true, 0x4E},
                          {1, false, false, 0x8E}, {1, false, true, 0x4E}, {1, true, true, 0xCE},
                          {2, false, false, 0x0E}, {2, true, false, 0x8E}};
    for (const Case& c : cases) {
        Use(0, false, c.mode);
        EXPECT_EQ(VK(0x26, false, c.ctrl, c.shift, true), c.up) << c.mode;
        EXPECT_EQ(VK(0x26, true, c.ctrl, c.shift, true), c.up) << "Alt changes nothing";
        EXPECT_EQ(VK(0x26, false, c.ctrl, c.shift, false), -1) << "arrows are extended";
    }
}

TEST_F(KeyMapTest, RawLayoutFollowsPositions) {
    Use(1);
    EXPECT_EQ(VK('A', false, false, false), 0x3F);
    EXPECT_EQ(VK(0xDE, false, false, true), 0x46);  // ' is +
    EXPECT_EQ(VK(0xDE, false, true, true), -1);
    EXPECT_EQ(VK(0xBD, false, true, true), 0xF6);  // - is <
    EXPECT_EQ(VK(0x23, false, false, false, true), 0x27);  // End is Invert, extended
    EXPECT_EQ(Char('a'), 0x3F);  // characters still map
}

TEST_F(KeyMapTest, CustomMapIsSortedAndTiesGiveTheSmallestResult) {
    const uint32 key = ('Q' << 9) | 0x04000000;
    const uint32 entries[] = {key | 0x12, ('A' << 9) | 0x3F, key | 0x05, key | 0x1FF};
    QVUISetCustomKeyMap(entries, 4);
    EXPECT_TRUE(std::is_sorted(QVUIGetCustomKeyMapRef().begin(), QVUIGetCustomKeyMapRef().end()));
    Use(2);
    uint32 r = 0;
    ASSERT_TRUE(QVUIGetScanCodeForKeyInput(key, r));
    EXPECT_EQ(r, 0x05u);
    EXPECT_EQ(VK('A', false, false, false), 0x3F);
    EXPECT_EQ(Char('a'), -1);  // the custom map alone is used
    kqfastvector<uint32> copy;
    QVUIGetCustomKeyMap(copy);
    EXPECT_EQ(copy.size(), 4u);
    QVUIGetCustomKeyMap(QVUIGetCustomKeyMapRef());  // onto itself: unchanged
    EXPECT_EQ(QVUIGetCustomKeyMapRef().size(), 4u);
    Use(0);
    EXPECT_EQ(VK('Q', false, true, false), 0xAF);
}

TEST_F(KeyMapTest, ValidScanCodes) {
    for (uint32 code : {0x00u, 0x3Fu, 0xFFu, 0x100u, 0x103u})
        EXPECT_TRUE(QVIsValidScanCode(code)) << code;
    for (uint32 code : {0x09u, 0x49u, 0xD9u, 0x24u, 0x3Bu, 0xFBu, 0x104u, 0x1FFu})
        EXPECT_FALSE(QVIsValidScanCode(code)) << code;
}

TEST_F(KeyMapTest, DefaultCharacterMapping) {
    Use(1);  // independent of the active map
    struct Case {
        uint32 ch;
        int code;
    };
    const Case cases[] = {{'a', 0x3F}, {'~', 0x67}, {0xA3, 0xB9}, {0x2190, 0x86}, {0x2666, 0x61},
                          {0x25B6, 0x2C}, {'{', -1}, {0x7F, -1}, {0x2667, -1}, {0x10000, -1}};
    for (const Case& c : cases) {
        uint8 r = 0;
        EXPECT_EQ(QVUIGetDefaultScanCodeForCharacter(c.ch, r) ? (int)r : -1, c.code) << std::hex << c.ch;
    }
}

TEST_F(KeyMapTest, SettingsHandOverTheOptionsAndTheCustomLayout) {
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    const QVFrontEndSettings saved = fe;
    QVUIAttachKeyboardSettings();
    fe.mCustomKeyMap = {('Z' << 9) | 0x21};
    QVFrontEndKeyboardOptions kb;
    kb.mbRawKeys = false;
    kb.mLayoutMode = 2;
    kb.mbAllowShiftOnColdReset = true;
    QVUIInitVirtualKeyMap(kb);  // what the settings loader calls
    EXPECT_FALSE(g_kbdOpts.rawKeys);
    EXPECT_TRUE(g_kbdOpts.allowShiftOnColdReset);
    EXPECT_EQ(g_kbdOpts.layoutMode, 2);
    EXPECT_EQ(VK('Z', false, false, false), 0x21);
    fe.mpKeyboardOptionsChanged = nullptr;
    fe.mCustomKeyMap = saved.mCustomKeyMap;
}

}  // namespace keymap_test
