// The hard disks of a SCSI host adapter (the MIO, the Black Box): each disk device with the SCSI
// target made over its block device, attached to the adapter's bus at the ID of its position in
// the list. Removing one moves the disks behind it down one ID, so that the IDs stay contiguous.
#pragma once

#include <base/types.h>
#include <base/vector.h>

#include <vector>

class IQVBlockDevice;
class IQVDevice;
class IQVDeviceIndicatorManager;
class IQVDeviceParent;
class IQVSCSIDiskDevice;
class QVSCSIBusEmulator;

class QVSCSIDiskList {
public:
    static constexpr uint32 kMaxDisks = 8;

    QVSCSIDiskList() = default;
    ~QVSCSIDiskList() { Clear(); }
    QVSCSIDiskList(const QVSCSIDiskList&) = delete;
    QVSCSIDiskList& operator=(const QVSCSIDiskList&) = delete;

    // Takes a block device (a reference is held) as the next ID, its parent the adapter's bus
    // busId; anything else, or a ninth disk, is ignored.
    void Add(IQVDevice* device, QVSCSIBusEmulator& bus, IQVDeviceParent* parent, sint32 busId, uint32 blockSize,
             IQVDeviceIndicatorManager* indicators);
    void Remove(IQVDevice* device, QVSCSIBusEmulator& bus);
    // Lets go of every disk (their parents cleared); the bus is the owner's to shut down first.
    void Clear();

    void SetBlockSize(uint32 bytes);
    void GetDevices(kqfastvector<IQVDevice*>& devices) const;
    uint32 GetCount() const { return (uint32)mDisks.size(); }
    IQVDevice* GetDevice(uint32 id) const { return id < mDisks.size() ? mDisks[id].mpDevice : nullptr; }
    IQVSCSIDiskDevice* GetTarget(uint32 id) const { return id < mDisks.size() ? mDisks[id].mpTarget : nullptr; }

private:
    struct Disk {
        IQVDevice* mpDevice;          // holds one reference
        IQVSCSIDiskDevice* mpTarget;  // holds one reference
        IQVBlockDevice* mpBlockDevice;
    };
    std::vector<Disk> mDisks;
};
