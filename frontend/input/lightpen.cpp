/*
 * Emulates light pens and light guns: the controller turns pointer input into an aimed position
 * and pulses the trigger line, and the port latches a beam position in ANTIC on that pulse.
 * Normally Tick moves a GTIA light sensor to the aimed spot, and the sensor's callback starts the
 * pulse. In immediate update mode the sensor is not used and Tick starts the pulse itself while
 * the device is on screen. The position must reach the port before the trigger edge, because the
 * edge handler reads the stored values.
 */
#include <frontend/input/lightpen.h>
#include <frontend/input/inputmap.h>

#include <chips/video/antic.h>
#include <chips/video/gtia.h>
#include <machine/portmanager.h>

#include <algorithm>

static constexpr QVEnumLookupEntry kQVLightPenNoiseModeEntries[] = {
    QVEnumEntry("none", kQVLightPenNoiseMode_None),
    QVEnumEntry("low", kQVLightPenNoiseMode_Low),
    QVEnumEntry("high", kQVLightPenNoiseMode_High),
};
static constexpr QVEnumLookupTable kQVLightPenNoiseModeTable =
    QVMakeEnumLookupTable(kQVLightPenNoiseModeEntries, kQVLightPenNoiseMode_None);

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVLightPenNoiseMode>() {
    return kQVLightPenNoiseModeTable;
}

// ---- light pen port ---------------------------------------------------------------------------

class QVLightPenPort::ChipAdapter final : public IQVLightPenBeam, public IQVLightPenSensors {
public:
    // Serves both interfaces from one object. The chips are borrowed and must outlive it.
    ChipAdapter(QVAnticEmulator* antic, QVGTIAEmulator* gtia) : mpAntic(antic), mpGTIA(gtia) {}

    void GetBeamPosition(uint32& cycle, uint32& scanline, uint32& scanlinesPerFrame) const override {
        cycle = mpAntic->mX;
        scanline = mpAntic->mY;
        scanlinesPerFrame = mpAntic->mScanlinesPerFrame;
    }
    void SetLightPenPosition(sint32 horizontal, sint32 vertical) override {
        mpAntic->SetLightPenPosition(horizontal, vertical);
    }
    QVGTIALightSensor* RegisterLightSensor(int width, int height, const uint8* weights, float sensitivity,
                                           kqfunction<void(int)> callback) override {
        return mpGTIA->RegisterLightSensor(width, height, weights, sensitivity, std::move(callback));
    }
    void SetLightSensorPosition(QVGTIALightSensor* sensor, int x, int y) override {
        mpGTIA->SetLightSensorPosition(sensor, x, y);
    }
    void UnregisterLightSensor(QVGTIALightSensor* sensor) override { mpGTIA->UnregisterLightSensor(sensor); }

private:
    QVAnticEmulator* mpAntic;
    QVGTIAEmulator* mpGTIA;
};

// Constructor and destructor are defined here, where ChipAdapter is a complete type that its
// owning pointer can delete.
QVLightPenPort::QVLightPenPort() = default;
QVLightPenPort::~QVLightPenPort() = default;

void QVLightPenPort::Init(QVAnticEmulator* antic, QVGTIAEmulator* gtia) {
    if (antic && gtia) {
        mpChipAdapter = new ChipAdapter(antic, gtia);
        Init(mpChipAdapter.get(), mpChipAdapter.get());
    } else {
        // The cast picks the interface overload; two bare null pointers would fit both versions of
        // Init.
        Init(static_cast<IQVLightPenBeam*>(nullptr), nullptr);
    }
}

void QVLightPenPort::Init(IQVLightPenBeam* beam, IQVLightPenSensors* sensors) {
    mpBeam = beam;
    mpSensors = sensors;
}

// Remainder that is never negative for a positive b: -1 and 228 give 227, where % alone gives -1.
// With FloorDiv giving -1, the pair still satisfies -1 * 228 + 227 = -1.
static int QVLightPenFloorMod(int a, int b) {
    const int r = a % b;
    return r < 0 ? r + b : r;
}

static int QVLightPenFloorDiv(int a, int b) { return (a - QVLightPenFloorMod(a, b)) / b; }

void QVLightPenPort::SetAnticPenPosition(int x, int y) {
    if (!mpBeam)
        return;
    uint32 cycle, scanline, scanlines;
    mpBeam->GetBeamPosition(cycle, scanline, scanlines);
    mpBeam->SetLightPenPosition(QVLightPenFloorMod(x, 228),
                                QVLightPenFloorMod(y + QVLightPenFloorDiv(x, 228), (int)scanlines));
}

