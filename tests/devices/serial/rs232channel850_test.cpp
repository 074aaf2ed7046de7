// One 850 serial port: its settings and translation against an independent python model, the
// pacing of the exchange with the peripheral, the queues' limits, the line status and the
// concurrent-mode checks.
#include "serialtest.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <devices/serial/rs232channel850.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace rs232channel850_test {

using serialtest::Peripheral;
using serialtest::RunTicks;

class Receiver final : public IQVRS232ChannelCallback {
public:
    void OnChannelReceiveReady(int index) override { mReady.push_back(index); }
    std::vector<int> mReady;
};

// One channel on its own scheduler, with a peripheral that is created but not plugged in, so a
// test can set the peripheral's state before Attach. The scheduler and receiver are declared
// before the channel, which is given pointers to both, so they are destroyed after it.
struct Port {
    explicit Port(bool unthrottled = false, bool baudex = false) {
        mpPeripheral = new Peripheral;
        mpPeripheral->AddRef();
        mChannel.Init(2, &mReceiver, &mScheduler, nullptr, nullptr, nullptr, nullptr);
        QVRS232Config config;
        config.mbDisableThrottling = unthrottled;
        config.mbExtendedBaudRates = baudex;
        mChannel.SetConfig(config);
    }
    ~Port() {
        mChannel.Shutdown();
        mpPeripheral->Release();
    }
    void Attach() { mChannel.SetSerialDevice(mpPeripheral); }
    // Returns the second status byte. Reading it has an effect: the current line states become the
    // previous ones, so two calls in a row can differ.
    uint8 LineStatus() {
        uint8 status[4];
        mChannel.GetStatus(status);
        return status[1];
    }

    QVScheduler mScheduler;
    Receiver mReceiver;
    QVRS232Channel850 mChannel;
    Peripheral* mpPeripheral;
};

// Two digits per byte with single spaces between: {0x41, 0x9B} gives "41 9B", and an empty vector
// gives an empty string.
std::string Hex(const std::vector<uint8>& bytes) {
    std::string s;
    char buf[4];
    for (uint8 c : bytes) {
        snprintf(buf, sizeof buf, "%02X", c);
        s += (s.empty() ? "" : " ") + std::string(buf);
    }
    return s;
}

struct ModelCase {
    uint8 mRate, mTranslation, mReplacement;
    bool mbBaudEx;
    std::vector<uint8> mSend, mReceive;
};

// What the port does with a case, in the model's output form.
std::string RunCase(const ModelCase& c) {
    Port p(false, c.mbBaudEx);
    p.Attach();
    p.mChannel.ReconfigureDataRate(c.mRate, 0, false);
    p.mChannel.ReconfigureTranslation(c.mTranslation, c.mReplacement);
    p.mChannel.Open(0, 0, false);

    std::string wire;
    // Empties the transmit queue into the peripheral, then adds what arrived to wire. Clearing
    // mWritten keeps the next drain from adding the same bytes again.
    const auto drain = [&] {
        while (p.mChannel.GetTransmitCount())
            p.mChannel.PollDevice(false);
        for (uint8 b : p.mpPeripheral->mWritten) {
            char buf[4];
            snprintf(buf, sizeof buf, "%02X", b);
            wire += (wire.empty() ? "" : " ") + std::string(buf);
        }
        p.mpPeripheral->mWritten.clear();
    };
    for (uint8 b : c.mSend) {
        // A refused byte is offered again after a drain. The R goes in after the drained bytes, so
        // it marks the exact place of the refusal: 33 untranslated bytes give 32 values, then R,
        // then the last value.
        while (!p.mChannel.PutByte(b)) {
            drain();
            wire += wire.empty() ? "R" : " R";
        }
    }
    drain();

    std::vector<uint8> got;
    for (uint8 b : c.mReceive) {
        p.mChannel.EnqueueReceivedByte(b);
        uint8 out = 0;
        EXPECT_TRUE(p.mChannel.GetByte(out, true));
        got.push_back(out);
    }
    char head[64];
    snprintf(head, sizeof head, "%u %u %u", p.mChannel.GetBaudRate(), p.mChannel.GetCharacterPeriod(),
             p.mChannel.GetWordSize());
    return std::string(head) + " | " + wire + " | " + Hex(got);
}

