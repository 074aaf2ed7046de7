#include <frontend/ui/menus/uitextselect.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace uitextselect_test {

using Entry = QVAnticEmulator::DLHistoryEntry;

// A display list built by hand: mode lines with their playfield addresses, over 64K of memory.
class FakeScreen final : public IQVUITextScreen {
public:
    Entry mHistory[QVAnticEmulator::kMaxScanlines] = {};
    uint8 mMemory[0x10000] = {};
    KQRect<sint32> mArea{32, 16, 224, 240};
    bool mbCaptured = false;

    FakeScreen() { QVUISetTextScreen(this); }
    ~FakeScreen() override {
        QVUISetTextScreen(nullptr);
        QVUITextDeselect();
    }

    // A mode line of mode (with bit 4 for horizontal scrolling) at scanline y, lines high.
    void AddLine(int y, int lines, uint8 control, uint16 address, uint8 dmactl = 0x22, uint8 chbaseHalf = 0x70) {
        for (int i = 0; i < lines; ++i) {
            Entry& e = mHistory[y + i];
            e.mControl = control;
            e.mDMACTL = dmactl;
            e.mPFAddress = address;
            e.mFlags = (uint8)((i == 0 ? 0x80 : 0) | chbaseHalf);
        }
    }
    // GRAPHICS 0: 24 lines of mode 2 from scanline 32, 40 bytes each from address.
    void Graphics0(uint16 address) {
        for (int row = 0; row < 24; ++row)
            AddLine(32 + row * 8, 8, 0x02, (uint16)(address + row * 40));
        AddLine(224, 1, 0x41, 0);  // the jump that waits for vertical blank
    }
    // Writes ASCII text as screen codes (inverse when asked).
    void Poke(uint16 address, const char* text, bool inverse = false) {
        for (; *text; ++text) {
            uint8 c = (uint8)*text;
            c = c < 0x20 ? (uint8)(c + 0x40) : c < 0x60 ? (uint8)(c - 0x20) : c;
            mMemory[address++] = (uint8)(c | (inverse ? 0x80 : 0));
        }
    }

    const Entry* GetDLHistory() override { return mHistory; }
    KQRect<sint32> GetFrameScanArea() override { return mArea; }
    uint8 DebugAnticReadByte(uint16 address) override { return mMemory[address]; }
    bool IsMouseCaptured() override { return mbCaptured; }
};

std::wstring Copy(QVTextCopyMode mode) {
    std::wstring text;
    if (!QVUITextCopyToString(mode, text))
        return L"<none>";
    return text;
}

TEST(UITextSelect, SelectAllOnAStandardTextScreen) {
    FakeScreen screen;
    screen.Graphics0(0x9C40);
    QVUITextSelectAll();
    const auto& spans = QVUIGetTextSelection().mSpans;
    ASSERT_EQ(spans.size(), 24u);
    for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(spans[i].mX, 48);
        EXPECT_EQ(spans[i].mWidth, 160);
        EXPECT_EQ(spans[i].mY, 32 + 8 * (int)i);
        EXPECT_EQ(spans[i].mHeight, 8);
        EXPECT_EQ(spans[i].mCharStart, 0);
        EXPECT_EQ(spans[i].mCharCount, 40);
    }
    EXPECT_TRUE(QVUIIsTextSelected());
    QVUITextDeselect();
    EXPECT_FALSE(QVUIIsTextSelected());
}

