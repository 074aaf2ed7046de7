// The standard disk commands: status, read sector, write and put sector, the format variants,
// the PERCOM configuration block and the high-speed index query.
#include <sio/diskdrive/diskemulator.h>

#include <core/checksum.h>
#include <media/disk/diskimage.h>

#include <algorithm>
#include <cstring>

namespace diskemulatorcommands {

// Byte layout used by the code below: 0 tracks, 2-3 sectors per track (high byte first), 4 sides
// minus one, 5 density flags, 6-7 sector size (high byte first). This block gives 40 * 1 * 18 =
// 720 sectors of 128 bytes.
constexpr uint8 kDefaultPERCOM[12] = {40, 1, 0, 18, 0, 0, 0, 128, 0xFF, 0, 0, 0};
// Differs from the block above in 26 sectors per track and the MFM flag 0x04, which makes 40 * 26
// = 1040 sectors of 128 bytes.
constexpr uint8 kDefaultPERCOMED[12] = {40, 1, 0, 26, 0, 0x04, 0, 128, 0xFF, 0, 0, 0};

uint32 PERCOMSectorsPerTrack(const uint8* b) { return ((uint32)b[2] << 8) | b[3]; }
uint32 PERCOMSectorSize(const uint8* b) { return ((uint32)b[6] << 8) | b[7]; }

// The last sector the drive's seek can reach without a disk: 40 tracks of 18.
constexpr uint32 kNoDiskMaxSector = 720;

}  // namespace diskemulatorcommands

// ---- status -------------------------------------------------------------------------------------

void QVDiskEmulator::ProcessCommandStatus() {
    BeginTransferACKCmd();
    WarpOrDelayFromStopBit(mpProfile->mCyclesToStatusComplete);

    // The three density bits come from the PERCOM block, not from the image, so a block the
    // computer has just written shows up here before a format. Byte 6 is the high byte of the
    // sector size, so 0x20 is set from 256 bytes up; byte 4 is nonzero for two sides.
    uint8 status = 0;
    if (mbErrorFlag)
        status |= 0x04;
    if (!mbWriteEnabled)
        status |= 0x08;
    if (IsMotorRunning())
        status |= 0x10;
    if (mPERCOM[6])
        status |= 0x20;
    if (mPERCOM[4])
        status |= 0x40;
    if (diskemulatorcommands::PERCOMSectorsPerTrack(mPERCOM) == 26)
        status |= 0x80;

    // Edited as a copy so that mFDCStatus keeps the result of the last disk operation. The byte is
    // active low: a cleared bit 7 means not ready. A drive that can't report a missing disk has
    // the bit forced on; the others clear it when there are no sectors.
    uint8 fdc = mFDCStatus;
    if (!mpProfile->mbReportsMissingDisk)
        fdc |= 0x80;
    else if (!mVirtualSectorCount)
        fdc &= 0x7F;

    mSendBuffer[0] = status;
    mSendBuffer[1] = fdc;
    mSendBuffer[2] = IsMode(kQVDiskEmulationMode_XF551) ? 0xFE : 0xE0;
    mSendBuffer[3] = 0;
    SendResult(true, 4);
    EndCommand();
}

// ---- read ---------------------------------------------------------------------------------------

