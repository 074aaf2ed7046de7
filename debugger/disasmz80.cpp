// The Z80 formatter. The five instruction tables (unprefixed, CB, ED, DD/FD and DD CB/FD CB)
// hold text templates in lower case with up to two tokens, "$" and a letter:
//   $r relative target (1 byte)   $p program address (2)   $a data address (2)
//   $i 8-bit immediate (1)        $I 16-bit immediate (2)  $t port (1)
//   $x index register name (0)    $X indexed operand (IX+d) (1)
// The tables are built once from the instruction set's regular encoding.
#include <debugger/disasm.h>

#include <debugger/disasmtext.h>

#include <cstdio>
#include <cstring>

namespace disasmz80 {

using namespace disasmtext;

using Entry = TemplateEntry;

// Operand bytes behind the opcode. $x counts 0 because the register is named by the DD or FD
// prefix, while $X has a displacement byte. The exported length functions use these counts too, so
// a wrong value here shifts more than the printed text.
uint32 TokenBytes(char token) {
    switch (token) {
        case 'r': case 'i': case 't': case 'X': return 1;
        case 'p': case 'a': case 'I': return 2;
        default: return 0;
    }
}

void Define(Entry& e, const char* text) { DefineTemplate(e, text); }

// Each table is indexed by the opcode byte itself, without its prefixes. mIndex holds only the
// opcodes that DD or FD changes; for the others the formatter falls back to mMain. Entries left
// undefined are meaningful and must stay so.
struct Tables {
    Entry mMain[256];
    Entry mCB[256];
    Entry mED[256];
    Entry mIndex[256];
    Entry mIndexCB[256];
};

// The order is that of the three-bit register field in the opcodes; code 6 is the memory operand.
const char* const kR8[8] = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};
const char* const kRP[4] = {"bc", "de", "hl", "sp"};
// Push and pop read register pair code 3 as af, where the other instructions mean sp.
const char* const kRP2[4] = {"bc", "de", "hl", "af"};
const char* const kCC[8] = {"nz", "z", "nc", "c", "po", "pe", "p", "m"};
// Each text ends right where the register name goes. The immediate forms below need their own list
// because several are written without the a, part.
const char* const kALU[8] = {"add a,", "adc a,", "sub a,", "sbc a,", "and a,", "xor a,", "or a,", "cp a,"};
const char* const kALUImm[8] = {"add a,$i", "adc a,$i", "sub $i", "sbc a,$i", "and $i", "xor $i", "or $i", "cp $i"};
const char* const kRot[8] = {"rlc", "rrc", "rl", "rr", "sla", "sra", "sll", "srl"};

// Takes one or two %s; a format with one ignores b. The text is scanned for tokens after the
// expansion, so an argument such as $X or $xh works as a token too. The result must stay below 24
// characters.
void Format(Entry& e, const char* format, const char* a, const char* b = "") {
    char text[24];
    snprintf(text, sizeof text, format, a, b);
    Define(e, text);
}

