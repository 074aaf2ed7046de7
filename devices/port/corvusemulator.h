// The Corvus-style hard disk controller: it collects command bytes, runs sector reads and
// writes on a block device and queues a reply (a status byte, then data) for the computer to
// read back a byte at a time.
#pragma once

#include <base/types.h>
#include <core/deviceblock.h>

class IQVDeviceIndicatorManager;
class QVLogChannel;

// "CORVUS": the bytes and replies, off by default.
extern QVLogChannel g_QVLCCorvus;

class QVCorvusEmulator {
public:
    // A stalled command is abandoned when the next byte comes this much later.
    static constexpr uint64 kCommandTimeout = 7000000;
    static constexpr uint32 kBufferSize = 520;

    void SetIndicators(IQVDeviceIndicatorManager* indicators) { mpIndicators = indicators; }
    // Holds one reference; null detaches.
    void SetDisk(IQVBlockDevice* disk);
    IQVBlockDevice* GetDisk() const { return mpDisk; }

    bool IsReplyPending() const { return mbReplyPending; }
    bool IsPrepMode() const { return mbPrepMode; }

    // A command byte at machine cycle `now`; ignored while a reply is pending.
    void WriteByte(uint8 c, uint64 now);
    // The next reply byte; 0xFF without a reply.
    uint8 ReadByte();

    ~QVCorvusEmulator() { SetDisk(nullptr); }

private:
    void Execute();
    void Reply(uint8 status, uint32 dataLength);
    bool Locate(uint32 n, uint32& sector, uint32& offset);
    void ExecuteRead(uint32 n);
    void ExecuteWrite(uint32 n);
    bool ReadSector(uint32 sector);
    bool WriteSector(uint32 sector);

    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    bool mbReplyPending = false;
    bool mbPrepMode = false;
    uint64 mLastByteTime = 0;
    uint32 mUserAreaStart = 80;
    uint32 mUserSectors = 11540;
    uint32 mPhysicalSectors = 12240;  // 20 sectors x 2 heads x 306 cylinders
    IQVBlockDevice* mpDisk = nullptr;
    uint32 mPosition = 0;
    uint32 mLength = 0;
    uint8 mBuffer[kBufferSize] = {};
    uint8 mSectorBuffer[512] = {};
};
