// The bus: command frames and when they are processed, the offer to devices in attach order,
// poll counting, the lines of the computer, raw devices and their wired-OR lines and clocks.
#include "support/siobench.h"

#include <core/logchannel.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace siomanager_test {

using Kind = SIOBenchEvent::Kind;

QVSIOCommandReply Take(SIOBenchDevice&, const QVDeviceSIOCommand&) { return QVSIOCommandReply::Accepted; }

std::vector<std::string> g_sioManagerTestLog;

void SIOManagerTestLogWriteV(QVLogChannel* channel, const char* format, va_list args) {
    char buf[512];
    vsnprintf(buf, sizeof buf, format, args);
    g_sioManagerTestLog.push_back(std::string(channel->mpName) + ": " + buf);
}
// Rows: where the command line is released relative to the frame, and what the device sees.
TEST(SIOManager, FrameIsProcessedAtTheReleaseOrAtItsFifthByte) {
    struct Row {
        const char* name;
        std::vector<SIOBenchEvent> script;
        size_t commands;
        uint64 processedAt;
        bool deassertedEarly;
    };
    // Assert at 1000; bytes end at 1930, 2860, 3790, 4720, 5650.
    const uint8 ck = QVComputeSIOChecksum((const uint8[]){0x31, 0x52, 0x01, 0x00}, 4);
    const std::vector<Row> rows = {
        {"released after the frame", SIOBench::Frame(1000, 0x31, 0x52, 1, 0, 300), 1, 5950, false},
        {"released after three bytes",
         {{1000, Kind::kAssert},
          {1930, Kind::kByte, 0x31},
          {2860, Kind::kByte, 0x52},
          {3790, Kind::kByte, 0x01},
          {3800, Kind::kRelease},
          {4720, Kind::kByte, 0x00},
          {5650, Kind::kByte, ck}},
         1, 5650, true},
        {"bad checksum",
         {{1000, Kind::kAssert},
          {1930, Kind::kByte, 0x31},
          {2860, Kind::kByte, 0x52},
          {3790, Kind::kByte, 0x01},
          {4720, Kind::kByte, 0x00},
          {5650, Kind::kByte, (uint8)(ck + 1)},
          {5950, Kind::kRelease}},
         0, 0, false},
        {"a byte of bit period 0 is ignored",
         {{1000, Kind::kAssert},
          {1930, Kind::kByte, 0x31},
          {2000, Kind::kByte, 0x99, 0},
          {2860, Kind::kByte, 0x52},
          {3790, Kind::kByte, 0x01},
          {4720, Kind::kByte, 0x00},
          {5650, Kind::kByte, ck},
          {5950, Kind::kRelease}},
         1, 5950, false},
        {"line released before any byte: nothing collected",
         {{1000, Kind::kAssert},
          {1010, Kind::kRelease},
          {1930, Kind::kByte, 0x31},
          {2860, Kind::kByte, 0x52},
          {3790, Kind::kByte, 0x01},
          {4720, Kind::kByte, 0x00},
          {5650, Kind::kByte, ck}},
         0, 0, false},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SIOBench bench;
        uint64 seenAt = 0;
        SIOBenchDevice dev(bench.mBus, [&](SIOBenchDevice&, const QVDeviceSIOCommand&) {
            seenAt = bench.Now();
            return QVSIOCommandReply::Accepted;
        });
        bench.Play(row.script);
        bench.Run(2000);
        ASSERT_EQ(dev.mCommands.size(), row.commands);
        if (!row.commands)
            continue;
        const QVDeviceSIOCommand& c = dev.mCommands[0];
        EXPECT_EQ(seenAt, row.processedAt);
        EXPECT_EQ(c.mDevice, 0x31);
        EXPECT_EQ(c.mCommand, 0x52);
        EXPECT_EQ(c.mAUX[0], 1);
        EXPECT_EQ(c.mAUX[1], 0);
        EXPECT_EQ(c.mbDeassertedEarly, row.deassertedEarly);
    }
}

