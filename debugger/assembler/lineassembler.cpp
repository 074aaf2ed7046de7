/*
 * Turns one typed line of 65xx assembly into machine code and writes it to memory at a running
 * address. ProcessSubCommand sets up a Parser on the line, AssembleLine reads the label and the
 * command names, and AssembleStacked or AssembleStandalone reads the operands. An operand yields a
 * set of possible addressing modes, and EmitOpcode picks the first table entry in that set and
 * appends its bytes to mLineBytes. Any error is thrown as a ParseException back to
 * ProcessSubCommand, so memory is written and the address advanced only after the whole line has
 * assembled.
 */
#include <debugger/assembler/asmtables.h>
#include <debugger/assembler/lineassembler.h>

#include <base/function.h>
#include <cpu/cpuconsole.h>
#include <debugger/debuggercore.h>
#include <debugger/symbollookup.h>

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

namespace lineassembler {

// A syntax or range error: where in the line, and the message (null: none).
struct ParseException {
    // Must point into the very buffer given to ProcessSubCommand, which subtracts the start of the
    // line from it to place the caret. Positions taken from a copied string would break that.
    const char* mpPos;
    const char* mpMessage;
};

// Being noreturn matters to callers: Primary may end in a call to it without a return value, and
// the LONGA code may leave its flag unset on that path.
[[noreturn]] void Fail(const char* pos, const char* message = nullptr) { throw ParseException{pos, message}; }

// The cast keeps characters above 127 from reaching isalpha as negative numbers, for which its
// behaviour is undefined.
bool IsIdentStart(char c) { return isalpha((unsigned char)c) || c == '.' || c == '?' || c == '_'; }
bool IsIdentChar(char c) { return isalnum((unsigned char)c) || c == '.' || c == '?' || c == '_'; }

// Every command name, upper-cased.
const std::unordered_map<std::string, const QVAsmCommandEntry*>& CommandTable() {
    // Built once, on the first call. The values point into the constant command table, so they
    // stay valid for the life of the program and can be kept or compared freely.
    static const std::unordered_map<std::string, const QVAsmCommandEntry*> table = [] {
        std::unordered_map<std::string, const QVAsmCommandEntry*> t;
        for (size_t i = 0; i < kQVAsmCommandCount; ++i)
            t.emplace(kQVAsmCommands[i].mpName, &kQVAsmCommands[i]);
        return t;
    }();
    return table;
}

// Case does not matter, and the name need not be null-terminated. A null result is also how
// AssembleLine recognises a label, so no label can share its name with a command.
const QVAsmCommandEntry* FindCommand(const char* s, size_t len) {
    // Spares building a key for long labels. The longest command name has five letters, so nothing
    // is lost; a longer new command would need a higher limit.
    if (len > 8)
        return nullptr;
    std::string key(s, len);
    for (char& c : key)
        c = (char)toupper((unsigned char)c);
    const auto& table = CommandTable();
    const auto it = table.find(key);
    return it == table.end() ? nullptr : it->second;
}

// Real instructions carry number 0 and so pass as well. Numbers above the limit (ADB and up, ORG,
// LONGA, LONGI) read their own operands and cannot share one with other commands.
bool IsStackable(const QVAsmCommandEntry* e) { return e->mPseudo <= kQVAsmLastStackable; }

// The argument must be below 32. The table end mark 0x80 is not a valid shift count, which is why
// table loops test for it before calling this.
constexpr uint32 Bit(int mode) { return 1u << mode; }

constexpr uint32 kDPModes = Bit(kQVAsmDP) | Bit(kQVAsmDPX) | Bit(kQVAsmDPY);
// Modes in which address + k names the k-th byte of a value. The indirect modes are absent because
// adding 1 to the operand would select another pointer, not the next byte of the data.
constexpr uint32 kShiftableModes = Bit(kQVAsmImmediate) | kDPModes | Bit(kQVAsmAbs) | Bit(kQVAsmAbsX) |
                                   Bit(kQVAsmAbsY) | Bit(kQVAsmLong) | Bit(kQVAsmLongX);

}  // namespace lineassembler

using namespace lineassembler;

// The line being assembled: the cursor, the expression evaluator and the operand syntax.
struct QVDebuggerCmdAssemble::Parser {
    // Fields are filled by position in ProcessSubCommand, so their order must not change. The
    // cursor runs over a null-terminated string, and the null counts as the end of the line.
    const char* s;
    // Taken at the start of the line and not moved as bytes are emitted, so in a stacked line "*"
    // means the first instruction for all commands.
    uint32 mDot;  // the address "*" stands for
    IQVLineAssemblerHost& mHost;

    void SkipSpaces() {
        while (*s == ' ' || *s == '\t')
            ++s;
    }

    // Leaves the cursor on the first character that is not blank; AssembleLine depends on that
    // after a label. A ';' starts a comment and ends the line too.
    bool AtEnd() {
        SkipSpaces();
        return !*s || *s == ';';
    }

    void ExpectEnd() {
        if (!AtEnd())
            Fail(s, "Expected end of line");
    }

    // Letters, digits, '.', '?' and '_' after a start character; returns the length.
    size_t Identifier() {
        const char* start = s;
        if (!IsIdentStart(*s))
            return 0;
        ++s;
        while (IsIdentChar(*s))
            ++s;
        return (size_t)(s - start);
    }

