// Accelerated SIO: a 6502 program calls the OS's serial entry over a device control block; the
// bus's hook serves the request from a device, or lets the entry (here a bare RTS) run.
#include <support/testpaths.h>
#include "cpu/cputestsystem.h"
#include "support/siobench.h"

#include <cpu/cpuhookmanager.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace sioaccel_test {

constexpr uint16 kSIOAccelCaller = 0xF000;
constexpr uint16 kSIOAccelDone = 0xF011;

std::vector<uint8> SIOAccelSector(uint8 seed) {
    std::vector<uint8> v(128);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (uint8)(seed ^ (i * 13));
    return v;
}

// The CPU, its hooks, the bus on a bench, and the caller program.
class SIOAccelRig final : public IQVKernelROMMapping, public IQVPBIROMOverlay {
public:
    SIOAccelRig() : mSys(false), mCPU(mSys.mCPU) {
        mCPU.Init(&mSys.mMem, &mHooks, &mSys.mClock);
        mHooks.Init(&mCPU, this, this);
        mHooks.mbKernelHooksEnabled = true;
        mSys.DetachStep();  // Init dropped the step condition's debug flag
        mSys.AttachStep();
        mpBench = std::make_unique<SIOBench>(&mCPU, &mHooks);

        FILE* f = fopen(QVTestBuildPath("tests/roms/siocaller.rom").c_str(), "rb");
        EXPECT_TRUE(f);
        if (f) {
            EXPECT_EQ(fread(mSys.mMem.mRAM + 0xE000, 1, 0x2000, f), 0x2000u);
            fclose(f);
        }
        Bus().SetSIOPatchEnabled(true);
        Bus().SetDiskSIOAccelEnabled(true);
        Bus().SetOtherSIOAccelEnabled(true);
    }
    ~SIOAccelRig() {
        mDevices.clear();
        mpBench.reset();
        mHooks.Shutdown();
    }

    bool IsKernelROMMapped() const override { return true; }
    bool IsROMOverlayActive() const override { return false; }

    QVSIOManager& Bus() { return mpBench->mBus; }
    SIOBenchMachine& Machine() { return mpBench->mMachine; }
    uint8* RAM() { return mSys.mMem.mRAM; }

    // DDEVIC, DUNIT, DCOMND, DSTATS, DBUF, DTIMLO, DBYT, DAUX1, DAUX2.
    void SetDCB(uint8 device, uint8 unit, uint8 command, uint8 mode, uint16 buffer, uint16 length, uint8 aux1 = 1,
                uint8 aux2 = 0, uint8 timeout = 7) {
        const uint8 dcb[12] = {device, unit, command, mode, (uint8)buffer, (uint8)(buffer >> 8), timeout, 0,
                               (uint8)length, (uint8)(length >> 8), aux1, aux2};
        memcpy(RAM() + 0x300, dcb, 12);
    }

    // Runs the caller with the registers set up; the cycles of the instruction at $E459 (the
    // RTS, in place of the OS routine when served).
    uint32 Call(uint8 p = 0x30) {
        RAM()[0x11] = mBrkKey;
        mCPU.SetA(0x55);
        mCPU.SetX(0x66);
        mCPU.SetY(0x77);
        mCPU.SetS(0xFF);
        mCPU.SetP(p);
        mCPU.SetPC(kSIOAccelCaller);
        uint32 entryCycles = 0;
        for (int i = 0; i < 20 && mCPU.GetPC() != kSIOAccelDone; ++i) {
            const bool atEntry = mCPU.GetPC() == kQVSIOVector;
            const uint32 c = mSys.Step();
            if (atEntry)
                entryCycles = c;
        }
        EXPECT_EQ(mCPU.GetPC(), kSIOAccelDone);
        return entryCycles;
    }

    uint8 Y() { return RAM()[0x600]; }
    uint8 P() { return RAM()[0x601]; }
    uint8 A() { return RAM()[0x602]; }
    uint8 X() { return RAM()[0x603]; }
    bool Served() { return Y() != 0x77; }

    // A drive reading sectors: ACK, Complete, 128 bytes and the checksum; NAK for sector 99.
    SIOBenchDevice& AddDrive(uint8 id, std::vector<uint8> data) {
        auto dev = std::make_unique<SIOBenchDevice>(Bus(), [id, data](SIOBenchDevice& d, const QVDeviceSIOCommand& c) {
            if (c.mDevice != id)
                return QVSIOCommandReply::Declined;
            if (c.mAUX[0] == 99)
                return QVSIOCommandReply::NakAndEnd;
            d.Sio().BeginCommand();
            d.Sio().SendACK();
            d.Sio().SendComplete(true);
            d.Sio().SendData(data.data(), (uint32)data.size(), true);
            d.Sio().EndCommand();
            return QVSIOCommandReply::Accepted;
        });
        mDevices.push_back(std::move(dev));
        return *mDevices.back();
    }