// A sixth byte while the line is held is in no frame: it reaches receiving interfaces and raw
// devices only, and the frame is still processed once.
TEST(SIOManager, SixthByteIsInNoFrame) {
    SIOBench bench;
    SIOBenchDevice dev(bench.mBus, [](SIOBenchDevice& d, const QVDeviceSIOCommand&) {
        d.Sio().BeginCommand();
        d.Sio().ReceiveData(5, 1, false);
        return QVSIOCommandReply::Accepted;
    });
    SIOBenchRawDevice raw("raw");
    bench.mBus.AddRawDevice(&raw);

    std::vector<SIOBenchEvent> s = SIOBench::Frame(1000, 0x31, 0x52, 1, 0, 1500);
    // Frame: bytes at 1930...5650, release at 7150; the sixth byte at 6580.
    s.insert(s.end() - 1, SIOBenchEvent{6580, Kind::kByte, 0x77});
    bench.Play(s);
    bench.Run(100);
    ASSERT_EQ(dev.mCommands.size(), 1u);
    EXPECT_TRUE(dev.mReceived.empty()) << "the receive began after the sixth byte";

    bench.RunTo(8000);
    bench.Byte(0x66);
    ASSERT_EQ(dev.mReceived.size(), 1u);
    EXPECT_EQ(dev.mReceived[0].mData, std::vector<uint8>{0x66});
    EXPECT_EQ(raw.mLog[12], "byte 119 command") << "the raw device saw the sixth byte";
    bench.mBus.RemoveRawDevice(&raw);
}

// 91 to 98 cycles per bit are the standard rate; other rates are logged as high-speed frames.
TEST(SIOManager, StandardRateWindow) {
    QVLogWriteVFn oldV = g_pQVLogWriteV;
    g_pQVLogWriteV = SIOManagerTestLogWriteV;
    g_QVLCSIOCmd.mbEnabled = true;
    for (const auto& [cpb, standard] : {std::pair{90u, false}, {91u, true}, {92u, true}, {98u, true}, {99u, false}}) {
        SCOPED_TRACE(cpb);
        g_sioManagerTestLog.clear();
        SIOBench bench;
        SIOBenchDevice dev(bench.mBus, Take);
        bench.Play(SIOBench::Frame(1000, 0x31, 0x53, 0, 0, 300, cpb));
        ASSERT_EQ(dev.mCommands.size(), 1u);
        EXPECT_EQ(dev.mCommands[0].mbStandardRate, standard);
        EXPECT_EQ(dev.mCommands[0].mCyclesPerBit, cpb);
        ASSERT_EQ(g_sioManagerTestLog.size(), 1u);
        const std::string tail = standard ? ")\n" : ") (high-speed command frame)\n";
        EXPECT_TRUE(g_sioManagerTestLog[0].starts_with("SIOCMD: Device 31 | Command 53 | 00 00 ("));
        EXPECT_TRUE(g_sioManagerTestLog[0].ends_with(tail)) << g_sioManagerTestLog[0];
    }
    g_QVLCSIOCmd.mbEnabled = false;
    g_pQVLogWriteV = oldV;
}

// Polls ($40 with aux 0 0) of any device id count up; a frame carries the count from before it.
TEST(SIOManager, PollCount) {
    SIOBench bench;
    SIOBenchDevice dev(bench.mBus, nullptr);
    struct F {
        uint8 device, command, aux1;
    };
    const F frames[] = {{0x4F, 0x40, 0}, {0x4F, 0x40, 0}, {0x31, 0x40, 0}, {0x4F, 0x40, 1},
                        {0x4F, 0x40, 0}, {0x4F, 0x53, 0}, {0x4F, 0x40, 0}};
    uint64 t = 1000;
    for (const F& f : frames) {
        bench.Play(SIOBench::Frame(t, f.device, f.command, f.aux1, 0));
        t += 10000;
    }
    std::vector<int> counts;
    for (const QVDeviceSIOCommand& c : dev.mCommands)
        counts.push_back(c.mPollCount);
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3, 0, 1, 0}));
    EXPECT_EQ(bench.mBus.GetPollCount(), 1);
}

