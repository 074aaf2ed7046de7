// The rows of the console command table, in table order.
#include <debugger/commands/commands.h>

#include <debugger/commands/cmddevices.h>
#include <debugger/commands/cmddisk.h>
#include <debugger/commands/cmddisplay.h>
#include <debugger/commands/cmdheatmap.h>
#include <debugger/commands/cmdhistory.h>
#include <debugger/commands/cmdinspect.h>
#include <debugger/commands/cmdlog.h>
#include <debugger/commands/cmdmachine.h>
#include <debugger/commands/cmdrun.h>
#include <debugger/commands/cmdsearch.h>
#include <debugger/commands/cmdtext.h>
#include <debugger/commands/cmdtrace.h>
#include <debugger/debugger.h>

#include <iterator>

namespace cmdtable {

const QVDebuggerCmdDef kCommands[] = {
    {"a", QVConsoleCmdAssemble},
    {"g", QVConsoleCmdGo},
    {"gf", QVConsoleCmdGoFrameEnd},
    {"gs", QVConsoleCmdGoScanline},
    {"gt", QVConsoleCmdGoTraced},
    {"gv", QVConsoleCmdGoVBI},
    {"h", QVConsoleCmdDumpHistory},
    {"hma", QVConsoleCmdHeatMapDumpAccesses},
    {"hmc", QVConsoleCmdHeatMapClear},
    {"hmd", QVConsoleCmdHeatMapDumpMemory},
    {"hme", QVConsoleCmdHeatMapEnable},
    {"hmr", QVConsoleCmdHeatMapRegisters},
    {"hmp", QVConsoleCmdHeatMapPreset},
    {"hmt", QVConsoleCmdHeatMapTrap},
    {"hmu", QVConsoleCmdHeatMapUninit},
    {"lfe", QVConsoleCmdLogFilterEnable},
    {"lfd", QVConsoleCmdLogFilterDisable},
    {"lfl", QVConsoleCmdLogFilterList},
    {"lft", QVConsoleCmdLogFilterTag},
    {"r", QVConsoleCmdRegisters},
    {"s", QVConsoleCmdSearch},
    {"sw", QVConsoleCmdSearchWord},
    {"sa", QVConsoleCmdSearchATASCII},
    {"si", QVConsoleCmdSearchINTERNAL},
    {"u", QVConsoleCmdUnassemble},
    {"vta", QVConsoleCmdVerifierTargetAdd},
    {"vtc", QVConsoleCmdVerifierTargetClear},
    {"vtl", QVConsoleCmdVerifierTargetList},
    {"vtr", QVConsoleCmdVerifierTargetReset},
    {".afx_highfilt", QVConsoleCmdAfxHighFilt},
    {".antic", QVConsoleCmdAntic},
    {".bank", QVConsoleCmdBank},
    {".beam", QVConsoleCmdBeam},
    {".ciodevs", QVConsoleCmdCIODevs},
    {".covox", QVConsoleCmdCovox},
    {".ctc", QVConsoleCmdCTC},
    {".custom", QVConsoleCmdCustom},
    {".devices", QVConsoleCmdDevices},
    {".device_info", QVConsoleCmdDeviceInfo},
    {".diskdumpsec", QVConsoleCmdDiskDumpSec},
    {".diskorder", QVConsoleCmdDiskOrder},
    {".diskreadsec", QVConsoleCmdDiskReadSec},
    {".disktrack", QVConsoleCmdDiskTrack},
    {".diskwritesec", QVConsoleCmdDiskWriteSec},
    {".dlhistory", QVConsoleCmdDumpDLHistory},
    {".ds1305", QVConsoleCmdDS1305},
    {".dma", QVConsoleCmdDMA},
    {".dmamap", QVConsoleCmdDMAMap},
    {".dmabuf", QVConsoleCmdDMABuf},
    {".dumpdlist", QVConsoleCmdDumpDisplayList},
    {".dumpdsm", QVConsoleCmdDumpDsm},
    {".echo", QVConsoleCmdEcho},
    {".error", QVConsoleCmdError},
    {".fdc", QVConsoleCmdFDC},
    {".fpaccel", QVConsoleCmdFPAccel},
    {".gtia", QVConsoleCmdGTIA},
    {".history", QVConsoleCmdDumpHistory},
    {".ide", QVConsoleCmdIDE},
    {".ide_dumpsec", QVConsoleCmdIDEDumpSec},
    {".ide_rdsec", QVConsoleCmdIDEReadSec},
    {".ide_wrsec", QVConsoleCmdIDEWriteSec},
    {".kmkjzide", QVConsoleCmdKMKJZIDE},
    {".netstat", QVConsoleCmdNetStat},
    {".netpcap", QVConsoleCmdNetPcap},
    {".netpcapclose", QVConsoleCmdNetPcapClose},
    {".pathbreak", QVConsoleCmdPathBreak},
    {".pathdump", QVConsoleCmdPathDump},
    {".pathrecord", QVConsoleCmdPathRecord},
    {".pathreset", QVConsoleCmdPathReset},
    {".pclink", QVConsoleCmdPCLink},
    {".pbi", QVConsoleCmdPBI},
    {".pia", QVConsoleCmdDumpPIAState},
    {".pokey", QVConsoleCmdPokey},
    {".printf", QVConsoleCmdPrintf},
    {".rapidus", QVConsoleCmdRapidus},
    {".restart", QVConsoleCmdColdReset},
    {".riot", QVConsoleCmdRIOT},
    {".side3", QVConsoleCmdSide3},
    {".tape", QVConsoleCmdTape},
    {".tracecio", QVConsoleCmdTraceCIO},
    {".tracesio", QVConsoleCmdTraceSIO},
    {".traceser", QVConsoleCmdTraceSer},
    {".sid", QVConsoleCmdSID},
    {".sio", QVConsoleCmdSIO},
    {".sprintf", QVConsoleCmdSprintf},
    {".ultimate", QVConsoleCmdUltimate},
    {".via", QVConsoleCmdVIA},
    {".vectors", QVConsoleCmdVectors},
    {".warmreset", QVConsoleCmdWarmReset},
};

}  // namespace cmdtable

void QVDebuggerInitCommands() {
    QVGetDebugger()->DefineCommands(cmdtable::kCommands, std::size(cmdtable::kCommands));
    QVConsoleSetEvaluator(QVConsoleCmdEval);
}
