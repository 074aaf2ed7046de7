// A device's interface: the replies it queues, played bit-timed toward POKEY; receives with
// their rate window, checksums and automatic answers; busy devices, time-outs, fences and burst.
#include "support/siobench.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace siointerface_test {

using Kind = SIOBenchEvent::Kind;

// The frame used throughout: assert at 1000, processed at the release at 5950.
constexpr uint64 kSIOIfRelease = 5950;
constexpr uint64 kSIOIfNone = ~(uint64)0;

std::vector<uint8> SIOIfPattern(size_t n, uint8 seed) {
    std::vector<uint8> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (uint8)(seed + i * 7);
    return v;
}

// The computer sends bytes starting at `start`, one per 932 cycles; returns the last one's time.
uint64 SIOIfSendBytes(SIOBench& bench, uint64 start, const std::vector<uint8>& bytes, uint32 cyclesPerBit = 93) {
    uint64 t = start;
    for (uint8 b : bytes) {
        bench.RunTo(t);
        bench.Byte(b, cyclesPerBit);
        t += 932;
    }
    return t - 932;
}

std::vector<uint8> SIOIfWithChecksum(std::vector<uint8> v) {
    v.push_back(QVComputeSIOChecksum(v.data(), v.size()));
    return v;
}
// A sector frame: 129 bytes (the checksum last), the first at once, 932 cycles apart; the
// fence behind it fires when the last byte's slot has ended; the queue time matches.
TEST(SIOInterface, SendTimingAndQueueTime) {
    SIOBench bench;
    const std::vector<uint8> sector = SIOIfPattern(128, 3);
    uint64 fenceAt = 0;
    uint64 queueTime = 0;
    SIOBenchDevice dev(bench.mBus, [&](SIOBenchDevice& d, const QVDeviceSIOCommand&) {
        d.Sio().BeginCommand();
        d.Sio().SendACK();
        d.Sio().SendComplete(true);
        d.Sio().SendData(sector.data(), 128, true);
        d.Sio().InsertFence(9);
        d.Sio().Delay(100);
        d.Sio().EndCommand();
        queueTime = d.Sio().GetCommandQueueTime();
        return QVSIOCommandReply::Accepted;
    });
    dev.mOnFence = [&](SIOBenchDevice&, uint32) { fenceAt = bench.Now(); };
    bench.Play(SIOBench::Frame(1000, 0x31, 0x52, 1, 0));
    bench.Run(200000);

    const std::vector<SIOBenchByte> got = bench.Received();
    ASSERT_EQ(got.size(), 131u);
    EXPECT_EQ(got[0], (SIOBenchByte{kSIOIfRelease, 0x41}));
    EXPECT_EQ(got[1], (SIOBenchByte{kSIOIfRelease + 932 + 450, 0x43}));
    const uint64 dataStart = kSIOIfRelease + 2 * 932 + 450;
    const std::vector<uint8> expected = SIOIfWithChecksum(sector);
    for (size_t i = 0; i < 129; ++i)
        ASSERT_EQ(got[2 + i], (SIOBenchByte{dataStart + 932 * i, expected[i]})) << i;
    EXPECT_EQ(fenceAt, dataStart + 129 * 932);
    EXPECT_EQ(dev.mFences, std::vector<uint32>{9});
    EXPECT_EQ(queueTime, kSIOIfRelease + 932 + 450 + 932 + 129 * 932 + 100);
    EXPECT_FALSE(dev.mpInterface->GetAccelTimeSkew());
    // The hardware manual's minimum gaps: Complete >= t5 = 250 us = 447.4 cycles.
    EXPECT_GE(got[1].mCycle - got[0].mCycle - 932, 447u);
}

