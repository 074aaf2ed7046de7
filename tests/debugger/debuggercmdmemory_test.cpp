// The console's memory dumps, changes and file copies on a whole machine: bytes placed in RAM
// and shown by "db", "dbi", "da", "di", "dw", "dd", "df", "dy", "dbx" and "c", changed by "e",
// "ew", "f", "fbx" and "m", read with side effects by "ib", and copied to and from files by
// ".readmem" and ".writemem".
#include "debuggercmdtest.h"

#include <cpu/debugtarget.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

namespace debuggercmdmemory_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

class DebuggerCmdMemory : public CommandMachine {
protected:
    void SetUp() override {
        CommandMachine::SetUp();
        Dbg().Break();
        // Drops the output of the start and the break, so that the first command of a test is
        // compared with its own text only.
        TakeOut();
    }

    // Writes through the current target one byte at a time. The address is a full 32-bit value, so
    // its upper bits can select another space, as $40000000 does for "r:". It is not wrapped at 24
    // bits here.
    void Write(uint32 address, std::initializer_list<uint8> bytes) {
        for (uint8 b : bytes)
            Target().WriteByte(address++, b);
    }
    // Reads back in one block through the same target, so a test compares memory and not what a
    // command printed about it.
    std::vector<uint8> Read(uint32 address, uint32 n) {
        std::vector<uint8> bytes(n);
        Target().DebugReadMemory(address, bytes.data(), n);
        return bytes;
    }
    IQVDebugTarget& Target() { return *Dbg().GetTarget(); }
};

// A client that records the debugger's notifications.
struct EventClient final : IQVDebuggerClient {
    // State updates are ignored, so mEvents holds events alone.
    void OnDebuggerSystemStateUpdate(const QVDebuggerSystemState&) override {}
    // Keeps the order of arrival and any repeats. The tests compare the whole vector, so an event
    // sent twice would fail them.
    void OnDebuggerEvent(QVDebugEvent event) override { mEvents.push_back(event); }
    std::vector<QVDebugEvent> mEvents;
};

// ---- display and compare ---------------------------------------------------------------------

TEST_F(DebuggerCmdMemory, ByteDumpsAndTheirTextColumns) {
    Write(0x3000, {0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x00, 0x7F, 0x2E});
    // For dbi these are screen codes: 21 is shown as $21 + $20, "A". With -c the top two bits are
    // dropped first, so 61 and A1 both become 21 and show as "A", and 5B becomes 1B, which shows
    // as ";".
    Write(0x3010, {0x21, 0x28, 0x25, 0x00, 0x41, 0x61, 0xA1, 0x5B});
    // Bytes with bit 7 set. Under "db -c" the inverse bit and the letter case are both lost: C1
    // and E1 each show as "A".
    Write(0x3018, {0x81, 0xC1, 0xE1, 0x3F});
    // L>3003 names the last address, which is included, so it means four bytes from 3000. Without
    // a length, da and di end before the first byte that has no printable form; with one, they
    // print all of it and put a dot for such bytes. The two dots at 3006 are a 7F and a real full
    // stop.
    const Line lines[] = {
        {"db -w:8 3000 L8", "3000: 48 45 4C 4C 4F 00 7F 2E |HELLO...|\n"},
        // A line shows its whole width even past the length.
        {"db -w:4 3000 L5", "3000: 48 45 4C 4C |HELL|\n3004: 4F 00 7F 2E |O...|\n"},
        {"db -w 4 3000 L>3003", "3000: 48 45 4C 4C |HELL|\n"},
        {"dbi -w:8 3010 L8", "3010: 21 28 25 00 41 61 A1 5B |AHE .a..|\n"},
        {"dbi -c -w:8 3010 L8", "3010: 21 28 25 00 41 61 A1 5B |AHE !AA;|\n"},
        {"db -c -w:8 3010 L8", "3010: 21 28 25 00 41 61 A1 5B |!(% AA![|\n"},
        {"db -c -w:4 3018 L4", "3018: 81 C1 E1 3F |!AA?|\n"},
        {"db 3000 L0", ""},
        {"da 3000", "3000: \"HELLO\"\n"},
        {"da 3000 L8", "3000: \"HELLO...\"\n"},
        {"da 3006 L2", "3006: \"..\"\n"},
        {"di 3010", "3010: \"AHE \"\n"},
        {"di 3010 L6", "3010: \"AHE .a\"\n"},
        {"db -w:200 3000", "Numeric switch argument out of range: -w:200\n"},
        {"db 3000 L8 x", "Extraneous argument: x\n"},
        {"da", "Missing numeric argument.\n"},
    };
    RunTranscript(lines);
}

