// The 6551 ACIA: rate codes and character times, transmit timing and the transmit register,
// RTS/DTR from the command register, the receiver (full flag, overrun, framing error by rate),
// the receive-ready poll, interrupt sources and their clearing, resets, and a save state taken
// in the middle of a character.
#include <core/serializer.h>
#include <devices/drives/chips/acia6551.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace acia6551_test {

// The fast scheduler is set to the same 3579545 / 2 ratio, so seconds times kClock are its ticks.
// Ten bits at 9,600 take 1789772.5 * 10 / 9600 = 1864.3, rounded to 1,864.
constexpr double kClock = 3579545.0 / 2.0;

// Stands in for the machine around the chip: two schedulers stepped by hand through Run, and
// callbacks that log what the chip reports into vectors the tests compare. The callbacks capture
// this, so a bench must stay where it was built and not be copied or moved.
struct AciaBench {
    AciaBench() {
        mFast.SetRate(3579545, 2);
        mSlow.SetRate(3579545, 228);
        // The time is taken relative to mStart when the byte goes out, so a test may move mStart
        // just before a write and read the delay directly.
        mAcia.SetTransmitFn([this](uint8 b, uint32 rate) { mSent.push_back({b, rate, mFast.GetTick() - mStart}); });
        mAcia.SetInterruptFn([this](bool level) { mIrqLevels.push_back(level); });
        mAcia.SetControlFn([this](bool rts, bool dtr) { mControls.push_back({rts, dtr}); });
        // The ask is counted even with nothing left to send. When there is a byte, it is delivered
        // from inside the chip's own callback, so ReceiveByte has to work when re-entered from the
        // poll.
        mAcia.SetReceiveReadyFn([this] {
            ++mReceiveAsks;
            if (mFeed < mToSend.size())
                mAcia.ReceiveByte(mToSend[mFeed++], mFeedRate);
        });
        mAcia.Init(&mFast, &mSlow);
        mStart = mFast.GetTick();
    }

    // Machine cycles, with a scan line every 114.
    void Run(uint32 cycles) {
        // Steps one cycle at a time, so an event fires in the exact cycle its countdown reaches
        // zero. That is what lets the tests tell charCycles - 1 from charCycles.
        for (uint32 i = 0; i < cycles; ++i) {
            if (++mFast.mCountdown == 0)
                mFast.ProcessNextEvent();
            // The line phase is kept in a member across calls: Run(700) makes six slow ticks and
            // leaves mLineCycle 16 further on, so splitting a run into pieces changes nothing.
            if (++mLineCycle == 114) {
                mLineCycle = 0;
                if (++mSlow.mCountdown == 0)
                    mSlow.ProcessNextEvent();
            }
        }
    }

    struct Sent {
        uint8 mByte;
        uint32 mRate;
        uint32 mTime;
    };

    QVScheduler mFast;
    QVScheduler mSlow;
    // Declared after both schedulers, so it is destroyed before them and the pointers given to
    // Init outlive it.
    QVACIA6551Emulator mAcia;
    uint32 mStart = 0;
    uint32 mLineCycle = 0;
    std::vector<Sent> mSent;
    std::vector<bool> mIrqLevels;
    std::vector<std::pair<bool, bool>> mControls;
    int mReceiveAsks = 0;
    std::vector<uint8> mToSend;
    size_t mFeed = 0;
    uint32 mFeedRate = 9600;
};

