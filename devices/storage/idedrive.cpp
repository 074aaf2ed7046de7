#include <devices/storage/idedrive.h>

#include <base/exception.h>
#include <core/asyncdispatcher.h>
#include <core/consoleoutput.h>
#include <core/device.h>
#include <core/deviceindicators.h>
#include <core/devicesnapshot.h>
#include <core/logchannel.h>
#include <core/scheduler.h>
#include <core/serializer.h>
#include <cpu/cpuconsole.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

QVLogChannel g_QVLCIDE(false, 0, "IDE", "IDE command activity");
QVLogChannel g_QVLCIDEError(false, 0, "IDEERROR", "IDE command errors");
static const bool sIDEChannelsRegistered =
    (QVLogRegisterChannel(&g_QVLCIDE), QVLogRegisterChannel(&g_QVLCIDEError), true);

namespace idedrive_impl {

enum : uint8 {
    kStatusBSY = 0x80,
    kStatusDRDY = 0x40,
    kStatusDSC = 0x10,
    kStatusDRQ = 0x08,
    kStatusERR = 0x01,
};

enum : uint8 {
    kErrorABRT = 0x04,
    kErrorIO = 0x44,  // UNC and ABRT
};

// The delay of a command's first phase, in machine cycles; ~0 for commands the drive rejects.
uint32 CommandDelay(uint8 cmd, uint32 ioDelay) {
    if ((cmd & 0xF0) == 0x10)
        return 100000;
    if ((cmd & 0xF0) == 0x70)
        return 5000;
    switch (cmd) {
        case 0x20:
        case 0x21:
        case 0xC4:
        case 0x40:
        case 0x41:
            return ioDelay;
        case 0x30:
        case 0x31:
        case 0xC5:
        case 0xEF:
            return 250;
        case 0x90:
        case 0x91:
        case 0xC6:
            return 500;
        case 0xEC:
            return 10000;
        default:
            return ~(uint32)0;
    }
}

// An ATA string: two characters per word, the first in the high byte, padded with spaces.
void PutATAString(uint8* buffer, uint32 firstWord, uint32 words, const char* text) {
    const size_t len = strlen(text);
    for (uint32 i = 0; i < words * 2; ++i) {
        const uint8 c = i < len ? (uint8)text[i] : ' ';
        buffer[firstWord * 2 + (i ^ 1)] = c;
    }
}

void PutWord(uint8* buffer, uint32 word, uint32 value) {
    buffer[word * 2] = (uint8)value;
    buffer[word * 2 + 1] = (uint8)(value >> 8);
}

}  // namespace idedrive_impl

template<class T>
void QVSaveStateIDE::Exchange(T& rw) {
    rw.Transfer("arch_reg", mRegisters, 8);
    rw.Transfer("arch_soft_reset", &mbSoftReset);
    rw.Transfer("int_8bit_xfers", &mb8BitTransfers);
    rw.Transfer("int_sectors_per_block", &mSectorsPerBlock);
}

template void QVSaveStateIDE::Exchange(QVSerializer&);
template void QVSaveStateIDE::Exchange(QVDeserializer&);

QVIDEEmulator::QVIDEEmulator() : mBuffer(kBufferSize) { ResetDevice(); }

QVIDEEmulator::~QVIDEEmulator() { StopFlush(); }

void QVIDEEmulator::Init(QVScheduler* scheduler, IQVDeviceIndicatorManager* indicators, bool isSingle,
                         bool isDevice1) {
    mpScheduler = scheduler;
    mpIndicators = indicators;
    mbSingle = isSingle;
    mbDevice1 = isDevice1;
}

void QVIDEEmulator::Shutdown() {
    CloseImage();
    mpScheduler = nullptr;
    mpIndicators = nullptr;
    mpDispatcher = nullptr;
}

void QVIDEEmulator::StopFlush() {
    mFlushTimer.Stop();
    if (mpDispatcher)
        mpDispatcher->Cancel(&mFlushToken);
}

