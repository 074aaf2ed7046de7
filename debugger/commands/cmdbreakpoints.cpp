// Breakpoints and trace points from the console. The handlers parse, create and report; the
// debugger's user breakpoint table evaluates conditions and runs the commands at a hit.
#include <debugger/commands/cmdbreakpoints.h>

#include <base/exception.h>
#include <base/vector.h>
#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <debugger/breakpointmanager.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/debuggercore.h>
#include <debugger/expression.h>
#include <debugger/symbollookup.h>
#include <machine/simeventmanager.h>
#include <machine/simulator.h>
#include <sio/disk.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace cmdbreakpoints {

// The switches every set command shares; each command extracts the ones it accepts.
struct SetSwitches {
    // A command that does not extract a switch leaves it absent, so the shared code can test all
    // of them: ba, for example, does not take -h, and its breakpoints therefore raise the change
    // event.
    QVDebuggerCmdSwitchStrArg mGroup{"g"};
    QVDebuggerCmdSwitch mClearOnReset{"k"};
    QVDebuggerCmdSwitch mContinue{"n"};
    QVDebuggerCmdSwitch mOneShot{"o"};
    QVDebuggerCmdSwitch mQuiet{"q"};
    QVDebuggerCmdSwitch mHidden{"h"};
};

// Null stands for no command given, while a quoted empty command still yields a pointer to an
// empty string. The pointer belongs to the argument object, which must outlive the call that uses
// it.
const char* CommandOrNull(const QVDebuggerCmdQuotedString& command) {
    return command.mbValid ? command.mName.c_str() : nullptr;
}

// Without a simulator there is no event manager to tell, so the event is skipped and the
// breakpoint change itself still stands.
void NotifyBreakpointsChanged(QVDebugger& dbg) {
    if (QVSimulator* sim = dbg.GetSimulator())
        sim->GetEventManager()->NotifyEvent(kQVSimEvent_BreakpointsChanged);
}

// The flags after a breakpoint is entered into its group; a hidden one raises no event.
void FinishSet(QVDebugger& dbg, uint32 slot, const SetSwitches& sw) {
    // The slot must already be registered. The event comes after the other flags, so whoever
    // handles it finds the reset and one-shot settings in place.
    if (sw.mClearOnReset.mbPresent)
        dbg.SetBreakpointClearOnReset(slot, true);
    if (sw.mOneShot.mbPresent)
        dbg.SetBreakpointOneShot(slot, true);
    if (sw.mHidden.mbPresent)
        dbg.SetBreakpointHidden(slot, true);
    else
        NotifyBreakpointsChanged(dbg);
}

// Target 0 passes without being asked about support; any other target must report it. Both bp and
// bt call this before they create anything, so a refusal leaves no half-made breakpoint.
void CheckPCBreakpointSupport(const QVDebugger& dbg) {
    if (dbg.GetTargetIndex() != 0 && !dbg.ArePCBreakpointsSupported())
        throw KQException("PC breakpoints are not supported on the current target.");
}

// The manager's record of a user breakpoint; false for a deferred one or a missing entry.
bool GetManagerInfo(const QVDebugger& dbg, uint32 slot, QVBreakpointInfo& info) {
    // The record is reset before the first early return. Callers that ignore the result, such as
    // bx and the listing, then see no break flags and a length of 0 instead of stale data.
    info = QVBreakpointInfo{};
    const sint32 index = dbg.LookupUserBreakpoint(slot);
    // Only a positive index refers to a manager entry, which also makes the cast to unsigned below
    // lossless.
    if (index <= 0 || !dbg.GetBreakpointManager())
        return false;
    return dbg.GetBreakpointManager()->GetInfo((uint32)index, info);
}

