/*
 * Runs the controller as a two-state machine: it collects a command, then hands out a reply, and
 * both use mBuffer, mPosition and mLength. The first command byte fixes the length; the last one
 * starts Execute, which ends in Reply, and reading the reply's last byte opens the machine for the
 * next command. Prep mode swaps the command set and addresses sectors directly instead of through
 * the user area. Block data passes through mSectorBuffer, one 512-byte sector at a time.
 */
#include <devices/port/corvusemulator.h>

#include <base/exception.h>
#include <core/deviceindicators.h>
#include <core/logchannel.h>

#include <cstring>

QVLogChannel g_QVLCCorvus(false, 0, "CORVUS", "Corvus Disk Interface activity");
static const bool sCorvusLogRegistered = (QVLogRegisterChannel(&g_QVLCCorvus), true);

namespace {

// By the command's high nibble: sectors of the block device per addressed sector, and size.
constexpr uint32 kSectorCmdToBlockShift[4] = {1, 2, 1, 0};
// Each size shifted by its entry above makes one 512-byte block, as 128 << 2.
constexpr uint32 kSectorCmdToSize[4] = {256, 128, 256, 512};

constexpr char kFirmwareText[] = "V17.3 CORVUS SYSTEMS 20-NOV-81  ";
static_assert(sizeof kFirmwareText == 33);

// Low byte first: 11540 ($2D14) is stored as $14, $2D, $00.
void Put24(uint8* p, uint32 v) {
    p[0] = (uint8)v;
    p[1] = (uint8)(v >> 8);
    p[2] = (uint8)(v >> 16);
}

}  // namespace


void QVCorvusEmulator::SetDisk(IQVBlockDevice* disk) {
    // Taking the new reference first keeps the disk alive when the same one is set again.
    if (disk)
        disk->AddRef();
    if (mpDisk)
        mpDisk->Release();
    mpDisk = disk;
}

void QVCorvusEmulator::WriteByte(uint8 c, uint64 now) {
    if (mbReplyPending)
        return;
    // mLength is 0 while no command is under way. A late byte starts afresh, so a half-sent
    // command can't swallow the bytes of the next one.
    if (!mLength || now - mLastByteTime > kCommandTimeout) {
        mPosition = 0;
        mLength = 0;
    }
    mLastByteTime = now;

    if (!mPosition) {
        uint32 len = 0;
        if (!mbPrepMode) {
            switch (c) {
                case 0x02: case 0x12: case 0x22: case 0x32: len = 4; break;
                // Four bytes of command, drive and address, then the data: 4 + 256, and below 4 +
                // 128 and 4 + 512.
                case 0x03: case 0x23: len = 260; break;
                case 0x13: len = 132; break;
                case 0x33: len = 516; break;
                case 0x10: len = 2; break;
                case 0x11: len = 514; break;
                default: break;
            }
        } else {
            switch (c) {
                case 0x00: case 0x07: len = 1; break;
                case 0x32: len = 2; break;
                case 0x33: len = 514; break;
                default: break;
            }
        }
        if (!len) {
            Reply(0x8F, 0);
            return;
        }
        mLength = len;
    }
    // The longest command, 516 bytes, and the longest reply, 1 + 512, both fit in the 520-byte
    // buffer.
    mBuffer[mPosition++] = c;
    if (mPosition >= mLength)
        Execute();
}

uint8 QVCorvusEmulator::ReadByte() {
    if (!mbReplyPending)
        return 0xFF;
    const uint8 c = mBuffer[mPosition++];
    if (mPosition >= mLength) {
        mbReplyPending = false;
        mPosition = 0;
        mLength = 0;
    }
    return c;
}

void QVCorvusEmulator::Reply(uint8 status, uint32 dataLength) {
    // This wipes the command too, so callers use its bytes before the call and fill in data after
    // it. An error reply with a data length sends zeros, keeping the length of a good one.
    memset(mBuffer, 0, 1 + dataLength);
    mBuffer[0] = status;
    mPosition = 0;
    mLength = 1 + dataLength;
    mbReplyPending = true;
    g_QVLCCorvus("Sending return code $%02X + %u bytes\n", status, dataLength);
}

bool QVCorvusEmulator::ReadSector(uint32 sector) {
    try {
        mpDisk->ReadSectors(mSectorBuffer, sector, 1);
        return true;
    } catch (const KQException& e) {
        g_QVLCCorvus("Error while reading LBA %u: %s\n", sector, e.c_str());
        return false;
    }
}