// Attach order decides; the first taker ends the offer; Declined and UseSerialPath pass it on.
TEST(SIOManager, FirstDeviceToTakeTheFrameWins) {
    SIOBench bench;
    std::vector<std::string> asked;
    auto answer = [&](const char* name, QVSIOCommandReply r) {
        return [&asked, name, r](SIOBenchDevice&, const QVDeviceSIOCommand&) {
            asked.push_back(name);
            return r;
        };
    };
    SIOBenchDevice a(bench.mBus, answer("a", QVSIOCommandReply::Declined));
    SIOBenchDevice b(bench.mBus, answer("b", QVSIOCommandReply::UseSerialPath));
    SIOBenchDevice c(bench.mBus, answer("c", QVSIOCommandReply::Accepted));
    SIOBenchDevice d(bench.mBus, answer("d", QVSIOCommandReply::Accepted));
    bench.Play(SIOBench::Frame(1000, 0x31, 0x52, 1, 0));
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "c"}));
}

// A device that detaches another device while the frame is being offered, one already asked
// or one still to come: the walk goes on with the next remaining device.
TEST(SIOManager, DevicesMayLeaveDuringAnOffer) {
    SIOBench bench;
    std::vector<std::string> asked;
    auto b = std::make_unique<SIOBenchDevice>(bench.mBus, nullptr);
    SIOBenchDevice a(bench.mBus, [&](SIOBenchDevice&, const QVDeviceSIOCommand&) {
        asked.push_back("a");
        b.reset();
        return QVSIOCommandReply::Declined;
    });
    SIOBenchDevice c(bench.mBus, [&](SIOBenchDevice&, const QVDeviceSIOCommand&) {
        asked.push_back("c");
        return QVSIOCommandReply::Accepted;
    });
    b->mOnCommand = [&](SIOBenchDevice&, const QVDeviceSIOCommand&) {
        asked.push_back("b");
        return QVSIOCommandReply::Declined;
    };
    bench.Play(SIOBench::Frame(1000, 0x31, 0x52, 1, 0));
    EXPECT_EQ(asked, (std::vector<std::string>{"b", "a", "c"}));

    // Now c removes e, which comes after it.
    asked.clear();
    auto e = std::make_unique<SIOBenchDevice>(bench.mBus, nullptr);
    a.mOnCommand = [&](SIOBenchDevice&, const QVDeviceSIOCommand&) {
        asked.push_back("a");
        return QVSIOCommandReply::Declined;
    };
    c.mOnCommand = [&](SIOBenchDevice&, const QVDeviceSIOCommand&) {
        asked.push_back("c");
        e.reset();
        return QVSIOCommandReply::Declined;
    };
    bench.Play(SIOBench::Frame(20000, 0x31, 0x52, 1, 0));
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "c"}));
}

// The motor line follows the PIA's CA2 (asserted while low); the ready line follows the
// machine; unchanged values notify nobody.
TEST(SIOManager, MotorAndReadyLines) {
    SIOBench bench;
    SIOBenchRawDevice raw("raw");
    bench.mBus.AddRawDevice(&raw);
    EXPECT_EQ(bench.mPIA.mMask, 0x10000u);
    bench.mPIA.SetCA2Output(true);
    bench.mPIA.SetCA2Output(false);
    EXPECT_TRUE(bench.mBus.IsSIOMotorAsserted());
    bench.mPIA.SetCA2Output(false);
    bench.mPIA.SetCA2Output(true);
    bench.mBus.SetReadyState(true);
    bench.mBus.SetReadyState(true);
    bench.mBus.SetReadyState(false);
    EXPECT_EQ(raw.mLog, (std::vector<std::string>{"motor on", "motor off", "ready on", "ready off"}));

    // A cold reset releases the motor without telling anybody and releases the command line.
    bench.mPIA.SetCA2Output(false);
    bench.mBus.PokeyBeginCommand();
    raw.mLog.clear();
    bench.mBus.ColdReset();
    EXPECT_FALSE(bench.mBus.IsSIOMotorAsserted());
    EXPECT_FALSE(bench.mBus.IsSIOCommandAsserted());
    EXPECT_EQ(raw.mLog, (std::vector<std::string>{"command off"}));
    bench.mBus.RemoveRawDevice(&raw);
}

