// The combined playfield and overlay path against the general renderers and composition: two
// boards with the same memory, registers and lines, one of them with the combined path off,
// must draw the same pixels and leave the same priority and collision bytes and collisions.
// The lines of a frame repeat their inputs (so the combined path reuses what it worked out)
// and change them between lines: map bytes under the same map address, palette entries,
// priority registers, GTIA's colours mid-line, layer and hires bytes.
#include "vbxetestboard.h"

#include <gtest/gtest.h>

#include <random>

namespace vbxefastpathtest {

using namespace vbxetest;

constexpr uint32 kList = 0x100;
constexpr uint32 kMap = 0x10000;
constexpr uint32 kOverlay = 0x20000;
constexpr uint32 kFont = 0x30000;

struct Pair {
    Board fast;
    Board general;

    Pair() { general.vbxe.SetFastRenderingEnabled(false); }

    template<class F>
    void Both(F&& f) {
        f(fast);
        f(general);
    }
};

// A display list of one entry for 240 lines: the overlay (0 off, 1 text, 2 SR, 3 HR, 4 LR) at
// kOverlay with its step and scroll, the font at kFont, the map at kMap (or none) with its
// scroll and cell size, the attribute and priority bytes.
std::vector<uint8> RandomList(std::mt19937& rng) {
    auto pick = [&](uint32 n) { return (uint32)(rng() % n); };
    const uint32 mode = pick(5);
    const bool map = pick(4) != 0;
    uint8 c0 = 0x20 | 0x40 | 0x80;
    uint8 c1 = 0x01 | 0x08;
    if (mode == 0)
        c0 |= 0x04;
    else if (mode == 1)
        c0 |= 0x01;
    else
        c0 |= 0x02, c1 |= (uint8)((mode == 2 ? 0 : mode == 3 ? 1 : 2) << 4);
    if (map)
        c0 |= 0x08, c1 |= 0x02 | 0x04;
    // A step below the line's bytes makes lines share overlay bytes; one that passes the end
    // of local memory makes the overlay wrap.
    const uint32 overlayAddr = pick(8) == 0 ? 0x7FF00 + pick(0x100) : kOverlay + pick(0x100);
    std::vector<uint8> list = {c0, c1, 239, (uint8)overlayAddr, (uint8)(overlayAddr >> 8),
                               (uint8)(overlayAddr >> 16), (uint8)pick(256), (uint8)pick(4), (uint8)pick(8),
                               (uint8)pick(8), (uint8)(kFont >> 11)};
    if (map) {
        const uint32 mapAddr = pick(8) == 0 ? 0x7FFC0 + 4 * pick(16) : kMap + 4 * pick(64);
        const uint32 widths[] = {8, 8, 8, 4, 16, 32, 5, 3};
        const uint32 heights[] = {8, 1, 2, 3};
        list.insert(list.end(), {(uint8)mapAddr, (uint8)(mapAddr >> 8), (uint8)(mapAddr >> 16), (uint8)(4 * pick(48)), 0,
                                 (uint8)(pick(3) == 0 ? pick(32) : 0), (uint8)pick(32),
                                 (uint8)(widths[pick(8)] - 1), (uint8)(heights[pick(4)] - 1)});
    }
    // Width normal, narrow or wide; overlay and playfield palettes; the overlay's priority.
    const uint8 widthsAttr[] = {1, 1, 0, 2, 3};
    list.push_back((uint8)(widthsAttr[pick(5)] | pick(4) << 4 | pick(4) << 6));
    const uint8 priorities[] = {0xFF, 0x00, 0x11, 0x0F, 0xF0};
    list.push_back(priorities[pick(5)]);
    return list;
}

TEST(VBXEFastPath, DrawsAsTheGeneralPath) {
    std::mt19937 rng(131);
    auto pick = [&](uint32 n) { return (uint32)(rng() % n); };
    for (uint32 trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        Pair pair;
        // Local memory: overlay bytes with runs of colour 0, map cells mostly without the
        // resolution swap, a font.
        std::vector<uint8> overlay(0x10000), map(0x400), font(0x800);
        for (uint8& b : overlay)
            b = pick(3) == 0 ? 0 : (uint8)rng();
        for (uint32 i = 0; i < map.size(); ++i)
            map[i] = i % 4 == 3 ? (uint8)(rng() & (pick(10) == 0 ? 0xFF : 0xFB)) : (uint8)rng();
        for (uint8& b : font)
            b = (uint8)rng();
        std::vector<uint8> wrapped(0x100);
        for (uint8& b : wrapped)
            b = (uint8)rng();
        const std::vector<uint8> list = RandomList(rng);
        const uint8 control = (uint8)((pick(2) ? 0x02 : 0) | (pick(4) == 0 ? 0x04 : 0) | (pick(4) == 0 ? 0x08 : 0));
        const uint8 colMask = pick(4) == 0 ? (uint8)rng() : 0;
        const uint8 prior = pick(6) == 0 ? (uint8)rng() : (uint8)(rng() & 0x3F);
        const uint32 version = pick(3) == 0 ? 124 : 126;
        uint8 colours[9];
        for (uint8& c : colours)
            c = (uint8)rng();
        uint8 priorityRegs[4];
        for (uint8& p : priorityRegs)
            p = (uint8)rng();
        pair.Both([&](Board& b) {
            b.Poke(kOverlay, overlay);
            b.Poke(kMap, map);
            b.Poke(kFont, font);
            b.Poke(0x7FF00, wrapped);
            b.vbxe.SetVersion(version);
            for (uint8 r = 0; r < 9; ++r)
                b.vbxe.SetRegisterImmediate((uint8)(0x12 + r), colours[r]);
            b.vbxe.SetRegisterImmediate(0x1B, prior);
            for (uint8 n = 0; n < 4; ++n)
                b.vbxe.WriteControl((uint8)(0x55 + n), priorityRegs[n]);
            b.vbxe.WriteControl(0x49, colMask);
            b.StartXDL(kList, list, control);
        });

        // Layer bytes from a few values (playfields, players, nothing), in runs.
        const uint8 layerValues[] = {0x00, 0x00, 0x04, 0x04, 0x01, 0x02, 0x08, 0x0C, 0x10, 0x24, 0x81, 0x05};
        std::vector<uint8> layers(228), hires(230);
        auto newLayers = [&] {
            for (uint32 c = 0; c < 228;) {
                const uint8 v = layerValues[pick(sizeof layerValues)];
                for (uint32 n = 1 + pick(12); n-- && c < 228;)
                    layers[c++] = v;
            }
            for (uint32 c = 2; c < 230; ++c)
                hires[c] = pick(2) ? (uint8)rng() : 0;
        };
        newLayers();
        const bool hiresLine = pick(2) != 0;
        for (uint32 line = 0; line < 12; ++line) {
            SCOPED_TRACE(line);
            // Between lines: now and then new layer bytes, a changed map cell under the same
            // address, a palette entry, a priority register, or a colour written mid-line.
            const uint32 change = pick(8);
            if (change == 0)
                newLayers();
            const uint32 cell = pick(256);
            const uint8 cellByte = (uint8)(rng() & 0xFB);
            const uint8 paletteIndex = (uint8)rng();
            const uint8 reg = (uint8)pick(4), regValue = (uint8)rng();
            const uint8 midReg = (uint8)(0x12 + pick(10)), midValue = (uint8)rng(), midPos = (uint8)pick(222);
            const bool active = pick(4) != 0;
            pair.Both([&](Board& b) {
                std::copy(layers.begin(), layers.end(), b.layers.begin());
                std::copy(hires.begin(), hires.end(), b.hires.begin());
                if (change == 1)
                    b.Poke(kMap + 4 * cell + (cell & 3), {cellByte});
                if (change == 2) {
                    b.vbxe.WriteControl(0x45, (uint8)(paletteIndex & 3));
                    b.vbxe.WriteControl(0x44, paletteIndex);
                    b.vbxe.WriteControl(0x46, 0x10);
                    b.vbxe.WriteControl(0x47, 0x20);
                    b.vbxe.WriteControl(0x48, 0x30);
                }
                if (change == 3)
                    b.vbxe.WriteControl((uint8)(0x55 + reg), regValue);
                b.Begin(hiresLine);
                if (change == 4)
                    b.vbxe.AddRegisterChange(midPos, midReg, midValue);
                b.vbxe.RenderScanline(222, active);
                b.vbxe.EndScanline();
            });
            for (uint32 p = 0; p < 912; ++p)
                ASSERT_EQ(pair.fast.row[p], pair.general.row[p]) << "pixel " << p;
            for (uint32 h = 0; h < 444; ++h) {
                ASSERT_EQ(pair.fast.vbxe.GetPriorityByte(h), pair.general.vbxe.GetPriorityByte(h)) << h;
                ASSERT_EQ(pair.fast.vbxe.GetCollisionByte(h), pair.general.vbxe.GetCollisionByte(h)) << h;
            }
            ASSERT_EQ(pair.fast.vbxe.ReadControl(0x4A), pair.general.vbxe.ReadControl(0x4A));
        }
    }
}

}  // namespace vbxefastpathtest