    // '*' here is the current address because a value is expected; after a value Product reads it
    // as multiplication. At $2000, "**2" is therefore $4000.
    sint32 Primary() {
        SkipSpaces();
        const char* start = s;
        if (*s == '$') {
            ++s;
            if (!isxdigit((unsigned char)*s))
                Fail(start);
            // Unsigned, so excess digits shift out at the top without overflow: $123456789 yields
            // $23456789. Decimal numbers likewise wrap at 32 bits.
            uint32 v = 0;
            while (isxdigit((unsigned char)*s)) {
                const char c = *s++;
                v = (v << 4) + (uint32)(c <= '9' ? c - '0' : (toupper((unsigned char)c) - 'A' + 10));
            }
            return (sint32)v;
        }
        if (isdigit((unsigned char)*s)) {
            uint32 v = 0;
            while (isdigit((unsigned char)*s))
                v = v * 10 + (uint32)(*s++ - '0');
            return (sint32)v;
        }
        if (*s == '*') {
            ++s;
            return (sint32)mDot;
        }
        if (IsIdentStart(*s)) {
            const size_t len = Identifier();
            const std::string name(start, len);
            // A negative result means the name is unknown, so a host can only supply symbol values
            // from 0 to $7FFFFFFF.
            const sint32 v = mHost.ResolveSymbol(name.c_str());
            if (v < 0)
                Fail(start, "Unknown symbol");
            return v;
        }
        Fail(start, "Value expected");
    }

    // Prefix operators bind tighter than the binary ones and nest to the right: <$1234+1 is $34+1
    // = $35, and <-1 is $FF. Parentheses group here, but one at the very start of an operand is
    // taken by Operand as indirect addressing; +($10+2)*2 gets round that.
    sint32 Unary() {
        SkipSpaces();
        switch (*s) {
            case '+':
                ++s;
                return Unary();
            case '-':
                ++s;
                return (sint32)(0u - (uint32)Unary());
            case '<':
                ++s;
                return Unary() & 0xFF;
            case '>':
                ++s;
                return (Unary() >> 8) & 0xFF;
            case '(': {
                ++s;
                const sint32 v = Sum();
                SkipSpaces();
                if (*s != ')')
                    Fail(s, "Missing ')'");
                ++s;
                return v;
            }
            default:
                return Primary();
        }
    }

    // Operators of equal precedence group to the left: 10-2-3 is 5, 8/4/2 is 1.
    sint32 Product() {
        sint32 v = Unary();
        for (;;) {
            SkipSpaces();
            const char op = *s;
            if (op != '*' && op != '/')
                return v;
            // Kept so that a division by zero points at the operator rather than past the divisor.
            const char* pos = s++;
            const sint32 r = Unary();
            // Multiplying as unsigned makes overflow wrap instead of being undefined. INT32_MIN /
            // -1 would overflow too and is skipped; leaving v as it is equals the wrapped result.
            if (op == '*')
                v = (sint32)((uint32)v * (uint32)r);
            else if (!r)
                Fail(pos, "Division by zero");
            else if (!(r == -1 && v == INT32_MIN))
                v /= r;
        }
    }

    // Each term is a whole Product, so 2+3*4 is 14. Addition and subtraction go through unsigned
    // values for the same wrap-around.
    sint32 Sum() {
        sint32 v = Product();
        for (;;) {
            SkipSpaces();
            const char op = *s;
            if (op != '+' && op != '-')
                return v;
            ++s;
            const sint32 r = Product();
            v = (sint32)(op == '+' ? (uint32)v + (uint32)r : (uint32)v - (uint32)r);
        }
    }

    sint32 Expression() { return Sum(); }

    // A register letter standing alone (not the start of a longer name).
    bool Register(char upper) {
        // The look at the next character keeps "Xpos" from being read as register X. At the end of
        // the line the first test already fails, so nothing behind the null is read.
        if (toupper((unsigned char)*s) != upper || IsIdentChar(s[1]))
            return false;
        ++s;
        return true;
    }

    // "+" gives 1 and "++" gives 2, each standing for one INX or INY. The signs must touch the
    // register letter, and a third one is left for the caller to parse.
    sint32 PostIncrements() {
        sint32 n = 0;
        if (*s == '+') {
            ++s;
            ++n;
            if (*s == '+') {
                ++s;
                ++n;
            }
        }
        return n;
    }

    // ",Y" after an indirect operand: the mode when the pointer is in the direct page.
    OperandInfo IndexedByY(OperandInfo& op, int mode, const char* rangeMessage) {
        ++s;
        SkipSpaces();
        if (!Register('Y'))
            Fail(s, "Y index register expected");
        op.mYInc = PostIncrements();
        // The unsigned view also rejects negative values. There is no absolute form of this mode
        // to fall back on, so a pointer outside the direct page is an error at once and the result
        // holds a single mode.
        if ((uint32)op.mValue >= 0x100)
            Fail(op.mpPos, rangeMessage);
        op.mModes = Bit(mode);
        return op;
    }

