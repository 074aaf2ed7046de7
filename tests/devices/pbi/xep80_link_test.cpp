// The XEP80's joystick-port link (bit timing in both directions, false starts, bad stop bits,
// the baud registers), its replies and its command set, on a fake port manager and a bare
// scheduler. A computer side here bit-bangs words at 15,625 bit/s with a fractional period
// and decodes the XEP80's line by its edges.
#include <devices/pbi/xep80emulator.h>
#include <core/logchannel.h>
#include <machine/portmanager.h>

#include "support/fakeports.h"
#include "xep80_modelrun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace xep80_link_test {

using FakePorts = QVTestFakePorts;

constexpr double kNTSC = 1789772.5;
constexpr double kBitPeriod = kNTSC / 15625.0;  // 114.55 cycles

struct Word {
    uint32 mValue;
    uint64 mStart;  // cycle of the start bit's falling edge
};

class XEP80Link : public ::testing::Test {
protected:
    void SetUp() override {
        mScheduler.SetRate(3579545, 2);
        mScheduler.RebaseTick64(0);
        mXep.Init(&mScheduler, &mPorts);
        mLastInput = mPorts.mInput;
    }
    void TearDown() override { mXep.Shutdown(); }

    uint32 InMask() const { return 2u << (4 * mXep.GetPortIndex()); }
    uint32 OutMask() const { return 1u << (4 * mXep.GetPortIndex()); }

    // One cycle: the scheduler advances, then the XEP80's line is watched for edges.
    void Step() {
        if (++mScheduler.mCountdown == 0)
            mScheduler.ProcessNextEvent();
        ++mNow;
        if ((mPorts.mInput ^ mLastInput) & InMask()) {
            mLastInput = mPorts.mInput;
            mEdges.push_back({mNow, (mPorts.mInput & InMask()) != 0});
        }
    }
    void RunUntil(uint64 t) {
        while (mNow < t)
            Step();
    }
    void RunFor(uint64 n) { RunUntil(mNow + n); }

    void SetComputerLine(bool high) {
        mPorts.Output(high ? (mPorts.mOutputs | OutMask()) : (mPorts.mOutputs & ~OutMask()));
    }

    // Sends levels bit by bit from the current cycle at the given period (fractional), then
    // leaves the line high.
    void SendBits(const std::vector<bool>& bits, double period = kBitPeriod) {
        const uint64 t0 = mNow;
        for (size_t i = 0; i < bits.size(); ++i) {
            RunUntil(t0 + (uint64)std::llround(period * (double)i));
            SetComputerLine(bits[i]);
        }
        RunUntil(t0 + (uint64)std::llround(period * (double)bits.size()));
        SetComputerLine(true);
    }
    static std::vector<bool> Frame(uint32 word, bool stop = true) {
        std::vector<bool> bits{false};
        for (int i = 0; i < 9; ++i)
            bits.push_back((word >> i) & 1);
        bits.push_back(stop);
        return bits;
    }
    void Send(uint32 word) { SendBits(Frame(word)); }

    // Decodes the XEP80's line from its edges: the line is sampled in the middle of each bit
    // at the transmit period.
    std::vector<Word> Replies() const {
        std::vector<Word> out;
        const double period = mXep.GetTransmitPeriod256() / 256.0;
        auto level = [&](double t) {
            bool v = true;
            for (const auto& e : mEdges)
                if ((double)e.first <= t)
                    v = e.second;
            return v;
        };
        size_t i = 0;
        while (i < mEdges.size()) {
            if (mEdges[i].second) {
                ++i;
                continue;
            }
            const uint64 start = mEdges[i].first;
            uint32 w = 0;
            for (int b = 0; b < 9; ++b)
                w |= (level((double)start + period * (b + 1.5)) ? 1u : 0u) << b;
            EXPECT_TRUE(level((double)start + period * 10.5)) << "stop bit";
            out.push_back({w, start});
            const double end = (double)start + period * 11;
            while (i < mEdges.size() && (double)mEdges[i].first < end)
                ++i;
        }
        return out;
    }
    static std::vector<uint32> Values(const std::vector<Word>& w) {
        std::vector<uint32> v;
        for (const auto& x : w)
            v.push_back(x.mValue);
        return v;
    }
    // Words handed over directly, each after the reply to the one before has ended.
    void Feed(std::initializer_list<uint32> words) {
        for (uint32 w : words) {
            mXep.OnReceiveByte(w);
            WaitIdle();
        }
    }
    void WaitIdle() {
        for (int i = 0; i < 200000 && (mXep.IsTransmitting() || !mXep.IsLineHigh()); ++i)
            Step();
        RunFor(400);
    }

