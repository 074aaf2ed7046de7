/*
 * Runs SCSI commands against a block device as a small state machine. BeginCommand decodes the
 * command block into an address, a block count and a first state; AdvanceCommand then runs Step
 * until a step hands work to the bus or leaves the state unchanged. Commands end through Finish,
 * which leads to state 13 for the status bytes and state 14 for the release of the bus. The sense
 * code set by Finish decides the status and stays readable for a later REQUEST SENSE.
 */
#include <devices/storage/scsidisk.h>

#include <base/exception.h>
#include <core/deviceindicators.h>

#include <algorithm>
#include <cstring>

// The device must not be null. The geometry is copied once here, while the sector count and the
// read-only flag are asked of the device again as commands run.
QVSCSIDiskDevice::QVSCSIDiskDevice(IQVBlockDevice* device) : mpDevice(device), mGeometry(device->GetGeometry()) {}

void* QVSCSIDiskDevice::AsInterface(uint32 id) {
    return id == IQVSCSIDiskDevice::kTypeID ? static_cast<IQVSCSIDiskDevice*>(this) : nullptr;
}

// Sizes other than 512 and 256 leave the current setting unchanged.
void QVSCSIDiskDevice::SetBlockSize(uint32 bytes) {
    if (bytes == 512)
        mBlockShift = 0;
    else if (bytes == 256)
        mBlockShift = 1;
}

void QVSCSIDiskDevice::BeginCommand(const uint8* cdb, uint32 length) {
    const uint8 op = length ? cdb[0] : 0;
    // REQUEST SENSE leaves the code in place and sets the flag, so the code is dropped when the
    // next command starts. INQUIRY (0x12) is exempt and leaves the flag set for the command after
    // it.
    if (mbSenseRequested && op != 0x12) {
        mbSenseRequested = false;
        mSenseCode = kSenseNone;
    }
    // Zeroing first makes the missing bytes of a short command block read as 0; bytes past 16 are
    // dropped.
    memset(mCommand, 0, sizeof mCommand);
    memcpy(mCommand, cdb, std::min<uint32>(length, sizeof mCommand));
    const uint8* c = mCommand;

    mLUN = c[1] >> 5;
    if (op < 0x20) {
        // Six-byte commands carry a 21-bit address, whose top five bits share byte 1 with the LUN.
        // A count of 0 means 256 blocks, and in the ten-byte form below 65536, so mBlocksLeft is
        // at least 1 when a transfer starts and can be decremented before it is tested.
        mLBA = (uint32)(c[1] & 0x1F) << 16 | (uint32)c[2] << 8 | c[3];
        mBlocksLeft = c[4] ? c[4] : 256;
    } else if (op < 0x40) {
        mLBA = (uint32)c[2] << 24 | (uint32)c[3] << 16 | (uint32)c[4] << 8 | c[5];
        const uint32 blocks = (uint32)c[7] << 8 | c[8];
        mBlocksLeft = blocks ? blocks : 65536;
    }

    switch (op) {
        case 0x00:
            mState = 2;
            break;
        case 0x03:
            mState = 1;
            break;
        case 0x08:
        case 0x28:
            mState = 3;
            break;
        case 0x0A:
        case 0x2A:
            mState = 5;
            break;
        case 0x0C:
            mState = 10;
            break;
        case 0x12:
            mState = 8;
            break;
        case 0x25:
            mState = 9;
            break;
        default:
            mState = 12;
            break;
    }
}

// Sends nothing itself. After a step that made no bus call, AdvanceCommand's loop goes straight on
// to state 13; after a Send, the status waits for the bus to call back.
void QVSCSIDiskDevice::Finish(uint8 sense) {
    mSenseCode = sense;
    mState = 13;
}

bool QVSCSIDiskDevice::IsAddressBad() const {
    // In 256-byte mode a disk of 2^31 sectors or more has more blocks than 32 bits hold.
    return (uint64)mLBA >= ((uint64)mpDevice->GetSectorCount() << mBlockShift);
}

void QVSCSIDiskDevice::AdvanceCommand() {
    if (!mpBus)
        return;
    // Steps that only change state run on at once; the bus calls back after each transfer,
    // delay or end.
    for (;;) {
        const uint8 state = mState;
        mbBusCalled = false;
        Step();
        if (mbBusCalled || mState == state)
            break;
    }
}

void QVSCSIDiskDevice::Send(QVSCSITransferMode mode, const uint8* data, uint32 length) {
    mbBusCalled = true;
    mpBus->CommandSendData(mode, data, length);
}

void QVSCSIDiskDevice::Delay() {
    mbBusCalled = true;
    mpBus->CommandDelay(kAccessDelayUs);
}

