// The SCSI disk target on the real bus, driven by an initiator that answers every REQ from the
// bus monitor: one table of command blocks laid out by the public SCSI-1 / SASI formats, block
// counts of 0, the sense code's life, 256-byte blocks, access delays and failing devices.
#include "storagebench.h"

#include <devices/storage/scsidisk.h>

#include <gtest/gtest.h>

#include <vector>

namespace scsidisk_test {

using storagebench::MemoryDisk;

// Sorts the bytes a command returned by bus phase. Status and message are lists, so an extra byte
// from the target shows up as a mismatch. ticks runs from selection until BSY drops.
struct Reply {
    std::vector<uint8> data, status, message;
    uint32 ticks = 0;
};

// Plays the host side from inside the bus callback: Run() selects the target and lets time pass,
// while OnSCSIControlStateChanged() moves the bytes into mReply or out of mCommand and mDataOut.
class Initiator final : public IQVSCSIBusMonitor {
public:
    explicit Initiator(IQVBlockDevice* disk) {
        mScheduler.SetRate(3579545, 2);
        mBus.Init(&mScheduler);
        mBus.SetBusMonitor(this);
        IQVSCSIDiskDevice* target = nullptr;
        QVCreateSCSIDiskDevice(disk, &target);
        mpTarget = target;
        target->Release();
        mBus.AttachDevice(0, mpTarget.get());
    }
    // Shuts the bus down while the scheduler, the target and this monitor still exist.
    ~Initiator() { mBus.Shutdown(); }

    // The REQ/ACK handshake: REQ without ACK moves one byte and raises ACK, ACK without REQ lets
    // go again. The two other combinations are ignored, which matters because the changes made
    // here to the lines can call this function again.
    void OnSCSIControlStateChanged(uint32 s) override {
        const bool req = s & kQVSCSICtrl_REQ, ack = s & kQVSCSICtrl_ACK;
        if (req && !ack) {
            // These three lines name the phase: IO alone is data in, IO with CD is status, and MSG
            // on top of that is message in. Without IO, CD alone is the command, and what remains
            // is treated as data out.
            const uint32 phase = s & (kQVSCSICtrl_IO | kQVSCSICtrl_CD | kQVSCSICtrl_MSG);
            if (s & kQVSCSICtrl_IO) {
                // Data from the target appears inverted in the low eight bits of the bus state,
                // while the bytes sent below go out as they are.
                const uint8 b = (uint8)~s;
                (phase == kQVSCSICtrl_IO ? mReply.data : phase & kQVSCSICtrl_MSG ? mReply.message : mReply.status)
                    .push_back(b);
                mBus.SetControl(0, kQVSCSICtrl_ACK, kQVSCSICtrl_ACK);
            } else {
                const std::vector<uint8>& src = phase == kQVSCSICtrl_CD ? mCommand : mDataOut;
                size_t& at = phase == kQVSCSICtrl_CD ? mCommandAt : mDataOutAt;
                // Past the end of the supplied bytes it sends zeros, so a target that asks for
                // more doesn't stall. The position stops at the size of the list.
                const uint8 b = at < src.size() ? src[at++] : 0;
                // ACK and the byte change in a single call, so the target never sees ACK with old
                // data.
                mBus.SetControl(0, kQVSCSICtrl_ACK | b, kQVSCSICtrl_ACK | kQVSCSICtrl_Data);
            }
        } else if (!req && ack) {
            mBus.SetControl(0, 0, kQVSCSICtrl_ACK | kQVSCSICtrl_Data);
        }
    }