TEST(ACIA6551, RateCodesAndCharacterTimes) {
    // Indexed by the low four bits of the control register. The values are nominal: code 3 gives
    // 110 here, while its character time below comes from 109.92.
    const uint32 rates[16] = {115200, 50, 75, 110, 135, 150, 300, 600, 1200, 1800, 2400, 3600, 4800, 7200, 9600, 19200};
    for (uint8 code = 0; code < 16; ++code)
        EXPECT_EQ(QVACIA6551Emulator::GetBaudRate(code), rates[code]) << (int)code;

    struct Case {
        uint8 control;
        uint8 command;
        double bits;
        double rate;
    };
    // Start + data + parity + stop bits (1.5 stop bits for 5 data bits, 1 for 8 with parity).
    const Case cases[] = {
        {0x1E, 0x0B, 10, 9600},  {0x9E, 0x0B, 11, 9600},   {0x3E, 0x2B, 10, 9600},
        {0xBE, 0x2B, 11, 9600},  {0xFE, 0x0B, 7.5, 9600},  {0xFE, 0x2B, 9, 9600},
        {0x9E, 0x2B, 11, 9600},  {0x13, 0x0B, 10, 109.92}, {0x10, 0x0B, 10, 115200},
        {0x5F, 0x0B, 8, 19200},
    };
    AciaBench b;
    for (const Case& c : cases) {
        b.mAcia.WriteByte(3, c.control);
        b.mAcia.WriteByte(2, c.command);
        // The match is exact, so the divisor matters: 10 bits at 109.92 are 162,825 cycles, but at
        // a flat 110 they would be 162,707.
        EXPECT_EQ(b.mAcia.GetCharacterCycles(), (uint32)std::lround(kClock * c.bits / c.rate))
            << std::hex << (int)c.control << " " << (int)c.command;
    }
}

TEST(ACIA6551, ByteLeavesOneCharacterTimeAfterTheWriteAndTheSecondWaits) {
    AciaBench b;
    b.mAcia.WriteByte(3, 0x1E);  // 9,600 8N1
    b.mAcia.WriteByte(2, 0x0B);  // DTR, transmitter on, no interrupts
    const uint32 charCycles = (uint32)std::lround(kClock * 10 / 9600);  // 1,864
    b.mStart = b.mFast.GetTick();
    b.mAcia.WriteByte(0, 0x41);
    EXPECT_EQ(b.mAcia.ReadByte(1) & 0x10, 0x10);  // moved to the shifter at once
    b.mAcia.WriteByte(0, 0x42);
    // The shifter is busy with 0x41, so 0x42 stays in the transmit register and the empty flag
    // drops.
    EXPECT_EQ(b.mAcia.ReadByte(1) & 0x10, 0x00);
    b.Run(charCycles - 1);
    EXPECT_TRUE(b.mSent.empty());
    b.Run(1);
    ASSERT_EQ(b.mSent.size(), 1u);
    EXPECT_EQ(b.mSent[0].mByte, 0x41);
    EXPECT_EQ(b.mSent[0].mRate, 9600u);
    EXPECT_EQ(b.mSent[0].mTime, charCycles);
    // Finishing the first character moves 0x42 into the shifter, which empties the register again.
    EXPECT_EQ(b.mAcia.ReadByte(1) & 0x10, 0x10);
    b.Run(charCycles);
    ASSERT_EQ(b.mSent.size(), 2u);
    EXPECT_EQ(b.mSent[1].mByte, 0x42);
    // The second character starts in the cycle the first ends, with no gap: 2 * 1,864 = 3,728.
    EXPECT_EQ(b.mSent[1].mTime, 2 * charCycles);

    // With the transmitter off (command bits 2-3 = 00) a byte waits for it.
    b.mAcia.WriteByte(2, 0x01);
    b.mAcia.WriteByte(0, 0x43);
    b.Run(3 * charCycles);
    EXPECT_EQ(b.mSent.size(), 2u);
    b.mAcia.WriteByte(2, 0x09);
    // One character time is enough, so the wait with the transmitter off counted for nothing and
    // timing starts at the command write.
    b.Run(charCycles);
    ASSERT_EQ(b.mSent.size(), 3u);
    EXPECT_EQ(b.mSent[2].mByte, 0x43);

    // Echo mode (bit 4, transmitter off): a received byte goes back out a character later.
    b.mAcia.WriteByte(2, 0x13);
    b.mStart = b.mFast.GetTick();
    b.mAcia.ReceiveByte(0x7A, 9600);
    // The echoed byte does not occupy the transmit register, so the empty flag stays set while it
    // shifts out.
    EXPECT_EQ(b.mAcia.DebugReadByte(1) & 0x10, 0x10);
    b.Run(charCycles);
    ASSERT_EQ(b.mSent.size(), 4u);
    EXPECT_EQ(b.mSent[3].mByte, 0x7A);
    EXPECT_EQ(b.mSent[3].mTime, charCycles);
    // Echoing leaves the byte in the receiver for the program to read as well.
    EXPECT_EQ(b.mAcia.ReadByte(0), 0x7A);
}

