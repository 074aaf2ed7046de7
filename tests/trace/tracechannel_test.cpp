// The trace collection, its groups and the tick-based channels: events added in ticks and read
// back by time, the merging of narrow events (against a python model over random event sets),
// truncation, the text colour of an event colour, the channels' sizes and interfaces, and the
// references the collection and groups hold.
#include <base/hash.h>
#include <support/testfiles.h>
#include <support/testpaths.h>
#include <trace/cpuhistorychannel.h>
#include <trace/tapetrace.h>
#include <trace/tracechannel.h>
#include <trace/tracecollection.h>
#include <trace/videotrace.h>

#include "tracetesthelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tracechannel_test {

// Each kind of channel, empty.
std::vector<kqrefptr<IQVTraceChannel>> EmptyChannels() {
    std::vector<kqrefptr<IQVTraceChannel>> channels;
    channels.emplace_back(new QVTraceChannelSimple(0, 1.0, L"simple"));
    channels.emplace_back(new QVTraceChannelStringTable(0, 1.0, L"strings"));
    channels.emplace_back(new QVTraceChannelFormatted(0, 1.0, L"formatted"));
    channels.emplace_back(new QVTraceChannelTape(0, 1.0, L"tape", false, 31960.0));
    channels.emplace_back(new QVTraceChannelCPUHistory(0, 1.0, L"history", QVDebugDisasmMode::k6502, 1, nullptr, false));
    IQVTraceChannelVideo* video = QVCreateTraceChannelVideo(L"video", nullptr);
    channels.emplace_back(video->AsTraceChannel());
    video->Release();
    return channels;
}

TEST(TraceChannel, EmptyChannelsOfEveryKind) {
    for (const kqrefptr<IQVTraceChannel>& c : EmptyChannels()) {
        EXPECT_EQ(c->GetDuration(), 0.0) << c->GetName();
        EXPECT_TRUE(c->IsEmpty()) << c->GetName();
        EXPECT_EQ(c->GetEventCount(), 0u) << c->GetName();
        EXPECT_EQ(c->GetTraceSize(), 0u) << c->GetName();
        QVTraceEvent e;
        c->StartIteration(-1.0, 1.0, 0.0);
        EXPECT_FALSE(c->GetNextEvent(e)) << c->GetName();
        c->StartIterationNearest(0.5);
        EXPECT_FALSE(c->GetNextEvent(e)) << c->GetName();
    }
}

TEST(TraceChannel, InterfaceIds) {
    const uint32 tickBased = KQHashString32("QVTraceChannelTickBased");
    EXPECT_EQ(QVTraceChannelTickBased::GetInterfaceID(), tickBased);
    const std::vector<kqrefptr<IQVTraceChannel>> channels = EmptyChannels();
    const uint32 ids[] = {tickBased, 0x74636368, 0x74637664, 0x74636976, 0};
    // Which id each kind answers, and with which side: the channel itself, or the video side.
    const struct {
        const wchar_t* mName;
        uint32 mAnswered[2];
    } expected[] = {{L"simple", {tickBased, 0}},  {L"strings", {tickBased, 0}}, {L"formatted", {tickBased, 0}},
                    {L"tape", {0, 0}},           {L"history", {0x74636368, 0}}, {L"video", {0x74637664, 0x74636976}}};
    for (size_t i = 0; i < channels.size(); ++i) {
        IQVTraceChannel* c = channels[i];
        ASSERT_STREQ(c->GetName(), expected[i].mName);
        for (uint32 id : ids) {
            void* answer = c->AsInterface(id);
            const bool answered = id && (id == expected[i].mAnswered[0] || id == expected[i].mAnswered[1]);
            EXPECT_EQ(answer != nullptr, answered) << i << " " << std::hex << id;
            if (answered && id != 0x74636976) {
                EXPECT_EQ(answer, (void*)c) << i;
            }
        }
    }
}

