// The line assembler on a fake host: operand syntax and mode choice, the pseudo-instructions,
// the printed lines and error reports, labels and the address; then every mnemonic and mode,
// the pseudo-instruction expansions and the branch distances against Debian's ca65.
#include "asmtestsupport.h"

#include "../debuggertestsupport.h"

#include <debugger/assembler/asmtables.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace lineassembler_test {

using namespace asmtest;

// The expected strings in the tables use this form: two upper-case digits per byte, one space
// between bytes, and an empty string for no bytes.
std::string Hex(const std::vector<uint8>& bytes) { return debuggertest::HexBytes(bytes); }

// One assembler on one host; Line returns the bytes a line wrote.
class Asm {
public:
    // The command is reference counted. This takes the fixture's reference and the destructor
    // gives it back.
    explicit Asm(uint32 address = 0x2000) : mCmd(new QVDebuggerCmdAssemble(address, &mHost)) { mCmd->AddRef(); }
    // Release runs before the members are destroyed, so the host and the console capture outlive
    // the command that uses them.
    ~Asm() { mCmd->Release(); }
    Asm(const Asm&) = delete;
    Asm& operator=(const Asm&) = delete;

    // The bytes are found by counting what the host received and reading that many from the
    // address before the line. This relies on a line writing one contiguous run from there. A line
    // such as ORG writes nothing and gives an empty result.
    std::vector<uint8> Line(const std::string& text) {
        // Must be read before the line is processed, since assembling moves the address on.
        const uint32 before = mCmd->GetAddress();
        const uint32 writes = mHost.mWrites;
        // A blank line makes ProcessSubCommand return false, so tests of that case call it
        // directly instead of using Line.
        EXPECT_TRUE(mCmd->ProcessSubCommand(text.c_str())) << text;
        const uint32 n = mHost.mWrites - writes;
        std::vector<uint8> bytes;
        for (uint32 i = 0; i < n; ++i)
            bytes.push_back(mHost.mMemory[(before + i) & 0xFFFFFF]);
        return bytes;
    }
    std::string HexLine(const std::string& text) { return Hex(Line(text)); }

    FakeHost mHost;
    // The capture takes over the console output in its constructor and clears it in its
    // destructor, so two fixtures alive at once would disturb each other's text.
    ConsoleCapture mConsole;
    QVDebuggerCmdAssemble* mCmd;
};