TEST_F(DebuggerCmdMemory, StringsStopAtTheirLimit) {
    // 200 characters are more than the limit of 128, so the cut comes from the limit and not from
    // the end of the text. L200 is hexadecimal, 512 bytes, and is cut to the same 128.
    std::vector<uint8> text(200, 'A');
    Dbg().WriteMemoryCPU(0x3000, text.data(), (uint32)text.size());
    const std::string expected = "3000: \"" + std::string(128, 'A') + "\"\n";
    RunTranscript({{"da 3000", expected}, {"da 3000 L200", expected}, {"da 3000 L3", "3000: \"AAA\"\n"}});
}

TEST_F(DebuggerCmdMemory, WordsDoubleWordsAndFloats) {
    // Words and double words are shown low byte first: 48 45 gives 4548, and 48 45 4C 4C gives
    // 4C4C4548. A line is always 16 bytes, so L>3003, which covers two words, still prints eight.
    Write(0x3000, {0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x00, 0x7F, 0x2E, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    // Six-byte Atari decimal floats: a sign bit with a power of 100 in excess 64, then ten decimal
    // digits. 40 12 34 56 78 90 is 12.3456789 times 100 to the power 0. C1 01 50 is negative with
    // power 1, so -1.50 * 100 = -150. The third, 3F 50, is 50 / 100 = 0.5; the bare "df" finds it
    // at 3020 + 2 * 6 = 302C.
    Write(0x3020, {0x40, 0x12, 0x34, 0x56, 0x78, 0x90, 0xC1, 0x01, 0x50, 0x00, 0x00, 0x00, 0x3F, 0x50, 0, 0, 0, 0});
    const Line lines[] = {
        {"dw 3000 L>3003", "3000: 4548 4C4C 004F 2E7F-0201 0403 0605 0807\n"},
        {"dw 3000 L0", ""},
        {"dd 3000 L1", "3000: 4C4C4548 2E7F004F 04030201 08070605\n"},
        {"dd", "Missing numeric argument.\n"},
        {"df 3020 L2", "3020: 40 12 34 56 78 90  12.3456789\n3026: C1 01 50 00 00 00  -150\n"},
        {"df", "302C: 3F 50 00 00 00 00  0.5\n"},
    };
    RunTranscript(lines);
}

// db, dbi, dw, dd, df and dy go on where the last one stopped; c, da, di and dbx leave that
// place alone.
TEST_F(DebuggerCmdMemory, TheContinuationAddress) {
    // The next address follows the whole lines shown, not the length asked for: nine bytes at
    // eight a line take two lines and end at 3010, and nine words take two lines of 16 bytes and
    // end at 3020. Three floats take 18 bytes, hence 3012. With -u, dy goes on just below the
    // lowest address, so 600 leads to 5FF. Both ends wrap: FFFFFC + 16 becomes 00000C.
    const struct {
        const char* line;
        uint32 next;
    } cases[] = {
        {"db -w:8 3000 L9", 0x3010},  {"dbi -w:4 3000 L4", 0x3004}, {"dw 3000 L9", 0x3020},
        {"dd 3000 L5", 0x3020},       {"df 3000 L3", 0x3012},       {"dy 600 L2", 0x602},
        {"dy -u 600 L2", 0x5FF},      {"dw 3000 L0", 0x3000},       {"db FFFFFC L8", 0x00000C},
        {"dy -u 0 L1", 0xFFFFFF},
    };
    for (const auto& c : cases) {
        // Each case starts from a value none of them ends on, so a command that leaves the address
        // alone cannot pass by luck. "dw 3000 L0" prints nothing and still has to move it to 3000.
        Dbg().SetContinuationAddress(0x1234);
        RunLine(c.line);
        EXPECT_EQ(Dbg().GetContinuationAddress(), c.next) << c.line;
    }
    for (const char* line : {"c 3000 L4 3100", "da 3000", "di 3000 L2", "dbx @address L10"}) {
        Dbg().SetContinuationAddress(0x1234);
        RunLine(line);
        EXPECT_EQ(Dbg().GetContinuationAddress(), 0x1234u) << line;
    }
    // Without an address the dumps start there.
    Write(0x3000, {0x40, 0x12, 0x34, 0x56, 0x78, 0x90, 0xA5});
    // Clears 3007 to 3016, which covers the later lines of the dy dump, whose last address is
    // 3015, and the rest of the first dw line.
    RunLine("f 3007 L10 0");
    Dbg().SetContinuationAddress(0x3000);
    RunTranscript({{"df", "3000: 40 12 34 56 78 90  12.3456789\n"}});
    // Starts where df stopped, one float further at 3006, where the A5 lies. Without a length dy
    // shows 16 lines.
    std::vector<std::string> lines = debuggertest::SplitLines(RunLine("dy"));
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0], "3006: 10100101");
    EXPECT_EQ(lines[15], "3015: 00000000");
    Dbg().SetContinuationAddress(0x3000);
    lines = debuggertest::SplitLines(RunLine("dw"));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "3000: 1240 5634 9078 00A5-0000 0000 0000 0000");
    // The address is the first word: a length alone is read as one.
    EXPECT_EQ(RunLine("dw L1").rfind("Unable to parse expression 'L1': ", 0), 0u);
}

