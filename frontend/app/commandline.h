// The program's command line: switches applied in order to the simulator, then the remaining
// words loaded as images, then a fixed finishing sequence (cold reset, typed text, resume).
// Diagnostics go to standard error, each line beginning "[CmdLine] ". Main thread only.
#pragma once

class QVSimulator;

// True when it loaded media (whether or not the load succeeded); always false with fewer than
// two words.
bool QVProcessCommandLineSDL2(QVSimulator& sim, int argc, char** argv);

// A tape position "[[h:]m:]s" (fractions allowed in any field) in seconds; 0 when empty or
// without a number.
float QVParseTimeArgument(const char* text);

// The text --help prints.
const char* QVGetCommandLineUsage();