// A source location is a backquote, a file name (which may hold colons), a colon, a line number
// and an optional closing backquote. False, with file and line untouched, for a text without the
// leading backquote; throws "Invalid source location: %s" for one without a line above 0.
bool ParseBreakpointSourceLocation(const char* text, KQStringA& file, uint32& line) {
    // An empty text also ends here, as its first character is the terminator, and the caller goes
    // on to treat it as an address expression.
    if (text[0] != '`')
        return false;
    const char* s = text + 1;
    const char* colon = nullptr;
    for (; *s && *s != '`'; ++s) {
        if (*s == ':')
            colon = s;
    }
    uint64 value = 0;
    const char* digits = colon ? colon + 1 : nullptr;
    if (digits) {
        for (const char* d = digits; *d >= '0' && *d <= '9'; ++d) {
            // The limit is tested after each digit, so the 64-bit value cannot overflow however
            // long the number is. 4294967295 is accepted and 4294967296 throws.
            value = value * 10 + (uint64)(*d - '0');
            if (value > 0xFFFFFFFF)
                throw KQException("Invalid source location: %s", text);
        }
    }
    // Zero covers three cases: no colon, no digit after the colon, and a line number of 0. Passing
    // this test therefore also proves that colon is not null, which the length computed below
    // depends on.
    if (!value)
        throw KQException("Invalid source location: %s", text);
    // The outputs are written only after every check has passed. For `main.s:120` the colon lies 6
    // characters after the opening backquote, so the name is main.s.
    file.assign(text + 1, (size_t)(colon - (text + 1)));
    line = (uint32)value;
    return true;
}

// The console line a trace point runs, made from every word left in the parser (all are taken):
// ".printf" over the words, or, with "--" among them, ".sprintf" over the words before it and a
// hidden one-shot trace point at the return address printing that text with the words after it.
// A first word "@ts" is replaced by the temporary string as it is now.
void MakeTracepointCommand(KQStringA& command, QVDebuggerCmdParser& parser) {
    kqvector<KQStringA> words;
    while (const char* word = parser.GetNextArgument())
        words.push_back(KQStringA(word));
    // This also guarantees that words[0] exists for the temporary string test further down.
    if (words.empty())
        throw KQException("Trace format argument required.");

    // The word count means that no separator was found. It doubles as the mark for spotting a
    // second one, since a real position is always smaller than the count.
    size_t split = words.size();
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] != "--")
            continue;
        if (split != words.size())
            throw KQException("'--' can only be used once in the argument list.");
        split = i;
    }

    // The format frozen as the temporary string holds it now.
    if (words[0] == "@ts") {
        // The text is copied because the command runs later, at the hit, when another .sprintf may
        // have changed the temporary string. This is what lets the nested bt built below keep the
        // text formatted at entry until the routine returns.
        words[0] = "\"";
        words[0] += QVGetDebugger()->GetTempString();
        words[0] += "\"";
    }

    // Each word is serialized separately, so that it comes back as one argument when the finished
    // line is parsed again at the hit.
    const auto append = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const char* word = words[i].c_str();
            command += ' ';
            QVDebuggerSerializeArgv(command, 1, &word);
        }
    };

    if (split == words.size()) {
        command = "`.printf";
        append(0, words.size());
    } else {
        // Leaving aside quoting, the words "fmt a -- b" have split = 2 and become "`.sprintf fmt a
        // ; `bt -o -k -q -h -g deferred @ra @ts b". Here a is evaluated at the first hit and b at
        // the return.
        command = "`.sprintf";
        append(0, split);
        // The nested trace point is created anew at each hit, hence its switches: -o removes it
        // after use, -k drops it on a reset, -q suppresses the "set" message and -h the change
        // event. The word "deferred" is just the name of its group and has nothing to do with
        // source breakpoints awaiting an address.
        command += " ; `bt -o -k -q -h -g deferred @ra @ts";
        append(split + 1, words.size());
    }
}

