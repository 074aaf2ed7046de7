/*
 * Emulates the command interface of a parallel NOR flash chip over a byte array that the owner
 * supplies. A table row, picked by type number, gives the geometry, IDs, unlock addresses and
 * timings that the shared state machine works with. Writes walk that machine through unlock,
 * program, erase and write buffer sequences, and reads return array bytes, ID bytes or status
 * depending on the state reached. Starting an operation changes the bytes at once and then holds a
 * busy state until a scheduler event calls back. Init must bind a chip first; without one, reads
 * give $FF and writes are ignored.
 */
#include <devices/drives/chips/flash.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

// The family selects the ID layout (S29GL against the rest) and the erase behaviour and status
// bits (Sst against the rest). Write buffer support hangs on mBufferSize instead.
enum class QVFlashFamily : uint8 {
    Amd,    // AMD-style: 50 µs sector erase window with DQ3, DQ2 toggle
    Sst,    // SST39SF: one sector per erase command, no DQ3/DQ2
    S29GL,  // byte mode, unlock at AAA/555, write buffer
};

// Rows must keep mSize a power of two, since offsets are wrapped with mSize - 1. A chip may have
// at most 1,024 sectors, the capacity of mEraseSectorMask, and mBufferSize may not exceed 64, the
// length of the mBufferOffsets and mBufferData arrays.
struct QVFlashChipInfo {
    const char* mpName;
    QVFlashFamily mFamily;
    uint32 mSize;
    uint32 mSectorSize;
    // Both unlock addresses must lie within this mask, or the masked comparison in IsUnlockAddress
    // could not match them.
    uint32 mCommandMask;  // address bits the chip decodes in command cycles
    uint32 mUnlockAddress1;
    uint32 mUnlockAddress2;
    uint8 mMaker;
    uint8 mDevice[3];  // S29GL: the three device-code cycles
    // The count check, the buffer page size and the acceptance of command 25 all derive from this
    // value.
    uint32 mBufferSize;  // write buffer bytes, 0 = none
    // Typical times in microseconds.
    uint32 mProgramTime;
    // One time for the whole buffer, however few bytes were loaded.
    uint32 mBufferProgramTime;
    // Multiplied by the number of distinct sectors queued; a chip erase uses mChipEraseTime
    // instead.
    uint32 mSectorEraseTime;
    uint32 mChipEraseTime;
};

