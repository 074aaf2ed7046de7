// The board's overlay over the rendered playfield, its collisions with GTIA's layers, and the
// light pen's and gun's view of the finished scanline.
#include <devices/pbi/vbxe.h>

#include <algorithm>
#include <cstdint>

sint32 QVVBXEEmulator::SenseScanline(int h0, int h1, const uint8* weights) const {
    if (!mpOutput)
        return 0;
    const int from = std::max(h0, 68);
    const int to = std::min(h1, 444);
    // A wide mask of bright pixels passes 32 bits (376 x 255 x 255^2).
    uint64 sum = 0;
    for (int h = from; h < to; ++h) {
        const uint32 luma = ((mpOutput[2 * h] >> 24) + (mpOutput[2 * h + 1] >> 24) + 1) / 2;
        sum += (uint64)weights[h - h0] * luma * luma;
    }
    return (sint32)std::min<uint64>(sum, INT32_MAX);
}
