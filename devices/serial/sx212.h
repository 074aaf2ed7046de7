// The "sx212" device: the SX212 modem on the serial bus, exchanging bytes with POKEY directly
// at 300 or 1200 baud and signalling carrier and speed on the bus's PROCEED and INTERRUPT lines.
// At emulation level None it offers a host-side R: instead, so terminal programs work without
// a handler; at level Full software on the computer drives POKEY itself. The dialling, the
// command set and the network link are the modem engine's, in SX212 mode.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicecio.h>
#include <core/devicesio.h>
#include <core/scheduler.h>
#include <machine/machinedevices.h>

class IQVAsyncDispatcher;
class IQVDeviceIndicatorManager;
class QVModemEmulator;
struct QVDeviceSerialStatus;

// The line state, translation settings and byte rings of the modem's one channel. Entries carry
// the byte in bits 0-7 and, in bit 8, that it goes or came at 1200 baud.
class QVRS232ChannelSX212 final : public IQVSchedulerCallback {
public:
    static constexpr uint32 kPacing300 = 59659;  // machine cycles per byte
    static constexpr uint32 kPacing1200 = 14915;
    static constexpr uint32 kBitTime300 = 5966;  // machine cycles per bit toward POKEY
    static constexpr uint32 kBitTime1200 = 1491;
    static constexpr int kReceiveSize = 256;
    static constexpr int kTransmitSize = 32;

    QVRS232ChannelSX212();
    ~QVRS232ChannelSX212();

    void Init(QVScheduler* fast, QVScheduler* slow, IQVDeviceIndicatorManager* indicators, IQVDeviceCIOManager* cio,
              IQVDeviceSIOManager* sio, IQVDeviceRawSIO* raw, IQVAudioMixer* mixer, IQVAsyncDispatcher* dispatcher);
    void Shutdown();
    void ColdReset();

    void SetCIOManager(IQVDeviceCIOManager* cio) { mpCIOManager = cio; }
    void SetSIOManager(IQVDeviceSIOManager* sio) { mpSIOManager = sio; }
    // Level Full: received bytes go to POKEY while R: is closed; at level None they wait.
    void SetRawConnected(bool connected) { mbRawConnected = connected; }

    sint32 Open(uint8 aux1, uint8 aux2);
    sint32 Close();
    void GetSettings(QVPropertySet& props);
    void SetSettings(const QVPropertySet& props);
    sint32 HangUp(uint8 control);
    void SetTranslation(uint8 config, uint8 replacement);
    void SetSpeed(bool highSpeed) { mbHighSpeed = highSpeed; }
    void SetConcurrentMode() { mbConcurrentMode = true; }
    void GetStatus(uint8 status[4]);
    sint32 GetByte(uint8& c);
    sint32 PutByte(uint8 c);
    void PollDevice();
    void ReceiveByte(uint32 rate, uint8 c);
    bool EnqueueReceivedByte(uint8 c, bool highSpeed);
    void OnControlStateChanged(const QVDeviceSerialStatus& status);
    void OnScheduledEvent(uint32 id) override;

    bool IsOpen() const { return mbOpen; }
    bool IsConcurrent() const { return mbConcurrentMode; }
    bool IsHighSpeed() const { return mbHighSpeed; }
    bool GetSpeedLine() const { return mbSpeedLine; }
    int GetReceiveCount() const { return mRecvCount; }
    int GetTransmitCount() const { return mXmitCount; }
    // The i-th queued entry, oldest first.
    uint16 GetTransmitEntry(int i) const { return mXmitBuffer[(mXmitReadIndex + i) % kTransmitSize]; }
    QVModemEmulator* GetModem() const { return mpModem; }

private:
    void QueueTransmit(uint16 entry);

