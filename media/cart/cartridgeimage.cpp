#include <media/cart/cartridgeimage.h>

#include <base/exception.h>
#include <base/filereplace.h>
#include <base/stream.h>
#include <base/vfspath.h>
#include <media/imageio.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr sint64 kMinCartridgeFile = 1024;
constexpr sint64 kMaxCartridgeFile = 134217744;  // 128 MiB and a header
// Raw images up to 1 MiB and 8 KiB are captured for the mode selection.
constexpr uint32 kMaxCapturedImage = 1056768;
// The SHA-256 is computed for files up to 32 MiB.
constexpr uint64 kMaxSHA256Length = 33554432;

[[noreturn]] void ThrowUnsupportedSize() {
    throw KQException("Unsupported cartridge size.");
}

uint32 ReadBE32(const uint8* p) {
    return ((uint32)p[0] << 24) | ((uint32)p[1] << 16) | ((uint32)p[2] << 8) | p[3];
}

void WriteBE32(uint8* p, uint32 v) {
    p[0] = (uint8)(v >> 24);
    p[1] = (uint8)(v >> 16);
    p[2] = (uint8)(v >> 8);
    p[3] = (uint8)v;
}

uint32 ByteSum(const uint8* p, size_t n) {
    uint32 sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}

// Permutes the address and data lines of size bytes, through a copy: output byte i is the
// input byte at the address whose bit addressMap[n] is bit n of i (address bits beyond the
// map stay), with its data bit j moved to bit dataMap[j].
void PermuteLines(uint8* data, uint32 size, const uint8* addressMap, int addressBits, const uint8 dataMap[8]) {
    uint8 dataTable[256];
    for (uint32 v = 0; v < 256; ++v) {
        uint8 out = 0;
        for (int j = 0; j < 8; ++j)
            out |= (uint8)(((v >> j) & 1) << dataMap[j]);
        dataTable[v] = out;
    }

    const kqfastvector<uint8> source(data, size);
    const uint32 keep = ~((1u << addressBits) - 1);
    for (uint32 i = 0; i < size; ++i) {
        uint32 s = i & keep;
        for (int n = 0; n < addressBits; ++n)
            s |= ((i >> n) & 1) << addressMap[n];
        data[i] = dataTable[source[s]];
    }
}

// The Atrax SDX boards scramble the ROM's address and data lines.
void DeinterleaveAtraxSDX64K(uint8* data) {
    static constexpr uint8 kAddress[16] = {6, 7, 12, 15, 14, 13, 8, 5, 4, 3, 0, 1, 2, 9, 11, 10};
    static constexpr uint8 kData[8] = {1, 3, 7, 6, 0, 2, 5, 4};
    PermuteLines(data, 0x10000, kAddress, 16, kData);
}

// Atrax 128K dumps in raw order: address lines 0-12 and the data lines are scrambled.
void DecodeAtraxRawOrder128K(uint8* data) {
    static constexpr uint8 kAddress[13] = {5, 6, 7, 12, 0, 1, 2, 3, 4, 8, 10, 11, 9};
    static constexpr uint8 kData[8] = {4, 5, 2, 7, 3, 0, 1, 6};
    PermuteLines(data, 0x20000, kAddress, 13, kData);
}

// The small plain ROMs (2 KiB for mode 69, 4 KiB for modes 70 and 71) sit at the top of the
// 8 KiB window they are mapped into: the offset of their bytes there, or 0 for other modes.
uint32 WindowOffset(int mode) {
    return mode == 69 ? 0x1800 : mode == 70 || mode == 71 ? 0x1000 : 0;
}

// Repeats the first `loaded` bytes until `total` are filled.
void Repeat(uint8* data, uint32 loaded, uint32 total) {
    for (uint32 filled = loaded; filled < total; filled += loaded)
        memcpy(data + filled, data, std::min(loaded, total - filled));
}

}  // namespace

void* QVCartridgeImage::AsInterface(uint32 id) {
    return id == IQVCartridgeImage::kTypeID ? static_cast<IQVCartridgeImage*>(this) : nullptr;
}

void QVCartridgeImage::SetDirty() {
    mbDirty = true;
    mFileCRC.reset();
    mFileSHA256.reset();
}