void BuildMain(Entry* t) {
    static const char* const kX0Z0[8] = {"nop", "ex af,af'", "djnz $r", "jr $r", "jr nz,$r", "jr z,$r", "jr nc,$r", "jr c,$r"};
    static const char* const kX0Z2[8] = {"ld (bc),a", "ld a,(bc)", "ld (de),a", "ld a,(de)",
                                         "ld ($a),hl", "ld hl,($a)", "ld ($a),a", "ld a,($a)"};
    static const char* const kX0Z7[8] = {"rlca", "rrca", "rla", "rra", "daa", "cpl", "scf", "ccf"};
    static const char* const kX3Z1Q1[4] = {"ret", "exx", "jp (hl)", "ld sp,hl"};
    for (uint32 op = 0; op < 256; ++op) {
        Entry& e = t[op];
        // The fields of the opcode bits, xx yyy zzz, with y split further into pp q. For 0x3E they
        // are x = 0, y = 7, z = 6, which gives ld a,$i.
        const uint32 x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
        switch (x) {
            case 0:
                switch (z) {
                    case 0: Define(e, kX0Z0[y]); break;
                    // q chooses between two instructions on the same pair: 0x21 has p = 2, q = 0
                    // and is ld hl,$I, while 0x29 has q = 1 and is add hl,hl.
                    case 1: Format(e, q ? "add hl,%s" : "ld %s,$I", kRP[p]); break;
                    case 2: Define(e, kX0Z2[y]); break;
                    case 3: Format(e, q ? "dec %s" : "inc %s", kRP[p]); break;
                    case 4: Format(e, "inc %s", kR8[y]); break;
                    case 5: Format(e, "dec %s", kR8[y]); break;
                    case 6: Format(e, "ld %s,$i", kR8[y]); break;
                    default: Define(e, kX0Z7[y]); break;
                }
                break;
            case 1:
                // The pattern would give ld (hl),(hl) here, but this opcode is halt.
                if (op == 0x76)
                    Define(e, "halt");
                else
                    Format(e, "ld %s,%s", kR8[y], kR8[z]);
                break;
            case 2: Format(e, "%s%s", kALU[y], kR8[z]); break;
            default:
                switch (z) {
                    case 0: Format(e, "ret %s", kCC[y]); break;
                    case 1:
                        if (q)
                            Define(e, kX3Z1Q1[p]);
                        else
                            Format(e, "pop %s", kRP2[p]);
                        break;
                    case 2: Format(e, "jp %s,$p", kCC[y]); break;
                    case 3: {
                        // The empty slot is 0xCB. It stays undefined because it is a prefix, which
                        // QVGetOpcodeLengthZ80 reports as length 0.
                        static const char* const kX3Z3[8] = {"jp $p", nullptr, "out ($t),a", "in a,($t)",
                                                             "ex (sp),hl", "ex de,hl", "di", "ei"};
                        if (kX3Z3[y])
                            Define(e, kX3Z3[y]);
                        break;
                    }
                    case 4: Format(e, "call %s,$p", kCC[y]); break;
                    case 5:
                        if (!q)
                            Format(e, "push %s", kRP2[p]);
                        else if (p == 0)
                            Define(e, "call $p");
                        break;
                    case 6: Define(e, kALUImm[y]); break;
                    default: {
                        // Holds rst 38h and its terminator exactly. The target is y * 8, so 0xFF
                        // with y = 7 gives 38h; it is plain text, not a token, so it has no
                        // operand span.
                        char text[8];
                        snprintf(text, sizeof text, "rst %02xh", y * 8);
                        Define(e, text);
                        break;
                    }
                }
                break;
        }
    }
}

// Defines all 256 entries. Above 0x3F, y is a bit number, passed as a one-character string because
// Format takes strings: 0x7E is bit 7,(hl).
void BuildCB(Entry* t) {
    for (uint32 op = 0; op < 256; ++op) {
        const uint32 x = op >> 6, y = (op >> 3) & 7, z = op & 7;
        char digit[2] = {(char)('0' + y), 0};
        switch (x) {
            case 0: Format(t[op], "%s %s", kRot[y], kR8[z]); break;
            case 1: Format(t[op], "bit %s,%s", digit, kR8[z]); break;
            case 2: Format(t[op], "res %s,%s", digit, kR8[z]); break;
            default: Format(t[op], "set %s,%s", digit, kR8[z]); break;
        }
    }
}

// Fills 0x40 to 0x7F and the sixteen block instructions. The rest stays undefined, and the
// formatter then prints the ED byte alone as DEFB.
void BuildED(Entry* t) {
    static const char* const kIM[8] = {"im 0", nullptr, "im 1", "im 2", "im 0", nullptr, "im 1", "im 2"};
    static const char* const kZ7[8] = {"ld i,a", "ld r,a", "ld a,i", "ld a,r", "rrd", "rld", nullptr, nullptr};
    for (uint32 op = 0x40; op < 0x80; ++op) {
        Entry& e = t[op];
        const uint32 y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
        switch (z) {
            case 0:
                // Code 6 has no register here, so the input is written without a destination and
                // the output as a 0.
                if (y == 6)
                    Define(e, "in (c)");
                else
                    Format(e, "in %s,(c)", kR8[y]);
                break;
            case 1:
                if (y == 6)
                    Define(e, "out (c),0");
                else
                    Format(e, "out (c),%s", kR8[y]);
                break;
            case 2: Format(e, q ? "adc hl,%s" : "sbc hl,%s", kRP[p]); break;
            case 3: Format(e, q ? "ld %s,($a)" : "ld ($a),%s", kRP[p]); break;
            case 4: Define(e, "neg"); break;
            case 5: Define(e, y == 1 ? "reti" : "retn"); break;
            case 6:
                if (kIM[y])
                    Define(e, kIM[y]);
                break;
            default:
                if (kZ7[y])
                    Define(e, kZ7[y]);
                break;
        }
    }
    static const char* const kBlock[4][4] = {
        {"ldi", "cpi", "ini", "outi"}, {"ldd", "cpd", "ind", "outd"},
        {"ldir", "cpir", "inir", "otir"}, {"lddr", "cpdr", "indr", "otdr"}};
    // Rows start at 0xA0, 0xA8, 0xB0 and 0xB8 and use their first four opcodes: row 2, column 3 is
    // 0xB3, otir.
    for (uint32 row = 0; row < 4; ++row) {
        for (uint32 col = 0; col < 4; ++col)
            Define(t[0xA0 + row * 8 + col], kBlock[row][col]);
    }
}

