#include <media/blobimage.h>

#include <base/exception.h>
#include <base/stream.h>
#include <base/vfs.h>
#include <media/imageio.h>

#include <cstring>

namespace {

// SAP modules hold a player and its music for a 64K machine; executables, BASIC programs, old
// save states and VGM logs are read whole into memory, and none comes near 64 MiB (an
// executable's segments land in a 64K address space; the largest machine has less than 18 MiB of memory).
constexpr sint64 kMaxSAPLength = 1048576;
constexpr sint64 kMaxBlobLength = 64 << 20;

}  // namespace

void* QVBlobImage::AsInterface(uint32 id) {
    return id == IQVBlobImage::kTypeID ? static_cast<IQVBlobImage*>(this) : nullptr;
}

void QVBlobImage::Init(const void* data, uint32 len) {
    mBuffer.assign((const uint8*)data, len);
    mbSHA256Stale = true;
}

void QVBlobImage::Load(IKQRandomAccessStream& stream) {
    const sint64 length = stream.Length();
    if (mImageType == kQVImageType_SAP && length > kMaxSAPLength)
        throw KQException("SAP module too large: %llu bytes, more than the 1 MiB a SAP module may hold",
                          (unsigned long long)length);
    if (length > kMaxBlobLength) {
        if (mImageType == kQVImageType_SaveState)
            throw KQException("Save state too large: %llu bytes, more than the 64 MiB a save state may hold",
                              (unsigned long long)length);
        throw KQException("Executable too large: %llu bytes, more than the 64 MiB an executable may hold",
                          (unsigned long long)length);
    }

    mBuffer.resize((size_t)length);
    stream.Seek(0);
    if (length)
        stream.Read(mBuffer.data(), (sint32)length);
    mbSHA256Stale = true;
}

std::optional<QVChecksumSHA256> QVBlobImage::GetImageFileSHA256() const {
    if (mbSHA256Stale) {
        mSHA256 = QVComputeChecksumSHA256(mBuffer.data(), mBuffer.size());
        mbSHA256Stale = false;
    }
    return mSHA256;
}

void QVCreateBlobImage(QVImageType type, const void* data, uint32 len, IQVBlobImage** out) {
    kqrefptr<QVBlobImage> image(new QVBlobImage(type));
    image->Init(data, len);
    *out = image.release();
}

void QVLoadBlobImage(QVImageType type, IKQRandomAccessStream& stream, IQVBlobImage** out) {
    kqrefptr<QVBlobImage> image(new QVBlobImage(type));
    image->Load(stream);
    *out = image.release();
}

void QVLoadBlobImage(QVImageType type, const wchar_t* path, IQVBlobImage** out) {
    kqrefptr<QVVFSFileView> view = QVOpenImageFileView(path, false);
    QVLoadBlobImage(type, view->GetStream(), out);
}