void QVIDEEmulator::OpenImage(IQVBlockDevice* device) {
    StopFlush();
    mpDevice = device;
    mbWriteEnabled = !device->IsReadOnly();
    mSectorCount = device->GetSectorCount();
    const QVBlockDeviceGeometry g = device->GetGeometry();
    const uint32 n = mSectorCount;

    if (n >= 16514065) {
        mDefSectorsPerTrack = 63;
        mDefHeads = 15;
        mDefCylinders = 16383;
    } else if (g.mCylinders >= 1 && g.mCylinders <= 1024 && g.mHeads >= 1 && g.mHeads <= 16 &&
               g.mSectorsPerTrack >= 1 && g.mSectorsPerTrack <= 63) {
        mDefSectorsPerTrack = g.mSectorsPerTrack;
        mDefHeads = g.mHeads;
        mDefCylinders = g.mCylinders;
    } else {
        mDefSectorsPerTrack = 63;
        mDefHeads = g.mHeads >= 1 && g.mHeads <= 16 && n >= 8257536 ? g.mHeads : 16;
        mDefCylinders = mDefHeads * 63 > n ? 1 : std::min<uint32>(n / (mDefHeads * 63), 16383);
    }
    mCurSectorsPerTrack = mDefSectorsPerTrack;
    mCurHeads = mDefHeads;
    mCurCylinders = mDefCylinders;
    mbSolidState = g.mbSolidState;
    mIODelay = mbSolidState ? 100 : 10000;
    ResetDevice();
}

void QVIDEEmulator::CloseImage() {
    StopFlush();
    mpDevice = nullptr;
    mSectorCount = 0;
    mDefSectorsPerTrack = mDefHeads = mDefCylinders = 0;
    mCurSectorsPerTrack = mCurHeads = mCurCylinders = 0;
    ResetDevice();
}

void QVIDEEmulator::ColdReset() {
    mbResetLine = false;
    mbSoftReset = false;
    ResetDevice();
}

void QVIDEEmulator::SetReset(bool asserted) {
    if (mbResetLine == asserted)
        return;
    mbResetLine = asserted;
    if (asserted && !mbSoftReset)
        ResetDevice();
}

void QVIDEEmulator::ResetDevice() {
    mActiveCommand = 0;
    mPhase = 0;
    mReadyTime = 0;
    const uint8 regs[8] = {0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x50};
    memcpy(mRegisters, regs, 8);
    mFeatures = 0;
    mb16Bit = true;
    mbWriteInProgress = false;
    memset(mBuffer.data(), 0, kBufferSize);
    mSectorsPerBlock = 32;
}

// ---- register access ---------------------------------------------------------------------------

uint8 QVIDEEmulator::ReadRegister(uint8 index, bool advance) {
    if (mbResetLine || mbSoftReset || !mpDevice)
        return 0xD0;
    if (index > 7)
        return 0xFF;
    UpdateStatus();
    if (mbSingle && index == 7 && (mRegisters[6] & 0x10))
        return 0x00;
    if (mRegisters[7] & idedrive_impl::kStatusBSY)
        return mRegisters[7];
    if (index == 0)
        return (uint8)ReadDataLatch(advance);
    return mRegisters[index];
}

void QVIDEEmulator::WriteByte(uint8 index, uint8 value) {
    if (index > 7 || mbResetLine || mbSoftReset || !mpDevice)
        return;
    if (index == 0) {
        WriteDataLatch(value, 0xFF);
        return;
    }
    if (index == 1) {
        mFeatures = value;
        return;
    }
    if (index == 7) {
        if (value != 0x90 && ((mRegisters[6] & 0x10) != 0) != mbDevice1)
            return;
        UpdateStatus();
        if (mRegisters[7] & idedrive_impl::kStatusBSY) {
            g_QVLCIDEError("IDE: Attempt to start command $%02x while drive is busy.\n", value);
            return;
        }
        StartCommand(value);
        return;
    }
    UpdateStatus();
    if (mRegisters[7] & idedrive_impl::kStatusBSY) {
        g_QVLCIDEError("IDE: Attempted write of $%02x to register file index $%02x while drive is busy.\n", value,
                       index);
        return;
    }
    mRegisters[index] = index == 6 ? (uint8)(value | 0xA0) : value;
}

uint8 QVIDEEmulator::ReadByteAlt(uint8 index) {
    switch (index & 7) {
        case 6:
            if (mbSingle && (mRegisters[6] & 0x10))
                return 0x00;
            if (mbResetLine || mbSoftReset)
                return 0xD0;
            UpdateStatus();
            return mRegisters[7];
        case 7: {
            UpdateStatus();
            uint8 v = mbWriteInProgress ? 0x00 : 0x40;
            v |= (uint8)((~mRegisters[6] & 0x0F) << 2);
            v |= mbDevice1 ? 0x01 : 0x02;
            return v;
        }
        default:
            return 0xFF;
    }
}

