// The tape's trace rows on the tape bench: a span opens when the motor starts running, ends when
// it stops, and starts over after a whole record was read or when the deck switches between
// playing and recording; "FSK" and "Turbo" hold the same spans.
#include "../sio/cassette/cassettebench.h"

#include <trace/tapetrace.h>
#include <trace/tracecollection.h>

namespace tapetrace_test {

constexpr double kSecondsPerTick = 2.0 / 3579545.0;

// Blank tape, one standard 600-baud record of 128 data bytes, blank tape.
kqrefptr<IQVCassetteImage> MakeTape() {
    IQVCassetteImage* raw = nullptr;
    QVCreateNewCassetteImage(&raw);
    kqrefptr<IQVCassetteImage> image(raw);
    raw->Release();
    QVCassetteWriteCursor cursor{};
    image->WriteBlankData(cursor, 20000, false);
    std::vector<uint8> record = {0x55, 0x55, 0xFC};
    for (int i = 0; i < 128; ++i)
        record.push_back((uint8)(i * 7));
    uint32 sum = 0;
    for (uint8 v : record) {
        sum += v;
        sum = (sum & 0xFF) + (sum >> 8);
    }
    record.push_back((uint8)sum);
    for (uint8 v : record)
        image->WriteStdData(cursor, v, 600, false);
    image->WriteBlankData(cursor, 20000, false);
    return image;
}

// Every span through the iteration, each as the viewer reads it back with GetLastEvent.
std::vector<QVTraceChannelTape::EventInfo> Events(QVTraceChannelTape& channel) {
    std::vector<QVTraceChannelTape::EventInfo> events;
    channel.StartIteration(-1e300, 1e300, 0);
    QVTraceEvent e;
    while (channel.GetNextEvent(e)) {
        const QVTraceChannelTape::EventInfo* last = channel.GetLastEvent();
        EXPECT_TRUE(last && last->mStart == e.mStart && last->mEnd == e.mEnd);
        if (last)
            events.push_back(*last);
    }
    return events;
}

struct Span {
    double mStart;
    double mEnd;
    QVTraceChannelTape::EventType mType;
    uint32 mValue;
};

class TapeTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        mTape = MakeTape();
        mBench.mDeck.Load(mTape.get(), L"tape.cas", true);
        mBench.Run(1000);
        mContext.mpCollection = &mCollection;
        mContext.mBaseTick = mBench.Now();
        mContext.mSecondsPerTick = kSecondsPerTick;
    }

    double Seconds(uint64 tick) const { return (double)(tick - mContext.mBaseTick) * kSecondsPerTick; }

    uint8 Read(uint8 daux2) {
        mBench.mMemory.mRAM[0x030B] = daux2;
        return mBench.mDeck.ReadBlock(0x0400, 131, mBench.mMemory, -1.0f);
    }

    // The spans of "FSK", after checking that "Turbo" holds the same.
    std::vector<Span> Spans(const QVCassetteTraceChannels& channels) const {
        const std::vector<QVTraceChannelTape::EventInfo> fsk = Events(*channels.GetFSKChannel());
        const std::vector<QVTraceChannelTape::EventInfo> turbo = Events(*channels.GetTurboChannel());
        EXPECT_EQ(fsk.size(), turbo.size());
        std::vector<Span> spans;
        for (size_t i = 0; i < fsk.size(); ++i) {
            const QVTraceChannelTape::EventInfo& e = fsk[i];
            const QVTraceChannelTape::EventInfo& t = turbo[std::min(i, turbo.size() - 1)];
            EXPECT_TRUE(e.mStart == t.mStart && e.mEnd == t.mEnd && e.mType == t.mType && e.mValue == t.mValue) << i;
            spans.push_back({e.mStart, e.mEnd, e.mType, e.mValue});
        }
        return spans;
    }

    void ExpectSpan(const Span& s, double start, double end, QVTraceChannelTape::EventType type, uint32 value,
                    int index) {
        EXPECT_DOUBLE_EQ(s.mStart, start) << index;
        EXPECT_DOUBLE_EQ(s.mEnd, end) << index;
        EXPECT_EQ(s.mType, type) << index;
        EXPECT_EQ(s.mValue, value) << index;
    }

    CassetteBench mBench;
    kqrefptr<IQVCassetteImage> mTape;
    QVTraceCollection mCollection;
    QVTraceContext mContext;
};