// The operand's value selects the mode, not the number of digits: $0012 still gives the direct
// page form A5 12. When an instruction lacks the short mode the next fitting one is taken, so LDA
// $12,Y becomes B9 12 00 while LDX $12,Y stays B6 12.
TEST(LineAssembler, OperandsChooseTheFirstModeOfTheTable) {
    // Stacked commands share one operand, and skips measure the next command alone: SNE:LDA:STA
    // $1234 branches 3 bytes, over the LDA. Repeats go back to the previous command: in LDA:RNE
    // $D40B the branch ends at $2005, so FB (-5) returns to $2000. Word compares start at the high
    // byte and leave at the first difference. The division of $80000000 by -1 is there because its
    // result does not fit in 32 signed bits.
    const struct {
        const char* line;
        const char* bytes;
    } cases[] = {
        {"LDA $12", "A5 12"},
        {"LDA $0012", "A5 12"},
        {"lda $1234", "AD 34 12"},
        {"LDA $123456", "AF 56 34 12"},
        {"LDA $12,X", "B5 12"},
        {"LDA $1234,x", "BD 34 12"},
        {"LDA $123456,X", "BF 56 34 12"},
        {"LDA $12,Y", "B9 12 00"},
        {"LDX $12,Y", "B6 12"},
        {"LDA ($12)", "B2 12"},
        {"LDA ($12,X)", "A1 12"},
        {"LDA ($12),Y", "B1 12"},
        {"LDA $12,S", "A3 12"},
        {"LDA ($12,S),Y", "B3 12"},
        {"LDA [$12]", "A7 12"},
        {"LDA [$12],Y", "B7 12"},
        {"JMP ($1234)", "6C 34 12"},
        {"JMP ($12)", "6C 12 00"},
        {"JMP [$1234]", "DC 34 12"},
        {"JMP ($1234,X)", "7C 34 12"},
        {"JMP $123456", "5C 56 34 12"},
        {"JSR $12", "20 12 00"},
        {"JSL $12", "22 12 00 00"},
        {"MVN $12,$34", "54 34 12"},
        {"MVP 1,2", "44 02 01"},
        {"COP $12", "02 12"},
        {"WDM", "42 00"},
        {"WDM $12", "42 12"},
        {"BRK", "00"},
        {"ASL", "0A"},
        {"INA", "1A"},
        {"SWA", "EB"},
        {"LDA $1000,X+", "BD 00 10 E8"},
        {"STA ($80),Y++", "91 80 C8 C8"},
        {"LDA #10-2-3", "A9 05"},
        {"LDA #8/4/2", "A9 01"},
        {"LDA #2+3*4", "A9 0E"},
        {"LDA #(2+3)*4", "A9 14"},
        {"LDA #<$1234", "A9 34"},
        {"LDA #>$1234", "A9 12"},
        {"LDA #-1+2", "A9 01"},
        {"LDA #<($80000000/-1)", "A9 00"},
        {"LDA *", "AD 00 20"},
        {"BNE *", "D0 FE"},
        {"REP #$30", "C2 30"},
        {"CLC:ADC #1", "18 69 01"},
        {"LDA:RNE $D40B", "AD 0B D4 D0 FB"},
        {"SEQ:INX", "F0 01 E8"},
        {"SNE:LDA:STA $1234", "D0 03 AD 34 12 8D 34 12"},
        {"RVS", "70 FE"},
        {"SVS:INX", "70 01 E8"},
        {"ADD #1", "18 69 01"},
        {"SUB $80", "38 E5 80"},
        {"PHR", "48 8A 48 98 48"},
        {"PLR", "68 A8 68 AA 68"},
        {"INW $FF", "EE FF 00 D0 03 EE 00 01"},
        {"INW $FE", "E6 FE D0 02 E6 FF"},
        {"INL $80", "E6 80 D0 06 E6 81 D0 02 E6 82"},
        {"DEW $1000,X", "DE 00 10 D0 03 DE 01 10"},
        {"INW $80,X+", "F6 80 D0 02 F6 81"},
        {"MVA #1 $80", "A9 01 85 80"},
        {"MVX $80,Y+ $1000", "B6 80 8E 00 10 C8"},
        {"MWA #$1234 $80", "A9 34 85 80 A9 12 85 81"},
        {"MWY $80 $FF", "A4 80 8C FF 00 A4 81 8C 00 01"},
        {"ADB $80 #1 $90", "18 A5 80 69 01 85 90"},
        {"SBW $80 #$0102 $90,X+", "38 A5 80 E9 02 95 90 A5 81 E9 01 95 91 E8 E8"},
        {"ADW $FF #1 $F0", "18 A5 FF 69 01 85 F0 AD 00 01 69 00 85 F1"},
        {"CPB $80 #5", "A5 80 C9 05"},
        {"CPW $80 #$1234", "A5 81 C9 12 D0 04 A5 80 C9 34"},
        {"CPL $80 $1000", "A5 82 CD 02 10 D0 0C A5 81 CD 01 10 D0 05 A5 80 CD 00 10"},
        {"  lda #1 ; comment", "A9 01"},
    };
    for (const auto& c : cases) {
        // A new assembler for each case puts every line at $2000, which the cases with * depend
        // on, and keeps one case's state out of the next.
        Asm a;
        EXPECT_EQ(a.HexLine(c.line), c.bytes) << c.line;
    }
}

// LONGA and LONGI set the widths of immediates and show as M and X in the prompt. The addresses in
// the prompts add up the bytes written so far, so a wrong length in any earlier line shows there
// too.
TEST(LineAssembler, ImmediateWidthsFollowLongaAndLongi) {
    Asm a;
    // A refused line writes nothing, so the first prompt below is still at 2000.
    EXPECT_EQ(a.HexLine("LDA #$1234"), "");
    EXPECT_NE(a.mConsole.Take().find("ERROR: Immediate value out of range (8-bit mode)\n"), std::string::npos);
    a.Line("LONGA ON");
    EXPECT_STREQ(a.mCmd->GetPrompt(), "2000/M");
    // These eight take their width from the accumulator. They add 8 * 3 = 24 bytes, moving the
    // address from $2000 to $2018.
    for (const char* m : {"ORA", "AND", "EOR", "ADC", "BIT", "LDA", "CMP", "SBC"})
        EXPECT_EQ(a.Line(std::string(m) + " #$1234").size(), 3u) << m;
    // LDX follows LONGI, which is still off, so its immediate stays one byte with LONGA on.
    EXPECT_EQ(a.HexLine("LDX #$12"), "A2 12");
    EXPECT_EQ(a.HexLine("REP #$30"), "C2 30");
    a.Line("longi on");
    // $2018 plus two bytes each for LDX and REP is $201C.
    EXPECT_STREQ(a.mCmd->GetPrompt(), "201C/MX");
    for (const char* m : {"LDY", "LDX", "CPY", "CPX"})
        EXPECT_EQ(a.Line(std::string(m) + " #$1234").size(), 3u) << m;
    // SEP keeps a one-byte operand in both wide modes. It does not change the assembler's widths
    // either: the prompt after LONGA OFF still shows X.
    EXPECT_EQ(a.HexLine("SEP #$30"), "E2 30");
    // Drops the earlier output so that the search below sees just the next line's report.
    a.mConsole.Take();
    EXPECT_EQ(a.HexLine("LDA #$10000"), "");
    EXPECT_NE(a.mConsole.Take().find("ERROR: Immediate value out of range (16-bit mode)\n"), std::string::npos);
    a.Line("LONGA OFF");
    EXPECT_STREQ(a.mCmd->GetPrompt(), "202A/X");
    EXPECT_EQ(a.HexLine("LDA #$12"), "A9 12");
    a.Line("LONGI Off");
    EXPECT_STREQ(a.mCmd->GetPrompt(), "202C");
}

