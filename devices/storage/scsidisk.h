// A SASI/SCSI disk target serving the sectors of a block device on the emulated SCSI bus.
// Host adapters create one per hard disk, attach it at an id and give it their indicators.
// Emulation thread only (bus events).
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <core/deviceblock.h>
#include <core/deviceids.h>
#include <devices/drives/chips/scsi.h>

class IQVSCSIDiskDevice : public IQVSCSIDevice {
public:
    static constexpr uint32 kTypeID = QVDeviceInterfaceId("scdv");

protected:
    ~IQVSCSIDiskDevice() = default;
};

class QVSCSIDiskDevice final : public kqrefcounted<IQVSCSIDiskDevice> {
public:
    // Sense codes.
    enum : uint8 {
        kSenseNone = 0x00,
        kSenseWriteFault = 0x11,
        kSenseWriteProtected = 0x17,
        kSenseInvalidCommand = 0x20,
        kSenseBadAddress = 0x21,
        kSenseBadInquiry = 0x70,
    };

    static constexpr float kAccessDelayUs = 5500.0f;

    explicit QVSCSIDiskDevice(IQVBlockDevice* device);

    void* AsInterface(uint32 id) override;
    void Attach(QVSCSIBusEmulator* bus) override { mpBus = bus; }
    void Detach() override { mpBus = nullptr; }
    void BeginCommand(const uint8* cdb, uint32 length) override;
    void AdvanceCommand() override;
    void AbortCommand() override { mState = 0; }
    void SetBlockSize(uint32 bytes) override;
    void SetUIRenderer(IQVDeviceIndicatorManager* indicators) override { mpIndicators = indicators; }

    uint8 GetSenseCode() const { return mSenseCode; }

private:
    void Step();
    void Send(QVSCSITransferMode mode, const uint8* data, uint32 length);
    void Delay();
    void Finish(uint8 sense);
    bool IsAddressBad() const;

    QVSCSIBusEmulator* mpBus = nullptr;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    kqrefptr<IQVBlockDevice> mpDevice;
    QVBlockDeviceGeometry mGeometry;
    uint8 mState = 0;
    uint8 mLUN = 0;
    uint32 mLBA = 0;
    uint32 mBlocksLeft = 0;
    bool mbSenseRequested = false;
    bool mbBusCalled = false;
    uint8 mSenseCode = 0;
    uint32 mBlockShift = 0;  // 1 in 256-byte-block mode
    uint8 mCommand[16] = {};
    uint8 mBuffer[512] = {};
    uint8 mScratch[512] = {};
};

// A new target with one reference, holding one on the block device; 512-byte blocks.
void QVCreateSCSIDiskDevice(IQVBlockDevice* device, IQVSCSIDiskDevice** target);
