// A core with 512 KB of local memory and a scheduler of its own for blitter tests: scanlines
// begin every 114 cycles with no display fetches, so each line gives the blitter 912 memory
// cycles; and blocks in the list format.
#pragma once

#include <core/scheduler.h>
#include <devices/pbi/vbxe.h>
#include <machine/irqcontroller.h>

#include <vector>

namespace vbxetest {

constexpr uint32 kLine = 114;

struct BlitBoard {
    std::vector<uint8> local = std::vector<uint8>(QVVBXEEmulator::kLocalMemorySize);
    QVScheduler scheduler;
    QVIRQController irq;
    QVVBXEEmulator vbxe;
    uint32 lineStart = 0;
    uint32 line = 8;

    BlitBoard() {
        vbxe.SetMemory(local.data());
        vbxe.Init(&irq, nullptr, &scheduler);
        NextLine();
    }
    ~BlitBoard() { vbxe.Shutdown(); }

    uint32 Now() const { return scheduler.GetTick(); }
    void NextLine() {
        lineStart = Now();
        vbxe.BeginScanline(line++, nullptr, nullptr, nullptr, false);
        vbxe.EndScanline();
    }
    // One machine cycle, with the scanline starts.
    void Tick() {
        if (++scheduler.mCountdown == 0)
            scheduler.ProcessNextEvent();
        if (Now() - lineStart == kLine)
            NextLine();
    }
    void Run(uint32 cycles) {
        for (uint32 i = 0; i < cycles; ++i)
            Tick();
    }
    uint8 Busy() const { return (uint8)vbxe.ReadControl(0x53); }
    // Cycles until BLITTER_BUSY reads 0, at most limit.
    uint32 RunUntilIdle(uint32 limit = 2000000) {
        uint32 n = 0;
        while (Busy() != 0 && n < limit) {
            Tick();
            ++n;
        }
        return n;
    }

    void Poke(uint32 address, const std::vector<uint8>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            local[(address + i) & QVVBXEEmulator::kLocalAddressMask] = bytes[i];
    }
    void Start(uint32 list) {
        vbxe.WriteControl(0x50, (uint8)list);
        vbxe.WriteControl(0x51, (uint8)(list >> 8));
        vbxe.WriteControl(0x52, (uint8)(list >> 16));
        vbxe.WriteControl(0x53, 1);
    }
};

// A block in the list format. Steps are in the 13-bit and 8-bit signed forms.
struct BCB {
    uint32 src = 0;
    int srcY = 0;
    int srcX = 1;
    uint32 dst = 0;
    int dstY = 0;
    int dstX = 1;
    uint32 w = 1;
    uint32 h = 1;
    uint8 andMask = 0xFF;
    uint8 xorMask = 0;
    uint8 coll = 0;
    uint8 zoom = 0;
    uint8 pattern = 0;
    uint8 control = 0;

    std::vector<uint8> Bytes() const {
        return {(uint8)src,
                (uint8)(src >> 8),
                (uint8)(src >> 16),
                (uint8)srcY,
                (uint8)((srcY >> 8) & 0x1F),
                (uint8)srcX,
                (uint8)dst,
                (uint8)(dst >> 8),
                (uint8)(dst >> 16),
                (uint8)dstY,
                (uint8)((dstY >> 8) & 0x1F),
                (uint8)dstX,
                (uint8)(w - 1),
                (uint8)((w - 1) >> 8),
                (uint8)(h - 1),
                andMask,
                xorMask,
                coll,
                zoom,
                pattern,
                control};
    }
};

// A fill (AND 0) of w x h bytes of the value from dst, rows dstY apart.
inline BCB Fill(uint32 dst, int dstY, uint32 w, uint32 h, uint8 value, uint8 control = 0) {
    BCB c;
    c.dst = dst;
    c.dstY = dstY;
    c.w = w;
    c.h = h;
    c.andMask = 0;
    c.xorMask = value;
    c.control = control;
    return c;
}

inline std::vector<uint8> Cat(const std::vector<std::vector<uint8>>& parts) {
    std::vector<uint8> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace vbxetest