// Distances count from the end of the branch. BNE at $2000 ends at $2002, so it reaches $2002 +
// $7F = $2081 and $2002 - $80 = $1F82, and one byte further is refused. BRA switches to its
// three-byte form there, and the J forms switch to an inverted branch over a jump.
TEST(LineAssembler, BranchDistancesPromotionAndJumpForms) {
    // JEQ to another bank needs the four-byte long jump, so its inverted branch skips 4 rather
    // than 3. A 16-bit displacement wraps within the bank: BRL from $120000 to $12FFFF is FFFC, -4
    // from $120003. In LDA:JNE $2084 the branch starts after the LDA, so its reach is $2005 + $7F
    // = $2084.
    const struct {
        uint32 address;
        const char* line;
        const char* bytes;  // empty: refused with the message
        // Null where the line is accepted; the console text is then not checked.
        const char* message;
    } cases[] = {
        {0x2000, "BNE $2081", "D0 7F", nullptr},
        {0x2000, "BNE $2082", "", "Branch target out of range"},
        {0x2000, "BNE $1F82", "D0 80", nullptr},
        {0x2000, "BNE $1F81", "", "Branch target out of range"},
        {0x2000, "BRA $20C8", "82 C5 00", nullptr},
        {0x2000, "BRA $1F81", "82 7E FF", nullptr},
        {0x2000, "BRA $2081", "80 7F", nullptr},
        {0x12FFF0, "BNE $130000", "", "Branch crosses bank boundary"},
        {0x12FFF0, "BRL $130000", "", "Long branch crosses bank boundary"},
        {0x120000, "BRL $12FFFF", "82 FC FF", nullptr},
        {0x2000, "JNE $2081", "D0 7F", nullptr},
        {0x2000, "JNE $2082", "F0 03 4C 82 20", nullptr},
        {0x2000, "JNE $1F82", "D0 80", nullptr},
        {0x2000, "JNE $1F81", "F0 03 4C 81 1F", nullptr},
        {0x2000, "JVS $3000", "50 03 4C 00 30", nullptr},
        {0x2000, "JCC $3000", "B0 03 4C 00 30", nullptr},
        {0x2000, "JEQ $123456", "D0 04 5C 56 34 12", nullptr},
        {0x2000, "LDA:JNE $2084", "AD 84 20 D0 7F", nullptr},
    };
    for (const auto& c : cases) {
        // The start address is part of each case, because distances and bank crossings depend on
        // it.
        Asm a(c.address);
        EXPECT_EQ(a.HexLine(c.line), c.bytes) << c.line;
        const std::string out = a.mConsole.Take();
        if (c.message) {
            EXPECT_NE(out.find(std::string("ERROR: ") + c.message + "\n"), std::string::npos) << c.line << out;
        }
    }
}

