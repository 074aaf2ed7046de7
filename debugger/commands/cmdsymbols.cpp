// Watches, the user's own symbols, the module list, the nearest symbol and symbol files.
#include <debugger/commands/cmdsymbols.h>

#include <base/exception.h>
#include <base/text.h>
#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/debuggercore.h>
#include <debugger/expression.h>
#include <debugger/symfile.h>

#include <climits>
#include <cstdlib>
#include <strings.h>

namespace cmdsymbols {

KQStringA PathText(const KQStringW& path) { return KQTextWToU8(KQStringSpanW(path.c_str(), path.size())); }

void AddWatch(QVDebuggerCmdParser& parser, int length) {
    QVDebuggerCmdAddress address(true, true);
    parser >> address >> 0;
    const sint32 slot = QVGetDebuggerObject().AddWatch(address.mAddress, length);
    if (slot < 0)
        QVConsoleWrite("No free watch slots available.\n");
    else
        QVConsolePrintfImpl("Watch entry %d set.\n", (int)slot);
}

}  // namespace cmdsymbols

// ---- watches --------------------------------------------------------------------------------

void QVConsoleCmdWatchByte(QVDebuggerCmdParser& parser) { cmdsymbols::AddWatch(parser, 1); }

void QVConsoleCmdWatchWord(QVDebuggerCmdParser& parser) { cmdsymbols::AddWatch(parser, 2); }

void QVConsoleCmdWatchExpr(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch x8("x8");
    QVDebuggerCmdSwitch x16("x16");
    QVDebuggerCmdSwitch x32("x32");
    QVDebuggerCmdExpr expr(false);
    parser >> x8 >> x16 >> x32 >> expr >> 0;
    if (!expr.mpExpr)
        return;

    const QVDebuggerWatchMode mode = x32.mbPresent   ? QVDebuggerWatchMode::ExprDword
                                     : x16.mbPresent ? QVDebuggerWatchMode::ExprWord
                                     : x8.mbPresent  ? QVDebuggerWatchMode::ExprByte
                                                     : QVDebuggerWatchMode::Expr;
    const sint32 slot = QVGetDebuggerObject().AddWatchExpr(expr.mpExpr.get(), mode);
    if (slot < 0) {
        QVConsoleWrite("No free watch slots available.\n");
        return;
    }
    expr.mpExpr.release();
    QVConsolePrintfImpl("Watch entry %d set.\n", (int)slot);
}

void QVConsoleCmdWatchClear(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprNum index(false, false, 0, INT_MAX, 0, true);
    parser >> index >> 0;
    if (!index.mbValid)
        return;

    QVDebugger& dbg = QVGetDebuggerObject();
    if (index.mbStar) {
        dbg.ClearAllWatches();
        QVConsoleWrite("All watch entries cleared.\n");
    } else if (dbg.ClearWatch(index.mValue)) {
        QVConsolePrintfImpl("Watch entry %d cleared.\n", (int)index.mValue);
    } else {
        QVConsolePrintfImpl("Invalid watch index: %d\n", (int)index.mValue);
    }
}

void QVConsoleCmdWatchList(QVDebuggerCmdParser&) {
    QVDebugger& dbg = QVGetDebuggerObject();
    QVConsoleWrite("#  Len Address\n");
    for (int i = 0; i < QVDebugger::kWatchCount; ++i) {
        QVDebuggerWatchInfo info;
        if (!dbg.GetWatchInfo(i, info))
            continue;
        if (info.mpExpr) {
            KQStringA text;
            info.mpExpr->ToString(text);
            QVConsolePrintfImpl("%d  %s\n", i, text.c_str());
        } else {
            QVConsolePrintfImpl("%d  %2d  %s\n", i, info.mMode == QVDebuggerWatchMode::Word ? 2 : 1,
                                dbg.GetAddressText(info.mAddress, false, true).c_str());
        }
    }
}

// ---- the user's own symbols -----------------------------------------------------------------

void QVConsoleCmdSymbolAdd(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch read("r");
    QVDebuggerCmdSwitch write("w");
    QVDebuggerCmdName name(true);
    QVDebuggerCmdAddress address(true, true);
    parser >> read >> write >> name >> address;
    // The length may name its end ("L>"), which needs the address as an expression record.
    QVDebuggerCmdExprAddr start(true);
    start.mbValid = true;
    start.mValue = address.mAddress;
    QVDebuggerCmdLength length(1, false, &start);
    parser >> length >> 0;

    const uint32 flags = read.mbPresent ? kQVSymbolRead | kQVSymbolExecute
                         : write.mbPresent ? kQVSymbolWrite
                                           : kQVSymbolAny;
    KQStringA upper = name.mName;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    }
    QVGetDebuggerObject().AddCustomSymbol(address.mAddress, (uint32)length.mLength, upper.c_str(), flags, 0);
}

