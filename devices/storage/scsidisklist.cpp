/*
 * Keeps disks, their SCSI targets and the bus in step, with a disk's index in the vector serving
 * as its bus ID. Add builds and attaches a target, and Remove detaches it and closes the gap on
 * both sides.
 */
#include <devices/storage/scsidisklist.h>

#include <core/device.h>
#include <core/deviceblock.h>
#include <devices/drives/chips/scsi.h>
#include <devices/storage/scsidisk.h>

#include <algorithm>

void QVSCSIDiskList::Add(IQVDevice* device, QVSCSIBusEmulator& bus, IQVDeviceParent* parent, sint32 busId,
                         uint32 blockSize, IQVDeviceIndicatorManager* indicators) {
    if (!device || mDisks.size() >= kMaxDisks)
        return;
    auto* block = static_cast<IQVBlockDevice*>(device->AsInterface(IQVBlockDevice::kTypeID));
    if (!block)
        return;
    IQVSCSIDiskDevice* target = nullptr;
    QVCreateSCSIDiskDevice(block, &target);
    device->AddRef();
    mDisks.push_back({device, target, block});
    device->SetParent(parent, busId);
    // Block size and indicators are set before the target becomes reachable on the bus.
    target->SetBlockSize(blockSize);
    target->SetUIRenderer(indicators);
    bus.AttachDevice((uint32)mDisks.size() - 1, target);
}

void QVSCSIDiskList::Remove(IQVDevice* device, QVSCSIBusEmulator& bus) {
    auto* block = device ? static_cast<IQVBlockDevice*>(device->AsInterface(IQVBlockDevice::kTypeID)) : nullptr;
    const auto it = std::find_if(mDisks.begin(), mDisks.end(), [&](const Disk& d) { return d.mpBlockDevice == block; });
    if (!block || it == mDisks.end())
        return;
    const uint32 id = (uint32)(it - mDisks.begin());
    // Copied because erase invalidates the iterator, while the pointers are still needed below.
    Disk gone = *it;
    gone.mpDevice->SetParent(nullptr, 0);
    bus.DetachDevice(gone.mpTarget);
    gone.mpTarget->Release();
    mDisks.erase(it);
    // The detached slot is a hole that the swaps carry to the end. Removing ID 1 of 4 swaps 1 with
    // 2, then 2 with 3.
    for (uint32 i = id; i < mDisks.size(); ++i)
        bus.SwapDevices(i, i + 1);
    gone.mpDevice->Release();
}

void QVSCSIDiskList::Clear() {
    for (Disk& d : mDisks) {
        d.mpDevice->SetParent(nullptr, 0);
        d.mpTarget->Release();
        d.mpDevice->Release();
    }
    mDisks.clear();
}

void QVSCSIDiskList::SetBlockSize(uint32 bytes) {
    for (const Disk& d : mDisks)
        d.mpTarget->SetBlockSize(bytes);
}

// Appends to the vector without adding references.
void QVSCSIDiskList::GetDevices(kqfastvector<IQVDevice*>& devices) const {
    for (const Disk& d : mDisks)
        devices.push_back(d.mpDevice);
}