namespace flash_chips {

// The S29GL rows use this window as well; the Sst family skips it.
constexpr uint32 kEraseWindowTime = 50;  // sector erase time-out of the AMD-style parts

constexpr uint32 kKB = 1024;
constexpr uint32 kMB = 1024 * 1024;
constexpr uint32 kSecond = 1000000;

// Typical times from the parts' data sheets. Where a sheet gives no figure the row borrows the
// Am29F040B's (7 µs, 1 s, 8 s): BM29F040, HY29F040A, MX29F040, A29040. The cut-down
// Am29F040B/MX29F040 rows are the full die with upper address lines tied, so they keep its IDs
// and chip erase time. S29GL chip erase is the sector time over all sectors.
constexpr QVFlashChipInfo kAm29F010{"Am29F010", QVFlashFamily::Amd, 128 * kKB, 16 * kKB, 0x7FFF, 0x5555, 0x2AAA,
                                    0x01, {0x20, 0, 0}, 0, 14, 0, 1 * kSecond, 8 * kSecond};
constexpr QVFlashChipInfo kAm29F040B_128K{"Am29F040B", QVFlashFamily::Amd, 128 * kKB, 64 * kKB, 0x7FF, 0x555, 0x2AA,
                                          0x01, {0xA4, 0, 0}, 0, 7, 0, 1 * kSecond, 8 * kSecond};
constexpr QVFlashChipInfo kAm29F040B_256K{"Am29F040B", QVFlashFamily::Amd, 256 * kKB, 64 * kKB, 0x7FF, 0x555, 0x2AA,
                                          0x01, {0xA4, 0, 0}, 0, 7, 0, 1 * kSecond, 8 * kSecond};
constexpr QVFlashChipInfo kA29040{"A29040", QVFlashFamily::Amd, 512 * kKB, 64 * kKB, 0x7FF, 0x555, 0x2AA,
                                  0x37, {0x86, 0, 0}, 0, 7, 0, 1 * kSecond, 8 * kSecond};
constexpr QVFlashChipInfo kAm29F040B{"Am29F040B", QVFlashFamily::Amd, 512 * kKB, 64 * kKB, 0x7FF, 0x555, 0x2AA,
                                     0x01, {0xA4, 0, 0}, 0, 7, 0, 1 * kSecond, 8 * kSecond};
constexpr QVFlashChipInfo kAm29F032B{"Am29F032B", QVFlashFamily::Amd, 4 * kMB, 64 * kKB, 0x7FF, 0x555, 0x2AA,
                                     0x01, {0x41, 0, 0}, 0, 7, 0, 1 * kSecond, 64 * kSecond};
constexpr QVFlashChipInfo kSST39SF010A{"SST39SF010A", QVFlashFamily::Sst, 128 * kKB, 4 * kKB, 0x7FFF, 0x5555, 0x2AAA,
                                       0xBF, {0xB5, 0, 0}, 0, 14, 0, 18000, 70000};
constexpr QVFlashChipInfo kSST39SF020A{"SST39SF020A", QVFlashFamily::Sst, 256 * kKB, 4 * kKB, 0x7FFF, 0x5555, 0x2AAA,
                                       0xBF, {0xB6, 0, 0}, 0, 14, 0, 18000, 70000};
constexpr QVFlashChipInfo kSST39SF040{"SST39SF040", QVFlashFamily::Sst, 512 * kKB, 4 * kKB, 0x7FFF, 0x5555, 0x2AAA,
                                      0xBF, {0xB7, 0, 0}, 0, 14, 0, 18000, 70000};
// The largest row: 128 MB / 128 KB = 1,024 sectors, which exactly fills the 32 words of
// mEraseSectorMask.
constexpr QVFlashChipInfo kS29GL01GP{"S29GL01GP", QVFlashFamily::S29GL, 128 * kMB, 128 * kKB, 0xFFF, 0xAAA, 0x555,
                                     0x01, {0x7E, 0x28, 0x01}, 64, 60, 480, kSecond / 2, 512 * kSecond};
constexpr QVFlashChipInfo kS29GL512P{"S29GL512P", QVFlashFamily::S29GL, 64 * kMB, 128 * kKB, 0xFFF, 0xAAA, 0x555,
                                     0x01, {0x7E, 0x23, 0x01}, 64, 60, 480, kSecond / 2, 256 * kSecond};
constexpr QVFlashChipInfo kS29GL256P{"S29GL256P", QVFlashFamily::S29GL, 32 * kMB, 128 * kKB, 0xFFF, 0xAAA, 0x555,
                                     0x01, {0x7E, 0x22, 0x01}, 64, 60, 480, kSecond / 2, 128 * kSecond};
// The BM29F040 follows the first Am29F040 and decodes 15 address bits in command cycles.
constexpr QVFlashChipInfo kBM29F040{"BM29F040", QVFlashFamily::Amd, 512 * kKB, 64 * kKB, 0x7FFF, 0x5555, 0x2AAA,
                                    0xAD, {0x40, 0, 0}, 0, 7, 0, 1 * kSecond, 8 * kSecond};
constexpr QVFlashChipInfo kM29F010B{"M29F010B", QVFlashFamily::Amd, 128 * kKB, 16 * kKB, 0x7FF, 0x555, 0x2AA,
                                    0x20, {0x20, 0, 0}, 0, 8, 0, 1 * kSecond, 2500000};
constexpr QVFlashChipInfo kHY29F040A{"HY29F040A", QVFlashFamily::Amd, 512 * kKB, 64 * kKB, 0x7FF, 0x555, 0x2AA,
                                     0xAD, {0xA4, 0, 0}, 0, 7, 0, 1 * kSecond, 8 * kSecond};
// 64 Mbit, uniform 64 KB sectors (models 06/07), 32-byte write buffer.
constexpr QVFlashChipInfo kS29GL064N{"S29GL064N", QVFlashFamily::S29GL, 8 * kMB, 64 * kKB, 0xFFF, 0xAAA, 0x555,
                                     0x01, {0x7E, 0x0C, 0x01}, 32, 60, 240, kSecond / 2, 64 * kSecond};
constexpr QVFlashChipInfo kMX29F040_128K{"MX29F040", QVFlashFamily::Amd, 128 * kKB, 64 * kKB, 0x7FF, 0x555, 0x2AA,
                                         0xC2, {0xA4, 0, 0}, 0, 7, 0, 1 * kSecond, 8 * kSecond};
constexpr QVFlashChipInfo kMX29F040_256K{"MX29F040", QVFlashFamily::Amd, 256 * kKB, 64 * kKB, 0x7FF, 0x555, 0x2AA,
                                         0xC2, {0xA4, 0, 0}, 0, 7, 0, 1 * kSecond, 8 * kSecond};
constexpr QVFlashChipInfo kMX29F040{"MX29F040", QVFlashFamily::Amd, 512 * kKB, 64 * kKB, 0x7FF, 0x555, 0x2AA,
                                    0xC2, {0xA4, 0, 0}, 0, 7, 0, 1 * kSecond, 8 * kSecond};

// Indexed by the numeric value of QVFlashType, so the order must match that enum and each gap
// needs a nullptr to keep later rows in place. For example, index 6 is the Am29F032B because index
// 5 holds a null.
constexpr const QVFlashChipInfo* kChipsByType[] = {
    &kAm29F010, &kAm29F040B_128K, &kAm29F040B_256K, &kA29040, &kAm29F040B, nullptr, &kAm29F032B, nullptr,
    nullptr, &kSST39SF010A, &kSST39SF020A, &kSST39SF040, nullptr, &kS29GL01GP, &kS29GL512P, &kS29GL256P,
    &kBM29F040, &kM29F010B, &kHY29F040A, nullptr, &kS29GL064N, &kMX29F040_128K, &kMX29F040_256K, nullptr,
    &kMX29F040,
};

// Numbers past the table and the gaps inside it both give null, so callers have one case to check.
const QVFlashChipInfo* FindChip(uint32 type) {
    return type < std::size(kChipsByType) ? kChipsByType[type] : nullptr;
}

}  // namespace flash_chips

