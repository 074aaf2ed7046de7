// The 8048 and 8051 formatter. Each table holds upper-case Intel-mnemonic templates with up to
// two tokens, "$" and a letter:
//   $r 8048 jump within the page (1 byte)   $p 11-bit jump or call (1)   $P 16-bit address (2)
//   $R 8051 relative target (1)             $i immediate (1)             $I 16-bit immediate (2)
//   $d direct address (1)                   $e direct address from the instruction's last byte
//                                              (counted, not consumed)   $b bit address (1)
#include <debugger/disasm.h>

#include <debugger/disasmtext.h>

#include <cstdio>
#include <cstring>

// Turns one recorded 8048 or 8051 instruction into a line of text and reports the address after it
// and where its operands stand in the line. Each processor has a table of 256 templates indexed by
// the first instruction byte, built on first request and only read afterwards. The caller passes
// the table to the formatter, which takes the length from the template's tokens, writes the
// address column and then alternates literal text with decoded operand bytes. Opcodes without a
// template become a one-byte DEFB.
struct QVMCSInsnTable {
    using Entry = disasmtext::TemplateEntry;

    Entry mEntries[256];
    // The 8051's absolute jumps and calls keep the upper five bits of the next instruction's
    // address; the 8048's carry the memory bank bit.
    bool mb8051;
};