// A PC breakpoint or trace point at a source location or an address expression.
void SetPCBreakpoint(const char* location, const char* command, bool continueExecution, const SetSwitches& sw,
                     bool tracepoint, bool checkGlobal) {
    QVDebugger& dbg = QVGetDebuggerObject();
    const char* const kind = tracepoint ? "Tracepoint" : "Breakpoint";
    const char* const lowerKind = tracepoint ? "tracepoint" : "breakpoint";

    KQStringA file;
    uint32 line = 0;
    uint32 slot;
    // Only a text with a leading backquote takes the source path. A malformed one throws inside
    // the parser rather than falling through to the expression evaluator.
    if (ParseBreakpointSourceLocation(location, file, line)) {
        slot = dbg.SetSourceBreakpoint(file.c_str(), line, nullptr, command, continueExecution);
        // Registration comes before the name is asked for, because the name is made of the group
        // and the number within it.
        dbg.RegisterUserBreakpoint(slot, sw.mGroup.mValue.c_str());
        if (!sw.mQuiet.mbPresent) {
            const KQStringA name = dbg.GetBreakpointName(slot);
            QVBreakpointInfo info;
            // A manager record means that the line already has an address to show. Without one the
            // breakpoint exists but is reported as deferred.
            if (GetManagerInfo(dbg, slot, info))
                QVConsolePrintfImpl("%s %s set at `%s:%u` ($%04X)\n", kind, name.c_str(), file.c_str(), line,
                                    info.mAddress);
            else
                QVConsolePrintfImpl("Deferred %s %s set at %s:%u.\n", lowerKind, name.c_str(), file.c_str(), line);
        }
    } else {
        const uint32 address = (uint32)dbg.EvaluateThrow(location);
        // On a target other than 0, bp accepts addresses up to $FFFFFF and refuses $1000000 and
        // above. The test precedes SetAtPC, so nothing has to be undone when it throws.
        if (checkGlobal && address >= 0x1000000 && dbg.GetTargetIndex() != 0)
            throw KQException("Global PC breakpoints are only supported on target 0.");
        // Two steps follow: the manager creates the raw breakpoint and returns its index, then the
        // debugger wraps that index in a user slot carrying the command and the continue flag.
        // From there on only the slot is used.
        const uint32 index = dbg.GetBreakpointManager()->SetAtPC(dbg.GetTargetIndex(), address);
        slot = dbg.RegisterSystemBreakpoint(index, nullptr, command, continueExecution);
        dbg.RegisterUserBreakpoint(slot, sw.mGroup.mValue.c_str());
        if (!sw.mQuiet.mbPresent)
            QVConsolePrintfImpl("%s %s set at %s.\n", kind, dbg.GetBreakpointName(slot).c_str(),
                                dbg.GetAddressText(address, true, true).c_str());
    }
    FinishSet(dbg, slot, sw);
}

// The mode word of the access commands: 'r' or 'w', else the message and false.
bool ParseAccessMode(const QVDebuggerCmdName& mode, bool& write) {
    if (mode.mName == "r" || mode.mName == "w") {
        write = mode.mName == "w";
        return true;
    }
    QVConsoleWrite("Access mode must be 'r' or 'w'.\n");
    return false;
}

// Unlike PC breakpoints, access breakpoints have no capability to query: they are tied to target
// 0.
void CheckAccessBreakpointSupport(const QVDebugger& dbg) {
    if (dbg.GetTargetIndex() != 0)
        throw KQException("Memory access breakpoints are not supported on the current target.");
}