    Reply Run(std::vector<uint8> cdb, std::vector<uint8> dataOut = {}) {
        mReply = Reply();
        mCommand = std::move(cdb);
        mDataOut = std::move(dataOut);
        mCommandAt = mDataOutAt = 0;
        const uint32 start = mScheduler.GetTick();
        // The data lines carry one bit per target while SEL is raised; bit 0 addresses the disk
        // attached as 0.
        mBus.SetControl(0, kQVSCSICtrl_SEL | 1, kQVSCSICtrl_SEL | kQVSCSICtrl_Data);
        mBus.SetControl(0, 0, kQVSCSICtrl_SEL | kQVSCSICtrl_Data);
        // The target must have raised BSY by now, or the loop ends at once with an empty reply.
        // The limit on the steps keeps a target that never lets go from hanging the test.
        for (uint32 i = 0; i < 100000000 && (mBus.GetBusState() & kQVSCSICtrl_BSY); ++i)
            storagebench::AdvanceClock(mScheduler, 1);
        // Unsigned subtraction stays right even if the tick counter wraps during the command.
        mReply.ticks = mScheduler.GetTick() - start;
        return mReply;
    }

    QVScheduler mScheduler;
    QVSCSIBusEmulator mBus;
    kqrefptr<IQVSCSIDiskDevice> mpTarget;
    std::vector<uint8> mCommand, mDataOut;
    size_t mCommandAt = 0, mDataOutAt = 0;
    Reply mReply;
};

// The two status bytes differ in bit 1, the SCSI check condition bit.
const std::vector<uint8> kGood = {0x80}, kCheck = {0x82};

// Returns a copy, so it keeps the old contents when the disk is written later. The sectors must
// lie one after another in memory.
std::vector<uint8> Sectors(const MemoryDisk& d, uint32 lba, uint32 n) {
    return std::vector<uint8>(d.Sector(lba), d.Sector(lba) + n * 512);
}

TEST(SCSIDisk, CommandTable) {
    kqrefptr<MemoryDisk> disk(new MemoryDisk(0x30000, {0, 0, 0, true}));
    Initiator bus(disk.get());
    const uint32 lba = 0x1ABCD;  // needs all 21 bits of a group 0 address
    struct Case {
        const char* what;
        std::vector<uint8> cdb;
        std::vector<uint8> data;  // expected data in
        std::vector<uint8> status;
        uint8 sense;
    };
    // The rows run in order on one bus, and their order matters: REQUEST SENSE expects the 70h
    // left by the INQUIRY before it. READ CAPACITY reports the last block, 30000h - 1 = 2FFFFh,
    // and a block size of 200h.
    const Case cases[] = {
        {"TEST UNIT READY", {0x00, 0, 0, 0, 0, 0}, {}, kGood, 0x00},
        {"READ(6)", {0x08, (uint8)(lba >> 16), (uint8)(lba >> 8), (uint8)lba, 2, 0}, Sectors(*disk, lba, 2), kGood, 0},
        {"READ(10)", {0x28, 0, 0, 0x02, 0x00, 0x01, 0, 0x00, 0x01, 0}, Sectors(*disk, 0x20001, 1), kGood, 0},
        {"READ CAPACITY", {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0x02, 0xFF, 0xFF, 0, 0, 0x02, 0x00}, kGood, 0},
        {"INQUIRY", {0x12, 0, 0, 0, 2, 0}, {0, 0}, kGood, 0},
        {"INQUIRY of vital product data", {0x12, 1, 0, 0, 2, 0}, {}, kCheck, 0x70},
        {"REQUEST SENSE", {0x03, 0, 0, 0, 4, 0}, {0x70, 0, 0, 0}, kCheck, 0x70},
        {"MODE SENSE is unknown", {0x1A, 0, 0, 0, 0, 0}, {}, kCheck, 0x20},
        {"READ(6) past the end", {0x08, 0x1F, 0xFF, 0xFF, 1, 0}, {}, kCheck, 0x21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = bus.Run(c.cdb);
        // Compared as a plain condition, so a mismatch prints the size and not whole sectors.
        EXPECT_TRUE(r.data == c.data) << r.data.size();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.message, std::vector<uint8>{0});
        EXPECT_EQ(static_cast<QVSCSIDiskDevice*>(bus.mpTarget.get())->GetSenseCode(), c.sense);
    }

    // WRITE(6) and WRITE(10) of two blocks each; drive parameters take 8 bytes.
    std::vector<uint8> out(1024);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (uint8)(i * 7 + 1);
    // The address is spread over bytes 1 to 3, here 010010h, and byte 4 is the count. The 10-byte
    // form below has the address in bytes 2 to 5 and the count in bytes 7 and 8.
    EXPECT_EQ(bus.Run({0x0A, 0x01, 0x00, 0x10, 2, 0}, out).status, kGood);
    EXPECT_TRUE(Sectors(*disk, 0x10010, 2) == out);
    EXPECT_EQ(bus.Run({0x2A, 0, 0, 0, 0, 0x40, 0, 0, 2, 0}, out).status, kGood);
    EXPECT_TRUE(Sectors(*disk, 0x40, 2) == out);
    EXPECT_EQ(bus.Run({0x0C, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8}).status, kGood);
    // The position advances only as the target asks for bytes, so 8 means the whole parameter list
    // was taken.
    EXPECT_EQ(bus.mDataOutAt, 8u);
}

TEST(SCSIDisk, BlockCountsOfZero) {
    kqrefptr<MemoryDisk> disk(new MemoryDisk(300, {0, 0, 0, true}));
    Initiator bus(disk.get());
    Reply r = bus.Run({0x08, 0, 0, 10, 0, 0});
    // In the 6-byte form a count of 0 means 256 blocks. From block 10 they end at 265, within the
    // 300 on this disk.
    EXPECT_EQ(r.data.size(), 256u * 512);
    EXPECT_EQ(r.status, kGood);
    // 65,536 blocks from 10 before the end: every block is checked, so the transfer stops at
    // the end of the disk with an address error instead of reading on past it.
    r = bus.Run({0x28, 0, 0, 0, 0x01, 0x22, 0, 0, 0, 0});
    // Block 122h is 290, so blocks 290 to 299 still arrive before the check condition.
    EXPECT_EQ(r.data.size(), 10u * 512);
    EXPECT_EQ(r.status, kCheck);
    EXPECT_EQ(bus.Run({0x03, 0, 0, 0, 4, 0}).data, (std::vector<uint8>{0x21, 0, 0, 0}));
}

TEST(SCSIDisk, SenseCodeLifetime) {
    kqrefptr<MemoryDisk> disk(new MemoryDisk(64, {0, 0, 0, true}));
    disk->mbReadOnly = true;
    Initiator bus(disk.get());
    EXPECT_EQ(bus.Run({0x0A, 0, 0, 3, 1, 0}, std::vector<uint8>(512, 1)).status, kCheck);
    // The command fails without the disk counting a write.
    EXPECT_EQ(disk->mWrites, 0);
    // INQUIRY keeps a requested sense; REQUEST SENSE reports it (and its own status is 82h).
    Reply r = bus.Run({0x03, 0, 0, 0, 4, 0});
    EXPECT_EQ(r.data, (std::vector<uint8>{0x17, 0, 0, 0}));
    EXPECT_EQ(r.status, kCheck);
    EXPECT_EQ(bus.Run({0x12, 0, 0, 0, 2, 0}).status, kGood);
    EXPECT_EQ(bus.Run({0x00, 0, 0, 0, 0, 0}).status, kGood);
    // Without a REQUEST SENSE in between, a successful command replaces the code all the same.
    EXPECT_EQ(bus.Run({0x1A, 0, 0, 0, 0, 0}).status, kCheck);
    EXPECT_EQ(bus.Run({0x12, 0, 0, 0, 2, 0}).status, kGood);
    // The unknown command had set 20h, but the INQUIRY that succeeded after it left 0.
    EXPECT_EQ(bus.Run({0x03, 0, 0, 0, 4, 0}).data, (std::vector<uint8>{0, 0, 0, 0}));

    // Write protection has to go first, or the write below would report 17h rather than the
    // device's failure, 11h.
    disk->mbReadOnly = false;
    disk->mbFail = true;
    EXPECT_EQ(bus.Run({0x08, 0, 0, 1, 1, 0}).status, kCheck);
    EXPECT_EQ(bus.Run({0x03, 0, 0, 0, 4, 0}).data[0], 0x21);
    EXPECT_EQ(bus.Run({0x0A, 0, 0, 1, 1, 0}, std::vector<uint8>(512, 1)).status, kCheck);
    EXPECT_EQ(bus.Run({0x03, 0, 0, 0, 4, 0}).data[0], 0x11);
}

TEST(SCSIDisk, HalfSectorBlocks) {
    kqrefptr<MemoryDisk> disk(new MemoryDisk(64, {0, 0, 0, true}));
    Initiator bus(disk.get());
    bus.mpTarget->SetBlockSize(256);
    bus.mpTarget->SetBlockSize(1024);  // ignored
    // 64 sectors make 128 blocks of 256 bytes, so the last one is 127, and the size 100h shows
    // that the 1024 had no effect.
    EXPECT_EQ(bus.Run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}).data, (std::vector<uint8>{0, 0, 0, 127, 0, 0, 1, 0}));
    Reply r = bus.Run({0x08, 0, 0, 5, 1, 0});
    // Block 5 starts at byte 1280, which is the second half of sector 2.
    EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), disk->Sector(2) + 256));
    const std::vector<uint8> first = Sectors(*disk, 2, 1);
    EXPECT_EQ(bus.Run({0x0A, 0, 0, 5, 1, 0}, std::vector<uint8>(256, 0xEE)).status, kGood);
    // Writing one half-sector block must leave the other half of its sector as it was; first was
    // copied before the write.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 256, disk->Sector(2)));
    EXPECT_TRUE(std::all_of(disk->Sector(2) + 256, disk->Sector(3), [](uint8 b) { return b == 0xEE; }));
    // Block 128 is the first one past the end, although sector 128 / 2 = 64 is what the disk would
    // be asked for.
    EXPECT_EQ(bus.Run({0x08, 0, 0, 128, 1, 0}).status, kCheck);
}