TEST(ACIA6551, CommandGivesRtsAndDtrOnChangeOnly) {
    AciaBench b;
    EXPECT_TRUE(b.mControls.empty());  // reset state: both off, as before
    const struct {
        uint8 command;
        bool rts, dtr;
    } cases[] = {{0x01, false, true}, {0x05, true, true}, {0x09, true, true},
                 {0x0D, true, true},  {0x0C, true, false}, {0x00, false, false}};
    // RTS is on when bits 2-3 are not 00, and DTR follows bit 0. 0x05, 0x09 and 0x0D give the same
    // pair, so six writes yield four reports.
    for (const auto& c : cases) {
        b.mAcia.WriteByte(2, c.command);
        EXPECT_EQ(b.mAcia.GetRTS(), c.rts);
        EXPECT_EQ(b.mAcia.GetDTR(), c.dtr);
    }
    const std::vector<std::pair<bool, bool>> expected = {{false, true}, {true, true}, {true, false}, {false, false}};
    EXPECT_EQ(b.mControls, expected);
}

TEST(ACIA6551, ReceiverFullOverrunFramingAndPolling) {
    AciaBench b;
    b.mAcia.WriteByte(3, 0x1E);
    // More than ten character times at 9,600, so a poll that ran with DTR off would show up.
    b.Run(20000);
    EXPECT_EQ(b.mReceiveAsks, 0);  // DTR off: no polling
    b.mAcia.ReceiveByte(0x55, 9600);
    EXPECT_EQ(b.mAcia.ReadByte(1) & 0x08, 0);  // receiver off

    b.mAcia.WriteByte(2, 0x09);  // DTR, receiver interrupts on
    EXPECT_TRUE(b.mAcia.IsReceiveReady());
    b.mToSend = {0x31, 0x32};
    const uint32 charCycles = b.mAcia.GetCharacterCycles();
    // The extra 114 cycles are one scan line, a full tick of the slow scheduler, as slack on top
    // of the character time.
    b.Run(charCycles + 114);
    EXPECT_EQ(b.mReceiveAsks, 1);
    EXPECT_FALSE(b.mAcia.IsReceiveReady());
    EXPECT_EQ(b.mIrqLevels, std::vector<bool>{true});
    // Kept in a variable because reading status clears the interrupt: a second read would find bit
    // 7 already down.
    uint8 st = b.mAcia.ReadByte(1);
    EXPECT_EQ(st & 0x8F, 0x88);  // interrupt, full, no errors
    EXPECT_EQ(b.mIrqLevels, (std::vector<bool>{true, false}));
    EXPECT_EQ(b.mAcia.ReadByte(1) & 0x80, 0);

    // Not asked again while full; a byte pushed anyway overruns and is lost.
    b.Run(3 * charCycles);
    EXPECT_EQ(b.mReceiveAsks, 1);
    b.mAcia.ReceiveByte(0x99, 9600);
    // 0x0C is full plus overrun. The older byte wins, and reading it clears both flags.
    EXPECT_EQ(b.mAcia.ReadByte(1) & 0x0F, 0x0C);
    EXPECT_EQ(b.mAcia.ReadByte(0), 0x31);
    EXPECT_EQ(b.mAcia.ReadByte(1) & 0x0F, 0x00);

    b.Run(charCycles + 114);
    EXPECT_EQ(b.mReceiveAsks, 2);
    // 0x32 survived the full period because the feed advances when the chip asks, not with time.
    EXPECT_EQ(b.mAcia.ReadByte(0), 0x32);

    // Framing error when the sender's rate is more than 5 % off; 7-bit words drop bit 7.
    const struct {
        uint32 rate;
        uint8 control;
        uint8 in, out;
        bool framing;
    } cases[] = {{9600, 0x1E, 0xC1, 0xC1, false}, {9200, 0x1E, 0x01, 0x01, false}, {10070, 0x1E, 0x02, 0x02, false},
                 {9100, 0x1E, 0x03, 0x03, true},  {10200, 0x1E, 0x04, 0x04, true}, {300, 0x1E, 0x05, 0x05, true},
                 {9600, 0x3E, 0xC1, 0x41, false}, {115200, 0x10, 0x7F, 0x7F, false}, {110, 0x13, 0x10, 0x10, false}};
    // At 9,600 the 5 % limit is 480, so 9,120 to 10,080 passes: 9,200 and 10,070 are accepted,
    // 9,100 and 10,200 are not. A byte with a framing error is still delivered. Status is read
    // before data, and the data read empties the receiver so the next case does not overrun.
    for (const auto& c : cases) {
        b.mAcia.WriteByte(3, c.control);
        b.mAcia.ReceiveByte(c.in, c.rate);
        EXPECT_EQ((b.mAcia.ReadByte(1) & 0x02) != 0, c.framing) << c.rate;
        EXPECT_EQ(b.mAcia.ReadByte(0), c.out) << c.rate;
    }
}