    QVScheduler mScheduler;
    FakePorts mPorts;
    QVXEP80Emulator mXep;
    uint64 mNow = 0;
    uint32 mLastInput = 0;
    std::vector<std::pair<uint64, bool>> mEdges;
};

TEST_F(XEP80Link, DefaultsGive15625BitsPerSecond) {
    EXPECT_EQ(mXep.GetReceivePeriod(), 115u);
    EXPECT_EQ(mXep.GetTransmitPeriod256(), (uint32)std::lround(kBitPeriod * 256));
    EXPECT_EQ(mXep.GetOutputMask(), 0x01u);
    EXPECT_EQ(mXep.GetInputMask(), 0x02u);
    EXPECT_EQ(mPorts.mMask, 0x01u);
    EXPECT_EQ(mPorts.mInput, ~0u);
}

TEST_F(XEP80Link, PortIndexMovesBothLines) {
    for (uint8 port : {1, 2, 3, 0}) {
        mXep.SetPortIndex(port);
        EXPECT_EQ(mPorts.mMask, 1u << (4 * port));
        EXPECT_EQ(mXep.GetInputMask(), 2u << (4 * port));
        EXPECT_EQ(mPorts.mInput, ~0u);
    }
    // A reply in flight drives the new bit low after the move.
    mXep.SetPortIndex(2);
    Send('A');
    RunFor(230);
    EXPECT_EQ(mPorts.mInput, ~(2u << 8));
}

TEST_F(XEP80Link, WordAcceptedAndReplyTimed) {
    mScheduler.RebaseTick64(0);
    Send('A');
    // The stop bit is sampled at 0.5 + 10 receive periods after the start edge.
    const uint64 stopSample = 57 + 10 * 115;
    WaitIdle();
    const auto r = Replies();
    ASSERT_EQ(Values(r), (std::vector<uint32>{0x181, 0x1E0}));
    EXPECT_EQ(r[0].mStart, stopSample + QVXEP80Emulator::kReplyDelay);
    const double twelve = 12 * mXep.GetTransmitPeriod256() / 256.0;
    EXPECT_NEAR((double)(r[1].mStart - r[0].mStart), twelve, 1.0);
    EXPECT_EQ(mXep.GetVRAM()[0], 'A');
    EXPECT_EQ(mXep.GetX(), 1);

    mEdges.clear();
    Send('B');
    WaitIdle();
    EXPECT_EQ(Values(Replies()), std::vector<uint32>{0x102});
    EXPECT_EQ(mXep.GetVRAM()[1], 'B');
}

TEST_F(XEP80Link, FalseStartAndBadStopBit) {
    // A pulse shorter than half a bit is a false start: nothing is received.
    SetComputerLine(false);
    RunFor(30);
    SetComputerLine(true);
    RunFor(2000);
    EXPECT_EQ(mXep.GetLastChar(), 0);
    EXPECT_FALSE(mXep.IsTransmitting());

    // A low stop bit drops the word but sampling goes on: the next sample is skipped and the
    // second is taken as a start bit, with no falling edge in between.
    std::vector<bool> bits = Frame('Q', false);
    bits.push_back(false);
    const auto next = Frame('R');
    bits.insert(bits.end(), next.begin(), next.end());
    SendBits(bits);
    WaitIdle();
    EXPECT_EQ(mXep.GetVRAM()[0], 'R');
    EXPECT_EQ(mXep.GetLastChar(), 'R');

    // With the line high at that second sample the receiver goes idle; a later word starts
    // afresh from its edge.
    bits = Frame('S', false);
    bits.insert(bits.end(), {true, true, true});
    SendBits(bits);
    RunFor(1000);
    EXPECT_EQ(mXep.GetLastChar(), 'R');
    Send('T');
    WaitIdle();
    EXPECT_EQ(mXep.GetLastChar(), 'T');
    EXPECT_EQ(mXep.GetVRAM()[1], 'T');
}

