// The 6809 formatter: three opcode tables (page 0, and pages $10 and $11 after their prefix
// byte) of {name, mode}, built once from the instruction set's regular encoding.
#include <debugger/disasm.h>

#include <debugger/disasmtext.h>

#include <cstdio>
#include <cstring>

namespace disasm6809 {

using namespace disasmtext;

// Formats one recorded 6809 instruction as a line of text and reports the address that follows it,
// using the opcode bytes and register values held in a history entry. The lookup in the tables
// yields a mnemonic and an addressing mode, and the mode then decides both the instruction length
// and how the operand is printed. Length has to be settled before any operand text, because
// relative targets and PC-relative addresses count from the end of the instruction. Indexed
// operands add a second decoding level through their postbyte. The tables are shared by all calls
// and stay constant once built.
enum Mode : uint8 {
    kInherent,
    kImm8,
    kImm16,
    kDirect,
    kExtended,
    kIndexed,
    kRel8,
    kRel16,
    kRegList,
    kRegPair,
};

// Operand bytes after the opcode, indexed by Mode, so the two must stay in the same order. The
// kIndexed entry counts the postbyte alone; IndexedExtraBytes supplies any offset bytes behind it.
constexpr uint8 kExtraBytes[] = {0, 1, 2, 1, 2, 1, 1, 2, 1, 1};

struct Op {
    const char* mpName;  // null: undefined
    uint8 mMode;
};

struct Tables {
    Op mPage[3][256];
};

// The direct, indexed and extended columns of the read-modify-write group ($00, $60, $70)
// and its register forms ($40 A, $50 B).
const char* const kRMW[16] = {"NEG", nullptr, nullptr, "COM", "LSR", nullptr, "ROR", "ASR",
                              "ASL", "ROL",   "DEC",   nullptr, "INC", "TST", "JMP", "CLR"};
// Slot 14 is null here and in the B table, because JMP has no register form; $4E and $5E therefore
// stay undefined while $0E, $6E and $7E are JMP.
const char* const kRMWA[16] = {"NEGA", nullptr, nullptr, "COMA", "LSRA", nullptr, "RORA", "ASRA",
                               "ASLA", "ROLA",  "DECA",  nullptr, "INCA", "TSTA", nullptr, "CLRA"};
const char* const kRMWB[16] = {"NEGB", nullptr, nullptr, "COMB", "LSRB", nullptr, "RORB", "ASRB",
                               "ASLB", "ROLB",  "DECB",  nullptr, "INCB", "TSTB", nullptr, "CLRB"};
// The accumulator groups $80-$BF and $C0-$FF, by low nibble; the immediate column's stores
// are undefined and $8D, $9D-$BD are BSR and JSR.
const char* const kAccA[16] = {"SUBA", "CMPA", "SBCA", "SUBD", "ANDA", "BITA", "LDA", "STA",
                               "EORA", "ADCA", "ORA",  "ADDA", "CMPX", "JSR",  "LDX", "STX"};
const char* const kAccB[16] = {"SUBB", "CMPB", "SBCB", "ADDD", "ANDB", "BITB", "LDB", "STB",
                               "EORB", "ADCB", "ORB",  "ADDB", "LDD",  "STD",  "LDU", "STU"};
const char* const kBranches[16] = {"BRA", "BRN", "BHI", "BLS", "BCC", "BCS", "BNE", "BEQ",
                                   "BVC", "BVS", "BPL", "BMI", "BGE", "BLT", "BGT", "BLE"};
const char* const kLongBranches[16] = {nullptr, "LBRN", "LBHI", "LBLS", "LBCC", "LBCS", "LBNE", "LBEQ",
                                       "LBVC",  "LBVS", "LBPL", "LBMI", "LBGE", "LBLT", "LBGT", "LBLE"};

// 16-bit immediates by low nibble of the accumulator groups (SUBD, CMPX, LDX; ADDD, LDD, LDU).
bool IsWideImmediate(uint32 low) { return low == 3 || low == 0xC || low == 0xE; }

// Builds the tables on the first call; the function-local static makes that happen once, and later
// calls return the same object, which is never freed.
const Tables& GetTables() {
    static const Tables* tables = [] {
        // The empty braces zero every entry, so an opcode that nothing below fills in keeps a null
        // name and counts as undefined.
        auto* t = new Tables{};
        Op* p0 = t->mPage[0];
        const Mode columns[3] = {kDirect, kIndexed, kExtended};
        for (uint32 low = 0; low < 16; ++low) {
            p0[0x00 + low] = {kRMW[low], kDirect};
            p0[0x60 + low] = {kRMW[low], kIndexed};
            p0[0x70 + low] = {kRMW[low], kExtended};
            p0[0x40 + low] = {kRMWA[low], kInherent};
            p0[0x50 + low] = {kRMWB[low], kInherent};
            p0[0x20 + low] = {kBranches[low], kRel8};
            for (uint32 c = 0; c < 3; ++c) {
                // The column supplies the high nibble and the mode, the row the name. For example
                // $A6 is c = 1, low = 6, giving LDA indexed; $F6 in the other group is c = 2,
                // giving LDB extended.
                p0[0x90 + 0x10 * c + low] = {kAccA[low], columns[c]};
                p0[0xD0 + 0x10 * c + low] = {kAccB[low], columns[c]};
            }
            // The immediate column has no stores.
            if (low != 7 && low != 0xD && low != 0xF) {
                p0[0x80 + low] = {kAccA[low], IsWideImmediate(low) ? kImm16 : kImm8};
                p0[0xC0 + low] = {kAccB[low], IsWideImmediate(low) ? kImm16 : kImm8};
            }
        }
        // The loop leaves $8D empty because it skips low nibble $D in the immediate column, so BSR
        // takes a free slot. $CD gets no such entry and remains undefined.
        p0[0x8D] = {"BSR", kRel8};
        const struct {
            uint8 mOpcode;
            Op mOp;
        } kMisc[] = {
            {0x12, {"NOP", kInherent}},  {0x13, {"SYNC", kInherent}}, {0x16, {"LBRA", kRel16}},
            {0x17, {"LBSR", kRel16}},    {0x19, {"DAA", kInherent}},  {0x1A, {"ORCC", kImm8}},
            {0x1C, {"ANDCC", kImm8}},    {0x1D, {"SEX", kInherent}},  {0x1E, {"EXG", kRegPair}},
            {0x1F, {"TFR", kRegPair}},   {0x30, {"LEAX", kIndexed}},  {0x31, {"LEAY", kIndexed}},
            {0x32, {"LEAS", kIndexed}},  {0x33, {"LEAU", kIndexed}},  {0x34, {"PSHS", kRegList}},
            {0x35, {"PULS", kRegList}},  {0x36, {"PSHU", kRegList}},  {0x37, {"PULU", kRegList}},
            {0x39, {"RTS", kInherent}},  {0x3A, {"ABX", kInherent}},  {0x3B, {"RTI", kInherent}},
            {0x3C, {"CWAI", kImm8}},     {0x3D, {"MUL", kInherent}},  {0x3F, {"SWI", kInherent}},
        };
        for (const auto& m : kMisc)
            p0[m.mOpcode] = m.mOp;

        Op* p10 = t->mPage[1];
        // Starts at 1 because the long form of BRA is the unprefixed $16 in page 0, which leaves
        // $10 $20 undefined.
        for (uint32 low = 1; low < 16; ++low)
            p10[0x20 + low] = {kLongBranches[low], kRel16};
        p10[0x3F] = {"SWI2", kInherent};
        Op* p11 = t->mPage[2];
        p11[0x3F] = {"SWI3", kInherent};
        // Unlike the page 0 columns this list begins with the immediate mode, always 16 bits wide
        // here since these instructions work on 16-bit registers. CMPD, for instance, lands on
        // $83, $93, $A3 and $B3.
        const Mode allColumns[4] = {kImm16, kDirect, kIndexed, kExtended};
        for (uint32 c = 0; c < 4; ++c) {
            p10[0x83 + 0x10 * c] = {"CMPD", allColumns[c]};
            p10[0x8C + 0x10 * c] = {"CMPY", allColumns[c]};
            p10[0x8E + 0x10 * c] = {"LDY", allColumns[c]};
            p10[0xCE + 0x10 * c] = {"LDS", allColumns[c]};
            p11[0x83 + 0x10 * c] = {"CMPU", allColumns[c]};
            p11[0x8C + 0x10 * c] = {"CMPS", allColumns[c]};
            // Column 0 is immediate, and a store has no immediate form, so STY begins at $9F and
            // STS at $DF.
            if (c) {
                p10[0x8F + 0x10 * c] = {"STY", allColumns[c]};
                p10[0xCF + 0x10 * c] = {"STS", allColumns[c]};
            }
        }
        return t;
    }();
    return *tables;
}

// Indexed by one nibble of the EXG or TFR postbyte. Codes that name no register print as their
// decimal number, so any nibble value yields text.
const char* const kPairNames[16] = {"D", "X", "Y", "U", "S", "PC", "6", "7",
                                    "A", "B", "CCR", "DPR", "12", "13", "14", "15"};
// Indexed by bit number in the push or pull postbyte. Bit 6 means the stack register that is not
// being used, so the caller replaces U with S for PSHU and PULU.
const char* const kListNames[8] = {"CCR", "A", "B", "DPR", "X", "Y", "U", "PC"};

// Counts the offset or address bytes after an indexed postbyte. The mask drops the register field
// in bits 5 and 6 but keeps bit 7, so a 5-bit offset such as $08 is not mistaken for $88, which
// has an 8-bit offset byte. These cases must agree with the operand decoding, which reads the same
// bytes.
uint32 IndexedExtraBytes(uint8 postbyte) {
    switch (postbyte & 0x9F) {
        case 0x88: case 0x8C: case 0x98: case 0x9C: return 1;
        case 0x89: case 0x8D: case 0x99: case 0x9D: case 0x9F: return 2;
        default: return 0;
    }
}

}  // namespace disasm6809

