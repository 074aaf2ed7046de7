// The XEP80's picture: the timing chain and its rates, the three fonts, text with attributes,
// the cursor and blinking, double width and height, graphics mode, and the text mapping of the
// output. Words are handed to the interface directly; frames are written as PNG files beside
// the tests (tests/xep80frames/) and compared by their hash.
#include <devices/pbi/xep80emulator.h>

#include "support/fakeports.h"
#include "xep80_modelrun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace xep80_video_test {

class XEP80Video : public ::testing::Test {
protected:
    void SetUp() override {
        mScheduler.SetRate(3579545, 2);
        mXep.Init(&mScheduler, &mPorts);
    }
    void TearDown() override { mXep.Shutdown(); }

    // Each word after the reply to the one before has ended.
    void Feed(std::initializer_list<uint32> words) {
        for (uint32 w : words) {
            mXep.OnReceiveByte(w);
            for (int i = 0; i < 100000 && mXep.IsTransmitting(); ++i)
                if (++mScheduler.mCountdown == 0)
                    mScheduler.ProcessNextEvent();
        }
    }
    void Text(const char* s) {
        for (; *s; ++s)
            Feed({(uint8)*s});
    }
    // Command with an operand in "last_char".
    void Command(uint8 cmd, uint8 last) { Feed({last, 0x100u | cmd}); }
    void WriteRegister(uint8 index, uint8 value) { Feed({index, 0x1F6, value, 0x1F7}); }

