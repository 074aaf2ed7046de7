// The CRT controller: register file, scan rates, vertical blank, transparent access and cursor
// against an independent model (crtc_model.py) over fixed and random register sets; the change
// flags, the blink and the update address on their own.
#include <devices/drives/chips/crtc6845.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace crtc6845_test {

// Programs a CRTC emulator through register writes and compares what it then reports with expected
// values. LoadModel runs a script and turns each output line into one ModelCase, which the first
// test replays register by register and query by query. The other tests work from tables or
// hand-computed numbers and build their own emulator, so no state passes between tests. In each
// test Init comes before the writes, and a change flag is read once to drain it before a later
// read can prove anything.
constexpr float kClockHz = 2000000.0f;

// One line of the script's output. mWritten is the input to the emulator; the fields after it are
// expected results.
struct ModelCase {
    uint32 mModel = 0;
    uint8 mWritten[32] = {};
    uint8 mRead[32] = {};
    double mHorizontal = 0, mVertical = 0;
    uint32 mMask = 0, mRow = 0, mColumn = 0;
    // mVBlank is a flag held as an integer, since it is parsed from the same number stream; the
    // test compares it against zero.
    struct Time {
        uint64 mT, mVBlank, mLatch;
    };
    std::vector<Time> mTimes;
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a void function. After a
// failure the cases parsed so far are still returned.
std::vector<ModelCase> LoadModel() {
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/crtc_model.py 200", &out), 0)
        << out;
    std::vector<ModelCase> cases;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        ModelCase c;
        uint32 v = 0, n = 0;
        in >> c.mModel;
        // Goes through a uint32 because extracting into a uint8 reads a single character: "99"
        // would give the code of '9', not 99.
        for (uint8& w : c.mWritten)
            in >> v, w = (uint8)v;
        for (uint8& r : c.mRead)
            in >> v, r = (uint8)v;
        in >> c.mHorizontal >> c.mVertical >> c.mMask >> c.mRow >> c.mColumn >> n;
        // n starts at 0 and stays 0 if the line ends early, so a short line adds no times and is
        // reported by the fail check below.
        for (uint32 i = 0; i < n; ++i) {
            ModelCase::Time t{};
            in >> t.mT >> t.mVBlank >> t.mLatch;
            c.mTimes.push_back(t);
        }
        // Tests fail() and not good(), because reading the last number up to the end of the line
        // sets the end-of-file bit on a valid line too.
        EXPECT_FALSE(in.fail()) << line;
        cases.push_back(c);
    }
    // Without this count, empty or truncated output would let the model test pass having compared
    // little or nothing.
    EXPECT_EQ(cases.size(), 203u);
    return cases;
}

TEST(CRTC6845, MatchesTheIndependentModel) {
    for (const ModelCase& c : LoadModel()) {
        SCOPED_TRACE(testing::Message() << "model " << c.mModel << " R0 " << int(c.mWritten[0]) << " R1 "
                                        << int(c.mWritten[1]) << " R4 " << int(c.mWritten[4]));
        QVCRTCEmulator crtc;
        crtc.Init(c.mModel, kClockHz);
        for (uint8 r = 0; r < 32; ++r)
            crtc.WriteByte(r, c.mWritten[r]);
        for (uint8 r = 0; r < 32; ++r) {
            EXPECT_EQ(crtc.ReadByte(r), c.mRead[r]) << "R" << int(r);
            // Only the low five address bits select a register. The multiple of 32 varies with r:
            // R0 is read at 32, R6 at 230 and R27 at 251, the highest, which still fits a uint8.
            EXPECT_EQ(crtc.ReadByte((uint8)(r + 32 * (1 + r % 7))), c.mRead[r]) << "R" << int(r) << " aliased";
            EXPECT_EQ(crtc.DebugReadByte(r), c.mRead[r]) << "R" << int(r);
        }

        const QVCRTCEmulator::ScanRates rates = crtc.GetScanRates();
        // The tolerance is one part in a million of the expected rate, so an expected rate of 0
        // must be matched exactly.
        EXPECT_NEAR(rates.mHorizontalHz, c.mHorizontal, c.mHorizontal * 1e-6);
        EXPECT_NEAR(rates.mVerticalHz, c.mVertical, c.mVertical * 1e-6);

        const QVCRTCEmulator::DisplayInfo info = crtc.GetDisplayInfo();
        // Built from mRead, not mWritten, so bits that a register does not keep are left out of
        // the expected address as well.
        EXPECT_EQ(info.mStartAddr, (uint32)(c.mRead[12] << 8 | c.mRead[13]));
        EXPECT_EQ(info.mRows, c.mRead[6]);
        // R9 holds the number of the last line, counted from 0: a value of 7 means 8 lines per
        // row.
        EXPECT_EQ(info.mLinesPerRow, (uint32)c.mRead[9] + 1);
        EXPECT_EQ(info.mColumns, c.mRead[1]);

        const QVCRTCEmulator::CursorInfo cursor = crtc.GetCursorInfo();
        EXPECT_EQ(cursor.mLineMask, c.mMask);
        EXPECT_EQ(cursor.mRow, c.mRow);
        EXPECT_EQ(cursor.mColumn, c.mColumn);

        EXPECT_EQ(crtc.GetTranspAccessAddr(), (uint32)(c.mRead[18] << 8 | c.mRead[19]));

        for (const ModelCase::Time& t : c.mTimes) {
            EXPECT_EQ(crtc.IsInVBLANK(t.mT), t.mVBlank != 0) << "t " << t.mT;
            EXPECT_EQ(crtc.AccessTranspLatch(t.mT), t.mLatch) << "t " << t.mT;
        }
    }
}

