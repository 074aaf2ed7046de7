// .iocb: the operating system's CIO control blocks, decoded; .map: the memory manager's layers.
#include <debugger/commands/cmdcio.h>

#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/commands/cmdexpr.h>
#include <debugger/debuggercore.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>

#include <base/exception.h>

#include <cstdio>

namespace cmdcio {

constexpr uint16 kZeroPageIOCB = 0x0020;
constexpr uint16 kIOCBs = 0x0340;
constexpr uint16 kDeviceTable = 0x031A;

// One block's line: label, device name padded to 13 columns, then the fields.
void PrintBlock(const QVSimulator& sim, const char* label, uint16 base) {
    uint8 b[16];
    for (uint32 i = 0; i < 16; ++i)
        b[i] = sim.DebugReadByte((uint16)(base + i));

    KQStringA line(label);
    // Byte 0 selects the form of the name: $7F is a provisional open, $FF leaves the name blank,
    // and other values are an offset into the handler table.
    const uint8 handler = b[0];
    const uint8 unit = b[1];
    if (handler == 0x7F) {
        // Provisionally open: the handler is still to be loaded from the SIO device in AUX4.
        line.append_sprintf("$%02X~%c", b[13], (char)b[12]);
        // The unit number is shown from 2 up, so unit 1 appears as the bare device letter.
        if (unit >= 2)
            line.append_sprintf("%u", unit);
        line += ':';
    } else if (handler != 0xFF) {
        // The handler value is a byte offset, not an entry number: with three-byte entries, 3
        // means the second entry, whose letter is at $031D. An unprintable letter leaves the name
        // blank.
        const uint8 letter = sim.DebugReadByte((uint16)(kDeviceTable + handler));
        if (letter >= 0x20 && letter < 0x7F) {
            if (unit >= 2)
                line.append_sprintf("%c%d:", (char)letter, unit);
            else
                line.append_sprintf("%c:", (char)letter);
        }
    }
    while (line.size() < 13)
        line += ' ';
    // The three addresses and lengths are stored low byte first, so each pair is passed in reverse
    // to read as a word.
    line.append_sprintf("%02X %02X %02X%02X %02X%02X %02X%02X %02X %02X %02X %02X %02X %02X\n", b[2], b[3], b[5],
                        b[4], b[7], b[6], b[9], b[8], b[10], b[11], b[12], b[13], b[14], b[15]);
    QVConsoleWrite(line.c_str());
}

}  // namespace cmdcio

void QVConsoleCmdIOCB(QVDebuggerCmdParser& parser) {
    parser >> 0;
    const QVSimulator& sim = QVDebuggerCmdSimulator();
    QVConsoleWrite("CIO IOCBs:\n");
    QVConsoleWrite(" #  Dev      Cd St Bufr PutR BfLn X1 X2 X3 X4 X5 X6\n");
    cmdcio::PrintBlock(sim, "ZP  ", cmdcio::kZeroPageIOCB);
    // The eight blocks lie 16 bytes apart, from $0340 for number 0 to $03B0 for number 7.
    for (int n = 0; n < 8; ++n) {
        char label[16];
        snprintf(label, sizeof label, "%2d  ", n);
        cmdcio::PrintBlock(sim, label, (uint16)(cmdcio::kIOCBs + 16 * n));
    }
}

void QVConsoleCmdMap(QVDebuggerCmdParser& parser) {
    parser >> 0;
    // Without a memory manager the command prints nothing.
    if (const QVMemoryManager* mm = QVDebuggerCmdSimulator().GetMemoryManager())
        mm->DumpStatus();
}
