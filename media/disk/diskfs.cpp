// The file-system error texts and the probe that picks the file system of an image.
#include <media/disk/diskfs.h>
#include <media/disk/diskimage.h>

#include <cstring>
#include <iterator>

namespace {

// Indexed by the QVDiskFSError value, so the order has to follow the enum from 0 to 16.
const char* const kDiskFSErrorTexts[] = {
    "The file name is not allowed by this file system.",
    "There is not enough space on the disk.",
    "There is not enough contiguous space on the disk.",
    "The directory is full and cannot hold any more file entries.",
    "The file system is damaged.",
    "A file or directory already exists with the same name.",
    "The file system has been mounted read-only.",
    "The file is too large for this file system.",
    "An I/O error was encountered while reading from the disk.",
    "An I/O error was encountered while writing to the disk.",
    "The file cannot be read as it is sparsely allocated.",
    "The directory is not empty.",
    "The file uses an unsupported compression mode.",
    "An error was encountered while decompressing the file.",
    "A CRC error was encountered while decompressing the file.",
    "The operation is not supported on this type of file system.",
    "The supplied media is not supported on this type of file system.",
};

const char* DiskFSErrorText(QVDiskFSError error) {
    // kQVDiskFSError_IsDirectory (17) lies just past the last text and gives an empty string
    // instead of a read beyond the table.
    return error < std::size(kDiskFSErrorTexts) ? kDiskFSErrorTexts[error] : "";
}

bool DiskFSProbeDOS3(IQVDiskImage* image, const uint8* sector1) {
    static const uint8 kSignature[7] = {0x01, 0x09, 0x00, 0x32, 0x06, 0x32, 0xA2};
    if (image->GetSectorSize() != 128 && memcmp(sector1, kSignature, 7) != 0)
        return false;
    const uint32 count = image->GetVirtualSectorCount();
    if (count != 720 && count != 1040)
        return false;
    uint8 buf[128];
    // Virtual sector 15 is DOS sector 16. A short read means "not this file system" and is not
    // reported as an error.
    if (image->ReadVirtualSector(15, buf, 128) != 128)
        return false;
    // The byte at 14 has to agree with the image size: a 720-sector image that carries 0x7F is
    // turned down.
    return buf[14] == (count == 720 ? 0x57 : 0x7F) && buf[15] == 0xA5;
}

}  // namespace

QVDiskFSException::QVDiskFSException(QVDiskFSError error) : KQException(DiskFSErrorText(error)), mError(error) {}

// The tests run in a fixed order and the first match decides, so a new test must be placed with
// regard to those it could shadow. Each mount function gets the image itself, not the bytes read
// here.
IQVDiskFS* QVDiskMountImage(IQVDiskImage* image, bool readOnly) {
    uint8 buf[128];
    if (image->ReadVirtualSector(0, buf, 128) != 128)
        return nullptr;

    if (buf[7] == 0x80 || buf[7] == 0x40)
        return QVDiskMountImageSDX2(image, readOnly);

    if (DiskFSProbeDOS3(image, buf))
        return QVDiskMountImageDOS3(image, readOnly);

    static const uint8 kCPMSignature[4] = {0xF3, 0x22, 0x55, 0x7F};
    if (image->GetSectorSize() == 256 && memcmp(buf, kCPMSignature, 4) == 0)
        return QVDiskMountImageCPM(image, readOnly);

    // This read overwrites the first sector held in buf, so tests on that sector have to stand
    // above it.
    if (image->ReadVirtualSector(359, buf, 128) != 128 || (buf[0] >= 1 && buf[0] <= 35))
        return QVDiskMountImageDOS2(image, readOnly);

    return nullptr;
}