// Which writes raise which flag, from a programmed state with both flags cleared. Values differ
// from the stored ones unless the row says otherwise.
TEST(CRTC6845, ChangeFlagsFollowTheRegisterWritten) {
    struct Row {
        uint8 mCursorMode;  // R10 bits 6-5 before the write
        uint8 mReg, mValue;
        bool mTiming, mImage;
    };
    const Row rows[] = {
        {0x00, 0, 100, true, false},   {0x00, 4, 30, true, false},    {0x00, 8, 0x03, true, false},
        {0x00, 9, 9, true, false},     {0x00, 12, 0x01, false, true}, {0x00, 13, 0x50, false, true},
        {0x00, 10, 0x46, false, true},  // cursor on, new first line
        {0x20, 10, 0x26, false, false},  // off and stays off
        {0x20, 10, 0x06, false, true},   // off to steady
        {0x00, 10, 0x27, false, true},   // steady to off
        {0x00, 11, 3, false, true},    {0x00, 14, 0x02, false, true}, {0x00, 15, 0x10, false, true},
        {0x20, 11, 3, false, false},   {0x20, 14, 0x02, false, false}, {0x20, 15, 0x10, false, false},
        {0x40, 15, 0x10, false, true},  // blinking counts as on
        {0x00, 16, 0x12, false, false}, {0x00, 18, 0x12, false, false}, {0x00, 19, 0x34, false, false},
        {0x00, 25, 0xFF, false, false}, {0x00, 31, 0xFF, false, false},
        {0x00, 1, 80, false, false},    // the value already stored
        {0x00, 13, 0x00, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "R" << int(row.mReg) << " = " << int(row.mValue) << " cursor mode $"
                                        << std::hex << int(row.mCursorMode));
        QVCRTCEmulator crtc;
        crtc.Init(1, kClockHz);
        const uint8 setup[16] = {99, 80, 82, 15, 25, 6, 24, 25, 0, 7, 0x05, 7, 0, 0, 0, 0};
        for (uint8 r = 0; r < 16; ++r)
            crtc.WriteByte(r, setup[r]);
        // Rewrites R10 with the row's cursor mode but the same first line, 5, so a row that writes
        // R10 starts from a known mode and line.
        crtc.WriteByte(10, (uint8)(row.mCursorMode | 0x05));
        // The first pair drains the flags raised by the setup; the second pair proves that
        // checking a flag clears it. Otherwise the setup writes would show up in the row's result.
        EXPECT_TRUE(crtc.CheckTimingChanged());
        EXPECT_TRUE(crtc.CheckImageInvalidated());
        EXPECT_FALSE(crtc.CheckTimingChanged());
        EXPECT_FALSE(crtc.CheckImageInvalidated());

        crtc.WriteByte(row.mReg, row.mValue);
        EXPECT_EQ(crtc.CheckTimingChanged(), row.mTiming);
        EXPECT_EQ(crtc.CheckImageInvalidated(), row.mImage);
    }

    QVCRTCEmulator crtc;
    crtc.Init(0, kClockHz);
    crtc.CheckTimingChanged();
    crtc.CheckImageInvalidated();
    crtc.WriteByte(1, 80);
    crtc.Reset();
    EXPECT_EQ(crtc.ReadByte(1), 0);
    EXPECT_TRUE(crtc.CheckTimingChanged());
    EXPECT_TRUE(crtc.CheckImageInvalidated());
}