// A read or write breakpoint on the address or range, entered into the group; false after
// "Invalid breakpoint range length.".
bool SetAccessBreakpoint(uint32 address, sint32 length, bool write, const char* command, bool continueExecution,
                         const SetSwitches& sw, bool tracepoint) {
    // A zero length is refused before the manager is touched; the last address shown for a range,
    // address + length - 1, would otherwise lie before its start.
    if (length == 0) {
        QVConsoleWrite("Invalid breakpoint range length.\n");
        return false;
    }
    QVDebugger& dbg = QVGetDebuggerObject();
    QVBreakpointManager& manager = *dbg.GetBreakpointManager();
    // Exactly one of the two flags is set, so a breakpoint made here watches reads or writes but
    // not both. A single address uses its own manager call instead of a range of length 1.
    const uint32 index = length == 1 ? manager.SetAccessBP(address, !write, write)
                                     : manager.SetAccessRangeBP(address, (uint32)length, !write, write);
    const uint32 slot = dbg.RegisterSystemBreakpoint(index, nullptr, command, continueExecution);
    dbg.RegisterUserBreakpoint(slot, sw.mGroup.mValue.c_str());
    if (!sw.mQuiet.mbPresent) {
        const char* const kind = tracepoint ? "Tracepoint" : "Breakpoint";
        const KQStringA name = dbg.GetBreakpointName(slot);
        const char* const access = write ? "write" : "read";
        // The end of a range is shown inclusively: address $0600 with length 16 prints as
        // 0600-060F.
        if (length == 1)
            QVConsolePrintfImpl("%s %s set on %s at %04X.\n", kind, name.c_str(), access, address);
        else
            QVConsolePrintfImpl("%s %s set on %s at %04X-%04X.\n", kind, name.c_str(), access, address,
                                address + (uint32)length - 1);
    }
    FinishSet(dbg, slot, sw);
    return true;
}

// A breakpoint's name ("3", "group.3", "a.b.3"): the group part runs to the last point.
struct BreakpointName {
    explicit BreakpointName(const KQStringA& name) {
        // Splitting at the last point lets group names contain points: "a.b.3" gives group "a.b"
        // and number "3". A plain "3" leaves the group empty, which selects the breakpoints set
        // without -g.
        const size_t point = name.rfind('.');
        if (point == KQStringA::npos) {
            mNumber = name;
        } else {
            mGroup = name.substr(0, point);
            mNumber = name.substr(point + 1);
        }
    }

    // The slot the name gives.
    uint32 Resolve(const QVDebugger& dbg) const {
        unsigned value = 0;
        char extra = 0;
        // The extra %c detects trailing text: "3" converts one item and is accepted, "3x" converts
        // two and is rejected, and an empty number converts none.
        if (sscanf(mNumber.c_str(), "%u %c", &value, &extra) == 1) {
            const sint32 slot = dbg.LookupUserBreakpointByNum(value, mGroup.c_str());
            if (slot >= 0)
                return (uint32)slot;
        }
        throw KQException("Invalid breakpoint number: %s", mNumber.c_str());
    }

    KQStringA mGroup;
    KQStringA mNumber;
};

const char* AccessKind(const QVBreakpointInfo& info) {
    if (info.mbBreakOnRead && info.mbBreakOnWrite)
        return "RW";
    if (info.mbBreakOnRead)
        return "R";
    if (info.mbBreakOnWrite)
        return "W";
    return "";
}

QVDiskInterface* SectorBreakpointDisk(const QVDebugger& dbg) {
    QVSimulator* sim = dbg.GetSimulator();
    // The cast gives null when the first disk device does not offer this interface, so callers
    // have to test the result even when a simulator is present.
    return sim ? dynamic_cast<QVDiskInterface*>(sim->GetDiskInterface(0)) : nullptr;
}

}  // namespace cmdbreakpoints

using namespace cmdbreakpoints;

void QVConsoleCmdBreakpt(QVDebuggerCmdParser& parser) {
    SetSwitches sw;
    QVDebuggerCmdString location(true);
    QVDebuggerCmdQuotedString command(false);
    parser >> sw.mGroup >> sw.mClearOnReset >> sw.mContinue >> sw.mOneShot >> sw.mQuiet >> sw.mHidden >> location >>
        command >> 0;

    CheckPCBreakpointSupport(QVGetDebuggerObject());
    SetPCBreakpoint(location.mName.c_str(), CommandOrNull(command), sw.mContinue.mbPresent, sw, false, true);
}

