// One ATA hard disk as an IDE host adapter sees it: the command block registers, the device
// control / alternate status pair, a 16- or 8-bit data latch, PIO transfers against a block
// device, CHS and 28-bit LBA addressing with a host-set CHS translation, IDENTIFY DEVICE, the
// command timing and the delayed flush after writes. The drive schedules nothing: every
// register access first compares the scheduler's tick with the command's ready time.
// Emulation thread only; the delayed flush is handed back to it through the dispatcher.
#pragma once

#include <base/refcount.h>
#include <base/timer.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/deviceblock.h>
#include <core/serialization.h>


class IQVAsyncDispatcher;
class IQVDeviceIndicatorManager;
class IQVObjectState;
class QVConsoleOutput;
class QVScheduler;
struct QVSnapshotStatus;

class QVSaveStateIDE final : public QVSnapExchangeObject<QVSaveStateIDE, "QVSaveStateIDE"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 mRegisters[8] = {};
    bool mbSoftReset = false;
    bool mb8BitTransfers = false;
    uint8 mSectorsPerBlock = 0;
};

class QVIDEEmulator final : public IKQTimerCallback {
public:
    static constexpr uint32 kMaxTransferSectors = 256;
    static constexpr uint32 kBufferSize = kMaxTransferSectors * 512;
    static constexpr uint32 kFlushDelayMs = 3000;

    QVIDEEmulator();
    ~QVIDEEmulator();

    QVIDEEmulator(const QVIDEEmulator&) = delete;
    QVIDEEmulator& operator=(const QVIDEEmulator&) = delete;

    void Init(QVScheduler* scheduler, IQVDeviceIndicatorManager* indicators, bool isSingle, bool isDevice1);
    // The delayed flush runs through the dispatcher on the emulation thread; without one,
    // writes are not followed by a delayed flush.
    void SetAsyncDispatcher(IQVAsyncDispatcher* dispatcher) { mpDispatcher = dispatcher; }
    void SetIsSingle(bool single) { mbSingle = single; }
    void Shutdown();

    void OpenImage(IQVBlockDevice* device);
    void CloseImage();
    IQVBlockDevice* GetImage() const { return mpDevice.get(); }

    void ColdReset();
    void SetReset(bool asserted);

    uint8 ReadByte(uint8 index) { return ReadRegister(index, true); }
    // The data register does not move on.
    uint8 DebugReadByte(uint8 index) { return ReadRegister(index, false); }
    void WriteByte(uint8 index, uint8 value);
    uint8 ReadByteAlt(uint8 index);
    void WriteByteAlt(uint8 index, uint8 value);
    uint16 ReadDataLatch(bool advance);
    void WriteDataLatch(uint8 low, uint8 high);

    void DumpStatus(QVConsoleOutput& output) const;
    void DebugReadSector(uint32 lba, void* buf, uint32 len);
    void DebugWriteSector(uint32 lba, const void* buf, uint32 len);

    void GetSnapshotStatus(QVSnapshotStatus& status) const;
    kqrefptr<QVSaveStateIDE> SaveState() const;
    void LoadState(const IQVObjectState* state);

    void TimerCallback() override;

    // The CHS translation in force and the one chosen at OpenImage: sectors, heads, cylinders.
    void GetCurrentGeometry(uint32& sectors, uint32& heads, uint32& cylinders) const {
        sectors = mCurSectorsPerTrack;
        heads = mCurHeads;
        cylinders = mCurCylinders;
    }
    void GetDefaultGeometry(uint32& sectors, uint32& heads, uint32& cylinders) const {
        sectors = mDefSectorsPerTrack;
        heads = mDefHeads;
        cylinders = mDefCylinders;
    }
    const uint8* GetTransferBuffer() const { return mBuffer.data(); }

private:
    uint8 ReadRegister(uint8 index, bool advance);
    void ResetDevice();
    void UpdateStatus();
    void StartCommand(uint8 cmd);
    bool ReadLBA(uint32& lba);
    // Addresses a transfer's first sector and logs it; false when the address aborted the
    // command.
    bool AddressTransfer(const char* logFormat, uint32 count, uint32& lba);
    void WriteLBA(uint32 lba);
    void FormatCHS(char (&buf)[40], uint32 lba) const;
    void Abort();
    void Complete();
    void BeginDataPhase(uint32 length, bool write);
    void FillIdentify();
    void RunFlush();
    void StopFlush();
    uint32 TransferCount() const { return mRegisters[2] ? mRegisters[2] : 256; }

    uint8 mRegisters[8] = {};
    uint8 mFeatures = 0;
    QVScheduler* mpScheduler = nullptr;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    IQVAsyncDispatcher* mpDispatcher = nullptr;
    uint32 mSectorCount = 0;
    uint32 mDefSectorsPerTrack = 0, mDefHeads = 0, mDefCylinders = 0;
    uint32 mCurSectorsPerTrack = 0, mCurHeads = 0, mCurCylinders = 0;
    uint32 mSectorsPerBlock = 32;
    uint32 mIODelay = 10000;
    uint32 mTransferPosition = 0;
    uint32 mTransferLength = 0;
    uint32 mWriteSectorCount = 0;
    uint32 mWriteLBA = 0;
    uint32 mReadyTime = 0;
    uint8 mActiveCommand = 0;
    uint8 mPhase = 0;
    bool mbWriteDirection = false;
    bool mb16Bit = true;
    bool mbWriteEnabled = false;
    bool mbWriteInProgress = false;
    bool mbSingle = true;
    bool mbDevice1 = false;
    bool mbSolidState = false;
    bool mbResetLine = false;
    bool mbSoftReset = false;
    kqblock<uint8> mBuffer;
    kqrefptr<IQVBlockDevice> mpDevice;
    KQLazyTimer mFlushTimer;
    uint64 mFlushToken = 0;
};

// The master and slave drives of one IDE cable, each with the block device plugged into it (one
// reference each): the child list, plugging into the first free position (of the first
// `positions`), and unplugging; true when a device was plugged in or out.
class IQVDevice;
class IQVDeviceParent;
void QVIDECableGetChildren(IQVDevice* const (&slots)[2], kqfastvector<IQVDevice*>& devices);
bool QVIDECableAddChild(IQVDeviceParent* parent, IQVDevice* (&slots)[2], QVIDEEmulator (&drives)[2], IQVDevice* device,
                        int positions = 2);
bool QVIDECableRemoveChild(IQVDevice* (&slots)[2], QVIDEEmulator (&drives)[2], IQVDevice* device);
