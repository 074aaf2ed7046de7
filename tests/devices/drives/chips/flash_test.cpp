// The flash chip against its data sheets, one row per type: identification codes, program
// (old AND data), sector and chip erase by the sector map, the busy status bits and the end of
// each operation at the typical time on the NTSC machine clock (within one cycle); then the
// command engine's edges: broken sequences, address masks, the erase window, the cold reset,
// the region bound and the S29GL write buffer.
#include <gtest/gtest.h>

#include <devices/drives/chips/flash.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace flash_test {

// NTSC machine clock: 3,579,545 / 2 cycles per second.
constexpr double kClockHz = 3579545.0 / 2.0;

// Rounds to the nearest cycle, since one cycle lasts about 0.56 µs: 14 µs is 25.06 cycles and
// gives 25, while 7 µs is 12.53 and gives 13. The longest time in the table, 512 s, gives
// 916,363,520, which still fits 32 bits.
uint32 TicksFor(double microseconds) {
    return (uint32)std::llround(microseconds * kClockHz / 1e6);
}

// Joins a chip, its backing memory and a scheduler. Time moves only through Run and RunUntilIdle,
// so reads and writes between them cost no ticks, and the tests can count exact cycles from the
// write that starts an operation.
struct FlashBench {
    // Memory starts at 0xFF, the erased state, so a program shows as cleared bits. Tests that
    // leave regionSize at 0 pass a buffer as large as the whole part.
    explicit FlashBench(QVFlashType type, uint32 memorySize, uint32 regionSize = 0) : mMemory(memorySize, 0xFF) {
        mScheduler.SetRate(3579545, 2);
        // The chip gets raw pointers to the bench's buffer and scheduler, so mMemory must not be
        // resized afterwards.
        mFlash.Init(mMemory.data(), type, &mScheduler, regionSize);
    }

    // Runs the scheduler the way a machine's runner does, jumping straight to each event.
    void Run(uint64 ticks) {
        while (ticks) {
            // Capping the step at the next event makes the countdown land exactly on zero instead
            // of passing it. Even an erase of many seconds therefore takes few loop turns.
            const uint32 step = (uint32)std::min<uint64>(ticks, mScheduler.GetTicksToNextEvent());
            // The countdown is negative and climbs towards zero, where the event is due; hence the
            // addition.
            mScheduler.mCountdown += (sint32)step;
            ticks -= step;
            if (mScheduler.mCountdown == 0)
                mScheduler.ProcessNextEvent();
        }
    }

    // Runs until the chip leaves its operation; fails past limit ticks.
    uint64 RunUntilIdle(uint64 limit) {
        uint64 ran = 0;
        while (mFlash.IsBusy() && ran <= limit) {
            // At least one tick per turn keeps the loop moving towards its limit. Steps reach to
            // the next event, so the returned count can be larger than limit.
            const uint32 step = std::max<uint32>(1, mScheduler.GetTicksToNextEvent());
            Run(step);
            ran += step;
        }
        return ran;
    }

    // Drops ReadByte's result, which is true for plain array data and false for status,
    // identification or a read inside a sequence. It is still a real read: during an operation
    // each call flips the toggle bits.
    uint8 Read(uint32 offset) {
        uint8 v = 0;
        mFlash.ReadByte(offset, v);
        return v;
    }

    void Write(uint32 offset, uint8 value) { mFlash.WriteByte(offset, value); }

    // The two unlock cycles and the command cycle. The last address is separate because a sector
    // erase sends its command to the sector, while the other commands go to the first unlock
    // address.
    void Command(uint32 a1, uint32 a2, uint8 command, uint32 at) {
        Write(a1, 0xAA);
        Write(a2, 0x55);
        Write(at, command);
    }

    QVScheduler mScheduler;
    std::vector<uint8> mMemory;
    QVFlashEmulator mFlash;
};

// Data sheet values, written out apart from the chip table.
struct ChipCase {
    QVFlashType mType;
    // Size of the real part, which GetSize must report even when the bench binds a smaller region.
    uint32 mSize;
    uint32 mSectorSize;
    uint32 mUnlock1, mUnlock2;      // the addresses software writes
    uint32 mMaker, mDevice;
    bool mAmdStatus;                // erase window with DQ3, DQ2 toggle
    bool mByteMode;                 // S29GL in byte mode: IDs at 0, 2, 1C, 1E
    uint32 mDevice2, mDevice3;
    // Typical times in microseconds: one byte, one sector, the whole part. The sector time leaves
    // out the 50 µs erase window.
    double mProgramUs, mSectorUs, mChipUs;
};

