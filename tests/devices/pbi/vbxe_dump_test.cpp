// The board's console dumps on two fixed boards, against texts written out by hand: a computer's
// board part-way through a frame of a three-entry display list with a three-block blit list,
// and a 5200's board with a display list that wraps around local memory and never ends, whose
// memory reads as one endless blit list.
#include "vbxetestboard.h"

#include <core/consoleoutput.h>
#include <cpu/cpuconsole.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vbxedump_test {

using vbxetest::Board;

// The console's text while it exists.
class ConsoleCapture {
public:
    // The callback holds this object's address, so the capture must stay where it was built while
    // it is installed. Text is appended in whatever pieces it arrives, and the newlines are the
    // writer's own.
    ConsoleCapture() {
        QVConsoleSetOutput([this](const char* text) { mText += text; });
    }
    // Puts an empty function in place, so that no console write can reach mText after its
    // destruction. An output set before the capture is not put back.
    ~ConsoleCapture() { QVConsoleSetOutput({}); }
    std::string Take() { return std::move(mText); }

private:
    std::string mText;
};

// The XDL history goes to an output object handed to the call, not to the console hook. Its lines
// arrive without a newline, which is added here so that a whole dump compares with one literal.
class LineSink final : public QVConsoleOutput {
public:
    void WriteLine(const char* line) override { mText += std::string(line) + "\n"; }
    std::string mText;
};

// Three entries: SR for two lines with an overlay step; text with the map for eight; the end.
const std::vector<uint8> kXDLA = {
    0x62, 0x08, 0x01, 0x00, 0x20, 0x00, 0x40, 0x01, 0x91, 0xFF,               // $01000
    0x29, 0x07, 0x07, 0x10, 0x00, 0x40, 0x01, 0x80, 0x02, 0x03, 0x02, 0x07, 0x0F,  // $0100A
    0x04, 0x80,                                                               // $01017
};

// A copy of a packed block, a fill, and a zoomed, patterned overlay blit with a collision mask.
const std::vector<uint8> kBlitsA = {
    0x00, 0x00, 0x01, 0x40, 0x00, 0x01, 0x00, 0x00, 0x02, 0x40, 0x00, 0x01, 0x3F, 0x00, 0x07, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x08,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x04, 0x00, 0x01, 0x03, 0x00, 0x01, 0x00, 0x55, 0x00, 0x00, 0x00, 0x08,
    0xF0, 0xFF, 0x07, 0xC0, 0x1E, 0xFF, 0x00, 0x00, 0x04, 0x80, 0x02, 0x02, 0x3F, 0x01, 0xC7, 0x0F, 0x80, 0xE0, 0x21, 0x83, 0x01,
};

// The computer's board after `lines` lines of the frame (all 240 when 0).
struct BoardA {
    Board b;
    explicit BoardA(uint32 lines) {
        // The blit list sits at the address that registers $50-$52 get below, low byte first: $34,
        // $12, $06 give $61234. The two must change together.
        b.Poke(0x61234, kBlitsA);
        // Distinct values make a swapped field visible: $55-$58 become the priority bytes 01 23 45
        // 67. Window A's control $48 means base $4000, 4K and CPU access; bit 7 of its bank $83
        // turns it on and the rest places it at local $03000. Window B's $C5 selects 16K bank 5,
        // so $14000.
        const uint8 regs[][2] = {{0x55, 0x01}, {0x56, 0x23}, {0x57, 0x45}, {0x58, 0x67}, {0x5E, 0x48}, {0x5F, 0x83},
                                 {0x5D, 0xC5}, {0x54, 0x01}, {0x50, 0x34}, {0x51, 0x12}, {0x52, 0x06}};
        for (const auto& r : regs)
            b.vbxe.WriteControl(r[0], r[1]);
        b.StartXDL(0x1000, kXDLA);
        // The first entry covers 2 lines and the second 8, so the count chooses the current entry:
        // 1 line stops in the first, 5 stop in the second, and 240 run past the end.
        for (uint32 i = 0; i < (lines ? lines : QVVBXEEmulator::kHistoryLines); ++i)
            b.Line();
    }
};

