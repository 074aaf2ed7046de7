#include <netplay/inputword.h>

#include <chips/audio/pokey.h>
#include <chips/video/gtia.h>
#include <cpu/cpu.h>
#include <machine/portmanager.h>
#include <machine/simulator.h>
#include <netplay/netplaylog.h>

namespace QVNetplay {

uint32 PackInputWord(uint8 dirLines, bool trigger, uint8 consoleMask, uint8 key, bool shift, bool control) {
    uint32 d = (~(uint32)dirLines) & 0xF;
    if ((d & 3) == 3)
        d &= ~3u;
    if ((d & 12) == 12)
        d &= ~12u;
    const uint32 buttons = ((trigger ? 1u : 0u) | ((uint32)consoleMask << 1)) & 0xF;
    const uint32 mods = (shift ? 1u : 0u) | (control ? 2u : 0u);
    return d | (buttons << 8) | ((uint32)key << kInputKeyShift) | (mods << 24);
}

void SimInputTarget::SetConsoleSwitch(uint8 bits, bool down) { mSim.GetGTIA().SetConsoleSwitch(bits, down); }
void SimInputTarget::SetShiftKeyState(bool down, bool updateNow) { mSim.GetPokey().SetShiftKeyState(down, updateNow); }
void SimInputTarget::SetControlKeyState(bool down) { mSim.GetPokey().SetControlKeyState(down); }
void SimInputTarget::PushKey(uint8 code) { mSim.GetPokey().PushKey(code, false, false, true, true); }

void InputApplier::Begin(QVCPUEmulator* cpu, IQVDevicePortManager* ports) {
    ReleasePorts();
    if (cpu) {
        mCpuIllegalSaved = cpu->AreIllegalInsnsEnabled();
        mCpuStopOnBRKSaved = cpu->GetStopOnBRK();
        mCpuPathBrkSaved = cpu->IsPathBreakEnabled();
        cpu->SetIllegalInsnsEnabled(true);
        cpu->SetStopOnBRK(false);
        cpu->SetPathBreakEnabled(false);
        g_QVLCNetplay("input: CPU flags forced to gameplay-safe (was illegal=%d stopOnBRK=%d pathBrk=%d)\n",
                      mCpuIllegalSaved ? 1 : 0, mCpuStopOnBRKSaved ? 1 : 0, mCpuPathBrkSaved ? 1 : 0);
    }
    if (ports) {
        for (int i = 0; i < 2; ++i) {
            ports->AllocControllerPort(i, &mpPorts[i]);
            if (mpPorts[i]) {
                mpPorts[i]->SetEnabled(true);
                mpPorts[i]->SetDirInput(15);
                mpPorts[i]->SetTriggerDown(false);
            }
        }
    }
    mLastConsoleMask = 0;
    mLastKey[0] = mLastKey[1] = 0;
}

void InputApplier::ReleasePorts() {
    for (IQVDeviceControllerPort*& port : mpPorts) {
        if (port) {
            port->SetDirInput(15);
            port->SetTriggerDown(false);
            port->Release();
            port = nullptr;
        }
    }
}

void InputApplier::End(QVCPUEmulator* cpu, IInputTarget* target) {
    ReleasePorts();
    if (target)
        target->SetConsoleSwitch(7, false);
    mLastConsoleMask = 0;
    mLastKey[0] = mLastKey[1] = 0;
    if (cpu) {
        cpu->SetIllegalInsnsEnabled(mCpuIllegalSaved);
        cpu->SetStopOnBRK(mCpuStopOnBRKSaved);
        cpu->SetPathBreakEnabled(mCpuPathBrkSaved);
    }
}

void InputApplier::Apply(const NetInput& player1, const NetInput& player2, IInputTarget& target) {
    const NetInput* players[2] = {&player1, &player2};
    for (int i = 0; i < 2; ++i) {
        if (IQVDeviceControllerPort* port = mpPorts[i]) {
            port->SetDirInput((uint8)(~players[i]->bits & 0xF));
            port->SetTriggerDown((players[i]->bits & kInputTrigger) != 0);
        }
    }

    const uint8 m = (uint8)(((((player1.bits >> 8) & 0xFF) | ((player2.bits >> 8) & 0xFF)) >> 1) & 7);
    if (m != mLastConsoleMask) {
        const uint8 pressed = (uint8)(m & ~mLastConsoleMask);
        const uint8 released = (uint8)(mLastConsoleMask & ~m);
        if (pressed)
            target.SetConsoleSwitch(pressed, true);
        if (released)
            target.SetConsoleSwitch(released, false);
        mLastConsoleMask = m;
    }

    const uint32 mods = ((player1.bits >> 24) | (player2.bits >> 24)) & 0xFF;
    for (int i = 0; i < 2; ++i) {
        const uint8 key = (uint8)(players[i]->bits >> kInputKeyShift);
        if (key != 0 && key != mLastKey[i]) {
            target.SetShiftKeyState((mods & 1) != 0, true);
            target.SetControlKeyState((mods & 2) != 0);
            target.PushKey(key);
        }
        mLastKey[i] = key;
    }
}

}  // namespace QVNetplay