void QVIDEEmulator::WriteByteAlt(uint8 index, uint8 value) {
    if ((index & 7) != 6)
        return;
    const bool srst = (value & 0x04) != 0;
    if (srst == mbSoftReset)
        return;
    mbSoftReset = srst;
    if (srst && !mbResetLine)
        ResetDevice();
}

uint16 QVIDEEmulator::ReadDataLatch(bool advance) {
    if (mbResetLine || mbSoftReset || !mpDevice)
        return 0xFFFF;
    const uint32 pos = mTransferPosition;
    if (pos >= kBufferSize)
        return 0x00FF;
    const uint8* buf = mBuffer.data();
    uint16 v = buf[pos];
    v |= mb16Bit ? (pos + 1 < kBufferSize ? (uint16)(buf[pos + 1] << 8) : 0) : 0xFF00;
    if (advance && !mbWriteDirection && pos < mTransferLength) {
        mTransferPosition = pos + (mb16Bit ? 2 : 1);
        if (mTransferPosition >= mTransferLength)
            Complete();
    }
    return v;
}

void QVIDEEmulator::WriteDataLatch(uint8 low, uint8 high) {
    if (mbResetLine || mbSoftReset || !mpDevice)
        return;
    if (!mbWriteDirection || mTransferPosition >= mTransferLength || mTransferPosition >= kBufferSize)
        return;
    uint8* buf = mBuffer.data();
    buf[mTransferPosition++] = low;
    if (mb16Bit && mTransferPosition < mTransferLength && mTransferPosition < kBufferSize)
        buf[mTransferPosition++] = high;
    if (mTransferPosition >= mTransferLength) {
        mRegisters[7] = (uint8)((mRegisters[7] | idedrive_impl::kStatusBSY) & ~idedrive_impl::kStatusDRQ);
        UpdateStatus();
    }
}

// ---- commands ----------------------------------------------------------------------------------

void QVIDEEmulator::Abort() {
    using namespace idedrive_impl;
    mRegisters[7] = (uint8)((mRegisters[7] & ~(kStatusBSY | kStatusDRQ)) | kStatusERR);
    mRegisters[1] = kErrorABRT;
    mActiveCommand = 0;
    mPhase = 0;
    mbWriteInProgress = false;
}

void QVIDEEmulator::Complete() {
    using namespace idedrive_impl;
    mRegisters[7] &= (uint8)~(kStatusBSY | kStatusDRQ);
    mActiveCommand = 0;
    mPhase = 0;
    mbWriteInProgress = false;
}

void QVIDEEmulator::BeginDataPhase(uint32 length, bool write) {
    using namespace idedrive_impl;
    mRegisters[7] = (uint8)((mRegisters[7] & ~kStatusBSY) | kStatusDRQ);
    mTransferPosition = 0;
    mTransferLength = length;
    mbWriteDirection = write;
}

void QVIDEEmulator::StartCommand(uint8 cmd) {
    mRegisters[7] &= (uint8)~idedrive_impl::kStatusERR;
    mRegisters[1] = 0;
    mActiveCommand = cmd;
    mPhase = 1;
    mReadyTime = mpScheduler ? mpScheduler->GetTick() : 0;
    g_QVLCIDE("Executing command: %02X %02X %02X %02X %02X %02X %02X %02X\n", mRegisters[0], mRegisters[1],
              mRegisters[2], mRegisters[3], mRegisters[4], mRegisters[5], mRegisters[6], cmd);
    UpdateStatus();
}

