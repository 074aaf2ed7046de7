// A core over 512 KB of local memory, driven directly with hand-made layer and hires arrays.
// Every palette entry tells where it came from: entry i of palette n is red (i >> 4) * 2,
// green (i & 15) * 2, blue n * 2 (even components pass the palette registers unchanged), so a
// drawn pixel reads back as (palette, index).
#pragma once

#include <chips/video/artifacting.h>
#include <devices/pbi/vbxe.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vbxetest {

inline uint32 EncodedColour(uint32 palette, uint32 index) {
    return ((index >> 4) * 2) << 16 | ((index & 15) * 2) << 8 | palette * 2;
}

// (palette, index) of a drawn pixel.
inline std::pair<uint32, uint32> DecodedColour(uint32 c) {
    return {(c & 0xFF) / 2, ((c >> 16) & 0xFF) / 2 * 16 + ((c >> 8) & 0xFF) / 2};
}

struct Board {
    std::vector<uint8> local = std::vector<uint8>(QVVBXEEmulator::kLocalMemorySize);
    QVPaletteCorrector corrector;
    QVVBXEEmulator vbxe;
    std::vector<uint32> row = std::vector<uint32>(912, 0xDEADBEEF);
    std::vector<uint8> layers = std::vector<uint8>(228);
    std::vector<uint8> hires = std::vector<uint8>(230);  // two zero bytes before the line
    uint32 line = 40;

    Board() {
        vbxe.SetMemory(local.data());
        vbxe.Init(nullptr, nullptr, nullptr);
        std::vector<uint32> gtia(256);
        for (uint32 i = 0; i < 256; ++i)
            gtia[i] = EncodedColour(0, i);
        vbxe.SetDefaultPalette(gtia.data(), &corrector);
        for (uint8 n = 1; n < 4; ++n) {
            vbxe.WriteControl(0x45, n);
            vbxe.WriteControl(0x44, 0);
            for (uint32 i = 0; i < 256; ++i) {
                const uint32 c = EncodedColour(n, i);
                vbxe.WriteControl(0x46, (uint8)(c >> 16));
                vbxe.WriteControl(0x47, (uint8)(c >> 8));
                vbxe.WriteControl(0x48, (uint8)c);
            }
        }
    }

    void Poke(uint32 address, const std::vector<uint8>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            local[(address + i) & QVVBXEEmulator::kLocalAddressMask] = bytes[i];
    }

    // The display list at base, begun as a frame: the next Line reads its first entry.
    // control: VIDEO_CONTROL (bit 0, the list, is set here).
    void StartXDL(uint32 base, const std::vector<uint8>& xdl, uint8 control = 0) {
        Poke(base, xdl);
        vbxe.WriteControl(0x41, (uint8)base);
        vbxe.WriteControl(0x42, (uint8)(base >> 8));
        vbxe.WriteControl(0x43, (uint8)(base >> 16));
        vbxe.WriteControl(0x40, (uint8)(control | 1));
        vbxe.BeginFrame(0, false);
        line = 8;
    }

    void Begin(bool hiresLine = false) {
        vbxe.BeginScanline(line++, row.data(), layers.data(), hires.data() + 2, hiresLine);
    }
    void Line(bool hiresLine = false, bool active = true) {
        Begin(hiresLine);
        vbxe.RenderScanline(222, active);
        vbxe.EndScanline();
    }

    // (palette, index) of output pixel p.
    std::pair<uint32, uint32> Pixel(uint32 p) const { return DecodedColour(row[p]); }
    // The pixels [from, to) as (palette, index) pairs.
    std::vector<std::pair<uint32, uint32>> Pixels(uint32 from, uint32 to) const {
        std::vector<std::pair<uint32, uint32>> out;
        for (uint32 p = from; p < to; ++p)
            out.push_back(Pixel(p));
        return out;
    }
};

using PixelList = std::vector<std::pair<uint32, uint32>>;

// The bytes of a hex string without separators, as the models print them.
inline std::vector<uint8> HexBytes(const std::string& hex) {
    std::vector<uint8> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((uint8)std::stoul(hex.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace vbxetest