// The 5200's board: window A on bank 5, a list from $7FFFE of two entries of 120 lines each.
struct BoardB {
    Board b;
    BoardB() {
        b.vbxe.Set5200Mode(true);
        b.vbxe.WriteControl(0x5F, 0x85);
        // The first two bytes fill $7FFFE and $7FFFF and the other eight go on from $00000, which
        // puts the second entry at $00005. Neither entry has the end bit, $80 of its second byte.
        b.Poke(0x7FFFE, {0xB2, 0x18, 0x77, 0x0B, 0x0D, 0x03, 0x44, 0x28, 0x00, 0x77});
        b.vbxe.WriteControl(0x41, 0xFE);
        b.vbxe.WriteControl(0x42, 0xFF);
        b.vbxe.WriteControl(0x43, 0x07);
    }
};

TEST(VBXEDump, Status) {
    ConsoleCapture console;
    {
        // After five lines the second entry has been current for three. The overlay address is
        // $02000 plus two SR lines of $140, so $02280, and the text lines so far have not moved
        // it. The next fetch is the third entry, at $01017.
        BoardA a(5);
        a.b.vbxe.DumpStatus();
    }
    // In the priority line the first byte is the list's $FF and the four after the bar are the
    // registers. No blit was started, so the current list address is still zero while the
    // register's address shows.
    EXPECT_EQ(console.Take(),
              "XDL enabled:       Yes\n"
              "XDL active:        Yes\n"
              "XDL base address:  $01000\n"
              "XDL fetch address: $01017\n"
              "Overlay width:     Normal\n"
              "Overlay mode:      80-column text\n"
              "Overlay address:   $02280\n"
              "Overlay step:      $140\n"
              "Overlay priority:  $FF | 01 23 45 67\n"
              "MEMAC Window A:    $83 | $4000-$4FFF -> $03000 - CPU only\n"
              "MEMAC Window B:    $C5 | $14000 - CPU and Antic\n"
              "Blitter IRQ:       enabled, negated\n"
              "Blitter status:    disabled\n"
              "Blitter list addr: $61234\n"
              "Blitter list cur.: $00000\n");

    // The 5200's window A is fixed; its offset comes from the bank without bit 7.
    BoardB b;
    // Dumped before any line has run and with the list not enabled: the base address already shows
    // the registers' $7FFFE, while the fetch address and the overlay's state are zero. Window B
    // has no line in the 5200's text.
    b.b.vbxe.DumpStatus();
    EXPECT_EQ(console.Take(),
              "XDL enabled:       No\n"
              "XDL active:        No\n"
              "XDL base address:  $7FFFE\n"
              "XDL fetch address: $00000\n"
              "Overlay width:     Normal\n"
              "Overlay mode:      Disabled\n"
              "Overlay address:   $00000\n"
              "Overlay step:      $000\n"
              "Overlay priority:  $00 | 00 00 00 00\n"
              "MEMAC Window A:    $85 | $D800-$E7FF -> $05000\n"
              "Blitter IRQ:       disabled, negated\n"
              "Blitter status:    disabled\n"
              "Blitter list addr: $00000\n"
              "Blitter list cur.: $00000\n");
}

// A window at the top of the address space ends at $FFFF; without bit 7 of the bank it is off.
TEST(VBXEDump, StatusWindowAClipsAndNeedsTheBankBit) {
    ConsoleCapture console;
    // The control byte holds the base in its high nibble, CPU access in bit 3, Antic access in bit
    // 2 and the size in bits 0-1: 4K, 8K, 16K or 32K.
    struct Case {
        uint8 control, bank;
        const char* line;
    };
    // Bank bits below the window's size are dropped. $FB is a 32K window, so bank $7F rounds down
    // to $78 and gives $78000; the 8K window of $FD rounds $7F to $7E, and the 16K window of $0E
    // rounds $1D to $1C.
    const Case cases[] = {
        {0xFB, 0xFF, "MEMAC Window A:    $FF | $F000-$FFFF -> $78000 - CPU only"},
        {0xFD, 0x7F, "MEMAC Window A:    $7F | $F000-$FFFF -> $7E000 - Disabled"},
        {0x0E, 0x9D, "MEMAC Window A:    $9D | $0000-$3FFF -> $1C000 - CPU and Antic"},
        {0x05, 0x80, "MEMAC Window A:    $80 | $0000-$1FFF -> $00000 - Antic only"},
    };
    for (const Case& c : cases) {
        Board b;
        b.vbxe.WriteControl(0x5E, c.control);
        b.vbxe.WriteControl(0x5F, c.bank);
        console.Take();
        b.vbxe.DumpStatus();
        const std::string text = console.Take();
        // Only the window's own line is compared. The newline in the search makes the access words
        // match up to the end of the line, so extra text after them fails.
        EXPECT_NE(text.find(std::string(c.line) + "\n"), std::string::npos) << text;
    }
}

