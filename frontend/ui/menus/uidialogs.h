// The fixed-text dialogs (About, Change Log, Command-Line Help) and the compatibility warning
// shown after media with known issues was booted. Each draws while its QVUIState flag is set
// and clears the flag when closed.
#pragma once

#include <base/types.h>

#include <string>

class QVSimulator;
struct QVUIState;

void QVUIRenderAboutDialog(QVUIState& state);
void QVUIRenderChangeLogDialog(QVUIState& state);
void QVUIRenderCommandLineHelpDialog(QVUIState& state);
// The Command-Line Help dialog's text as plain text, which --help prints.
std::string QVUIGetCommandLineHelpText();

// Display names of the compatibility database's known tags 1-23; others "<Unknown tag>".
const wchar_t* QVUICompatGetKnownTagDisplayName(uint32 tag);
void QVUIRenderCompatWarning(QVSimulator* sim, QVUIState& state);