    // Collects every mode that the syntax and the value allow, leaving the choice to EmitOpcode.
    // It stops behind the operand so that multi-operand commands can call it again, as in MVA #1
    // $80. Blanks do not end an expression, so after a plain value the next operand cannot start
    // with '+', '-', '*' or '/'.
    OperandInfo Operand() {
        OperandInfo op;
        SkipSpaces();
        op.mpPos = s;
        if (!*s || *s == ';') {
            op.mModes = Bit(kQVAsmImplied);
            return op;
        }
        if (*s == '#') {
            ++s;
            // The range is not checked here, because one or two bytes may be right depending on
            // the opcode and the register widths; EmitOpcode decides.
            op.mValue = Expression();
            op.mModes = Bit(kQVAsmImmediate);
            return op;
        }
        if (*s == '[') {
            ++s;
            op.mValue = Expression();
            const uint32 v = (uint32)op.mValue;
            SkipSpaces();
            if (*s != ']')
                Fail(s, "']' expected");
            ++s;
            if (*s == ',')
                return IndexedByY(op, kQVAsmDPLongIndY,
                                  "Operand exceeds range for direct page long indexed addressing");
            // Both readings are offered for a small address, and the table settles it: LDA [$12]
            // finds the direct-page form A7, JMP [$12] the absolute form DC.
            op.mModes = Bit(kQVAsmAbsLongInd) | (v < 0x100 ? Bit(kQVAsmDPLongInd) : 0);
            return op;
        }
        if (*s == '(') {
            ++s;
            op.mValue = Expression();
            const uint32 v = (uint32)op.mValue;
            SkipSpaces();
            if (*s == ')') {
                ++s;
                if (*s == ',')
                    return IndexedByY(op, kQVAsmDPIndY, "Operand exceeds range for zero page addressing");
                // Refuses text glued to the parenthesis, so ($10)+1 is an error and not an
                // indirect operand with a stray tail.
                if (*s && *s != ';' && *s != ' ' && *s != '\t')
                    Fail(s);
                op.mModes = Bit(kQVAsmAbsInd) | (v < 0x100 ? Bit(kQVAsmDPInd) : 0);
                return op;
            }
            if (*s == ',') {
                ++s;
                SkipSpaces();
                if (Register('X')) {
                    op.mXInc = PostIncrements();
                    SkipSpaces();
                    if (*s != ')')
                        Fail(s, "')' expected");
                    ++s;
                    // LDA ($12,X) takes the direct-page entry A1, while JMP ($12,X) has just the
                    // absolute one, 7C.
                    op.mModes = Bit(kQVAsmAbsIndX) | (v < 0x100 ? Bit(kQVAsmDPIndX) : 0);
                    return op;
                }
                if (Register('S')) {
                    // The rest must read exactly "),Y" with no blanks. The tests run left to right
                    // and stop at the first mismatch, so a short line is not read past its null.
                    if (s[0] != ')' || s[1] != ',' || toupper((unsigned char)s[2]) != 'Y' || IsIdentChar(s[3]))
                        Fail(s, "Expected (d,S),Y syntax");
                    s += 3;
                    if (v >= 0x100)
                        Fail(op.mpPos, "Operand exceeds range for stack-relative addressing");
                    op.mModes = Bit(kQVAsmStackRelIndY);
                    return op;
                }
                Fail(s, "S or X index register expected");
            }
            op.mModes = 0;
            return op;
        }

        op.mValue = Expression();
        const uint32 v = (uint32)op.mValue;
        SkipSpaces();
        if (*s == ',') {
            ++s;
            SkipSpaces();
            if (Register('S')) {
                if (v >= 0x100)
                    Fail(op.mpPos, "Operand exceeds range for stack-relative addressing");
                op.mModes = Bit(kQVAsmStackRel);
                return op;
            }
            if (Register('X')) {
                op.mXInc = PostIncrements();
                // Beyond bank 0 just the long form can hold the address. Otherwise $12,X offers
                // DPX, AbsX and LongX, and table order picks the shortest one the instruction has.
                if (v > 0xFFFF)
                    op.mModes = Bit(kQVAsmLongX);
                else
                    op.mModes = Bit(kQVAsmAbsX) | Bit(kQVAsmLongX) | (v < 0x100 ? Bit(kQVAsmDPX) : 0);
                return op;
            }
            if (Register('Y')) {
                op.mYInc = PostIncrements();
                op.mModes = Bit(kQVAsmAbsY) | (v < 0x100 ? Bit(kQVAsmDPY) : 0);
                return op;
            }
            // Neither S, X nor Y stood alone after the comma, so this is the bank pair of a block
            // move.
            const char* second = s;
            const uint32 dst = (uint32)Expression();
            if (v >= 0x100)
                Fail(op.mpPos, "Source bank out of range");
            if (dst >= 0x100)
                Fail(second, "Destination bank out of range");
            // Source in the low byte, destination in the high byte: $01,$02 becomes $0201.
            op.mValue = (sint32)(v + 256 * dst);
            op.mModes = Bit(kQVAsmBlockMove);
            return op;
        }
        // Relative, Long and RelLong are offered for any plain address, since a branch checks its
        // distance later. Signature and DP need a value below $100, and Abs one below $10000.
        if (v < 0x100)
            op.mModes = Bit(kQVAsmSignature) | Bit(kQVAsmDP) | Bit(kQVAsmAbs) | Bit(kQVAsmRelative) |
                        Bit(kQVAsmLong) | Bit(kQVAsmRelLong);
        else if (v < 0x10000)
            op.mModes = Bit(kQVAsmAbs) | Bit(kQVAsmRelative) | Bit(kQVAsmLong) | Bit(kQVAsmRelLong);
        else
            op.mModes = Bit(kQVAsmRelative) | Bit(kQVAsmLong) | Bit(kQVAsmRelLong);
        return op;
    }
};

// ---- the debugger-backed host ----------------------------------------------------------------

sint32 QVDebuggerCmdAssemble::DebuggerHost::ResolveSymbol(const char* name) {
    // Without a symbol lookup the answer is -1, which Primary reports as an unknown symbol.
    IQVDebuggerSymbolLookup* lookup = QVGetDebuggerSymbolLookup();
    return lookup ? (sint32)lookup->ResolveSymbol(name, false, false, false) : -1;
}