TEST_F(XEP80Link, BaudRegisters) {
    struct Case {
        uint8 psr, baud, umx;
        uint32 recv;
        double xmit;
    };
    const double b = kBitPeriod, unit = kNTSC / 750000;
    const Case cases[] = {
        {0x90, 0x05, 0x02, 115, 2 * b},
        {0x90, 0x05, 0x82, 229, b},
        {0x90, 0x05, 0x3E, 115, 32 * b},
        {0x90, 0x05, 0x00, 115, b},
        {0x00, 0x00, 0x01, 8, 3.5 * unit},
        {0xF7, 0xFF, 0x01, (uint32)std::lround(unit * 11 * 368), unit * 11 * 368},
    };
    for (const auto& c : cases) {
        Feed({c.baud, 0x1E4, c.umx, 0x1FC, c.psr, 0x1FA});
        EXPECT_EQ(mXep.GetReceivePeriod(), c.recv) << (int)c.psr << " " << (int)c.umx;
        EXPECT_EQ(mXep.GetTransmitPeriod256(), (uint32)std::lround(c.xmit * 256))
            << (int)c.psr << " " << (int)c.umx;
        // the soft reset keeps the rates, the cold reset restores them
        Feed({0x1C2});
        EXPECT_EQ(mXep.GetReceivePeriod(), c.recv);
        mXep.ColdReset();
        EXPECT_EQ(mXep.GetReceivePeriod(), 115u);
    }
}

TEST_F(XEP80Link, MultiplexRegisterDoublesOneDirection) {
    // umx $02: the reply comes at half the rate; the computer still sends at 15,625 bit/s.
    Feed({0x02, 0x1FC});
    mEdges.clear();
    Send('Z');
    WaitIdle();
    auto r = Replies();
    ASSERT_EQ(Values(r), std::vector<uint32>{0x102});
    EXPECT_NEAR((double)(mEdges.back().first - r[0].mStart), 2 * kBitPeriod * 9, 1.5);  // the rise into bit 8

    // umx $82: the computer sends at half the rate, the reply is back at the full rate.
    Feed({0x82, 0x1FC});
    mEdges.clear();
    SendBits(Frame('Y'), 2 * kBitPeriod);
    WaitIdle();
    r = Replies();
    ASSERT_EQ(Values(r), std::vector<uint32>{0x104});
    EXPECT_EQ(mXep.GetVRAM()[3], 'Y');
    EXPECT_NEAR((double)(mEdges.back().first - r[0].mStart), kBitPeriod * 9, 1.5);
}

// ---- replies --------------------------------------------------------------------------------

TEST_F(XEP80Link, CursorReports) {
    struct Step {
        std::vector<uint32> words;  // the last one's reply is checked
        std::vector<uint32> reply;
    };
    const Step steps[] = {
        {{'A'}, {0x181, 0x1E0}},                  // first after reset: both changed
        {{'B'}, {0x102}},                          // same row
        {{0x100 + 78, 'C'}, {0x14F}},              // hpos 78 (the reported column), then column 79
        {{'D'}, {0x180, 0x1E1}},                   // wrap at the right margin
        {{0x181, 'E'}, {0x101}},                   // vpos 1: only the column changes
        {{0x185, 0x10A, 0x9B}, {0x180, 0x1E6}},    // vpos 5 hpos 10, end of line: both
        {{0x100, 0x15F, 'F'}, {0x150}},            // x = $F0: written at $F0, x $F1 reported as 80
        {{0x1C1}, {0xF1}},                         // read hpos: the column itself
        {{0x1C3}, {0x01}},                         // printer status
        {{0x1CB}, {0x00}},                         // T register in text mode
        {{0x1C2}, {0x01}},                         // reset
        {{'G'}, {0x181, 0x1E0}},                   // reported position forgotten by the reset
    };
    for (const auto& st : steps) {
        for (size_t i = 0; i + 1 < st.words.size(); ++i)
            Feed({st.words[i]});
        mEdges.clear();
        Feed({st.words.back()});
        EXPECT_EQ(Values(Replies()), st.reply) << std::hex << st.words.back();
    }
}

TEST_F(XEP80Link, CommandsDroppedWhileReplying) {
    mXep.OnReceiveByte('A');
    ASSERT_TRUE(mXep.IsTransmitting());
    mXep.OnReceiveByte(0x1D1);  // set list flag: dropped
    mXep.OnReceiveByte(0x10A);  // hpos 10: dropped
    EXPECT_FALSE(mXep.IsListMode());
    EXPECT_EQ(mXep.GetX(), 1);
    RunFor(100);
    // A character replaces the pending report with its own.
    mEdges.clear();
    mXep.OnReceiveByte('B');
    WaitIdle();
    EXPECT_EQ(Values(Replies()), std::vector<uint32>{0x102});
    Feed({0x1D1});
    EXPECT_TRUE(mXep.IsListMode());
}