// A rate step changes the spacing of the bytes after it; the queue time already counts it.
TEST(SIOInterface, TransferRateStep) {
    SIOBench bench;
    SIOBenchDevice dev(bench.mBus, [&](SIOBenchDevice& d, const QVDeviceSIOCommand&) {
        d.Sio().BeginCommand();
        d.Sio().SendACK();
        d.Sio().SetTransferRate(40, 400);
        d.Sio().SendData("\1\2\3", 3, false);
        EXPECT_EQ(d.Sio().GetCommandQueueTime(), kSIOIfRelease + 932 + 3 * 400);
        d.Sio().EndCommand();
        return QVSIOCommandReply::Accepted;
    });
    bench.Play(SIOBench::Frame(1000, 0x31, 0x52, 1, 0));
    bench.Run(10000);
    EXPECT_EQ(bench.Received(), (std::vector<SIOBenchByte>{{kSIOIfRelease, 0x41},
                                                          {kSIOIfRelease + 932, 1},
                                                          {kSIOIfRelease + 932 + 400, 2},
                                                          {kSIOIfRelease + 932 + 800, 3}}));
    std::vector<std::string> calls;
    for (const SIOBenchCall& c : bench.mPokey.mCalls)
        calls.push_back(c.mText);
    EXPECT_EQ(calls[1], "receive 1 40 sim");
}

// A write: ACK, then 129 bytes from the computer, then ACK 1,530 cycles after the last byte
// and Complete. A bad checksum or a byte outside the rate window gives NAK at the same time,
// ends the command and drops what the device queued behind the receive.
TEST(SIOInterface, AutoReceiveAnswersAckOrNak) {
    struct Row {
        const char* name;
        bool corrupt;
        uint32 badRateByte;  // index of a byte sent at 103 cycles per bit, or none
        uint8 answer;
    };
    const Row rows[] = {{"good", false, ~0u, 0x41}, {"bad checksum", true, ~0u, 0x4E}, {"slow byte", false, 17, 0x4E}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SIOBench bench;
        SIOBenchDevice dev(bench.mBus, [&](SIOBenchDevice& d, const QVDeviceSIOCommand&) {
            d.Sio().BeginCommand();
            d.Sio().SendACK();
            d.Sio().ReceiveData(7, 128, true);
            return QVSIOCommandReply::Accepted;
        });
        dev.mOnReceive = [](SIOBenchDevice& d, uint32) {
            d.Sio().SendComplete(true);
            d.Sio().EndCommand();
        };
        bench.Play(SIOBench::Frame(1000, 0x31, 0x57, 1, 0));

        std::vector<uint8> frame = SIOIfWithChecksum(SIOIfPattern(128, 9));
        if (row.corrupt)
            frame[128] ^= 1;
        uint64 t = kSIOIfRelease + 2000;
        for (uint32 i = 0; i < frame.size(); ++i, t += 932) {
            bench.RunTo(t);
            bench.Byte(frame[i], i == row.badRateByte ? 103 : 93);
        }
        const uint64 last = t - 932;
        bench.Run(20000);

        const std::vector<SIOBenchByte> got = bench.Received(1);
        ASSERT_GE(got.size(), 1u);
        EXPECT_EQ(got[0], (SIOBenchByte{last + 1530, row.answer}));
        if (row.answer == 0x41) {
            ASSERT_EQ(dev.mReceived.size(), 1u);
            EXPECT_EQ(dev.mReceived[0].mId, 7u);
            EXPECT_EQ(dev.mReceived[0].mData, SIOIfPattern(128, 9));
            EXPECT_TRUE(dev.mReceived[0].mbChecksumOK);
            EXPECT_EQ(got.size(), 2u);
            EXPECT_EQ(got[1], (SIOBenchByte{last + 1530 + 932 + 450, 0x43}));
        } else {
            EXPECT_TRUE(dev.mReceived.empty()) << "the device gets no data";
            EXPECT_EQ(dev.mAborts, 1) << "but learns that its command is over";
            EXPECT_EQ(got.size(), 1u);
        }
        // The hardware manual: ACK after the data frame >= t4 = 850 us = 1,521.3 cycles.
        EXPECT_GE(got[0].mCycle - last, 1522u);
    }
}