// The caret marks where parsing stopped for syntax errors, which may be just past the end of the
// line, as in "LDA (" with column 5. For a value out of range it marks the start of the operand: 4
// for LDA #$100, and 8 for the second bank of MVN $12,$100.
TEST(LineAssembler, ErrorsPrintTheMessageTheLineAndACaretAndWriteNothing) {
    const struct {
        const char* line;
        const char* message;  // null: the form without a message
        int caret;            // column of the caret in the line
    } cases[] = {
        {"LDA #$100", "Immediate value out of range (8-bit mode)", 4},
        {"1LDA", nullptr, 0},
        {"LDA (", "Value expected", 5},
        {"LDA $", nullptr, 4},
        {"LDA #1/0", "Division by zero", 6},
        {"LDA #(1+2", "Missing ')'", 9},
        {"LDA foo", "Unknown symbol", 4},
        {"LDA $100,S", "Operand exceeds range for stack-relative addressing", 4},
        {"LDA ($100,S),Y", "Operand exceeds range for stack-relative addressing", 4},
        {"LDA ($12,S)", "Expected (d,S),Y syntax", 10},
        {"LDA ($12,Q)", "S or X index register expected", 9},
        {"LDA ($12,X", "')' expected", 10},
        {"LDA ($100),Y", "Operand exceeds range for zero page addressing", 4},
        {"LDA ($12),X", "Y index register expected", 10},
        {"LDA ($12)Z", nullptr, 9},
        {"LDA [$12", "']' expected", 8},
        {"LDA [$100],Y", "Operand exceeds range for direct page long indexed addressing", 4},
        {"MVN $100,$12", "Source bank out of range", 4},
        {"MVN $12,$100", "Destination bank out of range", 8},
        {"LDA ($12", "Addressing mode not supported for instruction", 4},
        {"STA #1", "Addressing mode not supported for instruction", 4},
        {"CLC #1", "Addressing mode not supported for instruction", 4},
        {"LDA #1 2", "Expected end of line", 7},
        {"label: 5", "Expected command or opcode", 7},
        {"label foo", "Unknown command or opcode", 6},
        {"LDA:5", "Expected command or opcode", 4},
        {"LDA:FOO", "Unknown command or opcode", 4},
        {"LDA:ORG $10", "Stacking not allowed with command", 4},
        {"ORG:LDA $10", "Stacking not allowed with command", 4},
        {"SEQ", "Cannot end with skip pseudo-op", 3},
        {"SEQ:SNE:INX", "Cannot skip another skip pseudo-op", 11},
        {"INW #1", "Addressing mode not supported for instruction", 4},
        {"INW ($12),Y", "Operand must be incrementable", 4},
        {"CPW $80,X+ $90", "Cannot use post-increment with CPB/CPW/CPL/CPD", 4},
        {"LONGA maybe", "Expected 'on' or 'off'", 6},
        {"ORG $10 $20", "Expected end of line", 8},
    };
    for (const auto& c : cases) {
        Asm a;
        // Stacked lines such as SEQ:SNE:INX fail after their first part was already understood, so
        // this also checks that no part of a failed line reaches memory.
        EXPECT_EQ(a.HexLine(c.line), "") << c.line;
        EXPECT_EQ(a.mCmd->GetAddress(), 0x2000u) << c.line;
        // With a message, the line goes below it, indented by seven spaces, the width of "ERROR:
        // ". Without one, the line follows that word directly. Either way the line starts in
        // column 7, so one formula places the caret in both forms.
        std::string expected = c.message ? std::string("ERROR: ") + c.message + "\n       " + c.line + "\n"
                                         : std::string("ERROR: ") + c.line + "\n";
        expected += std::string(7 + c.caret, ' ') + "^\n";
        // The whole text is compared, so an extra or repeated report fails as well.
        EXPECT_EQ(a.mConsole.Take(), expected) << c.line;
    }
}