// Only a changed state gets past the first test, so a pulse must drop the line before raising it
// again. Latching also needs a port from mTriggerPortMask to be down. In immediate mode
// SetPosition has already written the position.
void QVLightPenPort::SetPortTriggerState(uint32 port, bool down) {
    const uint8 bit = (uint8)(1u << (port & 3));
    const uint8 next = down ? mTriggerState | bit : mTriggerState & ~bit;
    if (next == mTriggerState)
        return;
    mTriggerState = next;
    if (!(mTriggerState & mTriggerPortMask) || !mpBeam || mbImmediateUpdate)
        return;
    uint32 cycle, scanline, scanlines;
    mpBeam->GetBeamPosition(cycle, scanline, scanlines);
    // A pulse far from where the device last saw the beam is latched where the beam is now.
    if (std::abs(mLastY - (int)scanline) > 2)
        SetAnticPenPosition((int)((2 * cycle) | mLastParity) + 12, (int)scanline);
    else
        SetAnticPenPosition(mLastX, mLastY);
}

// Called just before the trigger pulse. It also records which kind of device spoke last, and
// ApplyCorrection changes that kind's offsets.
void QVLightPenPort::SetPosition(bool isPen, int x, int y) {
    mbLastIsPen = isPen;
    if (mbImmediateUpdate)
        SetAnticPenPosition(x, y);
    mLastParity = (uint8)(x & 1);
    mLastX = x;
    mLastY = y;
}

void QVLightPenPort::ApplyCorrection(int dx, int dy) {
    int& ax = mbLastIsPen ? mPenAdjustX : mGunAdjustX;
    int& ay = mbLastIsPen ? mPenAdjustY : mGunAdjustY;
    ay += dy;
    const int x = ax + dx;
    // Keep the horizontal offset within one scanline of 228 colour clocks.
    if (x >= -114)
        ax = ((x + 57) % 228) - 57;
    else
        ax = QVLightPenFloorMod(x + 57, 228) - 57;
}

// Keeps only the pointer, so the function object must stay alive until it is removed.
void QVLightPenPort::AddCorrectionListener(kqfunction<void(bool, int, int)>* fn) { mCorrectionListeners.push_back(fn); }

void QVLightPenPort::RemoveCorrectionListener(kqfunction<void(bool, int, int)>* fn) {
    for (size_t i = 0; i < mCorrectionListeners.size(); ++i) {
        if (mCorrectionListeners[i] == fn) {
            mCorrectionListeners.erase(mCorrectionListeners.begin() + i);
            // Entries behind the erased one move down by one. If listener 1 removes itself, the
            // walk index is already 2 and must return to 1, or the next listener would be skipped.
            if (mbWalkingListeners && i < mListenerWalkIndex)
                --mListenerWalkIndex;
            return;
        }
    }
}

void QVLightPenPort::TriggerCorrection(bool state, int x, int y) {
    const bool outerWalk = mbWalkingListeners;
    const size_t outerIndex = mListenerWalkIndex;
    // Puts the outer walk's flag and index back on every exit, so a listener may itself trigger a
    // correction.
    struct Restore {
        QVLightPenPort& port;
        bool walking;
        size_t index;
        ~Restore() {
            port.mbWalkingListeners = walking;
            port.mListenerWalkIndex = index;
        }
    } restore{*this, outerWalk, outerIndex};
    mbWalkingListeners = true;
    // The index advances before the call, which RemoveCorrectionListener counts on. The size is
    // read anew each time, so a listener added during the walk is called too.
    for (mListenerWalkIndex = 0; mListenerWalkIndex < mCorrectionListeners.size();) {
        kqfunction<void(bool, int, int)>* fn = mCorrectionListeners[mListenerWalkIndex++];
        (*fn)(state, x, y);
    }
}

// ---- light pen / gun controller --------------------------------------------------------------------

static const uint8 kQVLightPenSensorWeights[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};

// The pending event and the sensor callback both refer to this object, so both have to go before
// it does.
QVLightPenController::~QVLightPenController() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpPulseEvent);
    SetLightSensingEnabled(false);
}

