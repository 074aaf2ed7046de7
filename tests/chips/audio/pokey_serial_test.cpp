// POKEY serial port against a fake serial bus device and cassette.
#include "pokeybench.h"

#include <core/logchannel.h>

#include <gtest/gtest.h>

#include <string>

namespace pokey_serial_test {

constexpr uint8 AUDF3 = 4, AUDF4 = 6, AUDCTL = 8, SKRES = 10, SERIN = 13, SEROUT = 13, IRQEN = 14,
                IRQST = 14, SKCTL = 15, SKSTAT = 15;

class LineCapture final : public QVConsoleOutput {
public:
    void WriteLine(const char* line) override { mLines.push_back(line); }
    std::vector<std::string> mLines;
};

// The OS's 19,200-baud setting: AUDF3 = $28, AUDF4 = 0, channels 3+4 joined with channel 3
// at 1.79 MHz: timer 4 every 47 cycles, 94 cycles per bit.
struct SerialBench : PokeyBench {
    explicit SerialBench(uint8 skctl = 0x13, uint8 audf3 = 0x28) : mSIO(mScheduler) {
        mPokey->AddSIODevice(&mSIO);
        mPokey->SetCassette(&mCassette);
        Write(AUDCTL, 0x28);
        Write(AUDF3, audf3);
        Write(AUDF4, 0);
        Write(SKCTL, skctl);
        Write(IRQEN, 0x20);
    }

