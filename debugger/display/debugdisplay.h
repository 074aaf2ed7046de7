// The debugger's redrawn screen: the display list ANTIC recorded for the current frame is walked
// again and every mode line fetched through ANTIC's view of memory and drawn as a plain 8-bit
// palettised image, in the live colours or in a fixed analysis palette that tells the playfield
// colours apart. The playfield start can be overridden to view any memory as a screen.
#pragma once

#include <base/types.h>
#include <pixmap/pixmap.h>

class IKQVideoDisplay;
class QVAnticEmulator;
class QVGTIAEmulator;
class QVMemoryManager;

class QVDebugDisplay {
public:
    static constexpr int kWidth = 376;
    static constexpr int kHeight = 240;
    static constexpr int kPitch = 416;
    static constexpr int kDataOffset = 4;

    QVDebugDisplay() = default;
    ~QVDebugDisplay() = default;
    QVDebugDisplay(const QVDebugDisplay&) = delete;
    QVDebugDisplay& operator=(const QVDebugDisplay&) = delete;

    void Init(QVMemoryManager* memory, QVAnticEmulator* antic, QVGTIAEmulator* gtia, IKQVideoDisplay* display);
    void Shutdown();

    // Redraws the image from the machine's current state and posts it to the display.
    void Update();

    // 0 "Current Register Values", 1 "Analysis Palette".
    sint32 GetPaletteMode() const { return mPaletteMode; }
    void SetPaletteMode(sint32 mode) { mPaletteMode = mode; }
    // -1: none.
    sint32 GetDLAddrOverride() const { return mDLAddrOverride; }
    void SetDLAddrOverride(sint32 address) { mDLAddrOverride = address; }
    sint32 GetPFAddrOverride() const { return mPFAddrOverride; }
    void SetPFAddrOverride(sint32 address) { mPFAddrOverride = address; }

    const KQPixmap& GetImage() const { return mFrameBuffer; }
    const uint32* GetPalette() const { return mPalette; }

private:
    QVMemoryManager* mpMemMan = nullptr;
    QVAnticEmulator* mpAntic = nullptr;
    QVGTIAEmulator* mpGTIA = nullptr;
    IKQVideoDisplay* mpDisplay = nullptr;
    sint32 mMode = 0;  // display-list source: ANTIC's record of the current frame
    sint32 mPaletteMode = 0;
    sint32 mDLAddrOverride = -1;
    sint32 mPFAddrOverride = -1;
    KQPixmapBuffer mFrameBuffer;
    uint32 mPalette[256] = {};
};
