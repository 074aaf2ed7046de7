// The "computereyes" device: a slow-scan video digitizer on controller port 1 (PIA port A).
// It follows an NTSC-timed video signal from the child on its "Composite video input" bus and
// shows a sync bit (bit 7) and a comparator bit (bit 6) on port A. The program sets the
// comparator's threshold with outputs 0-3, starts a capture with output 5 and reads one image
// column per video field, fields 50 to 369 after the start. All work happens when port A is
// read.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicevideosource.h>

class IQVDevicePIA;
class QVScheduler;

class QVDeviceComputerEyes final : public QVDeviceT<> {
public:
    // Eighths of a machine cycle: a line of 910, a field of 262.5 lines.
    static constexpr uint32 kLineUnits = 910;
    static constexpr uint32 kFieldUnits = 238875;

    struct FrameTiming {
        uint64 mField;
        uint32 mLine;
        uint32 mPosition;
    };

    QVDeviceComputerEyes();
    ~QVDeviceComputerEyes() override;

    void* AsInterface(uint32 id) override;
    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;

    // The port A input byte now.
    uint8 ReadPortASignals();
    FrameTiming GetFrameTiming() const;
    uint8 GetThreshold() const { return mThreshold; }

    // The comparator's threshold for an output level (0-15) and a brightness (0-100).
    static uint8 ComputeThreshold(uint8 level, uint8 brightness);

private:
    static void OnPIAOutputChanged(void* data, uint32 outputs);
    uint64 Now() const;

    QVScheduler* mpScheduler = nullptr;
    IQVDevicePIA* mpPIA = nullptr;
    uint32 mInputId = 0;
    sint32 mOutputId = -1;
    uint64 mStartTime = 0;
    uint64 mCaptureStartField = 0;
    bool mbCapturing = false;
    uint8 mLevel = 0;
    uint8 mThreshold = 15;
    uint8 mBrightness = 50;
    QVDeviceParentSingleChild mVideoInput;
};

bool QVCreateDeviceComputerEyes(const QVPropertySet& props, IQVDevice** device);