// The accepted window is cycles per bit -+ ceil(cycles per bit / 20): [88, 98] at 93.
TEST(SIOInterface, ReceiveRateWindow) {
    for (const auto& [cpb, ok] : {std::pair{87u, false}, {88u, true}, {93u, true}, {98u, true}, {99u, false}}) {
        SCOPED_TRACE(cpb);
        SIOBench bench;
        SIOBenchDevice dev(bench.mBus, [&](SIOBenchDevice& d, const QVDeviceSIOCommand&) {
            d.Sio().BeginCommand();
            d.Sio().ReceiveData(1, 2, false);
            return QVSIOCommandReply::Accepted;
        });
        bench.Play(SIOBench::Frame(1000, 0x31, 0x57, 1, 0));
        SIOIfSendBytes(bench, 7000, {0x20, 0x20}, cpb);
        ASSERT_EQ(dev.mReceived.size(), 1u);
        EXPECT_EQ(dev.mReceived[0].mbChecksumOK, ok);
        EXPECT_EQ(dev.mReceived[0].mData, (std::vector<uint8>{0x20, 0x20})) << "a plain receive gets the data anyway";
    }
}

// PokeyWriteSIO answers true when a receiving interface takes the byte with burst on for its
// device kind (a frame with a bad checksum answers false at its last byte).
TEST(SIOInterface, BurstAnswerToPokey) {
    for (const auto& [device, diskBurst, otherBurst, burst] :
         {std::tuple{0x31, true, false, true}, {0x31, false, true, false}, {0x50, false, true, true},
          {0x50, true, false, false}}) {
        SCOPED_TRACE(device);
        SIOBench bench;
        bench.mBus.SetDiskBurstTransfersEnabled(diskBurst);
        bench.mBus.SetOtherBurstTransfersEnabled(otherBurst);
        SIOBenchDevice dev(bench.mBus, [&](SIOBenchDevice& d, const QVDeviceSIOCommand&) {
            d.Sio().BeginCommand();
            d.Sio().ReceiveData(1, 1, true);
            return QVSIOCommandReply::Accepted;
        });
        bench.Play(SIOBench::Frame(1000, (uint8)device, 0x57, 1, 0));
        bench.RunTo(7000);
        EXPECT_EQ(bench.Byte(1), burst);
        EXPECT_EQ(bench.Byte(1), burst) << "the checksum completing the frame too";
        EXPECT_FALSE(bench.Byte(3)) << "nobody receiving";
    }
}

// A busy device refuses a new frame unless it allows truncation, and the next device is asked;
// with truncation it sees the frame and, declining, loses its command.
TEST(SIOInterface, BusyDeviceAndTruncation) {
    for (bool truncation : {false, true}) {
        SCOPED_TRACE(truncation);
        SIOBench bench;
        SIOBenchDevice busy(bench.mBus, [](SIOBenchDevice& d, const QVDeviceSIOCommand& c) {
            if (c.mCommand != 0x57)
                return QVSIOCommandReply::Declined;
            d.Sio().BeginCommand();
            d.Sio().ReceiveData(1, 100, true);
            return QVSIOCommandReply::Accepted;
        });
        busy.Sio().SetCommandTruncationEnabled(truncation);
        SIOBenchDevice next(bench.mBus, nullptr);
        bench.Play(SIOBench::Frame(1000, 0x31, 0x57, 1, 0));
        bench.Play(SIOBench::Frame(10000, 0x31, 0x53, 0, 0));
        EXPECT_EQ(busy.mCommands.size(), truncation ? 2u : 1u);
        EXPECT_EQ(next.mCommands.size(), 1u);
        EXPECT_EQ(busy.mAborts, truncation ? 1 : 0);
    }
}

