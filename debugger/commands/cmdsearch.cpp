/*
 * Searches the debug target's memory for a byte pattern and prints the status of emulated chips.
 * The search commands differ only in the builder they pass to the common routine, which parses the
 * range, lets the builder turn the remaining arguments into bytes, and scans. The chip commands
 * differ only in the chip id they pass on. A table of adapters, shared by those commands and the
 * registration function, decides how a chip is printed and takes precedence over the built-in
 * dumps.
 */
#include <debugger/commands/cmdsearch.h>

#include <base/exception.h>
#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/commands/cmdexpr.h>
#include <debugger/debuggercore.h>
#include <debugger/search/memorysearch.h>
#include <devices/drives/chips/fdc.h>
#include <devices/drives/chips/via6522.h>
#include <machine/simulator.h>

#include <map>

// DumpChips chooses the emulator class by these ids, so a class whose own id differed would be
// paired with the wrong chip; the build stops instead.
static_assert(QVVIA6522Emulator::kTypeID == kQVChipIID_VIA6522 && QVFDCEmulator::kTypeID == kQVChipIID_FDC);

namespace cmdsearch {

// One or more numbers of 0..max, each appended as bytes low first.
void AppendNumbers(QVDebuggerCmdParser& parser, kqfastvector<uint8>& pattern, sint32 max) {
    // The first number is required; the later ones are optional, and the first one absent ends the
    // list.
    QVDebuggerCmdExprNum first(true, true, 0, max);
    parser >> first;
    sint32 v = first.mValue;
    for (;;) {
        pattern.push_back((uint8)v);
        // The width follows max, not the value: in a word search 5 becomes 05 00, and $1234
        // becomes 34 12.
        if (max > 0xFF)
            pattern.push_back((uint8)(v >> 8));
        QVDebuggerCmdExprNum next(false, true, 0, max);
        parser >> next;
        if (!next.mbValid)
            break;
        v = next.mValue;
    }
}

void AppendText(QVDebuggerCmdParser& parser, kqfastvector<uint8>& pattern, bool internal) {
    QVDebuggerCmdQuotedString text(true);
    parser >> text;
    for (char c : text.mName)
        pattern.push_back(internal ? QVSearchATASCIIToInternal((uint8)c) : (uint8)c);
}

// Built on first use, so an adapter can be registered even during another file's static
// initialization.
std::map<uint32, QVChipDumpAdapter>& Adapters() {
    static std::map<uint32, QVChipDumpAdapter> adapters;
    return adapters;
}

void DumpChips(QVDebuggerCmdParser& parser, uint32 id) {
    QVCmdWords words(parser.GetArgumentCount(), parser.GetArguments());
    words.CheckEnd();
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    if (!sim || !sim->GetDeviceManager())
        return;
    // A registered adapter goes first, but an empty one counts as none. Using find keeps a lookup
    // from adding entries to the table.
    const auto it = Adapters().find(id);
    if (it != Adapters().end() && it->second) {
        QVConsoleCmdDumpInterface(words, *sim->GetDeviceManager(), id, it->second);
    } else if (id == kQVChipIID_VIA6522) {
        // The chips built so far dump themselves.
        QVConsoleCmdDumpInterface<QVVIA6522Emulator>(words, *sim->GetDeviceManager());
    } else if (id == kQVChipIID_FDC) {
        QVConsoleCmdDumpInterface<QVFDCEmulator>(words, *sim->GetDeviceManager());
    } else {
        QVConsoleCmdDumpInterface(words, *sim->GetDeviceManager(), id, [](void*, QVConsoleOutput&) {});
    }
}

}  // namespace cmdsearch

void QVConsoleCmdSearchCommon(QVDebuggerCmdParser& parser,
                              const kqfunction<void(QVDebuggerCmdParser&, kqfastvector<uint8>&)>& buildPattern) {
    QVDebuggerCmdExprAddr start(true);
    // The length is given the address of start, so start must be declared first, parsed first and
    // outlive it.
    QVDebuggerCmdLength length(0, true, &start);
    parser >> start >> length;

    kqfastvector<uint8> pattern;
    // The builder must consume the pattern arguments and leave the end marker to the next line.
    buildPattern(parser, pattern);
    parser >> 0;
    if (pattern.empty())
        throw KQException("Search pattern is empty.");

    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return;
    QVSearchScan(*target, start.mValue, (uint32)length.mLength, pattern, QVDebuggerCmdCheckBreak,
                 [&](uint32 address) {
                     QVConsolePrintfImpl("Match found at: %s\n", dbg.GetAddressText(address, false, false).c_str());
                 });
}

void QVConsoleCmdSearch(QVDebuggerCmdParser& parser) {
    QVConsoleCmdSearchCommon(parser, [](QVDebuggerCmdParser& p, kqfastvector<uint8>& pattern) {
        cmdsearch::AppendNumbers(p, pattern, 0xFF);
    });
}

void QVConsoleCmdSearchWord(QVDebuggerCmdParser& parser) {
    QVConsoleCmdSearchCommon(parser, [](QVDebuggerCmdParser& p, kqfastvector<uint8>& pattern) {
        cmdsearch::AppendNumbers(p, pattern, 0xFFFF);
    });
}

void QVConsoleCmdSearchATASCII(QVDebuggerCmdParser& parser) {
    QVConsoleCmdSearchCommon(parser, [](QVDebuggerCmdParser& p, kqfastvector<uint8>& pattern) {
        cmdsearch::AppendText(p, pattern, false);
    });
}

void QVConsoleCmdSearchINTERNAL(QVDebuggerCmdParser& parser) {
    QVConsoleCmdSearchCommon(parser, [](QVDebuggerCmdParser& p, kqfastvector<uint8>& pattern) {
        cmdsearch::AppendText(p, pattern, true);
    });
}

void QVConsoleCmdVIA(QVDebuggerCmdParser& parser) { cmdsearch::DumpChips(parser, kQVChipIID_VIA6522); }
void QVConsoleCmdRIOT(QVDebuggerCmdParser& parser) { cmdsearch::DumpChips(parser, kQVChipIID_RIOT6532); }
void QVConsoleCmdFDC(QVDebuggerCmdParser& parser) { cmdsearch::DumpChips(parser, kQVChipIID_FDC); }
void QVConsoleCmdCTC(QVDebuggerCmdParser& parser) { cmdsearch::DumpChips(parser, kQVChipIID_CTC); }

// A later call for the same id replaces the earlier adapter. Setting an empty one brings back the
// built-in form.
void QVDebuggerSetChipDumpAdapter(uint32 id, QVChipDumpAdapter adapter) { cmdsearch::Adapters()[id] = adapter; }
