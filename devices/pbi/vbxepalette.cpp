// The board's palettes and their correction, GTIA's colour registers as two colour tables
// (all 8 bits, or bit 0 cleared), and the queue of GTIA register writes within a scanline.
#include <devices/pbi/vbxe.h>

#include <chips/video/artifacting.h>

#include <cstring>

// Keeps the state that the renderers turn into pixels: raw palettes with corrected copies, and two
// colour tables with a pointer to the one in use. Register writes are queued by position, and
// RenderScanline applies those due before drawing each span, so a write affects only what lies to
// its right. Correcting an entry advances mPaletteGeneration, which tells the fast renderer that
// its remembered colours are stale.
void QVVBXEEmulator::SetDefaultPalette(const uint32* palette, QVPaletteCorrector* corrector) {
    if (palette) {
        std::memcpy(mDefaultPalette, palette, sizeof mDefaultPalette);
        // Once the palette has been written, a new default no longer replaces palette 0.
        if (!mbPaletteWritten)
            std::memcpy(mPalettes[0], mDefaultPalette, sizeof mDefaultPalette);
    }
    mpPaletteCorrector = corrector;
    RecorrectPalettes();
}

// Without a corrector nothing changes, and the corrected colours stay as they were.
void QVVBXEEmulator::RecorrectPalettes() {
    if (!mpPaletteCorrector)
        return;
    mLastColourMatching = mColourMatching;
    for (uint32 n = 0; n < 4; ++n)
        for (uint32 i = 0; i < 256; ++i)
            RecorrectEntry(n, (uint8)i);
}

void QVVBXEEmulator::RecorrectEntry(uint32 palette, uint8 index) {
    ++mPaletteGeneration;
    if (mpPaletteCorrector)
        mCorrectedPalettes[palette][index] =
            mpPaletteCorrector->CorrectSingleColor(mPalettes[palette][index], mColourMatching != 0, mbDimmed);
}

// Both tables are updated on every colour write, so switching only moves the pointer.
void QVVBXEEmulator::UpdateColorTable() {
    mpColorTable = mbXColor ? mColorTableX : mColorTable;
}

void QVVBXEEmulator::AddRegisterChange(uint8 position, uint8 reg, uint8 value) {
    // After every queued change at the same or an earlier position.
    uint32 i = mRegisterChangeCount;
    // Stopping at mRegisterChangeNext keeps applied entries in place. With 10, 20, 20 pending, a
    // new 15 goes second and a new 20 last, so equal positions keep their write order.
    while (i > mRegisterChangeNext && mRegisterChanges[i - 1].mPosition > position)
        --i;
    mRegisterChanges.insert(mRegisterChanges.begin() + i, RegisterChange{position, reg, value});
    ++mRegisterChangeCount;
}

void QVVBXEEmulator::SetRegisterImmediate(uint8 reg, uint8 value) {
    const RegisterChange change{0, reg, value};
    UpdateRegisters(&change, 1);
}

// Afterwards the next pending change lies beyond position, which is what lets RenderScanline
// advance on each pass.
void QVVBXEEmulator::ApplyQueuedChanges(uint32 position) {
    uint32 end = mRegisterChangeNext;
    while (end < mRegisterChangeCount && mRegisterChanges[end].mPosition <= position)
        ++end;
    if (end > mRegisterChangeNext) {
        UpdateRegisters(&mRegisterChanges[mRegisterChangeNext], (int)(end - mRegisterChangeNext));
        mRegisterChangeNext = end;
    }
}

void QVVBXEEmulator::UpdateRegisters(const RegisterChange* changes, int count) {
    for (int n = 0; n < count; ++n) {
        const uint8 reg = changes[n].mRegister;
        const uint8 value = changes[n].mValue;
        if (reg >= 0x12 && reg <= 0x1A) {
            const uint32 index = reg - 0x12u;
            for (uint8* t : {mColorTableX, mColorTable}) {
                t[index] = t == mColorTable ? (uint8)(value & 0xFE) : value;
                // These entries are ORs of registers for overlapping layers, so they are rebuilt
                // after every colour write.
                t[10] = t[0] | t[1];
                t[11] = t[2] | t[3];
                t[21] = t[2] | t[7];
                t[22] = t[3] | t[7];
                t[23] = t[2] | t[3] | t[7];
            }
        } else if (reg == 0x1B) {
            mPRIOR = value;
            // From 0x40 up the top two bits select a GTIA mode, which RenderPixels draws without
            // the hires path.
            if (value >= 0x40)
                mbHiresLine = false;
        }
    }
}
