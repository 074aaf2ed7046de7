// The!Pill: a switch that write-protects $8000-$BFFF, so that a program loaded into RAM there
// behaves like a cartridge ROM. It sits on the cartridge port and protects only the windows
// the devices above it let through.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <machine/machinedevices.h>

class QVMemoryLayer;
class QVMemoryManager;

class QVDeviceThePill final : public QVDeviceT<IQVDeviceButtons, IQVDeviceCartridge> {
public:
    static constexpr uint32 kButtonSwitch = 3;
    static constexpr int kLayerPriority = 24;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;

    uint32 GetSupportedButtons() const override { return 1u << kButtonSwitch; }
    bool IsButtonDepressed(uint32 button) const override { return button == kButtonSwitch && mbSwitch; }
    void ActivateButton(uint32 button, bool down) override;

    void InitCartridge(IQVDeviceCartridgePort* port) override { mpPort = port; }
    bool IsLeftCartActive() const override { return mbSwitch; }
    void SetCartEnables(bool leftEnable, bool rightEnable, bool cctlEnable) override;
    void UpdateCartSense(bool) override {}

private:
    static bool DropWrite(void*, uint32, uint8) { return false; }

    QVMemoryManager* mpMemory = nullptr;
    QVMemoryLayer* mpLayer = nullptr;
    IQVDeviceCartridgePort* mpPort = nullptr;
    bool mbSwitch = false;
    uint32 mPortSlot = 0;  // 0: not on the port
};

bool QVCreateDeviceThePill(const QVPropertySet& settings, IQVDevice** device);
