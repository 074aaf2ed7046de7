// Saved trace files: a collection of frames, event groups, video and CPU history written as a
// package and read back into a collection, the records the writer makes, and the reader's
// refusals of malformed content.
#include <pixmap/pixmap.h>
#include <trace/cpuhistorychannel.h>
#include <trace/savedtrace.h>
#include <trace/savedtracecpu.h>
#include <trace/savedtracepredictors.h>
#include <trace/tracecollection.h>
#include <trace/videotrace.h>

#include "savedtracetesthelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace savedtracefile_test {

// Ticks a second, and seconds a tick. Channels get kSPT as their tick scale and report times in
// seconds; multiplying by kTPS gets the ticks back, which the tests compare as whole numbers.
constexpr double kTPS = 1789772.5;
constexpr double kSPT = 1.0 / kTPS;

// Saves a collection to a package in memory and returns its bytes. An exception from QVSaveTrace
// passes through to the caller, with the writer and serializer released on the way out.
std::vector<uint8> SaveFile(const QVTraceCollection& c, const kqfunction<void(int, int)>& progress = {}) {
    KQMemoryBufferStream out;
    {
        // The inner scope destroys the serializer and the archive writer, which write into out,
        // before the bytes are copied.
        std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(out));
        std::unique_ptr<IQVSaveStateSerializer> s(QVCreateSavedTraceSerializer());
        s->BeginSerialize(*zip);
        // QVSaveTrace returns the root record and may hand data to the serializer on the way, so
        // it runs between BeginSerialize and EndSerialize. The archive is finalized last, once the
        // root is in it.
        kqrefptr<QVSavedTraceRoot> root = QVSaveTrace(c, *s, progress);
        s->EndSerialize(*root);
        zip->Finalize();
    }
    return std::vector<uint8>(out.GetData(), out.GetData() + out.Length());
}

// Returns the first channel detail of type D, in the named group or, with a null name, in any
// group; nullptr if there is none. The serialization type's address is compared before the
// static_cast, so the cast is made only on a matching record. The pointer is borrowed from root.
template<class D>
D* FindDetail(QVSavedTraceRoot& root, const wchar_t* group = nullptr) {
    for (const auto& g : root.mGroups) {
        if (group && g->mName != KQStringW(group))
            continue;
        for (const auto& c : g->mChannels) {
            if (c->mpDetail && &c->mpDetail->GetSerializationType() == QVSerializationTypeRef<D>)
                return static_cast<D*>(c->mpDetail.get());
        }
    }
    return nullptr;
}

// A YUV420C picture whose bytes are a function of plane, x and y.
struct Picture {
    // Fills each plane through its own pitch, since rows may be wider than the picture. The two
    // chroma planes have half the width and height: a 16 by 8 picture has 8 by 4 chroma, so f is
    // called there with x up to 7 and y up to 3.
    Picture(uint32 w, uint32 h, const std::function<uint8(int, uint32, uint32)>& f) {
        mBuffer.init((int)w, (int)h, kKQPixmapFormat_YUV420C);
        for (int p = 0; p < 3; ++p) {
            uint8* base = (uint8*)(p == 0 ? mBuffer.data : p == 1 ? mBuffer.data2 : mBuffer.data3);
            const ptrdiff_t pitch = p == 0 ? mBuffer.pitch : p == 1 ? mBuffer.pitch2 : mBuffer.pitch3;
            for (uint32 y = 0; y < (p ? h / 2 : h); ++y)
                for (uint32 x = 0; x < (p ? w / 2 : w); ++x)
                    base[pitch * (ptrdiff_t)y + x] = f(p, x, y);
        }
    }
    KQPixmapBuffer mBuffer;
};

// The planes' bytes, row after row.
std::string PlaneBytes(const KQPixmap& px) {
    // Copies just the visible width of each row, so two pictures with the same content but
    // different pitches give equal strings. A 4 by 2 picture gives 8 luma bytes and 2 for each
    // chroma plane, 12 in all.
    std::string s;
    for (int p = 0; p < 3; ++p) {
        const uint8* base = (const uint8*)(p == 0 ? px.data : p == 1 ? px.data2 : px.data3);
        const ptrdiff_t pitch = p == 0 ? px.pitch : p == 1 ? px.pitch2 : px.pitch3;
        const uint32 w = p ? (uint32)px.width / 2 : (uint32)px.width;
        const uint32 h = p ? (uint32)px.height / 2 : (uint32)px.height;
        for (uint32 y = 0; y < h; ++y)
            s.append((const char*)base + pitch * (ptrdiff_t)y, w);
    }
    return s;
}

// Every event of a channel as (start tick, end tick, colour, label); the colour's top byte is
// not saved.
std::vector<std::string> Events(IQVTraceChannel& c, double tps) {
    std::vector<std::string> out;
    // The range of 1e10 seconds either way takes in every event the tests make, and the threshold
    // of 0 asks for no merging of short ones.
    c.StartIteration(-1e10, 1e10, 0);
    QVTraceEvent ev;
    while (c.GetNextEvent(ev)) {
        char b[80];
        // Adding 0.5 before the cut to an integer rounds to the nearest tick. Without it a tick
        // such as 7000, turned into seconds and back, could come out as 6999.
        snprintf(b, sizeof b, "event %lld %lld %06X ", (long long)(ev.mStart * tps + 0.5), (long long)(ev.mEnd * tps + 0.5),
                 ev.mEventColor & 0xFFFFFF);
        std::string s = b;
        // A null label counts as an empty one. Characters are narrowed to char one by one, which
        // is enough for the ASCII labels used here.
        for (const wchar_t* p = ev.mpLabel ? ev.mpLabel : L""; *p; ++p)
            s += (char)*p;
        out.push_back(s);
    }
    return out;
}

// Events handed out as given, the colours' top bytes included.
class EventList final : public kqrefcounted<IQVTraceChannel> {
public:
    // Times are in ticks. The label is a borrowed pointer that is handed on by GetNextEvent, so it
    // must outlive the channel; the tests pass literals.
    struct Event {
        uint64 mStart, mEnd;
        const wchar_t* mpLabel;
        uint32 mColour;
    };
    // The name pointer is kept, not copied, so it has to stay valid as long as the channel does.
    EventList(const wchar_t* name, std::vector<Event> events) : mName(name), mEvents(std::move(events)) {}

