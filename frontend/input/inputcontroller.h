// Emulated controllers: the common base that drives one machine controller port (four
// direction lines, the trigger and two pots) and the digital controllers: joystick, console
// switches, map flags, CX85 keypad and the CX21/23/50 keyboard controller.
#pragma once

#include <base/types.h>
#include <base/vector.h>

class IQVDeviceControllerPort;
class IQVDevicePortManager;
class QVInputManager;

enum QVInputPointerCoordinateSpace : uint8 {
    kQVInputPointerCoordinateSpace_None = 0,
    kQVInputPointerCoordinateSpace_Normalized = 1,
    kQVInputPointerCoordinateSpace_Beam = 2,
};

struct QVInputPointerInfo {
    float mX;
    float mY;
    float mRadius;  // -1: no size
    bool mbPrimary;
    bool mbPressed;
    uint8 mCoordSpace;
};

// Receives the console functions (Start, Select, Option, turbo, resets, rewind).
class IQVInputConsoleCallback {
public:
    virtual void SetConsoleTrigger(uint32 function, bool state) = 0;

protected:
    ~IQVInputConsoleCallback() = default;
};

class QVPortInputController {
public:
    QVPortInputController() = default;
    virtual ~QVPortInputController();

    QVPortInputController(const QVPortInputController&) = delete;
    QVPortInputController& operator=(const QVPortInputController&) = delete;

    virtual void ColdReset() {}
    virtual void Tick() {}
    virtual bool IsActive() const { return false; }
    virtual void Select5200Controller(int index, bool potsEnabled) {
        (void)index;
        (void)potsEnabled;
    }
    virtual void SetDigitalTrigger(uint32 function, bool state) {
        (void)function;
        (void)state;
    }
    virtual void ApplyImpulse(uint32 function, sint32 amount) {
        (void)function;
        (void)amount;
    }
    virtual void ApplyAnalogInput(uint32 function, sint32 value) {
        (void)function;
        (void)value;
    }
    virtual QVInputPointerCoordinateSpace GetPointerCoordinateSpace() const {
        return kQVInputPointerCoordinateSpace_None;
    }
    virtual void GetPointers(kqfastvector<QVInputPointerInfo>& pointers) const { (void)pointers; }

    // multiJoyIndex < 0: an ordinary controller.
    void Attach(IQVDevicePortManager& portManager, int portIndex, int multiJoyIndex);
    void Detach();
    // Null ends a redirect; the controller's state is not re-sent either way.
    void SetRedirectPort(IQVDeviceControllerPort* port);
    bool IsRedirected() const { return mpOwnPort != nullptr; }
    int GetPortIndex() const { return mPortIndex; }
    void SelectMultiJoy(uint8 mask);

protected:
    virtual void OnAttach() {}
    virtual void OnDetach() {}
    virtual void OnPortOutputChanged(uint8 output) { (void)output; }

    // Bits 0-3 pull direction lines low, bit 8 presses the trigger.
    void SetPortOutput(uint32 bits);
    void ResetPotPositions();
    void SetPotPosition(bool second, uint8 value);
    void SetPotHiPosition(bool second, int position, bool noCount);
    void SetOutputMonitorMask(uint8 mask);
    void UpdateOutput();
    IQVDeviceControllerPort* GetMonitoredPort() const { return mpOwnPort ? mpOwnPort : mpPort; }

    IQVDeviceControllerPort* mpPort = nullptr;
    IQVDeviceControllerPort* mpOwnPort = nullptr;
    uint8 mLastPortOutput = 15;
    sint32 mPortIndex = -1;
    uint8 mMultiJoyMask = 0;
};

class QVJoystickController final : public QVPortInputController {
public:
    void SetDigitalTrigger(uint32 function, bool state) override;

private:
    uint32 mOutput = 0;
};

class QVConsoleController final : public QVPortInputController {
public:
    explicit QVConsoleController(QVInputManager& manager) : mManager(manager) {}
    void SetDigitalTrigger(uint32 function, bool state) override;

private:
    QVInputManager& mManager;
};

// The map's two mode flags; never attached to a port.
class QVInputStateController final : public QVPortInputController {
public:
    QVInputStateController(QVInputManager& manager, uint32 flagIndex) : mManager(manager), mFlagIndex(flagIndex) {}
    void SetDigitalTrigger(uint32 function, bool state) override;

private:
    QVInputManager& mManager;
    uint32 mFlagIndex;
};

class QVKeypadController final : public QVPortInputController {
public:
    void SetDigitalTrigger(uint32 function, bool state) override;

protected:
    void OnDetach() override;

private:
    uint32 mOutput = 0x1F;
};

class QVKeyboardController final : public QVPortInputController {
public:
    void SetDigitalTrigger(uint32 function, bool state) override;

protected:
    void OnAttach() override;
    void OnDetach() override;
    void OnPortOutputChanged(uint8 output) override;

private:
    void UpdateColumns();

    uint32 mKeyMask = 0;
};
