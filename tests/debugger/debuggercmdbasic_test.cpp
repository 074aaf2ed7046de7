// The console's BASIC commands on a whole machine: programs tokenised by the independent
// tokeniser of the BASIC tests (tests/resources/data/gen_basicfiles.py), placed in RAM the way
// LOAD places a SAVE file, listed by ".basic_dumpline", inspected by ".basic",
// ".basic_dumpstack" and ".basic_vars", repaired by ".basic_rebuildvnt" and
// ".basic_rebuildvvt", and written back by ".basic_save".
#include "debuggercmdtest.h"

#include <chips/audio/pokey.h>
#include <core/resources.h>
#include <cpu/debugtarget.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace debuggercmdbasic_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

std::string Script(const char* name) { return QVTestSourceDir(__FILE__) + "/../resources/data/" + name; }

using debuggercmdtest::BytesOfHex;
using debuggercmdtest::HexOf;
using debuggercmdtest::RunPython;

// The generator's SAVE file of the program lines.
std::vector<uint8> Tokenise(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return BytesOfHex(RunPython(Script("gen_basicfiles.py") + " tokenise", text));
}

uint16 FileWord(const std::vector<uint8>& f, size_t k) { return (uint16)(f[2 * k] | f[2 * k + 1] << 8); }

class DebuggerCmdBasic : public CommandMachine {
protected:
    static constexpr uint16 kLomem = 0x2000;
    static constexpr uint16 kVntp = kLomem + 0x100;

    void SetUp() override {
        CommandMachine::SetUp();
        Dbg().Break();
        TakeOut();
    }

    IQVDebugTarget& Target() { return *Dbg().GetTarget(); }
    void Write(uint32 address, const std::vector<uint8>& bytes) {
        for (uint8 b : bytes)
            Target().WriteByte(address++, b);
    }
    void WriteWord(uint32 address, uint32 v) { Write(address, {(uint8)v, (uint8)(v >> 8)}); }
    uint16 Word(uint32 address) { return (uint16)(Target().DebugReadByte(address) | Target().DebugReadByte(address + 1) << 8); }
    std::vector<uint8> Read(uint32 address, uint32 n) {
        std::vector<uint8> bytes(n);
        Target().DebugReadMemory(address, bytes.data(), n);
        return bytes;
    }

    // A SAVE file placed as LOAD places it: the argument stack of 256 bytes at LOMEM, the image
    // at VNTP, the pointers moved by VNTP - $100, the runtime stack empty at STARP.
    void Load(const std::vector<uint8>& file, uint16 lomem = kLomem) {
        const uint16 vntp = (uint16)(lomem + 0x100);
        Write(vntp, std::vector<uint8>(file.begin() + 14, file.end()));
        WriteWord(0x80, lomem);
        for (size_t k = 1; k < 7; ++k)
            WriteWord(0x80 + 2 * (uint32)k, FileWord(file, k) - 0x100u + vntp);
        const uint16 starp = (uint16)(FileWord(file, 6) - 0x100u + vntp);
        WriteWord(0x8E, starp);
        WriteWord(0x90, starp);
    }
    uint16 Stmtab() { return Word(0x88); }
};

}  // namespace debuggercmdbasic_test