void QVDebuggerCmdAssemble::DebuggerHost::AddCustomSymbol(uint32 address, uint32 length, const char* name,
                                                          uint32 flags, uint16) {
    QVGetDebuggerObject().AddCustomSymbol(address, length, name, flags, 0);
}

void QVDebuggerCmdAssemble::DebuggerHost::WriteGlobalMemory(uint32 address, const void* data, uint32 length) {
    // With no debugger attached the bytes are dropped, though the line is still listed and the
    // address still advances.
    if (mOwner.mpDebugger)
        mOwner.mpDebugger->WriteGlobalMemory(address, data, length);
}

// ---- the command --------------------------------------------------------------------------

QVDebuggerCmdAssemble::QVDebuggerCmdAssemble(uint32 address, IQVLineAssemblerHost* host)
    : mAddress(address & 0xFFFFFF), mpHost(host ? host : &mDebuggerHost) {
    // Builds the name table when the command is created, so that the first typed line does not pay
    // for it.
    CommandTable();
}


// The text lives in mPrompt, so the returned pointer holds until the next call rebuilds it. Bank 0
// is shown without a bank: $0600 gives "0600", $012000 gives "01:2000". With both registers wide,
// "/MX" follows.
const char* QVDebuggerCmdAssemble::GetPrompt() {
    if (mAddress >= 0x10000)
        mPrompt.sprintf("%02X:%04X", mAddress >> 16, mAddress & 0xFFFF);
    else
        mPrompt.sprintf("%04X", mAddress);
    if (mbLongA || mbLongI)
        mPrompt.append_sprintf("/%s%s", mbLongA ? "M" : "", mbLongI ? "X" : "");
    return mPrompt.c_str();
}

void QVDebuggerCmdAssemble::EndCommand() {
    if (mAddress >= 0x10000)
        QVConsolePrintfImpl("%02X:%04X: end\n", mAddress >> 16, mAddress & 0xFFFF);
    else
        QVConsolePrintfImpl("%04X: end\n", mAddress);
}

// Returns false for a line of blanks alone. A null line, a comment, a good line and a failed one
// all return true, so an error does not end the session.
bool QVDebuggerCmdAssemble::ProcessSubCommand(const char* line) {
    mLineBytes.clear();
    if (!line)
        return true;
    const char* s = line;
    while (*s == ' ' || *s == '\t')
        ++s;
    if (!*s)
        return false;
    if (*s == ';')
        return true;

    Parser p{s, mAddress, Host()};
    try {
        AssembleLine(p);
    } catch (const ParseException& e) {
        if (e.mpMessage)
            QVConsolePrintfImpl("ERROR: %s\n       %s\n", e.mpMessage, line);
        else
            QVConsolePrintfImpl("ERROR: %s\n", line);
        // "ERROR: " and the indent of the second line are both seven characters wide, so a field
        // of 7 + offset puts the caret under the offending character.
        QVConsolePrintfImpl("%*c^\n", 7 + (int)(e.mpPos - line), ' ');
        // Drops the bytes of a half-assembled line. The address has not moved either, so the line
        // can simply be typed again.
        mLineBytes.clear();
        return true;
    }

    // Zero for ORG, LONGA and a lone label. ORG has by now moved mAddress, so its line is listed
    // with the new address.
    const uint32 count = (uint32)mLineBytes.size();
    KQStringA out;
    if (mAddress >= 0x10000)
        out.sprintf("%02X:%04X:", mAddress >> 16, mAddress & 0xFFFF);
    else
        out.sprintf("%04X:", mAddress);
    for (uint32 i = 0; i < count && i < 4; ++i)
        out.append_sprintf(" %02X", mLineBytes[i]);
    // The byte column is 13 characters wide in either case: two bytes take 6 and get 7 blanks, and
    // more than four show 12 characters and a "+".
    if (count > 4)
        out += "+";
    else
        out.append_sprintf("%*s", (int)(13 - 3 * count), "");
    QVConsolePrintfImpl("%s   %s\n", out.c_str(), line);
    if (count)
        Host().WriteGlobalMemory(mAddress, mLineBytes.data(), count);
    // Wraps at 24 bits: three bytes written at $FFFFFE leave the address at $000001.
    mAddress = (mAddress + count) & 0xFFFFFF;
    return true;
}

void QVDebuggerCmdAssemble::AssembleLine(Parser& p) {
    if (!IsIdentStart(*p.s))
        Fail(p.s);
    const char* first = p.s;
    size_t len = p.Identifier();
    const QVAsmCommandEntry* cmd = FindCommand(first, len);
    const char* label = nullptr;
    size_t labelLen = 0;
    // A first word that is no command is a label. Its colon is optional but must touch it; eating
    // that colon here keeps it from being taken for the one that joins stacked commands.
    if (!cmd) {
        label = first;
        labelLen = len;
        if (*p.s == ':')
            ++p.s;
        if (p.AtEnd()) {
            const std::string name(label, labelLen);
            Host().AddCustomSymbol(mAddress, 1, name.c_str(), 7, 0);
            return;
        }
        const char* pos = p.s;
        if (!IsIdentStart(*pos))
            Fail(pos, "Expected command or opcode");
        len = p.Identifier();
        cmd = FindCommand(pos, len);
        if (!cmd)
            Fail(pos, "Unknown command or opcode");
    }

    kqfastvector<const QVAsmCommandEntry*> cmds;
    cmds.push_back(cmd);
    // Gathers commands joined by ':' which will share one operand, as in LSR:LSR:STA $80.
    for (;;) {
        p.SkipSpaces();
        if (*p.s != ':')
            break;
        ++p.s;
        p.SkipSpaces();
        const char* pos = p.s;
        if (!IsIdentStart(*pos))
            Fail(pos, "Expected command or opcode");
        len = p.Identifier();
        const QVAsmCommandEntry* next = FindCommand(pos, len);
        if (!next)
            Fail(pos, "Unknown command or opcode");
        // Testing the new and the first command is enough, since those between were tested when
        // they were added.
        if (!IsStackable(next) || !IsStackable(cmds[0]))
            Fail(pos, "Stacking not allowed with command");
        cmds.push_back(next);
    }

    // The names are already known to be valid, but the operand has not been parsed, so the label
    // reaches the host before any symbol in the operand is looked up.
    if (label) {
        const std::string name(label, labelLen);
        Host().AddCustomSymbol(mAddress, 1, name.c_str(), 7, 0);
    }

    if (IsStackable(cmds[0]))
        AssembleStacked(p, cmds.data(), (int)cmds.size());
    else
        AssembleStandalone(p, cmds[0]);
}

