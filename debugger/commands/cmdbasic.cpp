// The console's BASIC commands over the interpreter's tables in emulated memory.
#include <debugger/commands/cmdbasic.h>

#include <base/exception.h>
#include <base/filereplace.h>
#include <base/stream.h>
#include <cpu/cpuconsole.h>
#include <cpu/debugtarget.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/debuggercore.h>
#include <machine/simulator.h>
#include <sio/fpaccel.h>

#include <cmath>
#include <iterator>

namespace cmdbasic {

// The interpreter's nine pointers at $80-$91.
struct Pointers {
    // The order is that of the words in memory, two bytes apart: mLomem at $80, mVntp at $82, up
    // to mMemtop at $90. ReadPointers fills the struct by position, so reordering the fields would
    // mix up the pointers.
    uint16 mLomem, mVntp, mVntd, mVvtp, mStmtab, mStmcur, mStarp, mRunstk, mMemtop;
};

// Byte reads at 16-bit addresses, through the current debug target or the main CPU's view.
class Memory {
public:
    // One constructor sets the target and the other the simulator; the pointer left null tells
    // Byte which one to read from.
    explicit Memory(const IQVDebugTarget* target) : mpTarget(target) {}
    explicit Memory(const QVSimulator* sim) : mpSim(sim) {}

    uint8 Byte(uint32 address) const {
        // Addresses wrap at 64K, so callers may pass sums past the end: $FFFF + 1 reads $0000.
        const uint16 a = (uint16)address;
        return mpTarget ? mpTarget->DebugReadByte(a) : mpSim->DebugReadByte(a);
    }
    // Low byte first: $34 followed by $12 gives $1234.
    uint16 Word(uint32 address) const { return (uint16)(Byte(address) | Byte(address + 1) << 8); }
    void Read(uint32 address, uint8* dst, uint32 n) const {
        for (uint32 i = 0; i < n; ++i)
            dst[i] = Byte(address + i);
    }
    // Reads a six-byte decimal floating-point number and converts it to binary.
    double Float(uint32 address) const {
        uint8 bytes[6];
        Read(address, bytes, 6);
        return QVReadDecFloatAsBinary(bytes);
    }
    Pointers ReadPointers() const {
        uint16 w[9];
        for (uint32 i = 0; i < 9; ++i)
            w[i] = Word(0x80 + 2 * i);
        return {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]};
    }

private:
    const IQVDebugTarget* mpTarget = nullptr;
    const QVSimulator* mpSim = nullptr;
};

// Indexed directly by statement token, $00 to $37. Token $36 has an empty but non-null name, so
// the lister accepts it and handles it as an implied LET.
constexpr const char* kStatements[0x38] = {
    "REM",     "DATA",    "INPUT",  "COLOR",    "LIST",  "ENTER",    "LET",    "IF",       "FOR",    "NEXT",
    "GOTO",    "GO TO",   "GOSUB",  "TRAP",     "BYE",   "CONT",     "COM",    "CLOSE",    "CLR",    "DEG",
    "DIM",     "END",     "NEW",    "OPEN",     "LOAD",  "SAVE",     "STATUS", "NOTE",     "POINT",  "XIO",
    "ON",      "POKE",    "PRINT",  "RAD",      "READ",  "RESTORE",  "RETURN", "RUN",      "STOP",   "POP",
    "?",       "GET",     "PUT",    "GRAPHICS", "PLOT",  "POSITION", "DOS",    "DRAWTO",   "SETCOLOR", "LOCATE",
    "SOUND",   "LPRINT",  "CSAVE",  "CLOAD",    "",      "ERROR -",
};

