// The factory test fixture on the SIO bench, with recording controller ports: the bus and what
// it drives back (direction inputs, paddles, triggers), the serial pattern generator and
// loopback, the conversion by channel and machine, and the audio signal's edges.
#include "support/busfactory.h"
#include "support/osmachine.h"
#include "support/siobench.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/sio/siodevices.h>
#include <core/logchannel.h>
#include <devices/sio/supersalt.h>
#include <machine/portmanager.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace supersalt_test {

class Port final : public IQVDeviceControllerPort {
public:
    int AddRef() override { return ++mRefs; }
    int Release() override { return --mRefs; }
    bool IsPotNoiseEnabled() const override { return false; }
    void SetEnabled(bool) override {}
    void SetDirOutputMask(uint8 mask) override { mOutputMask = mask; }
    void SetDirInput(uint8 bits) override { mDirInput = bits; }
    void SetDirInputBits(uint8 value, uint8 mask) override { mDirInput = (uint8)((mDirInput & ~mask) | (value & mask)); }
    void SetOnDirOutputChanged(uint8, const kqfunction<void()>& fn, bool) override { mOnOutput = fn; }
    uint8 GetCurrentDirOutput() const override { return mDirOutput; }
    void SetTriggerDown(bool down) override { mbTrigger = down; }
    void ResetPotPosition(bool) override {}
    void SetPotPosition(bool, int) override {}
    void SetPotHiresPosition(bool second, int position, bool grounded) override {
        mPot[second] = position;
        mbGrounded[second] = grounded;
    }
    uint32 GetCyclesToBeamPosition(int, int) const override { return 0; }

    void Drive(uint8 lines) {
        mDirOutput = lines;
        if (mOnOutput)
            mOnOutput();
    }

    int mRefs = 0;
    uint8 mOutputMask = 0;
    uint8 mDirInput = 15;
    uint8 mDirOutput = 15;
    bool mbTrigger = false;
    int mPot[2] = {-1, -1};
    bool mbGrounded[2] = {};
    kqfunction<void()> mOnOutput;
};

class Ports final : public IQVDevicePortManager {
public:
    void AllocControllerPort(int index, IQVDeviceControllerPort** port) override {
        mPorts[index].AddRef();
        *port = &mPorts[index];
    }
    int AllocInput() override { return 0; }
    void FreeInput(int) override {}
    void SetInput(int, uint32) override {}
    uint32 GetOutputState() const override { return 0xFF; }
    int AllocOutput(QVPIAOutputFn, void*, uint32) override { return 0; }
    void ModifyOutputMask(int, uint32) override {}
    void FreeOutput(int) override {}

    Port mPorts[4];
};

class Services final : public IQVDeviceManager, public IQVDeviceSchedulingService, public IQVDeviceSystemInfo {
public:
    Services(SIOBench& bench, Ports& ports) : mBench(bench), mPorts(ports) {}
    void* GetService(uint32 id) override {
        switch (id) {
            case kQVServiceID_PortManager:
                return static_cast<IQVDevicePortManager*>(&mPorts);
            case kQVServiceID_SIOManager:
                return static_cast<IQVDeviceSIOManager*>(&mBench.mBus);
            case kQVServiceID_SchedulingService:
                return static_cast<IQVDeviceSchedulingService*>(this);
            case kQVServiceID_SystemInfo:
                return static_cast<IQVDeviceSystemInfo*>(this);
            default:
                return nullptr;
        }
    }
    void NotifyDeviceStatusChanged(IQVDevice&) override {}
    QVScheduler* GetMachineScheduler() override { return &mBench.mScheduler; }
    QVScheduler* GetSlowScheduler() override { return nullptr; }
    const uint8* GetSystemInfo() const override { return &mFlags; }

    SIOBench& mBench;
    Ports& mPorts;
    uint8 mFlags = 0;
};

class SuperSALTTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSalt.SetManager(&mServices);
        mSalt.Init();
    }
    void TearDown() override { mSalt.Shutdown(); }

    // Ports 1-4 driven with the nibbles; the bus is (1 AND 3) + 16 (2 AND 4).
    void Drive(uint8 p1, uint8 p2, uint8 p3 = 15, uint8 p4 = 15) {
        const uint8 v[4] = {p1, p2, p3, p4};
        for (int i = 0; i < 4; ++i)
            mPorts.mPorts[i].Drive(v[i]);
    }
    void Bus(uint8 value) { Drive(value & 15, value >> 4); }
    uint8 Inputs(int port) const { return mPorts.mPorts[port].mDirInput; }
    void Motor(bool on) { mBench.mPIA.SetCA2Output(!on); }
    // Received bytes as the bench logs them, from index `from` of its calls.
    std::vector<SIOBenchCall> Calls(const char* prefix, size_t from = 0) const {
        std::vector<SIOBenchCall> v;
        for (size_t i = from; i < mBench.mPokey.mCalls.size(); ++i)
            if (mBench.mPokey.mCalls[i].mText.rfind(prefix, 0) == 0)
                v.push_back(mBench.mPokey.mCalls[i]);
        return v;
    }

    SIOBench mBench;
    Ports mPorts;
    Services mServices{mBench, mPorts};
    QVDeviceSuperSALT mSalt;
};

TEST_F(SuperSALTTest, TakesThePortsAsOutputs) {
    for (const Port& p : mPorts.mPorts) {
        EXPECT_EQ(p.mRefs, 1);
        EXPECT_EQ(p.mOutputMask, 0x0F);
    }
    Drive(15, 15, 15, 15);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Inputs(i), 15) << i;
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(mPorts.mPorts[i].mPot[p], 50 << 16) << i << p;
            EXPECT_FALSE(mPorts.mPorts[i].mbGrounded[p]) << i << p;
        }
        EXPECT_TRUE(mPorts.mPorts[i].mbTrigger) << "pressed while the motor is off";
    }
    Motor(true);
    EXPECT_FALSE(mPorts.mPorts[0].mbTrigger);
    mSalt.Shutdown();
    for (const Port& p : mPorts.mPorts)
        EXPECT_EQ(p.mRefs, 0);
}

TEST_F(SuperSALTTest, BusFeedsBackAsInputsAndPaddles) {
    struct Case {
        uint8 p1, p2, p3, p4, bus;
    } cases[] = {
        {15, 15, 15, 15, 0xFF}, {0x5, 0xA, 15, 15, 0xA5}, {15, 15, 0x3, 0xC, 0xC3},
        {0x6, 0x9, 0xC, 0x3, 0x14}, {0, 15, 15, 0, 0x00},
    };
    // Paddle 0 and 1 of each port follow these bus bits.
    const int bits[4][2] = {{3, 2}, {7, 6}, {1, 0}, {5, 4}};
    for (const Case& c : cases) {
        Drive(c.p1, c.p2, c.p3, c.p4);
        EXPECT_EQ(Inputs(0), c.bus & 15) << std::hex << (int)c.bus;
        EXPECT_EQ(Inputs(2), c.bus & 15);
        EXPECT_EQ(Inputs(1), c.bus >> 4);
        EXPECT_EQ(Inputs(3), c.bus >> 4);
        for (int i = 0; i < 4; ++i) {
            for (int p = 0; p < 2; ++p) {
                const bool set = (c.bus >> bits[i][p]) & 1;
                EXPECT_EQ(mPorts.mPorts[i].mPot[p], (set ? 50 : 228) << 16) << std::hex << (int)c.bus << i << p;
                EXPECT_EQ(mPorts.mPorts[i].mbGrounded[p], !set);
            }
        }
    }
}

// The pattern generator for a bus value of each upper nibble, bit 0 set and clear, against the
// model (supersalt_model.py periods): 0x55 every period (from the per-byte table, or 10 bit
// times of the computer's transmit rate with bit 0 set) at a sixteenth of it, on an external
// clock of that sixteenth; no pattern for a zero period or with loopback (bit 1) on.
TEST_F(SuperSALTTest, PatternGenerator) {
    std::vector<uint8> values;
    for (uint8 hi = 0; hi < 16; ++hi) {
        values.push_back((uint8)(hi << 4));
        values.push_back((uint8)(hi << 4 | 1));
    }
    values.push_back(0x02);
    values.push_back(0x73);
    std::string cmd = std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/supersalt_model.py periods " +
                      std::to_string(mBench.mBus.GetCyclesPerBitSend());
    for (uint8 v : values)
        cmd += " " + std::to_string(v);
    std::string out;
    ASSERT_EQ(QVTestRunCommand(cmd + " 2>&1", &out), 0) << out;
    std::istringstream model(out);
    for (uint8 v : values) {
        uint32 period = 0, bitTime = 0;
        int sync = 0;
        ASSERT_TRUE(model >> period >> bitTime >> sync);
        Bus(0x02);  // loopback: the generator stops once its pending byte is due
        mBench.Run(100000);
        const size_t from = mBench.mPokey.mCalls.size();
        Bus(v);
        mBench.Run(period ? 2 * period + 100 : 30000);
        const std::vector<SIOBenchCall> bytes = Calls("receive", from);
        if (!period) {
            EXPECT_TRUE(bytes.empty()) << std::hex << (int)v;
            continue;
        }
        ASSERT_GE(bytes.size(), 2u) << std::hex << (int)v;
        const std::string text = "receive 85 " + std::to_string(bitTime) + " sim" + (sync ? " sync" : "");
        EXPECT_EQ(bytes[1].mText, text) << std::hex << (int)v;
        EXPECT_EQ(bytes[1].mCycle - bytes[0].mCycle, period) << std::hex << (int)v;
        EXPECT_EQ(mBench.mPokey.mClockPeriod, bitTime) << std::hex << (int)v;
    }
}