TEST(VBXEDump, BlitterStatusForms) {
    ConsoleCapture console;
    // The status is passed in as a plain value, so each form is checked without timing a real
    // blit. Its fields in order are the state, the rows left, the cycle delta and the cycles until
    // the stop.
    struct Case {
        QVVBXEEmulator::BlitterStatus status;
        const char* text;
    };
    // A state prints just the fields that apply to it: state 1 ignores its delta of 40, state 2
    // shows rows and delta, state 3 shows rows and the stop time. With no cycles left, state 3
    // reads the same as state 0.
    const Case cases[] = {
        {{0, 0, 0, 0}, "Blitter status:    disabled\n"},
        {{1, 0, 40, 0}, "Blitter status:    reloading\n"},
        {{2, 17, -12, 0}, "Blitter status:    active (17 rows left) (-12 cycle delta)\n"},
        {{3, 0, 0, 35}, "Blitter status:    active (0 rows left) (stopping in 35 cycles)\n"},
        {{3, 0, 0, 0}, "Blitter status:    disabled\n"},  // the stop time has passed
    };
    for (const Case& c : cases) {
        QVVBXEEmulator::DumpBlitterStatus(c.status);
        EXPECT_EQ(console.Take(), c.text);
    }
}

TEST(VBXEDump, XDL) {
    ConsoleCapture console;
    {
        // One line has run and the first entry is current, yet the dump lists the entries from the
        // base address through to the end entry.
        BoardA a(1);
        a.b.vbxe.DumpXDL();
    }
    // Counts and sizes are stored less one: repeat $01 is 2 lines, and cell bytes $07 and $0F are
    // 8x16. Attribute $91 splits into width 1 (normal), overlay palette 1 in bits 4-5 and
    // playfield palette 2 in bits 6-7. The font byte counts 2K units, so $10 is $08000.
    EXPECT_EQ(console.Take(),
              "01000: 62 08      ; mode sr\n"
              "  01              ; repeat      2\n"
              "  00 20 00 40 01  ; load_ovl    $02000, $140\n"
              "  91 FF           ; ovatt ovwidth=normal, ovpal=1, pfpal=2, pri=$FF\n"
              "0100A: 29 07      ; mode text\n"
              "                  ; map_on\n"
              "  07              ; repeat      8\n"
              "  10              ; load_chbase $08000\n"
              "  00 40 01 80 02  ; load_map    $14000, $280\n"
              "  03 02 07 0F     ; map_attr    3, 2, 8x16\n"
              "01017: 04 80      ; mode off\n"
              "; end\n");

    // Wrapping at the top of local memory, and stopped once 240 lines are covered.
    BoardB b;
    b.b.vbxe.DumpXDL();
    // Repeat $77 is 120 lines, so two entries reach 240 and no third is printed. Scroll bytes $0B
    // and $0D show their low three bits, 3 and 5. Width 3 prints as wide, and $28 $00 has no mode
    // bit, so the mode stays the same.
    EXPECT_EQ(console.Take(),
              "7FFFE: B2 18      ; mode hr\n"
              "                  ; map_off\n"
              "  77              ; repeat      120\n"
              "  0B 0D           ; ovscroll 3, 5\n"
              "  03 44           ; ovatt ovwidth=wide, ovpal=0, pfpal=0, pri=$44\n"
              "00005: 28 00      ; mode same\n"
              "                  ; map_on\n"
              "  77              ; repeat      120\n"
              "Aborting dump - XDL too long (exceeded 240 scanlines).\n");
}

