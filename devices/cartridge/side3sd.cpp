// The SIDE 3's SPI port and the SD card behind it: a high-capacity card in SPI mode (block
// addressing, CSD version 2.0) over the block device attached to the "SD Card Bus".
#include <devices/cartridge/side3.h>

#include <base/exception.h>
#include <core/checksum.h>
#include <core/deviceblock.h>
#include <core/deviceindicators.h>
#include <core/logchannel.h>

#include <cstring>

QVLogChannel g_QVLCSD(false, 0, "SD", "SD card activity");

namespace side3sd_impl {

// The write states divert incoming bytes from the command parser to SDWriteData; the read state
// makes SDExchange queue another block whenever a response runs out.
enum : uint8 { kDataIdle = 0, kDataReadMultiple = 1, kDataWriteSingle = 2, kDataWriteMultiple = 3 };

const char* Side3SDCommandName(uint32 index, bool app) {
    if (app) {
        switch (index) {
            case 41: return "SD send op cond";
            case 55: return "App cmd";
            default: return nullptr;
        }
    }
    switch (index) {
        case 0: return "Go idle state";
        case 8: return "Send IF cond";
        case 9: return "Send CSD";
        case 10: return "Send CID";
        case 12: return "Stop transmission";
        case 17: return "Read single block";
        case 18: return "Read multiple block";
        case 23: return "Set block count";
        case 24: return "Write block";
        case 25: return "Write multiple block";
        case 55: return "App cmd";
        case 58: return "Read OCR";
        case 59: return "CRC on/off";
        default: return nullptr;
    }
}

// A frame ends with its CRC7 in the upper seven bits and the end bit below. The reset frame 40 00
// 00 00 00 therefore ends in 95.
uint8 Side3FrameCRC(const uint8* bytes) { return (uint8)(QVComputeCRC7(0, bytes, 5) | 1); }

}  // namespace side3sd_impl

// ---- registers ---------------------------------------------------------------------------------

uint8 QVSIDE3Emulator::ReadSPIData(bool debug) {
    const uint64 now = mpScheduler ? mpScheduler->GetTick64() : 0;
    // While a transfer runs, the register shows the old byte with the new one shifting in from the
    // right, four ticks per bit. With 16 ticks left the shift is (16 + 3) / 4 = 4, giving the old
    // low nibble and then the new high nibble. Such an early read starts no further transfer.
    if (now < mSPIBusyUntil) {
        const uint32 shift = (uint32)((mSPIBusyUntil - now + 3) / 4);
        return (uint8)((((uint32)mSPILatched << 8) | mSPIData) >> shift);
    }
    // The value is taken before the automatic transfer, so with bit 3 set a read returns the
    // finished byte and clocks in the next. A debug read must not do this, as it would use up card
    // data.
    const uint8 value = mSPIData;
    if (!debug && (mSDControl & 0x08))
        SPITransfer(0xFF, true);
    return value;
}

void QVSIDE3Emulator::WriteSDControl(uint8 value) {
    // Bits 1 and 6 keep their value whatever is written. Bit 7 needs a card, and writing 0 does
    // not clear it: 0x00 written over 0xC1 with a card leaves 0xC0.
    uint8 v = (uint8)((value & ~0x42) | (mSDControl & 0x42));
    v = (uint8)((v & 0x7F) | (mpCard ? ((value | mSDControl) & 0x80) : 0));
    const uint8 changed = v ^ mSDControl;
    mSDControl = v;
    if (changed & 0x04)
        mClock.Reselect();
    mCRC7 = 0;
    if (changed & 0x20) {
        UpdateLEDs();
        SDResetProtocol();
    }
}

void QVSIDE3Emulator::SPITransfer(uint8 value, bool timed) {
    mSPILatched = mSPIData;
    mSPIData = (mSDControl & 0x01) ? SDExchange(value) : mClock.Transfer(value);
    // mSPILatched is the byte received by the previous transfer, so the running CRC trails the
    // data register by one byte.
    mCRC7 = kQVCRC7Table[(uint8)(mSPILatched ^ mCRC7)];
    if (!timed || !mpScheduler)
        return;
    const uint32 cycles = (mSDControl & 0x10) ? (mbHalfSpeed ? 2 : 1) : 32;
    mSPIBusyUntil = mpScheduler->GetTick64() + cycles;
    StartActivity();
}

