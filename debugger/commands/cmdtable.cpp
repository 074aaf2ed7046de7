// The rows of the console command table, in table order.
#include <debugger/commands/commands.h>

#include <debugger/commands/cmdconsole.h>
#include <debugger/commands/cmdinspect.h>
#include <debugger/commands/cmdrun.h>
#include <debugger/commands/cmdsearch.h>
#include <debugger/commands/cmdstatictrace.h>
#include <debugger/commands/cmdsymbols.h>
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
    {"g", QVConsoleCmdGo},
    {"gf", QVConsoleCmdGoFrameEnd},
    {"gs", QVConsoleCmdGoScanline},
    {"gt", QVConsoleCmdGoTraced},
    {"gv", QVConsoleCmdGoVBI},
    {"lm", QVConsoleCmdListModules},
    {"ln", QVConsoleCmdListNearestSymbol},
    {"r", QVConsoleCmdRegisters},
    {"s", QVConsoleCmdSearch},
    {"sw", QVConsoleCmdSearchWord},
    {"sa", QVConsoleCmdSearchATASCII},
    {"si", QVConsoleCmdSearchINTERNAL},
    {"st", QVConsoleCmdStaticTrace},
    {"stp", QVConsoleCmdStaticTracePBI},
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
    {".ctc", QVConsoleCmdCTC},
    {".echo", QVConsoleCmdEcho},
    {".error", QVConsoleCmdError},
    {".fdc", QVConsoleCmdFDC},
    {".loadksym", QVConsoleCmdLoadKernelSymbols},
    {".loadobj", QVConsoleCmdLoadObject},
    {".loadsym", QVConsoleCmdLoadSymbols},
    {".onexeload", QVConsoleCmdOnExeLoad},
    {".onexerun", QVConsoleCmdOnExeRun},
    {".onexelist", QVConsoleCmdOnExeList},
    {".onexeclear", QVConsoleCmdOnExeClear},
    {".printf", QVConsoleCmdPrintf},
    {".reload", QVConsoleCmdReloadSymbols},
    {".riot", QVConsoleCmdRIOT},
    {".sourcemode", QVConsoleCmdSourceMode},
    {".sdx_loadsyms", QVConsoleCmdSDXLoadSymbols},
    {".sprintf", QVConsoleCmdSprintf},
    {".unloadsym", QVConsoleCmdUnloadSymbols},
    {".via", QVConsoleCmdVIA},
};

}  // namespace cmdtable

void QVDebuggerInitCommands() {
    QVGetDebugger()->DefineCommands(cmdtable::kCommands, std::size(cmdtable::kCommands));
    QVConsoleSetEvaluator(QVConsoleCmdEval);
}