namespace debuggercmdbasic_test {

const std::vector<std::string> kProgram = {
    "10 REM HELLO",
    "20 A=5:B$=\"X\":DIM C(3)",
    "30 FOR I=1 TO 3 STEP 2:PRINT I;:NEXT I",
    "40 IF A>=4 THEN PRINT \"BIG\";A",
    "50 GOSUB 100:END",
    "100 RETURN",
};

// The listing of a program as the tokeniser made it: each line from STMTAB on, implied LET
// silent, statements joined by ": ", the end-of-line token's address, up to the immediate line.
TEST_F(DebuggerCmdBasic, ListsTheProgramFromStmtab) {
    Load(Tokenise(kProgram));
    ASSERT_EQ(Stmtab(), 0x2127);
    const char* const listing =
        "$2127: 10 REM HELLO{1B} {end $2132}\n"
        "$2132: 20 A=5: B$=\"X\": DIM C(3) {end $2156}\n"
        "$2156: 30 FOR I=1 TO 3 STEP 2: PRINT I;: NEXT I {end $217E}\n"
        "$217E: 40 IF A>=4 THEN PRINT \"BIG\";A {end $2197}\n"
        "$2197: 50 GOSUB 100: END  {end $21A7}\n"
        "$21A7: 100 RETURN  {end $21AD}\n"
        "$21AD: 32768 END  {end $21B3}\n";
    Dbg().SetContinuationAddress(0);
    RunTranscript({
        {".basic_dumpline -c", listing},
        {".basic_dumpline 0 -c", listing},
        // one line at a time from the continuation address
        {".basic_dumpline 2132", "$2132: 20 A=5: B$=\"X\": DIM C(3) {end $2156}\n"},
        {".basic_dumpline", "$2156: 30 FOR I=1 TO 3 STEP 2: PRINT I;: NEXT I {end $217E}\n"},
        {".basic_dumpline *", "$21AD: 32768 END  {end $21B3}\n"},
        {".basic_dumpline -c 217E",
         "$217E: 40 IF A>=4 THEN PRINT \"BIG\";A {end $2197}\n"
         "$2197: 50 GOSUB 100: END  {end $21A7}\n"
         "$21A7: 100 RETURN  {end $21AD}\n"
         "$21AD: 32768 END  {end $21B3}\n"},
        {".basic_dumpline 2132 x", "Extraneous argument: x\n"},
        {".basic_dumpline 2132 -o 100", "Numeric switch argument out of range: -o:256\n"},
    });
    EXPECT_EQ(Dbg().GetContinuationAddress(), 0x21B3u);
}

// The lines of a longer program come back as typed once the lister's own marks go: the
// address, the blank after ":", the end-of-line note and the doubled blank between two word
// operators (" AND " " NOT ").
TEST_F(DebuggerCmdBasic, ListingMatchesTheSource) {
    const std::vector<std::string> program = {
        "10 X=1:Y=-X+PEEK(20)",
        "20 IF X<>Y AND NOT X>=2 THEN 40",
        "30 FOR K=10 TO 1 STEP -3:PRINT K;\",\";:NEXT K",
        "40 GOSUB 60:ON X GOTO 10,20",
        "50 ? 100,\"\";USR(1536,2);STR$(X);CHR$(65)",
        "60 X=X/2^Y:RETURN",
        "70 DIM A$(9),M(2,3):A$=\"AB\":A$(2,2)=CHR$(M(1,2))",
        "80 IF A$<>STR$(X) OR A$(1,1)=\"A\" THEN M(0,LEN(A$))=ASC(A$)",
        "90 POKE 710,SIN(X)*COS(X)+INT(RND(0)*10):SOUND 0,121,10,8",
        "100 OPEN #1,4,0,\"D:X\":GET #1,G:CLOSE #1:GRAPHICS 3:SETCOLOR 1,2,3",
        "110 LONGERNAMEOFVARIABLE=3",
    };
    Load(Tokenise(program));
    const std::string out = RunLine(".basic_dumpline 0 -c");
    std::vector<std::string> lines;
    for (size_t p = 0; p < out.size();) {
        const size_t q = out.find('\n', p);
        std::string l = out.substr(p, q - p);
        p = q + 1;
        l = l.substr(l.find(": ") + 2);
        l = l.substr(0, l.rfind(" {end $"));
        while (!l.empty() && l.back() == ' ')
            l.pop_back();
        for (size_t k; (k = l.find(": ")) != std::string::npos || (k = l.find("  ")) != std::string::npos;)
            l.erase(k + 1, 1);
        lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), program.size() + 1);
    for (size_t k = 0; k + 1 < program.size(); ++k)
        EXPECT_EQ(lines[k], program[k]);
    EXPECT_EQ(lines[program.size() - 1], "110 LONGERNAMEOFVARI=3") << "names cut to 16 characters";
    EXPECT_EQ(lines.back(), "32768 END");
}

// -k: one line per statement ("$addr:    $next $token   ") and per operand token
// ("$addr:      $token        "), the implied LET as "(let)", the end-of-line note on the
// token before it; -o marks only a token's start.
TEST_F(DebuggerCmdBasic, DetailAndMarks) {
    Load(Tokenise(kProgram));
    RunTranscript({
        {".basic_dumpline 2132 -k",
         "$2132: 20 \n"
         "$2135:    $0F $36   (let)\n"
         "$2137:      $80        A\n"
         "$2138:      $2D        =\n"
         "$2139:      $0E        5\n"
         "$2140:      $14        : \n"
         "$2141:    $17 $36   (let)\n"
         "$2143:      $81        B$\n"
         "$2144:      $2E        =\n"
         "$2145:      $0F        \"X\"\n"
         "$2148:      $14        : \n"
         "$2149:    $24 $14   DIM \n"
         "$214B:      $82        C(\n"
         "$214C:      $39        \n"
         "$214D:      $0E        3\n"
         "$2154:      $2C        ) {end $2156}\n"},
        {".basic_dumpline 2127 -k", "$2127: 10 \n$212A:    $0B $00   REM HELLO{1B} {end $2132}\n"},
        {".basic_dumpline 2132 -o 4", "$2132: 20 >>A=5: B$=\"X\": DIM C(3) {end $2156}\n"},
        {".basic_dumpline 2132 -o 6", "$2132: 20 A>>=5: B$=\"X\": DIM C(3) {end $2156}\n"},
        {".basic_dumpline 2132 -o 13", "$2132: 20 A=5: B$=>>\"X\": DIM C(3) {end $2156}\n"},
        {".basic_dumpline 2132 -o E", "$2132: 20 A=5>>: B$=\"X\": DIM C(3) {end $2156}\n"},
    });
    for (const char* inside : {"8", "D", "14", "15"})
        EXPECT_EQ(RunLine(std::string(".basic_dumpline 2132 -o ") + inside),
                  "$2132: 20 A=5: B$=\"X\": DIM C(3) {end $2156}\n")
            << "offset " << inside << " lies inside a constant or a string";
}