bool QVIDEEmulator::ReadLBA(uint32& lba) {
    const uint8* r = mRegisters;
    if (r[6] & 0x40) {
        lba = (uint32)(r[6] & 0x0F) << 24 | (uint32)r[5] << 16 | (uint32)r[4] << 8 | r[3];
        if (lba >= mSectorCount) {
            g_QVLCIDEError("IDE: Invalid LBA %u >= %u\n", lba, mSectorCount);
            return false;
        }
        return true;
    }
    const uint32 cylinder = (uint32)r[5] << 8 | r[4];
    const uint32 head = r[6] & 0x0F;
    const uint32 sector = r[3];
    if (!sector || sector > mCurSectorsPerTrack) {
        g_QVLCIDEError("IDE: Invalid CHS %u/%u/%u (bad sector number)\n", cylinder, head, sector);
        return false;
    }
    const uint64 value = ((uint64)cylinder * mCurHeads + head) * mCurSectorsPerTrack + sector - 1;
    if (value >= mSectorCount) {
        g_QVLCIDEError("IDE: Invalid CHS %u/%u/%u (beyond total sector count of %u)\n", cylinder, head, sector,
                       mSectorCount);
        return false;
    }
    lba = (uint32)value;
    return true;
}

void QVIDEEmulator::WriteLBA(uint32 lba) {
    uint8* r = mRegisters;
    if (r[6] & 0x40) {
        r[3] = (uint8)lba;
        r[4] = (uint8)(lba >> 8);
        r[5] = (uint8)(lba >> 16);
        r[6] = (uint8)((r[6] & 0xF0) | ((lba >> 24) & 0x0F));
        return;
    }
    uint32 head = 0, cylinder = 0, sector = 1;
    if (mCurSectorsPerTrack && mCurHeads) {
        const uint32 track = lba / mCurSectorsPerTrack;
        head = track % mCurHeads;
        cylinder = track / mCurHeads;
        sector = lba % mCurSectorsPerTrack + 1;
    }
    r[3] = (uint8)sector;
    r[4] = (uint8)cylinder;
    r[5] = (uint8)(cylinder >> 8);
    r[6] = (uint8)((r[6] & 0xF0) | (head & 0x0F));
}

void QVIDEEmulator::FormatCHS(char (&buf)[40], uint32 lba) const {
    if (!mCurSectorsPerTrack || !mCurHeads) {
        snprintf(buf, sizeof buf, "???");
        return;
    }
    const uint32 track = lba / mCurSectorsPerTrack;
    snprintf(buf, sizeof buf, "%u/%u/%u", track / mCurHeads, track % mCurHeads, lba % mCurSectorsPerTrack);
}

bool QVIDEEmulator::AddressTransfer(const char* logFormat, uint32 count, uint32& lba) {
    if (!ReadLBA(lba)) {
        Abort();
        return false;
    }
    if (g_QVLCIDE.mbEnabled) {
        char chs[40];
        FormatCHS(chs, lba);
        g_QVLCIDE(logFormat, count, lba, chs);
    }
    return true;
}

