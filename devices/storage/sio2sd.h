// The SIO2SD, an SD card disk emulator on the serial bus, answered at command level on device
// $72 with fixed replies (blank records and zero bytes): no storage, no state between commands.
// Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicesio.h>
#include <machine/machinedevices.h>

class IQVDeviceIndicatorManager;

class QVSIO2SDEmulator final : public QVDeviceT<IQVDeviceIndicators, QVDeviceSIO> {
public:
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Shutdown() override;
    void ColdReset() override;

    void InitIndicators(void* indicatorManager) override;

    void InitSIO(IQVDeviceSIOManager* manager) override;
    QVSIOCommandReply OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) override;

private:
    void Begin();
    void Read(const uint8* data, uint32 len);
    void Complete();

    IQVDeviceSIOManager* mpManager = nullptr;
    kqrefptr<IQVDeviceSIOInterface> mpInterface;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    uint8 mHighSpeedIndex = 6;
    bool mbReplyHighSpeed = false;
    QVDeviceSIOCommand mCommand{};
};

bool QVCreateDeviceSIO2SD(const QVPropertySet& settings, IQVDevice** device);
