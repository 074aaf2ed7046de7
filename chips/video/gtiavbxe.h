// What GTIA drives a VBXE board's core through while the board renders the scanlines in its
// place: the frame bounds, each scanline's layer and hires bytes (as GTIA merged them) with the
// 912-pixel 32-bit row to draw into, the colour and PRIOR writes at their colour clocks, the
// palette, and the light sensors' view of the finished row. The core implements it; GTIA holds
// it, not owned (QVGTIAEmulator::SetVBXE).
#pragma once

#include <base/types.h>

class QVPaletteCorrector;

class IQVGTIAVBXE {
public:
    // GTIA's uncorrected palette (256 x $RRGGBB) and the corrector, after every recompute and
    // when attached; (null, null) when detached.
    virtual void SetDefaultPalette(const uint32* palette, QVPaletteCorrector* corrector) = 0;
    // One of GTIA's 32 write registers at once (the core acts on $12-$1B).
    virtual void SetRegisterImmediate(uint8 reg, uint8 value) = 0;
    // A colour register or PRIOR write taking effect at colour clock position of this line.
    virtual void AddRegisterChange(uint8 position, uint8 reg, uint8 value) = 0;

    // At the first display line: the frame's colour matching (0 off) and dimming.
    virtual void BeginFrame(int colourMatching, bool dim) = 0;
    // At line 248.
    virtual void EndFrame() = 0;
    // output: 912 pixels, or null (nothing drawn). layers and hires: one byte per colour clock,
    // filled as the line goes on, the two bytes before hires reading 0. hiresLine: ANTIC shows
    // a high-resolution mode.
    virtual void BeginScanline(uint32 scanline, uint32* output, const uint8* layers, const uint8* hires,
                               bool hiresLine) = 0;
    // Draws up to colour clock x (exclusive); active: the line carries playfield or objects.
    virtual void RenderScanline(int x, bool active) = 0;
    virtual void EndScanline() = 0;

    // The light a sensor sees over hires positions [h0, h1) of the row: weights[h - h0] times
    // the squared luma, saturating at INT32_MAX.
    virtual sint32 SenseScanline(int h0, int h1, const uint8* weights) const = 0;

protected:
    ~IQVGTIAVBXE() = default;
};
