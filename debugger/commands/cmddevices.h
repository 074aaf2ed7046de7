// The console's device and chip status commands: the status dumps of single devices found by
// tag or interface (".pclink", ".ide", ".ds1305", ".side3", ".sid", ".covox", ".custom",
// ".ultimate", ".kmkjzide", ".netstat"), ANTIC's DMA views, the parallel bus, the tape deck, the
// device list, the operating system's SIO block and CIO handler table, the math pack hooks, and
// the network packet capture.
#pragma once

#include <base/types.h>
#include <core/deviceids.h>
#include <debugger/debugger.h>
#include <network/devicepackettrace.h>

void QVConsoleCmdCIODevs(QVDebuggerCmdParser& parser);
void QVConsoleCmdCovox(QVDebuggerCmdParser& parser);
void QVConsoleCmdCustom(QVDebuggerCmdParser& parser);
void QVConsoleCmdDevices(QVDebuggerCmdParser& parser);
void QVConsoleCmdDeviceInfo(QVDebuggerCmdParser& parser);
void QVConsoleCmdDS1305(QVDebuggerCmdParser& parser);
void QVConsoleCmdDMA(QVDebuggerCmdParser& parser);
void QVConsoleCmdDMAMap(QVDebuggerCmdParser& parser);
void QVConsoleCmdDMABuf(QVDebuggerCmdParser& parser);
void QVConsoleCmdFPAccel(QVDebuggerCmdParser& parser);
void QVConsoleCmdIDE(QVDebuggerCmdParser& parser);
void QVConsoleCmdKMKJZIDE(QVDebuggerCmdParser& parser);
void QVConsoleCmdNetStat(QVDebuggerCmdParser& parser);
void QVConsoleCmdNetPcap(QVDebuggerCmdParser& parser);
void QVConsoleCmdNetPcapClose(QVDebuggerCmdParser& parser);
void QVConsoleCmdPCLink(QVDebuggerCmdParser& parser);
void QVConsoleCmdPBI(QVDebuggerCmdParser& parser);
void QVConsoleCmdSide3(QVDebuggerCmdParser& parser);
void QVConsoleCmdSID(QVDebuggerCmdParser& parser);
void QVConsoleCmdSIO(QVDebuggerCmdParser& parser);
void QVConsoleCmdTape(QVDebuggerCmdParser& parser);
void QVConsoleCmdUltimate(QVDebuggerCmdParser& parser);

// Raw sectors of the hard disk by LBA, past the drive's registers: ".ide_dumpsec" (also of a
// block device when no IDE drive is attached), ".ide_rdsec" and ".ide_wrsec". "-l" takes only
// the even bytes of each sector, as adapters on an 8-bit bus do.
void QVConsoleCmdIDEDumpSec(QVDebuggerCmdParser& parser);
void QVConsoleCmdIDEReadSec(QVDebuggerCmdParser& parser);
void QVConsoleCmdIDEWriteSec(QVDebuggerCmdParser& parser);