    void* AsInterface(uint32) override { return nullptr; }
    const wchar_t* GetName() const override { return mName; }
    // Takes the end of the last event in the list as the duration, so the event that ends last
    // should be listed last.
    double GetDuration() const override { return mEvents.empty() ? 0 : (double)mEvents.back().mEnd * kSPT; }
    bool IsEmpty() const override { return mEvents.empty(); }
    // Both ways to start an iteration ignore their arguments and rewind to the first event. There
    // is one position for the whole channel, so two iterations can't run side by side.
    void StartIteration(double, double, double) override { mPos = 0; }
    void StartIterationNearest(double) override { mPos = 0; }
    bool GetNextEvent(QVTraceEvent& ev) override {
        if (mPos >= mEvents.size())
            return false;
        const Event& e = mEvents[mPos++];
        ev.mStart = (double)e.mStart * kSPT;
        ev.mEnd = (double)e.mEnd * kSPT;
        ev.mpLabel = e.mpLabel;
        ev.mEventColor = e.mColour;
        return true;
    }
    uint32 GetEventCount() const override { return (uint32)mEvents.size(); }
    uint64 GetTraceSize() const override { return 0; }

private:
    const wchar_t* mName;
    std::vector<Event> mEvents;
    size_t mPos = 0;
};

// Returns nullptr without a video group; a video group must have a channel at index 0. The
// interface pointer is borrowed and lasts as long as the collection keeps the channel.
IQVTraceChannelVideo* VideoOf(const QVTraceCollection& c) {
    QVTraceGroup* g = c.GetGroupByType(kQVTraceGroupType_Video);
    return g ? static_cast<IQVTraceChannelVideo*>(g->GetChannel(0)->AsInterface(kQVTraceChannelIID_Video)) : nullptr;
}

// A collection as a recording makes it: frames with a gap, event groups of each kind, a video
// channel and a short CPU history.
struct Recording {
    // Builds the groups in a fixed order that the tests index by number: Frames 0, SIO 1, Log 2,
    // CPU 3, cpu 4, Tape 5, Video 6, History 7. A group inserted in between shifts the indices
    // used by GetGroup in the tests.
    Recording() : mpCollection(new QVTraceCollection) {
        QVTraceChannelSimple* frames =
            mpCollection->AddGroup(L"Frames", kQVTraceGroupType_Frames)->AddSimpleChannel(0, kSPT, L"Frames");
        uint64 t = 0;
        for (int i = 0; i < 300; ++i) {
            // A pause of 10 ticks before frame 100 breaks the even spacing, so the writer needs
            // two runs: 100 frames from tick 0, then 200 more after the gap.
            if (i == 100)
                t += 10;
            frames->AddRawTickEvent(t, t + 29868, L"Frame", 0xFFFFFF);
            t += 29868;
        }

        QVTraceGroup* sio = mpCollection->AddGroup(L"SIO", kQVTraceGroupType_Normal);
        // An EventList gives the writer these colours with their top bytes intact. The first two
        // events look the same once the top byte is dropped but differ as given, and the last
        // repeats the first exactly, which is what the colour table check relies on. The third
        // event has no length.
        kqrefptr<EventList> commands(new EventList(L"Commands", {{1000, 5000, L"Read", 0x01FF0000},
                                                                 {6000, 6100, L"Status", 0x02FF0000},
                                                                 {7000, 7000, L"Read", 0x00123456},
                                                                 {900000, 1000000, L"Status", 0x01FF0000}}));
        sio->AddChannel(commands.get());
        // A channel without events covers the record that has no tables and no event buffer.
        sio->AddSimpleChannel(0, kSPT, L"Empty");
        mpCollection->AddGroup(L"Log", kQVTraceGroupType_Log)
            ->AddFormattedChannel(0, kSPT, L"Messages")
            ->AddTickEventF(2000, 2500, 0x808080, L"line %d", 7);
        // This group carries the name that the saved CPU history uses, so it must not be saved as
        // an event group; the group below differs only in case and must be kept.
        mpCollection->AddGroup(L"CPU", kQVTraceGroupType_Normal)->AddSimpleChannel(0, kSPT, L"Stale")
            ->AddRawTickEvent(1, 2, L"x", 0);
        mpCollection->AddGroup(L"cpu", kQVTraceGroupType_Normal)->AddSimpleChannel(0, kSPT, L"Kept")
            ->AddRawTickEvent(3, 4, L"y", 0x00FF00);
        mpCollection->AddGroup(L"Tape", kQVTraceGroupType_Tape)->AddSimpleChannel(0, kSPT, L"Tape")
            ->AddRawTickEvent(3, 4, L"t", 0);

        IQVTraceChannelVideo* video = QVCreateTraceChannelVideo(L"Video", nullptr);
        mpCollection->AddGroup(L"Video", kQVTraceGroupType_Video)->AddChannel(video->AsTraceChannel());
        // Drops the creator's reference. The group's reference keeps the channel alive, so the raw
        // pointer can still be used for the AddFrame calls below.
        video->Release();
        // Pictures a and b differ by 1 at (5, 3) of each plane and nowhere else, which gives a
        // small changed area to check. Picture c has another size, so one channel holds pictures
        // of two sizes.
        const Picture a(16, 8, [](int p, uint32 x, uint32 y) { return (uint8)(p * 50 + x + y * 3); });
        const Picture b(16, 8, [](int p, uint32 x, uint32 y) { return (uint8)(p * 50 + x + y * 3 + (x == 5 && y == 3)); });
        const Picture c(20, 10, [](int p, uint32 x, uint32 y) { return (uint8)(p + x * y); });
        video->AddFrame(a.mBuffer, 0.01);
        video->AddFrame(a.mBuffer, 0.02);  // stored once
        // The new content gets buffer 1 and the larger picture below gets buffer 2. With the
        // repeat and the last call, which passes buffer index 0 instead of a picture, that makes
        // five frames on three buffers.
        video->AddFrame(b.mBuffer, 0.03);
        video->AddFrame(c.mBuffer, 0.04);
        video->AddFrame(1.5 / 60, 0);      // an earlier frame showing the first picture again

        // A fixed seed keeps the history the same on each run.
        std::mt19937 rng(9);
        kqrefptr<QVTraceChannelCPUHistory> history(
            new QVTraceChannelCPUHistory(0, kSPT, L"History", QVDebugDisasmMode::k6502, 1, nullptr, false));
        history->BeginEvents();
        uint32 cycle = 100;
        for (int i = 0; i < 3000; ++i) {
            QVCPUHistoryEntry e{};
            // Each entry comes 2 to 6 cycles after the one before, so cycles strictly increase.
            // The addresses below loop over 40 values, and every third entry has an effective
            // address while the others hold 0xFFFFFFFF.
            cycle += 2 + rng() % 5;
            e.mCycle = e.mUnhaltedCycle = cycle;
            e.mPC = (uint16)(0x2000 + i % 40);
            e.mA = (uint8)i;
            e.mS = 0xF0;
            e.mP = 0x30;
            e.mEA = i % 3 ? 0xFFFFFFFF : 0x600u + i % 7;
            e.mOpcode[0] = 0xEA;
            e.mFlags = QVCPUHistoryEntry::kFlagEmulation;
            // Kept beside the channel, so that tests compare loaded entries with what was put in
            // and not with what the channel gives back.
            mHistory.push_back(e);
            history->AddEvent(e.mCycle, e);
        }
        history->EndEvents();
        mpCollection->AddGroup(L"History", kQVTraceGroupType_CPUHistory)->AddChannel(history.get());
    }

