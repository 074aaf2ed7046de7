// ".help": the console's overview of its commands, or the detailed help of one, from the help
// document built into the program (miscellaneous resource 143).
//
// Each line of the document starts with a marker: "+" heads the section of one or more
// commands, "^" heads a group section (its commands listed by ">" lines), ">" and "!" are
// overview lines, "." lines are the trailer, and anything else (an empty line too) is detail
// text of the section above it. A line is shown without its marker and, when one follows, the
// space after it.
#pragma once

#include <base/vector.h>
#include <debugger/debugger.h>

// Fills the buffer with the document; false when it is not available.
using QVHelpDocumentLoader = bool (*)(kqfastvector<uint8>& buffer);

// Replaces the loader (tests); null restores the built-in document's.
void QVConsoleCmdHelpSetLoader(QVHelpDocumentLoader loader);

// ".help [name]": the overview, or the first section whose heading names the command (case
// folded). Words after the name are ignored.
void QVConsoleCmdHelp(QVDebuggerCmdParser& parser);
