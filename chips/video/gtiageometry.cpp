// Which part of the beam area becomes the visible frame, the frame sizes and pixel aspect, the
// debugging views drawn into frames, and the answers about accelerated screen effects and
// high-colour output.
#include <chips/video/gtia.h>

#include <chips/video/artifacting.h>
#include <chips/video/displayvars.h>
#include <chips/video/gtiaframebuffer.h>
#include <chips/video/gtiarenderer.h>

#include <algorithm>

namespace {

// Colour clocks shown per horizontal overscan mode, right end exclusive.
constexpr sint32 kOverscanRanges[5][2] = {{44, 212}, {34, 222}, {0, 228}, {48, 208}, {40, 216}};

}  // namespace

// The renderer learns only whether some analysis is on; which one stays here. Any mode but kNone
// also makes GetFrameScanArea return the full beam area, so the frame size changes with it.
void QVGTIAEmulator::SetAnalysisMode(AnalysisMode mode) {
    mAnalysisMode = mode;
    UpdateLineEndExtras();
    mpRenderer->SetAnalysisMode(mode != AnalysisMode::kNone);
}

// Consulted only while the vertical mode is kDerived. Horizontal modes without a vertical namesake
// fall back to kNormal.
QVGTIAEmulator::VerticalOverscanMode QVGTIAEmulator::DeriveVerticalOverscanMode() const {
    switch (mOverscanMode) {
        case OverscanMode::kExtended: return VerticalOverscanMode::kExtended;
        case OverscanMode::kFull: return VerticalOverscanMode::kFull;
        case OverscanMode::kOSScreen: return VerticalOverscanMode::kOSScreen;
        default: return VerticalOverscanMode::kNormal;
    }
}

// The result is in colour clocks across and scan lines down, right and bottom exclusive. Top can
// be negative with extended PAL: kFull runs from -25 to 287, which is 312 lines, against 262
// otherwise.
KQRect<sint32> QVGTIAEmulator::GetFrameScanArea() const {
    const bool palExtended = mbPALMode && mbPALExtended;
    const sint32 baseTop = palExtended ? -17 : 8;
    const sint32 baseBottom = palExtended ? 273 : 248;

    VerticalOverscanMode vmode;
    sint32 left;
    sint32 right;
    // Both debugging views override the overscan settings, since they need the whole beam area:
    // 228 colour clocks are the 114 cycles per line that RenderActivityMap walks.
    if (mAnalysisMode != AnalysisMode::kNone || mbActivityMapEnabled) {
        vmode = VerticalOverscanMode::kFull;
        left = 0;
        right = 228;
    } else {
        vmode = mVerticalOverscanMode == VerticalOverscanMode::kDerived ? DeriveVerticalOverscanMode()
                                                                        : mVerticalOverscanMode;
        // A mode beyond the table's five rows uses row 0 rather than reading past its end.
        const uint8 h = (uint8)mOverscanMode <= 4 ? (uint8)mOverscanMode : 0;
        left = kOverscanRanges[h][0];
        right = kOverscanRanges[h][1];
    }

    sint32 top = baseTop;
    sint32 bottom = baseBottom;
    switch (vmode) {
        case VerticalOverscanMode::kOSScreen:
            // Extended PAL keeps its 290 base lines here; otherwise the window is 192 lines.
            if (!palExtended) {
                top = 32;
                bottom = 224;
            }
            break;
        case VerticalOverscanMode::kNormal:
            // Only without PAL is the height cut to 224 lines; PAL keeps the base range.
            if (!mbPALMode) {
                top = 16;
                bottom = 240;
            }
            break;
        case VerticalOverscanMode::kFull:
            top = palExtended ? -25 : 0;
            bottom = palExtended ? 287 : 262;
            break;
        default:
            break;
    }
    return KQRect<sint32>(left, top, right, bottom);
}

void QVGTIAEmulator::GetPixelAspectMultiple(int& horizontal, int& vertical) const {
    if (mbVBXEAttached) {
        horizontal = 2;
    } else {
        switch (mArtifactMode) {
            case QVArtifactMode::kNTSCHi:
            case QVArtifactMode::kPALHi:
            case QVArtifactMode::kAutoHi: horizontal = 2; break;
            default: horizontal = 1; break;
        }
    }
    vertical = mbInterlace || mbScanlines ? 2 : 1;
}

void QVGTIAEmulator::GetRawFrameFormat(int& width, int& height, bool& rgb32) const {
    const KQRect<sint32> area = GetFrameScanArea();
    int h;
    int v;
    GetPixelAspectMultiple(h, v);
    // One colour clock is two pixels, doubled again by h. Clocks 44 to 212 give 168 * 2 = 336
    // pixels, or 672 when h is 2.
    width = area.width() * 2 * h;
    height = area.height() * v;
    rgb32 = mbVBXEAttached || mArtifactMode != QVArtifactMode::kNone || mbFrameBlending || mbScanlines ||
            (mbInterlace && mDeinterlaceMode != QVVideoDeinterlaceMode::kNone);
}

