// The "Keyboard Customize" window: edits a working copy of the custom key map (emulated key on
// the left, captured host key or typed character, Add / Remove / Clear, keyboard map files) and
// hands it to the key map on OK.
#pragma once

struct QVUIState;

void QVUIRenderKeyboardCustomize(QVUIState& state);

// Where the file dialogs put the chosen file (any thread); the window reads or writes it at the
// start of its next frame.
void QVUIKeyboardCustomizeRequestImport(const char* utf8Path);
void QVUIKeyboardCustomizeRequestExport(const char* utf8Path);