TEST(RS232Channel850, AgreesWithModel) {
    std::vector<ModelCase> cases;
    // Every rate code with and without extended rates, and each word size.
    for (uint32 code = 0; code < 0x80; ++code)
        cases.push_back({(uint8)code, 0, 0, (code & 1) != 0, {'A'}, {'a'}});
    // Every translation setting over the whole byte range, sent and received.
    std::vector<uint8> all(256);
    for (uint32 i = 0; i < 256; ++i)
        all[i] = (uint8)i;
    for (uint32 xlat = 0; xlat < 0x80; ++xlat)
        cases.push_back({0, (uint8)xlat, 0x2A, false, all, all});
    // CR with its LF at the end of a full queue: the LF goes in the retry.
    std::vector<uint8> fill(31, 'x');
    // The 31 fill bytes leave one free slot of 32 for what 0x9B becomes; the y after it shows that
    // the order survives the retry.
    fill.push_back(0x9B);
    fill.push_back('y');
    for (uint8 xlat : {0x40, 0x41, 0x43, 0x50, 0x00, 0x60})
        cases.push_back({0, xlat, 0, false, fill, {}});
    std::vector<uint8> full(32, 'x');
    full.push_back(0x9B);
    cases.push_back({0, 0x41, 0, false, full, {}});
    // Random runs.
    std::mt19937 rng(850);
    for (int i = 0; i < 200; ++i) {
        // The braces fix the left-to-right order of these draws. The rate byte keeps all eight
        // bits, so this also reaches codes of 0x80 and up, which the rate loop above leaves out.
        ModelCase c{(uint8)rng(), (uint8)(rng() & 0x7F), (uint8)rng(), (rng() & 1) != 0, {}, {}};
        const uint32 n = rng() % 90;
        // About a third of the sent bytes are forced to 0x9B, so line ends, which can grow into
        // two bytes, turn up often.
        for (uint32 j = 0; j < n; ++j)
            c.mSend.push_back(rng() % 3 ? (uint8)rng() : 0x9B);
        for (uint32 j = rng() % 40; j; --j)
            c.mReceive.push_back((uint8)rng());
        cases.push_back(c);
    }

    std::ostringstream input;
    std::vector<std::string> expected;
    for (const ModelCase& c : cases) {
        char head[32];
        snprintf(head, sizeof head, "%02X %02X %02X %d", c.mRate, c.mTranslation, c.mReplacement, c.mbBaudEx ? 1 : 0);
        // The model reads one line per case, such as "00 00 00 0 | 41 | 61" for the first, and
        // must answer in the same order, since answers are paired with cases by position.
        input << head << " | " << Hex(c.mSend) << " | " << Hex(c.mReceive) << "\n";
        expected.push_back(RunCase(c));
    }

    QVTestTempDir dir("qvch850");
    ASSERT_TRUE(dir.ok());
    {
        FILE* f = fopen((dir / "in.txt").c_str(), "w");
        ASSERT_TRUE(f);
        fputs(input.str().c_str(), f);
        fclose(f);
    }
    std::string output;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/channel850_model.py < " +
                                   (dir / "in.txt"),
                               &output),
              0);
    std::istringstream lines(output);
    std::istringstream inputs(input.str());
    std::string got, in;
    size_t i = 0;
    for (; std::getline(lines, got) && i < expected.size(); ++i) {
        std::getline(inputs, in);
        EXPECT_EQ(expected[i], got) << in;
    }
    EXPECT_EQ(i, expected.size());
}