// Statement tokens $38-$65 of the two extended dialects.
constexpr const char* kStatementsBXE[46] = {
    "WHILE",  "ENDWHILE", "TRACEOFF", "TRACE",   "ELSE",      "ENDIF",  "DPOKE",  "LOMEM",   "DEL",
    "RPUT",   "RGET",     "BPUT",     "BGET",    "TAB",       "CP",     "ERASE",  "PROTECT", "UNPROTECT",
    "DIR",    "RENAME",   "MOVE",     "MISSILE", "PMCLR",     "PMCOLOR", "PMGRAPHICS", "PMMOVE", "PMWIDTH",
    "SET",    "LVAR",     "RENUM",    "FAST",    "LOCAL",     "EXTEND", "PROCEDURE", nullptr, "CALL",
    "SORTUP", "SORTDOWN", "EXIT",     "NUM",     "HITCLR",    "INVERSE", "NORMAL", "BLOAD",   "BSAVE",
    nullptr,
};
// Indexed by token minus $38, so $3C is entry 4, REPEAT. A null entry makes the lister report an
// invalid token. FrameName relies on the same numbering.
constexpr const char* kStatementsTBXL[46] = {
    "DPOKE", "MOVE",  "-MOVE",  "*F",     "REPEAT", "UNTIL",  "WHILE", "WEND",   "ELSE",  "ENDIF",
    "BPUT",  "BGET",  "FILLTO", "DO",     "LOOP",   "EXIT",   "DIR",   "LOCK",   "UNLOCK", "RENAME",
    "DELETE", "PAUSE", "TIME$=", "PROC",  "EXEC",   "ENDPROC", "FCOLOR", "*L",   "---",   "RENUM",
    "DEL",   "DUMP",  "TRACE",  "TEXT",   "BLOAD",  "BRUN",   "GO#",   "#",      "*B",    "PAINT",
    "CLS",   "DSOUND", "CIRCLE", "%PUT",  "%GET",   nullptr,
};
// Ties the table sizes to the token range, so a name added or dropped without adjusting the range
// fails to compile instead of shifting the lookup.
static_assert(std::size(kStatementsBXE) == 0x66 - 0x38 && std::size(kStatementsTBXL) == 0x66 - 0x38);

// Operand tokens $12-$54, the same in both dialects ($14 and $16 are handled by the lister).
constexpr const char* kOperators[0x55 - 0x12] = {
    ",",    "$",    ": ",   ";",     nullptr, " GOTO ", " GOSUB ", " TO ",  " STEP ", " THEN ", "#",
    "<=",   "<>",   ">=",   "<",     ">",     "=",      "^",       "*",     "+",      "-",      "/",
    " NOT ", " OR ", " AND ", "(",   ")",     "=",      "=",       "<=",    "<>",     ">=",     "<",
    ">",    "=",    "+",    "-",     "(",     "",       "",        "(",     "(",      ",",      "STR$",
    "CHR$", "USR",  "ASC",  "VAL",   "LEN",   "ADR",    "ATN",     "COS",   "PEEK",   "SIN",    "RND",
    "FRE",  "EXP",  "LOG",  "CLOG",  "SQR",   "SGN",    "ABS",     "INT",   "PADDLE", "STICK",  "PTRIG",
    "STRIG",
};
// A declared bound with too few names would still compile, filling the rest with null, so this
// guards the size and not the number of names.
static_assert(std::size(kOperators) == 0x55 - 0x12);

// Operand tokens $55-$6D by dialect.
constexpr const char* kOperatorsBXE[0x6E - 0x55] = {
    "USING", "%",     "!",    "&",    ";",      "BUMP(",  "FIND(",  "HEX$",   "RANDOM(", "DPEEK",
    "SYS",   "VSTICK", "HSTICK", "PMADR", "ERR", "TAB",    "PEN",    "LEFT$(", "RIGHT$(", "MID$(",
    nullptr, nullptr, nullptr, nullptr, nullptr,
};
// Indexed by token minus $55: $58 is entry 3, INSTR here but the & operator in the other dialect.
constexpr const char* kOperatorsTBXL[0x6E - 0x55] = {
    "DPEEK", "&",      "!",     "INSTR", "INKEY$", " EXOR ", "HEX$", "DEC", " DIV ", "FRAC",
    "TIME$", "TIME",   " MOD ", " EXEC ", "RND",   "RAND",   "TRUNC", "%0", "%1",    "%2",
    "%3",    " GO# ",  "UINSTR", "ERR",  "ERL",
};
static_assert(std::size(kOperatorsBXE) == 0x6E - 0x55 && std::size(kOperatorsTBXL) == 0x6E - 0x55);

// The text of an operand token outside the data-carrying ones; null when invalid.
const char* OperatorText(uint8 t, bool tbxl) {
    // A null entry in the table returns null just like a token out of range, so the caller needs
    // one test for both.
    if (t >= 0x12 && t < 0x55)
        return kOperators[t - 0x12];
    if (t >= 0x55 && t < 0x6E)
        return (tbxl ? kOperatorsTBXL : kOperatorsBXE)[t - 0x55];
    return nullptr;
}

