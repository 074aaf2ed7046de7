#include <core/rewind.h>
#include <core/serialization.h>

#include <pixmap/pixmap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace rewind_test {

class RewindTestInfo final : public QVSnapObject<RewindTestInfo, "RewindTestInfo"> {
public:
    QVAutoSaveInfoSummary mSummary;
    KQPixmapBuffer mImage;
};

// A machine reduced to what rewind sees: a state word that snapshots capture, the video
// chip's counters, the clocks, the event list and the NMI step condition.
class FakeHost final : public IQVAutoSaveHost {
public:
    uint32 mFrame = 1000;
    uint32 mScanLine = 8;
    uint8 mNMIEnable = 0;
    uint32 mVideoStandard = 0;
    uint64 mTicks = 130000000000000000ULL;
    double mRealSeconds = 100;
    double mSimSeconds = 50;
    uint32 mColdStartId = 0x1234;
    float mPixelAspect = 1.5f;
    bool mbBlocked = false;
    bool mbThrowOnSnapshot = false;
    bool mbFailNextRestore = false;  // the next ApplySnapshot throws and changes nothing
    int mImageWidth = 0;  // 0: the summary has no preview

    uint32 mMachineState = 0;  // captured by snapshots, restored by ApplySnapshot
    int mSnapshotsApplied = 0;

    std::map<uint32, std::pair<uint32, kqfunction<void()>>> mCallbacks;
    uint32 mNextCallbackId = 1;
    kqfunction<uint32()> mStepCondition;
    bool mbStepAttached = false;

    uint32 GetFrameCounter() const override { return mFrame; }
    uint32 GetScanLine() const override { return mScanLine; }
    uint8 GetNMIEnable() const override { return mNMIEnable; }
    uint32 GetVideoStandard() const override { return mVideoStandard; }
    KQDate GetHostDate() const override { return KQDate{mTicks}; }
    double SimulatedSecondsSinceColdReset() const override { return mSimSeconds; }
    double RealSecondsSinceColdReset() const override { return mRealSeconds; }
    uint32 GetColdStartId() const override { return mColdStartId; }
    bool IsSnapshotBlocked() const override { return mbBlocked; }

    void CreateSnapshot(IQVSerializable** snapshot, IQVSerializable** info) override {
        if (mbThrowOnSnapshot)
            throw KQException("snapshot failed");
        auto* buf = new QVSaveStateMemoryBuffer;
        buf->GetWriteBuffer().assign((const uint8*)&mMachineState, 4);
        buf->AddRef();
        *snapshot = buf;
        auto* rec = new RewindTestInfo;
        rec->mSummary.mImageBeamRect = KQRect<float>(1, 2, 3, (float)mMachineState);
        rec->mSummary.mPixelAspect = mPixelAspect;
        rec->mSummary.mRunTimeSeconds = mSimSeconds;
        rec->mSummary.mColdStartId = mColdStartId;
        if (mImageWidth) {
            rec->mImage.init(mImageWidth, 2, kKQPixmapFormat_XRGB8888);
            rec->mSummary.mpImage = &rec->mImage;
        }
        rec->AddRef();
        *info = rec;
    }

    void DescribeSnapshotInfo(const IQVSerializable& info, QVAutoSaveInfoSummary& out) const override {
        out = static_cast<const RewindTestInfo&>(info).mSummary;
    }

    void ApplySnapshot(const IQVSerializable& snapshot) override {
        if (mbFailNextRestore) {
            mbFailNextRestore = false;
            throw KQException("restore failed");
        }
        const kqfastvector<uint8>& bytes = static_cast<const QVSaveStateMemoryBuffer&>(snapshot).GetReadBuffer();
        memcpy(&mMachineState, bytes.data(), 4);
        ++mSnapshotsApplied;
    }

    uint32 AddEventCallback(uint32 event, const kqfunction<void()>& fn) override {
        mCallbacks[mNextCallbackId] = {event, fn};
        return mNextCallbackId++;
    }

    void RemoveEventCallback(uint32 id) override { mCallbacks.erase(id); }

    void AttachNMIStepCondition(const kqfunction<uint32()>& fn) override {
        mStepCondition = fn;
        mbStepAttached = true;
    }