TEST(UITextSelect, OneScanlineEitherWayAndSnapping) {
    FakeScreen screen;
    screen.AddLine(40, 8, 0x02, 0x1000);
    screen.AddLine(48, 16, 0x07, 0x2000);
    // Mode 2: 4-colour-clock cells; the same span whichever way the drag went.
    for (auto [x1, y1, x2, y2] : {std::array{61, 42, 90, 42}, std::array{90, 42, 61, 42}, std::array{90, 41, 61, 46}}) {
        QVUITextSelectByBeamPosition(x1, y1, x2, y2);
        ASSERT_EQ(QVUIGetTextSelection().mSpans.size(), 1u);
        const QVTextSpan s = QVUIGetTextSelection().mSpans[0];
        EXPECT_EQ(s.mX, 60);
        EXPECT_EQ(s.mWidth, 32);
        EXPECT_EQ(s.mCharStart, 3);
        EXPECT_EQ(s.mCharCount, 8);
    }
    // Mode 7: 8-colour-clock cells; a span past the playfield's right edge stops there.
    QVUITextSelectByBeamPosition(61, 50, 228, 50);
    ASSERT_EQ(QVUIGetTextSelection().mSpans.size(), 1u);
    const QVTextSpan s = QVUIGetTextSelection().mSpans[0];
    EXPECT_EQ(s.mX, 64);
    EXPECT_EQ(s.mY, 48);
    EXPECT_EQ(s.mHeight, 16);
    EXPECT_EQ(s.mCharStart, 2);
    EXPECT_EQ(s.mWidth, 208 - 64);
}

TEST(UITextSelect, WidthsFromDMACTLAndScrolling) {
    struct Case {
        uint8 mControl, mDMACTL;
        sint32 mX, mWidth, mCount;
    };
    const Case cases[] = {
        {0x02, 0x21, 64, 128, 32},  // narrow
        {0x02, 0x22, 48, 160, 40},  // normal
        {0x02, 0x23, 32, 192, 48},  // wide
        {0x12, 0x21, 48, 160, 40},  // narrow with horizontal scrolling reads as normal
        {0x12, 0x22, 32, 192, 48},
        {0x02, 0x20, 0, 0, 0},      // no playfield
    };
    for (const Case& c : cases) {
        FakeScreen screen;
        screen.mArea = {0, 8, 228, 248};
        screen.AddLine(40, 8, c.mControl, 0x1000, c.mDMACTL);
        QVUITextSelectAll();
        const auto& spans = QVUIGetTextSelection().mSpans;
        if (c.mCount == 0) {
            EXPECT_TRUE(spans.empty());
            continue;
        }
        ASSERT_EQ(spans.size(), 1u) << (int)c.mControl << " " << (int)c.mDMACTL;
        EXPECT_EQ(spans[0].mX, c.mX);
        EXPECT_EQ(spans[0].mWidth, c.mWidth);
        EXPECT_EQ(spans[0].mCharCount, c.mCount);
    }
}

TEST(UITextSelect, MultiRowDragAndHeightLimits) {
    FakeScreen screen;
    screen.Graphics0(0x4000);
    // From column 10 of row 1 to column 5 of row 3: the middle row is whole.
    QVUITextSelectByBeamPosition(48 + 5 * 4, 32 + 3 * 8 + 2, 48 + 10 * 4, 32 + 8 + 1);
    const auto& spans = QVUIGetTextSelection().mSpans;
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].mCharStart, 10);
    EXPECT_EQ(spans[0].mCharCount, 30);
    EXPECT_EQ(spans[1].mCharStart, 0);
    EXPECT_EQ(spans[1].mCharCount, 40);
    EXPECT_EQ(spans[2].mCharStart, 0);
    EXPECT_EQ(spans[2].mCharCount, 5);

    // A mode line taller than 16 scanlines counts 16; none reaches past 247.
    FakeScreen tall;
    tall.AddLine(100, 30, 0x02, 0x1000);
    tall.AddLine(240, 20, 0x02, 0x1000);
    QVUITextSelectAll();
    ASSERT_EQ(QVUIGetTextSelection().mSpans.size(), 2u);
    EXPECT_EQ(QVUIGetTextSelection().mSpans[0].mHeight, 16);
    EXPECT_EQ(QVUIGetTextSelection().mSpans[1].mHeight, 8);
}

