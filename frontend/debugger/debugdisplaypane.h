// The debug display pane: the screen as the debugger's renderer draws it again from memory
// (debugger/display/debugdisplay.h), with the playfield address overridable from the pane's
// fields and a choice between the live colours and the analysis palette. The picture is made
// again whenever the machine stops and on "Force Update", and shown as a 376 x 240 texture of
// the active display back end, fitted to the pane.
#pragma once

#include <base/types.h>
#include <core/videodisplay.h>
#include <debugger/display/debugdisplay.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/panetexture.h>

#include <vector>

// A video display that shows nothing: the renderer's output goes here and is dropped. Frames
// posted are not kept (no reference is taken), nothing is pending, and the display reports no
// capabilities.
class QVNullVideoDisplay final : public IKQVideoDisplay {
public:
    void PostBuffer(KQVideoDisplayFrame*) override {}
    bool RevokeBuffer(bool, KQVideoDisplayFrame**) override { return false; }
    void FlushBuffers() override {}
    int GetQueuedFrames() override { return 0; }
    KQVideoDisplayVSyncStatus GetVSyncStatus() override { return {-1.0f, -1.0f}; }
    bool IsScreenFXPreferred() override { return false; }
    void SetSourcePersistent(bool, const KQPixmap&, bool, const KQVideoDisplayScreenFXInfo*,
                             IKQVideoDisplayScreenFXEngine*) override {}
    void SetFrameStatusCallback(const kqfunction<void(int)>&) override {}
    uint8 GetHDRAvailability() override { return 0; }
    uint8 GetWCGAvailability() override { return 0; }
};

inline constexpr int kQVDebugDisplayTextureWidth = 376;
inline constexpr int kQVDebugDisplayTextureHeight = 240;
inline constexpr float kQVDebugDisplayAspect = 1.5666667f;

// The texture's pixels (0xFFRRGGBB, kQVDebugDisplayTextureWidth apart) from an 8-bit image and
// its palette: the top left of a larger image, a smaller one on opaque black.
void QVDebugDisplayFillTexture(const KQPixmap& image, const uint32* palette, uint32* pixels);

class QVImGuiDebugDisplayPaneImpl final : public QVImGuiDebuggerPane {
public:
    QVImGuiDebugDisplayPaneImpl();
    ~QVImGuiDebugDisplayPaneImpl() override;

    bool Render() override;
    void OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) override;

    // Draws the picture again now.
    void RebuildDisplay();
    // What Enter in an address field does: an empty text (or no debugger) clears the override,
    // an expression sets it, one that fails to evaluate changes nothing.
    void ApplyAddressText(bool playfield, const char* text);

    QVDebugDisplay& GetRenderer() { return mRenderer; }
    bool IsDirty() const { return mbDirty; }
    // The pixels last made for the texture and how many times the picture was drawn.
    const std::vector<uint32>& GetPixels() const { return mPixels; }
    uint32 GetRebuildCount() const { return mRebuildCount; }
    bool HasTexture() const { return mTexture.GetImTextureID() != 0; }

private:
    void UpdateTexture();
    void RenderContextMenu();

    QVNullVideoDisplay mNullDisplay;
    QVDebugDisplay mRenderer;
    QVPaneTexture mTexture;
    std::vector<uint32> mPixels;
    bool mbDirty = true;
    uint32 mRebuildCount = 0;
    char mDLText[16] = {};
    char mPFText[16] = {};
};

QVImGuiDebuggerPane* QVUIDebuggerCreateDebugDisplayPane();