constexpr uint32 kKB = 1024;
constexpr uint32 kMB = 1024 * 1024;

// Each row runs through every FlashChip test, so a new type gets its coverage by adding a row
// here.
const ChipCase kChipCases[] = {
    {QVFlashType::Am29F010, 128 * kKB, 16 * kKB, 0x5555, 0x2AAA, 0x01, 0x20, true, false, 0, 0, 14, 1e6, 8e6},
    {QVFlashType::Am29F040B_128K, 128 * kKB, 64 * kKB, 0x555, 0x2AA, 0x01, 0xA4, true, false, 0, 0, 7, 1e6, 8e6},
    {QVFlashType::Am29F040B_256K, 256 * kKB, 64 * kKB, 0x555, 0x2AA, 0x01, 0xA4, true, false, 0, 0, 7, 1e6, 8e6},
    {QVFlashType::A29040, 512 * kKB, 64 * kKB, 0x555, 0x2AA, 0x37, 0x86, true, false, 0, 0, 7, 1e6, 8e6},
    {QVFlashType::Am29F040B, 512 * kKB, 64 * kKB, 0x555, 0x2AA, 0x01, 0xA4, true, false, 0, 0, 7, 1e6, 8e6},
    {QVFlashType::Am29F032B, 4 * kMB, 64 * kKB, 0x555, 0x2AA, 0x01, 0x41, true, false, 0, 0, 7, 1e6, 64e6},
    {QVFlashType::SST39SF010A, 128 * kKB, 4 * kKB, 0x5555, 0x2AAA, 0xBF, 0xB5, false, false, 0, 0, 14, 18e3, 70e3},
    {QVFlashType::SST39SF020A, 256 * kKB, 4 * kKB, 0x5555, 0x2AAA, 0xBF, 0xB6, false, false, 0, 0, 14, 18e3, 70e3},
    {QVFlashType::SST39SF040, 512 * kKB, 4 * kKB, 0x5555, 0x2AAA, 0xBF, 0xB7, false, false, 0, 0, 14, 18e3, 70e3},
    {QVFlashType::S29GL01GP, 128 * kMB, 128 * kKB, 0xAAA, 0x555, 0x01, 0x7E, true, true, 0x28, 0x01, 60, 0.5e6, 512e6},
    {QVFlashType::S29GL512P, 64 * kMB, 128 * kKB, 0xAAA, 0x555, 0x01, 0x7E, true, true, 0x23, 0x01, 60, 0.5e6, 256e6},
    {QVFlashType::S29GL256P, 32 * kMB, 128 * kKB, 0xAAA, 0x555, 0x01, 0x7E, true, true, 0x22, 0x01, 60, 0.5e6, 128e6},
    {QVFlashType::BM29F040, 512 * kKB, 64 * kKB, 0x5555, 0x2AAA, 0xAD, 0x40, true, false, 0, 0, 7, 1e6, 8e6},
    {QVFlashType::M29F010B, 128 * kKB, 16 * kKB, 0x555, 0x2AA, 0x20, 0x20, true, false, 0, 0, 8, 1e6, 2.5e6},
    {QVFlashType::HY29F040A, 512 * kKB, 64 * kKB, 0x555, 0x2AA, 0xAD, 0xA4, true, false, 0, 0, 7, 1e6, 8e6},
    {QVFlashType::S29GL064N, 8 * kMB, 64 * kKB, 0xAAA, 0x555, 0x01, 0x7E, true, true, 0x0C, 0x01, 60, 0.5e6, 64e6},
    {QVFlashType::MX29F040_128K, 128 * kKB, 64 * kKB, 0x555, 0x2AA, 0xC2, 0xA4, true, false, 0, 0, 7, 1e6, 8e6},
    {QVFlashType::MX29F040_256K, 256 * kKB, 64 * kKB, 0x555, 0x2AA, 0xC2, 0xA4, true, false, 0, 0, 7, 1e6, 8e6},
    {QVFlashType::MX29F040, 512 * kKB, 64 * kKB, 0x555, 0x2AA, 0xC2, 0xA4, true, false, 0, 0, 7, 1e6, 8e6},
};

// Large parts are bound to their first megabyte: the region bound keeps the rest untouched.
uint32 BenchBytes(const ChipCase& c) {
    // Used both as buffer size and as region bound, so the two agree: the 128 MB part gets 1 MB, a
    // 128 KB part keeps its 128 KB.
    return std::min(c.mSize, 1 * kMB);
}

