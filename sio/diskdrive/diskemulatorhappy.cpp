// What software sees of the Happy 810/1050 upgrades (drive RAM behind out-of-range sector
// numbers, configuration, diagnostics) and of the Indus GT's code uploads, which switch the
// drive to Synchromesh timing when the uploaded firmware is recognised. Uploaded code is not run.
#include <sio/diskdrive/diskemulator.h>

#include <core/checksum.h>

#include <algorithm>
#include <cstring>

namespace diskemulatorhappy {

// Happy 1050 RAM window in sector numbers; code uploads land from $9600 up.
constexpr uint32 kHappy1050RAMFirst = 0x8000;
// This end is exclusive, while kHappy810RAMLast is inclusive. HappyRAMOffset tests the two with
// different operators to match.
constexpr uint32 kHappy1050RAMEnd = 0x9800;
constexpr uint32 kHappy1050CodeSector = 0x9600;
constexpr uint32 kHappy810RAMFirst = 2048;
constexpr uint32 kHappy810RAMLast = 4992;
constexpr uint32 kHappySpinUpCycles = 894886;

// Expected SIO checksum of each block of a recognised Indus GT firmware upload, by upload state - 2.
constexpr uint8 kCodeChecksums[19] = {0x49, 0x22, 0xA0, 0xCF, 0x00, 0xDA, 0xBA, 0x62, 0xF5, 0x00,
                                      0xA4, 0xEE, 0x96, 0x00, 0x6E, 0xBA, 0x62, 0xF5, 0x00};

// A loader is recognised by its length and SIO checksum together. mState is the value that goes
// into mHappyState on a match, and it picks the chain of firmware blocks expected next.
struct IndusLoader {
    uint32 mLength;
    uint8 mChecksum;
    uint8 mState;
    const char* mpLog;
};

// The last two entries share the length 229, so the checksum alone tells them apart.
constexpr IndusLoader kIndusLoaders[] = {
    {25, 0x52, 1, "Accepting code upload: Indus GT version check.\n"},
    {138, 0xEB, 2, "Accepting code upload: Indus GT Synchromesh firmware loader.\n"},
    {229, 0x45, 7, "Accepting code upload: Indus GT SuperSynchromesh + RamCharger firmware loader.\n"},
    {229, 0xF0, 16, "Accepting code upload: Indus GT SuperSynchromesh firmware loader.\n"},
};

}  // namespace diskemulatorhappy

// This test is wider than the RAM window. A Happy 810 read of sector 1000 returns true here, yet
// HappyRAMOffset gives -1 for it, so the read handler answers with a NAK. A write to the same
// sector returns false, because writes count from 2048 up.
bool QVDiskEmulator::IsHappyRAMSector(bool write) const {
    if (IsMode(kQVDiskEmulationMode_Happy1050))
        return mSector >= diskemulatorhappy::kHappy1050RAMFirst;
    if (IsMode(kQVDiskEmulationMode_Happy810))
        return write ? mSector >= diskemulatorhappy::kHappy810RAMFirst : mSector > 720;
    return false;
}

namespace diskemulatorhappy {

// The RAM offset of a sector transfer, or -1 when it falls outside the RAM window or would run
// past the end of the RAM (sectors can be larger than what is left of it).
sint32 HappyRAMOffset(QVDiskEmulationMode mode, uint32 sector, uint32 size) {
    // Each sector number stands for one byte of RAM, not for one sector's worth. On the Happy
    // 1050, sector $8080 gives offset $80, so 128-byte transfers that are to lie end to end must
    // use sector numbers 128 apart.
    uint32 offset;
    if (mode == kQVDiskEmulationMode_Happy1050) {
        if (sector < kHappy1050RAMFirst || sector >= kHappy1050RAMEnd)
            return -1;
        offset = sector - kHappy1050RAMFirst;
    } else {
        if (sector < kHappy810RAMFirst || sector > kHappy810RAMLast)
            return -1;
        offset = sector - kHappy810RAMFirst;
    }
    if (offset + size > QVDiskEmulator::kHappyRAMSize)
        return -1;
    return (sint32)offset;
}

}  // namespace diskemulatorhappy