    CPUTestSystem mSys;
    QVCPUEmulator& mCPU;
    QVCPUHookManager mHooks;
    std::unique_ptr<SIOBench> mpBench;
    std::vector<std::unique_ptr<SIOBenchDevice>> mDevices;
    uint8 mBrkKey = 0x80;
};
// One table of requests: what is served, and what the caller gets back.
TEST(SIOAccel, Requests) {
    struct Row {
        const char* name;
        uint8 device, unit, command, mode;
        uint16 buffer, length;
        uint8 aux1;
        bool fastBoot;
        uint8 status;  // 0: not served
        uint8 timflg;
    };
    const Row rows[] = {
        {"unit 2 is device $32", 0x31, 2, 0x52, 0x40, 0x2000, 128, 1, false, 1, 1},
        {"buffer reaching $0317", 0x31, 2, 0x52, 0x40, 0x0300, 0x20, 1, false, 0, 0},
        {"buffer at $0318", 0x31, 2, 0x52, 0x40, 0x0318, 128, 1, false, 1, 1},
        {"NAK", 0x31, 2, 0x52, 0x40, 0x2000, 128, 99, false, 0x8B, 1},
        {"fewer bytes than asked", 0x31, 2, 0x52, 0x40, 0x2000, 256, 1, false, 0x8A, 0},
        {"more bytes, the one after the length is the checksum", 0x31, 3, 0x52, 0x40, 0x2000, 100, 1, false, 1, 1},
        {"more bytes than asked", 0x31, 2, 0x52, 0x40, 0x2000, 100, 1, false, 0x8F, 1},
        {"mode above $BF", 0x31, 2, 0x52, 0xC0, 0x2000, 128, 1, false, 0, 0},
        {"absent drive without fast boot", 0x31, 4, 0x52, 0x40, 0x2000, 128, 1, false, 0, 0},
        {"absent drive with fast boot", 0x31, 4, 0x52, 0x40, 0x2000, 128, 1, true, 0x8A, 0},
        {"poll nobody answers, fast boot", 0x4F, 1, 0x40, 0x40, 0x2000, 12, 0, true, 0x8A, 0},
        {"other device nobody answers", 0x50, 1, 0x53, 0x40, 0x2000, 4, 0, true, 0, 0},
    };
    const std::vector<uint8> sector = SIOAccelSector(0x5A);
    // Drive 3 sends 100 bytes and their checksum as data, then the checksum of all 101.
    std::vector<uint8> withSum = SIOAccelSector(0x11);
    withSum.resize(101);
    withSum[100] = QVComputeSIOChecksum(withSum.data(), 100);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SIOAccelRig rig;
        SIOBenchDevice& drive = rig.AddDrive(0x32, sector);
        rig.AddDrive(0x33, withSum);
        rig.Machine().mbFastBoot = row.fastBoot;
        memset(rig.RAM() + row.buffer, 0xEE, 0x100);
        rig.SetDCB(row.device, row.unit, row.command, row.mode, row.buffer, row.length, row.aux1, 0);
        const uint32 entryCycles = rig.Call();

        if (!row.status) {
            EXPECT_FALSE(rig.Served());
            if (row.buffer >= 0x400) {
                EXPECT_EQ(rig.RAM()[row.buffer], 0xEE);
            }
            continue;
        }
        EXPECT_EQ(entryCycles, 6u) << "a served request costs the RTS only";
        EXPECT_EQ(rig.Y(), row.status);
        EXPECT_EQ(rig.RAM()[0x30], row.status) << "STATUS";
        EXPECT_EQ(rig.RAM()[0x303], row.status) << "DSTATS";
        EXPECT_EQ(rig.RAM()[0x317], row.timflg) << "TIMFLG";
        EXPECT_EQ(rig.P() & 0x01, 0x01) << "carry for 1 and for errors";
        EXPECT_EQ(rig.P() & 0x80, row.status & 0x80) << "N from Y";
        EXPECT_EQ(rig.A(), 0x00);
        EXPECT_EQ(rig.X(), 0xFE);
        EXPECT_EQ(rig.RAM()[0x3B], 0xFF) << "CHKSNT";
        EXPECT_EQ(rig.RAM()[0xD20F], 0x13);
        EXPECT_EQ(rig.RAM()[0x232], 0x13);
        EXPECT_EQ(rig.RAM()[0xD208], 0x28) << "AUDCTL";
        if (row.device == 0x31 && row.unit == 2) {
            ASSERT_EQ(drive.mRequests.size(), 1u);
            EXPECT_EQ(drive.mRequests[0].mDevice, 0x32);
            EXPECT_EQ(drive.mRequests[0].mLength, row.length);
            EXPECT_EQ(drive.mRequests[0].mSector, row.aux1);
        }
        if (row.status == 1 || row.status == 0x8F || row.status == 0x8A) {
            if (row.device != 0x31 || row.unit != 2)
                continue;
            const uint32 n = std::min<uint32>(row.length, 128);
            EXPECT_EQ(std::vector<uint8>(rig.RAM() + row.buffer, rig.RAM() + row.buffer + n),
                      std::vector<uint8>(sector.begin(), sector.begin() + n));
            EXPECT_EQ(rig.RAM()[row.buffer + n], 0xEE) << "nothing past the data";
            EXPECT_EQ(rig.RAM()[0x31], QVComputeSIOChecksum(sector.data(), n)) << "CHKSUM";
            EXPECT_EQ(rig.RAM()[0x32] | rig.RAM()[0x33] << 8, row.buffer + n) << "BUFRLO/HI";
        }
    }
}

