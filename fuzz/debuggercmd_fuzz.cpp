// Console command arguments, formatted output and "?" are typed or scripted: every byte is
// untrusted. The input's first byte picks the number base of expressions; the rest is lines.
// Each line is split into words and run through a command table of the fuzzer's own: one
// command pulls every kind of argument record out of its words in an order the line's first
// byte picks, ".printf" and ".sprintf" format the words (the text must stay within the bound
// its format allows, without a NUL), ".echo" joins them, and "?" evaluates the rest. The
// debugger has no machine: memory reads come from a fake, symbols from a small fake table.
#include <base/exception.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/commands/cmdexpr.h>
#include <debugger/commands/cmdtext.h>
#include <debugger/debuggercore.h>
#include <debugger/symbollookup.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint8 FakeMemory(uint32 a) { return (uint8)(a * 0x9E + (a >> 11)); }

class FakeSymbols final : public IQVDebuggerSymbolLookup {
public:
    bool LookupSymbol(uint32 address, uint32, QVSymbol& symbol) override {
        if (address < 0x2000)
            return false;
        symbol = {};
        symbol.mpName = address < 0x3000 ? "start" : "table";
        symbol.mOffset = address < 0x3000 ? 0x2000 : 0x3000;
        return true;
    }
    uint32 ResolveSymbol(const char* text, bool, bool, bool) override {
        if (!strcmp(text, "start"))
            return 0x2000;
        return !strcmp(text, "table") ? 0x3000 : 0xFFFFFFFF;
    }
};

FakeSymbols g_symbols;
uint8 g_order = 0;

// Every record kind, the order picked by the bits of g_order.
void CmdArgs(QVDebuggerCmdParser& p) {
    QVDebuggerCmdSwitch sw("q");
    QVDebuggerCmdSwitchStrArg str("m");
    QVDebuggerCmdSwitchNumArg num("n", -100, 100);
    QVDebuggerCmdSwitchExprNumArg exnum("e", 0, 255);
    p >> sw >> str >> num >> exnum;

    QVDebuggerCmdExprAddr start(false, true);
    QVDebuggerCmdLength len(0, false, &start);
    QVDebuggerCmdAddress addr(g_order & 1, false, true);
    QVDebuggerCmdBool b(false);
    QVDebuggerCmdNumber n(false, -1000, 1000);
    QVDebuggerCmdName name(false);
    QVDebuggerCmdString s(false);
    QVDebuggerCmdQuotedString q(false);
    QVDebuggerCmdExpr e(false);
    QVDebuggerCmdExprNum en(false, g_order & 2, -5, 0x7FFFFFFF, 0, g_order & 4);
    QVDebuggerCmdPath path(false, g_order & 8);
    if (g_order & 16)
        p >> q >> start >> len >> addr >> en >> e;
    else
        p >> start >> len >> q >> en >> addr >> e;
    if (g_order & 32)
        p >> b >> n >> name >> s;
    else
        p >> s >> name >> n >> b;
    p >> path;
    KQStringA rest;
    QVDebuggerSerializeArgv(rest, p);
    p >> 0;
}

void CmdFormat(QVDebuggerCmdParser& p) {
    const char* format = p.GetArgumentCount() ? p.GetArguments()[0] : "";
    const size_t bound = (strlen(format) + 1) * 300;
    const KQStringA out = QVConsoleCmdPrintfCore(p);
    if (out.size() > bound || memchr(out.c_str(), 0, out.size()))
        abort();
}

const QVDebuggerCmdDef kCommands[] = {
    {"args", CmdArgs},
    {"fmt", CmdFormat},
    {".printf", QVConsoleCmdPrintf},
    {".sprintf", QVConsoleCmdSprintf},
    {".echo", QVConsoleCmdEcho},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;

    static bool setup = false;
    QVDebugger& d = QVGetDebuggerObject();
    if (!setup) {
        d.DefineCommands(kCommands, sizeof kCommands / sizeof kCommands[0]);
        QVConsoleSetEvaluator(QVConsoleCmdEval);
        QVDebuggerCmdSetGlobalReader(FakeMemory);
        setup = true;
    }
    QVSetDebuggerSymbolLookup(data[0] & 0x80 ? &g_symbols : nullptr);
    d.SetExprOpts({(data[0] & 1) != 0, (data[0] & 2) != 0});

    const std::string rest((const char*)data + 1, size - 1);
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('\n', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string line(rest.substr(start, end - start).c_str());  // up to the first NUL
        g_order = line.empty() ? 0 : (uint8)line.back();
        try {
            QVConsoleExecuteCommand(line.c_str(), false);
        } catch (const KQException&) {
        }
        start = end + 1;
    }
    d.SetTempString("");
    return 0;
}
