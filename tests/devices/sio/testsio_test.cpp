// The serial-bus test devices on the SIO bench (every byte POKEY receives, with its cycle and
// bit time) and the type 3 poll device answering the handler poll of the built-in XL OS at a
// cold start.
#include "support/busfactory.h"
#include "support/osmachine.h"
#include "support/siobench.h"

#include <core/checksum.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/sio/siodevices.h>
#include <devices/sio/testsio.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace testsio_test {

using Bytes = std::vector<uint8>;

// The bytes the device sends: ACK, then 'C', n bytes from `first` and their checksum.
Bytes Expected(uint32 n, uint32 first) {
    Bytes data;
    // The cast wraps the run modulo 256, so Expected(128, 200) holds 200 to 255 and then 0 to 71,
    // and a first value of 720 starts at 208.
    for (uint32 i = 0; i < n; ++i)
        data.push_back((uint8)(first + i));
    Bytes v{0x41, 0x43};
    v.insert(v.end(), data.begin(), data.end());
    // The checksum covers the data bytes alone; the leading ACK and 'C' are left out of it.
    v.push_back(QVComputeSIOChecksum(data.data(), data.size()));
    return v;
}

// Keeps one device attached to the bench bus for the whole test, so what one command leaves behind
// is visible to the next. TearDown shuts the device down while the bench it is attached to still
// exists.
class TestSIOHighSpeed : public ::testing::Test {
protected:
    void SetUp() override {
        mDevice.InitScheduling(&mBench.mScheduler, nullptr);
        mDevice.InitSIO(&mBench.mBus);
    }
    void TearDown() override { mDevice.Shutdown(); }

    // Sends one command frame and returns the reply bytes. The number of bytes received so far is
    // stored in mFrom first, so that Received(mFrom) can later pick out this exchange alone. The
    // aux value is split low byte first: 720 becomes 0xD0, 0x02.
    Bytes Run(uint8 command, uint32 aux, uint32 cyclesPerBit = 93, uint8 device = 0x31) {
        mFrom = mBench.mPokey.mReceived.size();
        return mBench.Exchange(mStart, device, command, (uint8)aux, (uint8)(aux >> 8), {}, cyclesPerBit);
    }

    SIOBench mBench;
    QVDeviceTestSIOHighSpeed mDevice;
    uint64 mStart = 1000;
    size_t mFrom = 0;
};

TEST_F(TestSIOHighSpeed, RepliesToItsCommands) {
    EXPECT_EQ(Run('R', 1), Expected(128, 1));
    EXPECT_EQ(Run('R', 200), Expected(128, 200)) << "wraps past 255";
    EXPECT_EQ(Run('R', 720), Expected(128, 720));
    EXPECT_EQ(Run('R', 5), Expected(128, 5));
    // 'S' takes its four bytes from where the command before it started: 5 after 'R' 5, and 1
    // after the 'G' below. Its own aux value has no effect, as 0x1234 shows, so the order of these
    // calls matters.
    EXPECT_EQ(Run('S', 0), Expected(4, 5)) << "the previous first value";
    EXPECT_EQ(Run('G', 3), Expected(3, 1));
    EXPECT_EQ(Run('S', 0x1234), Expected(4, 1));
    // A count above 255 needs both aux bytes. The data runs 1 to 255, then 0, then 1 to 44.
    EXPECT_EQ(Run('G', 300), Expected(300, 1));

    // Each entry breaks one condition: 'R' just outside 1 to 720, a zero count for 'G', an unknown
    // command, another device number, or a bit time too far from 93 cycles on an otherwise valid
    // request.
    struct Declined {
        uint8 command;
        uint32 aux;
        uint32 cyclesPerBit;
        uint8 device;
    } declined[] = {
        {'R', 0, 93, 0x31}, {'R', 721, 93, 0x31}, {'G', 0, 93, 0x31},  {'P', 1, 93, 0x31},
        {'R', 1, 93, 0x32}, {'R', 1, 40, 0x31},   {'S', 0, 16, 0x31},
    };
    // An empty reply means total silence: neither an ACK nor a NAK was sent.
    for (const Declined& d : declined)
        EXPECT_TRUE(Run(d.command, d.aux, d.cyclesPerBit, d.device).empty())
            << d.command << " " << d.aux << " " << d.cyclesPerBit << " " << (int)d.device;
}