TEST(LineAssembler, PrintsAddressesBytesAndKeepsTwentyFourBits) {
    // Two bytes below the top of memory, so a three-byte instruction has to wrap.
    Asm a(0xFFFFFE);
    ConsoleCapture& con = a.mConsole;
    EXPECT_STREQ(a.mCmd->GetPrompt(), "FF:FFFE");
    a.Line("LDA $1234");
    // The source text starts in column 21 after a four-digit address and in column 24 after one
    // with a bank, whatever the number of bytes. Here 17 characters are printed first, so 7 spaces
    // follow.
    EXPECT_EQ(con.Take(), "FF:FFFE: AD 34 12" + std::string(7, ' ') + "LDA $1234\n");
    // The bytes go to $FFFFFE, $FFFFFF and 0, so the next address is 1 and the 12 is found at
    // address 0.
    EXPECT_EQ(a.mCmd->GetAddress(), 0x000001u);
    EXPECT_EQ(a.mHost.mMemory[0], 0x12);
    // Bank 0 is left out of the prompt and of the listing.
    EXPECT_STREQ(a.mCmd->GetPrompt(), "0001");
    a.Line("ORG $2000");
    EXPECT_EQ(con.Take(), "2000:" + std::string(16, ' ') + "ORG $2000\n");
    a.Line("NOP");
    EXPECT_EQ(con.Take(), "2000: EA" + std::string(13, ' ') + "NOP\n");
    a.Line("LDA $123456");
    EXPECT_EQ(con.Take(), "2001: AF 56 34 12    LDA $123456\n");
    a.Line("PHR");
    // The listing has room for four bytes. PHR makes five, so a plus sign stands for the rest,
    // while all five count for the address that follows.
    EXPECT_EQ(con.Take(), "2005: 48 8A 48 98+   PHR\n");
    a.Line("ORG -1");
    // The listed address is $2005 + 5 = $200A, so an origin of -1 prints the current address
    // instead of a wrapped one.
    EXPECT_EQ(con.Take(), "200A:" + std::string(16, ' ') + "ORG -1\n");
    // A comment is accepted and prints nothing, unlike a blank line, which ends the session.
    a.Line("; only a comment");
    EXPECT_EQ(con.Take(), "");
    a.Line("ORG $123456");
    a.Line("RTL");
    EXPECT_EQ(con.Take(), "12:3456:" + std::string(16, ' ') + "ORG $123456\n12:3456: 6B" + std::string(13, ' ') + "RTL\n");
    // False tells the caller that input is finished; spaces count as blank. The closing "end" line
    // is not printed here but by EndCommand.
    EXPECT_FALSE(a.mCmd->ProcessSubCommand("   "));
    a.mCmd->EndCommand();
    EXPECT_EQ(con.Take(), "12:3457: end\n");
    // This command lives on the stack, so it takes no reference. Its output goes to the capture
    // owned by `a`.
    QVDebuggerCmdAssemble low(0x1234, &a.mHost);
    low.EndCommand();
    EXPECT_EQ(con.Take(), "1234: end\n");
}

// The labels also become symbols in the fake host, so later lines can use them as operands. The
// failed third line still defines its label, but the address stays at $2002, where the fourth
// line's label lands as well.
TEST(LineAssembler, LabelsAreDefinedAtTheLineAddressEvenWhenTheLineFails) {
    Asm a;
    a.Line("start:");
    // A first word that is no command is taken as a label even without a colon.
    a.Line("loop lda #1");
    a.Line("bad: lda #$100");
    a.Line("ab: BNE loop");
    a.Line("x: JMP start");
    // Fatal, because the entries are indexed right below.
    ASSERT_EQ(a.mHost.mLabels.size(), 5u);
    EXPECT_EQ(a.mHost.mLabels[0], (std::pair<uint32, std::string>{0x2000, "start"}));
    EXPECT_EQ(a.mHost.mLabels[1], (std::pair<uint32, std::string>{0x2000, "loop"}));
    EXPECT_EQ(a.mHost.mLabels[2], (std::pair<uint32, std::string>{0x2002, "bad"}));
    EXPECT_EQ(a.mHost.mLabels[3], (std::pair<uint32, std::string>{0x2002, "ab"}));
    EXPECT_EQ(a.mHost.mLabels[4], (std::pair<uint32, std::string>{0x2004, "x"}));
    EXPECT_EQ(a.mHost.mMemory[0x2002], 0xD0);
    // BNE at $2002 ends at $2004, and going back to $2000 is -4, or FC.
    EXPECT_EQ(a.mHost.mMemory[0x2003], 0xFC);
    // The braces build a byte vector from the iterator pair, since iterators do not convert to
    // uint8.
    EXPECT_EQ(Hex({a.mHost.mMemory.begin() + 0x2004, a.mHost.mMemory.begin() + 0x2007}), "4C 00 20");
}

// Names are looked up without regard to case, so two table entries that differ in case alone would
// hide one another. Folding each name to upper case before counting finds such a pair.
TEST(LineAssembler, CommandNamesAreCaseInsensitiveAndUnique) {
    std::map<std::string, int> seen;
    for (size_t i = 0; i < kQVAsmCommandCount; ++i) {
        std::string name = kQVAsmCommands[i].mpName;
        // The cast keeps toupper's argument in the range it is defined for when char is signed.
        for (char& c : name)
            c = (char)toupper((unsigned char)c);
        EXPECT_EQ(++seen[name], 1) << name;
    }
    Asm a;
    EXPECT_EQ(a.HexLine("Lda #1"), "A9 01");
    EXPECT_EQ(a.HexLine("lOnGa on"), "");
    EXPECT_TRUE(a.mCmd->IsLongAccumulator());
}

// ---- against ca65 -----------------------------------------------------------------------------