// E8 is INX and C8 is INY. The count in the operand is repeated "times" over, for commands that
// step once per byte handled.
void QVDebuggerCmdAssemble::EmitPostIncrements(const OperandInfo& op, int times) {
    for (int t = 0; t < times; ++t) {
        for (sint32 i = 0; i < op.mXInc; ++i)
            EmitByte(0xE8);
        for (sint32 i = 0; i < op.mYInc; ++i)
            EmitByte(0xC8);
    }
}

// Each entry is the position of a branch opcode, and every branch is aimed at the current end of
// the line. So this must run right after the last byte to be skipped. INW $80 gives E6 80 D0 xx E6
// 81; the branch is at 2 and the end is 6, so the offset is 6 - 4 = 2.
void QVDebuggerCmdAssemble::PatchBranches(const kqfastvector<uint32>& offsets) {
    const uint32 end = (uint32)mLineBytes.size();
    for (uint32 at : offsets)
        mLineBytes[at + 1] = (uint8)(end - (at + 2));
}

void QVDebuggerCmdAssemble::EmitOpcode(const char* pos, const QVAsmOpcodeEntry* table, const OperandInfo& op,
                                       bool allowImplied, bool postIncrements) {
    const QVAsmOpcodeEntry* chosen = nullptr;
    for (const QVAsmOpcodeEntry* e = table; !(e->mMode & kQVAsmModeEnd); ++e) {
        if (op.mModes & Bit(e->mMode)) {
            chosen = e;
            break;
        }
    }
    // In a stacked line the operand may belong to another command, so one that cannot use it takes
    // its implied form: LSR:STA ($80),Y becomes 4A 91 80. An entry that matches the operand still
    // comes first.
    if (!chosen && allowImplied) {
        for (const QVAsmOpcodeEntry* e = table; !(e->mMode & kQVAsmModeEnd); ++e) {
            if (e->mMode == kQVAsmImplied) {
                chosen = e;
                break;
            }
        }
    }
    if (!chosen)
        Fail(pos, "Addressing mode not supported for instruction");

    // Taken before any byte is emitted, as branch distances are counted from the start of the
    // instruction.
    const uint32 insn = LineAddress();
    const uint32 v = (uint32)op.mValue;
    uint8 opcode = chosen->mOpcode;
    switch (chosen->mMode) {
        case kQVAsmImplied:
            EmitByte(opcode);
            // WDM, like COP, is followed by a signature byte that the CPU fetches and skips.
            if (opcode == 0x42)
                EmitByte(0);
            break;
        case kQVAsmImmediate: {
            // The first group of opcodes follows the accumulator width, the second the index
            // width; others such as REP and SEP stay at one byte. With a wide accumulator LDA #$12
            // becomes A9 12 00.
            bool wide = false;
            switch (opcode) {
                case 0x09: case 0x29: case 0x49: case 0x69: case 0x89: case 0xA9: case 0xC9: case 0xE9:
                    wide = mbLongA;
                    break;
                case 0xA0: case 0xA2: case 0xC0: case 0xE0:
                    wide = mbLongI;
                    break;
                default:
                    break;
            }
            if (wide) {
                if (v >= 0x10000)
                    Fail(pos, "Immediate value out of range (16-bit mode)");
                EmitByte(opcode);
                EmitByte((uint8)v);
                EmitByte((uint8)(v >> 8));
            } else {
                // The value is unsigned here, so #-1 is too large while #<-1 gives FF.
                if (v >= 0x100)
                    Fail(pos, "Immediate value out of range (8-bit mode)");
                EmitByte(opcode);
                EmitByte((uint8)v);
            }
            break;
        }
        case kQVAsmSignature:
            if (v >= 0x100)
                Fail(pos, "Immediate value out of range (8-bit mode)");
            EmitByte(opcode);
            EmitByte((uint8)v);
            break;
        case kQVAsmRelative: {
            if ((v & 0xFF0000) != (insn & 0xFF0000))
                Fail(pos, "Branch crosses bank boundary");
            // Distances count from the byte after the two-byte branch, so a branch to itself is
            // -2, or FE.
            const sint32 d = (sint32)(v - (insn + 2));
            if (d >= -128 && d <= 127) {
                EmitByte(opcode);
                EmitByte((uint8)d);
                break;
            }
            const QVAsmOpcodeEntry* lng = nullptr;
            for (const QVAsmOpcodeEntry* e = table; !(e->mMode & kQVAsmModeEnd); ++e)
                if (e->mMode == kQVAsmRelLong)
                    lng = e;
            if (!lng)
                Fail(pos, "Branch target out of range");
            // The long form is three bytes, hence a new distance from insn + 3. Sixteen bits reach
            // the whole bank, and the bank was checked above, so no range test is needed.
            const uint32 d16 = v - (insn + 3);
            EmitByte(lng->mOpcode);
            EmitByte((uint8)d16);
            EmitByte((uint8)(d16 >> 8));
            break;
        }
        case kQVAsmRelLong: {
            if ((v & 0xFF0000) != (insn & 0xFF0000))
                Fail(pos, "Long branch crosses bank boundary");
            const uint32 d16 = v - (insn + 3);
            EmitByte(opcode);
            EmitByte((uint8)d16);
            EmitByte((uint8)(d16 >> 8));
            break;
        }
        case kQVAsmBlockMove:
            EmitByte(opcode);
            // High byte first, which places the destination bank ahead of the source bank as the
            // CPU expects.
            EmitByte((uint8)(v >> 8));
            EmitByte((uint8)v);
            break;
        case kQVAsmDP: case kQVAsmDPX: case kQVAsmDPY: case kQVAsmDPInd: case kQVAsmDPIndX: case kQVAsmDPIndY:
        case kQVAsmDPLongInd: case kQVAsmDPLongIndY: case kQVAsmStackRel: case kQVAsmStackRelIndY:
            EmitByte(opcode);
            EmitByte((uint8)v);
            break;
        case kQVAsmLong: case kQVAsmLongX:
            EmitByte(opcode);
            EmitByte((uint8)v);
            EmitByte((uint8)(v >> 8));
            EmitByte((uint8)(v >> 16));
            break;
        default:  // the absolute modes
            EmitByte(opcode);
            EmitByte((uint8)v);
            EmitByte((uint8)(v >> 8));
            break;
    }
    if (postIncrements)
        EmitPostIncrements(op, 1);
}