void QVIDEEmulator::UpdateStatus() {
    using namespace idedrive_impl;
    if (!mPhase || !mpDevice)
        return;
    const uint32 now = mpScheduler ? mpScheduler->GetTick() : mReadyTime;
    if ((sint32)(now - mReadyTime) < 0)
        return;

    const uint8 cmd = mActiveCommand;
    if (mPhase == 1) {
        const uint32 delay = CommandDelay(cmd, mIODelay);
        if (delay == ~(uint32)0) {
            g_QVLCIDEError("IDE: Unrecognized command $%02x.\n", cmd);
            Abort();
            return;
        }
        mRegisters[7] |= kStatusBSY;
        if ((cmd & 0xF0) == 0x70)
            mRegisters[7] &= (uint8)~kStatusDSC;
        mPhase = 2;
        mReadyTime = now + delay;
        return;
    }

    const uint32 count = TransferCount();
    uint32 lba = 0;
    const auto rangeBad = [&](uint32 limit) {
        return lba >= mSectorCount || mSectorCount - lba < count || count >= limit;
    };
    const auto endWithError = [&](uint8 error) {
        mRegisters[7] = (uint8)((mRegisters[7] & ~(kStatusBSY | kStatusDRQ)) | kStatusERR);
        mRegisters[1] = error;
        mActiveCommand = 0;
        mPhase = 0;
        mbWriteInProgress = false;
    };
    // Block-device failures end the command with UNC | ABRT.
    const auto ioFailed = [&](const KQException& e) {
        g_QVLCIDEError("IDE: I/O ERROR: %ls\n", e.wc_str());
        endWithError(kErrorIO);
    };

    if ((cmd & 0xF0) == 0x10) {
        Complete();
        return;
    }
    if ((cmd & 0xF0) == 0x70) {
        mRegisters[7] = (uint8)((mRegisters[7] & ~(kStatusBSY | kStatusDRQ)) | kStatusDSC);
        mActiveCommand = 0;
        mPhase = 0;
        return;
    }

    switch (cmd) {
        case 0x20:
        case 0x21:
        case 0xC4:
            if (!AddressTransfer("IDE: Reading %u sectors starting at LBA %u (CHS %s).\n", count, lba))
                return;
            if (mpIndicators)
                mpIndicators->SetIDEActivity(false, lba);
            if (rangeBad(257)) {
                endWithError(0);
                return;
            }
            try {
                mpDevice->ReadSectors(mBuffer.data(), lba, count);
            } catch (const KQException& e) {
                ioFailed(e);
                return;
            }
            WriteLBA(lba + count - 1);
            BeginDataPhase(count * 512, false);
            mRegisters[2] = 0;
            mPhase = 0;
            return;

        case 0x30:
        case 0x31:
        case 0xC5:
            if (mPhase == 2) {
                if (!AddressTransfer("IDE: Writing %u sectors starting at LBA %u (CHS %s).\n", count, lba))
                    return;
                if (!mbWriteEnabled) {
                    g_QVLCIDE("IDE: Write blocked due to read-only status.\n");
                    Abort();
                    return;
                }
                if (mpIndicators)
                    mpIndicators->SetIDEActivity(true, lba);
                if (rangeBad(256)) {
                    QVConsoleWrite("IDE: Returning error due to invalid command parameters.\n");
                    endWithError(0);
                    return;
                }
                mWriteLBA = lba;
                mWriteSectorCount = count;
                BeginDataPhase(count * 512, true);
                mPhase = 3;
                return;
            }
            if (mPhase == 3) {
                if (mTransferPosition < mTransferLength)
                    return;
                try {
                    mpDevice->WriteSectors(mBuffer.data(), mWriteLBA, mWriteSectorCount);
                } catch (const KQException& e) {
                    ioFailed(e);
                    return;
                }
                if (mpDispatcher) {
                    try {
                        mFlushTimer.SetOneShot(this, kFlushDelayMs);
                    } catch (const std::exception&) {
                        // No timer thread: the data is flushed when the disk is closed.
                    }
                }
                WriteLBA(mWriteLBA + mWriteSectorCount - 1);
                mRegisters[2] = 0;
                mRegisters[7] = (uint8)((mRegisters[7] | kStatusBSY) & ~kStatusDRQ);
                mbWriteInProgress = true;
                mPhase = 4;
                mReadyTime = now + mIODelay;
                return;
            }
            Complete();
            return;

        case 0x40:
        case 0x41:
            if (!AddressTransfer("IDE: Verifying %u sectors starting at LBA %u (CHS %s).\n", count, lba))
                return;
            if (mpIndicators)
                mpIndicators->SetIDEActivity(false, lba);
            if (rangeBad(256)) {
                mRegisters[7] |= kStatusERR;
                mRegisters[1] = 0;
            }
            Complete();
            return;

        case 0x90:
            mRegisters[1] = 0x01;
            mRegisters[2] = 0x01;
            mRegisters[3] = 0x01;
            mRegisters[4] = 0x00;
            mRegisters[5] = 0x00;
            Complete();
            return;

        case 0x91: {
            if (!mRegisters[2]) {
                Abort();
                return;
            }
            mCurSectorsPerTrack = mRegisters[2];
            mCurHeads = (mRegisters[6] & 0x0F) + 1u;
            const uint32 perCylinder = mCurHeads * mCurSectorsPerTrack;
            mCurCylinders = std::min<uint32>(mSectorCount / perCylinder, 65535);
            if (mSectorCount >= 16514064)
                mCurCylinders = std::min<uint32>(mCurCylinders, 16514064 / perCylinder);
            Complete();
            return;
        }

        case 0xC6: {
            const uint8 n = mRegisters[2];
            if (n < 2 || (n & (n - 1))) {
                Abort();
                return;
            }
            mSectorsPerBlock = n;
            Complete();
            return;
        }

        case 0xEC:
            FillIdentify();
            BeginDataPhase(512, false);
            mPhase = 0;
            return;

        case 0xEF:
            switch (mFeatures) {
                case 0x01:
                    mb16Bit = false;
                    break;
                case 0x81:
                    mb16Bit = true;
                    break;
                case 0x05:
                case 0x0A:
                    break;
                case 0x03: {
                    const uint8 mode = mRegisters[2];
                    const bool ok = mode == 0x00 || mode == 0x01 || (mode >= 0x08 && mode <= 0x0C) ||
                                    (mode >= 0x20 && mode <= 0x22) ||
                                    (mbSolidState && (mode == 0x0D || mode == 0x0E));
                    if (!ok) {
                        g_QVLCIDEError("Unsupported transfer mode: %02x\n", mode);
                        Abort();
                        return;
                    }
                    break;
                }
                default:
                    g_QVLCIDEError("Unsupported set feature parameter: %02x\n", mFeatures);
                    Abort();
                    return;
            }
            Complete();
            return;

        default:
            Abort();
            return;
    }
}

