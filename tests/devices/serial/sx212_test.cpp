// The SX212 modem: its bus side (bit-time windows, the motor line, bytes to POKEY, PROCEED and
// INTERRUPT), its host-side R: (translation, status, the XIO calls) and a call through its
// engine to an echo server on 127.0.0.1, against recording stand-ins of the bus and CIO
// managers and a scheduler the test advances.
#include "loopbackpeers.h"

#include <core/asyncdispatcher.h>
#include <core/deviceids.h>
#include <core/propertyset.h>
#include <core/scheduler.h>
#include <devices/serial/modem.h>
#include <devices/serial/sx212.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace sx212_test {

struct RawByte {
    uint8 mValue;
    uint32 mCyclesPerBit;
    bool operator==(const RawByte&) const = default;
};

class BusRecorder final : public IQVDeviceSIOManager {
public:
    kqrefptr<IQVDeviceSIOInterface> AddDevice(IQVDeviceSIO*) override { return nullptr; }
    uint32 GetHighSpeedIndex() const override { return 0; }
    uint32 GetCyclesPerBitRecv() const override { return 0; }
    uint32 GetRecvResetCounter() const override { return 0; }
    uint32 GetCyclesPerBitSend() const override { return 0; }
    uint32 GetCyclesPerBitBiClock() const override { return 0; }
    void AddRawDevice(IQVDeviceRawSIO* d) override { mRaw.push_back(d); }
    void RemoveRawDevice(IQVDeviceRawSIO* d) override { std::erase(mRaw, d); }
    void SendRawByte(uint8 c, uint32 cyclesPerBit, bool, bool, bool) override {
        mSent.push_back({c, cyclesPerBit});
        mTimes.push_back(mpScheduler ? mpScheduler->GetTick64() : 0);
    }
    void SetRawInput(bool) override {}
    bool IsSIOCommandAsserted() const override { return false; }
    bool IsSIOMotorAsserted() const override { return mbMotor; }
    bool IsSIOReadyAsserted() const override { return false; }
    bool IsSIOForceBreakAsserted() const override { return false; }
    void SetSIOInterrupt(IQVDeviceRawSIO*, bool a) override { mLines.push_back(a ? "INTERRUPT on" : "INTERRUPT off"); }
    void SetSIOProceed(IQVDeviceRawSIO*, bool a) override { mLines.push_back(a ? "PROCEED on" : "PROCEED off"); }
    void SetBiClockNotifyEnabled(IQVDeviceRawSIO*, bool) override {}
    void SetExternalClock(IQVDeviceRawSIO*, uint32, uint32) override {}

    std::vector<IQVDeviceRawSIO*> mRaw;
    std::vector<RawByte> mSent;
    std::vector<uint64> mTimes;
    QVScheduler* mpScheduler = nullptr;
    std::vector<std::string> mLines;
    bool mbMotor = false;
};

class CIORecorder final : public IQVDeviceCIOManager {
public:
    void AddCIODevice(IQVDeviceCIO* d) override { mDevices.push_back(d); }
    void RemoveCIODevice(IQVDeviceCIO* d) override { std::erase(mDevices, d); }
    void NotifyCIODevicesChanged(IQVDeviceCIO*) override {}
    uint32 ReadFilename(uint8*, size_t, uint16) override { return 0; }
    void ReadMemory(void*, uint16, uint16) override {}
    void WriteMemory(uint16, const void*, uint16) override {}
    uint8 ReadByte(uint16) override { return 0; }
    void WriteByte(uint16, uint8) override {}
    bool IsBreakActive() override { return mbBreak; }

    std::vector<IQVDeviceCIO*> mDevices;
    bool mbBreak = false;
};

class SX212Test : public ::testing::Test {
protected:
    void SetUp() override {
        mBus.mpScheduler = &mFast;
        Make(QVPropertySet());
    }
    void TearDown() override { Destroy(); }

