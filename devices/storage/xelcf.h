// The XEL-CF and XEL-CF3 CompactFlash adapters of XL/XE machines: an IDE register window at
// $D1E0-$D1E7 and a control register at $D1C0-$D1C7, always decoded, over two drives (device 0
// and device 1) that serve the hard disks on the adapter's bus. The XEL-CF3 adds a front-panel
// Swap button whose latch software reads. Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <devices/storage/idedrive.h>
#include <machine/machinedevices.h>

class IQVDeviceIndicatorManager;
class QVMemoryLayer;
class QVMemoryManager;
class QVScheduler;

inline constexpr uint32 kQVDeviceIID_ATA = QVDeviceInterfaceId("ata ");

// The object is the device and also its own bus: bus 0 is this same object, so a bus pointer must
// not be used after the device is gone.
class QVXELCFEmulator final : public QVDeviceT<IQVDeviceScheduling, IQVDeviceMemMap, IQVDeviceIndicators,
                                               IQVDeviceButtons, IQVDeviceParent>,
                              public QVDeviceBus {
public:
    static constexpr int kLayerPriority = 48;
    // A button number, not a mask: GetSupportedButtons shifts 1 by it, giving 0x10000, while
    // IsButtonDepressed compares against the number itself.
    static constexpr uint32 kSwapButton = 16;

    explicit QVXELCFEmulator(bool xelcf3);
    ~QVXELCFEmulator() override;

    void* AsInterface(uint32 id) override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;

    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void InitMemMap(QVMemoryManager* memory) override;
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;
    void InitIndicators(void* indicatorManager) override;

    // The plain adapter reports an empty mask, so only the XEL-CF3 offers a button.
    uint32 GetSupportedButtons() const override { return mbXELCF3 ? 1u << kSwapButton : 0; }
    // Reports the hold, not the latch; a number other than 16 reads as up.
    bool IsButtonDepressed(uint32 button) const override { return button == kSwapButton && mbSwapHeld; }
    void ActivateButton(uint32 button, bool down) override;

    IQVDeviceBus* GetDeviceBusById(sint32 id) override { return id == 0 ? this : nullptr; }
    // Index 0 gives id 0, the one id GetDeviceBusById accepts; later indexes give -1, for which it
    // returns null.
    sint32 GetDeviceBusIdByIndex(uint32 index) override { return index == 0 ? 0 : -1; }

    const wchar_t* GetBusName() const override { return L"IDE/CompactFlash Bus"; }
    const char* GetBusTag() const override { return "idebus"; }
    // Index 0 yields the one accepted type and later indexes yield null, which ends a walk over
    // the types.
    const char* GetSupportedType(uint32 index) const override { return index ? nullptr : "harddisk"; }
    void GetChildDevices(kqfastvector<IQVDevice*>& devices) override;
    void AddChildDevice(IQVDevice* device) override;
    void RemoveChildDevice(IQVDevice* device) override;

    // The mask keeps the index inside the array: 2 gives drive 0 and 3 gives drive 1, so an index
    // out of range aliases a drive instead of reading past the end.
    QVIDEEmulator& GetDrive(int index) { return mDrives[index & 1]; }
    bool IsSwapLatched() const { return mbSwapLatch; }

private:
    sint32 OnRead(uint32 address);
    sint32 OnDebugRead(uint32 address);
    bool OnWrite(uint32 address, uint8 value);
    QVIDEEmulator* SelectedDrive();
    void ResetDrives();

    bool mbXELCF3;
    bool mbDevice1Selected = false;
    bool mbSwapLatch = false;
    // Kept apart from the latch: IsButtonDepressed reads this one, IsSwapLatched the other.
    bool mbSwapHeld = false;
    IQVDevice* mpSlots[2] = {};  // one reference each
    QVIDEEmulator mDrives[2];
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    QVMemoryManager* mpMemory = nullptr;
    QVScheduler* mpScheduler = nullptr;
    QVMemoryLayer* mpLayer = nullptr;
};

bool QVCreateDeviceXELCF(const QVPropertySet& settings, IQVDevice** device);
bool QVCreateDeviceXELCF3(const QVPropertySet& settings, IQVDevice** device);
