// GTIA's side of an attached VBXE core: the hand-over of palette and registers, and the frame
// and scanline calls through which the core draws each line from GTIA's layer and hires bytes.
#include <chips/video/gtia.h>

#include <chips/video/artifacting.h>
#include <chips/video/displayvars.h>
#include <chips/video/gtiavbxe.h>

void QVGTIAEmulator::SetVBXE(IQVGTIAVBXE* core) {
    if (core == mpVBXE)
        return;
    if (mpVBXE)
        mpVBXE->SetDefaultPalette(nullptr, nullptr);
    mpVBXE = core;
    UpdateLineEndExtras();
    mbVBXEAttached = core != nullptr;
    mbVBXERendering = false;
    if (!core)
        return;
    core->SetDefaultPalette(mPalettes[2], mpArtifactingEngine);
    for (uint8 reg = 0; reg < 32; ++reg)
        core->SetRegisterImmediate(reg, reg == 0x1B ? mPRIOR : mRegisterReadBack[reg]);
}

void QVGTIAEmulator::VBXEBeginScanline(int y, bool hires, uint8* dst) {
    // On NTSC the board's frame may start a line later.
    const int firstLine = !mbPALMode && g_QVCVVBXENTSCVerticalOffset ? 9 : 8;
    if (y == firstLine) {
        const QVColorParams& params =
            mbPALMode && mColorSettings.mbUsePALParams ? mColorSettings.mPALParams : mColorSettings.mNTSCParams;
        const int colourMatching = mFrameProps.mbPaletteCorrection ? (int)params.color_correction : 0;
        mpVBXE->BeginFrame(colourMatching, mFrameProps.mbHDROrPALEffects);
    } else if (y == 248) {
        mpVBXE->EndFrame();
    }

    // The row only when it has room for 912 pixels of 32 bits (a frame begun before the core was
    // attached has 8-bit rows).
    uint32* row = nullptr;
    const KQPixmap* target = mpFrame ? &mScanPixmap : mbExplicitScanTarget ? &mExplicitScanTarget : nullptr;
    if (dst && target && target->format == kKQPixmapFormat_XRGB8888 && target->width >= 912)
        row = (uint32*)dst;
    mbVBXERendering = target != nullptr;
    mpVBXE->BeginScanline((uint32)y, row, mpPlayfield, mpHires, hires);
}

void QVGTIAEmulator::VBXERenderScanline(bool active) {
    if (mbVBXERendering)
        mpVBXE->RenderScanline(222, active);
}
