// SpartaDOS X's symbol table, the symbol search, reloading symbol files and executable images
// copied into memory.
#include <debugger/commands/cmdsymbols.h>

#include <base/exception.h>
#include <base/path.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/vfs.h>
#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/debuggercore.h>
#include <machine/simulator.h>

#include <cstring>
#include <set>
#include <strings.h>

namespace cmdobjects {

// Up to n bytes, fewer only at the end of the file.
sint32 ReadUpTo(IKQStream& stream, uint8* dst, sint32 n) {
    sint32 got = 0;
    while (got < n) {
        const sint32 r = stream.ReadData(dst + got, n - got);
        if (r <= 0)
            break;
        got += r;
    }
    return got;
}

// The next header word; false at the end of the file, with the warning when it ends inside one.
bool ReadHeaderWord(IKQStream& stream, uint32& word) {
    uint8 b[2];
    const sint32 n = ReadUpTo(stream, b, 2);
    if (n < 2) {
        if (n == 1)
            QVConsoleWrite("WARNING: Stopping at truncated header.\n");
        return false;
    }
    word = b[0] + 256u * b[1];
    return true;
}

}  // namespace cmdobjects

void QVConsoleCmdSDXLoadSymbols(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprAddr pointer(false);
    parser >> pointer >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    QVSimulator* sim = dbg.GetSimulator();
    if (!sim)
        return;

    // The chain's pointer sits $127 bytes into the DOS's vector table unless it is given.
    const uint16 at = pointer.mbValid ? (uint16)pointer.mValue : (uint16)(sim->DebugReadWord(0x000A) + 0x127);
    uint32 entry = sim->DebugReadWord(at);

    if (const uint32 old = dbg.GetCustomModuleIdByShortName("sdx"))
        dbg.UnloadSymbols(old);
    const uint32 moduleId = dbg.AddCustomModule(0, "SpartaDOS X Symbol Table", "sdx");

    // Emulated memory may hold any chain: every entry is read once at most.
    std::set<uint32> visited;
    unsigned count = 0;
    while (entry >= 0x0200 && entry <= 0xFFEC && visited.insert(entry).second) {
        char name[9] = {};
        bool printable = true;
        bool blank = true;
        for (uint32 i = 0; i < 8; ++i) {
            const uint8 c = sim->DebugReadByte((uint16)(entry + 2 + i));
            if (c < 0x20 || c > 0x7E)
                printable = false;
            if (c != ' ')
                blank = false;
            name[i] = (char)c;
        }
        if (!printable || blank)
            break;
        for (int i = 7; i >= 0 && name[i] == ' '; --i)
            name[i] = 0;

        dbg.AddCustomSymbol(sim->DebugReadWord((uint16)(entry + 11)), 1, name, kQVSymbolAny, moduleId);
        ++count;
        entry = sim->DebugReadWord((uint16)entry);
    }

    QVConsolePrintfImpl("%u symbols added.\n", count);
}

void QVConsoleCmdSymbolSearch(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdString pattern(true);
    parser >> pattern >> 0;

    KQStringA modulePattern;
    KQStringA symbolPattern = pattern.mName;
    const char* bang = strchr(pattern.mName.c_str(), '!');
    const bool hasModulePattern = bang != nullptr;
    if (bang) {
        modulePattern.assign(pattern.mName.c_str(), (size_t)(bang - pattern.mName.c_str()));
        symbolPattern = bang + 1;
    }

    QVDebugger& dbg = QVGetDebuggerObject();
    kqfastvector<uint32> ids;
    dbg.GetModuleIds(ids);
    for (uint32 id : ids) {
        const QVDebuggerModule* m = dbg.GetModuleById(id);
        if ((m ? m->mTargetId : 0) != dbg.GetTargetIndex() || !m || !m->mpStore || m->mShortName.empty())
            continue;
        if (hasModulePattern && !KQFileWildMatch(modulePattern.c_str(), m->mShortName.c_str()))
            continue;

        // Copies: the listing below may sort the store, and the module keeps its own reference.
        const KQStringA moduleName = m->mShortName;
        kqrefptr<IQVSymbolStore> store = m->mpStore;
        const uint32 base = m->mBase;
        for (uint32 i = 0, n = store->GetSymbolCount(); i < n; ++i) {
            QVSymbolInfo info{};
            store->GetSymbol(i, info);
            if (!info.mpName || !KQFileWildMatch(symbolPattern.c_str(), info.mpName))
                continue;
            QVConsolePrintfImpl("%-10s  %s!%s\n", dbg.GetAddressText(base + info.mOffset, true, false).c_str(),
                                moduleName.c_str(), info.mpName);
        }
    }
}

void QVConsoleCmdReloadSymbols(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVGetDebuggerObject().ReloadModules();
}

void QVConsoleCmdLoadObject(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdPath path(true, false);
    parser >> path >> 0;

    QVVFSFileView* raw = nullptr;
    QVVFSOpenFileView(path.mPath.c_str(), false, &raw);
    kqrefptr<QVVFSFileView> view(raw);
    raw->Release();
    QVConsolePrintfImpl("Loading %s:\n", KQTextWToU8(KQStringSpanW(path.mPath.c_str(), path.mPath.size())).c_str());

    KQBufferedStream stream(&view->GetStream(), 4096);
    QVDebugger& dbg = QVGetDebuggerObject();
    for (;;) {
        uint32 start = 0;
        do {
            if (!cmdobjects::ReadHeaderWord(stream, start))
                return;
        } while (start == 0xFFFF);
        uint32 end = 0;
        if (!cmdobjects::ReadHeaderWord(stream, end))
            return;
        if (end < start) {
            QVConsolePrintfImpl("WARNING: Stopping at invalid header: $%04X > $%04X\n", start, end);
            return;
        }

        const uint32 pos = (uint32)stream.Pos();
        const uint32 len = end - start + 1;
        // The run and init vectors would start the program; their segments are left out.
        if (start >= 0x02E0 && end <= 0x02E3) {
            QVConsolePrintfImpl("Skipping: %04X-%04X to %04X-%04X\n", pos, pos + end - start, start, end);
            stream.Skip(len);
            continue;
        }

        QVConsolePrintfImpl("Reading %04X-%04X to %04X-%04X\n", pos, pos + end - start, start, end);
        uint8 chunk[1024];
        for (uint32 done = 0; done < len;) {
            const uint32 n = len - done < sizeof chunk ? len - done : (uint32)sizeof chunk;
            // A segment ending early is the file layer's error; what came before stays written.
            stream.Read(chunk, (sint32)n);
            dbg.WriteMemoryCPU((uint16)(start + done), chunk, n);
            done += n;
        }
    }
}
