// The "Keyboard Shortcuts" window: lists the bindings of the three accelerator tables (Global,
// Display, Debugger), rebinds a command to a captured key combination, removes bindings and
// restores the defaults. Every change is saved at once.
#pragma once

#include <base/types.h>

struct QVUIState;

void QVUIRenderKeyboardShortcuts(QVUIState& state);

// The selected binding: its table (0-2) and index there; -1, -1 when none.
void QVUIKeyboardShortcutsGetSelection(sint32& context, sint32& index);
// Forgets the selection, the filter text and any pending request, as at program start.
void QVUIKeyboardShortcutsResetState();
