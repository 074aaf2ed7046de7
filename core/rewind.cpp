#include <core/rewind.h>

#include <core/serialization.h>

#include <cmath>

namespace {

class QVAutoSaveManager;

class QVAutoSaveEntry final : public kqrefcounted<IQVAutoSaveView> {
public:
    explicit QVAutoSaveEntry(QVAutoSaveManager* manager) : mpManager(manager) {}

    void* AsInterface(uint32) override { return nullptr; }

    const KQPixmap* GetImage() const override { return mInfoSummary.mpImage; }

    float GetImagePAR() const override {
        const float par = mInfoSummary.mPixelAspect;
        return par >= 0.1f && par <= 10.0f ? par : 1.0f;
    }

    KQRect<float> GetImageBeamRect() const override { return mInfoSummary.mImageBeamRect; }
    KQDate GetTimestamp() const override { return mTimestamp; }
    double GetRealTimeSeconds() const override { return mRealTimeSeconds; }
    double GetSimulatedTimeSeconds() const override { return mSimulatedTimeSeconds; }
    uint32 GetColdStartId() const override { return mColdStartId; }
    void ApplyState() override;

    void SetSaveData(IQVSerializable* snapshot, IQVSerializable* info) {
        mpSnapshot = snapshot;
        mpInfo = info;
    }

    QVAutoSaveManager* mpManager;  // not owned; null once the manager is gone
    KQDate mTimestamp;
    double mRealTimeSeconds = 0;
    double mSimulatedTimeSeconds = 0;
    uint32 mColdStartId = 0;
    bool mbRecent = false;
    kqrefptr<IQVSerializable> mpSnapshot;
    kqrefptr<IQVSerializable> mpInfo;
    QVAutoSaveInfoSummary mInfoSummary;  // read from mpInfo; its image lives in mpInfo
};

class QVAutoSaveManager final : public kqrefcounted<IQVAutoSaveManager> {
public:
    explicit QVAutoSaveManager(IQVAutoSaveHost& host);
    ~QVAutoSaveManager() override;

    double GetCurrentRunTimeSeconds() const override { return mHost.SimulatedSecondsSinceColdReset(); }
    uint32 GetCurrentColdStartId() const override { return mHost.GetColdStartId(); }
    bool GetRewindEnabled() const override { return mbRewindEnabled; }
    void SetRewindEnabled(bool enabled) override;
    void Rewind() override;
    void GetRewindStates(kqvector<kqrefptr<IQVAutoSaveView>>& states) override;

    void ApplyState(QVAutoSaveEntry& point);

private:
    static constexpr uint32 kRecentLimit = 5;
    static constexpr uint32 kLevels = 20;
    static constexpr uint8 kCounterStep = 1;
    static constexpr uint8 kCounterModulus = 3;
    static constexpr uint64 kMinSaveInterval = KQDate::kTicksPerSecond;

    void OnVBLANK();
    void OnReset();
    uint32 OnNMIExecuted();
    void DoSave();
    // 1 + the point's index in the list, or 0 when it is not there.
    size_t FindPoint(const QVAutoSaveEntry& point) const;
    void DropPoint(size_t index);
    void DropAllPoints();
    void ArmNMIStepCondition();