TEST_F(XEP80Link, ReadCharAndAdvanceQueuesTheCharacterFirst) {
    Feed({'H', 'I', 0x100});
    mEdges.clear();
    Feed({0x1C0});
    EXPECT_EQ(Values(Replies()), (std::vector<uint32>{'H', 0x101}));
    // at the right margin: back to the left margin on the next row, both reported
    Feed({0x100 + 79, 'J', 0x100 + 79});
    mEdges.clear();
    Feed({0x1C0});
    EXPECT_EQ(Values(Replies()), (std::vector<uint32>{0x9B, 0x180, 0x1E2}));
    // row 23 wraps to 0
    Feed({0x180 + 23, 0x100 + 79});
    mEdges.clear();
    Feed({0x1C0});
    EXPECT_EQ(Values(Replies()), (std::vector<uint32>{0x9B, 0x180, 0x1E0}));
}

TEST_F(XEP80Link, BurstAndPrinterModes) {
    std::vector<uint8> printed;
    mXep.SetOnPrinterOutput([&](uint8 c) { printed.push_back(c); });
    Feed({0x1D3});
    mEdges.clear();
    Feed({'K'});
    EXPECT_TRUE(mEdges.empty());
    EXPECT_EQ(mXep.GetVRAM()[0], 'K');
    Feed({0x1DD, 'P', 'Q'});
    EXPECT_EQ(printed, (std::vector<uint8>{'P', 'Q'}));
    EXPECT_EQ(mXep.GetVRAM()[1], 0x9B);
    EXPECT_EQ(mXep.GetLastChar(), 'K');
    // without a printer the bytes are dropped
    mXep.SetOnPrinterOutput(nullptr);
    Feed({'R'});
    EXPECT_EQ(mXep.GetVRAM()[1], 0x9B);
    Feed({0x1D2});
    EXPECT_FALSE(mXep.IsBurstMode());
    EXPECT_FALSE(mXep.IsPrinterMode());
}

// ---- commands -------------------------------------------------------------------------------

TEST(XEP80Commands, TableCoversTheKnownCodes) {
    const auto& t = QVXEP80Emulator::kCommands;
    for (size_t i = 1; i < std::size(t); ++i)
        EXPECT_LT(t[i - 1].mLast, t[i].mFirst) << i;
    const std::vector<std::pair<int, int>> unknown = {{0x9B, 0x9F}, {0xC8, 0xCA}, {0xCC, 0xCF}, {0xE0, 0xE0},
                                                      {0xE8, 0xEC}, {0xF8, 0xF8}, {0xFB, 0xFB}, {0xFD, 0xFF}};
    for (int code = 0; code < 256; ++code) {
        bool isUnknown = false;
        for (const auto& r : unknown)
            isUnknown |= code >= r.first && code <= r.second;
        EXPECT_EQ(QVXEP80Emulator::FindCommand((uint8)code) == nullptr, isUnknown) << std::hex << code;
    }
    struct Named {
        uint8 code;
        const char* name;
    };
    const Named names[] = {{0x00, "set hpos"},       {0x4F, "set hpos"},          {0x98, "set vpos"},
                           {0xC0, "read char and advance"}, {0xD5, "set int'l charset"}, {0xE4, "set extended byte"},
                           {0xF5, "set attribute latch"},  {0xFC, "set UART multiplex register"}};
    for (const auto& n : names)
        EXPECT_STREQ(QVXEP80Emulator::FindCommand(n.code)->mpName, n.name);
    for (uint8 code : {0xE1, 0xE6, 0xEE, 0xF0, 0xF2, 0xF9})
        EXPECT_EQ(QVXEP80Emulator::FindCommand(code)->mpName, nullptr) << std::hex << (int)code;
}

TEST_F(XEP80Link, UnknownCommandsChangeNothing) {
    Feed({'A', 0x1E4, 'B', 0x10A});
    std::vector<uint8> vram(mXep.GetVRAM(), mXep.GetVRAM() + QVXEP80Emulator::kVRAMSize);
    const uint32 frames = mXep.GetFrameChangeCount();
    for (uint32 code : {0x9B, 0x9F, 0xC8, 0xCA, 0xCC, 0xCF, 0xE0, 0xE8, 0xEC, 0xF8, 0xFB, 0xFD, 0xFF}) {
        mEdges.clear();
        Feed({0x100 | code});
        EXPECT_TRUE(mEdges.empty()) << std::hex << code;
    }
    EXPECT_EQ(std::vector<uint8>(mXep.GetVRAM(), mXep.GetVRAM() + QVXEP80Emulator::kVRAMSize), vram);
    EXPECT_EQ(mXep.GetFrameChangeCount(), frames);
    EXPECT_EQ(mXep.GetX(), 10);
    EXPECT_EQ(mXep.GetExtraByte(), 'A');
    EXPECT_EQ(mXep.GetLastChar(), 'B');
}

