// Puts the input windows (keyboard shortcuts, keyboard layout) into the UI shell's window order.
#pragma once

void QVUIInstallInputWindows();