// The operation ends at its typical time rounded to the cycle, measured from the starting
// write: busy one cycle before, done on the cycle.
void ExpectEndsAt(FlashBench& b, uint32 expected, const char* what) {
    SCOPED_TRACE(what);
    // Keeps expected - 1 from wrapping around at zero and makes sure at least one cycle is run
    // before the busy check.
    ASSERT_GE(expected, 2u);
    b.Run(expected - 1);
    EXPECT_TRUE(b.mFlash.IsBusy());
    b.Run(1);
    EXPECT_FALSE(b.mFlash.IsBusy());
    EXPECT_TRUE(b.mFlash.IsInReadArray());
}

// Holds no state; each test builds its own bench from the row, so no command state carries over
// between tests.
class FlashChip : public testing::TestWithParam<ChipCase> {};

TEST_P(FlashChip, AutoselectShowsTheIdentificationUntilReset) {
    const ChipCase& c = GetParam();
    FlashBench b(c.mType, BenchBytes(c), BenchBytes(c));
    EXPECT_EQ(b.mFlash.GetSize(), c.mSize);
    // 0x12 is neither a maker code in the table nor the 0xFF fill, so reading it back proves that
    // the array is visible again.
    b.mMemory[0] = 0x12;

    b.Command(c.mUnlock1, c.mUnlock2, 0x90, c.mUnlock1);
    uint8 v = 0;
    EXPECT_FALSE(b.mFlash.ReadByte(0, v));
    EXPECT_EQ(v, c.mMaker);
    // In byte mode the identification words lie two bytes apart, so word 1 is read at offset 2.
    const uint32 step = c.mByteMode ? 2 : 1;
    EXPECT_EQ(b.Read(1 * step), c.mDevice);
    EXPECT_EQ(b.Read(2 * step + c.mSectorSize), 0x00);  // sector not protected
    if (c.mByteMode) {
        EXPECT_EQ(b.Read(0x1C), c.mDevice2);
        EXPECT_EQ(b.Read(0x1E), c.mDevice3);
    }
    EXPECT_EQ(b.Read(c.mSectorSize + step), c.mDevice) << "upper address bits are don't-care";
    // A debug read must show the same identification as a normal read, and likewise report that
    // this is not array data.
    EXPECT_FALSE(b.mFlash.DebugReadByte(0, v));
    EXPECT_EQ(v, c.mMaker);

    // The short reset needs no unlock cycles and works at an arbitrary address. WriteByte returns
    // true because the write changed the chip's state.
    EXPECT_TRUE(b.mFlash.WriteByte(0x1234, 0xF0));
    EXPECT_TRUE(b.mFlash.ReadByte(0, v));
    EXPECT_EQ(v, 0x12);

    // The three-cycle exit works as well.
    b.Command(c.mUnlock1, c.mUnlock2, 0x90, c.mUnlock1);
    b.Command(c.mUnlock1, c.mUnlock2, 0xF0, c.mUnlock1);
    EXPECT_TRUE(b.mFlash.ReadByte(0, v));
    EXPECT_EQ(v, 0x12);
}