    void Make(const QVPropertySet& props) {
        IQVDevice* d = nullptr;
        ASSERT_TRUE(QVCreateDeviceSX212(props, &d));
        mpDevice = static_cast<QVDeviceSX212*>(d);
        mpDevice->InitScheduling(&mFast, &mSlow);
        mpDevice->InitCIO(&mCIO);
        mpDevice->InitSIO(&mBus);
        mpDevice->Init();
        mpDevice->ColdReset();
    }
    void Destroy() {
        if (mpDevice) {
            mpDevice->Shutdown();
            mpDevice->Release();
            mpDevice = nullptr;
        }
    }

    void Run(uint32 cycles) {
        while (cycles) {
            const uint32 step = std::min(cycles, mFast.GetTicksToNextEvent());
            mFast.mCountdown += (sint32)step;
            cycles -= step;
            if (mFast.mCountdown == 0)
                mFast.ProcessNextEvent();
            mDispatcher.RunCallbacks();
        }
    }

    QVRS232ChannelSX212& Channel() { return mpDevice->GetChannel(); }
    sint32 Xio(uint8 command, uint8 aux1, uint8 aux2 = 0) {
        uint8 aux[6] = {aux1, aux2};
        return mpDevice->OnCIOSpecial(1, 1, command, 0, 0, aux);
    }
    sint32 Put(const std::string& s) {
        uint32 actual = 0;
        return mpDevice->OnCIOPutBytes(1, 1, s.data(), (uint32)s.size(), actual);
    }

    QVScheduler mFast, mSlow;
    QVAsyncDispatcher mDispatcher;
    BusRecorder mBus;
    CIORecorder mCIO;
    QVDeviceSX212* mpDevice = nullptr;
};

// The device does not pose as a serial-port endpoint; it reaches the bus by pointer.
TEST_F(SX212Test, RegistersByPointerNotAsSerialEndpoint) {
    EXPECT_EQ(mpDevice->AsInterface(kQVDeviceIID_Serial), nullptr);
    EXPECT_NE(mpDevice->AsInterface(kQVDeviceIID_CIO), nullptr);
    EXPECT_NE(mpDevice->AsInterface(kQVDeviceIID_SIO), nullptr);
    // Level None: R: on the CIO manager, nothing on the bus.
    EXPECT_EQ(mCIO.mDevices.size(), 1u);
    EXPECT_TRUE(mBus.mRaw.empty());

    const struct {
        uint32 level, stored;
    } levels[] = {{1, 2}, {0, 0}, {2, 2}, {7, 2}, {0, 0}, {9, 0}};
    for (const auto& l : levels) {
        QVPropertySet p;
        p.SetUint32("emulevel", l.level);
        mpDevice->SetSettings(p);
        EXPECT_EQ(mpDevice->GetEmulationLevel(), l.stored) << l.level;
        QVPropertySet out;
        mpDevice->GetSettings(out);
        EXPECT_EQ(out.GetUint32("emulevel", 0), l.stored) << l.level;
        const bool full = l.stored == 2;
        EXPECT_EQ(mCIO.mDevices.size(), full ? 0u : 1u);
        ASSERT_EQ(mBus.mRaw.size(), full ? 1u : 0u);
        if (full) {
            EXPECT_EQ(mBus.mRaw[0], static_cast<IQVDeviceRawSIO*>(mpDevice));
        }
    }
    mpDevice->Shutdown();
    EXPECT_TRUE(mCIO.mDevices.empty());
    EXPECT_TRUE(mBus.mRaw.empty());
}

