// Analog and pointing controllers: ST/Amiga mouse, CX80 Trak-Ball, CX30 paddle, Atari touch
// tablet and KoalaPad, CX20 driving controller and the Chalk Board PowerPad.
#pragma once

#include <core/scheduler.h>
#include <frontend/input/inputcontroller.h>

// Declares the controllers that turn host buttons, relative impulses and analog values into
// signals on one machine port. Each takes digital and impulse input through overrides of the base
// class, and some add analog input, a tick or a response to the machine's output lines. The mouse
// and trackball keep a target apart from the current position and also implement the scheduler
// callback, so that movement can be spread over time. They hold their scheduler by reference, so
// it must outlive them.
class QVMouseController final : public QVPortInputController, public IQVSchedulerCallback {
public:
    QVMouseController(QVScheduler& slowScheduler, bool amiga) : mScheduler(slowScheduler), mbAmiga(amiga) {}
    ~QVMouseController() override;

    void SetDigitalTrigger(uint32 function, bool state) override;
    void ApplyImpulse(uint32 function, sint32 amount) override;
    void OnScheduledEvent(uint32 id) override;

    // Target position in 16.16 quadrature steps.
    void SetPosition(sint32 x, sint32 y);
    void AddDelta(sint32 dx, sint32 dy);
    // Button 0 the left (trigger), 1 the right (first pot).
    void SetButtonState(uint32 button, bool pressed) { SetDigitalTrigger(button, pressed); }
    // Schedules both axes towards their targets.
    void EnableUpdate();
    // Steps the chosen axes one step towards their targets at once.
    void Update(bool x, bool y);
    void UpdatePort();

protected:
    // Detach ends any redirect first and calls this only while a port is held, so mpPort is the
    // machine's own port here.
    void OnDetach() override;

private:
    void ScheduleAxis(bool y);
    bool StepAxis(bool y);

    uint32 mOutput = 0;
    // One quadrature step is 0x10000, so a target of 0x28000 lies two and a half steps from zero.
    sint32 mTargetX = 0;
    sint32 mTargetY = 0;
    uint16 mX = 0;
    uint16 mY = 0;
    bool mbLeft = false;
    bool mbRight = false;
    QVScheduler& mScheduler;
    bool mbAmiga;
    // Each axis has its own event, so X and Y can fall due at different times.
    QVEvent* mpEventX = nullptr;
    QVEvent* mpEventY = nullptr;
};

class QVTrackballController final : public QVPortInputController, public IQVSchedulerCallback {
public:
    explicit QVTrackballController(QVScheduler& slowScheduler) : mScheduler(slowScheduler) {}
    ~QVTrackballController() override;

    void SetDigitalTrigger(uint32 function, bool state) override;
    void ApplyImpulse(uint32 function, sint32 amount) override;
    void OnScheduledEvent(uint32 id) override;

protected:
    // Attach calls this even when no port was allocated, so mpPort can be null here.
    void OnAttach() override;
    void OnDetach() override;

private:
    uint32 mOutput = 0;
    sint32 mTargetX = 0;
    sint32 mTargetY = 0;
    uint16 mX = 0;
    uint16 mY = 0;
    QVScheduler& mScheduler;
    QVEvent* mpEvent = nullptr;
};

class QVPaddleController final : public QVPortInputController {
public:
    static constexpr sint32 kMinPosition = 0x18000;
    static constexpr sint32 kMaxPosition = 0xE58000;

    explicit QVPaddleController(bool paddleB) : mbHalf(paddleB) {}

    void SetDigitalTrigger(uint32 function, bool state) override;
    void ApplyImpulse(uint32 function, sint32 amount) override;
    void ApplyAnalogInput(uint32 function, sint32 value) override;
    void Tick() override;

    sint32 GetPosition() const { return mPosition; }

protected:
    void OnDetach() override;

private:
    void SetPosition(sint32 position, bool noise);

    bool mbHalf;
    bool mbLeft = false;
    bool mbRight = false;
    uint32 mTriggerLines = 0;
    // Starts inside the range from kMinPosition to kMaxPosition, 0x10000 below its top.
    sint32 mPosition = 0xE48000;
    uint32 mRingIndex = 0;
    sint32 mRingX[4] = {};
    sint32 mRingY[4] = {};
    float mPrevX = 0;
    float mPrevY = 0;
};