    kqrefptr<QVTraceCollection> mpCollection;
    std::vector<QVCPUHistoryEntry> mHistory;
};

TEST(SavedTraceFile, RecordsOfACollection) {
    Recording rec;
    std::vector<std::pair<int, int>> progress;
    const std::vector<uint8> file = SaveFile(*rec.mpCollection, [&](int a, int b) { progress.emplace_back(a, b); });
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 1}}));
    kqrefptr<QVSavedTraceRoot> root = LoadRoot(file);
    ASSERT_TRUE(root);

    std::vector<std::wstring> names;
    for (const auto& g : root->mGroups)
        names.push_back(g->mName.c_str());
    // The CPU group is rebuilt from the history, the tape group is not saved.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Frames", L"CPU", L"Video", L"SIO", L"Log", L"cpu"}));
    // Frames, CPU and Video come first in the file and the event groups follow in their own order,
    // so SIO is at index 3 here although it is group 1 of the recording. A Normal group is written
    // with the type None.
    EXPECT_EQ(root->mGroups[4]->mType, QVSavedTraceGroupType::Log);
    EXPECT_EQ(root->mGroups[3]->mType, QVSavedTraceGroupType::None);

    const auto* frames = FindDetail<QVSavedTraceFrameChannelDetail>(*root);
    ASSERT_NE(frames, nullptr);
    EXPECT_DOUBLE_EQ(frames->mTicksPerSecond, kTPS);
    ASSERT_EQ(frames->mFrameBoundaries.size(), 2u);
    // The offset of a run counts from the end of the run before it, not from the start of the
    // trace: the second is 10, while its first frame starts at tick 2986810.
    const QVSavedTraceFrameBoundaryInfo& r0 = frames->mFrameBoundaries[0];
    const QVSavedTraceFrameBoundaryInfo& r1 = frames->mFrameBoundaries[1];
    EXPECT_EQ(std::vector<uint32>({r0.mOffset, r0.mPeriod, r0.mCount, r1.mOffset, r1.mPeriod, r1.mCount}),
              std::vector<uint32>({0, 29868, 100, 10, 29868, 200}));

    const QVSavedTraceGroup& sio = *root->mGroups[3];
    ASSERT_EQ(sio.mChannels.size(), 2u);
    const auto* commands = static_cast<const QVSavedTraceEventChannelDetail*>(sio.mChannels[0]->mpDetail.get());
    // Colours are told apart with their top bytes and stored without them, so 0xFF0000 is in the
    // table twice, as index 0 and index 1. The fourth event has the first one's colour and reuses
    // index 0.
    EXPECT_EQ(std::vector<uint32>(commands->mColorTable.begin(), commands->mColorTable.end()),
              (std::vector<uint32>{0xFF0000, 0xFF0000, 0x123456}));
    ASSERT_EQ(commands->mStringTable.size(), 2u);
    EXPECT_EQ(commands->mStringTable[0], KQStringW(L"Read"));
    ASSERT_TRUE(commands->mpEventBuffer);
    // Record 3: start 7000 after the end 6100 (zigzag 1800), length 0, colour 2 - 1, string 0 - 1.
    const kqfastvector<uint8>& ev = commands->mpEventBuffer->GetReadBuffer();
    // Four records of 20 bytes. Each holds the change of the start from the previous end in 8
    // bytes, the length in 8, and a 4-byte word with the colour index change in the top byte and
    // the string index change in the lower three. Signed changes are zigzag coded: 0, -1, 1, -2
    // become 0, 1, 2, 3.
    ASSERT_EQ(ev.size(), 80u);
    EXPECT_EQ(qvtracefmt::Load<uint64>(ev.data() + 40), 1800u);
    EXPECT_EQ(qvtracefmt::Load<uint64>(ev.data() + 48), 0u);
    EXPECT_EQ(qvtracefmt::Load<uint32>(ev.data() + 56), (2u << 24) | 1u);
    // Record 4: colour 0 - 2 (zigzag 3), string 1 - 0 (zigzag 2).
    EXPECT_EQ(qvtracefmt::Load<uint32>(ev.data() + 76), (3u << 24) | 2u);
    const auto* empty = static_cast<const QVSavedTraceEventChannelDetail*>(sio.mChannels[1]->mpDetail.get());
    EXPECT_TRUE(empty->mStringTable.empty());
    EXPECT_TRUE(empty->mColorTable.empty());
    // A channel with no events has no buffer record at all, not an empty one, so code that reads
    // the detail has to test the pointer first.
    EXPECT_FALSE(empty->mpEventBuffer);

    const auto* video = FindDetail<QVSavedTraceVideoChannelDetail>(*root);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->mFormat, KQStringW(L"yv12_delta"));
    EXPECT_EQ(video->mFrameCount, 5u);
    EXPECT_EQ(video->mFrameBufferCount, 3u);
    EXPECT_EQ(video->mFrameBuffersPerGroup, 64u);
    ASSERT_EQ(video->mFrameBufferGroups.size(), 1u);
    const kqfastvector<uint8>& info = video->mpFrameBufferInfo->GetReadBuffer();
    // Each of the three stored pictures has 16 bytes of information, so the record of picture 1
    // starts at byte 16.
    ASSERT_EQ(info.size(), 48u);
    // Picture 1 differs from picture 0 at (5, 3) of each plane: luma (4, 2)-(6, 4) and chroma
    // (10, 6)-(12, 8) united.
    EXPECT_EQ(qvtracefmt::Load<uint32>(info.data() + 16 + 4), 1u + 16 * 8 * 3 / 2);
    // Four 16-bit numbers from the low end up: left 4, top 2, right 12, bottom 8. That is the
    // smallest rectangle around both areas, in luma pixels.
    EXPECT_EQ(qvtracefmt::Load<uint64>(info.data() + 16 + 8), 0x0008000C00020004ull);
}