TEST_F(XEP80Link, MarginsAndInternalRAM) {
    Feed({0x1AF});
    EXPECT_EQ(mXep.GetRightMargin(), 0x4F);
    Feed({0x1B4});
    EXPECT_EQ(mXep.GetRightMargin(), 0x4F);
    Feed({0x1B2});
    EXPECT_EQ(mXep.GetRightMargin(), 0x2F);
    Feed({0x165, 0x172});
    EXPECT_EQ(mXep.GetLeftMargin(), 0x25);
    Feed({0x15A});
    EXPECT_EQ(mXep.GetX(), 0xA0);

    // write internal RAM: extra $58 is $18 after the mask, outside $20-$38
    std::vector<uint8> rows(mXep.GetRowPointers(), mXep.GetRowPointers() + 25);
    Feed({0x58, 0x1E4, 0x11, 0x1E5});
    EXPECT_EQ(std::vector<uint8>(mXep.GetRowPointers(), mXep.GetRowPointers() + 25), rows);
    EXPECT_EQ(mXep.GetExtraByte(), 0x11);
    // extra $63 is $23: row 3's pointer
    Feed({0x63, 0x1E4, 0x07, 0x1E5});
    EXPECT_EQ(mXep.GetRowPointers()[3], 0x07);
    EXPECT_EQ(mXep.GetExtraByte(), 0x07);
}

TEST_F(XEP80Link, CharacterSetsRewriteRowPointers) {
    Feed({0x63, 0x1E4, 0x87, 0x1E5, 0x14, 0x1E4, 0x12, 0x1F3});  // row 3 -> $87, srow $1214
    ASSERT_EQ(mXep.GetStatusRowAddr(), 0x1214);
    const struct {
        uint32 cmd;
        uint8 bits;
        bool internal;
    } cases[] = {{0x1D6, 0x40, true}, {0x1D5, 0x20, false}, {0x1D4, 0x00, false}};
    for (const auto& c : cases) {
        Feed({c.cmd});
        for (int i = 0; i < 25; ++i) {
            const uint8 base = i == 3 ? 0x87 : (uint8)i;
            EXPECT_EQ(mXep.GetRowPointers()[i], (uint8)((base & 0x9F) | c.bits)) << i;
        }
        EXPECT_EQ(mXep.GetStatusRowAddr(), (uint16)(((0x12 & 0x9F) | c.bits) << 8));
        EXPECT_EQ(mXep.IsInternalCharSet(), c.internal);
    }
}

TEST_F(XEP80Link, FillsAndMemoryAccess) {
    struct Case {
        std::vector<uint32> words;
        uint8 fill;
    };
    const Case cases[] = {{{0x31, 0x1C4}, 0x8C}, {{0x1C5}, 0x20}, {{0x1C6}, 0x9B}};
    for (const auto& c : cases) {
        for (size_t i = 0; i + 1 < c.words.size(); ++i)
            Feed({c.words[i]});
        const uint32 frames = mXep.GetFrameChangeCount() | 1;
        mEdges.clear();
        Feed({c.words.back()});
        EXPECT_EQ(Values(Replies()), std::vector<uint32>{0x01});
        EXPECT_EQ(std::vector<uint8>(mXep.GetVRAM(), mXep.GetVRAM() + QVXEP80Emulator::kVRAMSize),
                  std::vector<uint8>(QVXEP80Emulator::kVRAMSize, c.fill));
        EXPECT_EQ(mXep.GetFrameChangeCount(), frames);
    }
    // cursor address $3F05 masks to $1F05: the last character written there, then read back
    Feed({0x05, 0x1E4, 0x3F, 0x1E2, 0x1E3});
    EXPECT_EQ(mXep.GetCursorAddr(), 0x3F05);
    EXPECT_EQ(mXep.GetVRAM()[0x1F05], 0x3F);
    mEdges.clear();
    Feed({0x1C7});
    EXPECT_EQ(Values(Replies()), std::vector<uint32>{0x3F});
    // graphics mode: bytes reversed at the cursor address, which moves on; T register 3
    // graphics mode puts the cursor address at $4000; set it after
    Feed({0x199});
    EXPECT_EQ(mXep.GetCursorAddr(), 0x4000);
    Feed({0x00, 0x1E4, 0x1F, 0x1E2});
    Feed({0x01, 0xC0});
    EXPECT_EQ(mXep.GetVRAM()[0x1F00], 0x80);
    EXPECT_EQ(mXep.GetVRAM()[0x1F01], 0x03);
    EXPECT_EQ(mXep.GetCursorAddr(), 0x1F02);
    mEdges.clear();
    Feed({0x1CB});
    EXPECT_EQ(Values(Replies()), std::vector<uint32>{0x03});
}