// ---- the card ----------------------------------------------------------------------------------

void QVSIDE3Emulator::SDResetProtocol() {
    // Drops a half-received frame or block. The card also leaves SPI mode and checks CRCs again,
    // so the host has to start over with command 0.
    mDataState = side3sd_impl::kDataIdle;
    mFrameCount = 0;
    mWritePos = 0;
    mbWriteBlockStarted = false;
    mbSPIMode = false;
    mbCRCCheck = true;
}

uint32 QVSIDE3Emulator::SDSectorCount() const { return mpCardBlock ? mpCardBlock->GetSectorCount() : 0; }

void QVSIDE3Emulator::SDRespond(std::initializer_list<uint8> bytes) {
    memcpy(mResponse, bytes.begin(), bytes.size());
    mResponsePos = 0;
    mResponseLen = (uint32)bytes.size();
}

// One full-duplex byte. The outgoing byte is chosen before the incoming one is interpreted, so the
// answer to a command starts with the next exchange at the earliest.
uint8 QVSIDE3Emulator::SDExchange(uint8 value) {
    if (!mpCardBlock)
        return 0xFF;
    uint8 out = 0xFF;
    if (mResponsePos < mResponseLen) {
        out = mResponse[mResponsePos++];
        // Refilling only when the last byte is out lets the reply to command 18 go first, then
        // chains block after block.
        if (mResponsePos == mResponseLen && mDataState == side3sd_impl::kDataReadMultiple)
            SDNextReadBlock();
    }
    if (mDataState == side3sd_impl::kDataWriteSingle || mDataState == side3sd_impl::kDataWriteMultiple) {
        SDWriteData(value);
        return out;
    }
    // A frame starts with bits 01, so filler such as 0xFF is skipped while 0x51 (command 17)
    // begins one. Later bytes may have any value.
    if (mFrameCount == 0 && (value & 0xC0) != 0x40)
        return out;
    mFrame[mFrameCount++] = value;
    if (mFrameCount == 6) {
        mFrameCount = 0;
        if (value & 1)
            SDProcessCommand();
    }
    return out;
}

// dst needs room for 514 bytes: the sector and its CRC16, high byte first. On false, dst must not
// be sent.
bool QVSIDE3Emulator::SDReadSector(uint32 sector, uint8* dst) {
    if (mpIndicators)
        mpIndicators->SetIDEActivity(false, sector);
    try {
        mpCardBlock->ReadSectors(dst, sector, 1);
    } catch (const KQException&) {
        return false;
    }
    const uint16 crc = QVComputeCRC16(0, dst, 512);
    dst[512] = (uint8)(crc >> 8);
    dst[513] = (uint8)crc;
    return true;
}

void QVSIDE3Emulator::SDNextReadBlock() {
    if (mCurrentBlock >= SDSectorCount()) {
        // The state stays on reading, so this out-of-range token repeats with each exchange until
        // command 12 arrives.
        SDRespond({0x08});
        return;
    }
    if (mbDMARunning && mDMAMode == 0)
        g_QVLCSD("Read multiple LBA $%04X (DMA length remaining $%04X)\n", mCurrentBlock, mDMARemaining);
    else
        g_QVLCSD("Read multiple LBA $%04X\n", mCurrentBlock);
    if (!SDReadSector(mCurrentBlock, mResponse + 3)) {
        SDRespond({0xFF, 0x40});
        mDataState = side3sd_impl::kDataIdle;
        return;
    }
    // Two filler bytes, the start token 0xFE, 512 data bytes and two CRC bytes make 517.
    mResponse[0] = 0xFF;
    mResponse[1] = 0xFF;
    mResponse[2] = 0xFE;
    mResponsePos = 0;
    mResponseLen = 517;
    ++mCurrentBlock;
}

// The argument is a block number, high byte first: 00 00 10 00 is sector 4096. mCurrentBlock
// changes only if the sector exists; 0x40 is the parameter error bit.
uint8 QVSIDE3Emulator::SDAddressCheck() {
    const uint32 sector = (uint32)mFrame[1] << 24 | (uint32)mFrame[2] << 16 | (uint32)mFrame[3] << 8 | mFrame[4];
    if (sector >= SDSectorCount())
        return 0x40;
    mCurrentBlock = sector;
    return 0x00;
}

