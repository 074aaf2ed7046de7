// Cartridge images: a ROM image with its banking mode, read from ".CAR" files (a 16-byte
// "CART" header with the mapper number and a checksum in front of the ROM) or from raw ROM
// dumps, whose mode follows from their size. Some modes are rearranged after loading so that
// the cartridge slot can map the bytes directly. Also the tables between ".CAR" mapper numbers
// and modes, the image size of every mode and the set of 5200 modes.
#pragma once

#include <base/sha256.h>
#include <base/string.h>
#include <base/vector.h>
#include <media/cart/cartridgemode.h>
#include <media/image.h>

#include <optional>

class IKQRandomAccessStream;
class QVConfigVarInt32;

class IQVCartridgeImage : public IQVImage {
public:
    static constexpr uint32 kTypeID = kQVImageIID_Cartridge;

    virtual QVCartridgeMode GetMode() const = 0;
    // Null when the image has no path.
    virtual const wchar_t* GetPath() const = 0;
    virtual uint32 GetImageSize() const = 0;
    // The image bytes; flash cartridges write to them. The small plain ROMs (modes 69-71) have
    // an 8 KiB buffer with their bytes at its top and $FF below.
    virtual uint8* GetBuffer() const = 0;
    virtual bool IsDirty() const = 0;
    virtual void SetClean() = 0;
    // Also drops the file checksums: the bytes no longer are the file's.
    virtual void SetDirty() = 0;

protected:
    ~IQVCartridgeImage() override = default;
};

// The caller's options and results of one cartridge load.
struct QVCartLoadContext {
    // A header whose mapper has no mode loads with mode 0 instead of failing.
    bool mbAllowUnsupportedMapper = false;
    bool mbIgnoreChecksum = false;
    // A raw image is not loaded but copied into the capture buffer, for the user to choose a
    // mode.
    bool mbCaptureForMapperSelection = false;
    // In: the mode forced on a raw image (outside 1-106: chosen by size). Out: the image's.
    sint32 mMode = 0;
    // Out: the file length without the header for ".CAR" files, the whole file for raw ones.
    uint32 mImageSize = 0;
    // Out: the digest of the captured raw image.
    std::optional<QVChecksumSHA256> mCapturedSHA256;
    // Out: 1 when the raw image was captured instead of loaded, 0 after a completed load.
    uint32 mMapperSelectionRequired = 0;
    kqfastvector<uint8>* mpCaptureBuffer = nullptr;
    // Out: a "CART" header whose checksum did not match the ROM bytes, so that the file was
    // taken for a raw image; the checksum the header gives and the sum of the bytes.
    bool mbHeaderChecksumMismatch = false;
    uint32 mHeaderChecksum = 0;
    uint32 mComputedChecksum = 0;
};

// What to tell the user when a load stopped at the mapper selection because the header
// checksum did not match (the context's mbHeaderChecksumMismatch): the file and both sums.
KQStringW QVDescribeCartridgeChecksumMismatch(const wchar_t* path, const QVCartLoadContext& context);

class QVCartridgeImage final : public kqrefcounted<IQVCartridgeImage> {
public:
    // A blank image of the mode: the mode's size, every byte $FF.
    void Init(QVCartridgeMode mode);
    // False (nothing loaded) when the raw image was captured for mode selection.
    bool Load(const wchar_t* path, IKQRandomAccessStream& stream, QVCartLoadContext* context);

    void* AsInterface(uint32 id) override;
    QVImageType GetImageType() const override { return kQVImageType_Cartridge; }
    std::optional<uint32> GetImageFileCRC() const override { return mFileCRC; }
    std::optional<QVChecksumSHA256> GetImageFileSHA256() const override { return mFileSHA256; }

    QVCartridgeMode GetMode() const override { return mCartMode; }
    const wchar_t* GetPath() const override { return mPath.empty() ? nullptr : mPath.c_str(); }
    uint32 GetImageSize() const override { return mImageSize; }
    uint8* GetBuffer() const override { return const_cast<uint8*>(mImage.data()); }
    bool IsDirty() const override { return mbDirty; }
    void SetClean() override { mbDirty = false; }
    void SetDirty() override;

private:
    void CaptureRawImage(IKQRandomAccessStream& stream, uint32 length, QVCartLoadContext& context);
    void Rearrange(uint32 loaded);

    QVCartridgeMode mCartMode = kQVCartridgeMode_None;
    uint32 mImageSize = 0;
    kqfastvector<uint8> mImage;
    KQStringW mPath;
    bool mbDirty = false;
    std::optional<uint32> mFileCRC;
    std::optional<QVChecksumSHA256> mFileSHA256;
};

// "cart.cartype.maxflash128k_myide" and "cart.cartype.bb5200_alt": mapper numbers (0: none)
// that stand for modes 13 and 78, which have none of their own.
extern QVConfigVarInt32 g_QVCVCartTypeMaxFlash128KMyIDE;
extern QVConfigVarInt32 g_QVCVCartTypeBB5200Alt;

void QVCreateCartridgeImage(QVCartridgeMode mode, IQVCartridgeImage** out);
// True with the image stored in *out; false, with nothing stored, when the raw image was
// captured for mode selection. The context may be null.
bool QVLoadCartridgeImage(const wchar_t* path, IKQRandomAccessStream& stream, QVCartLoadContext* context,
                          IQVCartridgeImage** out);
// Opens the host file and loads it without a context.
void QVLoadCartridgeImage(const wchar_t* path, IQVCartridgeImage** out);
// Replaces the file whole; a failure leaves any previous file as it was. With a header the
// mode needs a mapper number.
void QVSaveCartridgeImage(IQVCartridgeImage* image, const wchar_t* path, bool withHeader);

QVCartridgeMode QVGetCartridgeModeForMapper(int mapper);
// 0 when the mode has no ".CAR" mapper number; the size does not change the result.
int QVGetCartridgeMapperForMode(QVCartridgeMode mode, uint32 size);
// 0 outside 1-106.
uint32 QVGetImageSizeForCartridgeType(QVCartridgeMode mode);
bool QVIsCartridge5200Mode(QVCartridgeMode mode);