void QVIDEEmulator::FillIdentify() {
    using namespace idedrive_impl;
    uint8* b = mBuffer.data();
    memset(b, 0, 512);
    PutWord(b, 0, 0x044C);
    PutWord(b, 1, mDefCylinders);
    PutWord(b, 3, mDefHeads);
    PutWord(b, 4, 512 * mDefSectorsPerTrack);
    PutWord(b, 5, 512);
    PutWord(b, 6, mDefSectorsPerTrack);
    char text[48];
    snprintf(text, sizeof text, "%010u", mpDevice->GetSerialNumber());
    PutATAString(b, 10, 10, text);
    PutWord(b, 20, 3);
    PutWord(b, 22, 4);
    PutATAString(b, 23, 4, "1.0");
    snprintf(text, sizeof text, "GENERIC %uM %s", mSectorCount / 2048, mbSolidState ? "SSD" : "HDD");
    PutATAString(b, 27, 20, text);
    PutWord(b, 47, 0x80FF);
    PutWord(b, 49, 0x0F00);
    PutWord(b, 50, 0x4000);
    PutWord(b, 51, 0x0200);
    PutWord(b, 53, 0x0003);
    PutWord(b, 54, mCurCylinders);
    PutWord(b, 55, mCurHeads);
    PutWord(b, 56, mCurSectorsPerTrack);
    const uint32 product = mCurCylinders * mCurHeads * mCurSectorsPerTrack;
    PutWord(b, 57, product & 0xFFFF);
    PutWord(b, 58, product >> 16);
    PutWord(b, 59, (mSectorsPerBlock & 0xFF) | 0x100);
    const uint32 lbaSectors = std::min<uint32>(mSectorCount, 0x0FFFFFFF);
    PutWord(b, 60, lbaSectors & 0xFFFF);
    PutWord(b, 61, lbaSectors >> 16);
    PutWord(b, 62, 0x0107);
    PutWord(b, 63, 0x0107);
    PutWord(b, 64, mbSolidState ? 0x000F : 0x0003);
    for (uint32 w = 65; w <= 68; ++w)
        PutWord(b, w, mbSolidState ? 80 : 120);
    PutWord(b, 100, mSectorCount & 0xFFFF);
    PutWord(b, 101, mSectorCount >> 16);
}

// ---- debugger, state, flush --------------------------------------------------------------------

void QVIDEEmulator::DumpStatus(QVConsoleOutput& out) const {
    out("IDE status:\n");
    out("Raw size:        %u sectors (%.1f MB)\n", mSectorCount, mSectorCount / 2048.0);
    if (mpDevice) {
        const QVBlockDeviceGeometry g = mpDevice->GetGeometry();
        out("Native geometry: %u cylinders, %u heads, %u sectors/track\n", g.mCylinders, g.mHeads,
            g.mSectorsPerTrack);
    }
    out("Default CHS:     %u cylinders, %u heads, %u sectors/track (%u sectors)\n", mDefCylinders, mDefHeads,
        mDefSectorsPerTrack, mDefCylinders * mDefHeads * mDefSectorsPerTrack);
    out("CHS translation: %u cylinders, %u heads, %u sectors/track (%u sectors)\n", mCurCylinders, mCurHeads,
        mCurSectorsPerTrack, mCurCylinders * mCurHeads * mCurSectorsPerTrack);
    out("Active command:  $%02x\n", mActiveCommand);
    out("Transfer mode:   %d-bit\n", mb16Bit ? 16 : 8);
    out("Block size:      %u sectors\n", mSectorsPerBlock);
    out("Reset line:      %s\n", mbResetLine ? "asserted" : "negated");
    out("Software reset:  %s\n", mbSoftReset ? "asserted" : "negated");
}