TEST_P(FlashChip, ProgramAndsTheDataAndPollsUntilTheTypicalTime) {
    const ChipCase& c = GetParam();
    FlashBench b(c.mType, BenchBytes(c), BenchBytes(c));
    // An address in the second sector, away from offset 0, so a program that ignored the sector or
    // the low bits would miss it.
    const uint32 at = c.mSectorSize + 0x123;
    b.mMemory[at] = 0xF0;

    b.Command(c.mUnlock1, c.mUnlock2, 0xA0, c.mUnlock1);
    // The command alone alters nothing; the data write that follows starts the program and marks
    // the memory dirty.
    EXPECT_FALSE(b.mFlash.mbDirty);
    EXPECT_TRUE(b.mFlash.WriteByte(at, 0x3C));
    // 0xF0 AND 0x3C is 0x30. The buffer holds the result at once; until the time is up, reads
    // through the chip show status instead.
    EXPECT_EQ(b.mMemory[at], 0x30);
    EXPECT_TRUE(b.mFlash.mbDirty);
    EXPECT_TRUE(b.mFlash.mbWriteActivity);
    EXPECT_TRUE(b.mFlash.IsBusy());

    // DQ7 = NOT data bit 7, DQ6 toggles per read, not per debug read; DQ5/DQ3 clear.
    uint8 s1 = 0, s2 = 0, d = 0;
    EXPECT_FALSE(b.mFlash.ReadByte(at, s1));
    // The debug read sits between two normal reads: it must repeat s1 and must not use up a
    // toggle, or s2 would no longer differ from s1 in DQ6.
    EXPECT_FALSE(b.mFlash.DebugReadByte(at, d));
    EXPECT_EQ(d, s1);
    EXPECT_FALSE(b.mFlash.ReadByte(0, s2));
    EXPECT_EQ(s1 & 0x80, 0x80);
    EXPECT_EQ((s1 ^ s2) & 0x40, 0x40);
    EXPECT_EQ(s1 & 0x28, 0);
    EXPECT_EQ((s1 ^ s2) & 0x04, 0) << "DQ2 does not toggle while programming";

    b.Write(at, 0x00);  // ignored while busy
    // The full time is still ahead, because the status reads and the ignored write above ran no
    // ticks and must not restart the operation.
    ExpectEndsAt(b, TicksFor(c.mProgramUs), "program");
    EXPECT_EQ(b.Read(at), 0x30);
    b.Run(100);
    EXPECT_EQ(b.Read(at), 0x30);

    // Programming cannot raise bits: 0x30 AND 0xCF = 0.
    b.Command(c.mUnlock1, c.mUnlock2, 0xA0, c.mUnlock1);
    b.Write(at, 0xCF);
    // DQ7 follows the byte written, not the byte stored: 0xCF has bit 7 set and polls as 0,
    // whereas the stored 0x00 would poll as 1.
    EXPECT_EQ(b.Read(at) & 0x80, 0x00) << "DQ7 = NOT bit 7 of $CF";
    b.RunUntilIdle(1000000);
    EXPECT_EQ(b.mMemory[at], 0x00);
}

TEST_P(FlashChip, SectorEraseFollowsTheMapAndTheStatusBits) {
    const ChipCase& c = GetParam();
    FlashBench b(c.mType, BenchBytes(c), BenchBytes(c));
    const uint32 sector = c.mSectorSize;
    // The cut-down 128 KB parts have only two sectors.
    const uint32 filled = std::min<uint32>(3 * sector, BenchBytes(c));
    std::fill(b.mMemory.begin(), b.mMemory.begin() + filled, 0x00);

    // Erase takes six cycles: an unlocked 0x80, then a second unlock with the real command. The
    // offset 0x77 shows that an address inside the sector selects the whole sector.
    b.Command(c.mUnlock1, c.mUnlock2, 0x80, c.mUnlock1);
    b.Command(c.mUnlock1, c.mUnlock2, 0x30, sector + 0x77);
    EXPECT_TRUE(b.mFlash.mbDirty);
    EXPECT_TRUE(std::all_of(b.mMemory.begin() + sector, b.mMemory.begin() + 2 * sector,
                            [](uint8 x) { return x == 0xFF; }));
    EXPECT_EQ(b.mMemory[sector - 1], 0x00);
    if (filled > 2 * sector) {
        EXPECT_EQ(b.mMemory[2 * sector], 0x00);
    }

    uint8 s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    // Toggle bits are judged by comparing two successive reads, so each address is read twice. DQ6
    // toggles at both addresses, DQ2 only inside the sector being erased.
    b.mFlash.ReadByte(sector, s1);
    b.mFlash.ReadByte(sector, s2);
    b.mFlash.ReadByte(0, s3);
    b.mFlash.ReadByte(0, s4);
    EXPECT_EQ(s1 & 0x80, 0) << "DQ7 reads 0 while erasing";
    EXPECT_EQ((s1 ^ s2) & 0x40, 0x40);
    EXPECT_EQ((s3 ^ s4) & 0x40, 0x40);
    if (c.mAmdStatus) {
        EXPECT_EQ(s1 & 0x08, 0) << "DQ3 clear within the erase window";
        EXPECT_EQ((s1 ^ s2) & 0x04, 0x04) << "DQ2 toggles in the erased sector";
        EXPECT_EQ((s3 ^ s4) & 0x04, 0) << "but not outside it";
        // The window is 89 cycles, so 90 steps just past it. With the sector time S, 90 + (S - 2)
        // is one cycle short of 89 + S, and the final single cycle reaches the end.
        b.Run(TicksFor(50) + 1);
        EXPECT_EQ(b.Read(sector) & 0x08, 0x08) << "DQ3 set once the erase runs";
        b.Run(TicksFor(c.mSectorUs) - 2);
        EXPECT_TRUE(b.mFlash.IsBusy());
        b.Run(1);
    } else {
        // These parts have no erase window, so DQ3 and DQ2 stay clear in both reads and the sector
        // time counts directly from the command.
        EXPECT_EQ((s1 | s2) & 0x0C, 0);
        ExpectEndsAt(b, TicksFor(c.mSectorUs), "sector erase");
    }
    EXPECT_FALSE(b.mFlash.IsBusy());
    EXPECT_EQ(b.Read(sector + 0x77), 0xFF);
}

