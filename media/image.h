// The base of every loaded media image: the kinds of image, the interface they all share and
// the ids of the kind-specific interfaces, which callers reach through AsInterface. Images are
// reference-counted; each holder (a disk slot, a file system, a cartridge slot) keeps its own
// reference.
#pragma once

#include <base/refcount.h>
#include <base/sha256.h>
#include <base/types.h>
#include <core/deviceids.h>

#include <optional>

enum QVImageType : uint8 {
    kQVImageType_None = 0,
    kQVImageType_Cartridge = 1,
    kQVImageType_Disk = 2,
    kQVImageType_Tape = 3,
    kQVImageType_Program = 4,  // executable load file, held as a blob
    kQVImageType_BasicProgram = 5,  // tokenised BASIC program, held as a blob
    kQVImageType_SaveState = 6,  // old chunked save state, held as a blob
    kQVImageType_Zip = 7,  // container only
    kQVImageType_GZip = 8,  // container only
    kQVImageType_SAP = 9,  // held as a blob
    kQVImageType_SaveState2 = 10,  // zip-packaged save state
    kQVImageType_VGM = 11,  // held as a blob
};

class IQVImage : public IKQRefUnknown {
public:
    virtual QVImageType GetImageType() const = 0;
    // CRC-32 and SHA-256 of the file as loaded; none for images made in memory.
    virtual std::optional<uint32> GetImageFileCRC() const = 0;
    virtual std::optional<QVChecksumSHA256> GetImageFileSHA256() const = 0;

protected:
    virtual ~IQVImage() = default;
};

// Interface ids of the image kinds; each interface also carries its own as kTypeID.
inline constexpr uint32 kQVImageIID_Disk = QVDeviceInterfaceId("dsim");
inline constexpr uint32 kQVImageIID_Cartridge = QVDeviceInterfaceId("ctim");
inline constexpr uint32 kQVImageIID_Cassette = QVDeviceInterfaceId("csim");
inline constexpr uint32 kQVImageIID_Blob = QVDeviceInterfaceId("blim");
inline constexpr uint32 kQVImageIID_SaveState2 = QVDeviceInterfaceId("ssim");
