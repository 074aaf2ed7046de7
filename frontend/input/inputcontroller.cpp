/*
 * Connects a controller to one machine port and turns button and key states into direction lines,
 * trigger and pot values. Attach obtains the port and registers a callback, which carries changes
 * of the machine's output through UpdateOutput to OnPortOutputChanged. During a redirect mpPort is
 * the substitute that receives the signals, while mpOwnPort keeps the machine's port, which is
 * still the one monitored. The joystick and keypad send only when a function changes state,
 * whereas the keyboard controller also answers when the machine selects other rows. The console
 * and flag controllers bypass the port and call the input manager.
 */
#include <frontend/input/inputcontroller.h>
#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>

#include <machine/portmanager.h>

#include <algorithm>

// The derived part is already destroyed at this point, so Detach reaches the empty base OnDetach,
// not an override.
QVPortInputController::~QVPortInputController() { Detach(); }

// Detaching first releases a port held from an earlier call. A multiJoyIndex of 3 gives the mask
// 0x08; a negative one gives 0, which makes SelectMultiJoy do nothing.
void QVPortInputController::Attach(IQVDevicePortManager& portManager, int portIndex, int multiJoyIndex) {
    Detach();
    IQVDeviceControllerPort* port = nullptr;
    portManager.AllocControllerPort(portIndex, &port);
    mpPort = port;
    mPortIndex = portIndex;
    mMultiJoyMask = multiJoyIndex < 0 ? 0 : (uint8)(1 << multiJoyIndex);
    // The callback captures this, so it must be removed before the object goes away; Detach does
    // that.
    if (mpPort)
        mpPort->SetOnDirOutputChanged(0, [this] { UpdateOutput(); }, false);
    OnAttach();
}

// The redirect has to end first, because the callback was registered on the machine's own port.
// OnDetach then runs while mpPort is still valid. A second call finds both pointers null and does
// no harm.
void QVPortInputController::Detach() {
    if (mpOwnPort) {
        mpPort->Release();
        mpPort = mpOwnPort;
        mpOwnPort = nullptr;
    }
    if (mpPort) {
        OnDetach();
        mpPort->SetOnDirOutputChanged(0, {}, false);
        mpPort->Release();
        mpPort = nullptr;
    }
    mPortIndex = -1;
}

void QVPortInputController::SetRedirectPort(IQVDeviceControllerPort* port) {
    // A redirect needs an attached port and cannot replace one already running; such calls are
    // ignored. The reference to the machine's port moves to mpOwnPort uncounted, while the
    // substitute gains one that is released when the redirect ends.
    if (port && !mpOwnPort && mpPort) {
        // The machine's own port goes back to rest while the controller plays elsewhere.
        mpPort->SetDirInput(15);
        mpPort->SetTriggerDown(false);
        mpPort->ResetPotPosition(false);
        mpPort->ResetPotPosition(true);
        mpOwnPort = mpPort;
        port->AddRef();
        mpPort = port;
    } else if (!port && mpOwnPort) {
        mpPort->Release();
        mpPort = mpOwnPort;
        mpOwnPort = nullptr;
    }
}

void QVPortInputController::SelectMultiJoy(uint8 mask) {
    if (mMultiJoyMask && mpPort)
        GetMonitoredPort()->SetEnabled((mask & mMultiJoyMask) != 0);
}

void QVPortInputController::SetPortOutput(uint32 bits) {
    if (!mpPort)
        return;
    mpPort->SetDirInput((uint8)(~bits & 15));
    mpPort->SetTriggerDown((bits & 0x100) != 0);
}

void QVPortInputController::ResetPotPositions() {
    if (!mpPort)
        return;
    mpPort->ResetPotPosition(false);
    mpPort->ResetPotPosition(true);
}

void QVPortInputController::SetPotPosition(bool second, uint8 value) {
    if (mpPort)
        mpPort->SetPotPosition(second, value);
}

