// Tracing of the operating system's central I/O and serial I/O calls: a PC breakpoint on CIOV
// ($E456) or SIOV ($E459) whose hits print the parameter block the program passed, and let it
// run on.
#include <base/string.h>
#include <core/siocommand.h>
#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <debugger/breakpointmanager.h>
#include <debugger/debuggercore.h>
#include <machine/machineconfig.h>
#include <machine/simulator.h>

namespace {

constexpr uint32 kCIOV = 0xE456;
constexpr uint32 kSIOV = 0xE459;

// The text at the address up to the first byte that is not printable, 127 bytes at most.
KQStringA ReadFileName(const QVSimulator& sim, uint16 address) {
    // The end-of-line character $9B that closes Atari file names is above 126 and so stops the
    // loop. Addresses wrap from $FFFF to 0.
    KQStringA name;
    for (uint32 i = 0; i < 127; ++i) {
        const uint8 c = sim.DebugReadByte((uint16)(address + i));
        if (c < 32 || c > 126)
            break;
        name += (char)c;
    }
    return name;
}

}  // namespace

// The index doubles as the on/off state: 0 means that no breakpoint is set, anything else is the
// one to clear.
void QVDebugger::SetTracingBreakpoint(uint32& index, uint32 address, bool enabled) {
    if (!mpBreakpointManager)
        return;
    if (enabled) {
        // Enabling twice keeps the first breakpoint; setting another would lose the index needed
        // to clear it.
        if (!index)
            index = mpBreakpointManager->SetAtPC(0, address);
    } else if (index) {
        mpBreakpointManager->Clear(index);
        index = 0;
    }
}

void QVDebugger::SetCIOTracingEnabled(bool enabled) { SetTracingBreakpoint(mCIOTraceBreakpoint, kCIOV, enabled); }

void QVDebugger::SetSIOTracingEnabled(bool enabled) { SetTracingBreakpoint(mSIOTraceBreakpoint, kSIOV, enabled); }

