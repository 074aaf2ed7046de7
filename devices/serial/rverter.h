// The R-Verter ("rverter") and the SIO serial adapter ("sioserial"): plain adapters between the
// computer's serial bus and one RS-232 peripheral. The computer's own R: handler drives POKEY;
// each byte the computer sends goes to the peripheral at POKEY's rate, each byte from the
// peripheral goes back to POKEY at the peripheral's rate. The R-Verter's motor line drives RTS
// and gates the data to the computer, and its PROCEED and INTERRUPT lines carry carrier detect
// and data-set-ready; the SIO serial adapter passes data always and drives no line.
//
// The adapter watches the bus as a raw SIO device, registered by pointer; it does not answer
// the raw SIO id, which serial-port buses take as the serial endpoint interface.
#pragma once

#include <core/device.h>
#include <core/deviceserial.h>
#include <core/devicesio.h>
#include <core/scheduler.h>

class QVDeviceRVerter final : public QVDeviceT<QVDeviceSIO>, public IQVDeviceRawSIO, public IQVSchedulerCallback {
public:
    explicit QVDeviceRVerter(bool sioSerialAdapter);
    ~QVDeviceRVerter() override;

    void* AsInterface(uint32 id) override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;

    void InitSIO(IQVDeviceSIOManager* manager) override;

    void OnCommandStateChanged(bool) override {}
    void OnMotorStateChanged(bool asserted) override;
    void OnBreakStateChanged(bool) override {}
    void OnReadyStateChanged(bool) override {}
    void OnBeginReceiveByte(uint8, bool, uint32) override {}
    void OnReceiveByte(uint8 c, bool command, uint32 cyclesPerBit) override;
    void OnTruncateByte() override {}
    void OnSendReady() override {}
    void OnSerialBiClockChanged(uint32) override {}

    void OnScheduledEvent(uint32 id) override;

    void SetSerialDevice(IQVDeviceSerial* device);
    bool IsReceiveEnabled() const { return mbReceiveEnabled; }

private:
    void UpdateClock();
    void ScheduleRead();
    void PollDevice();
    void OnStatusChange(const QVDeviceSerialStatus& status);

    QVScheduler* mpScheduler = nullptr;
    IQVDeviceSIOManager* mpSIOManager = nullptr;
    QVEvent* mpPollEvent = nullptr;
    bool mbSIOSerialAdapter;
    bool mbReceiveEnabled = false;
    uint32 mCharacterPeriod = 0;
    uint32 mCyclesPerSecond = 1789773;
    uint32 mCyclesPerSecondX10 = 17897725;
    IQVDeviceSerial* mpDevice = nullptr;  // holds one reference
    QVDeviceSerialTerminalState mTerminalState;
    QVDeviceParentSingleChild mSerialPort;
};

// The R-Verter and the SIO serial adapter, each with one reference.
bool QVCreateDeviceRVerter(const QVPropertySet& props, IQVDevice** device);
bool QVCreateDeviceSIOSerialAdapter(const QVPropertySet& props, IQVDevice** device);