void QVConsoleCmdBreakptTrace(QVDebuggerCmdParser& parser) {
    SetSwitches sw;
    QVDebuggerCmdString location(true);
    // The chain does not end with the check for surplus arguments, because the words left over are
    // the trace format. Every switch and the location must be extracted before
    // MakeTracepointCommand takes the rest. There is no -n, as a trace point always continues.
    parser >> sw.mGroup >> sw.mClearOnReset >> sw.mOneShot >> sw.mQuiet >> sw.mHidden >> location;

    CheckPCBreakpointSupport(QVGetDebuggerObject());
    KQStringA command;
    MakeTracepointCommand(command, parser);
    // On other targets the address goes to the manager as it is.
    SetPCBreakpoint(location.mName.c_str(), command.c_str(), true, sw, true, false);
}

void QVConsoleCmdBreakptAccess(QVDebuggerCmdParser& parser) {
    SetSwitches sw;
    QVDebuggerCmdName mode(true);
    QVDebuggerCmdExprAddr address(true, true);
    QVDebuggerCmdLength length(1, false, &address);
    QVDebuggerCmdQuotedString command(false);
    parser >> sw.mGroup >> sw.mClearOnReset >> sw.mContinue >> sw.mOneShot >> sw.mQuiet >> mode >> address >>
        length >> command >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    CheckAccessBreakpointSupport(dbg);
    bool write = false;
    if (!ParseAccessMode(mode, write))
        return;

    // With "*" in place of an address the command clears instead of setting, and the length, group
    // and command arguments have no effect.
    if (address.mbStar) {
        kqfastvector<uint32> slots;
        dbg.GetBreakpointList(slots, nullptr);
        uint32 cleared = 0;
        for (size_t i = slots.size(); i; --i) {
            QVBreakpointInfo info;
            if (!GetManagerInfo(dbg, slots[i - 1], info))
                continue;
            // The manager's flags decide, not the command that made the breakpoint, so one set by
            // bx that watches the same kind of access is cleared too. PC and deferred breakpoints
            // do not match.
            if (write ? info.mbBreakOnWrite : info.mbBreakOnRead) {
                dbg.ClearUserBreakpoint(slots[i - 1], true);
                ++cleared;
            }
        }
        if (!sw.mQuiet.mbPresent)
            QVConsolePrintfImpl("%u %s breakpoint(s) cleared.\n", cleared, write ? "write" : "read");
        return;
    }

    SetAccessBreakpoint(address.mValue, length.mLength, write, CommandOrNull(command), sw.mContinue.mbPresent, sw,
                        false);
}

void QVConsoleCmdBreakptTraceAccess(QVDebuggerCmdParser& parser) {
    SetSwitches sw;
    QVDebuggerCmdName mode(true);
    QVDebuggerCmdExprAddr address(true);
    QVDebuggerCmdLength length(1, false, &address);
    parser >> sw.mGroup >> sw.mClearOnReset >> sw.mOneShot >> sw.mQuiet >> sw.mHidden >> mode >> address >> length;

    QVDebugger& dbg = QVGetDebuggerObject();
    CheckAccessBreakpointSupport(dbg);
    bool write = false;
    if (!ParseAccessMode(mode, write))
        return;

    // Without a format a default line is used. A write trace prints the value being written
    // through @value, while a read trace fetches the byte at the address with db().
    KQStringA command;
    if (parser.GetArgumentCount())
        MakeTracepointCommand(command, parser);
    else if (write)
        command = "`.printf \"write $%04X = $%02X\" @address @value";
    else
        command = "`.printf \"read $%04X -> $%02X\" @address db(@address)";

    SetAccessBreakpoint(address.mValue, length.mLength, write, command.c_str(), true, sw, true);
}