// 'C' goes out at the fence, the first data byte 1,060 cycles later and each further byte 60
// after the one before, all at 6 cycles a bit on a 6-cycle external clock; the clock stops at
// the end.
TEST_F(TestSIOHighSpeed, SendsRawAtSixCyclesABit) {
    ASSERT_EQ(Run('G', 4), Expected(4, 1));
    const std::vector<SIOBenchByte> bytes = mBench.Received(mFrom);
    // ACK, 'C', four data bytes and the checksum.
    ASSERT_EQ(bytes.size(), 7u);
    const uint64 ack = bytes[0].mCycle;
    EXPECT_GE(bytes[1].mCycle - ack, 2000u) << "after the 2,000-cycle delay";
    EXPECT_LE(bytes[1].mCycle - ack, 3200u);
    EXPECT_EQ(bytes[2].mCycle - bytes[1].mCycle, 1060u);
    // Index 2 was measured above because of its longer gap, so the loop starts at 3 and runs
    // through the checksum. Sixty cycles are ten bits, with start and stop bit, at 6 cycles each.
    for (size_t i = 3; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i].mCycle - bytes[i - 1].mCycle, 60u) << i;

    std::vector<std::string> raw;
    for (const SIOBenchCall& c : mBench.mPokey.mCalls) {
        // Comparing rfind at position 0 with 0 tests for a prefix. The window opens one cycle
        // before the 'C' arrives, which keeps a clock call made just ahead of it, while the ACK,
        // some 2,000 cycles earlier, stays out.
        if (c.mCycle >= bytes[1].mCycle - 1 && (c.mText.rfind("receive", 0) == 0 || c.mText.rfind("clock", 0) == 0))
            raw.push_back(c.mText);
    }
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(raw.front().rfind("clock ", 0), 0u);
    EXPECT_EQ(raw.front().substr(raw.front().size() - 2), " 6") << "a 6-cycle external clock";
    // The opening clock call is checked only by its start and end, so it is removed before the
    // exact comparison of the rest.
    raw.erase(raw.begin());
    // 67 is 'C', and 10 is the checksum 1 + 2 + 3 + 4. The clock must stop after the checksum, not
    // before it.
    const std::vector<std::string> expected{"receive 67 6 sim", "receive 1 6 sim", "receive 2 6 sim",
                                            "receive 3 6 sim",  "receive 4 6 sim", "receive 10 6 sim",
                                            "clock 0 0"};
    EXPECT_EQ(raw, expected);
}

// The device is built inside each test, because its constructor argument selects the poll type:
// true for type 4, false for type 3.
class TestSIOPoll : public ::testing::Test {
protected:
    Bytes Run(QVDeviceTestSIOPoll& d, uint8 device, uint8 command, uint8 aux1, uint8 aux2) {
        d.InitSIO(&mBench.mBus);
        Bytes r = mBench.Exchange(mStart, device, command, aux1, aux2);
        return r;
    }
    static Bytes Reply(const uint8* data, size_t len) {
        Bytes v{0x41, 0x43};
        v.insert(v.end(), data, data + len);
        v.push_back(QVComputeSIOChecksum(data, len));
        return v;
    }

    SIOBench mBench;
    uint64 mStart = 1000;
};

// Both poll types give this answer. Its third byte equals the device number, 0xFE, that the
// handler is then requested from.
const uint8 kPollReply[4] = {0x42, 0x00, 0xFE, 0x00};

TEST_F(TestSIOPoll, Type4AnswersItsPollAndHandsOutTheHandler) {
    QVDeviceTestSIOPoll d(true);
    d.InitSIO(&mBench.mBus);
    EXPECT_EQ(mBench.Exchange(mStart, 0x4F, 0x40, 0x54, 0x00), Reply(kPollReply, 4));
    // The second aux byte plays no part in recognising a type 4 poll.
    EXPECT_EQ(mBench.Exchange(mStart, 0x4F, 0x40, 0x54, 0x77), Reply(kPollReply, 4));
    EXPECT_TRUE(mBench.Exchange(mStart, 0x4F, 0x40, 0x00, 0x00).empty());
    EXPECT_TRUE(mBench.Exchange(mStart, 0x4F, 0x41, 0x54, 0x00).empty());
    // The first aux byte selects the block and the second is ignored, so 0x05 still returns block
    // 0.
    EXPECT_EQ(mBench.Exchange(mStart, 0xFE, 0x26, 0x00, 0x05), Reply(QVDeviceTestSIOPoll::kHandlerBlock, 128));
    // Bad requests to 0xFE itself get a NAK, unlike the unmatched polls to 0x4F above, which get
    // silence.
    EXPECT_EQ(mBench.Exchange(mStart, 0xFE, 0x26, 0x01, 0x00), Bytes{0x4E});
    EXPECT_EQ(mBench.Exchange(mStart, 0xFE, 0x52, 0x00, 0x00), Bytes{0x4E});
    d.Shutdown();
}