// Appends the name of variable i (digits: the token's value) as the name table gives it, or
// the synthetic name from the value table's type byte when the name cannot be used.
void AppendVariableName(KQStringA& text, const Memory& mem, const Pointers& p, uint32 i, uint32 digits,
                        bool tbxl) {
    // With an empty name table there are no names to walk, and the type byte is not consulted
    // either: the result is the plain form, such as _V83.
    if (p.mVntp >= p.mVvtp) {
        text.append_sprintf("_V%02X", digits);
        return;
    }
    uint32 pos = p.mVntp;
    // Names have no index, so the walk skips i of them, each ending at a byte with bit 7 set.
    // Running into the value table leaves pos at its start, and the synthetic name is used.
    for (uint32 n = 0; n < i && pos < p.mVvtp; ++n) {
        while (pos < p.mVvtp) {
            if (mem.Byte(pos++) & 0x80)
                break;
        }
    }
    const size_t start = text.size();
    if (pos < p.mVvtp) {
        uint32 chars = 0;
        for (;;) {
            if (pos >= p.mVvtp)
                break;
            const uint8 b = mem.Byte(pos++);
            const uint8 c = b & 0x7F;
            // One unprintable character makes the whole name unusable; the part already appended
            // is cut off at start below.
            if (c < 0x20 || c == 0x7F)
                break;
            // At most 16 characters are shown, but reading goes on to the byte with bit 7 set, so
            // a long name still has to be properly ended to count.
            if (chars < 16)
                text += (char)c;
            ++chars;
            if (b & 0x80)
                return;
        }
        text.resize(start);
    }
    // Value table entries are eight bytes and begin with the type. Type $81 gives a $ suffix, $41
    // an opening bracket, and $00 no suffix. Types from $C0 get the # prefix in the one dialect;
    // in the other, bit 7 makes them look like strings.
    const uint8 type = mem.Byte(p.mVvtp + 8 * i);
    if (tbxl && type >= 0xC0)
        text.append_sprintf("#_V%02X", digits);
    else if (type & 0x80)
        text.append_sprintf("_V%02X$", digits);
    else if (type > 0x3F)
        text.append_sprintf("_V%02X(", digits);
    else
        text.append_sprintf("_V%02X", digits);
}

struct ListOptions {
    // Puts each statement and operand token on a line of its own, with its address and raw bytes.
    bool mbDetail;
    // Selects the name tables, and also makes operand token $00 a prefix for variables past the
    // first 128.
    bool mbTbxl;
    bool mbMark;
    // Byte offset of a token from the start of its line, compared with the offset about to be
    // read; looked at when mbMark is set.
    uint32 mMark;
};