// An offset runs on modulo $1000000 within its space.
TEST_F(DebuggerCmdMemory, DumpsWrapWithinTheirSpace) {
    Write(0x0000, {0x11, 0x22, 0x33, 0x44});
    // The top of the space is read and not written, because the test does not choose what lies
    // there. The expected line is built from whatever it holds.
    const std::vector<uint8> high = Read(0xFFFFFC, 4);
    std::string expected = "FF:FFFC:";
    std::string text;
    // Mirrors the text column of db: $20 to $7E stand for themselves and other values become a
    // dot.
    for (uint8 c : high) {
        char hex[4];
        snprintf(hex, sizeof hex, " %02X", c);
        expected += hex;
        text += c >= 0x20 && c < 0x7F ? (char)c : '.';
    }
    expected += " |" + text + "|\n0000: 11 22 33 44 |.\"3D|\n";
    EXPECT_EQ(RunLine("db -w:4 FFFFFC L8"), expected);
}

TEST_F(DebuggerCmdMemory, BinaryDigits) {
    Write(0x600, {0xA5, 0x0F});
    // With two characters after -c the first stands for 0 and the second for 1; with one, it
    // stands for 1 and zeros stay "0". -r:2 doubles every digit, so 0F becomes eight dots and
    // eight marks. -u lists the same bytes with the highest address first.
    const Line lines[] = {
        {"dy 600 L2", "0600: 10100101\n0601: 00001111\n"},
        {"dy -c:.# 600 L2", "0600: #.#..#.#\n0601: ....####\n"},
        {"dy -c:X 600 L1", "0600: X0X00X0X\n"},
        {"dy -c \"\" 600 L1", "0600: 10100101\n"},
        {"dy -r:2 -c:.# 601 L1", "0601: ........########\n"},
        {"dy -u 600 L2", "0601: 00001111\n0600: 10100101\n"},
        {"dy -r:17 600", "Numeric switch argument out of range: -r:17\n"},
    };
    RunTranscript(lines);
}

TEST_F(DebuggerCmdMemory, ByteExpressions) {
    const Line lines[] = {
        {"dbx -w:8 @address*3 L10",
         "0000: 00 03 06 09 0C 0F 12 15 |........|\n0008: 18 1B 1E 21 24 27 2A 2D |...!$'*-|\n"},
        // An index the expression has no value for shows as "??".
        {"dbx -w:4 8/(@address-2) L4", "0000: FC F8 ?? 08 |..?.|\n"},
        {"dbx -w:2 $41 L0", ""},
        {"dbx", "Missing expression argument.\n"},
        {"dbx 1 L>5", "Address end syntax cannot be used in this context.\n"},
    };
    RunTranscript(lines);
}