TEST_F(XEP80Link, AddressesLatchesAndFlags) {
    Feed({0x34, 0x1E4, 0x12});
    struct Case {
        uint32 cmd;
        uint16 (QVXEP80Emulator::*get)() const;
    };
    for (const Case& c : {Case{0x1E7, &QVXEP80Emulator::GetHomeAddr}, Case{0x1EF, &QVXEP80Emulator::GetBeginAddr},
                          Case{0x1F1, &QVXEP80Emulator::GetEndAddr}, Case{0x1F3, &QVXEP80Emulator::GetStatusRowAddr}}) {
        Feed({c.cmd});
        EXPECT_EQ((mXep.*c.get)(), 0x1234) << std::hex << c.cmd;
    }
    Feed({0x1F4});
    EXPECT_EQ(mXep.GetAttrLatch(0), 0x12);
    EXPECT_EQ(mXep.GetAttrLatch(1), 0xFF);
    Feed({0x1F5});
    EXPECT_EQ(mXep.GetAttrLatch(1), 0x12);
    // TCP: set to 11, three writes land in 11, 12 and (ignored) 13
    Feed({0x1B, 0x1F6, 0x44, 0x1F7, 0x1F7, 0x1F7});
    EXPECT_EQ(mXep.GetTCP(), 14);
    EXPECT_EQ(mXep.GetTimingChain()[11], 0x44);
    EXPECT_EQ(mXep.GetTimingChain()[12], 0x44);
    // cursor commands and reverse video
    Feed({0x1DA});
    EXPECT_TRUE(mXep.IsCursorEnabled() && mXep.IsCursorBlink());
    Feed({0x1D8});
    EXPECT_FALSE(mXep.IsCursorEnabled() || mXep.IsCursorBlink());
    Feed({0x1D9});
    EXPECT_TRUE(mXep.IsCursorEnabled() && !mXep.IsCursorBlink());
    Feed({0x1DF});
    EXPECT_TRUE(mXep.IsReverseVideo());
    Feed({0x1DE});
    EXPECT_FALSE(mXep.IsReverseVideo());
    // scroll window from the cursor column
    Feed({0x130, 0x1DC});
    EXPECT_EQ(mXep.GetScrollX(), 0x30);
}

TEST_F(XEP80Link, ClearingRunsIntoTheNextRow) {
    Feed({0x1C5, 0x108, 0x15C, 0x1DC, 0x7D});
    ASSERT_EQ(mXep.GetScrollX(), 200);
    const uint8* v = mXep.GetVRAM();
    EXPECT_EQ(v[199], 0x20);
    EXPECT_EQ(v[200], 0x9B);
    EXPECT_EQ(v[256 + 23], 0x9B);  // row 0's 80 bytes end 24 bytes into row 1
    EXPECT_EQ(v[256 + 24], 0x20);
    EXPECT_EQ(v[24 * 256 + 23], 0x9B);  // from row 23
    EXPECT_EQ(v[24 * 256 + 200], 0x20);  // the status row itself is not cleared
}

TEST_F(XEP80Link, DeleteLineWithoutALineEndClearsToTheBottom) {
    Feed({0x1C5, 0x194, 0x9C});
    const uint8* v = mXep.GetVRAM();
    for (int row = 19; row <= 24; ++row) {
        const uint8 expected = row >= 20 && row <= 23 ? 0x9B : 0x20;
        for (int col : {0, 40, 79})
            EXPECT_EQ(v[mXep.GetRowPointers()[row] * 256 + col], expected) << row << " " << col;
    }
}

TEST_F(XEP80Link, MoveToLogicalStart) {
    // rows 2-4 form one logical line: 80 characters on row 2 and 3 run on
    Feed({0x182});
    for (int i = 0; i < 160; ++i)
        Feed({(uint32)('a' + i % 26)});
    Feed({'z'});
    ASSERT_EQ(mXep.GetY(), 4);
    Feed({0x105, 0x1DB});
    EXPECT_EQ(mXep.GetY(), 2);
    EXPECT_EQ(mXep.GetX(), 5);
}

