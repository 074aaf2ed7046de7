// The 32-bit input word one player sends per frame, and its application to the machine: port 1
// takes the host's stick and trigger, port 2 the joiner's, the console switches either player
// holds are held, and a key is pressed once each time a player's key code changes, with both
// players' Shift and Control. Shared by the program and the test peer; main thread only.
#pragma once

#include <base/types.h>
#include <netplay/netplayprotocol.h>

class IQVDeviceControllerPort;
class IQVDevicePortManager;
class QVCPUEmulator;
class QVSimulator;

namespace QVNetplay {

// Bits 0-3: directions pressed (up, down, left, right); 8: trigger; 9-11: Start, Select,
// Option; 16-23: a key code (0: none); 24: Shift; 25: Control.
inline constexpr uint32 kInputUp = 1u << 0;
inline constexpr uint32 kInputDown = 1u << 1;
inline constexpr uint32 kInputLeft = 1u << 2;
inline constexpr uint32 kInputRight = 1u << 3;
inline constexpr uint32 kInputTrigger = 1u << 8;
inline constexpr uint32 kInputStart = 1u << 9;
inline constexpr uint32 kInputSelect = 1u << 10;
inline constexpr uint32 kInputOption = 1u << 11;
inline constexpr int kInputKeyShift = 16;
inline constexpr uint32 kInputShift = 1u << 24;
inline constexpr uint32 kInputControl = 1u << 25;

// dirLines: the four joystick lines as a port sees them (0 = pressed); opposite directions
// pressed together cancel. consoleMask: bit 0 Start, bit 1 Select, bit 2 Option.
uint32 PackInputWord(uint8 dirLines, bool trigger, uint8 consoleMask, uint8 key, bool shift, bool control);

// What the application drives besides the controller ports.
class IInputTarget {
public:
    virtual void SetConsoleSwitch(uint8 bits, bool down) = 0;
    virtual void SetShiftKeyState(bool down, bool updateNow) = 0;
    virtual void SetControlKeyState(bool down) = 0;
    // Pressed at once, flushing the chip's own key queue.
    virtual void PushKey(uint8 code) = 0;

protected:
    ~IInputTarget() = default;
};

// The simulator's GTIA and POKEY.
class SimInputTarget final : public IInputTarget {
public:
    explicit SimInputTarget(QVSimulator& sim) : mSim(sim) {}
    void SetConsoleSwitch(uint8 bits, bool down) override;
    void SetShiftKeyState(bool down, bool updateNow) override;
    void SetControlKeyState(bool down) override;
    void PushKey(uint8 code) override;

private:
    QVSimulator& mSim;
};

class InputApplier {
public:
    InputApplier() = default;
    ~InputApplier() { ReleasePorts(); }
    InputApplier(const InputApplier&) = delete;
    InputApplier& operator=(const InputApplier&) = delete;

    // Saves the CPU's undocumented-opcode, stop-on-BRK and path-break options and forces the
    // gameplay-safe ones (undocumented opcodes on, the other two off); allocates controller
    // ports 1 and 2 from the port manager (none: no port is driven), both released. Clears the
    // console and key memory. Either argument may be null.
    void Begin(QVCPUEmulator* cpu, IQVDevicePortManager* ports);
    // Releases the ports (lines up, trigger up), all three console switches and restores the
    // CPU options saved by Begin.
    void End(QVCPUEmulator* cpu, IInputTarget* target);
    void Apply(const NetInput& player1, const NetInput& player2, IInputTarget& target);

    bool HasPort(int index) const { return index >= 0 && index < 2 && mpPorts[index] != nullptr; }
    uint8 LastConsoleMask() const { return mLastConsoleMask; }

private:
    void ReleasePorts();

    IQVDeviceControllerPort* mpPorts[2] = {};
    uint8 mLastConsoleMask = 0;
    uint8 mLastKey[2] = {};
    bool mCpuIllegalSaved = true;
    bool mCpuStopOnBRKSaved = false;
    bool mCpuPathBrkSaved = false;
};

}  // namespace QVNetplay