void QVConsoleCmdSymbolClear(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVGetDebuggerObject().UnloadSymbols(kQVDebuggerModule_Manual);
    QVConsoleWrite("Custom symbols cleared.\n");
}

void QVConsoleCmdSymbolRemove(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdAddress address(true, true);
    parser >> address >> 0;
    QVGetDebuggerObject().RemoveCustomSymbol(address.mAddress);
}

void QVConsoleCmdSymbolRead(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdPath path(true, false);
    parser >> path >> 0;
    QVGetDebuggerObject().LoadCustomSymbols(path.mPath.c_str());
}

void QVConsoleCmdSymbolWrite(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdPath path(true, true);
    parser >> path >> 0;
    // The file is replaced whole: a failed write leaves the old one in place.
    QVGetDebuggerObject().SaveCustomSymbols(path.mPath.c_str());
}

// ---- modules --------------------------------------------------------------------------------

void QVConsoleCmdListModules(QVDebuggerCmdParser&) { QVGetDebuggerObject().ListModules(); }

void QVConsoleCmdListNearestSymbol(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdAddress address(true, true);
    parser >> address >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    const uint32 a = address.mAddress;
    QVDebuggerSymbol symbol{};
    if (!dbg.LookupSymbol(a, kQVSymbolAny, symbol)) {
        QVConsolePrintfImpl("No symbol found for address: %s\n", dbg.GetAddressText(a, false, false).c_str());
        return;
    }

    const KQStringA text = dbg.GetAddressText(a, false, false);
    const int distance = (int)(a - symbol.mSymbol.mOffset);
    uint32 moduleId = 0;
    QVSourceLineInfo line{};
    QVDebuggerSourceFileInfo file;
    if (dbg.LookupLine(a, false, moduleId, line) && dbg.GetSourceFilePath(moduleId, line.mFileId, file)) {
        QVConsolePrintfImpl("%s = %s + %d [%s:%d]\n", text.c_str(), symbol.mSymbol.mpName, distance,
                            cmdsymbols::PathText(file.mSourcePath).c_str(), (int)line.mLine);
    } else {
        QVConsolePrintfImpl("%s = %s + %d\n", text.c_str(), symbol.mSymbol.mpName, distance);
    }
}

void QVConsoleCmdLoadSymbols(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdPath path(false, false);
    parser >> path >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    if (!path.mbValid) {
        dbg.LoadAllDeferredSymbols();
        return;
    }
    if (dbg.LoadSymbols(path.mPath.c_str(), true, nullptr, true))
        QVConsolePrintfImpl("Loaded symbol file %s.\n", cmdsymbols::PathText(path.mPath).c_str());
}

void QVConsoleCmdUnloadSymbols(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdName name(true);
    parser >> name >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    // By short name, then by the name a module shows ("Kernel" of .loadksym has no short one).
    uint32 id = dbg.GetCustomModuleIdByShortName(name.mName.c_str());
    if (!id) {
        kqfastvector<uint32> ids;
        dbg.GetModuleIds(ids);
        for (uint32 candidate : ids) {
            const QVDebuggerModule* m = dbg.GetModuleById(candidate);
            if (m && !strcasecmp(m->mName.c_str(), name.mName.c_str())) {
                id = candidate;
                break;
            }
        }
    }
    if (!id) {
        const char* s = name.mName.c_str();
        char* end = nullptr;
        const unsigned long n = strtoul(s, &end, 0);
        if (end == s || *end || !n || n > 0xFFFFFFFFul)
            throw KQException("Invalid module ID / name: %s\n", s);
        id = (uint32)n;
    }
    dbg.UnloadSymbols(id);
}

void QVConsoleCmdLoadKernelSymbols(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdPath path(false, false);
    parser >> path >> 0;
    if (!path.mbValid) {
        QVConsoleWrite("Syntax: .loadksym <filename>\n");
        return;
    }

    IQVSymbolStore* raw = nullptr;
    try {
        QVLoadSymbols(path.mPath.c_str(), &raw);
    } catch (const KQException& e) {
        throw KQException("Unable to load symbols from %s: %s", cmdsymbols::PathText(path.mPath).c_str(), e.c_str());
    }
    kqrefptr<IQVSymbolStore> store(raw);
    raw->Release();

    QVDebugger& dbg = QVGetDebuggerObject();
    dbg.AddModule(0, 0xD800, 0x2800, store.get(), "Kernel", nullptr);
    dbg.NotifyEvent(kQVDebugEvent_SymbolsChanged);
    QVConsolePrintfImpl("Kernel symbols loaded: %s\n", cmdsymbols::PathText(path.mPath).c_str());
}