TEST_F(TestSIOPoll, HandlerBlock) {
    const Bytes head{0x00, 0x2C, 0x00, 0x00, 0x26, 0x00, 0x26, 0x00, 0x24, 0x00, 0x26, 0x00, 0x26, 0x00, 0x28, 0x00,
                     0x4C, 0x16, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA2, 0x54, 0xA9, 0x00, 0xA0, 0x00,
                     0x20, 0x86, 0xE4, 0x30, 0x02, 0x18, 0x60, 0x38, 0x60, 0xA9, 0x00, 0xA0, 0x01, 0x60, 0x06, 0x07,
                     0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0D, 0x02, 0x01, 0x1B, 0x08, 0x02, 0x19, 0x00, 0x0B, 0x00};
    Bytes block = head;
    // The 64 listed bytes are followed by 64 zeros. The other tests compare replies with the
    // constant itself, so this is the one that notices a change in its contents.
    block.resize(128, 0);
    EXPECT_EQ(Bytes(QVDeviceTestSIOPoll::kHandlerBlock, QVDeviceTestSIOPoll::kHandlerBlock + 128), block);
}

// Only the poll after exactly ten in a row is answered, once until a poll reset or a cold
// reset re-arms the device.
TEST_F(TestSIOPoll, Type3AnswersTheEleventhPollOnce) {
    QVDeviceTestSIOPoll d(false);
    d.InitSIO(&mBench.mBus);
    // Sends n polls back to back and returns the 1-based positions of those answered. It does not
    // end the run, so polls of a following pass continue the same count.
    auto pass = [&](int n) {
        std::vector<int> answered;
        for (int i = 1; i <= n; ++i) {
            const Bytes r = mBench.Exchange(mStart, 0x4F, 0x40, 0x00, 0x00);
            if (!r.empty()) {
                EXPECT_EQ(r, Reply(kPollReply, 4));
                answered.push_back(i);
            }
        }
        return answered;
    };
    // Another frame ends a run of polls.
    auto other = [&] { EXPECT_TRUE(mBench.Exchange(mStart, 0x31, 0x53, 0x00, 0x00).empty()); };
    EXPECT_EQ(pass(13), std::vector<int>{11});
    // Without this frame the next pass would begin at the 14th poll, and its silence would not
    // prove that the device is disarmed.
    other();
    EXPECT_TRUE(pass(13).empty()) << "disarmed";
    EXPECT_TRUE(mBench.Exchange(mStart, 0x4F, 0x40, 0x4F, 0x4F).empty()) << "poll reset: no answer";
    // No other frame is needed before this pass: the poll reset both re-arms the device and ends
    // the run.
    EXPECT_EQ(pass(13), std::vector<int>{11});
    other();
    d.ColdReset();
    EXPECT_EQ(pass(13), std::vector<int>{11}) << "cold reset re-arms";
    // A cold reset of the device does not restart the run count. These polls are the 14th to 16th
    // in a row, past the one position that is answered.
    d.ColdReset();
    EXPECT_TRUE(pass(3).empty()) << "armed, but more than ten polls came before";
    EXPECT_TRUE(mBench.Exchange(mStart, 0x4F, 0x40, 0x54, 0x00).empty()) << "not the type 4 poll";
    EXPECT_TRUE(mBench.Exchange(mStart, 0x4F, 0x40, 0x00, 0x01).empty());
    // The handler is handed out although no poll has been answered since the last cold reset.
    EXPECT_EQ(mBench.Exchange(mStart, 0xFE, 0x26, 0x00, 0x00), Reply(QVDeviceTestSIOPoll::kHandlerBlock, 128));
    d.Shutdown();
}