TEST(ACIA6551, InterruptSourcesAndMasks) {
    AciaBench b;
    b.mAcia.WriteByte(3, 0x1E);
    // Transmit interrupt on while the register is empty: at once; again when it empties.
    b.mAcia.WriteByte(2, 0x05);
    EXPECT_EQ(b.mIrqLevels, std::vector<bool>{true});
    EXPECT_EQ(b.mAcia.ReadByte(1) & 0x90, 0x90);
    EXPECT_EQ(b.mIrqLevels.back(), false);
    // The byte passes straight to the idle shifter, so the register is empty again at once and the
    // interrupt returns.
    b.mAcia.WriteByte(0, 0x11);
    EXPECT_EQ(b.mIrqLevels.back(), true);
    b.mAcia.ReadByte(1);
    b.mAcia.WriteByte(0, 0x12);  // waits behind the first: no interrupt until it moves
    EXPECT_EQ(b.mIrqLevels.back(), false);
    b.Run(b.mAcia.GetCharacterCycles());
    EXPECT_EQ(b.mIrqLevels.back(), true);
    // Drops the transmit interrupt so the receiver checks start with the line low.
    b.mAcia.ReadByte(1);

    // Receiver interrupts off (bit 1): a byte sets the full flag only.
    b.mAcia.WriteByte(2, 0x0B);
    b.mAcia.ReceiveByte(0x20, 9600);
    EXPECT_EQ(b.mAcia.DebugReadByte(1) & 0x88, 0x08);
    EXPECT_EQ(b.mAcia.DebugReadByte(0), 0x20);
    EXPECT_EQ(b.mAcia.DebugReadByte(1) & 0x08, 0x08);  // debug reads change nothing
    b.mAcia.ReadByte(0);

    // DCD and DSR: status bits read 0 while asserted; a change interrupts when asked to.
    EXPECT_EQ(b.mAcia.ReadByte(1) & 0x60, 0x60);
    // The second argument asks for an interrupt. Here it is false, so bit 5 falls to 0 and bit 7
    // stays clear.
    b.mAcia.SetDCD(true, false);
    EXPECT_EQ(b.mAcia.ReadByte(1) & 0xE0, 0x40);
    b.mAcia.SetDSR(true, true);
    EXPECT_EQ(b.mAcia.ReadByte(1) & 0xE0, 0x80);
    // Each status read cleared the previous interrupt, so bit 7 here belongs to this change: 0x80
    // plus DCD's 0x20 back at 1, with DSR still 0.
    b.mAcia.SetDCD(false, true);
    EXPECT_EQ(b.mAcia.ReadByte(1) & 0xE0, 0xA0);

    // DTR off: no interrupts at all.
    b.mAcia.WriteByte(2, 0x04);
    b.mAcia.SetDCD(true, true);
    EXPECT_EQ(b.mAcia.ReadByte(1) & 0x80, 0);
    EXPECT_EQ(b.mIrqLevels.back(), false);
}

