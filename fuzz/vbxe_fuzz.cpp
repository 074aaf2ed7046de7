// The video board's core over random local memory and register writes: a bus with RAM under
// the board's layers, then operations of four bytes (register write, CPU write or read through
// the windows, rendered scanlines of the display list, register page or 5200 mode change, a
// blit list started with or without its log). The input also fills local memory, repeated over
// the 512 KB, so the blitter reads its control blocks from it; the scanlines advance a scheduler
// by 114 cycles each, which runs the blitter's stop events.
#include <chips/video/artifacting.h>
#include <core/scheduler.h>
#include <devices/pbi/vbxe.h>
#include <machine/irqcontroller.h>
#include <machine/memorymanager.h>

#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;

    static std::vector<uint8> local(QVVBXEEmulator::kLocalMemorySize);
    static std::vector<uint8> ram(0x10000);
    for (size_t i = 0; i < local.size(); i += size)
        std::memcpy(&local[i], data, std::min(size, local.size() - i));

    auto mm = std::make_unique<QVMemoryManager>();
    mm->Init();
    QVMemoryLayer* ramLayer = mm->CreateLayer(0, ram.data(), 0, 256, false);
    mm->EnableLayer(ramLayer, true);
    QVIRQController irq;
    QVScheduler scheduler;
    std::vector<uint32> row(912);
    std::vector<uint8> layers(228), hires(230);
    for (size_t i = 0; i < 222; ++i) {
        layers[2 + i] = data[i % size];
        hires[4 + i] = data[(i * 7) % size] & 3;
    }

    {
        QVVBXEEmulator vbxe;
        vbxe.SetMemory(local.data());
        vbxe.SetRegisterBase(0xD6);
        vbxe.Init(&irq, mm.get(), &scheduler);
        QVPaletteCorrector corrector;
        std::vector<uint32> palette(256);
        for (uint32 i = 0; i < 256; ++i)
            palette[i] = i * 0x010101u;
        vbxe.SetDefaultPalette(palette.data(), &corrector);
        std::vector<uint8> weights(512, 0xFF);
        uint32 line = 0;
        for (size_t i = 0; i + 4 <= size && i < 4096; i += 4) {
            const uint8 k = data[i], a = data[i + 1], b = data[i + 2], c = data[i + 3];
            switch (k % 7) {
                case 0:
                    vbxe.WriteControl(a, b);
                    break;
                case 1:
                    mm->CPUWriteByte((uint16)(a << 8 | b), c);
                    break;
                case 2:
                    (void)mm->CPUReadByte((uint16)(a << 8 | b));
                    (void)mm->AnticReadByte((uint16)(a << 8 | b));
                    (void)vbxe.TryMapCPUAddressToLocal((uint16)(a << 8 | b));
                    break;
                case 3:
                    for (uint32 n = 0; n <= c; ++n) {
                        if (line == 8)
                            vbxe.BeginFrame(a & 1, (a & 2) != 0);
                        vbxe.BeginScanline(line, row.data(), layers.data() + 2, hires.data() + 4, (b & 1) != 0);
                        vbxe.AddRegisterChange(a, (uint8)(0x12 + (b % 10)), c);
                        vbxe.RenderScanline(b & 0x80 ? c : 222, (b & 2) != 0);
                        (void)vbxe.SenseScanline((sint8)a * 2, (sint8)a * 2 + c * 2, weights.data());
                        vbxe.EndScanline();
                        for (uint32 t = 0; t < 114; ++t)
                            if (++scheduler.mCountdown == 0)
                                scheduler.ProcessNextEvent();
                        if (line == 248)
                            vbxe.EndFrame();
                        line = (line + 1) % 262;
                    }
                    break;
                case 4:
                    vbxe.SetRegisterBase(a & 1 ? 0xD6 : a & 2 ? 0xD7 : 0);
                    break;
                case 5:
                    vbxe.Set5200Mode(a & 1);
                    break;
                case 6:
                    vbxe.SetBlitLoggingEnabled((a & 0x80) != 0, (a & 0x40) != 0);
                    vbxe.WriteControl(0x50, c);
                    vbxe.WriteControl(0x51, b);
                    vbxe.WriteControl(0x52, a);
                    vbxe.WriteControl(0x53, 1);
                    (void)vbxe.DumpBlitListEntry((uint32)(a << 16 | b << 8 | c), (a & 0x20) != 0, false);
                    break;
            }
        }
        std::vector<QVVBXEXDLHistoryEntry> history(QVVBXEEmulator::kHistoryLines);
        vbxe.GetXDLHistory(history.data());
        vbxe.Shutdown();
    }
    mm->DeleteLayer(ramLayer);
    return 0;
}
