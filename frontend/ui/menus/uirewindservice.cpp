/*
 * Joins the rewind manager to the running simulator through one object that faces both ways.
 * Toward its users it is the manager and forwards each call to the real one; toward that manager
 * it is the host, answering from the simulator and carrying out snapshots, event callbacks and the
 * NMI step condition. The simulator's CPU must still exist when the service is destroyed, because
 * the destructor detaches the condition from it.
 */
#include <frontend/ui/menus/uirewindservice.h>

#include <base/date.h>
#include <core/devicesnapshot.h>
#include <core/rewind.h>
#include <core/savestateinfo.h>
#include <cpu/cpu.h>
#include <cpu/cpudebug.h>
#include <machine/simeventmanager.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

#include <utility>

namespace uirewindservice {

class RewindService final : public IQVSimulatorService, public IQVAutoSaveManager, private IQVAutoSaveHost {
public:
    // The manager is created in the body, once the other members exist, because it receives this
    // object as its host.
    explicit RewindService(QVSimulator& sim) : mSim(sim) { mpManager = QVCreateAutoSaveManager(*this); }
    // The explicit reset matters: members are destroyed in reverse order, so mNMICondition and
    // mNMIFunction would otherwise be gone before the manager makes its last host calls.
    ~RewindService() override {
        // The manager unregisters from the host as it goes.
        mpManager.reset();
        DetachNMIStepCondition();
    }

    // The simulator owns the service; references taken through the manager do not extend it.
    int AddRef() override { return 2; }
    // The counts are fixed, so a release does not delete the object.
    int Release() override { return 1; }

    double GetCurrentRunTimeSeconds() const override { return mpManager->GetCurrentRunTimeSeconds(); }
    uint32 GetCurrentColdStartId() const override { return mpManager->GetCurrentColdStartId(); }
    bool GetRewindEnabled() const override { return mpManager->GetRewindEnabled(); }
    void SetRewindEnabled(bool enabled) override { mpManager->SetRewindEnabled(enabled); }
    void Rewind() override { mpManager->Rewind(); }
    void GetRewindStates(kqvector<kqrefptr<IQVAutoSaveView>>& states) override { mpManager->GetRewindStates(states); }

private:
    uint32 GetFrameCounter() const override { return mSim.GetAntic().mFrame; }
    uint32 GetScanLine() const override { return mSim.GetAntic().mY; }
    uint8 GetNMIEnable() const override { return mSim.GetAntic().GetNMIEN(); }
    uint32 GetVideoStandard() const override { return (uint32)mSim.GetVideoStandard(); }
    KQDate GetHostDate() const override { return KQGetCurrentDate(); }
    double SimulatedSecondsSinceColdReset() const override { return mSim.SimulatedSecondsSinceColdReset(); }
    double RealSecondsSinceColdReset() const override { return mSim.RealSecondsSinceColdReset(); }
    // Asks the simulator directly, whereas GetCurrentColdStartId goes through the manager.
    uint32 GetColdStartId() const override { return mSim.GetColdStartId(); }
    bool IsSnapshotBlocked() const override { return mSim.GetSnapshotStatus().mbInProgress; }

    void CreateSnapshot(IQVSerializable** snapshot, IQVSerializable** info) override {
        mSim.CreateSnapshot(snapshot, info);
    }
    void DescribeSnapshotInfo(const IQVSerializable& info, QVAutoSaveInfoSummary& out) const override {
        const auto* summary = dynamic_cast<const QVSaveStateInfo*>(&info);
        // Info of another type leaves out as the caller set it.
        if (!summary)
            return;
        // Points into info without copying, so the image is valid only as long as info lives. A
        // thumbnail of zero width is reported as no image.
        out.mpImage = summary->mThumbnail.width > 0 ? &summary->mThumbnail : nullptr;
        out.mImageBeamRect = KQRect<float>(summary->mThumbnailX1, summary->mThumbnailY1, summary->mThumbnailX2,
                                           summary->mThumbnailY2);
        out.mPixelAspect = summary->mThumbnailPixelAspect;
        out.mRunTimeSeconds = summary->mRunTimeSeconds;
        out.mColdStartId = summary->mColdStartId;
    }
    void ApplySnapshot(const IQVSerializable& snapshot) override { mSim.ApplySnapshot(snapshot, nullptr); }

    uint32 AddEventCallback(uint32 event, const kqfunction<void()>& fn) override {
        return mSim.GetEventManager()->AddEventCallback((QVSimulatorEvent)event, fn);
    }
    void RemoveEventCallback(uint32 id) override { mSim.GetEventManager()->RemoveEventCallback(id); }

    void AttachNMIStepCondition(const kqfunction<uint32()>& fn) override {
        // Armed again for the next NMI when still attached.
        DetachNMIStepCondition();
        mNMIFunction = fn;
        mNMICondition.CreateNMI();
        // The lambda captures nothing and finds the service through mpUserData. A nonzero result
        // from the function stops the CPU's stepping, zero lets it go on.
        mNMICondition.mpCallback = [](QVCPUEmulator*, uint16, bool, void* self) -> uint8 {
            // A copy: the function may detach or attach the condition again.
            const kqfunction<uint32()> fn = static_cast<RewindService*>(self)->mNMIFunction;
            return fn() ? (uint8)kQVStepStop : (uint8)kQVStepContinue;
        };
        mNMICondition.mpUserData = this;
        mSim.GetCPU().AddStepCondition(mNMICondition);
    }
    // AttachNMIStepCondition and the destructor call this without checking whether the condition
    // is attached.
    void DetachNMIStepCondition() override { mSim.GetCPU().RemoveStepCondition(mNMICondition); }

    QVSimulator& mSim;
    kqrefptr<IQVAutoSaveManager> mpManager;
    QVCPUStepCondition mNMICondition;
    kqfunction<uint32()> mNMIFunction;
};

}  // namespace uirewindservice

IQVSimulatorService* QVUICreateRewindService(QVSimulator& sim) { return new uirewindservice::RewindService(sim); }