TEST_F(SuperSALTTest, LoopsBytesBack) {
    Bus(0x03);  // loopback, bit 0 set: synchronous, on the byte's clock
    size_t from = mBench.mPokey.mCalls.size();
    mBench.Byte(0x3C, 93);
    std::vector<SIOBenchCall> bytes = Calls("receive", from);
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes[0].mText, "receive 60 93 sync");
    EXPECT_EQ(mBench.mPokey.mClockPeriod, 93u);

    Bus(0x02);
    from = mBench.mPokey.mCalls.size();
    mBench.Byte(0x81, 47);
    bytes = Calls("receive", from);
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes[0].mText, "receive 129 47");

    Bus(0x00);
    mBench.Run(100);
    from = mBench.mPokey.mCalls.size();
    mBench.Byte(0x81, 47);
    for (const SIOBenchCall& c : Calls("receive", from))
        EXPECT_EQ(c.mText.rfind("receive 85 ", 0), 0u) << "only the pattern: " << c.mText;
}

// The conversion starts with each byte from the computer; its result masks the bus while the
// command line is asserted.
TEST_F(SuperSALTTest, ConversionByChannelAndMachine) {
    struct Case {
        uint8 channel;
        uint8 flags;
        bool motor;
        uint8 result;
    } cases[] = {
        {0, 0, false, 213},  {6, 0, false, 0},    {4, 0, false, 0},   {4, 1, false, 213}, {5, 1, false, 213},
        {9, 0, false, 213},  {9, 1, false, 0},    {10, 0, false, 213}, {11, 0, true, 213}, {11, 0, false, 8},
        {12, 0, false, 0},   {12, 2, false, 213}, {13, 0, false, 31}, {13, 4, false, 106}, {14, 0, false, 31},
        {14, 4, false, 106}, {15, 7, false, 0},
    };
    for (const Case& c : cases) {
        mServices.mFlags = c.flags;
        Motor(c.motor);
        Drive(c.channel, 0, 15, 15);
        mBench.Byte(0x00, 93);
        EXPECT_EQ(mSalt.GetADCValue(), c.result) << (int)c.channel << " flags " << (int)c.flags;
    }

    Motor(false);
    mServices.mFlags = 0;
    Drive(13, 0xF);  // channel 13 on an XL: 31
    mBench.Byte(0x00, 93);
    ASSERT_EQ(mSalt.GetADCValue(), 31);
    mBench.mBus.PokeyBeginCommand();
    EXPECT_EQ(Inputs(0), 0xFD & 0x1F & 15);
    EXPECT_EQ(Inputs(1), (0xFD & 0x1F) >> 4);
    mBench.mBus.PokeyEndCommand();
    EXPECT_EQ(Inputs(1), 0xF);
}