// The register of the DD/FD forms: h and l become the index halves, (hl) the indexed operand
// (the other register then staying h or l).
const char* IndexR8(uint32 r, bool indexedPartner) {
    // $xh is the token $x followed by a plain h, so it prints as ixh or iyh and takes no operand
    // byte.
    static const char* const kHalves[8] = {"b", "c", "d", "e", "$xh", "$xl", "$X", "a"};
    return indexedPartner ? kR8[r] : kHalves[r];
}

// Defines just the opcodes that name h, l, hl or (hl) and change under the prefix. 0xEB, ex de,hl,
// is left out because the prefix does not affect it.
void BuildIndex(Entry* t) {
    for (uint32 op = 0; op < 256; ++op) {
        Entry& e = t[op];
        const uint32 x = op >> 6, y = (op >> 3) & 7, z = op & 7;
        // 0x76 is excluded because it is halt, not a load.
        if (x == 1 && op != 0x76 && ((y >= 4 && y <= 6) || (z >= 4 && z <= 6))) {
            const bool indexed = y == 6 || z == 6;
            // With a memory operand the other side keeps its plain name: 0x66 becomes ld h,$X.
            // Without one both sides turn into halves: 0x65 becomes ld $xh,$xl.
            Format(e, "ld %s,%s", y == 6 ? "$X" : IndexR8(y, indexed), z == 6 ? "$X" : IndexR8(z, indexed));
        } else if (x == 2 && z >= 4 && z <= 6) {
            Format(e, "%s%s", kALU[y], IndexR8(z, false));
        }
    }
    const struct {
        uint8 mOpcode;
        const char* mText;
    } kOthers[] = {
        {0x09, "add $x,bc"}, {0x19, "add $x,de"}, {0x21, "ld $x,$I"}, {0x22, "ld ($a),$x"}, {0x23, "inc $x"},
        {0x24, "inc $xh"}, {0x25, "dec $xh"}, {0x26, "ld $xh,$i"}, {0x29, "add $x,$x"}, {0x2A, "ld $x,($a)"},
        {0x2B, "dec $x"}, {0x2C, "inc $xl"}, {0x2D, "dec $xl"}, {0x2E, "ld $xl,$i"}, {0x34, "inc $X"},
        {0x35, "dec $X"}, {0x36, "ld $X,$i"}, {0x39, "add $x,sp"}, {0xE1, "pop $x"}, {0xE3, "ex (sp),$x"},
        {0xE5, "push $x"}, {0xE9, "jp ($x)"}, {0xF9, "ld sp,$x"},
    };
    for (const auto& o : kOthers)
        Define(t[o.mOpcode], o.mText);
}

// The low three bits name a register that also receives the rotated value, except for code 6: 0x00
// is rlc $X,b and 0x06 is rlc $X. The bit, res and set texts do not use them.
void BuildIndexCB(Entry* t) {
    for (uint32 op = 0; op < 256; ++op) {
        const uint32 x = op >> 6, y = (op >> 3) & 7, z = op & 7;
        char digit[2] = {(char)('0' + y), 0};
        switch (x) {
            case 0:
                if (z == 6)
                    Format(t[op], "%s $X", kRot[y]);
                else
                    Format(t[op], "%s $X,%s", kRot[y], kR8[z]);
                break;
            case 1: Format(t[op], "bit %s,$X", digit); break;
            case 2: Format(t[op], "res %s,$X", digit); break;
            default: Format(t[op], "set %s,$X", digit); break;
        }
    }
}

