// The test-automation commands that "--autotest" adds to the console: assertions, devices, UI
// commands, booting, frame saving, screen checksums and waits, frame analysis with its
// description labels, and command macros. QVDebuggerInitAutotestCommands registers them.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <debugger/debugger.h>

#include <cstddef>
#include <vector>

struct KQPixmap;

void QVDebuggerInitAutotestCommands();

// The label in front of every frame analysis line, the lengths .autotest_appenddesc saved, and
// the width the label is padded to. They live for the whole run.
extern KQStringA g_QVAutotestDesc;
extern std::vector<size_t> g_QVAutotestDescBreaks;
extern sint32 g_QVAutotestDescColumnSize;

// The checksum a screen wait compares: per row over the first width bytes, s1 sums the bytes and
// s2 the running s1; A collects s2 and B s1, both modulo 65535. A x 65536 + B.
// A required hexadecimal number or expression over the whole 32 bits ($FFFFFFFF included);
// text receives the word as given.
uint32 QVAutotestTakeNumber32(QVDebuggerCmdParser& parser, KQStringA& text);

uint32 QVAutotestComputeChecksum(const KQPixmap& frame);
// Prints the description and the mean and spread of red, green and blue over an XRGB frame.
void QVAutotestAnalyzeFrame(const KQPixmap& frame);

void QVConsoleCmdAutotestCheckScreen(QVDebuggerCmdParser& parser);
void QVConsoleCmdAutotestWaitScreen(QVDebuggerCmdParser& parser);
void QVConsoleCmdAutotestWait(QVDebuggerCmdParser& parser);
void QVConsoleCmdAutotestAnalyzeRenderedImage(QVDebuggerCmdParser& parser);
void QVConsoleCmdAutotestAnalyzeCopiedImage(QVDebuggerCmdParser& parser);
void QVConsoleCmdAutotestAnalyzeRecordedImage(QVDebuggerCmdParser& parser);
