// The co-processor formatters' particular cases: Z80 prefixes and Intel numbers, the 8048 and
// 8051 operand forms, the 6809 postbytes, register lists and annotation.
#include "debuggertestsupport.h"

#include <gtest/gtest.h>

namespace disasmcoproc_test {

using namespace debuggertest;

// Formats hand-picked instruction bytes in the Z80, 8048, 8051 and 6809 modes and compares the
// whole line and the next address with literals. The tables of cases go through Check, which
// formats without a target; cases that need registers, operand columns or text already in the line
// are written out after the tables. Field widths are part of the expected strings, so a change of
// column shows up in nearly every case.
constexpr QVDebugDisasmMode kZ80 = QVDebugDisasmMode::kZ80;
constexpr QVDebugDisasmMode k8048 = QVDebugDisasmMode::k8048;
constexpr QVDebugDisasmMode k8051 = QVDebugDisasmMode::k8051;
constexpr QVDebugDisasmMode k6809 = QVDebugDisasmMode::k6809;

// nextPC is a 16-bit address, not a length, so an instruction at the top of memory wraps: JR at
// FFFE expects 0000. The byte lists are only views of arrays that live as long as the local table;
// a Case copied out of its test would dangle.
struct Case {
    QVDebugDisasmMode mode;
    uint16 pc;
    std::initializer_list<uint8> bytes;
    const char* expected;
    uint16 nextPC;
};

// Uses EXPECT rather than ASSERT, so one wrong case does not hide those after it.
void Check(const Case* cases, size_t n, const FormatFlags& f = {}) {
    for (size_t i = 0; i < n; ++i) {
        QVDisasmResult r;
        EXPECT_EQ(Format(Entry(cases[i].pc, cases[i].bytes), cases[i].mode, f, nullptr, &r), cases[i].expected);
        EXPECT_EQ(r.mNextPC, cases[i].nextPC) << cases[i].expected;
    }
}

TEST(DisasmCoproc, Z80PrefixesAndNumbers) {
    // A number whose first hex digit is a letter gets a leading zero (9FH, but 0A0H). Index
    // displacements are signed, FB giving -05h and 80 giving -80h, and keep a small h even in
    // upper case. A prefix before another prefix is one data byte, so decoding resumes at the
    // second one. In the DD CB form the displacement comes before the opcode: DD CB 05 16 is RL
    // (IX+05h).
    const Case cases[] = {
        {kZ80, 0, {0xDD, 0x36, 0x05, 0x7F}, "0000:   LD      (IX+05h),7FH", 4},
        {kZ80, 0, {0xDD, 0x36, 0xFB, 0x7F}, "0000:   LD      (IX-05h),7FH", 4},
        {kZ80, 0, {0xFD, 0x7E, 0x80}, "0000:   LD      A,(IY-80h)", 3},
        {kZ80, 0, {0xDD, 0x00}, "0000:   NOP", 2},               // no index form: the plain one
        {kZ80, 0, {0xDD, 0xDD}, "0000:   DEFB    0DDH", 1},
        {kZ80, 0, {0xFD, 0xED}, "0000:   DEFB    0FDH", 1},
        {kZ80, 0, {0xC3, 0x00, 0xC0}, "0000:   JP      0C000H", 3},
        {kZ80, 0, {0x3E, 0x9F}, "0000:   LD      A,9FH", 2},
        {kZ80, 0, {0x3E, 0xA0}, "0000:   LD      A,0A0H", 2},
        {kZ80, 0, {0x90}, "0000:   SUB     A,B", 1},
        {kZ80, 0, {0xD6, 0x12}, "0000:   SUB     12H", 2},
        {kZ80, 0, {0xC6, 0x12}, "0000:   ADD     A,12H", 2},
        {kZ80, 0, {0xED, 0x70}, "0000:   IN      (C)", 2},
        {kZ80, 0, {0xED, 0x71}, "0000:   OUT     (C),0", 2},
        {kZ80, 0, {0xED, 0x4E}, "0000:   DEFB    0EDH", 1},
        {kZ80, 0, {0xED, 0x4C}, "0000:   NEG", 2},
        {kZ80, 0, {0xCB, 0x30}, "0000:   SLL     B", 2},
        {kZ80, 0, {0xDD, 0xCB, 0x05, 0x16}, "0000:   RL      (IX+05h)", 4},
        {kZ80, 0, {0xDD, 0xCB, 0x05, 0x10}, "0000:   RL      (IX+05h),B", 4},
        {kZ80, 0, {0xDD, 0xCB, 0x05, 0x41}, "0000:   BIT     0,(IX+05h)", 4},
        {kZ80, 0, {0xFD, 0xCB, 0x05, 0xC7}, "0000:   SET     0,(IY+05h)", 4},
        {kZ80, 0, {0xDD, 0x26, 0x12}, "0000:   LD      IXH,12H", 3},
        {kZ80, 0, {0xDD, 0x66, 0x01}, "0000:   LD      H,(IX+01h)", 3},
        {kZ80, 0, {0xDD, 0xE9}, "0000:   JP      (IX)", 2},
        {kZ80, 0, {0x08}, "0000:   EX      AF,AF'", 1},
        {kZ80, 0, {0xFF}, "0000:   RST     38H", 1},
        {kZ80, 0x1000, {0x10, 0xFE}, "1000:   DJNZ    1000H", 0x1002},
        {kZ80, 0xFFFE, {0x18, 0x10}, "FFFE:   JR      0010H", 0x0000},
        {kZ80, 0, {0xD3, 0xFE}, "0000:   OUT     (0FEH),A", 2},
    };
    Check(cases, std::size(cases));

    // Lower case reaches mnemonics, registers and the h suffix, but hex digits stay upper: 7Fh,
    // 0DDh.
    FormatFlags f;
    f.mLowercase = true;
    f.mShowCodeBytes = true;
    const Case lower[] = {
        {kZ80, 0, {0xDD, 0x36, 0x05, 0x7F}, "0000: DD 36 05 7F   ld      (ix+05h),7Fh", 4},
        {kZ80, 0, {0x08}, "0000: 08            ex      af,af'", 1},
        {kZ80, 0, {0xDD, 0xDD}, "0000: DD            defb    0DDh", 1},
    };
    Check(lower, std::size(lower), f);

    // Operand columns: where the first token starts, to the line's end.
    QVDisasmResult r;
    // The address field takes 8 columns and the mnemonic 8 more, so the operand begins at 16. The
    // start skips the literal "A,(" and lands on the number at 19, while the end at 25 includes
    // the closing parenthesis.
    Format(Entry(0, {0x3A, 0x34, 0x12}), kZ80, {}, nullptr, &r);  // LD A,(1234H)
    EXPECT_EQ(r.mOperandStart, 19u);
    EXPECT_EQ(r.mOperandEnd, 25u);
    Format(Entry(0, {0x00}), kZ80, {}, nullptr, &r);
    EXPECT_EQ(r.mOperandStart, 0u);

    // The prefixed tables count from the byte after the prefix: DD 36 05 7F is four bytes but
    // gives 3, and DD CB 05 16 gives 2 for displacement and opcode. Zero means no length here,
    // either a prefix (DD) or an opcode without that form.
    EXPECT_EQ(QVGetOpcodeLengthZ80(0x21), 3u);
    EXPECT_EQ(QVGetOpcodeLengthZ80(0xDD), 0u);
    EXPECT_EQ(QVGetOpcodeLengthZ80ED(0x43), 3u);
    EXPECT_EQ(QVGetOpcodeLengthZ80ED(0x77), 0u);
    EXPECT_EQ(QVGetOpcodeLengthZ80CB(0x30), 1u);
    EXPECT_EQ(QVGetOpcodeLengthZ80DDFD(0x36), 3u);
    EXPECT_EQ(QVGetOpcodeLengthZ80DDFD(0x00), 0u);
    EXPECT_EQ(QVGetOpcodeLengthZ80DDFDCB(0x16), 2u);
}

TEST(DisasmCoproc, MCSOperands) {
    // Bit addresses below 80H map to bytes from 20H, eight bits each: 7F is 20H + 0FH, bit 7, so
    // 2FH.7. AJMP 41 34 at 17FE takes 1800 from the next address, 200 from the opcode's top three
    // bits and 34 from the operand, giving 1A34H. An 8048 conditional jump stays in the page of
    // its second byte: from 03FF that byte is at 0400, hence 0407H.
    const Case cases[] = {
        {k8051, 0, {0x85, 0xA0, 0x90}, "0000:   MOV     P1,P2", 3},   // destination from the last byte
        {k8051, 0, {0xD2, 0xD7}, "0000:   SETB    PSW.7", 2},
        {k8051, 0, {0xC2, 0x07}, "0000:   CLR     20H.7", 2},
        {k8051, 0, {0xC2, 0x7F}, "0000:   CLR     2FH.7", 2},
        {k8051, 0, {0xE5, 0x0F}, "0000:   MOV     A,RB1R7", 2},
        {k8051, 0, {0xE5, 0x55}, "0000:   MOV     A,55H", 2},
        {k8051, 0, {0xE5, 0xFF}, "0000:   MOV     A,0FFH", 2},
        {k8051, 0, {0x90, 0x12, 0x34}, "0000:   MOV     DPTR,1234H", 3},
        {k8051, 0x1000, {0xB4, 0x12, 0x02}, "1000:   CJNE    A,#12H,1005H", 0x1003},
        {k8051, 0, {0x02, 0xAB, 0xCD}, "0000:   LJMP    0ABCDH", 3},
        {k8051, 0, {0xA0, 0x88}, "0000:   ORL     C,/TCON.0", 2},
        {k8051, 0, {0xA5}, "0000:   DEFB    0A5H", 1},
        // The absolute jumps keep the upper five bits of the next instruction's address.
        {k8051, 0x17FE, {0x41, 0x34}, "17FE:   AJMP    1A34H", 0x1800},
        {k8051, 0x0800, {0xF1, 0xFF}, "0800:   ACALL   0FFFH", 0x0802},
        // The 8048 keeps its 12-bit form with the bank bit of PC.
        {k8048, 0x0800, {0x44, 0x12}, "0800:   JMP     0A12H", 0x0802},
        {k8048, 0x0100, {0x14, 0x34}, "0100:   CALL    0034H", 0x0102},
        {k8048, 0x03FF, {0x96, 0x07}, "03FF:   JNZ     0407H", 0x0401},   // the page of PC + 1
        {k8048, 0, {0xE8, 0x09}, "0000:   DJNZ    R0,0009H", 2},
        {k8048, 0, {0x45}, "0000:   STRT    CNT", 1},
        {k8048, 0, {0xE3}, "0000:   MOVP3   A,@A", 1},
        {k8048, 0, {0x01}, "0000:   DEFB    01H", 1},
    };
    Check(cases, std::size(cases));
    FormatFlags f;
    // Names such as PSW keep their capitals; the accumulator and the h suffix do not.
    f.mLowercase = true;
    const Case lower[] = {
        {k8051, 0, {0xD2, 0xD7}, "0000:   setb    PSW.7", 2},
        {k8051, 0, {0x74, 0xAB}, "0000:   mov     a,#0ABh", 2},
    };
    Check(lower, std::size(lower), f);
}

TEST(DisasmCoproc, M6809Operands) {
    // Pulls list registers in the reverse order of pushes, so postbyte 86 reads A,B,PC for PSHS
    // and PC,B,A for PULS. Bit 6 names the other stack pointer, S for the U instructions. Five-bit
    // offsets are signed, 1F being -1. An undefined opcode after a 10 prefix prints only $10 yet
    // takes two bytes.
    const Case cases[] = {
        {k6809, 0, {0x35, 0x86}, "0000:   PULS    PC,B,A", 2},
        {k6809, 0, {0x34, 0x86}, "0000:   PSHS    A,B,PC", 2},
        {k6809, 0, {0x36, 0x40}, "0000:   PSHU    S", 2},
        {k6809, 0, {0x37, 0xC0}, "0000:   PULU    PC,S", 2},
        {k6809, 0, {0x1F, 0x8B}, "0000:   TFR     A,DPR", 2},
        {k6809, 0, {0x10, 0x3F}, "0000:   SWI2", 2},
        {k6809, 0, {0x11, 0x3F}, "0000:   SWI3", 2},
        {k6809, 0, {0x10, 0x8E, 0x12, 0x34}, "0000:   LDY     #$1234", 4},
        {k6809, 0x1000, {0x20, 0xFE}, "1000:   BRA     $1000", 0x1002},
        {k6809, 0x1000, {0x10, 0x27, 0x01, 0x00}, "1000:   LBEQ    $1104", 0x1004},
        {k6809, 0, {0xA6, 0x05}, "0000:   LDA     5,X", 2},
        {k6809, 0, {0xA6, 0x1F}, "0000:   LDA     -1,X", 2},
        {k6809, 0, {0xA6, 0x88, 0xF0}, "0000:   LDA     -16,X", 3},
        {k6809, 0, {0xA6, 0xA9, 0x12, 0x34}, "0000:   LDA     $1234,Y", 4},
        {k6809, 0, {0xA6, 0x9F, 0x12, 0x34}, "0000:   LDA     [$1234]", 4},
        {k6809, 0, {0xA6, 0xC3}, "0000:   LDA     ,--U", 2},
        {k6809, 0, {0xA6, 0xE1}, "0000:   LDA     ,S++", 2},
        {k6809, 0, {0xA6, 0x8C, 0x10}, "0000:   LDA     16,PCR", 3},
        {k6809, 0, {0xA6, 0x87}, "0000:   LDA     <invalid:$87>", 2},
        {k6809, 0, {0x01}, "0000:   FCB     $01", 1},
        {k6809, 0, {0x10, 0x01}, "0000:   FCB     $10", 2},
        {k6809, 0, {0x12}, "0000:   NOP", 1},
    };
    Check(cases, std::size(cases));

    // A 6809 instruction in lower case keeps its operands.
    FormatFlags f;
    f.mLowercase = true;
    const Case lower[] = {{k6809, 0, {0x35, 0x86}, "0000:   puls    PC,B,A", 2}};
    Check(lower, std::size(lower), f);

    // The annotation starts 44 columns after the line's start: LDA 5,X with X = $1000.
    QVCPUHistoryEntry e = Entry(0, {0xA6, 0x05});
    // X is split, low byte in mX and high byte in mExt[1], making $1000.
    e.mX = 0x00;
    e.mExt[1] = 0x10;
    f = {};
    f.mAnnotateRecorded = true;
    KQStringA line("> ");
    QVDisasmResult r = QVDisassembleInsn(line, nullptr, k6809, e, false, true, true, false, false, false, false, true,
                                         false, false);
    EXPECT_STREQ(line.c_str(), ("> 0000:   LDA     5,X" + std::string(44 - 19, ' ') + ";$1005").c_str());
    // Unlike the annotation's 44 columns, the operand columns count the "> " already held, and the
    // end stops before the annotation.
    EXPECT_EQ(r.mOperandEnd, 2u + 19u);
    // Direct mode annotates only with a direct page register.
    e = Entry(0, {0x96, 0x12});
    EXPECT_EQ(Format(e, k6809, f), "0000:   LDA     $12");
    // mK carries the direct page, the high byte of the address: $20 and $12 give $2012.
    e.mK = 0x20;
    EXPECT_EQ(Format(e, k6809, f), "0000:   LDA     $12" + std::string(44 - 19, ' ') + ";$2012");
    // A long line keeps two blanks.
    f.mShowCodeBytes = true;
    // The indirect form gets no annotation here, although recorded annotation is still on.
    e = Entry(0, {0x10, 0xAE, 0xB9, 0x12, 0x34});
    EXPECT_EQ(Format(e, k6809, f), "0000: 10AEB91234" + std::string(8, ' ') + "LDY     [$1234,Y]");
    // The fifth instruction byte is taken from mB: 12 from the list and 34 from mB form $1234, and
    // Y = 1 makes the annotation $1235.
    e = Entry(0, {0x10, 0xAE, 0xA9, 0x12});
    e.mB = 0x34;
    e.mY = 0x01;
    EXPECT_EQ(Format(e, k6809, f), "0000: 10AEA91234" + std::string(8, ' ') + "LDY     $1234,Y" + std::string(44 - 39, ' ') +
                                       ";$1235");
}

}  // namespace disasmcoproc_test