void QVCartridgeImage::Init(QVCartridgeMode mode) {
    mCartMode = mode;
    mImageSize = QVGetImageSizeForCartridgeType(mode);
    // The small plain ROMs get their whole window, and the OSS '034M' and '043M' their made-up
    // banks behind the 16 KiB, as a load makes them.
    const uint32 bytes = WindowOffset(mode) ? 0x2000 : mode == 25 || mode == 55 ? 0x7000 : mImageSize;
    mImage.resize(bytes);
    if (bytes)
        memset(mImage.data(), 0xFF, bytes);
    mPath.clear();
    mbDirty = false;
    mFileCRC.reset();
    mFileSHA256.reset();
}

void QVCartridgeImage::CaptureRawImage(IKQRandomAccessStream& stream, uint32 length, QVCartLoadContext& context) {
    context.mMapperSelectionRequired = 1;
    if (length > kMaxCapturedImage || !context.mpCaptureBuffer)
        return;
    kqfastvector<uint8>& buffer = *context.mpCaptureBuffer;
    buffer.resize(length);
    stream.Seek(0);
    stream.Read(buffer.data(), (sint32)length);
    stream.Seek(0);
    context.mCapturedSHA256 = QVComputeChecksumSHA256(buffer.data(), length);
}

bool QVCartridgeImage::Load(const wchar_t* path, IKQRandomAccessStream& stream, QVCartLoadContext* context) {
    const sint64 length = stream.Length();
    if (length > kMaxCartridgeFile)
        throw KQException("Unsupported cartridge size: %llu bytes, more than the 128 MiB and header of the largest "
                          "cartridge.",
                          (unsigned long long)length);
    if (length < kMinCartridgeFile)
        ThrowUnsupportedSize();
    const uint32 fileLength = (uint32)length;

    mFileCRC.reset();
    mFileSHA256.reset();
    if (context)
        context->mbHeaderChecksumMismatch = false;
    uint8 header[16];
    stream.Read(header, 16);

    sint32 mode = 0;
    uint32 loaded = 0;
    bool raw = memcmp(header, "CART", 4) != 0;
    if (!raw) {
        loaded = fileLength - 16;
        mImage.resize(loaded);
        stream.Read(mImage.data(), (sint32)loaded);

        const uint32 checksum = ReadBE32(header + 8);
        // A checksum that does not match means the file is no ".CAR" file after all.
        const bool check = checksum && !(context && context->mbIgnoreChecksum);
        const uint32 sum = check ? ByteSum(mImage.data(), loaded) : checksum;
        if (sum != checksum) {
            raw = true;
            if (context) {
                context->mbHeaderChecksumMismatch = true;
                context->mHeaderChecksum = checksum;
                context->mComputedChecksum = sum;
            }
        }
    }

    if (!raw) {
        const int mapper = (int)ReadBE32(header + 4);
        mode = QVGetCartridgeModeForMapper(mapper);
        if (!mode && !(context && context->mbAllowUnsupportedMapper))
            throw KQException("The selected cartridge cannot be loaded as it uses unsupported mapper mode %d.", mapper);

        const QVImageFileChecksums sums =
            QVComputeImageFileChecksums(header, 16, mImage.data(), loaded, kMaxSHA256Length + 16);
        mFileCRC = sums.mCRC;
        mFileSHA256 = sums.mSHA256;
        if (context)
            context->mImageSize = loaded;
    } else {
        if (context) {
            context->mImageSize = fileLength;
            if (context->mbCaptureForMapperSelection) {
                CaptureRawImage(stream, fileLength, *context);
                return false;
            }
        }

        loaded = fileLength;
        mImage.resize(loaded);
        stream.Seek(0);
        stream.Read(mImage.data(), (sint32)loaded);

        // A forced mode outside the known ones would give an empty image: choose by size.
        if (context && QVIsValidCartridgeMode(context->mMode)) {
            mode = context->mMode;
        } else if (loaded <= 8192) {
            mode = 1;
        } else {
            switch (loaded) {
                case 16384: mode = 2; break;
                case 32768: mode = 3; break;
                case 40960: mode = 24; break;
                case 65536: mode = 4; break;
                case 131072: mode = 12; break;
                case 524288: mode = 20; break;
                case 1048576: mode = 14; break;
                default: ThrowUnsupportedSize();
            }
        }

        const QVImageFileChecksums sums =
            QVComputeImageFileChecksums(nullptr, 0, mImage.data(), loaded, kMaxSHA256Length);
        mFileCRC = sums.mCRC;
        mFileSHA256 = sums.mSHA256;
        if (context)
            context->mMode = mode;
    }

    mCartMode = (QVCartridgeMode)mode;
    if (mode) {
        mImageSize = QVGetImageSizeForCartridgeType(mCartMode);
        Rearrange(loaded);
    } else {
        mImageSize = loaded;
    }

    mPath = path ? path : L"";
    if (context) {
        context->mMode = mode;
        context->mMapperSelectionRequired = 0;
    }
    mbDirty = false;
    return true;
}