// Damaged copies of the program: the problem shows inside the listing, bad line numbers and
// lengths and invalid operand tokens stop a continuous listing, a bad statement token or a
// next-statement offset outside the line ends only its line.
TEST_F(DebuggerCmdBasic, DamagedProgramsShowInTheListing) {
    const std::vector<uint8> file = Tokenise(kProgram);
    const std::string l10 = "$2127: 10 REM HELLO{1B} {end $2132}\n";
    const std::string l20 = "$2132: 20 A=5: B$=\"X\": DIM C(3) {end $2156}\n";
    const std::string l30 = "$2156: 30 FOR I=1 TO 3 STEP 2: PRINT I;: NEXT I {end $217E}\n";
    const std::string l40 = "$217E: 40 IF A>=4 THEN PRINT \"BIG\";A {end $2197}\n";
    const std::string tail = "$21A7: 100 RETURN  {end $21AD}\n$21AD: 32768 END  {end $21B3}\n";
    struct Case {
        const char* what;
        uint16 address;
        std::vector<uint8> bytes;
        const char* line;
        std::string expected;
    };
    const Case cases[] = {
        {"a repeated line number", 0x2156, {20, 0}, ".basic_dumpline 0 -c", l10 + l20 + "$2156: 20 [invalid line number]\n"},
        {"a line number past 32768", 0x2156, {0x40, 0x9C}, ".basic_dumpline 0 -c",
         l10 + l20 + "$2156: 40000 [invalid line number]\n"},
        {"a line of two bytes", 0x2158, {2}, ".basic_dumpline 0 -c", l10 + l20 + "$2156: 30 [invalid line length]\n"},
        {"an invalid operand token", 0x2183, {0x69}, ".basic_dumpline 217E -c", "$217E: 40 IF  [invalid token $69]\n"},
        {"a missing statement token", 0x219B, {0x5A}, ".basic_dumpline 2197 -c",
         "$2197: 50 [invalid statement token: $5A]\n" + tail},
        {"the same token with the other dialect", 0x219B, {0x5A}, ".basic_dumpline 2197 -t",
         "$2197: 50 BLOAD 100: END  {end $21A7}\n"},
        {"a statement token past the tables", 0x219B, {0x65}, ".basic_dumpline 2197 -t",
         "$2197: 50 [invalid statement token: $65]\n"},
        {"a next-statement offset past the line", 0x2135, {0xFF}, ".basic_dumpline 2132 -c",
         "$2132: 20 \n" + l30 + l40 + "$2197: 50 GOSUB 100: END  {end $21A7}\n" + tail},
        {"an inverse character in a string", 0x2192, {0xC9}, ".basic_dumpline 217E",
         "$217E: 40 IF A>=4 THEN PRINT \"B{C9}G\";A {end $2197}\n"},
        {"a hexadecimal constant", 0x2139, {0x0D}, ".basic_dumpline 2132", "$2132: 20 A=$0005: B$=\"X\": DIM C(3) {end $2156}\n"},
        {"a name running into the value table", 0x2105, {'I', 'J'}, ".basic_dumpline 2156",
         "$2156: 30 FOR _V83=1 TO 3 STEP 2: PRINT _V83;: NEXT _V83 {end $217E}\n"},
        {"a name with a control character", 0x2105, {0x01}, ".basic_dumpline 2156",
         "$2156: 30 FOR _V83=1 TO 3 STEP 2: PRINT _V83;: NEXT _V83 {end $217E}\n"},
        {"a damaged name shifting the ones after it", 0x2100, {0x01}, ".basic_dumpline 2132",
         "$2132: 20 _V80=5: C(=\"X\": DIM I3) {end $2156}\n"},
        {"no name table", 0x82, {0x07, 0x21}, ".basic_dumpline 2132",
         "$2132: 20 _V80=5: _V81=\"X\": DIM _V823) {end $2156}\n"},
    };
    for (const Case& c : cases) {
        Load(file);
        Write(c.address, c.bytes);
        EXPECT_EQ(RunLine(c.line), c.expected) << c.what;
    }
}

