// The built-in BASIC cartridge (resource 125) on the built-in OS: the cartridge header and
// identification text, and small programs typed through the keyboard, checked by the text they
// leave on the screen.

#include "firmwaretest.h"

#include <core/resources.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace basic_test {

using namespace fwtest;

std::vector<uint8> BasicImage() {
    kqfastvector<uint8> rom;
    EXPECT_TRUE(QVLoadKernelResource(125, rom));
    return std::vector<uint8>(rom.begin(), rom.end());
}

std::vector<std::string> Screen(const FirmwareMachine& m) {
    std::vector<std::string> rows;
    for (int r = 0; r < 24; ++r)
        rows.push_back(ScreenRow(m, r));
    return rows;
}

// The last row with text on it.
std::string LastRow(const FirmwareMachine& m) {
    const std::vector<std::string> rows = Screen(m);
    for (int r = 23; r >= 0; --r) {
        if (!rows[(size_t)r].empty())
            return rows[(size_t)r];
    }
    return {};
}

// BASIC in the left slot of a 400/800 with 40 KB; the boot ends at READY.
class Basic {
public:
    Basic() : m(FirmwareMachine::Model::k800, 0xC000) {
        m.mLeftCart = BasicImage();
        m.mOnCommand = [](const std::array<uint8, 4>&) {
            return FirmwareMachine::SioReply{FirmwareMachine::Nak()};
        };
        m.PowerOn();
        EXPECT_TRUE(WaitReady(600));
    }

    // READY is on the screen and the editor has finished the line after it: the cursor stands
    // on the row below READY (while the screen scrolls, the cursor row is one past the bottom).
    bool WaitReady(int frames) {
        for (int f = 0; f < frames; ++f) {
            m.RunCycles(kFrame);
            const int row = m.Peek(0x54);
            if (LastRow(m) == "READY" && row >= 1 && row < 24 && ScreenRow(m, row - 1) == "READY")
                return true;
        }
        return false;
    }

    // Clears the screen (so that nothing scrolls), types a line and waits for READY; returns
    // the rows written since the line was typed.
    std::vector<std::string> Enter(const std::string& line, int frames = 600) {
        TypeText(m, "\x7D" + line + "\n");
        EXPECT_TRUE(WaitReady(frames)) << line;
        const std::vector<std::string> rows = Screen(m);
        // the output lies between the typed line and the final READY
        int typed = -1;
        for (int r = 23; r >= 0; --r) {
            if (rows[(size_t)r] == line) {
                typed = r;
                break;
            }
        }
        std::vector<std::string> out;
        for (int r = typed + 1; r < 23 && r >= 1; ++r) {
            if (rows[(size_t)r] == "READY" && r + 1 < 24 && rows[(size_t)r + 1].empty())
                break;
            out.push_back(rows[(size_t)r]);
        }
        return out;
    }

    // Program lines go in without output.
    void Program(const std::vector<std::string>& lines) {
        for (const std::string& l : lines) {
            TypeText(m, l + "\n");
            m.RunCycles(10 * kFrame);
        }
    }

    FirmwareMachine m;
};

// A typed line and the rows it prints ("|" after each).
struct LineCase {
    const char* line;
    const char* out;
};

std::string Joined(const std::vector<std::string>& rows) {
    std::string s;
    for (const std::string& r : rows)
        s += r + "|";
    return s;
}

TEST(Basic, CartridgeHeaderAndIdentification) {
    const std::vector<uint8> rom = BasicImage();
    ASSERT_EQ(rom.size(), 8192u);
    EXPECT_EQ(rom[0x1FFC], 0x00);
    EXPECT_EQ(rom[0x1FFD], 0x05);
    const uint16 run = (uint16)(rom[0x1FFA] | rom[0x1FFB] << 8);
    const uint16 init = (uint16)(rom[0x1FFE] | rom[0x1FFF] << 8);
    EXPECT_GE(run, 0xA000);
    EXPECT_LT(run, 0xBFFA);
    EXPECT_GE(init, 0xA000);
    EXPECT_LT(init, 0xBFFA);
    const std::string prefix = "Quelvan 8K BASIC ";
    ASSERT_EQ(std::string(rom.begin(), rom.begin() + (long)prefix.size()), prefix);
    size_t n = 0;
    while (rom[prefix.size() + n] >= 0x20 && rom[prefix.size() + n] < 0x7F)
        ++n;
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 16u);
    EXPECT_EQ(rom[prefix.size() + n], 0);
}

