/*
 * Keeps one decoded picture and answers colour queries by mapping frame positions into it.
 * SetSettings only stores the path until Init has run; from then on a changed path reloads at
 * once. LoadImageFile ends in one of two states, a complete picture with its scales and offsets
 * set or a failed one, and ReadVideoSample returns black in the second.
 */
#include <devices/pbi/videostillimage.h>

#include <base/exception.h>
#include <core/devicedefinitions.h>
#include <core/imagefile.h>
#include <core/propertyset.h>
#include <pixmap/blt.h>
#include <pixmap/sample.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

void QVDeviceVideoStillImage::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition("videostillimage");
}

void QVDeviceVideoStillImage::GetSettings(QVPropertySet& settings) { settings.SetString("path", mPath.c_str()); }

bool QVDeviceVideoStillImage::SetSettings(const QVPropertySet& settings) {
    const wchar_t* path = settings.GetString("path", L"");
    if (wcscmp(path, mPath.c_str()) != 0) {
        mPath = path;
        if (mbInitialized)
            LoadImageFile();
    }
    return true;
}

void QVDeviceVideoStillImage::Init() {
    mbInitialized = true;
    LoadImageFile();
}

bool QVDeviceVideoStillImage::GetErrorStatus(uint32 index, KQStringW& text) {
    if (index != 0 || !mbFailed)
        return false;
    text.sprintf(L"Unable to load still image: %ls", mPath.c_str());
    return true;
}

void QVDeviceVideoStillImage::LoadImageFile() {
    KQPixmapBuffer empty;
    mImage.swap(empty);
    // Failure is assumed first, so the early returns below need no cleanup and the old picture is
    // already gone.
    mbFailed = true;
    NotifyStatusChanged();
    if (mPath.empty())
        return;

    KQPixmapBuffer decoded;
    try {
        QVLoadFrame(decoded, mPath.c_str());
    } catch (const KQException&) {
        return;
    }
    const sint32 w = decoded.width;
    const sint32 h = decoded.height;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return;

    try {
        mImage.init(w + 2, h, kKQPixmapFormat_XRGB8888);
    } catch (const KQException&) {
        return;
    }
    for (sint32 y = 0; y < h; ++y)
        std::memset((uint8*)mImage.data + mImage.pitch * y, 0, (size_t)(w + 2) * 4);
    KQPixmapBlt(mImage, 1, 0, decoded, 0, 0, w, h);

    mbFailed = false;
    // For a 640 x 480 picture d is 0.978, mXScale 0.889 and mXOffset 1.0, so x = 0 lands on column
    // 1, just past the black one. mYOffset is about 5.3, the rows cut off at the top.
    const float d = std::min((float)w / 654.54f, (float)h / 480.0f);
    mXScale = d * 0.9090909f;
    mXOffset = mXScale * -360.0f + (float)w * 0.5f + 1.0f;
    mYScale = d;
    mYOffset = d * -240.0f + (float)h * 0.5f;
    NotifyStatusChanged();
}

uint32 QVDeviceVideoStillImage::ReadVideoSample(float x, int y) const {
    if (y < 0 || y >= 480 || mbFailed || !mImage.data)
        return 0;
    // Positions carry 8 fraction bits: column 1.0 becomes 256.
    const sint32 sx = (sint32)((x * mXScale + mXOffset) * 256.0f + 0.5f);
    const sint32 sy = (sint32)(((float)y * mYScale + mYOffset) * 256.0f + 0.5f);
    if (sx < 128 || sx >= mImage.width * 256 + 384 || sy < 0 || sy >= mImage.height * 256)
        return 0;
    return KQPixmapInterpolateSampleRGB24(mImage, sx, sy) & 0xFFFFFF;
}

bool QVCreateDeviceVideoStillImage(const QVPropertySet&, IQVDevice** device) {
    auto* still = new QVDeviceVideoStillImage;
    still->AddRef();
    *device = still;
    return true;
}
