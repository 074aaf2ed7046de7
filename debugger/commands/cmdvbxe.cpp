// The console's VBXE commands.
#include <debugger/commands/cmdvbxe.h>

#include <base/exception.h>
#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/expression.h>
#include <debugger/commands/cmdtext.h>

#include <algorithm>
#include <climits>
#include <strings.h>

namespace cmdvbxe {

// Borrowed, never freed here. The commands read it afresh on each call, so whoever installs a
// board must set it back to null before that board is destroyed.
IQVDebuggerVBXEBoard* gpBoard = nullptr;

// The board, or null after printing that there is none.
IQVDebuggerVBXEBoard* Board() {
    if (!gpBoard)
        QVConsoleWrite("VBXE is not enabled.\n");
    return gpBoard;
}

}  // namespace cmdvbxe

using namespace cmdvbxe;

void QVDebuggerSetVBXEBoard(IQVDebuggerVBXEBoard* board) { gpBoard = board; }

void QVConsoleCmdDumpVBXEState(QVDebuggerCmdParser& parser) {
    parser >> 0;
    if (IQVDebuggerVBXEBoard* board = Board())
        board->DumpStatus();
}

void QVConsoleCmdDumpVBXEXDL(QVDebuggerCmdParser& parser) {
    parser >> 0;
    if (IQVDebuggerVBXEBoard* board = Board())
        board->DumpXDL();
}

void QVConsoleCmdDumpVBXEXDLHistory(QVDebuggerCmdParser& parser) {
    parser >> 0;
    if (IQVDebuggerVBXEBoard* board = Board()) {
        QVDebuggerConsoleOutput out;
        board->DumpXDLHistory(out);
    }
}

void QVConsoleCmdDumpVBXEBL(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch compact("c");
    QVDebuggerCmdAddress address(true, false);
    parser >> compact >> address >> 0;
    // Throws where the other commands print through Board(), so the failure reaches the caller as
    // an error.
    if (!gpBoard)
        throw KQException("VBXE is not enabled.");
    // Without an address this stays -1, which asks the board for its own list.
    sint32 start = -1;
    if (address.mbValid) {
        const uint32 a = address.mAddress;
        // Below $10000 the value is a CPU address and goes through the MEMAC window. With 2 in the
        // top four bits it is a local address cut to 19 bits, so $20081234 becomes $01234. Other
        // values leave start at -1.
        if (a < 0x10000)
            start = gpBoard->TryMapCPUAddressToLocal((uint16)a);
        else if ((a >> 28) == 2)
            start = (sint32)(a & 0x7FFFF);
        // Inside this block a negative start means the address could not be resolved. It must not
        // reach DumpBlitList, where -1 would quietly choose the board's own list.
        if (start < 0)
            throw KQException("Address does not correspond to a MEMAC window or a VBXE local address (v:offset).");
    }
    gpBoard->DumpBlitList(start, compact.mbPresent);
}

void QVConsoleCmdVBXETraceBlits(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdName mode(false);
    parser >> mode >> 0;
    IQVDebuggerVBXEBoard* board = Board();
    if (!board)
        return;
    // Without a word nothing is changed and the state is just printed. After a change the line
    // below reads the state back from the board.
    if (mode.mbValid) {
        const char* word = mode.mName.c_str();
        if (!strcasecmp(word, "on"))
            board->SetBlitLoggingEnabled(true, false);
        else if (!strcasecmp(word, "compact"))
            board->SetBlitLoggingEnabled(true, true);
        else if (!strcasecmp(word, "off"))
            board->SetBlitLoggingEnabled(false, false);
        else {
            QVConsoleWrite("Syntax: .vbxe_traceblits on|off\n");
            return;
        }
    }
    QVConsolePrintfImpl("VBXE blit tracing is currently %s.\n", board->IsBlitLoggingEnabled() ? "on" : "off");
}

void QVConsoleCmdVBXEPal(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprNum offset(false, true, INT_MIN, INT_MAX);
    QVDebuggerCmdLength length(0, false);
    // the length first, so that a lone L<n> is not taken for the offset
    parser >> length >> offset >> 0;
    IQVDebuggerVBXEBoard* board = Board();
    if (!board)
        return;
    uint32 palette[1024] = {};
    // The mask keeps the selection a valid index into the 1,024 entries, since it may become start
    // below.
    const uint32 sel = board->GetRawPaletteAndSEL(palette) & 0x3FF;
    QVConsolePrintfImpl("PSEL:CSEL = $%03X\n\n", sel);

    // With no arguments the whole selected palette is shown: a selection of $123 gives start $100
    // and 256 entries.
    uint32 start = sel & 0x300, count = 256;
    if (offset.mbValid) {
        // A negative offset turns into a huge unsigned number, which the range test below rejects.
        start = (uint32)offset.mValue;
        count = length.mbValid ? (uint32)length.mLength : 1;
    } else if (length.mbValid) {
        // A lone length counts from the selected colour itself, not from the beginning of its
        // palette.
        start = sel;
        count = (uint32)length.mLength;
    }
    // A zero count has to leave here: with start 0, start + count - 1 would wrap and the loop
    // would run over all rows.
    if (start > 0x3FF || !count)
        return;
    // Keeps the dump inside the array: start $3F8 with a length of 32 is cut to 8 entries.
    count = std::min(count, 0x400 - start);
    KQStringA line;
    // Rows begin at multiples of 16. Start $00A with 8 entries ends at $011, so rows $000 and $010
    // are printed, the first with ten blank cells. A blank is seven characters wide, like a
    // printed entry.
    for (uint32 row = start & 0x3F0; row <= ((start + count - 1) & 0x3F0); row += 16) {
        line.sprintf("$%03X:", row);
        for (uint32 i = row; i < row + 16; ++i) {
            if (i >= start && i < start + count)
                line.append_sprintf(" %06X", palette[i] & 0xFFFFFF);
            else
                line += "       ";
        }
        line += '\n';
        QVConsoleWrite(line.c_str());
    }
}