TEST_F(DebuggerCmdMemory, CompareListsTheBytesThatDiffer) {
    Write(0x3000, {1, 2, 3, 4, 5, 6, 7, 8});
    Write(0x3100, {1, 2, 0, 4, 5, 6, 7, 0xFF});
    // Each line gives the address and byte of the first range, then those of the second. The
    // length may follow either address. A length of zero is valid and lists nothing, while a
    // missing one is an error.
    const std::string diff = "3002  03 - 3102  00\n3007  08 - 3107  FF\n";
    const Line lines[] = {
        {"c 3000 L8 3100", diff},
        {"c 3000 3100 L8", diff},
        {"c -s 3000 L>3007 3100", diff},
        {"c 3000 L2 3100", ""},
        {"c 3000 L0 3100", ""},
        {"c 3000 3100", "Length parameter required.\n"},
        {"c 3000 L8", "Missing numeric argument.\n"},
    };
    RunTranscript(lines);
}

// The break request is taken before a line whose count of lines left is a multiple of 16 (for
// dy one more than a multiple).
TEST_F(DebuggerCmdMemory, ABreakRequestStopsADump) {
    Write(0x3000, {0x41, 0x42});
    // The request stays set for every line below. L20 is 32 lines, a multiple of 16, so nothing is
    // printed. L11 is 17 lines: one is shown, then 16 are left and the dump stops. For dw, L80 is
    // 128 words, or 16 lines. For dy, 17 left already stops it, and L2 shows one line and stops
    // with one left.
    mHost.mbBreak = true;
    const Line lines[] = {
        {"db -w:1 3000 L20", ""},
        {"db -w:1 3000 L11", "3000: 41 |A|\n"},
        {"dbx -w:1 $41 L11", "0000: 41 |A|\n"},
        {"dw 3000 L80", ""},
        {"dy 3000 L11", ""},
        {"dy 3000 L2", "3000: 01000001\n"},
    };
    RunTranscript(lines);
    // A stopped dump continues at the first line it did not show, here 3001 and not 3011.
    RunLine("db -w:1 3000 L11");
    EXPECT_EQ(Dbg().GetContinuationAddress(), 0x3001u);
    mHost.mbBreak = false;
}

// ---- alteration ------------------------------------------------------------------------------