namespace lineassembler {

// Byte k of an operand that is shifted over several bytes: bits 8k.. of an immediate value, or
// the address + k. An address that moves out of the direct page loses its direct-page modes.
QVDebuggerCmdAssemble::OperandInfo ShiftOperand(const QVDebuggerCmdAssemble::OperandInfo& op, int k) {
    QVDebuggerCmdAssemble::OperandInfo b = op;
    // Immediates are cut up rather than stepped: #$1234 gives $34 for k = 0 and $12 for k = 1.
    if (op.mModes & Bit(kQVAsmImmediate)) {
        b.mValue = (sint32)(((uint32)op.mValue >> (8 * k)) & 0xFF);
        return b;
    }
    b.mValue = (sint32)((uint32)op.mValue + (uint32)k);
    // For $FF the second byte is at $100, where DP no longer fits; the Abs mode that Operand
    // offered alongside remains and yields a three-byte instruction.
    if ((uint32)b.mValue >= 0x100)
        b.mModes &= ~kDPModes;
    return b;
}

// Restricts an operand to the modes that can address its following bytes.
void MakeShiftable(QVDebuggerCmdAssemble::OperandInfo& op, int n) {
    op.mModes &= kShiftableModes;
    // Keeps direct-page modes when the last byte, value + n - 1, is at most $FF. A word at $FE
    // gives $100 and stays; at $FF it gives $101, and then all its bytes use absolute addressing.
    // Mixing the two would go wrong with an index, as the modes wrap differently.
    if ((op.mModes & kDPModes) && (((uint32)op.mValue + (uint32)n) & 0xFFFF) > 0x100)
        op.mModes &= ~kDPModes;
    if (!op.mModes)
        Fail(op.mpPos, "Operand must be incrementable");
}

}  // namespace lineassembler

