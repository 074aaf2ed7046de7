/*
 * Drives a QVMemoryManager through its layer calls and compares what CPU, ANTIC, debug,
 * accelerated and redirected accesses return with known byte patterns. The fixture owns the
 * manager and three buffers; tests create layers over these or over TestRegisters devices, enable
 * them, then read and write through the manager. Layers start disabled, so the mapping changes at
 * EnableLayer and again when a layer is disabled, masked or deleted. Handler layers point at local
 * TestRegisters objects, so they are deleted before those leave scope.
 */
#include "memorytesthelpers.h"

#include <machine/memorymanager.h>

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace memorymanager_test {

// Tests that skip Ram() start with nothing mapped, which the checks of empty pages and of the
// exact status text depend on.
class MemoryManagerTest : public ::testing::Test {
protected:
    MemoryManagerTest() : mm(std::make_unique<QVMemoryManager>()), ram(0x10000), rom(0x10000), high(0x40000) {
        // ram holds the low byte of its address, so ram[$D093] is $93.
        std::iota(ram.begin(), ram.end(), 0);
        // A rom byte depends on its page alone: $A5 in page 0, $A4 at rom[$110], $AD at rom[$800].
        for (size_t i = 0; i < rom.size(); ++i)
            rom[i] = (uint8)(0xA5 ^ (i >> 8));
        // high adds $11 per 64 KB, so high[$11234] is $11 + $34 = $45. Its first 64 KB repeat
        // ram's pattern.
        for (size_t i = 0; i < high.size(); ++i)
            high[i] = (uint8)(i >> 16) * 0x11 + (uint8)i;
    }

    // The body runs before the members are destroyed, so the layer goes while the manager and ram
    // still exist.
    ~MemoryManagerTest() override { mm->DeleteLayerPtr(&mpRam); }

    void Ram() {
        mpRam = mm->CreateLayer(0, ram.data(), 0, 0x100, false);
        mm->EnableLayer(mpRam, true);
    }

    std::unique_ptr<QVMemoryManager> mm;
    QVMemoryLayer* mpRam = nullptr;
    std::vector<uint8> ram, rom, high;
};

// Both layers have priority 5, so the one created later wins once it is enabled. Disabling b
// uncovers a, which stayed enabled underneath. rom[1] is $A5, a value that neither ram nor high
// holds at these addresses.
TEST_F(MemoryManagerTest, NewestOfEqualPriorityAnswersAndNothingChangesBeforeEnable) {
    Ram();
    QVMemoryLayer* a = mm->CreateLayer(5, rom.data(), 0x40, 0x10, false);
    QVMemoryLayer* b = mm->CreateLayer(5, high.data(), 0x40, 0x10, false);
    EXPECT_EQ(mm->CPUReadByte(0x4000), ram[0x4000]);
    mm->EnableLayer(a, true);
    EXPECT_EQ(mm->CPUReadByte(0x4001), rom[1]);
    mm->EnableLayer(b, true);
    EXPECT_EQ(mm->CPUReadByte(0x4001), high[1]);
    mm->EnableLayer(b, false);
    EXPECT_EQ(mm->CPUReadByte(0x4001), rom[1]);
    mm->DeleteLayer(a);
    mm->DeleteLayer(b);
    EXPECT_EQ(mm->CPUReadByte(0x4001), ram[0x4001]);
}

// With the floating bus off an empty page reads $FF whatever mBusValue holds; with it on, the read
// returns mBusValue. The write of $77 leaves that value alone.
TEST_F(MemoryManagerTest, UnconnectedPagesFloatOrReadFF) {
    mm->mBusValue = 0x5A;
    EXPECT_EQ(mm->CPUReadByte(0x1234), 0xFF);
    EXPECT_EQ(mm->AnticReadByte(0x1234), 0xFF);
    mm->mbFloatingDataBus = true;
    EXPECT_EQ(mm->CPUReadByte(0x1234), 0x5A);
    EXPECT_EQ(mm->CPUDebugReadByte(0x1234), 0x5A);
    mm->CPUWriteByte(0x1234, 0x77);  // absorbed
    EXPECT_EQ(mm->CPUReadByte(0x1234), 0x5A);
}

TEST_F(MemoryManagerTest, ReadOnlyLayerAbsorbsWritesAndHidesRamBelow) {
    Ram();
    QVMemoryLayer* r = mm->CreateLayer(8, rom.data(), 0xC0, 0x40, true);
    mm->EnableLayer(r, true);
    const uint8 below = ram[0xC012];
    mm->CPUWriteByte(0xC012, 0x99);
    EXPECT_EQ(ram[0xC012], below);
    EXPECT_EQ(rom[0x12], 0xA5);
    EXPECT_EQ(mm->CPUReadByte(0xC012), rom[0x12]);
    EXPECT_EQ(mm->GetPageEntry(kQVMemoryAccessMode_W, 0xC0), mm->GetPageEntry(kQVMemoryAccessMode_W, 0xFF));
    mm->SetLayerReadOnly(r, false);
    mm->CPUWriteByte(0xC012, 0x99);
    EXPECT_EQ(rom[0x12], 0x99);
    mm->DeleteLayer(r);
}

// The device answers low bytes $00-$7F and declines $80-$FF. $D012 gives $12 ^ $F0 = $E2, while
// $D093 is declined and passes to ram, which gives $93. Table(true) sets the pass flags for CPU
// reads, ANTIC reads and writes alike.
TEST_F(MemoryManagerTest, DeclinedHandlerReadsFallThroughOnlyWithPassFlag) {
    Ram();
    TestRegisters regs;
    regs.mXor = 0xF0;
    regs.mDeclineFrom = 0x80;
    regs.mDeclineTo = 0x100;
    QVMemoryLayer* hw = mm->CreateLayer(50, regs.Table(true), 0xD0, 1);
    mm->EnableLayer(hw, true);
    EXPECT_EQ(mm->CPUReadByte(0xD012), 0x12 ^ 0xF0);
    EXPECT_EQ(mm->CPUReadByte(0xD093), ram[0xD093]);
    EXPECT_EQ(mm->AnticReadByte(0xD093), ram[0xD093]);
    EXPECT_EQ(mm->CPUDebugReadByte(0xD093), ram[0xD093]);
    mm->CPUWriteByte(0xD0A0, 0x42);
    EXPECT_EQ(ram[0xD0A0], 0x42);
    mm->CPUWriteByte(0xD010, 0x43);
    EXPECT_EQ(ram[0xD010], 0x10);
    EXPECT_EQ(regs.mLog.back(), (TestRegisters::Access{0xD010, 0x43, true}));

    // Without the pass flag the chain ends at the handler: a declined write is dropped.
    TestRegisters regs2;
    // mDeclineFrom stays 0, so this device declines every address of the page. Its layer sits
    // above hw and is enabled for writes alone.
    regs2.mDeclineTo = 0x100;
    QVMemoryLayer* hw2 = mm->CreateLayer(60, regs2.Table(false), 0xD0, 1);
    mm->EnableLayer(hw2, kQVMemoryAccessMode_W, true);
    mm->CPUWriteByte(0xD0A1, 0x55);
    EXPECT_EQ(ram[0xD0A1], 0xA1);
    mm->DeleteLayer(hw2);
    mm->DeleteLayer(hw);
}

// A filtering trap right over RAM gives the CPU the RAM's entry beneath it, page by page; over a
// handler, under another layer, wrapped for the floating I/O bus, disabled or gone, it does not.
TEST_F(MemoryManagerTest, ReadTrapsOverMemoryShowTheEntryBeneath) {
    Ram();
    const QVCPUPageEntry ramEntry = mm->mCPUReadPageMap[0x06];
    // The filter has one byte per address, tested against the mask. $0680 holds 4, and 4 & 6 is
    // nonzero, so that address stays trapped; $0610 holds 0 and may be read through the entry
    // beneath.
    std::vector<uint8> filter(0x10000);
    filter[0x0680] = 4;
    TestRegisters trap, regs;
    QVMemoryHandlerTable t = trap.Table(true);
    t.mpReadFilter = filter.data();
    t.mReadFilterMask = 6;
    QVMemoryLayer* watch = mm->CreateLayer(64, t, 0x06, 1);
    mm->EnableLayer(watch, kQVMemoryAccessMode_R, true);
    EXPECT_EQ(mm->mCPUReadPageMap[0x06] & QVCPUEmulatorMemory::kPageTagged, QVCPUEmulatorMemory::kPageTagged);
    EXPECT_EQ(mm->mCPUReadTrapPageMap[0x06], ramEntry);
    EXPECT_EQ(mm->mpCPUReadTrapFilter[0x06], filter.data());
    EXPECT_EQ(mm->mCPUReadTrapMask[0x06], 6);
    EXPECT_EQ(mm->GetUntrappedReadEntry(0x0610), ramEntry);
    EXPECT_EQ(mm->GetUntrappedReadEntry(0x0680), 0u);
    EXPECT_EQ(mm->mCPUReadTrapPageMap[0x05], 0u);
    EXPECT_EQ(mm->mCPUReadTrapPageMap[0x07], 0u);

    // Over a handler layer nothing lies beneath to read.
    QVMemoryLayer* hw = mm->CreateLayer(50, regs.Table(true), 0xD0, 1);
    mm->EnableLayer(hw, true);
    // Ram still lies under hw, but the layer directly below this trap is a handler, so no entry is
    // offered.
    QVMemoryLayer* hwWatch = mm->CreateLayer(64, t, 0xD0, 1);
    mm->EnableLayer(hwWatch, kQVMemoryAccessMode_R, true);
    EXPECT_EQ(mm->mCPUReadTrapPageMap[0xD0], 0u);

    // A layer above the trap hides it; the floating I/O bus wraps its handler.
    QVMemoryLayer* above = mm->CreateLayer(70, regs.Table(true), 0x06, 1);
    mm->EnableLayer(above, true);
    EXPECT_EQ(mm->mCPUReadTrapPageMap[0x06], 0u);
    mm->DeleteLayer(above);
    EXPECT_EQ(mm->mCPUReadTrapPageMap[0x06], ramEntry);
    // The mark on the layer does not wrap its handler by itself: once the floating bus is off
    // again, the entry is back although the mark stays set.
    mm->SetLayerIoBus(watch, true);
    mm->SetFloatingIoBus(true);
    EXPECT_EQ(mm->mCPUReadTrapPageMap[0x06], 0u);
    mm->SetFloatingIoBus(false);
    EXPECT_EQ(mm->mCPUReadTrapPageMap[0x06], ramEntry);

    // Writes only, then gone: the entry goes with it.
    mm->EnableLayer(watch, kQVMemoryAccessMode_R, false);
    EXPECT_EQ(mm->mCPUReadTrapPageMap[0x06], 0u);
    mm->EnableLayer(watch, kQVMemoryAccessMode_R, true);
    EXPECT_EQ(mm->mCPUReadTrapPageMap[0x06], ramEntry);
    mm->DeleteLayer(watch);
    EXPECT_EQ(mm->mCPUReadTrapPageMap[0x06], 0u);
    EXPECT_EQ(mm->mCPUReadPageMap[0x06], ramEntry);
    mm->DeleteLayer(hwWatch);
    mm->DeleteLayer(hw);
}

// Mask 3 keeps the low two bits of the page number, so the 16 pages show the first 1 KB of high
// four times. $4C05 is page $4C & 3 = 0, offset 5, and the byte written there is also seen at
// $4405.
TEST_F(MemoryManagerTest, PageMaskMirrors) {
    QVMemoryLayer* l = mm->CreateLayer(0, high.data(), 0x40, 0x10, false);
    mm->SetLayerMemory(l, high.data(), 0x40, 0x10, 0x03, 0);
    mm->EnableLayer(l, true);
    for (uint32 rep = 0; rep < 4; ++rep)
        for (uint32 off : {0u, 0x1FFu, 0x3FFu})
            EXPECT_EQ(mm->CPUReadByte(0x4000 + rep * 0x400 + off), high[off]) << rep << " " << off;
    EXPECT_EQ(mm->CPUReadByte(0x5000), 0xFF);
    mm->CPUWriteByte(0x4C05, 0x3C);
    EXPECT_EQ(high[0x005], 0x3C);
    EXPECT_EQ(mm->AnticReadByte(0x4405), 0x3C);
    mm->DeleteLayer(l);
}

// hw covers pages $D0-$D3, and the window ($D2, 1) leaves just $D2 visible. $D201 then gives $01 ^
// $0F = $0E, while the pages beside it show ram.
TEST_F(MemoryManagerTest, MaskWindowHidesAndRebuildsOnlyWhenAnEdgeSweepsTheLayer) {
    Ram();
    TestRegisters regs;
    regs.mXor = 0x0F;
    QVMemoryLayer* hw = mm->CreateLayer(50, regs.Table(false), 0xD0, 4);
    mm->EnableLayer(hw, true);
    EXPECT_EQ(mm->CPUReadByte(0xD201), 0x01 ^ 0x0F);

    mm->SetLayerMaskRange(hw, 0xD2, 1);
    EXPECT_EQ(mm->CPUReadByte(0xD001), ram[0xD001]);
    EXPECT_EQ(mm->CPUReadByte(0xD201), 0x01 ^ 0x0F);
    EXPECT_EQ(mm->CPUReadByte(0xD301), ram[0xD301]);

    // Moving the window's end from $10000 to $E000 and its start from $D2 to $80 with the end
    // at $D3 sweeps pages of the layer; a move of both edges inside $00-$80 does not.
    mm->SetLayerMaskRange(hw, 0x00, 0x80);
    EXPECT_EQ(mm->CPUReadByte(0xD201), ram[0xD201]);
    // The node count serves as a rebuild detector: an unchanged count means that no handler page
    // was built again. The greater-than check further down needs the two readings to have no
    // compaction between them, since that lowers the count.
    const uint32 nodes = mm->GetNodeCountSinceCompaction(false);
    mm->SetLayerMaskRange(hw, 0x10, 0x20);
    EXPECT_EQ(mm->GetNodeCountSinceCompaction(false), nodes);
    mm->ClearLayerMaskRange(hw);
    EXPECT_GT(mm->GetNodeCountSinceCompaction(false), nodes);
    EXPECT_EQ(mm->CPUReadByte(0xD301), 0x01 ^ 0x0F);
    mm->DeleteLayer(hw);
}

// High banks start out reading $FF. Turning high memory off explicitly makes them repeat bank 0,
// so bank 5 reads ram[$1234] = $34 and a write to bank 7 changes ram.
TEST_F(MemoryManagerTest, HighBanksBeforeAndAfterHighMemory) {
    Ram();
    EXPECT_EQ(mm->CPUExtReadByte(0x1234, 5), 0xFF);
    mm->SetHighMemoryEnabled(true);
    EXPECT_EQ(mm->CPUExtReadByte(0x1234, 5), 0xFF);
    mm->SetHighMemoryEnabled(false);
    EXPECT_EQ(mm->CPUExtReadByte(0x1234, 5), ram[0x1234]);
    mm->CPUExtWriteByte(0x1235, 7, 0x66);
    EXPECT_EQ(ram[0x1235], 0x66);
    mm->SetHighMemoryEnabled(true);
    EXPECT_EQ(mm->CPUExtReadByte(0x1234, 5), 0xFF);

    // Pages $100-$3FF are banks 1 to 3, with high[0] at $010000. Address $1234 in bank 2 is
    // therefore offset $021234 - $010000 = $11234, and bank 4 lies past the end.
    QVMemoryLayer* l = mm->CreateLayer(0, high.data(), 0x100, 0x300, false);
    mm->EnableLayer(l, true);
    EXPECT_EQ(mm->CPUExtReadByte(0x1234, 2), high[0x11234]);
    EXPECT_EQ(mm->CPUDebugExtReadByte(0x1234, 3), high[0x21234]);
    EXPECT_EQ(mm->CPUExtReadByte(0x1234, 4), 0xFF);
    // ANTIC never sees the high banks.
    EXPECT_EQ(mm->AnticReadByte(0x11234), ram[0x1234]);

    // A rebuild that starts in bank 2 keeps bank 2 on the layer's second 64 KB.
    TestRegisters regs;
    QVMemoryLayer* hw = mm->CreateLayer(5, regs.Table(false), 0x200, 0x10);
    mm->EnableLayer(hw, true);
    EXPECT_EQ(mm->CPUExtReadByte(0x0512, 2), 0x12);
    EXPECT_EQ(regs.mLog.back().address, 0x020512u);
    // Once the handler is off, $020512 must read high[$10512] = $11 + $12 = $23. Counting from the
    // layer's start instead would give $12.
    mm->EnableLayer(hw, false);
    EXPECT_EQ(mm->CPUExtReadByte(0x0512, 2), high[0x10512]);
    EXPECT_EQ(mm->CPUExtReadByte(0xFF00, 2), high[0x1FF00]);
    mm->DeleteLayer(hw);
    mm->DeleteLayer(l);
}

// The wrap sends page $0100, the first of bank 1, to page $0000. It covers that page alone:
// $010142 still reads high[$142].
TEST_F(MemoryManagerTest, BankZeroWrap) {
    Ram();
    TestRegisters regs;
    QVMemoryLayer* l = mm->CreateLayer(0, high.data(), 0x100, 0x100, false);
    mm->EnableLayer(l, true);
    mm->SetHighMemoryEnabled(true);
    mm->SetWrapBankZeroEnabled(true);
    EXPECT_EQ(mm->CPUExtReadByte(0x0042, 1), ram[0x42]);
    EXPECT_EQ(mm->CPUExtReadByte(0x0142, 1), high[0x142]);
    mm->CPUExtWriteByte(0x0043, 1, 0xEE);
    EXPECT_EQ(ram[0x43], 0xEE);

    // A page-zero handler sees the bank-0 address through the wrap.
    QVMemoryLayer* hw = mm->CreateLayer(9, regs.Table(false), 0x00, 1);
    mm->EnableLayer(hw, true);
    EXPECT_EQ(mm->CPUExtReadByte(0x0044, 1), 0x44);
    EXPECT_EQ(regs.mLog.back().address, 0x44u);
    mm->DeleteLayer(hw);

    mm->SetWrapBankZeroEnabled(false);
    EXPECT_EQ(mm->CPUExtReadByte(0x0042, 1), high[0x42]);
    mm->DeleteLayer(l);
}

// A chip-bus access with a false last argument returns -256 without reaching the device, so it can
// be repeated with true. It then returns the byte with bit 31 set, or -1 for a write. Fast layers
// and direct memory answer at once with the plain byte, or 0 for a write.
TEST_F(MemoryManagerTest, AcceleratedAccessWaitsForTheChipBus) {
    Ram();
    TestRegisters chip, fast;
    QVMemoryLayer* c = mm->CreateLayer(50, chip.Table(false), 0xD0, 1);
    QVMemoryLayer* f = mm->CreateLayer(50, fast.Table(false), 0xD1, 1);
    mm->SetLayerFastBus(f, true);
    mm->EnableLayer(c, true);
    mm->EnableLayer(f, true);

    EXPECT_EQ(mm->CPUExtReadByteAccel(0xD005, 0, false), -256);
    EXPECT_TRUE(chip.mLog.empty());
    // This result and -256 are both negative, so a caller has to compare with -256; the sign alone
    // does not tell a finished read from a waiting one.
    EXPECT_EQ(mm->CPUExtReadByteAccel(0xD005, 0, true), (sint32)0x80000005);
    EXPECT_EQ(mm->CPUExtReadByteAccel(0xD105, 0, false), 5);
    EXPECT_EQ(mm->CPUExtReadByteAccel(0x1000, 0, false), ram[0x1000]);
    EXPECT_EQ(mm->CPUExtWriteByteAccel(0xD006, 0, 1, false), -256);
    EXPECT_EQ(chip.mLog.size(), 1u);
    EXPECT_EQ(mm->CPUExtWriteByteAccel(0xD006, 0, 1, true), -1);
    EXPECT_EQ(mm->CPUExtWriteByteAccel(0xD106, 0, 1, false), 0);
    EXPECT_EQ(mm->CPUExtWriteByteAccel(0x1001, 0, 0x5D, false), 0);
    EXPECT_EQ(ram[0x1001], 0x5D);

    // With the fast bus on, RAM not marked fast is reached through chip nodes.
    mm->SetFastBusEnabled(true);
    EXPECT_EQ(mm->CPUExtReadByteAccel(0x1001, 0, false), -256);
    EXPECT_EQ(mm->CPUExtReadByteAccel(0x1001, 0, true), (sint32)0x8000005D);
    EXPECT_EQ(mm->CPUReadByte(0x1001), 0x5D);
    mm->CPUWriteByte(0x1002, 0x3E);
    EXPECT_EQ(ram[0x1002], 0x3E);
    mm->DeleteLayer(c);
    mm->DeleteLayer(f);
}

// Several kinds of node are stacked up before the snapshot: a device that passes low bytes $40-$BF
// on to ram, cut to pages $D0-$D7 by its window, and a mirrored layer marked for the floating I/O
// bus.
TEST_F(MemoryManagerTest, CompactionKeepsEveryPage) {
    Ram();
    QVMemoryLayer* mirrored = mm->CreateLayer(3, high.data(), 0x40, 0x40, false);
    mm->SetLayerMemory(mirrored, high.data(), 0x40, 0x40, 0, 0);
    mm->SetLayerIoBus(mirrored, true);
    TestRegisters regs;
    regs.mDeclineFrom = 0x40;
    regs.mDeclineTo = 0xC0;
    QVMemoryLayer* hw = mm->CreateLayer(50, regs.Table(true), 0x00, 0x100);
    mm->SetLayerMaskRange(hw, 0xD0, 0x08);
    mm->EnableLayer(hw, true);
    mm->SetFloatingIoBus(true);
    mm->EnableLayer(mirrored, true);

    std::vector<uint8> before(3 * 65536);
    const auto snapshot = [&](std::vector<uint8>& out) {
        for (uint32 a = 0; a < 65536; ++a) {
            out[a] = mm->CPUDebugReadByte((uint16)a);
            out[65536 + a] = mm->DebugAnticReadByte((uint16)a);
            out[131072 + a] = mm->CPUReadByte(a);
        }
    };
    snapshot(before);
    bool compacted = false;
    // Switching hw's reads off and on leaves the mapping as it was but uses up nodes. A count
    // lower than at the start of the round means a compaction took place; after 200 rounds without
    // one the assertion below fails.
    for (int i = 0; i < 200 && !compacted; ++i) {
        const uint32 count = mm->GetNodeCountSinceCompaction(false);
        mm->EnableLayer(hw, kQVMemoryAccessMode_R, false);
        mm->EnableLayer(hw, kQVMemoryAccessMode_R, true);
        compacted = mm->GetNodeCountSinceCompaction(false) < count;
    }
    ASSERT_TRUE(compacted);
    std::vector<uint8> after(3 * 65536);
    snapshot(after);
    EXPECT_EQ(before, after);
    mm->DeleteLayer(hw);
    mm->DeleteLayer(mirrored);
}

// A compaction of bank 0's nodes that no rebuild of page 0 follows must still renew the
// wrapped page $0100, whose old node goes away with the old arena.
TEST_F(MemoryManagerTest, WrappedPageFollowsCompaction) {
    Ram();
    mm->SetHighMemoryEnabled(true);
    mm->SetWrapBankZeroEnabled(true);
    TestRegisters zero, other;
    QVMemoryLayer* z = mm->CreateLayer(9, zero.Table(false), 0x00, 1);
    mm->EnableLayer(z, true);
    QVMemoryLayer* o = mm->CreateLayer(9, other.Table(true), 0x40, 0x40);
    // o covers pages $40-$7F, so switching it on in even rounds and off in odd ones does not
    // rebuild page 0. The entries are compared straight after the count drops, before another
    // change could renew page $0100.
    for (int compactions = 0, i = 0; compactions < 3 && i < 10000; ++i) {
        const uint32 count = mm->GetNodeCountSinceCompaction(false);
        mm->EnableLayer(o, kQVMemoryAccessMode_R, (i & 1) == 0);
        if (mm->GetNodeCountSinceCompaction(false) < count) {
            ++compactions;
            ASSERT_EQ(mm->GetPageEntry(kQVMemoryAccessMode_R, 0x100), mm->GetPageEntry(kQVMemoryAccessMode_R, 0));
        }
    }
    EXPECT_EQ(mm->CPUExtReadByte(0x0021, 1), 0x21);
    EXPECT_EQ(zero.mLog.back().address, 0x21u);
    mm->DeleteLayer(o);
    mm->DeleteLayer(z);
}

TEST_F(MemoryManagerTest, RedirectedAccessSkipsTheTaggedLayer) {
    Ram();
    TestRegisters regs;
    regs.mXor = 0x80;
    QVMemoryLayer* hw = mm->CreateLayer(50, regs.Table(false), 0xD5, 1);
    const int tag = 0;
    mm->SetLayerTag(hw, &tag);
    mm->EnableLayer(hw, true);
    QVMemoryLayer* r = mm->CreateLayer(8, rom.data(), 0xD4, 2, true);
    mm->EnableLayer(r, true);

    EXPECT_EQ(mm->CPUReadByte(0xD510), 0x90);
    // The plain read got $10 ^ $80 = $90 from hw. This one passes over hw, whose tag matches, and
    // finds the ROM: $D510 - $D400 = $110, where rom holds $A4.
    EXPECT_EQ(mm->RedirectReadByte(0xD510, &tag), rom[0x110]);
    EXPECT_EQ(mm->RedirectDebugReadByte(0xD510, &tag), rom[0x110]);
    EXPECT_EQ(mm->RedirectReadByte(0xD510, nullptr), 0x90);
    // Just past the ROM's last page the ROM is not asked.
    EXPECT_EQ(mm->RedirectReadByte(0xD610, &tag), ram[0xD610]);
    // A redirected write reaches the read-only layer's bytes.
    mm->RedirectWriteByte(0xD511, 0x12, &tag);
    EXPECT_EQ(rom[0x111], 0x12);
    mm->DeleteLayer(r);
    mm->RedirectWriteByte(0xD512, 0x13, &tag);
    EXPECT_EQ(ram[0xD512], 0x13);
    mm->DeleteLayer(hw);
    mm->mbFloatingDataBus = true;
    mm->mBusValue = 0x3D;
    EXPECT_EQ(mm->RedirectReadByte(0x21000, &tag), 0x3D);
    // An untagged caller skips every untagged layer.
    EXPECT_EQ(mm->RedirectReadByte(0xF000, nullptr), 0x3D);
    EXPECT_EQ(mm->RedirectReadByte(0xF000, &tag), ram[0xF000]);
}

// Recording needs both a layer marked with SetLayerIoBus and the floating I/O bus switched on.
// After that, reads and writes of either layer update mIoBusValue; $E000 is offset $800 of the
// ROM, so $AD is recorded. Debug reads leave the value alone.
TEST_F(MemoryManagerTest, FloatingIoBusRecordsIoLayerTraffic) {
    Ram();
    TestRegisters regs;
    QVMemoryLayer* hw = mm->CreateLayer(50, regs.Table(true), 0xD2, 1);
    mm->SetLayerIoBus(hw, true);
    mm->EnableLayer(hw, true);
    QVMemoryLayer* r = mm->CreateLayer(8, rom.data(), 0xD8, 0x28, true);
    mm->SetLayerIoBus(r, true);
    mm->EnableLayer(r, true);

    mm->CPUReadByte(0xD211);
    EXPECT_EQ(mm->mIoBusValue, 0xFF);  // off: nothing recorded
    mm->SetFloatingIoBus(true);
    EXPECT_EQ(mm->CPUReadByte(0xD211), 0x11);
    EXPECT_EQ(mm->mIoBusValue, 0x11);
    EXPECT_EQ(mm->CPUReadByte(0xE000), rom[0x800]);
    EXPECT_EQ(mm->mIoBusValue, rom[0x800]);
    mm->CPUWriteByte(0xD230, 0x4B);
    EXPECT_EQ(mm->mIoBusValue, 0x4B);
    mm->CPUWriteByte(0xE001, 0x4C);  // read-only: recorded, then dropped
    EXPECT_EQ(mm->mIoBusValue, 0x4C);
    EXPECT_EQ(rom[0x801], 0xA5 ^ 0x08);
    mm->mIoBusValue = 0;
    EXPECT_EQ(mm->CPUDebugReadByte(0xE001), rom[0x801]);
    EXPECT_EQ(mm->mIoBusValue, 0);
    mm->DeleteLayer(r);
    mm->DeleteLayer(hw);
}

TEST_F(MemoryManagerTest, AddressSpaceOffsets) {
    Ram();
    QVMemoryLayer* r = mm->CreateLayer(8, rom.data(), 0xC0, 0x10, true);
    // The page map stores the distance from the CPU address, here $5000C000 - $C000 = $50000000.
    // Adding $C512 to it gives $5000C512.
    mm->SetLayerAddressSpace(r, 0x5000C000);
    mm->EnableLayer(r, true);
    EXPECT_EQ(mm->mpCPUReadAddressPageMap[0xC5], 0x50000000u);
    EXPECT_EQ(mm->mpCPUReadAddressPageMap[0xB0], 0u);
    TestRegisters regs;
    // hw has no address space of its own, so page $C4 keeps the ROM layer's value although hw
    // answers there.
    QVMemoryLayer* hw = mm->CreateLayer(50, regs.Table(true), 0xC4, 1);
    mm->EnableLayer(hw, true);
    EXPECT_EQ(mm->mpCPUReadAddressPageMap[0xC4], 0x50000000u);
    mm->DeleteLayer(hw);
    mm->DeleteLayer(r);
    EXPECT_EQ(mm->mpCPUReadAddressPageMap[0xC5], 0u);
}

TEST_F(MemoryManagerTest, DumpStatusText) {
    QVMemoryLayer* lowRam = mm->CreateLayer(0, ram.data(), 0x00, 0xC0, false);
    mm->SetLayerName(lowRam, "Low RAM");
    mm->EnableLayer(lowRam, true);
    QVMemoryLayer* ext = mm->CreateLayer(1, high.data(), 0x40, 0x40, false);
    mm->SetLayerMemory(ext, high.data(), 0x40, 0x40, 3, -1);
    mm->SetLayerName(ext, "Extended RAM");
    // The window $80-$8F misses the layer's pages $40-$7F altogether, so its row says masked in
    // place of an address range.
    mm->SetLayerMaskRange(ext, 0x80, 0x10);
    mm->EnableLayer(ext, kQVMemoryAccessMode_RW, true);
    QVMemoryLayer* kernel = mm->CreateLayer(8, rom.data(), 0xC0, 0x40, true);
    mm->SetLayerName(kernel, "Kernel ROM");
    mm->EnableLayer(kernel, true);
    TestRegisters regs;
    QVMemoryLayer* gtia = mm->CreateLayer(56, regs.Table(false), 0xD0, 1);
    mm->SetLayerName(gtia, "GTIA");
    mm->EnableLayer(gtia, kQVMemoryAccessMode_RW, true);
    QVMemoryLayer* idle = mm->CreateLayer(2, regs.Table(false), 0xD1, 1);

    {
        // The inner scope ends this capture before the next one begins, because the ConsoleCapture
        // destructor clears the console output whoever set it.
        ConsoleCapture out;
        // Rows run from the highest priority to the lowest. The A appears for layers enabled
        // without a mode argument, a read-only layer shows O in place of W, and idle, which is
        // neither enabled nor named, shows dashes and no brackets.
        mm->DumpStatus();
        EXPECT_EQ(out.mText,
                  "Address      Pri Mode Type                 Description\n"
                  "----------------------------------------------------------\n"
                  "00D000-00D0FF 56 -RW  hardware             [GTIA]\n"
                  "00C000-00FFFF  8 ARO  direct memory        [Kernel ROM]\n"
                  "00D100-00D1FF  2 ---  hardware\n"
                  "<masked>       1 -RW  direct memory (mask 3) [Extended RAM]\n"
                  "000000-00BFFF  0 ARW  direct memory        [Low RAM]\n");
    }

    mm->SetFastBusEnabled(true);
    mm->SetLayerFastBus(lowRam, true);
    mm->DeleteLayer(ext);
    mm->DeleteLayer(kernel);
    mm->DeleteLayer(idle);
    {
        ConsoleCapture out;
        mm->DumpStatus();
        EXPECT_EQ(out.mText,
                  "Address      Pri Bus Mode  Type            Description    \n"
                  "----------------------------------------------------------\n"
                  "00D000-00D0FF 56 chip -RW  hardware        [GTIA]\n"
                  "000000-00BFFF  0 fast ARW  direct memory   [Low RAM]\n");
    }
    mm->DeleteLayer(gtia);
    mm->DeleteLayer(lowRam);
}

}  // namespace memorymanager_test
