// qvvbxeblit: the video board's blitter running one block over a 320 x 192 destination, for
// instruction counts per destination pixel under callgrind (scripts/vbxe_blit_callgrind.sh).
//
//     qvvbxeblit <copy|fill|masked|overlay|zoomed|and|hr> [blits]
//
// copy: unzoomed copy (AND $FF); fill: AND 0; masked: copy with AND $3F, XOR $40; overlay:
// mode 1 with a collision mask over a half-empty source; zoomed: a 160 x 96 copy at zoom 2 x 2;
// and: mode 4; hr: mode 6 with collisions. The block runs [blits] times (default 10) with
// scanlines begun as the display would, without display fetches. Only VBXEBlitTimedRun is the
// timed run: callgrind's --toggle-collect names it. Prints the destination pixels written.
#include <devices/pbi/vbxe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Workload {
    const char* name;
    uint8 andMask;
    uint8 xorMask;
    uint8 coll;
    uint8 zoom;
    uint8 mode;
    uint32 width;
    uint32 height;
};

constexpr Workload kWorkloads[] = {
    {"copy", 0xFF, 0x00, 0x00, 0x00, 0, 320, 192},   {"fill", 0x00, 0x55, 0x00, 0x00, 0, 320, 192},
    {"masked", 0x3F, 0x40, 0x00, 0x00, 0, 320, 192}, {"overlay", 0xFF, 0x00, 0xFF, 0x00, 1, 320, 192},
    {"zoomed", 0xFF, 0x00, 0x00, 0x11, 0, 160, 96},  {"and", 0xFF, 0x00, 0x00, 0x00, 4, 320, 192},
    {"hr", 0xFF, 0x00, 0xFF, 0x00, 6, 320, 192},
};

}  // namespace

// Not inline, so that callgrind can count it alone.
[[gnu::noinline]] uint32 VBXEBlitTimedRun(QVVBXEEmulator& vbxe, QVScheduler& scheduler, uint32 blits) {
    uint32 line = 8;
    uint32 lines = 0;
    for (uint32 i = 0; i < blits; ++i) {
        vbxe.WriteControl(0x53, 1);
        while (vbxe.ReadControl(0x53) != 0) {
            for (uint32 c = 0; c < 114; ++c)
                if (++scheduler.mCountdown == 0)
                    scheduler.ProcessNextEvent();
            vbxe.BeginScanline(line, nullptr, nullptr, nullptr, false);
            line = line == 261 ? 0 : line + 1;
            ++lines;
        }
    }
    return lines;
}

int main(int argc, char** argv) {
    const Workload* w = nullptr;
    for (const Workload& k : kWorkloads)
        if (argc >= 2 && !strcmp(argv[1], k.name))
            w = &k;
    const long blits = argc >= 3 ? strtol(argv[2], nullptr, 10) : 10;
    if (!w || blits <= 0) {
        fprintf(stderr, "usage: qvvbxeblit <copy|fill|masked|overlay|zoomed|and|hr> [blits]\n");
        return 2;
    }

    std::vector<uint8> local(QVVBXEEmulator::kLocalMemorySize);
    // A source with every other byte 0 (skipped by the combining modes) and values spread over
    // the collision groups.
    for (uint32 i = 0; i < 0x10000; ++i)
        local[i] = (i & 1) ? (uint8)(i * 37 + 1) : 0;
    for (uint32 i = 0; i < 0x10000; ++i)
        local[0x20000 + i] = (uint8)(i * 11);
    const uint32 zx = (w->zoom & 7) + 1;
    const uint8 bcb[21] = {0x00, 0x00, 0x00, (uint8)w->width, (uint8)(w->width >> 8), 1,
                           0x00, 0x00, 0x02, (uint8)(w->width * zx), (uint8)((w->width * zx) >> 8), 1,
                           (uint8)(w->width - 1), (uint8)((w->width - 1) >> 8), (uint8)(w->height - 1), w->andMask,
                           w->xorMask, w->coll, w->zoom, 0, w->mode};
    memcpy(&local[0x70000], bcb, sizeof bcb);

    QVScheduler scheduler;
    QVVBXEEmulator vbxe;
    vbxe.SetMemory(local.data());
    vbxe.Init(nullptr, nullptr, &scheduler);
    vbxe.WriteControl(0x52, 0x07);
    vbxe.BeginScanline(8, nullptr, nullptr, nullptr, false);
    const uint32 lines = VBXEBlitTimedRun(vbxe, scheduler, (uint32)blits);
    const uint32 zy = ((w->zoom >> 4) & 7) + 1;
    const unsigned long long pixels = (unsigned long long)blits * w->width * zx * w->height * zy;
    printf("%s: %llu destination pixels, %u scanlines, checksum %02X\n", w->name, pixels, lines,
           local[0x20000 + 12345] ^ local[0x20000 + 54321]);
    vbxe.Shutdown();
    return 0;
}
