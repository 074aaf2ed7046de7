// The "supersalt" device: a factory test fixture on all four controller ports and the serial
// port. The direction outputs of the ports form an 8-bit bus ((port 1 AND port 3) low,
// (port 2 AND port 4) high) that comes back as direction inputs, paddle positions and
// triggers; the bus also selects serial loopback, a serial test pattern, a baud generator
// heard with the bi-directional serial clock as an audio signal, and the input channel of an
// analog-to-digital conversion whose result masks the bus while the command line is asserted.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <chips/audio/audiooutput.h>
#include <core/device.h>
#include <core/devicesio.h>
#include <core/scheduler.h>

class IQVAudioMixer;
class IQVDeviceControllerPort;
class QVLogChannel;

// "SUPERSALT": bus updates, conversions and line changes, off by default.
extern QVLogChannel g_QVLCSuperSALT;

class QVDeviceSuperSALT final : public QVDeviceT<IQVDeviceRawSIO>,
                                public IQVSchedulerCallback,
                                public IQVSyncAudioSource {
public:
    // Machine cycles by the bus's upper nibble: the pattern generator's byte period and the
    // baud generator's bit period.
    static const uint32 kBaudGeneratorCpbs[2][16];
    // The conversion result by input channel, before the per-machine adjustments.
    static const uint8 kBaseValues[16];

    QVDeviceSuperSALT();
    ~QVDeviceSuperSALT() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Init() override;
    void Shutdown() override;

    void OnCommandStateChanged(bool asserted) override;
    void OnMotorStateChanged(bool asserted) override;
    void OnBreakStateChanged(bool asserted) override;
    void OnReadyStateChanged(bool) override {}
    void OnBeginReceiveByte(uint8, bool, uint32) override;
    void OnReceiveByte(uint8 c, bool command, uint32 cyclesPerBit) override;
    void OnTruncateByte() override {}
    void OnSendReady() override {}
    void OnSerialBiClockChanged(uint32 period) override;

    void OnScheduledEvent(uint32 id) override;

    bool RequiresStereoMixingNow() const override { return false; }
    void WriteAudio(const QVSyncAudioMixInfo& mixInfo) override;

    uint8 GetADCValue() const { return mADCValue; }
    QVSyncAudioEdgeBuffer& GetEdgeBuffer() { return *mpEdgeBuffer; }
    // Audio edges up to machine cycle t.
    void FlushAudio(uint64 t);

private:
    uint8 ComputeDirBus() const;
    void UpdatePortInputs();
    void StartADC();
    void SetAudioInputEnabled(bool enabled);
    void SetAudioInputPeriodBclk(uint32 period);
    void SetAudioInputPeriodBaud(uint32 period);
    uint8 AudioLevel() const;
    uint64 Now() const;
    bool MotorAsserted() const;

    IQVDeviceControllerPort* mpPorts[4] = {};
    QVScheduler* mpScheduler = nullptr;
    QVEvent* mpGeneratorEvent = nullptr;
    IQVDeviceSIOManager* mpSIOManager = nullptr;
    IQVAudioMixer* mpAudioMixer = nullptr;
    const uint8* mpSystemInfo = nullptr;
    uint8 mADCValue = 0xFF;
    bool mbSerialLoopback = false;
    bool mbAudioInputEnabled = false;
    uint64 mAudioTime = 0;
    uint64 mNextClockEdge = 0;
    uint64 mNextBaudEdge = 0;
    uint32 mClockPeriod = 0;
    uint32 mBaudPeriod = 0;
    uint32 mClockPhase = 0;
    uint32 mBaudPhase = 0;
    uint8 mAudioLevel = 0;
    bool mbClockNotifyOn = false;
    kqrefptr<QVSyncAudioEdgeBuffer> mpEdgeBuffer;
};

bool QVCreateDeviceSuperSALT(const QVPropertySet& props, IQVDevice** device);
