// The SDrive, an SD card disk emulator on the serial bus, answered at command level: its raw
// sector commands on device ids $71-$74 read and write 512-byte sectors of a hard-disk child on
// its "SD Card Bus", at the standard rate or at its own high speed. Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicesio.h>
#include <machine/machinedevices.h>

class IQVBlockDevice;
class IQVDeviceIndicatorManager;

class QVSDriveEmulator final : public QVDeviceT<IQVDeviceIndicators, QVDeviceSIO> {
public:
    QVSDriveEmulator();
    ~QVSDriveEmulator() override;

    void* AsInterface(uint32 id) override;
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;

    void InitIndicators(void* indicatorManager) override;

    void InitSIO(IQVDeviceSIOManager* manager) override;
    QVSIOCommandReply OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) override;
    void OnSerialReceiveComplete(uint32 id, const void* data, uint32 len, bool checksumOK) override;
    void OnSerialFence(uint32 id) override;

    uint32 GetCurrentSector() const { return mSector; }
    bool IsHighSpeedActive() const { return mbHighSpeedActive; }

private:
    void SetRate();
    // Reads into the buffer, or writes data, at the current sector; then Complete or Error.
    void Transfer(bool write, const uint8* data);
    void OnAttach();

    IQVDeviceSIOManager* mpManager = nullptr;
    kqrefptr<IQVDeviceSIOInterface> mpInterface;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    QVDeviceParentSingleChild mParent;
    IQVBlockDevice* mpCard = nullptr;  // one reference
    uint32 mSector = 0;
    uint32 mWindowMin = 0;
    uint32 mWindowMax = 0;
    uint8 mHighSpeedIndex = 40;
    bool mbHighSpeedEnabled = false;
    bool mbHighSpeedActive = false;
    uint8 mBuffer[512] = {};
};

bool QVCreateDeviceSDrive(const QVPropertySet& settings, IQVDevice** device);