void QVCartridgeImage::Rearrange(uint32 loaded) {
    const int mode = mCartMode;
    const uint32 size = mImageSize;
    mImage.resize(size);
    if (size > loaded)
        memset(mImage.data() + loaded, mode == 36 ? 0xFF : 0x00, size - loaded);
    uint8* p = mImage.data();

    switch (mode) {
        case 1:
        case 48:
            if (loaded == 4096 || loaded == 2048)
                Repeat(p, loaded, 8192);
            break;
        case 47:
            if (loaded == 16384)
                Repeat(p, loaded, 32768);
            break;
        case 52:
            if (loaded == 131072)
                Repeat(p, loaded, 262144);
            break;
        case 53:
            if (loaded == 131072 || loaded == 262144)
                Repeat(p, loaded, 524288);
            break;
        case 92:
            if (loaded == 524288)
                Repeat(p, loaded, 1048576);
            break;
        case 25:
        case 55: {
            // The banks that the slot maps beyond the 16 KiB of ROM: an empty one and the AND
            // of two 4 KiB banks, made here once so that every bank is plain bytes.
            mImage.resize(0x7000);
            p = mImage.data();
            memset(p + 0x4000, 0xFF, 0x1000);
            const uint32 other = mode == 25 ? 0x1000 : 0x2000;
            for (uint32 i = 0; i < 0x1000; ++i) {
                p[0x6000 + i] = p[0x1000 + i] & p[0x2000 + i];
                p[0x5000 + i] = p[i] & p[other + i];
            }
            break;
        }
        case 59:
            DeinterleaveAtraxSDX64K(p);
            break;
        case 54:
            DeinterleaveAtraxSDX64K(p);
            DeinterleaveAtraxSDX64K(p + 0x10000);
            break;
        case 80:
            DecodeAtraxRawOrder128K(p);
            break;
        default:
            break;
    }

    if (const uint32 at = WindowOffset(mode)) {
        mImage.resize(0x2000);
        p = mImage.data();
        memmove(p + at, p, size);
        memset(p, 0xFF, at);
    }
}

void QVCreateCartridgeImage(QVCartridgeMode mode, IQVCartridgeImage** out) {
    kqrefptr<QVCartridgeImage> image(new QVCartridgeImage);
    image->Init(mode);
    *out = image.release();
}

bool QVLoadCartridgeImage(const wchar_t* path, IKQRandomAccessStream& stream, QVCartLoadContext* context,
                          IQVCartridgeImage** out) {
    kqrefptr<QVCartridgeImage> image(new QVCartridgeImage);
    if (!image->Load(path, stream, context))
        return false;
    *out = image.release();
    return true;
}

KQStringW QVDescribeCartridgeChecksumMismatch(const wchar_t* path, const QVCartLoadContext& context) {
    KQStringW text;
    text.sprintf(L"The cartridge \"%ls\" has a bad header checksum: the header gives $%08X, its ROM bytes add up to "
                 L"$%08X. The file is damaged or is no cartridge image.",
                 QVVFSSplitPathFile(path ? path : L""), context.mHeaderChecksum, context.mComputedChecksum);
    return text;
}

void QVLoadCartridgeImage(const wchar_t* path, IQVCartridgeImage** out) {
    KQFileStream file;
    KQOpenRegularFile(file, path, nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
    QVLoadCartridgeImage(path, file, nullptr, out);
}

void QVSaveCartridgeImage(IQVCartridgeImage* image, const wchar_t* path, bool withHeader) {
    const QVCartridgeMode mode = image->GetMode();
    const int mapper = QVGetCartridgeMapperForMode(mode, image->GetImageSize());
    if (withHeader && !mapper)
        throw KQException(
            "This cartridge type is not supported in the .CAR file format and must be saved as a raw image.");

    const uint8* bytes = image->GetBuffer() + WindowOffset(mode);
    const uint32 size = image->GetImageSize();

    KQSafeReplaceFile(path, [&](KQFileStream& file) {
        if (withHeader) {
            uint8 header[16] = {'C', 'A', 'R', 'T'};
            WriteBE32(header + 4, (uint32)mapper);
            WriteBE32(header + 8, ByteSum(bytes, size));
            file.Write(header, 16);
        }
        if (size)
            file.Write(bytes, (sint32)size);
    });
    image->SetClean();
}