TEST(RS232Channel850, PacingMovesOneByteEachWayPerCharacterTime) {
    Port p;
    p.Attach();
    p.mChannel.Open(0, 0, false);
    EXPECT_TRUE(p.mChannel.IsPolling());
    for (uint8 c : {'a', 'b', 'c'})
        ASSERT_TRUE(p.mChannel.PutByte(c));
    p.mpPeripheral->Receive({'1', '2', '3'});

    // At 300 baud a character of 10 bits lasts 1,789,772.5 * 10 / 300 = 59,659 cycles, so nothing
    // may move at 59,658 and one byte goes each way on the next tick.
    RunTicks(p.mScheduler, 59658);
    EXPECT_TRUE(p.mpPeripheral->mWritten.empty());
    EXPECT_EQ(p.mChannel.GetReceiveCount(), 0u);
    RunTicks(p.mScheduler, 1);
    EXPECT_EQ(p.mpPeripheral->mWritten, std::vector<uint8>{'a'});
    EXPECT_EQ(p.mChannel.GetReceiveCount(), 1u);
    RunTicks(p.mScheduler, 59658);
    EXPECT_EQ(p.mpPeripheral->mWritten.size(), 1u);
    RunTicks(p.mScheduler, 1);
    EXPECT_EQ(p.mpPeripheral->mWritten, (std::vector<uint8>{'a', 'b'}));
    EXPECT_EQ(p.mChannel.GetReceiveCount(), 2u);
    EXPECT_EQ(p.mpPeripheral->mWriteRates[0], 300u);
    EXPECT_EQ(p.mpPeripheral->mReadRates[0], 300u);
    // One call per received byte, each with the index 2 given to Init; the third byte is still
    // waiting in the peripheral.
    EXPECT_EQ(p.mReceiver.mReady, (std::vector<int>{2, 2}));

    // A closed port schedules nothing and moves nothing.
    p.mChannel.Close();
    EXPECT_FALSE(p.mChannel.IsPolling());
    RunTicks(p.mScheduler, 59659 * 3);
    EXPECT_EQ(p.mpPeripheral->mWritten.size(), 2u);
}

TEST(RS232Channel850, UnthrottledMovesDataOnEveryRequest) {
    Port p(true);
    p.Attach();
    p.mChannel.Open(0, 0, false);
    for (int i = 0; i < 40; ++i)
        p.mpPeripheral->mPending.push_back((uint8)('A' + i % 26));

    uint8 status[4];
    p.mChannel.GetStatus(status);
    EXPECT_EQ(p.mChannel.GetReceiveCount(), 32u);  // the ring's size; the rest waits
    EXPECT_EQ(p.mpPeripheral->mPending.size(), 8u);

    // The byte reaches the peripheral inside PutByte, so the queue is already empty when it
    // returns.
    ASSERT_TRUE(p.mChannel.PutByte('z'));
    EXPECT_EQ(p.mpPeripheral->mWritten, std::vector<uint8>{'z'});
    EXPECT_EQ(p.mChannel.GetTransmitCount(), 0u);

    // The pacing still runs.
    EXPECT_TRUE(p.mChannel.IsPolling());
}

TEST(RS232Channel850, FullTransmitQueueRefusesAndKeepsItsBytes) {
    Port p;
    p.Attach();
    p.mChannel.ReconfigureTranslation(0x20, 0);  // no translation
    p.mChannel.Open(0, 0, false);
    for (uint32 i = 0; i < 32; ++i)
        ASSERT_TRUE(p.mChannel.PutByte((uint8)i));
    EXPECT_FALSE(p.mChannel.PutByte(0xEE));
    EXPECT_EQ(p.mChannel.GetTransmitCount(), 32u);
    while (p.mChannel.GetTransmitCount())
        p.mChannel.PollDevice(false);
    std::vector<uint8> expected(32);
    for (uint32 i = 0; i < 32; ++i)
        expected[i] = (uint8)i;
    EXPECT_EQ(p.mpPeripheral->mWritten, expected);
}