void QVDiskEmulator::ProcessHappyRAMRead() {
    // A sector size of zero, as when the geometry is unknown, falls back to 128 bytes. The write
    // handlers work out the size in the same way, so the check and the copy agree.
    const uint32 size = std::min(mSectorSize ? mSectorSize : 128u, kBufferSize);
    const sint32 offset = diskemulatorhappy::HappyRAMOffset(mEmulationMode, mSector, size);
    if (offset >= 0) {
        memcpy(mSendBuffer.data(), mHappyRAM.data() + offset, size);
        BeginTransferACKCmd();
        QueueDelay(500);
        SendResult(true, size);
    } else {
        BeginTransferNAKCommand();
        QueueDelay(500);
        SendResult(false, size);
    }
    EndCommand();
}

void QVDiskEmulator::ProcessHappyRAMWrite() {
    const uint32 size = std::min(mSectorSize ? mSectorSize : 128u, kBufferSize);
    // The range is checked before the command is acknowledged, so a refused write never starts to
    // receive a data frame.
    if (diskemulatorhappy::HappyRAMOffset(mEmulationMode, mSector, size) < 0) {
        mbErrorFlag = true;
        BeginTransferNAKCommand();
        SendResult(false, size);
        EndCommand();
        return;
    }
    mbErrorFlag = false;
    BeginTransferACKCmd();
    BeginReceive(size);
    // The fence number carries the model into the data phase: ProcessHappyRAMWriteData takes state
    // 50 to mean a Happy 1050.
    WaitForFence(IsMode(kQVDiskEmulationMode_Happy1050) ? 50 : 60);
}

void QVDiskEmulator::ProcessHappyRAMWriteData() {
    const uint32 size = std::min(mSectorSize ? mSectorSize : 128u, kBufferSize);
    // The serial interface has acknowledged the data frame already: the computer sees ACK,
    // ACK, Complete.
    QueueDelay(500);
    SetSpeedByTransfer();
    mpSIO->SendComplete(false);
    // A write to the code area sets the flag that the RAM test, head position and RPM test
    // commands require. Until then they are answered as unsupported.
    if (mCommandState == 50 && mSector >= diskemulatorhappy::kHappy1050CodeSector)
        mHappyState = 1;
    const sint32 offset = diskemulatorhappy::HappyRAMOffset(mEmulationMode, mSector, size);
    if (offset >= 0)
        memcpy(mHappyRAM.data() + offset, mReceiveBuffer.data(), size);
    EndCommand();
}

void QVDiskEmulator::ProcessCommandHappyConfig() {
    if (!IsMode(kQVDiskEmulationMode_Happy1050)) {
        ProcessUnsupportedCommand();
        return;
    }
    BeginTransferACKCmd();
    const uint8 aux1 = (uint8)mSector;
    const uint8 aux2 = (uint8)(mSector >> 8);
    // If the upper six bits of aux1 are all clear, the setting stays as it was. Otherwise
    // buffering goes off when aux1 and aux2 share bit $20 or $40: $2020 turns it off, $0020 turns
    // it on.
    if (aux1 & 0xFC)
        mbTrackBuffering = !(aux1 & aux2 & 0x60);
    QueueDelay(450);
    BeginTransferComplete();
    EndCommand();
}

// The two models answer differently: the 1050 stops its motor and completes without data, while
// the 810 returns 128 zero bytes and leaves the motor alone.
void QVDiskEmulator::ProcessCommandHappyQuiet() {
    if (IsMode(kQVDiskEmulationMode_Happy1050)) {
        BeginTransferACKCmd();
        QueueDelay(450);
        TurnOffMotor();
        BeginTransferComplete();
    } else if (IsMode(kQVDiskEmulationMode_Happy810)) {
        BeginTransferACKCmd();
        QueueDelay(450);
        memset(mSendBuffer.data(), 0, 128);
        SendResult(true, 128);
    } else {
        ProcessUnsupportedCommand();
        return;
    }
    EndCommand();
}

