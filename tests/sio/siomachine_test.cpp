// The bus in the whole machine with the built-in OS: a drive of the test's own boots a one-sector
// disk, bit-timed through POKEY with the OS patch off and through the serial hook with it on;
// both leave the same memory. On the wire the OS's command frames keep the drives' timing.
#include "support/osmachine.h"
#include "support/siobench.h"

#include <core/resources.h>
#include <cpu/cpu.h>
#include <machine/headlessmachine.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace siomachine_test {

class SIOMachineFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSIOManager* CreateSIOManager() override {
        mpBus = new QVSIOManager;
        return mpBus;
    }
    QVSIOManager* mpBus = nullptr;
};

// Stamps what the computer does on the bus.
class SIOMachineWatcher final : public IQVDeviceRawSIO {
public:
    explicit SIOMachineWatcher(QVScheduler& s) : mScheduler(s) {}

    struct Frame {
        uint64 mAssert = 0;
        uint64 mFirstByteStart = 0;
        uint64 mFifthByteEnd = 0;
        uint64 mRelease = 0;
        int mBytes = 0;
    };

    void OnCommandStateChanged(bool asserted) override {
        if (asserted) {
            mFrames.push_back({});
            mFrames.back().mAssert = mScheduler.GetTick64();
        } else if (!mFrames.empty()) {
            mFrames.back().mRelease = mScheduler.GetTick64();
        }
    }
    void OnMotorStateChanged(bool) override {}
    void OnBreakStateChanged(bool) override {}
    void OnReadyStateChanged(bool) override {}
    void OnBeginReceiveByte(uint8, bool command, uint32) override {
        if (command && !mFrames.empty() && mFrames.back().mBytes == 0 && !mFrames.back().mFirstByteStart)
            mFrames.back().mFirstByteStart = mScheduler.GetTick64();
        if (!command && mbAfterWrite && !mFirstDataByte)
            mFirstDataByte = mScheduler.GetTick64();
    }
    void OnReceiveByte(uint8 c, bool command, uint32) override {
        if (!command || mFrames.empty())
            return;
        if (mFrames.back().mBytes == 1 && c == 0x57)
            mbAfterWrite = true;
        if (++mFrames.back().mBytes == 5)
            mFrames.back().mFifthByteEnd = mScheduler.GetTick64();
    }
    void OnTruncateByte() override {}
    void OnSendReady() override {}
    void OnSerialBiClockChanged(uint32) override {}

    QVScheduler& mScheduler;
    std::vector<Frame> mFrames;
    bool mbAfterWrite = false;
    uint64 mFirstDataByte = 0;
};

struct SIOMachineRun {
    std::vector<uint8> mMemory;  // the locations compared
    std::vector<SIOMachineWatcher::Frame> mFrames;
    std::vector<uint64> mCommandTimes;  // when the drive saw each command
    std::vector<uint8> mWritten;        // the sector the drive received
    bool mbWriteChecksumOK = false;
    uint64 mWriteFirstByte = 0;         // the write's data frame: its first byte's start
    bool mbBooted = false;
};

// The boot sector: one sector loaded at $3000 whose code at $3006 writes the sector back as
// sector 2 through DSKINV, keeps the status at $0601, marks $0600 and returns with carry clear;
// the initialisation address is its RTS.
std::vector<uint8> SIOMachineBootSector() {
    std::vector<uint8> s(128, 0);
    const uint8 code[] = {
        0x00, 0x01, 0x00, 0x30, 0x30, 0x30,  // flags, 1 sector, load $3000, init $3030
        0xA9, 0x57, 0x8D, 0x02, 0x03,        // DCOMND := 'W'
        0xA9, 0x01, 0x8D, 0x01, 0x03,        // DUNIT := 1
        0xA9, 0x00, 0x8D, 0x04, 0x03,        // DBUF := $3000
        0xA9, 0x30, 0x8D, 0x05, 0x03,        //
        0xA9, 0x02, 0x8D, 0x0A, 0x03,        // DAUX := 2
        0xA9, 0x00, 0x8D, 0x0B, 0x03,        //
        0x20, 0x53, 0xE4,                    // JSR DSKINV
        0x8C, 0x01, 0x06,                    // STY $0601
        0xA9, 0x42, 0x8D, 0x00, 0x06,        // mark $0600
        0x18, 0x60,                          // CLC, RTS (also the initialisation address)
    };
    static_assert(sizeof code == 0x31);
    std::copy(std::begin(code), std::end(code), s.begin());
    for (size_t i = sizeof code; i < s.size(); ++i)
        s[i] = (uint8)(i * 11);
    return s;
}