TEST(UITextSelect, CopyInverseHelloInEveryMode) {
    FakeScreen screen;
    screen.Graphics0(0x9C40);
    screen.Poke(0x9C40, "HELLO", true);
    screen.Poke(0x9C40 + 5, "   ", true);
    QVUITextSelectByBeamPosition(48, 32, 48 + 8 * 4, 32);
    EXPECT_EQ(Copy(kQVTextCopyMode_Text), L"HELLO");
    EXPECT_EQ(Copy(kQVTextCopyMode_Escaped), L"{inv}HELLO{inv}");
    EXPECT_EQ(Copy(kQVTextCopyMode_Hex), L"C8 C5 CC CC CF A0 A0 A0");
    EXPECT_EQ(Copy(kQVTextCopyMode_Unicode), L"HELLO   ");
    // Normal spaces after it.
    screen.Poke(0x9C40 + 5, "   ");
    EXPECT_EQ(Copy(kQVTextCopyMode_Escaped), L"{inv}HELLO{inv}");
    EXPECT_EQ(Copy(kQVTextCopyMode_Hex), L"C8 C5 CC CC CF 20 20 20");
    EXPECT_EQ(Copy(kQVTextCopyMode_Unicode), L"HELLO");
}

TEST(UITextSelect, HeartAndControlGlyphs) {
    FakeScreen screen;
    screen.Graphics0(0x9C40);
    const uint8 row[] = {0x21, 0x40, 0x22, 0x5C, 0x7D, 0x7E, 0xFE, 0x60, 0x7B};  // A heart B up clear back inv-back diamond spade
    memcpy(&screen.mMemory[0x9C40], row, sizeof row);
    QVUITextSelectByBeamPosition(48, 32, 48 + 9 * 4, 32);
    EXPECT_EQ(Copy(kQVTextCopyMode_Text), L"A B");
    EXPECT_EQ(Copy(kQVTextCopyMode_Unicode), L"A\u2665B\u2191\u21B0\u25C0\u25C0\u2666\u2660");
    EXPECT_EQ(Copy(kQVTextCopyMode_Escaped),
              L"A{^},B{esc}{up}{esc}{clear}{esc}{back}{inv}{esc}{del}{inv}{^}.{^};");
}

TEST(UITextSelect, EscapesWhileInverse) {
    FakeScreen screen;
    screen.Graphics0(0x9C40);
    const uint8 row[] = {0xDC, 0xDD, 0xDE, 0xDF, 0xFD, 0xFF, 0xDB};
    memcpy(&screen.mMemory[0x9C40], row, sizeof row);
    QVUITextSelectByBeamPosition(48, 32, 48 + 7 * 4, 32);
    EXPECT_EQ(Copy(kQVTextCopyMode_Escaped),
              L"{inv}{esc}{+delete}{esc}{+insert}{esc}{^tab}{esc}{+tab}{esc}{^}2{esc}{ins}{esc}{esc}{inv}");
}

TEST(UITextSelect, ModeSevenCharacterSets) {
    FakeScreen screen;
    // The same bytes on two mode-7 lines, one with CHBASE bit 1 set: upper case, then lower.
    screen.AddLine(40, 16, 0x07, 0x3000, 0x22, 0x70);
    screen.AddLine(56, 16, 0x07, 0x3000, 0x22, 0x71);
    screen.Poke(0x3000, "HI");
    screen.mMemory[0x3002] = 0xA1 | 0x40;  // colour bits are not part of the character
    QVUITextSelectByBeamPosition(48, 40, 48 + 3 * 8, 56);
    EXPECT_EQ(Copy(kQVTextCopyMode_Text), L"HIA\r\nhia");
}

TEST(UITextSelect, InternationalSetAndFourKWrap) {
    FakeScreen screen;
    screen.AddLine(40, 8, 0x02, 0x0FFE, 0x22, 0x66);  // character set at $CC00
    screen.mMemory[0x0FFE] = 0x40;  // ATASCII 0: a-acute in the international set
    screen.mMemory[0x0FFF] = 0x21;
    screen.mMemory[0x0000] = 0x22;  // ANTIC reads here after $0FFF, not at $1000
    screen.mMemory[0x1000] = 0x23;
    QVUITextSelectByBeamPosition(48, 40, 48 + 3 * 4, 40);
    EXPECT_EQ(Copy(kQVTextCopyMode_Text), L"\u00E1AB");
    EXPECT_EQ(Copy(kQVTextCopyMode_Escaped), L"\u00E1AB");
}