// The port is stored first because SetLightSensingEnabled fetches the sensors through it.
void QVLightPenController::Init(QVScheduler* fast, QVLightPenPort* port) {
    mpScheduler = fast;
    mpLightPenPort = port;
    SetLightSensingEnabled(mbOnScreen && port && !port->GetImmediateUpdateEnabled());
}

void QVLightPenController::GetAdjust(int& x, int& y) const {
    x = y = 0;
    if (!mpLightPenPort)
        return;
    if (mType == kType_Gun)
        mpLightPenPort->GetGunAdjust(x, y);
    else
        mpLightPenPort->GetPenAdjust(x, y);
}

void QVLightPenController::UpdatePortState() {
    // The gun's and stack pen's switches are closed at rest; the pen's tip switch closes when
    // pressed.
    uint32 lines;
    switch (mType) {
        case kType_Gun:
            lines = mbTrigger ? 0 : 1;
            break;
        case kType_Pen:
            lines = mbTrigger ? 1 : 0;
            break;
        default:
            lines = mbTrigger ? 0 : 4;
            break;
    }
    // Replaces only bits 0 and 2; the pulse bit 0x100 may be set at this moment and must survive.
    mOutput = (mOutput & ~5u) | lines;
    SetPortOutput(mOutput);
}

void QVLightPenController::SetDigitalTrigger(uint32 function, bool state) {
    if (function == 0) {
        if (mbTrigger != state) {
            mbTrigger = state;
            if (mpLightPenPort) {
                // The offsets match GetAnticLightPos but leave out noise and adjustment, so
                // listeners get the plain aimed position.
                const int x = BeamX() + (mType == kType_Gun ? 43 : 24);
                const int y = BeamY() + (mType == kType_Gun ? 3 : 1);
                mpLightPenPort->TriggerCorrection(state, x, y);
            }
        }
        UpdatePortState();
    } else if (function == 2) {
        if (mbOnScreen == state)
            return;
        mbOnScreen = state;
        if (mpScheduler)
            mpScheduler->UnsetEvent(mpPulseEvent);
        SetLightSensingEnabled(state && mpLightPenPort && !mpLightPenPort->GetImmediateUpdateEnabled());
    }
}

void QVLightPenController::ApplyImpulse(uint32 function, sint32 amount) {
    if (!amount)
        return;
    // In 64 bits neither a large amount nor the negation of the smallest 32-bit value can overflow
    // before the clamp.
    const sint64 a = amount;
    switch (function) {
        case kQVInputTrigger_Up:
            mY = (sint32)std::clamp<sint64>(mY - a, -41831, 41831);
            break;
        case kQVInputTrigger_Down:
        case kQVInputTrigger_Axis0 + 1:
            mY = (sint32)std::clamp<sint64>(mY + a, -41831, 41831);
            break;
        case kQVInputTrigger_Left:
            mX = (sint32)std::clamp<sint64>(mX - a, -65536, 65536);
            break;
        case kQVInputTrigger_Right:
        case kQVInputTrigger_Axis0:
            mX = (sint32)std::clamp<sint64>(mX + a, -65536, 65536);
            break;
        default:
            break;
    }
}

void QVLightPenController::ApplyAnalogInput(uint32 function, sint32 value) {
    if (function == kQVInputTrigger_Axis0)
        mX = std::clamp(value, -65536, 65536);
    else if (function == kQVInputTrigger_Axis0 + 1)
        mY = std::clamp(value, -41831, 41831);
}

// Noise depends on the vertical position alone, so a still pointer gives a steady offset. r holds
// scanlines in 1/65536 steps. For mY 200, r is 37600 (0x92E0): High gives 37600 / 13107 = 2, and
// Low gives 1 because bits 0x1000 and 0x8000 are both set. High reaches at most 4.
int QVLightPenController::NoiseX(QVLightPenNoiseMode mode) const {
    const sint32 r = mY * 188;
    if (mode == kQVLightPenNoiseMode_High && (r & 0x1000))
        return (r & 0xFFFF) / 13107;
    if (mode == kQVLightPenNoiseMode_Low && (r & 0x1000) && (r & 0x8000))
        return 1;
    return 0;
}

void QVLightPenController::GetAnticLightPos(QVLightPenNoiseMode mode, int& x, int& y) const {
    x = BeamX() + (mType == kType_Gun ? 43 : 24) + NoiseX(mode);
    y = BeamY() + (mType == kType_Gun ? 3 : 1);
}