TEST(SavedTraceFile, ACollectionLoadsBack) {
    Recording rec;
    const std::vector<uint8> file = SaveFile(*rec.mpCollection);
    kqrefptr<QVSavedTraceRoot> root = LoadRoot(file);
    ASSERT_TRUE(root);
    kqrefptr<QVTraceCollection> loaded = QVLoadTrace(*root, {});
    ASSERT_TRUE(loaded);
    const QVTraceCollection& orig = *rec.mpCollection;

    const QVTraceGroup* frames = loaded->GetGroupByType(kQVTraceGroupType_Frames);
    ASSERT_NE(frames, nullptr);
    // The file keeps only runs of frames, so the reader makes up the label and colour of each
    // frame. The comparison holds because the recording uses the same ones, Frame and white.
    EXPECT_EQ(Events(*frames->GetChannel(0), kTPS), Events(*orig.GetGroup(0)->GetChannel(0), kTPS));

    // Event groups keep their names, kinds, channels and events; labels come back as strings.
    const struct {
        // Index of the group in the recording. Index 3 is left out because that group is not
        // saved; frames, tape, video and history are checked on their own.
        size_t mOrig;
        QVTraceGroupType mType;
    } groups[] = {{1, kQVTraceGroupType_Normal}, {2, kQVTraceGroupType_Log}, {4, kQVTraceGroupType_Normal}};
    for (const auto& g : groups) {
        const QVTraceGroup* o = orig.GetGroup(g.mOrig);
        const QVTraceGroup* l = nullptr;
        for (size_t i = 0; i < loaded->GetGroupCount(); ++i) {
            // Groups are found by name since their order changes in the file. The comparison is
            // case-sensitive, so cpu finds the kept event group and not the processor's.
            if (!wcscmp(loaded->GetGroup(i)->GetName(), o->GetName()))
                l = loaded->GetGroup(i);
        }
        ASSERT_NE(l, nullptr) << g.mOrig;
        EXPECT_EQ(l->GetType(), g.mType);
        ASSERT_EQ(l->GetChannelCount(), o->GetChannelCount());
        for (size_t c = 0; c < o->GetChannelCount(); ++c) {
            EXPECT_STREQ(l->GetChannel(c)->GetName(), o->GetChannel(c)->GetName());
            EXPECT_EQ(Events(*l->GetChannel(c), kTPS), Events(*o->GetChannel(c), kTPS));
        }
    }
    // The CPU group is the processor's, made from the history.
    size_t cpuGroups = 0;
    // Exactly one group may have this name: a second one would mean that the recording's own CPU
    // group had been saved next to the history.
    for (size_t i = 0; i < loaded->GetGroupCount(); ++i)
        cpuGroups += !wcscmp(loaded->GetGroup(i)->GetName(), L"CPU");
    EXPECT_EQ(cpuGroups, 1u);
    const QVTraceGroup* cpu = loaded->GetGroupByType(kQVTraceGroupType_CPUHistory);
    ASSERT_NE(cpu, nullptr);
    auto* history =
        static_cast<QVTraceChannelCPUHistory*>(cpu->GetChannel(0)->AsInterface(QVTraceChannelCPUHistory::kInterfaceID));
    ASSERT_NE(history, nullptr);
    // The last saved entry doesn't come back as an event: 3000 entries load as 2999. The file
    // itself holds all 3000, as the dump in TheModelReadsOurFile shows.
    ASSERT_EQ(history->GetEventCount(), rec.mHistory.size() - 1);
    const QVTraceChannelCPUHistoryCursor cur = history->StartHistoryIteration(0, 0);
    for (uint32 i = 0; i < history->GetEventCount(); ++i) {
        const QVCPUHistoryEntry* e;
        ASSERT_EQ(history->ReadHistoryEvents(cur, &e, i, 1), 1u);
        ASSERT_EQ(e->mPC, rec.mHistory[i].mPC) << i;
        ASSERT_EQ(e->mA, rec.mHistory[i].mA) << i;
        ASSERT_EQ(e->mEA, rec.mHistory[i].mEA) << i;
        ASSERT_EQ(e->mCycle, rec.mHistory[i].mCycle) << i;
    }
    EXPECT_EQ(loaded->GetGroupByType(kQVTraceGroupType_Tape), nullptr);

    IQVTraceChannelVideo* ov = VideoOf(orig);
    IQVTraceChannelVideo* lv = VideoOf(*loaded);
    ASSERT_NE(lv, nullptr);
    ASSERT_EQ(lv->GetFrameBufferCount(), ov->GetFrameBufferCount());
    for (uint32 i = 0; i < ov->GetFrameBufferCount(); ++i) {
        // The width is compared apart because PlaneBytes carries no dimensions: 20 by 10 and 10 by
        // 20 pictures both give 300 bytes.
        EXPECT_EQ(lv->GetFrameBufferByIndex(i).width, ov->GetFrameBufferByIndex(i).width);
        EXPECT_EQ(PlaneBytes(lv->GetFrameBufferByIndex(i)), PlaneBytes(ov->GetFrameBufferByIndex(i))) << i;
    }
    ASSERT_EQ(lv->AsTraceChannel()->GetEventCount(), 5u);
    for (uint32 i = 0; i < 5; ++i) {
        // Frame times are saved as whole ticks, so a time such as 0.01 s, which is 17897.725
        // ticks, comes back slightly moved. One tick is the allowed difference.
        EXPECT_NEAR(lv->GetTimeForFrame(i), ov->GetTimeForFrame(i), kSPT) << i;
        EXPECT_EQ(lv->GetFrameBufferIndexForFrame((int)i), ov->GetFrameBufferIndexForFrame((int)i)) << i;
    }
}