// The extended dialects: statement tokens from $38 and operand tokens from $55 by dialect, and
// with -t the two-byte variable token $00 b, whose name is entry (b - $80) mod 256; an
// unusable name is formed from that index, with the label type of the extended dialect.
TEST_F(DebuggerCmdBasic, ExtendedDialects) {
    const std::vector<uint8> file = Tokenise({"10 POKE A,1", "20 POKE A,1"});
    Load(file);
    const uint16 line = Stmtab();
    ASSERT_EQ(line, 0x210A);
    ASSERT_EQ(Read(line, 5), (std::vector<uint8>{10, 0, 15, 15, 0x1F}));
    // 10 [$38] A , $00 $80 , $00 $05 , $5E      20 [$5A] $66 , $6A
    Write(line + 4u, {0x38, 0x80, 0x12, 0x00, 0x80, 0x12, 0x00, 0x05, 0x12, 0x5E, 0x16});
    Write(line + 15u + 4u, {0x5A, 0x66, 0x12, 0x6A, 0x16});
    Write(Word(0x86) + 8u * 133, {0x00});
    RunTranscript({
        {".basic_dumpline 0 -t -c",
         "$210A: 10 DPOKE A,A,_V85,FRAC {end $2119}\n"
         "$2119: 20 BLOAD %0, GO#  {end $2122}\n"
         "$2128: 32768 END  {end $212E}\n"},
        {".basic_dumpline 0 -c", "$210A: 10 WHILE A, [invalid token $00]\n"},
        {".basic_dumpline 2119 -c", "$2119: 20 [invalid statement token: $5A]\n$2128: 32768 END  {end $212E}\n"},
        {".basic_dumpline 210A -t -k",
         "$210A: 10 \n"
         "$210D:    $0F $38   DPOKE \n"
         "$210F:      $80        A\n"
         "$2110:      $12        ,\n"
         "$2111:      $00 $80    A\n"
         "$2113:      $12        ,\n"
         "$2114:      $00 $05    _V85\n"
         "$2116:      $12        ,\n"
         "$2117:      $5E        FRAC {end $2119}\n"},
    });
    // With the name unusable the value table's type chooses the synthetic form.
    Write(Word(0x82), {0x01});
    const std::pair<uint8, const char*> types[] = {
        {0xC0, "$210A: 10 DPOKE #_V80,#_V00,_V85,FRAC {end $2119}\n"},
        {0x80, "$210A: 10 DPOKE _V80$,_V00$,_V85,FRAC {end $2119}\n"},
        {0x41, "$210A: 10 DPOKE _V80(,_V00(,_V85,FRAC {end $2119}\n"},
        {0x3F, "$210A: 10 DPOKE _V80,_V00,_V85,FRAC {end $2119}\n"},
    };
    for (const auto& [type, expected] : types) {
        Write(Word(0x86), {type});
        EXPECT_EQ(RunLine(".basic_dumpline 210A -t"), expected) << (int)type;
    }
    Write(Word(0x86), {0xC0});
    EXPECT_EQ(RunLine(".basic_dumpline 210A"), "$210A: 10 WHILE _V80$, [invalid token $00]\n")
        << "the label type belongs to the extended dialect";
}

}  // namespace debuggercmdbasic_test

