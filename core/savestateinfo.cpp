/*
 * Saves and loads the summary record through one shared field list, so both directions use the
 * same keys. The thumbnail is handled apart: saving encodes it as PNG, while loading reads the
 * reference and discards the result.
 */
#include <core/savestateinfo.h>
#include <core/serializer.h>

#include <pixmap/pngencoder.h>

#include <cstring>
#include <memory>

namespace {

// T is the writer or the reader; fields are passed by address so that the reader can store into
// them.
template<class T>
void ExchangeFields(QVSaveStateInfo& info, T& rw) {
    rw.Transfer("thumbnail_x1", &info.mThumbnailX1);
    rw.Transfer("thumbnail_y1", &info.mThumbnailY1);
    rw.Transfer("thumbnail_x2", &info.mThumbnailX2);
    rw.Transfer("thumbnail_y2", &info.mThumbnailY2);
    rw.Transfer("thumbnail_pixel_aspect", &info.mThumbnailPixelAspect);
    rw.Transfer("run_time_seconds", &info.mRunTimeSeconds);
    rw.Transfer("cold_start_id", &info.mColdStartId);
}

}  // namespace

void QVSaveStateInfo::Exchange(QVSerializer& writer) {
    // A state saved before any frame was shown has no thumbnail: the package then has none.
    if (mThumbnail.width > 0 && mThumbnail.height > 0) {
        kqrefptr<QVSaveStateMemoryBuffer> png(new QVSaveStateMemoryBuffer);
        png->mpDirectPackagingPath = L"thumbnail.png";
        std::unique_ptr<IKQImageEncoderPNG> encoder(KQCreateImageEncoderPNG());
        const void* data = nullptr;
        uint32 size = 0;
        encoder->Encode(mThumbnail, data, size, false);
        // The encoder hands back a pointer and a size, so the bytes are copied while it is still
        // alive.
        kqfastvector<uint8>& bytes = png->GetWriteBuffer();
        bytes.resize(size);
        if (size)
            memcpy(bytes.data(), data, size);
        writer.WriteReference("thumbnail", png);
    }
    ExchangeFields(*this, writer);
}

void QVSaveStateInfo::Exchange(QVDeserializer& reader) {
    // The thumbnail is only for browsers of save-state files.
    (void)reader.ReadReference("thumbnail", QVSerializationTypeRef<QVSaveStateMemoryBuffer>);
    // mThumbnail keeps what it held before the load.
    ExchangeFields(*this, reader);
}
