// The program's command line: switches applied in order to the simulator, then the remaining
// words loaded as images, then a fixed finishing sequence (cold reset, typed text, resume).
// Diagnostics go to standard error, each line beginning "[CmdLine] ". Main thread only.
#pragma once

#include <string>
#include <vector>

class QVSimulator;

// True when it loaded media (whether or not the load succeeded); always false with fewer than
// two words.
bool QVProcessCommandLineSDL2(QVSimulator& sim, int argc, char** argv);

// A tape position "[[h:]m:]s" (fractions allowed in any field) in seconds; 0 when empty or
// without a number.
float QVParseTimeArgument(const char* text);

// The text --help prints.
const char* QVGetCommandLineUsage();

// Before anything starts: --help (or --?) anywhere prints the help text with every option to
// standard output and answers 0; else a word that names no switch prints the unknown-switch
// message and the usage to standard error and answers 2; else -1, the program runs. Words the
// program reads before the command line (--test-mode, --headless, --bridge[=...]) count as
// switches.
int QVCheckCommandLine(int argc, char** argv);

// The names of the switches, without the hyphens.
std::vector<std::string> QVGetCommandLineSwitchNames();
