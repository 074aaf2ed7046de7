// The bridge's debugger verbs: instructions decoded from an address, the newest records of the
// main CPU's history ring, expressions evaluated in the debugger's context, the call stack, the
// debugger's own user breakpoints (execution and memory-access ones), symbol files and names,
// and a byte-pattern search over the CPU's address space. Nothing here keeps state between
// commands; memory is read without side effects.
#include <frontend/automation/bridgeverbs.h>

#include <base/exception.h>
#include <base/text.h>
#include <cpu/cpu.h>
#include <cpu/debugtarget.h>
#include <debugger/debuggercore.h>
#include <debugger/disasm.h>
#include <debugger/expression.h>
#include <debugger/symbollookup.h>
#include <machine/simulator.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

namespace QVBridge {

namespace {

constexpr uint32 kMaxDisasmCount = 1024;
constexpr uint32 kMaxHistoryCount = 4096;
// Also the size of the frame array on CmdCallStack's stack, so raising it costs stack space there.
constexpr uint32 kMaxCallStackFrames = 256;
// A reply with exactly this many hits may have stopped early; the search does not say whether
// there are more.
constexpr size_t kMaxSearchHits = 1024;

// A debugger message without its line ends.
std::string DebugMessage(const KQException& e) {
    // Trailing line ends are stripped because the text becomes part of an error message; line ends
    // inside it remain and are escaped later by JsonError.
    std::string text = e.c_str();
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

// Tokens first .. last joined by one space each.
std::string DebugJoinTokens(const Tokens& tokens, size_t first) {
    std::string text;
    for (size_t i = first; i < tokens.size(); ++i) {
        if (i > first)
            text += ' ';
        text += tokens[i];
    }
    return text;
}

// An optional count in token 1 (2 for DISASM): 0 becomes 1, anything above the cap the cap.
bool DebugParseCount(const Tokens& tokens, size_t index, uint32 fallback, uint32 cap, uint32& count) {
    // ParseUint writes its output on success alone, so the fallback survives when the token is
    // absent. The clamp means an oversized request is shortened, not refused: DISASM with a count
    // of 5000 decodes 1024 instructions.
    count = fallback;
    if (tokens.size() > index && !ParseUint(tokens[index], count))
        return false;
    count = std::clamp<uint32>(count, 1, cap);
    return true;
}

// Limits addresses to the CPU's 16 bits: "$FFFF" passes and "$10000" does not. A number that is
// too large has already been stored in address, so callers must not use it after false.
bool DebugParseAddress(const std::string& text, uint32& address) { return ParseUint(text, address) && address < 0x10000; }

// The array text must already start with "[": a length above 1 then means an item is present and a
// comma is due. The caller appends the closing bracket, and the item must be finished JSON.
void DebugAppendItem(std::string& array, std::string_view item) {
    if (array.size() > 1)
        array += ',';
    array += item;
}

QVDebugger& DebugEngine() { return QVGetDebuggerObject(); }

// A breakpoint request of the main CPU at the address, any free number.
QVDebuggerBreakpointInfo DebugBreakpointRequest(uint32 address) {
    // The request has no trigger yet. Callers must set a break flag, and a condition if wanted,
    // before passing it to SetBreakpoint.
    QVDebuggerBreakpointInfo info;
    info.mTargetIndex = 0;
    info.mNumber = (uint32)-1;
    info.mAddress = address;
    info.mLength = 1;
    return info;
}

// Linear-time search (Knuth-Morris-Pratt): every start offset of the pattern in the data,
// overlapping ones included, ascending, at most cap of them.
std::vector<size_t> DebugFindAll(const std::vector<uint8>& data, const std::vector<uint8>& pattern, size_t cap) {
    std::vector<size_t> hits;
    const size_t m = pattern.size();
    if (m == 0 || m > data.size())
        return hits;
    // border[i] is the length of the longest proper prefix of the pattern that also ends at
    // position i. For AA AA BB it is 0, 1, 0. On a mismatch the search falls back to that prefix
    // instead of rereading data.
    std::vector<size_t> border(m, 0);
    for (size_t i = 1, k = 0; i < m; ++i) {
        while (k && pattern[i] != pattern[k])
            k = border[k - 1];
        if (pattern[i] == pattern[k])
            ++k;
        border[i] = k;
    }
    // k counts the pattern bytes matched up to data[i]. The cap is tested before each byte, so
    // scanning stops as soon as enough hits are stored.
    for (size_t i = 0, k = 0; i < data.size() && hits.size() < cap; ++i) {
        while (k && data[i] != pattern[k])
            k = border[k - 1];
        if (data[i] == pattern[k])
            ++k;
        if (k == m) {
            hits.push_back(i + 1 - m);
            // Resuming from the border and not from 0 is what finds overlapping hits: AA AA in AA
            // AA AA gives offsets 0 and 1. It also keeps k below m, so pattern[k] stays in range.
            k = border[k - 1];
        }
    }
    return hits;
}

void DebugAppendDecimal(std::string& out, uint32 value) {
    // Ten digits hold the largest 32-bit value, 4294967295. Digits come out lowest first and are
    // then copied in reverse; the do loop makes 0 print as "0".
    char digits[10];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        out += digits[--n];
}

// "$" and the low digits of the value in lower-case hexadecimal, in quotes.
void DebugAppendHex(std::string& out, uint32 value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\"$";
    // The shift is signed so that the loop can end below zero. With 4 digits it runs through 12,
    // 8, 4 and 0, which drops any higher bits of the value.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHex[(value >> shift) & 15];
    out += '"';
}

// One HISTORY entry as an object.
void DebugAppendHistoryEntry(std::string& out, const QVCPUHistoryEntry& he) {
    // Commas are built into the keys after the first, and the last member closes the brace, so the
    // order of these appends matters. The keys are fixed text and the values digits or flags, so
    // nothing needs escaping. CmdHistory puts the commas between entries.
    out += "{\"cycle\":";
    DebugAppendDecimal(out, he.mCycle);
    out += ",\"ucycle\":";
    DebugAppendDecimal(out, he.mUnhaltedCycle);
    out += ",\"pc\":";
    DebugAppendHex(out, he.mPC, 4);
    const std::pair<const char*, uint8> bytes[] = {{",\"op\":", he.mOpcode[0]}, {",\"a\":", he.mA}, {",\"x\":", he.mX},
                                                   {",\"y\":", he.mY},          {",\"s\":", he.mS}, {",\"p\":", he.mP}};
    // The byte-sized members share one form. Of the stored opcode bytes, the first alone is
    // reported.
    for (const auto& [key, value] : bytes) {
        out += key;
        DebugAppendHex(out, value, 2);
    }
    out += ",\"ea\":";
    DebugAppendHex(out, he.mEA & 0xFFFF, 4);
    out += (he.mFlags & QVCPUHistoryEntry::kFlagIRQ) ? ",\"irq\":true" : ",\"irq\":false";
    out += (he.mFlags & QVCPUHistoryEntry::kFlagNMI) ? ",\"nmi\":true}" : ",\"nmi\":false}";
}

}  // namespace

// ---- code and execution state ----------------------------------------------------------------

std::string CmdDisasm(QVSimulator&, const Tokens& tokens) {
    if (tokens.size() < 2)
        return JsonError("DISASM: usage: DISASM addr [count]");
    uint32 address;
    if (!DebugParseAddress(tokens[1], address))
        return JsonError("DISASM: bad address");
    uint32 count;
    if (!DebugParseCount(tokens, 2, 1, kMaxDisasmCount, count))
        return JsonError("DISASM: bad count");
    // The target is checked after the arguments, so a malformed command is reported as such even
    // when no target exists.
    IQVDebugTarget* target = QVGetDebugger()->GetTarget();
    if (!target)
        return JsonError("DISASM: no debug target");

    const QVDebugDisasmMode mode = target->GetDisasmMode();
    std::string insns = "[";
    uint16 pc = (uint16)address;
    KQStringA line;
    for (uint32 i = 0; i < count; ++i) {
        // The decoder works from a history entry, so one is built afresh for every address: first
        // the instruction's context at pc, then the registers the target has now. Operands that
        // depend on registers therefore reflect the current state, not the state when the code
        // will run.
        QVCPUHistoryEntry entry{};
        QVDisassembleCaptureInsnContext(target, pc, 0, entry);
        QVDisassembleCaptureRegisterContext(target, entry);
        line.clear();
        const QVDisasmResult result = QVDisassembleInsn(line, target, mode, entry, true, false, false, false, true,
                                                        true, false, true, true, false);
        std::string text(line.c_str(), line.size());
        // The decoder's trailing blanks and line ends are removed so that the text member holds
        // the instruction alone.
        while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
            text.pop_back();
        // The 16-bit cast keeps the length right across the top of memory: from $FFFF to a next
        // address of $0001 it is 2. A distance outside 1 to 4 is reported as a single byte.
        uint32 length = (uint16)(result.mNextPC - pc);
        if (length < 1 || length > 4)
            length = 1;
        std::string bytes = "[";
        // Hex8 yields the quoted form "$a9"; substr(2) cuts the opening quote and the dollar sign,
        // and a new quote goes in front, so the list holds "a9". The address is cast so that an
        // instruction at $FFFF continues at $0000.
        for (uint32 b = 0; b < length; ++b)
            DebugAppendItem(bytes, "\"" + Hex8(target->DebugReadByte((uint16)(pc + b))).substr(2));
        bytes += ']';
        std::string insn;
        AddField(insn, "addr", Hex16(pc));
        AddU32(insn, "length", length);
        AddField(insn, "bytes", bytes);
        AddString(insn, "text", text);
        AddField(insn, "next", Hex16(result.mNextPC));
        DebugAppendItem(insns, WrapObject(insn));
        // Decoding goes on where the decoder says the next instruction starts, so the listing is
        // sequential and does not follow jumps. It wraps to $0000 after the top of memory.
        pc = result.mNextPC;
    }
    insns += ']';
    std::string body;
    AddField(body, "insns", insns);
    return JsonOk(body);
}

std::string CmdHistory(QVSimulator& sim, const Tokens& tokens) {
    uint32 count;
    if (!DebugParseCount(tokens, 1, 64, kMaxHistoryCount, count))
        return JsonError("HISTORY: bad count");
    const QVCPUEmulator& cpu = sim.GetCPU();
    const QVCPUHistoryEntry* ring = cpu.GetHistory();
    const uint32 length = cpu.GetHistoryLength();
    // Until the ring has filled once, only the slots counted so far hold records; after that its
    // full length does. A null ring counts as empty.
    const uint32 written = ring ? std::min(cpu.GetHistoryCounter(), length) : 0;
    // This also covers a ring of length 0, which would otherwise be a division by zero in the
    // modulo below.
    if (written == 0)
        return JsonError("HISTORY: no instructions recorded yet");
    const uint32 n = std::min(count, written);
    // Index of the slot just after the newest record.
    const uint32 position = (uint32)(cpu.GetHistoryWritePosition() - ring);
    // Up to 4096 entries of twelve members: written straight into one reserved buffer, in the
    // members' order and forms as the field writers give them.
    std::string entries;
    // An entry takes at most 151 characters, with both counters at ten digits, plus a comma, so
    // 160 apiece avoids reallocation.
    entries.reserve(2 + (size_t)n * 160);
    entries += '[';
    for (uint32 k = 0; k < n; ++k) {
        // Walks from the oldest requested record to the newest. With length 8, position 2 and n =
        // 4 the slots are 6, 7, 0 and 1. Adding length before subtracting keeps the unsigned
        // arithmetic from going below zero, which holds because n never exceeds length.
        const QVCPUHistoryEntry& he = ring[(position + length - (n - k)) % length];
        if (k)
            entries += ',';
        DebugAppendHistoryEntry(entries, he);
    }
    entries += ']';
    std::string body;
    AddU32(body, "count", n);
    AddField(body, "entries", entries);
    return JsonOk(body);
}

std::string CmdEval(QVSimulator&, const Tokens& tokens) {
    if (tokens.size() < 2)
        return JsonError("EVAL: usage: EVAL expression");
    // An expression may contain blanks, so everything after the verb is taken as one expression
    // and no options are possible.
    const std::string expr = DebugJoinTokens(tokens, 1);
    sint32 value;
    try {
        // The debugger reports a bad expression by throwing; catching it here turns it into an
        // error reply.
        value = DebugEngine().EvaluateThrow(expr.c_str());
    } catch (const KQException& e) {
        return JsonError("EVAL: " + DebugMessage(e));
    }
    std::string body;
    AddString(body, "expr", expr);
    // The signed result is sent as its unsigned 32-bit pattern, so -1 appears as 4294967295. The
    // hex member carries the low 16 bits alone, here "$ffff".
    AddU32(body, "value", (uint32)value);
    AddField(body, "hex", Hex16((uint32)value));
    return JsonOk(body);
}

std::string CmdCallStack(QVSimulator&, const Tokens& tokens) {
    uint32 count;
    if (!DebugParseCount(tokens, 1, 64, kMaxCallStackFrames, count))
        return JsonError("CALLSTACK: bad count");
    // count has been clamped to the array's size, so the debugger is not asked for more frames
    // than fit.
    QVCallStackFrame frames[kMaxCallStackFrames] = {};
    const uint32 n = std::min(DebugEngine().GetCallStack(frames, count), count);
    std::string array = "[";
    for (uint32 i = 0; i < n; ++i) {
        std::string frame;
        AddField(frame, "pc", Hex16(frames[i].mPC));
        AddField(frame, "sp", Hex8(frames[i].mSP & 0xFF));
        AddField(frame, "p", Hex8(frames[i].mP));
        DebugAppendItem(array, WrapObject(frame));
    }
    array += ']';
    std::string body;
    AddU32(body, "count", n);
    AddField(body, "frames", array);
    return JsonOk(body);
}

// ---- breakpoints and watches -----------------------------------------------------------------

std::string CmdBpSet(QVSimulator&, const Tokens& tokens) {
    if (tokens.size() < 2)
        return JsonError("BP_SET: usage: BP_SET addr [condition=EXPR]");
    uint32 address;
    if (!DebugParseAddress(tokens[1], address))
        return JsonError("BP_SET: bad address");
    // A view into the tokens, empty unless the option is given. "condition=" with nothing after it
    // therefore sets an unconditional breakpoint, and if the option is repeated the last one
    // counts.
    std::string_view condition;
    for (size_t i = 2; i < tokens.size(); ++i) {
        if (!MatchKey(tokens[i], "condition", condition))
            return JsonError("BP_SET: unknown option: " + tokens[i]);
    }
    QVDebugger& dbg = DebugEngine();
    std::unique_ptr<QVDebugExpNode> node;
    if (!condition.empty()) {
        // The parser takes a C string and a string_view promises no terminating NUL, hence the
        // copy.
        const std::string text(condition);
        // The context is handed over by address, so it has to be a named local that lives through
        // the parse.
        QVDebugExpEvalContext context = dbg.GetEvalContext();
        try {
            node.reset(QVDebuggerParseExpression(text.c_str(), QVGetDebuggerSymbolLookup(), dbg.GetExprOpts(),
                                                 &context));
        } catch (const KQException& e) {
            return JsonError("BP_SET: bad condition: " + DebugMessage(e));
        }
        // A parse can also end without a node and without an exception; that is refused too, or
        // the client would get an unconditional breakpoint it did not ask for.
        if (!node)
            return JsonError("BP_SET: bad condition: ");
    }
    QVDebuggerBreakpointInfo info = DebugBreakpointRequest(address);
    info.mbBreakOnPC = true;
    // The request merely borrows the expression. node keeps ownership and must stay alive through
    // SetBreakpoint; it destroys the expression when this function returns.
    info.mpCondition = node.get();
    uint32 id;
    try {
        id = dbg.SetBreakpoint(-1, info);
    } catch (const KQException& e) {
        return JsonError("BP_SET: " + DebugMessage(e));
    }
    std::string body;
    AddU32(body, "id", id);
    AddField(body, "addr", Hex16(address));
    AddFlag(body, "conditional", node != nullptr);
    return JsonOk(body);
}

std::string CmdWatchSet(QVSimulator&, const Tokens& tokens) {
    if (tokens.size() < 2)
        return JsonError("WATCH_SET: usage: WATCH_SET addr [mode=r|w|rw]");
    uint32 address;
    if (!DebugParseAddress(tokens[1], address))
        return JsonError("WATCH_SET: bad address");
    // The default holds because MatchKey leaves its output alone when it does not match. An
    // explicit "mode=" stores an empty value, which the check after the loop refuses.
    std::string_view mode = "r";
    for (size_t i = 2; i < tokens.size(); ++i) {
        std::string_view value;
        // Recognised just to give a more helpful answer than "unknown option".
        if (MatchKey(tokens[i], "len", value))
            return JsonError("WATCH_SET: multi-byte ranges are not supported; set one WATCH_SET per address");
        if (!MatchKey(tokens[i], "mode", mode))
            return JsonError("WATCH_SET: unknown option: " + tokens[i]);
    }
    if (mode != "r" && mode != "w" && mode != "rw")
        return JsonError("WATCH_SET: mode must be r, w, or rw");
    // Reading and writing are separate breakpoints, so "rw" sets two and the reply lists two ids,
    // the read one first.
    const bool read = mode != "w";
    const bool write = mode != "r";

    QVDebugger& dbg = DebugEngine();
    std::string ids = "[";
    // A flag of its own records that the read breakpoint exists, so no id value has to be reserved
    // to mean "none".
    bool haveRead = false;
    uint32 readId = 0;
    try {
        if (read) {
            QVDebuggerBreakpointInfo info = DebugBreakpointRequest(address);
            info.mbBreakOnRead = true;
            readId = dbg.SetBreakpoint(-1, info);
            haveRead = true;
            DebugAppendItem(ids, std::to_string(readId));
        }
        if (write) {
            QVDebuggerBreakpointInfo info = DebugBreakpointRequest(address);
            info.mbBreakOnWrite = true;
            DebugAppendItem(ids, std::to_string(dbg.SetBreakpoint(-1, info)));
        }
    } catch (const KQException& e) {
        // A failed command leaves no breakpoint behind.
        if (haveRead)
            dbg.ClearUserBreakpoint(readId, true);
        return JsonError("WATCH_SET: " + DebugMessage(e));
    }
    ids += ']';
    std::string body;
    AddField(body, "ids", ids);
    AddField(body, "addr", Hex16(address));
    AddString(body, "mode", mode);
    return JsonOk(body);
}

std::string CmdBpClear(QVSimulator&, const Tokens& tokens) {
    if (tokens.size() < 2)
        return JsonError("BP_CLEAR: usage: BP_CLEAR id");
    uint32 id;
    if (!ParseUint(tokens[1], id))
        return JsonError("BP_CLEAR: bad id");
    QVDebugger& dbg = DebugEngine();
    QVDebuggerBreakpointInfo info;
    // Looked up first so that an unknown id gets an error reply instead of being passed on to the
    // clear call.
    if (!dbg.GetBreakpointInfo(id, info))
        return JsonError("BP_CLEAR: id not found");
    dbg.ClearUserBreakpoint(id, true);
    std::string body;
    AddU32(body, "id", id);
    AddFlag(body, "cleared", true);
    return JsonOk(body);
}

std::string CmdBpClearAll(QVSimulator&, const Tokens&) {
    DebugEngine().ClearAllBreakpoints(true);
    return JsonOk();
}

std::string CmdBpList(QVSimulator&, const Tokens&) {
    QVDebugger& dbg = DebugEngine();
    kqfastvector<uint32> numbers;
    dbg.GetBreakpointList(numbers, nullptr);
    std::string array = "[";
    for (uint32 number : numbers) {
        QVDebuggerBreakpointInfo info;
        // A number whose details cannot be fetched is left out of the array.
        if (!dbg.GetBreakpointInfo(number, info))
            continue;
        std::string bp;
        AddU32(bp, "id", number);
        AddField(bp, "addr", Hex16(info.mAddress));
        AddU32(bp, "length", info.mLength);
        AddFlag(bp, "pc", info.mbBreakOnPC);
        AddFlag(bp, "read", info.mbBreakOnRead);
        AddFlag(bp, "write", info.mbBreakOnWrite);
        AddFlag(bp, "oneshot", info.mbOneShot);
        AddFlag(bp, "continue_on_hit", info.mbContinueExecution);
        // Tells whether a condition is attached; the expression itself is not reported.
        AddFlag(bp, "conditional", info.mpCondition != nullptr);
        DebugAppendItem(array, WrapObject(bp));
    }
    array += ']';
    std::string body;
    AddU32(body, "count", (uint32)numbers.size());
    AddField(body, "breakpoints", array);
    return JsonOk(body);
}

// ---- symbols and memory search -------------------------------------------------------------

std::string CmdSymLoad(QVSimulator&, const Tokens& tokens) {
    if (tokens.size() < 2)
        return JsonError("SYM_LOAD: usage: SYM_LOAD path");
    // A path may contain blanks, so all tokens after the verb belong to it.
    const std::string path = DebugJoinTokens(tokens, 1);
    // The debugger takes a wide path, while the client's bytes are read as UTF-8. The reply echoes
    // the client's form.
    const KQStringW widePath = KQTextU8ToW(path.c_str(), (int)path.size());
    uint32 moduleId;
    try {
        moduleId = DebugEngine().LoadSymbols(widePath.c_str(), true, nullptr, true);
    } catch (const KQException& e) {
        return JsonError("SYM_LOAD: " + DebugMessage(e));
    }
    std::string body;
    AddString(body, "path", path);
    AddU32(body, "module_id", moduleId);
    return JsonOk(body);
}

std::string CmdSymResolve(QVSimulator&, const Tokens& tokens) {
    if (tokens.size() < 2)
        return JsonError("SYM_RESOLVE: usage: SYM_RESOLVE name");
    const uint32 value = DebugEngine().ResolveSymbol(tokens[1].c_str(), true, true, true);
    // The top bit marks a failed lookup, so a valid value is below 0x80000000. It can still exceed
    // 16 bits, in which case hex shows its low part and value the whole.
    if (value & 0x80000000)
        return JsonError("SYM_RESOLVE: symbol not found");
    std::string body;
    AddString(body, "name", tokens[1]);
    AddU32(body, "value", value);
    AddField(body, "hex", Hex16(value));
    return JsonOk(body);
}

std::string CmdSymLookup(QVSimulator&, const Tokens& tokens) {
    if (tokens.size() < 2)
        return JsonError("SYM_LOOKUP: usage: SYM_LOOKUP addr [flags=rwx]");
    uint32 address;
    if (!DebugParseAddress(tokens[1], address))
        return JsonError("SYM_LOOKUP: bad address");
    uint32 mask = 0;
    for (size_t i = 2; i < tokens.size(); ++i) {
        std::string_view flags;
        if (!MatchKey(tokens[i], "flags", flags))
            return JsonError("SYM_LOOKUP: unknown option: " + tokens[i]);
        // Every flags option starts over, so with several of them the last one counts and they are
        // not combined.
        mask = 0;
        for (char c : flags) {
            // One bit per kind of access: "rx" gives 1 | 4 = 5. Repeated letters change nothing.
            switch (c) {
                case 'r': case 'R': mask |= 1; break;
                case 'w': case 'W': mask |= 2; break;
                case 'x': case 'X': mask |= 4; break;
                default: return JsonError("SYM_LOOKUP: bad flag char");
            }
        }
    }
    // Neither a missing option nor an empty "flags=" selects anything, and both then mean all
    // three kinds.
    if (mask == 0)
        mask = 7;
    IQVDebuggerSymbolLookup* lookup = QVGetDebuggerSymbolLookup();
    QVSymbol symbol{};
    if (!lookup || !lookup->LookupSymbol(address, mask, symbol))
        return JsonError("SYM_LOOKUP: no symbol at or before address");
    std::string body;
    AddField(body, "addr", Hex16(address));
    AddString(body, "name", symbol.mpName ? symbol.mpName : "");
    AddField(body, "base", Hex16(symbol.mOffset));
    // Distance from the symbol found to the address asked for: with a symbol at $2000, looking up
    // $2005 gives offset 5.
    AddU32(body, "offset", address - symbol.mOffset);
    return JsonOk(body);
}

std::string CmdMemSearch(QVSimulator& sim, const Tokens& tokens) {
    if (tokens.size() < 2)
        return JsonError("MEMSEARCH: usage: MEMSEARCH hexpattern [start=$XXXX] [end=$XXXX]");
    const std::string& hex = tokens[1];
    // Bytes are written as digit pairs without a prefix, so "a9ff" is two bytes while "a9f" is
    // refused.
    if (hex.empty() || hex.size() % 2)
        return JsonError("MEMSEARCH: pattern must be an even number of hex digits");
    std::vector<uint8> pattern;
    pattern.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        // Two digits exactly: from_chars takes no sign, blank or prefix for an unsigned value.
        uint8 byte = 0;
        const std::from_chars_result r = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
        // Both tests are needed. "g1" fails with an error code, whereas "1g" parses the 1 and
        // stops early, which shows in the end pointer alone.
        if (r.ec != std::errc() || r.ptr != hex.data() + i + 2)
            return JsonError("MEMSEARCH: bad hex character");
        pattern.push_back(byte);
    }
    uint32 start = 0;
    // The end is exclusive, so 0x10000 is needed to include $FFFF. A hit must lie wholly inside
    // the range: with end=$2000, a two-byte pattern starting at $1FFF is not found.
    uint32 end = 0x10000;
    for (size_t i = 2; i < tokens.size(); ++i) {
        std::string_view value;
        if (MatchKey(tokens[i], "start", value)) {
            if (!ParseUint(value, start))
                return JsonError("MEMSEARCH: bad start");
        } else if (MatchKey(tokens[i], "end", value)) {
            if (!ParseUint(value, end))
                return JsonError("MEMSEARCH: bad end");
        } else {
            return JsonError("MEMSEARCH: unknown option: " + tokens[i]);
        }
    }
    // Requiring start below end also guarantees that the buffer size computed next is positive.
    if (start > 0xFFFF || end > 0x10000 || start >= end)
        return JsonError("MEMSEARCH: range out of bounds");

    std::vector<uint8> memory(end - start);
    // The range is copied first so that the search runs over plain bytes. The counter is 32 bits
    // wide because a 16-bit one would wrap to 0 and never reach an end of 0x10000.
    for (uint32 a = start; a < end; ++a)
        memory[a - start] = sim.DebugReadByte((uint16)a);
    std::string hits = "[";
    const std::vector<size_t> found = DebugFindAll(memory, pattern, kMaxSearchHits);
    for (size_t offset : found)
        DebugAppendItem(hits, Hex16(start + (uint32)offset));
    hits += ']';
    std::string body;
    AddU32(body, "count", (uint32)found.size());
    AddField(body, "hits", hits);
    return JsonOk(body);
}

}  // namespace QVBridge