// Refusals that leave the OS routine to run: BREAK pressed, interrupts masked, the command line
// held, a command active.
TEST(SIOAccel, Refusals) {
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        SIOAccelRig rig;
        SIOBenchDevice& drive = rig.AddDrive(0x31, SIOAccelSector(1));
        SIOBenchDevice busy(rig.Bus(), nullptr);
        rig.SetDCB(0x31, 1, 0x52, 0x40, 0x2000, 128);
        uint8 p = 0x30;
        if (which == 0)
            rig.mBrkKey = 0;
        if (which == 1)
            p = 0x34;
        if (which == 2)
            rig.Bus().PokeyBeginCommand();
        if (which == 3)
            busy.Sio().BeginCommand();
        rig.Call(p);
        EXPECT_FALSE(rig.Served());
        EXPECT_TRUE(drive.mRequests.empty());
    }
}

// The time an accelerated sector read would have taken goes to the skew: 8,425 cycles for the
// command, then each reply and data byte at its wire time.
TEST(SIOAccel, SkewAndTheSameBufferOnTheWire) {
    const std::vector<uint8> sector = SIOAccelSector(0x21);
    SIOAccelRig rig;
    SIOBenchDevice& drive = rig.AddDrive(0x31, sector);
    rig.SetDCB(0x31, 1, 0x52, 0x40, 0x2000, 128);
    rig.Call();
    ASSERT_TRUE(rig.Served());
    EXPECT_EQ(drive.mpInterface->GetAccelTimeSkew(), 8425u + 932 + 450 + 932 + 129 * 932);
    EXPECT_FALSE(drive.mpInterface->IsActiveCommandAccelerated());

    // The same drive bit-timed: the data frame on the wire is the buffer the hook wrote.
    SIOBench& bench = *rig.mpBench;
    bench.Play(SIOBench::Frame(bench.Now() + 1000, 0x31, 0x52, 1, 0));
    bench.Run(200000);
    std::vector<uint8> wire;
    for (const SIOBenchByte& b : bench.Received())
        wire.push_back(b.mValue);
    ASSERT_EQ(wire.size(), 131u);
    EXPECT_EQ(std::vector<uint8>(wire.begin() + 2, wire.begin() + 130),
              std::vector<uint8>(rig.RAM() + 0x2000, rig.RAM() + 0x2080));
    EXPECT_EQ(wire[130], rig.RAM()[0x31]);
}