void QVSIDE3Emulator::SDAppendRegister(const uint8 (&reg)[16]) {
    mResponse[0] = 0x00;
    mResponse[1] = 0xFE;
    memcpy(mResponse + 2, reg, 16);
    const uint16 crc = QVComputeCRC16(0, reg, 16);
    mResponse[18] = (uint8)(crc >> 8);
    mResponse[19] = (uint8)crc;
    mResponsePos = 0;
    mResponseLen = 20;
}

void QVSIDE3Emulator::SDProcessCommand() {
    using namespace side3sd_impl;
    const uint8* f = mFrame;
    const uint32 index = f[0] & 0x3F;
    // Command 8 is checked even with CRC checking off. A bad frame is dropped before it can change
    // any state, and gets no reply.
    if (mbCRCCheck || index == 8) {
        const uint8 expected = Side3FrameCRC(f);
        if (expected != f[5]) {
            g_QVLCSD("Dropping command frame with bad CRC7: %02X %02X %02X %02X %02X %02X (expected %02X)\n", f[0],
                     f[1], f[2], f[3], f[4], f[5], expected);
            return;
        }
    }
    if (g_QVLCSD.mbEnabled) {
        const bool app = mbAppCommand && index != 55;
        const char* name = Side3SDCommandName(index, mbAppCommand);
        g_QVLCSD("Command: %02X %02X %02X %02X %02X %02X (%sCMD%-2d%s%s%s)\n", f[0], f[1], f[2], f[3], f[4], f[5],
                 app ? "A" : "", (int)index, mbAppCommand ? "" : " ", name ? " " : "", name ? name : "");
    }
    // Outside SPI mode only command 0 is answered; it also turns CRC checking off until command 59
    // turns it on.
    if (!mbSPIMode) {
        if (index == 0) {
            g_QVLCSD <<= "CMD0 received -- switching to SPI mode.\n";
            mbSPIMode = true;
            mbCRCCheck = false;
            SDRespond({0xFF, 0x01});
        }
        return;
    }
    // Command 55 covers just the next command. 41 reports ready at once, another 55 renews the
    // prefix, and the rest get the illegal command bit 0x04.
    if (mbAppCommand) {
        mbAppCommand = false;
        if (index == 55) {
            mbAppCommand = true;
            SDRespond({0x00});
        } else {
            SDRespond({(uint8)(index == 41 ? 0x00 : 0x04)});
        }
        return;
    }
    // A multiple read obeys only command 12. In the write states SDExchange collects no frames, so
    // they do not get this far.
    if (mDataState != kDataIdle && index != 12)
        return;
    switch (index) {
        case 0: SDRespond({0x01}); break;
        case 8: {
            uint8 r[6] = {0x00, 0x00, 0x00, f[3], f[4], 0};
            r[5] = Side3FrameCRC(r);
            SDRespond({r[0], r[1], r[2], r[3], r[4], r[5]});
            break;
        }
        case 9: {
            // The register holds units of 1024 sectors minus one, rounded up: 2097152 sectors give
            // 2047, one sector more gives 2048.
            const uint32 cSize = (SDSectorCount() + 1023) / 1024 - 1;
            uint8 csd[16] = {0x40, 0x0A, 0x00, 0x32, 0x5B, 0x59, 0x00, (uint8)(cSize >> 16), (uint8)(cSize >> 8),
                             (uint8)cSize, 0x7F, 0x80, 0x0A, 0x40, 0x00, 0};
            csd[15] = (uint8)(QVComputeCRC7(0, csd, 15) | 1);
            SDAppendRegister(csd);
            break;
        }
        case 10: {
            uint8 cid[16] = {0x00, 0x58, 0x58, 0x53, 0x44, 0x45, 0x4D, 0x55, 0x10, 0, 0, 0, 0, 0x01, 0x41, 0};
            cid[15] = (uint8)(QVComputeCRC7(0, cid, 15) | 1);
            SDAppendRegister(cid);
            break;
        }
        case 12:
            SDRespond({0xFF, 0x00});
            mDataState = kDataIdle;
            break;
        case 17: {
            const uint8 result = SDAddressCheck();
            if (result) {
                SDRespond({0xFF, result});
            } else if (!SDReadSector(mCurrentBlock, mResponse + 3)) {
                // An unreadable sector sends no data block, never stale bytes under a good CRC.
                SDRespond({0xFF, 0x00, 0xFF, 0x40});
            } else {
                mResponse[0] = 0xFF;
                mResponse[1] = 0x00;
                mResponse[2] = 0xFE;
                mResponsePos = 0;
                mResponseLen = 517;
            }
            break;
        }
        case 18: case 24: case 25: {
            const uint8 result = SDAddressCheck();
            SDRespond({0xFF, result});
            // A read fetches nothing yet: SDExchange loads the first block once this reply has
            // gone out. A rejected address leaves the card idle.
            if (!result)
                mDataState = index == 18 ? kDataReadMultiple : index == 24 ? kDataWriteSingle : kDataWriteMultiple;
            mWritePos = 0;
            mbWriteBlockStarted = false;
            break;
        }
        case 55:
            SDRespond({0x00});
            mbAppCommand = true;
            break;
        case 58: SDRespond({0x00, 0x40, 0x00, 0x00, 0x00}); break;
        case 59: mbCRCCheck = (f[4] & 1) != 0; break;
        default: SDRespond({0x04}); break;
    }
}