TEST_F(DebuggerCmdMemory, EnterChecksEveryValueFirst) {
    Write(0x600, {0, 0, 0, 0});
    // Each case starts from the memory the one before it left. In "e 600 51 100" the second value
    // is 256 and is refused, and 600 keeps its 41, so the valid 51 was not written either. ew
    // stores the low byte first: 1234 becomes 34 12.
    const struct {
        const char* line;
        const char* out;
        std::vector<uint8> memory;  // $600-$603 afterwards
    } cases[] = {
        {"e 600 41 42 43", "", {0x41, 0x42, 0x43, 0}},
        {"e 600 51 100", "Value out of range: 256\n", {0x41, 0x42, 0x43, 0}},
        {"e 600 51 -1", "Value out of range: -1\n", {0x41, 0x42, 0x43, 0}},
        {"e 600", "", {0x41, 0x42, 0x43, 0}},
        {"eb 601 7 <$1234", "", {0x41, 0x07, 0x34, 0}},
        {"ew 600 1234 FFFF", "", {0x34, 0x12, 0xFF, 0xFF}},
        {"ew 600 10000", "Value out of range: 65536\n", {0x34, 0x12, 0xFF, 0xFF}},
        {"e", "Missing numeric argument.\n", {0x34, 0x12, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunLine(c.line), c.out) << c.line;
        EXPECT_EQ(Read(0x600, 4), c.memory) << c.line;
    }
}

// Entered bytes past the end of the space continue at its start, as fills and moves do, also
// from an address whose offset has bits above the 24 (which would otherwise carry into the
// ANTIC space).
TEST_F(DebuggerCmdMemory, EnteredBytesWrapWithinTheSpace) {
    Write(0x0000, {0, 0});
    // The word 3344 puts 44 at FFFFFF and 33 at 0000, so the wrap also falls between the two bytes
    // of one word.
    RunTranscript({{"e FFFFFF 11 22", ""}, {"ew FFFFFF 3344", ""}});
    EXPECT_EQ(Read(0x0000, 2), (std::vector<uint8>{0x33, 0x00}));
    // The low 24 bits are FFFFFF, so 11 goes to the last address, 22 to 0000 and 55 to 0001.
    RunTranscript({{"e $FFFFFFF 11 22 55", ""}});
    EXPECT_EQ(Read(0x0000, 2), (std::vector<uint8>{0x22, 0x55}));
    RunTranscript({{"ew $FFFFFFF 6677", ""}});
    EXPECT_EQ(Read(0x0000, 2), (std::vector<uint8>{0x66, 0x55}));
}

TEST_F(DebuggerCmdMemory, EnterNotifiesAndFillDoesNot) {
    EventClient client;
    Dbg().AddClient(&client, false);
    // Tick delivers waiting notifications. Running it once and clearing the list leaves only what
    // the commands below cause.
    Dbg().Tick();
    client.mEvents.clear();
    RunTranscript({{"f 3000 L4 1", "Filled 3000-3003.\n"}, {"fbx 3000 L4 2", "Filled 3000-3003.\n"}});
    Dbg().Tick();
    EXPECT_TRUE(client.mEvents.empty());
    RunLine("e 3000 1");
    Dbg().Tick();
    EXPECT_EQ(client.mEvents, std::vector<QVDebugEvent>{kQVDebugEvent_MemoryChanged});
    client.mEvents.clear();
    RunLine("ew 3000 1");
    Dbg().Tick();
    EXPECT_EQ(client.mEvents, std::vector<QVDebugEvent>{kQVDebugEvent_MemoryChanged});
    // The client is a local, and the debugger would otherwise keep a pointer to it after the test
    // ends.
    Dbg().RemoveClient(&client);
}

TEST_F(DebuggerCmdMemory, FillWithAPatternOrAnExpression) {
    Write(0x3000, {9, 9, 9, 9, 9, 9});
    RunTranscript({{"f 3000 L5 1 2", "Filled 3000-3004.\n"}, {"f 3000 L0 7", ""}, {"f 3000 L5 100",
                   "Numeric argument out of range: 256\n"}, {"f 3000 L5", "Missing numeric argument.\n"}});
    // The pattern is cut off in its third round, and the 9 after it shows that the fill stopped at
    // its length. The lines refused in between, and the one with length zero, changed nothing.
    EXPECT_EQ(Read(0x3000, 6), (std::vector<uint8>{1, 2, 1, 2, 1, 9}));

    // 512 bytes take the running value past 255, so this also shows that only its low byte is
    // stored: 3100 gets 00 again.
    EXPECT_EQ(RunLine("fbx 3000 L200 @value"), "Filled 3000-31FF.\n");
    const std::vector<uint8> filled = Read(0x3000, 0x200);
    for (uint32 i = 0; i < 0x200; ++i)
        ASSERT_EQ(filled[i], (uint8)i) << i;
    // @address and @write both give the address being filled, so the expression is twice the
    // offset: 0, 2, 4, 6.
    RunTranscript({{"fbx 3000 L4 @address-$3000+@write-$3000", "Filled 3000-3003.\n"}});
    EXPECT_EQ(Read(0x3000, 4), (std::vector<uint8>{0, 2, 4, 6}));

    // The bytes before the one without a value stay written.
    RunTranscript({{"fbx 3000 L4 8/(@value-2)", "Evaluation error at $3002.\n"},
                   {"fbx 3000 L4", "Missing expression argument.\n"},
                   {"fbx 3000 L4 1 2", "Extraneous argument: 2\n"}});
    // FC and F8 are 8/-2 and 8/-1, written before the division by zero at 3002. The 4 and 6 are
    // left from the fill before, so nothing after the error was touched.
    EXPECT_EQ(Read(0x3000, 4), (std::vector<uint8>{0xFC, 0xF8, 4, 6}));

    // Fills run on at the start of the space.
    Write(0x0000, {0, 0});
    RunTranscript({{"f FFFFFF L3 AA BB", "Filled FF:FFFF-0001.\n"}});
    EXPECT_EQ(Read(0x0000, 2), (std::vector<uint8>{0xBB, 0xAA}));
}

TEST_F(DebuggerCmdMemory, MoveInEitherDirection) {
    std::vector<uint8> bytes(0x120);
    // The step of 7 is odd, so no value comes back within 256 bytes, and a block copied to the
    // wrong offset cannot match by chance.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8)(i * 7 + 1);
    // Restores the whole pattern before each move, since the moves overwrite part of their own
    // source.
    const auto place = [&] { Dbg().WriteMemoryCPU(0x3000, bytes.data(), (uint32)bytes.size()); };
    const auto slice = [&](size_t from, size_t n) {
        return std::vector<uint8>(bytes.begin() + (long)from, bytes.begin() + (long)(from + n));
    };

    place();
    // The target overlaps the source 16 bytes higher. Copying upward from the first byte would
    // overwrite 3010 before it was read and repeat the first 16 bytes throughout.
    EXPECT_EQ(RunLine("m 3000 L100 3010"), "");
    EXPECT_EQ(Read(0x3010, 0x100), slice(0, 0x100));
    EXPECT_EQ(Read(0x3000, 0x10), slice(0, 0x10));

    place();
    // Now the target is lower, and it is a copy downward from the last byte that would spoil the
    // source. L>310F includes its end, so $100 bytes move, and the bytes from 3100 on have to stay
    // as they were.
    EXPECT_EQ(RunLine("m 3010 L>310F 3000"), "");
    EXPECT_EQ(Read(0x3000, 0x100), slice(0x10, 0x100));
    EXPECT_EQ(Read(0x3100, 0x20), slice(0x100, 0x20));

    RunTranscript({{"m 3000 L10", "Missing numeric argument.\n"}, {"m 3000 3010", "Length parameter required.\n"},
                   {"m 3000 L10 3010 x", "Extraneous argument: x\n"}});
}

// "ib" reads as the CPU does, so POKEY's serial trace sees it; the dumps do not.
TEST_F(DebuggerCmdMemory, InputByteReadsWithSideEffects) {
    Sim().GetPokey().SetSerialTraceEnabled(true);
    const std::string dumped = RunLine("db D20D L1");
    const std::string read = RunLine("ib D20D");
    Sim().GetPokey().SetSerialTraceEnabled(false);
    EXPECT_EQ(dumped.find("SERIN"), std::string::npos) << dumped;
    EXPECT_NE(read.find("POKEY: Reading SERIN value"), std::string::npos) << read;
    char last[32];
    snprintf(last, sizeof last, "Read $D20D = $%02X\n", Target().DebugReadByte(0xD20D));
    // The trace line comes first in the output, so only the end of it is compared with the result
    // line.
    EXPECT_EQ(read.substr(read.size() - strlen(last)), last);
    Write(0x600, {0x5A});
    RunTranscript({{"ib 600", "Read $0600 = $5A\n"}, {"ib", "Missing numeric argument.\n"},
                   {"ib 600 601", "Extraneous argument: 601\n"}});
}

// ---- files -----------------------------------------------------------------------------------

class DebuggerCmdMemoryFiles : public DebuggerCmdMemory {
protected:
    void SetUp() override {
        DebuggerCmdMemory::SetUp();
        // The process number in the name keeps test processes that run at the same time out of
        // each other's files.
        mDir = std::filesystem::temp_directory_path() / ("qv_cmdmemory_" + std::to_string(getpid()));
        std::filesystem::create_directories(mDir);
    }
    void TearDown() override {
        std::filesystem::remove_all(mDir);
        DebuggerCmdMemory::TearDown();
    }
    std::string PathOf(const char* name) const { return (mDir / name).string(); }
    // A file that cannot be opened gives an empty vector, just as an empty file does.
    static std::vector<uint8> Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::path mDir;
};

// Python writes the file that is read and checks the file that is written.
TEST_F(DebuggerCmdMemoryFiles, RoundTripsThroughFilesPythonWroteAndChecks) {
    std::ofstream(mDir / "model.py") << "import sys\n"
                                        "if sys.argv[1] == 'make':\n"
                                        "    data = bytes((i * 37 + 11) & 255 for i in range(300))\n"
                                        "    open(sys.argv[2], 'wb').write(data)\n"
                                        "else:\n"
                                        "    src = open(sys.argv[2], 'rb').read()\n"
                                        "    out = open(sys.argv[3], 'rb').read()\n"
                                        "    want = src[:256] + bytes([0xEE]) * 44\n"
                                        "    print('ok' if out == want else 'differs: %d bytes' % len(out))\n";
    // The temporary stream above closed the script at the end of its statement, so it is complete
    // on disk before Python is started.
    const std::string py = std::string(QV_PYTHON3) + " " + (mDir / "model.py").string() + " ";
    int status = 0;
    debuggertest::RunCapture(py + "make " + PathOf("in.bin"), &status);
    ASSERT_EQ(status, 0);

    // Puts EE over 4000 to 41FF. Reading L100 then replaces the first 256 bytes, and writing L12C
    // saves 300, so the file must hold 256 bytes of the source and 44 of EE, which is what the
    // script checks.
    RunLine("f 4000 L200 EE");
    const std::string in = PathOf("in.bin");
    const std::string out = PathOf("out.bin");
    RunTranscript({{".readmem " + in + " 4000 L100", "Read 4000-40FF from " + in + "\n"},
                   {".writemem " + out + " 4000 L12C", "Wrote 4000-412B to " + out + "\n"}});
    EXPECT_EQ(debuggertest::RunCapture(py + "check " + in + " " + out, &status), "ok\n");
    EXPECT_EQ(status, 0);

    // Without a length the whole file is read; with L> the end address counts.
    RunTranscript({{".readmem \"" + in + "\" 5000", "Read 5000-512B from " + in + "\n"},
                   {".writemem " + out + " 5000 L>5003", "Wrote 5000-5003 to " + out + "\n"}});
    // The first four values of i * 37 + 11. They show that the L>5003 write covers 5000 to 5003
    // with both ends included.
    EXPECT_EQ(Contents(out), (std::vector<uint8>{11, 48, 85, 122}));
}

TEST_F(DebuggerCmdMemoryFiles, ReadingStopsAtTheEndOfTheSpace) {
    std::vector<uint8> bytes(0x20, 0x77);
    std::ofstream(PathOf("b.bin"), std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    // Clears the first byte of the "r:" space. If the 32 bytes loaded at r:FFF0 wrapped, this one
    // would become 77; only 16 fit, and the rest of the file is left unread. Unlike e and f, the
    // file commands do not continue at the start.
    Write(0x40000000, {0});
    const std::string b = PathOf("b.bin");
    RunTranscript({{".readmem " + b + " r:$FFF0", "Read r:FFF0-r:FFFF from " + b + "\n"}});
    EXPECT_EQ(Read(0x40000000, 1), std::vector<uint8>{0});
    const std::string w = PathOf("w.bin");
    RunTranscript({{".writemem " + w + " r:$FFF8 L100", "Wrote r:FFF8-r:FFFF to " + w + "\n"}});
    EXPECT_EQ(Contents(PathOf("w.bin")).size(), 8u);
}

TEST_F(DebuggerCmdMemoryFiles, ArgumentAndFileErrors) {
    const std::string none = PathOf("none.bin");
    const Line lines[] = {
        {".writemem " + none + " t:0 L10", "Invalid start address: t:00'0000\n\n"},
        {".readmem " + none + " t:0", "Invalid start address: t:00'0000\n\n"},
        {".writemem " + none + " 4000", "Length parameter required.\n"},
        {".readmem", "Path parameter required.\n"},
        {".readmem " + none, "Missing numeric argument.\n"},
    };
    RunTranscript(lines);
    // The refused .writemem lines must fail before the file is created.
    EXPECT_FALSE(std::filesystem::exists(none));
    // Only the presence of a message is checked for a file that does not exist, not its wording.
    EXPECT_FALSE(RunLine(".readmem " + none + " 4000").empty());

    // "?" asks the front end; no answer ends the command silently.
    mHost.mFileAnswer = L"";
    RunTranscript({{".writemem ? 4000 L10", ""}, {".readmem ? 4000", ""}});
    // Writing asks for a name to save under and reading for one to open, in the order of the two
    // commands.
    EXPECT_EQ(mHost.mRequests, (std::vector<std::string>{"save", "open"}));
}

// A write that fails part way keeps the file that was there: the file size limit stops the
// second 4 KB of the new contents.
TEST_F(DebuggerCmdMemoryFiles, AFailedWriteKeepsTheOldFile) {
    const std::string path = PathOf("old.bin");
    std::ofstream(path, std::ios::binary) << "old contents";
    // L2000 is 8192 bytes, twice the limit of 4096, so the failure comes after part of the data
    // could be written.
    const std::string out = RunLineWithFileLimit(".writemem " + path + " 4000 L2000", 4096);
    // The command must report the failure in some form and must not claim success.
    EXPECT_EQ(out.find("Wrote"), std::string::npos) << out;
    EXPECT_FALSE(out.empty());
    const std::vector<uint8> kept = Contents(path);
    EXPECT_TRUE(std::string(kept.begin(), kept.end()) == "old contents") << kept.size() << " bytes";
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mDir), std::filesystem::directory_iterator()), 1);
}

}  // namespace debuggercmdmemory_test