TEST(Basic, StartsAndPrintsExpressions) {
    Basic b;
    ASSERT_EQ(LastRow(b.m), "READY");
    // From MEMLO: the 256-byte tokenising buffer, the names' closing zero, line 32768 (6 bytes).
    EXPECT_EQ(b.m.PeekWord(0x0E), b.m.PeekWord(0x2E7) + 0x100 + 1 + 6) << "APPMHI above the empty program";
    const LineCase cases[] = {
        {"PRINT 1+2*3", "7|"},
        {"PRINT (1+2)*3", "9|"},
        {"PRINT 10/4", "2.5|"},
        {"? -3+1", "-2|"},
        {"PRINT 2<3;2>3;2=2;2<>2;3>=3", "10101|"},
        {"PRINT \"HI\";5", "HI5|"},
        {"PRINT 1,2", "1         2|"},
        {"PRINT 1E10*3", "3E+10|"},
        {"PRINT 7/3", "2.33333333|"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(Joined(b.Enter(c.line)), c.out) << c.line;
}

// Output that scrolls the screen: the rows keep their order and none repeats.
TEST(Basic, PrintingScrollsTheScreen) {
    Basic b;
    TypeText(b.m, "\x7D" "FOR I=1 TO 40:PRINT I:NEXT I\n");
    ASSERT_TRUE(b.WaitReady(900));
    const std::vector<std::string> rows = Screen(b.m);
    // 42 lines written (the typed one, 40 numbers, READY) and the cursor's empty row on 24 rows:
    // the numbers from 19 on stay.
    for (int r = 0; r < 22; ++r)
        EXPECT_EQ(rows[(size_t)r], std::to_string(19 + r)) << "row " << r;
    EXPECT_EQ(rows[22], "READY");
    EXPECT_EQ(rows[23], "");
}

TEST(Basic, VariablesLoopsAndSubroutines) {
    Basic b;
    EXPECT_EQ(Joined(b.Enter("A=5:B=A*2")), "");
    EXPECT_EQ(Joined(b.Enter("PRINT A;\" \";B")), "5 10|");
    b.Program({"10 FOR I=1 TO 3", "20 PRINT I;", "30 NEXT I", "40 PRINT", "50 GOSUB 100", "60 END",
               "100 PRINT \"SUB\"", "110 RETURN"});
    EXPECT_EQ(Joined(b.Enter("RUN")), "123|SUB|");
    EXPECT_EQ(Joined(b.Enter("LIST")),
              "10 FOR I=1 TO 3|20 PRINT I;|30 NEXT I|40 PRINT|50 GOSUB 100|60 END|100 PRINT \"SUB\"|110 RETURN|");
    b.Program({"20", "25 PRINT I*I;"});
    EXPECT_EQ(Joined(b.Enter("RUN")), "149|SUB|");
    EXPECT_EQ(Joined(b.Enter("NEW")), "");
    EXPECT_EQ(Joined(b.Enter("LIST")), "");
    b.Program({"10 A=0", "20 A=A+1", "30 IF A<5 THEN 20", "40 PRINT A", "50 FOR J=10 TO 1 STEP -3:PRINT J;:NEXT J"});
    EXPECT_EQ(Joined(b.Enter("RUN")), "5|10741|");
}

TEST(Basic, Errors) {
    Basic b;
    EXPECT_EQ(Joined(b.Enter("PRINT 1/0")), "ERROR- 11|");
    b.Program({"10 GOTO 99"});
    EXPECT_EQ(Joined(b.Enter("RUN")), "ERROR- 12 AT LINE 10|");
    EXPECT_EQ(Joined(b.Enter("RETURN")), "ERROR- 16|");
    EXPECT_EQ(Joined(b.Enter("NEXT I")), "ERROR- 13|");
    EXPECT_EQ(Joined(b.Enter("POKE 1536,65:PRINT 1")), "1|");
    EXPECT_EQ(b.m.Peek(0x600), 65);
}

}  // namespace basic_test

namespace basic_test {

// A graphics screen's memory and its text window (four rows at the top of memory). The editor
// swaps SAVMSC and TXTMSC while it waits for a key, so the two are told apart by place.
uint16 GraphicsMemory(const FirmwareMachine& m) {
    return std::min(m.PeekWord(0x58), m.PeekWord(0x294));
}

std::string WindowRow(const FirmwareMachine& m, int row) {
    const uint16 base = std::max(m.PeekWord(0x58), m.PeekWord(0x294));
    std::string s;
    for (int c = 0; c < 40; ++c) {
        const uint8 v = m.Peek((uint16)(base + row * 40 + c)) & 0x7F;
        s += (char)(v < 0x40 ? v + 0x20 : v < 0x60 ? v - 0x40 : v);
    }
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

TEST(Basic, GraphicsSoundAndMemory) {
    Basic b;
    TypeText(b.m, "GRAPHICS 3:COLOR 1:PLOT 0,0:DRAWTO 7,0:COLOR 2:PLOT 0,1:SETCOLOR 2,4,6\n");
    bool ready = false;
    for (int f = 0; f < 300 && !ready; ++f) {
        b.m.RunCycles(kFrame);
        for (int r = 0; r < 4; ++r)
            ready = ready || WindowRow(b.m, r) == "READY";
    }
    ASSERT_TRUE(ready);
    const uint16 screen = GraphicsMemory(b.m);
    EXPECT_EQ(b.m.Peek(screen), 0x55);
    EXPECT_EQ(b.m.Peek((uint16)(screen + 1)), 0x55);
    EXPECT_EQ(b.m.Peek((uint16)(screen + 2)), 0x00);
    EXPECT_EQ(b.m.Peek((uint16)(screen + 10)), 0x80);
    EXPECT_EQ(b.m.Peek(0x2C6), 0x46);

    TypeText(b.m, "SOUND 1,121,10,8:POKE 1536,77:? PEEK(1536)+1\n");
    b.m.RunCycles(60 * kFrame);
    EXPECT_EQ(b.m.mPokey[2], 121);
    EXPECT_EQ(b.m.mPokey[3], 0xA8);
    EXPECT_EQ(b.m.Peek(0x600), 77);
    bool printed = false;
    for (int r = 0; r < 4; ++r)
        printed = printed || WindowRow(b.m, r) == "78";
    EXPECT_TRUE(printed);

    // LOCATE reads a point's colour back.
    TypeText(b.m, "LOCATE 3,0,C:LOCATE 0,1,D:LOCATE 9,9,E:? C;D;E\n");
    b.m.RunCycles(60 * kFrame);
    printed = false;
    for (int r = 0; r < 4; ++r)
        printed = printed || WindowRow(b.m, r) == "120";
    EXPECT_TRUE(printed);
}

}  // namespace basic_test

namespace basic_test {

TEST(Basic, FunctionsOnTrapAndInput) {
    Basic b;
    const LineCase cases[] = {
        {"PRINT ABS(-3);INT(2.7);INT(-2.5)", "32-3|"},
        {"PRINT SGN(-4);SGN(0);SGN(7)", "-101|"},
        {"PRINT 10^2;\" \";0^5;\" \";2^-2", "100 0 0.25|"},  // whole powers multiply
        {"PRINT (-3)^3", "-27|"},
        {"? ABS(2^.5-1.41421356)<2E-8", "1|"},  // else 10^(y log10 x)
        {"PRINT SQR(0);LOG(10)>2.3;EXP(0)", "010.9999999998|"},  // e^0: the polynomial's 10^0
        {"PRINT LOG(0)", "ERROR- 3|"},
        {"PRINT EXP(1000)", "ERROR- 11|"},
        {"PRINT RND(0)<1;RND(0)>=0", "11|"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(Joined(b.Enter(c.line)), c.out) << c.line;

    b.Program({"10 ON 2 GOTO 100,200", "100 PRINT 1:END", "200 ON 1 GOSUB 300:PRINT 9", "210 TRAP 400:PRINT 1/0",
               "300 PRINT 5;:RETURN", "400 PRINT PEEK(195)"});
    EXPECT_EQ(Joined(b.Enter("RUN")), "59|11|");

    EXPECT_EQ(Joined(b.Enter("NEW")), "");
    b.Program({"10 INPUT A,B", "20 PRINT A*B"});
    TypeText(b.m, "\x7DRUN\n");
    b.m.RunCycles(30 * kFrame);
    EXPECT_EQ(LastRow(b.m), "?");
    TypeText(b.m, "3,4.5\n");
    ASSERT_TRUE(b.WaitReady(300));
    const std::vector<std::string> rows = Screen(b.m);
    EXPECT_EQ(rows[1], "?3,4.5");
    EXPECT_EQ(rows[2], "13.5");
}

}  // namespace basic_test

namespace basic_test {

TEST(Basic, LogicControllersAndMachineCalls) {
    Basic b;
    // A routine that hands back its one argument: PLA (count), PLA / STA $D5, PLA / STA $D4, RTS.
    b.m.Load(0x06C0, {0x68, 0x68, 0x85, 0xD5, 0x68, 0x85, 0xD4, 0x60});
    const LineCase cases[] = {
        {"PRINT 1 AND 0;1 OR 0;NOT 0;NOT 5", "0110|"},
        {"PRINT 2>1 AND 3>2;NOT 1=2", "11|"},
        {"PRINT STICK(0);STRIG(0);PTRIG(0)", "1511|"},
        {"PRINT PADDLE(0);FRE(0)>1000", "2281|"},
        {"PRINT USR(1728,300)", "300|"},
        {"A=5:CLR:PRINT A", "0|"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(Joined(b.Enter(c.line)), c.out) << c.line;
}

}  // namespace basic_test

namespace basic_test {

TEST(Basic, StringsAndArrays) {
    Basic b;
    const LineCase cases[] = {
        {"DIM A$(10),B$(3),M(2,3),V(4)", ""},
        {"A$=\"HELLO\":? A$;LEN(A$);A$(2,3)", "HELLO5EL|"},
        {"? A$(4);A$(6);\"|\"", "LO||"},
        {"B$=A$:PRINT B$;\"/\";LEN(B$)", "HEL/3|"},
        {"A$(3)=\"Y\":PRINT A$", "HEY|"},
        {"A$(1,1)=\"J\":? A$;ASC(A$);ADR(A$)>0", "JEY741|"},
        {"A$=STR$(12.5):? A$;LEN(A$)", "12.54|"},
        {"? VAL(\"3E2\")+1;VAL(\"-7X\")", "301-7|"},
        {"A$=CHR$(65):? A$;A$=\"A\";A$<\"B\"", "A11|"},
        {"? \"AB\">\"A\";\"A\"<>\"A\";\"\"<\"A\";\"B\"<=\"AC\"", "1010|"},
        {"M(2,3)=7:M(0,1)=2:V(4)=M(2,3)*M(0,1)", ""},
        {"? V(4);M(1,1);V(0);M(M(0,1),3)", "14007|"},
        {"PRINT M(3,0)", "ERROR- 9|"},
        {"DIM V(1)", "ERROR- 9|"},
        {"PRINT C$", "ERROR- 9|"},
        {"PRINT A$(0)", "ERROR- 5|"},
        {"PRINT A$(2,9)", "ERROR- 5|"},
        {"PRINT VAL(\"X\")", "ERROR- 18|"},
        {"CLR:DIM V(1):V(1)=3:PRINT V(1)", "3|"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(Joined(b.Enter(c.line)), c.out) << c.line;

    // A string from INPUT; arrays in a loop; DIM memory below MEMTOP.
    b.Program({"10 DIM N$(20),S(5)", "20 INPUT N$", "30 FOR I=1 TO 5:S(I)=S(I-1)+I:NEXT I",
               "40 PRINT N$;\"!\";S(5);FRE(0)<FRE(0)+1"});
    TypeText(b.m, "\x7DRUN\n");
    b.m.RunCycles(60 * kFrame);
    TypeText(b.m, "AB,C\n");
    ASSERT_TRUE(b.WaitReady(600));
    EXPECT_EQ(ScreenRow(b.m, 1), "?AB,C");
    EXPECT_EQ(ScreenRow(b.m, 2), "AB,C!151");
    EXPECT_EQ(Joined(b.Enter("DIM Z(9999)")), "ERROR- 2|");
}

// A part assigned from its own string is copied from its first byte on (the source repeats when
// it overlaps a later place); comparisons look past 255 characters;
// two STR$ or CHR$ results are two strings.
TEST(Basic, StringCopiesCompareAndConversions) {
    Basic b;
    const LineCase cases[] = {
        {"DIM A$(300),B$(300)", ""},
        {"A$=\"ABCDE\":A$(2)=A$:? A$", "AAAAAA|"},  // copied from the first byte on
        {"A$=\"ABCDE\":A$(3,4)=A$:? A$", "ABABE|"},
        {"A$=\"ABCDE\":A$=A$(2):? A$", "BCDE|"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(Joined(b.Enter(c.line)), c.out) << c.line;
    b.Program({"5 DIM A$(300),B$(300)", "10 FOR I=1 TO 300:A$(I)=\"X\":NEXT I", "20 B$=A$:B$(300)=\"Y\""});
    EXPECT_EQ(Joined(b.Enter("RUN")), "");
    const LineCase after[] = {
        {"? LEN(A$);A$<B$;A$=B$;A$>B$", "300100|"},
        {"? A$(1,299)<A$;B$>A$(2)", "11|"},
        {"B$=A$:? A$=B$;A$<B$", "10|"},
        {"? STR$(1)=STR$(2);STR$(5)=STR$(5)", "01|"},
        {"? STR$(10)<STR$(9);CHR$(65)=CHR$(66)", "10|"},
        {"? CHR$(66)>CHR$(65);VAL(STR$(12))+1", "113|"},
    };
    for (const LineCase& c : after)
        EXPECT_EQ(Joined(b.Enter(c.line)), c.out) << c.line;
}

// Names of several letters and digits; a name, its string and its array are three variables.
TEST(Basic, VariableNames) {
    Basic b;
    const LineCase cases[] = {
        {"A=1:AB=2:ABC=3:A1=4:B2C=5", ""},
        {"? A;AB;ABC;A1;B2C;ABCD;B", "1234500|"},
        {"DIM AB$(4),AB(3):AB$=\"XY\":AB(3)=7", ""},
        {"? AB;AB$;AB(3);AB(0)", "2XY70|"},
        {"FOR LOOP1=1 TO 3:? LOOP1;:NEXT LOOP1", "123|"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(Joined(b.Enter(c.line)), c.out) << c.line;

}

// POP forgets a GOSUB; STOP shows where it stopped, END nothing; CONT goes on after STOP, END or
// an error; an "ERROR -" line is error 17; CLOG; COM dimensions like DIM.
TEST(Basic, PopContGarbageAndClog) {
    Basic b;
    b.Program({"10 GOSUB 100", "20 PRINT \"BACK\"", "100 POP:PRINT \"IN\"", "110 RETURN"});
    EXPECT_EQ(Joined(b.Enter("RUN")), "IN|ERROR- 16 AT LINE 110|");
    EXPECT_EQ(Joined(b.Enter("NEW")), "");
    b.Program({"10 A=1:STOP:PRINT 9", "20 PRINT A+1:END", "30 PRINT 1/0", "40 PRINT 3", "50 ERROR - PRINT"});
    EXPECT_EQ(Joined(b.Enter("RUN")), "STOPPED AT LINE 10|");
    EXPECT_EQ(Joined(b.Enter("A=5:CONT")), "6|") << "END shows nothing";
    EXPECT_EQ(Joined(b.Enter("CONT")), "ERROR- 11 AT LINE 30|");
    EXPECT_EQ(Joined(b.Enter("CONT")), "3|ERROR- 17 AT LINE 50|");
    EXPECT_EQ(Joined(b.Enter("NEW")), "");
    EXPECT_EQ(Joined(b.Enter("CONT")), "") << "nothing to go on with";
    b.Program({"10 PRINT 7:STOP", "20 PRINT 8"});
    EXPECT_EQ(Joined(b.Enter("RUN")), "7|STOPPED AT LINE 10|");
    EXPECT_EQ(Joined(b.Enter("STOP")), "STOPPED|") << "typed: no line";
    EXPECT_EQ(Joined(b.Enter("CONT")), "8|");
    EXPECT_EQ(Joined(b.Enter("CONT")), "") << "the program ran to its end";
    const LineCase cases[] = {
        {"? CLOG(1000);\" \";CLOG(0.01)", "3 -2|"},
        {"? CLOG(0)", "ERROR- 3|"},
        {"COM C$(3),D(2):C$=\"ABCD\":D(2)=4", ""},
        {"? C$;D(2)", "ABC4|"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(Joined(b.Enter(c.line)), c.out) << c.line;
}

// RETURN and NEXT find their line by number: edits elsewhere move the lines harmlessly; a
// deleted line is error 15.
TEST(Basic, ReturnAndNextAfterEditing) {
    Basic b;
    b.Program({"10 GOSUB 100:PRINT \"BACK\"", "20 END", "100 STOP", "110 RETURN"});
    EXPECT_EQ(Joined(b.Enter("RUN")), "STOPPED AT LINE 100|");
    b.Program({"5 REM A NEW LINE BEFORE THE OTHERS"});
    EXPECT_EQ(Joined(b.Enter("CONT")), "BACK|");
    EXPECT_EQ(Joined(b.Enter("RUN")), "STOPPED AT LINE 100|");
    b.Program({"10"});
    EXPECT_EQ(Joined(b.Enter("CONT")), "ERROR- 15 AT LINE 110|");
    EXPECT_EQ(Joined(b.Enter("NEW")), "");
    b.Program({"10 FOR I=1 TO 3", "20 PRINT I;:STOP", "30 NEXT I"});
    EXPECT_EQ(Joined(b.Enter("RUN")), "1|STOPPED AT LINE 20|");
    b.Program({"15 PRINT \"+\";"});
    EXPECT_EQ(Joined(b.Enter("CONT")), "+2|STOPPED AT LINE 20|");
    b.Program({"10"});
    EXPECT_EQ(Joined(b.Enter("CONT")), "ERROR- 15 AT LINE 30|");
}

// DATA anywhere in its line (not inside quotes or a REM's text), running to the line's end.
TEST(Basic, ReadDataRestore) {
    Basic b;
    b.Program({"10 DIM N$(8),T(3)", "20 READ A,N$,T(2)", "30 PRINT A;N$;T(2)", "40 DATA 1.5,HI THERE, -7",
               "50 PRINT 0:  DATA 99", "55 REM X:DATA 5", "57 N$=\":DATA 6\":DATA 7",
               "60 DATA 8,9", "70 READ B,C,F:PRINT B;\",\";C;\",\";F", "80 RESTORE 60:READ D:PRINT D",
               "90 RESTORE:READ E:PRINT E"});
    EXPECT_EQ(Joined(b.Enter("RUN")), "1.5HI THERE-7|0|99,7,8|8|1.5|");
    EXPECT_EQ(Joined(b.Enter("RESTORE 55:READ A:PRINT A")), "7|");
    EXPECT_EQ(Joined(b.Enter("RESTORE:READ A:READ A")), "ERROR- 8|");  // the next item is HI THERE
    EXPECT_EQ(Joined(b.Enter("RESTORE 60:READ A,B,C")), "ERROR- 6|");
    b.Program({"100 DATA 1,X", "110 RESTORE 100:READ A,B"});
    EXPECT_EQ(Joined(b.Enter("GOTO 110")), "ERROR- 8 AT LINE 110|");
}

// DOS goes through DOSVEC; BYE to the OS's own screen.
TEST(Basic, DosAndBye) {
    Basic b;
    b.m.Load(0x3100, {0xA9, 0x5A, 0x8D, 0x00, 0x06, 0x4C, 0x05, 0x31});  // $0600 := $5A, then spin
    b.m.Poke(0x0A, 0x00);
    b.m.Poke(0x0B, 0x31);
    TypeText(b.m, "DOS\n");
    b.m.RunCycles(10 * kFrame);
    EXPECT_EQ(b.m.Peek(0x600), 0x5A);
    EXPECT_GE(b.m.PC(), 0x3105) << "spinning in the routine";
    EXPECT_LE(b.m.PC(), 0x3108);  // inside the JMP: its opcode at $3105, the address after it

    Basic c;
    TypeText(c.m, "BYE\n");
    c.m.RunCycles(30 * kFrame);
    const std::vector<std::string> rows = Screen(c.m);
    EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                           [](const std::string& r) { return r.rfind("QuelvanOS ", 0) == 0; }),
              rows.end());
}

// Program files made by a script from the published file format and token tables.
#include "data/basicfiles.inc"

// A device "T:" (or another letter) in RAM for LOAD and SAVE: reads give the bytes at $4000 up
// to the word at $CF, writes go from $5000 on (next address in $CD); the IOCB of the last open
// is kept at $D1.
class BasicWithDevice : public Basic {
public:
    explicit BasicWithDevice(char letter = 'T') {
        std::vector<uint8> code;
        std::array<uint16, 6> entry{};
        auto routine = [&](size_t which, std::initializer_list<uint8> bytes) {
            entry[which] = (uint16)(kHandler + 0x10 + code.size() - 1);
            code.insert(code.end(), bytes);
        };
        // open: X kept, pointers reset
        routine(0, {0x86, 0xD1, 0xA9, 0x00, 0x85, 0xCB, 0xA9, 0x40, 0x85, 0xCC, 0xA9, 0x00, 0x85, 0xCD,
                    0xA9, 0x50, 0x85, 0xCE, 0xA0, 0x01, 0x60});
        routine(1, {0xA0, 0x01, 0x60});  // close
        // get: end of file at the end address, else the next byte
        routine(2, {0xA5, 0xCB, 0xC5, 0xCF, 0xA5, 0xCC, 0xE5, 0xD0, 0xB0, 0x0D, 0xA0, 0x00, 0xB1,
                    0xCB, 0xE6, 0xCB, 0xD0, 0x02, 0xE6, 0xCC, 0xA0, 0x01, 0x60, 0xA0, 0x88, 0x60});
        // put: the byte stored, the pointer on
        routine(3, {0xA0, 0x00, 0x91, 0xCD, 0xE6, 0xCD, 0xD0, 0x02, 0xE6, 0xCE, 0xA0, 0x01, 0x60});
        routine(4, {0xA0, 0x01, 0x60});  // status
        // special: the IOCB at $D1, the command at $D2, the IOCB's bytes 12-14 at $D3-$D5, which
        // then become $34, $12, $56
        routine(5, {0x86, 0xD1, 0xA5, 0x22, 0x85, 0xD2, 0xBD, 0x4C, 0x03, 0x85, 0xD3, 0xBD, 0x4D, 0x03,
                    0x85, 0xD4, 0xBD, 0x4E, 0x03, 0x85, 0xD5, 0xA9, 0x34, 0x9D, 0x4C, 0x03, 0xA9, 0x12,
                    0x9D, 0x4D, 0x03, 0xA9, 0x56, 0x9D, 0x4E, 0x03, 0xA0, 0x01, 0x60});
        std::vector<uint8> table;
        for (uint16 e : entry) {
            table.push_back((uint8)e);
            table.push_back((uint8)(e >> 8));
        }
        table.insert(table.end(), {0x4C, (uint8)(entry[1] + 1), (uint8)((entry[1] + 1) >> 8)});
        m.Load(kHandler, table);
        m.Load(kHandler + 0x10, code);
        for (uint16 a = 0x31A; a < 0x33E; a += 3) {
            if (m.Peek(a) == 0) {
                m.Load(a, {(uint8)letter, (uint8)kHandler, (uint8)(kHandler >> 8)});
                break;
            }
        }
    }

    void SetFile(const uint8* data, size_t size) {
        m.Load(0x4000, std::vector<uint8>(data, data + size));
        const uint16 end = (uint16)(0x4000 + size);
        m.Poke(0xCF, (uint8)end);
        m.Poke(0xD0, (uint8)(end >> 8));
    }

    std::vector<uint8> Written() const {
        std::vector<uint8> out;
        for (uint16 a = 0x5000; a < m.PeekWord(0xCD); ++a)
            out.push_back(m.Peek(a));
        return out;
    }

    // The written text cut into its lines (each ended by an EOL).
    std::vector<std::string> WrittenLines() const {
        const std::vector<uint8> written = Written();
        std::vector<std::string> lines(1);
        for (uint8 c : written) {
            if (c == 0x9B)
                lines.emplace_back();
            else
                lines.back() += (char)c;
        }
        lines.pop_back();
        return lines;
    }

    static constexpr uint16 kHandler = 0x3000;
};

TEST(BasicFiles, LoadListAndRun) {
    BasicWithDevice b;
    b.SetFile(kLoadProgramFile, sizeof kLoadProgramFile);
    b.Program({"5 PRINT \"OLD\""});
    EXPECT_EQ(Joined(b.Enter("LOAD \"T:\"")), "");
    EXPECT_EQ(b.m.Peek(0xD1), 0x70) << "IOCB 7";
    EXPECT_EQ(Joined(b.Enter("LIST")),
              "10 REM LOADED PROGRAM|20 A=5:B=A*2-1|30 FOR I=1 TO 3:PRINT I;:NEXT I|40 PRINT|"
              "50 IF A>4 THEN PRINT \"BIG\";B|60 ON 2 GOSUB 100,200|70 PRINT INT(7/2),ABS(-3);-2.5E-03|"
              "80 END|100 PRINT \"ONE\":RETURN|200 PRINT \"TWO\":RETURN|");
    EXPECT_EQ(Joined(b.Enter("RUN")), "123|BIG9|TWO|3         3-2.5E-03|");
}

// RUN "dev:file" loads and starts; the program loader serves its file as "*" (no colon).
TEST(BasicFiles, RunFromDevice) {
    for (char letter : {'T', '*'}) {
        BasicWithDevice b(letter);
        b.SetFile(kPokeProgramFile, sizeof kPokeProgramFile);
        const std::string run = letter == '*' ? "RUN \"*\"" : "RUN \"T:\"";
        EXPECT_EQ(Joined(b.Enter(run)), "") << letter;
        EXPECT_EQ(b.m.Peek(0x600), 42) << letter;
        EXPECT_EQ(b.m.Peek(0x601), 7) << letter;
        EXPECT_EQ(b.m.Peek(0xD1), 0x70) << letter;
        EXPECT_EQ(b.m.Peek(0x3B0 + 0x0A), 4) << "opened for reading";
        EXPECT_EQ(b.m.Peek(0x3B0), 0xFF) << "closed";
    }
}

TEST(BasicFiles, SaveWritesThePublishedFormat) {
    BasicWithDevice b;
    std::vector<std::string> lines(std::begin(kSaveProgramText), std::end(kSaveProgramText));
    b.Program(lines);
    EXPECT_EQ(Joined(b.Enter("SAVE \"T:\":PRINT \"SAVED\"")), "SAVED|");
    const std::vector<uint8> written = b.Written();
    EXPECT_EQ(written, std::vector<uint8>(std::begin(kSaveProgramFile), std::end(kSaveProgramFile)));

    // What SAVE wrote loads back as the same program.
    const std::vector<std::string> listed = b.Enter("LIST");
    b.SetFile(written.data(), written.size());
    EXPECT_EQ(Joined(b.Enter("NEW")), "");
    EXPECT_EQ(Joined(b.Enter("LOAD \"T:\"")), "");
    EXPECT_EQ(b.Enter("LIST"), listed);
}

// The value table keeps the numbers' six bytes (type 0, the variable's number first).
TEST(BasicFiles, SaveKeepsTheValues) {
    BasicWithDevice b;
    b.Program({"10 PRINT X"});
    EXPECT_EQ(Joined(b.Enter("X=1.5:Y=-2E-20:SAVE \"T:\"")), "");
    const std::vector<uint8> written = b.Written();
    ASSERT_GE(written.size(), 14u);
    const size_t values = 14 + (written[6] | written[7] << 8) - 0x100;
    ASSERT_GE(written.size(), values + 16);
    EXPECT_EQ(std::vector<uint8>(written.begin() + values, written.begin() + values + 16),
              (std::vector<uint8>{0, 0, 0x40, 0x01, 0x50, 0, 0, 0, 0, 1, 0xB6, 0x02, 0, 0, 0, 0}));
}

// LIST "dev:" writes the text lines (EOL after each); ENTER reads them as if typed, merging.
TEST(BasicFiles, ListAndEnterText) {
    BasicWithDevice b;
    b.Program({"10 FOR I=1 TO 2", "20 PRINT I*7;", "30 NEXT I"});
    EXPECT_EQ(Joined(b.Enter("LIST \"T:\"")), "");
    const std::vector<uint8> written = b.Written();
    EXPECT_EQ(std::string(written.begin(), written.end()), "10 FOR I=1 TO 2\x9B" "20 PRINT I*7;\x9B" "30 NEXT I\x9B");
    EXPECT_EQ(Joined(b.Enter("NEW")), "");
    b.Program({"5 PRINT \"GO\"", "20 PRINT 0;"});
    b.SetFile(written.data(), written.size());
    EXPECT_EQ(Joined(b.Enter("ENTER \"T:\"")), "");
    EXPECT_EQ(b.m.Peek(0x3B0), 0xFF) << "closed at the end of the file";
    EXPECT_EQ(Joined(b.Enter("RUN")), "GO|714|");
    // a line without a number runs as it is read, as a typed one does; the file goes on
    const std::string mixed = "40 PRINT 4\x9B" "PRINT \"NOW\";6*7\x9B" "50 PRINT 5\x9B";
    b.SetFile((const uint8*)mixed.data(), mixed.size());
    EXPECT_EQ(Joined(b.Enter("ENTER \"T:\"")), "NOW42|READY|");
    EXPECT_EQ(b.m.Peek(0x3B0), 0xFF);
    EXPECT_EQ(Joined(b.Enter("RUN")), "GO|7144|5|");
}

// OPEN, PUT, PRINT #, CLOSE, GET through the device; channel numbers above 7 are error 20.
TEST(BasicFiles, ChannelStatements) {
    BasicWithDevice b;
    EXPECT_EQ(Joined(b.Enter("OPEN #3,8,0,\"T:\":PUT #3,65")), "");
    EXPECT_EQ(b.m.Peek(0xD1), 0x30);
    EXPECT_EQ(b.m.Peek(0x3BA - 0x40), 8) << "ICAX1 of IOCB 3";
    EXPECT_EQ(Joined(b.Enter("PRINT #3;1+1;\"X\":CLOSE #3")), "");
    const std::vector<uint8> written = b.Written();
    EXPECT_EQ(std::string(written.begin(), written.end()), "A2X\x9B");
    EXPECT_EQ(b.m.Peek(0x370), 0xFF) << "closed";
    const uint8 data[] = {7, 200};
    b.SetFile(data, sizeof data);
    EXPECT_EQ(Joined(b.Enter("OPEN #1,4,0,\"T:\":GET #1,A:GET #1,B")), "");
    EXPECT_EQ(Joined(b.Enter("? A;\" \";B:GET #1,C")), "7 200|ERROR- 136|");
    EXPECT_EQ(Joined(b.Enter("CLOSE #8")), "ERROR- 20|");
    EXPECT_EQ(Joined(b.Enter("OPEN #2,4,0,\"Q:\"")), "ERROR- 130|");
}

// An error while PRINT # writes sends the output back to the screen and leaves the channel
// open, IOCB 7 included; an error in a line that ENTER reads closes ENTER's file.
TEST(BasicFiles, ErrorsLeaveChannelsOpen) {
    for (const char* channel : {"3", "7"}) {
        BasicWithDevice b;
        const std::string c = channel;
        EXPECT_EQ(Joined(b.Enter("OPEN #" + c + ",8,0,\"T:\":PRINT #" + c + ";1/0")), "ERROR- 11|") << c;
        EXPECT_NE(b.m.Peek((uint16)(0x340 + 16 * (c[0] - '0'))), 0xFF) << c << ": still open";
        EXPECT_EQ(Joined(b.Enter("PRINT #" + c + ";\"Z\":PRINT 5:CLOSE #" + c)), "5|") << c;
        const std::vector<uint8> written = b.Written();
        EXPECT_EQ(std::string(written.begin(), written.end()), "Z\x9B") << c;
    }
    BasicWithDevice b;
    const std::string text = "10 PRINT 1\x9B" "PRINT 1/0\x9B" "20 PRINT 2\x9B";
    b.SetFile((const uint8*)text.data(), text.size());
    EXPECT_EQ(Joined(b.Enter("ENTER \"T:\"")), "ERROR- 11|");
    EXPECT_EQ(b.m.Peek(0x3B0), 0xFF) << "ENTER's file closed";
    EXPECT_EQ(Joined(b.Enter("LIST")), "10 PRINT 1|");
}

// A file whose variables have names of several letters and digits loads, lists, runs, and
// saves back as the same bytes.
TEST(BasicFiles, LongVariableNames) {
    BasicWithDevice b;
    b.SetFile(kNamesProgramFile, sizeof kNamesProgramFile);
    EXPECT_EQ(Joined(b.Enter("LOAD \"T:\"")), "");
    std::string listed;
    for (const char* line : kNamesProgramText)
        listed += std::string(line) + "|";
    std::string shown;  // the lines are longer than a screen row: read the editor's logical lines
    TypeText(b.m, "\x7DLIST\n");
    ASSERT_TRUE(b.WaitReady(600));
    for (const std::string& row : Screen(b.m))
        shown += row.size() == 38 ? row : row + "|";
    EXPECT_NE(shown.find(listed), std::string::npos) << shown;
    EXPECT_EQ(Joined(b.Enter("SAVE \"T:\"")), "");
    EXPECT_EQ(b.Written(), std::vector<uint8>(std::begin(kNamesProgramFile), std::end(kNamesProgramFile)));
    EXPECT_EQ(Joined(b.Enter("RUN")), "4 30 QUE26 147|");
    EXPECT_EQ(Joined(b.Enter("? COUNT*10+IDX;NAME$;LEN(NAME$)")), "45QUELVAN7|");
}

// Names are made as the lines come in: error 4 when a 129th comes (ENTER stops there, the line
// is not kept); long names take only memory (the programs come through ENTER, faster than
// typed).
TEST(BasicFiles, TooManyVariables) {
    // 128 names of two characters go in (Z among them); the next one is one too many.
    std::string text;
    int n = 0;
    for (int line = 10; n < 129; line += 10) {
        text += std::to_string(line) + " ";
        for (int k = 0; k < 12 && n < 129; ++k, ++n)
            text += std::string(1, (char)('C' + n / 10)) + std::to_string(n % 10) + "=1:";
        text += "Z=Z+1\x9B";
    }
    BasicWithDevice many;
    many.SetFile((const uint8*)text.data(), text.size());
    EXPECT_EQ(Joined(many.Enter("ENTER \"T:\"")), "ERROR- 4|");
    EXPECT_EQ(many.m.Peek(0x3B0), 0xFF) << "ENTER's file closed";
    EXPECT_EQ(Joined(many.Enter("RUN")), "") << "line 110 was not kept";
    // O6, the 128th, was named by line 110 before its O7 failed: it is 0.
    EXPECT_EQ(Joined(many.Enter("? Z;C0;O6")), "1010|");
    EXPECT_EQ(Joined(many.Enter("? O7")), "ERROR- 4|");
    EXPECT_EQ(Joined(many.Enter("NEW")), "");
    EXPECT_EQ(Joined(many.Enter("A=1:? O7+A")), "1|") << "NEW forgets the names";

    // 40 names of 14 characters.
    text.clear();
    for (int k = 0; k < 40; ++k)
        text += std::to_string(10 + k) + " NAMEOFLENGTH" + (char)('A' + k % 26) + (char)('A' + k / 26) + "=" +
                std::to_string(k) + "\x9B";
    BasicWithDevice longer;
    longer.SetFile((const uint8*)text.data(), text.size());
    EXPECT_EQ(Joined(longer.Enter("ENTER \"T:\"")), "");
    EXPECT_EQ(Joined(longer.Enter("RUN")), "");
    EXPECT_EQ(Joined(longer.Enter("? NAMEOFLENGTHGA;NAMEOFLENGTHNB")), "639|");
}

// INPUT #, XIO, STATUS, NOTE and POINT on a channel.
TEST(BasicFiles, InputXioStatusNotePoint) {
    BasicWithDevice b;
    const std::string text = "12,3.5\x9B" "HELLO\x9B";
    b.SetFile((const uint8*)text.data(), text.size());
    EXPECT_EQ(Joined(b.Enter("DIM S$(9):OPEN #2,4,0,\"T:\"")), "");
    EXPECT_EQ(Joined(b.Enter("INPUT #2,A,B:INPUT #2;S$")), "") << "no prompt";
    EXPECT_EQ(Joined(b.Enter("? A*B;S$:INPUT #2,C")), "42HELLO|ERROR- 136|");
    EXPECT_EQ(Joined(b.Enter("STATUS #2,S:? S")), "1|");
    EXPECT_EQ(Joined(b.Enter("NOTE #2,S,B:? S;\" \";B")), "4660 86|");
    EXPECT_EQ(b.m.Peek(0xD2), 38);
    EXPECT_EQ(Joined(b.Enter("POINT #2,300,7")), "");
    EXPECT_EQ(b.m.Peek(0xD2), 37);
    EXPECT_EQ(b.m.Peek(0xD3), 300 & 0xFF);
    EXPECT_EQ(b.m.Peek(0xD4), 300 >> 8);
    EXPECT_EQ(b.m.Peek(0xD5), 7);
    EXPECT_EQ(b.m.Peek(0xD1), 0x20) << "IOCB 2";
    EXPECT_EQ(Joined(b.Enter("CLOSE #2:XIO 3,#5,4,0,\"T:\":GET #5,G")), "");
    EXPECT_EQ(b.m.Peek(0x39A), 4) << "XIO 3 opens: ICAX1 of IOCB 5";
    EXPECT_EQ(Joined(b.Enter("? G:XIO 40,#5,0,0,\"T:\"")), "49|");
    EXPECT_EQ(b.m.Peek(0xD2), 40);
    EXPECT_EQ(Joined(b.Enter("XIO 40,#9,0,0,\"T:\"")), "ERROR- 20|");
}

// LPRINT goes to "P:", CSAVE and CLOAD to "C:" (here the test device under those letters).
TEST(BasicFiles, PrinterAndCassette) {
    BasicWithDevice printer('P');
    EXPECT_EQ(Joined(printer.Enter("LPRINT 1+2;\"X\":? 4")), "4|");
    std::vector<uint8> written = printer.Written();
    EXPECT_EQ(std::string(written.begin(), written.end()), "3X\x9B");
    EXPECT_EQ(printer.m.Peek(0x3B0), 0xFF) << "IOCB 7 closed again";

    BasicWithDevice cassette('C');
    std::vector<std::string> lines(std::begin(kSaveProgramText), std::end(kSaveProgramText));
    cassette.Program(lines);
    EXPECT_EQ(Joined(cassette.Enter("CSAVE")), "");
    written = cassette.Written();
    EXPECT_EQ(written, std::vector<uint8>(std::begin(kSaveProgramFile), std::end(kSaveProgramFile)));
    EXPECT_EQ(cassette.m.Peek(0x3B0 + 0x0A), 8) << "written";
    cassette.SetFile(kLoadProgramFile, sizeof kLoadProgramFile);
    EXPECT_EQ(Joined(cassette.Enter("CLOAD")), "");
    EXPECT_EQ(cassette.m.Peek(0x3B0 + 0x0A), 4) << "read";
    EXPECT_EQ(Joined(cassette.Enter("RUN")), "123|BIG9|TWO|3         3-2.5E-03|");
}

// SIN and COS in radians and (after DEG) degrees against the C library, written through a
// channel as "x,sin,cos" lines; RAD goes back to radians.
TEST(BasicFiles, SinAndCos) {
    BasicWithDevice b;
    b.Program({"10 OPEN #3,8,0,\"T:\"", "20 FOR X=-10 TO 10 STEP 0.37:GOSUB 100:NEXT X",
               "30 DEG:FOR X=-720 TO 720 STEP 37.5:GOSUB 100:NEXT X", "40 RAD:X=1E-05:GOSUB 100",
               "50 X=1:GOSUB 100:CLOSE #3:END", "100 PRINT #3;X;\",\";SIN(X);\",\";COS(X):RETURN"});
    EXPECT_EQ(Joined(b.Enter("RUN", 3000)), "");
    const std::vector<std::string> written = b.WrittenLines();
    const double kPi = 3.14159265358979323846;
    int lines = 0;
    for (const std::string& line : written) {
        const size_t c1 = line.find(','), c2 = line.rfind(',');
        ASSERT_NE(c1, c2) << line;
        const double x = std::stod(line.substr(0, c1));
        const bool degrees = lines >= 55 && lines < 55 + 39;
        const double r = degrees ? x * kPi / 180 : x;
        // The angle in turns keeps five digit pairs, one of them for the whole turns from one turn
        // on, and the package truncates: up to 1e-8 of a turn, times 2 pi.
        EXPECT_NEAR(std::stod(line.substr(c1 + 1, c2 - c1 - 1)), std::sin(r), 7e-8) << line;
        EXPECT_NEAR(std::stod(line.substr(c2 + 1)), std::cos(r), 7e-8) << line;
        if (x == 1e-05) {
            EXPECT_NEAR(std::stod(line.substr(c1 + 1, c2 - c1 - 1)), 1e-05, 1e-13) << "small angles keep nine digits";
        }
        ++lines;
    }
    EXPECT_EQ(lines, 55 + 39 + 2);
}

// ATN against the C library, written through a channel as "x,atn" lines: a sweep through the
// three ranges of its reduction, the values at their edges, the extremes, and a few angles in
// degrees.
TEST(BasicFiles, Atn) {
    BasicWithDevice b;
    b.Program({"10 OPEN #3,8,0,\"T:\"", "20 FOR X=-12 TO 12 STEP 0.29:GOSUB 100:NEXT X",
               "30 FOR I=1 TO 17:READ X:GOSUB 100:NEXT I", "40 DEG:FOR I=1 TO 5:READ X:GOSUB 100:NEXT I",
               "50 CLOSE #3:END", "100 PRINT #3;X;\",\";ATN(X):RETURN",
               "200 DATA 0,0.4,0.3999999999,-0.4,2.999999999,3,-3,1,-1,0.01,9.999999999E-03",
               "210 DATA 1E-05,-1E-90,1E+90,-1E+97,99.99999999,100", "220 DATA 1,-1,1E+90,0.5,-57"});
    EXPECT_EQ(Joined(b.Enter("RUN", 3000)), "");
    const std::vector<std::string> written = b.WrittenLines();
    const double kPi = 3.14159265358979323846;
    int lines = 0;
    double largest = 0;
    for (const std::string& line : written) {
        const size_t comma = line.find(',');
        ASSERT_NE(comma, std::string::npos) << line;
        const double x = std::stod(line.substr(0, comma));
        const double got = std::stod(line.substr(comma + 1));
        const bool degrees = lines >= 83 + 17;
        const double want = std::atan(x) * (degrees ? 180 / kPi : 1);
        // the polynomial keeps 4e-11 of a turn, the divisions and the package's truncation a
        // few units of the tenth digit; the text of a value from 1 to 100 keeps 8 decimals
        const double error = std::fabs(got - want) / (degrees ? 180 / kPi : 1);
        const double allowed = 2e-9 + (std::fabs(got) >= 1 && std::fabs(got) < 100 ? 1e-8 : 0);
        if (std::fabs(got) < 1) {
            largest = std::max(largest, error);
        }
        EXPECT_LE(error, allowed) << line;
        if (std::fabs(x) < 1e-3) {
            EXPECT_NEAR(got, x, std::fabs(x) * 1e-8) << line << ": small values keep their digits";
        }
        ++lines;
    }
    EXPECT_EQ(lines, 83 + 17 + 5);
    std::printf("[ figures  ] ATN: largest error of the values below 1: %.3g radians\n", largest);
}

TEST(BasicFiles, LoadErrors) {
    BasicWithDevice b;
    std::vector<uint8> file(std::begin(kLoadProgramFile), std::end(kLoadProgramFile));
    file[0] = 1;  // LOMEM not 0: not a program
    b.SetFile(file.data(), file.size());
    EXPECT_EQ(Joined(b.Enter("LOAD \"T:\"")), "ERROR- 21|");
    b.SetFile(kLoadProgramFile, sizeof kLoadProgramFile - 10);  // cut short
    EXPECT_EQ(Joined(b.Enter("LOAD \"T:\"")), "ERROR- 21|");
    file[0] = 0;
    file[12] = 0xFF;  // STARP far beyond memory
    file[13] = 0xFF;
    b.SetFile(file.data(), file.size());
    EXPECT_EQ(Joined(b.Enter("LOAD \"T:\"")), "ERROR- 19|");
    EXPECT_EQ(Joined(b.Enter("LOAD \"Q:\"")), "ERROR- 130|");
    EXPECT_EQ(b.m.Peek(0x3B0), 0xFF) << "IOCB 7 closed after the errors";
    b.SetFile(kLoadProgramFile, sizeof kLoadProgramFile);
    EXPECT_EQ(Joined(b.Enter("RUN \"T:\"")), "123|BIG9|TWO|3         3-2.5E-03|");
}

}  // namespace basic_test

namespace basic_test {

std::string ModelScript() {
    return QVTestSourceDir(__FILE__) + "/data/gen_basicfiles.py";
}

// The independent tokeniser (gen_basicfiles.py tokenise): the file of the program lines.
std::vector<uint8> ModelTokenise(const std::vector<std::string>& lines) {
    QVTestTempDir dir("qvbasic");
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    FILE* f = fopen((dir / "in.txt").c_str(), "w");
    EXPECT_TRUE(f != nullptr);
    if (!f)
        return {};
    fputs(text.c_str(), f);
    fclose(f);
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + ModelScript() + " tokenise < " + (dir / "in.txt"), &out), 0);
    std::vector<uint8> bytes;
    for (size_t k = 0; k + 1 < out.size() && out[k] != '\n'; k += 2)
        bytes.push_back((uint8)std::stoi(out.substr(k, 2), nullptr, 16));
    return bytes;
}

// The independent lister (gen_basicfiles.py list): the LIST lines of a file.
std::vector<std::string> ModelList(const std::vector<uint8>& file) {
    QVTestTempDir dir("qvbasic");
    FILE* f = fopen((dir / "in.hex").c_str(), "w");
    EXPECT_TRUE(f != nullptr);
    if (!f)
        return {};
    for (uint8 c : file)
        fprintf(f, "%02x", c);
    fclose(f);
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + ModelScript() + " list < " + (dir / "in.hex"), &out), 0);
    std::vector<std::string> lines;
    size_t p = 0;
    while (p < out.size()) {
        const size_t q = out.find('\n', p);
        lines.push_back(out.substr(p, q - p));
        p = q == std::string::npos ? out.size() : q + 1;
    }
    return lines;
}

// Lines typed as a person might (abbreviated names, blanks left out or added) tokenise as the
// model of the published tables does: SAVE writes the model's file; LIST writes the model's
// lines; those lines come back through ENTER as the same file, and the model's file loads and
// lists the same.
TEST(BasicFiles, TokenisedFilesMatchTheModelBothWays) {
    const std::vector<std::string> typed = {
        "10 REM  A PROGRAM: TYPED",
        "20 DIM A$(20),M(3,4),V(5):COM B$(2)",
        "30 FORI=1TO 9 STEP 2:V(I/2)=I*I-1:NEXT I",
        "40 IF A<>B AND NOT X>=2 OR Y THEN 70",
        "50 IF A$=\"X\" THEN PRINT \"YES\";:GOSUB 300",
        "60 ON A+1 GOTO 10,20,30:ON B GOSUB 300",
        "70 A$=\"HELLO\":A$(3,4)=B$:B$=A$(2):X=LEN(A$)+ASC(\"A\")",
        "80 PR. 1E10,0.5;-2.5E-3,123.25;100000000",
        "90 ? STR$(X);CHR$(65);\"#\":? #6;A,B",
        "100 INPUT #1,A,B$:INPUT C:READ D,E$:DATA 1,TWO:3",
        "110 GR. 3:POS. 1,2:SE. 1,2,3:PL. 4,5:DR. 6,7",
        "120 SO. 0,121,10,8:C. 3:LOC. 1,2,Z",
        "130 OPEN #2,4,0,\"D:X\":GET #2,G:PUT #2,65:CLOSE #2",
        "140 X.18,#6,0,0,\"S:\":ST. #2,S:NOTE #2,S,B:P. #2,S,B",
        "150 X=USR(1536,2,3)+PEEK(20)*SIN(X)^2/RND(0)-INT(-X)",
        "160 X=ABS(X)+SGN(X)+SQR(X)+EXP(X)+LOG(X)+CLOG(X)",
        "170 X=ATN(X)+COS(X)+FRE(0)+STICK(0)+STRIG(0)+PADDLE(1)+PTRIG(1)",
        "180 X=VAL(A$)+ADR(A$):T. 500:POKE 710,X:DEG:RAD:CLR:POP",
        "190 GO TO 200:S.\"D:P\":LO.\"D:P\":E.\"D:P\":L.\"P:\"",
        "200 CSAVE:CLOAD:RU.\"D:P\":RES.200:RES.:STO.:CONT:END",
        "210 LPRINT \"X\":BYE:DOS:NEW:RET.:GOS.300",
        "300 . REMARK",
    };
    const std::vector<uint8> model = ModelTokenise(typed);
    ASSERT_GT(model.size(), 14u);
    const std::vector<std::string> listing = ModelList(model);
    ASSERT_EQ(listing.size(), typed.size());

    BasicWithDevice b;
    b.Program(typed);
    EXPECT_EQ(Joined(b.Enter("SAVE \"T:\"")), "");
    EXPECT_EQ(b.Written(), model) << "the typed lines as the model tokenises them";
    EXPECT_EQ(Joined(b.Enter("LIST \"T:\"")), "");
    const std::vector<std::string> listed = b.WrittenLines();
    EXPECT_EQ(listed, listing) << "LIST as the model lists";

    std::string text;
    for (const std::string& l : listed)
        text += l + "\x9B";
    EXPECT_EQ(Joined(b.Enter("NEW")), "");
    b.SetFile((const uint8*)text.data(), text.size());
    EXPECT_EQ(Joined(b.Enter("ENTER \"T:\"")), "");
    EXPECT_EQ(Joined(b.Enter("SAVE \"T:\"")), "");
    EXPECT_EQ(b.Written(), model) << "LIST's lines entered again";

    b.SetFile(model.data(), model.size());
    EXPECT_EQ(Joined(b.Enter("LOAD \"T:\"")), "");
    EXPECT_EQ(Joined(b.Enter("LIST \"T:\"")), "");
    EXPECT_EQ(b.WrittenLines(), listing) << "the model's file loaded";
}

// A file holding a token this BASIC lacks (a statement token above ERROR -, as another BASIC
// writes them), or lines that do not fill their length, is refused with error 21, the program
// then empty.
TEST(BasicFiles, LoadRefusesUnknownTokens) {
    struct Case {
        const char* what;
        size_t offset;  // in the line "10 PRINT 1" of the file below, from its number
        uint8 value;
    } cases[] = {
        {"statement token $38", 4, 0x38},
        {"statement token $5A", 4, 0x5A},
        {"statement past the line", 3, 0x30},
        {"statement ending before its token", 3, 4},
        {"line of length 2", 2, 2},
    };
    const std::vector<uint8> good = ModelTokenise({"10 PRINT 1", "20 END"});
    ASSERT_GT(good.size(), 14u);
    const size_t line = 14 + (good[8] | good[9] << 8) - 0x100;  // STMTAB
    for (const Case& c : cases) {
        BasicWithDevice b;
        std::vector<uint8> file = good;
        file[line + c.offset] = c.value;
        b.SetFile(file.data(), file.size());
        EXPECT_EQ(Joined(b.Enter("LOAD \"T:\"")), "ERROR- 21|") << c.what;
        EXPECT_EQ(Joined(b.Enter("LIST")), "") << c.what;
        b.SetFile(good.data(), good.size());
        EXPECT_EQ(Joined(b.Enter("RUN \"T:\"")), "1|") << c.what << ": a good file loads after it";
    }
}

// A line that makes no sense is listed back at once with ERROR - before its text and the
// character where it stopped making sense shown inverse; a numbered one is kept (LIST shows
// it, SAVE and LOAD keep it, RUN stops there with error 17), a typed one does not run.
TEST(Basic, SyntaxErrorsAtEntry) {
    struct Case {
        const char* line;
        const char* shown;  // the row listed back
        int inverse;        // the column of the inverse character in it
    } cases[] = {
        {"10 PRINT (1", "10 ERROR - PRINT (1", 19},  // the end of the line: a blank
        {"20 A=B$", "20 ERROR - A=B$", 15},
        {"30 GOTO X$", "30 ERROR - GOTO X$", 18},
        {"40 FOR 1=2", "40 ERROR - FOR 1=2", 15},
        {"50 PRINT 1:PRINT )", "50 ERROR - PRINT 1:PRINT )", 25},
        {"60 RUN D:FILE", "60 ERROR - RUN D:FILE", 16},
        {"70 X=SIN 1", "70 ERROR - X=SIN 1", 17},
    };
    Basic b;
    for (const Case& c : cases) {
        TypeText(b.m, "\x7D" + std::string(c.line) + "\n");  // (a line that goes in: no READY)
        b.m.RunCycles(20 * kFrame);
        EXPECT_EQ(ScreenRow(b.m, 0), c.line);
        EXPECT_EQ(ScreenRow(b.m, 1), c.shown) << c.line;
        EXPECT_EQ(ScreenRow(b.m, 2), "") << c.line;
        int row = -1;
        for (int r = 0; r < 24; ++r) {
            if (ScreenRow(b.m, r) == c.shown)
                row = r;
        }
        ASSERT_GE(row, 0) << c.line;
        const uint16 screen = b.m.PeekWord(0x58);
        const uint8 left = b.m.Peek(0x52);
        for (int col = 0; col < 38; ++col) {
            const bool inverse = (b.m.Peek((uint16)(screen + row * 40 + left + col)) & 0x80) != 0;
            EXPECT_EQ(inverse, col == c.inverse) << c.line << " column " << col;
        }
    }
    EXPECT_EQ(Joined(b.Enter("RUN")), "ERROR- 17 AT LINE 10|");
    b.Program({"5 PRINT \"FIRST\""});
    EXPECT_EQ(Joined(b.Enter("RUN")), "FIRST|ERROR- 17 AT LINE 10|");
    EXPECT_EQ(Joined(b.Enter("GOTO 70")), "ERROR- 17 AT LINE 70|");
    // typed without a number: shown, not run (neither the statement before it nor the program)
    EXPECT_EQ(Joined(b.Enter("PRINT 7:PRINT (")), "ERROR - PRINT 7:PRINT (|");
    EXPECT_EQ(Joined(b.Enter("RUN D:FILE")), "ERROR - RUN D:FILE|");
    b.Program({"10 PRINT 10"});  // a good line replaces it
    EXPECT_EQ(Joined(b.Enter("GOTO 10")), "10|ERROR- 17 AT LINE 20|");
}

// Statements by their shortest abbreviations (the first name in token order that the letters
// before the "." start), expanded by LIST.
TEST(Basic, Abbreviations) {
    const LineCase cases[] = {
        {"10 GR. 3:POS. 1,2", "10 GRAPHICS 3:POSITION 1,2|"},
        {"10 SE. 1,2,3:SO. 1,2,3,4", "10 SETCOLOR 1,2,3:SOUND 1,2,3,4|"},
        {"10 L.:LE. A=1:LO.\"D:X\"", "10 LIST :LET A=1:LOAD \"D:X\"|"},
        {"10 . ANY TEXT", "10 REM ANY TEXT|"},
        {"10 R. X", "10 REM X|"},
        {"10 PR. 1:? 2:P. #1,2,3", "10 PRINT 1:? 2:POINT #1,2,3|"},
        {"10 G. 20:GOS. 30:RET.", "10 GOTO 20:GOSUB 30:RETURN|"},
        {"10 S.\"D:X\":ST. #1,A:STO.", "10 SAVE \"D:X\":STATUS #1,A:STOP|"},
        {"10 F. I=1 TO 2:N. I", "10 FOR I=1 TO 2:NEXT I|"},
        {"10 D. 1,2:I. A:E.\"D:X\"", "10 DATA 1,2:I. A:E.\"D:X\"|"},
        {"10 C. 1:CL. #1:CON.:DR. 1,2", "10 COLOR 1:CLOSE #1:CONT :DRAWTO 1,2|"},
        {"10 T. 10:X. 3,#1,0,0,\"D:\"", "10 TRAP 10:XIO 3,#1,0,0,\"D:\"|"},
    };
    for (const LineCase& c : cases) {
        Basic b;
        b.Program({c.line});
        EXPECT_EQ(Joined(b.Enter("LIST")), c.out) << c.line;
    }
}

// INPUT asks again with "?" for the values a line did not hold; #16 is the editor without the
// "?".
TEST(Basic, InputAsksAgainAndReadsTheEditor) {
    Basic b;
    b.Program({"10 DIM N$(9)", "20 INPUT A,B,N$,C", "30 PRINT A+B;N$;C", "40 INPUT #16,D", "50 PRINT D*2"});
    TypeText(b.m, "\x7DRUN\n");
    b.m.RunCycles(30 * kFrame);
    EXPECT_EQ(LastRow(b.m), "?");
    TypeText(b.m, "1,2\n");  // A and B
    b.m.RunCycles(30 * kFrame);
    EXPECT_EQ(LastRow(b.m), "?");
    TypeText(b.m, "HI,THERE\n");  // N$ takes the whole line
    b.m.RunCycles(30 * kFrame);
    EXPECT_EQ(LastRow(b.m), "?");
    TypeText(b.m, "4\n");
    b.m.RunCycles(30 * kFrame);
    EXPECT_EQ(LastRow(b.m), "3HI,THERE4");
    TypeText(b.m, "21\n");
    ASSERT_TRUE(b.WaitReady(300));
    const std::vector<std::string> rows = Screen(b.m);
    EXPECT_EQ(Joined(std::vector<std::string>(rows.begin() + 1, rows.begin() + 8)),
              "?1,2|?HI,THERE|?4|3HI,THERE4|21|42|READY|");
}

// An assignment whose source overlaps a later part of its destination copies from the first
// byte on, so that the source repeats.
TEST(Basic, OverlappingStringAssignmentRepeats) {
    Basic b;
    const LineCase cases[] = {
        {"DIM A$(10),B$(6):A$=\"*\":A$(10)=\"*\"", ""},
        {"A$(2)=A$:? A$;LEN(A$)", "**********10|"},
        {"A$=\"AB\":A$(3)=A$:? A$", "ABAB|"},
        {"B$=\"XYZ\":B$(2,6)=B$:? B$", "XXXX|"},
        {"B$=\"XYZ\":B$=B$(2):? B$", "YZ|"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(Joined(b.Enter(c.line)), c.out) << c.line;
}

// FOR and GOSUB frames lie in memory above the program: GOSUB nests as deep as memory allows,
// a FOR entered again (left by GOTO) takes the place of its old frame, and GRAPHICS opens its
// screen above them and the strings (APPMHI).
TEST(Basic, FramesInMemory) {
    Basic b;
    b.Program({"10 D=D+1:IF D<200 THEN GOSUB 10", "20 R=R+1:RETURN"});
    EXPECT_EQ(Joined(b.Enter("RUN")), "ERROR- 16 AT LINE 20|");
    EXPECT_EQ(Joined(b.Enter("? D;\" \";R")), "200 200|");
    EXPECT_EQ(Joined(b.Enter("NEW")), "");
    b.Program({"10 F=FRE(0)", "20 FOR I=1 TO 9:FOR J=1 TO 2:GOTO 30", "30 N=N+1:IF N<300 THEN 20",
               "40 PRINT N;\" \";F-FRE(0)"});
    EXPECT_EQ(Joined(b.Enter("RUN")), "300 38|") << "two frames of 19 bytes";
    EXPECT_EQ(Joined(b.Enter("NEW")), "");
    // 32000 bytes of string reach past where the full screen of mode 8 would start: the OS
    // refuses it (147) above APPMHI instead of drawing over the string.
    b.Program({"10 DIM A$(32000):A$=\"KEPT\":A$(32000)=\"!\"", "20 GRAPHICS 8+16"});
    TypeText(b.m, "RUN\n");  // (the editor's new screen holds the error)
    ASSERT_TRUE(b.WaitReady(1200));
    EXPECT_EQ(ScreenRow(b.m, 0), "ERROR- 147 AT LINE 20");
    EXPECT_EQ(Joined(b.Enter("? A$(1,4);A$(32000);LEN(A$)")), "KEPT!32000|");
}

}  // namespace basic_test
