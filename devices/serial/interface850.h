// The "850" device: the 850 interface module with four RS-232 ports (R1: to R4:) and a printer
// port. At emulation level None the ports are served as a host-side R: through the CIO hook;
// Minimal adds the module's boot poll with a do-nothing relocator; Full answers the module's
// SIO commands as the hardware does: the boot poll, the download of our relocator and R: handler
// (built-in firmware), the D1: boot substitute, the port commands and concurrent mode, in which
// POKEY exchanges bytes with a port directly. The printer port answers P1:/P2: at every level.
//
// The device watches the bus's lines for concurrent mode as a raw SIO device, registered by
// pointer; it does not answer the raw SIO id, which serial-port buses take as the serial
// endpoint interface.
#pragma once

#include <base/vector.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicecio.h>
#include <core/devicesio.h>
#include <devices/serial/rs232channel850.h>
#include <devices/serial/rs232config.h>
#include <machine/machinedevices.h>

class IQVPrinterOutput;

class QVRS232Emulator final
    : public QVDeviceT<IQVDeviceScheduling, IQVDeviceIndicators, IQVDeviceFirmware, IQVDeviceCIO, IQVDeviceSIO,
                       IQVDeviceParent>,
      public IQVDeviceRawSIO,
      public IQVRS232ChannelCallback {
public:
    static constexpr int kChannelCount = 4;
    static constexpr uint32 kMaxFirmwareSize = 2048;
    static constexpr sint8 kCountdownStart = 26;

    enum class Level : uint32 { None = 0, Minimal = 1, Full = 2 };

    QVRS232Emulator();
    ~QVRS232Emulator() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;

    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void InitIndicators(void* indicators) override;

    void InitFirmware(QVFirmwareManager* firmware) override;
    bool ReloadFirmware() override;
    QVDeviceFirmwareStatus GetFirmwareStatus() const override;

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
    QVSIOCommandReply OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) override;
    void OnSerialAbortCommand() override {}
    void OnSerialReceiveComplete(uint32 id, const void* data, uint32 len, bool checksumOK) override;
    void OnSerialFence(uint32) override {}
    QVSIOCommandReply OnSerialAccelCommand(const QVDeviceSIORequest& request) override;

    IQVDeviceBus* GetDeviceBusById(sint32 id) override;
    sint32 GetDeviceBusIdByIndex(uint32 index) override;

    void OnCommandStateChanged(bool asserted) override;
    void OnMotorStateChanged(bool) override {}
    void OnBreakStateChanged(bool) override {}
    void OnReadyStateChanged(bool) override {}
    void OnBeginReceiveByte(uint8, bool, uint32) override {}
    void OnReceiveByte(uint8 c, bool command, uint32 cyclesPerBit) override;
    void OnTruncateByte() override {}
    void OnSendReady() override {}
    void OnSerialBiClockChanged(uint32) override {}

    void OnChannelReceiveReady(int index) override;

    // For tests and the debugger: null for an index outside 0-3 or before Init.
    QVRS232Channel850* GetChannel(int index) const {
        return index >= 0 && index < kChannelCount ? mpChannels[index] : nullptr;
    }
    Level GetLevel() const { return mLevel; }
    int GetActiveConcurrentChannel() const { return mActiveConcurrentChannel; }

private:
    QVSIOCommandReply OnCommand(const QVDeviceSIOCommand& cmd);
    QVSIOCommandReply OnPrinterCommand(const QVDeviceSIOCommand& cmd);
    QVSIOCommandReply OnPortCommand(const QVDeviceSIOCommand& cmd, QVRS232Channel850& port);
    // Begin, rate, ACK, complete, the data, end.
    QVSIOCommandReply SendReply(const void* data, uint32 len);
    void ApplyLevel(Level level);
    void PrintRecord(const uint8* record);
    IQVPrinterOutput* GetPrinterOutput();
    void ReleaseDefaultPrinter();
    void OnSerialAttach();
    void OnSerialDetach();
    QVRS232Channel850* GetCIOPort(uint8 unit) const {
        return unit >= 1 && unit <= kChannelCount ? mpChannels[unit - 1] : nullptr;
    }

    QVScheduler* mpFastScheduler = nullptr;
    QVScheduler* mpSlowScheduler = nullptr;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    QVFirmwareManager* mpFirmwareManager = nullptr;
    IQVDeviceCIOManager* mpCIOManager = nullptr;
    IQVDeviceSIOManager* mpSIOManager = nullptr;
    kqrefptr<IQVDeviceSIOInterface> mpSIOInterface;
    QVRS232Channel850* mpChannels[kChannelCount] = {};
    QVRS232Config mConfig;
    Level mLevel = Level::None;
    bool mbFirmwarePresent = false;
    bool mbCIORegistered = false;
    sint8 mActiveConcurrentChannel = -1;
    uint8 mPendingWriteLength = 0;
    sint8 mPollCountdown = kCountdownStart;
    sint8 mDiskBootCountdown = kCountdownStart;
    uint8 mPrinterError = 0;
    uint8 mPrevPrinterStatusAUX1 = 0;
    bool mbLineEnded = false;
    kqfastvector<uint8> mRelocator;
    kqfastvector<uint8> mHandler;
    IQVPrinterOutput* mpDefaultPrinter = nullptr;  // holds one reference
    QVDeviceBusSingleChild mSerialBus;
    QVDeviceBusSingleChild mPrinterBus;
};

bool QVCreateDevice850(const QVPropertySet& props, IQVDevice** device);

// Gives "850", "rverter" and "sioserial" their factories; called at start-up.
void QVBindSerialInterfaceFactories();
