// Rewind: a short history of in-memory snapshots of the running machine. About once a second
// of host time, at a vertical blank (and, when the program uses the vertical-blank NMI, at the
// first instruction of its handler, so a restored machine resumes at a clean frame boundary),
// the manager takes a point; older points are thinned so that at most 25 remain, spaced ever
// more widely. Rewind restores the newest point, or the one before it when pressed again
// within half a second.
//
// The manager reaches the machine only through IQVAutoSaveHost, which the simulator
// implements; it runs on the emulation thread only.
#pragma once

#include <base/date.h>
#include <base/function.h>
#include <base/rect.h>
#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>

struct KQPixmap;
class IQVSerializable;

// What a point shows of the summary record that comes with its snapshot.
struct QVAutoSaveInfoSummary {
    const KQPixmap* mpImage = nullptr;  // preview, owned by the summary record
    KQRect<float> mImageBeamRect;       // visible part of the preview
    float mPixelAspect = 1.0f;
    double mRunTimeSeconds = 0;  // simulated seconds since cold reset
    uint32 mColdStartId = 0;
};

// What the rewind manager needs of the machine.
class IQVAutoSaveHost {
public:
    // Simulator event numbers the manager listens to.
    static constexpr uint32 kEventColdReset = 15;
    static constexpr uint32 kEventWarmReset = 16;
    static constexpr uint32 kEventVBLANK = 24;

    // Video chip state, read without side effects: frame counter (one step per frame), current
    // scan line (248 at the vertical-blank NMI) and NMI-enable register (bit 6: vertical blank).
    virtual uint32 GetFrameCounter() const = 0;
    virtual uint32 GetScanLine() const = 0;
    virtual uint8 GetNMIEnable() const = 0;

    // 0 NTSC, 1 PAL, 2 SECAM, 3 PAL-60, 4 NTSC-50.
    virtual uint32 GetVideoStandard() const = 0;

    // Host wall-clock time now.
    virtual KQDate GetHostDate() const = 0;

    virtual double SimulatedSecondsSinceColdReset() const = 0;
    virtual double RealSecondsSinceColdReset() const = 0;
    virtual uint32 GetColdStartId() const = 0;

    // True while some component cannot be captured (the first flag of the snapshot status).
    virtual bool IsSnapshotBlocked() const = 0;

    // The whole machine and its summary record, each with one reference for the caller.
    virtual void CreateSnapshot(IQVSerializable** snapshot, IQVSerializable** info) = 0;
    // Reads a summary record made by CreateSnapshot; its image stays valid while it lives.
    virtual void DescribeSnapshotInfo(const IQVSerializable& info, QVAutoSaveInfoSummary& out) const = 0;
    // Restores the whole machine from a snapshot made by CreateSnapshot.
    virtual void ApplySnapshot(const IQVSerializable& snapshot) = 0;

    // Functions called when the simulator posts an event; the id removes them again.
    virtual uint32 AddEventCallback(uint32 event, const kqfunction<void()>& fn) = 0;
    virtual void RemoveEventCallback(uint32 id) = 0;

    // A step condition on the main CPU that waits for the CPU to take an NMI and then calls fn
    // at the first instruction boundary after it (fn returns 0: do not stop). Attaching an
    // attached condition arms it again for the next NMI; detaching a detached one does nothing.
    // Either may be called from inside fn.
    virtual void AttachNMIStepCondition(const kqfunction<uint32()>& fn) = 0;
    virtual void DetachNMIStepCondition() = 0;

protected:
    ~IQVAutoSaveHost() = default;
};

class IQVAutoSaveView : public IKQRefUnknown {
public:
    virtual const KQPixmap* GetImage() const = 0;
    // The pixel aspect of the preview when within 0.1 to 10, otherwise 1.
    virtual float GetImagePAR() const = 0;
    virtual KQRect<float> GetImageBeamRect() const = 0;
    virtual KQDate GetTimestamp() const = 0;
    // Host seconds since the last cold reset when the point was taken.
    virtual double GetRealTimeSeconds() const = 0;
    virtual double GetSimulatedTimeSeconds() const = 0;
    virtual uint32 GetColdStartId() const = 0;
    // Restores the machine to this point and drops every newer point; nothing when the point
    // is no longer in its manager's list.
    virtual void ApplyState() = 0;

protected:
    virtual ~IQVAutoSaveView() = default;
};

class IQVAutoSaveManager : public IKQRefCount {
public:
    virtual double GetCurrentRunTimeSeconds() const = 0;
    virtual uint32 GetCurrentColdStartId() const = 0;
    virtual bool GetRewindEnabled() const = 0;
    // Switching off drops every point.
    virtual void SetRewindEnabled(bool enabled) = 0;
    virtual void Rewind() = 0;
    // Appends every point, oldest first.
    virtual void GetRewindStates(kqvector<kqrefptr<IQVAutoSaveView>>& states) = 0;

protected:
    virtual ~IQVAutoSaveManager() = default;
};

// Registers with the host's events at once; the host must outlive the manager.
kqrefptr<IQVAutoSaveManager> QVCreateAutoSaveManager(IQVAutoSaveHost& host);
