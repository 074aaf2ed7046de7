// .tapedata: the mounted tape's data bits around a position, as a strip of raw bits, a list of
// transitions or bytes found by a software serial decoder.
#pragma once

#include <debugger/debugger.h>

void QVConsoleCmdTapeData(QVDebuggerCmdParser& parser);