TEST(SavedTraceFile, WithoutAFrameChannelNothingIsSaved) {
    kqrefptr<QVTraceCollection> c(new QVTraceCollection);
    c->AddGroup(L"SIO", kQVTraceGroupType_Normal)->AddSimpleChannel(0, kSPT, L"Commands");
    c->AddGroup(L"Frames", kQVTraceGroupType_Frames);  // no channel
    try {
        SaveFile(*c);
        FAIL() << "saved";
    } catch (const KQException& e) {
        EXPECT_STREQ(e.c_str(), "Cannot save trace: no frame channel found.");
    }
}

// Outcomes for the reader: the content loads, it is malformed, or it is well formed but of a kind
// the reader doesn't handle. The last two have separate exception types, and ExpectLoad fails if
// the wrong one is thrown.
enum Want { kLoads, kInvalid, kUnsupported };

void ExpectLoad(QVSavedTraceRoot& root, Want want, const char* what) {
    switch (want) {
        case kLoads:
            EXPECT_NO_THROW(QVLoadTrace(root, {})) << what;
            break;
        case kInvalid:
            EXPECT_THROW(QVLoadTrace(root, {}), QVInvalidSaveStateException) << what;
            break;
        case kUnsupported:
            EXPECT_THROW(QVLoadTrace(root, {}), QVUnsupportedSaveStateException) << what;
            break;
    }
}

TEST(SavedTraceFile, ReaderRefusesBadContent) {
    Recording rec;
    const std::vector<uint8> file = SaveFile(*rec.mpCollection);
    using Edit = std::function<void(QVSavedTraceRoot&)>;
    auto frames = [](QVSavedTraceRoot& r) -> QVSavedTraceFrameChannelDetail& {
        return *FindDetail<QVSavedTraceFrameChannelDetail>(r);
    };
    // Picks the first event channel of SIO, which is Commands, the one with four records and
    // filled tables that the cases edit.
    auto events = [](QVSavedTraceRoot& r) -> QVSavedTraceEventChannelDetail& {
        return *FindDetail<QVSavedTraceEventChannelDetail>(r, L"SIO");
    };
    // Gives write access to the parsed record bytes in memory. Bytes 16 to 19 are the packed word
    // of the first record, with the string change at 16 and the colour change at 19. Indices start
    // from 0, so a 1 in either place, zigzag for -1, takes that index below 0.
    auto eventBytes = [&](QVSavedTraceRoot& r) -> kqfastvector<uint8>& {
        return const_cast<kqfastvector<uint8>&>(events(r).mpEventBuffer->GetReadBuffer());
    };
    // Each case changes one thing in a file that otherwise loads; the first changes nothing and
    // proves that starting point. Dropping the last colour or string works as an error because an
    // event uses it: the third event has colour index 2, the second has string index 1.
    const struct {
        const char* what;
        Edit edit;
        Want want;
    } cases[] = {
        {"as saved", [](QVSavedTraceRoot&) {}, kLoads},
        {"no groups", [](QVSavedTraceRoot& r) { r.mGroups.clear(); }, kInvalid},
        {"3,579,545 ticks a second", [&](QVSavedTraceRoot& r) { frames(r).mTicksPerSecond = 3579545; }, kUnsupported},
        {"1,769,999 ticks a second", [&](QVSavedTraceRoot& r) { frames(r).mTicksPerSecond = 1769999; }, kUnsupported},
        {"1,790,000 ticks a second", [&](QVSavedTraceRoot& r) { frames(r).mTicksPerSecond = 1790000; }, kLoads},
        {"a run of 0 frames", [&](QVSavedTraceRoot& r) { frames(r).mFrameBoundaries[1].mCount = 0; }, kInvalid},
        {"a period of 0", [&](QVSavedTraceRoot& r) { frames(r).mFrameBoundaries[0].mPeriod = 0; }, kInvalid},
        {"more than 2^24 frames",
         [&](QVSavedTraceRoot& r) {
             // Two huge runs on top of the 300 real frames add up to 2^33 + 298. Summed in 32 bits
             // this would wrap to 298 and pass the limit, so the case also checks that the reader
             // counts without overflow.
             frames(r).mFrameBoundaries.push_back({0, 1, 0xFFFFFFFF});
             frames(r).mFrameBoundaries.push_back({0, 1, 0xFFFFFFFF});
         },
         kInvalid},
        {"event bytes not whole records", [&](QVSavedTraceRoot& r) { eventBytes(r).push_back(0); }, kInvalid},
        {"a colour index past the table", [&](QVSavedTraceRoot& r) { events(r).mColorTable.pop_back(); }, kInvalid},
        {"a colour index wrapping below 0",
         [&](QVSavedTraceRoot& r) { eventBytes(r)[19] = 1; /* zigzag 1: -1 */ }, kInvalid},
        {"a string index past the table", [&](QVSavedTraceRoot& r) { events(r).mStringTable.pop_back(); }, kInvalid},
        {"a negative string index", [&](QVSavedTraceRoot& r) { eventBytes(r)[16] = 1; }, kInvalid},
    };
    for (const auto& c : cases) {
        // The package is parsed again for each case, so an edit never carries over into the next
        // one.
        kqrefptr<QVSavedTraceRoot> root = LoadRoot(file);
        ASSERT_TRUE(root);
        c.edit(*root);
        ExpectLoad(*root, c.want, c.what);
    }
    // Another record as the root.
    kqrefptr<QVSavedTraceRoot> root = LoadRoot(file);
    EXPECT_THROW(QVLoadTrace(*root->mGroups[0], {}), QVSerializationCastException);
}

