// The light pen port (watches the controller ports' trigger lines and latches the beam position
// into ANTIC's PENH/PENV, with per-device calibration) and the light gun / light pen controller
// (aims a GTIA light sensor and pulses the trigger line when the beam passes it).
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <core/enumtable.h>
#include <core/scheduler.h>
#include <frontend/input/inputcontroller.h>
#include <machine/simservices.h>

#include <optional>

struct QVGTIALightSensor;

enum QVLightPenNoiseMode : uint8 {
    kQVLightPenNoiseMode_None = 0,
    kQVLightPenNoiseMode_Low = 1,
    kQVLightPenNoiseMode_High = 2,
};

// Names "none", "low", "high".
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVLightPenNoiseMode>();

// ANTIC's beam and light pen registers.
class IQVLightPenBeam {
public:
    // Reports through its reference arguments. scanlinesPerFrame comes with the position, so a
    // caller can work out wraparound at the end of a frame without assuming a video standard.
    virtual void GetBeamPosition(uint32& cycle, uint32& scanline, uint32& scanlinesPerFrame) const = 0;
    virtual void SetLightPenPosition(sint32 horizontal, sint32 vertical) = 0;

protected:
    // Protected and not virtual: nobody can delete a beam object through this interface, so
    // whoever made it keeps ownership.
    ~IQVLightPenBeam() = default;
};

// GTIA's light sensors.
class IQVLightPenSensors {
public:
    // The returned pointer is the handle that the two calls below take. The sensor type is only
    // declared in this header, so code here can hold the pointer but not look inside.
    virtual QVGTIALightSensor* RegisterLightSensor(int width, int height, const uint8* weights, float sensitivity,
                                                   kqfunction<void(int)> callback) = 0;
    virtual void SetLightSensorPosition(QVGTIALightSensor* sensor, int x, int y) = 0;
    virtual void UnregisterLightSensor(QVGTIALightSensor* sensor) = 0;

protected:
    ~IQVLightPenSensors() = default;
};

class QVLightPenPort final : public IQVLightPenPort {
public:
    QVLightPenPort();
    ~QVLightPenPort() override;

    void Init(QVAnticEmulator* antic, QVGTIAEmulator* gtia) override;
    // Takes the two interfaces directly, without the emulator classes. The port keeps plain
    // pointers and cannot delete through them, so both objects must outlive its use of them.
    void Init(IQVLightPenBeam* beam, IQVLightPenSensors* sensors);
    // Null until one of the Init overloads has run.
    IQVLightPenSensors* GetSensors() const { return mpSensors; }

    bool GetImmediateUpdateEnabled() const override { return mbImmediateUpdate; }
    void SetImmediateUpdateEnabled(bool enable) override { mbImmediateUpdate = enable; }
    QVLightPenNoiseMode GetNoiseMode() const { return mNoiseMode; }
    void SetNoiseMode(QVLightPenNoiseMode mode) { mNoiseMode = mode; }
    // One bit per controller port: 3 (binary 0011) keeps ports 1 and 2, 15 (binary 1111) keeps all
    // four.
    void SetIgnorePort34(bool ignore) override { mTriggerPortMask = ignore ? 3 : 15; }

    // Gun and pen calibration are kept as separate pairs, so setting one leaves the other as it
    // was.
    void GetGunAdjust(int& x, int& y) const { x = mGunAdjustX, y = mGunAdjustY; }
    void SetGunAdjust(int x, int y) { mGunAdjustX = x, mGunAdjustY = y; }
    void GetPenAdjust(int& x, int& y) const { x = mPenAdjustX, y = mPenAdjustY; }
    void SetPenAdjust(int x, int y) { mPenAdjustX = x, mPenAdjustY = y; }

    void ApplyCorrection(int dx, int dy);
    // Listeners may be added or removed while they are called.
    void AddCorrectionListener(kqfunction<void(bool, int, int)>* fn);
    // The list holds the caller's pointers, not copies of the functions. A function object must
    // stay alive at the same address for as long as it is registered.
    void RemoveCorrectionListener(kqfunction<void(bool, int, int)>* fn);
    void TriggerCorrection(bool state, int x, int y);