// Times are (tick - origin) as a signed difference, in seconds; a closed event, an open one, and
// the label kinds.
TEST(TraceChannel, TicksBecomeSecondsAndLabelsDecode) {
    kqrefptr<QVTraceChannelSimple> simple(new QVTraceChannelSimple(1000, 0.5, L"s"));
    simple->AddRawTickEvent(990, 1010, L"before", 0xA0FFC0);  // starts before the origin
    simple->AddOpenRawTickEvent(1020, L"open", 0x0040FF);
    EXPECT_EQ(QVTestReadEvents(*simple), (std::vector<QVTestTraceEvent>{{-5.0, 5.0, 0x000000, 0xA0FFC0, true, L"before"},
                                                                        {10.0, 1e10, 0xFFFFFF, 0x0040FF, true, L"open"}}));
    EXPECT_EQ(simple->GetDuration(), 1e10);
    EXPECT_EQ(simple->GetTraceSize(), 2u * 32u);

    kqrefptr<QVTraceChannelStringTable> strings(new QVTraceChannelStringTable(0, 1.0, L"t"));
    EXPECT_EQ(strings->AddString(L"zero"), 0u);
    EXPECT_EQ(strings->AddString(KQStringW(L"one")), 1u);
    strings->AddStringEvent(1, 2, 1, 0);
    strings->AddStringEvent(2, 3, 0, 0);
    strings->AddStringEvent(3, 4, 7, 0);  // beyond the table
    std::vector<std::wstring> labels;
    for (const QVTestTraceEvent& e : QVTestReadEvents(*strings))
        labels.push_back(e.mLabel);
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"one", L"zero", L""}));
    EXPECT_EQ(strings->GetTraceSize(), 3u * 32u);
}

TEST(TraceChannel, FormattedEventsAndTheirSize) {
    kqrefptr<QVTraceChannelFormatted> c(new QVTraceChannelFormatted(0, 1.0, L"f"));
    EXPECT_EQ(c->GetTraceSize(), 0u);

    // The record form: the reserved pointer is cleared, the arguments go where the caller puts them.
    QVTraceChannelFormatted::FormatterInfo* info = c->NewFormatterInfo();
    info->mpFormatter = [](KQStringW& label, const void* args) { label.append_sprintf(L"<%u>", *(const uint32*)args); };
    info->mpReserved = (void*)info;
    void* args = c->AddRawFormattedTickEvent(0, 1, 0x123456, sizeof(uint32), 32, info);
    EXPECT_EQ(info->mpReserved, nullptr);
    EXPECT_EQ((uintptr)args % 32, 0u);
    *(uint32*)args = 7;
    info->mpArgs = args;

    // The formatter form, a stored callable and a stored format.
    void* a2 = c->AddRawFormattedTickEvent(1, 2, 0, 16, 16, [](KQStringW& label, const void* a) {
        label.append((const wchar_t*)a);
    });
    EXPECT_EQ((uintptr)a2 % 16, 0u);
    wcscpy((wchar_t*)a2, L"abc");
    const int number = 42;
    const double ratio = 0.25;
    c->AddTickEvent(2, 3, [number, ratio](KQStringW& label) { label.append_sprintf(L"%d/%.2f", number, ratio); },
                    0xFFFFFF);
    c->AddTickEventF(3, 4, 0, L"F %02X %ls", 0xAB, L"x");
    *(uint8*)c->AddOpenRawFormattedTickEvent(4, 0, 1, 1, [](KQStringW& label, const void* a) {
        label.append_sprintf(L"%u", *(const uint8*)a);
    }) = 9;

    std::vector<std::wstring> labels;
    for (const QVTestTraceEvent& e : QVTestReadEvents(*c))
        labels.push_back(e.mLabel);
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"<7>", L"abc", L"42/0.25", L"F AB x", L"9"}));
    EXPECT_EQ(c->GetDuration(), 1e10);
    // The events, the blocks of the argument pool (one of 4 KiB) and the five formatter records.
    EXPECT_EQ(c->GetTraceSize(), 5u * 32u + 4096u + 5u * 24u);
}