TEST(UITextSelect, ShortResultsLeaveTheClipboardAlone) {
    FakeScreen screen;
    screen.Graphics0(0x9C40);
    QVUITextSelectByBeamPosition(48, 32, 52, 32);  // one space
    EXPECT_EQ(Copy(kQVTextCopyMode_Text), L"<none>");
    screen.Poke(0x9C40, "Q");
    EXPECT_EQ(Copy(kQVTextCopyMode_Text), L"Q");  // "Q" and the line end are 3 characters
    screen.Poke(0x9C40, "OK");
    QVUITextSelectByBeamPosition(48, 32, 56, 40);
    EXPECT_EQ(Copy(kQVTextCopyMode_Text), L"OK\r\n");  // the last line end goes, the empty row's stays
    QVUITextDeselect();
    EXPECT_EQ(Copy(kQVTextCopyMode_Text), L"<none>");
}

// The mouse, through a headless ImGui context: the image is 640 x 480 at (100, 50), the scan
// area 192 x 224 beam units.
class UITextSelectMouse : public ::testing::Test {
protected:
    static uint32 sNow;
    static uint32 Clock() { return sNow; }

    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1000, 700);
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        QVUISetTextSelectionClock(Clock);
        sNow = 1000;
    }
    void TearDown() override {
        QVUISetTextSelectionClock(nullptr);
        ImGui::DestroyContext();
    }
    // One frame with the mouse at beam point (x, y).
    bool Frame(float bx, float by, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(kPos.x + (bx - 32) / 192 * kSize.x, kPos.y + (by - 16) / 224 * kSize.y);
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        const bool handled = QVUITextSelectionHandleMouse(kPos, kSize);
        ImGui::Render();
        return handled;
    }
    const ImVec2 kPos{100, 50};
    const ImVec2 kSize{640, 480};
};
uint32 UITextSelectMouse::sNow;

TEST_F(UITextSelectMouse, DragSelectsAndClicksClear) {
    FakeScreen screen;
    screen.Graphics0(0x9C40);
    screen.AddLine(100, 8, 0x0F, 0x5000);  // a bitmap line among the text
    EXPECT_FALSE(Frame(60, 34, false));
    EXPECT_TRUE(Frame(60, 34, true));
    EXPECT_TRUE(QVUIGetTextSelection().mbDragging);
    EXPECT_TRUE(Frame(60, 34, true));  // not moved yet
    EXPECT_TRUE(QVUIGetTextSelection().mbPressPending);
    EXPECT_TRUE(Frame(100, 50, true));
    EXPECT_FALSE(QVUIGetTextSelection().mbPressPending);
    EXPECT_EQ(QVUIGetTextSelection().mSpans.size(), 3u);  // scanline 34 belongs to the row at 32
    EXPECT_EQ(QVUIGetTextSelection().mRects.size(), 3u);
    EXPECT_TRUE(Frame(100, 50, false));
    EXPECT_FALSE(QVUIGetTextSelection().mbDragging);
    ASSERT_EQ(QVUIGetTextSelection().mSpans.size(), 3u);

    // A long still press keeps the selection; a quick click removes it.
    Frame(150, 150, true);
    sNow += 250;
    Frame(150, 150, false);
    EXPECT_EQ(QVUIGetTextSelection().mSpans.size(), 3u);
    Frame(150, 150, true);
    sNow += 249;
    Frame(150, 150, false);
    EXPECT_FALSE(QVUIIsTextSelected());

    // A drag over the bitmap line only ends with nothing selected.
    Frame(60, 101, true);
    Frame(120, 103, true);
    EXPECT_TRUE(QVUIGetTextSelection().mSpans.empty());
    Frame(120, 103, false);
    EXPECT_FALSE(QVUIIsTextSelected());
    EXPECT_TRUE(QVUIGetTextSelection().mRects.empty());

    // A press while the emulation owns the mouse is not a selection.
    screen.mbCaptured = true;
    EXPECT_FALSE(Frame(60, 34, true));
}

}  // namespace uitextselect_test
