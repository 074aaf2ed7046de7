// The parallel bus of the XL machines: up to eight devices, each selected by one bit of the
// shared select register at $D1FF (writes), whose interrupts merge into the shared status
// register at the same address (reads) and into one IRQ line of the machine. The selected
// device may overlay its ROM on the math pack area.
#pragma once

#include <base/types.h>
#include <base/vector.h>
#include <cpu/cpuhookmanager.h>

class QVMemoryManager;
class QVMemoryLayer;
class QVIRQController;

struct QVPBIDeviceInfo {
    uint8 mDeviceId;  // select bit mask; the highest set bit is the one used
    bool mbHasIrq;
};

// A device on the parallel bus.
class IQVPBIDevice {
public:
    virtual void GetPBIDeviceInfo(QVPBIDeviceInfo& info) const = 0;
    virtual void SelectPBIDevice(bool enable) = 0;
    virtual bool IsPBIOverlayActive() const = 0;
    // Passes the status byte on, with the device's interrupt bit merged in.
    virtual uint8 ReadPBIStatus(uint8 busValue, bool debugOnly) = 0;

protected:
    ~IQVPBIDevice() = default;
};

// What devices see of the manager.
class IQVDevicePBIManager {
public:
    virtual void AddDevice(IQVPBIDevice* dev) = 0;
    virtual void RemoveDevice(IQVPBIDevice* dev) = 0;
    // A device drops its own selection (clearing the select register) when it is selected.
    virtual void DeselectSelf(IQVPBIDevice* dev) = 0;
    // The devices' interrupt bits as they appear in the status register.
    virtual void AssertIRQ(uint8 bits) = 0;
    virtual void NegateIRQ(uint8 bits) = 0;

protected:
    ~IQVDevicePBIManager() = default;
};

class QVPBIManager final : public IQVDevicePBIManager, public IQVPBIROMOverlay {
public:
    QVPBIManager() = default;
    ~QVPBIManager();

    QVPBIManager(const QVPBIManager&) = delete;
    QVPBIManager& operator=(const QVPBIManager&) = delete;

    void Init(QVMemoryManager* memoryManager, QVIRQController* irq);
    void Shutdown();

    void AddDevice(IQVPBIDevice* dev) override;
    void RemoveDevice(IQVPBIDevice* dev) override;
    void DeselectSelf(IQVPBIDevice* dev) override;

    // As a write of the value to $D1FF.
    void Select(uint8 value);
    uint8 GetSelectValue() const { return mSelectValue; }

    void AssertIRQ(uint8 bits) override;
    void NegateIRQ(uint8 bits) override;

    void ColdReset() { ClearSelection(); }
    void WarmReset() { ClearSelection(); }

    bool IsROMOverlayActive() const override;

    uint8 ReadStatus();
    uint8 DebugReadStatus() const;

private:
    sint32 OnControlRead(uint32 address);
    sint32 OnControlDebugRead(uint32 address) const;
    bool OnControlWrite(uint32 address, uint8 value);
    void ChangeSelection(IQVPBIDevice* dev);
    void ClearSelection();
    void RebuildSelList();

    QVMemoryManager* mpMemoryManager = nullptr;
    QVMemoryLayer* mpSelectLayer = nullptr;
    QVMemoryLayer* mpIRQLayer = nullptr;
    uint8 mSelectValue = 0;
    IQVPBIDevice* mpSelectedDevice = nullptr;
    IQVPBIDevice* mpSelectTable[8] = {};
    QVIRQController* mpIRQController = nullptr;
    uint8 mAssertedIRQs = 0;
    uint32 mIRQLine = 0;
    kqfastvector<IQVPBIDevice*> mDevices;
};