TEST(ACIA6551, HardwareAndProgrammedResets) {
    AciaBench b;
    // 0x70 is transmit register empty (0x10) plus DCD and DSR both unasserted (0x60).
    EXPECT_EQ(b.mAcia.DebugReadByte(1), 0x70);
    EXPECT_EQ(b.mAcia.DebugReadByte(2), 0x02);
    EXPECT_EQ(b.mAcia.DebugReadByte(3), 0x00);

    b.mAcia.WriteByte(3, 0x9E);
    b.mAcia.WriteByte(2, 0xE9);
    b.mAcia.ReceiveByte(1, 9600);
    b.mAcia.ReceiveByte(2, 9600);  // overrun
    EXPECT_EQ(b.mAcia.DebugReadByte(1) & 0x0C, 0x0C);
    // A write to the status address is the programmed reset. It keeps the control register and the
    // received byte, unlike Reset below.
    b.mAcia.WriteByte(1, 0x00);
    EXPECT_EQ(b.mAcia.DebugReadByte(2), 0xE2);  // parity kept, bits 0-4 = 00010
    EXPECT_EQ(b.mAcia.DebugReadByte(3), 0x9E);
    EXPECT_EQ(b.mAcia.DebugReadByte(1) & 0x0C, 0x08);  // overrun cleared, data still there
    // Clearing the low command bits turns RTS and DTR off, and that change is reported like one
    // from a command write.
    EXPECT_EQ(b.mControls.back(), std::make_pair(false, false));

    b.mAcia.WriteByte(2, 0x09);
    b.mAcia.WriteByte(0, 0x33);
    b.mAcia.Reset();
    EXPECT_EQ(b.mAcia.DebugReadByte(1), 0x70);
    EXPECT_EQ(b.mAcia.DebugReadByte(2), 0x02);
    EXPECT_EQ(b.mAcia.DebugReadByte(3), 0x00);
    // At 9,600 with 11 bits a character is 2,051 cycles, so this covers dozens of them.
    b.Run(100000);
    EXPECT_TRUE(b.mSent.empty());  // the byte on the line was dropped
}

// ---- a flat member store for records of plain values ---------------------------------------

class AciaFlatOutput final : public IQVSerializationOutput {
public:
    std::map<std::string, uint64> mMembers;

    // A value arrives in a separate call after its name, so the name is held here until the next
    // Write stores under it.
    void CreateMember(const char* name) override { mName = name; }
    void WriteBool(bool v) override { mMembers[mName] = v; }
    // Signed values are stored as their 64-bit pattern: -1 becomes 2^64 - 1 and ReadInt64 casts it
    // back.
    void WriteInt64(sint64 v) override { mMembers[mName] = (uint64)v; }
    void WriteUint64(uint64 v) override { mMembers[mName] = v; }
    // This store has no place for objects, arrays, strings or doubles, so a record that writes one
    // fails the test instead of losing the member silently.
    void WriteObject(IQVSerializable*) override { ADD_FAILURE(); }
    void OpenArray(bool) override { ADD_FAILURE(); }
    void CloseArray() override { ADD_FAILURE(); }
    void OpenObject(const char*) override { ADD_FAILURE(); }
    void CloseObject() override { ADD_FAILURE(); }
    void WriteStringA(KQStringSpanA) override { ADD_FAILURE(); }
    void WriteStringW(KQStringSpanW) override { ADD_FAILURE(); }
    void WriteDouble(double) override { ADD_FAILURE(); }
    void WriteNullInlineObject() override { ADD_FAILURE(); }
    void WriteBulkData(const void*, uint32) override { ADD_FAILURE(); }

private:
    std::string mName;
};

class AciaFlatInput final : public IQVSerializationInput {
public:
    // Copies the map, so the caller's may change or go away while this reader is in use.
    explicit AciaFlatInput(const std::map<std::string, uint64>& members) : mValues(members) {}