// A write: the device receives the buffer with its checksum judged against the byte after it
// when it asked for fewer bytes, and zero-filled and refused when it asked for more.
TEST(SIOAccel, WriteReceivesTheBuffer) {
    struct Row {
        const char* name;
        uint32 deviceCount;
        uint8 mode;
        bool checksumOK;
    };
    const Row rows[] = {{"same length", 8, 0x80, true},
                        {"device asks for fewer, checksum follows", 6, 0x80, true},
                        {"device asks for more", 10, 0x80, false},
                        {"mode without bit 7", 8, 0x00, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SIOAccelRig rig;
        for (int i = 0; i < 8; ++i)
            rig.RAM()[0x2400 + i] = (uint8)(0x10 + i);
        rig.RAM()[0x2406] = QVComputeSIOChecksum(rig.RAM() + 0x2400, 6);
        SIOBenchDevice dev(rig.Bus(), [&](SIOBenchDevice& d, const QVDeviceSIOCommand&) {
            d.Sio().BeginCommand();
            d.Sio().SendACK();
            d.Sio().ReceiveData(3, row.deviceCount, false);
            return QVSIOCommandReply::Accepted;
        });
        dev.mOnReceive = [](SIOBenchDevice& d, uint32) {
            d.Sio().SendComplete(true);
            d.Sio().EndCommand();
        };
        rig.SetDCB(0x50, 1, 0x57, row.mode, 0x2400, 8);
        rig.Call();
        ASSERT_TRUE(rig.Served());
        EXPECT_EQ(rig.Y(), 1);
        ASSERT_EQ(dev.mReceived.size(), 1u);
        EXPECT_EQ(dev.mReceived[0].mId, 3u);
        EXPECT_EQ(dev.mReceived[0].mData.size(), row.deviceCount);
        EXPECT_EQ(dev.mReceived[0].mbChecksumOK, row.checksumOK);
        const uint32 copied = (row.mode & 0x80) ? std::min<uint32>(row.deviceCount, 8) : 0;
        for (uint32 i = 0; i < row.deviceCount; ++i)
            EXPECT_EQ(dev.mReceived[0].mData[i], i < copied ? rig.RAM()[0x2400 + i] : 0) << i;
    }
}

// Fast boot: an unanswered poll is offered again with a growing count, up to 26; a device that
// answers only its fifth poll is reached.
TEST(SIOAccel, FastBootRepeatsPolls) {
    SIOAccelRig rig;
    rig.Machine().mbFastBoot = true;
    std::vector<int> counts;
    SIOBenchDevice dev(rig.Bus(), nullptr);
    dev.mOnRequest = [&](SIOBenchDevice& d, const QVDeviceSIORequest& r) {
        counts.push_back(r.mPollCount);
        if (counts.size() < 5)
            return QVSIOCommandReply::Declined;
        d.Sio().HandleCommand("\1\2\3\4", 4, true);
        return QVSIOCommandReply::Accepted;
    };
    rig.SetDCB(0x4F, 1, 0x40, 0x40, 0x2000, 4, 0, 0);
    rig.Call();
    EXPECT_EQ(rig.Y(), 1);
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(rig.Bus().GetPollCount(), 5) << "the served poll counts too";

    // Nobody answers: offered with counts 5 to 26, then the time-out.
    counts.clear();
    dev.mOnRequest = [&](SIOBenchDevice&, const QVDeviceSIORequest& r) {
        counts.push_back(r.mPollCount);
        return QVSIOCommandReply::Declined;
    };
    rig.Call();
    EXPECT_EQ(rig.Y(), 0x8A);
    ASSERT_EQ(counts.size(), 22u);
    EXPECT_EQ(counts.front(), 5);
    EXPECT_EQ(counts.back(), 26);
}

// Override detection: a drive is served only after it has begun a command on the wire since
// the last reset; a warm reset forgets.
TEST(SIOAccel, OverrideDetection) {
    SIOAccelRig rig;
    rig.Machine().mbOverrideDetect = true;
    rig.AddDrive(0x31, SIOAccelSector(2));
    rig.SetDCB(0x31, 1, 0x52, 0x40, 0x2000, 128);
    SIOBench& bench = *rig.mpBench;

    const auto wire = [&] {
        bench.Play(SIOBench::Frame(bench.Now() + 1000, 0x31, 0x52, 1, 0));
        bench.Run(200000);
    };
    rig.Call();
    EXPECT_FALSE(rig.Served()) << "first request on the wire";
    wire();
    rig.Call();
    EXPECT_EQ(rig.Y(), 1) << "second accelerated";

    rig.Bus().WarmReset();
    rig.Call();
    EXPECT_FALSE(rig.Served()) << "after a warm reset, on the wire again";
    wire();
    rig.Call();
    EXPECT_EQ(rig.Y(), 1);
}

// What the exit leaves: CDTMA1 set only when 0; CRITIC kept on the parallel-bus entry, whose
// carry tells whether the request was served; the cassette keeps POKEY's serial setup.
TEST(SIOAccel, ExitStateAndEntries) {
    SIOAccelRig rig;
    rig.AddDrive(0x31, SIOAccelSector(3));
    rig.SetDCB(0x31, 1, 0x52, 0x40, 0x2000, 128);
    rig.RAM()[0x226] = 0x34;
    rig.RAM()[0x227] = 0x12;
    rig.RAM()[0x42] = 1;
    rig.RAM()[0x10] = 0xFF;
    rig.Call();
    EXPECT_EQ(rig.RAM()[0x226] | rig.RAM()[0x227] << 8, 0x1234);
    EXPECT_EQ(rig.RAM()[0x42], 0) << "CRITIC";
    EXPECT_EQ(rig.RAM()[0x10], 0xC7) << "POKMSK";
    EXPECT_EQ(rig.RAM()[0xD20E], 0xC7) << "IRQEN";

    rig.RAM()[0x226] = rig.RAM()[0x227] = 0;
    rig.RAM()[0x42] = 1;
    rig.mCPU.SetP(0x30);
    rig.Bus().TryAccelPBIRequest(true);
    EXPECT_EQ(rig.mCPU.GetP() & 1, 1);
    EXPECT_EQ(rig.RAM()[0x42], 1) << "CRITIC kept on the parallel-bus entry";
    EXPECT_EQ(rig.RAM()[0x226] | rig.RAM()[0x227] << 8, 0xE4C0);
    rig.Bus().TryAccelPBIRequest(false);
    EXPECT_EQ(rig.mCPU.GetP() & 1, 0);

    // The cassette: served by the deck, POKEY's serial registers untouched.
    struct Deck final : IQVSIOCassetteBlocks {
        uint8 ReadBlock(uint16 a, uint16 l, QVCPUEmulatorMemory&, float t) override {
            mLog.push_back({a, l, t});
            return 1;
        }
        uint8 WriteBlock(uint16, uint16, QVCPUEmulatorMemory&) override { return 0x8C; }
        struct Call {
            uint16 a, l;
            float t;
        };
        std::vector<Call> mLog;
    } deck;
    rig.Machine().mbCassettePatch = true;
    rig.Machine().mpCassette = &deck;
    rig.Bus().SetFrameTime(114 * 262);
    rig.SetDCB(0x60, 0, 0x52, 0x40, 0x0400, 131, 0, 0, 0);
    rig.RAM()[0xD20F] = 0x23;
    rig.Call();
    EXPECT_EQ(rig.Y(), 1);
    EXPECT_EQ(rig.RAM()[0xD20F], 0x23) << "SKCTL not rewritten for the cassette";
    rig.SetDCB(0x60, 0, 0x52, 0x40, 0x0400, 131, 0, 0, 2);
    rig.Call();
    rig.SetDCB(0x60, 0, 0x57, 0x80, 0x0400, 131, 0, 0, 2);
    rig.Call();
    EXPECT_EQ(rig.Y(), 0x8C);
    ASSERT_EQ(deck.mLog.size(), 2u);
    EXPECT_EQ(deck.mLog[0].t, -1.0f) << "DTIMLO 0: no time-out";
    EXPECT_NEAR(deck.mLog[1].t, 2 * 64 * 114 * 262 * 2 / 3579545.0, 1e-5);
    EXPECT_EQ(rig.Machine().mPulses, (std::vector<uint32>{0x10000, 0x10000, 0x10000}));
}

// The hook is there only while the patch (or a debugger device) and something to accelerate are.
TEST(SIOAccel, HookInstallation) {
    SIOAccelRig rig;
    QVSIOManager& bus = rig.Bus();
    EXPECT_TRUE(bus.IsHookInstalled());
    bus.SetDiskSIOAccelEnabled(false);
    EXPECT_TRUE(bus.IsHookInstalled());
    bus.SetOtherSIOAccelEnabled(false);
    EXPECT_FALSE(bus.IsHookInstalled());
    rig.Machine().mbFastBoot = true;
    bus.ReinitHooks();
    EXPECT_TRUE(bus.IsHookInstalled());
    bus.SetSIOPatchEnabled(false);
    EXPECT_FALSE(bus.IsHookInstalled());
    bus.SetDebuggerDeviceId(0x50);
    EXPECT_TRUE(bus.IsHookInstalled());

    // The debugger's device is served with both switches off.
    rig.Machine().mbFastBoot = false;
    SIOBenchDevice dev(bus, [](SIOBenchDevice& d, const QVDeviceSIOCommand&) {
        d.Sio().HandleCommand("\7", 1, true);
        return QVSIOCommandReply::Accepted;
    });
    rig.SetDCB(0x50, 1, 0x53, 0x40, 0x2000, 1);
    rig.Call();
    EXPECT_EQ(rig.Y(), 1);
    EXPECT_EQ(rig.RAM()[0x2000], 7);
}

}  // namespace sioaccel_test
