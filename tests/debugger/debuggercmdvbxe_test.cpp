// The console's VBXE commands over a fake board installed the way a board's code installs
// itself: the palette rows, the blit-list address kinds, the blit-logging switch, and the text
// every command gives without a board; and each command once over a real board device.
#include "debuggercmdtest.h"

#include <core/consoleoutput.h>
#include <debugger/commands/cmdvbxe.h>
#include <core/propertyset.h>
#include <devices/pbi/vbxedevice.h>

#include <cpu/cpuconsole.h>

#include <string>
#include <vector>

namespace debuggercmdvbxe_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

// Records what is asked of it; the palette entry i is $AB0000 + i with junk in the top byte.
class FakeBoard final : public IQVDebuggerVBXEBoard {
public:
    void DumpStatus() override { QVConsoleWrite("status\n"); }
    void DumpXDL() override { QVConsoleWrite("xdl\n"); }
    void DumpXDLHistory(QVConsoleOutput& out) override {
        out.WriteLine("history 1");
        out.WriteLine("history 2");
    }
    // The arguments come back as text, so a transcript shows what the command parsed: -1 is what
    // it passes when no address was typed.
    void DumpBlitList(sint32 start, bool compact) override {
        QVConsolePrintfImpl("blits %d %s\n", start, compact ? "compact" : "detailed");
    }
    // $4010 gives $3000 + $4010 - $4000 = $3010, the 12304 that the blit-list transcript expects;
    // $5000 lies just past the window and gives -1.
    sint32 TryMapCPUAddressToLocal(uint16 address) const override {
        // one window: $4000-$4FFF onto bank 3
        return address >= 0x4000 && address < 0x5000 ? (sint32)(0x3000 + address - 0x4000) : -1;
    }
    uint32 GetRawPaletteAndSEL(uint32 palette[1024]) const override {
        // Entry $204 is $FFAB0204; the command must drop the $FF to print AB0204.
        for (uint32 i = 0; i < 1024; ++i)
            palette[i] = 0xFF000000 | (0xAB0000 + i);
        return mSel;
    }
    bool IsBlitLoggingEnabled() const override { return mbLogging; }
    void SetBlitLoggingEnabled(bool enabled, bool compact) override {
        mbLogging = enabled;
        mbCompact = compact;
    }

    uint32 mSel = 0x204;
    bool mbLogging = false;
    bool mbCompact = false;
};

class DebuggerCmdVBXE : public CommandMachine {
protected:
    void SetUp() override {
        CommandMachine::SetUp();
        Dbg().Break();
        TakeOut();
    }
    void TearDown() override {
        // The base class knows nothing of the board. mBoard is a member of the fixture and goes
        // away with it, so the debugger has to let go of the pointer first.
        QVDebuggerSetVBXEBoard(nullptr);
        CommandMachine::TearDown();
    }
    FakeBoard mBoard;
};

// A row of 16 entries from row, those in [first, last] filled.
std::string Row(uint32 row, uint32 first, uint32 last) {
    char buf[16];
    snprintf(buf, sizeof buf, "$%03X:", row);
    std::string s = buf;
    // A missing entry takes seven blanks, the width of a space and six digits, so filled entries
    // keep their columns: Row(0x3F0, 0x3FE, 0x3FF) has 14 blank cells and then AB03FE and AB03FF.
    for (uint32 i = row; i < row + 16; ++i) {
        if (i >= first && i <= last) {
            snprintf(buf, sizeof buf, " %06X", 0xAB0000 + i);
            s += buf;
        } else
            s += "       ";
    }
    return s + "\n";
}

TEST_F(DebuggerCmdVBXE, WithoutABoard) {
    // The last line shows the order of checks for .vbxe: a surplus argument is reported even
    // though there is no board.
    RunTranscript({
        {".vbxe", "VBXE is not enabled.\n"},
        {".vbxe_xdl", "VBXE is not enabled.\n"},
        {".vbxe_xdlhistory", "VBXE is not enabled.\n"},
        {".vbxe_traceblits on", "VBXE is not enabled.\n"},
        {".vbxe_pal", "VBXE is not enabled.\n"},
        {".vbxe_bl", "VBXE is not enabled.\n"},
        {".vbxe x", "Extraneous argument: x\n"},
    });
}

TEST_F(DebuggerCmdVBXE, Palette) {
    QVDebuggerSetVBXEBoard(&mBoard);
    const std::string head = "PSEL:CSEL = $204\n\n";
    std::string bank;
    for (uint32 row = 0x200; row < 0x300; row += 16)
        bank += Row(row, 0x200, 0x2FF);
    // Numbers are hexadecimal and a length is cut at entry $3FF. Without an address, "L4" starts
    // at mSel, and no arguments at all print the 256-entry bank that holds mSel: $204 gives $200
    // to $2FF. "1F8 L10" covers $1F8 to $207 and so prints two partly blank rows; $400 and -1 lie
    // outside the palette and leave just the heading.
    RunTranscript({
        {".vbxe_pal", head + bank},
        {".vbxe_pal 304", head + Row(0x300, 0x304, 0x304)},
        {".vbxe_pal 3FE L10", head + Row(0x3F0, 0x3FE, 0x3FF)},
        {".vbxe_pal L4", head + Row(0x200, 0x204, 0x207)},
        {".vbxe_pal 400", head},
        {".vbxe_pal 1F8 L10", head + Row(0x1F0, 0x1F8, 0x1FF) + Row(0x200, 0x200, 0x207)},
        {".vbxe_pal -1", head},
        {".vbxe_pal 1 2", "Extraneous argument: 2\n"},
    });
    mBoard.mSel = 0x3FF;
    EXPECT_EQ(RunLine(".vbxe_pal L4"), "PSEL:CSEL = $3FF\n\n" + Row(0x3F0, 0x3FF, 0x3FF));
}