// A pending event carries a pointer to this object, so it has to be cancelled before the object
// goes away.
QVFlashEmulator::~QVFlashEmulator() {
    Shutdown();
}

bool QVFlashEmulator::IsValidType(uint32 type) {
    return flash_chips::FindChip(type) != nullptr;
}

// Shutdown runs first so that an event from an earlier binding cannot fire into the new one. If
// the type has no chip and asserts are compiled out, the object stays unbound. The memory remains
// the owner's and must outlive the binding.
void QVFlashEmulator::Init(void* memory, QVFlashType type, QVScheduler* scheduler, uint32 regionSize) {
    Shutdown();
    mpInfo = flash_chips::FindChip((uint32)type);
    assert(mpInfo && "flash type without a chip");
    if (!mpInfo)
        return;

    mpMemory = (uint8*)memory;
    mpScheduler = scheduler;
    // Zero or an oversized region means the full chip. A 128 KB region on a 512 KB chip leaves
    // offsets from $20000 up reading $FF, while commands still decode over the full 512 KB.
    mRegionSize = regionSize && regionSize < mpInfo->mSize ? regionSize : mpInfo->mSize;
    ColdReset();
}

// Drops any running operation along with its event. Bytes already programmed or erased stay
// changed, and the owner's dirty flags are left alone. The buffer fields need no reset, because a
// new buffer sequence sets them before using them.
void QVFlashEmulator::ColdReset() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpEvent);

    mState = CommandState::ReadArray;
    mToggleBits = 0;
    mbEraseStarted = false;
    mEraseSectorCount = 0;
    std::memset(mEraseSectorMask, 0, sizeof mEraseSectorMask);
}

// The event is cancelled while mpScheduler is still known; clearing the pointer first would leave
// the callback pending. The memory is released to the owner, not freed.
void QVFlashEmulator::Shutdown() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpEvent);

    mpScheduler = nullptr;
    mpMemory = nullptr;
    mpInfo = nullptr;
    mState = CommandState::ReadArray;
}

// The chip's full size, even when Init bound a smaller region.
uint32 QVFlashEmulator::GetSize() const {
    return mpInfo ? mpInfo->mSize : 0;
}

// The write buffer abort states are not busy: no event is pending and they wait for a command
// sequence, although reads show status there too.
bool QVFlashEmulator::IsBusy() const {
    return mState == CommandState::Programming || mState == CommandState::Erasing ||
           mState == CommandState::SectorEraseWindow;
}