TEST(RS232Channel850, FullReceiveRingDropsFurtherBytes) {
    Port p;
    p.mChannel.Open(0, 0, false);
    p.mChannel.ReconfigureTranslation(0x20, 0);
    // No peripheral is attached; the bytes enter the ring directly. The 33rd, of value 32, is the
    // one lost: older bytes are kept and no ready call is made for it.
    for (uint32 i = 0; i < 33; ++i)
        p.mChannel.EnqueueReceivedByte((uint8)i);
    EXPECT_EQ(p.mChannel.GetReceiveCount(), 32u);
    EXPECT_EQ(p.mReceiver.mReady.size(), 32u);
    for (uint32 i = 0; i < 32; ++i) {
        uint8 c = 0xFF;
        ASSERT_TRUE(p.mChannel.GetByte(c, true));
        EXPECT_EQ(c, i);
    }
    uint8 c;
    EXPECT_FALSE(p.mChannel.GetByte(c, true));
}

TEST(RS232Channel850, LineStatusKeepsPreviousStates) {
    Port p;
    p.mpPeripheral->mStatus = {true, true, true, false, false};
    p.Attach();
    // The top six bits are three pairs, the higher bit of a pair for the line now and the lower
    // for its state at the last read. Attaching fills both halves, so three lines that are on give
    // 11 11 11 00.
    EXPECT_EQ(p.LineStatus(), 0xFC);
    p.mpPeripheral->SetLines(true, true, false);
    // The first pair goes 11, 01, 00: off now but on before, then off in both.
    EXPECT_EQ(p.LineStatus(), 0x7C);
    EXPECT_EQ(p.LineStatus(), 0x3C);
    p.mpPeripheral->SetLines(false, true, true);
    uint8 errors = 0xFF, lines = 0;
    p.mChannel.ReadControlStatus(errors, lines);
    EXPECT_EQ(errors, 0);
    // 0xB4 is 10 11 01 00: one line has just come on, one stays on and one has just gone off. This
    // read moves the states along too, so the next one gives 11 11 00 00.
    EXPECT_EQ(lines, 0xB4);
    EXPECT_EQ(p.LineStatus(), 0xF0);

    // Detaching clears the lines; the old peripheral is no longer told anything.
    p.mChannel.SetSerialDevice(nullptr);
    EXPECT_EQ(p.LineStatus(), 0x00);
    EXPECT_FALSE(p.mpPeripheral->mOnStatus);
}

TEST(RS232Channel850, TerminalLinesAndFramingErrors) {
    Port p;
    p.Attach();
    const int calls = p.mpPeripheral->mTerminalCalls;
    // Each line has an enable bit followed by its value bit: 0xC0 is 11 for DTR and 00 for RTS,
    // while 0xB0 further down is 10 for DTR and 11 for RTS.
    p.mChannel.SetTerminalState(0xC0);  // DTR on
    EXPECT_TRUE(p.mpPeripheral->mTerminal.mbDataTerminalReady);
    EXPECT_FALSE(p.mpPeripheral->mTerminal.mbRequestToSend);
    p.mChannel.SetTerminalState(0x50);  // no enables: no change
    p.mChannel.SetTerminalState(0xC3);  // no change, XMT bits ignored
    EXPECT_EQ(p.mpPeripheral->mTerminalCalls, calls + 1);
    p.mChannel.SetTerminalState(0xB0);  // DTR off, RTS on
    EXPECT_FALSE(p.mpPeripheral->mTerminal.mbDataTerminalReady);
    EXPECT_TRUE(p.mpPeripheral->mTerminal.mbRequestToSend);

    p.mChannel.Open(0, 0, false);
    p.mpPeripheral->mbFramingErrors = true;
    p.mpPeripheral->Receive({'x'});
    p.mChannel.PollDevice(false);
    uint8 status[4];
    p.mChannel.GetStatus(status);
    EXPECT_EQ(status[0], 0x80);
    EXPECT_EQ(status[2], 0);
    p.mChannel.GetStatus(status);
    // Reading the status clears the latched framing error.
    EXPECT_EQ(status[0], 0x00);
}