TEST(VBXEDump, XDLHistory) {
    const std::string head =
        "                     Overlay                Text       Attribute map\n"
        "VPos     XDL    PF   Addr      Wid Md Pl Pr Char  Sc   Addr      Field Scroll\n" +
        std::string(76, '-') + "\n";
    {
        BoardA a(0);
        LineSink sink;
        a.b.vbxe.DumpXDLHistory(sink);
        EXPECT_EQ(sink.mText,
                  head +
                      "  8      01000  P2   02000+140 Nor SR P1 FF -     -    -     -    -     -\n"
                      "  9      -      P2   02140+140 Nor SR P1 FF -     -    -     -    -     -\n"
                      " 10-17   0100A  P2   02280+140 Nor Tx P1 FF 08000 00   14000+280  8x16  2,3 \n");
    }
    // A disabled list leaves only the header.
    BoardB b;
    // BoardB starts no frame itself, so one is begun by hand, with the line count set to 8, the
    // first line the history shows.
    b.b.vbxe.BeginFrame(0, false);
    b.b.line = 8;
    for (uint32 i = 0; i < QVVBXEEmulator::kHistoryLines; ++i)
        b.b.Line();
    LineSink sink;
    b.b.vbxe.DumpXDLHistory(sink);
    EXPECT_EQ(sink.mText, head);
}

TEST(VBXEDump, BlitLists) {
    ConsoleCapture console;
    BoardA a(1);
    QVVBXEEmulator& vbxe = a.b.vbxe;
    // The row step of 64 equals the width and the x step is 1, so the block is packed and prints
    // as a range: 64 x 8 bytes from $10000 end at $101FF.
    const std::string copy =
        "$61234:       Copy   64x8    [$10000-$101FF]              ->  [$20000-$201FF]\n";
    // With a zero AND mask the source does not matter, so just the XOR value $55 is shown. A block
    // is 21 bytes long, which puts this one at $61234 + $15 = $61249.
    const std::string fill =
        "$61249:       Copy    4x2                    $55          ->  [$30000-$30007]\n";
    // Steps are signed: the 13-bit row step $1EC0 less $2000 is -320, and the x step $FF is -1.
    // Zoom byte $21 holds each factor less one, 2 across and 3 down.
    const std::string overlay =
        "$6125E:    Overlay  320x200  [$7FFF0,  -1, -320] &$0F^$80 pattern: 3 zoom:2x3 ->  [$40000,  +2, +640] "
        "[coll $E0]\n";
    // An address of -1 takes the start from the list address registers. Bit 3 of a block's control
    // byte says that another follows; the third block lacks it, so the dump ends there.
    vbxe.DumpBlitList(-1, true);
    EXPECT_EQ(console.Take(), copy + fill + overlay);

    vbxe.DumpBlitList(0x6125E, false);
    // The same block in detail. Pattern byte $83 shows here as a repeat length of 4, where the
    // compact form prints the stored 3.
    EXPECT_EQ(console.Take(),
              "$6125E:\n"
              "  Source: $7FFF0 Xinc=-1 Yinc=-320\n"
              "  Dest:   $40000 Xinc=+2 Yinc=+640\n"
              "  Size:   320 x 200\n"
              "  Masks:  AND=$0F, XOR=$80, COLL=$E0\n"
              "  Zoom:   2 x 3\n"
              "  Patt:   repeat every 4\n"
              "  Mode:   1 (Overlay)\n");

    // The log's forms, without a machine to tag them.
    EXPECT_TRUE(vbxe.DumpBlitListEntry(0x61249, true, true));
    EXPECT_EQ(console.Take(), "VBXE: Starting new blit at " + fill);
    // The result tells whether another block follows, so a caller can walk the list by it: control
    // $01 has no bit 3 and gives false, the $08 of the other two gives true. The last argument
    // adds the heading.
    EXPECT_FALSE(vbxe.DumpBlitListEntry(0x6125E, true, false));
    EXPECT_EQ(console.Take(), overlay);
    EXPECT_TRUE(vbxe.DumpBlitListEntry(0x61234, false, true));
    EXPECT_EQ(console.Take(),
              "VBXE: Starting new blit at $61234:\n"
              "  Source: $10000 Xinc=+1 Yinc=+64\n"
              "  Dest:   $20000 Xinc=+1 Yinc=+64\n"
              "  Size:   64 x 8\n"
              "  Masks:  AND=$FF, XOR=$00, COLL=$00\n"
              "  Zoom:   1 x 1\n"
              "  Patt:   disabled\n"
              "  Mode:   0 (Copy)\n");
}

