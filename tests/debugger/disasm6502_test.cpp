// The 6502-family formatter field by field, its companions (lengths, anchor search, width
// prediction, context capture) and the table facts the listings depend on.
#include "debuggertestsupport.h"

#include <cpu/opcodelength.h>

#include <gtest/gtest.h>

namespace disasm6502_test {

using namespace debuggertest;

constexpr QVDebugDisasmMode k6502 = QVDebugDisasmMode::k6502;
constexpr QVDebugDisasmMode k65C02 = QVDebugDisasmMode::k65C02;
constexpr QVDebugDisasmMode k816 = QVDebugDisasmMode::k65C816;

// The line padded to the annotation column (label column + 20) and the annotation.
std::string Annotated(const std::string& line, size_t labelColumn, const std::string& annotation) {
    return line + std::string(labelColumn + 20 - line.size(), ' ') + annotation;
}

QVCPUHistoryEntry Native(uint16 pc, std::initializer_list<uint8> bytes, uint8 p) {
    QVCPUHistoryEntry e = Entry(pc, bytes);
    e.mFlags = 0;
    e.mP = p;
    return e;
}

TEST(Disasm6502, AccumulatorWidthFollowsMAndE) {
    QVDisasmResult r;
    EXPECT_EQ(Format(Native(0x2000, {0xA9, 0x12, 0x34}, 0x00), k816, {}, nullptr, &r), "00:2000: LDA #$3412");
    EXPECT_EQ(r.mNextPC, 0x2003);
    EXPECT_EQ(r.mOperandStart, 13u);
    EXPECT_EQ(r.mOperandEnd, 19u);
    QVCPUHistoryEntry e = Native(0x2000, {0xA9, 0x12, 0x34}, 0x00);
    e.mFlags = QVCPUHistoryEntry::kFlagEmulation;
    EXPECT_EQ(Format(e, k816, {}, nullptr, &r), "00:2000: LDA #$12");
    EXPECT_EQ(r.mNextPC, 0x2002);
    // Index width: LDX # with P.X clear is three bytes, with only P.M clear two.
    EXPECT_EQ(Format(Native(0x2000, {0xA2, 0x12, 0x34}, 0x20), k816), "00:2000: LDX #$3412");
    EXPECT_EQ(Format(Native(0x2000, {0xA2, 0x12, 0x34}, 0x10), k816), "00:2000: LDX #$12");
    // No operand: both columns 0; the text held before the call counts in the columns.
    KQStringA line("> ");
    r = QVDisassembleInsn(line, nullptr, k6502, Entry(0xFFFF, {0xE8}), false, false, true, false, false, false, false,
                          true, false, false);
    EXPECT_STREQ(line.c_str(), "> FFFF: INX");
    EXPECT_EQ(r.mNextPC, 0x0000);
    EXPECT_EQ(r.mOperandStart, 0u);
    EXPECT_EQ(r.mOperandEnd, 0u);
    line = "> ";
    r = QVDisassembleInsn(line, nullptr, k6502, Entry(0x1000, {0xA5, 0x80}), false, false, true, false, false, false,
                          false, true, false, false);
    EXPECT_STREQ(line.c_str(), "> 1000: LDA $80");
    EXPECT_EQ(r.mOperandStart, 12u);
    EXPECT_EQ(r.mOperandEnd, 15u);
}

TEST(Disasm6502, AddressColumnForms) {
    struct Case {
        QVDebugDisasmMode mode;
        uint32 globalBase;
        bool global;
        const char* expected;
    } cases[] = {
        {k6502, 0, false, "2345: NOP"},
        {k6502, 0x80010000, true, "t:01'2345: NOP"},
        {k6502, 0x70010000, true, " 01'2345: NOP"},
        {k6502, 0x30010000, true, "x:012345: NOP"},       // 512 KB space: bank digits
        {k6502, 0x10000000, true, "n:  2345: NOP"},       // 64 KB space: no bank digits
        {k6502, 0x50000000, true, "rom:2345: NOP"},
        {k6502, 0x00000000, true, "    2345: NOP"},
        {k6502, 0x00010000, true, "  012345: NOP"},
        {k65C02, 0x80010000, true, "2345: NOP"},          // the 65C02 ignores the global form
    };
    for (const Case& c : cases) {
        QVCPUHistoryEntry e = Entry(0x2345, {0xEA});
        e.mGlobalPCBase = c.globalBase;
        FormatFlags f;
        f.mShowGlobalPC = c.global;
        EXPECT_EQ(Format(e, c.mode, f), c.expected) << std::hex << c.globalBase;
    }
    QVCPUHistoryEntry e = Native(0x1234, {0xEA}, 0x30);
    e.mK = 0x7E;
    EXPECT_EQ(Format(e, k816), "7E:1234: NOP");
    FormatFlags noPC;
    noPC.mShowPC = false;
    EXPECT_EQ(Format(e, k816, noPC), "NOP");
}

TEST(Disasm6502, CodeBytesAndMnemonicFields) {
    FormatFlags f;
    f.mShowCodeBytes = true;
    EXPECT_EQ(Format(Entry(0x2000, {0xAD, 0x34, 0x12}), k6502, f), "2000: AD 34 12    LDA $1234");
    EXPECT_EQ(Format(Entry(0x2000, {0xEA}), k6502, f), "2000: EA          NOP");
    EXPECT_EQ(Format(Native(0x2000, {0x22, 0x56, 0x34, 0x12}, 0x30), k816, f), "00:2000: 22563412    JSL $123456");
    f = {};
    f.mWideMnemonic = true;
    EXPECT_EQ(Format(Entry(0x2000, {0xA9, 0x05}), k6502, f), "2000: LDA     #$05");
    // The bit digit counts toward the width.
    EXPECT_EQ(Format(Entry(0x2000, {0x97, 0x12}), k65C02, f), "2000: SMB1    $12");
    f.mLowercase = true;
    EXPECT_EQ(Format(Entry(0x2000, {0xAD, 0xEF, 0xBE}), k6502, f), "2000: lda     $BEEF");
}

TEST(Disasm6502, Labels) {
    FakeSymbols symbols;
    symbols.Add(0x2000, "abcdefg");
    symbols.Add(0x2010, "sixsix");
    symbols.Add(0x2020, "module.loop");
    symbols.Add(0x2030, "ends.");
    symbols.Add(0x2040, "a.b.c");
    FormatFlags f;
    f.mShowLabels = true;
    struct Case {
        uint16 pc;
        bool namespaces;
        const char* expected;
    } cases[] = {
        {0x2000, true, "2000: abcdefg NOP"},
        {0x2010, true, "2010: sixsix  NOP"},
        {0x2001, true, "2001:         NOP"},  // a symbol below is no label
        {0x2020, true, "2020: module.loop NOP"},
        {0x2020, false, "2020: .loop   NOP"},
        {0x2030, false, "2030: ends.   NOP"},
        {0x2040, false, "2040: .b.c    NOP"},
    };
    for (const Case& c : cases) {
        f.mShowLabelNamespaces = c.namespaces;
        EXPECT_EQ(Format(Entry(c.pc, {0xEA}), k6502, f), c.expected);
    }
    // The 65C816 looks the label up with its program bank.
    symbols.Add(0x7E2000, "far");
    QVCPUHistoryEntry e = Native(0x2000, {0xEA}, 0x30);
    e.mK = 0x7E;
    EXPECT_EQ(Format(e, k816, f), "7E:2000: far     NOP");
}

TEST(Disasm6502, SymbolicOperands) {
    FakeSymbols symbols;
    symbols.Add(0x3000, "tbl");
    symbols.Add(0x3000, "port", true);
    symbols.Add(0x0080, "zp");
    symbols.Add(0x2100, "target");
    symbols.Add(0x7E3000, "bankB");
    symbols.Add(0x123000, "bankK");
    FormatFlags f;
    f.mSymbolicOperands = true;
    f.mShowPC = false;
    struct Case {
        QVDebugDisasmMode mode;
        std::initializer_list<uint8> bytes;
        uint16 d;
        const char* expected;
    } cases[] = {
        {k6502, {0xAD, 0x00, 0x30}, 0, "LDA tbl"},
        {k6502, {0xAD, 0x09, 0x30}, 0, "LDA tbl+9"},
        {k6502, {0xAD, 0x0A, 0x30}, 0, "LDA tbl+$0A"},
        {k6502, {0xAD, 0x34, 0x31}, 0, "LDA tbl+$134"},
        {k6502, {0x8D, 0x02, 0x30}, 0, "STA port+2"},      // writes look up write symbols
        {k6502, {0xA5, 0x81}, 0, "LDA zp+1"},
        {k6502, {0xB5, 0x81}, 0, "LDA zp+1,X"},
        {k6502, {0x4C, 0x00, 0x21}, 0, "JMP target"},
        {k6502, {0xD0, 0xFE}, 0, "BNE target"},         // at $2100
        {k6502, {0xAD, 0x00, 0x10}, 0, "LDA zp+$F80"},     // the nearest symbol below
        {k816, {0xA5, 0x81}, 0x0100, "LDA $81"},          // direct page moved: no symbol
        {k816, {0xA3, 0x81}, 0, "LDA $81,S"},             // stack relative: never
        {k816, {0xAD, 0x00, 0x30}, 0, "LDA bankB"},        // data bank
        {k816, {0x20, 0x00, 0x30}, 0, "JSR bankK"},        // program bank
        {k816, {0x6C, 0x00, 0x30}, 0, "JMP (tbl)"},        // indirect jump: bank 0
        {k816, {0xAF, 0x00, 0x30, 0x12}, 0, "LDA bankK"},  // long: no bank added
    };
    for (const Case& c : cases) {
        QVCPUHistoryEntry e = Native(0x2100, c.bytes, 0x30);
        e.mFlags = c.mode == k816 ? 0 : QVCPUHistoryEntry::kFlagEmulation;
        e.mD = c.d;
        e.mB = 0x7E;
        e.mK = 0x12;
        EXPECT_EQ(Format(e, c.mode, f), c.expected);
    }
}

TEST(Disasm6502, BitBranchTargetAndMendedOpcodes) {
    EXPECT_EQ(Format(Entry(0x2000, {0x3F, 0x12, 0x05}), k65C02), "2000: BBR3 $12,$2008");
    {
        FakeSymbols symbols;
        symbols.Add(0x2008, "there");
        symbols.Add(0x2000, "here");
        EXPECT_EQ(Format(Entry(0x2000, {0x3F, 0x12, 0x05}), k65C02), "2000: BBR3 $12,there");
        // Only an exact symbol names the target.
        EXPECT_EQ(Format(Entry(0x2000, {0x3F, 0x12, 0x06}), k65C02), "2000: BBR3 $12,$2009");
    }
    // The 65C02's undefined column-2 opcodes and $D4 take the operand the core reads, and
    // the 65C816's WDM its signature byte; the NMOS halts are one byte.
    QVDisasmResult r;
    EXPECT_EQ(Format(Entry(0x2000, {0x02, 0x44}), k65C02, {}, nullptr, &r), "2000: NOP #$44");
    EXPECT_EQ(r.mNextPC, 0x2002);
    EXPECT_EQ(Format(Entry(0x2000, {0xD4, 0x44}), k65C02, {}, nullptr, &r), "2000: NOP $44,X");
    EXPECT_EQ(r.mNextPC, 0x2002);
    EXPECT_EQ(Format(Entry(0x2000, {0x03, 0x44}), k65C02, {}, nullptr, &r), "2000: NOP");
    EXPECT_EQ(r.mNextPC, 0x2001);
    EXPECT_EQ(Format(Native(0x2000, {0x42, 0x44}, 0x30), k816, {}, nullptr, &r), "00:2000: WDM $44");
    EXPECT_EQ(r.mNextPC, 0x2002);
    EXPECT_EQ(Format(Entry(0x2000, {0x02, 0x44}), k6502, {}, nullptr, &r), "2000: KIL");
    EXPECT_EQ(r.mNextPC, 0x2001);
    for (uint32 index = 0; index < kQVOpcodeTableCount; ++index) {
        for (uint32 op = 0; op < 256; ++op)
            ASSERT_GE(QVGetOpcodeLengthForTable((uint8)op, index), 1u) << index << " " << op;
    }
    // Block moves print the source bank first.
    EXPECT_EQ(Format(Native(0x2000, {0x54, 0x01, 0x02}, 0x30), k816), "00:2000: MVN $02,$01");
}

TEST(Disasm6502, ComputedAnnotation) {
    FakeTarget target;
    target.Poke(0x10FF, {0x34});
    target.Poke(0x1100, {0x12});
    target.Poke(0x1000, {0x99});  // what a page-wrapping read would take
    target.Poke(0x1234, {0xAB, 0xCD});
    target.Poke(0x00FF, {0x78});
    target.Poke(0x0000, {0x56});
    target.Poke(0x5678, {0x9A});
    target.Poke(0x7E1234, {0x11, 0x22});
    target.Poke(0x0012, {0x78, 0x56});
    FormatFlags f;
    f.mAnnotateComputed = true;
    EXPECT_EQ(Format(Entry(0x2000, {0x6C, 0xFF, 0x10}), k6502, f, &target), Annotated("2000: JMP ($10FF)", 6, " [$1234] = $AB"));
    EXPECT_EQ(Format(Entry(0x2000, {0xA1, 0xFF}), k6502, f, &target), Annotated("2000: LDA ($FF,X)", 6, " [$5678] = $9A"));
    EXPECT_EQ(Format(Entry(0x2000, {0x8D, 0x34, 0x12}), k6502, f, &target), Annotated("2000: STA $1234", 6, " [$1234]"));
    EXPECT_EQ(Format(Entry(0x2000, {0xAD, 0x34, 0x12}), k6502, f, &target), Annotated("2000: LDA $1234", 6, " [$1234] = $AB"));
    EXPECT_EQ(Format(Entry(0x2000, {0xA5, 0x12}), k6502, f, &target), Annotated("2000: LDA $12", 6, " [$12] = $78"));
    // Immediate, relative and implied operands have no annotation.
    EXPECT_EQ(Format(Entry(0x2000, {0xA9, 0x12}), k6502, f, &target), "2000: LDA #$12");
    EXPECT_EQ(Format(Entry(0x2000, {0xD0, 0x12}), k6502, f, &target), "2000: BNE $2014");

    QVCPUHistoryEntry e = Native(0x2000, {0xAD, 0x34, 0x12}, 0x30);
    e.mB = 0x7E;
    EXPECT_EQ(Format(e, k816, f, &target), Annotated("00:2000: LDA $1234", 9, " [$7E:1234] = $11"));
    e.mP = 0x00;  // 16-bit A: a word
    EXPECT_EQ(Format(e, k816, f, &target), Annotated("00:2000: LDA $1234", 9, " [$7E:1234] = $2211"));
    EXPECT_EQ(Format(Native(0x2000, {0xD4, 0x12}, 0x30), k816, f, &target), Annotated("00:2000: PEI ($12)", 9, " [$0012] = $5678"));

    // Labels and code bytes move the annotation column with them.
    FormatFlags wide = f;
    wide.mShowCodeBytes = true;
    wide.mShowLabels = true;
    EXPECT_EQ(Format(Entry(0x2000, {0xA5, 0x12}), k6502, wide, &target),
              Annotated("2000: A5 12               LDA $12", 18, " [$12] = $78"));
}

TEST(Disasm6502, RecordedAnnotation) {
    FormatFlags f;
    f.mAnnotateRecorded = true;
    QVCPUHistoryEntry e = Entry(0x2000, {0xBD, 0x34, 0x12});
    e.mEA = 0x1240;
    EXPECT_EQ(Format(e, k6502, f), Annotated("2000: LDA $1234,X", 6, " ;$1240"));
    e = Entry(0x2000, {0xB5, 0x40});
    e.mEA = 0x45;
    EXPECT_EQ(Format(e, k6502, f), Annotated("2000: LDA $40,X", 6, " ;$45"));
    e = Entry(0x2000, {0xAD, 0x34, 0x12});  // absolute: the operand says it all
    e.mEA = 0x1234;
    EXPECT_EQ(Format(e, k6502, f), "2000: LDA $1234");
    e = Native(0x2000, {0xB1, 0x12}, 0x30);
    e.mEA = 0x7E1240;
    EXPECT_EQ(Format(e, k816, f), Annotated("00:2000: LDA ($12),Y", 9, " ;$7E:1240"));
    e = Native(0x2000, {0xA3, 0x05}, 0x30);
    e.mEA = 0x01F5;
    EXPECT_EQ(Format(e, k816, f), Annotated("00:2000: LDA $05,S", 9, " ;$01F5"));

    // Both annotations and no recorded address: the indirect modes show nothing, the others
    // the computed address.
    FakeTarget target;
    f.mAnnotateComputed = true;
    EXPECT_EQ(Format(Entry(0x2000, {0xB1, 0x12}), k6502, f, &target), "2000: LDA ($12),Y");
    EXPECT_EQ(Format(Entry(0x2000, {0x6C, 0x34, 0x12}), k6502, f, &target), "2000: JMP ($1234)");
    EXPECT_EQ(target.mReads, 0u);
    EXPECT_EQ(Format(Entry(0x2000, {0xAD, 0x34, 0x12}), k6502, f, &target), Annotated("2000: LDA $1234", 6, " [$1234] = $00"));
}

TEST(Disasm6502, AnchorSearch) {
    FakeTarget target(k65C02);
    // 0FF0: LDA #; 0FF2 undefined; 0FF3 undefined; then two LDA # up to the goal at $1004.
    target.Poke(0x0FF0, {0xA9, 0xEA, 0x03, 0x03, 0x03});
    target.Poke(0x1000, {0xA9, 0x00, 0xA9, 0x00});
    target.mReads = 0;
    // The first trial stops at $0FF2 and marks it: the second (from the NOP at $0FF1) and the
    // third are abandoned there without reading it again.
    EXPECT_EQ(QVDisassembleGetFirstAnchor(&target, 0x0FF0, 0x1004, 0), 0x0FF4);
    EXPECT_EQ(target.mReads, 4u);
    target.Poke(0x0FFD, {0x03, 0x03, 0x03});
    EXPECT_EQ(QVDisassembleGetFirstAnchor(&target, 0x0FFD, 0x1004, 0), 0x1000);
    EXPECT_EQ(QVDisassembleGetFirstAnchor(&target, 0x1002, 0x1004, 0), 0x1002);
    EXPECT_EQ(QVDisassembleGetFirstAnchor(&target, 0x1004, 0x1004, 0), 0x1004);
    // An instruction stepping over the goal fails its trial; the trial from $1001 (a BRK)
    // reaches $1002, where the first one stopped, and the goal itself is the last start.
    EXPECT_EQ(QVDisassembleGetFirstAnchor(&target, 0x1000, 0x1003, 0), 0x1003);
    // The base selects the bank the walk reads.
    target.Poke(0x051000, {0x03, 0x03, 0x03, 0x03});
    EXPECT_EQ(QVDisassembleGetFirstAnchor(&target, 0x1000, 0x1004, 0x050000), 0x1004);
    // The 65C816's widths come from the target's state: LDA #$xxxx is three bytes.
    FakeTarget native(k816);
    native.mState.mP = 0x00;
    native.mState.mbEmulationFlag = false;
    native.Poke(0x2000, {0xA9, 0x00, 0x00});
    EXPECT_EQ(QVDisassembleGetFirstAnchor(&native, 0x2000, 0x2003, 0), 0x2000);
    EXPECT_EQ(QVDisassembleGetFirstAnchor(&native, 0x2000, 0x2002, 0), 0x2001);
    native.mState.mbEmulationFlag = true;
    EXPECT_EQ(QVDisassembleGetFirstAnchor(&native, 0x2000, 0x2002, 0), 0x2000);
}

TEST(Disasm6502, PredictContext) {
    struct Case {
        std::initializer_list<uint8> bytes;
        uint8 p;
        bool e;
        uint8 expectedP;
        bool expectedE;
    } cases[] = {
        {{0x18}, 0x31, true, 0x30, true},           // CLC
        {{0x38}, 0x30, true, 0x31, true},           // SEC
        {{0xC2, 0x30}, 0x30, true, 0x30, true},     // REP #$30 in emulation: widths stay
        {{0xC2, 0x31}, 0x31, true, 0x30, true},
        {{0xC2, 0x30}, 0x30, false, 0x00, false},
        {{0xE2, 0x30}, 0x00, true, 0x00, true},     // SEP #$30 in emulation
        {{0xE2, 0x30}, 0x00, false, 0x30, false},
        {{0xFB}, 0x30, true, 0x31, false},          // XCE with C clear: native
        {{0xFB}, 0x01, false, 0x30, true},          // XCE with C set: emulation, M and X set
        {{0xFB}, 0x31, true, 0x31, true},           // C equals E: nothing
        {{0xFB}, 0x00, false, 0x00, false},
    };
    for (const Case& c : cases) {
        QVCPUHistoryEntry e = Native(0x2000, c.bytes, c.p);
        e.mFlags = c.e ? QVCPUHistoryEntry::kFlagEmulation : 0;
        QVDisassemblePredictContext(e, k816);
        EXPECT_EQ(e.mP, c.expectedP) << (int)*c.bytes.begin();
        EXPECT_EQ((e.mFlags & QVCPUHistoryEntry::kFlagEmulation) != 0, c.expectedE);
        // Other modes change nothing.
        QVCPUHistoryEntry other = Native(0x2000, c.bytes, c.p);
        QVDisassemblePredictContext(other, k6502);
        EXPECT_EQ(other.mP, c.p);
    }
}

TEST(Disasm6502, CaptureWithATarget) {
    FakeTarget target(k816);
    target.Poke(0x12FFFF, {0xAF});
    target.Poke(0x120000, {0x01, 0x02, 0x03});
    target.Poke(0x130000, {0x99});
    QVCPUHistoryEntry e = Entry(0, {});
    QVDisassembleCaptureInsnContext(&target, (uint16)0xFFFF, (uint8)0x12, e);
    EXPECT_EQ(e.mPC, 0xFFFF);
    EXPECT_EQ(e.mK, 0x12);
    EXPECT_EQ(e.mOpcode[0], 0xAF);
    EXPECT_EQ(e.mOpcode[1], 0x01);  // wrapped within the bank
    EXPECT_EQ(e.mOpcode[3], 0x03);

    target.Poke(0x31FFFE, {0x11, 0x22});
    target.Poke(0x310000, {0x33, 0x44});
    QVDisassembleCaptureInsnContext(&target, (uint32)0x0031FFFE, e);
    EXPECT_EQ(e.mPC, 0xFFFE);
    EXPECT_EQ(e.mK, 0);
    EXPECT_EQ(e.mGlobalPCBase, 0x00310000u);
    EXPECT_EQ(e.mOpcode[1], 0x22);
    EXPECT_EQ(e.mOpcode[2], 0x33);

    target.mState.mP = 0x12;
    target.mState.mX = 1;
    target.mState.mXH = 2;
    target.mState.mY = 3;
    target.mState.mYH = 4;
    target.mState.mS = 5;
    target.mState.mSH = 6;
    target.mState.mD = 0x789A;
    target.mState.mB = 7;
    target.mState.mK = 8;
    target.mState.mbEmulationFlag = false;
    e.mFlags = QVCPUHistoryEntry::kFlagEmulation | QVCPUHistoryEntry::kFlagIRQ;
    QVDisassembleCaptureRegisterContext(&target, e);
    EXPECT_EQ(e.mP, 0x12);
    EXPECT_EQ(e.mX, 1);
    EXPECT_EQ(e.mExt[1], 2);
    EXPECT_EQ(e.mY, 3);
    EXPECT_EQ(e.mExt[2], 4);
    EXPECT_EQ(e.mS, 5);
    EXPECT_EQ(e.mExt[3], 6);
    EXPECT_EQ(e.mD, 0x789A);
    EXPECT_EQ(e.mB, 7);
    EXPECT_EQ(e.mK, 8);
    EXPECT_EQ(e.mFlags, QVCPUHistoryEntry::kFlagIRQ);

    QVCPUExecState s{};
    s.m6809_A = 1;
    s.m6809_B = 2;
    s.m6809_X = 0x0304;
    s.m6809_Y = 0x0506;
    s.m6809_S = 0x0708;
    s.m6809_U = 0x090A;
    s.m6809_CC = 0xD0;
    s.m6809_DP = 0x0B;
    QVCPUHistoryEntry m = Entry(0, {});
    m.mFlags = 0;
    QVDisassembleCaptureRegisterContext(m, s, QVDebugDisasmMode::k6809);
    EXPECT_EQ(m.mA, 1);
    EXPECT_EQ(m.mExt[0], 2);
    EXPECT_EQ(m.mX | m.mExt[1] << 8, 0x0304);
    EXPECT_EQ(m.mY | m.mExt[2] << 8, 0x0506);
    EXPECT_EQ(m.mS | m.mExt[3] << 8, 0x0708);
    EXPECT_EQ(m.mD, 0x090A);
    EXPECT_EQ(m.mP, 0xD0);
    EXPECT_EQ(m.mK, 0x0B);
    EXPECT_TRUE(m.mFlags & QVCPUHistoryEntry::kFlagEmulation);
}

TEST(Disasm6502, ModeNames) {
    const wchar_t* names[] = {L"6502", L"65C02", L"65C816", L"Z80", L"8048", L"8051", L"6809", L"?"};
    for (uint32 mode = 0; mode < 8; ++mode)
        EXPECT_STREQ(QVDebugGetDisasmModeDisplayName((QVDebugDisasmMode)mode), names[mode]);
}

}  // namespace disasm6502_test
