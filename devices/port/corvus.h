// The "corvus" device: a Corvus-style hard disk controller on two controller ports (3 and 4,
// or 1 and 2 with "altports"). The computer moves the controller's bytes a nibble at a time:
// in the device's view of the port outputs bits 8-11 are the nibble, bits 12-14 a function
// and bit 15 a strobe whose falling edge runs the function of the value before it. The
// controller collects command bytes, runs sector reads and writes on the child block device
// ("Hard disk bus") and queues a reply, a status byte and data, that the computer reads back.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/deviceblock.h>
#include <core/devicecapabilities.h>
#include <devices/port/corvusemulator.h>
#include <machine/machinedevices.h>

class IQVDeviceIndicatorManager;
class IQVDevicePortManager;
class QVScheduler;

class QVDeviceCorvus final : public QVDeviceT<IQVDeviceScheduling, IQVDeviceIndicators> {
public:
    QVDeviceCorvus();
    ~QVDeviceCorvus() override;

    void* AsInterface(uint32 id) override;
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;

    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void InitIndicators(void* indicatorManager) override;

    QVCorvusEmulator& GetController() { return mController; }

private:
    static void OnPortOutputChanged(void* data, uint32 outputs);
    void OnStrobe(uint32 previous);
    void SetInputView(uint32 view);
    void AllocWatcher();

    QVScheduler* mpScheduler = nullptr;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    IQVDevicePortManager* mpPorts = nullptr;
    uint32 mInputId = 0;
    sint32 mOutputId = -1;
    uint32 mLastOutputs = 0;
    uint8 mShift = 0;
    uint8 mLatch = 0xFF;
    QVCorvusEmulator mController;
    QVDeviceParentSingleChild mDiskBus;
};

bool QVCreateDeviceCorvus(const QVPropertySet& props, IQVDevice** device);