bool QVCorvusEmulator::WriteSector(uint32 sector) {
    try {
        mpDisk->WriteSectors(mSectorBuffer, sector, 1);
        return true;
    } catch (const KQException& e) {
        g_QVLCCorvus("Error while writing LBA %u: %s\n", sector, e.c_str());
        return false;
    }
}

// The block-device sector and the byte offset in it of the command's address; false (with
// status $8E sent) when the address lies outside the user area.
bool QVCorvusEmulator::Locate(uint32 n, uint32& sector, uint32& offset) {
    const uint32 shift = kSectorCmdToBlockShift[n];
    const uint32 a = mBuffer[2] | (uint32)mBuffer[3] << 8;
    if (a >= mUserSectors << shift) {
        Reply(0x8E, 0);
        return false;
    }
    // For n = 1 address 7 gives sector (7 >> 2) + 80 = 81 and offset (7 & 3) * 128 = 384.
    sector = (a >> shift) + mUserAreaStart;
    offset = (a & ((1u << shift) - 1)) * kSectorCmdToSize[n];
    return true;
}

void QVCorvusEmulator::ExecuteRead(uint32 n) {
    const uint32 size = kSectorCmdToSize[n];
    uint32 sector, offset;
    if (!Locate(n, sector, offset))
        return;
    if (mpIndicators)
        mpIndicators->SetIDEActivity(false, sector);
    if (!ReadSector(sector)) {
        Reply(0x33, size);
        return;
    }
    Reply(0x00, size);
    memcpy(mBuffer + 1, mSectorBuffer + offset, size);
}

void QVCorvusEmulator::ExecuteWrite(uint32 n) {
    uint32 sector, offset;
    if (!Locate(n, sector, offset))
        return;
    if (mpIndicators)
        mpIndicators->SetIDEActivity(true, sector);
    // A smaller sector shares its block with others, so the block is read first and only its part
    // replaced.
    if (n != 3 && !ReadSector(sector)) {
        Reply(0x33, 0);
        return;
    }
    memcpy(mSectorBuffer + offset, mBuffer + 4, kSectorCmdToSize[n]);
    Reply(WriteSector(sector) ? 0x00 : 0x33, 0);
}

void QVCorvusEmulator::Execute() {
    const uint8 cmd = mBuffer[0];
    if (!mpDisk) {
        Reply(0x87, 0);
        return;
    }

    if (mbPrepMode) {
        switch (cmd) {
            case 0x00:
                mbPrepMode = false;
                Reply(0x00, 0);
                return;
            case 0x07:
                Reply(0x00, 1);
                return;
            default: {
                const uint32 b = mBuffer[1];
                // Bits 0-4 must be below 20 and b / 32 picks one of two groups of 20: b = 37 gives
                // sector 25. The largest result, 39, stays below the user area at 80.
                if (b > 63 || b % 32 >= 20) {
                    Reply(0x8E, 0);
                    return;
                }
                const uint32 sector = b / 32 * 20 + b % 32;
                if (cmd == 0x32) {
                    if (!ReadSector(sector)) {
                        Reply(0x33, 512);
                        return;
                    }
                    Reply(0x00, 512);
                    memcpy(mBuffer + 1, mSectorBuffer, 512);
                } else {
                    memcpy(mSectorBuffer, mBuffer + 2, 512);
                    Reply(WriteSector(sector) ? 0x00 : 0x33, 0);
                }
                return;
            }
        }
    }

    if (mBuffer[1] != 1) {
        Reply(0x87, 0);  // only drive 1
        return;
    }
    switch (cmd) {
        case 0x10: {
            // Reply clears the buffer, so it comes before the fields; r[n] is data byte n - 1.
            Reply(0x00, 128);
            uint8* r = mBuffer;
            memcpy(r + 1, kFirmwareText, 32);
            r[33] = 0x01;
            r[34] = 20;
            r[35] = 2;
            r[36] = (uint8)306;
            r[37] = (uint8)(306 >> 8);
            Put24(r + 38, mUserSectors);
            r[57] = 1;
            r[106] = 1;
            Put24(r + 107, mPhysicalSectors);
            return;
        }
        case 0x11:
            mbPrepMode = true;
            Reply(0x00, 0);
            return;
        default:
            // WriteByte lets only codes $x2 and $x3 with x from 0 to 3 come this far, so the high
            // nibble is a valid table index.
            if ((cmd & 0x0F) == 2)
                ExecuteRead(cmd >> 4);
            else
                ExecuteWrite(cmd >> 4);
            return;
    }
}