void QVConsoleCmdBreakptExpr(QVDebuggerCmdParser& parser) {
    SetSwitches sw;
    QVDebuggerCmdString condition(true);
    QVDebuggerCmdQuotedString command(false);
    parser >> sw.mGroup >> sw.mContinue >> sw.mClearOnReset >> condition >> command >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    std::unique_ptr<QVDebugExpNode> expr;
    // The context has to stay alive during the parse, which receives a pointer to it.
    QVDebugExpEvalContext ctx = dbg.GetEvalContext();
    try {
        expr.reset(QVDebuggerParseExpression(condition.mName.c_str(), QVGetDebuggerSymbolLookup(), dbg.GetExprOpts(),
                                             &ctx));
    } catch (const QVDebuggerExprParseException& e) {
        // A bad expression is reported on the console and ends the command normally; bsc throws
        // for the same error. Nothing has been registered yet at this point.
        QVConsolePrintfImpl("Unable to parse expression: %s\n", e.c_str());
        return;
    }

    // Ownership of the expression passes to the debugger here; until then the unique_ptr frees it
    // on every exit.
    const uint32 slot = dbg.SetConditionalBreakpoint(expr.release(), CommandOrNull(command), sw.mContinue.mbPresent);
    const uint32 number = dbg.RegisterUserBreakpoint(slot, sw.mGroup.mValue.c_str());
    if (sw.mClearOnReset.mbPresent)
        dbg.SetBreakpointClearOnReset(slot, true);
    NotifyBreakpointsChanged(dbg);

    QVBreakpointInfo info;
    // The result can be ignored: without a manager record info stays cleared, and the message then
    // names neither an access nor a PC address.
    GetManagerInfo(dbg, slot, info);
    KQStringA text;
    text.sprintf("Breakpoint %u set", number);
    if (info.mbBreakOnRead || info.mbBreakOnWrite) {
        if (info.mLength >= 2)
            text.append_sprintf(" on %s to range $%04X-$%04X", info.mbBreakOnWrite ? "write" : "read", info.mAddress,
                                info.mAddress + info.mLength - 1);
        else if (info.mbBreakOnRead)
            text.append_sprintf(" on read from $%04X", info.mAddress);
        else
            text.append_sprintf(" on write to $%04X", info.mAddress);
    } else if (info.mbBreakOnPC) {
        text.append_sprintf(" at PC=$%04X", info.mAddress);
    }
    // The condition is read back from the debugger rather than echoed from the input, and it may
    // be null, in which case the message simply ends with a full stop. The node is only read here
    // and must not be freed.
    if (QVDebugExpNode* rest = dbg.GetBreakpointCondition(slot)) {
        KQStringA restText;
        rest->ToString(restText);
        text.append_sprintf(" with condition: %s\n", restText.c_str());
    } else {
        text += ".\n";
    }
    QVConsoleWrite(text.c_str());
    if (info.mbBreakOnInsn)
        QVConsoleWrite("Warning: Per-instruction breakpoint set. Execution will be slow.\n");
}

void QVConsoleCmdBreakptSector(QVDebuggerCmdParser& parser) {
    // The sector must lie between 0 and 65535, or be "*" to switch the breakpoint off. Since -1 is
    // outside that range, it can serve as the disabled value.
    QVDebuggerCmdExprNum sector(true, false, 0, 65535, 0, true);
    parser >> sector >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    QVDiskInterface* disk = SectorBreakpointDisk(dbg);
    if (sector.mbStar) {
        if (disk)
            disk->SetSectorBreakpoint(-1);
        QVConsoleWrite("Disk sector breakpoint is disabled.\n");
    } else {
        if (disk) {
            // The interface stops the machine through the simulator, which owns it.
            QVSimulator* sim = dbg.GetSimulator();
            // A non-null disk implies a non-null simulator, since the disk was obtained through
            // it. The callback is installed before the sector is armed, so a hit already has a way
            // to stop the machine.
            disk->SetInterruptingEventFn([sim](QVSimulatorEvent event) { sim->PostInterruptingEvent(event); });
            disk->SetSectorBreakpoint(sector.mValue);
        }
        QVConsolePrintfImpl("Disk sector breakpoint is now %d.\n", (int)sector.mValue);
    }
}

