// What the virtual text screen's view hands to the machine and shows for its bytes.
#include <frontend/ui/uivirtualscreen.h>

#include <gtest/gtest.h>

namespace uivirtualscreen_test {

TEST(UIVirtualScreen, TypedLineFollowsTheLocksAndStaysPrintable) {
    const struct {
        const char* typed;
        bool shift, control;
        const char* line;
    } cases[] = {
        {"print 6*7", true, false, "PRINT 6*7"},
        {"print 6*7", false, false, "print 6*7"},
        {"ab", false, true, "\x01\x02"},
        {"aZ\xC3\xA9\t~", true, false, "AZ~"},  // UTF-8 and control bytes are dropped
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVUIVirtualScreenLine(c.typed, c.shift, c.control), c.line) << c.typed;
}

TEST(UIVirtualScreen, GlyphsOfScreenBytes) {
    const struct {
        uint8 byte;
        char glyph;
    } cases[] = {{'A', 'A'}, {0xC1, 'A'}, {0x20, ' '}, {0x00, '.'}, {0x7F, '.'}, {0x9B, '.'}};
    for (const auto& c : cases)
        EXPECT_EQ(QVUIVirtualScreenGlyph(c.byte), c.glyph) << (int)c.byte;
}

}  // namespace uivirtualscreen_test