void QVGTIAEmulator::GetFrameSize(int& width, int& height) const {
    const KQRect<sint32> area = GetFrameScanArea();
    int h;
    int v;
    GetPixelAspectMultiple(h, v);
    // Unlike the raw format, both axes take the larger multiple, so doubling one alone does not
    // distort the size. With 168 clocks, 240 lines, h = 1 and v = 2, the raw frame is 336x480 but
    // this gives 672x480.
    const int scale = std::max(h, v);
    width = area.width() * 2 * scale;
    height = area.height() * scale;
}

double QVGTIAEmulator::GetPixelAspectRatio() const {
    int h;
    int v;
    GetPixelAspectMultiple(h, v);
    // The multiples correct the base ratio for doubled axes: h = 2 with v = 1 halves it, as each
    // pixel is then half as wide.
    return (double)v / (double)h * (mb50HzMode ? 1.03964 : 0.857141);
}

// Every pixel is dimmed to half its luminance; those of cycles in which ANTIC held the bus are
// raised again so that the DMA shows as a lighter pattern.
void QVGTIAEmulator::RenderActivityMap(const uint8* map) {
    if (!mpFrame)
        return;

    // The map must hold 114 bytes for each of these lines. The count comes from the frame's own
    // properties, not from the current settings.
    const uint32 lines = mFrameProps.mbPALExtended ? 312 : 262;
    const bool rgb32 = mScanPixmap.format == kKQPixmapFormat_XRGB8888;
    const uint32 perCycle = mScanPixmap.width >= 912 ? 8 : 4;
    // Halved channels are at most 0x7F, so adding 0x80 peaks at 0xFF and never carries into the
    // next channel; 0x60 peaks at 0xDF.
    const uint32 busyAdd = mFrameProps.mbHDROrPALEffects ? 0x60606060 : 0x80808080;

    for (uint32 y = 0; y < lines; ++y) {
        const uint32 row = MapScanlineToRow(y);
        if (row >= (uint32)mScanPixmap.height)
            continue;
        const uint8* cycles = map + (size_t)y * 114;
        if (rgb32) {
            uint32* p = (uint32*)ScanRow(row);
            for (uint32 c = 0; c < 114; ++c) {
                const uint32 add = (cycles[c] & 1) ? busyAdd : 0;
                for (uint32 i = 0; i < perCycle; ++i, ++p)
                    *p = ((*p >> 1) & 0x7F7F7F7F) + add;
            }
        } else {
            uint8* p = ScanRow(row);
            for (uint32 c = 0; c < 114; ++c) {
                const uint8 add = (cycles[c] & 1) ? 8 : 0;
                // The high nibble is kept and the low one halved, so the sum stays within it: 0x3E
                // becomes 0x37, or 0x3F on a busy cycle.
                for (uint32 i = 0; i < perCycle; ++i, ++p)
                    *p = (uint8)(((*p & 0xF0) | ((*p >> 1) & 7)) + add);
            }
        }
    }
}

bool QVGTIAEmulator::AreAcceleratedEffectsAvailable() const {
    return mpDisplay && mpDisplay->IsScreenFXPreferred() &&
           (mbAccelScreenFX || g_QVCVDisplayForceHDRRendering || g_QVCVDisplayForceWCGRendering);
}

// Returns 2 if the display is absent or does not prefer screen effects, 1 if only the option is
// off, and 0 if both are in place. The force switches do not count here, though they do in
// AreAcceleratedEffectsAvailable.
uint8 QVGTIAEmulator::GetAcceleratedEffectsAvailability() const {
    if (!mpDisplay || !mpDisplay->IsScreenFXPreferred())
        return 2;
    return mbAccelScreenFX ? 0 : 1;
}

// Values below 3 pass through even when forced. With force, 3 and 4 reach the last line, where the
// acceleration option picks 6 or 5.
uint8 QVGTIAEmulator::MapHighColorAvailability(uint8 r, bool force) const {
    if (r < 3)
        return r;
    if (r == 3 && !force)
        return 4;
    if (r == 4 && !force)
        return 3;
    return mbAccelScreenFX ? 6 : 5;
}

// Without a display the answer is 0. HDR and wide gamut each heed only their own force switch.
uint8 QVGTIAEmulator::CheckHighColorAvailability(bool hdr) const {
    if (!mpDisplay)
        return 0;
    if (hdr)
        return MapHighColorAvailability(mpDisplay->GetHDRAvailability(), g_QVCVDisplayForceHDRRendering);
    return MapHighColorAvailability(mpDisplay->GetWCGAvailability(), g_QVCVDisplayForceWCGRendering);
}
