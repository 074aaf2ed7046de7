// The rows of the console command table, in table order.
#include <debugger/commands/commands.h>

#include <debugger/commands/cmdbreakpoints.h>
#include <debugger/commands/cmdinspect.h>
#include <debugger/commands/cmdrun.h>
#include <debugger/commands/cmdsearch.h>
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
    {"g", QVConsoleCmdGo},
    {"gcr", QVConsoleCmdGoCycleRelative},
    {"gf", QVConsoleCmdGoFrameEnd},
    {"gr", QVConsoleCmdGoReturn},
    {"gs", QVConsoleCmdGoScanline},
    {"gt", QVConsoleCmdGoTraced},
    {"gv", QVConsoleCmdGoVBI},
    {"k", QVConsoleCmdCallStack},
    {"o", QVConsoleCmdStepOver},
    {"r", QVConsoleCmdRegisters},
    {"s", QVConsoleCmdSearch},
    {"sw", QVConsoleCmdSearchWord},
    {"sa", QVConsoleCmdSearchATASCII},
    {"si", QVConsoleCmdSearchINTERNAL},
    {"t", QVConsoleCmdTrace},
    {"u", QVConsoleCmdUnassemble},
    {".ctc", QVConsoleCmdCTC},
    {".echo", QVConsoleCmdEcho},
    {".error", QVConsoleCmdError},
    {".fdc", QVConsoleCmdFDC},
    {".printf", QVConsoleCmdPrintf},
    {".riot", QVConsoleCmdRIOT},
    {".sprintf", QVConsoleCmdSprintf},
    {".via", QVConsoleCmdVIA},
};

}  // namespace cmdtable

void QVDebuggerInitCommands() {
    QVGetDebugger()->DefineCommands(cmdtable::kCommands, std::size(cmdtable::kCommands));
    QVConsoleSetEvaluator(QVConsoleCmdEval);
}
