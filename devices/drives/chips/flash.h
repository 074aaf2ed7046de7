// A parallel NOR flash chip of the AMD/JEDEC family, working in place on its owner's bytes:
// the unlock-cycle command engine (reset, autoselect, byte program, sector and chip erase, the
// S29GL write buffer), the status bits read while an operation runs, and the operation's end at
// the part's typical time, timed on the machine scheduler.
#pragma once

#include <base/types.h>
#include <core/scheduler.h>

// Chip types by number; the gaps are not chips.
enum class QVFlashType : uint32 {
    Am29F010 = 0,        // 128 KB
    Am29F040B_128K = 1,  // an Am29F040B with the upper address lines tied: 128 KB
    Am29F040B_256K = 2,  // likewise, 256 KB
    A29040 = 3,          // AMIC, 512 KB
    Am29F040B = 4,       // 512 KB
    Am29F032B = 6,       // 4 MB
    SST39SF010A = 9,
    SST39SF020A = 10,
    SST39SF040 = 11,
    S29GL01GP = 13,  // 128 MB, byte mode
    S29GL512P = 14,  // 64 MB
    S29GL256P = 15,  // 32 MB
    BM29F040 = 16,
    M29F010B = 17,
    HY29F040A = 18,
    S29GL064N = 20,  // 8 MB, uniform 64 KB sectors
    MX29F040_128K = 21,
    MX29F040_256K = 22,
    MX29F040 = 24,
};

struct QVFlashChipInfo;

class QVFlashEmulator final : public IQVSchedulerCallback {
public:
    enum class CommandState : uint8 {
        ReadArray = 0,
        Unlock1,           // AA written
        Unlock2,           // AA 55 written
        Autoselect,
        ProgramByte,       // next write is the byte to program
        EraseUnlock0,      // 80 written
        EraseUnlock1,
        EraseUnlock2,
        SectorEraseWindow,  // sector erase accepted, more sectors may be added
        Erasing,
        Programming,
        BufferCount,       // write buffer: next write is the count
        BufferLoad,        // write buffer: loading data
        BufferConfirm,     // write buffer: waiting for 29
        BufferAbort,       // write buffer aborted until the abort-reset sequence
        BufferAbortUnlock1,
        BufferAbortUnlock2,
    };

    QVFlashEmulator() = default;
    ~QVFlashEmulator();

    QVFlashEmulator(const QVFlashEmulator&) = delete;
    QVFlashEmulator& operator=(const QVFlashEmulator&) = delete;

    // Binds the chip to memory (the chip's size, or regionSize bytes when non-zero: offsets at
    // or past it read $FF and are never written). Types without a chip assert.
    void Init(void* memory, QVFlashType type, QVScheduler* scheduler, uint32 regionSize = 0);
    void ColdReset();
    void Shutdown();

    // True when the chip is in read-array state after the read; otherwise value came from the
    // identification or status logic (status reads move the toggle bits).
    bool ReadByte(uint32 offset, uint8& value);
    bool DebugReadByte(uint32 offset, uint8& value) const;

    // True when the write changed the command state, started an operation or changed bytes.
    bool WriteByte(uint32 offset, uint8 value);

    CommandState GetCommandState() const { return mState; }
    bool IsInReadArray() const { return mState == CommandState::ReadArray; }
    // An operation (or the erase window) is running.
    bool IsBusy() const;
    uint32 GetSize() const;
    static bool IsValidType(uint32 type);

    // Set when a program or erase starts (its bytes are already changed); owners clear them.
    bool mbDirty = false;
    bool mbWriteActivity = false;

    void OnScheduledEvent(uint32 id) override;

private:
    enum : uint32 { kEventOperationDone = 1, kEventEraseWindowEnd = 2 };

    bool ReadValue(uint32 offset, uint8& value, bool toggle);
    uint8 ReadStatus(uint32 offset, bool toggle);
    uint8 ReadIdentification(uint32 offset) const;
    uint8 ReadArrayByte(uint32 offset) const;
    bool WriteCommand(uint32 offset, uint8 value);
    bool WriteBufferCommand(uint32 offset, uint8 value);
    void ProgramArrayByte(uint32 offset, uint8 value);
    void EraseSector(uint32 sector);
    void StartOperation(CommandState state, uint32 microseconds);
    uint32 MicrosecondsToTicks(uint32 microseconds) const;
    uint32 SectorOf(uint32 offset) const;
    bool IsUnlockAddress(uint32 offset, uint32 address) const;

    const QVFlashChipInfo* mpInfo = nullptr;
    uint8* mpMemory = nullptr;
    QVScheduler* mpScheduler = nullptr;
    QVEvent* mpEvent = nullptr;
    uint32 mRegionSize = 0;
    CommandState mState = CommandState::ReadArray;

    uint8 mToggleBits = 0;      // DQ6 and DQ2 as last read
    uint8 mPollValue = 0;       // DQ7 source: the last byte programmed
    bool mbEraseStarted = false;  // DQ3: the erase window has closed
    uint32 mEraseSectorCount = 0;
    uint32 mEraseSectorMask[32] = {};  // sectors being erased (up to 1,024)

    uint32 mBufferSector = 0;
    uint32 mBufferPage = 0;
    uint32 mBufferLeft = 0;
    uint32 mBufferCount = 0;
    uint32 mBufferOffsets[64] = {};
    uint8 mBufferData[64] = {};
};
