#include <debugger/commands/cmddisplay.h>

#include <chips/video/antic.h>
#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/debuggercore.h>
#include <machine/simulator.h>

namespace cmddisplay {

// ANTIC's display list counter counts within a 1 KB block.
uint16 Next(uint16 address) { return (uint16)((address & 0xFC00) | ((address + 1) & 0x3FF)); }

// Collected repeats and printed lines share one limit.
constexpr uint32 kMaxCount = 500;

}  // namespace cmddisplay

void QVConsoleCmdDumpDisplayList(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch noCollapse("n");
    QVDebuggerCmdExprAddr start(false);
    parser >> noCollapse >> start >> 0;

    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    if (!sim)
        return;
    const bool collapse = !noCollapse.mbPresent;
    const auto read = [sim](uint16 a) { return sim->DebugAnticReadByte(a); };

    uint16 addr = start.mbValid ? (uint16)start.mValue : sim->GetAntic().GetDLIST();
    uint32 count = 0;
    for (;;) {
        uint16 p = addr;
        const uint8 insn = read(p);
        const uint8 mode = insn & 15;
        uint32 repeats = 1;
        uint16 target = 0;
        p = cmddisplay::Next(p);
        if (mode == 1 || (mode >= 2 && (insn & 0x40))) {
            const uint8 lo = read(p);
            p = cmddisplay::Next(p);
            const uint8 hi = read(p);
            p = cmddisplay::Next(p);
            target = (uint16)(lo + 256 * hi);
            if (collapse && mode != 1) {
                while (count < cmddisplay::kMaxCount) {
                    const uint16 p1 = cmddisplay::Next(p), p2 = cmddisplay::Next(p1);
                    if (read(p) != insn || read(p1) != lo || read(p2) != hi)
                        break;
                    ++repeats;
                    ++count;
                    p = cmddisplay::Next(p2);
                }
            }
        } else if (collapse) {
            while (count < cmddisplay::kMaxCount && read(p) == insn) {
                ++repeats;
                ++count;
                p = cmddisplay::Next(p);
            }
        }

        KQStringA line;
        line.append_sprintf("  %04X: ", addr);
        if (collapse) {
            if (repeats >= 2)
                line.append_sprintf("x%-3u ", repeats);
            else
                line += "     ";
        }
        const char* dli = (insn & 0x80) ? ".i" : "";
        bool end = false;
        if (mode == 0) {
            line.append_sprintf("blank%s %d", dli, ((insn >> 4) & 7) + 1);
            addr = p;
        } else if (mode == 1) {
            if (insn & 0x40) {
                line.append_sprintf("waitvbl%s %04X", dli, target);
                end = true;
            } else {
                line.append_sprintf("jump%s%s %04X", dli, (insn & 0x20) ? ".v" : "", target);
                addr = target;
            }
        } else {
            line.append_sprintf("mode%s%s%s %X", dli, (insn & 0x20) ? ".v" : "", (insn & 0x10) ? ".h" : "", mode);
            if (insn & 0x40)
                line.append_sprintf(" @ %04X", target);
            addr = p;
        }
        line += '\n';
        QVConsoleWrite(line.c_str());
        if (end)
            break;
        if (count >= cmddisplay::kMaxCount - 1) {
            QVConsoleWrite("(display list too long)\n");
            break;
        }
        ++count;
    }
}

void QVConsoleCmdDumpDLHistory(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    if (!sim)
        return;
    QVConsoleWrite("Ycoord DLIP PFAD H V DMACTL MODE\n--------------------------------\n");
    const QVAnticEmulator::DLHistoryEntry* history = sim->GetAntic().GetDLHistory();
    uint8 last = 0;
    for (int y = 0; y < 262; ++y) {
        const QVAnticEmulator::DLHistoryEntry& e = history[y];
        if (e.mFlags & 0x80) {
            QVConsolePrintfImpl("  %3d: %04X %04X %X %X   %02X   %02X\n", y, e.mDLAddress, e.mPFAddress, e.mScroll & 15,
                                e.mScroll >> 4, e.mDMACTL, e.mControl);
            last = e.mControl;
        } else if ((last & 0x4F) == 1 && (e.mDMACTL & 0x20)) {
            QVConsolePrintfImpl("  %3d: %04X ---- - -   %02X   %02X\n", y, e.mDLAddress, e.mDMACTL, last);
        }
    }
}