// Truncation drops the events that start after the tick and ends the last one there.
TEST(TraceChannel, Truncation) {
    const struct {
        uint64 mTick;
        std::vector<double> mEnds;  // of the events left
    } cases[] = {
        {5, {5.0}},                         // before the last three: all go, the open first one ends
        {35, {1e10, 20.0, 35.0}},           // inside the third
        {45, {1e10, 20.0, 40.0}},           // before the open last one: it goes
        {55, {1e10, 20.0, 40.0, 55.0}},     // ends the open last one
        {25, {1e10, 20.0}},                 // between: the third and fourth go, the second stays
        {2000, {1e10, 20.0, 40.0, 2000.0}},
    };
    for (const auto& k : cases) {
        kqrefptr<QVTraceChannelSimple> c(new QVTraceChannelSimple(0, 1.0, L"c"));
        c->AddOpenRawTickEvent(0, L"a", 0);
        c->AddRawTickEvent(10, 20, L"b", 0);
        c->AddRawTickEvent(30, 40, L"c", 0);
        c->AddOpenRawTickEvent(50, L"d", 0);
        c->TruncateLastEvent(k.mTick);
        std::vector<double> ends;
        for (const QVTestTraceEvent& e : QVTestReadEvents(*c))
            ends.push_back(e.mEnd);
        EXPECT_EQ(ends, k.mEnds) << k.mTick;
    }
    kqrefptr<QVTraceChannelSimple> closed(new QVTraceChannelSimple(0, 1.0, L"c"));
    closed->AddRawTickEvent(0, 10, L"a", 0);
    closed->TruncateLastEvent(20);  // after its end: unchanged
    EXPECT_EQ(closed->GetDuration(), 10.0);
}

// Ten adjacent events of 1 us and a minimum width of 5 us come out as summaries without labels
// covering all ten; with no minimum every event comes out alone with its label.
TEST(TraceChannel, NarrowEventsMerge) {
    kqrefptr<QVTraceChannelSimple> c(new QVTraceChannelSimple(0, 1e-6, L"c"));
    for (uint64 i = 0; i < 10; ++i)
        c->AddRawTickEvent(i, i + 1, L"x", 0x0040FF);
    const std::vector<QVTestTraceEvent> merged = QVTestReadEvents(*c, 0.0, 1.0, 5e-6);
    ASSERT_FALSE(merged.empty());
    EXPECT_EQ(merged.front().mStart, 0.0);
    EXPECT_EQ(merged.back().mEnd, c->TickToTime(10));
    for (size_t i = 0; i < merged.size(); ++i) {
        EXPECT_FALSE(merged[i].mbLabelled) << i;
        EXPECT_EQ(merged[i].mEventColor, 0x0040FFu);
        EXPECT_EQ(merged[i].mTextColor, 0xFFFFFFu);
        if (i) {
            EXPECT_EQ(merged[i].mStart, merged[i - 1].mEnd) << i;
        }
    }
    EXPECT_LT(merged.size(), 10u);
    EXPECT_EQ(QVTestReadEvents(*c, 0.0, 1.0, 0.0).size(), 10u);
}

// The first event starting at or after the time, else the last, then onward without merging.
TEST(TraceChannel, IterationFromTheNearestEvent) {
    kqrefptr<QVTraceChannelSimple> c(new QVTraceChannelSimple(0, 1.0, L"c"));
    c->AddRawTickEvent(10, 11, L"a", 0);
    c->AddRawTickEvent(20, 21, L"b", 0);
    c->AddRawTickEvent(30, 31, L"c", 0);
    const struct {
        double mTime;
        std::vector<std::wstring> mLabels;
    } cases[] = {{0.0, {L"a", L"b", L"c"}}, {10.0, {L"a", L"b", L"c"}}, {10.5, {L"b", L"c"}},
                 {30.0, {L"c"}},            {99.0, {L"c"}}};
    for (const auto& k : cases) {
        c->StartIterationNearest(k.mTime);
        std::vector<std::wstring> labels;
        QVTraceEvent e;
        while (c->GetNextEvent(e)) {
            ASSERT_NE(e.mpLabel, nullptr);  // narrower than any width, but never merged
            labels.push_back(e.mpLabel);
        }
        EXPECT_EQ(labels, k.mLabels) << k.mTime;
    }
}

// ---- against the python model ------------------------------------------------------------------

std::string Hex(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

struct ModelEvent {
    double mStart;
    double mEnd;
    int mFirst;
    bool mbLabelled;

    bool operator==(const ModelEvent&) const = default;
};

void PrintTo(const ModelEvent& e, std::ostream* os) {
    *os << "[" << e.mStart << ", " << e.mEnd << ") #" << e.mFirst << (e.mbLabelled ? "" : " merged");
}

// Each query's events as the channel hands them out; the first event of a run is told by its
// label, its index.
std::vector<ModelEvent> Drain(IQVTraceChannel& c) {
    std::vector<ModelEvent> out;
    QVTraceEvent e;
    while (c.GetNextEvent(e))
        out.push_back({e.mStart, e.mEnd, (int)e.mEventColor, e.mpLabel != nullptr});
    return out;
}

std::vector<std::vector<ModelEvent>> ParseModel(const std::string& text) {
    std::vector<std::vector<ModelEvent>> queries(1);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "end") {
            queries.emplace_back();
            continue;
        }
        std::istringstream w(line);
        std::string s, e;
        int first = 0, labelled = 0;
        w >> s >> e >> first >> labelled;
        queries.back().push_back({strtod(s.c_str(), nullptr), strtod(e.c_str(), nullptr), first, labelled != 0});
    }
    queries.pop_back();
    return queries;
}