TEST_F(TapeTraceTest, GroupAndChannels) {
    QVCassetteTraceChannels channels(mBench.mDeck, mBench.mScheduler, mContext);
    ASSERT_EQ(mCollection.GetGroupCount(), 1u);
    const QVTraceGroup& group = *mCollection.GetGroup(0);
    EXPECT_STREQ(group.GetName(), L"Tape");
    EXPECT_EQ(group.GetType(), 4u);
    ASSERT_EQ(group.GetChannelCount(), 2u);
    EXPECT_STREQ(group.GetChannel(0)->GetName(), L"FSK");
    EXPECT_STREQ(group.GetChannel(1)->GetName(), L"Turbo");
    EXPECT_EQ(group.GetChannel(0), channels.GetFSKChannel());
    EXPECT_FALSE(channels.GetFSKChannel()->IsTurbo());
    EXPECT_TRUE(channels.GetTurboChannel()->IsTurbo());
    // Tape samples per second: the machine's cycle rate over 56.
    EXPECT_NEAR(channels.GetFSKChannel()->GetPositionRate(), kQVTapeSampleRate, 1e-3);
    EXPECT_NEAR(channels.GetTurboChannel()->GetPositionRate(), kQVTapeSampleRate, 1e-3);
    // The motor line is off: nothing yet.
    EXPECT_EQ(channels.GetFSKChannel()->GetEventCount(), 0u);
    EXPECT_EQ(channels.GetFSKChannel()->GetDuration(), 0.0);
}

TEST_F(TapeTraceTest, SpansFollowTheMotorRecordsAndTheMode) {
    using E = QVTraceChannelTape;
    QVCassetteEmulator& deck = mBench.mDeck;
    std::vector<uint64> ticks;
    std::vector<uint32> positions;
    auto mark = [&] {
        ticks.push_back(mBench.Now());
        positions.push_back(deck.GetSamplePosition());
    };
    {
        QVCassetteTraceChannels channels(deck, mBench.mScheduler, mContext);

        // 0: the motor runs for 1,000 samples.
        mark();
        mBench.Motor(true);
        ASSERT_EQ(channels.GetFSKChannel()->GetEventCount(), 1u);
        EXPECT_EQ(channels.GetFSKChannel()->GetDuration(), E::kOpenEnd);
        mBench.Run(56 * 1000);
        mark();
        mBench.Motor(false);
        EXPECT_DOUBLE_EQ(channels.GetFSKChannel()->GetDuration(), Seconds(ticks[1]));

        // 1: the motor again; a record read with the short gap (DAUX2 bit 7) keeps it running,
        // 2: and the span starts over at the record's end.
        mBench.Run(500);
        mark();
        mBench.Motor(true);
        mBench.Run(56 * 100);
        ASSERT_EQ(Read(0x80), 1);
        mark();
        ASSERT_GT(positions[3], positions[2] + 20000 - 1000);
        EXPECT_TRUE(deck.IsMotorRunning());

        // 3: recording from the same tick, for 5,000 cycles.
        deck.Record();
        mark();
        mBench.Run(5000);
        mark();
        deck.Stop();

        // 4: playing; a read without the short gap switches the motor off at the record's end.
        deck.SeekToTime(0.0f);
        deck.Play();
        mark();
        ASSERT_EQ(Read(0x00), 1);
        EXPECT_FALSE(deck.IsMotorRunning());
        mark();

        const std::vector<Span> s = Spans(channels);
        ASSERT_EQ(s.size(), 5u);
        ExpectSpan(s[0], Seconds(ticks[0]), Seconds(ticks[1]), E::kEventType_Play, positions[0], 0);
        ExpectSpan(s[1], Seconds(ticks[2]), Seconds(ticks[3]), E::kEventType_Play, positions[2], 1);
        ExpectSpan(s[2], Seconds(ticks[3]), Seconds(ticks[3]), E::kEventType_Play, positions[3], 2);
        ExpectSpan(s[3], Seconds(ticks[4]), Seconds(ticks[5]), E::kEventType_Record, positions[4], 3);
        ExpectSpan(s[4], Seconds(ticks[6]), Seconds(ticks[7]), E::kEventType_Play, 0, 4);

        // 5: running when the trace ends: cut then.
        mBench.Motor(true);
        mBench.Run(300);
        mark();
    }
    // 6: no longer followed.
    mBench.Motor(false);
    mBench.Motor(true);
    mBench.Run(300);

    ASSERT_EQ(mCollection.GetGroup(0)->GetChannelCount(), 2u);
    auto& fsk = static_cast<QVTraceChannelTape&>(*mCollection.GetGroup(0)->GetChannel(0));
    const std::vector<QVTraceChannelTape::EventInfo> events = Events(fsk);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_DOUBLE_EQ(events[5].mEnd, Seconds(ticks[8]));
    EXPECT_DOUBLE_EQ(fsk.GetDuration(), Seconds(ticks[8]));
    EXPECT_DOUBLE_EQ(events[4].mEnd, Seconds(ticks[7]));
}

