// Adaptive input: one switch (on by default, stored as "Adaptive" under "Input") that keeps
// every suitable input map for controller port 1 active together, so that the arrow keys, the
// keypad and any gamepad all drive port 1. It remembers the maps it activated, and switching it
// off deactivates only those.
#pragma once

#include <base/function.h>
#include <base/types.h>

#include <cstddef>

class QVInputManager;

namespace QVAdaptiveInput {
// The input manager to work on, and whether the machine is a 5200 (null: a computer).
void Attach(QVInputManager* inputManager, kqfunction<bool()> is5200);
bool IsEnabled();
void Load();
void SetEnabled(bool on);
uint32 Apply();
size_t GetManagedCount();
}  // namespace QVAdaptiveInput

void QVAdaptiveInput_ApplyAfterHardwareSwitch();