QVDisasmResult QVDisassembleInsn6809(KQStringA& line, const QVCPUHistoryEntry& entry, bool annotate,
                                     bool showCodeBytes, bool lowercase) {
    using namespace disasm6809;
    // Five bytes cover the longest encoding: prefix, opcode, postbyte and a 16-bit offset, as in
    // $10 $AE $99 $12 $34, which is LDY [$1234,X]. The fifth byte is carried in mB.
    const uint8 bytes[5] = {entry.mOpcode[0], entry.mOpcode[1], entry.mOpcode[2], entry.mOpcode[3], entry.mB};
    const Tables& tables = GetTables();
    uint32 opcodeBytes = 1;
    const Op* op = &tables.mPage[0][bytes[0]];
    // A prefix byte selects another page and moves the lookup to the second byte. The page 0
    // entries for $10 and $11 are never used as instructions.
    if (bytes[0] == 0x10 || bytes[0] == 0x11) {
        op = &tables.mPage[bytes[0] == 0x10 ? 1 : 2][bytes[1]];
        opcodeBytes = 2;
    }
    const uint8* operand = bytes + opcodeBytes;
    uint32 length = opcodeBytes;
    if (op->mpName) {
        length += kExtraBytes[op->mMode];
        if (op->mMode == kIndexed)
            length += IndexedExtraBytes(operand[0]);
    }
    const uint16 pc = entry.mPC;
    // The next address wraps at 16 bits. The operand range starts as 0, 0 and is returned that way
    // for inherent instructions, which have no operand text.
    QVDisasmResult result{(uint16)(pc + length), 0, 0};

    // The line may already hold text, so the width used to align the annotation is measured from
    // here, whereas the operand range holds offsets into the whole string.
    const size_t lineStart = line.size();
    AppendAddressColumn(line, pc, bytes, length < 5 ? length : 5, showCodeBytes, 24, false);

    if (!op->mpName) {
        line.append(lowercase ? "fcb     " : "FCB     ");
        result.mOperandStart = (uint32)line.size();
        AppendDollarHex(line, bytes[0], 2);
        result.mOperandEnd = (uint32)line.size();
        return result;
    }

    const size_t mnemonicStart = line.size();
    AppendLowered(line, op->mpName, strlen(op->mpName), lowercase);
    if (op->mMode == kInherent)
        return result;
    PadTo(line, mnemonicStart + 8);
    result.mOperandStart = (uint32)line.size();

    // The 16-bit registers X, Y and S are split, with the low byte in the main field and the high
    // byte in mExt: $34 in mX and $12 in mExt[1] give $1234. U comes whole from mD.
    const uint16 x = (uint16)(entry.mX | entry.mExt[1] << 8);
    const uint16 y = (uint16)(entry.mY | entry.mExt[2] << 8);
    const uint16 s = (uint16)(entry.mS | entry.mExt[3] << 8);
    const uint16 u = entry.mD;
    const uint8 a = entry.mA, b = entry.mExt[0];
    const uint8 dp = entry.mK;
    const uint16 word = (uint16)(operand[0] << 8 | operand[1]);

    bool hasEA = false;
    uint16 ea = 0;
    switch (op->mMode) {
        case kImm8:
            line.append("#$");
            AppendHex(line, operand[0], 2);
            break;
        case kImm16:
            line.append("#$");
            AppendHex(line, word, 4);
            break;
        case kDirect:
            AppendDollarHex(line, operand[0], 2);
            // With a zero direct page the effective address equals the operand already printed, so
            // an annotation would add nothing. With dp = $20 and operand $45 it is $2045.
            if (dp) {
                hasEA = true;
                ea = (uint16)(dp << 8 | operand[0]);
            }
            break;
        case kExtended: AppendDollarHex(line, word, 4); break;
        // Prints the branch target, not the displacement. At $1000 the bytes $20 $FE have length 2
        // and displacement -2, so the target is $1000. The cast keeps the sum within 16 bits.
        case kRel8: AppendDollarHex(line, (uint16)(pc + length + (sint8)operand[0]), 4); break;
        case kRel16: AppendDollarHex(line, (uint16)(pc + length + (sint16)word), 4); break;
        case kRegList: {
            // The low two bits of opcodes $34 to $37 tell the four instructions apart: bit 0 set
            // means pull, bit 1 set means the U stack.
            const bool push = (bytes[opcodeBytes - 1] & 1) == 0;
            const bool userStack = (bytes[opcodeBytes - 1] & 2) != 0;
            bool first = true;
            for (uint32 i = 0; i < 8; ++i) {
                // Pushes list registers from bit 0 up and pulls from bit 7 down, so postbyte $06
                // reads A,B after PSHS but B,A after PULS. A zero postbyte leaves the operand
                // empty.
                const uint32 bit = push ? i : 7 - i;
                if (!(operand[0] & (1 << bit)))
                    continue;
                if (!first)
                    line.push_back(',');
                first = false;
                line.append(bit == 6 && userStack ? "S" : kListNames[bit]);
            }
            break;
        }
        case kRegPair:
            line.append(kPairNames[operand[0] >> 4]);
            line.push_back(',');
            line.append(kPairNames[operand[0] & 15]);
            break;
        case kIndexed: {
            const uint8 post = operand[0];
            const uint32 r = (post >> 5) & 3;
            const char rn = "XYUS"[r];
            const uint16 rv = r == 0 ? x : r == 1 ? y : r == 2 ? u : s;
            const uint8 o1 = operand[1];
            const uint16 o16 = (uint16)(operand[1] << 8 | operand[2]);
            const auto reg = [&](const char* before, const char* after) {
                line.append(before);
                line.push_back(rn);
                line.append(after);
            };
            if (!(post & 0x80)) {
                // Sign-extends the 5-bit offset held in the postbyte itself: $0F is 15, $10 is -16
                // and $1F is -1.
                const sint32 offset = (sint32)(post & 0x1F) - (post & 0x10 ? 32 : 0);
                AppendDecimal(line, offset);
                reg(",", "");
                hasEA = true;
                ea = (uint16)(rv + offset);
                break;
            }
            hasEA = true;
            switch (post & 0x1F) {
                // The effective address treats the register as its value before the instruction
                // runs: post-increment uses it unchanged, while pre-decrement subtracts 1 or 2
                // first.
                case 0x00: reg(",", "+"); ea = rv; break;
                case 0x01: reg(",", "++"); ea = rv; break;
                case 0x02: reg(",-", ""); ea = (uint16)(rv - 1); break;
                case 0x03: reg(",--", ""); ea = (uint16)(rv - 2); break;
                case 0x04: reg(",", ""); ea = rv; break;
                case 0x05: reg("B,", ""); ea = (uint16)(rv + b); break;
                case 0x06: reg("A,", ""); ea = (uint16)(rv + a); break;
                case 0x08:
                    AppendDecimal(line, (sint8)o1);
                    reg(",", "");
                    ea = (uint16)(rv + (sint8)o1);
                    break;
                case 0x09:
                    // The offset is shown as unsigned hex, but the 16-bit wrap makes it act as
                    // signed: $FFFE added to $1000 gives $0FFE.
                    AppendDollarHex(line, o16, 4);
                    reg(",", "");
                    ea = (uint16)(rv + o16);
                    break;
                case 0x0B: reg("D,", ""); ea = (uint16)(rv + (a << 8 | b)); break;
                case 0x0C:
                    AppendDecimal(line, (sint8)o1);
                    line.append(",PCR");
                    // The text shows the raw offset, so the annotation is where the resolved
                    // address appears. Here length already includes the offset bytes.
                    ea = (uint16)(pc + length + (sint8)o1);
                    break;
                case 0x0D:
                    AppendDollarHex(line, o16, 4);
                    line.append(",PCR");
                    ea = (uint16)(pc + length + o16);
                    break;
                default:
                    // The remaining forms are indirect or invalid. An indirect address has to be
                    // fetched from memory, and only registers and instruction bytes are at hand,
                    // so no effective address is reported.
                    hasEA = false;
                    switch (post & 0x1F) {
                        case 0x11: reg("[,", "++]"); break;
                        case 0x13: reg("[,--", "]"); break;
                        case 0x14: reg("[,", "]"); break;
                        case 0x15: reg("[B,", "]"); break;
                        case 0x16: reg("[A,", "]"); break;
                        case 0x18:
                            line.push_back('[');
                            AppendDecimal(line, (sint8)o1);
                            reg(",", "]");
                            break;
                        case 0x19:
                            line.push_back('[');
                            AppendDollarHex(line, o16, 4);
                            reg(",", "]");
                            break;
                        case 0x1B: reg("[D,", "]"); break;
                        case 0x1C:
                            line.push_back('[');
                            AppendDecimal(line, (sint8)o1);
                            line.append(",PCR]");
                            break;
                        case 0x1D:
                            line.push_back('[');
                            AppendDollarHex(line, o16, 4);
                            line.append(",PCR]");
                            break;
                        // Extended indirect: the two bytes are an absolute address, so the
                        // register bits of the postbyte are ignored.
                        case 0x1F:
                            line.push_back('[');
                            AppendDollarHex(line, o16, 4);
                            line.push_back(']');
                            break;
                        default:
                            line.append("<invalid:$");
                            AppendHex(line, post, 2);
                            line.push_back('>');
                            break;
                    }
                    break;
            }
            break;
        }
        default: break;
    }
    result.mOperandEnd = (uint32)line.size();

    if (annotate && hasEA) {
        const size_t textLength = line.size() - lineStart;
        // Aligns the annotation at column 44 of this line's own text, and always leaves at least
        // two spaces: 30 characters get 14 spaces, 43 or more get 2. The operand range was closed
        // beforehand, so it excludes this part.
        line.append(textLength > 42 ? 2 : 44 - textLength, ' ');
        line.append(";$");
        AppendHex(line, ea, 4);
    }
    return result;
}