TEST(SCSIDisk, AccessDelays) {
    // 5,500 us at 3,579,545 / 2 ticks per second.
    const uint32 delay = 9844;
    // The last geometry field marks the disk as an SSD, which should see no access delay.
    for (bool ssd : {false, true}) {
        SCOPED_TRACE(ssd);
        kqrefptr<MemoryDisk> disk(new MemoryDisk(64, {0, 0, 0, ssd}));
        Initiator bus(disk.get());
        const Reply read = bus.Run({0x08, 0, 0, 0, 3, 0});
        const Reply write = bus.Run({0x0A, 0, 0, 0, 3, 0}, std::vector<uint8>(3 * 512, 2));
        // TEST UNIT READY moves no data, so its time serves as the baseline for selection, command
        // and status.
        const Reply ready = bus.Run({0x00, 0, 0, 0, 0, 0});
        // One delay per read command, one per written block.
        EXPECT_EQ(read.ticks - ready.ticks >= delay, !ssd);
        // Three blocks are read, yet the extra time stays under two delays (19,688 ticks), so the
        // delay is not repeated for each block.
        EXPECT_LT(read.ticks - ready.ticks, 2 * delay);
        EXPECT_EQ(write.ticks - ready.ticks >= 3 * delay, !ssd);
        // For a spinning disk the three-block write lies between three and four delays, 29,532 to
        // 39,376 ticks; the data transfer itself has to fit in that last gap.
        EXPECT_LT(write.ticks - ready.ticks, ssd ? delay : 4 * delay);
    }
}

}  // namespace scsidisk_test