void QVDiskEmulator::ProcessCommandRead() {
    // Seek and locate own states 10, 11 and 13 to 16 and return true for them. The switch
    // therefore sees only the first call (0), the located sector (20) and the end of the data
    // transfer (21).
    if (ProcessSeekAndLocate(false))
        return;

    switch (mCommandState) {
        case 0:
            break;
        case 20:
            ProcessCommandReadLocated();
            return;
        case 21:
            FoldAccelSkew();
            // Logging waits until the reply has gone out, so the last rotation figure is the one
            // at the end of the transfer. The image is tested again because the disk can go while
            // the data is being sent, and LogReadSector dereferences it.
            if (g_QVLCDisk.mbEnabled && GetImage())
                LogReadSector();
            EndCommand();
            return;
        default:
            EndCommand();
            return;
    }

    mLastSectorShown = mSector;
    if (mpDiskInterface)
        mpDiskInterface->CheckSectorBreakpoint(mSector);

    // Tested before the disk and range checks, so a RAM sector is answered with no disk in the
    // drive and whatever the size of the image.
    if (IsHappyRAMSector(false)) {
        ProcessHappyRAMRead();
        return;
    }

    const bool hasDisk = GetImage() != nullptr;
    // Without a disk, sectors 1 to 720 are still acknowledged and then fail, as the drive would
    // only find out by trying. Sector 0 or 721 falls through to the NAK below.
    if (!hasDisk && mSector >= 1 && mSector <= diskemulatorcommands::kNoDiskMaxSector) {
        mbErrorFlag = true;
        // Clears bit 7 (not ready), sets bits 1, 4 and 5 and keeps bits 0, 2, 3 and 6. 0xFF
        // becomes 0x4D | 0x32 = 0x7F; after a write-protect error 0xBF it becomes 0x3F.
        mFDCStatus = (uint8)((mFDCStatus & 0x4D) | 0x32);
        BeginTransferACKCmd();
        if (!mpProfile->mbReportsMissingDisk)
            WarpOrDelay(2 * Revolution(), 1000);
        SendResult(false, 128);
        g_QVLCDisk("Reporting missing sector %d (no disk in drive).\n", (int)mSector);
        EndCommand();
        return;
    }

    // A refused sector gets a NAK instead of an ACK and leaves mFDCStatus as it was; only the
    // error flag records it. Sector numbers are 1-based, so 0 is refused too.
    if (!mSector || mSector > mVirtualSectorCount || !hasDisk) {
        mbErrorFlag = true;
        SetSpeedByCommandFrame();
        mpSIO->SendNAK();
        g_QVLCDisk("Error reading sector %d.\n", (int)mSector);
        EndCommand();
        return;
    }

    BeginTransferACKCmd();
    // No fence here, unlike in the write command: nothing more has to come from the computer
    // before the head can move.
    mCommandState = 10;
}

// Second half of a read, run once the locate steps have chosen mCurrentPhysSector and left their
// verdict in mFDCStatus. It charges the reading time first, then fetches the data and queues the
// reply.
void QVDiskEmulator::ProcessCommandReadLocated() {
    IQVDiskImage* image = GetImage();
    QVDiskPhysicalSectorInfo info{};
    // Time passes between locating and reading, so the image may have been removed or replaced. An
    // index beyond the present image is turned into "not found" before it is used.
    if (!image || (mCurrentPhysSector >= 0 && (uint32)mCurrentPhysSector >= image->GetPhysicalSectorCount()))
        mCurrentPhysSector = -1;
    if (mCurrentPhysSector >= 0)
        image->GetPhysicalSectorInfo((uint32)mCurrentPhysSector, info);

    // Accounts for the elapsed time first, then pins the position to where the sector was located,
    // so that lateness in getting here does not shift the timing that follows.
    UpdateRotationalCounter();
    if (mRotationalPosition != mLocatedPosition)
        SetRotationalPosition(mLocatedPosition);

    // Boot sectors go out as 128 bytes whatever the disk's sector size. With 256-byte sectors and
    // three boot sectors, sector 3 sends 128 bytes and sector 4 sends 256. A size of 0 counts as
    // 128, and the length never exceeds the buffer.
    uint32 length = mSector <= mBootSectorCount ? 128 : mSectorSize;
    length = std::min(length ? length : 128u, kBufferSize);

    if (mpProfile->mbTrackBuffer) {
        QueueDelay(400);
    } else {
        uint32 delay = GetCyclesToReadSector(length, info.mImageSize) + mpProfile->mCyclesSectorOverhead;
        // Without accurate timing the computer waits at most 1000 cycles, but the disk must still
        // turn by the whole amount. A delay of 9000 turns the disk 8000 cycles ahead at once and
        // queues the other 1000.
        if (delay > 1000 && !mbAccurateSectorTiming) {
            WarpRotation(delay - 1000);
            delay = 1000;
        }
        QueueDelay(delay);
    }

    // Bit 4 cleared means record not found, so there is no data to fetch even if a copy is
    // selected.
    if (mCurrentPhysSector >= 0 && (mFDCStatus & 0x10)) {
        uint32 size = info.mImageSize;
        if (size > kBufferSize) {
            // A copy larger than any sector the drive can hold: the image is damaged.
            size = kBufferSize;
            mFDCStatus = 0xF7;
        }
        try {
            image->ReadPhysicalSector((uint32)mCurrentPhysSector, mSendBuffer.data(), size);
        } catch (const KQException&) {
            // A failed image read is passed on as a CRC error (bit 3 cleared) with zeros as data,
            // so the previous sector's bytes do not leak into the reply and the exception stops
            // here.
            memset(mSendBuffer.data(), 0, size);
            mFDCStatus = 0xF7;
        }
        // Two different tests. A cleared bit anywhere sets the error flag for the next status
        // command, but only bits 1, 2, 3 and 5 (mask 0x2E) fail this read. 0xF7 & 0x2E is 0x26, so
        // a CRC error fails it. Weak bits are scrambled only for a failing read, from the weak
        // offset to the end of the copy: offset 100 of 128 changes the last 28 bytes.
        mbErrorFlag = mFDCStatus != 0xFF;
        if ((mFDCStatus & 0x2E) != 0x2E && info.mWeakDataOffset >= 0 && (uint32)info.mWeakDataOffset < size)
            ScrambleWeakBits(mSendBuffer.data() + info.mWeakDataOffset, size - (uint32)info.mWeakDataOffset);
        SendResult((mFDCStatus & 0x2E) == 0x2E, length);
        WaitForFence(21);
        return;
    }

    mbErrorFlag = true;
    SendResult(false, length);
    g_QVLCDisk("Reporting missing sector %d.\n", (int)mSector);
    EndCommand();
}

