// The console's VBXE commands (".vbxe", ".vbxe_bl", ".vbxe_xdl", ".vbxe_xdlhistory",
// ".vbxe_traceblits", ".vbxe_pal") over the board the machine has attached: its code installs
// what the commands ask of it with QVDebuggerSetVBXEBoard while the board exists. Without one
// the commands say "VBXE is not enabled.".
#pragma once

#include <base/types.h>
#include <debugger/debugger.h>

class QVConsoleOutput;

class IQVDebuggerVBXEBoard {
public:
    // The registers and the current extended display list, printed on the console.
    virtual void DumpStatus() = 0;
    virtual void DumpXDL() = 0;
    // The extended display lists of the last frame, line by line.
    virtual void DumpXDLHistory(QVConsoleOutput& out) = 0;
    // The blit list from a local address (19 bits), or from the board's own with -1.
    virtual void DumpBlitList(sint32 start, bool compact) = 0;
    // The local address a CPU address reaches through the active MEMAC window; negative when
    // no window enabled for the CPU covers it.
    virtual sint32 TryMapCPUAddressToLocal(uint16 address) const = 0;
    // The four palettes (1,024 entries, colour in the low 24 bits as red, green, blue) and the
    // selection PSEL:CSEL ($000-$3FF).
    virtual uint32 GetRawPaletteAndSEL(uint32 palette[1024]) const = 0;
    virtual bool IsBlitLoggingEnabled() const = 0;
    virtual void SetBlitLoggingEnabled(bool enabled, bool compact) = 0;

protected:
    ~IQVDebuggerVBXEBoard() = default;
};

// Null when the board goes.
void QVDebuggerSetVBXEBoard(IQVDebuggerVBXEBoard* board);

void QVConsoleCmdDumpVBXEState(QVDebuggerCmdParser& parser);
void QVConsoleCmdDumpVBXEBL(QVDebuggerCmdParser& parser);
void QVConsoleCmdDumpVBXEXDL(QVDebuggerCmdParser& parser);
void QVConsoleCmdDumpVBXEXDLHistory(QVDebuggerCmdParser& parser);
void QVConsoleCmdVBXETraceBlits(QVDebuggerCmdParser& parser);
void QVConsoleCmdVBXEPal(QVDebuggerCmdParser& parser);
