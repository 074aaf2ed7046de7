// The rows of the console command table, in table order.
#include <debugger/commands/commands.h>

#include <debugger/commands/cmdbreakpoints.h>
#include <debugger/commands/cmdchecksum.h>
#include <debugger/commands/cmdcio.h>
#include <debugger/commands/cmdinspect.h>
#include <debugger/commands/cmdmemory.h>
#include <debugger/commands/cmdrun.h>
#include <debugger/commands/cmdsearch.h>
#include <debugger/commands/cmdtape.h>
#include <debugger/commands/cmdtext.h>
#include <debugger/debugger.h>

#include <iterator>

namespace cmdtable {

const QVDebuggerCmdDef kCommands[] = {
    {"a", QVConsoleCmdAssemble},
    {"ba", QVConsoleCmdBreakptAccess},
    {"bc", QVConsoleCmdBreakptClear},
    {"bl", QVConsoleCmdBreakptList},
    {"bp", QVConsoleCmdBreakpt},
    {"bs", QVConsoleCmdBreakptSector},
    {"bsc", QVConsoleCmdBreakptSetCondition},
    {"bt", QVConsoleCmdBreakptTrace},
    {"bta", QVConsoleCmdBreakptTraceAccess},
    {"bx", QVConsoleCmdBreakptExpr},
    {"c", QVConsoleCmdCompare},
    {"da", QVConsoleCmdDumpATASCII},
    {"db", QVConsoleCmdDumpBytes},
    {"dbi", QVConsoleCmdDumpBytesInternal},
    {"dbx", QVConsoleCmdDumpByteExpressions},
    {"dd", QVConsoleCmdDumpDwords},
    {"df", QVConsoleCmdDumpFloats},
    {"di", QVConsoleCmdDumpINTERNAL},
    {"dw", QVConsoleCmdDumpWords},
    {"dy", QVConsoleCmdDumpBinary},
    {"e", QVConsoleCmdEnter},
    {"eb", QVConsoleCmdEnter},
    {"ew", QVConsoleCmdEnterWords},
    {"f", QVConsoleCmdFill},
    {"fbx", QVConsoleCmdFillExp},
    {"g", QVConsoleCmdGo},
    {"gcr", QVConsoleCmdGoCycleRelative},
    {"gf", QVConsoleCmdGoFrameEnd},
    {"gr", QVConsoleCmdGoReturn},
    {"gs", QVConsoleCmdGoScanline},
    {"gt", QVConsoleCmdGoTraced},
    {"gv", QVConsoleCmdGoVBI},
    {"ib", QVConsoleCmdInputByte},
    {"k", QVConsoleCmdCallStack},
    {"m", QVConsoleCmdMove},
    {"o", QVConsoleCmdStepOver},
    {"r", QVConsoleCmdRegisters},
    {"s", QVConsoleCmdSearch},
    {"sw", QVConsoleCmdSearchWord},
    {"sa", QVConsoleCmdSearchATASCII},
    {"si", QVConsoleCmdSearchINTERNAL},
    {"t", QVConsoleCmdTrace},
    {"u", QVConsoleCmdUnassemble},
    {".crc", QVConsoleCmdCRC},
    {".ctc", QVConsoleCmdCTC},
    {".echo", QVConsoleCmdEcho},
    {".error", QVConsoleCmdError},
    {".fdc", QVConsoleCmdFDC},
    {".iocb", QVConsoleCmdIOCB},
    {".map", QVConsoleCmdMap},
    {".pagesums", QVConsoleCmdPageSums},
    {".printf", QVConsoleCmdPrintf},
    {".readmem", QVConsoleCmdReadMem},
    {".riot", QVConsoleCmdRIOT},
    {".tapedata", QVConsoleCmdTapeData},
    {".sprintf", QVConsoleCmdSprintf},
    {".sum", QVConsoleCmdSum},
    {".via", QVConsoleCmdVIA},
    {".writemem", QVConsoleCmdWriteMem},
};

}  // namespace cmdtable

void QVDebuggerInitCommands() {
    QVGetDebugger()->DefineCommands(cmdtable::kCommands, std::size(cmdtable::kCommands));
    QVConsoleSetEvaluator(QVConsoleCmdEval);
}