// Judges the status recorded in the image, where a cleared bit means an error. The first match
// wins: 0xF1 has bits 1, 2 and 3 cleared and is named a long sector, not a CRC error. Weak data
// outranks them all.
const char* QVDiskEmulator::GetSectorErrorSuffix(const QVDiskPhysicalSectorInfo& info) const {
    if (info.mWeakDataOffset >= 0)
        return " (w/weak bits)";
    if (!(info.mFDCStatus & 0x02))
        return " (w/long sector)";
    if (!(info.mFDCStatus & 0x08))
        return " (w/CRC error)";
    if (!(info.mFDCStatus & 0x10))
        return " (w/missing sector)";
    if (!(info.mFDCStatus & 0x20))
        return " (w/deleted sector)";
    return "";
}

// The caller must make sure an image is mounted. With no physical sector the copy numbers print as
// 0/0; otherwise the loop counts the copies of the virtual sector and turns the zero-based ordinal
// into a 1-based one.
void QVDiskEmulator::LogReadSector() const {
    IQVDiskImage* image = GetImage();
    QVDiskPhysicalSectorInfo info{};
    uint32 ordinal = 0;
    uint32 copies = 0;
    if (mCurrentPhysSector >= 0) {
        image->GetPhysicalSectorInfo((uint32)mCurrentPhysSector, info);
        for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(*image, mSector - 1)) {
            ++copies;
            if (e.mPhysicalSector == (uint32)mCurrentPhysSector)
                ordinal = e.mOrdinal + 1;
        }
    }
    const uint32 rev = Revolution();
    // The checksum covers the send buffer, so this must run before another command refills it. The
    // last position is divided by the revolution: a quarter turn past the index prints as 0.25.
    g_QVLCDisk("Reading vsec=%3d (%d/%d) (trk=%d), psec=%3d, chk=%02X, rot=%.2f >> %.2f >> %.2f >> %.2f%s.\n",
               (int)mSector, (int)ordinal, (int)copies, (int)GetTrackOfSector(mSector), (int)mCurrentPhysSector,
               QVComputeSIOChecksum(mSendBuffer.data(), mLastTransferLength), (double)mRotationAtCommandStart,
               (double)mRotationAtSearchStart, (double)info.mRotPos,
               (double)((float)GetUpdatedRotationalCounter() / (float)rev), GetSectorErrorSuffix(info));
}