// ---- logging --------------------------------------------------------------------------------

std::string g_logText;

void CaptureLog(QVLogChannel* ch, const char* text) { g_logText += std::string(ch->mpName) + ": " + text; }
void CaptureLogV(QVLogChannel* ch, const char* format, va_list args) {
    char buf[256];
    vsnprintf(buf, sizeof buf, format, args);
    CaptureLog(ch, buf);
}

TEST_F(XEP80Link, LogChannels) {
    g_logText.clear();
    QVLogSetWriteCallbacks(&CaptureLog, &CaptureLogV);
    g_QVLCXEPData.mbEnabled = g_QVLCXEPCmd.mbEnabled = true;
    Feed({'A', 0x01, 0x1E1, 0x19B, 0x190, 0x02, 0x1FC});
    g_QVLCXEPData.mbEnabled = g_QVLCXEPCmd.mbEnabled = false;
    QVLogSetWriteCallbacks(nullptr, nullptr);
    EXPECT_EQ(g_logText,
              "XEPDATA: (  0, 0) Received byte 041 ('A')\n"
              "XEPDATA: Sending byte 181\n"
              "XEPDATA: Sending byte 1e0\n"
              "XEPDATA: (  1, 0) Received byte 001\n"
              "XEPDATA: Sending byte 102\n"
              "XEPDATA: (  2, 0) Received byte 1E1 (?)\n"
              "XEPCMD: (    2, 0) Received command $E1 (?)\n"
              "XEPDATA: (  2, 0) Received byte 19B\n"
              "XEPCMD: Received unknown command $9B\n"
              "XEPDATA: (  2, 0) Received byte 190 (set vpos)\n"
              "XEPCMD: (    2, 0) Received command $90 (set vpos)\n"
              "XEPDATA: (  2,16) Received byte 002\n"
              "XEPDATA: Sending byte 103\n"
              "XEPDATA: (  3,16) Received byte 1FC (set UART multiplex register)\n"
              "XEPCMD: (    3,16) Received command $FC (set UART multiplex register)\n"
              "XEPCMD: Baud rate now set to 115 cycles/bit receive, 229.1 cycles/bit transmit\n");
}

// ---- scripts against the model ---------------------------------------------------------------