void QVConsoleCmdBreakptList(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch all("a");
    QVDebuggerCmdSwitch allTargets("t");
    QVDebuggerCmdSwitch verbose("v");
    parser >> all >> allTargets >> verbose >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    // With -t the current target does not matter, so the support check is skipped and the target
    // filter in the loop below is off as well.
    if (!allTargets.mbPresent && dbg.GetTargetIndex() != 0 && !dbg.ArePCBreakpointsSupported())
        throw KQException("Breakpoints are not supported on the current target.");

    QVConsoleWrite(verbose.mbPresent ? "User breakpoints:\n" : "Breakpoints:\n");

    // Without -a only the unnamed group is listed, where the number alone identifies a breakpoint.
    // Across groups a number is not enough, so -a prints the full name instead.
    kqvector<KQStringA> groups;
    if (all.mbPresent)
        groups = dbg.GetBreakpointGroups();
    else
        groups.push_back(KQStringA());

    // The slots from GetBreakpointList index this table directly. It is held by reference, which
    // works because the loop only reads and does not set or clear breakpoints.
    const kqvector<QVDebuggerUserBP>& table = dbg.GetUserBreakpoints();
    for (const KQStringA& group : groups) {
        kqfastvector<uint32> slots;
        dbg.GetBreakpointList(slots, group.c_str());
        for (uint32 slot : slots) {
            const QVDebuggerUserBP& bp = table[slot];
            if (!allTargets.mbPresent && bp.mTargetIndex != dbg.GetTargetIndex())
                continue;

            KQStringA line;
            if (all.mbPresent)
                line.sprintf("%-10s  ", dbg.GetBreakpointName(slot).c_str());
            else
                line.sprintf("%3u  ", bp.mNumber);
            // The flags always fill two columns, with a blank for each one not set, so the fields
            // after them stay aligned.
            line += bp.mbClearOnReset ? 'K' : ' ';
            line += bp.mbOneShot ? 'O' : ' ';
            line += ' ';

            if (bp.mManagerIndex != QVDebuggerUserBP::kDeferred) {
                QVBreakpointInfo info;
                GetManagerInfo(dbg, slot, info);
                if (info.mbBreakOnInsn) {
                    line += "per-insn     ";
                } else {
                    // The kind takes 4 columns, a four-digit address 4, and "-XXXX" or five blanks
                    // another 5. That makes 13, the width of the padded "per-insn" and "deferred"
                    // texts.
                    line.append_sprintf("%-4s", info.mbBreakOnPC ? "PC" : AccessKind(info));
                    if (info.mLength < 2) {
                        line += dbg.GetAddressText(info.mAddress, false, true);
                        line += "     ";
                    } else {
                        line += dbg.GetAddressText(info.mAddress, false, false);
                        line += '-';
                        line += dbg.GetAddressText(info.mAddress + info.mLength - 1, false, false);
                    }
                }
            } else {
                line += "deferred     ";
            }

            if (!bp.mSourceFile.empty())
                line.append_sprintf("  `%s:%u`", bp.mSourceFile.c_str(), bp.mSourceLine);
            if (bp.mpCondition) {
                KQStringA condition;
                bp.mpCondition->ToString(condition);
                line.append_sprintf(" (when %s)", condition.c_str());
            }
            if (!bp.mCommand.empty())
                line.append_sprintf(" (run command: \"%s\")", bp.mCommand.c_str());
            line += '\n';
            QVConsoleWrite(line.c_str());
        }
    }

    // A negative sector means that the breakpoint is off, matching the -1 that bs stores for "*".
    if (QVDiskInterface* disk = SectorBreakpointDisk(dbg); disk && disk->GetSectorBreakpoint() >= 0)
        QVConsolePrintfImpl("Sector breakpoint:        %d\n", (int)disk->GetSectorBreakpoint());

    if (!verbose.mbPresent)
        return;

    QVConsoleWrite("\n");
    QVConsoleWrite("System breakpoints:\n");
    if (QVBreakpointManager* manager = dbg.GetBreakpointManager()) {
        kqfastvector<uint32> indices;
        // This list comes straight from the manager and is not filtered by target or group, so
        // each row shows its target index after the "~".
        manager->GetAll(indices);
        for (uint32 index : indices) {
            QVBreakpointInfo info;
            if (!manager->GetInfo(index, info))
                continue;
            const char* kind = info.mbBreakOnPC ? "PC" : AccessKind(info);
            if (info.mLength < 2)
                QVConsolePrintfImpl("  ~%-2d  %04X       %-2s\n", (int)info.mTargetIndex, info.mAddress, kind);
            else
                QVConsolePrintfImpl("  ~%-2d  %04X-%04X  %-2s\n", (int)info.mTargetIndex, info.mAddress,
                                    info.mAddress + info.mLength - 1, kind);
        }
    }

    QVConsoleWrite("\n");
    if (QVSimulator* sim = dbg.GetSimulator()) {
        const QVCPUEmulator& cpu = sim->GetCPU();
        QVConsolePrintfImpl("Main CPU core breakpoints (%u present):\n", (unsigned)cpu.GetBreakpointCount());
        // -1 serves both as the start value and as the end mark, so a breakpoint at address 0 is
        // still found and listed.
        for (sint32 address = cpu.GetNextBreakpoint(-1); address != -1; address = cpu.GetNextBreakpoint(address))
            QVConsolePrintfImpl("  %04X\n", (unsigned)address);
    }
}