// ---- write --------------------------------------------------------------------------------------

void QVDiskEmulator::ProcessCommandWrite() {
    // Path of a normal write: state 0 acknowledges and receives the data, the fence leads to seek
    // and locate from state 10, and state 20 stores the sector. States 50 and 60 belong to writes
    // into Happy RAM.
    if (ProcessSeekAndLocate(true))
        return;

    switch (mCommandState) {
        case 0:
            break;
        case 20:
            ProcessCommandWriteLocated();
            return;
        case 50:
        case 60:
            ProcessHappyRAMWriteData();
            return;
        default:
            EndCommand();
            return;
    }

    mLastSectorShown = mSector;
    // Dropped before the sector is even checked, so that a later read can't take the old contents
    // of a track for buffered. A refused write drops it as well.
    mBufferedTrack = -1;
    if (mpDiskInterface)
        mpDiskInterface->CheckSectorBreakpoint(mSector);

    if (IsHappyRAMSector(true)) {
        ProcessHappyRAMWrite();
        return;
    }

    IQVDiskImage* image = GetImage();
    // Write protection is not tested here: a protected disk still takes the data frame and fails
    // in ProcessCommandWriteLocated. With no disk the command gets a NAK, whereas a read of
    // sectors 1 to 720 is acknowledged first.
    if (image && mSector >= 1 && mSector <= mVirtualSectorCount) {
        mbErrorFlag = false;
        BeginTransferACKCmd();
        BeginReceive(image->GetSectorSize(mSector - 1));
        g_QVLCDisk <<= "Sent ACK, now waiting for write data.\n";
        // The seek begins only after the data has arrived, since state 10 is entered through the
        // fence.
        WaitForFence(10);
        return;
    }

    mbErrorFlag = true;
    BeginTransferNAKCommand();
    EndCommand();
    g_QVLCDisk("Error writing sector %d.\n", (int)mSector);
}

// Checks image, protection and sector anew, because they can change while the data arrives and the
// head moves. No image reports 0xEF (not found) and a protected disk 0xBF (bit 6 cleared); in the
// third case mFDCStatus stays as the locate steps left it.
void QVDiskEmulator::ProcessCommandWriteLocated() {
    IQVDiskImage* image = GetImage();
    bool fail = false;
    if (!image) {
        mFDCStatus = 0xEF;
        fail = true;
    } else if (!mbWriteEnabled) {
        mFDCStatus = 0xBF;
        fail = true;
    } else if (mCurrentPhysSector < 0 || !image->IsValidPhysicalSector((uint32)mCurrentPhysSector) ||
               mSector > mVirtualSectorCount) {
        fail = true;
    }
    if (fail) {
        mbErrorFlag = true;
        BeginTransferError();
        EndCommand();
        return;
    }

    const uint32 psec = (uint32)mCurrentPhysSector;
    QVDiskPhysicalSectorInfo info;
    image->GetPhysicalSectorInfo(psec, info);
    g_QVLCDisk("Writing vsec=%3u, psec=%3u.\n", (unsigned)mSector, (unsigned)psec);
    try {
        // Thrown into the handler below, so a copy too large for the buffer ends like a failed
        // image write, with status 0xF7.
        if (info.mImageSize > kBufferSize)
            throw KQException("Sector too large.");
        // The status 0xFF is stored with the data, so rewriting a sector clears an error recorded
        // for it.
        image->WritePhysicalSector(psec, mReceiveBuffer.data(), info.mImageSize, 0xFF);
        mFDCStatus = 0xFF;
        mbErrorFlag = false;
    } catch (const KQException&) {
        mFDCStatus = 0xF7;
        mbErrorFlag = true;
    }
    if (mpDiskInterface)
        mpDiskInterface->OnDiskModified();

    uint32 delay = 2000;
    if (mbAccurateSectorTiming) {
        UpdateRotationalCounter();
        const uint32 rev = Revolution();
        // Turning distance from the present position to the sector; adding rev first keeps the
        // unsigned difference from wrapping. With rev 500000, sector at 100000 and head at 400000
        // it is 200000, plus 10000. The verifying write 'W' needs another turn to read back:
        // 710000.
        delay = (mLocatedPosition % rev + rev - mRotationalPosition % rev) % rev + 10000;
        if (mActiveCommand == 'W' || mActiveCommand == 'w')
            delay += rev;
    }
    // The cap of 932 keeps the subtraction from wrapping below zero: 500 cycles per byte give
    // 1148, and 932 or more give 716.
    WarpOrDelay(delay, 1648 - std::min<uint32>(mpProfile->mCyclesPerSIOByte, 932));

    if (mbErrorFlag)
        BeginTransferError();
    else
        BeginTransferComplete();
    EndCommand();
}

