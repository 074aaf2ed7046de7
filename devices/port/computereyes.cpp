/*
 * Computes a video digitizer's port bits on demand from the machine clock instead of running
 * events. Init hooks the device to the PIA and fixes the time origin; after that, output changes
 * set the threshold and the starting field of a capture, and each port read derives the beam
 * position and samples the source. The two sides meet only in the capture state and the threshold,
 * which SetSettings also updates.
 */
#include <devices/port/computereyes.h>

#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <core/scheduler.h>
#include <machine/pia.h>
#include <machine/simulator.h>

#include <algorithm>

QVDeviceComputerEyes::QVDeviceComputerEyes() {
    mVideoInput.Init(IQVDeviceVideoSource::kTypeID, "videosource", L"Composite video input", "videoin", this);
}

QVDeviceComputerEyes::~QVDeviceComputerEyes() { Shutdown(); }

void* QVDeviceComputerEyes::AsInterface(uint32 id) {
    if (id == IQVDeviceParent::kTypeID)
        return static_cast<IQVDeviceParent*>(&mVideoInput);
    return QVDeviceT::AsInterface(id);
}

void QVDeviceComputerEyes::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition("computereyes");
}

void QVDeviceComputerEyes::GetSettings(QVPropertySet& settings) { settings.SetUint32("brightness", mBrightness); }

bool QVDeviceComputerEyes::SetSettings(const QVPropertySet& settings) {
    mBrightness = (uint8)std::min<uint32>(settings.GetUint32("brightness", 50), 100);
    // The threshold depends on brightness too, so it is renewed here without waiting for the next
    // output change.
    mThreshold = ComputeThreshold(mLevel, mBrightness);
    return true;
}

uint8 QVDeviceComputerEyes::ComputeThreshold(uint8 level, uint8 brightness) {
    // At brightness 50 the second term is 0, so levels 0 to 15 give 15 to 240. Brightness 0 adds
    // 255 and saturates at 255; brightness 100 subtracts 254 and gives 0 at any level.
    const sint32 t = level * 15 + (2555 - brightness * 51) / 10;
    return t >= 240 ? 255 : (uint8)std::max(t + 15, 0);
}

void QVDeviceComputerEyes::Init() {
    mpPIA = static_cast<IQVDevicePIA*>(GetService(kQVServiceID_PIA));
    if (mpPIA) {
        mInputId = mpPIA->RegisterDynamicInput(false, [this] { return ReadPortASignals(); });
        mOutputId = mpPIA->AllocOutput(&QVDeviceComputerEyes::OnPIAOutputChanged, this, 0x2E);
    }
    auto* scheduling = static_cast<IQVDeviceSchedulingService*>(GetService(kQVServiceID_SchedulingService));
    mpScheduler = scheduling ? scheduling->GetMachineScheduler() : nullptr;
    // Needs mpScheduler set first, because Now returns 0 without it.
    mStartTime = Now();
}

void QVDeviceComputerEyes::ColdReset() { mStartTime = Now(); }

// Can run twice, as the destructor calls it too: released handles return to 0 and -1, their unused
// values.
void QVDeviceComputerEyes::Shutdown() {
    if (mpPIA) {
        if (mInputId) {
            mpPIA->UnregisterDynamicInput(false, mInputId);
            mInputId = 0;
        }
        if (mOutputId >= 0) {
            mpPIA->FreeOutput(mOutputId);
            mOutputId = -1;
        }
        mpPIA = nullptr;
    }
    mVideoInput.Shutdown();
    mpScheduler = nullptr;
}

uint64 QVDeviceComputerEyes::Now() const { return mpScheduler ? mpScheduler->GetTick64() : 0; }

QVDeviceComputerEyes::FrameTiming QVDeviceComputerEyes::GetFrameTiming() const {
    const uint64 u = (Now() - mStartTime) * 8;
    const uint32 c = (uint32)(u % kFieldUnits);
    return {u / kFieldUnits, c / kLineUnits, c % kLineUnits};
}

void QVDeviceComputerEyes::OnPIAOutputChanged(void* data, uint32 outputs) {
    auto& self = *static_cast<QVDeviceComputerEyes*>(data);
    self.mLevel = (uint8)(outputs & 0x0F);
    self.mThreshold = ComputeThreshold(self.mLevel, self.mBrightness);
    const bool capturing = (outputs & 0x20) != 0;
    // Only the rising edge records a start field, so level changes during a capture do not restart
    // it.
    if (capturing != self.mbCapturing) {
        self.mbCapturing = capturing;
        if (capturing)
            self.mCaptureStartField = self.GetFrameTiming().mField;
    }
}

uint8 QVDeviceComputerEyes::ReadPortASignals() {
    const IQVDeviceVideoSource* source = mVideoInput.GetChildAsInterface<IQVDeviceVideoSource>();
    if (!source)
        return 0xFF;

    const FrameTiming t = GetFrameTiming();
    const uint32 c = t.mLine * kLineUnits + t.mPosition;
    bool sync;
    if (c <= 8189)  // the first nine lines: vertical sync on lines 3 to 5
        sync = !(t.mLine >= 3 && t.mLine <= 5 && t.mPosition < 893);
    else
        sync = t.mPosition >= 117;
    uint8 v = sync ? 0xFF : 0x7F;

    if (mbCapturing) {
        const uint64 k = t.mField - mCaptureStartField;
        bool bright = false;
        if (k >= 50 && k <= 369) {
            const int y = (int)(2 * t.mLine + (uint32)(k & 1)) - 40;
            // Centres the 320 columns near x 360: field 50 samples at about 58.7, and each further
            // field moves about 1.89 to the right.
            const float x = ((float)((sint32)k - 50 - 160) + 0.5f) / 7.15909f * 13.5f + 360.0f - 0.5f;
            const uint32 rgb = source->ReadVideoSample(x, y);
            // The weights add up to 256, so white stays 255 and the result fits the threshold's
            // range.
            const uint32 luma = (54 * ((rgb >> 16) & 0xFF) + 183 * ((rgb >> 8) & 0xFF) + 19 * (rgb & 0xFF) + 128) / 256;
            bright = luma >= mThreshold;
        }
        if (!bright)
            v &= ~0x40;
    }
    return v;
}

bool QVCreateDeviceComputerEyes(const QVPropertySet& props, IQVDevice** device) {
    auto* eyes = new QVDeviceComputerEyes;
    eyes->AddRef();
    eyes->SetSettings(props);
    *device = eyes;
    return true;
}