    void SetPosition(bool isPen, int x, int y);
    void SetAnticPenPosition(int x, int y);
    void SetPortTriggerState(uint32 port, bool down) override;

private:
    class ChipAdapter;

    IQVLightPenBeam* mpBeam = nullptr;
    IQVLightPenSensors* mpSensors = nullptr;
    kqautoptr<ChipAdapter> mpChipAdapter;
    uint8 mTriggerState = 0;
    // Starts at 3, so ports 3 and 4 are ignored until SetIgnorePort34(false) is called.
    uint8 mTriggerPortMask = 3;
    sint32 mGunAdjustX = 0;
    sint32 mGunAdjustY = 0;
    sint32 mPenAdjustX = 0;
    sint32 mPenAdjustY = 0;
    bool mbLastIsPen = false;
    uint8 mLastParity = 0;
    bool mbImmediateUpdate = false;
    sint32 mLastX = 0;
    sint32 mLastY = 0;
    QVLightPenNoiseMode mNoiseMode = kQVLightPenNoiseMode_None;
    kqfastvector<kqfunction<void(bool, int, int)>*> mCorrectionListeners;
    // The walk's position is a member, not a local, so it stays within reach of the add and remove
    // calls made by a listener in mid-walk.
    size_t mListenerWalkIndex = 0;
    bool mbWalkingListeners = false;
};

class QVLightPenController final : public QVPortInputController, public IQVSchedulerCallback {
public:
    enum Type : uint8 { kType_Gun = 0, kType_Pen = 1, kType_StackPen = 2 };

    // Sets only the type, which has no setter. The scheduler and port pointers stay null until
    // Init.
    explicit QVLightPenController(Type type) : mType(type) {}
    ~QVLightPenController() override;

    void Init(QVScheduler* fast, QVLightPenPort* port);

    void SetDigitalTrigger(uint32 function, bool state) override;
    void ApplyImpulse(uint32 function, sint32 amount) override;
    void ApplyAnalogInput(uint32 function, sint32 value) override;
    void Tick() override;
    bool IsActive() const override { return mbOnScreen; }
    QVInputPointerCoordinateSpace GetPointerCoordinateSpace() const override {
        return kQVInputPointerCoordinateSpace_Beam;
    }
    void GetPointers(kqfastvector<QVInputPointerInfo>& pointers) const override;
    void OnScheduledEvent(uint32 id) override;

    void GetAnticLightPos(QVLightPenNoiseMode mode, int& x, int& y) const;
    void GetRawBeamPos(int& x, int& y) const;
    void GetBeamPointerPos(float& x, float& y) const;
    // The scanline is optional: a caller without a particular line passes an empty value.
    void AssertLPInput(std::optional<int> scanline);
    void DeassertLPInput();
    void UpdatePortState();
    void SetLightSensingEnabled(bool enable);

protected:
    void OnAttach() override { UpdatePortState(); }
    void OnDetach() override;

private:
    // Maps 16.16 fixed point to beam units around a centre of 128. 0x808000 is 128.5 in that
    // format, and the extra half makes the shift round to nearest. With mX = 0 the result is 128,
    // with 0x10000 it is 94 + 128 = 222.
    int BeamX() const { return (mX * 94 + 0x808000) >> 16; }
    // Same centre, twice the scale: mY = 0x8000 (one half) gives 94 + 128 = 222. The product must
    // fit in 32 bits, so mY has to stay below about 11 million either way.
    int BeamY() const { return (mY * 188 + 0x808000) >> 16; }
    int NoiseX(QVLightPenNoiseMode mode) const;
    void GetAdjust(int& x, int& y) const;

    Type mType;
    uint32 mOutput = 0;
    sint32 mX = 0;
    sint32 mY = 0;
    bool mbTrigger = false;
    // Also the answer IsActive gives.
    bool mbOnScreen = false;
    QVEvent* mpPulseEvent = nullptr;
    QVScheduler* mpScheduler = nullptr;
    QVLightPenPort* mpLightPenPort = nullptr;
    QVGTIALightSensor* mpSensor = nullptr;
};