namespace debuggercmdbasic_test {

// The pointer block with the regions' signed sizes.
TEST_F(DebuggerCmdBasic, PointerBlock) {
    Load(Tokenise(kProgram));
    WriteWord(0x8E, 0x2200);
    WriteWord(0x90, 0x2150);
    EXPECT_EQ(RunLine(".basic"),
              "BASIC table pointers:\n"
              "  LOMEM   Low memory bound      2000\n"
              "  VNTP    Variable name table   2100 (7 bytes)\n"
              "  VVTP    Variable value table  2107 (32 bytes)\n"
              "  STMTAB  Statement table       2127 (140 bytes)\n"
              "  STMCUR  Current statement     21AD\n"
              "  STARP   String/array table    21B3 (77 bytes)\n"
              "  RUNSTK  Runtime stack         2200 (-176 bytes)\n"
              "  MEMTOP  Top of used memory    2150\n");
    EXPECT_EQ(RunLine(".basic 1"), "Extraneous argument: 1\n");
}

// Frames from MEMTOP down: GOSUB and FOR frames of the standard layout, the extended layout's
// FOR frame with its variable byte and its named frames; -a reads the line number through the
// reference; a frame that would reach below RUNSTK ends the listing.
TEST_F(DebuggerCmdBasic, RuntimeStack) {
    Load(Tokenise(kProgram));
    const std::vector<uint8> three = {0x40, 0x03, 0, 0, 0, 0}, half = {0x3F, 0x50, 0, 0, 0, 0};
    auto frame = [](std::vector<uint8> f, std::initializer_list<uint8> header) {
        f.insert(f.end(), header);
        return f;
    };
    // standard: FOR I (limit 3, step 0.5) at $3000, GOSUB from line 50's address at $3010
    std::vector<uint8> standard = three;
    standard.insert(standard.end(), half.begin(), half.end());
    standard = frame(standard, {0x83, 0x97, 0x21, 9});
    standard = frame(standard, {0x0C, 0x97, 0x21, 6});
    Write(0x3000, standard);
    WriteWord(0x8E, 0x3000);
    WriteWord(0x90, 0x3014);
    RunTranscript({
        {".basic_dumpstack", "$3010  RETURN to line 8599 offset 6\n$3000  FOR V83 TO 3 STEP 0.5 at line 8599 offset 9\n"},
        {".basic_dumpstack -a",
         "$3010  RETURN to line 50 ($2197) offset 6\n$3000  FOR V83 TO 3 STEP 0.5 at line 8599 offset 9\n"},
    });
    WriteWord(0x8E, 0x3001);
    EXPECT_EQ(RunLine(".basic_dumpstack"), "$3010  RETURN to line 8599 offset 6\n") << "the FOR frame reaches below";
    for (uint16 runstk : {0x3014, 0x3011}) {
        WriteWord(0x8E, runstk);
        EXPECT_EQ(RunLine(".basic_dumpstack"), "") << runstk;
    }
    WriteWord(0x8E, 0x3015);
    EXPECT_EQ(RunLine(".basic_dumpstack"), "Invalid runtime stack ($3015 > $3014)\n");

    // extended: FOR of 17 bytes, then UNTIL, LOOP and an unknown frame
    std::vector<uint8> extended = three;
    extended.insert(extended.end(), half.begin(), half.end());
    extended.push_back(0x85);
    extended = frame(extended, {0x00, 0xA7, 0x21, 3});
    extended = frame(extended, {0x3C, 0x97, 0x21, 4});
    extended = frame(extended, {0x45, 0xA7, 0x21, 5});
    extended = frame(extended, {0x99, 0x97, 0x21, 7});
    Write(0x3100, extended);
    WriteWord(0x8E, 0x3100);
    WriteWord(0x90, 0x3100 + (uint16)extended.size());
    RunTranscript({
        {".basic_dumpstack -t",
         "$3119  ? to line 8599 offset 7\n$3115  LOOP to line 8615 offset 5\n$3111  UNTIL to line 8599 offset 4\n"
         "$3100  FOR V85 TO 3 STEP 0.5 at line 8615 offset 3\n"},
        {".basic_dumpstack -t -a",
         "$3119  ? to line 50 ($2197) offset 7\n$3115  LOOP to line 100 ($21A7) offset 5\n"
         "$3111  UNTIL to line 50 ($2197) offset 4\n$3100  FOR V85 TO 3 STEP 0.5 at line 100 ($21A7) offset 3\n"},
        {".basic_dumpstack -x", "Extraneous argument: -x\n"},
    });
}

// Every name with its value-table entry: numbers, strings and arrays dimensioned or not with
// relative or absolute addresses, labels and procedures, damaged name bytes as codes, and the
// second token range from the 129th name on.
TEST_F(DebuggerCmdBasic, Variables) {
    Load(Tokenise(kProgram));
    const uint16 vvtp = Word(0x86);
    Write(vvtp, {0x00, 0, 0x40, 0x05, 0, 0, 0, 0});            // A = 5
    Write(vvtp + 8u, {0x81, 1, 0x10, 0x00, 2, 0, 9, 0});      // B$ relative to STARP $21B3
    Write(vvtp + 16u, {0x43, 2, 0x00, 0x50, 4, 0, 1, 0});     // C( absolute
    Write(vvtp + 24u, {0x40, 3, 0, 0, 0, 0, 0, 0});           // I: an undimensioned array type
    RunTranscript({
        {".basic_vars",
         "BASIC variables:\n"
         "$80    A     = 5\n"
         "$81    B$    = len=2, capacity=9, address=$21C3 (relative)\n"
         "$82    C(    = size=4x1, address=$5000 (absolute)\n"
         "$83    I     = undimensioned\n"},
    });
    // labels of the extended dialect, a damaged name
    Write(vvtp, {0xC2, 0, 0x34, 0x12});
    Write(vvtp + 8u, {0xC1, 1, 0x78, 0x56});
    Write(vvtp + 16u, {0xC0, 2});
    Write(0x2101, {0x7F, 0x80 | '$'});
    EXPECT_EQ(RunLine(".basic_vars"),
              "BASIC variables:\n"
              "$80    A    label -> $1234\n"
              "$81    <7F>$proc -> $5678\n"
              "$82    C(   label/proc -> not resolved yet\n"
              "$83    I     = undimensioned\n");

    // 130 names V0 ... V129
    std::vector<uint8> names;
    for (int k = 0; k < 130; ++k) {
        const std::string n = "V" + std::to_string(k);
        names.insert(names.end(), n.begin(), n.end());
        names.back() |= 0x80;
    }
    names.push_back(0);
    const uint16 table = 0x4000;
    const uint16 values = (uint16)(table + names.size());
    Write(table, names);
    for (int k = 0; k < 130; ++k)
        Write(values + 8u * k, {0x00, (uint8)k, 0x40, (uint8)(k / 10 * 16 + k % 10), 0, 0, 0, 0});
    WriteWord(0x80, table - 0x100u);
    WriteWord(0x82, table);
    WriteWord(0x86, values);
    WriteWord(0x88, values + 8u * 130);
    const std::string out = RunLine(".basic_vars");
    EXPECT_NE(out.find("\n$FF    V127  = 127\n$0000  V128  = 128\n$0001  V129  = 129\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 19), "$0001  V129  = 129\n") << "the zero byte ends the listing";

    WriteWord(0x86, table - 1u);
    EXPECT_EQ(RunLine(".basic_vars"), "Tables are invalid. See .basic output.\n");
}

// The region checks of the repairs and the save, in their order, each with its text.
TEST_F(DebuggerCmdBasic, RegionChecks) {
    const std::vector<uint8> file = Tokenise(kProgram);
    struct Case {
        uint32 pointer;
        uint16 value;
        const char* error;
    };
    const Case cases[] = {
        {0x82, 0x2108, "Invalid variable name table region."},
        {0x86, 0x2000, "Invalid variable name table region."},
        {0x88, 0x2106, "Invalid variable value table region."},
        {0x8C, 0x2120, "Invalid statement table region."},
        {0x8E, 0x2100, "Invalid string/array region."},
        {0x90, 0x21B0, "Invalid runtime stack region."},
        {0x88, 0x2126, "Invalid variable value table region ($2107-2125)"},
    };
    QVTestTempDir dir("qvbasiccmd");
    const std::string save = ".basic_save " + (dir / "out.bas");
    for (const Case& c : cases) {
        for (const std::string& command : {std::string(".basic_rebuildvnt"), std::string(".basic_rebuildvvt"), save}) {
            Load(file);
            if (c.pointer == 0x82)
                WriteWord(0x80, 0x1000);
            WriteWord(c.pointer, c.value);
            const std::vector<uint8> before = Read(0x2000, 0x200);
            EXPECT_EQ(RunLine(command), std::string(c.error) + "\n") << command << " " << c.value;
            EXPECT_EQ(Read(0x2000, 0x200), before) << command;
        }
    }
    Load(file);
    WriteWord(0x80, 0x2001);
    EXPECT_EQ(RunLine(save), "Invalid argument stack region.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bas")) << "nothing is written after a failed check";
    EXPECT_EQ(RunLine(".basic_rebuildvvt"), "") << "only the save needs the argument stack";
}

}  // namespace debuggercmdbasic_test

namespace debuggercmdbasic_test {

// The generator's reading side (gen_basicfiles.py list): the lines of a SAVE file.
std::vector<std::string> ListFile(const std::vector<uint8>& file) {
    const std::string out = RunPython(Script("gen_basicfiles.py") + " list", HexOf(file.data(), file.size()));
    std::vector<std::string> lines;
    for (size_t p = 0; p < out.size();) {
        const size_t q = out.find('\n', p);
        std::string l = out.substr(p, q - p);
        while (!l.empty() && l.back() == ' ')
            l.pop_back();
        lines.push_back(l);
        p = q == std::string::npos ? out.size() : q + 1;
    }
    return lines;
}

std::vector<uint8> Contents(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class DebuggerCmdBasicFiles : public DebuggerCmdBasic {
protected:
    // The program in memory as a SAVE file.
    std::vector<uint8> Saved(const std::string& expectedOut = {}) {
        const std::string path = mDir / "p.bas";
        const std::string out = RunLine(".basic_save " + path);
        EXPECT_EQ(out, expectedOut.empty() ? "Wrote " + std::to_string(std::filesystem::file_size(path)) + " bytes to " +
                                                 path + ".\n"
                                           : expectedOut);
        return Contents(path);
    }
    QVTestTempDir mDir{"qvbasiccmd"};
};

// The save of a loaded program is the generator's file again, header and all, and its reader
// lists the source; an argument stack of more than 256 bytes is written as 256.
TEST_F(DebuggerCmdBasicFiles, SaveWritesTheLoadedFile) {
    const std::vector<uint8> file = Tokenise(kProgram);
    Load(file, 0x3000);
    const std::vector<uint8> saved = Saved();
    EXPECT_EQ(saved, file);
    EXPECT_EQ(ListFile(saved), kProgram);

    WriteWord(0x80, 0x3100 - 300);
    const std::string path = mDir / "p.bas";
    EXPECT_EQ(Saved("WARNING: Program has oversized argument stack area of 300 bytes due to BASIC rev.B bug. "
                    "Fixing.\nWrote 193 bytes to " + path + ".\n"),
              file);
    ASSERT_EQ(file.size(), 193u);
    EXPECT_EQ(RunLine(".basic_save"), "Path parameter required.\n");
}

// A write that fails part way keeps the file that was there and leaves nothing beside it.
TEST_F(DebuggerCmdBasicFiles, AFailedSaveKeepsTheOldFile) {
    Load(Tokenise(kProgram));
    const std::string path = mDir / "old.bas";
    std::ofstream(path, std::ios::binary) << "old contents";
    const std::string out = RunLineWithFileLimit(".basic_save " + path, 64);
    EXPECT_EQ(out.find("Wrote"), std::string::npos) << out;
    EXPECT_FALSE(out.empty());
    const std::vector<uint8> kept = Contents(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::string(mDir / "")),
                            std::filesystem::directory_iterator()),
              1);
}

// New names by class and counter, the program moved down (shorter names) or up (a name table
// cut to its zero byte), the pointers and the word at $0E moved with it: the result is the file
// the generator makes of the renamed source.
TEST_F(DebuggerCmdBasicFiles, RebuildNameTable) {
    std::vector<std::string> program, renamed;
    auto letters = [](int n) { return n < 26 ? std::string(1, (char)('A' + n)) : std::string{(char)('A' + n / 26), (char)('A' + n % 26)}; };
    for (int row = 0; row < 3; ++row) {
        std::string a = std::to_string(10 * (row + 1)) + " ", b = a;
        for (int k = 10 * row; k < 10 * row + 10; ++k) {
            a += (k % 10 ? ":" : "") + std::string("N") + std::to_string(k) + "=" + std::to_string(k);
            b += (k % 10 ? ":" : "") + letters(k) + "=" + std::to_string(k);
        }
        program.push_back(a);
        renamed.push_back(b);
    }
    program.push_back("40 DIM S1$(3),M1(2):S1$=\"AB\":M1(1)=N29");
    renamed.push_back("40 DIM A$(3),A(2):A$=\"AB\":A(1)=BD");
    Load(Tokenise(program));
    EXPECT_EQ(RunLine(".basic_rebuildvnt"), "");
    const std::vector<uint8> expected = Tokenise(renamed);
    EXPECT_EQ(Saved(), expected);
    EXPECT_EQ(Word(0x0E), Word(0x90));
    EXPECT_EQ(Word(0x90), 0x2100 + expected.size() - 14);
    EXPECT_EQ(Word(0x84), Word(0x86) - 1);

    // the name table cut to its zero byte: the new names need room, so everything moves up
    Load(Tokenise(kProgram));
    WriteWord(0x80, 0x2006);
    WriteWord(0x82, 0x2106);
    EXPECT_EQ(RunLine(".basic_rebuildvnt"), "");
    EXPECT_EQ(Word(0x86), 0x2106 + 7);
    EXPECT_EQ(Saved(), Tokenise({"10 REM HELLO", "20 A=5:A$=\"X\":DIM A(3)", "30 FOR B=1 TO 3 STEP 2:PRINT B;:NEXT B",
                                 "40 IF A>=4 THEN PRINT \"BIG\";A", "50 GOSUB 100:END", "100 RETURN"}));
    EXPECT_EQ(Word(0x0E), Word(0x90));
    EXPECT_EQ(Word(0x80), 0x2006) << "LOMEM stays";
}

// A label type warns without -t and is named like a number from its own counter; an empty
// value table leaves a name table of one zero byte.
TEST_F(DebuggerCmdBasicFiles, RebuildNameTableLabelsAndEmpty) {
    Load(Tokenise(kProgram));
    const uint16 vvtp = Word(0x86);
    Write(vvtp + 24u, {0xC0});
    EXPECT_EQ(RunLine(".basic_rebuildvnt"), "WARNING: Variable $83 has invalid type.\n");
    EXPECT_EQ(Read(0x2100, 7), (std::vector<uint8>{0xC1, 'A', 0xA4, 'A', 0xA8, 0xC1, 0}));
    EXPECT_EQ(RunLine(".basic_rebuildvnt -t"), "");

    Load(Tokenise({"10 PRINT 1"}));
    const uint16 stmtab = Word(0x88), starp = Word(0x8C);
    const std::vector<uint8> statements = Read(stmtab, starp - stmtab);
    WriteWord(0x86, stmtab);  // no value-table entries
    EXPECT_EQ(RunLine(".basic_rebuildvnt"), "");
    EXPECT_EQ(Word(0x86), 0x2101);
    EXPECT_EQ(Word(0x88), 0x2101);
    EXPECT_EQ(Word(0x84), 0x2100);
    EXPECT_EQ(Target().DebugReadByte(0x2100), 0);
    EXPECT_EQ(Read(0x2101, (uint32)statements.size()), statements);
    EXPECT_EQ(RunLine(".basic_rebuildvnt x"), "Extraneous argument: x\n");
}

// Wrong index and type bytes are repaired one by one, the dimension bits kept; more names than
// entries stops at STMTAB with the entries before it repaired.
TEST_F(DebuggerCmdBasicFiles, RebuildValueTable) {
    const std::vector<uint8> file = Tokenise(kProgram);
    Load(file);
    const uint16 vvtp = Word(0x86);
    Write(vvtp, {0x80});
    Write(vvtp + 9u, {7});
    Write(vvtp + 16u, {0x03});
    EXPECT_EQ(RunLine(".basic_rebuildvvt"),
              "Variable $80 has invalid mode. Correcting from $80 to $00.\n"
              "Variable $81 has invalid index. Fixing.\n"
              "Variable $82 has invalid mode. Correcting from $03 to $43.\n");
    std::vector<uint8> repaired(file.begin() + 14, file.end());
    repaired[7 + 16] = 0x43;
    EXPECT_EQ(Read(0x2100, (uint32)repaired.size()), repaired);
    EXPECT_EQ(RunLine(".basic_rebuildvvt"), "");

    Load(file);
    Write(vvtp + 1u, {9});
    Write(vvtp + 8u, {0x00});
    Write(vvtp + 17u, {9});
    WriteWord(0x88, vvtp + 16u);  // two entries for four names
    const std::vector<uint8> past = Read(vvtp + 16u, 16);
    EXPECT_EQ(RunLine(".basic_rebuildvvt"),
              "Variable $80 has invalid index. Fixing.\n"
              "Variable $81 has invalid mode. Correcting from $00 to $80.\n"
              "WARNING: Reached end of VVT before end of VNT. Stopping.\n");
    EXPECT_EQ(Read(vvtp + 16u, 16), past) << "nothing written past STMTAB";
}

}  // namespace debuggercmdbasic_test