    IQVAutoSaveHost& mHost;
    kqvector<kqrefptr<QVAutoSaveEntry>> mPoints;  // oldest first
    uint8 mLevelCounters[kLevels] = {};
    bool mbSavePending = false;
    bool mbRewindEnabled = false;
    KQDate mLastSaveTime;
    uint32 mLastSaveFrame = 0;
    uint32 mRecentCount = 0;
    uint32 mEventIds[3] = {};
};

void QVAutoSaveEntry::ApplyState() {
    if (mpManager)
        mpManager->ApplyState(*this);
}

QVAutoSaveManager::QVAutoSaveManager(IQVAutoSaveHost& host) : mHost(host) {
    mEventIds[0] = mHost.AddEventCallback(IQVAutoSaveHost::kEventVBLANK, [this] { OnVBLANK(); });
    mEventIds[1] = mHost.AddEventCallback(IQVAutoSaveHost::kEventColdReset, [this] { OnReset(); });
    mEventIds[2] = mHost.AddEventCallback(IQVAutoSaveHost::kEventWarmReset, [this] { OnReset(); });
}

QVAutoSaveManager::~QVAutoSaveManager() {
    for (uint32 id : mEventIds)
        mHost.RemoveEventCallback(id);
    mHost.DetachNMIStepCondition();

    // Views held elsewhere outlive the manager; they must not call back into it.
    for (const kqrefptr<QVAutoSaveEntry>& point : mPoints)
        point->mpManager = nullptr;
}

void QVAutoSaveManager::SetRewindEnabled(bool enabled) {
    if (mbRewindEnabled == enabled)
        return;
    mbRewindEnabled = enabled;
    if (!enabled) {
        DropAllPoints();
        mHost.DetachNMIStepCondition();
        mbSavePending = false;
    }
}

void QVAutoSaveManager::Rewind() {
    const size_t n = mPoints.size();
    if (!n)
        return;

    QVAutoSaveEntry* target = mPoints[n - 1];
    if (n >= 2 && mHost.RealSecondsSinceColdReset() - target->mRealTimeSeconds < 0.5)
        target = mPoints[n - 2];

    ApplyState(*target);
}

void QVAutoSaveManager::GetRewindStates(kqvector<kqrefptr<IQVAutoSaveView>>& states) {
    for (const kqrefptr<QVAutoSaveEntry>& point : mPoints)
        states.push_back(kqrefptr<IQVAutoSaveView>(point.get()));
}

size_t QVAutoSaveManager::FindPoint(const QVAutoSaveEntry& point) const {
    size_t index = mPoints.size();
    while (index && mPoints[index - 1] != &point)
        --index;
    return index;
}

void QVAutoSaveManager::ApplyState(QVAutoSaveEntry& point) {
    if (!FindPoint(point))
        return;

    // Restore first: a snapshot that fails to apply leaves every point in place, so the user
    // can still pick another one. The point is held in case the host changes the list.
    const kqrefptr<QVAutoSaveEntry> hold(&point);
    mHost.ApplySnapshot(*point.mpSnapshot);

    const size_t index = FindPoint(point);
    while (index && mPoints.size() > index)
        DropPoint(mPoints.size() - 1);

    mLastSaveTime = mHost.GetHostDate();
    mLastSaveFrame = mHost.GetFrameCounter();
}

void QVAutoSaveManager::OnVBLANK() {
    if (!mbRewindEnabled)
        return;

    if (!mbSavePending) {
        const uint64 now = mHost.GetHostDate().mTicks;
        const uint64 last = mLastSaveTime.mTicks;
        const uint64 elapsed = now >= last ? now - last : last - now;

        // NTSC and PAL-60 run about 60 frames a second, the others about 50.
        const uint32 standard = mHost.GetVideoStandard();
        const uint32 minFrames = standard == 0 || standard == 3 ? 59 : 49;

        if (elapsed < kMinSaveInterval || mHost.GetFrameCounter() - mLastSaveFrame < minFrames) {
            mHost.DetachNMIStepCondition();
            return;
        }
        mbSavePending = true;
    }

    // Without the vertical-blank NMI the machine is at a frame boundary now; with it, wait for
    // the handler's first instruction so that the restored machine resumes inside the handler
    // as the real one did.
    if (!(mHost.GetNMIEnable() & 0x40))
        DoSave();
    else
        ArmNMIStepCondition();
}

void QVAutoSaveManager::OnReset() {
    mLastSaveFrame = mHost.GetFrameCounter();
}

uint32 QVAutoSaveManager::OnNMIExecuted() {
    mHost.DetachNMIStepCondition();

    // An NMI that is not the vertical blank's leaves the save pending for the next frame.
    if (mbSavePending && mHost.GetScanLine() == 248)
        DoSave();
    return 0;
}

void QVAutoSaveManager::ArmNMIStepCondition() {
    mHost.DetachNMIStepCondition();
    mHost.AttachNMIStepCondition([this]() -> uint32 { return OnNMIExecuted(); });
}

void QVAutoSaveManager::DoSave() {
    mbSavePending = false;
    if (mHost.IsSnapshotBlocked())
        return;

    mLastSaveTime = mHost.GetHostDate();
    mLastSaveFrame = mHost.GetFrameCounter();

    // The snapshot is taken before thinning so that a failure leaves the list as it was.
    kqrefptr<QVAutoSaveEntry> point(new QVAutoSaveEntry(this));
    {
        IQVSerializable* snapshot = nullptr;
        IQVSerializable* info = nullptr;
        mHost.CreateSnapshot(&snapshot, &info);
        point->SetSaveData(snapshot, info);
        if (snapshot)
            snapshot->Release();
        if (info)
            info->Release();
    }
    if (point->mpInfo)
        mHost.DescribeSnapshotInfo(*point->mpInfo, point->mInfoSummary);

    point->mbRecent = true;
    point->mTimestamp = mLastSaveTime;
    point->mSimulatedTimeSeconds = point->mInfoSummary.mRunTimeSeconds;
    point->mColdStartId = point->mInfoSummary.mColdStartId;
    point->mRealTimeSeconds = mHost.RealSecondsSinceColdReset();

    if (mRecentCount < kRecentLimit) {
        ++mRecentCount;
    } else {
        // Level counters count saves in base 3 from the last one up; the carry out of a
        // counter names the point to drop, so older points survive ever fewer saves.
        uint32 k = 0;
        for (uint32 i = kLevels; i-- > 0;) {
            mLevelCounters[i] += kCounterStep;
            if (mLevelCounters[i] >= kCounterModulus) {
                mLevelCounters[i] = 0;
                k = i + 1;
                break;
            }
        }

        const sint32 n = (sint32)mPoints.size();
        const sint32 t = (sint32)(kRecentLimit + kLevels) - n;
        if (t >= 0 && (sint32)k > t)
            DropPoint((size_t)((sint32)k - t - 1));
        else if (n >= (sint32)(kRecentLimit + kLevels))
            DropPoint(0);

        if (mPoints.size() >= kRecentLimit)
            mPoints[mPoints.size() - kRecentLimit]->mbRecent = false;
    }

    mPoints.push_back(std::move(point));
}

void QVAutoSaveManager::DropPoint(size_t index) {
    QVAutoSaveEntry* point = mPoints[index];
    if (point->mbRecent) {
        point->mbRecent = false;
        --mRecentCount;
    }
    point->mpManager = nullptr;
    mPoints.erase(mPoints.begin() + index);
}

void QVAutoSaveManager::DropAllPoints() {
    for (const kqrefptr<QVAutoSaveEntry>& point : mPoints)
        point->mpManager = nullptr;
    mPoints.clear();
    mRecentCount = 0;
}

}  // namespace

kqrefptr<IQVAutoSaveManager> QVCreateAutoSaveManager(IQVAutoSaveHost& host) {
    return kqrefptr<IQVAutoSaveManager>(new QVAutoSaveManager(host));
}
