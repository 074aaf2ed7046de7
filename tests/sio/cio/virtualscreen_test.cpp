// The virtual text screen's editor and screen routines, called as the CIO hook calls them on a
// bare CPU with 64 KiB of RAM holding the OS variables; the editing rules against an independent
// Python model.
#include "cpu/cputestsystem.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <sio/cio/virtualscreen.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace sioalloc_test {
extern size_t g_sioAllocCount;  // every malloc, calloc and realloc of the binary
}

namespace virtualscreen_test {

constexpr uint16 kEditorGet = 0xF63E;

class VScreenRig {
public:
    explicit VScreenRig(int width = 80, int height = 24) : mSys(false), mScreen(mSys.mMem) {
        M(0x11) = 0x80;  // BRKKEY: not pressed
        M(0x52) = 2;
        M(0x53) = 39;
        M(0x02FC) = 0xFF;
        M(0x02BE) = 0x40;
        for (uint16 i = 0; i < 3; ++i)
            M((uint16)(0x02A3 + i)) = 0x01;
        mScreen.SetGetCharAddresses(kEditorGet, 0xF6E2);
        mScreen.Resize(width, height);
        mSys.mCPU.SetS(0xF0);
        Open();
        // The first put after the resize fixes the margins; start after it.
        Put(0x1C);
        Put(0x1D);
    }

    uint8& M(uint16 a) { return mSys.mMem.At(a); }
    QVCPUEmulator& CPU() { return mSys.mCPU; }
    QVVirtualScreenHandler& Screen() { return mScreen; }