// An expired receive time-out cancels the command when the next frame comes, and the device is
// then asked as if idle; in time it stays busy. Frame time-outs are measured modulo 2^32, so a
// receive across the 32-bit wrap still completes.
TEST(SIOInterface, ReceiveTimeouts) {
    struct Row {
        const char* name;
        uint64 byteTimeout, frameTimeout;
        uint64 base;
        bool expired;
    };
    const Row rows[] = {
        {"byte time-out", 3000, kSIOIfNone, 0, true},
        {"frame time-out", kSIOIfNone, 5000, 0, true},
        {"frame time-out not reached", kSIOIfNone, 50000, 0, false},
        {"frame time-out across the wrap", kSIOIfNone, 50000, (1ull << 33) - 8000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SIOBench bench;
        bench.mScheduler.RebaseTick64(row.base);
        SIOBenchDevice dev(bench.mBus, [](SIOBenchDevice& d, const QVDeviceSIOCommand& c) {
            if (c.mCommand != 0x57)
                return QVSIOCommandReply::Declined;
            d.Sio().BeginCommand();
            d.Sio().ReceiveData(1, 3, false);
            return QVSIOCommandReply::Accepted;
        });
        dev.Sio().SetReceiveByteTimeout(row.byteTimeout);
        dev.Sio().SetReceiveFrameTimeout(row.frameTimeout);
        const uint64 b = row.base;
        bench.Play(SIOBench::Frame(b + 1000, 0x31, 0x57, 1, 0));
        SIOIfSendBytes(bench, b + 7000, {1});
        if (row.expired) {
            // The frame's first byte finds the receive expired.
            bench.Play(SIOBench::Frame(b + 12000, 0x31, 0x53, 0, 0));
            EXPECT_EQ(dev.mAborts, 1);
            EXPECT_EQ(dev.mCommands.size(), 2u) << "then asked as an idle device";
            EXPECT_TRUE(dev.mReceived.empty());
        } else {
            SIOIfSendBytes(bench, b + 12000, {2, 3});
            EXPECT_EQ(dev.mAborts, 0);
            ASSERT_EQ(dev.mReceived.size(), 1u);
            EXPECT_EQ(dev.mReceived[0].mData, (std::vector<uint8>{1, 2, 3}));
        }
    }
}

// A fence on an idle queue waits for the queue to run; replies in AckAndComplete and NakAndEnd
// come from the interface itself; the deassert check refuses frames released early.
TEST(SIOInterface, FencesRepliesAndDeassertCheck) {
    SIOBench bench;
    std::vector<uint32> order;
    SIOBenchDevice dev(bench.mBus, [&](SIOBenchDevice& d, const QVDeviceSIOCommand& c) {
        if (c.mCommand == 0x21) {
            d.Sio().BeginCommand();
            d.Sio().InsertFence(1);
            EXPECT_TRUE(d.mFences.empty());
            d.Sio().Delay(10);
            EXPECT_EQ(d.mFences, std::vector<uint32>{1});
            d.Sio().EndCommand();
            return QVSIOCommandReply::Accepted;
        }
        return c.mCommand == 0x53 ? QVSIOCommandReply::AckAndComplete : QVSIOCommandReply::NakAndEnd;
    });
    bench.Play(SIOBench::Frame(1000, 0x31, 0x21, 0, 0));
    bench.Play(SIOBench::Frame(10000, 0x31, 0x53, 0, 0));
    bench.Play(SIOBench::Frame(20000, 0x31, 0x99, 0, 0));
    bench.Run(5000);
    EXPECT_EQ(bench.Received(), (std::vector<SIOBenchByte>{
                                    {14950, 0x41}, {14950 + 932 + 450, 0x43}, {24950, 0x4E}}));
    EXPECT_FALSE(dev.mpInterface.get() == nullptr);

    dev.Sio().SetCommandDeassertCheckEnabled(true);
    const size_t before = dev.mCommands.size();
    bench.Play({{40000, Kind::kAssert},
                {40930, Kind::kByte, 0x31},
                {40940, Kind::kRelease},
                {41860, Kind::kByte, 0x53},
                {42790, Kind::kByte, 0},
                {43720, Kind::kByte, 0},
                {44650, Kind::kByte, QVComputeSIOChecksum((const uint8[]){0x31, 0x53, 0, 0}, 4)}});
    EXPECT_EQ(dev.mCommands.size(), before) << "refused before the device is asked";
}

// Burst: the program takes each byte at once; from the fourth byte on each byte follows 50
// cycles after the previous one was read, and the skew grows by the time gained.
TEST(SIOInterface, BurstSend) {
    SIOBench bench;
    bench.mBus.SetDiskBurstTransfersEnabled(true);
    SIOBenchDevice dev(bench.mBus, [&](SIOBenchDevice& d, const QVDeviceSIOCommand&) {
        d.Sio().BeginCommand();
        d.Sio().SendData("\1\2\3\4\5\6", 6, false);
        d.Sio().EndCommand();
        return QVSIOCommandReply::Accepted;
    });
    bench.Play(SIOBench::Frame(1000, 0x31, 0x52, 1, 0));
    std::vector<uint32> skews;
    for (int i = 0; i < 10000; ++i) {
        const size_t n = bench.mPokey.mReceived.size();
        bench.Cycle();
        if (bench.mPokey.mReceived.size() != n) {
            bench.mBus.PokeySerInReady();
            skews.push_back(dev.mpInterface->GetAccelTimeSkew());
        }
    }
    // The first byte goes out in the release's own cycle, before the loop.
    std::vector<uint64> times;
    for (const SIOBenchByte& b : bench.Received())
        times.push_back(b.mCycle);
    const uint64 t0 = kSIOIfRelease;
    EXPECT_EQ(times, (std::vector<uint64>{t0, t0 + 932, t0 + 1864, t0 + 1914, t0 + 1964, t0 + 2014}));
    EXPECT_EQ(bench.mPokey.mBurst, std::vector<bool>(6, true));
    EXPECT_EQ(skews, (std::vector<uint32>{0, 882, 1764, 2646, 3528}));
}

// Releasing the last reference cancels the command and detaches the interface; queueing on an
// idle interface is ignored.
TEST(SIOInterface, IdleInterfaceAndRelease) {
    SIOBench bench;
    auto dev = std::make_unique<SIOBenchDevice>(bench.mBus, nullptr);
    IQVDeviceSIOInterface& sio = dev->Sio();
    sio.SendData("\1", 1, false);
    sio.SendACK();
    sio.Delay(5);
    sio.ReceiveData(1, 4, true);
    bench.Run(3000);
    EXPECT_TRUE(bench.Received().empty());
    EXPECT_EQ(sio.GetCommandQueueTime(), 0u);

    sio.BeginCommand();
    sio.SetTransferRate(50, 500);
    sio.SendData("\7\7", 2, false);
    bench.Run(100);
    ASSERT_EQ(bench.Received().size(), 1u);
    EXPECT_EQ(bench.mPokey.mCalls.back().mText, "receive 7 50 sim") << "the rate step ran before the data";

    dev->mpInterface = nullptr;
    EXPECT_EQ(dev->mAborts, 1);
    bench.Run(3000);
    EXPECT_EQ(bench.Received().size(), 1u) << "the send event went with the interface";
}

// HandleCommand: ACK, Complete or Error, the data with its checksum, end.
TEST(SIOInterface, HandleCommand) {
    for (bool success : {true, false}) {
        SIOBench bench;
        SIOBenchDevice dev(bench.mBus, [&](SIOBenchDevice& d, const QVDeviceSIOCommand&) {
            d.Sio().HandleCommand("\x10\x20", 2, success);
            return QVSIOCommandReply::Accepted;
        });
        bench.Play(SIOBench::Frame(1000, 0x31, 0x53, 0, 0));
        bench.Run(10000);
        const uint64 t = kSIOIfRelease;
        EXPECT_EQ(bench.Received(), (std::vector<SIOBenchByte>{{t, 0x41},
                                                              {t + 1382, (uint8)(success ? 0x43 : 0x45)},
                                                              {t + 2314, 0x10},
                                                              {t + 3246, 0x20},
                                                              {t + 4178, 0x30}}));
        EXPECT_EQ(dev.mAborts, 0);
        bench.Play(SIOBench::Frame(20000, 0x31, 0x53, 0, 0));
        EXPECT_EQ(dev.mCommands.size(), 2u) << "the command ended";
    }
}

// Flushing the queue drops the queued sends with their bytes: what is queued next goes out
// with its own bytes, after the running send.
TEST(SIOInterface, FlushQueueDropsQueuedBytes) {
    SIOBench bench;
    SIOBenchDevice dev(bench.mBus, [&](SIOBenchDevice& d, const QVDeviceSIOCommand&) {
        d.Sio().BeginCommand();
        d.Sio().SendData("\1\2", 2, false);
        d.Sio().SendData("\3\4", 2, false);
        d.Sio().FlushQueue();
        d.Sio().SendData("\5", 1, false);
        d.Sio().EndCommand();
        return QVSIOCommandReply::Accepted;
    });
    bench.Play(SIOBench::Frame(1000, 0x31, 0x52, 1, 0));
    bench.Run(5000);
    std::vector<uint8> values;
    for (const SIOBenchByte& b : bench.Received())
        values.push_back(b.mValue);
    EXPECT_EQ(values, (std::vector<uint8>{1, 2, 5}));
}

}  // namespace siointerface_test