// The operand is parsed once and handed to each command. Every command appends to the same line
// buffer, which lets a skip measure the expansion that follows it.
void QVDebuggerCmdAssemble::AssembleStacked(Parser& p, const QVAsmCommandEntry* const* cmds, int count) {
    OperandInfo op = p.Operand();
    p.ExpectEnd();

    const uint32 lineAddress = mAddress;
    sint32 openSkip = -1;  // offset byte index of a skip still waiting for its command
    for (int i = 0; i < count; ++i) {
        const QVAsmCommandEntry* cmd = cmds[i];
        const uint32 before = (uint32)mLineBytes.size();
        const uint8 pseudo = cmd->mPseudo;
        bool isSkip = false;
        if (cmd->mpOpcodes) {
            // Post-increments are emitted after each real instruction, not once per line: LDA:STA
            // $80,X+ becomes B5 80 E8 95 80 E8.
            EmitOpcode(op.mpPos, cmd->mpOpcodes, op, count > 1, true);
        } else if (pseudo >= kQVAsmRepeatFirst && pseudo < kQVAsmSkipFirst) {
            OperandInfo target;
            // Repeats go back to the first instruction of the line: LDA:CMP:REQ $14 becomes A5 14
            // C5 14 F0 FA, where FA is -6.
            target.mValue = (sint32)lineAddress;
            target.mModes = Bit(kQVAsmRelative);
            EmitOpcode(op.mpPos, kQVAsmBranchOpcodes[pseudo - kQVAsmRepeatFirst], target, false, false);
        } else if (pseudo >= kQVAsmSkipFirst && pseudo < kQVAsmJumpFirst) {
            // A skip's length is that of the next command, so two in a row would leave the first
            // jumping into the middle of the second.
            if (openSkip >= 0)
                Fail(op.mpPos, "Cannot skip another skip pseudo-op");
            EmitByte(kQVAsmBranchBytes[pseudo - kQVAsmSkipFirst]);
            EmitByte(0);
            isSkip = true;
        } else if (pseudo >= kQVAsmJumpFirst && pseudo < kQVAsmADD) {
            const int cc = pseudo - kQVAsmJumpFirst;
            const uint32 pc = LineAddress();
            const sint32 d = (sint32)((uint32)op.mValue - pc);
            OperandInfo target = op;
            target.mModes = Bit(kQVAsmRelative);
            // The distance is from the start of the branch, two bytes before the CPU counts, so
            // -126..129 matches the signed byte range -128..127.
            if (d >= -126 && d <= 129) {
                EmitOpcode(op.mpPos, kQVAsmBranchOpcodes[cc], target, false, false);
            } else {
                // The opposite condition branches over the jump: 3 bytes of JMP, or 4 of JML.
                const bool isLong = (uint32)op.mValue >= 0x10000;
                // Opposites differ in the lowest index bit. JEQ $2000 from afar becomes D0 03 4C
                // 00 20.
                EmitByte(kQVAsmBranchBytes[cc ^ 1]);
                EmitByte(isLong ? 4 : 3);
                OperandInfo jump = op;
                // A single mode is forced so that the jump has exactly the length just written as
                // the branch offset.
                jump.mModes = Bit(isLong ? kQVAsmLong : kQVAsmAbs);
                EmitOpcode(op.mpPos, kQVAsmOpcodes_JMP, jump, false, false);
            }
        } else if (pseudo == kQVAsmADD || pseudo == kQVAsmSUB) {
            // CLC (18) or SEC (38) first, so the result does not depend on the carry left by
            // earlier code: ADD #5 becomes 18 69 05.
            EmitByte(pseudo == kQVAsmADD ? 0x18 : 0x38);
            EmitOpcode(op.mpPos, pseudo == kQVAsmADD ? kQVAsmOpcodes_ADC : kQVAsmOpcodes_SBC, op, false, true);
        } else if (pseudo == kQVAsmPHR) {
            // Pushes A, then X and Y by way of A. A must go first, as the transfers overwrite it;
            // PLR pulls in reverse order and restores A last.
            for (uint8 b : {0x48, 0x8A, 0x48, 0x98, 0x48})
                EmitByte(b);
        } else if (pseudo == kQVAsmPLR) {
            for (uint8 b : {0x68, 0xA8, 0x68, 0xAA, 0x68})
                EmitByte(b);
        } else {
            const bool dec = pseudo >= kQVAsmDEW;
            // The number within the group gives the width: INW is 2 bytes, INL 3 and IND 4, for
            // example 31 - 29 + 2.
            const int n = (pseudo - (dec ? kQVAsmDEW : kQVAsmINW)) + 2;
            const QVAsmOpcodeEntry* table = dec ? kQVAsmOpcodes_DEC : kQVAsmOpcodes_INC;
            OperandInfo sh = op;
            MakeShiftable(sh, n);
            kqfastvector<uint32> branches;
            EmitOpcode(op.mpPos, table, ShiftOperand(sh, 0), false, false);
            for (int k = 1; k < n; ++k) {
                branches.push_back((uint32)mLineBytes.size());
                EmitByte(0xD0);
                EmitByte(0);
                EmitOpcode(op.mpPos, table, ShiftOperand(sh, k), false, false);
            }
            PatchBranches(branches);
        }

        // This command ends an open skip; its size, whole expansion included, is the branch
        // offset. CMP:SCC:INX $80 gives C5 80 90 01 E8, with the offset byte at index 3 filled in
        // after INX.
        if (openSkip >= 0 && !isSkip) {
            mLineBytes[(uint32)openSkip] = (uint8)(mLineBytes.size() - before);
            openSkip = -1;
        }
        if (isSkip)
            openSkip = (sint32)before + 1;
    }
    if (openSkip >= 0)
        Fail(op.mpPos, "Cannot end with skip pseudo-op");
}