// ---- format -------------------------------------------------------------------------------------

void QVDiskEmulator::SetDensityFromPERCOM() {
    // Changes the density the drive works with, not the image. 0x04 means MFM alone, 0x06 both
    // flags.
    mbMFM = (mPERCOM[5] & 0x04) != 0;
    mbHighDensity = (mPERCOM[5] & 0x02) != 0;
}

// State 0 checks and acknowledges, 2 takes the block sent with command 0x66, 3 formats the image,
// 4 repeats once per head position and 5 sends the result. Commands without a data frame go from 0
// straight to 3.
void QVDiskEmulator::ProcessCommandFormat() {
    switch (mCommandState) {
        case 0:
            break;
        case 2:
            // The first 12 bytes of the 128 received are the PERCOM block. A rejected block leaves
            // the old one in place and ends the command before the image is touched.
            if (!SetPERCOMData(mReceiveBuffer.data())) {
                BeginTransferError();
                EndCommand();
                return;
            }
            if (mpProfile->mbSupportsCmdPERCOM)
                SetDensityFromPERCOM();
            WaitForFence(3);
            return;
        case 3:
            ProcessCommandFormatWrite();
            return;
        case 4: {
            const uint32 tracks = mTrackCount;
            // mSector counts head positions here, not sectors. Two passes are made over the disk:
            // with 40 tracks it runs from 0 to 79, and at 40 the head goes back to track 0. The
            // track range is tested only at the start; the last comparison also fails for 0
            // tracks, which guards the modulo below.
            if ((mSector || (tracks >= 40 && tracks <= 80)) && mSector < 2 * tracks) {
                TurnOnMotor(0);
                const sint32 target = (sint32)(mSector % tracks);
                const uint32 steps = (uint32)std::abs(mCurrentTrack - target);
                PlaySeekSound(0, steps, false, 0);
                mCurrentTrack = target;
                if (mpDiskInterface)
                    mpDiskInterface->SetShowActivity(true, (uint32)target, 0);
                ++mSector;
                // Rounds the seek up to whole turns and adds one more, so each position ends at
                // the same angle. A seek of exactly one turn, or none, takes two turns; one cycle
                // longer takes three.
                const uint32 d = steps ? GetSeekTime(steps) - 1 : 0;
                QueueDelay(Revolution() * (d / Revolution() + 2));
                WaitForFence(4);
            } else {
                WaitForFence(5);
            }
            return;
        }
        case 5:
            // The reply is the list of bad sectors; 0xFF bytes from the start mean that none were
            // found.
            std::fill(mSendBuffer.begin(), mSendBuffer.begin() + std::min(mSectorSize, kBufferSize), 0xFF);
            SendResult(true, mSectorSize);
            EndCommand();
            return;
        default:
            EndCommand();
            return;
    }

    // Bit 7 marks the high-speed form of a command, so 0xA1 and 0x21 share a base. Tests that
    // concern only one form use mCommand itself.
    const uint8 base = mCommand & 0x7F;
    if (mCommand == 0xA3 && !mpProfile->mbSupportsCmdFormatBoot) {
        ProcessUnsupportedCommand();
        return;
    }
    // Command 0x21 on an XF551 must not make an enhanced-density disk, so a 26-sector block falls
    // back to 18 sectors of 128 bytes on one side. A double-density block with 18 sectors stays as
    // it is.
    if (base == 0x21 && IsMode(kQVDiskEmulationMode_XF551) && diskemulatorcommands::PERCOMSectorsPerTrack(mPERCOM) >= 26) {
        mPERCOM[2] = 0;
        mPERCOM[3] = 18;
        mPERCOM[4] = 0;
        mPERCOM[5] = 0;
        mPERCOM[6] = 0;
        mPERCOM[7] = 128;
    }
    if ((base == 0x66 && !mpProfile->mbSupportsCmdFormatSkewed) || (base == 0x22 && IsMode(kQVDiskEmulationMode_810))) {
        ProcessUnsupportedCommand();
        return;
    }
    if (mCommand == 0xA1 && IsMode(kQVDiskEmulationMode_XF551))
        mbTransferHighSpeed = false;

    // A blocked format is still acknowledged and answered with a full data frame: 0xFF 0xFF, then
    // zeros, marked as failed. Command 0x22 sends 128 bytes, the others the sector size. The
    // drive's density is changed only after this check.
    if (!mbWriteEnabled || !mbFormatAllowed) {
        g_QVLCDisk <<= !mbWriteEnabled ? "FORMAT COMMAND RECEIVED. Blocking due to read-only disk!\n"
                                       : "FORMAT COMMAND RECEIVED. Blocking due to format-protected disk!\n";
        const uint32 length = std::min(base == 0x22 ? 128u : std::max(mSectorSize, 128u), kBufferSize);
        BeginTransferACK();
        std::fill(mSendBuffer.begin(), mSendBuffer.begin() + length, 0);
        mSendBuffer[0] = 0xFF;
        mSendBuffer[1] = 0xFF;
        mbErrorFlag = true;
        mFDCStatus = 0xBF;
        SendResult(false, length);
        EndCommand();
        return;
    }

    if (mpProfile->mbSupportsCmdPERCOM)
        SetDensityFromPERCOM();
    TurnOnMotor(0);
    mbErrorFlag = false;
    BeginTransferACKCmd();
    if (base == 0x66) {
        SetSpeedByTransfer();
        mpSIO->ReceiveData(0, 128, true);
        ++mCommandState;
        g_QVLCDisk <<= "Sent ACK, now waiting for PERCOM and sector skew data.\n";
        WaitForFence(2);
    } else {
        WaitForFence(3);
    }
}

