// A Hayes-style modem on a serial port ("modem"): the modem engine as a serial endpoint, for
// the serial ports of the 850, the MIO and the other hosts of serial devices. The computer talks
// to it in AT commands; calls go out and come in over TCP. Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/deviceserial.h>
#include <machine/machinedevices.h>

class IQVAudioMixer;
class IQVDeviceIndicatorManager;
class QVModemEmulator;
class QVPropertySet;
class QVScheduler;

class QVDeviceModem final
    : public QVDeviceT<IQVDeviceScheduling, IQVDeviceIndicators, IQVDeviceAudioOutput, IQVDeviceSerial> {
public:
    QVDeviceModem();
    ~QVDeviceModem() override;

    int AddRef() override { return QVDevice::AddRef(); }
    int Release() override { return QVDevice::Release(); }
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;

    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void InitIndicators(void* indicatorManager) override;
    void InitAudioOutput(IQVAudioMixer* mixer) override { mpAudioMixer = mixer; }

    void SetOnStatusChange(const kqfunction<void(const QVDeviceSerialStatus&)>& fn) override;
    void SetTerminalState(const QVDeviceSerialTerminalState& state) override;
    QVDeviceSerialStatus GetStatus() override;
    void SetOnReadReady(kqfunction<void()> fn) override;
    bool Read(uint32 baudRate, uint8& c, bool& framingError) override;
    bool Read(uint32& baudRate, uint8& c) override;
    void Write(uint32 baudRate, uint8 c) override;
    void FlushBuffers() override;

    QVModemEmulator& GetModem() { return *mpModem; }

private:
    QVModemEmulator* mpModem;  // one reference
    QVScheduler* mpFastScheduler = nullptr;
    QVScheduler* mpSlowScheduler = nullptr;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    IQVAudioMixer* mpAudioMixer = nullptr;
};

bool QVCreateDeviceModem(const QVPropertySet& settings, IQVDevice** device);
