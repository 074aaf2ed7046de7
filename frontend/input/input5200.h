// The 5200 CX52 controller (analog stick on the pots, keypad and top button on POKEY's keyboard
// inputs while the console selects it) and the CX53 Trak-Ball.
#pragma once

#include <frontend/input/inputcontroller.h>

// POKEY's keyboard inputs that the 5200 controllers drive.
class IQVInputPokey {
public:
    // 64 pressed flags by keyboard code; null removes the keypad.
    virtual void SetKeyMatrix(const bool* matrix) = 0;
    virtual void SetShiftKeyState(bool down, bool immediate) = 0;
    virtual void SetControlKeyState(bool down) = 0;
    virtual void SetBreakKeyState(bool down, bool immediate) = 0;

protected:
    ~IQVInputPokey() = default;
};

class QV5200ControllerController final : public QVPortInputController {
public:
    QV5200ControllerController(int index, bool trackball, IQVInputPokey* pokey);

    void Select5200Controller(int index, bool potsEnabled) override;
    void SetDigitalTrigger(uint32 function, bool state) override;
    void ApplyImpulse(uint32 function, sint32 amount) override;
    void ApplyAnalogInput(uint32 function, sint32 value) override;
    void Tick() override;

    void SetPot(int axis, sint32 position, bool forceJitter);
    void UpdatePot(int axis);
    void SetKeyState(uint32 keyCode, bool state);
    void UpdateTopButtonState();

protected:
    void OnAttach() override;
    void OnDetach() override;

private:
    sint32 ClampPosition(sint32 p) const;
    void SetDirection(uint32 function, bool state);
    void MovePot(int axis, sint32 position);

    IQVInputPokey* mpPokey;
    bool mbSelected = false;
    bool mbPotsEnabled = false;
    bool mbTrackball;
    int mIndex;
    sint32 mPot[2] = {0x720000, 0x720000};
    uint32 mJitter[2] = {0, 0};
    uint32 mJitterSeed;
    bool mbUp = false;
    bool mbDown = false;
    bool mbLeft = false;
    bool mbRight = false;
    bool mbTopButton = false;
    bool mbRelativeActive = false;
    float mVelocity[2] = {0, 0};
    sint32 mAccum[2] = {0, 0};
    bool mKeyMatrix[64] = {};
};
