// GTIA's light sensors: rectangles of the screen that light pens and guns watch. After each
// scanline is rendered, every sensor whose rectangle covers the line adds the weighted light of
// its span; the callback fires once per frame, on the line where the sum reaches the threshold.
#include <chips/video/gtia.h>

#include <base/exception.h>
#include <chips/video/gtiarenderer.h>
#include <chips/video/gtiavbxe.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

QVGTIALightSensor* QVGTIAEmulator::RegisterLightSensor(int width, int height, const uint8* weights,
                                                       float sensitivity, kqfunction<void(int)> callback) {
    if (width <= 0 || height <= 0 || !weights)
        KQRaiseInternalFailure(
            "QVGTIALightSensor *QVGTIAEmulator::RegisterLightSensor(int, int, const uint8 *, float, kqfunction<void "
            "(int)>)");

    float sum = 0;
    for (size_t i = 0, n = (size_t)width * (size_t)height; i < n; ++i)
        sum += weights[i];

    auto sensor = std::make_unique<QVGTIALightSensor>();
    // Large masks saturate, as the response does.
    const float threshold = sensitivity * sensitivity * 65025.0f * sum;
    sensor->mThreshold = threshold < 2147483520.0f ? (sint32)std::lround(threshold) : INT32_MAX;
    sensor->mpWeights = weights;
    sensor->mCallback = std::move(callback);
    mLightSensors.push_back(LightSensorEntry{0, 0, width, height, sensor.get()});
    mbLightSensorsActive = true;
    UpdateLineEndExtras();
    return sensor.release();
}

size_t QVGTIAEmulator::FindLightSensor(const QVGTIALightSensor* sensor) const {
    for (size_t i = 0; i < mLightSensors.size(); ++i) {
        if (mLightSensors[i].mpSensor == sensor)
            return i;
    }
    return mLightSensors.size();
}

void QVGTIAEmulator::SetLightSensorPosition(QVGTIALightSensor* sensor, int x, int y) {
    const size_t i = FindLightSensor(sensor);
    if (i == mLightSensors.size())
        KQRaiseInternalFailure("void QVGTIAEmulator::SetLightSensorPosition(QVGTIALightSensor *, int, int)");
    LightSensorEntry& e = mLightSensors[i];
    e.mRight = x + (e.mRight - e.mLeft);
    e.mBottom = y + (e.mBottom - e.mTop);
    e.mLeft = x;
    e.mTop = y;
}

void QVGTIAEmulator::UnregisterLightSensor(QVGTIALightSensor* sensor) {
    if (!sensor)
        return;
    const size_t i = FindLightSensor(sensor);
    if (i == mLightSensors.size())
        KQRaiseInternalFailure("void QVGTIAEmulator::UnregisterLightSensor(QVGTIALightSensor *)");
    mLightSensors[i] = mLightSensors.back();
    mLightSensors.pop_back();
    mbLightSensorsActive = !mLightSensors.empty();
    UpdateLineEndExtras();
    delete sensor;
}

void QVGTIAEmulator::ResetLightSensors() {
    for (const LightSensorEntry& e : mLightSensors) {
        e.mpSensor->mAccumulated = 0;
        e.mpSensor->mbFired = false;
    }
}

void QVGTIAEmulator::ProcessLightSensors() {
    // By index and by copy: a callback may register or unregister sensors.
    for (size_t i = 0; i < mLightSensors.size(); ++i) {
        const LightSensorEntry e = mLightSensors[i];
        QVGTIALightSensor& s = *e.mpSensor;
        // Fired is tracked apart from the sum: a threshold of 0 is reached before any light.
        if (mY < e.mTop || mY >= e.mBottom || s.mbFired)
            continue;
        const uint8* row = s.mpWeights + (size_t)(mY - e.mTop) * (size_t)(e.mRight - e.mLeft);
        const sint32 seen = mpVBXE ? mpVBXE->SenseScanline(e.mLeft, e.mRight, row)
                                   : mpRenderer->SenseScanline(e.mLeft, e.mRight, row);
        const sint64 sum = (sint64)s.mAccumulated + seen;
        s.mAccumulated = (sint32)std::min<sint64>(sum, INT32_MAX);
        if (s.mAccumulated >= s.mThreshold) {
            s.mbFired = true;
            s.mCallback(mY);
        }
    }
}