// Members of more than a save state's 16 MiB (here 17 MB of event records) load through the
// saved trace reader.
TEST(SavedTraceFile, LargeMembersLoadThroughTheTraceReader) {
    kqrefptr<QVTraceCollection> c(new QVTraceCollection);
    c->AddGroup(L"Frames", kQVTraceGroupType_Frames)->AddSimpleChannel(0, kSPT, L"Frames")
        ->AddRawTickEvent(0, 29868, L"Frame", 0xFFFFFF);
    QVTraceChannelSimple* bus = c->AddGroup(L"SIO", kQVTraceGroupType_Normal)->AddSimpleChannel(0, kSPT, L"Bus");
    // At 20 bytes a record this makes 17,000,000 bytes, just over 16 MiB, which is 16,777,216.
    // Fewer than 838,861 events would fit below that limit and the plain reader would no longer
    // have a reason to refuse the member.
    constexpr uint32 kEvents = 850000;
    for (uint32 i = 0; i < kEvents; ++i)
        bus->AddRawTickEvent((uint64)i * 100, (uint64)i * 100 + 50, i & 1 ? L"Send" : L"Receive", i & 2 ? 0xFF : 0xFF00);
    const std::vector<uint8> file = SaveFile(*c);

    KQMemoryStream stream(file.data(), (uint32)file.size());
    KQZipArchive zip;
    zip.Init(&stream);
    // The save state reader is given the trace's own root name, so that it gets as far as the
    // large member and fails on its size.
    std::unique_ptr<IQVSaveStateDeserializer> plain(QVCreateSaveStateDeserializer(L"trace.json"));
    IQVSerializable* none = nullptr;
    EXPECT_THROW(plain->Deserialize(zip, &none, nullptr), KQException);

    kqrefptr<QVSavedTraceRoot> root = LoadRoot(file);
    ASSERT_TRUE(root);
    kqrefptr<QVTraceCollection> loaded = QVLoadTrace(*root, {});
    const QVTraceGroup* sio = loaded->GetGroupByType(kQVTraceGroupType_Normal);
    ASSERT_NE(sio, nullptr);
    EXPECT_EQ(sio->GetChannel(0)->GetEventCount(), kEvents);
}

// ---- the independent model ---------------------------------------------------------------------

std::string RunModel(const std::string& args) {
    std::string log;
    const int rc = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                        "/savedtracefile_model.py " + args + " 2>&1",
                                    &log);
    EXPECT_EQ(rc, 0) << log;
    return log;
}

// A file that can't be opened gives no lines, so a missing dump shows up as a failed comparison in
// the caller.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

std::string Hex(const std::string& bytes) {
    std::string s;
    char b[3];
    // The loop variable is unsigned because a signed char from 0x80 up would be extended to a
    // negative int and print as eight digits instead of two.
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02x", c);
        s += b;
    }
    return s;
}

// One entry as 13 hexadecimal fields, in the same order as the rows of ModelEntries::Json. The
// bases are subtracted from the two cycle counts, since the model's dump gives unhalted cycles
// relative to the first entry. Of the flags only bits 0 and 1, irq and nmi, are shown.
std::string EntryLine(const QVCPUHistoryEntry& e, uint32 cycleBase, uint32 unhaltedBase) {
    char b[200];
    snprintf(b, sizeof b, "entry %X %X %X %X %X %X %X %X %X %X %X %X %X", e.mCycle - cycleBase,
             e.mUnhaltedCycle - unhaltedBase, e.mA, e.mX, e.mY, e.mS, e.mP, e.mPC, e.mFlags & 1, (e.mFlags >> 1) & 1,
             e.mEA, qvtracefmt::Load<uint32>(e.mOpcode), e.mGlobalPCBase);
    return b;
}

TEST(SavedTraceFile, TheModelReadsOurFile) {
    Recording rec;
    const std::vector<uint8> file = SaveFile(*rec.mpCollection);
    QVTestTempDir dir;
    const std::string path = dir / "trace.qv2trace";
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the model opens it.
    std::ofstream(path, std::ios::binary).write((const char*)file.data(), (std::streamsize)file.size());
    RunModel("read " + path + " " + dir / "dump.txt");

    // The lines follow the order of the file: frames, CPU, video, then the event groups. The final
    // comparison takes the whole list, so a group out of place or an extra line fails too.
    std::vector<std::string> want{"group Frames none", "frames 1789772.5 0,29868,100 10,29868,200", "group CPU none",
                                  "cpu 3000"};
    for (const QVCPUHistoryEntry& e : rec.mHistory)
        want.push_back(EntryLine(e, 0, rec.mHistory[0].mUnhaltedCycle));
    want.push_back("group Video none");
    IQVTraceChannelVideo* video = VideoOf(*rec.mpCollection);
    want.push_back("video 5 3");
    // The expected tick is rounded in the same way as in Events, to the nearest whole one.
    for (uint32 i = 0; i < 5; ++i)
        want.push_back("frame " + std::to_string((sint64)(video->GetTimeForFrame(i) * kTPS + 0.5)) + " " +
                       std::to_string(video->GetFrameBufferIndexForFrame((int)i)));
    for (uint32 i = 0; i < 3; ++i) {
        const KQPixmap& px = video->GetFrameBufferByIndex(i);
        want.push_back("picture " + std::to_string(px.width) + " " + std::to_string(px.height) + " " +
                       Hex(PlaneBytes(px)));
    }
    const struct {
        size_t mGroup;
        const char* mLine;
    } groups[] = {{1, "group SIO none"}, {2, "group Log log"}, {4, "group cpu none"}};
    for (const auto& g : groups) {
        want.push_back(g.mLine);
        const QVTraceGroup* group = rec.mpCollection->GetGroup(g.mGroup);
        for (size_t c = 0; c < group->GetChannelCount(); ++c) {
            want.push_back(std::string("channel ") + KQTextWToA(KQStringSpanW(group->GetChannel(c)->GetName())).c_str());
            for (const std::string& e : Events(*group->GetChannel(c), kTPS))
                want.push_back(e);
        }
    }
    EXPECT_EQ(ReadLines(dir / "dump.txt"), want);
}