// Example with 64 KB sectors: offset $25000 / $10000 = sector 2. With 4 KB sectors the same offset
// falls in sector $25.
uint32 QVFlashEmulator::SectorOf(uint32 offset) const {
    return (offset & (mpInfo->mSize - 1)) / mpInfo->mSectorSize;
}

// Undecoded upper bits are ignored, so software written for 5555/2AAA also drives a chip with mask
// $7FF: $5555 & $7FF = $555 and $2AAA & $7FF = $2AA. The reverse fails, as $555 under mask $7FFF
// is not $5555.
bool QVFlashEmulator::IsUnlockAddress(uint32 offset, uint32 address) const {
    return (offset & mpInfo->mCommandMask) == address;
}

// Expects an offset already wrapped to the chip size; the region check then keeps reads inside the
// owner's memory.
uint8 QVFlashEmulator::ReadArrayByte(uint32 offset) const {
    return offset < mRegionSize ? mpMemory[offset] : 0xFF;
}

uint8 QVFlashEmulator::ReadIdentification(uint32 offset) const {
    if (mpInfo->mFamily == QVFlashFamily::S29GL) {
        // Byte mode: the word address is the offset without A-1; each word's low byte shows.
        switch ((offset >> 1) & 0xFF) {
            case 0x00: return mpInfo->mMaker;
            case 0x01: return mpInfo->mDevice[0];
            case 0x0E: return mpInfo->mDevice[1];
            case 0x0F: return mpInfo->mDevice[2];
            default: return 0x00;  // 02: sector not protected
        }
    }

    switch (offset & 3) {
        case 0: return mpInfo->mMaker;
        case 1: return mpInfo->mDevice[0];
        default: return 0x00;  // 2: sector not protected
    }
}

// Builds the status byte. With toggle false nothing in the object changes, which DebugReadByte
// relies on.
uint8 QVFlashEmulator::ReadStatus(uint32 offset, bool toggle) {
    const bool erasing = mState == CommandState::Erasing || mState == CommandState::SectorEraseWindow;
    const bool hasDQ2 = mpInfo->mFamily != QVFlashFamily::Sst;

    if (toggle) {
        // DQ6 flips on each status read, so two reads in a row differ while the operation runs.
        // The phase carries over from one operation to the next; ColdReset is what clears it.
        mToggleBits ^= 0x40;

        // DQ2 toggles only on reads within a sector selected for erasure.
        const uint32 sector = SectorOf(offset);
        if (hasDQ2 && erasing && (mEraseSectorMask[sector >> 5] >> (sector & 31) & 1))
            mToggleBits ^= 0x04;
    }

    // Example for an erasing sector on an Amd part, starting from clear toggles with the window
    // closed: the first read gives $40 | $04 | $08 = $4C, the second $08.
    uint8 value = mToggleBits & (hasDQ2 ? 0x44 : 0x40);
    switch (mState) {
        case CommandState::Programming:
            // DQ7 shows the complement of the programmed bit 7 until the operation ends:
            // programming $3F reads with bit 7 set, then the array takes over. During an erase bit
            // 7 stays 0, the complement of the erased $FF.
            value |= ~mPollValue & 0x80;
            break;
        case CommandState::Erasing:
        case CommandState::SectorEraseWindow:
            if (hasDQ2 && mbEraseStarted)
                value |= 0x08;
            break;
        default:  // write buffer abort: DQ1 set
            value |= (~mPollValue & 0x80) | 0x02;
            break;
    }
    return value;
}

bool QVFlashEmulator::ReadByte(uint32 offset, uint8& value) {
    return ReadValue(offset, value, true);
}

bool QVFlashEmulator::DebugReadByte(uint32 offset, uint8& value) const {
    // Without the toggle the status read leaves the chip as it was.
    return const_cast<QVFlashEmulator*>(this)->ReadValue(offset, value, false);
}