SIOMachineRun SIOMachineBoot(bool patch) {
    SIOMachineRun run;
    SIOMachineFactory factory;
    std::unique_ptr<QVHeadlessMachine> machine = QVTestMakeBuiltInOSMachine(factory);
    EXPECT_TRUE(machine && factory.mpBus);
    if (!machine || !factory.mpBus)
        return run;
    QVSIOManager& bus = *factory.mpBus;
    bus.SetSIOPatchEnabled(patch);

    QVScheduler& scheduler = machine->Sim().GetScheduler();
    SIOMachineWatcher watcher(scheduler);
    bus.AddRawDevice(&watcher);
    const std::vector<uint8> sector = SIOMachineBootSector();
    const uint8 status[4] = {0x10, 0xFF, 0xE0, 0x00};
    SIOBenchDevice drive(bus, [&](SIOBenchDevice& d, const QVDeviceSIOCommand& c) {
        if (c.mDevice != 0x31)
            return QVSIOCommandReply::Declined;
        run.mCommandTimes.push_back(scheduler.GetTick64());
        if (c.mCommand == 0x53) {
            d.Sio().HandleCommand(status, 4, true);
        } else if (c.mCommand == 0x52 && c.mAUX[0] == 1 && c.mAUX[1] == 0) {
            d.Sio().HandleCommand(sector.data(), 128, true);
        } else if (c.mCommand == 0x57 && c.mAUX[0] == 2 && c.mAUX[1] == 0) {
            d.Sio().BeginCommand();
            d.Sio().SendACK();
            d.Sio().ReceiveData(0, 128, true);
        } else {
            return QVSIOCommandReply::NakAndEnd;
        }
        return QVSIOCommandReply::Accepted;
    });
    drive.mOnReceive = [&](SIOBenchDevice& d, uint32) {
        run.mWritten = d.mReceived.back().mData;
        run.mbWriteChecksumOK = d.mReceived.back().mbChecksumOK;
        d.Sio().SendComplete(true);
        d.Sio().EndCommand();
    };

    for (int frame = 0; frame < 300 && machine->Peek(0x600) != 0x42; ++frame)
        machine->RunFrames(1);
    run.mbBooted = machine->Peek(0x600) == 0x42;
    // Let the boot finish (the initialisation call) before comparing.
    machine->RunFrames(2);

    for (uint16 a : {0x0C, 0x0D, 0x30, 0x31, 0x32, 0x33, 0x42, 0x0317, 0x0600, 0x0601})
        run.mMemory.push_back(machine->Peek(a));
    for (uint16 a = 0x0300; a < 0x030C; ++a)
        run.mMemory.push_back(machine->Peek(a));
    for (uint16 a = 0x3000; a < 0x3080; ++a)
        run.mMemory.push_back(machine->Peek(a));
    run.mFrames = watcher.mFrames;
    run.mWriteFirstByte = watcher.mFirstDataByte;
    bus.RemoveRawDevice(&watcher);
    return run;
}
// The disk boots both ways with the same memory: the sector, the boot header's DOSINI, the
// control block and the serial routine's results (STATUS, CHKSUM, BUFRLO/HI, CRITIC, TIMFLG).
TEST(SIOMachine, BootsTheSameWithAndWithoutThePatch) {
    const SIOMachineRun wire = SIOMachineBoot(false);
    const SIOMachineRun fast = SIOMachineBoot(true);
    ASSERT_TRUE(wire.mbBooted);
    ASSERT_TRUE(fast.mbBooted);
    EXPECT_EQ(wire.mMemory, fast.mMemory);
    EXPECT_EQ(fast.mMemory[0] | fast.mMemory[1] << 8, 0x3030) << "DOSINI";
    EXPECT_EQ(fast.mMemory[2], 1) << "STATUS";
    EXPECT_EQ(fast.mMemory[9], 1) << "the write's status";
    EXPECT_EQ(wire.mWritten, std::vector<uint8>(SIOMachineBootSector()));
    EXPECT_EQ(fast.mWritten, wire.mWritten);
    EXPECT_TRUE(wire.mbWriteChecksumOK);
    EXPECT_TRUE(fast.mbWriteChecksumOK);
    EXPECT_GE(wire.mCommandTimes.size(), 2u);
    EXPECT_TRUE(fast.mFrames.empty()) << "nothing went over the wire with the patch on";
    EXPECT_LT(fast.mCommandTimes.back(), wire.mCommandTimes.back()) << "the fast boot is faster";
}

// The OS's command frames on the wire: the line goes low 750-1,600 us before the first byte and
// high 650-950 us after the fifth byte's stop bit, and the drive's reply is accepted at once; a
// write's data frame waits for the drive after the acknowledge.
TEST(SIOMachine, CommandFrameTiming) {
    const SIOMachineRun wire = SIOMachineBoot(false);
    ASSERT_TRUE(wire.mbBooted);
    int drive = 0;
    for (const SIOMachineWatcher::Frame& f : wire.mFrames) {
        if (f.mBytes != 5)
            continue;
        ++drive;
        SCOPED_TRACE(drive);
        EXPECT_GE(f.mFirstByteStart - f.mAssert, 1342u);
        EXPECT_LE(f.mFirstByteStart - f.mAssert, 2864u);
        EXPECT_GE(f.mRelease - f.mFifthByteEnd, 1163u);
        EXPECT_LE(f.mRelease - f.mFifthByteEnd, 1700u);
    }
    EXPECT_GT(drive, 2);

    // The write's data frame follows the drive's acknowledge (sent at the release of the 'W'
    // frame, ten bit periods long) by 1,000-1,800 us.
    const SIOMachineWatcher::Frame* write = nullptr;
    for (const SIOMachineWatcher::Frame& f : wire.mFrames)
        if (f.mBytes == 5 && f.mRelease < wire.mWriteFirstByte)
            write = &f;
    ASSERT_TRUE(write);
    const uint64 ackEnd = write->mRelease + 930;
    EXPECT_GE(wire.mWriteFirstByte - ackEnd, 1790u);
    EXPECT_LE(wire.mWriteFirstByte - ackEnd, 3222u);
}

}  // namespace siomachine_test