std::vector<uint8> Ca65(const std::string& source) {
    std::string log;
    // .p816 selects the 65816 instruction set. Smart mode is turned off so that REP and SEP do not
    // change ca65's immediate widths, matching the line assembler, where LONGA and LONGI alone do
    // that.
    const std::vector<uint8> bytes = debuggertest::Ca65Image(".p816\n.smart -\n" + source, &log);
    // An empty image means that ca65 failed, so its log is shown; the caller's comparison then
    // fails too.
    EXPECT_FALSE(bytes.empty()) << log;
    return bytes;
}

// Our lines at $2000 and the same code written for ca65: equal bytes, line by line.
void CompareWithCa65(const std::vector<std::pair<std::string, std::string>>& lines) {
    // One assembler takes all the lines in turn, so addresses run on as they do in the single
    // source given to ca65.
    Asm a;
    std::string source;
    std::vector<uint8> ours;
    std::vector<size_t> starts;
    for (const auto& [mine, theirs] : lines) {
        // Remembers where each line's bytes begin, so that a difference in the joined output can
        // be traced to its line.
        starts.push_back(ours.size());
        const std::vector<uint8> b = a.Line(mine);
        // A line without bytes counts as a failure, so LONGA and LONGI cannot be passed through
        // this function.
        EXPECT_FALSE(b.empty()) << mine << "\n" << a.mConsole.Take();
        ours.insert(ours.end(), b.begin(), b.end());
        source += theirs + "\n";
    }
    const std::vector<uint8> ref = Ca65(source);
    ASSERT_EQ(Hex(ours).size() > 0, true);
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t end = i + 1 < lines.size() ? starts[i + 1] : ours.size();
        const std::vector<uint8> mine(ours.begin() + (long)starts[i], ours.begin() + (long)end);
        // Both ends are limited to the reference size. If ca65 produced fewer bytes, the slice
        // becomes short or empty and the comparison fails with the line's text instead of reading
        // past the end.
        const std::vector<uint8> theirs(ref.begin() + (long)std::min(starts[i], ref.size()),
                                        ref.begin() + (long)std::min(end, ref.size()));
        // Stops at the first difference: if a line has another length in ca65, all later slices
        // are shifted and their reports would mean nothing.
        ASSERT_EQ(Hex(mine), Hex(theirs)) << lines[i].first << " | " << lines[i].second;
    }
    // The loop looks no further than our own bytes, so surplus bytes at the end of ca65's output
    // are caught here.
    EXPECT_EQ(ours.size(), ref.size());
}

// Our operand text and ca65's for each mode; relative targets count from the instruction.
const struct {
    // Compared with the mode of a table entry. A mode without a row here would be left out of the
    // comparison unnoticed, so a new mode needs a row.
    uint8 mode;
    const char* ours;
    // The z:, a: and f: prefixes fix the operand size to one, two or three bytes, so ca65 does not
    // choose it from the value and each row tests the mode it names.
    const char* ca65;
} kModeOperands[] = {
    {kQVAsmImplied, "", ""},
    {kQVAsmImmediate, " #$12", " #$12"},
    {kQVAsmSignature, " $12", " $12"},
    {kQVAsmDP, " $12", " z:$12"},
    {kQVAsmDPX, " $12,X", " z:$12,x"},
    {kQVAsmDPY, " $12,Y", " z:$12,y"},
    {kQVAsmDPInd, " ($12)", " ($12)"},
    {kQVAsmAbs, " $1234", " a:$1234"},
    {kQVAsmAbsX, " $1234,X", " a:$1234,x"},
    {kQVAsmAbsY, " $1234,Y", " a:$1234,y"},
    {kQVAsmAbsInd, " ($1234)", " ($1234)"},
    {kQVAsmAbsIndX, " ($1234,X)", " ($1234,x)"},
    {kQVAsmDPIndX, " ($12,X)", " ($12,x)"},
    {kQVAsmDPIndY, " ($12),Y", " ($12),y"},
    {kQVAsmRelative, " *+$22", " *+$22"},
    {kQVAsmLong, " $123456", " f:$123456"},
    {kQVAsmLongX, " $123456,X", " f:$123456,x"},
    {kQVAsmDPLongInd, " [$12]", " [$12]"},
    {kQVAsmDPLongIndY, " [$12],Y", " [$12],y"},
    {kQVAsmStackRel, " $12,S", " $12,s"},
    {kQVAsmStackRelIndY, " ($12,S),Y", " ($12,s),y"},
    {kQVAsmRelLong, " *-$1234", " *-$1234"},
    {kQVAsmAbsLongInd, " [$1234]", " [$1234]"},
    {kQVAsmBlockMove, " $12,$34", " #$12,#$34"},
};

