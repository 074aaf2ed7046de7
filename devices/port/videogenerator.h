// The "videogenerator" device: a composite video source showing a fixed grey-scale test
// picture, fifteen nested triangles each turned 8 degrees further, smaller and lighter. The
// picture is 640 x 480; samples between pixel centres blend their neighbours.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicevideosource.h>

class QVDeviceVideoGenerator final : public QVDeviceT<IQVDeviceVideoSource> {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    QVDeviceVideoGenerator();

    void GetDeviceInfo(QVDeviceInfo& info) override;
    // Draws the picture.
    void Init() override;

    uint32 ReadVideoSample(float x, int y) const override;

    // Row by row, grey levels.
    const uint8* GetPicture() const { return mPicture; }

private:
    uint8 mPicture[kWidth * kHeight] = {};
};

bool QVCreateDeviceVideoGenerator(const QVPropertySet& props, IQVDevice** device);