void QVConsoleCmdBreakptClear(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdName name(true);
    parser >> name >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    const BreakpointName parts(name.mName);
    // The star applies to one group: "*" clears the breakpoints without a group name, "a.*" those
    // in group a. The slots are collected before the first is cleared, so clearing does not
    // disturb the loop.
    if (parts.mNumber == "*") {
        kqfastvector<uint32> slots;
        dbg.GetBreakpointList(slots, parts.mGroup.c_str());
        for (uint32 slot : slots)
            dbg.ClearUserBreakpoint(slot, true);
        QVConsolePrintfImpl("%u breakpoint(s) cleared.\n", (unsigned)slots.size());
        return;
    }

    const uint32 slot = parts.Resolve(dbg);
    // The name is taken before the clear, as the slot no longer describes this breakpoint
    // afterwards.
    const KQStringA shown = dbg.GetBreakpointName(slot);
    dbg.ClearUserBreakpoint(slot, true);
    QVConsolePrintfImpl("Breakpoint %s cleared.\n", shown.c_str());
}

void QVConsoleCmdBreakptSetCondition(QVDebuggerCmdParser& parser) {
    // The name is declared optional so that its absence reaches the specific message below. It is
    // extracted on its own for the same reason, before the required condition is asked for.
    QVDebuggerCmdName name(false);
    parser >> name;
    if (!name.mbValid)
        throw KQException("Name parameter required.");
    QVDebuggerCmdString condition(true);
    parser >> condition >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    // The name is resolved before the condition is parsed, so an unknown breakpoint is reported
    // first, and a failure in either step leaves the existing condition unchanged.
    const uint32 slot = BreakpointName(name.mName).Resolve(dbg);

    std::unique_ptr<QVDebugExpNode> expr;
    try {
        expr.reset(
            QVDebuggerParseExpression(condition.mName.c_str(), QVGetDebuggerSymbolLookup(), dbg.GetExprOpts(), nullptr));
    } catch (const QVDebuggerExprParseException& e) {
        throw KQException("Unable to parse expression: %s", e.c_str());
    }
    // The debugger takes over the expression. Only the condition is passed on; the breakpoint
    // keeps its slot and its name.
    dbg.SetBreakpointCondition(slot, expr.release());
}