void QVDebugger::DumpCIOParameters() {
    if (!mpSim)
        return;
    const QVSimulator& sim = *mpSim;
    const QVCPUEmulator& cpu = mpSim->GetCPU();
    const uint8 x = cpu.GetX();
    // X holds the IOCB number times 16, which is also the offset of its block from $340: X=$20 is
    // IOCB 2 with its block at $360.
    const uint32 iocb = x >> 4;
    const uint8 handler = sim.DebugReadByte((uint16)(0x340 + x));
    const uint8 cmd = sim.DebugReadByte((uint16)(0x342 + x));
    const uint16 buffer = sim.DebugReadWord((uint16)(0x344 + x));
    const uint16 length = sim.DebugReadWord((uint16)(0x348 + x));
    const uint8 aux1 = sim.DebugReadByte((uint16)(0x34A + x));
    const uint8 aux2 = sim.DebugReadByte((uint16)(0x34B + x));

    KQStringA device;
    // An open has no handler assigned yet, so the device is left empty and the file name is
    // printed instead.
    if (cmd != 0x03) {
        // $FF in the handler byte marks an IOCB that is not open.
        if (handler == 0xFF) {
            device = "-";
        } else {
            // The handler byte is an offset into the table at $31A, where each entry begins with
            // the device letter. An unprintable letter is shown as a question mark.
            const uint8 letter = sim.DebugReadByte((uint16)(0x31A + handler));
            device += letter >= 33 && letter <= 126 ? (char)letter : '?';
            device += ':';
        }
    }
    // For the other commands the buffer holds data or nothing of use, so it is not read as a name.
    const KQStringA name = cmd == 0x03 || cmd >= 0x0D ? ReadFileName(sim, buffer) : KQStringA();
    const char* dev = device.c_str();
    // The character to write, for the commands that pass it in the accumulator.
    const uint8 a = cpu.GetA();

    KQStringA line;
    switch (cmd) {
        case 0x03:
            line.sprintf("CIO: IOCB=%u, CMD=$03 (open), AUX1=$%02X, AUX2=$%02X, filename=\"%s\"\n", iocb, aux1, aux2,
                         name.c_str());
            break;
        case 0x05:
            line.sprintf("CIO: IOCB=%u (%s), CMD=$05 (get record), buffer=$%04X, length=$%04X\n", iocb, dev, buffer,
                         length);
            break;
        case 0x07:
            line.sprintf("CIO: IOCB=%u (%s), CMD=$07 (get characters), buffer=$%04X, length=$%04X\n", iocb, dev,
                         buffer, length);
            break;
        case 0x09: line.sprintf("CIO: IOCB=%u (%s), CMD=$09 (put record)\n", iocb, dev); break;
        case 0x0A:
            line.sprintf("CIO: IOCB=%u (%s), CMD=$0A (put byte): char=$%02X (%c)\n", iocb, dev, a,
                         a >= 32 && a <= 126 ? (char)a : '.');
            break;
        case 0x0B:
            // A length of zero makes this command write the single character in A, and the buffer
            // does not matter.
            if (length)
                line.sprintf("CIO: IOCB=%u (%s), CMD=$0B (put characters), buffer=$%04X, length=$%04X\n", iocb, dev,
                             buffer, length);
            else
                line.sprintf("CIO: IOCB=%u (%s), CMD=$0B (put character): char=$%02X\n", iocb, dev, a);
            break;
        case 0x0C: line.sprintf("CIO: IOCB=%u (%s), CMD=$0C (close)\n", iocb, dev); break;
        case 0x0D:
            line.sprintf("CIO: IOCB=%u (%s), CMD=$0D (get status): filename=\"%s\"\n", iocb, dev, name.c_str());
            break;
        default:
            // From $0E up the commands belong to the device's handler, so the AUX bytes and the
            // name are shown; the rest, such as $04, are reported as unknown.
            if (cmd >= 0x0E)
                line.sprintf("CIO: IOCB=%u (%s), CMD=$%02X (special): AUX=%02X,%02X; filename=\"%s\"\n", iocb, dev, cmd,
                             aux1, aux2, name.c_str());
            else
                line.sprintf("CIO: IOCB=%u (%s), CMD=$%02X (unknown)\n", iocb, dev, cmd);
            break;
    }
    QVConsoleWrite(line.c_str());
}

void QVDebugger::DumpSIOParameters() {
    if (!mpSim)
        return;
    // The device control block, $300 to $30B, copied first so that the fields below are plain
    // offsets into it.
    uint8 dcb[12];
    for (uint32 i = 0; i < 12; ++i)
        dcb[i] = mpSim->DebugReadByte((uint16)(0x300 + i));

    const QVVideoStandard standard = mpSim->GetVideoStandard();
    const bool sixty = standard == kQVVideoStandard_NTSC || standard == kQVVideoStandard_PAL60;
    // Seconds per frame. The timeout counts in units of 64 frames, so a value of 7 is 448 frames:
    // 7.5 seconds at the 60 Hz rate and 9.0 at the other.
    const double frame = sixty ? 0.016688919 : 0.020072261;
    const uint8 aux[2] = {dcb[10], dcb[11]};
    // The decoder gets the device and unit joined into one bus address: device $31 with unit 2
    // gives $32.
    QVConsolePrintfImpl("SIO: Device $%02X[%u], command $%02X, buffer $%04X, length $%04X, aux $%04X timeout %4.1fs | %s\n",
                        dcb[0], dcb[1], dcb[2], dcb[4] + 256 * dcb[5], dcb[8] + 256 * dcb[9], dcb[10] + 256 * dcb[11],
                        dcb[6] * 64 * frame, QVDecodeSIOCommand((uint8)(dcb[0] + dcb[1] - 1), dcb[2], aux));
}
