// The text view of the virtual text screen: while the machine's E: output goes to it (enhanced
// text mode "Software") and the emulated display does not show it, a window over the display
// area draws the screen and the cursor, flashes on the bell and types whole lines into it.
#pragma once

#include <base/types.h>

#include <string>

class IQVVirtualScreenHandler;
class QVSimulator;

// Draws the view after the shell's windows (keeps the hook that was there and calls it first).
void QVUIInstallVirtualScreenWindow();

// The typed line as the machine should receive it: printable ASCII only, letters turned to upper
// case under Shift lock and to control codes under Control lock.
std::string QVUIVirtualScreenLine(const char* typed, bool shiftLock, bool controlLock);

// What a view cell shows for a screen byte (bit 7, inverse video, is drawn apart).
char QVUIVirtualScreenGlyph(uint8 c);