namespace disasmmcs {

using namespace disasmtext;

using Entry = QVMCSInsnTable::Entry;

// The formatter adds the bytes of both tokens to the opcode byte to get the length: CJNE A,#$i,$R
// gives 1 + 1 + 1 = 3. An unlisted letter counts as 0, so a new token needs a case both here and
// in appendToken.
uint32 TokenBytes(char token) {
    switch (token) {
        case 'r': case 'p': case 'R': case 'i': case 'd': case 'e': case 'b': return 1;
        case 'P': case 'I': return 2;
        default: return 0;
    }
}

void Define(Entry& e, const char* text) { DefineTemplate(e, text); }

// Expands one %u and stores the result as a template. The tokens pass through because $ is
// ordinary text outside a printf conversion. The expanded text must stay below 24 characters, the
// size of this buffer and of mText, or its end is cut off.
void DefineF(Entry& e, const char* format, uint32 n) {
    char text[24];
    snprintf(text, sizeof text, format, n);
    Define(e, text);
}

// Eight consecutive opcodes with Rn, n = 0..7.
void DefineRegisters(Entry* t, uint32 first, const char* format) {
    // Callers pass a multiple of 8, so n equals the low three bits of the opcode: 0x78 + 5 = 0x7D
    // is MOV R5,#$i on the 8051.
    for (uint32 n = 0; n < 8; ++n)
        DefineF(t[first + n], format, n);
}

// Two consecutive opcodes with @Ri, i = 0, 1.
void DefineIndirect(Entry* t, uint32 first, const char* format) {
    for (uint32 n = 0; n < 2; ++n)
        DefineF(t[first + n], format, n);
}

// Fills the 8051 table in groups that share no opcode, so their order does not matter. 0xA5 is in
// none of them and stays undefined from the value initialization, which makes the formatter print
// DEFB 0A5H.
QVMCSInsnTable Build8051() {
    QVMCSInsnTable table{};
    Entry* t = table.mEntries;
    table.mb8051 = true;
    // The top three opcode bits are bits 8 to 10 of the target, so the jump and the call own eight
    // opcodes each, all with the same text. The formatter gets the page back from op >> 5.
    for (uint32 page = 0; page < 8; ++page) {
        Define(t[page * 0x20 + 0x01], "AJMP $p");
        Define(t[page * 0x20 + 0x11], "ACALL $p");
    }
    const struct {
        uint8 mOpcode;
        const char* mText;
    } kSingles[] = {
        {0x00, "NOP"}, {0x02, "LJMP $P"}, {0x03, "RR A"}, {0x04, "INC A"}, {0x05, "INC $d"},
        {0x10, "JBC $b,$R"}, {0x12, "LCALL $P"}, {0x13, "RRC A"}, {0x14, "DEC A"}, {0x15, "DEC $d"},
        {0x20, "JB $b,$R"}, {0x22, "RET"}, {0x23, "RL A"}, {0x24, "ADD A,#$i"}, {0x25, "ADD A,$d"},
        {0x30, "JNB $b,$R"}, {0x32, "RETI"}, {0x33, "RLC A"}, {0x34, "ADDC A,#$i"}, {0x35, "ADDC A,$d"},
        {0x40, "JC $R"}, {0x42, "ORL $d,A"}, {0x43, "ORL $d,#$i"}, {0x44, "ORL A,#$i"}, {0x45, "ORL A,$d"},
        {0x50, "JNC $R"}, {0x52, "ANL $d,A"}, {0x53, "ANL $d,#$i"}, {0x54, "ANL A,#$i"}, {0x55, "ANL A,$d"},
        {0x60, "JZ $R"}, {0x62, "XRL $d,A"}, {0x63, "XRL $d,#$i"}, {0x64, "XRL A,#$i"}, {0x65, "XRL A,$d"},
        {0x70, "JNZ $R"}, {0x72, "ORL C,$b"}, {0x73, "JMP @A+DPTR"}, {0x74, "MOV A,#$i"}, {0x75, "MOV $d,#$i"},
        {0x80, "SJMP $R"}, {0x82, "ANL C,$b"}, {0x83, "MOVC A,@A+PC"}, {0x84, "DIV AB"}, {0x85, "MOV $e,$d"},
        {0x90, "MOV DPTR,$I"}, {0x92, "MOV $b,C"}, {0x93, "MOVC A,@A+DPTR"}, {0x94, "SUBB A,#$i"},
        {0x95, "SUBB A,$d"}, {0xA0, "ORL C,/$b"}, {0xA2, "MOV C,$b"}, {0xA3, "INC DPTR"}, {0xA4, "MUL AB"},
        {0xB0, "ANL C,/$b"}, {0xB2, "CPL $b"}, {0xB3, "CPL C"}, {0xB4, "CJNE A,#$i,$R"}, {0xB5, "CJNE A,$d,$R"},
        {0xC0, "PUSH $d"}, {0xC2, "CLR $b"}, {0xC3, "CLR C"}, {0xC4, "SWAP A"}, {0xC5, "XCH A,$d"},
        {0xD0, "POP $d"}, {0xD2, "SETB $b"}, {0xD3, "SETB C"}, {0xD4, "DA A"}, {0xD5, "DJNZ $d,$R"},
        {0xE0, "MOVX A,@DPTR"}, {0xE4, "CLR A"}, {0xE5, "MOV A,$d"}, {0xF0, "MOVX @DPTR,A"}, {0xF4, "CPL A"},
        {0xF5, "MOV $d,A"},
    };
    for (const auto& s : kSingles)
        Define(t[s.mOpcode], s.mText);
    // A row covers ten opcodes. Its two texts are kept apart because the halves can be different
    // instructions: 0xD6 and 0xD7 are XCHD, 0xD8 to 0xDF are DJNZ.
    const struct {
        uint8 mFirst;
        const char* mIndirect;   // opcodes mFirst, mFirst + 1
        const char* mRegisters;  // opcodes mFirst + 2 .. mFirst + 9
    } kRows[] = {
        {0x06, "INC @R%u", "INC R%u"},
        {0x16, "DEC @R%u", "DEC R%u"},
        {0x26, "ADD A,@R%u", "ADD A,R%u"},
        {0x36, "ADDC A,@R%u", "ADDC A,R%u"},
        {0x46, "ORL A,@R%u", "ORL A,R%u"},
        {0x56, "ANL A,@R%u", "ANL A,R%u"},
        {0x66, "XRL A,@R%u", "XRL A,R%u"},
        {0x76, "MOV @R%u,#$i", "MOV R%u,#$i"},
        {0x86, "MOV $d,@R%u", "MOV $d,R%u"},
        {0x96, "SUBB A,@R%u", "SUBB A,R%u"},
        {0xA6, "MOV @R%u,$d", "MOV R%u,$d"},
        {0xB6, "CJNE @R%u,#$i,$R", "CJNE R%u,#$i,$R"},
        {0xC6, "XCH A,@R%u", "XCH A,R%u"},
        {0xD6, "XCHD A,@R%u", "DJNZ R%u,$R"},
        {0xE6, "MOV A,@R%u", "MOV A,R%u"},
        {0xF6, "MOV @R%u,A", "MOV R%u,A"},
    };
    for (const auto& r : kRows) {
        DefineIndirect(t, r.mFirst, r.mIndirect);
        DefineRegisters(t, r.mFirst + 2u, r.mRegisters);
    }
    // These two have no register half; the opcodes after them, such as 0xE4 CLR A, are defined
    // above.
    DefineIndirect(t, 0xE2, "MOVX A,@R%u");
    DefineIndirect(t, 0xF2, "MOVX @R%u,A");
    return table;
}

// mb8051 stays false from the value initialization, which selects the 8048 form of $p in the
// formatter. Opcodes in none of the groups, such as 0x01, stay undefined.
QVMCSInsnTable Build8048() {
    QVMCSInsnTable table{};
    Entry* t = table.mEntries;
    for (uint32 page = 0; page < 8; ++page) {
        Define(t[page * 0x20 + 0x04], "JMP $p");
        Define(t[page * 0x20 + 0x14], "CALL $p");
        // Here the top three opcode bits are the number of the tested bit, not an address: 0x12 is
        // JB0 and 0xF2 is JB7.
        DefineF(t[page * 0x20 + 0x12], "JB%u $r", page);
    }
    const struct {
        uint8 mOpcode;
        const char* mText;
    } kSingles[] = {
        {0x00, "NOP"}, {0x02, "OUTL BUS,A"}, {0x03, "ADD A,#$i"}, {0x05, "EN I"}, {0x07, "DEC A"},
        {0x08, "INS A,BUS"}, {0x09, "IN A,P1"}, {0x0A, "IN A,P2"}, {0x0C, "MOVD A,P4"}, {0x0D, "MOVD A,P5"},
        {0x0E, "MOVD A,P6"}, {0x0F, "MOVD A,P7"}, {0x13, "ADDC A,#$i"}, {0x15, "DIS I"}, {0x16, "JTF $r"},
        {0x17, "INC A"}, {0x23, "MOV A,#$i"}, {0x25, "EN TCNTI"}, {0x26, "JNT0 $r"}, {0x27, "CLR A"},
        {0x35, "DIS TCNTI"}, {0x36, "JT0 $r"}, {0x37, "CPL A"}, {0x39, "OUTL P1,A"}, {0x3A, "OUTL P2,A"},
        {0x3C, "MOVD P4,A"}, {0x3D, "MOVD P5,A"}, {0x3E, "MOVD P6,A"}, {0x3F, "MOVD P7,A"}, {0x42, "MOV A,T"},
        {0x43, "ORL A,#$i"}, {0x45, "STRT CNT"}, {0x46, "JNT1 $r"}, {0x47, "SWAP A"}, {0x53, "ANL A,#$i"},
        {0x55, "STRT T"}, {0x56, "JT1 $r"}, {0x57, "DA A"}, {0x62, "MOV T,A"}, {0x65, "STOP TCNT"},
        {0x67, "RRC A"}, {0x75, "ENT0 CLK"}, {0x76, "JF1 $r"}, {0x77, "RR A"}, {0x83, "RET"}, {0x85, "CLR F0"},
        {0x86, "JNI $r"}, {0x88, "ORL BUS,#$i"}, {0x89, "ORL P1,#$i"}, {0x8A, "ORL P2,#$i"}, {0x8C, "ORLD P4,A"},
        {0x8D, "ORLD P5,A"}, {0x8E, "ORLD P6,A"}, {0x8F, "ORLD P7,A"}, {0x93, "RETR"}, {0x95, "CPL F0"},
        {0x96, "JNZ $r"}, {0x97, "CLR C"}, {0x98, "ANL BUS,#$i"}, {0x99, "ANL P1,#$i"}, {0x9A, "ANL P2,#$i"},
        {0x9C, "ANLD P4,A"}, {0x9D, "ANLD P5,A"}, {0x9E, "ANLD P6,A"}, {0x9F, "ANLD P7,A"}, {0xA3, "MOVP A,@A"},
        {0xA5, "CLR F1"}, {0xA7, "CPL C"}, {0xB3, "JMPP @A"}, {0xB5, "CPL F1"}, {0xB6, "JF0 $r"},
        {0xC5, "SEL RB0"}, {0xC6, "JZ $r"}, {0xC7, "MOV A,PSW"}, {0xD3, "XRL A,#$i"}, {0xD5, "SEL RB1"},
        {0xD7, "MOV PSW,A"}, {0xE3, "MOVP3 A,@A"}, {0xE5, "SEL MB0"}, {0xE6, "JNC $r"}, {0xE7, "RL A"},
        {0xF5, "SEL MB1"}, {0xF6, "JC $r"}, {0xF7, "RLC A"},
    };
    for (const auto& s : kSingles)
        Define(t[s.mOpcode], s.mText);
    // Each form has its own row because some instructions have just one of them: DEC and DJNZ
    // exist only for Rn, MOVX only for @Ri.
    const struct {
        uint8 mFirst;
        const char* mFormat;
        bool mIndirect;  // @R0, @R1 at mFirst, mFirst + 1; else R0..R7 from mFirst
    } kRows[] = {
        {0x10, "INC @R%u", true},      {0x18, "INC R%u", false},     {0x20, "XCH A,@R%u", true},
        {0x28, "XCH A,R%u", false},    {0x30, "XCHD A,@R%u", true},  {0x40, "ORL A,@R%u", true},
        {0x48, "ORL A,R%u", false},    {0x50, "ANL A,@R%u", true},   {0x58, "ANL A,R%u", false},
        {0x60, "ADD A,@R%u", true},    {0x68, "ADD A,R%u", false},   {0x70, "ADDC A,@R%u", true},
        {0x78, "ADDC A,R%u", false},   {0x80, "MOVX A,@R%u", true},  {0x90, "MOVX @R%u,A", true},
        {0xA0, "MOV @R%u,A", true},    {0xA8, "MOV R%u,A", false},   {0xB0, "MOV @R%u,#$i", true},
        {0xB8, "MOV R%u,#$i", false},  {0xC8, "DEC R%u", false},     {0xD0, "XRL A,@R%u", true},
        {0xD8, "XRL A,R%u", false},    {0xE8, "DJNZ R%u,$r", false}, {0xF0, "MOV A,@R%u", true},
        {0xF8, "MOV A,R%u", false},
    };
    for (const auto& r : kRows) {
        if (r.mIndirect)
            DefineIndirect(t, r.mFirst, r.mFormat);
        else
            DefineRegisters(t, r.mFirst, r.mFormat);
    }
    return table;
}

// Returns nullptr for an address without a name, which AppendDirect then prints as hex. Bit
// operands get here too, with the bit address rounded down to a multiple of 8.
const char* DirectName(uint8 address) {
    switch (address) {
        case 0x80: return "P0";
        case 0x81: return "SP";
        case 0x82: return "DPL";
        case 0x83: return "DPH";
        case 0x87: return "PCON";
        case 0x88: return "TCON";
        case 0x89: return "TMOD";
        case 0x8A: return "TL0";
        case 0x8B: return "TL1";
        case 0x8C: return "TH0";
        case 0x8D: return "TH1";
        case 0x90: return "P1";
        case 0x98: return "SCON";
        case 0x99: return "SBUF";
        case 0xA0: return "P2";
        case 0xA8: return "IE";
        case 0xB0: return "P3";
        case 0xB8: return "IP";
        case 0xC8: return "T2CON";
        case 0xCA: return "RCAP2L";
        case 0xCB: return "RCAP2H";
        case 0xCC: return "TL2";
        case 0xCD: return "TH2";
        case 0xD0: return "PSW";
        case 0xE0: return "ACC";
        case 0xF0: return "B";
        default: return nullptr;
    }
}

// The first 32 bytes of internal RAM are four banks of eight registers, so the address splits into
// bank and register: 0x13 = 19 gives 19 / 8 = 2 and 19 & 7 = 3, written RB2R3.
void AppendDirect(KQStringA& line, uint8 address, bool lowercase) {
    if (address < 32) {
        line.append("RB");
        line.push_back((char)('0' + address / 8));
        line.push_back('R');
        line.push_back((char)('0' + (address & 7)));
    } else if (const char* name = DirectName(address)) {
        line.append(name);
    } else {
        AppendIntelHex(line, address, 2, lowercase);
    }
}

// Bits 0x00 to 0x7F lie in the RAM bytes 20H to 2FH, eight to a byte: 0x4B >> 3 = 9 and 0x4B & 7 =
// 3 give 29H.3. From 0x80 up, clearing the low three bits leaves the register's direct address:
// 0xD7 becomes 0xD0 and bit 7, PSW.7.
void AppendBit(KQStringA& line, uint8 bit, bool lowercase) {
    if (bit < 0x80) {
        line.push_back('2');
        line.push_back(kHexDigits[bit >> 3]);
        line.push_back(lowercase ? 'h' : 'H');
    } else {
        AppendDirect(line, bit & 0xF8, lowercase);
    }
    line.push_back('.');
    line.push_back((char)('0' + (bit & 7)));
}

void AppendSegment(KQStringA& line, const char* text, size_t n, bool lowercase) {
    AppendLowered(line, text, n, lowercase);
}

}  // namespace disasmmcs

