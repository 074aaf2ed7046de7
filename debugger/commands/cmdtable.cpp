// The rows of the console command table, in table order.
#include <debugger/commands/commands.h>

#include <debugger/commands/cmdbreakpoints.h>
#include <debugger/commands/cmdchecksum.h>
#include <debugger/commands/cmdcio.h>
#include <debugger/commands/cmdconsole.h>
#include <debugger/commands/cmdhelp.h>
#include <debugger/commands/cmdinspect.h>
#include <debugger/commands/cmdmemory.h>
#include <debugger/commands/cmdrun.h>
#include <debugger/commands/cmdsearch.h>
#include <debugger/commands/cmdstatictrace.h>
#include <debugger/commands/cmdsymbols.h>
#include <debugger/commands/cmdtape.h>
#include <debugger/commands/cmdtext.h>
#include <debugger/debugger.h>

#include <iterator>

namespace cmdtable {

const QVDebuggerCmdDef kCommands[] = {
    {"a", QVConsoleCmdAssemble},
    {"a8", QVConsoleCmdAliasA8},
    {"ac", QVConsoleCmdAliasClearAll},
    {"al", QVConsoleCmdAliasList},
    {"ap", QVConsoleCmdAliasPattern},
    {"as", QVConsoleCmdAliasSet},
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
    {"lm", QVConsoleCmdListModules},
    {"ln", QVConsoleCmdListNearestSymbol},
    {"m", QVConsoleCmdMove},
    {"o", QVConsoleCmdStepOver},
    {"r", QVConsoleCmdRegisters},
    {"s", QVConsoleCmdSearch},
    {"sw", QVConsoleCmdSearchWord},
    {"sa", QVConsoleCmdSearchATASCII},
    {"si", QVConsoleCmdSearchINTERNAL},
    {"st", QVConsoleCmdStaticTrace},
    {"stp", QVConsoleCmdStaticTracePBI},
    {"t", QVConsoleCmdTrace},
    {"u", QVConsoleCmdUnassemble},
    {"wb", QVConsoleCmdWatchByte},
    {"wc", QVConsoleCmdWatchClear},
    {"wl", QVConsoleCmdWatchList},
    {"ww", QVConsoleCmdWatchWord},
    {"wx", QVConsoleCmdWatchExpr},
    {"x", QVConsoleCmdSymbolSearch},
    {"ya", QVConsoleCmdSymbolAdd},
    {"yc", QVConsoleCmdSymbolClear},
    {"yd", QVConsoleCmdSymbolRemove},
    {"yr", QVConsoleCmdSymbolRead},
    {"yw", QVConsoleCmdSymbolWrite},
    {".base", QVConsoleCmdBase},
    {".batch", QVConsoleCmdBatch},
    {".crc", QVConsoleCmdCRC},
    {".ctc", QVConsoleCmdCTC},
    {".echo", QVConsoleCmdEcho},
    {".error", QVConsoleCmdError},
    {".fdc", QVConsoleCmdFDC},
    {".help", QVConsoleCmdHelp},
    {".iocb", QVConsoleCmdIOCB},
    {".loadksym", QVConsoleCmdLoadKernelSymbols},
    {".loadobj", QVConsoleCmdLoadObject},
    {".loadsym", QVConsoleCmdLoadSymbols},
    {".map", QVConsoleCmdMap},
    {".onexeload", QVConsoleCmdOnExeLoad},
    {".onexerun", QVConsoleCmdOnExeRun},
    {".onexelist", QVConsoleCmdOnExeList},
    {".onexeclear", QVConsoleCmdOnExeClear},
    {".pagesums", QVConsoleCmdPageSums},
    {".printf", QVConsoleCmdPrintf},
    {".readmem", QVConsoleCmdReadMem},
    {".reload", QVConsoleCmdReloadSymbols},
    {".riot", QVConsoleCmdRIOT},
    {".sourcemode", QVConsoleCmdSourceMode},
    {".tapedata", QVConsoleCmdTapeData},
    {".sdx_loadsyms", QVConsoleCmdSDXLoadSymbols},
    {".sprintf", QVConsoleCmdSprintf},
    {".sum", QVConsoleCmdSum},
    {".unloadsym", QVConsoleCmdUnloadSymbols},
    {".via", QVConsoleCmdVIA},
    {".writemem", QVConsoleCmdWriteMem},
};

}  // namespace cmdtable

void QVDebuggerInitCommands() {
    QVGetDebugger()->DefineCommands(cmdtable::kCommands, std::size(cmdtable::kCommands));
    QVConsoleSetEvaluator(QVConsoleCmdEval);
}
