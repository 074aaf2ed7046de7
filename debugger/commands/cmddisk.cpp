/*
 * Inspects and edits the disks mounted in the emulated drives: it lists a track's sectors by
 * angle, dumps a sector's copies, moves sectors to and from target memory, and forces the order in
 * which duplicate copies are returned. A command turns a drive number into a disk interface and
 * its image, checks the sector against the image, and then works through a buffer on the stack.
 * Sector numbers count from 1 in the commands, while the image's own calls count from 0, so the
 * conversion is made at each of those calls.
 */
#include <debugger/commands/cmddisk.h>

#include <base/exception.h>
#include <base/vector.h>
#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/debuggercore.h>
#include <machine/simulator.h>
#include <media/disk/diskimage.h>
#include <sio/disk.h>
#include <sio/diskdrive/diskdriveservice.h>

#include <algorithm>
#include <vector>

namespace cmddisk {

// The largest sector the commands copy.
constexpr uint32 kMaxSectorSize = 8192;

// Drive numbers start at 1 and the simulator's at 0, so D1: is interface 0. Null when there is no
// simulator or the interface is of another class.
QVDiskInterface* Disk(uint32 drive) {
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    return sim ? dynamic_cast<QVDiskInterface*>(sim->GetDiskInterface((int)drive - 1)) : nullptr;
}

IQVDiskImage* Image(uint32 drive) {
    QVDiskInterface* disk = Disk(drive);
    return disk ? disk->GetDiskImage() : nullptr;
}

// The drive and sector of ".diskreadsec" and ".diskwritesec", checked against the image.
struct SectorTransfer {
    // Once TakeTransfer has returned, the disk and image pointers are both set, because it throws
    // otherwise.
    QVDiskInterface* mpDisk;
    IQVDiskImage* mpImage;
    // Counts from 1, so calls to the image pass mSector - 1.
    uint32 mSector;
    uint32 mAddress;
    uint32 mSize;
};

// Takes the arguments of both transfer commands and throws on a missing image or a sector past its
// end, so the callers copy without further checks.
SectorTransfer TakeTransfer(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitchNumArg drive("d", 1, 15, 1);
    QVDebuggerCmdExprNum sector(true, false, 1, 65535);
    QVDebuggerCmdExprAddr address(true);
    parser >> drive >> sector >> address >> 0;
    SectorTransfer t{Disk((uint32)drive.mValue), nullptr, (uint32)sector.mValue, address.mValue, 0};
    t.mpImage = t.mpDisk ? t.mpDisk->GetDiskImage() : nullptr;
    if (!t.mpImage)
        throw KQException("No disk image is mounted for drive D%u:.", (uint32)drive.mValue);
    if (t.mSector > t.mpImage->GetVirtualSectorCount())
        throw KQException("Invalid sector count for disk image: %u.", t.mSector);
    // The limit equals the size of the callers' stack buffers, so a larger sector is cut to 8192
    // bytes and cannot overrun them.
    t.mSize = std::min<uint32>(t.mpImage->GetSectorSize(t.mSector - 1), kMaxSectorSize);
    return t;
}

// The address k bytes on, within the address's own space.
uint32 Offset(uint32 address, uint32 k) { return (address & 0xFF000000) | ((address + k) & 0xFFFFFF); }

// Internal screen codes as ATASCII: bits 6-5 select the XOR.
uint8 InternalToATASCII(uint8 c) {
    // Code $21 has index 1 and gives $21 ^ $60 = $41, an "A"; $00 gives $20, a space. Bit 7 is
    // dropped first, so inverse characters show as normal ones.
    static constexpr uint8 kXor[4] = {0x20, 0x60, 0x40, 0x00};
    c &= 0x7F;
    return c ^ kXor[c >> 5];
}

}  // namespace cmddisk