TEST_P(FlashChip, ChipEraseClearsEverySectorInTheTypicalTime) {
    const ChipCase& c = GetParam();
    FlashBench b(c.mType, BenchBytes(c), BenchBytes(c));
    std::fill(b.mMemory.begin(), b.mMemory.end(), 0x5A);

    b.Command(c.mUnlock1, c.mUnlock2, 0x80, c.mUnlock1);
    b.Command(c.mUnlock1, c.mUnlock2, 0x10, c.mUnlock1);
    EXPECT_TRUE(b.mFlash.mbWriteActivity);
    EXPECT_TRUE(std::all_of(b.mMemory.begin(), b.mMemory.end(), [](uint8 x) { return x == 0xFF; }));
    EXPECT_EQ(b.Read(0) & 0x80, 0);
    if (c.mAmdStatus) {
        EXPECT_EQ(b.Read(0) & 0x08, 0x08) << "chip erase has no window";
    }
    // The time is that of the whole part even where only its first megabyte is bound: the region
    // limits which bytes change, not how long the erase takes.
    ExpectEndsAt(b, TicksFor(c.mChipUs), "chip erase");
}

INSTANTIATE_TEST_SUITE_P(Types, FlashChip, testing::ValuesIn(kChipCases),
                         [](const testing::TestParamInfo<ChipCase>& info) {
                             // Test names must be unique and made of letters, digits or
                             // underscores, so the type's number is used; a failing name leads
                             // back to its row through that number.
                             return "Type" + std::to_string((uint32)info.param.mType);
                         });

TEST(Flash, TypesWithoutAChipAreRefused) {
    for (uint32 t = 0; t < 40; ++t) {
        // The 25 numbers from 0 to 24 less the six gaps leave 19 types, as many as kChipCases has
        // rows. A new type needs a change in both places. Going on to 39 checks that numbers past
        // the last type are refused.
        const bool expected = t <= 24 && t != 5 && t != 7 && t != 8 && t != 12 && t != 19 && t != 23;
        EXPECT_EQ(QVFlashEmulator::IsValidType(t), expected) << t;
    }
}

TEST(Flash, BrokenSequencesReturnToReadArray) {
    struct Case {
        const char* mName;
        std::vector<std::pair<uint32, uint8>> mWrites;
    };
    // Each list is a sequence of address and data writes that goes wrong in its last write, so the
    // chip must be back in read array right after it.
    const Case cases[] = {
        {"wrong second data", {{0x555, 0xAA}, {0x2AA, 0x54}}},
        {"wrong second address", {{0x555, 0xAA}, {0x2AB, 0x55}}},
        {"unknown command", {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x77}}},
        {"command at wrong address", {{0x555, 0xAA}, {0x2AA, 0x55}, {0x556, 0x90}}},
        {"erase, wrong fourth", {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x80}, {0x555, 0xA0}}},
        {"erase, wrong sixth", {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x80}, {0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x20}}},
        {"reset inside", {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x80}, {0x555, 0xF0}}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        FlashBench b(QVFlashType::Am29F040B, 512 * kKB);
        // The marker sits at the unlock address itself, so a command byte stored there as data
        // would be noticed.
        b.mMemory[0x555] = 0x42;
        for (auto [a, v] : c.mWrites)
            b.Write(a, v);
        uint8 v = 0;
        EXPECT_TRUE(b.mFlash.ReadByte(0x555, v));
        EXPECT_EQ(v, 0x42);
        // A clear dirty flag together with the untouched 0xFF bytes below shows that no broken
        // sequence programmed or erased something on its way out.
        EXPECT_FALSE(b.mFlash.mbDirty);
        EXPECT_TRUE(std::all_of(b.mMemory.begin() + 0x556, b.mMemory.end(), [](uint8 x) { return x == 0xFF; }));
    }
}