void QVDiskEmulator::ProcessCommandHappyRAMTest() {
    if (!IsMode(kQVDiskEmulationMode_Happy1050) || !mHappyState) {
        ProcessUnsupportedCommand();
        return;
    }
    BeginTransferACKCmd();
    QueueDelay(450);
    memset(mSendBuffer.data(), 0, 128);
    SendResult(true, 128);
    EndCommand();
}

// The command runs in two passes. The first acknowledges, moves the head and sets fence 1; the
// second enters in state 1 and sends Complete, so the computer hears it after the seek time has
// been queued.
void QVDiskEmulator::ProcessCommandHappyHeadPosition() {
    if (!IsMode(kQVDiskEmulationMode_Happy1050) || !mHappyState) {
        ProcessUnsupportedCommand();
        return;
    }
    if (mCommandState == 1) {
        BeginTransferComplete();
        EndCommand();
        return;
    }

    BeginTransferACKCmd();
    QueueDelay(450);
    // The track arrives inverted in the low byte: $D8 gives 39, the last one accepted, and $D7
    // gives 40, which ends in an error. Command $28 ignores the byte and goes to track 0.
    const sint32 target = mCommand == 0x28 ? 0 : (sint32)((mSector & 0xFF) ^ 0xFF);
    if (target >= 40) {
        BeginTransferError();
        EndCommand();
        return;
    }
    if (TurnOnMotor(0))
        WarpOrDelay(diskemulatorhappy::kHappySpinUpCycles, 0);
    const sint32 old = mCurrentTrack;
    mCurrentTrack = target;
    if (target != old) {
        // An inward move costs one step more than the distance: 10 to 20 takes 11 steps, 20 to 10
        // takes 10.
        const uint32 steps = (uint32)std::abs(target - old) + (target > old ? 1 : 0);
        PlaySeekSound(0, steps, false, 0);
        WarpOrDelay(GetSeekTime(steps), 0);
    }
    WaitForFence(1);
}

void QVDiskEmulator::ProcessCommandHappyRPMTest() {
    if (!IsMode(kQVDiskEmulationMode_Happy1050) || !mHappyState) {
        ProcessUnsupportedCommand();
        return;
    }
    if (mCommandState == 0) {
        BeginTransferACKCmd();
        QueueDelay(450);
        WaitForFence(1);
        return;
    }

    UpdateRotationalCounter();
    const uint32 rev = Revolution();
    // The reply waits for the second pass through position zero. From a quarter turn that is 1.75
    // revolutions.
    uint32 delay = 2 * rev - mRotationalPosition % rev;
    if (!mbAccurateSectorTiming) {
        // Without accurate timing the same end point is reached at once: one turn goes into the
        // count and the other stays in the position, until UpdateRotationalCounter folds it in
        // with the motor running.
        SetRotationalPosition(rev);
        ++mRotationCount;
        delay = 0;
    }
    QueueDelay(delay);
    memset(mSendBuffer.data(), 0, 128);
    mSendBuffer[0] = 0x28;
    mSendBuffer[1] = 0x1B;
    SendResult(true, 128);
    EndCommand();
}