std::vector<std::vector<uint32>> Scripts() {
    std::vector<std::vector<uint32>> out;
    auto text = [](std::vector<uint32>& v, const char* s) {
        for (; *s; ++s)
            v.push_back((uint8)*s);
    };
    std::vector<uint32> v;
    // lines, a wrap, cursor moves, tab marks
    text(v, "Hello");
    v.push_back(0x9B);
    for (int i = 0; i < 83; ++i)
        v.push_back((uint32)('0' + i % 10));
    v.insert(v.end(), {0x1C, 0x1C, 0x1C, 0x1E, 0x1D, 0x1F, 0x1F, 0x9E, 0x1F, 0x9F, 0x100, 0x1E, 'e', 0x1C, 'u'});
    out.push_back(v);
    // scrolling from row 23, the status row, escape and list mode ($1D and $7D shown, $9B ends)
    v = {'r', 'o', 'w', 0x197, 'a', 0x9B, 'b', 0x9B, 'c', 0x1B, 0x7D, 0x1B, 0x1C, 0x1D1, 0x1D, 0x7D, 0x9B, 0x1D0, 0x198, 'S', 0x9B, 0x1C};
    out.push_back(v);
    v = {0x198, 't', 0x7D, 'd'};
    out.push_back(v);
    // margins and a logical line opened row by row
    v = {0x165, 0x1A9, 0x185, 0x105};
    for (int i = 0; i < 90; ++i)
        v.push_back((uint32)('A' + i % 26));
    v.insert(v.end(), {0x1DB, 0x1C1, 0x1C0, 0x1C0, 0x1AF, 0x1B4, 0x1B2, 0x1C1});
    out.push_back(v);
    // internal RAM, character sets, fills, memory access, graphics
    v = {0x58, 0x1E4, 0x11, 0x1E5, 0x64, 0x1E4, 0x02, 0x1E5, 'q', 0x1D6, 0x1D5, 0x33, 0x1E4, 0x07, 0x1F3, 0x1D4,
         0x1C7, 0x22, 0x1E4, 0x05, 0x1E2, 0x1E3, 0x1C7, 0x1CB, 0x31, 0x1C4, 0x1C5, 'w', 0x1C6, 0x00, 0x1E4, 0x1F,
         0x1E2, 0x199, 0x01, 0x81, 0xF0, 0x1CB, 0x1D3, 0x55, 0x1D2, 0x66, 0x1C2, 'z'};
    out.push_back(v);
    // editing: delete and insert characters, backspace across a continued line, tabs
    v = {};
    text(v, "abcdefgh");
    v.insert(v.end(), {0x1E, 0x1E, 0x1E, 0xFE, 0xFF, 0x7E, 0x9B});
    for (int i = 0; i < 100; ++i)
        v.push_back((uint32)('a' + i % 26));
    v.insert(v.end(), {0x100, 0x7E, 0x7E, 0x9B, 0x9B, 0x7F, 0x7F, 0x7F, 'T'});
    for (int i = 0; i < 12; ++i)
        v.push_back(0x7F);
    v.insert(v.end(), {'U', 0x9B, 0x7E, 0x1D, 0x7E});
    out.push_back(v);
    // delete line on a logical line of three rows, insert line, delete line to the bottom
    v = {0x185};
    for (int i = 0; i < 200; ++i)
        v.push_back((uint32)('A' + i % 26));
    v.push_back(0x9B);
    text(v, "row8");
    v.push_back(0x9B);
    text(v, "row9");
    v.insert(v.end(), {0x185, 0x9C, 0x18A, 0x9D, 'i', 0x194});
    for (int i = 0; i < 250; ++i)
        v.push_back((uint32)('0' + i % 10));
    v.insert(v.end(), {0x4F, 0x1E4, 0x17, 0x1E2, 0x1E3, 0x195, 0x9C, 0x197, 0x9D, 0x198, 0x9C, 0x9D, 0xFE, 0xFF});
    out.push_back(v);
    // insert character on a full row whose line ends there, then in a continued line; the
    // right margin moved in; delete character carrying bytes up
    v = {0x183};
    for (int i = 0; i < 79; ++i)
        v.push_back((uint32)('a' + i % 26));
    v.insert(v.end(), {0x100, 0xFF, 0xFF, 0x110, 0xFE, 0x186});
    for (int i = 0; i < 170; ++i)
        v.push_back((uint32)('k' + i % 10));
    v.insert(v.end(), {0x186, 0x105, 0xFF, 0xFE, 0xFE, 0x1A9, 0x197});
    for (int i = 0; i < 45; ++i)
        v.push_back((uint32)('m' + i % 5));
    v.insert(v.end(), {0x196, 0x101, 0xFF, 0xFF, 0x1C0, 0x1D1, 0x7E, 0x7F, 0x9C, 0x1D0, 0x15F, 0xFE, 0xFF, 0x7F});
    out.push_back(v);
    // clearing with the scroll window at 200, row 23 on VRAM row 31 (wrapping to address 0)
    out.push_back({0x1C5, 0x108, 0x15C, 0x1DC, 0x77, 0x1E4, 0x1F, 0x1E5, 0x7D, 'c'});
    // unknown commands between the others
    v = {'k', 0x19B, 0x19F, 0x1C8, 0x1CC, 0x1E0, 0x1E8, 0x1EC, 0x1F8, 0x1FB, 0x1FD, 0x1FF, 'm'};
    out.push_back(v);
    return out;
}

TEST_F(XEP80Link, ScriptsMatchTheModel) {
    const auto scripts = Scripts();
    std::istringstream model(QVTestRunXEP80Model(scripts));
    for (size_t n = 0; n < scripts.size(); ++n) {
        mXep.ColdReset();
        WaitIdle();
        mEdges.clear();
        for (uint32 w : scripts[n]) {
            Send(w);
            WaitIdle();
        }
        std::string replies, state, vram;
        ASSERT_TRUE(std::getline(model, replies) && std::getline(model, state) && std::getline(model, vram));
        EXPECT_EQ(QVTestXEP80Replies(Values(Replies())), replies) << "script " << n;
        EXPECT_EQ(QVTestXEP80State(mXep), state) << "script " << n;
        const std::string got = QVTestXEP80VRAM(mXep);
        EXPECT_TRUE(got == vram) << "script " << n << ": video memory differs";
        for (size_t i = 2; got != vram && i < got.size() && i < vram.size(); i += 2)
            if (got.compare(i, 2, vram, i, 2)) {
                ADD_FAILURE() << "first difference at $" << std::hex << (i - 2) / 2;
                break;
            }
    }
}

}  // namespace xep80_link_test