void QVLightPenController::GetRawBeamPos(int& x, int& y) const {
    x = BeamX();
    y = BeamY();
}

// The clamps on mX and mY keep this within 34 to 222 across and about 8 to 248 down.
void QVLightPenController::GetBeamPointerPos(float& x, float& y) const {
    x = 128.0f + (float)mX * 94.0f / 65536.0f;
    y = 128.0f + (float)mY * 188.0f / 65536.0f;
}

void QVLightPenController::GetPointers(kqfastvector<QVInputPointerInfo>& pointers) const {
    float x, y;
    GetBeamPointerPos(x, y);
    pointers.push_back({x, y, -1.0f, true, mbOnScreen, kQVInputPointerCoordinateSpace_Beam});
}

// May be called repeatedly: it registers only when no sensor is held and unregisters only when one
// is.
void QVLightPenController::SetLightSensingEnabled(bool enable) {
    IQVLightPenSensors* sensors = mpLightPenPort ? mpLightPenPort->GetSensors() : nullptr;
    if (enable) {
        if (!mpSensor && sensors)
            mpSensor = sensors->RegisterLightSensor(3, 3, kQVLightPenSensorWeights, 0.01f, [this](int scanline) {
                // The port's mode may have changed since registration, so it is tested again on
                // each hit.
                if (mpLightPenPort && !mpLightPenPort->GetImmediateUpdateEnabled())
                    AssertLPInput(scanline);
            });
    } else if (mpSensor) {
        if (sensors)
            sensors->UnregisterLightSensor(mpSensor);
        mpSensor = nullptr;
    }
}

void QVLightPenController::Tick() {
    if (!mbOnScreen)
        return;
    if (mpLightPenPort && mpLightPenPort->GetImmediateUpdateEnabled()) {
        AssertLPInput(std::nullopt);
        return;
    }
    if (mpSensor) {
        int ax, ay;
        GetAdjust(ax, ay);
        // mX * 94 has 16 fraction bits and 0x808000 adds 128.5, so this rounds to a whole colour
        // clock and doubles it: mX 0 gives 257, then 256, then 255.
        const int x = (((mX * 94 + 0x808000) >> 15) & ~1) - 1;
        const int y = BeamY() + (mType == kType_Gun ? 2 : 0) + ay;
        mpLightPenPort->GetSensors()->SetLightSensorPosition(mpSensor, x, y);
    }
    DeassertLPInput();
}

// Starts a pulse, also while an earlier one is running. The sensor supplies the scanline it saw;
// without one it is worked out from the aim. A gun at beam 128, 100 with no noise or adjustment
// reports 171, 103, and a pen 152, 101.
void QVLightPenController::AssertLPInput(std::optional<int> scanline) {
    int ax, ay;
    GetAdjust(ax, ay);
    const bool gun = mType == kType_Gun;
    const int x = BeamX() + (gun ? 19 : 0) + 24 + (mpLightPenPort ? NoiseX(mpLightPenPort->GetNoiseMode()) : 0) + ax;
    const int y = scanline ? *scanline : BeamY() + (gun ? 2 : 0) + ay + 1;
    if (mpLightPenPort)
        mpLightPenPort->SetPosition(!gun, x, y);

    // An earlier pulse's event would otherwise end the new pulse too soon.
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpPulseEvent);
    // Dropping a line that is still high creates a fresh edge; the port ignores an unchanged
    // state.
    if (mOutput & 0x100) {
        mOutput &= ~0x100u;
        SetPortOutput(mOutput);
    }
    // The port manager reports the trigger edge to the light pen port, which latches.
    mOutput |= 0x100;
    SetPortOutput(mOutput);
    // Ends the pulse 17 scheduler ticks later through OnScheduledEvent. Without a scheduler it
    // lasts until the next DeassertLPInput.
    if (mpScheduler)
        mpPulseEvent = mpScheduler->AddEvent(17, this, 2);
}

void QVLightPenController::DeassertLPInput() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpPulseEvent);
    if (mOutput & 0x100) {
        mOutput &= ~0x100u;
        SetPortOutput(mOutput);
    }
}

void QVLightPenController::OnScheduledEvent(uint32) {
    // The event has already fired, so its pointer is cleared before DeassertLPInput would try to
    // unset it.
    mpPulseEvent = nullptr;
    DeassertLPInput();
}

void QVLightPenController::OnDetach() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpPulseEvent);
    SetLightSensingEnabled(false);
}