// Bytes from POKEY reach the engine only with the motor line up and at a bit time inside the
// 300 or 1200 baud window; the engine's echo comes back to POKEY at that rate's bit time.
TEST_F(SX212Test, BusBytesByBitTimeAndMotorLine) {
    Destroy();
    QVPropertySet p;
    p.SetUint32("emulevel", 2);
    p.SetString("netmode", L"none");
    Make(p);
    const struct {
        uint32 cyclesPerBit;
        bool motor;
        uint32 echoedAt;  // 0: dropped
    } cases[] = {
        {5966, false, 0}, {5667, true, 5966}, {6265, true, 5966}, {5666, true, 0}, {6266, true, 0},
        {1491, false, 0}, {1417, true, 1491}, {1566, true, 1491}, {1416, true, 0}, {1567, true, 0},
        {2983, true, 0},  // 600 baud
    };
    for (const auto& k : cases) {
        mBus.mSent.clear();
        mpDevice->OnMotorStateChanged(k.motor);
        mpDevice->OnReceiveByte('A', false, k.cyclesPerBit);
        Run(200000);
        if (k.echoedAt) {
            EXPECT_EQ(mBus.mSent, (std::vector<RawByte>{{'A', k.echoedAt}})) << k.cyclesPerBit;
        } else {
            EXPECT_TRUE(mBus.mSent.empty()) << k.cyclesPerBit << " motor " << k.motor;
        }
    }
    // The motor state is read at cold reset.
    mBus.mbMotor = true;
    mpDevice->ColdReset();
    mBus.mSent.clear();
    mpDevice->OnReceiveByte('B', false, 5966);
    Run(200000);
    EXPECT_EQ(mBus.mSent, (std::vector<RawByte>{{'B', 5966}}));
}

// With R: closed at level Full the engine's carrier and speed indication drive PROCEED and
// INTERRUPT; with R: open a carrier change shows in the line status instead.
TEST_F(SX212Test, CarrierAndSpeedLines) {
    mBus.mLines.clear();
    QVDeviceSerialStatus s;
    s.mbCarrierDetect = true;
    s.mbHighSpeed = true;
    Channel().OnControlStateChanged(s);
    s.mbHighSpeed = false;
    Channel().OnControlStateChanged(s);
    s.mbCarrierDetect = false;
    Channel().OnControlStateChanged(s);
    EXPECT_EQ(mBus.mLines, (std::vector<std::string>{"PROCEED on", "INTERRUPT off", "PROCEED off"}));
    EXPECT_FALSE(Channel().GetSpeedLine());

    mBus.mLines.clear();
    ASSERT_EQ(mpDevice->OnCIOOpen(1, 1, 0, 0, nullptr), 1);
    s.mbCarrierDetect = true;
    Channel().OnControlStateChanged(s);
    EXPECT_TRUE(mBus.mLines.empty());
    uint8 status[4];
    ASSERT_EQ(mpDevice->OnCIOGetStatus(1, 1, status), 1);
    EXPECT_EQ(status[1], 0xF8);  // carrier now, not before
    ASSERT_EQ(mpDevice->OnCIOGetStatus(1, 1, status), 1);
    EXPECT_EQ(status[1], 0xFC);  // and now also before
}

// Received bytes go to POKEY at one per pacing period, but only at level Full; at level None
// they wait in the ring for R:, and a full ring drops the newest byte.
TEST_F(SX212Test, ReceivedBytesAndPacing) {
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Channel().EnqueueReceivedByte((uint8)('a' + i), i == 1));
    Run(200000);
    EXPECT_TRUE(mBus.mSent.empty());
    EXPECT_EQ(Channel().GetReceiveCount(), 3);

    QVPropertySet p;
    p.SetUint32("emulevel", 2);
    mpDevice->SetSettings(p);
    // Speed line on after cold reset: one byte every 14,915 cycles.
    Run(QVRS232ChannelSX212::kPacing300 * 2);
    ASSERT_EQ(mBus.mSent, (std::vector<RawByte>{{'a', 5966}, {'b', 1491}, {'c', 5966}}));
    EXPECT_EQ(mBus.mTimes[1] - mBus.mTimes[0], QVRS232ChannelSX212::kPacing1200);
    EXPECT_EQ(mBus.mTimes[2] - mBus.mTimes[1], QVRS232ChannelSX212::kPacing1200);

    // Speed indication off: 300 baud pacing from the next period on.
    QVDeviceSerialStatus s;
    Channel().OnControlStateChanged(s);
    mBus.mSent.clear();
    mBus.mTimes.clear();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Channel().EnqueueReceivedByte((uint8)('x' + i), false));
    Run(QVRS232ChannelSX212::kPacing300 * 4);
    ASSERT_EQ(mBus.mTimes.size(), 3u);
    EXPECT_EQ(mBus.mTimes[2] - mBus.mTimes[1], QVRS232ChannelSX212::kPacing300);

    // A full ring takes no more.
    while (Channel().GetReceiveCount() < QVRS232ChannelSX212::kReceiveSize)
        ASSERT_TRUE(Channel().EnqueueReceivedByte('z', false));
    EXPECT_FALSE(Channel().EnqueueReceivedByte('!', false));
    EXPECT_EQ(Channel().GetReceiveCount(), QVRS232ChannelSX212::kReceiveSize);
}

