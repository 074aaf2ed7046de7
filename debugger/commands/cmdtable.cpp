// The rows of the console command table, in table order.
#include <debugger/commands/commands.h>

#include <debugger/commands/cmdbasic.h>
#include <debugger/commands/cmdchecksum.h>
#include <debugger/commands/cmdinspect.h>
#include <debugger/commands/cmdmemory.h>
#include <debugger/commands/cmdrun.h>
#include <debugger/commands/cmdsearch.h>
#include <debugger/commands/cmdsnapshot.h>
#include <debugger/commands/cmdtext.h>
#include <debugger/commands/cmdvbxe.h>
#include <debugger/debugger.h>

#include <iterator>

namespace cmdtable {

const QVDebuggerCmdDef kCommands[] = {
    {"a", QVConsoleCmdAssemble},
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
    {"gf", QVConsoleCmdGoFrameEnd},
    {"gs", QVConsoleCmdGoScanline},
    {"gt", QVConsoleCmdGoTraced},
    {"gv", QVConsoleCmdGoVBI},
    {"ib", QVConsoleCmdInputByte},
    {"m", QVConsoleCmdMove},
    {"r", QVConsoleCmdRegisters},
    {"s", QVConsoleCmdSearch},
    {"sw", QVConsoleCmdSearchWord},
    {"sa", QVConsoleCmdSearchATASCII},
    {"si", QVConsoleCmdSearchINTERNAL},
    {"u", QVConsoleCmdUnassemble},
    {".basic", QVConsoleCmdBasic},
    {".basic_dumpline", QVConsoleCmdBasicDumpLine},
    {".basic_dumpstack", QVConsoleCmdBasicDumpStack},
    {".basic_rebuildvnt", QVConsoleCmdBasicRebuildVnt},
    {".basic_rebuildvvt", QVConsoleCmdBasicRebuildVvt},
    {".basic_save", QVConsoleCmdBasicSave},
    {".basic_vars", QVConsoleCmdBasicVars},
    {".crc", QVConsoleCmdCRC},
    {".ctc", QVConsoleCmdCTC},
    {".dumpsnap", QVConsoleCmdDumpSnap},
    {".echo", QVConsoleCmdEcho},
    {".error", QVConsoleCmdError},
    {".fdc", QVConsoleCmdFDC},
    {".pagesums", QVConsoleCmdPageSums},
    {".printf", QVConsoleCmdPrintf},
    {".readmem", QVConsoleCmdReadMem},
    {".riot", QVConsoleCmdRIOT},
    {".sprintf", QVConsoleCmdSprintf},
    {".sum", QVConsoleCmdSum},
    {".via", QVConsoleCmdVIA},
    {".vbxe", QVConsoleCmdDumpVBXEState},
    {".vbxe_xdl", QVConsoleCmdDumpVBXEXDL},
    {".vbxe_xdlhistory", QVConsoleCmdDumpVBXEXDLHistory},
    {".vbxe_bl", QVConsoleCmdDumpVBXEBL},
    {".vbxe_traceblits", QVConsoleCmdVBXETraceBlits},
    {".vbxe_pal", QVConsoleCmdVBXEPal},
    {".writemem", QVConsoleCmdWriteMem},
};

}  // namespace cmdtable

void QVDebuggerInitCommands() {
    QVGetDebugger()->DefineCommands(cmdtable::kCommands, std::size(cmdtable::kCommands));
    QVConsoleSetEvaluator(QVConsoleCmdEval);
}