// Shared by the normal and the debug read, which differ just in the toggle argument.
bool QVFlashEmulator::ReadValue(uint32 offset, uint8& value, bool toggle) {
    if (!mpInfo) {
        value = 0xFF;
        return true;
    }

    // Offsets beyond the chip mirror, as the upper address lines are not connected to it.
    offset &= mpInfo->mSize - 1;
    switch (mState) {
        case CommandState::Autoselect:
            value = ReadIdentification(offset);
            break;
        case CommandState::Programming:
        case CommandState::Erasing:
        case CommandState::SectorEraseWindow:
        case CommandState::BufferAbort:
        case CommandState::BufferAbortUnlock1:
        case CommandState::BufferAbortUnlock2:
            value = ReadStatus(offset, toggle);
            break;
        // Reads in the middle of a command sequence, buffer loading included, still deliver array
        // bytes.
        default:
            value = ReadArrayByte(offset);
            break;
    }
    // This tests the state, not the source of the value: after a first unlock write the array byte
    // is returned, yet the result is false.
    return mState == CommandState::ReadArray;
}

// Needs a scheduler. The product is 64-bit because 512,000,000 µs times a clock rate overflows 32
// bits. It rounds to nearest: at 2,000,000 ticks per second, 7 µs gives (14,000,000 + 500,000) /
// 1,000,000 = 14. The minimum of 1 keeps a short operation from having no duration.
uint32 QVFlashEmulator::MicrosecondsToTicks(uint32 microseconds) const {
    const uint64 num = (uint64)microseconds * mpScheduler->GetRateNumerator();
    const uint64 den = (uint64)mpScheduler->GetRateDenominator() * 1000000;
    const uint64 ticks = (num + den / 2) / den;
    return ticks ? (uint32)ticks : 1;
}

// Callers change the bytes before calling this, since without a scheduler the operation is already
// over on return. The event ID tells OnScheduledEvent whether a window closed or an operation
// finished.
void QVFlashEmulator::StartOperation(CommandState state, uint32 microseconds) {
    mState = state;
    if (mpScheduler)
        mpScheduler->SetEvent(MicrosecondsToTicks(microseconds), this,
                              state == CommandState::SectorEraseWindow ? kEventEraseWindowEnd : kEventOperationDone,
                              mpEvent);
    else
        mState = CommandState::ReadArray;  // no clock: the operation ends at once
}

void QVFlashEmulator::OnScheduledEvent(uint32 id) {
    // The event has fired, so the handle is dropped before StartOperation below stores a new one
    // in it.
    mpEvent = nullptr;

    if (id == kEventEraseWindowEnd) {
        mbEraseStarted = true;
        // Sectors erase one after another, so times add up: three sectors at 1 s take 3 s. The
        // largest product, 1,024 × 500,000 µs, still fits in 32 bits.
        StartOperation(CommandState::Erasing, mEraseSectorCount * mpInfo->mSectorEraseTime);
        return;
    }

    // The end of a program or erase. The sector mask and count must be empty here, or the next
    // erase would last too long and toggle DQ2 for old sectors.
    mState = CommandState::ReadArray;
    mbEraseStarted = false;
    mEraseSectorCount = 0;
    std::memset(mEraseSectorMask, 0, sizeof mEraseSectorMask);
}

// The bytes change when the operation starts, so that owners checking the flags right after
// the starting write see them; status reads hide the array until the operation ends.
void QVFlashEmulator::ProgramArrayByte(uint32 offset, uint8 value) {
    mPollValue = value;
    if (offset < mRegionSize)
        mpMemory[offset] &= value;

    mbDirty = true;
    mbWriteActivity = true;
}

// Records the sector for timing and DQ2, then fills it with $FF.
void QVFlashEmulator::EraseSector(uint32 sector) {
    uint32& word = mEraseSectorMask[sector >> 5];
    const uint32 bit = 1u << (sector & 31);
    // A sector named twice counts once, so queuing sectors 2, 2 and 5 lasts two sector times.
    // Sector 37, for instance, is bit 5 of word 1.
    if (!(word & bit)) {
        word |= bit;
        ++mEraseSectorCount;
    }

    const uint32 start = sector * mpInfo->mSectorSize;
    // Clips the fill to the bound region: with 96 KB bound and 64 KB sectors, sector 1 fills just
    // its first 32 KB, and sector 2 touches no memory.
    if (start < mRegionSize)
        std::memset(mpMemory + start, 0xFF, std::min(mpInfo->mSectorSize, mRegionSize - start));

    mbDirty = true;
    mbWriteActivity = true;
}