const Tables& GetTables() {
    // Built on the first call and deliberately kept on the heap without a delete, so the reference
    // stays valid even during static destruction. The value initialization leaves every entry
    // undefined until a builder sets it.
    static const Tables* tables = [] {
        auto* t = new Tables{};
        BuildMain(t->mMain);
        BuildCB(t->mCB);
        BuildED(t->mED);
        BuildIndex(t->mIndex);
        BuildIndexCB(t->mIndexCB);
        return t;
    }();
    return *tables;
}

// The templates are lower case, so upper case is the conversion here, the reverse of the MCS
// formatter.
void AppendMnemonicPadded(KQStringA& line, const char* mnemonic, size_t n, bool lowercase) {
    const size_t start = line.size();
    AppendUppered(line, mnemonic, n, !lowercase);
    PadMnemonic(line, start);
}

// The first segment: the mnemonic up to its first blank, padded to eight characters, then the
// rest of the segment.
void AppendFirstSegment(KQStringA& line, const char* text, size_t n, bool lowercase) {
    // The search stops at n, so it cannot run into a token. In djnz $r the segment is the mnemonic
    // and its blank, and nothing follows the padding.
    const char* blank = (const char*)memchr(text, ' ', n);
    if (!blank) {
        AppendUppered(line, text, n, !lowercase);
        return;
    }
    AppendMnemonicPadded(line, text, (size_t)(blank - text), lowercase);
    AppendUppered(line, blank + 1, n - (size_t)(blank - text) - 1, !lowercase);
}

}  // namespace disasmz80

// Picks a template by the prefix bytes, derives the length from it, then writes the address
// column, the mnemonic and the operands. It appends to line, so the operand positions count from
// the start of the string. Up to four bytes of the entry are read.
QVDisasmResult QVDisassembleInsnZ80(KQStringA& line, const QVCPUHistoryEntry& entry, bool showCodeBytes,
                                    bool lowercase) {
    using namespace disasmz80;
    const Tables& tables = GetTables();
    const uint8* bytes = entry.mOpcode;
    const uint8 op = bytes[0];
    const Entry* e = nullptr;
    // Counts the prefixes and the opcode, but no operand bytes.
    uint32 prefixBytes = 1;
    switch (op) {
        case 0xCB:
            e = &tables.mCB[bytes[1]];
            prefixBytes = 2;
            break;
        case 0xED:
            e = &tables.mED[bytes[1]];
            prefixBytes = 2;
            break;
        case 0xDD:
        case 0xFD:
            if (bytes[1] == 0xCB) {
                // The displacement comes before the opcode here: DD CB 05 46 takes its template
                // from byte 3. The 3 counts DD, CB and the opcode; the displacement is added by
                // $X, which makes 4.
                e = &tables.mIndexCB[bytes[3]];
                prefixBytes = 3;
            } else if (bytes[1] == 0xDD || bytes[1] == 0xED || bytes[1] == 0xFD) {
                e = nullptr;
            } else {
                // DD 41 has no index form and prints as the ld b,c of the main table, still two
                // bytes long. The second byte cannot be a prefix here, so the main entry is always
                // defined.
                e = tables.mIndex[bytes[1]].mDefined ? &tables.mIndex[bytes[1]] : &tables.mMain[bytes[1]];
                prefixBytes = 2;
            }
            break;
        default:
            e = &tables.mMain[op];
            break;
    }

    const bool defined = e && e->mDefined;
    const uint32 length = defined ? prefixBytes + TokenBytes(e->mTok1) + TokenBytes(e->mTok2) : 1;
    const uint16 pc = entry.mPC;
    QVDisasmResult result{(uint16)(pc + length), 0, 0};

    AppendAddressColumn(line, pc, bytes, length < 4 ? length : 4, showCodeBytes, 20, true);

    if (!defined) {
        line.append(lowercase ? "defb    " : "DEFB    ");
        result.mOperandStart = (uint32)line.size();
        AppendIntelHex(line, op, 2, lowercase);
        result.mOperandEnd = (uint32)line.size();
        return result;
    }

    // Immediates, addresses and relative offsets end the instruction, so they are read from its
    // end and need no knowledge of the prefixes. Only the displacement of $X sits elsewhere.
    const uint8 last = bytes[length - 1];
    // The low byte comes first: 3A 34 12 gives 1234H. The length test keeps the index from going
    // below 0 for one-byte instructions.
    const uint32 lastWord = length >= 2 ? (uint32)bytes[length - 2] | (uint32)last << 8 : last;
    const auto appendToken = [&](char token) {
        switch (token) {
            // The signed offset counts from the next instruction: 18 FE at 8000 gives 8002 - 2 =
            // 8000H.
            case 'r': AppendIntelHex(line, (uint16)(pc + length + (sint8)last), 4, lowercase); break;
            case 'p':
            case 'a':
            case 'I': AppendIntelHex(line, lastWord, 4, lowercase); break;
            case 'i':
            case 't': AppendIntelHex(line, last, 2, lowercase); break;
            case 'x': line.append(op == 0xDD ? (lowercase ? "ix" : "IX") : (lowercase ? "iy" : "IY")); break;
            case 'X': {
                // The displacement is byte 2 both after DD or FD with an opcode and after DD CB or
                // FD CB.
                const sint8 d = (sint8)bytes[2];
                line.push_back('(');
                line.append(op == 0xDD ? (lowercase ? "ix" : "IX") : (lowercase ? "iy" : "IY"));
                line.push_back(d < 0 ? '-' : '+');
                // Prints the magnitude, since the sign is already written. The unsigned negation
                // also covers -128, which gives 80, so two digits always suffice.
                AppendHex(line, d < 0 ? 0u - (uint32)d : (uint32)d, 2);
                line.append("h)");
                break;
            }
            default: break;
        }
    };
    const char* text = e->mText;
    const size_t textLength = strlen(text);
    if (!e->mTok1) {
        AppendFirstSegment(line, text, textLength, lowercase);
        return result;
    }
    AppendFirstSegment(line, text, e->mSeg1, lowercase);
    result.mOperandStart = (uint32)line.size();
    appendToken(e->mTok1);
    // In ld $X,$i the first segment has 3 characters, so the text goes on at 5 with the comma,
    // after the $ and its letter.
    size_t pos = e->mSeg1 + 2;
    if (e->mTok2) {
        AppendUppered(line, text + pos, e->mSeg2, !lowercase);
        appendToken(e->mTok2);
        pos += e->mSeg2 + 2;
    }
    AppendUppered(line, text + pos, textLength - pos, !lowercase);
    result.mOperandEnd = (uint32)line.size();
    return result;
}