    PokeyFakeSIO mSIO;
    PokeyFakeCassette mCassette;
};

TEST(PokeySerial, ReceiveRateWindow) {
    SerialBench bench;
    EXPECT_EQ(bench.mPokey->GetSerialCyclesPerBitRecv(), 94u);
    LineCapture console;
    bench.mPokey->SetConsoleOutput(&console);
    bench.mPokey->SetSerialTraceEnabled(true);

    // 94 +- (94 + 7) / 8 = 12.
    for (const auto& [cpb, ok] : {std::pair{93u, true}, {82u, true}, {106u, true}, {81u, false}, {107u, false}}) {
        SCOPED_TRACE(cpb);
        bench.Write(SKRES, 0);
        bench.Write(IRQEN, 0);
        bench.Write(IRQEN, 0x20);
        bench.mPokey->ReceiveSIOByte(0x41, cpb, false, false, false, false);
        EXPECT_EQ(bench.Read(SERIN), ok ? 0x41 : 0xFF);
        EXPECT_EQ(bench.Read(SKSTAT) & 0x80, ok ? 0x80 : 0x00);
        EXPECT_EQ(bench.Read(IRQST) & 0x20, 0) << "delivered either way";
        bench.Run(2000);
    }
    bool mismatch = false;
    for (const std::string& l : console.mLines)
        mismatch |= l == "POKEY: Signaling framing error due to receive rate mismatch (expected 94 cycles/bit, got 107)";
    EXPECT_TRUE(mismatch);

    // AUDF3 = 20: 54 +- 7 cycles per bit; the bus's 93 is garbled.
    SerialBench fast(0x13, 20);
    EXPECT_EQ(fast.mPokey->GetSerialCyclesPerBitRecv(), 54u);
    fast.mPokey->ReceiveSIOByte(0x41, 93, false, false, false, false);
    EXPECT_EQ(fast.Read(SERIN), 0xFF);
    EXPECT_EQ(fast.Read(SKSTAT) & 0x80, 0);
}

TEST(PokeySerial, OverrunFramingAndDroppedBytes) {
    SerialBench bench;
    bench.Write(SKRES, 0);  // SKSTAT comes out of reset with the framing latch set
    bench.mPokey->ReceiveSIOByte(0x10, 94, false, false, false, false);
    bench.Run(2000);
    EXPECT_EQ(bench.Read(SKSTAT) & 0xA0, 0xA0);
    bench.mPokey->ReceiveSIOByte(0x11, 94, false, false, false, true);
    EXPECT_EQ(bench.Read(SERIN), 0x11);
    EXPECT_EQ(bench.Read(SKSTAT) & 0xA0, 0x00) << "overrun and framing error";
    bench.Write(SKRES, 0);
    EXPECT_EQ(bench.Read(SKSTAT) & 0xE0, 0xE0);

    // Timer 4 synchronous mode without the synchronous flag garbles the byte.
    SerialBench sync(0x23);
    sync.mPokey->ReceiveSIOByte(0xA5, 0, false, false, false, false);
    EXPECT_EQ(sync.Read(SERIN), ((0xA5 >> 1) & 0x70) | 0x05 | 0x80);
    EXPECT_EQ(sync.Read(SKSTAT) & 0x80, 0);

    // Dropped: in init mode, and on an external receive clock that does not exist.
    SerialBench init(0x00);
    init.mPokey->ReceiveSIOByte(0x22, 94, false, false, false, false);
    EXPECT_EQ(init.Read(SERIN), 0);
    SerialBench external(0x03);
    external.mPokey->ReceiveSIOByte(0x22, 94, false, false, false, false);
    EXPECT_EQ(external.Read(SERIN), 0);
    EXPECT_EQ(external.Read(IRQST) & 0x20, 0x20);
    external.mPokey->SetExternalSerialClock(0, 94);
    external.mPokey->ReceiveSIOByte(0x22, 94, false, false, false, false);
    EXPECT_EQ(external.Read(SERIN), 0x22);
    EXPECT_EQ(external.Read(SKSTAT) & 0x02, 0) << "shifting in";
    external.Run(9 * 94);
    EXPECT_EQ(external.Read(SKSTAT) & 0x02, 0x02) << "nine external clocks later";
}

// Asynchronous mode holds timers 3 and 4 until a start bit; the byte's 19 half-bits restart
// them, then they stop again.
TEST(PokeySerial, AsynchronousReceiveRestartsTimers3And4) {
    SerialBench bench;
    bench.Run(5000);
    EXPECT_TRUE(bench.Fires(3).empty());
    EXPECT_EQ(bench.mPokey->GetCyclesToTimerFire(3), 0u);

    const uint64 t = bench.Now64();
    bench.mPokey->ReceiveSIOByte(0x55, 94, false, false, false, false);
    bench.Run(5000);
    const std::vector<uint64> fires = bench.Fires(3);
    ASSERT_EQ(fires.size(), 19u);
    EXPECT_EQ(fires[0] - t, 47u);
    for (uint64 d : PokeyIntervals(fires))
        EXPECT_EQ(d, 47u);
    EXPECT_EQ(bench.Read(SKSTAT) & 0x02, 0x02);
    EXPECT_EQ(bench.mPokey->GetCyclesToTimerFire(3), 0u);
}

// With simulated input the data line shows the frame bit by bit and SERIN loads at the end.
TEST(PokeySerial, SimulatedInputLine) {
    SerialBench bench;
    const uint8 value = 0x35;
    bench.mPokey->ReceiveSIOByte(value, 94, true, false, false, false);
    const uint64 t = bench.Now64();
    const uint32 frame = value * 2 + 512;
    for (int bit = 0; bit < 10; ++bit) {
        bench.RunTo(t + bit * 94 + 47);
        EXPECT_EQ((bench.Read(SKSTAT) >> 4) & 1, (frame >> bit) & 1) << bit;
        if (bench.Now64() < t + 19 * 47) {
            EXPECT_EQ(bench.Read(SERIN), 0);
        }
    }
    bench.RunTo(t + 19 * 47 + 1);
    EXPECT_EQ(bench.Read(SERIN), value);
}

TEST(PokeySerial, SendingThroughTimer4) {
    SerialBench bench(0x23);
    bench.Write(IRQEN, 0x10);
    bench.mSIO.mCalls.clear();
    bench.mPokey->SetCommandLine(true);
    bench.Write(SEROUT, 0x31);
    bench.Write(SEROUT, 0x32);  // before the first started: only this one is sent
    bench.RunAcknowledging(1, 1000);
    EXPECT_EQ(bench.Read(IRQST) & 0x08, 0x08) << "output not complete";
    bench.Run(2000);
    bench.mPokey->SetCommandLine(false);

    ASSERT_EQ(bench.mSIO.mWritten.size(), 1u);
    const PokeyFakeSIO::Written& w = bench.mSIO.mWritten[0];
    EXPECT_EQ(w.mValue, 0x32);
    EXPECT_TRUE(w.mCommand);
    EXPECT_EQ(w.mCyclesPerBit, 94u);
    EXPECT_EQ(w.mEnd - w.mStart, 10u * 94);
    EXPECT_EQ(bench.mSIO.mBegun, std::vector<uint8>{0x32});
    EXPECT_EQ(bench.mSIO.mCalls, (std::vector<std::string>{"begin command", "end command"}));
    EXPECT_EQ(bench.Read(IRQST) & 0x08, 0x00) << "output complete";
    EXPECT_EQ(bench.mCassette.mCalls.back(), "write 50 94");

    // A device that takes a byte lets the next follow without the bit time.
    for (bool accept : {false, true}) {
        SerialBench burst(0x23);
        burst.mSIO.mbAccept = accept;
        for (uint8 v : {1, 2, 3}) {
            burst.Write(SEROUT, v);
            while (burst.mSIO.mBegun.size() < v)
                burst.Cycle();
        }
        burst.Run(3000);
        ASSERT_EQ(burst.mSIO.mWritten.size(), 3u);
        const uint64 gap = burst.mSIO.mWritten[2].mEnd - burst.mSIO.mWritten[1].mEnd;
        if (accept)
            EXPECT_LE(gap, 2u * 94);
        else
            EXPECT_GE(gap, 10u * 94);
    }
}

TEST(PokeySerial, StoppingTheClockDeliversTheByteAtOnce) {
    SerialBench bench(0x23);
    bench.Write(SEROUT, 0x77);
    while (bench.mSIO.mBegun.empty())
        bench.Cycle();
    bench.Run(300);
    EXPECT_TRUE(bench.mSIO.mWritten.empty());
    bench.Write(SKCTL, 0x03);  // transmit on an external clock that does not exist
    ASSERT_EQ(bench.mSIO.mWritten.size(), 1u);
    EXPECT_EQ(bench.mSIO.mWritten[0].mValue, 0x77);
    EXPECT_EQ(bench.mSIO.mWritten[0].mEnd, bench.Now64());
}

TEST(PokeySerial, ForceBreakAndCassetteCalls) {
    SerialBench bench(0x13);
    bench.mCassette.mCalls.clear();
    bench.mSIO.mCalls.clear();
    bench.Write(SKCTL, 0x93);
    bench.Write(SKCTL, 0x00);
    bench.Write(SKCTL, 0x13);
    bench.Write(AUDF3, 0x10);
    bench.Run(114);
    // Rewriting AUDF3 or AUDF4 with its value still reports the rate; AUDF1 does not.
    bench.Write(AUDF3, 0x10);
    bench.Run(114);
    bench.Write(0, 0);
    bench.Run(114);
    EXPECT_EQ(bench.mSIO.mCalls, (std::vector<std::string>{"break on", "break off"}));
    // Half the receive bit period (2 x (16 + 7) / 2) reaches the cassette at the line end.
    EXPECT_EQ(bench.mCassette.mCalls,
              (std::vector<std::string>{"break on", "reset input", "break off", "reset input", "rate 23", "rate 23"}));
}

// Timer 4 clocks the receiver in SKCTL mode $60 too (transmit on timer 2): it must keep firing
// as real events with its IRQ off, or a byte never finishes shifting in.
TEST(PokeySerial, Timer4ClocksTheReceiverWhileTimer2Sends) {
    SerialBench bench(0x63);
    bench.Run(100);
    bench.mPokey->ReceiveSIOByte(0x3C, 94, false, false, true, false);
    EXPECT_EQ(bench.Read(SERIN), 0x3C);
    EXPECT_EQ(bench.Read(SKSTAT) & 0x02, 0);
    bench.Run(20 * 47);
    EXPECT_EQ(bench.Read(SKSTAT) & 0x02, 0x02) << "19 half-bits later the input is idle";
}

// Each transmit clock of SKCTL bits 5-6: the external clock, timer 4 (twice), timer 2. One
// bit per two underflows of the clocking timer.
TEST(PokeySerial, EveryTransmitClock) {
    for (const auto& [skctl, cyclesPerBit] :
         {std::pair<uint8, uint32>{0x03, 100}, {0x23, 94}, {0x43, 94}, {0x63, 2 * 28}}) {
        SCOPED_TRACE(skctl);
        SerialBench bench(skctl);
        if (!(skctl & 0x60))
            bench.mPokey->SetExternalSerialClock(bench.Now(), 100);
        EXPECT_EQ(bench.mPokey->GetSerialCyclesPerBitSend(), cyclesPerBit);
        EXPECT_TRUE(bench.mPokey->IsSerialOutputClockRunning());
        bench.Write(SEROUT, 0xC3);
        bench.Run(3000);
        ASSERT_EQ(bench.mSIO.mWritten.size(), 1u);
        EXPECT_EQ(bench.mSIO.mWritten[0].mValue, 0xC3);
        EXPECT_EQ(bench.mSIO.mWritten[0].mCyclesPerBit, cyclesPerBit);
        EXPECT_EQ(bench.mSIO.mWritten[0].mEnd - bench.mSIO.mWritten[0].mStart, 10u * cyclesPerBit);
    }

    SerialBench external(0x03);
    EXPECT_FALSE(external.mPokey->IsSerialOutputClockRunning()) << "no external clock";
    SerialBench async(0x33);
    EXPECT_FALSE(async.mPokey->IsSerialOutputClockRunning()) << "timer 4 held for reception";
}

// Receive mode $30 is asynchronous like $10.
TEST(PokeySerial, ReceiveMode30IsAsynchronous) {
    SerialBench bench(0x33);
    bench.Run(3000);
    EXPECT_TRUE(bench.Fires(3).empty());
    bench.mPokey->ReceiveSIOByte(0x81, 94, false, false, false, false);
    EXPECT_EQ(bench.Read(SERIN), 0x81);
    bench.Run(3000);
    EXPECT_EQ(bench.Fires(3).size(), 19u);
}

// Burst mode: the next byte is asked for once the program has read SERIN and turned the serial
// input IRQ off and on again.
TEST(PokeySerial, BurstNotices) {
    SerialBench bench;
    bench.mSIO.mNextBurstByte = 0x99;
    bench.mPokey->ReceiveSIOByte(0x98, 94, false, true, false, false);
    EXPECT_EQ(bench.Read(SERIN), 0x98);
    EXPECT_EQ(bench.mSIO.mReadyCount, 0);
    bench.Write(IRQEN, 0x00);
    EXPECT_EQ(bench.mSIO.mReadyCount, 0);
    bench.Write(IRQEN, 0x20);
    EXPECT_EQ(bench.mSIO.mReadyCount, 1);
    EXPECT_EQ(bench.mPokey->DebugReadByte(SERIN), 0x99);
    EXPECT_EQ(bench.mSIO.mReadyCount, 1);
}

// ---------------------------------------------------------------------------------------------
// The serial data log

std::string gLog;

void CaptureLog(QVLogChannel* channel, const char* text) {
    if (channel == &g_QVLCSIOData)
        gLog += text;
}

void CaptureLogV(QVLogChannel* channel, const char* format, va_list args) {
    char buf[512];
    vsnprintf(buf, sizeof buf, format, args);
    CaptureLog(channel, buf);
}

struct LogScope {
    LogScope() {
        gLog.clear();
        g_QVLCSIOData.mbEnabled = true;
        QVLogSetWriteCallbacks(CaptureLog, CaptureLogV);
    }
    ~LogScope() {
        g_QVLCSIOData.mbEnabled = false;
        QVLogSetWriteCallbacks(nullptr, nullptr);
    }
};

TEST(PokeySerial, DataLogNamesCommandsAndChecksFrames) {
    LogScope log;
    SerialBench bench(0x23);
    bench.mPokey->SetCommandLine(true);
    const uint8 frame[5] = {0x31, 0x52, 0x01, 0x00, 0x84};  // read sector 1 of D1:
    for (size_t i = 0; i < 5; ++i) {
        bench.Write(SEROUT, frame[i]);
        while (bench.mSIO.mBegun.size() < i + 1)
            bench.Cycle();
    }
    bench.Run(2000);
    bench.mPokey->SetCommandLine(false);
    EXPECT_NE(gLog.find("[  4] SendCmd  $84 >         (@ 94 cpb / 19040.1 baud) [Disk: Read sector]\n"),
              std::string::npos)
        << gLog;

    gLog.clear();
    SerialBench in;
    uint32 sum = 0;
    in.mPokey->ReceiveSIOByte('A', 94, false, false, false, false);
    in.mPokey->ReceiveSIOByte('C', 94, false, false, false, false);
    for (int i = 0; i < 128; ++i) {
        in.mPokey->ReceiveSIOByte((uint8)(i * 7), 94, false, false, false, false);
        sum += (uint8)(i * 7);
    }
    const uint8 checksum = (uint8)((sum - 1) % 255 + 1);
    in.mPokey->ReceiveSIOByte(checksum, 94, false, false, false, false);
    char expected[96];
    snprintf(expected, sizeof expected, "[130] Receive      < $%02X     (@ 94 cpb / 19040.1 baud) (checksum OK)\n",
             checksum);
    EXPECT_NE(gLog.find(expected), std::string::npos) << gLog;
    EXPECT_NE(gLog.find("[  0] Receive      < $41     (@ 94 cpb / 19040.1 baud)\n"), std::string::npos);
    EXPECT_NE(gLog.find("Signaling first serial input overrun.\n"), std::string::npos);
}

}  // namespace pokey_serial_test