// Entries of a recorded-looking program, as JSON rows for the model and as the entries the
// loaded history must hold.
struct ModelEntries {
    // narrow: no X, Y, S or global PC base (their columns are missing).
    ModelEntries(size_t n, uint32 maxStep, bool narrow) {
        std::mt19937 rng(77);
        uint32 cycle = 5, unhalted = 5;
        for (size_t i = 0; i < n; ++i) {
            QVCPUHistoryEntry e{};
            // Steps run from 2 to maxStep, so maxStep must be at least 2. About one entry in nine
            // adds an extra halted cycle, so the two counters drift apart and a reader that mixes
            // them up is noticed.
            const uint32 step = 2 + rng() % (maxStep - 1);
            cycle += step + (rng() % 9 == 0);
            unhalted += step;
            e.mCycle = cycle;
            e.mUnhaltedCycle = unhalted;
            e.mA = (uint8)rng();
            e.mX = (uint8)(i & 3);
            e.mY = 0x40;
            e.mS = (uint8)(0xFF - (i % 5));
            e.mP = (uint8)(0x30 | (rng() & 0xC3));
            e.mPC = (uint16)(0xA000 + (i * 3) % 0x300);
            e.mFlags = (uint8)((rng() % 200 == 0) | (rng() % 300 == 0) << 1);
            e.mEA = rng() % 2 ? 0xFFFFFFFFu : 0xD000 + rng() % 64;
            // The opcode bytes depend on the PC, so a repeated address has repeated bytes. The PC
            // is at most 0xA2FD, and 13 times that stays below 2^24, which leaves the AD in the
            // top byte alone.
            qvtracefmt::Store<uint32>(e.mOpcode, 0xAD000000u | (uint32)(e.mPC * 13));
            e.mGlobalPCBase = i % 100 == 0 ? 0x00010000 : 0;
            // Fields whose columns are missing load as 0, so the expected entries must hold 0
            // there as well.
            if (narrow)
                e.mX = e.mY = e.mS = 0, e.mGlobalPCBase = 0;
            mEntries.push_back(e);
        }
    }

    // The rows are in the field order of EntryLine, in which P comes before PC; the column lists
    // in the cases have an order of their own. The size test leaves out the comma before the first
    // row.
    std::string Json() const {
        std::string s = "[";
        for (const QVCPUHistoryEntry& e : mEntries) {
            char b[200];
            snprintf(b, sizeof b, "%s[%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u]", s.size() > 1 ? "," : "", e.mCycle,
                     e.mUnhaltedCycle, e.mA, e.mX, e.mY, e.mS, e.mP, e.mPC, e.mFlags & 1, (e.mFlags >> 1) & 1, e.mEA,
                     qvtracefmt::Load<uint32>(e.mOpcode), e.mGlobalPCBase);
            s += b;
        }
        return s + "]";
    }

    std::vector<QVCPUHistoryEntry> mEntries;
};

std::vector<std::string> HistoryLines(const QVTraceCollection& c) {
    std::vector<std::string> out;
    const QVTraceGroup* g = c.GetGroupByType(kQVTraceGroupType_CPUHistory);
    if (!g)
        return out;
    auto* h = static_cast<QVTraceChannelCPUHistory*>(g->GetChannel(0)->AsInterface(QVTraceChannelCPUHistory::kInterfaceID));
    const QVTraceChannelCPUHistoryCursor cur = h->StartHistoryIteration(0, 0);
    for (uint32 i = 0; i < h->GetEventCount(); ++i) {
        const QVCPUHistoryEntry* e;
        // Stops at the first entry that can't be read, so that the caller sees too few lines and
        // never a stale pointer.
        if (h->ReadHistoryEvents(cur, &e, i, 1) != 1)
            break;
        out.push_back(EntryLine(*e, 0, 0));
    }
    return out;
}