// Walks the assembler's own command table and writes one line per mnemonic and mode, so new table
// entries are covered without editing the test. The check is against ca65 because the table cannot
// vouch for its own opcodes.
TEST(LineAssemblerCa65, EveryMnemonicAndModeOfTheTable) {
    if (!debuggertest::HaveTool("ca65"))
        GTEST_SKIP() << "ca65 (cc65) is not installed";
    std::vector<std::pair<std::string, std::string>> lines;
    for (size_t i = 0; i < kQVAsmCommandCount; ++i) {
        const QVAsmCommandEntry& c = kQVAsmCommands[i];
        // Commands without an opcode list have no modes to try here; the pseudo-instructions are
        // compared in a test of their own.
        if (!c.mpOpcodes)
            continue;
        // The list has no length: an entry with the end bit closes it and is not an instruction
        // itself.
        for (const QVAsmOpcodeEntry* e = c.mpOpcodes; !(e->mMode & kQVAsmModeEnd); ++e) {
            std::string name = c.mpName;
            // BRA's long form is BRL to ca65.
            const std::string theirName = name == "BRA" && e->mMode == kQVAsmRelLong ? "BRL" : name;
            // ca65 wants WDM's signature byte written out.
            if (name == "WDM" && e->mMode == kQVAsmImplied) {
                // Our WDM without an operand writes 42 00, so the zero is given to ca65
                // explicitly.
                lines.push_back({"WDM", "wdm $00"});
                // Skips the search below, which would add WDM a second time with an empty operand.
                continue;
            }
            for (const auto& m : kModeOperands) {
                if (m.mode == e->mMode) {
                    lines.push_back({name + m.ours, theirName + m.ca65});
                    break;
                }
            }
        }
    }
    // A floor for the number of lines, so a walk that ends early or matches few modes cannot pass
    // with almost nothing compared.
    ASSERT_GT(lines.size(), 250u);
    CompareWithCa65(lines);

    // The long immediate forms.
    std::vector<std::pair<std::string, std::string>> wide = {{"LONGA ON", ".a16"}, {"LONGI ON", ".i16"}};
    // Accumulator and index instructions are mixed here because both widths were switched on by
    // the first two lines.
    for (const char* m : {"ORA", "AND", "EOR", "ADC", "BIT", "LDA", "CMP", "SBC", "LDY", "LDX", "CPY", "CPX"})
        wide.push_back({std::string(m) + " #$1234", std::string(m) + " #$1234"});
    // Checks that the operand stays one byte on both sides although both widths are 16 bits.
    wide.push_back({"REP #$30", "rep #$30"});
    // The mode lines print no bytes, so they are compared as part of the whole.
    Asm a;
    std::string source;
    std::vector<uint8> ours;
    for (const auto& [mine, theirs] : wide) {
        const std::vector<uint8> b = a.Line(mine);
        ours.insert(ours.end(), b.begin(), b.end());
        source += theirs + "\n";
    }
    // The bytes are compared as one string, so a difference has to be traced to its instruction by
    // hand: three bytes for each of the twelve, then two for REP.
    EXPECT_EQ(Hex(ours), Hex(Ca65(source)));
}