void QVPortInputController::SetPotHiPosition(bool second, int position, bool noCount) {
    if (mpPort)
        mpPort->SetPotHiresPosition(second, position, noCount);
}

void QVPortInputController::SetOutputMonitorMask(uint8 mask) {
    if (IQVDeviceControllerPort* port = GetMonitoredPort())
        port->SetDirOutputMask(mask);
}

void QVPortInputController::UpdateOutput() {
    IQVDeviceControllerPort* port = GetMonitoredPort();
    if (!port)
        return;
    // Stored before the hook runs, because UpdateColumns reads the member and needs it again at
    // later key changes.
    mLastPortOutput = port->GetCurrentDirOutput();
    OnPortOutputChanged(mLastPortOutput);
}

// ---- joystick -------------------------------------------------------------------------------------

void QVJoystickController::SetDigitalTrigger(uint32 function, bool state) {
    // The offset from Up becomes the bit number, so the direction functions must stay consecutive
    // with Up first.
    uint32 bit;
    if (function == kQVInputTrigger_Button0)
        bit = 0x100;
    else if (function >= kQVInputTrigger_Up && function <= kQVInputTrigger_Right)
        bit = 1u << (function - kQVInputTrigger_Up);
    else
        return;
    const uint32 next = state ? mOutput | bit : mOutput & ~bit;
    if (next == mOutput)
        return;
    // mOutput keeps the uncancelled state. With bits 0 and 1 both held the lines get neither, and
    // once bit 1 is released bit 0 takes effect again.
    mOutput = next;
    // A real stick cannot close opposite switches at once; cancel both when the host can.
    uint32 lines = mOutput;
    if ((lines & 3) == 3)
        lines &= ~3u;
    if ((lines & 12) == 12)
        lines &= ~12u;
    SetPortOutput(lines);
}

// ---- console and map flags -------------------------------------------------------------------------

void QVConsoleController::SetDigitalTrigger(uint32 function, bool state) {
    // Without a registered callback the input is dropped.
    if (IQVInputConsoleCallback* cb = mManager.GetConsoleCallback())
        cb->SetConsoleTrigger(function, state);
}

// Each controller serves two neighbouring flags: an mFlagIndex of 2 covers flags 2 and 3.
void QVInputStateController::SetDigitalTrigger(uint32 function, bool state) {
    if (function == kQVInputTrigger_Flag0)
        mManager.ActivateFlag(mFlagIndex, state);
    else if (function == kQVInputTrigger_Flag0 + 1)
        mManager.ActivateFlag(mFlagIndex + 1, state);
}

// ---- CX85 numerical keypad ---------------------------------------------------------------------------

// Keys 1-9, 0, Period, Plus/Enter, Minus, Y, N, Del, Esc. The low four bits appear on the
// direction lines; bit 4 (Esc only) on the second pot.
static constexpr uint8 kQVKeypadCodes[17] = {0x06, 0x05, 0x04, 0x0E, 0x0D, 0x0C, 0x0A, 0x09, 0x08,
                                            0x03, 0x02, 0x01, 0x00, 0x07, 0x0B, 0x0F, 0x13};

void QVKeypadController::SetDigitalTrigger(uint32 function, bool state) {
    if (function >= 17)
        return;
    if (state) {
        const uint8 code = kQVKeypadCodes[function];
        // A new press replaces the previous code outright, as held keys are not tracked. Code 0x13
        // gives 0x103 here and 229 on the second pot.
        mOutput = (code & 15) | 0x100;
        SetPotPosition(true, (code & 0x10) ? 229 : 0);
    } else {
        // The lines keep the last key's code; only the trigger lifts.
        mOutput &= ~0x100u;
    }
    SetPortOutput(mOutput);
}

void QVKeypadController::OnDetach() { ResetPotPositions(); }

// ---- CX21/23/50 keyboard controller ----------------------------------------------------------------