TEST(Flash, CommandAddressesAreDecodedUnderThePartsMask) {
    struct Case {
        QVFlashType mType;
        uint32 mUnlock1, mUnlock2;
        bool mEntersAutoselect;
    };
    // Address bits above the mask are dropped: the low 11 bits of 0x7D555 and 0x3AAA are 0x555 and
    // 0x2AA, and the low 15 bits of 0x45555 and 0x72AAA are 0x5555 and 0x2AAA. Parts that decode
    // 15 bits must refuse the short pair.
    const Case cases[] = {
        {QVFlashType::Am29F040B, 0x5555, 0x2AAA, true},   // A10-A0 only
        {QVFlashType::Am29F040B, 0x7D555, 0x3AAA, true},
        {QVFlashType::SST39SF040, 0x5555, 0x2AAA, true},
        {QVFlashType::SST39SF040, 0x555, 0x2AA, false},   // A14-A0
        {QVFlashType::SST39SF040, 0x45555, 0x72AAA, true},
        {QVFlashType::Am29F010, 0x555, 0x2AA, false},
        {QVFlashType::S29GL064N, 0x555, 0x2AA, false},    // byte mode wants AAA/555
        {QVFlashType::S29GL064N, 0x7FAAA, 0x1555, true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (uint32)c.mType << " " << std::hex << c.mUnlock1);
        FlashBench b(c.mType, 1 * kMB, 1 * kMB);
        b.Command(c.mUnlock1, c.mUnlock2, 0x90, c.mUnlock1);
        // Compares two truth values, so the rows that must not enter autoselect are checked as
        // strictly as those that must.
        EXPECT_EQ(b.mFlash.GetCommandState() == QVFlashEmulator::CommandState::Autoselect, c.mEntersAutoselect);
    }
}

TEST(Flash, EraseWindowTakesMoreSectorsAndAnyOtherCommandEndsIt) {
    FlashBench b(QVFlashType::Am29F040B, 512 * kKB);
    std::fill(b.mMemory.begin(), b.mMemory.end(), 0x00);

    b.Command(0x555, 0x2AA, 0x80, 0x555);
    b.Command(0x555, 0x2AA, 0x30, 0x10000);
    // 40 µs is still inside the 50 µs window, so the next sector needs just its 0x30 write, with
    // no new unlock.
    b.Run(TicksFor(40));
    EXPECT_TRUE(b.mFlash.WriteByte(0x30000, 0x30));  // within 50 µs: accepted, window restarts
    EXPECT_EQ(b.mMemory[0x3FFFF], 0xFF);
    // Sector 2 lies between the two chosen sectors and must keep its data: the added write selects
    // one more sector, not a range.
    EXPECT_EQ(b.mMemory[0x20000], 0x00);

    uint8 s1 = 0, s2 = 0;
    b.mFlash.ReadByte(0x30000, s1);
    b.mFlash.ReadByte(0x30000, s2);
    EXPECT_EQ((s1 ^ s2) & 0x04, 0x04) << "the added sector toggles DQ2";
    b.mFlash.ReadByte(0x20000, s1);
    b.mFlash.ReadByte(0x20000, s2);
    EXPECT_EQ((s1 ^ s2) & 0x04, 0);

    // Two sectors: window then 2 s, from the last sector write.
    ExpectEndsAt(b, TicksFor(50) + TicksFor(2e6), "two-sector erase");

    // A third sector written after the window closed is a plain write: ignored while erasing.
    b.Command(0x555, 0x2AA, 0x80, 0x555);
    b.Command(0x555, 0x2AA, 0x30, 0x40000);
    b.Run(TicksFor(60));
    // The false result means that the write had no effect on the chip.
    EXPECT_FALSE(b.mFlash.WriteByte(0x50000, 0x30));
    EXPECT_EQ(b.mMemory[0x50000], 0x00);
    b.RunUntilIdle(TicksFor(2e6));

    // A different command within the window resets to read array.
    b.Command(0x555, 0x2AA, 0x80, 0x555);
    b.Command(0x555, 0x2AA, 0x30, 0x60000);
    // This 0xAA goes to the unlock address, yet it is spent on ending the window: the chip is in
    // read array afterwards, not one step into a new sequence.
    EXPECT_TRUE(b.mFlash.WriteByte(0x555, 0xAA));
    EXPECT_TRUE(b.mFlash.IsInReadArray());
    // Running past the erase time shows that no leftover event changes the state later.
    b.Run(TicksFor(2e6));
    EXPECT_TRUE(b.mFlash.IsInReadArray());
}

