// Devices that exercise corner cases of the computer's serial-bus software. "testsiohs" is
// drive 1 answering at 6 cycles a bit on an external clock: after its ACK it sends 'C', the
// data and the checksum raw, 60 cycles apart. "testsiopoll4" and "testsiopoll3" answer the OS's
// type 4 and type 3 handler polls and hand out a small relocatable handler as device $FE.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicesio.h>
#include <core/scheduler.h>

class QVDeviceTestSIOHighSpeed final
    : public QVDeviceT<IQVDeviceRawSIO, QVDeviceSIO, IQVDeviceScheduling>, public IQVSchedulerCallback {
public:
    QVDeviceTestSIOHighSpeed();
    ~QVDeviceTestSIOHighSpeed() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Shutdown() override;

    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;

    void InitSIO(IQVDeviceSIOManager* manager) override;
    QVSIOCommandReply OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) override;
    QVSIOCommandReply OnSerialAccelCommand(const QVDeviceSIORequest& request) override {
        return OnSerialBeginCommand(request);
    }
    void OnSerialAbortCommand() override;
    void OnSerialFence(uint32 id) override;

    void OnCommandStateChanged(bool) override {}
    void OnMotorStateChanged(bool) override {}
    void OnBreakStateChanged(bool) override {}
    void OnReadyStateChanged(bool) override {}
    void OnBeginReceiveByte(uint8, bool, uint32) override {}
    void OnReceiveByte(uint8, bool, uint32) override {}
    void OnTruncateByte() override {}
    void OnSendReady() override;
    void OnSerialBiClockChanged(uint32) override {}

    void OnScheduledEvent(uint32 id) override;

private:
    void DropRaw();

    QVScheduler* mpScheduler = nullptr;
    QVEvent* mpEvent = nullptr;
    IQVDeviceSIOManager* mpSIOManager = nullptr;
    kqrefptr<IQVDeviceSIOInterface> mpSIO;
    bool mbRawRegistered = false;
    uint32 mSendIndex = 0;
    uint32 mDataLength = 0;
    uint32 mFirstValue = 0;
    uint32 mCyclesPerBit = 6;
    uint32 mByteGap = 60;
    uint32 mChecksum = 0;  // of the data bytes sent so far
};

class QVDeviceTestSIOPoll final : public QVDeviceT<QVDeviceSIO> {
public:
    explicit QVDeviceTestSIOPoll(bool type4);
    ~QVDeviceTestSIOPoll() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Shutdown() override;
    void ColdReset() override;

    void InitSIO(IQVDeviceSIOManager* manager) override;
    QVSIOCommandReply OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) override;

    // The 128-byte handler block device $FE hands out for command '&'.
    static const uint8 kHandlerBlock[128];

private:
    QVSIOCommandReply Reply(const uint8* data, uint32 len);

    IQVDeviceSIOManager* mpSIOManager = nullptr;
    kqrefptr<IQVDeviceSIOInterface> mpSIO;
    const bool mbType4;
    bool mbPollArmed = true;
};

bool QVCreateDeviceTestSIOHighSpeed(const QVPropertySet& props, IQVDevice** device);
template<bool T4>
bool QVCreateDeviceTestSIOPoll(const QVPropertySet& props, IQVDevice** device);