TEST_F(DebuggerCmdVBXE, BlitListsAndTracing) {
    QVDebuggerSetVBXEBoard(&mBoard);
    // A plain address goes through the board's window mapping, while v: gives a local offset
    // directly, $71234 = 463412. An address outside the window and one in another space, r:, get
    // the same error.
    RunTranscript({
        {".vbxe", "status\n"},
        {".vbxe_xdl", "xdl\n"},
        {".vbxe_xdlhistory", "history 1\nhistory 2\n"},
        {".vbxe_bl", "blits -1 detailed\n"},
        {".vbxe_bl 4010 -c", "blits 12304 compact\n"},
        {".vbxe_bl v:71234", "blits 463412 detailed\n"},
        {".vbxe_bl 5000", "Address does not correspond to a MEMAC window or a VBXE local address (v:offset).\n"},
        {".vbxe_bl r:0", "Address does not correspond to a MEMAC window or a VBXE local address (v:offset).\n"},
        {".vbxe_traceblits", "VBXE blit tracing is currently off.\n"},
        {".vbxe_traceblits COMPACT", "VBXE blit tracing is currently on.\n"},
    });
    EXPECT_TRUE(mBoard.mbCompact);
    RunTranscript({
        {".vbxe_traceblits On", "VBXE blit tracing is currently on.\n"},
        {".vbxe_traceblits maybe", "Syntax: .vbxe_traceblits on|off\n"},
        {".vbxe_traceblits oFF", "VBXE blit tracing is currently off.\n"},
        {".vbxe_traceblits on x", "Extraneous argument: x\n"},
    });
    // The rejected "on x" must fail before it touches the switch, so logging is still off from
    // "oFF".
    EXPECT_FALSE(mBoard.mbLogging);
}

// A board device in the machine is the commands' board until it is removed.
TEST_F(DebuggerCmdVBXE, RealBoardDevice) {
    IQVDevice* raw = nullptr;
    ASSERT_TRUE(QVCreateDeviceVBXE(QVPropertySet(), &raw));
    kqrefptr<IQVDevice> device(raw);
    // The new device comes with a reference of its own; the smart pointer has taken another, and
    // dropping the first leaves it as this test's single hold on the object.
    raw->Release();
    QVDeviceManager& devices = *Sim().GetDeviceManager();
    devices.AddDevice(device.get(), false);
    QVVBXEEmulator& core = dynamic_cast<QVVBXEDevice&>(*device).GetCore();
    uint8* local = core.GetMemory();
    ASSERT_NE(local, nullptr);
    local[0] = 0x04;  // the display list: one entry that ends it
    local[1] = 0x80;
    // The dump below decodes this as destination $30000 with 4 bytes per row, width 3 + 1 = 4 and
    // height 1 + 1 = 2, so $30000 to $30007 are filled with $55. The initializer has 17 values;
    // the last four bytes are zero, and the list stops after this entry.
    const uint8 fill[21] = {0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x03, 0x04, 0x00, 0x01, 0x03, 0x00, 0x01, 0x00, 0x55};
    std::copy(fill, fill + 21, local + 0x100);
    // With the window mapped to local $00000, the address 4100 given to .vbxe_bl below means local
    // $00100, where the blit was just placed.
    core.WriteControl(0x5E, 0x48);  // window A at $4000 for the CPU
    core.WriteControl(0x5F, 0x80);

    RunTranscript({
        {".vbxe",
         "XDL enabled:       No\n"
         "XDL active:        No\n"
         "XDL base address:  $00000\n"
         "XDL fetch address: $00000\n"
         "Overlay width:     Normal\n"
         "Overlay mode:      Disabled\n"
         "Overlay address:   $00000\n"
         "Overlay step:      $000\n"
         "Overlay priority:  $00 | 00 00 00 00\n"
         "MEMAC Window A:    $80 | $4000-$4FFF -> $00000 - CPU only\n"
         "MEMAC Window B:    $00 | $00000 - Disabled\n"
         "Blitter IRQ:       disabled, negated\n"
         "Blitter status:    disabled\n"
         "Blitter list addr: $00000\n"
         "Blitter list cur.: $00000\n"},
        {".vbxe_xdl", "00000: 04 80      ; mode off\n; end\n"},
        {".vbxe_xdlhistory",
         "                     Overlay                Text       Attribute map\n"
         "VPos     XDL    PF   Addr      Wid Md Pl Pr Char  Sc   Addr      Field Scroll\n" +
             std::string(76, '-') + "\n"},
        {".vbxe_bl 4100 -c", "$00100:       Copy    4x2                    $55          ->  [$30000-$30007]\n"},
        {".vbxe_pal 100 L1", "PSEL:CSEL = $000\n\n$100: 000000" + std::string(15 * 7, ' ') + "\n"},
        {".vbxe_traceblits compact", "VBXE blit tracing is currently on.\n"},
    });
    EXPECT_TRUE(core.IsBlitLoggingEnabled());

    // A debugger started after the board finds it; one shut down lets it go.
    QVShutdownDebugger();
    EXPECT_EQ(RunLine(".vbxe_xdl"), "VBXE is not enabled.\n");
    QVInitDebugger(Sim());
    EXPECT_EQ(RunLine(".vbxe_xdl"), "00000: 04 80      ; mode off\n; end\n");

    // The local smart pointer still holds the object, so the commands must lose the board because
    // it left the machine, not because it was destroyed.
    devices.RemoveDevice(device.get());
    EXPECT_EQ(RunLine(".vbxe"), "VBXE is not enabled.\n");
}

}  // namespace debuggercmdvbxe_test