// In our lines * is the start of the whole line, but in ca65's jmp it is the jump itself, two
// bytes later after the inverted branch, hence the -2. The distances sit on both sides of the
// limit: *+129 and *-126 still fit a short branch, *+130 and *-127 do not. Labels differ from pair
// to pair because all pairs share one source.
TEST(LineAssemblerCa65, PseudoInstructionsExpandToTheWrittenOutSequences) {
    if (!debuggertest::HaveTool("ca65"))
        GTEST_SKIP() << "ca65 (cc65) is not installed";
    // Each pseudo-instruction line and the same instructions written out; labels give ca65 the
    // branch targets.
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"LDA:REQ $D40B", "l1: lda a:$D40B\nbeq l1"},
        {"INX:RNE", "l2: inx\nbne l2"},
        {"RPL", "l3: bpl l3"},
        {"RMI", "l4: bmi l4"},
        {"RCC", "l5: bcc l5"},
        {"RCS", "l6: bcs l6"},
        {"RVC", "l7: bvc l7"},
        {"RVS", "l8: bvs l8"},
        {"SEQ:INX", "beq s1\ninx\ns1:"},
        {"SNE:LDA $1234", "bne s2\nlda a:$1234\ns2:"},
        {"SCC:STA:INY $80", "bcc s4\nsta z:$80\ns4: iny"},
        {"SCS:INX", "bcs s5\ninx\ns5:"},
        {"SVC:INX", "bvc s6\ninx\ns6:"},
        {"SVS:INX", "bvs s7\ninx\ns7:"},
        {"JEQ *+$1000", "bne j1\njmp *+$1000-2\nj1:"},
        {"JNE *+2", "bne *+2"},
        {"JPL *+129", "bpl *+129"},
        {"JMI *+130", "bpl j2\njmp *+130-2\nj2:"},
        {"JCC *-126", "bcc *-126"},
        {"JCS *-127", "bcc j3\njmp *-127-2\nj3:"},
        {"JVC $123456", "bvs j4\njml $123456\nj4:"},
        {"JVS $8000", "bvc j5\njmp $8000\nj5:"},
        {"ADD #5", "clc\nadc #5"},
        {"SUB $1234,X", "sec\nsbc a:$1234,x"},
        {"PHR", "pha\ntxa\npha\ntya\npha"},
        {"PLR", "pla\ntay\npla\ntax\npla"},
        {"INW $80", "inc z:$80\nbne i1\ninc z:$81\ni1:"},
        {"INL $1000,X", "inc a:$1000,x\nbne i2\ninc a:$1001,x\nbne i2\ninc a:$1002,x\ni2:"},
        {"IND $FD", "inc a:$FD\nbne i3\ninc a:$FE\nbne i3\ninc a:$FF\nbne i3\ninc a:$100\ni3:"},
        {"DEW $FF", "dec a:$FF\nbne i4\ndec a:$100\ni4:"},
        {"DEL $80,X", "dec z:$80,x\nbne i5\ndec z:$81,x\nbne i5\ndec z:$82,x\ni5:"},
        {"DED $2000", "dec a:$2000\nbne i6\ndec a:$2001\nbne i6\ndec a:$2002\nbne i6\ndec a:$2003\ni6:"},
        {"ADB $80 $81 $82", "clc\nlda z:$80\nadc z:$81\nsta z:$82"},
        {"SBB #1 $1234,Y $80,X", "sec\nlda #1\nsbc a:$1234,y\nsta z:$80,x"},
        {"ADW $80 #$1234 $90", "clc\nlda z:$80\nadc #$34\nsta z:$90\nlda z:$81\nadc #$12\nsta z:$91"},
        {"SBW $1000,X+ $82 $84", "sec\nlda a:$1000,x\nsbc z:$82\nsta z:$84\nlda a:$1001,x\nsbc z:$83\nsta z:$85\ninx\ninx"},
        {"MVA ($80),Y+ $1234", "lda ($80),y\nsta a:$1234\niny"},
        {"MVX #$12 $80,Y", "ldx #$12\nstx z:$80,y"},
        {"MVY $1234,X $80,X", "ldy a:$1234,x\nsty z:$80,x"},
        {"MWA #$1234 $80", "lda #$34\nsta z:$80\nlda #$12\nsta z:$81"},
        {"MWX $80 $2000", "ldx z:$80\nstx a:$2000\nldx z:$81\nstx a:$2001"},
        {"MWY $FF $80,X", "ldy a:$FF\nsty z:$80,x\nldy a:$100\nsty z:$81,x"},
        {"CPB $80 #1", "lda z:$80\ncmp #1"},
        {"CPW $80 $82", "lda z:$81\ncmp z:$83\nbne c1\nlda z:$80\ncmp z:$82\nc1:"},
        {"CPL #$123456 $80", "lda #$12\ncmp z:$82\nbne c2\nlda #$34\ncmp z:$81\nbne c2\nlda #$56\ncmp z:$80\nc2:"},
        {"CPD $1000 #$12345678",
         "lda a:$1003\ncmp #$12\nbne c3\nlda a:$1002\ncmp #$34\nbne c3\nlda a:$1001\ncmp #$56\nbne c3\nlda "
         "a:$1000\ncmp #$78\nc3:"},
        {"BRA *+$82", "brl *+$82"},
        {"BRA *-$7F", "brl *-$7F"},
        {"BRA *+$81", "bra *+$81"},
        {"BRA *-$7E", "bra *-$7E"},
        {"BNE *+$81", "bne *+$81"},
        {"BNE *-$7E", "bne *-$7E"},
    };
    std::vector<std::pair<std::string, std::string>> accepted;
    for (const auto& l : lines)
        if (!l.second.empty())
            accepted.push_back(l);
    // Carry setup comes once per line, so multi-byte sums depend on the low byte being done first,
    // while compares go from the high byte down. Comparing bytes also checks the branch offsets,
    // which ca65 works out from the labels.
    CompareWithCa65(accepted);
}

}  // namespace lineassembler_test