// Lists the line at a; false when the listing must stop (a bad line or an invalid operand).
// The previous line number is updated.
bool ListLine(const Memory& mem, const Pointers& ptrs, uint16 a, const ListOptions& opt, sint32& previous,
              uint32& number) {
    QVDebugger& dbg = QVGetDebuggerObject();
    // A line starts with its number in two bytes and its length in one; statements follow from
    // offset 3.
    number = mem.Word(a);
    const uint32 len = mem.Byte(a + 2u);
    KQStringA text;
    text.sprintf("%s: %u ", dbg.GetAddressText(a, true, false).c_str(), number);
    // 32768 itself is accepted. Numbers must rise strictly from one line to the next, so a
    // continuous listing that runs into garbage or wraps around memory comes to an end.
    if (number > 32768 || (sint32)number <= previous) {
        text += "[invalid line number]\n";
        QVConsoleWrite(text.c_str());
        return false;
    }
    previous = (sint32)number;
    // A length of 2 or less does not even cover the three header bytes, so no next line can be
    // derived from it.
    if (len <= 2) {
        text += "[invalid line length]\n";
        QVConsoleWrite(text.c_str());
        return false;
    }
    // Set before the tokens are decoded, so that the next listing without an address goes on after
    // this line even when a token turns out to be invalid.
    dbg.SetContinuationAddress((uint32)a + len);

    bool keepGoing = true;
    // Does not empty the text. In detail mode the sprintf that follows replaces it, and the last
    // flush is followed by no further use.
    auto flush = [&] {
        text += '\n';
        QVConsoleWrite(text.c_str());
    };
    uint32 p = 3;
    // A length of exactly 3 is a line without statements: its number is printed alone.
    bool lineDone = len == 3;
    while (!lineDone) {
        const uint32 e = mem.Byte(a + p);
        // The first byte of a statement is the offset of its end, counted from the line start. It
        // must lie beyond p and within the line; otherwise the decoding stops here, while a
        // continuous listing still goes on to the next line.
        if (e > len || e <= p)
            break;
        // The statement token sits one byte after the end offset, hence p + 1.
        if (opt.mbMark && opt.mMark == p + 1)
            text += ">>";
        const uint8 t = mem.Byte(a + p + 1);
        if (opt.mbDetail) {
            flush();
            text.sprintf("$%04X:    $%02X $%02X   ", (a + p) & 0xFFFF, e, t);
        }
        const char* name = nullptr;
        if (t < 0x38)
            name = kStatements[t];
        else if (t < 0x65)
            name = (opt.mbTbxl ? kStatementsTBXL : kStatementsBXE)[t - 0x38];
        // An unknown statement ends this line but leaves keepGoing true, unlike an invalid
        // operand, so a continuous listing moves on.
        if (!name) {
            text.append_sprintf("[invalid statement token: $%02X]", t);
            break;
        }
        if (t == 0x36) {
            if (opt.mbDetail)
                text += "(let)";
        } else {
            text += name;
            text += ' ';
        }
        // REM, DATA and the error statement carry plain text instead of operand tokens. It runs to
        // the end of the line, not to the statement's end offset.
        if (t == 0x00 || t == 0x01 || t == 0x37) {
            for (uint32 q = p + 2; q < len; ++q) {
                // Bit 7 is dropped before the test, so a closing $9B is shown as {1B}.
                const uint8 c = mem.Byte(a + q) & 0x7F;
                if (c < 0x20 || c == 0x7F)
                    text.append_sprintf("{%02X}", c);
                else
                    text += (char)c;
            }
            text.append_sprintf(" {end $%04X}", (a + len) & 0xFFFF);
            break;
        }

        uint32 q = p + 2;
        bool statementEnds = false;
        while (q < e && !statementEnds) {
            if (opt.mbMark && opt.mMark == q)
                text += ">>";
            const uint32 at = a + q;
            const uint8 tok = mem.Byte(at);
            // From here q is past the token, and the branches below read their data at a + q and
            // advance q over it.
            ++q;
            // Ends the line whatever the statement's end offset says; the address shown is the one
            // after this token.
            if (tok == 0x16) {
                text.append_sprintf(" {end $%04X}", (a + q) & 0xFFFF);
                lineDone = true;
                break;
            }
            const bool extended = opt.mbTbxl && tok == 0x00;
            uint8 b = 0;
            // The byte after the prefix is consumed before the detail text is written, so both
            // bytes appear on the same line.
            if (extended)
                b = mem.Byte(a + q++);
            if (opt.mbDetail) {
                flush();
                if (extended)
                    text.sprintf("$%04X:      $%02X $%02X    ", at & 0xFFFF, 0, b);
                else
                    text.sprintf("$%04X:      $%02X        ", at & 0xFFFF, tok);
            }
            // The statement separator. Leaving the loop with q behind it places the next
            // statement's header at q.
            if (tok == 0x14) {
                text += ": ";
                statementEnds = true;
            } else if (tok == 0x0D || tok == 0x0E) {
                // Tokens $0D and $0E are both followed by a six-byte number; $0D is shown in
                // hexadecimal and $0E in decimal.
                const double v = mem.Float(a + q);
                q += 6;
                if (tok == 0x0E)
                    text.append_sprintf("%G", v);
                else {
                    const double whole = std::trunc(v);
                    // Casting a double outside the 64-bit range is undefined, so large values are
                    // clamped first. The low 32 bits are then printed: 255.7 gives $00FF and -1
                    // gives $FFFFFFFF.
                    const sint64 n = whole >= 9.2e18 ? INT64_MAX : whole <= -9.2e18 ? INT64_MIN : (sint64)whole;
                    text.append_sprintf("$%04X", (uint32)n);
                }
            } else if (tok == 0x0F) {
                text += '"';
                // A string constant is a length byte followed by that many characters, and bytes
                // outside printable ASCII appear as hexadecimal in braces.
                const uint32 n = mem.Byte(a + q++);
                for (uint32 k = 0; k < n; ++k) {
                    const uint8 c = mem.Byte(a + q + k);
                    if (c >= 0x20 && c < 0x7F)
                        text += (char)c;
                    else
                        text.append_sprintf("{%02X}", c);
                }
                q += n;
                text += '"';
            } else if (tok >= 0x80) {
                // Tokens from $80 are variables 0 to 127. The token itself supplies the digits, so
                // an unnamed variable 3 appears as _V83.
                AppendVariableName(text, mem, ptrs, tok - 0x80u, tok, opt.mbTbxl);
            } else if (extended) {
                // The subtraction wraps in eight bits: a following byte of $00 is variable 128 and
                // $05 is variable 133. This branch must come before OperatorText, which has no
                // entry for token $00.
                const uint32 index = (uint8)(b - 0x80);
                AppendVariableName(text, mem, ptrs, index, index, true);
            } else if (const char* op = OperatorText(tok, opt.mbTbxl)) {
                text += op;
            } else {
                text.append_sprintf(" [invalid token $%02X]", tok);
                // An operand that cannot be decoded also stops a continuous listing, as the
                // function returns false.
                keepGoing = false;
                lineDone = true;
                break;
            }
        }
        if (lineDone || q >= len)
            break;
        // The next statement begins where the tokens ended, which is not necessarily the end
        // offset. As q is past p, the loop moves forward.
        p = q;
    }
    flush();
    return keepGoing;
}