    void DetachNMIStepCondition() override { mbStepAttached = false; }

    void Post(uint32 event) {
        std::vector<kqfunction<void()>> fns;
        for (const auto& [id, entry] : mCallbacks)
            if (entry.first == event)
                fns.push_back(entry.second);
        for (const auto& fn : fns)
            fn();
    }

    // The CPU takes an NMI and reaches the next instruction boundary.
    void TakeNMI() {
        if (mbStepAttached) {
            EXPECT_EQ(mStepCondition(), 0u);
        }
    }

    // One frame of `ticks` host time ending in a vertical blank; the machine state is the frame.
    void Frame(uint64 ticks = KQDate::kTicksPerSecond / 60) {
        ++mFrame;
        mTicks += ticks;
        mRealSeconds += (double)ticks / KQDate::kTicksPerSecond;
        mMachineState = mFrame;
        Post(kEventVBLANK);
    }

    // Enough time and frames for the next point.
    void FrameAfterGap() {
        mFrame += 99;
        Frame(KQDate::kTicksPerSecond * 2);
    }
};

std::vector<kqrefptr<IQVAutoSaveView>> Points(IQVAutoSaveManager& mgr) {
    kqvector<kqrefptr<IQVAutoSaveView>> v;
    mgr.GetRewindStates(v);
    return std::vector<kqrefptr<IQVAutoSaveView>>(v.begin(), v.end());
}

// The machine state each point holds, oldest first (the beam rect carries it).
std::vector<uint32> States(IQVAutoSaveManager& mgr) {
    std::vector<uint32> states;
    for (const auto& p : Points(mgr))
        states.push_back((uint32)p->GetImageBeamRect().bottom);
    return states;
}

class Rewind : public testing::Test {
protected:
    void SetUp() override {
        mgr = QVCreateAutoSaveManager(host);
        mgr->SetRewindEnabled(true);
    }

    FakeHost host;
    kqrefptr<IQVAutoSaveManager> mgr;
};

TEST_F(Rewind, OffTakesNoPoints) {
    mgr->SetRewindEnabled(false);
    for (int i = 0; i < 5; ++i)
        host.FrameAfterGap();
    EXPECT_TRUE(Points(*mgr).empty());
    EXPECT_FALSE(mgr->GetRewindEnabled());

    mgr->SetRewindEnabled(true);
    host.FrameAfterGap();
    EXPECT_EQ(Points(*mgr).size(), 1u);
}

// A point needs one second of host time and 59 frames (NTSC, PAL-60) or 49 (the others) since
// the last one, measured both ways and modulo 2^32 frames.
TEST_F(Rewind, MinimumSpacing) {
    struct Case {
        sint64 ticks;
        uint32 frames;
        uint32 standard;
        bool taken;
    };
    const Case cases[] = {
        {10000000, 59, 0, true},   {9999999, 500, 0, false}, {10000000, 58, 0, false},
        {10000000, 58, 3, false},  {10000000, 59, 3, true},  {10000000, 49, 1, true},
        {10000000, 48, 1, false},  {10000000, 49, 2, true},  {10000000, 48, 4, false},
        {10000000, 49, 4, true},   {-10000000, 60, 0, true}, {-9999999, 60, 0, false},
    };
    for (const Case& c : cases) {
        FakeHost h;
        h.mVideoStandard = c.standard;
        h.mFrame = 0xFFFFFFF0;  // the frame counter wraps between the two points
        kqrefptr<IQVAutoSaveManager> m = QVCreateAutoSaveManager(h);
        m->SetRewindEnabled(true);
        h.Post(IQVAutoSaveHost::kEventVBLANK);
        ASSERT_EQ(Points(*m).size(), 1u);

        h.mFrame += c.frames;
        h.mTicks += c.ticks;
        h.Post(IQVAutoSaveHost::kEventVBLANK);
        EXPECT_EQ(Points(*m).size(), c.taken ? 2u : 1u) << c.ticks << " " << c.frames << " " << c.standard;
    }
}