namespace debuggercmdbasic_test {

// Our BASIC on our OS: a program placed as LOAD places it, then RUN typed; the commands see the
// tables as the interpreter left them. (Its runtime stack keeps frames of its own, 19 bytes each,
// so the stack listing is checked on frames of the standard layout above.)
class DebuggerCmdBasicRunning : public DebuggerCmdBasic {
protected:
    void SetUp() override {
        kqfastvector<uint8> os;
        ASSERT_TRUE(QVLoadKernelResource(174, os));
        mRom.assign(os.begin(), os.end());
        StartKernel({});
        Sim().SetBASICEnabled(true);
        Sim().ColdReset();
        Sim().Resume();
        ASSERT_TRUE(mpMachine->RunFrames(200));
        ASSERT_EQ(Word(0x80), Word(0x2E7)) << "BASIC is up: LOMEM at MEMLO";
    }

    // RUN and Return as key codes; the program's end is its STOP.
    void Run() {
        for (uint8 code : {0x28, 0x0B, 0x23, 0x0C})
            Sim().GetPokey().PushKey(code, false, true, false, true);
        ASSERT_TRUE(mpMachine->RunFrames(300));
        Dbg().Break();
        TakeOut();
    }
    std::string Screen() {
        std::string text;
        const uint16 screen = Word(0x58);
        for (int row = 0; row < 24; ++row) {
            for (int c = 0; c < 40; ++c) {
                const uint8 v = Target().DebugReadByte((uint16)(screen + row * 40 + c)) & 0x7F;
                text += (char)(v < 0x40 ? v + 0x20 : v < 0x60 ? v - 0x40 : v);
            }
            text += "|\n";
        }
        return text;
    }
};

TEST_F(DebuggerCmdBasicRunning, CommandsSeeTheInterpretersTables) {
    const std::vector<std::string> program = {
        "10 DIM B$(5),C(3)",
        "20 A=5:B$=\"XY\":C(2)=7",
        "30 FOR I=1 TO 3 STEP 2:PRINT I;:NEXT I",
        "40 IF A>=4 THEN PRINT \"BIG\";A",
        "50 GOSUB 100:END",
        "100 FOR K=1 TO 9 STEP 2:STOP",
    };
    const std::vector<uint8> file = Tokenise(program);
    const uint16 lomem = Word(0x80);
    Load(file, lomem);
    // our BASIC also keeps the count of named variables, which its LOAD sets
    Write(0xB6, {(uint8)((FileWord(file, 4) - FileWord(file, 3)) / 8)});
    Run();
    // the interpreter ran the program: the variables hold what it left
    const uint16 starp = Word(0x8C);
    const std::string vars = RunLine(".basic_vars");
    char b[512];
    snprintf(b, sizeof b,
             "BASIC variables:\n$80    B$    = len=2, capacity=5, address=$%04X (relative)\n"
             "$81    C(    = size=4x1, address=$%04X (relative)\n$82    A     = 5\n$83    I     = 5\n"
             "$84    K     = 1\n",
             starp, (uint16)(starp + 5));
    EXPECT_EQ(vars, b) << Screen();
    EXPECT_EQ(Read(starp, 2), (std::vector<uint8>{'X', 'Y'}));

    // the lister reads the program the interpreter ran, and the save gives back the file
    const std::string listing = RunLine(".basic_dumpline 0 -c");
    EXPECT_NE(listing.find(": 20 A=5: B$=\"XY\": C(2)=7 {end $"), std::string::npos) << listing;
    EXPECT_NE(listing.find(": 100 FOR K=1 TO 9 STEP 2: STOP  {end $"), std::string::npos) << listing;
    QVTestTempDir dir("qvbasiccmd");
    const std::string path = dir / "p.bas";
    RunLine(".basic_save " + path);
    const std::vector<uint8> saved = QVTestReadFile(path);
    ASSERT_GT(saved.size(), 14u);
    EXPECT_EQ(ListFile(saved), program);
    // the header, names and lines are the tokeniser's; the values are what the run left
    const auto part = [](const std::vector<uint8>& f, size_t from, size_t to) {
        return std::vector<uint8>(f.begin() + (long)(from - 0x100 + 14), f.begin() + (long)(to - 0x100 + 14));
    };
    EXPECT_EQ(std::vector<uint8>(saved.begin(), saved.begin() + 10), std::vector<uint8>(file.begin(), file.begin() + 10));
    EXPECT_EQ(part(saved, 0x100, FileWord(file, 3)), part(file, 0x100, FileWord(file, 3)));
    EXPECT_EQ(part(saved, FileWord(file, 4), FileWord(file, 5)), part(file, FileWord(file, 4), FileWord(file, 5)));
    EXPECT_EQ(saved[FileWord(file, 3) - 0x100 + 14 + 16 + 2], 0x40) << "A's value, 5, as the run left it";
}

}  // namespace debuggercmdbasic_test