TEST(Flash, ColdResetCancelsTheOperation) {
    FlashBench b(QVFlashType::SST39SF010A, 128 * kKB);
    b.Command(0x5555, 0x2AAA, 0xA0, 0x5555);
    b.Write(0x100, 0x00);
    // Stops after 12 of the 25 cycles, so the end event is still pending when the reset comes.
    b.Run(TicksFor(14) / 2);
    b.mFlash.ColdReset();
    EXPECT_TRUE(b.mFlash.IsInReadArray());
    // The byte was programmed when the data was written, so the reset ends the busy time but does
    // not bring the old value back.
    EXPECT_EQ(b.Read(0x100), 0x00);

    // A new operation runs its full time: the cancelled event does not end it early.
    b.Command(0x5555, 0x2AAA, 0xA0, 0x5555);
    b.Write(0x101, 0x00);
    // The cancelled event would have been due 13 cycles into this operation; still being busy
    // after 24 shows that it is gone.
    b.Run(TicksFor(14) - 1);
    EXPECT_TRUE(b.mFlash.IsBusy());
    b.Run(1);
    EXPECT_FALSE(b.mFlash.IsBusy());

    b.Command(0x5555, 0x2AAA, 0x90, 0x5555);
    b.mFlash.ColdReset();
    EXPECT_TRUE(b.mFlash.IsInReadArray());
}

TEST(Flash, ReadsInsideASequenceShowTheArrayButReportTheState) {
    FlashBench b(QVFlashType::Am29F010, 128 * kKB);
    b.mMemory[0x4000] = 0x99;
    EXPECT_TRUE(b.mFlash.WriteByte(0x5555, 0xAA));
    uint8 v = 0;
    // Array data comes back, but the false result tells the caller that the chip is in the middle
    // of a sequence and not in plain read array.
    EXPECT_FALSE(b.mFlash.ReadByte(0x4000, v));
    EXPECT_EQ(v, 0x99);
    EXPECT_TRUE(b.mFlash.WriteByte(0x1234, 0x00)) << "the broken sequence leaves the command state";
    EXPECT_TRUE(b.mFlash.IsInReadArray());
    EXPECT_FALSE(b.mFlash.WriteByte(0x1234, 0x00)) << "a stray write in read array changes nothing";
}

// A 128 KB part bound to a 3,072-byte region: erase and program stay inside, reads past it
// show $FF.
TEST(Flash, RegionBoundKeepsOperationsInside) {
    // The buffer is 1,024 bytes longer than the region and filled with 0x11, so a write past the
    // bound shows up as a changed byte.
    std::vector<uint8> memory(4096, 0x11);
    QVScheduler scheduler;
    scheduler.SetRate(3579545, 2);
    QVFlashEmulator flash;
    flash.Init(memory.data(), QVFlashType::Am29F010, &scheduler, 3072);

    uint8 v = 0;
    EXPECT_TRUE(flash.ReadByte(3071, v));
    EXPECT_EQ(v, 0x11);
    // The buffer really holds 0x11 at this offset; 0xFF proves that the chip does not look there.
    // The result is still true, as for an array read.
    EXPECT_TRUE(flash.ReadByte(3072, v));
    EXPECT_EQ(v, 0xFF);

    // The command addresses lie far beyond the 3,072-byte region and must still be decoded: the
    // bound applies to array bytes, not to commands. The first element names the pair type so that
    // the braced list can be deduced.
    for (auto [a, d] : {std::pair<uint32, uint8>{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80},
                        {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x10}})
        flash.WriteByte(a, d);
    EXPECT_TRUE(std::all_of(memory.begin(), memory.begin() + 3072, [](uint8 x) { return x == 0xFF; }));
    EXPECT_TRUE(std::all_of(memory.begin() + 3072, memory.end(), [](uint8 x) { return x == 0x11; }));
    // Ends the running chip erase; while busy, the chip would ignore the program sequence below.
    flash.ColdReset();

    for (auto [a, d] : {std::pair<uint32, uint8>{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}, {3500, 0x00}})
        flash.WriteByte(a, d);
    EXPECT_EQ(memory[3500], 0x11);
    flash.Shutdown();
}

// The S29GL bench for the write buffer tests. After Begin come the byte count less one, the loads
// and the confirm 0x29.
struct BufferBench : FlashBench {
    BufferBench() : FlashBench(QVFlashType::S29GL01GP, 1 * kMB, 1 * kMB) {}

    void Begin(uint32 sectorAddress) {
        Write(0xAAA, 0xAA);
        Write(0x555, 0x55);
        // Unlike most commands, 0x25 goes to the sector to be programmed, and later loads are held
        // to that sector.
        Write(sectorAddress, 0x25);
    }
};

