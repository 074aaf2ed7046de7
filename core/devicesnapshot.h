// Save-state capability of a device: a device that keeps state a save state must restore
// answers kTypeID with this interface. The device manager gathers the records of all devices
// into a tree of save-state nodes and hands each record back on loading.
// Emulation thread only.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <core/deviceids.h>

class IQVObjectState;

// Passed by the device manager to every device's SaveState and LoadState; the manager makes
// a fresh one for each save or load, with the flag false.
struct QVSnapshotContext {
    bool mbFlag = false;
};

// What prevents an exact snapshot right now; devices set the flags that apply to them and
// never clear them.
struct QVSnapshotStatus {
    bool mbInProgress = false;  // a device operation is under way and cannot be captured
    bool mbInaccurate = false;  // the snapshot would not restore the exact state
};

class IQVDeviceSnapshot {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_Snapshot;

    virtual void GetSnapshotStatus(QVSnapshotStatus& status) const = 0;
    // A null state asks the device to return to its power-on state. A record of another type
    // throws QVSerializationCastException.
    virtual void LoadState(const IQVObjectState* state, QVSnapshotContext& context) = 0;
    // A new record, or null when there is nothing to save.
    virtual kqrefptr<IQVObjectState> SaveState(QVSnapshotContext& context) const = 0;

protected:
    ~IQVDeviceSnapshot() = default;
};
