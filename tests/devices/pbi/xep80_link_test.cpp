// The XEP80's joystick-port link (bit timing in both directions, false starts, bad stop bits,
// the baud registers), its replies and its command set, on a fake port manager and a bare
// scheduler. A computer side here bit-bangs words at 15,625 bit/s with a fractional period
// and decodes the XEP80's line by its edges.
#include <devices/pbi/xep80emulator.h>
#include <machine/portmanager.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace xep80_link_test {

class FakePorts final : public IQVDevicePortManager {
public:
    void AllocControllerPort(int, IQVDeviceControllerPort** port) override { *port = nullptr; }
    int AllocInput() override { return 3; }
    void FreeInput(int) override { mbInputFreed = true; }
    void SetInput(int, uint32 value) override { mInput = value; }
    uint32 GetOutputState() const override { return mOutputs; }
    int AllocOutput(QVPIAOutputFn fn, void* data, uint32 changeMask) override {
        mpFn = fn;
        mpData = data;
        mMask = changeMask;
        return 1;
    }
    void ModifyOutputMask(int, uint32 changeMask) override { mMask = changeMask; }
    void FreeOutput(int) override { mpFn = nullptr; }

    void Output(uint32 v) {
        const uint32 changed = (v ^ mOutputs) & mMask;
        mOutputs = v;
        if (changed && mpFn)
            mpFn(mpData, v);
    }

    QVPIAOutputFn mpFn = nullptr;
    void* mpData = nullptr;
    uint32 mMask = 0;
    uint32 mOutputs = 0xFFFF;
    uint32 mInput = ~0u;
    bool mbInputFreed = false;
};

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

    // A low stop bit drops the word; the line is high at the next sample and low at the
    // second, which is taken as the start bit of a word sent right after one idle bit.
    std::vector<bool> bits = Frame('Q', false);
    bits.push_back(true);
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

}  // namespace xep80_link_test