// Bytes from the opcode on: 0x3E gives 2 and 0xCD gives 3. The four prefixes give 0, which tells
// the caller to use one of the functions below. No template of the main table has a second token,
// so one is enough.
uint32 QVGetOpcodeLengthZ80(uint8 opcode) {
    using namespace disasmz80;
    const Entry& e = GetTables().mMain[opcode];
    return e.mDefined ? 1 + TokenBytes(e.mTok1) : 0;
}

// Counts the opcode and its operands but not the ED byte: 0x43 gives 3. 0 means there is no such
// instruction.
uint32 QVGetOpcodeLengthZ80ED(uint8 opcode) {
    using namespace disasmz80;
    const Entry& e = GetTables().mED[opcode];
    return e.mDefined ? 1 + TokenBytes(e.mTok1) : 0;
}

uint32 QVGetOpcodeLengthZ80CB(uint8 opcode) { return disasmz80::GetTables().mCB[opcode].mDefined ? 1 : 0; }

// Leaves out the prefix byte. Both tokens count because 0x36, ld $X,$i, has a displacement and an
// immediate and gives 3. 0 means the index table has no entry, as for 0x41, where the formatter
// uses the main table.
uint32 QVGetOpcodeLengthZ80DDFD(uint8 opcode) {
    using namespace disasmz80;
    const Entry& e = GetTables().mIndex[opcode];
    return e.mDefined ? 1 + TokenBytes(e.mTok1) + TokenBytes(e.mTok2) : 0;
}

// The 2 is the displacement and the opcode, without the two prefix bytes.
uint32 QVGetOpcodeLengthZ80DDFDCB(uint8 opcode) { return disasmz80::GetTables().mIndexCB[opcode].mDefined ? 2 : 0; }