// The baud wave of an odd period alternates its shorter and longer half; the level's edges are
// -1 when it rises and +1 when it falls; the mix volume is a quarter.
TEST_F(SuperSALTTest, AudioEdges) {
    mBench.mPokey.mBiClockPeriod = 0;
    Bus(0x54);  // bit 2: audio in once the motor runs; nibble 5: a 23-cycle baud wave from now
    const uint64 t0 = mBench.Now();
    mBench.Run(100);
    Motor(true);
    const uint64 first = t0 + (mBench.Now() - t0 + 22) / 23 * 23;  // onto the wave's grid
    mBench.Run(200);
    mSalt.FlushAudio(mBench.Now());
    const auto& edges = mSalt.GetEdgeBuffer().mEdges;
    ASSERT_GE(edges.size(), 8u);
    EXPECT_EQ(edges[0].mTime, (uint32)first);
    EXPECT_EQ(edges[0].mValue, -1.0f);
    for (size_t i = 1; i < edges.size(); ++i) {
        EXPECT_EQ(edges[i].mTime - edges[i - 1].mTime, i % 2 ? 12u : 11u) << i;
        EXPECT_EQ(edges[i].mValue, i % 2 ? 1.0f : -1.0f) << i;
    }

    QVSyncAudioMixInfo info{};
    info.mStartTime = mBench.Now();
    info.mCount = 10;
    mSalt.WriteAudio(info);
    EXPECT_EQ(mSalt.GetEdgeBuffer().mLeftVolume, 0.25f);
    EXPECT_EQ(mSalt.GetEdgeBuffer().mRightVolume, 0.25f);

    // Motor off: no audio input, no edges.
    Motor(false);
    mSalt.GetEdgeBuffer().mEdges.clear();
    mBench.Run(200);
    mSalt.FlushAudio(mBench.Now());
    EXPECT_TRUE(mSalt.GetEdgeBuffer().mEdges.empty());
}

// With the bi-directional clock running too the level is the AND of both waves.
TEST_F(SuperSALTTest, AudioOfBothWaves) {
    mBench.mPokey.mBiClockPeriod = 46;
    Bus(0x34);  // nibble 3: 93-cycle baud wave
    Motor(true);
    EXPECT_NE(std::find(mBench.mPokey.mCalls.begin(), mBench.mPokey.mCalls.end(),
                        SIOBenchCall{mBench.Now(), "biclock notify on"}),
              mBench.mPokey.mCalls.end());
    const uint64 start = mBench.Now();
    mBench.Run(400);
    mSalt.FlushAudio(mBench.Now());
    // Model: the bus's clock period and baud halves 47/46 from the start, both from phase 0.
    const uint32 clock = mBench.mBus.GetCyclesPerBitBiClock();
    ASSERT_NE(clock, 93u);
    std::vector<std::pair<uint32, float>> expected;
    uint64 nc = start, nb = start;
    uint32 pc = 0, pb = 0, level = 0;
    while (true) {
        const uint64 next = std::min(nc, nb);
        if (next > start + 400)
            break;
        if (nc == next) {
            pc ^= 1;
            nc += (pc + clock) / 2;
        }
        if (nb == next) {
            pb ^= 1;
            nb += (pb + 93) / 2;
        }
        if ((pc & pb) != level) {
            level = pc & pb;
            expected.push_back({(uint32)next, level ? -1.0f : 1.0f});
        }
    }
    std::vector<std::pair<uint32, float>> got;
    for (const QVSyncAudioEdge& e : mSalt.GetEdgeBuffer().mEdges)
        got.push_back({e.mTime, e.mValue});
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(got, expected);
}

TEST(SuperSALT, Definition) {
    QVDeviceSuperSALT salt;
    QVDeviceInfo info;
    salt.GetDeviceInfo(info);
    ASSERT_TRUE(info.mpDef);
    EXPECT_STREQ(info.mpDef->mpTag, "supersalt");
    EXPECT_STREQ(info.mpDef->mpName, L"SuperSALT Test Assembly");
    EXPECT_EQ(info.mpDef->mpConfigTag, nullptr);
    EXPECT_NE(salt.AsInterface(kQVDeviceIID_RawSIO), nullptr);
    EXPECT_FALSE(g_QVLCSuperSALT.mbEnabled);
    EXPECT_STREQ(g_QVLCSuperSALT.mpName, "SUPERSALT");
}

}  // namespace supersalt_test