// 50 Hz fields: the cursor mask follows the blink
// period, and each blink step invalidates the image.
TEST(CRTC6845, CursorBlinksAtTheFieldRate) {
    for (const uint8 mode : {0x40, 0x60}) {
        SCOPED_TRACE(testing::Message() << "R10 mode $" << std::hex << int(mode));
        QVCRTCEmulator crtc;
        crtc.Init(0, kClockHz);
        // 2 MHz / 100 = 20 kHz lines, 20000 / (40 * 10) = 50 Hz fields.
        const uint8 setup[16] = {99, 80, 82, 15, 39, 0, 24, 30, 0, 9, (uint8)(mode | 8), 9, 0, 0, 0, 0};
        for (uint8 r = 0; r < 16; ++r)
            crtc.WriteByte(r, setup[r]);
        // An ASSERT, because the loop below counts fields by taking 0.01 s as half of one; at
        // another rate its expectations mean nothing.
        ASSERT_NEAR(crtc.GetScanRates().mVerticalHz, 50.0f, 1e-3f);
        // Drops the flag raised by the setup writes, which would otherwise be counted as a blink
        // step.
        crtc.CheckImageInvalidated();
        // Fields in one on or off phase: 8 for mode $40, 16 for mode $60.
        const uint32 half = mode == 0x40 ? 8 : 16;
        EXPECT_EQ(crtc.GetCursorInfo().mLineMask, 0x300u);

        // Half a field at a time: the mask changes only at the half-period boundaries.
        uint32 changes = 0;
        // Four phases at two steps a field, plus one step to get clear of the last boundary. With
        // half = 8 that is 65 steps, with boundaries at steps 16, 32, 48 and 64.
        for (uint32 step = 1; step <= 4 * half * 2 + 1; ++step) {
            crtc.Advance(0.01f);
            const uint32 field = (step - 1) / 2;  // whole fields passed, from the midpoint
            const bool on = (field / half) % 2 == 0;
            const uint32 mask = crtc.GetCursorInfo().mLineMask;
            // Odd steps fall mid-field: step 15 is 7.5 fields in, still on, and step 17 is 8.5
            // fields in, off. Even steps land on a field edge, where float rounding could put the
            // mask on either side, so they are not compared.
            if (step % 2 == 1) {
                EXPECT_EQ(mask, on ? 0x300u : 0u) << "step " << step;
            }
            if (crtc.CheckImageInvalidated())
                ++changes;
        }
        EXPECT_EQ(changes, 4u);
    }

    // Steady and off cursors, and a first line past the last wrapping round the row.
    QVCRTCEmulator crtc;
    crtc.Init(0, kClockHz);
    crtc.WriteByte(9, 7);
    crtc.WriteByte(10, 0x06);
    crtc.WriteByte(11, 1);
    EXPECT_EQ(crtc.GetCursorInfo().mLineMask, 0xC3u);
    crtc.Advance(10.0f);
    EXPECT_EQ(crtc.GetCursorInfo().mLineMask, 0xC3u);
    crtc.WriteByte(10, 0x26);
    EXPECT_EQ(crtc.GetCursorInfo().mLineMask, 0u);
}

TEST(CRTC6845, UpdateAddressWrapsAt14Bits) {
    QVCRTCEmulator crtc;
    crtc.Init(1, kClockHz);
    crtc.WriteByte(18, 0xFF);
    crtc.WriteByte(19, 0xFE);
    // R18 keeps six bits, so $FF counts as $3F and the address is $3FFE, two increments short of
    // the wrap.
    EXPECT_EQ(crtc.GetTranspAccessAddr(), 0x3FFEu);
    crtc.IncrementTranspAccessAddr();
    EXPECT_EQ(crtc.GetTranspAccessAddr(), 0x3FFFu);
    crtc.IncrementTranspAccessAddr();
    EXPECT_EQ(crtc.GetTranspAccessAddr(), 0u);
    EXPECT_EQ(crtc.ReadByte(18), 0);
    EXPECT_EQ(crtc.ReadByte(19), 0);
    // R18 is 0 here, so the address is $00FF and the increment must carry from R19 into R18.
    crtc.WriteByte(19, 0xFF);
    crtc.IncrementTranspAccessAddr();
    EXPECT_EQ(crtc.ReadByte(18), 0x01);
    EXPECT_EQ(crtc.ReadByte(19), 0x00);

    // Model 0 has no update address registers.
    crtc.Init(0, kClockHz);
    crtc.WriteByte(18, 0x12);
    crtc.WriteByte(19, 0x34);
    EXPECT_EQ(crtc.GetTranspAccessAddr(), 0u);
}

}  // namespace crtc6845_test