TEST(RS232Channel850, ConcurrentModeChecks) {
    Port p;
    p.mpPeripheral->mStatus = {true, true, false, false, false};
    p.Attach();
    p.mChannel.ReconfigureDataRate(0x0A, 4, false);  // 1200 baud, DSR monitored
    // DSR, the third status field, is off while this setting monitors it, so the mode is refused
    // and the channel stays out of it.
    EXPECT_FALSE(p.mChannel.SetConcurrentMode());
    EXPECT_EQ(p.mChannel.GetErrorFlags(), QVRS232Channel850::kError_ControlLine);
    EXPECT_FALSE(p.mChannel.IsConcurrentMode());

    p.mChannel.ReconfigureDataRate(0x1A, 3, false);  // 7 bits, CRX and CTS monitored
    // Seven-bit words are refused at 1200 baud, but at 300 the answer depends on the argument: 4
    // passes and 8 does not.
    EXPECT_FALSE(p.mChannel.CheckSerialFormatConcurrentOK(0));
    EXPECT_EQ(p.mChannel.GetErrorFlags(), QVRS232Channel850::kError_ConcurrentFormat);
    p.mChannel.ReconfigureDataRate(0x18, 3, false);  // 7 bits at 300 baud
    EXPECT_TRUE(p.mChannel.CheckSerialFormatConcurrentOK(4));
    EXPECT_FALSE(p.mChannel.CheckSerialFormatConcurrentOK(8));

    const int flushes = p.mpPeripheral->mFlushes;
    p.mChannel.Open(0, 0, false);
    // This byte must be gone after the mode switch; if it stayed, the receive count in the status
    // below would be 3 instead of 2.
    p.mChannel.EnqueueReceivedByte('q');
    ASSERT_TRUE(p.mChannel.SetConcurrentMode());
    EXPECT_EQ(p.mChannel.GetReceiveCount(), 0u);
    EXPECT_EQ(p.mpPeripheral->mFlushes, flushes + 2);  // Open and the mode switch

    // In concurrent mode the status's second byte is the receive count.
    p.mChannel.EnqueueReceivedByte('1');
    p.mChannel.EnqueueReceivedByte('2');
    uint8 status[4];
    p.mChannel.GetStatus(status);
    EXPECT_EQ(status[1], 2);

    // A bit time of 0 keeps the pacing period.
    p.mChannel.SetPacingPeriod(950);
    p.mChannel.SetPacingPeriod(0);
    EXPECT_EQ(p.mChannel.GetPacingPeriod(), 950u);

    p.mChannel.Close();
    EXPECT_FALSE(p.mChannel.IsConcurrentMode());
}

TEST(RS232Channel850, RatePacingFollowsUnlessKept) {
    Port p(false, true);
    p.mChannel.ReconfigureDataRate(0x0E, 0, false);
    // 1,789,772.5 * 10 / 9,600 = 1,864.3 cycles per character. With the last argument true the
    // rate and character period change but the pacing stays; 230,400 baud gives 77.7, rounded to
    // 78, and the pacing takes that up in the last call.
    EXPECT_EQ(p.mChannel.GetPacingPeriod(), 1864u);
    p.mChannel.ReconfigureDataRate(0x4E, 0, true);
    EXPECT_EQ(p.mChannel.GetBaudRate(), 230400u);
    EXPECT_EQ(p.mChannel.GetCharacterPeriod(), 78u);
    EXPECT_EQ(p.mChannel.GetPacingPeriod(), 1864u);
    p.mChannel.ReconfigureDataRate(0x4E, 0, false);
    EXPECT_EQ(p.mChannel.GetPacingPeriod(), 78u);
}

}  // namespace rs232channel850_test