namespace supersalt_test {

// Made by kind on the built-in XL OS: port A driven as outputs comes back through the real
// port manager as paddle positions and pressed triggers.
TEST(SuperSALTMachine, BusReachesPaddlesAndTriggers) {
    QVTestBusFactory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    ASSERT_TRUE(machine);
    QVBindSIODeviceFactories();
    QVDeviceManager& devices = *machine->Sim().GetDeviceManager();
    QVRegisterDevices(devices);
    IQVDevice* salt = devices.AddDevice("supersalt", QVPropertySet(), false);
    ASSERT_TRUE(salt);
    machine->Sim().ColdReset();
    machine->RunFrames(120);

    QVPIAEmulator& pia = machine->Sim().GetPIA();
    pia.WriteByte(2, 0x38);  // PACTL: the direction register
    pia.WriteByte(0, 0xFF);  // all outputs
    pia.WriteByte(2, 0x3C);  // PACTL: the data register, motor off
    pia.WriteByte(0, 0x5A);
    machine->RunFrames(3);
    // Ports 3 and 4 do not exist on the XL: the bus is port A itself. PADDL0-3 hold the pots.
    EXPECT_EQ(machine->Peek(0x0270), 50) << "port 1 paddle 0: bit 3";
    EXPECT_EQ(machine->Peek(0x0271), 228) << "port 1 paddle 1: bit 2";
    EXPECT_EQ(machine->Peek(0x0272), 228) << "port 2 paddle 0: bit 7";
    EXPECT_EQ(machine->Peek(0x0273), 50) << "port 2 paddle 1: bit 6";
    EXPECT_EQ(machine->Peek(0xD010) & 1, 0) << "trigger pressed while the motor is off";

    pia.WriteByte(0, 0xA5);
    machine->RunFrames(3);
    EXPECT_EQ(machine->Peek(0x0270), 228);
    EXPECT_EQ(machine->Peek(0x0271), 50);
    EXPECT_EQ(machine->Peek(0x0272), 50);
    EXPECT_EQ(machine->Peek(0x0273), 228);

    pia.WriteByte(2, 0x34);  // motor on: triggers released
    machine->RunFrames(2);
    EXPECT_EQ(machine->Peek(0xD010) & 1, 1);
    devices.RemoveDevice(salt);
    QVBindDeviceFactory("supersalt", nullptr);
}

}  // namespace supersalt_test

#include "support/ciomachine.h"

namespace supersalt_test {

// A probe in boot sectors drives port A through a table of bus values, the motor off and then
// on, and reads port A with the command line asserted and released, and TRIG0; a Python model
// of the bus and the conversion (supersalt_model.py) says what each reading must be.
TEST(SuperSALTMachine, ProbeMatchesTheModel) {
    const std::vector<int> values = {0x30, 0x81, 0xD2, 0x23, 0x74, 0xC5, 0x16, 0x67, 0xB8, 0x09, 0x5A,
                                     0xAB, 0xFC, 0x4D, 0x9E, 0xEF, 0x01, 0xFB, 0xE4, 0x7D};
    std::string cmd = std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/supersalt_model.py 0";
    for (int v : values)
        cmd += " " + std::to_string(v);
    std::string out;
    ASSERT_EQ(QVTestRunCommand(cmd + " 2>&1", &out), 0) << out;

    QVTestBusFactory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    ASSERT_TRUE(machine && factory.mpBus);
    ASSERT_EQ(*static_cast<IQVDeviceSystemInfo*>(machine->Sim().GetDeviceManager()->GetService(kQVServiceID_SystemInfo))
                   ->GetSystemInfo(),
              0)
        << "an XL: no ports 3 and 4, no 400/800 or 1200XL flags";
    QVBindSIODeviceFactories();
    QVDeviceManager& devices = *machine->Sim().GetDeviceManager();
    QVRegisterDevices(devices);
    IQVDevice* salt = devices.AddDevice("supersalt", QVPropertySet(), false);
    ASSERT_TRUE(salt);
    machine->Sim().ColdReset();
    const std::vector<uint8> sectors = QVTestReadFile(QVTestBuildPath("tests/roms/saltprobe.rom"));
    ASSERT_EQ(sectors.size(), 256u);
    {
        const auto drive = QVTestBootDrive(*factory.mpBus, sectors);
        for (int frame = 0; frame < 600 && machine->Peek(0x600) != 0x42; ++frame)
            machine->RunFrames(1);
    }
    ASSERT_EQ(machine->Peek(0x600), 0x42);

    std::istringstream model(out);
    uint16 at = 0x610;
    for (int v : values) {
        if (v == 1)
            continue;
        int masked = 0, plain = 0, trigger = 0;
        ASSERT_TRUE(model >> masked >> plain >> trigger);
        EXPECT_EQ(machine->Peek(at), masked) << std::hex << v;
        EXPECT_EQ(machine->Peek((uint16)(at + 1)), plain) << std::hex << v;
        EXPECT_EQ(machine->Peek((uint16)(at + 2)) & 1, trigger) << std::hex << v;
        at += 3;
    }
    devices.RemoveDevice(salt);
    QVBindDeviceFactory("supersalt", nullptr);
}

}  // namespace supersalt_test