    bool Pixel(int x, int y) const {
        const KQPixmap& f = mXep.GetFrameBuffer();
        const uint8* row = (const uint8*)f.data + (ptrdiff_t)y * f.pitch;
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    // The pixels of one scan line of a text cell, leftmost in bit 6 (7 pixels).
    uint32 CellLine(int col, int row, int line) const {
        const int W = (int)mXep.GetCharWidth();
        uint32 v = 0;
        for (int i = 0; i < W; ++i)
            v = v << 1 | (Pixel(col * W + i, row * (int)mXep.GetLinesPerRow() + line) ? 1u : 0u);
        return v;
    }
    std::vector<uint32> Cell(int col, int row) const {
        std::vector<uint32> v;
        for (uint32 j = 0; j < mXep.GetLinesPerRow(); ++j)
            v.push_back(CellLine(col, row, (int)j));
        return v;
    }
    // The glyph's lines 0..L-1 from the expanded font, as 7 pixels.
    std::vector<uint32> Glyph(int set, uint8 c, bool inverse = false) const {
        std::vector<uint32> v;
        const uint16* font = mXep.GetExpandedFont(set);
        for (uint32 j = 0; j < mXep.GetLinesPerRow(); ++j)
            v.push_back(((font[c * 16 + j] >> 9) ^ (inverse ? 0x7Fu : 0u)) & 0x7F);
        return v;
    }

    std::string Snapshot(const char* name) { return QVTestXEP80Snapshot(mXep.GetFrameBuffer(), name); }

    QVScheduler mScheduler;
    QVTestFakePorts mPorts;
    QVXEP80Emulator mXep;
};

TEST_F(XEP80Video, SoftResetTiming) {
    EXPECT_TRUE(mXep.IsSignalValid());
    EXPECT_NEAR(mXep.GetHorizontalRate(), 16326.53, 0.01);
    EXPECT_NEAR(mXep.GetVerticalRate(), 59.80, 0.005);
    EXPECT_FALSE(mXep.Is50Hz());
    mXep.UpdateFrame();
    EXPECT_EQ(mXep.GetFrameBuffer().width, 560);
    EXPECT_EQ(mXep.GetFrameBuffer().height, 250);
    EXPECT_EQ(mXep.GetDisplayArea(), (KQRect<sint32>{0, 0, 560, 250}));
    EXPECT_EQ(mXep.GetTimingChain(), (std::array<uint8, 14>{0x68, 0x4F, 0x52, 0x5F, 0x92, 0x1A, 0x18, 0x02, 0x17,
                                                             0xFC, 0x30, 0x36, 0x89, 15}));
    EXPECT_EQ(mXep.GetFrameChangeCount() & 1, 0u);
    EXPECT_DOUBLE_EQ(mXep.GetPixelAspectRatio(), 6.13635 / 11.565600882028665);
}

TEST_F(XEP80Video, ModePresets) {
    struct Case {
        std::vector<uint32> words;
        double h, v;
        bool fifty, graphics;
        sint32 width, height;  // of the frame
        double aspect;
    };
    const Case cases[] = {
        {{0x1D7}, 16326.53, 49.78, true, false, 560, 300, 7.375 / 11.565600882028665},
        {{0x199}, 16129.03, 59.74, false, true, 320, 200, 6.13635 / 11.706863413726827},
        {{0x199, 0x19A}, 16129.03, 49.78, true, true, 320, 204, 7.375 / 11.706863413726827},
    };
    for (const Case& c : cases) {
        Feed({0x1C2});
        for (uint32 w : c.words)
            Feed({w});
        SCOPED_TRACE(std::to_string(c.words.back()));
        EXPECT_TRUE(mXep.IsSignalValid());
        EXPECT_NEAR(mXep.GetHorizontalRate(), c.h, 0.01);
        EXPECT_NEAR(mXep.GetVerticalRate(), c.v, 0.005);
        EXPECT_EQ(mXep.Is50Hz(), c.fifty);
        EXPECT_EQ(mXep.IsGraphicsMode(), c.graphics);
        EXPECT_DOUBLE_EQ(mXep.GetPixelAspectRatio(), c.aspect);
        mXep.UpdateFrame();
        EXPECT_EQ(mXep.GetFrameBuffer().width, c.width);
        EXPECT_EQ(mXep.GetFrameBuffer().height, c.height);
        sint32 cols = -1, rows = -1;
        mXep.GetTextDisplayInfo(cols, rows);
        EXPECT_EQ(cols, c.graphics ? 0 : 80);
        EXPECT_EQ(rows, c.graphics ? 0 : 25);
        EXPECT_EQ(mXep.GetDisplayArea(), (KQRect<sint32>{0, 0, c.graphics ? 320 : 560, c.graphics ? 200 : 300}));
    }
    // The soft reset returns to 60 Hz text with 7-pixel characters.
    Feed({0x1C2});
    EXPECT_EQ(mXep.GetCharWidth(), 7u);
    EXPECT_NEAR(mXep.GetVerticalRate(), 59.80, 0.005);
}

TEST_F(XEP80Video, TimingChainWrites) {
    // Registers 0-12 written through the pointer come back encoded from their fields.
    const uint8 regs[13] = {0x70, 0x4F, 0x55, 0x60, 0xB1, 0xF8, 0x17, 0x34, 0x12, 0x4B, 0x0F, 0x25, 0x3A};
    Feed({0x00, 0x1F6});
    for (uint8 v : regs)
        Feed({v, 0x1F7});
    Feed({0xEE, 0x1F7, 0x1F7, 0x1F7});  // 13-15 ignored; the pointer wraps to 0
    EXPECT_EQ(mXep.GetTCP(), 0);
    const auto chain = mXep.GetTimingChain();
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(chain[i], i == 5 || i == 6 || i == 8 ? regs[i] & 0x1F : regs[i]) << i;
    EXPECT_EQ(chain[13], 15);
    EXPECT_EQ(mXep.GetLinesPerRow(), 12u);
    EXPECT_EQ(mXep.GetBlinkPeriodFactor(), 10u);
    EXPECT_EQ(mXep.GetBlinkDuty(), 3u);
    // 12 MHz / (113 x 7) and (25 x 12 + 2) lines: 50.23 Hz
    EXPECT_NEAR(mXep.GetHorizontalRate(), 12e6 / (113 * 7), 0.01);
    EXPECT_NEAR(mXep.GetVerticalRate(), 12e6 / (113 * 7) / (25 * 12 + 2), 0.005);
    EXPECT_TRUE(mXep.Is50Hz());
    EXPECT_TRUE(mXep.IsSignalValid());
}

TEST_F(XEP80Video, InvalidTimingLeavesTheFrame) {
    Text("HELLO");
    mXep.UpdateFrame();
    const std::string before = Snapshot("invalid-before");
    struct Case {
        uint8 reg, value;
    };
    // HTOT not above HDISP; VDISP not below VTOT; a line rate outside 14.7-16.7 kHz; a frame
    // rate in neither window (the 60 Hz flag kept).
    for (const Case& c : {Case{0, 0x4F}, Case{6, 0x1A}, Case{0, 0x60}, Case{5, 0x1D}}) {
        Feed({0x1C2});
        Text("HELLO");
        mXep.UpdateFrame();
        const uint32 drawn = mXep.GetFrameChangeCount();
        WriteRegister(c.reg, c.value);
        EXPECT_FALSE(mXep.IsSignalValid()) << (int)c.reg << " " << (int)c.value;
        Text("WORLD");
        mXep.UpdateFrame();
        EXPECT_EQ(mXep.GetFrameChangeCount(), drawn | 1) << "not redrawn";
        EXPECT_EQ(Snapshot("invalid-after"), before);
    }
    EXPECT_FALSE(mXep.Is50Hz());
}

TEST_F(XEP80Video, Fonts) {
    const uint8 A[16] = {0x00, 0x10, 0x28, 0x44, 0x44, 0x7C, 0x44, 0x44};
    const uint8 g[16] = {0x00, 0x00, 0x00, 0x3C, 0x44, 0x44, 0x44, 0x3C, 0x04, 0x38};
    const uint16* fonts[3] = {mXep.GetExpandedFont(0), mXep.GetExpandedFont(1), mXep.GetExpandedFont(2)};
    for (int j = 0; j < 16; ++j) {
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(fonts[s][0x41 * 16 + j], A[j] << 8) << s << " " << j;
        EXPECT_EQ(fonts[0][0x67 * 16 + j], g[j] << 8) << j;
        EXPECT_EQ(fonts[0][0x7C * 16 + j], 0x1000) << j;
        EXPECT_EQ(fonts[0][0x19 * 16 + j], j ? 0xF000 : 0) << j;
        EXPECT_EQ(fonts[0][0x12 * 16 + j], j == 4 ? 0xFE00 : 0) << j;
    }
    for (int k = 0; k < 128; ++k) {
        bool intlDiffers = false, internalDiffers = false;
        for (int j = 0; j < 16; ++j) {
            const int i = k * 16 + j;
            intlDiffers |= fonts[1][i] != fonts[0][i];
            internalDiffers |= fonts[2][i] != fonts[0][i];
            if (j == 0 || j > 9) {
                EXPECT_EQ(fonts[2][i], 0) << "internal set outside lines 1-9: " << k;
            }
            for (int s = 0; s < 3; ++s) {
                EXPECT_EQ(fonts[s][i] & 0x1FF, 0);
                // 128-255: inverse, $9B blank; the internal set repeats 0-127
                const uint16 hi = fonts[s][i + 128 * 16];
                const uint16 expected = s == 2 ? fonts[s][i] : k == 0x1B ? 0 : fonts[s][i] ^ 0xFE00;
                EXPECT_EQ(hi, expected) << s << " " << k;
            }
        }
        EXPECT_EQ(intlDiffers, k <= 0x1A || k == 0x60 || k == 0x7B) << k;
        if (k <= 0x1F) {
            EXPECT_TRUE(internalDiffers) << k;
        }
        // Every printable character other than the space has pixels.
        if (k > 0x20 && k < 0x7B) {
            uint32 any = 0;
            for (int j = 0; j < 16; ++j)
                any |= fonts[0][k * 16 + j];
            EXPECT_NE(any, 0u) << k;
        }
    }
}

TEST_F(XEP80Video, CharactersAndCharacterSets) {
    Feed({0x1D8});  // cursor off
    Feed({0xC1, 0x41, 0x9B});
    mXep.UpdateFrame();
    EXPECT_EQ(Cell(0, 0), Glyph(0, 0x41, true));
    EXPECT_EQ(Cell(1, 0), Glyph(0, 0x41));
    EXPECT_EQ(Cell(2, 0), std::vector<uint32>(10, 0)) << "$9B is blank";
    EXPECT_EQ(Cell(0, 5), std::vector<uint32>(10, 0));
    Feed({0x1D6});  // internal set: $C1 shows as $41
    mXep.UpdateFrame();
    EXPECT_EQ(Cell(0, 0), Glyph(2, 0x41));
    EXPECT_EQ(Cell(1, 0), Glyph(2, 0x41));
    Feed({0x1D5});  // international: an accented letter in $00
    Feed({0x180, 0x100, 0x1B, 0x00});
    mXep.UpdateFrame();
    EXPECT_EQ(Cell(0, 0), Glyph(1, 0x00));
    EXPECT_NE(Glyph(1, 0x00), Glyph(0, 0x00));
    // reverse video inverts every cell
    Feed({0x1DF});
    mXep.UpdateFrame();
    EXPECT_EQ(Cell(1, 0), Glyph(1, 0x41, true));
    EXPECT_EQ(Cell(10, 10), std::vector<uint32>(10, 0x7F));
}

TEST_F(XEP80Video, AttributeLatches) {
    Feed({0x1D8});
    Text("AB");
    // double width: A over both cells, the B hidden
    Command(0xF4, 0xEF);
    mXep.UpdateFrame();
    std::vector<uint32> left, right;
    for (uint32 j = 0; j < 10; ++j) {
        const uint32 a = (uint32)(mXep.GetExpandedFont(0)[0x41 * 16 + j] >> 9);
        uint32 wide = 0;
        for (int i = 6; i >= 0; --i)
            wide = wide << 2 | ((a >> i) & 1) * 3;
        left.push_back(wide >> 7);
        right.push_back(wide & 0x7F);
    }
    EXPECT_EQ(Cell(0, 0), left);
    EXPECT_EQ(Cell(1, 0), right);
    const std::string wide = Snapshot("double-width");

    // underline on scan line 9 for $00-$7F, not for $80-$FF
    Feed({0x1C2, 0x1D8});
    Feed({0x41, 0x67, 0xC1});
    Feed({0x1B, 0x00});  // an escaped $00
    Command(0xF4, 0xDF);
    mXep.UpdateFrame();
    for (const auto& [col, c] : {std::pair{0, 0x41}, std::pair{1, 0x67}, std::pair{3, 0x00}}) {
        auto expected = Glyph(0, (uint8)c);
        expected[9] = 0x7F;
        EXPECT_EQ(Cell(col, 0), expected) << col;
    }
    EXPECT_EQ(Cell(2, 0), Glyph(0, 0xC1)) << "latch B has no underline";
    EXPECT_EQ(Cell(0, 1), Glyph(0, 0x9B)) << "$9B uses latch A but shows the blank glyph";

    // blank attribute (bits 6, 3 = 0, 1): every latch-A cell is a space
    Command(0xF4, 0xBF);
    mXep.UpdateFrame();
    EXPECT_EQ(Cell(0, 0), std::vector<uint32>(10, 0));
    EXPECT_EQ(Cell(2, 0), Glyph(0, 0xC1));

    // Double height in the internal set: the upper half (bits 6, 3 = 1, 0) shows lines j/2,
    // the lower half (bits 6, 3 = 0, 0) lines (L + j)/2. In the ATASCII set with bit 7 set
    // the height bits have no effect.
    Command(0xF4, 0xF7);
    mXep.UpdateFrame();
    EXPECT_EQ(Cell(0, 0), Glyph(0, 0x41));
    Feed({0x1D6});
    struct Case {
        uint8 latch;
        int offset;
    };
    for (const Case& c : {Case{0xF7, 0}, Case{0xB7, 10}}) {
        Command(0xF4, c.latch);
        mXep.UpdateFrame();
        const auto glyph = Glyph(2, 0x41);
        std::vector<uint32> tall;
        for (int j = 0; j < 10; ++j)
            tall.push_back(glyph[(c.offset + j) / 2]);
        EXPECT_EQ(Cell(0, 0), tall) << (int)c.latch;
    }
    EXPECT_EQ(wide, "163e03584ef83d52");
}

TEST_F(XEP80Video, CursorAndBlinking) {
    // The operand of "set VCR" lands in column 0; the cursor goes back onto it.
    Command(0xED, 0x06);
    Feed({0x100});
    mXep.UpdateFrame();
    EXPECT_EQ(Cell(0, 0), Glyph(0, 0x06, true)) << "VCR bit 2: the cursor inverts";
    Command(0xED, 0x02);
    Feed({0x100});
    mXep.UpdateFrame();
    EXPECT_EQ(Cell(0, 0), std::vector<uint32>(10, 0x7F)) << "solid without bit 2";

    // A blinking cursor: 16 frames hidden, 16 shown (32-frame period).
    Command(0xED, 0x04);
    Feed({0x100});
    ASSERT_TRUE(mXep.IsCursorBlink());
    std::vector<int> cursor;
    for (int frame = 0; frame < 64; ++frame) {
        mXep.UpdateFrame();
        cursor.push_back(Cell(0, 0) == Glyph(0, 0x04, true));
        EXPECT_TRUE(cursor.back() || Cell(0, 0) == Glyph(0, 0x04)) << frame;
        mXep.Tick(5);
    }
    for (int frame = 0; frame < 64; ++frame)
        EXPECT_EQ(cursor[frame], (frame / 16) & 1) << frame;

    // Blinking characters (latch bit 2 clear, bit 0 set: blank while blinking): 32 frames
    // shown, 32 blank (64-frame period).
    Feed({0x1C2, 0x1D8});
    Text("B");
    Command(0xF4, 0xFB);
    std::vector<int> shown;
    for (int frame = 0; frame < 128; ++frame) {
        mXep.UpdateFrame();
        shown.push_back(Cell(0, 0) == Glyph(0, 0x42));
        // 7 ticks then 3: whole frames at five ticks each, the rest carried
        mXep.Tick(frame & 1 ? 3 : 7);
    }
    for (int frame = 0; frame < 128; ++frame)
        EXPECT_EQ(shown[frame], ((frame / 32) & 1) == 0) << frame;
}

TEST_F(XEP80Video, GraphicsMode) {
    Feed({0x199});
    EXPECT_EQ(mXep.GetCursorAddr(), 0x4000);
    // bytes arrive with bit 7 the leftmost pixel
    Feed({0x80, 0x01, 0xF0, 0x0F});
    mXep.UpdateFrame();
    const auto px = [&](int x) { return Pixel(x, 0); };
    EXPECT_TRUE(px(0));
    EXPECT_FALSE(px(1));
    EXPECT_TRUE(px(15));
    for (int x = 16; x < 20; ++x)
        EXPECT_TRUE(px(x)) << x;
    for (int x = 20; x < 32; ++x)
        EXPECT_EQ(px(x), x >= 28) << x;
    sint32 col = 7, row = 7;
    mXep.PixelToCaretPos(100, 100, col, row);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 0);
    uint8 buf[8];
    EXPECT_EQ(mXep.ReadRawText(buf, 0, 0, 8), 0);
    EXPECT_EQ(mXep.GetDisplayArea(), (KQRect<sint32>{0, 0, 320, 200}));
    // Latch A on a byte whose rightmost pixel is clear (the latch operands land from byte 4
    // on): the cell colours, the blank attribute, and double width (bit 4 clear) doubling the
    // byte's nibbles over it and the next byte.
    struct Colour {
        uint8 latch;
        uint8 byte0, byte1;
    };
    // byte 0 is $80 (latch A), byte 1 $01 (latch B, $FF)
    for (const Colour& c : {Colour{0xFE, 0x7F, 0x01}, Colour{0xFB, 0x00, 0x01}, Colour{0xFA, 0xFF, 0x01},
                            Colour{0xF7, 0x80, 0x01}, Colour{0xBF, 0x00, 0x01}, Colour{0xEF, 0xC0, 0x00},
                            Colour{0xFF, 0x80, 0x01}}) {
        Command(0xF4, c.latch);
        mXep.UpdateFrame();
        EXPECT_EQ(((const uint8*)mXep.GetFrameBuffer().data)[0], c.byte0) << std::hex << (int)c.latch;
        EXPECT_EQ(((const uint8*)mXep.GetFrameBuffer().data)[1], c.byte1) << std::hex << (int)c.latch;
    }
    Feed({0x1DF});  // reverse video
    mXep.UpdateFrame();
    EXPECT_EQ(((const uint8*)mXep.GetFrameBuffer().data)[0], 0x7F);
    Feed({0x1DE});