void QVConsoleCmdDiskOrder(QVDebuggerCmdParser& parser) {
    if (!parser.GetArgumentCount()) {
        QVConsolePrintfImpl("Syntax: .diskorder <sector> <indices>...\n");
        return;
    }
    QVDebuggerCmdExprNum sector(true, false, 0, 65535);
    parser >> sector;
    kqfastvector<uint32> order;
    for (;;) {
        // The index is optional and created anew on each pass, so mbValid tells whether this pass
        // found an argument.
        QVDebuggerCmdExprNum index(false, false, 0, 255);
        parser >> index;
        if (!index.mbValid)
            break;
        order.push_back((uint32)index.mValue);
    }

    QVDiskInterface* disk = cmddisk::Disk(1);
    const uint32 s = (uint32)sector.mValue;
    // A missing disk counts as zero copies, so it ends in the same message as a sector that does
    // not exist.
    const uint32 n = disk ? disk->GetSectorPhantomCount(s) : 0;
    if (!n) {
        QVConsolePrintfImpl("Invalid sector number: %u\n", s);
        return;
    }
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    QVDiskEmulator* drive = QVGetDiskDrive(sim->GetDiskEmulator(0));
    if (order.empty()) {
        // An order of -1 for each copy removes whatever an earlier command forced.
        if (drive)
            for (uint32 i = 0; i < n; ++i)
                drive->SetForcedPhantomSector(s, i, -1);
        QVConsolePrintfImpl("Automatic sector ordering restored for sector %u.\n", s);
        return;
    }
    // Every index is checked before any copy changes.
    std::vector<sint32> position(n, -1);
    // Turns the list around, from copy at each place to place of each copy. With three copies,
    // ".diskorder 5 3 1" gives copy 3 place 0 and copy 1 place 1; copy 2 keeps -1, the value that
    // also stands for automatic order.
    for (uint32 k = 0; k < order.size(); ++k) {
        const uint32 index = order[k];
        if (index < 1 || index > n) {
            QVConsolePrintfImpl("Invalid phantom sector index: %u\n", index);
            return;
        }
        if (position[index - 1] >= 0) {
            QVConsolePrintfImpl("Invalid repeated phantom sector index: %u\n", index);
            return;
        }
        position[index - 1] = (sint32)k;
    }
    if (drive)
        for (uint32 i = 0; i < n; ++i)
            drive->SetForcedPhantomSector(s, i, (sint8)position[i]);
}

void QVConsoleCmdDiskTrack(QVDebuggerCmdParser& parser) {
    if (!parser.GetArgumentCount()) {
        QVConsolePrintfImpl("Syntax: .disktrack [-d disknum] <track>...\n");
        return;
    }
    QVDebuggerCmdSwitchNumArg drive("d", 1, 15, 1);
    QVDebuggerCmdExprNum track(true, false, 0, 65535);
    parser >> drive >> track >> 0;

    QVDiskInterface* disk = cmddisk::Disk((uint32)drive.mValue);
    IQVDiskImage* image = disk ? disk->GetDiskImage() : nullptr;
    if (!image)
        throw KQException("No disk mounted in D%u:.", (uint32)drive.mValue);

    const uint32 perTrack = image->GetGeometry().mSectorsPerTrack;
    // Tracks count from 0 and sectors from 1: with 18 sectors per track, track 2 has first = 36
    // and covers sectors 37 to 54.
    const uint32 first = (uint32)track.mValue * perTrack;
    QVConsolePrintfImpl("Track %d:\n", track.mValue);

    struct Copy {
        uint32 mSector;
        uint32 mIndex;
        QVDiskPhysicalSectorInfo mInfo;
    };
    kqfastvector<Copy> copies;
    for (uint32 v = first + 1; v <= first + perTrack; ++v) {
        const uint32 n = disk->GetSectorPhantomCount(v);
        for (uint32 i = 0; i < n; ++i) {
            Copy c{v, i, {}};
            // Copies whose details cannot be fetched are left out of the listing.
            if (disk->GetSectorInfo(v, i, c.mInfo))
                copies.push_back(c);
        }
    }
    // Sorts by angular position, the order in which copies pass the head. The stable sort keeps
    // copies at the same position in sector and copy order.
    std::stable_sort(copies.begin(), copies.end(),
                     [](const Copy& a, const Copy& b) { return a.mInfo.mRotPos < b.mInfo.mRotPos; });
    for (const Copy& c : copies) {
        // The status bits are active low, so $FF shows no flags. Bits 4-3 are read together: $F7
        // leaves $10, a data CRC error; both clear means an address CRC error, and bit 3 alone a
        // missing data field.
        const uint8 st = c.mInfo.mFDCStatus;
        QVConsolePrintfImpl("%4d/%d  %2d   %5.3f  %4d  $%02X  %s%s%s%s%s\n", (int)c.mSector, (int)c.mIndex + 1,
                            (int)(c.mSector - first), (double)c.mInfo.mRotPos, (int)c.mInfo.mPhysicalSize, st,
                            (st & 0x18) == 0x10 ? " data-crc" : "", (st & 0x18) == 0x00 ? " address-crc" : "",
                            (st & 0x18) == 0x08 ? " missing-data-field" : "", (st & 0x04) ? "" : " long",
                            (st & 0x20) ? "" : " deleted");
    }
}