TEST(TestSIODevices, Definitions) {
    QVBindSIODeviceFactories();
    const struct {
        const char* tag;
        const wchar_t* name;
    } cases[] = {{"testsiohs", L"SIO High Speed Test Device"},
                 {"testsiopoll4", L"SIO Type 4 Poll Test Device"},
                 {"testsiopoll3", L"SIO Type 3 Poll Test Device"}};
    for (const auto& c : cases) {
        const QVDeviceDefinition* def = QVGetBuiltInDeviceDefinition(c.tag);
        ASSERT_TRUE(def && def->mpFactory) << c.tag;
        IQVDevice* device = nullptr;
        ASSERT_TRUE(def->mpFactory(QVPropertySet(), &device));
        QVDeviceInfo info;
        device->GetDeviceInfo(info);
        EXPECT_EQ(info.mpDef, def);
        EXPECT_STREQ(info.mpDef->mpName, c.name);
        EXPECT_EQ(info.mpDef->mpConfigTag, nullptr);
        EXPECT_NE(device->AsInterface(kQVDeviceIID_SIO), nullptr);
        // The factory hands over a reference that the caller must release.
        device->Release();
        // Bindings are global, so each one is cleared again to keep it from reaching later tests.
        QVBindDeviceFactory(c.tag, nullptr);
    }
}

// The XL OS polls for handlers at a cold start: a poll reset, then one pass of 13 polls; the
// type 3 device answers the eleventh, the OS loads the handler from device $FE, and the next
// poll pass goes unanswered.
TEST(TestSIOPollMachine, AnswersTheXLOSHandlerPoll) {
    QVTestBusFactory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    ASSERT_TRUE(machine && factory.mpBus);
    std::vector<QVDeviceSIOCommand> seen;
    // Records each command it is offered and declines it, leaving the reply to the device under
    // test.
    SIOBenchDevice watcher(*factory.mpBus, [&](SIOBenchDevice&, const QVDeviceSIOCommand& c) {
        seen.push_back(c);
        return QVSIOCommandReply::Declined;
    });
    QVBindSIODeviceFactories();
    QVDeviceManager& devices = *machine->Sim().GetDeviceManager();
    QVRegisterDevices(devices);
    IQVDevice* device = devices.AddDevice("testsiopoll3", QVPropertySet(), false);
    ASSERT_TRUE(device);
    // The reset comes after the device is added, so that the OS finds it while polling during
    // startup.
    machine->Sim().ColdReset();
    machine->RunFrames(400);

    auto is = [](const QVDeviceSIOCommand& c, uint8 dev, uint8 cmd, uint8 aux1) {
        return c.mDevice == dev && c.mCommand == cmd && c.mAUX[0] == aux1;
    };
    // The poll reset goes unanswered through its pass; the polls follow.
    size_t first = 0;
    while (first < seen.size() && !is(seen[first], 0x4F, 0x40, 0x00))
        ++first;
    // Guards the seen[first - 1] access below and requires a frame ahead of the first poll.
    ASSERT_GT(first, 0u);
    EXPECT_TRUE(is(seen[first - 1], 0x4F, 0x40, 0x4F)) << "a poll reset first";
    // Eleven polls and the load command occupy first to first + 11, which takes first + 12
    // entries.
    ASSERT_GE(seen.size(), first + 12);
    for (size_t i = 0; i < 11; ++i)
        EXPECT_TRUE(is(seen[first + i], 0x4F, 0x40, 0x00)) << i;
    // The count holds the polls before this one, so the eleventh carries 10.
    EXPECT_EQ(seen[first + 10].mPollCount, 10);
    EXPECT_TRUE(is(seen[first + 11], 0xFE, 0x26, 0x00)) << "the handler is loaded after the eleventh poll";
    const size_t reset = first - 1;
    size_t polls = 0;
    // After the reset come eleven polls and the load, so reset + 13 is the first frame of the next
    // pass. An answered poll would be followed by another load and cut the count short of 13.
    for (size_t i = reset + 13; i < seen.size() && is(seen[i], 0x4F, 0x40, 0x00); ++i)
        ++polls;
    EXPECT_EQ(polls, 13u) << "the next pass goes unanswered";
    devices.RemoveDevice(device);
    QVBindDeviceFactory("testsiopoll3", nullptr);
}

}  // namespace testsio_test