    // a picture: a border, a diagonal, and stripes, sent without replies
    Feed({0x1D3});
    for (int y = 0; y < 200; ++y) {
        const uint16 addr = (uint16)(0x4000 + y * 40);
        Feed({addr & 0xFFu, 0x1E4, (uint32)(addr >> 8), 0x1E2});
        for (int x = 0; x < 40; ++x) {
            uint8 b = 0;
            if (y == 0 || y == 199)
                b = 0xFF;
            if (x == 0 && y)
                b |= 0x80;
            if (x == 39)
                b |= 0x01;
            if (x == (y * 40 / 200))
                b |= (uint8)(0x80 >> (y % 8));
            if (y >= 80 && y < 120 && x >= 10 && x < 30)
                b |= (y & 4) ? 0xAA : 0x55;
            Feed({b});
        }
    }
    mXep.UpdateFrame();
    EXPECT_EQ(Snapshot("graphics"), "61aed94765a67792");
}

// The block-graphics table through the internal set with latch bit 7 clear: with register 10
// $30 the cell's parts are pixels 0-1 (A), 5-6 (M) and 2-4 (B); with register 11 $36 the bands
// are lines 0-2, 3-5 and 6 on. Writing register 11 moves the bands.
TEST_F(XEP80Video, BlockGraphics) {
    Feed({0x1D8, 0x1D6});
    Feed({0x01, 0x04, 0x10, 0x40, 0x1B, 0x7F});  // $7F escaped: a tab otherwise
    Command(0xF4, 0x7F);
    mXep.UpdateFrame();
    struct Case {
        int col;
        uint32 band0, band1, band2;
    };
    const Case cases[] = {
        {0, 0x63, 0, 0},     // bit 0: band 0, A + M
        {1, 0, 0x60, 0},     // bit 2: band 1, A
        {2, 0, 0x03, 0},     // bit 4: band 1, M
        {3, 0, 0, 0x1C},     // bit 6: band 2, B
        {4, 0x7F, 0x7F, 0x7F},
    };
    for (const Case& c : cases) {
        std::vector<uint32> expected;
        for (int j = 0; j < 10; ++j)
            expected.push_back(j < 3 ? c.band0 : j < 6 ? c.band1 : c.band2);
        EXPECT_EQ(Cell(c.col, 0), expected) << c.col;
    }
    WriteRegister(11, 0x15);  // middle band from line 1, bottom band from line 5
    mXep.UpdateFrame();
    EXPECT_EQ(Cell(0, 0), (std::vector<uint32>{0x63, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Cell(3, 0), (std::vector<uint32>{0, 0, 0, 0, 0, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C}));
}

// Graphics mode with the fetch address's bit 14 clear: every byte is a character code whose
// glyph line (font 0, the current scan line for positions 0-4, the next one from position 5)
// is the byte drawn; codes from $80 add 1.
TEST_F(XEP80Video, GraphicsModeCharacterRows) {
    Feed({0x199});
    Feed({0x00, 0x1E4, 0x00, 0x1E7});  // home $0000
    ASSERT_EQ(mXep.GetHomeAddr(), 0x0000);
    struct Case {
        uint8 code;
        uint8 line0[2], line1[2];  // positions 0-4 and 5-39 of lines 0 and 1
    };
    const uint8 a1 = (uint8)(mXep.GetExpandedFont(0)[0x41 * 16 + 1] >> 8);
    const uint8 a2 = (uint8)(mXep.GetExpandedFont(0)[0x41 * 16 + 2] >> 8);
    ASSERT_EQ(a1, 0x10);
    ASSERT_EQ(a2, 0x28);
    const Case cases[] = {
        {0x41, {0x00, a1}, {a1, a2}},
        {0xC1, {0xFF, 0xEF}, {0xEF, 0xD7}},  // the inverse glyph lines + 1
    };
    for (const Case& c : cases) {
        Feed({QVXEP80Emulator::ReverseBits(c.code), 0x1C4});  // fill with it
        mXep.UpdateFrame();
        const uint8* f = (const uint8*)mXep.GetFrameBuffer().data;
        const ptrdiff_t pitch = mXep.GetFrameBuffer().pitch;
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(f[i], c.line0[i >= 5]) << (int)c.code << " " << i;
            EXPECT_EQ(f[pitch + i], c.line1[i >= 5]) << (int)c.code << " " << i;
        }
    }
}

TEST_F(XEP80Video, TextMapping) {
    struct Case {
        sint32 x, y, col, row;
    };
    for (const Case& c : {Case{3, 0, 0, 0}, Case{4, 0, 1, 0}, Case{10000, 10, 80, 1}, Case{-4, 15, 0, 1},
                          Case{20, -1, 3, 0}, Case{20, -10, 0, 0}, Case{30, 250, 80, 24}, Case{559, 249, 80, 24}, Case{552, 249, 79, 24}}) {
        sint32 col = -1, row = -1;
        mXep.PixelToCaretPos(c.x, c.y, col, row);
        EXPECT_EQ(col, c.col) << c.x << "," << c.y;
        EXPECT_EQ(row, c.row) << c.x << "," << c.y;
    }
    EXPECT_EQ(mXep.CharToPixelRect({1, 2, 3, 4}), (KQRect<sint32>{7, 20, 21, 40}));

    Text("HELLO");
    uint8 buf[300] = {};
    EXPECT_EQ(mXep.ReadRawText(buf, 0, 0, 5), 5);
    EXPECT_EQ(std::string((const char*)buf, 5), "HELLO");
    EXPECT_EQ(mXep.ReadRawText(buf, 1, 0, 300), 254);
    EXPECT_EQ(buf[253], 0x9B);
    EXPECT_EQ(mXep.ReadRawText(buf, 0, 25, 5), 0);
    EXPECT_EQ(mXep.ReadRawText(buf, -1, 0, 5), 0);
    // scroll window at column 200: x 60 is past the row's end
    Feed({0x108, 0x15C, 0x1DC});
    ASSERT_EQ(mXep.GetScrollX(), 200);
    EXPECT_EQ(mXep.ReadRawText(buf, 60, 0, 5), 0);
    EXPECT_EQ(mXep.ReadRawText(buf, 54, 0, 5), 1);
}

TEST_F(XEP80Video, TextScreen) {
    Text("XEP80 80-column text: ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789");
    Feed({0x9B});
    for (int c = 0; c < 32; ++c)
        Feed({0x1B, (uint32)c});
    Feed({0x9B});
    for (int c = 0x60; c < 0x80; ++c)
        Feed({0x1B, (uint32)c});
    Feed({0x9B});
    Text("Inverse: ");
    for (const char* s = "HELLO"; *s; ++s)
        Feed({(uint32)(*s | 0x80)});
    Feed({0x9B});
    mXep.UpdateFrame();
    EXPECT_EQ(Snapshot("text"), "be4545357c07db3f");
}

// Double height in the internal set: latch A draws the upper halves of $00-$7F, latch B the
// lower halves of $80-$FF (which repeat $00-$7F there), so a row of codes with a row of the
// same codes | $80 below makes one line of tall text.
TEST_F(XEP80Video, DoubleHeightFrame) {
    Feed({0x1D8, 0x1D6, 0x1C5});  // spaces everywhere ($9B is a glyph in the internal set)
    Command(0xF4, 0xF7);
    Command(0xF5, 0xB7);
    const char* line = "DOUBLE HEIGHT 80 COLUMNS";
    for (int half = 0; half < 2; ++half) {
        Feed({0x100, 0x180u + (uint32)half});
        for (const char* p = line; *p; ++p)
            Feed({(uint32)(*p | (half ? 0x80 : 0))});
    }
    mXep.UpdateFrame();
    for (int j = 0; j < 10; ++j) {
        EXPECT_EQ(CellLine(0, 0, j), Glyph(2, 'D')[j / 2]) << j;
        EXPECT_EQ(CellLine(0, 1, j), Glyph(2, 'D')[(10 + j) / 2]) << j;
    }
    EXPECT_EQ(Snapshot("double-height"), "e59ccf67ef171bd1");
}

}  // namespace xep80_video_test