TEST(SavedTraceFile, FilesTheModelWritesLoad) {
    // Each column is a name, its first bit and its width in bits. The last one ends at bit 192,
    // which matches the width of 24 bytes in the cases that use this list.
    const char* kStandardColumns =
        R"([["cycle",0,16],["unhalted_cycle",16,16],["a",32,8],["x",40,8],["y",48,8],["s",56,8],["pc",64,16],)"
        R"(["p",80,8],["irq",88,1],["nmi",89,1],["none",92,4],["effective_address",96,32],["opcode",128,32],)"
        R"(["global_pc_base",160,32]])";
    const struct {
        const char* what;
        // Chosen to fit the cycle columns: with the extra halted cycle a step is at most 121 for 8
        // bits and 301 for 16 bits, while 300000 goes past 16 bits and needs the 32-bit columns.
        uint32 maxStep;
        bool narrow;
        const char* cpu;  // width, group size, codec, columns, predictors
    } cases[] = {
        {"null codec, no predictors", 300, false,
         R"("width":24,"group_size":700,"codec":"null","columns":%COLS%,"predictors":[])"},
        {"predictors of another order and a subset", 300, false,
         R"("width":24,"group_size":1000,"codec":"sparse","columns":%COLS%,"predictors":[)"
         R"(["SignMag16",{"offset":2}],["PC",{"offset":8}],["XOR",{"offset":4,"size":4}],["EA",{"offset":12}],)"
         R"(["VertDelta16",{"offset":0,"bias":3}],["Insn",{"pc_offset":8,"insn_offset":16,"insn_size":3,)"
         R"("flags_bit_offset":92}],["Xor32Table8",{"offset":20,"pred_offset":16}]])"},
        {"8-bit cycle columns", 120, true,
         R"("width":15,"group_size":512,"codec":"sparse","columns":[["cycle",0,8],["unhalted_cycle",8,8],)"
         R"(["a",16,8],["pc",24,16],["effective_address",40,32],["opcode",72,32],["p",104,8],["irq",112,1],)"
         R"(["nmi",113,1]],"predictors":[["VertDelta8",{"offset":0,"count":2}]])"},
        {"32-bit cycle columns", 300000, false,
         R"("width":29,"group_size":900,"codec":"sparse","columns":[["cycle",0,32],["unhalted_cycle",32,32],)"
         R"(["a",64,8],["x",72,8],["y",80,8],["s",88,8],["pc",96,16],["p",112,8],["irq",120,1],["nmi",121,1],)"
         R"(["effective_address",128,32],["opcode",160,32],["global_pc_base",192,32],["none",224,8]],)"
         R"("predictors":[["VertDelta32",{"offset":0,"bias":0}],["HorizDelta32",{"offset":4,"pred_offset":0}]])"},
    };
    QVTestTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With group sizes from 512 to 1000, 2500 entries take several blocks and leave the last
        // one partly filled. The cut at the end of the loop needs more than one block.
        const ModelEntries entries(2500, c.maxStep, c.narrow);
        std::string cpu = c.cpu;
        // Cases with their own column list have no placeholder and are used as they are.
        const size_t at = cpu.find("%COLS%");
        if (at != std::string::npos)
            cpu.replace(at, 6, kStandardColumns);
        // Frames are runs of offset, period and count; video frames are a tick and a picture
        // index; events are start, end, string index and colour index. The third event starts at
        // 99, before the ones ahead of it, so its start change is negative. The video layout is
        // the old one, which our writer's tests don't cover.
        const std::string job =
            R"({"tps":1789772.5,"frames":[[100,29868,3],[7,29868,2]],"cpu":{)" + cpu + R"(,"entries":)" +
            entries.Json() +
            R"(},"video":{"layout":"old","frames":[[30000,0],[59868,1],[89736,0]],"pictures":[[4,2,"000102030405060708090a0b"],)"
            R"([2,2,"ffeeddccbbaa"]]},"groups":[{"name":"SIO","type":"log","channels":[{"name":"Bus","strings":["Read","Put"],)"
            R"("colors":[16711680,255],"events":[[1000,2000,1,0],[1500,1500,0,1],[99,99,1,1]]},{"name":"Quiet",)"
            R"("strings":[],"colors":[],"events":[]}]}]})";
        std::ofstream(dir / "job.json") << job;
        RunModel("write " + dir / "job.json" + " " + dir / "model.qv2trace");
        std::ifstream in(dir / "model.qv2trace", std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<uint8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        kqrefptr<QVSavedTraceRoot> root = LoadRoot(file);
        ASSERT_TRUE(root);
        kqrefptr<QVTraceCollection> loaded = QVLoadTrace(*root, {});

        std::vector<std::string> want;
        // Leaves out the last entry, which is in the file but doesn't load as an event.
        for (size_t i = 0; i + 1 < entries.mEntries.size(); ++i)
            want.push_back(EntryLine(entries.mEntries[i], 0, 0));
        const std::vector<std::string> got = HistoryLines(*loaded);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << "entry " << i;

        const QVTraceGroup* frames = loaded->GetGroupByType(kQVTraceGroupType_Frames);
        ASSERT_NE(frames, nullptr);
        // The first run covers ticks 100 to 89704, 3 times 29868 after its offset. The second
        // starts 7 ticks after that end, at 89711.
        EXPECT_EQ(Events(*frames->GetChannel(0), kTPS),
                  (std::vector<std::string>{"event 100 29968 FFFFFF Frame", "event 29968 59836 FFFFFF Frame",
                                            "event 59836 89704 FFFFFF Frame", "event 89711 119579 FFFFFF Frame",
                                            "event 119579 149447 FFFFFF Frame"}));
        const QVTraceGroup* sio = loaded->GetGroupByType(kQVTraceGroupType_Log);
        ASSERT_NE(sio, nullptr);
        EXPECT_STREQ(sio->GetName(), L"SIO");
        ASSERT_EQ(sio->GetChannelCount(), 2u);
        // The events come back in stored order, not sorted by time. Colours 16711680 and 255 are
        // FF0000 and 0000FF; string index 1 is Put.
        EXPECT_EQ(Events(*sio->GetChannel(0), kTPS),
                  (std::vector<std::string>{"event 1000 2000 FF0000 Put", "event 1500 1500 0000FF Read",
                                            "event 99 99 0000FF Put"}));
        EXPECT_TRUE(sio->GetChannel(1)->IsEmpty());

        IQVTraceChannelVideo* video = VideoOf(*loaded);
        ASSERT_NE(video, nullptr);
        ASSERT_EQ(video->GetFrameBufferCount(), 2u);
        EXPECT_EQ(Hex(PlaneBytes(video->GetFrameBufferByIndex(0))), "000102030405060708090a0b");
        EXPECT_EQ(Hex(PlaneBytes(video->GetFrameBufferByIndex(1))), "ffeeddccbbaa");
        EXPECT_EQ(video->GetFrameBufferIndexForFrame(1), 1u);
        // The model gave this time as a whole tick, so there is no rounding to allow for and the
        // tolerance is far below a tick.
        EXPECT_NEAR(video->GetTimeForFrame(2), 89736 / kTPS, 1e-12);

        // A last block cut short fails after the first blocks went to the trace processor; the
        // partial collection goes with the exception.
        kqrefptr<QVSavedTraceRoot> cut = LoadRoot(file);
        const auto* cutCPU = FindDetail<QVSavedTraceCPUChannelDetail>(*cut);
        // With a single block the cut would hit the first one, and the failure would come before
        // any entries had been passed on.
        ASSERT_GT(cutCPU->mBlocks.size(), 1u);
        const_cast<kqfastvector<uint8>&>(cutCPU->mBlocks.back()->GetReadBuffer()).pop_back();
        EXPECT_THROW(QVLoadTrace(*cut, {}), QVInvalidSaveStateException);
    }
}

}  // namespace savedtracefile_test