// mCommandState tells which phase of one command this is, while mHappyState remembers upload
// progress from one command to the next.
void QVDiskEmulator::ProcessCommandIndusExecute() {
    if (!IsMode(kQVDiskEmulationMode_IndusGT)) {
        ProcessUnsupportedCommand();
        return;
    }

    if (mCommandState == 3) {
        // A code upload has arrived.
        const uint32 length = mSector & 0xFF;
        const uint8 c = QVComputeSIOChecksum(mReceiveBuffer.data(), length);
        // Progress is cleared before the search, so an unknown upload also drops any chain that
        // was under way.
        mHappyState = 0;
        for (const diskemulatorhappy::IndusLoader& loader : diskemulatorhappy::kIndusLoaders) {
            if (loader.mLength == length && loader.mChecksum == c) {
                mHappyState = loader.mState;
                g_QVLCDisk <<= loader.mpLog;
                WarpOrDelay(1000, 0);
                BeginTransferComplete();
                EndCommand();
                return;
            }
        }
        g_QVLCDisk("Rejecting unknown code upload: len=$%04X bytes, checksum=$%02X\n", (unsigned)length, c);
        WarpOrDelay(1000, 0);
        BeginTransferError();
        EndCommand();
        return;
    }

    if (mCommandState == 10) {
        // A firmware block has arrived.
        const uint8 s = mHappyState;
        // This must give the same length as the expression that started the receive below, or the
        // checksum would cover the wrong bytes.
        const uint32 length = s == 2 ? 103 : (s == 7 || s == 16) ? 105 : s == 12 ? 245 : 256;
        const uint8 c = QVComputeSIOChecksum(mReceiveBuffer.data(), length);
        // The states that request a block lie between 2 and 19, so the index stays inside the
        // table. The zero entries belong to states 6, 11, 15 and 20, which take no block.
        const uint8 expected = diskemulatorhappy::kCodeChecksums[s - 2];
        WarpOrDelay(1000, 0);
        if (c == expected) {
            // Each good block moves the chain on by one: 2 to 6, 7 to 11, 12 to 15 or 16 to 20. A
            // bad block resets it to 0, and a loader must be uploaded again.
            mHappyState = (uint8)(s + 1);
            BeginTransferComplete();
        } else {
            g_QVLCDisk("Rejecting Synchromesh code upload: state=%d, chksum=$%02X, expected=$%02X\n", (int)s, c,
                       expected);
            mHappyState = 0;
            BeginTransferError();
        }
        EndCommand();
        return;
    }

    mbErrorFlag = false;
    const uint32 aux = mSector;
    const uint8 s = mHappyState;
    // Bit 8 marks a loader upload and the low byte is its length: $0119 announces 25 bytes. Other
    // values from $0100 up, such as $0200, get a NAK.
    if (aux & 0x100) {
        BeginTransferACKCmd();
        SetSpeedByTransfer();
        mpSIO->ReceiveData(0, aux & 0xFF, true);
        mCommandState = 2;
        g_QVLCDisk <<= "Sent ACK, now waiting for upload data.\n";
        WaitForFence(3);
        return;
    }
    if (aux >= 0x100) {
        BeginTransferNAKCommand();
        EndCommand();
        return;
    }

    switch (s) {
        case 2: case 3: case 4: case 5: case 7: case 8: case 9: case 10:
        case 12: case 13: case 14: case 16: case 17: case 18: case 19: {
            BeginTransferACKCmd();
            mCommandState = 10;
            const uint32 length = s == 2 ? 103 : (s == 7 || s == 16) ? 105 : s == 12 ? 245 : 256;
            SetSpeedByTransfer();
            mpSIO->ReceiveData(0, length, true);
            ++mCommandState;
            g_QVLCDisk("Sent ACK, now waiting for upload data (%u bytes).\n", (unsigned)length);
            WaitForFence(10);
            return;
        }
        // These states end a chain, so the command executes instead of asking for data. State 11
        // moves on to 12 so that the RamCharger blocks can follow.
        case 6: case 11: case 15: case 20:
            BeginTransferACKCmd();
            QueueDelay(1000);
            BeginTransferComplete();
            if (s == 6) {
                g_QVLCDisk <<= "Firmware upload recognized. Enabling Synchromesh operation.\n";
                mpProfile = &QVGetDiskProfileIndusGTSynchromesh();
            } else if (s == 11 || s == 20) {
                g_QVLCDisk <<= "Firmware upload recognized. Enabling SuperSynchromesh operation.\n";
                mpProfile = &QVGetDiskProfileIndusGTSuperSynchromesh();
                mHappyState = s == 11 ? 12 : 0;
            } else {
                g_QVLCDisk <<= "Firmware upload recognized. Ignoring RamCharger firmware.\n";
                mHappyState = 0;
            }
            break;
        // The version reply is given once per upload, since the state returns to 0 and the next
        // execute falls into the default case.
        case 1:
            BeginTransferACKCmd();
            mSendBuffer[0] = 0x20;
            mSendBuffer[1] = 0x01;
            SendResult(true, 2);
            mHappyState = 0;
            break;
        default:
            BeginTransferACKCmd();
            BeginTransferError();
            break;
    }
    EndCommand();
}
