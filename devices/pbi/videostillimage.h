// The "videostillimage" device: a picture file offered as a composite video source. A capture
// device asks for the colour at a position of a 720 x 480 frame; the picture is scaled to fill
// the frame in its tighter dimension (samples are 10/11 as wide as square pixels), centred, and
// the excess cut off. A black column on each side of the picture makes its left and right edges
// fade to black. A file that does not load leaves the source black and shows an error until
// the path changes.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <core/device.h>
#include <core/devicevideosource.h>
#include <pixmap/pixmap.h>

class QVPropertySet;

class QVDeviceVideoStillImage final : public QVDeviceT<IQVDeviceVideoSource> {
public:
    // Pictures larger than this on either side are refused.
    static constexpr sint32 kMaxSide = 16384;

    QVDeviceVideoStillImage() { mbSaveStateAgnostic = true; }

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettingsBlurb(KQStringW& text) override { text = mPath; }
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    bool GetErrorStatus(uint32 index, KQStringW& text) override;

    uint32 ReadVideoSample(float x, int y) const override;

    // The picture with its black side columns, XRGB8888; empty while the load failed.
    const KQPixmap& GetImage() const { return mImage; }

private:
    void LoadImageFile();

    KQStringW mPath;
    KQPixmapBuffer mImage;
    float mXScale = 0, mXOffset = 0, mYScale = 0, mYOffset = 0;
    bool mbInitialized = false;
    bool mbFailed = false;
};

bool QVCreateDeviceVideoStillImage(const QVPropertySet& settings, IQVDevice** device);