    bool ReadBool(const char* name, bool& v) override {
        uint64 n = 0;
        const bool found = Find(name, n);
        v = n != 0;
        return found;
    }
    bool ReadInt64(const char* name, sint64& v) override {
        uint64 n = 0;
        const bool found = Find(name, n);
        v = (sint64)n;
        return found;
    }
    bool ReadUint64(const char* name, uint64& v) override { return Find(name, v); }
    bool ReadObject(const char*, const QVSerializationTypeDef*, IQVSerializable*&) override { return false; }
    bool OpenObject(const char*) override { return false; }
    uint32 OpenArray(const char*) override { return 0; }
    void Close() override {}
    bool ReadStringA(const char*, KQStringA&) override { return false; }
    bool ReadStringW(const char*, KQStringW&) override { return false; }
    bool ReadDouble(const char*, double&) override { return false; }
    bool ReadInlineObject(const char*, const QVSerializationTypeDef*, int, IQVSerializable*&) override { return false; }
    bool ReadFixedBulkData(void*, uint32) override { return false; }
    bool ReadVariableBulkData(kqfastvector<uint8>&) override { return false; }

private:
    // A missing name sets the value to 0 and returns false, so callers get a defined value either
    // way.
    bool Find(const char* name, uint64& v) {
        const auto it = mValues.find(name);
        v = it != mValues.end() ? it->second : 0;
        return it != mValues.end();
    }

    std::map<std::string, uint64> mValues;
};

// Flattens a record to name and value pairs, so two records can be compared over all they write,
// without naming the members.
std::map<std::string, uint64> AciaWrite(const QVSaveStateACIA6551& state) {
    AciaFlatOutput out;
    QVSerializer s(out);
    state.Serialize(s);
    return out.mMembers;
}

TEST(ACIA6551, SaveAndLoadInTheMiddleOfACharacter) {
    AciaBench a;
    a.mAcia.WriteByte(3, 0x1E);
    a.mAcia.WriteByte(2, 0x09);
    a.mAcia.ReceiveByte(0x5A, 9600);
    a.mAcia.WriteByte(0, 0x61);
    a.mAcia.WriteByte(0, 0x62);
    const uint32 charCycles = a.mAcia.GetCharacterCycles();
    // Stops mid-character and off a scan line boundary: 1,864 - 700 leaves 1,164 cycles, with 0x61
    // in the shifter, 0x62 waiting and 0x5A in the receiver.
    a.Run(700);

    const kqrefptr<QVSaveStateACIA6551> saved = a.mAcia.SaveState();
    const auto members = AciaWrite(*saved);
    EXPECT_EQ(members.at("transmit_delay"), charCycles - 700);
    EXPECT_EQ(members.at("transmit_shifting"), 1u);

    kqrefptr<QVSaveStateACIA6551> read(new QVSaveStateACIA6551);
    AciaFlatInput in(members);
    QVDeserializer d(in, 0);
    read->Deserialize(d);
    // Writing the reread record again exposes a member that Serialize writes but Deserialize loses
    // or alters.
    EXPECT_EQ(AciaWrite(*read), members);

    AciaBench b;
    b.mAcia.LoadState(read.get());
    // No cycle has run since the load, so even the remaining transmit delay must come back
    // unchanged.
    EXPECT_EQ(AciaWrite(*b.mAcia.SaveState()), members);
    // The new bench had no reports before, so this one comes from LoadState, which tells the
    // outside about the restored lines.
    EXPECT_EQ(b.mControls.back(), std::make_pair(true, true));
    // Debug reads on both sides leave the pending interrupt of either chip alone.
    EXPECT_EQ(b.mAcia.DebugReadByte(1), a.mAcia.DebugReadByte(1));
    // 1,163 of the remaining 1,164 cycles: the byte must still be on its way, then leave in the
    // next one.
    b.Run(charCycles - 701);
    EXPECT_TRUE(b.mSent.empty());
    b.Run(1);
    ASSERT_EQ(b.mSent.size(), 1u);
    EXPECT_EQ(b.mSent[0].mByte, 0x61);
    b.Run(charCycles);
    ASSERT_EQ(b.mSent.size(), 2u);
    EXPECT_EQ(b.mSent[1].mByte, 0x62);
    EXPECT_EQ(b.mAcia.ReadByte(0), 0x5A);

    // A null record is a hardware reset.
    b.mAcia.LoadState(nullptr);
    EXPECT_EQ(b.mAcia.DebugReadByte(2), 0x02);
}

}  // namespace acia6551_test
