// The host joystick and gamepad manager: every game controller SDL sees becomes a host input
// unit of the input manager, and once per emulated frame its buttons, sticks, triggers, d-pad
// and hat become host input codes (button and direction presses, analog axis values). Devices
// SDL knows as game controllers are read through its fixed gamepad layout, others as raw
// joysticks. Also the capture polls of the input map editor and the Input Setup window.
#pragma once

#include <base/function.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <machine/simservices.h>

#include <SDL.h>

#include <memory>

class QVInputManager;
class QVSimulator;

// Dead zones in 1/65536 of full deflection; powers are exponents.
struct QVJoystickTransforms {
    sint32 stickAnalogDeadZone = 9830;
    sint32 stickDigitalDeadZone = 29491;
    float stickAnalogPower = 1.0f;
    sint32 triggerAnalogDeadZone = 3276;
    sint32 triggerDigitalDeadZone = 13107;
    float triggerAnalogPower = 1.0f;
};

struct QVJoystickState {
    sint32 unit;
    uint32 buttonBits;
    uint32 directionBits;
    sint32 axisValues[6];
    sint32 transformedAxisValues[6];
};

struct QVInputUnitIdentifier;

// What the manager calls of the input manager (tests record it).
class IQVJoystickSink {
public:
    virtual sint32 RegisterInputUnit(const QVInputUnitIdentifier& id, const wchar_t* name) = 0;
    virtual void UnregisterInputUnit(sint32 unit) = 0;
    virtual void OnButtonDown(uint32 unit, uint32 code) = 0;
    virtual void OnButtonUp(uint32 unit, uint32 code) = 0;
    virtual void OnAxisInput(uint32 unit, uint32 code, sint32 value, sint32 transformed) = 0;

protected:
    ~IQVJoystickSink() = default;
};

class QVJoystickManagerSDL3 : public IQVJoystickManager {
public:
    virtual bool Init(void* platformHandle, QVInputManager* inputManager) = 0;
    virtual bool InitWithSink(IQVJoystickSink* sink) = 0;
    virtual void Shutdown() = 0;
    virtual QVJoystickTransforms GetTransforms() const = 0;
    virtual void SetTransforms(const QVJoystickTransforms& transforms) = 0;
    virtual void SetCaptureMode(bool capture) = 0;
    virtual void SetOnActivity(const kqfunction<void()>& fn) = 0;
    virtual void RescanForDevices() = 0;
    // 2: capture mode or no device; 1: nothing changed; 0: a button or direction changed.
    virtual int PollWithResult() = 0;
    void Poll() override { PollWithResult(); }
    virtual bool PollForCapture(int& unit, uint32& code, uint32& axisCode) = 0;
    virtual const QVJoystickState* PollForCapture(uint32& count) = 0;
    virtual uint32 GetJoystickPortStates() const = 0;
    virtual void CloseGamepad(uint32 instanceId) = 0;
};

QVJoystickManagerSDL3* QVCreateJoystickManager();

// The stick and trigger transforms as the manager applies them (also for tests and models).
void QVJoystickConvertStick(const QVJoystickTransforms& t, sint32 out[2], sint32 x, sint32 y);
// A trigger's SDL value (0-32767): the raw and the transformed axis value.
void QVJoystickConvertTrigger(const QVJoystickTransforms& t, sint32 sdlValue, sint32& raw, sint32& transformed);
// Direction bits 0-3 (left, right, up, down) of a stick from doubled values.
uint32 QVJoystickStickDirections(const QVJoystickTransforms& t, sint32 x, sint32 y);
KQStringA QVJoystickFormatGuid(const SDL_JoystickGUID& guid);

// The program's manager: created and handed to the simulator at start-up, fed SDL's device
// events, taken back at shutdown.
void QVJoystickSDL_Attach(QVSimulator& sim);
void QVJoystickSDL_HandleDeviceEvent(const SDL_Event& e);
void QVJoystickSDL_Detach(QVSimulator& sim);
QVJoystickManagerSDL3* QVJoystickSDL_Get();