    QVScheduler* mpScheduler = nullptr;
    QVEvent* mpPacingEvent = nullptr;
    QVModemEmulator* mpModem = nullptr;  // one reference
    IQVDeviceCIOManager* mpCIOManager = nullptr;
    IQVDeviceSIOManager* mpSIOManager = nullptr;
    IQVDeviceRawSIO* mpRawDevice = nullptr;
    bool mbRawConnected = false;
    bool mbAppendLF = false;
    bool mbTranslationEnabled = true;
    bool mbHeavyTranslation = false;
    bool mbLFPending = false;
    bool mbOpen = false;
    bool mbConcurrentMode = false;
    bool mbHighSpeed = false;
    uint8 mReplacementChar = 0;
    bool mbSpeedLine = true;
    bool mbCarrier = false;
    uint8 mErrorByte = 0;
    uint8 mLineStatus = 0;
    uint32 mOutputParity = 0;
    int mRecvReadIndex = 0;
    int mRecvWriteIndex = 0;
    int mRecvCount = 0;
    int mXmitReadIndex = 0;
    int mXmitWriteIndex = 0;
    int mXmitCount = 0;
    bool mbUnthrottled = false;
    uint16 mRecvBuffer[kReceiveSize] = {};
    uint16 mXmitBuffer[kTransmitSize] = {};
};

// IQVDeviceRawSIO is not listed in QVDeviceT: its id is also the serial-port endpoint's, which
// serial buses look for, so the device registers the raw interface with the SIO manager by
// pointer instead of answering it.
class QVDeviceSX212 final : public QVDeviceT<IQVDeviceScheduling, IQVDeviceIndicators, IQVDeviceAudioOutput,
                                             IQVDeviceCIO, QVDeviceSIO>,
                            public IQVDeviceRawSIO {
public:
    enum : uint32 { kLevelNone = 0, kLevelFull = 2 };

    QVDeviceSX212();
    ~QVDeviceSX212() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;

    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void InitIndicators(void* indicatorManager) override;
    void InitAudioOutput(IQVAudioMixer* mixer) override { mpAudioMixer = mixer; }

    void InitCIO(IQVDeviceCIOManager* manager) override;
    void GetCIODevices(IQVDeviceCIODeviceList& list) const override;
    sint32 OnCIOOpen(int iocb, uint8 unit, uint8 aux1, uint8 aux2, const uint8* name) override;
    sint32 OnCIOClose(int iocb, uint8 unit) override;
    sint32 OnCIOGetBytes(int iocb, uint8 unit, void* buf, uint32 len, uint32& actual) override;
    sint32 OnCIOPutBytes(int iocb, uint8 unit, const void* buf, uint32 len, uint32& actual) override;
    sint32 OnCIOGetStatus(int iocb, uint8 unit, uint8 status[4]) override;
    sint32 OnCIOSpecial(int iocb, uint8 unit, uint8 command, uint16 bufferAddress, uint16 bufferLength,
                        uint8 aux[6]) override;
    void OnCIOAbortAsync() override {}

    void InitSIO(IQVDeviceSIOManager* manager) override;

    void OnCommandStateChanged(bool) override {}
    void OnMotorStateChanged(bool asserted) override { mbMotorAsserted = asserted; }
    void OnBreakStateChanged(bool) override {}
    void OnReadyStateChanged(bool) override {}
    void OnBeginReceiveByte(uint8, bool, uint32) override {}
    void OnReceiveByte(uint8 c, bool command, uint32 cyclesPerBit) override;
    void OnTruncateByte() override {}
    void OnSendReady() override {}
    void OnSerialBiClockChanged(uint32) override {}

    uint32 GetEmulationLevel() const { return mEmulationLevel; }
    QVRS232ChannelSX212& GetChannel() { return *mpChannel; }

private:
    void SetLevel(uint32 level);

    QVScheduler* mpFastScheduler = nullptr;
    QVScheduler* mpSlowScheduler = nullptr;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    IQVDeviceCIOManager* mpCIOManager = nullptr;
    IQVDeviceSIOManager* mpSIOManager = nullptr;
    IQVAudioMixer* mpAudioMixer = nullptr;
    QVRS232ChannelSX212* mpChannel = nullptr;  // owned
    uint32 mEmulationLevel = kLevelNone;
    bool mbMotorAsserted = false;
};

bool QVCreateDeviceSX212(const QVPropertySet& props, IQVDevice** device);

// Binds "sx212" and "modem" (the modem engine as a serial endpoint, devices/serial/modemdevice.h).
void QVBindModemDeviceFactories();