void QVDiskEmulator::ProcessCommandFormatWrite() {
    const uint8 base = mCommand & 0x7F;
    // Command 0x22 is tested first, so a 1050 gets the 26-sector block for it and the 18-sector
    // one for other formats. Drives not named here format by the block the computer last set.
    // mPERCOM is overwritten, so later status replies match the new disk.
    if (base == 0x22)
        memcpy(mPERCOM, diskemulatorcommands::kDefaultPERCOMED, 12);
    else if (IsMode(kQVDiskEmulationMode_810) || IsMode(kQVDiskEmulationMode_1050))
        memcpy(mPERCOM, diskemulatorcommands::kDefaultPERCOM, 12);

    if (mCommand == 0xA3) {
        g_QVLCDisk <<= "Boot track format command received. Silently ignoring as we don't support partially formatted disks.\n";
    } else {
        const uint32 spt = diskemulatorcommands::PERCOMSectorsPerTrack(mPERCOM);
        // For example 40 * (0 + 1) * 18 = 720, or 1040 with 26 sectors per track.
        const uint32 total = (uint32)mPERCOM[0] * ((uint32)mPERCOM[4] + 1) * spt;
        const uint32 size = diskemulatorcommands::PERCOMSectorSize(mPERCOM);
        g_QVLCDisk("FORMAT COMMAND RECEIVED. Reformatting disk as %u sectors of %u bytes each.\n", (unsigned)total,
                   (unsigned)size);
        QVDiskGeometryInfo g{};
        g.mSectorSize = (uint16)size;
        // Sizes of 128 and 256 get three boot sectors, 512 and above none.
        g.mBootSectorCount = size < 512 ? 3 : 0;
        g.mTotalSectorCount = total;
        g.mTrackCount = mPERCOM[0];
        g.mSectorsPerTrack = spt;
        g.mSideCount = (uint8)(mPERCOM[4] + 1);
        g.mbMFM = (mPERCOM[5] & 0x04) != 0;
        g.mbHighDensity = (mPERCOM[5] & 0x02) != 0;
        try {
            if (mpDiskInterface)
                mpDiskInterface->FormatDisk(g);
        } catch (const KQException&) {
            // A geometry the image cannot take (the computer chose it through PERCOM).
            mbErrorFlag = true;
            mFDCStatus = 0xF7;
            const uint32 length = std::min(std::max(mSectorSize, 128u), kBufferSize);
            std::fill(mSendBuffer.begin(), mSendBuffer.begin() + length, 0xFF);
            SendResult(false, length);
            EndCommand();
            return;
        }
    }

    // Restarts the position counter for state 4; until here it held the command's auxiliary word.
    // Without accurate timing the head sweep is skipped for one fixed delay.
    mSector = 0;
    if (mbAccurateSectorTiming) {
        QueueDelay(1000);
        WaitForFence(4);
    } else {
        QueueDelay(1000000);
        WaitForFence(5);
    }
}