const QVMCSInsnTable& QVGetMCSInsnTable8048() {
    using namespace disasmmcs;
    // Initialization of a local static is guarded by the language, so concurrent first calls still
    // build the table once.
    static const QVMCSInsnTable table = Build8048();
    return table;
}

const QVMCSInsnTable& QVGetMCSInsnTable8051() {
    using namespace disasmmcs;
    static const QVMCSInsnTable table = Build8051();
    return table;
}

// Appends to line without clearing it, so the operand positions count from the start of the
// string, including text that was already there. The table must match the processor, as 0x04 is
// INC A on the 8051 and JMP on the 8048.
QVDisasmResult QVDisassembleInsnMCS(KQStringA& line, const QVCPUHistoryEntry& entry, bool showCodeBytes,
                                    bool lowercase, const QVMCSInsnTable& table) {
    using namespace disasmmcs;
    const uint8* bytes = entry.mOpcode;
    const uint8 op = bytes[0];
    const Entry& e = table.mEntries[op];
    // An undefined opcode counts as one byte, so a listing goes on with the byte right after it.
    const uint32 length = e.mDefined ? 1 + TokenBytes(e.mTok1) + TokenBytes(e.mTok2) : 1;
    const uint16 pc = entry.mPC;
    // The cast wraps at 64K: after a one-byte instruction at FFFF comes 0000. The operand span
    // stays 0, 0 unless a later step sets it.
    QVDisasmResult result{(uint16)(pc + length), 0, 0};

    AppendAddressColumn(line, pc, bytes, length, showCodeBytes, 20, true);

    const auto appendMnemonic = [&](const char* text, size_t n) {
        const size_t start = line.size();
        AppendSegment(line, text, n, lowercase);
        PadMnemonic(line, start);
    };

    if (!e.mDefined) {
        appendMnemonic("DEFB", 4);
        result.mOperandStart = (uint32)line.size();
        AppendIntelHex(line, op, 2, lowercase);
        result.mOperandEnd = (uint32)line.size();
        return result;
    }

    // The first segment, split at its first blank like a mnemonic.
    const char* text = e.mText;
    const size_t textLength = strlen(text);
    // mSeg1 is 0 in a template without tokens, so there the whole text is the first segment.
    const size_t seg1 = e.mTok1 ? e.mSeg1 : textLength;
    // The blank itself is dropped because the padding replaces it. In ADD A,#$i the segment has
    // seven characters: ADD is padded to eight columns and A,# follows. In JC $R nothing is left
    // after the blank.
    if (const char* blank = (const char*)memchr(text, ' ', seg1)) {
        appendMnemonic(text, (size_t)(blank - text));
        AppendSegment(line, blank + 1, seg1 - (size_t)(blank - text) - 1, lowercase);
    } else {
        AppendSegment(line, text, seg1, lowercase);
    }
    // Fixed operands, such as the A of RR A, are part of the text and get no operand span.
    if (!e.mTok1)
        return result;

    uint32 next = 1;  // the operand byte the next token takes
    const auto appendToken = [&](char token) {
        // The limit keeps the index within the first four instruction bytes.
        const uint8 b = bytes[next < 4 ? next : 3];
        switch (token) {
            case 'r':
                line.push_back('0');
                // The page is that of the operand byte, not of the opcode: a jump at 1FF has its
                // operand at 200 and so reaches page 2. The address has 12 bits, hence the fixed
                // leading 0 before three digits.
                line.push_back(kHexDigits[((pc + 1) >> 8) & 15]);
                AppendHex(line, b, 2);
                line.push_back(lowercase ? 'h' : 'H');
                ++next;
                break;
            case 'p':
                if (table.mb8051) {
                    // The upper bits come from the address after this two-byte instruction, which
                    // may lie in the next 2K block. At 07FE, 21 30 gives 0800 | 0100 | 30 = 0930H.
                    // The mask also drops the carry past FFFF.
                    AppendIntelHex(line, ((pc + 2) & 0xF800) | (uint32)(op >> 5) << 8 | b, 4, lowercase);
                } else {
                    line.push_back('0');
                    // Bit 11 comes from pc and bits 8 to 10 from the opcode: at 0A10, 64 25 gives
                    // 8 | 3 = B and prints 0B25H.
                    line.push_back(kHexDigits[((pc >> 11) & 1) << 3 | op >> 5]);
                    AppendHex(line, b, 2);
                    line.push_back(lowercase ? 'h' : 'H');
                }
                ++next;
                break;
            case 'P':
            case 'I':
                // The high byte comes first: 02 12 34 is LJMP 1234H.
                AppendIntelHex(line, (uint32)b << 8 | bytes[next + 1 < 4 ? next + 1 : 3], 4, lowercase);
                next += 2;
                break;
            // The offset is signed and counts from the next instruction, so the full length is
            // added and not the position of this byte: 80 FE at 0100 gives 0102 - 2 = 0100H.
            case 'R': AppendIntelHex(line, (uint16)(pc + length + (sint8)b), 4, lowercase); ++next; break;
            case 'i': AppendIntelHex(line, b, 2, lowercase); ++next; break;
            case 'd': AppendDirect(line, b, lowercase); ++next; break;
            // MOV direct,direct stores its source byte first but is written destination first: 85
            // 30 40 prints 40H,30H. Leaving next alone lets the following $d still take byte 1.
            case 'e': AppendDirect(line, bytes[length - 1], lowercase); break;
            case 'b': AppendBit(line, b, lowercase); ++next; break;
            default: break;
        }
    };

    // The span starts at the first token and runs through the second with the text between them;
    // the literal text before and after stays outside.
    result.mOperandStart = (uint32)line.size();
    appendToken(e.mTok1);
    // The 2 skips the token itself, the $ and its letter.
    size_t pos = e.mSeg1 + 2;
    if (e.mTok2) {
        AppendSegment(line, text + pos, e.mSeg2, lowercase);
        appendToken(e.mTok2);
        pos += e.mSeg2 + 2;
    }
    result.mOperandEnd = (uint32)line.size();
    // Text after the last token, such as the ,A of ORL $d,A.
    AppendSegment(line, text + pos, textLength - pos, lowercase);
    return result;
}