bool QVFlashEmulator::WriteByte(uint32 offset, uint8 value) {
    if (!mpInfo)
        return false;

    offset &= mpInfo->mSize - 1;
    switch (mState) {
        // Even a reset command F0 has no effect here; the operation runs until its event.
        case CommandState::Programming:
        case CommandState::Erasing:
            return false;  // ignored while the embedded algorithm runs

        case CommandState::SectorEraseWindow:
            // Further sectors need no new unlock cycles; the address picks the sector and is not
            // compared with an unlock address.
            if (value == 0x30) {
                // Another sector: erased too, and the time-out starts over.
                EraseSector(SectorOf(offset));
                StartOperation(CommandState::SectorEraseWindow, flash_chips::kEraseWindowTime);
                return true;
            }

            if (value == 0xB0)
                return false;  // erase suspend is not modelled

            // Any other command within the time-out resets the chip to read array. The sectors
            // already accepted stay erased.
            if (mpScheduler)
                mpScheduler->UnsetEvent(mpEvent);
            // Reuses the normal end of an operation for the cleanup. The window event ID would
            // start the erase instead. The written byte is used up by this reset and does not
            // count as the first cycle of a new sequence.
            OnScheduledEvent(kEventOperationDone);
            return true;

        case CommandState::BufferCount:
        case CommandState::BufferLoad:
        case CommandState::BufferConfirm:
        case CommandState::BufferAbort:
        case CommandState::BufferAbortUnlock1:
        case CommandState::BufferAbortUnlock2:
            return WriteBufferCommand(offset, value);

        default:
            return WriteCommand(offset, value);
    }
}

// Handles the states outside the write buffer and the running operations. Steps that start an
// operation return directly, because StartOperation has already set mState and the assignment at
// the end would overwrite it.
bool QVFlashEmulator::WriteCommand(uint32 offset, uint8 value) {
    const CommandState prev = mState;
    const uint32 a1 = mpInfo->mUnlockAddress1;
    const uint32 a2 = mpInfo->mUnlockAddress2;
    CommandState next = CommandState::ReadArray;  // a broken sequence returns to read array

    switch (mState) {
        case CommandState::ReadArray:
        // Autoselect accepts a new unlock sequence directly, without an F0 first, and survives
        // unrelated writes.
        case CommandState::Autoselect:
            if (value == 0xAA && IsUnlockAddress(offset, a1))
                next = CommandState::Unlock1;
            else if (value == 0xF0)
                next = CommandState::ReadArray;
            else
                next = mState;  // other writes are ignored here
            break;

        case CommandState::Unlock1:
            if (value == 0x55 && IsUnlockAddress(offset, a2))
                next = CommandState::Unlock2;
            break;

        case CommandState::Unlock2:
            // Tested before the unlock address because this cycle carries a sector address. On
            // chips without a buffer, 25 matches nothing and falls back to read array.
            if (value == 0x25 && mpInfo->mBufferSize) {
                mBufferSector = SectorOf(offset);
                next = CommandState::BufferCount;
            } else if (IsUnlockAddress(offset, a1)) {
                if (value == 0x90)
                    next = CommandState::Autoselect;
                else if (value == 0xA0)
                    next = CommandState::ProgramByte;
                else if (value == 0x80)
                    next = CommandState::EraseUnlock0;
            }
            break;

        // Any value is data here, F0 included, so a reset cannot cancel the sequence at this
        // point.
        case CommandState::ProgramByte:
            ProgramArrayByte(offset, value);
            StartOperation(CommandState::Programming, mpInfo->mProgramTime);
            return true;

        case CommandState::EraseUnlock0:
            if (value == 0xAA && IsUnlockAddress(offset, a1))
                next = CommandState::EraseUnlock1;
            break;

        case CommandState::EraseUnlock1:
            if (value == 0x55 && IsUnlockAddress(offset, a2))
                next = CommandState::EraseUnlock2;
            break;

        case CommandState::EraseUnlock2:
            // Chip erase needs the unlock address, while 30 below takes any address as its sector.
            if (value == 0x10 && IsUnlockAddress(offset, a1)) {
                // Sectors beyond the bound region are marked too, so DQ2 toggles across the full
                // chip.
                const uint32 sectors = mpInfo->mSize / mpInfo->mSectorSize;
                for (uint32 i = 0; i < sectors; ++i)
                    EraseSector(i);
                // No window follows a chip erase, so DQ3 reads as set from the start on parts that
                // have it.
                mbEraseStarted = true;
                StartOperation(CommandState::Erasing, mpInfo->mChipEraseTime);
                return true;
            }

            if (value == 0x30) {
                EraseSector(SectorOf(offset));
                if (mpInfo->mFamily == QVFlashFamily::Sst) {
                    // No time-out: the sector's erase starts at once.
                    mbEraseStarted = true;
                    StartOperation(CommandState::Erasing, mpInfo->mSectorEraseTime);
                } else {
                    // Keeps DQ3 at 0 during the window, which tells software that another sector
                    // may still be added.
                    mbEraseStarted = false;
                    StartOperation(CommandState::SectorEraseWindow, flash_chips::kEraseWindowTime);
                }
                return true;
            }
            break;

        default:
            break;
    }

    mState = next;
    // An ignored write, such as F0 in read array, reports false; leaving autoselect reports true.
    return next != prev;
}