TEST(TapeTraceChannel, TruncationOnlyShortens) {
    kqrefptr<QVTraceChannelTape> c(new QVTraceChannelTape(100, 0.5, L"FSK", false, 31960.0));
    c->TruncateLastEvent(200);
    EXPECT_EQ(c->GetEventCount(), 0u);
    c->AddEvent(110, QVTraceChannelTape::kEventType_Play, 7);
    EXPECT_EQ(c->GetDuration(), QVTraceChannelTape::kOpenEnd);
    c->TruncateLastEvent(120);
    EXPECT_DOUBLE_EQ(c->GetDuration(), 10.0);
    c->TruncateLastEvent(130);
    EXPECT_DOUBLE_EQ(c->GetDuration(), 10.0);
    // Ticks before the origin wrap as unsigned values, far into the future.
    c->AddEvent(99, QVTraceChannelTape::kEventType_Record, 9);
    EXPECT_GT(Events(*c).at(1).mStart, 1e18);
    EXPECT_EQ(c->GetEventCount(), 2u);
    EXPECT_EQ(QVTraceChannelTape::GetEventColor(QVTraceChannelTape::kEventType_Record), 0xFF9050u);
    EXPECT_EQ(QVTraceChannelTape::GetEventColor(QVTraceChannelTape::kEventType_Play), 0xA0FFC0u);
    EXPECT_STREQ(QVTraceChannelTape::GetEventLabel(QVTraceChannelTape::kEventType_Record), L"Record");
}

// Narrow spans merge as on the other channels: two spans of 10 us at a minimum width of 1 ms
// come back as one unlabelled event in the first one's colour, always with black text.
TEST(TapeTraceChannel, IterationMergesNarrowSpans) {
    kqrefptr<QVTraceChannelTape> c(new QVTraceChannelTape(0, 1e-6, L"FSK", false, 31960.0));
    c->AddEvent(100, QVTraceChannelTape::kEventType_Record, 5);
    c->TruncateLastEvent(110);
    c->AddEvent(110, QVTraceChannelTape::kEventType_Play, 6);
    c->TruncateLastEvent(120);
    c->AddEvent(5000, QVTraceChannelTape::kEventType_Play, 7);
    c->TruncateLastEvent(8000);
    EXPECT_EQ(c->GetTraceSize(), 3u * 24u);
    EXPECT_EQ(c->GetLastEvent(), nullptr);

    c->StartIteration(0.0, 1.0, 1e-3);
    QVTraceEvent e;
    ASSERT_TRUE(c->GetNextEvent(e));
    EXPECT_EQ(e.mpLabel, nullptr);
    EXPECT_DOUBLE_EQ(e.mStart, 100e-6);
    EXPECT_DOUBLE_EQ(e.mEnd, 120e-6);
    EXPECT_EQ(e.mEventColor, 0xFF9050u);
    EXPECT_EQ(e.mTextColor, 0u);
    ASSERT_TRUE(c->GetNextEvent(e));  // 3 ms: on its own
    ASSERT_NE(e.mpLabel, nullptr);
    EXPECT_STREQ(e.mpLabel, L"Play");
    EXPECT_EQ(e.mEventColor, 0xA0FFC0u);
    ASSERT_NE(c->GetLastEvent(), nullptr);
    EXPECT_EQ(c->GetLastEvent()->mValue, 7u);
    EXPECT_FALSE(c->GetNextEvent(e));

    // The viewer's tape position inside the span.
    c->StartIterationNearest(6000e-6);
    ASSERT_TRUE(c->GetNextEvent(e));
    const QVTraceChannelTape::EventInfo& last = *c->GetLastEvent();
    EXPECT_EQ(last.mValue + (sint64)((6000e-6 - last.mStart) * c->GetPositionRate() + 0.5), 7 + 32);
}

}  // namespace tapetrace_test