// The R: calls: units, concurrent mode, XIO 34/36/38/40 and the unsupported rest.
TEST_F(SX212Test, RCalls) {
    EXPECT_EQ(mpDevice->OnCIOOpen(1, 2, 0, 0, nullptr), 130);
    ASSERT_EQ(mpDevice->OnCIOOpen(1, 1, 0, 0, nullptr), 1);
    uint8 b[4];
    uint32 actual;
    EXPECT_EQ(mpDevice->OnCIOGetBytes(1, 1, b, 1, actual), 154);
    EXPECT_EQ(Put("x"), 154);
    EXPECT_EQ(Xio(34, 0x80), 1);
    for (const auto& [aux1, high] : {std::pair{10, true}, {14, true}, {15, true}, {8, false}, {9, false}, {0, false}}) {
        EXPECT_EQ(Xio(36, (uint8)aux1), 1);
        EXPECT_EQ(Channel().IsHighSpeed(), high) << aux1;
    }
    EXPECT_EQ(Xio(99, 0), 146);
    EXPECT_EQ(Xio(40, 0), 1);
    EXPECT_EQ(Xio(34, 0x80), 153);
    EXPECT_EQ(mpDevice->OnCIOGetBytes(1, 1, b, 1, actual), -1);
    mCIO.mbBreak = true;
    EXPECT_EQ(mpDevice->OnCIOGetBytes(1, 1, b, 1, actual), 128);
    EXPECT_EQ(Put("x"), 128);
    mCIO.mbBreak = false;

    // Concurrent status: counts of both rings.
    ASSERT_EQ(Put("ab"), 1);
    Channel().EnqueueReceivedByte('r', false);
    uint8 status[4];
    ASSERT_EQ(mpDevice->OnCIOGetStatus(1, 1, status), 1);
    EXPECT_EQ(status[1], 1);
    EXPECT_EQ(status[3], 2);
    // Close waits while bytes are still to go out.
    EXPECT_EQ(mpDevice->OnCIOClose(1, 1), -1);
    Run(QVRS232ChannelSX212::kPacing300 * 3);
    EXPECT_EQ(mpDevice->OnCIOClose(1, 1), 1);
    EXPECT_FALSE(Channel().IsConcurrent());
}