void QVDebuggerCmdAssemble::AssembleStandalone(Parser& p, const QVAsmCommandEntry* cmd) {
    const uint8 pseudo = cmd->mPseudo;
    if (pseudo >= kQVAsmADB && pseudo < kQVAsmMVA) {
        // The offsets 0 to 3 stand for ADB, SBB, ADW and SBW: odd ones subtract, and the upper two
        // work on words.
        const bool sub = (pseudo - kQVAsmADB) & 1;
        const int n = (pseudo - kQVAsmADB) < 2 ? 1 : 2;
        const OperandInfo src1 = p.Operand();
        const OperandInfo src2 = p.Operand();
        const OperandInfo dst = p.Operand();
        p.ExpectEnd();
        // Carry is set up once, ahead of the low byte. Loads and stores leave it alone, so it
        // flows into the high byte: ADW $80 #5 $82 gives 18 A5 80 69 05 85 82 A5 81 69 00 85 83.
        EmitByte(sub ? 0x38 : 0x18);
        for (int k = 0; k < n; ++k) {
            EmitOpcode(src1.mpPos, kQVAsmOpcodes_LDA, ShiftOperand(src1, k), false, false);
            EmitOpcode(src2.mpPos, sub ? kQVAsmOpcodes_SBC : kQVAsmOpcodes_ADC, ShiftOperand(src2, k), false, false);
            EmitOpcode(dst.mpPos, kQVAsmOpcodes_STA, ShiftOperand(dst, k), false, false);
        }
        for (const OperandInfo* o : {&src1, &src2, &dst})
            EmitPostIncrements(*o, n);
    } else if (pseudo >= kQVAsmMVA && pseudo < kQVAsmMWA) {
        static const QVAsmOpcodeEntry* const kLoads[3] = {kQVAsmOpcodes_LDA, kQVAsmOpcodes_LDX, kQVAsmOpcodes_LDY};
        static const QVAsmOpcodeEntry* const kStores[3] = {kQVAsmOpcodes_STA, kQVAsmOpcodes_STX, kQVAsmOpcodes_STY};
        // Picks A, X or Y; the load and store tables must list the registers in the same order.
        // MVX #5 $80 becomes A2 05 86 80.
        const int r = pseudo - kQVAsmMVA;
        const OperandInfo src = p.Operand();
        const OperandInfo dst = p.Operand();
        p.ExpectEnd();
        EmitOpcode(src.mpPos, kLoads[r], src, false, false);
        EmitOpcode(dst.mpPos, kStores[r], dst, false, false);
        // Both increments wait until after the store, so a "+" on the source does not shift the
        // address of the destination.
        EmitPostIncrements(src, 1);
        EmitPostIncrements(dst, 1);
    } else if (pseudo >= kQVAsmMWA && pseudo < kQVAsmCPB) {
        static const QVAsmOpcodeEntry* const kLoads[3] = {kQVAsmOpcodes_LDA, kQVAsmOpcodes_LDX, kQVAsmOpcodes_LDY};
        static const QVAsmOpcodeEntry* const kStores[3] = {kQVAsmOpcodes_STA, kQVAsmOpcodes_STX, kQVAsmOpcodes_STY};
        const int r = pseudo - kQVAsmMWA;
        OperandInfo src = p.Operand();
        OperandInfo dst = p.Operand();
        p.ExpectEnd();
        // Done before any byte is emitted, so both halves of the word are judged together. MWA
        // #$1234 $80 then gives A9 34 85 80 A9 12 85 81.
        MakeShiftable(src, 2);
        MakeShiftable(dst, 2);
        for (int k = 0; k < 2; ++k) {
            EmitOpcode(src.mpPos, kLoads[r], ShiftOperand(src, k), false, false);
            EmitOpcode(dst.mpPos, kStores[r], ShiftOperand(dst, k), false, false);
        }
        EmitPostIncrements(src, 1);
        EmitPostIncrements(dst, 1);
    } else if (pseudo >= kQVAsmCPB && pseudo < kQVAsmORG) {
        const int n = pseudo - kQVAsmCPB + 1;
        OperandInfo src1 = p.Operand();
        OperandInfo src2 = p.Operand();
        p.ExpectEnd();
        // INX and INY set N and Z, so an increment after the compare would destroy the result the
        // command exists to produce.
        for (const OperandInfo* o : {&src1, &src2})
            if (o->mXInc || o->mYInc)
                Fail(o->mpPos, "Cannot use post-increment with CPB/CPW/CPL/CPD");
        // One byte needs no stepping, so CPB accepts the indirect modes that the wider compares
        // refuse.
        if (n == 1) {
            EmitOpcode(src1.mpPos, kQVAsmOpcodes_LDA, src1, false, false);
            EmitOpcode(src2.mpPos, kQVAsmOpcodes_CMP, src2, false, false);
            return;
        }
        MakeShiftable(src1, n);
        MakeShiftable(src2, n);
        kqfastvector<uint32> branches;
        // Starts at the high byte and leaves at the first difference, so the flags come from the
        // most significant byte that differs. CPW $80 $82 gives A5 81 C5 83 D0 04 A5 80 C5 82.
        for (int k = n - 1; k >= 0; --k) {
            EmitOpcode(src1.mpPos, kQVAsmOpcodes_LDA, ShiftOperand(src1, k), false, false);
            EmitOpcode(src2.mpPos, kQVAsmOpcodes_CMP, ShiftOperand(src2, k), false, false);
            if (k) {
                branches.push_back((uint32)mLineBytes.size());
                EmitByte(0xD0);
                EmitByte(0);
            }
        }
        PatchBranches(branches);
    } else if (pseudo == kQVAsmORG) {
        p.SkipSpaces();
        const sint32 v = p.Expression();
        p.ExpectEnd();
        // A negative value leaves the address alone; others are cut to 24 bits. The line emits
        // nothing, so the next one starts exactly here.
        if (v >= 0)
            mAddress = (uint32)v & 0xFFFFFF;
    } else {
        p.SkipSpaces();
        const char* pos = p.s;
        const size_t len = p.Identifier();
        bool on;
        if (len == 2 && !strncasecmp(pos, "on", 2))
            on = true;
        else if (len == 3 && !strncasecmp(pos, "off", 3))
            on = false;
        else
            Fail(pos, "Expected 'on' or 'off'");
        // Checked before the width is changed, so a line with trailing text leaves the setting
        // alone. The new width applies to immediates in later lines and shows in the prompt.
        p.ExpectEnd();
        (pseudo == kQVAsmLONGA ? mbLongA : mbLongI) = on;
    }
}

void QVCreateDebuggerCmdAssemble(uint32 address, IQVDebuggerActiveCommand** out) {
    QVDebuggerCmdAssemble* cmd = new QVDebuggerCmdAssemble(address);
    // This reference passes to the caller along with the pointer, and the caller has to release
    // it.
    cmd->AddRef();
    *out = cmd;
}