void QVSCSIDiskDevice::Step() {
    const uint32 blockBytes = 512 >> mBlockShift;
    switch (mState) {
        case 1:
            mbSenseRequested = true;
            mBuffer[0] = mSenseCode;
            mBuffer[1] = mBuffer[2] = mBuffer[3] = 0;
            Send(QVSCSITransferMode::DataIn, mBuffer, 4);
            mState = 13;
            break;

        case 2:
            Finish(kSenseNone);
            break;

        case 3:
            if (IsAddressBad()) {
                Finish(kSenseBadAddress);
                break;
            }
            // State 4 loops on itself for the following blocks, so a read pays the access delay
            // once per command. Writes pass through state 6, and its delay, for each block.
            mState = 4;
            if (!mGeometry.mbSolidState)
                Delay();
            break;

        case 4:
            // Every block is checked, not just the first: a transfer running off the end of
            // the disk ends with an address error.
            if (IsAddressBad()) {
                Finish(kSenseBadAddress);
                break;
            }
            if (mpIndicators)
                mpIndicators->SetIDEActivity(false, mLBA);
            try {
                if (mBlockShift) {
                    // Two 256-byte blocks share a sector: block 5 is the upper half of sector 2,
                    // at offset 256.
                    mpDevice->ReadSectors(mScratch, mLBA >> 1, 1);
                    memcpy(mBuffer, mScratch + (mLBA & 1) * 256, 256);
                } else {
                    mpDevice->ReadSectors(mBuffer, mLBA, 1);
                }
            } catch (const KQException&) {
                // A failed read is reported with the same sense code as a bad address. No data
                // goes out for this block, and the status follows at once.
                Finish(kSenseBadAddress);
                break;
            }
            Send(QVSCSITransferMode::DataIn, mBuffer, blockBytes);
            // The bus call has already stopped the loop, so the next block, or the status after
            // the last one, waits until the bus calls back.
            ++mLBA;
            if (!--mBlocksLeft)
                Finish(kSenseNone);
            break;

        case 5:
            // Both checks come before the bus is asked for data, so a refused block is never
            // transferred. State 7 returns here for the next block, which is checked again.
            if (mpDevice->IsReadOnly()) {
                Finish(kSenseWriteProtected);
                break;
            }
            if (IsAddressBad()) {
                Finish(kSenseBadAddress);
                break;
            }
            mbBusCalled = true;
            mpBus->CommandReceiveData(QVSCSITransferMode::DataOut, mBuffer, blockBytes);
            mState = 6;
            break;

        case 6:
            mState = 7;
            if (!mGeometry.mbSolidState)
                Delay();
            break;

        case 7:
            if (mpIndicators)
                mpIndicators->SetIDEActivity(true, mLBA);
            try {
                if (mBlockShift) {
                    // The sector is read first so that the other 256-byte block in it keeps its
                    // contents when the whole sector is written back.
                    mpDevice->ReadSectors(mScratch, mLBA >> 1, 1);
                    memcpy(mScratch + (mLBA & 1) * 256, mBuffer, 256);
                    mpDevice->WriteSectors(mScratch, mLBA >> 1, 1);
                } else {
                    mpDevice->WriteSectors(mBuffer, mLBA, 1);
                }
            } catch (const KQException&) {
                Finish(kSenseWriteFault);
                break;
            }
            ++mLBA;
            if (--mBlocksLeft)
                mState = 5;
            else
                Finish(kSenseNone);
            break;

        case 8:
            if (mCommand[1] & 1) {
                Finish(kSenseBadInquiry);
                break;
            }
            mBuffer[0] = mBuffer[1] = 0;
            Send(QVSCSITransferMode::DataIn, mBuffer, 2);
            Finish(kSenseNone);
            break;

        case 9: {
            // The reply is the address of the last block, not the count, then the block size, both
            // big-endian. With 1000 sectors in 256-byte mode there are 2000 blocks, so it is 00 00
            // 07 CF 00 00 01 00.
            const uint32 last = (uint32)(((uint64)mpDevice->GetSectorCount() << mBlockShift) - 1);
            const uint8 reply[8] = {(uint8)(last >> 24), (uint8)(last >> 16), (uint8)(last >> 8), (uint8)last, 0, 0,
                                    (uint8)(blockBytes >> 8), (uint8)blockBytes};
            memcpy(mBuffer, reply, 8);
            Send(QVSCSITransferMode::DataIn, mBuffer, 8);
            Finish(kSenseNone);
            break;
        }

        case 10:
            mbBusCalled = true;
            // The eight parameter bytes must be taken from the bus for the command to complete,
            // but nothing reads them; state 11 just reports success.
            mpBus->CommandReceiveData(QVSCSITransferMode::DataOut, mBuffer, 8);
            mState = 11;
            break;

        case 11:
            Finish(kSenseNone);
            break;

        case 12:
            Finish(kSenseInvalidCommand);
            break;

        case 13: {
            // The status buffer is separate from the data buffer, which the bus may still be
            // sending from.
            mScratch[0] = mSenseCode ? 0x82 : 0x80;
            mScratch[1] = 0x00;
            Send(QVSCSITransferMode::Status, mScratch, 2);
            mState = 14;
            break;
        }

        case 14:
            // Cleared before the call, so that a command begun from within CommandEnd would not
            // have its state overwritten.
            mState = 0;
            mbBusCalled = true;
            mpBus->CommandEnd();
            break;

        default:
            break;
    }
}

void QVCreateSCSIDiskDevice(IQVBlockDevice* device, IQVSCSIDiskDevice** target) {
    *target = new QVSCSIDiskDevice(device);
    (*target)->AddRef();
}