class QVTabletController final : public QVPortInputController {
public:
    // Both values are fixed for the life of the object; a tablet with other settings needs another
    // instance.
    QVTabletController(sint32 raisedValue, bool invertY) : mbInvertY(invertY), mRaisedValue(raisedValue) {}

    void SetDigitalTrigger(uint32 function, bool state) override;
    void ApplyImpulse(uint32 function, sint32 amount) override;
    void ApplyAnalogInput(uint32 function, sint32 value) override;

private:
    sint32 PotValue(sint32 v) const;
    void SetAxis(bool y, sint32 value);

    uint32 mLines = 0;
    sint32 mX = 0;
    sint32 mY = 0;
    bool mbInvertY;
    bool mbRaised = false;
    sint32 mRaisedValue;
};

class QVDrivingController final : public QVPortInputController {
public:
    void SetDigitalTrigger(uint32 function, bool state) override;
    void ApplyImpulse(uint32 function, sint32 amount) override;
    void AddDelta(sint32 delta);

private:
    void Rotate(uint32 delta);

    uint32 mOutput = 0;
    // Unsigned, so turning past either end wraps instead of overflowing: adding 0xFFFFFFFF to 0
    // gives 0xFFFFFFFF, one unit back.
    uint32 mRotation = 0;
};

class QVPowerPadController final : public QVPortInputController {
public:
    // One row of the touch matrix: 128 switches.
    class SwitchLine {
    public:
        void Clear() { mBits[0] = mBits[1] = 0; }
        // The index must be 0 to 127. Bits 6 and up choose the word and the low six the bit, so 70
        // sets bit 6 of mBits[1]. The constant has to be 64 bits wide for shifts beyond 31.
        void Set(int i) { mBits[i >> 6] |= 1ull << (i & 63); }
        void SetRange(int first, int end);
        bool Any() const { return (mBits[0] | mBits[1]) != 0; }
        // The first set switch at or after i; -1 when none (or i >= 128).
        int FindNext(int i) const;

    private:
        uint64 mBits[2] = {};
    };

    // The member initializers have already run, so touch 0 is first worked out from axis values of
    // zero.
    QVPowerPadController() { UpdateTouch0(); }

    void ColdReset() override;
    void SetDigitalTrigger(uint32 function, bool state) override;
    void ApplyImpulse(uint32 function, sint32 amount) override;
    void ApplyAnalogInput(uint32 function, sint32 value) override;
    // The base class answers None and reports no pointers, so this override and GetPointers belong
    // together.
    QVInputPointerCoordinateSpace GetPointerCoordinateSpace() const override {
        return kQVInputPointerCoordinateSpace_Normalized;
    }
    void GetPointers(kqfastvector<QVInputPointerInfo>& pointers) const override;
    // Both arguments are indices into the four entries of mTouches.
    void CopyTouch(int dst, int src);

protected:
    void OnAttach() override;
    // The value comes from the machine's own port even while the controller's signals are
    // redirected elsewhere.
    void OnPortOutputChanged(uint8 output) override;

private:
    struct Touch {
        float mX = 0;
        float mY = 0;
        float mRadius = 2.5f;
        bool mbActive = false;
    };

    void UpdateTouch0();
    // Only drops the flag and leaves the old switches in mMatrix, so several changes to the
    // touches can share one rebuild.
    void Invalidate() { mbMatrixValid = false; }
    void RebuildMatrix();

    sint32 mAxisX = 0;
    sint32 mAxisY = 0;
    sint32 mAxisSize = 0;
    bool mbMatrixValid = false;
    bool mbDataValid = false;
    bool mbShift = false;
    sint32 mScanRow = 0;
    sint32 mScanColumn = 0;
    uint32 mShiftRegister = 0;
    uint8 mLastOutput = 0xFF;
    Touch mTouches[4];
    uint32 mHeldButtons = 0;
    SwitchLine mMatrix[120];
    SwitchLine mRowMask;
};