void QVConsoleCmdDiskDumpSec(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitchNumArg drive("d", 1, 15, 1);
    // These two switches differ in case alone: "-i" inverts the data, "-I" changes how the text
    // column is decoded.
    QVDebuggerCmdSwitch invert("i"), internal("I");
    QVDebuggerCmdExprNum sector(true, false, 1, 65535);
    parser >> drive >> invert >> internal >> sector >> 0;

    IQVDiskImage* image = cmddisk::Image((uint32)drive.mValue);
    if (!image)
        throw KQException("No disk image is mounted for drive D%u:.", (uint32)drive.mValue);
    const uint32 s = (uint32)sector.mValue;
    if (s > image->GetVirtualSectorCount())
        throw KQException("Invalid sector for disk image: %u.", s);

    // One virtual sector can have several physical copies, and each is dumped under its own
    // number.
    const QVDiskImagePSecRange copies(*image, s - 1);
    if (copies.begin() == copies.end()) {
        QVConsolePrintfImpl("No physical sectors for virtual sector %d / $%X.\n", (int)s, s);
        return;
    }
    uint8 buf[cmddisk::kMaxSectorSize];
    int number = 0;
    for (const QVDiskImagePSecEntry& e : copies) {
        const uint32 size = std::min<uint32>(e.mInfo.mPhysicalSize, cmddisk::kMaxSectorSize);
        image->ReadPhysicalSector(e.mPhysicalSector, buf, size);
        // Inverts the buffer itself, so the hex and text columns both change; "-I" below affects
        // the text alone.
        if (invert.mbPresent)
            for (uint32 i = 0; i < size; ++i)
                buf[i] = (uint8)~buf[i];
        QVConsolePrintfImpl("Sector %d / $%X (%u bytes) #%d:\n", (int)s, s, size, ++number);
        KQStringA line;
        for (uint32 offset = 0; offset < size; offset += 16) {
            const uint32 count = std::min<uint32>(16, size - offset);
            line.clear();
            line.append_sprintf("%03X:", offset);
            for (uint32 i = 0; i < count; ++i)
                line.append_sprintf("%c%02X", i == 8 ? '-' : ' ', buf[offset + i]);
            // The offset and 16 bytes take 4 + 48 = 52 columns, so the bar lands after 53. From
            // offset $1000 the extra digit uses up the spare column. Short last rows are padded to
            // match.
            while (line.size() < 53)
                line += ' ';
            line += '|';
            for (uint32 i = 0; i < count; ++i) {
                uint8 c = buf[offset + i];
                if (internal.mbPresent)
                    c = cmddisk::InternalToATASCII(c);
                line += (c >= 0x20 && c < 0x7F) ? (char)c : '.';
            }
            // The bar and 16 characters bring the line to 53 + 1 + 16 = 70, which keeps the
            // closing bar aligned on short rows.
            while (line.size() < 70)
                line += ' ';
            line += "|\n";
            QVConsoleWrite(line.c_str());
        }
    }
}

void QVConsoleCmdDiskReadSec(QVDebuggerCmdParser& parser) {
    const cmddisk::SectorTransfer t = cmddisk::TakeTransfer(parser);
    uint8 buf[cmddisk::kMaxSectorSize];
    // The count returned by the image is capped at the requested size, so the copy below stays
    // within the bytes asked for.
    const uint32 got = std::min<uint32>(t.mpImage->ReadVirtualSector(t.mSector - 1, buf, t.mSize), t.mSize);
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    for (uint32 k = 0; k < got; ++k)
        sim->DebugGlobalWriteByte(cmddisk::Offset(t.mAddress, k), buf[k]);
    QVDebugger& dbg = QVGetDebuggerObject();
    QVConsolePrintfImpl("Read sector %u to %s-%s.\n", t.mSector, dbg.GetAddressText(t.mAddress, false, false).c_str(),
                        dbg.GetAddressText(cmddisk::Offset(t.mAddress, got - 1), false, false).c_str());
}

void QVConsoleCmdDiskWriteSec(QVDebuggerCmdParser& parser) {
    const cmddisk::SectorTransfer t = cmddisk::TakeTransfer(parser);
    uint8 buf[cmddisk::kMaxSectorSize];
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    // The data is gathered from memory in full before the image is changed.
    for (uint32 k = 0; k < t.mSize; ++k)
        buf[k] = sim->DebugGlobalReadByte(cmddisk::Offset(t.mAddress, k));
    t.mpImage->WriteVirtualSector(t.mSector - 1, buf, t.mSize);
    // The interface is told after the write, since the image was changed directly and not through
    // the drive.
    t.mpDisk->OnDiskModified();
    QVDebugger& dbg = QVGetDebuggerObject();
    QVConsolePrintfImpl("Wrote to %s-%s to sector %u.\n", dbg.GetAddressText(t.mAddress, false, false).c_str(),
                        dbg.GetAddressText(cmddisk::Offset(t.mAddress, t.mSize - 1), false, false).c_str(), t.mSector);
}