void QVSIDE3Emulator::SDWriteData(uint8 value) {
    // Bytes ahead of a token are ignored as filler. A single write waits for 0xFE; a multiple
    // write waits for 0xFC before each block, or 0xFD to finish.
    if (!mbWriteBlockStarted) {
        if (mDataState == side3sd_impl::kDataWriteSingle) {
            mbWriteBlockStarted = value == 0xFE;
        } else if (value == 0xFD) {
            mDataState = side3sd_impl::kDataIdle;
        } else {
            mbWriteBlockStarted = value == 0xFC;
        }
        return;
    }
    mWriteBuffer[mWritePos++] = value;
    if (mWritePos < 514)
        return;
    mWritePos = 0;
    mbWriteBlockStarted = false;
    SDWriteBlock();
    if (mDataState == side3sd_impl::kDataWriteSingle)
        mDataState = side3sd_impl::kDataIdle;
    else
        ++mCurrentBlock;
}

void QVSIDE3Emulator::SDWriteBlock() {
    if (!mpCardBlock || mCurrentBlock >= SDSectorCount()) {
        SDRespond({0xFF, 0x40});
        return;
    }
    const uint16 received = (uint16)(mWriteBuffer[512] << 8 | mWriteBuffer[513]);
    if (mbCRCCheck && QVComputeCRC16(0, mWriteBuffer, 512) != received) {
        SDRespond({0xFF, 0x0B});
        return;
    }
    // The write error reply 0x0D is queued first and becomes 0x05, accepted, only after
    // WriteSectors returns. A read-only card or an exception therefore leaves the error standing.
    SDRespond({0xFF, 0x0D});
    if (mpCardBlock->IsReadOnly())
        return;
    if (mpIndicators)
        mpIndicators->SetIDEActivity(true, mCurrentBlock);
    try {
        mpCardBlock->WriteSectors(mWriteBuffer, mCurrentBlock, 1);
        mResponse[1] = 0x05;
    } catch (const KQException&) {
    }
}

// ---- the SD card bus ---------------------------------------------------------------------------

void QVSIDE3Emulator::GetChildDevices(kqfastvector<IQVDevice*>& devices) {
    if (mpCard)
        devices.push_back(mpCard);
}

// Takes one card at a time, and only a device with the block interface. mpCard holds the
// reference; mpCardBlock points into the same device and must be cleared with it.
void QVSIDE3Emulator::AddChildDevice(IQVDevice* device) {
    if (mpCard)
        return;
    auto* block = static_cast<IQVBlockDevice*>(device->AsInterface(IQVBlockDevice::kTypeID));
    if (!block)
        return;
    device->AddRef();
    mpCard = device;
    mpCardBlock = block;
    device->SetParent(this, 0);
    mSDControl = (uint8)((mSDControl & ~0x40) | (block->IsReadOnly() ? 0x40 : 0));
}

void QVSIDE3Emulator::RemoveChildDevice(IQVDevice* device) {
    if (!mpCard || device != mpCard)
        return;
    // Release comes last, since it may destroy the device that SetParent still needs.
    device->SetParent(nullptr, -1);
    mpCard = nullptr;
    mpCardBlock = nullptr;
    device->Release();
    mSDControl = (uint8)((mSDControl & 0x3F) | 0x40);
}