// Interrupt and proceed are wired ORs: the PIA input goes low with the first driver and high
// only when the last one lets go; removing a device releases its share.
TEST(SIOManager, WiredOrLines) {
    SIOBench bench;
    SIOBenchRawDevice a("a"), b("b");
    bench.mBus.AddRawDevice(&a);
    bench.mBus.AddRawDevice(&b);
    bench.mBus.SetSIOInterrupt(&a, true);
    bench.mBus.SetSIOInterrupt(&a, true);
    bench.mBus.SetSIOInterrupt(&b, true);
    bench.mBus.SetSIOInterrupt(&a, false);
    bench.mBus.SetSIOProceed(&b, true);
    bench.mBus.RemoveRawDevice(&b);
    bench.mBus.SetSIOInterrupt(&b, false);
    std::vector<std::string> calls;
    for (const SIOBenchCall& c : bench.mPIA.mCalls)
        calls.push_back(c.mText);
    EXPECT_EQ(calls, (std::vector<std::string>{"CB1 low", "CA1 low", "CB1 high", "CA1 high"}));
    bench.mBus.RemoveRawDevice(&a);
}

// POKEY runs from the fastest external clock; clearing it falls back to the next; none stops it.
TEST(SIOManager, ExternalClocks) {
    SIOBench bench;
    SIOBenchRawDevice slow("slow"), fast("fast");
    bench.mBus.SetExternalClock(&slow, 5, 40);
    bench.mBus.SetExternalClock(&fast, 7, 20);
    bench.mBus.SetExternalClock(&fast, 7, 20);  // the same record: nothing
    bench.mBus.SetExternalClock(&slow, 5, 40);
    bench.mBus.SetExternalClock(&fast, 0, 0);
    bench.mBus.SetExternalClock(&slow, 0, 0);
    std::vector<std::string> calls;
    for (const SIOBenchCall& c : bench.mPokey.mCalls)
        calls.push_back(c.mText);
    EXPECT_EQ(calls, (std::vector<std::string>{"clock 5 40", "clock 7 20", "clock 5 40", "clock 0 0"}));

    // Bi-clock listeners: POKEY's callback only while one listens; each gets twice the period.
    bench.mPokey.mCalls.clear();
    bench.mBus.SetBiClockNotifyEnabled(&slow, true);
    bench.mBus.SetBiClockNotifyEnabled(&fast, true);
    bench.mPokey.mBiClockPeriod = 13;
    bench.mPokey.mBiClockFn();
    bench.mBus.RemoveRawDevice(&fast);
    bench.mBus.SetBiClockNotifyEnabled(&slow, false);
    bench.mBus.SetBiClockNotifyEnabled(nullptr, true);
    EXPECT_EQ(slow.mLog, (std::vector<std::string>{"biclock 26"}));
    EXPECT_EQ(fast.mLog, (std::vector<std::string>{"biclock 26"}));
    calls.clear();
    for (const SIOBenchCall& c : bench.mPokey.mCalls)
        calls.push_back(c.mText);
    EXPECT_EQ(calls, (std::vector<std::string>{"biclock notify on", "biclock notify off"}));
}

