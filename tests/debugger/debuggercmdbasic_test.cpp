// The console's BASIC commands on a whole machine: programs tokenised by the independent
// tokeniser of the BASIC tests (tests/resources/data/gen_basicfiles.py), placed in RAM the way
// LOAD places a SAVE file, listed by ".basic_dumpline", inspected by ".basic",
// ".basic_dumpstack" and ".basic_vars", repaired by ".basic_rebuildvnt" and
// ".basic_rebuildvvt", and written back by ".basic_save".
#include "debuggercmdtest.h"

#include <cpu/debugtarget.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace debuggercmdbasic_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

std::string Script(const char* name) { return QVTestSourceDir(__FILE__) + "/../resources/data/" + name; }

// The generator's SAVE file of the program lines.
std::vector<uint8> Tokenise(const std::vector<std::string>& lines) {
    QVTestTempDir dir("qvbasiccmd");
    {
        std::ofstream f(dir / "in.txt");
        for (const std::string& l : lines)
            f << l << "\n";
    }
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + Script("gen_basicfiles.py") + " tokenise < " +
                                   (dir / "in.txt"),
                               &out),
              0);
    std::vector<uint8> bytes;
    for (size_t k = 0; k + 1 < out.size() && out[k] != '\n'; k += 2)
        bytes.push_back((uint8)std::stoi(out.substr(k, 2), nullptr, 16));
    return bytes;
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