// These helpers reach the simulator itself, while the listing commands read through the selected
// debug target.
QVSimulator& Sim() { return *QVGetDebuggerObject().GetSimulator(); }

// Writes at 16-bit addresses of the main CPU's view.
void Poke(uint32 address, uint8 value) { Sim().DebugGlobalWriteByte((uint16)address, value); }
// Stores the low byte first; bits above the sixteenth are dropped by the casts.
void PokeWord(uint32 address, uint32 value) {
    Poke(address, (uint8)value);
    Poke(address + 1, (uint8)(value >> 8));
}

// The pointer checks before a repair or a save, the first that fails raised.
void CheckRegions(const Pointers& p, bool argumentStack) {
    // Requested by the save and not by the repairs. The subtraction is signed, so a name table
    // below LOMEM counts as negative and fails too.
    if (argumentStack && (sint32)p.mVntp - (sint32)p.mLomem < 256)
        throw KQException("Invalid argument stack region.");
    // The checks follow the tables' order in memory, and equal pointers pass because a region may
    // be empty. The repairs and the save subtract these pointers without further checks.
    if (p.mVvtp < p.mVntp)
        throw KQException("Invalid variable name table region.");
    if (p.mStmtab < p.mVvtp)
        throw KQException("Invalid variable value table region.");
    if (p.mStarp < p.mStmtab)
        throw KQException("Invalid statement table region.");
    if (p.mRunstk < p.mStarp)
        throw KQException("Invalid string/array region.");
    if (p.mMemtop < p.mRunstk)
        throw KQException("Invalid runtime stack region.");
    // Value table entries are eight bytes, so any remainder means that one of the two pointers is
    // wrong. The earlier checks guarantee that the difference is not negative.
    if ((p.mStmtab - p.mVvtp) % 8)
        throw KQException("Invalid variable value table region ($%04X-%04X)", p.mVvtp, p.mStmtab - 1);
}

// The name of a frame of the extended dialect's stack other than FOR.
const char* FrameName(uint8 type) {
    // Apart from $18, the types match the opening statements in kStatementsTBXL: $3C REPEAT, $3E
    // WHILE, $45 DO and $50 EXEC. The name returned is the statement that closes the frame.
    switch (type) {
        case 0x18: return "RETURN";
        case 0x3C: return "UNTIL";
        case 0x3E: return "WEND";
        case 0x45: return "LOOP";
        case 0x50: return "ENDPROC";
        default: return "?";
    }
}

}  // namespace cmdbasic

using namespace cmdbasic;

void QVConsoleCmdBasicDumpLine(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch detail("k");
    QVDebuggerCmdSwitch tbxl("t");
    QVDebuggerCmdSwitch continuous("c");
    // The mark is limited to 255 because a line's length, and so an offset within it, fits in one
    // byte.
    QVDebuggerCmdSwitchExprNumArg mark("o", 0, 255);
    QVDebuggerCmdExprAddr address(false, true);
    parser >> detail >> tbxl >> continuous >> mark >> address >> 0;

    QVDebugger& dbg = QVGetDebuggerObject();
    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return;
    const Memory mem(target);
    const Pointers ptrs = mem.ReadPointers();
    // A star selects the current statement's line, a given address is taken as it is, and without
    // one the listing resumes where the last one stopped. An address of 0 falls through to the
    // first program line.
    uint32 a = address.mbStar ? ptrs.mStmcur : address.mbValid ? address.mValue : dbg.GetContinuationAddress();
    if (a == 0)
        a = ptrs.mStmtab;
    const ListOptions opt{detail.mbPresent, tbxl.mbPresent, mark.mbPresent, (uint32)mark.mValue};
    sint32 previous = -1;
    for (;;) {
        uint32 number = 0;
        if (!ListLine(mem, ptrs, (uint16)a, opt, previous, number) || !continuous.mbPresent || number == 32768)
            return;
        // The stored address may exceed 64K when a line ends at the top of memory, so it is
        // wrapped.
        a = dbg.GetContinuationAddress() & 0xFFFF;
    }
}