void QVIDEEmulator::DebugReadSector(uint32 lba, void* buf, uint32 len) {
    if (!mpDevice)
        throw KQException("No disk image is attached.");
    if (lba >= mSectorCount)
        throw KQException("Invalid LBA %u.", lba);
    if (len != 512)
        throw KQException("Incorrect sector length.");
    mpDevice->ReadSectors(buf, lba, 1);
}

void QVIDEEmulator::DebugWriteSector(uint32 lba, const void* buf, uint32 len) {
    if (!mpDevice)
        throw KQException("No disk image is attached.");
    if (lba >= mSectorCount)
        throw KQException("Invalid LBA %u.", lba);
    if (len != 512)
        throw KQException("Incorrect sector length.");
    if (!mbWriteEnabled)
        throw KQException("The disk image is write protected.");
    mpDevice->WriteSectors(buf, lba, 1);
}

void QVIDEEmulator::GetSnapshotStatus(QVSnapshotStatus& status) const {
    if (mPhase) {
        status.mbInProgress = true;
        status.mbInaccurate = true;
    }
}

kqrefptr<QVSaveStateIDE> QVIDEEmulator::SaveState() const {
    kqrefptr<QVSaveStateIDE> state(new QVSaveStateIDE);
    memcpy(state->mRegisters, mRegisters, 8);
    state->mbSoftReset = mbSoftReset;
    state->mb8BitTransfers = !mb16Bit;
    state->mSectorsPerBlock = (uint8)mSectorsPerBlock;
    return state;
}

void QVIDEEmulator::LoadState(const IQVObjectState* state) {
    const QVSaveStateIDE* s = QVCastObjectState<QVSaveStateIDE>(state);
    ResetDevice();
    if (!s)
        return;
    memcpy(mRegisters, s->mRegisters, 8);
    mbSoftReset = s->mbSoftReset;
    mb16Bit = !s->mb8BitTransfers;
    const uint8 n = s->mSectorsPerBlock;
    mSectorsPerBlock = n >= 2 && !(n & (n - 1)) ? n : 32;
}

void QVIDEEmulator::TimerCallback() {
    // Timer thread: the flush itself runs on the emulation thread, never beside a sector write.
    if (IQVAsyncDispatcher* dispatcher = mpDispatcher)
        dispatcher->Queue(&mFlushToken, [this] { RunFlush(); });
}

void QVIDEEmulator::RunFlush() {
    if (!mpDevice)
        return;
    try {
        mpDevice->Flush();
    } catch (const KQException& e) {
        g_QVLCIDEError("IDE: I/O ERROR ON DELAYED FLUSH: %ls\n", e.wc_str());
    }
}

void QVIDECableGetChildren(IQVDevice* const (&slots)[2], kqfastvector<IQVDevice*>& devices) {
    for (IQVDevice* child : slots)
        if (child)
            devices.push_back(child);
}

bool QVIDECableAddChild(IQVDeviceParent* parent, IQVDevice* (&slots)[2], QVIDEEmulator (&drives)[2], IQVDevice* device,
                        int positions) {
    auto* block = static_cast<IQVBlockDevice*>(device->AsInterface(IQVBlockDevice::kTypeID));
    if (!block)
        return false;
    const int slot = !slots[0] ? 0 : positions > 1 && !slots[1] ? 1 : -1;
    if (slot < 0)
        return false;
    device->AddRef();
    slots[slot] = device;
    device->SetParent(parent, 0);
    drives[slot].OpenImage(block);
    drives[slot ^ 1].SetIsSingle(false);
    return true;
}

bool QVIDECableRemoveChild(IQVDevice* (&slots)[2], QVIDEEmulator (&drives)[2], IQVDevice* device) {
    for (int slot = 0; slot < 2; ++slot) {
        if (slots[slot] != device)
            continue;
        drives[slot].CloseImage();
        drives[slot ^ 1].SetIsSingle(true);
        device->SetParent(nullptr, -1);
        slots[slot] = nullptr;
        device->Release();
        return true;
    }
    return false;
}
