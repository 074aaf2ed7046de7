// The virtual text screen under random OS variables (cursor and margins out of range, SAVMSC and
// the display list anywhere) and random open, get and put calls of both devices, resizes, typed
// lines and resets: no access outside the screen, and the working cursor always inside it.
#include <sio/cio/virtualscreen.h>
#include <tests/support/flatcpumemory.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The OS variables the handler reads, so that most pokes hit one.
const uint16 kVariables[] = {0x11,  0x52,  0x53,  0x54,  0x55,  0x56,  0x57,  0x58,  0x59,  0x7B,  0x230,
                             0x231, 0x293, 0x2A2, 0x2A3, 0x2B6, 0x2BE, 0x2F0, 0x2FC, 0x2FE, 0x2FF, 0x34B};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QVTestFlatCPUMemory mem;
    static QVTestStillClock clock;
    static QVCPUEmulator cpu;
    static bool init = false;
    if (!init) {
        cpu.Init(&mem, nullptr, &clock);
        init = true;
    }
    memset(mem.mRAM, 0, sizeof mem.mRAM);
    mem.mRAM[0x11] = 0x80;
    mem.mRAM[0x2FC] = 0xFF;
    QVVirtualScreenHandler screen(mem);
    screen.SetGetCharAddresses(0xF63E, 0xF6E2);
    size_t i = 0;
    auto next = [&]() -> uint8 { return i < size ? data[i++] : 0; };
    while (i < size) {
        const uint8 op = next();
        const uint8 a = next();
        const uint8 b = next();
        cpu.SetS(0xFF);
        cpu.SetA(a);
        cpu.SetX(b & 0x70);
        switch (op & 15) {
            case 0:
            case 1:
            case 2:
                mem.mRAM[kVariables[a % (sizeof kVariables / sizeof kVariables[0])]] = b;
                break;
            case 3:
                mem.mRAM[(uint16)(a << 8 | b)] = next();
                break;
            case 4:
            case 5:
            case 6:
                screen.OnEditorCIOVector(&cpu, &mem, 6);
                break;
            case 7:
                screen.OnEditorCIOVector(&cpu, &mem, (b & 1) ? 4 : 0);
                break;
            case 8:
                screen.OnScreenCIOVector(&cpu, &mem, (b % 3) * 2 + (b % 3 ? 2 : 0));
                break;
            case 9:
                screen.Resize(a + (b & 1 ? 200 : -40), b + (a & 1 ? 200 : -24));
                break;
            case 10: {
                std::string line;
                for (uint8 n = a & 63; n && i < size; --n)
                    line += (char)(next() | 1);
                screen.PushLine(line.c_str());
                break;
            }
            case 11:
                screen.CheckForDisplayListReplaced();
                break;
            case 12:
                screen.SetEnabled(a & 1);
                break;
            case 13:
                if (a & 1)
                    screen.ColdReset();
                else
                    screen.WarmReset();
                break;
            case 14:
                screen.ReadScreenAsInput();
                break;
            default:
                screen.SetShiftControlLockState(a & 1, a & 2);
                screen.ToggleSuspend();
                break;
        }
        const auto [w, h] = screen.GetTerminalSize();
        if (w < 40 || w > 255 || h < 24 || h > 255 || screen.GetCursorX() >= w || screen.GetCursorY() >= h)
            abort();
    }
    return 0;
}