void QVConsoleCmdBasic(QVDebuggerCmdParser& parser) {
    parser >> 0;
    IQVDebugTarget* target = QVGetDebuggerObject().GetTarget();
    if (!target)
        return;
    uint8 raw[18];
    target->DebugReadMemory(0x80, raw, sizeof raw);
    uint16 w[9];
    for (int i = 0; i < 9; ++i)
        w[i] = (uint16)(raw[2 * i] | raw[2 * i + 1] << 8);
    // The signed difference lets damaged pointers show up as negative sizes instead of huge ones.
    const auto size = [](uint16 from, uint16 to) { return (sint32)to - (sint32)from; };
    QVConsoleWrite("BASIC table pointers:\n");
    QVConsolePrintfImpl("  LOMEM   Low memory bound      %04X\n", w[0]);
    QVConsolePrintfImpl("  VNTP    Variable name table   %04X (%d bytes)\n", w[1], size(w[1], w[3]));
    QVConsolePrintfImpl("  VVTP    Variable value table  %04X (%d bytes)\n", w[3], size(w[3], w[4]));
    // The size runs to STARP, w[6], because w[5] is the current statement, which points into the
    // table and does not bound it.
    QVConsolePrintfImpl("  STMTAB  Statement table       %04X (%d bytes)\n", w[4], size(w[4], w[6]));
    QVConsolePrintfImpl("  STMCUR  Current statement     %04X\n", w[5]);
    QVConsolePrintfImpl("  STARP   String/array table    %04X (%d bytes)\n", w[6], size(w[6], w[7]));
    QVConsolePrintfImpl("  RUNSTK  Runtime stack         %04X (%d bytes)\n", w[7], size(w[7], w[8]));
    QVConsolePrintfImpl("  MEMTOP  Top of used memory    %04X\n", w[8]);
}

void QVConsoleCmdBasicDumpStack(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch addresses("a");
    QVDebuggerCmdSwitch tbxl("t");
    parser >> addresses >> tbxl >> 0;

    // Reads the main CPU's memory, whichever debug target is selected.
    const Memory mem(&Sim());
    const uint32 runstk = mem.Word(0x8E);
    const uint32 memtop = mem.Word(0x90);
    if (runstk > memtop)
        throw KQException("Invalid runtime stack ($%04X > $%04X)", runstk, memtop);
    const bool a = addresses.mbPresent;
    // Frames are found from the top down, since the last four bytes of a frame hold its type, line
    // and offset. The subtraction is unsigned and cannot wrap, because top starts at or above
    // runstk and is lowered only after a size check.
    for (uint32 top = memtop; top - runstk >= 4;) {
        const uint32 h = top - 4;
        const uint8 type = mem.Byte(h);
        const uint32 line = mem.Word(h + 1);
        const uint32 offset = mem.Byte(h + 3);
        // In the extended dialect a FOR frame has type 0; in the other the type byte is the loop
        // variable's token, which has bit 7 set.
        const bool forFrame = tbxl.mbPresent ? type == 0 : (type & 0x80) != 0;
        if (!forFrame) {
            const char* name = tbxl.mbPresent ? FrameName(type) : "RETURN";
            // With the address switch, the saved word is treated as the address of a line, and the
            // line number is read from there.
            if (a)
                QVConsolePrintfImpl("$%04X  %s to line %u ($%04X) offset %u\n", h, name, mem.Word(line), line, offset);
            else
                QVConsolePrintfImpl("$%04X  %s to line %u offset %u\n", h, name, line, offset);
            top = h;
            continue;
        }
        // A FOR frame has limit and step, six bytes each, below the common four, making 16. The
        // extended dialect adds one byte for the variable at offset 12, making 17.
        const uint32 size = tbxl.mbPresent ? 17 : 16;
        // Stops at a frame that would reach below the stack's start. With 16-byte frames, runstk
        // $2000 and top $2010 leave h at $200C, and the 12 bytes below it are just enough.
        if (h - runstk < size - 4)
            break;
        const uint32 f = top - size;
        const uint32 variable = tbxl.mbPresent ? mem.Byte(f + 12) : type;
        const double limit = mem.Float(f);
        const double step = mem.Float(f + 6);
        if (a && tbxl.mbPresent)
            QVConsolePrintfImpl("$%04X  FOR V%02X TO %g STEP %g at line %u ($%04X) offset %u\n", f, variable, limit,
                                step, mem.Word(line), line, offset);
        else
            QVConsolePrintfImpl("$%04X  FOR V%02X TO %g STEP %g at line %u offset %u\n", f, variable, limit, step,
                                line, offset);
        top = f;
    }
}