TEST(TraceChannelModel, IterationAndMergingOverRandomEvents) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(109);
    for (int round = 0; round < 8; ++round) {
        const uint64 origin = 5000 + (uint64)round * 77;
        const double spt = round & 1 ? 1.0 / 1789772.5 : 1e-6;
        // Events are told apart by their colour, their index.
        kqrefptr<QVTraceChannelSimple> c(new QVTraceChannelSimple(origin, spt, L"r"));
        std::ostringstream input;
        input << "channel " << origin << " " << Hex(spt) << "\n";
        uint64 tick = origin - 50;
        const int count = 50 + (int)(rng() % 400);
        std::uniform_int_distribution<int> kind(0, 9);
        for (int i = 0; i < count; ++i) {
            tick += rng() % 4 == 0 ? 0 : rng() % 40;
            // Every third round ends with an open event.
            if (i + 1 == count && round % 3 == 0) {
                c->AddOpenRawTickEvent(tick, L"x", (uint32)i);
                input << "event " << tick << " open\n";
                break;
            }
            // Mostly narrow events, some zero-length, some long ones overlapping later ones.
            const int k = kind(rng);
            const uint64 length = k < 5 ? rng() % 4 : k < 8 ? rng() % 60 : rng() % 2000;
            c->AddRawTickEvent(tick, tick + length, L"x", (uint32)i);
            input << "event " << tick << " " << tick + length << "\n";
        }
        const double span = (double)(tick - origin) * spt;
        std::vector<std::vector<ModelEvent>> got;
        for (int q = 0; q < 40; ++q) {
            const double a = span * ((double)(rng() % 1200) / 1000.0 - 0.1);
            const double b = a + span * (double)(rng() % 1000) / 1000.0;
            const double widths[] = {0.0, spt, 3 * spt, 17.5 * spt, 200 * spt, span};
            const double w = widths[rng() % 6];
            c->StartIteration(a, b, w);
            got.push_back(Drain(*c));
            input << "query " << Hex(a) << " " << Hex(b) << " " << Hex(w) << "\n";
        }
        for (int q = 0; q < 10; ++q) {
            const double t = span * ((double)(rng() % 1200) / 1000.0 - 0.1);
            c->StartIterationNearest(t);
            got.push_back(Drain(*c));
            input << "nearest " << Hex(t) << "\n";
        }

        const std::string path = dir / "events.txt";
        std::ofstream(path) << input.str();
        std::string out;
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                       "/tracechannel_model.py " + path,
                                   &out),
                  0);
        const std::vector<std::vector<ModelEvent>> expected = ParseModel(out);
        ASSERT_EQ(expected.size(), got.size());
        for (size_t q = 0; q < got.size(); ++q)
            ASSERT_EQ(got[q], expected[q]) << "round " << round << " query " << q;
    }
}

TEST(TraceChannelModel, TextColourOfEventColours) {
    std::vector<uint32> colours = {0xA0FFC0, 0x0040FF, 0x000000, 0xFFFFFF, 0x808080, 0x7F8080, 0x80807F,
                                   0xFF0000, 0x00FF00, 0x0000FF, 0xFFC02020};
    // Around the threshold: 54 R + 183 G + 19 B = 32768.
    for (uint32 r = 0; r < 256; r += 15) {
        for (uint32 b = 0; b < 256; b += 17) {
            const int g = (32768 - 54 * (int)r - 19 * (int)b) / 183;
            for (int d = -1; d <= 1; ++d) {
                if (g + d >= 0 && g + d < 256)
                    colours.push_back((r << 16) | ((uint32)(g + d) << 8) | b);
            }
        }
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i)
        colours.push_back(rng() & 0xFFFFFF);

    QVTestTempDir dir;
    std::ostringstream input;
    std::string got;
    for (uint32 c : colours) {
        char line[32];
        snprintf(line, sizeof line, "colour 0x%X\n", c);
        input << line;
        kqrefptr<QVTraceChannelSimple> channel(new QVTraceChannelSimple(0, 1.0, L"c"));
        channel->AddRawTickEvent(0, 1, L"x", c);
        const std::vector<QVTestTraceEvent> e = QVTestReadEvents(*channel);
        snprintf(line, sizeof line, "text 0x%06X\n", e.at(0).mTextColor);
        got += line;
    }
    const std::string path = dir / "colours.txt";
    std::ofstream(path) << input.str();
    std::string expected;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                   "/tracechannel_model.py " + path,
                               &expected),
              0);
    EXPECT_EQ(got, expected);
}