// Raw devices removed during a notification get nothing more in that walk; devices added during
// it join afterwards; the list holds no empty entry after the walk.
TEST(SIOManager, RawDevicesChangingTheListDuringANotification) {
    SIOBench bench;
    SIOBenchRawDevice a("a"), b("b"), c("c"), late("late");
    bench.mBus.AddRawDevice(&a);
    bench.mBus.AddRawDevice(&b);
    bench.mBus.AddRawDevice(&c);
    a.mOnNote = [&](const std::string&) {
        bench.mBus.RemoveRawDevice(&b);
        bench.mBus.AddRawDevice(&late);
        bench.mBus.AddRawDevice(&late);
    };
    bench.mBus.PokeySetBreak(true);
    a.mOnNote = nullptr;
    EXPECT_EQ(b.mLog.size(), 0u);
    EXPECT_EQ(c.mLog, (std::vector<std::string>{"break on"}));
    EXPECT_TRUE(late.mLog.empty());

    bench.mBus.PokeySetBreak(false);
    EXPECT_EQ(a.mLog, (std::vector<std::string>{"break on", "break off"}));
    EXPECT_EQ(b.mLog.size(), 0u);
    EXPECT_EQ(late.mLog, (std::vector<std::string>{"break off"}));
    EXPECT_EQ(c.mLog.size(), 2u);

    // A removal nested two walks deep.
    c.mOnNote = [&](const std::string& t) {
        if (t == "begin 5")
            bench.mBus.PokeySetBreak(true);
        if (t == "break on")
            bench.mBus.RemoveRawDevice(&late);
    };
    bench.mBus.PokeyBeginWriteSIO(5, false, 93);
    c.mOnNote = nullptr;
    EXPECT_EQ(late.mLog, (std::vector<std::string>{"break off"}));
    bench.mBus.PokeySetBreak(false);
    EXPECT_EQ(late.mLog.size(), 1u);
    bench.mBus.RemoveRawDevice(&a);
    bench.mBus.RemoveRawDevice(&c);
}

// Raw bytes: POKEY gets them without burst, the data line with the all-ones change time.
TEST(SIOManager, RawBytesAndDataLine) {
    SIOBench bench;
    bench.Run(50);
    bench.mBus.SendRawByte(0x41, 94, true, true, false);
    bench.mBus.SetRawInput(false);
    std::vector<std::string> calls;
    for (const SIOBenchCall& c : bench.mPokey.mCalls)
        calls.push_back(c.mText);
    EXPECT_EQ(calls, (std::vector<std::string>{"receive 65 94 sync framing", "data 0 18446744073709551615"}));
    EXPECT_EQ(bench.mPokey.mBurst, std::vector<bool>{false});
    EXPECT_EQ(bench.mBus.GetHighSpeedIndex(), 10u);
}

// What the bus draws while a trace runs: the command line's assertion, the computer's bytes
// from their start to their end, and the bytes it receives over ten bit periods (a raw byte
// without simulated input ends half a bit after now).
TEST(SIOManager, TraceOutput) {
    struct Trace final : IQVSIOTraceOutput {
        void AddCommand(uint64 start, uint64 end) override { mEvents.push_back({'C', start, end, 0}); }
        void AddSend(uint64 start, uint64 end, uint8 v) override { mEvents.push_back({'S', start, end, v}); }
        void AddReceive(uint64 start, uint64 end, uint8 v) override { mEvents.push_back({'R', start, end, v}); }
        struct Event {
            char kind;
            uint64 start, end;
            uint8 value;
            bool operator==(const Event&) const = default;
        };
        std::vector<Event> mEvents;
    } trace;
    SIOBench bench;
    bench.mBus.SetTraceOutput(&trace);
    SIOBenchDevice dev(bench.mBus, [](SIOBenchDevice& d, const QVDeviceSIOCommand&) {
        d.Sio().BeginCommand();
        d.Sio().SendACK();
        d.Sio().EndCommand();
        return QVSIOCommandReply::Accepted;
    });
    bench.Play(SIOBench::Frame(1000, 0x31, 0x53, 0, 0));
    bench.RunTo(8000);
    bench.mBus.SendRawByte(0x20, 90, false, false, true);
    bench.mBus.SendRawByte(0x21, 90, false, false, false);
    bench.mBus.SetTraceOutput(nullptr);
    bench.mBus.SendRawByte(0x22, 90, false, false, true);

    using E = Trace::Event;
    const std::vector<E> expected = {
        {'S', 1000, 1930, 0x31},
        {'S', 1930, 2860, 0x53},
        {'S', 2860, 3790, 0},
        {'S', 3790, 4720, 0},
        {'S', 4720, 5650, QVComputeSIOChecksum((const uint8[]){0x31, 0x53, 0, 0}, 4)},
        {'C', 1000, 5950, 0},
        {'R', 5950, 5950 + 930, 0x41},
        {'R', 8000, 8900, 0x20},
        {'R', 8045 - 900, 8045, 0x21},
    };
    EXPECT_EQ(trace.mEvents, expected);
}

}  // namespace siomanager_test
