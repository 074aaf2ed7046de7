// Local input on its way to online play. Without a session nothing is suppressed, and each call
// reaches the machine's keyboard and console switches directly.
#pragma once

#include <base/types.h>

class QVGTIAEmulator;

namespace QVNetplayInput {
bool IsSuppressingLocalInput();
void OnLocalKeyDown(uint8 code);
void OnLocalShiftCtrlState(bool shift, bool ctrl);
void OnLocalConsoleSwitch(uint8 bit, bool down);
// The console switches of an on-screen control: to the given GTIA (nothing without one).
void RouteConsoleSwitch(QVGTIAEmulator* gtia, uint8 bits, bool down);
}  // namespace QVNetplayInput