// ---- collection and groups ---------------------------------------------------------------------

// Notes its destruction.
class LoggedChannel final : public kqrefcounted<IQVTraceChannel> {
public:
    LoggedChannel(const wchar_t* name, double duration, std::vector<std::wstring>& log)
        : mName(name), mDuration(duration), mLog(log) {}
    ~LoggedChannel() override { mLog.push_back(mName); }

    void* AsInterface(uint32) override { return nullptr; }
    const wchar_t* GetName() const override { return mName.c_str(); }
    double GetDuration() const override { return mDuration; }
    bool IsEmpty() const override { return true; }
    void StartIteration(double, double, double) override {}
    void StartIterationNearest(double) override {}
    bool GetNextEvent(QVTraceEvent&) override { return false; }
    uint32 GetEventCount() const override { return 0; }
    uint64 GetTraceSize() const override { return 0; }

private:
    std::wstring mName;
    double mDuration;
    std::vector<std::wstring>& mLog;
};

TEST(TraceCollection, GroupsByTypeDurationsAndReleaseOrder) {
    std::vector<std::wstring> log;
    kqrefptr<LoggedChannel> kept;
    {
        kqrefptr<QVTraceCollection> collection(new QVTraceCollection);
        EXPECT_EQ(collection->GetGroupByType(kQVTraceGroupType_Frames), nullptr);
        QVTraceGroup* a = collection->AddGroup(L"A", kQVTraceGroupType_Normal);
        QVTraceGroup* frames = collection->AddGroup(L"Frames", kQVTraceGroupType_Frames);
        QVTraceGroup* b = collection->AddGroup(L"B", kQVTraceGroupType_Normal);
        EXPECT_EQ(collection->GetGroupByType(kQVTraceGroupType_Normal), a);
        EXPECT_EQ(collection->GetGroupByType(kQVTraceGroupType_Frames), frames);
        EXPECT_EQ(collection->GetGroupByType(kQVTraceGroupType_Tape), nullptr);
        EXPECT_EQ(frames->GetDuration(), 0.0);

        a->AddChannel(kqrefptr<LoggedChannel>(new LoggedChannel(L"a1", 3.0, log)));
        a->AddChannel(kqrefptr<LoggedChannel>(new LoggedChannel(L"a2", 7.5, log)));
        kept = new LoggedChannel(L"a3", 1.0, log);
        a->AddChannel(kept);
        b->AddChannel(kqrefptr<LoggedChannel>(new LoggedChannel(L"b1", 0.0, log)));
        b->AddChannel(kqrefptr<LoggedChannel>(new LoggedChannel(L"b2", 0.0, log)));
        EXPECT_EQ(a->GetDuration(), 7.5);
        EXPECT_EQ(b->GetDuration(), 0.0);
        a->SetName(L"Renamed");
        EXPECT_STREQ(a->GetName(), L"Renamed");

        // The group-made channels are held by the group alone.
        QVTraceChannelSimple* simple = frames->AddSimpleChannel(0, 1.0, L"Frames");
        simple->AddRawTickEvent(0, 4, L"Frame", 0);
        EXPECT_EQ(frames->GetDuration(), 4.0);
        EXPECT_EQ(simple->AddRef(), 2);
        simple->Release();
        EXPECT_TRUE(log.empty());
    }
    // Released last first: the groups from the last, each its channels from the last; the one
    // still referenced outside lives on.
    EXPECT_EQ(log, (std::vector<std::wstring>{L"b2", L"b1", L"a2", L"a1"}));
    kept.reset();
    EXPECT_EQ(log.back(), L"a3");
}

}  // namespace tracechannel_test