// ---- PERCOM and high-speed index ---------------------------------------------------------------

void QVDiskEmulator::ComputePERCOMBlockFromGeometry() {
    if (!GetImage()) {
        memcpy(mPERCOM, diskemulatorcommands::kDefaultPERCOM, 12);
        return;
    }
    // Uses the same layout and flag bits that SetDensityFromPERCOM and the format read back. A
    // one-sided MFM disk with 40 tracks of 18 sectors of 256 bytes gives 40, 1, 0, 18, 0, 4, 1, 0.
    mPERCOM[0] = (uint8)mTrackCount;
    mPERCOM[1] = 1;
    mPERCOM[2] = (uint8)(mSectorsPerTrack >> 8);
    mPERCOM[3] = (uint8)mSectorsPerTrack;
    mPERCOM[4] = (uint8)(mSideCount ? mSideCount - 1 : 0);
    mPERCOM[5] = (uint8)((mbMFM ? 4 : 0) | (mbHighDensity ? 2 : 0));
    mPERCOM[6] = (uint8)(mSectorSize >> 8);
    mPERCOM[7] = (uint8)mSectorSize;
    mPERCOM[8] = 0xFF;
    mPERCOM[9] = 0;
    mPERCOM[10] = 0;
    mPERCOM[11] = 0;
}

void QVDiskEmulator::ProcessCommandReadPERCOM() {
    if (!mpProfile->mbSupportsCmdPERCOM) {
        ProcessUnsupportedCommand();
        return;
    }
    BeginTransferACKCmd();
    WarpOrDelayFromStopBit(mpProfile->mCyclesToPERCOMReadComplete);
    memcpy(mSendBuffer.data(), mPERCOM, 12);
    // Changed in the reply only; the stored block keeps its own bytes 1 and 8.
    if (IsMode(kQVDiskEmulationMode_XF551)) {
        mSendBuffer[1] = 0;
        mSendBuffer[8] = 1;
    }
    const uint32 size = diskemulatorcommands::PERCOMSectorSize(mPERCOM);
    g_QVLCDisk("Reading PERCOM data: %u sectors of %u bytes each, %u boot sectors\n",
               (unsigned)(((uint32)mPERCOM[4] + 1) * mPERCOM[0] * diskemulatorcommands::PERCOMSectorsPerTrack(mPERCOM)),
               (unsigned)size, size < 257 ? 3u : 0u);
    SendResult(true, 12);
    EndCommand();
}

void QVDiskEmulator::ProcessCommandWritePERCOM() {
    if (mCommandState == 0) {
        if (!mpProfile->mbSupportsCmdPERCOM) {
            ProcessUnsupportedCommand();
            return;
        }
        BeginTransferACKCmd();
        SetSpeedByTransfer();
        mpSIO->ReceiveData(0, 12, true);
        ++mCommandState;
        g_QVLCDisk <<= "Sent ACK, now waiting for PERCOM block data.\n";
        WaitForFence(1);
        return;
    }

    // A bad block has already been acknowledged, so it can only be reported by an error at the
    // end. Density follows at once only on drives whose profile says so; on others that support
    // PERCOM it waits for a format.
    if (SetPERCOMData(mReceiveBuffer.data())) {
        if (mpProfile->mbPERCOMSetsDensity && mpProfile->mbSupportsCmdPERCOM)
            SetDensityFromPERCOM();
        mFDCStatus = 0xFF;
        mbErrorFlag = false;
        QueueDelay(450);
        BeginTransferComplete();
    } else {
        BeginTransferError();
    }
    EndCommand();
}