void QVConsoleCmdBasicVars(QVDebuggerCmdParser& parser) {
    parser >> 0;
    const Memory mem(&Sim());
    const Pointers p = mem.ReadPointers();
    // Only the tables read here are checked, and a bad order is printed as a message instead of
    // raised as an exception.
    if (!(p.mLomem <= p.mVntp && p.mVntp <= p.mVvtp && p.mVvtp <= p.mStmtab)) {
        QVConsoleWrite("Tables are invalid. See .basic output.\n");
        return;
    }
    QVConsoleWrite("BASIC variables:\n");
    uint32 pos = p.mVntp;
    KQStringA line;
    // Covers the 128 variables with one-byte tokens and the next 128, labelled $00 plus a byte as
    // the lister reads them: variable 133 is $0005.
    for (uint32 k = 0; k < 256; ++k) {
        if (k < 128)
            line.sprintf("$%02X    ", 0x80 + k);
        else
            line.sprintf("$00%02X  ", k - 128);
        for (uint32 n = 0; n < 64; ++n) {
            const uint8 b = mem.Byte(pos++);
            // A zero byte in place of a character ends the name table and the command with it.
            if (!b)
                return;
            const uint8 c = b & 0x7F;
            if (c >= 0x20 && c < 0x7F)
                line += (char)c;
            else
                line.append_sprintf("<%02X>", c);
            if (b & 0x80)
                break;
        }
        uint8 e[8];
        mem.Read(p.mVvtp + 8 * k, e, 8);
        // Labels take seven columns, so names of up to five characters line up.
        while (line.size() < 12)
            line += ' ';
        const uint8 t = e[0];
        const uint32 w2 = e[2] | e[3] << 8, w4 = e[4] | e[5] << 8, w6 = e[6] | e[7] << 8;
        // Without bit 1 the address counts from the string and array area: an offset of $0010 with
        // STARP at $2500 gives $2510.
        const uint32 address = (t & 2) ? w2 : (w2 + p.mStarp) & 0xFFFF;
        const char* where = (t & 2) ? "absolute" : "relative";
        // The branch order matters: labels are taken out first, then anything with bit 0 clear
        // among arrays and strings is undimensioned, which leaves bit 7 to tell strings from
        // arrays.
        if (t >= 0xC0) {
            if (t & 2)
                line.append_sprintf("label -> $%04X", w2);
            else if (t & 1)
                line.append_sprintf("proc -> $%04X", w2);
            else
                line += "label/proc -> not resolved yet";
        } else if (t >= 0x40 && !(t & 1)) {
            line += " = undimensioned";
        } else if (t >= 0x80) {
            line.append_sprintf(" = len=%u, capacity=%u, address=$%04X (%s)", w4, w6, address, where);
        } else if (t >= 0x40) {
            line.append_sprintf(" = size=%ux%u, address=$%04X (%s)", w4, w6, address, where);
        } else {
            // A plain number occupies the six bytes after the type and index.
            line.append_sprintf(" = %g", QVReadDecFloatAsBinary(e + 2));
        }
        line += '\n';
        QVConsoleWrite(line.c_str());
    }
}

void QVConsoleCmdBasicRebuildVnt(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch labels("t");
    parser >> labels >> 0;
    const Memory mem(&Sim());
    const Pointers p = mem.ReadPointers();
    CheckRegions(p, false);

    // The new table is built outside the emulated memory, because its length must be known before
    // anything is moved.
    kqfastvector<uint8> table;
    // Names are counted separately by kind, so the first number, array and string are A, A( and
    // A$, which are distinct names.
    uint32 counters[4] = {};
    for (uint32 entry = p.mVvtp, i = 0x80; entry < p.mStmtab; entry += 8, ++i) {
        const uint32 kind = mem.Byte(entry) >> 6;
        // The warning does not stop the repair; the entry still gets a name, which keeps later
        // names matched to their entries.
        if (kind == 3 && !labels.mbPresent)
            QVConsolePrintfImpl("WARNING: Variable $%02X has invalid type.\n", i);
        const uint32 n = counters[kind]++;
        // Names run from A to Z for n = 0 to 25, then two letters: 26 gives BA and 27 gives BB.
        if (n >= 26)
            table.push_back((uint8)('A' + n / 26));
        table.push_back((uint8)('A' + n % 26));
        // The last character of a name has bit 7 set: $A8 is the opening bracket and $A4 the
        // dollar sign. Other kinds get the bit on their final letter.
        if (kind == 1)
            table.push_back(0xA8);
        else if (kind == 2)
            table.push_back(0xA4);
        else
            table.back() |= 0x80;
    }
    table.push_back(0);

    const sint32 length = (sint32)table.size();
    // The distance by which everything from the value table up must move. With VNTP $2000, VVTP
    // $2010 and 12 new bytes it is -4, so the contents move down by four.
    const sint32 d = (sint32)p.mVntp + length - (sint32)p.mVvtp;
    if (d > 0) {
        // Source and destination overlap, so moving up copies from the top down and moving down
        // copies from the bottom up; the opposite order would overwrite bytes not yet copied.
        for (uint32 a = p.mMemtop; a > p.mVvtp; --a)
            Poke(a - 1 + d, mem.Byte(a - 1));
    } else if (d < 0) {
        for (uint32 a = p.mVvtp; a < p.mMemtop; ++a)
            Poke(a + d, mem.Byte(a));
    }
    // Written after the move, because a longer table extends into the place where the value table
    // was.
    for (sint32 k = 0; k < length; ++k)
        Poke(p.mVntp + k, table[k]);
    // The end-of-names pointer refers to the terminating zero, the last byte of the new table.
    PokeWord(0x84, p.mVntp + length - 1);
    // These six pointers are adjacent from $86 to $90 and shift by the same distance. LOMEM and
    // VNTP stay where they are.
    const uint16 moved[6] = {p.mVvtp, p.mStmtab, p.mStmcur, p.mStarp, p.mRunstk, p.mMemtop};
    for (int k = 0; k < 6; ++k)
        PokeWord(0x86 + 2 * k, moved[k] + d);
    // The word at $0E receives the same address as the moved MEMTOP.
    PokeWord(0x0E, p.mMemtop + d);
}

