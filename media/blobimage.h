// Blob images: a file's bytes, unchanged, for the kinds that are consumed whole: executables,
// tokenised BASIC programs, old-format save states, SAP and VGM music.
#pragma once

#include <base/vector.h>
#include <media/image.h>

class IKQRandomAccessStream;

class IQVBlobImage : public IQVImage {
public:
    static constexpr uint32 kTypeID = kQVImageIID_Blob;

    virtual uint32 GetSize() const = 0;
    virtual const uint8* GetBuffer() const = 0;

protected:
    ~IQVBlobImage() override = default;
};

class QVBlobImage final : public kqrefcounted<IQVBlobImage> {
public:
    explicit QVBlobImage(QVImageType type) : mImageType(type) {}

    void Init(const void* data, uint32 len);
    void Load(IKQRandomAccessStream& stream);

    void* AsInterface(uint32 id) override;
    QVImageType GetImageType() const override { return mImageType; }
    std::optional<uint32> GetImageFileCRC() const override { return std::nullopt; }
    // The digest of the bytes, computed on first request after each load.
    std::optional<QVChecksumSHA256> GetImageFileSHA256() const override;

    uint32 GetSize() const override { return (uint32)mBuffer.size(); }
    const uint8* GetBuffer() const override { return mBuffer.data(); }

private:
    const QVImageType mImageType;
    kqfastvector<uint8> mBuffer;
    mutable QVChecksumSHA256 mSHA256{};
    mutable bool mbSHA256Stale = true;
};

// A blob of the type holding a copy of the bytes.
void QVCreateBlobImage(QVImageType type, const void* data, uint32 len, IQVBlobImage** out);
// A blob holding the whole stream: SAP files up to 1 MiB, everything else up to 256 MiB.
void QVLoadBlobImage(QVImageType type, IKQRandomAccessStream& stream, IQVBlobImage** out);
// The same for a virtual file system path.
void QVLoadBlobImage(QVImageType type, const wchar_t* path, IQVBlobImage** out);