TEST_F(Rewind, ResetRestartsFrameSpacing) {
    for (uint32 event : {IQVAutoSaveHost::kEventColdReset, IQVAutoSaveHost::kEventWarmReset}) {
        FakeHost h;
        kqrefptr<IQVAutoSaveManager> m = QVCreateAutoSaveManager(h);
        m->SetRewindEnabled(true);
        h.Post(IQVAutoSaveHost::kEventVBLANK);

        h.mFrame += 50;
        h.Post(event);
        h.mTicks += 5 * KQDate::kTicksPerSecond;
        h.mFrame += 58;
        h.Post(IQVAutoSaveHost::kEventVBLANK);
        EXPECT_EQ(Points(*m).size(), 1u) << event;
        h.mFrame += 1;
        h.Post(IQVAutoSaveHost::kEventVBLANK);
        EXPECT_EQ(Points(*m).size(), 2u) << event;
    }
}

// With the vertical-blank NMI on, the point waits for the handler's first instruction, and is
// taken only when the NMI came at scan line 248.
TEST_F(Rewind, CaptureAtVerticalBlankNMI) {
    host.mNMIEnable = 0xC0;
    host.FrameAfterGap();
    EXPECT_TRUE(Points(*mgr).empty());
    ASSERT_TRUE(host.mbStepAttached);

    host.mMachineState = 77;  // the machine moved on into the handler
    host.mScanLine = 100;     // a display-list NMI
    host.TakeNMI();
    EXPECT_TRUE(Points(*mgr).empty());
    EXPECT_FALSE(host.mbStepAttached);

    // Still pending: the next vertical blank re-arms without waiting another second.
    host.Frame();
    EXPECT_TRUE(host.mbStepAttached);
    host.mScanLine = 248;
    host.mMachineState = 78;
    host.TakeNMI();
    EXPECT_EQ(States(*mgr), std::vector<uint32>{78});
    EXPECT_FALSE(host.mbStepAttached);

    // Not due: the condition stays off.
    host.Frame();
    EXPECT_FALSE(host.mbStepAttached);
    host.TakeNMI();
    EXPECT_EQ(Points(*mgr).size(), 1u);
}

TEST_F(Rewind, BlockedSnapshotRetriesNextFrame) {
    host.mbBlocked = true;
    host.FrameAfterGap();
    EXPECT_TRUE(Points(*mgr).empty());
    host.mbBlocked = false;
    host.Frame();
    EXPECT_EQ(States(*mgr), std::vector<uint32>{host.mFrame});
}

// Five newest points at the save rate, older ones ever more widely spaced, never more than 25.
TEST_F(Rewind, ThinningPattern) {
    std::vector<uint32> saveFrames;
    size_t most = 0;
    for (int i = 0; i < 12000; ++i) {
        host.FrameAfterGap();
        saveFrames.push_back(host.mFrame);
        const size_t n = Points(*mgr).size();
        most = std::max(most, n);
        if (i < 5) {
            ASSERT_EQ(n, (size_t)i + 1);
        }

        if (i == 99) {
            std::vector<uint32> ages;
            for (uint32 s : States(*mgr))
                ages.push_back(99 - (uint32)(std::find(saveFrames.begin(), saveFrames.end(), s) - saveFrames.begin()));
            std::sort(ages.begin(), ages.end());
            EXPECT_EQ(ages, (std::vector<uint32>{0, 1, 2, 3, 4, 5, 6, 7, 10, 15, 16, 24, 34, 55, 96, 97}));
        }
    }
    // The limit is reached after some 10,000 saves and then held.
    EXPECT_EQ(most, 25u);
    EXPECT_EQ(Points(*mgr).size(), 25u);
    const std::vector<uint32> states = States(*mgr);
    EXPECT_TRUE(std::is_sorted(states.begin(), states.end()));
    EXPECT_EQ(states.back(), host.mFrame);
}