// Output and input translation, parity and the LF appended after CR.
TEST_F(SX212Test, Translation) {
    ASSERT_EQ(mpDevice->OnCIOOpen(1, 1, 0, 0, nullptr), 1);
    ASSERT_EQ(Xio(40, 0), 1);
    const struct {
        uint8 config;
        std::string in;
        std::vector<uint8> out;
    } cases[] = {
        {0x00, "A\x9b\xc1", {'A', 0x0D, 0x41}},           // light: $9B to CR, bit 7 off
        {0x40, "\x9b", {0x0D, 0x0A}},                       // append LF
        {0x41, "\x9b", {0x0D, 0x8A}},                       // odd parity: CR has three ones
        {0x02, "C", {0xC3}},                                // even parity: C has three ones
        {0x03, "A", {0xC1}},                                // mark
        {0x10, "A\x01\x9b\x7d", {'A', 0x0D}},               // heavy drops controls
        {0x20, "\x9b\xc1", {0x9B, 0xC1}},                   // no translation
    };
    for (const auto& k : cases) {
        Xio(38, k.config);
        ASSERT_EQ(Put(k.in), 1);
        std::vector<uint8> sent;
        for (int i = 0; i < Channel().GetTransmitCount(); ++i)
            sent.push_back((uint8)Channel().GetTransmitEntry(i));
        EXPECT_EQ(sent, k.out) << (int)k.config;
        while (Channel().GetTransmitCount())
            Run(QVRS232ChannelSX212::kPacing1200);
        uint8 c;
        while (Channel().GetReceiveCount() || Channel().GetModem()->GetReadQueueLength()) {
            Run(QVRS232ChannelSX212::kPacing1200);
            Channel().GetByte(c);
        }
    }

    // Input: CR to EOL; heavy replaces what is not printable; light strips bit 7.
    const struct {
        uint8 config, replacement;
        std::vector<uint8> in, out;
    } inputs[] = {
        {0x00, 0, {0x0D, 0xC1}, {0x9B, 0x41}},
        {0x10, '?', {0x0D, 0x01, 'A', 0xFE}, {0x9B, '?', 'A', '?'}},
        {0x20, 0, {0x0D, 0xC1}, {0x0D, 0xC1}},
    };
    for (const auto& k : inputs) {
        Xio(38, k.config, k.replacement);
        for (uint8 c : k.in)
            Channel().EnqueueReceivedByte(c, false);
        std::vector<uint8> got(k.in.size());
        uint32 actual = 0;
        ASSERT_EQ(mpDevice->OnCIOGetBytes(1, 1, got.data(), (uint32)got.size(), actual), 1);
        EXPECT_EQ(got, k.out) << (int)k.config;
    }
}

// A call through the host-side R: to an echo server: the engine dials at 1200 baud, the
// answer comes back translated, and XIO 34 hangs up.
TEST_F(SX212Test, CallThroughR) {
    loopbackpeers::PythonPeer peer("echoserver.py");
    const std::string& port = peer.mPort;
    ASSERT_FALSE(port.empty());

    // The engine's network events come through the dispatcher: the channel alone, given one.
    QVRS232ChannelSX212 channel;
    QVPropertySet p;
    p.SetString("netmode", L"none");
    p.SetBool("telnet", false);
    channel.SetSettings(p);
    channel.Init(&mFast, &mSlow, nullptr, &mCIO, &mBus, nullptr, nullptr, &mDispatcher);
    channel.ColdReset();
    ASSERT_EQ(channel.Open(0, 0), 1);
    channel.SetConcurrentMode();
    channel.SetSpeed(true);
    const std::string dial = "ATE0\x9b" "ATD127.0.0.1:" + port + "\x9bhello\x9b";
    std::string got;
    size_t sent = 0;
    for (int i = 0; i < 20000 && got.find("hello\x9b") == std::string::npos; ++i) {
        // Typing waits for the connection before the line of data.
        if (sent < dial.size() && (sent < dial.find("hello") || got.find("CONNECT") != std::string::npos)) {
            if (channel.PutByte((uint8)dial[sent]) == 1)
                ++sent;
        }
        Run(QVRS232ChannelSX212::kPacing1200);
        uint8 c;
        while (channel.GetByte(c) == 1)
            got += (char)c;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(got, "ATE0\x9b\x9b\nOK\x9b\n\x9b\nCONNECT 1200\x9b\nhello\x9b") << got;
    EXPECT_TRUE(channel.GetModem()->GetStatus().mbCarrierDetect);
    EXPECT_TRUE(channel.GetModem()->GetStatus().mbHighSpeed);
    channel.SetSpeed(false);
    // Outside concurrent mode XIO 34 with DTR off hangs up.
    ASSERT_EQ(channel.Close(), 1);
    EXPECT_EQ(channel.HangUp(0x80), 1);
    EXPECT_FALSE(channel.GetModem()->GetStatus().mbCarrierDetect);
    channel.Shutdown();
}

}  // namespace sx212_test