// Single blits, contiguous runs going down, and the steps that break a packed block.
TEST(VBXEDump, CompactBlitColumns) {
    ConsoleCapture console;
    struct Case {
        // The 21 bytes are the source's address, row step and x step, the same for the
        // destination, width and height less one, the AND, XOR and collision masks, zoom, pattern
        // and control; values of several bytes are low byte first.
        std::vector<uint8> bcb;
        const char* line;
    };
    // The low three control bits choose the name. A 1x1 block shows a lone address, but with a 1x2
    // zoom the destination shows its steps. An x step of 2 with a row step of 4 runs on evenly
    // from row to row, yet is not packed, since it skips every other byte.
    const Case cases[] = {
        {{0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00,
          0x00, 0x00, 0x04},
         "$00100:        And    1x1    [$00010]                     ->  [$00020]\n"},
        {{0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00,
          0x10, 0x00, 0x06},
         "$00100: HR Overlay    1x1    [$00010]                     zoom:1x2 ->  [$00020,  +0,   +0]\n"},
        {{0x00, 0x10, 0x00, 0xFE, 0x1F, 0xFF, 0x00, 0x20, 0x00, 0xFE, 0x1F, 0xFF, 0x01, 0x00, 0x02, 0xFF, 0x07, 0x00,
          0x00, 0x00, 0x03},
         "$00100:         Or    2x3    [$01000-$00FF9]         ^$07 ->  [$02000-$01FF9]\n"},
        {{0x00, 0x10, 0x00, 0x02, 0x00, 0x01, 0x00, 0x20, 0x00, 0x02, 0x00, 0x01, 0x01, 0x00, 0x02, 0xF0, 0x00, 0x00,
          0x00, 0x00, 0x02},
         "$00100:        Add    2x3    [$01000-$01005]     &$F0     ->  [$02000-$02005]\n"},
        {{0x00, 0x10, 0x00, 0x04, 0x00, 0x02, 0x00, 0x20, 0x00, 0x04, 0x00, 0x02, 0x01, 0x00, 0x02, 0xFF, 0x00, 0x00,
          0x00, 0x00, 0x05},
         "$00100:        Xor    2x3    [$01000,  +2,   +4]          ->  [$02000,  +2,   +4]\n"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,
          0x00, 0xBF, 0x07},
         // A zero AND mask skips the mask and pattern columns.
         "$00100:   Reserved    4x2                    $00          ->  [$02000,  +1,   +8]\n"},
    };
    for (const Case& c : cases) {
        Board b;
        b.Poke(0x100, c.bcb);
        // Bit 3 is clear in the control byte of each case, so one line is the whole output.
        b.vbxe.DumpBlitList(0x100, true);
        EXPECT_EQ(console.Take(), c.line);
    }
}

TEST(VBXEDump, BlitListLimit) {
    ConsoleCapture console;
    Board b;
    // With $08 everywhere, each control byte reads as a copy with another block following, so only
    // the dump's own limit can end it.
    std::fill(b.local.begin(), b.local.end(), 0x08);
    b.vbxe.DumpBlitList(0, true);
    const std::string text = console.Take();
    // Fields keep just their valid bits: address $080808 cut to 19 bits is $00808, and width $0808
    // cut to 9 bits is 8, so 9 wide. The row step keeps $0808, which is 2056.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "$00000:       Copy    9x9    [$00808,  +8,+2056] &$08^$08 ->  [$00808,  +8,+2056] [coll $08]\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 257);
    EXPECT_NE(text.find("$014EB:       Copy"), std::string::npos);  // the 256th, at 255 x 21
    // A 257th block would start at 256 x 21 = $1500.
    EXPECT_EQ(text.find("$01500:"), std::string::npos);
    const std::string tail = "Blit list exceeds 256 entries -- ending dump.\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    b.vbxe.DumpBlitList(0, false);
    const std::string detailed = console.Take();
    // A detailed block takes eight lines, its address and seven fields, and the closing message
    // adds one.
    EXPECT_EQ(std::count(detailed.begin(), detailed.end(), '\n'), 256 * 8 + 1);
}

}  // namespace vbxedump_test