TEST_F(Rewind, QuickSecondRewindGoesFurther) {
    for (int i = 0; i < 4; ++i)
        host.FrameAfterGap();
    const std::vector<uint32> states = States(*mgr);
    ASSERT_EQ(states.size(), 4u);

    // Half a second or more after the newest point: the newest is restored.
    const double newest = Points(*mgr).back()->GetRealTimeSeconds();
    host.mRealSeconds = newest + 0.5;
    host.mMachineState = 5;
    mgr->Rewind();
    EXPECT_EQ(host.mMachineState, states[3]);
    EXPECT_EQ(States(*mgr).size(), 4u);

    // Within half a second of it: the one before, and the newest is gone.
    host.mRealSeconds = newest + 0.49;
    mgr->Rewind();
    EXPECT_EQ(host.mMachineState, states[2]);
    EXPECT_EQ(States(*mgr), std::vector<uint32>(states.begin(), states.begin() + 3));
    EXPECT_EQ(host.mSnapshotsApplied, 2);

    // A restore counts as a point taken: the next one needs another second.
    host.Frame();
    EXPECT_EQ(States(*mgr).size(), 3u);
}

TEST_F(Rewind, ApplyStateThroughView) {
    for (int i = 0; i < 6; ++i)
        host.FrameAfterGap();
    std::vector<kqrefptr<IQVAutoSaveView>> points = Points(*mgr);
    const std::vector<uint32> states = States(*mgr);
    ASSERT_EQ(points.size(), 6u);

    points[2]->ApplyState();
    EXPECT_EQ(host.mMachineState, states[2]);
    EXPECT_EQ(States(*mgr), std::vector<uint32>(states.begin(), states.begin() + 3));

    // A dropped point no longer restores anything.
    points[4]->ApplyState();
    EXPECT_EQ(host.mMachineState, states[2]);
    EXPECT_EQ(host.mSnapshotsApplied, 1);

    // The list fills again from the restored point on.
    for (int i = 0; i < 3; ++i)
        host.FrameAfterGap();
    EXPECT_EQ(States(*mgr).size(), 6u);
    EXPECT_EQ(States(*mgr)[2], states[2]);
}

TEST_F(Rewind, ViewReportsPoint) {
    host.mPixelAspect = 0.85f;
    host.FrameAfterGap();
    const auto p = Points(*mgr).at(0);
    EXPECT_EQ(p->GetTimestamp().mTicks, host.mTicks);
    EXPECT_DOUBLE_EQ(p->GetRealTimeSeconds(), host.mRealSeconds);
    EXPECT_DOUBLE_EQ(p->GetSimulatedTimeSeconds(), 50.0);
    EXPECT_EQ(p->GetColdStartId(), 0x1234u);
    EXPECT_EQ(p->GetImageBeamRect(), KQRect<float>(1, 2, 3, (float)host.mFrame));
    EXPECT_FLOAT_EQ(p->GetImagePAR(), 0.85f);
    EXPECT_EQ(p->GetImage(), nullptr);
    EXPECT_EQ(p->AsInterface(0), nullptr);
    EXPECT_DOUBLE_EQ(mgr->GetCurrentRunTimeSeconds(), 50.0);
    EXPECT_EQ(mgr->GetCurrentColdStartId(), 0x1234u);

    host.mImageWidth = 6;
    host.FrameAfterGap();
    ASSERT_NE(Points(*mgr).at(1)->GetImage(), nullptr);
    EXPECT_EQ(Points(*mgr).at(1)->GetImage()->width, 6);

    // Pixel aspects outside 0.1 to 10 read as square.
    const float pars[][2] = {{0.1f, 0.1f}, {10.0f, 10.0f}, {0.09f, 1.0f}, {10.5f, 1.0f}, {NAN, 1.0f}, {-2.0f, 1.0f}};
    for (const auto& par : pars) {
        host.mPixelAspect = par[0];
        host.FrameAfterGap();
        EXPECT_FLOAT_EQ(Points(*mgr).back()->GetImagePAR(), par[1]) << par[0];
    }
}