// S29GL write buffer: SA/25, SA/count-1, count loads within one buffer page of the sector,
// SA/29. A fault aborts to a status state left only by AA/55/F0.
bool QVFlashEmulator::WriteBufferCommand(uint32 offset, uint8 value) {
    const uint32 bufferSize = mpInfo->mBufferSize;
    const CommandState prev = mState;
    bool abort = false;

    switch (mState) {
        case CommandState::BufferCount:
            // The value is the count minus one: a 64-byte buffer takes $00 to $3F, and $3F means
            // 64 loads.
            if (value >= bufferSize || SectorOf(offset) != mBufferSector) {
                abort = true;
                break;
            }
            mBufferLeft = value + 1u;
            mBufferCount = 0;
            mState = CommandState::BufferLoad;
            break;

        case CommandState::BufferLoad: {
            // The first load fixes the page. With a 64-byte buffer, offset $12345 gives page $48D,
            // so later loads must stay within $12340 to $1237F.
            const uint32 page = offset / bufferSize;
            if (mBufferCount == 0)
                mBufferPage = page;

            if (page != mBufferPage || SectorOf(offset) != mBufferSector) {
                abort = true;
                break;
            }

            // Loading an address again replaces its byte in the same slot but still uses up one of
            // the announced loads. Four loads with one repeat therefore leave mBufferCount at 3,
            // and the count cannot outgrow the arrays.
            uint32 slot = 0;
            while (slot < mBufferCount && mBufferOffsets[slot] != offset)
                ++slot;
            if (slot == mBufferCount)
                mBufferOffsets[mBufferCount++] = offset;
            mBufferData[slot] = value;
            mPollValue = value;

            if (--mBufferLeft == 0)
                mState = CommandState::BufferConfirm;
            // Returned directly, because staying in BufferLoad would look like no change to the
            // comparison at the end.
            return true;
        }

        case CommandState::BufferConfirm:
            if (value != 0x29 || SectorOf(offset) != mBufferSector) {
                abort = true;
                break;
            }
            {
                // ProgramArrayByte overwrites mPollValue for each byte, and with a repeated
                // address the final slot need not hold the byte loaded last.
                const uint8 lastLoaded = mPollValue;  // DQ7 polls the last byte loaded
                for (uint32 i = 0; i < mBufferCount; ++i)
                    ProgramArrayByte(mBufferOffsets[i], mBufferData[i]);
                mPollValue = lastLoaded;
            }
            StartOperation(CommandState::Programming, mpInfo->mBufferProgramTime);
            return true;

        // Other writes, including a lone F0, leave the abort in place and report false.
        case CommandState::BufferAbort:
            if (value == 0xAA && IsUnlockAddress(offset, mpInfo->mUnlockAddress1))
                mState = CommandState::BufferAbortUnlock1;
            break;

        // A wrong second or third cycle goes back to the plain abort state, so the sequence has to
        // start again from AA.
        case CommandState::BufferAbortUnlock1:
            mState = value == 0x55 && IsUnlockAddress(offset, mpInfo->mUnlockAddress2)
                         ? CommandState::BufferAbortUnlock2
                         : CommandState::BufferAbort;
            break;

        default:  // BufferAbortUnlock2
            mState = value == 0xF0 && IsUnlockAddress(offset, mpInfo->mUnlockAddress1) ? CommandState::ReadArray
                                                                                       : CommandState::BufferAbort;
            break;
    }

    if (abort)
        mState = CommandState::BufferAbort;
    return mState != prev;
}