// Validates before copying, so a false result leaves mPERCOM untouched. The XF551 branch never
// refuses.
bool QVDiskEmulator::SetPERCOMData(const uint8* block) {
    if (IsMode(kQVDiskEmulationMode_XF551)) {
        // The XF551 knows three formats and takes the nearest.
        uint8 b[12] = {40, 0, 0, 18, 0, 0, 0, 128, 0x01, 0x41, 0, 0};
        // 26 sectors wins over the sector size. Otherwise a nonzero high size byte selects
        // 256-byte MFM, even for a requested 512, on one or two sides: two sides make 40 * 2 * 18
        // = 1440 sectors. Anything else becomes the 720-sector default.
        if (block[3] == 26) {
            b[3] = 26;
            b[5] = 4;
        } else if (block[6]) {
            b[4] = block[4] ? 1 : 0;
            b[5] = 4;
            b[6] = 1;
            b[7] = 0;
        }
        memcpy(mPERCOM, b, 12);
        const uint32 size = diskemulatorcommands::PERCOMSectorSize(b);
        g_QVLCDisk("Setting PERCOM data: %u sectors of %u bytes each, %u sides, %u boot sectors\n",
                   (unsigned)(b[3] * (b[4] + 1u) * 40), (unsigned)size, (unsigned)(b[4] + 1u), size <= 256 ? 3u : 0u);
        return true;
    }

    const uint32 spt = diskemulatorcommands::PERCOMSectorsPerTrack(block);
    const uint32 size = diskemulatorcommands::PERCOMSectorSize(block);
    if (!block[0]) {
        g_QVLCDisk <<= "Invalid PERCOM data: tracks per sector = 0\n";
        return false;
    }
    if (!spt) {
        g_QVLCDisk <<= "Invalid PERCOM data: sectors per track = 0\n";
        return false;
    }
    if (block[4] >= 2) {
        g_QVLCDisk("Invalid PERCOM data: invalid sides encoded value %02x\n", block[4]);
        return false;
    }
    // 80 tracks, 2 sides and 18 sectors make 2880 and pass. The largest product, 255 * 2 * 65535,
    // still fits in 32 bits, so the comparison can't be fooled by overflow.
    if ((uint32)block[0] * (block[4] + 1u) * spt > 65535) {
        g_QVLCDisk <<= "Invalid PERCOM data: total sectors > 65535\n";
        return false;
    }
    // The largest size accepted, 8192, stays below kBufferSize, so a sector of a disk formatted
    // this way fits the drive's buffers.
    if (size != 128 && size != 256 && size != 512 && size != 8192) {
        g_QVLCDisk("Invalid PERCOM data: unsupported sector size (%u)\n", (unsigned)size);
        return false;
    }
    memcpy(mPERCOM, block, 12);
    g_QVLCDisk("Setting PERCOM data: %u sectors of %u bytes each, %u sides, %u boot sectors\n",
               (unsigned)(spt * (block[4] + 1u) * block[0]), (unsigned)size, (unsigned)(block[4] + 1u),
               size <= 256 ? 3u : 0u);
    return true;
}

void QVDiskEmulator::ProcessCommandGetHighSpeedIndex() {
    if (!mpProfile->mbSupportsCmdGetHighSpeedIndex) {
        ProcessUnsupportedCommand();
        return;
    }
    BeginTransferACKCmd();
    // The index comes from the drive profile, so the answer is the same at whatever speed the
    // command itself arrived.
    mSendBuffer[0] = mpProfile->mHighSpeedIndex;
    QueueDelay(450);
    SendResult(true, 1);
    EndCommand();
}
