#include <frontend/ui/menus/uipaste.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace uipaste_test {

std::vector<uint8> Type(const std::wstring& text) {
    std::vector<uint8> codes;
    QVUITranslatePasteText(text.data(), text.size(), codes);
    return codes;
}

TEST(UIPaste, NamedKeysAndModifiers) {
    struct Case {
        const wchar_t* mpText;
        std::vector<uint8> mCodes;
    };
    const Case cases[] = {
        {L"{shift+help}", {0x51}},
        {L"{+help}", {0x51}},
        {L"{SHIFT-Help}", {0x51}},
        {L"{^up}", {0x8E}},
        {L"{ctrl-up}", {0x8E}},
        {L"{up}", {0x8E}},
        {L"{Return}", {0x0C}},
        {L"{+^tab}", {0xEC}},
        {L"{del}", {0xB4}},
        {L"{+delete}", {0x74}},  // modifiers rebuild the code from the key bits
        {L"{SHIFT-}", {}},
        {L"{+}", {}},
        {L"{}", {}},
        {L"{shift}", {}},  // "shift" without a separator is a name, and not a key
        {L"{ret}", {}},    // names compare whole
        {L"a{foo}b", {0x3F, 0x15}},
        {L"abc{def", {0x3F, 0x15, 0x12}},
        {L"x{def}{", {0x16}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Type(c.mpText), c.mCodes) << std::string(c.mpText, c.mpText + wcslen(c.mpText));
}

TEST(UIPaste, LineBreaksPairUp) {
    EXPECT_EQ(Type(L"A\r\nB\r\n"), (std::vector<uint8>{0x7F, 0x0C, 0x55, 0x0C}));
    EXPECT_EQ(Type(L"A\n\rB"), (std::vector<uint8>{0x7F, 0x0C, 0x55}));
    EXPECT_EQ(Type(L"\r\r"), (std::vector<uint8>{0x0C, 0x0C}));
    EXPECT_EQ(Type(L"\n\n"), (std::vector<uint8>{0x0C, 0x0C}));
    // The memory of the partner ends at any other character.
    EXPECT_EQ(Type(L"\ra\n"), (std::vector<uint8>{0x0C, 0x3F, 0x0C}));
    EXPECT_EQ(Type(L"\t\x1B"), (std::vector<uint8>{0x2C, 0x1C}));
}

TEST(UIPaste, HostTypographyFolds) {
    // Curly quotes, dashes and an ellipsis; zero-width marks vanish.
    EXPECT_EQ(Type(L"\u2019\u201C\u2014\u2026\u200B\uFEFF"),
              (std::vector<uint8>{0x73, 0x5E, 0x0E, 0x22, 0x22, 0x22}));
    // A zero character in the middle is dropped, not an end.
    EXPECT_EQ(Type(std::wstring(L"a\0b", 3)), (std::vector<uint8>{0x3F, 0x15}));
}

TEST(UIPaste, EditingGlyphsArePrecededByEscape) {
    // The arrow glyphs and the clear glyph print through Escape; a heart types Ctrl+comma.
    EXPECT_EQ(Type(L"\u2191\u21B0\u2665"), (std::vector<uint8>{0x1C, 0x8E, 0x1C, 0x76, 0xA0}));
    // Characters without a key are skipped.
    EXPECT_EQ(Type(L"\u20ACz"), (std::vector<uint8>{0x17}));
}

TEST(UIPaste, BasicProgramLine) {
    EXPECT_EQ(Type(L"10 PRINT \"HI\"{return}"),
              (std::vector<uint8>{0x1F, 0x32, 0x21, 0x4A, 0x68, 0x4D, 0x63, 0x6D, 0x21, 0x5E, 0x79, 0x4D, 0x5E, 0x0C}));
}

}  // namespace uipaste_test