    // An editor open and the OS open's return through the editor get routine.
    void Open() {
        mScreen.OnEditorCIOVector(&CPU(), &mSys.mMem, 0);
        // What the OS's own open leaves.
        M(0x53) = 39;
        M(0x54) = 0;
        M(0x55) = M(0x52);
        M(0x56) = 0;
        mSys.mCPU.SetS(0xF0);
        EXPECT_EQ(mScreen.OnEditorCIOVector(&CPU(), &mSys.mMem, 4), 0x60);
    }
    uint8 Put(uint8 c) {
        CPU().SetA(c);
        const uint8 r = mScreen.OnEditorCIOVector(&CPU(), &mSys.mMem, 6);
        EXPECT_EQ(r, 0x60);
        return CPU().GetY();
    }
    void Print(const std::string& s) {
        for (char c : s)
            Put((uint8)c);
    }
    // A get: the opcode returned, A and Y afterwards.
    uint8 Get() {
        CPU().SetS(0xF0);
        return mScreen.OnEditorCIOVector(&CPU(), &mSys.mMem, 4);
    }
    std::string Row(uint32 r, uint32 from = 0, uint32 n = 40) {
        std::vector<uint8> buf(n);
        const sint32 got = mScreen.ReadRawText(buf.data(), (sint32)from, (sint32)r, (sint32)n);
        return std::string(buf.begin(), buf.begin() + got);
    }
    uint16 StackWord(uint8 at) { return (uint16)(M((uint16)(0x100 + at)) | (M((uint16)(0x101 + at)) << 8)); }
    // Reads lines through editor gets; keys come from CH.
    std::string ReadLine() {
        std::string line;
        for (int i = 0; i < 400; ++i) {
            if (Get() != 0x60 || CPU().GetY() != 1)
                return line + "<" + std::to_string(CPU().GetY()) + ">";
            if (CPU().GetS() != 0xF0)
                return line + "<wait>";
            line += (char)CPU().GetA();
            if (CPU().GetA() == 0x9B)
                return line;
        }
        return line;
    }

private:
    CPUTestSystem mSys;
    QVVirtualScreenHandler mScreen;
};

TEST(VirtualScreen, ResizeClampsAndCallsBackOnChange) {
    VScreenRig rig;
    int calls = 0;
    rig.Screen().SetResizeCallback([&] { ++calls; });
    const struct {
        int w, h;
        uint32 ew, eh;
        int calls;
    } cases[] = {{30, 10, 40, 24, 1}, {300, 300, 255, 255, 2}, {255, 255, 255, 255, 2}, {80, 24, 80, 24, 3}};
    for (const auto& c : cases) {
        rig.Screen().Resize(c.w, c.h);
        EXPECT_EQ(rig.Screen().GetTerminalSize(), std::make_pair(c.ew, c.eh)) << c.w;
        EXPECT_EQ(calls, c.calls) << c.w;
    }
    // The overlap survives a resize.
    rig.Print("KEEP");
    rig.Screen().Resize(40, 24);
    rig.Screen().Resize(90, 30);
    EXPECT_EQ(rig.Row(0, 2, 4), "KEEP");
}

// The margins: widened once per open, fixed after a resize, put back by Disable.
TEST(VirtualScreen, MarginsFollowOpensResizesAndDisable) {
    VScreenRig rig;
    EXPECT_EQ(rig.M(0x53), 79);  // the open's return through get widened 39
    rig.M(0x53) = 39;
    rig.Put('A');
    EXPECT_EQ(rig.M(0x53), 39);  // once per open only
    rig.Open();
    rig.M(0x53) = 30;
    rig.Put('A');
    EXPECT_EQ(rig.M(0x53), 30);  // another margin stays
    // After a resize the next read and write fix the margins.
    const struct {
        uint8 left;
        uint8 expectLeft;
    } cases[] = {{5, 5}, {130, 2}};
    for (const auto& c : cases) {
        rig.Screen().Resize(120, 24);
        rig.M(0x52) = c.left;
        rig.Put('B');
        EXPECT_EQ(rig.M(0x52), c.expectLeft);
        EXPECT_EQ(rig.M(0x53), 119);
        rig.Screen().Resize(80, 24);
        rig.Put('B');
        EXPECT_EQ(rig.M(0x53), 79);
    }
    rig.M(0x54) = 5;
    rig.Screen().Disable();
    EXPECT_EQ(rig.M(0x53), 39);
    EXPECT_EQ(rig.M(0x54), 0);
    EXPECT_EQ(rig.M(0x55), 0);
}

TEST(VirtualScreen, ReadParamsClampsTheOSVariables) {
    VScreenRig rig;
    rig.M(0x55) = 200;
    rig.M(0x54) = 90;
    rig.M(0x52) = 150;
    rig.M(0x53) = 160;
    rig.Put('Z');
    // Left clamps to 79, right to max(left, 79); the cursor to the last cell, then wraps.
    EXPECT_EQ(rig.Row(22, 79, 1), "Z");
    EXPECT_EQ(rig.M(0x54), 23);
    // Logical columns 0-23 follow the OS's tab bytes, higher ones the handler's own.
    rig.M(0x02A3) = 0x80;
    rig.M(0x02A5) = 0;
    rig.Put(0x1D);
    EXPECT_TRUE(rig.Screen().IsTabStop(0));
    EXPECT_FALSE(rig.Screen().IsTabStop(7));
    EXPECT_FALSE(rig.Screen().IsTabStop(23));
    EXPECT_TRUE(rig.Screen().IsTabStop(31));
}

TEST(VirtualScreen, OpenPushesTheReturnThroughGetOnce) {
    VScreenRig rig;
    rig.CPU().SetS(0xF0);
    EXPECT_EQ(rig.Screen().OnEditorCIOVector(&rig.CPU(), nullptr, 0), 0);
    EXPECT_EQ(rig.CPU().GetS(), 0xEE);
    EXPECT_EQ(rig.StackWord(0xEF), kEditorGet - 1);
    EXPECT_EQ(rig.Screen().OnEditorCIOVector(&rig.CPU(), nullptr, 0), 0);
    EXPECT_EQ(rig.CPU().GetS(), 0xEE);  // still pending: nothing more pushed
}

// Break, waiting, Control-3, delivery.
TEST(VirtualScreen, GetWaitsDeliversAndStops) {
    VScreenRig rig;
    // No key: wait by bouncing twice through the ROM's RTS back into the get routine.
    EXPECT_EQ(rig.Get(), 0x60);
    EXPECT_EQ(rig.CPU().GetS(), 0xEA);
    EXPECT_EQ(rig.StackWord(0xEB), 0xE4BF);
    EXPECT_EQ(rig.StackWord(0xED), 0xE4BF);
    EXPECT_EQ(rig.StackWord(0xEF), kEditorGet - 1);
    // Break: $80 and BRKKEY left 0.
    rig.M(0x11) = 0;
    EXPECT_EQ(rig.Get(), 0x60);
    EXPECT_EQ(rig.CPU().GetY(), 0x80);
    EXPECT_EQ(rig.M(0x11), 0);
    rig.M(0x11) = 0x80;
    // Control-3: end of file.
    rig.M(0x02FC) = 0x9A;
    rig.Get();
    EXPECT_EQ(rig.CPU().GetY(), 0x88);
    EXPECT_EQ(rig.M(0x02FC), 0xFF);
    // Keys, case from SHFLOK, and Return hands the line over byte by byte with Y = 1.
    const struct {
        uint8 shflok, key;
        char echo;
    } keys[] = {{0x00, 0x3F, 'a'}, {0x40, 0x3F, 'A'}, {0xC0, 0x15, 'B'}, {0x80, 0x3F, 0x01}, {0x00, 0x7F, 'A'}};
    for (const auto& k : keys) {
        rig.M(0x02BE) = k.shflok;
        rig.M(0x02FC) = k.key;
        rig.Get();
        EXPECT_EQ(rig.CPU().GetS(), 0xEA);  // processed, then waits for more
    }
    EXPECT_EQ(rig.Row(0, 2, 5), std::string("aAB\x01" "A"));
    rig.M(0x02FC) = 0xC0;  // Shift+Control: ignored
    rig.Get();
    rig.M(0x02FC) = 0x0C;
    EXPECT_EQ(rig.ReadLine(), std::string("aAB\x01" "A\x9B"));
}

TEST(VirtualScreen, PutBreakAndStoppedOutput) {
    VScreenRig rig;
    rig.M(0x11) = 0;
    EXPECT_EQ(rig.Put('X'), 0x80);
    EXPECT_EQ(rig.M(0x11), 0x80);
    EXPECT_EQ(rig.Row(0, 2, 1), " ");
    rig.M(0x02FF) = 1;
    rig.CPU().SetS(0xF0);
    rig.CPU().SetA('Y');
    const uint16 pc = rig.CPU().GetPC();
    EXPECT_EQ(rig.Screen().OnEditorCIOVector(&rig.CPU(), nullptr, 6), 0x60);
    EXPECT_EQ(rig.CPU().GetS(), 0xEA);
    EXPECT_EQ(rig.StackWord(0xEF), (uint16)(pc - 1));
    EXPECT_EQ(rig.Row(0, 2, 1), " ");
    rig.M(0x02FF) = 0;
    rig.Put('Y');
    EXPECT_EQ(rig.Row(0, 2, 2), "Y ");
    // The suspend toggle flips $02FF at the next put.
    rig.Screen().ToggleSuspend();
    rig.CPU().SetA('Z');
    rig.Screen().OnEditorCIOVector(&rig.CPU(), nullptr, 6);
    EXPECT_EQ(rig.M(0x02FF), 0xFF);
}

TEST(VirtualScreen, WrapsIntoOneLogicalLineAndReadsItBack) {
    VScreenRig rig(40, 24);
    const std::string text = "ONE  TWO" + std::string(30, '.') + "   NEXT ROW   ";
    rig.Print(text);
    EXPECT_TRUE(rig.Screen().IsLogicalLineStart(0));
    EXPECT_FALSE(rig.Screen().IsLogicalLineStart(1));
    EXPECT_EQ(rig.Row(1, 2, 14), "   NEXT ROW   ");
    // Back onto the line's first row: the read starts at the left margin there.
    rig.Print("\x9B\x1C\x1C");
    rig.Get();
    rig.M(0x02FC) = 0x0C;
    // Inner and row-joining spaces stay, trailing ones go.
    EXPECT_EQ(rig.ReadLine(), "ONE  TWO" + std::string(30, '.') + "   NEXT ROW\x9B");
    EXPECT_EQ(rig.M(0x54), 2);
    EXPECT_EQ(rig.M(0x55), 2);
}

TEST(VirtualScreen, PromptStaysOutUnlessTheCursorLeavesTheLine) {
    VScreenRig rig;
    rig.Print("NAME? ");
    rig.Get();  // begins the line read after the prompt
    rig.Screen().PushLine("BOB");
    EXPECT_EQ(rig.ReadLine(), "BOB\x9B");
    EXPECT_EQ(rig.Row(0, 2, 9), "NAME? BOB");

    rig.Print("AGE? ");
    rig.Get();
    for (uint8 k : {(uint8)0x1F, (uint8)0x0C}) {  // '1', Return
        rig.M(0x02FC) = k;
        if (k == 0x0C)
            EXPECT_EQ(rig.ReadLine(), "1\x9B");
        else
            rig.Get();
    }
    // Up onto the other line: that whole line is read from the left margin.
    rig.Print("X? ");
    rig.Get();
    rig.M(0x02FC) = 0x8E;  // Control-up
    rig.Get();
    rig.M(0x02FC) = 0x0C;
    EXPECT_EQ(rig.ReadLine(), "AGE? 1\x9B");
}

TEST(VirtualScreen, ScrollsTheWholeFirstLogicalLine) {
    VScreenRig rig(40, 24);
    rig.Print(std::string(38 * 3 - 1, 'A'));  // three rows, one logical line
    rig.Put(0x9B);
    for (int i = 0; i < 20; ++i)
        rig.Print("L\x9B");
    EXPECT_EQ(rig.M(0x54), 23);
    rig.Print("W");
    // The bottom row scrolls: the first logical line's three rows leave at once.
    rig.Put(0x9B);
    EXPECT_EQ(rig.M(0x54), 21);
    EXPECT_EQ(rig.Row(0, 2, 1), "L");
    EXPECT_EQ(rig.Row(19, 2, 1), "L");
    EXPECT_EQ(rig.Row(20, 2, 1), "W");
    EXPECT_EQ(rig.Row(21, 2, 1), " ");
    for (uint32 r = 0; r < 24; ++r)
        EXPECT_TRUE(rig.Screen().IsLogicalLineStart(r)) << r;
    // A line that wraps on the bottom row continues on the first freed row.
    rig.Print("\x1C\x1C\x1C");
    rig.M(0x54) = 23;
    rig.Print(std::string(39, 'B'));
    EXPECT_EQ(rig.M(0x54), 23);
    EXPECT_EQ(rig.M(0x55), 3);
    EXPECT_FALSE(rig.Screen().IsLogicalLineStart(23));
}

TEST(VirtualScreen, EscapeShowsTheNextCode) {
    VScreenRig rig;
    rig.Print("AB\x1B\x7D\x1B");
    EXPECT_EQ(rig.Row(0, 2, 3), "AB\x7D");
    rig.Put(0x9B);  // EOL still ends the line and leaves ESCFLG set
    EXPECT_EQ(rig.M(0x54), 1);
    EXPECT_EQ(rig.M(0x02A2), 0x80);
    rig.Put(0x1C);
    EXPECT_EQ(rig.Row(1, 2, 1), "\x1C");
}

TEST(VirtualScreen, BellAndCursorReports) {
    VScreenRig rig;
    rig.Screen().CheckForCursorChange();
    rig.Put(0xFD);
    EXPECT_TRUE(rig.Screen().CheckForBell());
    EXPECT_FALSE(rig.Screen().CheckForBell());
    EXPECT_FALSE(rig.Screen().CheckForCursorChange());
    rig.Put('A');
    uint32 x = 0, y = 9;
    EXPECT_TRUE(rig.Screen().GetCursorInfo(x, y));
    EXPECT_EQ(x, 3u);
    EXPECT_EQ(y, 0u);
    EXPECT_TRUE(rig.Screen().CheckForCursorChange());
    rig.M(0x02F0) = 1;
    rig.Put('B');
    EXPECT_FALSE(rig.Screen().GetCursorInfo(x, y));
    uint8 buf[100];
    EXPECT_EQ(rig.Screen().ReadRawText(buf, 5, 0, 100), 75);
    EXPECT_EQ(rig.Screen().ReadRawText(buf, -1, 0, 100), 0);
    EXPECT_EQ(rig.Screen().ReadRawText(buf, 0, 24, 100), 0);
}

// The keys whose table values are actions, not characters.
TEST(VirtualScreen, SpecialKeys) {
    const struct {
        uint8 key, shflokBefore, shflokAfter, invflgAfter;
    } cases[] = {
        {0x27, 0x00, 0x00, 0x80},  // inverse video toggles
        {0x3C, 0x00, 0x40, 0x00},  // caps toggles: 0 -> $40
        {0x3C, 0x80, 0x00, 0x00},  // anything else -> 0
        {0x7C, 0x00, 0x40, 0x00},  // Shift+caps: upper case
        {0xBC, 0x00, 0x80, 0x00},  // Control+caps: control codes
        {0x03, 0x40, 0x40, 0x00},  // no meaning
    };
    for (const auto& c : cases) {
        VScreenRig rig;
        rig.M(0x02BE) = c.shflokBefore;
        rig.M(0x02FC) = c.key;
        rig.Get();
        EXPECT_EQ(rig.CPU().GetS(), 0xEA) << (int)c.key;  // nothing typed: waits
        EXPECT_EQ(rig.M(0x02BE), c.shflokAfter) << (int)c.key;
        EXPECT_EQ(rig.M(0x02B6), c.invflgAfter) << (int)c.key;
        EXPECT_EQ(rig.Row(0, 2, 1), " ");
    }
    // Inverse video: typed characters come out with bit 7 set.
    VScreenRig rig;
    rig.M(0x02B6) = 0x80;
    rig.M(0x02FC) = 0x3F;
    rig.Get();
    EXPECT_EQ(rig.Row(0, 2, 1), "\xC1");
}

// Enable: only with ANTIC's playfield on; text mode from DINDEX, or TINDEX in a split screen.
TEST(VirtualScreen, EnableFollowsTheOSMode) {
    const struct {
        uint8 dmactl, swpflg, dindex, tindex;
        bool valid;
    } cases[] = {{0x00, 0, 0, 0, false}, {0x22, 0, 0, 3, true}, {0x22, 0, 3, 0, false},
                 {0x21, 1, 3, 0, true},  {0x22, 1, 0, 3, false}};
    for (const auto& c : cases) {
        VScreenRig rig;
        rig.Screen().ColdReset();
        rig.M(0x0230) = 0x00;  // a text display list at SAVMSC
        rig.M(0x0231) = 0x40;
        rig.M(0x4003) = 0x42;
        rig.Screen().CheckForDisplayListReplaced();
        rig.M(0xD400) = c.dmactl;
        rig.M(0x7B) = c.swpflg;
        rig.M(0x57) = c.dindex;
        rig.M(0x0293) = c.tindex;
        rig.M(0x53) = 39;
        rig.Screen().Enable();
        EXPECT_EQ(!rig.Screen().IsPassThroughEnabled(), c.valid) << (int)c.dmactl << (int)c.swpflg;
        EXPECT_EQ(rig.M(0x53), c.dmactl ? 79 : 39);
    }
}

TEST(VirtualScreen, ShiftControlLock) {
    VScreenRig rig;
    rig.M(0x02BE) = 0;
    rig.Screen().SetShiftControlLockState(true, false);
    rig.Get();
    EXPECT_EQ(rig.M(0x02BE), 0x40);
    rig.M(0x02BE) = 0x80;
    rig.Get();
    EXPECT_TRUE(rig.Screen().GetControlLockState());
    EXPECT_FALSE(rig.Screen().GetShiftLockState());
}

TEST(VirtualScreen, ScreenDeviceOpensGetsAndPuts) {
    VScreenRig rig;
    int changes = 0;
    rig.Screen().SetPassThroughChangedCallback([&] { ++changes; });
    // Graphics mode 3: everything to the OS until the next text open.
    rig.CPU().SetX(0x60);
    rig.M(0x034B + 0x60) = 3;
    EXPECT_EQ(rig.Screen().OnScreenCIOVector(&rig.CPU(), nullptr, 0), 0);
    EXPECT_TRUE(rig.Screen().IsPassThroughEnabled());
    rig.CPU().SetA('Q');
    for (int routine : {4, 6}) {
        EXPECT_EQ(rig.Screen().OnScreenCIOVector(&rig.CPU(), nullptr, routine), 0);
        EXPECT_EQ(rig.Screen().OnEditorCIOVector(&rig.CPU(), nullptr, routine), 0);
    }
    rig.M(0x034B + 0x60) = 0x10;  // text, with a flag in the high bits
    rig.CPU().SetS(0xF0);
    EXPECT_EQ(rig.Screen().OnScreenCIOVector(&rig.CPU(), nullptr, 0), 0);
    rig.Get();
    // Screen puts print cursor codes as characters; the cursor is written back.
    for (uint8 c : {(uint8)'S', (uint8)0x1C, (uint8)0x7E}) {
        rig.CPU().SetA(c);
        EXPECT_EQ(rig.Screen().OnScreenCIOVector(&rig.CPU(), nullptr, 6), 0x60);
    }
    EXPECT_EQ(rig.Row(0, 2, 3), "S\x1C\x7E");
    rig.M(0x55) = 2;
    EXPECT_EQ(rig.Screen().OnScreenCIOVector(&rig.CPU(), nullptr, 4), 0x60);
    EXPECT_EQ(rig.CPU().GetA(), 'S');
    EXPECT_EQ(rig.M(0x55), 2);
    // Pass-through: the display list must show the screen at SAVMSC.
    rig.M(0x0230) = 0x00;
    rig.M(0x0231) = 0x40;
    rig.M(0x58) = 0x50;
    rig.M(0x59) = 0x40;
    rig.M(0x4003) = 0x42;
    rig.M(0x4004) = 0x50;
    rig.M(0x4005) = 0x40;
    rig.Screen().CheckForDisplayListReplaced();
    EXPECT_FALSE(rig.Screen().IsPassThroughEnabled());
    const int before = changes;
    rig.Screen().CheckForDisplayListReplaced();
    EXPECT_EQ(changes, before);
    for (uint16 a : {0x4003, 0x4005}) {
        rig.M(a) ^= 1;
        rig.Screen().CheckForDisplayListReplaced();
        EXPECT_TRUE(rig.Screen().IsPassThroughEnabled());
        rig.M(a) ^= 1;
        rig.Screen().CheckForDisplayListReplaced();
        EXPECT_FALSE(rig.Screen().IsPassThroughEnabled());
    }
    rig.Screen().ColdReset();
    EXPECT_TRUE(rig.Screen().IsPassThroughEnabled());
}

// Insert and delete across continuation rows; backspace removing a blank continuation row.
TEST(VirtualScreen, EditsAcrossContinuationRows) {
    VScreenRig rig(40, 24);
    rig.Print(std::string(38, 'A') + std::string(38, 'B'));  // two full rows, one logical line
    rig.Print("\x1C\x1C");
    rig.M(0x55) = 2;
    rig.M(0x54) = 0;
    rig.Put(0xFF);  // the last B falls onto a new third row
    EXPECT_EQ(rig.Row(0, 2, 2), " A");
    EXPECT_EQ(rig.Row(1, 2, 1), "A");
    EXPECT_EQ(rig.Row(2, 2, 2), "B ");
    EXPECT_FALSE(rig.Screen().IsLogicalLineStart(2));
    rig.Put(0xFE);  // and back: the third row becomes blank and stays a continuation row
    EXPECT_EQ(rig.Row(1, 39, 1), "B");
    EXPECT_EQ(rig.Row(2, 2, 1), " ");
    // Backspace at the left margin of that blank last row removes it.
    rig.M(0x54) = 2;
    rig.M(0x55) = 2;
    rig.Put(0x7E);
    EXPECT_EQ(rig.M(0x54), 1);
    EXPECT_EQ(rig.M(0x55), 39);
    EXPECT_EQ(rig.Row(1, 39, 1), " ");
    EXPECT_TRUE(rig.Screen().IsLogicalLineStart(2));
}

// Scrolling puts and a delivered line allocate nothing.
TEST(VirtualScreen, PutsAllocateNothing) {
    VScreenRig rig(255, 255);
    rig.M(0x54) = 254;
    const size_t before = sioalloc_test::g_sioAllocCount;
    for (int i = 0; i < 10000; ++i)
        rig.Put(i % 21 == 20 ? 0x9B : (uint8)('A' + i % 26));
    rig.M(0x02FC) = 0x0C;
    EXPECT_EQ(rig.ReadLine().back(), '\x9B');
    EXPECT_EQ(sioalloc_test::g_sioAllocCount, before);
}

// Random streams of printable and control codes at several sizes, against the model.
TEST(VirtualScreen, AgreesWithTheIndependentModel) {
    std::mt19937 rng(117);
    static const uint8 codes[] = {0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x7D, 0x7E, 0x7F,
                                  0x9C, 0x9D, 0x9E, 0x9F, 0xFD, 0xFE, 0xFF};
    const std::pair<int, int> sizes[] = {{40, 24}, {41, 25}, {80, 24}, {255, 30}, {64, 255}};
    QVTestTempDir dir("qvvscreen");
    ASSERT_TRUE(dir.ok());
    std::ostringstream input;
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
        const auto [w, h] = sizes[i % 5];
        VScreenRig rig(w, h);
        std::string hex;
        // Mostly text, so that lines grow over several rows before they scroll or are edited.
        const int n = 50 + (int)(rng() % 4000);
        for (int k = 0; k < n; ++k) {
            const unsigned pick = rng() % 100;
            uint8 c = pick < 84 ? (uint8)(0x21 + rng() % 90) : pick < 92 ? 0x20 : pick < 94 ? 0x9B : codes[rng() % 15];
            if (c == 0x7D && rng() % 8)
                c = 0x41;
            rig.Put(c);
            char b[3];
            snprintf(b, sizeof b, "%02x", c);
            hex += b;
        }
        input << w << " " << h << " " << hex << "\n";
        uint32 sw, sh;
        const uint8* data;
        rig.Screen().GetScreen(sw, sh, data);
        std::string line = std::to_string(rig.M(0x55)) + " " + std::to_string(rig.M(0x54)) + " ";
        for (uint32 r = 0; r < sh; ++r)
            line += rig.Screen().IsLogicalLineStart(r) ? '1' : '0';
        line += ' ';
        for (uint32 k = 0; k < sw * sh; ++k) {
            char b[3];
            snprintf(b, sizeof b, "%02x", data[k]);
            line += b;
        }
        expected.push_back(line);
    }
    {
        std::ofstream out(dir / "in.txt");
        out << input.str();
    }
    std::string output;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                   "/virtualscreen_model.py < " + (dir / "in.txt"),
                               &output),
              0);
    std::istringstream lines(output);
    std::string got;
    size_t i = 0;
    for (; std::getline(lines, got) && i < expected.size(); ++i)
        EXPECT_EQ(got, expected[i]) << "stream " << i;
    EXPECT_EQ(i, expected.size());
}

}  // namespace virtualscreen_test
