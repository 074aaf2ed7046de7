// The base of every loaded media image and the options of one load, shared by the media layer,
// which makes images, and the machine, which routes them to slots, drives, the tape deck and
// the program loaders. The kind-specific interfaces and the loaders live in media/.
#pragma once

#include <base/refcount.h>
#include <base/sha256.h>
#include <base/types.h>

#include <optional>

struct QVCartLoadContext;
struct QVCassetteLoadContext;
struct QVStateLoadContext;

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

// The caller's load options.
struct QVImageLoadContext {
    // In: the kind the caller insists on (None: detect). Out: the kind loaded.
    QVImageType mLoadType = kQVImageType_None;
    QVCartLoadContext* mpCartLoadContext = nullptr;
    QVStateLoadContext* mpStateLoadContext = nullptr;
    // Tape decoding options; all-zero options without them.
    const QVCassetteLoadContext* mpCassetteLoadContext = nullptr;
    // The cartridge slot or disk drive to load into: 0 or more a unit, -1 the default unit
    // (replacing what is there), -2 the first free unit.
    sint32 mLoadIndex = -1;
};