void QVConsoleCmdBasicRebuildVvt(QVDebuggerCmdParser& parser) {
    parser >> 0;
    const Memory mem(&Sim());
    const Pointers p = mem.ReadPointers();
    CheckRegions(p, false);

    uint8 index = 0;
    uint32 entry = p.mVvtp;
    // Walks the names and the value entries side by side: a byte with bit 7 set ends a name and
    // belongs to the next eight-byte entry. Type and index are corrected, while the stored values
    // are left alone.
    for (uint32 pos = p.mVntp; pos < p.mVvtp; ++pos) {
        const uint8 b = mem.Byte(pos);
        if (!b)
            break;
        if (!(b & 0x80))
            continue;
        // Checked before the entry is touched, so that a name table with too many names cannot
        // cause writes into the statement table.
        if (entry + 8 > p.mStmtab) {
            QVConsoleWrite("WARNING: Reached end of VVT before end of VNT. Stopping.\n");
            return;
        }
        if (mem.Byte(entry + 1) != index) {
            QVConsolePrintfImpl("Variable $%02X has invalid index. Fixing.\n", index + 0x80);
            Poke(entry + 1, index);
        }
        const uint8 old = mem.Byte(entry);
        // The final name character decides the kind, and for arrays and strings the two low flag
        // bits are kept: a name ending in $A4 with an old type of $01 gives $81.
        const uint8 expected = b == 0xA8 ? (uint8)((old & 3) | 0x40) : b == 0xA4 ? (uint8)((old & 3) | 0x80) : 0;
        if (old != expected) {
            QVConsolePrintfImpl("Variable $%02X has invalid mode. Correcting from $%02X to $%02X.\n", index + 0x80,
                                old, expected);
            Poke(entry, expected);
        }
        ++index;
        entry += 8;
    }
}

void QVConsoleCmdBasicSave(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdPath path(true, true);
    parser >> path >> 0;
    const Memory mem(&Sim());
    const Pointers p = mem.ReadPointers();
    // Checked before the file is touched; the check also guarantees that stack is at least 256
    // below.
    CheckRegions(p, true);

    const uint32 stack = (uint32)(p.mVntp - p.mLomem);
    if (stack > 256)
        QVConsolePrintfImpl(
            "WARNING: Program has oversized argument stack area of %u bytes due to BASIC rev.B bug. Fixing.\n", stack);
    // The image covers the name, value and statement tables. The string and array area from STARP
    // up is not written.
    const uint32 size = (uint32)(p.mStarp - p.mVntp);
    kqfastvector<uint8> out(14 + size);
    const uint16 header[7] = {0, 0x100, p.mVntd, p.mVvtp, p.mStmtab, p.mStmcur, p.mStarp};
    for (int k = 0; k < 7; ++k) {
        // The first two words are stored as they are; the others are rebased as if VNTP were
        // $0100. With VNTP $2100, a VVTP of $2150 is stored as $0150. This is also how an
        // oversized argument stack disappears from the file, while the emulated memory stays
        // unchanged.
        const uint16 v = k < 2 ? header[k] : (uint16)(header[k] - p.mVntp + 0x100);
        out[2 * k] = (uint8)v;
        out[2 * k + 1] = (uint8)(v >> 8);
    }
    mem.Read(p.mVntp, out.data() + 14, size);
    // The complete image is ready before the file is replaced, so writing does not depend on
    // further reads of emulated memory.
    KQSafeReplaceFile(path.mPath.c_str(), [&](KQFileStream& file) { file.Write(out.data(), (sint32)out.size()); });
    QVConsolePrintfImpl("Wrote %u bytes to %ls.\n", (uint32)out.size(), path.mPath.c_str());
}