void QVKeyboardController::SetDigitalTrigger(uint32 function, bool state) {
    if (function >= 12)
        return;
    // Bit number is 3 * row + column, so function 7 is row 2, column 1.
    const uint32 next = state ? mKeyMask | (1u << function) : mKeyMask & ~(1u << function);
    if (next == mKeyMask)
        return;
    mKeyMask = next;
    UpdateColumns();
}

// Reading the output at once replaces the value left from before, so the first columns match the
// rows this port is selecting now.
void QVKeyboardController::OnAttach() {
    SetOutputMonitorMask(15);
    UpdateOutput();
}

void QVKeyboardController::OnDetach() { ResetPotPositions(); }

void QVKeyboardController::OnPortOutputChanged(uint8) { UpdateColumns(); }

void QVKeyboardController::UpdateColumns() {
    // Rows are selected by driving direction lines low; a pressed key closes its row to its
    // column, and several keys can close further rows and columns through each other.
    const uint32 rows = ~(uint32)mLastPortOutput & 15;
    uint32 columns = 0;
    if (mKeyMask && rows) {
        // A value with one bit set gives zero when ANDed with itself minus one. One key and one
        // row cannot chain, so a lookup is enough: key 7 with row 2 selected gives 0x80 >> 6 = 2,
        // which is column 1.
        if (!(mKeyMask & (mKeyMask - 1)) && !(rows & (rows - 1))) {
            int row = 0;
            while (!(rows & (1u << row)))
                ++row;
            columns = (mKeyMask >> (3 * row)) & 7;
        } else {
            uint32 rowSet = rows;
            // Repeats until no key adds a row or column. With row 1 selected and keys 0, 1 and 4
            // held, key 4 reaches column 1, key 1 then row 0, and key 0 then column 0, so column 0
            // closes although key 3 is up.
            for (bool changed = true; changed;) {
                changed = false;
                for (uint32 k = 0; k < 12; ++k) {
                    if (!(mKeyMask & (1u << k)))
                        continue;
                    const uint32 rowBit = 1u << (k / 3), colBit = 1u << (k % 3);
                    // True when exactly one end of the key has been reached. Keys with both ends
                    // reached must be left out, or the loop would never finish.
                    if (((rowSet & rowBit) || (columns & colBit)) && ((rowSet & rowBit) == 0 || (columns & colBit) == 0)) {
                        rowSet |= rowBit;
                        columns |= colBit;
                        changed = true;
                    }
                }
            }
        }
    }

    // Unconnected pot columns load the line with their pressed keys' resistors.
    int counts[2] = {0, 0};
    bool bothInRow = false;
    // Counts pressed keys in all four rows, whether selected or not.
    for (uint32 row = 0; row < 4; ++row) {
        const uint32 keys = (mKeyMask >> (3 * row)) & 7;
        counts[0] += (keys & 1) ? 1 : 0;
        counts[1] += (keys & 2) ? 1 : 0;
        if ((keys & 3) == 3)
            bothInRow = true;
    }
    int positions[2];
    // No key gives 131072, one gives 109802, and two or more give 88532.
    for (int c = 0; c < 2; ++c)
        positions[c] = 0x20000 - 21270 * std::min(counts[c], 2);
    // Two keys in one row join the columns, so both pots get the mean: keys 0, 1 and 3 give (88532
    // + 109802) / 2 = 99167.
    if (bothInRow)
        positions[0] = positions[1] = (positions[0] + positions[1]) / 2;

    // Column 1 reads on the first pot, column 0 on the second.
    for (int pot = 0; pot < 2; ++pot) {
        const int column = pot == 0 ? 1 : 0;
        if (columns & (1u << column))
            SetPotHiPosition(pot != 0, 0xFF0000, true);
        else
            SetPotHiPosition(pot != 0, positions[column], false);
    }
    // The direction lines serve as row inputs here, so the controller pulls none of them low.
    // Column 2 has no pot and reports through the trigger.
    if (mpPort) {
        mpPort->SetDirInput(15);
        mpPort->SetTriggerDown((columns & 4) != 0);
    }
}