TEST_F(Rewind, SwitchingOffDropsEverything) {
    for (int i = 0; i < 3; ++i)
        host.FrameAfterGap();
    host.mNMIEnable = 0x40;
    host.FrameAfterGap();
    ASSERT_TRUE(host.mbStepAttached);

    mgr->SetRewindEnabled(true);  // no change
    EXPECT_EQ(Points(*mgr).size(), 3u);

    mgr->SetRewindEnabled(false);
    EXPECT_TRUE(Points(*mgr).empty());
    EXPECT_FALSE(host.mbStepAttached);
    mgr->Rewind();
    EXPECT_EQ(host.mSnapshotsApplied, 0);

    // The pending save went with it: an NMI after switching on again takes nothing.
    mgr->SetRewindEnabled(true);
    host.mScanLine = 248;
    host.mStepCondition();
    EXPECT_TRUE(Points(*mgr).empty());
    host.FrameAfterGap();
    host.TakeNMI();
    EXPECT_EQ(Points(*mgr).size(), 1u);
}

TEST_F(Rewind, FailedSnapshotLeavesListAlone) {
    // After seven points the next save also drops the second oldest.
    for (int i = 0; i < 7; ++i)
        host.FrameAfterGap();
    const std::vector<uint32> before = States(*mgr);
    ASSERT_EQ(before.size(), 7u);

    host.mbThrowOnSnapshot = true;
    EXPECT_THROW(host.FrameAfterGap(), KQException);
    EXPECT_EQ(States(*mgr), before);

    host.mbThrowOnSnapshot = false;
    host.FrameAfterGap();
    std::vector<uint32> after = before;
    after.erase(after.begin() + 1);
    after.push_back(host.mFrame);
    EXPECT_EQ(States(*mgr), after);
}

// A restore that throws keeps every point and leaves the machine as it was; the same point
// can be restored afterwards.
TEST_F(Rewind, FailedRestoreKeepsEveryPoint) {
    for (int i = 0; i < 6; ++i)
        host.FrameAfterGap();
    const std::vector<uint32> before = States(*mgr);
    std::vector<kqrefptr<IQVAutoSaveView>> points = Points(*mgr);

    // Half the spacing later, too soon for a point.
    host.mFrame += 29;
    host.Frame(KQDate::kTicksPerSecond / 2);
    const uint32 state = host.mMachineState;
    ASSERT_EQ(States(*mgr), before);

    host.mbFailNextRestore = true;
    EXPECT_THROW(points[1]->ApplyState(), KQException);
    EXPECT_EQ(States(*mgr), before);
    EXPECT_EQ(host.mMachineState, state);

    // Through Rewind as well, for the newest point.
    host.mRealSeconds += 10;
    host.mbFailNextRestore = true;
    EXPECT_THROW(mgr->Rewind(), KQException);
    EXPECT_EQ(States(*mgr), before);
    EXPECT_EQ(host.mMachineState, state);
    EXPECT_EQ(host.mSnapshotsApplied, 0);

    // A failed restore does not count as a point taken: the spacing still runs from the last
    // point, which is now a second and 60 frames ago.
    host.mFrame += 29;
    host.Frame(KQDate::kTicksPerSecond / 2);
    EXPECT_EQ(States(*mgr).size(), before.size() + 1);

    points[1]->ApplyState();
    EXPECT_EQ(host.mMachineState, before[1]);
    EXPECT_EQ(States(*mgr), std::vector<uint32>(before.begin(), before.begin() + 2));
}

// Destroying the manager unregisters it everywhere; views kept by the user interface stay
// readable and no longer reach the manager.
TEST(RewindLifetime, ManagerGoneBeforeViews) {
    FakeHost host;
    kqrefptr<IQVAutoSaveManager> mgr = QVCreateAutoSaveManager(host);
    EXPECT_EQ(host.mCallbacks.size(), 3u);
    mgr->SetRewindEnabled(true);
    host.FrameAfterGap();
    host.mNMIEnable = 0x40;
    host.FrameAfterGap();
    ASSERT_TRUE(host.mbStepAttached);

    std::vector<kqrefptr<IQVAutoSaveView>> points = Points(*mgr);
    mgr.reset();
    EXPECT_TRUE(host.mCallbacks.empty());
    EXPECT_FALSE(host.mbStepAttached);

    host.Frame();
    points[0]->ApplyState();
    EXPECT_EQ(host.mSnapshotsApplied, 0);
    EXPECT_EQ(points[0]->GetColdStartId(), 0x1234u);
}

}  // namespace rewind_test