TEST(Flash, S29GLWriteBufferProgramsItsLoadsAtOnce) {
    BufferBench b;
    const uint32 base = 0x20000 + 0x40;  // sector 1, page 1
    // The 0x0F background makes the AND visible: bits 4 to 7 must stay clear whatever is loaded.
    std::fill(b.mMemory.begin() + base, b.mMemory.begin() + base + 64, 0x0F);

    b.Begin(base);
    b.Write(base, 4);  // five bytes
    const uint8 data[5] = {0x01, 0x02, 0x03, 0xFF, 0x8C};
    // Loads four bytes, three addresses apart, to show that loads need not be contiguous. The
    // repeated load below is the fifth and completes the count, which moves the chip on to the
    // confirm step.
    for (uint32 i = 0; i < 4; ++i)
        b.Write(base + i * 3, data[i]);
    b.Write(base + 3, 0x77);  // loading an address again replaces its byte
    EXPECT_EQ(b.mMemory[base], 0x0F) << "nothing is programmed before the confirm";
    EXPECT_EQ(b.mFlash.GetCommandState(), QVFlashEmulator::CommandState::BufferConfirm);
    // The confirm is accepted at another page of the same sector; it need not repeat a loaded
    // address.
    EXPECT_TRUE(b.mFlash.WriteByte(base + 0x100, 0x29));

    EXPECT_EQ(b.mMemory[base + 0], 0x01);
    // The replaced byte counts: 0x0F AND 0x77 is 0x07, while the first value 0x02 would have left
    // 0x02.
    EXPECT_EQ(b.mMemory[base + 3], 0x07);
    EXPECT_EQ(b.mMemory[base + 6], 0x03);
    EXPECT_EQ(b.mMemory[base + 9], 0x0F);
    EXPECT_EQ(b.mMemory[base + 1], 0x0F);
    EXPECT_TRUE(b.mFlash.mbDirty);
    // Last means last in time, not highest in address: 0x77 has bit 7 clear and polls as 1, while
    // the 0xFF loaded at base + 9 would poll as 0.
    EXPECT_EQ(b.Read(base) & 0x80, 0x80) << "DQ7 polls the last byte loaded ($77)";
    // The buffer takes one fixed time of 480 µs, 859 cycles, rather than five times the 60 µs of a
    // single byte.
    ExpectEndsAt(b, TicksFor(480), "write buffer");
}

TEST(Flash, S29GLWriteBufferAbortsUntilTheAbortReset) {
    struct Case {
        const char* mName;
        uint8 mCount;
        uint32 mLoad;
        uint8 mConfirm;
    };
    // A count of 64 asks for 65 bytes, one more than the buffer holds. A count of 0 asks for one
    // byte, so mLoad is then the sole load and the next write is taken as the confirm.
    const Case cases[] = {
        {"count past the buffer", 64, 0x20000, 0x29},
        {"load outside the page", 1, 0x20040, 0x29},  // the first load sets page 0, this one differs
        {"load in another sector", 0, 0x40000, 0x29},
        {"wrong confirm", 0, 0x20000, 0x30},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        BufferBench b;
        b.Begin(0x20000);
        b.Write(0x20000, c.mCount);
        // With two bytes announced, this first load fixes the page at 0x20000, which makes the
        // following load at 0x20040 the offending one.
        if (c.mCount == 1)
            b.Write(0x20000, 0x00);
        b.Write(c.mLoad, 0x00);
        b.Write(0x20000, c.mConfirm);

        EXPECT_EQ(b.mFlash.GetCommandState(), QVFlashEmulator::CommandState::BufferAbort);
        // Nothing reaches the array before a valid confirm, so an aborted buffer leaves both the
        // memory and the dirty flag alone.
        EXPECT_FALSE(b.mFlash.mbDirty);
        EXPECT_EQ(b.mMemory[0x20000], 0xFF);
        EXPECT_EQ(b.Read(0) & 0x02, 0x02) << "DQ1 flags the abort";

        b.Write(0x555, 0xF0);  // a plain reset does not leave it
        EXPECT_FALSE(b.mFlash.IsInReadArray());
        // Leaving the abort state takes the full unlocked reset, three writes ending in 0xF0.
        b.Write(0xAAA, 0xAA);
        b.Write(0x555, 0x55);
        b.Write(0xAAA, 0xF0);
        EXPECT_TRUE(b.mFlash.IsInReadArray());
    }
}

TEST(Flash, S29GLSingleByteProgramAlsoWorks) {
    BufferBench b;
    b.Command(0xAAA, 0x555, 0xA0, 0xAAA);
    // The odd address shows that byte mode programs a single byte; 0xFF AND 0x5A leaves 0x5A.
    b.Write(0x30001, 0x5A);
    EXPECT_EQ(b.mMemory[0x30001], 0x5A);
    ExpectEndsAt(b, TicksFor(60), "word program");
}

}  // namespace flash_test
